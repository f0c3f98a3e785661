// Network pass: lists the host's IPv4 interfaces, matches them with those of the previous
// cycle by hardware-address text and reports them.
#include "QEnumMngThread.h"

#include "NetWorkName.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkInterface>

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

} // namespace

void QEnumMngThread::EnumNetWork()
{
    // Step 1: one record per interface that carries a usable IPv4 entry.
    QVector<StructNetWork> vecNewNetWorks;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        StructNetWork stNetWork;
        if (!BuildRecord(iface, stNetWork))
            continue;
        stNetWork.strDescription = GetAdapterDescription(stNetWork.strMacAddress);
        vecNewNetWorks.append(stNetWork);
    }

    // Step 2: still present (an update per old record with the same hardware address, the
    // last one's ID kept) or new (the next ID).
    for (StructNetWork& stNetWork : vecNewNetWorks) {
        bool bFound = false;
        for (const StructNetWork& stOld : m_vecNetWorks) {
            if (stOld.strMacAddress != stNetWork.strMacAddress)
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
    for (const StructNetWork& stOld : m_vecNetWorks) {
        bool bPresent = false;
        for (const StructNetWork& stNew : vecNewNetWorks) {
            if (stNew.strMacAddress == stOld.strMacAddress) {
                bPresent = true;
                break;
            }
        }
        if (!bPresent)
            emit SigDeleteNetWork(MakePayload(stOld));
    }

    m_vecNetWorks = vecNewNetWorks;
}
