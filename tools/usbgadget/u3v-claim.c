/* u3v-claim: holds the control interface of the first USB3 Vision camera claimed, as a
 * program that controls the camera would, until it is stopped (SIGTERM or SIGINT).
 * Prints "claimed" once it holds the interface; exits 1 when no camera can be claimed. */
#include <signal.h>
#include <stdio.h>

#include "u3v-find.h"

static volatile sig_atomic_t g_stop;
static void onSignal(int sig) { (void)sig; g_stop = 1; }

int main(void)
{
    /* The stop signals stay blocked except inside sigsuspend, so none is missed. */
    struct sigaction sa = { .sa_handler = onSignal };
    sigaction(SIGTERM, &sa, NULL);
    sigaction(SIGINT, &sa, NULL);
    sigset_t stopSet, waitSet;
    sigemptyset(&stopSet);
    sigaddset(&stopSet, SIGTERM);
    sigaddset(&stopSet, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSet, &waitSet);

    libusb_context* ctx = NULL;
    if (libusb_init(&ctx) != 0) {
        fprintf(stderr, "u3v-claim: libusb_init failed\n");
        return 1;
    }
    int rc = 1;
    struct u3v_found found;
    libusb_device_handle* handle = NULL;
    if (!u3v_find_control(ctx, &found)) {
        fprintf(stderr, "u3v-claim: no USB3 Vision camera\n");
    } else {
        int err = libusb_open(found.device, &handle);
        if (err == 0)
            err = libusb_claim_interface(handle, found.interfaceNumber);
        if (err != 0) {
            fprintf(stderr, "u3v-claim: %s\n", libusb_error_name(err));
        } else {
            printf("claimed\n");
            fflush(stdout);
            while (!g_stop)
                sigsuspend(&waitSet);
            libusb_release_interface(handle, found.interfaceNumber);
            rc = 0;
        }
        if (handle)
            libusb_close(handle);
        libusb_unref_device(found.device);
    }
    libusb_exit(ctx);
    return rc;
}
