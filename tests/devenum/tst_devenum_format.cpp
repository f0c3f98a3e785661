// devenum's output of a record: the JSON objects of --json and the tables.
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <cstring>

#include <DeviceEnumMng/DeviceEnumJson.h>
#include "RecordTable.h"
#include "RecordText.h"
#include "TestApplication.h"

using namespace DeviceEnumText;
using namespace DeviceEnumJson;

namespace {

// Copies raw bytes into a fixed-width SDK field, cut at the field's width. It adds no terminator
// and leaves the bytes behind the text alone, so a shorter text ends properly only when the rest
// of the field is already zero. A field that held a longer text must be cleared first.
template <size_t N>
void Fill(unsigned char (&field)[N], const char* bytes, size_t len)
{
    std::memcpy(field, bytes, len < N ? len : N);
}

StructNetWork HostNet()
{
    StructNetWork net;
    net.nNetWorkID = 2;
    net.strNetWorkName = "dem-a[192.0.2.1]";
    net.strDescription = "Virtual Ethernet";
    net.strMacAddress = "02:00:5E:00:00:01";
    StructAddressEntry a;
    a.nIp = 0xC0000201;
    a.nNetmask = 0xFFFFFF00;
    a.nBroadcast = 0xC00002FF;
    net.vecAddress.append(a);
    return net;
}

// A taken GigE camera streaming to a multicast group, whose text fields test the bounds:
// a serial that fills its 16 bytes without a terminator (the user name follows it
// directly), a user name with JSON metacharacters and a terminal escape, a model with a
// byte that is not UTF-8.
StructDeviceInfo GigECamera()
{
    StructDeviceInfo d;
    d.nDeviceID = 3;
    d.nTLayerType = MV_GIGE_DEVICE;
    d.nAccessStatus = 5;
    d.bRemoteDevice = false;
    d.nGevSCDA = 0xEF010203;
    d.nGevSCPHostPort = 50010;
    d.stDevInfo.nTLayerType = MV_GIGE_DEVICE;
    d.stDevInfo.nMacAddrHigh = 0xFFFF1234;   // only the low 16 bits belong to the MAC
    d.stDevInfo.nMacAddrLow = 0x56789ABC;
    // SpecialInfo holds the GigE and the USB3 details side by side, so the transport code set
    // above decides which of them may be read.
    MV_GIGE_DEVICE_INFO& g = d.stDevInfo.SpecialInfo.stGigEInfo;
    g.nCurrentIp = 0xC000020B;
    g.nCurrentSubNetMask = 0xFFFFFF00;
    g.nNetExport = 0xC0000201;
    Fill(g.chSerialNumber, "0123456789ABCDEF", 16);
    // Nine characters and, as the tenth byte, the literal's own terminator.
    Fill(g.chUserDefinedName, "a\"b\\c\x1b[2J", 10);
    // The literal is split because \xff followed by CA would be read as one long hex escape. The
    // six bytes are M, V, -, 0xFF, C and A.
    Fill(g.chModelName, "MV-\xff" "CA", 6);
    Fill(g.chManufacturerName, "Maker & Co", 10);
    // The host group is copied from HostNet() instead of being typed again, so the camera and the
    // interface list given to the tables describe the same interface. The host name is left empty
    // on purpose of the checks: the JSON must show "", and the table has to take the name from the
    // list.
    const StructNetWork net = HostNet();
    d.stHostNetInfo.bHostNetFound = true;
    d.stHostNetInfo.strHostDescription = net.strDescription;
    d.stHostNetInfo.strHostMacAddress = net.strMacAddress;
    d.stHostNetInfo.nHostIp = net.vecAddress[0].nIp;
    d.stHostNetInfo.nHostMask = net.vecAddress[0].nNetmask;
    d.stHostNetInfo.nHostBroadcast = net.vecAddress[0].nBroadcast;
    return d;
}

// The counterpart of GigECamera(): no user name and no host group, so the tests see what a record
// gives for values it lacks. Vendor and manufacturer differ, which shows which one each output
// uses.
StructDeviceInfo UsbCamera()
{
    StructDeviceInfo d;
    d.nDeviceID = 0;
    d.nTLayerType = MV_USB_DEVICE;
    d.nAccessStatus = 12;
    d.stDevInfo.nTLayerType = MV_USB_DEVICE;
    MV_USB3_DEVICE_INFO& u = d.stDevInfo.SpecialInfo.stUsb3Info;
    // 0x210 is USB 2.1 in binary-coded decimal. It makes the transport text "USB2" and the speed
    // "USB 2.1 (High Speed)".
    u.nBcdUsb = 0x210;
    u.nDeviceNumber = 4;
    Fill(u.chSerialNumber, "USB-SN-77", 9);
    Fill(u.chModelName, "MV-CS050", 8);
    Fill(u.chManufacturerName, "UsbMaker", 8);
    Fill(u.chVendorName, "UsbVendor", 9);
    Fill(u.chFamilyName, "CS", 2);
    u.nIdVendor = 0x2BDF;
    u.nIdProduct = 0x0001;
    return d;
}

// Returns an empty object when the line is not exactly one JSON object, so the caller's own
// comparisons fail, with the warning giving the reason. QVERIFY cannot be used here, since it
// returns without a value.
QJsonObject Parse(const QString& line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qWarning("not a JSON object (%s): %s", qPrintable(error.errorString()), qPrintable(line));
    return doc.object();
}

} // namespace

