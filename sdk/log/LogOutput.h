// The two steps of writing a log line that differ between systems (LogOutputPosix.cpp,
// LogOutputWin.cpp; the build picks one).
#ifndef DEVICEENUMMNG_SDK_LOGOUTPUT_H
#define DEVICEENUMMNG_SDK_LOGOUTPUT_H

#include <cstddef>
#include <string>

// The local time now, as "2026-12-22 14:54:40.123".
std::string LocalTimeStamp();

// Writes all nSize bytes to standard error, continuing after partial writes; gives up
// silently when the stream fails. The caller serialises calls.
void WriteToStandardError(const char* pData, std::size_t nSize);

#endif
