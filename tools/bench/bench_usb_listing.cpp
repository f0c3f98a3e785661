// USB listing benchmark: plugs N umockdev USB3 Vision cameras (the test fixture), SILENT
// of them silent to the control protocol, and times MV_CC_EnumDevices with the USB bit,
// and the access test of one camera, RUNS times each; prints the medians. Run under
// umockdev's preload: bench-usb.sh does that.
//
//   bench-usb-listing N RUNS [SILENT]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CameraSdk.h"
#include "FakeUsbCamera.h"

namespace {

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int nCameras = argc > 1 ? std::atoi(argv[1]) : 1;
    const int nRuns = argc > 2 ? std::atoi(argv[2]) : 9;
    const int nSilent = argc > 3 ? std::atoi(argv[3]) : 0;
    if (nCameras < 1 || nCameras > 64 || nRuns < 1 || nRuns > 1000 || nSilent < 0 || nSilent > nCameras) {
        std::fprintf(stderr, "usage: bench-usb-listing CAMERAS(1-64) RUNS(1-1000) [SILENT(0-CAMERAS)]\n");
        return 2;
    }
    usbtest::UsbTestbed bed;
    for (int i = 0; i < nCameras; ++i) {
        usbtest::CameraConfig config;
        config.strSerial = "BENCH" + std::to_string(i);
        usbtest::CameraSwitches switches;
        if (i < nSilent)
            switches.answer = usbtest::Answer::Silent;
        bed.Plug(config, switches);
    }
    std::vector<double> listing, access;
    unsigned int nFound = 0;
    for (int r = 0; r < nRuns; ++r) {
        MV_CC_DEVICE_INFO_LIST list;
        auto start = std::chrono::steady_clock::now();
        if (MV_CC_EnumDevices(MV_USB_DEVICE, &list) != MV_OK)
            return 1;
        listing.push_back(MsSince(start));
        nFound = list.nDeviceNum;
        if (nFound == 0)
            continue;
        MV_CC_DEVICE_INFO info = *list.pDeviceInfo[0];
        start = std::chrono::steady_clock::now();
        MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control);
        access.push_back(MsSince(start));
    }
    std::printf("%d\t%d\t%u\t%.1f\t%.1f\n", nCameras, nSilent, nFound, Median(listing), access.empty() ? 0.0 : Median(access));
    return nFound == unsigned(nCameras) ? 0 : 1;
}
