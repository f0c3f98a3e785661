// The text of each cell of QDeviceTreeModel's rows, and whether a record changed: what
// the model shows apart from how it keeps its rows.
#include "TreeModelCells.h"

#include <cstring>

#include "DeviceEnumText.h"
#include "QDeviceTreeModel.h"
#include "RecordLayout.h"
#include "transport/Transport.h"

using namespace DeviceEnumText;

namespace TreeModelCells {

// An adapter row has no text for the transport, status, serial, model and manufacturer columns.
// They fall to the default and give a null string, which Changed finds equal on both sides, so
// they are not flagged on their own.
QString NetWorkCell(const StructNetWork& net, int nColumn)
{
    switch (nColumn) {
    case QDeviceTreeModel::NameColumn: return NetWorkNameText(net);
    case QDeviceTreeModel::IdColumn: return QString::number(net.nNetWorkID);
    case QDeviceTreeModel::AddressColumn: return AddressListText(net);
    case QDeviceTreeModel::MacColumn: return net.strMacAddress;
    case QDeviceTreeModel::DetailsColumn: return net.strDescription;
    default: return QString();
    }
}

// The address and details texts come through Transport::Of, because they depend on the camera's
// transport layer type; the other columns use one helper for every camera. A column with no case
// gives a null string, so callers may loop over the whole ColumnCount.
QString DeviceCell(const StructDeviceInfo& dev, int nColumn)
{
    switch (nColumn) {
    case QDeviceTreeModel::NameColumn: return DisplayName(dev);
    case QDeviceTreeModel::IdColumn: return QString::number(dev.nDeviceID);
    case QDeviceTreeModel::TransportColumn: return TransportText(dev);
    case QDeviceTreeModel::StatusColumn: return AccessStatusWord(static_cast<int>(dev.nAccessStatus));
    case QDeviceTreeModel::AddressColumn: return Transport::Of(dev.nTLayerType).AddressCell(dev);
    case QDeviceTreeModel::MacColumn: return CameraMacText(dev);
    case QDeviceTreeModel::SerialColumn: return SerialNumber(dev);
    case QDeviceTreeModel::ModelColumn: return ModelName(dev);
    case QDeviceTreeModel::ManufacturerColumn: return ManufacturerName(dev);
    case QDeviceTreeModel::DetailsColumn: return Transport::Of(dev.nTLayerType).DetailsCell(dev);
    default: return QString();
    }
}

DEM_RECORD_FIELDS_COMPARED();

// Field by field, so a field added to StructHostNetInfo has to be added here as well, or a change
// in it alone goes unnoticed by SameRecord.
static bool SameHostInfo(const StructHostNetInfo& a, const StructHostNetInfo& b)
{
    return a.bHostNetFound == b.bHostNetFound && a.strHostNetName == b.strHostNetName
        && a.strHostDescription == b.strHostDescription && a.strHostMacAddress == b.strHostMacAddress
        && a.nHostIp == b.nHostIp && a.nHostMask == b.nHostMask && a.nHostBroadcast == b.nHostBroadcast;
}

// stDevInfo is compared as raw bytes, so a difference in a byte that no cell displays also makes
// the records differ. The test leans towards reporting a change rather than missing one.
bool SameRecord(const StructDeviceInfo& a, const StructDeviceInfo& b)
{
    return a.nDeviceID == b.nDeviceID && a.nTLayerType == b.nTLayerType && a.nAccessStatus == b.nAccessStatus
        && std::memcmp(&a.stDevInfo, &b.stDevInfo, sizeof(a.stDevInfo)) == 0
        && SameHostInfo(a.stHostNetInfo, b.stHostNetInfo) && a.bRemoteDevice == b.bRemoteDevice
        && a.nGevSCDA == b.nGevSCDA && a.nGevSCPHostPort == b.nGevSCPHostPort;
}

// The sizes are compared before the loop, which lets it index both address lists with one counter.
// Addresses are matched by position: the same two addresses in swapped order count as a change.
bool SameRecord(const StructNetWork& a, const StructNetWork& b)
{
    if (a.nNetWorkID != b.nNetWorkID || a.strNetWorkName != b.strNetWorkName || a.strDescription != b.strDescription
        || a.strMacAddress != b.strMacAddress || a.vecAddress.size() != b.vecAddress.size())
        return false;
    for (int i = 0; i < a.vecAddress.size(); ++i) {
        const StructAddressEntry& x = a.vecAddress[i];
        const StructAddressEntry& y = b.vecAddress[i];
        if (x.nIp != y.nIp || x.nNetmask != y.nNetmask || x.nBroadcast != y.nBroadcast)
            return false;
    }
    return true;
}

namespace {

// Builds both texts of every column and compares them, so a field change that leaves a text as it
// was does not flag that text's column.
template <typename Record, typename CellFn>
QVector<bool> Changed(const Record& before, const Record& after, CellFn cell)
{
    QVector<bool> vecChanged(QDeviceTreeModel::ColumnCount, false);
    for (int c = 0; c < QDeviceTreeModel::ColumnCount; ++c)
        vecChanged[c] = cell(before, c) != cell(after, c);
    // A record can differ with all its texts equal. The name cell is flagged then too, since it
    // carries the whole record for the roles, and views would otherwise keep reading the old one.
    if (!SameRecord(before, after))
        vecChanged[QDeviceTreeModel::NameColumn] = true;
    return vecChanged;
}

} // namespace

QVector<bool> ChangedCells(const StructNetWork& before, const StructNetWork& after)
{
    return Changed(before, after, NetWorkCell);
}

QVector<bool> ChangedCells(const StructDeviceInfo& before, const StructDeviceInfo& after)
{
    return Changed(before, after, DeviceCell);
}

} // namespace TreeModelCells
