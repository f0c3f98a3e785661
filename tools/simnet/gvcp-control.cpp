// gvcp-control: sets up and holds fake GigE Vision cameras of the simulated network.
//
//   gvcp-control identity IP --mac MAC --mask MASK --name NAME [--gateway A.B.C.D]
//                         [--ipconfig BITS,PERSISTENT_IP,PERSISTENT_MASK,PERSISTENT_GATEWAY]
//   gvcp-control hold IP [--scda A.B.C.D] [--port N] [--interval MS]
//   gvcp-control read IP ADDR
//   gvcp-control discover IP
//   gvcp-control broadcast LOCAL_IP [--wait MS]
// Common options: --timeout MS (per attempt), --retries N, --bind LOCAL_IP.
//
// Exit codes: 0 done, 1 the device did not answer or answered wrongly, 2 bad arguments,
// 3 refused because the destination is outside a private network namespace.
//
// The tool only talks to devices inside network namespaces (or on loopback): run from the
// machine's own namespace it refuses any other destination, so that it never sends packets
// onto a real network.
#include "gvcp-client.h"
#include "gvcp-packet.h"
#include "netns-guard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2, kRefused = 3 };

// Set by the signal handler and read by the loop in runHold, which then releases the camera before
// the process ends.
std::atomic<bool> g_stop{false};

// Only sets the flag: printing or sending packets is not allowed in a signal handler, so the
// release is left to runHold.
void onStopSignal(int)
{
    g_stop.store(true);
}

// Returns the exit code, so that a caller can print the message and leave with a single return
// statement.
int usage(const char* message)
{
    std::fprintf(stderr,
                 "gvcp-control: %s\n"
                 "usage: gvcp-control identity IP --mac MAC --mask MASK --name NAME [--gateway A.B.C.D]\n"
                 "                             [--ipconfig BITS,PERSISTENT_IP,PERSISTENT_MASK,PERSISTENT_GATEWAY]\n"
                 "       gvcp-control hold IP [--scda A.B.C.D] [--port N] [--interval MS]\n"
                 "       gvcp-control read IP ADDR\n"
                 "       gvcp-control discover IP\n"
                 "       gvcp-control broadcast LOCAL_IP [--wait MS]\n"
                 "options: --timeout MS --retries N --bind LOCAL_IP\n",
                 message);
    return kUsage;
}

bool isLoopback(uint32_t address)
{
    return (address >> 24) == 127;
}

// Base 0 lets the prefix choose the notation: "0x0A00" and "2560" are the same number, while "010"
// is octal 8. The whole text must be used up, so "12ms" fails. out is written only on success, so
// a caller's default survives a failure.
bool parseNumber(const std::string& text, unsigned long max, unsigned long& out)
{
    // strtoul accepts a minus sign and wraps the value round to a large positive one, so a leading
    // minus is turned away first.
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    // strtoul reports overflow only through errno and never resets it, so an old error must be
    // cleared before the call.
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

// Printable form of a device text field: bytes outside visible ASCII become '_', so that
// every output line stays one line of space-separated key=value pairs.
std::string printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c <= ' ' || c > '~')
            c = '_';
    return out;
}

// Prints one line per device. source is passed separately because a broadcast answer may come from
// an address other than the one the device reports. The flush hands the line over at once when
// stdout is a pipe.
void printIdentity(const gvcp::DeviceIdentity& id, uint32_t source)
{
    std::printf("ip=%s mask=%s gateway=%s mac=%s serial=%s name=%s model=%s manufacturer=%s source=%s\n",
                gvcp::ipv4ToString(id.ip).c_str(), gvcp::ipv4ToString(id.mask).c_str(),
                gvcp::ipv4ToString(id.gateway).c_str(), gvcp::macToString(id.mac).c_str(),
                printable(id.serial).c_str(), printable(id.userName).c_str(), printable(id.model).c_str(),
                printable(id.manufacturer).c_str(), gvcp::ipv4ToString(source).c_str());
    std::fflush(stdout);
}

// options is keyed by the name without its dashes, so "--mac" is found under "mac". Values stay as
// text until the command that uses them checks them.
struct Arguments {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
};

