// The SDK's packet codec: requests as the camera expects them, acknowledges taken only
// when every header field matches, discovery payloads mapped onto the device record with
// every text field kept inside its width.
#include <QtTest/QtTest>

#include <cstring>
#include <set>
#include <vector>

#include "DiscoveryWait.h"
#include "GvcpCodec.h"
#include "GvcpTestBytes.h"
#include "MvErrorCodes.h"
#include "TestApplication.h"

using gvcptest::Bytes;
// Builds GVCP requests and compares them with literal bytes, then feeds hand-made datagrams to the
// parsers and checks the verdict and what reached the output. No socket is opened; all of it runs
// in memory. Most checks come in pairs: a slot ending in _data fills a table, and Qt Test runs the
// slot of the same name once per row, which fetches its columns by name. The datagrams come from
// Ack, with DiscoveryPayload as the usual body and Put16 and Put32 to falsify single fields. The
// last slots cover the discovery wait settings and the error code table. The metatype declarations
// let Bytes and AckCheck serve as table columns.
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(mvgige::AckCheck)

namespace {

using gvcptest::Ack;
using gvcptest::Put16;
using gvcptest::Put32;

// A discovery payload with a distinct value in every field.
Bytes DiscoveryPayload()
{
    // Offsets here count from the start of the payload; Ack puts the 8-byte header in front later.
    // Whatever is not set below stays zero.
    Bytes p(mvgige::kDiscoveryPayloadSize, 0);
    Put16(p, 0x00, 2);
    Put16(p, 0x02, 1);
    Put32(p, 0x08, 0xDEAD025E); // only the low 16 bits belong to the MAC address
    Put32(p, 0x0C, 0x00010203);
    Put32(p, 0x10, 0x80000007);
    Put32(p, 0x14, 0x00000005);
    Put32(p, 0x24, 0xC000020B);
    Put32(p, 0x34, 0xFFFFFF00);
    Put32(p, 0x44, 0xC0000201);
    // Copies the characters without a terminator: the zero fill of p ends each text. Nothing
    // checks the width, so a text added here has to be shorter than its field.
    auto text = [&](size_t at, const char* s) { std::memcpy(&p[at], s, std::strlen(s)); };
    // Text fields follow each other without gaps: 32 bytes each at 0x48, 0x68 and 0x88, 48 at
    // 0xA8, then 16 each at 0xD8 and 0xE8. The last ends at 0xF8, which is 248, the end of the
    // payload.
    text(0x48, "Maker");
    text(0x68, "Model X");
    text(0x88, "1.2.3");
    text(0xA8, "extra");
    text(0xD8, "SN0001");
    text(0xE8, "left camera");
    return p;
}

// The request id that the parsers are told to expect. Its two bytes differ, so an id written or
// read in the wrong byte order does not match by accident.
constexpr uint16_t kId = 0x1234;

} // namespace

// Holds no members, so no slot depends on another having run. A failing QCOMPARE or QVERIFY
// returns from the slot at once, and the checks below it are skipped for that row.
class TestGvcpCodec : public QObject
{
    Q_OBJECT

private slots:
    void requestsOnTheWire()
    {
        // Expected bytes in order: 0x42, the flags, the command 0x0002, a payload length of 0 and
        // the id, high byte first. The second argument adds 0x10 to the flags: 0x11 here, 0x01 for
        // the unicast request below.
        const auto disc = mvgige::MakeDiscovery(0xBEEF, true);
        QCOMPARE(Bytes(disc.begin(), disc.end()), (Bytes{0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0xBE, 0xEF}));
        const auto unicast = mvgige::MakeDiscovery(7, false);
        QCOMPARE(int(unicast[1]), 0x01);
        // The length field counts the payload alone: 4 for one register address, in a datagram of
        // 12 bytes.
        const auto read = mvgige::MakeReadReg(0x0102, 0x00000A00);
        QCOMPARE(Bytes(read.begin(), read.end()),
                 (Bytes{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x01, 0x02, 0x00, 0x00, 0x0A, 0x00}));
    }

