#include "RecordText.h"

#include <QtCore/QStringList>

using namespace DeviceEnumText;

const StructNetWork* FindHostNetWork(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks)
{
    const StructHostNetInfo& h = dev.stHostNetInfo;
    if (!h.bHostNetFound)
        return nullptr;
    for (const StructNetWork& net : vecNetWorks) {
        if (net.strMacAddress != h.strHostMacAddress)
            continue;
        for (const StructAddressEntry& a : net.vecAddress) {
            if (a.nIp == h.nHostIp)
                return &net;
        }
    }
    return nullptr;
}

QString ChangesText(const QVector<FieldChange>& vecChanges)
{
    auto shown = [](bool bPresent, const QString& text) {
        return !bPresent ? QStringLiteral("-") : (text.isEmpty() ? QStringLiteral("\"\"") : text);
    };
    QStringList parts;
    for (const FieldChange& c : vecChanges) {
        parts.append(QStringLiteral("%1 %2 -> %3")
                         .arg(c.strField, shown(c.bFromPresent, c.strFromText), shown(c.bToPresent, c.strToText)));
    }
    return parts.join(QStringLiteral("; "));
}
