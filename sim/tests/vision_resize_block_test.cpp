// The vision statistics block's model at its edges: the DMA writes no more
// than its own size whatever the resizer gives; a frame it cannot serve is
// not written and still raises its DMA done; a frame not routed to the
// pipe, or selected from another interface, runs nothing.
#include "sim/devices/vision_resize_block.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sim {
namespace {

constexpr uint64_t kOut = 0x100000, kStride = 512;
constexpr uint32_t kRoute = 1u << VisionResizeBlock::kRouteBit0, kDone = 1u << VisionResizeBlock::kDoneBit0;

struct Block {
    Block() {
        const uint64_t v = VisionResizeBlock::kWindow0, r = v + VisionResizeBlock::kResizer,
                       d = v + VisionResizeBlock::kOutDma;
        isp.poke(v, 640 | 480u << 16);
        isp.poke(r + 0x04, 320 | 240u << 16);
        isp.poke(r + 0x08, 216 | 256u << 16);  // the resizer's picture: larger than the DMA's
        isp.poke(r + 0x14, 320 * 65536 / 216);
        isp.poke(r + 0x18, 240 * 65536 / 256);
        isp.poke(d + 0x00, 1);
        isp.poke(d + 0x10, 3u << 8 | 1u << 16);
        isp.poke(d + 0x14, static_cast<uint32_t>(kOut));
        isp.poke(d + 0x18, static_cast<uint32_t>(kStride));
        isp.poke(d + 0x20, 200 | 100u << 16);
        isp.poke(VisionResizeBlock::kInputSelect0, VisionResizeBlock::kSelectFromSif0);
        f.width = 640, f.height = 480, f.bits = 10;
        f.pixels.assign(size_t{640} * 480, 512);
        std::memset(dram.master_view(kOut, kStride * 300), 0xEE, kStride * 300);
    }
    Dram dram{4u << 20};
    RegisterFile isp;
    FeConfigBlock config{isp, [](unsigned, bool) {}};
    VisionResizeBlock block{dram, isp, config};
    SensorFrame f;
};

TEST(VisionResizeBlock, TheDmaWritesItsOwnSizeAndNoMore) {
    Block b;
    b.block.frame(0, 0, kRoute, b.f);
    const VisionResizeBlock::Run& r = b.block.last(0);
    ASSERT_TRUE(r.written) << r.note;
    EXPECT_EQ(r.dma_width, 200u);
    EXPECT_EQ(r.dma_height, 100u);
    const uint8_t* m = b.dram.master_view(kOut, kStride * 300);
    uint16_t first, last;
    std::memcpy(&first, m, 2);
    std::memcpy(&last, m + kStride * 99 + 2 * 199, 2);
    EXPECT_EQ(first, 512u << 4);  // 10 bits at 14
    EXPECT_EQ(last, 512u << 4);
    EXPECT_EQ(m[2 * 200], 0xEE);        // past the row
    EXPECT_EQ(m[kStride * 100], 0xEE);  // past the last row
    EXPECT_TRUE(b.config.status(VisionResizeBlock::kDone) & kDone);
}

TEST(VisionResizeBlock, AFrameItCannotServeIsNotWrittenAndStillEnds) {
    struct sCase {
        const char* name;
        uint64_t reg;
        uint32_t value;
    };
    const uint64_t v = VisionResizeBlock::kWindow0, d = v + VisionResizeBlock::kOutDma;
    const sCase cases[] = {
        {"an input size not the frame's", v, 640 | 479u << 16},
        {"a disabled DMA", d + 0x00, 0},
        {"a stride shorter than the row", d + 0x18, 256},
        {"memory outside DRAM", d + 0x14, 0xFFFFFFC0u},
        {"a source larger than the frame", v + VisionResizeBlock::kResizer + 0x04, 641 | 480u << 16},
    };
    for (const sCase& k : cases) {
        Block b;
        b.isp.poke(k.reg, k.value);
        b.block.frame(0, 0, kRoute, b.f);
        EXPECT_FALSE(b.block.last(0).written) << k.name;
        EXPECT_FALSE(b.block.last(0).note.empty()) << k.name;
        EXPECT_EQ(b.dram.master_view(kOut, 1)[0], 0xEE) << k.name;
        EXPECT_TRUE(b.config.status(VisionResizeBlock::kDone) & kDone) << k.name;
    }
}

TEST(VisionResizeBlock, OnlyAFrameRoutedToThePipeFromItsSelectedInterfaceRuns) {
    Block b;
    b.block.frame(0, 0, 0, b.f);       // not routed to 552
    b.block.frame(1, 0, kRoute, b.f);  // interface 1, the pipe selects 0
    EXPECT_EQ(b.block.runs(0), 0u);
    EXPECT_FALSE(b.config.status(VisionResizeBlock::kDone) & kDone);
    b.block.frame(0, 0, kRoute << 1, b.f);  // pipe 1's route: block 1, its select 0
    EXPECT_EQ(b.block.runs(1), 0u);
}

}  // namespace
}  // namespace sim
