// The Windows devenum under Wine in the simulated camera network, against the Linux
// devenum's listing of the same network (made just before by with-linux-devenum.sh):
// both must find the same cameras, with the same statuses and addresses, in both cycles,
// and the same interfaces. Only the interface descriptions differ: Linux's come from our
// GetAdaptersInfo (udev or the driver name), Windows' from the system's (Wine names the
// adapter after the Linux interface).
//
// With DEM_WINDOWS_DEVENUM_JSON set (a Wine path), the Windows listing is read from that
// file instead: the installed folder's test runs devenum.exe from the folder on its own and
// compares its listing here.
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include "SimnetEnv.h"
#include "TestApplication.h"

namespace {

// What one program reported: per cycle, each camera's and each interface's last record.
struct Listing
{
    QList<QMap<QString, QJsonObject>> cycleCameras;    // by serial number
    QList<QMap<QString, QJsonObject>> cycleNetWorks;   // by MAC address
    QList<QMap<QString, QString>> cycleCameraSignals;  // serial -> signal name
    QString strError;
};

Listing Parse(const QByteArray& bytes)
{
    Listing listing;
    QMap<QString, QJsonObject> cameras;
    QMap<QString, QJsonObject> netWorks;
    QMap<QString, QString> signalsOf;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonObject whole = QJsonDocument::fromJson(line, &error).object();
        if (error.error != QJsonParseError::NoError) {
            listing.strError = "not JSON: " + QString::fromUtf8(line);
            return listing;
        }
        const QString strSignal = whole.value("signal").toString();
        if (whole.contains("device")) {
            const QJsonObject device = whole.value("device").toObject();
            cameras.insert(device.value("serial").toString(), device);
            signalsOf.insert(device.value("serial").toString(), strSignal);
        } else if (whole.contains("network")) {
            const QJsonObject net = whole.value("network").toObject();
            netWorks.insert(net.value("strMacAddress").toString(), net);
        } else if (strSignal == "SigEndEnumThread") {
            listing.cycleCameras.append(cameras);
            listing.cycleNetWorks.append(netWorks);
            listing.cycleCameraSignals.append(signalsOf);
            cameras.clear();
            netWorks.clear();
            signalsOf.clear();
        }
    }
    return listing;
}

// A camera record without what depends on the host's adapter descriptions and on the order
// in which answers arrived (device IDs).
QJsonObject Comparable(QJsonObject device)
{
    device.remove("nDeviceID");
    QJsonObject host = device.value("stHostNetInfo").toObject();
    host.remove("strHostDescription");
    device.insert("stHostNetInfo", host);
    return device;
}

// The fields of two records that differ, as "field: windows value / linux value" lines.
QString Differences(const QJsonObject& windows, const QJsonObject& linux)
{
    QStringList lines;
    QStringList keys = windows.keys() + linux.keys();
    keys.removeDuplicates();
    for (const QString& strKey : keys) {
        if (windows.value(strKey) != linux.value(strKey))
            lines << strKey + ": " + QJsonDocument(QJsonObject{{"w", windows.value(strKey)}}).toJson(QJsonDocument::Compact) +
                         " / " + QJsonDocument(QJsonObject{{"l", linux.value(strKey)}}).toJson(QJsonDocument::Compact);
    }
    return lines.join('\n');
}

QJsonObject WithoutDescription(QJsonObject net)
{
    net.remove("strDescription");
    return net;
}

} // namespace

