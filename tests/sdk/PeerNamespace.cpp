#include "PeerNamespace.h"

#include <QtCore/QFileInfo>

#include "SimnetHost.h"

PeerNamespace::PeerNamespace(const SimnetEnv& env, int nSlot, int nLink)
    : m_strNet(env.Value("SIMNET_NAME")),
      m_strNs(QString("%1-c%2").arg(m_strNet).arg(nSlot)),
      m_strSwitchEnd(QString("%1-sc%2").arg(m_strNet).arg(nSlot)),
      m_strState(QFileInfo(qEnvironmentVariable("SIMNET_ENV")).path()),
      m_nLink(nLink)
{
}

PeerNamespace::~PeerNamespace()
{
    QString strIgnored;
    RunHostCommand("bash", {PEER_NAMESPACE, "down", m_strNet, m_strNs, m_strSwitchEnd, m_strState}, strIgnored);
}

bool PeerNamespace::Up(const QStringList& addresses, QString& strError)
{
    const QStringList args =
        QStringList{PEER_NAMESPACE, "up", m_strNet, m_strNs, m_strSwitchEnd, QString::number(m_nLink)} + addresses;
    return RunHostCommand("bash", args, strError);
}

bool PeerNamespace::Start(const QString& strProgram, const QStringList& args, QString& strError)
{
    return RunHostCommand("bash", QStringList{PEER_NAMESPACE, "start", m_strNs, m_strState, strProgram} + args,
                          strError);
}
