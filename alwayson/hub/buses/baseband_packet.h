// One frame of the baseband UART link (wire format, little-endian):
//
//   0     "OCP" sync (0x4F 0x43 0x50)
//   3     u8 packet type (227 link control, else a payload type)
//   4     u16 total length, header and checksum included (payload + 10)
//   6     u8 flags: bit 0 the sender's wake flag
//   7     u8 sequence number
//   8     payload
//   8+n   u16 CRC-16/MODBUS over bytes 0 .. 7+n
//
// The same object builds outgoing frames and parses the incoming byte
// stream. Received bytes are untrusted: a length that cannot be a frame
// (below 10, above the buffer) is a bad packet, dropped by its 8 header
// bytes so the sync search resynchronises. Building never passes the
// buffer: appends past it are cut and an oversized frame is refused.
// Plain code: no kernel calls.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <atomic>

inline constexpr uint8_t kBasebandLinkControl = 227;
inline constexpr uint32_t kBasebandHeaderBytes = 8;
inline constexpr uint32_t kBasebandFrameOverhead = 10;

uint16_t baseband_crc16(const uint8_t* bytes, size_t length, uint16_t crc = 0xFFFF);

enum class BasebandParse { kBad = 0, kComplete = 1, kNeedMore = 2 };

enum class BasebandState : uint32_t {
    kHunting = 0,
    kSyncFound = 1,
    kHeaderComplete = 2,
    kChecking = 3,
    kComplete = 4,
    kBad = 5,
};

class UartBasebandPacket;
using BasebandCompletion = void (*)(void* argument, uint32_t status, UartBasebandPacket* packet);

class UartBasebandPacket {
public:
    UartBasebandPacket(uint8_t* buffer, uint64_t capacity);

    // Building.
    void initialise(uint8_t reply, uint8_t type, uint8_t flags);
    // Bytes that would pass the buffer's payload room are cut; answers how
    // many were taken.
    uint64_t append(const void* bytes, uint64_t length);
    // false (nothing written) when the frame would not fit or a reply is
    // still marked expected.
    bool finalise();
    void reset();
    // A link-control frame of `kind` (0 wake with the wake payload first,
    // 1 sleep) followed by `data`; false when it does not fit.
    bool buildLinkControl(uint8_t kind, const void* wake, uint64_t wakeLength, const void* data, uint64_t length,
                          BasebandCompletion completion, void* argument);
    // 0 wake, 1 sleep, 4 anything else.
    uint32_t classify() const;

    // Receiving: bytes are appended to the buffer (what does not fit is
    // left to the caller: answers how many were taken), then parsed.
    uint64_t receive(const void* bytes, uint64_t length);
    BasebandParse parse();
    // Drops the parsed frame (or the bad one's header); false in any other
    // state.
    bool consume();
    void markBad() { state_ = BasebandState::kBad; }

    // Marks a sent packet done and tells its owner.
    void complete(uint32_t status);
    void setCompletion(BasebandCompletion completion, void* argument) {
        completion_ = completion;
        argument_ = argument;
    }
    void setSequence(uint8_t sequence) { sequence_ = sequence; }

    const uint8_t* frame() const { return buffer_; }
    const uint8_t* payload() const { return payload_; }
    uint64_t payloadLength() const { return payloadLength_; }
    uint64_t total() const { return total_; }
    uint64_t capacity() const { return capacity_; }
    uint8_t type() const { return type_; }
    uint8_t flags() const { return flags_; }
    uint8_t sequence() const { return sequence_; }
    uint8_t replyExpected() const { return reply_; }
    bool isComplete() const { return completeFlag_.load(); }
    BasebandState state() const { return state_; }

    static void resetSequenceCounter(uint8_t value = 0);

private:
    uint16_t headerTotal() const { return uint16_t(buffer_[4] | buffer_[5] << 8); }
    void dropFront(uint64_t bytes);
    BasebandParse hunt();
    BasebandParse check();

    uint8_t* buffer_;
    uint8_t* payload_;
    uint64_t capacity_;
    std::atomic<uint8_t> completeFlag_{0};
    uint8_t type_ = 0;
    uint8_t flags_ = 0;
    uint8_t reply_ = 0;
    uint8_t sequence_ = 0;
    uint64_t payloadLength_ = 0;
    uint64_t total_ = 0;  // frame length, or bytes buffered while receiving
    BasebandCompletion completion_ = nullptr;
    void* argument_ = nullptr;
    BasebandState state_ = BasebandState::kHunting;
};

template <uint64_t N>
class UartBasebandPacketStorage : public UartBasebandPacket {
public:
    UartBasebandPacketStorage() : UartBasebandPacket(storage_, N) {}

private:
    uint8_t storage_[N] = {};
};

using UartBasebandPacket256 = UartBasebandPacketStorage<256>;
using UartBasebandPacket16 = UartBasebandPacketStorage<16>;
