/*
 * Connects one platform backend to the owner's thread. Start builds the backend through the
 * factory and gives it a callback into Post; Post merges the kinds into one pending record under a
 * mutex and signals when that record was empty; Take copies the record out and resets it. Stop
 * shuts the backend down first and clears the record last.
 */
#include "HostWatcher.h"

HostWatcher::HostWatcher(BackendFactory factory, QObject* pParent)
    : QObject(pParent)
    , m_factory(std::move(factory))
{
}

HostWatcher::~HostWatcher()
{
    Stop();
}

bool HostWatcher::Start(QString& strWhyNot)
{
    if (m_pBackend)
        return true;
    std::unique_ptr<HostWatchBackend> pBackend = m_factory ? m_factory() : nullptr;
    if (!pBackend) {
        strWhyNot = QStringLiteral("no host watcher on this platform");
        return false;
    }
    if (!pBackend->Start([this](unsigned nKinds) { Post(nKinds); }, strWhyNot)) {
        // A start that failed halfway may have opened something, so it is released here;
        // m_pBackend stays null and Start can be tried again.
        pBackend->Stop();
        return false;
    }
    m_pBackend = std::move(pBackend);
    return true;
}

void HostWatcher::Stop()
{
    if (!m_pBackend)
        return;
    // After Stop has returned the backend posts nothing more; what it posted before is
    // dropped, and a SigPending already queued finds nothing to take.
    m_pBackend->Stop();
    m_pBackend.reset();
    Take();
}

void HostWatcher::Post(unsigned nKinds)
{
    if (nKinds == 0)
        return;
    bool bFirst = false;
    {
        std::lock_guard<std::mutex> lock(m_mutexPending);
        bFirst = m_pending.nKinds == 0;
        if (bFirst)
            m_pending.nFirstMs = m_pClock ? m_pClock->elapsed() : -1;
        m_pending.nKinds |= nKinds;
    }
    // Emitted after the lock is released: a directly connected slot that calls Take would lock the
    // same non-recursive mutex.
    if (bFirst)
        emit SigPending();
}

HostWatcher::Pending HostWatcher::Take()
{
    std::lock_guard<std::mutex> lock(m_mutexPending);
    const Pending taken = m_pending;
    m_pending = Pending();
    return taken;
}
