// Text forms of the values in the library's records, shared by the JSON and table output.
#ifndef DEVENUM_RECORDTEXT_H
#define DEVENUM_RECORDTEXT_H

#include <QtCore/QString>

#include <DeviceEnumMng/DeviceEnumMng.h>

// 192.0.2.1 from a host-order address (first octet in bits 31 to 24).
QString DottedIpv4(unsigned int nIp);
// 12:34:56:78:9A:BC from the SDK's two MAC words.
QString MacText(unsigned int nMacAddrHigh, unsigned int nMacAddrLow);
// A text field of an SDK record: up to the first NUL, never past nWidth bytes. The SDK's
// bytes are taken as UTF-8; invalid sequences become U+FFFD.
QString SdkText(const unsigned char* pField, int nWidth);
// Word for an access status value: free, taken, wrong-subnet, multicast, no-devnum, none.
QString AccessStatusWord(unsigned int nStatus);
// GigE, USB3, USB2 or "type N".
QString TransportText(const StructDeviceInfo& dev);
// 192.0.2.1/24, or 192.0.2.1/255.255.0.255 for a mask that is not a prefix.
QString AddressWithMask(unsigned int nIp, unsigned int nMask);

// What a device record's SDK part says, decoded for its transport.
struct DecodedDevice
{
    bool bGigE = false;
    bool bUsb = false;
    unsigned int nIp = 0;
    unsigned int nMask = 0;
    unsigned int nNetExport = 0;
    QString strMac;      // GigE only
    QString strSerial;
    QString strUserName;
    QString strModel;
};
DecodedDevice DecodeDevice(const StructDeviceInfo& dev);

#endif
