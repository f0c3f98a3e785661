// Where a USB camera is plugged in, as our camera SDK puts it into the USB record's
// reserved words (an SDK that does not leaves them zero: no port path known):
//   nReserved[0]: the bus number (1 to 255; 0: no port path);
//   nReserved[1], nReserved[2]: the port numbers from the root hub down, one byte each
//   from the lowest byte of nReserved[1] on, ending at the first zero (at most eight;
//   USB allows seven tiers below the root).
// Unlike the device number, which the bus gives anew at every plug, the port path stays
// the same while the camera stays in its port. The library and the SDK both read and
// write it only through these two functions.
#ifndef OUTSIDE_USBPORTPATH_H
#define OUTSIDE_USBPORTPATH_H

#include <cstddef>
#include <cstdint>

#include "CameraSdk.h"

namespace UsbPortPath {

constexpr size_t kMaxPorts = 8;

// Writes bus and ports (nPorts of them; more than kMaxPorts, a zero port or bus 0 leave
// the record without a port path).
inline void Set(MV_USB3_DEVICE_INFO& usb, unsigned nBus, const uint8_t* pPorts, size_t nPorts)
{
    usb.nReserved[0] = usb.nReserved[1] = usb.nReserved[2] = 0;
    if (nBus == 0 || nBus > 0xFF || nPorts == 0 || nPorts > kMaxPorts)
        return;
    unsigned int words[2] = {0, 0};
    for (size_t i = 0; i < nPorts; ++i) {
        if (pPorts[i] == 0)
            return;
        words[i / 4] |= unsigned(pPorts[i]) << (8 * (i % 4));
    }
    usb.nReserved[0] = nBus;
    usb.nReserved[1] = words[0];
    usb.nReserved[2] = words[1];
}

// The bus number (0: no port path) and the ports, *pPorts of them, into pPorts[kMaxPorts].
inline unsigned Get(const MV_USB3_DEVICE_INFO& usb, uint8_t (&ports)[kMaxPorts], size_t* pPorts)
{
    *pPorts = 0;
    const unsigned nBus = usb.nReserved[0];
    if (nBus == 0 || nBus > 0xFF)
        return 0;
    for (size_t i = 0; i < kMaxPorts; ++i) {
        const uint8_t nPort = uint8_t(usb.nReserved[1 + i / 4] >> (8 * (i % 4)));
        if (nPort == 0)
            break;
        ports[(*pPorts)++] = nPort;
    }
    return *pPorts > 0 ? nBus : 0;
}

} // namespace UsbPortPath

#endif
