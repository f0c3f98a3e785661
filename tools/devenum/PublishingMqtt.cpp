/*
 * Publishes a device manager's picture to an MQTT broker when a broker URL is given. Start copies
 * the options into the publisher's settings, fetches the password, waits for the login and only
 * then attaches the manager. The publisher lives in m_pState, which stays null without a URL and
 * after a failed start, so Stop can be called in every case.
 */
#include "Publishing.h"

#include <cstdio>

#include <DeviceEnumMngPublish/DeviceEnumPublish.h>

namespace {

// How long the start waits for the broker to take the login.
constexpr int kConnectWaitMs = 5000;

} // namespace

struct Publishing::State
{
    QDevicePublisher publisher;
};

// Constructor and destructor are defined here, where State is complete; unique_ptr cannot delete
// an incomplete type.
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
    // A password file takes precedence; the environment variable is read only when no file is
    // named, and unset it yields an empty password.
    if (!options.strPublishPasswordFile.isEmpty()) {
        QString why;
        if (!ReadPasswordFile(options.strPublishPasswordFile, settings.strPassword, why)) {
            strError = QStringLiteral("--publish-password-file: %1").arg(why);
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
        // For example, a broker that does not answer leaves bBadInput false and gives 5.
        nExitCode = bBadInput ? 2 : 5;
        m_pState.reset();
        return false;
    }
    // Connected after the login has succeeded, so changes signalled during the wait are not
    // printed. Without a receiver object the lambda runs in the emitting thread.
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
