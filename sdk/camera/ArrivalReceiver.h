// Arrival times where the sockets cannot tell them: a thread that reads the sockets given
// to it as soon as a datagram arrives and keeps each datagram with the time it was read.
//
// The late-answer rules need to know when each discovery answer arrived, also when it is
// read seconds later by the next enumeration. Where the platform gives no kernel receive
// time (Winsock without receive timestamps, Wine), the time of a read stands in, and a read
// made at once is nearly as good. The thread is blocked in a wait while nothing arrives (no
// CPU time), serves every socket of the process, and ends when it serves none; it is woken
// through a loopback socket of its own (connected to itself, so nothing else can wake it).
#ifndef MVCAMERA_ARRIVALRECEIVER_H
#define MVCAMERA_ARRIVALRECEIVER_H

#include <cstddef>
#include <cstdint>

#include "NetPlatform.h"

namespace mvgige {
namespace arrival {

// Datagrams kept per socket at most; more are dropped as they come, as a full receive
// buffer drops them.
constexpr size_t kMaxKept = 4096;
// Bytes kept of one datagram at most (the rest is lost; its size is still reported).
constexpr size_t kMaxKeptBytes = 1024;

// From now on the thread reads s. False when it cannot (no loopback socket to wake it):
// the socket is then left as it is.
bool Serve(mvnet::NetSocket s);
// The thread stops reading s and closes it (now or at its next turn); false when s is not
// served (the caller closes it).
bool Release(mvnet::NetSocket s);
// NetReceive of a served socket: the oldest datagram kept, with the time it was read.
mvnet::NetReceiveResult Receive(mvnet::NetSocket s, uint8_t* pBuffer, size_t nCapacity, size_t* pSize,
                                mvnet::NetDatagram* pInfo);
// NetPoll of served sockets: readable when a datagram is kept for it. Waits at most
// nTimeoutMs (negative: no time-out).
int Poll(mvnet::NetPollEntry* pEntries, size_t nCount, int nTimeoutMs);

} // namespace arrival
} // namespace mvgige

#endif
