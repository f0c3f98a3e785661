// Drives the worker's cycles from host events: owns the host watcher while refresh on
// change is on, feeds the refresh rule (RefreshSchedule) with the events and with every
// cycle's start and end, and starts a cycle when the rule says so, with one timer armed
// only while something is due. Lives in the manager's thread; the watcher's thread only
// posts to it.
#ifndef DEVICEENUMMNG_WATCH_REFRESHONCHANGE_H
#define DEVICEENUMMNG_WATCH_REFRESHONCHANGE_H

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <functional>
#include <memory>

#include "HostWatcher.h"
#include "RefreshSchedule.h"

class RefreshOnChange : public QObject
{
    Q_OBJECT

public:
    // startCycle starts one cycle unless one runs and tells whether it started one.
    explicit RefreshOnChange(std::function<bool()> startCycle, QObject* pParent = nullptr);
    ~RefreshOnChange() override;

    // On: starts the watcher (a watcher that cannot start logs one line; the manager then
    // runs cycles on Refresh only, as when off). Off: stops it and forgets what was due.
    void setEnabled(bool bOn);
    bool isEnabled() const { return m_bEnabled; }
    // True while a watcher runs (on, and it could start).
    bool isWatching() const { return m_pWatcher && m_pWatcher->IsRunning(); }

    // Every cycle, whoever started it.
    void OnCycleStarted();
    void OnCycleEnded();

    // For tests: where the watcher's backend comes from (before the first setEnabled(true)).
    void setBackendFactory(HostWatcher::BackendFactory factory) { m_factory = std::move(factory); }

private:
    void OnPending();
    void OnTimer();
    void Arm();
    qint64 Now() const { return m_clock.elapsed(); }

    std::function<bool()> m_startCycle;
    HostWatcher::BackendFactory m_factory = MakeHostWatchBackend;
    std::unique_ptr<HostWatcher> m_pWatcher;
    RefreshSchedule m_schedule;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_bEnabled = false;
};

#endif
