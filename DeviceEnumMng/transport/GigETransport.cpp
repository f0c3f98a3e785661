// GigE Vision cameras: reached over the network through one of the host's interfaces,
// told apart by MAC address and the host address they were found through.
#include "Transport.h"

#include "camera/SdkFields.h"

using namespace DeviceEnumText;

namespace {

bool IsGigE(const StructDeviceInfo& dev) { return dev.nTLayerType == MV_GIGE_DEVICE; }
const MV_GIGE_DEVICE_INFO& GigEInfo(const StructDeviceInfo& dev) { return dev.stDevInfo.SpecialInfo.stGigEInfo; }

template <size_t N>
QString Field(const unsigned char (&field)[N])
{
    return FieldText(field, static_cast<int>(N));
}

// One camera seen through two host interfaces counts twice: the host address it was
// found through is part of what it is. Its IP address, names and serial play no part, so
// a camera whose address changed stays the same camera.
bool Same(const MV_CC_DEVICE_INFO& stA, const MV_CC_DEVICE_INFO& stB)
{
    return stA.nMacAddrHigh == stB.nMacAddrHigh && stA.nMacAddrLow == stB.nMacAddrLow
        && stA.SpecialInfo.stGigEInfo.nNetExport == stB.SpecialInfo.stGigEInfo.nNetExport;
}

// One MAC and host address is one camera: a second entry of them is the same camera
// listed twice, in one enumeration or across two, and needs nothing more for its ID.
bool ListedTwice(const MV_CC_DEVICE_INFO&, const MV_CC_DEVICE_INFO&)
{
    return true;
}

bool SameAcross(const StructDeviceInfo&, const StructDeviceInfo&, const QVector<StructDeviceInfo>&,
                const QVector<StructDeviceInfo>&)
{
    return true;
}

bool NumberedApart(const StructDeviceInfo&, const QVector<StructDeviceInfo>&)
{
    return false;
}

// ':', the MAC halves and the host address, each in decimal and ended by ':', then the
// serial number's bytes one character each (Latin-1, so two serials that differ in any
// byte give different keys).
QString Key(const MV_CC_DEVICE_INFO& stDevInfo, bool)
{
    const MV_GIGE_DEVICE_INFO& stGigE = stDevInfo.SpecialInfo.stGigEInfo;
    const std::string strSerial = CameraFields::FieldBytes(stGigE.chSerialNumber);
    return QLatin1Char(':') + QString::number(stDevInfo.nMacAddrHigh) + QLatin1Char(':') + QString::number(stDevInfo.nMacAddrLow)
        + QLatin1Char(':') + QString::number(stGigE.nNetExport) + QLatin1Char(':')
        + QString::fromLatin1(strSerial.data(), static_cast<int>(strSerial.size()));
}

// The serial number, then the MAC halves and the host address, without separators.
// Different cameras can show the same text (serial "SIM0001" with MAC high 0x025E and
// serial "SIM000160" with MAC high 0x0006), so it only names the key.
QString Shown(const MV_CC_DEVICE_INFO& stDevInfo)
{
    const MV_GIGE_DEVICE_INFO& stGigE = stDevInfo.SpecialInfo.stGigEInfo;
    return CameraFields::FieldUtf8(stGigE.chSerialNumber) + QString::number(stDevInfo.nMacAddrHigh)
        + QString::number(stDevInfo.nMacAddrLow) + QString::number(stGigE.nNetExport);
}

bool Usable(const MV_CC_DEVICE_INFO&)
{
    return true;
}

// A camera outside the subnet of the interface that reaches it cannot be opened from here
// (unless the application added it by address, which routing reaches); one in reach is
// free, or taken, and then the stream destination tells a multicast stream apart.
unsigned int Access(StructDeviceInfo& dev, const Transport::AccessProbe& probe)
{
    if (!probe.IsSameSubnet(dev) && !dev.bRemoteDevice)
        return GigEWrongSubnet;
    if (probe.IsAccessibleForControl(dev.stDevInfo))
        return GigEFree;
    return probe.IsMulticastStream(dev) ? GigEMulticast : GigETaken;
}

const Transport::StatusText kStatuses[] = {
    {GigEFree, "free", "In reach and free: this host can take control of the camera.", true},
    {GigETaken, "taken",
     "Taken by another controller: close the application that holds the camera, or wait until it lets go.", false},
    {GigEWrongSubnet, "wrong-subnet",
     "Outside the subnet of the interface that reaches it: give the interface an address in the camera's subnet "
     "or change the camera's address.",
     false},
    {GigEMulticast, "multicast",
     "Streaming to a multicast group for another controller: join the group to receive its images, or stop the "
     "controlling application to take the camera.",
     false},
};

QString Variant(const StructDeviceInfo&)
{
    return QStringLiteral("GigE");
}

QString TextOf(const StructDeviceInfo& dev, Transport::TextField field)
{
    const MV_GIGE_DEVICE_INFO& g = GigEInfo(dev);
    switch (field) {
    case Transport::TextField::Serial: return Field(g.chSerialNumber);
    case Transport::TextField::UserDefinedName: return Field(g.chUserDefinedName);
    case Transport::TextField::Model: return Field(g.chModelName);
    case Transport::TextField::Manufacturer: return Field(g.chManufacturerName);
    case Transport::TextField::Version: return Field(g.chDeviceVersion);
    }
    return QString();
}

QString HostText(const StructDeviceInfo& dev)
{
    const StructHostNetInfo& h = dev.stHostNetInfo;
    if (!h.bHostNetFound)
        return QStringLiteral("none found");
    return QStringLiteral("%1 %2 (%3)").arg(Ipv4WithMaskText(h.nHostIp, h.nHostMask), h.strHostMacAddress,
                                            h.strHostDescription);
}

QVector<TransportField> FieldsOf(const StructDeviceInfo& dev)
{
    const MV_GIGE_DEVICE_INFO& g = GigEInfo(dev);
    return {{QStringLiteral("ip"), QStringLiteral("IP"), QString(), Ipv4WithMaskText(g.nCurrentIp, g.nCurrentSubNetMask)},
            {QStringLiteral("mac"), QStringLiteral("MAC"), QString(), CameraMacText(dev)},
            {QStringLiteral("netExport"), QStringLiteral("Found through"), QString(), NetExportText(dev)},
            {QStringLiteral("host"), QStringLiteral("Host interface"), QString(), HostText(dev)},
            {QStringLiteral("stream"), QStringLiteral("Stream destination"), QString(), StreamText(dev)}};
}

QString SummaryOf(const StructDeviceInfo& dev)
{
    return CameraIpText(dev);
}

QString AddressCell(const StructDeviceInfo& dev)
{
    return CameraIpText(dev);
}

QString Details(const StructDeviceInfo& dev)
{
    const QString stream = StreamText(dev);
    return stream.isEmpty() ? QString() : QStringLiteral("stream to ") + stream;
}

} // namespace

