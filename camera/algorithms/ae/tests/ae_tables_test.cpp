// Exposure-gain tables, the lookup, the EIT boundaries, the applied
// exposure and the metadata's tile matrix, with the refusals of host input.
#include <string.h>

#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using aecore::sCAEExpGainEntry;
using aecore::sEITParams;

TEST(AETables, HostInputIsCheckedBeforeAnythingIsStored) {
    const struct {
        const char* what;
        uint32_t type, count;
        sCAEExpGainEntry first;
    } cases[] = {
        {"count above 16", 4, 17, {1000000, 256, {}}},
        {"type 2 has no storage", 2, 1, {1000000, 256, {}}},
        {"type 14 has no storage", 14, 1, {1000000, 256, {}}},
        {"type 16", 16, 1, {1000000, 256, {}}},
        {"zero gain", 4, 1, {1000000, 0, {}}},
        {"zero time", 4, 1, {0, 256, {}}},
    };
    Camera c;
    std::vector<int> got;
    std::vector<uint32_t> counts;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        sCAEExpGainEntry entries[17];
        for (auto& e : entries) e = kTable[0];
        for (const auto& t : cases) {
            entries[0] = t.first;
            got.push_back(ae.ExposureGainTableSet(0, t.type, t.count, entries, 1));
            counts.push_back(ae.expGainTable[4]->count);
        }
        sCAEExpGainEntry falling[2] = {{2000000, 256, {}}, {1000000, 512, {}}};
        got.push_back(ae.ExposureGainTableSet(0, 4, 2, falling, 1));
        counts.push_back(ae.expGainTable[4]->count);
        got.push_back(ae.ExposureGainTableSet(0, 4, 3, kTable, 1));
        counts.push_back(ae.expGainTable[4]->count);
    });
    ASSERT_EQ(got.size(), std::size(cases) + 2);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i], -1) << cases[i].what;
        EXPECT_EQ(counts[i], 0u) << cases[i].what;
    }
    EXPECT_EQ(got[std::size(cases)], -1);
    EXPECT_EQ(got.back(), 0);
    EXPECT_EQ(counts.back(), 3u);
    EXPECT_EQ(Camera::count("refused"), std::size(cases) + 1);
}

TEST(AETables, BoundariesWithoutClockOrLineAreRefused) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        sEITParams p = SimMode();
        EXPECT_EQ(ae.SetEITBoundaries(5, &p), -1);
        p.lineLength = 0;
        EXPECT_EQ(ae.SetEITBoundaries(0, &p), -1);
        p = SimMode();
        p.pixelClock = 0;
        EXPECT_EQ(ae.SetEITBoundaries(1, &p), -1);
        EXPECT_EQ(ae.UpdateEITBoundaries(1), -1);  // the record after a reset has no clock
        EXPECT_EQ(ae.UpdateEITBoundaries(5), -1);
        EXPECT_EQ(ae.GetEITBoundaries(5), nullptr);
        EXPECT_EQ(ae.pixelClock, 46700000u);
        p = SimMode();
        ASSERT_EQ(ae.SetEITBoundaries(0, &p), 0);
        ASSERT_EQ(ae.UpdateEITBoundaries(0), 0);
        EXPECT_EQ(ae.virtFrmWidth, 480u);
        EXPECT_EQ(ae.maxIntegration, 480u + 480u * 2000);
        EXPECT_EQ(ae.flickerPeriod, (24000000ull * 32768 + (30u << 16)) / (60u << 16));
        EXPECT_EQ(ae.lines30fps, 24000000u / (480 * 30) + 1);
        // Configurations 2 and 3 scale the previous cap by the heights.
        sEITParams q = SimMode();
        q.maxFrameHeight = 4000;
        ASSERT_EQ(ae.SetEITBoundaries(1, &p), 0);
        ASSERT_EQ(ae.SetEITBoundaries(2, &q), 0);
        ASSERT_EQ(ae.UpdateEITBoundaries(2), 0);
        EXPECT_EQ(ae.maxHighAGC, 2048u);
    });
}

