// Field-by-field comparison of the records, for tests. Returns an empty text when the two
// are equal, else the name of the first field that differs.
#ifndef DEVICEENUMMNG_TESTS_RECORDCOMPARE_H
#define DEVICEENUMMNG_TESTS_RECORDCOMPARE_H

#include <cstring>

#include <QtCore/QString>

#include "DeviceEnumMng/DeviceEnumMng.h"
#include "DeviceEnumMng/RecordLayout.h"

DEM_RECORD_FIELDS_COMPARED();

// Fields are compared in a fixed order and the first difference ends the search, so later
// differences go unreported. StructDeviceInfo's overload calls this one for its nested record.
inline QString FirstDifference(const StructHostNetInfo& a, const StructHostNetInfo& b)
{
    if (a.bHostNetFound != b.bHostNetFound) return "bHostNetFound";
    if (a.strHostNetName != b.strHostNetName) return "strHostNetName";
    if (a.strHostDescription != b.strHostDescription) return "strHostDescription";
    if (a.strHostMacAddress != b.strHostMacAddress) return "strHostMacAddress";
    if (a.nHostIp != b.nHostIp) return "nHostIp";
    if (a.nHostMask != b.nHostMask) return "nHostMask";
    if (a.nHostBroadcast != b.nHostBroadcast) return "nHostBroadcast";
    return QString();
}

inline QString FirstDifference(const StructDeviceInfo& a, const StructDeviceInfo& b)
{
    if (a.nDeviceID != b.nDeviceID) return "nDeviceID";
    if (a.nTLayerType != b.nTLayerType) return "nTLayerType";
    if (a.nAccessStatus != b.nAccessStatus) return "nAccessStatus";
    // Compared as raw bytes, so padding and unused bytes count as well: two records with equal
    // members can still differ here if they were not filled alike.
    if (std::memcmp(&a.stDevInfo, &b.stDevInfo, sizeof(a.stDevInfo)) != 0) return "stDevInfo";
    const QString host = FirstDifference(a.stHostNetInfo, b.stHostNetInfo);
    // The prefix keeps the path to the nested field, for example "stHostNetInfo.nHostIp".
    if (!host.isEmpty()) return "stHostNetInfo." + host;
    if (a.bRemoteDevice != b.bRemoteDevice) return "bRemoteDevice";
    if (a.nGevSCDA != b.nGevSCDA) return "nGevSCDA";
    if (a.nGevSCPHostPort != b.nGevSCPHostPort) return "nGevSCPHostPort";
    return QString();
}

// Addresses are compared by position, so the same addresses in another order count as a
// difference.
inline QString FirstDifference(const StructNetWork& a, const StructNetWork& b)
{
    if (a.nNetWorkID != b.nNetWorkID) return "nNetWorkID";
    if (a.strNetWorkName != b.strNetWorkName) return "strNetWorkName";
    if (a.strDescription != b.strDescription) return "strDescription";
    if (a.strMacAddress != b.strMacAddress) return "strMacAddress";
    // Must come before the loop, which indexes both vectors by the size of a. With sizes 3 and 2
    // the result is "vecAddress.size" and no entry is read.
    if (a.vecAddress.size() != b.vecAddress.size()) return "vecAddress.size";
    for (int i = 0; i < a.vecAddress.size(); ++i) {
        // The index is part of the name: a differing second address gives "vecAddress[1].nIp".
        if (a.vecAddress[i].nIp != b.vecAddress[i].nIp) return QString("vecAddress[%1].nIp").arg(i);
        if (a.vecAddress[i].nNetmask != b.vecAddress[i].nNetmask) return QString("vecAddress[%1].nNetmask").arg(i);
        if (a.vecAddress[i].nBroadcast != b.vecAddress[i].nBroadcast) return QString("vecAddress[%1].nBroadcast").arg(i);
    }
    return QString();
}

#endif
