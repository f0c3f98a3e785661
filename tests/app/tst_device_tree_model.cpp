// QDeviceTreeModel during real cycles of the manager: the fake camera SDK lists the
// cameras, real links in a private network namespace are the host's interfaces, and
// QAbstractItemModelTester checks every change the model announces.
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkInterface>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

#include "FakeSdkTestCase.h"
#include "PrivateNetNs.h"

using FakeCameraSdk::Ip;

namespace {

bool RunCycle(QDeviceEnumMng& mng)
{
    QSignalSpy end(&mng, &QDeviceEnumMng::SigEndEnumThread);
    mng.Refresh();
    return end.wait(10000);
}

// "name{serial,serial}" per top-level row, from the serial column of each camera.
QStringList Shape(const QDeviceTreeModel& model)
{
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex top = model.index(r, 0);
        QStringList serials;
        for (int c = 0; c < model.rowCount(top); ++c)
            serials << model.index(c, QDeviceTreeModel::SerialColumn, top).data().toString();
        serials.sort();
        QString name = top.data().toString();
        name = name.left(name.indexOf('['));   // the link name, without its address
        rows << name + "{" + serials.join(',') + "}";
    }
    return rows;
}

// The cells that dataChanged named, as "row:first-last" below the parent's first cell.
struct ChangeLog
{
    QStringList listCells;
    QMetaObject::Connection connection;
    ChangeLog(QDeviceTreeModel& model)
    {
        connection = QObject::connect(&model, &QAbstractItemModel::dataChanged,
                                      [this](const QModelIndex& a, const QModelIndex& b, const QVector<int>& roles) {
            QCOMPARE(a.parent(), b.parent());
            if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole))
                return;   // the record roles of a whole row, not its texts
            QCOMPARE(a.row(), b.row());
            listCells << QStringLiteral("%1/%2:%3-%4").arg(a.parent().data().toString().section('[', 0, 0))
                             .arg(a.row()).arg(a.column()).arg(b.column());
        });
    }
    ~ChangeLog() { QObject::disconnect(connection); }
};

} // namespace

class TestDeviceTreeModel : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    void cyclesNewUpdateMoveGone();
    void rolesAndRecords();
    void refreshesByItself();
    void linkGoingDownLosesItsAddress();

private:
    bool AddLink(const QString& name, const QString& mac, const QString& address);
    QString m_strA, m_strB, m_strC;
};

