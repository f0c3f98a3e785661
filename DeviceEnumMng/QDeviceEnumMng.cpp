/*
 * Gives applications one object through which to control enumeration and receive its results. The
 * enumeration worker is created with the object, and its signals are passed on as the object's
 * own; refreshes, settings and device requests are handed to it. A second worker for the cameras'
 * addresses is built on top of the first at the first address request, and must be deleted before
 * it.
 */
#include "DeviceEnumMng.h"

#include "QEnumMngThread.h"
#include "address/AddressWorker.h"

QDeviceEnumMng::QDeviceEnumMng()
    : QObject(nullptr)
    , m_pEnumThread(nullptr)
{
    qRegisterMetaType<QVariant>("QVariant");
    // The constructor never fails on a connection: a signal that cannot be wired is simply
    // not forwarded.
    Init();
}

QDeviceEnumMng::~QDeviceEnumMng()
{
    // First: it reads the worker's lists.
    delete m_pAddressWorker;
    m_pAddressWorker = nullptr;
    if (m_pEnumThread) {
        delete m_pEnumThread;
        m_pEnumThread = nullptr;
    }
}

// Creates the worker and wires its signals to ours; false when either fails.
bool QDeviceEnumMng::Init()
{
    m_pEnumThread = new QEnumMngThread(this);
    if (!m_pEnumThread)
        return false;
    return InitSlots();
}

// The first connection that fails ends the wiring, so the signals listed after it are not
// forwarded either. The constructor goes on regardless of the result.
bool QDeviceEnumMng::InitSlots()
{
    if (!connect(m_pEnumThread, SIGNAL(SigNewNetWork(QVariant)), this, SIGNAL(SigNewNetWork(QVariant))))
        return false;
    if (!connect(m_pEnumThread, SIGNAL(SigDeleteNetWork(QVariant)), this, SIGNAL(SigDeleteNetWork(QVariant))))
        return false;
    if (!connect(m_pEnumThread, SIGNAL(SigUpdateNetWorkInfo(QVariant)), this, SIGNAL(SigUpdateNetWorkInfo(QVariant))))
        return false;
    if (!connect(m_pEnumThread, SIGNAL(SigNewDevice(QVariant)), this, SIGNAL(SigNewDevice(QVariant))))
        return false;
    if (!connect(m_pEnumThread, SIGNAL(SigDeleteDevice(QVariant)), this, SIGNAL(SigDeleteDevice(QVariant))))
        return false;
    if (!connect(m_pEnumThread, SIGNAL(SigUpdateDeviceInfo(QVariant)), this, SIGNAL(SigUpdateDeviceInfo(QVariant))))
        return false;
    if (!connect(m_pEnumThread, &QEnumMngThread::SigEndThread, this, &QDeviceEnumMng::SigEndEnumThread))
        return false;
    return true;
}

void QDeviceEnumMng::Refresh()
{
    m_pEnumThread->StartCycle();
}

void QDeviceEnumMng::setEnumDeviceType(unsigned int nType)
{
    m_pEnumThread->setEnumDeviceType(nType);
}

// Returns -1 when there is no worker, else whatever the worker answers.
long QDeviceEnumMng::AddRemoteDevice(_STRUCT_DEVICE_INFO_& stDeviceInfo)
{
    if (!m_pEnumThread)
        return -1;
    return m_pEnumThread->AddRemoteDevice(stDeviceInfo);
}

void QDeviceEnumMng::deleteDevice(long nDeviceID)
{
    if (!m_pEnumThread)
        return;
    m_pEnumThread->deleteDevice(nDeviceID);
}

void QDeviceEnumMng::setRefreshOnChange(bool bOn)
{
    if (m_pEnumThread)
        m_pEnumThread->setRefreshOnChange(bOn);
}

bool QDeviceEnumMng::refreshOnChange() const
{
    return m_pEnumThread && m_pEnumThread->refreshOnChange();
}

// Creates the address worker on first use and returns the same one afterwards, or null without an
// enumeration worker to build it on. The test and the creation are not under a lock, so the calls
// that lead here must not run in two threads at once.
AddressWorker* QDeviceEnumMng::EnsureAddressWorker()
{
    if (!m_pEnumThread)
        return nullptr;
    if (!m_pAddressWorker) {
        m_pAddressWorker = new AddressWorker(m_pEnumThread);
        // Wired before the first request is posted, so that no result can be missed.
        connect(m_pAddressWorker, &AddressWorker::SigForceIpResult, this, &QDeviceEnumMng::SigForceIpResult);
        connect(m_pAddressWorker, &AddressWorker::SigIpProposal, this, &QDeviceEnumMng::SigIpProposal);
    }
    return m_pAddressWorker;
}

// The outcome comes by SigForceIpResult. Without a worker the request is dropped and no signal
// follows.
void QDeviceEnumMng::ForceIp(long nDeviceID, const StructForceIpRequest& stRequest)
{
    if (AddressWorker* pWorker = EnsureAddressWorker())
        pWorker->PostForceIp(nDeviceID, stRequest);
}

void QDeviceEnumMng::ProposeIp(long nDeviceID)
{
    if (AddressWorker* pWorker = EnsureAddressWorker())
        pWorker->PostProposeIp(nDeviceID);
}
