/*
 * Turns raw netlink bytes into one mask of event kinds by walking the messages and OR-ing what
 * each one yields. The seeding flag and link states outlive a buffer, so a dump may be spread over
 * several calls.
 */
#include "RouteMessages.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <climits>
#include <cstring>

namespace HostEvent {

unsigned RouteMessages::OnBuffer(const void* pData, std::size_t nSize)
{
    unsigned nKinds = 0;
    // The netlink macros count down in a signed int, which may drop below zero after the last
    // message's padding; the cap keeps a huge size from starting out negative.
    int nLeft = nSize > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(nSize);
    // A header whose length does not fit the bytes left ends the walk; kinds already gathered are
    // still returned.
    for (const nlmsghdr* h = static_cast<const nlmsghdr*>(pData); NLMSG_OK(h, nLeft); h = NLMSG_NEXT(h, nLeft))
        nKinds |= OnMessage(h);
    return nKinds;
}

unsigned RouteMessages::OnMessage(const void* pHeader)
{
    const nlmsghdr* h = static_cast<const nlmsghdr*>(pHeader);
    // The answer to our own dump: its parts are marked as parts of one answer, which a
    // notification caused by another program's request (with that program's numbers) is not.
    const bool bDump = h->nlmsg_seq == kDumpSeq && (h->nlmsg_flags & NLM_F_MULTI || h->nlmsg_type == NLMSG_DONE);
    if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        if (bDump)
            m_bSeeding = false;
        return kNone;
    }
    if (h->nlmsg_type == RTM_NEWLINK || h->nlmsg_type == RTM_DELLINK) {
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
            return kNone;
        ifinfomsg info;
        std::memcpy(&info, NLMSG_DATA(h), sizeof info);
        // A live notification arriving mid-dump lacks the multipart flag, so it still counts as an
        // event.
        if (bDump && m_bSeeding) {
            m_links.Seed(info.ifi_index, info.ifi_flags);
            return kNone;
        }
        return h->nlmsg_type == RTM_NEWLINK ? m_links.OnNewLink(info.ifi_index, info.ifi_flags)
                                            : m_links.OnDelLink(info.ifi_index);
    }
    if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR) {
        // Checked before the copy below, which would otherwise read beyond a short message.
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            return kNone;
        ifaddrmsg addr;
        std::memcpy(&addr, NLMSG_DATA(h), sizeof addr);
        if (addr.ifa_family != AF_INET)
            return kNone;
        return OnAddress(h->nlmsg_type == RTM_NEWADDR);
    }
    return kNone;
}

} // namespace HostEvent
