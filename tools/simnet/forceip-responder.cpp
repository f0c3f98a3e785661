// The part of a simulated camera that Aravis's fake camera lacks: FORCEIP, and the
// refusal of writes while another client holds control. One runs beside each fake camera,
// in the camera's namespace (simnet.sh starts it), never in the machine's own namespace.
//
//   forceip-responder --network NAME --camera K --mac MAC --ip ADDR/PREFIX/GATEWAY
//                     --factory ADDR/PREFIX/GATEWAY --simnet PATH
//
// --ip is the camera's configuration now, --factory the one the simulated DHCP service
// leases it.
//
// FORCEIP (a broadcast to port 3956, for this camera's MAC only):
// - refused with 0x8006 (access denied) while some client holds control of the camera;
// - a static address: the camera moves there (simnet.sh move-camera re-addresses its link
//   and restarts the fake camera with the same identity and IP configuration registers);
// - address 0.0.0.0: the camera starts its IP configuration again from its current bits:
//   persistent (the persistent registers), else DHCP (the simulated DHCP service leases
//   the camera its factory address), else link-local (169.254.x.y/16 from the MAC);
// - with the acknowledge flag, FORCEIP_ACK comes from the new address, once the camera
//   answers there. A FORCEIP for the address it has is acknowledged without a restart.
// The fake camera ignores a write from a client that is not the controller; a camera
// answers it with access denied, and so does this responder: it watches the camera's
// traffic (who took control, who released it) and answers such a write with 0x8006.
//
// Prints "ready" once it listens.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gvcp-client.h"
#include "gvcp-constants.h"
#include "gvcp-packet.h"
#include "netns-guard.h"

