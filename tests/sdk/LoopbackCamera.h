// A scriptable GigE Vision device on a loopback address of its own (127.x.y.z, port
// 3956), for tests of the SDK's socket layer that must run everywhere: it answers
// discovery and one-register reads, can stay silent, and can send malformed datagrams
// ahead of each real answer.
#ifndef DEVICEENUMMNG_TESTS_LOOPBACKCAMERA_H
#define DEVICEENUMMNG_TESTS_LOOPBACKCAMERA_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "GvcpTestBytes.h"

class LoopbackCamera
{
public:
    using Bytes = gvcptest::Bytes;
    // Datagrams sent before the answer to a request: (request code, request id) -> list.
    using Noise = std::function<std::vector<Bytes>(uint16_t, uint16_t)>;

    LoopbackCamera();
    ~LoopbackCamera();
    LoopbackCamera(const LoopbackCamera&) = delete;
    LoopbackCamera& operator=(const LoopbackCamera&) = delete;

    bool IsRunning() const { return m_nFd >= 0; }
    uint32_t Ip() const { return m_nIp; } // host order

    void SetRegister(uint32_t nAddress, uint32_t nValue);
    void SetDiscoveryPayload(const Bytes& payload);
    void SetSilent(bool bSilent);
    void SetStatus(uint16_t nStatus); // non-zero: every answer carries this status, no payload
    void SetNoise(Noise noise);
    // The first nCount requests after this call get no answer.
    void SetDropFirst(int nCount);
    // Answers are sent from another loopback address than the one that was asked.
    void SetAnswerFromOtherAddress(bool bOther);
    // On the first request after this call, nThreads threads send malformed datagrams to
    // the requester as fast as they can for nMs milliseconds, whether or not it answers.
    void SetFlood(int nMs, int nThreads);
    // Requests received so far, and the largest read-register payload seen.
    int Requests() const { return m_nRequests.load(); }
    int LargestReadPayload() const { return m_nLargestRead.load(); }

    // A discovery payload whose current IP is nIp and user-defined name strName.
    static Bytes Payload(uint32_t nIp, const char* strName);

private:
    void Serve();
    void StartFlood(const sockaddr_in& to);

    int m_nFd = -1;
    int m_nOtherFd = -1; // bound to another loopback address, for SetAnswerFromOtherAddress
    int m_nWake[2] = {-1, -1};
    uint32_t m_nIp = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<uint32_t, uint32_t> m_registers;
    Bytes m_payload;
    bool m_bSilent = false;
    uint16_t m_nStatus = 0;
    Noise m_noise;
    int m_nDropFirst = 0;
    bool m_bFromOther = false;
    int m_nFloodMs = 0;
    int m_nFloodThreads = 0;
    std::vector<std::thread> m_flooders;
    std::atomic<int> m_nRequests{0};
    std::atomic<int> m_nLargestRead{0};
};

#endif
