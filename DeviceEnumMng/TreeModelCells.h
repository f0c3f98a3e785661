// Cell texts of QDeviceTreeModel's rows and record comparison (not installed).
#ifndef DEVICEENUMMNG_TREEMODELCELLS_H
#define DEVICEENUMMNG_TREEMODELCELLS_H

#include <QtCore/QString>
#include <QtCore/QVector>

#include "DeviceEnumMng.h"

namespace TreeModelCells {

QString NetWorkCell(const StructNetWork& net, int nColumn);
QString DeviceCell(const StructDeviceInfo& dev, int nColumn);
bool SameRecord(const StructDeviceInfo& a, const StructDeviceInfo& b);
bool SameRecord(const StructNetWork& a, const StructNetWork& b);

// Which cells of a row differ: display texts per column, and column 0 also for the roles
// it carries (the whole record).
QVector<bool> ChangedCells(const StructNetWork& before, const StructNetWork& after);
QVector<bool> ChangedCells(const StructDeviceInfo& before, const StructDeviceInfo& after);

} // namespace TreeModelCells

#endif
