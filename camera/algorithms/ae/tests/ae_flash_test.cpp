// The exposure core's flash sequence: the snapshots and the flash
// sequence's frame heights, the main flash's prediction from what the
// pre-flash added, the flash frame's exposure within the flash's limits,
// the three frames back, the restore and the host's manual flash exposure.
#include <string.h>

#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using aecore::CAEAFE;

// A core on the simulated sensor's mode that has run one frame of the
// given level: its luma matrix and lux are that frame's.
struct FlashCore {
    AEFrame f;
    CAEAFE ae{"AEDev00", nullptr, 0};
    FlashCore() {
        EXPECT_EQ(ae.SetEITBoundaries(0, &SimModeRef()), 0);
        EXPECT_EQ(ae.UpdateEITBoundaries(0), 0);
    }
    static const aecore::sEITParams& SimModeRef() {
        static const aecore::sEITParams m = SimMode();
        return m;
    }
    void Frame(uint32_t level) {
        f.fill(level, level, level);
        ae.SetStats(&f.in, &f.st);
        ae.Process(CAEAFE::kDefaultFlicker);
    }
    // The pre-flash snapshot of a given exposure and gains.
    void Preflash(uint64_t exposure, uint16_t a, uint16_t d) {
        ae.curExpParams.exposure = exposure;
        ae.curExpParams.analogGain = a;
        ae.curExpParams.digitalGain = d;
        ae.curExpParams.currentEIT = aecore::ComputeEIT(ae.curExpParams, 256);
        ae.StoreAEParamsWithPreflash();
    }
    void Params(uint32_t least, uint32_t ratio, uint32_t maxExposure, uint32_t maxA, uint32_t maxD) {
        const uint32_t w[CAEAFE::kMainFlashWords] = {0, 200, least, 0, ratio, maxExposure, maxA, maxD};
        ae.SetMainFlashParamsSet(w);
    }
};

TEST(AEFlash, TheFlashFramesExposureFollowsTheRatioWithinItsLimits) {
    struct Case {
        const char* what;
        uint32_t ratio;
        uint64_t exposure;
        uint16_t a, d;
        uint32_t maxExposure;
        uint64_t wantExposure;
        uint16_t wantA, wantD;
    };
    const Case cases[] = {
        {"1.0 leaves the pre-flash exposure", 256, 480000, 512, 256, 0, 480000, 512, 256},
        {"4.0 at half the analogue cap: both gains double", 1024, 480000, 1024, 256, 0, 480000, 2048, 512},
        {"0.5: the digital gain goes first", 128, 480000, 512, 512, 0, 480000, 512, 256},
        {"0.25: then the analogue gain", 64, 480000, 512, 512, 0, 480000, 256, 256},
        {"1/16: then the exposure", 16, 480000, 512, 512, 0, 120000, 256, 256},
        {"past the longest exposure the rest goes to gain", 256, 480000, 256, 256, 240000, 240000, 512, 256},
    };
    Camera c;
    std::vector<aecore::sAEMetaData> got;
    c.run([&] {
        for (const Case& t : cases) {
            FlashCore k;
            k.Params(1, 0, t.maxExposure, 2048, 1024);
            k.Preflash(t.exposure, t.a, t.d);
            aecore::sAEMetaData md{};
            k.ae.AdjustEITParams(&md, t.ratio);
            got.push_back(md);
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].exposure, cases[i].wantExposure) << cases[i].what;
        EXPECT_EQ(got[i].analogGain, cases[i].wantA) << cases[i].what;
        EXPECT_EQ(got[i].digitalGain, cases[i].wantD) << cases[i].what;
        EXPECT_EQ(got[i].flashPowerFraction, 0u) << cases[i].what;
    }
}

// No pre-flash was asked: nothing measured what the flash adds, so the
// flash frame keeps the flash-off exposure (or the running one), whatever
// ratio the prediction left; never the empty snapshot's nothing.
TEST(AEFlash, WithoutAPreflashTheFlashFrameKeepsTheFlashOffExposure) {
    Camera c;
    c.run([&] {
        FlashCore k;
        k.Params(1, 0, 0, 2048, 1024);
        k.ae.curExpParams.exposure = 399840;
        k.ae.curExpParams.analogGain = 0x130;
        k.ae.curExpParams.digitalGain = 256;
        aecore::sAEMetaData running{};
        k.ae.AdjustEITParams(&running, 1024);
        EXPECT_EQ(running.exposure, 399840u);
        EXPECT_EQ(running.analogGain, 0x130);
        k.ae.StoreAEParamsWithFlashOff();
        k.ae.curExpParams.exposure = 1000;  // the flash's own settings since
        aecore::sAEMetaData off{};
        k.ae.AdjustEITParams(&off, 64);
        EXPECT_EQ(off.exposure, 399840u);
        EXPECT_EQ(off.analogGain, 0x130);
        EXPECT_EQ(off.digitalGain, 256);
        EXPECT_EQ(off.flashPowerFraction, 0u);
    });
}

