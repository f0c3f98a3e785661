// devenum --force-ip and --propose: one cycle to learn the picture, the camera named on
// the command line found in it, the manager's ForceIp or ProposeIp, and for a forced
// address the cycles after it until the camera is listed at its new address.
#ifndef DEVENUM_ADDRESSCOMMAND_H
#define DEVENUM_ADDRESSCOMMAND_H

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QVector>

#include <DeviceEnumMng/DeviceEnumMng.h>

#include "Options.h"

// The camera named by text among the listed ones: its ID (all digits), else its serial
// number, MAC (':' or '-', any case) or durable key. Found: its index; -1 none; -2 more
// than one (the text names several, say one serial on two links).
int FindNamedCamera(const QString& strText, const QVector<StructDeviceInfo>& vecCameras);

class AddressCommand : public QObject
{
    Q_OBJECT

public:
    explicit AddressCommand(const Options& options);
    void Start();
    int ExitCode() const { return m_nExitCode; }

Q_SIGNALS:
    void Finished();

private:
    void OnCycleEnded();
    void OnForceIpResult(const QVariant& dataVar);
    void OnProposal(const QVariant& dataVar);
    void Finish(int nExitCode, const QString& strLine, bool bError);
    QVector<StructDeviceInfo> Cameras() const;

    Options m_options;
    QDeviceEnumMng m_mng;
    QMap<int, StructDeviceInfo> m_mapCameras;
    QVector<StructNetWork> m_vecNetWorks;
    int m_nCycles = 0;
    int m_nDeviceID = -1;
    bool m_bAsked = false;
    bool m_bConfirming = false;
    StructForceIpResult m_result;
    int m_nExitCode = 0;
};

#endif