// Each slot builds its records afresh from the functions above and changes only its own copies, so
// the tests share no state and can run in any order. A slot ending in _data supplies the rows for
// the slot of the same name.
class TestDevenumFormat : public QObject
{
    Q_OBJECT

private slots:
    void deviceJson_data();
    void deviceJson();
    void deviceJsonIsOneLineStartingWithTheSignal();
    void usbDeviceJsonHasNoAddresses();
    void netWorkJson();
    void endAndAddLines();
    void lineSeparatorsInANameAreEscaped_data();
    void lineSeparatorsInANameAreEscaped();
    void changedFields();
    void cameraTable();
    void interfaceTableAndEmptyTables();
};

void TestDevenumFormat::deviceJson_data()
{
    // Member names from the device object downwards, separated by slashes: "stHostNetInfo/nHostIp"
    // is nHostIp inside stHostNetInfo.
    QTest::addColumn<QString>("path");
    // A QVariant lets one column hold numbers, booleans and strings, so a number written as a JSON
    // string does not pass for a number.
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("id") << "nDeviceID" << QVariant(3);
    QTest::newRow("transport") << "nTLayerType" << QVariant(1);
    QTest::newRow("status") << "nAccessStatus" << QVariant(5);
    QTest::newRow("remote") << "bRemoteDevice" << QVariant(false);
    QTest::newRow("stream address dotted") << "nGevSCDA" << QVariant("239.1.2.3");
    QTest::newRow("stream port") << "nGevSCPHostPort" << QVariant(50010);
    QTest::newRow("host found") << "stHostNetInfo/bHostNetFound" << QVariant(true);
    QTest::newRow("host name empty") << "stHostNetInfo/strHostNetName" << QVariant("");
    QTest::newRow("host description") << "stHostNetInfo/strHostDescription" << QVariant("Virtual Ethernet");
    QTest::newRow("host mac") << "stHostNetInfo/strHostMacAddress" << QVariant("02:00:5E:00:00:01");
    QTest::newRow("host ip") << "stHostNetInfo/nHostIp" << QVariant("192.0.2.1");
    QTest::newRow("host mask") << "stHostNetInfo/nHostMask" << QVariant("255.255.255.0");
    QTest::newRow("host broadcast") << "stHostNetInfo/nHostBroadcast" << QVariant("192.0.2.255");
    QTest::newRow("ip") << "ip" << QVariant("192.0.2.11");
    QTest::newRow("mask") << "mask" << QVariant("255.255.255.0");
    QTest::newRow("mac from the low 16 bits and the low word") << "mac" << QVariant("12:34:56:78:9A:BC");
    QTest::newRow("serial stops at its width") << "serial" << QVariant("0123456789ABCDEF");
    // Only the escape character itself goes. The printable rest of the sequence, [2J, stays in the
    // name.
    QTest::newRow("name with metacharacters, control characters removed") << "userName" << QVariant("a\"b\\c[2J");
    // The byte 0xFF comes out as U+FFFD, the replacement character, whose UTF-8 form is EF BF BD.
    QTest::newRow("model with a byte that is not UTF-8") << "model" << QVariant(QString::fromUtf8("MV-\xef\xbf\xbd" "CA"));
    QTest::newRow("netExport") << "netExport" << QVariant("192.0.2.1");
    QTest::newRow("transport text") << "transport" << QVariant("GigE");
    QTest::newRow("status word") << "statusWord" << QVariant("multicast");
    QTest::newRow("manufacturer") << "manufacturer" << QVariant("Maker & Co");
    // Transport, serial and MAC, joined by slashes.
    QTest::newRow("durable key") << "key" << QVariant("GigE/0123456789ABCDEF/12:34:56:78:9A:BC");
    // Not a field of the record: it is the 2 that deviceJson() passes as the last argument.
    QTest::newRow("host interface ID") << "hostNetWorkID" << QVariant(2);
}