namespace Transport {

constexpr Row kGigE = {
    MV_GIGE_DEVICE, "GigE", "gige",
    Same, ListedTwice, SameAcross, NumberedApart, Key, Shown,
    Usable, true,
    Access, kStatuses, static_cast<int>(sizeof(kStatuses) / sizeof(kStatuses[0])),
    Variant, TextOf, FieldsOf, SummaryOf,
    AddressCell, Details,
    true,
};
static_assert(IsComplete(kGigE), "the GigE row lacks an entry");

} // namespace Transport

// The GigE fields of the public text helpers: empty for a record of another transport.
namespace DeviceEnumText {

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

StructDeviceInfo RecordForAddress(quint32 nIp)
{
    StructDeviceInfo dev;
    dev.nTLayerType = MV_GIGE_DEVICE;
    dev.stDevInfo.nTLayerType = MV_GIGE_DEVICE;
    dev.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp = nIp;
    return dev;
}

QString StreamText(const StructDeviceInfo& dev)
{
    if (!IsGigE(dev) || (dev.nGevSCDA == 0 && dev.nGevSCPHostPort == 0))
        return QString();
    return Ipv4Text(dev.nGevSCDA) + QLatin1Char(':') + QString::number(dev.nGevSCPHostPort);
}

} // namespace DeviceEnumText
