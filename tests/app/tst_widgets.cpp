// DeviceEnumMng::Widgets on a model fed with the manager's signals (the fake camera SDK
// answers the cameras added by address): the address check, the details and their hint,
// the copy texts, the add dialog's flow and the icons a plain QTreeView shows.
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QContextMenuEvent>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

#include <cstring>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>
#include <DeviceEnumMngWidgets/DeviceEnumWidgets.h>

#include "ImageColour.h"

#include "FakeSdkTestCase.h"
#include "LanRecords.h"

using namespace DeviceEnumWidgets;
using FakeCameraSdk::Ip;

namespace {

StructDeviceInfo Camera(int nId, unsigned int nStatus, unsigned int nStream)
{
    StructDeviceInfo dev = LanCamera(nId, nStatus, Ip("192.0.2.10") + static_cast<unsigned int>(nId), "<cam>");
    dev.nGevSCDA = nStream;
    dev.nGevSCPHostPort = nStream ? 50000 : 0;
    return dev;
}

// The manager's signals, as a cycle would emit them: one interface, a free camera, a taken
// one whose stream destination was read, a taken one whose was not.
void Feed(QDeviceEnumMng& mng)
{
    // The interface goes first, so the cameras that name it as their host arrive after it.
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
    void addDialogMessagesFit_data();
    void addDialogMessagesFit();
    void plainTreeViewShowsTheIcons();
    void treeViewExpandsNewGroups();
    void treeViewContextMenu();
    void treeViewFollowsTheKey();
    void treeViewSelectsACamera_data();
    void treeViewSelectsACamera();
    void treeViewSelectsUnderAWindowManager();
};

void TestWidgets::cameraAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ip");        // empty: refused
    QTest::addColumn<QString>("because");   // a word of the reason
    QTest::newRow("address") << "192.0.2.10" << "192.0.2.10" << "";
    QTest::newRow("spaces around") << " 203.0.113.7 " << "203.0.113.7" << "";
    QTest::newRow("three numbers") << "192.0.2" << "" << "IPv4";
    QTest::newRow("leading zero") << "192.0.2.010" << "" << "leading zero";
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
    // A marker value: refused text must leave the output as it was, and accepted text must replace
    // it.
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
    // Manager, model and view are declared in this order so that they are destroyed in reverse,
    // each before the object it reads from.
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    Feed(mng);
    QDeviceDetailsView view;

    const QString hint = CameraHint(Camera(2, 2, 0));
    // Without this check an empty hint would pass the loop below for camera 2, since every string
    // contains the empty one.
    QVERIFY(!hint.isEmpty());
    // Status 2 alone does not bring the hint; the stream destination must be missing too. A free
    // camera has no destination either, yet gets no hint.
    QVERIFY(CameraHint(Camera(1, 2, Ip("192.0.2.200"))).isEmpty());
    QVERIFY(CameraHint(Camera(0, 1, 0)).isEmpty());

    struct Case { int nId; bool bHint; };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
        // The index is moved to the status column to show that the details depend on the row and
        // not on the column that is current.
        view.setCurrentIndex(model.indexOfDevice(c.nId).siblingAtColumn(QDeviceTreeModel::StatusColumn));
        const QString text = view.toPlainText();
        // Feed() gave camera 0 status 1 and the other two status 2.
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
    // Camera() pairs any non-zero destination with port 50000. No event loop runs between the
    // signal and this check, so the view has to be up to date as soon as the emit returns.
    QVERIFY(view.toPlainText().contains(QStringLiteral("192.0.2.201:50000")));
    view.setCurrentIndex(QModelIndex());
    // An invalid index must clear the camera's details and bring back the prompt.
    QVERIFY(view.toPlainText().startsWith(QStringLiteral("Select")));
    view.setCurrentIndex(model.indexOfNetWork(1));
    QVERIFY(view.toPlainText().contains(QStringLiteral("192.0.2.1/24")));
}

