// Bounded reads of the camera SDK's records. The SDK's character fields are not
// guaranteed to be zero-terminated and its device count is not guaranteed to fit the
// list, so every read here stays inside the field or the list it reads.
#ifndef DEVICEENUMMNG_CAMERA_SDKFIELDS_H
#define DEVICEENUMMNG_CAMERA_SDKFIELDS_H

#include <cstddef>
#include <cstring>
#include <string>

#include <QtCore/QString>

#include "CameraSdk.h"

namespace CameraFields {

// The raw bytes of a character field up to its first zero byte, or the whole field when it
// holds none. The result is always zero-terminated (c_str) and at most N characters. (The
// public DeviceEnumText::FieldText gives the same field decoded and cleaned for display.)
template <std::size_t N>
inline std::string FieldBytes(const unsigned char (&field)[N])
{
    const void* pZero = std::memchr(field, 0, N);
    const std::size_t nLength = pZero ? static_cast<std::size_t>(static_cast<const unsigned char*>(pZero) - field) : N;
    return std::string(reinterpret_cast<const char*>(field), nLength);
}

// The same bytes decoded as UTF-8.
template <std::size_t N>
inline QString FieldUtf8(const unsigned char (&field)[N])
{
    const std::string strText = FieldBytes(field);
    return QString::fromUtf8(strText.data(), static_cast<int>(strText.size()));
}

// Number of entries of the list that may be read: the SDK's count, at most the number of
// pointers the list holds.
inline unsigned int ListedDeviceCount(const MV_CC_DEVICE_INFO_LIST& stList)
{
    return stList.nDeviceNum > MV_MAX_DEVICE_NUM ? static_cast<unsigned int>(MV_MAX_DEVICE_NUM) : stList.nDeviceNum;
}

} // namespace CameraFields

#endif
