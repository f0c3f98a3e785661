// The fleet model: the pictures of several PCs from their messages, and what it does with
// messages that are not what our publishers send (it must skip them with a note, keep its
// rows consistent and never crash). Then against a real mosquitto broker: publishers in
// this process and devenum processes, one of them killed, and a hostile publisher under
// the same prefix.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <DeviceEnumMng/DeviceEnumMng.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>
#include <DeviceEnumMngPublish/DeviceEnumPublish.h>
#include <DeviceEnumMngPublish/QFleetModel.h>

#include <mosquitto.h>

#include "FakeCameraSdk.h"
#include "FakeSdkTestCase.h"
#include "FakeSdkProcess.h"
#include "MosquittoBroker.h"

namespace {

// Feeds a QFleetModel with messages and checks the rows, roles and notes that result. The first
// tests build JSON with the helpers here and hand it to Accept directly; the later ones each start
// a broker of their own and let the model receive through Start. The model emits pictureChanged
// some time after Accept has returned, so tests wait for that signal, or poll, before they read
// rows. CameraRows reduces the tree to sorted strings, which lets a test compare whole pictures
// regardless of row order.
QByteArray Interfaces(const QString& host, int nCount)
{
    QJsonArray items;
    for (int i = 1; i <= nCount; ++i) {
        items.append(QJsonObject{{"nNetWorkID", i}, {"strNetWorkName", QString("eth%1[192.0.2.%1]").arg(i)},
                                 {"strMacAddress", QString("02:00:00:00:00:%1").arg(i, 2, 10, QChar('0'))},
                                 {"vecAddress", QJsonArray{QJsonObject{{"nIp", QString("192.0.2.%1").arg(i)},
                                                                       {"nNetmask", "255.255.255.0"}}}}});
    }
    return QJsonDocument(QJsonObject{{"type", "interfaces"}, {"host", host}, {"time", "2027-01-03T10:00:00.000Z"},
                                     {"interfaces", items}}).toJson(QJsonDocument::Compact);
}

// The serial also forms the user name and the key: "A1" gives "cam-A1" and "GigE/A1". A negative
// nHostId becomes a JSON null, meaning that no interface reaches the camera; 0 and above are
// written as interface IDs.
QJsonObject Camera(int nId, int nHostId, int nStatus, const QString& serial)
{
    QJsonObject o{{"nDeviceID", nId}, {"nAccessStatus", nStatus}, {"statusWord", "free"}, {"serial", serial},
                  {"userName", "cam-" + serial}, {"transport", "GigE"}, {"key", "GigE/" + serial},
                  {"ip", "192.0.2.50"}, {"mac", "02:5E:00:00:00:01"}, {"model", "Fake"}};
    o.insert("hostNetWorkID", nHostId >= 0 ? QJsonValue(nHostId) : QJsonValue(QJsonValue::Null));
    return o;
}

// The host in the body has to equal the PC level of the topic it is sent under; the "another PC's
// list" row breaks exactly that.
QByteArray Cameras(const QString& host, const QJsonArray& items)
{
    return QJsonDocument(QJsonObject{{"type", "cameras"}, {"host", host}, {"time", "2027-01-03T10:00:00.000Z"},
                                     {"cameras", items}}).toJson(QJsonDocument::Compact);
}

// Every camera row's serial under each PC, "pc:serial", sorted.
QStringList CameraRows(const QAbstractItemModel& model)
{
    QStringList rows;
    // A std::function captured by reference, since a plain lambda cannot call itself by name. pc
    // is empty only at the top level, where the row's own text is taken as the PC name; deeper
    // rows pass that name down unchanged.
    std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent, const QString& pc) {
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex i = model.index(r, 0, parent);
            // The serial is read from another column of the same row, under the same parent.
            if (i.data(QDeviceTreeModel::KindRole).toInt() == QDeviceTreeModel::CameraRow)
                rows.append(pc + ":" + model.index(r, QFleetModel::SerialColumn, parent).data().toString());
            walk(i, pc.isEmpty() ? i.data().toString() : pc);
        }
    };
    walk(QModelIndex(), QString());
    rows.sort();
    return rows;
}

// Gives an invalid index when the PC is not listed, and data() on that reads as false. A check
// that a PC is offline therefore needs a second one that its rows exist, which the tests make with
// CameraRows.
QModelIndex PcRow(const QAbstractItemModel& model, const QString& host)
{
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.index(r, 0).data().toString() == host)
            return model.index(r, 0);
    }
    return QModelIndex();
}

