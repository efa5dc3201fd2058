/*
 * Fills the raw bytes of an update with what the pixel engine reads for one frame: input geometry,
 * noise curve, band and cell layout, thresholds, curves, shift map and weight map. SetupAFE is the
 * main path: it derives the geometry, lays out the directions when correlation is on, then
 * computes the noise curve, which later values reuse, and the fusion curves. Rectangles, tile
 * sizes and line counts are read back from the same buffer, so they must be written before these
 * functions run. SetupShiftMap and SetupAFE both write the disparity offset and defocus scales, so
 * on a shared update the later call wins.
 */
#include "camera/algorithms/pdaf/pdaf_update_setup.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/le_bytes.h"
#include "camera/algorithms/pdaf/pdaf_engine.h"

namespace PDAF {

using camera_bytes::Put;
namespace ctx = PixelEngine::ctx;

namespace {

// Edges are computed in 64 bits because x + w may exceed the 32-bit range. Rectangles that don't
// overlap give a width or height of 0, never a negative one, while x and y still hold the larger
// of the two origins; test the result with usable().
Rect intersect(const Rect& a, const Rect& b) {
    const int64_t x0 = a.x > b.x ? a.x : b.x, y0 = a.y > b.y ? a.y : b.y;
    const int64_t x1 = int64_t{a.x} + a.w < int64_t{b.x} + b.w ? int64_t{a.x} + a.w : int64_t{b.x} + b.w;
    const int64_t y1 = int64_t{a.y} + a.h < int64_t{b.y} + b.h ? int64_t{a.y} + a.h : int64_t{b.y} + b.h;
    return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), x1 > x0 ? static_cast<int32_t>(x1 - x0) : 0,
            y1 > y0 ? static_cast<int32_t>(y1 - y0) : 0};
}

bool usable(const Rect& r) { return r.w >= 1 && r.h >= 1; }

bool same(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// The input of direction(): t is the tile's extent across the profile and o the lines available
// that way, m is the profile's length, base and count the tile's extent and number along it, g the
// smallest band wanted and f the upsampling factor. Initialisers are positional, so the field
// order matters.
struct Split {
    uint32_t t, o, m, base, count, g, f;
};

// Splits a tile into one to four bands and derives the profile and cell sizes. The record is
// cleared first, so the early returns leave the remaining fields zero; the test on t also guards
// the divisions by it.
void direction(uint8_t* d, const Split& s) {
    memset(d, 0, ctx::kDirBytes);
    if (s.t == 0) return;
    const uint32_t h = s.t < s.g ? s.t : s.g;
    Put<uint32_t>(d, 4, h);
    uint32_t n = 1;
    // Takes the largest split whose bands still reach h lines. With t = 30 and g = 7, 30 / 4 = 7
    // is enough, so n = 4; a tile shorter than g has h = t and stays a single band.
    for (uint32_t k : {4u, 3u, 2u})
        if (s.t / k >= h) {
            n = k;
            break;
        }
    Put<uint32_t>(d, ctx::kBandsPerTile, n);
    uint32_t size[4] = {};
    // The first t % n bands take one extra line so that the sizes add up to t: 30 lines in 4 bands
    // give 8, 8, 7, 7.
    for (uint32_t k = 0; k < n; ++k) size[k] = s.t / n + (k < s.t % n ? 1 : 0);
    for (uint32_t k = 0; k < 4; ++k) Put<int32_t>(d, ctx::kBandSize + 4 * k, static_cast<int32_t>(size[k]));
    // Whole tiles give n bands, then the remaining lines are filled band by band. For t = 30 and o
    // = 100 that is 3 * 4 = 12 bands with 10 lines over; one band of 8 fits, and the last 2 lines
    // are fewer than h = 7, so the count is 13.
    uint32_t bands = s.o / s.t * n, r = s.o % s.t;
    for (uint32_t k = 0; k < n; ++k)
        if (r >= size[k]) {
            ++bands;
            r -= size[k];
        }
    if (r >= h) ++bands;
    Put<uint32_t>(d, ctx::kBandCount, bands);
    Put<uint32_t>(d, ctx::kProfileLength, s.m);
    Put<uint32_t>(d, ctx::kUpsample, s.f);
    // The factors in use are 2 and 4, so the product is even and | 1 adds exactly one, for the
    // closing sample: m = 100 and f = 4 give 397.
    Put<uint32_t>(d, ctx::kUpsampledLength, (s.f * (s.m - 1)) | 1);
    if (s.count == 0) return;
    // G is a margin in original samples that always comes to 8 upsampled ones. With m = 100, f = 4
    // and base = 16, G = 2, end = 97 * 4 = 388 and width = 64.
    const uint32_t G = 8 / s.f, end = (s.m - G - 1) * s.f, width = s.base * s.f;
    Put<uint32_t>(d, ctx::kFirstStart, G * s.f);
    Put<uint32_t>(d, ctx::kEndLimit, end);
    Put<uint32_t>(d, ctx::kCellWidth, width);
    // A trailing partial cell counts only from 16 upsampled samples on: 388 / 64 gives 6 cells and
    // the remaining 4 are dropped. The test for a width below 16 also keeps a zero width out of
    // the division.
    Put<uint32_t>(d, ctx::kCellsPerBand, width < 16 ? 0 : end / width + (end % width > 15 ? 1 : 0));
}

float estimate(const CurvePoint* p, unsigned n, float x) { return EstimateCurve(p, n, x); }

}  // namespace

