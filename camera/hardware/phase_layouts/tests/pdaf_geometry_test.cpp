// Phase detection's value records: grid snapping, cropping and binning,
// resampling, the focus-distance model and the normalised-to-sensor
// mapping; the thirteen descriptors; the pixel engine's scratch set-up and
// entry points.
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/hardware/phase_layouts/pdaf_geometry.h"
#include "camera/algorithms/pdaf/pdaf_pixel_engine.h"

namespace {

using PDAF::Grid;
using PDAF::Rect;

TEST(PdafGeometry, SnapRectKeepsWholeCellsInsideTheGrid) {
    const Grid g = {18, 18, 524, 374, 8, 8};
    struct Case {
        int x0, y0, x1, y1, wx0, wy0, wx1, wy1;
        bool empty;
    } cases[] = {
        {0, 0, 4224, 3024, 18, 18, 4202, 3002, false},
        {100, 100, 140, 150, 106, 106, 138, 146, false},
        {100, 100, 105, 105, 106, 106, 106, 106, true},  // no whole cell
    };
    for (const Case& k : cases) {
        int x0 = k.x0, y0 = k.y0, x1 = k.x1, y1 = k.y1;
        EXPECT_EQ(Grid::SnapRect(g, x0, y0, x1, y1), k.empty) << k.x0;
        EXPECT_EQ(x0, k.wx0);
        EXPECT_EQ(y0, k.wy0);
        EXPECT_EQ(x1, k.wx1);
        EXPECT_EQ(y1, k.wy1);
    }
}

TEST(PdafGeometry, CropKeepsTheNodesInsideAndBinKeepsTheParity) {
    PDAF::FocusLayout in = {};
    in.count = 2;
    in.entries[0] = {PDAF::H0, {18, 19, 524, 187, 8, 16}};
    in.entries[1] = {PDAF::H1, {5000, 19, 4, 4, 8, 16}};  // every node outside
    PDAF::FocusLayout out;
    memset(&out, 0xAB, sizeof out);
    PDAF::FocusLayout::Crop(in, 1000, 1000, 2000, 2000, out);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.entries[0].type, PDAF::H0);
    const Grid& c = out.entries[0].grid;
    EXPECT_EQ((std::vector<int>{c.x, c.y, c.nx, c.ny, c.dx, c.dy}), (std::vector<int>{2, 11, 125, 62, 8, 16}));
    EXPECT_EQ(out.entries[1].grid.nx, 0);  // cleared, not left over
    struct Case {
        int x, bin, wx, wdx;
    } bins[] = {{18, 2, 8, 4}, {19, 2, 9, 4}, {18, 1, 18, 8}};
    for (const Case& k : bins) {
        const Grid b = Grid::Bin({k.x, 0, 10, 10, 8, 8}, k.bin, 1);
        EXPECT_EQ(b.x, k.wx) << k.x << " by " << k.bin;
        EXPECT_EQ(b.dx, k.wdx);
        EXPECT_EQ(b.nx, 10);
    }
    PDAF::FocusLayout s = {};
    s.count = 3;
    s.entries[0] = {PDAF::V0, {5, 9, 1, 1, 1, 1}};
    s.entries[1] = {PDAF::H0, {9, 3, 1, 1, 1, 1}};
    s.entries[2] = {PDAF::H1, {2, 9, 1, 1, 1, 1}};
    PDAF::FocusLayout::Sort(s);
    EXPECT_EQ(s.entries[0].type, PDAF::H0);
    EXPECT_EQ(s.entries[1].type, PDAF::H1);
    EXPECT_EQ(s.entries[2].type, PDAF::V0);
}