// Exposure and gains at their least and still too bright: the flash's
// power comes down instead.
TEST(AEFlash, TooBrightAtTheLeastExposureLowersTheFlashPower) {
    Camera c;
    c.run([&] {
        FlashCore k;
        k.Params(100, 0, 0, 2048, 1024);  // at least 100 lines of 480 ticks
        k.Preflash(96000, 256, 256);      // 200 lines
        k.ae.flash.flashPart = 400;
        k.ae.flash.predicted = 500;
        aecore::sAEMetaData md{};
        k.ae.AdjustEITParams(&md, 64);  // a quarter: 50 lines, under the least
        EXPECT_EQ(md.exposure, 48000u);
        // r' = 0.5: p = 250, q = 400 - 500 + 250 = 150, 150 / 400 of full power.
        EXPECT_EQ(md.flashPowerFraction, 96u);
        EXPECT_LT(md.flashPowerFraction, 256u);
        // The least exposure ratio holds the ratio up.
        k.Params(100, 256, 0, 2048, 1024);
        aecore::sAEMetaData held{};
        k.ae.AdjustEITParams(&held, 64);
        EXPECT_EQ(held.exposure, 96000u);
        EXPECT_EQ(held.flashPowerFraction, 0u);
    });
}

TEST(AEFlash, ThePredictionWeighsWhatThePreflashAdded) {
    Camera c;
    c.run([&] {
        FlashCore k;
        k.Params(1, 0, 0, 0, 0);
        k.Frame(40);
        k.ae.StoreAEParamsWithFlashOff();
        const uint32_t offLux = k.ae.flash.flashOff.luxLevel;
        // r1 and r2 only, without an evaluation.
        k.ae.GetBrightnessDiff(512, 512, false, 0, 0);
        EXPECT_EQ(k.ae.flash.r1, 512u);
        EXPECT_EQ(k.ae.flash.predicted, 0.0f);

        // The same frame again: the pre-flash added nothing (and the flash
        // part says so, not the last evaluation's).
        k.ae.StoreAEParamsWithPreflash();
        k.ae.flash.flashPart = 999;
        k.ae.GetBrightnessDiff(256, 256, true, 0, 0);
        EXPECT_EQ(k.ae.flash.flashPart, 0.0f);
        const uint32_t least = 1024 / (k.ae.numTilesX * k.ae.numTilesY);
        for (uint32_t r = 0; r < k.ae.numTilesY; ++r)
            for (uint32_t col = 0; col < k.ae.numTilesX; ++col) ASSERT_EQ(k.ae.flash.weights[r][col], least);
        uint32_t predicted = 0, part = 0;
        k.ae.GetMainFlashBrightnessInfo(predicted, part);
        const uint32_t offTile = k.ae.flash.predictedLuma[0][0];
        EXPECT_EQ(predicted, offTile);
        EXPECT_EQ(k.ae.flash.flashOffBrightness, static_cast<float>(offLux));

        // A pre-flash that lights the upper half only, in a dim room: those
        // tiles weigh most (twice the least each, within the spread of 16).
        k.ae.flash.flashOff.luxLevel = 50;
        for (uint32_t i = 0; i < AEFrame::kTiles * AEFrame::kTiles / 2; ++i) {
            k.f.tiles[i].R[0] *= 3;
            k.f.tiles[i].G[0] *= 3;
            k.f.tiles[i].B[0] *= 3;
        }
        k.ae.SetStats(&k.f.in, &k.f.st);
        k.ae.EstimateCurrentBrightness();
        k.ae.StoreAEParamsWithPreflash();
        k.ae.GetBrightnessDiff(512, 256, true, 0, 0);
        EXPECT_NEAR(k.ae.flash.weights[0][0], 2 * least, 1);
        EXPECT_EQ(k.ae.flash.weights[k.ae.numTilesY - 1][0], least);
        EXPECT_GT(k.ae.flash.predictedLuma[0][0], k.ae.flash.predictedLuma[k.ae.numTilesY - 1][0]);
        EXPECT_GT(k.ae.flash.share[0][0], 0);
        EXPECT_EQ(k.ae.flash.share[k.ae.numTilesY - 1][0], 0);
        EXPECT_GT(k.ae.flash.weightedPredicted, 0.0f);
        EXPECT_EQ(k.ae.flash.target, 200u);  // the main flash's own target
        EXPECT_GT(k.ae.flash.flashPart, 0.0f);
        EXPECT_LT(k.ae.flash.flashPart, k.ae.flash.predicted);
    });
}

