/*
 * Tells network namespaces apart by the identity of their files under /proc and /run/netns, and
 * runs host commands to their end within a time limit.
 */
#include "SimnetHost.h"
#include "SimnetEnv.h"

#include <QtCore/QProcess>

#include <sys/stat.h>

namespace {

bool SameFile(const QByteArray& a, const QByteArray& b)
{
    struct stat sa {};
    struct stat sb {};
    // Device and inode together identify a file, so two paths to one namespace match; a failed
    // stat makes the result false.
    return stat(a.constData(), &sa) == 0 && stat(b.constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace

bool InSimnetHostNamespace(const SimnetEnv& env, QString& strWhy)
{
    const QString strHostNs = env.Value("SIMNET_HOST_NS");
    if (strHostNs.isEmpty() || !SameFile("/proc/self/ns/net", QByteArray("/run/netns/") + strHostNs.toLocal8Bit())) {
        strWhy = "not in namespace " + strHostNs;
        return false;
    }
    if (SameFile("/proc/self/ns/net", "/proc/1/ns/net")) {
        strWhy = "in the machine's own namespace";
        return false;
    }
    return true;
}

bool RunHostCommand(const QString& strProgram, const QStringList& args, QString& strOutput)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(strProgram, args);
    // False after 30 seconds, a failed start or a crash; the exit code means something only after
    // a normal exit.
    const bool bOk = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
                     process.exitCode() == 0;
    strOutput = QString::fromLocal8Bit(process.readAll());
    return bOk;
}
