// A tree model of what a QDeviceEnumMng reports, for views (QTreeView) and scripts.
//
// Top-level rows: the host's interfaces in the order they were first reported, then, while
// it holds cameras, one last row "Added by address / not on a local link". Each camera sits
// under the interface that reaches it (DeviceEnumText::HostNetWorkIndex, the rule devenum
// uses too), whether it was found or added by address; cameras with no host interface sit
// under the last row.
//
//     QDeviceEnumMng mng;
//     QDeviceTreeModel model(&mng);
//     model.setRefreshInterval(2000);      // or call mng.Refresh() yourself
//     QTreeView view;
//     view.setModel(&model);
//
// The model only listens to the manager's seven signals: it knows what they have said
// since it was made (make it before the first Refresh). Rows change in place on updates,
// with dataChanged for the cells whose content changed; a camera whose host interface
// changes moves under its new parent; when an interface goes, its cameras move under the
// last row until the camera pass of the same cycle updates or removes them.
//
// Roles: Qt::DisplayRole for every column; Qt::ToolTipRole on the status column (the status
// sentence); the roles below on every column of a row. Use it from the manager's thread,
// and destroy it before the manager (a camera being added by address holds the manager).
#ifndef DEVICEENUMMNG_QDEVICETREEMODEL_H
#define DEVICEENUMMNG_QDEVICETREEMODEL_H

#include <QtCore/QAbstractItemModel>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "DeviceEnumMng.h"
#include "DeviceEnumText.h"

class DEVICEENUMMNG_EXPORT QDeviceTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column {
        NameColumn,          // interface: "name[address]"; camera: user-defined name, else model
        IdColumn,            // nNetWorkID or nDeviceID
        TransportColumn,     // GigE, USB3, USB2
        StatusColumn,        // access status word
        AddressColumn,       // interface: every address with its prefix; camera: IP (GigE)
        MacColumn,
        SerialColumn,
        ModelColumn,
        ManufacturerColumn,
        DetailsColumn,       // interface: description; GigE: stream destination; USB: vendor:product, speed
        ColumnCount
    };
    Q_ENUM(Column)

    enum RowKind { InterfaceRow, CameraRow, OtherCamerasRow };
    Q_ENUM(RowKind)

    enum Role {
        KindRole = Qt::UserRole + 1,   // RowKind as int
        RecordRole,                    // QVariant holding the StructNetWork or StructDeviceInfo
        DeviceIdRole,                  // cameras: nDeviceID
        NetWorkIdRole,                 // interfaces: nNetWorkID
        AccessStatusRole,              // cameras: nAccessStatus as int
        StatusSentenceRole,            // cameras: what the status means, what to do
        DurableKeyRole,                // cameras: DeviceEnumText::DurableKey; interfaces: its MAC
    };
    Q_ENUM(Role)

    QDeviceTreeModel(QDeviceEnumMng* pMng, QObject* pParent = nullptr);
    ~QDeviceTreeModel() override;

    // Calls the manager's Refresh every nMs milliseconds (0: never, the default). A tick
    // while a cycle runs is ignored by the manager.
    void setRefreshInterval(int nMs);
    int refreshInterval() const;
    // Passes on to the manager's setRefreshOnChange (cycles soon after a camera is plugged
    // or a link changes, as it says), beside the interval (which stays as a fallback).
    void setRefreshOnChange(bool bOn);
    bool refreshOnChange() const;

    int interfaceCount() const;
    int cameraCount() const;
    // Column 0 of the camera's row, or an invalid index.
    QModelIndex indexOfDevice(int nDeviceID) const;
    QModelIndex indexOfNetWork(int nNetWorkID) const;
    // Column 0 of the camera's row whose DeviceEnumText::DurableKey is strKey, else of the
    // interface whose MAC it is; an invalid index for neither. A USB key without a port
    // ("USB/SN0002/-") finds the one USB camera of that serial, in whatever port.
    QModelIndex indexOfKey(const QString& strKey) const;
    // Column 0 of the one camera whose serial number (DeviceEnumText::SerialNumber) is
    // strSerial; an invalid index when no camera has it, or more than one (a serial number
    // is unique per maker, not across makers or transports: use indexOfKey then).
    QModelIndex indexOfSerial(const QString& strSerial) const;
    // The last row, or an invalid index while no camera sits there.
    QModelIndex otherCamerasIndex() const;

    // Asks the manager to track the GigE camera at nIp (host order) and returns at once:
    // the request runs on a thread of the model's own, never on the caller's, and waits
    // there for a running cycle to end. cameraAdded reports the result, after the camera's
    // row (if any) is in the model.
    void addCameraByAddress(quint32 nIp);

    // Pass on to the manager's ForceIp and ProposeIp and return at once; ipForced and
    // ipProposed repeat the manager's answers (for any caller's request), when they come.
    // The camera's row shows its new address when the next cycle ends.
    void forceIp(int nDeviceID, const StructForceIpRequest& stRequest);
    void proposeIp(int nDeviceID);

    QModelIndex index(int nRow, int nColumn, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    // The manager's cycle has ended and the model holds its result.
    void cycleEnded();
    // A known camera's record changed in these fields (DeviceEnumText::ChangedFields names);
    // not emitted for an update that changed nothing shown.
    void cameraChanged(int nDeviceID, QStringList listFields);
    // The same change with what each field was and is, right after cameraChanged;
    // DeviceEnumText::ChangesText makes it one line ("status free (1) -> taken (2)").
    void cameraUpdated(int nDeviceID, const QVector<DeviceEnumText::FieldChange>& vecChanges);
    // The result of addCameraByAddress: the camera's ID, or -1 and why ("bad address",
    // "not a camera: an address of this host", "not answering", "no manager"); strReason
    // is empty on success.
    void cameraAdded(quint32 nIp, int nDeviceID, const QString& strReason);
    void ipForced(const StructForceIpResult& stResult);
    void ipProposed(const StructIpProposal& stProposal);

private:
    struct Q_DECL_HIDDEN Group;
    class Q_DECL_HIDDEN AddWorker;

    void OnNetWork(const QVariant& dataVar, bool bDelete);
    void OnDevice(const QVariant& dataVar, bool bDelete);
    // The group of top-level row nRow (0 <= nRow < rowCount()).
    Group& GroupAt(int nRow) const;
    int GroupRow(const Group* pGroup) const;
    bool HasOtherGroup() const;
    // The row of the last group, inserted first when absent.
    int EnsureOtherGroup();
    void DropOtherGroupIfEmpty();
    void OnAddResult(quint32 nIp, int nDeviceID);
    int HomeGroupRow(const StructDeviceInfo& dev) const;
    bool FindDevice(int nDeviceID, int& nGroupRow, int& nRow) const;
    // Column 0 of the one camera that match accepts; invalid when none or several do.
    QModelIndex UniqueCamera(const std::function<bool(const StructDeviceInfo&)>& match) const;
    void MoveCamera(int nFromGroup, int nFromRow, int nToGroup);
    void EmitChangedCells(const QModelIndex& parent, int nRow, const QVector<bool>& vecChanged, bool bRecordChanged);

    QPointer<QDeviceEnumMng> m_pMng;
    QTimer m_timerRefresh;
    // Interfaces in order, then the group of the other cameras (last, while it has any).
    std::vector<std::unique_ptr<Group>> m_vecGroups;
    // Runs AddRemoteDevice off the caller's thread; made at the first request.
    QThread* m_pAddThread = nullptr;
    AddWorker* m_pAddWorker = nullptr;
};

#endif
