// The IMX614's driver against its chip model: the probe and its refusals,
// the four configurations from their lists, exposure, gain and frame
// timing at their ends, link rates and output level, the fast training's
// lane word, the debug dumps.
#include <string.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "camera/hardware/sensors/imx614/image_sensor_imx614.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx614_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx614Sensor;
using Sensor = CImageSensorIMX614;
using CLineDriver = SensorLines<Chip>;

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c, std::function<void(sConnectivity&)> connect = {})
        : SensorRig(c, sim::imx614::kAddress, std::move(connect)) {}
};

// Queued writes reach the part after the trigger returns.
void settle() { ZIV_scheduler_pause(2000); }

// The host's record: its sensor id, the image's size at 32, the image (a
// record with an image keeps the part's memory unread).
std::vector<uint8_t> moduleRecord(uint32_t id, uint32_t imageBytes = 0) {
    std::vector<uint8_t> m(36 + imageBytes, 0);
    memcpy(m.data(), &id, 4);
    memcpy(m.data() + 32, &imageBytes, 4);
    return m;
}

const std::vector<uint8_t>& withImage() {
    static const std::vector<uint8_t> m = moduleRecord(0x614, 64);
    return m;
}

Sensor* attach(CSMBusController* bus, const void* module = withImage().data()) {
    return Sensor::IsAttached(bus, "IMX614", nullptr, module, 0, 0);
}

template <typename Body>
void withSensor(Body body, std::function<void(sConnectivity&)> connect = {}) {
    Camera c;
    Rig r(c, std::move(connect));
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        body(*s, r.chip);
        delete s;
    });
}

constexpr const char* kPowerUp = "+5+4+2+1+0";
constexpr const char* kPowerUpAndDown = "+5+4+2+1+0-1-0-2-4-5";

// Every refusal takes the rails down again: another sensor's record and a
// wrong identity too, which would otherwise leave them raised for the next
// row of the probe list.
TEST(Imx614, ProbeTakesItsIdentityAndPowersOffOnEveryRefusal) {
    struct Case {
        const char* what;
        std::array<uint8_t, 8> id;
        uint32_t moduleId;
        bool answers, found;
        const char* message;
    };
    const Case cases[] = {
        {"its module", {0x06, 0x14, 0x09, 0, 0, 0, 0, 0}, 0x614, true, true, "IMX614 IDs: 06 14 09 00"},
        {"any module", {0x06, 0x14, 0x13, 0, 0, 0, 0, 0}, 0, true, true, "IMX614 IDs: 06 14 13 00"},
        {"the IMX613", {0x06, 0x13, 0, 0, 0, 0, 0, 0}, 0, true, false, "IMX614 IDs: 06 13 00 00"},
        {"another module", {0x06, 0x14, 0, 0, 0, 0, 0, 0}, 0x613, true, false, "IMX614: Invalid Sensor ID: 0x613"},
        {"silent", {0x06, 0x14, 0, 0, 0, 0, 0, 0}, 0, false, false, "IMX614 Sensor Query! SMB:"},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_identity(k.id);
        std::vector<uint8_t> module = moduleRecord(k.moduleId, 64);
        bool found = false;
        r.run([&](CSMBusController* bus) {
            if (!k.answers) CLineDriver::instance->chip = nullptr;  // the shutdown line does not reach the part
            Sensor* s = attach(bus, module.data());
            found = s != nullptr;
            if (s) {
                EXPECT_EQ(s->IDGet(), 0x614u);
                EXPECT_EQ(Sensor::instance, s);
            }
            delete s;
            EXPECT_EQ(Sensor::instance, nullptr);
        });
        EXPECT_EQ(found, k.found) << k.what;
        EXPECT_EQ(r.lineLog, k.found ? kPowerUp : kPowerUpAndDown) << k.what;
        EXPECT_EQ(Camera::count(k.message), 1u) << k.what;
    }
}

