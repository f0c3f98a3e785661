// The log library for Linux. Writes each line to standard error as
//   2026-12-22 14:54:40.123 [3] VDX <text>
// and only when the environment variable DEVICEENUMMNG_LOG is set to a non-empty value
// other than "0". Lines of any length are written whole; concurrent callers never
// interleave within a line.
#include "LogSink.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <sys/time.h>
#include <unistd.h>

namespace {

bool LogEnabled()
{
    static const bool enabled = [] {
        const char* value = std::getenv("DEVICEENUMMNG_LOG");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

std::string FormatText(const char* szFormat, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    char small[512];
    const int needed = std::vsnprintf(small, sizeof(small), szFormat, copy);
    va_end(copy);
    if (needed < 0)
        return std::string("(unformattable log line)");
    if (static_cast<size_t>(needed) < sizeof(small))
        return std::string(small, static_cast<size_t>(needed));
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), szFormat, args);
    text.resize(static_cast<size_t>(needed));
    return text;
}

std::string TimeStamp()
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    const size_t len = std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + len, sizeof(stamp) - len, ".%03ld", static_cast<long>(now.tv_usec / 1000));
    return stamp;
}

void WriteAll(const std::string& line)
{
    static std::mutex writeMutex;
    std::lock_guard<std::mutex> lock(writeMutex);
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR)
            continue; // interrupted before anything was written: try again
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

} // namespace

extern "C" void LogSinkWrite(int nLevel, const char* szTag, const char* szFormat, ...)
{
    if (!LogEnabled() || !szFormat)
        return;
    va_list args;
    va_start(args, szFormat);
    const std::string text = FormatText(szFormat, args);
    va_end(args);

    std::string line = TimeStamp();
    line += " [" + std::to_string(nLevel) + "] ";
    line += szTag ? szTag : "";
    line += ' ';
    line += text;
    line += '\n';
    WriteAll(line);
}