class TestDevenumWineSimnet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString strError;
        QVERIFY2(m_env.Load(strError), qPrintable(strError));
        QFile file(qEnvironmentVariable("DEM_LINUX_DEVENUM_JSON"));
        QVERIFY2(file.open(QIODevice::ReadOnly), "no Linux listing: run through with-linux-devenum.sh");
        m_linux = Parse(file.readAll());
        QVERIFY2(m_linux.strError.isEmpty(), qPrintable(m_linux.strError));

        const QString strWindowsListing = qEnvironmentVariable("DEM_WINDOWS_DEVENUM_JSON");
        if (!strWindowsListing.isEmpty()) {
            QFile windowsFile(strWindowsListing);
            QVERIFY2(windowsFile.open(QIODevice::ReadOnly), qPrintable("cannot read " + strWindowsListing));
            m_windows = Parse(windowsFile.readAll());
        } else {
            QProcess process;
            process.start(QStringLiteral(DEVENUM_BINARY),
                          qEnvironmentVariable("DEM_DEVENUM_ARGS").split(' ', Qt::SkipEmptyParts));
            QVERIFY2(process.waitForFinished(60000), "devenum.exe did not end");
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 0);
            m_windows = Parse(process.readAllStandardOutput());
        }
        QVERIFY2(m_windows.strError.isEmpty(), qPrintable(m_windows.strError));
    }

    void bothRanTwoCycles()
    {
        QCOMPARE(m_linux.cycleCameras.size(), 2);
        QCOMPARE(m_windows.cycleCameras.size(), 2);
    }

    void sameCamerasWithSameStatuses_data()
    {
        QTest::addColumn<int>("cycle");
        QTest::newRow("cycle 1") << 0;
        QTest::newRow("cycle 2") << 1;
    }

    void sameCamerasWithSameStatuses()
    {
        QFETCH(int, cycle);
        QVERIFY(cycle < m_linux.cycleCameras.size() && cycle < m_windows.cycleCameras.size());
        const QMap<QString, QJsonObject>& linux = m_linux.cycleCameras[cycle];
        const QMap<QString, QJsonObject>& windows = m_windows.cycleCameras[cycle];
        // Every camera of the network, each with the status its role gives it.
        const QList<SimCamera> cameras = m_env.Cameras();
        QCOMPARE(windows.keys(), linux.keys());
        QCOMPARE(windows.size(), cameras.size());
        static const QMap<QString, int> statusOfRole{
            {"free", 1}, {"routed", 1}, {"taken", 2}, {"othersubnet", 3}, {"multicast", 5}};
        for (const SimCamera& cam : cameras) {
            QVERIFY2(windows.contains(cam.strSerial), qPrintable(cam.strSerial));
            QCOMPARE(windows[cam.strSerial].value("nAccessStatus").toInt(), statusOfRole.value(cam.strRole, -1));
            const QString strDifferences = Differences(Comparable(windows[cam.strSerial]), Comparable(linux[cam.strSerial]));
            QVERIFY2(strDifferences.isEmpty(), qPrintable(cam.strSerial + ":\n" + strDifferences));
        }
        QCOMPARE(m_windows.cycleCameraSignals[cycle], m_linux.cycleCameraSignals[cycle]);
    }

    void sameInterfacesWithWindowsDescriptions()
    {
        for (int cycle = 0; cycle < 2 && cycle < m_windows.cycleNetWorks.size(); ++cycle) {
            const QMap<QString, QJsonObject>& linux = m_linux.cycleNetWorks[cycle];
            const QMap<QString, QJsonObject>& windows = m_windows.cycleNetWorks[cycle];
            QCOMPARE(windows.keys(), linux.keys());
            QCOMPARE(windows.size(), 2);
            for (const QString& strMac : windows.keys()) {
                const QString strDifferences = Differences(WithoutDescription(windows[strMac]), WithoutDescription(linux[strMac]));
                QVERIFY2(strDifferences.isEmpty(), qPrintable(strMac + ":\n" + strDifferences));
                // Wine's GetAdaptersInfo names the adapter after its Linux interface.
                const QString strName = windows[strMac].value("strNetWorkName").toString();
                QCOMPARE(windows[strMac].value("strDescription").toString(), strName.left(strName.indexOf('[')));
            }
            // A camera's host description is its interface's.
            for (const QJsonObject& device : m_windows.cycleCameras[cycle]) {
                const QJsonObject host = device.value("stHostNetInfo").toObject();
                if (host.value("bHostNetFound").toBool())
                    QCOMPARE(host.value("strHostDescription").toString(),
                             windows.value(host.value("strHostMacAddress").toString()).value("strDescription").toString());
            }
        }
    }

private:
    SimnetEnv m_env;
    Listing m_linux;
    Listing m_windows;
};

DEM_TEST_MAIN(TestDevenumWineSimnet)
#include "tst_devenum_wine_simnet.moc"
