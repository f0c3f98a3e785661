// DeviceEnumMng::Widgets on a model fed with the manager's signals (the fake camera SDK
// answers the cameras added by address): the address check, the details and their hint,
// the copy texts, the add dialog's flow and the icons a plain QTreeView shows.
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

#include <cstring>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>
#include <DeviceEnumMngWidgets/DeviceEnumWidgets.h>

#include "ImageColour.h"

#include "FakeSdkTestCase.h"

using namespace DeviceEnumWidgets;
using FakeCameraSdk::Ip;

namespace {

StructNetWork Lan()
{
    StructNetWork net;
    net.nNetWorkID = 1;
    net.strNetWorkName = "lan0[192.0.2.1]";
    net.strMacAddress = "02:00:00:00:00:01";
    net.strDescription = "veth";
    StructAddressEntry a;
    a.nIp = Ip("192.0.2.1");
    a.nNetmask = Ip("255.255.255.0");
    a.nBroadcast = Ip("192.0.2.255");
    net.vecAddress.append(a);
    return net;
}

StructDeviceInfo Camera(int nId, unsigned int nStatus, unsigned int nStream)
{
    StructDeviceInfo dev;
    dev.nDeviceID = nId;
    dev.nAccessStatus = nStatus;
    dev.nGevSCDA = nStream;
    dev.nGevSCPHostPort = nStream ? 50000 : 0;
    dev.stDevInfo = FakeCameraSdk::GigE(Ip("192.0.2.10") + static_cast<unsigned int>(nId), 0x025E,
                                        0x00010000u + static_cast<unsigned int>(nId), Ip("192.0.2.1"),
                                        qPrintable(QStringLiteral("SN%1").arg(nId)), "<cam>");
    const StructNetWork net = Lan();
    dev.stHostNetInfo.bHostNetFound = true;
    dev.stHostNetInfo.strHostNetName = net.strNetWorkName;
    dev.stHostNetInfo.strHostMacAddress = net.strMacAddress;
    dev.stHostNetInfo.nHostIp = net.vecAddress[0].nIp;
    dev.stHostNetInfo.nHostMask = net.vecAddress[0].nNetmask;
    return dev;
}

// The manager's signals, as a cycle would emit them: one interface, a free camera, a taken
// one whose stream destination was read, a taken one whose was not.
void Feed(QDeviceEnumMng& mng)
{
    emit mng.SigNewNetWork(QVariant::fromValue(Lan()));
    emit mng.SigNewDevice(QVariant::fromValue(Camera(0, 1, 0)));
    emit mng.SigNewDevice(QVariant::fromValue(Camera(1, 2, Ip("192.0.2.200"))));
    emit mng.SigNewDevice(QVariant::fromValue(Camera(2, 2, 0)));
}

} // namespace

class TestWidgets : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    void cameraAddress_data();
    void cameraAddress();
    void detailsSayTheStatusFirstAndHintAtLostReads();
    void copyTexts_data();
    void copyTexts();
    void addDialog_data();
    void addDialog();
    void plainTreeViewShowsTheIcons();
};

void TestWidgets::cameraAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ip");        // empty: refused
    QTest::addColumn<QString>("because");   // a word of the reason
    QTest::newRow("address") << "192.0.2.10" << "192.0.2.10" << "";
    QTest::newRow("spaces around") << " 203.0.113.7 " << "203.0.113.7" << "";
    QTest::newRow("three numbers") << "192.0.2" << "" << "IPv4";
    QTest::newRow("leading zero") << "192.0.2.010" << "" << "IPv4";
    QTest::newRow("beyond 255") << "192.0.2.256" << "" << "IPv4";
    QTest::newRow("a name") << "camera.local" << "" << "IPv4";
    QTest::newRow("unspecified") << "0.0.0.0" << "" << "multicast";
    QTest::newRow("multicast") << "239.192.0.10" << "" << "multicast";
    QTest::newRow("broadcast") << "255.255.255.255" << "" << "broadcast";
}

