#include "DeviceEnumText.h"

#include <QtCore/QStringList>

#include <cstring>

namespace DeviceEnumText {

namespace {

bool IsGigE(const StructDeviceInfo& dev) { return dev.nTLayerType == MV_GIGE_DEVICE; }
bool IsUsb(const StructDeviceInfo& dev) { return dev.nTLayerType == MV_USB_DEVICE; }

const MV_GIGE_DEVICE_INFO& GigEInfo(const StructDeviceInfo& dev) { return dev.stDevInfo.SpecialInfo.stGigEInfo; }
const MV_USB3_DEVICE_INFO& UsbInfo(const StructDeviceInfo& dev) { return dev.stDevInfo.SpecialInfo.stUsb3Info; }

template <size_t N>
QString Field(const unsigned char (&field)[N])
{
    return FieldText(field, static_cast<int>(N));
}

bool IsControl(ushort u)
{
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
}

} // namespace

bool IsKnownAccessStatus(unsigned int nStatus)
{
    switch (nStatus) {
    case AccessNotProbed: case GigEFree: case GigETaken: case GigEWrongSubnet: case GigEMulticast:
    case Usb3Free: case Usb3Taken: case Usb3NoDeviceNumber:
    case Usb2Free: case Usb2Taken: case Usb2NoDeviceNumber:
        return true;
    default:
        return false;
    }
}

QString Ipv4Text(quint32 nIp)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((nIp >> 24) & 0xFF).arg((nIp >> 16) & 0xFF).arg((nIp >> 8) & 0xFF).arg(nIp & 0xFF);
}

bool Ipv4FromText(const QString& text, quint32& nIp)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 value = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == QLatin1Char('0')))
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const quint32 octet = part.toUInt();
        if (octet > 255)
            return false;
        value = (value << 8) | octet;
    }
    nIp = value;
    return true;
}

bool IsUnicastIpv4(quint32 nIp)
{
    return nIp != 0 && (nIp >> 28) < 0xE;
}

QString Ipv4WithMaskText(quint32 nIp, quint32 nMask)
{
    // A prefix mask is ones followed by zeros: its inverse plus one is a power of two.
    const quint32 inv = ~nMask;
    if ((inv & (inv + 1u)) == 0) {
        int nPrefix = 0;
        for (quint32 m = nMask; m & 0x80000000u; m <<= 1)
            ++nPrefix;
        return Ipv4Text(nIp) + QLatin1Char('/') + QString::number(nPrefix);
    }
    return Ipv4Text(nIp) + QLatin1Char('/') + Ipv4Text(nMask);
}

