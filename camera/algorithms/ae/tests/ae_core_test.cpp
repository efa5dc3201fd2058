// The exposure core: target from the bias, flicker, the converging gain,
// EV-minus, the record's arithmetic, weights, percentiles and metering.
#include <math.h>

#include <string>

#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/tests/camera_rig.h"

#include "ae_vectors.inc"

namespace camtest {
namespace {

using aecore::EITUpdateParams;

// The bias counts in 1/256, so 256 is 1.0 and 512 doubles the target from 200 to 400. The ends are
// not proportional: 1024 gives 570 where a straight line would give 800, 8192 gives 2400 instead
// of 6400, and 8 gives 13 instead of 6. One core runs the cases in turn, so a target must follow
// its own bias and keep nothing of the frame before.
TEST(AECore, ExposureBiasSetsTheTarget) {
    const struct { uint32_t bias, target; } cases[] = {{1024, 570}, {8, 13}, {256, 200}, {512, 400}, {8192, 2400}};
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        AEFrame f;
        CAEAFE ae("AEDev00", nullptr, 0);
        for (const auto& t : cases) {
            // Written straight to the field, so the target is checked without the ratio and the
            // recompute request that SetExposureBias updates along with it.
            ae.exposureBias = t.bias;
            ae.SetStats(&f.in, &f.st);
            ae.Process(aecore::CAEAFE::kDefaultFlicker);
            got.push_back(ae.targetSceneBrightness);
        }
    });
    // The size comes first because the loop below indexes the cases by the results; a fatal
    // assertion here ends the test before a mismatch could read past the table.
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].target) << cases[i].bias;
}

// Frequencies are in 1/65536 Hz and the flicker period is half a mains cycle in pixel clocks. The
// test goes through the limit, a settled 50 Hz, a jump to 60 Hz and a frequency of 0 on one core,
// and the steps depend on that order.
TEST(AECore, FlickerIsLimitedByTheLineAndAJumpIsNotStable) {
    Camera c;
    c.run([&] {
        AEFrame f;
        CAEAFE ae("AEDev00", nullptr, 0);
        // 4-line half periods of 100000-tick lines at 46.7 MHz: about 58 Hz.
        ae.virtFrmWidth = 100000;
        ae.SetStats(&f.in, &f.st);
        ae.Process(100u << 16);
        // Four lines are 400000 ticks, and 46700000 / (2 x 400000) is 58.375 Hz, or 3825664 in
        // 1/65536 Hz. The added 200000 is half the divisor, for rounding. The 100 Hz asked for
        // lies above this, so the limit is what gets stored.
        const uint32_t limit = static_cast<uint32_t>((46700000ull * 32768 + 200000) / 400000);
        EXPECT_EQ(ae.flickerFreq, limit);
        EXPECT_LT(limit, 100u << 16);
        EXPECT_TRUE(ae.flickerChanged);

        // With 2348-tick lines a 50 Hz half period is about 199 lines, far more than four, so the
        // limit no longer takes part. The second 50 Hz frame repeats the first, so the jump below
        // is measured from a steady 50 Hz.
        ae.virtFrmWidth = 2348;
        ae.Process(50u << 16);
        ae.Process(50u << 16);
        // 46700000 / 100 = 467000 ticks; 25 << 16 is half the divisor and rounds to nearest.
        EXPECT_EQ(ae.flickerPeriod, (46700000ull * 32768 + (25u << 16)) / (50u << 16));
        ae.Process(60u << 16);
        EXPECT_TRUE(ae.flickerJumped);
        EXPECT_FALSE(ae.isStable);
        // A frequency of 0 keeps the period.
        const uint64_t period = ae.flickerPeriod;
        // The period formula divides by the frequency, so 0 cannot go through it; the last valid
        // pair, 60 Hz and its period, has to stay together.
        ae.Process(0);
        EXPECT_EQ(ae.flickerPeriod, period);
        EXPECT_EQ(ae.flickerFreq, 60u << 16);
    });
}

