// Text forms of the values in the library's records, for applications, devenum and the
// viewer alike: addresses, MACs, access status words and sentences, transport names and
// the camera's own text fields.
//
//     #include <DeviceEnumMng/DeviceEnumText.h>
//     const StructDeviceInfo dev = dataVar.value<StructDeviceInfo>();
//     label->setText(DeviceEnumText::UserDefinedName(dev) + " "
//                    + DeviceEnumText::AccessStatusWord(dev.nAccessStatus));
//
// Every function is a plain function of its arguments: safe from any thread. Text fields of
// the SDK's record are read only within their widths (a field may fill its width without
// a terminating NUL), taken as UTF-8 (invalid bytes become U+FFFD), and control characters
// (C0, DEL, C1) are removed, so that a name read from a camera cannot move a terminal's
// cursor or break a line. The line separators U+2028 and U+2029 stay in these texts (the
// record's exact name, which devenum's JSON carries escaped); what shows a line cleans
// them with the rest (WithoutControlCharacters).
#ifndef DEVICEENUMMNG_DEVICEENUMTEXT_H
#define DEVICEENUMMNG_DEVICEENUMTEXT_H

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <QtCore/QVector>

#include "DeviceEnumMng.h"

namespace DeviceEnumText {

// Values of StructDeviceInfo::nAccessStatus.
enum AccessStatus : unsigned int {
    AccessNotProbed = 0,        // neither GigE nor USB: nothing probed
    GigEFree = 1,               // in reach, can be opened for control
    GigETaken = 2,              // in reach, cannot be opened; stream not multicast (or unreadable)
    GigEWrongSubnet = 3,        // outside the subnet of the interface that reaches it
    GigEMulticast = 5,          // in reach, cannot be opened; streams to a multicast group
    Usb3Free = 7,
    Usb3Taken = 8,
    Usb3NoDeviceNumber = 10,
    Usb2Free = 11,
    Usb2Taken = 12,
    Usb2NoDeviceNumber = 14,
};

// True for the eleven values above.
DEVICEENUMMNG_EXPORT bool IsKnownAccessStatus(unsigned int nStatus);

// 192.0.2.1 from a host-order address (first octet in bits 31 to 24).
DEVICEENUMMNG_EXPORT QString Ipv4Text(quint32 nIp);
// The host-order address of a strict dotted text "a.b.c.d": four decimal numbers 0 to 255,
// digits only, no leading zero (010 reads as octal to some tools). False (nIp untouched)
// for anything else.
DEVICEENUMMNG_EXPORT bool Ipv4FromText(const QString& text, quint32& nIp);
// True for an address a camera can be asked at: not 0.0.0.0, and below 224.0.0.0 (not
// multicast, reserved or broadcast).
DEVICEENUMMNG_EXPORT bool IsUnicastIpv4(quint32 nIp);
// 192.0.2.1/24, or 192.0.2.1/255.0.255.0 for a mask that is not a prefix.
DEVICEENUMMNG_EXPORT QString Ipv4WithMaskText(quint32 nIp, quint32 nMask);
// 02:5E:00:01:00:01 from the SDK's two MAC words (the high word's low 16 bits hold the
// first two bytes), upper case as StructNetWork::strMacAddress.
DEVICEENUMMNG_EXPORT QString MacText(quint32 nMacHigh, quint32 nMacLow);

// One word: free, taken, wrong-subnet, multicast, no-devnum, none; "unknown" otherwise.
DEVICEENUMMNG_EXPORT QString AccessStatusWord(int nStatus);
// What the status means and what a user can do about it, one sentence.
DEVICEENUMMNG_EXPORT QString AccessStatusSentence(int nStatus);
// True when the host can take control of the camera now (1, 7, 11).
DEVICEENUMMNG_EXPORT bool IsAccessFree(int nStatus);

// GigE for 1, USB for 4, "type N" for any other transport code.
DEVICEENUMMNG_EXPORT QString TransportName(unsigned int nTLayerType);
// GigE, USB3 or USB2 (by the USB version in the record), "type N" otherwise; decided by the
// record's own nTLayerType, as the library's probe does.
DEVICEENUMMNG_EXPORT QString TransportText(const StructDeviceInfo& dev);

// The enumeration mask of every transport the library knows (1 GigE | 4 USB), the
// manager's default.
DEVICEENUMMNG_EXPORT unsigned int AllTransportsMask();
// The mask of a comma-separated list of transport words ("gige,usb", any case, blanks
// around a word allowed). False for an unknown or empty word, which goes to *pUnknown
// (nMask untouched).
DEVICEENUMMNG_EXPORT bool TransportMaskFromText(const QString& text, unsigned int& nMask, QString* pUnknown = nullptr);
// The words TransportMaskFromText takes: "gige, usb".
DEVICEENUMMNG_EXPORT QString TransportWords();

// One field that only the record's transport has (a GigE camera's IP, a USB camera's
// speed), as devenum and the viewer list it.
struct TransportField
{
    QString strKey;      // devenum's field name: "ip", "deviceNumber"
    QString strLabel;    // the viewer's label: "IP", "USB device number"
    QString strColumn;   // the header of its own column in devenum's camera table, or empty
    QString strText;
};
// The fields of the record's transport, in the order views show them; none for an unknown
// transport. GigE: ip (with its prefix), mac, netExport, host (the host group), stream;
// USB: usb (vendor:product), deviceNumber, speed, manufacturerInfo, familyName.
DEVICEENUMMNG_EXPORT QVector<TransportField> TransportFields(const StructDeviceInfo& dev);
// The words a one-line summary gives after the names: the IP for GigE, vendor:product and
// speed for USB; empty for an unknown transport.
DEVICEENUMMNG_EXPORT QString TransportSummary(const StructDeviceInfo& dev);

// The characters that text from outside (a camera, a user) may not bring to a terminal or
// into a line as they are: the C0 controls (the tab too), DEL, the C1 controls, and the
// line and paragraph separators U+2028 and U+2029, which Qt's text layout, JSON readers
// and some terminals take as line ends.
DEVICEENUMMNG_EXPORT bool IsControlCharacter(QChar c);
// text with each such character replaced by cReplacement, or removed when it is null;
// with bKeepLineSeparators, U+2028 and U+2029 are left as they are.
DEVICEENUMMNG_EXPORT QString WithoutControlCharacters(const QString& text, QChar cReplacement = QChar(),
                                                      bool bKeepLineSeparators = false);

// A text field of an SDK record: up to the first NUL, never past nWidth bytes, control
// characters but the line separators removed.
DEVICEENUMMNG_EXPORT QString FieldText(const unsigned char* pField, int nWidth);

// The camera's text fields, from the sub-record of its transport; empty for others.
DEVICEENUMMNG_EXPORT QString SerialNumber(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QString UserDefinedName(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QString ModelName(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QString ManufacturerName(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QString DeviceVersion(const StructDeviceInfo& dev);
// The user-defined name, else the model, else the serial number.
DEVICEENUMMNG_EXPORT QString DisplayName(const StructDeviceInfo& dev);

// GigE only (empty for other transports): the camera's address, mask and MAC, the host
// address through which it was found, its stream destination ("239.192.0.10:50005", empty
// when none was read).
DEVICEENUMMNG_EXPORT QString CameraIpText(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QString CameraMaskText(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QString CameraMacText(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QString NetExportText(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QString StreamText(const StructDeviceInfo& dev);

// USB only (empty for other transports): "2bdf:0001" (vendor:product, hexadecimal), the
// speed from the USB version ("USB 3.0 (SuperSpeed)", "USB 2.0 (High Speed)" ...), the
// family name and the manufacturer-specific information of the record (the manufacturer's
// name itself is ManufacturerName).
DEVICEENUMMNG_EXPORT QString UsbVendorProductText(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QString UsbSpeedText(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QString UsbManufacturerInfo(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QString UsbFamilyName(const StructDeviceInfo& dev);

// USB only (0 or empty for other transports): the bus number and the device address that
// the record's device number holds (the address is new at every plug), and the port the
// camera is plugged into, as "BUS-PORT.PORT..." ("1-4", "3-2.1.7"; empty where the SDK gave
// none), which stays the same while the camera stays in that port.
DEVICEENUMMNG_EXPORT unsigned int UsbBusNumber(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT unsigned int UsbDeviceAddress(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QString UsbPortText(const StructDeviceInfo& dev);

// A key for the camera that stays the same across runs: "GigE/SN0001/02:5E:00:01:00:01"
// (transport, serial number, MAC), "USB/SN0002/1-4" (transport, serial number, the port
// it is plugged into, or '-' where the SDK gave none). Unlike nDeviceID it does not depend
// on the order in which the cameras were first met. Two cameras plugged in at once never
// share a USB key, whatever their serials (none, or one serial on both). A USB camera's
// key changes when it is plugged into another port; a GigE camera's key, of its own serial
// and MAC, only when its serial changes.
DEVICEENUMMNG_EXPORT QString DurableKey(const StructDeviceInfo& dev);

// The record to hand to QDeviceEnumMng::AddRemoteDevice for the GigE camera at nIp (host
// order): both transport fields GigE, the camera's address set, everything else default.
DEVICEENUMMNG_EXPORT StructDeviceInfo RecordForAddress(quint32 nIp);

// Why the GigE camera at nIp is not asked for when an application adds it by address, or
// empty when it may be asked: "bad address" for an address no camera can have
// (IsUnicastIpv4), "not a camera: an address of this host" for a loopback address or one
// of vecHostIps (the host's interface addresses). QDeviceTreeModel::addCameraByAddress and
// devenum --add both answer with it.
DEVICEENUMMNG_EXPORT QString AddressRefusal(quint32 nIp, const QVector<quint32>& vecHostIps);

// True for an interface whose link the OS reports as neither up nor running: the network
// pass lists it with the address 0.0.0.0 (in its name's brackets and in nIp) and the mask
// and broadcast of the address it keeps.
DEVICEENUMMNG_EXPORT bool IsLinkDown(const StructNetWork& net);
// The interface as views name it: strNetWorkName ("eth0[192.0.2.1]"), but for a link that
// is down the name without the bracketed 0.0.0.0 and what it means: "eth0 (down, no IPv4
// address)".
DEVICEENUMMNG_EXPORT QString NetWorkNameText(const StructNetWork& net);
// Every address of an interface as Ipv4WithMaskText, joined by ", "; empty for a link
// that is down (its 0.0.0.0 is no address).
DEVICEENUMMNG_EXPORT QString AddressListText(const StructNetWork& net);

// "free (1)": the status word with its number.
DEVICEENUMMNG_EXPORT QString AccessStatusText(unsigned int nStatus);

// The name under which a camera's host interface is shown: strHostNetName, else the host
// address ("192.0.2.1") when the interface was found without a name; empty when none was.
DEVICEENUMMNG_EXPORT QString HostInterfaceText(const StructDeviceInfo& dev);

// One named field of a record: its value as the record holds it (a number for the status
// and the USB device number, a bool for "added", text for the rest) and its display text.
struct RecordField
{
    QString strName;
    QVariant value;
    QString strText;
};

// The fields of a record in a fixed order, by which changes are named. Cameras: transport,
// status, serial, name, model, manufacturer, version, added, then the fields of the
// record's transport under their keys, in TransportFields's order (the transport's row
// lists them). Interfaces: name, description, mac, addresses.
DEVICEENUMMNG_EXPORT QVector<RecordField> DeviceFields(const StructDeviceInfo& dev);
DEVICEENUMMNG_EXPORT QVector<RecordField> NetWorkFields(const StructNetWork& net);

// One field that differs between two records. A field that only one of them has (the
// transport changed) has an invalid value and an empty text on the other side.
struct FieldChange
{
    QString strField;
    QVariant from;
    QVariant to;
    QString strFromText;
    QString strToText;
    bool bFromPresent = true;
    bool bToPresent = true;
};

// What differs between two records of the same camera or interface, in the order of the
// fields (fields only the old record had come last). Empty when nothing shown differs.
DEVICEENUMMNG_EXPORT QVector<FieldChange> ChangedFields(const StructDeviceInfo& before, const StructDeviceInfo& after);
DEVICEENUMMNG_EXPORT QVector<FieldChange> ChangedFields(const StructNetWork& before, const StructNetWork& after);
// The same, from two field lists.
DEVICEENUMMNG_EXPORT QVector<FieldChange> ChangedFields(const QVector<RecordField>& before, const QVector<RecordField>& after);
// Changes as one line, what each field was and is: "status free (1) -> taken (2); stream
// - -> 192.0.2.200:50002", where '-' is a field that only the other record has and ""
// an empty value; control characters in the texts (a camera's name) are shown as '?'.
DEVICEENUMMNG_EXPORT QString ChangesText(const QVector<FieldChange>& vecChanges);

// The camera's host interface among the reported ones: the index in vecNetWorks of the
// interface through which the camera is reached, or -1. Every view of the records (the
// tree model, devenum, devview) places a camera with this one rule:
//  - none for a camera whose record has no host interface (bHostNetFound false: not GigE,
//    or found through no listed address); a camera added by address counts like a found
//    one, by the interface its answer came through;
//  - else the first interface with the record's host MAC that holds the host address;
//  - else the first interface with the record's host MAC, when that MAC is not empty:
//    the interface's address has changed since the record was built (a gone camera's last
//    record, an added camera's refresh);
//  - else none. Links without a hardware address all share the empty MAC text, so for
//    them the address alone decides.
DEVICEENUMMNG_EXPORT int HostNetWorkIndex(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks);

// Values of StructForceIpResult::nOutcome.
enum ForceIpOutcome : unsigned int {
    ForceIpDone = 0,       // the camera answered at its new address
    ForceIpNoAnswer = 1,   // no acknowledge and no discovery answer at the new address in time
    ForceIpRefused = 2,    // the camera answered with an error status or refused a write
    ForceIpNotSent = 3,    // bad input: nothing was sent
};
// "done", "no answer", "refused", "not sent"; "unknown" otherwise.
DEVICEENUMMNG_EXPORT QString ForceIpOutcomeWord(unsigned int nOutcome);

// True for a mask whose one bits are all at the top (255.255.255.0, 0.0.0.0, ...).
DEVICEENUMMNG_EXPORT bool IsContiguousMask(quint32 nMask);

// Checks a ForceIp request for the camera dev against the picture (the reported interfaces
// and every listed camera, dev among them or not) without sending anything: empty when it
// may be sent, else the one sentence that ForceIp reports as its reason. Refused: a camera
// whose transport has no address to set; one added by address (FORCEIP is a link-local
// broadcast) or without a host interface; an address that is 0.0.0.0 (but for the DHCP
// case, which takes no address), broadcast, multicast, loopback or reserved, the new
// subnet's network or broadcast address, an address of this host or of another listed
// camera; a mask that is not contiguous or leaves no host address; a gateway outside the
// new subnet (or its network, broadcast or the camera's own address); an address outside
// the host interface's subnet unless bOutsideSubnet; a camera in use by another
// application (status 2 or 5) unless bEvenIfInUse.
DEVICEENUMMNG_EXPORT QString ForceIpProblem(const StructDeviceInfo& dev, const StructForceIpRequest& stRequest,
                                            const QVector<StructNetWork>& vecNetWorks,
                                            const QVector<StructDeviceInfo>& vecCameras);

} // namespace DeviceEnumText

Q_DECLARE_METATYPE(DeviceEnumText::FieldChange)

#endif
