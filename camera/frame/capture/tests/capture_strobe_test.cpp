// The capture filter's device rows: the strobe's (torch, currents,
// limits, flash load, access guard, projector requests) reach the
// attached strobe, and without one, or for a projector, answer as their
// rows say; the sensor's frequency, information and module-memory rows;
// the temperature query.
#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "camera/frame/capture/tests/capture_command.h"
#include "camera/frame/capture/capture_flash.h"
#include "camera/frame/capture/capture_ridez.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/frame/capture/tests/quiet_sif.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/projector_records.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"
#include "framework/statemachine/fsm.h"

namespace camtest {
namespace {

// A strobe that notes what the filter asks of it.
class CNotingStrobe : public CStrobeDriver {
public:
    explicit CNotingStrobe(uint32_t kind, uint16_t id = 1)
        : CStrobeDriver("Noting", nullptr, nullptr, nullptr, 1), mKind(kind), mId(id) {}
    uint64_t IDGet() const override { return mId; }
    void PreFlashCctSet(uint32_t cct) { mPreFlashCCT = cct; }
    uint32_t Reset() override { return calls.push_back("reset"), 0; }
    void LEDIndicatorContrl(bool on) override { calls.push_back("indicator " + std::to_string(on)); }
    void LEDIndividualFlashlightControl(uint32_t selection, bool) override {
        calls.push_back("flashlight " + std::to_string(selection));
    }
    uint32_t LEDPreFlashCurrentLimitSet(uint32_t a, uint32_t b) override { return note("pre", a, b); }
    uint32_t LEDMainFlashCurrentLimitSet(uint32_t a, uint32_t b) override { return note("main", a, b); }
    uint32_t LEDTorchCurrentLimitSet(uint32_t a, uint32_t b) override { return note("torchlimit", a, b); }
    uint32_t LEDFlashlightCurrentLimitSet(uint32_t a, uint32_t b) override { return note("flashlimit", a, b); }
    uint32_t LEDTotalStrobeOverrideSet(uint32_t a, uint32_t b) override { return note("override", a, b); }
    uint32_t ValidateConfig() override { return note("validate", 0, 0), 7; }
    uint32_t ValidateGenuine() override { return note("genuine", 0, 0), 5; }
    uint32_t ChangeOTPPage(uint32_t page) override { return note("otp", page, 0), 3; }
    uint32_t EnableTestMode(bool on) override { return note("test", on, 0), 4; }
    void SetWDTInterval(uint32_t v) override { note("wdt", v, 0); }
    uint32_t StrobeErrorCountGet() const override { return 9; }
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long,
                                 unsigned long long) override {
        return note("special", static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    }
    uint32_t Standby(bool) override { return 0; }
    void PowerOff() override { calls.push_back("off"), torch = 0; }
    uint32_t SetStrobe(uint16_t, uint16_t) override { return 0; }
    uint32_t DurationGet() override { return 0; }
    uint32_t GetLEDType() const override { return mKind; }
    void SetLEDType(uint32_t type, uint16_t) override { mKind = type; }
    uint32_t TorchOnGet() const override { return torch != 0; }
    void LEDTorchControl(uint32_t level) override { calls.push_back("torch " + std::to_string(level)), torch = level; }
    void LEDTorchCurrentsGet(uint16_t* cool, uint16_t* warm) const override {
        *cool = static_cast<uint16_t>(torch ? 98 : 0);
        *warm = static_cast<uint16_t>(torch ? 2 : 0);
    }
    uint32_t StrobeNTCStatusGet() override { return 0x10; }
    uint32_t ProjectorTemperatureReadGet(sProjectorTemperature* t) override {
        calls.push_back("temperature " + std::to_string(t ? t->request : 9));
        if (t) *t = {t->request, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0};
        return 1;
    }
    void SetColorMode(uint8_t mode, uint16_t value) override {
        calls.push_back("mode " + std::to_string(mode) + " " + std::to_string(value));
    }
    void SetCCT(uint16_t cct, uint32_t second) override { note("cct", cct, second); }
    uint32_t LEDColorParamsConfig(uint16_t lo, uint16_t hi, uint16_t n, const void* rows) override {
        return note("colour", lo, hi), note("rows", n, rows ? *static_cast<const uint16_t*>(rows) : 0);
    }
    uint32_t LEDLumaParamsConfig(uint16_t warm, uint16_t n, const void* rows) override {
        return note("luma", warm, n), note("rows", rows ? *static_cast<const uint16_t*>(rows) : 0, 0);
    }
    uint32_t SetLEDPerModuleCalibData(const uint8_t* bytes, unsigned long length) override {
        return note("calib", bytes ? bytes[0] : 0, static_cast<uint32_t>(length));
    }
    uint32_t GetProjectorSpec(void* out) override {
        if (!spec) return 1;
        memcpy(out, spec, sizeof *spec);
        return 0;
    }
    void SetDebugEntry(uint32_t x, uint32_t) override { debugEntry = x; }
    const ProjectorSpec* spec = nullptr;
    uint32_t DebugEntryGet() const override { return debugEntry; }
    std::vector<std::string> calls;
    uint32_t torch = 0, debugEntry = 0;

private:
    uint32_t note(const char* what, uint32_t a, uint32_t b) {
        calls.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
        return 0;
    }
    uint32_t mKind;
    uint64_t mId;
};

struct Filter : CImageCaptureCoreRidez {
    explicit Filter(uint64_t channel = 4) : CImageCaptureCoreRidez("TestIC", nullptr, 50, channel, nullptr, false) {}
    using CImageCaptureCore::kProjectorModeAt;
    using CImageCaptureCore::kProjectorModeHeld;
    using CImageCaptureCore::kProjectorModePtrAt;
    using CImageCaptureCore::mDbgLevel;
    using CImageCaptureCore::ProjectorModeTake;
    void Current(sMetaData* m) { mCurrentMeta = m; }
    void Streaming() { mStreamingStarted = true; }
    void InputWidth(uint16_t w) { mInputWidth = w; }
    using CImageCaptureCore::FlashCreate;
    using CImageCaptureCore::FlashDelete;
};

// 94's projector mode is the caller's: the command's entry takes a copy,
// so a command that waits for its trigger never reads it later; a short
// payload or a null mode holds none.
TEST(CaptureCommands, AProjectorModeIsCopiedIntoTheCommandsEntry) {
    uint8_t mode[72];
    for (size_t i = 0; i < sizeof mode; ++i) mode[i] = static_cast<uint8_t>(i + 1);
    uint8_t entry[160] = {}, none[160] = {}, shortEntry[160] = {};
    const uint8_t* at = mode;
    memcpy(entry + 16 + Filter::kProjectorModePtrAt, &at, sizeof at);
    memcpy(shortEntry + 16 + Filter::kProjectorModePtrAt, &at, sizeof at);
    Filter::ProjectorModeTake(entry, 52);
    Filter::ProjectorModeTake(none, 52);
    Filter::ProjectorModeTake(shortEntry, 40);
    memset(mode, 0, sizeof mode);  // the caller's block goes
    EXPECT_EQ(entry[16 + Filter::kProjectorModeHeld], 1u);
    EXPECT_EQ(entry[16 + Filter::kProjectorModeAt], 1u);
    EXPECT_EQ(entry[16 + Filter::kProjectorModeAt + 71], 72u);
    EXPECT_EQ(none[16 + Filter::kProjectorModeHeld], 0u);
    EXPECT_EQ(shortEntry[16 + Filter::kProjectorModeHeld], 0u);
    EXPECT_EQ(shortEntry[16 + Filter::kProjectorModeAt], 0u);
}

using Command = CaptureCommandOn<4>;

void WithFilter(const std::function<void(Filter&)>& body) {
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        Filter f;
        body(f);
        delete drv;
    });
}