    // FORCEIP and WRITEREG byte by byte: the MAC, address, mask and gateway at the offsets
    // the camera reads them, everything else zero.
    void addressRequestsOnTheWire()
    {
        // Arguments after the id are the high and low MAC words, address, mask, gateway and
        // whether an acknowledge is wanted. Each has its own value, so two swapped arguments would
        // show.
        const auto force = mvgige::MakeForceIp(0x0203, 0xDEAD025E, 0x00010203, 0xC0000232, 0xFFFFFF00, 0xC0000201, true);
        // 64 bytes are the 8-byte header and 56 of payload. The offsets below are written as 8 + n
        // to keep the position within the payload readable.
        Bytes expected(64, 0);
        Put16(expected, 0, 0x4201);
        Put16(expected, 2, 0x0004);
        Put16(expected, 4, 56);
        Put16(expected, 6, 0x0203);
        // Written as 16 bits at offset 2 of the payload, so the two bytes before it must stay
        // zero: 0xDEAD from the argument may not reach the wire.
        Put16(expected, 8 + 2, 0x025E); // only the low 16 bits of the high word are MAC bytes
        Put32(expected, 8 + 4, 0x00010203);
        Put32(expected, 8 + 20, 0xC0000232);
        Put32(expected, 8 + 36, 0xFFFFFF00);
        Put32(expected, 8 + 52, 0xC0000201);
        QCOMPARE(Bytes(force.begin(), force.end()), expected);
        // Without a wanted acknowledge the flags byte is 0x00 instead of 0x01.
        const auto noAck = mvgige::MakeForceIp(1, 0, 0, 0, 0, 0, false);
        QCOMPARE(int(noAck[1]), 0x00);

        // The payload is the register address followed by the value, 4 bytes each, hence the
        // length 0x0008.
        const auto write = mvgige::MakeWriteReg(0x0A0B, 0x064C, 0xC0000232);
        QCOMPARE(Bytes(write.begin(), write.end()),
                 (Bytes{0x42, 0x01, 0x00, 0x82, 0x00, 0x08, 0x0A, 0x0B, 0x00, 0x00, 0x06, 0x4C, 0xC0, 0x00, 0x02, 0x32}));
    }

    // The acknowledges of FORCEIP and WRITEREG: taken only when whole and meant for the
    // request; a refusal reports its status; a write that reports nothing written is no success.
    void addressAcks_data()
    {
        QTest::addColumn<bool>("forceIp");
        QTest::addColumn<Bytes>("datagram");
        QTest::addColumn<mvgige::AckCheck>("expected");
        QTest::addColumn<uint>("status");
        QTest::newRow("forceip done") << true << Ack(0, mvgige::kAckForceIp, kId, Bytes()) << mvgige::AckCheck::Ok << 0u;
        QTest::newRow("forceip refused") << true << Ack(0x8006, mvgige::kAckForceIp, kId, Bytes())
                                         << mvgige::AckCheck::DeviceStatus << 0x8006u;
        // A FORCEIP acknowledge has no payload, so even four zero bytes that agree with the length
        // field are refused.
        QTest::newRow("forceip with payload") << true << Ack(0, mvgige::kAckForceIp, kId, Bytes(4, 0))
                                              << mvgige::AckCheck::WrongPayload << 0u;
        QTest::newRow("forceip other id") << true << Ack(0, mvgige::kAckForceIp, 9, Bytes()) << mvgige::AckCheck::WrongId
                                          << 0u;
        QTest::newRow("discovery ack for forceip") << true << Ack(0, mvgige::kAckDiscovery, kId, Bytes())
                                                   << mvgige::AckCheck::WrongAck << 0u;
        // Four bytes cannot hold the 8-byte header, so the size has to be checked before any later
        // header field is read.
        QTest::newRow("forceip header cut") << true << Bytes{0x00, 0x00, 0x00, 0x05} << mvgige::AckCheck::TooShort << 0u;
        QTest::newRow("write done") << false << Ack(0, mvgige::kAckWriteReg, kId, Bytes{0, 0, 0, 1})
                                    << mvgige::AckCheck::Ok << 0u;
        QTest::newRow("write of none") << false << Ack(0, mvgige::kAckWriteReg, kId, Bytes{0, 0, 0, 0})
                                       << mvgige::AckCheck::WrongPayload << 0u;
        QTest::newRow("write ack cut") << false << Ack(0, mvgige::kAckWriteReg, kId, Bytes{0, 0})
                                       << mvgige::AckCheck::WrongPayload << 0u;
        // Same payload as "write of none", but the status is what gets reported: it is judged
        // before the count of written registers. Otherwise a refusal would look like a malformed
        // answer and its code would be lost.
        QTest::newRow("write access denied") << false << Ack(0x8006, mvgige::kAckWriteReg, kId, Bytes{0, 0, 0, 0})
                                             << mvgige::AckCheck::DeviceStatus << 0x8006u;
        QTest::newRow("read ack for write") << false << Ack(0, mvgige::kAckReadReg, kId, Bytes{0, 0, 0, 1})
                                            << mvgige::AckCheck::WrongAck << 0u;
        // The datagram has 4 payload bytes while its length field claims 12. Believing the field
        // would mean reading 8 bytes past the end.
        Bytes lying = Ack(0, mvgige::kAckWriteReg, kId, Bytes{0, 0, 0, 1});
        Put16(lying, 4, 12);
        QTest::newRow("write length field larger") << false << lying << mvgige::AckCheck::LengthMismatch << 0u;
    }