// The reference bytes pick the variant; a part without a record runs the
// clock list and its id, not all zero, marks it provisioned.
TEST(Imx614, ReferenceBytesPickTheVariantAndTheIdMarksAProvisionedPart) {
    struct Case {
        uint8_t frev0, frev1;
        bool uid, tn, provisioned;
        const char* line;
    };
    const Case cases[] = {
        {0x0B, 0x00, false, true, false, "IMX614: fref 0b00 TN fuse 04 non-Provisioned"},
        {0x13, 0x00, true, true, true, "IMX614: fref 1300 TN fuse 04 Provisioned"},
        {0xC9, 0x00, true, false, true, "IMX614: fref c900 TY fuse 04 Provisioned"},
        {0x09, 0x01, false, false, false, "IMX614: fref 0901 TY fuse 04 non-Provisioned"},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_fuses(4, k.frev0, k.frev1);
        std::array<uint8_t, 16> uid{};
        if (k.uid) uid[15] = 0x5A;
        r.chip.set_unique_id(uid);
        const std::vector<uint8_t> module = moduleRecord(0);
        bool tn = !k.tn, provisioned = !k.provisioned;
        r.run([&](CSMBusController* bus) {
            Sensor* s = attach(bus, module.data());
            ASSERT_NE(s, nullptr);
            tn = s->ModuleTypeTN();
            provisioned = s->BootRequired();
            delete s;
        });
        EXPECT_EQ(tn, k.tn) << k.line;
        EXPECT_EQ(provisioned, k.provisioned) << k.line;
        EXPECT_EQ(Camera::count(k.line), 1u) << k.line;
        EXPECT_EQ(Camera::count("IMX614ES1: ERROR unrecognized frev 0901"), k.frev1 ? 1u : 0u);
    }
}

// Records parsed from the lists; a configuration past the four is refused
// and the active one kept.
TEST(Imx614, ConfigurationsComeFromTheirLists) {
    struct Case {
        int16_t index;
        uint16_t width, height;
        uint8_t bin;
        uint32_t lineLength, frameLength, maxRate, minRate, fine;
        uint16_t x;
        bool sifr;
    };
    const Case cases[] = {
        {0, 3744, 3024, 0, 4712, 7216, 7679, 212, 3052, 0, false},
        {1, 3744, 3024, 0, 4712, 3608, 15359, 212, 3052, 0, false},
        {2, 1856, 1512, 1, 4994, 1704, 30684, 200, 3200, 32, false},
        {3, 3744, 6048, 0, 4712, 7216, 7679, 212, 3052, 0, true},
    };
    withSensor([&](Sensor& s, Chip&) {
        for (const Case& k : cases) {
            sCImageSensorConfig m{};
            ASSERT_EQ(s.ConfigGet(k.index, &m), 0u);
            EXPECT_EQ(m.sensorId, 0x614u);
            EXPECT_EQ(m.width, k.width) << k.index;
            EXPECT_EQ(m.height, k.height) << k.index;
            EXPECT_EQ(m.binH, k.bin);
            EXPECT_EQ(m.binV, k.bin);
            EXPECT_EQ(m.minIntegration, k.lineLength);
            EXPECT_EQ(m.frameLength, k.frameLength);
            EXPECT_EQ(m.maxFrameRate, k.maxRate) << k.index;
            EXPECT_EQ(m.minFrameRate, k.minRate) << k.index;
            EXPECT_EQ(m.readout[0], k.x) << k.index;
            EXPECT_EQ(m.readout[1], 0u);
            EXPECT_EQ(s.FineIntegration(k.index), k.fine);
            EXPECT_EQ(s.IsSifrOnGet(static_cast<uint64_t>(k.index)), k.sifr ? 1u : 0u) << k.index;
            uint32_t binning = 9;
            s.BinningModeSupportGet(static_cast<uint32_t>(k.index), &binning);
            EXPECT_EQ(binning, k.bin ? 3u : 0u);
        }
        EXPECT_EQ(s.OffsetForSifrRDHeight(0), 3140u);
        EXPECT_EQ(s.OffsetForSifrRDHeight(2), 3128u);
        // Asked for another configuration than the current one, the query
        // answers that configuration: the 120-frame mode has no SIFR offset
        // to hold its frames to (it once answered the current full mode's 3140).
        ASSERT_EQ(s.ConfigSet(1), 0u);
        EXPECT_EQ(s.OffsetForSifrRDHeightGet(2), 0u);
        EXPECT_EQ(s.OffsetForSifrRDHeightGet(3), 3140u);
        EXPECT_EQ(s.OffsetForSifrRDHeightGet(-1), 0u);
        sCImageSensorConfig m{};
        EXPECT_EQ(s.ConfigGet(4, &m), 1u);
        EXPECT_EQ(s.IsSifrOnGet(uint64_t{4}), 0u);
        EXPECT_EQ(s.FineIntegration(4), 0u);
        EXPECT_EQ(s.ConfigSet(2), 0u);
        EXPECT_EQ(s.ConfigSet(4), 1u);
        EXPECT_EQ(s.CurrentConfigGet(), 2);
        EXPECT_EQ(s.InitSettingsSet(4u), 1u);
    });
    EXPECT_EQ(Camera::count("ParseSensorConfig 4"), 1u);
    EXPECT_EQ(Camera::count("PA ES1 Sensor C0000 Config FW Ver: 3.1.0, Cfg#: 2 - TN"), 1u);
}

