// libFuzzer target for the host watcher's reading of rtnetlink messages: any bytes as
// buffers read from the route socket (the input is cut into buffers at each "\x1e\x1e").
// Checked: only known kinds come out, and a link message that comes again unchanged is no
// event (the kernel repeats link messages for statistics and other programs' requests).
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RouteMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    HostEvent::RouteMessages route;
    route.StartSeeding();
    const unsigned kKnown = HostEvent::kChange | HostEvent::kBringsCameras;
    size_t nStart = 0;
    while (nStart <= nSize) {
        const uint8_t* pCut = nullptr;
        for (size_t i = nStart; i + 1 < nSize && pCut == nullptr; ++i)
            if (pData[i] == 0x1e && pData[i + 1] == 0x1e)
                pCut = pData + i;
        const size_t nEnd = pCut != nullptr ? size_t(pCut - pData) : nSize;
        // A copy in an aligned buffer, as the socket's read gives it.
        std::vector<nlmsghdr> aligned((nEnd - nStart) / sizeof(nlmsghdr) + 1);
        std::memcpy(aligned.data(), pData + nStart, nEnd - nStart);
        const unsigned nKinds = route.OnBuffer(aligned.data(), nEnd - nStart);
        if ((nKinds & ~kKnown) != 0 || (nKinds & HostEvent::kBringsCameras && !(nKinds & HostEvent::kChange)))
            __builtin_trap();
        // Every new-link message of the buffer again on its own, once seeding is over:
        // the state it gives is the state now, so the repeat is no event.
        if (!route.IsSeeding()) {
            int nLeft = int(nEnd - nStart);
            for (const nlmsghdr* h = aligned.data(); NLMSG_OK(h, nLeft); h = NLMSG_NEXT(h, nLeft)) {
                if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
                    continue;
                std::vector<nlmsghdr> one(h->nlmsg_len / sizeof(nlmsghdr) + 1);
                std::memcpy(one.data(), h, h->nlmsg_len);
                one[0].nlmsg_seq = 0; // a notification, not a part of the dump
                route.OnBuffer(one.data(), h->nlmsg_len);
                if (route.OnBuffer(one.data(), h->nlmsg_len) != HostEvent::kNone)
                    __builtin_trap();
            }
        }
        if (pCut == nullptr)
            break;
        nStart = nEnd + 2;
    }
    return 0;
}
