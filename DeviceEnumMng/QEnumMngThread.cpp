#include "QEnumMngThread.h"

#include <cstring>

#include "transport/Transport.h"
#include "watch/RefreshOnChange.h"

QEnumMngThread::QEnumMngThread(QObject* parent)
    : QThread(parent)
    , m_bEnumerating(false)
    , m_nLastNetWorkID(0)
    , m_nEnumDeviceType(Transport::AllMask())
    , m_bCycleDone(false)
{
    std::memset(&m_stDeviceList, 0, sizeof(m_stDeviceList));
    qRegisterMetaType<QVariant>("QVariant");
    m_pRefreshOnChange = new RefreshOnChange([this] { return StartCycle(); }, this);
    connect(this, &QEnumMngThread::SigEndThread, m_pRefreshOnChange, &RefreshOnChange::OnCycleEnded);
}

QEnumMngThread::~QEnumMngThread()
{
    // No cycle of its own once destruction has begun; the watcher's thread is joined here.
    delete m_pRefreshOnChange;
    m_pRefreshOnChange = nullptr;
    quit();
    wait();
}

bool QEnumMngThread::IsEnumerating() const
{
    return m_bEnumerating.load();
}

void QEnumMngThread::setEnumDeviceType(unsigned int nType)
{
    m_nEnumDeviceType.store(nType);
}

void QEnumMngThread::setRefreshOnChange(bool bOn)
{
    if (m_pRefreshOnChange)
        m_pRefreshOnChange->setEnabled(bOn);
}

bool QEnumMngThread::refreshOnChange() const
{
    return m_pRefreshOnChange && m_pRefreshOnChange->isEnabled();
}

bool QEnumMngThread::StartCycle()
{
    if (IsEnumerating())
        return false;
    if (isRunning()) {
        // Either the thread was started and run has not set the busy flag yet (the start
        // is already pending: nothing to do), or the cycle is over and run is returning.
        // In the second case wait the few instructions until it has returned, so that
        // this request starts a cycle instead of being lost.
        if (!m_bCycleDone.load())
            return false;
        wait();
    }
    m_bCycleDone.store(false);
    start();
    if (m_pRefreshOnChange)
        m_pRefreshOnChange->OnCycleStarted();
    return true;
}

void QEnumMngThread::run()
{
    bool bIdle = false;
    if (!m_bEnumerating.compare_exchange_strong(bIdle, true))
        return;

    {
        // Both passes under the lock: an added camera's record is completed with its host
        // interface from m_vecNetWorks on the caller's thread, which the network pass
        // replaces (a few milliseconds of the cycle).
        std::lock_guard<std::mutex> lock(m_mutexDevices);
        EnumNetWork();
        EnumDevices();
    }

    m_bCycleDone.store(true);
    m_bEnumerating.store(false);
    emit SigEndThread();
}