// Splits the command line without judging the values. One list of options serves every command, so
// whether an option suits the command is not checked here. A repeated option keeps its last value.
bool parseArguments(int argc, char** argv, Arguments& args, std::string& error)
{
    if (argc < 2) {
        error = "no command";
        return false;
    }
    args.command = argv[1];
    static const char* const known[] = {"--mac", "--mask", "--name", "--gateway", "--scda", "--port", "--interval",
                                        "--wait", "--timeout", "--retries", "--bind", "--ipconfig"};
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // rfind with position 0 tests only the start of the text, so it is a prefix check. A
        // single dash does not make an option: "-5" is stored as a positional argument.
        if (arg.rfind("--", 0) != 0) {
            args.positional.push_back(arg);
            continue;
        }
        bool isKnown = false;
        for (const char* k : known)
            isKnown = isKnown || arg == k;
        if (!isKnown) {
            error = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= argc) {
            error = "option " + arg + " needs a value";
            return false;
        }
        // The increment consumes the value, so the loop does not see it again as an argument. It
        // is taken as it stands, even if it starts with "--".
        args.options[arg.substr(2)] = argv[++i];
    }
    return true;
}

// Writes the control privilege register. The identity and hold commands call this before their
// other writes and pair it with releaseControl.
int takeControl(gvcp::Client& client, uint32_t device)
{
    if (!client.writeReg(device, gvcp::kRegControlPrivilege, 0x2)) {
        std::fprintf(stderr, "gvcp-control: cannot take control of %s (held by another controller?): %s\n",
                     gvcp::ipv4ToString(device).c_str(), client.error().c_str());
        return kFailed;
    }
    return kOk;
}

// Writes zero to the privilege register, the value that runHold reads as "no controller".
int releaseControl(gvcp::Client& client, uint32_t device)
{
    if (!client.writeReg(device, gvcp::kRegControlPrivilege, 0x0)) {
        std::fprintf(stderr, "gvcp-control: cannot release control of %s: %s\n",
                     gvcp::ipv4ToString(device).c_str(), client.error().c_str());
        return kFailed;
    }
    return kOk;
}

