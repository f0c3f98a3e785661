// Two host links in one subnet with a camera at the same address behind each
// (twin-links.sh), for the tests of cameras that only their link tells apart. Made in the
// simulated network's host namespace, removed when the object goes.
#ifndef DEVICEENUMMNG_TESTS_SDK_TWINLINKS_H
#define DEVICEENUMMNG_TESTS_SDK_TWINLINKS_H

#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include "SimnetEnv.h"
#include "SimnetHost.h"

class TwinLinks
{
public:
    // The host addresses of the two links, the cameras' one address, and the cameras' MAC
    // low words: the first is held and streams to kGroup, the second is free.
    static constexpr const char* kHostIp1 = "198.18.0.1";
    static constexpr const char* kHostIp2 = "198.18.0.2";
    static constexpr const char* kCameraIp = "198.18.0.50";
    static constexpr unsigned int kMacLow1 = 0x7A000001u;
    static constexpr unsigned int kMacLow2 = 0x7B000001u;
    static constexpr unsigned int kGroup = 0xEFC0000Au; // 239.192.0.10
    static constexpr unsigned int kGroupPort = 50010;

    TwinLinks(const SimnetEnv& env, const QString& strScript, const QString& strCamera)
        : m_strScript(strScript), m_strNet(env.Value("SIMNET_NAME")),
          m_strState(QFileInfo(qEnvironmentVariable("SIMNET_ENV")).path()), m_strCamera(strCamera)
    {
    }
    ~TwinLinks()
    {
        QString strOutput;
        RunHostCommand("bash", {m_strScript, "down", m_strNet, m_strState}, strOutput);
    }
    TwinLinks(const TwinLinks&) = delete;
    TwinLinks& operator=(const TwinLinks&) = delete;

    bool Up(QString& strError)
    {
        return RunHostCommand("bash", {m_strScript, "up", m_strNet, m_strState, m_strCamera}, strError);
    }

private:
    QString m_strScript;
    QString m_strNet;
    QString m_strState;
    QString m_strCamera;
};

#endif
