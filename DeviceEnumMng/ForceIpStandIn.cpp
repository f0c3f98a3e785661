// TEMPORARY in branch issue24view only: stand-ins until the real calls land on main.
#include "DeviceEnumText.h"
#include "QDeviceTreeModel.h"

#include <QtCore/QTimer>

namespace DeviceEnumText {
QString ForceIpOutcomeWord(unsigned int nOutcome)
{
    switch (nOutcome) {
    case ForceIpDone: return QStringLiteral("done");
    case ForceIpNoAnswer: return QStringLiteral("no answer");
    case ForceIpRefused: return QStringLiteral("refused");
    case ForceIpNotSent: return QStringLiteral("not sent");
    }
    return QStringLiteral("unknown");
}
}

void QDeviceTreeModel::forceIp(int nDeviceID, const StructForceIpRequest& stRequest)
{
    StructForceIpResult r;
    r.nDeviceID = nDeviceID;
    r.nOutcome = DeviceEnumText::ForceIpNotSent;
    r.strReason = QStringLiteral("unknown camera");
    r.stRequest = stRequest;
    QTimer::singleShot(0, this, [this, r] { emit ipForced(r); });
}

void QDeviceTreeModel::proposeIp(int nDeviceID)
{
    StructIpProposal p;
    p.nDeviceID = nDeviceID;
    p.strReason = QStringLiteral("unknown camera");
    QTimer::singleShot(0, this, [this, p] { emit ipProposed(p); });
}
