// The log library (libLogSink.so; LogSink.dll on Windows). Writes each line to standard error as
//   2026-12-22 14:54:40.123 [3] VDX <text>
// and only when the environment variable DEVICEENUMMNG_LOG is set to a non-empty value
// other than "0". Lines of any length are written whole; concurrent callers never
// interleave within a line.
#include "LogSink.h"

#include "LogOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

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

void WriteAll(const std::string& line)
{
    static std::mutex writeMutex;
    std::lock_guard<std::mutex> lock(writeMutex);
    WriteToStandardError(line.data(), line.size());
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

    std::string line = LocalTimeStamp();
    line += " [" + std::to_string(nLevel) + "] ";
    line += szTag ? szTag : "";
    line += ' ';
    line += text;
    line += '\n';
    WriteAll(line);
}
