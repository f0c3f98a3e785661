#include "QEnumMngThread.h"

// Placeholder camera operations until camera discovery lands.
void QEnumMngThread::EnumDevices() {}
void QEnumMngThread::GenerateDevicesInfo(QVector<StructDeviceInfo>&) {}
StructHostNetInfo QEnumMngThread::GetHostNetInfo(const MV_CC_DEVICE_INFO&) const { return StructHostNetInfo(); }
bool QEnumMngThread::IsSameDevice(const StructDeviceInfo&, const StructDeviceInfo&) const { return false; }
int QEnumMngThread::GetDeviceIDIndex(const MV_CC_DEVICE_INFO&) { return -1; }
unsigned int QEnumMngThread::GetDeviceAccessStatus(StructDeviceInfo&) { return 0; }
bool QEnumMngThread::IsSameSubnet(const StructDeviceInfo&) const { return false; }
bool QEnumMngThread::IsMulticastStream(StructDeviceInfo&) { return false; }
long QEnumMngThread::AddRemoteDevice(StructDeviceInfo&) { return -1; }
void QEnumMngThread::deleteDevice(long) {}
