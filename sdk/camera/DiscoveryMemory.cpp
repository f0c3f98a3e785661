#include "DiscoveryMemory.h"

#include <algorithm>

namespace mvgige {

bool SameCameraOnLink(const Found& a, const MV_CC_DEVICE_INFO& b, uint64_t nLink)
{
    return a.nLink == nLink && a.info.nMacAddrHigh == b.nMacAddrHigh && a.info.nMacAddrLow == b.nMacAddrLow &&
           a.info.SpecialInfo.stGigEInfo.nCurrentIp == b.SpecialInfo.stGigEInfo.nCurrentIp;
}

void DiscoveryMemory::Clear()
{
    m_recent.clear();
    m_nLastDroppedNs = INT64_MIN;
    m_known.clear();
}

void DiscoveryMemory::Sent(uint16_t nId, int64_t nSentNs)
{
    // The requests of the last kLateAnswerMs before this one stay: their answers may still
    // be read. Ids do not repeat within that time.
    while (!m_recent.empty() &&
           (m_recent.size() >= kMaxRecent || m_recent.front().nSentNs < nSentNs - kLateAnswerNs)) {
        m_nLastDroppedNs = m_recent.front().nSentNs;
        m_recent.pop_front();
    }
    m_recent.push_back(Request{nId, nSentNs});
}

bool DiscoveryMemory::Counts(uint16_t nId, int64_t nArrivalNs, int64_t* pSentNs) const
{
    // Receive times may be a few milliseconds off: only the upper bound is checked.
    for (const Request& r : m_recent) {
        if (r.nId == nId && nArrivalNs - r.nSentNs <= kLateAnswerNs) {
            *pSentNs = r.nSentNs;
            return true;
        }
    }
    return false;
}

void DiscoveryMemory::NoteDelay(Known& k, int64_t nSentNs, int64_t nDelayNs)
{
    nDelayNs = std::max<int64_t>(nDelayNs, 0);
    for (size_t i = 0; i < k.nDelays; ++i) {
        if (k.delays[i].nSentNs == nSentNs) {
            k.delays[i].nDelayNs = std::max(k.delays[i].nDelayNs, nDelayNs);
            return;
        }
    }
    if (k.nDelays < kDelaysKept) {
        k.delays[k.nDelays++] = Known::Delay{nSentNs, nDelayNs};
        return;
    }
    // In place of the delay of the oldest request.
    size_t nOldest = 0;
    for (size_t i = 1; i < k.nDelays; ++i)
        if (k.delays[i].nSentNs < k.delays[nOldest].nSentNs)
            nOldest = i;
    if (k.delays[nOldest].nSentNs < nSentNs)
        k.delays[nOldest] = Known::Delay{nSentNs, nDelayNs};
}

void DiscoveryMemory::Remember(const Found& answer, int64_t nSentNs, int64_t nArrivalNs)
{
    for (Known& k : m_known) {
        if (SameCameraOnLink(k.answer, answer.info, answer.nLink)) {
            // Answers may be read out of order (late ones at the next start): the answer
            // to the newest request gives the fields.
            if (nSentNs >= k.nSentNs) {
                k.answer = answer;
                k.nSentNs = nSentNs;
            }
            k.nArrivalNs = std::max(k.nArrivalNs, nArrivalNs);
            NoteDelay(k, nSentNs, nArrivalNs - nSentNs);
            return;
        }
    }
    if (m_known.size() >= kMaxKnown)
        return;
    Known k{answer, nSentNs, nArrivalNs, {}, 0};
    NoteDelay(k, nSentNs, nArrivalNs - nSentNs);
    m_known.push_back(k);
}

int64_t DiscoveryMemory::AllowanceNs(const Known& k)
{
    int64_t nLongest = 0;
    for (size_t i = 0; i < k.nDelays; ++i)
        nLongest = std::max(nLongest, k.delays[i].nDelayNs);
    return std::min(kLateAnswerNs, nLongest + nLongest / 2 + int64_t(kAnswerSlackMs) * 1000000);
}

bool DiscoveryMemory::Gone(const Known& k, int64_t nNowNs) const
{
    if (nNowNs - k.nArrivalNs <= kLateAnswerNs)
        return false;
    // The first request sent after the one of its latest answer: the one it has had the
    // longest to answer. A request dropped from the recent ones is older than kLateAnswerMs
    // (or one of more than kMaxRecent within it): its time stands in for those dropped.
    int64_t nFirstAfterNs = INT64_MAX;
    if (m_nLastDroppedNs > k.nSentNs)
        nFirstAfterNs = m_nLastDroppedNs;
    for (const Request& r : m_recent) {
        if (r.nSentNs > k.nSentNs) {
            nFirstAfterNs = std::min(nFirstAfterNs, r.nSentNs);
            break;
        }
    }
    return nFirstAfterNs != INT64_MAX && nNowNs - nFirstAfterNs >= AllowanceNs(k);
}

size_t DiscoveryMemory::AddRemembered(int64_t nNowNs, std::vector<Found>& found, size_t nMax)
{
    m_known.erase(std::remove_if(m_known.begin(), m_known.end(), [&](const Known& k) { return Gone(k, nNowNs); }),
                  m_known.end());
    size_t nUnlisted = 0;
    for (const Known& k : m_known) {
        const bool bListed = std::any_of(found.begin(), found.end(), [&](const Found& f) {
            return SameCameraOnLink(f, k.answer.info, k.answer.nLink);
        });
        if (bListed)
            continue;
        if (found.size() < nMax)
            found.push_back(k.answer);
        else
            ++nUnlisted;
    }
    return nUnlisted;
}

} // namespace mvgige
