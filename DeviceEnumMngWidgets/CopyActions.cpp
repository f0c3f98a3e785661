// The copy actions of a context menu on a tree model's rows.
#include "DeviceEnumWidgets.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

using namespace DeviceEnumText;

namespace DeviceEnumWidgets {

QString CopyText(const QModelIndex& index, CopyField field)
{
    // The kind and the record are read from column 0, whichever cell the caller's index points to.
    const QModelIndex first = index.siblingAtColumn(0);
    const QVariant kind = first.data(QDeviceTreeModel::KindRole);
    // An invalid index ends here, as does a row of a model that has no data for KindRole.
    if (!kind.isValid())
        return QString();
    if (kind.toInt() == QDeviceTreeModel::InterfaceRow) {
        const StructNetWork net = first.data(QDeviceTreeModel::RecordRole).value<StructNetWork>();
        switch (field) {
        case CopyField::Address: return AddressListText(net);
        case CopyField::Mac:
        case CopyField::DurableKey: return net.strMacAddress;
        case CopyField::Serial: return QString();
        }
        return QString();
    }
    // The row that groups other cameras has no record of its own to copy.
    if (kind.toInt() != QDeviceTreeModel::CameraRow)
        return QString();
    const StructDeviceInfo dev = first.data(QDeviceTreeModel::RecordRole).value<StructDeviceInfo>();
    switch (field) {
    case CopyField::Address: return CameraIpText(dev);
    case CopyField::Mac: return CameraMacText(dev);
    case CopyField::Serial: return SerialNumber(dev);
    case CopyField::DurableKey: return DurableKey(dev);
    }
    return QString();
}

} // namespace DeviceEnumWidgets

QDeviceCopyActions::QDeviceCopyActions(QAbstractItemView* pView)
    : QObject(pView)
    , m_pView(pView)
{
    using DeviceEnumWidgets::CopyField;
    // The order of this list is the order of the actions in the menu.
    const QList<QPair<CopyField, QString>> fields{{CopyField::Address, QStringLiteral("Copy address")},
                                                  {CopyField::Mac, QStringLiteral("Copy MAC")},
                                                  {CopyField::Serial, QStringLiteral("Copy serial number")},
                                                  {CopyField::DurableKey, QStringLiteral("Copy durable key")}};
    for (const auto& f : fields) {
        auto* pAction = new QAction(f.second, this);
        // The field travels with the action as a number: action() and Update() find it there, so
        // nothing depends on positions in m_listActions.
        pAction->setData(static_cast<int>(f.first));
        const CopyField field = f.first;
        connect(pAction, &QAction::triggered, this, [this, field] {
            if (!m_pView)
                return;
            // The text is read at the click and not kept from the last Update, so it is the row's
            // present value. An empty text leaves the clipboard as it was.
            const QString text = DeviceEnumWidgets::CopyText(m_pView->currentIndex(), field);
            if (!text.isEmpty())
                QGuiApplication::clipboard()->setText(text);
        });
        m_listActions.append(pAction);
    }
    // Both connections are made once, to the selection model and the model the view has now. A
    // model set on the view later is not followed, hence the need to construct this object after
    // setModel.
    if (pView->selectionModel())
        connect(pView->selectionModel(), &QItemSelectionModel::currentChanged, this, &QDeviceCopyActions::Update);
    // A value can appear or vanish while the same row stays current, for example a serial number
    // filled in later, so data changes count as well as moves.
    if (pView->model())
        connect(pView->model(), &QAbstractItemModel::dataChanged, this, &QDeviceCopyActions::Update);
    Update();
}

QAction* QDeviceCopyActions::action(DeviceEnumWidgets::CopyField field) const
{
    for (QAction* pAction : m_listActions) {
        if (pAction->data().toInt() == static_cast<int>(field))
            return pAction;
    }
    return nullptr;
}

void QDeviceCopyActions::addTo(QMenu* pMenu) const
{
    // The menu does not take ownership: the actions stay children of this object, can be added to
    // several menus, and leave them when it is destroyed.
    pMenu->addActions(m_listActions);
}

void QDeviceCopyActions::Update()
{
    // With no view the index is invalid, CopyText gives an empty text for it, and every action
    // ends up disabled.
    const QModelIndex current = m_pView ? m_pView->currentIndex() : QModelIndex();
    for (QAction* pAction : m_listActions) {
        const auto field = static_cast<DeviceEnumWidgets::CopyField>(pAction->data().toInt());
        // Uses the same function as the click, so an enabled action is one that had something to
        // copy at the last update.
        pAction->setEnabled(!DeviceEnumWidgets::CopyText(current, field).isEmpty());
    }
}