TEST(CaptureStrobe, TorchRowsReachTheStrobeAndAnswerInPlace) {
    std::vector<std::string> calls;
    uint16_t lit[2] = {}, dark[2] = {};
    uint8_t flags = 0;
    WithFilter([&](Filter& f) {
        CNotingStrobe s(10);
        f.AttachDevice(eDeviceStrobe, &s);
        Command on;
        on.At<uint32_t>(0, 255);
        EXPECT_EQ(f.CmdProcessor(33, 28, 0, on.bytes), 0);
        Command currents;
        EXPECT_EQ(f.CmdProcessor(81, 28, 0, currents.bytes), 0);
        lit[0] = currents.Get<uint16_t>(0), lit[1] = currents.Get<uint16_t>(2);
        Command mode;
        mode.At<uint8_t>(0, 2).At<uint16_t>(2, 100);
        EXPECT_EQ(f.CmdProcessor(80, 28, 0, mode.bytes), 0);
        Command off;
        EXPECT_EQ(f.CmdProcessor(35, 20, 0, off.bytes), 0);
        Command again;
        EXPECT_EQ(f.CmdProcessor(81, 28, 0, again.bytes), 0);
        dark[0] = again.Get<uint16_t>(0), dark[1] = again.Get<uint16_t>(2);
        Command ntc;
        EXPECT_EQ(f.CmdProcessor(37, 28, 0, ntc.bytes), 0);
        flags = ntc.Get<uint8_t>(0);
        Command manual;
        manual.At<uint16_t>(0, 40);
        EXPECT_EQ(f.CmdProcessor(79, 28, 0, manual.bytes), 0);
        f.AttachDevice(eDeviceStrobe, nullptr);
        calls = s.calls;
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"torch 255", "mode 2 100", "off", "torch 40"}));
    EXPECT_EQ(lit[0], 98u);
    EXPECT_EQ(lit[1], 2u);
    EXPECT_EQ(dark[0], 0u);
    EXPECT_EQ(dark[1], 0u);
    EXPECT_EQ(flags, 0x10u);
}

// The torch takes the white balance's colour temperature from the current
// frame: 33 the 16-bit one once streaming, 79 the 32-bit one (saturated)
// unless the LED is of type 6 or 9, each with the frame's lux as the
// second value; a frame without a white-balance result gives none; the
// LED tables and the module's calibration reach the
// driver with their counts, pointers and length.
TEST(CaptureStrobe, TheTorchTakesTheFramesColourTemperatureAndTheLedTablesReachTheDriver) {
    struct Case {
        uint32_t kind;
        bool streaming, balanced;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {10, false, true, {"torch 255", "cct 65535 812", "torch 40"}},
        {10, true, true, {"cct 4100 812", "torch 255", "cct 65535 812", "torch 40"}},
        {6, true, true, {"cct 4100 812", "torch 255", "cct 4100 812", "torch 40"}},
        {10, true, false, {"torch 255", "torch 40"}},
    };
    for (const Case& k : cases) {
        std::vector<std::string> calls;
        WithFilter([&](Filter& f) {
            CNotingStrobe s(k.kind);
            sMetaData m{};
            m.awbCct = k.balanced ? 70000 : 0;
            m.awbCct16 = k.balanced ? 4100 : 0;
            m.lux = 812.7f;
            f.Current(&m);
            if (k.streaming) f.Streaming();
            f.AttachDevice(eDeviceStrobe, &s);
            Command on;
            on.At<uint32_t>(0, 255);
            EXPECT_EQ(f.CmdProcessor(33, 28, 0, on.bytes), 0);
            Command manual;
            manual.At<uint16_t>(0, 40);
            EXPECT_EQ(f.CmdProcessor(79, 28, 0, manual.bytes), 0);
            f.Current(nullptr);
            f.AttachDevice(eDeviceStrobe, nullptr);
            calls = s.calls;
        });
        EXPECT_EQ(calls, k.calls) << k.kind << " " << k.streaming;
    }
    std::vector<std::string> calls;
    WithFilter([&](Filter& f) {
        CNotingStrobe s(10);
        f.AttachDevice(eDeviceStrobe, &s);
        const uint16_t rows[2] = {3500, 5000};
        const uint8_t calib[12] = {0x5A};
        Command colour, luma, module;
        colour.At<uint16_t>(0, 3500).At<uint16_t>(2, 5000).At<uint16_t>(4, 2).At<const void*>(8, rows);
        luma.At<uint16_t>(0, 900).At<uint16_t>(2, 2).At<const void*>(8, rows);
        module.At<const void*>(0, calib).At<uint64_t>(8, sizeof calib);
        EXPECT_EQ(f.CmdProcessor(180, 36, 0, colour.bytes), 0);
        EXPECT_EQ(f.CmdProcessor(181, 36, 0, luma.bytes), 0);
        EXPECT_EQ(f.CmdProcessor(182, 36, 0, module.bytes), 0);
        f.AttachDevice(eDeviceStrobe, nullptr);
        EXPECT_EQ(f.CmdProcessor(180, 36, 0, colour.bytes), 0);  // no strobe: nothing to reach
        calls = s.calls;
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"colour 3500 5000", "rows 2 3500", "luma 900 2", "rows 3500 0",
                                               "calib 90 12"}));
}

// A projector has no torch here; without a strobe the replies are zero.
TEST(CaptureStrobe, WithoutAStrobeOrForAProjectorNothingIsLit) {
    uint8_t none[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    bool untouched = false;
    WithFilter([&](Filter& f) {
        CNotingStrobe projector(4);
        Command currents;
        currents.At<uint32_t>(0, 0xAAAAAAAAu);
        Command ntc;
        ntc.At<uint8_t>(0, 0xAA);
        Command on;
        on.At<uint32_t>(0, 255);
        for (unsigned long op : {33ul, 35ul, 79ul, 80ul}) EXPECT_EQ(f.CmdProcessor(op, 28, 0, on.bytes), 0) << op;
        EXPECT_EQ(f.CmdProcessor(81, 28, 0, currents.bytes), 0);
        EXPECT_EQ(f.CmdProcessor(37, 28, 0, ntc.bytes), 0);
        memcpy(none, currents.bytes + 16, 2);
        none[2] = ntc.bytes[16];
        f.AttachDevice(eDeviceStrobe, &projector);
        for (unsigned long op : {33ul, 35ul, 79ul}) EXPECT_EQ(f.CmdProcessor(op, 28, 0, on.bytes), 0) << op;
        f.AttachDevice(eDeviceStrobe, nullptr);
        untouched = projector.calls.empty();
    });
    EXPECT_EQ(none[0], 0u);
    EXPECT_EQ(none[1], 0u);
    EXPECT_EQ(none[2], 0u);
    EXPECT_TRUE(untouched);
    EXPECT_EQ(Camera::count("Unknown command"), 0u);
}

// The capture section names the attached strobe; 0 without one.
TEST(CaptureStrobe, TheCaptureSectionNamesTheStrobe) {
    uint32_t named = 0, none = 0xEE, id = 0;
    WithFilter([&](Filter& f) {
        std::vector<uint8_t> buf(f.HostMetaDataSize(), 0xEE);
        f.HostMetaDataWrite(buf.data(), buf.size());
        memcpy(&none, &buf[hostmeta::kFirstSection + hostmeta::kCapStrobeIdAt], 4);
        CNotingStrobe s(10);
        id = static_cast<uint32_t>(s.IDGet());
        f.AttachDevice(eDeviceStrobe, &s);
        f.HostMetaDataWrite(buf.data(), buf.size());
        memcpy(&named, &buf[hostmeta::kFirstSection + hostmeta::kCapStrobeIdAt], 4);
        f.AttachDevice(eDeviceStrobe, nullptr);
    });
    EXPECT_EQ(none, 0u);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(named, id);
}

// The capture section's flash word (40) and byte (42) follow the frame's
// flash phase: the pre-flash's phases and the main flash by number, 0
// outside a flash; the byte only on a flash capture's main-flash frame
// with a strobe. The strobe's currents (380, 382) come only on the flash
// phases' frames; its pre-flash colour estimate (384) on every frame.
TEST(CaptureStrobe, TheCaptureSectionNamesTheFramesFlashPhase) {
    std::vector<std::pair<uint16_t, uint8_t>> named;
    std::vector<std::array<uint16_t, 3>> strobe, reported;
    WithFilter([&](Filter& f) {
        CFSM* own = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        CNotingStrobe s(10);
        s.StrobeCurrentSet(300, 200);
        s.PreFlashCctSet(5100);
        f.AttachDevice(eDeviceStrobe, &s);
        f.FlashCreate();
        std::vector<uint8_t> buf(f.HostMetaDataSize(), 0xEE);
        auto note = [&] {
            f.HostMetaDataWrite(buf.data(), buf.size());
            uint16_t word;
            memcpy(&word, &buf[hostmeta::kFirstSection + hostmeta::kCapFlashWordAt], 2);
            named.push_back({word, buf[hostmeta::kFirstSection + hostmeta::kCapFlashByteAt]});
            std::array<uint16_t, 3> w;
            memcpy(w.data(), &buf[hostmeta::kFirstSection + 380], sizeof w);
            strobe.push_back(w);
            uint16_t a = 0, b = 0;
            s.StrobeCurrentGet(&a, &b);
            reported.push_back({a, b, 5100});
        };
        CCaptureFlash* flash = f.Flash();
        ASSERT_TRUE(flash);
        note();
        flash->Post(CCaptureFlash::evRequest);
        flash->Post(CCaptureFlash::evFlashState);
        flash->Post(CCaptureFlash::evFrameDone);
        note();
        flash->Post(CCaptureFlash::evAEUpdate);
        note();
        flash->Post(CCaptureFlash::evAWBDone);
        flash->Post(CCaptureFlash::evTimer);
        flash->Post(CCaptureFlash::evAEUpdate);
        flash->Post(CCaptureFlash::evAEApplied);
        flash->Post(CCaptureFlash::evRisingSync);
        note();
        f.FlashDelete();
        note();
        f.AttachDevice(eDeviceStrobe, nullptr);
        delete own;
    });
    using P = std::pair<uint16_t, uint8_t>;
    ASSERT_EQ(named.size(), 5u);
    EXPECT_EQ(named[0], (P{0, 0}));
    EXPECT_EQ(named[1], (P{2, 0}));
    EXPECT_EQ(named[2], (P{3, 0}));
    EXPECT_EQ(named[3].first, 6);
    EXPECT_EQ(named[3].second, 1);
    EXPECT_EQ(named[4], (P{0, 0}));
    using S = std::array<uint16_t, 3>;
    ASSERT_EQ(strobe.size(), 5u);
    EXPECT_EQ(strobe[0], (S{0, 0, 5100}));
    // The pre-flash's frames carry the currents set; the main flash's the
    // ones its setting gave the strobe.
    EXPECT_EQ(strobe[1], (S{300, 200, 5100}));
    EXPECT_EQ(strobe[2], (S{300, 200, 5100}));
    EXPECT_EQ(strobe[3], reported[3]);
    EXPECT_EQ(strobe[4], (S{0, 0, 5100}));
}

// The hardware information names an attached strobe at 92 (the flash
// the stream controller tells the host of); the illuminator's torch-off
// first stops it.
TEST(CaptureStrobe, TheHardwareInformationNamesTheStrobeAndAnIlluminatorStopsFirst) {
    uint8_t without[256], with[256];
    std::vector<std::string> calls;
    WithFilter([&](Filter& f) {
        f.AttachDevice(eDeviceImageSensor, f.DummySensor());
        Command k;
        k.At<uint8_t*>(0, without);
        EXPECT_EQ(f.CmdProcessor(26, 36, 0, k.bytes), 0);
        CNotingStrobe s(12);
        f.AttachDevice(eDeviceStrobe, &s);
        k.At<uint8_t*>(0, with);
        EXPECT_EQ(f.CmdProcessor(26, 36, 0, k.bytes), 0);
        Command off;
        EXPECT_EQ(f.CmdProcessor(35, 20, 0, off.bytes), 0);
        f.AttachDevice(eDeviceStrobe, nullptr);
        calls = s.calls;
    });
    EXPECT_EQ(without[92], 0u);
    EXPECT_EQ(with[92], 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"special 3 1", "off"}));
}

