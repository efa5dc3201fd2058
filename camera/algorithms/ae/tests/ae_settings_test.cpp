// The exposure core's control settings as the host's commands reach them:
// each pair reads back, the gain limits and the longest integration hold
// their bounds, the records of several fields land in the core, the lux
// parameters the core would divide or shift by are refused, and the
// photometer forces only plausible mains frequencies.
#include <string.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/ae/tests/ae_filter_rig.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace aerig;

constexpr uint32_t kHz = 1u << 16;

TEST(AESettings, EachPairReadsBackWithinItsBounds) {
    struct Case {
        uint32_t set, get, value, expect;
    };
    // The simulated sensor takes 16x (4096); its frame-rate limit starts
    // below the caps tried here.
    const Case cases[] = {
        {CAEBase::kOpToUnstableSet, CAEBase::kOpToStableGet, 12, 12},  // both thresholds
        {CAEBase::kOpToStableSet, CAEBase::kOpToStableGet, 5, 5},
        {CAEBase::kOpToStableSet, CAEBase::kOpToUnstableGet, 7, 12},   // the way out kept
        {CAEBase::kOpGainCapSet, CAEBase::kOpGainCapGet, 8192, 8192},  // 32x: 16x and a remainder of 2
        {CAEBase::kOpGainCapSet, CAEBase::kOpGainCapGet, 1024, 1024},
        {CAEBase::kOpFrameRateGainSet, CAEBase::kOpFrameRateGainGet, 768, 768},
        {CAEBase::kOpGainCapMinSet, CAEBase::kOpGainCapMinGet, 100, 256},   // at least 1x
        {CAEBase::kOpGainCapMinSet, CAEBase::kOpGainCapMinGet, 5000, 768},  // at most the frame-rate limit
        {CAEBase::kOpGainCapInIntegrationSet, CAEBase::kOpGainCapInIntegrationGet, 100, 768},  // the floor
        {CAEBase::kOpGainCapInIntegrationSet, CAEBase::kOpGainCapInIntegrationGet, 0, 0},      // off
        {CAEBase::kOpMaxIntegrationSet, CAEBase::kOpMaxIntegrationGet, 10000, 10000},
        {CAEBase::kOpSlowSyncSet, CAEBase::kOpSlowSyncGet, 0x100, 0},  // a byte
        {CAEBase::kOpSlowSyncSet, CAEBase::kOpSlowSyncGet, 7, 1},
    };
    Camera c;
    c.run([&] {
        Rig r;
        const CAEAFE& core = r.ae.Channel(0)->core;
        for (const Case& k : cases) {
            uint32_t v = 0xABABABAB;
            EXPECT_EQ(r.ae.WordSet(0, k.set, k.value, true), 0) << k.set;
            EXPECT_EQ(r.ae.WordGet(0, k.get, &v), 0) << k.get;
            EXPECT_EQ(v, k.expect) << k.set << " " << k.value;
            if (k.set == CAEBase::kOpGainCapSet) {
                EXPECT_LE(core.maxAGC, core.maxHighAGC) << k.value;
            }
        }
        EXPECT_EQ(core.maxHighAGC, 1024u);
        EXPECT_EQ(core.gainCapRemainder, 256u);
        // 10 ms at 24 MHz.
        EXPECT_EQ(core.maxIntegration, 240000u);
        EXPECT_TRUE(core.maxIntegrationOverride);
        // The gain cap's end in exposure time answers with the room as sent.
        const uint32_t room = 0xDEADBEEF;
        uint32_t back = 0;
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpGainCapOffExpTimeGet, &room, 4, &back, 4), 0);
        EXPECT_EQ(back, room);
        // Stage detection is obsolete: each direction logs so, and the read
        // answers with the room as sent.
        const size_t obsolete = Camera::count("OBSOLETE");
        EXPECT_EQ(r.ae.WordSet(0, CAEBase::kOpStageDetectSet, 1, true), 0);
        back = 0;
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpStageDetectGet, &room, 4, &back, 4), 0);
        EXPECT_EQ(back, room);
        EXPECT_EQ(Camera::count("StageDetectEnableSet:"), 1u);
        EXPECT_EQ(Camera::count("StageDetectEnableGet:"), 1u);
        EXPECT_EQ(Camera::count("OBSOLETE") - obsolete, 2u);
        EXPECT_EQ(r.ae.WordSet(0, CAEBase::kOpFdaeWeightSet, static_cast<uint32_t>(-24), true), 0);
        EXPECT_FLOAT_EQ(core.fdaeWeightMultiplier, -1.5f);
        EXPECT_EQ(r.ae.WordSet(0, CAEBase::kOpTilesMatrixEnable, 0x100, true), 0);
        EXPECT_EQ(core.tilesMatrixMetaData, 1);
    });
}