// Checks every option before the first packet goes out, so a usage error leaves the camera
// untouched. Then it takes control, writes the registers, releases control and asks the camera for
// its identity, to compare it with what was written. Success therefore means that the camera
// reports the new values, not just that it acknowledged the writes.
int runIdentity(gvcp::Client& client, uint32_t device, const Arguments& args)
{
    const auto mac = args.options.find("mac");
    const auto mask = args.options.find("mask");
    const auto name = args.options.find("name");
    if (mac == args.options.end() || mask == args.options.end() || name == args.options.end())
        return usage("identity needs --mac, --mask and --name");
    uint8_t macBytes[6];
    uint32_t maskValue = 0;
    if (!gvcp::parseMac(mac->second, macBytes))
        return usage("--mac must look like 12:34:56:78:9A:BC");
    if (!gvcp::parseIpv4(mask->second, maskValue))
        return usage("--mask must be a dotted IPv4 mask");
    // The limit is the width of the register field, 16 bytes. A name of exactly 16 characters
    // fills it and leaves no terminating zero.
    if (name->second.empty() || name->second.size() > gvcp::kUserNameSize)
        return usage("--name must have 1 to 16 characters");
    const bool hasGateway = args.options.count("gateway") != 0;
    uint32_t gatewayValue = 0;
    if (hasGateway && !gvcp::parseIpv4(args.options.at("gateway"), gatewayValue))
        return usage("--gateway must be a dotted IPv4 address");

    // The IP configuration registers as a camera has them (the fake camera reads zeros):
    // the bits it supports (persistent, DHCP, link-local), its current bits and its
    // persistent address, mask and gateway, as numbers.
    std::vector<std::pair<uint32_t, uint32_t>> ipConfig;
    if (args.options.count("ipconfig")) {
        std::vector<uint32_t> values;
        // The added comma closes the last field, so the loop needs no special case for it:
        // "5,0,0,0" becomes "5,0,0,0," and gives four values. An empty field, as in "5,,0,0", is
        // refused by parseNumber.
        std::string text = args.options.at("ipconfig") + ",";
        for (size_t at = 0, comma; (comma = text.find(',', at)) != std::string::npos; at = comma + 1) {
            unsigned long v = 0;
            if (!parseNumber(text.substr(at, comma - at), 0xFFFFFFFFul, v))
                return usage("--ipconfig takes four numbers separated by commas");
            values.push_back(uint32_t(v));
        }
        // values[0] to values[3] are used below, so the count must be exact.
        if (values.size() != 4)
            return usage("--ipconfig takes four numbers separated by commas");
        // The supported bits are fixed at 0x1 | 0x2 | 0x4 = 0x7, whatever the user gave; only the
        // other four registers come from the option.
        ipConfig = {{gvcp::kRegIpConfigSupported,
                     gvcp::kIpConfigPersistent | gvcp::kIpConfigDhcp | gvcp::kIpConfigLinkLocal},
                    {gvcp::kRegIpConfigCurrent, values[0]},
                    {gvcp::kRegPersistentIp, values[1]},
                    {gvcp::kRegPersistentMask, values[2]},
                    {gvcp::kRegPersistentGateway, values[3]}};
    }

    // Nothing has been written yet if this fails, so there is nothing to release.
    if (takeControl(client, device) != kOk)
        return kFailed;
    // The MAC fills two 32-bit registers, with its first two bytes in the low half of the first
    // one. 12:34:56:78:9A:BC is thus sent as 00 00 12 34 56 78 9A BC, in one write starting at
    // kRegMacHigh.
    std::vector<uint8_t> macWords = {0, 0, macBytes[0], macBytes[1], macBytes[2], macBytes[3], macBytes[4], macBytes[5]};
    std::vector<uint8_t> maskBytes;
    gvcp::putU32(maskBytes, maskValue);
    std::vector<uint8_t> nameBytes(name->second.begin(), name->second.end());
    // Padding to the full 16 bytes overwrites the whole field. Without it, "cam1" written over
    // "camera-12" would leave "ra-12" behind it.
    nameBytes.resize(gvcp::kUserNameSize, 0);
    std::vector<uint8_t> gatewayBytes;
    gvcp::putU32(gatewayBytes, gatewayValue);
    // The chain stops at the first failed write, so the error reported is that write's. The
    // gateway register is left alone unless --gateway was given.
    const bool written = client.writeMem(device, gvcp::kRegMacHigh, macWords) &&
                         client.writeMem(device, gvcp::kRegSubnetMask, maskBytes) &&
                         (!hasGateway || client.writeMem(device, gvcp::kRegDefaultGateway, gatewayBytes)) &&
                         client.writeMem(device, gvcp::kRegUserName, nameBytes);
    // Starts from written, so no configuration register is touched after a failed identity write.
    // Once false it stays false, and the remaining registers are skipped.
    bool configWritten = written;
    for (const auto& reg : ipConfig)
        configWritten = configWritten && client.writeReg(device, reg.first, reg.second);
    if (!written)
        std::fprintf(stderr, "gvcp-control: writing the identity of %s failed: %s\n",
                     gvcp::ipv4ToString(device).c_str(), client.error().c_str());
    // Release even after a failed write, so that the camera is left free.
    const int released = releaseControl(client, device);
    // Checking written as well keeps a failed identity write from being reported a second time as
    // a configuration failure.
    if (!configWritten && written)
        std::fprintf(stderr, "gvcp-control: writing the IP configuration of %s failed: %s\n",
                     gvcp::ipv4ToString(device).c_str(), client.error().c_str());
    if (!configWritten || released != kOk)
        return kFailed;

    // Discovery needs no control privilege here: it runs after the release.
    gvcp::DeviceIdentity seen;
    if (!client.discover(device, seen)) {
        std::fprintf(stderr, "gvcp-control: %s did not answer discovery after the identity was set: %s\n",
                     gvcp::ipv4ToString(device).c_str(), client.error().c_str());
        return kFailed;
    }
    // The gateway is compared only if this run wrote it. The IP configuration registers are not
    // part of this check.
    if (std::memcmp(seen.mac, macBytes, 6) != 0 || seen.mask != maskValue || seen.userName != name->second ||
        (hasGateway && seen.gateway != gatewayValue)) {
        std::fprintf(stderr, "gvcp-control: %s reports mac=%s mask=%s name=%s, not the identity written\n",
                     gvcp::ipv4ToString(device).c_str(), gvcp::macToString(seen.mac).c_str(),
                     gvcp::ipv4ToString(seen.mask).c_str(), printable(seen.userName).c_str());
        return kFailed;
    }
    printIdentity(seen, device);
    return kOk;
}

