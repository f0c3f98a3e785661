/*
 * Wires a device tree, its details pane and a toolbar to one model: user input goes to the model
 * or the manager, and results come back as signals. A finished cycle arrives in OnCycleEnded,
 * which renews the summary and follows cameras whose address was just set. OnAddressFixed enters
 * those cameras in m_mapAwaitedIp, and every cycle end asks for another cycle until that map is
 * empty. Address results, camera changes and failed adds share one label, so the latest text
 * replaces the one before.
 */
#include "DevViewWindow.h"

#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

#include <DeviceEnumMng/DeviceEnumMng.h>
#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>
#include <DeviceEnumMngWidgets/DeviceEnumWidgets.h>

// The widgets start without a parent; the splitter, toolbar and status bar take them over as they
// are added, and the window then deletes them with its other children.
DevViewWindow::DevViewWindow(QDeviceEnumMng* pMng, QWidget* pParent)
    : QMainWindow(pParent)
    , m_pMng(pMng)
    , m_pModel(new QDeviceTreeModel(pMng, this))
    , m_pTree(new QDeviceTreeView(m_pModel))
    , m_pDetails(new QDeviceDetailsView)
    , m_pInterval(new QSpinBox)
    , m_pOnChange(new QCheckBox(QStringLiteral("and on change")))
    , m_pSummary(new QLabel)
    , m_pLastChange(new QLabel)
{
    setWindowTitle(QStringLiteral("devview: cameras and interfaces"));

    m_pTree->setAlternatingRowColors(true);
    m_pTree->header()->setStretchLastSection(true);
    m_pDetails->follow(m_pTree);

    auto* pSplitter = new QSplitter(Qt::Horizontal);
    pSplitter->addWidget(m_pTree);
    pSplitter->addWidget(m_pDetails);
    // Factors 1 and 0 give the extra width of a wider window to the tree, while the details pane
    // keeps its size.
    pSplitter->setStretchFactor(0, 1);
    pSplitter->setStretchFactor(1, 0);
    pSplitter->setSizes({1150, 390});
    setCentralWidget(pSplitter);

    auto* pBar = addToolBar(QStringLiteral("Refresh"));
    pBar->setMovable(false);
    pBar->addWidget(new QLabel(QStringLiteral(" Refresh every ")));
    m_pInterval->setRange(0, 600000);
    m_pInterval->setSingleStep(500);
    m_pInterval->setSuffix(QStringLiteral(" ms"));
    // Qt shows this text in place of the minimum, so 0 reads "never" and 500 reads "500 ms".
    m_pInterval->setSpecialValueText(QStringLiteral("never"));
    pBar->addWidget(m_pInterval);
    m_pOnChange->setObjectName(QStringLiteral("refreshOnChange"));
    m_pOnChange->setToolTip(QStringLiteral("Also refresh within 100 ms of a USB camera plugged or unplugged, "
                                           "or a link or address change; the interval stays as a fallback"));
    // Taken from the model before toggled is connected below, so showing the model's state does
    // not set it again.
    m_pOnChange->setChecked(m_pModel->refreshOnChange());
    pBar->addWidget(m_pOnChange);
    auto* pRefresh = new QAction(QStringLiteral("Refresh now"), this);
    m_pRefresh = pRefresh;
    pBar->addAction(pRefresh);
    m_pAddAction = QAddCameraDialog::createAction(m_pModel, this);
    pBar->addAction(m_pAddAction);
    m_pFix = new QFixAddressActions(m_pTree, m_pModel);
    m_pFix->offerIn(m_pDetails);
    pBar->addAction(m_pFix->action());
    statusBar()->addWidget(m_pSummary);
    statusBar()->addPermanentWidget(m_pLastChange);
    m_pSummary->setText(QStringLiteral("No cycle yet"));

    // Context menu: the tree's copy actions of the row under the pointer, the address fix,
    // and Refresh (a menu of the window's own, in place of the tree's).
    m_pCopy = m_pTree->copyActions();
    m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_pTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex at = m_pTree->indexAt(pos);
        // The menu is filled for the current row, so the row under the pointer must become current
        // first. A click on empty space keeps the current row.
        if (at.isValid())
            m_pTree->setCurrentIndex(at);
        QMenu menu;
        FillContextMenu(&menu);
        // A scroll area reports this position in viewport coordinates; mapping it from the tree
        // itself would shift the menu by the header's height.
        menu.exec(m_pTree->viewport()->mapToGlobal(pos));
    });
    // A double-click on a GigE camera's row opens its dialog too (not "activated", which
    // some styles send on a single click).
    connect(m_pTree, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // Both indexes are reduced to column 0, so a double-click in whichever column counts, as
        // long as its row is the current one.
        if (m_pFix->action()->isEnabled() && index.siblingAtColumn(0) == m_pTree->currentIndex().siblingAtColumn(0))
            m_pFix->action()->trigger();
    });
    connect(m_pFix, &QFixAddressActions::addressFixed, this, &DevViewWindow::OnAddressFixed);
    connect(m_pModel, &QDeviceTreeModel::ipForced, this, [this](const StructForceIpResult& stResult) {
        // Gives, for camera 3, "camera 3 address: " and the outcome word, then the reason in
        // brackets if there is one. Word and reason go in with one arg() call, so a "%1" inside
        // the reason stays as it is.
        m_pLastChange->setText(QStringLiteral("camera %1 address: %2%3")
                                   .arg(stResult.nDeviceID)
                                   .arg(DeviceEnumText::ForceIpOutcomeWord(stResult.nOutcome),
                                        stResult.strReason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(stResult.strReason)));
    });

    connect(m_pInterval, QOverload<int>::of(&QSpinBox::valueChanged), m_pModel, &QDeviceTreeModel::setRefreshInterval);
    connect(m_pOnChange, &QCheckBox::toggled, m_pModel, &QDeviceTreeModel::setRefreshOnChange);
    connect(pRefresh, &QAction::triggered, this, [this] { m_pMng->Refresh(); });
    connect(m_pModel, &QDeviceTreeModel::cycleEnded, this, &DevViewWindow::OnCycleEnded);
    connect(m_pModel, &QDeviceTreeModel::cameraUpdated, this,
            [this](int nDeviceID, const QVector<DeviceEnumText::FieldChange>& vecChanges) {
                m_pLastChange->setText(QStringLiteral("camera %1 changed: %2")
                                           .arg(nDeviceID).arg(DeviceEnumText::ChangesText(vecChanges)));
            });
    // A camera asked for by address (--add, or the dialog) that did not answer says so.
    connect(m_pModel, &QDeviceTreeModel::cameraAdded, this, [this](quint32 nIp, int nDeviceID, const QString& strReason) {
        // A negative ID marks a failed add; a camera that was added leaves the label alone.
        if (nDeviceID < 0)
            m_pLastChange->setText(QStringLiteral("%1: %2").arg(DeviceEnumText::Ipv4Text(nIp), strReason));
    });
    resize(1540, 520);
}

