// Helpers of the network tests that run real cycles of the manager on links made in a
// private network namespace: the signals of one cycle, and making veth pairs and bridges.
#ifndef DEVICEENUMMNG_TESTS_NETWORKCYCLE_H
#define DEVICEENUMMNG_TESTS_NETWORKCYCLE_H

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include "DeviceEnumMng/DeviceEnumMng.h"

namespace NetworkCycle {

// The signals of one cycle in arrival order.
struct CycleSignals
{
    QStringList vecNames;                 // "New", "Update", "Delete" (network) or "NewDevice" ...
    QVector<StructNetWork> vecNetWorks;   // payload of each network signal, same order
    QVector<StructDeviceInfo> vecDevices; // payload of each device signal, in order
    bool bEnded = false;

    QStringList Kinds() const { return vecNames; }
    QVector<int> Ids() const;
    QStringList Names() const;
};

// Refreshes and collects the signals until the end of the cycle (at most 10 s).
CycleSignals RunCycle(QDeviceEnumMng& mng);

// Waits until Qt sees every link as up: the kernel turns a veth's carrier on a moment
// after both ends are set up, and a link without carrier is listed with 0.0.0.0.
bool WaitUntilUp(const QStringList& names);

// Creates a veth pair, both ends in this namespace, with the given hardware addresses,
// and sets both ends up unless told not to. (Qt reports a link without carrier, such as
// a veth whose peer is down, as neither up nor running.)
bool AddVeth(const QString& a, const QString& macA, const QString& b, const QString& macB, bool bUp = true);

// A bridge with one port (the second end of a fresh veth pair), so that it has carrier.
bool AddBridge(const QString& br, const QString& mac, const QString& p0, const QString& p1);

// The first record with that hardware-address text; null for none.
const StructNetWork* ByMac(const QVector<StructNetWork>& vec, const QString& mac);

} // namespace NetworkCycle

#define RUN_CYCLE(var, mng)                                     \
    const NetworkCycle::CycleSignals var = NetworkCycle::RunCycle(mng); \
    QVERIFY2(var.bEnded, "cycle did not end")

#endif
