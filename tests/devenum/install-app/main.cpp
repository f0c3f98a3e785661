// A camera viewer as an application developer writes it on the installed package: the
// cameras and interfaces under their links with status icons, the selected row's details,
// adding a camera by address, copy actions, refreshed every second.
//
//   install-app [--add IP] [--screenshot FILE --cameras N]
//
// With --screenshot it saves the window once the tree holds N cameras, prints
// "model: I interfaces, C cameras" and quits (exit 1 when that does not happen in 60 s).
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTreeView>

#include <DeviceEnumMng/QDeviceTreeModel.h>
#include <DeviceEnumMngWidgets/DeviceEnumWidgets.h>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);

    // Layout (the window owns its widgets).
    QMainWindow window;
    auto* pTree = new QTreeView;
    pTree->setModel(&model);
    pTree->setItemDelegate(new QDeviceStatusDelegate(pTree));
    pTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* pDetails = new QDeviceDetailsView;
    pDetails->follow(pTree);
    auto* pSplitter = new QSplitter;
    pSplitter->addWidget(pTree);
    pSplitter->addWidget(pDetails);
    window.setCentralWidget(pSplitter);
    window.addToolBar(QStringLiteral("Cameras"))->addAction(QAddCameraDialog::createAction(&model, &window));
    auto* pCopy = new QDeviceCopyActions(pTree);
    pTree->setContextMenuPolicy(Qt::ActionsContextMenu);
    pTree->addActions(pCopy->actions());
    window.resize(1300, 420);
    window.show();

    // Glue: keep the tree open and refreshed.
    QObject::connect(&model, &QDeviceTreeModel::cycleEnded, pTree, &QTreeView::expandAll);
    model.setRefreshInterval(1000);
    mng.Refresh();

    // Options for a scripted run (the package's test).
    const QStringList args = app.arguments();
    const auto value = [&args](const char* szName) {
        const int i = args.indexOf(QString::fromLatin1(szName));
        return i > 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };
    quint32 nIp = 0;
    if (DeviceEnumWidgets::CameraAddressFromText(value("--add"), nIp))
        model.addCameraByAddress(nIp);
    const QString strShot = value("--screenshot");
    const int nCameras = value("--cameras").toInt();
    if (!strShot.isEmpty()) {
        QObject::connect(&model, &QDeviceTreeModel::cycleEnded, &app, [&] {
            if (model.cameraCount() < nCameras)
                return;
            pTree->setCurrentIndex(model.index(0, 0, model.index(0, 0)));
            std::printf("model: %d interfaces, %d cameras\n", model.interfaceCount(), model.cameraCount());
            app.exit(window.grab().save(strShot, "PNG") ? 0 : 1);
        });
        QTimer::singleShot(60000, &app, [&app] { app.exit(1); });
    }
    return app.exec();
}
