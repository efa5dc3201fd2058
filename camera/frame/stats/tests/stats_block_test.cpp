// The statistics path on the board: windows programmed by the block's
// driver, a frame through the statistics block model, the element read
// back by the driver, against numpy's sums (stats_vectors.py); and the
// completion bits the block reports, or loses.
#include <string.h>

#include <algorithm>
#include <vector>

#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/stats/stat_commands.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/frame/stats/tests/black_level.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "sim/devices/fe_stats_block.h"

namespace camtest {
namespace {

#include "stats_vectors.inc"

constexpr uint32_t kW = 64, kH = 48, kWindows = 3;
constexpr uint64_t kS0 = 0x120000;  // block 0's statistics window in the ISP's

// The host-shared area, every byte 0xEE, for the block's DMAs to write.
uint8_t* markedShared() {
    mapShared();
    auto* area = reinterpret_cast<uint8_t*>(kShared);
    memset(area, 0xEE, kSharedBytes);
    return area;
}

sim::SensorFrame statFrame() {
    sim::SensorFrame f;
    f.width = kW, f.height = kH;
    f.pixels.assign(kStatFrame, kStatFrame + kW * kH);
    return f;
}

TEST(FEStatsBlock, WindowSumsAgreeWithNumpyInEveryColourOrder) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame f = statFrame();
    std::vector<uint32_t> got, idle, banks;
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 1, 0);
        drv.RegisterBankSelect(1);
        const uint32_t slots[kWindows] = {0, 2, 3};
        for (uint32_t i = 0; i < kWindows; ++i) {
            const uint32_t* w = kStatWindows[i];
            drv.AWBAEWindowCongfig(slots[i], w[0], w[1], w[2], w[3]);
            drv.AWBAECongfig(slots[i], true);
        }
        drv.AWBAEWindowCongfig(5, 0, 0, 64, 48);  // programmed, not enabled
        for (uint32_t first = 0; first < 4; ++first) {
            drv.Config(kW, kH, first);
            block.frame(1, 1, f);
            for (uint32_t i = 0; i < kWindows; ++i) {
                _AEAWB_Stat_Elem e{};
                drv.AWBAEStatsGet(&e, static_cast<uint16_t>(slots[i]));
                got.insert(got.end(), {e.words[0], e.words[4], e.words[8], e.words[12]});
                // The reset selections (0x3111) name a filter for
                // accumulators 1-3: each holds accumulator 0's sums.
                for (uint32_t k : {1u, 2u, 3u, 5u, 6u, 7u, 9u, 13u, 17u, 23u})
                    idle.push_back(e.words[k] - e.words[k & ~3u]);
                if (first == 0) banks.insert(banks.end(), {e.words[16], e.words[20]});
            }
            _AEAWB_Stat_Elem off{};
            drv.AWBAEStatsGet(&off, 5);
            idle.insert(idle.end(), off.words, off.words + 24);
        }
    });
    EXPECT_EQ(got, std::vector<uint32_t>(kStatSums, kStatSums + std::size(kStatSums)));
    EXPECT_EQ(idle, std::vector<uint32_t>(idle.size(), 0u));  // accumulators 1-3 as 0, a disabled window
    // Banks 4 and 5: the clipped quads and the sum of G * G >> 8.
    EXPECT_EQ(banks, std::vector<uint32_t>(kBanks45, kBanks45 + std::size(kBanks45)));
    EXPECT_EQ(block.frames(1), 4u);
}

// The black-level stage as the statistics pipe programs it for a 10-bit
// sensor (black 64, white 1023), on the sums' 8-bit scale: the pedestal
// reads as 0, mid-grey at half scale, codes below black as 0, white at
// full scale; the bypass bit passes the codes, scaled only.
TEST(FEStatsBlock, BlackLevelStageTakesThePedestalOff) {
    struct Case {
        uint16_t code;
        bool bypass;
        uint32_t mean;
    };
    const Case cases[] = {{64, false, 0}, {544, false, 128}, {40, false, 0}, {1023, false, 255}, {544, true, 136}};
    for (const Case& k : cases) {
        Camera c;
        sim::FeStatsBlock& block = c.board.fe_stats();
        sim::SensorFrame f;
        f.width = kW, f.height = kH;
        f.pixels.assign(kW * kH, k.code);
        std::vector<uint32_t> got;
        c.run([&] {
            CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
            drv.AWBAEWindowCongfig(0, 0, 0, kW, kH);
            drv.AWBAECongfig(0, true);
            CGOCDrv* blc = drv.BLCGet();
            for (uint32_t col = 0; col < 4; ++col) {
                blc->GainSet(col, 4369);
                blc->OffsetsSet(col, 0x20000 - 4096, 0);
                blc->ClipsSet(col, 0x1FBEF, 0xFF7F);
            }
            blc->Enable(!k.bypass);
            block.frame(0, 0, f);
            _AEAWB_Stat_Elem e{};
            drv.AWBAEStatsGet(&e, 0);
            got = {e.words[0], e.words[4], e.words[8], e.words[12]};
        });
        const uint32_t n = kW * kH / 4;
        EXPECT_EQ(got, (std::vector<uint32_t>{k.mean * n, k.mean * n, k.mean * n, n})) << k.code;
    }
}

