// The channel selector: which input bytes each output byte takes, the
// sizes it refuses, and frames picked out and put back.
#include "alwayson/audio/app/channel_selector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using af::ChannelSelector;

std::vector<uint8_t> map(const uint8_t* m) { return std::vector<uint8_t>(m, m + 16); }

TEST(ChannelSelector, MapsTakeTheSelectedChannelsInOrder) {
    struct Case {
        uint32_t in, out, mask;
        std::vector<uint8_t> outToIn;
    };
    const uint8_t N = ChannelSelector::kNoByte;
    const Case cases[] = {
        // Channel 1 of two: bytes 2 and 3 of each 4-byte frame, four frames a vector.
        {4, 2, 0x2, {2, 3, 6, 7, 10, 11, 14, 15, N, N, N, N, N, N, N, N}},
        // Channel 0 of five: one 10-byte frame a vector.
        {10, 2, 0x1, {0, 1, N, N, N, N, N, N, N, N, N, N, N, N, N, N}},
        // Channels 0, 2 and 4 of five.
        {10, 6, 0x15, {0, 1, 4, 5, 8, 9, N, N, N, N, N, N, N, N, N, N}},
        // All of eight channels.
        {16, 16, 0xFF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case& c : cases) {
        ChannelSelector s;
        ASSERT_EQ(s.init(c.in, c.out, c.mask), 0u) << c.mask;
        EXPECT_EQ(map(s.outToIn()), c.outToIn) << c.in << "/" << c.mask;
        for (uint32_t j = 0; j < 16; ++j)
            if (c.outToIn[j] != N) {
                EXPECT_EQ(s.inToOut()[c.outToIn[j]], j);
            }
    }
}

TEST(ChannelSelector, RefusedSizesLeaveTheSelectorAsItWas) {
    ChannelSelector s(10, 2, 0x1);
    const std::vector<uint8_t> before = map(s.outToIn());
    const uint32_t refused[][2] = {{2, 4}, {18, 2}, {16, 18}, {0, 0}, {9, 2}};
    for (const auto& r : refused) {
        EXPECT_EQ(s.init(r[0], r[1], 0xFF), 0xE00002C2u) << r[0] << "/" << r[1];
        EXPECT_EQ(s.inBytes(), 10u);
        EXPECT_EQ(s.outBytes(), 2u);
        EXPECT_EQ(map(s.outToIn()), before);
    }
}

TEST(ChannelSelector, ExtractsWholeFramesAndInsertsThemBack) {
    ChannelSelector s(10, 4, 0x12);  // channels 1 and 4
    std::vector<uint8_t> wide(10 * 7);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint8_t(i + 1);
    // Room for three narrow frames and a half: three are taken.
    std::vector<uint8_t> narrow(14, 0xEE);
    size_t wideBytes = wide.size(), narrowBytes = narrow.size();
    s.extract(wide.data(), &wideBytes, narrow.data(), &narrowBytes);
    EXPECT_EQ(wideBytes, 30u);
    EXPECT_EQ(narrowBytes, 12u);
    for (size_t f = 0; f < 3; ++f) {
        const uint8_t* w = &wide[f * 10];
        EXPECT_EQ(std::vector<uint8_t>(narrow.begin() + f * 4, narrow.begin() + f * 4 + 4),
                  (std::vector<uint8_t>{w[2], w[3], w[8], w[9]}));
    }
    EXPECT_EQ(narrow[12], 0xEE);

    std::vector<uint8_t> back(30, 0xEE);
    size_t backBytes = back.size();
    narrowBytes = 12;
    s.insert(narrow.data(), &narrowBytes, back.data(), &backBytes);
    EXPECT_EQ(backBytes, 30u);
    for (size_t i = 0; i < 30; ++i) {
        size_t b = i % 10;
        bool kept = b == 2 || b == 3 || b == 8 || b == 9;
        EXPECT_EQ(back[i], kept ? wide[i] : 0) << i;
    }

    // Equal frames copy as they are, as far as both reach.
    ChannelSelector all(10, 10, 0x1F);
    std::vector<uint8_t> copy(25, 0);
    wideBytes = 30;
    narrowBytes = copy.size();
    all.extract(wide.data(), &wideBytes, copy.data(), &narrowBytes);
    EXPECT_EQ(wideBytes, 25u);
    EXPECT_EQ(0, memcmp(copy.data(), wide.data(), 25));
}

}  // namespace
