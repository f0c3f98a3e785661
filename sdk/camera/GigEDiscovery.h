// Broadcast discovery of GigE Vision cameras on every interface address.
#ifndef MVCAMERA_GIGEDISCOVERY_H
#define MVCAMERA_GIGEDISCOVERY_H

#include "CameraSdk.h"

namespace mvgige {

// One discovery: writes at most nMax records to pRecords and returns how many. Every
// camera is listed once per link it answered on: the answers to the last discovery that
// came after its wait, then those to a new one. The access registers of the cameras
// found are read right after (GigEProbe.h). *pAnswered (may be null) is the number of
// cameras that answered, also those that did not fit. Call under the enumeration lock.
unsigned int DiscoverGigE(MV_CC_DEVICE_INFO* pRecords, unsigned int nMax, unsigned int* pAnswered = nullptr);

} // namespace mvgige

#endif
