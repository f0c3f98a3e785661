// The ready tree view: icons, expanded groups, the context menu and the selection kept by
// durable key.
#include "DeviceEnumWidgets.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QMenu>

#include <DeviceEnumMng/QDeviceTreeModel.h>

QDeviceTreeView::QDeviceTreeView(QDeviceTreeModel* pModel, QWidget* pParent)
    : QTreeView(pParent)
    , m_pModel(pModel)
{
    // Connected before the view's own slots (setModel), so that a removal is seen before
    // Qt moves the current row to a neighbour.
    if (pModel) {
        connect(pModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, &QDeviceTreeView::OnRowsAboutToBeRemoved);
        connect(pModel, &QAbstractItemModel::rowsRemoved, this, &QDeviceTreeView::OnRowsRemoved);
    }
    setModel(pModel);
    setItemDelegate(new QDeviceStatusDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setUniformRowHeights(true);
    m_pCopy = new QDeviceCopyActions(this);
    if (!pModel)
        return;
    connect(pModel, &QAbstractItemModel::rowsInserted, this, &QDeviceTreeView::OnRowsInserted);
    connect(pModel, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int, int, const QModelIndex& destination, int nRow) {
                OnRowsInserted(destination, nRow, nRow);
            });
    connect(pModel, &QDeviceTreeModel::cycleEnded, this, &QDeviceTreeView::OnCycleEnded);
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!m_bExpandingByUs)
            m_setCollapsed.insert(GroupKey(index));
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!m_bExpandingByUs)
            m_setCollapsed.remove(GroupKey(index));
    });
    if (pModel->rowCount() > 0)
        OnRowsInserted(QModelIndex(), 0, pModel->rowCount() - 1);
}

bool QDeviceTreeView::selectCamera(const QString& strCamera)
{
    m_strWanted = strCamera;
    Reselect(true);
    return !strCamera.isEmpty() && m_strWanted.isEmpty();
}

QString QDeviceTreeView::GroupKey(const QModelIndex& index)
{
    const QModelIndex first = index.siblingAtColumn(0);
    if (first.data(QDeviceTreeModel::KindRole).toInt() == QDeviceTreeModel::OtherCamerasRow)
        return QStringLiteral("(other cameras)");
    return first.data(QDeviceTreeModel::DurableKeyRole).toString() + QLatin1Char('/')
           + first.data(QDeviceTreeModel::NetWorkIdRole).toString();
}

void QDeviceTreeView::OnRowsInserted(const QModelIndex& parent, int nFirst, int nLast)
{
    m_bExpandingByUs = true;
    if (!parent.isValid()) {
        for (int r = nFirst; r <= nLast; ++r) {
            const QModelIndex group = m_pModel->index(r, 0);
            if (!m_setCollapsed.contains(GroupKey(group)))
                expand(group);
        }
    } else if (!m_setCollapsed.contains(GroupKey(parent))) {
        expand(parent.siblingAtColumn(0));
    }
    m_bExpandingByUs = false;
    Reselect(false);
}

void QDeviceTreeView::OnRowsAboutToBeRemoved(const QModelIndex& parent, int nFirst, int nLast)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || m_bRemovingCurrent)
        return;
    // The current row itself, or the group that holds it.
    QModelIndex at = current.siblingAtColumn(0);
    while (at.isValid() && at.parent() != parent)
        at = at.parent();
    if (!at.isValid() && parent.isValid())
        return;
    if (at.row() < nFirst || at.row() > nLast)
        return;
    m_bRemovingCurrent = true;
    ++m_nNotByUser;
}

void QDeviceTreeView::OnRowsRemoved()
{
    if (!m_bRemovingCurrent)
        return;
    // The followed row is gone: nothing is current until it comes back (Reselect) or the
    // user chooses; not the neighbour Qt picked.
    selectionModel()->clear();
    m_bRemovingCurrent = false;
    --m_nNotByUser;
}

void QDeviceTreeView::OnCycleEnded()
{
    Reselect(true);
}

void QDeviceTreeView::Reselect(bool bBySerial)
{
    if (!m_pModel)
        return;
    if (!m_strWanted.isEmpty()) {
        QModelIndex wanted = m_pModel->indexOfKey(m_strWanted);
        if (!wanted.isValid() && bBySerial)
            wanted = m_pModel->indexOfSerial(m_strWanted);
        if (wanted.isValid()) {
            m_strWanted.clear();
            SetCurrentByUs(wanted);
            scrollTo(wanted);
        }
        return;
    }
    if (m_strFollowed.isEmpty())
        return;
    const QModelIndex followed = m_pModel->indexOfKey(m_strFollowed);
    if (followed.isValid() && followed != currentIndex().siblingAtColumn(0))
        SetCurrentByUs(followed);
}

void QDeviceTreeView::SetCurrentByUs(const QModelIndex& index)
{
    ++m_nNotByUser;
    setCurrentIndex(index);
    --m_nNotByUser;
    m_strFollowed = index.siblingAtColumn(0).data(QDeviceTreeModel::DurableKeyRole).toString();
}

void QDeviceTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    if (m_nNotByUser > 0)
        return;
    // The user's (or the application's) choice: followed from now on, and a pending
    // selectCamera is dropped.
    m_strFollowed = current.siblingAtColumn(0).data(QDeviceTreeModel::DurableKeyRole).toString();
    m_strWanted.clear();
}

void QDeviceTreeView::focusInEvent(QFocusEvent* pEvent)
{
    // Qt makes the first row current when the view gets the focus with none: not a choice.
    ++m_nNotByUser;
    QTreeView::focusInEvent(pEvent);
    --m_nNotByUser;
}

void QDeviceTreeView::contextMenuEvent(QContextMenuEvent* pEvent)
{
    const QModelIndex at = indexAt(pEvent->pos());
    if (at.isValid())
        setCurrentIndex(at);
    QMenu menu(this);
    m_pCopy->addTo(&menu);
    if (!actions().isEmpty()) {
        menu.addSeparator();
        menu.addActions(actions());
    }
    menu.exec(pEvent->globalPos());
}