TEST(PdafGeometry, Interp2DHoldsTheEdgesAndBlendsBetween) {
    const Grid src = {10, 10, 2, 2, 10, 10};
    const int16_t v[4] = {0, 100, 200, 300};
    const Grid dst = {0, 0, 4, 1, 5, 0};  // x = 0, 5, 10, 15; y = 0 (above the first row)
    int16_t out[4] = {};
    Grid::Interp2D(src, dst, v, out);
    EXPECT_EQ((std::vector<int16_t>{out[0], out[1], out[2], out[3]}), (std::vector<int16_t>{0, 0, 0, 50}));
    const Grid far = {25, 25, 1, 1, 1, 1};  // past the last node both ways
    Grid::Interp2D(src, far, v, out);
    EXPECT_EQ(out[0], 300);
}

TEST(PdafGeometry, PositionToDistanceOverTheModel) {
    const PDAF::FocusDistanceModel b = {5,
                                        {{0, 487, 122}, {45, 487, 110}, {90, 570, 84}, {135, 519, 54}, {180, 523, 42}}};
    struct Case {
        int16_t angle, position, want;
    } cases[] = {{90, 184, 294}, {60, 184, 393}, {90, 84, 32767}, {90, 0, -350}, {-40, 184, 555}, {250, 184, 225}};
    for (const Case& k : cases)
        EXPECT_EQ(b.PositionToDistance(k.angle, k.position), k.want) << k.angle << " " << k.position;
    const PDAF::FocusDistanceModel none = {};
    EXPECT_EQ(none.PositionToDistance(90, 184), 0);
    const PDAF::FocusDistanceModel one = {1, {{45, 570, 84}}};
    EXPECT_EQ(one.PositionToDistance(0, 184), 294);
}

TEST(PdafGeometry, NormalizedConfigToAbsoluteSensor) {
    PDAF::Sensor s = {};
    s.window = {0, 0, 4224, 3024};
    const Rect r = s.normalizedConfigToAbsoluteSensor({1024, 1024, 2048, 2048}, 4096);
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{1056, 756, 2112, 1512}));
    const Rect left = s.normalizedConfigToAbsoluteSensor({-3000, 100, 1000, 100}, 4096);
    EXPECT_EQ(left.w, 0);
    EXPECT_EQ(left.h, 0);
    s.window = {100, 50, 1000, 1000};
    const Rect moved = s.normalizedConfigToAbsoluteSensor({900, 0, 400, 1000}, 1000);  // clipped on the right
    EXPECT_EQ((std::vector<int>{moved.x, moved.y, moved.w, moved.h}), (std::vector<int>{1000, 50, 100, 1000}));
    // A host's rectangle whose product with the window passes 32 bits: empty
    // at the window's edge, not a wrapped one.
    const Rect far = s.normalizedConfigToAbsoluteSensor({208146560, 0, 208146560, 1000}, 1000);
    EXPECT_EQ((std::vector<int>{far.x, far.y, far.w, far.h}), (std::vector<int>{1100, 50, 0, 0}));
    const Rect whole = s.normalizedConfigToAbsoluteSensor({-2000000000, -2000000000, 2000000000, 2000000000}, 1000);
    EXPECT_EQ(whole.x, 100);  // what reaches past the window's left edge is cut there
    EXPECT_LE(whole.x + whole.w, 1100);
    EXPECT_EQ(s.normalizedConfigToAbsoluteSensor({0, 0, 1000, 1000}, 0).w, 0);  // no scale: nothing
}

