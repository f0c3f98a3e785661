// devenum run as a program, with the fake camera SDK in front of the real one: no camera
// discovery leaves the process, so this needs no network namespace. The fake lists no
// camera and reaches every added address, so an --add camera is the one device.
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkInterface>
#include <QtTest/QtTest>

#include <csignal>

#include "FakeSdkProcess.h"
#include "TestApplication.h"

namespace {

// What is left of a finished devenum process. RunDevenum fills it and the tests only read it, so
// they need no QProcess of their own unless they have to act while the program runs.
struct Run
{
    // Stays -1 when the program did not start, did not end in time or crashed. No real exit code
    // is negative here, so a comparison with an expected code fails in all three cases.
    int nExitCode = -1;
    QStringList listOut;
    QString strErr;
};

// strGigEAnswers: FAKE_CAMERA_SDK_GIGE_ANSWERS, "IP:N" (the camera at IP answers N
// requests for its information, then none).
Run RunDevenum(const QStringList& args, const QString& strUsbCameras = QString(), const QString& strGigEAnswers = QString())
{
    QProcess process;
    UseFakeCameraSdk(process);
    // The environment is read back from the process and extended, because setProcessEnvironment
    // replaces the whole set. Starting from a fresh one would lose whatever UseFakeCameraSdk put
    // there.
    QProcessEnvironment env = process.processEnvironment();
    if (!strUsbCameras.isEmpty())
        env.insert("FAKE_CAMERA_SDK_USB_CAMERAS", strUsbCameras);
    if (!strGigEAnswers.isEmpty())
        env.insert("FAKE_CAMERA_SDK_GIGE_ANSWERS", strGigEAnswers);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(DEVENUM_BINARY), args);
    Run run;
    // A program that hangs is ended after 60 seconds, and the reason is handed back as its error
    // text, so a test that prints strErr on failure shows it.
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.strErr = QStringLiteral("did not end");
        return run;
    }
    run.nExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Empty lines are dropped, including the empty piece after the last line break. Indexes into
    // listOut therefore count only lines with text, and last() is the last line printed.
    run.listOut = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.strErr = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// Text that is not valid JSON gives an empty object. Its lookups yield empty strings, so the
// callers' comparisons with a signal or type fail on such a line without a separate error path.
QJsonObject Parse(const QString& line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    return error.error == QJsonParseError::NoError ? doc.object() : QJsonObject();
}

} // namespace

// Runs the built program from start to exit and judges it by what a caller can see: lines on
// standard output, text on standard error and the exit code. RunDevenum serves the tests that only
// need the result; the two tests of stop signals handle their own QProcess, since they must send
// the signal while devenum is still running. What the fake SDK offers is set per run through
// environment variables, so no test depends on another.
class TestDevenumRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void jsonCyclesWithAddedCamera();
    void tableOutput_data();
    void tableOutput();
    void interruptEndsWatchAfterTheCycle();
    void changesPrintOnlyWhatChanged_data();
    void changesPrintOnlyWhatChanged();
    void usbCameras();
    void failIfNone_data();
    void failIfNone();
    void exitStatus_data();
    void exitStatus();
    void changesReportAnAddedCameraGoneOnce();
    void stopSignalsExitWith128PlusTheSignal_data();
    void stopSignalsExitWith128PlusTheSignal();
    void fullListSaidOnce_data();
    void fullListSaidOnce();
};

// Guards the whole class: if this fails, Qt Test skips the other slots, and none of them starts
// devenum without the fake SDK.
void TestDevenumRun::initTestCase()
{
    QString why;
    QVERIFY2(DevenumLoadsFakeSdk(why), qPrintable(why));
}

