// Shared pieces of the camera tests: the device signals of a manager in arrival order,
// running one cycle, and reading the camera log lines.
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
#include "FakeSdkTestCase.h"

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

#endif