// A supply that reports a state and its measurements.
struct Supply : CPowerSupply {
    explicit Supply(bool reads) : CPowerSupply("PowerSupply", nullptr, 0), reads(reads), previous(instance) {
        instance = this;
    }
    ~Supply() override { instance = previous; }
    uint32_t ConvertPowerRailBitfields(unsigned long, ePowerRail) override { return 0; }
    uint32_t GetState() override { return ++states; }
    uint32_t MeasurementsReadGet(sPowerSupplyMeasurements* m) override {
        asked = m->first;
        for (uint32_t i = 0; i < 15; ++i) m->values[i] = 100 + i;
        return reads ? 0 : 1;
    }
    bool reads;
    uint32_t states = 0;
    int32_t asked = 0;
    CPowerSupply* previous;
};

// The supply information: the request (0 asks for all, -1), the state
// after the read and the 32 measurement bytes when the read succeeded;
// without a supply its line and nothing written.
TEST(CaptureStrobe, ThePowerSupplyInformationTakesTheStateAndTheMeasurementsRead) {
    uint32_t info[10], failed[10], none[10];
    for (uint32_t* r : {info, failed, none}) memset(r, 0xEE, 40);
    int32_t asked = 0;
    WithFilter([&](Filter& f) {
        f.mDbgLevel = 10;
        Command k;
        k.At<uint32_t>(0, 0).At<uint32_t*>(8, none);
        EXPECT_EQ(f.CmdProcessor(186, 32, 0, k.bytes), 0);
        {
            Supply s(true);
            k.At<uint32_t*>(8, info);
            EXPECT_EQ(f.CmdProcessor(186, 32, 0, k.bytes), 0);
            asked = s.asked;
        }
        Supply s(false);
        k.At<uint32_t>(0, 3).At<uint32_t*>(8, failed);
        EXPECT_EQ(f.CmdProcessor(186, 32, 0, k.bytes), 0);
    });
    EXPECT_EQ(none[0], 0xEEEEEEEEu);
    EXPECT_EQ(Camera::count("Cannot get power supply info. Exist?"), 1u);
    EXPECT_EQ(asked, -1);
    EXPECT_EQ(info[0], 0xFFFFFFFFu);
    EXPECT_EQ(info[1], 2u);  // read again after the measurements
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(info[2 + i], 100 + i) << i;
    EXPECT_EQ(failed[0], 3u);
    EXPECT_EQ(failed[2], 0xEEEEEEEEu);
}

// The replay format query without a replay answers zeros through all four
// of its pointers.
TEST(CaptureStrobe, TheReplayFormatWithoutAReplayIsZero) {
    uint32_t format = 7, pack = 7, companding = 7;
    uint8_t flag = 7;
    WithFilter([&](Filter& f) {
        Command k;
        k.At<uint32_t*>(0, &format).At<uint32_t*>(8, &pack).At<uint8_t*>(16, &flag).At<uint32_t*>(24, &companding);
        EXPECT_EQ(f.CmdProcessor(194, 48, 0, k.bytes), 0);
    });
    EXPECT_EQ(format, 0u);
    EXPECT_EQ(pack, 0u);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(companding, 0u);
}

// The temperature query: 0xFFFF as the integer without a sensor, the
// sensor's reading (split into its integer part and 1/32768) with one.
TEST(CaptureTemperature, TheQueryAnswersTheSensorsReadingOrNoSensor) {
    sCICSensorTemp none{}, read{};
    WithFilter([&](Filter& f) {
        Command q;
        sCICSensorTemp* at = &none;
        memcpy(q.bytes + 16, &at, sizeof at);
        EXPECT_EQ(f.CmdProcessor(41, 28, 0, q.bytes), 0);
        f.AttachDevice(eDeviceImageSensor, f.DummySensor());
        at = &read;
        memcpy(q.bytes + 16, &at, sizeof at);
        EXPECT_EQ(f.CmdProcessor(41, 28, 0, q.bytes), 0);
    });
    EXPECT_EQ(none.integer, 0xFFFF);
    EXPECT_EQ(none.fraction, 0);
    EXPECT_EQ(read.integer, 0);
    EXPECT_EQ(read.fraction, 0);
}

// The projector's and the illuminator's temperatures through their driver
// (146): the reading's six temperatures, a projector's seventh word (the
// flood's once streaming, else its debug value over 100 after a fresh
// reading); a lamp has none, and nothing is written.
TEST(CaptureTemperature, TheProjectorQueryReadsThroughTheDriver) {
    struct Case {
        uint32_t kind;
        bool streaming;
        std::vector<std::string> calls;
        float seventh;  // -1: left alone
        bool answered;
    };
    const Case cases[] = {
        {12, false, {"temperature 0"}, -1, true},
        {5, false, {"special 2 4294967295", "temperature 0", "special 8 5"}, 0.0f, true},
        {4, true, {"temperature 1"}, 7.0f, true},
        {10, false, {}, -1, false},
    };
    for (const Case& k : cases) {
        float reply[8];
        std::fill(std::begin(reply), std::end(reply), -1.0f);
        std::vector<std::string> calls;
        WithFilter([&](Filter& f) {
            CNotingStrobe s(k.kind);
            f.AttachDevice(eDeviceStrobe, &s);
            if (k.streaming) f.Streaming();
            Command q;
            q.At<float*>(0, reply);
            EXPECT_EQ(f.CmdProcessor(146, 28, 0, q.bytes), 0);
            f.AttachDevice(eDeviceStrobe, nullptr);
            calls = s.calls;
        });
        SCOPED_TRACE(k.kind);
        EXPECT_EQ(calls, k.calls);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(reply[i], k.answered ? static_cast<float>(i + 1) : -1.0f) << i;
        EXPECT_EQ(reply[6], k.seventh);
        EXPECT_EQ(reply[7], -1.0f);
    }
}