// The statistics command that sets the black level, with the levels of a
// 10-bit sensor, programs the stage so that the sums read each code's
// height above black on the 8-bit scale: (code - 64) x 256 / 960, within
// the one step that the repeated low bits and the high clip move it.
TEST(FEStatsBlock, BlackLevelCommandMakesTheSumsPedestalFree) {
    std::vector<uint32_t> got, want;
    for (uint16_t code : {64, 65, 100, 544, 1000, 1023}) {
        Camera c;
        sim::FeStatsBlock& block = c.board.fe_stats();
        sim::SensorFrame f;
        f.width = kW, f.height = kH;
        f.pixels.assign(kW * kH, code);
        c.run([&] {
            CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
            programTenBitLevels(drv);
            drv.AWBAEWindowCongfig(0, 0, 0, kW, kH);
            drv.AWBAECongfig(0, true);
            block.frame(0, 0, f);
            _AEAWB_Stat_Elem e{};
            drv.AWBAEStatsGet(&e, 0);
            got.push_back(e.words[4] / e.words[12]);
        });
        want.push_back((code - 64u) * 256 / 960);
    }
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1.0) << want[i];
}

TEST(FEStatsBlock, CompletionBitsFollowTheSetUpAndCanBeLost) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame f = statFrame();
    std::vector<uint32_t> first, lost, second;
    auto& cfg = c.board.fe_config();
    auto status = [&] {
        return std::vector<uint32_t>{cfg.status(0x738), cfg.status(0x740), cfg.status(0x788), cfg.status(0x790),
                                     cfg.status(0x07C)};
    };
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        drv.AWBAEWindowCongfig(2, 8, 4, 40, 36);
        drv.AWBAECongfig(2, true);
        drv.AWBAEWindowCongfig(4, 8, 4, 8, 36);  // enabled but empty: no bit
        drv.AWBAECongfig(4, true);
        drv.LumaRowSumEnable(true);
        block.frame(0, 0, f);
        first = status();
        block.drop_next_completion();
        drv.AFCongfig(3, true);
        block.frame(0, 0, f);
        lost = status();
        block.frame(0, 0, f);
        second = status();
    });
    // Histogram and colour histogram are on by default: DMA bits 9 and 11.
    EXPECT_EQ(first, (std::vector<uint32_t>{1u << 3, 0x6A00, 0, 0, 1u << 13}));
    EXPECT_EQ(lost, first);  // nothing more raised
    EXPECT_EQ(second, (std::vector<uint32_t>{1u << 3 | 1, 0x6A00, 0, 0, 1u << 13}));
}

