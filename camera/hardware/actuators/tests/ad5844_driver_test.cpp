// The AD5844 driver against the board's AD5844 model and lens plant on
// bus 1: the attach probe at 0x3C then 0x1C with the bus's error count
// left as it was, the start-up writes, the open-loop drive in codes with
// its window, ringing modes by step size, standby.
#include "camera/hardware/actuators/ad5844_driver.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "camera/tests/camera_rig.h"
#include "sim/devices/ad5844_chip.h"
#include "sim/devices/lens_plant.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Writes = std::vector<std::pair<uint8_t, uint16_t>>;

// Queued writes go out on the bus's task: a read behind them is answered
// once they are through.
uint16_t chipReg(Camera& c, CAutoFocusAD5844* af, uint8_t reg) {
    af->IsDeviceActive();
    return c.board.ad5844().reg(reg);
}

bool contains(const Writes& w, uint8_t reg, uint16_t value) {
    return std::find(w.begin(), w.end(), std::make_pair(reg, value)) != w.end();
}

TEST(AD5844, ProbeFindsTheChipAndStartsIt) {
    Camera c;
    bool found = false;
    uint32_t started = 9, errors = 9, active = 0;
    uint64_t id = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(1);
        CAutoFocusAD5844* af = CAutoFocusAD5844::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
        found = af != nullptr;
        if (af) {
            started = af->Start();
            active = af->IsDeviceActive();
            id = af->IDGet();
        }
        errors = smb->ErrorCountGet();
        delete af;
        delete smb;
    });
    ASSERT_TRUE(found);
    EXPECT_EQ(started, 0u);
    EXPECT_EQ(active, 1u);
    EXPECT_EQ(id, 0x5844u);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(Camera::count("LensDrv00: IsAttached AD5844 succeed!\n"), 1u);
    EXPECT_EQ(Camera::count("LensDrv00: ControlRegSet Sending control reg\n"), 1u);
    const Writes& w = c.board.ad5844().writes();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.front(), std::make_pair(uint8_t{0x02}, uint16_t{0x0800}));  // reset begins
    for (auto [reg, value] : std::initializer_list<std::pair<uint8_t, uint16_t>>{{0x56, 0x57FF},
                                                                                 {0x06, 0x1000},
                                                                                 {0x02, 0x07BF},
                                                                                 {0xFF, 0},
                                                                                 {0x04, 0x1000},
                                                                                 {0x0E, 0x0A02},
                                                                                 {0x0F, 0x040F},
                                                                                 {0x10, 0x0018},
                                                                                 {0x13, 0x75D5},
                                                                                 {0x16, 0x73E5},
                                                                                 {0x19, 0x0111},
                                                                                 {0x0C, 0x2121},
                                                                                 {0x0D, 0x0C0C},
                                                                                 {0x11, 0x06E4},
                                                                                 {0x0B, 0},
                                                                                 {0x12, 0x019F},
                                                                                 {0x0A, 0},
                                                                                 {0x03, 0x00E3}})
        EXPECT_TRUE(contains(w, reg, value)) << std::hex << int(reg) << " := " << value;
    EXPECT_EQ(w.back(), std::make_pair(uint8_t{0x03}, uint16_t{0x00E3}));
}

