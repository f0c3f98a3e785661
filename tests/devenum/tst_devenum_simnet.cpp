// devenum end to end in the simulated camera network: `devenum --json --cycles 3` runs in
// the network's host namespace while the scenario changes between cycles. The program is
// held (SIGSTOP) from the end of a cycle until the change is made, so that every change
// falls between two cycles however long it takes.
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <csignal>
#include <functional>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

#include "SimnetEnv.h"
#include "TestApplication.h"

namespace {

struct Line
{
    QString strSignal;   // or the event's name
    QJsonObject object;  // device or network, when the line has one
    QJsonObject whole;
};

Line ParseLine(const QByteArray& bytes)
{
    Line line;
    QJsonParseError error;
    line.whole = QJsonDocument::fromJson(bytes, &error).object();
    if (error.error != QJsonParseError::NoError)
        return line;
    line.strSignal = line.whole.contains("event") ? line.whole.value("event").toString()
                                                  : line.whole.value("signal").toString();
    line.object = line.whole.contains("device") ? line.whole.value("device").toObject()
                                                : line.whole.value("network").toObject();
    return line;
}

// Runs devenum and collects its lines per cycle. After the end of cycle k (1-based),
// onCycleEnd(k) runs while the program is stopped.
struct DevenumRun
{
    QList<Line> prelude;               // lines before the first cycle's first signal
    QList<QList<Line>> cycles;         // lines of each cycle, its end line last
    QByteArray trailing;               // anything after the last cycle's end
    QString strError;
    QString strStderr;
    int nExitCode = -1;

    void Run(const QStringList& args, int nCycles, const std::function<bool(int)>& onCycleEnd)
    {
        QProcess process;
        process.start(QStringLiteral(DEVENUM_BINARY), args);
        if (!process.waitForStarted()) {
            strError = "devenum did not start";
            return;
        }
        const pid_t pid = static_cast<pid_t>(process.processId());
        QByteArray buffer;
        QList<Line> current;
        bool bInCycle = false;
        while (cycles.size() < nCycles && strError.isEmpty()) {
            if (!process.waitForReadyRead(60000)) {
                strError = "devenum ended or stalled after " + QString::number(cycles.size()) + " cycles";
                break;
            }
            buffer += process.readAllStandardOutput();
            int nl;
            while (cycles.size() < nCycles && (nl = buffer.indexOf('\n')) >= 0) {
                const Line line = ParseLine(buffer.left(nl));
                buffer.remove(0, nl + 1);
                if (line.strSignal.isEmpty()) {
                    strError = "not a JSON line of a signal or event";
                    break;
                }
                if (!bInCycle && line.strSignal.contains("NetWork"))
                    bInCycle = true;
                if (!bInCycle && cycles.isEmpty()) {
                    prelude.append(line);
                    if (line.strSignal == "AddRemoteDevice")
                        bInCycle = true;   // what follows the last --add belongs to cycle 1
                    continue;
                }
                current.append(line);
                if (line.strSignal == "SigEndEnumThread") {
                    cycles.append(current);
                    current.clear();
                    if (cycles.size() < nCycles) {
                        ::kill(pid, SIGSTOP);
                        const bool bOk = onCycleEnd(cycles.size());
                        ::kill(pid, SIGCONT);
                        if (!bOk)
                            strError = "changing the scenario failed";
                    }
                }
            }
        }
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            if (strError.isEmpty())
                strError = "devenum did not end after its last cycle";
        }
        trailing = buffer + process.readAllStandardOutput();
        strStderr = QString::fromLocal8Bit(process.readAllStandardError());
        nExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

QList<Line> Select(const QList<Line>& lines, const QString& strSignal)
{
    QList<Line> out;
    for (const Line& l : lines)
        if (l.strSignal == strSignal)
            out.append(l);
    return out;
}

// The device lines of one signal for the camera with this serial number.
QList<Line> ForCamera(const QList<Line>& lines, const QString& strSignal, const QString& strSerial)
{
    QList<Line> out;
    for (const Line& l : Select(lines, strSignal))
        if (l.object.value("serial").toString() == strSerial)
            out.append(l);
    return out;
}

} // namespace

class TestDevenumSimnet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void threeCyclesWhileTheScenarioChanges();
    void interruptEndsAfterTheRunningCycle();
    void waitSetsTheDiscoveryWait();
    void changesOnlyWhatChanged();
    void watchShowsInterfaceAddressChanges();
    void hostInterfaceAsInTheTreeModel();
    // Last: its done row moves the wrong-subnet camera.
    void addressCommands_data();
    void addressCommands();

private:
    SimnetEnv m_env;
    QMap<int, SimCamera> m_cams;   // by simnet camera number
};

