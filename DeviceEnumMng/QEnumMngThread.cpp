#include "QEnumMngThread.h"

#include <cstring>

#include "transport/Transport.h"

QEnumMngThread::QEnumMngThread(QObject* parent)
    : QThread(parent)
    , m_bEnumerating(false)
    , m_nLastNetWorkID(0)
    , m_nEnumDeviceType(Transport::AllMask())
    , m_bCycleDone(false)
{
    std::memset(&m_stDeviceList, 0, sizeof(m_stDeviceList));
    qRegisterMetaType<QVariant>("QVariant");
}

QEnumMngThread::~QEnumMngThread()
{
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

void QEnumMngThread::StartCycle()
{
    if (IsEnumerating())
        return;
    if (isRunning()) {
        // Either the thread was started and run has not set the busy flag yet (the start
        // is already pending: nothing to do), or the cycle is over and run is returning.
        // In the second case wait the few instructions until it has returned, so that
        // this request starts a cycle instead of being lost.
        if (!m_bCycleDone.load())
            return;
        wait();
    }
    m_bCycleDone.store(false);
    start();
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
