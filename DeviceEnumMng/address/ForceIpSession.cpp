#include "ForceIpSession.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <array>
#include <functional>

#include "DeviceEnumText.h"
#include "GvcpCodec.h"
#include "GvcpLink.h"

using DeviceEnumText::Ipv4Text;

namespace ForceIpSession {
namespace {

// FORCEIP and discovery go here and not to the camera's address, since the camera may sit in
// another subnet than the host. The MAC inside the request selects the camera.
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;
// FORCEIP is sent again after this while no answer came (a lost datagram), and a discovery
// at the new address asked this often once the camera has had time to move.
constexpr int kForceIpResendMs = 750;
constexpr int kFirstConfirmMs = 250;
constexpr int kConfirmEveryMs = 400;
// One register exchange: per attempt, and attempts.
constexpr int kRegisterWaitMs = 250;
constexpr int kRegisterAttempts = 3;

// Gives each request its own number, so that a late acknowledge of an earlier one is not taken for
// the present one. The counter wraps after 65535 to 0, which the loop skips.
uint16_t NextId()
{
    static std::atomic<uint16_t> nId{0};
    uint16_t n = 0;
    while (n == 0)
        n = ++nId;
    return n;
}

// The number is included for every status, and words only for the listed ones: 0x8007 gives
// "status 0x8007, busy", while an unlisted 0x8ABC gives just "status 0x8abc".
QString StatusText(uint16_t nStatus)
{
    const char* szName = nullptr;
    switch (nStatus) {
    case 0x8001: szName = "not implemented"; break;
    case 0x8002: szName = "invalid parameter"; break;
    case 0x8003: szName = "invalid address"; break;
    case 0x8006: szName = "access denied: another application holds control"; break;
    case 0x8007: szName = "busy"; break;
    default: break;
    }
    const QString strCode = QStringLiteral("status 0x%1").arg(nStatus, 4, 16, QLatin1Char('0'));
    return szName ? strCode + QStringLiteral(", ") + QLatin1String(szName) : strCode;
}

// None covers both silence and a stop before an answer arrived; Status means that the camera
// answered with an error code.
enum class Answer { Ok, Status, None };

// nStatus is to be read only with Answer::Status and nValue only after a read that ended in
// Answer::Ok.
struct Reply
{
    Answer eAnswer = Answer::None;
    uint16_t nStatus = 0;
    uint32_t nValue = 0;
};

// One request to the camera at nIp and its acknowledge, from that address's device port
// only; sent again after each wait, kRegisterAttempts times in all.
Reply Exchange(GvcpLink& link, uint32_t nIp, const uint8_t* pRequest, size_t nSize,
               const std::function<mvgige::AckCheck(const uint8_t*, size_t, Reply&)>& parse,
               const std::atomic<bool>& bStop)
{
    Reply reply;
    std::array<uint8_t, mvgige::kMaxAckSize> buffer{};
    for (int nAttempt = 0; nAttempt < kRegisterAttempts && !bStop.load(); ++nAttempt) {
        // Each attempt sends the same bytes with the same ID, so an acknowledge of the first
        // attempt that arrives during the second still counts. With no answer the whole exchange
        // takes about 3 x 250 = 750 ms.
        link.SendTo(pRequest, nSize, nIp, mvgige::kGvcpPort);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < kRegisterWaitMs && !bStop.load()) {
            uint32_t nFrom = 0;
            uint16_t nPort = 0;
            const int n = link.Receive(buffer.data(), buffer.size(), kRegisterWaitMs - int(timer.elapsed()), &nFrom, &nPort);
            // A foreign or oversized datagram does not end the attempt; the loop goes on listening
            // for what is left of its time.
            if (n <= 0 || size_t(n) > buffer.size() || nFrom != nIp || nPort != mvgige::kGvcpPort)
                continue;
            const mvgige::AckCheck check = parse(buffer.data(), size_t(n), reply);
            if (check == mvgige::AckCheck::Ok) {
                reply.eAnswer = Answer::Ok;
                return reply;
            }
            // A device status is an answer, so it ends the exchange without another attempt. Any
            // other result means that the datagram does not belong to this request, and listening
            // goes on.
            if (check == mvgige::AckCheck::DeviceStatus) {
                reply.eAnswer = Answer::Status;
                return reply;
            }
        }
    }
    return reply;
}

Reply ReadRegister(GvcpLink& link, uint32_t nIp, uint32_t nAddress, const std::atomic<bool>& bStop)
{
    const uint16_t nId = NextId();
    const auto request = mvgige::MakeReadReg(nId, nAddress);
    return Exchange(link, nIp, request.data(), request.size(),
                    [nId](const uint8_t* p, size_t n, Reply& reply) {
                        mvgige::AckHeader header;
                        // Checked separately first because the status is in the header, while the
                        // parse below hands back only the register's value.
                        const mvgige::AckCheck check = mvgige::CheckAck(p, n, mvgige::kAckReadReg, nId, &header);
                        if (check == mvgige::AckCheck::DeviceStatus) {
                            reply.nStatus = header.nStatus;
                            return check;
                        }
                        return mvgige::ParseReadRegAck(p, n, nId, &reply.nValue);
                    },
                    bStop);
}

// The ID is captured by the parser, so only the acknowledge of this very write is accepted, not
// one left over from an earlier register.
Reply WriteRegister(GvcpLink& link, uint32_t nIp, uint32_t nAddress, uint32_t nValue, const std::atomic<bool>& bStop)
{
    const uint16_t nId = NextId();
    const auto request = mvgige::MakeWriteReg(nId, nAddress, nValue);
    return Exchange(link, nIp, request.data(), request.size(),
                    [nId](const uint8_t* p, size_t n, Reply& reply) {
                        mvgige::AckHeader header;
                        const mvgige::AckCheck check = mvgige::ParseWriteRegAck(p, n, nId, &header);
                        reply.nStatus = header.nStatus;
                        return check;
                    },
                    bStop);
}

// Control of the camera for the register writes, given back when the object goes, on
// every path: also after a take that got no answer, since the camera may have taken it
// and only its acknowledge been lost.
class Control
{
public:
    // Sends nothing yet; control is asked for in Take. The link, the result and the flag are kept
    // by reference and must outlive the object.
    Control(GvcpLink& link, uint32_t nIp, Result& result, const std::atomic<bool>& bStop)
        : m_link(link), m_nIp(nIp), m_result(result), m_bStop(bStop)
    {
    }
    ~Control()
    {
        // When Take ended before asking, because of another holder or an unanswered read, there is
        // nothing to give back, and a write here would touch a register that this session does not
        // own.
        if (!m_bSent)
            return;
        // Released even when the manager is stopping: a fresh flag, so the exchange runs.
        const std::atomic<bool> bGo{false};
        // The answer is not looked at: a destructor has no one to report to. Hence
        // nControlReleased counts releases sent, not releases confirmed.
        WriteRegister(m_link, m_nIp, mvgige::kRegControlPrivilege, 0, bGo);
        ++m_result.nControlReleased;
    }
    // A copy would release control a second time, possibly while the first object is still
    // writing.
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Empty when control is held, else why not (and the outcome in *pOutcome).
    QString Take(unsigned int* pOutcome)
    {
        // Reads before writing, so a camera controlled by another application is left alone and
        // the reason can say so.
        const Reply now = ReadRegister(m_link, m_nIp, mvgige::kRegControlPrivilege, m_bStop);
        if (now.eAnswer != Answer::Ok) {
            *pOutcome = now.eAnswer == Answer::Status ? DeviceEnumText::ForceIpRefused : DeviceEnumText::ForceIpNoAnswer;
            return now.eAnswer == Answer::Status
                ? QStringLiteral("it refused a read of its control register (%1)").arg(StatusText(now.nStatus))
                : QStringLiteral("it did not answer a read of its control register at %1").arg(Ipv4Text(m_nIp));
        }
        if (now.nValue != 0) {
            *pOutcome = DeviceEnumText::ForceIpRefused;
            return QStringLiteral("another application holds control of it");
        }
        // Set before the write and not after its answer, so the destructor also releases when the
        // acknowledge is lost.
        m_bSent = true;
        ++m_result.nControlTaken;
        const Reply take = WriteRegister(m_link, m_nIp, mvgige::kRegControlPrivilege, mvgige::kPrivilegeControl, m_bStop);
        if (take.eAnswer == Answer::Ok)
            return QString();
        *pOutcome = take.eAnswer == Answer::Status ? DeviceEnumText::ForceIpRefused : DeviceEnumText::ForceIpNoAnswer;
        return take.eAnswer == Answer::Status
            ? QStringLiteral("it refused control (%1)").arg(StatusText(take.nStatus))
            : QStringLiteral("it did not answer when control was asked for at %1").arg(Ipv4Text(m_nIp));
    }

private:
    GvcpLink& m_link;
    uint32_t m_nIp;
    Result& m_result;
    const std::atomic<bool>& m_bStop;
    bool m_bSent = false;
};

// szName appears in the reasons shown to the user, and is kept as a bare pointer, so it should be
// a string literal.
struct RegisterWrite
{
    uint32_t nAddress;
    uint32_t nValue;
    const char* szName;
};

// Under control: the registers in order, then the configuration bits from the camera's
// current ones (bits to set and to clear), then all of them read back. Empty when done;
// else what was and was not written, with *pOutcome.
QString WriteConfiguration(GvcpLink& link, uint32_t nIp, const std::vector<RegisterWrite>& vecWrites,
                           uint32_t nSetBits, uint32_t nClearBits, Result& result, const std::atomic<bool>& bStop,
                           unsigned int* pOutcome)
{
    // Lives until the function returns, so the writes and the reading back happen under control,
    // and the release follows on every return path. Its counters go into the caller's result,
    // which outlives it.
    Control control(link, nIp, result, bStop);
    const QString strTake = control.Take(pOutcome);
    if (!strTake.isEmpty())
        return strTake + QStringLiteral("; nothing was written");

    const Reply supported = ReadRegister(link, nIp, mvgige::kRegIpConfigSupported, bStop);
    // Refuses only on a clear answer. If the register cannot be read or reads 0, the support is
    // taken as unknown and the writes go on. All wanted bits must be there: wanting 0101 with 0100
    // supported is refused.
    if (supported.eAnswer == Answer::Ok && supported.nValue != 0 && (supported.nValue & nSetBits) != nSetBits) {
        *pOutcome = DeviceEnumText::ForceIpRefused;
        return QStringLiteral("it does not support that IP configuration (supported bits 0x%1); nothing was written")
            .arg(supported.nValue, 0, 16);
    }
    QStringList listWritten;
    // Captures the list by reference, so the text names what had been written at the moment of the
    // failure.
    auto writtenText = [&listWritten]() {
        return listWritten.isEmpty() ? QStringLiteral("nothing was written")
                                     : QStringLiteral("written before: ") + listWritten.join(QStringLiteral(", "))
                + QStringLiteral(" (not in use: the configuration bits are unchanged)");
    };
    // The values go in before the bits that put them to use, so a failure halfway leaves the
    // camera on its old configuration. For DHCP the list is empty and only the bits are written.
    for (const RegisterWrite& write : vecWrites) {
        const Reply reply = WriteRegister(link, nIp, write.nAddress, write.nValue, bStop);
        if (reply.eAnswer != Answer::Ok) {
            *pOutcome = reply.eAnswer == Answer::Status ? DeviceEnumText::ForceIpRefused : DeviceEnumText::ForceIpNoAnswer;
            return QStringLiteral("writing its %1 %2; %3")
                .arg(QLatin1String(write.szName),
                     reply.eAnswer == Answer::Status ? QStringLiteral("was refused (%1)").arg(StatusText(reply.nStatus))
                                                     : QStringLiteral("got no answer"),
                     writtenText());
        }
        listWritten << QLatin1String(write.szName);
    }
    const Reply current = ReadRegister(link, nIp, mvgige::kRegIpConfigCurrent, bStop);
    if (current.eAnswer != Answer::Ok) {
        *pOutcome = current.eAnswer == Answer::Status ? DeviceEnumText::ForceIpRefused : DeviceEnumText::ForceIpNoAnswer;
        return QStringLiteral("reading its IP configuration bits failed; ") + writtenText();
    }
    // Clears first, then sets, and leaves the other bits as the camera had them: current 0110,
    // clear 0010 and set 0101 give 0101. A bit in both masks ends up set.
    const uint32_t nBits = ((current.nValue & ~nClearBits) | nSetBits);
    const Reply bits = WriteRegister(link, nIp, mvgige::kRegIpConfigCurrent, nBits, bStop);
    if (bits.eAnswer != Answer::Ok) {
        *pOutcome = bits.eAnswer == Answer::Status ? DeviceEnumText::ForceIpRefused : DeviceEnumText::ForceIpNoAnswer;
        return QStringLiteral("writing its IP configuration bits %1; %2")
            .arg(bits.eAnswer == Answer::Status ? QStringLiteral("was refused (%1)").arg(StatusText(bits.nStatus))
                                                : QStringLiteral("got no answer"),
                 writtenText());
    }
    // The bits are added to the copy with their computed value, so one loop checks them together
    // with the registers.
    std::vector<RegisterWrite> vecCheck = vecWrites;
    vecCheck.push_back({mvgige::kRegIpConfigCurrent, nBits, "IP configuration bits"});
    for (const RegisterWrite& write : vecCheck) {
        const Reply back = ReadRegister(link, nIp, write.nAddress, bStop);
        // A missing answer and a different value both end as refused, because the writes were
        // acknowledged but their effect is not confirmed. The two texts tell the cases apart.
        if (back.eAnswer != Answer::Ok || back.nValue != write.nValue) {
            *pOutcome = DeviceEnumText::ForceIpRefused;
            return back.eAnswer == Answer::Ok
                ? QStringLiteral("its %1 reads back as 0x%2 instead of 0x%3 after the writes")
                      .arg(QLatin1String(write.szName))
                      .arg(back.nValue, 8, 16, QLatin1Char('0'))
                      .arg(write.nValue, 8, 16, QLatin1Char('0'))
                : QStringLiteral("its %1 could not be read back after the writes").arg(QLatin1String(write.szName));
        }
    }
    return QString();
}

// A MAC has 48 bits, 16 in the high word and 32 in the low one, so anything above the target's low
// 16 bits of the high word is masked off before comparing.
bool SameMac(const MV_CC_DEVICE_INFO& info, const Target& target)
{
    return info.nMacAddrHigh == (target.nMacHigh & 0xFFFFu) && info.nMacAddrLow == target.nMacLow;
}

// FORCEIP by broadcast until the camera acknowledges (from its new address; from any for
// a restart of its configuration) or, for a static address, answers a discovery there.
Result SendForceIp(GvcpLink& link, const Target& target, uint32_t nIp, uint32_t nMask, uint32_t nGateway,
                   const std::atomic<bool>& bStop)
{
    Result result;
    // Two IDs, because answers to both requests arrive on the same socket and have to be told
    // apart. Each stays the same over all resends, so a late answer to an earlier send still
    // counts.
    const uint16_t nForceId = NextId();
    const uint16_t nDiscoveryId = NextId();
    const auto force = mvgige::MakeForceIp(nForceId, target.nMacHigh, target.nMacLow, nIp, nMask, nGateway, true);
    const auto discovery = mvgige::MakeDiscovery(nDiscoveryId, false);
    const bool bRestart = nIp == 0;
    std::array<uint8_t, mvgige::kMaxAckSize> buffer{};

    QElapsedTimer timer;
    timer.start();
    // Both times are due moments on the timer, advanced by fixed steps: FORCEIP goes out at about
    // 0, 750 and 1500 ms, discovery at about 250, 650 and 1050 ms, as long as the wait lasts.
    qint64 nNextForce = 0;
    qint64 nNextConfirm = kFirstConfirmMs;
    while (!bStop.load()) {
        const qint64 nNow = timer.elapsed();
        if (nNow >= kAnswerWaitMs)
            break;
        if (nNow >= nNextForce) {
            link.SendTo(force.data(), force.size(), kLimitedBroadcast, mvgige::kGvcpPort);
            nNextForce += kForceIpResendMs;
        }
        if (!bRestart && nNow >= nNextConfirm) {
            link.SendTo(discovery.data(), discovery.size(), kLimitedBroadcast, mvgige::kGvcpPort);
            nNextConfirm += kConfirmEveryMs;
        }
        // Listens only until the next send is due or the whole wait ends. A restart sends no
        // discovery, so the overall limit takes that place; otherwise the unchanging nNextConfirm
        // would soon lie in the past and the loop would spin.
        const qint64 nNext = std::min<qint64>({nNextForce, bRestart ? kAnswerWaitMs : nNextConfirm, kAnswerWaitMs});
        uint32_t nFrom = 0;
        uint16_t nPort = 0;
        // Held at 0 or more, as the due moment may pass between computing it and this call.
        const int n = link.Receive(buffer.data(), buffer.size(), int(std::max<qint64>(0, nNext - timer.elapsed())),
                                   &nFrom, &nPort);
        // The sender's address is not filtered here, unlike in Exchange, because the camera may
        // answer from its old or its new address.
        if (n <= 0 || size_t(n) > buffer.size() || nPort != mvgige::kGvcpPort)
            continue;
        mvgige::AckHeader header;
        const mvgige::AckCheck check = mvgige::ParseForceIpAck(buffer.data(), size_t(n), nForceId, &header);
        // A refusal counts from whatever address it comes, since a camera that refuses has not
        // moved to nIp.
        if (check == mvgige::AckCheck::DeviceStatus) {
            result.nOutcome = DeviceEnumText::ForceIpRefused;
            result.strReason = QStringLiteral("%1 refused the new address (%2)").arg(target.strCamera, StatusText(header.nStatus));
            result.nWaitedMs = int(timer.elapsed());
            return result;
        }
        // For a static address the acknowledge must come from the new address, which shows that
        // the camera is already reachable there. One from the old address is ignored, and the loop
        // goes on until a discovery answer confirms the move.
        if (check == mvgige::AckCheck::Ok && (bRestart || nFrom == nIp)) {
            result.nOutcome = DeviceEnumText::ForceIpDone;
            result.nWaitedMs = int(timer.elapsed());
            return result;
        }
        MV_CC_DEVICE_INFO info;
        // The broadcast discovery can be answered by every camera on the link, so the answer must
        // carry the target's MAC and already report the new address.
        if (!bRestart
            && mvgige::ParseDiscoveryAck(buffer.data(), size_t(n), nDiscoveryId, target.nHostIp, &info) == mvgige::AckCheck::Ok
            && SameMac(info, target) && info.SpecialInfo.stGigEInfo.nCurrentIp == nIp) {
            result.nOutcome = DeviceEnumText::ForceIpDone;
            result.nWaitedMs = int(timer.elapsed());
            return result;
        }
    }
    // Also reached when bStop ends the loop, so a stop is reported as no answer, with the shorter
    // time waited.
    result.nOutcome = DeviceEnumText::ForceIpNoAnswer;
    result.nWaitedMs = int(timer.elapsed());
    result.strReason = bRestart
        ? QStringLiteral("%1 did not acknowledge the restart of its IP configuration within %2 ms")
              .arg(target.strCamera)
              .arg(result.nWaitedMs)
        : QStringLiteral("%1 did not answer at %2 within %3 ms (no acknowledge, no discovery answer)")
              .arg(target.strCamera, Ipv4Text(nIp))
              .arg(result.nWaitedMs);
    return result;
}

} // namespace