bool TestDeviceTreeModel::AddLink(const QString& name, const QString& mac, const QString& address)
{
    // A veth pair; only the first end gets an address, so only it is a listed interface.
    QString error;
    const QString peer = name + "p";
    bool ok = PrivateNetNs::Ip({"link", "add", name, "address", mac, "type", "veth", "peer", "name", peer}, error)
        && PrivateNetNs::Ip({"addr", "add", address, "dev", name}, error)
        && PrivateNetNs::Ip({"link", "set", name, "up"}, error) && PrivateNetNs::Ip({"link", "set", peer, "up"}, error);
    if (!ok) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    // A link is listed with 0.0.0.0 until the kernel turns its carrier on.
    QElapsedTimer timer;
    timer.start();
    while (!(QNetworkInterface::interfaceFromName(name).flags() & QNetworkInterface::IsRunning)) {
        if (timer.elapsed() > 5000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

void TestDeviceTreeModel::cyclesNewUpdateMoveGone()
{
    DEM_ENTER_PRIVATE_NETNS();
    m_strA = PrivateNetNs::LinkName("tma");
    m_strB = PrivateNetNs::LinkName("tmb");
    m_strC = PrivateNetNs::LinkName("tmc");
    QVERIFY(AddLink(m_strA, "02:00:00:00:0a:01", "192.0.2.1/24"));
    QVERIFY(AddLink(m_strB, "02:00:00:00:0b:01", "198.51.100.1/24"));
    QVERIFY(AddLink(m_strC, "02:00:00:00:0c:01", "203.0.113.1/24"));

    const MV_CC_DEVICE_INFO cam1 = FakeCameraSdk::GigE(Ip("192.0.2.11"), 0x025E, 0x00010001, Ip("192.0.2.1"), "SN1", "cam1");
    const MV_CC_DEVICE_INFO cam2 = FakeCameraSdk::GigE(Ip("198.51.100.11"), 0x025E, 0x00020002, Ip("198.51.100.1"), "SN2", "cam2");
    // Found through an address that no listed interface holds: no host interface.
    const MV_CC_DEVICE_INFO cam3 = FakeCameraSdk::GigE(Ip("10.1.1.5"), 0x025E, 0x00030003, Ip("10.1.1.1"), "SN3", "cam3");
    const MV_CC_DEVICE_INFO usb = FakeCameraSdk::Usb("U1", 3, 0x300);
    FakeCameraSdk::SetEnumResult(0, {cam1, cam2, cam3, usb});

    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The last row is there only while it holds cameras.
    QCOMPARE(Shape(model), QStringList());

    // An added camera without a host interface sits under the last row.
    StructDeviceInfo added;
    added.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp = Ip("203.0.113.99");
    QVERIFY(mng.AddRemoteDevice(added) >= 0);
    QCOMPARE(model.cameraCount(), 1);

    // New: every interface and camera.
    QVERIFY(RunCycle(mng));
    const QString other = "Added by address / not on a local link";
    QCOMPARE(Shape(model), (QStringList{m_strA + "{SN1}", m_strB + "{SN2}", m_strC + "{}", other + "{,SN3,U1}"}));
    QCOMPARE(model.interfaceCount(), 3);
    QCOMPARE(model.cameraCount(), 5);

    // Nothing changed: the cycle changes no cell.
    {
        ChangeLog log(model);
        QVERIFY(RunCycle(mng));
        QCOMPARE(log.listCells, QStringList());
    }

    // Update: cam2 is taken by another controller. Its status cell changes, and the first
    // cell, which carries the record; no other cell of any row.
    FakeCameraSdk::FakeCamera taken;
    taken.bAccessible = false;
    taken.mapIntValues["GevSCDA"] = {0, Ip("198.51.100.200")};
    taken.mapIntValues["GevSCPHostPort"] = {0, 50002};
    FakeCameraSdk::SetCamera(FakeCameraSdk::KeyOf(cam2), taken);
    {
        ChangeLog log(model);
        QVERIFY(RunCycle(mng));
        QCOMPARE(log.listCells, (QStringList{m_strB + "/0:0-0", m_strB + "/0:3-3", m_strB + "/0:9-9"}));
    }
    const QModelIndex cam2Index = model.indexOfDevice(model.index(0, 0, model.index(1, 0)).data(QDeviceTreeModel::DeviceIdRole).toInt());
    QCOMPARE(cam2Index.siblingAtColumn(QDeviceTreeModel::StatusColumn).data().toString(), QStringLiteral("taken"));
    QCOMPARE(cam2Index.siblingAtColumn(QDeviceTreeModel::DetailsColumn).data().toString(),
             QStringLiteral("stream to 198.51.100.200:50002"));

    // Move: the address through which cam1 was found moves to link C (link A keeps another
    // one). The camera is the same one, now reached through C: its row moves there.
    // (Deleting a primary address deletes its secondaries: the new one comes after.)
    DEM_IP("addr", "del", "192.0.2.1/24", "dev", m_strA);
    DEM_IP("addr", "add", "192.0.2.9/24", "dev", m_strA);
    DEM_IP("addr", "del", "203.0.113.1/24", "dev", m_strC);
    DEM_IP("addr", "add", "192.0.2.1/24", "dev", m_strC);
    {
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QVERIFY(RunCycle(mng));
        QCOMPARE(moved.size(), 1);
    }
    QCOMPARE(Shape(model), (QStringList{m_strA + "{}", m_strB + "{SN2}", m_strC + "{SN1}", other + "{,SN3,U1}"}));
    QVERIFY(model.index(0, QDeviceTreeModel::AddressColumn).data().toString().contains("192.0.2.9/24"));

    // Gone: cam3 is no longer listed.
    FakeCameraSdk::SetEnumResult(0, {cam1, cam2, usb});
    {
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QVERIFY(RunCycle(mng));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0][0].value<QModelIndex>(), model.otherCamerasIndex());
    }
    QCOMPARE(Shape(model), (QStringList{m_strA + "{}", m_strB + "{SN2}", m_strC + "{SN1}", other + "{,U1}"}));

    // An interface gone with its camera: link B vanishes and cam2 with it.
    DEM_IP("link", "del", m_strB);
    FakeCameraSdk::SetEnumResult(0, {cam1, usb});
    QVERIFY(RunCycle(mng));
    QCOMPARE(Shape(model), (QStringList{m_strA + "{}", m_strC + "{SN1}", other + "{,U1}"}));

    // An interface gone while its camera is still listed: the camera has no host interface
    // any more and waits under the last row. It stays the same row all along (a view keeps
    // it selected): a persistent index follows it.
    const QPersistentModelIndex cam1Row(model.index(0, 0, model.index(1, 0)));
    QCOMPARE(QModelIndex(cam1Row).siblingAtColumn(QDeviceTreeModel::SerialColumn).data().toString(), QStringLiteral("SN1"));
    DEM_IP("link", "del", m_strC);
    QVERIFY(RunCycle(mng));
    QCOMPARE(Shape(model), (QStringList{m_strA + "{}", other + "{,SN1,U1}"}));
    QVERIFY(cam1Row.isValid());
    QCOMPARE(cam1Row.parent(), model.otherCamerasIndex());
    QCOMPARE(QModelIndex(cam1Row).siblingAtColumn(QDeviceTreeModel::SerialColumn).data().toString(), QStringLiteral("SN1"));
    QCOMPARE(model.cameraCount(), 3);
}

void TestDeviceTreeModel::rolesAndRecords()
{
    DEM_ENTER_PRIVATE_NETNS();
    const QString link = PrivateNetNs::LinkName("tmr");
    QVERIFY(AddLink(link, "02:00:00:00:0d:01", "192.0.2.1/24"));
    const MV_CC_DEVICE_INFO cam = FakeCameraSdk::GigE(Ip("192.0.2.11"), 0x025E, 0x00010001, Ip("192.0.2.1"), "SN1", "cam1");
    const MV_CC_DEVICE_INFO usb = FakeCameraSdk::Usb("U1", 3, 0x210);
    FakeCameraSdk::SetEnumResult(0, {cam, usb});

    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(RunCycle(mng));

    const QModelIndex net = model.index(0, 0);
    QCOMPARE(net.data(QDeviceTreeModel::KindRole).toInt(), int(QDeviceTreeModel::InterfaceRow));
    QCOMPARE(net.data().toString(), link + "[192.0.2.1]");
    QCOMPARE(net.siblingAtColumn(QDeviceTreeModel::MacColumn).data().toString(), QStringLiteral("02:00:00:00:0D:01"));
    QCOMPARE(net.siblingAtColumn(QDeviceTreeModel::AddressColumn).data().toString(), QStringLiteral("192.0.2.1/24"));
    QCOMPARE(net.siblingAtColumn(QDeviceTreeModel::DetailsColumn).data().toString(), QStringLiteral("veth"));
    const StructNetWork netRecord = net.data(QDeviceTreeModel::RecordRole).value<StructNetWork>();
    QCOMPARE(netRecord.nNetWorkID, net.data(QDeviceTreeModel::NetWorkIdRole).toInt());
    QCOMPARE(model.indexOfNetWork(netRecord.nNetWorkID), net);

    QCOMPARE(model.rowCount(net), 1);
    const QModelIndex gige = model.index(0, 0, net);
    QCOMPARE(gige.data(QDeviceTreeModel::KindRole).toInt(), int(QDeviceTreeModel::CameraRow));
    QCOMPARE(gige.data().toString(), QStringLiteral("cam1"));
    QCOMPARE(gige.data(QDeviceTreeModel::DurableKeyRole).toString(), QStringLiteral("GigE/SN1/02:5E:00:01:00:01"));
    QCOMPARE(gige.data(QDeviceTreeModel::AccessStatusRole).toInt(), 1);
    QCOMPARE(gige.data(QDeviceTreeModel::StatusSentenceRole).toString(), DeviceEnumText::AccessStatusSentence(1));
    QCOMPARE(gige.siblingAtColumn(QDeviceTreeModel::StatusColumn).data(Qt::ToolTipRole).toString(),
             DeviceEnumText::AccessStatusSentence(1));
    QCOMPARE(gige.siblingAtColumn(QDeviceTreeModel::AddressColumn).data().toString(), QStringLiteral("192.0.2.11"));
    QCOMPARE(gige.siblingAtColumn(QDeviceTreeModel::TransportColumn).data().toString(), QStringLiteral("GigE"));
    // The record role holds the very record of the signal.
    const StructDeviceInfo record = gige.data(QDeviceTreeModel::RecordRole).value<StructDeviceInfo>();
    QCOMPARE(record.nDeviceID, gige.data(QDeviceTreeModel::DeviceIdRole).toInt());
    QVERIFY(record.stHostNetInfo.bHostNetFound);
    QCOMPARE(model.indexOfDevice(record.nDeviceID), gige);

    const QModelIndex usbRow = model.index(0, 0, model.otherCamerasIndex());
    QCOMPARE(model.otherCamerasIndex().data(QDeviceTreeModel::KindRole).toInt(), int(QDeviceTreeModel::OtherCamerasRow));
    QCOMPARE(usbRow.siblingAtColumn(QDeviceTreeModel::TransportColumn).data().toString(), QStringLiteral("USB2"));
    QCOMPARE(usbRow.siblingAtColumn(QDeviceTreeModel::AddressColumn).data().toString(), QStringLiteral("device 3"));
    QCOMPARE(usbRow.siblingAtColumn(QDeviceTreeModel::DetailsColumn).data().toString(),
             QStringLiteral("0000:0000 USB 2.1 (High Speed)"));
    QCOMPARE(usbRow.data(QDeviceTreeModel::DurableKeyRole).toString(), QStringLiteral("USB/U1/-"));
    QCOMPARE(model.headerData(QDeviceTreeModel::StatusColumn, Qt::Horizontal).toString(), QStringLiteral("Status"));
    QVERIFY(!model.indexOfDevice(12345).isValid());
}

void TestDeviceTreeModel::refreshesByItself()
{
    FakeCameraSdk::SetEnumResult(0, {FakeCameraSdk::Usb("U1", 3, 0x300)});
    FakeCameraSdk::SetEnumDelayMs(0);
    QDeviceEnumMng mng;
    mng.setEnumDeviceType(MV_USB_DEVICE);
    QDeviceTreeModel model(&mng);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy cycles(&model, &QDeviceTreeModel::cycleEnded);
    QCOMPARE(model.refreshInterval(), 0);
    model.setRefreshInterval(30);
    QCOMPARE(model.refreshInterval(), 30);
    QTRY_VERIFY_WITH_TIMEOUT(cycles.size() >= 3, 10000);
    QCOMPARE(model.cameraCount(), 1);
    model.setRefreshInterval(0);
    QCOMPARE(model.refreshInterval(), 0);
    // The cycle that may be running ends; then none follows.
    QTest::qWait(200);
    const int nCycles = cycles.size();
    QTest::qWait(300);
    QCOMPARE(cycles.size(), nCycles);
}

// A link set down keeps its IPv4 entry in the kernel; the network pass lists it with
// 0.0.0.0, which the model shows as what it means, and back up it shows its address again.
void TestDeviceTreeModel::linkGoingDownLosesItsAddress()
{
    DEM_ENTER_PRIVATE_NETNS();
    const QString link = PrivateNetNs::LinkName("tmd");
    QVERIFY(AddLink(link, "02:00:00:00:0d:01", "192.0.2.1/24"));
    FakeCameraSdk::SetEnumResult(0, {});
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(RunCycle(mng));
    const QModelIndex row = model.indexOfKey(QStringLiteral("02:00:00:00:0D:01"));
    QVERIFY(row.isValid());
    QCOMPARE(row.data().toString(), link + "[192.0.2.1]");
    QString error;
    QVERIFY2(PrivateNetNs::Ip({"link", "set", link, "down"}, error), qPrintable(error));
    QVERIFY(RunCycle(mng));
    QCOMPARE(row.data().toString(), link + " (down, no IPv4 address)");
    QCOMPARE(row.siblingAtColumn(QDeviceTreeModel::AddressColumn).data().toString(), QString());
    QVERIFY(DeviceEnumText::IsLinkDown(row.data(QDeviceTreeModel::RecordRole).value<StructNetWork>()));
    QVERIFY(!changed.isEmpty());
    QVERIFY2(PrivateNetNs::Ip({"link", "set", link, "up"}, error), qPrintable(error));
    QElapsedTimer timer;
    timer.start();
    while (!(QNetworkInterface::interfaceFromName(link).flags() & QNetworkInterface::IsRunning) && timer.elapsed() < 5000)
        QThread::msleep(10);
    QVERIFY(RunCycle(mng));
    QCOMPARE(row.siblingAtColumn(QDeviceTreeModel::AddressColumn).data().toString(), QStringLiteral("192.0.2.1/24"));
}

DEM_NETNS_TEST_MAIN(TestDeviceTreeModel)
#include "tst_device_tree_model.moc"
