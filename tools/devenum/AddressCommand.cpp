/*
 * Carries out one forced address or one address proposal for a named camera, as a chain of
 * enumeration cycles and signals. The manager's signals keep a map of cameras up to date, and the
 * end of the first cycle looks the camera up and sends the request. The answer comes back through
 * OnForceIpResult or OnProposal; a done forced address then runs further cycles to see the camera
 * at its new address. Each path ends in Finish, which prints the outcome line, keeps the exit code
 * and emits Finished. The chain needs a running event loop.
 */
#include "AddressCommand.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

#include <DeviceEnumMng/DeviceEnumJson.h>
#include <DeviceEnumMng/DeviceEnumText.h>

using namespace DeviceEnumText;
using DeviceEnumJson::JsonObject;

namespace {

// Cycles after a done outcome in which the camera must show at its new address.
constexpr int kConfirmCycles = 3;

// Only the user's text is brought to this form ("0a-1b" becomes "0A:1B"), so the match in
// FindNamedCamera relies on CameraMacText giving upper case and colons.
QString NormalMac(const QString& strText)
{
    QString out = strText.toUpper();
    out.replace(QLatin1Char('-'), QLatin1Char(':'));
    return out;
}

QString CameraLabel(const StructDeviceInfo& dev)
{
    const QString strName = DisplayName(dev);
    return strName.isEmpty() ? QStringLiteral("camera %1").arg(dev.nDeviceID)
                             : QStringLiteral("camera %1 (%2)").arg(dev.nDeviceID).arg(strName);
}

// The default takes in ForceIpNotSent: a request that was not sent, say because the camera is not
// listed, exits with 2 like other bad input.
int ExitOf(unsigned int nOutcome)
{
    switch (nOutcome) {
    case ForceIpDone: return 0;
    case ForceIpNoAnswer: return 3;
    case ForceIpRefused: return 4;
    default: return 2;
    }
}

void PrintLine(const QString& strLine, bool bError)
{
    std::fputs((strLine + QLatin1Char('\n')).toLocal8Bit().constData(), bError ? stderr : stdout);
    std::fflush(bError ? stderr : stdout);
}

// The members of a --force-ip outcome line that every outcome has, in their order: the
// camera (null when none was found), the outcome and the request as sent.
JsonObject ForceIpOutcomeJson(long nDeviceID, const StructForceIpResult& result, const StructForceIpRequest& request)
{
    JsonObject o;
    o.Add(QStringLiteral("type"), "forceIp").Add(QStringLiteral("time"), DeviceEnumJson::TimeText(QDateTime()));
    if (nDeviceID >= 0)
        o.Add(QStringLiteral("camera"), static_cast<long long>(nDeviceID));
    else
        o.AddNull(QStringLiteral("camera"));
    o.Add(QStringLiteral("outcome"), ForceIpOutcomeWord(result.nOutcome))
        .Add(QStringLiteral("nOutcome"), result.nOutcome)
        .Add(QStringLiteral("reason"), result.strReason)
        .Add(QStringLiteral("waitedMs"), result.nWaitedMs)
        .Add(QStringLiteral("ip"), Ipv4Text(request.nIp))
        .Add(QStringLiteral("mask"), Ipv4Text(request.nNetmask))
        .Add(QStringLiteral("gateway"), Ipv4Text(request.nGateway))
        .Add(QStringLiteral("persistent"), request.bPersistent)
        .Add(QStringLiteral("dhcp"), request.bDhcp);
    return o;
}

} // namespace

int FindNamedCamera(const QString& strText, const QVector<StructDeviceInfo>& vecCameras)
{
    // Nine digits at most keep toInt below the int limit (999999999 fits). Such a text is compared
    // with IDs only; a longer run of digits is taken as a serial number, MAC or key.
    bool bNumber = !strText.isEmpty() && strText.size() <= 9;
    for (const QChar c : strText)
        bNumber = bNumber && c.isDigit();
    int nFound = -1;
    for (int i = 0; i < vecCameras.size(); ++i) {
        const StructDeviceInfo& dev = vecCameras.at(i);
        // A camera without a MAC has an empty text here and must not match through it, hence the
        // isEmpty test.
        const bool bMatch = bNumber ? dev.nDeviceID == strText.toInt()
                                    : (SerialNumber(dev) == strText || DurableKey(dev) == strText
                                       || (!CameraMacText(dev).isEmpty() && CameraMacText(dev) == NormalMac(strText)));
        if (!bMatch)
            continue;
        if (nFound >= 0)
            return -2;
        nFound = i;
    }
    return nFound;
}

