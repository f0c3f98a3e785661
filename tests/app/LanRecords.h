// Records for the application tests that feed the model by hand: the host interface lan0
// (192.0.2.1/24), a GigE camera reached through it, and the host part of a camera's record
// taken from an interface, as a cycle fills it.
#ifndef DEVICEENUMMNG_TESTS_LANRECORDS_H
#define DEVICEENUMMNG_TESTS_LANRECORDS_H

#include <QtCore/QString>

#include <DeviceEnumMng/DeviceEnumMng.h>

#include "FakeCameraSdk.h"

// The host part of a camera's record reached through net (its first address).
inline StructHostNetInfo HostNetOf(const StructNetWork& net)
{
    StructHostNetInfo host;
    host.bHostNetFound = true;
    host.strHostNetName = net.strNetWorkName;
    host.strHostMacAddress = net.strMacAddress;
    host.nHostIp = net.vecAddress[0].nIp;
    host.nHostMask = net.vecAddress[0].nNetmask;
    host.nHostBroadcast = net.vecAddress[0].nBroadcast;
    return host;
}

// lan0: ID 1, MAC 02:00:00:00:00:01, one address 192.0.2.1/24.
inline StructNetWork Lan()
{
    using FakeCameraSdk::Ip;
    StructNetWork net;
    net.nNetWorkID = 1;
    net.strNetWorkName = "lan0[192.0.2.1]";
    net.strMacAddress = "02:00:00:00:00:01";
    net.strDescription = "veth";
    StructAddressEntry a;
    a.nIp = Ip("192.0.2.1");
    a.nNetmask = Ip("255.255.255.0");
    a.nBroadcast = Ip("192.0.2.255");
    net.vecAddress.append(a);
    return net;
}

// A GigE camera reached through lan0, at nIp/24 with this status: MAC 02:5E:00:01:00:<id>,
// serial SN<id>.
inline StructDeviceInfo LanCamera(int nId, unsigned int nStatus, unsigned int nIp, const char* szUserName)
{
    using FakeCameraSdk::Ip;
    StructDeviceInfo dev;
    dev.nDeviceID = nId;
    dev.nAccessStatus = nStatus;
    dev.stDevInfo = FakeCameraSdk::GigE(nIp, 0x025E, 0x00010000u + static_cast<unsigned int>(nId), Ip("192.0.2.1"),
                                        qPrintable(QStringLiteral("SN%1").arg(nId)), szUserName);
    dev.stHostNetInfo = HostNetOf(Lan());
    return dev;
}

#endif
