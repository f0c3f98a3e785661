// The GVCP packet checks of gvcp-control: which received datagrams count as the reply to
// a command, and how a discovery payload is decoded.
#include "gvcp-packet.h"

#include "TestApplication.h"

#include <QtTest/QtTest>

// Makes the enum known to Qt's meta-type system so that it can be a column of the checkReply
// table. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(gvcp::ReplyCheck)

namespace {

// Builds an acknowledge from four 16-bit header fields, 8 bytes in all, followed by payloadBytes
// filler bytes. The declared length is separate from the real one so that a row can make the two
// disagree.
QByteArray ack(uint16_t status, uint16_t code, uint16_t declaredLength, uint16_t id, int payloadBytes)
{
    std::vector<uint8_t> out;
    gvcp::putU16(out, status);
    gvcp::putU16(out, code);
    gvcp::putU16(out, declaredLength);
    gvcp::putU16(out, id);
    out.resize(out.size() + static_cast<size_t>(payloadBytes), 0xAB);
    return QByteArray(reinterpret_cast<const char*>(out.data()), static_cast<int>(out.size()));
}

}  // namespace

class TestGvcpPacket : public QObject
{
    Q_OBJECT

private slots:
    void commandHeader()
    {
        // The bytes run most significant first: key 0x42, flag 0x01, command 0x0080, payload
        // length 4, id 0x1234, then the register address widened to four bytes, 0x00000A00.
        const std::vector<uint8_t> c = gvcp::makeCommand(gvcp::kReadReg, 0x1234, gvcp::readRegPayload(0x0A00));
        const std::vector<uint8_t> want = {0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x12, 0x34, 0x00, 0x00, 0x0A, 0x00};
        QCOMPARE(c, want);
        // The last argument adds bit 0x10 to the flag byte, which turns 0x01 into 0x11.
        QCOMPARE(gvcp::makeCommand(gvcp::kDiscovery, 1, {}, true)[1], uint8_t(0x11));
    }

