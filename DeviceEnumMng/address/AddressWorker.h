// Serves QDeviceEnumMng::ForceIp and ProposeIp on a thread of its own, one request at a
// time in order, so that the application's thread never waits for a cycle's lock, the
// camera or the link. Its two signals are the manager's (queued to the manager's thread).
#ifndef DEVICEENUMMNG_ADDRESS_ADDRESSWORKER_H
#define DEVICEENUMMNG_ADDRESS_ADDRESSWORKER_H

#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QVariant>

#include <atomic>

#include "DeviceEnumMng.h"

class QEnumMngThread;

class AddressWorker : public QObject
{
    Q_OBJECT

public:
    // The worker's lists are read through pEnumThread, which must outlive this object.
    explicit AddressWorker(QEnumMngThread* pEnumThread);
    // Cuts the running request's waits short (control taken is still released), drops
    // the queued ones and joins the thread.
    ~AddressWorker() override;

    // Both return at once.
    void PostForceIp(long nDeviceID, const StructForceIpRequest& stRequest);
    void PostProposeIp(long nDeviceID);

    // How long a proposal waits for the link's ARP answers at most.
    static constexpr int kProposalWaitMs = 1200;
    // Addresses asked at once for one proposal.
    static constexpr int kProposalCandidates = 8;

Q_SIGNALS:
    void SigForceIpResult(QVariant dataVar);
    void SigIpProposal(QVariant dataVar);

private:
    void DoForceIp(long nDeviceID, const StructForceIpRequest& stRequest);
    void DoProposeIp(long nDeviceID);

    QEnumMngThread* m_pEnumThread;
    QThread m_thread;
    std::atomic<bool> m_bStop{false};
};

#endif
