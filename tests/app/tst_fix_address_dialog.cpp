// The "Fix address..." dialog and actions of DeviceEnumMng::Widgets. The dialog is answered
// by a table standing in for the manager (what ForceIp and ProposeIp report), so every
// outcome can be shown without a camera; the actions run on a tree model fed with the
// manager's signals, and one test goes through the real model and manager for a camera
// that its worker never listed (answered "not sent" without a packet).
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeView>

#include <functional>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>
#include <DeviceEnumMngWidgets/DeviceEnumWidgets.h>

#include "FakeSdkTestCase.h"
#include "LanRecords.h"

using FakeCameraSdk::Ip;
using namespace DeviceEnumText;

namespace {

// A GigE camera reached through lan0 (192.0.2.1/24), at nIp/24 with this status.
StructDeviceInfo Camera(int nId, unsigned int nStatus, const char* szIp)
{
    return LanCamera(nId, nStatus, Ip(szIp), "cam");
}

StructDeviceInfo UsbCamera(int nId)
{
    StructDeviceInfo dev;
    dev.nDeviceID = nId;
    dev.nTLayerType = MV_USB_DEVICE;
    dev.nAccessStatus = Usb3Free;
    dev.stDevInfo = FakeCameraSdk::Usb("USB0001");
    return dev;
}

StructIpProposal Proposal(int nId, const char* szIp, const char* szGateway = "192.0.2.254")
{
    StructIpProposal p;
    p.nDeviceID = nId;
    p.bFound = true;
    p.nIp = Ip(szIp);
    p.nNetmask = Ip("255.255.255.0");
    p.nGateway = szGateway ? Ip(szGateway) : 0;
    return p;
}

// Stands in for the manager behind a dialog: keeps every request and answers each, on the
// next turn of the event loop as the manager's signal would, with the outcome set (or not
// at all while bAnswer is false).
struct FakeAnswers
{
    QVector<StructForceIpRequest> vecRequests;
    int nProposalsAsked = 0;
    bool bAnswer = true;
    StructForceIpResult stNext;

    void Attach(QFixAddressDialog& dialog)
    {
        QObject::connect(&dialog, &QFixAddressDialog::proposalRequested, [this](int) { ++nProposalsAsked; });
        QObject::connect(&dialog, &QFixAddressDialog::forceIpRequested, &dialog,
                         [this, pDialog = &dialog](int nDeviceID, const StructForceIpRequest& stRequest) {
            vecRequests.append(stRequest);
            if (!bAnswer)
                return;
            StructForceIpResult r = stNext;
            r.nDeviceID = nDeviceID;
            r.stRequest = stRequest;
            QTimer::singleShot(0, pDialog, [pDialog, r] { pDialog->showResult(r); });
        });
    }
};

void FillValid(QFixAddressDialog& dialog, const char* szIp = "192.0.2.50")
{
    dialog.addressEdit()->setText(QString::fromLatin1(szIp));
    dialog.maskEdit()->setText(QStringLiteral("255.255.255.0"));
    dialog.gatewayEdit()->clear();
}

// The manager's signals as a cycle emits them: lan0 with a camera outside its subnet, a
// free one, a taken one, and a USB camera.
void Feed(QDeviceEnumMng& mng)
{
    emit mng.SigNewNetWork(QVariant::fromValue(Lan()));
    emit mng.SigNewDevice(QVariant::fromValue(Camera(0, GigEWrongSubnet, "203.0.113.130")));
    emit mng.SigNewDevice(QVariant::fromValue(Camera(1, GigEFree, "192.0.2.11")));
    emit mng.SigNewDevice(QVariant::fromValue(Camera(2, GigETaken, "192.0.2.12")));
    emit mng.SigNewDevice(QVariant::fromValue(UsbCamera(3)));
    emit mng.SigEndEnumThread();
}

} // namespace

class TestFixAddressDialog : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    void outcomeShownInTheDialog_data();
    void outcomeShownInTheDialog();
    void returnNeverCloses_data();
    void returnNeverCloses();
    void closeClickedCloses();
    void fields_data();
    void fields();
    void cameraInUseNeedsTheExplicitChoice_data();
    void cameraInUseNeedsTheExplicitChoice();
    void prefilledFromTheProposal();
    void offeredOnGigECamerasFirstWhereTheSubnetIsWrong();
    void throughTheModelAndManager();
};

