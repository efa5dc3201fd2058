// The host's control settings on the core: the gain caps and their floors,
// the exposure bias while AE runs and while it is suspended, the suspend's
// held EIT and what a resume clears, a 0 Hz flicker frequency.
#include <gtest/gtest.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

TEST(AEControl, GainCapsAndTheirFloors) {
    Camera cam;
    cam.run([&] {
        CAEAFE c("c", nullptr, 0);  // the sensor takes 61440 (240x), maxAGC 2048
        c.SetGainCap(122880);
        EXPECT_EQ(c.maxHighAGC, 61440u);
        EXPECT_EQ(c.gainCapRemainder, 512u);
        EXPECT_EQ(c.GetGainCap(), 122880u);
        EXPECT_EQ(c.maxAGC, 2048u);
        c.SetGainCap(1024);
        EXPECT_EQ(c.maxHighAGC, 1024u);
        EXPECT_EQ(c.gainCapRemainder, 256u);
        EXPECT_EQ(c.maxAGC, 1024u);  // never above the cap
        c.SetGainCapMin(100);
        EXPECT_EQ(c.minAG, 256u);
        c.SetGainCapMin(5000);
        EXPECT_EQ(c.minAG, 1024u);
        c.SetMaxGainCapInIntegration(0);
        EXPECT_EQ(c.maxGainCapInIntegration, 0u);
        c.SetMaxGainCapInIntegration(100);
        EXPECT_EQ(c.maxGainCapInIntegration, 1024u);  // max(256, minAG)
        c.SetGainCapMin(256);
        c.SetMaxGainCapInIntegration(100);
        EXPECT_EQ(c.maxGainCapInIntegration, 256u);
    });
}

TEST(AEControl, ExposureBiasWhileRunningAndSuspended) {
    Camera cam;
    cam.run([&] {
        CAEAFE c("c", nullptr, 0);
        c.SetExposureBias(512, 7, false);
        EXPECT_EQ(c.exposureBias, 512u);
        EXPECT_EQ(c.exposureBiasHeld, 512u);
        EXPECT_EQ(c.exposureBiasRatio, 256u);
        EXPECT_EQ(c.exposureBiasArg, 7u);
        c.recomputeRequest = false;
        c.SetExposureBias(512, 7, false);  // the same again
        EXPECT_TRUE(c.recomputeRequest);
        EXPECT_EQ(c.exposureBiasRatio, 256u);
        c.SetAESuspendState(true);
        c.SetExposureBias(256, 0, false);
        EXPECT_EQ(c.exposureBias, 256u);
        EXPECT_EQ(c.exposureBiasRatio, 128u);
        EXPECT_TRUE(c.biasPending);
        EXPECT_EQ(c.exposureBiasRequest, 256u);
        c.SetExposureBias(300, 0, true);  // the filter's automatic suspension
        EXPECT_FALSE(c.biasPending);
        // A held bias of 0 counts as 1.
        c.exposureBiasHeld = 0;
        c.SetExposureBiasInternal(2);
        EXPECT_EQ(c.exposureBiasRatio, 512u);
        EXPECT_EQ(c.exposureBiasRequest, 300u);  // the internal bias is not a request
    });
}

TEST(AEControl, SuspendHoldsTheAppliedEITAndResumeClearsAManualRequest) {
    Camera cam;
    cam.run([&] {
        CAEAFE c("c", nullptr, 0);
        aecore::sAEMetaData applied{};
        applied.currentEIT = 123456;
        applied.frameCounter = 10;
        aecore::AE_Input in{};
        in.applied = &applied;
        c.aeInput = &in;
        c.curCounter = 10;
        c.brightnessRatio = 300;
        c.SetAESuspendState(true);
        EXPECT_EQ(c.suspendEIT, 123456u);
        EXPECT_EQ(c.suspendRatio, 300u);
        EXPECT_FALSE(c.suspendPending);
        CAEAFE::ManualAESetting m{};
        EXPECT_TRUE(c.SetManualAERequest(m));
        c.SetAESuspendState(false);
        EXPECT_FALSE(c.manualPending);
        EXPECT_EQ(c.suspendEIT, 0u);
        EXPECT_EQ(c.suspendRatio, 256u);
        EXPECT_FALSE(c.SetManualAERequest(m));  // AE runs: ignored
        c.curCounter = 11;                      // the applied record is older than the exposure sent
        c.SetAESuspendState(true);
        EXPECT_TRUE(c.suspendPending);
        EXPECT_EQ(c.suspendEIT, 0u);
    });
}

TEST(AEControl, AZeroFlickerFrequencyKeepsThePeriod) {
    Camera cam;
    cam.run([&] {
        CAEAFE c("c", nullptr, 0);
        const uint64_t period = c.flickerPeriod;
        c.DbgLevelSet(10);
        c.SetFlickerDetectionData(0, c.pixelClock);
        c.Configure();
        EXPECT_EQ(c.flickerPeriod, period);
        c.SetFlickerDetectionData(50u << 16, c.pixelClock);
        c.Configure();
        EXPECT_EQ(c.flickerPeriod, (uint64_t{c.pixelClock} * 32768 + (25u << 16)) / (50u << 16));
    });
    EXPECT_EQ(Camera::count("c: flickerFreq 0.000000 < 40"), 1u);
}

}  // namespace
}  // namespace camtest
