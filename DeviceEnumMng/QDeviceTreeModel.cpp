/*
 * Presents interfaces and their cameras as a two-level tree for Qt views, kept up to date by the
 * manager's signals. Top rows are interfaces, followed by one extra last row that exists only
 * while it holds cameras without a listed interface. A top row's index carries a null pointer, a
 * camera's index the pointer to its group, and this tells the levels apart everywhere. Each change
 * goes through the matching begin and end calls, and records are compared before they are
 * overwritten, so that views and listeners hear just what changed. Adding a camera by address runs
 * in a separate thread.
 */
#include "QDeviceTreeModel.h"

#include "DeviceEnumText.h"
#include "TreeModelCells.h"

using namespace DeviceEnumText;

// One top row with its cameras. Groups are held by pointer, so that a group's address stays the
// same while rows are inserted or removed around it; camera indexes rely on this. In the extra
// last row bOther is true and net keeps its defaults, so net must not be read as an interface
// there.
struct QDeviceTreeModel::Group
{
    bool bOther = false;
    StructNetWork net;
    QVector<StructDeviceInfo> vecCameras;
};

// Lives in the model's request thread: AddRemoteDevice may wait there for a whole camera
// pass and then for the camera's answer, which the caller's thread must not.
class QDeviceTreeModel::AddWorker : public QObject
{
    Q_OBJECT

public:
    explicit AddWorker(QDeviceEnumMng* pMng) : m_pMng(pMng) {}

Q_SIGNALS:
    // Emitted from the model's thread and connected to Add by a queued connection, which is what
    // carries the call over to the worker's thread.
    void requested(quint32 nIp);
    void finished(quint32 nIp, int nDeviceID);

public:
    void Add(quint32 nIp)
    {
        const long nID = m_pMng->AddRemoteDevice(RecordForAddress(nIp));
        // SigNewDevice of the camera was posted to the manager's thread before this.
        emit finished(nIp, static_cast<int>(nID));
    }

private:
    // The manager outlives the model, whose destructor waits for this thread.
    QDeviceEnumMng* const m_pMng;
};

namespace {

const char* const kOtherRowName = "Added by address / not on a local link";

} // namespace

using namespace TreeModelCells;

QDeviceTreeModel::QDeviceTreeModel(QDeviceEnumMng* pMng, QObject* pParent)
    : QAbstractItemModel(pParent)
    , m_pMng(pMng)
{
    m_timerRefresh.setSingleShot(false);
    connect(&m_timerRefresh, &QTimer::timeout, this, [this] {
        if (m_pMng)
            m_pMng->Refresh();
    });
    // Without a manager the tree stays empty, and requests are answered by their signals with the
    // reason "no manager".
    if (!pMng)
        return;
    // New and update signals share one handler, which looks the ID up: an unknown one is inserted
    // and a known one updated, whichever signal brought it.
    connect(pMng, &QDeviceEnumMng::SigNewNetWork, this, [this](QVariant v) { OnNetWork(v, false); });
    connect(pMng, &QDeviceEnumMng::SigUpdateNetWorkInfo, this, [this](QVariant v) { OnNetWork(v, false); });
    connect(pMng, &QDeviceEnumMng::SigDeleteNetWork, this, [this](QVariant v) { OnNetWork(v, true); });
    connect(pMng, &QDeviceEnumMng::SigNewDevice, this, [this](QVariant v) { OnDevice(v, false); });
    connect(pMng, &QDeviceEnumMng::SigUpdateDeviceInfo, this, [this](QVariant v) { OnDevice(v, false); });
    connect(pMng, &QDeviceEnumMng::SigDeleteDevice, this, [this](QVariant v) { OnDevice(v, true); });
    connect(pMng, &QDeviceEnumMng::SigEndEnumThread, this, &QDeviceTreeModel::cycleEnded);
    connect(pMng, &QDeviceEnumMng::SigForceIpResult, this,
            [this](QVariant v) { emit ipForced(v.value<StructForceIpResult>()); });
    connect(pMng, &QDeviceEnumMng::SigIpProposal, this,
            [this](QVariant v) { emit ipProposed(v.value<StructIpProposal>()); });
}