void TestFixAddressDialog::outcomeShownInTheDialog_data()
{
    QTest::addColumn<unsigned int>("outcome");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("waitedMs");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("dhcp");
    QTest::addColumn<QStringList>("says");   // parts of the message
    QTest::newRow("done") << unsigned(ForceIpDone) << QString() << 120 << false << false
                          << QStringList{"Done", "192.0.2.50/24", "120 ms", "until it restarts", "next cycle"};
    QTest::newRow("done, kept") << unsigned(ForceIpDone) << QString() << 300 << true << false
                                << QStringList{"Done", "192.0.2.50/24", "kept after restart"};
    QTest::newRow("done, DHCP") << unsigned(ForceIpDone) << QString() << 80 << false << true
                                << QStringList{"Done", "DHCP"};
    QTest::newRow("no answer") << unsigned(ForceIpNoAnswer) << QStringLiteral("no answer at 192.0.2.50.") << 3000
                               << false << false << QStringList{"No answer", "3000 ms"};
    QTest::newRow("refused") << unsigned(ForceIpRefused)
                             << QStringLiteral("The camera refused the write (access denied).") << 40 << true << false
                             << QStringList{"Refused", "access denied"};
    QTest::newRow("not sent") << unsigned(ForceIpNotSent)
                              << QStringLiteral("192.0.2.12 is the address of camera 2.") << 0 << false << false
                              << QStringList{"Not sent", "camera 2"};
}

// Each outcome: progress while asked, then the outcome in the dialog, which stays open and
// can send again; only "done" reports the fixed address.
void TestFixAddressDialog::outcomeShownInTheDialog()
{
    QFETCH(unsigned int, outcome);
    QFETCH(QString, reason);
    QFETCH(int, waitedMs);
    QFETCH(bool, keep);
    QFETCH(bool, dhcp);
    QFETCH(QStringList, says);

    QFixAddressDialog dialog(Camera(0, GigEWrongSubnet, "203.0.113.130"));
    FakeAnswers answers;
    answers.stNext.nOutcome = outcome;
    answers.stNext.strReason = reason;
    answers.stNext.nWaitedMs = waitedMs;
    answers.Attach(dialog);
    dialog.show();
    FillValid(dialog);
    dialog.keepCheck()->setChecked(keep);
    dialog.dhcpCheck()->setChecked(dhcp);
    QVERIFY2(dialog.problem().isEmpty(), qPrintable(dialog.problem()));
    QSignalSpy fixed(&dialog, &QFixAddressDialog::addressFixed);
    QSignalSpy finished(&dialog, &QDialog::finished);

    QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
    QCOMPARE(answers.vecRequests.size(), 1);
    const StructForceIpRequest sent = answers.vecRequests[0];
    QCOMPARE(sent.bDhcp, dhcp);
    QCOMPARE(sent.nIp, dhcp ? 0u : Ip("192.0.2.50"));
    QCOMPARE(sent.nNetmask, dhcp ? 0u : Ip("255.255.255.0"));
    QCOMPARE(sent.bPersistent, keep && !dhcp);
    // Asked: progress shown, nothing to change meanwhile.
    QVERIFY(dialog.isBusy());
    QVERIFY(dialog.progressBar()->isVisible());
    QVERIFY(!dialog.applyButton()->isEnabled());
    QVERIFY(!dialog.addressEdit()->isEnabled());
    QVERIFY(!dialog.dhcpCheck()->isEnabled());
    QVERIFY2(dialog.message().contains(QStringLiteral("lan0[192.0.2.1]")), qPrintable(dialog.message()));

    QTRY_VERIFY(!dialog.isBusy());
    for (const QString& part : says)
        QVERIFY2(dialog.message().contains(part), qPrintable(dialog.message()));
    QVERIFY(!dialog.progressBar()->isVisible());
    QVERIFY(dialog.isVisible());
    QCOMPARE(finished.size(), 0);
    QVERIFY(dialog.applyButton()->isEnabled());
    QCOMPARE(fixed.size(), outcome == ForceIpDone ? 1 : 0);
    if (!fixed.isEmpty())
        QCOMPARE(fixed[0][1].toUInt(), dhcp ? 0u : Ip("192.0.2.50"));
    // An answer that comes with none awaited, or for another camera, changes nothing.
    const QString shown = dialog.message();
    StructForceIpResult stray;
    stray.nDeviceID = 0;
    stray.nOutcome = ForceIpRefused;
    stray.strReason = QStringLiteral("stray");
    dialog.showResult(stray);
    QCOMPARE(dialog.message(), shown);
}

