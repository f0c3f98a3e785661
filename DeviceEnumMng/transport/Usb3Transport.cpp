// USB3 Vision cameras: on the host's own bus, told apart by serial number; a camera in a
// USB 2 port (or of USB 2 only) gets statuses and a name of its own.
#include "Transport.h"

#include "camera/SdkFields.h"
#include "UsbAccessRule.h"
#include "UsbPortPath.h"

using namespace DeviceEnumText;

namespace {

bool IsUsb(const StructDeviceInfo& dev) { return dev.nTLayerType == MV_USB_DEVICE; }
const MV_USB3_DEVICE_INFO& UsbInfo(const StructDeviceInfo& dev) { return dev.stDevInfo.SpecialInfo.stUsb3Info; }

// The USB version that the camera's descriptor gives (BCD) is 3.0 or above.
bool IsUsb3(const MV_USB3_DEVICE_INFO& stUsb)
{
    return stUsb.nBcdUsb >= 0x300;
}

template <size_t N>
QString Field(const unsigned char (&field)[N])
{
    return FieldText(field, static_cast<int>(N));
}

std::string Serial(const MV_CC_DEVICE_INFO& stDevInfo)
{
    return CameraFields::FieldBytes(stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber);
}

// How many USB3 records of the list have this serial number.
int SerialCount(const QVector<StructDeviceInfo>& vecList, const std::string& strSerial)
{
    int nCount = 0;
    for (const StructDeviceInfo& stListed : vecList)
        nCount += stListed.stDevInfo.nTLayerType == MV_USB_DEVICE && Serial(stListed.stDevInfo) == strSerial;
    return nCount;
}

// By serial number, byte for byte up to the first zero byte, or where the serial is empty
// by device number; the port a camera with a serial is plugged into plays no part, so it
// keeps its ID on another port.
bool Same(const MV_CC_DEVICE_INFO& stA, const MV_CC_DEVICE_INFO& stB)
{
    const std::string strSerial = Serial(stA);
    return strSerial == Serial(stB)
        && (!strSerial.empty() || stA.SpecialInfo.stUsb3Info.nDeviceNumber == stB.SpecialInfo.stUsb3Info.nDeviceNumber);
}

// Two records of one enumeration are two cameras (serials are not always unique, and may
// be unreadable) unless they are one device (one device number) listed twice.
bool ListedTwice(const MV_CC_DEVICE_INFO& stA, const MV_CC_DEVICE_INFO& stB)
{
    return stA.SpecialInfo.stUsb3Info.nDeviceNumber == stB.SpecialInfo.stUsb3Info.nDeviceNumber;
}

// A serial that is unique in both enumerations finds the camera (so it keeps its ID on
// another port); where either enumeration holds it more than once (or it is empty), the
// device number must match too.
bool SameAcross(const StructDeviceInfo& dev, const StructDeviceInfo& listed, const QVector<StructDeviceInfo>& vecList,
                const QVector<StructDeviceInfo>& vecOwn)
{
    const std::string strSerial = Serial(dev.stDevInfo);
    const bool bBySerial = SerialCount(vecList, strSerial) == 1 && SerialCount(vecOwn, strSerial) == 1;
    return bBySerial || listed.stDevInfo.SpecialInfo.stUsb3Info.nDeviceNumber == dev.stDevInfo.SpecialInfo.stUsb3Info.nDeviceNumber;
}

// A camera whose serial is empty or shared in its enumeration is numbered by its device
// number too, so that two such cameras never share an ID.
bool NumberedApart(const StructDeviceInfo& dev, const QVector<StructDeviceInfo>& vecFound)
{
    const std::string strSerial = Serial(dev.stDevInfo);
    return strSerial.empty() || SerialCount(vecFound, strSerial) > 1;
}

// For a camera numbered apart '#' and its device number (no other key has '#' after the
// transport code), then ':' and the serial number's bytes one character each (Latin-1).
QString Key(const MV_CC_DEVICE_INFO& stDevInfo, bool bApart)
{
    const std::string strSerial = Serial(stDevInfo);
    return (bApart ? QLatin1Char('#') + QString::number(stDevInfo.SpecialInfo.stUsb3Info.nDeviceNumber) : QString())
        + QLatin1Char(':') + QString::fromLatin1(strSerial.data(), static_cast<int>(strSerial.size()));
}

QString Shown(const MV_CC_DEVICE_INFO& stDevInfo)
{
    return CameraFields::FieldUtf8(stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber);
}

// An entry without a control-in endpoint cannot be talked to.
bool Usable(const MV_CC_DEVICE_INFO& stDevInfo)
{
    return stDevInfo.SpecialInfo.stUsb3Info.nCtrlInEndPoint != 0;
}

// USB cameras are never opened: a device number 0 means the bus has not numbered it, else
// the SDK's accessibility test decides.
unsigned int Access(StructDeviceInfo& dev, const Transport::AccessProbe& probe)
{
    const MV_USB3_DEVICE_INFO& stUsb = UsbInfo(dev);
    const bool bUsb3 = IsUsb3(stUsb);
    if (stUsb.nDeviceNumber == 0)
        return bUsb3 ? Usb3NoDeviceNumber : Usb2NoDeviceNumber;
    if (probe.IsAccessibleForControl(dev.stDevInfo))
        return bUsb3 ? Usb3Free : Usb2Free;
    return bUsb3 ? Usb3Taken : Usb2Taken;
}

const char* const kNoDeviceNumber =
    "USB camera without a device number: unplug it and plug it in again, or check its driver.";

const Transport::StatusText kStatuses[] = {
    {Usb3Free, "free", "USB 3 camera, free: this host can take control of it.", true},
    {Usb3Taken, "taken",
     "USB 3 camera in use by another application, bound to a kernel driver, or closed to this user: close that "
     "application, or install the udev rule " USB_ACCESS_RULE_FILE " and plug the camera in again.",
     false},
    {Usb3NoDeviceNumber, "no-devnum", kNoDeviceNumber, false},
    {Usb2Free, "free",
     "USB 2 camera, free: this host can take control of it (plug it into a USB 3 port for full speed).", true},
    {Usb2Taken, "taken",
     "USB 2 camera in use by another application, bound to a kernel driver, or closed to this user: close that "
     "application, or install the udev rule " USB_ACCESS_RULE_FILE " and plug the camera in again.",
     false},
    {Usb2NoDeviceNumber, "no-devnum", kNoDeviceNumber, false},
};

QString Variant(const StructDeviceInfo& dev)
{
    return IsUsb3(UsbInfo(dev)) ? QStringLiteral("USB3") : QStringLiteral("USB2");
}

QString TextOf(const StructDeviceInfo& dev, Transport::TextField field)
{
    const MV_USB3_DEVICE_INFO& u = UsbInfo(dev);
    switch (field) {
    case Transport::TextField::Serial: return Field(u.chSerialNumber);
    case Transport::TextField::UserDefinedName: return Field(u.chUserDefinedName);
    case Transport::TextField::Model: return Field(u.chModelName);
    // A USB3 Vision camera's manufacturer name goes into chVendorName; chManufacturerName
    // holds its manufacturer-specific information (UsbManufacturerInfo).
    case Transport::TextField::Manufacturer: return Field(u.chVendorName);
    case Transport::TextField::Version: return Field(u.chDeviceVersion);
    }
    return QString();
}

QString DeviceNumberText(const StructDeviceInfo& dev)
{
    return QString::number(UsbInfo(dev).nDeviceNumber);
}

QVector<TransportField> FieldsOf(const StructDeviceInfo& dev)
{
    return {{QStringLiteral("usb"), QStringLiteral("USB vendor:product"), QStringLiteral("USB id"), UsbVendorProductText(dev)},
            {QStringLiteral("deviceNumber"), QStringLiteral("USB device number"), QStringLiteral("USB dev"), DeviceNumberText(dev)},
            {QStringLiteral("speed"), QStringLiteral("USB speed"), QStringLiteral("Speed"), UsbSpeedText(dev)},
            {QStringLiteral("manufacturerInfo"), QStringLiteral("Manufacturer info"), QString(), UsbManufacturerInfo(dev)},
            {QStringLiteral("familyName"), QStringLiteral("USB family"), QString(), UsbFamilyName(dev)}};
}

QString SummaryOf(const StructDeviceInfo& dev)
{
    return UsbVendorProductText(dev) + QLatin1Char(' ') + UsbSpeedText(dev);
}

QString AddressCell(const StructDeviceInfo& dev)
{
    return QStringLiteral("device ") + DeviceNumberText(dev);
}

} // namespace

