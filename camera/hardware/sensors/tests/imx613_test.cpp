// The IMX613 driver against its chip model: the probe and its refusals,
// exposure, gain, frame rate and temperature at their ends, the link rate
// and output level, a stopped link pattern, and the module's defect map
// (the category-0 block by orientation, the binned mode's rows) and black
// level.
#include <string.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/hardware/sensors/imx613/image_sensor_imx613.h"
#include "camera/hardware/sensors/imx613/imx613_settings.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx613_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx613Sensor;
using Sensor = CImageSensorIMX613;
using CLineDriver = SensorLines<Chip>;

// The Y63B tele channel: 24 MHz in, 300 mV, no AUX, three lanes.
void connectTele(sConnectivity& k) {
    k.inputClock = 2;
    k.hsOutputVoltage = 300;
    k.AUX = -2;
    k.lanes[0] = 5;
    k.lanes[1] = 6;
    k.lanes[2] = 7;
}

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c, std::function<void(sConnectivity&)> connect = connectTele)
        : SensorRig(c, imx613::kAddress, std::move(connect)) {}
};

void settle() { ZIV_scheduler_pause(2000); }

std::vector<uint8_t> writesOf(const Chip& chip, uint16_t reg) {
    std::vector<uint8_t> out;
    for (const auto& w : chip.writes())
        if (w.size() >= 3 && (w[0] << 8 | w[1]) == reg) out.push_back(w[2]);
    return out;
}

