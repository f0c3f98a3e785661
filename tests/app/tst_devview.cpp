// The viewer on a real X display (Xvfb, started by run-with-xvfb.sh) inside the simulated
// camera network: the tree fills with the network's cameras under their links (the added
// one under the link it answers through), the details pane explains the selected camera, and a
// picture of the window is saved as the test's artifact.
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>
#include <QtGui/QClipboard>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

#include <DeviceEnumMngWidgets/DeviceEnumWidgets.h>

#include "ImageColour.h"

#include "DevViewWindow.h"
#include "SimnetEnv.h"

using DeviceEnumWidgets::StatusColor;

namespace {

QModelIndex FindSerial(const QDeviceTreeModel& model, const QString& strSerial)
{
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex top = model.index(r, 0);
        for (int c = 0; c < model.rowCount(top); ++c) {
            const QModelIndex cam = model.index(c, 0, top);
            if (cam.siblingAtColumn(QDeviceTreeModel::SerialColumn).data().toString() == strSerial)
                return cam;
        }
    }
    return QModelIndex();
}

} // namespace

class TestDevView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void treeHoldsTheNetworksCameras();
    // Last: it moves the camera outside its subnet into it.
    void wrongSubnetCameraFixedFromItsRow();

private:
    SimnetEnv m_env;
};

void TestDevView::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    QString error;
    QVERIFY2(m_env.Load(error), qPrintable(error));
}