namespace {

struct Config
{
    uint32_t ip = 0, mask = 0, gateway = 0;
    bool operator==(const Config& o) const { return ip == o.ip && mask == o.mask && gateway == o.gateway; }
};

struct Options
{
    std::string network, camera, simnet;
    uint8_t mac[6] = {};
    Config current, factory;
};

volatile sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

int PrefixOf(uint32_t mask)
{
    int n = 0;
    while (n < 32 && (mask & (0x80000000u >> n)))
        ++n;
    return n;
}

bool IsContiguous(uint32_t mask)
{
    const uint32_t host = ~mask;
    return (host & (host + 1)) == 0;
}

bool ParseConfig(const std::string& text, Config& out)
{
    const size_t a = text.find('/'), b = text.rfind('/');
    if (a == std::string::npos || a == b)
        return false;
    const int prefix = std::atoi(text.substr(a + 1, b - a - 1).c_str());
    if (prefix < 1 || prefix > 30)
        return false;
    out.mask = 0xFFFFFFFFu << (32 - prefix);
    return gvcp::parseIpv4(text.substr(0, a), out.ip) && gvcp::parseIpv4(text.substr(b + 1), out.gateway);
}

std::vector<uint8_t> AckBytes(uint16_t status, uint16_t code, uint16_t id, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out;
    gvcp::putU16(out, status);
    gvcp::putU16(out, code);
    gvcp::putU16(out, static_cast<uint16_t>(payload.size()));
    gvcp::putU16(out, id);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

class Responder
{
public:
    explicit Responder(const Options& options) : options_(options) {}

    bool Open()
    {
        udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        local.sin_port = htons(gvcp::kPort);
        // Beside the fake camera's own socket on the same address and port (it allows it):
        // both receive every broadcast. Bound to the broadcast address, the socket sends
        // from the link's address, which is the camera's.
        if (udp_ < 0 || setsockopt(udp_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
            setsockopt(udp_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
            bind(udp_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::perror("forceip-responder: port 3956");
            return false;
        }
        loopback_ = int(if_nametoindex("lo"));
        packet_ = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
        if (packet_ < 0) {
            std::perror("forceip-responder: packet socket");
            return false;
        }
        return true;
    }

    void Run()
    {
        std::printf("ready\n");
        std::fflush(stdout);
        while (!g_stop) {
            pollfd fds[2] = {{udp_, POLLIN, 0}, {packet_, POLLIN, 0}};
            if (poll(fds, 2, 500) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                ReadCommand();
            if (fds[1].revents & POLLIN)
                ReadTraffic();
        }
    }

private:
    // The namespace's address, in case the camera was moved by someone else (simnet.sh
    // move-camera from a test): its configuration and controller are then new.
    void RefreshCurrent()
    {
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return;
        for (const ifaddrs* p = list; p; p = p->ifa_next) {
            if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !p->ifa_netmask || (p->ifa_flags & IFF_LOOPBACK))
                continue;
            const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
            const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr);
            if (ip != options_.current.ip || mask != options_.current.mask) {
                options_.current = Config{ip, mask, 0};
                owner_ = Peer{};
                pending_.clear();
            }
            break;
        }
        freeifaddrs(list);
    }

    // A register of the fake camera, read from here (reads need no control).
    bool ReadReg(uint32_t address, uint32_t& value)
    {
        gvcp::ClientOptions o;
        o.timeoutMs = 200;
        o.retries = 2;
        gvcp::Client client(o);
        return client.open() && client.readReg(options_.current.ip, address, value);
    }

    void SendAck(uint16_t status, uint16_t code, uint16_t id, const std::vector<uint8_t>& payload,
                 const sockaddr_in& to)
    {
        const std::vector<uint8_t> ack = AckBytes(status, code, id, payload);
        sendto(udp_, ack.data(), ack.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    void ReadCommand()
    {
        uint8_t buf[600];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(udp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n != ssize_t(gvcp::kHeaderSize + gvcp::forceip::kPayloadSize) || buf[0] != gvcp::kKey ||
            gvcp::getU16(buf + 2) != gvcp::kForceIp || gvcp::getU16(buf + 4) != gvcp::forceip::kPayloadSize)
            return;
        const uint8_t* p = buf + gvcp::kHeaderSize;
        if (std::memcmp(p + gvcp::forceip::kMac, options_.mac, 6) != 0)
            return;
        RefreshCurrent();
        const bool ackWanted = (buf[1] & gvcp::kFlagAckRequired) != 0;
        const uint16_t id = gvcp::getU16(buf + 6);
        const uint16_t ackCode = gvcp::AckOf(gvcp::kForceIp);
        Config wanted{gvcp::getU32(p + gvcp::forceip::kIp), gvcp::getU32(p + gvcp::forceip::kMask),
                      gvcp::getU32(p + gvcp::forceip::kGateway)};

        uint32_t privilege = 0;
        if (!ReadReg(gvcp::kRegControlPrivilege, privilege)) {
            std::fprintf(stderr, "forceip-responder: the camera does not answer at %s\n",
                         gvcp::ipv4ToString(options_.current.ip).c_str());
            return;
        }
        if (privilege != 0) {
            std::fprintf(stderr, "forceip-responder: FORCEIP refused, a client holds control\n");
            if (ackWanted)
                SendAck(gvcp::kStatusAccessDenied, ackCode, id, {}, from);
            return;
        }
        uint32_t bits = 0, persistent[3] = {};
        const bool haveConfig = ReadReg(gvcp::kRegIpConfigCurrent, bits) &&
                                ReadReg(gvcp::kRegPersistentIp, persistent[0]) &&
                                ReadReg(gvcp::kRegPersistentMask, persistent[1]) &&
                                ReadReg(gvcp::kRegPersistentGateway, persistent[2]);
        if (!haveConfig) {
            std::fprintf(stderr, "forceip-responder: the IP configuration registers cannot be read\n");
            return;
        }
        if (wanted.ip == 0) {
            // A restart of the IP configuration, in the order a camera tries them.
            if ((bits & gvcp::kIpConfigPersistent) && persistent[0] != 0 && IsContiguous(persistent[1]))
                wanted = Config{persistent[0], persistent[1], persistent[2]};
            else if (bits & gvcp::kIpConfigDhcp)
                wanted = options_.factory;
            else
                wanted = Config{0xA9FE0000u | (uint32_t(options_.mac[4] | 1) << 8) | options_.mac[5], 0xFFFF0000u, 0};
        }
        const int prefix = PrefixOf(wanted.mask);
        if (!IsContiguous(wanted.mask) || prefix < 1 || prefix > 30) {
            if (ackWanted)
                SendAck(0x8002, ackCode, id, {}, from);
            return;
        }
        if (!(wanted == options_.current)) {
            char config[96];
            std::snprintf(config, sizeof config, "%u,%u,%u,%u", bits, persistent[0], persistent[1], persistent[2]);
            // The restarted camera has no controller; what the traffic shows from here on
            // (a controller taken again meanwhile) is read after the move.
            owner_ = Peer{};
            pending_.clear();
            if (!Move(wanted, prefix, config)) {
                std::fprintf(stderr, "forceip-responder: moving to %s failed\n", gvcp::ipv4ToString(wanted.ip).c_str());
                return;
            }
            options_.current = wanted;
        }
        std::fprintf(stderr, "forceip-responder: at %s/%d\n", gvcp::ipv4ToString(wanted.ip).c_str(), prefix);
        if (ackWanted)
            SendAck(0, ackCode, id, {}, from);
    }

    bool Move(const Config& to, int prefix, const char* config)
    {
        const std::string ip = gvcp::ipv4ToString(to.ip), gw = gvcp::ipv4ToString(to.gateway);
        const std::string prefixText = std::to_string(prefix);
        const pid_t pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            close(udp_);
            close(packet_);
            execlp("bash", "bash", options_.simnet.c_str(), "move-camera", options_.network.c_str(),
                   options_.camera.c_str(), ip.c_str(), prefixText.c_str(), gw.c_str(), config,
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR)
                return false;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    struct Peer
    {
        uint32_t ip = 0;
        uint16_t port = 0;
        bool operator==(const Peer& o) const { return ip == o.ip && port == o.port; }
        bool operator<(const Peer& o) const { return ip < o.ip || (ip == o.ip && port < o.port); }
    };

    // Every IPv4 packet of the namespace: writes to the camera, and the camera's answers.
    void ReadTraffic()
    {
        uint8_t buf[2048];
        sockaddr_ll from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = recvfrom(packet_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < ssize_t(sizeof(iphdr)))
            return;
        const iphdr* ip = reinterpret_cast<const iphdr*>(buf);
        const size_t ipLen = size_t(ip->ihl) * 4;
        if (ip->version != 4 || ip->protocol != IPPROTO_UDP || ipLen < sizeof(iphdr) ||
            size_t(n) < ipLen + sizeof(udphdr) + gvcp::kHeaderSize)
            return;
        const udphdr* udp = reinterpret_cast<const udphdr*>(buf + ipLen);
        const uint8_t* g = buf + ipLen + sizeof(udphdr);
        const size_t gLen = size_t(n) - ipLen - sizeof(udphdr);
        const Peer source{ntohl(ip->saddr), ntohs(udp->source)};
        const Peer dest{ntohl(ip->daddr), ntohs(udp->dest)};
        if (dest.port == gvcp::kPort && from.sll_pkttype == PACKET_HOST && dest.ip != options_.current.ip &&
            dest.ip != INADDR_BROADCAST)
            RefreshCurrent();
        const uint32_t camera = options_.current.ip;

        // A write to the camera, as it arrives (from another host, or on loopback from a
        // client in the namespace).
        if (from.sll_pkttype == PACKET_HOST && dest.ip == camera && dest.port == gvcp::kPort && g[0] == gvcp::kKey &&
            gvcp::getU16(g + 2) == gvcp::kWriteReg && gLen >= gvcp::kHeaderSize + 8) {
            const uint16_t id = gvcp::getU16(g + 6);
            const uint32_t address = gvcp::getU32(g + gvcp::kHeaderSize);
            if (address == gvcp::kRegControlPrivilege)
                pending_[source] = Pending{id, gvcp::getU32(g + gvcp::kHeaderSize + 4)};
            // Nobody holds control, or the writer does: the camera itself answers.
            if (owner_.ip == 0 || owner_ == source)
                return;
            // Another client took control; the camera may have dropped it since (no
            // heartbeat), which its privilege register tells.
            uint32_t privilege = 0;
            if (ReadReg(gvcp::kRegControlPrivilege, privilege) && privilege == 0) {
                owner_ = Peer{};
                return;
            }
            {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(source.ip);
                to.sin_port = htons(source.port);
                SendAck(gvcp::kStatusAccessDenied, gvcp::AckOf(gvcp::kWriteReg), id, {0, 0, 0, 0}, to);
            }
            return;
        }
        // The camera's acknowledge of a control write: who holds control now. (It leaves
        // the namespace, or, to a controller in the namespace, shows once on loopback.)
        if ((from.sll_pkttype == PACKET_OUTGOING || from.sll_ifindex == loopback_) && source.ip == camera &&
            source.port == gvcp::kPort &&
            gvcp::getU16(g) == 0 && gvcp::getU16(g + 2) == gvcp::AckOf(gvcp::kWriteReg)) {
            const auto it = pending_.find(dest);
            if (it != pending_.end() && it->second.id == gvcp::getU16(g + 6)) {
                if (it->second.value != 0)
                    owner_ = dest;
                else if (owner_ == dest)
                    owner_ = Peer{};
                std::fprintf(stderr, "forceip-responder: controller %s:%u\n", gvcp::ipv4ToString(owner_.ip).c_str(),
                             unsigned(owner_.port));
                pending_.erase(it);
            }
        }
    }

    struct Pending
    {
        uint16_t id = 0;
        uint32_t value = 0;
    };

    Options options_;
    int udp_ = -1;
    int packet_ = -1;
    int loopback_ = 0;
    Peer owner_;
    std::map<Peer, Pending> pending_;
};

int Usage(const char* why)
{
    std::fprintf(stderr,
                 "forceip-responder: %s\nusage: forceip-responder --network NAME --camera K --mac MAC --ip ADDR "
                 "--factory ADDR/PREFIX/GATEWAY --simnet PATH\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strncmp(argv[i], "--", 2) != 0)
            return Usage("options come in pairs");
        args[argv[i] + 2] = argv[i + 1];
    }
    for (const char* key : {"network", "camera", "mac", "ip", "factory", "simnet"})
        if (!args.count(key))
            return Usage((std::string("missing --") + key).c_str());
    options.network = args["network"];
    options.camera = args["camera"];
    options.simnet = args["simnet"];
    if (!gvcp::parseMac(args["mac"], options.mac) || !ParseConfig(args["ip"], options.current) ||
        !ParseConfig(args["factory"], options.factory))
        return Usage("bad --mac, --ip or --factory");
    if (inMainNetworkNamespace())
        return Usage("runs only inside a namespace made by ip netns");
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    Responder responder(options);
    if (!responder.Open())
        return 1;
    responder.Run();
    return 0;
}
