// What devenum derives from the records beyond the library's text helpers: the host
// interface of a camera among the reported interfaces. (The text of a change line is the
// library's DeviceEnumText::ChangesText.)
#ifndef DEVENUM_RECORDTEXT_H
#define DEVENUM_RECORDTEXT_H

#include <QtCore/QString>
#include <QtCore/QVector>

#include <DeviceEnumMng/DeviceEnumMng.h>
#include <DeviceEnumMng/DeviceEnumText.h>

// The camera's host interface among the reported ones (DeviceEnumText::HostNetWorkIndex), or null.
const StructNetWork* FindHostNetWork(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks);

#endif
