// The viewer's main window: a tree of the cameras and interfaces with their status icons,
// the selected row's details, the refresh interval, refresh, add by address, "Fix address..."
// for GigE cameras and a context menu with the copy actions; the pieces come from
// DeviceEnumMng::Widgets.
#ifndef DEVVIEW_DEVVIEWWINDOW_H
#define DEVVIEW_DEVVIEWWINDOW_H

#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtWidgets/QMainWindow>

class QAction;
class QDeviceCopyActions;
class QDeviceDetailsView;
class QDeviceEnumMng;
class QDeviceTreeModel;
class QFixAddressActions;
class QMenu;
class QCheckBox;
class QLabel;
class QSpinBox;
class QDeviceTreeView;

class DevViewWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The window shows what pMng reports from now on; it does not own the manager.
    explicit DevViewWindow(QDeviceEnumMng* pMng, QWidget* pParent = nullptr);

    // 0 stops the automatic refresh.
    void SetRefreshInterval(int nMs);
    // A cycle after each camera plugged or link change as well (the checkbox shows it).
    void SetRefreshOnChange(bool bOn);

    QDeviceTreeModel* Model() const { return m_pModel; }
    QDeviceTreeView* Tree() const { return m_pTree; }
    QString DetailsText() const;
    // "camera 3 changed: status free (1) -> taken (2)", or "192.0.2.99: not answering": the last change
    // or failed add the model reported.
    QString LastChangeText() const;
    QAction* AddAction() const { return m_pAddAction; }
    QDeviceCopyActions* CopyActions() const { return m_pCopy; }
    QFixAddressActions* FixAddress() const { return m_pFix; }
    // The context menu of the current row, as a right click shows it.
    void FillContextMenu(QMenu* pMenu) const;

private:
    void OnCycleEnded();
    void OnAddressFixed(int nDeviceID, unsigned int nIp);

    QDeviceEnumMng* m_pMng;
    QDeviceTreeModel* m_pModel;
    QDeviceTreeView* m_pTree;
    QDeviceDetailsView* m_pDetails;
    QSpinBox* m_pInterval;
    QCheckBox* m_pOnChange;
    QLabel* m_pSummary;
    QLabel* m_pLastChange;
    QAction* m_pAddAction;
    QDeviceCopyActions* m_pCopy;
    QFixAddressActions* m_pFix;
    QAction* m_pRefresh;
    // Cameras whose address was just set (the address, cycles left), until a cycle lists
    // them there: each cycle that ends without it starts another, since a Refresh during a
    // running cycle is ignored and that cycle may have asked before the change.
    QMap<int, QPair<unsigned int, int>> m_mapAwaitedIp;
    int m_nCycles = 0;
};

#endif
