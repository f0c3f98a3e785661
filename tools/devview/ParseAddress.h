// The viewer's --add argument: a strict dotted unicast IPv4 address (as devenum takes it).
#ifndef DEVVIEW_PARSEADDRESS_H
#define DEVVIEW_PARSEADDRESS_H

#include <QtCore/QString>

#include <DeviceEnumMng/DeviceEnumText.h>

// Unspecified, multicast, broadcast and reserved addresses would make the probe something
// else: refused like any text that is not an address. nIp is set only on success.
inline bool ParseUnicastIpv4(const QString& text, unsigned int& nIp)
{
    quint32 nValue = 0;
    if (!DeviceEnumText::Ipv4FromText(text, nValue) || !DeviceEnumText::IsUnicastIpv4(nValue))
        return false;
    nIp = nValue;
    return true;
}

#endif
