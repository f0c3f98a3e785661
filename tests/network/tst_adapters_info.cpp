// Our GetAdaptersInfo on real links in a private network namespace, and the GBK text of
// its descriptions.
#include <QtCore/QFile>
#include <QtCore/QTextCodec>
#include <QtTest/QtTest>

#include "AdapterText.h"
#include "IpHelper.h"
#include "PrivateNetNs.h"

#include <net/if.h>

#include <cstdlib>
#include <cstring>

namespace {

// The record buffers come from malloc, which aligns them for the structure, so they must go back
// through free and not delete.
struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};

// Formats as two upper-case digits per byte, so 0x0a becomes "0A". The second bound keeps a wrong
// AddressLength from reading past the array; length 0 gives empty text.
QString MacText(const IP_ADAPTER_INFO& record)
{
    QStringList parts;
    for (std::uint32_t i = 0; i < record.AddressLength && i < MAX_ADAPTER_ADDRESS_LENGTH; ++i)
        parts.append(QString("%1").arg(record.Address[i], 2, 16, QChar('0')).toUpper());
    return parts.join(':');
}

} // namespace

class TestAdaptersInfo : public QObject
{
    Q_OBJECT

private slots:
    // Each test function and data row gets its own namespace, so links never carry over. A skip or
    // failure here keeps the test body from running, which applies to the gbkText rows too.
    void init() { DEM_ENTER_PRIVATE_NETNS(); }

    void listsLinksOfTheNamespace()
    {
        const QString v0 = PrivateNetNs::LinkName("aiv0");
        const QString v1 = PrivateNetNs::LinkName("aiv1");
        const QString br = PrivateNetNs::LinkName("aibr");
        DEM_IP("link", "add", v0, "address", "02:41:49:00:00:01", "type", "veth", "peer", "name", v1, "address",
               "02:41:49:00:00:02");
        // The bridge has no port and stays down, as does v1. Both are expected in the list, so
        // being up is not a condition for it.
        DEM_IP("link", "add", br, "address", "02:41:49:00:00:0a", "type", "bridge");
        DEM_IP("addr", "add", "10.71.1.1/24", "dev", v0);
        DEM_IP("link", "set", v0, "up");

        // Loopback is no adapter: three records of 704 bytes.
        std::uint32_t nSize = 0;
        // A null buffer with size 0 is the size query: it fails with 111 and writes the 2112 bytes
        // needed.
        QCOMPARE(GetAdaptersInfo(nullptr, &nSize), 111u);
        QCOMPARE(nSize, 3u * 704u);
        std::unique_ptr<unsigned char, FreeDeleter> small(static_cast<unsigned char*>(std::malloc(704)));
        // The query above overwrote nSize with 2112, so it is set back to the real size of the
        // small buffer. Room for one record out of three must again give 111 and the full size.
        nSize = 704;
        QCOMPARE(GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(small.get()), &nSize), 111u);
        QCOMPARE(nSize, 3u * 704u);
        QCOMPARE(GetAdaptersInfo(nullptr, nullptr), 87u);

