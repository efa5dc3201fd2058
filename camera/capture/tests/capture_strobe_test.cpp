// The capture filter's strobe rows: the torch, its currents, its colour
// mode and fault flags reach the attached strobe; without one, and for a
// projector, they answer and touch nothing. And the temperature query.
#include <functional>
#include <string>
#include <vector>

#include "camera/capture/capture_ridez.h"
#include "camera/capture/host_metadata.h"
#include "camera/device/ic_base.h"
#include "camera/device/strobe_driver.h"
#include "camera/frontend/config_drv_ridez.h"
#include "camera/sensors/image_sensor_dummy.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// A strobe that notes what the filter asks of it.
class CNotingStrobe : public CStrobeDriver {
public:
    explicit CNotingStrobe(uint32_t kind) : CStrobeDriver("Noting", nullptr, nullptr, nullptr, 1), mKind(kind) {}
    // Reset, Standby, SetStrobe and the getters leave no note, so the filter may call them without
    // upsetting the exact list the test compares.
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }
    void PowerOff() override { calls.push_back("off"), torch = 0; }
    uint32_t SetStrobe(uint16_t, uint16_t) override { return 0; }
    uint32_t DurationGet() override { return 0; }
    uint32_t GetLEDType() const override { return mKind; }
    void SetLEDType(uint32_t type, uint16_t) override { mKind = type; }
    uint32_t TorchOnGet() const override { return torch != 0; }
    void LEDTorchControl(uint32_t level) override { calls.push_back("torch " + std::to_string(level)), torch = level; }
    // The currents depend on whether the torch is lit, not on its level, so a query before and
    // after PowerOff tells the two states apart.
    void LEDTorchCurrentsGet(uint16_t* cool, uint16_t* warm) const override {
        *cool = static_cast<uint16_t>(torch ? 98 : 0);
        *warm = static_cast<uint16_t>(torch ? 2 : 0);
    }
    uint32_t StrobeNTCStatusGet() override { return 0x10; }
    void SetColorMode(uint8_t mode, uint16_t value) override {
        calls.push_back("mode " + std::to_string(mode) + " " + std::to_string(value));
    }
    std::vector<std::string> calls;
    uint32_t torch = 0;

private:
    uint32_t mKind;
};

// Starts with no strobe or sensor attached; the tests attach what they need. The using lines open
// the base class's projector-mode members to them.
struct Filter : CImageCaptureCoreRidez {
    Filter() : CImageCaptureCoreRidez("TestIC", nullptr, 50, 4, nullptr, false) {}
    using CImageCaptureCore::kProjectorModeAt;
    using CImageCaptureCore::kProjectorModeHeld;
    using CImageCaptureCore::kProjectorModePtrAt;
    using CImageCaptureCore::ProjectorModeTake;
};

// 94's projector mode is the caller's: the command's entry takes a copy,
// so a command that waits for its trigger never reads it later; a short
// payload or a null mode holds none.
TEST(CaptureCommands, AProjectorModeIsCopiedIntoTheCommandsEntry) {
    uint8_t mode[72];
    // The bytes run from 1 to 72, none of them 0, so a copied byte can't be mistaken for a cleared
    // one and the last shows that the whole block was taken.
    for (size_t i = 0; i < sizeof mode; ++i) mode[i] = static_cast<uint8_t>(i + 1);
    uint8_t entry[160] = {}, none[160] = {}, shortEntry[160] = {};
    const uint8_t* at = mode;
    memcpy(entry + 16 + Filter::kProjectorModePtrAt, &at, sizeof at);
    memcpy(shortEntry + 16 + Filter::kProjectorModePtrAt, &at, sizeof at);
    // The three calls separate the cases: a pointer with enough length, a null pointer with the
    // same length, and a good pointer with a payload too short at 40 bytes.
    Filter::ProjectorModeTake(entry, 52);
    Filter::ProjectorModeTake(none, 52);
    Filter::ProjectorModeTake(shortEntry, 40);
    // An entry that had kept just the pointer would read zeros from here on, so the checks below
    // prove a real copy.
    memset(mode, 0, sizeof mode);  // the caller's block goes
    EXPECT_EQ(entry[16 + Filter::kProjectorModeHeld], 1u);
    EXPECT_EQ(entry[16 + Filter::kProjectorModeAt], 1u);
    EXPECT_EQ(entry[16 + Filter::kProjectorModeAt + 71], 72u);
    EXPECT_EQ(none[16 + Filter::kProjectorModeHeld], 0u);
    EXPECT_EQ(shortEntry[16 + Filter::kProjectorModeHeld], 0u);
    EXPECT_EQ(shortEntry[16 + Filter::kProjectorModeAt], 0u);
}

