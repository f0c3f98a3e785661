/*
 * Shows the PCs under a topic prefix, with their interfaces and cameras, as a Qt tree model fed by
 * MQTT messages. A message goes from the client into the FleetPicture, which holds the data; a
 * change there marks the model dirty and starts a short timer, and Rebuild then lays out the tree
 * anew. The tree nodes hold only positions and keys, so data() looks the values up in the picture
 * each time. Start replaces picture and tree together, and a second timer refreshes the status
 * texts that change with time alone.
 */
#include "QFleetModel.h"

#include <DeviceEnumMng/QDeviceTreeModel.h>

#include "FleetPicture.h"
#include "MqttClient.h"

namespace {

// The model renews itself at most this often.
constexpr int kRebuildMs = 100;
// The "offline for ..." texts are renewed this often.
constexpr int kTickMs = 1000;

// Divisions round down and the unit changes at two of the next one: 119 gives "119 s", 120 gives
// "2 min", 7199 gives "119 min" and 7200 gives "2 h". A start time ahead of now, as after a clock
// change, counts as 0 s.
QString SinceText(const QDateTime& since, const QDateTime& now)
{
    const qint64 s = qMax<qint64>(0, since.secsTo(now));
    if (s < 120)
        return QStringLiteral("%1 s").arg(s);
    if (s < 7200)
        return QStringLiteral("%1 min").arg(s / 60);
    return QStringLiteral("%1 h").arg(s / 3600);
}

} // namespace

// One row of the tree. The nodes lie in one vector and refer to each other by their position in
// it, which is also the internalId of a QModelIndex. Positions hold until the next reset of the
// vector, so it may be refilled only between beginResetModel and endResetModel.
struct QFleetModel::Node
{
    enum Kind { Root, Pc, Interface, Other, Camera } kind = Root;
    int nParent = -1;
    // The row among the parent's children, kept so that parent() need not search for it.
    int nRow = 0;
    QString strHost;          // the PC's key
    int nItem = -1;           // index in the PC's interfaces or cameras
    std::vector<int> vecChildren;
};

QFleetModel::QFleetModel(QObject* pParent)
    : QAbstractItemModel(pParent)
    , m_pPicture(std::make_unique<FleetPicture>(QString()))
{
    // Node 0 is the invisible root. It must exist from the start, because Tick reads it without a
    // check and an invalid QModelIndex stands for it.
    m_vecNodes.resize(1);
    m_timerRebuild.setSingleShot(true);
    m_timerRebuild.setInterval(kRebuildMs);
    connect(&m_timerRebuild, &QTimer::timeout, this, &QFleetModel::Rebuild);
    m_timerTick.setInterval(kTickMs);
    connect(&m_timerTick, &QTimer::timeout, this, &QFleetModel::Tick);
    m_timerTick.start();
}

QFleetModel::~QFleetModel()
{
    Stop();
}

// Ends an earlier connection first, even when the new settings then turn out bad. Waits up to
// nWaitMs in the calling thread for the broker's answer.
bool QFleetModel::Start(const PublishSettings& settings, QString* pError, int nWaitMs)
{
    Stop();
    PublishTarget target;
    QString strError;
    // Success is judged by strError alone, which works because ParsePublishUrl sets a sentence on
    // each of its false returns.
    if (ParsePublishUrl(settings.strUrl, target, strError))
        strError = MqttClient::TlsProblem(target);
    if (!strError.isEmpty()) {
        if (pError)
            *pError = strError;
        return false;
    }
    // Picture and nodes change inside one reset, since data() reads both. A bad URL returns before
    // this point and leaves the old tree on view; a failed Connect leaves an empty one.
    beginResetModel();
    m_pPicture = std::make_unique<FleetPicture>(target.strPrefix);
    m_vecNodes.assign(1, Node());
    endResetModel();

    MqttClient::Config config = MqttClient::ConfigFor(target, settings);
    // For the prefix plant/line1 this is plant/line1/+/#: '+' stands for the PC name and '#' for
    // what follows it, so plant/line1/pc1/state matches.
    config.strSubscription = target.strPrefix + QStringLiteral("/+/#");
    auto* pClient = new MqttClient(this);
    // The receivers are attached before Connect starts the network thread, so the answer to the
    // first login is reported through connectionChanged as well.
    connect(pClient, &MqttClient::messageReceived, this,
            [this](const QString& strTopic, const QByteArray& payload, bool) { OnMessage(strTopic, payload); });
    connect(pClient, &MqttClient::connected, this, [this](int nResult, const QString& strReason) {
        m_bConnected = nResult == 0;
        emit connectionChanged(m_bConnected, strReason);
    });
    connect(pClient, &MqttClient::disconnected, this, [this](const QString& strReason) {
        m_bConnected = false;
        // What this view knew may be old now: every PC shows as not online until the
        // broker's retained messages come again.
        m_pPicture->ConnectionLost(QDateTime::currentDateTimeUtc());
        m_bDirty = true;
        m_timerRebuild.start();
        emit connectionChanged(false, strReason);
    });
    strError = pClient->Connect(config, nWaitMs);
    if (!strError.isEmpty()) {
        delete pClient;
        if (pError)
            *pError = strError;
        return false;
    }
    // Set only after a successful login, so that Stop and SkippedMessages never meet a client that
    // failed to connect.
    m_pClient = pClient;
    m_bConnected = true;
    return true;
}

