// The SDK's parallel probe on loopback addresses and on two links of its own: what it makes
// of cameras that drop, refuse or ignore a read, how long its results count, answers on
// the other link, a full send queue. No discovery broadcast is sent here. (The socket
// layer's waits and arrival times: tst_gige_receive.)
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "GigEProbe.h"
#include "GvcpCodec.h"
#include "GvcpSocket.h"
#include "GvcpTestBytes.h"
#include "gvcp-constants.h"
#include "LoopbackCamera.h"
#include "PrivateNetNs.h"
#include "SdkTestSupport.h"
#include "TestApplication.h"

namespace {

uint32_t Ipv4(const char* text)
{
    return ntohl(inet_addr(text));
}

// Two links from the test's own namespace to a camera namespace that a thread of this
// fixture makes and lives in: link k joins host address 10.9.k.1/24 (gch<k>) with 10.9.k.5/24
// on the camera side; behind link 1, routed via 10.9.1.5, lies 10.9.128.0/17, every address
// of which the camera side takes as its own. One responder there answers every read
// request to any of these addresses with zeros, to where Route says (by default, to the
// requester). Both namespaces have no name: they vanish with this process.
class CameraLinks
{
public:
    struct Request
    {
        uint32_t nTo = 0;   // the address asked (host order)
        sockaddr_in from{};
    };
    // Where the answer to a request goes; false: no answer.
    using Route = std::function<bool(const Request&, sockaddr_in* pAnswerTo)>;

    // Call in the test's own fresh namespace (DEM_ENTER_PRIVATE_NETNS).
    bool Up(QString& strError)
    {
        std::promise<QString> made;
        m_thread = std::thread([this, &made] { Serve(made); });
        strError = made.get_future().get();
        if (!strError.isEmpty())
            return false;
        for (int k : {1, 2}) {
            const QString host = QString("gch%1").arg(k);
            for (const QStringList& args :
                 {QStringList{"addr", "add", QString("10.9.%1.1/24").arg(k), "dev", host},
                  QStringList{"link", "set", host, "up"},
                  QStringList{"neigh", "replace", QString("10.9.%1.5").arg(k), "lladdr",
                              QString("02:00:09:0%1:00:05").arg(k), "dev", host, "nud", "permanent"}})
                if (!PrivateNetNs::Ip(args, strError))
                    return false;
        }
        if (!PrivateNetNs::Ip({"route", "add", "10.9.128.0/17", "via", "10.9.1.5", "dev", "gch1"}, strError))
            return false;
        // An answer may come in on a link other than the route back to its source.
        for (const char* name : {"all", "default", "gch1", "gch2"})
            std::ofstream(std::string("/proc/sys/net/ipv4/conf/") + name + "/rp_filter") << "0\n";
        return true;
    }

    ~CameraLinks()
    {
        if (m_nWake[1] >= 0 && write(m_nWake[1], "x", 1) < 0) {
        }
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_nWake)
            if (fd >= 0)
                close(fd);
    }

    void SetRoute(Route route)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_route = std::move(route);
    }

    // Read requests received for nTo so far.
    int Requests(uint32_t nTo) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_requests.find(nTo);
        return it == m_requests.end() ? 0 : it->second;
    }

