// The pixel engine over contexts built here: element streams in every
// layout with a known disparity, the correlation's evaluation, the
// histogram merge, the flare record and the weight map, the shift-map
// mode, buffers shorter than their geometry, and the update set-up's
// geometry and tables.
#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/device/le_bytes.h"
#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/algorithms/pdaf/pdaf_engine.h"
#include "camera/algorithms/pdaf/pdaf_pixel_engine.h"
#include "camera/algorithms/pdaf/pdaf_update_setup.h"

namespace {

using namespace PDAF;
using namespace PDAF::PixelEngine;
using camera_bytes::Put;

// Tests compute the expected defocus as kGain * kScale * (d - kOffset), which is 12.5 per pixel of
// disparity: d = 3 gives 32.15, d = -9 gives -117.85, and d = 0.428 gives 0.
constexpr float kOffset = 0.428f, kScale = 2.5f, kGain = 5.0f;

// Writes one 8-byte element as four 16-bit words: D above three flag bits, A above three class
// bits, S above a four-bit weight code, and P alone. Nothing is range-checked, so D and A must fit
// 13 signed bits and S 12 bits, or the upper bits are cut off by the cast.
void putElement(uint8_t* p, int32_t D, uint32_t flags, int32_t A, uint32_t cls, uint32_t S, uint32_t wc, uint32_t P) {
    // D and A are made unsigned before the shift because they may be negative. D = -1 with flags 0
    // becomes 0xFFF8, which leaves the three low bits free for the flags.
    const uint16_t w[4] = {static_cast<uint16_t>((static_cast<uint32_t>(D) << 3) | flags),
                           static_cast<uint16_t>((static_cast<uint32_t>(A) << 3) | cls),
                           static_cast<uint16_t>(S << 4 | wc), static_cast<uint16_t>(P)};
    for (int i = 0; i < 4; ++i) camera_bytes::put16(p + 2 * i, w[i]);
}

// A textured target seen by a left and a right phase image displaced by
// `d` pixels (positions 8 pixels wide), row after row, in `layout`.
std::vector<uint8_t> phaseRows(uint32_t layout, uint32_t cols, uint32_t rows, double d) {
    // These layouts hold two elements at a position, so a position takes 16 bytes and a row of 64
    // takes 1024. The others hold one element, 8 bytes, and a row takes 512.
    const bool paired = layout == 2 || layout == 5 || layout == 6;
    const uint32_t z = paired ? 16 : 8;
    std::vector<uint8_t> b(size_t{cols} * rows * z);
    // A disparity of d pixels is d / 8 positions, and each image moves by half of that in opposite
    // directions, hence d / 16.
    const double pi = 3.14159265358979323846, h = d / 16;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t x = 0; x < cols; ++x) {
            // The texture repeats every 8 positions, or 64 pixels, so the disparities in use, up
            // to 11 pixels, stay well below half a period and cannot be mistaken for a shift the
            // other way.
            const double t = 2 * pi / 8;
            const int32_t l = static_cast<int32_t>(lround(2000 + 1500 * sin(t * (x - h))));
            const int32_t rr = static_cast<int32_t>(lround(2000 + 1500 * sin(t * (x + h))));
            // The element's difference is the gradient times the disparity.
            const int32_t A = static_cast<int32_t>(lround(2 * 1500 * t * cos(t * x) / 8));
            // D is derived from the already rounded A, so D / A stays at d / 4 apart from D's own
            // rounding. At the steepest point A is 295, and d = 3 gives D = 221, about half the
            // difference between the two images there.
            const int32_t D = static_cast<int32_t>(lround(A * d / 4));
            uint8_t* p = b.data() + (size_t{r} * cols + x) * z;
            if (!paired) {
                // With one element per position the images alternate by column, the left on even x
                // and the right on odd x. Both kinds carry the same D and A.
                putElement(p, D, 0, A, 1, 2048, 15, static_cast<uint32_t>(x % 2 ? rr : l));
            } else if (layout == 5) {
                putElement(p, D, 0, A, 1, 2048, 15, static_cast<uint32_t>(l));
                // Here the first element of the pair has the phase data. The second has only a
                // brightness, with D chosen so that P - D is the mean of both images: l = 2000 and
                // rr = 2101 give D = 51 and P - D = 2050.
                putElement(p + 8, rr - (l + rr) / 2, 0, 0, 0, 0, 0, static_cast<uint32_t>(rr));
            } else {
                // Layouts 2 and 6 turn the pair round: the brightness-only element comes first,
                // and its P + D is the mean of both images, while the second element has the phase
                // data. The sign of D differs from layout 5 because this element holds the left
                // image.
                putElement(p, (l + rr) / 2 - l, 0, 0, 0, 0, 0, static_cast<uint32_t>(l));
                putElement(p + 8, D, 0, A, 1, 2048, 15, static_cast<uint32_t>(rr));
            }
        }
    return b;
}

// Owns one context on the heap. Returning an Engine by value, as afeContext does, moves the
// pointer and leaves the context at its address. It cannot be copied.
struct Engine {
    std::unique_ptr<Context> c = std::make_unique<Context>();
    // With every byte zero, any switch that a test does not set reads as off, so a test lists only
    // the fields it depends on.
    Engine() { memset(c->bytes, 0, sizeof c->bytes); }
    template <typename T>
    void set(uint32_t at, T v) {
        // Callers name T because it fixes how many bytes are written. A plain literal passed for a
        // 16-bit field would otherwise be deduced as int and spill into the next field.
        c->Set<T>(at, v);
    }
    TileResult tile(uint32_t t) const { return c->Tile(t); }
};

// A context of tilesX x tilesY tiles of 16 x 8 positions over one input
// of `bufferRows` rows, with the fixed checks of the set-up.
Engine afeContext(uint32_t layout, uint32_t tilesX, uint32_t tilesY, uint32_t bufferRows, bool vector) {
    Engine e;
    const uint32_t tw = 16, th = 8;
    e.set<uint32_t>(ctx::kFormatStamp, 272);
    e.set<uint32_t>(ctx::kMode, kModeAFE);
    e.set<uint32_t>(ctx::kEngine, vector ? 1 : 0);
    e.set<uint32_t>(ctx::kLayout, layout);
    e.set<uint32_t>(ctx::kLineLength, tilesX * tw);
    e.set<uint32_t>(ctx::kLineCount, tilesY * th);
    e.set<uint32_t>(ctx::kTileWidth, tw);
    e.set<uint32_t>(ctx::kTileHeight, th);
    e.set<uint16_t>(ctx::kTilesX, static_cast<uint16_t>(tilesX));
    e.set<uint16_t>(ctx::kTilesY, static_cast<uint16_t>(tilesY));
    // One input record: the buffer's width and rows, the used rectangle as x0, y0, x1, y1 with the
    // ends exclusive, the channels of stream A and stream B, and the row phase mode. Width and
    // columns are counted in positions, not bytes.
    const int32_t g[9] = {static_cast<int32_t>(tilesX * tw),
                          static_cast<int32_t>(bufferRows),
                          0,
                          0,
                          static_cast<int32_t>(tilesX * tw),
                          static_cast<int32_t>(tilesY * th),
                          H0,
                          V0,
                          2};
    for (int i = 0; i < 9; ++i) e.set<int32_t>(ctx::kInputs + 4 * i, g[i]);
    e.set<int32_t>(ctx::kFocusPosition, 100);
    e.set<float>(ctx::kDisparityOffset, kOffset);
    e.set<float>(ctx::kDefocusScale, kScale);
    e.set<float>(ctx::kDefocusGain, kGain);
    e.c->bytes[ctx::kWeightShift] = 4;
    // The same value results from the set-up's formula for a noise curve entry of 458, a unit
    // phase scale and a factor of 0.5: 458 * 458 / 8192 * 0.5 is 12.8.
    e.set<float>(ctx::kBinWeightScale, 12.8f);
    // Window set 0 is one tile wide and set 1 keeps size 0, so by default each tile reports its
    // own result and nothing is merged over it.
    e.set<int32_t>(ctx::kWindowSize, 1);
    const int16_t v[8] = {5, 200, 10, 50, 20, 10, -1, 3};
    for (int i = 0; i < 8; ++i) e.set<int16_t>(ctx::kVariation + 2 * i, v[i]);
    e.c->bytes[ctx::kTextureCheck] = 1;
    e.c->bytes[ctx::kRangeCheck] = 1;
    e.set<int32_t>(ctx::kMinPosition, 5);
    e.set<int32_t>(ctx::kMinPosition + 4, 2147483647);
    // Both weak checks get divisor 1 and strength 256, and differ only in their last two limits.
    // The set-up test expects the same limits, 2048 and 384, then 1024 and 200, from SetupAFE.
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t w = ctx::kWeakCheck + ctx::kWeakBytes * i;
        e.c->bytes[w] = 1;
        e.set<uint32_t>(w + 4, 1);
        e.set<uint32_t>(w + 8, 256);
        e.set<uint32_t>(w + 12, i ? 1024 : 2048);
        e.set<uint32_t>(w + 16, i ? 200 : 384);
    }
    e.c->bytes[ctx::kGainErrorCheck] = 1;
    e.set<float>(ctx::kGainErrorLimit, 0.2f);
    e.set<float>(ctx::kGainErrorLimit + 4, 0.075f);
    // Shifts -8 to 7 make sixteen candidates, which matches the sixteen records of a correlation
    // cell.
    e.set<int32_t>(ctx::kShiftMin, -8);
    e.set<int32_t>(ctx::kShiftMin + 4, 7);
    return e;
}

// Layout 2 uses one buffer row for each line. The others get two rows for each line and eight
// spare ones, more than the largest row phase of 4 that the stream test expects. Sixteen lines
// need 16 or 40 rows.
uint32_t rowsFor(uint32_t layout, uint32_t lineCount) { return layout == 2 ? lineCount : 2 * lineCount + 8; }

