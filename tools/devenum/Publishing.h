// devenum's --publish: the picture of its manager published to an MQTT broker. Built with
// the publishing library where it exists (PublishingMqtt.cpp), else a stand-in that says
// so (PublishingNone.cpp).
#ifndef DEVENUM_PUBLISHING_H
#define DEVENUM_PUBLISHING_H

#include <QtCore/QString>

#include <memory>

#include <DeviceEnumMng/DeviceEnumMng.h>

#include "Options.h"

class Publishing
{
public:
    Publishing();
    ~Publishing();

    // Starts publishing pMng's picture as the options say; nothing to do without --publish.
    // false with one line in strError and the exit status: 2 for bad settings (also a
    // password file that cannot be read, or a build without publishing), 5 for a broker
    // not reached or a login refused.
    bool Start(const Options& options, QDeviceEnumMng* pMng, QString& strError, int& nExitCode);
    // Publishes "offline" and disconnects.
    void Stop();

private:
    struct State;
    std::unique_ptr<State> m_pState;
};

#endif
