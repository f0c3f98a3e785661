#include "WatchLoop.h"

#include <QtCore/QTime>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkInterface>

#include <cstdio>

#include <DeviceEnumMng/DeviceEnumJson.h>

#include "RecordReport.h"
#include "RecordTable.h"
#include "UsbNodeAccess.h"
#include "outside/UsbAccessRule.h"

using namespace DeviceEnumText;
using namespace DeviceEnumJson;

namespace {

QString Now()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

template <typename T>
QVector<T> Values(const QMap<int, T>& map)
{
    // QMap iterates in ascending key order, so the vector, and the tables made from it, come out
    // sorted by ID whatever order the signals arrived in.
    QVector<T> out;
    out.reserve(map.size());
    for (const T& v : map)
        out.append(v);
    return out;
}

// What earlier signals said of the record (mapSeen, by ID) when a signal reports it, and
// for an update of a known record the fields that changed.
template <typename Record>
RecordSeen SeenBefore(RecordEvent event, const QMap<int, Record>& mapSeen, int nID, const Record& record,
                      QVector<FieldChange>& changes)
{
    RecordSeen seen;
    seen.event = event;
    const auto known = mapSeen.constFind(nID);
    seen.bKnown = known != mapSeen.constEnd();
    if (event == RecordEvent::Update && seen.bKnown)
        changes = ChangedFields(*known, record);
    seen.bFieldsChanged = !changes.isEmpty();
    return seen;
}

// Keeps what the signal said: the record, or nothing once it is gone.
template <typename Record>
void Remember(RecordEvent event, QMap<int, Record>& mapSeen, int nID, const Record& record)
{
    if (event == RecordEvent::Delete)
        mapSeen.remove(nID);
    else
        mapSeen.insert(nID, record);
}

} // namespace

WatchLoop::WatchLoop(const Options& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_pMng(new QDeviceEnumMng)
{
    m_pMng->setEnumDeviceType(m_options.nTypes);
    // Cycles after host events end like the interval's: OnEndCycle counts and prints them
    // all, and the interval stays anchored on the cycles this loop starts.
    if (m_options.bOnChange)
        m_pMng->setRefreshOnChange(true);
    m_timerNext.setSingleShot(true);
    connect(&m_timerNext, &QTimer::timeout, this, &WatchLoop::StartCycle);

    connect(m_pMng, &QDeviceEnumMng::SigNewNetWork, this, [this](QVariant v) { OnNetWork(RecordEvent::New, v); });
    connect(m_pMng, &QDeviceEnumMng::SigDeleteNetWork, this, [this](QVariant v) { OnNetWork(RecordEvent::Delete, v); });
    connect(m_pMng, &QDeviceEnumMng::SigUpdateNetWorkInfo, this, [this](QVariant v) { OnNetWork(RecordEvent::Update, v); });
    connect(m_pMng, &QDeviceEnumMng::SigNewDevice, this, [this](QVariant v) { OnDevice(RecordEvent::New, v); });
    connect(m_pMng, &QDeviceEnumMng::SigDeleteDevice, this, [this](QVariant v) { OnDevice(RecordEvent::Delete, v); });
    connect(m_pMng, &QDeviceEnumMng::SigUpdateDeviceInfo, this, [this](QVariant v) { OnDevice(RecordEvent::Update, v); });
    connect(m_pMng, &QDeviceEnumMng::SigEndEnumThread, this, &WatchLoop::OnEndCycle);
}

// The deletion happens in the body, while the maps and the timer still exist; members are
// destroyed only after it.
WatchLoop::~WatchLoop()
{
    // The manager's destructor waits for a running cycle; signals still queued for this
    // object are dropped with it.
    delete m_pMng;
}

void WatchLoop::Start()
{
    // The host's own addresses are refused as the tree model refuses them, with the same
    // sentence; the camera SDK is not asked for them.
    QVector<quint32> vecHostIps;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            vecHostIps.append(address.toIPv4Address());
    }
    for (int i = 0; i < m_options.vecAdd.size(); ++i) {
        const QString& ip = m_options.listAddText[i];
        QString strWhy = AddressRefusal(m_options.vecAdd[i], vecHostIps);
        long nID = -1;
        if (strWhy.isEmpty()) {
            nID = m_pMng->AddRemoteDevice(RecordForAddress(m_options.vecAdd[i]));
            if (nID < 0)
                strWhy = QStringLiteral("not reached");
        }
        if (nID < 0)
            m_vecNotAdded.append({ip, strWhy});
        if (m_options.bJson)
            Print(AddRemoteLine(ip, nID));
        else if (nID < 0)
            Print(QStringLiteral("AddRemoteDevice %1: %2").arg(ip, strWhy == QLatin1String("not reached")
                                                                     ? QStringLiteral("cannot be reached") : strWhy));
        else
            Print(QStringLiteral("AddRemoteDevice %1: camera %2").arg(ip).arg(nID));
    }
    StartCycle();
}

