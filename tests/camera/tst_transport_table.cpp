// The transport table: every row has every entry and its own code, words and statuses;
// every status a row's rule can give is one its row describes; and a code that no row
// claims gets the one defined behaviour of an unknown transport.
#include <QtTest/QtTest>

#include <cstring>

#include "TestApplication.h"
#include "transport/Transport.h"

namespace {

// Answers the probe's steps as told, and counts them.
class ScriptedProbe final : public Transport::AccessProbe
{
public:
    bool bSameSubnet = true;
    bool bAccessible = true;
    bool bMulticast = false;
    mutable int nCalls = 0;

    bool IsSameSubnet(const StructDeviceInfo&) const override { return ++nCalls, bSameSubnet; }
    bool IsAccessibleForControl(const MV_CC_DEVICE_INFO&) const override { return ++nCalls, bAccessible; }
    bool IsMulticastStream(StructDeviceInfo&) const override { return ++nCalls, bMulticast; }
};

StructDeviceInfo Record(unsigned int nTLayerType)
{
    StructDeviceInfo dev;
    dev.nTLayerType = nTLayerType;
    dev.stDevInfo.nTLayerType = nTLayerType;
    return dev;
}

bool Describes(const Transport::Row& row, unsigned int nStatus)
{
    for (int i = 0; i < row.nStatuses; ++i) {
        if (row.pStatuses[i].nStatus == nStatus)
            return true;
    }
    return false;
}

} // namespace

class TestTransportTable : public QObject
{
    Q_OBJECT

private slots:
    void everyRowIsCompleteAndItsOwn();
    void rulesGiveOnlyTheirRowsStatuses();
    void unknownTransport_data();
    void unknownTransport();
};

void TestTransportTable::everyRowIsCompleteAndItsOwn()
{
    QSet<unsigned int> codes, statuses;
    QSet<QString> names, words;
    QVector<const Transport::Row*> rows = Transport::Rows();
    QVERIFY(!rows.isEmpty());
    for (const Transport::Row* pRow : rows) {
        QVERIFY2(Transport::IsComplete(*pRow), pRow->szName);
        QVERIFY2(!codes.contains(pRow->nTLayerType), pRow->szName);
        codes.insert(pRow->nTLayerType);
        names.insert(QString::fromLatin1(pRow->szName).toLower());
        words.insert(QString::fromLatin1(pRow->szTypesWord).toLower());
        QCOMPARE(&Transport::Of(pRow->nTLayerType), pRow);
    }
    QCOMPARE(names.size(), rows.size());
    QCOMPARE(words.size(), rows.size());
    QVERIFY(Transport::HasEveryEntry(Transport::Unknown()));
    // The manager's default mask is every transport: GigE 1 and USB 4.
    QCOMPARE(Transport::AllMask(), static_cast<unsigned int>(MV_GIGE_DEVICE | MV_USB_DEVICE));

    // A status value means one thing: no two rows (the unknown one included) describe it.
    rows.append(&Transport::Unknown());
    for (const Transport::Row* pRow : rows) {
        for (int i = 0; i < pRow->nStatuses; ++i) {
            const Transport::StatusText& s = pRow->pStatuses[i];
            QVERIFY2(!statuses.contains(s.nStatus), qPrintable(QString::number(s.nStatus)));
            statuses.insert(s.nStatus);
            QVERIFY(s.szWord && s.szWord[0]);
            QVERIFY(s.szSentence && QByteArray(s.szSentence).endsWith('.'));
        }
    }
}

void TestTransportTable::rulesGiveOnlyTheirRowsStatuses()
{
    // Every answer of the probe's steps, on records that differ in what the rules read
    // (USB version, device number, added by address): a status that its row does not
    // describe would reach the application as "unknown".
    for (const Transport::Row* pRow : Transport::Rows()) {
        for (int nCase = 0; nCase < 64; ++nCase) {
            StructDeviceInfo dev = Record(pRow->nTLayerType);
            dev.bRemoteDevice = nCase & 1;
            dev.stDevInfo.SpecialInfo.stUsb3Info.nBcdUsb = (nCase & 2) ? 0x300 : 0x210;
            dev.stDevInfo.SpecialInfo.stUsb3Info.nDeviceNumber = (nCase & 4) ? 3 : 0;
            ScriptedProbe probe;
            probe.bSameSubnet = nCase & 8;
            probe.bAccessible = nCase & 16;
            probe.bMulticast = nCase & 32;
            const unsigned int nStatus = pRow->AccessStatus(dev, probe);
            QVERIFY2(Describes(*pRow, nStatus), qPrintable(QStringLiteral("%1 case %2: status %3")
                                                             .arg(pRow->szName).arg(nCase).arg(nStatus)));
        }
    }
}

void TestTransportTable::unknownTransport_data()
{
    QTest::addColumn<unsigned int>("code");
    QTest::newRow("0") << 0u;
    QTest::newRow("2") << 2u;
    QTest::newRow("8") << 8u;
    QTest::newRow("GigE and USB bits together") << 5u;
    QTest::newRow("top bit") << 0x80000000u;
}

void TestTransportTable::unknownTransport()
{
    QFETCH(unsigned int, code);
    QVERIFY(!Transport::Find(code));
    const Transport::Row& row = Transport::Of(code);
    QCOMPARE(&row, &Transport::Unknown());

    StructDeviceInfo dev = Record(code);
    std::memcpy(dev.stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber, "SN-9", 4);
    dev.stDevInfo.SpecialInfo.stUsb3Info.nCtrlInEndPoint = 0;
    // Listed, never probed (not one step of the probe), never the same as itself.
    QVERIFY(row.IsUsable(dev.stDevInfo));
    QVERIFY(!row.bHostInterface);
    ScriptedProbe probe;
    QCOMPARE(row.AccessStatus(dev, probe), 0u);
    QCOMPARE(probe.nCalls, 0);
    QVERIFY(!row.IsSame(dev.stDevInfo, dev.stDevInfo));
    // One key for it, read where the SDK keeps a USB3 camera's serial.
    QCOMPARE(row.KeyText(dev.stDevInfo, false), QStringLiteral(":SN-9"));
    QVERIFY(!row.IsListedTwice(dev.stDevInfo, dev.stDevInfo));
    QVERIFY(!row.IsNumberedApart(dev, {dev, dev}));
    QCOMPARE(row.VariantName(dev), QStringLiteral("type %1").arg(code));
    QVERIFY(row.Fields(dev).isEmpty());
    QCOMPARE(row.Text(dev, Transport::TextField::Serial), QString());
}

DEM_TEST_MAIN(TestTransportTable)
#include "tst_transport_table.moc"
