#include "ArrivalReceiver.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "GvcpSocket.h"

namespace mvgige {
namespace arrival {
namespace {

using namespace mvnet;

struct Kept
{
    std::vector<uint8_t> bytes;
    size_t nSize = 0; // as received (may exceed bytes.size())
    NetDatagram info;
};

// Everything the thread and the callers share. Made once and never destroyed: the thread
// may still be ending while the process's static objects go.
struct State
{
    std::mutex mutex;
    std::condition_variable kept; // a datagram was kept
    std::map<NetSocket, std::deque<Kept>> served;
    std::vector<NetSocket> toClose; // released, closed by the thread at its next turn
    NetSocket wake = kNoSocket;     // bound to 127.0.0.1, connected to itself
    bool bRunning = false;
};

State& Shared()
{
    static State* s_pState = new State;
    return *s_pState;
}

// Under the lock.
bool OpenWakeSocket(State& state)
{
    if (state.wake != kNoSocket)
        return true;
    const NetSocket s = NetOpenUdp();
    uint32_t nIp = 0;
    uint16_t nPort = 0;
    if (s == kNoSocket || !NetBind(s, 0x7F000001u, 0) || !NetLocalAddress(s, &nIp, &nPort) ||
        !NetConnect(s, nIp, nPort)) {
        NetClose(s);
        return false;
    }
    state.wake = s;
    return true;
}

// Under the lock: the thread looks at its sockets again.
void Wake(State& state)
{
    const uint8_t byte = 0;
    NetSend(state.wake, &byte, 1); // a full buffer means a wake is pending already
}

void Run()
{
    State& state = Shared();
    std::vector<NetPollEntry> entries;
    std::vector<uint8_t> buffer(kMaxKeptBytes);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            for (NetSocket s : state.toClose)
                NetClose(s);
            state.toClose.clear();
            if (state.served.empty()) {
                NetClose(state.wake);
                state.wake = kNoSocket;
                state.bRunning = false;
                return;
            }
            entries.assign(1, NetPollEntry{state.wake, false});
            for (const auto& served : state.served)
                entries.push_back(NetPollEntry{served.first, false});
        }
        // Only this thread closes the sockets it waits on, so they stay valid until its
        // next turn, released or not.
        if (NetPoll(entries.data(), entries.size(), -1) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // not expected; no busy loop
        if (entries[0].bReadable) {
            size_t n = 0;
            while (NetReceive(state.wake, buffer.data(), buffer.size(), &n, nullptr) != NetReceiveResult::Nothing) {
            }
        }
        bool bKept = false;
        for (size_t i = 1; i < entries.size(); ++i) {
            if (!entries[i].bReadable)
                continue;
            // What waits now, a bounded batch per turn so that every socket has its turn.
            for (int nRead = 0; nRead < kReceiveBatch; ++nRead) {
                Kept k;
                const NetReceiveResult result = NetReceive(entries[i].s, buffer.data(), buffer.size(), &k.nSize, &k.info);
                if (result == NetReceiveResult::Nothing)
                    break;
                if (result != NetReceiveResult::Datagram)
                    continue; // an error report (port unreachable): consumed, nothing to keep
                k.bytes.assign(buffer.begin(), buffer.begin() + std::min(k.nSize, buffer.size()));
                std::lock_guard<std::mutex> lock(state.mutex);
                const auto it = state.served.find(entries[i].s);
                if (it != state.served.end() && it->second.size() < kMaxKept) {
                    it->second.push_back(std::move(k));
                    bKept = true;
                }
            }
        }
        if (bKept)
            state.kept.notify_all();
    }
}

} // namespace

bool Serve(NetSocket s)
{
    State& state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (s == kNoSocket || !OpenWakeSocket(state))
        return false;
    state.served[s];
    if (state.bRunning) {
        Wake(state);
        return true;
    }
    std::thread thread;
    try {
        thread = std::thread(Run);
    } catch (...) {
        state.served.erase(s);
        return false;
    }
    thread.detach();
    state.bRunning = true;
    return true;
}

bool Release(NetSocket s)
{
    State& state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.served.erase(s) == 0)
        return false;
    state.toClose.push_back(s);
    Wake(state);
    state.kept.notify_all();
    return true;
}

NetReceiveResult Receive(NetSocket s, uint8_t* pBuffer, size_t nCapacity, size_t* pSize, NetDatagram* pInfo)
{
    State& state = Shared();
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto it = state.served.find(s);
    if (it == state.served.end() || it->second.empty())
        return NetReceiveResult::Nothing;
    const Kept& k = it->second.front();
    const size_t nCopy = std::min(nCapacity, k.bytes.size());
    if (nCopy > 0)
        std::memcpy(pBuffer, k.bytes.data(), nCopy);
    // Cut short when it was kept: reported as longer than the caller's buffer.
    *pSize = k.nSize > k.bytes.size() && k.nSize <= nCapacity ? nCapacity + 1 : k.nSize;
    if (pInfo != nullptr)
        *pInfo = k.info;
    it->second.pop_front();
    return NetReceiveResult::Datagram;
}

int Poll(NetPollEntry* pEntries, size_t nCount, int nTimeoutMs)
{
    State& state = Shared();
    int nReady = 0;
    const auto ready = [&] {
        nReady = 0;
        for (size_t i = 0; i < nCount; ++i) {
            const auto it = state.served.find(pEntries[i].s);
            pEntries[i].bReadable = it != state.served.end() && !it->second.empty();
            nReady += pEntries[i].bReadable ? 1 : 0;
        }
        return nReady > 0;
    };
    std::unique_lock<std::mutex> lock(state.mutex);
    if (nTimeoutMs < 0)
        state.kept.wait(lock, ready);
    else
        state.kept.wait_for(lock, std::chrono::milliseconds(nTimeoutMs), ready);
    return nReady;
}

} // namespace arrival
} // namespace mvgige
