// The vision pipe's keypoint detector model: the corners of a picture's
// blocks are its keys (and nothing on edges or flats), thresholds, the
// key limit and the response shift act as programmed, and a run writes the
// record's head 192 bytes before its key list.
#include "sim/devices/keypoint_detector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace sim {
namespace {

using K = KeypointDetector;
constexpr uint32_t kW = 1920, kH = 1080;

// Grey squares of 120 px on a 40 px pitch offset: each square's four
// corners are the scene's only corners.
std::vector<uint8_t> grey_squares(uint32_t w, uint32_t h, std::vector<std::pair<uint32_t, uint32_t>>* corners) {
    std::vector<uint8_t> y(size_t{w} * h, 40);
    for (uint32_t top = 100; top + 120 < h; top += 240)
        for (uint32_t left = 100; left + 120 < w; left += 240) {
            for (uint32_t v = top; v < top + 120; ++v)
                for (uint32_t u = left; u < left + 120; ++u) y[size_t{v} * w + u] = 200;
            if (corners)
                for (uint32_t cy : {top, top + 119})
                    for (uint32_t cx : {left, left + 119}) corners->push_back({cx, cy});
        }
    return y;
}

K::Config frame_config(uint16_t threshold) {
    K::Config c;
    c.on = c.suppression = true;
    c.response_shift = 9, c.key_out_shift = 5, c.max_keys = 4096;
    c.width = kW, c.height = kH, c.block_w = kW / 5, c.block_h = kH / 5;
    for (auto& row : c.thresholds)
        for (uint16_t& t : row) t = threshold;
    return c;
}

TEST(KeypointDetector, EverySquareCornerIsOneKeyAtFullSize) {
    std::vector<std::pair<uint32_t, uint32_t>> corners;
    const std::vector<uint8_t> y = grey_squares(kW, kH, &corners);
    const K::Result r = K::detect(y, frame_config(400), 4096);
    EXPECT_EQ(r.keys.size(), corners.size());
    EXPECT_EQ(r.clipped, 0u);
    for (uint32_t w : r.keys) {
        const int x = w & 0x7FF, v = w >> 11 & 0x7FF;
        bool near = false;
        for (const auto& c : corners)
            near = near || (std::abs(x - int(c.first)) <= 2 && std::abs(v - int(c.second)) <= 2);
        EXPECT_TRUE(near) << x << "," << v;
        EXPECT_GT(w >> 23, 0u);
    }
    uint32_t counted = 0;
    for (const auto& row : r.counts)
        for (uint16_t n : row) counted += n;
    EXPECT_EQ(counted, r.keys.size());
}

TEST(KeypointDetector, ThresholdLimitAndShiftsActAsProgrammed) {
    const std::vector<uint8_t> y = grey_squares(kW, kH, nullptr);
    const size_t all = K::detect(y, frame_config(400), 4096).keys.size();
    EXPECT_EQ(K::detect(y, frame_config(0xFFFF), 4096).keys.size(), 0u);  // nothing reaches the top threshold
    EXPECT_EQ(K::detect(y, frame_config(400), 7).keys.size(), 7u);
    K::Config shifted = frame_config(0);
    shifted.response_shift = 0;  // responses past 16 bits are held and counted
    EXPECT_GT(K::detect(y, shifted, 4096).clipped, 0u);
    K::Config out = frame_config(400);
    out.key_out_shift = 0;
    for (uint32_t w : K::detect(y, out, 4096).keys) EXPECT_EQ(w >> 23, 511u);  // magnitudes held to 9 bits
    K::Config one = frame_config(400);
    one.thresholds[0][0] = 0xFFFF;  // the top-left block keeps none
    const K::Result r = K::detect(y, one, 4096);
    EXPECT_EQ(r.counts[0][0], 0u);
    EXPECT_LT(r.keys.size(), all);
}

TEST(KeypointDetector, ARunWritesTheHeadBeforeTheListAndRefusesWhatItCannotServe) {
    Dram dram{16u << 20};
    RegisterFile isp;
    constexpr uint64_t kList = 0x100000 + K::kHeadRoom;
    const std::vector<uint8_t> y = grey_squares(kW, kH, nullptr);
    std::string note;
    EXPECT_EQ(K::run(dram, isp, 0, y, kW, kH, &note), -1);
    EXPECT_EQ(note, "key DMA off");
    isp.poke(K::kBase, 1u << 6 | 9u << 8);
    isp.poke(K::kBase + 0x08, kW / 2 | (kH / 2) << 16);
    isp.poke(K::kBase + 0x14, 10 | 20u << 16);
    isp.poke(K::kBase + 0x18, 180 | 101u << 16);  // an odd block height
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t j = 0; j < 5; ++j) isp.poke(K::kBase + 0x1C + 4 * i + 0x14 * j, 300 + 5 * i + j);
    isp.poke(K::kBase + 0xEC, 4);
    isp.poke(K::kBase + 0xF0, 4096);
    isp.poke(K::kListDma, 1);
    isp.poke(K::kListDma + 16, static_cast<uint32_t>(kList));
    isp.poke(K::kListDma + 20, 4096);
    const uint32_t sequence = 0xABCD;
    dram.write(kList - K::kHeadRoom + 124, &sequence, 4);
    const int keys = K::run(dram, isp, 0, y, kW, kH, &note);
    ASSERT_GT(keys, 0) << note;
    auto u32 = [&](uint64_t at) {
        uint32_t v = 0;
        dram.read(at, &v, 4);
        return v;
    };
    auto u16 = [&](uint64_t at) {
        uint16_t v = 0;
        dram.read(at, &v, 2);
        return v;
    };
    const uint64_t head = kList - K::kHeadRoom;
    EXPECT_EQ(u32(head + 8), uint32_t(keys));
    EXPECT_EQ(u32(head + 124), sequence);               // the detector has no sequence of its own
    EXPECT_EQ(u32(head + 128), 60u);                    // the keys at 132 + 60: the DMA's address
    EXPECT_EQ(u16(head + 62 + 2 * (5 * 1 + 3)), 308u);  // row 1, column 3
    EXPECT_EQ(u16(head + 112), 10u);
    EXPECT_EQ(u16(head + 114), 20u);
    EXPECT_EQ(u16(head + 116), 180u);
    EXPECT_EQ(u16(head + 118), 101u);
    uint8_t shifts[2];
    dram.read(head + 120, shifts, 2);
    EXPECT_EQ(shifts[0], 9);
    EXPECT_EQ(shifts[1], 4);
    // The half-size source: every key inside it and its grid.
    for (int k = 0; k < keys; ++k) {
        const uint32_t w = u32(kList + 4 * k);
        EXPECT_GE(w & 0x7FF, 10u);
        EXPECT_LT(w & 0x7FF, 10u + 900);
        EXPECT_LT(w >> 11 & 0x7FF, 20u + 505);
    }
    isp.poke(K::kBase + 0x08, 1000 | 540u << 16);
    EXPECT_EQ(K::run(dram, isp, 0, y, kW, kH, &note), -1);
    EXPECT_EQ(note, "source 1000x540 not a whole fraction of 1920x1080");
    isp.poke(K::kBase + 0x08, kW / 2 | (kH / 2) << 16);
    isp.poke(K::kBase + 0x18, 200 | 100u << 16);
    EXPECT_EQ(K::run(dram, isp, 0, y, kW, kH, &note), -1);
    EXPECT_EQ(note, "block grid outside the source");
    isp.poke(K::kListDma + 16, 0xFFFFFF00u);
    EXPECT_EQ(K::run(dram, isp, 0, y, kW, kH, &note), -1);
    EXPECT_EQ(note, "record outside DRAM");
}

}  // namespace
}  // namespace sim