void TestWidgets::cameraAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, ip);
    QFETCH(QString, because);
    quint32 nIp = 77;
    QString error;
    QCOMPARE(CameraAddressFromText(text, nIp, &error), !ip.isEmpty());
    if (ip.isEmpty()) {
        QCOMPARE(nIp, 77u);
        QVERIFY2(error.contains(because), qPrintable(error));
    } else {
        QCOMPARE(DeviceEnumText::Ipv4Text(nIp), ip);
    }
}

void TestWidgets::detailsSayTheStatusFirstAndHintAtLostReads()
{
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    Feed(mng);
    QDeviceDetailsView view;

    const QString hint = CameraHint(Camera(2, 2, 0));
    QVERIFY(!hint.isEmpty());
    QVERIFY(CameraHint(Camera(1, 2, Ip("192.0.2.200"))).isEmpty());
    QVERIFY(CameraHint(Camera(0, 1, 0)).isEmpty());

    struct Case { int nId; bool bHint; };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        view.setCurrentIndex(model.indexOfDevice(c.nId).siblingAtColumn(QDeviceTreeModel::StatusColumn));
        const QString text = view.toPlainText();
        const QString sentence = DeviceEnumText::AccessStatusSentence(c.nId == 0 ? 1 : 2);
        QVERIFY2(text.startsWith(sentence), qPrintable(text));
        QCOMPARE(text.contains(hint), c.bHint);
        QVERIFY(text.contains(QStringLiteral("SN%1").arg(c.nId)));
        QVERIFY(text.contains(QStringLiteral("<cam>")));   // shown as text, not as markup
        QVERIFY(text.contains(QStringLiteral("lan0[192.0.2.1]")));
    }
    // The view follows its row: the camera's stream destination is read again, the hint goes.
    emit mng.SigUpdateDeviceInfo(QVariant::fromValue(Camera(2, 2, Ip("192.0.2.201"))));
    QVERIFY(!view.toPlainText().contains(hint));
    QVERIFY(view.toPlainText().contains(QStringLiteral("192.0.2.201:50000")));
    view.setCurrentIndex(QModelIndex());
    QVERIFY(view.toPlainText().startsWith(QStringLiteral("Select")));
    view.setCurrentIndex(model.indexOfNetWork(1));
    QVERIFY(view.toPlainText().contains(QStringLiteral("192.0.2.1/24")));
}

void TestWidgets::copyTexts_data()
{
    QTest::addColumn<int>("row");   // camera ID, or -1 for the interface
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("camera address") << 1 << int(CopyField::Address) << "192.0.2.11";
    QTest::newRow("camera MAC") << 1 << int(CopyField::Mac) << "02:5E:00:01:00:01";
    QTest::newRow("camera serial") << 1 << int(CopyField::Serial) << "SN1";
    QTest::newRow("camera key") << 1 << int(CopyField::DurableKey) << "GigE/SN1/02:5E:00:01:00:01";
    QTest::newRow("interface address") << -1 << int(CopyField::Address) << "192.0.2.1/24";
    QTest::newRow("interface MAC") << -1 << int(CopyField::Mac) << "02:00:00:00:00:01";
    QTest::newRow("interface has no serial") << -1 << int(CopyField::Serial) << "";
}

void TestWidgets::copyTexts()
{
    QFETCH(int, row);
    QFETCH(int, field);
    QFETCH(QString, text);
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    Feed(mng);
    const QModelIndex index = row < 0 ? model.indexOfNetWork(1) : model.indexOfDevice(row);
    // Any column of the row gives the same text.
    QCOMPARE(CopyText(index.siblingAtColumn(QDeviceTreeModel::DetailsColumn), CopyField(field)), text);

    QTreeView tree;
    tree.setModel(&model);
    QDeviceCopyActions copy(&tree);
    QVERIFY(!copy.action(CopyField(field))->isEnabled());   // nothing selected
    tree.setCurrentIndex(index);
    QCOMPARE(copy.action(CopyField(field))->isEnabled(), !text.isEmpty());
    QCOMPARE(copy.actions().size(), 4);
}