void TestDevenumRun::jsonCyclesWithAddedCamera()
{
    const Run run = RunDevenum({"--json", "--add", "192.0.2.50", "--cycles", "3", "--types", "gige"});
    QCOMPARE(run.nExitCode, 0);
    QVERIFY2(run.strErr.isEmpty(), qPrintable(run.strErr));
    // Five is the least a correct run prints: the new camera, the result of the add, and one end
    // line for each of three cycles. It also makes the fixed indexes 0 and 1 below valid.
    QVERIFY(run.listOut.size() >= 5);

    // Before the first cycle: the added camera's SigNewDevice, then the call's result.
    const QJsonObject added = Parse(run.listOut[0]);
    QCOMPARE(added.value("signal").toString(), QStringLiteral("SigNewDevice"));
    const QJsonObject addedDev = added.value("device").toObject();
    QCOMPARE(addedDev.value("ip").toString(), QStringLiteral("192.0.2.50"));
    QCOMPARE(addedDev.value("bRemoteDevice").toBool(), true);
    QCOMPARE(addedDev.value("nAccessStatus").toInt(), 1);
    const int nID = addedDev.value("nDeviceID").toInt();
    QVERIFY(nID >= 0);
    const QJsonObject result = Parse(run.listOut[1]);
    QCOMPARE(result.value("type").toString(), QStringLiteral("add"));
    QCOMPARE(result.value("event").toString(), QStringLiteral("AddRemoteDevice"));
    QCOMPARE(result.value("ip").toString(), QStringLiteral("192.0.2.50"));
    // The call's result is the ID that the signal before it announced, so a reader of the output
    // can join the two lines. The same ID is expected in every refresh further down.
    QCOMPARE(result.value("result").toInt(), nID);
    // Every line has its type and an ISO 8601 time.
    for (const QString& text : run.listOut) {
        const QJsonObject line = Parse(text);
        QVERIFY2(QStringList({"signal", "add", "cycle"}).contains(line.value("type").toString()), qPrintable(text));
        QVERIFY2(QDateTime::fromString(line.value("time").toString(), Qt::ISODateWithMs).isValid(), qPrintable(text));
    }

    // Then per cycle: network signals, the added camera's refresh, the end. Every line is
    // a JSON object; nothing else is on standard output.
    int nCycle = 0;
    // Counts over the whole run and is not reset at the end of a cycle, unlike bDeviceSeen, which
    // describes the current cycle only.
    int nRefreshes = 0;
    bool bDeviceSeen = false;
    QMap<QString, int> mapNetWorkIDs;   // MAC -> network ID, from the first cycle
    for (int i = 2; i < run.listOut.size(); ++i) {
        const QJsonObject line = Parse(run.listOut[i]);
        const QString signal = line.value("signal").toString();
        // Lines that cannot be parsed and lines without a signal both end up here as an empty
        // name, so this one check rejects them.
        QVERIFY2(!signal.isEmpty(), qPrintable(run.listOut[i]));
        if (signal == "SigEndEnumThread") {
            QCOMPARE(line.value("type").toString(), QStringLiteral("cycle"));
            // The counter is raised inside the comparison, so the end lines must be numbered 1, 2,
            // 3 without a gap. The refresh check two lines down relies on the new value: at the
            // end of cycle 2 both counts have to be 2, which means exactly one refresh per cycle.
            QCOMPARE(line.value("cycle").toInt(), ++nCycle);
            QCOMPARE(line.value("cameras").toInt(), 1);
            QCOMPARE(nRefreshes, nCycle);
            bDeviceSeen = false;
        } else if (signal.contains("NetWork")) {
            // Interfaces come before cameras within a cycle, so a reader already knows the
            // networks when a camera is listed.
            QVERIFY2(!bDeviceSeen, "network signal after a device signal in one cycle");
            const QJsonObject net = line.value("network").toObject();
            const QString mac = net.value("strMacAddress").toString();
            // nCycle counts finished cycles, so it is still 0 throughout the first one. There each
            // interface is new and its ID is stored; later cycles have to report the same MAC
            // address with the same ID.
            if (nCycle == 0) {
                QCOMPARE(signal, QStringLiteral("SigNewNetWork"));
                mapNetWorkIDs.insert(mac, net.value("nNetWorkID").toInt());
            } else {
                QCOMPARE(signal, QStringLiteral("SigUpdateNetWorkInfo"));
                QCOMPARE(net.value("nNetWorkID").toInt(), mapNetWorkIDs.value(mac));
            }
        } else {
            // Whatever is neither a cycle's end nor a network signal must be the refresh of the
            // added camera. A second SigNewDevice for it would fail here.
            bDeviceSeen = true;
            QCOMPARE(signal, QStringLiteral("SigUpdateDeviceInfo"));
            QCOMPARE(line.value("device").toObject().value("nDeviceID").toInt(), nID);
            ++nRefreshes;
        }
    }
    QCOMPARE(nCycle, 3);
    QVERIFY(Parse(run.listOut.last()).value("signal") == "SigEndEnumThread");
}

