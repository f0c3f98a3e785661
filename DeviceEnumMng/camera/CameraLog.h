// How camera discovery writes to the log sink: level, tag, and the head of each line. Each line
// starts with "<line>\t<qualified name>," so that it can be traced to its statement.
#ifndef DEVICEENUMMNG_CAMERA_CAMERALOG_H
#define DEVICEENUMMNG_CAMERA_CAMERALOG_H

#include "LogSink.h"

namespace CameraLog {
constexpr int kLevel = 3;
constexpr const char* kTag = "VDX";
} // namespace CameraLog

// Writes one camera log line: "<line>\t<szName>," and then the formatted text. Keep each use
// on one line: compilers differ in which line of a macro call spread over several lines
// __LINE__ gives.
#define CAMERA_LOG(szName, szFormat, ...) \
    LogSinkWrite(CameraLog::kLevel, CameraLog::kTag, "<%d>\t<%s>," szFormat, __LINE__, szName, __VA_ARGS__)

#endif
