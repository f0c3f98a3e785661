// "Fix address..." on a view's GigE cameras: the action for the current row, the button in
// the row of each camera outside its interface's subnet, the details view's link.
#include "DeviceEnumWidgets.h"

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAction>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

namespace {

// Marks the cell widgets made by SyncRowButtons. rowButton and the removal step compare against
// it, so a widget that other code put in the same cell is neither returned nor taken away.
const char* const kRowButtonName = "fixAddressRowButton";

bool IsGigECamera(const QModelIndex& index)
{
    // The record and the kind are read from column 0, so an index in another column of the row
    // works too. The kind is tested first: the record is converted to StructDeviceInfo just for
    // camera rows.
    const QModelIndex first = index.siblingAtColumn(0);
    return first.data(QDeviceTreeModel::KindRole).toInt() == QDeviceTreeModel::CameraRow
           && first.data(QDeviceTreeModel::RecordRole).value<StructDeviceInfo>().nTLayerType == MV_GIGE_DEVICE;
}

bool IsWrongSubnetCamera(const QModelIndex& index)
{
    return IsGigECamera(index)
           && index.siblingAtColumn(0).data(QDeviceTreeModel::AccessStatusRole).toInt() == DeviceEnumText::GigEWrongSubnet;
}

} // namespace

// The view is the QObject parent, so this object goes when the view does. Build it after the view
// has its model: the selection model connected below is the one the view holds at this moment, and
// setModel on the view makes another.
QFixAddressActions::QFixAddressActions(QAbstractItemView* pView, QDeviceTreeModel* pModel)
    : QObject(pView)
    , m_pView(pView)
    , m_pModel(pModel)
    , m_pAction(new QAction(QStringLiteral("Fix address..."), this))
{
    m_pAction->setToolTip(QStringLiteral("Set the selected GigE camera's address, keep it after a restart, "
                                         "or hand the camera back to DHCP"));
    connect(m_pAction, &QAction::triggered, this, [this] {
        if (m_pView)
            openFor(m_pView->currentIndex().siblingAtColumn(0).data(QDeviceTreeModel::DeviceIdRole).toInt());
    });
    if (pView->selectionModel())
        connect(pView->selectionModel(), &QItemSelectionModel::currentChanged, this, &QFixAddressActions::Update);
    if (pModel) {
        // The current row's record can change while the row stays current, and currentChanged does
        // not fire then.
        connect(pModel, &QAbstractItemModel::dataChanged, this, &QFixAddressActions::Update);
        // The row buttons follow the rows: new, moved, changed status.
        connect(pModel, &QAbstractItemModel::rowsInserted, this, &QFixAddressActions::SyncRowButtons);
        connect(pModel, &QAbstractItemModel::rowsMoved, this, &QFixAddressActions::SyncRowButtons);
        connect(pModel, &QAbstractItemModel::dataChanged, this, &QFixAddressActions::SyncRowButtons);
        // A reset makes the view drop its cell widgets, so the buttons have to be built again from
        // the rows.
        connect(pModel, &QAbstractItemModel::modelReset, this, &QFixAddressActions::SyncRowButtons);
        connect(pModel, &QAbstractItemModel::layoutChanged, this, &QFixAddressActions::SyncRowButtons);
    }
    // Rows that were there before the connections send no signal, hence one run of each by hand.
    Update();
    SyncRowButtons();
}

bool QFixAddressActions::offeredFirst() const
{
    // Narrower than the action's own condition: a GigE camera with another status has the action
    // enabled and still gives false here.
    return m_pView && IsWrongSubnetCamera(m_pView->currentIndex());
}

void QFixAddressActions::offerIn(QDeviceDetailsView* pDetails)
{
    // The link carries a device id to openFor, so it shares the one dialog per camera with the
    // action and the row button.
    pDetails->setFixAddressLink(true);
    connect(pDetails, &QDeviceDetailsView::fixAddressRequested, this, &QFixAddressActions::openFor);
}

QFixAddressDialog* QFixAddressActions::dialogFor(int nDeviceID) const
{
    // An id without an entry and an entry whose dialog has been closed and deleted both give null,
    // so entries need no removal.
    return m_mapDialogs.value(nDeviceID).data();
}

