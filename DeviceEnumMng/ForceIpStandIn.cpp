// TEMPORARY in branch issue24view only: stand-ins until the real calls land on main.
#include "DeviceEnumText.h"
#include "QDeviceTreeModel.h"

#include <QtCore/QTimer>

namespace DeviceEnumText {
QString ForceIpOutcomeWord(unsigned int nOutcome)
{
    switch (nOutcome) {
    case ForceIpDone: return QStringLiteral("done");
    case ForceIpNoAnswer: return QStringLiteral("no answer");
    case ForceIpRefused: return QStringLiteral("refused");
    case ForceIpNotSent: return QStringLiteral("not sent");
    }
    return QStringLiteral("unknown");
}
bool IsContiguousMask(quint32 nMask)
{
    const quint32 nHostBits = ~nMask;
    return (nHostBits & (nHostBits + 1)) == 0;
}
QString ForceIpProblem(const StructDeviceInfo& dev, const StructForceIpRequest& stRequest,
                       const QVector<StructNetWork>& vecNetWorks, const QVector<StructDeviceInfo>& vecCameras)
{
    // A DHCP request skips every address check; only the in-use test below applies to it.
    if (!stRequest.bDhcp) {
        if (!IsUnicastIpv4(stRequest.nIp)) return "bad address";
        // Mask 0 counts as contiguous, so it needs its own test.
        if (!IsContiguousMask(stRequest.nNetmask) || stRequest.nNetmask == 0) return "bad mask";
        // A /31 or /32 mask is refused here for every address, since its host bits can only be all
        // zeros or all ones.
        if ((stRequest.nIp & ~stRequest.nNetmask) == 0 || (stRequest.nIp & ~stRequest.nNetmask) == ~stRequest.nNetmask) return "network or broadcast";
        if (stRequest.nGateway && ((stRequest.nGateway & stRequest.nNetmask) != (stRequest.nIp & stRequest.nNetmask) || stRequest.nGateway == stRequest.nIp)) return "gateway";
        for (const auto& n : vecNetWorks) for (const auto& a : n.vecAddress) if (a.nIp == stRequest.nIp) return "host";
        for (const auto& c : vecCameras) if (c.nDeviceID != dev.nDeviceID && c.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp == stRequest.nIp) return "camera";
        if ((stRequest.nIp & dev.stHostNetInfo.nHostMask) != (dev.stHostNetInfo.nHostIp & dev.stHostNetInfo.nHostMask) && !stRequest.bOutsideSubnet) return "outside";
    }
    if ((dev.nAccessStatus == 2 || dev.nAccessStatus == 5) && !stRequest.bEvenIfInUse) return "in use";
    return QString();
}
}

void QDeviceTreeModel::forceIp(int nDeviceID, const StructForceIpRequest& stRequest)
{
    StructForceIpResult r;
    r.nDeviceID = nDeviceID;
    r.nOutcome = DeviceEnumText::ForceIpNotSent;
    r.strReason = QStringLiteral("unknown camera");
    r.stRequest = stRequest;
    // The result is captured by value and emitted from the event loop, so the caller gets it after
    // forceIp has returned.
    QTimer::singleShot(0, this, [this, r] { emit ipForced(r); });
}

void QDeviceTreeModel::proposeIp(int nDeviceID)
{
    StructIpProposal p;
    p.nDeviceID = nDeviceID;
    p.strReason = QStringLiteral("unknown camera");
    QTimer::singleShot(0, this, [this, p] { emit ipProposed(p); });
}
