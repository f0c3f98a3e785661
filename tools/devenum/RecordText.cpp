#include "RecordText.h"

#include <cstring>

QString DottedIpv4(unsigned int nIp)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((nIp >> 24) & 0xFF).arg((nIp >> 16) & 0xFF).arg((nIp >> 8) & 0xFF).arg(nIp & 0xFF);
}

QString MacText(unsigned int nMacAddrHigh, unsigned int nMacAddrLow)
{
    const unsigned int bytes[6] = {
        (nMacAddrHigh >> 8) & 0xFF, nMacAddrHigh & 0xFF,
        (nMacAddrLow >> 24) & 0xFF, (nMacAddrLow >> 16) & 0xFF,
        (nMacAddrLow >> 8) & 0xFF, nMacAddrLow & 0xFF};
    QString text;
    for (int i = 0; i < 6; ++i) {
        if (i)
            text += QLatin1Char(':');
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QString SdkText(const unsigned char* pField, int nWidth)
{
    const void* nul = std::memchr(pField, 0, static_cast<size_t>(nWidth));
    const int len = nul ? static_cast<int>(static_cast<const unsigned char*>(nul) - pField) : nWidth;
    return QString::fromUtf8(reinterpret_cast<const char*>(pField), len);
}

QString AccessStatusWord(unsigned int nStatus)
{
    switch (nStatus) {
    case 1: case 7: case 11: return QStringLiteral("free");
    case 2: case 8: case 12: return QStringLiteral("taken");
    case 3: return QStringLiteral("wrong-subnet");
    case 5: return QStringLiteral("multicast");
    case 10: case 14: return QStringLiteral("no-devnum");
    case 0: return QStringLiteral("none");
    default: return QStringLiteral("unknown");
    }
}

QString TransportText(const StructDeviceInfo& dev)
{
    if (dev.nTLayerType == MV_GIGE_DEVICE)
        return QStringLiteral("GigE");
    if (dev.nTLayerType == MV_USB_DEVICE)
        return dev.stDevInfo.SpecialInfo.stUsb3Info.nBcdUsb >= 0x300 ? QStringLiteral("USB3") : QStringLiteral("USB2");
    return QStringLiteral("type %1").arg(dev.nTLayerType);
}

QString AddressWithMask(unsigned int nIp, unsigned int nMask)
{
    // A prefix mask is ones followed by zeros: its inverse plus one is a power of two.
    const unsigned int inv = ~nMask;
    if ((inv & (inv + 1u)) == 0) {
        int prefix = 0;
        for (unsigned int m = nMask; m & 0x80000000u; m <<= 1)
            ++prefix;
        return DottedIpv4(nIp) + QLatin1Char('/') + QString::number(prefix);
    }
    return DottedIpv4(nIp) + QLatin1Char('/') + DottedIpv4(nMask);
}

DecodedDevice DecodeDevice(const StructDeviceInfo& dev)
{
    DecodedDevice d;
    // The record's own transport field decides which part of the SDK's union is read, as
    // the library's probe does.
    if (dev.nTLayerType == MV_GIGE_DEVICE) {
        const MV_GIGE_DEVICE_INFO& g = dev.stDevInfo.SpecialInfo.stGigEInfo;
        d.bGigE = true;
        d.nIp = g.nCurrentIp;
        d.nMask = g.nCurrentSubNetMask;
        d.nNetExport = g.nNetExport;
        d.strMac = MacText(dev.stDevInfo.nMacAddrHigh, dev.stDevInfo.nMacAddrLow);
        d.strSerial = SdkText(g.chSerialNumber, sizeof(g.chSerialNumber));
        d.strUserName = SdkText(g.chUserDefinedName, sizeof(g.chUserDefinedName));
        d.strModel = SdkText(g.chModelName, sizeof(g.chModelName));
    } else if (dev.nTLayerType == MV_USB_DEVICE) {
        const MV_USB3_DEVICE_INFO& u = dev.stDevInfo.SpecialInfo.stUsb3Info;
        d.bUsb = true;
        d.strSerial = SdkText(u.chSerialNumber, sizeof(u.chSerialNumber));
        d.strUserName = SdkText(u.chUserDefinedName, sizeof(u.chUserDefinedName));
        d.strModel = SdkText(u.chModelName, sizeof(u.chModelName));
    }
    return d;
}