void TestFixAddressDialog::returnNeverCloses_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");     // the widget that gets the key
    QTest::addColumn<QString>("phase");     // idle (fields valid), asking, answered
    QTest::addColumn<int>("requests");      // requests sent by the key
    for (const auto& key : {qMakePair(int(Qt::Key_Return), QStringLiteral("Return")),
                            qMakePair(int(Qt::Key_Enter), QStringLiteral("Enter"))}) {
        QTest::addRow("%s in the address, idle", qPrintable(key.second)) << key.first << "address" << "idle" << 1;
        QTest::addRow("%s on Close, idle", qPrintable(key.second)) << key.first << "close" << "idle" << 1;
        QTest::addRow("%s in the address, asking", qPrintable(key.second)) << key.first << "address" << "asking" << 0;
        QTest::addRow("%s on Close, asking", qPrintable(key.second)) << key.first << "close" << "asking" << 0;
        QTest::addRow("%s on the dialog, answered", qPrintable(key.second)) << key.first << "dialog" << "answered" << 1;
    }
}

// Return or Enter, wherever the focus is, sends (when the fields make a request and none is
// out) and never closes the dialog: not before the outcome shows, not after.
void TestFixAddressDialog::returnNeverCloses()
{
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(QString, phase);
    QFETCH(int, requests);

    QFixAddressDialog dialog(Camera(0, GigEWrongSubnet, "203.0.113.130"));
    FakeAnswers answers;
    answers.bAnswer = false;
    answers.Attach(dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Active, so that focus moves as on a desktop (a button that had it and is disabled
    // hands it on): what decides which button Return reaches.
    QApplication::setActiveWindow(&dialog);
    QTRY_VERIFY(dialog.isActiveWindow());
    FillValid(dialog);
    QSignalSpy finished(&dialog, &QDialog::finished);
    if (phase != QLatin1String("idle"))
        QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
    if (phase == QLatin1String("answered")) {
        StructForceIpResult r;
        r.nDeviceID = 0;
        r.nOutcome = ForceIpNoAnswer;
        r.strReason = QStringLiteral("no answer.");
        dialog.showResult(r);
        QVERIFY(!dialog.isBusy());
    }
    const int nBefore = answers.vecRequests.size();

    QWidget* pTarget = &dialog;
    if (focus == QLatin1String("address"))
        pTarget = dialog.addressEdit();
    else if (focus == QLatin1String("close"))
        pTarget = dialog.closeButton();
    if (pTarget->isEnabled())
        pTarget->setFocus();
    QTest::keyClick(pTarget, Qt::Key(key));
    QCoreApplication::processEvents();

    QCOMPARE(answers.vecRequests.size() - nBefore, requests);
    QVERIFY(dialog.isVisible());
    QCOMPARE(finished.size(), 0);
    QCOMPARE(dialog.isBusy(), phase == QLatin1String("asking") || requests > 0);
}

void TestFixAddressDialog::closeClickedCloses()
{
    QFixAddressDialog dialog(Camera(0, GigEWrongSubnet, "203.0.113.130"));
    FakeAnswers answers;
    answers.bAnswer = false;
    answers.Attach(dialog);
    dialog.show();
    FillValid(dialog);
    QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
    QSignalSpy finished(&dialog, &QDialog::finished);
    // Closing while asked is the user's choice (the library still ends the request).
    QTest::mouseClick(dialog.closeButton(), Qt::LeftButton);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

void TestFixAddressDialog::fields_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<bool>("outside");     // "allow outside the interface's subnet" ticked
    QTest::addColumn<QString>("problem");  // part of it; "*": any (the library's sentence); empty: may be sent
    QTest::newRow("in the subnet") << "192.0.2.50" << "255.255.255.0" << "" << false << "";
    QTest::newRow("with a gateway") << "192.0.2.50" << "255.255.255.0" << "192.0.2.254" << false << "";
    QTest::newRow("not an address") << "192.0.2" << "255.255.255.0" << "" << false << "New address";
    QTest::newRow("leading zero") << "192.0.2.050" << "255.255.255.0" << "" << false << "New address";
    QTest::newRow("mask not an address") << "192.0.2.50" << "/24" << "" << false << "Subnet mask";
    QTest::newRow("gateway not an address") << "192.0.2.50" << "255.255.255.0" << "gw" << false << "Gateway";
    QTest::newRow("multicast") << "239.0.0.1" << "255.255.255.0" << "" << false << "*";
    QTest::newRow("0.0.0.0 without DHCP") << "0.0.0.0" << "255.255.255.0" << "" << false << "*";
    QTest::newRow("mask with a hole") << "192.0.2.50" << "255.0.255.0" << "" << false << "*";
    QTest::newRow("mask 0") << "192.0.2.50" << "0.0.0.0" << "" << false << "*";
    QTest::newRow("network address") << "192.0.2.0" << "255.255.255.0" << "" << false << "*";
    QTest::newRow("broadcast address") << "192.0.2.255" << "255.255.255.0" << "" << false << "*";
    QTest::newRow("gateway elsewhere") << "192.0.2.50" << "255.255.255.0" << "198.51.100.1" << false << "*";
    QTest::newRow("gateway is the address") << "192.0.2.50" << "255.255.255.0" << "192.0.2.50" << false << "*";
    // The picture the dialog was given: this host's address, another camera's.
    QTest::newRow("this host's address") << "192.0.2.1" << "255.255.255.0" << "" << false << "*";
    QTest::newRow("another camera's address") << "192.0.2.11" << "255.255.255.0" << "" << false << "*";
    QTest::newRow("its own address now") << "203.0.113.130" << "255.255.255.0" << "" << true << "";
    QTest::newRow("outside, not allowed") << "203.0.113.50" << "255.255.255.0" << "" << false
                                          << "Tick \"Allow an address outside";
    QTest::newRow("outside, allowed") << "203.0.113.50" << "255.255.255.0" << "" << true << "";
}

void TestFixAddressDialog::fields()
{
    QFETCH(QString, address);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(bool, outside);
    QFETCH(QString, problem);

    QFixAddressDialog dialog(Camera(0, GigEWrongSubnet, "203.0.113.130"));
    dialog.setPicture({Lan()}, {Camera(0, GigEWrongSubnet, "203.0.113.130"), Camera(1, GigEFree, "192.0.2.11")});
    FakeAnswers answers;
    answers.Attach(dialog);
    dialog.show();
    dialog.addressEdit()->setText(address);
    dialog.maskEdit()->setText(mask);
    dialog.gatewayEdit()->setText(gateway);
    dialog.outsideSubnetCheck()->setChecked(outside);
    if (problem.isEmpty())
        QVERIFY2(dialog.problem().isEmpty(), qPrintable(dialog.problem()));
    else
        QVERIFY2(problem == QLatin1String("*") ? !dialog.problem().isEmpty() : dialog.problem().contains(problem),
                 qPrintable(dialog.problem()));
    QCOMPARE(dialog.applyButton()->isEnabled(), problem.isEmpty());
    if (!problem.isEmpty())
        QCOMPARE(dialog.message(), dialog.problem());
    // Return sends only what may be sent.
    QTest::keyClick(dialog.addressEdit(), Qt::Key_Return);
    QCOMPARE(answers.vecRequests.size(), problem.isEmpty() ? 1 : 0);
    if (problem.isEmpty()) {
        const StructForceIpRequest sent = answers.vecRequests[0];
        QCOMPARE(Ipv4Text(sent.nIp), address);
        QCOMPARE(Ipv4Text(sent.nNetmask), mask);
        QCOMPARE(sent.nGateway, gateway.isEmpty() ? 0u : Ip(qPrintable(gateway)));
        QCOMPARE(sent.bOutsideSubnet, outside);
    }
    // Back to DHCP takes none of the fields: whatever they hold, the request is address 0.
    dialog.dhcpCheck()->setChecked(true);
    QVERIFY(!dialog.addressEdit()->isEnabled());
    QVERIFY(dialog.problem().isEmpty());
    const StructForceIpRequest dhcp = dialog.request();
    QVERIFY(dhcp.bDhcp);
    QCOMPARE(dhcp.nIp, 0u);
    QCOMPARE(dhcp.nNetmask, 0u);
    QCOMPARE(dhcp.nGateway, 0u);
    QVERIFY(!dhcp.bPersistent);
}

void TestFixAddressDialog::cameraInUseNeedsTheExplicitChoice_data()
{
    QTest::addColumn<unsigned int>("status");
    QTest::addColumn<bool>("dhcp");
    QTest::addColumn<bool>("inUse");
    QTest::newRow("free") << unsigned(GigEFree) << false << false;
    QTest::newRow("wrong subnet") << unsigned(GigEWrongSubnet) << false << false;
    QTest::newRow("taken") << unsigned(GigETaken) << false << true;
    QTest::newRow("multicast") << unsigned(GigEMulticast) << false << true;
    QTest::newRow("taken, back to DHCP") << unsigned(GigETaken) << true << true;
}

// A camera that another application controls or streams from is sent for only once the box
// says so, and the request then says so too.
void TestFixAddressDialog::cameraInUseNeedsTheExplicitChoice()
{
    QFETCH(unsigned int, status);
    QFETCH(bool, dhcp);
    QFETCH(bool, inUse);

    QFixAddressDialog dialog(Camera(2, status, "192.0.2.12"));
    FakeAnswers answers;
    answers.Attach(dialog);
    dialog.show();
    FillValid(dialog);
    dialog.dhcpCheck()->setChecked(dhcp);
    QCOMPARE(dialog.inUseCheck()->isVisible(), inUse);
    QCOMPARE(dialog.applyButton()->isEnabled(), !inUse);
    if (inUse) {
        QVERIFY2(dialog.message().contains(QStringLiteral("Another application")), qPrintable(dialog.message()));
        QTest::keyClick(dialog.addressEdit(), Qt::Key_Return);
        QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
        QCOMPARE(answers.vecRequests.size(), 0);
        dialog.inUseCheck()->setChecked(true);
        QVERIFY(dialog.applyButton()->isEnabled());
    }
    QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
    QCOMPARE(answers.vecRequests.size(), 1);
    QCOMPARE(answers.vecRequests[0].bEvenIfInUse, inUse);
    QCOMPARE(answers.vecRequests[0].bDhcp, dhcp);
}

// The proposal fills the fields (what the user typed meanwhile stays); none found says why;
// answers for other cameras are ignored; a done outcome waits for the list to show the
// camera at its new address.
void TestFixAddressDialog::prefilledFromTheProposal()
{
    {
        QFixAddressDialog dialog(Camera(0, GigEWrongSubnet, "203.0.113.130"));
        FakeAnswers answers;
        answers.Attach(dialog);
        dialog.show();
        // Before the proposal: the host interface's mask, no address, nothing to send.
        QCOMPARE(dialog.maskEdit()->text(), QStringLiteral("255.255.255.0"));
        dialog.requestProposal();
        QCOMPARE(answers.nProposalsAsked, 1);
        QVERIFY(!dialog.applyButton()->isEnabled());
        QVERIFY2(dialog.message().startsWith(QStringLiteral("Looking for a free address")), qPrintable(dialog.message()));
        dialog.showProposal(Proposal(7, "192.0.2.77"));
        QVERIFY(dialog.addressEdit()->text().isEmpty());
        StructIpProposal proposal = Proposal(0, "192.0.2.130");
        proposal.nNetmask = Ip("255.255.255.128");
        dialog.showProposal(proposal);
        QCOMPARE(dialog.addressEdit()->text(), QStringLiteral("192.0.2.130"));
        QCOMPARE(dialog.maskEdit()->text(), QStringLiteral("255.255.255.128"));
        QCOMPARE(dialog.gatewayEdit()->text(), QStringLiteral("192.0.2.254"));
        QVERIFY(dialog.applyButton()->isEnabled());
        QVERIFY(dialog.message().isEmpty());

        answers.stNext.nOutcome = ForceIpDone;
        QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog.isBusy());
        QVERIFY(!dialog.message().contains(QStringLiteral("Now listed")));
        dialog.setRecord(Camera(0, GigEWrongSubnet, "203.0.113.130"));   // a cycle that asked before
        QVERIFY(!dialog.message().contains(QStringLiteral("Now listed")));
        dialog.setRecord(Camera(0, GigEFree, "192.0.2.130"));
        QVERIFY2(dialog.message().contains(QStringLiteral("Now listed at 192.0.2.130: free (1)")),
                 qPrintable(dialog.message()));
    }
    {
        QFixAddressDialog dialog(Camera(0, GigEWrongSubnet, "203.0.113.130"));
        dialog.show();
        dialog.requestProposal();
        dialog.addressEdit()->setFocus();
        QTest::keyClicks(dialog.addressEdit(), QStringLiteral("192.0.2.60"));
        dialog.showProposal(Proposal(0, "192.0.2.130", nullptr));
        QCOMPARE(dialog.addressEdit()->text(), QStringLiteral("192.0.2.60"));
        QVERIFY(dialog.gatewayEdit()->text().isEmpty());
    }
    {
        QFixAddressDialog dialog(Camera(0, GigEWrongSubnet, "203.0.113.130"));
        dialog.show();
        dialog.requestProposal();
        StructIpProposal none;
        none.nDeviceID = 0;
        none.strReason = QStringLiteral("Every address of 192.0.2.0/24 answers.");
        dialog.showProposal(none);
        QVERIFY2(dialog.message().contains(none.strReason), qPrintable(dialog.message()));
        QVERIFY(dialog.addressEdit()->text().isEmpty());
    }
}

// The action is enabled on GigE cameras only; a camera outside its interface's subnet has
// a button in its row, the action first, and the details pane's link at the top; every way
// opens one dialog per camera.
void TestFixAddressDialog::offeredOnGigECamerasFirstWhereTheSubnetIsWrong()
{
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    QTreeView tree;
    tree.setModel(&model);
    QFixAddressActions fix(&tree, &model);
    QDeviceDetailsView details;
    details.follow(&tree);
    fix.offerIn(&details);
    Feed(mng);
    tree.expandAll();
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));

    struct Case { QModelIndex row; bool bEnabled; bool bFirst; };
    const QVector<Case> cases{{model.indexOfNetWork(1), false, false},
                              {model.indexOfDevice(0), true, true},
                              {model.indexOfDevice(1), true, false},
                              {model.indexOfDevice(2), true, false},
                              {model.indexOfDevice(3), false, false}};
    for (const Case& c : cases) {
        QVERIFY(c.row.isValid());
        tree.setCurrentIndex(c.row);
        const QString what = c.row.data().toString();
        QVERIFY2(fix.action()->isEnabled() == c.bEnabled, qPrintable(what));
        QVERIFY2(fix.offeredFirst() == c.bFirst, qPrintable(what));
        QVERIFY2((fix.rowButton(c.row) != nullptr) == c.bFirst, qPrintable(what));
        const QString text = details.toPlainText();
        const int nLink = text.indexOf(QStringLiteral("Fix address..."));
        QVERIFY2((nLink >= 0) == c.bEnabled, qPrintable(text));
        if (c.bEnabled)   // at the top (under the status sentence) or at the end
            QVERIFY2(c.bFirst ? nLink < text.indexOf(QStringLiteral("Device ID")) : text.trimmed().endsWith(QStringLiteral("Fix address...")),
                     qPrintable(text));
    }

    // The row's button opens the camera's dialog; the action and the link raise the same.
    QSignalSpy opened(&fix, &QFixAddressActions::dialogOpened);
    QPushButton* pRowButton = fix.rowButton(model.indexOfDevice(0));
    QVERIFY(pRowButton && pRowButton->isVisible());
    QTest::mouseClick(pRowButton, Qt::LeftButton);
    QCOMPARE(opened.size(), 1);
    QPointer<QFixAddressDialog> pDialog = fix.dialogFor(0);
    QVERIFY(pDialog && pDialog->isVisible());
    QCOMPARE(pDialog->deviceId(), 0);
    tree.setCurrentIndex(model.indexOfDevice(0));
    fix.action()->trigger();
    emit details.anchorClicked(QUrl(QStringLiteral("fix-address:0")));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(fix.dialogFor(0), pDialog.data());
    // Another GigE camera through the details link; a USB camera gets none.
    tree.setCurrentIndex(model.indexOfDevice(1));
    const QString html = details.toHtml();
    const int nHref = html.indexOf(QStringLiteral("fix-address:"));
    QVERIFY(nHref >= 0);
    emit details.anchorClicked(QUrl(html.mid(nHref, html.indexOf(QLatin1Char('"'), nHref) - nHref)));
    QCOMPARE(opened.size(), 2);
    QVERIFY(fix.dialogFor(1));
    QCOMPARE(fix.openFor(3), nullptr);

    // The camera's status follows the cycles: in its subnet now, its row button goes.
    emit mng.SigUpdateDeviceInfo(QVariant::fromValue(Camera(0, GigEFree, "192.0.2.130")));
    QVERIFY(!fix.rowButton(model.indexOfDevice(0)));
    QVERIFY(!tree.indexWidget(model.indexOfDevice(0).siblingAtColumn(QDeviceTreeModel::DetailsColumn)));
    emit mng.SigUpdateDeviceInfo(QVariant::fromValue(Camera(1, GigEWrongSubnet, "203.0.113.11")));
    QVERIFY(fix.rowButton(model.indexOfDevice(1)));
    pDialog->close();
    QTRY_VERIFY(!pDialog);   // deleted when closed
    QVERIFY(!fix.dialogFor(0));
}

