// The LTM53 driver's input steps against their numpy reference on three
// 1080p scenes (flat grey, a bright window in a dark room, a gradient),
// the gamut boundary ratio, the statistics records refused before use, and the ends of each step.
#include <math.h>
#include <string.h>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/ltm/ltm53_input.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

#include "ltm_vectors.inc"
#include "ltm_scene_record.h"

using namespace ltm;

// The tolerance is absolute up to a magnitude of 1 and relative above it: a wanted 0.2 may be off
// by 1e-4, a wanted 50 by 0.005. One helper can so serve both shares below 1 and larger averages.
void Near(const float* got, const float* want, size_t n, const char* what, int scene) {
    for (size_t i = 0; i < n; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4 * fmax(1.0, fabs(want[i]))) << what << " " << i << " scene " << scene;
}

TEST(Ltm53Input, ScenesMatchTheReference) {
    int k = 0;
    for (const sLtmScene& sc : kLtmScenes) {
        const sCLRProcHITHStat s = Record(sc);
        ASSERT_EQ(ThumbRows(s), 24u);
        ASSERT_EQ(ThumbCols(s), 34u);
        ASSERT_TRUE(CheckStats(s));
        auto in = std::make_unique<sLtmComputeInput>();
        memset(in.get(), 0, sizeof *in);
        ComputeLocalHistograms(s, sc.g, *in);
        ComputeGlobalHistogram(s, *in);
        ComputeLumaFromThumbnail(s, sc.ten, sc.s, sc.g, *in);
        ComputeThumbnailHistogram(s, sc.g, sc.q, *in);
        // The two-dimensional members are compared as one flat run, zone after zone, so the
        // reference arrays must keep that same order.
        Near(&in->localHist[0][0], sc.localHist, kZones * kLocalBins, "local", k);
        Near(in->globalHist, sc.globalHist, kLocalBins, "global", k);
        Near(&in->fullHist[0][0], sc.fullHist, kGlobalHists * kGlobalBins, "full", k);
        Near(in->zoneWeight, sc.weight, kZones, "weight", k);
        Near(in->zoneLuma, sc.luma, kZones, "luma", k);
        Near(in->thumbHistA, sc.a, kLocalBins, "A", k);
        Near(in->thumbHistB, sc.b, kLocalBins, "B", k);
        Near(in->thumbHistC, sc.c, kLocalBins, "C", k);
        EXPECT_NEAR(in->clippedShare, sc.clipped, 1e-5) << k;
        // The ratios are compared exactly, unlike the histograms above, so a change in rounding or
        // in the order of the sums shows up here.
        EXPECT_EQ(GamutBoundaryRatio(s, false), sc.gamut) << k;
        EXPECT_EQ(GamutBoundaryRatio(s, true), sc.gamut10) << k;
        ++k;
    }
}

TEST(Ltm53Input, RecordsThatCannotBeReadWholeAreRefused) {
    // Each entry spoils a good record in one respect, so a refusal can be traced to that respect
    // alone. Bins and words are tried just outside both ends of their range. The image size with
    // only its upper half set has a width but no height. The last entry matters because the global
    // counts are measured against half the image's pixels, and half of 1 x 1 holds no whole pixel
    // to divide by.
    const std::function<void(sCLRProcHITHStat&)> bad[] = {
        [](sCLRProcHITHStat& s) { s.lumaBins = 0; },
        [](sCLRProcHITHStat& s) { s.lumaBins = 65; },
        [](sCLRProcHITHStat& s) { s.thumbnail = nullptr; },
        [](sCLRProcHITHStat& s) { s.localHist = nullptr; },
        [](sCLRProcHITHStat& s) { s.globalHist = nullptr; },
        [](sCLRProcHITHStat& s) { s.cellHeight = 0; },
        [](sCLRProcHITHStat& s) { s.cellWidth = 0; },
        [](sCLRProcHITHStat& s) { s.cellHeight = 40; },  // 27 rows
        [](sCLRProcHITHStat& s) { s.cellWidth = 54; },   // 35 columns
        [](sCLRProcHITHStat& s) { s.imageSize = kLtmW << 16; },
        [](sCLRProcHITHStat& s) { s.pixelWords = 4; },
        [](sCLRProcHITHStat& s) { s.pixelWords = 9; },
        [](sCLRProcHITHStat& s) { s.windowShift = 31; },
        [](sCLRProcHITHStat& s) {
            s.windowWidth = 1;
            s.windowHeight = 3;
        },
        [](sCLRProcHITHStat& s) { s.globalSize = 1 | (1u << 16); },
    };
    Camera cam;
    cam.run([&] {
        sCLRProcHITHStat ok = Record(kLtmScenes[0]);
        EXPECT_TRUE(CheckStats(ok));
        ok.cellHeight = 41;  // 26 rows, 34 columns, one bin, eight words: the most read whole
        ok.lumaBins = 1;
        ok.pixelWords = kThumbMaxWords;
        ASSERT_EQ(ThumbRows(ok), kThumbMaxRows);
        EXPECT_TRUE(CheckStats(ok));
        // The opposite corner: the fewest words with the most bins. With the table's 0, 65, 4 and
        // 9 this pins both ends of both ranges from inside and outside.
        ok.pixelWords = kThumbMinWords;
        ok.lumaBins = kLocalBins;
        EXPECT_TRUE(CheckStats(ok));
        for (size_t i = 0; i < sizeof bad / sizeof *bad; ++i) {
            // A fresh record for each case keeps the damage of one from causing the refusal of the
            // next.
            sCLRProcHITHStat s = Record(kLtmScenes[0]);
            bad[i](s);
            EXPECT_FALSE(CheckStats(s)) << "case " << i;
        }
    });
}

