// The simulated camera network a peer test runs in, as tools/simnet/simnet.sh describes
// it in its env file (path in $SIMNET_ENV, set by run-in-simnet.sh).
#ifndef DEVICEENUMMNG_TESTS_SIMNETENV_H
#define DEVICEENUMMNG_TESTS_SIMNETENV_H

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

struct SimCamera
{
    int nId = 0;
    unsigned int nIp = 0;
    unsigned int nMask = 0;
    unsigned int nMacHigh = 0;
    unsigned int nMacLow = 0;
    QString strName;
    QString strSerial;
    int nLink = 0;
    QString strRole; // free, taken, multicast, othersubnet, routed
    unsigned int nScda = 0;
    unsigned int nPort = 0;
};

class SimnetEnv
{
public:
    // Loads the env file and checks that this process runs in the network's host
    // namespace, never in the machine's own. False with the reason in strError.
    bool Load(QString& strError);

    QString Value(const QString& strKey) const { return m_values.value(strKey); }
    unsigned int LinkIp(int nLink) const;
    QList<SimCamera> Cameras() const;
    QList<SimCamera> CamerasWithRole(const QString& strRole) const;
    // The first camera of that role; a camera with address 0 when there is none.
    SimCamera OnlyCamera(const QString& strRole) const;

    // simnet.sh stop-camera / start-camera / take / release for one camera.
    bool Run(const QStringList& args, QString& strError) const;

    static unsigned int ParseIp(const QString& strIp);

private:
    QMap<QString, QString> m_values;
};

#endif