void TestDevenumFormat::deviceJson()
{
    QFETCH(QString, path);
    QFETCH(QVariant, expected);
    const QJsonObject line = Parse(DeviceSignalLine("SigUpdateDeviceInfo", GigECamera(), 2));
    QCOMPARE(line.value("signal").toString(), QStringLiteral("SigUpdateDeviceInfo"));
    QJsonValue v = line.value("device");
    for (const QString& key : path.split('/')) {
        // Checked at every step, because a missing member would otherwise just read as undefined
        // and the failure would not say which part of the path is absent.
        QVERIFY2(v.toObject().contains(key), qPrintable(key));
        v = v.toObject().value(key);
    }
    // The expected value takes the same way through QJsonValue, so both sides end up with the type
    // JSON gives them. An int 3 would otherwise be compared with whatever number type the parser
    // produced.
    QCOMPARE(v.toVariant(), QJsonValue::fromVariant(expected).toVariant());
}

void TestDevenumFormat::deviceJsonIsOneLineStartingWithTheSignal()
{
    // A fixed time makes the start of the line predictable. The 5 milliseconds must be padded to
    // .005.
    const QDateTime time(QDate(2026, 12, 22), QTime(19, 30, 1, 5), Qt::UTC);
    const QString line = DeviceSignalLine("SigNewDevice", GigECamera(), -1, nullptr, time);
    // Compared as raw text, because the order of the members is lost once the line is parsed:
    // QJsonObject keeps its keys sorted.
    QVERIFY2(line.startsWith(QStringLiteral("{\"type\":\"signal\",\"time\":\"2026-12-22T19:30:01.005Z\","
                                            "\"signal\":\"SigNewDevice\",\"device\":{\"nDeviceID\":3,")),
             qPrintable(line));
    // The camera's name reaches the line without its escape character, its quote and
    // backslash escaped, so the line stays one line of JSON and cannot reach a terminal raw.
    QVERIFY(!line.contains(QChar('\n')));
    QVERIFY(!line.contains(QChar(0x1b)));
    QVERIFY(line.contains(QStringLiteral("\"userName\":\"a\\\"b\\\\c[2J\"")));
    // Every field of the record is there, under its own name, and nothing twice.
    const QJsonObject dev = Parse(line).value("device").toObject();
    const QStringList keys = dev.keys();
    const QStringList expected{"nDeviceID", "nTLayerType", "transport", "nAccessStatus", "statusWord",
                               "bRemoteDevice", "key", "nGevSCDA", "nGevSCPHostPort", "stHostNetInfo",
                               "hostNetWorkID", "ip", "mask", "mac", "serial", "userName", "model",
                               "manufacturer", "netExport", "usb"};
    // Compared as sets, so a missing field and an additional one both fail, whatever their order.
    // A new field in the device object has to be added to the list above.
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()), QSet<QString>(expected.begin(), expected.end()));
    // Counted in the text, since a parsed object holds each key once and would hide a repeated
    // one.
    QCOMPARE(line.count(QStringLiteral("\"nDeviceID\"")), 1);
    QCOMPARE(dev.value("stHostNetInfo").toObject().size(), 7);
    // The host interface was given as -1, which becomes null. An absent member would be undefined,
    // for which isNull() is false, so this also proves that the member is there.
    QVERIFY(dev.value("hostNetWorkID").isNull());
    QVERIFY(dev.value("usb").isNull());
}

