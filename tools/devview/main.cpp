// devview: a window with the cameras and interfaces that DeviceEnumMng reports, refreshed
// by itself. It runs camera discovery: run it only where broadcasting is harmless (the
// simulated network, see tools/devview/devview.sh).
//
//   devview [--add IP]... [--interval MS] [--no-on-change] [--types gige,usb] [--select SERIAL]
//           [--screenshot FILE --cameras N]
//   devview --fleet URL [--fleet-password-file FILE] [--fleet-ca FILE] [--screenshot FILE --cameras N]
//
// --screenshot saves a picture of the window once the tree holds N cameras (and a cycle
// has ended), then quits; exit 1 when that does not happen within 60 s. --select shows
// the camera with that serial number in the details pane once it is listed.
#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTreeView>

#include <cstdio>

#include <DeviceEnumMng/DeviceEnumMng.h>
#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>
#include <DeviceEnumMngWidgets/DeviceEnumWidgets.h>

#include "DevViewWindow.h"
#include "Fleet.h"
#include "Screenshot.h"

namespace {

void AddOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral("Cameras and interfaces seen by DeviceEnumMng."));
    parser.addHelpOption();
    parser.addOption({"add", "Track the GigE camera at <ip> (repeatable).", "ip"});
    parser.addOption({"interval", "Refresh every <ms> milliseconds (default 2000; 0: never).", "ms", "2000"});
    parser.addOption({"no-on-change", "Refresh only by the interval, not also on a camera plugged or a link change."});
    parser.addOption({"types", QStringLiteral("Transport layers, comma-separated: %1 (default: all).")
                                   .arg(DeviceEnumText::TransportWords()),
                      "list", DeviceEnumText::TransportWords().remove(QLatin1Char(' '))});
    parser.addOption({"select", "Select the camera with serial number <serial> once listed.", "serial"});
    parser.addOption({"screenshot", "Save a picture of the window to <file> and quit.", "file"});
    parser.addOption({"cameras", "With --screenshot: wait until the tree holds <n> cameras.", "n", "1"});
    AddFleetOptions(parser);
}

// The help needs no window: it is printed before a display is opened.
bool AsksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-?")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (AsksForHelp(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        AddOptions(parser);
        parser.process(app);   // prints the help and exits
        return 0;
    }
    QApplication app(argc, argv);
    QCommandLineParser parser;
    AddOptions(parser);
    parser.process(app);
    if (parser.isSet("fleet"))
        return RunFleet(app, parser);

    bool bOk = false;
    const int nInterval = parser.value("interval").toInt(&bOk);
    if (!bOk || nInterval < 0 || nInterval > 600000) {
        std::fprintf(stderr, "devview: --interval takes milliseconds from 0 to 600000\n");
        return 2;
    }
    unsigned int nTypes = 0;
    if (!DeviceEnumText::TransportMaskFromText(parser.value("types"), nTypes)) {
        std::fprintf(stderr, "devview: --types takes a comma-separated list of %s\n",
                     qPrintable(DeviceEnumText::TransportWords()));
        return 2;
    }
    const int nCameras = parser.value("cameras").toInt(&bOk);
    if (!bOk || nCameras < 0) {
        std::fprintf(stderr, "devview: --cameras takes a count\n");
        return 2;
    }
    QVector<quint32> vecAdd;
    for (const QString& text : parser.values("add")) {
        quint32 nIp = 0;
        QString error;
        if (!DeviceEnumWidgets::CameraAddressFromText(text, nIp, &error)) {
            std::fprintf(stderr, "devview: --add %s: %s\n", qPrintable(text), qPrintable(error));
            return 2;
        }
        vecAdd.append(nIp);
    }

    QDeviceEnumMng mng;
    mng.setEnumDeviceType(nTypes);
    DevViewWindow window(&mng);
    for (quint32 nIp : vecAdd)
        window.Model()->addCameraByAddress(nIp);
    // Kept until the camera is listed, whatever the window manager does with the focus
    // meanwhile.
    window.Tree()->selectCamera(parser.value("select"));
    window.show();
    window.SetRefreshInterval(nInterval);
    window.SetRefreshOnChange(!parser.isSet("no-on-change"));
    mng.Refresh();

    const QString strShot = parser.value("screenshot");
    if (!strShot.isEmpty()) {
        ScreenshotWhenReady(app, window, strShot, window.Model(), &QDeviceTreeModel::cycleEnded,
                            [&window, nCameras] { return window.Model()->cameraCount() >= nCameras; },
                            QStringLiteral("the tree did not hold %1 cameras").arg(nCameras));
    }
    return app.exec();
}
