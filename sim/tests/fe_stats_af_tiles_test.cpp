// The statistics block's colour-plane AF filters and its dense AF tile
// tables: each plane's gradient in its own sites, and the tables plain or
// summed-area as the integral word asks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/fe_stats_block.h"
#include "sim/devices/neural/register_file.h"

namespace sim {
namespace {

constexpr uint64_t kS = 0x120000;

struct Rig {
    Dram dram{1u << 20};
    RegisterFile space;
    FeConfigBlock config{space, [](unsigned, bool) {}};
    FeStatsBlock stats{space, config, dram};
    SensorFrame f;

    // A frame of 8-bit statistics codes (16-bit samples, the code in the top
    // byte).
    Rig(uint32_t w, uint32_t h) {
        f.width = w, f.height = h, f.bits = 16;
        f.pixels.assign(size_t{w} * h, 0);
    }
    void code(uint32_t x, uint32_t y, uint32_t v) { f.pixels[size_t{y} * f.width + x] = static_cast<uint16_t>(v << 8); }
    uint32_t at(uint32_t x, uint32_t y) const { return f.pixels[size_t{y} * f.width + x] >> 8; }
    void grid(uint32_t tw, uint32_t th, bool integral) {
        space.poke(kS + 0x20838, 0);
        space.poke(kS + 0x2083C, f.width | f.height << 16);
        space.poke(kS + 0x20840, tw | th << 16);
        space.poke(kS + 0x20848, integral ? 0x0073FF3F : 0);
    }
    // Word k of entry i of an area of `bytes` a record.
    static uint64_t word(const std::vector<uint8_t>& area, uint32_t bytes, size_t i, unsigned k) {
        uint64_t v = 0;
        std::memcpy(&v, area.data() + i * bytes + 8 * k, sizeof v);
        return v;
    }
};

// Plane k's gradient over the quads of [x0, x1) x [y0, y1), from its sites
// (row-major in the quad) and their left and upper neighbours in the region.
uint64_t plane_gradient(const Rig& r, unsigned k, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    uint64_t s = 0;
    for (uint32_t y = y0 + (k >> 1); y < y1; y += 2)
        for (uint32_t x = x0 + (k & 1); x < x1; x += 2) {
            const int64_t v = r.at(x, y);
            if (x >= x0 + 2) s += static_cast<uint64_t>(std::llabs(v - int64_t{r.at(x - 2, y)}));
            if (y >= y0 + 2) s += static_cast<uint64_t>(std::llabs(v - int64_t{r.at(x, y - 2)}));
        }
    return s;
}

// The green's gradient energy, the luma filters' (first pixel R: Gr and Gb
// at sites 1 and 2).
uint64_t green_gradient(const Rig& r, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    auto g = [&](uint32_t qx, uint32_t qy) { return (r.at(qx + 1, qy) + r.at(qx, qy + 1)) >> 1; };
    uint64_t s = 0;
    for (uint32_t y = y0; y + 2 <= y1; y += 2)
        for (uint32_t x = x0; x + 2 <= x1; x += 2) {
            const int64_t v = g(x, y);
            if (x >= x0 + 2) s += static_cast<uint64_t>(std::llabs(v - int64_t{g(x - 2, y)}));
            if (y >= y0 + 2) s += static_cast<uint64_t>(std::llabs(v - int64_t{g(x, y - 2)}));
        }
    return s;
}

TEST(FeStatsAfTiles, EachColourPlaneFilterTakesTheGradientOfItsOwnSites) {
    Rig r(8, 4);
    for (uint32_t q = 0; q < 4; ++q)
        for (uint32_t row = 0; row < 2; ++row) {
            r.code(2 * q, 2 * row, q % 2 ? 20 : 10);  // plane 0: 10 20 10 20 along both quad rows
            r.code(2 * q + 1, 2 * row, 7);            // planes 1 and 2 flat
            r.code(2 * q, 2 * row + 1, 7);
            r.code(2 * q + 1, 2 * row + 1, row ? 9 : 5);  // plane 3: 5 over 9
        }
    r.space.poke(kS + 0x20490, 1u << 31);  // AF window 0 over the frame
    r.space.poke(kS + 0x20510, 8 | 4u << 16);
    r.grid(8, 4, false);
    const FeStatsBlock::Areas a = r.stats.measure(0, 0, r.f, {0, 0, {40, 56, 36}, false});
    const uint64_t want[4] = {2 * 30, 0, 0, 4 * 4};
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(r.space.reg(kS + 0x21000 + 4 * k), want[k]) << "window filter " << k;
        EXPECT_EQ(r.space.reg(kS + 0x21200 + 4 * k), 0u) << "window filter " << k;
        EXPECT_EQ(Rig::word(a.af_tiles[0], 40, 0, k), want[k]) << "raw tile word " << k;
    }
    ASSERT_EQ(a.af_tiles[1].size(), 56u);
    ASSERT_EQ(a.af_tiles[2].size(), 36u);
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(Rig::word(a.af_tiles[1], 56, 0, k), green_gradient(r, 0, 0, 8, 4));
    for (uint8_t b : a.af_tiles[2]) EXPECT_EQ(b, 0);
}

// Entry (c, r) of a summed-area table is the sum over the tiles of columns
// 1..c and rows 1..r; plain, each tile's own; so a block of tiles sums out
// of four entries as the AF core takes them.
TEST(FeStatsAfTiles, TheIntegralWordMakesBothTablesSummedArea) {
    constexpr uint32_t kW = 48, kH = 24, kTw = 8, kTh = 4, kCols = kW / kTw, kRows = kH / kTh;
    Rig r(kW, kH);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) r.code(x, y, (x * 37 + y * 101 + x * y * 7) % 256);
    for (bool integral : {false, true}) {
        r.grid(kTw, kTh, integral);
        const FeStatsBlock::Areas a = r.stats.measure(0, 0, r.f, {0, 0, {1u << 16, 1u << 16, 0}, false});
        ASSERT_EQ(a.af_tiles[0].size(), 40u * kCols * kRows);
        ASSERT_EQ(a.af_tiles[1].size(), 56u * kCols * kRows);
        for (uint32_t row = 0; row < kRows; ++row)
            for (uint32_t col = 0; col < kCols; ++col) {
                const uint32_t c0 = integral ? 0 : col, r0 = integral ? 0 : row;
                uint64_t plane[4] = {}, luma = 0;
                for (uint32_t j = r0; j <= row; ++j)
                    for (uint32_t i = c0; i <= col; ++i) {
                        const uint32_t x = i * kTw, y = j * kTh;
                        for (unsigned k = 0; k < 4; ++k) plane[k] += plane_gradient(r, k, x, y, x + kTw, y + kTh);
                        luma += green_gradient(r, x, y, x + kTw, y + kTh);
                    }
                const size_t e = size_t{row} * kCols + col;
                for (unsigned k = 0; k < 4; ++k) {
                    EXPECT_EQ(Rig::word(a.af_tiles[0], 40, e, k), plane[k]) << integral << " " << col << "," << row;
                    EXPECT_EQ(Rig::word(a.af_tiles[1], 56, e, k), luma) << integral << " " << col << "," << row;
                }
            }
    }
    // Tiles 2..4 x 2..5 (1-based) out of the table's four corners.
    const FeStatsBlock::Areas a = r.stats.measure(0, 0, r.f, {0, 0, {1u << 16, 0, 0}, false});
    // A room that ends inside a row and inside a record holds the table's
    // first bytes.
    for (uint64_t room : {40u * 9, 40u * 9 + 13}) {
        const FeStatsBlock::Areas cut = r.stats.measure(0, 0, r.f, {0, 0, {room, 0, 0}, false});
        EXPECT_EQ(cut.af_tiles[0], std::vector<uint8_t>(a.af_tiles[0].begin(), a.af_tiles[0].begin() + room)) << room;
    }
    auto sat = [&](uint32_t c, uint32_t row) -> uint64_t {
        return c && row ? Rig::word(a.af_tiles[0], 40, size_t{row - 1} * kCols + c - 1, 0) : 0;
    };
    uint64_t want = 0;
    for (uint32_t j = 1; j < 5; ++j)
        for (uint32_t i = 1; i < 4; ++i) want += plane_gradient(r, 0, i * kTw, j * kTh, (i + 1) * kTw, (j + 1) * kTh);
    EXPECT_EQ(sat(4, 5) + sat(1, 1) - sat(4, 1) - sat(1, 5), want);
}