TEST(Ltm53Input, ZoneHistogramRemainderAndTheGainsMovedBin) {
    std::vector<uint16_t> local(kZones * kLocalBins, 0);
    std::vector<uint32_t> glob(kGlobalHists * kGlobalBins, 0);
    sCLRProcHITHStat s = Record(kLtmScenes[0]);
    // 16 x 16 is 256 pixels, and half of them count, which makes 128 the divisor: a bin of 64
    // becomes 0.5 and one of 32 becomes 0.25.
    s.windowWidth = 16;
    s.windowHeight = 16;
    s.windowShift = 0;  // 128 pixels a zone
    s.localHist = local.data();
    s.globalHist = glob.data();
    for (uint32_t z = 0; z < kZones; ++z) {
        local[z * kLocalBins + 10] = 64;
        local[z * kLocalBins + 31] = z == 0 ? 64 : 32;  // zone 0 full, the rest 32 short
        local[z * kLocalBins + 63] = 999;               // never read
    }
    auto in = std::make_unique<sLtmComputeInput>();
    // Both gains must leave bin 31 in place and give the top bin what the other bins lack of 1.
    // Zone 0 has 0.5 + 0.5 and leaves 0, while the others have 0.5 + 0.25 and leave 0.25. The
    // global histogram is the mean over the 48 zones, hence 47 quarters over 48.
    for (float g : {1.0f, 3.0f}) {
        ComputeLocalHistograms(s, g, *in);
        EXPECT_EQ(in->localHist[0][63], 0.0f) << g;
        EXPECT_FLOAT_EQ(in->localHist[1][63], 0.25f) << g;
        EXPECT_FLOAT_EQ(in->localHist[1][31], 0.25f) << g;
        EXPECT_FLOAT_EQ(in->globalHist[63], 0.25f * 47 / 48) << g;
    }
    ComputeLocalHistograms(s, 0.5f, *in);  // bin 31 moves to the top
    EXPECT_EQ(in->localHist[1][31], 0.0f);
    // The moved bin replaces the remainder and is not added to it: zone 1 had 0.25 left over and
    // 0.25 moved, and a sum would give 0.5 here. Zone 0 had nothing left over, so its 0.5 is the
    // moved bin alone.
    EXPECT_FLOAT_EQ(in->localHist[1][63], 0.25f);
    EXPECT_FLOAT_EQ(in->localHist[0][63], 0.5f);
    EXPECT_FLOAT_EQ(in->localHist[0][10], 0.5f);
    // Global: the top bin is what the others leave of half the image.
    s.globalSize = 16 | (16u << 16);
    // Histogram 0 shows that the stored top bin is ignored: 128 - 100 leaves 28, not the 7
    // written. Histogram 3 holds more than the divisor, so its remainder stops at 0 instead of
    // going negative, while bin 254 itself may exceed 1. Histogram 1 is empty, so its whole share
    // lands in the top bin.
    glob[5] = 100;
    glob[255] = 7;
    glob[3 * kGlobalBins + 254] = 200;
    ComputeGlobalHistogram(s, *in);
    EXPECT_FLOAT_EQ(in->fullHist[0][5], 100.0f / 128);
    EXPECT_FLOAT_EQ(in->fullHist[0][255], 28.0f / 128);
    EXPECT_FLOAT_EQ(in->fullHist[3][254], 200.0f / 128);
    EXPECT_EQ(in->fullHist[3][255], 0.0f);
    EXPECT_FLOAT_EQ(in->fullHist[1][255], 1.0f);
}

