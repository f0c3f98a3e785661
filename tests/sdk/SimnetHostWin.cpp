// Under Wine a Windows program sees no namespace files, but it sees the interfaces of the
// namespace it runs in, and it can start Linux programs by their Linux path.
#include "SimnetHost.h"
#include "SimnetEnv.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkInterface>

#include <string>

#include <windows.h>

bool InSimnetHostNamespace(const SimnetEnv& env, QString& strWhy)
{
    // The host namespace has exactly the network's host links: any other IPv4 address
    // (the machine's own uplink, say) means another namespace.
    QStringList linkIps;
    for (const QString& strLink : env.Value("SIMNET_LINKS").split(' ', Qt::SkipEmptyParts))
        linkIps.append(env.Value("SIMNET_LINK" + strLink + "_IP"));
    int nFound = 0;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags() & QNetworkInterface::IsLoopBack)
            continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (!linkIps.contains(entry.ip().toString())) {
                strWhy = "interface " + iface.humanReadableName() + " has " + entry.ip().toString() +
                         ", not an address of the network's host links";
                return false;
            }
            ++nFound;
        }
    }
    if (linkIps.isEmpty() || nFound == 0) {
        strWhy = "none of the network's host links is here";
        return false;
    }
    return true;
}

bool RunHostCommand(const QString& strProgram, const QStringList& args, QString& strOutput)
{
    // A Linux program started by Wine hands back neither its exit status nor its end (its
    // process handle is signalled at once): the shell writes output and then its status to a
    // file in /tmp (Z: under Wine), which is read until the status line is there.
    QTemporaryFile file(QStringLiteral("Z:/tmp/simnet-script-XXXXXX"));
    if (!file.open()) {
        strOutput = "no temporary file in /tmp";
        return false;
    }
    const QString strLinuxPath = file.fileName().mid(2);
    QStringList words{"/bin/bash", "-c", "o=$0; \"$@\" >\"$o\" 2>&1; echo simnet-script-status:$? >>\"$o\"",
                      strLinuxPath, strProgram};
    words += args;
    // Windows command-line quoting, which Wine undoes for the Linux program: each word in
    // quotes, a quote inside as \" (no word here holds a backslash before a quote).
    QString strCommand;
    for (QString strWord : words)
        strCommand += (strCommand.isEmpty() ? "\"" : " \"") + strWord.replace("\"", "\\\"") + "\"";
    std::wstring command = strCommand.toStdWString();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        strOutput = "bash did not start";
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    static const QString kStatus = QStringLiteral("simnet-script-status:");
    QElapsedTimer timer;
    timer.start();
    int nAt = -1;
    while (timer.elapsed() < 30000) {
        QFile output(file.fileName());
        if (output.open(QIODevice::ReadOnly))
            strOutput = QString::fromLocal8Bit(output.readAll());
        nAt = strOutput.lastIndexOf(kStatus);
        if (nAt >= 0 && strOutput.endsWith('\n'))
            break;
        QThread::msleep(20);
    }
    const bool bOk = nAt >= 0 && strOutput.mid(nAt + kStatus.size()).trimmed() == "0";
    if (nAt >= 0)
        strOutput.truncate(nAt);
    return bOk;
}