Result Run(const Target& target, const StructForceIpRequest& stRequest, const std::atomic<bool>& bStop)
{
    Result result;
    GvcpLink link;
    // Bound to the interface that sees the camera, because a limited broadcast does not cross to
    // another link. On failure nothing has been sent, hence its own outcome.
    if (!link.Open(target.nHostIp, target.strInterface)) {
        result.nOutcome = DeviceEnumText::ForceIpNotSent;
        result.strReason = QStringLiteral("no socket could be opened on the host interface %1 (%2)")
                               .arg(QString::fromStdString(target.strInterface), Ipv4Text(target.nHostIp));
        return result;
    }
    QElapsedTimer timer;
    timer.start();

    if (stRequest.bDhcp) {
        // The bits first, at the camera's present address: persistent off, DHCP on (and
        // link-local, which every camera keeps); then FORCEIP 0.0.0.0 restarts its
        // configuration with them.
        unsigned int nOutcome = DeviceEnumText::ForceIpRefused;
        // The writes go to the camera's present address, so the camera must be reachable there;
        // FORCEIP alone would not need that.
        const QString strProblem =
            WriteConfiguration(link, target.nCurrentIp, {}, mvgige::kIpConfigDhcp | mvgige::kIpConfigLinkLocal,
                               mvgige::kIpConfigPersistent, result, bStop, &nOutcome);
        // Stops before FORCEIP: a restart with the old bits would not bring the camera to DHCP.
        if (!strProblem.isEmpty()) {
            result.nOutcome = nOutcome;
            result.strReason = QStringLiteral("%1 was not handed back to DHCP: %2").arg(target.strCamera, strProblem);
            result.nWaitedMs = int(timer.elapsed());
            return result;
        }
        const Result force = SendForceIp(link, target, 0, 0, 0, bStop);
        result.nOutcome = force.nOutcome;
        // The bits are already written when the restart goes unanswered, so the reason adds that
        // they will still take effect at the camera's next start.
        result.strReason = force.nOutcome == DeviceEnumText::ForceIpDone
            ? QString()
            : force.strReason + QStringLiteral(" (its bits say DHCP from its next start on)");
        result.nWaitedMs = int(timer.elapsed());
        return result;
    }

    // Address first, registers second: the register writes are unicast and may only become
    // possible once the camera has moved into a reachable subnet.
    const Result force = SendForceIp(link, target, stRequest.nIp, stRequest.nNetmask, stRequest.nGateway, bStop);
    result.nOutcome = force.nOutcome;
    result.strReason = force.strReason;
    result.nWaitedMs = force.nWaitedMs;
    // Without bPersistent the work is done here, and the registers keep their old content. After a
    // failed move nothing is written either, as the camera was not seen at the new address.
    if (force.nOutcome != DeviceEnumText::ForceIpDone || !stRequest.bPersistent)
        return result;

    unsigned int nOutcome = DeviceEnumText::ForceIpRefused;
    // Written at the new address, where SendForceIp has just seen the camera. The set and clear
    // masks are the reverse of the DHCP case: persistent goes on and DHCP off, with link-local
    // kept on in both.
    const QString strProblem = WriteConfiguration(
        link, stRequest.nIp,
        {{mvgige::kRegPersistentIp, stRequest.nIp, "persistent address"},
         {mvgige::kRegPersistentMask, stRequest.nNetmask, "persistent mask"},
         {mvgige::kRegPersistentGateway, stRequest.nGateway, "persistent gateway"}},
        mvgige::kIpConfigPersistent | mvgige::kIpConfigLinkLocal, mvgige::kIpConfigDhcp, result, bStop, &nOutcome);
    // Replaces the time of the move alone with the whole time, register exchanges included.
    result.nWaitedMs = int(timer.elapsed());
    // The outcome is that of the failed writes although the move itself worked, so a caller that
    // looks only at nOutcome does not take the address for permanent; the text tells that the
    // camera answers there for now.
    if (!strProblem.isEmpty()) {
        result.nOutcome = nOutcome;
        result.strReason = QStringLiteral("%1 answers at %2 until it restarts, but the address was not made permanent: %3")
                               .arg(target.strCamera, Ipv4Text(stRequest.nIp), strProblem);
    }
    return result;
}

} // namespace ForceIpSession
