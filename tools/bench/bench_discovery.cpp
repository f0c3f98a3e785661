// Times camera discovery through the SDK and whole library cycles, for
// bench-discovery.sh.
//
//   bench-discovery enum             one MV_CC_EnumDevices (GigE): "<ms> <cameras found>"
//   bench-discovery cycles N GAP_MS  N cycles of one manager, started GAP_MS apart (0: one
//                                    after another); one line per cycle:
//                                    "<ms> <cameras listed> <free (status 1)> <ID of each watched camera or -1>
//                                     <status of each watched camera or -1>"
//                                    (watched: MAC low words BENCH_WATCH_MAC_LOW, hex, comma-separated)
//   bench-discovery cycles N GAPS    the same with the gaps from one cycle's end to the next
//                                    start given as a list "MS,MS,..." (repeating) or as
//                                    "random:MAX_MS:SEED" (each drawn from 0 to MAX_MS)
//   bench-discovery arrivals WAIT_MS one raw discovery broadcast from every interface address,
//                                    answers taken for WAIT_MS:
//                                    "<answers> <first ms> <median ms> <last ms> <largest gap ms>"
//                                    (gap: between two answers that follow each other)
//   bench-discovery fds N            N enumerations, then 2 s without a call:
//                                    "<descriptors after the first> <after the last> <threads> <CPU ms in the 2 s>"
//
// Discovery broadcasts on every interface, so it refuses to run in the machine's own
// network namespace.
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <thread>
#include <QtCore/QTimer>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "CameraSdk.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "netns-guard.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int Enum()
{
    MV_CC_DEVICE_INFO_LIST list;
    std::memset(&list, 0, sizeof list);
    const auto t0 = Clock::now();
    const int nCode = MV_CC_EnumDevices(MV_GIGE_DEVICE, &list);
    std::printf("%.1f %u\n", MsSince(t0), nCode == MV_OK ? list.nDeviceNum : 0u);
    return nCode == MV_OK ? 0 : 1;
}

int Descriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size());
}

int Fds(int nCalls)
{
    MV_CC_DEVICE_INFO_LIST list;
    MV_CC_EnumDevices(MV_GIGE_DEVICE, &list);
    const int nFirst = Descriptors();
    for (int i = 1; i < nCalls; ++i)
        MV_CC_EnumDevices(MV_GIGE_DEVICE, &list);
    const int nLast = Descriptors();
    const int nThreads = int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    const auto cpuMs = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    const double before = cpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::printf("%d %d %d %.1f\n", nFirst, nLast, nThreads, cpuMs() - before);
    return 0;
}

// The gaps of a "cycles" run: after cycle i (from 0), gaps[i % size] ms from its end
// (bFromEnd), or every cycle nGapMs after the previous one's start.
struct Gaps
{
    bool bFromEnd = false;
    int nGapMs = 0;
    std::vector<int> gapsMs;
};

bool ParseGaps(const char* pText, int nCycles, Gaps* pGaps)
{
    unsigned int nMax = 0, nSeed = 0;
    if (std::sscanf(pText, "random:%u:%u", &nMax, &nSeed) == 2) {
        std::mt19937 random(nSeed);
        pGaps->bFromEnd = true;
        for (int i = 0; i < nCycles; ++i)
            pGaps->gapsMs.push_back(int(random() % (std::min(nMax, 60000u) + 1)));
        return true;
    }
    if (std::strchr(pText, ',') == nullptr) {
        pGaps->nGapMs = std::clamp(std::atoi(pText), 0, 60000);
        return true;
    }
    pGaps->bFromEnd = true;
    for (const char* p = pText; *p != '\0';) {
        char* pEnd = nullptr;
        const long nMs = std::strtol(p, &pEnd, 10);
        if (pEnd == p || nMs < 0 || nMs > 60000)
            return false;
        pGaps->gapsMs.push_back(int(nMs));
        p = *pEnd == ',' ? pEnd + 1 : pEnd;
    }
    return !pGaps->gapsMs.empty();
}

