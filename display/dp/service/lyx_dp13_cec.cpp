// The 1.3 service's CEC tunnel over AUX: one frame in flight at a time,
// its result delivered by the sink's CEC interrupt; received frames handed
// to the CEC interface.
#include <string.h>

#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/service/lyx_dp_cec.h"
#include "display/dp/service/lyx_dp_service_variants.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {
constexpr uint32_t kTraceCEC = 0x10, kTraceIrq = 0x20000;
// Marks cecTXStatus_ as having no result yet. sendCECInternal compares against it, so it must
// differ from any status a transmit can end with.
constexpr uint32_t kPending = 0xe0000001;
constexpr uint32_t kStatusSendBitSet = 0xe00002f0, kStatusWaitAbandoned = 0xe00002eb;
constexpr uint32_t kStatusNoRx = 0xe00002df;
constexpr uint64_t kTunnelWaitUs = 2000000, kSendWaitUs = 5000000;
}  // namespace

uint32_t LyxDP13Service::setCECAddressMask(uint16_t mask) {
    if (getState() & 1) return kQumbNotConnected;
    // Low byte first: mask 0x8001 is sent as 01 80.
    uint8_t bytes[2] = {uint8_t(mask), uint8_t(mask >> 8)};
    uint32_t status = writeDPCD(kLyxDPCECAddressMask, bytes, 2);
    if (status) return status;
    LYX_AV_DEBUG(log_, kTraceCEC, this, "mask=0x%04x", mask);
    return 0;
}

uint32_t LyxDP13Service::enableCECMessages() {
    return gated([&] {
        // The flag has to be set before handleIRQCEC runs, as that skips received frames while it
        // is clear. The call picks up frames that arrived before enabling; its result isn't passed
        // on.
        cecMessagesEnabled_ = true;
        LYX_AV_DEBUG(log_, kTraceCEC, this, "Enabling CEC messages...");
        handleIRQCEC();
        return 0u;
    });
}

uint32_t LyxDP13Service::disableCECMessages() {
    return gated([&] {
        LYX_AV_DEBUG(log_, kTraceCEC, this, "Disabling CEC messages...");
        // From here new sends are refused and received frames are no longer read. Transmit
        // interrupts are still handled, so a send already waiting gets its result.
        cecMessagesEnabled_ = false;
        return 0u;
    });
}

// The message must be readable up to byte 16, whose low nibble holds the length minus one. count
// ends up in the transmit info byte.
uint32_t LyxDP13Service::sendCEC(const uint8_t* message, uint8_t count) {
    if (!message) return kQumbBadArgument;
    return gated([&] { return sendCECGated(message, count); });
}

uint32_t LyxDP13Service::sendCECGated(const uint8_t* message, uint8_t count) {
    if (!cecMessagesEnabled_) return kQumbNotConnected;
    QumbWorkloop* loop = getWorkloop();
    uint32_t status = 0;
    // A loop, because another sender may take the slot between the wakeup and this one running
    // again. Each pass waits up to two seconds; a timeout is returned as such, other sleep errors
    // as kStatusWaitAbandoned.
    while (cecTXInUse_ && status == 0) {
        status = loop->sleep(&cecTXInUse_, kTunnelWaitUs);
        if (status == kQumbTimeout) LYX_AV_DEBUG(log_, kTraceCEC, this, "timed out?!\n");
        else if (status) status = kStatusWaitAbandoned;
    }
    // The connection is checked after the wait, since it may have gone while this sender slept.
    if (status == 0 && (getState() & 1)) status = kQumbNotConnected;
    LYX_AV_DEBUG(log_, kTraceCEC, this, "ret=0x%08x", status);
    if (status) return status;
    cecTXInUse_ = true;
    status = sendCECInternal(message, count);
    LYX_AV_DEBUG(log_, kTraceCEC, this, "signalling");
    // Released on success and on failure alike, then signalled, or senders queued on the flag
    // would sit until they time out.
    cecTXInUse_ = false;
    loop->wakeup(&cecTXInUse_, 0);
    LYX_AV_DEBUG(log_, kTraceCEC, this, "ret=0x%08x", status);
    return status;
}

uint32_t LyxDP13Service::sendCECInternal(const uint8_t* message, uint8_t count) {
    // Reset before the hardware is touched, so a result found later belongs to this frame.
    cecTXStatus_ = kPending;
    uint8_t info = 0;
    uint32_t status = readDPCD(kLyxDPCECTxInfo, &info, 1);
    if (status) return status;
    // Bit 7 is the send request. While the sink still shows it set, the previous frame hasn't been
    // taken and the buffer must not be overwritten.
    if (info & 0x80) return kLyxDPStatusInternal;
    uint32_t length = (message[16] & 0x0f) + 1u;
    status = writeDPCD(kLyxDPCECTxBuffer, message, length);
    if (status) return status;
    // Length 3 with count 2 gives 2 | 0x20 | 0x80 = 0xa2. Count has bits 4 to 6, so it should stay
    // within 0 to 7. This write starts the transmission, which is why the buffer is filled first.
    info = uint8_t((length - 1) | (count << 4) | 0x80);
    status = writeDPCD(kLyxDPCECTxInfo, &info, 1);
    if (status) return status;
    // The interrupt may have delivered its result already. Sleeping then would miss it, because
    // the handler wakes nobody while cecTXWaiting_ is clear.
    if (cecTXStatus_ != kPending) return cecTXStatus_;
    cecTXWaiting_ = true;
    status = getWorkloop()->sleep(&cecTXStatus_, kSendWaitUs);
    if (status == 0) {
        status = cecTXStatus_;
    } else {
        if (status == kQumbTimeout) LYX_AV_DEBUG(log_, kTraceCEC, this, "CEC TX time out\n");
        status = kStatusWaitAbandoned;
    }
    cecTXWaiting_ = false;
    return status;
}