void TestWidgets::addDialog_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("otherAnswerFirst");   // the model answers another request meanwhile
    QTest::newRow("camera answers") << true << false;
    QTest::newRow("nothing answers") << false << false;
    QTest::newRow("camera answers after another request's answer") << true << true;
    QTest::newRow("nothing answers after another request's answer") << false << true;
}

void TestWidgets::addDialog()
{
    QFETCH(bool, answers);
    QFETCH(bool, otherAnswerFirst);
    const quint32 nIp = Ip("203.0.113.10");
    FakeCameraSdk::FakeCamera camera;
    camera.bHasInfo = answers;
    camera.stInfo = FakeCameraSdk::GigE(nIp, 0x025E, 0x00060006, Ip("192.0.2.1"), "SIM0006", "routed");
    camera.nGetInfoCode = answers ? 0 : -1;
    FakeCameraSdk::SetCamera(FakeCameraSdk::KeyOf(camera.stInfo), camera);

    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    emit mng.SigNewNetWork(QVariant::fromValue(Lan()));
    QAddCameraDialog dialog(&model);
    dialog.show();
    QVERIFY(!dialog.addButton()->isEnabled());
    dialog.addressEdit()->setText(QStringLiteral("203.0.113"));
    QVERIFY(!dialog.addButton()->isEnabled());
    QVERIFY(dialog.message().contains(QStringLiteral("IPv4")));
    dialog.addressEdit()->setText(QStringLiteral("203.0.113.10"));
    QVERIFY(dialog.addButton()->isEnabled());
    QVERIFY(dialog.message().isEmpty());

    QSignalSpy finished(&dialog, &QDialog::finished);
    QSignalSpy result(&model, &QDeviceTreeModel::cameraAdded);
    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    // Asked on the model's thread: the dialog says so, and takes no second click meanwhile.
    QVERIFY(!dialog.addButton()->isEnabled());
    QVERIFY(dialog.message().startsWith(QStringLiteral("Asking 203.0.113.10")));
    if (otherAnswerFirst) {
        // Another part of the application added a camera of another address: not this one.
        emit model.cameraAdded(Ip("203.0.113.99"), 42, QString());
        emit model.cameraAdded(Ip("203.0.113.98"), -1, QStringLiteral("not answering"));
        QCOMPARE(finished.size(), 0);
        QVERIFY(dialog.message().startsWith(QStringLiteral("Asking 203.0.113.10")));
        QVERIFY(!dialog.addButton()->isEnabled());
        QCOMPARE(dialog.addedDeviceId(), -1);
    }
    QVERIFY(result.wait(5000));
    if (answers) {
        QCOMPARE(finished.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(model.indexOfDevice(dialog.addedDeviceId()).isValid());
    } else {
        QCOMPARE(finished.size(), 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.message(), QStringLiteral("203.0.113.10: not answering"));
        QVERIFY(dialog.addButton()->isEnabled());
        QCOMPARE(dialog.addedDeviceId(), -1);
    }
}

void TestWidgets::plainTreeViewShowsTheIcons()
{
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    Feed(mng);
    QTreeView tree;
    tree.setModel(&model);
    tree.setItemDelegate(new QDeviceStatusDelegate(&tree));
    tree.expandAll();
    tree.resize(600, 200);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    const QImage image = tree.grab().toImage();
    QVERIFY2(HasColour(image, StatusColor(1)), "no free-camera icon");
    QVERIFY2(HasColour(image, StatusColor(2)), "no taken-camera icon");
    QVERIFY(!RowIcon(model.indexOfNetWork(1)).isNull());
    QVERIFY(RowIcon(QModelIndex()).isNull());
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestWidgets test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_widgets.moc"
