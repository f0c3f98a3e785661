// What devenum derives from the records beyond the library's text helpers: the host
// interface of a camera among the reported interfaces, and each record as a list of named
// fields, the unit in which --changes and --watch report what changed.
#ifndef DEVENUM_RECORDTEXT_H
#define DEVENUM_RECORDTEXT_H

#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <DeviceEnumMng/DeviceEnumMng.h>
#include <DeviceEnumMng/DeviceEnumText.h>

// The camera's host interface among the reported ones (DeviceEnumText::HostNetWorkIndex), or null.
const StructNetWork* FindHostNetWork(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks);

// "free (1)"
QString AccessStatusText(unsigned int nStatus);

// (name, text) in a fixed order; a field that the record's transport lacks is left out.
using FieldList = QVector<QPair<QString, QString>>;
FieldList DeviceFields(const StructDeviceInfo& dev, const QString& strHostInterface);
FieldList NetWorkFields(const StructNetWork& net);

struct FieldChange
{
    QString strField;
    QString strFrom;   // "-" for a field that was not there
    QString strTo;
};
// What differs between two field lists, in the order of the fields.
QVector<FieldChange> CompareFields(const FieldList& before, const FieldList& after);
// "status free (1) -> taken (2); stream - -> 192.0.2.200:50002"
QString ChangesText(const QVector<FieldChange>& vecChanges);

#endif