// With slow sync in use the flash frame takes the decision's exposure,
// gain and flash time, SIFR turning off.
TEST(AEFlash, ASlowSyncFlashFrameTakesTheDecisionsSetting) {
    Camera c;
    aecore::sAEMetaData md{};
    aecore::EITUpdateParams after{};
    c.run([&] {
        FlashCore k;
        k.Params(1, 0, 0, 0, 0);
        k.Preflash(480000, 256, 256);
        k.ae.flash.slowSyncInUse = 1;
        k.ae.slowSyncResult.flashTime = 240000;  // 10 ms
        k.ae.slowSyncResult.exposure = 2400000;  // 100 ms
        k.ae.slowSyncResult.gain = 512;
        k.ae.AdjustParamsForMainFlash(&md);
        after = k.ae.curExpParams;
    });
    EXPECT_EQ(md.fireFlag, 1);
    EXPECT_EQ(md.flashValue, 10000u);
    EXPECT_EQ(md.exposure, 2400000u);
    EXPECT_EQ(md.exposureUs, 100000u);
    EXPECT_EQ(md.analogGain, 512);
    EXPECT_EQ(md.digitalGain, 256);
    EXPECT_EQ(md.vFrameSize, 5000u);  // 2,400,000 / 480
    EXPECT_EQ(md.sifrTurningOff, 1);
    EXPECT_EQ(after.exposure, 2400000u);
    EXPECT_EQ(after.currentEIT, 4800000u);
}

// Face metering (mode 3): the face and the scene each lit as the
// pre-flash lit them, blended by the face's weight (5 x 32 of 1024); a
// blended pre-flash brightness of 4.5 and a face contribution of 15 give
// gains of 1.15 and 0.85 on the pre-flash's target; without a face the
// scene alone, a dark one raising the target (1.15 at 10).
TEST(AEFlash, FaceMeteringPredictsTheFaceAndTheScene) {
    Camera c;
    c.run([&] {
        FlashCore k;
        k.Params(1, 0, 0, 0, 0);
        // EIT 3,624,960 at the mode factor 1.0 reads a value as its lux.
        auto snap = [](CAEAFE::sFlashAEParams& s, uint32_t scene, uint32_t face, uint32_t weight) {
            s.taken = 1;
            s.currentEIT = 3624960;
            s.modeFactor = 256;
            s.nonFilter.sceneAverage = scene;
            s.nonFilter.faceAverage = face;
            s.nonFilter.faceWeight = weight;
            s.nonFilter.aeTarget = 100;
        };
        k.ae.SetMeteringMode(3);
        snap(k.ae.flash.flashOff, 2, 3, 32);
        snap(k.ae.flash.preflash, 2, 18, 32);
        k.ae.GetBrightnessDiff(256, 256, true, 0, 0);
        EXPECT_NEAR(k.ae.flash.preflashBrightness, 4.5f, 1e-3f);
        EXPECT_NEAR(k.ae.flashG1, 1.15f, 1e-4f);
        EXPECT_NEAR(k.ae.flashG2, 0.85f, 1e-4f);
        EXPECT_EQ(k.ae.flash.target, 97u);  // 1.15 x 0.85 x 100
        EXPECT_NEAR(k.ae.flash.flashPart, k.ae.flash.predicted - k.ae.flash.flashOffBrightness, 1e-3f);
        snap(k.ae.flash.flashOff, 4, 0, 0);
        snap(k.ae.flash.preflash, 10, 0, 0);
        k.ae.GetBrightnessDiff(512, 256, true, 0, 0);
        EXPECT_NEAR(k.ae.flashG1, 1.15f, 1e-4f);
        EXPECT_EQ(k.ae.flashG2, 1.0f);
        EXPECT_NEAR(k.ae.flash.predicted, 4 + 2.0f * 6 + 0.5f, 1e-3f);
        // A bright pre-flash frame keeps the target; the curve's last caps it.
        snap(k.ae.flash.preflash, 40, 0, 0);
        k.ae.flash.preflash.nonFilter.aeTarget = 250;
        k.ae.GetBrightnessDiff(256, 256, true, 0, 0);
        EXPECT_EQ(k.ae.flashG1, 1.0f);
        EXPECT_EQ(k.ae.flash.target, 184u);
    });
}