    void addressAcks()
    {
        QFETCH(bool, forceIp);
        QFETCH(Bytes, datagram);
        QFETCH(mvgige::AckCheck, expected);
        QFETCH(uint, status);
        mvgige::AckHeader header;
        // One slot serves both parsers, chosen by the forceIp column. Both take the same arguments
        // and fill the same header type.
        const mvgige::AckCheck check = forceIp ? mvgige::ParseForceIpAck(datagram.data(), datagram.size(), kId, &header)
                                               : mvgige::ParseWriteRegAck(datagram.data(), datagram.size(), kId, &header);
        // The status is compared only for a refusal; in the other rows the status column is just a
        // filler.
        QCOMPARE(check, expected);
        if (check == mvgige::AckCheck::DeviceStatus)
            QCOMPARE(uint(header.nStatus), status);
    }

    void discoveryFieldsMapped()
    {
        const Bytes ack = Ack(0, mvgige::kAckDiscovery, kId, DiscoveryPayload());
        MV_CC_DEVICE_INFO info;
        // Filled with a pattern rather than zeros, so that a field the parser leaves out shows up
        // as 0xAB bytes instead of passing for an empty value.
        std::memset(&info, 0xAB, sizeof info);
        // The fourth argument is the address of the interface the answer came in on. It is not
        // part of the datagram and comes back as nNetExport.
        QCOMPARE(mvgige::ParseDiscoveryAck(ack.data(), ack.size(), kId, 0xC0000201, &info), mvgige::AckCheck::Ok);
        QCOMPARE(int(info.nMajorVer), 2);
        QCOMPARE(int(info.nMinorVer), 1);
        // The payload holds 0xDEAD025E here; the upper half is masked off, leaving 0x025E.
        QCOMPARE(info.nMacAddrHigh, 0x025Eu);
        QCOMPARE(info.nMacAddrLow, 0x00010203u);
        QCOMPARE(info.nTLayerType, MV_GIGE_DEVICE);
        QCOMPARE(info.nReserved[0], 0u); // no stale bytes from before
        const MV_GIGE_DEVICE_INFO& g = info.SpecialInfo.stGigEInfo;
        QCOMPARE(g.nIpCfgOption, 0x80000007u);
        QCOMPARE(g.nIpCfgCurrent, 5u);
        QCOMPARE(g.nCurrentIp, 0xC000020Bu);
        QCOMPARE(g.nCurrentSubNetMask, 0xFFFFFF00u);
        QCOMPARE(g.nDefaultGateway, 0xC0000201u);
        QCOMPARE(g.nNetExport, 0xC0000201u);
        // Reading up to the first zero works here because each of these texts is shorter than its
        // field. Full fields need an explicit length, as in the next test.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(g.chManufacturerName)), QByteArray("Maker"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(g.chModelName)), QByteArray("Model X"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(g.chDeviceVersion)), QByteArray("1.2.3"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(g.chManufacturerSpecificInfo)), QByteArray("extra"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(g.chSerialNumber)), QByteArray("SN0001"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(g.chUserDefinedName)), QByteArray("left camera"));
        QCOMPARE(g.nReserved[0], 0u);
    }

