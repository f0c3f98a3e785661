// u3v-cycle: library-like cycles of our camera SDK against the USB bus, one every
// INTERVAL ms for SECONDS: MV_CC_EnumDevices with the USB bit, then the access test of
// every listed camera. Prints the number of cycles, the median and longest listing time,
// and the cameras found in the last cycle.
//
//   u3v-cycle SECONDS INTERVAL_MS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "CameraSdk.h"

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    const double dSeconds = argc > 1 ? std::atof(argv[1]) : 3;
    const int nIntervalMs = argc > 2 ? std::atoi(argv[2]) : 50;
    std::vector<double> listing;
    unsigned int nFound = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(int(dSeconds * 1000));
    auto next = Clock::now();
    while (Clock::now() < end) {
        MV_CC_DEVICE_INFO_LIST list;
        const auto start = Clock::now();
        if (MV_CC_EnumDevices(MV_USB_DEVICE, &list) != MV_OK)
            return 1;
        listing.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        nFound = list.nDeviceNum;
        for (unsigned int i = 0; i < nFound; ++i)
            MV_CC_IsDeviceAccessible(list.pDeviceInfo[i], MV_ACCESS_Control);
        next += std::chrono::milliseconds(nIntervalMs);
        std::this_thread::sleep_until(next);
    }
    std::vector<double> sorted = listing;
    std::sort(sorted.begin(), sorted.end());
    std::printf("cycles=%zu\nlisting-median-ms=%.1f\nlisting-max-ms=%.1f\nfound=%u\n", sorted.size(),
                sorted.empty() ? 0.0 : sorted[sorted.size() / 2], sorted.empty() ? 0.0 : sorted.back(), nFound);
    return 0;
}