// The strobe's own rows, as their facades lay them out (arguments from
// the body's byte 20): each reaches the strobe with the command's values,
// a lamp's rows skip a projector, and the answers land where the facade
// reads them.
TEST(CaptureStrobe, LampRowsReachTheStrobeWithTheirValues) {
    struct Row {
        unsigned long op;
        std::function<void(Command&)> fill;
        std::vector<std::string> lamp, projector;
    };
    const std::vector<Row> rows = {
        {34, [](Command& k) { k.At<uint8_t>(0, 1).At<uint8_t>(1, 2); }, {"indicator 1"}, {"indicator 1"}},
        {70, [](Command& k) { k.At<uint32_t>(0, 2); }, {"reset"}, {"reset"}},
        {70, [](Command& k) { k.At<uint32_t>(0, 1); }, {}, {}},
        {139, [](Command& k) { k.At<uint32_t>(0, 5); }, {}, {"wdt 5000 0"}},
        {173, [](Command& k) { k.At<uint32_t>(0, 3); }, {"flashlight 3"}, {}},
        {174, [](Command& k) { k.At<uint16_t>(0, 10).At<uint16_t>(2, 20); }, {"pre 10 20"}, {}},
        {175, [](Command& k) { k.At<uint16_t>(0, 11).At<uint16_t>(2, 21); }, {"main 11 21"}, {}},
        {176, [](Command& k) { k.At<uint16_t>(0, 12).At<uint16_t>(2, 22); }, {"torchlimit 12 22"}, {}},
        {177, [](Command& k) { k.At<uint32_t>(0, 0x10000).At<uint32_t>(4, 0x20000); }, {"override 65536 131072"}, {}},
        {178, [](Command& k) { k.At<uint16_t>(0, 13).At<uint16_t>(2, 23); }, {"flashlimit 13 23"}, {}},
        {140, [](Command&) {}, {}, {}},
        {141, [](Command&) {}, {}, {}},
    };
    for (const Row& row : rows)
        for (uint32_t kind : {10u, 4u}) {
            std::vector<std::string> calls;
            WithFilter([&](Filter& f) {
                CNotingStrobe s(kind);
                f.AttachDevice(eDeviceStrobe, &s);
                Command k;
                row.fill(k);
                EXPECT_EQ(f.CmdProcessor(row.op, 28, 0, k.bytes), 0);
                f.AttachDevice(eDeviceStrobe, nullptr);
                calls = s.calls;
            });
            EXPECT_EQ(calls, kind == 4 ? row.projector : row.lamp) << "opcode " << row.op << " kind " << kind;
        }
}

// The answers the facades copy back: validation at 24 (188), OTP page and
// test mode at 24 (151, 152; 1 without a strobe), genuineness at 20 (230,
// a projector's only), the error count through the pointer (69 source 8).
TEST(CaptureStrobe, StrobeAnswersLandWhereTheFacadesReadThem) {
    uint32_t validated = 0, otp = 0, test = 0, otpNone = 0, genuineLamp = 9, genuineProjector = 0, errors = 0,
             errorsNone = 7;
    WithFilter([&](Filter& f) {
        Command none;
        none.At<uint32_t>(4, 0xAAAAAAAAu);
        EXPECT_EQ(f.CmdProcessor(151, 28, 0, none.bytes), 0);
        otpNone = none.Get<uint32_t>(4);
        Command countNone;
        uint32_t* at = &errorsNone;
        countNone.At<uint32_t>(0, 8).At<uint32_t*>(8, at);
        EXPECT_EQ(f.CmdProcessor(69, 36, 0, countNone.bytes), 0);

        CNotingStrobe lamp(10), projector(5);
        f.AttachDevice(eDeviceStrobe, &lamp);
        Command v;
        EXPECT_EQ(f.CmdProcessor(188, 28, 0, v.bytes), 0);
        validated = v.Get<uint32_t>(4);
        Command page;
        page.At<uint32_t>(0, 2);
        EXPECT_EQ(f.CmdProcessor(151, 28, 0, page.bytes), 0);
        otp = page.Get<uint32_t>(4);
        Command mode;
        mode.At<uint8_t>(0, 1);
        EXPECT_EQ(f.CmdProcessor(152, 28, 0, mode.bytes), 0);
        test = mode.Get<uint32_t>(4);
        Command g;
        g.At<uint32_t>(0, 9);
        EXPECT_EQ(f.CmdProcessor(230, 28, 0, g.bytes), 0);
        genuineLamp = g.Get<uint32_t>(0);
        Command count;
        at = &errors;
        count.At<uint32_t>(0, 8).At<uint32_t*>(8, at);
        EXPECT_EQ(f.CmdProcessor(69, 36, 0, count.bytes), 0);
        f.AttachDevice(eDeviceStrobe, &projector);
        EXPECT_EQ(f.CmdProcessor(230, 28, 0, g.bytes), 0);
        genuineProjector = g.Get<uint32_t>(0);
        f.AttachDevice(eDeviceStrobe, nullptr);
    });
    EXPECT_EQ(otpNone, 1u);
    EXPECT_EQ(Camera::count("CIC_CMD_PROJECTOR_CHANGE_OTP_PAGE - There is no device"), 1u);
    EXPECT_EQ(errorsNone, 0u);
    EXPECT_EQ(validated, 7u);
    EXPECT_EQ(otp, 3u);
    EXPECT_EQ(test, 4u);
    EXPECT_EQ(genuineLamp, 0u);
    EXPECT_EQ(genuineProjector, 5u);
    EXPECT_EQ(errors, 9u);
}

// The illuminator is allowed on at once; a projector, whose record names
// no version this build can check, is not.
TEST(CaptureStrobe, OnlyTheIlluminatorIsAllowedOn) {
    int32_t illuminator = 0, projector = 0;
    WithFilter([&](Filter& f) {
        CNotingStrobe tof(12), front(4);
        Command k;
        f.AttachDevice(eDeviceStrobe, &tof);
        EXPECT_EQ(f.CmdProcessor(141, 20, 0, k.bytes), 0);
        f.AttachDevice(eDeviceStrobe, &front);
        EXPECT_EQ(f.CmdProcessor(141, 20, 0, k.bytes), 0);
        f.AttachDevice(eDeviceStrobe, nullptr);
        illuminator = tof.Permission();
        projector = front.Permission();
    });
    EXPECT_EQ(illuminator, CStrobeDriver::eAllowed);
    EXPECT_EQ(projector, CStrobeDriver::eDenied);
    EXPECT_EQ(Camera::count("allow on projector (ToF)."), 1u);
    EXPECT_EQ(Camera::count("Cannot allow on projector (FrontIR)."), 1u);
}

// A flash request is taken with its parameters; a strobe load at most
// 1.0 that differs from the last is applied as (1, bits 8-23), a larger
// one is refused with its line, and the status word the facade ORs into
// its answer is cleared.
TEST(CaptureStrobe, AFlashRequestAppliesAChangedStrobeLoadOnce) {
    std::vector<std::string> calls;
    uint32_t status[3] = {7, 7, 7};
    WithFilter([&](Filter& f) {
        CNotingStrobe s(10);
        Command none;
        none.At<uint32_t>(12, 0x8000).At<uint32_t>(28, 0xFFFFFFFFu);
        EXPECT_EQ(f.CmdProcessor(36, 48, 0, none.bytes), 0);
        status[0] = none.Get<uint32_t>(28);
        f.AttachDevice(eDeviceStrobe, &s);
        for (uint32_t load : {0x8000u, 0x8000u, 0x10001u, 0x10000u}) {
            Command k;
            k.At<uint32_t>(12, load).At<uint32_t>(28, 0xFFFFFFFFu);
            EXPECT_EQ(f.CmdProcessor(36, 48, 0, k.bytes), 0);
            status[1] = k.Get<uint32_t>(28);
        }
        f.AttachDevice(eDeviceStrobe, nullptr);
        calls = s.calls;
    });
    EXPECT_EQ(status[0], 0u);
    EXPECT_EQ(status[1], 0u);
    EXPECT_EQ(calls, (std::vector<std::string>{"main 1 128", "main 1 256"}));
    EXPECT_EQ(Camera::count("CIC_CMD_DO_FLASH: camStrobeMaxLoad > 0x10000"), 1u);
    EXPECT_EQ(Camera::count("CIC_CMD_DO_FLASH: camStrobeMaxLoad : 0x"), 2u);
    EXPECT_EQ(Camera::count("TestIC:CIC_CMD_DO_FLASH start at "), 5u);
}

