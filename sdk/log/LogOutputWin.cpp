/*
 * Formats the local time and writes log bytes to the process's standard error handle through the
 * Win32 API.
 */
#include "LogOutput.h"

#include <cstdio>

#include <windows.h>

std::string LocalTimeStamp()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return stamp;
}

void WriteToStandardError(const char* pData, std::size_t nSize)
{
    const HANDLE hStdErr = GetStdHandle(STD_ERROR_HANDLE);
    // A process without a standard error stream, such as a GUI program, can get a null handle; the
    // text is then dropped.
    if (hStdErr == nullptr || hStdErr == INVALID_HANDLE_VALUE)
        return;
    while (nSize > 0) {
        // WriteFile takes a 32-bit count, so a larger size_t is split into chunks of at most 256
        // MiB before the cast.
        const DWORD nChunk = nSize > 0x10000000u ? 0x10000000u : static_cast<DWORD>(nSize);
        DWORD nWritten = 0;
        if (!WriteFile(hStdErr, pData, nChunk, &nWritten, nullptr) || nWritten == 0)
            return;
        pData += nWritten;
        nSize -= nWritten;
    }
}