    // Full-width text is kept whole but never spills into the next field; bytes after a
    // terminator are not carried into the record.
    void textFieldsStayInTheirWidth()
    {
        Bytes p = DiscoveryPayload();
        // The widths add up to 176 bytes, and 0x48 + 176 = 248, so the fill ends exactly with the
        // payload. A new width must keep that sum within p.
        std::memset(&p[0x48], 'M', 32 + 32 + 32 + 48 + 16 + 16); // every text field full
        // Overwrites 10 of the 16 bytes, so behind the terminator come seven junk letters and then
        // six 'M' left from the fill. The check below wants all 14 bytes after "SN" to be zero.
        std::memcpy(&p[0xD8], "SN\0garbage", 10);                // terminated, junk behind
        const Bytes ack = Ack(0, mvgige::kAckDiscovery, kId, p);
        MV_CC_DEVICE_INFO info;
        // The interface address differs from the gateway in the payload, so the last check cannot
        // pass on a value copied from the wrong place.
        QCOMPARE(mvgige::ParseDiscoveryAck(ack.data(), ack.size(), kId, 0x0A000001, &info), mvgige::AckCheck::Ok);
        const MV_GIGE_DEVICE_INFO& g = info.SpecialInfo.stGigEInfo;
        // The length is given because a full field has no terminator; reading it as a plain C
        // string would run on into the next one.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(g.chManufacturerName), 32), QByteArray(32, 'M'));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(g.chManufacturerSpecificInfo), 48), QByteArray(48, 'M'));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(g.chSerialNumber), 16), QByteArray("SN", 2) + QByteArray(14, '\0'));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(g.chUserDefinedName), 16), QByteArray(16, 'M'));
        // The field after the last text is the interface address, not text.
        QCOMPARE(g.nNetExport, 0x0A000001u);
    }

    void malformedDiscoveryDropped_data()
    {
        QTest::addColumn<Bytes>("datagram");
        QTest::addColumn<mvgige::AckCheck>("expected");
        // 8 header bytes and 248 of payload, 256 in all. Most rows below spoil one thing in this
        // datagram, so that the verdict can be traced to it.
        const Bytes good = Ack(0, mvgige::kAckDiscovery, kId, DiscoveryPayload());
        QTest::newRow("empty") << Bytes() << mvgige::AckCheck::TooShort;
        QTest::newRow("seven bytes") << Bytes(good.begin(), good.begin() + 7) << mvgige::AckCheck::TooShort;
        QTest::newRow("header only, length says 248")
            << Bytes(good.begin(), good.begin() + 8) << mvgige::AckCheck::LengthMismatch;
        QTest::newRow("cut one byte short") << Bytes(good.begin(), good.end() - 1) << mvgige::AckCheck::LengthMismatch;
        // 257 bytes are more than a whole discovery acknowledge can have, so the verdict is
        // TooLong and not LengthMismatch.
        Bytes trailing = good;
        trailing.push_back(0);
        QTest::newRow("one byte beyond its length") << trailing << mvgige::AckCheck::TooLong;
        // Here too one byte lies beyond the stated length, 248 against 247, but the datagram keeps
        // its permitted size of 256. That makes it a LengthMismatch, unlike the row above.
        Bytes under = good;
        Put16(under, 4, 247);
        QTest::newRow("length field one short") << under << mvgige::AckCheck::LengthMismatch;
        // The header agrees with the size, 8 + 1392 = 1400, so only an upper limit on the datagram
        // can turn it away.
        Bytes huge(1400, 0);
        Put16(huge, 2, mvgige::kAckDiscovery);
        Put16(huge, 4, 1392);
        Put16(huge, 6, kId);
        QTest::newRow("long, self-consistent") << huge << mvgige::AckCheck::TooLong;
        // Header and size agree and the limit is kept, but 244 bytes are 4 short of a full
        // payload. The parser must not read the missing end.
        QTest::newRow("small payload, self-consistent")
            << Ack(0, mvgige::kAckDiscovery, kId, Bytes(244, 0)) << mvgige::AckCheck::WrongPayload;
        QTest::newRow("read-register ack code")
            << Ack(0, mvgige::kAckReadReg, kId, DiscoveryPayload()) << mvgige::AckCheck::WrongAck;
        QTest::newRow("the command code itself")
            << Ack(0, mvgige::kCmdDiscovery, kId, DiscoveryPayload()) << mvgige::AckCheck::WrongAck;
        QTest::newRow("another request's id")
            << Ack(0, mvgige::kAckDiscovery, kId + 1, DiscoveryPayload()) << mvgige::AckCheck::WrongId;
        // A refusal may come without a payload. The status therefore has to be judged before the
        // payload size, or this would end as WrongPayload.
        QTest::newRow("device status not implemented")
            << Ack(0x8001, mvgige::kAckDiscovery, kId, Bytes()) << mvgige::AckCheck::DeviceStatus;
        // A complete payload does not make up for an error status; the record stays untouched in
        // this case as well.
        QTest::newRow("device busy, with a full payload")
            << Ack(0x8007, mvgige::kAckDiscovery, kId, DiscoveryPayload()) << mvgige::AckCheck::DeviceStatus;
    }

