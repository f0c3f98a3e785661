// The IP Helper's adapter list, fetched once, and the description of an adapter in it by
// its hardware-address text. A network pass fetches it once for all of its interfaces.
#ifndef DEVICEENUMMNG_NETWORK_ADAPTERLIST_H
#define DEVICEENUMMNG_NETWORK_ADAPTERLIST_H

#include <QtCore/QString>

#include <cstdint>
#include <cstdlib>
#include <memory>

class AdapterList
{
public:
    // One record's worth first, then once more with the size that the first call asked
    // for; an empty list on any failure.
    static AdapterList Fetch();

    // The description of the first adapter whose hardware-address text ("00:1A:2B:3C:4D:5E",
    // upper-case) equals strMacAddress; empty when none does or the list could not be had.
    QString Description(const QString& strMacAddress) const;

private:
    struct FreeDeleter
    {
        void operator()(void* p) const { std::free(p); }
    };

    std::unique_ptr<unsigned char, FreeDeleter> m_buffer;
    std::uint32_t m_nBufferSize = 0;
};

#endif
