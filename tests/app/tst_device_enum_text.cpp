// The public text helpers: every access status value, the edge values of each helper, and
// the bounded, cleaned reading of the camera's text fields.
#include <QtTest/QtTest>

#include <cstring>

#include <DeviceEnumMng/DeviceEnumText.h>

#include "TestApplication.h"
#include "outside/UsbPortPath.h"

using namespace DeviceEnumText;

namespace {

// Transport is written in two places: the record's own nTLayerType and the one in the SDK's part.
// The text helpers go by the first, so a test that wants the two to disagree changes only that one
// afterwards.
StructDeviceInfo GigEDevice()
{
    StructDeviceInfo dev;
    dev.nTLayerType = MV_GIGE_DEVICE;
    dev.stDevInfo.nTLayerType = MV_GIGE_DEVICE;
    return dev;
}

// nBcdUsb decides between USB3 and USB2: TransportText puts the boundary at 0x300. The other USB
// fields keep their defaults until a test fills them with Put.
StructDeviceInfo UsbDevice(unsigned int nBcdUsb)
{
    StructDeviceInfo dev;
    dev.nTLayerType = MV_USB_DEVICE;
    dev.stDevInfo.nTLayerType = MV_USB_DEVICE;
    dev.stDevInfo.SpecialInfo.stUsb3Info.nBcdUsb = nBcdUsb;
    return dev;
}

// Every address gets a /24 mask. The ID, name and broadcast address stay at their defaults, so a
// test that reads the name has to set it itself.
StructNetWork NetWork(const QString& mac, std::initializer_list<quint32> addresses)
{
    StructNetWork net;
    net.strMacAddress = mac;
    for (const quint32 nIp : addresses) {
        StructAddressEntry a;
        a.nIp = nIp;
        a.nNetmask = 0xFFFFFF00u;
        net.vecAddress.append(a);
    }
    return net;
}

// Fills a fixed-width SDK text field as a device would. Bytes past the width are dropped and
// nothing is added, so a value as wide as the field ends up without a terminating NUL: 16 bytes
// into a 16-byte serial number leave no zero in it.
template <size_t N>
void Put(unsigned char (&field)[N], const QByteArray& bytes)
{
    // Clearing first matters when a field is filled twice: writing an empty value over "gname"
    // must leave an empty field, not the old name.
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), qMin<size_t>(N, static_cast<size_t>(bytes.size())));
}

} // namespace

// QtTest finds the rows of a slot by its name plus _data and runs the slot once per row, so both
// names must change together. fieldsComeFromTheRecordsOwnTransport has no rows and runs once.
class TestDeviceEnumText : public QObject
{
    Q_OBJECT

private slots:
    void accessStatus_data();
    void accessStatus();
    void ipv4_data();
    void ipv4();
    void ipv4FromText_data();
    void ipv4FromText();
    void mac_data();
    void mac();
    void transport_data();
    void transport();
    void fieldText_data();
    void fieldText();
    void fieldsComeFromTheRecordsOwnTransport();
    void usbFields_data();
    void usbFields();
    void durableKey_data();
    void durableKey();
    void hostNetWorkIndex_data();
    void hostNetWorkIndex();
    void controlCharacters_data();
    void controlCharacters();
    void linkDown_data();
    void linkDown();
};

