// The ROHM64293 over its simulated chip on bus 1: the probe by module
// code and identification byte, the wake-up words, the logical move, the
// standby ramps, the raw drive's clamp and repeat, and the open-loop model
// from a module calibration.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "camera/hardware/actuators/rohm64293_driver.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/rohm64293_chip.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

// The driver's words are queued and triggered: the chip has them once the
// bus ran them.
void settle(long us = 3000) { ZIV_scheduler_pause(us); }

// A module information record with the focus-actuator code and actuator data.
std::vector<uint8_t> moduleInfo(uint16_t code, const sCImageSensorModuleInfo::sActuatorData& a = {}) {
    std::vector<uint8_t> info(sRohm64293ModuleData::kInfoBytes, 0);
    memcpy(info.data() + sRohm64293ModuleData::kFocusCodeAt, &code, sizeof code);
    memcpy(info.data() + sRohm64293ModuleData::kActuatorDataAt, &a, sizeof a);
    return info;
}

// Runs `body` with the probe's result for `info` (null when none).
template <typename Body>
void withProbe(Camera& c, const std::vector<uint8_t>& info, Body body) {
    c.run(
        [&] {
            CSMBusController* smb = Camera::bus(1);
            CAutoFocusROHM64293* af = CAutoFocusROHM64293::IsAttached(smb, "LensDrv00", nullptr, info.data(), 0);
            body(af);
            delete af;
            delete smb;
        },
        1000000);
}

TEST(ROHM64293, ProbeByModuleCodeAndIdentificationByte) {
    const struct {
        uint16_t code;
        uint8_t second;
        bool probed, found;
        uint16_t reference;
        float resonance;
        uint32_t mode;
    } rows[] = {{71, 12, true, true, 96, 80.0f, 0},
                {87, 12, true, true, 128, 83.0f, 4},
                {70, 12, false, false, 0, 0, 0},
                {86, 12, false, false, 0, 0, 0},
                {87, 13, true, false, 0, 0, 0}};
    for (const auto& r : rows) {
        Camera c;
        sim::Rohm64293Chip& chip = c.board.fit_rohm64293();
        chip.set_identity_second(r.second);
        withProbe(c, moduleInfo(r.code), [&](CAutoFocusROHM64293* af) {
            ASSERT_EQ(af != nullptr, r.found) << r.code;
            if (!af) return;
            EXPECT_EQ(af->IDGet(), 0x64293u);
            EXPECT_EQ(af->ReferencePos(), r.reference) << r.code;
            EXPECT_FLOAT_EQ(af->ResonanceHz(), r.resonance) << r.code;
            EXPECT_EQ(af->ModeSelect(), r.mode) << r.code;
            EXPECT_FALSE(af->ApsAvailable());
            EXPECT_TRUE(af->GcolAvailable());
            uint16_t lo = 0, hi = 0;
            af->FocusLimitsGet(&lo, &hi);
            EXPECT_EQ(lo, 132);
            EXPECT_EQ(hi, 732);
        });
        // The probe opens with 0xC0 and, once that was taken, always closes with 0x00.
        const std::vector<uint8_t> framing = r.probed ? std::vector<uint8_t>{0xC0, 0x00} : std::vector<uint8_t>{};
        const auto& b = chip.bytes();
        EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + std::min<size_t>(b.size(), 2)), framing) << r.code;
    }
}

TEST(ROHM64293, ModuleDataOfCode87AndASilentBus) {
    {
        Camera c;
        c.board.fit_rohm64293();
        sCImageSensorModuleInfo::sActuatorData a{};
        a.cameraProject = 0x31;
        a.refPosValid = 1, a.refPos = 0x50;
        a.resFreqValid = 1, a.resFreqHz = 90.0f;
        a.sensitivityUmPerMa = 2.5f;
        a.peakInfDown = 200, a.peakMacroUp = 640;
        withProbe(c, moduleInfo(87, a), [&](CAutoFocusROHM64293* af) {
            ASSERT_TRUE(af);
            EXPECT_EQ(af->CameraProject(), 0x31);
            EXPECT_EQ(af->ReferencePos(), 0x50);
            EXPECT_FLOAT_EQ(af->ResonanceHz(), 90.0f);
        });
    }
    {
        // A resonance the module marks valid but that is no frequency keeps 83 Hz.
        Camera c;
        c.board.fit_rohm64293();
        sCImageSensorModuleInfo::sActuatorData a{};
        a.resFreqValid = 1, a.resFreqHz = -5.0f;
        withProbe(c, moduleInfo(87, a), [&](CAutoFocusROHM64293* af) {
            ASSERT_TRUE(af);
            EXPECT_FLOAT_EQ(af->ResonanceHz(), 83.0f);
        });
    }
    Camera silent;
    silent.board.fit_rohm64293().set_nak(true);
    withProbe(silent, moduleInfo(87), [&](CAutoFocusROHM64293* af) { EXPECT_EQ(af, nullptr); });
    EXPECT_TRUE(silent.board.rohm64293()->bytes().empty());
}

