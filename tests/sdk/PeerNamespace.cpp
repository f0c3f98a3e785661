/*
 * Runs the ip tool to build a network namespace, joined by a veth pair to a device in the
 * network's "-s" namespace, and then runs one program inside it. Up comes before Start, since the
 * program needs the namespace; the destructor takes down both, even after a partial Up.
 */
#include "PeerNamespace.h"

// For network sim and slot 90 the names are sim-c90 and sim-sc90. Both also name interfaces, so
// they must fit Linux's limit of 15 characters.
PeerNamespace::PeerNamespace(const SimnetEnv& env, int nSlot, int nLink)
    : m_strNet(env.Value("SIMNET_NAME")),
      m_strNs(QString("%1-c%2").arg(m_strNet).arg(nSlot)),
      m_strSwitchEnd(QString("%1-sc%2").arg(m_strNet).arg(nSlot)),
      m_nLink(nLink)
{
}

PeerNamespace::~PeerNamespace()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // The switch end first: deleting the namespace alone removes the pair only later,
    // and the next peer of the same slot would find its name taken.
    QProcess::execute("ip", {"-n", m_strNet + "-s", "link", "del", m_strSwitchEnd});
    QProcess::execute("ip", {"netns", "del", m_strNs});
}

bool PeerNamespace::Up(const QStringList& addresses, QString& strError)
{
    QList<QStringList> commands = {
        {"netns", "add", m_strNs},
        {"-n", m_strNet + "-s", "link", "add", "name", m_strSwitchEnd, "type", "veth", "peer", "name", m_strNs,
         "netns", m_strNs},
        {"-n", m_strNet + "-s", "link", "set", "dev", m_strSwitchEnd, "master",
         QString("%1-b%2").arg(m_strNet).arg(m_nLink), "up"},
        {"-n", m_strNs, "link", "set", "dev", m_strNs, "up"},
    };
    for (const QString& strAddress : addresses)
        commands.append({"-n", m_strNs, "addr", "add", strAddress, "dev", m_strNs});
    for (const QStringList& args : commands) {
        // Stops at the first failure and leaves what was already made to the destructor.
        if (QProcess::execute("ip", args) != 0) {
            strError = "ip " + args.join(' ');
            return false;
        }
    }
    return true;
}

bool PeerNamespace::Start(const QString& strProgram, const QStringList& args, QString& strError)
{
    m_process.start("ip", QStringList{"netns", "exec", m_strNs, strProgram} + args);
    // Waits up to 5 seconds for the first output, which must begin with the ready line.
    if (!m_process.waitForReadyRead(5000) || !m_process.readLine().startsWith("ready")) {
        strError = strProgram + " did not start: " + QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    return true;
}