void TestWidgets::copyTexts_data()
{
    QTest::addColumn<int>("row");   // camera ID, or -1 for the interface
    // The enum travels as an int, so CopyField need not be registered as a metatype for the test
    // table.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("camera address") << 1 << int(CopyField::Address) << "192.0.2.11";
    QTest::newRow("camera MAC") << 1 << int(CopyField::Mac) << "02:5E:00:01:00:01";
    QTest::newRow("camera serial") << 1 << int(CopyField::Serial) << "SN1";
    // The key joins transport, serial and MAC with slashes. It holds no IP address, so a camera
    // keeps its key when its address changes.
    QTest::newRow("camera key") << 1 << int(CopyField::DurableKey) << "GigE/SN1/02:5E:00:01:00:01";
    QTest::newRow("interface address") << -1 << int(CopyField::Address) << "192.0.2.1/24";
    QTest::newRow("interface MAC") << -1 << int(CopyField::Mac) << "02:00:00:00:00:01";
    // An empty text means that the row has nothing to copy for this field, and copyTexts() then
    // expects the action to be disabled.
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
    // The index was set after the actions were created, so they must follow the view's current
    // row. An action is enabled exactly when there is text to copy.
    QCOMPARE(copy.action(CopyField(field))->isEnabled(), !text.isEmpty());
    // An action that does not fit the row is disabled, not removed, so the count is the same for
    // cameras and interfaces.
    QCOMPARE(copy.actions().size(), 4);
}

void TestWidgets::addDialog_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<bool>("byReturn");           // Return in the address field instead of a click on Add
    QTest::addColumn<bool>("otherAnswerFirst");   // the model answers another request meanwhile
    QTest::newRow("camera answers, click") << true << false << false;
    QTest::newRow("nothing answers, click") << false << false << false;
    QTest::newRow("camera answers, Return") << true << true << false;
    QTest::newRow("nothing answers, Return") << false << true << false;
    QTest::newRow("camera answers after another request's answer") << true << false << true;
    QTest::newRow("nothing answers after another request's answer") << false << true << true;
}

// The dialog as an application opens it (createAction: deleted when closed), active, with
// the focus in the address field.
void TestWidgets::addDialog()
{
    QFETCH(bool, answers);
    QFETCH(bool, byReturn);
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
    QWidget window;
    QAction* pAction = QAddCameraDialog::createAction(&model, &window);
    window.show();
    pAction->trigger();
    QPointer<QAddCameraDialog> dialog = window.findChild<QAddCameraDialog*>();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    dialog->addressEdit()->setFocus();
    QTRY_VERIFY(dialog->addressEdit()->hasFocus());

    QVERIFY(!dialog->addButton()->isEnabled());
    QTest::keyClicks(dialog->addressEdit(), QStringLiteral("203.0.113"));
    QVERIFY(!dialog->addButton()->isEnabled());
    QVERIFY(dialog->message().contains(QStringLiteral("IPv4")));
    // Return on a text that is not an address asks nothing and keeps the dialog.
    QTest::keyClick(dialog->addressEdit(), Qt::Key_Return);
    QVERIFY(dialog && dialog->isVisible());
    QTest::keyClicks(dialog->addressEdit(), QStringLiteral(".10"));
    QVERIFY(dialog->addButton()->isEnabled());
    QVERIFY(dialog->message().isEmpty());

    QSignalSpy finished(dialog.data(), &QDialog::finished);
    QSignalSpy result(&model, &QDeviceTreeModel::cameraAdded);
    if (byReturn)
        QTest::keyClick(dialog->addressEdit(), Qt::Key_Return);
    else
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    // Asked on the model's thread: the dialog says so, stays, and takes no second request
    // meanwhile (a second Return neither asks again nor closes it).
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(finished.size(), 0);
    QVERIFY(!dialog->addButton()->isEnabled());
    QVERIFY(dialog->message().startsWith(QStringLiteral("Asking 203.0.113.10")));
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog.data(), Qt::Key_Return);
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(finished.size(), 0);
    if (otherAnswerFirst) {
        // Another part of the application added a camera of another address: not this one.
        emit model.cameraAdded(Ip("203.0.113.99"), 42, QString());
        emit model.cameraAdded(Ip("203.0.113.98"), -1, QStringLiteral("not answering"));
        QCOMPARE(finished.size(), 0);
        QVERIFY(dialog->message().startsWith(QStringLiteral("Asking 203.0.113.10")));
        QVERIFY(!dialog->addButton()->isEnabled());
        QCOMPARE(dialog->addedDeviceId(), -1);
        result.clear();
    }
    QVERIFY(result.wait(5000));
    QCOMPARE(result.size(), 1);
    if (answers) {
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        QVERIFY(model.indexOfDevice(result.at(0).at(1).toInt()).isValid());
    } else {
        QVERIFY(dialog);
        QCOMPARE(finished.size(), 0);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->message(), QStringLiteral("203.0.113.10: not answering"));
        QVERIFY(dialog->addButton()->isEnabled());
        QCOMPARE(dialog->addedDeviceId(), -1);
        // The outcome shown, the same key asks again.
        QTest::keyClick(dialog->addressEdit(), Qt::Key_Return);
        QVERIFY(dialog->message().startsWith(QStringLiteral("Asking 203.0.113.10")));
        QVERIFY(result.wait(5000));
        QCOMPARE(dialog->message(), QStringLiteral("203.0.113.10: not answering"));
    }
}