void TestDevenumFormat::lineSeparatorsInANameAreEscaped_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("U+2028") << QByteArray("a\xe2\x80\xa8" "b") << "a\\u2028b";
    QTest::newRow("U+2029") << QByteArray("a\xe2\x80\xa9" "b") << "a\\u2029b";
}

void TestDevenumFormat::lineSeparatorsInANameAreEscaped()
{
    // Some JSON readers (JavaScript before ES2019, line splitters) end a line at these.
    QFETCH(QByteArray, name);
    StructDeviceInfo dev = GigECamera();
    MV_GIGE_DEVICE_INFO& g = dev.stDevInfo.SpecialInfo.stGigEInfo;
    // The new name is 5 bytes long and the old one 9. Without clearing, the old tail, an escape
    // character and [2J, would still follow the new name.
    std::memset(g.chUserDefinedName, 0, sizeof(g.chUserDefinedName));
    Fill(g.chUserDefinedName, name.constData(), static_cast<size_t>(name.size()));
    const QString line = DeviceSignalLine("SigNewDevice", dev);
    QVERIFY(!line.contains(QChar(0x2028)));
    QVERIFY(!line.contains(QChar(0x2029)));
    QFETCH(QString, escaped);
    QVERIFY2(line.contains(QStringLiteral("\"userName\":\"") + escaped + QLatin1Char('"')), qPrintable(line));
    // Parsing gives the separator back, so the escaping changes only how the line is written and
    // not the name a reader receives.
    QCOMPARE(Parse(line).value("device").toObject().value("userName").toString(), QString::fromUtf8(name));
    // In the table and the change lines they would end the row: left out of the record's
    // text, and shown as '?' in a cell from anywhere else.
    const QString change = ChangesText(ChangedFields(GigECamera(), dev));
    QVERIFY2(change.contains(QStringLiteral(" -> a?b")), qPrintable(change));
    // The first three texts are made from the record. The last gets the name directly as a cell,
    // which tests the table formatter without the record's own text handling before it.
    for (const QString& text : {CameraTable({dev}, {HostNet()}), DeviceSummary(dev), change,
                                FormatTable({"Name"}, {{QString::fromUtf8(name)}})}) {
        QVERIFY2(!text.contains(QChar(0x2028)) && !text.contains(QChar(0x2029)), qPrintable(text));
    }
    QCOMPARE(FormatTable({"Name"}, {{QString::fromUtf8(name)}}), QStringLiteral("Name\na?b\n"));
}

// Members that make no sense for USB stay in the object as null, so a reader finds the same keys
// for both transports.
void TestDevenumFormat::usbDeviceJsonHasNoAddresses()
{
    const QJsonObject dev = Parse(DeviceSignalLine("SigNewDevice", UsbCamera())).value("device").toObject();
    QCOMPARE(dev.value("nTLayerType").toInt(), 4);
    QCOMPARE(dev.value("transport").toString(), QStringLiteral("USB2"));
    QCOMPARE(dev.value("nAccessStatus").toInt(), 12);
    QCOMPARE(dev.value("statusWord").toString(), QStringLiteral("taken"));
    QCOMPARE(dev.value("serial").toString(), QStringLiteral("USB-SN-77"));
    QCOMPARE(dev.value("model").toString(), QStringLiteral("MV-CS050"));
    // Taken from chVendorName. The text of chManufacturerName appears as manufacturerInfo in the
    // usb object below.
    QCOMPARE(dev.value("manufacturer").toString(), QStringLiteral("UsbVendor"));
    QCOMPARE(dev.value("userName").toString(), QString());
    // The dash stands in the place of the MAC, which a USB camera does not have.
    QCOMPARE(dev.value("key").toString(), QStringLiteral("USB/USB-SN-77/-"));
    for (const char* key : {"ip", "mask", "mac", "netExport", "hostNetWorkID"})
        QVERIFY2(dev.value(key).isNull(), key);
    const QJsonObject usb = dev.value("usb").toObject();
    // Both IDs are written in lower case and padded to four hex digits: 0x2BDF and 0x0001 give
    // 2bdf:0001.
    QCOMPARE(usb.value("vendorProduct").toString(), QStringLiteral("2bdf:0001"));
    QCOMPARE(usb.value("deviceNumber").toInt(), 4);
    QCOMPARE(usb.value("bcdUsb").toString(), QStringLiteral("0x0210"));
    QCOMPARE(usb.value("speed").toString(), QStringLiteral("USB 2.1 (High Speed)"));
    QCOMPARE(usb.value("manufacturerInfo").toString(), QStringLiteral("UsbMaker"));
    QCOMPARE(usb.value("familyName").toString(), QStringLiteral("CS"));
    // A record fresh from the library keeps its host group at the defaults.
    QCOMPARE(dev.value("stHostNetInfo").toObject().value("nHostIp").toString(), QStringLiteral("255.255.255.255"));
}

