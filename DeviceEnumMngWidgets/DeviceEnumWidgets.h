// Qt Widgets pieces for an application that shows a QDeviceTreeModel: a ready tree view
// (status icons, new groups expanded, copy actions in its context menu, the selection kept
// by durable key, "select this camera"), a details view of the selected row, an "add camera
// by address" dialog, "Fix address..." for GigE cameras, and the same icons and copy
// actions for a view of one's own.
//
//     QDeviceEnumMng mng;
//     QDeviceTreeModel model(&mng);
//     QDeviceTreeView tree(&model);
//     tree.selectCamera(QStringLiteral("SN0001"));                 // once it is listed
//     QDeviceDetailsView details;
//     details.follow(&tree);                                      // the selected row
//     toolBar->addAction(QAddCameraDialog::createAction(&model, &window));
//     QFixAddressActions fix(&tree, &model);                      // a camera's address
//     fix.offerIn(&details);
//     QObject::connect(&model, &QDeviceTreeModel::cameraUpdated, [](int nId, const auto& changes) {
//         qInfo() << nId << DeviceEnumText::ChangesText(changes);   // "status free (1) -> taken (2)"
//     });
//
// With a plain QTreeView: setItemDelegate(new QDeviceStatusDelegate(&tree)) for the icons,
// QDeviceCopyActions copy(&tree) for the copy actions.
//
// Link DeviceEnumMng::Widgets (QtWidgets); use everything from the GUI thread.
#ifndef DEVICEENUMMNGWIDGETS_DEVICEENUMWIDGETS_H
#define DEVICEENUMMNGWIDGETS_DEVICEENUMWIDGETS_H

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QModelIndex>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QDialog>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QTreeView>

#include <DeviceEnumMng/DeviceEnumMng.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

// Marks the library's API: exported by the library (built with
// DEVICEENUMMNGWIDGETS_LIBRARY), imported by an application. Everything else is hidden.
#if defined(DEVICEENUMMNGWIDGETS_LIBRARY)
#  define DEVICEENUMMNGWIDGETS_EXPORT Q_DECL_EXPORT
#else
#  define DEVICEENUMMNGWIDGETS_EXPORT Q_DECL_IMPORT
#endif

class QAbstractItemView;
class QAction;
class QCheckBox;
class QDeviceCopyActions;
class QDeviceTreeModel;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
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

// A QTreeView on a QDeviceTreeModel, ready to use: the status icons (QDeviceStatusDelegate),
// rows selected whole, every interface group expanded when it is listed and when it gets
// its first camera (unless the user collapsed it), and a context menu with the copy actions
// of the row under the pointer followed by the view's own actions (addAction).
//
// The current row is followed by its durable key (QDeviceTreeModel::DurableKeyRole): when
// the camera goes, the selection goes with it, and when a camera with the same key is listed
// again, in a later cycle, it is selected again. Only the user's choice (a click, the keys,
// setCurrentIndex) changes the followed key; what Qt does by itself does not (taking the
// first row when the view gets the focus, as it does when a window manager activates the
// window; picking a neighbour of a removed row).
class DEVICEENUMMNGWIDGETS_EXPORT QDeviceTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit QDeviceTreeView(QDeviceTreeModel* pModel, QWidget* pParent = nullptr);

    QDeviceTreeModel* deviceModel() const { return m_pModel; }
    QDeviceCopyActions* copyActions() const { return m_pCopy; }

    // Selects the camera whose durable key, or else whose serial number, is strCamera (a
    // serial counts only while one camera has it: QDeviceTreeModel::indexOfSerial): at once
    // when it is listed, else as soon as it is (a key when its row comes, a serial at the
    // end of the cycle that lists it). The wish holds until it is met or the user
    // selects a row; an empty text drops it. True when the camera was selected at once.
    bool selectCamera(const QString& strCamera);
    // What selectCamera still waits for; empty when nothing.
    QString pendingCamera() const { return m_strWanted; }
    // The durable key of the row followed (see above), empty when none.
    QString followedKey() const { return m_strFollowed; }

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
    void OnRowsInserted(const QModelIndex& parent, int nFirst, int nLast);
    void OnRowsAboutToBeRemoved(const QModelIndex& parent, int nFirst, int nLast);
    void OnRowsRemoved();
    void OnCycleEnded();
    // Meets a pending selectCamera, else selects the followed key again if it is listed
    // and not current. A serial number is looked up only with bBySerial: between cycles,
    // not while a cycle lists its cameras one by one (a second camera with the same serial
    // may still come).
    void Reselect(bool bBySerial);
    void SetCurrentByUs(const QModelIndex& index);
    static QString GroupKey(const QModelIndex& index);

    QPointer<QDeviceTreeModel> m_pModel;
    QDeviceCopyActions* m_pCopy;
    QString m_strWanted;
    QString m_strFollowed;
    // Current-row changes made by the view itself or by Qt, not by the user.
    int m_nNotByUser = 0;
    // Groups the user collapsed (by their key), left collapsed when a camera arrives.
    QSet<QString> m_setCollapsed;
    bool m_bExpandingByUs = false;
    bool m_bRemovingCurrent = false;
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
    // On: a GigE camera's details hold a "Fix address..." link (at the top for a camera
    // outside its interface's subnet, else at the end) that emits fixAddressRequested.
    void setFixAddressLink(bool bOn);

