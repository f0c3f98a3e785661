// The adapter description lookup against a scripted GetAdaptersInfo, the network pass's
// use of it (one adapter list per pass, on real links in a private namespace), and the
// text conversion that it decodes descriptions with.
#include <QtTest/QtTest>

#include "CommonLib.h"
#include "DeviceEnumMng/QEnumMngThread.h"
#include "FakeIpHelper.h"
#include "NetworkCycle.h"
#include "PrivateNetNs.h"
#include "TestApplication.h"

// Scripts a fake adapter list and checks what the worker's description lookup returns, how often
// it asks for the list and with which buffer sizes. Table rows supply adapters, forced result
// codes and a reported size; the test loads them into the fake, then calls a fresh worker directly
// through this class. The fake's script and call counter are shared process state, so they are
// cleared before each row and must be set before the worker runs. A separate test runs two network
// passes on real links while the adapter list stays scripted, and the last table covers text
// decoding alone.
class QEnumMngThreadTestAccess
{
public:
    static QString GetAdapterDescription(QEnumMngThread& worker, const QString& strMac)
    {
        return worker.GetAdapterDescription(strMac);
    }
    // Runs one pass synchronously on the calling thread and returns the list by value, so a result
    // kept from one pass can be compared after the next.
    static QVector<StructNetWork> EnumNetWork(QEnumMngThread& worker)
    {
        worker.EnumNetWork();
        return worker.m_vecNetWorks;
    }
};

namespace {

using FakeIpHelper::FakeAdapter;
using FakeIpHelper::NextMode;

struct LookupCase
{
    std::vector<FakeAdapter> vecAdapters;
    // Result codes consumed one per call, in order; once they run out, the fake answers normally.
    // {111, 0} therefore scripts both the first call and its retry.
    std::vector<std::uint32_t> vecForced;
    // Size a 111 reports in place of the real need; 0 keeps the real need.
    std::uint32_t nReportedSize = 0;
};

// Takes the address length from the vector, so an empty vector makes an adapter without an
// address. A row that needs a false length overwrites it afterwards.
FakeAdapter Adapter(const std::string& strDescription, std::vector<std::uint8_t> vecAddress,
                    NextMode eNext = NextMode::Chain)
{
    FakeAdapter adapter;
    adapter.strDescription = strDescription;
    adapter.nAddressLength = static_cast<std::uint32_t>(vecAddress.size());
    adapter.vecAddress = vecAddress;
    adapter.eNext = eNext;
    return adapter;
}

// The two addresses differ only in the last byte, so a comparison that stops early would return
// the wrong adapter.
const std::vector<std::uint8_t> kMacA = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const std::vector<std::uint8_t> kMacB = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F};
const QString kTextA = "00:1A:2B:3C:4D:5E";
const QString kTextB = "00:1A:2B:3C:4D:5F";

} // namespace

// Lets QtTest carry the struct in a data column. It has to stand at global scope, after the
// complete type and before the first addColumn or QFETCH that uses it.
Q_DECLARE_METATYPE(LookupCase)

