// The AF and AWB window placement on a real unit driver, and the commands
// that reach it (AF window set, AF windows set, component regions, AF
// tiles, header query). Expected values are worked by hand from the window
// rules (margins 12 left, 4 top, 12 right, 58 bottom; 24 and 8 taken off
// the free width and height), the register formats (AF window corners
// unrounded; AE/AWB, tile and most region corners rounded down to 4) and
// the dense grid rule: a span over 8 x 64 pixels gets span / 64 wide tiles,
// rows of 8 pixels down to the bottom cap.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "camera/frame/blocksetup/algo_stat_windows.h"
#include "camera/control/algo/tests/stat_unit_rig.h"

namespace camtest {
namespace {

constexpr uint32_t kAfCtl = 0x20490, kAfStart = 0x204D0, kAfEnd = 0x20510;
constexpr uint32_t kAwbCtl = 0x20414, kAwbStart = 0x20434, kAwbEnd = 0x20454;
constexpr uint32_t kAfTileStart = 0x20838, kAfTileEnd = 0x2083C, kAfTileInterval = 0x20840, kAfTileOut = 0x20844,
                   kAfTileIntegral = 0x20848, kAllOutputs = 0x0073FF3F;
constexpr uint32_t kOn = 1u << 31;
// Header places of this system's header format.
constexpr uint32_t kTileEnables = 528, kDenseWords = 540, kCentral = 16420, kFaceBox = 16436, kUnionBox = 16452;
constexpr uint32_t kFaceIndex = 250, kFaceSize = 252, kFloatingIndex = 256, kFloatingSize = 260, kFaceX = 272,
                   kFaceWindowX = 276, kFaceWindowSize = 280;

using Words = std::vector<uint32_t>;

// The AF window rule: the worked example, a window pulled in from the
// right and bottom edges, and one mapped into an active crop and decimated.
TEST(StatWindows, AfWindowRuleKeepsTheMarginsAndRecordsTheHeader) {
    struct Case {
        const char* what;
        sBTRect crop;
        uint8_t shift;
        sBTRect given;
        uint32_t x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"worked example", {0, 0, 1920, 1080}, 0, {0, 0, 40, 40}, 12, 4, 52, 44},
        {"right edge: 12 left free", {0, 0, 1920, 1080}, 0, {1900, 100, 100, 40}, 1808, 100, 1908, 140},
        {"bottom edge: 58 or more free", {0, 0, 1920, 1080}, 0, {100, 1060, 40, 100}, 100, 1008, 140, 1020},
        {"crop and shift 1", {100, 50, 1600, 900}, 1, {300, 250, 203, 101}, 100, 100, 204, 152},
    };
    for (const Case& c : cases) {
        Direct(kCh, [&](sDirect& d) {
            d.u.crop = c.crop, d.u.shiftX = d.u.shiftY = c.shift;
            statwin::ConfigAFWindow(d.t, 5, c.given);
            EXPECT_EQ(d.reg(kAfStart + 20), Corner(c.x0, c.y0)) << c.what;
            EXPECT_EQ(d.reg(kAfEnd + 20), Corner(c.x1, c.y1)) << c.what;
            EXPECT_EQ(d.h->u32(stathdr::kAFWindowSize + 20), (c.x1 - c.x0) << 16 | (c.y1 - c.y0)) << c.what;
            EXPECT_EQ(d.h->u32(stathdr::kAFWindowX + 20), c.x0) << c.what;
            EXPECT_EQ(d.h->u32(stathdr::kAFWindowY + 20), c.y0) << c.what;
        });
    }
}

// The AWB rule rounds a decimated width of 2 up to 4 and enables the
// window; a width of 0 programs nothing. Without a face, AWB windows 2 and
// 3 are parked at (0, 0, 100, 100) and disabled; with one they take 40 and
// 60 percent of it around its centre.
TEST(StatWindows, AwbWindowRuleAndTheFaceWindows) {
    Direct(kCh, [](sDirect& d) {
        d.u.shiftX = d.u.shiftY = 1;
        statwin::ConfigAWBWindow(d.t, 4, {40, 40, 4, 8});
        EXPECT_EQ(d.reg(kAwbStart + 16), Corner(20, 20));
        EXPECT_EQ(d.reg(kAwbEnd + 16), Corner(24, 24));
        EXPECT_EQ(d.reg(kAwbCtl + 16) & kOn, kOn);
        EXPECT_EQ(d.h->u32(stathdr::kAWBWindowSize + 16), 4u << 16 | 4u);
        const uint32_t before[3] = {d.reg(kAwbStart + 24), d.reg(kAwbEnd + 24), d.reg(kAwbCtl + 24)};
        statwin::ConfigAWBWindow(d.t, 6, {40, 40, 0, 8});
        EXPECT_EQ(d.reg(kAwbStart + 24), before[0]);
        EXPECT_EQ(d.reg(kAwbEnd + 24), before[1]);
        EXPECT_EQ(d.reg(kAwbCtl + 24), before[2]);
        EXPECT_EQ(d.h->u32(stathdr::kAWBWindowSize + 24), 0u);
    });
    Direct(kCh, [](sDirect& d) {
        for (uint32_t i : {2u, 3u}) d.drv.AWBAECongfig(i, true), d.h->u32(stathdr::kAWBWindowSize + 4 * i, 7);
        statwin::ConfigAWBWindow4FD(d.t);
        for (uint32_t i : {2u, 3u}) {
            EXPECT_EQ(d.reg(kAwbCtl + 4 * i) & kOn, 0u) << i;
            EXPECT_EQ(d.reg(kAwbStart + 4 * i), Corner(0, 0)) << i;
            EXPECT_EQ(d.reg(kAwbEnd + 4 * i), Corner(100, 100)) << i;
            EXPECT_EQ(d.h->u32(stathdr::kAWBWindowSize + 4 * i), 0u) << i;
        }
        // Face (100, 100, 200, 100): centre (200, 150); 80 x 40 and 120 x 60.
        const uint32_t face[4] = {100, 100, 200, 100};
        memcpy(d.u.awbFace, face, sizeof face);
        statwin::ConfigAWBWindow4FD(d.t);
        EXPECT_EQ(d.reg(kAwbStart + 8), Corner(160, 128));
        EXPECT_EQ(d.reg(kAwbEnd + 8), Corner(240, 168));
        EXPECT_EQ(d.reg(kAwbStart + 12), Corner(140, 120));
        EXPECT_EQ(d.reg(kAwbEnd + 12), Corner(260, 180));
        EXPECT_EQ(d.reg(kAwbCtl + 12) & kOn, kOn);
        EXPECT_EQ(d.h->u32(stathdr::kAWBWindowSize + 12), 120u << 16 | 60u);
    });
}

// Window 0 puts the dense AF grid over the AF tile region, its bottom at
// the lower edge of the region's centre half; with the steering layout,
// window 15 reaches it down to its own bottom and records the union box.
// The default layout does not steer, and channels above 1 clear the dense
// AF words and leave the tile registers alone.
TEST(StatWindows, AfWindowsZeroAndFifteenSteerTheDenseTiles) {
    struct Seen {
        uint32_t start, end, interval, out, integral;
        Words enables, dense, central, box;
    };
    auto look = [](const sDirect& d) {
        return Seen{
            d.reg(kAfTileStart),     d.reg(kAfTileEnd),      d.reg(kAfTileInterval),
            d.reg(kAfTileOut),       d.reg(kAfTileIntegral), {d.h->u16(kTileEnables), d.h->u16(kTileEnables + 2)},
            d.words(kDenseWords, 4), d.words(kCentral, 4),   d.words(kUnionBox, 4)};
    };
    std::vector<Seen> seen;
    for (uint32_t layout : {120u, 105u}) {
        Direct(kCh, [&](sDirect& d) {
            d.u.region[15] = {0, 0, 1024, 512};
            d.u.afLayout = layout;
            statwin::UpdateAFWindow(d.t, {0, 0, 40, 40}, 0);
            seen.push_back(look(d));
            statwin::UpdateAFWindow(d.t, {800, 600, 200, 100}, 15);
            seen.push_back(look(d));
            EXPECT_EQ(d.u.afTable[15].x, 800u);
            EXPECT_EQ(d.u.denseGridConfigured, 1u);
        });
    }
    ASSERT_EQ(seen.size(), 4u);
    // 1024 wide: 64 tiles of 16; down to 384: 48 rows of 8.
    EXPECT_EQ(seen[0].start, Corner(0, 0));
    EXPECT_EQ(seen[0].end, Corner(1024, 384));
    EXPECT_EQ(seen[0].interval, Corner(16, 8));
    EXPECT_EQ(seen[0].out, kAllOutputs);
    EXPECT_EQ(seen[0].integral, kAllOutputs);
    EXPECT_EQ(seen[0].enables, (Words{64, 48}));
    EXPECT_EQ(seen[0].dense, (Words{1, 0, 0, 0}));
    EXPECT_EQ(seen[0].central, (Words{256, 128, 768, 384}));
    // Window 15 at (800, 600) 200 x 100: the grid reaches 700, capped by
    // the region's 512 (64 rows).
    EXPECT_EQ(seen[1].end, Corner(1024, 512));
    EXPECT_EQ(seen[1].enables, (Words{64, 64}));
    EXPECT_EQ(seen[1].dense, (Words{1, 0, 1, 0}));
    EXPECT_EQ(seen[1].box, (Words{12, 4, 1000, 700}));
    EXPECT_EQ(seen[3].end, Corner(1024, 384));
    EXPECT_EQ(seen[3].dense, (Words{1, 0, 0, 0}));
    EXPECT_EQ(seen[3].box, (Words{0, 0, 0, 0}));

    Direct(2, [](sDirect& d) {
        d.u.region[15] = {0, 0, 1024, 512};
        for (uint32_t i = 0; i < 4; ++i) d.h->u32(kDenseWords + 4 * i, 9);
        d.h->u32(kTileEnables, 0x00090009);
        const uint32_t end = d.reg(kAfTileEnd);
        statwin::UpdateAFWindow(d.t, {0, 0, 40, 40}, 0);
        EXPECT_EQ(d.words(kDenseWords, 4), (Words{0, 0, 0, 0}));
        EXPECT_EQ(d.h->u32(kTileEnables), 0u);
        EXPECT_EQ(d.reg(kAfTileEnd), end);
        EXPECT_EQ(d.reg(kAfStart), Corner(12, 4));  // the window itself is placed
    });
}

// The window update reads the face window back while the applied one
// follows the read-back (not once a face window is applied), and the
// floating window always.
TEST(StatWindows, AfWindowUpdateReadsTheFaceAndFloatingWindowsBack) {
    Direct(kCh, [](sDirect& d) {
        d.u.faceAfIndex = 1, d.u.floatingIndex = 2;
        statwin::UpdateAFWindow(d.t, {0, 0, 40, 40}, 1);
        EXPECT_EQ(d.u.faceAfReadBack.x, 12u);
        EXPECT_EQ(d.u.faceAfReadBack.width, 40u);
        EXPECT_EQ(d.u.faceAfApplied.x, 12u);
        d.u.faceAfApplied = {500, 500, 64, 64};
        statwin::UpdateAFWindow(d.t, {100, 100, 40, 40}, 1);
        EXPECT_EQ(d.u.faceAfReadBack.x, 100u);
        EXPECT_EQ(d.u.faceAfApplied.x, 500u);
        statwin::UpdateAFWindow(d.t, {200, 300, 60, 80}, 2);
        EXPECT_EQ(d.u.floatingReadBack.y, 300u);
        EXPECT_EQ(d.u.floatingReadBack.height, 80u);
        EXPECT_EQ(d.u.floating.y, 300u);
        EXPECT_EQ(d.u.floating.width, 60u);
    });
}

// A floating window of zero size is programmed but disabled; without a
// floating window the header says none.
TEST(StatWindows, FloatingWindowOfZeroSizeIsProgrammedButDisabled) {
    Direct(kCh, [](sDirect& d) {
        d.h->u32(kFloatingSize, 7);
        statwin::ConfigAF4Floating(d.t, {0, 0, 64, 64});
        EXPECT_EQ(d.h->u16(kFloatingIndex), 0xFFFFu);
        EXPECT_EQ(d.h->u32(kFloatingSize), 0u);
        d.u.floatingIndex = 3;
        d.u.shiftX = 1;
        statwin::ConfigAF4Floating(d.t, {0, 0, 64, 48});
        EXPECT_EQ(d.reg(kAfCtl + 12) & kOn, kOn);
        EXPECT_EQ(d.h->u16(kFloatingIndex), 3u);
        EXPECT_EQ(d.h->u32(kFloatingSize), 32u << 16 | 48u);
        statwin::ConfigAF4Floating(d.t, {0, 0, 0, 0});
        EXPECT_EQ(d.reg(kAfStart + 12), Corner(12, 4));
        EXPECT_EQ(d.reg(kAfEnd + 12), Corner(12, 4));
        EXPECT_EQ(d.reg(kAfCtl + 12) & kOn, 0u);
        EXPECT_EQ(d.h->u8(stathdr::kAFWindowEnable + 3), 0u);
        EXPECT_EQ(d.h->u32(kFloatingSize), 0u);
    });
}

// The face AF window: none clears the header's face fields; an applied
// face window places the AF window, reports the face and reaches the dense
// tiles down to the window; once the face is gone the plain tiles return.
TEST(StatWindows, FaceWindowPlacesTheAfWindowAndMovesTheDenseTiles) {
    Direct(kCh, [](sDirect& d) {
        d.u.region[15] = {0, 0, 1024, 512};
        for (uint32_t at : {kFaceSize, kFaceWindowSize}) d.h->u32(at, 5);
        statwin::ConfigAFWindow4FD(d.t);
        EXPECT_EQ(d.h->u16(kFaceIndex), 0xFFFFu);
        EXPECT_EQ(d.h->u32(kFaceSize), 0u);
        EXPECT_EQ(d.h->u32(kFaceWindowSize), 0u);

        d.u.faceAfIndex = 1;
        d.u.faceAfApplied = {200, 400, 100, 100};
        const int32_t face[4] = {100, 120, 300, 400};
        memcpy(d.u.faceRect, face, sizeof face);
        statwin::ConfigAFWindow4FD(d.t);
        EXPECT_EQ(d.reg(kAfStart + 4), Corner(200, 400));
        EXPECT_EQ(d.h->u16(kFaceIndex), 1u);
        EXPECT_EQ(d.h->u32(kFaceSize), 300u << 16 | 400u);
        EXPECT_EQ(d.h->u16(kFaceX), 100u);
        EXPECT_EQ(d.h->u32(kFaceWindowSize), 100u << 16 | 100u);
        EXPECT_EQ(d.h->u16(kFaceWindowX), 200u);
        EXPECT_EQ(d.words(kFaceBox, 4), (Words{200, 400, 300, 500}));
        EXPECT_EQ(d.words(kDenseWords, 4), (Words{1, 1, 0, 0}));
        EXPECT_EQ(d.reg(kAfTileEnd), Corner(1024, 500));  // down to the window's bottom
        EXPECT_EQ(d.u.denseAfOnFace, 1u);

        d.u.faceAfApplied = d.u.faceAfReadBack;
        statwin::ConfigAFWindow4FD(d.t);
        EXPECT_EQ(d.words(kDenseWords, 4), (Words{1, 0, 0, 0}));
        EXPECT_EQ(d.reg(kAfTileEnd), Corner(1024, 384));
        EXPECT_EQ(d.u.denseAfOnFace, 0u);
    });
}

// Restoring puts each saved window back with its enable; a disabled one
// also has its header size cleared.
TEST(StatWindows, RestoreBringsBackTheSavedWindowsAndEnables) {
    Direct(kCh, [](sDirect& d) {
        d.u.savedAf[0] = {1, {0, 0, 40, 40}};
        d.u.savedAf[1] = {0, {100, 100, 40, 40}};
        d.drv.AFCongfig(1, true);
        statwin::RestoreAFStatWindows(d.t);
        EXPECT_EQ(d.reg(kAfStart), Corner(12, 4));
        EXPECT_EQ(d.reg(kAfCtl) & kOn, kOn);
        EXPECT_EQ(d.h->u8(stathdr::kAFWindowEnable), 1u);
        EXPECT_EQ(d.h->u32(stathdr::kAFWindowSize), 40u << 16 | 40u);
        EXPECT_EQ(d.reg(kAfStart + 4), Corner(100, 100));
        EXPECT_EQ(d.reg(kAfCtl + 4) & kOn, 0u);
        EXPECT_EQ(d.h->u32(stathdr::kAFWindowSize + 4), 0u);
        EXPECT_EQ(d.h->u8(stathdr::kAFWindowEnable + 1), 0u);
    });
    const sBTRect common = statwin::FindCommonRect({0, 0, 100, 100}, {50, 0, 200, 100});
    EXPECT_EQ(common.x, 50u);
    EXPECT_EQ(common.y, 0u);
    EXPECT_EQ(common.width, 100u);
    EXPECT_EQ(common.height, 100u);
}

// A bracket capture: its first frame saves the windows and applies the
// slots (an all-zero slot disables its window), its last one marks the
// restore, and the next frame puts the saved windows back and ends the
// bracket (slots cleared, configured flag down).
TEST(StatWindows, BracketCaptureSavesAppliesAndRestoresTheAfWindows) {
    Direct(kCh, [](sDirect& d) {
        statwin::ConfigAFWindow(d.t, 0, {0, 0, 40, 40});
        d.drv.AFCongfig(0, true), d.h->u8(stathdr::kAFWindowEnable, 1);
        statwin::ConfigAFWindow(d.t, 1, {100, 100, 40, 40});
        d.u.bracketConfigured = 1;
        d.u.bracket[0] = {400, 300, 80, 80};
        statwin::ConfigAFWindow4BracketCapture(d.t, {true, true, false, true});
        EXPECT_EQ(d.u.savedAf[0].enable, 1u);
        EXPECT_EQ(d.u.savedAf[0].rect.x, 12u);
        EXPECT_EQ(d.u.savedAf[1].enable, 0u);
        EXPECT_EQ(d.u.savedAf[1].rect.x, 100u);
        EXPECT_EQ(d.reg(kAfStart), Corner(400, 300));
        EXPECT_EQ(d.reg(kAfCtl) & kOn, kOn);
        EXPECT_EQ(d.reg(kAfCtl + 4) & kOn, 0u);
        EXPECT_EQ(d.h->u32(stathdr::kAFWindowSize + 4), 0u);
        EXPECT_EQ(d.u.restorePending, 0u);  // not the last bracket yet
        statwin::ConfigAFWindow4BracketCapture(d.t, {false, true, true, false});
        EXPECT_EQ(d.u.restorePending, 0u);  // the last bracket, not its last pass
        statwin::ConfigAFWindow4BracketCapture(d.t, {false, true, true, true});
        EXPECT_EQ(d.u.restorePending, 1u);
        statwin::ConfigAFWindow4BracketCapture(d.t, {false, false, false, false});
        EXPECT_EQ(d.u.restorePending, 0u);
        EXPECT_EQ(d.u.bracketConfigured, 0u);
        EXPECT_EQ(d.u.bracket[0].x, 0u);
        EXPECT_EQ(d.reg(kAfStart), Corner(12, 4));
        EXPECT_EQ(d.reg(kAfCtl) & kOn, kOn);
        EXPECT_EQ(d.reg(kAfStart + 4), Corner(100, 100));
        EXPECT_EQ(d.h->u8(stathdr::kAFWindowEnable + 1), 0u);
    });
}

// The AF tiles off (channel above 1): enables and dense words cleared,
// output selection and integral words off.
TEST(StatWindows, AfTilesFallBackToThePlainModeAboveChannelOne) {
    Direct(2, [](sDirect& d) {
        d.drv.AFTileOutSelectSet(0), d.drv.AFTileIntegralModeSet(0, true);
        d.h->u32(kTileEnables, 0x00010001), d.h->u32(kDenseWords, 1);
        statwin::AFTilePlacement(d.t, {0, 0, 256, 256});
        EXPECT_EQ(d.reg(kAfTileOut), 0u);
        EXPECT_EQ(d.reg(kAfTileIntegral), 0u);
        EXPECT_EQ(d.h->u32(kTileEnables), 0u);
        EXPECT_EQ(d.h->u32(kDenseWords), 0u);
    });
}

// The AF window commands: one window through the window rule; all sixteen
// with their enables and the layout word. Bad indices, units and a record
// at no address change nothing.
TEST(StatWindows, AfWindowCommandsPlaceAndEnableTheWindows) {
    WithUnits([](GeoAlgo& a, auto reg) {
        EXPECT_EQ(a.StatInputSizeConfig(kCh, 1, 1920, 1080), 0);
        const sBTRect r = {0, 0, 40, 40};
        EXPECT_EQ(a.AFWindowSet(kCh, 1, 0, &r, true), 0);
        EXPECT_EQ(reg(kAfStart), Corner(12, 4));
        EXPECT_EQ(reg(kAfEnd), Corner(52, 44));
        EXPECT_EQ(a.Header(1).u32(stathdr::kAFWindowSize), 40u << 16 | 40u);
        EXPECT_EQ(a.StatUnit(kCh, 1)->afTable[0].width, 40u);
        const uint32_t before = reg(kAfStart + 4);
        const sBTRect moved = {400, 400, 40, 40};
        EXPECT_EQ(a.AFWindowSet(kCh, 1, 16, &moved, true), 0);
        EXPECT_EQ(a.AFWindowSet(kCh, 2, 1, &moved, true), 0);
        EXPECT_EQ(a.AFWindowSet(kCh, 1, -1, &moved, true), 0);
        EXPECT_EQ(reg(kAfStart + 4), before);
        EXPECT_EQ(a.StatUnit(kCh, 1)->afTable[1].x, 0u);

        struct {
            sBTRect rect[16];
            uint8_t enable[16];
            uint32_t layout;
        } w{};
        static_assert(sizeof w == 276);
        for (uint32_t i = 0; i < 16; ++i) w.rect[i] = {100 * i, 50, 40, 40}, w.enable[i] = i % 2;
        w.layout = 120;
        EXPECT_EQ(a.AFWindowsSet(kCh, 1, reinterpret_cast<sCFEStatAFWindowsSet*>(&w), true), 0);
        EXPECT_EQ(a.StatUnit(kCh, 1)->afLayout, 120u);
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t x = i ? 100 * i : 12;
            EXPECT_EQ(reg(kAfStart + 4 * i), Corner(x, 48)) << i;  // y 50 aligned down
            EXPECT_EQ(reg(kAfCtl + 4 * i) & kOn, i % 2 ? kOn : 0u) << i;
            EXPECT_EQ(a.Header(1).u8(stathdr::kAFWindowEnable + i), i % 2) << i;
            EXPECT_EQ(a.Header(1).u32(stathdr::kAFWindowSize + 4 * i), i % 2 ? 40u << 16 | 40u : 0u) << i;
        }
        EXPECT_EQ(a.AFWindowsSet(kCh, 1, nullptr, true), 0);
        EXPECT_EQ(a.StatUnit(kCh, 1)->afLayout, 120u);
    });
}