// AF windows 1 and 9 on numpy's sums in two colour orders: the colour-plane
// filters first, the luma filters the green's two gradients, the luma sum
// the green's; the other windows' elements 0; the compacted DMA lays every
// AF window's element behind the AE/AWB ones, window 9 with its first
// extension.
TEST(FEStatsBlock, AFSumsAgreeWithNumpyAndFollowTheWindowElements) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame f = statFrame();
    constexpr uint32_t kParts = 16384 + 3072, kElem = 64, kAFBase = 112, kAFExt = 48;
    std::vector<uint64_t> got, idle, dma, squares;
    uint32_t irq = 0;
    c.run([&] {
        uint8_t* area = markedShared();
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        const uint32_t slots[2] = {1, 9};
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t* w = kAFStatWindows[i];
            drv.AFWindowCongfig(slots[i], w[0], w[1], w[2], w[3]);
            drv.AFCongfig(slots[i], true);
        }
        for (uint32_t first = 0; first < 2; ++first) {
            drv.Config(kW, kH, first);
            block.frame(0, 0, f);
            for (uint32_t i = 0; i < 2; ++i) {
                _AF_Stat_Elem_Ridez e{};
                drv.AFStatsGet(&e, static_cast<uint16_t>(slots[i]));
                const uint64_t* green = kAFSums + got.size();
                for (uint32_t k = 0; k < 4; ++k) got.push_back(e.words[2 * k] | uint64_t{e.words[2 * k + 1]} << 32);
                // The luma filters (words 8-15) and the luma sum (36-37) as
                // numpy's sums give them; the sum of squares (48-49) kept.
                for (uint32_t k = 8; k < 59; ++k) {
                    uint64_t v = e.words[k];
                    if (k >= 8 && k < 16 && k % 2 == 0) v -= green[0] + green[1];
                    if (k == 36) v -= green[2];
                    if (k == 48) squares.push_back(v | uint64_t{e.words[49]} << 32), v = 0;
                    if (k == 49) v = 0;
                    idle.push_back(v);
                }
            }
            _AF_Stat_Elem_Ridez off{};
            drv.AFStatsGet(&off, 2);
            idle.insert(idle.end(), off.words, off.words + 59);
        }
        irq = c.board.fe_config().status(0x738);
        drv.AWBAEWindowCongfig(0, 0, 0, kW, kH);
        drv.AWBAECongfig(0, true);
        c.board.isp().poke(kS0 + 0x20490 + 4 * 9, c.board.isp().reg(kS0 + 0x20490 + 4 * 9) | 1u << 24);
        drv.StatsDMATransfer(area, area + 0x8000, kParts + kElem + 16 * kAFBase + kAFExt, 0, 0, 0);
        drv.TileMiscStatDMAOutputEnable(true);
        block.frame(0, 0, f);
        auto at = [&](uint32_t off) {
            uint64_t v;
            memcpy(&v, area + kParts + kElem + off, 8);
            return v;
        };
        dma = {at(kAFBase), at(9 * kAFBase), at(9 * kAFBase + kAFBase), at(10 * kAFBase + kAFExt),
               at(16 * kAFBase + kAFExt) & 0xFF};
    });
    EXPECT_EQ(got, std::vector<uint64_t>(kAFPlanes, kAFPlanes + std::size(kAFPlanes)));
    EXPECT_EQ(idle, std::vector<uint64_t>(idle.size(), 0u));
    // Each window's sum of squares of its quads' green is at least the
    // square of their sum over their count (and at most 1023 times the sum).
    ASSERT_EQ(squares.size(), 4u);
    for (size_t i = 0; i < squares.size(); ++i) {
        const double sum = static_cast<double>(kAFSums[4 * i + 2]), count = static_cast<double>(kAFSums[4 * i + 3]);
        EXPECT_GE(static_cast<double>(squares[i]), sum * sum / count) << i;
        EXPECT_LE(static_cast<double>(squares[i]), 1023.0 * sum) << i;
    }
    EXPECT_EQ(irq & 1, 1u);
    // Window 1's first plane filter; window 9's, its zero extension,
    // window 10's element (empty) after it; nothing past the area's length.
    EXPECT_EQ(dma, (std::vector<uint64_t>{kAFPlanes[8], kAFPlanes[12], 0, 0, 0xEE}));
}