TEST(AESettings, RecordsOfSeveralFieldsReachTheCore) {
    Camera c;
    c.run([&] {
        Rig r;
        const CAEAFE& core = r.ae.Channel(0)->core;
        const uint8_t speeds[2] = {40, 90};
        uint8_t back[2] = {};
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpConvergenceSpeedSet, speeds, 2), 0);
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpConvergenceSpeedGet, back, 2, back, 2), 0);
        EXPECT_EQ(back[0], 40);
        EXPECT_EQ(back[1], 90);
        const uint16_t weights[3] = {1000, 2000, 3000};
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpPseudoYSet, weights, sizeof weights), 0);
        EXPECT_EQ(core.pseudoY[2], 3000);
        const uint32_t binning[2] = {512, 80};
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpBinningThresholdSet, binning, sizeof binning), 0);
        EXPECT_EQ(core.binningLuxThreshold, 80u);
        const int16_t pano[2] = {128, -384};
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpPanoLimitSet, pano, sizeof pano), 0);
        EXPECT_EQ(core.aeModeLimits[1], -384);
        // Lux parameters the lux would divide by or shift past its word by
        // are refused and change nothing.
        const uint32_t lux[][2] = {{0, 5}, {472, 32}, {300, 4}};
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpLuxCalcSet, lux[0], 8), -1);
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpLuxCalcSet, lux[1], 8), -1);
        EXPECT_EQ(core.luxK, 472u);
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpLuxCalcSet, lux[2], 8), 0);
        EXPECT_EQ(core.luxS, 4u);
        const uint32_t noClock[2] = {50 * kHz, 0}, flicker[2] = {50 * kHz, 24000000};
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpFlickerData, noClock, 8), -1);
        EXPECT_EQ(core.flickerFreq, 60 * kHz);
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpFlickerData, flicker, 8), 0);
        EXPECT_EQ(core.flickerFreq, 50 * kHz);
        // The frame-size window: none of no lines or upside down.
        const uint32_t bad[][4] = {{0, 0, 2000, 0}, {0, 3000, 2000, 0}};
        for (const auto& w : bad) EXPECT_EQ(r.ae.Command(0, CAEBase::kOpVirtualFrameSize, w, 16), -1);
        const uint32_t window[4] = {0, 1000, 4000, 48000000};
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpVirtualFrameSize, window, 16), 0);
        EXPECT_EQ(core.maxVirtFrmHeight, 4000u);
        EXPECT_EQ(core.pixelClock, 48000000u);
        // The control record the host reads, the filter's flicker at 36.
        uint8_t control[64];
        memset(control, 0xEE, sizeof control);
        uint8_t* at = control;
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpControlParamGet, &at, sizeof at), 0);
        uint32_t w[13];
        memcpy(w, control, sizeof w);
        EXPECT_EQ(w[4], core.virtFrmWidth);
        EXPECT_EQ(w[5], 1000u);
        EXPECT_EQ(w[6], 4000u);
        EXPECT_EQ(w[9], 60 * kHz);  // the filter's, not the core's
        EXPECT_EQ(w[12], 4u);
        EXPECT_EQ(control[52], 0xEE);  // nothing past the record
        uint8_t* none = nullptr;
        EXPECT_EQ(r.ae.Command(0, CAEBase::kOpControlParamGet, &none, sizeof none), -1);
    });
}

