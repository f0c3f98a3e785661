#include "RecordText.h"

#include <QtCore/QStringList>

using namespace DeviceEnumText;

const StructNetWork* FindHostNetWork(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks)
{
    const int nHost = HostNetWorkIndex(dev, vecNetWorks);
    return nHost >= 0 ? &vecNetWorks[nHost] : nullptr;
}

QString AccessStatusText(unsigned int nStatus)
{
    return QStringLiteral("%1 (%2)").arg(AccessStatusWord(static_cast<int>(nStatus))).arg(nStatus);
}

FieldList DeviceFields(const StructDeviceInfo& dev, const QString& strHostInterface)
{
    FieldList f;
    f.append({QStringLiteral("transport"), TransportText(dev)});
    f.append({QStringLiteral("status"), AccessStatusText(dev.nAccessStatus)});
    f.append({QStringLiteral("serial"), SerialNumber(dev)});
    f.append({QStringLiteral("name"), UserDefinedName(dev)});
    f.append({QStringLiteral("model"), ModelName(dev)});
    f.append({QStringLiteral("manufacturer"), ManufacturerName(dev)});
    f.append({QStringLiteral("version"), DeviceVersion(dev)});
    f.append({QStringLiteral("added"), dev.bRemoteDevice ? QStringLiteral("yes") : QStringLiteral("no")});
    // The host field names the interface as devenum lists it, instead of the host group.
    for (const TransportField& field : TransportFields(dev))
        f.append({field.strKey, field.strKey == QLatin1String("host") ? strHostInterface : field.strText});
    return f;
}

FieldList NetWorkFields(const StructNetWork& net)
{
    return {{QStringLiteral("name"), net.strNetWorkName},
            {QStringLiteral("description"), net.strDescription},
            {QStringLiteral("mac"), net.strMacAddress},
            {QStringLiteral("addresses"), AddressListText(net)}};
}

QVector<FieldChange> CompareFields(const FieldList& before, const FieldList& after)
{
    auto find = [](const FieldList& list, const QString& name) -> const QString* {
        for (const auto& field : list) {
            if (field.first == name)
                return &field.second;
        }
        return nullptr;
    };
    auto shown = [](const QString* p) { return !p ? QStringLiteral("-") : (p->isEmpty() ? QStringLiteral("\"\"") : *p); };
    QVector<FieldChange> changes;
    for (const auto& field : after) {
        const QString* pOld = find(before, field.first);
        if (!pOld || *pOld != field.second)
            changes.append({field.first, shown(pOld), shown(&field.second)});
    }
    for (const auto& field : before) {
        if (!find(after, field.first))
            changes.append({field.first, shown(&field.second), QStringLiteral("-")});
    }
    return changes;
}

QString ChangesText(const QVector<FieldChange>& vecChanges)
{
    QStringList parts;
    for (const FieldChange& c : vecChanges)
        parts.append(QStringLiteral("%1 %2 -> %3").arg(c.strField, c.strFrom, c.strTo));
    return parts.join(QStringLiteral("; "));
}