// A wrong identification at 0x3C fails the probe there; a failed read at
// 0x3C tries 0x1C. Either way the bus keeps the error count it had.
TEST(AD5844, ProbeRefusalsLeaveTheErrorCountAsItWas) {
    Camera c;
    sim::LensPlant strapLens;
    sim::Ad5844Chip strap(c.rig.f.h.board().soc().clock(), strapLens, true);
    c.board.smbus(1).add_target(sim::Ad5844Chip::kStrapAddress, &strap);
    bool wrongId = true, viaStrap = false, none = true;
    uint32_t errorsWrong = 9, errorsStrap = 9, errorsNone = 9;
    unsigned strapStartsAfterWrong = 9;
    c.run([&] {
        CSMBusController* smb = Camera::bus(1);
        smb->ErrorCountAdd(2);  // errors from before the probe stay
        c.board.ad5844().set_identity_low(0x06);
        CAutoFocusAD5844* a = CAutoFocusAD5844::IsAttached(smb, "Af", nullptr, nullptr, 0);
        wrongId = a != nullptr;
        delete a;
        errorsWrong = smb->ErrorCountGet();
        strapStartsAfterWrong = strap.starts();
        c.board.ad5844().set_nak(true);
        CAutoFocusAD5844* b = CAutoFocusAD5844::IsAttached(smb, "Af", nullptr, nullptr, 0);
        viaStrap = b != nullptr;
        delete b;
        errorsStrap = smb->ErrorCountGet();
        strap.set_nak(true);
        CAutoFocusAD5844* d = CAutoFocusAD5844::IsAttached(smb, "Af", nullptr, nullptr, 0);
        none = d != nullptr;
        delete d;
        errorsNone = smb->ErrorCountGet();
        delete smb;
    });
    EXPECT_FALSE(wrongId);
    EXPECT_EQ(strapStartsAfterWrong, 0u);  // 0x1C never tried
    EXPECT_EQ(errorsWrong, 2u);
    EXPECT_TRUE(viaStrap);
    EXPECT_EQ(Camera::count("Af: IsAttached AD5844 succeed\n"), 1u);
    EXPECT_TRUE(contains(strap.writes(), 0x02, 0x0800));
    EXPECT_EQ(errorsStrap, 2u);
    EXPECT_FALSE(none);
    EXPECT_EQ(errorsNone, 2u);
}

TEST(AD5844, MovesInCodesWithinTheWindowAndTheLensFollows) {
    Camera c;
    int32_t drive = 0;
    uint16_t code = 0, reg06 = 0;
    double settled = 0, early = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(1);
        CAutoFocusAD5844* af = CAutoFocusAD5844::IsAttached(smb, "Af", nullptr, nullptr, 0);
        af->Start();
        af->NativeFocusLimitsSet(200, 1800);
        af->MoveToPosition(255);
        drive = af->DriveGet();
        code = af->CurrentCodeGet();
        reg06 = chipReg(c, af, 0x06);
        ZIV_scheduler_pause(2000);
        af->IsDeviceActive();  // a bus event brings the plant to now
        early = c.board.lens().position_um();
        ZIV_scheduler_pause(200000);
        af->IsDeviceActive();
        settled = c.board.lens().position_um();
        delete af;
        delete smb;
    });
    EXPECT_EQ(code, 200 + ((1601 * 255) >> 8));
    EXPECT_EQ(drive, 770);
    EXPECT_EQ(reg06, 0x1302);
    const sim::LensPlant& lens = c.board.lens();
    const double rest = lens.rest_um(770 * sim::LensPlant::kMaPerCode) - lens.options().sag_um;
    EXPECT_LT(early, rest - 10);  // still on its way
    EXPECT_NEAR(settled, rest, 0.5);
}

// New PWM modes (the base's word: OIS in bits 8-15, focus in 0-7): the
// last drive is written again in the focus mode, the OIS X register in
// the OIS mode; each takes two bits.
TEST(AD5844, PwmModesRewriteTheDriveAndTheOisRegister) {
    Camera c;
    uint16_t reg06 = 0, reg04 = 0, later06 = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(1);
        CAutoFocusAD5844* af = CAutoFocusAD5844::IsAttached(smb, "Af", nullptr, nullptr, 0);
        af->Start();
        af->ApsSetRawActuatorValue(300);
        af->SetPWM(uint32_t{1} << 8 | 3);
        reg06 = chipReg(c, af, 0x06);
        reg04 = chipReg(c, af, 0x04);
        af->SetPWM(uint32_t{6} << 8 | 5);  // two bits each: 2 and 1
        later06 = chipReg(c, af, 0x06);
        delete af;
        delete smb;
    });
    EXPECT_EQ(reg06, 300 | 3 << 11);
    EXPECT_EQ(reg04 >> 11, 1);
    EXPECT_EQ(later06, 300 | 1 << 11);
}