// Picture and nodes stay as they are, so the last known tree remains on view until Start replaces
// it. Without a client this does nothing.
void QFleetModel::Stop()
{
    if (m_pClient == nullptr)
        return;
    m_pClient->Close(QString(), QByteArray(), 0);
    delete m_pClient;
    m_pClient = nullptr;
    m_bConnected = false;
}

void QFleetModel::Accept(const QString& strTopic, const QByteArray& payload)
{
    OnMessage(strTopic, payload);
}

void QFleetModel::OnMessage(const QString& strTopic, const QByteArray& payload)
{
    const int nSkippedBefore = m_pPicture->Skipped();
    if (m_pPicture->Accept(strTopic, payload, QDateTime::currentDateTimeUtc())) {
        m_bDirty = true;
        // A running timer is not restarted, so a steady stream of messages cannot put off the
        // renewal: changes at 0, 40 and 90 ms show together at about 100 ms.
        if (!m_timerRebuild.isActive())
            m_timerRebuild.start();
    }
    // The counter is compared because Accept's result says only whether the tree needs renewal,
    // not whether a message was skipped.
    if (m_pPicture->Skipped() != nSkippedBefore)
        emit noteAdded(m_pPicture->LastNote());
}

int QFleetModel::PcCount() const
{
    return m_pPicture->Pcs().size();
}

int QFleetModel::CameraCount() const
{
    int n = 0;
    for (const FleetPc& pc : m_pPicture->Pcs())
        n += pc.vecCameras.size();
    return n;
}

int QFleetModel::SkippedMessages() const
{
    // Adds what the picture skipped to what the client dropped before it got here. The client's
    // part goes away with the client in Stop.
    return m_pPicture->Skipped() + (m_pClient ? m_pClient->DroppedMessages() : 0);
}

