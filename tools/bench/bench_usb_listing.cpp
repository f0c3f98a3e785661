// USB listing benchmark: plugs N umockdev USB3 Vision cameras (the test fixture), SILENT
// of them silent to the control protocol, and runs RUNS library-like cycles: one
// MV_CC_EnumDevices with the USB bit, then the access test of every listed camera. Prints
// the median listing time, the median access test, and per camera and cycle the
// control-protocol commands, opens and claims the cameras saw, with the longest time any
// camera's control interface stayed claimed. Run under umockdev's preload: bench-usb.sh
// does that. With HOW, the SILENT cameras answer that way instead: "pending" (pending
// acknowledges without end), or a number of ms by which each answer comes late; the line
// then also gives the listing after which their serials came from the registers (0: not
// within the runs), with the runs spaced by that delay.
//
//   bench-usb-listing N RUNS [SILENT [HOW]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CameraSdk.h"
#include "FakeUsbCamera.h"

namespace {

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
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
    const std::string strHow = argc > 4 ? argv[4] : "silent";
    const int nDelayMs = strHow == "silent" || strHow == "pending" ? 0 : std::atoi(strHow.c_str());
    usbtest::UsbTestbed bed;
    std::vector<int> cameras;
    for (int i = 0; i < nCameras; ++i) {
        usbtest::CameraConfig config;
        config.strSerial = "BENCH" + std::to_string(i);
        usbtest::CameraSwitches switches;
        if (i < nSilent && strHow == "pending") {
            switches.answer = usbtest::Answer::Pending;
            switches.nPendingCount = 1000;
            switches.nPendingMs = 300;
            switches.nAnswerDelayMs = 60000;
        } else if (i < nSilent && nDelayMs > 0) {
            switches.answer = usbtest::Answer::Delayed;
            switches.nAnswerDelayMs = uint32_t(nDelayMs);
        } else if (i < nSilent) {
            switches.answer = usbtest::Answer::Silent;
        }
        cameras.push_back(bed.Plug(config, switches));
    }
    std::vector<double> listing, access;
    unsigned int nFound = 0;
    int nRegistersAt = 0; // the listing after which every camera's serial is its register's
    for (int r = 0; r < nRuns; ++r) {
        if (r > 0 && nDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs + 20));
        MV_CC_DEVICE_INFO_LIST list;
        auto start = std::chrono::steady_clock::now();
        if (MV_CC_EnumDevices(MV_USB_DEVICE, &list) != MV_OK)
            return 1;
        listing.push_back(MsSince(start));
        nFound = list.nDeviceNum;
        unsigned int nFromRegisters = 0;
        for (unsigned int i = 0; i < nFound; ++i)
            nFromRegisters += std::string(reinterpret_cast<const char*>(
                                  list.pDeviceInfo[i]->SpecialInfo.stUsb3Info.chSerialNumber)).rfind("BENCH", 0) == 0;
        if (nRegistersAt == 0 && nFromRegisters == unsigned(nCameras))
            nRegistersAt = r + 1;
        for (unsigned int i = 0; i < nFound; ++i) {
            MV_CC_DEVICE_INFO info = *list.pDeviceInfo[i];
            start = std::chrono::steady_clock::now();
            MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control);
            access.push_back(MsSince(start));
        }
    }
    double dCommands = 0, dOpens = 0, dClaims = 0, dHold = 0;
    for (int nCamera : cameras) {
        const usbtest::CameraCounts c = bed.Counts(nCamera);
        dCommands += c.nCommands;
        dOpens += c.nOpens;
        dClaims += c.nClaims;
        dHold = std::max(dHold, c.dLongestHoldMs);
    }
    const double dPer = double(nCameras) * nRuns;
    std::printf("%d\t%d %s\t%u\t%.1f\t%.2f\t%.2f\t%.2f\t%.2f\t%.1f\t%d\n", nCameras, nSilent,
                nSilent > 0 ? strHow.c_str() : "", nFound, Median(listing), Median(access), dCommands / dPer,
                dOpens / dPer, dClaims / dPer, dHold, nRegistersAt);
    return nFound == unsigned(nCameras) ? 0 : 1;
}
