/*
 * Gives a test process the right to create network namespaces, then moves threads into them and
 * runs `ip` there. NetNsTestMain comes first: it may replace the process before any Qt application
 * exists, and if it stays without root it stores the reason that Unavailable returns. Tests read
 * that reason before calling Enter, and make links with Ip only after Enter has succeeded.
 */
#include "PrivateNetNs.h"

#include "TestApplication.h"

#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace PrivateNetNs {
namespace {

// Set before the re-execution and inherited by the new process image, so a second pass that still
// lacks root does not re-execute again.
const char* const kReexecMarker = "DEM_NETNS_USERNS";

QString& Reason()
{
    static QString strReason;
    return strReason;
}

// Whether this process may make a user namespace with a network namespace: tried in a
// child, so that nothing changes here.
bool UserNamespacesWork()
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    // The child leaves with _exit, so it neither runs the parent's exit handlers nor flushes
    // copies of its buffered output.
    if (pid == 0)
        _exit(unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

QString Unavailable()
{
    return Reason();
}

bool Enter(QString& strError)
{
    if (unshare(CLONE_NEWNET) != 0) {
        strError = QString("unshare(CLONE_NEWNET): %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return Ip({"link", "set", "lo", "up"}, strError);
}

bool Ip(const QStringList& args, QString& strError)
{
    QProcess process;
    // Merged so that readAll below also returns what ip writes to standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("ip", args);
    // Also false when ip cannot be started, so that case gives the same message.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        strError = "ip " + args.join(' ') + ": did not finish";
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        strError = "ip " + args.join(' ') + ": " + QString::fromLocal8Bit(process.readAll()).trimmed();
        return false;
    }
    return true;
}

QString LinkName(const QString& strPrefix)
{
    // Linux link names hold at most 15 characters: 5 of prefix plus a process ID of up to 7 digits
    // fit.
    return strPrefix.left(5) + QString::number(getpid());
}

int NetNsTestMain(int argc, char** argv, QObject* (*makeTest)())
{
    if (geteuid() != 0) {
        if (std::getenv(kReexecMarker) == nullptr && UserNamespacesWork()) {
            setenv(kReexecMarker, "1", 1);
            std::vector<char*> args;
            args.push_back(const_cast<char*>("unshare"));
            args.push_back(const_cast<char*>("-rn"));
            args.push_back(const_cast<char*>("--"));
            for (int i = 0; i < argc; ++i)
                args.push_back(argv[i]);
            args.push_back(nullptr);
            execvp("unshare", args.data());
            // Only reached when unshare cannot be run.
        }
        // Reached when the probe failed, the marker was already set or execvp returned. The tests
        // still start, and each one that enters a namespace skips itself with this reason.
        if (geteuid() != 0)
            Reason() = "not root, and `unshare -rn` is not available";
    }

    DemTestApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    std::unique_ptr<QObject> test(makeTest());
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(test.get(), argc, argv);
}

} // namespace PrivateNetNs