TEST(ROHM64293, WakeWordsFromResonanceAndTheLogicalMove) {
    EXPECT_EQ(CAutoFocusROHM64293::ResonanceWord(83.0f), 0xE042);
    EXPECT_EQ(CAutoFocusROHM64293::ResonanceWord(80.0f), 0xE03A);
    Camera c;
    sim::Rohm64293Chip& chip = c.board.fit_rohm64293();
    withProbe(c, moduleInfo(71), [&](CAutoFocusROHM64293* af) {
        ASSERT_TRUE(af);
        chip.clear_history();
        af->Standby(false);
        settle();
        EXPECT_EQ(chip.words(), (std::vector<uint16_t>{0xE03A, 0xD800 | 96, 0xF821}));
        EXPECT_EQ(chip.state(), sim::Rohm64293Chip::State::kAwake);
        EXPECT_EQ(af->StandbyState(), CAutoFocusROHM64293::kStateAwake);
        af->MoveToPosition(255);
        settle();
        EXPECT_EQ(chip.code(), 730);  // 132 + (255 x 601) >> 8
        af->MoveToPosition(0);
        settle();
        EXPECT_EQ(chip.code(), 132);
        EXPECT_EQ(af->CurrentDac(), 132);
    });
}

// Without slew-rate control the ramp to standby takes 2 codes a call; with
// it (module code 87) one call reaches the reference.
TEST(ROHM64293, StandbyRampBySlewRateControl) {
    for (uint16_t code : {uint16_t{71}, uint16_t{87}}) {
        Camera c;
        sim::Rohm64293Chip& chip = c.board.fit_rohm64293();
        withProbe(c, moduleInfo(code), [&](CAutoFocusROHM64293* af) {
            ASSERT_TRUE(af);
            af->Standby(false);
            const uint16_t reference = static_cast<uint16_t>(4 * af->ReferencePos());
            af->MoveToPosition(0);  // code 132, below the reference
            settle();
            chip.clear_history();
            uint32_t delay = 0, calls = 0, done = 0;
            while (!done && calls < 1000) done = af->InfinityToStandby(&delay), ++calls, settle(500);
            EXPECT_EQ(delay, 1000000u);
            const auto codes = chip.drive_codes();
            ASSERT_FALSE(codes.empty());
            EXPECT_EQ(codes.back(), reference) << code;
            if (code == 71) {
                EXPECT_EQ(calls, (reference - 132u) / 2) << code;
                EXPECT_EQ(codes.front(), 134) << code;
                EXPECT_EQ(af->InfinityToStandbyDelayGet(), 66u * 1000000u);
            } else {
                EXPECT_EQ(calls, 1u) << code;
                EXPECT_EQ(af->InfinityToStandbyDelayGet(), 33333000u);
            }
            // At the reference the next call is the standby itself.
            chip.clear_history();
            EXPECT_EQ(af->InfinityToStandby(&delay), 1u);
            settle();
            EXPECT_EQ(chip.words().back() & 0xF000, 0x5000);
            EXPECT_EQ(chip.words().back() & 0x3FF, reference);
            EXPECT_EQ(chip.state(), sim::Rohm64293Chip::State::kStandby);
        });
    }
}

TEST(ROHM64293, RawDriveIsClampedAndNotRepeated) {
    Camera c;
    sim::Rohm64293Chip& chip = c.board.fit_rohm64293();
    withProbe(c, moduleInfo(87), [&](CAutoFocusROHM64293* af) {
        ASSERT_TRUE(af);
        chip.clear_history();
        af->ApsSetRawActuatorValue(2000);
        af->ApsSetRawActuatorValue(2000);
        af->ApsSetRawActuatorValue(-5);
        settle();
        EXPECT_EQ(chip.words(), (std::vector<uint16_t>{0xD000 | 0x400 | 1023, 0xD000 | 0x400 | 0}));
        int32_t v = -1;
        af->APSGetRawActuatorValue(&v);
        EXPECT_EQ(v, 0);
    });
}