void QDeviceTreeModel::forceIp(int nDeviceID, const StructForceIpRequest& stRequest)
{
    if (m_pMng) {
        m_pMng->ForceIp(nDeviceID, stRequest);
        return;
    }
    StructForceIpResult result;
    result.nDeviceID = nDeviceID;
    result.nOutcome = DeviceEnumText::ForceIpNotSent;
    result.strReason = QStringLiteral("no manager");
    result.stRequest = stRequest;
    // With this as the timer's context, the answer is dropped if the model is destroyed before the
    // event loop gets to it.
    QTimer::singleShot(0, this, [this, result] { emit ipForced(result); });
}

void QDeviceTreeModel::proposeIp(int nDeviceID)
{
    if (m_pMng) {
        m_pMng->ProposeIp(nDeviceID);
        return;
    }
    StructIpProposal proposal;
    proposal.nDeviceID = nDeviceID;
    proposal.strReason = QStringLiteral("no manager");
    QTimer::singleShot(0, this, [this, proposal] { emit ipProposed(proposal); });
}

QDeviceTreeModel::~QDeviceTreeModel()
{
    // A request in progress ends first (it holds the manager); requests not yet started
    // are dropped with the worker.
    if (m_pAddThread) {
        // quit() takes effect once the running Add has returned, so wait() can block here for as
        // long as that request takes. The worker may be deleted from this thread only because its
        // own thread has ended by then.
        m_pAddThread->quit();
        m_pAddThread->wait();
        delete m_pAddWorker;
        delete m_pAddThread;
    }
}

void QDeviceTreeModel::addCameraByAddress(quint32 nIp)
{
    // Every answer comes by the signal, after this returns, as the real ones do.
    if (!m_pMng) {
        QTimer::singleShot(0, this, [this, nIp] { emit cameraAdded(nIp, -1, QStringLiteral("no manager")); });
        return;
    }
    // The host's own addresses are taken from the interface rows, so only interfaces reported so
    // far can cause a refusal.
    QVector<quint32> vecHostIps;
    for (int g = 0; g < interfaceCount(); ++g) {
        for (const StructAddressEntry& a : GroupAt(g).net.vecAddress)
            vecHostIps.append(a.nIp);
    }
    const QString strRefused = AddressRefusal(nIp, vecHostIps);
    if (!strRefused.isEmpty()) {
        QTimer::singleShot(0, this, [this, nIp, strRefused] { emit cameraAdded(nIp, -1, strRefused); });
        return;
    }
    // The thread is started at the first request and kept for later ones. With one event loop
    // serving them all, requests run one after another in the order they were made.
    if (!m_pAddThread) {
        m_pAddThread = new QThread;
        m_pAddThread->setObjectName(QStringLiteral("DeviceTreeModel add"));
        m_pAddWorker = new AddWorker(m_pMng.data());
        m_pAddWorker->moveToThread(m_pAddThread);
        connect(m_pAddWorker, &AddWorker::requested, m_pAddWorker, &AddWorker::Add, Qt::QueuedConnection);
        connect(m_pAddWorker, &AddWorker::finished, this, &QDeviceTreeModel::OnAddResult, Qt::QueuedConnection);
        m_pAddThread->start();
    }
    emit m_pAddWorker->requested(nIp);
}

// A negative ID is the failure answer of AddRemoteDevice; 0 counts as a valid ID.
void QDeviceTreeModel::OnAddResult(quint32 nIp, int nDeviceID)
{
    emit cameraAdded(nIp, nDeviceID, nDeviceID >= 0 ? QString() : QStringLiteral("not answering"));
}

void QDeviceTreeModel::setRefreshInterval(int nMs)
{
    if (nMs <= 0) {
        m_timerRefresh.stop();
        return;
    }
    m_timerRefresh.start(nMs);
}