// Whole even lines, at least 2, at most the frame's less 32; a frame
// length past the 18-bit register is the longest frame, not a wrapped one.
TEST(Imx614, IntegrationAndFrameLengthStayInsideTheRegisters) {
    withSensor([&](Sensor& s, Chip& chip) {
        ASSERT_EQ(s.ConfigSet(1), 0u);
        s.StreamingStart();
        struct Case {
            uint32_t clocks, lines;
        };
        for (const Case& k : {Case{0, 2}, Case{4712 * 3 + 100, 2}, Case{4712u * 101, 100}, Case{0xFFFFFFFF, 3576}}) {
            EXPECT_EQ(s.ExposureUpdate(k.clocks), 0u);
            settle();
            EXPECT_EQ(chip.triple(0x014D), k.lines) << k.clocks;
        }
        EXPECT_EQ(s.ExposureWithTotalVUpdate(0xFFFFFFFF, 70000), 0u);
        settle();
        EXPECT_EQ(chip.triple(0x0155), 70000u);
        EXPECT_EQ(chip.triple(0x014D), 70000u - 32);
        EXPECT_EQ(s.ExposureWithTotalVUpdate(0xFFFFFFFF, 300000), 0u);
        settle();
        EXPECT_EQ(chip.triple(0x0155), 0x3FFFEu);
        EXPECT_EQ(chip.triple(0x014D), 0x3FFFEu - 32);
        EXPECT_EQ(s.TotalVSizeGet(), 0x3FFFEu);
        EXPECT_EQ(s.SensorShutterValueQuery(100), 3052u + 4 * 4712);
        // The rate within the configuration's; the length rides the next trigger.
        EXPECT_EQ(s.FrameRateSet(0), 212u);
        EXPECT_EQ(s.FrameRateSet(0xFFFFFF), 15359u);
        EXPECT_EQ(s.DigitalGainUpdate(0x2000), 0u);
        settle();
        EXPECT_EQ(chip.triple(0x0155), 3608u);
        EXPECT_EQ(chip.word(0x014A), 0x0FFFu);
        EXPECT_TRUE(chip.written_to(0x0192).empty());  // no second exposure outside SIFR
        // The SIFR mode's short exposure takes the same digital gain.
        ASSERT_EQ(s.ConfigSet(3), 0u);
        EXPECT_EQ(s.DigitalGainUpdate(0x123), 0u);
        settle();
        EXPECT_EQ(chip.word(0x014A), 0x123u);
        EXPECT_EQ(chip.word(0x0192), 0x123u);
        EXPECT_EQ(s.ChargePumpFreqConfigSet(1), 1u);
        EXPECT_EQ(s.ChargePumpFreqConfigSet(0), 0u);
        EXPECT_EQ(s.ChargePumpFreqGet(), 31875000u);
    });
}