// Every message the dialog can show fits in it at the size it opens with.
void TestWidgets::addDialogMessagesFit_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("not an address") << "192.0.2";
    QTest::newRow("leading zero") << "192.0.2.099";
    QTest::newRow("multicast") << "239.192.0.10";
}

void TestWidgets::addDialogMessagesFit()
{
    QFETCH(QString, text);
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    QAddCameraDialog dialog(&model);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.addressEdit()->setText(text);
    QVERIFY(!dialog.message().isEmpty());
    QLabel* pLabel = nullptr;
    for (QLabel* pChild : dialog.findChildren<QLabel*>())
        pLabel = pChild->text() == dialog.message() ? pChild : pLabel;
    QVERIFY(pLabel);
    QTRY_VERIFY2(pLabel->height() >= pLabel->heightForWidth(pLabel->width()),
                 qPrintable(QStringLiteral("%1 px for %2 px of text").arg(pLabel->height())
                                .arg(pLabel->heightForWidth(pLabel->width()))));
    QVERIFY(pLabel->geometry().bottom() <= dialog.rect().bottom());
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
    // Drawn once per status and kept, not at every paint.
    QCOMPARE(StatusIcon(1).cacheKey(), StatusIcon(1).cacheKey());
    QVERIFY(StatusIcon(1).cacheKey() != StatusIcon(2).cacheKey());
    QCOMPARE(RowIcon(model.indexOfDevice(0)).cacheKey(), StatusIcon(1).cacheKey());
    QCOMPARE(InterfaceIcon().cacheKey(), RowIcon(model.indexOfNetWork(1)).cacheKey());
}