// A command payload: channel 4, the flag clear, the arguments from 16.
struct Command {
    uint8_t bytes[160] = {};
    Command() { bytes[0] = 4; }
    template <typename T>
    Command& At(size_t at, T v) {
        // Offsets count from the first argument byte, and returning the command lets calls be
        // chained. Nothing checks the bound: at plus the value's size must stay within the 144
        // bytes after the header.
        memcpy(bytes + 16 + at, &v, sizeof v);
        return *this;
    }
    template <typename T>
    T Get(size_t at) const {
        T v;
        memcpy(&v, bytes + 16 + at, sizeof v);
        return v;
    }
};

// Runs the body inside the camera rig with the configuration driver taken before the filter is
// built. The filter outlives the body's locals, so a body must detach its own strobe before it
// returns and copy out what it wants to check later.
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
        // The reply comes back in the same payload, the cool current at argument 0 and the warm
        // one at 2, which is why the test reads it from the command it sent.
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
    // Seven commands ran but four notes are expected: the two current queries and the fault-flag
    // query read the strobe without changing it. The order matters too, with the manual torch of
    // 40 coming after the power-off.
    EXPECT_EQ(calls, (std::vector<std::string>{"torch 255", "mode 2 100", "off", "torch 40"}));
    EXPECT_EQ(lit[0], 98u);
    EXPECT_EQ(lit[1], 2u);
    EXPECT_EQ(dark[0], 0u);
    EXPECT_EQ(dark[1], 0u);
    EXPECT_EQ(flags, 0x10u);
}

// A projector has no torch here; without a strobe the replies are zero.
TEST(CaptureStrobe, WithoutAStrobeOrForAProjectorNothingIsLit) {
    uint8_t none[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    bool untouched = false;
    WithFilter([&](Filter& f) {
        CNotingStrobe projector(4);
        Command currents;
        // The reply bytes start as 0xAA, so the zeros checked at the end must have been written by
        // the filter and can't be left over from the command's own clearing.
        currents.At<uint32_t>(0, 0xAAAAAAAAu);
        Command ntc;
        ntc.At<uint8_t>(0, 0xAA);
        Command on;
        on.At<uint32_t>(0, 255);
        // Without a strobe these still answer 0. The same payload serves all four, since its
        // contents have nowhere to go.
        for (unsigned long op : {33ul, 35ul, 79ul, 80ul}) EXPECT_EQ(f.CmdProcessor(op, 28, 0, on.bytes), 0) << op;
        EXPECT_EQ(f.CmdProcessor(81, 28, 0, currents.bytes), 0);
        EXPECT_EQ(f.CmdProcessor(37, 28, 0, ntc.bytes), 0);
        memcpy(none, currents.bytes + 16, 2);
        none[2] = ntc.bytes[16];
        f.AttachDevice(eDeviceStrobe, &projector);
        for (unsigned long op : {33ul, 35ul, 79ul}) EXPECT_EQ(f.CmdProcessor(op, 28, 0, on.bytes), 0) << op;
        f.AttachDevice(eDeviceStrobe, nullptr);
        // Copied inside the body because the projector is gone once it returns. An empty list
        // means that none of the three opcodes reached it.
        untouched = projector.calls.empty();
    });
    EXPECT_EQ(none[0], 0u);
    EXPECT_EQ(none[1], 0u);
    EXPECT_EQ(none[2], 0u);
    EXPECT_TRUE(untouched);
    // Shows that the opcodes were recognised and quietly ignored, rather than turned away as
    // unknown.
    EXPECT_EQ(Camera::count("Unknown command"), 0u);
}

// The capture section names the attached strobe; 0 without one.
TEST(CaptureStrobe, TheCaptureSectionNamesTheStrobe) {
    uint32_t named = 0, none = 0xEE, id = 0;
    WithFilter([&](Filter& f) {
        // Filled with 0xEE so that a strobe field the filter failed to write would read
        // 0xEEEEEEEE, not the 0 expected without a strobe.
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
    // Without this, an id of 0 would make the attached case look the same as the one with no
    // strobe.
    EXPECT_NE(id, 0u);
    EXPECT_EQ(named, id);
}

// The temperature query: 0xFFFF as the integer without a sensor, the
// sensor's reading (split into its integer part and 1/32768) with one.
TEST(CaptureTemperature, TheQueryAnswersTheSensorsReadingOrNoSensor) {
    sCICSensorTemp none{}, read{};
    WithFilter([&](Filter& f) {
        Command q;
        // The payload carries the address of the result, not the result itself, and the filter
        // writes through it. The pointer is copied by value, so aiming at the second struct later
        // needs another memcpy.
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

}  // namespace
}  // namespace camtest