TEST(Imx614, GainCodesAreTheHighestAtOrBelowTheRequest) {
    struct Case {
        uint32_t gain, code, applied;
    };
    const Case cases[] = {{256, 0, 256}, {300, 38, 300}, {1000, 190, 992}, {2000, 223, 1985}, {4096, 224, 2048}};
    for (const Case& k : cases) {
        uint32_t g = k.gain;
        EXPECT_EQ(Sensor::GainCode(g), k.code) << k.gain;
        EXPECT_EQ(g, k.applied) << k.gain;
    }
    withSensor([&](Sensor& s, Chip& chip) {
        ASSERT_EQ(s.ConfigSet(0), 0u);
        s.StreamingStart();
        s.AnalogGainUpdate(2048);
        settle();
        s.AnalogGainUpdate(4096);  // the same code: nothing written
        settle();
        EXPECT_EQ(chip.written_to(0x0149), std::vector<uint8_t>{224});
    });
}

// A table index, -1 (power management off), a raw code above 4096; the
// values between are refused.
TEST(Imx614, LinkRateIsAnIndexOffOrARawCode) {
    withSensor([&](Sensor& s, Chip& chip) {
        ASSERT_EQ(s.ConfigSet(0), 0u);
        EXPECT_EQ(s.MipiFreqConfigSet(100), 1u);
        EXPECT_EQ(s.MipiFreqConfigSet(4096), 1u);
        s.StreamingStart();
        EXPECT_EQ(s.MipiFreqConfigSet(33000), 0u);
        settle();
        EXPECT_EQ(chip.word(0x0528), 33000u);
        EXPECT_EQ(s.LinkFreqOverrideGet(), 33000u);
        EXPECT_EQ(s.LpdpFreq(6), 6600000000ull);  // out of the table: the override's
        EXPECT_EQ(s.MipiFreqConfigSet(0xFFFF), 0u);
        settle();
        EXPECT_EQ(chip.reg(0x0550), 0);
        EXPECT_EQ(s.MipiFreqConfigSet(3), 0u);
        settle();
        EXPECT_EQ(chip.word(0x0528), 31850u);
        EXPECT_EQ(s.LpdpFreq(3), 31850ull * 200000);
    });
    EXPECT_EQ(Camera::count("MipiFreqConfigSet: DEBUG Override: frequency (Hz): 6600000000"), 1u);
    EXPECT_EQ(Camera::count("LpdpFreqGet: Invalid out of bound index 6"), 1u);
}

TEST(Imx614, OutputLevelIs200To450Millivolts) {
    withSensor([&](Sensor& s, Chip& chip) {
        s.SetHSOutputReg(450);
        s.SetHSOutputReg(200);
        s.SetHSOutputReg(451);
        s.SetHSOutputReg(199);
        EXPECT_EQ(chip.written_to(0x0518), (std::vector<uint8_t>{14, 4}));
        EXPECT_EQ(chip.written_to(0x0519), (std::vector<uint8_t>{14, 4}));
    });
    EXPECT_EQ(Camera::count("HsOutputVoltage Illegal voltage IMX614:sensorHsOutputVoltage: 451 mV"), 1u);
    EXPECT_EQ(Camera::count("HsOutputVoltage Illegal voltage IMX614:sensorHsOutputVoltage: 199 mV"), 1u);
}

// The pattern's window is centred on the array; the information record
// names the part's bus address.
TEST(Imx614, TestPatternWindowAndInformation) {
    withSensor([&](Sensor& s, Chip& chip) {
        struct Case {
            int16_t mode;
            uint32_t x, y, w, h;
        };
        for (const Case& k : {Case{2, 1088, 756, 1856, 1512}, Case{3, 144, 0, 3744, 3024}}) {
            ASSERT_EQ(s.ConfigSet(k.mode), 0u);
            s.TestPatternSet(2, true);
            EXPECT_EQ(chip.word(0x0620), k.x) << k.mode;
            EXPECT_EQ(chip.word(0x0622), k.y) << k.mode;
            EXPECT_EQ(chip.word(0x0624), k.w) << k.mode;
            EXPECT_EQ(chip.word(0x0626), k.h) << k.mode;
            EXPECT_EQ(chip.word(0x0602), 0x3FFu);
            EXPECT_EQ(chip.word(0x0600), 1u);
        }
        s.TestPatternSet(9, true);  // off
        EXPECT_EQ(chip.written_to(0x05D8).back(), 0);
        EXPECT_EQ(chip.written_to(0x05D9).back(), 1);
        std::vector<uint8_t> info(400, 0);
        ASSERT_EQ(s.InfoGet(info.data()), 0u);
        uint32_t head[4] = {};
        memcpy(head, info.data(), sizeof head);
        EXPECT_EQ(head[0], 0x70u);
        EXPECT_EQ(head[1], 400000u);
        // The flow's module flags: the second alone, type 0, no phase detection.
        uint32_t f[4] = {9, 9, 9, 9};
        s.GetBasicModuleInfo(&f[0], &f[1], &f[2], &f[3]);
        EXPECT_EQ(std::vector<uint32_t>(f, f + 4), (std::vector<uint32_t>{0, 1, 0, 0}));
    });
}

