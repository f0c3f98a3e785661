// How long one enumeration waits for discovery answers.
#ifndef MVCAMERA_DISCOVERYWAIT_H
#define MVCAMERA_DISCOVERYWAIT_H

#include <cstdlib>
#include <cstring>

namespace mvgige {

// Environment variable that overrides the wait, in milliseconds (1 to 10000).
constexpr const char* kDiscoveryWaitVariable = "MV_GIGE_DISCOVERY_WAIT_MS";
constexpr int kDefaultDiscoveryWaitMs = 300;
constexpr int kMaxDiscoveryWaitMs = 10000;

// The wait given by the variable's text, or the default when the text is absent or not a
// whole number in range.
inline int DiscoveryWaitMs(const char* pText)
{
    if (pText == nullptr || *pText == '\0' || std::strlen(pText) > 6)
        return kDefaultDiscoveryWaitMs;
    char* pEnd = nullptr;
    const long nValue = std::strtol(pText, &pEnd, 10);
    if (*pEnd != '\0' || nValue < 1 || nValue > kMaxDiscoveryWaitMs)
        return kDefaultDiscoveryWaitMs;
    return static_cast<int>(nValue);
}

inline int DiscoveryWaitMs()
{
    return DiscoveryWaitMs(std::getenv(kDiscoveryWaitVariable));
}

} // namespace mvgige

#endif