AddressCommand::AddressCommand(const Options& options)
    : m_options(options)
{
    // One handler serves new and updated cameras: the record is inserted or replaced under its ID,
    // so the map holds one current record per camera.
    auto onDevice = [this](QVariant v) {
        const StructDeviceInfo dev = v.value<StructDeviceInfo>();
        m_mapCameras[dev.nDeviceID] = dev;
    };
    connect(&m_mng, &QDeviceEnumMng::SigNewDevice, this, onDevice);
    connect(&m_mng, &QDeviceEnumMng::SigUpdateDeviceInfo, this, onDevice);
    connect(&m_mng, &QDeviceEnumMng::SigDeleteDevice, this,
            [this](QVariant v) { m_mapCameras.remove(v.value<StructDeviceInfo>().nDeviceID); });
    auto onNetWork = [this](QVariant v) {
        const StructNetWork net = v.value<StructNetWork>();
        for (StructNetWork& known : m_vecNetWorks) {
            if (known.nNetWorkID == net.nNetWorkID) {
                known = net;
                return;
            }
        }
        m_vecNetWorks.append(net);
    };
    connect(&m_mng, &QDeviceEnumMng::SigNewNetWork, this, onNetWork);
    connect(&m_mng, &QDeviceEnumMng::SigUpdateNetWorkInfo, this, onNetWork);
    // Queued, so OnCycleEnded runs from the event loop once the emit has returned, and the
    // Refresh, ForceIp or ProposeIp it calls does not start inside the manager's own signal.
    connect(&m_mng, &QDeviceEnumMng::SigEndEnumThread, this, &AddressCommand::OnCycleEnded, Qt::QueuedConnection);
    connect(&m_mng, &QDeviceEnumMng::SigForceIpResult, this, &AddressCommand::OnForceIpResult);
    connect(&m_mng, &QDeviceEnumMng::SigIpProposal, this, &AddressCommand::OnProposal);
    m_mng.setEnumDeviceType(options.nTypes);
}

void AddressCommand::Start()
{
    m_mng.Refresh();
}

QVector<StructDeviceInfo> AddressCommand::Cameras() const
{
    QVector<StructDeviceInfo> vec;
    for (const StructDeviceInfo& dev : m_mapCameras)
        vec.append(dev);
    return vec;
}

// The end of a cycle means one of two things: while m_bConfirming is set it checks for the camera
// at its new address, otherwise the first one sends the request and later ones are ignored.
void AddressCommand::OnCycleEnded()
{
    ++m_nCycles;
    if (m_bConfirming) {
        // value() gives a default record when the camera has left the map, so contains() decides
        // below whether it is listed. After a DHCP request there is no known address to compare,
        // and being listed is enough.
        const StructDeviceInfo dev = m_mapCameras.value(m_nDeviceID);
        const bool bListed = m_mapCameras.contains(m_nDeviceID)
            && (m_result.stRequest.bDhcp || dev.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp == m_result.stRequest.nIp);
        if (bListed || m_nCycles > 1 + kConfirmCycles) {
            // Cleared before Finish, so that a later cycle end stops at the m_bAsked test and no
            // second line is printed. The exit code is 0 whether or not the camera was seen, since
            // the address change itself was reported done.
            m_bConfirming = false;
            const QString strListed = bListed
                ? QStringLiteral("; listed at %1, %2").arg(CameraIpText(dev), AccessStatusText(dev.nAccessStatus))
                : QStringLiteral("; not yet listed at its new address after %1 cycles").arg(kConfirmCycles);
            if (m_options.bJson) {
                JsonObject o = ForceIpOutcomeJson(m_nDeviceID, m_result, m_result.stRequest);
                if (bListed)
                    o.Add(QStringLiteral("listed"), DeviceEnumJson::DeviceJson(dev));
                else
                    o.AddNull(QStringLiteral("listed"));
                Finish(0, o.Text(), false);
            } else {
                Finish(0, QStringLiteral("%1: done in %2 ms%3").arg(CameraLabel(dev)).arg(m_result.nWaitedMs).arg(strListed),
                       false);
            }
            return;
        }
        m_mng.Refresh();
        return;
    }
    // The request goes out once; cycles that end while its answer is awaited change nothing here.
    if (m_bAsked)
        return;
    m_bAsked = true;
    const QString strCamera = m_options.bForceIp ? m_options.strForceCamera : m_options.strProposeCamera;
    const QVector<StructDeviceInfo> vecCameras = Cameras();
    const int nIndex = FindNamedCamera(strCamera, vecCameras);
    // A failed lookup is wrapped as a result and handed to the slot that takes the manager's
    // answers, so text, JSON and exit code are made in one place. With the ID at -1 the JSON
    // camera member is null.
    if (nIndex < 0) {
        const QString strReason = nIndex == -2
            ? QStringLiteral("'%1' names more than one listed camera: give its ID").arg(ShownArgument(strCamera))
            : QStringLiteral("no listed camera is '%1' (give its ID, serial, MAC or key)").arg(ShownArgument(strCamera));
        StructForceIpResult result;
        result.nOutcome = ForceIpNotSent;
        result.strReason = strReason;
        result.stRequest = m_options.stForceIp;
        if (m_options.bForceIp) {
            m_nDeviceID = -1;
            QVariant v;
            v.setValue(result);
            OnForceIpResult(v);
        } else {
            StructIpProposal proposal;
            proposal.strReason = strReason;
            QVariant v;
            v.setValue(proposal);
            OnProposal(v);
        }
        return;
    }
    // The index belongs to this snapshot only, so the ID is kept instead. It is set before the
    // call because the result slots read it, however soon the answer comes.
    m_nDeviceID = vecCameras.at(nIndex).nDeviceID;
    if (m_options.bForceIp)
        m_mng.ForceIp(m_nDeviceID, m_options.stForceIp);
    else
        m_mng.ProposeIp(m_nDeviceID);
}

