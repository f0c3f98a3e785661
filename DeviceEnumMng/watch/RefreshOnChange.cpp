#include "RefreshOnChange.h"

#include "HostEventRules.h"
#include "camera/CameraLog.h"

RefreshOnChange::RefreshOnChange(std::function<bool()> startCycle, QObject* pParent)
    : QObject(pParent)
    , m_startCycle(std::move(startCycle))
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &RefreshOnChange::OnTimer);
}

RefreshOnChange::~RefreshOnChange()
{
    setEnabled(false);
}

void RefreshOnChange::setEnabled(bool bOn)
{
    if (bOn == m_bEnabled)
        return;
    m_bEnabled = bOn;
    if (!bOn) {
        m_pWatcher.reset();
        m_schedule.Clear();
        m_timer.stop();
        return;
    }
    m_pWatcher = std::make_unique<HostWatcher>(m_factory);
    m_pWatcher->setClock(&m_clock);
    connect(m_pWatcher.get(), &HostWatcher::SigPending, this, &RefreshOnChange::OnPending, Qt::QueuedConnection);
    QString strWhyNot;
    if (!m_pWatcher->Start(strWhyNot)) {
        CAMERA_LOG("RefreshOnChange::setEnabled", "host events not watched, cycles on Refresh only: %s",
                   strWhyNot.toLocal8Bit().constData());
        m_pWatcher.reset();
    } else if (!strWhyNot.isEmpty()) {
        CAMERA_LOG("RefreshOnChange::setEnabled", "host events partly watched: %s", strWhyNot.toLocal8Bit().constData());
    }
}

void RefreshOnChange::OnCycleStarted()
{
    // Events posted before this start but not yet delivered here are covered by this
    // cycle; their follow-ups still count.
    OnPending();
    m_schedule.OnCycleStarted(Now());
    Arm();
}

void RefreshOnChange::OnCycleEnded()
{
    m_schedule.OnCycleEnded(Now());
    // A cycle that events during the last one asked for may be due at once.
    OnTimer();
}

void RefreshOnChange::OnPending()
{
    if (!m_pWatcher)
        return;
    const HostWatcher::Pending pending = m_pWatcher->Take();
    if (pending.nKinds == 0)
        return;
    // The wait counts from the event itself, not from its delivery to this thread.
    const qint64 nNow = Now();
    const qint64 nAt = pending.nFirstMs >= 0 && pending.nFirstMs <= nNow ? pending.nFirstMs : nNow;
    m_schedule.OnEvent(nAt, (pending.nKinds & HostEvent::kBringsCameras) != 0);
    Arm();
}

void RefreshOnChange::OnTimer()
{
    // A cycle that starts reports itself through OnCycleStarted. One that cannot start has
    // a cycle running that this object has not been told of yet: the events then ask for
    // one more after it instead of being dropped.
    if (m_schedule.Poll(Now()) && !(m_startCycle && m_startCycle())) {
        m_schedule.OnCycleStarted(Now());
        m_schedule.OnEvent(Now(), false);
    }
    Arm();
}

void RefreshOnChange::Arm()
{
    const qint64 nDue = m_schedule.NextDue();
    if (nDue < 0) {
        m_timer.stop();
        return;
    }
    m_timer.start(static_cast<int>(qBound<qint64>(0, nDue - Now(), 24 * 3600 * 1000)));
}