// Runs 7 layouts, 2 engine variants and 5 disparities, each on 4 x 2 tiles. All must agree on the
// same formula, so a layout that reads the wrong element or flips a sign shows up at once.
TEST(PdafEngine, KnownDisparityInEveryLayoutGivesGainScaleShiftLessOffset) {
    // Both signs are covered, and 0.428 equals the offset, so the expected defocus there is zero
    // and only the absolute part of the tolerance is left.
    const double disparities[] = {-9.0, -2.5, 0.428, 3.0, 11.0};
    for (uint32_t layout = 0; layout <= 6; ++layout)
        for (bool vector : {false, true})
            for (double d : disparities) {
                SCOPED_TRACE(testing::Message()
                             << "layout " << layout << (vector ? " vector" : " scalar") << " d " << d);
                Engine e = afeContext(layout, 4, 2, rowsFor(layout, 16), vector);
                const std::vector<uint8_t> in = phaseRows(layout, 64, rowsFor(layout, 16), d);
                Process_x1(in.data(), e.c.get(), in.size());
                const float want = kGain * kScale * static_cast<float>(d - kOffset);
                for (uint32_t t = 0; t < 8; ++t) {
                    const TileResult r = e.tile(t);
                    EXPECT_EQ(r.flags, VALID) << "tile " << t;
                    // The bound is 3 percent plus 0.4, because D and A are rounded to integers and
                    // a purely relative bound would shrink to nothing near zero. For d = 11 it
                    // allows 4.36 around 132.15.
                    EXPECT_NEAR(r.defocus, want, 0.03f * fabsf(want) + 0.4f) << "tile " << t;
                    // No element carries the gain-sample flag, so there is nothing to estimate a
                    // gain error from, and -1 stands for no estimate.
                    EXPECT_EQ(r.gainError, -1.0f);
                }
            }
}

TEST(PdafEngine, CorrelationFindsTheShiftOfTheProfiles) {
    // Layout 2 with the direction setup of the set-up (upsample 4): the
    // correlation's defocus follows the disparity as the phase result does.
    for (double d : {-6.0, 0.428, 5.0}) {
        SCOPED_TRACE(d);
        Engine e = afeContext(2, 4, 2, 16, true);
        // The order matters: SetupDirections derives the profile lengths from the line and tile
        // geometry already in the context, and SetupBuffers sizes the scratch buffers from those
        // lengths. Both must run before the frame is processed.
        SetupDirections(e.c->bytes, 2);
        SetupBuffers(e.c.get());
        e.set<uint32_t>(ctx::kCorrelationEnable, 1);
        e.set<int16_t>(ctx::kNeighbourhood, 1);
        e.set<int32_t>(ctx::kTextureScale, 2867);
        e.set<uint32_t>(ctx::kNoiseGain, 204);
        e.set<uint32_t>(ctx::kTileTextureHigh, 1000);
        e.set<uint32_t>(ctx::kTileTextureHigh + 4, 640);
        e.set<float>(ctx::kTileConfidenceMin, 0.6f);
        e.set<float>(ctx::kSecondPeakTolerance + 12, 0.02f);
        const std::vector<uint8_t> in = phaseRows(2, 64, 16, d);
        Process_x1(in.data(), e.c.get(), in.size());
        const float want = kGain * kScale * static_cast<float>(d - kOffset);
        for (uint32_t t = 0; t < 8; ++t) {
            const TileResult r = e.tile(t);
            EXPECT_EQ(r.corrFlags, kCorrValid) << t;
            // The bound equals 0.15 pixel of disparity, 1.875 in defocus. One shift step is 2
            // pixels here, positions of 8 pixels upsampled by 4, so the peak has to be located
            // between steps to pass.
            EXPECT_NEAR(r.corrDefocus, want, 0.6f * kGain * kScale / 4) << t;
            EXPECT_GT(r.corrConfidence, 900u) << t;
        }
    }
}

TEST(PdafEngine, ScratchBuffersFollowTheLongerDirection) {
    // Raw buffers ((length + 271) x 2) and upsampled ones ((upsampled
    // length + 4 x upsample + 263) x 2), each down to a multiple of 16, the
    // larger of the two directions, from 16 bytes into an aligned area.
    Engine e;
    // Buffer offsets are multiples of 16, so the buffers themselves are aligned only if the area
    // they are counted from is.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(e.c->bytes + ctx::kScratchArea) % 16, 0u);
    // Writes just the three fields that decide the buffer sizes, so the expected descriptors can
    // be worked out without running SetupDirections.
    auto dir = [&](uint32_t d, uint32_t length, uint32_t upsample, uint32_t upLength) {
        const uint32_t at = ctx::kDir + ctx::kDirBytes * d;
        e.set<uint32_t>(at + ctx::kProfileLength, length);
        e.set<uint32_t>(at + ctx::kUpsample, upsample);
        e.set<uint32_t>(at + ctx::kUpsampledLength, upLength);
    };
    // There are five descriptors of three 32-bit words each, the first word being the offset. The
    // first three describe raw buffers and the last two upsampled ones.
    auto descriptor = [&](uint32_t i, uint32_t field) {
        return e.c->Get<uint32_t>(ctx::kScratch + 12 * i + 4 * field);
    };
    dir(0, 40, 4, 157);
    dir(1, 100, 2, 199);
    SetupBuffers(e.c.get());
    // Raw: the longer profile is 100, (100 + 271) * 2 = 742, cut to 736. Upsampled: direction 0
    // gives (157 + 16 + 263) * 2 = 872, cut to 864, and direction 1 gives 940, cut to 928, which
    // wins. Each offset is the previous offset plus the previous size: 16, 752, 1488, 2224, 3152.
    const uint32_t want[5][3] = {{16, 736, 736}, {752, 736, 736}, {1488, 736, 736}, {2224, 928, 928}, {3152, 928, 928}};
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t f = 0; f < 3; ++f) EXPECT_EQ(descriptor(i, f), want[i][f]) << i << " " << f;
    // No upsampled profiles: no upsampled buffers; no profiles at all: none.
    dir(0, 40, 4, 0);
    dir(1, 100, 2, 0);
    // The context still holds the descriptors of the first call, so the zeros expected below must
    // be written by this call. Skipping unused buffers without clearing them would fail here.
    SetupBuffers(e.c.get());
    EXPECT_EQ(descriptor(2, 0), 1488u);
    for (uint32_t f = 0; f < 3; ++f) EXPECT_EQ(descriptor(3, f) | descriptor(4, f), 0u);
    dir(0, 0, 0, 0);
    dir(1, 0, 0, 0);
    SetupBuffers(e.c.get());
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(e.c->Get<uint32_t>(ctx::kScratch + 4 * i), 0u) << i;
}

// Builds a cell whose sixteen records hold the given correlation values, with the other factors
// set to 1 so that a peak's value comes out unchanged as the confidence. The array reference makes
// the compiler reject a curve of any other length.
CorrelationCell curve(const float (&ncc)[16]) {
    CorrelationCell c;
    memset(&c, 0, sizeof c);
    c.windowLength = 1;
    for (int j = 0; j < 16; ++j) {
        c.rec[j][1] = 1;
        c.rec[j][3] = ncc[j];
        c.rec[j][4] = 1;
    }
    return c;
}

TEST(PdafEngine, EvaluateCorrelationPeaks) {
    // The range maps index j to the shift j - 8. In the cases below an accepted peak at j is
    // reported as -2 * (j - 8): index 7 gives 2, index 4 gives 8 and index 15 gives -14.
    CorrelationTuning t = {-8, 7, 0, -0.005f, 0.01f, 0.009f, 0.02f};
    // A rejected curve is expected as shift 0 with confidence 0, so only the confidence tells it
    // from a true peak at shift 0. The two-maxima and flat-peak curves appear twice, with the
    // ambiguity check off and on, while the curve without contrast is rejected even with the check
    // off.
    struct Case {
        const char* what;
        float ncc[16];
        uint8_t ambiguity;
        float shift, confidence;
    } cases[] = {
        {"peak at 8, symmetric", {0, 0, 0, 0, 0, 0, 0.5f, 0.8f, 0.9f, 0.8f, 0.5f, 0, 0, 0, 0, 0}, 0, 0, 0.9f},
        {"peak at 7, equal neighbours", {0, 0, 0, 0, 0, 0, 0.8f, 0.9f, 0.8f, 0, 0, 0, 0, 0, 0, 0}, 0, 2, 0.9f},
        {"two equal maxima: the lower wins",
         {0, 0, 0, 0.5f, 0.9f, 0.5f, 0, 0, 0, 0, 0.5f, 0.9f, 0.5f, 0, 0, 0},
         0,
         8,
         0.9f},
        {"the same with the ambiguity check",
         {0, 0, 0, 0.5f, 0.9f, 0.5f, 0, 0, 0, 0, 0.5f, 0.9f, 0.5f, 0, 0, 0},
         1,
         0,
         0},
        {"flat peak rejected", {0, 0, 0, 0, 0, 0.893f, 0.895f, 0.9f, 0.895f, 0.5f, 0, 0, 0, 0, 0, 0}, 1, 0, 0},
        {"flat peak kept without the check",
         {0, 0, 0, 0, 0, 0.893f, 0.895f, 0.9f, 0.895f, 0.5f, 0, 0, 0, 0, 0, 0},
         0,
         2,
         0.9f},
        {"no contrast",
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.51f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         0,
         0,
         0},
        {"peak at the end: no vertex", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.3f, 0.6f, 1.0f}, 0, -14, 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        t.ambiguityCheck = k.ambiguity;
        // Neither value is a possible result, so an output that the function leaves unwritten is
        // noticed.
        float shift = -99, conf = -99;
        EvaluateCorrelation(t, curve(k.ncc), &shift, &conf);
        EXPECT_NEAR(shift, k.shift, 1e-4f);
        EXPECT_NEAR(conf, k.confidence, 1e-4f);
    }
    // A window shorter than 8 samples: no sums, rejected.
    CorrelationCell empty;
    memset(&empty, 0, sizeof empty);
    // Starting from 1 shows that the rejection writes both zeros itself.
    float shift = 1, conf = 1;
    EvaluateCorrelation(t, empty, &shift, &conf);
    EXPECT_EQ(shift, 0);
    EXPECT_EQ(conf, 0);
}