// A thumbnail of 8 x 34 cells, every pixel (luma, r, g, b, fifth).
struct SmallThumb {
    // The record below points into this vector, so the vector must not be resized, and a copied
    // SmallThumb would still read the pixels of the one it came from. It is sized for the largest
    // number of rows, whatever height the constructor is given.
    std::vector<uint16_t> px = std::vector<uint16_t>(kThumbMaxRows * kThumbStride * kThumbMinWords, 0);
    sCLRProcHITHStat s = Record(kLtmScenes[0]);
    SmallThumb(uint32_t rows, uint16_t bins) {
        s.imageSize = rows | (34u << 16);
        // With cells of one pixel the image size is also the cell count, so a test picks its rows
        // directly.
        s.cellHeight = s.cellWidth = 1;
        s.lumaBins = bins;
        s.thumbnail = px.data();
    }
    void Set(uint32_t r, uint32_t c, uint16_t luma, uint16_t rgb, uint16_t fifth) {
        // Rows are kThumbStride cells apart, not 34. The pixel step is kThumbMinWords, so the
        // record's pixelWords has to agree with it.
        uint16_t* p = &px[(r * kThumbStride + c) * kThumbMinWords];
        p[0] = luma;
        p[1] = p[2] = p[3] = rgb;
        p[4] = fifth;
    }
};

TEST(Ltm53Input, ZoneLumaTakesTheBrightestPixelOfItsWindow) {
    SmallThumb t(26, 64);  // r0 = 1, c0 = 1
    t.Set(1, 1, 1000, 20000, 0);
    // The tie is in the colour channels, which decide what counts as brightest. Picking by luma
    // would choose this pixel and give zone 0 a luma of 6000 / 65535 instead of 2000 / 65535.
    t.Set(2, 2, 3000, 20000, 0);     // a tie: the first found wins
    t.Set(25, 33, 60000, 30000, 0);  // the last zone's window's last pixel
    auto in = std::make_unique<sLtmComputeInput>();
    ComputeLumaFromThumbnail(t.s, true, 1.0f, 2.0f, *in);
    EXPECT_FLOAT_EQ(in->zoneLuma[0], 2000.0f / 65535);
    EXPECT_FLOAT_EQ(in->zoneWeight[0], fminf(1.0f, 40000.0f / 65535));
    EXPECT_FLOAT_EQ(in->zoneLuma[47], 1.0f);  // 120000 held to 65535
    EXPECT_FLOAT_EQ(in->zoneWeight[47], 60000.0f / 65535);
    EXPECT_EQ(in->zoneLuma[5], 0.0f);
    // Eight rows: r0 = -8, the first zone rows have no window.
    SmallThumb few(8, 64);
    few.Set(0, 1, 500, 100, 0);
    ComputeLumaFromThumbnail(few.s, false, 0.5f, 1.0f, *in);
    // The same output is used again and zone 0 held non-zero values from the first run, so these
    // zeros must be written by the call, not merely left alone.
    EXPECT_EQ(in->zoneWeight[0], 0.0f);
    EXPECT_EQ(in->zoneLuma[0], 0.0f);
    // Zones are numbered eight to a row, so this is the first zone of the third row. The factor
    // 0.5 halves the colour, 100 to 50, but leaves the luma of 500 as it is.
    EXPECT_FLOAT_EQ(in->zoneLuma[2 * 8], 500.0f / 65535);
    EXPECT_FLOAT_EQ(in->zoneWeight[2 * 8], 50.0f / 65535);
}

