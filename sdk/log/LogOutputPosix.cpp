/*
 * Builds the time stamp from a single clock reading, so seconds and milliseconds agree, and writes
 * log bytes straight to the standard error descriptor.
 */
#include "LogOutput.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include <sys/time.h>
#include <unistd.h>

std::string LocalTimeStamp()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    const size_t len = std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    // Overwrites strftime's NUL at stamp + len; 7999 microseconds become ".007", cut rather than
    // rounded.
    std::snprintf(stamp + len, sizeof(stamp) - len, ".%03ld", static_cast<long>(now.tv_usec / 1000));
    return stamp;
}

void WriteToStandardError(const char* pData, std::size_t nSize)
{
    while (nSize > 0) {
        const ssize_t n = ::write(STDERR_FILENO, pData, nSize);
        if (n < 0 && errno == EINTR)
            continue; // interrupted before anything was written: try again
        if (n <= 0)
            return;
        pData += n;
        nSize -= static_cast<size_t>(n);
    }
}
