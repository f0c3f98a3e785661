// A camera viewer as an application developer writes it on the installed package: the
// cameras and interfaces under their links with status icons, the selected row's details,
// adding a camera by address, copy actions, refreshed every second; each change of a camera
// printed with what it was and is.
//
//   install-app [--add IP] [--select SERIAL] [--screenshot FILE --cameras N]
//
// With --screenshot it saves the window once the tree holds N cameras, prints
// "model: I interfaces, C cameras" and "selected: KEY" and quits (exit 1 when that does
// not happen in 60 s).
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>

#include <DeviceEnumMng/DeviceEnumText.h>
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
    auto* pTree = new QDeviceTreeView(&model);
    pTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* pDetails = new QDeviceDetailsView;
    pDetails->follow(pTree);
    auto* pSplitter = new QSplitter;
    pSplitter->addWidget(pTree);
    pSplitter->addWidget(pDetails);
    window.setCentralWidget(pSplitter);
    window.addToolBar(QStringLiteral("Cameras"))->addAction(QAddCameraDialog::createAction(&model, &window));
    window.resize(1300, 420);
    window.show();
    QObject::connect(&model, &QDeviceTreeModel::cameraUpdated, &app,
                     [](int nDeviceID, const QVector<DeviceEnumText::FieldChange>& vecChanges) {
                         std::printf("camera %d: %s\n", nDeviceID, qPrintable(DeviceEnumText::ChangesText(vecChanges)));
                     });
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
    pTree->selectCamera(value("--select"));
    const QString strShot = value("--screenshot");
    const int nCameras = value("--cameras").toInt();
    if (!strShot.isEmpty()) {
        QObject::connect(&model, &QDeviceTreeModel::cycleEnded, &app, [&] {
            if (model.cameraCount() < nCameras)
                return;
            std::printf("model: %d interfaces, %d cameras\n", model.interfaceCount(), model.cameraCount());
            std::printf("selected: %s\n", qPrintable(pTree->followedKey()));
            std::fflush(stdout);
            app.exit(window.grab().save(strShot, "PNG") ? 0 : 1);
        });
        QTimer::singleShot(60000, &app, [&app] { app.exit(1); });
    }
    return app.exec();
}