    void malformedDiscoveryDropped()
    {
        QFETCH(Bytes, datagram);
        QFETCH(mvgige::AckCheck, expected);
        MV_CC_DEVICE_INFO info;
        // The pattern also catches a parser that clears the record before it rejects the datagram,
        // which a zeroed record would hide.
        std::memset(&info, 0xAB, sizeof info);
        MV_CC_DEVICE_INFO before = info;
        QCOMPARE(mvgige::ParseDiscoveryAck(datagram.data(), datagram.size(), kId, 1, &info), expected);
        QVERIFY(std::memcmp(&info, &before, sizeof info) == 0); // the record is not touched
    }

    void readRegisterAck_data()
    {
        QTest::addColumn<Bytes>("datagram");
        QTest::addColumn<mvgige::AckCheck>("expected");
        QTest::addColumn<uint>("value");
        // The value travels high byte first: EF C0 00 0A is read as 0xEFC0000A.
        QTest::newRow("one value") << Ack(0, mvgige::kAckReadReg, kId, Bytes{0xEF, 0xC0, 0x00, 0x0A})
                                   << mvgige::AckCheck::Ok << 0xEFC0000Au;
        QTest::newRow("no value") << Ack(0, mvgige::kAckReadReg, kId, Bytes()) << mvgige::AckCheck::WrongPayload << 0u;
        // The single read wants exactly one value. Several are accepted only by the multi-read
        // parser, which is told how many were asked for.
        QTest::newRow("two values") << Ack(0, mvgige::kAckReadReg, kId, Bytes(8, 1))
                                    << mvgige::AckCheck::WrongPayload << 0u;
        QTest::newRow("three bytes") << Ack(0, mvgige::kAckReadReg, kId, Bytes(3, 1))
                                     << mvgige::AckCheck::WrongPayload << 0u;
        QTest::newRow("write-register ack") << Ack(0, 0x0083, kId, Bytes(4, 1)) << mvgige::AckCheck::WrongAck << 0u;
        QTest::newRow("wrong id") << Ack(0, mvgige::kAckReadReg, 1, Bytes(4, 1)) << mvgige::AckCheck::WrongId << 0u;
        // The payload would read as 0x01010101, but the expected value is 0: a refused read must
        // not hand out what came with it.
        QTest::newRow("access denied") << Ack(0x8006, mvgige::kAckReadReg, kId, Bytes(4, 1))
                                       << mvgige::AckCheck::DeviceStatus << 0u;
        Bytes lying = Ack(0, mvgige::kAckReadReg, kId, Bytes(4, 1));
        Put16(lying, 4, 8);
        QTest::newRow("length field larger than the datagram") << lying << mvgige::AckCheck::LengthMismatch << 0u;
    }

    void readRegisterAck()
    {
        QFETCH(Bytes, datagram);
        QFETCH(mvgige::AckCheck, expected);
        QFETCH(uint, value);
        // Starts at 0, which is also the expected value of the rejected rows, so a value written
        // in spite of a rejection fails the second check.
        uint32_t nValue = 0;
        QCOMPARE(mvgige::ParseReadRegAck(datagram.data(), datagram.size(), kId, &nValue), expected);
        QCOMPARE(uint(nValue), value);
    }

