/*
 * Formats each log call into a Line and keeps it in a list that tests read back. A single mutex
 * guards the list, and Lines and Texts return copies made under it, so a test can read while other
 * threads log.
 */
#include "CapturingLogSink.h"

#include "LogSink.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace CapturingLogSink {
namespace {

std::mutex& mutex()
{
    static std::mutex m;
    return m;
}

std::vector<Line>& lines()
{
    static std::vector<Line> v;
    return v;
}

} // namespace

std::vector<Line> Lines()
{
    std::lock_guard<std::mutex> lock(mutex());
    return lines();
}

std::vector<std::string> Texts()
{
    std::lock_guard<std::mutex> lock(mutex());
    std::vector<std::string> texts;
    for (const Line& l : lines())
        texts.push_back(l.strText);
    return texts;
}

void Clear()
{
    std::lock_guard<std::mutex> lock(mutex());
    lines().clear();
}

} // namespace CapturingLogSink

extern "C" void LogSinkWrite(int nLevel, const char* szTag, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the real pass.
    // "n=%d" with 7 needs 3 characters and a buffer of 4, for the terminator.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, szFormat, copy);
    va_end(copy);
    std::string text(needed > 0 ? static_cast<size_t>(needed) : 0, '\0');
    if (needed > 0) {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), szFormat, args);
        text.assign(buffer.data(), static_cast<size_t>(needed));
    }
    va_end(args);
    std::lock_guard<std::mutex> lock(CapturingLogSink::mutex());
    CapturingLogSink::lines().push_back({nLevel, szTag ? szTag : "", text});
}
