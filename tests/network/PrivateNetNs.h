// Private network namespaces for tests that need real kernel interfaces.
//
// NetNsTestMain runs the test object in a process that may create namespaces: as root
// directly; otherwise it re-executes itself under `unshare -rn` (a user namespace in which
// it is root) when the system allows that. Each test then calls PrivateNetNs::Enter, which
// moves the main thread into a fresh, empty network namespace; threads and processes
// started from it afterwards (the worker's cycles, `ip`) share it. The previous namespace
// and its links vanish once nothing uses it. The machine's own namespace is never changed.
#ifndef DEVICEENUMMNG_TESTS_PRIVATENETNS_H
#define DEVICEENUMMNG_TESTS_PRIVATENETNS_H

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace PrivateNetNs {

// Why no namespace can be made here; empty when it can.
QString Unavailable();

// Moves the calling thread into a new network namespace with loopback up. False with the
// reason in strError on failure.
bool Enter(QString& strError);

// Runs `ip <args>` in the current namespace; false with its output in strError on failure.
bool Ip(const QStringList& args, QString& strError);

// A link name unique to this process: prefix (at most 5 characters) and the process ID.
QString LinkName(const QString& strPrefix);

int NetNsTestMain(int argc, char** argv, QObject* (*makeTest)());

} // namespace PrivateNetNs

#define DEM_NETNS_TEST_MAIN(TestObject)                                                             \
    int main(int argc, char** argv)                                                                 \
    {                                                                                               \
        return PrivateNetNs::NetNsTestMain(argc, argv, []() -> QObject* { return new TestObject; }); \
    }

// Enters a fresh namespace or skips (where none can be made) or fails the test.
#define DEM_ENTER_PRIVATE_NETNS()                                                   \
    do {                                                                            \
        const QString strWhyNot = PrivateNetNs::Unavailable();                      \
        if (!strWhyNot.isEmpty())                                                   \
            QSKIP(qPrintable("no private network namespace: " + strWhyNot));        \
        QString strNsError;                                                         \
        QVERIFY2(PrivateNetNs::Enter(strNsError), qPrintable(strNsError));          \
    } while (0)

#define DEM_IP(...)                                                                 \
    do {                                                                            \
        QString strIpError;                                                         \
        QVERIFY2(PrivateNetNs::Ip(QStringList{__VA_ARGS__}, strIpError), qPrintable(strIpError)); \
    } while (0)

#endif
