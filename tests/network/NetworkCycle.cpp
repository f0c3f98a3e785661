/*
 * Runs one real enumeration cycle of the manager and records its signals in arrival order, and
 * builds the links that such a cycle lists. The link makers work through PrivateNetNs::Ip, so
 * links appear in the caller's current network namespace; a test enters its private one first.
 * Links asked to be up are waited for before the call returns, because a cycle started earlier
 * could still see them without carrier.
 */
#include "NetworkCycle.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkInterface>
#include <QtTest/QSignalSpy>

#include "PrivateNetNs.h"

namespace NetworkCycle {

// IDs come in signal order and may repeat: a network with a New and later an Update signal appears
// twice.
QVector<int> CycleSignals::Ids() const
{
    QVector<int> ids;
    for (const StructNetWork& n : vecNetWorks)
        ids.append(n.nNetWorkID);
    return ids;
}

QStringList CycleSignals::Names() const
{
    QStringList names;
    for (const StructNetWork& n : vecNetWorks)
        names.append(n.strNetWorkName);
    return names;
}

CycleSignals RunCycle(QDeviceEnumMng& mng)
{
    CycleSignals cycle;
    // Receiver of the connections below. Declared after cycle, it is destroyed first, which cuts
    // the connections before the record they write to goes away.
    QObject context;
    // Builds the slot for one network signal. The label is captured by value because the outer
    // parameter is gone by the time the slot runs.
    auto net = [&cycle](const char* kind) {
        return [&cycle, kind](QVariant dataVar) {
            cycle.vecNames.append(kind);
            cycle.vecNetWorks.append(dataVar.value<StructNetWork>());
        };
    };
    auto dev = [&cycle](const char* kind) {
        return [&cycle, kind](QVariant dataVar) {
            cycle.vecNames.append(kind);
            cycle.vecDevices.append(dataVar.value<StructDeviceInfo>());
        };
    };
    QObject::connect(&mng, &QDeviceEnumMng::SigNewNetWork, &context, net("New"));
    QObject::connect(&mng, &QDeviceEnumMng::SigUpdateNetWorkInfo, &context, net("Update"));
    QObject::connect(&mng, &QDeviceEnumMng::SigDeleteNetWork, &context, net("Delete"));
    QObject::connect(&mng, &QDeviceEnumMng::SigNewDevice, &context, dev("NewDevice"));
    QObject::connect(&mng, &QDeviceEnumMng::SigUpdateDeviceInfo, &context, dev("UpdateDevice"));
    QObject::connect(&mng, &QDeviceEnumMng::SigDeleteDevice, &context, dev("DeleteDevice"));
    // Spy and connections must exist before Refresh, or early signals would be missed. The wait
    // below runs an event loop, which delivers the queued signals to the lambdas.
    QSignalSpy end(&mng, &QDeviceEnumMng::SigEndEnumThread);
    mng.Refresh();
    // Queued signals of one sender arrive in order, so the end signal comes after the rest.
    cycle.bEnded = end.wait(10000);
    return cycle;
}

bool WaitUntilUp(const QStringList& names)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        // Rebuilt on each pass, so success needs all links up in the same pass. An unknown name
        // yields an invalid interface without flags and counts as not up.
        QStringList notUp;
        for (const QString& name : names) {
            const QNetworkInterface iface = QNetworkInterface::interfaceFromName(name);
            if (!(iface.flags() & (QNetworkInterface::IsUp | QNetworkInterface::IsRunning)))
                notUp << name;
        }
        if (notUp.isEmpty())
            return true;
        if (timer.elapsed() > 5000) {
            qWarning("links not up after 5 s: %s", qPrintable(notUp.join(' ')));
            return false;
        }
        QThread::msleep(10);
    }
}

bool AddVeth(const QString& a, const QString& macA, const QString& b, const QString& macB, bool bUp)
{
    QString strError;
    bool ok = PrivateNetNs::Ip({"link", "add", a, "address", macA, "type", "veth", "peer", "name", b,
                                "address", macB}, strError);
    if (ok && bUp)
        ok = PrivateNetNs::Ip({"link", "set", a, "up"}, strError) && PrivateNetNs::Ip({"link", "set", b, "up"}, strError);
    if (!ok)
        qWarning("%s", qPrintable(strError));
    return ok && (!bUp || WaitUntilUp({a, b}));
}

// Only p1 joins the bridge; p0 is its peer and keeps it in carrier. With a forward delay of 0 the
// port forwards at once; otherwise it would first spend time learning, and the bridge has no
// carrier until a port forwards.
bool AddBridge(const QString& br, const QString& mac, const QString& p0, const QString& p1)
{
    QString strError;
    bool ok = PrivateNetNs::Ip({"link", "add", br, "address", mac, "type", "bridge", "forward_delay", "0"}, strError)
        && AddVeth(p0, "02:00:00:00:fe:01", p1, "02:00:00:00:fe:02")
        && PrivateNetNs::Ip({"link", "set", p1, "master", br}, strError)
        && PrivateNetNs::Ip({"link", "set", br, "up"}, strError);
    if (!ok)
        qWarning("%s", qPrintable(strError));
    return ok && WaitUntilUp({br});
}

// The pointer refers into vec, so it is valid only while that vector lives unchanged. The text
// must match exactly, including letter case.
const StructNetWork* ByMac(const QVector<StructNetWork>& vec, const QString& mac)
{
    for (const StructNetWork& n : vec)
        if (n.strMacAddress == mac)
            return &n;
    return nullptr;
}

} // namespace NetworkCycle
