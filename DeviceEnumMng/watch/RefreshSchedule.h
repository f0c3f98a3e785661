// When the manager starts a cycle by itself after host events (a USB camera plugged or
// unplugged, a link added, removed, up or down, an IPv4 address added or removed).
//
// A pure rule on a clock given by the caller (milliseconds, any origin), so that it can be
// checked as a table without threads or timers:
// - the first event while nothing is due opens a window (kWindowMs), counted from the event
//   as the watcher's thread saw it; the cycle starts when the window closes, and every
//   event inside the window joins that cycle;
// - a cycle that starts (for any reason, the application's Refresh too) covers every event
//   before it: what was due is dropped;
// - an event during a running cycle makes exactly one more cycle after it, no earlier than
//   one window after that event, so a storm of events gives at most one cycle per window;
// - an event that can bring cameras into reach (a link added or coming up, an address
//   added) also asks for follow-up cycles at about kFollowUpMs after it, for cameras that
//   need seconds to take an address; a newer such event moves them, and a follow-up joins
//   any cycle that is due or running at its time like any other event.
// Nothing is due while no event came: the owner arms no timer when NextDue() is -1.
#ifndef DEVICEENUMMNG_WATCH_REFRESHSCHEDULE_H
#define DEVICEENUMMNG_WATCH_REFRESHSCHEDULE_H

#include <QtCore/QVector>
#include <QtCore/QtGlobal>

#include <iterator>

class RefreshSchedule
{
public:
    static constexpr qint64 kWindowMs = 100;
    static constexpr qint64 kFollowUpMs[] = {1000, 3000, 6000};

    explicit RefreshSchedule(qint64 nWindowMs = kWindowMs,
                             QVector<qint64> vecFollowUpMs = QVector<qint64>(std::begin(kFollowUpMs),
                                                                             std::end(kFollowUpMs)));

    // A host event at nNowMs; bBringsCameras for a link added or up, or an address added.
    void OnEvent(qint64 nNowMs, bool bBringsCameras);
    // A cycle began (started by this rule or by anyone else) / ended.
    void OnCycleStarted(qint64 nNowMs);
    void OnCycleEnded(qint64 nNowMs);
    // Forgets every event and follow-up (refresh on change turned off); a running cycle
    // stays known as running.
    void Clear();

    // The time at which Poll should be called next; -1 when nothing is due.
    qint64 NextDue() const;
    // True when a cycle should start now; the caller then starts it and calls
    // OnCycleStarted.
    bool Poll(qint64 nNowMs);

    bool IsCycleRunning() const { return m_bRunning; }

private:
    void TakeFollowUps(qint64 nNowMs);

    qint64 m_nWindowMs;
    QVector<qint64> m_vecFollowUpMs;
    bool m_bRunning = false;
    // A cycle is due at m_nDueMs (-1: none). While a cycle runs, m_nDueMs holds the
    // earliest start of the one more cycle that events during it asked for.
    qint64 m_nDueMs = -1;
    // Follow-up times still to come, ascending.
    QVector<qint64> m_vecFollowUps;
};

#endif