// Writes two records of nine 32-bit values, one per readout window, describing the part of rect
// taken from that window in focus-grid units. A window that contributes nothing keeps its all-zero
// record.
void GetPixelEngineInputGeometryForCrop(const SensorDescr& descr, unsigned mode, unsigned rowPhaseMode,
                                        const Rect& rect, const Rect* windows, uint8_t* out) {
    (void)mode;
    memset(out, 0, 2 * ctx::kInputBytes);
    const Rect& W0 = windows[0];
    const Rect& W1 = windows[1];
    Rect crop[2] = {};
    // A missing grid pitch becomes 1, which keeps the remainder and the divisions below defined.
    const int32_t dx = descr.focusGrid.dx > 0 ? descr.focusGrid.dx : 1,
                  dy = descr.focusGrid.dy > 0 ? descr.focusGrid.dy : 1;
    if (!usable(W1)) {
        crop[0] = intersect(rect, W0);
    } else if (!usable(W0)) {
        crop[1] = intersect(rect, W1);
    } else {
        // The seam lies midway between the right edge of the first window and the left edge of the
        // second, then moves onto a grid line. A first window ending at 1040 and a second starting
        // at 1000 give 1020; with a pitch of 16 and a grid origin of 0 the seam becomes 1008.
        int32_t split = static_cast<int32_t>((int64_t{W0.x} + W0.w + W1.x) / 2);
        split -= (split - descr.focusGrid.x) % dx;
        crop[0] = intersect(rect, {W0.x, W0.y, split - W0.x, W0.h});
        // When the first window covers the whole rect, the second record stays empty. Otherwise
        // the second crop starts exactly where the first ends, so no column is read twice; it is
        // cut from rect alone, not intersected with W1.
        if (!same(crop[0], rect)) {
            if (usable(crop[0])) {
                const int32_t x = crop[0].x + crop[0].w;
                crop[1] = {x, rect.y, rect.x + rect.w - x, rect.h};
            } else {
                crop[1] = intersect(rect, W1);
            }
        }
    }
    for (unsigned k = 0; k < 2; ++k) {
        const Rect& c = crop[k];
        const Rect& W = windows[k];
        if (!usable(c)) continue;
        FocusLayout cropped;
        FocusLayout::Crop(descr.focusLayout, c.x, c.y, c.x + c.w, c.y + c.h, cropped);
        // The loop below keeps the first horizontal and the first vertical type it meets, so the
        // sorted order decides which one is reported. A type that doesn't occur in the crop stays
        // -1.
        FocusLayout::Sort(cropped);
        int32_t typeA = -1, typeB = -1;
        for (int32_t i = 0; i < cropped.count && i < FocusLayout::kEntries; ++i) {
            const int32_t t = cropped.entries[i].type;
            if (typeA < 0 && (t == H0 || t == H1)) typeA = t;
            if (typeB < 0 && (t == V0 || t == V1)) typeB = t;
        }
        // The division is unsigned, so a negative distance would come out as a huge number: a crop
        // has to start at or after its window's origin.
        auto div = [](int64_t v, int32_t d) {
            return static_cast<int32_t>(static_cast<uint32_t>(v) / static_cast<uint32_t>(d));
        };
        const int32_t g[9] = {div(W.w, dx),
                              div(W.h, dy),
                              div(int64_t{c.x} - W.x, dx),
                              div(int64_t{c.y} - W.y, dy),
                              div(int64_t{c.x} + c.w - W.x, dx),
                              div(int64_t{c.y} + c.h - W.y, dy),
                              typeA,
                              typeB,
                              static_cast<int32_t>(rowPhaseMode)};
        for (unsigned i = 0; i < 9; ++i) Put<int32_t>(out, ctx::kInputBytes * k + 4 * i, g[i]);
    }
}

