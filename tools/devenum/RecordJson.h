// The JSON lines of --json: one object per signal, one per AddRemoteDevice call.
#ifndef DEVENUM_RECORDJSON_H
#define DEVENUM_RECORDJSON_H

#include <QtCore/QString>

#include <DeviceEnumMng/DeviceEnumMng.h>

#include "JsonWriter.h"

JsonObject DeviceJson(const StructDeviceInfo& dev);
JsonObject NetWorkJson(const StructNetWork& net);

// {"signal":"SigNewDevice","device":{...}}
QString DeviceSignalLine(const char* szSignal, const StructDeviceInfo& dev);
// {"signal":"SigNewNetWork","network":{...}}
QString NetWorkSignalLine(const char* szSignal, const StructNetWork& net);
// {"signal":"SigEndEnumThread","cycle":N}
QString EndCycleLine(int nCycle);
// {"event":"AddRemoteDevice","ip":"...","result":ID}
QString AddRemoteLine(const QString& strIp, long nResult);

#endif