// A stopped timer still remembers its last interval, so the running state is checked first and 0
// stands for "off".
int QDeviceTreeModel::refreshInterval() const
{
    return m_timerRefresh.isActive() ? m_timerRefresh.interval() : 0;
}

void QDeviceTreeModel::setRefreshOnChange(bool bOn)
{
    if (m_pMng)
        m_pMng->setRefreshOnChange(bOn);
}

bool QDeviceTreeModel::refreshOnChange() const
{
    return m_pMng && m_pMng->refreshOnChange();
}

// Also the row of the extra last group, whether that group exists yet or not: with two interfaces
// the groups number 2 or 3, the result is 2 both times, and row 2 is where the extra group is or
// would go. Many methods here depend on that group staying last.
int QDeviceTreeModel::interfaceCount() const
{
    return static_cast<int>(m_vecGroups.size()) - (HasOtherGroup() ? 1 : 0);
}

bool QDeviceTreeModel::HasOtherGroup() const
{
    return !m_vecGroups.empty() && m_vecGroups.back()->bOther;
}

// Returns the extra row, inserting it when needed. Call it before opening another begin/end pair,
// since the insertion is a complete model change of its own and such changes must not be nested.
int QDeviceTreeModel::EnsureOtherGroup()
{
    const int nRow = interfaceCount();
    if (HasOtherGroup())
        return nRow;
    beginInsertRows(QModelIndex(), nRow, nRow);
    auto pOther = std::make_unique<Group>();
    pOther->bOther = true;
    m_vecGroups.push_back(std::move(pOther));
    endInsertRows();
    return nRow;
}

// Called after a camera has left the extra row and that change has been closed, because removing
// the row is a separate change.
void QDeviceTreeModel::DropOtherGroupIfEmpty()
{
    if (!HasOtherGroup() || !m_vecGroups.back()->vecCameras.isEmpty())
        return;
    const int nRow = interfaceCount();
    beginRemoveRows(QModelIndex(), nRow, nRow);
    m_vecGroups.pop_back();
    endRemoveRows();
}

int QDeviceTreeModel::cameraCount() const
{
    int n = 0;
    for (const auto& pGroup : m_vecGroups)
        n += pGroup->vecCameras.size();
    return n;
}

QModelIndex QDeviceTreeModel::indexOfDevice(int nDeviceID) const
{
    int nGroup = 0, nRow = 0;
    if (!FindDevice(nDeviceID, nGroup, nRow))
        return QModelIndex();
    return createIndex(nRow, 0, &GroupAt(nGroup));
}

QModelIndex QDeviceTreeModel::indexOfNetWork(int nNetWorkID) const
{
    for (int g = 0; g < interfaceCount(); ++g) {
        if (GroupAt(g).net.nNetWorkID == nNetWorkID)
            return createIndex(g, 0, nullptr);
    }
    return QModelIndex();
}

// Tries three readings in turn: a camera's exact durable key, a USB key without a port, then an
// interface's MAC. The exact match comes first, so a camera whose real key ends in "/-" is found
// directly.
QModelIndex QDeviceTreeModel::indexOfKey(const QString& strKey) const
{
    for (size_t g = 0; g < m_vecGroups.size(); ++g) {
        const QVector<StructDeviceInfo>& cams = m_vecGroups[g]->vecCameras;
        for (int r = 0; r < cams.size(); ++r) {
            if (DurableKey(cams[r]) == strKey)
                return createIndex(r, 0, m_vecGroups[g].get());
        }
    }
    // A USB key of no port ("USB/SN0002/-", as earlier versions gave every USB camera)
    // finds the camera of that serial where no other camera has it.
    if (strKey.endsWith(QLatin1String("/-")) && strKey.startsWith(QLatin1String("USB/"))) {
        // Cuts off "/-", so "USB/SN0002/-" is compared as "USB/SN0002".
        const QStringRef strPlaceless = strKey.leftRef(strKey.size() - 2);
        const QModelIndex found = UniqueCamera([&strPlaceless](const StructDeviceInfo& dev) {
            if (dev.nTLayerType != MV_USB_DEVICE || SerialNumber(dev).isEmpty())
                return false;
            const QString key = DurableKey(dev);
            // The key is cut at its last slash, as a serial number may contain one itself:
            // "USB/SN0002/1-4" gives "USB/SN0002".
            return key.leftRef(key.lastIndexOf(QLatin1Char('/'))) == strPlaceless;
        });
        if (found.isValid())
            return found;
    }
    for (int g = 0; g < interfaceCount(); ++g) {
        const QString& mac = GroupAt(g).net.strMacAddress;
        if (!mac.isEmpty() && mac == strKey)
            return createIndex(g, 0, nullptr);
    }
    return QModelIndex();
}