int Cycles(int argc, char** argv, int nCycles, const Gaps& gaps)
{
    QCoreApplication app(argc, argv);
    std::vector<unsigned int> watched;
    if (const char* pWatch = std::getenv("BENCH_WATCH_MAC_LOW")) {
        for (const char* p = pWatch; *p != '\0';) {
            char* pEnd = nullptr;
            watched.push_back(unsigned(std::strtoul(p, &pEnd, 16)));
            if (pEnd == p)
                break;
            p = *pEnd == ',' ? pEnd + 1 : pEnd;
        }
    }
    if (watched.empty())
        watched.push_back(0);
    QDeviceEnumMng mng;
    mng.setEnumDeviceType(MV_GIGE_DEVICE);
    int nListed = 0, nFree = 0;
    std::vector<int> watchedIds(watched.size(), -1), watchedStatuses(watched.size(), -1);
    auto count = [&](const QVariant& v) {
        const StructDeviceInfo dev = v.value<StructDeviceInfo>();
        ++nListed;
        nFree += dev.nAccessStatus == 1 ? 1 : 0;
        for (size_t k = 0; k < watched.size(); ++k)
            if (watched[k] != 0 && dev.stDevInfo.nMacAddrLow == watched[k]) {
                watchedIds[k] = dev.nDeviceID;
                watchedStatuses[k] = int(dev.nAccessStatus);
            }
    };
    QObject::connect(&mng, &QDeviceEnumMng::SigNewDevice, count);
    QObject::connect(&mng, &QDeviceEnumMng::SigUpdateDeviceInfo, count);
    const auto start = Clock::now();
    for (int i = 0; i < nCycles; ++i) {
        if (gaps.bFromEnd && i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gaps.gapsMs[size_t(i - 1) % gaps.gapsMs.size()]));
        else if (gaps.nGapMs > 0)
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i * gaps.nGapMs));
        nListed = nFree = 0;
        std::fill(watchedIds.begin(), watchedIds.end(), -1);
        std::fill(watchedStatuses.begin(), watchedStatuses.end(), -1);
        QEventLoop loop;
        QObject::connect(&mng, &QDeviceEnumMng::SigEndEnumThread, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, [&] { loop.exit(1); });
        const auto t0 = Clock::now();
        mng.Refresh();
        if (loop.exec() != 0)
            return 1;
        const double ms = MsSince(t0);
        QCoreApplication::processEvents(); // device signals queued before the end signal
        std::printf("%.1f %d %d", ms, nListed, nFree);
        for (int nId : watchedIds)
            std::printf(" %d", nId);
        for (int nStatus : watchedStatuses)
            std::printf(" %d", nStatus);
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

// A discovery of our own, apart from the SDK, that records when each answer arrives.
int Arrivals(int nWaitMs)
{
    std::vector<int> sockets;
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0)
        return 1;
    for (ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP) ||
            (p->ifa_flags & IFF_LOOPBACK))
            continue;
        const int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int nOn = 1, nBuffer = 1 << 20;
        sockaddr_in local = *reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
        local.sin_port = 0;
        setsockopt(nFd, SOL_SOCKET, SO_BROADCAST, &nOn, sizeof nOn);
        setsockopt(nFd, SOL_SOCKET, SO_RCVBUF, &nBuffer, sizeof nBuffer);
        if (bind(nFd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0)
            sockets.push_back(nFd);
        else
            close(nFd);
    }
    freeifaddrs(pList);
    const uint8_t request[8] = {0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x12, 0x34};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    to.sin_port = htons(3956);
    const auto t0 = Clock::now();
    for (int nFd : sockets)
        sendto(nFd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::vector<double> arrivals;
    std::vector<pollfd> fds;
    for (int nFd : sockets)
        fds.push_back(pollfd{nFd, POLLIN, 0});
    for (;;) {
        const int nLeft = nWaitMs - int(MsSince(t0));
        if (nLeft <= 0 || poll(fds.data(), fds.size(), nLeft) <= 0)
            break;
        for (pollfd& f : fds) {
            uint8_t buffer[600];
            while (recv(f.fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
                if (buffer[2] == 0 && buffer[3] == 0x03)
                    arrivals.push_back(MsSince(t0));
        }
    }
    for (int nFd : sockets)
        close(nFd);
    std::sort(arrivals.begin(), arrivals.end());
    double gap = 0;
    for (size_t i = 1; i < arrivals.size(); ++i)
        gap = std::max(gap, arrivals[i] - arrivals[i - 1]);
    if (arrivals.empty())
        std::printf("0 - - - -\n");
    else
        std::printf("%zu %.1f %.1f %.1f %.1f\n", arrivals.size(), arrivals.front(), arrivals[arrivals.size() / 2],
                    arrivals.back(), gap);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* pMode = argc >= 2 ? argv[1] : "";
    const bool bOk = (std::strcmp(pMode, "enum") == 0 && argc == 2) ||
                     (std::strcmp(pMode, "cycles") == 0 && argc == 4) ||
                     (std::strcmp(pMode, "arrivals") == 0 && argc == 3) || (std::strcmp(pMode, "fds") == 0 && argc == 3);
    if (!bOk) {
        std::fprintf(stderr, "usage: bench-discovery enum | cycles N GAP_MS|MS,MS...|random:MAX_MS:SEED | arrivals WAIT_MS | fds N\n");
        return 2;
    }
    if (inMainNetworkNamespace()) {
        std::fprintf(stderr, "bench-discovery: refusing to run discovery outside a private network namespace\n");
        return 3;
    }
    if (std::strcmp(pMode, "enum") == 0)
        return Enum();
    if (std::strcmp(pMode, "arrivals") == 0)
        return Arrivals(std::clamp(std::atoi(argv[2]), 1, 10000));
    if (std::strcmp(pMode, "fds") == 0)
        return Fds(std::clamp(std::atoi(argv[2]), 1, 100000));
    const int nCycles = std::clamp(std::atoi(argv[2]), 1, 100000);
    Gaps gaps;
    if (!ParseGaps(argv[3], nCycles, &gaps)) {
        std::fprintf(stderr, "bench-discovery: bad gaps '%s'\n", argv[3]);
        return 2;
    }
    return Cycles(argc, argv, nCycles, gaps);
}