// The status is an int so that a negative value can be a row too. sentencePart is only a fragment
// the sentence must contain, which leaves the rest of the wording free to change.
void TestDeviceEnumText::accessStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("free");
    QTest::addColumn<QString>("sentencePart");

    // Known and free are separate questions: 0 is a known status, yet a camera that was not probed
    // does not count as free.
    QTest::newRow("0 not probed") << 0 << "none" << true << false << "not probed";
    QTest::newRow("1 GigE free") << 1 << "free" << true << true << "take control";
    QTest::newRow("2 GigE taken") << 2 << "taken" << true << false << "another controller";
    QTest::newRow("3 wrong subnet") << 3 << "wrong-subnet" << true << false
                                    << "give the interface an address in the camera's subnet or change the camera's address";
    // A value without a meaning still gets a word and a sentence, and the sentence carries the
    // number so that it can be reported.
    QTest::newRow("4 never produced") << 4 << "unknown" << false << false << "Unknown access status 4";
    QTest::newRow("5 multicast") << 5 << "multicast" << true << false << "multicast group";
    QTest::newRow("6 never produced") << 6 << "unknown" << false << false << "Unknown access status 6";
    QTest::newRow("7 USB3 free") << 7 << "free" << true << true << "USB 3";
    // One status covers three causes, so the row pins the whole explanation with its remedies,
    // down to the name of the udev rule. The USB 2 row for 12 differs only in the bus name.
    QTest::newRow("8 USB3 taken or closed") << 8 << "taken" << true << false
                                            << "USB 3 camera in use by another application, bound to a kernel driver, "
                                               "or closed to this user: close that application, or install the udev "
                                               "rule 69-usb3vision.rules";
    QTest::newRow("9 never produced") << 9 << "unknown" << false << false << "Unknown";
    QTest::newRow("10 USB3 no device number") << 10 << "no-devnum" << true << false << "device number";
    QTest::newRow("11 USB2 free") << 11 << "free" << true << true << "USB 2";
    QTest::newRow("12 USB2 taken or closed") << 12 << "taken" << true << false
                                             << "USB 2 camera in use by another application, bound to a kernel "
                                                "driver, or closed to this user: close that application, or install "
                                                "the udev rule 69-usb3vision.rules";
    QTest::newRow("13 never produced") << 13 << "unknown" << false << false << "Unknown";
    QTest::newRow("14 USB2 no device number") << 14 << "no-devnum" << true << false << "device number";
    QTest::newRow("15 past the last") << 15 << "unknown" << false << false << "Unknown";
    // IsKnownAccessStatus takes the value as unsigned and sees 4294967295, which must not pass as
    // known. The sentence takes the signed value and has to print -1.
    QTest::newRow("-1") << -1 << "unknown" << false << false << "Unknown access status -1";
}

void TestDeviceEnumText::accessStatus()
{
    QFETCH(int, status);
    QTEST(AccessStatusWord(status), "word");
    QTEST(IsKnownAccessStatus(static_cast<unsigned int>(status)), "known");
    QTEST(IsAccessFree(status), "free");
    QFETCH(QString, sentencePart);
    const QString sentence = AccessStatusSentence(status);
    // The full sentence is the failure message, because a bare false from contains would not show
    // what the helper returned.
    QVERIFY2(sentence.contains(sentencePart), qPrintable(sentence));
    QVERIFY(sentence.endsWith('.'));
}

void TestDeviceEnumText::ipv4_data()
{
    QTest::addColumn<quint32>("ip");
    QTest::addColumn<quint32>("mask");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("withMask");

    QTest::newRow("zero") << 0u << 0u << "0.0.0.0" << "0.0.0.0/0";
    QTest::newRow("all ones") << 0xFFFFFFFFu << 0xFFFFFFFFu << "255.255.255.255" << "255.255.255.255/32";
    QTest::newRow("octet order") << 0xC0000201u << 0xFFFFFF00u << "192.0.2.1" << "192.0.2.1/24";
    QTest::newRow("one bit") << 0x0A000001u << 0x80000000u << "10.0.0.1" << "10.0.0.1/1";
    // The set bits of 0xFF00FF00 are not one run from the top, so no prefix length describes the
    // mask. Counting bits would give a misleading /16; the mask is written out in dotted form
    // instead.
    QTest::newRow("mask not a prefix") << 0x0A000001u << 0xFF00FF00u << "10.0.0.1" << "10.0.0.1/255.0.255.0";
}

void TestDeviceEnumText::ipv4()
{
    QFETCH(quint32, ip);
    QFETCH(quint32, mask);
    QTEST(Ipv4Text(ip), "text");
    QTEST(Ipv4WithMaskText(ip, mask), "withMask");
}