Q_SIGNALS:
    void fixAddressRequested(int nDeviceID);

private:
    void Show();

    bool m_bFixAddressLink = false;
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

// Sets one GigE camera's address: a forced address until the camera restarts, kept after
// a restart if asked, or the camera handed back to DHCP. Prefilled with the address that
// the library proposes and the host interface's mask and gateway; the fields are checked
// as typed against the picture (DeviceEnumText::ForceIpProblem), and a camera that another
// application uses (status 2 or 5) and an address outside the host interface's subnet
// each need their box ticked. While the camera is asked the dialog shows progress, and
// then the outcome; Return sends (the dialog's default button) and never closes it: only
// Close does.
//
// The dialog asks by its two signals and shows the answers given to its slots; create()
// wires both to a QDeviceTreeModel (proposeIp, forceIp, ipProposed, ipForced) and keeps the
// camera's record and the picture up to date from the model after each cycle.
class DEVICEENUMMNGWIDGETS_EXPORT QFixAddressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit QFixAddressDialog(const StructDeviceInfo& dev, QWidget* pParent = nullptr);

    // The dialog for camera nDeviceID of pModel, wired to the model, its proposal asked
    // for; deleted when closed. Null for a row that is not a GigE camera.
    static QFixAddressDialog* create(QDeviceTreeModel* pModel, int nDeviceID, QWidget* pParent);

    int deviceId() const { return m_dev.nDeviceID; }
    // Emits proposalRequested for the camera and says that a proposal is awaited.
    void requestProposal();
    // The request that the fields make now; empty problem() when it may be sent.
    StructForceIpRequest request() const;
    QString problem() const;
    // A request was sent and its outcome has not come yet.
    bool isBusy() const { return m_bBusy; }
    // What the dialog last said: the problem with the fields, the progress, the outcome.
    QString message() const;
    // The camera as the dialog shows it: ID, names, address, status, host interface.
    QString heading() const;

    QLineEdit* addressEdit() const { return m_pAddress; }
    QLineEdit* maskEdit() const { return m_pMask; }
    QLineEdit* gatewayEdit() const { return m_pGateway; }
    QCheckBox* keepCheck() const { return m_pKeep; }
    QCheckBox* dhcpCheck() const { return m_pDhcp; }
    QCheckBox* outsideSubnetCheck() const { return m_pOutside; }
    QCheckBox* inUseCheck() const { return m_pInUse; }
    QPushButton* applyButton() const { return m_pApply; }
    QPushButton* closeButton() const { return m_pClose; }
    QProgressBar* progressBar() const { return m_pProgress; }