// Tabulates 64 * sqrt(K + 16 * c * g * i), rounded, for 65 steps. With a = b = 0 and c * g = 1,
// entry 32 is 64 * sqrt(512), stored as 1448.
void NoiseCurve(const FrameInfo& f, uint16_t out[65]) {
    const float a = f.noise[0], b = f.noise[1], c = f.noise[2], g = f.sensorGain;
    const float A = (c * a) * (c * a), B = (8 * b * c) * (8 * b * c);
    // The constants are 64/63 and 1/63, so K runs linearly in g squared, from A at a gain of 1 to
    // B at a gain of 8.
    const float K = A * 1.0158731f - B * 0.015873017f + g * g * (B * 0.015873017f - A * 0.015873017f);
    for (uint32_t i = 0; i < 65; ++i) {
        const float v = 64 * sqrtf(K + c * g * 16 * static_cast<float>(i)) + 0.5f;
        // v == v is false for NaN, which a negative value under the root produces; such entries
        // become 0, and large ones stop at 65535 before the narrowing cast.
        out[i] = v == v && v > 0 ? static_cast<uint16_t>(v < 65535 ? v : 65535) : 0;
    }
    if (out[0] == 0) out[0] = 1;
}

// Reads line and tile sizes from the context, so these must already be set. The second direction
// is the first with the roles of width and height exchanged.
void SetupDirections(uint8_t* c, uint32_t pattern) {
    using camera_bytes::Arg;
    const uint32_t lineLength = Arg<uint32_t>(c, ctx::kLineLength), lineCount = Arg<uint32_t>(c, ctx::kLineCount);
    const uint32_t tw = Arg<uint32_t>(c, ctx::kTileWidth), th = Arg<uint32_t>(c, ctx::kTileHeight);
    const uint32_t tx = Arg<uint16_t>(c, ctx::kTilesX), ty = Arg<uint16_t>(c, ctx::kTilesY);
    direction(c + ctx::kDir, {th, lineCount, lineLength, tw, tx, pattern <= 2 ? 7u : 12u, 4});
    uint8_t* d1 = c + ctx::kDir + ctx::kDirBytes;
    // These patterns have no second direction: its record is zero except for an upsampled length
    // of 1.
    if (pattern == 0 || pattern == 2 || pattern > 6) {
        memset(d1, 0, ctx::kDirBytes);
        Put<uint32_t>(d1, ctx::kUpsampledLength, 1);
        return;
    }
    const uint32_t g = pattern == 1 ? 7 : 6, f = pattern == 3 || pattern == 4 ? 2 : 4;
    direction(d1, {tw, lineLength, lineCount, th, ty, g, f});
}