void TestDevenumFormat::netWorkJson()
{
    StructNetWork net = HostNet();
    // Non-ASCII characters and quotes in one description, which must survive writing and parsing
    // unchanged.
    net.strDescription = QString::fromUtf8("Realtek \xe5\x8d\xa1 \"PCIe\"");
    const QString text = NetWorkSignalLine("SigDeleteNetWork", net);
    QVERIFY(text.startsWith(QStringLiteral("{\"type\":\"signal\",\"time\":\"")));
    QCOMPARE(Parse(text).value("signal").toString(), QStringLiteral("SigDeleteNetWork"));
    const QJsonObject o = Parse(text).value("network").toObject();
    QCOMPARE(o.value("nNetWorkID").toInt(), 2);
    QCOMPARE(o.value("strNetWorkName").toString(), QStringLiteral("dem-a[192.0.2.1]"));
    QCOMPARE(o.value("strDescription").toString(), net.strDescription);
    QCOMPARE(o.value("strMacAddress").toString(), QStringLiteral("02:00:5E:00:00:01"));
    const QJsonArray addresses = o.value("vecAddress").toArray();
    QCOMPARE(addresses.size(), 1);
    const QJsonObject a = addresses[0].toObject();
    QCOMPARE(a.value("nIp").toString(), QStringLiteral("192.0.2.1"));
    QCOMPARE(a.value("nNetmask").toString(), QStringLiteral("255.255.255.0"));
    QCOMPARE(a.value("nBroadcast").toString(), QStringLiteral("192.0.2.255"));

    // An interface without addresses is still reported, with an empty list.
    net.vecAddress.clear();
    QCOMPARE(Parse(NetWorkSignalLine("SigNewNetWork", net)).value("network").toObject().value("vecAddress").toArray().size(), 0);
}

void TestDevenumFormat::endAndAddLines()
{
    const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5, 600), Qt::UTC);
    // The whole line is compared, which fixes the order of the members and that the three counts
    // are numbers. The arguments are cycle 3, 2 interfaces and 6 cameras.
    QCOMPARE(EndCycleLine(3, 2, 6, time),
             QStringLiteral("{\"type\":\"cycle\",\"time\":\"2026-01-02T03:04:05.600Z\",\"signal\":\"SigEndEnumThread\","
                            "\"cycle\":3,\"interfaces\":2,\"cameras\":6}"));
    QCOMPARE(AddRemoteLine("203.0.113.20", 4, time),
             QStringLiteral("{\"type\":\"add\",\"time\":\"2026-01-02T03:04:05.600Z\",\"event\":\"AddRemoteDevice\","
                            "\"ip\":\"203.0.113.20\",\"result\":4}"));
    // A negative result goes into the line as it is.
    QCOMPARE(Parse(AddRemoteLine("203.0.113.21", -1)).value("result").toInt(), -1);
    // Without a given time the line carries the current one, in UTC.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    // The text carries whole milliseconds, so the comparison below allows one millisecond on
    // either side.
    const QDateTime stamped = QDateTime::fromString(Parse(EndCycleLine(1, 0, 0)).value("time").toString(), Qt::ISODateWithMs);
    QVERIFY(stamped.isValid());
    QVERIFY(stamped >= before && stamped <= QDateTime::currentDateTimeUtc().addMSecs(1));
}