void TestDevenumRun::tableOutput_data()
{
    QTest::addColumn<QStringList>("args");
    // The prefixes need not match neighbouring lines, since others may stand between them. An
    // empty prefix matches any line and so asks only that one more line is there.
    QTest::addColumn<QStringList>("expected");   // lines starting so, in this order
    QTest::addColumn<QString>("stderrHas");      // empty: standard error stays empty

    // ID appears twice because each table has its own heading. In 0+ the 0 is the camera's ID and
    // the plus sign marks it as added, which the last line explains.
    QTest::newRow("one cycle") << QStringList{"--add", "192.0.2.50"}
                               << QStringList{"AddRemoteDevice 192.0.2.50: camera 0", "Interfaces", "ID ",
                                              "Cameras", "ID ", "0+ ", "(+ added with --add)"}
                               << QString();
    QTest::newRow("no camera") << QStringList{"--types", "usb"}
                               << QStringList{"Interfaces", "Cameras", "No camera found."} << QString();
    // The second entry stands for the line of cycle 1, which has its own check in tableOutput, as
    // has the last line of the run.
    QTest::newRow("watch prints the table once, then a line per cycle")
        << QStringList{"--watch", "1", "--cycles", "2", "--add", "192.0.2.50"}
        << QStringList{"AddRemoteDevice", "", "Interfaces", "Cameras", "ID ", "0+ ", "", ""}
        << QString();
    // The library's log is expected on standard error, so the tables on standard output stay
    // readable by themselves.
    QTest::newRow("verbose writes the library's log") << QStringList{"--verbose", "--types", "gige"}
                                                      << QStringList{"Interfaces", "Cameras"}
                                                      << "MV_CC_EnumDevices Number: 0";
}

void TestDevenumRun::tableOutput()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    QFETCH(QString, stderrHas);
    const Run run = RunDevenum(args);
    QCOMPARE(run.nExitCode, 0);
    if (stderrHas.isEmpty())
        QVERIFY2(run.strErr.isEmpty(), qPrintable(run.strErr));
    else
        QVERIFY2(run.strErr.contains(stderrHas), qPrintable(run.strErr));

    // The position only moves forward through the output, which is what makes the order of the
    // prefixes count.
    int at = 0;
    for (const QString& prefix : expected) {
        while (at < run.listOut.size() && !run.listOut[at].startsWith(prefix))
            ++at;
        // Both values go into one arg() call, so a percent sign followed by a digit in the
        // program's output is not taken for a placeholder.
        QVERIFY2(at < run.listOut.size(), qPrintable(QStringLiteral("no line '%1' in order in:\n%2")
                                                         .arg(prefix, run.listOut.join('\n'))));
        // Stepping past the matched line gives each prefix a line of its own. Without it, the two
        // empty prefixes at the end of the watch row would both match the camera's row and prove
        // nothing.
        ++at;
    }
    if (args.contains("--watch")) {
        QVERIFY(run.listOut.first().startsWith("AddRemoteDevice"));
        QVERIFY(run.listOut[1].contains("  cycle 1"));
        // The number of interfaces depends on the machine, so any number will do; the one camera
        // is the added one and is fixed.
        QVERIFY2(run.listOut.last().contains(QRegularExpression("  cycle 2: \\d+ interfaces, 1 cameras$")),
                 qPrintable(run.listOut.last()));
    }
}