        // nSize still holds the 2112 bytes written by the last 111, so the buffer fits the list
        // exactly.
        std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char*>(std::malloc(nSize)));
        IP_ADAPTER_INFO* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get());
        QCOMPARE(GetAdaptersInfo(first, &nSize), 0u);

        QStringList names, macs, descriptions, addresses;
        int nRecord = 0;
        for (const IP_ADAPTER_INFO* p = first; p != nullptr; p = p->Next, ++nRecord) {
            // Stops a list that loops or is too long before a fourth record would be read outside
            // the buffer.
            QVERIFY(nRecord < 3);
            // Records must lie back to back, each Next pointing to the adjoining one.
            QCOMPARE(static_cast<const void*>(p), static_cast<const void*>(first + nRecord));
            // The terminator is checked before the field is read as a C string below; without one,
            // the read would run on into the following fields.
            QVERIFY(std::memchr(p->Description, 0, sizeof(p->Description)) != nullptr);
            QCOMPARE(p->AddressLength, 6u);
            names.append(QString::fromLatin1(p->AdapterName));
            macs.append(MacText(*p));
            descriptions.append(QString::fromLatin1(p->Description));
            addresses.append(QString::fromLatin1(p->IpAddressList.IpAddress));
        }
        // The kernel numbers a veth's peer first; records follow the interface index.
        QCOMPARE(names, QStringList({v1, v0, br}));
        QCOMPARE(macs, QStringList({"02:41:49:00:00:02", "02:41:49:00:00:01", "02:41:49:00:00:0A"}));
        QCOMPARE(descriptions, QStringList({"veth", "veth", "bridge"}));
        // Only v0 was given an address. It is listed without its prefix length, and links without
        // an address show 0.0.0.0.
        QCOMPARE(addresses, QStringList({"0.0.0.0", "10.71.1.1", "0.0.0.0"}));
        qInfo("descriptions: %s", qPrintable(descriptions.join(", ")));
    }

    // A tun link has no hardware address, so the kernel gives it no link-layer entry; it is
    // still an adapter: listed in index order with AddressLength 0, its driver and address.
    void linkWithoutHardwareAddressListed()
    {
        if (!QFile::exists("/dev/net/tun"))
            QSKIP("this machine has no /dev/net/tun, so no tun link can be made");
        const QString tun = PrivateNetNs::LinkName("aitun");
        const QString v0 = PrivateNetNs::LinkName("aiv0");
        const QString v1 = PrivateNetNs::LinkName("aiv1");
        DEM_IP("link", "add", v0, "address", "02:41:49:00:01:01", "type", "veth", "peer", "name", v1, "address",
               "02:41:49:00:01:02");
        DEM_IP("tuntap", "add", "dev", tun, "mode", "tun");
        DEM_IP("addr", "add", "10.71.2.1/24", "dev", tun);

        std::uint32_t nSize = 0;
        QCOMPARE(GetAdaptersInfo(nullptr, &nSize), 111u);
        QCOMPARE(nSize, 3u * 704u);
        std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char*>(std::malloc(nSize)));
        IP_ADAPTER_INFO* first = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get());
        QCOMPARE(GetAdaptersInfo(first, &nSize), 0u);

        QStringList names;
        const IP_ADAPTER_INFO* record = nullptr;
        // The limit on names ends the walk even if the list loops; a longer list is caught by the
        // size check above.
        for (const IP_ADAPTER_INFO* p = first; p != nullptr && names.size() < 3; p = p->Next) {
            names.append(QString::fromLatin1(p->AdapterName));
            if (names.last() == tun)
                record = p;
        }
        QCOMPARE(names, QStringList({v1, v0, tun}));
        QVERIFY(record != nullptr);
        QCOMPARE(record->AddressLength, 0u);
        QCOMPARE(QString::fromLatin1(record->Description), QString("tun"));
        QCOMPARE(QString::fromLatin1(record->IpAddressList.IpAddress), QString("10.71.2.1"));
        // if_nametoindex runs in the same thread and so in the same namespace. It returns 0 for an
        // unknown name, so the next check rules out two zeros agreeing.
        QCOMPARE(record->Index, if_nametoindex(qPrintable(tun)));
        QVERIFY(record->Index != 0);
    }

    // A fresh namespace holds only loopback, which is not counted as an adapter, so the size query
    // returns 232 instead of 111.
    void emptyNamespaceHasNoData()
    {
        std::uint32_t nSize = 0;
        QCOMPARE(GetAdaptersInfo(nullptr, &nSize), 232u);
    }

    void gbkText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString wang = QString::fromUtf8("网");
        QTest::newRow("ASCII") << "Virtio network device" << "Virtio network device";
        QTest::newRow("Chinese") << QString::fromUtf8("网卡 1") << QString::fromUtf8("网卡 1");
        // The output buffer set up in gbkText leaves 131 bytes for text and one for the
        // terminator.
        QTest::newRow("long ASCII cut at 131 bytes") << QString(200, 'x') << QString(131, 'x');
        // 131 bytes hold 65 two-byte characters; the 66th is dropped whole, not split.
        QTest::newRow("long Chinese cut between characters") << wang.repeated(70) << wang.repeated(65);
        // The single byte shifts the pairs: 1 + 65 * 2 = 131 uses the space fully, while the row
        // above stops at 130.
        QTest::newRow("one byte then Chinese fills 131") << "a" + wang.repeated(70) << "a" + wang.repeated(65);
        // The four UTF-8 bytes are one character, replaced by one question mark, though QString
        // holds it as two units.
        QTest::newRow("outside GBK") << QString::fromUtf8("x\xF0\x9F\x98\x80y") << "x?y";
    }

    void gbkText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        char szOut[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
        // Filled with a non-zero byte so that a terminator found later must have been written by
        // ToGbk and is not left over from the buffer.
        std::memset(szOut, 'Z', sizeof(szOut));
        IpHelperLinux::ToGbk(text.toStdString(), szOut, sizeof(szOut));
        QVERIFY(std::memchr(szOut, 0, sizeof(szOut)) != nullptr);
        // toUnicode reads up to the terminator, so the check above has to come first.
        QCOMPARE(QTextCodec::codecForName("GBK")->toUnicode(szOut), expected);
    }
};

DEM_NETNS_TEST_MAIN(TestAdaptersInfo)
#include "tst_adapters_info.moc"