// The flash-off average again with the faces: none over the window leaves
// it; a face over the whole window weighs its full 1024 (at most the
// given weight) with the luma under it.
TEST(AEFlash, TheFlashOffAverageTakesTheFacesAgain) {
    Camera c;
    c.run([&] {
        CAEAFE ae{"AEDev00", nullptr, 0};
        CAEAFE::sCIspFDProcDescr d{};
        int32_t rects[CAEAFE::kFaceRects][4] = {};
        uint32_t luma[aecore::kAvgGrid][aecore::kAvgGrid];
        for (auto& row : luma)
            for (uint32_t& v : row) v = 300;
        uint32_t face = 7;
        EXPECT_EQ(ae.ReCalculateLODOffAverage(100, d, rects, luma, 0, 0, 640, 480, 16, 16, 1024, &face), 100u);
        EXPECT_EQ(face, 0u);
        d.w[6] = 1;
        rects[0][0] = 700;  // right of the window
        rects[0][2] = rects[0][3] = 100;
        EXPECT_EQ(ae.ReCalculateLODOffAverage(100, d, rects, luma, 0, 0, 640, 480, 16, 16, 1024, &face), 100u);
        rects[0][0] = 0;
        rects[0][2] = 640;
        rects[0][3] = 480;
        EXPECT_EQ(ae.ReCalculateLODOffAverage(100, d, rects, luma, 0, 0, 640, 480, 16, 16, 1024, &face), 300u);
        EXPECT_EQ(face, 300u);
        EXPECT_EQ(ae.ReCalculateLODOffAverage(100, d, rects, luma, 0, 0, 640, 480, 16, 16, 512, &face), 200u);
        d.w[6] = 0xFFFFFFFF;  // held to the ten rectangles
        EXPECT_EQ(ae.ReCalculateLODOffAverage(100, d, rects, luma, 0, 0, 640, 480, 16, 16, 1024, &face), 300u);
    });
}

// Under face metering, faces that the flash-off frame did not have take
// the flash-off average again, weighed at most the face metering's
// maximum face weight (parameter 8): a face over the whole window at 1024
// gives its luma (300), at 512 half of it with the old average (100), at
// 0 the old average.
TEST(AEFlash, FacesSeenOnlyUnderThePreflashWeighAtMostTheMaximumFaceWeight) {
    const struct {
        int16_t maxWeight;
        uint32_t average;
    } cases[] = {{1024, 300}, {512, 200}, {0, 100}};
    for (const auto& t : cases) {
        Camera c;
        uint32_t average = 0, face = 0;
        c.run([&] {
            FlashCore k;
            k.Params(1, 0, 0, 0, 0);
            k.Frame(40);
            k.ae.SetMeteringMode(3);
            aecore::sCAEFDExposureParameters p{};
            p.maxFaceWeight = t.maxWeight;
            k.ae.SetFDMeteringParams(&p);
            for (CAEAFE::sFlashAEParams* s : {&k.ae.flash.flashOff, &k.ae.flash.preflash}) {
                s->taken = 1;
                s->currentEIT = 3624960;
                s->modeFactor = 256;
                s->nonFilter.aeAverage = 100;
                s->nonFilter.aeTarget = 100;
            }
            k.ae.flash.preflash.nonFilter.faceWeight = 32;
            for (auto& row : k.ae.flash.flashOffLuma)
                for (uint32_t& v : row) v = 300;
            k.ae.flashFaceCount = 1;
            k.ae.fd.descr.w[6] = 1;
            const int32_t whole = static_cast<int32_t>(1u << (k.f.st.commonShift & 31));  // the whole frame
            k.ae.fd.rects[0][0] = k.ae.fd.rects[0][1] = 0;
            k.ae.fd.rects[0][2] = k.ae.fd.rects[0][3] = whole;
            k.ae.GetBrightnessDiff(256, 256, true, 0, 0);
            average = k.ae.flash.flashOff.nonFilter.aeAverage;
            face = k.ae.flash.flashOff.nonFilter.faceAverage;
        });
        EXPECT_EQ(average, t.average) << t.maxWeight;
        EXPECT_EQ(face, 300u) << t.maxWeight;
    }
}

// The prediction's centre weights go on the overlay as "flWght" (16 x 16
// words, grey) under debug bit 5 only.
TEST(AEFlash, ThePredictionsWeightMapIsShownUnderDebugBitFive) {
    Camera c;
    c.run([&] {
        COverlayService o;
        for (const bool shown : {false, true}) {
            FlashCore k;
            k.Params(1, 0, 0, 0, 0);
            k.Frame(40);
            k.ae.StoreAEParamsWithFlashOff();
            k.Preflash(480000, 256, 256);
            if (shown) k.ae.debugFlags |= 1u << 5;
            k.ae.GetBrightnessDiff(256, 256, true, 0, 0);
            const sOverlayMapSlot* m = nullptr;
            for (const sOverlayMapSlot& s : o.Record(0)->maps)
                if (s.data && s.name && strcmp(s.name, "flWght") == 0) m = &s;
            ASSERT_EQ(m != nullptr, shown);
            if (!m) continue;
            EXPECT_EQ(m->data, &k.ae.flash.overlay[0][0]);
            EXPECT_EQ(m->stride, 16);
            EXPECT_EQ(m->columns, 16);
            EXPECT_EQ(m->rows, 16);
            EXPECT_EQ(m->type, eDebugOverlay_genU32);
            EXPECT_EQ(m->mode, eDebugOverlay_mapAutoGrey);
        }
        for (const sOverlayMapSlot& s : o.Record(0)->maps) EXPECT_EQ(s.data, nullptr);  // gone with the core
    });
}