// The dense AF tile DMAs: one tile over AF window (12, 4)-(44, 40) carries
// that window's numpy colour-plane filters in its raw record and its luma
// filters (the green's two gradients) in its Bayer-Y record, nothing past
// the tiles; the DMA bits 0-3 come with the three areas on.
TEST(FEStatsBlock, AFTileDmaWritesEachTilesRecord) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame f = statFrame();
    std::vector<uint64_t> raw, bayer;
    uint32_t bits = 0, past = 0;
    c.run([&] {
        uint8_t* area = markedShared();
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        const uint32_t* w = kAFStatWindows[1];
        drv.AFTileRegisonSet(w[0], w[1], w[2], w[3]);
        drv.AFTileIntervalSet(static_cast<uint16_t>(w[3] - w[1]), static_cast<uint16_t>(w[2] - w[0]));
        drv.AFRawTileDMATransfer(area, 4096);
        drv.AFBayerYTileDMATransfer(area + 4096, 4096);
        drv.AFCamYTileDMATransfer(area + 8192, 4096);
        drv.AFRawTileDMAOutputEnable(true);
        drv.AFBayerYTileDMAOutputEnable(true);
        drv.AFCamYTileDMAOutputEnable(true);
        drv.Config(kW, kH, 0);
        block.frame(0, 0, f);
        bits = c.board.fe_config().status(0x740) & 0xF;
        for (uint32_t k = 0; k < 5; ++k) {
            uint64_t v;
            memcpy(&v, area + 8 * k, 8);
            raw.push_back(v);
        }
        for (uint32_t k = 0; k < 7; ++k) {
            uint64_t v;
            memcpy(&v, area + 4096 + 8 * k, 8);
            bayer.push_back(v);
        }
        past = area[40];
    });
    EXPECT_EQ(bits, 0xFu);
    EXPECT_EQ(raw, (std::vector<uint64_t>{kAFPlanes[4], kAFPlanes[5], kAFPlanes[6], kAFPlanes[7], 0}));
    const uint64_t luma = kAFSums[4] + kAFSums[5];
    EXPECT_EQ(bayer, (std::vector<uint64_t>{luma, luma, luma, luma, 0, 0, 0}));
    EXPECT_EQ(past, 0xEEu);
}

// A frame's groups from the driver's header, then the block's status bits
// fed to the collectors as the interrupt routines would: each group the
// frame waits for completes once, and the pipe is done.
TEST(FEStatsBlock, ReportedBitsCompleteEveryExpectedGroup) {
    struct Case {
        const char* what;
        bool awbWindow, lost;
        uint32_t control, completed;
        bool pipeDone;
    };
    const Case cases[] = {
        {"AWB window 2", true, false, 0x23, 0x3, true},
        {"no windows: the DMA bit completes AE and AWB", false, false, 0x23, 0x3, true},
        {"a lost completion completes nothing", true, true, 0x23, 0, false},
    };
    for (const Case& k : cases) {
        Camera c;
        sim::FeStatsBlock& block = c.board.fe_stats();
        auto& cfg = c.board.fe_config();
        const sim::SensorFrame f = statFrame();
        uint32_t control = 0, completed = 0;
        bool done = false;
        c.run([&] {
            CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
            if (k.awbWindow) {
                drv.AWBAEWindowCongfig(2, 8, 4, 40, 36);
                drv.AWBAECongfig(2, true);
            }
            static _FE_3A_Stats_Ridez h;
            memset(&h, 0, sizeof h);
            drv.StatsHdrGet(&h);
            // The histograms the driver turns on by default are left out here.
            h.u16(stathdr::kHistEnable, 0);
            h.u16(stathdr::kColorHistEnable, 0);
            const sStatGroups g = StatGroupsSelect(h, false);
            control = g.control;
            if (k.lost) block.drop_next_completion();
            block.frame(0, 0, f);
            sStatCollect col{};
            completed |= StatIrqCollect(col, g, cfg.status(0x738));
            completed |= StatDmaIrqCollect(col, g, cfg.status(0x740));
            completed |= StatIrqCollect(col, g, cfg.status(0x738));  // once only
            done = StatPipeDone(0, cfg.status(0x07C)) && !StatPipeDone(1, cfg.status(0x07C));
        });
        EXPECT_EQ(control, k.control) << k.what;
        EXPECT_EQ(completed, k.completed) << k.what;
        EXPECT_EQ(done, k.pipeDone) << k.what;
    }
}

