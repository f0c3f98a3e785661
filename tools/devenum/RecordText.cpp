/*
 * Finds a camera's host interface and renders field changes as one line.
 */
#include "RecordText.h"

#include <QtCore/QStringList>

using namespace DeviceEnumText;

const StructNetWork* FindHostNetWork(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks)
{
    const int nHost = HostNetWorkIndex(dev, vecNetWorks);
    // Points into vecNetWorks, so it is valid only while that vector lives unchanged.
    return nHost >= 0 ? &vecNetWorks[nHost] : nullptr;
}

QString ChangesText(const QVector<FieldChange>& vecChanges)
{
    // Absence is tested first, so a missing field gives '-' even if its text is empty.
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