TEST(PdafEngine, UpsamplingMarksTheNeighboursOfInvalidSamples) {
    DirectionSetup d;
    memset(&d, 0, sizeof d);
    d.profileLength = 3;
    d.upsample = 4;
    // 0xFFFF marks an invalid sample. Interpolating it as a number would yield plausible but wrong
    // values, so each point between it and a neighbour must carry the mark too.
    const uint16_t a[3] = {100, 0xFFFF, 200};
    uint16_t upA[16] = {}, upB[16] = {};
    CorrelateBand(false, d, -8, 7, a, a, upA, upB, 16, nullptr, 0);
    // Three samples upsampled by 4 give (3 - 1) * 4 + 1 = 9 points. The valid samples at points 0
    // and 8 keep their own values, and only what lies between is marked.
    const uint16_t want[9] = {100, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 200};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(upA[i], want[i]) << i;
    d.upsample = 2;
    const uint16_t b[3] = {100, 200, 301};
    CorrelateBand(false, d, -8, 7, b, b, upA, upB, 16, nullptr, 0);
    // Halves round up: between 200 and 301 the midpoint 250.5 becomes 251. The output array still
    // holds the earlier run, so only the (3 - 1) * 2 + 1 = 5 new points are compared.
    const uint16_t want2[5] = {100, 150, 200, 251, 301};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(upA[i], want2[i]) << i;
}

TEST(PdafEngine, WindowSetsAndMerge) {
    // A textured 4 x 2 grid whose last tile column has no texture: with the
    // window set {1, 0} each tile has its own result, the flat tiles read
    // NO_TEXTURE and, without weight, WEAK. A 2 x 2 second set over the
    // flat column holds two textured tiles of four, not more than half:
    // NO_TEXTURE blocks it unless invalid results may be overridden, and
    // then the block's result replaces the flat tiles' (keeping their
    // NO_TEXTURE bit). A second set larger than the grid has clipped
    // results but merges nowhere.
    const double d = 4.0;
    std::vector<uint8_t> in = phaseRows(2, 64, 16, d);
    // Columns 48 to 63 over all 16 rows are the last tile column, tiles 3 and 7. The 16 in the
    // address is the pair size of layout 2.
    for (uint32_t r = 0; r < 16; ++r)
        for (uint32_t x = 48; x < 64; ++x) {
            uint8_t* p = in.data() + (r * 64 + x) * 16;
            // Equal brightness with zero D, A, S and weight code leaves neither gradient nor
            // weight, unlike a textured tile that merely has a disparity of zero.
            putElement(p, 0, 0, 0, 0, 0, 0, 2000);
            putElement(p + 8, 0, 0, 0, 1, 0, 0, 2000);
        }
    const float want = kGain * kScale * static_cast<float>(d - kOffset);
    // Covers set 1 absent, fitting the grid with the override off and on, and larger than the
    // two-row grid. Only the fitting one with the override changes the flat tiles, which then also
    // carry the bit 0x40.
    struct Case {
        int32_t second;
        uint8_t override;
        uint8_t flat;  // flags of the flat tiles
    } cases[] = {{0, 0, NO_TEXTURE | WEAK},
                 {2, 0, NO_TEXTURE | WEAK},
                 {2, 1, NO_TEXTURE | VALID | 0x40},
                 {3, 1, NO_TEXTURE | WEAK},
                 {5, 1, NO_TEXTURE | WEAK}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.second << " " << int{k.override});
        Engine e = afeContext(2, 4, 2, 16, false);
        e.set<int32_t>(ctx::kWindowSize + 4, k.second);
        e.c->bytes[ctx::kOverrideInvalid] = k.override;
        Process_x1(in.data(), e.c.get(), in.size());
        for (uint32_t t = 0; t < 8; ++t) {
            const TileResult r = e.tile(t);
            if (t % 4 < 3) {
                // Textured tiles are tested bit by bit, not for equal flags, because the point is
                // that they stay valid with their own defocus whatever the second set does.
                EXPECT_TRUE(r.flags & VALID) << t;
                EXPECT_FALSE(r.flags & NO_TEXTURE) << t;
                EXPECT_NEAR(r.defocus, want, 0.03f * want + 0.4f) << t;
                continue;
            }
            EXPECT_EQ(r.flags, k.flat) << t;
            if (k.flat & VALID) {
                EXPECT_NEAR(r.defocus, want, 0.03f * want + 0.4f) << t;
            }
        }
        // Set 1's results: one per window position, the grid's own size
        // when the window is larger.
        WindowResult w;
        // Each window set has room for kMaxTiles results, so set 1 begins that many records in,
        // however small the grid is. The first record is the window at the top left.
        memcpy(&w, e.c->bytes + ctx::kOutput + out::kWindows + ctx::kMaxTiles * out::kWindowBytes, sizeof w);
        // That window holds 2 x 2 = 4 textured tiles for size 2. Size 3 is clipped to 3 x 2 = 6,
        // and size 5 to the whole 4 x 2 grid, of which 6 tiles are textured.
        const uint8_t textured = k.second == 0 ? 0 : k.second == 2 ? 4 : 6;
        EXPECT_EQ(w.texturedTiles, textured);
    }
}

TEST(PdafEngine, ResolveHistogramBlendsTheSkewedMean) {
    // One bin only: the plain and the skew-adjusted means agree.
    BinHistogram h;
    memset(&h, 0, sizeof h);
    h.mass[8] = 4096;
    h.weight[8] = 1000;
    h.value[8] = 20;
    h.textured = 1;
    WindowResult r;
    // The results are scaled: a mass of 4096 is reported as a count of 256, and a value of 20 as
    // 320 in sixteenths. With a single bin the blend factor of 0.5 has no influence.
    ResolveHistogram(h, &r, 0.5f);
    EXPECT_EQ(r.count, 256u);
    EXPECT_EQ(r.weight, 1000u);
    EXPECT_EQ(r.defocus16, 320);
    EXPECT_EQ(r.texturedTiles, 1);
    // No weight: all zero.
    memset(&h, 0, sizeof h);
    // r still holds the previous result, so the zeros below prove that an empty histogram
    // overwrites it. The mean must not be formed by dividing by the zero weight.
    ResolveHistogram(h, &r, 0.5f);
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(r.weight, 0u);
    EXPECT_EQ(r.defocus16, 0);
}

// Every bin's transform: bin k reads source 6 - k below 7 (its defocus made
// negative) and k from 7, with the class factors (f, m) of the element
// format. With unit sums, no offset and unit scales, the weight is f and
// the value sign x m; the resolve then weights bins 1 to 12 by their class.
TEST(PdafEngine, EachBinTakesItsSourceAndClassFactors) {
    // The table is symmetric about the middle: f rises from 1 to 64 towards the centre while m
    // falls from 32 to 4. The class weight is lowest, 1, for the six bins from 4 to 9.
    const struct {
        int32_t f, m;
        uint32_t classWeight;
    } kBin[kBins] = {{1, 32, 4}, {1, 32, 4}, {4, 16, 3}, {16, 8, 2}, {64, 4, 1}, {64, 4, 1}, {64, 4, 1},
                     {64, 4, 1}, {64, 4, 1}, {64, 4, 1}, {16, 8, 2}, {4, 16, 3}, {1, 32, 4}, {1, 32, 4}};
    Engine e = afeContext(2, 1, 1, 8, false);
    // Neutral offset and scales leave only the factors f and m, so the expected integers are
    // exact.
    e.set<float>(ctx::kDisparityOffset, 0.0f);
    e.set<float>(ctx::kDefocusScale, 1.0f);
    e.set<float>(ctx::kDefocusGain, 1.0f);
    e.set<float>(ctx::kBinWeightScale, 1.0f);
    TileStats s;
    memset(&s, 0, sizeof s);
    // The masses 100 to 113 are all different, so a mass found in the histogram tells which source
    // bin it came from. Unit sums make weight and value equal to the factors themselves.
    for (uint32_t j = 0; j < kBins; ++j) s.bins[j] = {100 + j, 1, 1};
    s.Write(*e.c, 0);
    BuildHistograms(e.c.get());
    BinHistogram h;
    memcpy(&h, e.c->bytes + ctx::kBinHist, sizeof h);
    for (uint32_t k = 0; k < kBins; ++k) {
        // The lower half is mirrored and the upper half is not: bin 0 reads source 6, bin 6 reads
        // source 0 and bin 7 reads source 7. Bin 3 therefore has mass 103 and value -8.
        const uint32_t source = k <= 6 ? 6 - k : k;
        EXPECT_EQ(h.mass[k], 100 + source) << k;
        EXPECT_EQ(h.weight[k], static_cast<uint32_t>(kBin[k].f)) << k;
        EXPECT_EQ(h.value[k], (k <= 6 ? -1 : 1) * kBin[k].m) << k;
        // Alone in a histogram of full mass: the window's weight is the
        // bin's weight times its class, none for the two end bins.
        BinHistogram one;
        memset(&one, 0, sizeof one);
        one.mass[k] = 1024;
        one.weight[k] = 100;
        one.value[k] = 5;
        WindowResult r;
        ResolveHistogram(one, &r, 0.5f);
        // The end bins resolve to no weight although the table lists 4 for them, so that entry is
        // not used. Bin 2, for comparison, gives 100 * 3 = 300.
        EXPECT_EQ(r.weight, k == 0 || k == 13 ? 0u : 100 * kBin[k].classWeight) << k;
    }
}

