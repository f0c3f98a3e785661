// How long the application's thread is held by adding a camera by address: the tree
// model's addCameraByAddress against the manager's AddRemoteDevice called directly, for an
// address where nothing answers, for a camera behind a router, and for a silent address
// while a cycle runs. The thread's longest stall is the largest gap between the ticks of a
// 1 ms timer while the request is out, plus the call itself. Run only inside the
// simulated network's host namespace (bench-add-by-address.sh).
//
//   bench-add-by-address SILENT_IP CAMERA_IP [RUNS]
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

#include "bench-stall.h"
#include "netns-guard.h"

namespace {

struct Figure
{
    double fCallMs = 0;    // the call itself
    double fStallMs = 0;   // the longest gap between timer ticks until the result
    double fResultMs = 0;  // until the result arrived
    int nResult = -1;
};

// Runs fn on the application's thread while a 1 ms timer ticks, until done() holds.
template <typename Start, typename Done>
Figure Measure(Start start, Done done)
{
    Figure f;
    QElapsedTimer clock;
    StallWatch stall(&f.fStallMs);
    stall.Start();
    QCoreApplication::processEvents();
    clock.start();
    stall.Begin();
    start(f);
    f.fCallMs = Ms(clock);
    stall.Mark();
    while (!done(f) && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    f.fResultMs = Ms(clock);
    stall.Mark();
    return f;
}

// Starts a cycle and gives its thread the moment it needs to take the device lists.
void StartCycle(QDeviceEnumMng& mng)
{
    mng.Refresh();
    QThread::msleep(20);
}

void Print(const char* szCase, const char* szHow, const std::vector<Figure>& runs)
{
    std::vector<double> call, stall, result;
    int nResult = -2;
    for (const Figure& f : runs) {
        call.push_back(f.fCallMs);
        stall.push_back(f.fStallMs);
        result.push_back(f.fResultMs);
        nResult = f.nResult;
    }
    std::printf("%-28s %-22s %9.1f %9.1f %9.1f %9.1f %7d\n", szCase, szHow, Median(call),
                *std::max_element(stall.begin(), stall.end()), Median(stall), Median(result), nResult);
}

} // namespace

int main(int argc, char** argv)
{
    if (inMainNetworkNamespace()) {
        std::fprintf(stderr, "bench-add-by-address: refusing to run in the machine's own network namespace\n");
        return 3;
    }
    QCoreApplication app(argc, argv);
    quint32 nSilent = 0, nCamera = 0;
    if (argc < 3 || !DeviceEnumText::Ipv4FromText(QString::fromLatin1(argv[1]), nSilent)
        || !DeviceEnumText::Ipv4FromText(QString::fromLatin1(argv[2]), nCamera)) {
        std::fprintf(stderr, "usage: bench-add-by-address SILENT_IP CAMERA_IP [RUNS]\n");
        return 2;
    }
    const int nRuns = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    std::printf("%-28s %-22s %9s %9s %9s %9s %7s\n", "case", "how", "call ms", "stall max", "stall med",
                "result ms", "result");
    struct Case { const char* szName; quint32 nIp; bool bDuringCycle; };
    for (const Case& c : {Case{"nothing answers", nSilent, false}, Case{"camera behind a router", nCamera, false},
                          Case{"nothing answers, in a cycle", nSilent, true}}) {
        std::vector<Figure> direct, model;
        for (int r = 0; r < nRuns; ++r) {
            // A fresh manager each run, so that the camera is new every time.
            {
                QDeviceEnumMng mng;
                if (c.bDuringCycle)
                    StartCycle(mng);
                direct.push_back(Measure(
                    [&](Figure& f) {
                        StructDeviceInfo dev;
                        dev.stDevInfo.nTLayerType = MV_GIGE_DEVICE;
                        dev.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp = c.nIp;
                        f.nResult = static_cast<int>(mng.AddRemoteDevice(dev));
                    },
                    [](const Figure&) { return true; }));
            }
            {
                QDeviceEnumMng mng;
                QDeviceTreeModel treeModel(&mng);
                bool bDone = false;
                int nResult = -1;
                QObject::connect(&treeModel, &QDeviceTreeModel::cameraAdded, [&](quint32, int nID) {
                    nResult = nID;
                    bDone = true;
                });
                if (c.bDuringCycle)
                    StartCycle(mng);
                Figure f = Measure([&](Figure&) { treeModel.addCameraByAddress(c.nIp); },
                                   [&](const Figure&) { return bDone; });
                f.nResult = nResult;
                model.push_back(f);
                // Let a cycle started here end before the manager goes.
                QElapsedTimer wait;
                wait.start();
                while (wait.elapsed() < 3000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            }
        }
        Print(c.szName, "AddRemoteDevice", direct);
        Print(c.szName, "addCameraByAddress", model);
    }
    std::printf("(%d runs each; stall: the longest the application's thread went without running its "
                "1 ms timer while the request was out)\n", nRuns);
    return 0;
}
