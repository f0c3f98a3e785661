// The publishing library against a real mosquitto broker on loopback: the picture that a
// newcomer gets from the retained messages alone, a camera gone, a broker restart, and
// logins and certificates that are refused. The cameras come from the fake camera SDK.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <DeviceEnumMng/DeviceEnumMng.h>
#include <DeviceEnumMngPublish/DeviceEnumPublish.h>

#include "FakeCameraSdk.h"
#include "FakeSdkTestCase.h"
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"

namespace {

const QString kPassword = QStringLiteral("s3cret-Passw0rd");

QJsonObject Json(const QByteArray& payload)
{
    return QJsonDocument::fromJson(payload).object();
}

QStringList Serials(const QByteArray& camerasDocument)
{
    QStringList serials;
    for (const QJsonValue& v : Json(camerasDocument).value("cameras").toArray())
        serials.append(v.toObject().value("serial").toString());
    serials.sort();
    return serials;
}

void SetUsbCameras(const QStringList& serials)
{
    std::vector<MV_CC_DEVICE_INFO> entries;
    unsigned int nDevNum = 2;
    for (const QString& serial : serials)
        entries.push_back(FakeCameraSdk::Usb(serial.toUtf8().constData(), nDevNum++));
    FakeCameraSdk::SetEnumResult(0, entries);
}

// Runs one cycle of the manager and waits for its end.
bool RunCycle(QDeviceEnumMng& mng)
{
    QSignalSpy ended(&mng, &QDeviceEnumMng::SigEndEnumThread);
    mng.Refresh();
    return ended.wait(10000);
}

// A broker of its own, the fake SDK's USB cameras, a manager and a publisher that follows
// it as HOST under PREFIX: what most rows start from.
struct PublishingPc
{
    MosquittoBroker broker;
    QDeviceEnumMng mng;
    QDevicePublisher publisher;
    QString strError;

    bool Start(const QString& strPrefix, const QString& strHost, const QStringList& cameras)
    {
        if (!broker.Start({}, strError))
            return false;
        SetUsbCameras(cameras);
        PublishSettings settings;
        settings.strUrl = QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(broker.Port()).arg(strPrefix);
        settings.strHostName = strHost;
        if (!publisher.Start(settings, &strError))
            return false;
        publisher.Attach(&mng);
        return true;
    }
};

// A CA, a broker certificate for 127.0.0.1 signed by it, and a second CA that signed nothing.
struct Certificates
{
    QTemporaryDir dir;
    QString ca, otherCa, cert, key;
    QString strError;

    bool Make()
    {
        auto run = [this](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start("openssl", args);
            if (!p.waitForFinished(30000) || p.exitCode() != 0) {
                strError = "openssl " + args.join(' ') + ": " + QString::fromUtf8(p.readAll());
                return false;
            }
            return true;
        };
        QFile ext(dir.filePath("ext.cnf"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        ca = dir.filePath("ca.pem");
        otherCa = dir.filePath("other-ca.pem");
        cert = dir.filePath("broker.pem");
        key = dir.filePath("broker.key");
        return run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=test CA",
                    "-keyout", "ca.key", "-out", "ca.pem"})
            && run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=other CA",
                    "-keyout", "other-ca.key", "-out", "other-ca.pem"})
            && run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "broker.key",
                    "-out", "broker.csr"})
            && run({"x509", "-req", "-in", "broker.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                    "-days", "2", "-extfile", "ext.cnf", "-out", "broker.pem"});
    }
};

} // namespace

class TestPublish : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    void parseUrl_data();
    void parseUrl();
    void retainedPictureIsWhole();
    void goneCameraArrivesAtOnce();
    void brokerRestartRestoresPicture();
    void refusedConnections_data();
    void refusedConnections();
};

void TestPublish::parseUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");   // tls|user|host|port|prefix, or a part of the error
    QTest::newRow("plain") << "mqtt://broker/plant/line1" << true << "0||broker|1883|plant/line1";
    QTest::newRow("tls default port") << "mqtts://broker.example/plant" << true << "1||broker.example|8883|plant";
    QTest::newRow("user and port") << "mqtt://pc@192.0.2.5:1884/a/b/c" << true << "0|pc|192.0.2.5|1884|a/b/c";
    QTest::newRow("password refused") << "mqtt://pc:hunter2@broker/p" << false << "password";
    QTest::newRow("other scheme") << "http://broker/p" << false << "mqtt://";
    QTest::newRow("no prefix") << "mqtt://broker" << false << "prefix";
    QTest::newRow("empty prefix") << "mqtt://broker/" << false << "prefix";
    QTest::newRow("wildcard in prefix") << "mqtt://broker/plant/#" << false << "prefix";
    QTest::newRow("plus in prefix") << "mqtt://broker/+/x" << false << "prefix";
    QTest::newRow("empty level") << "mqtt://broker/a//b" << false << "prefix";
    QTest::newRow("trailing slash") << "mqtt://broker/a/" << false << "prefix";
    QTest::newRow("control in prefix") << QString("mqtt://broker/a\nb") << false << "prefix";
    QTest::newRow("port zero") << "mqtt://broker:0/p" << false << "port";
    QTest::newRow("port too big") << "mqtt://broker:65536/p" << false << "port";
    QTest::newRow("port not a number") << "mqtt://broker:x/p" << false << "port";
    QTest::newRow("no host") << "mqtt:///p" << false << "host";
    QTest::newRow("host with space") << "mqtt://bro ker/p" << false << "host";
    QTest::newRow("empty user") << "mqtt://@broker/p" << false << "user";
}