void SetupFusion(const FocusTuning::Engine& e, float total, float lux, uint8_t* c) {
    const FocusTuning::Engine::Fusion& u = e.fusion;
    c[ctx::kFusionEnable] = u.fusionEnable;
    c[ctx::kCrossInvalidate] = u.crossInvalidate;
    // Below 16 lux the factor is 1, which leaves the confidence curve as tuned.
    const float f = lux >= 16 ? EstimateCurve(e.confidenceGainCurve, 8, total) : 1.0f;
    const float x = EstimateCurve(e.exponentGainCurve, 8, total);
    // The confidence curve scales with the gain only in light of 16 lux or
    // more; the correlation's exponent curve always.
    auto curve = [&](uint32_t at, const CurvePoint* p, bool confidence, bool exponent) {
        for (uint32_t i = 0; i < 8; ++i) {
            float y = p[i].y;
            // A scaled confidence is capped at 1: a point of 0.8 with a factor of 1.5 is stored as
            // 1, not 1.2. With fusion off the curves are copied unscaled.
            if (u.fusionEnable && confidence) y = f * y < 1 ? f * y : 1;
            if (u.fusionEnable && exponent) y *= x;
            Put<float>(c, at + 8 * i, p[i].x);
            Put<float>(c, at + 8 * i + 4, y);
        }
    };
    curve(ctx::kConfidenceCurve, u.confidenceCurve, true, false);
    curve(ctx::kExponentCurvePhase, u.exponentCurvePhase, false, false);
    curve(ctx::kExponentCurveCorr, u.exponentCurveCorr, false, true);
    // With fusion on, this replaces the tuning's flag stored above: cross invalidation starts once
    // the total gain reaches the threshold, and a threshold of 0 keeps it off.
    if (u.fusionEnable) c[ctx::kCrossInvalidate] = e.crossInvalidateGain != 0 && total >= e.crossInvalidateGain;
}