void TestDevenumRun::interruptEndsWatchAfterTheCycle()
{
    QProcess process;
    UseFakeCameraSdk(process);
    // The interval of 30 seconds is longer than the 10 seconds allowed for the exit below, so the
    // test passes only if the signal cuts the wait short.
    process.start(QStringLiteral(DEVENUM_BINARY), {"--json", "--watch", "30"});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    // The search covers all output read so far, because one read may end in the middle of a line.
    // Waiting for the end of the cycle also makes sure the signal handling is tested on a program
    // that is already at work.
    while (!out.contains("\"signal\":\"SigEndEnumThread\"")) {
        QVERIFY2(process.waitForReadyRead(30000), "no end of the first cycle");
        out += process.readAllStandardOutput();
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    QVERIFY2(process.waitForFinished(10000), "Ctrl-C did not end the watch");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by that signal.
    // Here the program exits normally and returns the number itself.
    QCOMPARE(process.exitCode(), 130);
    out += process.readAllStandardOutput();
    const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    const QJsonObject last = Parse(lines.last());
    QCOMPARE(last.value("type").toString(), QStringLiteral("cycle"));
    // The last line still belongs to cycle 1, so the signal did not start another cycle.
    QCOMPARE(last.value("cycle").toInt(), 1);
    QCOMPARE(Parse(lines.first()).value("type").toString(), QStringLiteral("signal"));
    QVERIFY(QString::fromLocal8Bit(process.readAllStandardError()).contains("stopping after the running cycle"));
}

void TestDevenumRun::changesPrintOnlyWhatChanged_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("json") << true;
    QTest::newRow("text") << false;
}

