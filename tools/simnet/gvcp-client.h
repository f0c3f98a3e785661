// A blocking GVCP client over one UDP socket: one command at a time, each with a time-out
// and a bounded number of retries.
#ifndef SIMNET_GVCP_CLIENT_H
#define SIMNET_GVCP_CLIENT_H

#include "gvcp-packet.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gvcp {

struct ClientOptions {
    int timeoutMs = 300;   // wait for one reply
    int retries = 3;       // further attempts after the first
    uint32_t bindAddress = 0;  // local address to send from, 0 for any
};

struct DiscoveredDevice {
    uint32_t source = 0;  // datagram's source address, not necessarily the device's
    DeviceIdentity identity;
};

class Client {
public:
    explicit Client(const ClientOptions& options);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Opens the socket; broadcast enables sending to and receiving from broadcast addresses.
    bool open(bool broadcast = false);

    bool readReg(uint32_t device, uint32_t address, uint32_t& value);
    bool writeReg(uint32_t device, uint32_t address, uint32_t value);
    bool writeMem(uint32_t device, uint32_t address, const std::vector<uint8_t>& bytes);
    bool discover(uint32_t device, DeviceIdentity& identity);

    // Sends one discovery to the limited broadcast address and gathers every answer that
    // arrives within waitMs. Duplicate answers (same MAC and IP) are kept once.
    bool discoverBroadcast(int waitMs, std::vector<DiscoveredDevice>& found);

    const std::string& error() const { return error_; }

private:
    // Sends the command to device and waits for its reply; retries on silence.
    bool transact(uint32_t device, uint16_t code, const std::vector<uint8_t>& payload, size_t minPayload,
                  Ack& ack);
    uint16_t nextId();
    // Receives one datagram within timeoutMs. Returns its size, 0 on time-out, -1 on error.
    long receive(uint8_t* buffer, size_t capacity, int timeoutMs, uint32_t& source);

    ClientOptions options_;
    int fd_ = -1;
    uint16_t id_ = 0;
    std::string error_;
};

}  // namespace gvcp

#endif
