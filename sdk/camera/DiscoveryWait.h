// How long one enumeration waits for discovery answers.
#ifndef MVCAMERA_DISCOVERYWAIT_H
#define MVCAMERA_DISCOVERYWAIT_H

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "GvcpSocket.h"

namespace mvgige {

// Environment variable that sets a fixed wait, in milliseconds (1 to 10000).
constexpr const char* kDiscoveryWaitVariable = "MV_GIGE_DISCOVERY_WAIT_MS";
// Without it the wait adapts: it ends once answers have stopped for kDiscoveryQuietMs,
// but not before kDiscoveryFloorMs, and at kDefaultDiscoveryWaitMs at the latest (the
// first enumeration of a process waits that long). Answers that come later still count
// in the next enumeration (README.md gives the measurements behind the numbers).
constexpr int kDefaultDiscoveryWaitMs = 300;
constexpr int kDiscoveryFloorMs = 40;
constexpr int kDiscoveryQuietMs = 25;
constexpr int kMaxDiscoveryWaitMs = 10000;

// The fixed wait the variable's text sets: false when the text is absent or not a whole
// number in range.
inline bool ParseDiscoveryWait(const char* pText, int* pMs)
{
    if (pText == nullptr || *pText == '\0' || std::strlen(pText) > 6)
        return false;
    char* pEnd = nullptr;
    const long nValue = std::strtol(pText, &pEnd, 10);
    if (*pEnd != '\0' || nValue < 1 || nValue > kMaxDiscoveryWaitMs)
        return false;
    *pMs = static_cast<int>(nValue);
    return true;
}

// The wait given by the variable's text, or the default (the adaptive wait's ceiling)
// when the text is absent or not a whole number in range.
inline int DiscoveryWaitMs(const char* pText)
{
    int nMs = kDefaultDiscoveryWaitMs;
    return ParseDiscoveryWait(pText, &nMs) ? nMs : kDefaultDiscoveryWaitMs;
}

inline int DiscoveryWaitMs()
{
    return DiscoveryWaitMs(std::getenv(kDiscoveryWaitVariable));
}

// The wait of a discovery sent at start. pFixedText is the variable's text: a fixed wait
// where it holds one. Else the adaptive wait, which waits out the whole ceiling all the
// same for the first discovery on fresh sockets (bFirst: there is no earlier one whose late
// answers it could take). Where the sockets cannot tell when a datagram arrived
// (bArrivalTimes false), an answer read in the next enumeration, seconds later, cannot be
// told from one that came too late, so late answers would be lost: there every discovery
// waits the whole ceiling, as the first one does, and takes its answers itself.
inline WaitRule DiscoveryWaitRule(std::chrono::steady_clock::time_point start, const char* pFixedText, bool bFirst,
                                  bool bArrivalTimes)
{
    WaitRule rule;
    rule.start = start;
    int nFixedMs = 0;
    if (ParseDiscoveryWait(pFixedText, &nFixedMs)) {
        rule.ceiling = start + std::chrono::milliseconds(nFixedMs);
        return rule;
    }
    rule.ceiling = start + std::chrono::milliseconds(kDefaultDiscoveryWaitMs);
    if (!bArrivalTimes)
        return rule;
    rule.nFloorMs = kDiscoveryFloorMs;
    rule.nQuietMs = kDiscoveryQuietMs;
    rule.bUntilCeiling = bFirst;
    return rule;
}

} // namespace mvgige

#endif
