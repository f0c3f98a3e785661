// Description of the adapter with a given hardware-address text, from the IP Helper's
// adapter list.
#include "QEnumMngThread.h"

#include "AdapterList.h"
#include "CommonLib.h"
#include "IpHelper.h"

#include <QtCore/QByteArray>

#include <cstring>

namespace {

const std::size_t kRecordSize = sizeof(IP_ADAPTER_INFO);

// "00:1A:2B:3C:4D:5E": upper-case pairs joined by ':', as QNetworkInterface writes them.
QString HardwareAddressText(const unsigned char* pAddress, std::uint32_t nLength)
{
    const QByteArray bytes(reinterpret_cast<const char*>(pAddress), static_cast<int>(nLength));
    return QString::fromLatin1(bytes.toHex(':').toUpper());
}

} // namespace

AdapterList AdapterList::Fetch()
{
    AdapterList list;
    std::uint32_t nBufferSize = static_cast<std::uint32_t>(kRecordSize);
    std::unique_ptr<unsigned char, FreeDeleter> buffer(static_cast<unsigned char*>(std::malloc(nBufferSize)));
    if (!buffer)
        return list;
    std::uint32_t nSize = nBufferSize;
    std::uint32_t nResult = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &nSize);
    if (nResult == IPHLP_ERROR_BUFFER_OVERFLOW) {
        buffer.reset();
        if (nSize == 0)
            return list;
        nBufferSize = nSize;
        buffer.reset(static_cast<unsigned char*>(std::malloc(nBufferSize)));
        if (!buffer)
            return list;
        nResult = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.get()), &nSize);
    }
    if (nResult != IPHLP_ERROR_SUCCESS)
        return list;
    list.m_buffer = std::move(buffer);
    list.m_nBufferSize = nBufferSize;
    return list;
}

QString AdapterList::Description(const QString& strMacAddress) const
{
    QString strDescription("");
    if (!m_buffer)
        return strDescription;
    const std::uint32_t nBufferSize = m_nBufferSize;

    // The records are read only where they lie wholly inside the buffer, and the walk takes
    // at most as many steps as records fit, so a bad Next can neither leave the buffer nor
    // loop.
    const unsigned char* const pBegin = m_buffer.get();
    const std::size_t nMaxRecords = nBufferSize / kRecordSize;
    const unsigned char* pRecord = nMaxRecords > 0 ? pBegin : nullptr;
    for (std::size_t nStep = 0; pRecord != nullptr && nStep < nMaxRecords; ++nStep) {
        char szDescription[MAX_ADAPTER_DESCRIPTION_LENGTH + 5];
        std::memset(szDescription, 0, sizeof(szDescription));
        std::memcpy(szDescription, pRecord + offsetof(IP_ADAPTER_INFO, Description), MAX_ADAPTER_DESCRIPTION_LENGTH + 4);
        std::uint32_t nLength = 0;
        std::memcpy(&nLength, pRecord + offsetof(IP_ADAPTER_INFO, AddressLength), sizeof(nLength));
        if (nLength > MAX_ADAPTER_ADDRESS_LENGTH)
            nLength = MAX_ADAPTER_ADDRESS_LENGTH;
        unsigned char address[MAX_ADAPTER_ADDRESS_LENGTH];
        std::memcpy(address, pRecord + offsetof(IP_ADAPTER_INFO, Address), sizeof(address));

        if (HardwareAddressText(address, nLength) == strMacAddress) {
            strDescription = VDXInterface::char2QString(szDescription, "GBK");
            break;
        }

        const unsigned char* pNext = nullptr;
        std::memcpy(&pNext, pRecord + offsetof(IP_ADAPTER_INFO, Next), sizeof(pNext));
        const std::uintptr_t nNext = reinterpret_cast<std::uintptr_t>(pNext);
        const std::uintptr_t nBegin = reinterpret_cast<std::uintptr_t>(pBegin);
        if (pNext == nullptr || nNext < nBegin || nNext - nBegin > nBufferSize - kRecordSize)
            break;
        pRecord = pBegin + (nNext - nBegin);
    }
    return strDescription;
}

// The lookup on its own fetches the list for itself.
QString QEnumMngThread::GetAdapterDescription(QString strMacAddress)
{
    return AdapterList::Fetch().Description(strMacAddress);
}