// Gains are in 1/256, so 256 asks for no change. At speed 255 a request of 269 is damped to 265,
// while the large steps 512 and 128 and the one-unit steps 257 and 255 pass through unaltered.
TEST(AECore, NextTargetGainConverges) {
    const struct {
        uint32_t request, result;
    } cases[] = {{512, 512}, {269, 265}, {257, 257}, {255, 255}, {256, 256}, {128, 128}};
    Camera c;
    std::vector<uint32_t> got;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        for (const auto& t : cases) got.push_back(ae.CalculateNextTargetGain(t.request, 255, true));
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].result) << cases[i].request;
}

// A gain rounded back to 256 would leave the exposure where it is and the loop would stall short
// of its target. Both requests are 6 away from 256 but the results are not symmetric: 262 moves up
// by 2, 250 moves down by 3.
TEST(AECore, SmallStepsMoveAtLeastTwo) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        // A slow speed would round a 1.02 request to no change.
        EXPECT_EQ(ae.CalculateNextTargetGain(262, 10, true), 258u);
        EXPECT_EQ(ae.CalculateNextTargetGain(250, 10, true), 253u);
    });
}

// The factor is passed in and out in 1/256 and the EIT is divided by it. The last argument chooses
// between reaching the wanted factor at once (true) and moving 3 towards it per call (false).
TEST(AECore, EVMinusFadesWithTheEITAndRampsThreePerStep) {
    Camera c;
    c.run([&] {
        AEFrame f;
        f.in.evMinusReturned = true;
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.SetStats(&f.in, &f.st);
        ae.evMinusEnable = true;
        // EITs in ticks of the 46.7 MHz pixel clock: 1000 us is 46700. The extra 100 ticks put the
        // second one just past 7692 us, where the wanted factor is back to 256, that is, no
        // reduction.
        const uint64_t us1000 = 46700ull, us7692 = 7692ull * 467 / 10 + 100;
        uint32_t factor = 256;
        // 362 / 256 is about the square root of 2, so the short exposure loses half a stop: 46700
        // x 256 / 362 = 33025 ticks.
        EXPECT_EQ(ae.EVMinuAdjustment(us1000, &factor, true), us1000 * 256 / 362);
        EXPECT_EQ(factor, 362u);
        EXPECT_FALSE(ae.evMinusRampPending);
        factor = 256;
        ae.EVMinuAdjustment(us1000, &factor, false);
        // One step from 256 towards 362. The pending flag stays up because 103 are still to go,
        // which tells the caller that more frames are needed.
        EXPECT_EQ(factor, 259u);
        EXPECT_TRUE(ae.evMinusRampPending);
        factor = 300;
        // The ramp also runs downwards: 300 steps to 297 on the way to 256, and the EIT is divided
        // by the factor after the step, not the one passed in.
        EXPECT_EQ(ae.EVMinuAdjustment(us7692, &factor, false), us7692 * 256 / 297);
        EXPECT_EQ(factor, 297u);
        factor = 256;
        EXPECT_EQ(ae.EVMinuAdjustment(us7692, &factor, true), us7692);
        ae.evMinusEnable = false;
        factor = 300;
        // Switching the feature off does not ramp: the factor drops from 300 to 256 in one call
        // and the EIT comes back untouched.
        EXPECT_EQ(ae.EVMinuAdjustment(us1000, &factor, false), us1000);
        EXPECT_EQ(factor, 256u);
    });
}

// The product is shifted down by 8 after each gain, so fractions are lost four times. With four
// gains of 257 the result is 1012, where a single shift at the end would give 1015. Merging the
// multiplications would change the EIT and break comparisons with stored values.
TEST(AECore, EachGainShiftTruncates) {
    EITUpdateParams r{};
    r.exposure = 1000;
    r.analogGain = 257;
    r.digitalGain = 256;
    r.residualGain = 256;
    EXPECT_EQ(aecore::ComputeEIT(r, 256), 1003u);
    r.analogGain = r.digitalGain = 256;
    EXPECT_EQ(aecore::ComputeEIT(r, 256), 1000u);
    r.analogGain = r.digitalGain = r.residualGain = 257;
    EXPECT_EQ(aecore::ComputeEIT(r, 257), 1012u);  // 1003, 1006, 1009, then 1012
}

