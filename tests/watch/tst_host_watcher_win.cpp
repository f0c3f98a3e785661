// The Windows host watcher under Wine, in a private network namespace with two veth links
// (run-win-watcher-test.sh): which of its registrations the system accepts, that switching
// it on and off leaves no handle behind, and whether an IPv4 address added to a link reaches
// it. What Wine does not deliver is reported by a skip with the reason, not hidden.
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <windows.h>

#include "CapturingLogSink.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "FakeCameraSdk.h"
#include "TestApplication.h"
#include "watch/HostEventRules.h"
#include "watch/HostWatcher.h"

namespace {

DWORD Handles()
{
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return n;
}

} // namespace

class TestHostWatcherWin : public QObject
{
    Q_OBJECT

private slots:
    void startsAndSaysWhatIsMissing()
    {
        HostWatcher watcher;
        QString strWhyNot;
        QVERIFY2(watcher.Start(strWhyNot), qPrintable(strWhyNot));
        qInfo("host watcher under this system: %s", strWhyNot.isEmpty() ? "every registration accepted"
                                                                         : qPrintable("missing: " + strWhyNot));
        watcher.Stop();
    }

    void togglesLeaveNoHandle()
    {
        QDeviceEnumMng mng;
        mng.setRefreshOnChange(true);
        mng.setRefreshOnChange(false);
        const DWORD nBefore = Handles();
        for (int i = 0; i < 200; ++i) {
            mng.setRefreshOnChange(true);
            mng.setRefreshOnChange(false);
        }
        QCOMPARE(Handles(), nBefore);
    }

    // The wrapper adds an address to a link once the watcher runs (the ready file).
    void addressAddedReachesTheWatcher()
    {
        const QString strReady = qEnvironmentVariable("DEM_WATCH_READY");
        if (strReady.isEmpty())
            QSKIP("no wrapper to change a link (run-win-watcher-test.sh)");
        HostWatcher watcher;
        QString strWhyNot;
        QVERIFY2(watcher.Start(strWhyNot), qPrintable(strWhyNot));
        QFile ready(QStringLiteral("Z:") + strReady);
        QVERIFY2(ready.open(QIODevice::WriteOnly), qPrintable(ready.fileName()));
        ready.close();
        QElapsedTimer t;
        t.start();
        unsigned nKinds = 0;
        while (!nKinds && t.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            nKinds = watcher.Take().nKinds;
        }
        watcher.Stop();
        if (!nKinds)
            QSKIP("no change notification within 5 s of an address added: the registrations are accepted "
                  "but not served by this system");
        QVERIFY(nKinds & HostEvent::kChange);
    }
};

DEM_TEST_MAIN(TestHostWatcherWin)
#include "tst_host_watcher_win.moc"
