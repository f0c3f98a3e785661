// The icons, drawn at run time so that the library carries no image files, and the
// delegate that puts them in front of a tree model's first column.
#include "DeviceEnumWidgets.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

using namespace DeviceEnumText;

namespace DeviceEnumWidgets {

namespace {

constexpr int kSize = 16;

QPixmap Canvas()
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Each icon is drawn once and kept: the delegate asks for one at every paint of a first
// column. Kept by an object of the application, so that no pixmap outlives it.
class IconCache : public QObject
{
public:
    static IconCache& Instance()
    {
        static QPointer<IconCache> pCache;
        if (!pCache)
            pCache = new IconCache(QCoreApplication::instance());
        return *pCache;
    }

    template <typename Draw>
    QIcon Get(int nKey, Draw draw)
    {
        auto it = m_hashIcons.constFind(nKey);
        if (it == m_hashIcons.constEnd())
            it = m_hashIcons.insert(nKey, draw());
        return *it;
    }

private:
    using QObject::QObject;
    QHash<int, QIcon> m_hashIcons;
};

// Keys of the icons that are not a status's (statuses are unsigned values).
constexpr int kInterfaceKey = -1;
constexpr int kOtherCamerasKey = -2;

QIcon DrawStatusIcon(int nAccessStatus);
QIcon DrawInterfaceIcon();
QIcon DrawOtherCamerasIcon();

} // namespace

QColor StatusColor(int nAccessStatus)
{
    switch (nAccessStatus) {
    case GigEFree: case Usb3Free: case Usb2Free: return QColor(0x2E, 0xA0, 0x43);
    case GigETaken: case Usb3Taken: case Usb2Taken: return QColor(0xD0, 0x32, 0x2E);
    case GigEWrongSubnet: return QColor(0xE8, 0x8A, 0x12);
    case GigEMulticast: return QColor(0x2B, 0x6C, 0xD4);
    default: return QColor(0x8A, 0x8A, 0x8A);
    }
}

QIcon StatusIcon(int nAccessStatus)
{
    // Negative values are no status: they all look alike, under one key below the others.
    return IconCache::Instance().Get(nAccessStatus < 0 ? kOtherCamerasKey - 1 : nAccessStatus,
                                     [nAccessStatus] { return DrawStatusIcon(nAccessStatus); });
}

QIcon InterfaceIcon()
{
    return IconCache::Instance().Get(kInterfaceKey, DrawInterfaceIcon);
}

QIcon OtherCamerasIcon()
{
    return IconCache::Instance().Get(kOtherCamerasKey, DrawOtherCamerasIcon);
}

namespace {

QIcon DrawStatusIcon(int nAccessStatus)
{
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = StatusColor(nAccessStatus);
    p.setPen(QPen(color.darker(140), 1));
    p.setBrush(color);
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    // A bar across a camera that cannot be taken now, a dot in one that can.
    p.setPen(QPen(Qt::white, 2));
    if (IsAccessFree(nAccessStatus))
        p.drawPoint(QPointF(8, 8));
    else
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
    return QIcon(pixmap);
}

QIcon DrawInterfaceIcon()
{
    // A network socket: a rounded frame with a notch and three contacts.
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x44, 0x55, 0x66), 1.2));
    p.setBrush(QColor(0xDD, 0xE6, 0xEE));
    p.drawRoundedRect(QRectF(1.5, 3.5, 13, 10), 2, 2);
    p.setBrush(QColor(0x44, 0x55, 0x66));
    p.drawRect(QRectF(6, 10, 4, 3.5));
    for (int i = 0; i < 3; ++i)
        p.drawRect(QRectF(4 + i * 3, 5.5, 1.5, 2.5));
    return QIcon(pixmap);
}

QIcon DrawOtherCamerasIcon()
{
    // A globe: cameras reached by address or through no local link.
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x55, 0x44, 0x77), 1.2));
    p.setBrush(QColor(0xEE, 0xE6, 0xF6));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    return QIcon(pixmap);
}

} // namespace

QIcon RowIcon(const QModelIndex& index)
{
    if (!index.isValid())
        return QIcon();
    switch (index.data(QDeviceTreeModel::KindRole).toInt()) {
    case QDeviceTreeModel::InterfaceRow: return InterfaceIcon();
    case QDeviceTreeModel::OtherCamerasRow: return OtherCamerasIcon();
    default: return StatusIcon(index.data(QDeviceTreeModel::AccessStatusRole).toInt());
    }
}

} // namespace DeviceEnumWidgets

void QDeviceStatusDelegate::initStyleOption(QStyleOptionViewItem* pOption, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(pOption, index);
    if (index.column() != 0)
        return;
    pOption->icon = DeviceEnumWidgets::RowIcon(index);
    pOption->features |= QStyleOptionViewItem::HasDecoration;
    pOption->decorationSize = QSize(16, 16);
}
