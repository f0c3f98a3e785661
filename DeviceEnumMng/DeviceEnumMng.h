// DeviceEnumMng: keeps an up-to-date picture of the machine-vision cameras the host can
// reach (GigE Vision, USB3 Vision) and of the host's IPv4 network interfaces.
//
// Create one QDeviceEnumMng in a thread with an event loop, connect its seven signals and
// call Refresh() whenever the picture should be renewed. Each Refresh runs one enumeration
// cycle on a worker thread; every interface and camera that is new, still there or gone
// arrives as a signal carrying a QVariant that holds a copy of its record
// (StructNetWork or StructDeviceInfo). SigEndEnumThread ends each cycle.
//
//     QDeviceEnumMng mng;
//     QObject::connect(&mng, &QDeviceEnumMng::SigNewDevice, [](QVariant dataVar) {
//         const StructDeviceInfo dev = dataVar.value<StructDeviceInfo>();
//         qDebug() << dev.nDeviceID << dev.nAccessStatus;
//     });
//     mng.Refresh();
//
// Threads. All calls come from the thread that created the manager (AddRemoteDevice may
// also come from one other thread at a time, as QDeviceTreeModel::addCameraByAddress
// does). The records that a cycle compares against (the interface and device lists and
// the serial-number map) are guarded by one mutex that the worker holds for the network
// and camera passes of a cycle and that AddRemoteDevice and deleteDevice take for their
// work. The worst-case wait in AddRemoteDevice or deleteDevice is therefore one cycle
// (the network pass takes milliseconds) and, in AddRemoteDevice, the camera's answer:
// the SDK's enumeration plus the probes of every camera found and the refresh of every
// remote device (each bounded by the SDK's time-outs: our GigE Vision SDK's discovery wait
// and per-request time-outs are described in sdk/camera/README.md, and
// tools/bench/bench-discovery.sh prints what a cycle takes, with cameras that answer and
// with cameras that stop answering). Refresh, setEnumDeviceType and the destructor take no
// such lock; the destructor waits for a running cycle to end.
// Refresh called just after a cycle has ended (for instance from a slot of
// SigEndEnumThread) waits the moment that the worker's thread needs to return, then
// starts the new cycle.
// SigNewDevice from AddRemoteDevice is emitted after the lock is released, so a slot may
// call back into the manager.
// ForceIp and ProposeIp only post the request: a thread of the manager's own takes the
// same lock for the moment of copying the picture, then sends and waits without it; their
// signals arrive queued like the cycle's.
#ifndef DEVICEENUMMNG_DEVICEENUMMNG_H
#define DEVICEENUMMNG_DEVICEENUMMNG_H

#include <QtCore/QMetaType>
#include <QtCore/QtGlobal>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVector>

#include "outside/CameraSdk.h"

// Marks the library's API: exported by the library (built with DEVICEENUMMNG_LIBRARY),
// imported by an application. Everything else is hidden.
#if defined(DEVICEENUMMNG_LIBRARY)
#  define DEVICEENUMMNG_EXPORT Q_DECL_EXPORT
#else
#  define DEVICEENUMMNG_EXPORT Q_DECL_IMPORT
#endif

// One IPv4 address of an interface, host order (first octet in bits 31 to 24).
struct StructAddressEntry
{
    unsigned int nIp = 0xFFFFFFFFu;
    unsigned int nNetmask = 0xFFFFFFFFu;
    unsigned int nBroadcast = 0xFFFFFFFFu;
};

// One host network interface that carries an IPv4 address.
struct StructNetWork
{
    int nNetWorkID = 0;                       // 1, 2, 3 ... set by the network pass
    QString strNetWorkName = QString("");     // "name[address]" with the first entry's address
    QString strDescription = QString("");     // the adapter's description, or empty
    QString strMacAddress = QString("");      // identity of the interface (with its name when empty)
    QVector<StructAddressEntry> vecAddress;   // every IPv4 entry of the interface, first one first
};

// The host interface through which a GigE camera is reached.
struct StructHostNetInfo
{
    bool bHostNetFound = false;
    QString strHostNetName = QString("");
    QString strHostDescription = QString("");
    QString strHostMacAddress = QString("");
    unsigned int nHostIp = 0xFFFFFFFFu;
    unsigned int nHostMask = 0xFFFFFFFFu;
    unsigned int nHostBroadcast = 0xFFFFFFFFu;
};

// One camera.
typedef struct _STRUCT_DEVICE_INFO_
{
    int nDeviceID = -1;                       // stable ID, -1 while it has none
    unsigned int nTLayerType = MV_GIGE_DEVICE;
    unsigned int nAccessStatus = 0;           // DeviceEnumText::AccessStatus
    MV_CC_DEVICE_INFO stDevInfo = {};         // the SDK's record, held whole
    StructHostNetInfo stHostNetInfo;
    bool bRemoteDevice = false;               // added through AddRemoteDevice
    unsigned int nGevSCDA = 0;                // stream destination address, host order
    unsigned int nGevSCPHostPort = 0;         // stream destination port
} StructDeviceInfo;

// What QDeviceEnumMng::ForceIp should set on a GigE camera. Addresses are host order (first
// octet in bits 31 to 24).
struct StructForceIpRequest
{
    unsigned int nIp = 0;          // the new address; 0 only with bDhcp
    unsigned int nNetmask = 0;     // contiguous
    unsigned int nGateway = 0;     // 0: none; else inside the new subnet
    bool bPersistent = false;      // also keep it after a restart (persistent registers and bits)
    bool bDhcp = false;            // hand the camera back to DHCP (nIp, nNetmask, nGateway 0);
                                   // always kept after a restart, bPersistent is not looked at
    bool bOutsideSubnet = false;   // allow an address outside the host interface's subnet
    bool bEvenIfInUse = false;     // allow a camera that another application controls or
                                   // streams from (status 2 or 5)
};

