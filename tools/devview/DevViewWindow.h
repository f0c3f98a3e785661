// The viewer's main window: a QTreeView on a QDeviceTreeModel with a status icon per
// camera, a details pane for the selected row, the refresh interval and a refresh button.
#ifndef DEVVIEW_DEVVIEWWINDOW_H
#define DEVVIEW_DEVVIEWWINDOW_H

#include <QtWidgets/QMainWindow>

class QDeviceEnumMng;
class QDeviceTreeModel;
class QCheckBox;
class QLabel;
class QSpinBox;
class QTextBrowser;
class QTreeView;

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
    QTreeView* Tree() const { return m_pTree; }
    QString DetailsText() const;

private:
    void OnCycleEnded();
    void ShowDetails();

    QDeviceEnumMng* m_pMng;
    QDeviceTreeModel* m_pModel;
    QTreeView* m_pTree;
    QTextBrowser* m_pDetails;
    QSpinBox* m_pInterval;
    QCheckBox* m_pOnChange;
    QLabel* m_pSummary;
    int m_nCycles = 0;
};

#endif