// The misc DMA of a frame: the enabled misc parts, then each enabled
// window's element compacted in window order, never past the length, and
// the compacted-DMA bit only when it all fitted; without the DMA on,
// memory is left alone.
TEST(FEStatsBlock, MiscDmaLaysTheWindowElementsBehindTheMiscParts) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame f = statFrame();
    constexpr uint32_t kParts = 16384 + 3072;  // the colour histogram and histogram, on by default
    constexpr uint32_t kElem = 64;
    std::vector<uint32_t> words, tail, off;
    uint32_t bits = 0, bitsOff = 0, bitsRoom = 0;
    c.run([&] {
        uint8_t* area = markedShared();
        CFEStatsDrvRidez drv("Stats", nullptr, 1, 0);
        drv.RegisterBankSelect(1);
        for (uint32_t slot : {0u, 2u}) {
            drv.AWBAEWindowCongfig(slot, 0, 0, kW, kH);
            drv.AWBAECongfig(slot, true);
        }
        block.frame(1, 1, f);  // no DMA on: nothing written
        off.push_back(area[0] | area[kParts] << 8);
        bitsOff = c.board.fe_config().status(0x790);
        drv.StatsDMATransfer(area, area + 0x8000, kParts + kElem + 16, 0, 0, 0);  // room for 1.25 elements
        drv.TileMiscStatDMAOutputEnable(true);
        block.frame(1, 1, f);
        bits = c.board.fe_config().status(0x790);
        _AEAWB_Stat_Elem e{};
        drv.AWBAEStatsGet(&e, 0);
        for (uint32_t k = 0; k < 16; ++k) words.push_back(e.words[k]);
        for (uint32_t k = 0; k < 16; ++k) {
            uint32_t v;
            memcpy(&v, area + kParts + 4 * k, 4);
            words.push_back(v);
        }
        tail = {area[kParts + kElem], area[kParts + kElem + 16], area[kParts + kElem + 17]};
        drv.StatsDMATransfer(area, area + 0x8000, kParts + 2 * kElem, 0, 0, 0);
        c.board.fe_config().on_write(0x790, 0x1000);  // write-one-to-clear
        block.frame(1, 1, f);
        bitsRoom = c.board.fe_config().status(0x790);
    });
    EXPECT_EQ(off, (std::vector<uint32_t>{0xEEEE}));
    EXPECT_EQ(bitsOff & 0x1000, 0u);
    EXPECT_EQ(bits & 0x3000, 0x2000u);  // cut: completed, but not done
    EXPECT_EQ(bitsRoom & 0x1000, 0x1000u);
    ASSERT_EQ(words.size(), 32u);
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 16, words.end()),
              std::vector<uint32_t>(words.begin(), words.begin() + 16));
    EXPECT_EQ(words[12], (kW / 2) * (kH / 2));
    // Window 2's element starts after window 0's and is cut at the length.
    EXPECT_EQ(tail, (std::vector<uint32_t>{static_cast<uint32_t>(words[0] & 0xFF), 0xEE, 0xEE}));
}

// The misc parts in their order, each against numpy: the row and column
// sums (a byte a line), the colour histogram (64 x 64 ratio bins) and the
// two histograms (R, G and B, 256 bins each), then the window's element.
TEST(FEStatsBlock, MiscPartsAgreeWithNumpy) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame f = statFrame();
    const uint32_t* r = kSumRegion;
    const uint32_t rows = r[3] - r[1], cols = r[2] - r[0];
    std::vector<uint8_t> area;
    uint32_t bits = 0;
    c.run([&] {
        uint8_t* shared = markedShared();
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        drv.Config(kW, kH, 0);
        drv.LumaRowSumRegionSet(r[0], r[1], r[2], r[3]);
        drv.LumaRowSumEnable(true);
        drv.LumaColSumEnable(true);
        drv.ColorHistogramRegionSet(kColourRegion[0], kColourRegion[1], kColourRegion[2], kColourRegion[3]);
        const uint32_t* h = kHistRegions[0];
        drv.HistogramRegionSet(h[0], h[1], h[2], h[3]);
        h = kHistRegions[1];
        drv.Histogram0BRegionSet(h[0], h[1], h[2], h[3]);
        drv.Histogram0BEnable(true);
        drv.AWBAEWindowCongfig(0, 0, 0, kW, kH);
        drv.AWBAECongfig(0, true);
        const uint32_t bytes = rows + cols + 16384 + 2 * 3072 + 64;
        drv.StatsDMATransfer(shared, shared + 0x8000, bytes, 0, 0, 0);
        drv.TileMiscStatDMAOutputEnable(true);
        block.frame(0, 0, f);
        bits = c.board.fe_config().status(0x740);
        area.assign(shared, shared + bytes + 4);
    });
    EXPECT_EQ(bits & 0x6A00, 0x6A00u);  // row sums, histogram, colour histogram, window elements
    auto words = [&area](uint32_t at, uint32_t n) {
        std::vector<uint32_t> v(n);
        memcpy(v.data(), area.data() + at, 4 * n);
        return v;
    };
    EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + rows),
              std::vector<uint8_t>(kRowMeans, kRowMeans + std::size(kRowMeans)));
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + rows, area.begin() + rows + cols),
              std::vector<uint8_t>(kColMeans, kColMeans + std::size(kColMeans)));
    uint32_t at = rows + cols;
    EXPECT_EQ(words(at, 4096), std::vector<uint32_t>(kColourHist, kColourHist + std::size(kColourHist)));
    at += 16384;
    EXPECT_EQ(words(at, 768), std::vector<uint32_t>(kHist, kHist + std::size(kHist)));
    at += 3072;
    EXPECT_EQ(words(at, 768), std::vector<uint32_t>(kHist0B, kHist0B + std::size(kHist0B)));
    at += 3072;
    EXPECT_EQ(words(at + 48, 1), (std::vector<uint32_t>{(kW / 2) * (kH / 2)}));  // the element's quad count
    EXPECT_EQ(words(at + 64, 1), (std::vector<uint32_t>{0xEEEEEEEE}));           // nothing past the area
}

