/*
 * Accepts a run without a broker URL and refuses one with it, so m_pState stays null and Stop has
 * nothing to end.
 */
#include "Publishing.h"

// Empty, but still needed: unique_ptr's destructor requires a complete type.
struct Publishing::State
{
};

Publishing::Publishing() = default;
Publishing::~Publishing() = default;

bool Publishing::Start(const Options& options, QDeviceEnumMng*, QString& strError, int& nExitCode)
{
    if (options.strPublishUrl.isEmpty())
        return true;
    strError = QStringLiteral("--publish: this devenum was built without MQTT publishing (libmosquitto)");
    nExitCode = 2;
    return false;
}

void Publishing::Stop()
{
}