QModelIndex QDeviceTreeModel::indexOfSerial(const QString& strSerial) const
{
    // Cameras without a serial all share the empty text, which therefore names none of them.
    if (strSerial.isEmpty())
        return QModelIndex();
    return UniqueCamera([&strSerial](const StructDeviceInfo& dev) { return SerialNumber(dev) == strSerial; });
}

// Returns the one camera that matches. No match and several matches both give an invalid index, so
// callers cannot tell the two apart.
QModelIndex QDeviceTreeModel::UniqueCamera(const std::function<bool(const StructDeviceInfo&)>& match) const
{
    QModelIndex found;
    for (size_t g = 0; g < m_vecGroups.size(); ++g) {
        const QVector<StructDeviceInfo>& cams = m_vecGroups[g]->vecCameras;
        for (int r = 0; r < cams.size(); ++r) {
            if (!match(cams[r]))
                continue;
            if (found.isValid())
                return QModelIndex();   // two cameras match: neither is meant
            found = createIndex(r, 0, m_vecGroups[g].get());
        }
    }
    return found;
}

QModelIndex QDeviceTreeModel::otherCamerasIndex() const
{
    return HasOtherGroup() ? createIndex(interfaceCount(), 0, nullptr) : QModelIndex();
}

QModelIndex QDeviceTreeModel::index(int nRow, int nColumn, const QModelIndex& parent) const
{
    if (nRow < 0 || nColumn < 0 || nColumn >= ColumnCount)
        return QModelIndex();
    if (!parent.isValid())
        return nRow < static_cast<int>(m_vecGroups.size()) ? createIndex(nRow, nColumn, nullptr) : QModelIndex();
    // A parent with a pointer is a camera. Of the top rows only column 0 has children, by Qt's
    // convention for trees; rowCount must follow the same rule.
    if (parent.internalPointer() || parent.column() != 0)
        return QModelIndex();   // cameras have no children
    Group* pGroup = &GroupAt(parent.row());
    return nRow < pGroup->vecCameras.size() ? createIndex(nRow, nColumn, pGroup) : QModelIndex();
}

// The parent's row is looked up from the group pointer at each call rather than stored, so it is
// still right after rows above it have gone.
QModelIndex QDeviceTreeModel::parent(const QModelIndex& child) const
{
    const Group* pGroup = child.isValid() ? static_cast<const Group*>(child.internalPointer()) : nullptr;
    return pGroup ? createIndex(GroupRow(pGroup), 0, nullptr) : QModelIndex();
}

int QDeviceTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_vecGroups.size());
    if (parent.internalPointer() || parent.column() != 0)
        return 0;
    return GroupAt(parent.row()).vecCameras.size();
}

int QDeviceTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant QDeviceTreeModel::data(const QModelIndex& index, int nRole) const
{
    // Turns away invalid indexes, those of another model and those past the current rows, which
    // makes the unchecked accesses below possible.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return QVariant();
    const Group* pParent = static_cast<const Group*>(index.internalPointer());
    const int nColumn = index.column();
    if (!pParent) {
        const Group& group = GroupAt(index.row());
        if (nRole == Qt::DisplayRole) {
            // The extra row has text in its first column only and no record, ID or key, so a
            // caller should ask KindRole before it relies on the other roles.
            if (group.bOther)
                return nColumn == NameColumn ? QString::fromLatin1(kOtherRowName) : QString();
            return NetWorkCell(group.net, nColumn);
        }
        switch (nRole) {
        case KindRole: return group.bOther ? OtherCamerasRow : InterfaceRow;
        case RecordRole: return group.bOther ? QVariant() : QVariant::fromValue(group.net);
        case NetWorkIdRole: return group.bOther ? QVariant() : QVariant(group.net.nNetWorkID);
        case DurableKeyRole: return group.bOther ? QVariant() : QVariant(group.net.strMacAddress);
        default: return QVariant();
        }
    }
    const StructDeviceInfo& dev = pParent->vecCameras[index.row()];
    switch (nRole) {
    case Qt::DisplayRole: return DeviceCell(dev, nColumn);
    case Qt::ToolTipRole:
        return nColumn == StatusColumn ? QVariant(AccessStatusSentence(static_cast<int>(dev.nAccessStatus))) : QVariant();
    case KindRole: return CameraRow;
    case RecordRole: return QVariant::fromValue(dev);
    case DeviceIdRole: return dev.nDeviceID;
    // The interface is the one the camera is listed under, and there is none in the extra row.
    case NetWorkIdRole:
        return pParent->bOther ? QVariant() : QVariant(pParent->net.nNetWorkID);
    case AccessStatusRole: return static_cast<int>(dev.nAccessStatus);
    case StatusSentenceRole: return AccessStatusSentence(static_cast<int>(dev.nAccessStatus));
    case DurableKeyRole: return DurableKey(dev);
    default: return QVariant();
    }
}

QVariant QDeviceTreeModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const
{
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return QVariant();
    static const char* const kNames[ColumnCount] = {
        "Name", "ID", "Transport", "Status", "Address", "MAC", "Serial", "Model", "Manufacturer", "Details"};
    return nSection >= 0 && nSection < ColumnCount ? QVariant(QString::fromLatin1(kNames[nSection])) : QVariant();
}

Qt::ItemFlags QDeviceTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Lets views skip asking cameras for children.
    if (index.internalPointer())
        f |= Qt::ItemNeverHasChildren;
    return f;
}

QHash<int, QByteArray> QDeviceTreeModel::roleNames() const
{
    // Starts from the base class's names, so that the standard roles stay available under their
    // usual names.
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(KindRole, "kind");
    names.insert(RecordRole, "record");
    names.insert(DeviceIdRole, "deviceId");
    names.insert(NetWorkIdRole, "netWorkId");
    names.insert(AccessStatusRole, "accessStatus");
    names.insert(StatusSentenceRole, "statusSentence");
    names.insert(DurableKeyRole, "durableKey");
    return names;
}

// The row is not checked, so callers must pass an existing one. Though the method is const, the
// group it returns can be changed, because constness does not reach through the pointers in
// m_vecGroups.
QDeviceTreeModel::Group& QDeviceTreeModel::GroupAt(int nRow) const
{
    return *m_vecGroups[static_cast<size_t>(nRow)];
}

int QDeviceTreeModel::GroupRow(const Group* pGroup) const
{
    for (size_t g = 0; g < m_vecGroups.size(); ++g) {
        if (m_vecGroups[g].get() == pGroup)
            return static_cast<int>(g);
    }
    return -1;
}

// The interfaces are copied in row order, so the index that HostNetWorkIndex finds is also a row.
// A camera without a home gets interfaceCount(), a row that may not exist yet; callers must go
// through EnsureOtherGroup before using it.
int QDeviceTreeModel::HomeGroupRow(const StructDeviceInfo& dev) const
{
    QVector<StructNetWork> vecNetWorks;
    vecNetWorks.reserve(interfaceCount());
    for (int g = 0; g < interfaceCount(); ++g)
        vecNetWorks.append(GroupAt(g).net);
    const int nHost = HostNetWorkIndex(dev, vecNetWorks);
    return nHost >= 0 ? nHost : interfaceCount();
}

