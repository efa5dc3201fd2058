// The module parts a channel discovers at its reset beside its sensor: the
// focus actuator on the channel's focus bus (the first chip of the table
// that answers; a CS40L60 is the stabiliser too), none on a channel
// without a focus bus or without a sensor, no LED from any sensor; and the
// capture properties that reach those parts (the actuator's settings, the
// stabiliser's factor, the projector's debug call, the sensor's boot, the
// debug replay).
#include <string.h>

#include <string>
#include <vector>

#include "camera/frame/capture/tests/capture_command.h"
#include "camera/foundation/calibration/nv_storage_chips.h"
#include "camera/foundation/calibration/tests/nv_storage_images.h"
#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/multi_cam_wrapper.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/capture_debug_codes.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/tests/ois_quiet.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/hardware/actuators/ad5844_driver.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/environment/environment.h"
#include "sim/core/sanitizers.h"
#include "sim/devices/imx405_regs.h"
#include "sim/devices/module_eeprom_chips.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

struct Rig : Camera {
    static constexpr sResourceConfiguration kPools = {64, 1024, 512, 1024, 512, 64, 32};
    Rig() { rig.poolConfig = kPools; }
};

constexpr uint32_t kK71x = 0xE4;

struct Found {
    uint64_t focusId = 0;
    std::string focusName, parentName;
    bool stabiliserIsFocus = false, led = false;
    bool onFocusRail = false, railLetGo = false;  // with the power supply, and after the filter's end
    uint64_t rediscovered = 0;
    uint32_t sensorClockStopped = 9;  // the channel's sensor-clock word after its discovery (1 stops it)
};

// K71x's wrapper over `members` from channel `base`, not yet set up, handed
// to `body`; `ended` runs once the wrapper is gone.
template <typename Body, typename Ended>
void WithK71xWrapper(Rig& c, uint64_t base, uint32_t members, Body body, Ended ended) {
    c.run(
        [&] {
            mapShared();
            auto* env = new CEnvironment("env", 64, true);
            env->BootArgsCopied(64);
            FW_platformID = kK71x;
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            auto* w = new CImageCaptureRidezMultiSyncCams("ICWrapperMultiSyncCams", nullptr, 40, base, members);
            body(w);
            delete w;
            ended();
            delete sc;
            delete env;
        },
        6000000);
}

// The wrapper set up: `started` sees the member's filter once its start is
// done.
template <typename Started, typename Ended>
void WithStartedK71xChannel(Rig& c, uint64_t base, uint32_t members, uint32_t member, Started started, Ended ended) {
    WithK71xWrapper(
        c, base, members,
        [&](CImageCaptureRidezMultiSyncCams* w) {
            w->Run(false);
            w->ChannelStartAsync(member);
            w->WaitForAsyncStartDone(member);
            started(w->Member(member));
        },
        ended);
}

// A wrapper of K71x's channels from `base` set up and its first member
// started (its reset discovers); the member is read then.
Found OnK71x(bool cs40l60, uint64_t base = 0, uint32_t members = 3, bool sensor = true) {
    constexpr uint32_t member = 0;
    Rig c;
    c.board.wire_platform(kK71x);
    if (cs40l60) c.board.fit_cs40l60(0x12A2);
    if (!sensor) c.board.smbus(1).remove_target(imx405::kAddress);
    constexpr uint64_t kSensorClock0 = 0x4190;
    c.board.control().poke(kSensorClock0 + 4 * base, 1);  // stopped until the discovery starts it
    Found f;
    WithStartedK71xChannel(
        c, base, members, member,
        [&](CImageCaptureCoreRidez* ic) {
            if (CAutoFocusDevice* d = ic ? ic->FocusDeviceGet() : nullptr) {
                f.focusId = d->IDGet();
                f.focusName = d->Name();
                f.parentName = d->Parent() ? d->Parent()->Name() : "";
                f.stabiliserIsFocus = ic->StabiliserDeviceGet() == d;
                // Held: a second walk probes nothing and keeps it.
                f.rediscovered = ic->AutoFocusDiscover();
                f.stabiliserIsFocus = f.stabiliserIsFocus && ic->FocusDeviceGet() == d;
                CPowerSupply* ps = CPowerSupply::instance;
                f.onFocusRail = ps && ps->Device(0, ePowerRailFocus) == d;
            }
            f.led = ic && ic->LedDevice();
            f.sensorClockStopped = c.board.control().reg(kSensorClock0 + 4 * base);
        },
        [&] { f.railLetGo = CPowerSupply::instance && !CPowerSupply::instance->Device(0, ePowerRailFocus); });
    return f;
}