// A raw MQTT client for the hostile publisher.
class RawPublisher
{
public:
    explicit RawPublisher(int nPort)
    {
        mosquitto_lib_init();
        m_pMosq = mosquitto_new(nullptr, true, nullptr);
        // The network thread is started only if the connection was opened. Without that thread,
        // nothing queued by Publish would be sent reliably.
        m_bOk = mosquitto_connect(m_pMosq, "127.0.0.1", nPort, 5) == MOSQ_ERR_SUCCESS
            && mosquitto_loop_start(m_pMosq) == MOSQ_ERR_SUCCESS;
    }
    ~RawPublisher()
    {
        // Lets the network thread end by itself, so that the unforced stop can join it before the
        // client is freed.
        mosquitto_disconnect(m_pMosq);
        mosquitto_loop_stop(m_pMosq, false);
        mosquitto_destroy(m_pMosq);
    }
    bool Ok() const { return m_bOk; }
    void Publish(const QString& topic, const QByteArray& payload, bool bRetain = false)
    {
        // Returns once the message is handed to the library, not when the broker has it, so a
        // burst of calls is still travelling while the test goes on.
        mosquitto_publish(m_pMosq, nullptr, topic.toUtf8().constData(), payload.size(), payload.constData(), 1, bRetain);
    }

private:
    mosquitto* m_pMosq = nullptr;
    bool m_bOk = false;
};

} // namespace

class TestFleet : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    void picturesOfSeveralPcs();
    void offlinePcIsGreyed();
    void hostileMessages_data();
    void hostileMessages();
    void publishersThroughTheBroker();
    void killedDevenumGoesOffline();
    void hostilePublisherBesideRealOnes();
};

void TestFleet::picturesOfSeveralPcs()
{
    QFleetModel model;
    // Checks the model's signals and indexes on each change and reports an inconsistency as a test
    // failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.Accept("", "");   // nothing under no prefix: skipped
    QSignalSpy changed(&model, &QFleetModel::pictureChanged);
    for (const QString pc : {"pc-a", "pc-b"}) {
        model.Accept(pc + "/state", "online");
        model.Accept(pc + "/interfaces", Interfaces(pc, 2));
    }
    // A0 sits on interface 1, A1 on interface 2 and A2 on none. Device IDs are unique only within
    // one PC: pc-b's B0 also has ID 0.
    model.Accept("pc-a/cameras", Cameras("pc-a", {Camera(0, 1, 1, "A0"), Camera(1, 2, 2, "A1"), Camera(2, -1, 1, "A2")}));
    model.Accept("pc-b/cameras", Cameras("pc-b", {Camera(0, 2, 3, "B0")}));
    QVERIFY(changed.wait(2000));
    QCOMPARE(model.PcCount(), 2);
    QCOMPARE(CameraRows(model), (QStringList{"pc-a:A0", "pc-a:A1", "pc-a:A2", "pc-b:B0"}));
    // PC, its interfaces, their cameras; a camera no interface reaches under "other cameras".
    const QModelIndex pcA = PcRow(model, "pc-a");
    // Two interfaces and the group for A2.
    QCOMPARE(model.rowCount(pcA), 3);
    QCOMPARE(model.index(0, 0, pcA).data().toString(), QString("eth1[192.0.2.1]"));
    QCOMPARE(model.index(2, 0, pcA).data(QDeviceTreeModel::KindRole).toInt(), int(QDeviceTreeModel::OtherCamerasRow));
    // Row 1 under the PC is eth2, whose first camera is A1, sent with access status 2.
    const QModelIndex cam = model.index(0, 0, model.index(1, 0, pcA));
    QCOMPARE(cam.data(QDeviceTreeModel::AccessStatusRole).toInt(), 2);
    QCOMPARE(cam.data(QDeviceTreeModel::DurableKeyRole).toString(), QString("GigE/A1"));
    QVERIFY(cam.data(QFleetModel::FleetOnlineRole).toBool());

    // A camera gone: the new list replaces the old one.
    changed.clear();
    model.Accept("pc-a/cameras", Cameras("pc-a", {Camera(0, 1, 1, "A0")}));
    // wait() needs a new emission, so the signal from the first picture cannot satisfy it.
    QVERIFY(changed.wait(2000));
    QCOMPARE(CameraRows(model), (QStringList{"pc-a:A0", "pc-b:B0"}));
}

