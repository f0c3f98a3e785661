// The JSON lines of --json. Every line is one object whose first members are "type"
// ("signal", "add" or "cycle") and "time" (ISO 8601, UTC, milliseconds); the schema is
// written out in UsageText (devenum --help) and the README.
#ifndef DEVENUM_RECORDJSON_H
#define DEVENUM_RECORDJSON_H

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <DeviceEnumMng/DeviceEnumMng.h>

#include "JsonWriter.h"
#include "RecordText.h"

// nHostNetWorkID: ID of the reported interface that reaches the camera, or -1 (null).
JsonObject DeviceJson(const StructDeviceInfo& dev, int nHostNetWorkID = -1);
JsonObject NetWorkJson(const StructNetWork& net);

// {"type":"signal","time":...,"signal":"SigNewDevice","device":{...}[,"changes":[...]]}
QString DeviceSignalLine(const char* szSignal, const StructDeviceInfo& dev, int nHostNetWorkID = -1,
                         const QVector<DeviceEnumText::FieldChange>* pChanges = nullptr, const QDateTime& time = QDateTime());
// {"type":"signal","time":...,"signal":"SigNewNetWork","network":{...}[,"changes":[...]]}
QString NetWorkSignalLine(const char* szSignal, const StructNetWork& net,
                          const QVector<DeviceEnumText::FieldChange>* pChanges = nullptr, const QDateTime& time = QDateTime());
// {"type":"cycle","time":...,"signal":"SigEndEnumThread","cycle":N,"interfaces":I,"cameras":C}
QString EndCycleLine(int nCycle, int nInterfaces, int nCameras, const QDateTime& time = QDateTime());
// {"type":"add","time":...,"event":"AddRemoteDevice","ip":"...","result":ID}
QString AddRemoteLine(const QString& strIp, long nResult, const QDateTime& time = QDateTime());

// The time member's text: an invalid time means now.
QString TimeText(const QDateTime& time);

#endif