// For a text that must be refused, the ip and unicast columns are placeholders: the test returns
// before it reads them.
void TestDeviceEnumText::ipv4FromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<quint32>("ip");
    QTest::addColumn<bool>("unicast");

    QTest::newRow("octet order") << "192.0.2.1" << true << 0xC0000201u << true;
    QTest::newRow("zero") << "0.0.0.0" << true << 0u << false;
    QTest::newRow("last below multicast") << "223.255.255.255" << true << 0xDFFFFFFFu << true;
    QTest::newRow("multicast") << "224.0.0.1" << true << 0xE0000001u << false;
    QTest::newRow("broadcast") << "255.255.255.255" << true << 0xFFFFFFFFu << false;
    QTest::newRow("octet above 255") << "192.0.2.256" << false << 0u << false;
    // Some parsers read a leading zero as octal, which would make 010 the number 8. Refusing it
    // leaves one meaning for each accepted text.
    QTest::newRow("leading zero") << "192.0.2.010" << false << 0u << false;
    QTest::newRow("three parts") << "192.0.2" << false << 0u << false;
    QTest::newRow("empty part") << "192..2.1" << false << 0u << false;
    QTest::newRow("sign") << "192.0.2.+1" << false << 0u << false;
    QTest::newRow("space") << "192.0.2.1 " << false << 0u << false;
    QTest::newRow("four digits") << "192.0.2.0001" << false << 0u << false;
}

void TestDeviceEnumText::ipv4FromText()
{
    QFETCH(QString, text);
    QFETCH(bool, parsed);
    // The starting value differs from the ip column of every row, above all from the 0 in the
    // refused rows, so a parser that clears its output on failure is caught.
    quint32 nIp = 0x5A5A5A5Au;
    QTEST(Ipv4FromText(text, nIp), "parsed");
    if (!parsed) {
        QCOMPARE(nIp, 0x5A5A5A5Au); // untouched
        return;
    }
    QTEST(nIp, "ip");
    QTEST(IsUnicastIpv4(nIp), "unicast");
    // Formatting the number must give back the very text that was parsed, so an accepted text is
    // already in its canonical form.
    QCOMPARE(Ipv4Text(nIp), text);
}

// The high word carries the first two octets in its low 16 bits and the low word carries the other
// four: 0x025E and 0x00010001 give 02:5E:00:01:00:01.
void TestDeviceEnumText::mac_data()
{
    QTest::addColumn<quint32>("high");
    QTest::addColumn<quint32>("low");
    QTest::addColumn<QString>("text");

    QTest::newRow("simulated camera") << 0x025Eu << 0x00010001u << "02:5E:00:01:00:01";
    QTest::newRow("zero") << 0u << 0u << "00:00:00:00:00:00";
    QTest::newRow("all ones") << 0xFFFFu << 0xFFFFFFFFu << "FF:FF:FF:FF:FF:FF";
    // Only 0x0102 of the high word is used. If ABCD leaked in, the text would have more than six
    // octets or wrong ones.
    QTest::newRow("high word bits above 16 ignored") << 0xABCD0102u << 0x03040506u << "01:02:03:04:05:06";
}

void TestDeviceEnumText::mac()
{
    QFETCH(quint32, high);
    QFETCH(quint32, low);
    QTEST(MacText(high, low), "text");
}

void TestDeviceEnumText::transport_data()
{
    QTest::addColumn<unsigned int>("layer");
    QTest::addColumn<unsigned int>("bcdUsb");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("GigE") << 1u << 0u << "GigE" << "GigE";
    QTest::newRow("USB 0x300 is USB3") << 4u << 0x300u << "USB" << "USB3";
    // One below the boundary, to catch a comparison that is off by one or looks at something
    // coarser than the full value.
    QTest::newRow("USB 0x2FF is USB2") << 4u << 0x2FFu << "USB" << "USB2";
    QTest::newRow("USB 0x210 is USB2") << 4u << 0x210u << "USB" << "USB2";
    QTest::newRow("other") << 2u << 0u << "type 2" << "type 2";
    // The largest layer value must be printed as unsigned; as a signed int it would read "type
    // -1".
    QTest::newRow("largest") << 0xFFFFFFFFu << 0u << "type 4294967295" << "type 4294967295";
}

