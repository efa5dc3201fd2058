#include "camera/hardware/phase_layouts/pdaf_descriptors.h"

#include "framework/log/logger.h"

namespace PDAF {
namespace {

using Entry = FocusLayout::Entry;
using Model = FocusDistanceModel;
using Scale = SensorDescr::PhaseScale;

constexpr Model kNoModel = {0, {}};
constexpr Model kModelA = {5, {{0, 1243, 81}, {45, 1268, 70}, {90, 1258, 41}, {135, 1276, 17}, {180, 1339, 10}}};
constexpr Model kModelB = {5, {{0, 487, 122}, {45, 487, 110}, {90, 570, 84}, {135, 519, 54}, {180, 523, 42}}};
constexpr Model flat(int16_t slope, int16_t infinity) {
    return {5,
            {{0, slope, infinity},
             {45, slope, infinity},
             {90, slope, infinity},
             {135, slope, infinity},
             {180, slope, infinity}}};
}

// Which focus-model tables a descriptor has, per pixel-type group.
enum ModelKind { kNone, kAllFour, kHOnly, kGainH, kGainAll };

// A smooth field over the 17 x 17 nodes from `lo` at the top-left to `hi`
// at the bottom-right (synthetic values, docs/camera.md).
constexpr void field(int16_t* t, int32_t lo, int32_t hi) {
    for (int32_t j = 0; j < 17; ++j)
        for (int32_t i = 0; i < 17; ++i) t[j * 17 + i] = static_cast<int16_t>(lo + (hi - lo) * (i + j) / 32);
}

constexpr void focusModels(SensorDescr& d, ModelKind kind, int16_t ref) {
    for (int32_t type = 0; type < 4; ++type) {
        SensorDescr::FocusModel& m = d.focusModel[type];
        m.gainSlopeRef = kind == kNone ? 0 : ref;
        const bool horizontal = type == H0 || type == H1, first = type == H0 || type == V0;
        const bool ois = kind == kAllFour || (kind == kHOnly && horizontal);
        const bool gain = ois || kind == kGainAll || (kind == kGainH && horizontal);
        if (ois) {
            // The direction's own table dominates: positive for the first
            // pixel of a pair, negative for the second.
            int16_t* main = horizontal ? m.oisX : m.oisY;
            int16_t* other = horizontal ? m.oisY : m.oisX;
            if (first) field(main, 4434, 11140);
            else field(main, -11230, -4339);
            field(other, -2000, 2000);
        }
        if (gain) field(m.gainSlope, -1500, 1500);
    }
}

// The scene and control records (synthetic, docs/camera.md): filters that
// follow a steady scene at once, the median as the robust defocus, no
// bias; fallback below a few thousand of confidence or a handful of tiles;
// the lens sent to the target at once, at most 64 steps a frame.
constexpr FocusTuning::Scene kScene = {
    {{1, 2}, {4, 3}, {8, 4}, {16, 6}, {32, 8}, {64, 10}},
    {{0, 0}, {0.5f, 1}, {0.8f, 2}, {1, 4}},
    {{0, 8}, {0.1f, 6}, {0.2f, 4}, {0.4f, 2}, {0.6f, 1}, {1, 0}},
    {{0, 4}, {1000, 4}, {5000, 2}, {20000, 1}},
    {{0, 2}, {1, 0}},
    0,
    0,
    {{0, 50}, {1, 50}},
    {{0, 0}, {1, 0}},
    {0, 25, 75, 50, 0},
    {{0, 0}, {100, 0}, {1000, 0}, {10000, 0}},
    {{0, 1}, {1, 1}, {2, 1}, {3, 1}},
    {{100, 50}, {30, 50}, {10, 50}, {-1, 50}},
};
// Objects: faces from 32 x 32 pixels with no size check, bodies and pets
// from 64 x 64 checked against a size that grows away from the centre,
// salient areas from 128 x 128.
constexpr FocusTuning::ObjectKind kKinds[4] = {
    {1024, 0, 0, 128, 0, {{0, 20}, {500, 20}, {1000, 30}, {2000, 40}}, 128, 32},
    {4096, 0, 1, 128, 0, {{0, 20}, {500, 20}, {1000, 30}, {2000, 40}}, 128, 32},
    {4096, 0, 1, 128, 0, {{0, 20}, {500, 20}, {1000, 30}, {2000, 40}}, 128, 32},
    {16384, 1, 0, 128, 0, {{0, 20}, {500, 20}, {1000, 30}, {2000, 40}}, 128, 32},
};
constexpr FocusTuning::Control::Convergence kConvergence = {
    {{0, 1}, {1, 1}, {2, 1}, {4, 1}, {8, 1}, {16, 1}, {32, 1}, {64, 1}},
    0,
    {{15, 0}, {24, 0}, {30, 0}, {60, 0}, {120, 0}, {240, 0}, {480, 0}, {960, 0}},
    {{15, 64}, {24, 64}, {30, 64}, {60, 48}, {120, 32}, {240, 16}, {480, 8}, {960, 4}},
    1,
    0,
};
constexpr FocusTuning::Control kControlOrdinary = {
    {{35, 3000, 1500, 8, 4, 2}, {-1, 5000, 2500, 12, 6, 4}, {35, 3000, 1500, 8, 4, 2}, {-1, 5000, 2500, 12, 6, 4}},
    kConvergence,
};
constexpr FocusTuning::Control kControlTap = {
    {{35, 2000, 1000, 4, 2, 2}, {-1, 4000, 2000, 6, 3, 4}, {35, 2000, 1000, 4, 2, 2}, {-1, 4000, 2000, 6, 3, 4}},
    kConvergence,
};

constexpr FocusTuning tuningSet(const int32_t (&values)[8], FocusTuning::Window w0, uint8_t loadLimit) {
    FocusTuning t{};
    for (int i = 0; i < 8; ++i) t.values[i] = values[i];
    t.focusWindowMax[0] = w0;
    t.focusWindowMax[1] = {0, 0, 0};
    t.engine = {};
    t.engine.windowSize[0] = 1;
    t.engine.correlation = 1;
    t.power = {1, loadLimit, 3, {{20.0f, 8, 0}, {80.0f, 16, 0}, {1000.0f, 32, 1}}, 0, 0.0f, {0.0f, 32, 1}};
    for (int k = 0; k < 4; ++k) t.kinds[k] = kKinds[k];
    t.scene = kScene;
    t.control[0] = kControlOrdinary;
    t.control[1] = kControlTap;
    t.focusMap = {2048, 1536, 0, 0, 0, 32};
    return t;
}

struct Spec {
    int32_t id, sizeX, sizeY;
    int32_t entries;
    Entry layout[4];
    Grid grid;
    int32_t perCell, pattern;
    Model distance[3];
    ModelKind models;
    int16_t gainSlopeRef;
    Scale scale[3];
    int32_t tuningGroup;  // which row group of the tuning table
};

constexpr Scale kScaleNone = {0, 0, 0, 1};

// The tuning table's rows: sets 0 and 1, then set 2.
constexpr int32_t kWide01[8] = {160, 160, 1280, 960, 2560, 1920, 1280, 960};
constexpr int32_t kWide2[8] = {160, 160, 1280, 960, 2560, 2368, 1280, 960};
constexpr int32_t kNarrow01[8] = {160, 160, 640, 480, 2560, 1920, 1280, 960};
constexpr int32_t kNarrow2[8] = {160, 160, 640, 480, 2560, 2368, 1280, 960};
constexpr int32_t kSmall01[8] = {160, 160, 500, 300, 0, 0, 1280, 800};
constexpr int32_t kTiny[8] = {160, 160, 500, 300, 0, 0, 640, 480};
enum TuningGroup { kGroupWide, kGroupNarrow, kGroupSmall, kGroupTiny };

constexpr SensorDescr build(const Spec& s) {
    SensorDescr d{};
    d.id = s.id;
    d.sizeX = s.sizeX;
    d.sizeY = s.sizeY;
    d.focusLayout.count = s.entries;
    for (int32_t i = 0; i < s.entries; ++i) d.focusLayout.entries[i] = s.layout[i];
    d.focusGrid = s.grid;
    d.focusPixelsPerCell = s.perCell;
    d.pixelPattern = s.pattern;
    for (int i = 0; i < 3; ++i) d.focusDistance[i] = s.distance[i];
    focusModels(d, s.models, s.gainSlopeRef);
    for (int i = 0; i < 3; ++i) d.phaseScale[i] = s.scale[i];
    const FocusTuning::Window w01 = {2560, 1920, 256}, w2 = {2560, 2368, 256}, none = {0, 0, 0};
    switch (s.tuningGroup) {
        case kGroupWide:
            d.tuning[0] = tuningSet(kWide01, w01, 200);
            d.tuning[1] = tuningSet(kWide01, w01, 160);
            d.tuning[2] = tuningSet(kWide2, w2, 200);
            break;
        case kGroupNarrow:
            d.tuning[0] = tuningSet(kNarrow01, w01, 200);
            d.tuning[1] = tuningSet(kNarrow01, w01, 160);
            d.tuning[2] = tuningSet(kNarrow2, w2, 200);
            break;
        case kGroupSmall:
            d.tuning[0] = tuningSet(kSmall01, w01, 200);
            d.tuning[1] = tuningSet(kSmall01, w01, 160);
            d.tuning[2] = tuningSet(kNarrow2, w2, 200);
            break;
        default:
            for (FocusTuning& t : d.tuning) t = tuningSet(kTiny, none, 200);
            break;
    }
    return d;
}

constexpr Grid g(int32_t x, int32_t y, int32_t nx, int32_t ny, int32_t dx, int32_t dy) {
    return {x, y, nx, ny, dx, dy};
}

constexpr Entry kLayout0[4] = {{H0, g(18, 19, 262, 374, 16, 8)},
                               {H1, g(26, 19, 262, 374, 16, 8)},
                               {V0, g(22, 23, 524, 187, 8, 16)},
                               {V1, g(22, 31, 524, 187, 8, 16)}};
constexpr Entry kLayout1[4] = {{H0, g(2, 3, 528, 189, 8, 16)},
                               {H1, g(3, 3, 528, 189, 8, 16)},
                               {H0, g(2, 11, 528, 189, 8, 16)},
                               {H1, g(3, 11, 528, 189, 8, 16)}};
constexpr Entry kLayout2[4] = {{V0, g(6, 4, 69, 82, 16, 16)},
                               {H0, g(10, 6, 137, 164, 8, 8)},
                               {H1, g(9, 9, 137, 164, 8, 8)},
                               {V1, g(5, 11, 69, 82, 16, 16)}};
constexpr Entry kLayout3[4] = {{V1, g(22, 13, 524, 394, 8, 8)},
                               {H0, g(18, 15, 262, 788, 16, 4)},
                               {H1, g(26, 15, 262, 788, 16, 4)},
                               {V0, g(22, 17, 524, 394, 8, 8)}};
constexpr Entry kLayout4[4] = {{H0, g(18, 15, 524, 394, 8, 8)}, {H1, g(19, 15, 524, 394, 8, 8)}};
constexpr Entry kLayout7[4] = {{V1, g(22, 17, 524, 374, 8, 8)},
                               {H0, g(18, 19, 262, 748, 16, 4)},
                               {H1, g(26, 19, 262, 748, 16, 4)},
                               {V0, g(22, 21, 524, 374, 8, 8)}};
constexpr Entry kLayout8[4] = {{H0, g(18, 19, 524, 187, 8, 16)},
                               {H1, g(19, 19, 524, 187, 8, 16)},
                               {H0, g(18, 27, 524, 187, 8, 16)},
                               {H1, g(19, 27, 524, 187, 8, 16)}};
constexpr Entry kLayout9[4] = {{V0, g(16, 16, 500, 374, 8, 8)},
                               {V1, g(16, 17, 500, 374, 8, 8)},
                               {H0, g(20, 20, 500, 374, 8, 8)},
                               {H1, g(21, 20, 500, 374, 8, 8)}};
constexpr Entry kLayout10[4] = {{H0, g(21, 16, 262, 748, 16, 4)},
                                {H1, g(29, 16, 262, 748, 16, 4)},
                                {V1, g(17, 18, 524, 374, 8, 8)},
                                {V0, g(17, 22, 524, 374, 8, 8)}};
constexpr Entry kLayout11[4] = {{H0, g(18, 19, 524, 374, 8, 8)},
                                {H1, g(19, 19, 524, 374, 8, 8)},
                                {V0, g(23, 22, 524, 374, 8, 8)},
                                {V1, g(23, 23, 524, 374, 8, 8)}};

template <size_t N>
constexpr Spec spec(int32_t id, int32_t sx, int32_t sy, const Entry (&layout)[N], int32_t entries, Grid grid,
                    int32_t perCell, int32_t pattern, Model c0, Model c1, Model c2, ModelKind models, int16_t ref,
                    Scale s0, Scale s1, Scale s2, int32_t group) {
    Spec s{id, sx, sy, entries, {}, grid, perCell, pattern, {c0, c1, c2}, models, ref, {s0, s1, s2}, group};
    for (int32_t i = 0; i < entries; ++i) s.layout[i] = layout[i];
    return s;
}

constexpr Grid kGrid0 = g(18, 18, 524, 374, 8, 8), kGrid1 = g(2, 2, 528, 378, 8, 8), kGrid3 = g(18, 13, 524, 788, 8, 4);
constexpr Scale kScale6b = {0.15f, 2.5f, 3.7f, 1}, kScale6c = {0.15f, 2.5f, 3.8f, 1};

constexpr SensorDescr kDescriptors[kSensorIDs] = {
    build(spec(0, 4224, 3024, kLayout0, 4, kGrid0, 2, 1, kModelA, flat(1074, 78), flat(1099, 85), kAllFour, 227,
               {0.3f, 2.5f, 3.4f, 1}, kScaleNone, kScaleNone, kGroupSmall)),
    build(spec(1, 4224, 3024, kLayout1, 4, kGrid1, 2, 2, kModelB, flat(423, 71), flat(312, 110), kHOnly, 193,
               {0.55f, 3.1f, 4.4f, 1}, kScaleNone, kScaleNone, kGroupWide)),
    build(spec(2, 1104, 1315, kLayout2, 4, g(8, 18, 68, 80, 16, 16), 10, 1, kNoModel, kNoModel, kNoModel, kNone, 0,
               kScaleNone, kScaleNone, kScaleNone, kGroupTiny)),
    build(spec(3, 4224, 3176, kLayout3, 4, kGrid3, 2, 3, kModelA, flat(1074, 78), flat(1099, 85), kAllFour, 435,
               {0.3f, 2.5f, 4.9f, 1}, kScaleNone, kScaleNone, kGroupNarrow)),
    build(spec(4, 4224, 3176, kLayout4, 2, g(18, 14, 524, 394, 8, 8), 2, 2, kModelA, kNoModel, kNoModel, kGainH, 122,
               {0.428f, 2.5f, 5.0f, 1}, kScaleNone, kScaleNone, kGroupNarrow)),
    build(spec(5, 4224, 3024, kLayout1, 4, kGrid1, 2, 2, kModelB, flat(423, 71), flat(312, 110), kHOnly, 193,
               {0.55f, 3.1f, 5.5f, 1}, kScaleNone, kScaleNone, kGroupWide)),
    build(spec(6, 4224, 3176, kLayout3, 4, kGrid3, 2, 3, kModelA, flat(1074, 78), flat(1099, 85), kAllFour, 435,
               {0.3f, 2.5f, 4.9f, 1}, kScale6b, kScale6c, kGroupNarrow)),
    build(spec(7, 4224, 3024, kLayout7, 4, g(18, 17, 524, 748, 8, 4), 2, 3, kModelA, flat(1094, 52), flat(1099, 85),
               kAllFour, 287, {0.45f, 2.5f, 4.4f, 1}, kScale6b, kScale6c, kGroupNarrow)),
    build(spec(8, 4224, 3024, kLayout8, 4, kGrid0, 2, 2, kModelB, flat(423, 71), flat(312, 110), kHOnly, 696,
               {0.38f, 3.1f, 3.8f, 1}, kScaleNone, kScaleNone, kGroupWide)),
    build(spec(9, 4032, 3024, kLayout9, 4, g(16, 16, 500, 374, 8, 8), 4, 5, kModelA, flat(1074, 78), flat(1099, 85),
               kNone, 0, {0.55f, 3.0f, 5.0f, 1}, kScaleNone, kScaleNone, kGroupNarrow)),
    build(spec(10, 4224, 3024, kLayout10, 4, g(16, 16, 524, 748, 8, 4), 2, 4, kModelA, flat(1094, 52), flat(1099, 85),
               kAllFour, 284, {0.45f, 2.5f, 4.4f, 1}, {-0.15f, -2.5f, 3.7f, 1}, {-0.15f, -2.5f, 3.8f, 1},
               kGroupNarrow)),
    build(spec(11, 4224, 3024, kLayout11, 4, kGrid0, 4, 6, kModelB, flat(423, 71), flat(312, 110), kAllFour, 5470,
               {0.38f, 3.1f, 3.8f, 1}, kScaleNone, kScaleNone, kGroupWide)),
    build(spec(12, 4224, 3024, kLayout11, 4, kGrid0, 4, 6, kNoModel, flat(7158, 52), kNoModel, kGainAll, 45,
               {0.63f, 3.1f, 3.8f, 1}, kScaleNone, kScaleNone, kGroupWide)),
};

constexpr const char* kNames[kSensorIDs] = {
    "WY_IMX343_1x1HVC",       "MT_IMX353_2x1HHC", "JU_VD56G0_1x1HV",  "TX_IMX403_1x1HVD", "IN_IMX405_2x1HHC",
    "MT_IMX353_2x1HHC_Pemba", "ON_IMX503_1x1HVD", "WI_IMX603_1x1HVD", "AR_IMX613_2x1HHC", "SC_IMX714_2x1HVC",
    "DB_IMX703_1x1HVD",       "BE_IMX713_2x1HVC", "PT_IMX772_2x1HVC"};

uint64_t ceilDiv(uint64_t a, uint64_t b) { return b ? (a + b - 1) / b : 0; }

int32_t wrapped(int32_t v, int32_t bin) {
    if (bin == 0) return v;
    const int32_t period = 2 * bin;
    const int32_t r = v % period;
    return r < 0 ? r + period : r;
}

}  // namespace

const char* SensorIDName(int32_t id) { return id >= 0 && id < kSensorIDs ? kNames[id] : "UNKNOWN"; }

const SensorDescr* SensorDescr::Get(int32_t id) { return id >= 0 && id < kSensorIDs ? &kDescriptors[id] : nullptr; }

uint64_t SensorDescr::getFocusGridCellCountMax(bool useSecondWindow) const {
    uint64_t best = 0;
    for (const FocusTuning& t : tuning) {
        const FocusTuning::Window& w = t.focusWindowMax[useSecondWindow ? 1 : 0];
        const uint64_t width = static_cast<uint64_t>(w.w > 0 ? w.w : sizeX);
        const uint64_t height = static_cast<uint64_t>(w.h > 0 ? w.h : sizeY);
        const uint64_t cells =
            ceilDiv(width, static_cast<uint32_t>(focusGrid.dx)) * ceilDiv(height, static_cast<uint32_t>(focusGrid.dy));
        best = cells > best ? cells : best;
    }
    return best;
}

void SensorDescr::getRelativeLocationForPixelType(int type, int x0, int y0, int binX, int binY, int* outX,
                                                  int* outY) const {
    int x = -1, y = -1;
    const int32_t n = focusLayout.count < FocusLayout::kEntries ? focusLayout.count : FocusLayout::kEntries;
    for (int32_t i = 0; i < n; ++i) {
        const FocusLayout::Entry& e = focusLayout.entries[i];
        if (e.type != type) continue;
        x = wrapped(e.grid.x - x0, binX);
        y = wrapped(e.grid.y - y0, binY);
    }
    if (outX) *outX = x;
    if (outY) *outY = y;
}

void SensorDescr::log(size_t ch) const {
    const char* l = "SENSORDESCR";
    CLogger::Print("CH%zu %-11s id: %s\n", ch, l, SensorIDName(id));
    CLogger::Print("CH%zu %-11s sizeX: %5d\n", ch, l, sizeX);
    CLogger::Print("CH%zu %-11s sizeY: %5d\n", ch, l, sizeY);
    CLogger::Print("CH%zu %-11s focusLayout:\n", ch, l);
    const int32_t n = focusLayout.count < FocusLayout::kEntries ? focusLayout.count : FocusLayout::kEntries;
    for (int32_t i = 0; i < n; ++i) {
        const FocusLayout::Entry& e = focusLayout.entries[i];
        CLogger::Print("CH%zu %-11s %02d: [%s] @ (%4d, %4d), %4d x %4d, [%2d, %2d]\n", ch, l, i, PixelTypeName(e.type),
                       e.grid.x, e.grid.y, e.grid.nx, e.grid.ny, e.grid.dx, e.grid.dy);
    }
    CLogger::Print("CH%zu %-11s focusGrid: (%4d, %4d), %4d x %4d, [%2d, %2d]\n", ch, l, focusGrid.x, focusGrid.y,
                   focusGrid.nx, focusGrid.ny, focusGrid.dx, focusGrid.dy);
    for (int32_t type = 0; type < 4; ++type)
        for (int axis = 0; axis < 2; ++axis) {
            const int16_t* t = axis == 0 ? focusModel[type].oisX : focusModel[type].oisY;
            CLogger::Print("CH%zu %-11s focusModel.ois%s[%s]:\n", ch, l, axis == 0 ? "X" : "Y", PixelTypeName(type));
            for (int r = 0; r < 17; ++r) {
                const int16_t* v = t + 17 * r;
                CLogger::Print("CH%zu %-11s %02d:  %+6d %+6d %+6d %+6d %+6d %+6d %+6d %+6d %+6d %+6d %+6d %+6d\n", ch,
                               l, r, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
                CLogger::Print("CH%zu %-11s --:  %+6d %+6d %+6d %+6d %+6d\n", ch, l, v[12], v[13], v[14], v[15], v[16]);
            }
        }
}

uint32_t SensorDescr::afeBufferBytes(int32_t w, int32_t h) const {
    if (w <= 0 || h <= 0 || focusGrid.dx <= 0 || focusGrid.dy <= 0) return 0;
    const uint64_t z = pixelPattern == 2 || pixelPattern == 5 || pixelPattern == 6 ? 16 : 8;
    const uint64_t bytes = uint64_t(w / focusGrid.dx) * uint64_t(h / focusGrid.dy) * z;
    return bytes > 0xFFFFFFF0u ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace PDAF
