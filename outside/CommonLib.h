// The text conversion of the maker's common library (TAVOCommon).
#ifndef DEVICEENUMMNG_OUTSIDE_COMMONLIB_H
#define DEVICEENUMMNG_OUTSIDE_COMMONLIB_H

#include <QtCore/QString>

#if defined(_WIN32) && defined(TAVO_COMMON_EXPORTS)
// Set while building the common library (ours in sdk/common).
#  define TAVO_COMMON_API __declspec(dllexport)
#elif defined(_WIN32)
#  define TAVO_COMMON_API __declspec(dllimport)
#else
#  define TAVO_COMMON_API __attribute__((visibility("default")))
#endif

namespace VDXInterface {

// Decodes the NUL-terminated 8-bit text by the Qt text codec of that name. A null text or
// a codec that Qt does not know gives an empty string.
TAVO_COMMON_API QString char2QString(const char* text, const char* codecName);

} // namespace VDXInterface

#endif
