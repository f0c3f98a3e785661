// The fleet window: a tree of QFleetModel with the local view's status icons, the rows of
// PCs that are not online greyed, and the broker connection and skipped messages in the
// status bar.
#ifndef DEVVIEW_FLEETWINDOW_H
#define DEVVIEW_FLEETWINDOW_H

#include <QtWidgets/QLabel>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QTreeView>

#include <DeviceEnumMngPublish/QFleetModel.h>

class FleetWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit FleetWindow(QWidget* pParent = nullptr);

    QFleetModel* Model() { return &m_model; }
    QTreeView* Tree() { return &m_tree; }

private:
    void ShowStatus();

    QFleetModel m_model;
    QTreeView m_tree;
    QLabel m_labelConnection;
    QLabel m_labelNote;
    bool m_bConnected = false;
};

#endif
