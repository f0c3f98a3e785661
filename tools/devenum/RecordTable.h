// The human-readable output: tables of interfaces and cameras, and one-line summaries of
// a camera or an interface for the watch loop.
#ifndef DEVENUM_RECORDTABLE_H
#define DEVENUM_RECORDTABLE_H

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <DeviceEnumMng/DeviceEnumMng.h>

// Columns padded to their widest cell (at most nMaxWidth characters; longer cells are cut
// and end in '~'). Control characters in a cell (DeviceEnumText::IsControlCharacter) are
// shown as '?', so that a name read from a camera cannot move the cursor, change the
// terminal or break a line.
QString FormatTable(const QStringList& listHeader, const QVector<QStringList>& vecRows, int nMaxWidth = 40);

QString InterfaceTable(const QVector<StructNetWork>& vecNetWorks);
// vecNetWorks names the host interface of each camera.
QString CameraTable(const QVector<StructDeviceInfo>& vecDevices, const QVector<StructNetWork>& vecNetWorks);

// The host interface's name among vecNetWorks, its address when not listed, else empty.
// (DeviceEnumText::HostInterfaceText names it from the camera's record alone.)
QString ListedHostInterfaceName(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks);
// GigE SN0001 "cam-a" MODEL-1 192.0.2.11 free (1)
QString DeviceSummary(const StructDeviceInfo& dev);
// veth0[192.0.2.1] 02:00:00:00:00:01 192.0.2.1/24
QString NetWorkSummary(const StructNetWork& net);

#endif