private:
    void Serve(std::promise<QString>& made)
    {
        if (unshare(CLONE_NEWNET) != 0 || pipe(m_nWake) != 0) {
            made.set_value("unshare or pipe failed");
            return;
        }
        // Commands started from this thread run in its namespace.
        const QByteArray script = QString(
            "set -e; ip link set lo up;"
            "for k in 1 2; do"
            "  ip link add gcc$k address 02:00:09:0$k:00:05 type veth peer name gch$k address 02:00:09:0$k:00:01 netns %1;"
            "  ip addr add 10.9.$k.5/24 dev gcc$k; ip link set gcc$k up;"
            "  ip neigh replace 10.9.$k.1 lladdr 02:00:09:0$k:00:01 dev gcc$k nud permanent;"
            "done;"
            "ip route add local 10.9.128.0/17 dev lo;"
            "for f in all default gcc1 gcc2; do echo 0 >/proc/sys/net/ipv4/conf/$f/rp_filter; done")
                                     .arg(getpid())
                                     .toLocal8Bit();
        const int nStatus = std::system(("sh -c '" + script + "'").constData());
        const int nFd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(3956);
        const int nOn = 1;
        if (nStatus != 0 || nFd < 0 || setsockopt(nFd, IPPROTO_IP, IP_PKTINFO, &nOn, sizeof nOn) != 0 ||
            bind(nFd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            if (nFd >= 0)
                close(nFd);
            made.set_value(QString("camera side not made (setup status %1)").arg(nStatus));
            return;
        }
        made.set_value(QString());
        uint8_t buffer[1500];
        for (;;) {
            pollfd fds[2] = {{nFd, POLLIN, 0}, {m_nWake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents)
                break;
            Request request;
            iovec iov{buffer, sizeof buffer};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
            msghdr msg{};
            msg.msg_name = &request.from;
            msg.msg_namelen = sizeof request.from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(nFd, &msg, MSG_DONTWAIT);
            if (n < 12 || buffer[0] != gvcp::kKey || uint16_t(buffer[2] << 8 | buffer[3]) != gvcp::kReadReg)
                continue;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                    request.nTo = ntohl(reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c))->ipi_addr.s_addr);
            sockaddr_in to = request.from;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_requests[request.nTo];
                if (m_route && !m_route(request, &to))
                    continue;
            }
            // Zeros for every register asked, from the address that was asked.
            const uint16_t nId = uint16_t(buffer[6] << 8 | buffer[7]);
            const gvcptest::Bytes ack = gvcptest::Ack(0, gvcp::AckOf(gvcp::kReadReg), nId,
                                                      gvcptest::Bytes(size_t(n - 8) / 4 * 4, 0));
            iovec out{const_cast<uint8_t*>(ack.data()), ack.size()};
            alignas(cmsghdr) char outControl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
            msghdr reply{};
            reply.msg_name = &to;
            reply.msg_namelen = sizeof to;
            reply.msg_iov = &out;
            reply.msg_iovlen = 1;
            reply.msg_control = outControl;
            reply.msg_controllen = sizeof outControl;
            cmsghdr* c = CMSG_FIRSTHDR(&reply);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = IP_PKTINFO;
            c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info{};
            info.ipi_spec_dst.s_addr = htonl(request.nTo);
            std::memcpy(CMSG_DATA(c), &info, sizeof info);
            sendmsg(nFd, &reply, 0);
        }
        close(nFd);
    }

    std::thread m_thread;
    int m_nWake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    Route m_route;
    std::map<uint32_t, int> m_requests;
};

} // namespace

class TestGigECore : public QObject
{
    Q_OBJECT

private slots:
    // One probe of one camera: a lost read is asked again, a read refused with a device
    // status counts as an answer (the camera is there) and is not repeated, and a camera
    // that answers none of the attempts is unreachable.
    void probeOfOneCamera_data()
    {
        QTest::addColumn<int>("dropFirst");
        QTest::addColumn<uint>("status");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("state"); // mvgige::ProbeState
        QTest::addColumn<bool>("privilegeKnown");
        QTest::addColumn<int>("requests");
        QTest::newRow("answers") << 0 << 0u << false << int(mvgige::ProbeState::Answered) << true << 1;
        QTest::newRow("first read lost") << 1 << 0u << false << int(mvgige::ProbeState::Answered) << true << 2;
        QTest::newRow("two reads lost") << 2 << 0u << false << int(mvgige::ProbeState::Answered) << true << 3;
        QTest::newRow("refused with access denied") << 0 << 0x8006u << false << int(mvgige::ProbeState::Answered)
                                                    << false << 1;
        QTest::newRow("silent") << 0 << 0u << true << int(mvgige::ProbeState::Unreachable) << false
                                << mvgige::kRequestAttempts;
    }

    void probeOfOneCamera()
    {
        QFETCH(int, dropFirst);
        QFETCH(uint, status);
        QFETCH(bool, silent);
        QFETCH(int, state);
        QFETCH(bool, privilegeKnown);
        QFETCH(int, requests);
        LoopbackCamera camera;
        QVERIFY(camera.IsRunning());
        camera.SetRegister(mvgige::kRegControlPrivilege, 0);
        camera.SetDropFirst(dropFirst);
        camera.SetStatus(uint16_t(status));
        camera.SetSilent(silent);
        mvgige::ProbeCameras({mvgige::ProbeTarget{0, camera.Ip()}});
        mvgige::ProbeResult result;
        QCOMPARE(int(mvgige::LookUpProbe(0, camera.Ip(), &result)), state);
        QCOMPARE(result.bPrivilege, privilegeKnown);
        QCOMPARE(camera.Requests(), requests);
        // Another host address in front of the same camera address is another camera.
        QCOMPARE(int(mvgige::LookUpProbe(0x7F000001, camera.Ip(), nullptr)), int(mvgige::ProbeState::Unknown));
    }

