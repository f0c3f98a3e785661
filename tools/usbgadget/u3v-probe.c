/* u3v-probe: finds the first USB3 Vision camera through libusb and prints what a host
 * sees of it, one "key=value" line each: bus, address, vendor:product, bcdUSB, the serial
 * string descriptor, the claim result, and (when the claim succeeds) the manufacturer,
 * model and serial number read from its bootstrap registers over the control protocol.
 * Exits 0 when a camera was found, 1 otherwise. */
#include <stdio.h>
#include <string.h>

#include "u3v-find.h"
#include "u3v-registers.h"

static void put16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
static uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

/* Reads count bytes at address into out (at least count + 1 bytes, NUL-terminated).
 * Returns 0 or a negative libusb error, or 1 for a wrong or failed acknowledge. */
static int readMem(libusb_device_handle* h, const struct u3v_found* f, uint16_t requestId,
                   uint32_t address, uint16_t count, char* out)
{
    uint8_t cmd[U3V_HEADER_SIZE + 12] = { 0 }, ack[U3V_MAX_TRANSFER];
    put16(cmd, U3V_PREFIX & 0xFFFF);
    put16(cmd + 2, U3V_PREFIX >> 16);
    put16(cmd + 4, U3V_FLAG_ACK_REQUESTED);
    put16(cmd + 6, U3V_READMEM_CMD);
    put16(cmd + 8, 12);
    put16(cmd + 10, requestId);
    put16(cmd + 12, (uint16_t)address);
    put16(cmd + 14, (uint16_t)(address >> 16));
    put16(cmd + 22, count);
    int done = 0;
    int err = libusb_bulk_transfer(h, f->endpointOut, cmd, sizeof cmd, &done, 1000);
    if (err != 0)
        return err;
    err = libusb_bulk_transfer(h, f->endpointIn, ack, sizeof ack, &done, 1000);
    if (err != 0)
        return err;
    if (done < U3V_HEADER_SIZE || get16(ack) != (U3V_PREFIX & 0xFFFF) || get16(ack + 2) != (U3V_PREFIX >> 16) ||
        get16(ack + 4) != U3V_STATUS_SUCCESS || get16(ack + 6) != U3V_READMEM_ACK ||
        get16(ack + 10) != requestId || get16(ack + 8) != count || done - U3V_HEADER_SIZE < count)
        return 1;
    memcpy(out, ack + U3V_HEADER_SIZE, count);
    out[count] = '\0';
    return 0;
}

int main(void)
{
    libusb_context* ctx = NULL;
    if (libusb_init(&ctx) != 0) {
        fprintf(stderr, "u3v-probe: libusb_init failed\n");
        return 1;
    }
    struct u3v_found f;
    if (!u3v_find_control(ctx, &f)) {
        printf("found=no\n");
        libusb_exit(ctx);
        return 1;
    }
    struct libusb_device_descriptor d;
    libusb_get_device_descriptor(f.device, &d);
    printf("found=yes\nbus=%u\naddress=%u\nid=%04x:%04x\nbcdUSB=0x%04x\nclass=%02x/%02x/%02x\n",
           libusb_get_bus_number(f.device), libusb_get_device_address(f.device), d.idVendor, d.idProduct,
           d.bcdUSB, d.bDeviceClass, d.bDeviceSubClass, d.bDeviceProtocol);
    printf("endpoints=0x%02x/0x%02x\n", f.endpointIn, f.endpointOut);

    libusb_device_handle* h = NULL;
    int err = libusb_open(f.device, &h);
    printf("open=%s\n", err == 0 ? "ok" : libusb_error_name(err));
    if (err == 0) {
        unsigned char text[256];
        if (d.iSerialNumber && libusb_get_string_descriptor_ascii(h, d.iSerialNumber, text, sizeof text) > 0)
            printf("serial-descriptor=%s\n", text);
        err = libusb_claim_interface(h, f.interfaceNumber);
        printf("claim=%s\n", err == 0 ? "ok" : libusb_error_name(err));
        if (err == 0) {
            static const struct { const char* key; uint32_t address; } regs[] = {
                { "manufacturer", U3V_REG_MANUFACTURER },
                { "model", U3V_REG_MODEL },
                { "serial-register", U3V_REG_SERIAL },
                { "user-name", U3V_REG_USER_NAME },
            };
            for (unsigned i = 0; i < sizeof regs / sizeof regs[0]; ++i) {
                char value[U3V_STRING_SIZE + 1];
                const int r = readMem(h, &f, (uint16_t)(i + 1), regs[i].address, U3V_STRING_SIZE, value);
                if (r == 0)
                    printf("%s=%s\n", regs[i].key, value);
                else
                    printf("%s-error=%s\n", regs[i].key, r < 0 ? libusb_error_name(r) : "bad acknowledge");
            }
            libusb_release_interface(h, f.interfaceNumber);
        }
        libusb_close(h);
    }
    libusb_unref_device(f.device);
    libusb_exit(ctx);
    return 0;
}