// Lays out the whole tree from the picture. A PC with interface 3 and two cameras, of which only
// the first has host ID 3, gives nodes 0 root, 1 PC, 2 interface, 3 first camera, 4 "other
// cameras" and 5 second camera.
void QFleetModel::Rebuild()
{
    if (!m_bDirty)
        return;
    m_bDirty = false;
    beginResetModel();
    m_vecNodes.assign(1, Node());
    // Appends a node and returns its position. The parent is addressed by index each time, because
    // push_back may move the vector's contents and would leave a reference dangling.
    auto add = [this](int nParent, Node node) {
        node.nParent = nParent;
        node.nRow = static_cast<int>(m_vecNodes[static_cast<size_t>(nParent)].vecChildren.size());
        m_vecNodes.push_back(node);
        const int nIndex = static_cast<int>(m_vecNodes.size()) - 1;
        m_vecNodes[static_cast<size_t>(nParent)].vecChildren.push_back(nIndex);
        return nIndex;
    };
    for (const FleetPc& pc : m_pPicture->Pcs()) {
        Node pcNode;
        pcNode.kind = Node::Pc;
        pcNode.strHost = pc.strHost;
        const int nPc = add(0, pcNode);
        // Marks the cameras that already have a row, so that each gets exactly one, even if two
        // interfaces carry the same ID; the first of them then takes it.
        QVector<bool> vecPlaced(pc.vecCameras.size(), false);
        for (int i = 0; i < pc.vecInterfaces.size(); ++i) {
            Node netNode;
            netNode.kind = Node::Interface;
            netNode.strHost = pc.strHost;
            netNode.nItem = i;
            const int nNet = add(nPc, netNode);
            for (int c = 0; c < pc.vecCameras.size(); ++c) {
                if (vecPlaced[c] || pc.vecCameras[c].nHostId != pc.vecInterfaces[i].nId)
                    continue;
                vecPlaced[c] = true;
                Node camNode;
                camNode.kind = Node::Camera;
                camNode.strHost = pc.strHost;
                camNode.nItem = c;
                add(nNet, camNode);
            }
        }
        // Cameras whose host ID matches none of the PC's interfaces are gathered under one extra
        // row, which is left out when there are none.
        if (vecPlaced.contains(false)) {
            Node otherNode;
            otherNode.kind = Node::Other;
            otherNode.strHost = pc.strHost;
            const int nOther = add(nPc, otherNode);
            for (int c = 0; c < pc.vecCameras.size(); ++c) {
                if (vecPlaced[c])
                    continue;
                Node camNode;
                camNode.kind = Node::Camera;
                camNode.strHost = pc.strHost;
                camNode.nItem = c;
                add(nOther, camNode);
            }
        }
    }
    endResetModel();
    // Sent after the reset has ended, so that receivers can already ask for the new rows.
    emit pictureChanged();
}

void QFleetModel::Tick()
{
    // Only the PCs' status texts move with time.
    const std::vector<int>& pcs = m_vecNodes[0].vecChildren;
    // Without PCs the last row would be -1 and the signal would carry invalid indexes.
    if (pcs.empty())
        return;
    emit dataChanged(index(0, StatusColumn), index(static_cast<int>(pcs.size()) - 1, StatusColumn), {Qt::DisplayRole});
}

QModelIndex QFleetModel::index(int nRow, int nColumn, const QModelIndex& parent) const
{
    // An invalid parent means the root, node 0.
    const size_t nParent = parent.isValid() ? static_cast<size_t>(parent.internalId()) : 0;
    if (nParent >= m_vecNodes.size() || nColumn < 0 || nColumn >= ColumnCount || nRow < 0)
        return QModelIndex();
    const std::vector<int>& children = m_vecNodes[nParent].vecChildren;
    if (static_cast<size_t>(nRow) >= children.size())
        return QModelIndex();
    return createIndex(nRow, nColumn, static_cast<quintptr>(children[static_cast<size_t>(nRow)]));
}

QModelIndex QFleetModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() >= m_vecNodes.size())
        return QModelIndex();
    const int nParent = m_vecNodes[static_cast<size_t>(child.internalId())].nParent;
    // PCs hang from node 0, which has no index of its own, so their parent is the invalid index.
    if (nParent <= 0)
        return QModelIndex();
    return createIndex(m_vecNodes[static_cast<size_t>(nParent)].nRow, 0, static_cast<quintptr>(nParent));
}

int QFleetModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children; otherwise a view would find the same subtree
    // under every column.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const size_t n = parent.isValid() ? static_cast<size_t>(parent.internalId()) : 0;
    return n < m_vecNodes.size() ? static_cast<int>(m_vecNodes[n].vecChildren.size()) : 0;
}

int QFleetModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant QFleetModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const
{
    if (orientation != Qt::Horizontal || nRole != Qt::DisplayRole)
        return QVariant();
    switch (nSection) {
    case NameColumn: return QStringLiteral("PC / interface / camera");
    case StatusColumn: return QStringLiteral("Status");
    case AddressColumn: return QStringLiteral("Address");
    case MacColumn: return QStringLiteral("MAC");
    case SerialColumn: return QStringLiteral("Serial");
    case ModelColumn: return QStringLiteral("Model");
    default: return QVariant();
    }
}