// The change line and the "changes" member of --changes: raw values beside the display
// text, an empty value as "" (never as the two-quote text), a field the other record lacks
// as '-' or null.
void TestDevenumFormat::changedFields()
{
    StructDeviceInfo before = GigECamera();
    before.stHostNetInfo.strHostNetName = "h1";
    StructDeviceInfo after = before;
    after.nAccessStatus = 2;
    after.nGevSCDA = 0;
    after.nGevSCPHostPort = 0;
    QVector<FieldChange> changes = ChangedFields(before, after);
    // Three members differ but only two changes come out, because the stream address and port form
    // one field. The host name, equal in both records, is not mentioned.
    QCOMPARE(ChangesText(changes), QStringLiteral("status multicast (5) -> taken (2); stream 239.1.2.3:50010 -> \"\""));

    const QJsonArray json = Parse(DeviceSignalLine("SigUpdateDeviceInfo", after, 2, &changes)).value("changes").toArray();
    QCOMPARE(json.size(), 2);
    const QJsonObject status = json[0].toObject();
    QCOMPARE(status.value("field").toString(), QStringLiteral("status"));
    // Compared as a QJsonValue, so the raw value must be the number 5. The display text "multicast
    // (5)" has its own member.
    QCOMPARE(status.value("from"), QJsonValue(5));
    QCOMPARE(status.value("to"), QJsonValue(2));
    QCOMPARE(status.value("fromText").toString(), QStringLiteral("multicast (5)"));
    QCOMPARE(status.value("toText").toString(), QStringLiteral("taken (2)"));
    const QJsonObject stream = json[1].toObject();
    QCOMPARE(stream.value("from").toString(), QStringLiteral("239.1.2.3:50010"));
    // A stream that ended is an empty string here, not null. Null is kept for a field that the
    // record does not have at all.
    QCOMPARE(stream.value("to"), QJsonValue(QString("")));
    QCOMPARE(stream.value("toText"), QJsonValue(QString("")));

    StructDeviceInfo moved = after;
    moved.stHostNetInfo.strHostNetName = "h2";
    QCOMPARE(ChangesText(ChangedFields(after, moved)), QStringLiteral("host h1 -> h2"));

    // An interface that gains an address.
    StructNetWork net = HostNet();
    StructNetWork more = net;
    StructAddressEntry second = net.vecAddress[0];
    second.nIp = 0xC0000205;
    more.vecAddress.append(second);
    QCOMPARE(ChangesText(ChangedFields(net, more)), QStringLiteral("addresses 192.0.2.1/24 -> 192.0.2.1/24, 192.0.2.5/24"));

    // A field that only one of the two has (the transport changed): '-' in the line, null
    // in JSON.
    const QVector<FieldChange> transport = ChangedFields(before, UsbCamera());
    QVERIFY(ChangesText(transport).contains(QStringLiteral("ip 192.0.2.11/24 -> -")));
    QVERIFY(ChangesText(transport).contains(QStringLiteral("deviceNumber - -> 4")));
    // Starts as false, so the test also fails when the changes contain no entry for ip.
    bool bIpNull = false;
    for (const QJsonValue& v : Parse(DeviceSignalLine("SigUpdateDeviceInfo", UsbCamera(), -1, &transport)).value("changes").toArray()) {
        const QJsonObject c = v.toObject();
        if (c.value("field") == QJsonValue("ip"))
            bIpNull = c.value("to").isNull() && c.value("toText").isNull() && c.value("from").isString();
    }
    QVERIFY(bIpNull);
}

