// The computer-vision pipes from memory: the window, phases and steps of
// each plane, the conversion's offsets, matrix and limits, the output at
// the DMA's size, and the runs a pipe cannot serve (nothing written).
#include "sim/devices/cv_pipe_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

using B = CvPipeBlock;
constexpr uint64_t kLuma = 0x100000, kChroma = 0x140000, kOut = 0x200000;
constexpr uint32_t kW = 64, kH = 16, kStride = 64, kOutStride = 256;

struct Pipe {
    Dram dram{4u << 20};
    RegisterFile isp;
    B pipe{dram, isp};
    unsigned p = 1, bank = 1;  // pipe 1 in bank 1: both offsets matter
    void poke(uint64_t at, uint32_t v) { isp.poke(at + bank * B::kBankStride, v); }
    uint64_t blk(uint64_t o) const { return B::kBlock[p] + o; }
    Pipe() {
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const uint8_t v = static_cast<uint8_t>(3 * x + 5 * y);
                dram.write(kLuma + uint64_t{y} * kStride + x, &v, 1);
            }
        for (uint32_t y = 0; y < kH / 2; ++y)
            for (uint32_t k = 0; k < kW / 2; ++k) {
                const uint8_t cbcr[2] = {static_cast<uint8_t>(100 + k), static_cast<uint8_t>(200 - 2 * y)};
                dram.write(kChroma + uint64_t{y} * kStride + 2 * k, cbcr, 2);
            }
        poke(blk(0x00), B::kMode420 << 4);
        poke(blk(0x04), kW | kH << 16);
        window(0, 0, kW, kH, kW, kH);
        steps(16384, 8192);
        poke(blk(0x70), 1);  // conversion bypassed: Y, Cb, Cr come out as R, G, B
        const uint64_t y = B::kLumaDma[p], c = B::kChromaDma[p], o = B::kOutDma[p];
        poke(y + 0, 1), poke(y + 12, B::kFormat8 << 8), poke(y + 16, kLuma), poke(y + 20, kStride);
        poke(y + 32, kW), poke(y + 36, kH);
        poke(c + 0, 1), poke(c + 12, B::kFormat8 << 8), poke(c + 16, kChroma), poke(c + 20, kStride);
        poke(c + 28, kW | kH << 16);
        poke(o + 0, 1), poke(o + 16, B::kFormatOut << 8), poke(o + 20, kOut), poke(o + 24, kOutStride);
        poke(o + 32, kW | kH << 16);
    }
    void window(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t ow, uint32_t oh) {
        poke(blk(0x50), x | y << 16), poke(blk(0x54), w | h << 16), poke(blk(0x4C), ow | oh << 16);
    }
    void steps(uint32_t luma, uint32_t chroma) {
        poke(blk(0x64), luma | luma << 16), poke(blk(0x68), chroma | chroma << 16);
    }
    void run() { pipe.run(B::kSource0 + p, bank); }
    uint32_t out(uint32_t x, uint32_t y) {
        uint32_t v = 0;
        dram.read(kOut + uint64_t{y} * kOutStride + 4 * x, &v, 4);
        return v;
    }
    static uint32_t word(uint32_t r, uint32_t g, uint32_t b) { return 0xFFu << 24 | r << 16 | g << 8 | b; }
};

TEST(CvPipeBlock, AWindowAtUnitStepSamplesEachPlaneOnItsOwnGrid) {
    Pipe t;
    t.window(6, 2, 20, 8, 20, 8);
    t.run();
    ASSERT_TRUE(t.pipe.last(1).written) << t.pipe.last(1).note;
    EXPECT_EQ(t.pipe.runs(0), 0u);
    // Output (i, j) is luma (6 + i, 2 + j); its chroma lies at i / 2 - 1/4 of
    // the chroma window (from pair 3, row 1), held at the window's edge.
    auto round = [](double v) { return static_cast<uint32_t>(std::floor(v + 0.5)); };
    auto at = [](uint32_t i) { return std::max(0.0, i / 2.0 - 0.25); };
    for (uint32_t j : {0u, 3u, 7u})
        for (uint32_t i : {0u, 1u, 9u, 19u})
            EXPECT_EQ(t.out(i, j), Pipe::word(3 * (6 + i) + 5 * (2 + j), round(103 + at(i)), round(198 - 2 * at(j))))
                << i << "," << j;
}

TEST(CvPipeBlock, DmaBordersMoveEveryPlanesFirstPixel) {
    Pipe plain, moved;
    plain.run();
    // Each base a line and 64 pixels early (the DMAs keep whole 64 bytes),
    // the borders bringing it back; the output two lines and 8 pixels on.
    const uint64_t y = B::kLumaDma[1], c = B::kChromaDma[1], o = B::kOutDma[1];
    moved.poke(y + 16, kLuma - kStride - 64), moved.poke(y + 24, 64), moved.poke(y + 28, 1);
    moved.poke(c + 16, kChroma - 2 * kStride - 64), moved.poke(c + 24, 64 | 2u << 16);
    moved.poke(o + 28, 8 | 2u << 16);
    moved.run();
    ASSERT_TRUE(moved.pipe.last(1).written) << moved.pipe.last(1).note;
    for (uint32_t j : {0u, 5u, 13u})
        for (uint32_t i : {0u, 7u, 40u, 55u}) {
            uint32_t v = 0;
            moved.dram.read(kOut + uint64_t{2 + j} * kOutStride + 4 * (8 + i), &v, 4);
            EXPECT_EQ(v, plain.out(i, j)) << i << "," << j;
        }
}