// A frame whose AF tile areas go out names the grid they were written by,
// clipped to the frame, once until it changes; a frame without them says
// nothing.
TEST(FeStatsAfTiles, TheBlockNamesTheGridItsTablesWereWrittenBy) {
    constexpr uint64_t kDma = 0x3106AC, kRawOut = 0x124;
    Rig r(64, 32);
    std::vector<std::string> notes;
    r.stats.set_note([&](const std::string& line) {
        if (line.find("AF tiles") != std::string::npos) notes.push_back(line);
    });
    r.stats.frame(0, 0, r.f);
    r.space.poke(kS + 0x20838, 3 | 5u << 16);  // the corner's low bit is dropped
    r.space.poke(kS + 0x2083C, 200 | 30u << 16);
    r.space.poke(kS + 0x20840, 12 | 8u << 16);
    r.space.poke(kS + 0x20848, 1);
    r.stats.frame(0, 0, r.f);
    EXPECT_TRUE(notes.empty()) << "no tile area enabled";
    r.space.poke(kDma + kRawOut, 1);
    r.space.poke(kDma + kRawOut + 0x10, 0x1000);
    r.space.poke(kDma + kRawOut + 0x14, 1024);
    r.stats.frame(0, 0, r.f);
    r.stats.frame(0, 0, r.f);
    r.space.poke(kS + 0x20848, 0);
    r.stats.frame(0, 0, r.f);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "stats block 0: AF tiles 5 x 3 of 12 x 8 from (2, 4) in a 64 x 32 frame, integral on");
    EXPECT_EQ(notes[1], "stats block 0: AF tiles 5 x 3 of 12 x 8 from (2, 4) in a 64 x 32 frame, integral off");
}

}  // namespace
}  // namespace sim