// The arguments are window height and width, then region height and width; the zoom on an axis is
// window over region. At zoom 1 the weights are the default table, with 103 at the centre and 25
// in the corner.
TEST(AECore, ZoomShapesTheCentreWeights) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.tilesX = ae.tilesY = 32;
        ae.AdjustTileWeightingMatrix(512, 512, 512, 512);
        for (uint32_t r = 0; r < 16; ++r)
            for (uint32_t k = 0; k < 16; ++k) ASSERT_EQ(ae.tileWeights[r][k], aecore::DefaultCentreWeight(r, k));
        EXPECT_EQ(ae.tileWeights[8][8], 103u);
        EXPECT_EQ(ae.tileWeights[0][15], 25u);

        // Zoom 2 across, 1 down: blend 1.0, the profile alone.
        ae.AdjustTileWeightingMatrix(512, 512, 512, 256);
        // Weight of the k-th cell from the centre at zoom s: the area of a Gaussian over that
        // cell, cut to a third where the cell's outer edge passes 8. At s = 2 this hits k = 4 to
        // 7, as 5 x 2 > 8; at s = 1 no cell. Scaling the eight values to a sum of 63.94788 keeps
        // the mean weight of a quadrant near 64 at any zoom.
        const auto profile = [](double s, int k) {
            double p[8], sum = 0;
            for (int i = 1; i <= 8; ++i) {
                p[i - 1] = erf(i * s / 8.9) - erf((i - 1) * s / 8.9);
                if (i * s > 8) p[i - 1] /= 3;
                sum += p[i - 1];
            }
            return p[k] * 63.94788 / sum;
        };
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k) {
                // Rows use zoom 1 (512 / 512) and columns zoom 2 (512 / 256); swapped axes would
                // show up here.
                const uint32_t want = static_cast<uint32_t>(profile(1, r) * profile(2, k) + 0.5);
                EXPECT_NEAR(ae.tileWeights[8 + r][8 + k], want, 1) << r << "," << k;
                EXPECT_EQ(ae.tileWeights[7 - r][7 - k], ae.tileWeights[8 + r][8 + k]);
            }
        EXPECT_GT(ae.tileWeights[8][8] - ae.tileWeights[8][11], 0u);

        // Host weights stay; the automatic ones still follow the region.
        uint32_t flat[16][16];
        // The flat 7 cannot be mistaken for a computed weight, so finding it after the zoom of 4
        // proves that the host's table was not overwritten.
        for (auto& row : flat)
            for (auto& w : row) w = 7;
        ae.SetTileWeights(flat);
        ae.AdjustTileWeightingMatrix(512, 512, 128, 128);
        EXPECT_EQ(ae.tileWeights[8][8], 7u);
        EXPECT_NE(ae.centerWeightFDAE[8][8], aecore::DefaultCentreWeight(8, 8));
    });
}

// Against Python's math.erf: zoom 2 x 1, 4 x 4 (tiles beyond two from the
// centre at a third), 3 x 1.5 (a partial blend), 12.8 and 25.6 (both 12).
TEST(AECore, CentreWeightsFollowTheErfProfile) {
    Camera c;
    std::vector<std::vector<uint32_t>> got;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.tilesX = ae.tilesY = 32;
        // One core takes the zooms one after another, so each call has to rebuild the whole table
        // and not scale what the last one left.
        for (const sZoomCase& z : kZoomCases) {
            ae.AdjustTileWeightingMatrix(static_cast<uint16_t>(z.winH), static_cast<uint16_t>(z.winW),
                                         static_cast<uint16_t>(z.roiH), static_cast<uint16_t>(z.roiW));
            std::vector<uint32_t> q;
            // The lower right quadrant is enough, since the weights mirror about the centre.
            for (uint32_t r = 0; r < 8; ++r)
                for (uint32_t k = 0; k < 8; ++k) q.push_back(ae.tileWeights[8 + r][8 + k]);
            got.push_back(q);
        }
    });
    ASSERT_EQ(got.size(), std::size(kZoomCases));
    for (size_t i = 0; i < got.size(); ++i)
        for (uint32_t k = 0; k < 64; ++k)
            EXPECT_NEAR(got[i][k], kZoomCases[i].q[k / 8][k % 8], 1) << "case " << i << " cell " << k;
}