TEST(AEFlash, TheFlashWeightsSpreadNarrowsWithTheFlashOffLux) {
    const struct { uint32_t lux, spread; } cases[] = {{50, 16}, {100, 16}, {300, 12}, {500, 8}, {1000, 1}, {5000, 1}};
    Camera c;
    std::vector<uint32_t> most;
    c.run([&] {
        for (const auto& t : cases) {
            FlashCore k;
            k.Frame(40);
            k.ae.StoreAEParamsWithFlashOff();
            k.ae.flash.flashOff.luxLevel = t.lux;
            // One tile takes all the flash.
            k.f.tiles[0].G[0] *= 8;
            k.ae.SetStats(&k.f.in, &k.f.st);
            k.ae.EstimateCurrentBrightness();
            k.ae.StoreAEParamsWithPreflash();
            k.ae.GetBrightnessDiff(256, 256, true, 0, 0);
            uint32_t m = 0;
            for (uint32_t r = 0; r < k.ae.numTilesY; ++r)
                for (uint32_t col = 0; col < k.ae.numTilesX; ++col)
                    m = k.ae.flash.weights[r][col] > m ? k.ae.flash.weights[r][col] : m;
            most.push_back(m * k.ae.numTilesX * k.ae.numTilesY / 1024);
        }
    });
    ASSERT_EQ(most.size(), std::size(cases));
    for (size_t i = 0; i < most.size(); ++i) EXPECT_EQ(most[i], cases[i].spread) << cases[i].lux;
}

TEST(AEFlash, ABrightScenePredictsFromTheLux) {
    Camera c;
    c.run([&] {
        FlashCore k;
        k.Params(1, 0, 0, 0, 0);
        k.ae.PropertyWrite(267, 100);
        k.ae.flash.flashOff.luxLevel = 10;
        k.ae.flash.flashOff.taken = 1;
        k.ae.flash.preflash.luxLevel = 200;
        k.ae.GetBrightnessDiff(512, 256, true, 0, 0);
        // m = 200 x 256 + 256 - 160; flash part = (m - 2560) x 2 / 256.
        const float m = 200 * 256 + 256 - 160;
        EXPECT_FLOAT_EQ(k.ae.flash.preflashBrightness, m);
        EXPECT_FLOAT_EQ(k.ae.flash.flashPart, (m - 2560) * 2 / 256);
        EXPECT_FLOAT_EQ(k.ae.flash.predicted, (m - 2560) * 2 / 256 + 10);
        EXPECT_EQ(k.ae.flash.target, 200u);
    });
}