    // A read of several registers: its bytes, and answers with all, some or too many values.
    void multiRead_data()
    {
        QTest::addColumn<Bytes>("datagram");
        QTest::addColumn<mvgige::AckCheck>("expected");
        QTest::addColumn<int>("count");
        // Three registers of 4 bytes each. The values differ, so a changed order is noticed.
        Bytes three(12);
        Put32(three, 0, 1);
        Put32(three, 4, 0xE0000001);
        Put32(three, 8, 5000);
        QTest::newRow("every value") << Ack(0, mvgige::kAckReadReg, kId, three) << mvgige::AckCheck::Ok << 3;
        // Fewer values than asked for still count as Ok, so a caller has to look at the returned
        // count before using the later entries.
        QTest::newRow("first value only") << Ack(0, mvgige::kAckReadReg, kId, Bytes(three.begin(), three.begin() + 4))
                                          << mvgige::AckCheck::Ok << 1;
        // Four values for three registers: the answer is refused as a whole, not cut to three, and
        // nothing is written to the caller's array.
        QTest::newRow("more values than asked") << Ack(0, mvgige::kAckReadReg, kId, Bytes(16, 1))
                                                << mvgige::AckCheck::WrongPayload << 0;
        QTest::newRow("no value") << Ack(0, mvgige::kAckReadReg, kId, Bytes()) << mvgige::AckCheck::WrongPayload << 0;
        // 6 bytes are one value and a half. The count is 0, so the complete first value is not
        // used either.
        QTest::newRow("part of a value") << Ack(0, mvgige::kAckReadReg, kId, Bytes(6, 1))
                                         << mvgige::AckCheck::WrongPayload << 0;
        QTest::newRow("refused") << Ack(0x8003, mvgige::kAckReadReg, kId, Bytes()) << mvgige::AckCheck::DeviceStatus << 0;
        QTest::newRow("wrong id") << Ack(0, mvgige::kAckReadReg, kId + 1, three) << mvgige::AckCheck::WrongId << 0;
    }

    void multiRead()
    {
        QFETCH(Bytes, datagram);
        QFETCH(mvgige::AckCheck, expected);
        QFETCH(int, count);
        // The addresses are not in ascending order, 0x0A00, 0x0D18, 0x0D00, and the expected bytes
        // keep that order. Values come back by position, so a sorted request would assign them to
        // the wrong registers.
        const uint32_t addresses[] = {mvgige::kRegControlPrivilege, mvgige::kRegStreamDestination, mvgige::kRegStreamPort};
        mvgige::MultiReadRequest request;
        // The return value is the number of bytes to send, 8 + 3 * 4 = 20; only that many bytes of
        // the request are compared.
        QCOMPARE(mvgige::MakeMultiRead(kId, addresses, 3, &request), size_t(20));
        const Bytes expectedRequest = {0x42, 0x01, 0x00, 0x80, 0x00, 0x0C, uint8_t(kId >> 8), uint8_t(kId),
                                       0, 0, 0x0A, 0x00, 0, 0, 0x0D, 0x18, 0, 0, 0x0D, 0x00};
        QCOMPARE(Bytes(request.begin(), request.begin() + 20), expectedRequest);
        // With no addresses the size is 0, which tells the caller that there is nothing to send.
        QCOMPARE(mvgige::MakeMultiRead(kId, addresses, 0, &request), size_t(0));
        // 7 occurs in none of the answers above, so an entry that still holds it was not written.
        uint32_t values[3] = {7, 7, 7};
        size_t nCount = 0;
        QCOMPARE(mvgige::ParseMultiReadAck(datagram.data(), datagram.size(), kId, 3, values, &nCount), expected);
        QCOMPARE(int(nCount), count);
        if (count == 3)
            QVERIFY(values[0] == 1 && values[1] == 0xE0000001u && values[2] == 5000);
        if (count == 0)
            QVERIFY(values[0] == 7); // nothing written
    }

