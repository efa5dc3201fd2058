// Frames of the touch link (both directions; multi-byte fields big-endian):
//
//   0     start marker 0x0F
//   1     channel
//   2     bits 7-6 frame type (0x80 a transaction's frame, 0x00 a message),
//         bits 5-0 sequence number
//   3     u16 body length L (payload + 2)
//   5     header check: the six header bytes sum to 0 modulo 256
//   6     body byte 0: the transaction kind (1 message, 2 request)
//   7     body byte 1: 0 to the controller; the status in responses
//   8     payload (L - 2 bytes)
//   6+L   body check: the body bytes and this one sum to 0 modulo 256
//
// Received bytes are untrusted: a bad check, a body length below 2 (no
// room for its own kind and status) or a frame larger than the buffer is a
// bad frame; the parser then drops the start marker and searches for the
// next. Plain code: no kernel calls.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr uint8_t kTouchStart = 0x0F;
inline constexpr uint8_t kTouchTransaction = 0x80, kTouchMessage = 0x00;
inline constexpr uint8_t kTouchKindMessage = 1, kTouchKindRequest = 2;
inline constexpr uint32_t kTouchHeaderBytes = 6;
inline constexpr uint32_t kTouchFrameOverhead = 9;  // header, kind, status, body check
inline constexpr uint32_t kTouchBufferBytes = 256;
inline constexpr uint32_t kTouchMaxPayload = kTouchBufferBytes - kTouchFrameOverhead;  // 247

// The frame's bytes into `out`: its length, or 0 when it would not fit.
size_t touch_frame_build(uint8_t* out, size_t capacity, uint8_t channel, uint8_t type, uint8_t sequence, uint8_t kind,
                         uint8_t status, const uint8_t* payload, size_t length);

enum class TouchParse { kComplete = 0, kNeedMore = 1, kBad = 2 };

class TouchFrameParser {
public:
    // Bytes that do not fit are left to the caller: answers how many were taken.
    size_t feed(const uint8_t* bytes, size_t length);
    TouchParse parse();
    // Drops the parsed frame (after kComplete) or the bad frame's marker
    // (after kBad).
    void consume();
    void clear() { count_ = 0; }

    uint8_t channel() const { return buffer_[1]; }
    uint8_t type() const { return buffer_[2] & 0xC0; }
    uint8_t sequence() const { return buffer_[2] & 0x3F; }
    uint8_t kind() const { return buffer_[6]; }
    uint8_t status() const { return buffer_[7]; }
    const uint8_t* frame() const { return buffer_; }
    const uint8_t* payload() const { return buffer_ + 8; }
    size_t payloadLength() const { return bodyLength_ - 2; }
    size_t buffered() const { return count_; }

private:
    uint8_t buffer_[kTouchBufferBytes] = {};
    size_t count_ = 0;
    size_t bodyLength_ = 0;
    TouchParse last_ = TouchParse::kNeedMore;
};
