// What a buffer of rtnetlink messages (as one read from the route socket gives them) means
// for the host watcher: the links listed by the answer to the watcher's own dump seed the
// link states, and every later link or IPv4 address message is judged by HostEventRules.
// Linux only; pure apart from the link states it keeps, so that any bytes can be fed to it.
#ifndef DEVICEENUMMNG_WATCH_ROUTEMESSAGES_H
#define DEVICEENUMMNG_WATCH_ROUTEMESSAGES_H

#include "HostEventRules.h"

#include <cstddef>

namespace HostEvent {

class RouteMessages
{
public:
    // The sequence number of the watcher's own dump request.
    static constexpr unsigned kDumpSeq = 1;

    // The dump was asked for: the links of its answer are seeds, not events.
    void StartSeeding() { m_bSeeding = true; }
    bool IsSeeding() const { return m_bSeeding; }

    // The kinds of event in one buffer of messages (0: none). Messages are walked within
    // the buffer only; a message shorter than its header or its body is skipped.
    unsigned OnBuffer(const void* pData, std::size_t nSize);

private:
    unsigned OnMessage(const void* pHeader);

    bool m_bSeeding = false;
    LinkStates m_links;
};

} // namespace HostEvent

#endif