// Fast training counts the board's lanes; full training takes the mode's.
TEST(Imx614, TrainingsWriteTheirLaneWords) {
    withSensor(
        [&](Sensor& s, Chip& chip) {
            ASSERT_EQ(s.ConfigSet(1), 0u);
            s.FastLinkTraining(nullptr);
            EXPECT_EQ(chip.written_to(0x0511).front(), 0x84);
            EXPECT_EQ(chip.written_to(0x05EC).size(), 1u);  // the AUX-less list
            EXPECT_TRUE(chip.written_to(0x05E3).empty());   // no AUX transfer
            s.FullLinkTraining();
            EXPECT_EQ(chip.written_to(0x0511).back(), 0x82);
            EXPECT_EQ(chip.written_to(0x05EC).size(), 2u);  // the full training's AUX-less list too
        },
        [](sConnectivity& k) {
            for (int32_t& l : k.lanes) l = -1;
            for (int i = 0; i < 4; ++i) k.lanes[i] = i;
            k.AUX = -2;
        });
}

// With an AUX channel the full training enables it and sends no AUX-less list.
TEST(Imx614, FullTrainingWithAuxSendsTheEnableList) {
    withSensor(
        [&](Sensor& s, Chip& chip) {
            ASSERT_EQ(s.ConfigSet(1), 0u);
            s.FullLinkTraining();
            EXPECT_TRUE(chip.written_to(0x05EC).empty());
            ASSERT_FALSE(chip.written_to(0x052C).empty());
            EXPECT_EQ(chip.written_to(0x052C).back(), 1);
        },
        [](sConnectivity& k) { k.AUX = 0; });
}

// The debug operations' dumps: the boot lists, the frame count, the part's
// own id with the key rows, the configuration table; others print nothing.
TEST(Imx614, DebugOperationsPrintTheirDumps) {
    Camera c;
    Rig r(c);
    std::array<uint8_t, 16> uid{};
    for (size_t i = 0; i < uid.size(); ++i) uid[i] = static_cast<uint8_t>(0xA0 + i);
    r.chip.set_unique_id(uid);
    size_t before = 0, after = 1;
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus, moduleRecord(0x614).data());  // no image: the id is read from the part
        ASSERT_NE(s, nullptr);
        for (unsigned long long op : {0ull, 1ull, 2ull, 0xBEEFull}) EXPECT_EQ(s->SpecialFn(op, 0, 0, 0), 0u) << op;
        before = fwtest::gPrinted.size();
        EXPECT_EQ(s->SpecialFn(7, 0, 0, 0), 0u);
        after = fwtest::gPrinted.size();
        delete s;
    });
    for (const char* line : {"\nClk: 4\n", "\nCert: 1456\n", "\nPatch: ", "\nvtPatch: ", "\ndone.\n",
                             "IMX614: FrmCnt: ", "    UID: a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\n\n", "IMX614: AkG Keys:\n",
                             "    0x0070: ", "IMX614 Config Table: num 4\n\n"})
        EXPECT_EQ(Camera::count(line), 1u) << line;
    EXPECT_EQ(Camera::count("    0x0080: "), 0u);  // eight rows of the 128-byte key
    EXPECT_EQ(Camera::count("max fps: "), 4u);
    EXPECT_EQ(Camera::count("RAW format: "), 4u);
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace camtest
