// Touch frames as plain code: the largest payload fills the 256-byte
// transmit buffer exactly and one more byte is refused; the parser skips a
// frame whose header does not sum to 0 and resynchronises on the next
// start marker, refuses a body length below 2 and a frame larger than its
// buffer at once, and refuses a bad body check.
#include <gtest/gtest.h>

#include <vector>

#include "alwayson/hub/touch/touch_frame.h"

namespace {

std::vector<uint8_t> frame(uint8_t channel, uint8_t type, uint8_t seq, std::vector<uint8_t> payload) {
    std::vector<uint8_t> out(payload.size() + kTouchFrameOverhead);
    size_t n = touch_frame_build(out.data(), out.size(), channel, type, seq, kTouchKindMessage, 0, payload.data(),
                                 payload.size());
    out.resize(n);
    return out;
}

TEST(TouchFrame, TheLargestPayloadFillsTheTransmitBufferAndOneMoreIsRefused) {
    uint8_t buffer[kTouchBufferBytes];
    std::vector<uint8_t> payload(248, 0x5A);
    EXPECT_EQ(touch_frame_build(buffer, sizeof buffer, 1, kTouchTransaction, 5, 1, 0, payload.data(), 247), 256u);
    EXPECT_EQ(touch_frame_build(buffer, sizeof buffer, 1, kTouchTransaction, 5, 1, 0, payload.data(), 248), 0u);
    // The checks: each part sums to 0.
    uint8_t header = 0, body = 0;
    for (int i = 0; i < 6; ++i) header = uint8_t(header + buffer[i]);
    for (int i = 6; i < 256; ++i) body = uint8_t(body + buffer[i]);
    EXPECT_EQ(header, 0);
    EXPECT_EQ(body, 0);
    EXPECT_EQ(buffer[3] << 8 | buffer[4], 249);  // big-endian body length
}

struct Parsed {
    std::vector<TouchParse> results;
    std::vector<std::vector<uint8_t>> payloads;
};

Parsed parse_all(const std::vector<uint8_t>& bytes) {
    TouchFrameParser p;
    Parsed out;
    p.feed(bytes.data(), bytes.size());
    for (;;) {
        TouchParse r = p.parse();
        if (r == TouchParse::kNeedMore) break;
        out.results.push_back(r);
        if (r == TouchParse::kComplete) out.payloads.emplace_back(p.payload(), p.payload() + p.payloadLength());
        p.consume();
    }
    return out;
}

TEST(TouchFrame, ParserSkipsBadFramesAndResynchronises) {
    std::vector<uint8_t> bad_header = frame(1, 0, 1, {7, 7});
    bad_header[5] ^= 0x01;
    std::vector<uint8_t> short_body = frame(1, 0, 2, {});
    short_body[4] = 1;  // a body of one byte: no room for kind and status
    short_body[5] = uint8_t(short_body[5] + 1);
    std::vector<uint8_t> oversized = frame(1, 0, 3, {1});
    oversized[3] = 0x01;  // 256 + 3 body bytes
    oversized[5] = uint8_t(oversized[5] - 1);
    std::vector<uint8_t> bad_body = frame(1, 0, 4, {9});
    bad_body.back() ^= 0xFF;
    std::vector<uint8_t> good = frame(2, 0, 5, {1, 2, 3});
    std::vector<uint8_t> line;
    line.push_back(0x33);  // noise before the first marker
    for (auto* f : {&bad_header, &short_body, &oversized, &bad_body, &good})
        line.insert(line.end(), f->begin(), f->end());
    Parsed parsed = parse_all(line);
    ASSERT_EQ(parsed.results.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(parsed.results[i], TouchParse::kBad) << i;
    EXPECT_EQ(parsed.results[4], TouchParse::kComplete);
    EXPECT_EQ(parsed.payloads[0], (std::vector<uint8_t>{1, 2, 3}));
}

TEST(TouchFrame, AFrameArrivingInPiecesIsCompleteOnlyOnceAllOfItIsThere) {
    std::vector<uint8_t> f = frame(3, kTouchTransaction, 63, {4, 5, 6, 7});
    TouchFrameParser p;
    p.feed(f.data(), 7);
    EXPECT_EQ(p.parse(), TouchParse::kNeedMore);
    p.feed(f.data() + 7, f.size() - 7);
    ASSERT_EQ(p.parse(), TouchParse::kComplete);
    EXPECT_EQ(p.channel(), 3);
    EXPECT_EQ(p.type(), kTouchTransaction);
    EXPECT_EQ(p.sequence(), 63);
    EXPECT_EQ(p.payloadLength(), 4u);
    p.consume();
    EXPECT_EQ(p.buffered(), 0u);
}

}  // namespace
