// Runs the cycles of one devenum invocation: owns the manager, prints what its signals
// carry (JSON lines or tables and change lines), starts the next cycle when it is due,
// and stops after the requested number of cycles or after the running cycle once a stop
// is requested (Ctrl-C).
#ifndef DEVENUM_WATCHLOOP_H
#define DEVENUM_WATCHLOOP_H

#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QTimer>

#include <DeviceEnumMng/DeviceEnumMng.h>

#include "Options.h"
#include "RecordReport.h"
#include "RecordText.h"

class WatchLoop : public QObject
{
    Q_OBJECT

public:
    explicit WatchLoop(const Options& options, QObject* parent = nullptr);
    ~WatchLoop() override;

    // The manager whose cycles this loop runs (for a publisher that follows it too).
    QDeviceEnumMng* Manager() const { return m_pMng; }
    // Adds the --add cameras and starts the first cycle.
    void Start();
    // Ends after the running cycle, or at once when none runs. nSignal, when not 0, is the
    // signal that asked for it, which the exit status reports (128 + nSignal).
    void RequestStop(int nSignal = 0);
    // 128 + the signal that stopped the run; else 3 when an --add camera was not reached
    // (not with --watch, where it may come later); else 1 with --fail-if-none when no
    // cycle listed a camera; else 0.
    int ExitCode() const;
    // Why the exit status is 1 or 3, one line for standard error; empty otherwise.
    QString ExitReason() const;

signals:
    void Finished();

private:
    void OnNetWork(RecordEvent event, const QVariant& dataVar);
    void OnDevice(RecordEvent event, const QVariant& dataVar);
    void OnEndCycle();
    void StartCycle();
    void Print(const QString& strLine);
    void PrintTables();
    ReportMode Mode() const;
    QVector<StructNetWork> NetWorks() const;

    Options m_options;
    QDeviceEnumMng* m_pMng;
    QTimer m_timerNext;
    QElapsedTimer m_clockCycle;
    int m_nCyclesDone = 0;
    bool m_bCycleRunning = false;
    bool m_bStopRequested = false;
    bool m_bFinished = false;
    // A camera was reported by a cycle (not only by AddRemoteDevice before the first one),
    // and not as gone.
    bool m_bCameraFound = false;
    // --add addresses not added, each with why: refused (DeviceEnumText::AddressRefusal)
    // or not reached by AddRemoteDevice.
    QVector<QPair<QString, QString>> m_vecNotAdded;
    int m_nStopSignal = 0;
    bool m_bFullListSaid = false; // the note on a full list of the SDK was written
    bool m_bToldNoPermission = false;
    // What the signals have said so far, by ID: the records an update is compared with.
    QMap<int, StructNetWork> m_mapNetWorks;
    QMap<int, StructDeviceInfo> m_mapDevices;
};

#endif