void TestDeviceEnumText::transport()
{
    QFETCH(unsigned int, layer);
    QFETCH(unsigned int, bcdUsb);
    QTEST(TransportName(layer), "name");
    // The record starts as USB for every row so that bcdUsb has a place, and then only its own
    // layer is overwritten. The GigE row therefore also shows that a leftover USB layer in the
    // SDK's part does not influence the text.
    StructDeviceInfo dev = UsbDevice(bcdUsb);
    dev.nTLayerType = layer;
    QTEST(TransportText(dev), "text");
}

void TestDeviceEnumText::fieldText_data()
{
    QTest::addColumn<QByteArray>("bytes");   // 16 bytes: the GigE serial-number field
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray(16, '\0') << "";
    // The explicit length 8 is needed: without it QByteArray would stop at the embedded NUL and
    // XYZ would never reach the field.
    QTest::newRow("stops at the first NUL") << QByteArray("SN01\0XYZ", 8) + QByteArray(8, '\0') << "SN01";
    QTest::newRow("full width without NUL") << QByteArray("ABCDEFGHIJKLMNOP") << "ABCDEFGHIJKLMNOP";
    // Only the ESC byte of the terminal sequence goes; the printable "[2J" stays as harmless text.
    // The literal is split before "d" because d is a hex digit and would otherwise be taken into
    // the \x7f escape.
    QTest::newRow("control characters removed") << QByteArray("a\x1b[2Jb\nc\x7f" "d") << "a[2Jbcd";
    // C2 85 is the UTF-8 form of U+0085. The bytes must be decoded before filtering, since neither
    // byte alone is that control character.
    QTest::newRow("C1 control removed") << QByteArray("x\xc2\x85y") << "xy";
    QTest::newRow("UTF-8 kept") << QByteArray("cam-\xc3\xa9t\xc3\xa9") << QString::fromUtf8("cam-\xc3\xa9t\xc3\xa9");
    // FF can never occur in UTF-8. The decoder puts U+FFFD in its place and the text after it
    // survives.
    QTest::newRow("invalid UTF-8 replaced") << QByteArray("a\xff" "b") << QString("a") + QChar(0xFFFD) + "b";
    QTest::newRow("line separator kept") << QByteArray("a\xe2\x80\xa8" "b") << QString("a") + QChar(0x2028) + "b";
}

void TestDeviceEnumText::fieldText()
{
    QFETCH(QByteArray, bytes);
    // The field is followed by bytes that must never be read into it.
    StructDeviceInfo dev = GigEDevice();
    MV_GIGE_DEVICE_INFO& g = dev.stDevInfo.SpecialInfo.stGigEInfo;
    Put(g.chSerialNumber, bytes);
    // With the full-width row the serial number has no NUL, so a read that trusted a terminator
    // would run on and return "ABCDEFGHIJKLMNOPNEXTFIELD".
    Put(g.chUserDefinedName, "NEXTFIELD");
    QTEST(SerialNumber(dev), "text");
    QTEST(FieldText(g.chSerialNumber, sizeof(g.chSerialNumber)), "text");
    // A null pointer is accepted even with a non-zero length, and a zero length gives an empty
    // text although the field holds bytes.
    QCOMPARE(FieldText(nullptr, 16), QString());
    QCOMPARE(FieldText(g.chSerialNumber, 0), QString());
}

