// SIFR: the hysteresis around the turn-off EIT, the blend weight, the
// host's forcing and control, leaving split readout first, the time-lapse
// tables that never switch off; the video-HDR decision of a cleared block.
#include <gtest/gtest.h>

#include "camera/algorithms/ae/ae_core.h"
#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using aecore::EITUpdateParams;

// g = 2,850,000 x 256 / 285 = 2,560,000.
constexpr uint64_t kTurnoff = 2850000, kG = 2560000;

struct Sifr {
    CAEAFE c{"c", nullptr, 0};
    EITUpdateParams sent{};
    Sifr(bool inFlight) {
        c.readoutMode = 1;
        c.sifrTurnoffEIT = kTurnoff;
        sent.sifrEnable = inFlight;
        c.sentExposure = &sent;
    }
    EITUpdateParams Decide(uint64_t T, int32_t force = -1) {
        EITUpdateParams r{};
        r.sifrEnable = 7;
        c.LowlightSifrTurnoff(&r, T, force);
        return r;
    }
};

TEST(AESifr, SwitchesWithHysteresisBelowTheTurnoffEIT) {
    Camera cam;
    cam.run([&] {
        struct Case {
            bool inFlight;
            uint64_t T;
            uint32_t on;
            uint8_t turningOff;
        };
        const Case cases[] = {
            {false, kTurnoff - 1, 0, 0},                     // just below: not yet
            {false, kG + 1, 0, 0},       {false, kG, 1, 0},  // 256/285 of it: on
            {true, kTurnoff - 1, 1, 0},                      // on stays up to the turn-off EIT
            {true, kTurnoff, 0, 1},                          // off, the offset still reserved
        };
        for (const Case& k : cases) {
            Sifr s(k.inFlight);
            const EITUpdateParams r = s.Decide(k.T);
            EXPECT_EQ(r.sifrEnable, k.on) << k.inFlight << " " << k.T;
            EXPECT_EQ(r.sifrTurningOff, k.turningOff) << k.inFlight << " " << k.T;
        }
    });
}

TEST(AESifr, TheWeightBlendsHalfAnEVBelowTheHysteresis) {
    Camera cam;
    cam.run([&] {
        Sifr s(true);
        EXPECT_FLOAT_EQ(s.Decide(kG).sifrWeight, 0.0f);
        EXPECT_FLOAT_EQ(s.Decide(kG * 128 / 181).sifrWeight, 1.0f);
        EXPECT_NEAR(s.Decide(kG * 256 / 309).sifrWeight, 0.5f, 0.01f);
        EXPECT_FLOAT_EQ(s.Decide(1000).sifrWeight, 1.0f);
        s.c.timelapseSmoothing = true;
        EXPECT_FLOAT_EQ(s.Decide(kG).sifrWeight, 1.0f);
    });
}

TEST(AESifr, ForcingControlAndPolicy) {
    Camera cam;
    cam.run([&] {
        Sifr s(false);
        EXPECT_EQ(s.Decide(kTurnoff * 2, 1).sifrEnable, 1u);  // forced on past the turn-off
        EXPECT_EQ(s.Decide(1000, 0).sifrEnable, 0u);
        s.c.sifrControl = 1;
        EXPECT_EQ(s.Decide(1000).sifrEnable, 0u);
        s.c.sifrControl = 2;
        const EITUpdateParams on = s.Decide(kTurnoff * 2);
        EXPECT_EQ(on.sifrEnable, 1u);
        EXPECT_FLOAT_EQ(on.sifrWeight, 1.0f);
        s.c.sifrControl = 0;
        s.c.readoutPolicy = 2;  // only the control switches it on
        EXPECT_EQ(s.Decide(1000).sifrEnable, 0u);
        s.c.readoutMode = 0;  // no HDR readout: not even forced
        EXPECT_EQ(s.Decide(1000, 1).sifrEnable, 0u);
        // Property 288 is the control.
        s.c.PropertyWrite(288, 2);
        EXPECT_EQ(s.c.sifrControl, 2u);
    });
}

