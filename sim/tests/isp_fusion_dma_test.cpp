// The back end's temporal-fusion channels: the frame's pyramid written
// and read back, the references read before they are written, and the
// channels it cannot serve.
#include "sim/devices/isp_fusion_dma.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/core/dram.h"
#include "sim/devices/isp_back_end.h"
#include "sim/devices/neural/register_file.h"

namespace sim {
namespace {

// Both tables run in the same order: scale 0 luma, scale 1 luma, scale 1 chroma, scale 2 luma.
// Index i therefore pairs a write channel with the read channel that takes its data back, and
// matches raster_write[i] and raster_read[i].
constexpr uint64_t kRasterWrite[] = {0x3501A4, 0x3501F8, 0x35024C, 0x3502A0};
constexpr uint64_t kRasterRead[] = {0x340110, 0x340154, 0x340198, 0x3401DC};
// The digit is the scale, not the result index: scale 2 is checked through element 3 of the
// reference arrays and scale 0 through element 0.
constexpr uint64_t kRefWrite2 = 0x350568, kRefRead2 = 0x340428, kRefWrite0 = 0x3503F4;

// Holds the registers, 1 MiB of DRAM and the picture handed to the model. DRAM and registers
// persist across runs of one Rig, which the reference test relies on; the tests also count on DRAM
// reading 0 before anything is written.
struct Rig {
    Dram dram{1u << 20};
    RegisterFile space;
    std::vector<uint8_t> y, uv;
    uint32_t width = 64, height = 32;

