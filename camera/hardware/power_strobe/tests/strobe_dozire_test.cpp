// The time-of-flight laser emitter against its chip model on an ISP SMBus
// master beside the sensor: probe, intensity (scaled, clamped, per bank),
// thermal and cold hysteresis with the laser kept off, the tamper trace,
// the safety state, the health word, the module bytes and the ADC's bound.
#include <string.h>

#include <vector>

#include "camera/hardware/power_strobe/strobe_dozire.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/dozire_emitter.h"

namespace camtest {
namespace {

constexpr unsigned kBus = 1;

struct Module {
    sim::DozireEmitter emitter;
    sim::DozireCompanion companion;
    sim::SmbusRegisterFile16 memory;

    explicit Module(Camera& c, uint8_t version = 0x90) {
        memory.set_reg(0x0004, version);
        emitter.set_module_version(version);
        emitter.set_trace_ohms(1000.0);
        c.board.smbus(kBus).add_target(sim::DozireEmitter::kAddress, &emitter);
        c.board.smbus(kBus).add_target(sim::DozireCompanion::kAddress, &companion);
        c.board.smbus(kBus).add_target(CStrobeDozire::kModuleMemory, &memory);
    }
};

template <class Body>
void withEmitter(Camera& c, Body body, uint64_t us = 400000) {
    c.run(
        [&] {
            CSMBusController* smb = Camera::bus(kBus);
            CStrobeDozire* d = CStrobeDozire::IsAttached(smb, "Dozire", nullptr, 3);
            ASSERT_NE(d, nullptr);
            body(d, smb);
            delete d;
            ZIV_scheduler_pause(3000);  // the last queued writes go out
            delete smb;
        },
        us);
}

TEST(StrobeDozire, ProbeResetsTheEmitterAndReadsItsOtp) {
    Camera c;
    Module m(c);
    m.emitter.set_reg(0x2E, 45);
    m.emitter.set_reg(0x2F, 1 << 2);  // bank 1's field 1
    float supply = 0;
    uint8_t bank1 = 0;
    uint32_t channel = 0;
    withEmitter(c, [&](CStrobeDozire* d, CSMBusController*) {
        supply = d->LaserSupply();
        bank1 = d->BankCode(1);
        channel = d->Channel();
    });
    EXPECT_EQ(Camera::count("DOZIRE (Addr=0x33) ID=0xe75"), 1u);
    EXPECT_EQ(Camera::count("DOZIRE Revision is B0"), 1u);
    EXPECT_EQ(Camera::count("Dozire OVP FSM State: 3"), 2u);  // the probe's wake-up, then the reset's
    EXPECT_NEAR(supply, 7.0f, 1e-5f);
    EXPECT_EQ(bank1, 0xB2);
    EXPECT_EQ(channel, 3u);
    for (uint8_t r : {0x31, 0x32, 0x33, 0x34, 0x35, 0x37}) EXPECT_EQ(m.emitter.stored(r), std::vector<uint8_t>{0xFF});
    EXPECT_EQ(m.emitter.stored(0x3C), std::vector<uint8_t>{0x60});
    EXPECT_EQ(m.emitter.stored(0x60).size(), 2u);
}

TEST(StrobeDozire, WrongIdentityIsNotAttached) {
    Camera c;
    Module m(c);
    m.emitter.set_reg(0x01, 0x76);
    bool none = false;
    uint32_t errors = 9;
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        const uint32_t before = smb->ErrorCountGet();
        none = CStrobeDozire::IsAttached(smb, "Dozire", nullptr, 0) == nullptr;
        errors = smb->ErrorCountGet() - before;
        delete smb;
    });
    EXPECT_TRUE(none);
    EXPECT_EQ(errors, 0u);
}

TEST(StrobeDozire, AZeroSupplyCodeGivesTheDefault) {
    Camera c;
    Module m(c);
    float supply = 0;
    withEmitter(c, [&](CStrobeDozire* d, CSMBusController*) { supply = d->LaserSupply(); });
    EXPECT_NEAR(supply, 6.8f, 1e-5f);
    EXPECT_EQ(Camera::count("Dozire has zero vddlaser! Using 6.8v as default..."), 1u);
}