TEST(CaptureDiscovery, TheRearChannelFindsTheFirstActuatorThatAnswersOnItsFocusBus) {
    const Found ad = OnK71x(false);
    EXPECT_EQ(ad.focusId, CAutoFocusAD5844::kIdentification);
    EXPECT_EQ(ad.focusName, "BackWideAutoFocus");
    EXPECT_EQ(ad.parentName, "BackWide");
    EXPECT_FALSE(ad.stabiliserIsFocus);
    EXPECT_EQ(ad.rediscovered, 3u);  // the table's end: nothing probed
    EXPECT_FALSE(ad.led);
    EXPECT_TRUE(ad.onFocusRail);
    EXPECT_TRUE(ad.railLetGo);  // no deleted actuator left with the power supply
    EXPECT_EQ(Camera::count("BackWideAutoFocus: IsAttached AD5844 succeed!"), 1u);

    // The CS40L60, first in the table, is found before the AD5844 and is
    // the module's stabiliser as well.
    const Found cs = OnK71x(true);
    EXPECT_EQ(cs.focusId, 0x0040A600u);
    EXPECT_TRUE(cs.stabiliserIsFocus);
    EXPECT_EQ(Camera::count("IsAttached AD5844"), 0u);
}

// The front channel has a sensor but no focus bus on this board; the rear
// channel without its sensor probes no actuator on its focus bus.
TEST(CaptureDiscovery, AChannelWithoutAFocusBusOrASensorHasNoActuator) {
    const Found none = OnK71x(false, 2, 1);
    EXPECT_EQ(none.focusId, 0u);
    EXPECT_EQ(none.sensorClockStopped, 0u);  // the discovery started channel 2's sensor input clock
    const Found bare = OnK71x(false, 0, 3, false);
    EXPECT_EQ(bare.focusId, 0u);
    EXPECT_EQ(Camera::count("IsAttached AD5844"), 0u);
    EXPECT_EQ(Camera::count("No sensor found on channel 0"), 1u);
}

// The found sensor is the power supply's device of the channel's sensor
// rail: the channel's start leaves the part powered, the channel's rails
// switched off run the part's own power-off (the part goes down), switched
// on its power-on; the filter's end takes it off the supply.
TEST(CaptureDiscovery, TheFoundSensorIsPoweredThroughTheSupplysSensorRail) {
    Rig c;
    c.board.wire_platform(kK71x);
    bool registered = false, startedPowered = false, offDown = true, onUp = false, letGo = false;
    WithStartedK71xChannel(
        c, 0, 3, 0,
        [&](CImageCaptureCoreRidez* ic) {
            CPowerSupply* ps = CPowerSupply::instance;
            if (ic && ps && ic->ImageSensorGet()) {
                registered = ps->Device(0, ePowerRailSensor) == ic->ImageSensorGet();
                startedPowered = c.board.imx405().powered();
                ps->TurnOffPower(0, ePowerRailAll);
                offDown = c.board.imx405().powered();
                ps->TurnOnPower(0, ePowerRailAll);
                ps->WaitHWReady();
                onUp = c.board.imx405().powered();
            }
        },
        [&] { letGo = CPowerSupply::instance && !CPowerSupply::instance->Device(0, ePowerRailSensor); });
    EXPECT_TRUE(registered);
    EXPECT_TRUE(startedPowered);
    EXPECT_FALSE(offDown);
    EXPECT_TRUE(onUp);
    EXPECT_TRUE(letGo);
}

struct Filter : CImageCaptureCoreRidez {
    Filter() : CImageCaptureCoreRidez("TestIC", nullptr, 50, 0, nullptr, false) {}
    void StrobeSet(CStrobeDriver* s) { mStrobe = s; }
    void StabiliserSet(COisDevice* d) { mStabiliser = d; }
    void DmaChainHeld(int32_t id) { mDmaChainId = id; }
    int32_t DmaChain() const { return mDmaChainId; }
    uint32_t BootState() const { return mSensorBootState; }
    using CImageCaptureCore::ProcessReset;
    using CImageCaptureCore::SetupExecute;
};

