// The log library (libLogSink.so; LogSink.dll on Windows). Writes each line to standard error as
//   2026-12-22 14:54:40.123 [3] VDX <text>
// and only when the environment variable DEVICEENUMMNG_LOG is set to a non-empty value
// other than "0". Lines of any length are written whole; concurrent callers never
// interleave within a line.
//
// Each call is written as exactly one line: control characters in the tag and in the
// formatted text (camera names and serial numbers reach it unchecked) are written as
// \xNN, so a line break cannot start a forged line and an escape sequence cannot reach a
// terminal, and the line ends with one newline. Escaped are the C0 controls 0x00-0x1F
// except the tab (every line of the library holds one between its line number and name,
// and a tab neither breaks a line nor changes a terminal), DEL 0x7F, and the C1 controls
// U+0080-U+009F where they appear as UTF-8 characters (0xC2 0x80-0x9F, both bytes
// escaped), and the line and paragraph separators U+2028 and U+2029 (0xE2 0x80 0xA8 and
// 0xA9, all three bytes escaped), which some log viewers and JSON readers take as line
// ends. Other bytes are written as they are: valid UTF-8 characters whole, and bytes
// that are not UTF-8 (text in the local 8-bit encoding) unchanged.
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

// Length of the well-formed UTF-8 character at p (2 to 4 bytes: no overlong form, no
// surrogate, at most U+10FFFF); 0 when the bytes there are not one.
size_t Utf8SequenceLength(const unsigned char* p, size_t nLeft)
{
    const unsigned char c = p[0];
    size_t nLength = 0;
    unsigned char nMin = 0x80, nMax = 0xBF; // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        nLength = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        nLength = 3;
        if (c == 0xE0)
            nMin = 0xA0;
        else if (c == 0xED)
            nMax = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nLength = 4;
        if (c == 0xF0)
            nMin = 0x90;
        else if (c == 0xF4)
            nMax = 0x8F;
    } else {
        return 0;
    }
    if (nLeft < nLength || p[1] < nMin || p[1] > nMax)
        return 0;
    for (size_t i = 2; i < nLength; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    }
    return nLength;
}

void AppendEscapedByte(std::string& out, unsigned char c)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

// Appends text with its control characters escaped as described at the top.
void AppendEscaped(std::string& out, const std::string& text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t nSize = text.size();
    for (size_t i = 0; i < nSize;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                AppendEscapedByte(out, c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t nLength = Utf8SequenceLength(p + i, nSize - i);
        if (nLength == 0) {
            out += static_cast<char>(c);
            ++i;
        } else if ((c == 0xC2 && p[i + 1] <= 0x9F)
                   || (c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9))) {
            for (size_t k = 0; k < nLength; ++k)
                AppendEscapedByte(out, p[i + k]);
            i += nLength;
        } else {
            out.append(text, i, nLength);
            i += nLength;
        }
    }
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
    AppendEscaped(line, szTag ? szTag : "");
    line += ' ';
    AppendEscaped(line, text);
    line += '\n';
    WriteAll(line);
}
