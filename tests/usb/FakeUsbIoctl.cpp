// The usbdevfs ioctls that libusb sends to a made-up device's node, answered as a USB3
// Vision camera would (or as its switches say).
#include "FakeUsbDevice.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace usbtest {
namespace {

// Writes status and actual_length into the client's usbdevfs_urb by field offset, so the fields
// the client filled in stay as they are. It queues nothing: the caller must still put the URB on
// the completed queue.
void SetUrbResult(UsbTestbed::Device::Urb& urb, int nStatus, int nActual)
{
    umockdev_ioctl_data_update(urb.pUrb, offsetof(usbdevfs_urb, status), reinterpret_cast<guint8*>(&nStatus), sizeof nStatus);
    umockdev_ioctl_data_update(urb.pUrb, offsetof(usbdevfs_urb, actual_length), reinterpret_cast<guint8*>(&nActual), sizeof nActual);
}

// Answers a command with the acknowledges the switches ask for.
void AnswerCommand(UsbTestbed::Device& d, const uint8_t* p, size_t n)
{
    // Counted before any check, so a malformed or unsupported command counts too, although it gets
    // no acknowledge.
    ++d.counts.nCommands;
    if (n < 12 || Get16(p) != uint16_t(kPrefix) || Get16(p + 6) != 0x0800 || n < 24)
        return; // this fake answers READMEM only
    const uint16_t nId = Get16(p + 10);
    uint64_t nAddress = 0;
    // The address is little-endian, so the loop runs from p[19] down to p[12]: bytes 50 02
    // followed by six zeros give 0x250.
    for (int i = 7; i >= 0; --i)
        nAddress = nAddress << 8 | p[12 + i];
    const uint16_t nCount = Get16(p + 22);
    const auto now = Clock::now();
    const CameraSwitches& sw = d.sw;
    Bytes ack;
    // A limit of 0 means no limit. refusedReads is matched against the exact start address, not
    // against a range that contains it.
    const bool bRefused = (sw.nMaxReadSize != 0 && nCount > sw.nMaxReadSize) ||
                          std::find(sw.refusedReads.begin(), sw.refusedReads.end(), nAddress) != sw.refusedReads.end();
    // The range check comes first, so that the slice in the last branch stays inside the map. With
    // 0x250 registers, a read of 0x10 bytes at 0x248 would end at 0x258 and gets 0x8003, even if
    // it is also on the refused list.
    if (nAddress + nCount > d.registers.size())
        ack = Ack(0x8003, 0x0801, nId, {});
    else if (bRefused && sw.answer == Answer::Normal)
        ack = Ack(sw.nErrorStatus, 0x0801, nId, {});
    else
        ack = Ack(0, 0x0801, nId, Bytes(d.registers.begin() + long(nAddress), d.registers.begin() + long(nAddress + nCount)));
    // Cases that break change the acknowledge built above and share the push at the end, ready at
    // once. Cases that return have queued their own responses, or none for Silent.
    switch (sw.answer) {
    case Answer::Normal: break;
    case Answer::Silent: return;
    case Answer::ErrorStatus: ack = Ack(sw.nErrorStatus, 0x0801, nId, {}); break;
    case Answer::Pending:
        // Pending acknowledges are spread evenly over the delay: 4 of them with a delay of 200 ms
        // are ready at 0, 50, 100 and 150 ms, the real one at 200. They must be queued in time
        // order, because ServeIn looks only at the front.
        for (int i = 0; i < sw.nPendingCount; ++i) {
            Bytes payload;
            Put16(payload, 0);
            Put16(payload, sw.nPendingMs);
            d.responses.push_back({Ack(0, 0x0805, nId, payload), now + std::chrono::milliseconds(i * sw.nAnswerDelayMs / std::max(1, sw.nPendingCount))});
        }
        d.responses.push_back({ack, now + std::chrono::milliseconds(sw.nAnswerDelayMs)});
        return;
    case Answer::Delayed: d.responses.push_back({ack, now + std::chrono::milliseconds(sw.nAnswerDelayMs)}); return;
    case Answer::Short: ack.resize(8); break;
    case Answer::WrongPrefix: ack[3] ^= 0x01; break;
    case Answer::WrongId: ack[10] ^= 0x01; break;
    case Answer::WrongCommand: ack[6] = 0x03; break;
    case Answer::LengthBeyond: ack[8] = uint8_t(ack[8] + 1); break;
    case Answer::Oversized: ack.resize(4096, 0); break;
    }
    d.responses.push_back({ack, now});
}

// A command that waited for the last acknowledge to be read is taken once it was.
void TakeWaitingCommands(UsbTestbed::Device& d)
{
    // Stops as soon as one command has left a response. A command that leaves none, as with
    // Silent, lets the next one be taken in the same call. The OUT URB completes only here, so the
    // client sees its write pending until then.
    while (d.responses.empty() && !d.outWaiting.empty()) {
        UsbTestbed::Device::Urb urb = d.outWaiting.front();
        d.outWaiting.pop_front();
        AnswerCommand(d, urb.pBuffer->data, size_t(urb.pBuffer->data_len));
        SetUrbResult(urb, 0, urb.pBuffer->data_len);
        d.completed.push_back(urb);
    }
}

// Moves bulk IN URBs whose acknowledge is ready to the completed queue; a command that
// waited for the last acknowledge to be read is taken then.
void ServeIn(UsbTestbed::Device& d)
{
    // Taken before the waiting commands run, so an acknowledge they create here is normally ready
    // later than this time and is delivered by a later call.
    const auto now = Clock::now();
    TakeWaitingCommands(d);
    // Pairs the oldest IN URB with the oldest response, one to one; a response that is not ready
    // holds back those behind it. No timer drives this: a delayed acknowledge moves only when a
    // later submit or reap calls ServeIn.
    while (!d.inFlight.empty() && !d.responses.empty() && d.responses.front().ready <= now) {
        UsbTestbed::Device::Urb urb = d.inFlight.front();
        d.inFlight.pop_front();
        Bytes bytes = std::move(d.responses.front().bytes);
        d.responses.pop_front();
        const int nRoom = urb.pBuffer->data_len;
        const int nCopy = std::min<int>(nRoom, int(bytes.size()));
        umockdev_ioctl_data_update(urb.pBuffer, 0, bytes.data(), nCopy);
        // An acknowledge larger than the buffer is cut and its rest dropped: 4096 bytes into a
        // 1024-byte buffer give actual_length 1024 and -EOVERFLOW.
        SetUrbResult(urb, int(bytes.size()) > nRoom ? -EOVERFLOW : 0, nCopy);
        d.completed.push_back(urb);
    }
    TakeWaitingCommands(d);
}

// Answers GET_DESCRIPTOR from the prepared bytes. The buffer starts with the 8-byte setup packet
// and the data goes behind it. Only the result is set here; the caller queues the URB, stalled or
// not.
void ControlTransfer(UsbTestbed::Device& d, UsbTestbed::Device::Urb& urb)
{
    const uint8_t* s = urb.pBuffer->data;
    const int nLength = urb.pBuffer->data_len;
    if (nLength < 8) {
        SetUrbResult(urb, -EINVAL, 0);
        return;
    }
    const uint8_t nType = s[0], nRequest = s[1];
    const uint16_t nValue = Get16(s + 2), nWanted = Get16(s + 6);
    Bytes answer;
    bool bOk = false;
    if (nType == 0x80 && nRequest == 6) {
        // The high byte of wValue is the descriptor type, the low byte its index: 0x0302 asks for
        // string descriptor 2.
        const int nDescType = nValue >> 8, nIndex = nValue & 0xFF;
        if (nDescType == 1) {
            answer.assign(d.descriptors.begin(), d.descriptors.begin() + 18);
            bOk = true;
        } else if (nDescType == 2) {
            answer.assign(d.descriptors.begin() + 18, d.descriptors.end());
            bOk = true;
        } else if (nDescType == 3) {
            // Noted even when the string does not exist. Together with 'C' and 'R' from claim and
            // release, it shows whether strings were read inside or outside a claim.
            d.counts.strOrder += 'S';
            const auto it = d.strings.find(nIndex);
            if (it != d.strings.end()) {
                answer = it->second;
                bOk = true;
            }
        }
    }
    if (!bOk) {
        SetUrbResult(urb, -EPIPE, 0); // stall, as a device does for a request it does not know
        return;
    }
    // The smallest of what exists, what was asked for and what fits behind the setup packet. A
    // host that first asks for 9 bytes of the configuration gets just those, and actual_length
    // leaves out the setup packet.
    const int nCopy = std::min({int(answer.size()), int(nWanted), nLength - 8});
    umockdev_ioctl_data_update(urb.pBuffer, 8, answer.data(), nCopy);
    SetUrbResult(urb, 0, nCopy);
}

} // namespace