// A region whose last two values are 0 has no area to derive a zoom from, so the weights are those
// of the full window. The region is still saved as the host gave it, which the 500 at the end
// checks.
TEST(AECore, EmptyMeteringRegionMetersTheWindow) {
    Camera c;
    c.run([&] {
        AEFrame f;
        CAEAFE ae("AEDev00", nullptr, 0);
        const uint32_t region[4] = {500, 500, 0, 0};
        f.in.region = region;
        f.in.inputWidth = f.in.inputHeight = 512;
        f.st.hScale = f.st.vScale = 1;
        ae.tileWeights[3][3] = 1;  // rebuilt to the defaults
        ae.SetStats(&f.in, &f.st);
        EXPECT_EQ(ae.tileWeights[3][3], aecore::DefaultCentreWeight(3, 3));
        EXPECT_EQ(ae.savedRegion[0], 500u);
    });
}

TEST(AECore, PercentilesAndTrimmedMean) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        // Cell i holds 1000 - i: sorted[k] = 745 + k.
        for (uint32_t i = 0; i < 256; ++i) ae.lowResLuma[i / 16][i % 16] = 1000 - i;
        // The percentiles are the sorted cells 63 and 191. The mean takes the 240 darkest cells,
        // 745 to 984, giving 864.5; with the 16 brightest included it would be 872.5.
        float mean, p25, p75;
        ae.CalculateAverageBrightness(&mean, &p25, &p75);
        EXPECT_EQ(p25, 745.f + 63);
        EXPECT_EQ(p75, 745.f + 191);
        EXPECT_FLOAT_EQ(mean, 745.f + 239.f / 2);

        // Zero weights, ten clipped: the mean of the 246 darkest cells.
        uint32_t zero[16][16] = {};
        ae.outlierClipCnt = 10;
        // The weights sum to 0 and cannot be a divisor, so the plain mean of the cells left after
        // clipping stands in: 745 + 245 / 2, truncated to 867.
        EXPECT_EQ(ae.ComputedWeightedSum(ae.lowResLuma, zero), (245u * 246 / 2 + 745u * 246) / 246);
        ae.outlierClipCnt = 0;
        uint32_t one[16][16];
        for (auto& row : one)
            for (auto& w : row) w = 1;
        EXPECT_EQ(ae.ComputedWeightedSum(ae.lowResLuma, one), (255u * 256 / 2 + 745u * 256) / 256);
        // Equal values rank in raster order.
        for (auto& row : ae.lowResLuma)
            for (auto& v : row) v = 5;
        // Breaking ties by position keeps the ranks distinct, 0 to 255, even on a flat picture.
        uint32_t ranks[16][16];
        ae.RankWindows(ae.lowResLuma, ranks);
        EXPECT_EQ(ranks[0][0], 0u);
        EXPECT_EQ(ranks[15][15], 255u);
        // 300 exceeds the 256 cells; the result must be 0 and not a division by an empty sum.
        ae.outlierClipCnt = 300;  // nothing takes part
        EXPECT_EQ(ae.ComputedWeightedSum(ae.lowResLuma, one), 0u);
    });
}

TEST(AECore, TileLumaFromTheStatistics) {
    Camera c;
    c.run([&] {
        AEFrame f;
        // A tile without counted pixels must give 0, not divide by its count.
        f.tiles[5].N[0] = 0;
        // Twice full scale per pixel, which would come out at 2040; the luma stops at 1024.
        f.tiles[6].R[0] = f.tiles[6].G[0] = f.tiles[6].B[0] = 255 * AEFrame::kTilePixels * 2;  // clipped
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.SetStats(&f.in, &f.st);
        ae.EstimateCurrentBrightness();
        EXPECT_EQ(ae.fullResLuma[5], 0u);
        EXPECT_EQ(ae.fullResLuma[0], 400u);  // 100 on the 8-bit scale, 4096 / 1024 of weights
        EXPECT_EQ(ae.fullResLuma[6], 1024u);
        // Red, green and blue share one word, 10 bits apart.
        EXPECT_EQ(ae.packedTileRGB[0], 400u | 400u << 10 | 400u << 20);
        // The empty tile 5 counts towards the minimum.
        EXPECT_EQ(ae.tileMin, 0u);
        EXPECT_EQ(ae.tileMax, 1024u);
    });
}