void DevViewWindow::SetRefreshInterval(int nMs)
{
    // setValue() signals only a changed value: asked for 0 while the box already holds 0, it sends
    // nothing. The direct call below makes sure the model gets the interval in that case too.
    m_pInterval->setValue(nMs);
    m_pModel->setRefreshInterval(nMs);
}

void DevViewWindow::SetRefreshOnChange(bool bOn)
{
    // As with the interval, toggled is sent only on a change, hence the direct call as well.
    m_pOnChange->setChecked(bOn);
    m_pModel->setRefreshOnChange(bOn);
}

QString DevViewWindow::DetailsText() const
{
    return m_pDetails->toPlainText();
}

QString DevViewWindow::LastChangeText() const
{
    return m_pLastChange->text();
}

void DevViewWindow::FillContextMenu(QMenu* pMenu) const
{
    // On a camera outside its interface's subnet the fix comes first; on other GigE
    // cameras after the copy actions; not on other rows.
    const bool bFirst = m_pFix->offeredFirst();
    if (bFirst) {
        pMenu->addAction(m_pFix->action());
        pMenu->addSeparator();
    }
    m_pCopy->addTo(pMenu);
    if (!bFirst && m_pFix->action()->isEnabled()) {
        pMenu->addSeparator();
        pMenu->addAction(m_pFix->action());
    }
    pMenu->addSeparator();
    pMenu->addAction(m_pRefresh);
}

// A second fix of the same camera replaces its entry, so the new address gets a full count of 3
// cycles again.
void DevViewWindow::OnAddressFixed(int nDeviceID, unsigned int nIp)
{
    // DHCP: no address to wait for; one cycle shows what the camera took.
    if (nIp != 0)
        m_mapAwaitedIp.insert(nDeviceID, qMakePair(nIp, 3));
    m_pMng->Refresh();
}

// Each awaited camera is looked up by ID in the model's rows. The tests short-circuit, so the
// count drops only for a camera that is listed at another address: 3, 2, 1, and at 0, on the third
// such cycle, the entry goes. erase() returns the next entry, which is why only the other branch
// advances the iterator.
void DevViewWindow::OnCycleEnded()
{
    ++m_nCycles;
    for (auto it = m_mapAwaitedIp.begin(); it != m_mapAwaitedIp.end();) {
        const QModelIndex row = m_pModel->indexOfDevice(it.key());
        const StructDeviceInfo dev = row.data(QDeviceTreeModel::RecordRole).value<StructDeviceInfo>();
        // Listed there, or gone, or three more cycles without it: stop asking.
        if (!row.isValid() || dev.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp == it.value().first
            || --it.value().second <= 0)
            it = m_mapAwaitedIp.erase(it);
        else
            ++it;
    }
    // One cycle serves all awaited cameras. The zero timer starts it from the event loop, after
    // this handler has returned, not from inside the cycleEnded signal.
    if (!m_mapAwaitedIp.isEmpty())
        QTimer::singleShot(0, m_pMng, &QDeviceEnumMng::Refresh);
    m_pSummary->setText(QStringLiteral("Cycle %1: %2 interfaces, %3 cameras")
                            .arg(m_nCycles).arg(m_pModel->interfaceCount()).arg(m_pModel->cameraCount()));
    // Only the first cycle fits the columns to their contents; later ones keep the widths the user
    // has set.
    if (m_nCycles == 1) {
        for (int c = 0; c < QDeviceTreeModel::ColumnCount; ++c)
            m_pTree->resizeColumnToContents(c);
    }
}
