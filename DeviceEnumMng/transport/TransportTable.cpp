// The table of transports, and the one row for a transport code that no row claims.
#include "Transport.h"

#include "camera/SdkFields.h"

namespace {

// A record of a transport that the library does not know is listed and reported, but
// never probed and never the same camera as another record, not even a copy of itself: so
// it is reported new in every cycle (and its previous record gone), under the one ID its
// key gives. The key and the log read its serial at the place where the SDK's record
// keeps a USB3 camera's, as for every transport other than GigE.
bool Same(const MV_CC_DEVICE_INFO&, const MV_CC_DEVICE_INFO&)
{
    return false;
}

bool ListedTwice(const MV_CC_DEVICE_INFO&, const MV_CC_DEVICE_INFO&)
{
    return false;
}

bool SameAcross(const StructDeviceInfo&, const StructDeviceInfo&, const QVector<StructDeviceInfo>&,
                const QVector<StructDeviceInfo>&)
{
    return false;
}

bool NumberedApart(const StructDeviceInfo&, const QVector<StructDeviceInfo>&)
{
    return false;
}

QString Key(const MV_CC_DEVICE_INFO& stDevInfo, bool)
{
    const std::string strSerial = CameraFields::FieldBytes(stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber);
    return QLatin1Char(':') + QString::fromLatin1(strSerial.data(), static_cast<int>(strSerial.size()));
}

QString Shown(const MV_CC_DEVICE_INFO& stDevInfo)
{
    return CameraFields::FieldUtf8(stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber);
}

bool Usable(const MV_CC_DEVICE_INFO&)
{
    return true;
}

unsigned int Access(StructDeviceInfo&, const Transport::AccessProbe&)
{
    return DeviceEnumText::AccessNotProbed;
}

const Transport::StatusText kStatuses[] = {
    {DeviceEnumText::AccessNotProbed, "none", "Neither GigE nor USB: its access was not probed.", false},
};

// "type N", as TransportName names a code that no row claims.
QString Variant(const StructDeviceInfo& dev)
{
    return DeviceEnumText::TransportName(dev.nTLayerType);
}

QString NoText(const StructDeviceInfo&, Transport::TextField)
{
    return QString();
}

QVector<DeviceEnumText::TransportField> NoFields(const StructDeviceInfo&)
{
    return {};
}

QString Empty(const StructDeviceInfo&)
{
    return QString();
}

constexpr Transport::Row kUnknown = {
    0, "", "",
    Same, ListedTwice, SameAcross, NumberedApart, Key, Shown,
    Usable, false,
    Access, kStatuses, 1,
    Variant, NoText, NoFields, Empty,
    Empty, Empty,
    false,
};
static_assert(Transport::HasEveryEntry(kUnknown), "the unknown transport's row lacks an entry");

} // namespace

namespace Transport {

const QVector<const Row*>& Rows()
{
    static const QVector<const Row*> rows{&kGigE, &kUsb3};
    return rows;
}

const Row* Find(unsigned int nTLayerType)
{
    for (const Row* pRow : Rows()) {
        if (pRow->nTLayerType == nTLayerType)
            return pRow;
    }
    return nullptr;
}

const Row& Of(unsigned int nTLayerType)
{
    const Row* pRow = Find(nTLayerType);
    return pRow ? *pRow : kUnknown;
}

const Row& Unknown()
{
    return kUnknown;
}

unsigned int AllMask()
{
    unsigned int nMask = 0;
    for (const Row* pRow : Rows())
        nMask |= pRow->nTLayerType;
    return nMask;
}

} // namespace Transport
