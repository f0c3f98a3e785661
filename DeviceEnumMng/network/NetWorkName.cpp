/*
 * Formats an interface's name and address for display.
 */
#include "NetWorkName.h"

QString NetWorkDisplayName(const QString& strName, const QString& strAddress)
{
    // Chained arg() calls would substitute into strName's own markers.
    return QString("%1[%2]").arg(strName, strAddress);
}