// The outcome of one ForceIp call.
struct StructForceIpResult
{
    long nDeviceID = -1;
    unsigned int nOutcome = 0;     // DeviceEnumText::ForceIpOutcome
    QString strReason;             // one sentence for the user; empty when done
    int nWaitedMs = 0;             // how long it waited for the camera's answers
    StructForceIpRequest stRequest;
};

// The answer of one ProposeIp call.
struct StructIpProposal
{
    long nDeviceID = -1;
    bool bFound = false;
    unsigned int nIp = 0;          // the proposed address
    unsigned int nNetmask = 0;     // the host interface's mask
    unsigned int nGateway = 0;     // the host interface's gateway when known, else 0
    QString strReason;             // why none was found; empty when found
};

Q_DECLARE_METATYPE(StructNetWork)
Q_DECLARE_METATYPE(StructDeviceInfo)
Q_DECLARE_METATYPE(StructForceIpRequest)
Q_DECLARE_METATYPE(StructForceIpResult)
Q_DECLARE_METATYPE(StructIpProposal)

class QEnumMngThread;
class AddressWorker;

class DEVICEENUMMNG_EXPORT QDeviceEnumMng : public QObject
{
    Q_OBJECT

public:
    // The values of StructDeviceInfo::nAccessStatus are the enum DeviceEnumText::AccessStatus
    // (DeviceEnumText.h), with a word and a sentence for each.

    QDeviceEnumMng();
    virtual ~QDeviceEnumMng();

    // Starts one enumeration cycle unless one is running.
    void Refresh();
    // Transport layers to enumerate from the next camera pass on (1 GigE, 4 USB; default 5).
    void setEnumDeviceType(unsigned int nType);
    // Tracks a GigE camera that enumeration cannot find. Completes the record in place and
    // returns its device ID, or -1 when the camera cannot be reached.
    long AddRemoteDevice(_STRUCT_DEVICE_INFO_& stDeviceInfo);
    // The same for a record made for the call, in one line:
    //     mng.AddRemoteDevice(DeviceEnumText::RecordForAddress(nIp));
    // The completed record is not handed back (SigNewDevice carries it).
    long AddRemoteDevice(_STRUCT_DEVICE_INFO_&& stDeviceInfo) { return AddRemoteDevice(stDeviceInfo); }
    // Forgets the device with this ID (its ID stays reserved for it).
    void deleteDevice(long nDeviceID);

    // Off by default. On: the manager also starts a cycle by itself within 100 ms of a host
    // event that can change the picture (a USB3 Vision camera plugged or unplugged; a link
    // added, removed, going up or down; an IPv4 address added or removed), and after a link
    // comes up or an address is added, again at about 1, 3 and 6 s for cameras that take
    // seconds to get an address. Events less than 100 ms apart make one cycle; an event
    // during a cycle makes one more cycle after it; at most one such cycle per 100 ms.
    // Refresh works as before beside it. Without events nothing runs. The watching starts
    // here and stops (its sockets and thread freed) when turned off or at destruction;
    // where it cannot start (no permission, no netlink), one log line says so and only
    // Refresh starts cycles.
    void setRefreshOnChange(bool bOn);
    bool refreshOnChange() const;

    // Sets a GigE camera's address with the FORCEIP command, sent by broadcast to the
    // camera's MAC out of the one host interface that reaches it, and, as the request says,
    // makes it permanent or hands the camera back to DHCP. Returns at once: the checks
    // (DeviceEnumText::ForceIpProblem), the sending and the waiting run on a thread of the
    // manager's own, which waits for a running cycle's passes before it reads the picture.
    // The outcome arrives by SigForceIpResult (a StructForceIpResult) within about 3 s, or
    // about 6 s with a permanent write. Requests are served one at a time, in order. The
    // next cycle lists the camera at its new address with the same ID.
    void ForceIp(long nDeviceID, const StructForceIpRequest& stRequest);
    // Proposes a free address for the camera in its host interface's subnet (its own host
    // part first, else the lowest free one above the host's), asking the link by ARP which
    // addresses answer. Returns at once; SigIpProposal (a StructIpProposal) follows within
    // 1.5 s.
    void ProposeIp(long nDeviceID);

    // Q_SIGNALS rather than the keyword, so that applications built with QT_NO_KEYWORDS
    // can include this header.
Q_SIGNALS:
    void SigNewNetWork(QVariant dataVar);
    void SigDeleteNetWork(QVariant dataVar);
    void SigUpdateNetWorkInfo(QVariant dataVar);
    void SigNewDevice(QVariant dataVar);
    void SigDeleteDevice(QVariant dataVar);
    void SigUpdateDeviceInfo(QVariant dataVar);
    void SigEndEnumThread();
    void SigForceIpResult(QVariant dataVar);   // StructForceIpResult
    void SigIpProposal(QVariant dataVar);      // StructIpProposal

private:
    bool Init();
    bool InitSlots();
    // The address worker, made and connected at the first request; null without a thread.
    AddressWorker* EnsureAddressWorker();

    QEnumMngThread* m_pEnumThread;
    // Serves ForceIp and ProposeIp on its own thread; made at the first request.
    AddressWorker* m_pAddressWorker = nullptr;
};

#endif