namespace {

QString CurrentKey(const QAbstractItemView& view)
{
    return view.currentIndex().siblingAtColumn(0).data(QDeviceTreeModel::DurableKeyRole).toString();
}

const char* const kKey1 = "GigE/SN1/02:5E:00:01:00:01";
const char* const kKey2 = "GigE/SN2/02:5E:00:01:00:02";

// A camera of Camera() moved off the interface: under the last row.
StructDeviceInfo Unplaced(int nId)
{
    StructDeviceInfo dev = Camera(nId, 1, 0);
    dev.stHostNetInfo = StructHostNetInfo();
    return dev;
}

// The texts of the popup menu that opens for a context-menu event at pos.
QStringList ContextMenuTexts(QDeviceTreeView& tree, const QPoint& pos)
{
    QStringList texts;
    QTimer::singleShot(0, &tree, [&texts] {
        auto* pMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!pMenu)
            return;
        for (QAction* pAction : pMenu->actions())
            texts.append(pAction->isSeparator() ? QStringLiteral("|")
                                                : pAction->text() + (pAction->isEnabled() ? "" : " (off)"));
        pMenu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, tree.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(tree.viewport(), &event);
    return texts;
}

} // namespace

// Every group is expanded when it is listed and when its first camera comes, except one
// the user collapsed; the view draws the status icons.
void TestWidgets::treeViewExpandsNewGroups()
{
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    QDeviceTreeView tree(&model);
    tree.resize(600, 300);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    emit mng.SigNewNetWork(QVariant::fromValue(Lan()));
    QVERIFY(tree.isExpanded(model.indexOfNetWork(1)));
    emit mng.SigNewDevice(QVariant::fromValue(Camera(0, 1, 0)));
    QVERIFY(tree.isExpanded(model.indexOfNetWork(1)));
    QVERIFY(tree.visualRect(model.indexOfDevice(0)).isValid());
    // A camera with no host interface: the last row comes, expanded.
    emit mng.SigNewDevice(QVariant::fromValue(Unplaced(5)));
    QVERIFY(tree.isExpanded(model.otherCamerasIndex()));
    // Collapsed by the user, the group stays so when cameras come or move in.
    tree.collapse(model.indexOfNetWork(1));
    emit mng.SigNewDevice(QVariant::fromValue(Camera(1, 2, Ip("192.0.2.200"))));
    emit mng.SigUpdateDeviceInfo(QVariant::fromValue(Camera(5, 1, 0)));
    QVERIFY(!tree.isExpanded(model.indexOfNetWork(1)));
    tree.expand(model.indexOfNetWork(1));
    QVERIFY(tree.visualRect(model.indexOfDevice(5)).isValid());

    const QImage image = tree.grab().toImage();
    QVERIFY2(HasColour(image, StatusColor(1)), "no free-camera icon");
    QVERIFY2(HasColour(image, StatusColor(2)), "no taken-camera icon");
}

// The copy actions of the row under the pointer, then the view's own actions.
void TestWidgets::treeViewContextMenu()
{
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    Feed(mng);
    QDeviceTreeView tree(&model);
    QAction refresh(QStringLiteral("Refresh now"));
    tree.addAction(&refresh);
    tree.resize(600, 300);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    const QRect camera = tree.visualRect(model.indexOfDevice(1));
    QCOMPARE(ContextMenuTexts(tree, camera.center()),
             QStringList({"Copy address", "Copy MAC", "Copy serial number", "Copy durable key", "|", "Refresh now"}));
    QCOMPARE(CurrentKey(tree), QString::fromLatin1(kKey1));
    const QRect lan = tree.visualRect(model.indexOfNetWork(1));
    QCOMPARE(ContextMenuTexts(tree, lan.center()),
             QStringList({"Copy address", "Copy MAC", "Copy serial number (off)", "Copy durable key", "|", "Refresh now"}));
}

// The row chosen is followed by its key: gone with the camera, back with it, across moves;
// a neighbour that Qt makes current meanwhile does not take its place.
void TestWidgets::treeViewFollowsTheKey()
{
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    Feed(mng);
    QDeviceTreeView tree(&model);
    tree.setCurrentIndex(model.indexOfDevice(1));
    QCOMPARE(tree.followedKey(), QString::fromLatin1(kKey1));

    emit mng.SigDeleteDevice(QVariant::fromValue(Camera(1, 2, Ip("192.0.2.200"))));
    emit mng.SigEndEnumThread();
    QVERIFY(!tree.currentIndex().isValid());
    QVERIFY(tree.selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(tree.followedKey(), QString::fromLatin1(kKey1));
    // The focus comes back to the view meanwhile: Qt makes the first row current.
    QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&tree, &focus);
    QCOMPARE(tree.followedKey(), QString::fromLatin1(kKey1));

    // Listed again in a later cycle, without a host interface at first, then under its link.
    StructDeviceInfo back = Unplaced(1);
    emit mng.SigNewDevice(QVariant::fromValue(back));
    QCOMPARE(CurrentKey(tree), QString::fromLatin1(kKey1));
    emit mng.SigUpdateDeviceInfo(QVariant::fromValue(Camera(1, 2, Ip("192.0.2.200"))));
    emit mng.SigEndEnumThread();
    QCOMPARE(CurrentKey(tree), QString::fromLatin1(kKey1));
    QCOMPARE(tree.currentIndex().parent(), model.indexOfNetWork(1));

    // The user's choice is followed from then on.
    tree.setCurrentIndex(model.indexOfDevice(2));
    QCOMPARE(tree.followedKey(), QString::fromLatin1(kKey2));
}

void TestWidgets::treeViewSelectsACamera_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("twoWithTheSerial");
    QTest::addColumn<bool>("userChoosesFirst");
    QTest::addColumn<QString>("selected");   // key of the row current at the end; empty: none
    QTest::newRow("serial") << "SN1" << false << false << kKey1;
    QTest::newRow("key") << kKey1 << false << false << kKey1;
    QTest::newRow("serial two cameras have") << "SN1" << true << false << "";
    QTest::newRow("key of one of them") << kKey1 << true << false << kKey1;
    QTest::newRow("the user chose meanwhile") << "SN1" << false << true << kKey2;
    QTest::newRow("no such camera") << "SN9" << false << false << "";
}

