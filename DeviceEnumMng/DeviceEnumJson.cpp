/*
 * Turns camera and interface records into JSON text, one object per output line. The line
 * functions start from LineHead, then nest DeviceJson or NetWorkJson where they report a record,
 * and finish with Text(). The order of the Add calls is the order of the members, so moving a call
 * changes the output format. Addresses, names and status words come from the DeviceEnumText
 * helpers, and a device field that does not apply stays in the object as null. The functions share
 * no state.
 */
#include "DeviceEnumJson.h"

#include <QtCore/QStringList>

using namespace DeviceEnumText;

namespace DeviceEnumJson {

namespace {

JsonObject LineHead(const char* szType, const QDateTime& time)
{
    JsonObject o;
    // szType needs the const char* overload: without it the pointer would convert to bool, which
    // C++ prefers to building a QString.
    o.Add(QStringLiteral("type"), szType).Add(QStringLiteral("time"), TimeText(time));
    return o;
}

// A value as the record holds it: numbers and bools as themselves, text as a string,
// null for a field the record does not have.
void AddRawValue(JsonObject& o, const QString& strName, bool bPresent, const QVariant& value)
{
    // A present field with an invalid QVariant also becomes null. Unsigned values pass through
    // long long, so 4294967295 stays positive; a type not tested here, such as double, is written
    // as a string.
    if (!bPresent || !value.isValid())
        o.AddNull(strName);
    else if (value.type() == QVariant::Bool)
        o.Add(strName, value.toBool());
    else if (value.type() == QVariant::UInt || value.type() == QVariant::Int || value.type() == QVariant::LongLong)
        o.Add(strName, value.toLongLong());
    else
        o.Add(strName, value.toString());
}

// Keeps a missing field (null) apart from one that is present but empty ("").
void AddText(JsonObject& o, const QString& strName, bool bPresent, const QString& text)
{
    if (bPresent)
        o.Add(strName, text);
    else
        o.AddNull(strName);
}

// Gives each change both as raw values and as display text. A field found just in the newer record
// has null for from and fromText.
QString ChangesJson(const QVector<FieldChange>& vecChanges)
{
    QStringList items;
    for (const FieldChange& c : vecChanges) {
        JsonObject item;
        item.Add(QStringLiteral("field"), c.strField);
        AddRawValue(item, QStringLiteral("from"), c.bFromPresent, c.from);
        AddRawValue(item, QStringLiteral("to"), c.bToPresent, c.to);
        AddText(item, QStringLiteral("fromText"), c.bFromPresent, c.strFromText);
        AddText(item, QStringLiteral("toText"), c.bToPresent, c.strToText);
        items.append(item.Text());
    }
    return JsonArray(items);
}

// Reads the USB part of SpecialInfo, so the caller must check the transport type first, as
// DeviceJson does.
JsonObject UsbJson(const StructDeviceInfo& dev)
{
    const MV_USB3_DEVICE_INFO& u = dev.stDevInfo.SpecialInfo.stUsb3Info;
    JsonObject o;
    // bcdUsb is padded to four hex digits: 0x300 gives "0x0300".
    o.Add(QStringLiteral("vendorProduct"), UsbVendorProductText(dev))
        .Add(QStringLiteral("deviceNumber"), u.nDeviceNumber)
        .Add(QStringLiteral("bcdUsb"), QStringLiteral("0x%1").arg(u.nBcdUsb, 4, 16, QLatin1Char('0')))
        .Add(QStringLiteral("speed"), UsbSpeedText(dev))
        .Add(QStringLiteral("manufacturerInfo"), UsbManufacturerInfo(dev))
        .Add(QStringLiteral("familyName"), UsbFamilyName(dev));
    return o;
}

} // namespace

QString TimeText(const QDateTime& time)
{
    // A default-constructed time is invalid, so callers that omit it get the current moment. The
    // UTC conversion makes the ISO text end in "Z".
    const QDateTime t = time.isValid() ? time.toUTC() : QDateTime::currentDateTimeUtc();
    return t.toString(Qt::ISODateWithMs);
}

// Adds the same members for every transport, so a reader can rely on the keys and test the values
// for null.
JsonObject DeviceJson(const StructDeviceInfo& dev, int nHostNetWorkID)
{
    const StructHostNetInfo& h = dev.stHostNetInfo;
    JsonObject host;
    host.Add(QStringLiteral("bHostNetFound"), h.bHostNetFound)
        .Add(QStringLiteral("strHostNetName"), h.strHostNetName)
        .Add(QStringLiteral("strHostDescription"), h.strHostDescription)
        .Add(QStringLiteral("strHostMacAddress"), h.strHostMacAddress)
        .Add(QStringLiteral("nHostIp"), Ipv4Text(h.nHostIp))
        .Add(QStringLiteral("nHostMask"), Ipv4Text(h.nHostMask))
        .Add(QStringLiteral("nHostBroadcast"), Ipv4Text(h.nHostBroadcast));

    JsonObject o;
    o.Add(QStringLiteral("nDeviceID"), dev.nDeviceID)
        .Add(QStringLiteral("nTLayerType"), dev.nTLayerType)
        .Add(QStringLiteral("transport"), TransportText(dev))
        .Add(QStringLiteral("nAccessStatus"), dev.nAccessStatus)
        .Add(QStringLiteral("statusWord"), AccessStatusWord(static_cast<int>(dev.nAccessStatus)))
        .Add(QStringLiteral("bRemoteDevice"), dev.bRemoteDevice)
        .Add(QStringLiteral("key"), DurableKey(dev))
        .Add(QStringLiteral("nGevSCDA"), Ipv4Text(dev.nGevSCDA))
        .Add(QStringLiteral("nGevSCPHostPort"), dev.nGevSCPHostPort)
        .Add(QStringLiteral("stHostNetInfo"), host);
    // Any negative ID becomes null, while 0 would still be written as a number.
    if (nHostNetWorkID >= 0)
        o.Add(QStringLiteral("hostNetWorkID"), nHostNetWorkID);
    else
        o.AddNull(QStringLiteral("hostNetWorkID"));

    // Addresses and the MAC exist only in a GigE record, the USB group only in a USB
    // record; they are null for other transports.
    const bool bGigE = dev.nTLayerType == MV_GIGE_DEVICE;
    if (bGigE) {
        o.Add(QStringLiteral("ip"), CameraIpText(dev))
            .Add(QStringLiteral("mask"), CameraMaskText(dev))
            .Add(QStringLiteral("mac"), CameraMacText(dev));
    } else {
        o.AddNull(QStringLiteral("ip")).AddNull(QStringLiteral("mask")).AddNull(QStringLiteral("mac"));
    }
    o.Add(QStringLiteral("serial"), SerialNumber(dev))
        .Add(QStringLiteral("userName"), UserDefinedName(dev))
        .Add(QStringLiteral("model"), ModelName(dev))
        .Add(QStringLiteral("manufacturer"), ManufacturerName(dev));
    // The transport is tested again here, not in the branch above, because netExport follows the
    // name members in the output.
    if (bGigE)
        o.Add(QStringLiteral("netExport"), NetExportText(dev));
    else
        o.AddNull(QStringLiteral("netExport"));
    if (dev.nTLayerType == MV_USB_DEVICE)
        o.Add(QStringLiteral("usb"), UsbJson(dev));
    else
        o.AddNull(QStringLiteral("usb"));
    return o;
}

JsonObject NetWorkJson(const StructNetWork& net)
{
    QStringList addresses;
    for (const StructAddressEntry& a : net.vecAddress) {
        JsonObject entry;
        entry.Add(QStringLiteral("nIp"), Ipv4Text(a.nIp))
            .Add(QStringLiteral("nNetmask"), Ipv4Text(a.nNetmask))
            .Add(QStringLiteral("nBroadcast"), Ipv4Text(a.nBroadcast));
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

QString DeviceSignalLine(const char* szSignal, const StructDeviceInfo& dev, int nHostNetWorkID,
                         const QVector<FieldChange>* pChanges, const QDateTime& time)
{
    JsonObject o = LineHead("signal", time);
    o.Add(QStringLiteral("signal"), szSignal).Add(QStringLiteral("device"), DeviceJson(dev, nHostNetWorkID));
    // A null pChanges leaves the member out, while an empty list still writes it. AddRaw is needed
    // because ChangesJson returns finished JSON, which Add would quote as a string.
    if (pChanges)
        o.AddRaw(QStringLiteral("changes"), ChangesJson(*pChanges));
    return o.Text();
}

QString NetWorkSignalLine(const char* szSignal, const StructNetWork& net, const QVector<FieldChange>* pChanges,
                          const QDateTime& time)
{
    JsonObject o = LineHead("signal", time);
    o.Add(QStringLiteral("signal"), szSignal).Add(QStringLiteral("network"), NetWorkJson(net));
    if (pChanges)
        o.AddRaw(QStringLiteral("changes"), ChangesJson(*pChanges));
    return o.Text();
}

QString EndCycleLine(int nCycle, int nInterfaces, int nCameras, const QDateTime& time)
{
    // The chain works on a temporary that lives until the statement ends; Text() returns its own
    // QString, so nothing refers to it afterwards.
    return LineHead("cycle", time).Add(QStringLiteral("signal"), "SigEndEnumThread")
        .Add(QStringLiteral("cycle"), nCycle)
        .Add(QStringLiteral("interfaces"), nInterfaces)
        .Add(QStringLiteral("cameras"), nCameras).Text();
}

QString AddRemoteLine(const QString& strIp, long nResult, const QDateTime& time)
{
    // The cast picks one overload: a plain long would be ambiguous between the int, unsigned, long
    // long and bool versions of Add.
    return LineHead("add", time).Add(QStringLiteral("event"), "AddRemoteDevice")
        .Add(QStringLiteral("ip"), strIp)
        .Add(QStringLiteral("result"), static_cast<long long>(nResult)).Text();
}

} // namespace DeviceEnumJson