// Checks the getters on one GigE record, then on copies that differ only in the record's
// transport, and last the order in which DisplayName picks its text.
void TestDeviceEnumText::fieldsComeFromTheRecordsOwnTransport()
{
    StructDeviceInfo gige = GigEDevice();
    MV_GIGE_DEVICE_INFO& g = gige.stDevInfo.SpecialInfo.stGigEInfo;
    Put(g.chSerialNumber, "GSN");
    Put(g.chUserDefinedName, "gname");
    Put(g.chModelName, "GModel");
    Put(g.chManufacturerName, "GMaker");
    g.nCurrentIp = 0xC000020Bu;
    g.nCurrentSubNetMask = 0xFFFFFF00u;
    g.nNetExport = 0xC0000201u;
    gige.stDevInfo.nMacAddrHigh = 0x025E;
    gige.stDevInfo.nMacAddrLow = 0x00010001;
    gige.nGevSCDA = 0xEFC0000Au;
    gige.nGevSCPHostPort = 50005;
    QCOMPARE(SerialNumber(gige), QStringLiteral("GSN"));
    QCOMPARE(UserDefinedName(gige), QStringLiteral("gname"));
    QCOMPARE(ModelName(gige), QStringLiteral("GModel"));
    QCOMPARE(ManufacturerName(gige), QStringLiteral("GMaker"));
    QCOMPARE(CameraIpText(gige), QStringLiteral("192.0.2.11"));
    QCOMPARE(CameraMaskText(gige), QStringLiteral("255.255.255.0"));
    QCOMPARE(NetExportText(gige), QStringLiteral("192.0.2.1"));
    QCOMPARE(CameraMacText(gige), QStringLiteral("02:5E:00:01:00:01"));
    QCOMPARE(StreamText(gige), QStringLiteral("239.192.0.10:50005"));
    QCOMPARE(UsbVendorProductText(gige), QString());
    QCOMPARE(DisplayName(gige), QStringLiteral("gname"));

    // The record's own transport decides, not the one inside the SDK's part: a record
    // that says USB is read as USB even though its bytes were written as GigE.
    StructDeviceInfo asUsb = gige;
    asUsb.nTLayerType = MV_USB_DEVICE;
    // The USB layout reads other positions of the same bytes, so what comes out is not a fixed
    // value; the check is only that it is not the GigE serial number.
    QVERIFY(SerialNumber(asUsb) != QStringLiteral("GSN"));
    QCOMPARE(CameraIpText(asUsb), QString());
    QCOMPARE(StreamText(asUsb), QString());

    StructDeviceInfo other = gige;
    // A layer that is neither GigE nor USB has no known layout, so the getters must return empty
    // text rather than interpret the bytes.
    other.nTLayerType = 8;
    QCOMPARE(SerialNumber(other), QString());
    QCOMPARE(DisplayName(other), QString());
    QCOMPARE(CameraMacText(other), QString());

    // Without a user-defined name the model names the camera, then the serial number.
    Put(g.chUserDefinedName, "");
    QCOMPARE(DisplayName(gige), QStringLiteral("GModel"));
    // g still refers to gige, so clearing one name after the other walks down the fallbacks:
    // user-defined name, model, serial number.
    Put(g.chModelName, "");
    QCOMPARE(DisplayName(gige), QStringLiteral("GSN"));
}

// The version is binary-coded decimal: the high byte is the major number and the next digit the
// minor one, so 0x210 reads as 2.1.
void TestDeviceEnumText::usbFields_data()
{
    QTest::addColumn<unsigned int>("bcdUsb");
    QTest::addColumn<QString>("speed");

    QTest::newRow("3.2") << 0x320u << "USB 3.2 (SuperSpeed)";
    QTest::newRow("3.0") << 0x300u << "USB 3.0 (SuperSpeed)";
    QTest::newRow("2.1") << 0x210u << "USB 2.1 (High Speed)";
    QTest::newRow("2.0") << 0x200u << "USB 2.0 (High Speed)";
    QTest::newRow("1.1") << 0x110u << "USB 1.1 (Full Speed)";
    QTest::newRow("zero") << 0u << "unknown (bcdUSB 0x0000)";
    // Cut to 16 bits this would be 0x0300 and pass for USB 3.0. The whole value has to be checked,
    // and is shown in full.
    QTest::newRow("not a 16-bit value") << 0x10300u << "unknown (bcdUSB 0x10300)";
}

