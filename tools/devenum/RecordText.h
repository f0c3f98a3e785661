// What devenum derives from the records beyond the library's text helpers: the host
// interface of a camera among the reported interfaces, and the text of a change line.
#ifndef DEVENUM_RECORDTEXT_H
#define DEVENUM_RECORDTEXT_H

#include <QtCore/QString>
#include <QtCore/QVector>

#include <DeviceEnumMng/DeviceEnumMng.h>
#include <DeviceEnumMng/DeviceEnumText.h>

// The camera's host interface among the reported ones (DeviceEnumText::HostNetWorkIndex), or null.
const StructNetWork* FindHostNetWork(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks);

// The library's field comparison (DeviceEnumText::ChangedFields) as one line:
// "status free (1) -> taken (2); stream - -> 192.0.2.200:50002", where '-' is a field that
// only the other record has and "" an empty value.
QString ChangesText(const QVector<DeviceEnumText::FieldChange>& vecChanges);

#endif