// Bus access at 0x55 on buses 2 and 3 is held back only while a strobe
// of id 0xB6 or 0x1B6 is not allowed on (never allowed, or locked down).
TEST(CaptureStrobe, DeviceAccessIsHeldBackOnlyForTheGuardedChipUntilAllowed) {
    struct Case {
        uint16_t id;
        int permission;  // 0 as made, 1 allowed on, -1 locked down
        uint32_t address, bus;
        uint8_t allowed;
    };
    const Case cases[] = {
        {0xB6, 0, 0x55, 2, 0}, {0x1B6, 0, 0x55, 3, 0}, {0xB6, 1, 0x55, 2, 1}, {0xB6, -1, 0x55, 2, 0},
        {0xB6, 0, 0x54, 2, 1}, {0xB6, 0, 0x55, 1, 1},  {0xB7, 0, 0x55, 2, 1}, {0, 0, 0x55, 2, 1},
    };
    for (const Case& c : cases) {
        uint8_t allowed = 0xEE;
        WithFilter([&](Filter& f) {
            CNotingStrobe s(10, c.id);
            if (c.permission == 1) s.AllowOn();
            if (c.permission == -1) s.LockDown();
            if (c.id) f.AttachDevice(eDeviceStrobe, &s);
            Command k;
            k.At<uint32_t>(0, c.address).At<uint32_t>(4, c.bus).At<uint8_t>(8, 0xEE);
            EXPECT_EQ(f.CmdProcessor(192, 36, 0, k.bytes), 0);
            allowed = k.Get<uint8_t>(8);
            f.AttachDevice(eDeviceStrobe, nullptr);
        });
        EXPECT_EQ(allowed, c.allowed) << "id " << c.id << " address " << c.address << " bus " << c.bus;
    }
}

