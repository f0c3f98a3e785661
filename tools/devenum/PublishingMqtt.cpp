#include "Publishing.h"

#include <QtCore/QFile>

#include <cstdio>

#include <DeviceEnumMngPublish/DeviceEnumPublish.h>

namespace {

// A password file holds the password on its first line; more than this is not one.
constexpr qint64 kMaxPasswordFile = 4096;
// How long the start waits for the broker to take the login.
constexpr int kConnectWaitMs = 5000;

bool ReadPassword(const QString& strPath, QString& strPassword, QString& strError)
{
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPasswordFile) {
        strError = QStringLiteral("--publish-password-file: cannot read '%1' (or it is larger than %2 bytes)")
                       .arg(strPath).arg(kMaxPasswordFile);
        return false;
    }
    QByteArray line = file.readLine(kMaxPasswordFile + 1);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    strPassword = QString::fromUtf8(line);
    line.fill('\0');
    return true;
}

} // namespace

struct Publishing::State
{
    QDevicePublisher publisher;
};

Publishing::Publishing() = default;
Publishing::~Publishing() = default;

bool Publishing::Start(const Options& options, QDeviceEnumMng* pMng, QString& strError, int& nExitCode)
{
    if (options.strPublishUrl.isEmpty())
        return true;
    PublishSettings settings;
    settings.strUrl = options.strPublishUrl;
    settings.strHostName = options.strPublishHost;
    settings.strCaFile = options.strPublishCaFile;
    settings.strCertFile = options.strPublishCertFile;
    settings.strKeyFile = options.strPublishKeyFile;
    if (!options.strPublishPasswordFile.isEmpty()) {
        if (!ReadPassword(options.strPublishPasswordFile, settings.strPassword, strError)) {
            nExitCode = 2;
            return false;
        }
    } else {
        settings.strPassword = QString::fromUtf8(qgetenv("DEVENUM_MQTT_PASSWORD"));
    }
    m_pState = std::make_unique<State>();
    bool bBadInput = false;
    QString why;
    if (!m_pState->publisher.Start(settings, &why, &bBadInput, kConnectWaitMs)) {
        strError = QStringLiteral("--publish: %1").arg(why);
        nExitCode = bBadInput ? 2 : 5;
        m_pState.reset();
        return false;
    }
    QObject::connect(&m_pState->publisher, &QDevicePublisher::connectionChanged,
                     [](bool bConnected, const QString& strReason) {
        if (bConnected)
            std::fputs("devenum: --publish: connected to the broker again\n", stderr);
        else
            std::fprintf(stderr, "devenum: --publish: connection to the broker lost (%s); trying again\n",
                         strReason.toLocal8Bit().constData());
    });
    m_pState->publisher.Attach(pMng);
    return true;
}

void Publishing::Stop()
{
    if (m_pState)
        m_pState->publisher.Stop();
}