    void checkReply_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("minPayload");
        QTest::addColumn<gvcp::ReplyCheck>("expected");
        using R = gvcp::ReplyCheck;
        // An acknowledge code is the command plus one, so 0x80 is answered by 0x81. The id in an
        // accepted row must be 7, which checkReply passes as the expected one.
        QTest::newRow("read register answered") << ack(0, 0x81, 4, 7, 4) << 0x80 << 4 << R::Accepted;
        QTest::newRow("discovery answered") << ack(0, 0x03, 248, 7, 248) << 0x02 << 248 << R::Accepted;
        // Seven bytes are one short of the header, so no field may be relied on.
        QTest::newRow("header cut short") << ack(0, 0x81, 4, 7, 4).left(7) << 0x80 << 4 << R::Malformed;
        QTest::newRow("empty datagram") << QByteArray() << 0x80 << 4 << R::Malformed;
        // The declared length must match the received bytes exactly: 8 declared with 4 sent fails,
        // and so does 4 declared with 8 sent in the next row.
        QTest::newRow("fewer bytes than declared") << ack(0, 0x81, 8, 7, 4) << 0x80 << 4 << R::Malformed;
        QTest::newRow("more bytes than declared") << ack(0, 0x81, 4, 7, 8) << 0x80 << 4 << R::Malformed;
        // Both lengths agree at 0 here, so it is the minimum payload of 4 that rejects the
        // datagram.
        QTest::newRow("answer without the register value") << ack(0, 0x81, 0, 7, 0) << 0x80 << 4 << R::Malformed;
        QTest::newRow("discovery payload one byte short") << ack(0, 0x03, 247, 7, 247) << 0x02 << 248 << R::Malformed;
        // Well formed, but 0x83 answers command 0x82 and not 0x80. This is Foreign rather than
        // Malformed, which keeps another exchange's reply apart from a damaged one.
        QTest::newRow("acknowledge of another command") << ack(0, 0x83, 4, 7, 4) << 0x80 << 4 << R::Foreign;
        QTest::newRow("acknowledge of another id") << ack(0, 0x81, 4, 8, 4) << 0x80 << 4 << R::Foreign;
        // The payload is empty although the minimum is 4, yet the result is Refused: a non-zero
        // status must be judged before the minimum payload, since an error reply carries no data.
        QTest::newRow("access denied") << ack(0x8006, 0x83, 0, 7, 0) << 0x82 << 4 << R::Refused;
    }

    void checkReply()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, command);
        QFETCH(int, minPayload);
        QFETCH(gvcp::ReplyCheck, expected);
        gvcp::Ack out;
        const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.constData());
        // An empty datagram is passed as a null pointer with size 0, so the check must look at the
        // size before it reads a byte.
        QCOMPARE(gvcp::checkReply(datagram.isEmpty() ? nullptr : bytes, static_cast<size_t>(datagram.size()),
                                  static_cast<uint16_t>(command), 7, static_cast<size_t>(minPayload), out),
                 expected);
        // The payload is what remains after the 8 header bytes, for example 248 of 256. For other
        // results the content of out is not checked.
        if (expected == gvcp::ReplyCheck::Accepted)
            QCOMPARE(out.payload.size(), static_cast<size_t>(datagram.size() - 8));
    }

    // Full-width text fields carry no terminator: each is cut at its own width, never read
    // into the next field.
    void discoveryPayloadFields()
    {
        // Bytes that the test does not set stay zero. The last field it fills ends at 0xF8, which
        // is byte 248.
        std::vector<uint8_t> p(gvcp::kDiscoveryPayloadSize, 0);
        const uint8_t mac[6] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
        // The two high bytes of the MAC address go to 0x0A and the four low ones to 0x0C, so
        // together they fill 0x0A to 0x0F without a gap.
        std::copy(mac, mac + 2, p.begin() + 0x0A);
        std::copy(mac + 2, mac + 6, p.begin() + 0x0C);
        const uint8_t ip[4] = {192, 0, 2, 11}, mask[4] = {255, 255, 255, 128};
        std::copy(ip, ip + 4, p.begin() + 0x24);
        std::copy(mask, mask + 4, p.begin() + 0x34);
        // The two neighbouring 16-byte fields get different letters, so a serial number that ran
        // on into the user name would show an N.
        std::fill(p.begin() + 0xD8, p.begin() + 0xE8, 'S');
        std::fill(p.begin() + 0xE8, p.begin() + 0xF8, 'N');

        gvcp::DeviceIdentity id;
        QVERIFY(gvcp::parseDiscoveryPayload(p.data(), p.size(), id));
        QCOMPARE(gvcp::macToString(id.mac), std::string("12:34:56:78:9A:BC"));
        QCOMPARE(gvcp::ipv4ToString(id.ip), std::string("192.0.2.11"));
        QCOMPARE(gvcp::ipv4ToString(id.mask), std::string("255.255.255.128"));
        QCOMPARE(id.serial, std::string(16, 'S'));
        QCOMPARE(id.userName, std::string(16, 'N'));
        // One byte less than the full payload must be refused, even though the fields set above
        // were valid.
        QVERIFY(!gvcp::parseDiscoveryPayload(p.data(), p.size() - 1, id));
    }

    void parseIpv4_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<uint>("value");
        // The first octet is the highest byte: 192, 0, 2 and 11 are C0, 00, 02 and 0B.
        QTest::newRow("address") << "192.0.2.11" << true << 0xC000020Bu;
        // A valid address can have all bits set, so only the returned bool tells success from
        // failure.
        QTest::newRow("all ones") << "255.255.255.255" << true << 0xFFFFFFFFu;
        // In the invalid rows the value 0 is a filler that parseIpv4 does not compare.
        QTest::newRow("octet over 255") << "192.0.2.256" << false << 0u;
        QTest::newRow("three octets") << "192.0.2" << false << 0u;
        QTest::newRow("five octets") << "192.0.2.1.1" << false << 0u;
        QTest::newRow("empty octet") << "192..2.1" << false << 0u;
        QTest::newRow("trailing text") << "192.0.2.1x" << false << 0u;
        QTest::newRow("leading space") << " 192.0.2.1" << false << 0u;
    }

    void parseIpv4()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(uint, value);
        uint32_t out = 0;
        QCOMPARE(gvcp::parseIpv4(text.toStdString(), out), valid);
        if (valid)
            QCOMPARE(out, value);
    }

    void parseMac_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper case") << "12:34:56:78:9A:BC" << true;
        QTest::newRow("lower case") << "12:34:56:78:9a:bc" << true;
        QTest::newRow("dashes") << "12-34-56-78-9A-BC" << false;
        QTest::newRow("five bytes") << "12:34:56:78:9A" << false;
        QTest::newRow("not hex") << "12:34:56:78:9A:BG" << false;
    }

    void parseMac()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        uint8_t mac[6] = {};
        QCOMPARE(gvcp::parseMac(text.toStdString(), mac), valid);
        // Both valid rows are compared with the same upper-case text, so "9a:bc" must come back as
        // "9A:BC".
        if (valid)
            QCOMPARE(gvcp::macToString(mac), std::string("12:34:56:78:9A:BC"));
    }
};

// Defines main, which runs the slots above. The moc output included after it is needed because a
// class with Q_OBJECT is declared in a .cpp file.
DEM_TEST_MAIN(TestGvcpPacket)
#include "tst_gvcp_packet.moc"