void AddressCommand::OnForceIpResult(const QVariant& dataVar)
{
    m_result = dataVar.value<StructForceIpResult>();
    if (m_result.nOutcome == ForceIpDone) {
        // The picture follows: cycles until the camera is listed at its new address.
        m_bConfirming = true;
        m_mng.Refresh();
        return;
    }
    // The camera may never have been found or may have gone since, and then the user's own text
    // names it.
    const QString strCamera = m_mapCameras.contains(m_nDeviceID) ? CameraLabel(m_mapCameras.value(m_nDeviceID))
                                                                  : ShownArgument(m_options.strForceCamera);
    // A JSON outcome goes to standard output even for a failure, while the plain sentence below
    // goes to standard error. "listed" is added as null so that the object has the same members as
    // after a done outcome.
    if (m_options.bJson) {
        JsonObject o = ForceIpOutcomeJson(m_nDeviceID, m_result, m_options.stForceIp);
        o.AddNull(QStringLiteral("listed"));
        Finish(ExitOf(m_result.nOutcome), o.Text(), false);
        return;
    }
    Finish(ExitOf(m_result.nOutcome),
           QStringLiteral("%1: %2: %3").arg(strCamera, ForceIpOutcomeWord(m_result.nOutcome), m_result.strReason), true);
}

void AddressCommand::OnProposal(const QVariant& dataVar)
{
    const StructIpProposal proposal = dataVar.value<StructIpProposal>();
    // Exit 3 (no free address) is told from 2 (bad input) by a phrase in the reason, so rewording
    // that phrase where the reason is made changes the exit code.
    const int nExit = proposal.bFound ? 0 : (m_nDeviceID >= 0 && m_mapCameras.contains(m_nDeviceID) &&
                                             proposal.strReason.contains(QLatin1String("answers on the link"))
                                                 ? 3
                                                 : 2);
    if (m_options.bJson) {
        JsonObject o;
        o.Add(QStringLiteral("type"), "proposal").Add(QStringLiteral("time"), DeviceEnumJson::TimeText(QDateTime()));
        if (m_nDeviceID >= 0)
            o.Add(QStringLiteral("camera"), m_nDeviceID);
        else
            o.AddNull(QStringLiteral("camera"));
        o.Add(QStringLiteral("found"), proposal.bFound);
        if (proposal.bFound)
            o.Add(QStringLiteral("ip"), Ipv4Text(proposal.nIp)).Add(QStringLiteral("mask"), Ipv4Text(proposal.nNetmask));
        else
            o.AddNull(QStringLiteral("ip")).AddNull(QStringLiteral("mask"));
        o.Add(QStringLiteral("reason"), proposal.strReason);
        Finish(nExit, o.Text(), false);
        return;
    }
    if (proposal.bFound)
        Finish(0, Ipv4WithMaskText(proposal.nIp, proposal.nNetmask), false);
    else
        Finish(nExit, QStringLiteral("--propose: %1").arg(proposal.strReason), true);
}

// The exit code is stored before the signal, since a directly connected slot may read ExitCode()
// at once.
void AddressCommand::Finish(int nExitCode, const QString& strLine, bool bError)
{
    PrintLine(bError ? QStringLiteral("devenum: ") + strLine : strLine, bError);
    m_nExitCode = nExitCode;
    emit Finished();
}