void TestDeviceEnumText::usbFields()
{
    QFETCH(unsigned int, bcdUsb);
    StructDeviceInfo dev = UsbDevice(bcdUsb);
    MV_USB3_DEVICE_INFO& u = dev.stDevInfo.SpecialInfo.stUsb3Info;
    u.nIdVendor = 0x2BDF;
    // The product number is small on purpose: the text must pad it to four hex digits, 0001, with
    // lower-case letters as in 2bdf.
    u.nIdProduct = 0x0001;
    Put(u.chVendorName, "Vendor");
    Put(u.chFamilyName, "Family");
    // A USB record has both a vendor and a manufacturer name. ManufacturerName returns the
    // vendor's and UsbManufacturerInfo the other one, so the two texts must differ here for a
    // mix-up to show.
    Put(u.chManufacturerName, "Maker");
    Put(u.chModelName, "UModel");
    Put(u.chSerialNumber, QByteArray(64, 'S'));     // full width, no terminator
    Put(u.chUserDefinedName, "uname");
    QTEST(UsbSpeedText(dev), "speed");
    QCOMPARE(UsbVendorProductText(dev), QStringLiteral("2bdf:0001"));
    QCOMPARE(UsbManufacturerInfo(dev), QStringLiteral("Maker"));
    QCOMPARE(UsbFamilyName(dev), QStringLiteral("Family"));
    QCOMPARE(ManufacturerName(dev), QStringLiteral("Vendor"));
    QCOMPARE(ModelName(dev), QStringLiteral("UModel"));
    QCOMPARE(SerialNumber(dev), QString(64, 'S'));
    QCOMPARE(UserDefinedName(dev), QStringLiteral("uname"));
    QCOMPARE(CameraIpText(dev), QString());
    QCOMPARE(CameraMacText(dev), QString());
}

// The key is transport, serial number and place, joined by slashes. The place is the MAC for GigE,
// and the bus and port path for USB, with "-" when no path is known.
void TestDeviceEnumText::durableKey_data()
{
    QTest::addColumn<bool>("usb");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<QByteArray>("ports"); // USB: bus, then the port path; empty: none known
    QTest::addColumn<QString>("key");

    QTest::newRow("GigE") << false << QByteArray("SIM0001") << QByteArray() << "GigE/SIM0001/02:5E:00:01:00:01";
    QTest::newRow("USB, no port known") << true << QByteArray("U123") << QByteArray() << "USB/U123/-";
    QTest::newRow("separator in a serial escaped") << true << QByteArray("a/b") << QByteArray() << "USB/a%2Fb/-";
    // Because '%' becomes %25, the serial "a%2Fb" gives a%252Fb while "a/b" gives a%2Fb. Without
    // that step two different cameras would share one key.
    QTest::newRow("escape character escaped") << true << QByteArray("a%2Fb") << QByteArray() << "USB/a%252Fb/-";
    // Where a USB camera is plugged in tells apart cameras without a serial, or of one serial.
    QTest::newRow("USB in a root port") << true << QByteArray("U123") << QByteArray("\x01\x04") << "USB/U123/1-4";
    // The first byte is the bus and the rest are the ports from the root outwards: 03 then 02 01
    // 07 reads 3-2.1.7.
    QTest::newRow("USB behind two hubs") << true << QByteArray("TWIN") << QByteArray("\x03\x02\x01\x07")
                                         << "USB/TWIN/3-2.1.7";
    // The empty serial keeps its place between the slashes, so the key still has three parts. Port
    // 0x0B is written in decimal, as 11.
    QTest::newRow("USB without a serial") << true << QByteArray() << QByteArray("\x02\x0B") << "USB//2-11";
    // Bus 0xFF must come out as 255, not as a negative char; the test converts it through uint8_t
    // for the same reason.
    QTest::newRow("USB, eight tiers") << true << QByteArray("D") << QByteArray("\xFF\x01\x02\x03\x04\x05\x06\x07\x08")
                                      << "USB/D/255-1.2.3.4.5.6.7.8";
}