void SetupAFE(const Sensor& sensor, const FrameInfo& f, bool correlation, uint8_t mergeMode, uint32_t roiType,
              const FocusTuning::Engine& e, uint8_t* u) {
    const SensorDescr& d = *sensor.descr;
    uint8_t* c = u + update::kContext;
    const Rect sensorRect = camera_bytes::Arg<Rect>(u, update::kSensorRect);
    GetPixelEngineInputGeometryForCrop(d, 0, f.afe.rowPhaseMode, sensorRect, f.afe.windows, c + ctx::kInputs);
    // The unsigned cast makes a negative pattern a large one, so the single test against 6 guards
    // the seven-entry tables below at both ends.
    const uint32_t pattern = static_cast<uint32_t>(d.pixelPattern);
    // Both the caller and the tuning must ask for correlation. Otherwise SetupDirections isn't
    // called and the enable word further down is written as 0.
    correlation = correlation && e.correlation != 0;
    if (correlation) SetupDirections(c, pattern);
    PixelEngine::SetupBuffers(reinterpret_cast<PixelEngine::Context*>(c));
    const SensorDescr::PhaseScale& p = d.phaseScale[0];
    Put<float>(c, ctx::kDisparityOffset, p.offset);
    Put<float>(c, ctx::kDefocusScale, p.scaleV);
    Put<float>(c, ctx::kDefocusGain, p.scaleW * p.scaleWFactor);
    Put<uint32_t>(c, ctx::kDefocusGain + 4, 1);
    uint16_t noise[65];
    NoiseCurve(f, noise);
    for (uint32_t i = 0; i < 65; ++i) Put<uint16_t>(u, update::kNoiseCurve + 2 * i, noise[i]);
    c[ctx::kMergeMode] = mergeMode;
    if (pattern <= 6) {
        static constexpr CurvePoint kGainErrorLimit[5] = {{0, 20}, {50, 15}, {75, 6}, {100, 3}, {200, 2}};
        struct Weak {
            uint32_t divisor, strength;
        };
        static constexpr Weak kWeak[7] = {{1, 256}, {1, 256}, {1, 768}, {2, 256}, {2, 256}, {2, 768}, {2, 768}};
        c[ctx::kTextureCheck] = 1;
        c[ctx::kRangeCheck] = 1;
        Put<int32_t>(c, ctx::kMinPosition, 5);
        Put<int32_t>(c, ctx::kMinPosition + 4, 2147483647);
        for (uint32_t i = 0; i < 2; ++i) {
            uint8_t* w = c + ctx::kWeakCheck + ctx::kWeakBytes * i;
            w[0] = 1;
            Put<uint32_t>(w, 4, kWeak[pattern].divisor);
            Put<uint32_t>(w, 8, kWeak[pattern].strength);
            Put<uint32_t>(w, 12, i == 0 ? 2048 : 1024);
            Put<uint32_t>(w, 16, i == 0 ? 384 : 200);
        }
        c[ctx::kGainErrorCheck] = 1;
        // The larger of |x| and a quarter of |y| picks the limit: a displacement of (40, -200)
        // looks up 50. A value that isn't finite is looked up as 0, and the table holds
        // percentages, hence the division by 100.
        const float ox = fabsf(f.oisDisplacement[0]), oy = fabsf(f.oisDisplacement[1]) / 4;
        const float ois = ox > oy ? ox : oy;
        Put<float>(c, ctx::kGainErrorLimit, estimate(kGainErrorLimit, 5, isfinite(ois) ? ois : 0) / 100);
        Put<float>(c, ctx::kGainErrorLimit + 4, 0.075f);
    }
    const float total = f.noise[2] * f.sensorGain * f.digitalGain;
    SetupFusion(e, total, static_cast<float>(f.lux), c);
    static constexpr CurvePoint kAsymmetry[10] = {{0.1f, 0.25f}, {0.2f, 0.4f}, {0.5f, 0.55f}, {0.9f, 0.7f},
                                                  {2.6f, 0.85f}, {3.7f, 1},    {4.4f, 1},     {6.1f, 1},
                                                  {8.9f, 1},     {10, 1}};
    Put<float>(c, ctx::kAsymmetryGain, f.channel == 0 ? estimate(kAsymmetry, 10, total) : 0.0f);
    c[ctx::kWeightShift] = 4;
    static constexpr float kBinFactor[7] = {3, 3, 0.5f, 6, 6, 1, 1};
    const float sv = p.scaleV / 2.5f;
    // Grows with the square of the noise table's middle entry. For 1448, a scaleV of 2.5 and
    // pattern 0 it is 2096704 / 8192 * 1 * 3, about 768.
    Put<float>(c, ctx::kBinWeightScale,
               static_cast<float>(noise[32]) * static_cast<float>(noise[32]) / 8192 * (sv * sv) *
                   (pattern <= 6 ? kBinFactor[pattern] : 1.0f));
    // The negated product of the offset and scales stored above: an offset of 0.5, a scaleV of 2
    // and a combined scaleW of 3 give -3. It lives in the update's header, and SetupShiftMap
    // doesn't rewrite it when it changes the context's scales.
    Put<float>(u, update::kZeroDisparityDefocus, -p.offset * p.scaleV * p.scaleW * p.scaleWFactor);
    Put<int32_t>(c, ctx::kWindowSize, e.windowSize[0]);
    Put<int32_t>(c, ctx::kWindowSize + 4, e.windowSize[1]);
    // Only bits 4 to 7 of the region type count: 0x13 and 0x21 set the flag, 0x31 doesn't.
    c[ctx::kOverrideInvalid] = (roiType >> 4 & 0xF) == 1 || (roiType >> 4 & 0xF) == 2;
    int16_t variation[8] = {5, 200, 10, 50, 20, 10, -1, 3};
    if (pattern >= 3 && pattern <= 6) variation[0] = 2, variation[2] = 5, variation[4] = 10;
    for (uint32_t i = 0; i < 8; ++i) Put<int16_t>(c, ctx::kVariation + 2 * i, variation[i]);
    // The operand is widened to uint32_t because two uint16_t values would multiply as int and
    // could overflow; 65535 squared still fits in 32 unsigned bits. An entry of 1448 gives 2047.
    Put<uint32_t>(c, ctx::kNoiseGain, (uint32_t{noise[32]} * noise[32]) >> 10);
    Put<uint32_t>(c, ctx::kCorrelationEnable, correlation ? 1 : 0);
    Put<int32_t>(c, ctx::kShiftMin, -8);
    Put<int32_t>(c, ctx::kShiftMin + 4, 7);
    const uint8_t extra = e.extraChecks > 0 ? 1 : 0;
    c[ctx::kSaturationCheck] = c[ctx::kAmbiguityCheck] = c[ctx::kCellValidation] = extra;
    Put<uint32_t>(c, ctx::kSaturationLevel, 56000);
    Put<uint16_t>(c, ctx::kSaturationLimit, 4);
    Put<float>(c, ctx::kSecondPeakTolerance, -0.005f);
    Put<float>(c, ctx::kSecondPeakTolerance + 4, 0.01f);
    Put<float>(c, ctx::kSecondPeakTolerance + 8, 0.009f);
    Put<float>(c, ctx::kSecondPeakTolerance + 12, 0.02f);
    Put<int16_t>(c, ctx::kNeighbourhood, static_cast<int16_t>(e.neighbourhood));
    Put<int32_t>(c, ctx::kTextureScale, e.neighbourhood == 3 ? 8263 : 2867);
    Put<uint32_t>(c, ctx::kCellTextureMin, 450);
    Put<float>(c, ctx::kCellConfidenceMin, 0.7f);
    Put<uint32_t>(c, ctx::kTileTextureHigh, 1000);
    Put<uint32_t>(c, ctx::kTileTextureHigh + 4, 640);
    Put<float>(c, ctx::kTileConfidenceMin, 0.6f);
    c[ctx::kFlareEnable] = 1;
    static constexpr uint8_t kPercent[5] = {10, 25, 50, 75, 90};
    memcpy(c + ctx::kFlarePercent, kPercent, 5);
    static constexpr float kBright[4][5] = {
        {0, 0, 0.04f, 0.06f, 0.08f}, {0, 0, 0.05f, 0.075f, 0.1f}, {0, 0, 0.08f, 0.1f, 0.15f}, {0, 0, 0.2f, 0.3f, 0.5f}};
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t j = 0; j < 5; ++j) {
            // From 1001 lux on, the four rows take their limits; from 251 to 1000 only row 0 does,
            // and the others get -1. Below 251 the whole table is -1.
            const float v = f.lux >= 1001 ? kBright[row][j] : f.lux >= 251 && row == 0 ? kBright[0][j] : -1.0f;
            Put<float>(c, ctx::kFlareLevelLimits + 20 * row + 4 * j, v);
        }
}

