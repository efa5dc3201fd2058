// The structured-light projector against its controller model (and the
// dot companion's) on an ISP SMBus master: probe, tables, modes and the
// context the chip gets, turn-on control, OTP and module bytes, the
// temperatures with thermal protection, the protection mode, the firing
// budget, validation, and the debug commands that must not lift a limit.
#include <string.h>

#include <array>
#include <vector>

#include "camera/hardware/power_strobe/dot_monitor.h"
#include "camera/hardware/power_strobe/strobe_vozidi.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/illuminator_monitor_chips.h"
#include "sim/devices/vozidi_projector.h"

namespace camtest {
namespace {

constexpr unsigned kBus = 1;

struct Projector {
    sim::VozidiProjector chip;
    sim::TollUpChip dot;

    // OTP: IOUT0 and IOUT1 maxima of code 200 (1972 mA), IOUT2 of 100 (747
    // mA), hardware 0x102 with a companion.
    explicit Projector(Camera& c, bool companion = true) {
        std::array<uint8_t, 80> otp{};
        otp[53] = 0x80;
        otp[54] = 0x8C;
        otp[55] = 0x4C;
        otp[56] = 0x06;
        otp[63] = 0x02;
        for (unsigned i = 16; i < 24; ++i) otp[i] = static_cast<uint8_t>(i);
        chip.set_otp(otp);
        dot.set_word(sim::TollUpChip::kIdentity, companion ? CTollUp::kIdentity : 0x01595200);
        dot.set_word(sim::TollUpChip::kStatus, 0x1);
        c.board.smbus(kBus).add_target(sim::VozidiProjector::kAddress, &chip);
        c.board.smbus(kBus).add_target(sim::TollUpChip::kAddress, &dot);
    }
};

template <class Body>
void withProjector(Camera& c, Body body, uint64_t us = 1000000) {
    c.run(
        [&] {
            CSMBusController* smb = Camera::bus(kBus);
            CStrobeVozidi* p = CStrobeVozidi::IsAttached(smb, "Proj", nullptr, 2);
            ASSERT_NE(p, nullptr);
            body(p);
            delete p;
            ZIV_scheduler_pause(3000);
            delete smb;
        },
        us);
}

ProjectorMode dotMode(uint32_t i1, uint32_t i0, uint32_t pw) {
    ProjectorMode m{};
    m.w[3] = i1;
    m.w[4] = 100;
    m.w[5] = pw;
    m.w[6] = i0;
    m.w[8] = pw;
    return m;
}

TEST(StrobeVozidi, TablesCodesAndBytes) {
    Camera c;
    uint8_t high = 0;
    c.run([&] { high = CStrobeVozidi::GetCurrentCode(3000000, 0); });
    EXPECT_EQ(high, 255);
    EXPECT_EQ(Camera::count("current (3000000 uA) too high!"), 1u);
    EXPECT_EQ(CStrobeVozidi::GetCurrentCode(0, 2), 10);
    EXPECT_EQ(CStrobeVozidi::GetCurrentCode(2032760 * 2, 2), 255);
    EXPECT_EQ(CStrobeVozidi::MasterClockByte(12000000), 96);
    EXPECT_EQ(CStrobeVozidi::MasterClockByte(5000000), 48);
    EXPECT_EQ(CStrobeVozidi::MasterClockByte(27600000), -1);
    EXPECT_EQ(CStrobeVozidi::IdleVoltageByte(1100), 6);
    EXPECT_EQ(CStrobeVozidi::IdleVoltageByte(849), 0);
    EXPECT_EQ(CStrobeVozidi::IdleVoltageByte(2400), -1);
}

TEST(StrobeVozidi, ProbeAcceptsItsIdentitiesOnly) {
    struct Case {
        uint8_t b0, b1, b2;
        bool attached;
        const char* line;
    };
    const Case cases[] = {
        {0x00, 0xB6, 0x10, true, "VOZIDI - SN: 00001716151413121110, hwVer: 102"},
        {0x01, 0xB6, 0x22, true, "hwVer: 202"},
        {0x00, 0xB6, 0x11, false, "Unsupported Vozidi version 00b611"},
        {0x02, 0xB6, 0x10, false, "Unrecognized Vozidi DEVID 02b610"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        Camera c;
        Projector p(c);
        p.chip.set_identity(k.b0, k.b1, k.b2);
        bool attached = false;
        uint32_t max0 = 0;
        c.run([&] {
            CSMBusController* smb = Camera::bus(kBus);
            CStrobeVozidi* d = CStrobeVozidi::IsAttached(smb, "Proj", nullptr, 2);
            attached = d != nullptr;
            if (d) max0 = d->MaxCurrent(0);
            delete d;
            delete smb;
        });
        EXPECT_EQ(attached, k.attached);
        EXPECT_GE(Camera::count(k.line), 1u);
        if (k.attached) {
            EXPECT_EQ(max0, (200u * 9860 + 990) / 1000);
        }
    }
}

// The context follows the mode: currents in µA with 0xFFFF counting as a
// channel but no current, a current past the OTP maximum applied at the
// maximum, the type table's entries and the auxiliaries.
TEST(StrobeVozidi, ModesBuildTheContext) {
    Camera c;
    Projector p(c);
    uint32_t ffffCode = 9, ffffSelect = 0, clamped = 0, type9Pulse = 1;
    std::vector<uint8_t> lut(CStrobeVozidi::kModes * sizeof(ProjectorMode));
    uint32_t entries = 0, aux3 = 0;
    withProjector(c, [&](CStrobeVozidi* d) {
        ProjectorMode m = dotMode(500, 0xFFFF, 2940);
        d->ProjectorModeControl(reinterpret_cast<const uint8_t*>(&m));
        ffffCode = d->ContextMicroamps(0);
        ffffSelect = d->ChannelSelection();
        m = dotMode(3000, 0, 2940);  // past IOUT1's 1972 mA
        d->ProjectorModeControl(reinterpret_cast<const uint8_t*>(&m));
        clamped = d->ContextMicroamps(1);
        ProjectorMode out{};
        d->ProjectorModeControl(9, 0, 255, 0, &out);
        type9Pulse = CStrobeVozidi::GetPrimaryPulseWidth(out);
        d->ProjectorModeControl(1, 1, 255, 0, &out);  // dot with IOUT3
        aux3 = d->ContextMicroamps(3);
        entries = d->GetProjectorDefaultLUT(lut.data());
    });
    EXPECT_EQ(ffffCode, 0u);
    EXPECT_EQ(ffffSelect & 4, 4u);
    EXPECT_EQ(clamped, 1972000u);
    EXPECT_EQ(Camera::count("Proj: iout1 3000 - max1 1972"), 1u);
    EXPECT_EQ(type9Pulse, 2940u);  // entry 0, all off
    EXPECT_EQ(Camera::count("Proj: unsupported projector pattern 0x9"), 1u);
    EXPECT_EQ(aux3, 58000u);
    EXPECT_EQ(entries, CStrobeVozidi::kModes);
    ProjectorMode six;
    memcpy(&six, lut.data() + 6 * sizeof six, sizeof six);
    EXPECT_EQ(six.w[3], 394u);
}

TEST(StrobeVozidi, TurnOnNeedsPermissionAndArmsTheChip) {
    Camera c;
    Projector p(c);
    bool armedAllowed = false, armedLocked = true;
    uint32_t firing = 0, budget = 0, zeroPw = 9;
    withProjector(c, [&](CStrobeVozidi* d) {
        d->AllowOn();
        ProjectorMode m = dotMode(1000, 0, 2940);
        d->ProjectorModeControl(reinterpret_cast<const uint8_t*>(&m));
        d->LEDTorchControl(2);
        ZIV_scheduler_pause(2000);  // the queued writes reach the chip
        armedAllowed = p.chip.armed();
        bool flood = true;
        firing = d->ProjectorIsFiring(30, &flood, &budget);
        m = dotMode(1000, 0, 0);
        d->ProjectorModeControl(reinterpret_cast<const uint8_t*>(&m));
        d->LEDTorchControl(0);
        zeroPw = d->ProjectorIsFiring(30, nullptr, nullptr);
        d->LockDown();
        d->LEDTorchControl(2);
        ZIV_scheduler_pause(2000);
        armedLocked = p.chip.armed();
    });
    EXPECT_TRUE(armedAllowed);
    EXPECT_EQ(firing, 1u);
    EXPECT_GT(budget, 0u);
    EXPECT_FALSE(armedLocked);
    EXPECT_EQ(Camera::count("Proj: PROJECTOR ON DENIED."), 1u);
    EXPECT_EQ(zeroPw, 0u);
}

// Command 1 selects the outputs without arming; only 0 and 2 arm.
TEST(StrobeVozidi, OnlyTheArmingCommandsArm) {
    Camera c;
    Projector p(c);
    bool afterSelect = true, afterArm = false;
    withProjector(c, [&](CStrobeVozidi* d) {
        d->AllowOn();
        ProjectorMode m = dotMode(1000, 0, 2940);
        d->ProjectorModeControl(reinterpret_cast<const uint8_t*>(&m));
        d->LEDTorchControl(1);
        ZIV_scheduler_pause(2000);
        afterSelect = p.chip.armed();
        d->LEDTorchControl(2);
        ZIV_scheduler_pause(2000);
        afterArm = p.chip.armed();
    });
    EXPECT_FALSE(afterSelect);
    EXPECT_TRUE(afterArm);
}

// The firing budget over 30 frames by the currents in use: k = 2091 with
// IOUT0 alone, 1760 with IOUT1 alone, 3914 with both, 439 for the flood;
// pulses = (n (q / 1000)^(4/3) + 128) / 256 with q = 77205544554455 / (k n
// pulse width), as numbers worked out beside the driver.
TEST(StrobeVozidi, TheFiringBudgetFollowsTheCurrents) {
    const struct {
        uint32_t i1, i0, i2, pw;
        bool flood;
        uint32_t pulses;
    } cases[] = {
        {0, 1000, 0, 2940, false, 366},
        {1000, 0, 0, 2940, false, 461},
        {1000, 1000, 0, 2940, false, 158},
        {0, 0, 222, 1000, true, 12386},
    };
    for (const auto& k : cases) {
        Camera c;
        Projector p(c);
        uint32_t firing = 0, budget = 0;
        bool flood = !k.flood;
        withProjector(c, [&](CStrobeVozidi* d) {
            d->AllowOn();
            ProjectorMode m{};
            m.w[3] = k.i1;
            m.w[6] = k.i0;
            m.w[9] = k.i2;
            for (unsigned w : {5u, 8u, 11u, 14u, 17u}) m.w[w] = k.pw;
            d->ProjectorModeControl(reinterpret_cast<const uint8_t*>(&m));
            d->LEDTorchControl(2);
            ZIV_scheduler_pause(2000);
            firing = d->ProjectorIsFiring(30, &flood, &budget);
        });
        EXPECT_EQ(firing, 1u) << k.pulses;
        EXPECT_EQ(flood, k.flood) << k.pulses;
        EXPECT_EQ(budget, k.pulses);
    }
}

TEST(StrobeVozidi, OtpPagesAndModuleBytes) {
    Camera c;
    Projector p(c);
    uint32_t page = 0, short20 = 9, long60 = 0;
    size_t pageWrites = 9;
    uint8_t buffer[64] = {};
    withProjector(c, [&](CStrobeVozidi* d) {
        const size_t before = p.chip.writes_to(0x24).size();
        page = d->ChangeOTPPage(2);
        pageWrites = p.chip.writes_to(0x24).size() - before;
        short20 = d->NVMDataGet(0, 10, buffer, 20);
        long60 = d->NVMDataGet(0, 10, buffer, 60);
    });
    EXPECT_EQ(page, 1u);
    EXPECT_EQ(pageWrites, 0u);
    EXPECT_EQ(Camera::count("OTP page 2 is out of range [0:1]."), 1u);
    EXPECT_EQ(short20, 0u);
    EXPECT_EQ(long60, 54u);
    EXPECT_EQ(buffer[0], 0u);  // OTP byte 26
}

TEST(StrobeVozidi, TemperaturesAverageAndProtect) {
    Camera c;
    Projector p(c);
    sProjectorTemperature t{};
    float averaged = 0, die = 0, missing = 0;
    bool cool = true, hot = false, armedHot = true;
    withProjector(c, [&](CStrobeVozidi* d) {
        for (double active : {40.0, -999.0, 50.0}) {
            p.chip.set_ntc(30.0, 30.0, active);
            t = {};
            d->ProjectorTemperatureReadGet(&t);
        }
        averaged = t.ntc;
        p.chip.set_ntc(-999.0, 30.0, 69.5);
        p.chip.set_die(27.0, 27.0, 27.0);
        for (int i = 0; i < 4; ++i) {
            t = {};
            d->ProjectorTemperatureReadGet(&t);
        }
        die = t.die;
        missing = t.standbyNtc;
        cool = !d->ThermallyProtected();
        p.chip.set_ntc(30.0, 70.4, 70.4);
        for (int i = 0; i < 3 && !hot; ++i) {
            t = {};
            d->ProjectorTemperatureReadGet(&t);
            hot = d->ThermallyProtected();
        }
        d->AllowOn();
        ProjectorMode m = dotMode(1000, 0, 2940);
        d->ProjectorModeControl(reinterpret_cast<const uint8_t*>(&m));
        d->LEDTorchControl(2);
        armedHot = d->ContextMicroamps(1) != 0;
    });
    EXPECT_NEAR(averaged, 45.0f, 0.3f);
    EXPECT_NEAR(die, 27.0f, 0.5f);
    EXPECT_EQ(missing, CStrobeVozidi::kNoTemperature);
    EXPECT_TRUE(cool);
    EXPECT_TRUE(hot);
    EXPECT_EQ(t.events & 2, 2);
    EXPECT_FALSE(armedHot);  // the protection's first frames are all off
    EXPECT_EQ(Camera::count("NTC overheated"), 1u);
}

// After the protection mode starts: the request once, ten frames off, one
// frame of entry 6, then off again.
TEST(StrobeVozidi, ProtectionModeRationsTheFrames) {
    Camera c;
    Projector p(c);
    std::vector<uint32_t> iout1;
    withProjector(c, [&](CStrobeVozidi* d) {
        d->EnterProtectionMode(true, 0);
        for (int i = 0; i < 13; ++i) {
            ProjectorMode m = dotMode(1000, 0, 2940);
            d->ProjectorModeControl(reinterpret_cast<const uint8_t*>(&m));
            iout1.push_back(d->ContextMicroamps(1) / 1000);
        }
    });
    const std::vector<uint32_t> want = {1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 394, 0};
    EXPECT_EQ(iout1, want);
}

TEST(StrobeVozidi, ValidationAndTheCompanion) {
    Camera c;
    Projector p(c);
    uint32_t skipped = 1, stuck = 0;
    withProjector(c, [&](CStrobeVozidi* d) {
        skipped = d->ValidateConfig(0);
        d->StrobePulseCountGet(true);
        d->StrobePulseCountGet(true);  // no firing in between
        stuck = d->ValidateConfig(1);
    });
    EXPECT_EQ(skipped & CStrobeVozidi::kCountStuck, 0u);
    EXPECT_EQ(Camera::count("Skipping strobe count validation! (0)"), 1u);
    EXPECT_EQ(stuck & 0x10000u, 0x10000u);  // the host's bit for a strobe count that did not move
}

// An interrupt latches its status with the throttle and low-voltage counts
// and the chip's states; the record and the validation report them.
TEST(StrobeVozidi, InterruptsReachTheRecordAndTheValidation) {
    Camera c;
    Projector p(c);
    p.chip.set_status(1, 0x04);  // 0x7E bit 2: throttled
    p.chip.set_status(3, 0x10);  // 0x82 bit 4: low voltage
    p.chip.set_reg(0x0C, 0x01);
    p.chip.set_reg(0x0D, 0x02);
    p.chip.set_reg(0x0A, 0x03);
    p.chip.set_reg(0x0B, 0x04);
    p.chip.set_reg(0x1C, 0x05);
    uint32_t first = 0, mask = 0;
    ProjectorError e{};
    withProjector(c, [&](CStrobeVozidi* d) {
        first = d->InterruptCheck(d);
        d->GetProjectorErrors(&e);
        mask = d->ValidateConfig(0);
    });
    EXPECT_EQ(first, 0x7E04u);
    EXPECT_EQ(e.latched[1], 0x04);
    EXPECT_EQ(e.latched[3], 0x10);
    EXPECT_EQ(e.throttleCount, 0x0102);
    EXPECT_EQ(e.lvtCount, 0x0304);
    EXPECT_EQ(e.safetyCC, 0x05);
    EXPECT_EQ(mask & 0xC000u, 0xC000u);  // a latched fault and the CC state
}

// The host tool's error summary (3/1) names the companion's state and the
// counts when they hold something, and a chip found in the genuineness
// test's second state is fired through the continuity check and read
// again; 5/1 shows the companion's memory and the flood calibration.
TEST(StrobeVozidi, TheErrorSummaryAndTheCompanionsMemory) {
    for (const uint8_t state : {uint8_t{0x30}, CStrobeVozidi::kGenuineState2}) {
        Camera c;
        Projector p(c);
        p.chip.set_status(1, 0x44);  // 0x7E: the companion's check and a throttle
        p.chip.set_status(4, 0x08);  // 0x84
        p.chip.set_reg(0x0C, 0x01);
        p.chip.set_reg(0x0D, 0x02);
        uint64_t summary = 0;
        withProjector(c, [&](CStrobeVozidi* d) {
            ZIV_scheduler_pause(3000);  // the set-up's queued writes land first
            p.chip.set_reg(0x07, state);
            summary = d->SpecialFn(3, 1, 0, 0);
            d->SpecialFn(5, 1, 0, 0);
        });
        EXPECT_EQ(summary & 0xFF00, 0x4400u) << std::hex << int(state);
        EXPECT_EQ(Camera::count("Fault Status: 0x00 0x44 0x00 0x00 0x08\n"), 1u) << fwtest::gPrinted;
        // The second look reads the statuses again: the companion's, read on
        // the first interrupt, is no longer pending.
        EXPECT_EQ(Camera::count("Tollup State:  0x0001\n"), state == 0x30 ? 1u : 0u) << fwtest::gPrinted;
        EXPECT_EQ(Camera::count("Throttle State:  0x00 0x102\n"), 1u);
        EXPECT_EQ(Camera::count("VOZIDI - ContinuityCheck\n"), state == 0x30 ? 0u : 1u) << std::hex << int(state);
        EXPECT_EQ(Camera::count("RIVARA NVM:\n"), 1u);
        EXPECT_EQ(Camera::count("    Calibrated Diriz Current : "), 1u);
    }
}

// Hardware 0x204 takes table B and its pulse-width limits; the OTP write-back
// selects the OTP page around its writes.
TEST(StrobeVozidi, TableBAndTheOtpWriteBack) {
    Camera c;
    Projector p(c);
    p.chip.set_identity(0x01, 0xB6, 0x10);
    std::array<uint8_t, 80> otp{};
    otp[63] = 0x04;
    p.chip.set_otp(otp);
    ProjectorSpec spec{};
    std::vector<uint8_t> lut(CStrobeVozidi::kModes * sizeof(ProjectorMode));
    std::vector<uint8_t> pages;
    withProjector(c, [&](CStrobeVozidi* d) {
        d->GetProjectorSpec(&spec);
        d->GetProjectorDefaultLUT(lut.data());
        const size_t before = p.chip.writes_to(0x24).size();
        d->SpecialFn(1, 1, 0, 0);
        ZIV_scheduler_pause(2000);
        const std::vector<uint8_t> all = p.chip.writes_to(0x24);
        pages.assign(all.begin() + static_cast<long>(before), all.end());
    });
    EXPECT_EQ(spec.hwVersion, 0x204);
    EXPECT_EQ(spec.type, 8);
    EXPECT_EQ(spec.maxPulseWidth[0], 3250u);
    EXPECT_EQ(spec.maxPulseWidth[1], 2100u);
    EXPECT_EQ(spec.values[0], 7u);
    EXPECT_EQ(spec.values[1], 141000u);
    ProjectorMode one;
    memcpy(&one, lut.data() + sizeof one, sizeof one);
    EXPECT_EQ(one.w[3], 1336u);
    EXPECT_EQ(pages, (std::vector<uint8_t>{1, 0}));
    EXPECT_FALSE(p.chip.writes_to(0xB0).empty());
}

TEST(StrobeVozidi, WithoutACompanionNothingIsGenuine) {
    Camera c;
    Projector alone(c, false);
    uint32_t genuine = 9;
    int64_t status = 0;
    withProjector(c, [&](CStrobeVozidi* d) {
        genuine = d->ValidateGenuine();
        status = d->GetProjectorStatus(CStrobeVozidi::eCompanion, false, nullptr);
    });
    EXPECT_EQ(genuine, 0u);
    EXPECT_EQ(status, -1);
}

// The host's debug commands: a limit only comes down, the bus is left
// disarmed, a pause is capped and refused while armed.
TEST(StrobeVozidi, DebugCommandsLiftNoLimit) {
    Camera c;
    Projector p(c);
    uint32_t raised = 0, lowered = 0;
    unsigned long long pauseArmed = 0;
    bool disarmed = false;
    withProjector(c, [&](CStrobeVozidi* d) {
        d->SpecialFn(1, CStrobeVozidi::kLimitOverrideCode, 0, 5000);
        raised = d->MaxCurrent(0);
        d->SpecialFn(1, CStrobeVozidi::kLimitOverrideCode, 0, 500);
        lowered = d->MaxCurrent(0);
        d->AllowOn();
        ProjectorMode m = dotMode(1000, 0, 2940);
        d->ProjectorModeControl(reinterpret_cast<const uint8_t*>(&m));
        d->LEDTorchControl(2);
        pauseArmed = d->SpecialFn(2, 0xFFFFFFFF, 50000, 0);
        ZIV_scheduler_pause(2000);
        const bool armedBefore = p.chip.armed();
        d->SpecialFn(1, 0xFFFF, 0, 0);
        ZIV_scheduler_pause(2000);
        disarmed = armedBefore && !p.chip.armed();
    });
    EXPECT_EQ(raised, 1972u);
    EXPECT_EQ(lowered, 500u);
    EXPECT_EQ(pauseArmed, 1u);
    EXPECT_TRUE(disarmed);
}

}  // namespace
}  // namespace camtest
