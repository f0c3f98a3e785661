/* u3v-gadget: a USB3 Vision camera on a Linux FunctionFS function. Writes the control
 * interface's descriptors (full, high and SuperSpeed) and strings to ep0, then answers the
 * control protocol on the two bulk endpoints from a bootstrap register map.
 *
 *   u3v-gadget FFS_DIR --serial S [--model M] [--user-name N] [--delay-file PATH]
 *
 * With --delay-file, PATH is read before every acknowledge: a number of ms by which the
 * acknowledge comes late, or "silent" (the command is not answered); no file or anything
 * else: at once. A test changes the camera's pace while it stays plugged in.
 * FFS_DIR is a mounted functionfs instance. The device class (0xEF/0x02/0x01) and the
 * device strings are set by whoever builds the gadget in configfs. Prints "ready" once the
 * endpoints exist, then serves until killed. */
#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/usb/functionfs.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "u3v-registers.h"

#define PACKED __attribute__((packed))

/* The descriptors below are written in host byte order, which FunctionFS reads as
 * little-endian. */
_Static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "descriptors need a little-endian host");

/* One speed's descriptors: association, control interface, bulk IN, bulk OUT. */
struct speedDescs {
    struct usb_interface_assoc_descriptor iad;
    struct usb_interface_descriptor intf;
    struct usb_endpoint_descriptor_no_audio in;
    struct usb_endpoint_descriptor_no_audio out;
} PACKED;

struct superSpeedDescs {
    struct usb_interface_assoc_descriptor iad;
    struct usb_interface_descriptor intf;
    struct usb_endpoint_descriptor_no_audio in;
    struct usb_ss_ep_comp_descriptor inComp;
    struct usb_endpoint_descriptor_no_audio out;
    struct usb_ss_ep_comp_descriptor outComp;
} PACKED;

#define IAD { \
    .bLength = sizeof(struct usb_interface_assoc_descriptor), \
    .bDescriptorType = USB_DT_INTERFACE_ASSOCIATION, \
    .bFirstInterface = 0, .bInterfaceCount = 1, \
    .bFunctionClass = 0xEF, .bFunctionSubClass = 0x05, .bFunctionProtocol = 0x00, \
    .iFunction = 1 }
#define CONTROL { \
    .bLength = sizeof(struct usb_interface_descriptor), \
    .bDescriptorType = USB_DT_INTERFACE, \
    .bInterfaceNumber = 0, .bNumEndpoints = 2, \
    .bInterfaceClass = 0xEF, .bInterfaceSubClass = 0x05, .bInterfaceProtocol = 0x00, \
    .iInterface = 1 }
#define BULK(addr, size) { .bLength = USB_DT_ENDPOINT_SIZE, .bDescriptorType = USB_DT_ENDPOINT, \
    .bEndpointAddress = (addr), .bmAttributes = USB_ENDPOINT_XFER_BULK, .wMaxPacketSize = size }
#define COMP { .bLength = USB_DT_SS_EP_COMP_SIZE, .bDescriptorType = USB_DT_SS_ENDPOINT_COMP }

static const struct {
    struct usb_functionfs_descs_head_v2 head;
    __le32 fsCount, hsCount, ssCount;
    struct speedDescs fs, hs;
    struct superSpeedDescs ss;
} PACKED kDescriptors = {
    .head = {
        .magic = FUNCTIONFS_DESCRIPTORS_MAGIC_V2,
        .flags = FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_HAS_SS_DESC,
        .length = sizeof kDescriptors,
    },
    .fsCount = 4, .hsCount = 4, .ssCount = 6,
    .fs = { IAD, CONTROL, BULK(1 | USB_DIR_IN, 64), BULK(2 | USB_DIR_OUT, 64) },
    .hs = { IAD, CONTROL, BULK(1 | USB_DIR_IN, 512), BULK(2 | USB_DIR_OUT, 512) },
    .ss = { IAD, CONTROL, BULK(1 | USB_DIR_IN, 1024), COMP, BULK(2 | USB_DIR_OUT, 1024), COMP },
};

#define CONTROL_NAME "USB3 Vision Control"
static const struct {
    struct usb_functionfs_strings_head head;
    struct {
        __le16 code;
        const char text[sizeof CONTROL_NAME];
    } PACKED lang;
} PACKED kStrings = {
    .head = {
        .magic = FUNCTIONFS_STRINGS_MAGIC,
        .length = sizeof kStrings,
        .str_count = 1,
        .lang_count = 1,
    },
    .lang = { 0x0409, CONTROL_NAME },
};

