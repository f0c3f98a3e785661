// Result codes of libMVCameraControl.so (our GigE Vision camera SDK for Linux).
//
// Every function that returns a code returns MV_OK (0) on success or one of the codes of
// the table below. MV_CC_IsDeviceAccessible returns a bool and no code.
#ifndef MVCAMERA_MVERRORCODES_H
#define MVCAMERA_MVERRORCODES_H

// X(name, value, meaning): the one table of codes.
#define MV_SDK_ERROR_TABLE(X)                                                                           \
    X(MV_ERR_INVALID_HANDLE,    0x80010001u, "handle is null, was never created here or is destroyed") \
    X(MV_ERR_INVALID_PARAMETER, 0x80010002u, "null pointer, handle not null on create, or unusable device address") \
    X(MV_ERR_NOT_SUPPORTED,     0x80010003u, "transport layer, access mode or feature name not supported") \
    X(MV_ERR_CALL_ORDER,        0x80010004u, "call out of order: device not open, or already open")   \
    X(MV_ERR_NO_RESOURCE,       0x80010005u, "a socket or memory could not be obtained")              \
    X(MV_ERR_TIMEOUT,           0x80010006u, "the device gave no valid answer within the time-out, after every retry") \
    X(MV_ERR_DEVICE_STATUS,     0x80010007u, "the device answered with a non-zero status")            \
    X(MV_ERR_NETWORK,           0x80010008u, "the request could not be sent or the network refused it")

#define MV_SDK_DEFINE_ERROR(name, value, meaning) name = static_cast<int>(value),
enum MvSdkError : int { MV_SDK_ERROR_TABLE(MV_SDK_DEFINE_ERROR) };
#undef MV_SDK_DEFINE_ERROR

// Meaning of a code of the table; "success" for MV_OK, "unknown code" otherwise.
inline const char* MvSdkErrorMeaning(int nCode)
{
    if (nCode == 0)
        return "success";
#define MV_SDK_ERROR_CASE(name, value, meaning) \
    if (nCode == static_cast<int>(value))       \
        return meaning;
    MV_SDK_ERROR_TABLE(MV_SDK_ERROR_CASE)
#undef MV_SDK_ERROR_CASE
    return "unknown code";
}

#endif
