// The auxiliary pyramid's chroma slots: each takes its level's CbCr, the
// picture's Cb and Cr planes halved once more than the level's luma;
// anything it cannot place is noted, not written.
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

constexpr uint64_t kRaw = 0x10000, kLuma = 0x40000, kChroma = 0x60000, kSlots = 0x80000, kSlotStride = 0x1000;
constexpr uint32_t kW = 64, kH = 32, kSource = 7, kFill = 0xA5;

struct Rig {
    Clock clock{24000000};
    Dram dram{1u << 20};
    RegisterFile space;
    FeConfigBlock config{space, [](unsigned, bool) {}};
    IspBackEnd be{clock, dram, space, config};

    void put(uint64_t block, unsigned word, uint32_t v) { space.poke(block + 4 * word, v); }
    // A 64 x 32 RAW16 frame of varied colour into a 64 x 32 picture of `format`.
    explicit Rig(uint32_t format = 20) {
        const uint64_t b = IspBackEnd::raw_read_block(kSource);
        put(b, 0, 1), put(b, 3, 2 | 4 << 8), put(b, 4, uint32_t(kRaw)), put(b, 5, 2 * kW), put(b, 7, kW | kH << 16);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const uint16_t v = static_cast<uint16_t>(3000 + 700 * x + 1100 * y + ((x ^ y) & 1) * 9000);
                dram.write(kRaw + 2 * kW * y + 2 * x, &v, 2);
            }
        for (auto [block, at] : {std::pair<uint64_t, uint64_t>{0x330000, kLuma}, {0x330060, kChroma}})
            put(block, 0, 1), put(block, 4, 2 | format << 8), put(block, 5, uint32_t(at)), put(block, 6, kW),
                put(block, 8, kW | kH << 16);
        put(IspBackEnd::kRawFirstPixel, 0, IspBackEnd::kFirstGr);
        put(IspBackEnd::kWbgBlock, 0, 1);
        std::vector<uint8_t> fill(4 * kSlotStride, kFill);
        dram.write(kSlots, fill.data(), fill.size());
    }
    // Chroma slot k: `w` x `h` at (x, y) of a `stride`-byte buffer of its own.
    void slot(uint32_t k, uint32_t w, uint32_t h, uint32_t format = 22, uint32_t stride = 64, uint32_t x = 0,
              uint32_t y = 0) {
        const uint64_t b = IspBackEnd::kPyrChromaBlock + k * IspBackEnd::kPyrSlotStride;
        put(b, 0, 1), put(b, 4, format << 8), put(b, 5, uint32_t(kSlots + k * kSlotStride)), put(b, 6, stride),
            put(b, 7, x | y << 16), put(b, 8, w | h << 16);
    }
    const IspBackEnd::Run& run() {
        space.poke(0x14C + 4 * kSource, 1u << 12);
        space.poke(0x308 + 4 * kSource, 1);
        EXPECT_TRUE(be.go(kSource, 1));
        clock.advance_to(clock.now() + clock.us_to_ticks(IspBackEnd::kRunUs));
        clock.fire_due();
        return be.last();
    }
    uint8_t at(uint64_t a) {
        uint8_t v = 0;
        dram.read(a, &v, 1);
        return v;
    }
};

// The picture's plane halved as the pyramid halves: rounded-half-up means
// of 2 x 2 blocks, the last row and column repeated where a size is odd.
std::vector<int> halved(const std::vector<int>& p, uint32_t w, uint32_t h, uint32_t* ow, uint32_t* oh) {
    *ow = (w + 1) / 2, *oh = (h + 1) / 2;
    std::vector<int> o(size_t{*ow} * *oh);
    auto v = [&](uint32_t x, uint32_t y) { return p[size_t{std::min(y, h - 1)} * w + std::min(x, w - 1)]; };
    for (uint32_t y = 0; y < *oh; ++y)
        for (uint32_t x = 0; x < *ow; ++x)
            o[size_t{y} * *ow + x] =
                (v(2 * x, 2 * y) + v(2 * x + 1, 2 * y) + v(2 * x, 2 * y + 1) + v(2 * x + 1, 2 * y + 1) + 2) / 4;
    return o;
}

TEST(IspBackEndPyramid, EachChromaSlotHoldsItsLevelsCbCrHalvedFromThePicture) {
    Rig r;
    r.slot(1, 16, 8, 22, 64, 4, 1);  // level 1 (16 x 8: 4 lines of 16 bytes) at (4, 1)
    r.slot(0, 32, 16);               // level 0 (32 x 16)
    const IspBackEnd::Run& run = r.run();
    ASSERT_TRUE(run.wrote) << run.note;
    EXPECT_EQ(run.pyramid_chroma, 3u) << run.pyramid_note;
    EXPECT_EQ(run.pyramid_note, "");
    // The picture's own Cb and Cr (32 x 16 each), as DMA 199 wrote them.
    std::vector<int> cb(32 * 16), cr(32 * 16);
    for (size_t i = 0; i < cb.size(); ++i) cb[i] = r.at(kChroma + 2 * i), cr[i] = r.at(kChroma + 2 * i + 1);
    uint32_t w = 32, h = 16;
    for (uint32_t k = 0; k < 2; ++k) {
        uint32_t nw = 0, nh = 0;
        cb = halved(cb, w, h, &nw, &nh);
        cr = halved(cr, w, h, &w, &h);
        const uint64_t base = kSlots + k * kSlotStride + (k ? 64 * 1 + 4 : 0);
        uint64_t sum = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < 2 * w; ++x) {
                const int want = (x & 1 ? cr : cb)[size_t{y} * w + x / 2];
                ASSERT_EQ(r.at(base + 64 * y + x), want) << "level " << k << " at " << x << "," << y;
                sum += static_cast<uint64_t>(want);
            }
        EXPECT_EQ(run.pyramid_chroma_sum[k], sum);
        // Nothing past the level's lines or its width.
        EXPECT_EQ(r.at(base + 64 * h), kFill) << "level " << k;
        EXPECT_EQ(r.at(base + 2 * w), kFill) << "level " << k;
    }
    EXPECT_NE(
        IspBackEnd::request_line(r.space, 0, run).find(" C0 32x16 sum " + std::to_string(run.pyramid_chroma_sum[0])),
        std::string::npos);
}

TEST(IspBackEndPyramid, AChromaSlotItCannotPlaceIsNotedAndNothingWritten) {
    struct Case {
        const char* name;
        uint32_t picture_format, w, h, format, stride;
        const char* note;
    } cases[] = {
        {"not a level's size", 20, 24, 16, 22, 64, " chroma slot of 24x16 not a level"},
        {"10-bit samples", 20, 32, 16, 23, 64, " chroma level 0 format or stride not modelled"},
        {"stride below the line", 20, 32, 16, 22, 16, " chroma level 0 format or stride not modelled"},
        {"4:2:2 picture", 18, 32, 16, 22, 64, " chroma slots: the picture has no 4:2:0 chroma"},
        {"luma alone", 16, 32, 16, 22, 64, " chroma slots: the picture has no 4:2:0 chroma"},
    };
    for (const Case& c : cases) {
        Rig r(c.picture_format);
        r.slot(0, c.w, c.h, c.format, c.stride);
        const IspBackEnd::Run& run = r.run();
        ASSERT_TRUE(run.wrote) << c.name << ": " << run.note;
        EXPECT_EQ(run.pyramid_chroma, 0u) << c.name;
        EXPECT_EQ(run.pyramid_note, c.note) << c.name;
        EXPECT_EQ(r.at(kSlots), kFill) << c.name;
    }
}

}  // namespace
}  // namespace sim
