/*
 * Wraps one libmosquitto client whose network loop runs on the library's own thread. Connect sets
 * everything up, starts that thread and blocks until the login is answered, an error is logged or
 * the time is up; Close sends a last message and tears down. The static callbacks run on the
 * library's side: they share the answer, the last error and the finished message ids with the
 * waiting caller through m_mutex and m_cond, and pass events on as queued signals. Never hold
 * m_mutex across a library call that can run a callback or wait for the thread, since the
 * callbacks take it too.
 */
#include "MqttClient.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QVector>
#include <QtNetwork/QTcpSocket>

#include <chrono>
#include <mutex>

#include <mosquitto.h>

namespace {

// libmosquitto's global state, set up once for the process and never torn down (another
// part of the application may use the library too).
void InitLibrary()
{
    // Both the constructor and TlsProblem come here; call_once runs the set-up a single time even
    // when threads race, and a second caller waits until it is done.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

constexpr int kReconnectFirstS = 1;
constexpr int kReconnectMaxS = 30;

QString ErrorText(int nResult)
{
    return QString::fromUtf8(mosquitto_strerror(nResult));
}

} // namespace

// The client id, the will and the subscription are not filled in here; a caller that wants them
// sets them on the result before Connect.
MqttClient::Config MqttClient::ConfigFor(const PublishTarget& target, const PublishSettings& settings)
{
    Config config;
    config.strHost = target.strHost;
    config.nPort = target.nPort;
    config.strUser = target.strUser;
    config.strPassword = settings.strPassword;
    config.bTls = target.bTls;
    config.strCaFile = settings.strCaFile;
    config.strCertFile = settings.strCertFile;
    config.strKeyFile = settings.strKeyFile;
    config.nKeepAliveS = settings.nKeepAliveS;
    return config;
}

MqttClient::MqttClient(QObject* parent)
    : QObject(parent)
{
    InitLibrary();
    // The callbacks emit these signals on the library's thread. The queued connection moves them
    // to the thread this object lives in, so receivers of the public signals need no locking, but
    // that thread must run an event loop.
    connect(this, &MqttClient::connectedOnNetworkThread, this, &MqttClient::connected, Qt::QueuedConnection);
    connect(this, &MqttClient::disconnectedOnNetworkThread, this, &MqttClient::disconnected, Qt::QueuedConnection);
    connect(this, &MqttClient::messageOnNetworkThread, this,
            [this](const QString& strTopic, const QByteArray& payload, bool bRetained) {
        // Pairs with the increment in OnMessage: a message counts as pending from its arrival
        // until it is taken off the event queue here.
        --m_nPending;
        emit messageReceived(strTopic, payload, bRetained);
    }, Qt::QueuedConnection);
}

QString MqttClient::TlsProblem(const PublishTarget& target)
{
    if (!target.bTls)
        return QString();
    InitLibrary();
    mosquitto* pMosq = mosquitto_new(nullptr, true, nullptr);
    bool bAvailable = false;
    // mosquitto_tls_set wants a CA file or a CA directory, hence the "/". Only
    // MOSQ_ERR_NOT_SUPPORTED means that TLS is absent.
    if (pMosq != nullptr) {
        // Only stored here; a library without TLS refuses it at once.
        bAvailable = mosquitto_tls_set(pMosq, nullptr, "/", nullptr, nullptr, nullptr) != MOSQ_ERR_NOT_SUPPORTED;
        mosquitto_destroy(pMosq);
    }
    return bAvailable ? QString() : QStringLiteral("this build's MQTT library has no TLS: mqtts:// is not available");
}

MqttClient::~MqttClient()
{
    Destroy();
}

// The order matters: the disconnect makes the loop end, loop_stop without force waits for the
// thread, and only then can the client be freed with no callback still using it. Call it without
// m_mutex held, or a callback waiting for the lock would block the join for good. A second call
// does nothing.
void MqttClient::Destroy()
{
    if (m_pMosq == nullptr)
        return;
    if (m_bLoopRunning) {
        mosquitto_disconnect(m_pMosq);
        mosquitto_loop_stop(m_pMosq, false);
        m_bLoopRunning = false;
    }
    mosquitto_destroy(m_pMosq);
    m_pMosq = nullptr;
}

QString MqttClient::Connect(const Config& config, int nWaitMs)
{
    // A repeated Connect replaces the previous connection. The clock starts after the teardown,
    // and the probe and the login share the one nWaitMs.
    Destroy();
    QElapsedTimer clock;
    clock.start();

    // A plain connection first: it tells a host that does not exist, refuses or does not
    // answer apart, within the wait (libmosquitto's own connect would block for as long
    // as the system's TCP time-out).
    {
        QTcpSocket probe;
        probe.connectToHost(config.strHost, static_cast<quint16>(config.nPort));
        if (!probe.waitForConnected(nWaitMs)) {
            const QString why = probe.error() == QAbstractSocket::SocketTimeoutError
                ? QStringLiteral("no answer within %1 ms").arg(nWaitMs)
                : probe.errorString();
            return QStringLiteral("broker %1:%2 not reached: %3").arg(config.strHost).arg(config.nPort).arg(why);
        }
        // The probe only shows that the port answers; the library opens a connection of its own
        // below.
        probe.abort();
    }

    // A null id is allowed only with a clean session, the "true" in the call. The last argument
    // comes back as pObj in each callback.
    const QByteArray clientId = config.strClientId.toUtf8();
    // No id: the library makes one of its own.
    m_pMosq = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
    if (m_pMosq == nullptr)
        return QStringLiteral("cannot make an MQTT client");
    mosquitto_int_option(m_pMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Callbacks, will, login and TLS are all set before mosquitto_connect, because the will and
    // the login travel in the first packet. m_subscription is also written before the thread
    // starts, so OnConnect can read it without the lock.
    mosquitto_connect_callback_set(m_pMosq, &MqttClient::OnConnect);
    mosquitto_disconnect_callback_set(m_pMosq, &MqttClient::OnDisconnect);
    mosquitto_publish_callback_set(m_pMosq, &MqttClient::OnPublish);
    mosquitto_log_callback_set(m_pMosq, &MqttClient::OnLog);
    mosquitto_message_callback_set(m_pMosq, &MqttClient::OnMessage);
    m_subscription = config.strSubscription.toUtf8();
    mosquitto_reconnect_delay_set(m_pMosq, kReconnectFirstS, kReconnectMaxS, true);

    if (!config.strUser.isEmpty()) {
        const QByteArray user = config.strUser.toUtf8();
        QByteArray password = config.strPassword.toUtf8();
        const int rc = mosquitto_username_pw_set(m_pMosq, user.constData(),
                                                 config.strPassword.isEmpty() ? nullptr : password.constData());
        // Overwrites this UTF-8 copy once the library has been given the password; the string in
        // config is left as it is.
        password.fill('\0');
        if (rc != MOSQ_ERR_SUCCESS) {
            Destroy();
            return QStringLiteral("login not accepted by the MQTT client: %1").arg(ErrorText(rc));
        }
    }
    if (!config.strWillTopic.isEmpty()) {
        const QByteArray topic = config.strWillTopic.toUtf8();
        mosquitto_will_set(m_pMosq, topic.constData(), config.willPayload.size(), config.willPayload.constData(), 1, true);
    }
    if (config.bTls) {
        // With no CA file the directory of system certificates is used instead, since the library
        // needs one of the two. File names go in the local 8-bit encoding, as C file functions
        // expect them.
        const QByteArray ca = config.strCaFile.toLocal8Bit();
        const QByteArray cert = config.strCertFile.toLocal8Bit();
        const QByteArray key = config.strKeyFile.toLocal8Bit();
        const int rc = mosquitto_tls_set(m_pMosq, ca.isEmpty() ? nullptr : ca.constData(),
                                         ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
                                         cert.isEmpty() ? nullptr : cert.constData(),
                                         key.isEmpty() ? nullptr : key.constData(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            Destroy();
            return QStringLiteral("TLS settings not usable: %1").arg(ErrorText(rc));
        }
        // The broker's certificate is checked against the CA and its name against the host.
        mosquitto_tls_opts_set(m_pMosq, 1, nullptr, nullptr);
        mosquitto_tls_insecure_set(m_pMosq, false);
    }

    {
        // Cleared before connecting so that an answer or error line of an earlier attempt cannot
        // end this wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAnswered = false;
        m_nConnectResult = -1;
        m_strLastError.clear();
    }
    const QByteArray host = config.strHost.toUtf8();
    // Success means only that the connection is open and the login was sent. The broker's answer
    // is read by the loop thread, so OnConnect cannot run before mosquitto_loop_start.
    const int rc = mosquitto_connect(m_pMosq, host.constData(), config.nPort, config.nKeepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        QString why = ErrorText(rc);
        {
            // A logged error line says more than the result code, so it is preferred. It must be
            // read before Destroy, whose own library calls may log as well.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_strLastError.isEmpty())
                why = m_strLastError;
        }
        Destroy();
        return QStringLiteral("broker %1:%2 not reached: %3").arg(config.strHost).arg(config.nPort).arg(why);
    }
    if (mosquitto_loop_start(m_pMosq) != MOSQ_ERR_SUCCESS) {
        Destroy();
        return QStringLiteral("cannot start the MQTT client's thread");
    }
    m_bLoopRunning = true;

    // With nWaitMs 5000 and 1200 ms spent, 3800 ms are left; after 5600 ms the difference of -600
    // is raised to 1, so an answer already there is still seen.
    const int nLeftMs = qMax(1, nWaitMs - static_cast<int>(clock.elapsed()));
    int nResult = -1;
    QString strLastError;
    {
        // An error line of libmosquitto's (a TLS handshake refused) ends the wait too.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::milliseconds(nLeftMs),
                        [this] { return m_bAnswered || !m_strLastError.isEmpty(); });
        // 0 is an accepted login, a positive value the broker's refusal code, and -1 no answer. An
        // answer wins over an error line when both are there.
        nResult = m_bAnswered ? m_nConnectResult : -1;
        strLastError = m_strLastError;
    }
    if (nResult == 0)
        return QString();
    // Without this the loop thread would go on trying to connect after the caller has been told of
    // the failure.
    Destroy();
    if (nResult < 0 && !strLastError.isEmpty())
        return QStringLiteral("broker %1:%2 not reached: %3").arg(config.strHost).arg(config.nPort).arg(strLastError);
    if (nResult < 0)
        return QStringLiteral("broker %1:%2 did not answer the login within %3 ms").arg(config.strHost).arg(config.nPort).arg(nWaitMs);
    return QStringLiteral("broker %1:%2 refused the login: %3")
        .arg(config.strHost).arg(config.nPort).arg(QString::fromUtf8(mosquitto_connack_string(nResult)));
}

// True means that the library took the message, not that the broker has it; delivery goes on in
// the background at QoS 1.
bool MqttClient::Publish(const QString& strTopic, const QByteArray& payload, bool bRetain)
{
    if (m_pMosq == nullptr)
        return false;
    const QByteArray topic = strTopic.toUtf8();
    return mosquitto_publish(m_pMosq, nullptr, topic.constData(), payload.size(), payload.constData(), 1, bRetain)
        == MOSQ_ERR_SUCCESS;
}

// Waits at most nWaitMs for the broker to confirm the last message, then disconnects whether or
// not it did. An empty topic skips the message and the wait.
void MqttClient::Close(const QString& strTopic, const QByteArray& payload, int nWaitMs)
{
    if (m_pMosq == nullptr)
        return;
    if (m_bLoopRunning && !strTopic.isEmpty()) {
        const QByteArray topic = strTopic.toUtf8();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Set before publishing because the confirmation can arrive before mosquitto_publish
            // has returned the id. If id 7 is confirmed that early, it is already in the list and
            // the wait ends at once. Earlier messages may finish too, so the wait looks for its
            // own id.
            m_bClosing = true;
            m_vecDoneMids.clear();
        }
        // Not under the lock: libmosquitto's thread may be in one of our callbacks.
        int nMid = -1;
        if (mosquitto_publish(m_pMosq, &nMid, topic.constData(), payload.size(), payload.constData(), 1, true)
            == MOSQ_ERR_SUCCESS) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cond.wait_for(lock, std::chrono::milliseconds(nWaitMs),
                            [this, nMid] { return m_vecDoneMids.contains(nMid); });
        }
    }
    Destroy();
}