void TestDevenumSimnet::initTestCase()
{
    QString error;
    QVERIFY2(m_env.Load(error), qPrintable(error));
    for (const SimCamera& cam : m_env.Cameras())
        m_cams.insert(cam.nId, cam);
    QVERIFY(m_env.Value("SIMNET_SCENARIO") == "default");
    for (const char* role : {"free", "taken", "othersubnet", "multicast", "routed"})
        QVERIFY2(!m_env.CamerasWithRole(role).isEmpty(), role);
}

void TestDevenumSimnet::threeCyclesWhileTheScenarioChanges()
{
    const QString name = m_env.Value("SIMNET_NAME");
    const SimCamera routed = m_env.CamerasWithRole("routed").first();
    // Two free cameras: one is unplugged in cycle 2 and back in cycle 3, the other is
    // taken by another controller in cycle 2 and released in cycle 3.
    const QList<SimCamera> free = m_env.CamerasWithRole("free");
    QVERIFY(free.size() >= 2);
    const SimCamera unplugged = free[0];
    const SimCamera taken = free[1];
    const QString routedIp = m_env.Value(QStringLiteral("SIMNET_CAM%1_IP").arg(routed.nId));

    DevenumRun run;
    run.Run({"--json", "--watch", "4", "--cycles", "3", "--add", routedIp}, 3, [&](int nCycle) {
        QString error;
        bool ok = true;
        if (nCycle == 1) {
            ok = m_env.Run({"stop-camera", name, QString::number(unplugged.nId)}, error)
                 && m_env.Run({"take", name, QString::number(taken.nId)}, error);
        } else {
            ok = m_env.Run({"start-camera", name, QString::number(unplugged.nId)}, error)
                 && m_env.Run({"release", name, QString::number(taken.nId)}, error);
        }
        if (!ok)
            qWarning("%s", qPrintable(error));
        return ok;
    });
    QVERIFY2(run.strError.isEmpty(), qPrintable(run.strError + "\n" + run.strStderr));
    QCOMPARE(run.nExitCode, 0);
    QCOMPARE(run.cycles.size(), 3);
    // One end per cycle, last, numbered; nothing after the third.
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(Select(run.cycles[k], "SigEndEnumThread").size(), 1);
        QCOMPARE(run.cycles[k].last().whole.value("cycle").toInt(), k + 1);
    }
    QCOMPARE(run.trailing.trimmed(), QByteArray());

    // The routed camera, added before the first cycle, and refreshed in every cycle.
    QCOMPARE(run.prelude.size(), 2);
    QCOMPARE(run.prelude[0].strSignal, QStringLiteral("SigNewDevice"));
    QCOMPARE(run.prelude[0].object.value("bRemoteDevice").toBool(), true);
    QCOMPARE(run.prelude[0].object.value("serial").toString(), routed.strSerial);
    const int nRoutedID = run.prelude[0].object.value("nDeviceID").toInt();
    QCOMPARE(run.prelude[1].whole.value("ip").toString(), routedIp);
    QCOMPARE(run.prelude[1].whole.value("result").toInt(), nRoutedID);
    for (int k = 0; k < 3; ++k) {
        const QList<Line> refresh = ForCamera(run.cycles[k], "SigUpdateDeviceInfo", routed.strSerial);
        QVERIFY2(refresh.size() == 1, qPrintable(QString("cycle %1").arg(k + 1)));
        QCOMPARE(refresh[0].object.value("nDeviceID").toInt(), nRoutedID);
        QCOMPARE(refresh[0].object.value("bRemoteDevice").toBool(), true);
        QCOMPARE(refresh[0].object.value("nAccessStatus").toInt(), 1);
    }

    // Cycle 1: every camera that broadcast reaches is new, with the status of its role.
    const QMap<QString, int> statusOfRole{{"free", 1}, {"taken", 2}, {"othersubnet", 3}, {"multicast", 5}};
    QMap<QString, int> idOfSerial;
    QMap<QString, QString> roleOfSerial;
    for (const SimCamera& cam : m_cams) {
        roleOfSerial.insert(cam.strSerial, cam.strRole);
        if (cam.strRole == "routed")
            continue;
        const QList<Line> found = ForCamera(run.cycles[0], "SigNewDevice", cam.strSerial);
        QVERIFY2(found.size() == 1, qPrintable(cam.strSerial));
        const QJsonObject dev = found[0].object;
        QCOMPARE(dev.value("nAccessStatus").toInt(), statusOfRole.value(cam.strRole));
        QCOMPARE(dev.value("userName").toString(), cam.strName);
        QCOMPARE(dev.value("ip").toString(), m_env.Value(QStringLiteral("SIMNET_CAM%1_IP").arg(cam.nId)));
        QCOMPARE(dev.value("mac").toString(), m_env.Value(QStringLiteral("SIMNET_CAM%1_MAC").arg(cam.nId)).toUpper());
        if (cam.strRole == "multicast" || cam.strRole == "taken") {
            QCOMPARE(dev.value("nGevSCDA").toString(), m_env.Value(QStringLiteral("SIMNET_CAM%1_SCDA").arg(cam.nId)));
            QCOMPARE(dev.value("nGevSCPHostPort").toInt(), m_env.Value(QStringLiteral("SIMNET_CAM%1_PORT").arg(cam.nId)).toInt());
        }
        idOfSerial.insert(cam.strSerial, dev.value("nDeviceID").toInt());
    }
    QCOMPARE(QSet<int>(idOfSerial.begin(), idOfSerial.end()).size(), idOfSerial.size());
    QVERIFY(!idOfSerial.values().contains(nRoutedID));

    // Cycle 2: the unplugged camera is deleted, the taken one reports 2, nothing is new.
    const QList<Line> gone = Select(run.cycles[1], "SigDeleteDevice");
    QCOMPARE(gone.size(), 1);
    QCOMPARE(gone[0].object.value("serial").toString(), unplugged.strSerial);
    QCOMPARE(gone[0].object.value("nDeviceID").toInt(), idOfSerial.value(unplugged.strSerial));
    QCOMPARE(Select(run.cycles[1], "SigNewDevice").size(), 0);
    const QList<Line> nowTaken = ForCamera(run.cycles[1], "SigUpdateDeviceInfo", taken.strSerial);
    QCOMPARE(nowTaken.size(), 1);
    QCOMPARE(nowTaken[0].object.value("nAccessStatus").toInt(), 2);

    // Cycle 3: the camera plugged back is new with its former ID; the released one is free.
    const QList<Line> back = Select(run.cycles[2], "SigNewDevice");
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0].object.value("serial").toString(), unplugged.strSerial);
    QCOMPARE(back[0].object.value("nDeviceID").toInt(), idOfSerial.value(unplugged.strSerial));
    QCOMPARE(back[0].object.value("nAccessStatus").toInt(), 1);
    QCOMPARE(Select(run.cycles[2], "SigDeleteDevice").size(), 0);
    const QList<Line> released = ForCamera(run.cycles[2], "SigUpdateDeviceInfo", taken.strSerial);
    QCOMPARE(released.size(), 1);
    QCOMPARE(released[0].object.value("nAccessStatus").toInt(), 1);

    // Every other camera keeps its ID and status in every cycle.
    for (int k = 1; k < 3; ++k) {
        for (const Line& l : Select(run.cycles[k], "SigUpdateDeviceInfo")) {
            const QString serial = l.object.value("serial").toString();
            if (serial == routed.strSerial)
                continue;
            QCOMPARE(l.object.value("nDeviceID").toInt(), idOfSerial.value(serial, -2));
            if (serial != taken.strSerial)
                QCOMPARE(l.object.value("nAccessStatus").toInt(), statusOfRole.value(roleOfSerial.value(serial)));
        }
    }

    // Networks: both host links new in cycle 1, updated with the same IDs afterwards; all
    // network lines of a cycle come before its device lines.
    QMap<QString, int> netIDs;
    for (const Line& l : Select(run.cycles[0], "SigNewNetWork"))
        netIDs.insert(l.object.value("strMacAddress").toString().toUpper(), l.object.value("nNetWorkID").toInt());
    QCOMPARE(netIDs.size(), 2);
    QVERIFY(netIDs.contains(m_env.Value("SIMNET_LINK1_MAC").toUpper()));
    QVERIFY(netIDs.contains(m_env.Value("SIMNET_LINK2_MAC").toUpper()));
    for (int k = 0; k < 3; ++k) {
        bool bDeviceSeen = false;
        for (const Line& l : run.cycles[k]) {
            if (l.strSignal.contains("NetWork")) {
                QVERIFY2(!bDeviceSeen, "network signal after a device signal");
                QCOMPARE(l.object.value("nNetWorkID").toInt(),
                         netIDs.value(l.object.value("strMacAddress").toString().toUpper(), -1));
                if (k > 0)
                    QCOMPARE(l.strSignal, QStringLiteral("SigUpdateNetWorkInfo"));
            } else if (l.strSignal != "SigEndEnumThread") {
                bDeviceSeen = true;
            }
        }
        if (k > 0)
            QCOMPARE(Select(run.cycles[k], "SigUpdateNetWorkInfo").size(), 2);
    }
}

