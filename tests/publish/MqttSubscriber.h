// A subscriber for the publishing tests: libmosquitto on its own network thread, keeping
// every message it receives (topic, payload, retained flag) and the last one per topic.
// It reconnects by itself after the broker went away and subscribes again.
#ifndef DEVICEENUMMNG_TESTS_MQTTSUBSCRIBER_H
#define DEVICEENUMMNG_TESTS_MQTTSUBSCRIBER_H

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <mutex>

#include <mosquitto.h>

// Runs one client from constructor to destructor. The library's thread calls OnConnect and
// OnMessage, which store their results under m_mutex, and the test thread polls the getters, which
// return copies taken under the same lock. OnConnect subscribes and counts, so a test that must
// see live messages waits until Subscriptions() is 1 before it starts a publisher.
class MqttSubscriber
{
public:
    struct Message
    {
        QString strTopic;
        QByteArray payload;
        bool bRetained = false;
        // Read while the mutex is held, so the times never decrease along the list.
        qint64 nAtMs = 0;           // on the subscriber's clock (Now())
    };

    MqttSubscriber(int nPort, const QString& strFilter, const QString& strUser = QString(),
                   const QString& strPassword = QString())
        : m_strFilter(strFilter)
    {
        mosquitto_lib_init();
        m_clock.start();
        // A null client ID makes the library generate one, which it allows only with a clean
        // session (true). The last argument comes back as pObj in the callbacks.
        m_pMosq = mosquitto_new(nullptr, true, this);
        if (!strUser.isEmpty())
            mosquitto_username_pw_set(m_pMosq, strUser.toUtf8().constData(), strPassword.toUtf8().constData());
        mosquitto_connect_callback_set(m_pMosq, &MqttSubscriber::OnConnect);
        mosquitto_message_callback_set(m_pMosq, &MqttSubscriber::OnMessage);
        mosquitto_reconnect_delay_set(m_pMosq, 1, 1, false);
        // Success means the connection was opened and the request sent; whether the login is
        // accepted is known only in OnConnect. The keep-alive is 5 s.
        m_bConnected = mosquitto_connect(m_pMosq, "127.0.0.1", nPort, 5) == MOSQ_ERR_SUCCESS;
        mosquitto_loop_start(m_pMosq);
    }
    ~MqttSubscriber()
    {
        // Disconnecting makes the network loop end, so the unforced stop can join its thread; only
        // then may the client be freed.
        mosquitto_disconnect(m_pMosq);
        mosquitto_loop_stop(m_pMosq, false);
        mosquitto_destroy(m_pMosq);
    }

    bool Connected() const { return m_bConnected; }
    qint64 Now() const { return m_clock.elapsed(); }

    QVector<Message> Messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecMessages;
    }
    // The last message on the topic; an empty payload when none came.
    Message Last(const QString& strTopic) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Searched from the newest message back, so the first match is the latest.
        for (int i = m_vecMessages.size() - 1; i >= 0; --i) {
            if (m_vecMessages[i].strTopic == strTopic)
                return m_vecMessages[i];
        }
        return Message();
    }
    int Subscriptions() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_nSubscriptions;
    }

private:
    static void OnConnect(mosquitto* pMosq, void* pObj, int nResult)
    {
        auto* self = static_cast<MqttSubscriber*>(pObj);
        if (nResult != 0)
            return;
        // A clean session leaves no subscription on the broker after a disconnect, so each
        // accepted connection has to subscribe anew.
        mosquitto_subscribe(pMosq, nullptr, self->m_strFilter.toUtf8().constData(), 1);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        ++self->m_nSubscriptions;
    }
    static void OnMessage(mosquitto*, void* pObj, const mosquitto_message* pMessage)
    {
        auto* self = static_cast<MqttSubscriber*>(pObj);
        Message m;
        m.strTopic = QString::fromUtf8(pMessage->topic);
        // Copied because the library frees the message once the callback returns.
        m.payload = QByteArray(static_cast<const char*>(pMessage->payload), pMessage->payloadlen);
        m.bRetained = pMessage->retain;
        std::lock_guard<std::mutex> lock(self->m_mutex);
        m.nAtMs = self->m_clock.elapsed();
        self->m_vecMessages.append(m);
    }

    QString m_strFilter;
    mosquitto* m_pMosq = nullptr;
    bool m_bConnected = false;
    QElapsedTimer m_clock;
    mutable std::mutex m_mutex;
    QVector<Message> m_vecMessages;
    int m_nSubscriptions = 0;
};

#endif