void TestDevenumRun::changesPrintOnlyWhatChanged()
{
    // Three cycles of an unchanged picture: everything is new in the first, and the other
    // two print nothing at all (no updates, no cycle lines, no tables).
    QFETCH(bool, json);
    QStringList args{"--changes", "--add", "192.0.2.50", "--cycles", "3", "--types", "gige"};
    if (json)
        args << "--json";
    const Run run = RunDevenum(args);
    QCOMPARE(run.nExitCode, 0);
    QVERIFY2(run.strErr.isEmpty(), qPrintable(run.strErr));
    // At least the camera's line and the result of the add. The subtraction of 2 at the end of the
    // test relies on it.
    QVERIFY(run.listOut.size() >= 2);
    int nNewNetWorks = 0;
    for (int i = 0; i < run.listOut.size(); ++i) {
        const QString& text = run.listOut[i];
        if (json) {
            const QJsonObject line = Parse(text);
            const QString signal = line.value("signal").toString();
            if (i == 0) {
                QCOMPARE(signal, QStringLiteral("SigNewDevice"));
            } else if (i == 1) {
                QCOMPARE(line.value("type").toString(), QStringLiteral("add"));
            } else {
                // From the third line on only new interfaces are allowed, so an update or a
                // cycle's end line fails here, whichever cycle it came from.
                QVERIFY2(signal == "SigNewNetWork", qPrintable(text));
                ++nNewNetWorks;
            }
        } else {
            if (i == 0)
                QVERIFY2(text.contains(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  camera 0 new: GigE ")), qPrintable(text));
            else if (i == 1)
                QCOMPARE(text, QStringLiteral("AddRemoteDevice 192.0.2.50: camera 0"));
            else {
                QVERIFY2(text.contains(QRegularExpression("  interface \\d+ new: ")), qPrintable(text));
                ++nNewNetWorks;
            }
        }
    }
    // Each interface once: the later cycles' updates of the same interfaces were not printed.
    QVERIFY(nNewNetWorks == run.listOut.size() - 2);
}

void TestDevenumRun::usbCameras()
{
    // The fake lists a USB 3 camera and a USB 2 camera without a device number.
    const QString cams = QStringLiteral("U3CAM:2:300,U2CAM:0:210");
    const Run table = RunDevenum({"--types", "usb"}, cams);
    QCOMPARE(table.nExitCode, 0);
    QVERIFY2(table.strErr.isEmpty(), qPrintable(table.strErr));
    const int header = table.listOut.indexOf(QRegularExpression("^ID +Transport .*USB id +USB dev +Speed$"));
    QVERIFY2(header >= 0, qPrintable(table.listOut.join('\n')));
    // The heading and one row for each of the two cameras end the output. No camera was added, so
    // the line that explains the plus sign must not follow.
    QCOMPARE(table.listOut.size(), header + 3);
    // Collapses the padding between the columns to single spaces, so the patterns below do not
    // depend on column widths.
    const QString usb3 = table.listOut[header + 1].simplified();
    const QString usb2 = table.listOut[header + 2].simplified();
    QVERIFY2(usb3.contains(QRegularExpression("^\\d+ USB3 U3CAM - FakeUsbCam - - - free \\(7\\) - 2bdf:0001 2 USB 3\\.0 \\(SuperSpeed\\)$")),
             qPrintable(usb3));
    // Device number 0 is what makes this camera no-devnum with status 14; the first one, with
    // number 2, is free with status 7.
    QVERIFY2(usb2.contains(QRegularExpression("^\\d+ USB2 U2CAM - FakeUsbCam - - - no-devnum \\(14\\) - 2bdf:0001 0 USB 2\\.1 \\(High Speed\\)$")),
             qPrintable(usb2));

    const Run json = RunDevenum({"--types", "usb", "--json"}, cams);
    QCOMPARE(json.nExitCode, 0);
    // Keyed by serial number, so the order in which the cameras are signalled does not matter.
    // QMap returns its keys sorted, which is why U2CAM comes first in the comparison below.
    QMap<QString, QJsonObject> bySerial;
    for (const QString& text : json.listOut) {
        const QJsonObject line = Parse(text);
        if (line.value("signal").toString() == "SigNewDevice")
            bySerial.insert(line.value("device").toObject().value("serial").toString(), line.value("device").toObject());
    }
    QCOMPARE(bySerial.keys(), (QStringList{"U2CAM", "U3CAM"}));
    const QJsonObject dev = bySerial.value("U3CAM");
    QCOMPARE(dev.value("transport").toString(), QStringLiteral("USB3"));
    QCOMPARE(dev.value("statusWord").toString(), QStringLiteral("free"));
    QCOMPARE(dev.value("model").toString(), QStringLiteral("FakeUsbCam"));
    QCOMPARE(dev.value("manufacturer").toString(), QStringLiteral("FakeVendor"));
    QCOMPARE(dev.value("key").toString(), QStringLiteral("USB/U3CAM/-"));
    // isNull() is true only for a JSON null and not for an absent key, so a USB camera has to
    // carry the ip field with no value.
    QVERIFY(dev.value("ip").isNull());
    const QJsonObject usb = dev.value("usb").toObject();
    QCOMPARE(usb.value("vendorProduct").toString(), QStringLiteral("2bdf:0001"));
    QCOMPARE(usb.value("deviceNumber").toInt(), 2);
    QCOMPARE(usb.value("speed").toString(), QStringLiteral("USB 3.0 (SuperSpeed)"));
    QCOMPARE(usb.value("manufacturerInfo").toString(), QStringLiteral("FakeMaker"));
    QCOMPARE(bySerial.value("U2CAM").value("nAccessStatus").toInt(), 14);
}

void TestDevenumRun::failIfNone_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("no camera in any cycle") << QStringList{"--types", "usb", "--cycles", "2", "--fail-if-none"} << 1;
    QTest::newRow("no camera, json") << QStringList{"--types", "usb", "--json", "--fail-if-none"} << 1;
    QTest::newRow("no camera without the option") << QStringList{"--types", "usb", "--cycles", "2"} << 0;
    // The type filter leaves out GigE cameras and the fake has no USB ones, but the added camera
    // is listed all the same and keeps the exit code at 0.
    QTest::newRow("an added camera counts") << QStringList{"--add", "192.0.2.50", "--types", "usb", "--fail-if-none"} << 0;
}

void TestDevenumRun::failIfNone()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    const Run run = RunDevenum(args);
    QCOMPARE(run.nExitCode, exitCode);
    // Standard error says why it is 1, and nothing else.
    if (exitCode == 1)
        QVERIFY2(run.strErr.contains(QStringLiteral("devenum: no camera listed in ")), qPrintable(run.strErr));
    else
        QVERIFY2(run.strErr.isEmpty(), qPrintable(run.strErr));
    // The output is the same as without the option.
    QVERIFY(!run.listOut.isEmpty());
}

