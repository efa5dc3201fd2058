// The depth block model: its read channels take the sample widths the
// depth engine's register sets program: 16-bit samples (format 4, the
// structured-light and tele/wide sets) and 8-bit ones (format 0, the
// portrait set of 8-bit luma). The same picture at either width, matched
// against its partner shifted by a known disparity, gives the same map
// with that disparity; a format the model does not read fails the frame.
// Its matched-point list gives the partner's displacement in the point
// layout the fittings read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/depth_window.h"

namespace sim {
namespace {

constexpr uint32_t kW = 320, kH = 96, kShift = 6;
constexpr uint32_t kRma0 = 0x1E040, kRmaStride = 40, kDxc = 0x16000, kWmaCommon = 0x1A000, kWma1 = 0x1F040,
                   kWma5 = 0x1F140;
constexpr uint64_t kImage = 0x10000, kPartner = 0x40000, kMap = 0x80000, kPoints = 0xC0000;

// A texture with no repeat along a line shorter than the search.
uint8_t texture_at(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>((x * 37u + y * 91u + (x * x * 7u + y * 3u) / 5u) * 13u % 251u);
}

// Columns of that texture over a ramp down the rows: a vertical offset
// changes every sample of a window by the same amount.
uint8_t ramp_at(uint32_t x, uint32_t y) { return static_cast<uint8_t>(texture_at(x, 0) % 128 + y); }

struct Rig {
    Clock clock{24000000};
    Dram dram{1u << 20};
    DepthWindow w;
    Rig() {
        w.connect(clock, dram, [](bool) {});
    }

    // Read channel k: its picture at `sample` bytes a pixel in format
    // `format`, the texture moved right by `shift` and down by `down`.
    void input(unsigned k, uint64_t at, uint32_t format, uint32_t sample, int shift, int down = 0,
               uint8_t (*texture)(uint32_t, uint32_t) = texture_at) {
        const uint32_t stride = (kW * sample + 63) / 64 * 64;
        std::vector<uint8_t> line(stride);
        for (uint32_t y = 0; y < kH; ++y) {
            for (uint32_t x = 0; x < kW; ++x) {
                const int u = int(x) - shift, w = int(y) - down;
                const uint8_t v = texture(u < 0 ? 0 : uint32_t(u), w < 0 ? 0 : uint32_t(w));
                if (sample == 2) {
                    const uint16_t s = uint16_t(v) << 2;
                    std::memcpy(&line[2 * x], &s, 2);
                } else {
                    line[x] = v;
                }
            }
            dram.write(at + uint64_t{stride} * y, line.data(), stride);
        }
        const uint32_t rec = kRma0 + kRmaStride * k;
        w.poke(rec, 1);
        w.poke(rec + 12, format << 8);
        w.poke(rec + 16, uint32_t(at));
        w.poke(rec + 20, stride);
        w.poke(rec + 28, kW | kH << 16);
    }

    // The matched-point list on write channel 5, room for `room` points.
    void points_into(uint32_t room) {
        w.poke(kWmaCommon, w.word(kWmaCommon) | 1u << 5);
        w.poke(kWma5, 1);
        w.poke(kWma5 + 20, uint32_t(kPoints));
        w.poke(kWma5 + 24, 8 * room);
        w.poke(kWma5 + 32, room | 1u << 16);
    }