TEST(PdafEngine, FusionAndCrossInvalidation) {
    Engine e;
    e.set<uint16_t>(ctx::kTilesX, 4);
    e.set<uint16_t>(ctx::kTilesY, 1);
    e.c->bytes[ctx::kFusionEnable] = 1;
    // Flat curves: exponent 1, confidence weight 0.5.
    for (uint32_t i = 0; i < 8; ++i) {
        e.set<float>(ctx::kConfidenceCurve + 8 * i, static_cast<float>(i * 200));
        e.set<float>(ctx::kConfidenceCurve + 8 * i + 4, 0.5f);
        for (uint32_t at : {ctx::kExponentCurvePhase, ctx::kExponentCurveCorr}) {
            e.set<float>(at + 8 * i, static_cast<float>(i * 10));
            e.set<float>(at + 8 * i + 4, 1.0f);
        }
    }
    // Each row is one tile. The first moves to the correlation's 5, the second and third keep the
    // phase defocus, and in the last the invalid correlation leaves the value at 10 but replaces
    // VALID by SUPERSEDED.
    struct Case {
        float p, c;
        uint8_t corrFlags;
        float fused;
        uint8_t flags;
    } cases[] = {
        {10, 5, kCorrValid, 10 * (1 - 1.0f) + 1.0f * 5, VALID},  // ratio 2, rn = 1
        {10, -5, kCorrValid, 10, VALID},                         // signs differ
        {0.5f, 0.2f, kCorrValid, 0.5f, VALID},                   // |p| <= 1
        {10, 5, kCorrInvalid, 10, SUPERSEDED},                   // cross-invalidated
    };
    e.c->bytes[ctx::kCrossInvalidate] = 1;
    for (uint32_t t = 0; t < 4; ++t) {
        TileResult r = {};
        r.defocus = cases[t].p;
        r.corrDefocus = cases[t].c;
        r.corrFlags = cases[t].corrFlags;
        // Any confidence gives the same weight here because the curve is flat at 0.5, so the rows
        // differ only in their defocus values and the correlation flags.
        r.corrConfidence = 500;
        r.flags = VALID;
        e.c->SetTile(t, r);
    }
    Fuse(e.c.get());
    for (uint32_t t = 0; t < 4; ++t) {
        EXPECT_NEAR(e.tile(t).defocus, cases[t].fused, 1e-5f) << t;
        EXPECT_EQ(e.tile(t).flags, cases[t].flags) << t;
    }
    // Curve values: interpolated, clamped, and a step where x repeats.
    const CurvePoint c[8] = {{0, 0}, {10, 1}, {10, 5}, {20, 6}, {30, 6}, {40, 6}, {50, 6}, {60, 8}};
    // Halfway between (0, 0) and (10, 1). Below the first point and past the last one the end
    // values hold, with no extrapolation.
    EXPECT_FLOAT_EQ(CurveValue(c, 5), 0.5f);
    EXPECT_FLOAT_EQ(CurveValue(c, -3), 0);
    // The segment starts at the second of the two points with x = 10, so the value is halfway from
    // 5 to 6. A zero-width segment must not be divided by its width.
    EXPECT_FLOAT_EQ(CurveValue(c, 15), 5.5f);
    EXPECT_FLOAT_EQ(CurveValue(c, 100), 8);
}

// Fills only the first channel. The gain error is how far ref / pix is from 1, so 1100 over 1000
// gives 0.1.
GainRecord gainOf(uint32_t count, uint32_t ref, uint32_t pix) {
    GainRecord g;
    memset(&g, 0, sizeof g);
    g.count[0] = count;
    g.sumRef[0] = ref;
    g.sumPix[0] = pix;
    return g;
}

TEST(PdafEngine, FlarePercentilesAndLevel) {
    for (uint32_t count : {1u, 10u}) {
        SCOPED_TRACE(count);
        Engine e;
        e.set<uint32_t>(ctx::kLayout, 2);
        e.set<uint16_t>(ctx::kTilesX, 16);
        e.set<uint16_t>(ctx::kTilesY, 1);
        e.c->bytes[ctx::kFlareEnable] = 1;
        const uint8_t pct[5] = {10, 25, 50, 75, 90};
        memcpy(e.c->bytes + ctx::kFlarePercent, pct, 5);
        // A row's level is reached only if all five percentiles reach its limits. The rows of -1
        // must not raise the level, although any gain error is above -1. The set-up writes the
        // same value where the light is too low for a row.
        for (uint32_t L = 0; L < 4; ++L)
            for (uint32_t j = 0; j < 5; ++j)
                e.set<float>(ctx::kFlareLevelLimits + 20 * L + 4 * j, L == 0 ? 0.005f : L == 1 ? 0.04f : -1.0f);
        // Tile t (descending order) has gain error (t + 1) / 100; tiles
        // past `count` have too few samples.
        for (uint32_t t = 0; t < 16; ++t) {
            // The errors fall with rising t so that the record has to be sorted. For t at or past
            // count the subtraction wraps, and the result is then not used.
            const uint32_t k = count - 1 - t;
            const GainRecord g = t < count ? gainOf(100, 1000 + 10 * (k + 1), 1000) : gainOf(64, 1000, 1000);
            memcpy(e.c->bytes + ctx::kGainWork + 48 * t, &g, sizeof g);
        }
        GainAndFlare(e.c.get());
        const uint8_t* f = e.c->bytes + ctx::kOutput + out::kFlare;
        // Only tiles with enough samples enter the record: the others, with 64 samples, are left
        // out although their sums are not zero.
        EXPECT_EQ(camera_bytes::Arg<uint16_t>(f, 0), count);
        for (uint32_t i = 0; i + 1 < count; ++i)
            EXPECT_LE(camera_bytes::Arg<float>(f, 4 + 4 * i), camera_bytes::Arg<float>(f, 8 + 4 * i));
        // Percentiles are floats in the order of the percent bytes, so the fifth, 90 percent, sits
        // 16 bytes in.
        const float p90 = camera_bytes::Arg<float>(f, out::kFlarePercentile + 16);
        if (count == 1) {
            // With one entry, 90 percent works out to index (90 + 50) / 100 = 1, one past the end.
            // The index has to be held to the last entry, which makes all five percentiles equal.
            for (uint32_t j = 0; j < 5; ++j)
                EXPECT_NEAR(camera_bytes::Arg<float>(f, out::kFlarePercentile + 4 * j), 0.01f, 1e-6f);
            EXPECT_EQ(f[out::kFlareLevel], 1);  // 0.01 reaches the first set only (0.04 next)
        } else {
            EXPECT_NEAR(p90, 0.10f, 1e-6f);                                                 // (90 x 10 + 50) / 100 = 9
            EXPECT_NEAR(camera_bytes::Arg<float>(f, out::kFlarePercentile), 0.02f, 1e-6f);  // idx 1
            EXPECT_EQ(f[out::kFlareLevel], 1);  // 10 % is 0.02 < 0.04: level 2 fails
        }
        EXPECT_EQ(memcmp(f + out::kFlarePercent, pct, 5), 0);
    }
    // Flare off: the percent bytes are still copied, nothing else.
    Engine e;
    e.set<uint16_t>(ctx::kTilesX, 1);
    e.set<uint16_t>(ctx::kTilesY, 1);
    e.c->bytes[ctx::kFlarePercent] = 33;
    const GainRecord g = gainOf(100, 1100, 1000);
    // This tile would yield a gain error of 0.1, so the count of 0 below comes from the switch and
    // not from a lack of samples.
    memcpy(e.c->bytes + ctx::kGainWork, &g, sizeof g);
    GainAndFlare(e.c.get());
    const uint8_t* f = e.c->bytes + ctx::kOutput + out::kFlare;
    EXPECT_EQ(camera_bytes::Arg<uint16_t>(f, 0), 0);
    EXPECT_EQ(f[out::kFlarePercent], 33);
    // Layout 6 reads the filled first channel. Layout 5 finds its own channels empty, and 7 is not
    // a layout, and both answer with the -1 that means no estimate.
    EXPECT_NEAR(GainError(6, gainOf(100, 1100, 1000)), 0.1f, 1e-6f);
    EXPECT_EQ(GainError(5, gainOf(100, 1100, 1000)), -1.0f);  // layout 5 reads channels 1 and 3
    EXPECT_EQ(GainError(7, gainOf(100, 1100, 1000)), -1.0f);
}

TEST(PdafEngine, WeightMap) {
    Engine e;
    e.set<uint16_t>(ctx::kTilesX, 2);
    e.set<uint16_t>(ctx::kTilesY, 3);
    e.c->bytes[ctx::kWeightMapEnable] = 1;
    e.set<uint16_t>(ctx::kMapWidth, 4);
    e.set<uint16_t>(ctx::kMapWidth + 2, 2);
    e.set<uint16_t>(ctx::kMapWidth + 4, 4);
    e.set<int32_t>(ctx::kMapX0 + 8, 2 * 256);  // two map columns and one row per tile
    e.set<int32_t>(ctx::kMapX0 + 12, 256);
    // Two rows of four values. Each tile averages two columns of one row, so tile 0 sees 10 and
    // 30, tile 3 sees 200 and 255, and tiles 4 and 5 fall below the map. Values under the low
    // limit are raised to it before averaging.
    const uint8_t map[8] = {10, 30, 50, 50, 0, 0, 200, 255};
    memcpy(e.c->bytes + ctx::kWeightMap, map, 8);
    // low = high: anything above low saturates.
    e.c->bytes[ctx::kWeightMapLow] = 20;
    e.c->bytes[ctx::kWeightMapHigh] = 20;
    ApplyWeightMap(e.c.get());
    EXPECT_EQ(e.tile(0).mapWeight, 255);  // avg(max(10, 20), 30) = 25, above low
    EXPECT_EQ(e.tile(1).mapWeight, 255);
    EXPECT_EQ(e.tile(2).mapWeight, 0);  // max(0, 20) everywhere: at low
    EXPECT_EQ(e.tile(3).mapWeight, 255);
    EXPECT_EQ(e.tile(4).mapWeight, 0);  // below the map: conv(-20 x 65536) = 0
    // A stretch of [0, 255]: the average itself; a map taller than its
    // area is cut to it.
    e.c->bytes[ctx::kWeightMapLow] = 0;
    e.c->bytes[ctx::kWeightMapHigh] = 255;
    e.set<uint16_t>(ctx::kMapWidth + 2, 60000);
    ApplyWeightMap(e.c.get());
    // Tile 0 is (10 + 30) / 2 = 20, and tile 3 is (200 + 255) / 2 = 227.5, cut to 227. The claimed
    // height of 60000 must not lead to reads past the map's own storage.
    EXPECT_EQ(e.tile(0).mapWeight, 20);
    EXPECT_EQ(e.tile(3).mapWeight, 227);
}