    // A kind-4 (write) or kind-0 (read) channel of `w` x `h` at `address`.
    void channel(uint64_t block, bool kind4, uint32_t address, uint32_t stride, uint32_t w, uint32_t h,
                 uint32_t position = 0) {
        // A write block has one more word before its format than a read block, so every later
        // field shifts by one: the size is word 8 for a write and word 7 for a read.
        const unsigned f = kind4 ? 4 : 3;
        auto put = [&](unsigned word, uint32_t v) { space.poke(block + 4 * word, v); };
        put(0, 1);
        put(f, 70u << 8);
        put(f + 1, address);
        put(f + 2, stride);
        // The row sits in the upper half, so 4 << 16 means row 4.
        put(f + 3, position);
        put(f + 4, w | h << 16);
    }
    void picture(uint32_t seed) {
        y.resize(size_t{width} * height);
        uv.resize(size_t{width} * height / 2);
        // The seed changes both the step and the offset, so successive runs store different levels
        // and their sums can be told apart.
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = static_cast<uint8_t>((i * (7 + seed) + seed * 13 + i / width * 3) & 0xFF);
        // Even bytes (Cb) stay within 30 to 118 and odd bytes (Cr) within 151 to 200. The ranges
        // never meet, so swapped or mixed components show up, and no chroma sample is 0.
        for (size_t i = 0; i < uv.size(); ++i) uv[i] = static_cast<uint8_t>(i & 1 ? 200 - (i / 2) % 50 : 30 + i % 90);
    }
    IspFusionDma::Result run() { return IspFusionDma::run(space, dram, 0, {y, uv, width, height, height / 2}); }
    uint8_t at(uint64_t a) {
        uint8_t v;
        dram.read(a, &v, 1);
        return v;
    }
};

// A plane halved: each sample the rounded-half-up mean of its 2 x 2 block.
std::vector<uint8_t> halved(const std::vector<uint8_t>& p, uint32_t w, uint32_t h) {
    std::vector<uint8_t> out(size_t{w / 2} * (h / 2));
    for (uint32_t r = 0; r < h / 2; ++r)
        for (uint32_t c = 0; c < w / 2; ++c) {
            const uint32_t s = p[2 * r * w + 2 * c] + p[2 * r * w + 2 * c + 1] + p[(2 * r + 1) * w + 2 * c] +
                               p[(2 * r + 1) * w + 2 * c + 1];
            // Adding 2 before dividing rounds halves up: samples 1, 2, 1, 2 sum to 6 and give 2,
            // where plain division would give 1.
            out[r * (w / 2) + c] = static_cast<uint8_t>((s + 2) / 4);
        }
    return out;
}

// The raster pyramid: scale 0 the picture, scale 1 its luma halved and
// the halved Cb and Cr interleaved on half the lines, scale 2 halved
// again, at each channel's stride; each read-back adds up what its twin
// wrote.
TEST(IspFusionDma, TheRasterPyramidIsWrittenByLevelAndReadBack) {
    Rig r;
    r.picture(1);
    // The bases are 0x10000 apart and the largest level takes 32 lines of 128 bytes, 0x1000 in
    // all, so no level can overwrite another.
    const uint32_t base[4] = {0x10000, 0x20000, 0x30000, 0x40000};
    const uint32_t size[4][2] = {{64, 32}, {32, 16}, {32, 16}, {16, 8}};
    for (unsigned i = 0; i < 4; ++i) {
        r.channel(kRasterWrite[i], true, base[i], 128, size[i][0], size[i][1]);
        // The read shares its twin's address, stride and size. Its sum can match within this
        // single run only if the raster writes come before the raster reads, the opposite order to
        // the references.
        r.channel(kRasterRead[i], false, base[i], 128, size[i][0], size[i][1]);
    }
    const IspFusionDma::Result res = r.run();
    // Scale 2 comes from the already rounded scale 1, not straight from the picture; averaging 4 x
    // 4 blocks in one step could round differently.
    const std::vector<uint8_t> y1 = halved(r.y, 64, 32), y2 = halved(y1, 32, 16);
    // Cb and Cr are split before halving because a 2 x 2 block of the interleaved plane would
    // average the two together.
    std::vector<uint8_t> cb(32 * 16), cr(32 * 16);
    for (size_t i = 0; i < cb.size(); ++i) cb[i] = r.uv[2 * i], cr[i] = r.uv[2 * i + 1];
    const std::vector<uint8_t> cb1 = halved(cb, 32, 16), cr1 = halved(cr, 32, 16);
    uint64_t sums[4] = {};
    for (uint32_t row = 0; row < 32; ++row)
        for (uint32_t x = 0; x < 64; ++x) {
            ASSERT_EQ(r.at(base[0] + row * 128 + x), r.y[row * 64 + x]) << row << "," << x;
            sums[0] += r.y[row * 64 + x];
        }
    for (uint32_t row = 0; row < 16; ++row)
        for (uint32_t x = 0; x < 32; ++x) {
            ASSERT_EQ(r.at(base[1] + row * 128 + x), y1[row * 32 + x]) << "scale 1 " << row << "," << x;
            sums[1] += y1[row * 32 + x];
        }
    for (uint32_t row = 0; row < 8; ++row)
        for (uint32_t x = 0; x < 32; ++x) {
            // Each pair of output bytes shares one column of the halved planes: x = 5 is odd, so
            // it takes cr1 at column 2.
            const uint8_t want = x & 1 ? cr1[row * 16 + x / 2] : cb1[row * 16 + x / 2];
            ASSERT_EQ(r.at(base[2] + row * 128 + x), want) << "chroma " << row << "," << x;
            sums[2] += want;
        }
    EXPECT_EQ(r.at(base[2] + 8 * 128), 0u) << "chroma on half the lines";
    for (uint32_t row = 0; row < 8; ++row)
        for (uint32_t x = 0; x < 16; ++x) sums[3] += y2[row * 16 + x];
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_TRUE(res.raster_write[i].moved) << i;
        EXPECT_EQ(res.raster_write[i].sum, sums[i]) << i;
        EXPECT_EQ(res.raster_read[i].sum, sums[i]) << i << ": the read-back";
    }
    const std::string line = IspFusionDma::line(res);
    // rfind from position 0 compared with 0 is a starts-with test, so the writes must lead the
    // line and in channel order.
    EXPECT_EQ(line.rfind("; fusion 163 64x32 sum " + std::to_string(sums[0]) + ", 164 32x16 sum ", 0), 0u) << line;
    EXPECT_NE(line.find(", 126 64x32 sum " + std::to_string(sums[0])), std::string::npos) << line;
    EXPECT_EQ(IspFusionDma::line(IspFusionDma::Result{}), "") << "nothing on, nothing said";
}

// A reference is read before it is written: each run's read adds up the
// level the run before wrote, at the ring row its position names.
TEST(IspFusionDma, AReferenceReadTakesWhatThePreviousRunWrote) {
    Rig r;
    // Read and write name the same 16 x 8 area, the 64 x 32 picture halved twice, so the order of
    // the two decides what the read sums.
    r.channel(kRefRead2, false, 0x50000, 64, 16, 8, 4 << 16);
    r.channel(kRefWrite2, true, 0x50000, 64, 16, 8, 4 << 16);
    uint64_t written[3] = {};
    for (uint32_t run = 0; run < 3; ++run) {
        r.picture(run + 5);
        const IspFusionDma::Result res = r.run();
        ASSERT_TRUE(res.reference_write[3].moved);
        written[run] = res.reference_write[3].sum;
        // Were the write done first, the sum would be written[run], the current picture's. The
        // first run reads DRAM still at 0.
        if (run) EXPECT_EQ(res.reference_read[3].sum, written[run - 1]) << run;
        else EXPECT_EQ(res.reference_read[3].sum, 0u) << "nothing written yet";
    }
    // Without differing sums, the comparison with the previous run would hold whichever order was
    // used.
    EXPECT_NE(written[1], written[2]) << "each run's own picture";
    // Row 4 at stride 64 starts at 0x50100; this byte, at 0x500C0, lies one row above it.
    EXPECT_EQ(r.at(0x50000 + 3 * 64), 0u) << "the rows above the position untouched";
}

// Channels the model cannot serve move nothing, say why, and leave DRAM
// alone; their neighbours still move.
TEST(IspFusionDma, ChannelsItCannotServeMoveNothing) {
    struct Case {
        const char* what;
        uint32_t address, stride, w, h;
        bool compressed;
        const char* note;
    };
    // Each case breaks one condition and keeps the rest valid, so the note can have one cause
    // only. At 0xFFFC0 just 64 bytes of DRAM remain: the first line fits and the second, 128 bytes
    // on, does not.
    const Case cases[] = {
        {"no level's size", 0x10000, 128, 48, 32, false, "not a level"},
        {"a stride below the line", 0x10000, 0, 64, 32, false, "stride below the line"},
        {"past DRAM", 0xFFFC0, 128, 64, 32, false, "outside DRAM"},
        {"compressed", 0x10000, 128, 64, 32, true, "compressed layout not modelled"},
    };
    for (const Case& c : cases) {
        Rig r;
        r.picture(2);
        r.channel(kRefWrite0, true, c.address, c.stride, c.w, c.h);
        if (c.compressed) r.space.poke(kRefWrite0 + 0x54, 1);
        // This valid channel comes after the refused one in the result array, so it also shows
        // that a refusal does not end the pass.
        r.channel(kRefWrite2, true, 0x30000, 64, 16, 8);
        const IspFusionDma::Result res = r.run();
        // A refused channel still counts as on, which is what lets the report line name it with
        // its reason.
        EXPECT_TRUE(res.reference_write[0].on) << c.what;
        EXPECT_FALSE(res.reference_write[0].moved) << c.what;
        EXPECT_EQ(res.reference_write[0].note, c.note) << c.what;
        // The picture's first sample is 26 for seed 2, so a luma level copied to this address
        // would leave a nonzero byte.
        EXPECT_EQ(r.at(0x10000), 0u) << c.what;
        EXPECT_TRUE(res.reference_write[3].moved) << c.what;
        EXPECT_NE(IspFusionDma::line(res).find("170 " + std::to_string(c.w) + "x" + std::to_string(c.h) +
                                               " not moved: " + c.note),
                  std::string::npos)
            << IspFusionDma::line(res);
    }
}

}  // namespace
}  // namespace sim