void TestDevenumSimnet::interruptEndsAfterTheRunningCycle()
{
    // Interrupted as soon as the cycle's network lines arrive, while its camera pass runs:
    // the cycle is finished and reported whole, then the program ends with 130 (128 + SIGINT).
    QProcess process;
    process.start(QStringLiteral(DEVENUM_BINARY), {"--json", "--watch", "1"});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    while (!out.contains("NetWork")) {
        QVERIFY2(process.waitForReadyRead(30000), "no network line");
        out += process.readAllStandardOutput();
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY2(process.waitForFinished(30000), "devenum did not end after Ctrl-C");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    out += process.readAllStandardOutput();
    QList<Line> lines;
    for (const QByteArray& bytes : out.split('\n'))
        if (!bytes.isEmpty())
            lines.append(ParseLine(bytes));
    QCOMPARE(lines.last().whole.value("type").toString(), QStringLiteral("cycle"));
    QCOMPARE(lines.last().whole.value("cycle").toInt(), 1);
    QCOMPARE(Select(lines, "SigEndEnumThread").size(), 1);
    // The whole camera pass was reported: every camera that broadcast reaches.
    QCOMPARE(Select(lines, "SigNewDevice").size(), m_env.Value("SIMNET_BROADCAST_CAMERAS").split(' ').size());
}

void TestDevenumSimnet::waitSetsTheDiscoveryWait()
{
    // The SDK waits this long for discovery answers: a cycle cannot be shorter. With the
    // environment variable set otherwise, the option wins.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MV_GIGE_DISCOVERY_WAIT_MS", "5");
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(DEVENUM_BINARY), {"--json", "--changes", "--types", "gige", "--wait", "1500"});
    QVERIFY(process.waitForFinished(30000));
    const qint64 nMs = timer.elapsed();
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(nMs >= 1500, qPrintable(QString::number(nMs)));
    QList<Line> lines;
    for (const QByteArray& bytes : process.readAllStandardOutput().split('\n'))
        if (!bytes.isEmpty())
            lines.append(ParseLine(bytes));
    QCOMPARE(Select(lines, "SigNewDevice").size(), m_env.Value("SIMNET_BROADCAST_CAMERAS").split(' ').size());
}