// The AF machine's settings and sequences of the chip: one code a step
// 16667 µs apart with step control, any move in one step; the park drives
// zero current at once and the wake the infinity code, each asking
// 33333000 of wait; the logical position of the drive applied.
TEST(AD5844, TheFocusMachinesStepsParkAndWake) {
    Camera c;
    sSoftwareSlewRateConfig inf{}, mac{};
    uint32_t parkWait = 0, parked = 9, wakeWait = 0, woke = 9, wokeAgain = 9, logical = 0, logicalWhole = 0;
    uint16_t zero06 = 1, inf06 = 0;
    int32_t driveAtInfinity = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(1);
        CAutoFocusAD5844* af = CAutoFocusAD5844::IsAttached(smb, "Af", nullptr, nullptr, 0);
        af->Start();
        af->SoftwareSlewRateControlConfigGet(&inf, true);
        af->SoftwareSlewRateControlConfigGet(&mac, false);
        af->NativeFocusLimitsSet(200, 1800);
        af->MoveToPosition(128);
        logical = af->GetLogicalOLPosFromCurrentDAC();
        af->NativeFocusLimitsSet(0, 255);  // a window of 256 codes: the position is the code
        af->MoveToPosition(128);
        logicalWhole = af->GetLogicalOLPosFromCurrentDAC();
        af->NativeFocusLimitsSet(200, 1800);
        af->MoveToPosition(128);
        parked = af->InfinityToStandby(&parkWait);
        zero06 = chipReg(c, af, 0x06);
        woke = af->StandbyToInfinity(&wakeWait);
        inf06 = chipReg(c, af, 0x06);
        driveAtInfinity = af->DriveGet();
        wokeAgain = af->StandbyToInfinity(&wakeWait);
        delete af;
        delete smb;
    });
    const sSoftwareSlewRateConfig wantInf{{0xFF, 1, 16667, 0, 1, 1000, 1, 1u | 0xFFu << 16, 0}};
    const sSoftwareSlewRateConfig wantMac{{0, 1, 16667, 0xFF, 1, 1000, 1, 1u | 0xFFu << 16, 0}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(inf.words[i], wantInf.words[i]) << i;
        EXPECT_EQ(mac.words[i], wantMac.words[i]) << i;
    }
    EXPECT_EQ(logical, (1000u - 200) * 256 / 1601);  // code 200 + (1601 * 128 >> 8): 127
    EXPECT_EQ(logicalWhole, 128u);
    EXPECT_EQ(parked, 1u);
    EXPECT_EQ(parkWait, 33333000u);
    EXPECT_EQ(zero06 & 0x7FF, 0);
    EXPECT_EQ(woke, 0u);
    EXPECT_EQ(wakeWait, 33333000u);
    EXPECT_EQ(driveAtInfinity, 200 - 1024);
    EXPECT_EQ(inf06 & 0x7FF, (200 - 1024) & 0x7FF);
    EXPECT_EQ(wokeAgain, 1u);  // already at infinity: nothing more
}

TEST(AD5844, RingingModeFollowsTheStep) {
    Camera c;
    std::vector<uint16_t> images;
    c.run([&] {
        CSMBusController* smb = Camera::bus(1);
        CAutoFocusAD5844* af = CAutoFocusAD5844::IsAttached(smb, "Af", nullptr, nullptr, 0);
        af->Start();
        af->Standby(false);
        af->ARCOnOff(true);  // remembered: the module has not enabled it yet
        images.push_back(chipReg(c, af, 0x12));
        af->EnableAFRingingControlSet(true);
        images.push_back(chipReg(c, af, 0x12));
        for (int32_t code : {3, 8, 17, 18}) {
            af->ApsSetRawActuatorValue(code);
            images.push_back(chipReg(c, af, 0x12));
        }
        af->ARCModeSet(2);
        images.push_back(chipReg(c, af, 0x12));
        af->ArcBaseFromResonance(0);   // refused: the period stays
        af->ArcBaseFromResonance(90);  // 1 / (90 Hz · 51.2 µs) − 128 = 89
        af->ARCModeSet(1);
        images.push_back(chipReg(c, af, 0x12));
        af->ARCOnOff(false);
        images.push_back(chipReg(c, af, 0x12));
        delete af;
        delete smb;
    });
    EXPECT_EQ(images, (std::vector<uint16_t>{0, 0x019F, 0x019F, 0x029F, 0x039F, 0x019F, 0x039F, 0x0159, 0}));
}

