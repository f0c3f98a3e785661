// devenum --publish as a user runs it, with the fake camera SDK in front of the real one
// and a real mosquitto broker on loopback: its exit statuses and sentences for settings
// and brokers that do not work (never with the password in any output), a run that
// publishes, and a publisher killed outright, whose state the broker turns to "offline".
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryFile>
#include <QtTest/QtTest>

#include "FakeSdkProcess.h"
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"

namespace {

// Runs the devenum binary as a child process against one broker that requires a login, and judges
// it by exit code, output and the messages an MqttSubscriber receives. initTestCase starts that
// broker and writes the password file, so the tests depend on it for the port and the login. The
// refused starts and the complete run go through RunDevenum, which waits for the process to end;
// the kill test drives its own QProcess because it has to act while devenum is still running.
const QString kUser = QStringLiteral("line1pc");
const QString kPassword = QStringLiteral("Top-S3cret-4pc");

// nExitCode stays -1 for a run that timed out or crashed, so it cannot match an exit code a test
// expects.
struct Run
{
    int nExitCode = -1;
    QString strOut;
    QString strErr;
};

Run RunDevenum(const QStringList& args, const QString& strPasswordEnv = QString(), int nTimeoutMs = 30000)
{
    QProcess process;
    UseFakeCameraSdk(process);
    QProcessEnvironment env = process.processEnvironment();
    env.insert("FAKE_CAMERA_SDK_USB_CAMERAS", "PUB-1:3:0300,PUB-2:4:0300");
    // A password inherited from the tester's own environment would let the "no password" row log
    // in, so the variable is removed first and set only when a row gives one.
    env.remove("DEVENUM_MQTT_PASSWORD");
    if (!strPasswordEnv.isEmpty())
        env.insert("DEVENUM_MQTT_PASSWORD", strPasswordEnv);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(DEVENUM_BINARY), args);
    Run run;
    // Also false when the process could not be started; either way the caller gets exit code -1
    // and a sentence in strErr.
    if (!process.waitForFinished(nTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.strErr = "devenum did not end";
        return run;
    }
    run.nExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.strOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.strErr = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

class TestDevenumPublish : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void refusedStarts_data();
    void refusedStarts();
    void publishesAndEndsOffline();
    void killedPublisherGoesOffline();

private:
    MosquittoBroker m_broker;
    QTemporaryDir m_dir;
    QString m_strPasswordFile;
};

void TestDevenumPublish::initTestCase()
{
    QString strWhy;
    QVERIFY2(DevenumLoadsFakeSdk(strWhy), qPrintable(strWhy));
    MosquittoBroker::Settings settings;
    settings.strUser = kUser;
    settings.strPassword = kPassword;
    QString strError;
    QVERIFY2(m_broker.Start(settings, strError), qPrintable(strError));
    m_strPasswordFile = m_dir.filePath("password");
    QFile file(m_strPasswordFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Ends with a newline, as an editor would leave it: the login in publishesAndEndsOffline
    // succeeds only if devenum does not count it as part of the password. The file is flushed when
    // it goes out of scope at the end of this method.
    file.write(kPassword.toUtf8() + "\n");
}

void TestDevenumPublish::cleanupTestCase()
{
    m_broker.Stop();
}

void TestDevenumPublish::refusedStarts_data()
{
    QTest::addColumn<QStringList>("args");       // PORT stands for the broker's port
    QTest::addColumn<QString>("passwordEnv");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("sentence");
    // A valid URL with a user and no password, for the rows whose fault lies elsewhere.
    const QString url = QStringLiteral("mqtt://%1@127.0.0.1:PORT/plant").arg(kUser);
    // Rows with exit code 2 are wrong settings; those with 5 have valid settings but a broker that
    // refuses the login or is not reached.
    QTest::newRow("not an mqtt URL") << QStringList{"--publish", "http://127.0.0.1/plant"} << "" << 2 << "mqtt://";
    QTest::newRow("password in the URL")
        << QStringList{"--publish", QStringLiteral("mqtt://%1:%2@127.0.0.1:PORT/plant").arg(kUser, kPassword)} << ""
        << 2 << "password in the broker URL";
    QTest::newRow("no prefix") << QStringList{"--publish", "mqtt://127.0.0.1:PORT"} << "" << 2 << "prefix";
    QTest::newRow("detail without --publish") << QStringList{"--publish-host", "pc"} << "" << 2 << "--publish URL";
    // The right password is supplied, so the host name is the only thing wrong in this row.
    QTest::newRow("host name with a slash") << QStringList{"--publish", url, "--publish-host", "a/b"} << kPassword << 2
                                            << "PC's name";
    QTest::newRow("unreadable password file") << QStringList{"--publish", url, "--publish-password-file", "/nonexistent/pw"}
                                              << "" << 2 << "--publish-password-file";
    QTest::newRow("CA without mqtts") << QStringList{"--publish", url, "--publish-ca", "/etc/hostname"} << kPassword << 2
                                      << "mqtts://";
    // The wrong password contains the real one ("not-" in front of it), so the leak check in
    // refusedStarts also catches devenum printing what it was given here.
    QTest::newRow("wrong password") << QStringList{"--publish", url} << "not-" + kPassword << 5 << "refused the login";
    QTest::newRow("no password") << QStringList{"--publish", url} << "" << 5 << "refused the login";
    QTest::newRow("nothing listening") << QStringList{"--publish", "mqtt://127.0.0.1:1/plant"} << "" << 5 << "not reached";
}

void TestDevenumPublish::refusedStarts()
{
    QFETCH(QStringList, args);
    QFETCH(QString, passwordEnv);
    QFETCH(int, exitCode);
    QFETCH(QString, sentence);
    // Matches case-sensitively in every argument, so no other argument of a row may contain the
    // upper-case word PORT.
    args.replaceInStrings("PORT", QString::number(m_broker.Port()));
    const Run run = RunDevenum(args, passwordEnv);
    QCOMPARE(run.nExitCode, exitCode);
    QVERIFY2(run.strErr.contains(sentence), qPrintable(run.strErr));
    // trimmed() removes the final newline, so a single sentence leaves none to count.
    QCOMPARE(run.strErr.trimmed().count('\n'), 0);      // one line
    QCOMPARE(run.strOut, QString());                     // no cycle ran
    QVERIFY(!run.strErr.contains(kPassword));
}

void TestDevenumPublish::publishesAndEndsOffline()
{
    MqttSubscriber sub(m_broker.Port(), "plant/#", kUser, kPassword);
    // The subscription must stand before devenum starts: the count of camera lists below relies on
    // seeing each one as it is published, not just the last retained one.
    QTRY_COMPARE_WITH_TIMEOUT(sub.Subscriptions(), 1, 5000);
    const QString url = QStringLiteral("mqtt://%1@127.0.0.1:%2/plant").arg(kUser).arg(m_broker.Port());
    // No password is passed to RunDevenum, so the environment has none and the login rests on the
    // password file alone.
    const Run run = RunDevenum({"--publish", url, "--publish-host", "pc-file", "--publish-password-file", m_strPasswordFile,
                                "--watch", "0.2", "--cycles", "2"});
    QCOMPARE(run.nExitCode, 0);
    QVERIFY2(!run.strOut.contains(kPassword) && !run.strErr.contains(kPassword), "the password in an output");
    // Polled because the message reaches the subscriber's thread on its own time, possibly after
    // the process has ended.
    QTRY_COMPARE_WITH_TIMEOUT(sub.Last("plant/pc-file/state").payload, QByteArray("offline"), 5000);
    const QJsonObject cameras = QJsonDocument::fromJson(sub.Last("plant/pc-file/cameras").payload).object();
    // Both fake cameras that RunDevenum sets up. A missing or unreadable message would give an
    // empty object and a size of 0.
    QCOMPARE(cameras.value("cameras").toArray().size(), 2);
    // One list per change: two cycles of the same picture publish it once.
    int nCameraLists = 0;
    for (const MqttSubscriber::Message& m : sub.Messages())
        nCameraLists += m.strTopic == "plant/pc-file/cameras" ? 1 : 0;
    QCOMPARE(nCameraLists, 1);
}

void TestDevenumPublish::killedPublisherGoesOffline()
{
    QProcess process;
    UseFakeCameraSdk(process);
    QProcessEnvironment env = process.processEnvironment();
    env.insert("FAKE_CAMERA_SDK_USB_CAMERAS", "PUB-1:3:0300");
    env.insert("DEVENUM_MQTT_PASSWORD", kPassword);
    process.setProcessEnvironment(env);
    const QString url = QStringLiteral("mqtt://%1@127.0.0.1:%2/plant").arg(kUser).arg(m_broker.Port());
    // Without --cycles the run has no set end, so it is still publishing when it is killed.
    process.start(QStringLiteral(DEVENUM_BINARY), {"--publish", url, "--publish-host", "pc-kill", "--watch", "1"});
    QVERIFY(process.waitForStarted());
    MqttSubscriber sub(m_broker.Port(), "plant/pc-kill/#", kUser, kPassword);
    QTRY_COMPARE_WITH_TIMEOUT(sub.Last("plant/pc-kill/state").payload, QByteArray("online"), 10000);
    // Having state and list shows the publisher's connection is established, and with it the will
    // that the broker holds; a kill before that would leave nothing to turn to "offline".
    QTRY_VERIFY_WITH_TIMEOUT(!sub.Last("plant/pc-kill/cameras").payload.isEmpty(), 10000);
    QElapsedTimer clock;
    clock.start();
    // The process gets no chance to send a farewell, so "offline" can come only from the broker.
    // One and a half keep-alives are 7.5 s, and the wait below allows twice that.
    process.kill();
    process.waitForFinished();
    // The broker's last will: within one and a half keep-alives (5 s) of the loss.
    QTRY_COMPARE_WITH_TIMEOUT(sub.Last("plant/pc-kill/state").payload, QByteArray("offline"), 15000);
    qInfo("offline %lld ms after the publisher was killed", clock.elapsed());
    // A broker clears the retained flag on messages it forwards to a subscription that already
    // exists. The will normally arrives that way here, so it also passes as the last message
    // received.
    QVERIFY(sub.Last("plant/pc-kill/state").bRetained || sub.Messages().last().strTopic == "plant/pc-kill/state");
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDevenumPublish)
#include "tst_devenum_publish.moc"