void TestPublish::parseUrl()
{
    QFETCH(QString, url);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    PublishTarget target;
    QString strError;
    QCOMPARE(ParsePublishUrl(url, target, strError), ok);
    if (ok) {
        const QString got = QStringLiteral("%1|%2|%3|%4|%5").arg(int(target.bTls)).arg(target.strUser, target.strHost)
                                .arg(target.nPort).arg(target.strPrefix);
        QCOMPARE(got, expected);
    } else {
        QVERIFY2(strError.contains(expected), qPrintable(strError));
        // The sentence never repeats the URL, which may hold a secret.
        QVERIFY(!strError.contains("hunter2"));
    }
}

void TestPublish::retainedPictureIsWhole()
{
    PublishingPc pc;
    QVERIFY2(pc.Start("plant/line1", "pc1", {"CAM-A", "CAM-B", "CAM-C"}), qPrintable(pc.strError));
    MosquittoBroker& broker = pc.broker;
    QDeviceEnumMng& mng = pc.mng;
    QDevicePublisher& publisher = pc.publisher;
    QVERIFY(RunCycle(mng));
    QVERIFY(RunCycle(mng));

    // A newcomer after the cycles: the retained messages alone give the whole picture.
    MqttSubscriber late(broker.Port(), "plant/#");
    QVERIFY(late.Connected());
    QTRY_VERIFY_WITH_TIMEOUT(late.Messages().size() >= 3, 5000);
    QTest::qWait(300);
    QMap<QString, MqttSubscriber::Message> byTopic;
    for (const MqttSubscriber::Message& m : late.Messages()) {
        QVERIFY2(m.bRetained, qPrintable(m.strTopic));
        QVERIFY2(!byTopic.contains(m.strTopic), qPrintable("twice: " + m.strTopic));
        byTopic.insert(m.strTopic, m);
    }
    QCOMPARE(byTopic.keys(), (QStringList{"plant/line1/pc1/cameras", "plant/line1/pc1/interfaces", "plant/line1/pc1/state"}));
    QCOMPARE(byTopic["plant/line1/pc1/state"].payload, QByteArray("online"));
    const QJsonObject cameras = Json(byTopic["plant/line1/pc1/cameras"].payload);
    QCOMPARE(cameras.value("type").toString(), QString("cameras"));
    QCOMPARE(cameras.value("host").toString(), QString("pc1"));
    QCOMPARE(Serials(byTopic["plant/line1/pc1/cameras"].payload), (QStringList{"CAM-A", "CAM-B", "CAM-C"}));
    for (const QJsonValue& v : cameras.value("cameras").toArray()) {
        // Each record in devenum's schema.
        QVERIFY(v.toObject().contains("nDeviceID"));
        QCOMPARE(v.toObject().value("transport").toString(), QString("USB3"));
        QVERIFY(!v.toObject().value("key").toString().isEmpty());
    }
    QVERIFY(Json(byTopic["plant/line1/pc1/interfaces"].payload).value("interfaces").isArray());

    // A clean stop leaves "offline" retained.
    publisher.Stop();
    MqttSubscriber after(broker.Port(), "plant/line1/pc1/state");
    QTRY_COMPARE_WITH_TIMEOUT(after.Last("plant/line1/pc1/state").payload, QByteArray("offline"), 5000);
}

void TestPublish::goneCameraArrivesAtOnce()
{
    PublishingPc pc;
    QVERIFY2(pc.Start("plant", "pc2", {"CAM-A", "CAM-B"}), qPrintable(pc.strError));
    QDeviceEnumMng& mng = pc.mng;
    MqttSubscriber sub(pc.broker.Port(), "plant/#");
    QTRY_COMPARE_WITH_TIMEOUT(sub.Subscriptions(), 1, 5000);
    QVERIFY(RunCycle(mng));
    QTRY_COMPARE_WITH_TIMEOUT(Serials(sub.Last("plant/pc2/cameras").payload), (QStringList{"CAM-A", "CAM-B"}), 5000);
    const int nBefore = sub.Messages().size();

    // An unchanged cycle publishes nothing.
    QVERIFY(RunCycle(mng));
    QTest::qWait(300);
    QCOMPARE(sub.Messages().size(), nBefore);

    SetUsbCameras({"CAM-A"});
    QVERIFY(RunCycle(mng));
    const qint64 nCycleEnd = sub.Now();
    QTRY_COMPARE_WITH_TIMEOUT(Serials(sub.Last("plant/pc2/cameras").payload), QStringList{"CAM-A"}, 5000);
    const MqttSubscriber::Message gone = sub.Last("plant/pc2/events");
    const QJsonObject event = Json(gone.payload);
    QCOMPARE(event.value("signal").toString(), QString("SigDeleteDevice"));
    QCOMPARE(event.value("device").toObject().value("serial").toString(), QString("CAM-B"));
    QVERIFY(!gone.bRetained);
    qInfo("gone camera in the subscriber's picture %lld ms after the cycle ended",
          sub.Last("plant/pc2/cameras").nAtMs - nCycleEnd);
}