void TestDevenumSimnet::changesOnlyWhatChanged()
{
    // --changes: the first cycle reports everything as new; after it one camera is unplugged
    // and another taken, so the second prints exactly that; the third, unchanged, nothing.
    const QString name = m_env.Value("SIMNET_NAME");
    const QList<SimCamera> free = m_env.CamerasWithRole("free");
    QVERIFY(free.size() >= 2);
    const SimCamera unplugged = free[0];
    const SimCamera taken = free[1];
    const int nBroadcast = m_env.Value("SIMNET_BROADCAST_CAMERAS").split(' ').size();

    QProcess process;
    process.start(QStringLiteral(DEVENUM_BINARY), {"--json", "--changes", "--watch", "3", "--cycles", "3"});
    QVERIFY(process.waitForStarted());
    QList<Line> lines;
    QByteArray buffer;
    auto readLines = [&](int nWanted) {
        while (lines.size() < nWanted) {
            int nl;
            while ((nl = buffer.indexOf('\n')) >= 0) {
                lines.append(ParseLine(buffer.left(nl)));
                buffer.remove(0, nl + 1);
            }
            if (lines.size() >= nWanted || !process.waitForReadyRead(30000))
                break;
            buffer += process.readAllStandardOutput();
        }
        return lines.size() >= nWanted;
    };
    // Cycle 1: both links and every camera that broadcast reaches. The device lines come at
    // the end of the camera pass, so the next cycle has not begun when they are read.
    QVERIFY2(readLines(2 + nBroadcast), qPrintable(QString::number(lines.size())));
    QCOMPARE(Select(lines, "SigNewNetWork").size(), 2);
    QCOMPARE(Select(lines, "SigNewDevice").size(), nBroadcast);
    const pid_t pid = static_cast<pid_t>(process.processId());
    ::kill(pid, SIGSTOP);
    QString error;
    const bool bChanged = m_env.Run({"stop-camera", name, QString::number(unplugged.nId)}, error)
                          && m_env.Run({"take", name, QString::number(taken.nId)}, error);
    ::kill(pid, SIGCONT);
    QVERIFY2(bChanged, qPrintable(error));

    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    buffer += process.readAllStandardOutput();
    readLines(2 + nBroadcast + 100);
    const QList<Line> later = lines.mid(2 + nBroadcast);
    QCOMPARE(later.size(), 2);
    const QList<Line> gone = Select(later, "SigDeleteDevice");
    QCOMPARE(gone.size(), 1);
    QCOMPARE(gone[0].object.value("serial").toString(), unplugged.strSerial);
    const QList<Line> changed = ForCamera(later, "SigUpdateDeviceInfo", taken.strSerial);
    QCOMPARE(changed.size(), 1);
    bool bStatus = false;
    for (const QJsonValue& v : changed[0].whole.value("changes").toArray()) {
        const QJsonObject c = v.toObject();
        if (c.value("field").toString() == "status") {
            QCOMPARE(c.value("from"), QJsonValue(1));
            QCOMPARE(c.value("to"), QJsonValue(2));
            QCOMPARE(c.value("fromText").toString(), QStringLiteral("free (1)"));
            QCOMPARE(c.value("toText").toString(), QStringLiteral("taken (2)"));
            bStatus = true;
        }
    }
    QVERIFY2(bStatus, qPrintable(QJsonDocument(changed[0].whole).toJson()));
    for (const Line& l : lines)
        QVERIFY(l.whole.value("type").toString() == "signal");
    // The network is put back for the tests that follow.
    QVERIFY2(m_env.Run({"start-camera", name, QString::number(unplugged.nId)}, error)
             && m_env.Run({"release", name, QString::number(taken.nId)}, error), qPrintable(error));
}

