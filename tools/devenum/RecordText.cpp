/*
 * Turns an index into a pointer into the caller's vector, valid only while that vector stays
 * unchanged.
 */
#include "RecordText.h"

#include <QtCore/QStringList>

using namespace DeviceEnumText;

const StructNetWork* FindHostNetWork(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks)
{
    const int nHost = HostNetWorkIndex(dev, vecNetWorks);
    return nHost >= 0 ? &vecNetWorks[nHost] : nullptr;
}
