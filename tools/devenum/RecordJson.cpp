/*
 * Turns camera and interface records into JSON objects, and these into the text of single output
 * lines. DeviceJson and NetWorkJson build the objects; the signal line functions nest them under
 * "device" or "network" beside the signal's name. The cycle and add lines are built directly from
 * their arguments. No state is kept between calls, so a line depends only on what is passed in.
 */
#include "RecordJson.h"

#include <QtCore/QStringList>

#include "RecordText.h"

JsonObject DeviceJson(const StructDeviceInfo& dev)
{
    // The record's own fields go in first under their struct names, and the values decoded from it
    // follow under short names such as "ip". IPv4 numbers are written as dotted text throughout.
    const StructHostNetInfo& h = dev.stHostNetInfo;
    JsonObject host;
    host.Add(QStringLiteral("bHostNetFound"), h.bHostNetFound)
        .Add(QStringLiteral("strHostNetName"), h.strHostNetName)
        .Add(QStringLiteral("strHostDescription"), h.strHostDescription)
        .Add(QStringLiteral("strHostMacAddress"), h.strHostMacAddress)
        .Add(QStringLiteral("nHostIp"), DottedIpv4(h.nHostIp))
        .Add(QStringLiteral("nHostMask"), DottedIpv4(h.nHostMask))
        .Add(QStringLiteral("nHostBroadcast"), DottedIpv4(h.nHostBroadcast));

    JsonObject o;
    o.Add(QStringLiteral("nDeviceID"), dev.nDeviceID)
        .Add(QStringLiteral("nTLayerType"), dev.nTLayerType)
        .Add(QStringLiteral("nAccessStatus"), dev.nAccessStatus)
        .Add(QStringLiteral("bRemoteDevice"), dev.bRemoteDevice)
        .Add(QStringLiteral("nGevSCDA"), DottedIpv4(dev.nGevSCDA))
        .Add(QStringLiteral("nGevSCPHostPort"), dev.nGevSCPHostPort)
        .Add(QStringLiteral("stHostNetInfo"), host);

    // Addresses and the MAC exist only in a GigE record; they are null for other transports.
    const DecodedDevice d = DecodeDevice(dev);
    if (d.bGigE) {
        o.Add(QStringLiteral("ip"), DottedIpv4(d.nIp))
            .Add(QStringLiteral("mask"), DottedIpv4(d.nMask))
            .Add(QStringLiteral("mac"), d.strMac);
    } else {
        // The keys are still written, so a reader finds the same members in the same order for
        // every transport.
        o.AddNull(QStringLiteral("ip")).AddNull(QStringLiteral("mask")).AddNull(QStringLiteral("mac"));
    }
    o.Add(QStringLiteral("serial"), d.strSerial)
        .Add(QStringLiteral("userName"), d.strUserName)
        .Add(QStringLiteral("model"), d.strModel);
    // Tested apart from the addresses above so that "netExport" comes last in both cases.
    if (d.bGigE)
        o.Add(QStringLiteral("netExport"), DottedIpv4(d.nNetExport));
    else
        o.AddNull(QStringLiteral("netExport"));
    return o;
}

JsonObject NetWorkJson(const StructNetWork& net)
{
    // Each address is rendered to text first, then JsonArray joins the texts. The result is
    // already JSON, hence AddRaw below. An interface with two addresses gives two entries, in the
    // order of vecAddress.
    QStringList addresses;
    for (const StructAddressEntry& a : net.vecAddress) {
        JsonObject entry;
        entry.Add(QStringLiteral("nIp"), DottedIpv4(a.nIp))
            .Add(QStringLiteral("nNetmask"), DottedIpv4(a.nNetmask))
            .Add(QStringLiteral("nBroadcast"), DottedIpv4(a.nBroadcast));
        addresses.append(entry.Text());
    }
    JsonObject o;
    o.Add(QStringLiteral("nNetWorkID"), net.nNetWorkID)
        .Add(QStringLiteral("strNetWorkName"), net.strNetWorkName)
        .Add(QStringLiteral("strDescription"), net.strDescription)
        .Add(QStringLiteral("strMacAddress"), net.strMacAddress)
        .AddRaw(QStringLiteral("vecAddress"), JsonArray(addresses));
    return o;
}

QString DeviceSignalLine(const char* szSignal, const StructDeviceInfo& dev)
{
    // szSignal is written as passed, so one function serves new, updated and deleted cameras
    // alike.
    return JsonObject().Add(QStringLiteral("signal"), szSignal)
        .Add(QStringLiteral("device"), DeviceJson(dev)).Text();
}

QString NetWorkSignalLine(const char* szSignal, const StructNetWork& net)
{
    return JsonObject().Add(QStringLiteral("signal"), szSignal)
        .Add(QStringLiteral("network"), NetWorkJson(net)).Text();
}

QString EndCycleLine(int nCycle)
{
    // With nCycle 3 the line carries "signal" as SigEndEnumThread and "cycle" as 3.
    return JsonObject().Add(QStringLiteral("signal"), "SigEndEnumThread")
        .Add(QStringLiteral("cycle"), nCycle).Text();
}

QString AddRemoteLine(const QString& strIp, long nResult)
{
    // Keyed "event" where the other lines have "signal", so a reader can tell them apart. The cast
    // gives the result one type on all platforms, as long is 32 bits wide on some and 64 on
    // others.
    return JsonObject().Add(QStringLiteral("event"), "AddRemoteDevice")
        .Add(QStringLiteral("ip"), strIp)
        .Add(QStringLiteral("result"), static_cast<long long>(nResult)).Text();
}