TEST(StrobeDozire, IntensityIsScaledClampedWrittenOnceAndBanksAreBounded) {
    Camera c;
    Module m(c);
    m.emitter.set_reg(0x2F, 1 << 2);
    uint32_t refused = 0, readBack = 0;
    withEmitter(c, [&](CStrobeDozire* d, CSMBusController*) {
        d->TofSetLaserIntensityScale(2.0f);
        d->TofSetLaserIntensity(200);  // 400, limited
        d->TofSetLaserIntensityScale(0.5f);
        d->TofSetLaserIntensity(200);
        d->TofSetLaserIntensity(200);  // the same value: no write
        d->TofSetLaserIntensityScale(1.0f);
        d->TofSetLaserIntensity(300);  // an unscaled value past 8 bits
        d->TofSetBankLaserIntensity(1, 0);
        refused = d->TofSetBankLaserIntensity(4, 0);
        d->TofGetLaserIntensity(&readBack);
    });
    // Reset writes nothing for 0 (the last written value starts at 0); a
    // new scale rescales the value last written (255 x 0.5).
    EXPECT_EQ(m.emitter.intensity_writes(), (std::vector<uint8_t>{255, 127, 100, 255, 0xB2}));
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(readBack, 0xB2u);
}

// Off at 70 C, still off at 65 C whatever the mode asks, back on below
// 60 C; off at -10 C while active, back on above -9 C.
TEST(StrobeDozire, ThermalHysteresisKeepsTheLaserOff) {
    Camera c;
    Module m(c);
    struct Step {
        double ntc;
        bool active, overheated, outOfRange;
    };
    const Step steps[] = {{25.0, true, false, false}, {70.3, false, true, true},   {65.0, false, false, false},
                          {59.5, true, false, false}, {-10.5, false, false, true}, {-9.5, false, false, true},
                          {-8.5, true, false, false}};
    std::vector<Step> seen;
    withEmitter(c, [&](CStrobeDozire* d, CSMBusController*) {
        d->AllowOn();
        d->LEDTorchControl(0);
        for (const Step& s : steps) {
            m.emitter.set_ntc_celsius(s.ntc);
            sProjectorTemperature t{};
            d->ProjectorTemperatureReadGet(&t);
            d->LEDTorchControl(0);  // capture asks for the laser every frame
            seen.push_back({s.ntc, m.emitter.active(), t.events != 0, t.outOfRange != 0});
        }
    });
    ASSERT_EQ(seen.size(), std::size(steps));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(steps[i].ntc);
        EXPECT_EQ(seen[i].active, steps[i].active);
        if (steps[i].overheated) {
            EXPECT_TRUE(seen[i].overheated);
        }
        EXPECT_EQ(seen[i].outOfRange, steps[i].outOfRange);
    }
    EXPECT_GE(Camera::count("Dozire: PROJECTOR IS OFF."), 1u);
    EXPECT_EQ(Camera::count("NTC overheated"), 1u);
    EXPECT_EQ(Camera::count("NTC cool down"), 1u);
}

// Neither the host's temperature bypass nor a repeated request turns an
// overheated or tampered laser on; a standby after an active run reaches
// the chip.
TEST(StrobeDozire, NoSwitchLiftsTheProtections) {
    Camera c;
    Module m(c);
    bool hotActive = true, tamperActive = true, standbyAfterOn = true;
    uint32_t refused = 0;
    withEmitter(c, [&](CStrobeDozire* d, CSMBusController*) {
        d->AllowOn();
        d->LEDTorchControl(0);
        d->SpecialFn(3, 1, 0, 0);  // the host's bypass, while active
        m.emitter.set_ntc_celsius(75.0);
        d->ProjectorTemperatureReadGet(nullptr);
        d->LEDTorchControl(2);
        hotActive = m.emitter.active();
        m.emitter.set_ntc_celsius(25.0);
        d->SpecialFn(3, 0, 0, 0);
        d->ProjectorTemperatureReadGet(nullptr);
        d->LEDTorchControl(6);
        d->LEDTorchControl(0);
        d->LEDTorchControl(6);
        standbyAfterOn = !m.emitter.active();
        m.emitter.set_trace_ohms(0);  // an open trace
        d->ValidateTamperTrace(nullptr);
        d->LEDTorchControl(0);
        tamperActive = m.emitter.active();
        refused = d->Standby(false);
        d->RecoverESDFault();  // its reset finds the trace open again
        tamperActive = tamperActive || m.emitter.active();
    });
    EXPECT_EQ(refused, 1u);
    EXPECT_FALSE(hotActive);
    EXPECT_TRUE(standbyAfterOn);
    EXPECT_FALSE(tamperActive);
    EXPECT_EQ(Camera::count("Dozire FAULT_RDF_LO=0, FAULT_RDF_HI=0"), 2u);  // the check, then the recovery's reset
}

