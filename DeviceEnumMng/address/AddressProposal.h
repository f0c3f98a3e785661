// Which addresses a camera may be given on its host interface's subnet, in the order they
// are proposed. A pure rule: the link is asked (ARP) by the caller.
#ifndef DEVICEENUMMNG_ADDRESS_ADDRESSPROPOSAL_H
#define DEVICEENUMMNG_ADDRESS_ADDRESSPROPOSAL_H

#include <QtCore/QVector>

#include "DeviceEnumMng.h"

namespace AddressProposal {

// At most nMax addresses of the subnet of dev's host interface, in order: the camera's own
// host part in that subnet first, then upward from the host's address, then upward from
// the subnet's start; never the subnet's network or broadcast address, an address of this
// host (any interface) or of a listed camera. Empty for a camera without a host interface
// or a subnet without room (/31, /32).
QVector<quint32> Candidates(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks,
                            const QVector<StructDeviceInfo>& vecCameras, int nMax);

} // namespace AddressProposal

#endif