// A projector request needs its three answer words; without a projector
// the words are preset to -1 and only the bus status (1, 5) answers.
TEST(CaptureStrobe, AProjectorRequestWithoutAProjectorAnswersOnlyTheBusStatus) {
    struct Case {
        uint32_t type, device;
        bool pointers;
        uint32_t w1, w2;
    };
    const Case cases[] = {
        {1, 5, true, 0, 0},
        {0, 8, true, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {2, 10, true, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {1, 5, false, 0xAAAAAAAAu, 0xAAAAAAAAu},
    };
    for (const Case& c : cases) {
        uint32_t w[3] = {0xAAAAAAAAu, 0xAAAAAAAAu, 0xAAAAAAAAu};
        WithFilter([&](Filter& f) {
            f.mDbgLevel = 10;
            Command k;
            k.At<uint32_t>(0, c.type).At<uint32_t>(4, c.device).At<uint32_t*>(8, &w[0]).At<uint32_t*>(16, &w[1]);
            k.At<uint32_t*>(24, c.pointers ? &w[2] : nullptr).At<uint64_t>(32, 1);
            EXPECT_EQ(f.CmdProcessor(148, 60, 0, k.bytes), 0);
        });
        EXPECT_EQ(w[0], c.w1) << c.type << "/" << c.device;
        EXPECT_EQ(w[1], c.w2) << c.type << "/" << c.device;
        EXPECT_EQ(w[2], 0xAAAAAAAAu);
    }
    EXPECT_EQ(Camera::count("PROJECTOR REQUEST failed, NULL data buffer"), 1u);
}

// A projector or illuminator whose driver answers the requests with
// words that name the call: a special function's low half a << 8 | b,
// its high half that plus 0x10000.
class CAnsweringStrobe : public CNotingStrobe {
public:
    using CNotingStrobe::CNotingStrobe;
    unsigned long long SpecialFn(unsigned long long a, unsigned long long b, unsigned long long,
                                 unsigned long long) override {
        const unsigned long long low = a << 8 | b;
        return (low + 0x10000) << 32 | low;
    }
    uint32_t GetProjectorStatus() override { return 0x15; }
    uint32_t GetProjectorRes() override { return 450; }
    uint32_t GetProjectorErrors(ProjectorError* e) override {
        if (errorsFail) return 1;
        e->latched[0] = 1, e->latched[1] = 2, e->latched[2] = 3, e->latched[3] = 4;
        return 0;
    }
    void ReloadStrobeSN() override { ++reloads; }
    bool errorsFail = false;
    int reloads = 0;
};

// The projector's requests (its rail held on) and the time-of-flight
// illuminator's reach their drivers; a combination the kind does not
// serve, or a driver's failure, leaves the preset -1 with its line; the
// safety statistics fill no more of word 3 than its count.
TEST(CaptureStrobe, ProjectorRequestsReachTheProjectorOrTheIlluminator) {
    constexpr uint32_t kNone = 0xFFFFFFFFu, kUntouched = 0xAAAAAAAAu;
    struct Case {
        uint32_t kind, type, device;
        bool errorsFail;
        uint32_t w1, w2, w3b;
        const char* line;
    };
    const Case cases[] = {
        {4, 0, 8, false, 0x0303, kNone, kUntouched, nullptr},
        {4, 0, 1, false, 0x10301, 0x0301, kUntouched, nullptr},
        {5, 1, 0, false, 0x0903, 0x15, kUntouched, "MB Status: 15"},
        {4, 1, 5, false, 0x0903, 0, kUntouched, "Last MB Status: 0"},
        {4, 2, 10, false, 450, 1, kUntouched, nullptr},
        {4, 2, 11, false, 0x0806, kNone, kUntouched, nullptr},
        {4, 2, 2, false, kNone, kNone, kUntouched, nullptr},  // no structured-light driver
        {4, 3, 4, false, 0, 0, kUntouched, nullptr},
        {4, 4, 9, false, kNone, kNone, kUntouched, "Unknown PROJECTOR REQUEST dev type, 0x4"},
        {12, 4, 9, false, 0x0400, 0x10400, kUntouched, nullptr},
        {12, 4, 6, false, 0x04030201, kNone, kUntouched, nullptr},
        {12, 4, 6, true, kNone, kNone, kUntouched, "Error: Dozire projector request failed."},
        {12, 5, 7, false, kNone, kNone, kUntouched, "Error: Vovo projector request failed."},
        {12, 1, 5, false, kNone, kNone, kUntouched, nullptr},
    };
    for (const Case& c : cases) {
        uint32_t w[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
        size_t lines = 0;
        WithFilter([&](Filter& f) {
            f.mDbgLevel = 20;
            CAnsweringStrobe s(c.kind);
            s.errorsFail = c.errorsFail;
            f.AttachDevice(eDeviceStrobe, &s);
            Command k;
            k.At<uint32_t>(0, c.type).At<uint32_t>(4, c.device).At<uint32_t*>(8, &w[0]).At<uint32_t*>(16, &w[1]);
            k.At<uint32_t*>(24, &w[2]).At<uint64_t>(32, 1);
            EXPECT_EQ(f.CmdProcessor(148, 60, 0, k.bytes), 0);
            f.AttachDevice(eDeviceStrobe, nullptr);
            if (c.line) lines = Camera::count(c.line);
        });
        const std::string at = std::to_string(c.kind) + ": " + std::to_string(c.type) + "/" + std::to_string(c.device);
        EXPECT_EQ(w[0], c.w1) << at;
        EXPECT_EQ(w[1], c.w2) << at;
        EXPECT_EQ(w[2], c.type == 3 ? 0u : kUntouched) << at << ": word 3's one entry";
        EXPECT_EQ(w[3], c.w3b) << at << ": past word 3's count";
        if (c.line) {
            EXPECT_EQ(lines, 1u) << at << ": " << c.line;
        }
    }
}

// Reading the sensor's memory again reads the projector's with it.
TEST(CaptureSensorRows, AModuleMemoryReloadReloadsTheProjectorsMemories) {
    for (const uint32_t kind : {4u, 10u}) {
        int reloads = -1;
        size_t lines = 0;
        WithFilter([&](Filter& f) {
            uint8_t memory[16] = {};
            CImageSensorDummy* sensor = f.DummySensor();
            sensor->ModuleDataSet(memory, sizeof memory);
            f.AttachDevice(eDeviceImageSensor, sensor);
            CAnsweringStrobe s(kind);
            f.AttachDevice(eDeviceStrobe, &s);
            Command q;
            q.At<uint32_t>(0, 0).At<uint64_t>(8, 0).At<uint64_t>(16, 8);
            EXPECT_EQ(f.CmdProcessor(29, 44, 0, q.bytes), 0);
            f.AttachDevice(eDeviceStrobe, nullptr);
            sensor->ModuleDataSet(nullptr, 0);
            reloads = s.reloads;
            lines = Camera::count("reload Vozidi and Rivara NVMs");
        });
        EXPECT_EQ(reloads, kind == 4 ? 1 : 0) << "kind " << kind;
        EXPECT_EQ(lines, kind == 4 ? 1u : 0u) << "kind " << kind;
    }
}

// The frequency rows: the current selections and counts through the
// record pointers, a selection the sensor lacks answered as failed (1)
// and the one in force kept; nothing to tell without a sensor.
TEST(CaptureSensorRows, FrequencySelectionsAndCountsAnswerThroughTheirRecords) {
    int32_t mipiNone = 7, mipi = 7, mipiAfterBad = 7;
    uint32_t countNone = 7, count = 7, agile = 7, agileTotal = 7, setOk = 7, setBad = 7, agileBad = 7;
    WithFilter([&](Filter& f) {
        const auto query = [&](unsigned long op, void* out) {
            Command k;
            k.At<void*>(0, out);
            EXPECT_EQ(f.CmdProcessor(op, 28, 0, k.bytes), 0);
        };
        query(48, &mipiNone);
        query(51, &countNone);
        CImageSensorDummy* s = f.DummySensor();
        s->MipiFreqConfigCountSet(3);
        s->AgileFreqArrayCountSet(2);
        f.AttachDevice(eDeviceImageSensor, s);
        const auto select = [&](unsigned long op, uint32_t index, size_t answerAt) {
            Command k;
            k.At<uint32_t>(0, index).At<uint32_t>(answerAt, 0xAAAAAAAAu);
            EXPECT_EQ(f.CmdProcessor(op, op == 57 ? 44 : 28, 0, k.bytes), 0);
            return k.Get<uint32_t>(answerAt);
        };
        setOk = select(50, 2, 4);
        query(48, &mipi);
        setBad = select(50, 3, 4);
        query(48, &mipiAfterBad);
        query(51, &count);
        EXPECT_EQ(select(57, 1, 16), 0u);
        agileBad = select(57, 2, 16);
        query(56, &agile);
        query(58, &agileTotal);
    });
    EXPECT_EQ(mipiNone, 0);
    EXPECT_EQ(countNone, 0u);
    EXPECT_EQ(setOk, 0u);
    EXPECT_EQ(mipi, 2);
    EXPECT_EQ(setBad, 1u);
    EXPECT_EQ(mipiAfterBad, 2);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(agileBad, 1u);
    EXPECT_EQ(agile, 1u);
    EXPECT_EQ(agileTotal, 2u);
    EXPECT_EQ(Camera::count("CIC_CMD_SENSOR_AGILE_CURRENT_FREQUENCY_ARRAY_TOTAL_GET"), 1u);
}

// A configurator that notes the bandwidth reserved with it.
struct NotingConfigurator : CSystemConfigurator {
    NotingConfigurator() : CSystemConfigurator("MSCSysConfigurator", nullptr, true) {}
    void RTDmaConfig(uint32_t ch, uint32_t dma, uint32_t a, uint32_t b, float t) override {
        calls.push_back("rt " + std::to_string(ch) + " " + std::to_string(dma) + " " + std::to_string(a) + " " +
                        std::to_string(b) + " " + std::to_string(static_cast<int>(t * 1000)));
    }
    void ExtraRTDmaConfig(uint32_t ch, uint32_t index, uint32_t bytes, float t) override {
        calls.push_back("extra " + std::to_string(ch) + " " + std::to_string(index) + " " + std::to_string(bytes) +
                        " " + std::to_string(static_cast<int>(t * 1000)));
    }
    std::vector<std::string> calls;
};

// 43 reserves the interface's bandwidth (its index, the configured width,
// the format's bits, the sensor's line time) and, with a serial link and
// a side band, the side band's (the link's index, its line's bytes):
// RAW10 10 bits, RAW14 14, packed-16 16, RAW8 8 even as pack type 1. A
// side band too wide for the 32-bit byte count reserves the most it can.
TEST(CaptureSensorRows, TheInterfaceConfigurationReservesItsBandwidthAndTheSideBands) {
    struct Case {
        uint32_t format, pack;
        bool link;
        uint32_t bits, bandWidth = 4000;
    };
    const Case cases[] = {
        {1, 0, false, 10}, {3, 0, true, 14}, {3, 1, true, 16}, {0, 1, false, 8}, {3, 1, true, 16, 0xFFFFFFFFu}};
    constexpr uint64_t kChannel = 2;  // on a serial link
    for (const Case& k : cases) {
        std::vector<std::string> calls;
        int32_t sif = -1, rx = -1;
        uint32_t lineUs = 0;
        Camera cam;
        cam.run([&] {
            // The configurator makes the front end's driver and deletes it.
            CEnvironment env("env", 64, true);
            env.BootArgsCopied(64);
            FW_platformID = 0x100E3;
            NotingConfigurator sc;
            Filter f(kChannel);
            const sConnectivity* c = sc.ConnectivitiesGet(kChannel);
            sif = c->sif;
            rx = c->lpdpRx;
            CImageSensorDummy* s = f.DummySensor();
            s->StreamInfoGet()->type[1] = {1, 0x30, 0, k.bandWidth, 2, nullptr, 0};
            lineUs = static_cast<uint32_t>(s->LineTimeGet() * 1000);
            f.AttachDevice(eDeviceImageSensor, s);
            QuietSif quiet;
            f.AttachDevice(eDeviceSensorInterface, &quiet);
            CLPDPDummy lpdp("LPDP", nullptr, nullptr, 0);
            if (k.link) f.AttachDevice(eDeviceSerialLink, &lpdp);
            f.InputWidth(4032);
            Command cfg;
            cfg.At<uint32_t>(0, k.format).At<uint32_t>(4, k.pack);
            EXPECT_EQ(f.CmdProcessor(43, 36, 0, cfg.bytes), 0);
            f.AttachDevice(eDeviceSerialLink, nullptr);
            f.AttachDevice(eDeviceSensorInterface, nullptr);
            f.AttachDevice(eDeviceImageSensor, nullptr);
            s->StreamInfoGet()->type[1] = {};
            calls = sc.calls;
        });
        ASSERT_GE(sif, 0);
        std::vector<std::string> want = {"rt 2 " + std::to_string(sif) + " 4032 " + std::to_string(k.bits) + " " +
                                         std::to_string(lineUs)};
        ASSERT_GE(rx, 0);  // the board links channel 2 serially
        const uint64_t bandBytes = std::min<uint64_t>(uint64_t{k.bandWidth} * k.bits / 8, 0xFFFFFFFFu);
        if (k.link)
            want.push_back("extra 2 " + std::to_string(rx) + " " + std::to_string(bandBytes) + " " +
                           std::to_string(lineUs));
        EXPECT_EQ(calls, want) << k.format << " " << k.pack;
    }
}

// A sensor whose frequencies and shading grid the rows read.
struct FrequencySensor : CImageSensorDummy {
    FrequencySensor() : CImageSensorDummy("FrequencySensor", nullptr) { MipiFreqConfigCountSet(3); }
    uint32_t MipiFreqGet() const override { return 1800000000u; }
    uint32_t ChargePumpFreqGet() const override { return 330000; }
    uint32_t PixFreqGet() const override { return 801600000u; }
    uint64_t LpdpFreqGet() const override { return 6210000000ull; }
    void PerModuleLSCGet(uint8_t* valid, uint8_t* grid, float* xs, float* ys) const override {
        *valid = 1;
        grid[0] = 0x77;
        xs[0] = 0.5f;
        ys[0] = 0.25f;
    }
};

// The frequency of an index: the one in use tells the sensor's (the MIPI
// selection made, the first of the rest); another index answers 0, not
// the frequency in use. The shading grid comes through its four pointers.
TEST(CaptureSensorRows, AFrequencyIsAnsweredForTheIndexInUseOnlyAndTheShadingGridThroughItsPointers) {
    struct Case {
        unsigned long op;
        uint32_t index;
        uint64_t want;
    };
    const Case cases[] = {{49, 2, 1800000000u}, {49, 0, 0}, {53, 0, 330000},         {53, 1, 0},
                          {67, 0, 801600000u},  {67, 1, 0}, {217, 0, 6210000000ull}, {217, 3, 0}};
    std::vector<uint64_t> got;
    uint8_t valid = 0, grid[4] = {};
    float xs[1] = {}, ys[1] = {};
    WithFilter([&](Filter& f) {
        FrequencySensor s;
        f.AttachDevice(eDeviceImageSensor, &s);
        Command select;
        select.At<uint32_t>(0, 2);
        EXPECT_EQ(f.CmdProcessor(50, 28, 0, select.bytes), 0);
        for (const Case& k : cases) {
            uint64_t out = 0xAAAAAAAAAAAAAAAAull;
            Command q;
            q.At<uint32_t>(0, k.index).At<void*>(8, &out);
            EXPECT_EQ(f.CmdProcessor(k.op, 36, 0, q.bytes), 0);
            got.push_back(k.op == 217 ? out : out & 0xFFFFFFFFu);
        }
        Command lsc;
        lsc.At<uint8_t*>(0, &valid).At<uint8_t*>(8, grid).At<float*>(16, xs).At<float*>(24, ys);
        EXPECT_EQ(f.CmdProcessor(65, 52, 0, lsc.bytes), 0);
        f.AttachDevice(eDeviceImageSensor, nullptr);
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].want) << cases[i].op << " " << cases[i].index;
    EXPECT_EQ(valid, 1u);
    EXPECT_EQ(grid[0], 0x77u);
    EXPECT_EQ(xs[0], 0.5f);
    EXPECT_EQ(ys[0], 0.25f);
}

// Module memory: the sensor's, read from an offset for at most what it
// holds; an offset at its size is refused with its line and nothing
// copied; devices without a driver answer their lines and length 0.
TEST(CaptureSensorRows, ModuleMemoryReadsInsideTheSensorsMemoryOnly) {
    struct Case {
        uint32_t device;
        uint64_t offset, length;
        uint64_t read;
        const char* line;
    };
    const Case cases[] = {
        {0, 0, 8, 8, nullptr},
        {0, 12, 8, 4, nullptr},
        {0, 16, 8, 0, "Offset(16) is out of range, which is bigger than nvmDataSize(16)"},
        {5, 0, 8, 0, "There is no nonvolatile storage serial number device"},
        {9, 0, 8, 0, "There is no nonvolatile storage Display ALS Calibration device"},
        {4, 0, 8, 0, "There is no nonvolatile storage device"},
        {11, 0, 8, 0, "There is no device"},
    };
    for (const Case& k : cases) {
        uint8_t memory[16], out[16];
        for (uint8_t i = 0; i < 16; ++i) memory[i] = static_cast<uint8_t>(0x40 + i);
        memset(out, 0xEE, sizeof out);
        uint64_t read = 99;
        WithFilter([&](Filter& f) {
            CImageSensorDummy* s = f.DummySensor();
            s->ModuleDataSet(memory, sizeof memory);
            f.AttachDevice(eDeviceImageSensor, s);
            Command q;
            q.At<uint32_t>(0, k.device).At<uint8_t*>(8, out).At<uint64_t>(16, k.offset).At<uint64_t>(24, k.length);
            EXPECT_EQ(f.CmdProcessor(28, 52, 0, q.bytes), 0);
            read = q.Get<uint64_t>(24);
            s->ModuleDataSet(nullptr, 0);
        });
        EXPECT_EQ(read, k.read) << k.device << " at " << k.offset;
        for (uint64_t i = 0; i < 16; ++i)
            EXPECT_EQ(out[i], i < k.read ? memory[k.offset + i] : 0xEE) << k.device << " byte " << i;
        if (k.line) {
            EXPECT_EQ(Camera::count(k.line), 1u) << k.line;
        }
    }
}

// The dynamic black level switches the sensor's clamp off while it is on.
TEST(CaptureSensorRows, TheDynamicBlackLevelSwitchesTheSensorsClamp) {
    struct ClampSensor : CImageSensorDummy {
        ClampSensor() : CImageSensorDummy("Clamp", nullptr) {}
        uint32_t BlackLevelClampEnable(bool on) override { return clamps.push_back(on), 0; }
        std::vector<bool> clamps;
    };
    std::vector<bool> clamps;
    WithFilter([&](Filter& f) {
        ClampSensor s;
        f.AttachDevice(eDeviceImageSensor, &s);
        for (uint8_t on : {1, 0}) {
            Command k;
            k.At<uint8_t>(0, on);
            EXPECT_EQ(f.CmdProcessor(73, 28, 0, k.bytes), 0);
        }
        f.AttachDevice(eDeviceImageSensor, nullptr);
        clamps = s.clamps;
    });
    EXPECT_EQ(clamps, (std::vector<bool>{false, true}));
}

// The sensor information: zero (and refused) without a sensor; with one,
// present, its id at 4 and the module's flags and kind where the flow
// reads them. The information query takes the current record's exposure,
// rate and analogue gain.
TEST(CaptureSensorRows, TheInformationRecordsNameTheSensorAndTheCurrentFrame) {
    uint8_t none[20], with[20];
    memset(none, 0xEE, sizeof none);
    memset(with, 0xEE, sizeof with);
    int refused = 0, answered = -1;
    uint8_t info[20], empty[20];
    memset(info, 0xEE, sizeof info);
    memset(empty, 0xEE, sizeof empty);
    WithFilter([&](Filter& f) {
        Command k;
        k.At<uint8_t*>(0, none);
        refused = f.CmdProcessor(200, 28, 0, k.bytes);
        f.AttachDevice(eDeviceImageSensor, f.DummySensor());
        k.At<uint8_t*>(0, with);
        answered = f.CmdProcessor(200, 28, 0, k.bytes);
        Command q;
        q.At<uint8_t*>(0, empty);
        EXPECT_EQ(f.CmdProcessor(27, 28, 0, q.bytes), 0);
        sMetaData m{};
        m.exposureLines = 500;
        m.frameRateQ8 = 6400;
        m.analogGain = 0x200;
        f.Current(&m);
        q.At<uint8_t*>(0, info);
        EXPECT_EQ(f.CmdProcessor(27, 28, 0, q.bytes), 0);
        f.Current(nullptr);
    });
    EXPECT_EQ(refused, -1);
    for (uint8_t b : none) EXPECT_EQ(b, 0u);
    EXPECT_EQ(answered, 0);
    uint32_t id;
    memcpy(&id, with + 4, 4);
    EXPECT_EQ(with[0], 1u);
    EXPECT_EQ(id, 0xBEEFu);
    EXPECT_EQ(with[8] | with[9] | with[16], 0u);  // the dummy's module tells nothing
    uint32_t rate, emptyRate;
    uint16_t gain;
    memcpy(&rate, info + 12, 4);
    memcpy(&gain, info + 16, 2);
    memcpy(&emptyRate, empty + 12, 4);
    EXPECT_EQ(rate, 6400u);
    EXPECT_EQ(gain, 0x200u);
    EXPECT_EQ(emptyRate, 0u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The strobe's properties: the debug entry reads back, the limits reach
// the first LED with the value's low 16 bits, the NTC, IVFM and
// transmit-pin words are kept, each external-flash property changes its
// one field of the driver's record (the enable's bytes swapped, the
// latencies split on and off) and leaves the others; reads of the
// write-only ones and every property without a strobe answer 0.
TEST(CaptureStrobe, StrobePropertiesReachTheDriversWords) {
    std::vector<std::string> calls;
    uint32_t entry = 0, writeOnlyRead = 9, ivfm = 0, ntc = 0, tx = 0, none = 9;
    bool ntcEnable = true;
    uint8_t record[12] = {};
    WithFilter([&](Filter& f) {
        CNotingStrobe s(10);
        f.AttachDevice(eDeviceStrobe, &s);
        const struct {
            uint32_t id, value;
        } writes[] = {{0x3000, 0x55},  {0x3101, 0},     {0x3102, 7},       {0x3103, 3},     {0x3104, 0x12340064},
                      {0x3105, 0x32},  {0x3106, 0x20},  {0x3107, 0x10},    {0x3108, 1},     {0x3109, 0x0201},
                      {0x310A, 0x1AB}, {0x310B, 0x2CD}, {0x310C, 0x10123}, {0x310D, 0x180}, {0x310E, 0x00640032}};
        for (const auto& w : writes) EXPECT_EQ(f.PropertyAccess(w.id, w.value, true), 0u) << std::hex << w.id;
        entry = f.PropertyAccess(0x3000, 0, false);
        writeOnlyRead = f.PropertyAccess(0x3102, 0, false);
        ntcEnable = s.NtcEnableGet(), ntc = s.NtcOverrideGet(), ivfm = s.IvfmOverrideGet();
        tx = s.TxPinForceDisableGet();
        sExternalFlashParams e{};
        s.GetExtFlashParams(&e);
        memcpy(record, &e.word0, 8);
        memcpy(record + 8, &e.word1, 4);
        calls = s.calls;
        f.AttachDevice(eDeviceStrobe, nullptr);
        none = f.PropertyAccess(0x3000, 0, false) | f.PropertyAccess(0x3104, 5, true);
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"main 0 100", "pre 0 50", "torchlimit 0 32", "flashlimit 0 16"}));
    EXPECT_EQ(entry, 0x55u);
    EXPECT_EQ(writeOnlyRead, 0u);
    EXPECT_FALSE(ntcEnable);
    EXPECT_EQ(ntc, 7u);
    EXPECT_EQ(ivfm, 3u);
    EXPECT_EQ(tx, 1u);
    const uint8_t expected[12] = {0x02, 0x01, 0xAB, 0xCD, 0x23, 0x01, 0x80, 0x01, 100, 0, 50, 0};
    for (size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(record[i], expected[i]) << i;
    EXPECT_EQ(none, 0u);
}

// The projector's description row: the variant, revision and chip words, the first
// channel's default and maximum currents in uA (one word each, as the
// callers hold them), the flood exposure time as the third word of its
// buffer (the others untouched); a strobe without one leaves every slot.
TEST(CaptureStrobe, TheProjectorDescriptionRowAnswersIntoTheCallersSlots) {
    ProjectorSpec spec{};
    spec.type = 0x21, spec.hwVersion = 0x102, spec.build = 7;
    spec.maxCurrent[0] = 200, spec.reserved0[2] = 250;  // channel 0's default, then its maximum
    spec.floodCalPulseWidth = 1500;
    struct Slots {
        uint16_t variant = 0xEEEE, revision = 0xEEEE, chip = 0xEEEE;
        uint32_t current = 9, maximum = 9, buffer[4] = {9, 9, 9, 9};
    } with, without;
    WithFilter([&](Filter& f) {
        CNotingStrobe s(4);
        f.AttachDevice(eDeviceStrobe, &s);
        for (Slots* k : {&with, &without}) {
            s.spec = k == &with ? &spec : nullptr;
            Command c;
            c.At<uint16_t*>(0, &k->variant).At<uint16_t*>(8, &k->revision).At<uint32_t*>(16, &k->current);
            c.At<uint32_t*>(24, &k->maximum).At<uint32_t*>(32, k->buffer).At<uint16_t*>(40, &k->chip);
            EXPECT_EQ(f.CmdProcessor(147, 68, 0, c.bytes), 0);
        }
        f.AttachDevice(eDeviceStrobe, nullptr);
    });
    EXPECT_EQ(with.variant, 0x21u);
    EXPECT_EQ(with.revision, 0x102u);
    EXPECT_EQ(with.current, 200000u);
    EXPECT_EQ(with.maximum, 250000u);
    EXPECT_EQ(with.buffer[0], 9u);
    EXPECT_EQ(with.buffer[1], 9u);
    EXPECT_EQ(with.buffer[2], 1500u);
    EXPECT_EQ(with.buffer[3], 9u);
    EXPECT_EQ(with.chip, 7u);
    EXPECT_EQ(without.variant, 0xEEEEu);
    EXPECT_EQ(without.current, 9u);
    EXPECT_EQ(without.buffer[2], 9u);
}

// A projector whose strobe line is wired (or not) and whose fault word
// the filter reads when the line fires.
class CLinedStrobe : public CNotingStrobe {
public:
    CLinedStrobe(uint32_t kind, uint32_t ready) : CNotingStrobe(kind), mReady(ready) {}
    uint32_t ISRReady() override { return mReady; }
    uint32_t InterruptCheck() override { return ++checks, 0; }
    uint32_t checks = 0;

private:
    uint32_t mReady;
};

// A configurator that notes the strobe line's enables and acknowledges.
struct LineConfigurator : NotingConfigurator {
    uint32_t ZuririInterruptCtrl(bool on, volatile unsigned long* sem) override {
        enables.push_back({on, sem});
        return 1;
    }
    uint32_t ZuririIntEventClear() override { return ++clears, 1; }
    uint64_t ZuririIntTimeStamp() override { return 777; }
    std::vector<std::pair<bool, volatile unsigned long*>> enables;
    uint32_t clears = 0;
};

// The interrupt lines as the filter masks, unmasks and is dispatched on them.
struct LineIsr : CISRManager {
    LineIsr() : CISRManager("StrobeIsr", nullptr, 1) {}
    using CISRManager::Dispatch;
    void Mask(uint32_t line) override { masked.push_back(line); }
    void Unmask(uint32_t line) override { unmasked.push_back(line); }
    std::vector<uint32_t> masked, unmasked;
};

// A depth projector (kind 4 or 5) whose strobe line is ready gets its
// handler on line 14 at start, once however often the start registers, and
// the configurator enables the line with the filter's signal; the handler
// stamps the time and signals, and the filter's task logs the event with
// the configurator's time, reads the projector's fault word into the error
// filter and acknowledges. Unregistering disables the line; a signal after
// it reads nothing. Other kinds, and a projector without its line, get none.
TEST(CaptureStrobeLine, ADepthProjectorsFaultLineIsServedWhileRegistered) {
    struct Case {
        const char* name;
        uint32_t kind, ready;
        bool wired;
    };
    const Case cases[] = {{"projector", 4, 1, true},
                          {"second projector", 5, 1, true},
                          {"projector without its line", 4, 0, false},
                          {"flash LED", 1, 1, false},
                          {"time-of-flight emitter", 12, 1, false}};
    for (const Case& k : cases) {
        Camera cam;
        uint32_t handle = 0, after = 0, checks = 0, checksAfter = 0, clears = 0;
        int isr = 0;
        uint64_t stamped = 0, served = 0;
        std::vector<std::pair<bool, volatile unsigned long*>> enables;
        volatile unsigned long* sem = nullptr;
        size_t lines = 0;
        uint64_t dispatched = 0;
        std::vector<uint32_t> masked, unmasked;
        cam.run([&] {
            CISRManager* previous = CISRManager::instance;
            LineIsr lineIsr;
            CEnvironment env("env", 64, true);
            env.BootArgsCopied(64);
            FW_platformID = 0x100E3;
            LineConfigurator sc;
            Filter f(4);
            CLinedStrobe strobe(k.kind, k.ready);
            f.AttachDevice(eDeviceStrobe, &strobe);
            sem = f.Signal(sigZuririInterrupt);
            f.InterruptsRegister();
            f.InterruptsRegister();  // a second start adds no second handler
            f.InterruptsControl(false, -1);
            handle = f.StrobeLineHandle();
            lineIsr.Dispatch(14);
            dispatched = f.StrobeInterruptTimeUs();
            if (handle) {
                isr = Filter::RtosStrobeISR(&f);
                stamped = f.StrobeInterruptTimeUs();
                f.SignalProcessor(sem);
                served = f.StrobeInterruptTimeUs();
            }
            checks = strobe.checks;
            clears = sc.clears;
            lines = Camera::count("Strobe ERROR Triggerred 777 (");
            f.InterruptsControl(true, -1);
            f.InterruptsUnregister();
            after = f.StrobeLineHandle();
            f.SignalProcessor(sem);
            checksAfter = strobe.checks;
            enables = sc.enables;
            masked = lineIsr.masked, unmasked = lineIsr.unmasked;
            f.AttachDevice(eDeviceStrobe, nullptr);
            CISRManager::instance = previous;
        });
        if (!k.wired) {
            EXPECT_EQ(handle, 0u) << k.name;
            EXPECT_EQ(dispatched, 0u) << k.name;
            EXPECT_EQ(std::count(unmasked.begin(), unmasked.end(), 14u), 0) << k.name;
            EXPECT_TRUE(enables.empty()) << k.name;
            EXPECT_EQ(checksAfter, 0u) << k.name;
            continue;
        }
        EXPECT_NE(handle, 0u) << k.name;
        EXPECT_GT(dispatched, 0u) << k.name << ": line 14 reaches the handler";
        EXPECT_EQ(std::count(unmasked.begin(), unmasked.end(), 14u), 1) << k.name;
        EXPECT_EQ(std::count(masked.begin(), masked.end(), 14u), 1) << k.name;
        EXPECT_EQ(isr, 1) << k.name;
        EXPECT_GT(stamped, 0u) << k.name;
        EXPECT_EQ(served, 777u) << k.name;
        EXPECT_EQ(lines, 1u) << k.name;
        EXPECT_EQ(checks, 1u) << k.name;
        EXPECT_EQ(clears, 1u) << k.name;
        using E = std::vector<std::pair<bool, volatile unsigned long*>>;
        EXPECT_EQ(enables, (E{{true, sem}, {false, sem}})) << k.name;
        EXPECT_EQ(after, 0u) << k.name;
        EXPECT_EQ(checksAfter, 1u) << k.name;
    }
}

}  // namespace
}  // namespace camtest
