// The exposure filter's one-value commands on the task: each set reads
// back through its get, set-only ones reach the core, the stability
// flags' swapped places, and the bias moving the core's target.
#include <vector>

#include "camera/ae/ae_core.h"
#include "camera/ae/ae_filter.h"
#include "camera/ae/tests/ae_filter_rig.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace aerig;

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

}  // namespace
}  // namespace camtest