// Maps the update's region onto the shift map's cells and works out how many cells make up a tile.
// An unusable map or region returns before anything is written, so the enable word keeps its
// earlier value.
void SetupShiftMap(const Sensor& sensor, const FrameInfo& f, uint8_t* u) {
    using camera_bytes::Arg;
    uint8_t* c = u + update::kContext;
    const FrameInfo::ShiftMap& m = f.shiftMap;
    const Rect region = Arg<Rect>(u, update::kRegionRect);
    const int32_t tw = Arg<int32_t>(u, update::kTileSize), th = Arg<int32_t>(u, update::kTileSize + 4);
    const int32_t nx = Arg<int32_t>(u, update::kRegionTiles), ny = Arg<int32_t>(u, update::kRegionTiles + 4);
    if (m.spanW < 1 || m.spanH < 1 || m.cols < 0 || m.rows < 0 || nx < 1 || ny < 1) return;
    const int64_t dx = int64_t{region.x} - m.x0, dy = int64_t{region.y} - m.y0, hx = m.spanW / 2, hy = m.spanH / 2;
    auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; };
    // Adding half the span rounds to the nearest cell. With 80 columns over a span of 4000, a
    // region starting 1000 in and 2000 wide covers columns 20 to 60. The end is clamped to no less
    // than the start, so the count can't be negative.
    const int64_t c0 = clamp((m.cols * dx + hx) / m.spanW, 0, m.cols),
                  r0 = clamp((m.rows * dy + hy) / m.spanH, 0, m.rows);
    const int64_t c1 = clamp(((dx + region.w) * m.cols + hx) / m.spanW, c0, m.cols);
    const int64_t r1 = clamp(((dy + region.h) * m.rows + hy) / m.spanH, r0, m.rows);
    int64_t mx = (int64_t{m.cols} * tw + hx) / m.spanW, my = (int64_t{m.rows} * th + hy) / m.spanH;
    // At least one cell per tile, as mx and my are divisors just below.
    if (mx < 1) mx = 1;
    if (my < 1) my = 1;
    // Enlarges the tile when the cells would need more tiles than the region has. For 40 columns
    // at 10 per tile, 4 tiles are needed; with nx = 3, mx becomes 14, and 3 * 14 covers the 40.
    if ((c1 - c0 - 1 + mx) / mx > nx) mx = (c1 - c0 - 1 + nx) / nx;
    if ((r1 - r0 - 1 + my) / my > ny) my = (r1 - r0 - 1 + ny) / ny;
    Put<uint16_t>(c, ctx::kSmColStart, static_cast<uint16_t>(c0));
    Put<uint16_t>(c, ctx::kSmColStart + 2, static_cast<uint16_t>(r0));
    Put<uint16_t>(c, ctx::kSmColStart + 4, static_cast<uint16_t>(c1));
    Put<uint16_t>(c, ctx::kSmColStart + 6, static_cast<uint16_t>(r1));
    Put<uint16_t>(c, ctx::kSmStride, m.stride);
    Put<uint32_t>(c, ctx::kSmOffset, m.byteOffset);
    Put<uint16_t>(c, ctx::kSmTileCols, static_cast<uint16_t>(mx));
    Put<uint16_t>(c, ctx::kSmTileCols + 2, static_cast<uint16_t>(my));
    // The third scale entry applies only when both axes are binned by 2 or more; binning on one
    // axis alone uses the second.
    const SensorDescr::PhaseScale& p = sensor.descr->phaseScale[sensor.binX >= 2 && sensor.binY >= 2 ? 2 : 1];
    Put<float>(c, ctx::kDisparityOffset, p.offset);
    Put<float>(c, ctx::kDefocusScale, p.scaleV);
    Put<float>(c, ctx::kDefocusGain, p.scaleW * p.scaleWFactor);
    Put<uint32_t>(c, ctx::kDefocusGain + 4, 1);
    Put<uint32_t>(c, ctx::kShiftMapEnable, 1);
    Put<uint32_t>(c, ctx::kShiftMapMinCount, 24);
    Put<uint32_t>(c, ctx::kShiftMapPercent, 85);
    Put<int16_t>(c, ctx::kShiftMapBias, static_cast<int16_t>(-static_cast<int32_t>(m.bias)));
    Put<uint16_t>(c, ctx::kShiftMapScale, m.scale);
    Put<uint16_t>(c, ctx::kShiftMapSpan, 3);
}