// The camera at 192.0.2.60 never answers; the one at 192.0.2.61 answers when added and
// in no cycle.
void TestDevenumRun::exitStatus_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stderrHas");   // empty: standard error stays empty
    QTest::newRow("an added camera not reached")
        << QStringList{"--add", "192.0.2.60", "--types", "usb"} << 3 << "devenum: --add 192.0.2.60: not reached";
    // One camera that was reached does not make up for the other: the code is 3 as soon as a
    // single --add fails.
    QTest::newRow("not reached, json, with a reached one")
        << QStringList{"--json", "--add", "192.0.2.50", "--add", "192.0.2.60", "--types", "usb"} << 3
        << "devenum: --add 192.0.2.60: not reached";
    // Both conditions hold here, since no camera is listed either. The code is 3 and not 1, so a
    // caller learns of the address first.
    QTest::newRow("not reached comes before --fail-if-none")
        << QStringList{"--add", "192.0.2.60", "--types", "usb", "--fail-if-none"} << 3 << "not reached";
    // The host's own addresses are refused with the tree model's sentence.
    QTest::newRow("loopback, this host's")
        << QStringList{"--add", "127.0.0.1", "--types", "usb"} << 3
        << "devenum: --add 127.0.0.1: not a camera: an address of this host";
    // The first IPv4 address of this machine that is not loopback. It stays empty on a machine
    // without one, and the row that needs it is then left out instead of failing.
    QString hostIp;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() && hostIp.isEmpty())
            hostIp = address.toString();
    }
    if (!hostIp.isEmpty()) {
        // Two failed addresses with different reasons share one message, separated by a semicolon,
        // in the order given on the command line.
        QTest::newRow("an interface's address, with one not reached")
            << QStringList{"--add", hostIp, "--add", "192.0.2.60", "--types", "usb"} << 3
            << "devenum: --add " + hostIp + ": not a camera: an address of this host; --add 192.0.2.60: not reached";
    }
    // With --watch the same unreachable camera is no error: the exit code is 0 and standard error
    // stays empty.
    QTest::newRow("--watch waits for it")
        << QStringList{"--add", "192.0.2.60", "--types", "usb", "--watch", "0.2", "--cycles", "2"} << 0 << "";
    // The single answer is used up when the camera is added, so the add succeeds and rules out
    // code 3. No cycle lists it after that, which leaves code 1.
    QTest::newRow("reached when added, gone in every cycle: none found")
        << QStringList{"--add", "192.0.2.61", "--types", "usb", "--cycles", "2", "--fail-if-none", "--json", "--changes"}
        << 1 << "devenum: no camera listed in 2 cycle(s)";
}

