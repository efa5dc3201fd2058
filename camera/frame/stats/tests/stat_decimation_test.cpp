// Decimation and crop tracking: which frames re-program the geometry
// (a changed decimation, pre-scale or crop on processing index 0 or 1;
// never an unchanged frame, never index 2), and what a decimation by two
// does to the stored windows, the tile grid and the block's decimation.
#include "camera/frame/stats/stat_decimation.h"

#include <string.h>

#include <vector>

#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace festat;

constexpr uint64_t kS0 = 0x120000;

struct Stat {
    Stat() : drv("Stats", nullptr, 0, 0) {
        memset(&header, 0, sizeof header);
        StateInit(s, &drv, &header, 0);
        s.inputW = 640, s.inputH = 480;
    }
    void run(uint32_t cmd, uint32_t index, const sBTRect& r) {
        uint8_t p[24] = {1};
        const uint32_t w[5] = {index, r.x, r.y, r.width, r.height};
        memcpy(p + 4, w, sizeof w);
        Execute(s, cmd, sizeof p, p);
    }
    CFEStatsDrvRidez drv;
    _FE_3A_Stats_Ridez header;
    sStatCmdState s;
};

TEST(StatDecimation, OnlyAChangeOnIndexZeroOrOneReprograms) {
    struct Step {
        const char* what;
        uint8_t dx;
        sBTRect crop;
        uint32_t index;
        bool preScale;
        bool want;
    };
    const sBTRect whole = {0, 0, 640, 480}, cut = {16, 8, 608, 464};
    const Step steps[] = {
        {"first frame: a new crop", 0, whole, 0, false, true},
        {"the same frame again", 0, whole, 0, false, false},
        {"index 1 sees it first", 0, whole, 1, false, true},
        {"index 2 never", 0, cut, 2, false, false},
        {"a new crop", 0, cut, 0, false, true},
        {"the tuning's decimation", 1, cut, 0, false, true},
        {"index 1 still owes it", 1, whole, 1, false, true},
        {"settled", 1, whole, 1, false, false},
        {"a pre-scale change", 1, whole, 1, true, true},
    };
    Camera c;
    std::vector<int> got;
    std::vector<uint32_t> crops;
    c.run([&] {
        Stat t;
        for (const Step& k : steps) {
            if (k.preScale) t.s.preScaleChanged[0] = t.s.preScaleChanged[1] = true;
            got.push_back(DecimationProcess(t.s, k.dx, k.dx, k.crop, k.index));
            crops.push_back(t.s.crop.x);
        }
        // A stop: the same frame on either index programs the geometry again.
        DecimationReset(t.s);
        got.push_back(t.s.decimationX);
        got.push_back(DecimationProcess(t.s, 0, 0, whole, 0));
        got.push_back(DecimationProcess(t.s, 0, 0, whole, 1));
    });
    ASSERT_EQ(got.size(), std::size(steps) + 3);
    for (size_t i = 0; i < std::size(steps); ++i) EXPECT_EQ(got[i], steps[i].want) << steps[i].what;
    EXPECT_EQ((std::vector<int>(got.end() - 3, got.end())), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(crops, (std::vector<uint32_t>{0, 0, 0, 16, 16, 16, 0, 0, 0}));
}

// Decimation by two: the stored AWB window 0 and the tile grid at half
// their statistics coordinates, windows 2 and 3 left to the pipe's own
// set-up, the block's decimation and the header's shifts.
TEST(StatDecimation, DecimationByTwoMapsTheStoredGeometryAgain) {
    Camera c;
    uint32_t w0 = 0, w2 = 0, tiles = 0, interval = 0, decimation = 0, shifts = 0;
    c.run([&] {
        Stat t;
        t.run(11, 0, {64, 32, 320, 240});
        t.run(11, 2, {64, 32, 320, 240});
        uint8_t tile[24] = {1};
        const uint16_t counts[2] = {32, 24};
        memcpy(tile + 2, counts, sizeof counts);
        const uint32_t region[4] = {0, 0, 512, 384};
        memcpy(tile + 8, region, sizeof region);
        Execute(t.s, 79, sizeof tile, tile);
        DecimationProcess(t.s, 1, 1, {0, 0, 640, 480}, 0);
        auto& isp = c.board.isp();
        w0 = isp.reg(kS0 + 0x20434), w2 = isp.reg(kS0 + 0x20434 + 8);
        tiles = isp.reg(kS0 + 0x2047C), interval = isp.reg(kS0 + 0x20480);
        decimation = isp.reg(kS0 + 0x240) & 7;
        shifts = t.header.u8(stathdr::kDecimationX) | t.header.u8(stathdr::kDecimationY) << 8;
    });
    EXPECT_EQ(w0, 16u << 16 | 32);        // (64, 32) halved
    EXPECT_EQ(w2, 32u << 16 | 64);        // as first placed
    EXPECT_EQ(tiles, 192u << 16 | 256);   // the 512 x 384 region halved
    EXPECT_EQ(interval, 12u << 16 | 16);  // 16 x 16 tiles over 256 x 192
    EXPECT_EQ(decimation, 6u);
    EXPECT_EQ(shifts, 0x0101u);
}

}  // namespace
}  // namespace camtest
