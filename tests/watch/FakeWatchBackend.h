// A host watcher backend that tests drive by hand: what it was given to post with, and
// whether it was started and stopped, in one shared state that outlives the backend.
#ifndef DEVICEENUMMNG_TESTS_WATCH_FAKEWATCHBACKEND_H
#define DEVICEENUMMNG_TESTS_WATCH_FAKEWATCHBACKEND_H

#include <atomic>
#include <memory>
#include <mutex>

#include "watch/HostWatcher.h"

struct FakeWatchState
{
    std::mutex mutex;
    HostWatchBackend::PostFunction post;   // set while started
    std::atomic<int> nStarts{0};
    std::atomic<int> nStops{0};
    bool bFailStart = false;

    // From any thread, as a platform's thread would.
    void Post(unsigned nKinds)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (post)
            post(nKinds);
    }
};

class FakeWatchBackend : public HostWatchBackend
{
public:
    explicit FakeWatchBackend(std::shared_ptr<FakeWatchState> pState) : m_pState(std::move(pState)) {}
    ~FakeWatchBackend() override { Stop(); }

    bool Start(PostFunction post, QString& strWhyNot) override
    {
        ++m_pState->nStarts;
        if (m_pState->bFailStart) {
            strWhyNot = QStringLiteral("no netlink here");
            return false;
        }
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        m_pState->post = std::move(post);
        m_bStarted = true;
        return true;
    }

    void Stop() override
    {
        if (!m_bStarted)
            return;
        m_bStarted = false;
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        m_pState->post = nullptr;
        ++m_pState->nStops;
    }

    static HostWatcher::BackendFactory Factory(std::shared_ptr<FakeWatchState> pState)
    {
        return [pState] { return std::unique_ptr<HostWatchBackend>(new FakeWatchBackend(pState)); };
    }

private:
    std::shared_ptr<FakeWatchState> m_pState;
    bool m_bStarted = false;
};

#endif