TEST(PdafEngine, ShiftMap) {
    // A 4 x 2 grid of 6 x 4 map values per tile, 2 bytes each.
    auto context = [](int16_t bias) {
        Engine e;
        e.set<uint32_t>(ctx::kMode, kModeShiftMap);
        e.set<uint16_t>(ctx::kTilesX, 4);
        e.set<uint16_t>(ctx::kTilesY, 2);
        e.set<uint16_t>(ctx::kSmColStart + 4, 24);
        e.set<uint16_t>(ctx::kSmColStart + 6, 8);
        e.set<uint16_t>(ctx::kSmStride, 48);
        e.set<uint16_t>(ctx::kSmTileCols, 6);
        e.set<uint16_t>(ctx::kSmTileCols + 2, 4);
        e.set<uint32_t>(ctx::kShiftMapEnable, 1);
        // Twenty-four is exactly the number of values in one tile of 6 x 4, so a tile is accepted
        // only if samples really arrive.
        e.set<uint32_t>(ctx::kShiftMapMinCount, 24);
        e.set<uint32_t>(ctx::kShiftMapPercent, 85);
        e.set<int16_t>(ctx::kShiftMapBias, bias);
        // The disparity is minus the scale over 32768 for each unit of value and bias together,
        // here -0.125 pixel per unit. A value of 100 with no bias gives -12.5 pixels.
        e.set<uint16_t>(ctx::kShiftMapScale, 4096);
        // A span of 3 sums the tile and its direct neighbours, with the positions outside the grid
        // left out.
        e.set<uint16_t>(ctx::kShiftMapSpan, 3);
        e.set<float>(ctx::kDisparityOffset, kOffset);
        e.set<float>(ctx::kDefocusScale, kScale);
        e.set<float>(ctx::kDefocusGain, kGain);
        return e;
    };
    auto map = [](uint16_t v) {
        std::vector<uint8_t> m(48 * 8);
        for (size_t i = 0; i < m.size(); i += 2) camera_bytes::put16(m.data() + i, v);
        return m;
    };
    // Disparity 0 does not mean defocus 0: the offset still applies and gives -5.35.
    const float sharp = kGain * kScale * -kOffset;
    {
        Engine e = context(0);
        // 0x3FFF marks a map entry without a value. All counts stay zero and the flag says
        // invalid, yet the defocus is still written as for disparity 0, so the flags have to be
        // read first.
        const std::vector<uint8_t> m = map(0x3FFF);
        Process_x1(m.data(), e.c.get(), m.size());
        for (uint32_t t = 0; t < 8; ++t) {
            EXPECT_EQ(e.tile(t).count, 0u);
            EXPECT_EQ(e.tile(t).weight, 0u);
            EXPECT_EQ(e.tile(t).flags, kCorrInvalid);
            EXPECT_FLOAT_EQ(e.tile(t).defocus, sharp);
        }
    }
    {
        // The bias cancels the map's value of 100, so the disparity is zero while the samples
        // still count.
        Engine e = context(-100);
        const std::vector<uint8_t> m = map(100);
        Process_x1(m.data(), e.c.get(), m.size());
        // A corner tile sums 2 x 2 tiles, an inner one 3 x 2.
        EXPECT_EQ(e.tile(0).count, 4u * 24);
        // The six tiles come from a grid with only two rows, where each tile lacks either the row
        // above or the row below. That gives 144 samples, against 96 at a corner.
        EXPECT_EQ(e.tile(1).count, 6u * 24);
        for (uint32_t t = 0; t < 8; ++t) {
            EXPECT_EQ(e.tile(t).flags, kCorrValid);
            EXPECT_EQ(e.tile(t).weight, 0x3FFFu);
            EXPECT_FLOAT_EQ(e.tile(t).defocus, sharp);  // disparity 0
        }
    }
    {
        // A bias of 0: v = 100 falls into bin 13; the disparity is
        // -scale x 100 / 32768.
        Engine e = context(0);
        const std::vector<uint8_t> m = map(100);
        Process_x1(m.data(), e.c.get(), m.size());
        EXPECT_FLOAT_EQ(e.tile(5).defocus, kGain * (kScale * (-4096.0f / 32768 * 100 - kOffset)));
        // A map shorter than its window: the missing rows are no samples.
        Engine s = context(-100);
        // Four of the eight rows are passed, which is the first tile row. Tiles 0 and 4 both reach
        // two tiles of it, so each counts 48 samples, and tile 4 gets its result entirely from the
        // row above.
        Process_x1(m.data(), s.c.get(), 48 * 4);
        EXPECT_EQ(s.tile(0).count, 2u * 24);
        EXPECT_EQ(s.tile(4).count, 2u * 24);
        // Shift-map processing switched off: only the focus position.
        Engine off = context(0);
        off.set<uint32_t>(ctx::kShiftMapEnable, 0);
        Process_x1(m.data(), off.c.get(), m.size());
        EXPECT_EQ(off.tile(0).flags, 0);
    }
}

TEST(PdafEngine, StreamsPastTheBufferStopThereAndMarkTheRestWithoutTexture) {
    // Half the rows the geometry names, and a wrong layout (pairs read as
    // layout 5 from a buffer of single elements).
    Engine e = afeContext(2, 4, 2, 16, false);
    std::vector<uint8_t> in = phaseRows(2, 64, 16, 3.0);
    // Half is 8 whole rows of 1024 bytes, exactly the first tile row. The 100 bytes more make six
    // whole pairs and a fragment, so the end of the buffer falls inside a pair.
    in.resize(in.size() / 2 + 100);
    Process_x1(in.data(), e.c.get(), in.size());
    for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(e.tile(t).flags, VALID) << t;
    for (uint32_t t = 4; t < 8; ++t) EXPECT_EQ(e.tile(t).flags, NO_TEXTURE) << t;
    Engine w = afeContext(5, 4, 2, 40, true);
    const std::vector<uint8_t> singles = phaseRows(1, 64, 40, 3.0);
    // Layout 5 counts 1024 bytes a row, but this buffer has 512 a row: its 20480 bytes cover 20 of
    // the 40 rows. Only the lower tiles are checked, as the upper ones read real bytes in the
    // wrong arrangement.
    Process_x1(singles.data(), w.c.get(), singles.size());
    for (uint32_t t = 4; t < 8; ++t) EXPECT_EQ(w.tile(t).flags, NO_TEXTURE) << t;
    // Geometry far outside any buffer: the input reads as absent.
    Engine g = afeContext(2, 4, 2, 16, false);
    // This is the first row of the rectangle. Times 1024 bytes it is 2 to the power 40, so a check
    // done in 32 bits would wrap round and accept it.
    g.set<int32_t>(ctx::kInputs + 12, 1 << 30);
    Process_x1(in.data(), g.c.get(), in.size());
    for (uint32_t t = 0; t < 8; ++t) EXPECT_FALSE(g.tile(t).flags & VALID) << t;
    // A mode of the other entry point: only the focus position.
    Engine m = afeContext(2, 4, 2, 16, false);
    Process_x2(in.data(), in.data(), m.c.get(), in.size(), in.size());
    EXPECT_EQ(m.tile(0).flags, 0);
    // The focus position is the first word of the output and is written even when the mode does
    // not fit the entry point.
    EXPECT_EQ(m.c->Get<int32_t>(ctx::kOutput), 100);
}

TEST(PdafEngine, TwoInputsJoinLineByLine) {
    // The same line cut between two buffers at a column inside tile 1.
    const std::vector<uint8_t> whole = phaseRows(2, 64, 16, 5.0);
    std::vector<uint8_t> left, right;
    for (uint32_t r = 0; r < 16; ++r) {
        // The cut after 24 pairs, 384 bytes, lies in the middle of tile 1, which covers columns 16
        // to 31. That tile can only be right if the elements of both buffers go into the same
        // sums.
        left.insert(left.end(), whole.begin() + r * 1024, whole.begin() + r * 1024 + 24 * 16);
        right.insert(right.end(), whole.begin() + r * 1024 + 24 * 16, whole.begin() + (r + 1) * 1024);
    }
    Engine e = afeContext(2, 4, 2, 16, false);
    e.set<uint32_t>(ctx::kMode, kModeAFEDual);
    // The widths 24 and 40 add up to the line length of 64. Each record describes its own buffer,
    // so both rectangles start at column 0, and the second record lies 48 bytes after the first.
    const int32_t g0[6] = {24, 16, 0, 0, 24, 16}, g1[6] = {40, 16, 0, 0, 40, 16};
    for (int i = 0; i < 6; ++i) {
        e.set<int32_t>(ctx::kInputs + 4 * i, g0[i]);
        e.set<int32_t>(ctx::kInputs + 48 + 4 * i, g1[i]);
    }
    // The first record has its channel from afeContext. The second was left zero, so the channel
    // of its stream A has to be set here.
    e.set<int32_t>(ctx::kInputs + 48 + 24, H0);
    Process_x2(left.data(), right.data(), e.c.get(), left.size(), right.size());
    Engine one = afeContext(2, 4, 2, 16, false);
    Process_x1(whole.data(), one.c.get(), whole.size());
    for (uint32_t t = 0; t < 8; ++t) {
        EXPECT_EQ(e.tile(t).flags, VALID) << t;
        // The comparison is exact on purpose: the joined lines deliver the same elements in the
        // same order, so even the float results must not differ.
        EXPECT_EQ(e.tile(t).defocus, one.tile(t).defocus) << t;
        EXPECT_EQ(e.tile(t).count, one.tile(t).count) << t;
    }
}

