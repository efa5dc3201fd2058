// A statistics unit's relayout, laid here from the header layout: groups
// counted or only moved, AF window records with their parts, a header that
// places its results past the buffer; and the colour histogram's copy to
// the host.
#include "camera/frame/blocksetup/stats_output.h"

#include <string.h>

#include <vector>

#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/boot/handshake.h"

namespace camtest {
namespace {

using namespace ridez;

struct Unit {
    // `var`: the misc offset, from the buffer's start (the header's end at
    // least, where the areas begin).
    explicit Unit(uint32_t var = kStatsHeader, bool hist = false)
        : data(uint64_t{var} + 0x8000 + (hist ? kColorHistBytes : 0)) {
        put32(0x3F90, var);
        if (hist) put16(0xAC, 1);
        results = var + (hist ? kColorHistBytes : 0);
    }
    void put16(uint32_t at, uint16_t v) { memcpy(&data[at], &v, 2); }
    void put32(uint32_t at, uint32_t v) { memcpy(&data[at], &v, 4); }
    void group(uint32_t g, bool setA, uint32_t count, bool wide) {
        data[(setA ? 0x84 : 0x8C) + g] = 1;
        put32((setA ? 0x04 : 0x24) + 4 * g, count);
        if (wide) put16(0x108, static_cast<uint16_t>(data[0x108] | 1u << g));
    }
    // Packed bytes from S: each byte its offset from S, plus one, mod 251.
    void pack(uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; ++i) data[results + i] = static_cast<uint8_t>((i + 1) % 251);
    }
    uint8_t at(uint64_t offset) const { return data[results + offset]; }
    std::vector<uint8_t> data;
    uint64_t results;
};

TEST(StatsOutput, GroupsAreMovedWhenEnabledAndCountedOnlyWithResults) {
    Camera c;
    sRelayout r{};
    Unit u(kStatsHeader + 256);
    c.run([&] {
        u.group(2, true, 0, false);   // enabled, no results: moved, not counted
        u.group(0, true, 5, true);    // 96 bytes
        u.group(1, false, 3, false);  // set B, 64 bytes
        u.data[0x94 + 3] = 1;         // AF window 3 with its second and fourth parts
        u.put16(0x10A, 1u << 3);
        u.put16(0x10E, 1u << 3);
        u.pack(96 + 64 + 112 + 48 + 28);
        r = StatsRelayout(u.data.data(), u.data.size());
    });
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.groupsMoved, 3u);
    EXPECT_EQ(r.windowsMoved, 1u);
    EXPECT_EQ(r.packedGroupBytes, 160u);
    // S counts from the buffer's start, as the misc offset does: the 3A
    // cores read group 0 at misc offset + 0x11C0 with no other section on.
    EXPECT_EQ(u.data[kStatsHeader + 256 + 0x11C0], 1u);
    EXPECT_EQ(u.at(kGroupSlots), 1u);          // group 0 from S
    EXPECT_EQ(u.at(kGroupSlots + 96), 97u);    // group 1 after 96 bytes
    EXPECT_EQ(u.at(kGroupSlots + 192), 161u);  // group 2 from where the windows start
    const uint64_t w = kWindowSlots + 3 * kWindowRecord;
    EXPECT_EQ(u.at(w), 161u);                      // first part
    EXPECT_EQ(u.at(w + 112), (161u + 112) % 251);  // second part follows it
    EXPECT_EQ(u.at(w + 160), 0u);                  // no third part: the slot stays
    EXPECT_EQ(u.at(w + 208), (161u + 160) % 251);  // fourth part after the second
}

TEST(StatsOutput, AHeaderPlacingResultsPastTheBufferIsRefusedWhole) {
    Camera c;
    sRelayout huge{}, shortBuffer{};
    std::vector<uint8_t> before;
    bool unchanged = false;
    c.run([&] {
        Unit u(kStatsHeader);
        u.put32(0x3F90, 0xFFFFFF00u);
        u.group(0, true, 1, false);
        before = u.data;
        huge = StatsRelayout(u.data.data(), u.data.size());
        unchanged = u.data == before;
        Unit v;
        v.group(7, true, 1, true);
        v.data[0x94 + 15] = 1;  // slots reach S + 0x14C0 + 15 x 236 + 112
        shortBuffer = StatsRelayout(v.data.data(), kStatsHeader + kWindowSlots + 15 * kWindowRecord + 100);
        sRelayout tiny = StatsRelayout(v.data.data(), kStatsHeader - 1);
        EXPECT_FALSE(tiny.done);
    });
    EXPECT_FALSE(huge.done);
    EXPECT_TRUE(unchanged);
    EXPECT_FALSE(shortBuffer.done);
    EXPECT_EQ(Camera::count("ALGO ERR: statistics results past their"), 2u);
}

