// A video frame's pyramid window in the processing-window service: which
// output's window it is, its shrink under a warp, the frame's virtual-crop
// switch, and the frame's pixel path kept as the capture recorded it.
#include <gtest/gtest.h>

#include <vector>

#include "camera/control/algo/ridez_proc_window.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using PW = CProcWindowService;
using Rect = PW::sRect;

std::vector<uint32_t> V(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

TEST(PyramidWindow, OutputOneFirstThenOutputZeroOrItsVirtualCropThenTheColourOutput) {
    const Rect one{8, 4, 640, 480}, zero{0, 0, 1920, 1080}, virt{100, 50, 1720, 980}, colour{2, 2, 320, 240};
    struct Case {
        const char* what;
        bool output1, output0, virtualCrop, colour;
        uint32_t warp;
        bool found;
        std::vector<uint32_t> window;
    };
    const Case cases[] = {
        {"output 1 before output 0", true, true, true, true, 1, true, V(one)},
        {"output 0", false, true, false, true, 0, true, V(zero)},
        {"output 0's virtual crop", false, true, true, false, 0, true, V(virt)},
        // 1920 / 1.1 = 1745.45, 1080 / 1.1 = 981.8: centred.
        {"output 0 under a warp", false, true, false, false, 2, true, {87, 49, 1745, 982}},
        {"the colour output", false, false, true, true, 1, true, V(colour)},
        {"no output", false, false, true, false, 0, false, {}},
    };
    for (const Case& c : cases) {
        ridez::sPyramidWindowFrame f{};
        f.output1 = c.output1, f.output0 = c.output0, f.virtualCrop = c.virtualCrop, f.colourOutput = c.colour;
        f.output1Crop = one, f.output0Crop = zero, f.virtualRect = virt, f.colourCrop = colour;
        f.warpMode = c.warp;
        Rect got{};
        EXPECT_EQ(ridez::PyramidWindow(f, got), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(V(got), c.window) << c.what;
        }
    }
}

// A 4000 x 3000 sensor binned to 2000 columns at the front end, its back
// end's first scaler taking all of it, a virtual output 50 wider each side.
void CaptureRecords(PW& pw, uint32_t ch, uint32_t frame) {
    Rect rects[PW::kRects] = {};
    PW::sSize sizes[PW::kSizes] = {};
    rects[0] = rects[1] = {0, 0, 4000, 3000};
    rects[2] = {0, 0, 2000, 3000};
    rects[3] = rects[4] = rects[5] = rects[6] = {0, 0, 2000, 1500};
    sizes[0] = {4000, 3000};
    sizes[1] = {2000, 1500};
    sizes[2] = sizes[3] = sizes[4] = {1000, 750};
    sizes[5] = {2100, 1600};
    pw.ProcWindowSet(ch, frame, rects, sizes, true, 0x83FF, 0x3F, 1, 1, false, true, true, true);
}

TEST(PyramidWindow, TheFramesRecordTakesTheWindowAndItsVirtualCropAndKeepsItsPath) {
    Camera c;
    c.run([&] {
        PW pw("ProcWin", nullptr, 6);
        // Channel 1 had its virtual crop on before it streamed; channel 0's
        // host turns it on while it streams, which the frame ring takes
        // only with a frame.
        pw.BESVirtualCropEn(1, true, 0);
        CaptureRecords(pw, 0, 9), CaptureRecords(pw, 1, 9);
        pw.BESVirtualCropEn(0, true, 0);
        const Rect face{100, 75, 200, 150};
        Rect before{}, reference{};
        pw.MapAbsoluteRect(0, 6, 0, &face, &before, 9, false, true, false);
        pw.MapAbsoluteRect(1, 6, 0, &face, &reference, 9, false, true, false);
        ASSERT_NE(V(before), V(reference));

        ridez::sPyramidWindowFrame f{};
        f.frame = 9;
        f.output0 = f.virtualCrop = true;
        f.output0Crop = {0, 0, 2000, 1500}, f.virtualRect = {40, 30, 1920, 1440};
        f.pyramidSize = {960, 720};
        ridez::UpdateProcWindow(pw, 0, f);
        Rect after{}, window{};
        pw.MapAbsoluteRect(0, 6, 0, &face, &after, 9, false, true, false);
        EXPECT_EQ(V(after), V(reference));
        ASSERT_EQ(pw.ProcWindowAbsoluteCropGet(0, 10, &window, 9), 0);
        EXPECT_EQ(V(window), (std::vector<uint32_t>{40, 30, 1920, 1440}));
        PW::sSize size{};
        ASSERT_EQ(pw.ProcWindowOutputSizeGet(0, 9, &size, 9), 0);
        EXPECT_EQ(std::vector<uint32_t>({size.width, size.height}), std::vector<uint32_t>({960, 720}));
        // The front end's halving stays the frame's: the sensor's columns.
        const Rect fes{500, 0, 1000, 1500};
        Rect sensor{};
        pw.MapAbsoluteRect(0, 3, 0, &fes, &sensor, 9, false, true, false);
        EXPECT_EQ(V(sensor), (std::vector<uint32_t>{1000, 0, 2000, 1500}));
    });
}

// A recording after the capture's (the vision set-up's) takes the frame's
// side-by-side switch and shift from the capture's record.
TEST(PyramidWindow, ALaterRecordingKeepsTheCapturesPixelPath) {
    Camera c;
    c.run([&] {
        PW pw("ProcWin", nullptr, 6);
        CaptureRecords(pw, 2, 12);
        PW::sWindowSet set{};
        set.frame = 12;
        ridez::KeepFramePath(pw, 2, set);
        EXPECT_EQ(set.binning, 1u);
        EXPECT_FALSE(set.sbs);
        EXPECT_EQ(ridez::PyramidWindow({}, set.rects[10]), false);
    });
}

}  // namespace
}  // namespace camtest
