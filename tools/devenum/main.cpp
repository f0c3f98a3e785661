// devenum: lists the host's IPv4 interfaces and the machine-vision cameras it can reach,
// through DeviceEnumMng exactly as an application uses it.
#include <QtCore/QCoreApplication>

#include <cstdio>
#include <cstdlib>

#include "AddressCommand.h"
#include "Options.h"
#include "Publishing.h"
#include "StopSignals.h"
#include "WatchLoop.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    const ParseResult parsed = ParseOptions(app.arguments().mid(1));
    if (!parsed.strError.isEmpty()) {
        std::fprintf(stderr, "devenum: %s (see devenum --help)\n", parsed.strError.toLocal8Bit().constData());
        return 2;
    }
    const Options& options = parsed.options;
    if (options.bHelp) {
        std::fputs(UsageText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.bVersion) {
        std::puts("devenum " DEVENUM_VERSION);
        return 0;
    }
    // The camera SDK reads its discovery wait from the environment at each enumeration:
    // set before the first one.
    if (options.nWaitMs > 0)
        qputenv("MV_GIGE_DISCOVERY_WAIT_MS", QByteArray::number(options.nWaitMs));
    // The log library reads this once, at its first line: set it before the library runs.
    if (options.bVerbose)
        qputenv("DEVICEENUMMNG_LOG", "1");

    if (options.bForceIp || options.bPropose) {
        AddressCommand command(options);
        QObject::connect(&command, &AddressCommand::Finished, &app,
                         [&app, &command] { app.exit(command.ExitCode()); }, Qt::QueuedConnection);
        command.Start();
        return app.exec();
    }

    StopSignals stopSignals;
    WatchLoop loop(options);
    QObject::connect(&stopSignals, &StopSignals::StopRequested, &loop, [&loop](int nSignal) {
        std::fputs("devenum: stopping after the running cycle\n", stderr);
        loop.RequestStop(nSignal);
    });
    Publishing publishing;
    {
        QString strError;
        int nExitCode = 0;
        if (!publishing.Start(options, loop.Manager(), strError, nExitCode)) {
            std::fprintf(stderr, "devenum: %s\n", strError.toLocal8Bit().constData());
            return nExitCode;
        }
    }
    QObject::connect(&loop, &WatchLoop::Finished, &app, [&app, &loop, &publishing] {
        publishing.Stop();
        const QString reason = loop.ExitReason();
        if (!reason.isEmpty())
            std::fprintf(stderr, "devenum: %s\n", reason.toLocal8Bit().constData());
        app.exit(loop.ExitCode());
    }, Qt::QueuedConnection);
    loop.Start();
    return app.exec();
}