// Corners are multiples of 4 whatever is written below bit 2; a frame
// whose pixels stop short completes with the sums of its whole rows.
TEST(FEStatsBlock, CornersAreMultiplesOfFourAndShortFramesComplete) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    sim::SensorFrame f = statFrame();
    std::vector<uint32_t> odd, even, shortSums, fullRows;
    uint32_t pipe = 0;
    auto& cfg = c.board.fe_config();
    c.run([&] {
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        auto sums = [&](uint16_t n) {
            _AEAWB_Stat_Elem e{};
            drv.AWBAEStatsGet(&e, n);
            return std::vector<uint32_t>{e.words[0], e.words[4], e.words[8], e.words[12]};
        };
        drv.AWBAEWindowCongfig(1, 8, 4, 40, 36);
        drv.AWBAECongfig(1, true);
        drv.AWBAECongfig(2, true);
        auto& isp = c.board.isp();
        isp.poke(0x120000 + 0x20434 + 8, 10 | 6u << 16);   // (10, 6) reads as (8, 4)
        isp.poke(0x120000 + 0x20454 + 8, 43 | 39u << 16);  // (43, 39) as (40, 36)
        block.frame(0, 0, f);
        even = sums(1), odd = sums(2);
        drv.AWBAEWindowCongfig(1, 0, 0, kW, kH);
        drv.AWBAEWindowCongfig(2, 0, 0, kW, 20);
        sim::SensorFrame cut = f;
        cut.pixels.resize(kW * 21 + 5);  // 21 whole rows and a part
        cfg.on_write(0x07C, 1u << 13);
        block.frame(0, 0, cut);
        pipe = cfg.status(0x07C);
        shortSums = sums(1), fullRows = sums(2);
    });
    EXPECT_EQ(odd, even);
    EXPECT_EQ(even[3], 16u * 16u);
    EXPECT_EQ(pipe & 1u << 13, 1u << 13);
    EXPECT_EQ(shortSums, fullRows);  // the quads of rows 0-19: row 20 has no pair
    EXPECT_EQ(block.frames(0), 2u);
}

// The tile DMA: one record a tile of the grid, row by row, each tile's
// quads summed as a window sums them, up to the length.
// The pixel-filter selections: an accumulator of 1-3 whose nibble names
// a filter takes the sums of accumulator 0 (the filters pass every pixel
// here), one whose nibble is 0 stays empty; windows and tiles alike.
TEST(FEStatsBlock, PixelFilterSelectionsFillTheirAccumulators) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame f = statFrame();
    std::vector<uint32_t> window, tile;
    c.run([&] {
        mapShared();
        auto* area = reinterpret_cast<uint8_t*>(kShared);
        memset(area, 0xEE, 64);
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        drv.AWBAEWindowCongfig(1, 0, 0, kW, kH);
        drv.AWBAECongfig(1, true);
        drv.AWBAEPixelFilterSel(1, 0, 1, 0, 2);  // accumulators 1 and 3
        drv.TileRegisonSet(0, 0, kW, kH);
        drv.TileIntervalSet(kH, kW);         // one tile: the frame
        drv.TilePixelFilterSel(0, 0, 4, 0);  // accumulator 2
        drv.StatsDMATransfer(area + 0x8000, area, 0, 64, 0, 0);
        drv.TileMiscStatDMAOutputEnable(true);
        block.frame(0, 0, f);
        _AEAWB_Stat_Elem e{};
        drv.AWBAEStatsGet(&e, 1);
        window.assign(e.words, e.words + 16);
        for (uint32_t w = 0; w < 16; ++w) {
            uint32_t v;
            memcpy(&v, area + 4 * w, 4);
            tile.push_back(v);
        }
    });
    ASSERT_EQ(window.size(), 16u);
    for (uint32_t m = 0; m < 4; ++m) {  // R, G, B, count
        const uint32_t all = window[4 * m];
        EXPECT_GT(all, 0u);
        EXPECT_EQ(window[4 * m + 1], all) << m;
        EXPECT_EQ(window[4 * m + 2], 0u) << m;
        EXPECT_EQ(window[4 * m + 3], all) << m;
        EXPECT_EQ(tile[4 * m], all) << m;
        EXPECT_EQ(tile[4 * m + 1], 0u) << m;
        EXPECT_EQ(tile[4 * m + 2], all) << m;
        EXPECT_EQ(tile[4 * m + 3], 0u) << m;
    }
}