void TestDevenumSimnet::watchShowsInterfaceAddressChanges()
{
    // Between two cycles of --watch, the first host link gets a second address: the text
    // output says so in one change line.
    const QString link = m_env.Value("SIMNET_LINK1_IF");
    const QString first = m_env.Value("SIMNET_LINK1_IP") + "/" + m_env.Value("SIMNET_LINK1_PREFIX");
    QVERIFY(!link.isEmpty());
    const int nBroadcast = m_env.Value("SIMNET_BROADCAST_CAMERAS").split(' ').size();
    QProcess process;
    process.start(QStringLiteral(DEVENUM_BINARY), {"--watch", "3", "--cycles", "2"});
    QVERIFY(process.waitForStarted());
    QStringList lines;
    QByteArray buffer;
    int nCameraRows = -1;   // rows of the first cycle's camera table, once its header is read
    while (nCameraRows < nBroadcast) {
        QVERIFY2(process.waitForReadyRead(30000), qPrintable(lines.join('\n')));
        buffer += process.readAllStandardOutput();
        int nl;
        while ((nl = buffer.indexOf('\n')) >= 0) {
            lines << QString::fromUtf8(buffer.left(nl));
            buffer.remove(0, nl + 1);
            if (nCameraRows >= 0)
                ++nCameraRows;
            if (lines.last().startsWith("ID  Transport"))
                nCameraRows = 0;
        }
    }
    const pid_t pid = static_cast<pid_t>(process.processId());
    ::kill(pid, SIGSTOP);
    QProcess ip;
    ip.start("ip", {"addr", "add", "192.0.2.77/24", "dev", link});
    const bool bAdded = ip.waitForFinished(10000) && ip.exitCode() == 0;
    ::kill(pid, SIGCONT);
    QVERIFY2(bAdded, ip.readAllStandardError().constData());
    const bool bEnded = process.waitForFinished(30000);
    QProcess::execute("ip", {"addr", "del", "192.0.2.77/24", "dev", link});
    QVERIFY(bEnded);
    QCOMPARE(process.exitCode(), 0);
    lines << QString::fromUtf8(buffer + process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QString expected = QStringLiteral("changed: addresses %1 -> %1, 192.0.2.77/24").arg(first);
    const QStringList changed = lines.filter(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  interface \\d+ changed: "));
    QCOMPARE(changed.size(), 1);
    QVERIFY2(changed[0].endsWith(expected), qPrintable(changed[0] + "\nwanted: " + expected));
}

void TestDevenumSimnet::hostInterfaceAsInTheTreeModel()
{
    // devenum's hostNetWorkID and the tree model's parent row (what devview shows) name the
    // same interface for every camera, the added one included: one cycle of each, side by
    // side in the same network. Interfaces are compared by MAC, since each manager numbers
    // its own.
    const SimCamera routed = m_env.OnlyCamera("routed");
    QVERIFY(routed.nIp != 0);
    const QString routedIp = m_env.Value(QStringLiteral("SIMNET_CAM%1_IP").arg(routed.nId));

    QProcess process;
    process.start(QStringLiteral(DEVENUM_BINARY), {"--json", "--cycles", "1", "--add", routedIp});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    QMap<int, QString> macOfNetWork;
    QMap<QString, QString> devenumHost;   // durable key -> interface MAC, "-" for none
    for (const QByteArray& bytes : process.readAllStandardOutput().split('\n')) {
        const Line line = ParseLine(bytes);
        if (line.strSignal == "SigNewNetWork")
            macOfNetWork.insert(line.object.value("nNetWorkID").toInt(), line.object.value("strMacAddress").toString());
        else if (line.whole.contains("device")) {
            const QJsonValue id = line.object.value("hostNetWorkID");
            QVERIFY(id.isNull() || macOfNetWork.contains(id.toInt()));
            devenumHost.insert(line.object.value("key").toString(), id.isNull() ? "-" : macOfNetWork.value(id.toInt()));
        }
    }

    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    StructDeviceInfo added;
    added.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp = routed.nIp;
    QVERIFY(mng.AddRemoteDevice(added) >= 0);
    QSignalSpy end(&mng, &QDeviceEnumMng::SigEndEnumThread);
    mng.Refresh();
    QVERIFY(end.wait(30000));
    QMap<QString, QString> modelHost;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex top = model.index(r, 0);
        const bool bInterface = top.data(QDeviceTreeModel::KindRole).toInt() == QDeviceTreeModel::InterfaceRow;
        for (int c = 0; c < model.rowCount(top); ++c) {
            modelHost.insert(model.index(c, 0, top).data(QDeviceTreeModel::DurableKeyRole).toString(),
                             bInterface ? top.data(QDeviceTreeModel::DurableKeyRole).toString() : "-");
        }
    }

    QCOMPARE(modelHost, devenumHost);
    QCOMPARE(devenumHost.size(), m_cams.size());
    // The routed camera, added by address, answers through link 1: that is its host.
    QCOMPARE(devenumHost.value(QStringLiteral("GigE/%1/%2").arg(routed.strSerial,
                                                                DeviceEnumText::MacText(routed.nMacHigh, routed.nMacLow))),
             m_env.Value(QStringLiteral("SIMNET_LINK1_MAC")).toUpper());
    const QStringList hosts = devenumHost.values();
    QCOMPARE(QSet<QString>(hosts.begin(), hosts.end()).size(), 2);   // the two links
}

// --propose and --force-ip as a user runs them, in order: exit status, and the one line
// (or JSON object) that says the outcome and why. CAMERA by serial or MAC.
void TestDevenumSimnet::addressCommands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdoutHolds");
    QTest::addColumn<QString>("stderrHolds");
    const SimCamera wrong = m_env.OnlyCamera("othersubnet");
    const SimCamera taken = m_env.OnlyCamera("taken");
    const QString strOwn = QStringLiteral("192.0.2.%1").arg(wrong.nIp & 0xFF);
    QTest::newRow("propose") << QStringList{"--propose", wrong.strSerial} << 0 << strOwn + "/24\n" << "";
    QTest::newRow("propose, JSON") << QStringList{"--json", "--propose", wrong.strSerial} << 0
                                   << "\"type\":\"proposal\"" << "";
    QTest::newRow("no such camera") << QStringList{"--force-ip", "SIM9999", "192.0.2.150/24"} << 2 << ""
                                    << "not sent: no listed camera is 'SIM9999'";
    QTest::newRow("camera in use") << QStringList{"--force-ip", taken.strSerial, "192.0.2.150/24"} << 2 << ""
                                   << "not sent: camera";
    QTest::newRow("camera in use, asked for") << QStringList{"--force-ip", taken.strSerial, "192.0.2.150/24", "--even-if-in-use"}
                                              << 4 << "" << "refused: camera";
    QTest::newRow("done, JSON, by MAC")
        << QStringList{"--json", "--force-ip", DeviceEnumText::MacText(wrong.nMacHigh, wrong.nMacLow).toLower(), strOwn + "/24"}
        << 0 << "\"outcome\":\"done\"" << "";
}