TEST(AD5844, StandbyTwiceDoesNothingTheSecondTime) {
    Camera c;
    size_t afterFirst = 0, afterSecond = 0, afterIdle = 0;
    bool skipWrote = true;
    uint16_t skipCode = 0, inf = 0, mac = 0, nInf = 0, nMac = 0;
    uint16_t reg06 = 0xFFFF;
    c.run([&] {
        CSMBusController* smb = Camera::bus(1);
        CAutoFocusAD5844* af = CAutoFocusAD5844::IsAttached(smb, "Af", nullptr, nullptr, 0);
        af->Start();
        af->Standby(false);
        af->MoveToPosition(100);
        af->Standby(true);
        reg06 = chipReg(c, af, 0x06);
        afterFirst = c.board.ad5844().writes().size();
        af->Standby(true);
        chipReg(c, af, 0x06);
        afterSecond = c.board.ad5844().writes().size();
        af->Standby(false);
        af->Standby(true);  // the current code is already 1024: no drive written
        chipReg(c, af, 0x06);
        afterIdle = c.board.ad5844().writes().size();
        af->Standby(false);
        af->MoveToPosition(100);
        chipReg(c, af, 0x06);
        const size_t moved = c.board.ad5844().writes().size();
        af->StandbySkipMove(true);  // only the code: the lens is left where it is
        chipReg(c, af, 0x06);
        skipWrote = c.board.ad5844().writes().size() != moved;
        skipCode = af->CurrentCodeGet();
        af->FocusLimitsSet(150, 900);
        af->FocusLimitsGet(&inf, &mac);
        af->NativeFocusLimitsGet(&nInf, &nMac);
        delete af;
        delete smb;
    });
    EXPECT_EQ(reg06, 0x1000);
    EXPECT_EQ(afterSecond, afterFirst);
    EXPECT_EQ(afterIdle, afterFirst);
    EXPECT_FALSE(skipWrote);
    EXPECT_EQ(skipCode, 1024);
    EXPECT_EQ(inf, 150);
    EXPECT_EQ(mac, 900);
    EXPECT_EQ(nInf, 300);
    EXPECT_EQ(nMac, 1800);
}

TEST(AD5844, RevisionZeroIsLeftUnconfigured) {
    Camera c;
    c.board.ad5844().set_reg(0x01, 0);
    c.run([&] {
        CSMBusController* smb = Camera::bus(1);
        delete CAutoFocusAD5844::IsAttached(smb, "Af", nullptr, nullptr, 0);
        delete smb;
    });
    EXPECT_EQ(Camera::count("ERROR: deprecated hardware.  This device is not supported \n"), 1u);
    EXPECT_EQ(c.board.ad5844().writes(), (Writes{{0x02, 0x0800}, {0x0A, 0}}));
}

// The position port's block as a bus read sees it: the Hall channels
// follow the lens until a stuck channel freezes them; the temperature code
// is 0x621 + 5.72 a degree.
TEST(AD5844, PositionBlockFollowsTheLensUntilTheHallSticks) {
    Camera c;
    c.board.ad5844().set_temperature(40);
    std::vector<int> hall;
    int temperature = 0;
    c.run(
        [&] {
            CSMBusController* smb = Camera::bus(1);
            CAutoFocusAD5844* af = CAutoFocusAD5844::IsAttached(smb, "Af", nullptr, nullptr, 0);
            af->Start();
            auto read = [&] {
                uint8_t b[14] = {};
                smb->Read(0x3D, nullptr, 0, b, sizeof b, 0x7FFFFFFF);
                const int a = (b[3] << 4) | (b[4] >> 4), bb = ((b[4] & 0xF) << 8) | b[5];
                EXPECT_EQ(a, bb);
                temperature = ((b[7] & 0xF) << 8) | b[8];
                hall.push_back(a & 0x800 ? a - 0x1000 : a);
            };
            read();
            af->ApsSetRawActuatorValue(500);
            ZIV_scheduler_pause(200000);
            read();
            c.board.ad5844().set_hall_stuck(true);
            af->ApsSetRawActuatorValue(-300);
            ZIV_scheduler_pause(200000);
            read();
            delete af;
            delete smb;
        },
        1000000);
    ASSERT_EQ(hall.size(), 3u);
    EXPECT_EQ(hall[0], 0);         // at rest at zero current, the sag put back
    EXPECT_NEAR(hall[1], 500, 1);  // the cubic's inverse of the position
    EXPECT_EQ(hall[2], hall[1]);
    EXPECT_EQ(temperature, 0x621 + 229);
    EXPECT_EQ(c.board.ad5844().block_reads(), 3u);
}

}  // namespace
}  // namespace camtest