void TestPublish::brokerRestartRestoresPicture()
{
    PublishingPc pc;
    QVERIFY2(pc.Start("plant", "pc3", {"CAM-A", "CAM-B"}), qPrintable(pc.strError));
    MosquittoBroker& broker = pc.broker;
    QDevicePublisher& publisher = pc.publisher;
    QString strError;
    QSignalSpy connection(&publisher, &QDevicePublisher::connectionChanged);
    QVERIFY(RunCycle(pc.mng));

    // The broker crashes and comes back without its retained messages.
    broker.Kill();
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.IsConnected(), 10000);
    QVERIFY2(broker.Restart(strError), qPrintable(strError));
    QElapsedTimer back;
    back.start();
    QTRY_VERIFY_WITH_TIMEOUT(publisher.IsConnected(), 10000);
    MqttSubscriber sub(broker.Port(), "plant/#");
    QTRY_VERIFY_WITH_TIMEOUT(!sub.Last("plant/pc3/cameras").payload.isEmpty()
                                 && !sub.Last("plant/pc3/interfaces").payload.isEmpty()
                                 && sub.Last("plant/pc3/state").payload == "online", 10000);
    qInfo("picture complete again %lld ms after the broker's return", back.elapsed());
    QVERIFY(back.elapsed() < 10000);
    QCOMPARE(Serials(sub.Last("plant/pc3/cameras").payload), (QStringList{"CAM-A", "CAM-B"}));
    // Nothing twice: one retained message per topic.
    QTest::qWait(300);
    QCOMPARE(sub.Messages().size(), 3);
    QVERIFY(connection.size() >= 2);
    QCOMPARE(connection.first().at(0).toBool(), false);
    QCOMPARE(connection.last().at(0).toBool(), true);
}

void TestPublish::refusedConnections_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");
    QTest::newRow("right password") << "right" << true << "";
    QTest::newRow("wrong password") << "wrong" << false << "refused the login";
    QTest::newRow("no password") << "none" << false << "refused the login";
    QTest::newRow("tls, right CA") << "tls-right" << true << "";
    QTest::newRow("tls, unknown CA") << "tls-other" << false << "certificate verify failed";
    QTest::newRow("tls, plain client") << "tls-plain" << false << "";
    QTest::newRow("no broker") << "closed" << false << "not reached";
}

void TestPublish::refusedConnections()
{
    QFETCH(QString, row);
    QFETCH(bool, ok);
    QFETCH(QString, reason);
    Certificates certs;
    MosquittoBroker::Settings brokerSettings;
    brokerSettings.strUser = "pc";
    brokerSettings.strPassword = kPassword;
    const bool bTls = row.startsWith("tls");
    if (bTls) {
        QVERIFY2(certs.Make(), qPrintable(certs.strError));
        brokerSettings = {};
        brokerSettings.strCaFile = certs.ca;
        brokerSettings.strCertFile = certs.cert;
        brokerSettings.strKeyFile = certs.key;
    }
    MosquittoBroker broker;
    QString strError;
    QVERIFY2(broker.Start(brokerSettings, strError), qPrintable(strError));
    const int nPort = broker.Port();
    if (row == "closed")
        broker.Stop();

    PublishSettings settings;
    settings.strHostName = "pc4";
    settings.strUrl = QString(bTls && row != "tls-plain" ? "mqtts://" : "mqtt://") + (bTls ? "" : "pc@")
        + "127.0.0.1:" + QString::number(nPort) + "/plant";
    if (row == "right")
        settings.strPassword = kPassword;
    else if (row == "wrong")
        settings.strPassword = "not-" + kPassword;
    if (row == "tls-right")
        settings.strCaFile = certs.ca;
    if (row == "tls-other")
        settings.strCaFile = certs.otherCa;

    QDevicePublisher publisher;
    bool bBadInput = true;
    const bool bStarted = publisher.Start(settings, &strError, &bBadInput, 3000);
    QVERIFY2(bStarted == ok, qPrintable(strError));
    if (!ok) {
        QVERIFY(!bBadInput);
        QVERIFY2(strError.contains(reason), qPrintable(strError));
        QVERIFY(!strError.contains(kPassword));
        QVERIFY(!publisher.IsConnected());
        qInfo("%s", qPrintable(strError));
    }
}

QTEST_GUILESS_MAIN(TestPublish)
#include "tst_publish.moc"