// Component regions by the region rule: the aligned regions round their
// corners down to 4, the thumbnails', local histogram's, black levels' and
// lens shading's keep them, the decimation window takes the raw rectangle;
// the header takes the sums' sizes and the thumbnail and local-histogram
// regions. Components 0, 12, 14 and 16 change nothing.
TEST(StatWindows, ComponentRegionsReachTheirRegistersAndTheHeader) {
    struct Case {
        uint32_t component, start;
        bool rounded;
    };
    // (10, 20, 300, 200) over 640 x 480: corners (10, 20) and (310, 220).
    const Case cases[] = {{1, 0x260, false},   {2, 0xC5C, false},    {3, 0x20190, true},
                          {4, 0x20488, true},  {5, 0x207C0, true},   {8, 0xA3C, false},
                          {9, 0x20940, false}, {10, 0x20958, false}, {13, 0x244, false}};
    WithUnits([&](GeoAlgo& a, auto reg) {
        EXPECT_EQ(a.StatInputSizeConfig(kCh, 1, 640, 480), 0);
        const sBTRect r = {10, 20, 300, 200};
        for (const Case& c : cases) {
            EXPECT_EQ(a.StatComponentRegionSet(kCh, 1, c.component, &r, true), 0);
            EXPECT_EQ(reg(c.start), c.rounded ? Corner(8, 20) : Corner(10, 20)) << c.component;
            EXPECT_EQ(reg(c.start + 4), c.rounded ? Corner(308, 220) : Corner(310, 220)) << c.component;
            EXPECT_EQ(a.StatUnit(kCh, 1)->region[c.component].width, c.component == 13 ? 0u : 300u) << c.component;
        }
        EXPECT_EQ(reg(0x9B4), Corner(10, 20));  // the AF inverse black level too
        const _FE_3A_Stats_Ridez& h = a.Header(1);
        EXPECT_EQ(h.u16(stathdr::kColSumWidth), 300u);
        EXPECT_EQ(h.u16(stathdr::kRowSumHeight), 200u);
        EXPECT_EQ(h.u32(stathdr::kThumbnailSize), 300u << 16 | 200u);
        EXPECT_EQ(h.u16(stathdr::kThumbnailX), 10u);
        EXPECT_EQ(h.u16(stathdr::kThumbnailY), 20u);
        EXPECT_EQ(h.u32(stathdr::kLocalHistSize), 300u << 16 | 200u);
        EXPECT_EQ(a.StatComponentRegionSet(kCh, 1, 11, &r, true), 0);
        EXPECT_EQ(h.u32(stathdr::kFPNSSize), 300u << 16 | 200u);
        const sAlgoControlStatUnit before = *a.StatUnit(kCh, 1);
        for (uint32_t none : {0u, 12u, 14u, 16u}) EXPECT_EQ(a.StatComponentRegionSet(kCh, 1, none, &r, true), 0);
        EXPECT_EQ(memcmp(&before, a.StatUnit(kCh, 1), sizeof before), 0);
    });
}