// A power cycle clears the thermal flags, not the heat: a module still hot
// at its power-on (or its probe) stays in standby from the reset on, with
// no turn-on until a reading finds it cool.
TEST(StrobeDozire, PowerOnWhileHotKeepsTheLaserOff) {
    Camera c;
    Module m(c);
    m.emitter.set_ntc_celsius(75.0);
    bool probedHot = false, onAfterProbe = true, onWhenCool = false, onAfterPowerOn = true, onAfterTurnOn = true;
    uint32_t health = 0;
    withEmitter(c, [&](CStrobeDozire* d, CSMBusController*) {
        probedHot = d->Overheated();
        d->AllowOn();
        d->LEDTorchControl(0);
        onAfterProbe = m.emitter.active();
        m.emitter.set_ntc_celsius(25.0);
        d->ProjectorTemperatureReadGet(nullptr);
        d->LEDTorchControl(0);
        onWhenCool = m.emitter.active();
        m.emitter.set_ntc_celsius(75.0);
        d->PowerOff();
        ZIV_scheduler_pause(3000);
        d->PowerOn();
        onAfterPowerOn = m.emitter.active();
        d->LEDTorchControl(2);
        onAfterTurnOn = m.emitter.active();
        health = d->ValidateConfig();
    });
    EXPECT_TRUE(probedHot);
    EXPECT_FALSE(onAfterProbe);
    EXPECT_TRUE(onWhenCool);
    EXPECT_FALSE(onAfterPowerOn);
    EXPECT_FALSE(onAfterTurnOn);
    EXPECT_TRUE(health & CStrobeDozire::kOverheated);
    EXPECT_EQ(Camera::count("NTC overheated"), 2u);  // the probe's reset, the power-on's
}

