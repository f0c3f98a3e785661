// What discovery remembers from one enumeration to the next: the recent requests, whose
// answers count in whichever enumeration reads them, and every camera that answered one,
// with its latest answer and how late its answers come, until it is gone. Pure: times are
// given by the caller (nanoseconds of one steady clock), nothing is sent or read here.
#ifndef MVCAMERA_DISCOVERYMEMORY_H
#define MVCAMERA_DISCOVERYMEMORY_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "CameraSdk.h"

namespace mvgige {

// A late answer counts when it arrived at most this long after the request it answers
// (the longest that common tools wait for discovery answers); later ones never count (the
// camera may be gone by now). It is also the least time a camera stays listed after its
// latest answer.
constexpr int kLateAnswerMs = 1000;
constexpr int64_t kLateAnswerNs = int64_t(kLateAnswerMs) * 1000000;
// Added to a camera's observed answer delay (and half of it again) before a request
// without its answer counts as missed: room for the jitter of a loaded host or switch.
constexpr int kAnswerSlackMs = 20;
// Cameras remembered between enumerations, at most.
constexpr size_t kMaxKnown = 4 * MV_MAX_DEVICE_NUM;
// Recent requests remembered, at most.
constexpr size_t kMaxRecent = 64;
// Answered requests per camera whose delays its allowance is taken from.
constexpr size_t kDelaysKept = 4;

// One camera found on one link: the record and the link it was found on (the interface
// index, or, where the platform gives none, the address that received it).
struct Found
{
    MV_CC_DEVICE_INFO info;
    uint64_t nLink;
    bool bInSubnet; // in the subnet of the host address that reaches it
};

// The same camera (MAC and current address) on the same link.
bool SameCameraOnLink(const Found& a, const MV_CC_DEVICE_INFO& b, uint64_t nLink);

// A camera stays listed as long as it keeps answering, however the enumerations are
// spaced: it is gone only once its latest answer is older than kLateAnswerMs and it has
// missed a request that it had time to answer, that is a request sent after the one of its
// latest answer, longer ago than its allowance (its longest recent answer delay, half of
// that again and kAnswerSlackMs, at most kLateAnswerMs). A camera that stops is thus gone
// kLateAnswerMs after its last answer, or once the next request has had its allowance,
// whichever is later; one that answers 900 ms late stays through cycles 150 ms or 2 s
// apart alike.
class DiscoveryMemory
{
public:
    // Forgets every request and camera (the sockets were opened anew).
    void Clear();
    // No request sent since the last Clear.
    bool NoRequestYet() const { return m_recent.empty(); }
    // A discovery request nId sent at nSentNs (after every earlier one).
    void Sent(uint16_t nId, int64_t nSentNs);
    // Whether an answer to request nId that arrived at nArrivalNs counts: the request is a
    // recent one and the answer came within kLateAnswerMs of it. *pSentNs: when it was sent.
    bool Counts(uint16_t nId, int64_t nArrivalNs, int64_t* pSentNs) const;
    // Remembers a counted answer to the request sent at nSentNs, arrived at nArrivalNs.
    void Remember(const Found& answer, int64_t nSentNs, int64_t nArrivalNs);
    // At nNowNs: forgets the cameras that are gone, and appends each other remembered
    // camera that is not in found yet (with its latest answer) while found has fewer than
    // nMax; the return value is the number of those for which there was no room.
    size_t AddRemembered(int64_t nNowNs, std::vector<Found>& found, size_t nMax);

private:
    struct Request
    {
        uint16_t nId;
        int64_t nSentNs;
    };
    struct Known
    {
        Found answer;     // the answer to the newest request it answered
        int64_t nSentNs;  // when that request was sent
        int64_t nArrivalNs; // when its latest answer arrived
        // The delays of its answers to the last kDelaysKept requests it answered, by request.
        struct Delay
        {
            int64_t nSentNs;
            int64_t nDelayNs;
        } delays[kDelaysKept];
        size_t nDelays;
    };

    bool Gone(const Known& k, int64_t nNowNs) const;
    // How long after a request camera k's answer may come before the request counts as
    // missed.
    static int64_t AllowanceNs(const Known& k);
    static void NoteDelay(Known& k, int64_t nSentNs, int64_t nDelayNs);

    std::deque<Request> m_recent; // oldest first
    int64_t m_nLastDroppedNs = INT64_MIN; // send time of the newest request dropped from m_recent
    std::vector<Known> m_known;
};

} // namespace mvgige

#endif