TEST(StatsOutput, TheColourHistogramGoesOnlyInsideTheSharedRegion) {
    Camera c;
    eHistCopy none{}, outside{}, copied{}, straddles{};
    uint8_t first = 0, last = 0;
    c.run([&] {
        mapShared();
        RuzSharedRegionSet(kShared, kSharedBytes);
        Unit noHist;
        none = ColorHistCopy(noHist.data.data(), noHist.data.size(), kShared);
        Unit u(kStatsHeader + 128, true);
        u.data[kStatsHeader + 128] = 0x5A, u.data[kStatsHeader + 128 + kColorHistBytes - 1] = 0xA5;
        outside = ColorHistCopy(u.data.data(), u.data.size(), 0x1000);
        straddles = ColorHistCopy(u.data.data(), u.data.size(), kShared + kSharedBytes - kColorHistBytes + 4);
        copied = ColorHistCopy(u.data.data(), u.data.size(), kShared);
        first = *reinterpret_cast<volatile uint8_t*>(kShared);
        last = *reinterpret_cast<volatile uint8_t*>(kShared + kColorHistBytes - 1);
    });
    EXPECT_EQ(none, eHistCopy::kPending);
    EXPECT_EQ(outside, eHistCopy::kRefused);
    EXPECT_EQ(straddles, eHistCopy::kRefused);
    EXPECT_EQ(copied, eHistCopy::kCopied);
    EXPECT_EQ(first, 0x5Au);
    EXPECT_EQ(last, 0xA5u);
}

// A zeroed header lays its regular sections out to 91,520 bytes (tiles at
// 16,512, 64 KiB; misc at 82,048, its 4,928 base bytes; the last section,
// empty, at 91,520); 480 rows of row sums add 480 misc bytes (92,032).
TEST(StatsOutput, TheHeaderLaysTheDenseAfAreasOnChannels0And1AndSizesTheBuffer) {
    struct Case {
        uint64_t channel;
        bool rowSums, colSums;
        uint32_t last, size;
    };
    const Case cases[] = {
        {0, false, false, 91520, 91520 + 0x108000},
        {1, true, false, 92032, 92032 + 0x108000 + 576},  // (480 + 126) & 0x1FFC0
        {4, true, true, 92672, 92672 + 576 + 704},        // and 640 columns: (640 + 126) & 0x1FFC0
        {5, false, false, 91520, 91520},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> h(ridez::kStatsHeader, 0);
        auto put16 = [&](uint32_t at, uint16_t v) { memcpy(&h[at], &v, 2); };
        auto get32 = [&](uint32_t at) {
            uint32_t v;
            memcpy(&v, &h[at], 4);
            return v;
        };
        if (c.rowSums) put16(0xA8, 1), put16(0xAA, 480);
        if (c.colSums) put16(0x4012, 1), put16(0x4014, 640);
        memset(&h[0x20C], 0xAA, 8);
        const uint32_t size = ridez::StatHdrBufferFill(h.data(), c.channel);
        EXPECT_EQ(size, c.size) << c.channel;
        EXPECT_EQ(get32(0x3FD0) + get32(0x3FD4), c.last) << c.channel;
        if (c.channel < 2) {
            EXPECT_EQ(get32(0x3FE0), c.last) << c.channel;
            EXPECT_EQ(get32(0x3FE4), 0x50000u);
            EXPECT_EQ(get32(0x3FF0), c.last + 0x50000);
            EXPECT_EQ(get32(0x3FF4), 0x70000u);
            EXPECT_EQ(get32(0x4000), c.last + 0xC0000);
            EXPECT_EQ(get32(0x4004), 0x48000u);
            EXPECT_EQ(get32(0x000), c.last + 0x108000);
            EXPECT_EQ(get32(0x20C), 0xAAAAAAAAu);  // named only on other channels
        } else {
            EXPECT_EQ(get32(0x20C), 0u) << c.channel;
            EXPECT_EQ(get32(0x210), 0u);
            EXPECT_EQ(get32(0x3FE0), 0u);
            EXPECT_EQ(get32(0x000), c.last);
        }
    }
    EXPECT_EQ(ridez::StatHdrBufferFill(nullptr, 0), 0u);
}

