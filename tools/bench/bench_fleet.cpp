// bench-fleet: many PCs publishing their pictures through one broker, and one fleet view.
//
//   bench-fleet generate PORT FIRST PCS CAMERAS CHANGES SECONDS
//       connects PCS publishers (pcFIRST on) (one MQTT connection each, as devenum would), publishes
//       each PC's state and retained interface and camera lists (CAMERAS records of
//       devenum's schema), then changes one camera's status on a PC drawn in turn,
//       CHANGES times per second for SECONDS, each change a whole new camera list whose
//       first camera's name carries the time it was sent. libmosquitto's network loop
//       waits with select(), which cannot watch descriptors above 1023: one process holds
//       at most about 300 publishers (three descriptors each), so bench-fleet.sh starts
//       one per 250 PCs.
//   bench-fleet view PORT PCS CAMERAS SECONDS
//       a QFleetModel on the broker; waits until it shows PCS*CAMERAS cameras, then for
//       SECONDS records, for every change it shows, the time from its sending to the model
//       holding it; prints the median and worst, and its own CPU time.
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <mosquitto.h>

#include <DeviceEnumMng/DeviceEnumJson.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>
#include <DeviceEnumMngPublish/QFleetModel.h>

namespace {

const char* kPrefix = "bench";

// Messages the broker has taken (QoS 1 acknowledged), over every publisher.
std::atomic<long> g_nAcked{0};
long g_nSent = 0;

void OnPublished(mosquitto*, void*, int)
{
    ++g_nAcked;
}

// Waits until the broker has taken every message sent so far (at most nMaxMs).
bool WaitAcked(int nMaxMs)
{
    QElapsedTimer clock;
    clock.start();
    while (g_nAcked.load() < g_nSent && clock.elapsed() < nMaxMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return g_nAcked.load() >= g_nSent;
}

QString Host(int nPc)
{
    return QStringLiteral("pc%1").arg(nPc, 3, 10, QLatin1Char('0'));
}

StructDeviceInfo Camera(int nPc, int nCam, unsigned int nStatus, const QByteArray& name)
{
    StructDeviceInfo dev;
    dev.nDeviceID = nCam;
    dev.nTLayerType = MV_GIGE_DEVICE;
    dev.nAccessStatus = nStatus;
    MV_GIGE_DEVICE_INFO& g = dev.stDevInfo.SpecialInfo.stGigEInfo;
    dev.stDevInfo.nTLayerType = MV_GIGE_DEVICE;
    g.nCurrentIp = (192u << 24) | (0u << 16) | (2u << 8) | static_cast<unsigned int>(10 + nCam);
    g.nCurrentSubNetMask = 0xFFFFFF00u;
    dev.stDevInfo.nMacAddrHigh = 0x025E;
    dev.stDevInfo.nMacAddrLow = (static_cast<unsigned int>(nPc) << 16) | static_cast<unsigned int>(nCam);
    const QByteArray serial = QStringLiteral("S%1-%2").arg(nPc).arg(nCam).toUtf8();
    std::memcpy(g.chSerialNumber, serial.constData(), std::min<size_t>(serial.size(), sizeof(g.chSerialNumber)));
    std::memcpy(g.chUserDefinedName, name.constData(), std::min<size_t>(name.size(), sizeof(g.chUserDefinedName)));
    std::memcpy(g.chModelName, "Bench", 5);
    return dev;
}

QByteArray CamerasDocument(int nPc, int nCameras, int nChanged, unsigned int nStatus, const QByteArray& firstName)
{
    QStringList items;
    for (int c = 0; c < nCameras; ++c) {
        const QByteArray name = c == 0 ? firstName : QByteArray("cam") + QByteArray::number(c);
        items.append(DeviceEnumJson::DeviceJson(Camera(nPc, c, c == nChanged ? nStatus : 1, name), 1).Text());
    }
    DeviceEnumJson::JsonObject o;
    o.Add(QStringLiteral("type"), "cameras").Add(QStringLiteral("host"), Host(nPc))
        .Add(QStringLiteral("time"), DeviceEnumJson::TimeText(QDateTime()))
        .AddRaw(QStringLiteral("cameras"), DeviceEnumJson::JsonArray(items));
    return o.Text().toUtf8();
}

QByteArray InterfacesDocument(int nPc)
{
    StructNetWork net;
    net.nNetWorkID = 1;
    net.strNetWorkName = QStringLiteral("eth1[192.0.2.1]");
    net.strMacAddress = QStringLiteral("02:00:00:00:%1:01").arg(nPc % 256, 2, 16, QLatin1Char('0'));
    StructAddressEntry a;
    a.nIp = 0xC0000201u;
    a.nNetmask = 0xFFFFFF00u;
    a.nBroadcast = 0xC00002FFu;
    net.vecAddress.append(a);
    DeviceEnumJson::JsonObject o;
    o.Add(QStringLiteral("type"), "interfaces").Add(QStringLiteral("host"), Host(nPc))
        .Add(QStringLiteral("time"), DeviceEnumJson::TimeText(QDateTime()))
        .AddRaw(QStringLiteral("interfaces"), DeviceEnumJson::JsonArray({DeviceEnumJson::NetWorkJson(net).Text()}));
    return o.Text().toUtf8();
}

void Publish(mosquitto* m, int nPc, const char* szKind, const QByteArray& payload, bool bRetain)
{
    const QByteArray topic = QByteArray(kPrefix) + "/" + Host(nPc).toUtf8() + "/" + szKind;
    if (mosquitto_publish(m, nullptr, topic.constData(), payload.size(), payload.constData(), 1, bRetain) == MOSQ_ERR_SUCCESS)
        ++g_nSent;
}

int Generate(int nPort, int nFirst, int nPcs, int nCameras, int nChangesPerS, int nSeconds)
{
    mosquitto_lib_init();
    std::vector<mosquitto*> clients;
    for (int p = nFirst; p < nFirst + nPcs; ++p) {
        const QByteArray id = "bench-" + Host(p).toUtf8();
        mosquitto* m = mosquitto_new(id.constData(), true, nullptr);
        const QByteArray will = QByteArray(kPrefix) + "/" + Host(p).toUtf8() + "/state";
        mosquitto_will_set(m, will.constData(), 7, "offline", 1, true);
        mosquitto_publish_callback_set(m, &OnPublished);
        if (mosquitto_connect(m, "127.0.0.1", nPort, 30) != MOSQ_ERR_SUCCESS || mosquitto_loop_start(m) != MOSQ_ERR_SUCCESS) {
            std::fprintf(stderr, "bench-fleet: publisher %d cannot connect\n", p);
            return 1;
        }
        clients.push_back(m);
        Publish(m, p, "state", "online", true);
        Publish(m, p, "interfaces", InterfacesDocument(p), true);
        Publish(m, p, "cameras", CamerasDocument(p, nCameras, -1, 1, "start"), true);
    }
    if (!WaitAcked(120000)) {
        std::fprintf(stderr, "bench-fleet: the broker took %ld of %ld messages\n", g_nAcked.load(), g_nSent);
        return 1;
    }
    std::printf("generate: %d PCs with %d cameras each published\n", nPcs, nCameras);
    std::fflush(stdout);
    const int nChanges = nChangesPerS * nSeconds;
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < nChanges; ++k) {
        const qint64 nDue = static_cast<qint64>(k) * 1000 / nChangesPerS;
        while (clock.elapsed() < nDue)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int p = nFirst + k % nPcs;
        const QByteArray mark = "t" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
        Publish(clients[static_cast<size_t>(p - nFirst)], p, "cameras", CamerasDocument(p, nCameras, 1 + k % (nCameras - 1), 1 + k % 3, mark), true);
    }
    WaitAcked(30000);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (mosquitto* m : clients) {
        mosquitto_disconnect(m);
        mosquitto_loop_stop(m, false);
        mosquitto_destroy(m);
    }
    std::printf("generate: %d changes sent in %lld ms\n", nChanges, static_cast<long long>(clock.elapsed()));
    return 0;
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int View(QCoreApplication& app, int nPort, int nPcs, int nCameras, int nSeconds)
{
    QFleetModel model;
    PublishSettings settings;
    settings.strUrl = QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(nPort).arg(QLatin1String(kPrefix));
    QString strError;
    if (!model.Start(settings, &strError, 10000)) {
        std::fprintf(stderr, "bench-fleet: %s\n", qPrintable(strError));
        return 1;
    }
    std::vector<qint64> latencies;
    QMap<QString, QString> lastMark;   // by PC: the first camera's name last seen
    bool bComplete = false;
    double dCpuStart = 0;
    QElapsedTimer clock;
    QObject::connect(&model, &QFleetModel::pictureChanged, &app, [&] {
        if (!bComplete) {
            if (model.CameraCount() < nPcs * nCameras)
                return;
            bComplete = true;
            std::printf("view: %d PCs, %d cameras shown\n", model.PcCount(), model.CameraCount());
            std::fflush(stdout);
            dCpuStart = CpuSeconds();
            clock.start();
            QTimer::singleShot(nSeconds * 1000, &app, [&] { app.quit(); });
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex pc = model.index(r, 0);
            const QModelIndex net = model.index(0, 0, pc);
            const QString name = model.index(0, 0, net).data().toString();
            QString& last = lastMark[pc.data().toString()];
            if (name != last && name.startsWith(QLatin1Char('t')))
                latencies.push_back(now - name.mid(1).toLongLong());
            last = name;
        }
    });
    QTimer::singleShot((nSeconds + 120) * 1000, &app, [&] { app.quit(); });
    app.exec();
    const double dCpu = CpuSeconds() - dCpuStart;
    if (!bComplete) {
        std::printf("view: the fleet never showed %d cameras (%d)\n", nPcs * nCameras, model.CameraCount());
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::printf("view: no change seen\n");
        return 1;
    }
    // A change replaced by the next one on the same PC before the view renewed is not seen
    // as such; what is seen is the latency of what the view shows.
    std::printf("view: %zu changes shown; change to view: median %lld ms, worst %lld ms; viewer CPU %.2f s in %.1f s (%.0f%%); %d skipped\n",
                latencies.size(), static_cast<long long>(latencies[latencies.size() / 2]),
                static_cast<long long>(latencies.back()), dCpu, clock.elapsed() / 1000.0,
                100.0 * dCpu / (clock.elapsed() / 1000.0), model.SkippedMessages());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 8 && a[1] == "generate")
        return Generate(a[2].toInt(), a[3].toInt(), a[4].toInt(), a[5].toInt(), a[6].toInt(), a[7].toInt());
    if (a.size() == 6 && a[1] == "view")
        return View(app, a[2].toInt(), a[3].toInt(), a[4].toInt(), a[5].toInt());
    std::fprintf(stderr, "usage: bench-fleet generate PORT FIRST PCS CAMERAS CHANGES_PER_S SECONDS\n"
                         "       bench-fleet view PORT PCS CAMERAS SECONDS\n");
    return 2;
}
