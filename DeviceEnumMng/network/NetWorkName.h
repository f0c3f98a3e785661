// Display text of a listed network interface.
#ifndef DEVICEENUMMNG_NETWORK_NETWORKNAME_H
#define DEVICEENUMMNG_NETWORK_NETWORKNAME_H

#include <QtCore/QString>

// "name[address]", e.g. "Ethernet[192.168.1.10]". Both texts are put in in one pass, so
// a name that itself holds a place marker such as "%1" is kept as it is.
QString NetWorkDisplayName(const QString& strName, const QString& strAddress);

#endif