TEST(Ltm53Input, ThumbnailHistogramsAtTheirEnds) {
    SmallThumb t(4, 16);  // 136 pixels, 16 bins
    // Sixteen bins are 4096 wide, so the four rows fall in bins 15, 0, 2 and 9 (40000 / 4096 =
    // 9.8), each with 34 of 136 pixels, a quarter. C weighs the fifth value by that share: 100 x
    // 0.25 = 25 in bin 15 and 8 x 0.25 = 2 in bin 2.
    for (uint32_t c = 0; c < 34; ++c) {
        t.Set(0, c, 65535, 1, 100);  // saturated: B counts them at A's bin
        t.Set(1, c, 0, 1, 0);
        t.Set(2, c, 8192, 1, 8);  // bin 2
        t.Set(3, c, 40000, 1, 4);
    }
    auto in = std::make_unique<sLtmComputeInput>();
    ComputeThumbnailHistogram(t.s, 1.0f, 1.0f, *in);
    EXPECT_FLOAT_EQ(in->thumbHistA[15], 0.25f);
    EXPECT_FLOAT_EQ(in->thumbHistA[0], 0.25f);
    EXPECT_FLOAT_EQ(in->thumbHistA[2], 0.25f);
    EXPECT_FLOAT_EQ(in->thumbHistA[9], 0.25f);
    EXPECT_FLOAT_EQ(in->thumbHistC[15], 25.0f);
    EXPECT_FLOAT_EQ(in->thumbHistC[2], 2.0f);
    EXPECT_FLOAT_EQ(in->darkRatio, 1.0f);
    // The top bin held to 1: T = 136 - 34 + 1.
    const float t1 = 103.0f;
    EXPECT_FLOAT_EQ(in->clippedShare, t1 / 136);
    // Each counted pixel weighs 2 / (136 + T), here 2 / 239. The top bin counts as one pixel and
    // bin 2 as 34. When nothing is held back T is 136 and the weight is the plain 1 / 136, which
    // is why the second run below gets exact quarters.
    EXPECT_FLOAT_EQ(in->thumbHistB[15], 2.0f / (136 + t1));
    EXPECT_FLOAT_EQ(in->thumbHistB[2], 34 * 2.0f / (136 + t1));
    EXPECT_EQ(in->thumbHistB[20], 0.0f);  // no tail model at q = 1
    // 64 bins and q = 1/2: luma 8192 counts in bin 4 of B, 40000 in bin 19,
    // and the tail from bin 32 up follows the model with the quarter left.
    t.s.lumaBins = 64;
    ComputeThumbnailHistogram(t.s, 1.0f, 0.5f, *in);
    EXPECT_FLOAT_EQ(in->thumbHistA[8], 0.25f);
    EXPECT_FLOAT_EQ(in->thumbHistB[4], 0.25f);
    EXPECT_FLOAT_EQ(in->thumbHistB[19], 0.25f);
    EXPECT_EQ(in->thumbHistB[8], 0.0f);
    EXPECT_FLOAT_EQ(in->clippedShare, 1.0f);
    float tail = 0.0f;
    // Bins 0, 4 and 19 take three quarters, so the tail must add up to the saturated row's
    // quarter. The ratio of two tail bins then checks the model's shape, since the common scale
    // cancels out.
    for (uint32_t i = 32; i < 64; ++i) tail += in->thumbHistB[i];
    EXPECT_NEAR(tail, 0.25f, 1e-6);
    EXPECT_FLOAT_EQ(in->thumbHistB[40] / in->thumbHistB[63], 0.00733f / 0.00391f);
}

TEST(Ltm53Input, FacesWeighTheirCellsMostAndTheRestByDistance) {
    sLTMFaceData f{};
    f.descr.word[kFDCountWord] = 3;
    for (uint32_t i = 0; i < 3; ++i)
        f.face[i] = {kFaceBoxes[4 * i], kFaceBoxes[4 * i + 1], kFaceBoxes[4 * i + 2], kFaceBoxes[4 * i + 3]};
    float map[kCcmCells];
    // Tiles of 120 x 90 over 16 columns and 12 rows cover 1920 x 1080.
    ComputeSpatialCCMWeightMap(f, {0.0f, 0.0f, 120.0f, 90.0f}, map);
    for (uint32_t i = 0; i < kCcmCells; ++i) EXPECT_NEAR(map[i], kFaceMap[i], 1e-5) << i;
    // Faces past the tenth add nothing; no faces or no tile size, no weights.
    f.descr.word[kFDCountWord] = 12;
    // The added faces repeat face 0, and the expected map is still that of three faces, so a
    // duplicate must not raise a weight.
    for (uint32_t i = 3; i < kMaxFaces; ++i) f.face[i] = f.face[0];
    float again[kCcmCells];
    ComputeSpatialCCMWeightMap(f, {0.0f, 0.0f, 120.0f, 90.0f}, again);
    for (uint32_t i = 0; i < kCcmCells; ++i) EXPECT_NEAR(again[i], kFaceMap[i], 1e-5) << i;
    // The map still holds the weights of the first call, so the function has to clear it even when
    // it has nothing to compute.
    ComputeSpatialCCMWeightMap(f, {0.0f, 0.0f, 0.0f, 90.0f}, map);
    for (float v : map) EXPECT_EQ(v, 0.0f);
    f.descr.word[kFDCountWord] = 0;
    ComputeSpatialCCMWeightMap(f, {0.0f, 0.0f, 120.0f, 90.0f}, map);
    for (float v : map) EXPECT_EQ(v, 0.0f);
}

TEST(Ltm53Input, FlashGridReducesToTheWeightMap) {
    float map[kCcmCells];
    CalculateSpatialCCMWeightMapForLEDFlash(kFlashGrid, 0.75f, map);
    for (uint32_t i = 0; i < kCcmCells; ++i) EXPECT_NEAR(map[i], kFlashMap[i], 1e-6) << i;
    const uint16_t zero[256] = {};
    // An empty grid must overwrite the earlier weights with zeros, even at full strength.
    CalculateSpatialCCMWeightMapForLEDFlash(zero, 1.0f, map);
    for (float v : map) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace camtest
