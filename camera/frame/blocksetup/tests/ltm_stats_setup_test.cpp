// The local tone map's statistics configuration at the sizes frames have:
// the HITH geometry of a 12-megapixel and a 1080p window (34 x 26
// thumbnail bins both, the six thumbnails filling the 10,608-byte
// thumbnail area at 2 bytes a bin), the registers it programs, the
// smallest window it takes, and the frames without statistics.
#include "camera/frame/blocksetup/ltm_stats_setup.h"

#include <vector>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

using namespace ridez;

sLtmStatsFrame Frame(uint32_t w, uint32_t h, uint32_t thumbnails) {
    sLtmStatsFrame f{};
    f.run = true;
    for (uint32_t i = 0; i < 6; ++i) f.thumbnails[i] = i < thumbnails;
    f.localHist = f.globalHist = true;
    f.window = {0, 0, w, h};
    f.hithRegion[2] = w, f.hithRegion[3] = h;
    return f;
}

std::vector<uint32_t> Rect(const CISPCLRProcDrvRidez::sRect& r) { return {r.x, r.y, r.width, r.height}; }

TEST(LtmStatsSetup, GeometryAndRegistersAtFullAndHdSizes) {
    struct Case {
        uint32_t w, h, thumbnails;
        std::vector<uint32_t> thumbRegion;
        uint32_t bins[2], down[2], stat;
    };
    const Case cases[] = {
        // c = 59, h = 58: a 4012 x 3016 window of 118 x 116 bins.
        {4032, 3024, 6, {10, 4, 4012, 3016}, {34, 26}, {118, 116}, 6 * 34 * 26},
        // c = 28, h = 20: 1904 x 1040 of 56 x 40.
        {1920, 1080, 2, {8, 20, 1904, 1040}, {34, 26}, {56, 40}, 2 * 34 * 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        Engine e;
        e.run([&] {
            CIspHWRegConfigRidez* img = Engine::image("W");
            {
                CISPCLRProcDrvRidez clr("Clr", nullptr, img);
                AlgoMiscRidez misc;
                const sLtmStats s = LTMStatsSetup(clr, Frame(c.w, c.h, c.thumbnails), &misc, sLtmStats{});
                EXPECT_TRUE(s.run && s.geometry);
                EXPECT_EQ(s.thumbnailsOn, c.thumbnails);
                EXPECT_EQ(s.size.hithBinsX, c.bins[0]);
                EXPECT_EQ(s.size.hithBinsY, c.bins[1]);
                EXPECT_EQ(s.thumbStatSize, c.stat);
                EXPECT_EQ(s.histStatSize, 3072u);
                EXPECT_EQ(Rect(clr.ThumbnailRegionGet()), c.thumbRegion);
                EXPECT_EQ(Rect(clr.LocalHistRegionGet()), c.thumbRegion);
                EXPECT_EQ(Rect(clr.GlobalHistRegionGet()), (std::vector<uint32_t>{0, 0, c.w, c.h}));
                EXPECT_EQ(s.size.binWidth, c.down[0]);
                EXPECT_EQ(s.size.binHeight, c.down[1]);
                for (uint32_t i = 0; i < 6; ++i)
                    EXPECT_EQ(img->ReadRawReg(0x2402E4 + 4 * i) & 1, i < c.thumbnails ? 1u : 0u) << i;
                EXPECT_EQ(img->ReadRawReg(0x240310) & 1, 1u);
                EXPECT_EQ(img->ReadRawReg(0x24032C) & 1, 1u);
                EXPECT_EQ(img->ReadRawReg(0x240310) >> 8 & 7, 2u);  // the local histogram's input
            }
            delete img;
        });
    }
}

// A window below 320 x 240 is taken at that size; a frame without
// statistics (or without the maths object) turns every thumbnail and
// histogram off, reports no sizes and keeps the last geometry.
TEST(LtmStatsSetup, SmallestWindowAndFramesWithoutStatistics) {
    Engine e;
    e.run([&] {
        CIspHWRegConfigRidez* img = Engine::image("W");
        {
            CISPCLRProcDrvRidez clr("Clr", nullptr, img);
            AlgoMiscRidez misc;
            const sLtmStats small = LTMStatsSetup(clr, Frame(100, 60, 1), &misc, sLtmStats{});
            ASSERT_TRUE(small.run);
            EXPECT_EQ(small.ltmRegion.width, 320u);
            EXPECT_EQ(small.ltmRegion.height, 240u);
            const sLtmStats full = LTMStatsSetup(clr, Frame(4032, 3024, 6), &misc, small);
            sLtmStatsFrame off = Frame(4032, 3024, 6);
            off.run = false;
            // An empty or inverted HITH input, either axis.
            sLtmStatsFrame empty[4] = {Frame(4032, 3024, 6), Frame(4032, 3024, 6), Frame(4032, 3024, 6),
                                       Frame(4032, 3024, 6)};
            empty[0].hithRegion[0] = 4032, empty[1].hithRegion[1] = 3024;
            empty[2].hithRegion[0] = 4040, empty[3].hithRegion[1] = 3030;
            struct Off {
                sLtmStatsFrame f;
                AlgoMisc* m;
            };
            const Off offs[] = {{off, &misc},      {Frame(4032, 3024, 6), nullptr},
                                {empty[0], &misc}, {empty[1], &misc},
                                {empty[2], &misc}, {empty[3], &misc}};
            for (const Off& o : offs) {
                const sLtmStats s = LTMStatsSetup(clr, o.f, o.m, full);
                EXPECT_FALSE(s.run);
                EXPECT_TRUE(s.geometry);
                EXPECT_EQ(s.size.hithBinsX, 34u);
                EXPECT_EQ(s.thumbStatSize, 0u);
                EXPECT_EQ(s.histStatSize, 0u);
                for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(img->ReadRawReg(0x2402E4 + 4 * i) & 1, 0u) << i;
                EXPECT_EQ(img->ReadRawReg(0x240310) & 1, 0u);
                EXPECT_EQ(img->ReadRawReg(0x24032C) & 1, 0u);
            }
        }
        delete img;
    });
}

// The frame's record of a 1080p statistics frame: c = 28, h = 20 with
// margins 112 and 80, so the HITH window (8, 20) 1904 x 1040 of 336 x 240
// cells and the grid (64, 60) 1792 x 960 as the output maps it; the flag
// is the still flag there. A frame without statistics clears the flag and
// keeps the geometry the record carried.
TEST(LtmStatsSetup, TheFrameRecordsItsStatisticsGeometry) {
    using V = std::vector<uint32_t>;
    Engine e;
    e.run([&] {
        CIspHWRegConfigRidez* img = Engine::image("W");
        {
            CISPCLRProcDrvRidez clr("Clr", nullptr, img);
            AlgoMiscRidez misc;
            const sLtmStats s = LTMStatsSetup(clr, Frame(1920, 1080, 6), &misc, sLtmStats{});
            ASSERT_TRUE(s.run);
            const sBTRect grid = LtmGrid(s.size);
            EXPECT_EQ(V({grid.x, grid.y, grid.width, grid.height}), V({64, 60, 1792, 960}));
            sMetaData m{};
            m.ltmStatsGeometry.flag = 1;
            const sBTRect out = {32, 30, 896, 480};  // an output at half the HITH input's size
            for (bool still : {false, true}) {
                LtmStatsRecord(s, still, out, &m);
                const sMetaData::sLtmStatsGeometry& g = m.ltmStatsGeometry;
                EXPECT_EQ(g.flag, still ? 1 : 0);
                EXPECT_EQ(V({g.thumbStart[0], g.thumbStart[1], g.thumbSize[0], g.thumbSize[1]}),
                          V({8, 20, 1904, 1040}));
                EXPECT_EQ(V({g.histStart[0], g.histStart[1], g.histBlock[0], g.histBlock[1]}), V({8, 20, 336, 240}));
                EXPECT_EQ(V(g.ltmRegion, g.ltmRegion + 4), V({32, 30, 896, 480}));
            }
            sLtmStatsFrame off = Frame(1920, 1080, 6);
            off.run = false;
            LtmStatsRecord(LTMStatsSetup(clr, off, &misc, s), true, {}, &m);
            EXPECT_EQ(m.ltmStatsGeometry.flag, 0);
            EXPECT_EQ(m.ltmStatsGeometry.thumbSize[0], 1904u);
            EXPECT_EQ(m.ltmStatsGeometry.ltmRegion[2], 896u);
            LtmStatsRecord(s, true, out, nullptr);  // no record: nothing written
        }
        delete img;
    });
}

// An input that does not start at 0: the window is taken from its start
// and the global histogram's corners are the start and the input's size.
TEST(LtmStatsSetup, InputAwayFromTheOrigin) {
    Engine e;
    e.run([&] {
        CIspHWRegConfigRidez* img = Engine::image("W");
        {
            CISPCLRProcDrvRidez clr("Clr", nullptr, img);
            AlgoMiscRidez misc;
            sLtmStatsFrame f = Frame(1920, 1080, 1);
            f.window = {100, 50, 1920, 1080};
            f.hithRegion[0] = 100, f.hithRegion[1] = 50, f.hithRegion[2] = 2020, f.hithRegion[3] = 1130;
            const sLtmStats s = LTMStatsSetup(clr, f, &misc, sLtmStats{});
            ASSERT_TRUE(s.run);
            EXPECT_EQ((std::vector<uint32_t>{s.ltmRegion.x, s.ltmRegion.y, s.ltmRegion.width, s.ltmRegion.height}),
                      (std::vector<uint32_t>{0, 0, 1920, 1080}));
            EXPECT_EQ(Rect(clr.GlobalHistRegionGet()), (std::vector<uint32_t>{100, 50, 1820, 1030}));
            EXPECT_EQ((std::vector<uint32_t>{s.crop[0], s.crop[1], s.crop[2], s.crop[3]}),
                      (std::vector<uint32_t>{100, 50, 1920, 1080}));
        }
        delete img;
    });
}

// The three HITH regions keep odd corners and 13 bits of each (the ends of
// the field: 8191 kept, 8192 wraps to 0).
TEST(LtmStatsSetup, RegionRegistersKeepThirteenBits) {
    Engine e;
    e.run([&] {
        CIspHWRegConfigRidez* img = Engine::image("W");
        {
            CISPCLRProcDrvRidez clr("Clr", nullptr, img);
            clr.ThumbnailRegionSet(1, 3, 4031, 8191);
            clr.LocalHistRegionSet(5, 7, 8191, 3023);
            clr.GlobalHistRegionSet(0, 0, 8192, 4097);
            EXPECT_EQ(Rect(clr.ThumbnailRegionGet()), (std::vector<uint32_t>{1, 3, 4030, 8188}));
            EXPECT_EQ(Rect(clr.LocalHistRegionGet()), (std::vector<uint32_t>{5, 7, 8186, 3016}));
            EXPECT_EQ(Rect(clr.GlobalHistRegionGet()), (std::vector<uint32_t>{0, 0, 0, 4097}));
            EXPECT_EQ(img->ReadRawReg(0x2402FC), 1u | 3u << 16);
            EXPECT_EQ(img->ReadRawReg(0x240318), 8191u | 3023u << 16);
            EXPECT_EQ(img->ReadRawReg(0x240354), 0u | 4097u << 16);
        }
        delete img;
    });
}

// Whether a frame gathers statistics: a streaming frame its decimation
// slot lets run does; each case changes what the frame or channel says.
TEST(LtmStatsSetup, TheStatisticsDecisionTable) {
    sLtmStatsDecision base{};
    base.slotReady = base.streaming = true;
    base.frameNumber = 100;
    struct Case {
        const char* what;
        void (*change)(sLtmStatsDecision&);
        bool due;
    };
    const Case cases[] = {
        {"plain", [](sLtmStatsDecision&) {}, true},
        {"slot not ready", [](sLtmStatsDecision& d) { d.slotReady = false; }, false},
        {"replayed, slot not asked", [](sLtmStatsDecision& d) { d.slotReady = false, d.replay = true; }, true},
        {"still kind", [](sLtmStatsDecision& d) { d.still = true, d.streaming = false; }, false},
        {"bracketed", [](sLtmStatsDecision& d) { d.bracket = true; }, false},
        {"skip", [](sLtmStatsDecision& d) { d.skip = true; }, false},
        // The synchronised set: a frame that is not streaming takes the
        // force-full switch, whatever the slot said; a streaming one the slot.
        {"pair, not streaming", [](sLtmStatsDecision& d) { d.msControl = true, d.streaming = false; }, false},
        {"pair, not streaming, forced",
         [](sLtmStatsDecision& d) { d.msControl = true, d.streaming = false, d.forceFull = true, d.slotReady = false; },
         true},
        {"pair, streaming, slot not ready", [](sLtmStatsDecision& d) { d.msControl = true, d.slotReady = false; },
         false},
        {"pair, still kind, forced",
         [](sLtmStatsDecision& d) { d.msControl = true, d.still = true, d.streaming = false, d.forceFull = true; },
         false},
        // The hold lasts to its frame + 3, and does not wrap at the end.
        {"hold, frame + 3", [](sLtmStatsDecision& d) { d.holdOn = true, d.holdFrame = 97; }, false},
        {"hold, frame + 4", [](sLtmStatsDecision& d) { d.holdOn = true, d.holdFrame = 96; }, true},
        {"hold at the last frame number",
         [](sLtmStatsDecision& d) { d.holdOn = true, d.holdFrame = 0xFFFFFFFFu, d.frameNumber = 5; }, false},
        {"hold set aside", [](sLtmStatsDecision& d) { d.holdFrame = 200; }, true},
        // Before any result was applied: only a frame whose exposure changes.
        {"exposure stays", [](sLtmStatsDecision& d) { d.exposureKnown = true; }, false},
        {"exposure changes", [](sLtmStatsDecision& d) { d.exposureKnown = d.exposureChanges = true; }, true},
        {"exposure stays, test bypassed", [](sLtmStatsDecision& d) { d.exposureKnown = d.exposureBypass = true; },
         true},
        {"exposure stays, result applied", [](sLtmStatsDecision& d) { d.exposureKnown = d.appliedOnce = true; }, true},
        {"exposure stays, still frame flag", [](sLtmStatsDecision& d) { d.exposureKnown = d.stillFrame = true; }, true},
        // Multi-pass frames: only the last step of pass 2 (modes 2, 4) or
        // pass 1 (mode 3), whatever else the frame says.
        {"mode 2 pass 2",
         [](sLtmStatsDecision& d) { d.multiPass = d.lastStep = true, d.passMode = 2, d.passIndex = 2, d.still = true; },
         true},
        {"mode 4 pass 2, not the last step",
         [](sLtmStatsDecision& d) { d.multiPass = true, d.passMode = 4, d.passIndex = 2; }, false},
        {"mode 2 pass 1",
         [](sLtmStatsDecision& d) { d.multiPass = d.lastStep = true, d.passMode = 2, d.passIndex = 1; }, false},
        {"mode 3 pass 1",
         [](sLtmStatsDecision& d) {
             d.multiPass = d.lastStep = true, d.passMode = 3, d.passIndex = 1, d.slotReady = false;
         },
         true},
        {"mode 1 pass 2",
         [](sLtmStatsDecision& d) { d.multiPass = d.lastStep = true, d.passMode = 1, d.passIndex = 2; }, false},
    };
    for (const Case& c : cases) {
        sLtmStatsDecision d = base;
        c.change(d);
        EXPECT_EQ(LtmStatsDue(d), c.due) << c.what;
    }
}

// The sensor's high-quality raw region narrows the global histogram's crop
// of a 4032 x 3024 input: from the later start, 4-aligned (down, from the
// input's start + 3), to the earlier end, 4-aligned down; a region outside
// the input leaves no crop; the statistics window is cut to the region.
TEST(LtmStatsSetup, TheHighQualityRawRegionNarrowsTheCrop) {
    struct Case {
        uint32_t hith[4];
        sBTRect region;
        std::vector<uint32_t> crop;
    };
    const Case cases[] = {
        {{0, 0, 4032, 3024}, {64, 32, 4096, 2960}, {64, 32, 3968, 2960}},      // the 12-megapixel sensor's
        {{0, 0, 4032, 3024}, {324, 216, 3096, 2592}, {324, 216, 3096, 2592}},  // inside the input
        {{0, 0, 4032, 3024}, {1, 6, 4029, 3017}, {0, 4, 4028, 3016}},          // unaligned corners
        {{2, 2, 4032, 3024}, {1, 1, 4096, 4096}, {4, 4, 4028, 3020}},          // the input's start + 3
        {{0, 0, 4032, 3024}, {5000, 4000, 64, 64}, {5000, 4000, 0, 0}},        // outside: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region.x);
        uint32_t out[4];
        LtmHithCrop(c.hith, &c.region, out);
        EXPECT_EQ(std::vector<uint32_t>(out, out + 4), c.crop);
    }
    const uint32_t input[4] = {0, 0, 1920, 1080};
    uint32_t out[4];
    LtmHithCrop(input, nullptr, out);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{0, 0, 1920, 1080}));
    const sBTRect in = LtmWindowInRegion({0, 0, 4032, 3024}, {64, 32, 4096, 2960});
    EXPECT_EQ((std::vector<uint32_t>{in.x, in.y, in.width, in.height}), (std::vector<uint32_t>{64, 32, 3968, 2960}));
    const sBTRect none = LtmWindowInRegion({0, 0, 1920, 1080}, {2000, 0, 100, 100});
    EXPECT_EQ(none.width, 0u);
    // Through the set-up: the global histogram's registers take the crop.
    Engine e;
    e.run([&] {
        CIspHWRegConfigRidez* img = Engine::image("W");
        {
            CISPCLRProcDrvRidez clr("Clr", nullptr, img);
            AlgoMiscRidez misc;
            sLtmStatsFrame f = Frame(4032, 3024, 6);
            f.hqRegion = true, f.hqMapped = {64, 32, 4096, 2960};
            const sLtmStats s = LTMStatsSetup(clr, f, &misc, sLtmStats{});
            ASSERT_TRUE(s.run);
            EXPECT_EQ((std::vector<uint32_t>{s.crop[0], s.crop[1], s.crop[2], s.crop[3]}),
                      (std::vector<uint32_t>{64, 32, 3968, 2960}));
            // Read back as its start and its end less the start.
            EXPECT_EQ(Rect(clr.GlobalHistRegionGet()), (std::vector<uint32_t>{64, 32, 3904, 2928}));
        }
        delete img;
    });
}

}  // namespace
}  // namespace camtest