// A calibration with the same linear model face up and down: positions
// inside the linear range follow it, beyond it they are extrapolated and
// held at the end stops; the move for a position writes the code whose
// position it is.
TEST(ROHM64293, OpenLoopModelFromTheCalibration) {
    Camera c;
    sim::Rohm64293Chip& chip = c.board.fit_rohm64293();
    withProbe(c, moduleInfo(87), [&](CAutoFocusROHM64293* af) {
        ASSERT_TRUE(af);
        sApsCalData cal{};
        const float pfc[4] = {100.0f, 2.0f, 0, 0};  // µm = 100 + 2 mA
        const float cfp[4] = {-50.0f, 0.5f, 0, 0};  // its inverse
        memcpy(cal.aps_vcm_c_ummA, pfc, sizeof pfc);
        memcpy(cal.aps_vcm_down_c_ummA, pfc, sizeof pfc);
        memcpy(cal.aps_vcm_c_mAum, cfp, sizeof cfp);
        memcpy(cal.aps_vcm_down_c_mAum, cfp, sizeof cfp);
        cal.linear_Bottom_Delta_DAC = 512 - 341, cal.linear_Top_Delta_DAC = 512 + 341;  // ±40 mA
        cal.linear_Bottom_Delta_down_DAC = 512 - 341, cal.linear_Top_Delta_down_DAC = 512 + 341;
        cal.aps_bottomEndStop_zPos = cal.aps_down_bottomEndStop_zPos = 0.0f;
        cal.aps_topEndStop_zPos = cal.aps_down_topEndStop_zPos = 200.0f;
        cal.Bottom_endStop_DAC = 0, cal.Top_endStop_DAC = 1023;
        af->APSCalibrationDataSet(&cal);
        EXPECT_EQ(af->NeutralPosition(), 25600);
        EXPECT_EQ(af->GravitySag(), 0);
        // 85.25 codes above 512 are 10 mA: 120 µm.
        EXPECT_NEAR(af->GetOLTargetPosition(85) / 256.0, 119.94, 0.01);
        // Beyond the linear range the line goes on, to the top end stop.
        EXPECT_EQ(af->GetOLTargetPosition(500), 200 * 256);
        EXPECT_EQ(af->GetOLTargetPosition(-500), 0);
        chip.clear_history();
        int32_t reached = 0;
        af->APSMoveToPositionOL(110 * 256, &reached);  // 5 mA: 42.6 codes above 512
        settle();
        EXPECT_EQ(chip.code(), 554);
        EXPECT_NEAR(reached / 256.0, 109.85, 0.01);
        af->APSMoveToPositionOL(110 * 256, &reached);
        settle();
        EXPECT_EQ(chip.words().size(), 1u);  // the same code is not sent again
        int32_t z = 0;
        af->APSDeltaGetPosition(&z);
        EXPECT_EQ(z, reached);
    });
}

// The calibration's field curvature becomes the base's grids: the counted
// windows of a valid record (a count past 15 held to it), nothing of one
// that is not valid; the listing names each window pair.
TEST(ROHM64293, FieldCurvatureWindowsBecomeTheBaseGrids) {
    Camera c;
    c.board.fit_rohm64293();
    withProbe(c, moduleInfo(87), [&](CAutoFocusROHM64293* af) {
        ASSERT_TRUE(af);
        sApsCalData cal{};
        cal.fieldCurve.valid = 1, cal.fieldCurve.infWinCount = 3, cal.fieldCurve.macroWinCount = 200;
        for (int i = 0; i < 15; ++i) cal.fieldCurve.infWin[i] = 1.0f + i, cal.fieldCurve.macroWin[i] = -1.0f - i;
        af->APSCalibrationDataSet(&cal);
        float inf[15] = {}, mac[15] = {};
        af->APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(0, 0, nullptr, nullptr, inf, mac);
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(inf[i], i < 3 ? 1.0f + i : 0.0f) << i;
            EXPECT_EQ(mac[i], -1.0f - i) << i;
        }
        af->Info();
        EXPECT_EQ(Camera::count("Relative position (um) in ROI[ 2]:  INF     3.00   MACRO    -3.00\n"), 1u)
            << fwtest::gPrinted;
        cal.fieldCurve.valid = 0;
        af->APSCalibrationDataSet(&cal);
        af->APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(0, 0, nullptr, nullptr, inf, mac);
        for (int i = 0; i < 15; ++i) EXPECT_EQ(inf[i] + mac[i], 0.0f) << i;
    });
}

