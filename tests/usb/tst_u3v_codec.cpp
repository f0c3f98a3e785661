// The USB3 Vision codec: commands as a camera expects them, acknowledges taken only when
// every header field matches (pending acknowledges told apart), and descriptor and string
// bytes read within their lengths and their record fields.
#include <QtTest/QtTest>

#include <cstring>
#include <vector>

#include "TestApplication.h"
#include "U3vCodec.h"

using Bytes = std::vector<uint8_t>;
// Lets the type travel through QVariant, which the addColumn and QFETCH tables need.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(mvu3v::AckCheck)

namespace {

void Put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// An acknowledge; nLength < 0 declares the payload's real length.
Bytes Ack(uint16_t nStatus, uint16_t nCommand, uint16_t nId, const Bytes& payload, int nLength = -1,
          uint32_t nPrefix = mvu3v::kPrefix)
{
    // Laid out by hand rather than with the codec under test, so a wrong offset in the codec
    // cannot cancel itself out. The length and prefix arguments let a header disagree with its
    // payload.
    Bytes b;
    Put16(b, uint16_t(nPrefix));
    Put16(b, uint16_t(nPrefix >> 16));
    Put16(b, nStatus);
    Put16(b, nCommand);
    Put16(b, uint16_t(nLength < 0 ? int(payload.size()) : nLength));
    Put16(b, nId);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Text(const char* s, size_t nSize)
{
    // Pads with zeros, or cuts without a closing zero: 16 characters in 16 bytes leave no
    // terminator.
    Bytes b(nSize, 0);
    std::memcpy(b.data(), s, std::min(nSize, std::strlen(s)));
    return b;
}

Bytes StringDescriptor(const char16_t* s)
{
    // Counts UTF-16 units, not characters, so an emoji adds four bytes to the length.
    Bytes b{0, 3};
    for (; *s; ++s)
        Put16(b, uint16_t(*s));
    b[0] = uint8_t(b.size());
    return b;
}

// The two bytes differ, so an id read in the wrong byte order does not match.
constexpr uint16_t kId = 0x2345;

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which then runs once
// per row. Output buffers are one byte larger than the codec is told and are filled with 0xAA, so
// a write past the end or into a refused result shows up.
class TestU3vCodec : public QObject
{
    Q_OBJECT

private slots:
    void readMemCommandOnTheWire()
    {
        const auto cmd = mvu3v::MakeReadMem(0xBEEF, 0x0000000100000144ull, 64);
        // Low byte first: prefix, flags 0x4000, command 0x0800, payload length 12, id 0xBEEF, the
        // 64-bit address, two reserved bytes and the count 0x40. The address has a bit above 32,
        // so a codec that drops the upper half fails.
        const Bytes expected{0x55, 0x33, 0x56, 0x43, 0x00, 0x40, 0x00, 0x08, 0x0C, 0x00, 0xEF, 0xBE,
                             0x44, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00};
        QCOMPARE(Bytes(cmd.begin(), cmd.end()), expected);
    }

    void readMemAck_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<mvu3v::AckCheck>("expected");
        using C = mvu3v::AckCheck;
        // Four bytes match the count that readMemAck asks for.
        const Bytes four{1, 2, 3, 4};
        QTest::newRow("ok") << Ack(0, mvu3v::kAckReadMem, kId, four) << C::Ok;
        QTest::newRow("empty") << Bytes{} << C::TooShort;
        Bytes headerOnly = Ack(0, mvu3v::kAckReadMem, kId, {});
        // Leaves 11 bytes, one below the smallest header.
        headerOnly.pop_back();
        QTest::newRow("header less one byte") << headerOnly << C::TooShort;
        QTest::newRow("wrong prefix") << Ack(0, mvu3v::kAckReadMem, kId, four, -1, 0x43563356u) << C::WrongPrefix;
        // The declared length must equal the bytes received: 5 or 3 declared for 4 present are
        // both refused.
        QTest::newRow("length beyond bytes") << Ack(0, mvu3v::kAckReadMem, kId, four, 5) << C::LengthMismatch;
        QTest::newRow("length short of bytes") << Ack(0, mvu3v::kAckReadMem, kId, four, 3) << C::LengthMismatch;
        QTest::newRow("length 0xFFFF") << Ack(0, mvu3v::kAckReadMem, kId, four, 0xFFFF) << C::LengthMismatch;
        QTest::newRow("other id") << Ack(0, mvu3v::kAckReadMem, kId + 1, four) << C::WrongId;
        QTest::newRow("write ack") << Ack(0, 0x0803, kId, four) << C::WrongCommand;
        QTest::newRow("command echoed") << Ack(0, mvu3v::kCmdReadMem, kId, four) << C::WrongCommand;
        // An error normally has no payload, so the status has to be judged before the payload
        // size, or this row would give WrongPayload.
        QTest::newRow("busy status") << Ack(0x8007, mvu3v::kAckReadMem, kId, {}) << C::DeviceStatus;
        // A payload of the right size does not make up for an error status.
        QTest::newRow("invalid address") << Ack(0x8003, mvu3v::kAckReadMem, kId, four) << C::DeviceStatus;
        QTest::newRow("fewer bytes than asked") << Ack(0, mvu3v::kAckReadMem, kId, {1, 2, 3}) << C::WrongPayload;
        QTest::newRow("more bytes than asked") << Ack(0, mvu3v::kAckReadMem, kId, {1, 2, 3, 4, 5}) << C::WrongPayload;
        // The payload is two zero bytes, then the time: E8 03 is 1000 ms, which readMemAck checks
        // in the header.
        QTest::newRow("pending") << Ack(0, mvu3v::kAckPending, kId, {0, 0, 0xE8, 0x03}) << C::Pending;
        // The id is compared before the pending command is recognised, so another request's
        // pending acknowledge cannot extend this wait.
        QTest::newRow("pending of another request") << Ack(0, mvu3v::kAckPending, kId - 1, {0, 0, 0xE8, 0x03}) << C::WrongId;
        QTest::newRow("pending short payload") << Ack(0, mvu3v::kAckPending, kId, {0, 0, 0xE8}) << C::WrongPayload;
        QTest::newRow("pending with status") << Ack(0x8FFF, mvu3v::kAckPending, kId, {0, 0, 0xE8, 0x03}) << C::WrongPayload;
    }

    void readMemAck()
    {
        QFETCH(Bytes, bytes);
        QFETCH(mvu3v::AckCheck, expected);
        // Four bytes are asked for; the fifth is the guard.
        uint8_t out[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        mvu3v::AckHeader header;
        QCOMPARE(mvu3v::ParseReadMemAck(bytes.data(), bytes.size(), kId, 4, out, &header), expected);
        if (expected == mvu3v::AckCheck::Ok)
            QCOMPARE(Bytes(out, out + 4), (Bytes{1, 2, 3, 4}));
        else
            QCOMPARE(Bytes(out, out + 4), Bytes(4, 0xAA)); // untouched unless taken
        QCOMPARE(out[4], uint8_t(0xAA));
        if (expected == mvu3v::AckCheck::Pending)
            QCOMPARE(header.nPendingMs, uint16_t(1000));
        // Both status rows, 0x8007 and 0x8003, have the top bit set.
        if (expected == mvu3v::AckCheck::DeviceStatus)
            QVERIFY(header.nStatus >= 0x8000);
    }

    void copyText_data()
    {
        QTest::addColumn<Bytes>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("short, terminated") << Text("SN1", 64) << 64 << QByteArray("SN1");
        QTest::newRow("junk after the zero") << Bytes{'A', 0, 'X', 'Y'} << 4 << QByteArray("A");
        QTest::newRow("full field, no zero") << Text("0123456789ABCDEF", 16) << 16 << QByteArray("0123456789ABCDEF");
        QTest::newRow("longer than the field") << Text("0123456789ABCDEFGH", 18) << 16 << QByteArray("0123456789ABCDEF");
        // An empty vector may pass a null pointer with size zero.
        QTest::newRow("empty") << Bytes{} << 8 << QByteArray();
    }

    void copyText()
    {
        QFETCH(Bytes, text);
        QFETCH(int, width);
        QFETCH(QByteArray, expected);
        std::vector<unsigned char> field(width + 1, 0xAA);
        mvu3v::CopyText(field.data(), width, text.data(), text.size());
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(field.data()), int(qstrnlen(reinterpret_cast<const char*>(field.data()), width))), expected);
        // The unused rest must be zeroed, not just terminated: "SN1" in 64 bytes leaves bytes 3 to
        // 63 at zero.
        for (int i = expected.size(); i < width; ++i)
            QCOMPARE(field[i], uint8_t(0));
        // A full field has no terminator, and one written at index width would land here.
        QCOMPARE(field[width], uint8_t(0xAA));
    }