TEST(PdafDescriptors, ThirteenDescriptorsByIdOnly) {
    EXPECT_EQ(PDAF::SensorDescr::Get(13), nullptr);
    EXPECT_EQ(PDAF::SensorDescr::Get(-1), nullptr);
    for (int32_t id = 0; id < PDAF::kSensorIDs; ++id) {
        const PDAF::SensorDescr* d = PDAF::SensorDescr::Get(id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->id, id);
        EXPECT_TRUE(d->focusLayout.count == 2 || d->focusLayout.count == 4) << id;
        EXPECT_GE(d->pixelPattern, 1);
        EXPECT_LE(d->pixelPattern, 6);
        EXPECT_EQ(d->focusDistance[3].count, 0u);
        EXPECT_EQ(d->focusDistance[4].count, 0u);
    }
    EXPECT_STREQ(PDAF::SensorIDName(8), "AR_IMX613_2x1HHC");
    EXPECT_STREQ(PDAF::SensorIDName(13), "UNKNOWN");
    // Distance models: A for id 4 class 0, B for id 8, none for 2 and 12's class 0.
    EXPECT_EQ(PDAF::SensorDescr::Get(4)->focusDistance[0].points[2].slope, 1258);
    EXPECT_EQ(PDAF::SensorDescr::Get(8)->focusDistance[0].PositionToDistance(90, 184), 294);
    EXPECT_EQ(PDAF::SensorDescr::Get(2)->focusDistance[0].count, 0u);
    EXPECT_EQ(PDAF::SensorDescr::Get(12)->focusDistance[1].points[0].slope, 7158);
    // The H types' oisX of id 8 lies in its ranges, with its sign.
    const PDAF::SensorDescr& d8 = *PDAF::SensorDescr::Get(8);
    for (int16_t v : d8.focusModel[PDAF::H0].oisX) EXPECT_TRUE(v >= 4434 && v <= 11140);
    for (int16_t v : d8.focusModel[PDAF::H1].oisX) EXPECT_TRUE(v >= -11230 && v <= -4339);
    EXPECT_EQ(d8.focusModel[PDAF::V0].gainSlopeRef, 696);
    EXPECT_EQ(d8.focusModel[PDAF::V0].oisY[100], 0);  // no V tables for id 8
}

TEST(PdafDescriptors, TuningSetsCarryTheTablesFirstValuesAndWindows) {
    struct Case {
        int32_t id, set;
        std::vector<int32_t> values;
        int32_t w0, h0, margin;
    } cases[] = {
        {8, 0, {160, 160, 1280, 960, 2560, 1920, 1280, 960}, 2560, 1920, 256},
        {12, 1, {160, 160, 1280, 960, 2560, 1920, 1280, 960}, 2560, 1920, 256},
        {8, 2, {160, 160, 1280, 960, 2560, 2368, 1280, 960}, 2560, 2368, 256},
        {4, 1, {160, 160, 640, 480, 2560, 1920, 1280, 960}, 2560, 1920, 256},
        {0, 0, {160, 160, 500, 300, 0, 0, 1280, 800}, 2560, 1920, 256},
        {0, 2, {160, 160, 640, 480, 2560, 2368, 1280, 960}, 2560, 2368, 256},
        {2, 2, {160, 160, 500, 300, 0, 0, 640, 480}, 0, 0, 0},
    };
    for (const Case& k : cases) {
        const PDAF::FocusTuning& t = PDAF::SensorDescr::Get(k.id)->tuning[k.set];
        EXPECT_EQ(std::vector<int32_t>(t.values, t.values + 8), k.values) << k.id << " set " << k.set;
        EXPECT_EQ(t.focusWindowMax[0].w, k.w0) << k.id;
        EXPECT_EQ(t.focusWindowMax[0].h, k.h0) << k.id;
        EXPECT_EQ(t.focusWindowMax[0].margin, k.margin) << k.id;
        EXPECT_EQ(t.focusWindowMax[1].w, 0);
    }
}