void TestDevView::treeHoldsTheNetworksCameras()
{
    const QList<SimCamera> cams = m_env.Cameras();
    const SimCamera routed = m_env.OnlyCamera("routed");
    QVERIFY(routed.nIp != 0);

    QDeviceEnumMng mng;
    DevViewWindow window(&mng);
    QDeviceTreeModel& model = *window.Model();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.SetRefreshInterval(1000);
    mng.Refresh();

    // The routed camera is added from the window: the dialog of the tool bar's action,
    // which refuses a text that is no camera address and closes once the camera is added.
    window.AddAction()->trigger();
    QAddCameraDialog* pDialog = window.findChild<QAddCameraDialog*>();
    QVERIFY(pDialog);
    QVERIFY(pDialog->isVisible());
    pDialog->addressEdit()->setText(QStringLiteral("224.0.0.1"));
    QVERIFY(!pDialog->addButton()->isEnabled());
    pDialog->addressEdit()->setText(DeviceEnumText::Ipv4Text(routed.nIp));
    QVERIFY(pDialog->addButton()->isEnabled());
    QSignalSpy added(pDialog, &QAddCameraDialog::cameraAdded);
    QTest::mouseClick(pDialog->addButton(), Qt::LeftButton);
    QVERIFY(added.wait(10000));
    QVERIFY(model.indexOfDevice(added[0][0].toInt()).isValid());
    // An address on link 1 where nothing answers: the dialog stays open and says so, and so
    // does the status bar (no new cycle meanwhile, whose changes would follow it there).
    window.SetRefreshInterval(0);
    window.AddAction()->trigger();
    QAddCameraDialog* pSilent = nullptr;
    for (QAddCameraDialog* p : window.findChildren<QAddCameraDialog*>()) {
        if (p->isVisible())
            pSilent = p;
    }
    QVERIFY(pSilent);
    pSilent->addressEdit()->setText(QStringLiteral("192.0.2.99"));
    QTest::mouseClick(pSilent->addButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(pSilent->message(), QStringLiteral("192.0.2.99: not answering"), 10000);
    QVERIFY(pSilent->isVisible());
    QCOMPARE(window.LastChangeText(), QStringLiteral("192.0.2.99: not answering"));
    pSilent->close();
    window.SetRefreshInterval(1000);
    QTRY_VERIFY_WITH_TIMEOUT(model.cameraCount() == cams.size() && model.interfaceCount() == 2, 30000);

    // Each camera under the link it is on, with the status of its role; the routed one,
    // added by address, under the last row.
    const QMap<QString, QString> wordOfRole{{"free", "free"}, {"taken", "taken"}, {"othersubnet", "wrong-subnet"},
                                            {"multicast", "multicast"}, {"routed", "free"}};
    for (const SimCamera& cam : cams) {
        const QModelIndex row = FindSerial(model, cam.strSerial);
        QVERIFY2(row.isValid(), qPrintable(cam.strSerial));
        if (cam.strRole == "routed") {
            // Added by address, it sits under the link its answer came through, whose name
            // its record carries.
            const StructDeviceInfo record = row.data(QDeviceTreeModel::RecordRole).value<StructDeviceInfo>();
            QVERIFY(record.bRemoteDevice);
            QCOMPARE(row.parent().data(QDeviceTreeModel::KindRole).toInt(), int(QDeviceTreeModel::InterfaceRow));
            QCOMPARE(record.stHostNetInfo.strHostNetName, row.parent().data().toString());
        } else {
            const QString linkMac = m_env.Value(QStringLiteral("SIMNET_LINK%1_MAC").arg(cam.nLink)).toUpper();
            QCOMPARE(row.parent().siblingAtColumn(QDeviceTreeModel::MacColumn).data().toString().toUpper(), linkMac);
        }
        QCOMPARE(row.siblingAtColumn(QDeviceTreeModel::StatusColumn).data().toString(), wordOfRole.value(cam.strRole));
        QCOMPARE(row.data(QDeviceTreeModel::DurableKeyRole).toString(),
                 QStringLiteral("GigE/%1/%2").arg(cam.strSerial, DeviceEnumText::MacText(cam.nMacHigh, cam.nMacLow)));
        QCOMPARE(row.data().toString(), cam.strName);
    }
    for (int r = 0; r < model.interfaceCount(); ++r)
        QVERIFY(!model.index(r, QDeviceTreeModel::AddressColumn).data().toString().isEmpty());

    // The details pane explains the selected camera: what its status means and what to do.
    const QModelIndex other = FindSerial(model, m_env.OnlyCamera("othersubnet").strSerial);
    window.Tree()->setCurrentIndex(other);
    QVERIFY2(window.DetailsText().contains(DeviceEnumText::AccessStatusSentence(3)), qPrintable(window.DetailsText()));
    QVERIFY(window.DetailsText().contains(m_env.OnlyCamera("othersubnet").strSerial));

    // The context menu's copy actions work on the current row.
    const QModelIndex routedRow = FindSerial(model, routed.strSerial);
    window.Tree()->setCurrentIndex(routedRow);
    QAction* pCopyKey = window.CopyActions()->action(DeviceEnumWidgets::CopyField::DurableKey);
    QVERIFY(pCopyKey && pCopyKey->isEnabled());
    pCopyKey->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), routedRow.data(QDeviceTreeModel::DurableKeyRole).toString());
    window.Tree()->setCurrentIndex(other);

    // The picture, from the X server: the window as the display shows it, icons included.
    QTest::qWait(500);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    QVERIFY(!shot.isNull());
    QCOMPARE(shot.size(), window.size());
    const QImage image = shot.toImage();
    QVERIFY(QDir().mkpath(QStringLiteral(DEM_ARTIFACT_DIR)));
    const QString path = QStringLiteral(DEM_ARTIFACT_DIR "/devview.png");
    QVERIFY(shot.save(path, "PNG"));
    qInfo("screenshot: %s", qPrintable(path));
    QVERIFY2(HasColour(image, StatusColor(1)), "no free-camera icon on the display");
    QVERIFY2(HasColour(image, StatusColor(5)), "no multicast icon on the display");

    // A free camera whose register-read answers are dropped is listed as taken with no
    // stream destination: the details say what that may mean, until its answers pass again.
    const SimCamera free1 = m_env.OnlyCamera("free");
    QVERIFY(free1.nId != 0);
    const QString name = m_env.Value("SIMNET_NAME");
    QString error;
    QSignalSpy changed(&model, &QDeviceTreeModel::cameraChanged);
    QVERIFY2(m_env.Run({"drop-reads", name, QString::number(free1.nId)}, error), qPrintable(error));
    window.Tree()->setCurrentIndex(FindSerial(model, free1.strSerial));
    const QString hint = QStringLiteral("register reads went unanswered");
    QTRY_VERIFY_WITH_TIMEOUT(window.DetailsText().contains(hint), 20000);
    QCOMPARE(FindSerial(model, free1.strSerial).siblingAtColumn(QDeviceTreeModel::StatusColumn).data().toString(),
             QStringLiteral("taken"));
    // The model named the fields that changed, and the status bar shows such a line.
    const int nFreeId = FindSerial(model, free1.strSerial).data(QDeviceTreeModel::DeviceIdRole).toInt();
    bool bStatusChange = false;
    for (const QList<QVariant>& args : changed)
        bStatusChange = bStatusChange || (args[0].toInt() == nFreeId && args[1].toStringList().contains("status"));
    QVERIFY(bStatusChange);
    QVERIFY2(window.LastChangeText().contains(QStringLiteral(" changed: ")), qPrintable(window.LastChangeText()));
    QVERIFY2(m_env.Run({"pass-reads", name, QString::number(free1.nId)}, error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(!window.DetailsText().contains(hint), 20000);
    QCOMPARE(FindSerial(model, free1.strSerial).siblingAtColumn(QDeviceTreeModel::StatusColumn).data().toString(),
             QStringLiteral("free"));
}

// The camera outside its link's subnet offers the fix in its row and first in its menu; the
// dialog comes prefilled with a free address of link 1, Return sends it and the dialog
// shows the outcome; the tree then lists the camera there, free, with the same ID.
void TestDevView::wrongSubnetCameraFixedFromItsRow()
{
    const SimCamera other = m_env.OnlyCamera("othersubnet");
    QVERIFY(other.nIp != 0);
    QDeviceEnumMng mng;
    DevViewWindow window(&mng);
    QDeviceTreeModel& model = *window.Model();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.SetRefreshInterval(1000);
    mng.Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(FindSerial(model, other.strSerial).isValid(), 30000);
    const QModelIndex row = FindSerial(model, other.strSerial);
    const int nId = row.data(QDeviceTreeModel::DeviceIdRole).toInt();
    QCOMPARE(row.data(QDeviceTreeModel::AccessStatusRole).toInt(), 3);

    window.Tree()->setCurrentIndex(row);
    QMenu menu;
    window.FillContextMenu(&menu);
    QCOMPARE(menu.actions().value(0), window.FixAddress()->action());
    QPushButton* pButton = window.FixAddress()->rowButton(row);
    QVERIFY(pButton);
    QTest::mouseClick(pButton, Qt::LeftButton);
    QFixAddressDialog* pDialog = window.FixAddress()->dialogFor(nId);
    QVERIFY(pDialog);
    QVERIFY(QTest::qWaitForWindowExposed(pDialog));

    // The proposal: an address of link 1's subnet, with its mask.
    const quint32 nLink1 = m_env.LinkIp(1);
    QTRY_VERIFY_WITH_TIMEOUT(!pDialog->addressEdit()->text().isEmpty(), 5000);
    quint32 nProposed = 0;
    QVERIFY(DeviceEnumText::Ipv4FromText(pDialog->addressEdit()->text(), nProposed));
    QCOMPARE(pDialog->maskEdit()->text(), QStringLiteral("255.255.255.0"));
    QCOMPARE(nProposed & 0xFFFFFF00u, nLink1 & 0xFFFFFF00u);
    QVERIFY(nProposed != nLink1);

    QSignalSpy finished(pDialog, &QDialog::finished);
    QTest::keyClick(pDialog->addressEdit(), Qt::Key_Return);
    QVERIFY(pDialog->isBusy());
    QTRY_VERIFY_WITH_TIMEOUT(!pDialog->isBusy(), 10000);
    QVERIFY2(pDialog->message().startsWith(QStringLiteral("Done")), qPrintable(pDialog->message()));
    QVERIFY(pDialog->isVisible());
    QCOMPARE(finished.size(), 0);

    // The next cycle lists it at the new address, free, with the same ID; the row's offer goes.
    const QString address = DeviceEnumText::Ipv4Text(nProposed);
    QTRY_COMPARE_WITH_TIMEOUT(model.indexOfDevice(nId).siblingAtColumn(QDeviceTreeModel::AddressColumn).data().toString(),
                              address, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(model.indexOfDevice(nId).data(QDeviceTreeModel::AccessStatusRole).toInt(), 1, 20000);
    QCOMPARE(model.indexOfDevice(nId).siblingAtColumn(QDeviceTreeModel::SerialColumn).data().toString(), other.strSerial);
    QVERIFY(!window.FixAddress()->rowButton(model.indexOfDevice(nId)));
    QTRY_VERIFY2_WITH_TIMEOUT(pDialog->message().contains(QStringLiteral("Now listed at ") + address),
                              qPrintable(pDialog->message()), 10000);
    QVERIFY(QDir().mkpath(QStringLiteral(DEM_ARTIFACT_DIR)));
    QVERIFY(pDialog->grab().save(QStringLiteral(DEM_ARTIFACT_DIR "/fix-address.png"), "PNG"));
    pDialog->close();

    // Any GigE camera's row opens its dialog on a double-click.
    const QModelIndex free = FindSerial(model, m_env.OnlyCamera("free").strSerial);
    const int nFreeId = free.data(QDeviceTreeModel::DeviceIdRole).toInt();
    QVERIFY(!window.FixAddress()->dialogFor(nFreeId));
    const QPoint at = window.Tree()->visualRect(free.siblingAtColumn(QDeviceTreeModel::SerialColumn)).center();
    QTest::mouseClick(window.Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(window.Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QFixAddressDialog* pFree = window.FixAddress()->dialogFor(nFreeId);
    QVERIFY(pFree);
    pFree->close();
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestDevView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devview.moc"