void TestDevenumRun::exitStatus()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, stderrHas);
    const Run run = RunDevenum(args, QString(), QStringLiteral("192.0.2.60:0,192.0.2.61:1"));
    QCOMPARE(run.nExitCode, exitCode);
    if (stderrHas.isEmpty())
        QVERIFY2(run.strErr.isEmpty(), qPrintable(run.strErr));
    else
        QVERIFY2(run.strErr.contains(stderrHas), qPrintable(run.strErr));
}

// An added camera that stays out of reach is reported gone in the first cycle, not again
// in every later one.
void TestDevenumRun::changesReportAnAddedCameraGoneOnce()
{
    const Run run = RunDevenum({"--json", "--changes", "--add", "192.0.2.61", "--types", "usb", "--cycles", "3"},
                               QString(), QStringLiteral("192.0.2.61:1"));
    // The camera was reached when it was added and --fail-if-none is not given, so losing it later
    // does not change the exit code.
    QCOMPARE(run.nExitCode, 0);
    int nGone = 0;
    for (const QString& text : run.listOut)
        nGone += Parse(text).value("signal").toString() == QLatin1String("SigDeleteDevice") ? 1 : 0;
    QCOMPARE(nGone, 1);
}

void TestDevenumRun::stopSignalsExitWith128PlusTheSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// The stop comes after the running cycle, whose lines all reach standard output first.
void TestDevenumRun::stopSignalsExitWith128PlusTheSignal()
{
    QFETCH(int, signal);
    QProcess process;
    UseFakeCameraSdk(process);
    // With the shortest interval allowed, the signal may arrive between two cycles or in the
    // middle of one. The checks below hold for both, so they do not ask for a particular cycle
    // number.
    process.start(QStringLiteral(DEVENUM_BINARY), {"--json", "--watch", "0.2"});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    while (!out.contains("\"signal\":\"SigEndEnumThread\"")) {
        QVERIFY2(process.waitForReadyRead(30000), "no end of the first cycle");
        out += process.readAllStandardOutput();
    }
    ::kill(static_cast<pid_t>(process.processId()), signal);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // SIGINT is 2 and SIGTERM is 15, so the codes are 130 and 143.
    QCOMPARE(process.exitCode(), 128 + signal);
    out += process.readAllStandardOutput();
    const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    // Whole lines only, the last one a cycle's end.
    QVERIFY(out.endsWith('\n'));
    QCOMPARE(Parse(lines.last()).value("type").toString(), QStringLiteral("cycle"));
}

void TestDevenumRun::fullListSaidOnce_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("notes");
    // One below the limit and the limit itself, so a comparison that is off by one fails in one of
    // the two rows.
    QTest::newRow("255 cameras: room left") << 255 << 0;
    QTest::newRow("256 cameras: the list is full") << 256 << 1;
}

// A cycle that fills the camera SDK's list (256 records) is told on standard error, once
// for all cycles of the run.
void TestDevenumRun::fullListSaidOnce()
{
    QFETCH(int, cameras);
    QFETCH(int, notes);
    QStringList usb;
    // Gives F0:1:300, F1:2:300 and so on. The serial numbers are all different, and the device
    // numbers start at 1 because 0 stands for a camera without one.
    for (int i = 0; i < cameras; ++i)
        usb.append(QStringLiteral("F%1:%2:300").arg(i).arg(i + 1));
    const Run run = RunDevenum({"--types", "usb", "--cycles", "3", "--json"}, usb.join(','));
    QCOMPARE(run.nExitCode, 0);
    // The text is counted and not just searched for: a note in each of the three cycles would give
    // 3 where 1 is expected.
    QCOMPARE(run.strErr.count(QStringLiteral("cameras listed, as many as the camera SDK's list holds")), notes);
    if (notes > 0)
        QVERIFY2(run.strErr.startsWith(QStringLiteral("devenum: 256 cameras listed")), qPrintable(run.strErr));
}

DEM_TEST_MAIN(TestDevenumRun)
#include "tst_devenum_run.moc"
