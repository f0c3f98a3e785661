#include "DeviceEnumPublish.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSysInfo>

#include <DeviceEnumMng/DeviceEnumJson.h>
#include <DeviceEnumMng/DeviceEnumText.h>

#include "MqttClient.h"

using namespace DeviceEnumJson;

namespace {

const QByteArray kOnline = QByteArrayLiteral("online");
const QByteArray kOffline = QByteArrayLiteral("offline");
// How long a clean stop waits for the broker to take "offline".
constexpr int kCloseWaitMs = 2000;

// A file the user named for TLS: its sentence when it cannot be read.
QString FileProblem(const char* szWhat, const QString& strPath)
{
    if (strPath.isEmpty())
        return QString();
    const QFileInfo info(strPath);
    if (!info.isFile() || !info.isReadable())
        return QStringLiteral("%1 '%2' is not a readable file").arg(QString::fromLatin1(szWhat), strPath);
    return QString();
}

} // namespace

QDevicePublisher::QDevicePublisher(QObject* parent)
    : QObject(parent)
{
}

QDevicePublisher::~QDevicePublisher()
{
    Stop();
}

QString QDevicePublisher::Topic(const char* szKind) const
{
    return m_target.strPrefix + QLatin1Char('/') + m_strHostName + QLatin1Char('/') + QString::fromLatin1(szKind);
}

bool QDevicePublisher::Start(const PublishSettings& settings, QString* pError, bool* pBadInput, int nWaitMs)
{
    auto fail = [pError, pBadInput](const QString& strWhy, bool bBadInput) {
        if (pError)
            *pError = strWhy;
        if (pBadInput)
            *pBadInput = bBadInput;
        return false;
    };
    Stop();
    QString strError;
    PublishTarget target;
    if (!ParsePublishUrl(settings.strUrl, target, strError))
        return fail(strError, true);
    const QString hostName = settings.strHostName.isEmpty() ? QSysInfo::machineHostName() : settings.strHostName;
    if (!IsPublishHostName(hostName))
        return fail(QStringLiteral("the PC's name for publishing must be 1 to 64 characters without '/', '+', '#' "
                                   "or control characters"), true);
    if (!settings.strPassword.isEmpty() && target.strUser.isEmpty())
        return fail(QStringLiteral("a password was given but the broker URL names no user (mqtt://user@host/prefix)"), true);
    if (!target.bTls && !(settings.strCaFile.isEmpty() && settings.strCertFile.isEmpty() && settings.strKeyFile.isEmpty()))
        return fail(QStringLiteral("CA and client certificate files need an mqtts:// URL"), true);
    strError = MqttClient::TlsProblem(target);
    if (!strError.isEmpty())
        return fail(strError, true);
    if (settings.strCertFile.isEmpty() != settings.strKeyFile.isEmpty())
        return fail(QStringLiteral("a client certificate needs its key, and a key its certificate"), true);
    for (const QString& problem : {FileProblem("the CA file", settings.strCaFile),
                                   FileProblem("the client certificate", settings.strCertFile),
                                   FileProblem("the client key", settings.strKeyFile)}) {
        if (!problem.isEmpty())
            return fail(problem, true);
    }
    m_target = target;
    m_strHostName = hostName;

    MqttClient::Config config = MqttClient::ConfigFor(target, settings);
    // One session per PC and prefix: a publisher restarted on the same PC takes over its
    // old session instead of beside it.
    config.strClientId = QStringLiteral("devenum:") + target.strPrefix + QLatin1Char('/') + hostName;
    config.strWillTopic = Topic("state");
    config.willPayload = kOffline;

    auto* pClient = new MqttClient(this);
    strError = pClient->Connect(config, nWaitMs);
    if (!strError.isEmpty()) {
        delete pClient;
        return fail(strError, false);
    }
    m_pClient = pClient;
    connect(m_pClient, &MqttClient::connected, this, &QDevicePublisher::OnConnected);
    connect(m_pClient, &MqttClient::disconnected, this, &QDevicePublisher::OnDisconnected);
    m_bConnected = true;
    Publish("state", kOnline, true);
    // The lists follow at the end of the first cycle: an empty list now would read as
    // every camera gone.
    // The first connection's own answer arrives queued as well: it is the one just handled.
    m_bSkipFirstConnected = true;
    return true;
}