// A configuration that allows split readout keeps the window in split
// lines as well (its line length over the split line's: 480/240, twice
// the lines); the window runs in them while the exposure last sent reads
// out split, and in the host's lines otherwise.
TEST(AESettings, FrameSizeWindowFollowsTheSentExposuresReadout) {
    Camera c;
    c.run([&] {
        Rig r;
        CAEChannel& ch = *r.ae.Channel(0);
        CAEAFE& core = ch.core;
        aecore::sEITParams mode = CAEChannel::SimulatedSensorMode();
        mode.splitReadoutAllowed = 1;
        mode.splitLineLength = 240;
        ASSERT_EQ(r.ae.EITBoundariesSet(0, 0, &mode, true), 0);
        const uint32_t window[4] = {0, 1000, 4000, 0};
        core.sentExposure = nullptr;
        ASSERT_EQ(r.ae.Command(0, CAEBase::kOpVirtualFrameSize, window, 16), 0);
        EXPECT_EQ(core.virtFrmHeight, 1000u);
        EXPECT_EQ(core.maxVirtFrmHeight, 4000u);
        EXPECT_EQ(core.splitMinHeight, 2000u);
        EXPECT_EQ(core.splitMaxHeight, 8000u);
        ch.sent.splitPdReadout = 1;
        core.sentExposure = &ch.sent;
        ASSERT_EQ(r.ae.Command(0, CAEBase::kOpVirtualFrameSize, window, 16), 0);
        EXPECT_EQ(core.virtFrmHeight, 2000u);
        EXPECT_EQ(core.maxVirtFrmHeight, 8000u);
        EXPECT_EQ(core.normalMinHeight, 1000u);
        EXPECT_EQ(core.normalMaxHeight, 4000u);
        ch.sent.splitPdReadout = 0;
        ASSERT_EQ(r.ae.Command(0, CAEBase::kOpVirtualFrameSize, window, 16), 0);
        EXPECT_EQ(core.virtFrmHeight, 1000u);
        // Without the configuration's leave, a split exposure keeps the
        // host's lines.
        mode.splitReadoutAllowed = 0;
        ASSERT_EQ(r.ae.EITBoundariesSet(0, 0, &mode, true), 0);
        ch.sent.splitPdReadout = 1;
        ASSERT_EQ(r.ae.Command(0, CAEBase::kOpVirtualFrameSize, window, 16), 0);
        EXPECT_EQ(core.virtFrmHeight, 1000u);
        EXPECT_EQ(core.maxVirtFrmHeight, 4000u);
    });
}

const sOverlayMapSlot* WeightsMap(const COverlayService& o) {
    for (const sOverlayMapSlot& m : o.Record(0)->maps)
        if (m.data && m.name && strcmp(m.name, "customWindowWeights") == 0) return &m;
    return nullptr;
}

// At most 16 x 16 of a wider grid, its rows as far apart as the host's;
// with debug bit 5 the overlay shows the host's part of the grid.
TEST(AESettings, TileWeightsTakeTheTopLeftOfAWiderGrid) {
    Camera c;
    c.run([&] {
        COverlayService o;
        Rig r;
        CAEAFE& core = r.ae.Channel(0)->core;
        uint8_t small[6 * 4];
        for (uint32_t i = 0; i < sizeof small; ++i) small[i] = static_cast<uint8_t>(i + 1);
        EXPECT_EQ(r.ae.TileWeightsSet(0, 6, 4, small), 0);
        EXPECT_EQ(WeightsMap(o), nullptr);  // not without the bit
        core.customTileWeights = false;
        core.debugFlags |= 1u << 5;
        EXPECT_EQ(r.ae.TileWeightsSet(0, 6, 4, small), 0);
        const sOverlayMapSlot* shown = WeightsMap(o);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->columns, 6);
        EXPECT_EQ(shown->rows, 4);
        EXPECT_EQ(shown->stride, 16);
        EXPECT_EQ(shown->type, eDebugOverlay_genU32);
        EXPECT_EQ(static_cast<const uint32_t*>(shown->data)[16 + 5], 12u);  // row 1, column 5
        core.customTileWeights = false;
        memset(core.tileWeights, 0, sizeof core.tileWeights);
        const uint32_t before = core.tileWeights[0][0];
        uint8_t grid[20 * 20];
        for (uint32_t i = 0; i < sizeof grid; ++i) grid[i] = static_cast<uint8_t>(i % 251);
        EXPECT_EQ(r.ae.TileWeightsSet(0, 0, 20, grid), 0);  // no columns: nothing
        EXPECT_EQ(core.tileWeights[0][0], before);
        EXPECT_FALSE(core.customTileWeights);
        EXPECT_EQ(r.ae.TileWeightsSet(0, 20, 20, nullptr), -1);
        EXPECT_EQ(r.ae.TileWeightsSet(0, 20, 20, grid), 0);
        EXPECT_TRUE(core.customTileWeights);
        EXPECT_EQ(core.tileWeights[15][15], grid[15 * 20 + 15]);
        EXPECT_EQ(core.tileWeights[3][7], grid[3 * 20 + 7]);
        ASSERT_NE(WeightsMap(o), nullptr);
        EXPECT_EQ(WeightsMap(o)->columns, 16);
        EXPECT_EQ(WeightsMap(o)->rows, 16);
    });
}

