// A scripted peer in a namespace of its own, plugged into one link of the simulated
// network, for tests that need a device that behaves in ways the fake cameras do not.
// The namespace is named like the network's camera namespaces, so that the network's
// teardown removes it even after a crash; the object removes it first. Made by
// peer-namespace.sh through the host's shell, so that it works from Wine too.
#ifndef DEVICEENUMMNG_TESTS_SDK_PEERNAMESPACE_H
#define DEVICEENUMMNG_TESTS_SDK_PEERNAMESPACE_H

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "SimnetEnv.h"

class PeerNamespace
{
public:
    // nSlot: 90 to 99, one per peer alive at a time.
    PeerNamespace(const SimnetEnv& env, int nSlot, int nLink);
    ~PeerNamespace();
    PeerNamespace(const PeerNamespace&) = delete;
    PeerNamespace& operator=(const PeerNamespace&) = delete;

    // Makes the namespace with these addresses ("ADDR/PREFIX") on its link.
    bool Up(const QStringList& addresses, QString& strError);
    // Starts the program in the namespace; true once it printed "ready".
    bool Start(const QString& strProgram, const QStringList& args, QString& strError);

    QString Name() const { return m_strNs; }

private:
    QString m_strNet;
    QString m_strNs;
    QString m_strSwitchEnd;
    QString m_strState; // the network's state folder (a Linux path), for the peer's log and pid
    int m_nLink;
};

#endif
