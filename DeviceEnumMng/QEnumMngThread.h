// The worker of the library: one enumeration cycle per start of its thread.
#ifndef DEVICEENUMMNG_QENUMMNGTHREAD_H
#define DEVICEENUMMNG_QENUMMNGTHREAD_H

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtCore/QVariant>
#include <QtCore/QVector>

#include <atomic>
#include <mutex>

#include "DeviceEnumMng.h"

class RefreshOnChange;

class QEnumMngThread : public QThread
{
    Q_OBJECT

public:
    explicit QEnumMngThread(QObject* parent);
    virtual ~QEnumMngThread();

    bool IsEnumerating() const;
    void setEnumDeviceType(unsigned int nType);
    // Starts a cycle unless one runs; see Refresh in the manager. True when this call
    // started one.
    bool StartCycle();
    // Cycles of its own after host events (see QDeviceEnumMng::setRefreshOnChange).
    void setRefreshOnChange(bool bOn);
    bool refreshOnChange() const;

    long AddRemoteDevice(StructDeviceInfo& stDeviceInfo);
    void deleteDevice(long nDeviceID);

    // A copy of what an address request is checked against: the camera's record, the
    // interfaces with their system names (same index), every listed camera. Taken under
    // m_mutexDevices, so it waits for a running cycle's passes (address/AddressPicture.cpp).
    struct AddressPicture
    {
        bool bFound = false;
        StructDeviceInfo dev;
        QVector<StructNetWork> vecNetWorks;
        QVector<QString> vecNetWorkNames;
        QVector<StructDeviceInfo> vecCameras;
    };
    AddressPicture PictureForAddress(long nDeviceID);

signals:
    void SigNewNetWork(QVariant dataVar);
    void SigDeleteNetWork(QVariant dataVar);
    void SigUpdateNetWorkInfo(QVariant dataVar);
    void SigNewDevice(QVariant dataVar);
    void SigDeleteDevice(QVariant dataVar);
    void SigUpdateDeviceInfo(QVariant dataVar);
    void SigEndThread();

protected:
    void run() override;

private:
    friend class QEnumMngThreadTestAccess;
    // The access probe's steps for the transport table's rules (camera/AccessStatus.cpp).
    friend class QEnumMngThreadProbe;

    // Network pass (network/).
    void EnumNetWork();
    QString GetAdapterDescription(QString strMacAddress);

    // Camera pass (camera/). Runs with m_mutexDevices held, as does the network pass.
    void EnumDevices();
    void GenerateDevicesInfo(QVector<StructDeviceInfo>& vecDevices);
    StructHostNetInfo GetHostNetInfo(const MV_CC_DEVICE_INFO& stDevInfo) const;
    bool IsSameDevice(const StructDeviceInfo& stA, const StructDeviceInfo& stB) const;
    // The first record of the list that is the same camera as stDevice; null for none.
    const StructDeviceInfo* FindSameDevice(const QVector<StructDeviceInfo>& vecList, const StructDeviceInfo& stDevice) const;
    // The same camera across two enumerations: stDevice, one of vecOwn, in vecList.
    const StructDeviceInfo* FindSameCamera(const QVector<StructDeviceInfo>& vecList, const StructDeviceInfo& stDevice,
                                           const QVector<StructDeviceInfo>& vecOwn) const;
    // The device ID of the camera's key (not an index into a list): the next free ID for a
    // key not seen before. bByDeviceNumber: a camera that its own identity does not tell
    // apart in its enumeration, numbered by more (Transport::Row::IsNumberedApart).
    int GetDeviceIDIndex(const MV_CC_DEVICE_INFO& stDevInfo, bool bByDeviceNumber = false);
    unsigned int GetDeviceAccessStatus(StructDeviceInfo& stDeviceInfo);
    bool IsSameSubnet(const StructDeviceInfo& stDeviceInfo) const;
    bool IsMulticastStream(StructDeviceInfo& stDeviceInfo);

    template <typename T> static QVariant MakePayload(const T& record);

    // Busy flag and mask are shared with the application's thread: read and written whole.
    std::atomic<bool> m_bEnumerating;
    int m_nLastNetWorkID;
    std::atomic<unsigned int> m_nEnumDeviceType;
    // Camera key -> device ID, added to only. Despite its name the key is not the serial
    // alone: the transport code, for GigE the MAC and the host address, then the serial
    // (GetDeviceIDIndex, camera/DeviceIdentity.cpp).
    QMap<QString, int> m_mapSerialToID;
    QVector<StructNetWork> m_vecNetWorks;
    // The interface name of each record of m_vecNetWorks, same index: what tells links
    // without a hardware address apart between cycles.
    QVector<QString> m_vecNetWorkNames;
    MV_CC_DEVICE_INFO_LIST m_stDeviceList;
    QVector<StructDeviceInfo> m_vecDevices;
    QVector<StructDeviceInfo> m_vecRemoteDevices;

    // Guards m_vecDevices, m_vecRemoteDevices, m_mapSerialToID and m_vecNetWorks between
    // the passes of a cycle (worker thread) and AddRemoteDevice / deleteDevice (the
    // application's thread, or the tree model's request thread).
    std::mutex m_mutexDevices;
    // Set by run just before it clears the busy flag: the thread is past its cycle and
    // only returning, so a new start may wait for it instead of being dropped.
    std::atomic<bool> m_bCycleDone;
    // Application's thread only: starts cycles after host events while it is on, and
    // learns of every cycle's start and end. A child object, deleted first by the
    // destructor.
    RefreshOnChange* m_pRefreshOnChange = nullptr;
};

template <typename T>
QVariant QEnumMngThread::MakePayload(const T& record)
{
    QVariant dataVar;
    dataVar.setValue(record);
    return dataVar;
}

#endif
