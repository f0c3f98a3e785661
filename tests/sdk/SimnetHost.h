// What a peer test asks of the system it runs on about the simulated network
// (SimnetHostPosix.cpp; SimnetHostWin.cpp for the Windows build under Wine).
#ifndef DEVICEENUMMNG_TESTS_SIMNETHOST_H
#define DEVICEENUMMNG_TESTS_SIMNETHOST_H

#include <QtCore/QString>
#include <QtCore/QStringList>

class SimnetEnv;

// True when this process runs in the network's host namespace and not in the machine's own;
// false with the reason in strWhy.
bool InSimnetHostNamespace(const SimnetEnv& env, QString& strWhy);

// Runs the host's program (a Linux program found on PATH, e.g. `ip`) with ARGS and waits;
// true when it ended with status 0. strOutput gets its merged output.
bool RunHostCommand(const QString& strProgram, const QStringList& args, QString& strOutput);

// Runs `bash SCRIPT ARGS...` (simnet.sh) the same way.
inline bool RunSimnetScript(const QString& strScript, const QStringList& args, QString& strOutput)
{
    return RunHostCommand("bash", QStringList{strScript} + args, strOutput);
}

#endif