// The slew-rate record by control, the ramp to the infinity end, the
// logical position of the last code, and the face-up and face-down models
// mixed by gravity.
TEST(ROHM64293, SlewRecordInfinityRampLogicalPositionAndGravity) {
    for (uint16_t code : {uint16_t{71}, uint16_t{87}}) {
        Camera c;
        sim::Rohm64293Chip& chip = c.board.fit_rohm64293();
        withProbe(c, moduleInfo(code), [&](CAutoFocusROHM64293* af) {
            ASSERT_TRUE(af);
            const bool isrc = code == 87;
            sSoftwareSlewRateConfig up{}, down{};
            af->SoftwareSlewRateControlConfigGet(&up, true);
            af->SoftwareSlewRateControlConfigGet(&down, false);
            const sSoftwareSlewRateConfig wantUp =
                isrc ? sSoftwareSlewRateConfig{{255, 1, 16667, 0, 1, 1000, 0, 1 | 170 << 16, 0}}
                     : sSoftwareSlewRateConfig{{255, 4, 1900, 80, 1, 700, 1, 4 | 6 << 16, 0}};
            EXPECT_EQ(memcmp(&up, &wantUp, sizeof up), 0) << code;
            EXPECT_EQ(down.words[0], 0u);
            EXPECT_EQ(down.words[3], isrc ? 255u : 200u);
            // From the standby code (the probe's 384) to the low limit 132.
            chip.clear_history();
            uint32_t delay = 0, calls = 0;
            while (af->StandbyToInfinity(&delay) == 0 && calls < 1000) ++calls, settle(500);
            settle();
            EXPECT_EQ(af->CurrentDac(), 132) << code;
            EXPECT_EQ(calls, isrc ? 1u : 126u) << code;
            EXPECT_EQ(chip.drive_codes().back(), 132) << code;
            // The logical position of the last code written, over the search range.
            af->ApsSetRawActuatorValue(732);
            EXPECT_EQ(af->GetLogicalOLPosFromCurrentDAC(), 255u) << code;  // (600 << 8) / 601
            af->ApsSetRawActuatorValue(432);
            EXPECT_EQ(af->GetLogicalOLPosFromCurrentDAC(), 127u) << code;  // (300 << 8) / 601
            af->ApsSetRawActuatorValue(100);                               // below the range: its low end
            EXPECT_EQ(af->GetLogicalOLPosFromCurrentDAC(), 0u) << code;
        });
    }
    Camera c;
    c.board.fit_rohm64293();
    withProbe(c, moduleInfo(87), [&](CAutoFocusROHM64293* af) {
        ASSERT_TRUE(af);
        sApsCalData cal{};
        const float up[4] = {100.0f, 2.0f, 0, 0}, down[4] = {60.0f, 2.0f, 0, 0};
        memcpy(cal.aps_vcm_c_ummA, up, sizeof up);
        memcpy(cal.aps_vcm_down_c_ummA, down, sizeof down);
        cal.linear_Bottom_Delta_DAC = 0, cal.linear_Top_Delta_DAC = 1023;
        cal.linear_Bottom_Delta_down_DAC = 0, cal.linear_Top_Delta_down_DAC = 1023;
        cal.aps_topEndStop_zPos = cal.aps_down_topEndStop_zPos = 500.0f;
        cal.aps_bottomEndStop_zPos = cal.aps_down_bottomEndStop_zPos = -500.0f;
        af->APSCalibrationDataSet(&cal);
        EXPECT_EQ(af->GravitySag(), 20 * 256);  // half the faces' difference
        const struct {
            float g;
            double um;
        } rows[] = {{1.0f, 100.0}, {-1.0f, 60.0}, {0.0f, 80.0}, {0.5f, 90.0}};
        // Through the device base, as the AF driver hands each sample's.
        CAutoFocusDevice* base = af;
        for (const auto& r : rows) {
            base->UpdateZGravity(r.g, true);
            EXPECT_NEAR(af->GetOLTargetPosition(0) / 256.0, r.um, 0.01) << r.g;
        }
    });
}

}  // namespace
}  // namespace camtest
