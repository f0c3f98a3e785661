/* u3v-claim-race: plays a program that opens the camera again and again while something
 * else lists it: for SECONDS, opens the first USB3 Vision camera, claims its control
 * interface (retrying every 0.5 ms while the claim is refused as busy), releases it,
 * closes it and waits 3 ms. Prints the number of attempts, the longest time from an
 * attempt's first claim to its success, how many took longer than 20 ms, and how many
 * never succeeded within a second. Exit 1 when no camera is there. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "u3v-find.h"

static double nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static void sleepMs(double ms)
{
    struct timespec ts = { (time_t)(ms / 1000), (long)((ms - (time_t)(ms / 1000) * 1000) * 1e6) };
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 2;
    libusb_context* ctx = NULL;
    if (libusb_init(&ctx) != 0)
        return 1;
    struct u3v_found found;
    if (!u3v_find_control(ctx, &found)) {
        fprintf(stderr, "u3v-claim-race: no USB3 Vision camera\n");
        libusb_exit(ctx);
        return 1;
    }
    int attempts = 0, slow = 0, failures = 0, busy = 0;
    double worst = 0;
    const double end = nowMs() + seconds * 1000;
    while (nowMs() < end) {
        libusb_device_handle* handle = NULL;
        const double start = nowMs();
        int err = libusb_open(found.device, &handle);
        while (err == 0 || err == LIBUSB_ERROR_BUSY) {
            err = libusb_claim_interface(handle, found.interfaceNumber);
            if (err != LIBUSB_ERROR_BUSY || nowMs() - start > 1000)
                break;
            ++busy;
            sleepMs(0.5);
        }
        const double took = nowMs() - start;
        ++attempts;
        if (err == 0) {
            libusb_release_interface(handle, found.interfaceNumber);
            if (took > worst)
                worst = took;
            slow += took > 20;
        } else {
            ++failures;
            fprintf(stderr, "u3v-claim-race: %s\n", libusb_error_name(err));
        }
        if (handle)
            libusb_close(handle);
        sleepMs(3);
    }
    printf("attempts=%d\nworst-ms=%.1f\nslower-than-20ms=%d\nfailures=%d\nbusy-retries=%d\n", attempts, worst, slow,
           failures, busy);
    libusb_unref_device(found.device);
    libusb_exit(ctx);
    return 0;
}
