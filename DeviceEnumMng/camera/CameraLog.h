// Level and tag of every line that camera discovery writes to the log sink. Each line
// starts with "<line>\t<qualified name>," so that it can be traced to its statement.
#ifndef DEVICEENUMMNG_CAMERA_CAMERALOG_H
#define DEVICEENUMMNG_CAMERA_CAMERALOG_H

#include "LogSink.h"

namespace CameraLog {
constexpr int kLevel = 3;
constexpr const char* kTag = "VDX";
} // namespace CameraLog

#endif