uint32_t LyxDP13Service::handleIRQCEC() {
    uint8_t ack = 0x04, flags = 0;
    // The service interrupt is acknowledged before the CEC flags are read, so an event that comes
    // in after the read can raise a new interrupt.
    uint32_t status = writeDPCD(kLyxDPDeviceServiceIrqEsi1, &ack, 1);
    if (status == 0) status = readDPCD(kLyxDPCECIrqFlags, &flags, 1);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%0x", status);
        return status;
    }
    LYX_AV_DEBUG(log_, kTraceIrq, this, "cec specific status=0x%02x", flags);
    uint32_t result = 0;
    // One interrupt can carry both directions: bits 0 and 1 concern reception, the high nibble
    // transmission. If both run, the transmit result is the one returned.
    if ((flags & 0x03) && cecMessagesEnabled_) result = handleCECRxInterrupt(flags);
    if (flags >= 0x10) result = handleCECTxInterrupt(flags);
    return result;
}

uint32_t LyxDP13Service::handleCECRxInterrupt(uint8_t flags) {
    uint32_t status = 0;
    uint8_t last = flags;
    if (!(flags & 0x01)) {
        status = kStatusNoRx;
    } else {
        // Reads frames until the sink no longer reports one, so several can be handled in one
        // interrupt.
        do {
            uint8_t record[17] = {};
            uint8_t info = 0;
            status = readDPCD(kLyxDPCECRxInfo, &info, 1);
            if (status) break;
            if (info & 0x40) {
                uint32_t length = (info & 0x0f) + 1u;
                // Byte 16 carries the length minus one, the layout sendCECInternal expects too. An
                // info byte of 0x42 means 3 bytes, so 2 is stored.
                record[16] = uint8_t(length - 1);
                status = readDPCD(kLyxDPCECRxBuffer, record, length);
                if (status) break;
                if (log_.wants(kLyxAVLogInfo)) __LyxAVLogMessage(this, __func__, record, length, "length=%u:", length);
                receiveCEC(record);
            } else {
                LYX_AV_LOG(log_, kLyxAVLogError, this, "RX Message not ACKED, dropping it.");
            }
            uint8_t clear = 0x01;
            // Cleared after the frame has been copied out, and for unacknowledged frames as well,
            // or the loop would meet the same one again.
            status = writeDPCD(kLyxDPCECIrqFlags, &clear, 1);
            if (status == 0) status = readDPCD(kLyxDPCECIrqFlags, &last, 1);
        } while (status == 0 && (last & 0x01));
    }
    // If no frame was read, the overflow bit comes from the original flags; otherwise from the
    // latest read, and only if reading succeeded. kStatusNoRx is then replaced by the result of
    // clearing the bit.
    bool overflow = status != kStatusNoRx ? (status == 0 && (last & 0x02)) : (flags & 0x02);
    if (overflow) {
        LYX_AV_DEBUG(log_, kTraceIrq, this, "overflow (%s)", (flags & 0x02) ? "before RX" : "during RX");
        uint8_t clear = 0x02;
        status = writeDPCD(kLyxDPCECIrqFlags, &clear, 1);
    }
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    return status;
}

uint32_t LyxDP13Service::handleCECTxInterrupt(uint8_t flags) {
    // A line error takes precedence over a NACK when both are flagged.
    uint32_t status = (flags & 0x20) ? kLyxDPStatusCECLineError : (flags & 0xc0) ? kLyxDPStatusCECNack : 0;
    if (flags & 0x10) {
        uint8_t info = 0;
        uint32_t read = readDPCD(kLyxDPCECTxInfo, &info, 1);
        if (read) {
            status = read;
        } else if (info & 0x80) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "TX send bit still set.");
            status = kStatusSendBitSet;
        }
    }
    // Clears the four transmit flags and leaves the receive bits for handleCECRxInterrupt.
    uint8_t clear = 0xf0;
    uint32_t written = writeDPCD(kLyxDPCECIrqFlags, &clear, 1);
    if (written) LYX_AV_LOG(log_, kLyxAVLogError, this, "unable to clear CEC IRQs ret=0x%08x", written);
    // Stored before the wakeup, and also when nobody waits yet, because sendCECInternal looks at
    // it before going to sleep.
    cecTXStatus_ = status;
    if (cecTXWaiting_) getWorkloop()->wakeup(&cecTXStatus_, 0);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    // The sender learns the transmit result through cecTXStatus_; the return value only tells
    // whether the flags could be cleared.
    return written;
}
