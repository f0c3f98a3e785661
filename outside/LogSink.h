// Declaration of the log library's one formatted-log function.
//
// On Windows the function is imported by ordinal 18 of the log DLL (see LogSink.def);
// elsewhere it is resolved by name from libLogSink.so.
#ifndef DEVICEENUMMNG_OUTSIDE_LOGSINK_H
#define DEVICEENUMMNG_OUTSIDE_LOGSINK_H

#if defined(_WIN32) && defined(LOG_SINK_EXPORTS)
// Set while building a log library (ours in sdk/log, a test fake); LogSink.def gives the ordinal.
#  define LOG_SINK_API __declspec(dllexport)
#elif defined(_WIN32)
#  define LOG_SINK_API __declspec(dllimport)
#else
#  define LOG_SINK_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Writes one printf-style line at nLevel with the tag szTag.
LOG_SINK_API void LogSinkWrite(int nLevel, const char* szTag, const char* szFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
