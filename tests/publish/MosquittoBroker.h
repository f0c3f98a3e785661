// A real mosquitto broker for the publishing tests, started on loopback at a free port,
// with the settings a row asks for (a password file, a TLS listener), and stopped at the
// end (or restarted on the same port, with its retained messages lost: no persistence).
#ifndef DEVICEENUMMNG_TESTS_MOSQUITTOBROKER_H
#define DEVICEENUMMNG_TESTS_MOSQUITTOBROKER_H

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <unistd.h>

class MosquittoBroker
{
public:
    struct Settings
    {
        QString strUser;            // with a password: logins required
        QString strPassword;
        QString strCaFile;          // with cert and key: the listener speaks TLS only
        QString strCertFile;
        QString strKeyFile;
    };

    MosquittoBroker() = default;
    ~MosquittoBroker() { Stop(); }

    // Starts the broker; false with the reason in strError.
    bool Start(const Settings& settings, QString& strError)
    {
        m_settings = settings;
        if (m_nPort == 0)
            m_nPort = FreePort();
        QFile conf(m_dir.filePath("mosquitto.conf"));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            strError = "cannot write the broker's configuration";
            return false;
        }
        QByteArray text = "per_listener_settings false\npersistence false\n";
        // Started as root, mosquitto would switch to its own user, which cannot read this
        // test's private files; it stays the test's user instead.
        if (geteuid() == 0)
            text += "user root\n";
        text += "listener " + QByteArray::number(m_nPort) + " 127.0.0.1\n";
        if (!settings.strCertFile.isEmpty()) {
            text += "cafile " + settings.strCaFile.toUtf8() + "\ncertfile " + settings.strCertFile.toUtf8()
                + "\nkeyfile " + settings.strKeyFile.toUtf8() + "\n";
        }
        if (settings.strUser.isEmpty()) {
            text += "allow_anonymous true\n";
        } else {
            const QString passwords = m_dir.filePath("passwords");
            if (QProcess::execute("mosquitto_passwd", {"-b", "-c", passwords, settings.strUser, settings.strPassword}) != 0) {
                strError = "mosquitto_passwd failed";
                return false;
            }
            text += "allow_anonymous false\npassword_file " + passwords.toUtf8() + "\n";
        }
        conf.write(text);
        conf.close();
        return Launch(strError);
    }

    // Stops it as a crash would (SIGKILL): clients see the connection drop.
    void Kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    void Stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }
    bool Restart(QString& strError) { return Launch(strError); }

    int Port() const { return m_nPort; }
    QString Dir() const { return m_dir.path(); }

private:
    static int FreePort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    bool Launch(QString& strError)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_dir.filePath("broker.log"), QIODevice::Append);
        m_process.start("mosquitto", {"-c", m_dir.filePath("mosquitto.conf")});
        if (!m_process.waitForStarted(5000)) {
            strError = "mosquitto did not start: " + m_process.errorString();
            return false;
        }
        // Ready when it accepts a connection on its port.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_nPort));
            if (probe.waitForConnected(200))
                return true;
            if (m_process.state() == QProcess::NotRunning)
                break;
            QThread::msleep(50);
        }
        QFile log(m_dir.filePath("broker.log"));
        log.open(QIODevice::ReadOnly);
        strError = "mosquitto did not listen on port " + QString::number(m_nPort) + ": " + QString::fromUtf8(log.readAll());
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    Settings m_settings;
    int m_nPort = 0;
};

#endif
