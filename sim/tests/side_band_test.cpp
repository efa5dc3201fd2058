// The side-band inputs and outputs as a frame of one stream id passes:
// only a routed stream reaches an output (its sync and time code), only an
// armed input's frame becomes a packet, and the DMA never writes past its
// length, the stream size or the memory.
#include "sim/devices/side_band_block.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using sim::SideBandBlock;

constexpr unsigned kIn = 3, kOut = 3;
constexpr uint8_t kId = 8;
constexpr uint64_t kInWindow = SideBandBlock::kInWindow0 + SideBandBlock::kStride * kIn,
                   kOutWindow = SideBandBlock::kOutWindow0 + SideBandBlock::kStride * kOut,
                   kGo = SideBandBlock::kGo0 + 4 * kIn, kOutStatus = SideBandBlock::kOutStatus0 + 8 * kOut,
                   kDma = SideBandBlock::kOutDma0 + 0x2A0, kBase = 0x1000;

struct Rig {
    sim::Clock clock{24000000};
    sim::Dram dram{1u << 20};
    sim::RegisterFile isp;
    sim::FeConfigBlock config{isp, [](unsigned, bool) {}};
    SideBandBlock bands{clock, dram, isp, config};
    std::vector<uint8_t> bytes;
    // Input 3 on, its select 2 taking id 8 to output 3, which its go feeds;
    // the output's DMA on at kBase for 256 bytes of a 256-byte stream.
    Rig() {
        isp.poke(kInWindow, 1);
        isp.poke(kInWindow + 4 + 4 * 2, uint32_t{kId} << 6 | kOut << 3 | 1);
        isp.poke(kGo, 1u << (4 + kOut));
        isp.poke(kDma, 1);
        isp.poke(kDma + 0x10, kBase);
        isp.poke(kDma + 0x14, 256 / 8);
        isp.poke(kOutWindow + SideBandBlock::kStreamSize, 256 / 16);
        for (unsigned i = 0; i < 100; ++i) bytes.push_back(static_cast<uint8_t>(i + 1));
    }
    void go() {
        isp.poke(kGo, isp.reg(kGo) | 1);
        bands.on_write(kGo, isp.reg(kGo));
    }
    uint32_t take(uint64_t status) {
        const uint32_t v = config.status(status);
        config.on_write(status, v);
        return v;
    }
    void frame() {
        bands.frame_start(kIn, kId);
        bands.frame_end(kIn, kId, bytes);
    }
};

TEST(SideBand, OnlyARoutedStreamReachesItsOutput) {
    struct Case {
        const char* what;
        uint64_t at;
        uint32_t value;
        uint8_t id;
    } cases[] = {
        {"routed", 0, 0, kId},
        {"input off", kInWindow, 0, kId},
        {"select off", kInWindow + 12, uint32_t{kId} << 6 | kOut << 3, kId},
        {"another id", 0, 0, 9},
        {"go feeds another output", kGo, 1u << 4, kId},
        {"select names another output", kInWindow + 12, uint32_t{kId} << 6 | 1u << 3 | 1, kId},
    };
    for (const Case& c : cases) {
        Rig r;
        if (c.at) r.isp.poke(c.at, c.value);
        r.clock.advance_to(0x123456789ull);
        r.go();
        r.bands.frame_start(kIn, c.id);
        const bool routed = &c == &cases[0];
        EXPECT_EQ(r.take(kOutStatus), routed ? SideBandBlock::kSync : 0u) << c.what;
        EXPECT_EQ(r.bands.syncs(kOut), routed ? 1u : 0u) << c.what;
        if (routed) {
            EXPECT_EQ(r.isp.reg(SideBandBlock::kTimeCode0 + 8 * kOut), 0x23456789u);
            EXPECT_EQ(r.isp.reg(SideBandBlock::kTimeCode0 + 8 * kOut + 4), 0x1u);
        }
        r.bands.frame_end(kIn, c.id, r.bytes);
        EXPECT_EQ(r.take(kOutStatus), routed ? SideBandBlock::kPacket : 0u) << c.what;
    }
}

TEST(SideBand, OnlyAnArmedFrameBecomesAPacket) {
    Rig r;
    r.frame();  // never armed
    EXPECT_EQ(r.take(kOutStatus), SideBandBlock::kSync);
    EXPECT_EQ(r.bands.dropped(kIn), 1u);
    r.bands.frame_start(kIn, kId);
    r.go();  // armed within a frame: that frame is still dropped
    EXPECT_EQ(r.isp.reg(kGo + SideBandBlock::kBusy), 0u);
    r.bands.frame_end(kIn, kId, r.bytes);
    EXPECT_EQ(r.bands.dropped(kIn), 2u);
    EXPECT_EQ(r.bands.packets(kOut), 0u);
    r.take(kOutStatus);
    r.bands.frame_start(kIn, kId);  // the next frame is taken whole
    EXPECT_EQ(r.isp.reg(kGo + SideBandBlock::kBusy), 1u);
    r.bands.frame_end(kIn, kId, r.bytes);
    EXPECT_EQ(r.take(kOutStatus), SideBandBlock::kSync | SideBandBlock::kPacket);
    EXPECT_EQ(r.isp.reg(kOutWindow + SideBandBlock::kPacketBytes), 100u);
    EXPECT_EQ(r.isp.reg(kGo) & 1, 0u);
    EXPECT_EQ(r.isp.reg(kGo + SideBandBlock::kBusy), 0u);
    std::vector<uint8_t> got(100);
    r.dram.read(kBase, got.data(), got.size());
    EXPECT_EQ(got, r.bytes);
    r.frame();  // the go was used up
    EXPECT_EQ(r.bands.packets(kOut), 1u);
}

// The DMA writes at most its length and the stream size, inside memory;
// a packet it could not write whole says so.
TEST(SideBand, TheDmaStaysInsideItsLengthAndTheMemory) {
    struct Case {
        const char* what;
        uint64_t at;
        uint32_t value;
        uint32_t written, status;
    } cases[] = {
        {"all of it", 0, 0, 100, SideBandBlock::kPacket},
        {"dma off", kDma, 0, 0, SideBandBlock::kPacket},
        {"length of 64", kDma + 0x14, 64 / 8, 64, SideBandBlock::kPacket | SideBandBlock::kOverflow},
        {"stream of 32", kOutWindow + SideBandBlock::kStreamSize, 32 / 16, 32,
         SideBandBlock::kPacket | SideBandBlock::kOverflow},
        {"past the memory", kDma + 0x10, (1u << 20) - 64, 0, SideBandBlock::kPacket | SideBandBlock::kOverflow},
    };
    for (const Case& c : cases) {
        Rig r;
        if (c.at) r.isp.poke(c.at, c.value);
        r.go();
        r.frame();
        EXPECT_EQ(r.take(kOutStatus), SideBandBlock::kSync | c.status) << c.what;
        EXPECT_EQ(r.isp.reg(kOutWindow + SideBandBlock::kPacketBytes), c.written) << c.what;
        std::vector<uint8_t> got(101);
        r.dram.read(kBase, got.data(), got.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], i < c.written && c.at != kDma + 0x10 ? r.bytes[i] : 0) << c.what << " byte " << i;
    }
}

}  // namespace