// An actuator that notes what the properties set.
struct Chip : CAutoFocusDevice {
    Chip() : CAutoFocusDevice("Chip", nullptr, 0, nullptr) {}
    uint32_t MoveToPosition(uint16_t) override { return 0; }
    void FocusDACLimitingEnable(bool on) override { calls.push_back("dac " + std::to_string(on)); }
    void FloatParameterSet(float v) override { calls.push_back("p69 " + std::to_string(v)); }
    void Float130Set(float v) override { calls.push_back("p130 " + std::to_string(v)); }
    void Flag127Set(uint8_t v) override { calls.push_back("f127 " + std::to_string(v)); }
    uint32_t FocusARCControlSet(bool on) override { return calls.push_back("arc " + std::to_string(on)), 0; }
    uint32_t FocusISRCEnableSet(bool on) override { return calls.push_back("isrc " + std::to_string(on)), 0; }
    uint32_t FocusEnable(bool on, uint16_t park) override {
        return calls.push_back("enable " + std::to_string(on) + " " + std::to_string(park)), 0;
    }
    void FocusMacroLimitingMode(bool on) override { calls.push_back("macro " + std::to_string(on)); }
    std::vector<std::string> calls;
};

// Each actuator property reaches its setting with its value (1/256 for the
// two tuning values); a read of a write-only one, or any without an
// actuator, changes nothing and reads 0.
TEST(CaptureDiscovery, TheActuatorPropertiesReachTheActuator) {
    struct Case {
        uint32_t id, value;
        bool write;
        const char* call;  // none when nothing may reach the chip
    };
    const Case cases[] = {
        {0x552, 384, true, "p69 1.500000"},
        {0x553, 64, true, "p130 0.250000"},
        {0x558, 7, true, "f127 1"},
        {0x71A, 1, false, "arc 1"},
        {0x71B, 0, true, "dac 0"},
        {0x71C, 2, true, "isrc 1"},
        {0x71D, 0x00050000, true, "enable 0 5"},
        {0x71D, 0x00050001, true, "enable 1 5"},
        {0x735, 1, true, "macro 1"},
        {0x552, 384, false, nullptr},
        {0x558, 1, false, nullptr},
    };
    std::vector<std::string> got, without;
    std::vector<uint32_t> reads;
    Camera c;
    c.run([&] {
        Filter f;
        Chip chip;
        f.AttachDevice(eDeviceFocus, &chip);
        for (const Case& k : cases) {
            chip.calls.clear();
            reads.push_back(f.PropertyAccess(k.id, k.value, k.write));
            got.push_back(chip.calls.empty() ? "" : chip.calls.back());
        }
        f.AttachDevice(eDeviceFocus, nullptr);
        chip.calls.clear();
        for (const Case& k : cases) f.PropertyAccess(k.id, k.value, k.write);
        without = chip.calls;
    });
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(got[i], cases[i].call ? cases[i].call : "") << std::hex << cases[i].id;
        EXPECT_EQ(reads[i], 0u) << std::hex << cases[i].id;
    }
    EXPECT_TRUE(without.empty());
}

using Payload = CaptureCommandOn<0>;