// Runs under the testbed's mutex for the whole call. Each path completes the client exactly once
// and returns TRUE; a new case must do the same, or the caller's ioctl stays unanswered.
gboolean HandleUsbIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user)
{
    auto* pDevice = static_cast<UsbTestbed::Device*>(user);
    std::lock_guard<std::mutex> lock(*pDevice->pMutex);
    UsbTestbed::Device& d = *pDevice;
    // An open is counted at the connection's first ioctl: libusb asks for the
    // capabilities right after every open that succeeds. (umockdev may connect before it
    // knows that the open is refused.)
    if (std::find(d.clients.begin(), d.clients.end(), client) == d.clients.end()) {
        ++d.counts.nOpens;
        // The reference also keeps the object's address from being reused, so a later connection
        // cannot be mistaken for this one and go uncounted.
        d.clients.push_back(static_cast<UMockdevIoctlClient*>(g_object_ref(client)));
    }
    const gulong nRequest = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    GError* error = nullptr;
    ++d.counts.nIoctls;
    // The count runs over all connections of the device: with nGoneAtIoctl 5, the fifth ioctl and
    // those after it find the device gone. 0 turns this off.
    const bool bGone = d.sw.nGoneAtIoctl > 0 && d.counts.nIoctls >= d.sw.nGoneAtIoctl;
    if (bGone) {
        // Unplugged, as usbfs shows it: the URBs in flight end with -ESHUTDOWN and can
        // still be reaped; every other request fails with ENODEV.
        for (auto& urb : d.inFlight) {
            SetUrbResult(urb, -ESHUTDOWN, 0);
            d.completed.push_back(urb);
        }
        d.inFlight.clear();
        d.responses.clear();
        if (nRequest != USBDEVFS_REAPURB && nRequest != USBDEVFS_REAPURBNDELAY) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
    }

    switch (nRequest) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), &error);
        guint32 nCaps = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        umockdev_ioctl_data_update(caps, 0, reinterpret_cast<guint8*>(&nCaps), sizeof nCaps);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
        if (d.sw.nClaimErrno != 0) {
            umockdev_ioctl_client_complete(client, -1, d.sw.nClaimErrno);
        } else if (d.sw.bBusy || d.sw.bKernelDriver) {
            umockdev_ioctl_client_complete(client, -1, EBUSY);
        } else {
            // Only granted claims are counted, so that claims and releases can be compared for
            // balance.
            ++d.counts.nClaims;
            d.counts.strOrder += 'C';
            d.claimedAt = Clock::now();
            umockdev_ioctl_client_complete(client, 0, 0);
        }
        return TRUE;
    case USBDEVFS_RELEASEINTERFACE:
        ++d.counts.nReleases;
        d.counts.strOrder += 'R';
        d.counts.dLongestHoldMs = std::max(
            d.counts.dLongestHoldMs, std::chrono::duration<double, std::milli>(Clock::now() - d.claimedAt).count());
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case USBDEVFS_GETDRIVER: {
        UMockdevIoctlData* drv = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), &error);
        if (!d.sw.bKernelDriver || drv == nullptr) {
            umockdev_ioctl_client_complete(client, -1, ENODATA);
            return TRUE;
        }
        usbdevfs_getdriver out{};
        std::memcpy(&out, drv->data, sizeof out);
        std::strcpy(out.driver, "u3v_fake");
        umockdev_ioctl_data_update(drv, 0, reinterpret_cast<guint8*>(&out), sizeof out);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_DISCONNECT:
    case USBDEVFS_IOCTL:
        // Counts attempts to detach a kernel driver, which libusb sends wrapped in USBDEVFS_IOCTL,
        // and refuses them.
        ++d.counts.nDetaches;
        umockdev_ioctl_client_complete(client, -1, EPERM);
        return TRUE;
    case USBDEVFS_SUBMITURB: {
        UMockdevIoctlData* pUrb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
        if (pUrb == nullptr) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        usbdevfs_urb raw;
        std::memcpy(&raw, pUrb->data, sizeof raw);
        UMockdevIoctlData* pBuffer =
            umockdev_ioctl_data_resolve(pUrb, offsetof(usbdevfs_urb, buffer), gsize(raw.buffer_length), &error);
        if (pBuffer == nullptr) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        // The reference keeps the URB and its child buffer alive after this ioctl ends. It is
        // dropped on reap, in ReleaseDevice, or below when the URB is rejected.
        UsbTestbed::Device::Urb urb{umockdev_ioctl_data_ref(pUrb), pBuffer, client, raw.endpoint};
        if (raw.type == USBDEVFS_URB_TYPE_CONTROL) {
            ControlTransfer(d, urb);
            d.completed.push_back(urb);
        } else if (raw.type == USBDEVFS_URB_TYPE_BULK && raw.endpoint == kEpCtrlOut && d.config.bCamera &&
                   d.sw.bOneAnswerAtATime && !d.responses.empty()) {
            // This branch must stay ahead of the next one, which accepts the same URBs without
            // looking at the responses still unread.
            d.outWaiting.push_back(urb);
        } else if (raw.type == USBDEVFS_URB_TYPE_BULK && raw.endpoint == kEpCtrlOut && d.config.bCamera) {
            AnswerCommand(d, pBuffer->data, size_t(pBuffer->data_len));
            SetUrbResult(urb, 0, pBuffer->data_len);
            d.completed.push_back(urb);
        } else if (raw.type == USBDEVFS_URB_TYPE_BULK && raw.endpoint == kEpCtrlIn && d.config.bCamera) {
            d.inFlight.push_back(urb);
        } else {
            umockdev_ioctl_data_unref(pUrb);
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return TRUE;
        }
        // Lets an acknowledge and an IN URB meet at once, whichever of the two was submitted
        // first.
        ServeIn(d);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
        guint64 nAddress = 0;
        // The argument of this ioctl is the URB's own address in the client, not a pointer to a
        // structure, so it is compared with client_addr.
        std::memcpy(&nAddress, arg->data, std::min<size_t>(sizeof nAddress, size_t(arg->data_len)));
        for (auto* pQueue : {&d.inFlight, &d.outWaiting}) {
            for (auto it = pQueue->begin(); it != pQueue->end(); ++it) {
                if (guint64(it->pUrb->client_addr) == nAddress) {
                    SetUrbResult(*it, -ENOENT, 0);
                    // A discarded URB must still be reaped, so it moves to the completed queue,
                    // copied before the erase invalidates the iterator. One that has already
                    // completed is not found and gives EINVAL.
                    d.completed.push_back(*it);
                    pQueue->erase(it);
                    umockdev_ioctl_client_complete(client, 0, 0);
                    return TRUE;
                }
            }
        }
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return TRUE;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        if (!bGone)
            ServeIn(d);
        for (auto it = d.completed.begin(); it != d.completed.end(); ++it) {
            // The completed queue is shared by all connections, and each may reap only the URBs it
            // submitted itself.
            if (it->pClient != client)
                continue;
            UMockdevIoctlData* pSlot = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), &error);
            // The URB is written to the client's slot before the fake drops its reference, which
            // may be the last one.
            umockdev_ioctl_data_set_ptr(pSlot, 0, it->pUrb);
            umockdev_ioctl_data_unref(it->pUrb);
            d.completed.erase(it);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        umockdev_ioctl_client_complete(client, -1, bGone ? ENODEV : EAGAIN);
        return TRUE;
    }
    default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
}


// A URB sits in one queue at a time and holds one reference, so one unref each is enough; the
// buffer goes with its URB. Call this once per device, as the handler's reference is dropped
// unconditionally.
void ReleaseDevice(UsbTestbed::Device& d)
{
    for (auto* pQueue : {&d.inFlight, &d.completed, &d.outWaiting})
        for (auto& urb : *pQueue)
            umockdev_ioctl_data_unref(urb.pUrb);
    d.inFlight.clear();
    d.completed.clear();
    d.outWaiting.clear();
    for (UMockdevIoctlClient* client : d.clients)
        g_object_unref(client);
    d.clients.clear();
    g_object_unref(d.pHandler);
}


} // namespace usbtest
