/*
 * Runs address requests on a private thread: each Post call queues a lambda, and the matching Do
 * method copies the lists once, checks the request and ends in one signal with the result, or in
 * silence once the worker is stopping. Setting an address is left to ForceIpSession, which blocks
 * this thread while it talks to the camera. Proposing one takes candidates from AddressProposal
 * and probes them in parallel by ARP, with the answers gathered in a shared Probes. The stop flag
 * is shared by the destructor, the Do methods and the session.
 */
#include "AddressWorker.h"

#include <QtCore/QElapsedTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AddressProposal.h"
#include "CameraNaming.h"
#include "DeviceEnumText.h"
#include "ForceIpSession.h"
#include "IpHelper.h"
#include "QEnumMngThread.h"

using namespace DeviceEnumText;

namespace {

template <typename T>
QVariant Payload(const T& record)
{
    QVariant dataVar;
    dataVar.setValue(record);
    return dataVar;
}

uint32_t NetworkOrder(quint32 nIp)
{
    uint32_t n = 0;
    unsigned char* p = reinterpret_cast<unsigned char*>(&n);
    p[0] = static_cast<unsigned char>(nIp >> 24);
    p[1] = static_cast<unsigned char>(nIp >> 16);
    p[2] = static_cast<unsigned char>(nIp >> 8);
    p[3] = static_cast<unsigned char>(nIp);
    return n;
}

// Why no address can be set or proposed for this camera at all, or empty.
QString CameraProblem(const QEnumMngThread::AddressPicture& picture, long nDeviceID)
{
    if (!picture.bFound)
        return QStringLiteral("no camera with ID %1 is listed").arg(nDeviceID);
    return QString();
}

// The answers of the ARP probes of one proposal. Shared with the probe threads, which
// may end after the proposal has been sent.
struct Probes
{
    // Guards vecState; each probe writes its own entry under it and then notifies changed.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> vecState; // 0 asking, 1 something answered, 2 nothing answered
};

} // namespace

// The object has no parent because Qt refuses to move an object with a parent to another thread.
// After the move, queued calls to it run in m_thread's event loop.
AddressWorker::AddressWorker(QEnumMngThread* pEnumThread)
    : QObject(nullptr)
    , m_pEnumThread(pEnumThread)
{
    qRegisterMetaType<StructForceIpResult>("StructForceIpResult");
    qRegisterMetaType<StructIpProposal>("StructIpProposal");
    m_thread.setObjectName(QStringLiteral("DeviceEnumMng address"));
    moveToThread(&m_thread);
    m_thread.start();
}

// The flag is set before quit so that a running request can notice it and queued ones that still
// get their turn return at once. The wait must finish before the members go, since the Do methods
// use them.
AddressWorker::~AddressWorker()
{
    m_bStop.store(true);
    m_thread.quit();
    m_thread.wait();
}

void AddressWorker::PostForceIp(long nDeviceID, const StructForceIpRequest& stRequest)
{
    // The request is captured by value, as the caller's reference may be gone when the lambda
    // runs. A single event loop takes the calls in the order posted.
    QMetaObject::invokeMethod(this, [this, nDeviceID, stRequest] { DoForceIp(nDeviceID, stRequest); },
                              Qt::QueuedConnection);
}

void AddressWorker::PostProposeIp(long nDeviceID)
{
    QMetaObject::invokeMethod(this, [this, nDeviceID] { DoProposeIp(nDeviceID); }, Qt::QueuedConnection);
}

void AddressWorker::DoForceIp(long nDeviceID, const StructForceIpRequest& stRequest)
{
    StructForceIpResult result;
    result.nDeviceID = nDeviceID;
    result.stRequest = stRequest;
    result.nOutcome = ForceIpNotSent;
    if (m_bStop.load())
        return;
    const QEnumMngThread::AddressPicture picture = m_pEnumThread->PictureForAddress(nDeviceID);
    result.strReason = CameraProblem(picture, nDeviceID);
    // Only asked when the camera was found, because picture.dev describes no camera otherwise.
    if (result.strReason.isEmpty())
        result.strReason = ForceIpProblem(picture.dev, stRequest, picture.vecNetWorks, picture.vecCameras);
    // The index found in vecNetWorks is used for vecNetWorkNames below, so both lists must run in
    // parallel; the range check covers an adapter that is not found and a names list that is too
    // short.
    const int nNetWork = result.strReason.isEmpty() ? HostNetWorkIndex(picture.dev, picture.vecNetWorks) : -1;
    if (result.strReason.isEmpty() && (nNetWork < 0 || nNetWork >= picture.vecNetWorkNames.size()))
        result.strReason = QStringLiteral("%1: its host interface is no longer listed").arg(CameraNaming(picture.dev));
    if (!result.strReason.isEmpty()) {
        emit SigForceIpResult(Payload(result));
        return;
    }

    ForceIpSession::Target target;
    target.nMacHigh = picture.dev.stDevInfo.nMacAddrHigh;
    target.nMacLow = picture.dev.stDevInfo.nMacAddrLow;
    target.nCurrentIp = picture.dev.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp;
    target.nHostIp = picture.dev.stHostNetInfo.nHostIp;
    target.strInterface = picture.vecNetWorkNames.at(nNetWork).toStdString();
    target.strCamera = CameraNaming(picture.dev);
    // Blocks until the session ends. m_bStop goes in by reference, so the session sees the
    // destructor set it midway.
    const ForceIpSession::Result session = ForceIpSession::Run(target, stRequest, m_bStop);
    result.nOutcome = session.nOutcome;
    result.strReason = session.strReason;
    result.nWaitedMs = session.nWaitedMs;
    emit SigForceIpResult(Payload(result));
}