TEST(PdafEngine, StreamsStartAtTheirLayoutsRowPhase) {
    // Row phases 2, 1, 0 (layouts 1 and 6), 3, 1, 0 (3), 4, 2, 0 (4) and
    // 1, 0 (5) by the row phase mode; stream A starts at y0 or 2 y0 - phase,
    // stream B at 2 y0 + phase + 1 or past the buffer's rows.
    struct Case {
        // For first line y0 and row phase p, stream A starts at row y0 with p - y0 lines to skip
        // if y0 is below p, else at 2 * y0 - p. Stream B starts at the smaller of 2 * y0 + p + 1
        // and y0 + rows, and skips rows - p - 1 - y0 lines, at least 0. The first case has p = 2:
        // rows 8 and 13, with skips 0 and 92.
        uint32_t layout;
        int32_t mode, y0, rows, x0;
        int64_t aAt;
        int32_t aSkip;
        int64_t bAt;  // -1: no stream B
        int32_t bSkip;
    } cases[] = {
        {1, 0, 5, 100, 3, 8 * 512 + 24, 0, 13 * 512 + 24, 92},
        {3, 0, 1, 100, 0, 512, 2, 6 * 512, 95},
        {4, 1, 0, 10, 0, 0, 2, 3 * 512, 7},
        {5, 0, 0, 2, 0, 0, 1, 2 * 1024, 0},
        {6, 0, 1, 3, 1, 1024 + 16, 1, 4 * 1024 + 16, 0},
        {6, 2, 1, 3, 0, 2 * 1024, 0, 3 * 1024, 1},
        {0, 0, 3, 100, 2, 2 * 3 * 512 + 16, 0, -1, 0},
        {2, 0, 3, 100, 2, 3 * 1024 + 32, 0, -1, 0},
    };
    // The start positions are compared as plain numbers and no element is read through them, so a
    // tiny buffer is enough although most starts lie past its end.
    static const uint8_t buffer[16] = {};
    const uint8_t* inputs[2] = {buffer, nullptr};
    const size_t sizes[2] = {sizeof buffer, 0};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.layout << " " << k.mode);
        Engine e;
        e.set<uint32_t>(ctx::kLayout, k.layout);
        // The rectangle is 10 columns wide and one line high, and stream A's reload must come out
        // as that width. Channels H1 and V0 are distinct, so a swap of the streams would show.
        const int32_t g[9] = {64, k.rows, k.x0, k.y0, k.x0 + 10, k.y0 + 1, H1, V0, k.mode};
        for (int i = 0; i < 9; ++i) e.set<int32_t>(ctx::kInputs + 4 * i, g[i]);
        AFEStream st[2];
        InitStreams(*e.c, inputs, sizes, st);
        EXPECT_EQ(st[0].a.at, k.aAt);
        EXPECT_EQ(st[0].a.skip, k.aSkip);
        EXPECT_EQ(st[0].a.reload, 10u);
        EXPECT_EQ(st[0].a.channel, H1);
        // The null second input must be marked by a channel of -1, so that later steps can tell it
        // from a stream at position 0.
        EXPECT_EQ(st[1].a.channel, -1);  // absent input
        // Layouts 0 and 2 have no second stream, so there is nothing to step and the case ends
        // here.
        if (k.bAt < 0) {
            EXPECT_EQ(st[0].b.reload, 0u);
            EXPECT_EQ(st[0].b.channel, -1);
            continue;
        }
        EXPECT_EQ(st[0].b.at, k.bAt);
        EXPECT_EQ(st[0].b.skip, k.bSkip);
        EXPECT_EQ(st[0].b.channel, V0);
        // A row: A steps one row while it skips, else two; B two while it
        // skips, else one, its channel flipping in the single-element layouts.
        const int64_t R = int64_t{64} * (k.layout >= 5 ? 16 : 8);
        // The two calls are checked together: the positions below are the start plus the sum of
        // both steps, and neither call is checked alone.
        StepRow(st, false);
        StepRow(st, true);
        EXPECT_EQ(st[0].a.at, k.aAt + (k.aSkip > 0 ? R : 2 * R));
        EXPECT_EQ(st[0].b.at, k.bAt + (k.bSkip > 0 ? 2 * R : R));
        EXPECT_EQ(st[0].b.channel, k.layout <= 4 ? V1 : V0);
    }
}

TEST(PdafEngine, ElementRules) {
    // Excluded elements still count in the brightness sums; classes 5 and
    // 6 share bin 5 (12 with equal signs); the vector variant bins a gain
    // sample with a weight code.
    uint8_t p[8];
    TileStats s;
    memset(&s, 0, sizeof s);
    putElement(p, 10, 4, 40, 1, 100, 3, 500);
    AccumulateElement(s, AFEElement::Read(p), 0, 4, false);
    EXPECT_EQ(s.n, 1u);
    EXPECT_EQ(s.sum, 510);
    // On channel 0 the brightness is P + D = 500 + 10, and it counts although the element takes no
    // part in the bins. On an odd channel it is P - D, which gives 490 further down.
    EXPECT_EQ(s.sumSq, 510 * 510);
    for (const auto& b : s.bins) EXPECT_EQ(b.mass, 0);
    // D is 10 throughout, so the sign of A decides the half: equal signs start at bin 7, opposite
    // signs at bin 0. Class 7 with equal signs gets bin 13 because classes 5 and 6 share 12, which
    // keeps all indices within the 14 bins.
    struct Case {
        uint32_t cls;
        int32_t A;
        uint32_t bin;
    } cases[] = {{5, 40, 12}, {6, 40, 12}, {7, 40, 13}, {5, -40, 5}, {6, -40, 5}, {0, 40, 7}, {0, -40, 0}};
    for (const Case& k : cases) {
        memset(&s, 0, sizeof s);
        putElement(p, 10, 0, k.A, k.cls, 100, 3, 500);
        AccumulateElement(s, AFEElement::Read(p), 1, 4, false);
        EXPECT_EQ(s.bins[k.bin].mass, 4) << k.cls << " " << k.A;
        EXPECT_EQ(s.sum, 490);  // odd channel: P - D
    }
    // Flag 1 marks a gain sample. The scalar variant counts it for the gain and keeps it out of
    // the bins. The vector variant does the reverse, and its mass of 3 is one less than the 4
    // expected above for an unflagged element with the same weight code.
    for (bool vector : {false, true}) {
        memset(&s, 0, sizeof s);
        putElement(p, 10, 1, 40, 1, 100, 3, 500);
        AccumulateElement(s, AFEElement::Read(p), 0, 4, vector);
        EXPECT_EQ(s.channel[0].count, vector ? 0u : 1u);
        EXPECT_EQ(s.bins[8].mass, vector ? 3 : 0);
    }
}

TEST(PdafUpdateSetup, DirectionSetups) {
    // A plain byte array stands in for the context, since SetupDirections takes bytes and works on
    // the fields set here.
    uint8_t c[1024] = {};
    auto set = [&](uint32_t lineLength, uint32_t lineCount, uint32_t tw, uint32_t th, uint16_t tx, uint16_t ty) {
        Put<uint32_t>(c, ctx::kLineLength, lineLength);
        Put<uint32_t>(c, ctx::kLineCount, lineCount);
        Put<uint32_t>(c, ctx::kTileWidth, tw);
        Put<uint32_t>(c, ctx::kTileHeight, th);
        Put<uint16_t>(c, ctx::kTilesX, tx);
        Put<uint16_t>(c, ctx::kTilesY, ty);
    };
    auto dir = [&](uint32_t d, uint32_t field) { return camera_bytes::Arg<uint32_t>(c, ctx::kDir + 56 * d + field); };
    set(160, 10, 20, 10, 8, 1);
    SetupDirections(c, 2);
    EXPECT_EQ(dir(0, ctx::kBandsPerTile), 1u);
    EXPECT_EQ(dir(0, ctx::kBandSize), 10u);
    // 160 samples upsampled by 4 span 4 * 159 = 636 steps, which makes 637 points with both ends.
    // Setting the low bit is the same as adding one, because 636 is even.
    EXPECT_EQ(dir(0, ctx::kUpsampledLength), 4u * 159 | 1);
    EXPECT_EQ(dir(0, ctx::kFirstStart), 8u);
    EXPECT_EQ(dir(0, ctx::kEndLimit), (160u - 3) * 4);
    EXPECT_EQ(dir(0, ctx::kCellWidth), 80u);
    // A cell is one tile of 20 samples, or 80 upsampled ones. The limit of 628 gives 628 / 80 + 1
    // = 8 cells, one for each of the 8 tiles.
    EXPECT_EQ(dir(0, ctx::kCellsPerBand), 628u / 80 + 1);
    // Layout 2 does not use the second direction. Its record is zero except for the upsampled
    // length, where the low bit is set even for a length of 0, so a test for an unused direction
    // should look at the profile length.
    for (uint32_t f = 0; f < 56; f += 4) EXPECT_EQ(dir(1, f), f == ctx::kUpsampledLength ? 1u : 0u) << f;
    set(160, 171, 20, 16, 8, 10);
    SetupDirections(c, 1);
    EXPECT_EQ(dir(0, ctx::kBandsPerTile), 2u);
    EXPECT_EQ(dir(0, ctx::kBandSize), 8u);
    EXPECT_EQ(dir(0, ctx::kBandSize + 4), 8u);
    // Ten tiles of 16 lines take 160 of the 171 lines. The 11 left over hold one more band of 8,
    // which makes 21.
    EXPECT_EQ(dir(0, ctx::kBandCount), 10u * 2 + 1);
    // The second direction runs down the columns, so its profile is as long as the line count.
    EXPECT_EQ(dir(1, ctx::kProfileLength), 171u);
    EXPECT_EQ(dir(1, ctx::kUpsample), 4u);
}