// Flash-off 40 ms at 1x; the pre-flash frame and the main flash: the three
// frames back carry the pre-flash exposure, the flash frame's and the one
// from before the pre-flash.
TEST(AEFlash, TheMainFlashWritesThreeFramesBackAndTheRestoreReturns) {
    Camera c;
    c.run([&] {
        FlashCore k;
        k.Params(1, 0, 0, 4096, 1024);
        k.ae.PropertyWrite(336, 0x10123);
        uint32_t control = 0;
        k.ae.PropertyRead(336, &control);
        EXPECT_EQ(control, 0x10123u);
        k.Frame(40);
        const aecore::EITUpdateParams before = k.ae.curExpParams;
        k.ae.PrepareForPreflash();
        k.ae.StoreAEParamsWithFlashOff();
        EXPECT_EQ(k.ae.flash.mainFlashPending, 1);
        k.Preflash(480000, 256, 256);
        k.ae.flash.predicted = 0;  // no prediction: the pre-flash exposure as it is
        aecore::sAEMetaDataExt ext{};
        k.ae.AdjustParamsForMainFlash(&ext);
        EXPECT_EQ(ext.exposure, 480000u);
        EXPECT_EQ(ext.fireFlag, 1);
        EXPECT_EQ(ext.flashValue, 0x123u);
        EXPECT_EQ(ext.exposureUs, 20000u);
        EXPECT_EQ(ext.timingWords[0], 1000u);
        EXPECT_EQ(ext.timingWords[1], 3600u);
        EXPECT_EQ(ext.sifrEnable, 0u);
        EXPECT_EQ(k.ae.flash.mainFlashPending, 0);
        EXPECT_EQ(k.ae.flash.applied, 1);
        ext.updateFlags = 0x5F;
        k.ae.AddRestoreParamsForMainFlash(&ext);
        EXPECT_EQ(ext.bracketKind, 101);
        EXPECT_EQ(ext.bracketingActive, 1);
        EXPECT_EQ(ext.bracketCount, 3);
        const auto& e = ext.cameras[0].entries;
        EXPECT_EQ(e[0].exposure, 480000u);
        EXPECT_EQ(e[0].updateFlags, 0x5F);
        EXPECT_EQ(e[1].updateFlags, 0x5E);
        EXPECT_EQ(e[1].exposure, ext.exposure);
        EXPECT_EQ(e[1].residualGain, 256u);
        EXPECT_EQ(e[2].exposure, before.exposure);
        EXPECT_EQ(e[2].analogGain, before.analogGain);
        for (uint8_t i = 0; i < 3; ++i) {
            EXPECT_EQ(e[i].bracketType, 101);
            EXPECT_EQ(e[i].bracketBytes[0], i);
            EXPECT_EQ(e[i].bracketEITRatio, 256u);
        }
        EXPECT_EQ(e[0].bracketBytes[1], 1);
        EXPECT_EQ(e[2].bracketBytes[2], 1);

        aecore::sAEMetaDataExt back{};
        k.ae.RestoreFlashOffAEParams(&back, nullptr, nullptr);
        EXPECT_EQ(k.ae.curExpParams.exposure, before.exposure);
        EXPECT_EQ(k.ae.curExpParams.currentEIT, before.currentEIT);
        EXPECT_EQ(back.exposure, before.exposure);
        EXPECT_EQ(back.bracketingActive, 0);
        EXPECT_FALSE(k.ae.isStable);
        EXPECT_EQ(k.ae.flash.applied, 0);
        EXPECT_EQ(k.ae.flash.mainFlashPending, 0);
    });
}

// The frame after the flash takes the pre-flash frame's SIFR part (SIFR
// off, turning off on a SIFR sensor), none at all with SIFR switched off;
// the frame before the pre-flash keeps its own. The restore clears the
// lens-move count with the bracket counts.
TEST(AEFlash, TheFrameAfterTheFlashHasNoSifrWithSifrSwitchedOff) {
    Camera c;
    c.run([&] {
        for (uint32_t control : {0u, 1u}) {
            FlashCore k;
            k.Params(1, 0, 0, 4096, 1024);
            k.ae.PropertyWrite(288, control);
            k.Frame(40);
            k.ae.PrepareForPreflash();
            k.ae.StoreAEParamsWithFlashOff();
            k.Preflash(480000, 256, 256);
            for (CAEAFE::sFlashAEParams* s : {&k.ae.flash.preflash, &k.ae.flash.prePreflash}) {
                s->sifrExposure = 120000, s->sifrWeight = 0.25f, s->sifrAnalogGain = s->sifrDigitalGain = 512;
                s->sifrRdOffset = 816, s->sifrEnable = 1;
            }
            k.ae.flash.predicted = 0;
            aecore::sAEMetaDataExt ext{};
            k.ae.AdjustParamsForMainFlash(&ext);
            k.ae.AddRestoreParamsForMainFlash(&ext);
            const aecore::EITUpdateParams& after = ext.cameras[0].entries[0];
            EXPECT_EQ(after.exposure, 480000u) << control;
            EXPECT_EQ(after.sifrEnable, 0u) << control;
            EXPECT_EQ(after.sifrExposure, control ? 0u : 120000u) << control;
            EXPECT_EQ(after.sifrRdOffset, control ? 0u : 816u) << control;
            EXPECT_EQ(after.sifrAnalogGain, control ? 0 : 512) << control;
            EXPECT_EQ(after.sifrWeight, control ? 0.0f : 0.25f) << control;
            EXPECT_EQ(ext.cameras[0].entries[2].sifrExposure, 120000u) << control;
            EXPECT_EQ(ext.cameras[0].entries[2].sifrEnable, 1u) << control;
            ext.lensMoveCount = 2;
            k.ae.RestoreFlashOffAEParams(&ext, nullptr, nullptr);
            EXPECT_EQ(ext.lensMoveCount, 0) << control;
            EXPECT_EQ(ext.bracketCount, 0) << control;
        }
    });
}