TEST(PdafDescriptors, FocusGridCellCountsAndPixelLocations) {
    struct Case {
        int32_t id;
        uint64_t first, second;
    } cases[] = {{8, 94720, 199584}, {3, 189440, 419232}, {2, 5727, 5727}, {4, 94720, 209616}};
    for (const Case& k : cases) {
        const PDAF::SensorDescr& d = *PDAF::SensorDescr::Get(k.id);
        EXPECT_EQ(d.getFocusGridCellCountMax(false), k.first) << k.id;
        EXPECT_EQ(d.getFocusGridCellCountMax(true), k.second) << k.id;
    }
    const PDAF::SensorDescr& d8 = *PDAF::SensorDescr::Get(8);
    int x = 0, y = 0;
    d8.getRelativeLocationForPixelType(PDAF::H1, 0, 0, 1, 1, &x, &y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    d8.getRelativeLocationForPixelType(PDAF::V0, 0, 0, 1, 1, &x, &y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    d8.getRelativeLocationForPixelType(PDAF::H0, 21, 30, 1, 1, &x, &y);  // negative offsets wrap
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
    d8.getRelativeLocationForPixelType(PDAF::H0, 0, 0, 0, 0, &x, &y);  // no bin: the plain offset
    EXPECT_EQ(x, 18);
    EXPECT_EQ(y, 27);
}

TEST(PdafPixelEngine, ScratchSetUpAndEntryPoints) {
    auto c = std::make_unique<PDAF::PixelEngine::Context>();
    namespace ctx = PDAF::PixelEngine::ctx;
    memset(c.get(), 0, sizeof *c);
    PDAF::PixelEngine::SetupBuffers(c.get());
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(c->Get<uint32_t>(ctx::kScratch + 4 * i), 0u);
    c->Set<uint32_t>(ctx::kDir + ctx::kProfileLength, 100);
    c->Set<uint32_t>(ctx::kDir + ctx::kUpsample, 2);
    c->Set<uint32_t>(ctx::kDir + ctx::kUpsampledLength, 199);
    PDAF::PixelEngine::SetupBuffers(c.get());
    const uintptr_t area = reinterpret_cast<uintptr_t>(c->bytes + ctx::kScratchArea);
    const uint32_t first = 16 - static_cast<uint32_t>(area % 16), raw = (100 + 271) * 2 / 16 * 16,
                   up = (199 + 8 + 263) * 2 / 16 * 16;
    EXPECT_EQ(c->Get<uint32_t>(ctx::kScratch), first);
    EXPECT_EQ(c->Get<uint32_t>(ctx::kScratch + 4), raw);
    EXPECT_EQ(c->Get<uint32_t>(ctx::kScratch + 24), first + 2 * raw);
    EXPECT_EQ(c->Get<uint32_t>(ctx::kScratch + 36), first + 3 * raw);
    EXPECT_EQ(c->Get<uint32_t>(ctx::kScratch + 52), up);
    // Mode 2 through the two-input entry: only the focus position.
    const uint8_t input[16] = {};
    c->Set<uint32_t>(ctx::kMode, PDAF::PixelEngine::kModeAFE);
    c->Set<uint16_t>(ctx::kTilesX, 3);
    c->Set<uint16_t>(ctx::kTilesY, 2);
    c->Set<int32_t>(ctx::kFocusPosition, 412);
    memset(c->Output(), 0x5A, PDAF::PixelEngine::out::kBytes);
    PDAF::PixelEngine::Process_x2(input, input, c.get());
    EXPECT_EQ(c->Get<int32_t>(ctx::kOutput), 412);
    EXPECT_EQ(c->Tile(0).flags, 0);
    // Single-tile windows with the texture check, no input geometry.
    c->Set<int32_t>(ctx::kWindowSize, 1);
    c->bytes[ctx::kTextureCheck] = 1;
    PDAF::PixelEngine::Process_x1(input, c.get());
    for (uint32_t t = 0; t < 6; ++t) {
        const PDAF::PixelEngine::TileResult r = c->Tile(t);
        EXPECT_EQ(r.flags, PDAF::PixelEngine::NO_TEXTURE) << t;
        EXPECT_EQ(r.corrFlags, 0) << t;  // no correlation asked: its half stays zero
        EXPECT_EQ(r.corrConfidence, 0u);
    }
    EXPECT_EQ(c->Tile(6).flags, 0);  // past the context's tiles
    c->Set<uint32_t>(ctx::kCorrelationEnable, 1);
    PDAF::PixelEngine::Process_x1(input, c.get());
    EXPECT_EQ(c->Tile(0).corrFlags, PDAF::PixelEngine::kCorrInvalid);
}

}  // namespace
