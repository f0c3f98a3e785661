// The access registers of every camera an enumeration found, read at once right after it.
//
// A library cycle asks every camera whether it is free (control privilege) and, for a
// camera that is not, where it streams (destination address and port), one camera after
// another. Asked one by one, each camera costs a round trip and each one that does not
// answer costs a whole request time-out chain. So the enumeration reads these registers
// of all its cameras in parallel, and the accessibility test, the monitor open and the
// stream reads that follow take the values from here while they are fresh. A camera that
// answered no read is known unreachable while its result is fresh: those calls then fail
// at once instead of waiting out the time-outs again.
#ifndef MVCAMERA_GIGEPROBE_H
#define MVCAMERA_GIGEPROBE_H

#include <cstdint>
#include <vector>

namespace mvgige {

// How long a probe result is used. A cycle's calls on 250 cameras follow the enumeration
// within a few tens of milliseconds; a result older than this is read again.
constexpr int kProbeFreshMs = 1000;
// A camera that answered no read in this many probes in a row (an address that nothing
// resolves, a firewall that drops unicast answers) is asked less often: not before
// kProbeBackOffFirstMs after the end of its last probe, then twice as long after each probe it
// misses, at most kProbeBackOffMaxMs, with one attempt instead of the full chain. Meanwhile
// it keeps its last result while it is listed. It is asked at once when its discovery
// answer changes.
constexpr int kProbeMissesBeforeBackOff = 2;
constexpr int kProbeBackOffFirstMs = 300;
constexpr int kProbeBackOffMaxMs = 1200;

struct ProbeResult
{
    bool bAnswered = false; // the camera answered at least one read
    bool bPrivilege = false;
    uint32_t nPrivilege = 0;
    bool bDestination = false;
    uint32_t nDestination = 0;
    bool bPort = false;
    uint32_t nPort = 0;
};

// One camera to probe: its address and the host address through which it answered
// (the record's nNetExport). Two links may hold the same subnet, each with a camera at
// the same address: each is a camera of its own, asked out of its own link.
struct ProbeTarget
{
    uint32_t nHostIp = 0;
    uint32_t nCameraIp = 0;
    // The camera is listed from an earlier answer only: its last result is kept while
    // fresh instead of asking again (a camera that has just gone would otherwise cost a
    // time-out chain and read as taken until it is no longer listed).
    bool bKeepFresh = false;
    // A digest of the camera's discovery answer: a camera whose answer changed is asked at
    // once, also while it is backed off.
    uint64_t nAnswerDigest = 0;
};

// Reads control privilege, stream destination and stream port of every target at once
// (one read of all three per camera; the stream registers again one by one from a camera
// that answers only the first register of a read and is held by someone), each request
// with the usual time-out and attempts (one attempt for a camera backed off, above) and
// sent out of the target's host interface, and keeps the results in place of the last
// ones; the results of cameras that are not targets are dropped.
void ProbeCameras(const std::vector<ProbeTarget>& targets);

enum class ProbeState { Unknown, Unreachable, Answered };

// The fresh result for the camera at nCameraIp behind host address nHostIp: Unknown when
// there is none (ask the camera), Unreachable when it answered nothing, Answered with
// *pResult (may be null) filled in.
ProbeState LookUpProbe(uint32_t nHostIp, uint32_t nCameraIp, ProbeResult* pResult);

} // namespace mvgige

#endif