void QDevicePublisher::Attach(QDeviceEnumMng* pMng)
{
    delete m_pMngConnections;
    m_pMngConnections = nullptr;
    if (pMng == nullptr)
        return;
    // The connections live in a child object, so that detaching removes them all.
    m_pMngConnections = new QObject(this);
    QObject* ctx = m_pMngConnections;
    connect(pMng, &QDeviceEnumMng::SigNewNetWork, ctx, [this](QVariant v) { OnNetWork(v, false); });
    connect(pMng, &QDeviceEnumMng::SigUpdateNetWorkInfo, ctx, [this](QVariant v) { OnNetWork(v, false); });
    connect(pMng, &QDeviceEnumMng::SigDeleteNetWork, ctx, [this](QVariant v) { OnNetWork(v, true); });
    connect(pMng, &QDeviceEnumMng::SigNewDevice, ctx, [this](QVariant v) { OnDevice(v, false); });
    connect(pMng, &QDeviceEnumMng::SigUpdateDeviceInfo, ctx, [this](QVariant v) { OnDevice(v, false); });
    connect(pMng, &QDeviceEnumMng::SigDeleteDevice, ctx, [this](QVariant v) { OnDevice(v, true); });
    connect(pMng, &QDeviceEnumMng::SigEndEnumThread, ctx, [this] { OnEndCycle(); });
}

void QDevicePublisher::Stop()
{
    delete m_pMngConnections;
    m_pMngConnections = nullptr;
    if (m_pClient == nullptr)
        return;
    m_pClient->Close(Topic("state"), kOffline, kCloseWaitMs);
    delete m_pClient;
    m_pClient = nullptr;
    m_bConnected = false;
}

bool QDevicePublisher::IsConnected() const
{
    return m_bConnected;
}

void QDevicePublisher::Publish(const char* szKind, const QByteArray& payload, bool bRetain)
{
    // While the connection is down nothing is queued: on its return the state and both
    // lists are published whole, which is all a subscriber needs.
    if (m_pClient == nullptr || !m_bConnected)
        return;
    m_pClient->Publish(Topic(szKind), payload, bRetain);
}

namespace {

// Takes a record's signal into the picture (map, by ID) and says which signal's event line
// it makes: a record not known yet is new; an update that changes no field makes none
// (nullptr), one that does puts its changed fields in changes.
template <typename Record>
const char* Follow(QMap<int, Record>& map, int nId, const Record& record, bool bDelete, const char* szNew,
                   const char* szUpdate, const char* szDelete, QVector<DeviceEnumText::FieldChange>& changes)
{
    const auto known = map.constFind(nId);
    const bool bUpdate = !bDelete && known != map.constEnd();
    if (bUpdate)
        changes = DeviceEnumText::ChangedFields(*known, record);
    if (bDelete)
        map.remove(nId);
    else
        map.insert(nId, record);
    if (!bUpdate)
        return bDelete ? szDelete : szNew;
    return changes.isEmpty() ? nullptr : szUpdate;
}

} // namespace

void QDevicePublisher::OnNetWork(const QVariant& dataVar, bool bDelete)
{
    if (!dataVar.canConvert<StructNetWork>())
        return;
    const StructNetWork net = dataVar.value<StructNetWork>();
    QVector<DeviceEnumText::FieldChange> changes;
    const char* szSignal = Follow(m_mapNetWorks, net.nNetWorkID, net, bDelete, "SigNewNetWork", "SigUpdateNetWorkInfo",
                                  "SigDeleteNetWork", changes);
    if (szSignal == nullptr)
        return;
    Publish("events", NetWorkSignalLine(szSignal, net, changes.isEmpty() ? nullptr : &changes).toUtf8(), false);
}

