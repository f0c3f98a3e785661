// The transport seam of the library (not installed): one row per transport layer that the
// camera SDK lists, holding every fact that differs from one transport to another. The
// worker, the text helpers and the tree model's cells ask the row of a record's
// nTLayerType instead of testing the code themselves, so a transport is added in one
// place: its file (GigETransport.cpp, Usb3Transport.cpp), its row in TransportTable.cpp,
// and its tests. A code that no row claims gets the row of an unknown transport, the one
// place that says what such a record does (see TransportTable.cpp).
#ifndef DEVICEENUMMNG_TRANSPORT_TRANSPORT_H
#define DEVICEENUMMNG_TRANSPORT_TRANSPORT_H

#include <QtCore/QString>
#include <QtCore/QVector>

#include "DeviceEnumMng.h"
#include "DeviceEnumText.h"

namespace Transport {

// The camera's own text fields, which each transport keeps at its own places.
enum class TextField { Serial, UserDefinedName, Model, Manufacturer, Version };

// One access status value: its word, what it means to a user, and whether the host can
// take control of the camera now.
struct StatusText
{
    unsigned int nStatus;
    const char* szWord;
    const char* szSentence;
    bool bFree;
};

// The steps of the access probe that touch the camera through the SDK. The worker supplies
// them (GetDeviceAccessStatus); a row's rule decides which to take and what they mean.
class AccessProbe
{
public:
    virtual bool IsSameSubnet(const StructDeviceInfo& dev) const = 0;
    virtual bool IsAccessibleForControl(const MV_CC_DEVICE_INFO& stDevInfo) const = 0;
    virtual bool IsMulticastStream(StructDeviceInfo& dev) const = 0;

protected:
    ~AccessProbe() = default;
};

struct Row
{
    // The SDK's code in nTLayerType, also this transport's bit of the enumeration mask.
    unsigned int nTLayerType;
    // TransportName and the first part of DurableKey ("GigE"), and the word that --types
    // takes for it in devenum and devview ("gige").
    const char* szName;
    const char* szTypesWord;

    // Identity. IsSame: whether two SDK records stand for the same camera. The three rules
    // after it refine a match of IsSame where the transport needs its context:
    // IsListedTwice, whether two such records of one enumeration are one camera listed
    // twice (else two cameras); IsSameAcross, whether dev (one of vecOwn) and listed (one
    // of vecList, another enumeration) are one camera; IsNumberedApart, whether dev needs
    // more than its identity to get an ID of its own in its enumeration vecFound.
    // KeyText: the ID key after the transport code, readable back (bApart: numbered
    // apart); ShownKey: the key as the new-ID log line shows it.
    bool (*IsSame)(const MV_CC_DEVICE_INFO& stA, const MV_CC_DEVICE_INFO& stB);
    bool (*IsListedTwice)(const MV_CC_DEVICE_INFO& stA, const MV_CC_DEVICE_INFO& stB);
    bool (*IsSameAcross)(const StructDeviceInfo& dev, const StructDeviceInfo& listed,
                         const QVector<StructDeviceInfo>& vecList, const QVector<StructDeviceInfo>& vecOwn);
    bool (*IsNumberedApart)(const StructDeviceInfo& dev, const QVector<StructDeviceInfo>& vecFound);
    QString (*KeyText)(const MV_CC_DEVICE_INFO& stDevInfo, bool bApart);
    QString (*ShownKey)(const MV_CC_DEVICE_INFO& stDevInfo);

    // List building: whether an SDK entry can be used at all, and whether the camera is
    // reached through one of the host's interfaces (which the list building then looks up).
    bool (*IsUsable)(const MV_CC_DEVICE_INFO& stDevInfo);
    bool bHostInterface;

    // Access status: the rule, and every value it can give.
    unsigned int (*AccessStatus)(StructDeviceInfo& dev, const AccessProbe& probe);
    const StatusText* pStatuses;
    int nStatuses;

    // Texts: TransportText ("USB3"), the camera's text fields (cleaned as
    // DeviceEnumText::FieldText does), the fields only this transport has, in the order
    // views show them, and the words of a one-line summary ("192.0.2.11").
    QString (*VariantName)(const StructDeviceInfo& dev);
    QString (*Text)(const StructDeviceInfo& dev, TextField field);
    QVector<DeviceEnumText::TransportField> (*Fields)(const StructDeviceInfo& dev);
    QString (*Summary)(const StructDeviceInfo& dev);

    // The tree model's cells that differ by transport.
    QString (*AddressCell)(const StructDeviceInfo& dev);
    QString (*DetailsCell)(const StructDeviceInfo& dev);

    // Whether the camera's address can be set from here (FORCEIP and the persistent
    // registers, QDeviceEnumMng::ForceIp).
    bool bSetsAddress;
};

// True when every entry of the row is given (the rows name functions of their own files,
// whose addresses are known at compile time). The unknown transport's row has them all too;
// a known transport's row also has a code of one bit and its two names. Each transport file
// checks its row with it at compile time, and the table's test checks every row.
constexpr bool HasEveryEntry(const Row& row)
{
    return row.szName && row.szTypesWord && row.IsSame && row.IsListedTwice && row.IsSameAcross && row.IsNumberedApart
        && row.KeyText && row.ShownKey && row.IsUsable
        && row.AccessStatus && row.pStatuses && row.nStatuses > 0 && row.VariantName && row.Text && row.Fields
        && row.Summary && row.AddressCell && row.DetailsCell;
}

constexpr bool IsComplete(const Row& row)
{
    return HasEveryEntry(row) && row.nTLayerType != 0 && (row.nTLayerType & (row.nTLayerType - 1)) == 0
        && row.szName[0] != 0 && row.szTypesWord[0] != 0;
}

// The rows, one per transport (GigETransport.cpp, Usb3Transport.cpp).
extern const Row kGigE;
extern const Row kUsb3;

// Every known transport, in the order views list them.
const QVector<const Row*>& Rows();
// The row of a transport code; the unknown transport's row for a code no row claims.
const Row& Of(unsigned int nTLayerType);
// The row of a code, or null when no row claims it.
const Row* Find(unsigned int nTLayerType);
// The row of codes that no transport claims.
const Row& Unknown();
// Every known transport's bit: the default enumeration mask.
unsigned int AllMask();

} // namespace Transport

#endif