// Fleet roles are answered for each kind of row, so a camera row also tells its PC's name and
// whether that PC is online. The other roles depend on the kind.
QVariant QFleetModel::data(const QModelIndex& index, int nRole) const
{
    if (!index.isValid() || index.internalId() >= m_vecNodes.size())
        return QVariant();
    const Node& node = m_vecNodes[static_cast<size_t>(index.internalId())];
    // The picture can change before Rebuild renews the nodes, so a node's PC may be gone by now,
    // or its list shorter than nItem. Hence this lookup and the range checks below; such a row
    // shows nothing until the renewal.
    const auto it = m_pPicture->Pcs().constFind(node.strHost);
    if (it == m_pPicture->Pcs().constEnd())
        return QVariant();
    const FleetPc& pc = *it;
    // An unknown state counts as not online here; the status text of the PC row keeps the two
    // apart.
    if (nRole == FleetOnlineRole)
        return pc.bStateKnown && pc.bOnline;
    if (nRole == FleetHostRole)
        return pc.strHost;
    const int nColumn = index.column();
    switch (node.kind) {
    case Node::Pc:
        // PC rows report the same kind as interface rows, so KindRole alone cannot tell them
        // apart. A PC row gives no DurableKeyRole, an interface row gives its MAC.
        if (nRole == QDeviceTreeModel::KindRole)
            return static_cast<int>(QDeviceTreeModel::InterfaceRow);
        if (nRole != Qt::DisplayRole)
            return QVariant();
        if (nColumn == NameColumn)
            return pc.strHost;
        if (nColumn == StatusColumn) {
            if (!pc.bStateKnown)
                return QStringLiteral("state not known");
            // Counts the PC's whole camera list, including those under "other cameras".
            if (pc.bOnline)
                return QStringLiteral("online, %1 cameras").arg(pc.vecCameras.size());
            return QStringLiteral("offline for %1").arg(SinceText(pc.stateSince, QDateTime::currentDateTimeUtc()));
        }
        return QVariant();
    case Node::Interface: {
        if (node.nItem < 0 || node.nItem >= pc.vecInterfaces.size())
            return QVariant();
        const FleetInterface& net = pc.vecInterfaces[node.nItem];
        if (nRole == QDeviceTreeModel::KindRole)
            return static_cast<int>(QDeviceTreeModel::InterfaceRow);
        if (nRole == QDeviceTreeModel::DurableKeyRole)
            return net.strMac;
        if (nRole != Qt::DisplayRole)
            return QVariant();
        switch (nColumn) {
        case NameColumn: return net.strName;
        case AddressColumn: return net.strAddress;
        case MacColumn: return net.strMac;
        default: return QVariant();
        }
    }
    case Node::Other:
        if (nRole == QDeviceTreeModel::KindRole)
            return static_cast<int>(QDeviceTreeModel::OtherCamerasRow);
        if (nRole == Qt::DisplayRole && nColumn == NameColumn)
            return QStringLiteral("other cameras");
        return QVariant();
    case Node::Camera: {
        if (node.nItem < 0 || node.nItem >= pc.vecCameras.size())
            return QVariant();
        const FleetCamera& cam = pc.vecCameras[node.nItem];
        if (nRole == QDeviceTreeModel::KindRole)
            return static_cast<int>(QDeviceTreeModel::CameraRow);
        if (nRole == QDeviceTreeModel::AccessStatusRole)
            return cam.nStatus;
        if (nRole == QDeviceTreeModel::DurableKeyRole)
            return cam.strKey;
        if (nRole == QDeviceTreeModel::DeviceIdRole)
            return cam.nId;
        if (nRole != Qt::DisplayRole)
            return QVariant();
        switch (nColumn) {
        // A camera without a name shows its serial number, so that its row can still be
        // recognised.
        case NameColumn: return cam.strName.isEmpty() ? cam.strSerial : cam.strName;
        case StatusColumn: return QStringLiteral("%1 (%2)").arg(cam.strStatusWord).arg(cam.nStatus);
        case AddressColumn: return cam.strIp;
        case MacColumn: return cam.strMac;
        case SerialColumn: return cam.strSerial;
        case ModelColumn: return cam.strModel;
        default: return QVariant();
        }
    }
    case Node::Root:
        break;
    }
    return QVariant();
}