    void discoveryWaitFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Needed as a column of its own because constData() of a null QByteArray points to an
        // empty string and is not a null pointer. The unset case could not be told from the empty
        // one through the text alone.
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<int>("expected");
        // Any text that is not a whole number from 1 to 10000 gives the default. It is not
        // clamped: "10001" gives the default and not 10000.
        const int def = mvgige::kDefaultDiscoveryWaitMs;
        QTest::newRow("unset") << QByteArray() << true << def;
        QTest::newRow("empty") << QByteArray("") << false << def;
        QTest::newRow("250") << QByteArray("250") << false << 250;
        QTest::newRow("lowest") << QByteArray("1") << false << 1;
        QTest::newRow("highest") << QByteArray("10000") << false << 10000;
        QTest::newRow("zero") << QByteArray("0") << false << def;
        QTest::newRow("negative") << QByteArray("-5") << false << def;
        QTest::newRow("too large") << QByteArray("10001") << false << def;
        // The whole text has to be a number; the leading 120 is not taken on its own.
        QTest::newRow("trailing text") << QByteArray("120ms") << false << def;
        // Twenty digits do not fit in 64 bits, so the conversion itself overflows, before any
        // comparison with the upper limit.
        QTest::newRow("overflowing") << QByteArray("99999999999999999999") << false << def;
    }

    void discoveryWaitFromEnvironment()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, isNull);
        QFETCH(int, expected);
        QCOMPARE(mvgige::DiscoveryWaitMs(isNull ? nullptr : text.constData()), expected);
    }

    // Without the variable the wait adapts, but only where the sockets tell when each
    // answer arrived: elsewhere late answers could not be taken in the next enumeration, so
    // every discovery waits out the whole ceiling, as before the wait adapted.
    void discoveryWaitRule_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("arrivalTimes");
        QTest::addColumn<int>("ceilingMs");
        QTest::addColumn<int>("quietMs");
        QTest::addColumn<bool>("untilCeiling");
        const int def = mvgige::kDefaultDiscoveryWaitMs, quiet = mvgige::kDiscoveryQuietMs;
        QTest::newRow("adaptive") << QByteArray() << false << true << def << quiet << false;
        // The first discovery keeps the quiet interval in its rule, but bUntilCeiling is set,
        // which the later ones do not have.
        QTest::newRow("adaptive, first") << QByteArray() << true << true << def << quiet << true;
        // A quiet interval of 0 stands for the wait that does not adapt. bUntilCeiling is then
        // false even for the first discovery, as the next row shows.
        QTest::newRow("no arrival times") << QByteArray() << false << false << def << 0 << false;
        QTest::newRow("no arrival times, first") << QByteArray() << true << false << def << 0 << false;
        // A valid number replaces the default ceiling and turns the adapting off, even though
        // arrival times are available.
        QTest::newRow("fixed") << QByteArray("120") << false << true << 120 << 0 << false;
        QTest::newRow("fixed, no arrival times") << QByteArray("120") << true << false << 120 << 0 << false;
    }

    void discoveryWaitRule()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, first);
        QFETCH(bool, arrivalTimes);
        QFETCH(int, quietMs);
        // The start is passed in and not read from the clock inside, so the ceiling can be
        // compared exactly, without allowing for elapsed time.
        const auto start = std::chrono::steady_clock::now();
        const mvgige::WaitRule rule =
            mvgige::DiscoveryWaitRule(start, text.isNull() ? nullptr : text.constData(), first, arrivalTimes);
        QCOMPARE(rule.start, start);
        // QTEST fetches the expected value from the named column itself, which is why ceilingMs
        // and untilCeiling have no QFETCH above.
        QTEST(int(std::chrono::duration_cast<std::chrono::milliseconds>(rule.ceiling - start).count()), "ceilingMs");
        QCOMPARE(rule.nQuietMs, quietMs);
        // The floor goes with the quiet interval: kDiscoveryFloorMs when the wait adapts, 0 when
        // it does not.
        QCOMPARE(rule.nFloorMs, quietMs > 0 ? mvgige::kDiscoveryFloorMs : 0);
        QTEST(rule.bUntilCeiling, "untilCeiling");
    }

    // Codes are told apart by value: two names with one value would be a silent mix-up.
    void errorCodesDistinctAndExplained()
    {
        // A set keeps equal values once, while nCount rises with each table entry. Two names
        // sharing a value therefore leave the set smaller than the count.
        std::set<int> values;
        int nCount = 0;
// Expanded once per entry of MV_SDK_ERROR_TABLE, so a code added to the table is checked without a
// change here. Zero is refused as a code, and the explanation has to match the table's text.
#define CHECK_CODE(name, value, meaning)                                            \
    ++nCount;                                                                       \
    values.insert(name);                                                            \
    QVERIFY2(name != 0, #name);                                                     \
    QCOMPARE(QByteArray(MvSdkErrorMeaning(name)), QByteArray(meaning));
        MV_SDK_ERROR_TABLE(CHECK_CODE)
#undef CHECK_CODE
        QCOMPARE(int(values.size()), nCount);
        // A value outside the table still gets a text, so callers can print the result for codes
        // they do not know.
        QCOMPARE(QByteArray(MvSdkErrorMeaning(12345)), QByteArray("unknown code"));
    }
};

// The .moc include has to follow the class: it is declared in a .cpp file with Q_OBJECT, and
// without the generated code its meta-object would be missing at link time.
DEM_TEST_MAIN(TestGvcpCodec)
#include "tst_gvcp_codec.moc"
