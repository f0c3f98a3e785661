// Shared pieces of the camera tests: their base class, the device signals of a manager in
// arrival order, running one cycle, and reading the camera log lines.
#ifndef DEVICEENUMMNG_TESTS_CAMERA_CAMERATESTSUPPORT_H
#define DEVICEENUMMNG_TESTS_CAMERA_CAMERATESTSUPPORT_H


#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtTest/QtTest>

#include <cstring>

#include "CapturingLogSink.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "FakeCameraSdk.h"

// One device signal as the application received it.
struct DeviceEvent
{
    QString strSignal;   // "New", "Update" or "Delete"
    StructDeviceInfo stDevice;
};

// Records the device signals and counts the end signals of one manager.
class DeviceSignalLog : public QObject
{
public:
    explicit DeviceSignalLog(QDeviceEnumMng* mng)
    {
        auto add = [this](const char* name) {
            return [this, name](QVariant dataVar) {
                QCOMPARE(dataVar.userType(), qMetaTypeId<StructDeviceInfo>());
                vecEvents.append({QString(name), dataVar.value<StructDeviceInfo>()});
            };
        };
        connect(mng, &QDeviceEnumMng::SigNewDevice, this, add("New"));
        connect(mng, &QDeviceEnumMng::SigUpdateDeviceInfo, this, add("Update"));
        connect(mng, &QDeviceEnumMng::SigDeleteDevice, this, add("Delete"));
        connect(mng, &QDeviceEnumMng::SigEndEnumThread, this, [this] { ++nEnds; });
    }

    // "New:0,Update:1,..." : signal and device ID of each event, in order.
    QString Summary() const
    {
        QStringList parts;
        for (const DeviceEvent& e : vecEvents)
            parts << QString("%1:%2").arg(e.strSignal).arg(e.stDevice.nDeviceID);
        return parts.join(',');
    }
    void Clear() { vecEvents.clear(); }

    QVector<DeviceEvent> vecEvents;
    int nEnds = 0;
};

// Runs one cycle of the manager and waits for its end signal.
inline bool RunCycle(QDeviceEnumMng& mng, DeviceSignalLog& log, int nTimeoutMs = 10000)
{
    const int nEndsBefore = log.nEnds;
    mng.Refresh();
    QElapsedTimer timer;
    timer.start();
    while (log.nEnds == nEndsBefore && timer.elapsed() < nTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return log.nEnds == nEndsBefore + 1;
}

// The captured log lines of one qualified name, each without its "<line>\t<name>," head.
// Every captured line must carry level 3, the tag "VDX" and a positive line number.
inline QStringList LogBodies(const QString& strName)
{
    static const QRegularExpression head("^<(\\d+)>\\t<([^>]*)>,(.*)$", QRegularExpression::DotMatchesEverythingOption);
    QStringList bodies;
    for (const CapturingLogSink::Line& line : CapturingLogSink::Lines()) {
        const QString text = QString::fromStdString(line.strText);
        const QRegularExpressionMatch match = head.match(text);
        if (line.nLevel != 3 || line.strTag != "VDX" || !match.hasMatch() || match.captured(1).toInt() <= 0) {
            bodies << QString("malformed line: %1").arg(text);
            continue;
        }
        if (match.captured(2) == strName)
            bodies << match.captured(3);
    }
    return bodies;
}

// True when the camera SDK that the library calls is the test fake: a cycle with any
// other SDK would run real discovery on the machine's network.
inline bool CameraSdkIsTheFake()
{
    return FakeCameraSdk::InUse();
}

// Every test ends with every handle destroyed, no device left open and no misuse.
#define VERIFY_SDK_CLEAN()                              \
    do {                                                \
        QCOMPARE(FakeCameraSdk::HandlesAlive(), 0);     \
        QCOMPARE(FakeCameraSdk::DevicesOpen(), 0);      \
        QCOMPARE(FakeCameraSdk::Misuses(), 0);          \
    } while (0)

// Base of every camera test: refuses to run unless the library calls the fake SDK, gives
// each test a fresh fake and log, and checks after each test that every handle was
// destroyed and no device was left open.
class CameraTestCase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(CameraSdkIsTheFake(), "the library must call the fake camera SDK"); }
    void init()
    {
        FakeCameraSdk::Reset();
        CapturingLogSink::Clear();
    }
    void cleanup() { VERIFY_SDK_CLEAN(); }
};

#endif