TEST(FEStatsBlock, TileDmaSumsEachTileOfTheGrid) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame f = statFrame();
    std::vector<uint32_t> tiles, whole, cut;
    c.run([&] {
        uint8_t* area = markedShared();
        CFEStatsDrvRidez drv("Stats", nullptr, 1, 0);
        drv.RegisterBankSelect(1);
        drv.AWBAEWindowCongfig(0, 0, 0, kW, kH);
        drv.AWBAECongfig(0, true);
        drv.TileRegisonSet(0, 0, kW, kH);
        drv.TileIntervalSet(kH / 2, kW / 4);                              // 4 x 2 tiles
        drv.StatsDMATransfer(area + 0x8000, area, 0, 7 * 64 + 16, 0, 0);  // room for 7 records and a part
        drv.TileMiscStatDMAOutputEnable(true);
        block.frame(1, 1, f);
        auto word = [area](uint32_t at) {
            uint32_t v;
            memcpy(&v, area + at, 4);
            return v;
        };
        uint32_t sums[4] = {};
        for (uint32_t i = 0; i < 7; ++i)
            for (uint32_t m = 0; m < 4; ++m) {
                sums[m] += word(64 * i + 16 * m);
                for (uint32_t k = 1; k < 4; ++k)  // accumulators 1-3 as 0 (the reset selections)
                    tiles.push_back(word(64 * i + 16 * m + 4 * k) - word(64 * i + 16 * m));
            }
        _AEAWB_Stat_Elem e{};
        drv.AWBAEStatsGet(&e, 0);
        // The eighth tile is cut after its R words: the whole frame's less it.
        whole = {e.words[0], e.words[4], e.words[8], e.words[12]};
        cut = {sums[0] + word(7 * 64), sums[3], word(7 * 64 + 16)};
    });
    EXPECT_EQ(tiles, std::vector<uint32_t>(84, 0u));
    ASSERT_EQ(whole.size(), 4u);
    EXPECT_EQ(cut[0], whole[0]);
    EXPECT_EQ(cut[1], 7u * (kW / 8) * (kH / 4));
    EXPECT_EQ(cut[2], 0xEEEEEEEEu);
}

