// Watches the host for events that can change the manager's picture: USB3 Vision cameras
// arriving or leaving, links added, removed, up or down, IPv4 addresses added or removed.
//
// The platform part (one file per platform) receives them on a thread of its own or of the
// system's and hands each one to Post, from any thread. Post keeps the kinds and the time of
// the first event not yet taken, and signals SigPending once until the owner's thread has
// taken them with Take, so a storm of events costs the owner's thread one queued call, not
// one per event, and the owner's wait counts from the event, not from the delivery.
#ifndef DEVICEENUMMNG_WATCH_HOSTWATCHER_H
#define DEVICEENUMMNG_WATCH_HOSTWATCHER_H

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <mutex>

// What a platform watches with. Start opens its sockets or registrations and starts
// delivering through post; Stop ends the delivery, joins its thread and frees everything,
// and may be called more than once.
class HostWatchBackend
{
public:
    using PostFunction = std::function<void(unsigned nKinds)>;
    virtual ~HostWatchBackend() = default;
    // False with one line in strWhyNot when nothing can be watched. A backend that can
    // watch only part (no USB events, say) starts and tells the missing part in strWhyNot.
    virtual bool Start(PostFunction post, QString& strWhyNot) = 0;
    virtual void Stop() = 0;
};

// The backend of this platform (HostWatcherLinux.cpp, HostWatcherWin.cpp, HostWatcherNone.cpp).
std::unique_ptr<HostWatchBackend> MakeHostWatchBackend();

class HostWatcher : public QObject
{
    Q_OBJECT

public:
    using BackendFactory = std::function<std::unique_ptr<HostWatchBackend>()>;

    explicit HostWatcher(BackendFactory factory = MakeHostWatchBackend, QObject* pParent = nullptr);
    ~HostWatcher() override;

    // Starts watching; false (with the reason) when no backend can start.
    bool Start(QString& strWhyNot);
    void Stop();
    bool IsRunning() const { return m_pBackend != nullptr; }

    // The clock that Post stamps events with (the owner's; it must outlive the watcher).
    void setClock(const QElapsedTimer* pClock) { m_pClock = pClock; }

    // From any thread: an event of these kinds (HostEvent::Kind bits) happened.
    void Post(unsigned nKinds);
    // On the owner's thread: the kinds posted since the last call (0: none), and the time of
    // the first of them on the clock (-1 without a clock).
    struct Pending
    {
        unsigned nKinds = 0;
        qint64 nFirstMs = -1;
    };
    Pending Take();

Q_SIGNALS:
    // Emitted from the posting thread when events wait to be taken; connect it queued.
    void SigPending();

private:
    BackendFactory m_factory;
    std::unique_ptr<HostWatchBackend> m_pBackend;
    const QElapsedTimer* m_pClock = nullptr;
    std::mutex m_mutexPending;
    Pending m_pending;
};

#endif