TEST(AEFlash, WithoutAFlashOffExposureNothingIsPredicted) {
    Camera c;
    c.run([&] {
        FlashCore k;
        k.Params(1, 0, 0, 0, 0);
        k.Frame(40);
        k.ae.StoreAEParamsWithPreflash();
        k.ae.GetBrightnessDiff(256, 256, true, 0, 0);
        EXPECT_EQ(k.ae.flash.predicted, 0.0f);
        // So the flash frame keeps the pre-flash exposure.
        aecore::sAEMetaData md{};
        k.ae.AdjustParamsForMainFlash(&md);
        EXPECT_EQ(md.exposure, k.ae.flash.preflash.exposure);
        EXPECT_EQ(md.analogGain, k.ae.flash.preflash.analogGain);
    });
}

// With the dynamic SIFR readout offset a paired camera's frame turning
// SIFR off reads out no earlier than its sensor's least offset, and each
// SIFR frame after it no earlier than the frame before left it.
TEST(AEFlash, APairedCamerasSifrReadoutFollowsTheFrameBefore) {
    Camera c;
    c.run([&] {
        CAEAFE paired("AEDev01", nullptr, 1);
        aecore::sEITParams m = SimMode();
        m.minSifrOffset = 300;
        m.sifrOffsetGranularity = 8;
        ASSERT_EQ(paired.SetEITBoundaries(0, &m), 0);
        ASSERT_EQ(paired.UpdateEITBoundaries(0), 0);
        paired.PropertyWrite(283, 1);
        aecore::sAEMetaDataExt ext{};
        ext.bracketCount = 3;
        aecore::EITUpdateParams* e = ext.cameras[0].entries;
        for (int k = 0; k < 3; ++k) {
            e[k].vFrameSize = 1632, e[k].exposure = 480000, e[k].analogGain = e[k].digitalGain = 256;
            e[k].residualGain = e[k].auxGain = 256;
        }
        e[0].sifrTurningOff = 1;  // the frame after the flash: SIFR going off
        e[1].sifrEnable = 1, e[1].sifrExposure = m.lineLength * 400, e[1].sifrAnalogGain = 256;
        e[2].sifrEnable = 1, e[2].sifrExposure = m.lineLength * 10, e[2].sifrAnalogGain = 256;
        ASSERT_EQ(paired.GenerateSlaveFlashBracketingParams(&ext, 1, m.pixelClock, 1.0f), 0);
        const aecore::EITUpdateParams* b = ext.cameras[1].entries;
        EXPECT_EQ(b[0].sifrRdOffset, 304u);
        EXPECT_EQ(b[1].sifrRdOffset, 400u);
        // A short SIFR exposure alone would read out at the sensor's least.
        EXPECT_EQ(b[2].sifrRdOffset, b[1].sifrRdOffset);
    });
}

// A paired camera of twice the master's clock gets twice the ticks for
// the same exposure time, its gain by the sensitivity within its cap.
TEST(AEFlash, APairedCameraTakesTheFlashFramesInItsClock) {
    Camera c;
    c.run([&] {
        FlashCore master;
        CAEAFE paired("AEDev01", nullptr, 1);
        aecore::sEITParams m = SimMode();
        m.pixelClock = 48000000;
        ASSERT_EQ(paired.SetEITBoundaries(0, &m), 0);
        ASSERT_EQ(paired.UpdateEITBoundaries(0), 0);
        master.Frame(40);
        master.ae.PrepareForPreflash();
        master.ae.StoreAEParamsWithFlashOff();
        master.Preflash(480000, 512, 256);
        aecore::sAEMetaDataExt ext{};
        master.ae.AdjustParamsForMainFlash(&ext);
        ext.updateFlags = 0x5F;
        master.ae.AddRestoreParamsForMainFlash(&ext);
        ext.cameras[1].channel = 1;
        EXPECT_EQ(paired.GenerateSlaveFlashBracketingParams(&ext, 1, 24000000, 2.0f), 0);
        for (int k = 0; k < 3; ++k) {
            const aecore::EITUpdateParams &a = ext.cameras[0].entries[k], &b = ext.cameras[1].entries[k];
            EXPECT_EQ(b.exposure, 2 * a.exposure) << k;
            const uint32_t want = 2u * a.analogGain < paired.maxHighAGC ? 2u * a.analogGain : paired.maxHighAGC;
            EXPECT_EQ(b.analogGain, want) << k;
            EXPECT_EQ(b.updateFlags, 0x5E) << k;
            EXPECT_EQ(b.bracketBytes[0], k) << k;
            EXPECT_GT(b.vFrameSize, 0u) << k;
        }
        EXPECT_EQ(ext.cameras[1].entries[2].bracketBytes[2], 1);
        // No camera 0 or past the blocks, no clock: nothing written.
        aecore::sAEMetaDataExt none{};
        none.bracketCount = 3;
        EXPECT_EQ(paired.GenerateSlaveFlashBracketingParams(&none, 3, 24000000, 2.0f), -1);
        EXPECT_EQ(paired.GenerateSlaveFlashBracketingParams(&none, 0, 24000000, 2.0f), -1);
        EXPECT_EQ(paired.GenerateSlaveFlashBracketingParams(&none, 1, 0, 2.0f), -1);
        none.bracketCount = 14;  // past a block's 13
        EXPECT_EQ(paired.GenerateSlaveFlashBracketingParams(&none, 1, 24000000, 2.0f), -1);
        none.bracketCount = 13;
        none.cameras[0].entries[12].exposure = 4800;
        EXPECT_EQ(paired.GenerateSlaveFlashBracketingParams(&none, 2, 24000000, 2.0f), 0);
        EXPECT_EQ(none.cameras[2].entries[12].exposure, 9600u);
        EXPECT_EQ(none.cameras[1].entries[0].updateFlags, 0);
    });
}

