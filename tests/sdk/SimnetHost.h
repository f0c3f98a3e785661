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

// Runs `bash SCRIPT ARGS...` (simnet.sh) and waits; true when it ended with status 0.
// strOutput gets its merged output.
bool RunSimnetScript(const QString& strScript, const QStringList& args, QString& strOutput);

#endif
