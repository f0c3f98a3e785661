// Host links of their own with a scripted camera behind each (peer-links.sh), for tests
// that need cameras on links the simulated network does not have: two cameras with one
// address on two links in one subnet, a camera that answers late, answers for addresses
// nothing holds. Made in the simulated network's host namespace, removed when the object
// goes.
#ifndef DEVICEENUMMNG_TESTS_SDK_PEERLINKS_H
#define DEVICEENUMMNG_TESTS_SDK_PEERLINKS_H

#include <QtCore/QFileInfo>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "SimnetEnv.h"
#include "SimnetHost.h"

class PeerLinks
{
public:
    // "twins": the host addresses of the two links, the cameras' one address, and the
    // cameras' MAC low words: the first is held and streams to kGroup, the second is free.
    static constexpr const char* kHostIp1 = "198.18.0.1";
    static constexpr const char* kHostIp2 = "198.18.0.2";
    static constexpr const char* kCameraIp = "198.18.0.50";
    static constexpr unsigned int kMacLow1 = 0x7A000001u;
    static constexpr unsigned int kMacLow2 = 0x7B000001u;
    static constexpr unsigned int kGroup = 0xEFC0000Au; // 239.192.0.10
    // "late": the (first) camera's MAC low word; "unresolvable": the first of the answers'.
    static constexpr unsigned int kLateMacLow = 0x7C000001u;
    static constexpr unsigned int kUnresolvableMacLow = 0x7D000000u;

    PeerLinks(const SimnetEnv& env, const QString& strScript, const QString& strCamera)
        : m_strScript(strScript), m_strNet(env.Value("SIMNET_NAME")),
          m_strState(QFileInfo(qEnvironmentVariable("SIMNET_ENV")).path()), m_strCamera(strCamera)
    {
    }
    ~PeerLinks()
    {
        QString strOutput;
        RunHostCommand("bash", {m_strScript, "down", m_strNet, m_strState}, strOutput);
    }
    PeerLinks(const PeerLinks&) = delete;
    PeerLinks& operator=(const PeerLinks&) = delete;

    // kind: "twins", "late MS[,MS...]" (one camera per delay) or "unresolvable N" as
    // separate words.
    bool Up(const QStringList& kind, QString& strError)
    {
        return RunHostCommand("bash", QStringList{m_strScript, "up", m_strNet, m_strState, m_strCamera} + kind, strError);
    }

    // One more address (ADDR/PREFIX) in the first camera's namespace.
    bool AddAddress(const QString& strAddress, QString& strError)
    {
        return RunHostCommand("bash", {m_strScript, "addr", m_strNet, m_strState, strAddress}, strError);
    }

    // The cameras end; the links stay.
    bool Stop(QString& strError)
    {
        return RunHostCommand("bash", {m_strScript, "stop", m_strNet, m_strState}, strError);
    }

private:
    QString m_strScript;
    QString m_strNet;
    QString m_strState;
    QString m_strCamera;
};

#endif