    // Identity rectification, a search to 16 pixels, the map on write channel 1.
    std::vector<uint16_t> run() {
        w.poke(kDxc + 0x58, 1u << 24);
        w.poke(kDxc + 0x68, 1u << 24);
        w.poke(kDxc + 0x78, 1u << 22);
        w.poke(kDxc + 0x20, 16u << 10);
        w.poke(kWmaCommon, w.word(kWmaCommon) | 1u << 1);
        w.poke(kWma1, 1);
        w.poke(kWma1 + 20, uint32_t(kMap));
        w.poke(kWma1 + 24, 2 * kW);
        w.poke(kWma1 + 32, kW | kH << 16);
        std::vector<uint16_t> map(size_t{kW} * kH, 0xEEEE);
        dram.write(kMap, map.data(), 2 * map.size());
        w.write(DepthWindow::kStart, 4, 1);
        clock.advance_to(clock.us_to_ticks(2 * DepthWindow::kFrameUs));
        clock.fire_due();
        dram.read(kMap, map.data(), 2 * map.size());
        return map;
    }
};

// The share of map samples inside the margins within half a pixel of the
// disparity (the map holds 16 - D in 1/32 pixel).
double share_at(const std::vector<uint16_t>& map, uint32_t disparity) {
    unsigned hit = 0, all = 0;
    const int want = int(16 - disparity) * 32;
    for (uint32_t y = 8; y < kH - 8; ++y)
        for (uint32_t x = 8; x < kW - 24; ++x, ++all) hit += std::abs(int(map[size_t{y} * kW + x]) - want) <= 16;
    return double(hit) / all;
}

TEST(DepthWindowModel, EightAndSixteenBitInputsGiveTheSameMapAndOtherFormatsFailTheFrame) {
    struct Case {
        uint32_t format, sample;
    };
    std::vector<std::vector<uint16_t>> maps;
    for (const Case c : {Case{4, 2}, Case{0, 1}}) {
        SCOPED_TRACE(c.format);
        Rig r;
        // The partner shows the picture kShift pixels to the right.
        r.input(0, kImage, c.format, c.sample, 0);
        r.input(1, kPartner, c.format, c.sample, int(kShift));
        maps.push_back(r.run());
        EXPECT_EQ(r.w.word(DepthWindow::kReadStatus) & DepthWindow::kFrameError, 0u);
        EXPECT_GT(share_at(maps.back(), kShift), 0.95);
    }
    EXPECT_EQ(maps[0], maps[1]);
    // Packed 10-bit samples (format 1) are not read: the frame fails and
    // the map is not written.
    Rig r;
    r.input(0, kImage, 1, 2, 0);
    r.input(1, kPartner, 1, 2, int(kShift));
    const std::vector<uint16_t> map = r.run();
    EXPECT_NE(r.w.word(DepthWindow::kReadStatus) & DepthWindow::kFrameError, 0u);
    EXPECT_EQ(map[size_t{kH / 2} * kW + kW / 2], 0xEEEE);
}

// With the long stages (WmaCommon 0x018 bits 1-0 both set) the map holds
// whole pixels: the same match, 16 - D, where the short stages write it in
// 1/32 pixel; a sample without a match keeps its code.
TEST(DepthWindowModel, TheLongStagesWriteTheMapInWholePixels) {
    std::vector<uint16_t> maps[2];
    for (int longStages = 0; longStages < 2; ++longStages) {
        Rig r;
        r.input(0, kImage, 0, 1, 0);
        r.input(1, kPartner, 0, 1, int(kShift));
        if (longStages) r.w.poke(kWmaCommon + 0x18, 3);
        maps[longStages] = r.run();
    }
    const size_t mid = size_t{kH / 2} * kW + kW / 2;
    EXPECT_EQ(maps[0][mid], (16 - kShift) * 32);
    EXPECT_EQ(maps[1][mid], 16 - kShift);
    size_t unmatched = 0;
    for (size_t i = 0; i < maps[0].size(); ++i) {
        if (maps[0][i] >= DepthWindow::kInvalid) {
            ++unmatched;
            EXPECT_EQ(maps[1][i], maps[0][i]);
        } else {
            EXPECT_EQ(maps[1][i], (maps[0][i] + 16) / 32);
        }
    }
    EXPECT_GT(unmatched, 0u);
}

// The matched points of a pair whose partner is 6 pixels right and 2 rows
// down: on the model's grid (every 16 pixels across and down),
// each point gives that displacement in the point layout (x and y in
// halves, dx with the reader's bias of 56.5 pixels, dy with its half
// pixel); the list holds no more than its channel's room, and its counter
// counts its bytes.
TEST(DepthWindowModel, TheMatchedPointsGiveThePartnersDisplacement) {
    struct Seen {
        uint32_t counter;
        std::vector<uint64_t> points;
    };
    std::vector<Seen> seen;
    for (const uint32_t room : {8000u, 10u}) {
        Rig r;
        r.input(0, kImage, 0, 1, 0, 0, ramp_at);
        r.input(1, kPartner, 0, 1, int(kShift), 2, ramp_at);
        r.points_into(room);
        std::vector<uint64_t> none(room + 1, 0);
        r.dram.write(kPoints, none.data(), 8 * none.size());
        r.run();
        Seen s{r.w.word(kWmaCommon + 0xE8 + 8 * 5) & 0x3FFFFF, std::vector<uint64_t>(room + 1)};
        r.dram.read(kPoints, s.points.data(), 8 * s.points.size());
        EXPECT_NE(r.w.word(DepthWindow::kWriteStatus) & 1u << 5, 0u);
        seen.push_back(s);
    }
    const Seen& all = seen[0];
    ASSERT_EQ(all.counter % 8, 0u);
    const uint32_t n = all.counter / 8;
    EXPECT_GE(n, 90u);  // 5 rows of 19
    EXPECT_LE(n, 95u);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t p = all.points[i];
        const uint32_t x = 2 * (p & 0xFFFF), y = 2 * (p >> 16 & 0xFFF);
        const int dy_code = int(p >> 42 & 0x3FFF);
        const double dx = (p >> 28 & 0x3FFF) / 32.0 - 56.5,
                     dy = (dy_code > 4095 ? dy_code - 8192 : dy_code) / 32.0 - 0.5;
        EXPECT_EQ(x % 16, 0u) << i;
        EXPECT_EQ(y % 16, 0u) << i;
        EXPECT_NEAR(dx, double(kShift), 0.5) << x << "," << y;
        EXPECT_NEAR(dy, 2.0, 0.05) << x << "," << y;
    }
    EXPECT_EQ(all.points[n], 0u);  // nothing past the list
    // Room for ten: the first ten points, nothing after them.
    EXPECT_EQ(seen[1].counter, 80u);
    EXPECT_TRUE(std::equal(seen[1].points.begin(), seen[1].points.begin() + 10, all.points.begin()));
    EXPECT_EQ(seen[1].points[10], 0u);
}

}  // namespace
}  // namespace sim