public Q_SLOTS:
    // Answers for other cameras, and results that come while none is awaited, are ignored.
    void showProposal(const StructIpProposal& stProposal);
    void showResult(const StructForceIpResult& stResult);
    // The camera's record as the list now holds it (after a cycle).
    void setRecord(const StructDeviceInfo& dev);
    // The interfaces and cameras the fields are checked against (this host's addresses and
    // the other cameras' are not for this one). Until set: the record's host interface.
    void setPicture(const QVector<StructNetWork>& vecNetWorks, const QVector<StructDeviceInfo>& vecCameras);

Q_SIGNALS:
    void proposalRequested(int nDeviceID);
    void forceIpRequested(int nDeviceID, const StructForceIpRequest& stRequest);
    // The camera answered at its new address (0 for DHCP).
    void addressFixed(int nDeviceID, unsigned int nIp);

private:
    void OnApply();
    void UpdateState();
    void ShowHeading();

    StructDeviceInfo m_dev;
    QVector<StructNetWork> m_vecNetWorks;
    QVector<StructDeviceInfo> m_vecCameras;
    QLabel* m_pHeading;
    QLineEdit* m_pAddress;
    QLineEdit* m_pMask;
    QLineEdit* m_pGateway;
    QCheckBox* m_pKeep;
    QCheckBox* m_pDhcp;
    QCheckBox* m_pOutside;
    QCheckBox* m_pInUse;
    QLabel* m_pMessage;
    QProgressBar* m_pProgress;
    QPushButton* m_pApply;
    QPushButton* m_pClose;
    bool m_bBusy = false;
    bool m_bProposalAwaited = false;
    bool m_bAddressEdited = false;
    bool m_bMaskEdited = false;
    bool m_bGatewayEdited = false;
    // What the last outcome said; a done outcome waits for the list to show the new address.
    QString m_strOutcome;
    bool m_bAwaitListing = false;
    unsigned int m_nFixedIp = 0;
};

// "Fix address..." for the GigE cameras of a view on a QDeviceTreeModel: an action for the
// view's current row (enabled on a GigE camera), a button in the row of every camera
// outside its interface's subnet (status 3, the cameras it is offered to first), and the
// link of a details view (offerIn). Each opens QFixAddressDialog::create for the camera;
// asking again for a camera whose dialog is open raises that dialog. Make it after the view
// has its model.
class DEVICEENUMMNGWIDGETS_EXPORT QFixAddressActions : public QObject
{
    Q_OBJECT

public:
    QFixAddressActions(QAbstractItemView* pView, QDeviceTreeModel* pModel);

    QAction* action() const { return m_pAction; }
    // The view's current row is a camera outside its interface's subnet: a menu shows the
    // action first.
    bool offeredFirst() const;
    // The details view shows the link and opens the dialog through this object.
    void offerIn(QDeviceDetailsView* pDetails);
    // Opens (or raises) the dialog for the camera; null for a row that is not a GigE camera.
    QFixAddressDialog* openFor(int nDeviceID);
    QFixAddressDialog* dialogFor(int nDeviceID) const;
    // The button in the row of index (any column), or null where the row offers none.
    QPushButton* rowButton(const QModelIndex& index) const;

Q_SIGNALS:
    void dialogOpened(QFixAddressDialog* pDialog);
    // Passed on from the dialogs.
    void addressFixed(int nDeviceID, unsigned int nIp);

private:
    void Update();
    void SyncRowButtons();

    QPointer<QAbstractItemView> m_pView;
    QPointer<QDeviceTreeModel> m_pModel;
    QAction* m_pAction;
    QMap<int, QPointer<QFixAddressDialog>> m_mapDialogs;
};

#endif