TEST(AESifr, SplitReadoutIsLeftBeforeSifrStarts) {
    Camera cam;
    cam.run([&] {
        Sifr s(false);
        s.c.eitParams[0].splitReadoutAllowed = 1;
        s.sent.splitPdReadout = 1;
        EITUpdateParams r = s.Decide(1000);
        EXPECT_EQ(r.sifrEnable, 0u);
        EXPECT_EQ(r.leaveSplitReadout, 1);
        // A pending main flash holds both.
        s.c.flash.mainFlashPending = 1;
        r = s.Decide(1000);
        EXPECT_EQ(r.leaveSplitReadout, 0);
        s.sent.splitPdReadout = 0;
        EXPECT_EQ(s.Decide(1000).sifrEnable, 1u);
    });
}

TEST(AESifr, TimelapseTablesNeverSwitchOffByEIT) {
    Camera cam;
    cam.run([&] {
        for (uint8_t kind : {4, 14, 0}) {
            Sifr s(true);
            aecore::sExposureGainLUT table{};
            table.kind = kind;
            s.c.expGainTable[aecore::kTypeCustomAE] = &table;
            s.c.limitsChanged = true;
            s.c.UpdateSIFRTurnoffEIT();
            EXPECT_FALSE(s.c.limitsChanged);
            EXPECT_EQ(s.Decide(1ull << 50).sifrEnable, kind ? 1u : 0u) << int(kind);
        }
    });
}

// Without the sensor's tuning the tuning's kinds keep their turn-off EIT;
// a UB preview on a channel it has no tuning for says so.
TEST(AESifr, TheTuningsKindsKeepTheirTurnoffEIT) {
    Camera cam;
    cam.run([&] {
        for (uint8_t channel : {3, 4}) {
            CAEAFE c("c", nullptr, channel);
            c.DbgLevelSet(10);
            aecore::sExposureGainLUT table{};
            table.kind = 2;
            c.expGainTable[aecore::kTypeCustomAE] = &table;
            c.readoutMode = 1;
            c.sifrTurnoffEIT = 1234;
            c.limitsChanged = true;
            c.UpdateSIFRTurnoffEIT();
            EXPECT_EQ(c.sifrTurnoffEIT, 1234u);
            c.readoutMode = 0;  // without an HDR readout nothing is recomputed
            c.limitsChanged = true;
            c.UpdateSIFRTurnoffEIT();
            EXPECT_TRUE(c.limitsChanged);
        }
    });
    EXPECT_EQ(Camera::count("c: Unexpected channel number (3) for UB preview!"), 1u);
    EXPECT_EQ(Camera::count("Unexpected channel number (4)"), 0u);
}

TEST(AESifr, AClearedVideoHdrBlockIsAlwaysOn) {
    Camera cam;
    cam.run([&] {
        CAEAFE c("c", nullptr, 0);
        aecore::sAEMetaData applied{};
        applied.finalEITFactor = 256;
        aecore::AE_Input in{};
        in.applied = &applied;
        c.aeInput = &in;
        c.tilesX = c.tilesY = 32;
        c.sensorTuningId = 0x503;
        float unused = 0;
        for (uint32_t f = 1; f < 30; ++f) {
            in.frameCounter = f;
            EXPECT_TRUE(c.vHDRAdaptiveControl(unused, f % 2)) << f;
        }
        // A block that counts dark cells turns it off after its persistence
        // and its interval since the last switch.
        c.vhdr.darkThreshold = 1u << 30;
        c.vhdr.persistFrames = 3;
        c.vhdr.minSwitchInterval = 10;
        c.vhdr.decision = 1;
        c.sensorTuningId = 0x100;
        bool on = true;
        uint32_t offAt = 0;
        for (uint32_t f = 30; f < 60 && !offAt; ++f) {
            in.frameCounter = f;
            on = c.vHDRAdaptiveControl(unused, on);
            if (!on) offAt = f;
        }
        EXPECT_EQ(offAt, 38u);  // ten frames after the last switch, at 28
    });
}