bool QDeviceTreeModel::FindDevice(int nDeviceID, int& nGroupRow, int& nRow) const
{
    for (size_t g = 0; g < m_vecGroups.size(); ++g) {
        const QVector<StructDeviceInfo>& cams = m_vecGroups[g]->vecCameras;
        for (int r = 0; r < cams.size(); ++r) {
            if (cams[r].nDeviceID == nDeviceID) {
                nGroupRow = static_cast<int>(g);
                nRow = r;
                return true;
            }
        }
    }
    return false;
}

// Moves a camera to the end of another group, creating the extra row first if that is the target
// and dropping it afterwards if it has become empty. The two groups must differ, as Qt refuses to
// move a row onto its own place. The record itself is not changed here.
void QDeviceTreeModel::MoveCamera(int nFromGroup, int nFromRow, int nToGroup)
{
    // Done before the move is announced, since both parents must exist by then. The new row goes
    // in last, so nFromGroup stays right.
    if (nToGroup == interfaceCount())
        nToGroup = EnsureOtherGroup();
    Group& from = GroupAt(nFromGroup);
    Group& to = GroupAt(nToGroup);
    beginMoveRows(index(nFromGroup, 0), nFromRow, nFromRow, index(nToGroup, 0), to.vecCameras.size());
    to.vecCameras.append(from.vecCameras.takeAt(nFromRow));
    endMoveRows();
    if (from.bOther)
        DropOtherGroupIfEmpty();
}

// Call it after the new record is stored, because views read the cells again when the signal
// arrives. vecChanged holds one flag per column; with columns 2, 3 and 5 set, one signal covers 2
// to 3 and another covers 5.
void QDeviceTreeModel::EmitChangedCells(const QModelIndex& parent, int nRow, const QVector<bool>& vecChanged,
                                        bool bRecordChanged)
{
    // One dataChanged per run of neighbouring changed cells.
    for (int c = 0; c < vecChanged.size();) {
        if (!vecChanged[c]) {
            ++c;
            continue;
        }
        int nLast = c;
        while (nLast + 1 < vecChanged.size() && vecChanged[nLast + 1])
            ++nLast;
        emit dataChanged(index(nRow, c, parent), index(nRow, nLast, parent));
        c = nLast + 1;
    }
    // The record roles answer on every column: one more signal for the whole row, naming
    // only those roles, so that a view repaints no cell whose text stayed.
    if (bRecordChanged) {
        emit dataChanged(index(nRow, 0, parent), index(nRow, ColumnCount - 1, parent),
                         {KindRole, RecordRole, DeviceIdRole, NetWorkIdRole, AccessStatusRole, StatusSentenceRole,
                          DurableKeyRole});
    }
}

// Inserts, updates or removes an interface's row by its ID. Cameras are not placed anew when an
// interface appears or changes its address: that happens in OnDevice, at each camera's next
// signal.
void QDeviceTreeModel::OnNetWork(const QVariant& dataVar, bool bDelete)
{
    if (!dataVar.canConvert<StructNetWork>())
        return;
    const StructNetWork net = dataVar.value<StructNetWork>();
    int nRow = -1;
    for (int g = 0; g < interfaceCount(); ++g) {
        if (GroupAt(g).net.nNetWorkID == net.nNetWorkID) {
            nRow = g;
            break;
        }
    }
    if (bDelete) {
        if (nRow < 0)
            return;
        // Its cameras are still known: they wait under the last row for their own signal.
        Group& gone = GroupAt(nRow);
        if (!gone.vecCameras.isEmpty()) {
            // The extra row is added behind all others, so nRow still points to the interface that
            // is going.
            const int nOther = EnsureOtherGroup();
            Group& other = GroupAt(nOther);
            // The cameras are moved out as a step of their own before the row is removed;
            // otherwise views would lose them, and any selection on them, with their parent.
            beginMoveRows(index(nRow, 0), 0, gone.vecCameras.size() - 1, index(nOther, 0), other.vecCameras.size());
            other.vecCameras += gone.vecCameras;
            gone.vecCameras.clear();
            endMoveRows();
        }
        beginRemoveRows(QModelIndex(), nRow, nRow);
        m_vecGroups.erase(m_vecGroups.begin() + nRow);
        endRemoveRows();
        return;
    }
    if (nRow < 0) {
        // The new row goes in front of the extra one, which has to stay last.
        const int nAt = interfaceCount();
        beginInsertRows(QModelIndex(), nAt, nAt);
        auto pGroup = std::make_unique<Group>();
        pGroup->net = net;
        m_vecGroups.insert(m_vecGroups.begin() + nAt, std::move(pGroup));
        endInsertRows();
        return;
    }
    Group& group = GroupAt(nRow);
    // Both comparisons need the old record, so they come before the assignment.
    const QVector<bool> vecChanged = ChangedCells(group.net, net);
    const bool bRecordChanged = !SameRecord(group.net, net);
    group.net = net;
    EmitChangedCells(QModelIndex(), nRow, vecChanged, bRecordChanged);
}

