// The viewer's --add argument: a strict dotted unicast IPv4 address (as devenum takes it).
#ifndef DEVVIEW_PARSEADDRESS_H
#define DEVVIEW_PARSEADDRESS_H

#include <QtCore/QString>
#include <QtCore/QStringList>

inline bool ParseUnicastIpv4(const QString& text, unsigned int& nIp)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    unsigned int value = 0;
    for (const QString& part : parts) {
        // Digits only, no leading zero (010 reads as octal to some tools).
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == QLatin1Char('0')))
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const unsigned int octet = part.toUInt();
        if (octet > 255)
            return false;
        value = (value << 8) | octet;
    }
    // Unspecified, multicast, broadcast and reserved ranges would make the probe something else.
    if (value == 0 || (value >> 28) >= 0xE)
        return false;
    nIp = value;
    return true;
}

#endif