QFixAddressDialog* QFixAddressActions::openFor(int nDeviceID)
{
    if (QFixAddressDialog* pOpen = dialogFor(nDeviceID)) {
        pOpen->raise();
        pOpen->activateWindow();
        return pOpen;
    }
    QWidget* pParent = m_pView ? m_pView->window() : nullptr;
    QFixAddressDialog* pDialog = QFixAddressDialog::create(m_pModel, nDeviceID, pParent);
    if (!pDialog)
        return nullptr;
    // Replaces the null entry that an earlier, closed dialog for this camera may have left.
    m_mapDialogs.insert(nDeviceID, pDialog);
    connect(pDialog, &QFixAddressDialog::addressFixed, this, &QFixAddressActions::addressFixed);
    // Shown without blocking: dialogs for several cameras can be open side by side. dialogOpened
    // is emitted for a new dialog, not when an open one is raised.
    pDialog->show();
    emit dialogOpened(pDialog);
    return pDialog;
}

QPushButton* QFixAddressActions::rowButton(const QModelIndex& index) const
{
    // The cell's widget is a container, with the button inside it.
    QWidget* pCell = m_pView ? m_pView->indexWidget(index.siblingAtColumn(QDeviceTreeModel::DetailsColumn)) : nullptr;
    return pCell && pCell->objectName() == QLatin1String(kRowButtonName) ? pCell->findChild<QPushButton*>() : nullptr;
}

void QFixAddressActions::Update()
{
    const QModelIndex current = m_pView ? m_pView->currentIndex() : QModelIndex();
    m_pAction->setEnabled(m_pModel && IsGigECamera(current));
}

void QFixAddressActions::SyncRowButtons()
{
    // The indexes below are made by m_pModel. A view that shows another model, such as a proxy
    // over this one, could not use them, so it gets no buttons.
    if (!m_pView || !m_pModel || m_pView->model() != m_pModel)
        return;
    // Every camera row: a button in its last column while it is outside its interface's
    // subnet (the column holds the stream destination, which such a camera has none of).
    const int nColumn = QDeviceTreeModel::DetailsColumn;
    for (int g = 0; g < m_pModel->rowCount(); ++g) {
        const QModelIndex group = m_pModel->index(g, 0);
        for (int r = 0; r < m_pModel->rowCount(group); ++r) {
            const QModelIndex cell = m_pModel->index(r, nColumn, group);
            // Comparing wanted with present makes repeated runs harmless. A camera that leaves
            // GigEWrongSubnet has bWant false and pHave set, and loses its button; on the next run
            // both are false and nothing happens.
            const bool bWant = IsWrongSubnetCamera(cell);
            QWidget* pHave = m_pView->indexWidget(cell);
            if (bWant && !pHave) {
                // The button at the cell's start, as wide as its text (the view gives the
                // widget the whole cell).
                auto* pCell = new QWidget;
                pCell->setObjectName(QLatin1String(kRowButtonName));
                auto* pLayout = new QHBoxLayout(pCell);
                pLayout->setContentsMargins(0, 0, 0, 0);
                auto* pButton = new QPushButton(QStringLiteral("Fix address..."));
                pLayout->addWidget(pButton);
                pLayout->addStretch(1);
                // Within a dialog, Return would otherwise press a focused row button or make it
                // the default.
                pButton->setAutoDefault(false);
                pButton->setCursor(Qt::PointingHandCursor);
                pButton->setToolTip(QStringLiteral("The camera is outside the subnet of the interface that "
                                                   "reaches it: give it an address in that subnet"));
                // Rows move and vanish while the button lives. The persistent index follows its
                // row and turns invalid with it, and the device id is read at the click.
                const QPersistentModelIndex row(cell.siblingAtColumn(0));
                connect(pButton, &QPushButton::clicked, this, [this, row] {
                    if (row.isValid())
                        openFor(row.data(QDeviceTreeModel::DeviceIdRole).toInt());
                });
                // The view takes ownership of the container; passing nullptr below makes the view
                // remove and delete it.
                m_pView->setIndexWidget(cell, pCell);
            } else if (!bWant && pHave && pHave->objectName() == QLatin1String(kRowButtonName)) {
                m_pView->setIndexWidget(cell, nullptr);
            }
        }
    }
}