// The actuator's rows reach it: the step size (11) and the limits (12)
// come back in the focus configuration (13: limits, step, position, DAC
// position), the native limits (170) in their query (171, with the
// native DAC's 10 bits), the DAC limiting (137) and the enable with its
// parking code (163, answered 0 when taken, 1 when the chip refuses).
// Without an actuator nothing is written, and the enable answers 1.
TEST(CaptureDiscovery, TheFocusRowsReachTheActuator) {
    struct Placed : Chip {
        uint16_t CurrentPositionGet() const override { return 77; }
        uint16_t FocusDACPositionGet() const override { return 321; }
        uint32_t FocusEnable(bool on, uint16_t park) override { return Chip::FocusEnable(on, park), refuse; }
        uint32_t refuse = 0;
    };
    uint8_t config[16], configNone[16];
    uint16_t native[3] = {}, nativeNone[3] = {9, 9, 9};
    uint32_t enabled = 7, refused = 7, absent = 7;
    std::vector<std::string> calls;
    Camera c;
    c.run([&] {
        Filter f;
        Placed chip;
        const auto send = [&](unsigned long op, Payload p, unsigned long length = 28) {
            EXPECT_EQ(f.CmdProcessor(op, length, 0, p.bytes), 0) << op;
            return p;
        };
        const auto query = [&](uint8_t* record, uint16_t* limits) {
            memset(record, 0xEE, 16);
            send(13, Payload().At<void*>(0, record));
            send(171, Payload().At<void*>(0, limits).At<void*>(8, limits + 1).At<void*>(16, limits + 2), 44);
        };
        query(configNone, nativeNone);
        absent = send(163, Payload().At<uint8_t>(0, 1).At<uint16_t>(2, 5)).Get<uint32_t>(4);
        f.AttachDevice(eDeviceFocus, &chip);
        send(11, Payload().At<uint16_t>(0, 7));
        send(12, Payload().At<uint16_t>(0, 50).At<uint16_t>(2, 900));
        query(config, native);
        send(170, Payload().At<uint16_t>(0, 100).At<uint16_t>(2, 1800));
        uint8_t unused[16];
        query(unused, native);
        send(137, Payload().At<uint8_t>(0, 1));
        enabled = send(163, Payload().At<uint8_t>(0, 0).At<uint16_t>(2, 300)).Get<uint32_t>(4);
        chip.refuse = 1;
        refused = send(163, Payload().At<uint8_t>(0, 1).At<uint16_t>(2, 5)).Get<uint32_t>(4);
        calls = chip.calls;
        f.AttachDevice(eDeviceFocus, nullptr);
    });
    uint16_t words[8];
    memcpy(words, config, sizeof words);
    EXPECT_EQ(std::vector<uint16_t>(words, words + 5), (std::vector<uint16_t>{50, 900, 7, 77, 321}));
    EXPECT_EQ(std::vector<uint16_t>(native, native + 3), (std::vector<uint16_t>{100, 1800, 10}));
    EXPECT_EQ(calls, (std::vector<std::string>{"dac 1", "enable 0 300", "enable 1 5"}));
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(absent, 1u);
    for (const uint8_t b : configNone) EXPECT_EQ(b, 0xEE);
    EXPECT_EQ(std::vector<uint16_t>(nativeNone, nativeNone + 3), (std::vector<uint16_t>{9, 9, 9}));
}

// The debug entry's kind 6 sets a tunable of the SPAD bias loop on a
// time-of-flight channel: a gain in tenths as a number (50: 5.0), a count
// as a word; a tunable past 15, or any without a time-of-flight sensor,
// reaches nothing.
TEST(CaptureDiscovery, TheDebugEntrySetsTheBiasLoopsTunablesOnATimeOfFlightChannel) {
    size_t gain = 9, samples = 9, demode = 9, without = 9;
    Camera c;
    c.run([&] {
        Filter f;
        CSensorWithoutHardware<CTOFSensor> tof("Tof", nullptr, nullptr, nullptr, 5, nullptr, true);
        f.SpecialFn(6, 3, 10, 0);  // no time-of-flight sensor yet
        without = Camera::count("m_controllerIGain set to");
        f.AttachDevice(eDeviceImageSensor, &tof);
        f.PropertyAccess(0x5DA, 0, true);  // the loop open: its tunables may change
        EXPECT_EQ(f.SpecialFn(6, 2, 50, 0), 0u);
        EXPECT_EQ(f.SpecialFn(6, 7, 30, 0), 0u);
        EXPECT_EQ(f.SpecialFn(6, 16, 100, 0), 0u);
        gain = Camera::count("m_controllerPGain set to 5.000000");
        samples = Camera::count("m_controllerOLHandoffMinSamples set to: 30");
        demode = Camera::count("m_controllerCLDemodeThreshMv set to");
        f.AttachDevice(eDeviceImageSensor, nullptr);
    });
    EXPECT_EQ(without, 0u);
    EXPECT_EQ(gain, 1u);
    EXPECT_EQ(samples, 1u);
    EXPECT_EQ(demode, 0u);
}

// A strobe of a kind that notes its special functions.
struct Strobe : CStrobeDriver {
    explicit Strobe(uint32_t kind) : CStrobeDriver("Strobe", nullptr, nullptr, nullptr, 1), mKind(kind) {}
    uint32_t GetLEDType() const override { return mKind; }
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    void PowerOff() override {}
    uint32_t SetStrobe(uint16_t, uint16_t) override { return 0; }
    uint32_t DurationGet() override { return 0; }
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long c,
                                 unsigned long long d) override {
        calls.push_back({a, b, c, d});
        return 0;
    }
    uint32_t mKind;
    std::vector<std::vector<unsigned long long>> calls;
};

