// Runs one cycle through the installed library and reports what arrived.
#include <DeviceEnumMng/DeviceEnumMng.h>
#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    int nNetWorks = 0;
    QObject::connect(&mng, &QDeviceEnumMng::SigNewNetWork, [&nNetWorks](QVariant dataVar) {
        if (dataVar.canConvert<StructNetWork>() && dataVar.value<StructNetWork>().nNetWorkID > 0)
            ++nNetWorks;
    });
    QObject::connect(&mng, &QDeviceEnumMng::SigEndEnumThread, &app, [&app, &nNetWorks, &model] {
        std::printf("SigEndEnumThread after %d new interfaces\n", nNetWorks);
        // The model and the helpers come with the package.
        std::printf("model: %d interfaces, %s\n", model.interfaceCount(),
                    qPrintable(DeviceEnumText::AccessStatusWord(DeviceEnumText::GigEFree)));
        app.quit();
    });
    QTimer::singleShot(60000, &app, [&app] {
        std::fprintf(stderr, "no SigEndEnumThread within 60 s\n");
        app.exit(1);
    });
    mng.Refresh();
    return app.exec();
}