void TestDeviceEnumText::durableKey()
{
    QFETCH(bool, usb);
    QFETCH(QByteArray, serial);
    QFETCH(QByteArray, ports);
    StructDeviceInfo dev = usb ? UsbDevice(0x300) : GigEDevice();
    if (usb) {
        Put(dev.stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber, serial);
        // Without this guard ports[0] would read outside an empty array. Skipping the call also
        // leaves the record with no port path, the case the "-" rows need.
        if (!ports.isEmpty())
            UsbPortPath::Set(dev.stDevInfo.SpecialInfo.stUsb3Info, uint8_t(ports[0]),
                             reinterpret_cast<const uint8_t*>(ports.constData() + 1), size_t(ports.size() - 1));
    } else {
        Put(dev.stDevInfo.SpecialInfo.stGigEInfo.chSerialNumber, serial);
        dev.stDevInfo.nMacAddrHigh = 0x025E;
        dev.stDevInfo.nMacAddrLow = 0x00010001;
    }
    const QString key = DurableKey(dev);
    QTEST(key, "key");
    // What changes from run to run takes no part in it.
    dev.nDeviceID = 42;
    dev.nAccessStatus = 2;
    dev.stHostNetInfo.bHostNetFound = true;
    // The device number belongs to the USB layout, so a GigE record is left without this change.
    if (usb)
        dev.stDevInfo.SpecialInfo.stUsb3Info.nDeviceNumber = 0x1FF; // new at every plug
    QCOMPARE(DurableKey(dev), key);
}

// The host interfaces of one machine: a NIC with a VLAN on it (two interfaces with the same
// MAC), a NIC with two addresses, and two links without a hardware address (tun).
void TestDeviceEnumText::hostNetWorkIndex_data()
{
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<quint32>("hostIp");
    QTest::addColumn<int>("index");

    // The MAC a belongs to the interfaces at 0 and 2 and b to the one at 1, in the list built by
    // the test. The expected indexes depend on that order.
    const QString a = "02:00:00:00:0A:01", b = "02:00:00:00:0B:01";
    QTest::newRow("MAC and address") << true << false << a << 0xC0000201u << 0;
    QTest::newRow("MAC and address on a later interface with the MAC") << true << false << a << 0xC0000281u << 2;
    QTest::newRow("MAC and second address") << true << false << b << 0xCB007101u << 1;
    QTest::newRow("MAC alone: address changed") << true << false << a << 0xC0000277u << 0;
    QTest::newRow("MAC alone, other NIC") << true << false << b << 0x01020304u << 1;
    QTest::newRow("no MAC, address") << true << false << "" << 0x0A000101u << 4;
    // Two empty MACs do not count as a match; if they did, this camera would land on interface 3,
    // the first link without a hardware address.
    QTest::newRow("no MAC, no address: none") << true << false << "" << 0x0A000202u << -1;
    QTest::newRow("address of another MAC: none") << true << false << "02:00:00:00:0C:01" << 0xC0000201u << -1;
    // MAC and address would both fit interface 0, yet they count for nothing while bHostNetFound
    // is false.
    QTest::newRow("no host interface in the record") << false << false << a << 0xC0000201u << -1;
    // A camera added by address is placed by the interface its answer came through.
    QTest::newRow("added by address") << true << true << a << 0xC0000201u << 0;
    QTest::newRow("added by address, no host interface") << false << true << a << 0xC0000201u << -1;
}

void TestDeviceEnumText::hostNetWorkIndex()
{
    QFETCH(bool, found);
    QFETCH(bool, remote);
    QFETCH(QString, mac);
    QFETCH(quint32, hostIp);
    const QVector<StructNetWork> nets{NetWork("02:00:00:00:0A:01", {0xC0000201u}),
                                      NetWork("02:00:00:00:0B:01", {0xC6336401u, 0xCB007101u}),
                                      NetWork("02:00:00:00:0A:01", {0xC0000281u}),
                                      NetWork("", {0x0A000001u}),
                                      NetWork("", {0x0A000101u})};
    StructDeviceInfo dev = GigEDevice();
    dev.bRemoteDevice = remote;
    dev.stHostNetInfo.bHostNetFound = found;
    dev.stHostNetInfo.strHostMacAddress = mac;
    dev.stHostNetInfo.nHostIp = hostIp;
    QTEST(HostNetWorkIndex(dev, nets), "index");
    // With no interfaces at all the answer is -1 for every row, including those that match above.
    QCOMPARE(HostNetWorkIndex(dev, {}), -1);
}