TEST(AEFlash, ARestoreBeforeAnySnapshotChangesNothing) {
    Camera c;
    c.run([&] {
        FlashCore k;
        k.Frame(40);
        const aecore::EITUpdateParams now = k.ae.curExpParams;
        const uint32_t factor = k.ae.evMinusFactor;
        k.ae.RestoreFlashOffAEParams(nullptr, nullptr, nullptr);
        EXPECT_EQ(k.ae.curExpParams.exposure, now.exposure);
        EXPECT_EQ(k.ae.curExpParams.currentEIT, now.currentEIT);
        EXPECT_EQ(k.ae.evMinusFactor, factor);
    });
}

// The flash sequence's frame-height limit: at most the least height fixes
// the frame, between the two it caps it, at the longest it does nothing;
// the restore takes the heights back.
TEST(AEFlash, TheFlashSequencesFrameHeightLimit) {
    const struct {
        uint32_t limit, lo, hi;
        uint8_t changed;
    } cases[] = {
        {1000, 1000, 1000, 1}, {2000, 2000, 2000, 1}, {3000, 2000, 3000, 1}, {4000, 2000, 4000, 0}, {0, 2000, 4000, 0}};
    Camera c;
    c.run([&] {
        for (const auto& t : cases) {
            FlashCore k;
            k.ae.SetVirtualFrameSize(2000, 4000, 0);
            const uint32_t w[CAEAFE::kMainFlashWords] = {0, 200, 1, t.limit, 0, 0, 0, 0};
            k.ae.SetMainFlashParamsSet(w);
            k.Frame(40);
            k.ae.PrepareForPreflash();
            k.ae.StoreAEParamsWithFlashOff();
            EXPECT_EQ(k.ae.virtFrmHeight, t.lo) << t.limit;
            EXPECT_EQ(k.ae.maxVirtFrmHeight, t.hi) << t.limit;
            EXPECT_EQ(k.ae.flash.frameSizeChanged, t.changed) << t.limit;
            k.ae.RestoreFlashOffAEParams(nullptr, nullptr, nullptr);
            EXPECT_EQ(k.ae.virtFrmHeight, 2000u) << t.limit;
            EXPECT_EQ(k.ae.maxVirtFrmHeight, 4000u) << t.limit;
        }
    });
}

TEST(AEFlash, TheHostsManualFlashExposureIsHeldTo300ms) {
    Camera c;
    c.run([&] {
        FlashCore k;
        k.Frame(40);
        aecore::sAEMetaData md{};
        md.vFrameSize = 10;
        k.ae.ManualFlashExposureOverride(&md);  // none set: nothing
        EXPECT_EQ(md.exposure, 0u);
        const CAEAFE::sAEFlashManualExposure m{1, 0, 500000, 512, 384};
        k.ae.SetManualFlashExposure(&m);
        k.ae.ManualFlashExposureOverride(&md);
        EXPECT_EQ(k.ae.flash.manual.manualITime, 300000u);
        EXPECT_EQ(md.exposure, 24000000ull * 3 / 10);
        EXPECT_EQ(md.exposureUs, 300000u);
        EXPECT_EQ(md.analogGain, 512);
        EXPECT_EQ(md.digitalGain, 384);
        // 15000 lines of the exposure and 3.6 ms (180 lines) to the frame's end.
        EXPECT_EQ(md.vFrameSize, 15000u + 180u);
        EXPECT_EQ(k.ae.curExpParams.vFrameSize, md.vFrameSize);
        EXPECT_EQ(k.ae.flash.applied, 1);
    });
}

}  // namespace
}  // namespace camtest