void TestFleet::offlinePcIsGreyed()
{
    QFleetModel model;
    model.Accept("pc/state", "online");
    // This PC never sends interfaces, so its camera lands in a group that is the PC's first row.
    model.Accept("pc/cameras", Cameras("pc", {Camera(0, -1, 1, "C0")}));
    // Created after the messages, yet in time: the signal comes from the event loop that wait()
    // runs.
    QSignalSpy changed(&model, &QFleetModel::pictureChanged);
    QVERIFY(changed.wait(2000));
    model.Accept("pc/state", "offline");
    QVERIFY(changed.wait(2000));
    const QModelIndex pc = PcRow(model, "pc");
    QVERIFY(!pc.data(QFleetModel::FleetOnlineRole).toBool());
    // Goes from the PC to its first group and on to the camera: the offline state has to reach the
    // rows below the PC too.
    QVERIFY(!model.index(0, 0, model.index(0, 0, pc)).data(QFleetModel::FleetOnlineRole).toBool());
    // Only the start is compared, because the rest of the text depends on the time passed.
    QVERIFY2(model.index(pc.row(), QFleetModel::StatusColumn).data().toString().startsWith("offline for"),
             qPrintable(model.index(pc.row(), QFleetModel::StatusColumn).data().toString()));
    // Its last picture stays, greyed.
    QCOMPARE(CameraRows(model), QStringList{"pc:C0"});
}

void TestFleet::hostileMessages_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QJsonArray many;
    // Runs to 4096 inclusive, which makes 4097 cameras, each valid by itself; only the length of
    // the list is wrong.
    for (int i = 0; i <= 4096; ++i)
        many.append(Camera(i, -1, 1, "M"));
    // insert() replaces the value already stored under the key, so each of these three objects has
    // a single bad field and is otherwise a normal camera.
    QJsonObject wrongId = Camera(5, -1, 1, "W");
    wrongId.insert("nDeviceID", "five");
    QJsonObject fraction = Camera(5, -1, 1, "F");
    fraction.insert("nAccessStatus", 1.5);
    QJsonObject negative = Camera(5, -1, 1, "N");
    negative.insert("nDeviceID", -3);
    QTest::newRow("not JSON") << "pc/cameras" << QByteArray("{\"type\":\"cameras\",");
    QTest::newRow("an array") << "pc/cameras" << QByteArray("[1,2,3]");
    QTest::newRow("cameras not a list") << "pc/cameras" << QByteArray(R"({"type":"cameras","host":"pc","cameras":{}})");
    // Sent under pc's topic while the body names another host.
    QTest::newRow("another PC's list") << "pc/cameras" << Cameras("other", {Camera(0, -1, 1, "X")});
    // A well-formed message of the wrong type for its topic.
    QTest::newRow("interfaces as cameras") << "pc/cameras" << Interfaces("pc", 1);
    QTest::newRow("ID as text") << "pc/cameras" << Cameras("pc", {wrongId});
    QTest::newRow("status a fraction") << "pc/cameras" << Cameras("pc", {fraction});
    QTest::newRow("negative ID") << "pc/cameras" << Cameras("pc", {negative});
    QTest::newRow("camera a number") << "pc/cameras" << QByteArray(R"({"type":"cameras","host":"pc","cameras":[7]})");
    QTest::newRow("too many cameras") << "pc/cameras" << Cameras("pc", many);
    QTest::newRow("interface without ID") << "pc/interfaces" << QByteArray(R"({"type":"interfaces","host":"pc","interfaces":[{}]})");
    QTest::newRow("state garbage") << "pc/state" << QByteArray("maybe");
    QTest::newRow("unknown topic") << "pc/firmware" << QByteArray("x");
    QTest::newRow("topic too deep") << "pc/cameras/extra" << QByteArray("x");
    QTest::newRow("no PC level") << "cameras" << QByteArray("x");
    // 2 << 20 is 2,097,152 bytes.
    QTest::newRow("huge payload") << "pc/cameras" << QByteArray(2 << 20, '[');
    // The brackets balance and the 200,000 bytes are far below the row above, so here it is the
    // depth of 100,000 levels that matters.
    QTest::newRow("deep nesting") << "pc/cameras" << (QByteArray(100000, '[') + QByteArray(100000, ']'));
}