// 0x10D reaches only a projector's driver (kinds 4 and 5), with the
// filter's confirmation value, 0 and 1000; a flash strobe is not called.
TEST(CaptureDiscovery, TheProjectorsDebugCallGoesToAProjectorOnly) {
    std::vector<size_t> calls;
    std::vector<unsigned long long> args;
    Camera c;
    c.run([&] {
        for (uint32_t kind : {4u, 5u, 1u}) {
            Filter f;
            Strobe s(kind);
            f.StrobeSet(&s);
            f.PropertyAccess(0x10D, 0, true);
            f.PropertyAccess(0x10D, 0, false);  // not readable: nothing
            f.StrobeSet(nullptr);
            calls.push_back(s.calls.size());
            if (!s.calls.empty()) args = s.calls[0];
        }
    });
    EXPECT_EQ(calls, (std::vector<size_t>{1, 1, 0}));
    EXPECT_EQ(args, (std::vector<unsigned long long>{1, capture_debug::kWindowConfirm, 0, 1000}));
}

// A sensor that asks for its boot, or not.
struct BootSensor : CImageSensorDummy {
    explicit BootSensor(bool needs) : CImageSensorDummy("BootSensor", nullptr), mNeeds(needs) {}
    uint32_t IsBootRequired() const override { return mNeeds; }
    uint32_t Reset() override { return ++resets, 0; }
    uint32_t Boot() override { return ++boots, 0; }
    bool mNeeds;
    uint32_t resets = 0, boots = 0;
};