void WatchLoop::RequestStop(int nSignal)
{
    // The first signal wins: SIGINT (2) followed by SIGTERM (15) still ends with 130.
    if (nSignal && !m_nStopSignal)
        m_nStopSignal = nSignal;
    m_bStopRequested = true;
    // With no cycle running, there is no OnEndCycle of this loop to wait for, so the end is
    // announced here. m_bFinished is shared with OnEndCycle and keeps Finished to one emission.
    if (!m_bCycleRunning && !m_bFinished) {
        m_timerNext.stop();
        m_bFinished = true;
        emit Finished();
    }
}

void WatchLoop::StartCycle()
{
    if (m_bStopRequested)
        return;
    // Set before Refresh, since OnDevice counts a camera as found only while this flag is set.
    m_bCycleRunning = true;
    // The clock starts with the cycle, not at its end, so that the interval runs from start to
    // start.
    m_clockCycle.start();
    m_pMng->Refresh();
}

int WatchLoop::ExitCode() const
{
    if (m_nStopSignal)
        return 128 + m_nStopSignal;
    if (!m_vecNotAdded.isEmpty() && m_options.nWatchMs == 0)
        return 3;
    return m_options.bFailIfNone && !m_bCameraFound ? 1 : 0;
}

QString WatchLoop::ExitReason() const
{
    switch (ExitCode()) {
    case 3: {
        // "--add A, B: not reached; --add C: not a camera: an address of this host"
        QStringList listReasons;
        QVector<QStringList> vecAddresses;
        for (const auto& notAdded : m_vecNotAdded) {
            int nAt = listReasons.indexOf(notAdded.second);
            if (nAt < 0) {
                nAt = listReasons.size();
                listReasons.append(notAdded.second);
                vecAddresses.append(QStringList());
            }
            vecAddresses[nAt].append(notAdded.first);
        }
        QStringList parts;
        for (int i = 0; i < listReasons.size(); ++i)
            parts.append(QStringLiteral("--add %1: %2").arg(vecAddresses[i].join(QStringLiteral(", ")), listReasons[i]));
        return parts.join(QStringLiteral("; "));
    }
    case 1: return QStringLiteral("no camera listed in %1 cycle(s) (--fail-if-none)").arg(m_nCyclesDone);
    default: return QString();
    }
}

ReportMode WatchLoop::Mode() const
{
    return ReportModeFor(m_options.bJson, m_options.bChanges, m_options.nWatchMs > 0 && m_nCyclesDone > 0);
}

QVector<StructNetWork> WatchLoop::NetWorks() const
{
    return Values(m_mapNetWorks);
}