// Takes control, optionally sets the stream destination and port, then reads the privilege
// register at each interval until SIGTERM or SIGINT. From the moment control is taken, every way
// out goes through releaseControl, so the camera is not left held when the tool ends normally.
int runHold(gvcp::Client& client, uint32_t device, const Arguments& args)
{
    uint32_t scda = 0;
    unsigned long port = 0, interval = 1000;
    const bool hasScda = args.options.count("scda") != 0;
    const bool hasPort = args.options.count("port") != 0;
    if (hasScda && !gvcp::parseIpv4(args.options.at("scda"), scda))
        return usage("--scda must be a dotted IPv4 address");
    if (hasPort && !parseNumber(args.options.at("port"), 65535, port))
        return usage("--port must be 0 to 65535");
    // parseNumber has only an upper limit, so zero is refused separately; it would turn the
    // heartbeat loop into one without any pause.
    if (args.options.count("interval") && (!parseNumber(args.options.at("interval"), 60000, interval) || interval == 0))
        return usage("--interval must be 1 to 60000 ms");

    // The handlers go in before control is taken. A signal that arrives during the set-up then
    // only sets g_stop, and the camera is still released instead of the process dying while
    // holding it. SA_RESTART is not set.
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    if (takeControl(client, device) != kOk)
        return kFailed;
    uint32_t ccp = 0;
    // Reads the privilege back and demands a non-zero value, so an acknowledged write that had no
    // effect is not taken for control.
    bool ok = client.readReg(device, gvcp::kRegControlPrivilege, ccp) && ccp != 0;
    if (ok && hasScda)
        ok = client.writeReg(device, gvcp::kRegStreamDestination, scda);
    // Port 0 is a valid value and is written when --port 0 was given, which is why hasPort is
    // tested and not the number.
    if (ok && hasPort)
        ok = client.writeReg(device, gvcp::kRegStreamPort, static_cast<uint32_t>(port));
    if (!ok) {
        std::fprintf(stderr, "gvcp-control: setting up control of %s failed: %s\n",
                     gvcp::ipv4ToString(device).c_str(), client.error().c_str());
        // The result is ignored because the command has failed either way.
        releaseControl(client, device);
        return kFailed;
    }
    // Printed only when the set-up is complete, and flushed at once, so a script reading the
    // output can wait for this line before it goes on.
    std::printf("holding %s ccp=0x%X\n", gvcp::ipv4ToString(device).c_str(), ccp);
    std::fflush(stdout);

    // A READREG within the heartbeat time-out keeps the privilege.
    while (!g_stop.load()) {
        poll(nullptr, 0, static_cast<int>(interval));  // a signal ends the wait early
        if (g_stop.load())
            break;
        // The pause and the exchange add up: with an unanswered read at the default options, the
        // next heartbeat comes about 1200 ms later than the interval says. Neither a failed read
        // nor a lost privilege ends the loop; both are reported and the next round tries again.
        uint32_t value = 0;
        if (!client.readReg(device, gvcp::kRegControlPrivilege, value))
            std::fprintf(stderr, "gvcp-control: heartbeat to %s failed: %s\n", gvcp::ipv4ToString(device).c_str(),
                         client.error().c_str());
        else if (value == 0)
            std::fprintf(stderr, "gvcp-control: %s no longer reports a controller\n",
                         gvcp::ipv4ToString(device).c_str());
    }
    // The exit code tells whether the release worked; failed heartbeats on the way do not change
    // it.
    return releaseControl(client, device);
}

// The one command with a second positional argument, so it checks the count itself. The address
// may be decimal or hexadecimal: 0x0A00 (2560) is accepted, 0x0A02 (2562) is refused as it is not
// a multiple of 4.
int runRead(gvcp::Client& client, uint32_t device, const Arguments& args)
{
    unsigned long address = 0;
    if (args.positional.size() != 2 || !parseNumber(args.positional[1], 0xFFFFFFFFul, address) || address % 4 != 0)
        return usage("read needs IP and a register address that is a multiple of 4");
    uint32_t value = 0;
    if (!client.readReg(device, static_cast<uint32_t>(address), value)) {
        std::fprintf(stderr, "gvcp-control: read 0x%lX from %s failed: %s\n", address,
                     gvcp::ipv4ToString(device).c_str(), client.error().c_str());
        return kFailed;
    }
    // Always at least eight hex digits with leading zeros, so 5 is printed as 0x00000005.
    std::printf("0x%08X\n", value);
    return kOk;
}