// The one rule for text from outside, removed or replaced.
void TestDeviceEnumText::controlCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("replaced");   // by '?'
    QTest::newRow("plain") << "cam-1 \u00e9" << "cam-1 \u00e9" << "cam-1 \u00e9";
    QTest::newRow("C0, tab, DEL") << "a\nb\tc\x7f" << "abc" << "a?b?c?";
    QTest::newRow("C1") << "a\u0085b\u009f" << "ab" << "a?b?";
    // U+00A0 is the first character after the C1 range, which ends at U+009F, so it marks the
    // upper edge of what is removed.
    QTest::newRow("U+00A0 is no control") << "a\u00a0b" << "a\u00a0b" << "a\u00a0b";
    QTest::newRow("U+2028, U+2029") << "a\u2028b\u2029" << "ab" << "a?b?";
}

void TestDeviceEnumText::controlCharacters()
{
    QFETCH(QString, text);
    QTEST(WithoutControlCharacters(text), "removed");
    // The replacement is one for one, so the text keeps its length: "a\nb\tc" and DEL become
    // "a?b?c?".
    QTEST(WithoutControlCharacters(text, QLatin1Char('?')), "replaced");
    // The record's own texts keep the line separators (FieldText).
    const QString kept = WithoutControlCharacters(text, QChar(), true);
    QCOMPARE(kept.contains(QChar(0x2028)), text.contains(QChar(0x2028)));
    // Keeping the separators must add back exactly those and no other control character: for the
    // last row, 2 letters plus one U+2028 plus one U+2029 make 4.
    QCOMPARE(kept.count(), WithoutControlCharacters(text).count() + text.count(QChar(0x2028)) + text.count(QChar(0x2029)));
}

void TestDeviceEnumText::linkDown_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("ip");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("addresses");
    QTest::newRow("up") << "eth0[192.0.2.1]" << 0xC0000201u << false << "eth0[192.0.2.1]" << "192.0.2.1/24";
    // The network pass's record of a link that is neither up nor running.
    QTest::newRow("down") << "eth0[0.0.0.0]" << 0u << true << "eth0 (down, no IPv4 address)" << "";
    // Only the last bracketed part is the address. Cutting at the first bracket would shorten the
    // link name br[0] to br.
    QTest::newRow("down, a name with brackets") << "br[0][0.0.0.0]" << 0u << true << "br[0] (down, no IPv4 address)" << "";
}

void TestDeviceEnumText::linkDown()
{
    QFETCH(QString, name);
    QFETCH(quint32, ip);
    StructNetWork net = NetWork("02:00:00:00:0A:01", {ip});
    net.strNetWorkName = name;
    net.vecAddress[0].nNetmask = 0xFFFFFF00u;
    QTEST(IsLinkDown(net), "down");
    QTEST(NetWorkNameText(net), "shownName");
    QTEST(AddressListText(net), "addresses");
    // A change of the link's state names what it was and is.
    if (ip) {
        // Runs for the row that is up, and the names and addresses below are that row's literal
        // values; another row with an address would need its own expected text. An address list
        // that became empty is shown as a pair of quotes.
        StructNetWork down = net;
        down.strNetWorkName = "eth0[0.0.0.0]";
        down.vecAddress[0].nIp = 0;
        QCOMPARE(ChangesText(ChangedFields(net, down)),
                 QStringLiteral("name eth0[192.0.2.1] -> eth0 (down, no IPv4 address); addresses 192.0.2.1/24 -> \"\""));
    }
}

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp: it
// brings in the meta-object code through which QtTest finds the slots.
DEM_TEST_MAIN(TestDeviceEnumText)
#include "tst_device_enum_text.moc"
