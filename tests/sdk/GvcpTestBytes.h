// Datagrams as a camera sends them, built byte by byte for the SDK's tests. Written apart
// from the SDK's codec, so that a fault there cannot hide itself in the expected bytes.
#ifndef DEVICEENUMMNG_TESTS_SDK_GVCPTESTBYTES_H
#define DEVICEENUMMNG_TESTS_SDK_GVCPTESTBYTES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gvcptest {

using Bytes = std::vector<uint8_t>;

// Big-endian fields at byte offset at.
inline void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

inline void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// An acknowledge: status, acknowledge code, payload length and id, then the payload.
inline Bytes Ack(uint16_t nStatus, uint16_t nCode, uint16_t nId, const Bytes& payload)
{
    Bytes b(8 + payload.size());
    Put16(b, 0, nStatus);
    Put16(b, 2, nCode);
    Put16(b, 4, uint16_t(payload.size()));
    Put16(b, 6, nId);
    std::copy(payload.begin(), payload.end(), b.begin() + 8);
    return b;
}

} // namespace gvcptest

#endif
