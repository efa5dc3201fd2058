// The warp block on scaler 0's picture: DMA 157's command, read through the
// warp core's grid, places each output pixel at its point of the
// demosaiced frame; anything else leaves the scaler's picture as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/isp_back_end.h"
#include "sim/devices/neural/register_file.h"

namespace sim {
namespace {

constexpr uint64_t kRaw = 0x10000, kLuma = 0x40000, kChroma = 0x60000, kCommand = 0x80000;
constexpr uint64_t kWarpDma = 0x32014C, kWarpOptions = 0x2304FC;
constexpr uint32_t kW = 64, kH = 32, kSource = 7;

struct Rig {
    Clock clock{24000000};
    Dram dram{1u << 20};
    RegisterFile space;
    FeConfigBlock config{space, [](unsigned, bool) {}};
    IspBackEnd be{clock, dram, space, config};

    void put(uint64_t block, unsigned word, uint32_t v) { space.poke(block + 4 * word, v); }
    // A 64 x 32 RAW16 frame, brighter across and down, into NV12 of `out_w` x 32.
    explicit Rig(uint32_t out_w) {
        const uint64_t b = IspBackEnd::raw_read_block(kSource);
        put(b, 0, 1), put(b, 3, 2 | 4 << 8), put(b, 4, uint32_t(kRaw)), put(b, 5, 2 * kW), put(b, 7, kW | kH << 16);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const uint16_t v = static_cast<uint16_t>(2000 + 800 * x + 300 * y);
                dram.write(kRaw + 2 * kW * y + 2 * x, &v, 2);
            }
        for (auto [block, at] : {std::pair<uint64_t, uint64_t>{0x330000, kLuma}, {0x330060, kChroma}})
            put(block, 0, 1), put(block, 4, 2 | 20 << 8), put(block, 5, uint32_t(at)), put(block, 6, kW),
                put(block, 8, out_w | kH << 16);
        put(IspBackEnd::kRawFirstPixel, 0, IspBackEnd::kFirstGr);
        put(IspBackEnd::kWbgBlock, 0, 1);
    }
    // A warp-only command (kind 1: weighted records, one strip) of one tile
    // row of `nx` tiles whose corners lie `dx` pixels right of the identity.
    std::vector<uint32_t> command(uint32_t nx, int32_t dx) {
        std::vector<uint32_t> w = {1 | nx << 16 | 1u << 24, nx | 1u << 8};
        for (uint32_t row = 0; row < 2; ++row)
            for (uint32_t i = 0; i < 2; ++i)
                w.insert(w.end(), {uint32_t((int32_t(32 * nx * i) + dx) * 16), 32 * 16 * row, 0});
        return w;
    }
    void load(const std::vector<uint32_t>& words, uint32_t length, uint32_t options = 3) {
        dram.write(kCommand, words.data(), 4 * words.size());
        put(kWarpDma, 0, 1), put(kWarpDma, 4, uint32_t(kCommand)), put(kWarpDma, 5, length);
        put(kWarpOptions, 0, options);
    }
    const IspBackEnd::Run& run() {
        space.poke(0x14C + 4 * kSource, 1u << 12);
        space.poke(0x308 + 4 * kSource, 1);
        EXPECT_TRUE(be.go(kSource, 1));
        clock.advance_to(clock.now() + clock.us_to_ticks(IspBackEnd::kRunUs));
        clock.fire_due();
        return be.last();
    }
    std::vector<uint8_t> plane(uint64_t at, uint32_t w, uint32_t h) {
        std::vector<uint8_t> p(size_t{w} * h);
        for (uint32_t y = 0; y < h; ++y) dram.read(at + uint64_t{kW} * y, &p[size_t{y} * w], w);
        return p;
    }
};

// The frame's own picture at full size, unwarped: what the warp samples.
struct Frame {
    std::vector<uint8_t> y, uv;
};
Frame unwarped() {
    Rig r(kW);
    EXPECT_TRUE(r.run().wrote) << r.be.last().note;
    return {r.plane(kLuma, kW, kH), r.plane(kChroma, kW, kH / 2)};
}

// Corners 16 pixels right of the identity: the 32-pixel output is the
// frame's columns 16 to 47, its chroma pairs 8 to 23, where the scaler
// alone would box the whole width down.
TEST(IspBackEndWarp, TheCommandsPointsPlaceEachOutputPixelInTheFrame) {
    const Frame f = unwarped();
    Rig r(32);
    const std::vector<uint32_t> words = r.command(1, 16);
    r.load(words, uint32_t(words.size()));
    const IspBackEnd::Run& run = r.run();
    ASSERT_TRUE(run.wrote) << run.note;
    EXPECT_TRUE(run.warped);
    EXPECT_EQ(run.warp_columns, 2u);
    EXPECT_EQ(run.warp_rows, 2u);
    EXPECT_NE(IspBackEnd::request_line(r.space, 1, run).find("; out format 20; warp 2x2 points of 14 words"),
              std::string::npos)
        << IspBackEnd::request_line(r.space, 1, run);
    const std::vector<uint8_t> y = r.plane(kLuma, 32, kH), uv = r.plane(kChroma, 32, kH / 2);
    for (uint32_t row = 0; row < kH; ++row)
        for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(y[row * 32 + x], f.y[row * kW + x + 16]) << x << "," << row;
    for (uint32_t row = 0; row < kH / 2; ++row)
        for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(uv[row * 32 + x], f.uv[row * kW + x + 16]) << x << "," << row;
    EXPECT_EQ(r.be.warp_source().width, kW);
    EXPECT_EQ(r.be.warp_output().width, 32u);
}

// Off unless DMA 157 is on and the options name mode 3 without bit 2: the
// scaler's picture then as it is (the whole width boxed to 32).
TEST(IspBackEndWarp, WithoutItsChannelOrModeThePictureIsTheScalers) {
    Rig plain(32);
    ASSERT_TRUE(plain.run().wrote);
    const std::vector<uint8_t> boxed = plain.plane(kLuma, 32, kH);
    for (uint32_t options : {0u, 1u, 7u}) {
        Rig r(32);
        r.load(r.command(1, 16), 14, options);
        EXPECT_FALSE(r.run().warped) << options;
        EXPECT_EQ(r.plane(kLuma, 32, kH), boxed) << options;
    }
    Rig r(32);
    r.load(r.command(1, 16), 14);
    r.put(kWarpDma, 0, 0);
    EXPECT_FALSE(r.run().warped);
    EXPECT_EQ(r.plane(kLuma, 32, kH), boxed);
}

// A command the core cannot finish, one it cannot read, or a grid short of
// the output: no picture, and the run says why.
TEST(IspBackEndWarp, ACommandThatGivesNoGridForTheOutputWritesNothing) {
    struct Case {
        uint32_t nx, length, out_w;
        uint64_t address;
        const char* note;
    } cases[] = {
        {1, 13, 32, kCommand, "warp command refused: command ended early"},
        {1, 0, 32, kCommand, "warp command of 0 words not read"},
        {1, IspBackEnd::kMaxWarpWords + 1, 32, kCommand, "warp command of 4097 words not read"},
        {1, 14, 32, 1u << 20, "warp command of 14 words not read"},
        {1, 14, 64, kCommand, "warp grid smaller than the output"},
    };
    for (const Case& c : cases) {
        Rig r(c.out_w);
        r.load(r.command(c.nx, 0), c.length);
        r.put(kWarpDma, 4, uint32_t(c.address));
        const std::vector<uint8_t> before = r.plane(kLuma, c.out_w, kH);
        const IspBackEnd::Run& run = r.run();
        EXPECT_FALSE(run.wrote) << c.note;
        EXPECT_EQ(run.note, c.note);
        EXPECT_EQ(r.plane(kLuma, c.out_w, kH), before) << c.note;
    }
}

}  // namespace
}  // namespace sim
