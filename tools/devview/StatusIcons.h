// The viewer's icons, drawn at run time (no image files): one per access status of a
// camera, one for an interface, one for the row of added and unreachable cameras.
#ifndef DEVVIEW_STATUSICONS_H
#define DEVVIEW_STATUSICONS_H

#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QStyledItemDelegate>

// Green: free; red: taken; orange: outside the subnet; blue: multicast; grey: otherwise.
QColor StatusColor(int nAccessStatus);
QIcon StatusIcon(int nAccessStatus);
QIcon InterfaceIcon();
QIcon OtherCamerasIcon();

// Puts the icon of its row kind and status in front of the first column of
// QDeviceTreeModel rows.
class StatusIconDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* pOption, const QModelIndex& index) const override;
};

#endif