// Inserts, updates or removes a camera by its ID. An update can have two parts: the camera first
// moves to its new home group with its old record, and then the record is replaced and the
// differences are announced.
void QDeviceTreeModel::OnDevice(const QVariant& dataVar, bool bDelete)
{
    if (!dataVar.canConvert<StructDeviceInfo>())
        return;
    const StructDeviceInfo dev = dataVar.value<StructDeviceInfo>();
    int nGroup = -1, nRow = -1;
    const bool bKnown = FindDevice(dev.nDeviceID, nGroup, nRow);
    if (bDelete) {
        if (!bKnown)
            return;
        beginRemoveRows(index(nGroup, 0), nRow, nRow);
        GroupAt(nGroup).vecCameras.remove(nRow);
        endRemoveRows();
        if (GroupAt(nGroup).bOther)
            DropOtherGroupIfEmpty();
        return;
    }
    int nHome = HomeGroupRow(dev);
    if (!bKnown) {
        // The extra row is created only now, when a camera is sure to go into it.
        if (nHome == interfaceCount())
            nHome = EnsureOtherGroup();
        Group& home = GroupAt(nHome);
        const int nAt = home.vecCameras.size();
        beginInsertRows(index(nHome, 0), nAt, nAt);
        home.vecCameras.append(dev);
        endInsertRows();
        return;
    }
    if (nHome != nGroup) {
        // The home group is remembered by pointer because its row number may not hold after the
        // move. Null means that the extra row does not exist yet and will be made by MoveCamera.
        const Group* pHome = nHome < static_cast<int>(m_vecGroups.size()) ? &GroupAt(nHome) : nullptr;
        MoveCamera(nGroup, nRow, nHome);
        // Rows may have shifted: the last row came or went.
        nGroup = pHome ? GroupRow(pHome) : interfaceCount();
        // MoveCamera appends, so the camera is now the last one in its group.
        nRow = GroupAt(nGroup).vecCameras.size() - 1;
    }
    // This refers to the stored record, so all three comparisons below must be made before it is
    // overwritten.
    StructDeviceInfo& held = GroupAt(nGroup).vecCameras[nRow];
    const QVector<bool> vecChanged = ChangedCells(held, dev);
    const QVector<FieldChange> vecFields = ChangedFields(held, dev);
    const bool bRecordChanged = !SameRecord(held, dev);
    held = dev;
    EmitChangedCells(index(nGroup, 0), nRow, vecChanged, bRecordChanged);
    // Sent after the record and the cells are up to date, so a listener that reads the model gets
    // the new values. A difference that touches none of the named fields sends neither signal, and
    // a newly inserted camera is announced by its row alone.
    if (!vecFields.isEmpty()) {
        QStringList listFields;
        for (const FieldChange& c : vecFields)
            listFields.append(c.strField);
        emit cameraChanged(dev.nDeviceID, listFields);
        emit cameraUpdated(dev.nDeviceID, vecFields);
    }
}

#include "QDeviceTreeModel.moc"