void MqttClient::OnConnect(mosquitto* pMosq, void* pObj, int nResult)
{
    auto* self = static_cast<MqttClient*>(pObj);
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        // This runs again after each automatic reconnect, but only the first answer is kept for
        // Connect; later ones are seen through the signal alone.
        if (!self->m_bAnswered) {
            self->m_bAnswered = true;
            self->m_nConnectResult = nResult;
        }
    }
    self->m_cond.notify_all();
    // A clean session forgets the subscription: ask again at every connection.
    if (nResult == 0 && !self->m_subscription.isEmpty())
        mosquitto_subscribe(pMosq, nullptr, self->m_subscription.constData(), 1);
    const QString reason = nResult == 0 ? QString() : QString::fromUtf8(mosquitto_connack_string(nResult));
    emit self->connectedOnNetworkThread(nResult, reason);
}

void MqttClient::OnDisconnect(mosquitto*, void* pObj, int nResult)
{
    // 0: our own disconnect; anything else is a loss.
    if (nResult == 0)
        return;
    // Only reports the loss: the loop thread reconnects by itself, with the delays set in Connect,
    // and success shows up in OnConnect.
    auto* self = static_cast<MqttClient*>(pObj);
    const QString reason = ErrorText(nResult);
    emit self->disconnectedOnNetworkThread(reason);
}