// The dialog made for a model row asks the model, and the model's manager answers: a
// camera its worker never listed gets "not sent" (nothing leaves this host), no proposal,
// and the dialog follows the record the model holds after each cycle.
void TestFixAddressDialog::throughTheModelAndManager()
{
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    Feed(mng);
    QCOMPARE(QFixAddressDialog::create(&model, 3, nullptr), nullptr);   // USB
    QCOMPARE(QFixAddressDialog::create(&model, 42, nullptr), nullptr);  // no such row
    QSignalSpy proposed(&model, &QDeviceTreeModel::ipProposed);
    QSignalSpy forced(&model, &QDeviceTreeModel::ipForced);
    QPointer<QFixAddressDialog> pDialog = QFixAddressDialog::create(&model, 0, nullptr);
    QVERIFY(pDialog);
    pDialog->show();
    QVERIFY(proposed.wait(5000));
    QTRY_VERIFY(!pDialog->message().startsWith(QStringLiteral("Looking")));
    QVERIFY2(pDialog->message().startsWith(QStringLiteral("No free address proposed")), qPrintable(pDialog->message()));

    FillValid(*pDialog, "192.0.2.131");
    QTest::mouseClick(pDialog->applyButton(), Qt::LeftButton);
    QVERIFY(forced.wait(5000));
    QTRY_VERIFY(!pDialog->isBusy());
    QVERIFY2(pDialog->message().startsWith(QStringLiteral("Not sent")), qPrintable(pDialog->message()));

    emit mng.SigUpdateDeviceInfo(QVariant::fromValue(Camera(0, GigEFree, "192.0.2.131")));
    emit mng.SigEndEnumThread();
    QVERIFY2(pDialog->heading().contains(QStringLiteral("at 192.0.2.131/24, free (1)")), qPrintable(pDialog->heading()));
    pDialog->close();
    QTRY_VERIFY(!pDialog);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestFixAddressDialog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fix_address_dialog.moc"
