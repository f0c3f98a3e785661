// devenum --watch 60 --on-change end to end in the simulated camera network: the host's
// second link is taken down and brought back up, and the camera behind it is reported gone
// and back by the cycles those link changes start, long before the 60 s interval.
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <csignal>

#include "SimnetEnv.h"
#include "TestApplication.h"

namespace {

// Reads devenum's JSON lines until one matches, or nMs pass.
struct Lines
{
    QProcess& process;
    // Holds bytes read but not yet consumed, including a partial last line. It persists between
    // WaitFor calls, so lines that arrive right after a match are still there for the next call.
    QByteArray buffer;
    // Every line consumed, matching or not, kept so that a failed check can print what devenum
    // really sent.
    QStringList seen;

    bool WaitFor(const std::function<bool(const QJsonObject&)>& match, int nMs)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            int nl;
            while ((nl = buffer.indexOf('\n')) >= 0) {
                const QByteArray line = buffer.left(nl);
                buffer.remove(0, nl + 1);
                seen << QString::fromUtf8(line);
                // A line that isn't a JSON object gives an empty object here, so it simply fails
                // to match instead of ending the wait.
                if (match(QJsonDocument::fromJson(line).object()))
                    return true;
            }
            // The limit covers the whole call, not each read: with nMs 20000 and 15000 ms gone,
            // the next read waits at most 5000 ms.
            const qint64 nLeft = nMs - t.elapsed();
            // A failed wait ends the loop early only if the process is no longer running;
            // otherwise the next pass finds the time used up.
            if (nLeft <= 0 || (!process.waitForReadyRead(static_cast<int>(nLeft)) && process.state() != QProcess::Running))
                return false;
            buffer += process.readAllStandardOutput();
        }
    }
};

bool Ip(const QStringList& args, QString& strError)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), args);
    if (!ip.waitForFinished(10000) || ip.exitCode() != 0) {
        strError = "ip " + args.join(' ') + ": " + QString::fromLocal8Bit(ip.readAllStandardError());
        return false;
    }
    return true;
}

} // namespace

class TestDevenumOnChange : public QObject
{
    Q_OBJECT

private slots:
    void linkDownAndUpWithoutWaitingForTheInterval()
    {
        SimnetEnv env;
        QString strError;
        QVERIFY2(env.Load(strError), qPrintable(strError));
        const QString link = env.Value("SIMNET_LINK2_IF");
        QVERIFY(!link.isEmpty());
        QString serial;
        for (const SimCamera& cam : env.CamerasWithRole("free"))
            if (cam.nLink == 2)
                serial = cam.strSerial;
        QVERIFY2(!serial.isEmpty(), "no free camera behind link 2");
        // Builds a matcher for one signal about this camera only, so events from other cameras
        // can't satisfy a wait.
        auto signalFor = [&serial](const char* szSignal) {
            return [&serial, szSignal](const QJsonObject& o) {
                return o.value("signal").toString() == QLatin1String(szSignal)
                    && o.value("device").toObject().value("serial").toString() == serial;
            };
        };

        QProcess process;
        process.start(QStringLiteral(DEVENUM_BINARY), {"--watch", "60", "--on-change", "--json"});
        QVERIFY(process.waitForStarted());
        Lines lines{process, {}, {}};
        // The first cycle must finish before the link goes down: the camera has to be known before
        // it can be reported gone.
        QVERIFY2(lines.WaitFor([](const QJsonObject& o) { return o.value("type").toString() == "cycle"; }, 30000),
                 qPrintable(lines.seen.join('\n')));

        QVERIFY2(Ip({"link", "set", link, "down"}, strError), qPrintable(strError));
        // The result is checked only after the link is up again, because a failing QVERIFY2
        // returns at once and would leave the link down. The 20 s limit stays well below the 60 s
        // interval.
        const bool bGone = lines.WaitFor(signalFor("SigDeleteDevice"), 20000);
        QVERIFY2(Ip({"link", "set", link, "up"}, strError), qPrintable(strError));
        QVERIFY2(bGone, qPrintable(lines.seen.join('\n')));
        QVERIFY2(lines.WaitFor(signalFor("SigNewDevice"), 20000), qPrintable(lines.seen.join('\n')));

        ::kill(static_cast<pid_t>(process.processId()), SIGINT);
        QVERIFY(process.waitForFinished(30000));
        // A process killed by an unhandled SIGINT would count as CrashExit; NormalExit with 130
        // (128 + 2) shows that devenum caught the signal and exited itself.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 128 + SIGINT); // ended by Ctrl-C, after its lines
    }
};

DEM_TEST_MAIN(TestDevenumOnChange)
#include "tst_devenum_on_change.moc"
