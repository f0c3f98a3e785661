// Times one camera discovery through the SDK or one whole library cycle, for
// bench-discovery.sh. Prints "<milliseconds> <cameras found>" on one line.
//
//   bench-discovery enum     one MV_CC_EnumDevices (GigE)
//   bench-discovery cycle    one QDeviceEnumMng::Refresh up to SigEndEnumThread
//
// Discovery broadcasts on every interface, so it refuses to run in the machine's own
// network namespace.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "CameraSdk.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "netns-guard.h"

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "enum") != 0 && std::strcmp(argv[1], "cycle") != 0)) {
        std::fprintf(stderr, "usage: bench-discovery enum|cycle\n");
        return 2;
    }
    if (inMainNetworkNamespace()) {
        std::fprintf(stderr, "bench-discovery: refusing to run discovery outside a private network namespace\n");
        return 3;
    }
    if (std::strcmp(argv[1], "enum") == 0) {
        MV_CC_DEVICE_INFO_LIST list;
        std::memset(&list, 0, sizeof list);
        const auto t0 = std::chrono::steady_clock::now();
        const int nCode = MV_CC_EnumDevices(MV_GIGE_DEVICE, &list);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%.1f %u\n", ms, nCode == MV_OK ? list.nDeviceNum : 0u);
        return nCode == MV_OK ? 0 : 1;
    }

    QCoreApplication app(argc, argv);
    QDeviceEnumMng mng;
    mng.setEnumDeviceType(MV_GIGE_DEVICE);
    int nNew = 0;
    QElapsedTimer timer;
    QObject::connect(&mng, &QDeviceEnumMng::SigNewDevice, [&](QVariant) { ++nNew; });
    QObject::connect(&mng, &QDeviceEnumMng::SigEndEnumThread, [&] {
        std::printf("%.1f %d\n", timer.nsecsElapsed() / 1e6, nNew);
        app.quit();
    });
    QTimer::singleShot(60000, &app, [&] { app.exit(1); });
    timer.start();
    mng.Refresh();
    return app.exec();
}
