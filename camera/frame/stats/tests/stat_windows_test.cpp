// The statistics windows' placement: AF windows inside the block's margins
// (x 0 starts at 12, y 0 at 4, a window at the frame's edge pulled in),
// scaled by the pre-scale; face AWB windows only with a crop height; the
// face-AF hysteresis; the floating window's choice; and their commands.
#include "camera/frame/stats/stat_windows.h"

#include <string.h>

#include <vector>

#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace festat;

// The tests check where statistics windows end up, first by calling the placement functions
// directly and then by sending window commands through Execute. State gives the direct tests a
// state of the wanted input size with neither driver nor header, which is enough because placement
// only computes. The command test needs both, since its results are read back from the header and
// from the state's window indices.
sStatCmdState State(uint32_t w, uint32_t h) {
    sStatCmdState s;
    StateInit(s, nullptr, nullptr, 0);
    s.inputW = w, s.inputH = h;
    return s;
}

TEST(StatWindows, AFWindowsKeepTheBlocksMargins) {
    struct Case {
        const char* what;
        sBTRect request;
        uint32_t preScale;
        sStatWindow want;
    };
    // In the corner case x stays at 600 and the width is cut from 100 to 16, while y moves up from
    // 440 to 388 with a height of 32. At half pre-scale y 100 becomes 50 and is rounded down to
    // 48.
    const Case cases[] = {
        {"x 0 starts at 12, y 0 at 4", {0, 0, 64, 64}, 0x10000, {12, 4, 64, 64, true}},
        {"sizes round up to 4", {100, 100, 50, 30}, 0x10000, {100, 100, 52, 32, true}},
        {"at the frame's corner: pulled in", {600, 440, 100, 100}, 0x10000, {600, 388, 16, 32, true}},
        {"half pre-scale", {200, 100, 64, 64}, 0x8000, {100, 48, 32, 32, true}},
    };
    for (const Case& k : cases) {
        sStatCmdState s = State(640, 480);
        s.preScaleX = s.preScaleY = k.preScale;
        const sStatWindow w = AFWindowPlace(s, k.request);
        EXPECT_EQ(std::vector<uint32_t>({w.x, w.y, w.width, w.height}),
                  std::vector<uint32_t>({k.want.x, k.want.y, k.want.width, k.want.height}))
            << k.what;
    }
}

TEST(StatWindows, AWBFaceWindowsNeedACropHeightAndStayInTheFrame) {
    sStatCmdState s = State(640, 480);
    const sBTRect face = {100, 100, 200, 200};
    EXPECT_FALSE(AWBWindowPlace(s, face).placed);  // no crop: a height limit of 0
    s.crop = {0, 0, 640, 480};
    const sStatWindow w = AWBWindowPlace(s, face);
    EXPECT_TRUE(w.placed);
    EXPECT_EQ(std::vector<uint32_t>({w.x, w.y, w.width, w.height}), std::vector<uint32_t>({100, 100, 200, 200}));
    const sStatWindow tall = AWBWindowPlace(s, {0, 0, 640, 480});
    // 480 x 9 / 10 = 432.
    EXPECT_EQ(tall.height, 432u);  // nine tenths of the crop
    // A crop that is active: the request becomes crop-relative.
    s.crop = {64, 32, 320, 240};
    // Across, 40 - 64 is 24 left of the crop, so x becomes 0 and the width 100 - 24 = 76. Down,
    // 300 - 32 = 268 lies below the crop's 240 lines, so the window is pulled up to the last 8,
    // from 232.
    const sBTRect in = AdjustWindowForPreISPCrop(s, {40, 300, 100, 100});
    EXPECT_EQ(std::vector<uint32_t>({in.x, in.y, in.width, in.height}), std::vector<uint32_t>({0, 232, 76, 8}));
}

TEST(StatWindows, FaceAFSwitchesWithHysteresis) {
    struct Step {
        float size;
        bool hfr, want;
    };
    // The order is part of the test, as each answer feeds the next step: 170 gives false while off
    // but true once 189 has switched it on. With hfr set the switching points lie higher, on
    // between 600 and 614 and off between 590 and 582.
    const Step steps[] = {{170, false, false}, {180, false, false}, {189, false, true},
                          {170, false, true},  {164, false, false}, {600, true, false},
                          {614, true, true},   {590, true, true},   {582, true, false}};
    bool on = false;
    std::vector<bool> got, want;
    for (const Step& k : steps) got.push_back(on = FaceAFState(on, k.size, k.hfr)), want.push_back(k.want);
    EXPECT_EQ(got, want);
    // Bits 1 and 2 are set and the lower one wins; an empty mask gives kNoWindow.
    EXPECT_EQ(FloatingWindowOf(0x0006), 1u);
    EXPECT_EQ(FloatingWindowOf(0x8000), 15u);
    EXPECT_EQ(FloatingWindowOf(0), kNoWindow);
}

TEST(StatWindows, WindowCommandsPlaceTheWindowAndRefuseIndicesPastTheirTables) {
    Camera c;
    std::vector<int> answers;
    std::vector<uint32_t> placed;
    uint16_t floating = 0, face = 0;
    c.run([&] {
        auto* drv = new CFEStatsDrvRidez("Stats", nullptr, 0, 0);
        static _FE_3A_Stats_Ridez h;
        memset(&h, 0, sizeof h);
        sStatCmdState s;
        StateInit(s, drv, &h, 0);
        s.inputW = 640, s.inputH = 480;
        uint8_t p[24] = {1};
        // Fills the shared payload, whose byte 0 stays 1, and runs one command. Command 6 takes
        // its index at 4 and a rectangle at 8; 41 and 60 take half-words at 2 and 4, so for them
        // the later copies overwrite part of what was written first.
        auto run = [&](uint32_t cmd, uint32_t a, uint32_t b = 0) {
            memcpy(p + 4, &a, 4);
            memcpy(p + 8, &b, 4);
            const uint32_t rect[4] = {0, 0, 64, 64};
            if (cmd == 6) memcpy(p + 8, rect, sizeof rect);
            if (cmd == 41 || cmd == 60) memcpy(p + 2, &a, 2), memcpy(p + 4, &b, 2);
            return Execute(s, cmd, sizeof p, p);
        };
        // Cleared so that the count below sees only the refusals of this test.
        fwtest::gPrinted.clear();
        // Index 16 is one past the last for both commands. 0xFFFF is accepted by command 41 and
        // leaves no face window chosen.
        answers = {run(6, 16), run(41, 16, 4096), run(6, 3), run(41, 0xFFFF, 4096), run(60, 0x0006)};
        // Window 3's entries, 3 x 4 = 12 bytes into each table; the size packs two half-words.
        placed = {h.u32(stathdr::kAFWindowX + 12), h.u32(stathdr::kAFWindowY + 12), h.u32(stathdr::kAFWindowSize + 12)};
        floating = s.floatingIndex, face = s.faceWindowIndex;
        delete drv;
    });
    EXPECT_EQ(answers, (std::vector<int>{-1, -1, 0, 0, 0}));
    EXPECT_EQ(Camera::count("ALGO ERR: FEStat ch 0: command"), 2u);
    EXPECT_EQ(placed, (std::vector<uint32_t>{12, 4, 64u << 16 | 64}));
    EXPECT_EQ(floating, 1u);
    EXPECT_EQ(face, kNoWindow);
}

}  // namespace
}  // namespace camtest