// 0x541 with 5: a sensor that asks for its boot is reset and booted on a
// task of its own ("booting" while it runs, its end signalled), once
// however often it is asked meanwhile; one that does not is left alone,
// as is any sensor for 2, 3, 4, 6, 9 or 11.
TEST(CaptureDiscovery, TheSensorResetBootsOnlyASensorThatAsksForIt) {
    struct Case {
        bool needs;
        uint32_t value, resets, boots, asks = 1;
    };
    const Case cases[] = {{true, 5, 1, 1}, {false, 5, 0, 0}, {true, 2, 0, 0}, {true, 11, 0, 0}, {true, 5, 1, 1, 2}};
    std::vector<uint32_t> got, states;
    Camera c;
    c.run([&] {
        for (const Case& k : cases) {
            Filter f;
            BootSensor s(k.needs);
            f.AttachDevice(eDeviceImageSensor, &s);
            for (uint32_t n = 0; n < k.asks; ++n) f.PropertyAccess(0x541, k.value, true);
            ZIV_scheduler_pause(20000);
            got.push_back(s.resets);
            got.push_back(s.boots);
            states.push_back(f.BootState());
            f.AttachDevice(eDeviceImageSensor, nullptr);
        }
    });
    std::vector<uint32_t> want, wantStates;
    for (const Case& k : cases) {
        want.push_back(k.resets);
        want.push_back(k.boots);
        wantStates.push_back(k.boots ? 1 : 0);  // the filter's task would take the end to 2
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(states, wantStates);
    EXPECT_EQ(Camera::count("TestIC sensor task scheduled @"), 2u);
    EXPECT_EQ(Camera::count("TestIC: sensor boot under way: reset refused"), 1u);
}

// A boot that takes its time: a reset meanwhile keeps it marked under way
// (a second 0x541 is still refused), and the filter going away waits for
// the boot's end rather than leave its task a deleted filter.
struct SlowBootSensor : BootSensor {
    SlowBootSensor() : BootSensor(true) {}
    uint32_t Boot() override {
        ZIV_scheduler_pause(50000);
        return ++boots, 0;
    }
};

TEST(CaptureDiscovery, AFilterOutlivesTheBootItStarted) {
    uint32_t during = 0, afterReset = 0, bootsAtEnd = 0;
    Camera c;
    c.run([&] {
        SlowBootSensor s;
        {
            Filter f;
            f.AttachDevice(eDeviceImageSensor, &s);
            f.PropertyAccess(0x541, 5, true);
            ZIV_scheduler_pause(1000);
            during = f.BootState();
            f.ProcessReset();
            afterReset = f.BootState();
            f.PropertyAccess(0x541, 5, true);
        }
        bootsAtEnd = s.boots;
        ZIV_scheduler_pause(100000);
    });
    EXPECT_EQ(during, 1u);
    EXPECT_EQ(afterReset, 1u);
    EXPECT_EQ(bootsAtEnd, 1u);  // the filter waited for it
    EXPECT_EQ(Camera::count("TestIC: sensor boot under way: reset refused"), 1u);
    EXPECT_EQ(Camera::count("sensor boot still running at teardown"), 0u);
}

// A supply that notes the channels whose rails are all switched on, and
// answers them off.
struct RailSupply : CPowerSupply {
    RailSupply() : CPowerSupply("PowerSupply", nullptr, 0), previous(instance) { instance = this; }
    ~RailSupply() override { instance = previous; }
    uint32_t ConvertPowerRailBitfields(unsigned long, ePowerRail) override { return 0; }
    bool IsPowerOn(unsigned long, ePowerRail) override { return false; }
    uint32_t TurnOnPower(unsigned long channel, ePowerRail rail) override {
        if (rail == ePowerRailAll) on.push_back(channel);
        return 0;
    }
    uint32_t WaitHWReady() override { return 0; }
    std::vector<unsigned long> on;
    CPowerSupply* previous;
};

// The set-up switches the channel's rails on before it looks for its
// devices, except on a board whose capture skips discovery (K704).
TEST(CaptureDiscovery, TheSetUpPowersTheChannelUnlessTheBoardSkipsDiscovery) {
    std::vector<std::vector<unsigned long>> on;
    Rig c;
    c.run([&] {
        mapShared();
        auto* env = new CEnvironment("env", 64, true);
        env->BootArgsCopied(64);
        for (const uint32_t platform : {kK71x, 1u}) {
            FW_platformID = platform;
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            {
                RailSupply ps;
                Filter f;
                f.SetupExecute();
                on.push_back(ps.on);
            }
            delete sc;
        }
        FW_platformID = kK71x;
        delete env;
    });
    EXPECT_EQ(on, (std::vector<std::vector<unsigned long>>{{0}, {}}));
}

// A reset gives a DMA chain it finds held back to the front end: the
// chain's slot is free for the next stream, the filter holds none.
TEST(CaptureDiscovery, AResetGivesAHeldDmaChainBack) {
    int32_t held = -9, after = -9;
    uint32_t again = 99;
    Camera c;
    c.run([&] {
        auto* cfg = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        {
            Filter f;
            held = static_cast<int32_t>(cfg->SetupDmaChain(0, 1, 2));
            f.DmaChainHeld(held);
            f.ProcessReset();
            after = f.DmaChain();
            again = cfg->SetupDmaChain(0, 1, 2);  // the slot given back is the first free again
            cfg->ClearDmaChain(again);
        }
        delete cfg;
    });
    EXPECT_GE(held, 0);
    EXPECT_EQ(after, -1);
    EXPECT_EQ(again, static_cast<uint32_t>(held));
}

// 0x53E stages the fixed recording's replay as the host's request would be.
TEST(CaptureDiscovery, TheDebugReplayAsksForTheFixedRecording) {
    Camera c;
    c.run([&] {
        Filter f;
        f.PropertyAccess(0x53E, 0, true);
    });
    EXPECT_EQ(Camera::count("TestIC: replay request [/VerAze, , frames 10, loop 0, repeat 0, kind 0]"), 1u);
}

// A sensor keeping its stabiliser factor, and a stabiliser noting the
// record it is given.
struct FactorSensor : CImageSensorDummy {
    explicit FactorSensor(bool takes) : CImageSensorDummy("FactorSensor", nullptr), mTakes(takes) {}
    uint32_t OisCalFudgeFactorSet(float f) override { return factor = f, mTakes ? 0 : 1; }
    uint32_t OisCalDataGet(void* out) override {
        sOisCalData c = {};
        c.hToMicrons[0] = static_cast<int32_t>(factor * 1000);
        memcpy(out, &c, sizeof c);
        return 0;
    }
    bool mTakes;
    float factor = 0;
};
struct NotedStabiliser : OisQuiet {
    NotedStabiliser() : OisQuiet("Stabiliser") {}
    uint32_t OisCalibrationDataSet(const void* p) override {
        sOisCalData c;
        memcpy(&c, p, sizeof c);
        given.push_back(c.hToMicrons[0]);
        return 0;
    }
    std::vector<int32_t> given;
};

// 0x516 gives the sensor its stabiliser factor (value / 256); the record
// the sensor then gives goes to the stabiliser, not when the sensor
// refused the factor.
TEST(CaptureDiscovery, TheStabiliserFactorReachesTheSensorAndItsRecordTheStabiliser) {
    std::vector<float> factors;
    std::vector<std::vector<int32_t>> given;
    Camera c;
    c.run([&] {
        for (bool takes : {true, false}) {
            Filter f;
            FactorSensor s(takes);
            NotedStabiliser o;
            f.AttachDevice(eDeviceImageSensor, &s);
            f.StabiliserSet(&o);
            f.PropertyAccess(0x516, 384, true);
            factors.push_back(s.factor);
            given.push_back(o.given);
            f.StabiliserSet(nullptr);
            f.AttachDevice(eDeviceImageSensor, nullptr);
        }
    });
    EXPECT_EQ(factors, (std::vector<float>{1.5f, 1.5f}));
    EXPECT_EQ(given, (std::vector<std::vector<int32_t>>{{1500}, {}}));
}

// A format-2 module: serial, colour, shading and defects in banks 1-3,
// the light sensor's block at 526 of bank 0.
std::vector<uint8_t> ModuleImage() {
    using namespace nvimages;
    std::vector<uint8_t> bank(1024, 0xFF);
    const std::vector<uint8_t> serial = SerialFormat2("F5K3B2M1Q7H4TA2C91"), lsc = Sealed(LscBody(), 2);
    std::vector<uint8_t> colour(16);
    colour[1] = 0x2C, colour[2] = 0x01;
    colour = Sealed(colour, 1);
    std::vector<uint8_t> dpc(465 - 6);
    dpc[0] = 0x11;
    dpc = Sealed(dpc, 2);
    memcpy(&bank[0], serial.data(), 30);
    memcpy(&bank[31], colour.data(), 18);
    memcpy(&bank[49], lsc.data(), 477);
    memcpy(&bank[558], dpc.data(), 465);
    std::vector<uint8_t> image(4096, 0xFF);
    for (int b = 0; b < 4; ++b) memcpy(&image[1024 * b], bank.data(), 1024);
    for (uint32_t i = 0; i < 32; ++i) image[526 + i] = static_cast<uint8_t>(0xA0 + i);
    return image;
}

// The module storage's devices through the capture's memory command (28):
// 4 the chip up to its end, 5-8 the sections within their bank, 9 the
// light sensor's window within its 32 bytes; anything past them reads
// nothing, an offset past the chip is logged.
TEST(CaptureDiscovery, TheModuleStoragesDevicesReadWithinTheirBounds) {
    struct Case {
        uint32_t device;
        uint64_t offset;  // from the chip's end when `fromEnd`
        uint32_t length, read;
        bool fromEnd = false;
    };
    const Case cases[] = {{4, 0, 16, 16}, {4, 6, 16, 6, true}, {4, 0, 8, 0, true},
                          {5, 0, 30, 30}, {5, 1, 30, 0},       {6, 0, 18, 18},
                          {9, 0, 32, 32}, {9, 8, 32, 0},       {9, 0x80000000ull, 4, 0}};
    const std::vector<uint8_t> image = ModuleImage();
    sim::On24Eeprom on24;
    on24.load(image);
    std::vector<uint64_t> read;
    std::vector<uint8_t> head, serial, window;
    uint32_t capacity = 0;
    Rig c;
    c.board.smbus(2).add_target(sim::On24Eeprom::kAddress, &on24);
    c.run([&] {
        CSMBusController* bus = Camera::bus(2);
        {
            Filter f;
            f.AttachDevice(eDeviceSmbus, bus);
            f.NVStorageDiscover(0, "NV");
            capacity = f.NVStorageChip() ? f.NVStorageChip()->Capacity() : 0;
            for (const Case& k : cases) {
                uint8_t payload[160] = {};
                std::vector<uint8_t> out(k.length + 1, 0x5C);
                const uint64_t offset = k.fromEnd ? capacity - k.offset : k.offset, length = k.length;
                uint8_t* buffer = out.data();
                memcpy(payload + 16, &k.device, 4);
                memcpy(payload + 24, &buffer, sizeof buffer);
                memcpy(payload + 32, &offset, 8);
                memcpy(payload + 40, &length, 8);
                f.CmdProcessor(28, sizeof payload, 0, payload);
                uint64_t n = 0;
                memcpy(&n, payload + 40, 8);
                read.push_back(n);
                if (k.device == 4 && !k.fromEnd) head.assign(out.begin(), out.begin() + 16);
                if (k.device == 5 && n) serial.assign(out.begin(), out.begin() + 30);
                if (k.device == 9 && n) window.assign(out.begin(), out.begin() + 32);
                EXPECT_EQ(out[k.length], 0x5C) << k.device << " " << k.offset;  // nothing past the length
            }
            f.AttachDevice(eDeviceSmbus, nullptr);
        }
        delete bus;
    });
    ASSERT_GE(capacity, 4096u);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(read[i], cases[i].read) << cases[i].device << " " << cases[i].offset;
    EXPECT_EQ(head, std::vector<uint8_t>(image.begin(), image.begin() + 16));
    EXPECT_EQ(serial, std::vector<uint8_t>(image.begin(), image.begin() + 30));
    EXPECT_EQ(window, std::vector<uint8_t>(image.begin() + 526, image.begin() + 558));
    EXPECT_EQ(Camera::count("Offset(" + std::to_string(capacity) + ") is out of range"), 1u);
}

// A link receiver noting its flag byte.
struct NotedLink : CLPDPDummy {
    NotedLink() : CLPDPDummy("Link", nullptr, nullptr, 0) {}
    void FlagSet(uint8_t f) override { flags.push_back(f); }
    std::vector<uint8_t> flags;
};

// 0x50D writes the link receiver's flag (value non-zero); a read writes
// nothing, and without a receiver nothing is reached.
TEST(CaptureDiscovery, TheLinkFlagReachesTheReceiverOnWrite) {
    std::vector<uint8_t> flags;
    Camera c;
    c.run([&] {
        Filter f;
        NotedLink link;
        f.PropertyAccess(0x50D, 1, true);  // no receiver yet
        f.AttachDevice(eDeviceSerialLink, &link);
        f.PropertyAccess(0x50D, 7, true);
        f.PropertyAccess(0x50D, 0, true);
        f.PropertyAccess(0x50D, 1, false);
        f.AttachDevice(eDeviceSerialLink, nullptr);
        flags = link.flags;
    });
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 0}));
}