// A luma map filled before the frame (the input's flag) is metered as it
// stands: no tile is read, the extremes and the change are the map's.
TEST(AECore, APrecomputedLumaMapIsMeteredAsItStands) {
    // The first pass leaves 400 in the previous map; the second compares against it before
    // replacing it. Tile 33 (row 1, column 1) changes by 500 and the others by 100, so the largest
    // change is 500.
    Camera c;
    c.run([&] {
        AEFrame f;
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.SetStats(&f.in, &f.st);
        ae.EstimateCurrentBrightness();  // the tiles: 400 everywhere
        // Set without another SetStats: the core reads the input through the pointer it was given,
        // so the frame must stay alive and later edits take effect.
        f.in.precomputedLuma = 1;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) ae.fullResLuma[y * 32 + x] = 300;
        ae.fullResLuma[33] = 900;
        ae.EstimateCurrentBrightness();
        EXPECT_EQ(ae.fullResLuma[0], 300u);
        EXPECT_EQ(ae.tileMin, 300u);
        EXPECT_EQ(ae.tileMax, 900u);
        EXPECT_EQ(ae.maxTileChange, 500u);
        EXPECT_EQ(ae.prevFullResLuma[33], 900u);
        // Low-resolution cell (8, 8) covers tiles 16 and 17 on both axes, away from the 900.
        EXPECT_EQ(ae.lowResLuma[8][8], 300u);
    });
}

// Returns the slot inside the service's own record, or null if no map has that name. Unused slots
// may hold null pointers, so both are tested before strcmp.
const sOverlayMapSlot* Map(const COverlayService& o, const char* name) {
    for (const sOverlayMapSlot& m : o.Record(0)->maps)
        if (m.data && m.name && strcmp(m.name, name) == 0) return &m;
    return nullptr;
}

// Debug bit 5 shows the luma maps, the weights and the face map, bit 8 the
// tile colours and the histogram, each in its generator; none without its
// bit, and none left behind by a core that goes.
TEST(AECore, TheSceneMapsUnderTheirDebugBits) {
    Camera c;
    c.run([&] {
        // Declared outside the core's scope, so it outlives the core and can show that the core's
        // destructor has withdrawn its slots.
        COverlayService o;
        AEFrame f;
        uint32_t region[4] = {250, 250, 500, 500};
        f.in.region = region;
        f.in.inputWidth = f.in.inputHeight = 512;
        f.st.hScale = f.st.vScale = 1;
        {
            CAEAFE ae("AEDev00", nullptr, 0);
            ae.SetStats(&f.in, &f.st);
            ae.Process(CAEAFE::kDefaultFlicker);
            EXPECT_EQ(o.Record(0)->slotCount, 0u);
            ae.debugFlags = 1u << 5 | 1u << 8;
            ae.meteringMode = 1;
            // SetStats now gets a region that differs from the one saved on the first frame.
            region[0] = 200;
            ae.SetStats(&f.in, &f.st);
            ae.Process(CAEAFE::kDefaultFlicker);
            const struct {
                const char* name;
                eDebugOverlay_genType gen;
            } maps[] = {{"AE.fullRes", eDebugOverlay_genS16},
                        {"AE.lowRes", eDebugOverlay_genS8},
                        {"customWindowWeights", eDebugOverlay_genU32},
                        {"FDweight", eDebugOverlay_genU16},
                        {"prim_RGB", eDebugOverlay_genRGB8}};
            for (const auto& m : maps) {
                const sOverlayMapSlot* s = Map(o, m.name);
                ASSERT_NE(s, nullptr) << m.name;
                EXPECT_EQ(s->type, m.gen) << m.name;
            }
            // 32 tiles of three bytes; the colours are on the 8-bit scale, so 100 here is the 400
            // of the luma map.
            EXPECT_EQ(Map(o, "prim_RGB")->stride, 96);
            EXPECT_EQ(static_cast<const uint8_t*>(Map(o, "prim_RGB")->data)[0], 100);
            ae.ProcessSifr(&f.st);
            ASSERT_NE(Map(o, "sifr_G"), nullptr);
            EXPECT_EQ(static_cast<const uint16_t*>(Map(o, "sifr_G")->data)[0], 100);
            ASSERT_NE(Map(o, "sifr_RGB"), nullptr);
            bool histogram = false;
            // The histogram is registered as a curve, not a map, so Map would not find it.
            for (const sOverlayLutSlot& l : o.Record(0)->luts)
                histogram = histogram || (l.data && l.name && strcmp(l.name, "prim_HistY") == 0);
            EXPECT_TRUE(histogram);
        }
        EXPECT_EQ(o.Record(0)->slotCount, 0u);
    });
}

