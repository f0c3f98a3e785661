// Records and their payloads: defaults, copy semantics, meta-type registration, and a
// record carried through a queued connection across threads. Built with QT_NO_KEYWORDS,
// as some applications are, to show that the public header compiles that way.
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include "DeviceEnumMng/DeviceEnumMng.h"
#include "RecordCompare.h"
#include "TestApplication.h"

namespace {

// Emits one payload from its own thread, like the worker does.
class Emitter : public QObject
{
    Q_OBJECT
public:
    // The test fills this before the object moves to the other thread and that thread starts. From
    // then on only the slot touches it, so it needs no lock.
    StructDeviceInfo stRecord;
Q_SIGNALS:
    void SigRecord(QVariant dataVar);
public Q_SLOTS:
    // The test invokes this by its name as a string, so renaming it or making it a plain method
    // breaks the call at run time, not at compile time.
    void EmitAndChange()
    {
        QVariant dataVar;
        // The variant holds its own copy of the record, and the queued connection stores a copy of
        // the variant in the event. The writes after the emission therefore reach neither.
        dataVar.setValue(stRecord);
        Q_EMIT SigRecord(dataVar);
        // Changing the sender's record after the emission must not reach the receiver.
        stRecord.stHostNetInfo.strHostDescription = "changed by the sender";
        // The three writes cover three kinds of storage: a string with implicitly shared data,
        // bytes held in place inside the SDK structure, and a plain integer.
        stRecord.stDevInfo.SpecialInfo.stGigEInfo.chSerialNumber[0] = 'Z';
        stRecord.nDeviceID = 999;
    }
};

// Each call builds an equal record from scratch. The tests rely on this: they change one copy and
// compare the other with a fresh sample.
StructDeviceInfo SampleDevice()
{
    StructDeviceInfo d;
    d.nDeviceID = 7;
    d.nTLayerType = MV_GIGE_DEVICE;
    d.nAccessStatus = 5;
    d.stDevInfo.nTLayerType = MV_GIGE_DEVICE;
    d.stDevInfo.nMacAddrHigh = 0x1234;
    d.stDevInfo.nMacAddrLow = 0x56789ABC;
    d.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp = 0xC000020B;
    // Copies eight characters and no terminator. The bytes behind them are already zero, because a
    // new record starts with a zeroed stDevInfo.
    std::memcpy(d.stDevInfo.SpecialInfo.stGigEInfo.chSerialNumber, "SER-0001", 8);
    d.stHostNetInfo.bHostNetFound = true;
    d.stHostNetInfo.strHostDescription = "veth";
    d.stHostNetInfo.strHostMacAddress = "02:00:00:00:00:01";
    d.stHostNetInfo.nHostIp = 0xC0000201;
    d.stHostNetInfo.nHostMask = 0xFFFFFF00;
    // The host address with all bits outside the mask set: 0xC0000201 | 0x000000FF gives
    // 0xC00002FF.
    d.stHostNetInfo.nHostBroadcast = 0xC00002FF;
    d.bRemoteDevice = true;
    d.nGevSCDA = 0xEFC0000A;
    d.nGevSCPHostPort = 50010;
    return d;
}

} // namespace

class TestRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deviceDefaults()
    {
        const StructDeviceInfo d;
        QCOMPARE(d.nDeviceID, -1);
        QCOMPARE(d.nTLayerType, 1u);
        QCOMPARE(d.nAccessStatus, 0u);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&d.stDevInfo);
        // Looks at the raw bytes so that the whole union in SpecialInfo is covered, whichever
        // transport's view a reader picks later.
        QVERIFY(std::all_of(bytes, bytes + sizeof(d.stDevInfo), [](unsigned char b) { return b == 0; }));
        QCOMPARE(d.stHostNetInfo.bHostNetFound, false);
        for (const QString* text : {&d.stHostNetInfo.strHostNetName, &d.stHostNetInfo.strHostDescription,
                                    &d.stHostNetInfo.strHostMacAddress}) {
            QVERIFY(text->isEmpty());
            // A default-constructed QString is null as well as empty, so this fails if the record
            // stops giving its strings an explicit empty value.
            QVERIFY(!text->isNull());
        }
        QCOMPARE(d.stHostNetInfo.nHostIp, 0xFFFFFFFFu);
        QCOMPARE(d.stHostNetInfo.nHostMask, 0xFFFFFFFFu);
        QCOMPARE(d.stHostNetInfo.nHostBroadcast, 0xFFFFFFFFu);
        QCOMPARE(d.bRemoteDevice, false);
        QCOMPARE(d.nGevSCDA, 0u);
        QCOMPARE(d.nGevSCPHostPort, 0u);
    }

    void networkDefaults()
    {
        const StructAddressEntry e;
        QCOMPARE(e.nIp, 0xFFFFFFFFu);
        QCOMPARE(e.nNetmask, 0xFFFFFFFFu);
        QCOMPARE(e.nBroadcast, 0xFFFFFFFFu);
        const StructNetWork n;
        for (const QString* text : {&n.strNetWorkName, &n.strDescription, &n.strMacAddress}) {
            QVERIFY(text->isEmpty());
            QVERIFY(!text->isNull());
        }
        QVERIFY(n.vecAddress.isEmpty());
    }

    void copiesAreIndependent()
    {
        StructDeviceInfo source = SampleDevice();
        StructDeviceInfo copy = source;
        QCOMPARE(FirstDifference(source, copy), QString());
        copy.stHostNetInfo.strHostDescription += "x";
        copy.stDevInfo.SpecialInfo.stGigEInfo.chSerialNumber[0] = 'X';
        // Only the copy was changed, so the source must still equal a fresh sample. The clear()
        // below then tests the opposite direction.
        QCOMPARE(FirstDifference(source, SampleDevice()), QString());
        source.stHostNetInfo.strHostMacAddress.clear();
        QCOMPARE(copy.stHostNetInfo.strHostMacAddress, QString("02:00:00:00:00:01"));

        StructNetWork net;
        net.nNetWorkID = 3;
        net.strNetWorkName = "eth0[192.0.2.1]";
        net.vecAddress.append(StructAddressEntry{0xC0000201, 0xFFFFFF00, 0xC00002FF});
        StructNetWork netCopy;
        // Assignment to an existing object, a different path from the copy construction used for
        // the device record above.
        netCopy = net;
        // Writing through the non-const operator[] detaches the shared container first, so net
        // keeps its own first entry.
        netCopy.vecAddress[0].nIp = 1;
        netCopy.strNetWorkName[0] = 'E';
        QCOMPARE(net.vecAddress[0].nIp, 0xC0000201u);
        QCOMPARE(net.strNetWorkName, QString("eth0[192.0.2.1]"));
        net.vecAddress.append(StructAddressEntry());
        QCOMPARE(netCopy.vecAddress.size(), 1);
    }

    void metaTypes()
    {
        // qMetaTypeId registers the type on first use. It has to come before the lookups by name
        // below, which find registered names only.
        const int deviceId = qMetaTypeId<StructDeviceInfo>();
        const int networkId = qMetaTypeId<StructNetWork>();
        QVERIFY(deviceId >= QMetaType::User);
        QVERIFY(networkId >= QMetaType::User);
        QVERIFY(deviceId != networkId);
        QCOMPARE(QMetaType::type("StructDeviceInfo"), deviceId);
        QCOMPARE(QMetaType::type("StructNetWork"), networkId);
        QCOMPARE(QByteArray(QMetaType::typeName(deviceId)), QByteArray("StructDeviceInfo"));
        // The flags are 0x1, 0x2 and 0x100, together 0x103. The exact comparison also fails if a
        // type gains another flag, such as MovableType.
        const int expectedFlags = QMetaType::NeedsConstruction | QMetaType::NeedsDestruction | QMetaType::WasDeclaredAsMetaType;
        QCOMPARE(int(QMetaType::typeFlags(deviceId)), expectedFlags);
        QCOMPARE(int(QMetaType::typeFlags(networkId)), expectedFlags);
        QCOMPARE(expectedFlags, 0x103);
        // The alias that every construction registers again.
        QCOMPARE(qRegisterMetaType<QVariant>("QVariant"), 41);
        QCOMPARE(qRegisterMetaType<QVariant>("QVariant"), 41);

        QVariant payload;
        payload.setValue(SampleDevice());
        QCOMPARE(payload.userType(), deviceId);
        QVERIFY(payload.canConvert<StructDeviceInfo>());
        QVERIFY(!payload.canConvert<StructNetWork>());
    }

    void queuedPayloadArrivesEqualAndIndependent()
    {
        QThread thread;
        Emitter emitter;
        emitter.stRecord = SampleDevice();
        emitter.moveToThread(&thread);
        QList<QVariant> received;
        // Lives in the test's thread, so the lambda runs there and the list is used by one thread
        // only. Being declared after the list, it is destroyed first, which ends the connection
        // before the captured list goes away.
        QObject context;
        connect(&emitter, &Emitter::SigRecord, &context, [&](QVariant v) { received.append(v); },
                Qt::QueuedConnection);
        thread.start();
        // The call waits in the event queue of the emitter's thread and runs once that thread's
        // event loop is up, so it does not matter how fast the thread starts.
        QMetaObject::invokeMethod(&emitter, "EmitAndChange", Qt::QueuedConnection);
        // QTRY_COMPARE processes events while it polls, and that delivers the queued signal. A
        // plain QCOMPARE would still see an empty list.
        QTRY_COMPARE(received.size(), 1);
        thread.quit();
        // quit() only asks the event loop to end. A QThread must not be destroyed while it runs,
        // so the test waits before the locals go out of scope.
        thread.wait();

        StructDeviceInfo got = received[0].value<StructDeviceInfo>();
        QCOMPARE(FirstDifference(got, SampleDevice()), QString());
        // Two extractions of one payload are independent of each other.
        got.nDeviceID = 1;
        got.stHostNetInfo.strHostDescription = "changed by a receiver";
        QCOMPARE(FirstDifference(received[0].value<StructDeviceInfo>(), SampleDevice()), QString());
    }
};

DEM_TEST_MAIN(TestRecords)
#include "tst_records.moc"