// The AF tile set-up (and component 15) puts the dense grid over the
// region: 1024 x 512 from (0, 0) gives 64 x 48 tiles of 16 x 8 down to the
// centre half's bottom, 384.
TEST(StatWindows, AfTileSetUpPlacesTheDenseGrid) {
    for (bool viaRegion : {false, true}) {
        WithUnits([&](GeoAlgo& a, auto reg) {
            EXPECT_EQ(a.StatInputSizeConfig(kCh, 1, 1920, 1080), 0);
            const sBTRect r = {0, 0, 1024, 512};
            EXPECT_EQ(viaRegion ? a.StatComponentRegionSet(kCh, 1, 15, &r, true) : a.StatAFTileSetup(kCh, 1, &r), 0);
            EXPECT_EQ(reg(kAfTileStart), Corner(0, 0));
            EXPECT_EQ(reg(kAfTileEnd), Corner(1024, 384));
            EXPECT_EQ(reg(kAfTileInterval), Corner(16, 8));
            EXPECT_EQ(reg(kAfTileOut), kAllOutputs);
            const _FE_3A_Stats_Ridez& h = a.Header(1);
            EXPECT_EQ(h.u16(kTileEnables), 64u);
            EXPECT_EQ(h.u16(kTileEnables + 2), 48u);
            EXPECT_EQ(h.u32(kDenseWords), 1u);
            EXPECT_EQ(h.u32(kCentral + 12), 384u);
            EXPECT_EQ(a.StatUnit(kCh, 1)->region[15].width, 1024u);
        });
    }
}