// Split readout is entered and left only outside a flash sequence: the
// pre-flash, a pending main flash and the flash exposure each keep the
// frame geometry the sequence measured with.
TEST(AECore, SplitReadoutWaitsForTheFlashSequence) {
    struct Case {
        uint8_t sentSplit;
        int flash;  // 0 none, 1 pre-flash prepared, 2 main flash pending, 3 flash exposure applied
        uint8_t split;
        uint32_t frame, width;
    };
    // Normal lines 2000 ticks, split 4000; a 1000-line normal frame is 500
    // split lines ((1000 x 2000 + 2000) / 4000) and back.
    const Case cases[] = {{0, 0, 1, 500, 4000},  {0, 1, 0, 1000, 2000}, {0, 2, 0, 1000, 2000}, {0, 3, 0, 1000, 2000},
                          {1, 0, 0, 1000, 2000}, {1, 1, 1, 500, 4000},  {1, 2, 1, 500, 4000},  {1, 3, 1, 500, 4000}};
    Camera c;
    c.run([&] {
        // A new core per case, because a toggle changes the line width and would carry over.
        for (const Case& k : cases) {
            CAEAFE ae("AEDev00", nullptr, 0);
            ae.eitParams[0].splitReadoutAllowed = 1;
            ae.eitParams[0].lineLength = 2000;
            ae.eitParams[0].splitLineLength = 4000;
            ae.exposureMarginLines = 4;
            // Wide limits for both modes, so that 500 and 1000 lines fit and the frame height
            // comes from the line conversion alone.
            ae.normalMinHeight = ae.splitMinHeight = 100;
            ae.normalMaxHeight = ae.splitMaxHeight = 3000;
            ae.virtFrmWidth = k.sentSplit ? 4000 : 2000;
            EITUpdateParams sent{};
            // The last sent exposure tells which mode the sensor is in. The core keeps a pointer
            // to this local, so it must live until the toggle call.
            sent.splitPdReadout = k.sentSplit;
            ae.sentExposure = &sent;
            ae.flash.preflashPrepared = k.flash == 1;
            ae.flash.mainFlashPending = k.flash == 2;
            ae.flash.applied = k.flash == 3;
            EITUpdateParams r{};
            // 100000 ticks are 50 normal or 25 split lines, too short to stretch the frame.
            r.exposure = 100000;
            r.analogGain = 256;
            r.vFrameSize = k.sentSplit ? 500 : 1000;
            r.leaveSplitReadout = k.sentSplit;
            ae.splitPDToggleControl(&r);
            EXPECT_EQ(r.splitPdReadout, k.split) << int(k.sentSplit) << " " << k.flash;
            EXPECT_EQ(r.vFrameSize, k.frame) << int(k.sentSplit) << " " << k.flash;
            EXPECT_EQ(ae.virtFrmWidth, k.width) << int(k.sentSplit) << " " << k.flash;
            // A toggle marks what has to be sent again; a change held back by the flash leaves the
            // flags at 0.
            EXPECT_EQ(r.updateFlags, k.flash ? 0u : 0x5Eu) << int(k.sentSplit) << " " << k.flash;
        }
    });
}

