// Qt Widgets pieces for an application that shows a QDeviceTreeModel: status icons for a
// plain QTreeView, a details view of the selected row, an "add camera by address" dialog
// and copy actions for a context menu.
//
//     QDeviceEnumMng mng;
//     QDeviceTreeModel model(&mng);
//     QTreeView tree;
//     tree.setModel(&model);
//     tree.setItemDelegate(new QDeviceStatusDelegate(&tree));     // the icons
//     QDeviceDetailsView details;
//     details.follow(&tree);                                      // the selected row
//     QDeviceCopyActions copy(&tree);                             // address, MAC, serial, key
//     toolBar->addAction(QAddCameraDialog::createAction(&model, &window));
//
// Link DeviceEnumMng::Widgets (QtWidgets); use everything from the GUI thread.
#ifndef DEVICEENUMMNGWIDGETS_DEVICEENUMWIDGETS_H
#define DEVICEENUMMNGWIDGETS_DEVICEENUMWIDGETS_H

#include <QtCore/QList>
#include <QtCore/QModelIndex>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QDialog>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTextBrowser>

#include <DeviceEnumMng/DeviceEnumMng.h>

// Marks the library's API: exported by the library (built with
// DEVICEENUMMNGWIDGETS_LIBRARY), imported by an application. Everything else is hidden.
#if defined(DEVICEENUMMNGWIDGETS_LIBRARY)
#  define DEVICEENUMMNGWIDGETS_EXPORT Q_DECL_EXPORT
#else
#  define DEVICEENUMMNGWIDGETS_EXPORT Q_DECL_IMPORT
#endif

class QAbstractItemView;
class QAction;
class QDeviceTreeModel;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace DeviceEnumWidgets {

// Green: free; red: taken; orange: outside the subnet; blue: multicast; grey: otherwise.
DEVICEENUMMNGWIDGETS_EXPORT QColor StatusColor(int nAccessStatus);
// 16 x 16, drawn (no image files): a camera's status, an interface, the last row.
DEVICEENUMMNGWIDGETS_EXPORT QIcon StatusIcon(int nAccessStatus);
DEVICEENUMMNGWIDGETS_EXPORT QIcon InterfaceIcon();
DEVICEENUMMNGWIDGETS_EXPORT QIcon OtherCamerasIcon();
// The icon of a QDeviceTreeModel row by its kind and status; null for an invalid index.
DEVICEENUMMNGWIDGETS_EXPORT QIcon RowIcon(const QModelIndex& index);

// A GigE camera listed as taken whose stream destination could not be read: either it
// streams nowhere, or its register reads went unanswered and "taken" only means that it
// did not let us in. A sentence saying so, empty for any other record.
DEVICEENUMMNGWIDGETS_EXPORT QString CameraHint(const StructDeviceInfo& dev);

// Every decoded field of a QDeviceTreeModel row as HTML (texts escaped): for a camera its
// status sentence first, then a hint (CameraHint) if any, then the fields.
DEVICEENUMMNGWIDGETS_EXPORT QString DetailsHtml(const QModelIndex& index);

// A camera address typed by a user: a strict dotted IPv4 address (digits only, no leading
// zeros) that a camera can be asked at (unicast). On failure strError says why and nIp is
// untouched.
DEVICEENUMMNGWIDGETS_EXPORT bool CameraAddressFromText(const QString& text, quint32& nIp, QString* pError = nullptr);

enum class CopyField { Address, Mac, Serial, DurableKey };
// The text a copy action puts on the clipboard for the row of index (any column): a
// camera's IP (GigE) or an interface's addresses, its MAC, a camera's serial number, the
// durable key (DeviceEnumText::DurableKey; an interface's MAC). Empty when the row has none.
DEVICEENUMMNGWIDGETS_EXPORT QString CopyText(const QModelIndex& index, CopyField field);

} // namespace DeviceEnumWidgets

// Puts the row's icon (DeviceEnumWidgets::RowIcon) in front of the first column of a
// QDeviceTreeModel in any item view.
class DEVICEENUMMNGWIDGETS_EXPORT QDeviceStatusDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* pOption, const QModelIndex& index) const override;
};

// DetailsHtml of one row, kept up to date while the row changes.
class DEVICEENUMMNGWIDGETS_EXPORT QDeviceDetailsView : public QTextBrowser
{
    Q_OBJECT

public:
    explicit QDeviceDetailsView(QWidget* pParent = nullptr);

    // Shows this row from now on (an invalid index: a prompt to select one).
    void setCurrentIndex(const QModelIndex& index);
    QModelIndex currentIndex() const { return m_index; }
    // Shows the current row of the view, whichever it becomes (call it after the view has
    // its model).
    void follow(QAbstractItemView* pView);

private:
    void Show();

    QPersistentModelIndex m_index;
    QMetaObject::Connection m_connChanged;
    QMetaObject::Connection m_connFollow;
};

// Asks for a camera address, validated while typed, and adds the camera with
// QDeviceTreeModel::addCameraByAddress: the window stays responsive while the camera is
// asked. The dialog closes (accepted) when the camera was added, and stays open with the
// reason when it was not.
class DEVICEENUMMNGWIDGETS_EXPORT QAddCameraDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QAddCameraDialog(QDeviceTreeModel* pModel, QWidget* pParent = nullptr);

    // "Add camera by address..." opening a dialog for the model, parented to pParent.
    static QAction* createAction(QDeviceTreeModel* pModel, QWidget* pParent);

    QLineEdit* addressEdit() const { return m_pAddress; }
    QPushButton* addButton() const { return m_pAdd; }
    // What the dialog last said: why the text is refused, that the camera is being asked,
    // or the result.
    QString message() const;
    // The ID of the camera added, -1 until one was.
    int addedDeviceId() const { return m_nAddedId; }

Q_SIGNALS:
    void cameraAdded(int nDeviceID);

private:
    void OnTextChanged();
    void OnAdd();
    void OnResult(quint32 nIp, int nDeviceID, const QString& strReason);

    QPointer<QDeviceTreeModel> m_pModel;
    QLineEdit* m_pAddress;
    QLabel* m_pMessage;
    QPushButton* m_pAdd;
    quint32 m_nAsked = 0;
    bool m_bAsking = false;
    int m_nAddedId = -1;
};

// Copy address, MAC, serial and durable key of a view's current row to the clipboard; each
// action is enabled only when the row has that text. Make it after the view has its model.
class DEVICEENUMMNGWIDGETS_EXPORT QDeviceCopyActions : public QObject
{
    Q_OBJECT

public:
    explicit QDeviceCopyActions(QAbstractItemView* pView);

    QList<QAction*> actions() const { return m_listActions; }
    QAction* action(DeviceEnumWidgets::CopyField field) const;
    void addTo(QMenu* pMenu) const;

private:
    void Update();

    QPointer<QAbstractItemView> m_pView;
    QList<QAction*> m_listActions;
};

#endif