TEST(CvPipeBlock, PhasesAndStepsPlaceSamplesBetweenPixels) {
    Pipe t;
    // Half-pixel phase at unit step: the mean of two neighbours; the last
    // output past the window's edge holds the edge sample.
    t.window(0, 0, 8, 8, 8, 8);
    t.poke(t.blk(0x5C), 8);  // luma x: 8/16
    t.run();
    ASSERT_TRUE(t.pipe.last(1).written) << t.pipe.last(1).note;
    EXPECT_EQ(t.out(2, 0) >> 16 & 0xFF, 3u * 2 + 2u);  // (6 + 9) / 2 = 7.5 -> 8 (16-bit 0x780, rounded)
    EXPECT_EQ(t.out(7, 0) >> 16 & 0xFF, 3u * 7);
    // Step 2 with phase 0: centres at 0.5 + 2 i, half-way between pixels 2i and 2i+1.
    Pipe d;
    d.window(0, 0, 16, 16, 8, 8);
    d.steps(32768, 16384);
    d.run();
    ASSERT_TRUE(d.pipe.last(1).written);
    EXPECT_EQ(d.out(3, 0) >> 16 & 0xFF, 6u * 3 + 4);  // the mean of luma (6, 0), (7, 0), (6, 1), (7, 1)
}

TEST(CvPipeBlock, TheConversionAppliesOffsetsMatrixAndLimits) {
    Pipe t;
    t.window(0, 0, 2, 2, 1, 1);
    const uint8_t y = 100, cbcr[2] = {178, 128};
    t.dram.write(kLuma, &y, 1), t.dram.write(kLuma + 1, &y, 1);
    t.dram.write(kLuma + kStride, &y, 1), t.dram.write(kLuma + kStride + 1, &y, 1);
    t.dram.write(kChroma, cbcr, 2);
    t.poke(t.blk(0x70), 0);
    const uint32_t centre = 0x20000 - 32768;
    t.poke(t.blk(0x7C), 0), t.poke(t.blk(0x80), centre), t.poke(t.blk(0x84), centre);
    const int16_t m[9] = {4096, 0, 5743, 4096, -1410, -2925, 4096, 7285, 0};
    for (unsigned k = 0; k < 9; ++k) t.poke(t.blk(0x88 + 4 * k), static_cast<uint16_t>(m[k]));
    for (unsigned k = 0; k < 3; ++k) t.poke(t.blk(0xC4 + 4 * k), 0xFFFF);
    t.run();
    ASSERT_TRUE(t.pipe.last(1).written) << t.pipe.last(1).note;
    // R = Y, G = Y - 0.344 x 50, B = Y + 1.779 x 50.
    EXPECT_EQ(t.out(0, 0), Pipe::word(100, 83, 189));
    // An output offset of -20 codes and an upper limit of 150 codes.
    t.poke(t.blk(0xAC), 0x20000 - 20 * 256), t.poke(t.blk(0xCC), 150 * 256);
    t.run();
    EXPECT_EQ(t.out(0, 0), Pipe::word(80, 83, 150));
}

TEST(CvPipeBlock, TheOutputIsCutToItsDma) {
    Pipe t;
    t.poke(B::kOutDma[1] + 32, 5 | 3u << 16);
    const uint32_t guard = 0x12345678;
    t.dram.write(kOut + 4 * 5, &guard, 4), t.dram.write(kOut + 3 * kOutStride, &guard, 4);
    t.run();
    ASSERT_TRUE(t.pipe.last(1).written);
    EXPECT_EQ(t.out(5, 0), guard);
    EXPECT_EQ(t.out(0, 3), guard);
    EXPECT_EQ(t.out(4, 2) >> 16 & 0xFF, 3u * 4 + 5u * 2);
}

TEST(CvPipeBlock, RunsItCannotServeWriteNothing) {
    struct Case {
        const char* note;
        uint64_t at;  // a register of pipe 1, bank 1
        uint32_t value;
    };
    const Case cases[] = {
        {"mode 2 is not modelled", B::kBlock[1] + 0x00, 2u << 4},
        {"input DMA disabled", B::kChromaDma[1], 0},
        {"output DMA disabled", B::kOutDma[1], 0},
        {"size is not the luma DMA's", B::kLumaDma[1] + 36, kH - 1},
        {"odd source width (chroma comes in pairs)", B::kBlock[1] + 0x04, (kW - 1) | kH << 16},
        {"input format 9 has no reading", B::kLumaDma[1] + 12, 9u << 8},
        {"output format is not 9", B::kOutDma[1] + 16, 20u << 8},
        {"window outside the source", B::kBlock[1] + 0x50, 1},
        {"no output size", B::kBlock[1] + 0x4C, 0},
        {"luma outside DRAM", B::kLumaDma[1] + 16, 0x3FFFC0},
        {"chroma outside DRAM", B::kChromaDma[1] + 20, 0x10000000},
        {"output outside DRAM", B::kOutDma[1] + 20, 0x3FFFC0},
    };
    for (const Case& c : cases) {
        Pipe t;
        const uint32_t guard = 0xA5A5A5A5;
        t.dram.write(kOut, &guard, 4);
        t.poke(c.at, c.value);
        t.run();
        EXPECT_FALSE(t.pipe.last(1).written) << c.note;
        EXPECT_EQ(t.pipe.last(1).note, c.note);
        EXPECT_EQ(t.out(0, 0), guard) << c.note;
    }
}

}  // namespace
}  // namespace sim
