/*
 * Reads KEY=value lines into a map and builds camera records from it on demand. Load must succeed
 * first: it fills the map and then refuses to go on outside the simulated network. The getters
 * parse the map anew at each call, and a missing key yields an empty text, which becomes 0 or an
 * empty list instead of an error.
 */
#include "SimnetEnv.h"
#include "SimnetHost.h"

#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtNetwork/QHostAddress>

unsigned int SimnetEnv::ParseIp(const QString& strIp)
{
    return QHostAddress(strIp).toIPv4Address();
}

bool SimnetEnv::Load(QString& strError)
{
    const QString strPath = qEnvironmentVariable("SIMNET_ENV");
    QFile file(strPath);
    if (strPath.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        strError = "no simulated network (SIMNET_ENV unset or unreadable): run through tests/sdk/run-in-simnet.sh";
        return false;
    }
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString strLine = in.readLine();
        const int nEq = strLine.indexOf('=');
        // Skips lines with no = (nEq is -1) or with an empty key (nEq is 0). Only the first =
        // splits, so a value may hold more of them.
        if (strLine.startsWith('#') || nEq <= 0)
            continue;
        QString strValue = strLine.mid(nEq + 1);
        // 'a b' becomes a b; the size test keeps a lone quote from counting as both ends.
        if (strValue.size() >= 2 && strValue.startsWith('\'') && strValue.endsWith('\''))
            strValue = strValue.mid(1, strValue.size() - 2);
        m_values.insert(strLine.left(nEq), strValue);
    }
    // Discovery broadcasts on every interface: only inside the network's host namespace.
    if (!InSimnetHostNamespace(*this, strError)) {
        strError = "refusing to run: this process is not in the simulated network's host namespace (" + strError + ")";
        return false;
    }
    return true;
}

unsigned int SimnetEnv::LinkIp(int nLink) const
{
    return ParseIp(Value(QString("SIMNET_LINK%1_IP").arg(nLink)));
}

QList<SimCamera> SimnetEnv::Cameras() const
{
    QList<SimCamera> result;
    for (const QString& strId : Value("SIMNET_CAMERAS").split(' ', Qt::SkipEmptyParts)) {
        const QString p = QString("SIMNET_CAM%1_").arg(strId);
        SimCamera cam;
        cam.nId = strId.toInt();
        cam.nIp = ParseIp(Value(p + "IP"));
        cam.nMask = ParseIp(Value(p + "MASK"));
        const QStringList mac = Value(p + "MAC").split(':');
        // 02:5E:7A:00:00:01 gives high 0x025E and low 0x7A000001. With another number of parts
        // both stay 0.
        if (mac.size() == 6) {
            cam.nMacHigh = (mac[0].toUInt(nullptr, 16) << 8) | mac[1].toUInt(nullptr, 16);
            cam.nMacLow = (mac[2].toUInt(nullptr, 16) << 24) | (mac[3].toUInt(nullptr, 16) << 16) |
                          (mac[4].toUInt(nullptr, 16) << 8) | mac[5].toUInt(nullptr, 16);
        }
        cam.strName = Value(p + "NAME");
        cam.strSerial = Value(p + "SERIAL");
        cam.nLink = Value(p + "LINK").toInt();
        cam.strRole = Value(p + "ROLE");
        cam.nScda = ParseIp(Value(p + "SCDA"));
        cam.nPort = Value(p + "PORT").toUInt();
        result.append(cam);
    }
    return result;
}

QList<SimCamera> SimnetEnv::CamerasWithRole(const QString& strRole) const
{
    QList<SimCamera> result;
    for (const SimCamera& cam : Cameras())
        if (cam.strRole == strRole)
            result.append(cam);
    return result;
}

bool SimnetEnv::Run(const QStringList& args, QString& strError) const
{
    QString strOutput;
    if (!RunSimnetScript(qEnvironmentVariable("SIMNET_SH"), args, strOutput)) {
        // Both texts go in with one arg call, so a %2 inside the arguments is not taken for a
        // placeholder.
        strError = QString("simnet.sh %1: %2").arg(args.join(' '), strOutput);
        return false;
    }
    return true;
}

SimCamera SimnetEnv::OnlyCamera(const QString& strRole) const
{
    const QList<SimCamera> cams = CamerasWithRole(strRole);
    return cams.isEmpty() ? SimCamera() : cams.first();
}