template <typename Body>
void withSensor(Body body, std::function<void(Chip&)> prepare = {},
                std::function<void(sConnectivity&)> connect = connectTele) {
    Camera c;
    Rig r(c, std::move(connect));
    if (prepare) prepare(r.chip);
    r.run([&](CSMBusController* bus) {
        Sensor* s = Sensor::IsAttached(bus, "IMX613", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        body(*s, r.chip);
        delete s;
    });
}

// Another part, another sensor's record and a silent bus are refused with
// the rails taken down again.
TEST(Imx613, ProbeTakesOnlyItsIdentityAndPowersOffOnEveryRefusal) {
    struct Case {
        const char* what;
        uint16_t identity;
        uint32_t moduleId;
        bool answers, found;
    };
    const Case cases[] = {{"its part", 0x0613, 0, true, true},
                          {"its record", 0x0613, 0x613, true, true},
                          {"the IMX603", 0x0603, 0, true, false},
                          {"another record", 0x0613, 0x614, true, false},
                          {"silent", 0x0613, 0, false, false}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_identity(k.identity);
        std::vector<uint8_t> record(36, 0);
        memcpy(record.data(), &k.moduleId, 4);
        bool found = false;
        r.run([&](CSMBusController* bus) {
            if (!k.answers) CLineDriver::instance->chip = nullptr;
            Sensor* s = Sensor::IsAttached(bus, "IMX613", nullptr, k.moduleId ? record.data() : nullptr, 0, 0);
            found = s != nullptr;
            if (s) {
                EXPECT_EQ(s->IDGet(), 0x613u);
            }
            delete s;
        });
        EXPECT_EQ(found, k.found) << k.what;
        // Every line raised is lowered again: as many '-' as '+'.
        const size_t ups = std::count(r.lineLog.begin(), r.lineLog.end(), '+'),
                     downs = std::count(r.lineLog.begin(), r.lineLog.end(), '-');
        EXPECT_EQ(downs, k.found ? 0u : ups) << k.what << " " << r.lineLog;
    }
}

TEST(Imx613, ExposureGainFrameRateAndTemperatureAtTheirEnds) {
    withSensor(
        [&](Sensor& s, Chip& chip) {
            ASSERT_EQ(s.ConfigSet(0), 0u);
            s.StreamingStart();
            EXPECT_EQ(s.ExposureUpdate(6072 + 100 * 2360), 0u);
            settle();
            EXPECT_EQ(chip.triple(imx613::kCoarseTime), 100u);
            EXPECT_EQ(s.ExposureUpdate(0xFFFFFFF0u), 0u);
            settle();
            EXPECT_EQ(chip.triple(imx613::kCoarseTime), 1736u);  // 3600 / 2 - 64, a multiple of 4
            EXPECT_EQ(s.ExposureUpdate(6072 + 6 * 2360), 0u);
            settle();
            EXPECT_EQ(chip.triple(imx613::kCoarseTime), 4u);  // whole multiples of 4
            struct Gain {
                uint32_t asked, code, realised;
            };
            for (const Gain& g : {Gain{512, 128, 512}, Gain{300, 38, 300}, Gain{256, 0, 256}, Gain{4096, 224, 2048}}) {
                uint32_t gain = g.asked;
                EXPECT_EQ(s.SensorAnalogGainQuery(&gain), g.code) << g.asked;
                EXPECT_EQ(gain, g.realised) << g.asked;
            }
            EXPECT_EQ(s.FrameRateSet(30 * 256), 30u * 256);
            EXPECT_EQ(chip.reg(0x0155), 0);
            EXPECT_EQ(chip.word(0x0156), 14406u);
            EXPECT_EQ(s.FrameRateSet(0), 106u);  // the mode's minimum
            EXPECT_NEAR(s.SensorTemperatureReadTrigger(), 16.30f, 0.01f);
        },
        [](Chip& chip) { chip.set_temperature_raw(0x0200); });
}

// With no time left before the frame latches, the frame's own updates
// (exposure, gain, frame length, frame skip) are refused whole and reach
// nothing; the strobe and the SIFR readout's clip levels go out untimed.
TEST(Imx613, AFramesUpdatesNeedTimeLeftAndTheStrobeAndClipsDoNot) {
    Camera c;
    Rig r(c);
    r.makeBus = [](uint32_t n) {
        CSMBusController* bus = Camera::bus(n);
        bus->RegisterVBlankMargin([](void*, eDeviceI2CUpdateType) -> uint32_t { return 0; }, nullptr);
        return bus;
    };
    uint32_t exposure = 0, gain = 0, length = 0;
    size_t mark = 0;
    r.run([&](CSMBusController* bus) {
        Sensor* s = Sensor::IsAttached(bus, "IMX613", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(1), 0u);  // a SIFR mode
        s->SifrSkipRatioSet(2);
        s->StreamingStart();
        settle();
        mark = r.chip.writes().size();
        exposure = s->ExposureUpdate(6072 + 100 * 2360);
        gain = s->AnalogGainUpdate(512);
        length = s->TotalVSizeSet(8000);
        s->FrameSkipIntervalSet(1);
        s->FlashOutTrigger();
        s->UpdateHdrWB(8192, 2048);
        s->UpdateHdrWB(0, 2048);  // refused, not divided by
        settle();
        delete s;
    });
    EXPECT_NE(exposure, 0u);
    EXPECT_NE(gain, 0u);
    EXPECT_NE(length, 0u);
    // The writes after the start, by register.
    auto after = [&](uint16_t reg) {
        std::vector<uint8_t> out;
        for (size_t i = mark; i < r.chip.writes().size(); ++i) {
            const auto& w = r.chip.writes()[i];
            if (w.size() >= 3 && (w[0] << 8 | w[1]) == reg) out.push_back(w[2]);
        }
        return out;
    };
    for (uint16_t reg : {imx613::kCoarseTime, imx613::kAnalogGain, imx613::kFrameLength, imx613::kFrameSkip})
        EXPECT_TRUE(after(reg).empty()) << std::hex << reg;
    EXPECT_EQ(after(imx613::kFlashEnable), std::vector<uint8_t>{1});
    // 16 + 1007 x 4096 / gain + 0.5: 520 at x2, 2030 at x0.5.
    EXPECT_EQ(r.chip.word(0x01E0), 520u);
    EXPECT_EQ(r.chip.word(0x01E6), 2030u);
    EXPECT_EQ(Camera::count("IMX613: UpdateHdrWB: a zero white-balance gain (0, 2048)"), 1u);
}

// The second readout's least offset: the mode's scan rows + 161, none
// outside the SIFR modes 1 and 4.
TEST(Imx613, TheSifrOffsetIsTheScanRowsAndItsMargin) {
    withSensor([&](Sensor& s, Chip&) {
        ASSERT_EQ(s.ConfigSet(4), 0u);
        EXPECT_EQ(s.OffsetForSifrRDHeightGet(-1), 3023u + 161u);
        EXPECT_EQ(s.OffsetForSifrRDHeightGet(1), 2703u - 320u + 161u);
        EXPECT_EQ(s.OffsetForSifrRDHeightGet(0), 0u);
        EXPECT_EQ(s.OffsetForSifrRDHeightGet(7), 0u);
    });
}

// The SIFR modes 1 and 4 stream the lists of modes 5 and 0 (3600 lines):
// the part takes the mode's own 7200 lines before its first frame, and a
// mode of its own list keeps the list's.
TEST(Imx613, AModeOnAnotherModesListStartsAtItsOwnFrameLength) {
    struct Case {
        int16_t mode;
        uint32_t lines;
    };
    for (const Case& k : {Case{1, 7200}, Case{4, 7200}, Case{0, 3600}, Case{5, 3600}, Case{2, 1668}}) {
        withSensor([&](Sensor& s, Chip& chip) {
            ASSERT_EQ(s.ConfigSet(k.mode), 0u);
            settle();
            EXPECT_EQ(chip.triple(imx613::kFrameLength), k.lines) << k.mode;
        });
    }
}

// The sync control follows the mode: at the mode set when idle, at once
// while streaming (the part joins or leaves its line mid-stream); the same
// mode again writes nothing.
TEST(Imx613, ASyncModeSetWhileStreamingReachesThePart) {
    withSensor([&](Sensor& s, Chip& chip) {
        s.SetSyncMode(2);
        settle();
        EXPECT_TRUE(writesOf(chip, imx613::kSyncControl).empty());  // idle: with the mode set
        ASSERT_EQ(s.ConfigSet(0), 0u);
        settle();
        EXPECT_EQ(writesOf(chip, imx613::kSyncControl), (std::vector<uint8_t>{3}));
        s.StreamingStart();
        s.SetSyncMode(0);
        settle();
        s.SetSyncMode(0);
        settle();
        s.SetSyncMode(1);
        settle();
        EXPECT_EQ(writesOf(chip, imx613::kSyncControl), (std::vector<uint8_t>{3, 0, 2}));
        EXPECT_EQ(chip.reg(imx613::kSyncControl), 2);
    });
}

// Both mode tables hold the part's six modes (revision 2 differs only in
// the binned modes 2 and 3), with the fields every mode shares.
TEST(Imx613, BothModeTablesHoldThePartsModes) {
    struct Row {
        uint16_t width, height;
        uint8_t bin;
        uint32_t maxRate, minRate, lineLength, frameLength;
        uint16_t offsetY;
    };
    const Row kRevision01[6] = {
        {4224, 3024, 0, 30717, 106, 2360, 3600, 0},  {4224, 4768, 0, 15360, 106, 2360, 7200, 320},
        {2112, 1188, 1, 61440, 98, 2550, 1668, 324}, {2112, 1512, 1, 30720, 98, 2550, 3332, 0},
        {4224, 6048, 0, 15360, 106, 2360, 7200, 0},  {4224, 2384, 0, 30717, 106, 2360, 3600, 320}};
    Row revision2[6];
    memcpy(revision2, kRevision01, sizeof revision2);
    revision2[2] = {2112, 1188, 1, 61440, 102, 2464, 1724, 324};
    revision2[3] = {2112, 1512, 1, 30720, 102, 2464, 3448, 0};
    for (const bool es2 : {false, true}) {
        uint32_t count = 0;
        const sSensorConfigEntry* modes = imx613cfg::Modes(es2, &count);
        ASSERT_NE(modes, nullptr);
        ASSERT_EQ(count, 6u);
        for (uint32_t i = 0; i < 6; ++i) {
            const Row& k = es2 ? revision2[i] : kRevision01[i];
            const sCImageSensorConfig& m = modes[i].config;
            const std::string at = (es2 ? "revision 2, mode " : "revision 0-1, mode ") + std::to_string(i);
            EXPECT_EQ(m.sensorId, 0x613u) << at;
            EXPECT_EQ(m.width, k.width) << at;
            EXPECT_EQ(m.height, k.height) << at;
            EXPECT_EQ(m.binH, k.bin) << at;
            EXPECT_EQ(m.binV, k.bin) << at;
            EXPECT_EQ(m.scale, 256u) << at;
            EXPECT_EQ(m.maxFrameRate, k.maxRate) << at;
            EXPECT_EQ(m.minFrameRate, k.minRate) << at;
            EXPECT_EQ(m.minIntegration, k.lineLength) << at;
            EXPECT_EQ(m.frameLength, k.frameLength) << at;
            EXPECT_EQ(m.pixelClock, 1020000000u) << at;
            EXPECT_EQ(m.index, i) << at;
            EXPECT_EQ(m.blackLevel, 16u) << at;
            EXPECT_EQ(m.settleCount, 5u) << at;
            EXPECT_EQ(m.laneCode, 2u) << at;
            EXPECT_EQ(m.readout[0], 0u) << at;
            EXPECT_EQ(m.readout[1], k.offsetY) << at;
            EXPECT_EQ(uint32_t{m.link[1]} << 16 | m.link[0], 0x0100041Eu) << at;
            EXPECT_EQ(m.pixelFormat, 1u) << at;
        }
    }
}

// The mode's rows go to both pairs, aligned to 16: modes 0 and 4 read
// 0-3023, mode 2 320-2703 with an inner offset of 2 (324 halved) and its
// binned height.
TEST(Imx613, TheModesRowsSetBothPairs) {
    withSensor([&](Sensor& s, Chip& chip) {
        struct Case {
            int16_t mode;
            uint32_t start, end, inner, height;
        };
        for (const Case& k : {Case{2, 320, 2703, 2, 1188}, Case{0, 0, 3023, 0, 3024}, Case{5, 320, 2703, 0, 2384}}) {
            ASSERT_EQ(s.ConfigSet(k.mode), 0u);
            settle();
            EXPECT_EQ(chip.word(0x0160), k.start) << k.mode;
            EXPECT_EQ(chip.word(0x0162), k.end) << k.mode;
            EXPECT_EQ(chip.word(0x0164), k.start) << k.mode;
            EXPECT_EQ(chip.word(0x0166), k.end) << k.mode;
            EXPECT_EQ(chip.word(0x0176), k.inner) << k.mode;
            EXPECT_EQ(chip.word(0x017A), k.height) << k.mode;
        }
        EXPECT_EQ(s.ConfigSet(6), 1u);
        EXPECT_EQ(s.CurrentConfigGet(), 5);
    });
}

// A revision-2 TN part (the model's) times its modes by the revision-2
// table: every mode's streams program the line length the driver's line
// time is worked from, so a frame lasts what the driver thinks (the binned
// modes once ran 2550 clocks a line against the table's 2464).
TEST(Imx613, EveryModeRunsTheLineTheDriverTimesItBy) {
    withSensor([&](Sensor& s, Chip& chip) {
        ASSERT_EQ(s.ModuleInfoGet(nullptr), 0u);
        for (int16_t mode = 0; mode < 6; ++mode) {
            ASSERT_EQ(s.ConfigSet(mode), 0u);
            settle();
            const double chipLineUs = chip.word(imx613::kLineLength) * 2 * 1e6 / imx613::kPixelClockHz;
            EXPECT_NEAR(s.LineTimeGet(), chipLineUs, 1e-3) << mode;
        }
    });
}

// One table entry (40000, 8 Gbit/s), -1 switching the override off, raw
// codes above 0x1000; the level is one of 200-450 mV in steps of 25.
TEST(Imx613, LinkRateAndOutputLevel) {
    withSensor([&](Sensor& s, Chip& chip) {
        EXPECT_EQ(s.LpdpFreqGet(), 8000000000ull);
        EXPECT_EQ(s.MipiFreqConfigSet(0x1000), 1u);
        EXPECT_EQ(s.MipiFreqConfigSet(0x2000), 0u);
        EXPECT_EQ(s.LinkFreqOverrideGet(), 8192u);
        EXPECT_EQ(s.LpdpFreqGet(), 8192ull * 200000);
        EXPECT_EQ(s.MipiFreqConfigSet(0xFFFF), 0u);
        EXPECT_EQ(s.LinkFreqOverrideGet(), 0u);
        EXPECT_EQ(s.MipiFreqGet(), 4000000000u);  // read as -1: still the table's
        EXPECT_EQ(s.LpdpFreqGet(), 0u);
        EXPECT_EQ(s.SensorHsOutputLevelSet(260), 1u);
        EXPECT_EQ(s.SensorHsOutputLevelSet(375), 0u);
        EXPECT_EQ(s.HsLevelGet(), 375u);
        EXPECT_EQ(s.SensorHsOutputLevelSet(0xFFFF), 0u);
        EXPECT_EQ(s.HsLevelGet(), 300u);
        s.SetHSOutputReg(300);
        EXPECT_EQ(writesOf(chip, 0x0518).back(), 8);
        EXPECT_EQ(writesOf(chip, 0x0519).back(), 8);
        const size_t levels = writesOf(chip, 0x0518).size();
        s.SetHSOutputReg(450);
        s.SetHSOutputReg(200);
        s.SetHSOutputReg(451);
        s.SetHSOutputReg(199);
        const std::vector<uint8_t> codes = writesOf(chip, 0x0518);
        ASSERT_EQ(codes.size(), levels + 2);
        EXPECT_EQ(codes[levels], 14);
        EXPECT_EQ(codes[levels + 1], 4);
        // The binning gain: x1 with mode 1, x4 (1024) with mode 2.
        struct Factor {
            uint16_t factor, gain;
            uint32_t mode;
        };
        for (const Factor& f : {Factor{64, 1024, 2}, Factor{256, 256, 1}, Factor{100, 256, 1}}) {
            EXPECT_EQ(s.InverseBinningGainFactorSet(f.factor), 0u);
            EXPECT_EQ(s.InverseBinningGainFactorGet(), f.gain) << f.factor;
            EXPECT_EQ(s.ModeWordGet(), f.mode) << f.factor;
        }
        // A link pattern asked while stopped is only remembered.
        const size_t before = chip.writes().size();
        s.TestPatternSet(7, true);
        EXPECT_EQ(chip.writes().size(), before);
    });
    EXPECT_EQ(Camera::count("DEBUG Override: frequency (Hz): 1638400000"), 1u);
    EXPECT_EQ(Camera::count("ERROR: LPDP Illegal Set Output Level: 260 mV"), 1u);
    EXPECT_EQ(Camera::count("PRBS7 Test Pattern not available unless streaming started."), 1u);
}

// The packed map from 0x1000: a category-0 entry is four rows by two
// columns, turned back at orientation 3; mode 2 maps rows binned.
TEST(Imx613, DefectMapBlocksByOrientationAndTheBinnedMode) {
    std::vector<uint8_t> otp(5632, 0);
    otp[0x1000] = 1;  // one category-0 entry: row field 50, column field 10
    otp[0x1004] = 1;  // one category-4 entry at sensor row 330, column 100
    DefectImage img;
    img.bytes = otp;
    img.at(0x100B);
    img.entry(10, 50, 25);
    img.align();
    img.entry(100 + 8, 330 + 48, 25);
    for (uint32_t orientation : {0u, 3u}) {
        std::vector<std::pair<int, int>> got;
        uint32_t count = 0;
        uint16_t records[16][5] = {};
        withSensor(
            [&](Sensor& s, Chip&) {
                s.ModuleInfoGet(nullptr);
                for (uint32_t i = 0; i < s.DefectCount(); ++i) got.push_back({s.DefectAt(i).row, s.DefectAt(i).column});
                ASSERT_EQ(s.StaticDefectTableGet(2, nullptr, &count, records), 0u);
            },
            [&](Chip& chip) { chip.set_otp(img.bytes); },
            [&](sConnectivity& k) {
                connectTele(k);
                k.orientation = orientation;
            });
        const std::vector<std::pair<int, int>> want =
            orientation == 3
                ? std::vector<std::pair<int, int>>{{0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 1}, {2, 2}, {330, 100}}
                : std::vector<std::pair<int, int>>{{2, 2}, {2, 3}, {3, 2}, {3, 3},    {4, 2},
                                                   {4, 3}, {5, 2}, {5, 3}, {330, 100}};
        EXPECT_EQ(got, want) << orientation;
        // Row 330 in mode 2 (from 320, crop 2): 2 x (10 / 4) + 0 - 2.
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(records[0][1], 2);
        EXPECT_EQ(records[0][0], 2 * (100 / 4));
    }
}

TEST(Imx613, BlackLevelIsClampedTo64WithTheWarning) {
    withSensor(
        [&](Sensor& s, Chip&) {
            s.DbgLevelSet(20);
            int ev0[5] = {}, second[5] = {};
            s.ReadBlackLevel(ev0, second, true, true, false);
            EXPECT_EQ(ev0[4], 64);
            EXPECT_EQ(ev0[1], -64);
            EXPECT_EQ(second[0], 0);
        },
        [](Chip& chip) {
            chip.set_reg(0x0400, 0x00);
            chip.set_reg(0x0401, 0x50);
            chip.set_reg(0x0404, 0xFF);
            chip.set_reg(0x0405, 0xB0);
        });
    EXPECT_EQ(Camera::count("BlkAvg EV0 data clamped to +/-64 (color=4 read=80)"), 1u);
}

// The reset between its two time-stamped lines: the link off, the soft
// reset pulsed, the access sequence.
TEST(Imx613, ResetPulsesTheSoftResetBetweenItsLines) {
    withSensor([&](Sensor& s, Chip& chip) {
        const size_t before = writesOf(chip, 0x0103).size();
        ASSERT_EQ(s.Reset(), 0u);
        const std::vector<uint8_t> pulse = writesOf(chip, 0x0103);
        ASSERT_EQ(pulse.size(), before + 2);
        EXPECT_EQ(pulse[before], 1);
        EXPECT_EQ(pulse[before + 1], 0);
        EXPECT_EQ(writesOf(chip, 0x0510).back(), 0);
    });
    EXPECT_EQ(Camera::count("IMX613::Reset STRT TS: "), 1u);
    EXPECT_EQ(Camera::count("IMX613::Reset DONE TS: "), 1u);
}

// The module serial at 0x24 gives the serial text and, from its digits 3-6,
// the build year, week and day; without a layout parser nothing else is fixed.
TEST(Imx613, ModuleSerialGivesTheBuildDate) {
    std::vector<uint8_t> otp(5632, 0);
    // Base-34 digits: "...725" from the first word, "3...." from the next three bytes.
    const uint8_t serial[11] = {0x00, 0x00, 0x1F, 0xE5, 0x3D, 0x2C, 0x30, 0, 0, 0, 0};
    memcpy(otp.data() + 0x24, serial, sizeof serial);
    sCImageSensorModuleInfo info{};
    withSensor([&](Sensor& s, Chip&) { ASSERT_EQ(s.ModuleInfoGet(&info), 0u); },
               [&](Chip& chip) { chip.set_otp(otp); });
    EXPECT_EQ(std::string(info.serial, 7), "0007253");
    EXPECT_EQ(info.year, 7u);
    EXPECT_EQ(info.month, 25u);
    EXPECT_EQ(info.day, 3u);
    EXPECT_EQ(info.focusId, 0u);
    EXPECT_EQ(info.sensorSerialSet, 1u);
    EXPECT_EQ(memcmp(info.sensorSerial, serial, sizeof info.sensorSerial), 0);
}

// tools/camera/imx613_otp.py's image carries the phase pixels' maps: the
// unit decodes, and each mode's record places its window on the array from
// the readout start and digital crop, binned modes at twice their size, the
// SIFR modes' first readout at half the rows. Without the maps every record
// is empty.
TEST(Imx613, PhaseDetectionRecordsFromTheModulesMaps) {
    std::ifstream file(ZIV_IMX613_NVM, std::ios::binary);
    std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(image.size(), 5632u);
    struct Case {
        uint32_t mode;
        int32_t x, y, width, height, bin;
    };
    const Case cases[] = {{0, 0, 0, 4224, 3024, 1}, {1, 0, 320, 4224, 2384, 1}, {2, 0, 324, 4224, 2376, 2},
                          {3, 0, 0, 4224, 3024, 2}, {4, 0, 0, 4224, 3024, 1},   {5, 0, 320, 4224, 2384, 1}};
    withSensor(
        [&](Sensor& s, Chip&) {
            ASSERT_EQ(s.ModuleInfoGet(nullptr), 0u);
            for (const Case& k : cases) {
                sSensorPDAFInfo info{};
                ASSERT_EQ(s.PDAFInfoGet(k.mode, &info), 0u) << k.mode;
                PDAF::Sensor r;
                memcpy(&r, &info, sizeof r);
                ASSERT_NE(r.descr, nullptr);
                ASSERT_NE(r.unit, nullptr);
                EXPECT_EQ(r.unit->nvm.gain[PDAF::H0][8][8], 1030) << k.mode;
                EXPECT_EQ(r.window.x, k.x) << k.mode;
                EXPECT_EQ(r.window.y, k.y) << k.mode;
                EXPECT_EQ(r.window.w, k.width) << k.mode;
                EXPECT_EQ(r.window.h, k.height) << k.mode;
                EXPECT_EQ(r.binX, k.bin) << k.mode;
                EXPECT_EQ(r.binY, k.bin) << k.mode;
            }
            sSensorPDAFInfo info{};
            EXPECT_EQ(s.PDAFInfoGet(6, &info), 1u);
            // The flow's module flags: both set, type 0, phase detection.
            uint32_t f[4] = {9, 9, 9, 9};
            s.GetBasicModuleInfo(&f[0], &f[1], &f[2], &f[3]);
            EXPECT_EQ(std::vector<uint32_t>(f, f + 4), (std::vector<uint32_t>{1, 1, 0, 1}));
        },
        [&](Chip& chip) { chip.set_otp(image); });
    EXPECT_EQ(Camera::count("PDAF calibration unit decoded: gain H0 1030 H1 1030"), 1u);

    image[43] = image[44] = image[45] = image[46] = 0;  // no maps named
    withSensor(
        [&](Sensor& s, Chip&) {
            ASSERT_EQ(s.ModuleInfoGet(nullptr), 0u);
            sSensorPDAFInfo info{};
            memset(&info, 0xA5, sizeof info);
            EXPECT_EQ(s.PDAFInfoGet(2, &info), 0u);
            const sSensorPDAFInfo zero{};
            EXPECT_EQ(memcmp(&info, &zero, sizeof info), 0);
            uint32_t pdaf = 9;
            s.GetBasicModuleInfo(nullptr, nullptr, nullptr, &pdaf);
            EXPECT_EQ(pdaf, 0u);  // no maps, no phase detection
        },
        [&](Chip& chip) { chip.set_otp(image); });
}

}  // namespace
}  // namespace camtest