void QDevicePublisher::OnDevice(const QVariant& dataVar, bool bDelete)
{
    if (!dataVar.canConvert<StructDeviceInfo>())
        return;
    const StructDeviceInfo dev = dataVar.value<StructDeviceInfo>();
    QVector<DeviceEnumText::FieldChange> changes;
    const char* szSignal = Follow(m_mapDevices, dev.nDeviceID, dev, bDelete, "SigNewDevice", "SigUpdateDeviceInfo",
                                  "SigDeleteDevice", changes);
    if (szSignal == nullptr)
        return;
    const QVector<StructNetWork> netWorks = m_mapNetWorks.values().toVector();
    const int nHost = DeviceEnumText::HostNetWorkIndex(dev, netWorks);
    const int nHostID = nHost >= 0 ? netWorks[nHost].nNetWorkID : -1;
    Publish("events", DeviceSignalLine(szSignal, dev, nHostID, changes.isEmpty() ? nullptr : &changes).toUtf8(), false);
    // A camera gone is published at once, not only at the end of the cycle.
    if (bDelete)
        PublishLists(false);
}

void QDevicePublisher::OnEndCycle()
{
    m_bCycleSeen = true;
    PublishLists(false);
}

namespace {

QString ListDocument(const char* szType, const QString& strHost, const QString& strItems)
{
    JsonObject o;
    o.Add(QStringLiteral("type"), szType).Add(QStringLiteral("host"), strHost)
        .Add(QStringLiteral("time"), TimeText(QDateTime())).AddRaw(QString::fromLatin1(szType), strItems);
    return o.Text();
}

} // namespace

QString QDevicePublisher::InterfaceItems() const
{
    QStringList items;
    for (const StructNetWork& net : m_mapNetWorks)
        items.append(NetWorkJson(net).Text());
    return JsonArray(items);
}

QString QDevicePublisher::CameraItems() const
{
    const QVector<StructNetWork> netWorks = m_mapNetWorks.values().toVector();
    QStringList items;
    for (const StructDeviceInfo& dev : m_mapDevices) {
        const int nHost = DeviceEnumText::HostNetWorkIndex(dev, netWorks);
        items.append(DeviceJson(dev, nHost >= 0 ? netWorks[nHost].nNetWorkID : -1).Text());
    }
    return JsonArray(items);
}

QByteArray QDevicePublisher::InterfacesDocument() const
{
    return ListDocument("interfaces", m_strHostName, InterfaceItems()).toUtf8();
}

QByteArray QDevicePublisher::CamerasDocument() const
{
    return ListDocument("cameras", m_strHostName, CameraItems()).toUtf8();
}

void QDevicePublisher::PublishLists(bool bForce)
{
    if (m_pClient == nullptr || !m_bConnected || !m_bCycleSeen)
        return;
    // Compared without their time, so that an unchanged list is not published again.
    const QString interfaces = InterfaceItems();
    const QString cameras = CameraItems();
    if (bForce || interfaces != m_strPublishedInterfaces) {
        Publish("interfaces", ListDocument("interfaces", m_strHostName, interfaces).toUtf8(), true);
        m_strPublishedInterfaces = interfaces;
    }
    if (bForce || cameras != m_strPublishedCameras) {
        Publish("cameras", ListDocument("cameras", m_strHostName, cameras).toUtf8(), true);
        m_strPublishedCameras = cameras;
    }
}

void QDevicePublisher::OnConnected(int nResult, const QString& strReason)
{
    if (m_bSkipFirstConnected) {
        m_bSkipFirstConnected = false;
        if (nResult == 0)
            return;
    }
    if (nResult != 0) {
        m_bConnected = false;
        emit connectionChanged(false, strReason);
        return;
    }
    m_bConnected = true;
    // The broker may have lost the retained messages (a restart without persistence):
    // the state and both lists again, whole.
    Publish("state", kOnline, true);
    PublishLists(true);
    emit connectionChanged(true, QString());
}

void QDevicePublisher::OnDisconnected(const QString& strReason)
{
    m_bConnected = false;
    emit connectionChanged(false, strReason);
}
