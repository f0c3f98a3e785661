// The records as JSON, in the one schema that devenum's --json lines, its published
// pictures and every reader of them share (devenum --help and the README write it out).
//
//     #include <DeviceEnumMng/DeviceEnumJson.h>
//     const QString text = DeviceEnumJson::DeviceJson(dev).Text();   // {"nDeviceID":0,...}
//
// Every line of devenum's --json is one object whose first members are "type" ("signal",
// "add" or "cycle") and "time" (ISO 8601, UTC, milliseconds). Text is escaped so that the
// output holds no raw control character and no line separator (U+2028, U+2029). Every
// function is a plain function of its arguments: safe from any thread.
#ifndef DEVICEENUMMNG_DEVICEENUMJSON_H
#define DEVICEENUMMNG_DEVICEENUMJSON_H

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include "DeviceEnumMng.h"
#include "DeviceEnumText.h"

namespace DeviceEnumJson {

// A small JSON object writer that keeps members in the order they are added (QJsonObject
// sorts them), so that every line starts with its "type" and "signal" or "event" members.
class DEVICEENUMMNG_EXPORT JsonObject
{
public:
    JsonObject& Add(const QString& strName, const QString& strValue);
    JsonObject& Add(const QString& strName, const char* szValue);
    JsonObject& Add(const QString& strName, long long nValue);
    JsonObject& Add(const QString& strName, bool bValue);
    JsonObject& AddNull(const QString& strName);
    JsonObject& Add(const QString& strName, const JsonObject& object);
    // A member whose value is already JSON text (an array built by JsonArray).
    JsonObject& AddRaw(const QString& strName, const QString& strJson);
    // Without int and unsigned overloads a call with an int would be ambiguous.
    JsonObject& Add(const QString& strName, int nValue) { return Add(strName, static_cast<long long>(nValue)); }
    JsonObject& Add(const QString& strName, unsigned int nValue) { return Add(strName, static_cast<long long>(nValue)); }

    QString Text() const;

private:
    QStringList m_listMembers;
};

// "[a,b,c]" from JSON texts.
DEVICEENUMMNG_EXPORT QString JsonArray(const QStringList& listItems);
// A JSON string literal, quotes included.
DEVICEENUMMNG_EXPORT QString JsonString(const QString& strValue);

// nHostNetWorkID: ID of the reported interface that reaches the camera, or -1 (null).
DEVICEENUMMNG_EXPORT JsonObject DeviceJson(const StructDeviceInfo& dev, int nHostNetWorkID = -1);
DEVICEENUMMNG_EXPORT JsonObject NetWorkJson(const StructNetWork& net);

// {"type":"signal","time":...,"signal":"SigNewDevice","device":{...}[,"changes":[...]]}
DEVICEENUMMNG_EXPORT QString DeviceSignalLine(const char* szSignal, const StructDeviceInfo& dev, int nHostNetWorkID = -1,
                                              const QVector<DeviceEnumText::FieldChange>* pChanges = nullptr,
                                              const QDateTime& time = QDateTime());
// {"type":"signal","time":...,"signal":"SigNewNetWork","network":{...}[,"changes":[...]]}
DEVICEENUMMNG_EXPORT QString NetWorkSignalLine(const char* szSignal, const StructNetWork& net,
                                               const QVector<DeviceEnumText::FieldChange>* pChanges = nullptr,
                                               const QDateTime& time = QDateTime());
// {"type":"cycle","time":...,"signal":"SigEndEnumThread","cycle":N,"interfaces":I,"cameras":C}
DEVICEENUMMNG_EXPORT QString EndCycleLine(int nCycle, int nInterfaces, int nCameras, const QDateTime& time = QDateTime());
// {"type":"add","time":...,"event":"AddRemoteDevice","ip":"...","result":ID}
DEVICEENUMMNG_EXPORT QString AddRemoteLine(const QString& strIp, long nResult, const QDateTime& time = QDateTime());

// The time member's text: an invalid time means now.
DEVICEENUMMNG_EXPORT QString TimeText(const QDateTime& time);

} // namespace DeviceEnumJson

#endif