// Debug bit 5 keeps each converging gain, in EV, in the ring the overlay
// shows as "EITGain", its cursor the count.
TEST(AECore, TheConvergingGainGoesIntoTheEVRing) {
    Camera c;
    c.run([&] {
        COverlayService o;
        CAEAFE ae("AEDev00", nullptr, 0);
        EITUpdateParams sent{};
        sent.currentEIT = 100000;
        ae.sentExposure = &sent;
        ae.curExpParams.currentEIT = 100000;
        ae.targetSceneBrightness = 200;
        ae.curSceneBrightnessEstimate = 100;  // 512: the full step, +1 EV
        // With a restart pending the whole gain is applied, so the ring values are exact powers of
        // two: log2(512 / 256) = 1 and log2(128 / 256) = -1.
        ae.restartPending = true;
        uint64_t t = 0, g = 0, e = 0;
        ae.ComputeNextFrameEIT(&t, &g, &e);
        const auto ring = [&]() -> const sOverlayLutSlot* {
            for (const sOverlayLutSlot& l : o.Record(0)->luts)
                if (l.data && l.name && strcmp(l.name, "EITGain") == 0) return &l;
            return nullptr;
        };
        // The first call ran without the debug bit, so neither a curve nor an entry may exist yet.
        EXPECT_EQ(ring(), nullptr);
        ae.debugFlags |= 1u << 5;
        ae.ComputeNextFrameEIT(&t, &g, &e);
        ae.curSceneBrightnessEstimate = 400;  // 128: -1 EV
        ae.ComputeNextFrameEIT(&t, &g, &e);
        const sOverlayLutSlot* l = ring();
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->length, 60);
        EXPECT_EQ(l->type, eDebugOverlay_genFloat);
        const float* v = static_cast<const float*>(l->data);
        const int n = l->cursor;
        // The cursor counts entries and is not wrapped, hence the modulo 60 below; fewer than two
        // would make n - 2 negative.
        ASSERT_GE(n, 2);
        EXPECT_FLOAT_EQ(v[(n - 2) % 60], 1.0f);
        EXPECT_FLOAT_EQ(v[(n - 1) % 60], -1.0f);
    });
}

// The core's dump gives its settings in their order, the manual flash
// exposure, both halves of the face exposure's debug words and one line
// a tile row of the weights.
TEST(AECore, InfoDumpsTheSettingsInOrder) {
    Camera c;
    std::string dump;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.numTilesX = 2, ae.numTilesY = 2;
        ae.outlierClipCnt = 3, ae.brightnessConvSpeed = 4, ae.flickerFreq = 5;
        ae.stableRangeGoOut = 6, ae.stableRangeGoIn = 7;
        // The last value needs more than 32 bits, so a narrower print format would show.
        ae.maxAGC = 768, ae.maxHighAGC = 4096, ae.maxEITOfOneFrame = 123456789012ll;
        ae.minAG = 0x100, ae.maxGainCapInIntegration = 0x300;
        ae.flash.manual = {1, 0, 30000, 512, 256};
        ae.inputTargetBrightness = 180;
        for (int32_t k = 0; k < 12; ++k) ae.fd.debug.w[k] = k + 1;
        ae.tileWeights[0][0] = 1, ae.tileWeights[0][1] = 22, ae.tileWeights[1][0] = 333, ae.tileWeights[1][1] = 4444;
        // The print buffer collects across calls, so the dump is what was added after this point.
        const size_t from = fwtest::gPrinted.size();
        ae.Info();
        dump = fwtest::gPrinted.substr(from);
    });
    const char* lines[] = {
        "  floatingWindowEnabled: 0\n",
        "  outlierClipCnt=3, brightnessConvSpeed=4, flickerFreq=5, stableRangeGoOut=6, stableRangeGoIn=7\n",
        "  maxAGC=768, maxHighAGC=4096, maxEITOfOneFrame=123456789012\n",
        " minAG = 0x100, maxGainCapInIntegration= 0x300\n",
        "  strobeManualOverride=1, manualITime=30000, manualAnalogGain=512, manualDigitalGain=256\n",
        " inputTargetBrightness = 180\n",
        " fdAEDebugParam 1 2 3 4 5 6\n",
        " fdAEDebugParam 7 8 9 10 11 12\n",
        "  tileWeights (2 x 2): \n",
        "   : 0001 0022  \n",
        "   : 0333 4444  \n",
    };
    // Each search starts past the previous match, so a swapped pair fails while extra lines in
    // between are accepted.
    size_t at = 0;
    for (const char* l : lines) {
        const size_t found = dump.find(l, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << l << "in:\n" << dump;
        at = found + 1;
    }
}

}  // namespace
}  // namespace camtest