TEST(AETables, LookupSplitsTheEIT) {
    const struct {
        const char* what;
        uint64_t target, exposure;
        uint16_t gain;
    } cases[] = {
        // Not longer than the 200 000-tick half period: whole lines, the gain
        // makes up the rest.
        {"short", 48100, 48000, 257},
        {"one period", 200000, 199680, 256},
        // On the 1x ramp: whole periods below the target.
        {"ramp at 1x", 450000, 400000, 288},
        // Beyond the frame: the longest whole periods that fit, the gain rises.
        {"gain ramp", 1600000, 800000, 512},
        {"capped", 960000ull * 40, 800000, 4096},
    };
    Camera c;
    std::vector<std::pair<uint64_t, uint16_t>> got;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        sEITParams p = SimMode();
        ae.SetEITBoundaries(0, &p);
        ae.UpdateEITBoundaries(0);
        ASSERT_EQ(ae.ExposureGainTableSet(0, 4, 3, kTable, 1), 0);
        for (const auto& t : cases) {
            uint64_t e = 0;
            uint16_t g = 0;
            ASSERT_TRUE(ae.LookUpExposureParamsFromTable(t.target, *ae.expGainTable[4], &e, &g, 2001 * 480, 0, 0));
            got.push_back({e, g});
        }
        uint64_t e = 7;
        uint16_t g = 9;
        EXPECT_FALSE(ae.LookUpExposureParamsFromTable(1000000, *ae.expGainTable[0], &e, &g, 0, 0, 0));
        EXPECT_EQ(e, 7u);
        EXPECT_EQ(g, 9u);
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].exposure) << cases[i].what;
        EXPECT_EQ(got[i].second, cases[i].gain) << cases[i].what;
    }
}

// A time-lapse table (selector 4 or 14, as smoothing switches it) keeps
// the exposure within the frame's length over 1.25; the boundary update's
// reload (selector 0) ends it.
TEST(AETables, ATimeLapseSelectorLimitsTheExposureToTheFrame) {
    Camera c;
    std::vector<uint64_t> exposures;
    std::vector<bool> active;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        sEITParams p = SimMode();
        ae.SetEITBoundaries(0, &p);
        ae.UpdateEITBoundaries(0);
        ASSERT_EQ(ae.ExposureGainTableSet(0, 4, 3, kTable, 1), 0);
        const auto step = [&] {
            aecore::EITUpdateParams r{};
            ae.SetParamsToMeetTargetEIT(1600000, 4, &r);
            exposures.push_back(r.exposure);
            active.push_back(ae.timelapseTableActive);
        };
        step();
        ae.SmoothingActivate(true);  // selector 14
        step();
        ae.SmoothingActivate(false);  // selector 4
        step();
        ae.UpdateEITBoundaries(0);
        step();
    });
    // 2001 lines of 480 ticks; over 1.25 768 384, in whole 200 000-tick
    // periods 600 000 (1250 lines) in place of 800 000 (1666 whole lines).
    const std::vector<uint64_t> want = {1666 * 480, 600000, 600000, 1666 * 480};
    EXPECT_EQ(exposures, want);
    EXPECT_EQ(active, (std::vector<bool>{false, true, true, false}));
}

TEST(AETables, AnEmptyTableKeepsTheCurrentExposure) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        aecore::EITUpdateParams r{};
        ae.SetParamsToMeetTargetEIT(900000, 4, &r);
        // Whole lines of the kept 300 000 ticks, the gain making up the rest.
        EXPECT_EQ(r.exposure, 127u * 2348);
        EXPECT_EQ(r.analogGain, 257);
    });
}

