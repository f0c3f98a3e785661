// How the address requests' reasons name a camera: "camera 3 (cam3-othersubnet)", with
// its display name when it has one (ForceIpCheck.cpp).
#ifndef DEVICEENUMMNG_ADDRESS_CAMERANAMING_H
#define DEVICEENUMMNG_ADDRESS_CAMERANAMING_H

#include <QtCore/QString>

#include "DeviceEnumMng.h"

QString CameraNaming(const StructDeviceInfo& dev);

#endif
