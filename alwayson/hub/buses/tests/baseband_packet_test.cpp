#include "alwayson/hub/buses/baseband_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct CrcCase {
    std::vector<uint8_t> bytes;
    uint16_t crc;
};
const CrcCase kCrcCases[] = {
#include "crc_vectors.inc"
};

TEST(BasebandCrc, MatchesCrcmodModbus) {
    ASSERT_EQ(kCrcCases[0].crc, 0x4B37);  // "123456789"
    for (const auto& c : kCrcCases)
        EXPECT_EQ(baseband_crc16(c.bytes.data(), c.bytes.size()), c.crc) << c.bytes.size() << " bytes";
}

std::vector<uint8_t> build(uint8_t type, uint8_t flags, std::vector<uint8_t> payload) {
    UartBasebandPacket256 p;
    p.initialise(0, type, flags);
    p.append(payload.data(), payload.size());
    EXPECT_TRUE(p.finalise());
    return std::vector<uint8_t>(p.frame(), p.frame() + p.total());
}

TEST(BasebandPacket, EmptyPayloadFrameIsTenBytesWithCrcOverTheHeader) {
    auto f = build(5, 1, {});
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f[0], 'O');
    EXPECT_EQ(f[3], 5);
    EXPECT_EQ(f[4], 10);
    EXPECT_EQ(f[6], 1);
    uint16_t crc = baseband_crc16(f.data(), 8);
    EXPECT_EQ(f[8], crc & 0xFF);
    EXPECT_EQ(f[9], crc >> 8);
}

TEST(BasebandPacket, BuildingNeverPassesTheBuffer) {
    UartBasebandPacket16 p;
    p.initialise(0, 1, 0);
    uint8_t big[32] = {};
    EXPECT_EQ(p.append(big, sizeof big), 6u);  // 16 - 10
    EXPECT_TRUE(p.finalise());
    EXPECT_EQ(p.total(), 16u);
    // A link-control frame that would be cut is refused whole.
    EXPECT_FALSE(p.buildLinkControl(1, nullptr, 0, big, 10, nullptr, nullptr));
    p.initialise(1, 1, 0);  // a reply still marked expected
    EXPECT_FALSE(p.finalise());
}

TEST(BasebandPacket, LinkControlFramesClassifyAndCountTheirSequence) {
    UartBasebandPacket::resetSequenceCounter(7);
    UartBasebandPacket256 p;
    const uint8_t wake[2] = {0xAA, 0xBB};
    int done = 0;
    ASSERT_TRUE(p.buildLinkControl(
        0, wake, 2, "x", 1, [](void* a, uint32_t, UartBasebandPacket*) { ++*static_cast<int*>(a); }, &done));
    EXPECT_EQ(p.frame()[7], 8);
    EXPECT_EQ(p.payloadLength(), 4u);  // kind, wake payload, data
    EXPECT_EQ(p.classify(), 0u);
    EXPECT_TRUE(p.isComplete());
    p.complete(0);
    EXPECT_FALSE(p.isComplete());
    EXPECT_EQ(done, 1);
    ASSERT_TRUE(p.buildLinkControl(1, nullptr, 0, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(p.classify(), 1u);
    EXPECT_EQ(p.frame()[7], 9);
}

struct Rx {
    UartBasebandPacket256 p;
    BasebandParse feed(const std::vector<uint8_t>& bytes) {
        EXPECT_EQ(p.receive(bytes.data(), bytes.size()), bytes.size());
        return p.parse();
    }
};

TEST(BasebandParse, FindsAFrameWhoseSyncIsSplitAcrossReads) {
    auto f = build(9, 1, {1, 2, 3});
    Rx rx;
    EXPECT_EQ(rx.feed({0x00, 0x11, 0x22, 0x33, f[0]}), BasebandParse::kNeedMore);
    EXPECT_EQ(rx.feed({f[1]}), BasebandParse::kNeedMore);
    EXPECT_EQ(rx.feed(std::vector<uint8_t>(f.begin() + 2, f.end())), BasebandParse::kComplete);
    EXPECT_EQ(rx.p.type(), 9);
    EXPECT_EQ(rx.p.flags(), 3);  // wake flag | received
    EXPECT_EQ(rx.p.payloadLength(), 3u);
    EXPECT_EQ(rx.p.payload()[2], 3);
    // The next frame right behind it.
    auto g = build(4, 0, {});
    EXPECT_EQ(rx.p.receive(g.data(), g.size()), g.size());
    EXPECT_TRUE(rx.p.consume());
    EXPECT_EQ(rx.p.parse(), BasebandParse::kComplete);
    EXPECT_EQ(rx.p.type(), 4);
}

TEST(BasebandParse, BadFramesAreDroppedByTheirHeaderAndTheStreamResynchronises) {
    struct Case {
        const char* what;
        uint16_t total;
        bool corruptCrc;
    };
    const Case cases[] = {{"total beyond the buffer", 300, false},
                          {"total below a frame", 9, false},
                          {"total zero", 0, false},
                          {"bad crc", 0, true}};
    for (const auto& c : cases) {
        auto bad = build(1, 0, {5, 6, 7, 8});
        if (c.corruptCrc) bad.back() ^= 0xFF;
        else bad[4] = uint8_t(c.total), bad[5] = uint8_t(c.total >> 8);
        Rx rx;
        EXPECT_EQ(rx.feed(bad), BasebandParse::kBad) << c.what;
        EXPECT_EQ(rx.p.payloadLength(), 0u) << c.what;
        ASSERT_TRUE(rx.p.consume());
        auto good = build(2, 0, {0x42});
        EXPECT_EQ(rx.feed(good), BasebandParse::kComplete) << c.what;
        EXPECT_EQ(rx.p.payload()[0], 0x42) << c.what;
    }
}

TEST(BasebandParse, ConsumeOutsideAParsedFrameDoesNothing) {
    Rx rx;
    EXPECT_EQ(rx.feed({'O', 'C'}), BasebandParse::kNeedMore);
    EXPECT_FALSE(rx.p.consume());
}

}  // namespace