void AddressWorker::DoProposeIp(long nDeviceID)
{
    if (m_bStop.load())
        return;
    // Started before the lists are copied, so the wait limit counts from the start of the request
    // and not from the first probe.
    QElapsedTimer timer;
    timer.start();
    StructIpProposal proposal;
    proposal.nDeviceID = nDeviceID;
    const QEnumMngThread::AddressPicture picture = m_pEnumThread->PictureForAddress(nDeviceID);
    proposal.strReason = CameraProblem(picture, nDeviceID);
    if (proposal.strReason.isEmpty()) {
        // The same checks as ForceIp's, on the camera alone.
        StructForceIpRequest stDhcp;
        // With DHCP and zero addresses the address checks are skipped, and bEvenIfInUse skips the
        // access check. What remains is whether the camera has a settable address, is on a local
        // link and has a host interface.
        stDhcp.bDhcp = true;
        stDhcp.bEvenIfInUse = true;
        proposal.strReason = ForceIpProblem(picture.dev, stDhcp, picture.vecNetWorks, picture.vecCameras);
    }
    const QVector<quint32> vecCandidates = proposal.strReason.isEmpty()
        ? AddressProposal::Candidates(picture.dev, picture.vecNetWorks, picture.vecCameras, kProposalCandidates)
        : QVector<quint32>();
    if (proposal.strReason.isEmpty() && vecCandidates.isEmpty())
        proposal.strReason = QStringLiteral("the subnet %1 of the host interface has no free address")
                                 .arg(Ipv4WithMaskText(picture.dev.stHostNetInfo.nHostIp & picture.dev.stHostNetInfo.nHostMask,
                                                       picture.dev.stHostNetInfo.nHostMask));
    if (!proposal.strReason.isEmpty()) {
        emit SigIpProposal(Payload(proposal));
        return;
    }

    // Every candidate asked at once, each by its own blocking SendARP; an address that has
    // not answered by the end of the wait counts as free.
    auto pProbes = std::make_shared<Probes>();
    pProbes->vecState.assign(vecCandidates.size(), 0);
    const uint32_t nSource = NetworkOrder(picture.dev.stHostNetInfo.nHostIp);
    std::vector<std::thread> vecThreads;
    for (int i = 0; i < vecCandidates.size(); ++i) {
        const uint32_t nDest = NetworkOrder(vecCandidates.at(i));
        // Each probe owns a share of pProbes and copies of its index and addresses, since the loop
        // variables change while it runs.
        vecThreads.emplace_back([pProbes, i, nDest, nSource] {
            unsigned char mac[8] = {};
            std::uint32_t nLength = sizeof mac;
            const std::uint32_t nCode = SendARP(nDest, nSource, mac, &nLength);
            std::lock_guard<std::mutex> lock(pProbes->mutex);
            // Any failure code counts as nothing answered, not only a timeout.
            pProbes->vecState[size_t(i)] = nCode == IPHLP_ERROR_SUCCESS ? 1 : 2;
            pProbes->changed.notify_all();
        });
    }
    int nChosen = -1;
    {
        std::unique_lock<std::mutex> lock(pProbes->mutex);
        // The first candidate in order that nothing answered; one still asking holds the
        // choice until the wait ends.
        auto decide = [&]() {
            for (size_t i = 0; i < pProbes->vecState.size(); ++i) {
                if (pProbes->vecState[i] == 0)
                    return -2;
                if (pProbes->vecState[i] == 2)
                    return int(i);
            }
            return -1;
        };
        // decide runs under the mutex before each wait, so an answer that came earlier is not
        // missed and a spurious wakeup only repeats the check. States {1, 2, 0} choose index 1 at
        // once; {1, 0, 2} give -2, as index 1 would be preferred if it turned out free.
        while ((nChosen = decide()) == -2 && !m_bStop.load()) {
            const qint64 nLeft = kProposalWaitMs - timer.elapsed();
            if (nLeft <= 0)
                break;
            pProbes->changed.wait_for(lock, std::chrono::milliseconds(nLeft));
        }
        // Still undecided at the end of the wait: an entry that is still asking now counts as
        // free, so {1, 0, 2} gives index 1.
        if (nChosen == -2) {
            nChosen = -1;
            for (size_t i = 0; i < pProbes->vecState.size() && nChosen < 0; ++i)
                if (pProbes->vecState[i] != 1)
                    nChosen = int(i);
        }
    }
    if (nChosen >= 0) {
        proposal.bFound = true;
        proposal.nIp = vecCandidates.at(nChosen);
        proposal.nNetmask = picture.dev.stHostNetInfo.nHostMask;
    } else {
        proposal.strReason = QStringLiteral("every address tried answers on the link (%1 from %2)")
                                 .arg(vecCandidates.size())
                                 .arg(Ipv4Text(vecCandidates.first()));
    }
    emit SigIpProposal(Payload(proposal));
    // Joined after the signal, so slow probes do not delay the answer, though the next request
    // waits for them. A std::thread destroyed while joinable would terminate the program.
    for (std::thread& thread : vecThreads)
        thread.join();
}