// Copies the mini map into the context with the fixed-point transform from tiles to map cells. A
// map that fails the checks leaves the context untouched, including the enable flag.
void SetupWeightMap(const MiniMap& map, uint8_t* u) {
    using camera_bytes::Arg;
    uint8_t* c = u + update::kContext;
    if (map.size.x <= 0 || map.size.y <= 0 || map.stride == 0 || map.rect.w <= 0 || map.rect.h <= 0) return;
    const uint64_t bytes = map.stride * static_cast<uint64_t>(map.size.y);
    // The sizes are stored as 16-bit values, and the byte limit bounds the memcpy at the end.
    if (map.stride > 0xFFFF || map.size.x > 0xFFFF || map.size.y > 0xFFFF || bytes > MiniMap::kBytes) return;
    const Rect s = Arg<Rect>(u, update::kSensorRect);
    const int64_t tw = Arg<int32_t>(u, update::kTileSize), th = Arg<int32_t>(u, update::kTileSize + 4);
    const int64_t w = map.size.x, h = map.size.y;
    c[ctx::kWeightMapEnable] = 1;
    Put<uint16_t>(c, ctx::kMapWidth, static_cast<uint16_t>(w));
    Put<uint16_t>(c, ctx::kMapWidth + 2, static_cast<uint16_t>(h));
    Put<uint16_t>(c, ctx::kMapWidth + 4, static_cast<uint16_t>(map.stride));
    // Origin and tile step are in 1/256 of a map cell. For a map 64 cells wide over a rect of
    // 4000, a start 1000 in gives 4096, which is cell 16, and a tile of 100 gives a step of 409,
    // about 1.6 cells. Multiplying before dividing keeps the fraction; the origin is negative when
    // the sensor rect starts before the map.
    Put<int32_t>(c, ctx::kMapX0, static_cast<int32_t>(w * 256 * (int64_t{s.x} - map.rect.x) / map.rect.w));
    Put<int32_t>(c, ctx::kMapX0 + 4, static_cast<int32_t>(h * (int64_t{s.y} - map.rect.y) * 256 / map.rect.h));
    Put<int32_t>(c, ctx::kMapX0 + 8, static_cast<int32_t>(w * 256 * tw / map.rect.w));
    Put<int32_t>(c, ctx::kMapX0 + 12, static_cast<int32_t>(th * 256 * h / map.rect.h));
    c[ctx::kWeightMapLow] = map.low;
    c[ctx::kWeightMapHigh] = map.high;
    memcpy(c + ctx::kWeightMap, map.data, static_cast<size_t>(bytes));
}

}  // namespace PDAF