void MqttClient::OnPublish(mosquitto*, void* pObj, int nMid)
{
    auto* self = static_cast<MqttClient*>(pObj);
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        // At QoS 1 this is called when the broker has confirmed a message. Ids are kept only while
        // closing, or the list would grow for as long as the connection lives.
        if (!self->m_bClosing)
            return;
        self->m_vecDoneMids.append(nMid);
    }
    self->m_cond.notify_all();
}

void MqttClient::OnMessage(mosquitto*, void* pObj, const struct mosquitto_message* pMessage)
{
    auto* self = static_cast<MqttClient*>(pObj);
    // The pending limit keeps a slow receiver from filling memory: messages beyond it are dropped
    // and counted. Testing and then incrementing is sound because only this callback increments,
    // while the receiving thread only lowers the count.
    if (pMessage == nullptr || pMessage->topic == nullptr || pMessage->payloadlen < 0
        || pMessage->payloadlen > kMaxPayloadBytes || self->m_nPending.load() >= kMaxPendingMessages) {
        ++self->m_nDropped;
        return;
    }
    // Topic and payload are copied because the library frees the message when the callback
    // returns, before the queued signal is delivered.
    const QString topic = QString::fromUtf8(pMessage->topic);
    const QByteArray payload(static_cast<const char*>(pMessage->payload), pMessage->payloadlen);
    const bool bRetained = pMessage->retain;
    ++self->m_nPending;
    emit self->messageOnNetworkThread(topic, payload, bRetained);
}

void MqttClient::OnLog(mosquitto*, void* pObj, int nLevel, const char* szText)
{
    // Only error lines are kept, because any stored text ends the wait in Connect. Some are logged
    // from inside mosquitto_connect on the caller's own thread, so Connect must not hold the lock
    // there.
    if (nLevel != MOSQ_LOG_ERR || szText == nullptr)
        return;
    auto* self = static_cast<MqttClient*>(pObj);
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_strLastError = QString::fromUtf8(szText).left(300);
    }
    self->m_cond.notify_all();
}