void WatchLoop::OnNetWork(RecordEvent event, const QVariant& dataVar)
{
    if (!dataVar.canConvert<StructNetWork>())
        return;
    const StructNetWork net = dataVar.value<StructNetWork>();
    QVector<FieldChange> changes;
    const RecordSeen seen = SeenBefore(event, m_mapNetWorks, net.nNetWorkID, net, changes);

    const char* szSignal = SignalName(RecordKind::Interface, event);
    // The wall clock's text only for a text line: the local time costs a time zone lookup.
    const auto prefix = [&net] { return QStringLiteral("%1  interface %2").arg(Now()).arg(net.nNetWorkID); };
    switch (DecideReport(RecordKind::Interface, Mode(), seen)) {
    case ReportLine::None: break;
    case ReportLine::JsonRecord: Print(NetWorkSignalLine(szSignal, net)); break;
    case ReportLine::JsonChanges: Print(NetWorkSignalLine(szSignal, net, &changes)); break;
    case ReportLine::New: Print(prefix() + QStringLiteral(" new: ") + NetWorkSummary(net)); break;
    case ReportLine::Gone: Print(prefix() + QStringLiteral(" gone: ") + NetWorkSummary(net)); break;
    case ReportLine::Changed: Print(prefix() + QStringLiteral(" changed: ") + ChangesText(changes)); break;
    case ReportLine::Back:
    case ReportLine::Status: break;     // for cameras only
    }
    Remember(event, m_mapNetWorks, net.nNetWorkID, net);
}

void WatchLoop::OnDevice(RecordEvent event, const QVariant& dataVar)
{
    if (!dataVar.canConvert<StructDeviceInfo>())
        return;
    const StructDeviceInfo dev = dataVar.value<StructDeviceInfo>();
    QVector<FieldChange> changes;
    RecordSeen seen = SeenBefore(event, m_mapDevices, dev.nDeviceID, dev, changes);
    const unsigned int nOldStatus = seen.bKnown ? m_mapDevices.value(dev.nDeviceID).nAccessStatus : dev.nAccessStatus;
    seen.bStatusChanged = nOldStatus != dev.nAccessStatus;
    const bool bDelete = event == RecordEvent::Delete;
    // A cycle's report counts, not the added camera's SigNewDevice before the first cycle:
    // a camera reached once and gone in every cycle was not found by the run.
    if (!bDelete && m_bCycleRunning)
        m_bCameraFound = true;
    // A camera closed to this user looks taken; say why once per run, log or no log.
    if (!bDelete && !m_bToldNoPermission && dev.nTLayerType == MV_USB_DEVICE &&
        (dev.nAccessStatus == Usb3Taken || dev.nAccessStatus == Usb2Taken) && UsbNodeClosedToUs(dev)) {
        m_bToldNoPermission = true;
        std::fprintf(stderr,
                     "devenum: no permission to open USB camera %u on bus %03u device %03u (shown as taken): install "
                     "the udev rule " USB_ACCESS_RULE_PATH " in /etc/udev/rules.d/ and plug the camera in "
                     "again\n",
                     dev.nDeviceID, UsbBusNumber(dev), UsbDeviceAddress(dev));
    }

    const char* szSignal = SignalName(RecordKind::Camera, event);
    const QVector<StructNetWork> nets = NetWorks();    // pHost points into it
    const StructNetWork* pHost = FindHostNetWork(dev, nets);
    const int nHostID = pHost ? pHost->nNetWorkID : -1;
    const auto prefix = [&dev] { return QStringLiteral("%1  camera %2").arg(Now()).arg(dev.nDeviceID); };
    switch (DecideReport(RecordKind::Camera, Mode(), seen)) {
    case ReportLine::None: break;
    case ReportLine::JsonRecord: Print(DeviceSignalLine(szSignal, dev, nHostID)); break;
    case ReportLine::JsonChanges: Print(DeviceSignalLine(szSignal, dev, nHostID, &changes)); break;
    case ReportLine::New: Print(prefix() + QStringLiteral(" new: ") + DeviceSummary(dev)); break;
    case ReportLine::Back: Print(prefix() + QStringLiteral(" back: ") + DeviceSummary(dev)); break;
    case ReportLine::Gone: Print(prefix() + QStringLiteral(" gone: ") + DeviceSummary(dev)); break;
    case ReportLine::Changed: Print(prefix() + QStringLiteral(" changed: ") + ChangesText(changes)); break;
    case ReportLine::Status:
        Print(prefix() + QStringLiteral(" status: %1 -> %2").arg(AccessStatusText(nOldStatus), AccessStatusText(dev.nAccessStatus)));
        break;
    }
    Remember(event, m_mapDevices, dev.nDeviceID, dev);
}