class TestAdapterLookup : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each data row too, so call counts start from 0 and no leftover
    // forced code reaches the next row.
    void init() { FakeIpHelper::Reset(); }

    void lookup_data()
    {
        QTest::addColumn<LookupCase>("scenario");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("calls");

        const FakeAdapter a = Adapter("Adapter A", kMacA);
        const FakeAdapter b = Adapter("Adapter B", kMacB);
        QTest::newRow("one adapter fits the first buffer") << LookupCase{{a}, {}, 0} << kTextA << "Adapter A" << 1;
        // Two records need 2 * 704 = 1408 bytes but the first call offers 704, hence 111 and a
        // second call.
        QTest::newRow("retry once after 111") << LookupCase{{a, b}, {}, 0} << kTextB << "Adapter B" << 2;
        QTest::newRow("second 111 is a failure") << LookupCase{{a, b}, {111, 111}, 0} << kTextA << "" << 2;
        // A code other than 111 ends the lookup at once: one call, no retry.
        QTest::newRow("other failure") << LookupCase{{a}, {31}, 0} << kTextA << "" << 1;
        QTest::newRow("failure on the retry") << LookupCase{{a, b}, {111, 232}, 0} << kTextA << "" << 2;
        QTest::newRow("no adapter at all") << LookupCase{{}, {}, 0} << kTextA << "" << 1;
        QTest::newRow("no adapter matches") << LookupCase{{a, b}, {}, 0} << "00:1A:2B:3C:4D:60" << "" << 2;
        QTest::newRow("lower-case text never matches") << LookupCase{{a}, {}, 0} << "00:1a:2b:3c:4d:5e" << "" << 1;
        QTest::newRow("empty text matches first adapter without address")
            << LookupCase{{a, Adapter("Tunnel one", {}), Adapter("Tunnel two", {})}, {}, 0} << "" << "Tunnel one" << 2;
        QTest::newRow("first of two equal addresses wins")
            << LookupCase{{b, Adapter("First A", kMacA), Adapter("Second A", kMacA)}, {}, 0} << kTextA << "First A" << 2;
        QTest::newRow("GBK description decoded")
            << LookupCase{{Adapter("\xCD\xF8\xBF\xA8 1", kMacA)}, {}, 0} << kTextA << QString::fromUtf8("网卡 1") << 1;
        QTest::newRow("eight-byte address")
            << LookupCase{{Adapter("Long", {1, 2, 3, 4, 5, 6, 7, 0xFE})}, {}, 0} << "01:02:03:04:05:06:07:FE" << "Long" << 1;

        // Malformed lists.
        QTest::newRow("description without terminator")
            << LookupCase{{Adapter(std::string(132, 'D'), kMacA)}, {}, 0} << kTextA << QString(132, 'D') << 1;
        FakeAdapter longAddress = Adapter("Clamped", {1, 2, 3, 4, 5, 6, 7, 8});
        // Only 8 address bytes exist; the false length checks that the text is built from those 8
        // and not from 200.
        longAddress.nAddressLength = 200;
        QTest::newRow("address length above 8 taken as 8")
            << LookupCase{{longAddress}, {}, 0} << "01:02:03:04:05:06:07:08" << "Clamped" << 1;
        QTest::newRow("next running past the end not followed")
            << LookupCase{{Adapter("A", kMacA, NextMode::IntoEnd), b}, {}, 0} << kTextB << "" << 2;
        QTest::newRow("record before a bad next still found")
            << LookupCase{{Adapter("A", kMacA, NextMode::IntoEnd), b}, {}, 0} << kTextA << "A" << 2;
        QTest::newRow("wild next not followed")
            << LookupCase{{Adapter("A", kMacA, NextMode::Wild), b}, {}, 0} << kTextB << "" << 2;
        // The address sought is in neither record, so the walk can't end on a match and has to
        // stop by itself despite the loop.
        QTest::newRow("looping list ends")
            << LookupCase{{a, Adapter("B", kMacB, NextMode::BackToFirst)}, {}, 0} << "00:00:00:00:00:01" << "" << 2;
        // The forced 111 reports 100 bytes, so the retry passes 100 and succeeds with no record
        // written. The lookup must not read a record out of that buffer.
        QTest::newRow("success into a buffer smaller than a record")
            << LookupCase{{a, b}, {111, 0}, 100} << kTextA << "" << 2;
    }

    void lookup()
    {
        QFETCH(LookupCase, scenario);
        QFETCH(QString, mac);
        QFETCH(QString, expected);
        QFETCH(int, calls);
        FakeIpHelper::SetAdapters(scenario.vecAdapters);
        for (std::uint32_t nCode : scenario.vecForced)
            FakeIpHelper::PushResult(nCode);
        FakeIpHelper::SetReportedSize(scenario.nReportedSize);

        QEnumMngThread worker(nullptr);
        const QString description = QEnumMngThreadTestAccess::GetAdapterDescription(worker, mac);
        QCOMPARE(description, expected);
        // QCOMPARE treats a null and an empty QString as equal, so the "nothing found" rows need
        // this separate check.
        QVERIFY(!description.isNull());
        QCOMPARE(FakeIpHelper::CallCount(), calls);
        // The first call offers one record's room; a retry offers what was asked for.
        const std::vector<std::uint32_t> sizes = FakeIpHelper::PassedSizes();
        // front() needs at least one recorded call; the call count compared above guarantees it,
        // since no row expects 0.
        QCOMPARE(sizes.front(), 704u);
        if (sizes.size() == 2) {
            const std::uint32_t asked = scenario.nReportedSize != 0
                ? scenario.nReportedSize
                : static_cast<std::uint32_t>(704 * scenario.vecAdapters.size());
            QCOMPARE(sizes[1], asked);
        }
    }

    // The pass asks for the adapter list once, whatever the number of interfaces (before,
    // once per interface: a host with n adapters paid 2n calls per cycle), gives each
    // interface the description of its own adapter, and asks anew in the next pass.
    void passFetchesTheAdapterListOnce()
    {
        DEM_ENTER_PRIVATE_NETNS();
        QEnumMngThread worker(nullptr);
        // The fresh namespace holds only loopback, which the pass doesn't list.
        QCOMPARE(QEnumMngThreadTestAccess::EnumNetWork(worker).size(), 0);
        QCOMPARE(FakeIpHelper::CallCount(), 0);   // nothing listed, nothing asked

        const QString a0 = PrivateNetNs::LinkName("ala0"), a1 = PrivateNetNs::LinkName("ala1");
        const QString b0 = PrivateNetNs::LinkName("alb0"), b1 = PrivateNetNs::LinkName("alb1");
        QVERIFY(NetworkCycle::AddVeth(a0, "02:00:00:71:00:01", a1, "02:00:00:71:00:02"));
        QVERIFY(NetworkCycle::AddVeth(b0, "02:00:00:71:00:03", b1, "02:00:00:71:00:04"));
        DEM_IP("addr", "add", "10.71.1.1/24", "dev", a0);
        DEM_IP("addr", "add", "10.71.2.1/24", "dev", a1);
        DEM_IP("addr", "add", "10.71.3.1/24", "dev", b0);
        const auto adapters = [](const std::string& strSecond) {
            // The adapter of b1, which gets no IP address and isn't listed, comes first. Pairing
            // interfaces and adapters by position instead of by address would shift the
            // descriptions.
            return std::vector<FakeAdapter>{Adapter("unlisted", {0x02, 0, 0, 0x71, 0, 0x04}),
                                            Adapter("first", {0x02, 0, 0, 0x71, 0, 0x01}),
                                            Adapter(strSecond, {0x02, 0, 0, 0x71, 0, 0x02}),
                                            Adapter("third", {0x02, 0, 0, 0x71, 0, 0x03})};
        };
        FakeIpHelper::SetAdapters(adapters("second"));

        const QVector<StructNetWork> first = QEnumMngThreadTestAccess::EnumNetWork(worker);
        QCOMPARE(first.size(), 3);
        QCOMPARE(FakeIpHelper::CallCount(), 2);   // one list: one record's room, then the retry
        const QStringList macs{"02:00:00:71:00:01", "02:00:00:71:00:02", "02:00:00:71:00:03"};
        const QStringList descriptions{"first", "second", "third"};
        for (int i = 0; i < macs.size(); ++i) {
            const StructNetWork* pNet = NetworkCycle::ByMac(first, macs[i]);
            QVERIFY2(pNet, qPrintable(macs[i]));
            QCOMPARE(pNet->strDescription, descriptions[i]);
        }

        // Replaces the adapters without a Reset, so the counter runs on: 2 calls from the first
        // pass plus 2 from this one give 4. A list kept from the first pass would leave it at 2
        // and still show the old description.
        FakeIpHelper::SetAdapters(adapters("second, renamed"));
        const QVector<StructNetWork> second = QEnumMngThreadTestAccess::EnumNetWork(worker);
        QCOMPARE(FakeIpHelper::CallCount(), 4);
        const StructNetWork* pRenamed = NetworkCycle::ByMac(second, macs[1]);
        QVERIFY(pRenamed);
        QCOMPARE(pRenamed->strDescription, QString("second, renamed"));
    }

    void char2QString_data()
    {
        QTest::addColumn<QByteArray>("text");
        // A separate flag, because constData() of a default QByteArray points to an empty string
        // and is never null.
        QTest::addColumn<bool>("nullText");
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<QString>("expected");
        QTest::newRow("GBK") << QByteArray("\xCD\xF8\xBF\xA8") << false << QByteArray("GBK") << QString::fromUtf8("网卡");
        QTest::newRow("UTF-8") << QByteArray("\xE7\xBD\x91") << false << QByteArray("UTF-8") << QString::fromUtf8("网");
        QTest::newRow("empty text") << QByteArray("") << false << QByteArray("GBK") << "";
        QTest::newRow("unknown codec") << QByteArray("abc") << false << QByteArray("NoSuchCodec") << "";
        QTest::newRow("null text") << QByteArray() << true << QByteArray("GBK") << "";
    }

    void char2QString()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, nullText);
        QFETCH(QByteArray, codec);
        QFETCH(QString, expected);
        QCOMPARE(VDXInterface::char2QString(nullText ? nullptr : text.constData(), codec.constData()), expected);
    }
};

// Only passFetchesTheAdapterListOnce enters a namespace of its own; the lookup and conversion rows
// need no links.
DEM_NETNS_TEST_MAIN(TestAdapterLookup)
#include "tst_adapter_lookup.moc"