    void stringDescriptor_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ascii") << StringDescriptor(u"Cam 1") << 64 << true << QByteArray("Cam 1");
        // One, two and four UTF-8 bytes; the emoji arrives as a surrogate pair that has to be
        // joined.
        QTest::newRow("umlaut and emoji") << StringDescriptor(u"K\u00fc\U0001F600") << 64 << true
                                          << QByteArray("K\xc3\xbc\xf0\x9f\x98\x80");
        // The last character needs two bytes and only one of the three is left, so it is dropped
        // whole rather than split.
        QTest::newRow("cut at a character") << StringDescriptor(u"ab\u00fc") << 3 << true << QByteArray("ab");
        QTest::newRow("lone surrogate") << StringDescriptor(u"a\xD800") << 64 << true << QByteArray("a?");
        // The descriptor ends on a high surrogate; the buffer goes on with a low one (as the
        // 255-byte receive buffer may): the unit past the descriptor is not its text.
        Bytes pastEnd = StringDescriptor(u"a\xD800");
        // The descriptor declares 6 bytes of the 10 present. Reading on would join 0xD800 with
        // 0xDC00 into one valid character instead of the question mark.
        pastEnd.insert(pastEnd.end(), {0x00, 0xDC, uint8_t('b'), 0});
        QTest::newRow("high surrogate last, low one past the end") << pastEnd << 64 << true << QByteArray("a?");
        Bytes longer = StringDescriptor(u"abc");
        // Declares 20 bytes where 8 are present.
        longer[0] = 20;
        QTest::newRow("length beyond bytes") << longer << 64 << false << QByteArray();
        Bytes wrongType = StringDescriptor(u"abc");
        wrongType[1] = 2;
        QTest::newRow("not a string descriptor") << wrongType << 64 << false << QByteArray();
        // Five bytes hold one whole unit after the header; the odd last byte is ignored.
        QTest::newRow("odd length") << Bytes{5, 3, 'a', 0, 'b'} << 64 << true << QByteArray("a");
        QTest::newRow("one byte") << Bytes{1} << 64 << false << QByteArray();
    }

    void stringDescriptor()
    {
        QFETCH(Bytes, bytes);
        QFETCH(int, width);
        QFETCH(bool, taken);
        QFETCH(QByteArray, expected);
        std::vector<unsigned char> field(width + 1, 0xAA);
        QCOMPARE(mvu3v::DecodeStringDescriptor(bytes.data(), bytes.size(), field.data(), width), taken);
        QCOMPARE(field[width], uint8_t(0xAA));
        if (!taken) {
            // A refused descriptor leaves the field as it was, so text already there from another
            // source survives.
            QCOMPARE(field[0], uint8_t(0xAA));
            return;
        }
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(field.data()), int(qstrnlen(reinterpret_cast<const char*>(field.data()), width))), expected);
    }

    void deviceInfoDescriptor_data()
    {
        QTest::addColumn<Bytes>("bytes");
        QTest::addColumn<bool>("found");
        // The string indexes run from 4 at offset 11 to 11 at offset 18, each different, so a
        // field read from a neighbouring offset gives a wrong number.
        const Bytes info{20, 0x24, 1, 0, 0, 1, 0, 0, 0, 1, 0, 4, 5, 6, 7, 8, 9, 10, 11, 0x0F, };
        QTest::newRow("alone") << info << true;
        // A 9-byte descriptor of another type, which the search must step over by its length byte.
        Bytes afterOther{9, 0x21, 1, 1, 0, 1, 0x22, 0, 0};
        afterOther.insert(afterOther.end(), info.begin(), info.end());
        QTest::newRow("after another class descriptor") << afterOther << true;
        // Declares 20 bytes but only 19 are there.
        QTest::newRow("cut short") << Bytes(info.begin(), info.end() - 1) << false;
        Bytes shortLength = info;
        // Twelve bytes end right after the first string index, so the later ones would lie outside
        // the descriptor.
        shortLength[0] = 12;
        QTest::newRow("declared shorter than its fields") << shortLength << false;
        // A zero length cannot move the search forward. It must stop there, even though a valid
        // descriptor follows.
        Bytes zeroLength{0, 0x24, 1};
        zeroLength.insert(zeroLength.end(), info.begin(), info.end());
        QTest::newRow("zero length ends the walk") << zeroLength << false;
        Bytes otherSubtype = info;
        otherSubtype[2] = 2;
        QTest::newRow("other subtype") << otherSubtype << false;
        QTest::newRow("nothing") << Bytes{} << false;
    }

    void deviceInfoDescriptor()
    {
        QFETCH(Bytes, bytes);
        QFETCH(bool, found);
        mvu3v::DeviceInfoStrings strings;
        QCOMPARE(mvu3v::FindDeviceInfoStrings(bytes.data(), bytes.size(), &strings), found);
        if (found) {
            QCOMPARE(strings.iDeviceGuid, uint8_t(4));
            QCOMPARE(strings.iVendorName, uint8_t(5));
            QCOMPARE(strings.iSerialNumber, uint8_t(10));
            QCOMPARE(strings.iUserDefinedName, uint8_t(11));
        }
    }
};

DEM_TEST_MAIN(TestU3vCodec)
#include "tst_u3v_codec.moc"