// The zoom update over a 1920 x 1080 input: crop-scale window; 120 x 90
// tiles (interval 120 x 88, 16 x 12 of them); the dense AF grid; histogram
// 0 with its starts rounded; 19 x 10 thumbnails of 98 x 100 over (30, 40,
// 1900, 1000). A grid past the input's right edge moves left by its
// excess; down-sampling 0 gives blocks of 16 x 2 and an empty region.
TEST(StatWindows, ZoomUpdateFollowsTheFieldOfView) {
    struct Thumbs {
        sBTRect given;
        uint16_t downX, downY;
        uint32_t start, end, size, downW, downH;
    };
    const Thumbs thumbs[] = {
        {{30, 40, 1900, 1000}, 100, 100, Corner(28, 40), Corner(1890, 1040), 1862u << 16 | 1000u, 98, 100},
        {{1900, 0, 20, 100}, 10, 50, Corner(1888, 0), Corner(1920, 100), 32u << 16 | 100u, 16, 50},
        {{30, 40, 100, 100}, 0, 0, Corner(28, 40), Corner(28, 40), 0, 16, 2},
    };
    for (const Thumbs& k : thumbs) {
        WithUnits([&](GeoAlgo& a, auto reg) {
            EXPECT_EQ(a.StatInputSizeConfig(kCh, 1, 1920, 1080), 0);
            const sBTRect crop = {0, 0, 1920, 1080}, tiles = {0, 0, 1920, 1080}, af = {0, 0, 1024, 512},
                          hist = {10, 20, 300, 200};
            EXPECT_EQ(a.StatZoomUpdate(kCh, 1, 7, 9, &crop, 120, 90, &tiles, &af, &hist, &k.given, k.downX, k.downY),
                      0);
            const _FE_3A_Stats_Ridez& h = a.Header(1);
            const sAlgoControlStatUnit& u = *a.StatUnit(kCh, 1);
            EXPECT_EQ(h.u16(stathdr::kCropScaleW), 1920u);
            EXPECT_EQ(u.cropScaleUpdated, 1u);
            EXPECT_EQ(reg(0x20480), Corner(120, 88));
            EXPECT_EQ(reg(0x20478), Corner(0, 0));
            EXPECT_EQ(reg(0x2047C), Corner(1920, 1056));
            EXPECT_EQ(reg(kAfTileEnd), Corner(1024, 384));
            EXPECT_EQ(h.u32(kDenseWords), 1u);
            EXPECT_EQ(reg(0x207C0), Corner(8, 20));
            EXPECT_EQ(reg(0x207C4), Corner(308, 220));
            EXPECT_EQ(reg(0x20940), k.start) << k.downX;
            EXPECT_EQ(reg(0x20944), k.end) << k.downX;
            EXPECT_EQ(h.u32(stathdr::kThumbnailSize), k.size) << k.downX;
            EXPECT_EQ(h.u16(stathdr::kThumbnailX), k.start & 0xFFFF) << k.downX;
            EXPECT_EQ(h.u16(stathdr::kThumbnailDownX), k.downW) << k.downX;
            EXPECT_EQ(h.u16(stathdr::kThumbnailDownY), k.downH) << k.downX;
            EXPECT_EQ(u.thumbnailDownX, k.downX);
            EXPECT_EQ(u.region[9].width, k.given.width);
            EXPECT_EQ(u.region[15].width, 1024u);
            EXPECT_EQ(u.region[5].x, 10u);  // histogram 0's copy, as given, for a later decimation
            EXPECT_EQ(u.region[5].width, 300u);
            EXPECT_EQ(u.tileX, 120u);
            EXPECT_EQ(u.decimationChanged, 1u);
        });
    }
    // Unit 2: refused, nothing changed.
    WithUnits([](GeoAlgo& a, auto reg) {
        const uint32_t before = reg(0x20480);
        const sBTRect r = {0, 0, 64, 64};
        EXPECT_EQ(a.StatZoomUpdate(kCh, 2, 1, 1, &r, 16, 16, &r, &r, &r, &r, 4, 4), 0);
        EXPECT_EQ(reg(0x20480), before);
        EXPECT_EQ(a.StatUnit(kCh, 1)->decimationChanged, 0u);
    });
}

