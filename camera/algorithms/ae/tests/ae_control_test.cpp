// The host's control settings on the core: the gain caps and their floors,
// the exposure bias while AE runs and while it is suspended, the suspend's
// held EIT and what a resume clears, a 0 Hz flicker frequency.
#include <gtest/gtest.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/algorithms/ae/tests/ae_fixture.h"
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

// A core on the simulated sensor's mode and the three-entry table.
void Configure(CAEAFE& c) {
    const aecore::sEITParams m = SimMode();
    ASSERT_EQ(c.SetEITBoundaries(0, &m), 0);
    ASSERT_EQ(c.UpdateEITBoundaries(0), 0);
    ASSERT_EQ(c.ExposureGainTableSet(0, aecore::kTypeCustomAE, 3, kTable, 1), 0);
}

// Suspended at a frozen EIT of 240,000 with the bias 1.0 held: a bias of
// 2.0 moves the frozen exposure to 480,000 on the next frame (to a gain
// step: lines and the flicker period quantise it), not at the resume, and
// the target keeps the held bias.
TEST(AEControl, ABiasWhileSuspendedMovesTheFrozenExposureAtOnce) {
    Camera cam;
    cam.run([&] {
        AEFrame f;
        CAEAFE c("AEDev00", nullptr, 0);
        Configure(c);
        f.applied.currentEIT = 240000;
        f.applied.frameCounter = 10;
        c.SetStats(&f.in, &f.st);
        c.curCounter = 10;
        c.brightnessRatio = 300;
        c.SetAESuspendState(true);
        c.SetExposureBias(512, 0, false);
        c.Process(aecore::CAEAFE::kDefaultFlicker);
        EXPECT_NEAR(static_cast<double>(c.curExpParams.currentEIT), 480000, 480000 / 256);
        EXPECT_EQ(c.curExpParams.updateFlags & aecore::kFlagsFull, aecore::kFlagsFull);
        EXPECT_EQ(c.brightnessRatio, 600u);
        EXPECT_EQ(c.exposureBiasRatio, 512u);  // kept while suspended
        EXPECT_EQ(c.targetSceneBrightness, 200u);
        EXPECT_FALSE(c.biasPending);
        EXPECT_TRUE(c.isStable);
        // Nothing pending: the next frame sends nothing.
        c.Process(aecore::CAEAFE::kDefaultFlicker);
        EXPECT_EQ(c.curExpParams.updateFlags, 0u);
        // A huge bias stops at the gain cap's EIT.
        c.SetExposureBias(65535, 0, false);
        c.Process(aecore::CAEAFE::kDefaultFlicker);
        const uint64_t cap = (c.maxIntegration * c.maxHighAGC >> 8) * c.gainCapRemainder >> 8;
        EXPECT_LE(c.curExpParams.currentEIT, cap);
        EXPECT_EQ(c.brightnessRatio, static_cast<uint32_t>(static_cast<double>(cap) / 240000 * 300));
    });
}

// A suspend sent before its frame: the bias waits for the frame carrying
// the last sent exposure and then scales that frame's EIT; a bias and a
// manual request together log the error and the manual one wins.
TEST(AEControl, APendingSuspendResolvesOnItsFrameAndBothRequestsAreAnError) {
    Camera cam;
    cam.run([&] {
        AEFrame f;
        CAEAFE c("AEDev00", nullptr, 0);
        Configure(c);
        f.applied.currentEIT = 240000;
        f.applied.frameCounter = 10;
        c.SetStats(&f.in, &f.st);
        c.curCounter = 11;
        c.SetAESuspendState(true);
        ASSERT_TRUE(c.suspendPending);
        c.SetExposureBias(512, 0, false);
        c.Process(aecore::CAEAFE::kDefaultFlicker);  // frame 10: still older
        EXPECT_TRUE(c.biasPending);
        EXPECT_TRUE(c.suspendPending);
        EXPECT_EQ(c.curExpParams.updateFlags, 0u);
        f.applied.frameCounter = 11;
        f.applied.currentEIT = 300000;
        c.Process(aecore::CAEAFE::kDefaultFlicker);
        EXPECT_FALSE(c.suspendPending);
        EXPECT_EQ(c.suspendEIT, 300000u);
        EXPECT_NEAR(static_cast<double>(c.curExpParams.currentEIT), 600000, 600000 / 256);

        c.DbgLevelSet(10);
        c.SetExposureBias(1024, 0, false);
        CAEAFE::ManualAESetting m{};
        m.iTimeUs = 10000;
        ASSERT_TRUE(c.SetManualAERequest(m));
        c.Process(aecore::CAEAFE::kDefaultFlicker);
        EXPECT_EQ(Camera::count("AEDev00: both exposure bias and manual are set. Undefined use case!"), 1u);
        EXPECT_EQ(c.brightnessRatio, 256u);  // the manual request's
        EXPECT_EQ(c.curExpParams.exposure, static_cast<uint32_t>(c.pixelClock / 100.0 + 0.5));
    });
}

// Faces weigh 1.5x on a tele frame matched to the wide one in the loop
// (channels 1 and 2), the set multiplier elsewhere.
TEST(AEControl, TheTeleFaceMultiplier) {
    Camera cam;
    cam.run([&] {
        const struct {
            uint8_t channel, loop, tele;
            float want;
        } cases[] = {{1, 1, 1, 1.5f}, {2, 1, 1, 1.5f}, {0, 1, 1, 2.0f}, {1, 0, 1, 2.0f}, {2, 1, 0, 2.0f}};
        for (const auto& k : cases) {
            AEFrame f;
            f.in.aeLoop = k.loop;
            f.in.teleMatching = k.tele;
            CAEAFE c("AEDev", nullptr, k.channel);
            c.SetFdaeWeightMultiplier(32);
            c.SetStats(&f.in, &f.st);
            EXPECT_FLOAT_EQ(c.FaceWeightMultiplier(), k.want) << int(k.channel) << int(k.loop) << int(k.tele);
        }
    });
}

// The stored properties: slow sync 268, the video-HDR control 282 and the
// SIFR control 288 (0 to 2, anything else ignored; each recomputes), the
// dynamic readout offset 283.
TEST(AEControl, PropertiesStoreWhatTheyControl) {
    Camera cam;
    cam.run([&] {
        CAEAFE c("c", nullptr, 0);
        c.PropertyWrite(268, 1);
        EXPECT_TRUE(c.slowSyncFlash);
        c.PropertyWrite(283, 5);
        EXPECT_TRUE(c.dynamicSifrOffset);
        const struct {
            uint32_t id, value, want;
            bool recompute;
        } cases[] = {{282, 2, 2, true}, {282, 3, 2, false}, {288, 1, 1, true}, {288, 7, 1, false}};
        for (const auto& k : cases) {
            c.recomputeRequest = false;
            c.PropertyWrite(k.id, k.value);
            EXPECT_EQ(k.id == 282 ? c.vhdrControl : c.sifrControl, k.want) << k.id << " " << k.value;
            EXPECT_EQ(c.recomputeRequest, k.recompute) << k.id << " " << k.value;
        }
        c.Initialize();
        EXPECT_EQ(c.vhdrControl, 0u);
        EXPECT_FALSE(c.dynamicSifrOffset);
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