TEST(StrobeDozire, SafetyStatesFromArmingLockAndFaults) {
    struct Case {
        uint8_t arming, lock, f43, f44, f45, f46;
        int32_t status;
        const char* line;
    };
    const Case cases[] = {
        {0x00, 0x00, 0, 0, 0, 0, CStrobeDozire::eUnarmed, "Dozire state: UNARMED"},
        {0x80, 0x3B, 0, 0, 0, 0, CStrobeDozire::eArmed, "Dozire state: ARMED"},
        {0x80, 0x11, 0, 0, 0, 0, -1, "module has been locked without safety protections"},
        {0x80, 0x27, 0x00, 0x04, 0, 0, CStrobeDozire::eSoftBricked, "DOZIRE soft brick state"},
        {0x80, 0x3F, 0x01, 0x40, 0, 0, CStrobeDozire::eHardBricked, "DOZIRE hard brick state"},
        {0x80, 0x3E, 0x01, 0x00, 0x01, 0, -1, "DOZIRE unknown state"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        Camera c;
        Module m(c);
        m.emitter.set_reg(0x40, k.arming);
        m.emitter.set_reg(0x3D, k.lock);
        const uint8_t f[4] = {k.f43, k.f44, k.f45, k.f46};
        for (unsigned i = 0; i < 4; ++i) m.emitter.set_reg(static_cast<uint8_t>(0x43 + i), f[i]);
        int32_t status = 0;
        uint32_t health = 0;
        withEmitter(c, [&](CStrobeDozire* d, CSMBusController*) {
            status = d->GetProjectorStatus(CStrobeDozire::kComponent, false, nullptr);
            health = d->ValidateConfig();
        });
        EXPECT_EQ(status, k.status);
        EXPECT_GE(Camera::count(k.line), 1u);
        const bool bricked = k.status == CStrobeDozire::eSoftBricked || k.status == CStrobeDozire::eHardBricked;
        EXPECT_EQ((health & CStrobeDozire::kBricked) != 0, bricked);
        EXPECT_EQ((health & CStrobeDozire::kFault) != 0, (k.f43 & 0x3F) || k.f44 || k.f45 || k.f46);
    }
}

// A laser with an intensity is reported active only while turn-on is
// permitted; denied, it is reported not allowed.
TEST(StrobeDozire, HealthWordFollowsThePermission) {
    Camera c;
    Module m(c);
    m.emitter.set_reg(0x57, 1);
    uint32_t denied = 0, allowed = 0, dark = 0;
    withEmitter(c, [&](CStrobeDozire* d, CSMBusController*) {
        dark = d->ValidateConfig();
        d->TofSetLaserIntensity(40);
        denied = d->ValidateConfig();
        d->AllowOn();
        allowed = d->ValidateConfig();
    });
    EXPECT_EQ(dark & (CStrobeDozire::kActive | CStrobeDozire::kNotAllowed), 0u);
    EXPECT_EQ(denied & (CStrobeDozire::kActive | CStrobeDozire::kNotAllowed), CStrobeDozire::kNotAllowed);
    EXPECT_EQ(allowed & (CStrobeDozire::kActive | CStrobeDozire::kNotAllowed), CStrobeDozire::kActive);
}

TEST(StrobeDozire, ModuleBytesStopAtTheMapAndTheAdcIsBounded) {
    Camera c;
    Module m(c);
    for (unsigned r = 0x60; r < 0x74; ++r) m.emitter.set_reg(static_cast<uint8_t>(r), static_cast<uint8_t>(r));
    uint32_t tail = 0, past = 9, all = 0;
    uint8_t buffer[0x80] = {};
    float stuck = 1.0f;
    ProjectorError e{};
    withEmitter(
        c,
        [&](CStrobeDozire* d, CSMBusController*) {
            tail = d->NVMDataGet(0, 0x70, buffer, 10);
            past = d->NVMDataGet(0, 0x74, buffer, 10);
            all = d->NVMDataGet(0, 0, buffer, sizeof buffer);
            m.emitter.set_reg(0x43, 0xC1);
            d->GetProjectorErrors(&e);
            m.emitter.set_adc_stuck(true);
            stuck = d->ADCMeasurement(CStrobeDozire::eAdcNtc);
        },
        2000000);
    EXPECT_EQ(tail, 4u);
    EXPECT_EQ(past, 0u);
    EXPECT_EQ(all, 0x74u);
    EXPECT_EQ(buffer[0x73], 0x73);
    EXPECT_EQ(e.latched[0], 0x01);  // the low six bits
    EXPECT_EQ(e.latched[4], 0);     // four fault bytes, no more
    EXPECT_EQ(stuck, 0.0f);
    EXPECT_EQ(Camera::count("DOZIRE ADC channel 4 still busy after 1000 reads"), 1u);
}

// The record the depth filter hands on: the emitter's fields where it puts
// them, the head-room sampler skipped for channel 4.
TEST(StrobeDozire, ComplianceRecordAndTheLaserSupplyForOldModules) {
    Camera c;
    Module m(c, 0x80);
    m.emitter.set_reg(0x2E, 45);
    m.emitter.set_reg(0x40, 0x80);
    m.emitter.set_reg(0x45, 0x12);
    m.emitter.set_reg(0x57, 0x25);
    m.emitter.set_ntc_celsius(40.0);
    uint8_t record[CStrobeDozire::kRecordBytes] = {};
    float millivolts = 0;
    uint32_t supplied = 0;
    withEmitter(c, [&](CStrobeDozire* d, CSMBusController*) {
        d->TofSetLaserIntensity(77);
        record[0] = 4;
        alignas(4) uint8_t words[CStrobeDozire::kRecordBytes];
        memcpy(words, record, sizeof words);
        d->TofGetProjectorCompliance(reinterpret_cast<uint32_t*>(words));
        memcpy(record, words, sizeof record);
        supplied = d->MiscOutputParamGet(0, &millivolts, 4);
    });
    auto f32 = [&](size_t at) {
        float v;
        memcpy(&v, record + at, sizeof v);
        return v;
    };
    EXPECT_EQ(record[1], 77);
    EXPECT_NEAR(f32(12 + 4 * 8), 40.0f, 0.3f);  // the NTC temperature
    EXPECT_EQ(f32(12 + 4 * 2), 0.0f);           // no head-room channel
    EXPECT_EQ(record[60], 0x80);
    EXPECT_EQ(record[62], 0x12);
    EXPECT_EQ(record[64], 0x05);
    EXPECT_NEAR(f32(72), 7.0f, 1e-5f);
    EXPECT_EQ(supplied, 1u);
    EXPECT_NEAR(millivolts, 7000.0f, 0.01f);
}

}  // namespace
}  // namespace camtest