// Payloads one byte short of their fields are refused with a line and
// change nothing: the AF window, the zoom update, the AF tile set-up.
TEST(StatWindows, ShortPayloadsAreRefused) {
    WithUnits([](GeoAlgo& a, auto reg) {
        EXPECT_EQ(a.StatInputSizeConfig(kCh, 1, 1920, 1080), 0);
        const sAlgoControlStatUnit before = *a.StatUnit(kCh, 1);
        const uint32_t af = reg(kAfStart), tiles = reg(0x20480);
        struct Case {
            uint32_t op;
            size_t fields;  // after the 9-byte channel head
        };
        // 107: index, rectangle, unit; 173: unit, two values, crop-scale,
        // tile x and y, four rectangles, two down-sampling values; 176:
        // unit, rectangle.
        for (const Case& c : {Case{107, 4 + 16 + 1}, Case{173, 1 + 4 + 8 + 4 + 32 + 4}, Case{176, 1 + 16}}) {
            uint8_t p[64] = {kCh};
            p[9] = 1;  // the unit, where it comes first
            a.Raw(c.op, p, 9 + c.fields - 1);
        }
        EXPECT_NE(fwtest::gPrinted.find("ALGO ERR: statistics command 107 refused"), std::string::npos);
        EXPECT_NE(fwtest::gPrinted.find("ALGO ERR: statistics command 173 refused"), std::string::npos);
        EXPECT_NE(fwtest::gPrinted.find("ALGO ERR: statistics command 176 refused"), std::string::npos);
        EXPECT_EQ(memcmp(&before, a.StatUnit(kCh, 1), sizeof before), 0);
        EXPECT_EQ(reg(kAfStart), af);
        EXPECT_EQ(reg(0x20480), tiles);
    });
}

// The header query lays the unit's header out and answers its size, as
// header word 0 and the unit's header size keep it, and the alignment 64.
TEST(StatWindows, ConfigGetAnswersTheLaidOutSizeAndTheAlignment) {
    WithUnits([](GeoAlgo& a, auto) {
        sCFEStatConfig c{1, 1};
        EXPECT_EQ(a.StatConfigGet(kCh, 1, &c), 0);
        EXPECT_EQ(c.alignment, 64u);
        EXPECT_EQ(c.size, a.Header(1).u32(stathdr::kTotalSize));
        EXPECT_EQ(c.size, a.StatUnit(kCh, 1)->headerSize);
        // Past the header: at least the three dense AF tile areas of this
        // generation (0x50000, 0x70000, 0x48000 bytes).
        EXPECT_GE(c.size, 16512u + 0x108000u);
        sCFEStatConfig none{7, 7};
        EXPECT_EQ(a.StatConfigGet(kCh, 2, &none), 0);
        EXPECT_EQ(none.size, 0u);  // refused: nothing answered
    });
}

}  // namespace
}  // namespace camtest
