/*
 * Builds and parses frames in place in one caller-supplied buffer. A sender calls initialise,
 * append and finalise in that order; finalise puts the header and checksum around a payload that
 * is already in position. A receiver feeds bytes to receive, calls parse until it gives a verdict,
 * and calls consume to drop the frame and search again. total_ is the finished frame's length in
 * the first use and the count of buffered bytes in the second, so reset() belongs between the two.
 * Link-control frames of all packets draw their numbers from one atomic counter.
 */
#include "alwayson/hub/buses/baseband_packet.h"

#include <string.h>

namespace {
std::atomic<uint8_t> gLinkSequence{0};
constexpr uint8_t kSync[3] = {0x4F, 0x43, 0x50};
}  // namespace

// Works lowest bit first, so the polynomial 0x8005 appears reversed as 0xA001. Passing an earlier
// result as `crc` continues over split data; length 0 returns it unchanged.
uint16_t baseband_crc16(const uint8_t* bytes, size_t length, uint16_t crc) {
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

UartBasebandPacket::UartBasebandPacket(uint8_t* buffer, uint64_t capacity)
    : buffer_(buffer), payload_(buffer + kBasebandHeaderBytes), capacity_(capacity) {}

void UartBasebandPacket::resetSequenceCounter(uint8_t value) { gLinkSequence.store(value); }

// sequence_ is not touched, so a number given through setSequence() survives into finalise().
void UartBasebandPacket::initialise(uint8_t reply, uint8_t type, uint8_t flags) {
    reply_ = reply;
    type_ = type;
    flags_ = flags;
    payloadLength_ = 0;
    total_ = 0;
}

uint64_t UartBasebandPacket::append(const void* bytes, uint64_t length) {
    // Cannot underflow, because payloadLength_ never grows past capacity - 10. A 16-byte packet
    // has room for 6: with 4 taken, an append of 5 is cut to 2.
    uint64_t room = capacity_ < kBasebandFrameOverhead ? 0 : capacity_ - kBasebandFrameOverhead - payloadLength_;
    if (length > room) length = room;
    if (length) memcpy(payload_ + payloadLength_, bytes, length);
    payloadLength_ += length;
    return length;
}

bool UartBasebandPacket::finalise() {
    uint64_t total = payloadLength_ + kBasebandFrameOverhead;
    // The length field has 16 bits, so a larger buffer does not allow a larger frame.
    if (total > capacity_ || total > 0xFFFF || reply_ != 0) return false;
    memcpy(buffer_, kSync, 3);
    buffer_[3] = type_;
    buffer_[4] = uint8_t(total);
    buffer_[5] = uint8_t(total >> 8);
    // Only bit 0 travels; the value 2 that buildLinkControl passes goes out as 0.
    buffer_[6] = flags_ & 1;
    buffer_[7] = sequence_;
    // Needs the finished header, as the sum covers all but its own two bytes. With 3 payload bytes
    // the total is 13 and 11 bytes are summed.
    uint16_t crc = baseband_crc16(buffer_, total - 2);
    payload_[payloadLength_] = uint8_t(crc);
    payload_[payloadLength_ + 1] = uint8_t(crc >> 8);
    total_ = total;
    uint8_t expected = 0;
    // isComplete() therefore holds from here until complete() clears the flag.
    completeFlag_.compare_exchange_strong(expected, 1);
    return true;
}

void UartBasebandPacket::reset() {
    // The reply mark, the completion and completeFlag_ keep their values.
    type_ = flags_ = sequence_ = 0;
    payloadLength_ = total_ = 0;
    state_ = BasebandState::kHunting;
}

bool UartBasebandPacket::buildLinkControl(uint8_t kind, const void* wake, uint64_t wakeLength, const void* data,
                                          uint64_t length, BasebandCompletion completion, void* argument) {
    initialise(0, kBasebandLinkControl, 2);
    // Wake bytes count for kind 0 only. With 4 of them and 3 data bytes this is 8, which a 16-byte
    // packet, having room for 6, refuses.
    uint64_t want = 1 + (kind == 0 ? wakeLength : 0) + length;
    uint64_t taken = append(&kind, 1);
    if (kind == 0 && wakeLength) taken += append(wake, wakeLength);
    if (length) taken += append(data, length);
    if (taken != want) return false;  // cut: a partial control frame would mislead the peer
    // fetch_add answers the old value, so a counter at 0 numbers the next frame 1, and 255 is
    // followed by 0.
    sequence_ = uint8_t(gLinkSequence.fetch_add(1) + 1);
    if (!finalise()) return false;
    // Stored last, so a refused build leaves the earlier completion in place.
    completion_ = completion;
    argument_ = argument;
    return true;
}

uint32_t UartBasebandPacket::classify() const {
    if (type_ != kBasebandLinkControl || payloadLength_ == 0) return 4;
    return payload_[0] <= 1 ? payload_[0] : 4;
}

void UartBasebandPacket::complete(uint32_t status) {
    // Cleared before the callback, so an owner that rebuilds the packet inside it does not lose
    // the new flag.
    completeFlag_.store(0);
    if (completion_) completion_(argument_, status, this);
}

uint64_t UartBasebandPacket::receive(const void* bytes, uint64_t length) {
    // An answer below `length` means the buffer is full: parse and consume, then offer the rest.
    uint64_t room = capacity_ - total_;
    if (length > room) length = room;
    if (length) memcpy(buffer_ + total_, bytes, length);
    total_ += length;
    return length;
}

void UartBasebandPacket::dropFront(uint64_t bytes) {
    if (bytes > total_) bytes = total_;
    memmove(buffer_, buffer_ + bytes, total_ - bytes);
    total_ -= bytes;
}

BasebandParse UartBasebandPacket::hunt() {
    if (total_ < 3) return BasebandParse::kNeedMore;
    // A match needs one byte after the sync. With 10 bytes and no match, offsets 0 to 6 are tried
    // and the last 3 bytes are kept, as they may be a sync or the start of one.
    for (uint64_t k = 0; k + 4 <= total_; ++k) {
        if (memcmp(buffer_ + k, kSync, 3) != 0) continue;
        dropFront(k);
        state_ = total_ < kBasebandHeaderBytes ? BasebandState::kSyncFound : BasebandState::kHeaderComplete;
        return BasebandParse::kNeedMore;  // the caller's loop goes on
    }
    dropFront(total_ - 3);
    return BasebandParse::kNeedMore;
}

BasebandParse UartBasebandPacket::check() {
    // parse() has waited for the whole frame by now. A header length of 4 passes that wait at once
    // and is caught here.
    uint64_t total = headerTotal();
    if (total < kBasebandFrameOverhead) {  // the payload length would underflow
        state_ = BasebandState::kBad;
        return BasebandParse::kBad;
    }
    uint16_t stored = uint16_t(buffer_[total - 2] | buffer_[total - 1] << 8);
    if (baseband_crc16(buffer_, total - 2) != stored) {
        state_ = BasebandState::kBad;
        type_ = flags_ = sequence_ = 0;
        payloadLength_ = 0;
        return BasebandParse::kBad;
    }
    state_ = BasebandState::kComplete;
    type_ = buffer_[3];
    // Bit 1 is set locally, not read from the wire: a sent 1 becomes 3 and a sent 0 becomes 2.
    flags_ = uint8_t((buffer_[6] & 1) | 2);
    sequence_ = buffer_[7];
    payloadLength_ = total - kBasebandFrameOverhead;
    return BasebandParse::kComplete;
}

// Runs through as many states as the buffered bytes allow. A complete or bad verdict repeats on
// each call until consume().
BasebandParse UartBasebandPacket::parse() {
    for (;;) {
        switch (state_) {
            case BasebandState::kHunting: {
                BasebandState before = state_;
                BasebandParse r = hunt();
                // hunt() answers kNeedMore even when it found a sync; the changed state tells the
                // two apart.
                if (state_ == before) return r;
                break;
            }
            case BasebandState::kSyncFound:
                if (total_ < kBasebandHeaderBytes) return BasebandParse::kNeedMore;
                state_ = BasebandState::kHeaderComplete;
                break;
            case BasebandState::kHeaderComplete:
                // Such a frame could never be buffered whole, so waiting for it would stall the
                // link.
                if (headerTotal() > capacity_) {
                    state_ = BasebandState::kBad;
                    return BasebandParse::kBad;
                }
                if (total_ < headerTotal()) return BasebandParse::kNeedMore;
                state_ = BasebandState::kChecking;
                break;
            case BasebandState::kChecking: return check();
            case BasebandState::kComplete: return BasebandParse::kComplete;
            case BasebandState::kBad: return BasebandParse::kBad;
        }
    }
}

bool UartBasebandPacket::consume() {
    if (state_ == BasebandState::kComplete) {
        if (payloadLength_ + kBasebandFrameOverhead > total_) return false;
        dropFront(payloadLength_ + kBasebandFrameOverhead);
    } else if (state_ == BasebandState::kBad) {
        // The drop is clamped, so a packet marked bad with fewer than 8 bytes buffered simply
        // empties.
        dropFront(kBasebandHeaderBytes);
    } else {
        return false;
    }
    // Bytes of the next frame may already be at the front: dropping 13 of 30 leaves 17. Parse
    // again before waiting for input.
    state_ = BasebandState::kHunting;
    return true;
}