TEST(AETables, AppliedExposureTakesTheFramesGains) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.sensorMaxAnalogGain = 512;
        aecore::sAEMetaData md{};
        md.exposure = 10000;
        md.analogGain = 512;
        md.digitalGain = 256;
        md.ispGain = 300;
        md.residualGain = 256;
        md.finalEITFactor = 256;
        ae.SetCurrentEITUpdateParam(&md);
        EXPECT_EQ(ae.curExpParams.analogGain, 512);
        EXPECT_EQ(ae.curExpParams.residualGain, 300u);
        EXPECT_EQ(ae.curExpParams.currentEIT, 10000u * 600 / 256);
        md.analogGain = md.digitalGain = md.ispGain = md.residualGain = 200;  // below 1.0: taken as 1.0
        ae.SetCurrentEITUpdateParam(&md);
        EXPECT_EQ(ae.curExpParams.currentEIT, 10000u);
        md.exposure = 0;  // four lines instead
        ae.SetCurrentEITUpdateParam(&md);
        EXPECT_EQ(ae.curExpParams.exposure, 4u * 2348);
        // A SIFR gain of 0 is named at the warning level and taken as 1.0.
        md.exposure = 10000;
        md.sifrEnable = 1;
        md.sifrAnalogGain = 300, md.sifrDigitalGain = 0, md.sifrIspGain = 256;
        ae.DbgLevelSet(kDbgLevelError);
        ae.SetCurrentEITUpdateParam(&md);
        EXPECT_EQ(Camera::count("zero sifr gain values"), 0u);
        ae.DbgLevelSet(kDbgLevelWarning);
        ae.SetCurrentEITUpdateParam(&md);
        EXPECT_EQ(Camera::count("AEDev00: zero sifr gain values in meta data (300, 0, 256)!"), 1u);
        EXPECT_EQ(ae.curExpParams.sifrAnalogGain, 300);
        EXPECT_EQ(ae.curExpParams.sifrDigitalGain, 256);
    });
}

TEST(AEMetaData, TileMatrixFitsTheHostRecord) {
    const struct {
        uint16_t x, y, columns, rows;
    } cases[] = {{32, 16, 16, 8},  {16, 16, 16, 16}, {12, 24, 0, 0},
                 {20, 20, 10, 10}, {31, 31, 15, 15}, {32, 32, 16, 16}};
    Camera c;
    std::vector<std::pair<uint16_t, uint16_t>> got;
    c.run([&] {
        for (const auto& t : cases) {
            AEFrame f;
            f.st.tilesX = t.x;
            f.st.tilesY = t.y;
            CAEAFE ae("AEDev00", nullptr, 0);
            ae.SetStats(&f.in, &f.st);
            ae.EstimateCurrentBrightness();
            aecore::sAEMetaData md{};
            aecore::sCIspMetaDataSharedCTMStats ctm{};
            ae.GetMetaData(&md, nullptr, &ctm);
            got.push_back({ctm.columns, ctm.rows});
            if (t.x * t.y <= 256) {
                EXPECT_EQ(ctm.cells[t.x * t.y - 1], 400u | 400u << 10 | 400u << 20);
            }
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].columns) << cases[i].x << "x" << cases[i].y;
        EXPECT_EQ(got[i].second, cases[i].rows) << cases[i].x << "x" << cases[i].y;
    }
}

TEST(AEMetaData, UpdateFlagsAreTakenOnce) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.curExpParams.updateFlags = 0x5E;
        aecore::sAEMetaData a{}, b{};
        b.updateFlags = 0x100;
        ae.GetMetaData(&a, nullptr, nullptr);
        ae.GetMetaData(&b, nullptr, nullptr);
        EXPECT_EQ(a.updateFlags, 0x5E);
        EXPECT_EQ(b.updateFlags, 0x100);
    });
}

