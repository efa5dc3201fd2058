// The exposure filter's one-value commands on the task: each set reads
// back through its get, set-only ones reach the core, the stability
// flags' swapped places, and the bias moving the core's target.
#include <vector>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/ae/tests/ae_filter_rig.h"
#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace aerig;

// The opcodes without a handler, face authentication's among them, and
// every one past 102 are answered "Unknown command" with -1; the
// auto-suspend mask, the lux calculation and the flicker detector's
// tuning, which the set-up sends, reach the filter.
TEST(AECommands, OpcodesWithoutAHandlerAreUnknown) {
    const uint32_t unknown[] = {8, 9, 18, 19, 24, 25, 26, 28, 30, 31, 32, 46, 47, 62, 63, 64, 65, 72, 74, 98, 103, 199};
    Camera c;
    std::vector<int> results;
    int known = -1, tavi = 0;
    c.run([&] {
        Rig r;
        const uint8_t args[16] = {};
        for (uint32_t op : unknown) results.push_back(r.ae.Command(0, op, args, sizeof args));
        uint8_t mask = 9;
        known = r.ae.suspendMaskGet(0, &mask) | mask;
        // The set-up's lux calculation reaches the core (scale, exponent).
        const uint32_t lux[2] = {1234, 7};
        EXPECT_EQ(r.ae.LuxCalcParamsSet(0, lux, true), 0);
        EXPECT_EQ(r.ae.Channel(0)->core.luxK, 1234u);
        EXPECT_EQ(r.ae.Channel(0)->core.luxS, 7u);
        const uint8_t tuning[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
        EXPECT_EQ(r.ae.FlickerDetectionTuningParamsConfigure(0, tuning), 0);
        EXPECT_EQ(r.ae.Record(0)->flickerTuning.words[1] + r.ae.Record(0)->flickerTuning.byte, 5u);
        EXPECT_EQ(r.ae.Detector(0)->Threshold(), 1);
        EXPECT_EQ(r.ae.Detector(0)->m_nToleranceValidFlickerBandCnt, 2);
        EXPECT_TRUE(r.ae.Detector(0)->m_bCheckFlickerDataValidForFrameCount);
        tavi = r.ae.TAVIStart(0, 1, 7680, 9, 1) + r.ae.TAVIStop(0);
    });
    EXPECT_EQ(results, std::vector<int>(sizeof unknown / sizeof *unknown, -1));
    EXPECT_EQ(Camera::count("AE: Unknown command (62)\n"), 2u);  // the command table's and TAVIStart's
    EXPECT_EQ(Camera::count("AE: Unknown command (103)\n"), 1u);
    EXPECT_EQ(known, 0);
    EXPECT_EQ(tavi, -2);
}

TEST(AECommands, EachValueReadsBackAsSet) {
    struct Case {
        uint32_t set, get, value, expect;
    };
    const Case cases[] = {
        {CAEBase::kOpBiasSet, CAEBase::kOpBiasGet, 0x1FFFF, 0xFFFF},  // a u16: the high half is not the bias
        {CAEBase::kOpOutlierClipSet, CAEBase::kOpOutlierClipGet, 0xFFFFFFFF, 0xFFFFFFFF},
        {CAEBase::kOpTargetSet, CAEBase::kOpTargetGet, 180, 180},
        {CAEBase::kOpOperationModeSet, CAEBase::kOpOperationModeGet, 3, 3},
        {CAEBase::kOpGainNormalizationSet, CAEBase::kOpGainNormalizationGet, 0x101, 1},
    };
    Camera c;
    c.run([&] {
        Rig r;
        for (const Case& k : cases) {
            uint32_t v = 0xABABABAB;
            EXPECT_EQ(r.ae.WordSet(0, k.set, k.value, true), 0) << k.set;
            EXPECT_EQ(r.ae.WordGet(0, k.get, &v), 0) << k.get;
            EXPECT_EQ(v, k.expect) << k.get;
        }
        const CAEAFE& core = r.ae.Channel(0)->core;
        EXPECT_EQ(r.ae.WordSet(0, CAEBase::kOpMeteringModeSet, 2, true), 0);
        EXPECT_EQ(core.meteringMode, 2u);
        // The video-format flag is only ever set.
        EXPECT_EQ(r.ae.WordSet(0, CAEBase::kOpVideoFormatSet, 1, true), 0);
        EXPECT_EQ(r.ae.WordSet(0, CAEBase::kOpVideoFormatSet, 0, true), 0);
        EXPECT_EQ(core.videoFormatFlag, 1);
        uint16_t bias = 0;
        EXPECT_EQ(r.ae.ExposureBiasSet(0, 384, 8, true), 0);
        EXPECT_EQ(r.ae.ExposureBiasGet(0, &bias), 0);
        EXPECT_EQ(bias, 384);
        EXPECT_EQ(core.exposureBiasArg, 8u);
    });
}

// The manual mode is not this core's: every mode is taken alike, said,
// and changes nothing.
TEST(AECommands, ManualModeOfAnyModeChangesNothing) {
    Camera c;
    c.run([&] {
        Rig r;
        const CAEAFE& core = r.ae.Channel(0)->core;
        const uint32_t mode = core.aeMode, exposureMode = core.exposureMode;
        for (uint32_t m : {0u, 1u, 2u, 0xFFFFFFFFu}) {
            EXPECT_EQ(r.ae.WordSet(0, CAEBase::kOpManualModeSet, m, true), 0) << m;
            EXPECT_EQ(core.aeMode, mode) << m;
            EXPECT_EQ(core.exposureMode, exposureMode) << m;
        }
    });
    EXPECT_EQ(Camera::count("not supported!"), 4u);
}

// The reply's 17 holds the core's third flag and 18 its second.
TEST(AECommands, StableGetSwapsTheSecondAndThirdFlags) {
    Camera c;
    c.run([&] {
        Rig r;
        CAEAFE& core = r.ae.Channel(0)->core;
        for (int f = 0; f < 8; ++f) {
            core.isStable = f & 1;
            core.brightAtLimit = f & 2;
            core.darkAtLimit = f & 4;
            uint8_t a = 9, b = 9, d = 9;
            ASSERT_EQ(r.ae.StableGet(0, &a, &b, &d), 0);
            EXPECT_EQ(a, f & 1 ? 1 : 0) << f;
            EXPECT_EQ(b, f & 4 ? 1 : 0) << f;
            EXPECT_EQ(d, f & 2 ? 1 : 0) << f;
        }
    });
}

// A bias scales the scene target by the core's bias curve, in its
// direction: the loop then settles exposure x gain by that ratio.
TEST(AECommands, TheBiasMovesTheTargetByTheBiasCurve) {
    Camera c;
    std::vector<uint32_t> targets;
    const uint16_t biases[] = {256, 512, 128};
    c.run([&] {
        Rig r;
        for (uint16_t b : biases) {
            EXPECT_EQ(r.ae.ExposureBiasSet(0, b, 0, true), 0);
            r.Frame(aefsm::kFrameNormal);
            targets.push_back(r.ae.Channel(0)->core.targetSceneBrightness);
        }
    });
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_GT(targets[1], targets[0]);
    EXPECT_LT(targets[2], targets[0]);
    for (int i = 1; i < 3; ++i)
        EXPECT_NEAR(static_cast<double>(targets[i]) / targets[0], aecore::BiasToTargetMultiplier(biases[i] / 256.0f),
                    0.02)
            << biases[i];
}

// The host's exposure counts only while AE is suspended on a running
// channel; the next result carries it, marked manual with its ISP gain.
TEST(AECommands, AManualExposureTakesEffectOnlyWhileSuspended) {
    Camera c;
    std::vector<Result> got;
    c.run([&] {
        Rig r;
        r.Frame(aefsm::kFrameNormal);
        EXPECT_EQ(r.ae.ManualExposureGainSet(0, 10000, 512, 300, 384, 0, 77, true), 0);
        r.Frame(aefsm::kFrameNormal);
        EXPECT_FALSE(r.ae.Channel(0)->core.manualPending);
        EXPECT_EQ(r.ae.UpdateSuspend(0, true), 0);
        r.rec.got.clear();
        EXPECT_EQ(r.ae.ManualExposureGainSet(0, 10000, 512, 300, 384, 0, 77, true), 0);
        EXPECT_TRUE(r.ae.Channel(0)->core.manualPending);
        r.Frame(aefsm::kFrameNormal);
        r.Frame(aefsm::kFrameNormal);
        got = r.rec.got;
    });
    ASSERT_EQ(got.size(), 2u);
    const sAEMetaData& m = got[0].rec;
    EXPECT_EQ(m.controlKind, 258);
    EXPECT_EQ(m.exposure, 240000u);  // 10 ms at 24 MHz
    EXPECT_EQ(m.analogGain, 512);
    EXPECT_EQ(m.digitalGain, 384);
    EXPECT_EQ(m.ispGain, 300);
    EXPECT_EQ(m.updateFlags, 0x5E);
    EXPECT_GE(m.frameLength, 500u);  // the exposure's lines at least
    // Taken once: the frame after holds still.
    EXPECT_EQ(got[1].rec.controlKind, 0);
    EXPECT_EQ(got[1].rec.updateFlags, 0);
}

// The manual exposure's frame rate against the configuration's: 0 is a
// free frame of the slowest rate, others are held to the range.
TEST(AECommands, AManualFrameRateIsHeldToTheConfigurations) {
    const struct {
        uint32_t rate, iTimeUs;
        uint64_t exposure;
        uint32_t lines;
    } cases[] = {
        {0, 50000, 1200000, 2500},        // free: the exposure's lines
        {30 * 256, 50000, 799992, 1666},  // 30 fps: a 33,333 us frame bounds the exposure
        {60 * 256, 10000, 240000, 1666},  // past the fastest: 30 fps
        {5 * 256, 10000, 240000, 8333},   // under the slowest: 6 fps
    };
    Camera c;
    c.run([&] {
        for (const auto& t : cases) {
            AEFrame f;
            CAEAFE ae("AEDev00", nullptr, 0);
            aecore::sEITParams p = SimMode();
            p.frameRateMax = 30 * 256;
            p.frameRateMin = 6 * 256;
            ASSERT_EQ(ae.SetEITBoundaries(0, &p), 0);
            ASSERT_EQ(ae.UpdateEITBoundaries(0), 0);
            ae.SetStats(&f.in, &f.st);
            EXPECT_FALSE(ae.SetManualAERequest({t.iTimeUs, 256, 256, 256, t.rate, 0}));
            ae.aeSuspended = true;
            EXPECT_TRUE(ae.SetManualAERequest({t.iTimeUs, 256, 256, 256, t.rate, 0}));
            ae.Process(CAEAFE::kDefaultFlicker);
            EXPECT_EQ(ae.curExpParams.exposure, t.exposure) << t.rate;
            EXPECT_EQ(ae.curExpParams.vFrameSize, t.lines) << t.rate;
            EXPECT_TRUE(ae.isStable);
        }
    });
}

// The auto-suspend: channel 0's AE waits for channel 1, which leaves the
// wait when it stops; a channel outside the filter's range is refused.
TEST(AECommands, AutoSuspendHoldsTheChannelUntilTheOtherStops) {
    Camera c;
    c.run([&] {
        CAECorvane ae("AE0", nullptr, 40, 5);
        const uint64_t self[2] = {1, 1}, far[2] = {0, 9};
        uint8_t mask = 0xFF;
        EXPECT_EQ(ae.Command(0, CAEBase::kOpSuspendAutoResume, self, sizeof self), 0);
        EXPECT_EQ(ae.Command(0, CAEBase::kOpSuspendMaskGet, &mask, 1, &mask, 1), 0);
        EXPECT_EQ(mask, 0);
        EXPECT_EQ(ae.Command(0, CAEBase::kOpSuspendAutoResume, far, sizeof far), -1);
        EXPECT_EQ(ae.UpdateSuspendAutoResume(0, 0, 1, true), 0);
        EXPECT_TRUE(ae.Channel(0)->core.aeSuspended);
        EXPECT_EQ(ae.Command(0, CAEBase::kOpSuspendMaskGet, &mask, 1, &mask, 1), 0);
        EXPECT_EQ(mask, 0x2);
        ae.ChannelStart(1);
        ae.ChannelStop(1, -1);
        EXPECT_EQ(ae.Command(0, CAEBase::kOpSuspendMaskGet, &mask, 1, &mask, 1), 0);
        EXPECT_EQ(mask, 0);
        EXPECT_FALSE(ae.Channel(0)->core.aeSuspended);
    });
}

}  // namespace
}  // namespace camtest