// The wrapper's set-up on a task of its own, which waits once it is done
// so that its stack can be read.
struct SetUpTask {
    CImageCaptureMultiCamWrapper* wrapper;
    _ziv_semaphore done, end;
};

void SetUpAndWait(void* argument) {
    auto* task = static_cast<SetUpTask*>(argument);
    task->wrapper->Run(false);
    ZIV_semaphore_signal(&task->done);
    ZIV_semaphore_wait(&task->end);
}

// The rear wrapper's set-up (its members made, the sensor found or the
// dummy made in its place) runs on the task that makes the flow: at
// power-on "MAIN", whose 1024 words (4 KiB) the controller's power-on
// has taken 1.1 KiB of when it gets there. The set-up keeps 1 KiB of the
// rest free.
TEST(CaptureDiscovery, TheWrapperSetUpLeavesTheStartUpTaskAMargin) {
    constexpr uint64_t kMainStack = 4096, kPowerOnAbove = 1152, kRoom = 16384;
#if ZIV_SIM_ASAN
    // The address sanitizer's red zones grow every frame (2.4 KiB here
    // where the plain build takes under 1.9): its bound only catches a
    // set-up that runs away.
    constexpr uint64_t kMargin = 0;
#else
    constexpr uint64_t kMargin = 1024;
#endif
    for (const bool sensor : {true, false}) {
        Rig c;
        c.board.wire_platform(kK71x);
        if (!sensor) c.board.smbus(1).remove_target(imx405::kAddress);
        uint64_t unused = 0;
        WithK71xWrapper(
            c, 0, 3,
            [&](CImageCaptureRidezMultiSyncCams* w) {
                SetUpTask task{w, {}, {}};
                ZIV_semaphore_init(&task.done);
                ZIV_semaphore_init(&task.end);
                _ziv_thread* t = ZIV_thread_create("SetUp", &SetUpAndWait, &task, nullptr, kRoom, 31);
                ZIV_semaphore_wait(&task.done);
                ZIV_thread_get_attribute(t, ZIV_THREAD_ATTR_STACK_UNUSED, &unused);
                ZIV_semaphore_signal(&task.end);
                ZIV_scheduler_pause(1000);  // the task ends
            },
            [] {});
        EXPECT_EQ(Camera::count("No sensor found on channel 0"), sensor ? 0u : 1u);
        EXPECT_LE(kRoom - unused, kMainStack - kPowerOnAbove - kMargin) << (sensor ? "sensor" : "no sensor");
    }
}

}  // namespace
}  // namespace camtest