// The sums alone, for a second engine on the same units: the memories and
// areas a frame's DMAs write, cut at the rooms asked, with no interrupt
// raised and nothing written; a unit whose rooms are 0 makes no area.
TEST(FEStatsBlock, MeasuringGivesTheFramesAreasWithoutWritingOrRaising) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame f = statFrame();
    constexpr uint32_t kMisc = 16384 + 3072 + 64, kTiles = 8 * 64;
    sim::FeStatsBlock::Areas measured, cut, none;
    std::vector<uint32_t> statusAfter, elemMeasured, elemFrame;
    std::vector<uint8_t> miscDma, tileDma;
    bool untouched = false;
    auto& cfg = c.board.fe_config();
    c.run([&] {
        uint8_t* area = markedShared();
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        drv.AWBAEWindowCongfig(0, 0, 0, kW, kH);
        drv.AWBAECongfig(0, true);
        drv.AFCongfig(1, true);
        drv.TileRegisonSet(0, 0, kW, kH);
        drv.TileIntervalSet(kH / 2, kW / 4);
        drv.StatsDMATransfer(area, area + 0x8000, kMisc, kTiles, 0, 0);
        drv.TileMiscStatDMAOutputEnable(true);
        auto elem = [&] {
            _AEAWB_Stat_Elem e{};
            drv.AWBAEStatsGet(&e, 0);
            return std::vector<uint32_t>(e.words, e.words + 24);
        };
        measured = block.measure(0, 0, f, {kMisc + 4096, kTiles, {}});
        cut = block.measure(0, 0, f, {100, 64 + 8, {}});
        none = block.measure(0, 0, f, {});
        elemMeasured = elem();
        statusAfter = {cfg.status(0x738), cfg.status(0x740), cfg.status(0x07C)};
        untouched = std::all_of(area, area + 0x10000, [](uint8_t b) { return b == 0xEE; });
        block.frame(0, 0, f);
        elemFrame = elem();
        miscDma.assign(area, area + kMisc);
        tileDma.assign(area + 0x8000, area + 0x8000 + kTiles);
    });
    EXPECT_EQ(statusAfter, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_TRUE(untouched);
    EXPECT_EQ(elemMeasured, elemFrame);
    EXPECT_EQ(measured.irq, 1u << 1 | 1u);
    EXPECT_TRUE(measured.misc_whole);
    ASSERT_GE(measured.misc.size(), size_t{kMisc});
    EXPECT_EQ(std::vector<uint8_t>(measured.misc.begin(), measured.misc.begin() + kMisc), miscDma);
    EXPECT_EQ(measured.tiles, tileDma);
    EXPECT_FALSE(cut.misc_whole);
    EXPECT_EQ(cut.misc, std::vector<uint8_t>(measured.misc.begin(), measured.misc.begin() + 100));
    EXPECT_EQ(cut.tiles, std::vector<uint8_t>(measured.tiles.begin(), measured.tiles.begin() + 72));
    EXPECT_TRUE(none.misc.empty() && none.tiles.empty() && none.af_tiles[0].empty());
    EXPECT_EQ(none.irq, measured.irq);
}

// Thumbnails and the local histogram report their DMA bits (8 and 7) once
// they are on; their transfers write half-word i as i, exactly over the
// programmed length; a transfer off writes nothing, one outside DRAM is
// counted.
TEST(FEStatsBlock, ThumbnailAndLocalHistogramTransfersWriteTheirAreas) {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    const sim::SensorFrame f = statFrame();
    auto& cfg = c.board.fe_config();
    uint32_t bitsOff = 0, bitsOn = 0;
    std::vector<uint32_t> thumb, local, untouched;
    unsigned faults = 0;
    c.run([&] {
        uint8_t* area = markedShared();
        CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
        drv.ThumbnailDMATransfer(area, 64);
        block.frame(0, 0, f);  // DMA on, thumbnails off: written, no bit
        bitsOff = cfg.status(0x740) & 0x180;
        untouched = {area[0x1000], area[0x2000]};
        cfg.on_write(0x740, 0xFFFFFFFF);
        memset(area, 0xEE, kSharedBytes);
        drv.ThumbnailEnable(5, true);
        drv.LocalHistogramEnable(true);
        drv.ThumbnailDMATransfer(area + 0x1000, 6);
        drv.LocalHistogramDMATransfer(area + 0x2000, 0x600);
        block.frame(0, 0, f);
        bitsOn = cfg.status(0x740) & 0x180;
        thumb = {area[0x1000], area[0x1002], area[0x1004], area[0x1005], area[0x1006], area[0x0FFF]};
        uint16_t last;
        memcpy(&last, area + 0x2000 + 0x5FE, 2);
        local = {last, area[0x2600], area[0x1007]};
        drv.LocalHistogramDMATransfer(reinterpret_cast<void*>(uintptr_t{0xFFFFF000}), 64);
        block.frame(0, 0, f);
        faults = block.dma_faults();
    });
    EXPECT_EQ(bitsOff, 0u);
    EXPECT_EQ(untouched, (std::vector<uint32_t>{0xEE, 0xEE}));
    EXPECT_EQ(bitsOn, 0x180u);
    EXPECT_EQ(thumb, (std::vector<uint32_t>{0, 1, 2, 0, 0xEE, 0xEE}));
    EXPECT_EQ(local, (std::vector<uint32_t>{0x2FF, 0xEE, 0xEE}));
    EXPECT_EQ(faults, 1u);
}

}  // namespace
}  // namespace camtest
