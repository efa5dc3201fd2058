/*
 * Builds frames for sending and finds them again in a stream of received bytes. A receiver calls
 * feed(), then parse(), and after kComplete or kBad consume(), until parse() answers kNeedMore.
 * The accessors read the buffer in place, so what they give holds only between a kComplete and the
 * consume() after it.
 */
#include "alwayson/hub/touch/touch_frame.h"

#include <string.h>

namespace {

uint8_t check_of(const uint8_t* bytes, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = uint8_t(sum + bytes[i]);
    return uint8_t(-sum);
}

}  // namespace

size_t touch_frame_build(uint8_t* out, size_t capacity, uint8_t channel, uint8_t type, uint8_t sequence, uint8_t kind,
                         uint8_t status, const uint8_t* payload, size_t length) {
    const size_t total = length + kTouchFrameOverhead;
    if (total > capacity || length > 0xFFFF - 2) return 0;
    const size_t body = length + 2;
    out[0] = kTouchStart;
    out[1] = channel;
    out[2] = uint8_t((type & 0xC0) | (sequence & 0x3F));
    out[3] = uint8_t(body >> 8);
    out[4] = uint8_t(body);
    // For payload {2, 1} on channel 1 with sequence 1, the header 0F 01 81 00 04 sums to 0x95, so
    // the check is 0x6B.
    out[5] = check_of(out, 5);
    out[6] = kind;
    out[7] = status;
    if (length) memcpy(out + 8, payload, length);
    out[6 + body] = check_of(out + 6, body);
    return total;
}

size_t TouchFrameParser::feed(const uint8_t* bytes, size_t length) {
    size_t room = sizeof buffer_ - count_;
    if (length > room) length = room;
    memcpy(buffer_ + count_, bytes, length);
    count_ += length;
    return length;
}

TouchParse TouchFrameParser::parse() {
    size_t skip = 0;
    while (skip < count_ && buffer_[skip] != kTouchStart) ++skip;
    if (skip) {
        memmove(buffer_, buffer_ + skip, count_ - skip);
        count_ -= skip;
    }
    last_ = TouchParse::kNeedMore;
    if (count_ < kTouchHeaderBytes) return last_;
    last_ = TouchParse::kBad;
    if (check_of(buffer_, 5) != buffer_[5]) return last_;
    bodyLength_ = size_t(buffer_[3]) << 8 | buffer_[4];
    // At most 249 body bytes fit; a longer frame could never complete in this buffer.
    if (bodyLength_ < 2 || bodyLength_ + 7 > sizeof buffer_) return last_;
    if (count_ < bodyLength_ + 7) return last_ = TouchParse::kNeedMore;
    if (check_of(buffer_ + 6, bodyLength_) != buffer_[6 + bodyLength_]) return last_;
    return last_ = TouchParse::kComplete;
}

void TouchFrameParser::consume() {
    size_t drop = 0;
    // After a bad frame one byte goes, not the claimed length: that field may be wrong, and a good
    // frame may start inside.
    if (last_ == TouchParse::kComplete) drop = bodyLength_ + 7;
    else if (last_ == TouchParse::kBad) drop = 1;
    if (drop > count_) drop = count_;
    memmove(buffer_, buffer_ + drop, count_ - drop);
    count_ -= drop;
    last_ = TouchParse::kNeedMore;
}