TEST(PdafUpdateSetup, InputGeometryAndTablesOfTheRearSensor) {
    const SensorDescr& d = *SensorDescr::Get(IN_IMX405_2x1HHC);
    uint8_t out[96];
    const Rect w0[2] = {{18, 14, 4192, 3152}, {0, 0, 0, 0}};
    GetPixelEngineInputGeometryForCrop(d, 2, 0, {818, 614, 2560, 1920}, w0, out);
    // Everything is relative to the window's corner and divided by 8: 4192 / 8 = 524, (818 - 18) /
    // 8 = 100, and the right end (818 + 2560 - 18) / 8 = 420. The -1 says there is no stream B.
    const int32_t want[9] = {524, 394, 100, 75, 420, 315, H0, -1, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(camera_bytes::Arg<int32_t>(out, 4 * i), want[i]) << i;
    for (int i = 9; i < 24; ++i) EXPECT_EQ(camera_bytes::Arg<int32_t>(out, 4 * i), 0) << i;
    // Two windows splitting the lines: crop 0 up to the split, crop 1 the
    // rest of the rectangle at its full height.
    const Rect w2[2] = {{18, 14, 2100, 3152}, {2110, 14, 2100, 3152}};
    GetPixelEngineInputGeometryForCrop(d, 3, 0, {818, 614, 2560, 1920}, w2, out);
    // The windows overlap from 2110 to 2118, and the split at 2114 is the middle of that overlap.
    // Crop 0 therefore ends at position 262.
    EXPECT_EQ(camera_bytes::Arg<int32_t>(out, 16), (2114 - 18) / 8);  // split at 2114
    // The split lies only 4 pixels inside the second window, less than one position of 8 pixels,
    // so the start comes out as 0.
    EXPECT_EQ(camera_bytes::Arg<int32_t>(out, 48 + 8), 0);
    // The right end is 1268 pixels into the second window, and 158.5 positions are cut to 158.
    EXPECT_EQ(camera_bytes::Arg<int32_t>(out, 48 + 16), (818 + 2560 - 2110) / 8);
    // The noise curve at the default noise terms and unity gain.
    FrameInfo f = {};
    f.noise[0] = f.noise[1] = 1.0f;
    f.noise[2] = 0.1f;
    f.sensorGain = 1.0f;
    uint16_t n[65];
    NoiseCurve(f, n);
    // The long expression cancels to 0.01, so the entry is 64 * 0.1 + 0.5 = 6.9, cut to 6. The
    // half rounds to nearest before the cast truncates.
    EXPECT_EQ(n[0], static_cast<uint16_t>(64 * sqrtf(0.01f * 1.0158731f - 0.64f * 0.015873017f +
                                                     (0.64f * 0.015873017f - 0.01f * 0.015873017f)) +
                                          0.5f));
    // The root of 51.21 is about 7.156, which gives 458.
    EXPECT_EQ(n[32], static_cast<uint16_t>(64 * sqrtf(0.01f + 0.1f * 512) + 0.5f));
}

TEST(PdafUpdateSetup, FlareLimitsFollowTheLux) {
    const SensorDescr& d = *SensorDescr::Get(IN_IMX405_2x1HHC);
    Sensor s = {&d, nullptr, {0, 0, 4224, 3176}, 1, 1};
    std::vector<uint8_t> u(update::kBytes);
    // The values sit on both sides of the first threshold and just past the second: at 250 both
    // rows are still off, at 251 only the first is on, and at 1001 both are.
    for (int16_t lux : {250, 251, 1001}) {
        SCOPED_TRACE(lux);
        std::fill(u.begin(), u.end(), 0);
        FrameInfo f = {};
        f.lux = lux;
        f.noise[2] = 0.1f;
        f.sensorGain = 1.0f;
        f.oisDisplacement[0] = -120;
        SetupAFE(s, f, false, 0, 0x10, d.tuning[0].engine, u.data());
        const uint8_t* c = u.data() + update::kContext;
        auto limit = [&](int row, int j) {
            return camera_bytes::Arg<float>(c, ctx::kFlareLevelLimits + 20 * row + 4 * j);
        };
        EXPECT_EQ(limit(0, 2), lux >= 251 ? 0.04f : -1.0f);
        EXPECT_EQ(limit(1, 4), lux >= 1001 ? 0.1f : -1.0f);
        EXPECT_NEAR(camera_bytes::Arg<float>(c, ctx::kGainErrorLimit), 0.028f, 1e-6f);
        EXPECT_EQ(c[ctx::kOverrideInvalid], 1);  // a tap region
        // The enable stays 0 because the third argument of SetupAFE is false, whatever the
        // sensor's tuning says.
        EXPECT_EQ(camera_bytes::Arg<uint32_t>(c, ctx::kCorrelationEnable), 0u);
        // Correlation forbidden: no direction setups, no profile buffers.
        for (uint32_t i = 0; i < 112; ++i) EXPECT_EQ(c[ctx::kDir + i], 0) << i;
        for (uint32_t i = 0; i < 60; ++i) EXPECT_EQ(c[ctx::kScratch + i], 0) << i;
    }
}

TEST(PdafUpdateSetup, FusionFollowsTheGainAndTheTuningGatesCorrelationAndChecks) {
    // Total gain 1 x 2 x 2 = 4: the confidence gain curve gives 1.5 - 3/7
    // there (only in light of 16 lux or more), the exponent gain curve 2.
    const SensorDescr& d = *SensorDescr::Get(IN_IMX405_2x1HHC);
    const Sensor s = {&d, nullptr, {0, 0, 4224, 3176}, 1, 1};
    // This is a copy, so changing curves and gates below does not alter the tuning table that
    // other tests read.
    FocusTuning::Engine e = d.tuning[0].engine;
    e.fusion.fusionEnable = 1;
    for (int i = 0; i < 8; ++i) {
        const float x = static_cast<float>(100 * i);
        e.fusion.confidenceCurve[i] = {x, i < 4 ? 0.5f : 1.0f};
        e.fusion.exponentCurvePhase[i] = {x, 0.25f};
        e.fusion.exponentCurveCorr[i] = {x, 0.5f};
        // The points run (1, 1.5), (8, 0.5) up to (13, 0.5), then (14, 0.25). A gain of 4 is three
        // sevenths of the way along the first segment, which gives 1.0714.
        e.confidenceGainCurve[i] = {i == 0 ? 1.0f : static_cast<float>(7 + i), i == 0 ? 1.5f : i < 7 ? 0.5f : 0.25f};
        e.exponentGainCurve[i] = {static_cast<float>(8 * i), static_cast<float>(1 + 2 * i)};
    }
    // At a total gain of 64, past both curves' last points: 0.25 and 15.
    struct Case {
        int16_t lux;
        // The gain is written as both sensor and digital gain, so 2 stands for a total of 4 and 8
        // for 64. Cross-invalidation is expected once that total reaches crossGain, with equality
        // counting, while a crossGain of 0 turns it off.
        float gain, crossGain;
        uint8_t correlation;
        int8_t extra;
        float confidence;  // the 0.5 points of the confidence curve after the setup
        float exponent;    // the correlation's exponents of 0.5 after it
        // The checks follow the sign of the extra field: 1 turns them on, while 0 and -1 leave
        // them off.
        uint8_t cross, checks;
    } cases[] = {{20, 2.0f, 4.0f, 1, 1, 0.5f * (1.5f - 3.0f / 7), 1.0f, 1, 1},
                 {10, 2.0f, 8.0f, 0, 0, 0.5f, 1.0f, 0, 0},
                 {16, 2.0f, 0.0f, 1, -1, 0.5f * (1.5f - 3.0f / 7), 1.0f, 0, 0},
                 {100, 8.0f, 64.0f, 1, 0, 0.125f, 7.5f, 1, 0}};
    std::vector<uint8_t> u(update::kBytes);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lux);
        std::fill(u.begin(), u.end(), 0);
        uint8_t* c = u.data() + update::kContext;
        // SetupAFE derives the direction set-ups from this geometry, and the fill above erased it,
        // so it has to be written again for each case.
        Put<uint32_t>(c, ctx::kLineLength, 100);
        Put<uint32_t>(c, ctx::kLineCount, 50);
        Put<uint32_t>(c, ctx::kTileWidth, 10);
        Put<uint32_t>(c, ctx::kTileHeight, 10);
        Put<uint16_t>(c, ctx::kTilesX, 10);
        Put<uint16_t>(c, ctx::kTilesY, 5);
        FrameInfo f = {};
        f.lux = k.lux;
        f.noise[2] = 1.0f;
        f.sensorGain = k.gain;
        f.digitalGain = k.gain;
        e.crossInvalidateGain = k.crossGain;
        e.correlation = k.correlation;
        e.extraChecks = k.extra;
        SetupAFE(s, f, true, 0, 0, e, u.data());
        auto y = [&](uint32_t at, int i) { return camera_bytes::Arg<float>(c, at + 8 * i + 4); };
        EXPECT_EQ(c[ctx::kFusionEnable], 1);
        EXPECT_NEAR(y(ctx::kConfidenceCurve, 0), k.confidence, 1e-6f);
        // Points that were 1.0 scale by the same factor but must not exceed 1. The first case
        // gives 1.07, held to 1, and the last gives 0.25.
        const float one = 2 * k.confidence < 1 ? 2 * k.confidence : 1.0f;  // held to 1
        EXPECT_NEAR(y(ctx::kConfidenceCurve, 7), one, 1e-6f);
        EXPECT_EQ(camera_bytes::Arg<float>(c, ctx::kConfidenceCurve + 8 * 7), 700.0f);
        // Only the correlation's exponents scale with the gain. The phase exponents keep the tuned
        // 0.25, and the positions of the points, such as 700 above, do not move.
        EXPECT_EQ(y(ctx::kExponentCurvePhase, 3), 0.25f);
        EXPECT_NEAR(y(ctx::kExponentCurveCorr, 3), k.exponent, 1e-5f);
        EXPECT_EQ(c[ctx::kCrossInvalidate], k.cross);
        EXPECT_EQ(camera_bytes::Arg<uint32_t>(c, ctx::kCorrelationEnable), k.correlation);
        // The direction set-up follows the same gate as the enable. Without correlation the field
        // stays 0 even though the geometry is there.
        EXPECT_EQ(camera_bytes::Arg<uint32_t>(c, ctx::kDir + ctx::kBandsPerTile), k.correlation ? 1u : 0u);
        EXPECT_EQ(c[ctx::kSaturationCheck], k.checks);
        EXPECT_EQ(c[ctx::kAmbiguityCheck], k.checks);
        EXPECT_EQ(c[ctx::kCellValidation], k.checks);
    }
    // Fusion off: the record is copied as it stands.
    e.fusion.fusionEnable = 0;
    e.fusion.crossInvalidate = 1;
    // The total gain of 4 is far below this limit, so with fusion on the flag would be cleared.
    // The 1 expected below shows that the gain rules are skipped when fusion is off, and so are
    // the curve scalings.
    e.crossInvalidateGain = 100.0f;
    FrameInfo f = {};
    f.lux = 100;
    f.noise[2] = 1.0f;
    f.sensorGain = 2.0f;
    f.digitalGain = 2.0f;
    std::fill(u.begin(), u.end(), 0);
    SetupAFE(s, f, true, 0, 0, e, u.data());
    const uint8_t* c = u.data() + update::kContext;
    EXPECT_EQ(c[ctx::kFusionEnable], 0);
    EXPECT_EQ(c[ctx::kCrossInvalidate], 1);
    EXPECT_EQ(camera_bytes::Arg<float>(c, ctx::kConfidenceCurve + 4), 0.5f);
    EXPECT_EQ(camera_bytes::Arg<float>(c, ctx::kExponentCurveCorr + 4), 0.5f);
}

