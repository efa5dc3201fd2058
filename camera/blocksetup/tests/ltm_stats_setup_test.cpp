// The local tone map's statistics configuration at the sizes frames have:
// the HITH geometry of a 12-megapixel and a 1080p window (34 x 26
// thumbnail bins both, the six thumbnails filling the 10,608-byte
// thumbnail area at 2 bytes a bin), the registers it programs, the
// smallest window it takes, and the frames without statistics.
#include "camera/blocksetup/ltm_stats_setup.h"

#include <vector>

#include "camera/blocksetup/be_drivers.h"
#include "camera/engine/tests/engine_rig.h"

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
            const Off offs[] = {{off, &misc}, {Frame(4032, 3024, 6), nullptr}, {empty[0], &misc}, {empty[1], &misc},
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

}  // namespace
}  // namespace camtest
