// libFuzzer target for the log sink: any bytes as the tag and as a text value of a line
// (camera names and serial numbers reach it unchecked). The line is caught where it would
// be written (this file stands in for the platform's output part). Checked: one line per
// call, ending in its one newline; no control character left in it (C0 but the tab, DEL,
// C1 as a UTF-8 character); every byte of the input that needs no escape is still there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "LogOutput.h"
#include "LogSink.h"

namespace {
std::string g_strLine;
int g_nWrites = 0;
} // namespace

std::string LocalTimeStamp()
{
    return "2027-01-03 12:00:00.000";
}

void WriteToStandardError(const char* pData, std::size_t nSize)
{
    g_strLine.assign(pData, nSize);
    ++g_nWrites;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("DEVICEENUMMNG_LOG", "1", 1);
    return 0;
}

namespace {

bool NeedsEscape(unsigned char c)
{
    return (c < 0x20 && c != '\t') || c == 0x7F;
}

// No C0 control but the tab, no DEL, no C2 80-9F pair that is a whole UTF-8 character.
void CheckClean(const std::string& strBody)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(strBody.data());
    for (size_t i = 0; i < strBody.size(); ++i) {
        if (NeedsEscape(p[i]))
            __builtin_trap();
        // C2 is never a continuation byte, so C2 then 80-9F is a C1 character.
        if (p[i] == 0xC2 && i + 1 < strBody.size() && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F)
            __builtin_trap();
    }
}

// The bytes of strText that stay as they are appear in the line in their order.
void CheckKept(const std::string& strText, const std::string& strLine, size_t nFrom)
{
    size_t nAt = nFrom;
    for (unsigned char c : strText) {
        if (NeedsEscape(c) || c >= 0x80)
            continue;
        nAt = strLine.find(static_cast<char>(c), nAt);
        if (nAt == std::string::npos)
            __builtin_trap();
        ++nAt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // The first line of the input is the tag, the rest the value (without NUL: C text).
    std::string strInput(reinterpret_cast<const char*>(pData), nSize);
    strInput = strInput.substr(0, strInput.find('\0'));
    const size_t nCut = strInput.find('\n');
    const std::string strTag = nCut == std::string::npos ? std::string() : strInput.substr(0, nCut);
    const std::string strText = nCut == std::string::npos ? strInput : strInput.substr(nCut + 1);
    g_nWrites = 0;
    LogSinkWrite(3, strTag.c_str(), "<%d>\t<%s>,name %s", 42, "Fuzz::Line", strText.c_str());
    if (g_nWrites != 1 || g_strLine.empty() || g_strLine.back() != '\n')
        __builtin_trap();
    const std::string strBody = g_strLine.substr(0, g_strLine.size() - 1);
    CheckClean(strBody);
    CheckKept(strTag, strBody, 0);
    CheckKept(strText, strBody, strBody.find("name "));
    return 0;
}
