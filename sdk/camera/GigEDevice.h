// Unicast requests to one GigE Vision camera: what the handle functions and the
// accessibility test ask a camera, each sent only to the camera's address and answered
// only from it. Results of the enumeration's parallel probe (GigEProbe.h) are used while
// fresh.
#ifndef MVCAMERA_GIGEDEVICE_H
#define MVCAMERA_GIGEDEVICE_H

#include <cstdint>

#include "CameraSdk.h"
#include "GvcpSocket.h"

namespace mvgige {

// Transport types a GigE request can serve: GigE, or unset (a record filled in by hand
// with just the camera's address).
bool IsGigERecord(const MV_CC_DEVICE_INFO& info);

// Unicast discovery of the record's camera. On MV_OK *pFresh is the camera's answer with
// the asked address as its current IP and the local address that reached it as
// nNetExport.
int GigEGetDeviceInfo(const MV_CC_DEVICE_INFO& info, MV_CC_DEVICE_INFO* pFresh);

// Control (3): the privilege register reads 0. Monitor (7): the camera answers. Else false.
bool GigEIsDeviceAccessible(const MV_CC_DEVICE_INFO& info, unsigned int nAccessMode);

// Monitor open: *pDevice connected to the camera, which answered a register read.
int GigEOpenMonitor(const MV_CC_DEVICE_INFO& info, UdpSocket* pDevice);

// One bootstrap register of the open camera (the probe's value while fresh, else read
// through the device socket).
int GigEReadFeature(UdpSocket& device, const MV_CC_DEVICE_INFO& info, uint32_t nRegister, uint32_t* pValue);

} // namespace mvgige

#endif
