/*
 * Keeps one pending cycle time and a list of follow-up times, working only from the times the
 * caller passes in. Events, cycle starts and ends, and Poll first turn elapsed follow-ups into the
 * pending time, so it counts from the follow-up and not from a late call. Poll only answers: the
 * pending time stands until OnCycleStarted or Clear drops it.
 */
#include "RefreshSchedule.h"

#include <algorithm>

RefreshSchedule::RefreshSchedule(qint64 nWindowMs, QVector<qint64> vecFollowUpMs)
    : m_nWindowMs(nWindowMs)
    , m_vecFollowUpMs(std::move(vecFollowUpMs))
{
    // NextDue and TakeFollowUps look only at the first entry, so the order must be ascending.
    std::sort(m_vecFollowUpMs.begin(), m_vecFollowUpMs.end());
}

void RefreshSchedule::OnEvent(qint64 nNowMs, bool bBringsCameras)
{
    TakeFollowUps(nNowMs);
    if (m_nDueMs < 0)
        m_nDueMs = nNowMs + m_nWindowMs;
    if (bBringsCameras) {
        m_vecFollowUps.clear();
        for (qint64 nAfter : m_vecFollowUpMs)
            m_vecFollowUps.append(nNowMs + nAfter);
    }
}

void RefreshSchedule::OnCycleStarted(qint64 nNowMs)
{
    TakeFollowUps(nNowMs);
    m_bRunning = true;
    m_nDueMs = -1;
}

void RefreshSchedule::OnCycleEnded(qint64 nNowMs)
{
    TakeFollowUps(nNowMs);
    m_bRunning = false;
}

void RefreshSchedule::Clear()
{
    m_nDueMs = -1;
    m_vecFollowUps.clear();
}

qint64 RefreshSchedule::NextDue() const
{
    qint64 nNext = -1;
    // A running cycle hides the pending time, but follow-ups still wake the owner.
    if (m_nDueMs >= 0 && !m_bRunning)
        nNext = m_nDueMs;
    if (!m_vecFollowUps.isEmpty() && (nNext < 0 || m_vecFollowUps.first() < nNext))
        nNext = m_vecFollowUps.first();
    return nNext;
}

bool RefreshSchedule::Poll(qint64 nNowMs)
{
    TakeFollowUps(nNowMs);
    return !m_bRunning && m_nDueMs >= 0 && m_nDueMs <= nNowMs;
}

void RefreshSchedule::TakeFollowUps(qint64 nNowMs)
{
    // A follow-up whose time has come counts as an event at its own time.
    while (!m_vecFollowUps.isEmpty() && m_vecFollowUps.first() <= nNowMs) {
        const qint64 nAt = m_vecFollowUps.takeFirst();
        if (m_nDueMs < 0)
            m_nDueMs = nAt + m_nWindowMs;
    }
}