void TestDevenumFormat::cameraTable()
{
    // The same camera as if added by address: free, not streaming, and with the host group back at
    // its defaults, so no interface can be matched to it.
    StructDeviceInfo remote = GigECamera();
    remote.nDeviceID = 4;
    remote.bRemoteDevice = true;
    remote.nAccessStatus = 1;
    remote.nGevSCDA = 0;
    remote.nGevSCPHostPort = 0;
    remote.stHostNetInfo = StructHostNetInfo();

    const QString table = CameraTable({UsbCamera(), GigECamera(), remote}, {HostNet()});
    const QStringList lines = table.split('\n', Qt::SkipEmptyParts);
    // The header, three cameras and the note about the plus sign.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].startsWith("ID"));
    // Columns line up: every field of a column starts where its header starts.
    const int statusColumn = lines[0].indexOf("Status");
    // The first two words from the column's start, which drops the padding and the columns behind
    // it.
    QCOMPARE(lines[1].mid(statusColumn).section(' ', 0, 1), QStringLiteral("taken (12)"));
    QCOMPARE(lines[2].mid(statusColumn).section(' ', 0, 1), QStringLiteral("multicast (5)"));
    QCOMPARE(lines[3].mid(statusColumn).section(' ', 0, 1), QStringLiteral("free (1)"));
    const int hostColumn = lines[0].indexOf("Host interface");
    QVERIFY(lines[2].mid(hostColumn).startsWith("dem-a[192.0.2.1]"));
    QVERIFY(lines[3].mid(hostColumn).startsWith("- "));
    QVERIFY(lines[1].contains("USB2"));
    // The two spaces show that the serial ended at its 16 bytes and did not run on into the user
    // name stored behind it.
    QVERIFY(lines[2].contains("0123456789ABCDEF  "));
    QVERIFY(lines[2].contains("12:34:56:78:9A:BC"));
    // The row ends right after the stream, without padding behind it.
    QVERIFY(lines[2].endsWith("239.1.2.3:50010"));
    QVERIFY(lines[3].startsWith("4+"));
    QCOMPARE(lines[4], QStringLiteral("(+ added with --add)"));
    // The terminal escape from the camera's name is shown, not sent.
    QVERIFY(!table.contains(QChar(0x1b)));
    QVERIFY(lines[2].contains("a\"b\\c[2J"));
    // The USB camera's own columns: vendor:product, device number, speed.
    const int usbColumn = lines[0].indexOf("USB id");
    // indexOf() gives -1 for a missing header, and the next line would then not start at the
    // column.
    QVERIFY(usbColumn > 0);
    // simplified() reduces the padding between the three columns to single spaces.
    QCOMPARE(lines[1].mid(usbColumn).simplified(), QStringLiteral("2bdf:0001 4 USB 2.1 (High Speed)"));
    // A table without USB cameras has no USB columns.
    QVERIFY(!CameraTable({GigECamera()}, {HostNet()}).contains("USB id"));
}

void TestDevenumFormat::interfaceTableAndEmptyTables()
{
    StructNetWork down = HostNet();
    down.nNetWorkID = 5;
    down.strNetWorkName = "dem-b[0.0.0.0]";
    down.strDescription.clear();
    down.vecAddress[0].nIp = 0;
    const QStringList lines = InterfaceTable({HostNet(), down}).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    const int addressColumn = lines[0].indexOf("Address");
    // Compared up to the end of the line, so the address must be the last column.
    QCOMPARE(lines[1].mid(addressColumn), QStringLiteral("192.0.2.1/24"));
    // A link that is down has no address: said in the name, '-' for the address.
    QCOMPARE(lines[2].mid(addressColumn), QStringLiteral("-"));
    // Cut at two spaces, the gap between columns, because the text itself contains single ones.
    QCOMPARE(lines[2].mid(lines[0].indexOf("Interface")).section("  ", 0, 0),
             QStringLiteral("dem-b (down, no IPv4 address)"));
    QCOMPARE(NetWorkSummary(down), QStringLiteral("dem-b (down, no IPv4 address) ") + down.strMacAddress);
    QCOMPARE(lines[2].mid(lines[0].indexOf("Description")).section(' ', 0, 0), QStringLiteral("-"));

    // With nothing to list, the result is one sentence without a header.
    QCOMPARE(CameraTable({}, {}), QStringLiteral("No camera found.\n"));
    QCOMPARE(InterfaceTable({}), QStringLiteral("No IPv4 interface.\n"));
}

DEM_TEST_MAIN(TestDevenumFormat)
#include "tst_devenum_format.moc"