// Entry i is channel i's group; no group drops the channel's timing.
TEST(AESettings, SessionGivesEachChannelItsGroup) {
    Camera c;
    c.run([&] {
        Rig r;
        const aecore::sEITParams mode = CAEChannel::SimulatedSensorMode();
        EXPECT_EQ(r.ae.EITBoundariesSet(0, 0, &mode, true), 0);
        ASSERT_NE(r.ae.Record(0)->timing.clock, 0u);
        const uint8_t groups[1] = {2};
        EXPECT_EQ(r.ae.MultiCamSessionSet(0, 1, groups), 0);
        EXPECT_EQ(r.ae.Record(0)->syncGroup, 2);
        EXPECT_NE(r.ae.Record(0)->timing.clock, 0u);
        EXPECT_EQ(r.ae.MultiCamSessionSet(0, 0, nullptr), 0);  // every entry none
        EXPECT_EQ(r.ae.Record(0)->syncGroup, aefilter::kNoSyncGroup);
        EXPECT_EQ(r.ae.Record(0)->timing.clock, 0u);
    });
}

struct Photometer {
    uint32_t status, freq;
    bool apply;
    uint32_t forced;  // what the filter forces after it
};

// Five measurements: the first, from no earlier rate, holds off four.
void Measure(Rig& r, const Photometer& p, uint32_t times = 1) {
    const uint16_t first[2] = {11, 12}, second[2] = {21, 22};
    for (uint32_t i = 0; i < times; ++i)
        EXPECT_EQ(r.ae.FlickerFreqSet(0, p.status, 1, &p.freq, first, second, true, p.apply), 0);
}

TEST(AESettings, PhotometerForcesOnlyPlausibleMainsFrequencies) {
    const Photometer cases[] = {
        {1, 0x326666, true, 50 * kHz},                            // 50.4 Hz: exactly 50
        {1, 0x3C4000, true, 60 * kHz},                            // 60.25 Hz: exactly 60
        {1, 100 * kHz, true, 0},                                  // a harmonic: never
        {1, 0x6C8000, true, 0},                                   // 108.5 Hz
        {1, 45 * kHz, true, 45 * kHz},                            // at 30 fps plausible
        {3, 50 * kHz, true, 0xFFFFFFFF}, {2, 50 * kHz, true, 0},  // another status changes nothing
        {1, 50 * kHz, false, 0},                                  // only kept
        {0, 50 * kHz, true, 0},
    };
    for (const Photometer& p : cases) {
        Camera c;
        c.run([&] {
            Rig r;
            r.Frame(aefsm::kFrameNormal);
            Measure(r, p, 5);
            EXPECT_EQ(r.ae.Flicker().forced, p.forced) << p.freq;
            if (!p.apply) {
                EXPECT_EQ(r.ae.Flicker().current, p.freq);
            }
            const CAEAFE::sPhotometer& m = r.ae.Channel(0)->core.photometer;
            EXPECT_EQ(m.status, p.status);
            EXPECT_EQ(m.freq[0], p.freq);
            EXPECT_EQ(m.second[0], 21);
        });
    }
}