// The flow's configuration of a unit names each kind's place as the laid
// header does: tiles, misc, FPN, thumbnails, local histogram, then the
// three dense-AF areas; the image output and the buffer are none.
TEST(StatsOutput, TheFlowsConfigurationTakesEachKindFromTheHeadersSections) {
    std::vector<uint8_t> h(ridez::kStatsHeader, 0);
    ridez::StatHdrBufferFill(h.data(), 0);
    auto get32 = [&](uint32_t at) {
        uint32_t v;
        memcpy(&v, &h[at], 4);
        return v;
    };
    const jobflow::sFlowBaseStatsBufferInfo info = ridez::StatsBufferInfo(h.data());
    EXPECT_EQ(info.buffer, nullptr);
    EXPECT_EQ(info.layout[0][0], 0u);
    EXPECT_EQ(info.layout[0][1], 0u);
    const uint32_t pairs[9] = {0, 0x3F90, 0x3FA0, 0x3FD0, 0x3FB0, 0x3FC0, 0x3FE0, 0x3FF0, 0x4000};
    for (uint32_t k = 1; k < 9; ++k) {
        EXPECT_EQ(info.layout[k][0], get32(pairs[k])) << k;
        EXPECT_EQ(info.layout[k][1], get32(pairs[k] + 4)) << k;
    }
    // DMA 38 (the unit's second base) takes the tiles behind the header,
    // DMA 37 the misc area behind them.
    EXPECT_EQ(info.layout[2][0], 16512u);
    EXPECT_EQ(info.layout[2][1], 65536u);
    EXPECT_EQ(info.layout[1][0], 16512u + 65536u);
    EXPECT_EQ(info.layout[6][1], 0x50000u);
    EXPECT_EQ(info.layout[8][0], info.layout[6][0] + 0xC0000);
    const jobflow::sFlowBaseStatsBufferInfo none = ridez::StatsBufferInfo(nullptr);
    EXPECT_EQ(none.layout[1][1], 0u);
}

// A unit's DMA entries follow its laid header: tiles and the misc area are
// always there, dense AF only where the channel has its areas, thumbnails,
// local histogram and FPN once their sections have a size; the image
// output never (no buffer is lent for it); no header: all off.
TEST(StatsOutput, AUnitsDmaEntriesAreTheSectionsItsHeaderSizes) {
    struct Case {
        uint64_t channel;
        uint32_t sized;  // header size word set to 64
        uint8_t want[7];
    };
    const Case cases[] = {
        {0, 0, {0, 1, 1, 0, 0, 0, 1}},      {4, 0, {0, 1, 1, 0, 0, 0, 0}},      {4, 0x3FB4, {0, 1, 1, 1, 0, 0, 0}},
        {4, 0x3FC4, {0, 1, 1, 0, 1, 0, 0}}, {4, 0x3FD4, {0, 1, 1, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> h(ridez::kStatsHeader, 0);
        ridez::StatHdrBufferFill(h.data(), c.channel);
        const uint32_t v = 64;
        if (c.sized) memcpy(&h[c.sized], &v, 4);
        uint8_t got[7];
        memset(got, 0xEE, sizeof got);
        ridez::StatsDmaEnables(h.data(), got);
        EXPECT_EQ(memcmp(got, c.want, 7), 0) << c.channel << " " << c.sized;
    }
    uint8_t none[7];
    memset(none, 1, sizeof none);
    ridez::StatsDmaEnables(nullptr, none);
    const uint8_t off[7] = {};
    EXPECT_EQ(memcmp(none, off, 7), 0);
    // The flow's mask-word-2 bits of each kind (image, misc, tiles,
    // thumbnails, local histogram, FPN, the three dense-AF areas) per unit.
    const uint32_t flowBits[2][7] = {{1u << 1, 1u << 7, 1u << 8, 1u << 12, 1u << 13, 1u << 30, 7u << 9},
                                     {1u << 15, 1u << 19, 1u << 20, 1u << 24, 1u << 25, 1u << 31, 7u << 21}};
    for (uint32_t u = 0; u < 2; ++u)
        for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(ridez::StatsDmaBits(u, k), flowBits[u][k]) << u << " " << k;
    EXPECT_EQ(ridez::StatsDmaBits(2, 0), 0u);
    EXPECT_EQ(ridez::StatsDmaBits(0, 7), 0u);
}

}  // namespace
}  // namespace camtest