namespace Transport {

constexpr Row kUsb3 = {
    MV_USB_DEVICE, "USB", "usb",
    Same, ListedTwice, SameAcross, NumberedApart, Key, Shown,
    Usable, false,
    Access, kStatuses, static_cast<int>(sizeof(kStatuses) / sizeof(kStatuses[0])),
    Variant, TextOf, FieldsOf, SummaryOf,
    AddressCell, SummaryOf,
    false,
};
static_assert(IsComplete(kUsb3), "the USB3 row lacks an entry");

} // namespace Transport

// The USB fields of the public text helpers: empty for a record of another transport.
namespace DeviceEnumText {

QString UsbVendorProductText(const StructDeviceInfo& dev)
{
    if (!IsUsb(dev))
        return QString();
    const MV_USB3_DEVICE_INFO& u = UsbInfo(dev);
    return QStringLiteral("%1:%2").arg(u.nIdVendor, 4, 16, QLatin1Char('0')).arg(u.nIdProduct, 4, 16, QLatin1Char('0'));
}

QString UsbSpeedText(const StructDeviceInfo& dev)
{
    if (!IsUsb(dev))
        return QString();
    const MV_USB3_DEVICE_INFO& u = UsbInfo(dev);
    const unsigned int nBcd = u.nBcdUsb;
    if (nBcd == 0 || nBcd > 0xFFFF)
        return QStringLiteral("unknown (bcdUSB 0x%1)").arg(nBcd, 4, 16, QLatin1Char('0'));
    // bcdUSB: major version in bits 15..8, minor in 7..4, sub-minor in 3..0.
    const QString version = QStringLiteral("USB %1.%2").arg((nBcd >> 8) & 0xFF, 0, 16).arg((nBcd >> 4) & 0xF, 0, 16);
    if (IsUsb3(u))
        return version + QStringLiteral(" (SuperSpeed)");
    if (nBcd >= 0x200)
        return version + QStringLiteral(" (High Speed)");
    return version + QStringLiteral(" (Full Speed)");
}

QString UsbManufacturerInfo(const StructDeviceInfo& dev)
{
    return IsUsb(dev) ? Field(UsbInfo(dev).chManufacturerName) : QString();
}

QString UsbFamilyName(const StructDeviceInfo& dev)
{
    return IsUsb(dev) ? Field(UsbInfo(dev).chFamilyName) : QString();
}

// The SDK's device number is (bus number << 8) | device address.
unsigned int UsbBusNumber(const StructDeviceInfo& dev)
{
    return IsUsb(dev) ? (UsbInfo(dev).nDeviceNumber >> 8) & 0xFF : 0;
}

unsigned int UsbDeviceAddress(const StructDeviceInfo& dev)
{
    return IsUsb(dev) ? UsbInfo(dev).nDeviceNumber & 0xFF : 0;
}

QString UsbPortText(const StructDeviceInfo& dev)
{
    if (!IsUsb(dev))
        return QString();
    uint8_t ports[UsbPortPath::kMaxPorts];
    size_t nPorts = 0;
    const unsigned nBus = UsbPortPath::Get(UsbInfo(dev), ports, &nPorts);
    if (nBus == 0)
        return QString();
    QString text = QString::number(nBus) + QLatin1Char('-');
    for (size_t i = 0; i < nPorts; ++i)
        text += (i > 0 ? QStringLiteral(".") : QString()) + QString::number(ports[i]);
    return text;
}

} // namespace DeviceEnumText
