/*
 * Reads camera memory over a pair of USB bulk endpoints, one command and its acknowledge at a
 * time. A read is a send followed by a receive, and the request id handed from the first to the
 * second ties an answer to its command. The channel keeps the last id and the response time
 * between calls. The caller's end time bounds both halves, and nothing is sent again after a
 * failure.
 */
#include "UsbControl.h"

#include <algorithm>
#include <chrono>

#include <libusb.h>

#include "U3vCodec.h"

namespace mvu3v {
namespace {

using Clock = UsbClock;

// Receive buffer: a whole number of maximum-size bulk packets (USB 2: 512, USB 3: 1024),
// larger than any acknowledge this SDK asks for, so that a device that sends more than it
// should gives an overflow (dropped) and not a stuck endpoint.
constexpr int kReceiveSize = 2048;

// Rounds down: with 0.9 ms left the result is 0, which the callers take as expired.
unsigned int MsUntil(Clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left <= 0 ? 0u : static_cast<unsigned int>(left);
}

} // namespace

UsbControlChannel::UsbControlChannel(libusb_device_handle* pHandle, uint8_t nEndpointIn, uint8_t nEndpointOut,
                                     uint16_t nLastRequestId)
    : m_pHandle(pHandle), m_nEndpointIn(nEndpointIn), m_nEndpointOut(nEndpointOut), m_nRequestId(nLastRequestId)
{
}

// Also applied to the wait a device asks for in a pending acknowledge, so neither source can set a
// zero or endless wait.
uint32_t BoundedResponseMs(uint32_t nMs)
{
    return std::clamp(nMs, kMinResponseMs, kMaxResponseMs);
}

void UsbControlChannel::SetResponseTimeMs(uint32_t nMs)
{
    m_nResponseMs = BoundedResponseMs(nMs);
}

UsbExchange UsbControlChannel::ReadMemory(uint64_t nAddress, uint16_t nCount, uint8_t* pOut, Clock::time_point end)
{
    uint16_t nId = 0;
    const UsbExchange sent = SendRead(nAddress, nCount, &nId, end);
    return sent == UsbExchange::Ok ? ReceiveRead(nId, nCount, pOut, end) : sent;
}

UsbExchange UsbControlChannel::SendRead(uint64_t nAddress, uint16_t nCount, uint16_t* pRequestId, Clock::time_point end)
{
    if (nCount == 0 || nCount > kMaxReadSize)
        return UsbExchange::IoError;
    const unsigned int nSendMs = std::min<unsigned int>(kSendTimeoutMs, MsUntil(end));
    if (nSendMs == 0)
        return UsbExchange::Timeout;
    // The id wraps from 65535 to 1, so 0 is never sent. It advances even when the send then fails,
    // so a late answer to that command cannot match the next one.
    if (++m_nRequestId == 0)
        m_nRequestId = 1;
    const uint16_t nId = m_nRequestId;
    ReadMemCommand command = MakeReadMem(nId, nAddress, nCount);
    int nSent = 0;
    const int nSend = libusb_bulk_transfer(m_pHandle, m_nEndpointOut, command.data(), static_cast<int>(command.size()),
                                           &nSent, nSendMs);
    if (nSend == LIBUSB_ERROR_TIMEOUT)
        return UsbExchange::Timeout;
    if (nSend == LIBUSB_ERROR_NO_DEVICE)
        return UsbExchange::NoDevice;
    // A partly sent command counts as failed; *pRequestId is written only on Ok.
    if (nSend != 0 || nSent != static_cast<int>(command.size()))
        return UsbExchange::IoError;
    *pRequestId = nId;
    return UsbExchange::Ok;
}

UsbExchange UsbControlChannel::ReceiveRead(uint16_t nId, uint16_t nCount, uint8_t* pOut, Clock::time_point end)
{
    if (nCount == 0 || nCount > kMaxReadSize)
        return UsbExchange::IoError;
    const auto start = Clock::now();
    // Fixed once per call: pending acknowledges move the deadline below, but never the wait past
    // this point.
    const auto hardEnd = std::min(end, start + std::chrono::milliseconds(kMaxCommandMs));
    auto deadline = start + std::chrono::milliseconds(m_nResponseMs);
    uint8_t buffer[kReceiveSize];
    for (;;) {
        const unsigned int nWaitMs = MsUntil(std::min(deadline, hardEnd));
        if (nWaitMs == 0)
            return UsbExchange::Timeout;
        int nReceived = 0;
        // A time-out of 0 would mean "no limit" to libusb: nWaitMs is at least 1 here.
        const int nResult = libusb_bulk_transfer(m_pHandle, m_nEndpointIn, buffer, kReceiveSize, &nReceived, nWaitMs);
        if (nResult == LIBUSB_ERROR_TIMEOUT)
            return UsbExchange::Timeout;
        if (nResult == LIBUSB_ERROR_OVERFLOW)
            continue; // more than any acknowledge: malformed, dropped
        if (nResult == LIBUSB_ERROR_NO_DEVICE)
            return UsbExchange::NoDevice;
        if (nResult != 0)
            return UsbExchange::IoError;
        AckHeader header;
        switch (ParseReadMemAck(buffer, static_cast<size_t>(nReceived), nId, nCount, pOut, &header)) {
        case AckCheck::Ok:
            return UsbExchange::Ok;
        case AckCheck::DeviceStatus:
            return UsbExchange::DeviceStatus;
        case AckCheck::Pending:
            // Counts from now and replaces the old deadline. If 500 ms is within the bounds and
            // asked for 200 ms after the start, the wait runs to 700 ms or hardEnd, whichever is
            // earlier.
            deadline = Clock::now() + std::chrono::milliseconds(BoundedResponseMs(header.nPendingMs));
            break;
        // A late answer to an earlier request ends here through its id. The deadline stays as it
        // was, so stray packets cannot prolong the wait.
        default:
            break; // not the answer: dropped, keep waiting
        }
    }
}

} // namespace mvu3v
