// The GVCP exchanges that set one camera's address: FORCEIP by broadcast on the camera's
// link, the confirmation at the new address, and the persistent registers and
// configuration bits under control. Runs on the caller's thread and blocks it (the
// manager's address thread): at most about 3 s for FORCEIP, plus the register exchanges.
#ifndef DEVICEENUMMNG_ADDRESS_FORCEIPSESSION_H
#define DEVICEENUMMNG_ADDRESS_FORCEIPSESSION_H

#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <string>

#include "DeviceEnumMng.h"

namespace ForceIpSession {

// Where the camera is and how it is reached.
struct Target
{
    uint32_t nMacHigh = 0;      // the SDK's MAC words
    uint32_t nMacLow = 0;
    uint32_t nCurrentIp = 0;    // its address now
    uint32_t nHostIp = 0;       // the host interface's address on the camera's link
    std::string strInterface;   // the host interface's system name
    QString strCamera;          // "camera 3 (cam3-othersubnet)", for the reasons
};

// How long FORCEIP waits for the camera's acknowledge or a discovery answer at its new
// address.
constexpr int kAnswerWaitMs = 3000;

struct Result
{
    unsigned int nOutcome = 0;  // DeviceEnumText::ForceIpOutcome
    QString strReason;
    int nWaitedMs = 0;
    // Control was taken at some point and given back (or its release was sent).
    int nControlTaken = 0;
    int nControlReleased = 0;
};

// Carries the request out (it has passed DeviceEnumText::ForceIpProblem). bStop cuts the
// waits short (the manager is being destroyed); control taken is still released.
Result Run(const Target& target, const StructForceIpRequest& stRequest, const std::atomic<bool>& bStop);

} // namespace ForceIpSession

#endif