// selectCamera before the camera is listed (as devview --select does), met when it comes.
void TestWidgets::treeViewSelectsACamera()
{
    QFETCH(QString, wanted);
    QFETCH(bool, twoWithTheSerial);
    QFETCH(bool, userChoosesFirst);
    QFETCH(QString, selected);
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    QDeviceTreeView tree(&model);
    emit mng.SigNewNetWork(QVariant::fromValue(Lan()));
    emit mng.SigNewDevice(QVariant::fromValue(Camera(2, 1, 0)));
    QVERIFY(!tree.selectCamera(wanted));
    QCOMPARE(tree.pendingCamera(), wanted);
    if (userChoosesFirst)
        tree.setCurrentIndex(model.indexOfDevice(2));
    else
        tree.setCurrentIndex(QModelIndex());
    emit mng.SigEndEnumThread();
    emit mng.SigNewDevice(QVariant::fromValue(Camera(1, 1, 0)));
    if (twoWithTheSerial) {
        StructDeviceInfo other = Camera(3, 1, 0);   // another maker's camera, the same serial
        std::strcpy(reinterpret_cast<char*>(other.stDevInfo.SpecialInfo.stGigEInfo.chSerialNumber), "SN1");
        emit mng.SigNewDevice(QVariant::fromValue(other));
        QVERIFY(!model.indexOfSerial(QStringLiteral("SN1")).isValid());
    } else {
        QCOMPARE(model.indexOfSerial(QStringLiteral("SN1")), model.indexOfDevice(1));
    }
    emit mng.SigEndEnumThread();
    QCOMPARE(CurrentKey(tree), selected);
    // Met or dropped by the user's choice, the wish is gone; otherwise it still waits.
    QCOMPARE(tree.pendingCamera().isEmpty(), !selected.isEmpty());
    // Listed already, a camera is selected at once.
    QVERIFY(tree.selectCamera(QString::fromLatin1(kKey2)));
    QCOMPARE(CurrentKey(tree), QString::fromLatin1(kKey2));
}

// Under a window manager the window is activated and the view gets the focus, whereupon Qt
// makes the first row (the interface) current before the camera is listed; the camera asked
// for is still the one selected.
void TestWidgets::treeViewSelectsUnderAWindowManager()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X display (the Linux tree runs this suite on Xvfb)");
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        QSKIP("no openbox (Debian package openbox)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString started = dir.filePath(QStringLiteral("started"));
    QProcess wm;
    wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wm.start(QStringLiteral("openbox"), {"--sm-disable", "--startup", "touch " + started});
    QVERIFY(wm.waitForStarted());
    const auto stop = qScopeGuard([&wm] {
        wm.terminate();
        if (!wm.waitForFinished(5000)) {
            wm.kill();
            wm.waitForFinished();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 20000);

    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    QWidget window;
    auto* pTree = new QDeviceTreeView(&model, &window);
    auto* pLayout = new QVBoxLayout(&window);
    pLayout->addWidget(pTree);
    emit mng.SigNewNetWork(QVariant::fromValue(Lan()));
    pTree->selectCamera(QStringLiteral("SN2"));
    window.resize(600, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window, 20000));
    QTRY_VERIFY(pTree->hasFocus());
    QTRY_VERIFY(pTree->currentIndex().isValid());   // Qt's pick on focus: the interface
    emit mng.SigNewDevice(QVariant::fromValue(Camera(1, 1, 0)));
    emit mng.SigNewDevice(QVariant::fromValue(Camera(2, 1, 0)));
    emit mng.SigEndEnumThread();
    QCOMPARE(CurrentKey(*pTree), QString::fromLatin1(kKey2));
    QCOMPARE(pTree->selectionModel()->selectedRows().value(0), model.indexOfDevice(2));
}

// Widgets need a QApplication, and it must exist before any of them is built. The exit code is the
// result of qExec(), which is non-zero when a test fails.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestWidgets test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_widgets.moc"