QString MacText(quint32 nMacHigh, quint32 nMacLow)
{
    const quint32 bytes[6] = {
        (nMacHigh >> 8) & 0xFF, nMacHigh & 0xFF,
        (nMacLow >> 24) & 0xFF, (nMacLow >> 16) & 0xFF, (nMacLow >> 8) & 0xFF, nMacLow & 0xFF};
    QString text;
    for (int i = 0; i < 6; ++i) {
        if (i)
            text += QLatin1Char(':');
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QString AccessStatusWord(int nStatus)
{
    switch (nStatus) {
    case GigEFree: case Usb3Free: case Usb2Free: return QStringLiteral("free");
    case GigETaken: case Usb3Taken: case Usb2Taken: return QStringLiteral("taken");
    case GigEWrongSubnet: return QStringLiteral("wrong-subnet");
    case GigEMulticast: return QStringLiteral("multicast");
    case Usb3NoDeviceNumber: case Usb2NoDeviceNumber: return QStringLiteral("no-devnum");
    case AccessNotProbed: return QStringLiteral("none");
    default: return QStringLiteral("unknown");
    }
}

QString AccessStatusSentence(int nStatus)
{
    switch (nStatus) {
    case GigEFree:
        return QStringLiteral("In reach and free: this host can take control of the camera.");
    case GigETaken:
        return QStringLiteral("Taken by another controller: close the application that holds the camera, "
                              "or wait until it lets go.");
    case GigEWrongSubnet:
        return QStringLiteral("Outside the subnet of the interface that reaches it: give the interface an address "
                              "in the camera's subnet or change the camera's address.");
    case GigEMulticast:
        return QStringLiteral("Streaming to a multicast group for another controller: join the group to receive "
                              "its images, or stop the controlling application to take the camera.");
    case Usb3Free:
        return QStringLiteral("USB 3 camera, free: this host can take control of it.");
    case Usb3Taken:
        return QStringLiteral("USB 3 camera in use by another application, bound to a kernel driver, or closed to "
                              "this user: close that application, or install the udev rule 69-usb3vision.rules "
                              "and plug the camera in again.");
    case Usb3NoDeviceNumber:
    case Usb2NoDeviceNumber:
        return QStringLiteral("USB camera without a device number: unplug it and plug it in again, "
                              "or check its driver.");
    case Usb2Free:
        return QStringLiteral("USB 2 camera, free: this host can take control of it (plug it into a USB 3 port "
                              "for full speed).");
    case Usb2Taken:
        return QStringLiteral("USB 2 camera in use by another application, bound to a kernel driver, or closed to "
                              "this user: close that application, or install the udev rule 69-usb3vision.rules "
                              "and plug the camera in again.");
    case AccessNotProbed:
        return QStringLiteral("Neither GigE nor USB: its access was not probed.");
    default:
        return QStringLiteral("Unknown access status %1.").arg(nStatus);
    }
}

bool IsAccessFree(int nStatus)
{
    return nStatus == GigEFree || nStatus == Usb3Free || nStatus == Usb2Free;
}

QString TransportName(unsigned int nTLayerType)
{
    if (nTLayerType == MV_GIGE_DEVICE)
        return QStringLiteral("GigE");
    if (nTLayerType == MV_USB_DEVICE)
        return QStringLiteral("USB");
    return QStringLiteral("type %1").arg(nTLayerType);
}

QString TransportText(const StructDeviceInfo& dev)
{
    if (IsUsb(dev))
        return UsbInfo(dev).nBcdUsb >= 0x300 ? QStringLiteral("USB3") : QStringLiteral("USB2");
    return TransportName(dev.nTLayerType);
}

QString FieldText(const unsigned char* pField, int nWidth)
{
    if (!pField || nWidth <= 0)
        return QString();
    const void* pNul = std::memchr(pField, 0, static_cast<size_t>(nWidth));
    const int nLen = pNul ? static_cast<int>(static_cast<const unsigned char*>(pNul) - pField) : nWidth;
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(pField), nLen);
    QString out;
    out.reserve(raw.size());
    for (const QChar c : raw) {
        if (!IsControl(c.unicode()))
            out += c;
    }
    return out;
}

QString SerialNumber(const StructDeviceInfo& dev)
{
    if (IsGigE(dev))
        return Field(GigEInfo(dev).chSerialNumber);
    if (IsUsb(dev))
        return Field(UsbInfo(dev).chSerialNumber);
    return QString();
}

QString UserDefinedName(const StructDeviceInfo& dev)
{
    if (IsGigE(dev))
        return Field(GigEInfo(dev).chUserDefinedName);
    if (IsUsb(dev))
        return Field(UsbInfo(dev).chUserDefinedName);
    return QString();
}

QString ModelName(const StructDeviceInfo& dev)
{
    if (IsGigE(dev))
        return Field(GigEInfo(dev).chModelName);
    if (IsUsb(dev))
        return Field(UsbInfo(dev).chModelName);
    return QString();
}

QString ManufacturerName(const StructDeviceInfo& dev)
{
    if (IsGigE(dev))
        return Field(GigEInfo(dev).chManufacturerName);
    // A USB3 Vision camera's manufacturer name goes into chVendorName; chManufacturerName
    // holds its manufacturer-specific information.
    if (IsUsb(dev))
        return Field(UsbInfo(dev).chVendorName);
    return QString();
}

QString DeviceVersion(const StructDeviceInfo& dev)
{
    if (IsGigE(dev))
        return Field(GigEInfo(dev).chDeviceVersion);
    if (IsUsb(dev))
        return Field(UsbInfo(dev).chDeviceVersion);
    return QString();
}

QString DisplayName(const StructDeviceInfo& dev)
{
    for (const QString& text : {UserDefinedName(dev), ModelName(dev), SerialNumber(dev)}) {
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

QString CameraIpText(const StructDeviceInfo& dev)
{
    return IsGigE(dev) ? Ipv4Text(GigEInfo(dev).nCurrentIp) : QString();
}

QString CameraMaskText(const StructDeviceInfo& dev)
{
    return IsGigE(dev) ? Ipv4Text(GigEInfo(dev).nCurrentSubNetMask) : QString();
}

QString CameraMacText(const StructDeviceInfo& dev)
{
    return IsGigE(dev) ? MacText(dev.stDevInfo.nMacAddrHigh, dev.stDevInfo.nMacAddrLow) : QString();
}

QString NetExportText(const StructDeviceInfo& dev)
{
    return IsGigE(dev) ? Ipv4Text(GigEInfo(dev).nNetExport) : QString();
}

QString StreamText(const StructDeviceInfo& dev)
{
    if (!IsGigE(dev) || (dev.nGevSCDA == 0 && dev.nGevSCPHostPort == 0))
        return QString();
    return Ipv4Text(dev.nGevSCDA) + QLatin1Char(':') + QString::number(dev.nGevSCPHostPort);
}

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
    const unsigned int nBcd = UsbInfo(dev).nBcdUsb;
    // bcdUSB: major version in bits 15..8, minor in 7..4, sub-minor in 3..0.
    const QString version = QStringLiteral("USB %1.%2").arg((nBcd >> 8) & 0xFF, 0, 16).arg((nBcd >> 4) & 0xF, 0, 16);
    if (nBcd == 0 || nBcd > 0xFFFF)
        return QStringLiteral("unknown (bcdUSB 0x%1)").arg(nBcd, 4, 16, QLatin1Char('0'));
    if (nBcd >= 0x300)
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

QString DurableKey(const StructDeviceInfo& dev)
{
    const QString mac = CameraMacText(dev);
    QString serial = SerialNumber(dev);
    // A separator inside a serial number is escaped, so that no two cameras share a key.
    serial.replace(QLatin1Char('%'), QLatin1String("%25")).replace(QLatin1Char('/'), QLatin1String("%2F"));
    return TransportName(dev.nTLayerType) + QLatin1Char('/') + serial + QLatin1Char('/')
        + (mac.isEmpty() ? QStringLiteral("-") : mac);
}

QString AddressListText(const StructNetWork& net)
{
    QStringList parts;
    for (const StructAddressEntry& a : net.vecAddress)
        parts.append(Ipv4WithMaskText(a.nIp, a.nNetmask));
    return parts.join(QStringLiteral(", "));
}

QString AccessStatusText(unsigned int nStatus)
{
    return QStringLiteral("%1 (%2)").arg(AccessStatusWord(static_cast<int>(nStatus))).arg(nStatus);
}

QString HostInterfaceText(const StructDeviceInfo& dev)
{
    const StructHostNetInfo& h = dev.stHostNetInfo;
    if (!h.bHostNetFound)
        return QString();
    return h.strHostNetName.isEmpty() ? Ipv4Text(h.nHostIp) : h.strHostNetName;
}

namespace {

RecordField TextField(const char* szName, const QString& text)
{
    return {QString::fromLatin1(szName), text, text};
}

} // namespace

QVector<RecordField> DeviceFields(const StructDeviceInfo& dev)
{
    QVector<RecordField> f;
    f.append(TextField("transport", TransportText(dev)));
    f.append({QStringLiteral("status"), dev.nAccessStatus, AccessStatusText(dev.nAccessStatus)});
    f.append(TextField("serial", SerialNumber(dev)));
    f.append(TextField("name", UserDefinedName(dev)));
    f.append(TextField("model", ModelName(dev)));
    f.append(TextField("manufacturer", ManufacturerName(dev)));
    f.append(TextField("version", DeviceVersion(dev)));
    f.append({QStringLiteral("added"), dev.bRemoteDevice,
              dev.bRemoteDevice ? QStringLiteral("yes") : QStringLiteral("no")});
    if (IsGigE(dev)) {
        f.append(TextField("ip", Ipv4WithMaskText(GigEInfo(dev).nCurrentIp, GigEInfo(dev).nCurrentSubNetMask)));
        f.append(TextField("mac", CameraMacText(dev)));
        f.append(TextField("netExport", NetExportText(dev)));
        f.append(TextField("host", HostInterfaceText(dev)));
        f.append(TextField("stream", StreamText(dev)));
    } else if (IsUsb(dev)) {
        f.append(TextField("usb", UsbVendorProductText(dev)));
        f.append({QStringLiteral("deviceNumber"), UsbInfo(dev).nDeviceNumber,
                  QString::number(UsbInfo(dev).nDeviceNumber)});
        f.append(TextField("speed", UsbSpeedText(dev)));
    }
    return f;
}

QVector<RecordField> NetWorkFields(const StructNetWork& net)
{
    return {TextField("name", net.strNetWorkName), TextField("description", net.strDescription),
            TextField("mac", net.strMacAddress), TextField("addresses", AddressListText(net))};
}

QVector<FieldChange> ChangedFields(const QVector<RecordField>& before, const QVector<RecordField>& after)
{
    auto find = [](const QVector<RecordField>& list, const QString& name) -> const RecordField* {
        for (const RecordField& field : list) {
            if (field.strName == name)
                return &field;
        }
        return nullptr;
    };
    QVector<FieldChange> changes;
    for (const RecordField& now : after) {
        const RecordField* pOld = find(before, now.strName);
        if (!pOld) {
            changes.append({now.strName, QVariant(), now.value, QString(), now.strText, false, true});
        } else if (pOld->strText != now.strText || pOld->value != now.value) {
            changes.append({now.strName, pOld->value, now.value, pOld->strText, now.strText, true, true});
        }
    }
    for (const RecordField& old : before) {
        if (!find(after, old.strName))
            changes.append({old.strName, old.value, QVariant(), old.strText, QString(), true, false});
    }
    return changes;
}

QVector<FieldChange> ChangedFields(const StructDeviceInfo& before, const StructDeviceInfo& after)
{
    return ChangedFields(DeviceFields(before), DeviceFields(after));
}

QVector<FieldChange> ChangedFields(const StructNetWork& before, const StructNetWork& after)
{
    return ChangedFields(NetWorkFields(before), NetWorkFields(after));
}

int HostNetWorkIndex(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks)
{
    const StructHostNetInfo& h = dev.stHostNetInfo;
    if (!h.bHostNetFound)
        return -1;
    int nByMac = -1;
    for (int i = 0; i < vecNetWorks.size(); ++i) {
        const StructNetWork& net = vecNetWorks[i];
        if (net.strMacAddress != h.strHostMacAddress)
            continue;
        for (const StructAddressEntry& a : net.vecAddress) {
            if (a.nIp == h.nHostIp)
                return i;
        }
        if (nByMac < 0 && !net.strMacAddress.isEmpty())
            nByMac = i;
    }
    return nByMac;
}

} // namespace DeviceEnumText
