// The viewer's main window: a tree of the cameras and interfaces with their status icons,
// the selected row's details, the refresh interval, refresh, add by address and a context
// menu with the copy actions; the pieces come from DeviceEnumMng::Widgets.
#ifndef DEVVIEW_DEVVIEWWINDOW_H
#define DEVVIEW_DEVVIEWWINDOW_H

#include <QtWidgets/QMainWindow>

class QAction;
class QDeviceCopyActions;
class QDeviceDetailsView;
class QDeviceEnumMng;
class QDeviceTreeModel;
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

private:
    void OnCycleEnded();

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
    int m_nCycles = 0;
};

#endif
