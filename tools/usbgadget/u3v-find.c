/*
 * Walks every listed device's active configuration and alternate settings until one interface
 * descriptor matches; the descriptor test copies out the numbers, and the walk adds a device
 * reference for the caller.
 */
#include "u3v-find.h"

#include <string.h>

/* Takes the control interface's endpoints from one interface descriptor; returns 1 when it
 * is a USB3 Vision control interface. */
static int readControl(const struct libusb_interface_descriptor* alt, struct u3v_found* found)
{
    if (alt->bInterfaceClass != 0xEF || alt->bInterfaceSubClass != 0x05 || alt->bInterfaceProtocol != 0)
        return 0;
    found->interfaceNumber = alt->bInterfaceNumber;
    /* Zero can mean missing because endpoint 0 never has an endpoint descriptor. */
    found->endpointIn = found->endpointOut = 0;
    for (int e = 0; e < alt->bNumEndpoints; ++e) {
        const struct libusb_endpoint_descriptor* ep = &alt->endpoint[e];
        if ((ep->bmAttributes & 0x3) != LIBUSB_TRANSFER_TYPE_BULK)
            continue;
        /* The first bulk endpoint in each direction wins: after 0x81, a later 0x82 leaves
           endpointIn at 0x81. */
        if (ep->bEndpointAddress & LIBUSB_ENDPOINT_IN)
            found->endpointIn = found->endpointIn ? found->endpointIn : ep->bEndpointAddress;
        else
            found->endpointOut = found->endpointOut ? found->endpointOut : ep->bEndpointAddress;
    }
    return 1;
}

int u3v_find_control(libusb_context* ctx, struct u3v_found* found)
{
    libusb_device** list = NULL;
    const ssize_t count = libusb_get_device_list(ctx, &list);
    int result = 0;
    for (ssize_t i = 0; i < count && !result; ++i) {
        struct libusb_config_descriptor* config = NULL;
        /* An unconfigured device has no active descriptor and is passed over. */
        if (libusb_get_active_config_descriptor(list[i], &config) != 0)
            continue;
        for (int n = 0; n < config->bNumInterfaces && !result; ++n)
            for (int a = 0; a < config->interface[n].num_altsetting && !result; ++a)
                result = readControl(&config->interface[n].altsetting[a], found);
        libusb_free_config_descriptor(config);
        /* Take the reference before the list is freed, since that drops the list's own references. */
        if (result)
            found->device = libusb_ref_device(list[i]);
    }
    /* A negative count is a libusb error, which ends as not found. */
    if (count >= 0)
        libusb_free_device_list(list, 1);
    return result;
}