    // A result counts for a second after the camera was asked: a camera listed from an
    // earlier answer keeps it that long instead of being asked again, and is asked again
    // after; then the old result is no longer given out.
    void probeResultsCountForOneSecond()
    {
        LoopbackCamera camera;
        QVERIFY(camera.IsRunning());
        camera.SetRegister(mvgige::kRegControlPrivilege, 0);
        const mvgige::ProbeTarget kept{0, camera.Ip(), true};
        mvgige::ProbeCameras({mvgige::ProbeTarget{0, camera.Ip()}});
        QCOMPARE(camera.Requests(), 1);
        mvgige::ProbeCameras({kept});
        QCOMPARE(camera.Requests(), 1);
        QCOMPARE(mvgige::LookUpProbe(0, camera.Ip(), nullptr), mvgige::ProbeState::Answered);
        QTest::qWait(mvgige::kProbeFreshMs + 100);
        QCOMPARE(mvgige::LookUpProbe(0, camera.Ip(), nullptr), mvgige::ProbeState::Unknown);
        mvgige::ProbeCameras({kept});
        QCOMPARE(camera.Requests(), 2);
        QCOMPARE(mvgige::LookUpProbe(0, camera.Ip(), nullptr), mvgige::ProbeState::Answered);
    }

    // Two links, a camera behind each: the answer to the read asked on link 1 comes in on
    // link 2 (from the address asked, with the request's id). It is not that camera's
    // answer: the camera on link 1 stays unreachable and is asked every attempt.
    void probeAnswerCountsOnlyOnTheLinkAsked()
    {
        DEM_ENTER_PRIVATE_NETNS();
        CameraLinks links;
        QString strError;
        QVERIFY2(links.Up(strError), qPrintable(strError));
        const uint32_t nCamera1 = Ipv4("10.9.1.5"), nCamera2 = Ipv4("10.9.2.5");
        sockaddr_in link2Host{};
        links.SetRoute([&](const CameraLinks::Request& request, sockaddr_in* pTo) {
            if (request.nTo == nCamera2) {
                link2Host = request.from;
                return true;
            }
            if (link2Host.sin_port == 0)
                return false;
            *pTo = link2Host;
            return true;
        });
        mvgige::ProbeCameras({mvgige::ProbeTarget{Ipv4("10.9.1.1"), nCamera1},
                              mvgige::ProbeTarget{Ipv4("10.9.2.1"), nCamera2}});
        QCOMPARE(mvgige::LookUpProbe(Ipv4("10.9.2.1"), nCamera2, nullptr), mvgige::ProbeState::Answered);
        QCOMPARE(mvgige::LookUpProbe(Ipv4("10.9.1.1"), nCamera1, nullptr), mvgige::ProbeState::Unreachable);
        QCOMPARE(links.Requests(nCamera1), mvgige::kRequestAttempts);
    }

    // A send queue that is full refuses for now, it does not fail: 600 cameras behind a
    // link whose queue drains slowly (about 6000 requests a second), so that the socket's
    // send buffer is full after some 280 requests and the rest would block. Each of them
    // is asked again after the request time-out, by when the queue has drained, and every
    // camera answers.
    void probeWaitsOutAFullSendQueue()
    {
        DEM_ENTER_PRIVATE_NETNS();
        CameraLinks links;
        QString strError;
        QVERIFY2(links.Up(strError), qPrintable(strError));
        QProcess tc;
        tc.setProcessChannelMode(QProcess::MergedChannels);
        tc.start("tc", {"qdisc", "add", "dev", "gch1", "root", "tbf", "rate", "3mbit", "burst", "1600", "limit", "1000000"});
        QVERIFY(tc.waitForFinished(10000));
        QVERIFY2(tc.exitStatus() == QProcess::NormalExit && tc.exitCode() == 0, tc.readAll().constData());
        const uint32_t nHost = Ipv4("10.9.1.1");
        std::vector<mvgige::ProbeTarget> targets;
        for (uint32_t k = 0; k < 600; ++k)
            targets.push_back(mvgige::ProbeTarget{nHost, Ipv4("10.9.128.1") + k});
        mvgige::ProbeCameras(targets);
        int nUnanswered = 0;
        for (const mvgige::ProbeTarget& t : targets)
            nUnanswered += mvgige::LookUpProbe(nHost, t.nCameraIp, nullptr) != mvgige::ProbeState::Answered;
        QCOMPARE(nUnanswered, 0);
    }
};

DEM_NETNS_TEST_MAIN(TestGigECore)
#include "tst_gige_core.moc"