TEST(PdafUpdateSetup, ShiftMapWindowWeightMapAndTheSecondWindowAlone) {
    // The shift map's window over the region, its values per tile cut so
    // that the region's 8 tile columns hold them, record 1's phase scales.
    const SensorDescr& d = *SensorDescr::Get(ON_IMX503_1x1HVD);
    const Sensor s = {&d, nullptr, {0, 0, 4224, 3176}, 1, 1};
    std::vector<uint8_t> u(update::kBytes);
    // SetupShiftMap reads the region's rectangle, tile size and tile counts from the update block,
    // so they have to be there before the call.
    Put(u.data(), update::kRegionRect, Rect{1000, 750, 2000, 1500});
    Put<int32_t>(u.data(), update::kTileSize, 250);
    Put<int32_t>(u.data(), update::kTileSize + 4, 300);
    Put<int32_t>(u.data(), update::kRegionTiles, 8);
    Put<int32_t>(u.data(), update::kRegionTiles + 4, 5);
    FrameInfo f = {};
    f.shiftMap = {200, 0, 0, 4000, 3000, 100, 75, 30, 4096, 64};
    SetupShiftMap(s, f, u.data());
    const uint8_t* c = u.data() + update::kContext;
    using camera_bytes::Arg;
    // The map has one value for 40 pixels, 4000 / 100, and the region's edges are rounded to the
    // nearest value: 1000 / 40 = 25, 750 / 40 = 18.75 to 19, 3000 / 40 = 75 and 2250 / 40 = 56.25
    // to 56. The fifth entry is the stride, and the loop compares only these five.
    const uint16_t want[8] = {25, 19, 75, 56, 200, 0, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Arg<uint16_t>(c, ctx::kSmColStart + 2 * i), want[i]) << i;
    EXPECT_EQ(Arg<uint32_t>(c, ctx::kSmOffset), 64u);
    // A tile of 250 pixels is 6.25 values, rounded to 6, but the 50 columns would then need 9
    // tiles. With 7 they fit into 8.
    EXPECT_EQ(Arg<uint16_t>(c, ctx::kSmTileCols), 7);  // 6 would need 9 tile columns
    EXPECT_EQ(Arg<uint16_t>(c, ctx::kSmTileCols + 2), 8);
    // The frame's bias of 30 is stored negated, because the engine adds this field to each value.
    EXPECT_EQ(Arg<int16_t>(c, ctx::kShiftMapBias), -30);
    EXPECT_EQ(Arg<uint16_t>(c, ctx::kShiftMapSpan), 3);
    EXPECT_FLOAT_EQ(Arg<float>(c, ctx::kDisparityOffset), 0.15f);
    EXPECT_FLOAT_EQ(Arg<float>(c, ctx::kDefocusGain), 3.7f);
    // The weight map: off with a stride of 0, else placed in 24.8.
    MiniMap map = {};
    map.size = {4, 2};
    map.rect = {0, 0, 400, 200};
    map.low = 10;
    map.high = 200;
    Put(u.data(), update::kSensorRect, Rect{100, 50, 200, 100});
    // The sensor rectangle and tile size are replaced first, because SetupWeightMap places the map
    // relative to them.
    Put<int32_t>(u.data(), update::kTileSize, 100);
    Put<int32_t>(u.data(), update::kTileSize + 4, 100);
    SetupWeightMap(map, u.data());
    EXPECT_EQ(c[ctx::kWeightMapEnable], 0);
    map.stride = 4;
    SetupWeightMap(map, u.data());
    EXPECT_EQ(c[ctx::kWeightMapEnable], 1);
    // One map value covers 100 pixels and 256 stands for one value. The start (100, 50) becomes
    // 256 and 128, and a step of 100 pixels is 256 in both directions.
    const int32_t pos[4] = {256, 128, 256, 256};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Arg<int32_t>(c, ctx::kMapX0 + 4 * i), pos[i]) << i;
    EXPECT_EQ(c[ctx::kWeightMapHigh], 200);
    // Only the second AF-engine window usable: its record alone.
    const SensorDescr& rear = *SensorDescr::Get(IN_IMX405_2x1HHC);
    uint8_t out[96];
    const Rect w[2] = {{0, 0, 0, 0}, {18, 14, 4192, 3152}};
    GetPixelEngineInputGeometryForCrop(rear, 2, 1, {818, 614, 2560, 1920}, w, out);
    // A window of zero size leaves its whole record zero, and the usable window stays in slot 1
    // and does not move up to slot 0.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Arg<int32_t>(out, 4 * i), 0) << i;
    const int32_t g1[9] = {524, 394, 100, 75, 420, 315, H0, -1, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Arg<int32_t>(out, 48 + 4 * i), g1[i]) << i;
}

TEST(PdafUpdateSetup, WeakChecksBinWeightsAndBreaksFollowThePattern) {
    // One sensor for each pixel pattern. Patterns 3 to 6 share divisor 2 and first break 2, while
    // the strength and the bin weight factor change from pattern to pattern.
    struct Case {
        int32_t id;
        uint32_t pattern, divisor, strength;
        float factor;
        int16_t break0;
    } cases[] = {
        {WY_IMX343_1x1HVC, 1, 1, 256, 3, 5}, {MT_IMX353_2x1HHC, 2, 1, 768, 0.5f, 5},
        {TX_IMX403_1x1HVD, 3, 2, 256, 6, 2}, {DB_IMX703_1x1HVD, 4, 2, 256, 6, 2},
        {SC_IMX714_2x1HVC, 5, 2, 768, 1, 2}, {BE_IMX713_2x1HVC, 6, 2, 768, 1, 2},
    };
    std::vector<uint8_t> u(update::kBytes);
    FrameInfo f = {};
    f.noise[0] = f.noise[1] = 1.0f;
    f.noise[2] = 0.1f;
    f.sensorGain = 1.0f;
    uint16_t noise[65];
    // The expected values below are built from this curve, so it must come from the same frame
    // data that SetupAFE receives.
    NoiseCurve(f, noise);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pattern);
        const SensorDescr& d = *SensorDescr::Get(k.id);
        // The table is only meaningful if each sensor really has the pattern it stands for, so a
        // changed descriptor stops the test here before misleading mismatches follow.
        ASSERT_EQ(static_cast<uint32_t>(d.pixelPattern), k.pattern);
        std::fill(u.begin(), u.end(), 0);
        const Sensor s = {&d, nullptr, {0, 0, 4224, 3024}, 1, 1};
        SetupAFE(s, f, false, 0, 0, d.tuning[0].engine, u.data());
        const uint8_t* c = u.data() + update::kContext;
        using camera_bytes::Arg;
        for (uint32_t i = 0; i < 2; ++i) {
            const uint8_t* w = c + ctx::kWeakCheck + ctx::kWeakBytes * i;
            EXPECT_EQ(w[0], 1);
            EXPECT_EQ(Arg<uint32_t>(w, 4), k.divisor);
            EXPECT_EQ(Arg<uint32_t>(w, 8), k.strength);
            EXPECT_EQ(Arg<uint32_t>(w, 12), i ? 1024u : 2048u);
            EXPECT_EQ(Arg<uint32_t>(w, 16), i ? 200u : 384u);
        }
        // The first phase scale is taken relative to 2.5 and enters squared, like the noise. A
        // sensor at exactly 2.5 leaves the product unchanged.
        const float sv = d.phaseScale[0].scaleV / 2.5f;
        EXPECT_FLOAT_EQ(Arg<float>(c, ctx::kBinWeightScale),
                        static_cast<float>(noise[32]) * static_cast<float>(noise[32]) / 8192 * (sv * sv) * k.factor);
        EXPECT_EQ(Arg<int16_t>(c, ctx::kVariation), k.break0);
        EXPECT_EQ(Arg<int16_t>(c, ctx::kVariation + 12), -1);
        // The product is formed in 32 bits without a sign, since two 16-bit values multiplied as
        // int could overflow. With the entry of 458 it is 209764, and the shift by 10 gives 204,
        // the noise gain that the correlation tests set by hand.
        EXPECT_EQ(Arg<uint32_t>(c, ctx::kNoiseGain), (uint32_t{noise[32]} * noise[32]) >> 10);
    }
}

}  // namespace

#include "pdaf_engine_vectors.inc"

namespace {

TEST(PdafEngine, CorrelationAgreesWithNumpy) {
    using pdaf_engine_vectors::kVectors;
    // Each vector has a whole 64 x 16 frame of layout 2 as 16-bit words and the reference shift of
    // each of the 8 tiles. Both engine variants have to match the same reference.
    for (const auto& v : kVectors)
        for (bool vector : {false, true}) {
            SCOPED_TRACE(testing::Message() << "disparity " << v.disparity << (vector ? " vector" : " scalar"));
            Engine e = afeContext(2, 4, 2, 16, vector);
            // With no offset and unit scales the correlation's defocus is the shift itself, so it
            // can be compared with the reference directly.
            e.set<float>(ctx::kDisparityOffset, 0);
            e.set<float>(ctx::kDefocusScale, 1);
            e.set<float>(ctx::kDefocusGain, 1);
            SetupDirections(e.c->bytes, 2);
            SetupBuffers(e.c.get());
            e.set<uint32_t>(ctx::kCorrelationEnable, 1);
            e.set<int32_t>(ctx::kTextureScale, 2867);
            e.set<uint32_t>(ctx::kNoiseGain, 204);
            e.set<uint32_t>(ctx::kTileTextureHigh, 1000);
            e.set<uint32_t>(ctx::kTileTextureHigh + 4, 640);
            e.set<float>(ctx::kTileConfidenceMin, 0.6f);
            e.set<float>(ctx::kSecondPeakTolerance + 12, 0.02f);
            std::vector<uint8_t> in(sizeof v.words);
            // The words are written one by one as bytes in the stream's order, so the result does
            // not depend on the byte order of the machine running the test.
            for (size_t i = 0; i < sizeof v.words / 2; ++i) camera_bytes::put16(in.data() + 2 * i, v.words[i]);
            Process_x1(in.data(), e.c.get(), in.size());
            for (uint32_t t = 0; t < 8; ++t) {
                const TileResult r = e.tile(t);
                EXPECT_EQ(r.corrFlags, kCorrValid) << t;
                // The bound is one sixteenth of a pixel, tighter than the 0.15 pixel of the
                // synthetic-disparity test, because the reference is computed from the same frame
                // data and not from the nominal disparity.
                EXPECT_NEAR(r.corrDefocus, v.shift[t], 1.0 / 16) << t;
            }
        }
}

}  // namespace