void TestFleet::hostileMessages()
{
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    QFleetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A good picture first, so that there is something a bad message could damage.
    model.Accept("pc/state", "online");
    model.Accept("pc/cameras", Cameras("pc", {Camera(0, -1, 1, "GOOD")}));
    QSignalSpy changed(&model, &QFleetModel::pictureChanged);
    QVERIFY(changed.wait(2000));
    // Created after the good messages, so it counts only the note for the row's message.
    // SkippedMessages() counts from the start, so its 1 below also shows that the good messages
    // were accepted.
    QSignalSpy notes(&model, &QFleetModel::noteAdded);
    model.Accept(topic, payload);
    // The picture must not change, so there is no signal to wait for. Running the event loop for a
    // while gives a wrong, delayed update time to appear before the rows are compared.
    QTest::qWait(250);
    QCOMPARE(notes.size(), 1);
    QCOMPARE(model.SkippedMessages(), 1);
    // The PC's last good picture stands.
    QCOMPARE(CameraRows(model), QStringList{"pc:GOOD"});
    // Holds for the "state garbage" row too: an unknown word must not turn the PC offline.
    QVERIFY(PcRow(model, "pc").data(QFleetModel::FleetOnlineRole).toBool());
}

void TestFleet::publishersThroughTheBroker()
{
    MosquittoBroker broker;
    QString strError;
    QVERIFY2(broker.Start({}, strError), qPrintable(strError));
    FakeCameraSdk::SetEnumResult(0, {FakeCameraSdk::Usb("F-1", 2), FakeCameraSdk::Usb("F-2", 3)});
    QDeviceEnumMng mng;
    PublishSettings settings;
    // The prefix has two levels, so the PC's name is the third level of the topic, not the second.
    settings.strUrl = QStringLiteral("mqtt://127.0.0.1:%1/plant/line2").arg(broker.Port());
    QDevicePublisher pub1;
    QDevicePublisher pub2;
    settings.strHostName = "vision-01";
    QVERIFY2(pub1.Start(settings, &strError), qPrintable(strError));
    settings.strHostName = "vision-02";
    QVERIFY2(pub2.Start(settings, &strError), qPrintable(strError));
    // Both publishers follow the same manager and are attached before the refresh, so one cycle
    // yields the same two cameras under two PC names.
    pub1.Attach(&mng);
    pub2.Attach(&mng);
    QSignalSpy ended(&mng, &QDeviceEnumMng::SigEndEnumThread);
    mng.Refresh();
    QVERIFY(ended.wait(10000));

    // A viewer that comes later gets everything from the retained messages.
    QFleetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The settings still carry the host name vision-02 from the second publisher, but the viewer
    // is expected to show both PCs.
    QVERIFY2(model.Start(settings, &strError), qPrintable(strError));
    // In the sorted order that CameraRows returns.
    const QStringList both{"vision-01:F-1", "vision-01:F-2", "vision-02:F-1", "vision-02:F-2"};
    QTRY_COMPARE_WITH_TIMEOUT(CameraRows(model), both, 5000);

    // A camera unplugged: gone from both PCs' pictures at once.
    FakeCameraSdk::SetEnumResult(0, {FakeCameraSdk::Usb("F-1", 2)});
    QElapsedTimer clock;
    mng.Refresh();
    QVERIFY(ended.wait(10000));
    // Started after the cycle has ended, so the figure covers only the way through the publishers,
    // the broker and the model.
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(CameraRows(model), (QStringList{"vision-01:F-1", "vision-02:F-1"}), 5000);
    qInfo("gone camera in the fleet view %lld ms after the cycle ended", clock.elapsed());

    // A clean stop: that PC is offline, its picture kept and greyed.
    pub2.Stop();
    // The row is looked up again at each poll, because an index kept from before may no longer be
    // valid after the model has changed.
    QTRY_VERIFY_WITH_TIMEOUT(!PcRow(model, "vision-02").data(QFleetModel::FleetOnlineRole).toBool(), 5000);
    QVERIFY(PcRow(model, "vision-01").data(QFleetModel::FleetOnlineRole).toBool());
}