// The target-EIT step with SIFR on: the short exposure takes a quarter of
// the main EIT through the SIFR table when no ratio is given, the given
// ratio otherwise.
TEST(AESifr, TheTargetStepGivesTheShortExposureItsRatio) {
    Camera cam;
    cam.run([&] {
        for (float given : {0.0f, 0.5f}) {
            CAEAFE c("c", nullptr, 0);
            ASSERT_EQ(c.ExposureGainTableSet(0, aecore::kTypeCustomAE, 3, kTable, 1), 0);
            c.readoutMode = 1;
            EITUpdateParams r{};
            c.SetParamsToMeetTargetEIT(467000, aecore::kTypeCustomAE, &r, false, false, 0, given, 1);
            ASSERT_EQ(r.sifrEnable, 1u);
            const double main = static_cast<double>(r.exposure) * r.analogGain;
            const double sifr = static_cast<double>(r.sifrExposure) * r.sifrAnalogGain;
            EXPECT_NEAR(sifr / main, given > 0 ? given : 0.25, 0.03) << given;
            EXPECT_EQ(r.sifrDigitalGain, r.digitalGain);
        }
    });
}

// The HDR readout of the target step under readout mode 2. With the
// reference at 0x50000 x 285, U = 72,960 and the bounds are 65,536 and
// 32,768: the ratio is 0.3535 from the upper bound up, 0.1768 from the
// lower down, linear in the bound over T between; the HDR frame comes on
// at the upper bound and goes off at U, against the exposure in flight.
TEST(AESifr, TheHdrReadoutFollowsTheTuningsSetting) {
    using C = CAEAFE;
    struct Case {
        uint32_t mode, setting;
        uint64_t T;
        uint8_t sifr, inFlight, byte;
        double ratio;
    } const cases[] = {
        {1, C::kHdrSettingAdaptive, 65536, 1, 0, 0, 0.25},  // no readout mode 2
        {2, C::kHdrSettingNone, 65536, 1, 0, 0, 0.25},      // no tuning's setting
        {2, C::kHdrSettingAlways, 65536, 1, 0, 1, 0.1768},
        {2, C::kHdrSettingAlways, 65536, 0, 0, 0, 0.25},  // SIFR off
        {2, C::kHdrSettingAdaptive, 65536, 1, 0, 1, 0.3535},
        {2, C::kHdrSettingAdaptive, 65537, 1, 0, 0, 0.3535},  // off: stays off above the bound
        {2, C::kHdrSettingAdaptive, 32768, 1, 0, 1, 0.1768},
        {2, C::kHdrSettingAdaptive, 32769, 1, 0, 1, 0.1768 * 255 / 256 + 0.3535 / 256},  // just above the lower bound
        {2, C::kHdrSettingAdaptive, 49152, 1, 0, 1, 0.1768 * 85 / 256 + 0.3535 * 171 / 256},
        {2, C::kHdrSettingAdaptive, 72959, 1, 1, 1, 0.3535},  // on: stays on below U
        {2, C::kHdrSettingAdaptive, 72960, 1, 1, 0, 0.3535},
    };
    Camera cam;
    cam.run([&] {
        for (const Case& k : cases) {
            CAEAFE c("c", nullptr, 0);
            aecore::sAEMetaData applied{};
            applied.finalEITFactor = 256;
            aecore::AE_Input in{};
            in.applied = &applied;
            in.frameCounter = 1;
            c.aeInput = &in;
            EITUpdateParams sent{};
            sent.sensorModeByte = k.inFlight;
            c.sentExposure = &sent;
            c.readoutMode = k.mode;
            c.hdrSetting = k.setting;
            c.hdrReferenceEIT = 0x50000ull * 285;
            EITUpdateParams r{};
            r.sifrEnable = k.sifr;
            r.sensorModeByte = 7;
            EXPECT_NEAR(c.HdrReadout(k.T, &r), k.ratio, 1e-6) << k.setting << " " << k.T;
            EXPECT_EQ(r.sensorModeByte, k.byte) << k.setting << " " << k.T;
        }
    });
}

}  // namespace
}  // namespace camtest
