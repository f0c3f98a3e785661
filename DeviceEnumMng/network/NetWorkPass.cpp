// Network pass: lists the host's IPv4 interfaces, matches them with those of the previous
// cycle by hardware-address text (and by interface name where that text does not tell one
// link: links without a hardware address, and links that share one) and reports them.
#include "QEnumMngThread.h"

#include "AdapterList.h"
#include "NetWorkName.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkInterface>

#include <optional>

namespace {

// One record for an interface with IPv4 entries other than 127.0.0.1: every such entry in
// vecAddress in the order Qt lists them, the name built from the first; false when it has
// none. nNetWorkID is left for the caller.
bool BuildRecord(const QNetworkInterface& iface, StructNetWork& stNetWork)
{
    const QNetworkInterface::InterfaceFlags flags = iface.flags();
    const bool bDown = !(flags & QNetworkInterface::IsUp) && !(flags & QNetworkInterface::IsRunning);
    const QList<QNetworkAddressEntry> entries = iface.addressEntries();
    for (const QNetworkAddressEntry& entry : entries) {
        if (entry.ip() == QHostAddress(QHostAddress::LocalHost))
            continue;
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
            continue;

        const QHostAddress address = bDown ? QHostAddress(static_cast<quint32>(0)) : entry.ip();
        if (stNetWork.vecAddress.isEmpty()) {
            stNetWork.strNetWorkName = NetWorkDisplayName(iface.humanReadableName(), address.toString());
            stNetWork.strMacAddress = iface.hardwareAddress();
        }
        StructAddressEntry stEntry;
        stEntry.nIp = address.toIPv4Address();
        stEntry.nNetmask = entry.netmask().toIPv4Address();
        stEntry.nBroadcast = entry.broadcast().toIPv4Address();
        stNetWork.vecAddress.append(stEntry);
    }
    return !stNetWork.vecAddress.isEmpty();
}

// Whether more than one record of the list has this hardware-address text.
bool HeldByMoreThanOne(const QVector<StructNetWork>& vecNetWorks, const QString& strMac)
{
    int nCount = 0;
    for (const StructNetWork& stNetWork : vecNetWorks)
        if (stNetWork.strMacAddress == strMac && ++nCount > 1)
            return true;
    return false;
}

// Whether two listed records stand for the same interface: equal hardware-address texts,
// and where that text does not tell one link, also equal interface names. That is so for
// links without a hardware address (tun, WireGuard, PPP: all share the empty text) and for
// links that share one (VLANs of one NIC, a bond and its ports): matched by the text alone,
// each of them would take the ID of the last one, and the others would vanish unreported.
// bShared: several records of the old or the new list carry the text.
bool IsSameInterface(const StructNetWork& stA, const QString& strNameA, const StructNetWork& stB, const QString& strNameB,
                     bool bShared)
{
    if (stA.strMacAddress != stB.strMacAddress)
        return false;
    return (!stA.strMacAddress.isEmpty() && !bShared) || strNameA == strNameB;
}

} // namespace

void QEnumMngThread::EnumNetWork()
{
    // Step 1: one record per interface that carries a usable IPv4 entry, and the name of
    // its interface at the same index.
    // Their descriptions come from one adapter list for the whole pass, fetched at the first
    // interface listed.
    QVector<StructNetWork> vecNewNetWorks;
    QVector<QString> vecNewNames;
    std::optional<AdapterList> adapters;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        StructNetWork stNetWork;
        if (!BuildRecord(iface, stNetWork))
            continue;
        if (!adapters)
            adapters = AdapterList::Fetch();
        stNetWork.strDescription = adapters->Description(stNetWork.strMacAddress);
        vecNewNetWorks.append(stNetWork);
        vecNewNames.append(iface.name());
    }

    const auto shared = [&](const QString& strMac) {
        return HeldByMoreThanOne(vecNewNetWorks, strMac) || HeldByMoreThanOne(m_vecNetWorks, strMac);
    };

    // Step 2: still present (an update per old record of the same interface, the last
    // one's ID kept) or new (the next ID).
    for (int i = 0; i < vecNewNetWorks.size(); ++i) {
        StructNetWork& stNetWork = vecNewNetWorks[i];
        const bool bShared = shared(stNetWork.strMacAddress);
        bool bFound = false;
        for (int j = 0; j < m_vecNetWorks.size(); ++j) {
            const StructNetWork& stOld = m_vecNetWorks[j];
            if (!IsSameInterface(stOld, m_vecNetWorkNames.value(j), stNetWork, vecNewNames[i], bShared))
                continue;
            bFound = true;
            stNetWork.nNetWorkID = stOld.nNetWorkID;
            emit SigUpdateNetWorkInfo(MakePayload(stNetWork));
        }
        if (!bFound) {
            stNetWork.nNetWorkID = ++m_nLastNetWorkID;
            emit SigNewNetWork(MakePayload(stNetWork));
        }
    }

    // Step 3: vanished, reported with the previous cycle's record.
    for (int j = 0; j < m_vecNetWorks.size(); ++j) {
        const bool bShared = shared(m_vecNetWorks[j].strMacAddress);
        bool bPresent = false;
        for (int i = 0; i < vecNewNetWorks.size(); ++i) {
            if (IsSameInterface(m_vecNetWorks[j], m_vecNetWorkNames.value(j), vecNewNetWorks[i], vecNewNames[i], bShared)) {
                bPresent = true;
                break;
            }
        }
        if (!bPresent)
            emit SigDeleteNetWork(MakePayload(m_vecNetWorks[j]));
    }

    m_vecNetWorks = vecNewNetWorks;
    m_vecNetWorkNames = vecNewNames;
}