void WatchLoop::OnEndCycle()
{
    m_bCycleRunning = false;
    ++m_nCyclesDone;

    // The camera SDK's list holds MV_MAX_DEVICE_NUM records: a cycle that found that many
    // may have left cameras out, the same ones every cycle. Said once per run; the SDK's
    // log line (--verbose) tells how many answered.
    int nFound = 0;
    // Cameras added by address are left out of the count: with 3 of them among 10 records, nFound
    // is 7.
    for (const StructDeviceInfo& dev : m_mapDevices)
        nFound += dev.bRemoteDevice ? 0 : 1;
    if (!m_bFullListSaid && nFound >= int(MV_MAX_DEVICE_NUM)) {
        m_bFullListSaid = true;
        std::fprintf(stderr,
                     "devenum: %d cameras listed, as many as the camera SDK's list holds: more may have answered and "
                     "are not listed (--verbose shows how many answered)\n",
                     nFound);
    }

    // A watch prints the tables for its first cycle and one line of totals for each later one.
    // Several cycles without an interval print heading and tables every time, and a single cycle
    // prints the tables without a heading.
    if (m_options.bChanges) {
        // Only records that changed are printed: an unchanged cycle prints nothing.
    } else if (m_options.bJson) {
        Print(EndCycleLine(m_nCyclesDone, m_mapNetWorks.size(), m_mapDevices.size()));
    } else if (m_options.nWatchMs > 0 && m_nCyclesDone > 1) {
        Print(QStringLiteral("%1  cycle %2: %3 interfaces, %4 cameras")
                  .arg(Now()).arg(m_nCyclesDone).arg(m_mapNetWorks.size()).arg(m_mapDevices.size()));
    } else {
        if (m_options.nCycles > 1 || m_options.nWatchMs > 0)
            Print(QStringLiteral("%1  cycle %2").arg(Now()).arg(m_nCyclesDone));
        PrintTables();
    }

    // 0 stands for no limit. A given count is used as it is, an interval without a count runs
    // until stopped, and neither of them means one cycle.
    const int nWanted = m_options.nCycles > 0 ? m_options.nCycles : (m_options.nWatchMs > 0 ? 0 : 1);
    if (m_bStopRequested || (nWanted > 0 && m_nCyclesDone >= nWanted)) {
        if (!m_bFinished) {
            m_bFinished = true;
            emit Finished();
        }
        return;
    }
    const qint64 nIntervalMs = m_options.nWatchMs;
    // With an interval of 2000 ms, a cycle that ends after 300 ms leaves 1700 ms to wait; one that
    // took 2500 ms gives 0, and the next starts from the event loop at once. Starting a timer that
    // is already active replaces its remaining time.
    const qint64 nWaitMs = qMax<qint64>(0, nIntervalMs - m_clockCycle.elapsed());
    m_timerNext.start(static_cast<int>(nWaitMs));
}

void WatchLoop::PrintTables()
{
    const QVector<StructNetWork> nets = Values(m_mapNetWorks);
    Print(QStringLiteral("Interfaces"));
    // Print adds a line end of its own, so the last character of the table text is cut off.
    // chopped(1) needs a text that is not empty.
    Print(InterfaceTable(nets).chopped(1));
    Print(QString());
    Print(QStringLiteral("Cameras"));
    Print(CameraTable(Values(m_mapDevices), nets).chopped(1));
}

void WatchLoop::Print(const QString& strLine)
{
    // The length is taken from the UTF-8 bytes, not from the QString, as the two differ for text
    // outside ASCII. The flush lets a reader at the end of a pipe see each line when it is
    // printed.
    const QByteArray bytes = strLine.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}
