// How long setting a camera's address takes through the library: from the ForceIp call
// to its outcome, and to the first cycle that lists the camera free at its new address;
// and the longest stall of the application's thread meanwhile (the largest gap between
// the ticks of a 1 ms timer). The camera goes back and forth between two addresses, RUNS
// times for a temporary address, then RUNS times with the persistent write. Run only
// inside the simulated network's host namespace (bench-force-ip.sh).
//
//   bench-force-ip SERIAL ADDRESS_A ADDRESS_B PREFIX [RUNS]
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <vector>

#include <DeviceEnumMng/DeviceEnumMng.h>
#include <DeviceEnumMng/DeviceEnumText.h>

#include "bench-stall.h"
#include "netns-guard.h"

using namespace DeviceEnumText;

namespace {

// Measurements of one ForceIp call. The two times stay at -1 when that point was not reached,
// which Summary takes as no sample; the stall starts at 0 since it is measured in each run.
struct Run
{
    double fOutcomeMs = -1;
    double fListedMs = -1;
    double fStallMs = 0;
    // Stays in place when no result signal comes within the wait, so such a run prints as
    // unanswered and skips the cycles that look for the new address.
    unsigned int nOutcome = ForceIpNoAnswer;
};

void Summary(const char* szWhat, std::vector<double> values)
{
    // The list is a copy, so the caller keeps its -1 entries. The exact comparison works because
    // -1 is only ever the untouched initial value: {12, -1, 15} is reported as 2 runs.
    values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
    if (values.empty()) {
        std::printf("  %-34s none\n", szWhat);
        return;
    }
    std::printf("  %-34s median %7.1f ms  worst %7.1f ms  (%zu runs)\n", szWhat, Median(values),
                *std::max_element(values.begin(), values.end()), values.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: bench-force-ip SERIAL ADDRESS_A ADDRESS_B PREFIX [RUNS]\n");
        return 2;
    }
    // Tested before the manager exists, so a start in the wrong namespace ends without a discovery
    // cycle or an address change.
    if (inMainNetworkNamespace()) {
        std::fprintf(stderr, "bench-force-ip: runs only inside the simulated network's host namespace\n");
        return 3;
    }
    const QString strSerial = QString::fromLocal8Bit(argv[1]);
    quint32 nA = 0, nB = 0;
    const int nPrefix = atoi(argv[4]);
    const int nRuns = argc > 5 ? atoi(argv[5]) : 20;
    // The prefix range keeps the mask's shift between 2 and 31 bits; a shift by 32 would be
    // undefined. Text that atoi cannot read gives 0 and is refused here too.
    if (!Ipv4FromText(QString::fromLatin1(argv[2]), nA) || !Ipv4FromText(QString::fromLatin1(argv[3]), nB) || nPrefix < 1
        || nPrefix > 30 || nRuns < 1) {
        std::fprintf(stderr, "bench-force-ip: bad arguments\n");
        return 2;
    }

    QDeviceEnumMng mng;
    mng.setEnumDeviceType(MV_GIGE_DEVICE);
    StructDeviceInfo camera;
    bool bCycleEnded = false;
    // Keeps the newest record of the one camera under test. A cycle that sends no signal for it
    // leaves the older record standing.
    auto keep = [&](QVariant v) {
        const StructDeviceInfo dev = v.value<StructDeviceInfo>();
        if (SerialNumber(dev) == strSerial)
            camera = dev;
    };
    QObject::connect(&mng, &QDeviceEnumMng::SigNewDevice, keep);
    QObject::connect(&mng, &QDeviceEnumMng::SigUpdateDeviceInfo, keep);
    QObject::connect(&mng, &QDeviceEnumMng::SigEndEnumThread, [&] { bCycleEnded = true; });
    bool bResult = false;
    StructForceIpResult result;
    QObject::connect(&mng, &QDeviceEnumMng::SigForceIpResult, [&](QVariant v) {
        result = v.value<StructForceIpResult>();
        bResult = true;
    });
    // Runs the event loop while waiting, so that signals and timer ticks are handled on this
    // thread. The condition is asked once more at the end, so one met during the last pass still
    // counts after the time is up.
    auto waitFor = [](const std::function<bool()>& done, int nMs) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < nMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return done();
    };
    mng.Refresh();
    // This first cycle supplies the device ID that every ForceIp call below needs; an ID still
    // negative means the serial never turned up.
    if (!waitFor([&] { return bCycleEnded; }, 20000) || camera.nDeviceID < 0) {
        std::fprintf(stderr, "bench-force-ip: camera %s not listed\n", argv[1]);
        return 1;
    }

    std::printf("bench-force-ip: camera %d (%s), %d runs each between %s and %s/%d\n", camera.nDeviceID, argv[1], nRuns,
                argv[2], argv[3], nPrefix);
    for (const bool bPersistent : {false, true}) {
        std::vector<Run> runs;
        for (int i = 0; i < nRuns; ++i) {
            StructForceIpRequest req;
            // Even runs go to A, odd ones to B. With the default 20 the temporary pass ends on B,
            // so the persistent pass begins with a real move to A.
            req.nIp = i % 2 ? nB : nA;
            // Prefix 24 shifts by 8 and gives 0xFFFFFF00.
            req.nNetmask = 0xFFFFFFFFu << (32 - nPrefix);
            req.bPersistent = bPersistent;
            Run run;
            QElapsedTimer clock;
            // The watch holds the address of this run's field, so the run is copied into the list
            // only after Stop.
            StallWatch stall(&run.fStallMs);
            stall.Start();
            // Cleared before the call, or the previous run's result would end the wait at once.
            bResult = false;
            clock.start();
            stall.Begin();
            mng.ForceIp(camera.nDeviceID, req);
            stall.Mark();
            if (waitFor([&] { return bResult; }, 20000)) {
                run.fOutcomeMs = Ms(clock);
                run.nOutcome = result.nOutcome;
            }
            // Cycles back to back until the camera is listed free at its new address.
            while (run.nOutcome == ForceIpDone && clock.elapsed() < 20000) {
                // Cleared before Refresh for the same reason: the wait must see the end of this
                // cycle, not of an earlier one.
                bCycleEnded = false;
                mng.Refresh();
                if (!waitFor([&] { return bCycleEnded; }, 20000))
                    break;
                // Both tests are needed: the record may still carry the old address, or show the
                // new one while the camera is not yet free. The time runs from the ForceIp call,
                // so it includes the outcome's time and is only as fine as one cycle.
                if (camera.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp == req.nIp && camera.nAccessStatus == GigEFree) {
                    run.fListedMs = Ms(clock);
                    break;
                }
            }
            stall.Stop();
            std::printf("  %s run %2d: %-9s outcome %7.1f ms  listed free %7.1f ms  stall %5.1f ms%s%s\n",
                        bPersistent ? "persistent" : "temporary ", i + 1,
                        qPrintable(ForceIpOutcomeWord(run.nOutcome)), run.fOutcomeMs, run.fListedMs, run.fStallMs,
                        result.strReason.isEmpty() ? "" : "  ", qPrintable(result.strReason));
            runs.push_back(run);
        }
        std::vector<double> vecOutcome, vecListed, vecStall;
        for (const Run& r : runs) {
            vecOutcome.push_back(r.fOutcomeMs);
            vecListed.push_back(r.fListedMs);
            vecStall.push_back(r.fStallMs);
        }
        std::printf("%s address:\n", bPersistent ? "persistent" : "temporary");
        Summary("call to outcome", vecOutcome);
        Summary("call to listed free at new address", vecListed);
        Summary("application thread's longest stall", vecStall);
    }
    return 0;
}