// A sharp change of frame rate holds the next four measurements off; a
// rate below 30 fps makes an odd frequency invalid.
TEST(AESettings, PhotometerWaitsOutAFrameRateChange) {
    Camera c;
    c.run([&] {
        Rig r;
        r.Frame(aefsm::kFrameNormal);
        const Photometer fifty{1, 0x326666, true, 0};
        Measure(r, fifty, 4);
        EXPECT_EQ(r.ae.Flicker().forced, 0u);
        Measure(r, fifty);
        EXPECT_EQ(r.ae.Flicker().forced, 50 * kHz);
        // The forced frequency is what the next frame runs at.
        r.in.frameRateQ8 = 60 * 256;  // 60 / 31 is past 1.5
        r.Frame(aefsm::kFrameNormal);
        EXPECT_EQ(r.ae.Flicker().current, 50 * kHz);
        EXPECT_EQ(r.ae.Channel(0)->core.flickerFreq, 50 * kHz);
        const Photometer sixty{1, 60 * kHz, true, 0};
        Measure(r, sixty, 4);
        EXPECT_EQ(r.ae.Flicker().forced, 50 * kHz);
        Measure(r, sixty);
        EXPECT_EQ(r.ae.Flicker().forced, 60 * kHz);
        r.Frame(aefsm::kFrameNormal);
        EXPECT_EQ(r.ae.Channel(0)->core.flickerFreq, 60 * kHz);
        r.in.frameRateQ8 = 24 * 256;
        r.Frame(aefsm::kFrameNormal);
        const Photometer odd{1, 45 * kHz, true, 0};
        Measure(r, odd, 5);
        EXPECT_EQ(r.ae.Flicker().forced, 60 * kHz);
    });
}

// Without a frame the measurements are only stored.
TEST(AESettings, PhotometerBeforeAnyFrameOnlyStores) {
    Camera c;
    c.run([&] {
        Rig r;
        const Photometer fifty{1, 50 * kHz, true, 0};
        Measure(r, fifty, 6);
        EXPECT_EQ(r.ae.Flicker().forced, 0u);
        EXPECT_EQ(r.ae.Channel(0)->core.photometer.freq[0], 50 * kHz);
    });
}

// Before any measurement the store holds one: the assumed frequency,
// status 4; a count of 0 then stores only the status and the count.
TEST(AESettings, PhotometerStoreStartsWithTheAssumedFrequency) {
    Camera c;
    c.run([&] {
        CAEAFE ae("AEDev00", nullptr, 0);
        EXPECT_EQ(ae.photometer.status, 4u);
        EXPECT_EQ(ae.photometer.count, 1);
        EXPECT_EQ(ae.photometer.freq[0], ae.flickerFreq);
        EXPECT_EQ(ae.photometer.freq[0], CAEAFE::kDefaultFlicker);
        ae.StoreFlickerMetaData(2, 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(ae.photometer.status, 2u);
        EXPECT_EQ(ae.photometer.count, 0);
        EXPECT_EQ(ae.photometer.freq[0], CAEAFE::kDefaultFlicker);
    });
}

// A count past the record's two stores two.
TEST(AESettings, PhotometerCountIsHeldToTheRecord) {
    Camera c;
    c.run([&] {
        Rig r;
        const uint32_t freq[8] = {50 * kHz, 60 * kHz, 7, 7, 7, 7, 7, 7};
        const uint16_t first[8] = {1, 2, 3, 4, 5, 6, 7, 8}, second[8] = {11, 12, 13, 14, 15, 16, 17, 18};
        EXPECT_EQ(r.ae.FlickerFreqSet(0, 1, 8, freq, first, second, true, false), 0);
        const CAEAFE::sPhotometer& m = r.ae.Channel(0)->core.photometer;
        EXPECT_EQ(m.count, 2);
        EXPECT_EQ(m.freq[1], 60 * kHz);
        EXPECT_EQ(m.first[1], 2);
        // The frame's record carries both measurements, each value pair
        // in its place.
        r.Frame(aefsm::kFrameNormal);
        const aecore::sAEMetaData& md = r.ae.Channel(0)->last;
        EXPECT_EQ(md.flickerCount, 2);
        EXPECT_EQ(md.flickerData32[1], 60 * kHz);
        const uint16_t pairs[4] = {1, 11, 2, 12};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(md.flickerData16[i], pairs[i]) << i;
    });
}

}  // namespace
}  // namespace camtest