void TestDevenumSimnet::addressCommands()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stdoutHolds);
    QFETCH(QString, stderrHolds);
    QProcess process;
    process.start(QStringLiteral(DEVENUM_BINARY), args);
    QVERIFY(process.waitForFinished(30000));
    const QString strOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString strErr = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(process.exitCode() == exitCode, qPrintable(QString::number(process.exitCode()) + strOut + strErr));
    QVERIFY2(strOut.contains(stdoutHolds), qPrintable(strOut));
    QVERIFY2(strErr.contains(stderrHolds), qPrintable(strErr));
    // One line in all: the outcome on stdout, or why not on stderr.
    QCOMPARE((strOut + strErr).count(QLatin1Char('\n')), 1);
    if (QByteArray(QTest::currentDataTag()).startsWith("done")) {
        const SimCamera wrong = m_env.OnlyCamera("othersubnet");
        const QString strNew = QStringLiteral("192.0.2.%1").arg(wrong.nIp & 0xFF);
        QVERIFY2(strOut.contains("\"listed\":{") && strOut.contains("\"ip\":\"" + strNew + "\"")
                     && strOut.contains("\"statusWord\":\"free\""),
                 qPrintable(strOut));
    }
}

DEM_TEST_MAIN(TestDevenumSimnet)
#include "tst_devenum_simnet.moc"
