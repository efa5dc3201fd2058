// AF regions of interest against the AF statistics window: clipping, the
// empty ones, and a failing ROI switching off the ROIs that depend on it.
#include "camera/frame/blocksetup/af_roi.h"

#include <string.h>

#include <vector>

#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace ridez;

// Tiles at (100, 80) 400 x 300, statistics from (20, 0), halved across:
// the window is [40, 240) x [80, 380).
constexpr sAfStatWindow kWindow = {100, 80, 400, 300, 20, 0, 0, 0, 1, 0};

// The window follows from the tile region: (100 - 20) / 2 = 40 and (500 - 20) / 2 = 240 across, 80
// to 380 down. The cases show that a start is only raised to the window's start and an end only
// lowered to its end, so a region outside comes back with its start at or past its end. That is
// what makes it invalid, as with {300, 100, 240, 200}.
TEST(AfRoi, RegionsAreClippedToTheAfWindowAndEmptyOnesRefused) {
    struct Case {
        const char* what;
        sAfStatWindow w;
        sRoiRegion in, out;
        bool valid;
    };
    sAfStatWindow stat = kWindow, tiny = kWindow;
    stat.statWidth = 300;  // not past the tiles' end: the end is the statistics width
    tiny.x = 0, tiny.width = 2, tiny.originX = 0, tiny.shiftX = 0;  // an end of at least 8
    const Case cases[] = {
        {"the whole frame", kWindow, {-50, 0, 1000, 1000}, {40, 80, 240, 380}, true},
        {"inside", kWindow, {100, 100, 200, 200}, {100, 100, 200, 200}, true},
        {"right of the window", kWindow, {300, 100, 400, 200}, {300, 100, 240, 200}, false},
        {"below it", kWindow, {50, 380, 60, 400}, {50, 380, 60, 380}, false},
        {"ending left of the frame", kWindow, {-20, 100, -5, 200}, {40, 100, -5, 200}, false},
        {"the statistics width", stat, {0, 0, 1000, 1000}, {40, 80, 148, 380}, true},
        {"a narrow tile region", tiny, {0, 0, 1000, 1000}, {0, 80, 8, 380}, true},
    };
    for (const Case& c : cases) {
        sRoiRegion r = c.in;
        // The region is changed in place, so each case works on a copy and checks the clipped
        // corners even where the region is refused.
        EXPECT_EQ(CheckInvalidAFRoiMapping(c.w, r, 4, 1, 0), c.valid) << c.what;
        const std::vector<int32_t> got = {r.sx, r.sy, r.ex, r.ey}, want = {c.out.sx, c.out.sy, c.out.ex, c.out.ey};
        EXPECT_EQ(got, want) << c.what;
    }
    Camera cam;
    cam.run([] {
        sRoiRegion r = {300, 100, 400, 200};
        // The last argument is 20 here and 0 above. The expected text has 240 where the input had
        // 400, so the warning must be printed after clipping.
        CheckInvalidAFRoiMapping(kWindow, r, 4, 1, 20);
    });
    EXPECT_EQ(Camera::count("WRN: CH[4]invalidAFTileROI[FD]: statIn[sx,sy,ex,ey]=[40,80,240,380]\n"), 1u);
    EXPECT_EQ(Camera::count("WRN: CH[4]invalidAFTileROI[FD]: afROI [sx,sy,ex,ey]=[300,100,240,200]\n"), 1u);
}

// The enables carry the dependency and the validation words do not: a failing ROI 1 also switches
// ROI 0 off, yet ROI 0 keeps its validation of 1. A failing ROI 2 takes ROI 3 with it as well,
// although ROI 3 comes after it.
TEST(AfRoi, AFailingRoiSwitchesOffTheRoisBeforeIt) {
    struct Case {
        const char* what;
        bool bad[3];
        uint32_t enables[4], valid[4];
    };
    const Case cases[] = {
        {"all pass", {false, false, false}, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {"ROI 0 fails", {true, false, false}, {0, 1, 1, 1}, {0, 1, 1, 1}},
        {"ROI 1 fails: ROI 0 goes too", {false, true, false}, {0, 0, 1, 1}, {1, 0, 1, 1}},
        {"ROI 2 fails: all four go", {false, false, true}, {0, 0, 0, 0}, {1, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        // Each case starts from a zeroed header, so the 1s expected in the validation words must
        // come from AfRoiUpdate itself.
        std::vector<uint8_t> h(kRoiHeaderEnd);
        const uint32_t one = 1;
        for (uint32_t k = 0; k < 4; ++k) memcpy(&h[kRoiEnableAt + 4 * k], &one, 4);
        // Only three regions are filled in; the fourth ROI has an enable and a validation word but
        // no region set here.
        for (uint32_t k = 0; k < 3; ++k) {
            const sRoiRegion inside = {100, 100, 200, 200}, outside = {300, 100, 400, 200};
            memcpy(&h[kRoiRegionAt + 16 * k], c.bad[k] ? &outside : &inside, sizeof inside);
        }
        AfRoiUpdate(h.data(), static_cast<uint32_t>(h.size()), kWindow, 4, 0);
        for (uint32_t k = 0; k < 4; ++k) {
            uint32_t e, v;
            memcpy(&e, &h[kRoiEnableAt + 4 * k], 4), memcpy(&v, &h[kRoiValidAt + 4 * k], 4);
            EXPECT_EQ(e, c.enables[k]) << c.what << " enable " << k;
            EXPECT_EQ(v, c.valid[k]) << c.what << " validation " << k;
        }
    }
    // A ROI that is off is not checked; a header too short is left alone.
    std::vector<uint8_t> h(kRoiHeaderEnd);
    // The enables stay 0 in this header. Had the region been checked, its end would have been
    // clipped from 400 to 240, so the 400 read back at byte 8 shows that it was passed over.
    const sRoiRegion outside = {300, 100, 400, 200};
    memcpy(&h[kRoiRegionAt], &outside, sizeof outside);
    AfRoiUpdate(h.data(), static_cast<uint32_t>(h.size()), kWindow, 4, 0);
    int32_t ex;
    memcpy(&ex, &h[kRoiRegionAt + 8], 4);
    EXPECT_EQ(ex, 400);
    // One byte short of the needed length. The 0xAB fill differs from both values a validation
    // word takes, so a write there would show.
    std::vector<uint8_t> shortHeader(kRoiHeaderEnd - 1, 0xAB);
    AfRoiUpdate(shortHeader.data(), static_cast<uint32_t>(shortHeader.size()), kWindow, 4, 0);
    EXPECT_EQ(shortHeader[kRoiValidAt], 0xABu);
}

}  // namespace
}  // namespace camtest