// An input that asks for the tile matrix gets the flash mix matrix's rows
// of the grid's columns packed without gaps, the weighted prediction, the
// brightness ratio and the tone-map ratio's bits; one that does not gets
// none of them. The flash-off snapshot's lux, the prediction's two
// brightness floats travel on every frame.
TEST(AEMetaData, TheTileMatrixAndTheFlashValues) {
    Camera c;
    c.run([&] {
        for (const uint8_t asked : {0, 1}) {
            AEFrame f;
            f.in.tileMatrix = asked;
            CAEAFE ae("AEDev00", nullptr, 0);
            ae.SetStats(&f.in, &f.st);
            ae.numTilesX = ae.numTilesY = 4;
            ae.flashMixMatrix[1][0] = 11;
            ae.flashMixMatrix[3][3] = 33;
            ae.flash.weightedPredicted = 77.8f;
            ae.brightnessRatio = 300;
            ae.ltmFaceAdjRatio = 1.5f;
            ae.flash.flashOff.luxLevel = 120;
            ae.flash.flashOff.lux2 = 70000;
            ae.flash.flashOff.lux3 = 90;
            ae.flash.flashOffBrightness = 40.5f;
            ae.flash.preflashBrightness = 90.25f;
            aecore::sAEMetaData md{};
            ae.GetMetaData(&md, nullptr, nullptr);
            uint16_t packed[17 * 16];
            memcpy(packed, md.tileMatrix, sizeof packed);
            float scale = 0;
            memcpy(&scale, &md.tileMatrixScale, 4);
            EXPECT_EQ(packed[4], asked ? 11 : 0);
            EXPECT_EQ(packed[15], asked ? 33 : 0);
            EXPECT_EQ(md.brightnessDiffValue, asked ? 77u : 0u);
            EXPECT_EQ(md.brightnessRatio, asked ? 300 : 0);
            EXPECT_FLOAT_EQ(scale, asked ? 1.5f : 0.0f);
            EXPECT_EQ(md.flashOffLux[0], 120);
            EXPECT_EQ(md.flashOffLux[1], 65535);
            EXPECT_EQ(md.flashOffLux[2], 90);
            EXPECT_FLOAT_EQ(md.hostPair[0], 40.5f);
            EXPECT_FLOAT_EQ(md.hostPair[1], 90.25f);
        }
    });
}

// In the panorama mode (1) the record carries the EIT the mode was set at
// against the last frame's, 8.8 (held at the word's top), 0 in any other
// mode; every frame it carries the face-exposure state's last EIT.
TEST(AEMetaData, ThePanoramaModesEITRatioAndTheFaceStateWord) {
    const struct {
        uint32_t mode;
        uint64_t modeEIT, prevEIT;
        uint16_t ratio;
    } cases[] = {{1, 300000, 150000, 512}, {1, 150000, 300000, 128}, {1, 300000000, 1000, 65535},
                 {0, 300000, 150000, 0},   {6, 300000, 150000, 0},   {1, 300000, 0, 0}};
    Camera c;
    c.run([&] {
        for (const auto& t : cases) {
            CAEAFE ae("AEDev00", nullptr, 0);
            ae.aeMode = t.mode;
            ae.aeModeEIT = t.modeEIT;
            ae.prevEIT = t.prevEIT;
            ae.fd.state.prevEIT = 0x123456789ull;
            aecore::sAEMetaData md{};
            ae.GetMetaData(&md, nullptr, nullptr);
            EXPECT_EQ(md.eitRatioAtModeChange, t.ratio) << t.mode << " " << t.modeEIT << "/" << t.prevEIT;
            EXPECT_EQ(md.fdStateWord, 0x123456789ull);
        }
    });
}

TEST(AEMetaData, HeaderBeyondThe32By32MapsIsBounded) {
    Camera c;
    c.run([&] {
        AEFrame f;
        f.tiles.resize(64 * 64);
        f.st.tiles = f.tiles.data();
        f.st.tilesX = f.st.tilesY = 64;
        CAEAFE ae("AEDev00", nullptr, 0);
        ae.SetStats(&f.in, &f.st);
        EXPECT_EQ(ae.tilesX, 32u);
        EXPECT_EQ(ae.tilesY, 32u);
        ae.EstimateCurrentBrightness();
    });
}

}  // namespace
}  // namespace camtest
