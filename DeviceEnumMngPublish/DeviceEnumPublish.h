// Publishing a manager's picture to an MQTT broker, so that one place (a viewer, a plant
// system) sees the cameras of many PCs. Optional: link DeviceEnumMng::Publish, which
// brings libmosquitto; the core library has no such dependency.
//
//     QDeviceEnumMng mng;
//     QDevicePublisher publisher;
//     PublishSettings settings;
//     settings.strUrl = "mqtt://line1-broker/plant/line1";
//     QString strError;
//     if (!publisher.Start(settings, &strError))
//         qWarning() << strError;
//     publisher.Attach(&mng);
//     mng.Refresh();
//
// Topics under PREFIX/HOST/ (HOST: the PC's name, the host name by default):
//   state       retained: "online" while connected; "offline" on a clean stop and, as the
//               broker's last will, when the connection is lost
//   interfaces  retained: {"type":"interfaces","host":HOST,"time":T,"interfaces":[...]}
//   cameras     retained: {"type":"cameras","host":HOST,"time":T,"cameras":[...]}
//   events      not retained: one signal line of devenum's --json per new, gone or
//               changed record
// The records are in the schema of DeviceEnumJson.h. A list is published whole, at the end
// of a cycle and only when it changed, so that a newcomer gets the full picture from the
// retained messages alone and never sees a half-updated list. QoS 1. After the broker or
// the network goes away the publisher reconnects with a growing delay (up to 30 s) and
// publishes its state and both lists again.
//
// Use the publisher from the thread that created it (the manager's signals arrive there).
#ifndef DEVICEENUMMNGPUBLISH_DEVICEENUMPUBLISH_H
#define DEVICEENUMMNGPUBLISH_DEVICEENUMPUBLISH_H

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVector>

#include <DeviceEnumMng/DeviceEnumMng.h>

#if defined(_WIN32)
#  if defined(DEVICEENUMMNGPUBLISH_LIBRARY)
#    define DEVICEENUMMNGPUBLISH_EXPORT __declspec(dllexport)
#  else
#    define DEVICEENUMMNGPUBLISH_EXPORT __declspec(dllimport)
#  endif
#else
#  define DEVICEENUMMNGPUBLISH_EXPORT __attribute__((visibility("default")))
#endif

// A broker address: mqtt://[user@]host[:port]/prefix or mqtts://[user@]host[:port]/prefix.
struct PublishTarget
{
    bool bTls = false;
    QString strUser;       // empty: no login
    QString strHost;       // a name or an IPv4 address
    int nPort = 1883;      // 1883 for mqtt, 8883 for mqtts unless given
    QString strPrefix;     // one or more topic levels, without leading or trailing '/'
};

// Parses a broker URL; false with one sentence in strError for anything else. A password
// in the URL is refused: it would sit in the shell's history and the process list.
DEVICEENUMMNGPUBLISH_EXPORT bool ParsePublishUrl(const QString& strUrl, PublishTarget& target, QString& strError);

// A PC name usable as one topic level: 1 to 64 characters, none of '/', '+', '#', NUL or a
// control character.
DEVICEENUMMNGPUBLISH_EXPORT bool IsPublishHostName(const QString& strName);

// Reads a broker password from a file: its first line, without the line end. false with
// one sentence in strError when the file cannot be read or is larger than 4 KiB (not a
// password file). The password is never part of the sentence.
DEVICEENUMMNGPUBLISH_EXPORT bool ReadPasswordFile(const QString& strPath, QString& strPassword, QString& strError);

struct PublishSettings
{
    QString strUrl;
    QString strHostName;    // empty: the machine's host name
    QString strPassword;    // with a user in the URL; never printed or logged
    QString strCaFile;      // mqtts: the CA certificates to trust (empty: the system's)
    QString strCertFile;    // mqtts: a client certificate and its key, both or neither
    QString strKeyFile;
    int nKeepAliveS = 5;    // the broker publishes "offline" about 1.5 times this after a loss
};

class MqttClient;

class DEVICEENUMMNGPUBLISH_EXPORT QDevicePublisher : public QObject
{
    Q_OBJECT

public:
    explicit QDevicePublisher(QObject* parent = nullptr);
    ~QDevicePublisher() override;   // stops as Stop() does

    // Checks the settings, connects and waits up to nWaitMs for the broker to accept the
    // login, then publishes "online" and keeps the connection. false with one line in
    // *pError (no secret in it): *pBadInput true for bad settings (URL, names, files), false
    // for a broker that cannot be reached or refuses the login.
    bool Start(const PublishSettings& settings, QString* pError, bool* pBadInput = nullptr, int nWaitMs = 5000);
    // Follows the manager's signals from now on (one manager at a time).
    void Attach(QDeviceEnumMng* pMng);
    // Publishes "offline", waits briefly for it to leave, disconnects. Safe to call twice.
    void Stop();

    bool IsConnected() const;
    // The topic of one of the four kinds ("state", "interfaces", "cameras", "events").
    QString Topic(const char* szKind) const;
    // The documents as they would be published now (for tests and diagnostics).
    QByteArray InterfacesDocument() const;
    QByteArray CamerasDocument() const;

Q_SIGNALS:
    // The connection to the broker came up (bConnected) or was lost; strReason says why.
    void connectionChanged(bool bConnected, const QString& strReason);

private:
    void OnNetWork(const QVariant& dataVar, bool bDelete);
    void OnDevice(const QVariant& dataVar, bool bDelete);
    void OnEndCycle();
    void OnConnected(int nResult, const QString& strReason);
    void OnDisconnected(const QString& strReason);
    void PublishLists(bool bForce);
    QString InterfaceItems() const;
    QString CameraItems() const;
    void Publish(const char* szKind, const QByteArray& payload, bool bRetain);

    MqttClient* m_pClient = nullptr;
    PublishTarget m_target;
    QString m_strHostName;
    QObject* m_pMngConnections = nullptr;   // parent of this publisher's connections to the manager
    bool m_bConnected = false;
    bool m_bCycleSeen = false;            // a cycle has ended: the lists are worth publishing
    bool m_bSkipFirstConnected = false;   // the first connection's queued answer, already handled by Start
    // The picture so far, by ID, and the lists last published (without their time).
    QMap<int, StructNetWork> m_mapNetWorks;
    QMap<int, StructDeviceInfo> m_mapDevices;
    QString m_strPublishedInterfaces;
    QString m_strPublishedCameras;
};

#endif
