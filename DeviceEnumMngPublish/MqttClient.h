// One connection to an MQTT broker through libmosquitto, with its network loop on a thread
// of libmosquitto's own. What that thread learns (connected, lost) reaches the owner's
// thread as queued signals; publishing may come from the owner's thread at any time.
#ifndef DEVICEENUMMNGPUBLISH_MQTTCLIENT_H
#define DEVICEENUMMNGPUBLISH_MQTTCLIENT_H

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "DeviceEnumPublish.h"

struct mosquitto;

class MqttClient : public QObject
{
    Q_OBJECT

public:
    struct Config
    {
        QString strHost;
        int nPort = 1883;
        QString strUser;
        QString strPassword;
        bool bTls = false;
        QString strCaFile;
        QString strCertFile;
        QString strKeyFile;
        QString strClientId;
        QString strWillTopic;        // retained, QoS 1
        QByteArray willPayload;
        int nKeepAliveS = 10;
        QString strSubscription;     // a topic filter to subscribe to at every (re)connection, or empty
    };

    // The connection settings of a broker URL and the user's settings (password, TLS files).
    static Config ConfigFor(const PublishTarget& target, const PublishSettings& settings);

    explicit MqttClient(QObject* parent = nullptr);
    // Empty when the libmosquitto this process loaded can make the target's connection;
    // else the sentence why not: mqtts:// with a library without TLS (the Windows build's).
    static QString TlsProblem(const PublishTarget& target);
    ~MqttClient() override;

    // Connects and waits up to nWaitMs for the broker's answer to the login. Empty on
    // success; otherwise one sentence (never with the password) and nothing left running.
    // Once connected, a lost connection is reconnected by itself (1 s, doubling to 30 s).
    QString Connect(const Config& config, int nWaitMs);
    // QoS 1. false when the message could not be queued (no connection, too large).
    bool Publish(const QString& strTopic, const QByteArray& payload, bool bRetain);
    // Publishes a last message, waits up to nWaitMs for the broker to take it, then
    // disconnects cleanly (no last will) and ends the network thread. Safe to call twice.
    void Close(const QString& strTopic, const QByteArray& payload, int nWaitMs);

Q_SIGNALS:
    // The broker answered a (re)connection: nResult 0 accepted, else refused with strReason.
    void connected(int nResult, const QString& strReason);
    // The connection was lost; the network thread tries again.
    void disconnected(const QString& strReason);
    // A message on the subscription. Messages beyond kMaxPendingMessages not yet handled
    // by the owner's thread are dropped (counted in DroppedMessages), so that a flood cannot
    // grow the queue without end.
    void messageReceived(const QString& strTopic, const QByteArray& payload, bool bRetained);

    // The same three, emitted on libmosquitto's thread and delivered queued to this object's
    // thread, where the ones above are emitted (a signal, not a posted call, so that every
    // tool that follows Qt's signals sees the hand-over between the threads).
    void connectedOnNetworkThread(int nResult, const QString& strReason);
    void disconnectedOnNetworkThread(const QString& strReason);
    void messageOnNetworkThread(const QString& strTopic, const QByteArray& payload, bool bRetained);

public:
    static constexpr int kMaxPendingMessages = 20000;
    static constexpr int kMaxPayloadBytes = 1 << 20;
    // Messages dropped so far: over the pending bound or larger than kMaxPayloadBytes.
    int DroppedMessages() const { return m_nDropped.load(); }

private:
    static void OnConnect(mosquitto* pMosq, void* pObj, int nResult);
    static void OnDisconnect(mosquitto* pMosq, void* pObj, int nResult);
    static void OnPublish(mosquitto* pMosq, void* pObj, int nMid);
    static void OnMessage(mosquitto* pMosq, void* pObj, const struct mosquitto_message* pMessage);
    static void OnLog(mosquitto* pMosq, void* pObj, int nLevel, const char* szText);
    void Destroy();

    mosquitto* m_pMosq = nullptr;
    bool m_bLoopRunning = false;
    // Shared with libmosquitto's thread.
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bAnswered = false;      // the first connection's answer has come
    int m_nConnectResult = -1;
    bool m_bClosing = false;       // Close is waiting for its message to be taken
    QVector<int> m_vecDoneMids;    // messages the broker took while closing
    QString m_strLastError;        // libmosquitto's last error line (TLS reasons)
    QByteArray m_subscription;     // set before the network thread starts, read by it
    std::atomic<int> m_nPending{0};
    std::atomic<int> m_nDropped{0};
};

#endif
