/*
 * Computes free-looking IPv4 addresses for a camera from the lists it is given, without any
 * traffic. One filter, isUsable, judges each address, and the result doubles as its memory of what
 * was already proposed. The order matters to the caller, which prefers earlier entries.
 */
#include "AddressProposal.h"

namespace AddressProposal {

QVector<quint32> Candidates(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks,
                            const QVector<StructDeviceInfo>& vecCameras, int nMax)
{
    QVector<quint32> vecResult;
    const StructHostNetInfo& host = dev.stHostNetInfo;
    const quint32 nMask = host.nHostMask;
    // A /30 leaves ~nMask = 3, just enough for two hosts; /31 gives 1 and /32 gives 0.
    if (!host.bHostNetFound || nMax <= 0 || (~nMask) < 3)
        return vecResult;
    const quint32 nNet = host.nHostIp & nMask;
    const quint32 nBroadcast = nNet | ~nMask;
    auto isUsable = [&](quint32 nIp) {
        if ((nIp & nMask) != nNet || nIp == nNet || nIp == nBroadcast || vecResult.contains(nIp))
            return false;
        for (const StructNetWork& net : vecNetWorks)
            for (const StructAddressEntry& entry : net.vecAddress)
                if (entry.nIp == nIp)
                    return false;
        for (const StructDeviceInfo& camera : vecCameras)
            if (camera.nTLayerType == MV_GIGE_DEVICE && camera.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp == nIp)
                return false;
        return true;
    };
    const quint32 nOwn = nNet | (dev.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp & ~nMask);
    if (isUsable(nOwn))
        vecResult.append(nOwn);
    // Upward from the host's address to the broadcast address, then from the start.
    for (quint32 nIp = host.nHostIp + 1; nIp < nBroadcast && vecResult.size() < nMax; ++nIp)
        if (isUsable(nIp))
            vecResult.append(nIp);
    for (quint32 nIp = nNet + 1; nIp < host.nHostIp && vecResult.size() < nMax; ++nIp)
        if (isUsable(nIp))
            vecResult.append(nIp);
    return vecResult;
}

} // namespace AddressProposal