// The asked address doubles as the source in the output, because transact takes answers from that
// address only.
int runDiscover(gvcp::Client& client, uint32_t device)
{
    gvcp::DeviceIdentity id;
    if (!client.discover(device, id)) {
        std::fprintf(stderr, "gvcp-control: discovery of %s failed: %s\n", gvcp::ipv4ToString(device).c_str(),
                     client.error().c_str());
        return kFailed;
    }
    printIdentity(id, device);
    return kOk;
}

// An empty result is not an error: if no device answers, nothing is printed and the exit code is
// 0, so a script must look at the output. With --wait 0 the discovery is sent but no answer is
// read.
int runBroadcast(gvcp::Client& client, const Arguments& args)
{
    unsigned long wait = 500;
    if (args.options.count("wait") && !parseNumber(args.options.at("wait"), 60000, wait))
        return usage("--wait must be 0 to 60000 ms");
    std::vector<gvcp::DiscoveredDevice> found;
    if (!client.discoverBroadcast(static_cast<int>(wait), found)) {
        std::fprintf(stderr, "gvcp-control: broadcast discovery failed: %s\n", client.error().c_str());
        return kFailed;
    }
    for (const gvcp::DiscoveredDevice& d : found)
        printIdentity(d.identity, d.source);
    return kOk;
}

}  // namespace

// Goes from cheap checks to effects: arguments first, then the namespace guard, and only then the
// socket. Nothing can be sent before the guard has passed, and that order must be kept when a
// command is added.
int main(int argc, char** argv)
{
    Arguments args;
    std::string error;
    if (!parseArguments(argc, argv, args, error))
        return usage(error.c_str());
    const std::string& cmd = args.command;
    if (cmd != "identity" && cmd != "hold" && cmd != "read" && cmd != "discover" && cmd != "broadcast")
        return usage(("unknown command " + cmd).c_str());
    if (args.positional.empty())
        return usage((cmd + " needs an address").c_str());
    // read is left out because it takes a register address too and does its own count.
    if (cmd != "read" && args.positional.size() != 1)
        return usage(("too many arguments for " + cmd).c_str());

    uint32_t target = 0;
    if (!gvcp::parseIpv4(args.positional[0], target))
        return usage("the address must be dotted IPv4");

    gvcp::ClientOptions options;
    unsigned long timeout = 300, retries = 3;
    // A time-out of 0 would send each attempt without listening for the reply, so it is refused.
    // The upper limits here and below also keep the casts to int within range.
    if (args.options.count("timeout") && (!parseNumber(args.options.at("timeout"), 60000, timeout) || timeout == 0))
        return usage("--timeout must be 1 to 60000 ms");
    // Zero retries is allowed and means a single attempt.
    if (args.options.count("retries") && !parseNumber(args.options.at("retries"), 20, retries))
        return usage("--retries must be 0 to 20");
    options.timeoutMs = static_cast<int>(timeout);
    options.retries = static_cast<int>(retries);
    if (args.options.count("bind") && !gvcp::parseIpv4(args.options.at("bind"), options.bindAddress))
        return usage("--bind must be a dotted IPv4 address");

    const bool broadcast = cmd == "broadcast";
    // For broadcast the positional address is the local one to send from, not a destination, and
    // it replaces any --bind value.
    if (broadcast)
        options.bindAddress = target;
    if ((broadcast || !isLoopback(target)) && inMainNetworkNamespace()) {
        std::fprintf(stderr,
                     "gvcp-control: refusing to send to %s from the machine's own network namespace; "
                     "run it inside a private namespace (ip netns exec)\n",
                     broadcast ? "the broadcast address" : args.positional[0].c_str());
        return kRefused;
    }

    // Lives until main returns, so the socket stays open for the whole command, including the
    // release of control at its end.
    gvcp::Client client(options);
    if (!client.open(broadcast)) {
        std::fprintf(stderr, "gvcp-control: %s\n", client.error().c_str());
        return kFailed;
    }
    if (cmd == "identity")
        return runIdentity(client, target, args);
    if (cmd == "hold")
        return runHold(client, target, args);
    if (cmd == "read")
        return runRead(client, target, args);
    if (cmd == "discover")
        return runDiscover(client, target);
    // Only broadcast is left at this point, as unknown commands were turned away above. A new
    // command needs its name in that check and a branch here, or it would end up in this call.
    return runBroadcast(client, args);
}
