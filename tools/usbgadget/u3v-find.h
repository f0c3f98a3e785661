/* Finds the first USB device with a USB3 Vision control interface through libusb, for the
 * host-side helpers of the gadget test. */
#ifndef U3V_FIND_H
#define U3V_FIND_H

#include <libusb-1.0/libusb.h>
#include <stdint.h>

struct u3v_found {
    libusb_device* device; /* referenced; release with libusb_unref_device */
    uint8_t interfaceNumber;
    uint8_t endpointIn;  /* control bulk IN, 0 when missing */
    uint8_t endpointOut; /* control bulk OUT, 0 when missing */
};

/* Returns 1 and fills found when a device with an interface of class 0xEF, subclass 0x05,
 * protocol 0 exists; 0 otherwise. */
int u3v_find_control(libusb_context* ctx, struct u3v_found* found);

#endif