void TestFleet::killedDevenumGoesOffline()
{
    MosquittoBroker broker;
    QString strError;
    QVERIFY2(broker.Start({}, strError), qPrintable(strError));
    QString strWhy;
    QVERIFY2(DevenumLoadsFakeSdk(strWhy), qPrintable(strWhy));
    const QString url = QStringLiteral("mqtt://127.0.0.1:%1/plant").arg(broker.Port());
    QProcess devenum;
    UseFakeCameraSdk(devenum);
    QProcessEnvironment env = devenum.processEnvironment();
    env.insert("FAKE_CAMERA_SDK_USB_CAMERAS", "K-1:3:0300");
    devenum.setProcessEnvironment(env);
    devenum.start(QStringLiteral(DEVENUM_BINARY), {"--publish", url, "--publish-host", "pc-k", "--watch", "1"});
    QVERIFY(devenum.waitForStarted());

    QFleetModel model;
    PublishSettings settings;
    settings.strUrl = url;
    QVERIFY2(model.Start(settings, &strError), qPrintable(strError));
    // Once the camera is listed, devenum is known to be connected and the broker holds its will,
    // so the kill can follow.
    QTRY_COMPARE_WITH_TIMEOUT(CameraRows(model), QStringList{"pc-k:K-1"}, 10000);
    QVERIFY(PcRow(model, "pc-k").data(QFleetModel::FleetOnlineRole).toBool());
    devenum.kill();
    devenum.waitForFinished();
    QTRY_VERIFY_WITH_TIMEOUT(!PcRow(model, "pc-k").data(QFleetModel::FleetOnlineRole).toBool(), 15000);
    // Shows that the PC is still listed with its last picture, which the offline check alone would
    // not prove.
    QCOMPARE(CameraRows(model), QStringList{"pc-k:K-1"});
}

void TestFleet::hostilePublisherBesideRealOnes()
{
    MosquittoBroker broker;
    QString strError;
    QVERIFY2(broker.Start({}, strError), qPrintable(strError));
    FakeCameraSdk::SetEnumResult(0, {FakeCameraSdk::Usb("R-1", 2)});
    QDeviceEnumMng mng;
    PublishSettings settings;
    settings.strUrl = QStringLiteral("mqtt://127.0.0.1:%1/plant").arg(broker.Port());
    settings.strHostName = "real";
    QDevicePublisher publisher;
    QVERIFY2(publisher.Start(settings, &strError), qPrintable(strError));
    publisher.Attach(&mng);
    QFleetModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY2(model.Start(settings, &strError), qPrintable(strError));

    // The broker was started without a user, so anyone may publish, also under the real PC's
    // topics.
    RawPublisher hostile(broker.Port());
    QVERIFY(hostile.Ok());
    QSignalSpy ended(&mng, &QDeviceEnumMng::SigEndEnumThread);
    // A flood of what is not ours, some of it under the real PC's name, around its cycles.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 300; ++i) {
            // Spread over seven names, with sizes from 0 up to below 900 bytes: i = 0 gives an
            // empty payload, i = 70 gives 910 % 900 = 10 braces.
            hostile.Publish(QStringLiteral("plant/evil%1/cameras").arg(i % 7), QByteArray(i * 13 % 900, '{'));
            // Valid JSON with the right type and host on the real PC's own topic; only the ID is
            // text. The model has to reject the whole message, or it would replace the real list.
            hostile.Publish("plant/real/cameras", R"({"type":"cameras","host":"real","cameras":[{"nDeviceID":"x"}]})");
            // Every second message is a valid state, so a PC named evil may be listed. It has no
            // accepted cameras, which is why the check below compares camera rows and not the
            // number of PCs.
            hostile.Publish(QStringLiteral("plant/evil/state"), i % 2 ? "online" : "\x01\x02garbage");
            hostile.Publish(QStringLiteral("plant/x%1/unknown").arg(i), "1");
        }
        hostile.Publish("plant/big/cameras", QByteArray(3 << 20, 'x'));
        // Refreshed right after the burst is queued, so real messages mix with the flood on their
        // way to the model.
        mng.Refresh();
        QVERIFY(ended.wait(10000));
    }
    // The real PC's picture is right whatever came between.
    QTRY_COMPARE_WITH_TIMEOUT(CameraRows(model), QStringList{"real:R-1"}, 10000);
    // The three rounds send 3603 messages, of which 450 are a valid "online". The low bound keeps
    // the check independent of how many the broker delivers.
    QTRY_VERIFY_WITH_TIMEOUT(model.SkippedMessages() > 100, 10000);
    // The flood, the 3 MB payloads included, must not have cost the viewer its connection.
    QVERIFY(model.IsConnected());
    qInfo("%d messages skipped", model.SkippedMessages());
}

QTEST_GUILESS_MAIN(TestFleet)
#include "tst_fleet.moc"
