// The checks of a ForceIp request before anything is sent, and the outcome words. Pure
// functions of their arguments.
#include "DeviceEnumText.h"

#include "CameraNaming.h"
#include "transport/Transport.h"

// The ID alone is used when the display name is empty, so a reason always identifies the camera.
QString CameraNaming(const StructDeviceInfo& dev)
{
    const QString strName = DeviceEnumText::DisplayName(dev);
    return strName.isEmpty() ? QStringLiteral("camera %1").arg(dev.nDeviceID)
                             : QStringLiteral("camera %1 (%2)").arg(dev.nDeviceID).arg(strName);
}

namespace DeviceEnumText {
namespace {

int PrefixLength(quint32 nMask)
{
    int nLength = 0;
    while (nLength < 32 && (nMask & (0x80000000u >> nLength)))
        ++nLength;
    return nLength;
}

QString SubnetText(quint32 nIp, quint32 nMask)
{
    return Ipv4WithMaskText(nIp & nMask, nMask);
}

// Why nIp cannot be any device's own address, or empty.
QString AddressClassProblem(quint32 nIp)
{
    const QString strIp = Ipv4Text(nIp);
    const quint32 nFirst = nIp >> 24;
    if (nIp == 0)
        return QStringLiteral("0.0.0.0 is no address for a camera (to hand the camera back to DHCP, ask for DHCP)");
    if (nIp == 0xFFFFFFFFu)
        return QStringLiteral("255.255.255.255 is the broadcast address, not an address for a camera");
    if (nFirst >= 224 && nFirst <= 239)
        return QStringLiteral("%1 is a multicast address, not an address for a camera").arg(strIp);
    if (nFirst == 127)
        return QStringLiteral("%1 is a loopback address, not an address for a camera").arg(strIp);
    if (nFirst == 0 || nFirst >= 240)
        return QStringLiteral("%1 is a reserved address, not an address for a camera").arg(strIp);
    return QString();
}

} // namespace

QString ForceIpOutcomeWord(unsigned int nOutcome)
{
    switch (nOutcome) {
    case ForceIpDone: return QStringLiteral("done");
    case ForceIpNoAnswer: return QStringLiteral("no answer");
    case ForceIpRefused: return QStringLiteral("refused");
    case ForceIpNotSent: return QStringLiteral("not sent");
    default: return QStringLiteral("unknown");
    }
}

bool IsContiguousMask(quint32 nMask)
{
    // The inverse of a prefix mask is a run of low one bits: adding one leaves no bit of it.
    const quint32 nHostBits = ~nMask;
    return (nHostBits & (nHostBits + 1)) == 0;
}

// Returns the first problem found, or an empty string when the request may be sent. The camera is
// judged first, then the requested address, then whether the camera is in use, so the later tests
// can rely on a camera with a settable address and a known host interface.
QString ForceIpProblem(const StructDeviceInfo& dev, const StructForceIpRequest& stRequest,
                       const QVector<StructNetWork>& vecNetWorks, const QVector<StructDeviceInfo>& vecCameras)
{
    const QString strCamera = CameraNaming(dev);
    // The two-argument arg() fills both places in one pass, so a camera name that contains a
    // percent sign and a digit is not taken for a place marker.
    if (!Transport::Of(dev.nTLayerType).bSetsAddress)
        return QStringLiteral("%1 is a %2 camera: only a GigE camera has an address to set")
            .arg(strCamera, TransportText(dev));
    if (dev.bRemoteDevice)
        return QStringLiteral("%1 was added by address: the address is set by a broadcast on the camera's own link, "
                              "which does not cross a router")
            .arg(strCamera);
    const StructHostNetInfo& host = dev.stHostNetInfo;
    if (!host.bHostNetFound)
        return QStringLiteral("%1 has no host interface that reaches it").arg(strCamera);

    const quint32 nIp = stRequest.nIp;
    const quint32 nMask = stRequest.nNetmask;
    const quint32 nGateway = stRequest.nGateway;
    // Zero in all three fields is required, so that an address given together with DHCP is
    // reported and not silently dropped.
    if (stRequest.bDhcp) {
        if (nIp != 0 || nMask != 0 || nGateway != 0)
            return QStringLiteral("handing a camera back to DHCP takes no address: give 0.0.0.0/0 and no gateway");
    } else {
        const QString strClass = AddressClassProblem(nIp);
        if (!strClass.isEmpty())
            return strClass;
        if (!IsContiguousMask(nMask))
            return QStringLiteral("%1 is not a contiguous mask (its one bits must all come first)").arg(Ipv4Text(nMask));
        const int nPrefix = PrefixLength(nMask);
        // A /31 or /32 has no two host addresses besides its network and broadcast address; a /0
        // has no network part at all.
        if (nPrefix == 0 || nPrefix > 30)
            return QStringLiteral("a /%1 mask leaves no room for a camera and a host in one subnet: use /1 to /30")
                .arg(nPrefix);
        const QString strIp = Ipv4Text(nIp);
        const QString strSubnet = SubnetText(nIp, nMask);
        if ((nIp & ~nMask) == 0)
            return QStringLiteral("%1 is the network address of %2, not an address for a camera").arg(strIp, strSubnet);
        if ((nIp & ~nMask) == ~nMask)
            return QStringLiteral("%1 is the broadcast address of %2, not an address for a camera").arg(strIp, strSubnet);
        // Zero means no gateway. Any other must be a host address of the new subnet, different
        // from the camera's own.
        if (nGateway != 0) {
            const QString strGateway = Ipv4Text(nGateway);
            if ((nGateway & nMask) != (nIp & nMask))
                return QStringLiteral("the gateway %1 is outside the new subnet %2").arg(strGateway, strSubnet);
            if ((nGateway & ~nMask) == 0 || (nGateway & ~nMask) == ~nMask)
                return QStringLiteral("the gateway %1 is the network or broadcast address of %2").arg(strGateway, strSubnet);
            if (nGateway == nIp)
                return QStringLiteral("the gateway %1 is the camera's own new address").arg(strGateway);
        }
        for (const StructNetWork& net : vecNetWorks) {
            for (const StructAddressEntry& entry : net.vecAddress) {
                if (entry.nIp == nIp)
                    return QStringLiteral("%1 is an address of this host (%2)").arg(strIp, net.strNetWorkName);
            }
        }
        for (const StructDeviceInfo& other : vecCameras) {
            // The camera itself is skipped so that its present address can be requested again, for
            // example to make it permanent. Cameras without a settable address are skipped because
            // their SpecialInfo is not to be read as GigE data.
            if (other.nDeviceID == dev.nDeviceID || !Transport::Of(other.nTLayerType).bSetsAddress)
                continue;
            if (other.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp == nIp)
                return QStringLiteral("%1 is the address of %2").arg(strIp, CameraNaming(other));
        }
        if ((nIp & host.nHostMask) != (host.nHostIp & host.nHostMask) && !stRequest.bOutsideSubnet)
            return QStringLiteral("%1 is outside the subnet %2 of the host interface %3: the camera would stay "
                                  "unreachable from here (allow an address outside the subnet to do it anyway)")
                .arg(strIp, SubnetText(host.nHostIp, host.nHostMask), HostInterfaceText(dev));
    }
    // Stands after both branches, so handing a camera in use back to DHCP also needs bEvenIfInUse.
    if ((dev.nAccessStatus == GigETaken || dev.nAccessStatus == GigEMulticast) && !stRequest.bEvenIfInUse)
        return QStringLiteral("%1 is in use by another application (%2): a new address breaks that application's "
                              "control and stream (allow a camera in use to do it anyway)")
            .arg(strCamera, AccessStatusText(dev.nAccessStatus));
    return QString();
}

} // namespace DeviceEnumText
