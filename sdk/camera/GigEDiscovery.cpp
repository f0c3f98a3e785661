#include "GigEDiscovery.h"

#include <chrono>
#include <vector>

#include "DiscoveryWait.h"
#include "GigEProbe.h"
#include "GvcpCodec.h"
#include "GvcpSocket.h"

namespace mvgige {
namespace {

// The host address a camera on link nIfIndex is reached through: of that link's
// addresses, the one whose subnet holds the camera, else the link's first. 0: none.
uint32_t AddressOnLink(const std::vector<InterfaceAddress>& addresses, unsigned nIfIndex, uint32_t nCameraIp)
{
    uint32_t nFirst = 0;
    for (const InterfaceAddress& a : addresses) {
        if (a.nIfIndex == 0 || a.nIfIndex != nIfIndex)
            continue;
        if ((a.nIp & a.nMask) == (nCameraIp & a.nMask))
            return a.nIp;
        if (nFirst == 0)
            nFirst = a.nIp;
    }
    return nFirst;
}

// One found camera: the record and the link it was found on (the interface index, or,
// where the platform gives none, the address that received it).
struct Found
{
    MV_CC_DEVICE_INFO info;
    uint64_t nLink;
    bool bInSubnet; // in the subnet of the host address that reaches it
};

bool SameCameraOnLink(const Found& a, const MV_CC_DEVICE_INFO& b, uint64_t nLink)
{
    return a.nLink == nLink && a.info.nMacAddrHigh == b.nMacAddrHigh && a.info.nMacAddrLow == b.nMacAddrLow &&
           a.info.SpecialInfo.stGigEInfo.nCurrentIp == b.SpecialInfo.stGigEInfo.nCurrentIp;
}

uint64_t LinkKey(unsigned nIfIndex, uint32_t nAddress)
{
    return nIfIndex != 0 ? nIfIndex : (uint64_t(1) << 32) | nAddress;
}

} // namespace

// Devices answer to the sender's address, or by broadcast when they cannot (a camera in
// another subnet without a route back). So every socket is bound to one interface
// address, all of them to the same port where possible, and one more socket bound to the
// limited broadcast address and that port receives the broadcast answers, each with the
// interface it arrived on. A link with several addresses sends one discovery from each;
// a camera that answers several of them is still one camera on that link.
unsigned int DiscoverGigE(MV_CC_DEVICE_INFO* pRecords, unsigned int nMax)
{
    const std::vector<InterfaceAddress> addresses = ListInterfaceAddresses();
    std::vector<UdpSocket> sockets;
    std::vector<InterfaceAddress> bound;       // address of each socket
    std::vector<InterfaceAddress> sharedPort;  // addresses whose socket uses nPort
    sockets.reserve(addresses.size() + 1);
    uint16_t nPort = 0;
    for (const InterfaceAddress& address : addresses) {
        UdpSocket socket;
        const bool bShared = nPort != 0 && socket.OpenBroadcast(address.nIp, nPort);
        if (!bShared && !socket.OpenBroadcast(address.nIp))
            continue;
        if (nPort == 0)
            nPort = socket.LocalPort();
        if (bShared || socket.LocalPort() == nPort)
            sharedPort.push_back(address);
        sockets.push_back(std::move(socket));
        bound.push_back(address);
    }
    if (sockets.empty())
        return 0;
    const size_t nAddressSockets = sockets.size();
    UdpSocket receiver;
    if (nPort != 0 && receiver.OpenBroadcastReceiver(nPort))
        sockets.push_back(std::move(receiver));

    const uint16_t nId = NextRequestId();
    const DiscoveryRequest request = MakeDiscovery(nId, true);
    std::vector<UdpSocket*> pointers;
    std::vector<size_t> socketIndex; // by index into pointers
    for (size_t i = 0; i < sockets.size(); ++i) {
        if (i < nAddressSockets && !sockets[i].Send(request.data(), request.size(), 0xFFFFFFFFu))
            continue; // this address could not send: its answers are not awaited
        pointers.push_back(&sockets[i]);
        socketIndex.push_back(i);
    }

    std::vector<Found> found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(DiscoveryWaitMs());
    ReceiveUntil(pointers, deadline, [&](size_t nSocket, const uint8_t* pData, size_t nSize,
                                         const mvnet::NetDatagram& datagram) {
        const size_t nIndex = socketIndex[nSocket];
        const bool bBroadcast = nIndex >= nAddressSockets;
        MV_CC_DEVICE_INFO info;
        if (ParseDiscoveryAck(pData, nSize, nId, 0, &info) != AckCheck::Ok)
            return;
        const uint32_t nCameraIp = info.SpecialInfo.stGigEInfo.nCurrentIp;
        const unsigned nIfIndex = bBroadcast ? datagram.nIfIndex : bound[nIndex].nIfIndex;
        uint32_t nLocal = 0;
        if (bBroadcast)
            nLocal = AddressOnLink(sharedPort, nIfIndex, nCameraIp);
        else
            nLocal = nIfIndex != 0 ? AddressOnLink(bound, nIfIndex, nCameraIp) : bound[nIndex].nIp;
        if (nLocal == 0)
            return; // arrived where no discovery of ours was sent
        info.SpecialInfo.stGigEInfo.nNetExport = nLocal;
        const uint64_t nLink = LinkKey(nIfIndex, nLocal);
        for (const Found& f : found)
            if (SameCameraOnLink(f, info, nLink))
                return; // the same camera again on this link
        uint32_t nMask = 0;
        for (const InterfaceAddress& a : bound)
            if (a.nIp == nLocal)
                nMask = a.nMask;
        if (found.size() < nMax)
            found.push_back(Found{info, nLink, (nCameraIp & nMask) == (nLocal & nMask)});
    });

    // A camera outside the subnet of its host address is not probed: it may have no route
    // back, and a caller that wants to reach it anyway asks it directly.
    std::vector<uint32_t> cameraIps;
    for (size_t i = 0; i < found.size(); ++i) {
        pRecords[i] = found[i].info;
        if (found[i].bInSubnet)
            cameraIps.push_back(found[i].info.SpecialInfo.stGigEInfo.nCurrentIp);
    }
    ProbeCameras(cameraIps);
    return static_cast<unsigned int>(found.size());
}

} // namespace mvgige