static int openEndpoint(const char* dir, const char* name, int flags)
{
    char path[4096];
    if (snprintf(path, sizeof path, "%s/%s", dir, name) >= (int)sizeof path) {
        fprintf(stderr, "u3v-gadget: path too long\n");
        exit(2);
    }
    const int fd = open(path, flags);
    if (fd < 0) {
        fprintf(stderr, "u3v-gadget: open %s: %s\n", path, strerror(errno));
        exit(1);
    }
    return fd;
}

/* Logs the function's events (bind, enable, disable ...); the control interface needs no
 * class requests, so none is answered. */
static void* eventLoop(void* arg)
{
    static const char* const names[] = { "bind", "unbind", "enable", "disable", "setup", "suspend", "resume" };
    const int ep0 = *(const int*)arg;
    struct usb_functionfs_event events[4];
    for (;;) {
        const ssize_t n = read(ep0, events, sizeof events);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return NULL;
        for (size_t i = 0; i < (size_t)n / sizeof events[0]; ++i) {
            const unsigned type = events[i].type;
            fprintf(stderr, "u3v-gadget: event %s\n", type < 7 ? names[type] : "unknown");
        }
    }
}

/* The pace of the next acknowledge: ms late, or -1 for none at all. */
static int ackDelayMs(const char* path)
{
    if (path == NULL)
        return 0;
    FILE* file = fopen(path, "r");
    if (file == NULL)
        return 0;
    char text[32] = {0};
    const size_t n = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[n] = 0;
    if (strncmp(text, "silent", 6) == 0)
        return -1;
    const int ms = atoi(text);
    return ms > 0 && ms < 60000 ? ms : 0;
}

static const char* optionValue(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 2; i + 1 < argc; i += 2)
        if (strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

int main(int argc, char** argv)
{
    if (argc < 2 || argc % 2 != 0) {
        fprintf(stderr, "usage: u3v-gadget FFS_DIR --serial S [--model M] [--user-name N] [--delay-file PATH]\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    const char* dir = argv[1];
    const struct u3v_identity identity = {
        .manufacturer = "DeviceEnumMng",
        .model = optionValue(argc, argv, "--model", "GadgetCam"),
        .family = "Gadget",
        .version = "1.0",
        .serial = optionValue(argc, argv, "--serial", "GADGET0001"),
        .userName = optionValue(argc, argv, "--user-name", "gadget-cam"),
        .maxResponseMs = 200,
    };
    const char* delayFile = optionValue(argc, argv, "--delay-file", NULL);
    static struct u3v_registers regs;
    u3v_registers_init(&regs, &identity);

    static int ep0;
    ep0 = openEndpoint(dir, "ep0", O_RDWR);
    if (write(ep0, &kDescriptors, sizeof kDescriptors) != (ssize_t)sizeof kDescriptors ||
        write(ep0, &kStrings, sizeof kStrings) != (ssize_t)sizeof kStrings) {
        fprintf(stderr, "u3v-gadget: writing descriptors to ep0: %s\n", strerror(errno));
        return 1;
    }
    /* Endpoint files are numbered in descriptor order: ep1 bulk IN, ep2 bulk OUT. */
    const int in = openEndpoint(dir, "ep1", O_WRONLY);
    const int out = openEndpoint(dir, "ep2", O_RDONLY);
    pthread_t events;
    pthread_create(&events, NULL, eventLoop, &ep0);
    printf("ready\n");

    /* One command per bulk OUT transfer; reads and writes wait while the host has not
     * enabled the function, and fail while it is being unplugged: then try again. */
    static uint8_t command[U3V_MAX_TRANSFER], ack[U3V_MAX_TRANSFER];
    for (;;) {
        const ssize_t n = read(out, command, sizeof command);
        if (n < 0) {
            if (errno != EINTR)
                usleep(20 * 1000);
            continue;
        }
        const size_t nAck = u3v_handle_command(&regs, command, (size_t)n, ack, sizeof ack);
        if (nAck == 0) {
            fprintf(stderr, "u3v-gadget: dropped a malformed command of %zd bytes\n", n);
            continue;
        }
        const int delayMs = ackDelayMs(delayFile);
        if (delayMs < 0)
            continue;
        if (delayMs > 0)
            usleep((useconds_t)delayMs * 1000);
        if (write(in, ack, nAck) != (ssize_t)nAck)
            fprintf(stderr, "u3v-gadget: acknowledge not sent: %s\n", strerror(errno));
    }
}
