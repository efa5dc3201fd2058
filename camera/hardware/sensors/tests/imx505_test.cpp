// The IMX505 driver against its chip model on an ISP SMBus master: the
// probe, the lists and their fix-ups, mode timing, the readout window and
// geometry, the link, temperature and black level, the module NVM, its
// shading grid and the defect tables.
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera/foundation/calibration/calibration_blocks.h"
#include "camera/foundation/calibration/nvm_layout_v1.h"
#include "camera/foundation/calibration/tests/nvm_test_bytes.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/hardware/sensors/imx505/image_sensor_imx505.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"
#include "sim/devices/imx505_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx505Sensor;
namespace regs = imx405;  // the map the IMX505 model shares
using Sensor = CImageSensorIMX505;
using CLineDriver = SensorLines<Chip>;

// The K9x channel's link: 450 mV and the input clock code given.
struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c, uint32_t clock = 1)
        : SensorRig(c, imx505::kAddress, [clock](sConnectivity& k) {
              k.hsOutputVoltage = 450;
              k.inputClock = clock;
          }) {}
};

// Queued writes reach the part after the trigger returns.
void settle() { ZIV_scheduler_pause(2000); }

Sensor* attach(CSMBusController* bus) { return Sensor::IsAttached(bus, "IMX505", nullptr, nullptr, 0, 0); }

std::vector<uint8_t> scriptImage() {
    std::ifstream file(ZIV_IMX505_NVM, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A driver in mode `mode` (its module read first), then `body`.
void inMode(Rig& r, int16_t mode, const std::function<void(Sensor*)>& body) {
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        ASSERT_EQ(s->ConfigSet(mode), 0u);
        settle();
        body(s);
        settle();
        delete s;
    });
}

TEST(Imx505, ProbeTakesOnlyItsIdentityAndPowersOffOnEveryRefusal) {
    struct Case {
        uint8_t high, low;
        bool answers, found;
    };
    const Case cases[] = {{0x05, 0x05, true, true}, {0x05, 0x04, true, false}, {0x05, 0x05, false, false}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_identity(k.high, k.low);
        bool found = false;
        uint32_t errors = 9;
        r.run([&](CSMBusController* bus) {
            if (!k.answers) CLineDriver::instance->chip = nullptr;  // the shutdown line does not reach the part
            Sensor* s = attach(bus);
            found = s != nullptr;
            if (s) {
                EXPECT_EQ(Sensor::instance, s);
            }
            errors = bus->ErrorCountGet();
            delete s;
        });
        EXPECT_EQ(found, k.found) << int{k.low} << k.answers;
        if (k.answers) {
            EXPECT_EQ(
                Camera::count(k.found ? "IMX505:IsAttached ID: 0x0505 ch 0" : "IMX505:IsAttached ID: 0x0504 ch 0"), 1u);
        }
        EXPECT_EQ(errors, 0u);
        // Rails 4, 2, 0, 1, the clock, the shutdown line; off in reverse.
        EXPECT_EQ(r.lineLog, k.found ? "+5+4+2+3+0+1" : "+5+4+2+3+0+1-1-0-3-2-4-5") << int{k.low};
    }
}

// The common list, the mode's, then the swing, 0x0525-0x0526, 0x0550,
// 0x0551, 0x0552, the link rate, 0x5204 and the input clock (three bytes
// at 12 or 24 MHz, none without a code, which answers 1).
TEST(Imx505, SettingsSendTheListsThenTheFixUpsAndTheInputClock) {
    struct Case {
        uint32_t mode, clock;
        size_t writes;
        uint32_t answer, inputClock, preDivider;
    };
    const Case cases[] = {{0, 1, 150 + 48 + 12, 0, 0x0C00, 1},
                          {7, 1, 150 + 49 + 12, 0, 0x0C00, 1},
                          {0, 2, 150 + 48 + 12, 0, 0x1800, 2},
                          {0, 0, 150 + 48 + 9, 1, 0x0C00, 1},
                          {8, 1, 0, 1, 0, 0}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c, k.clock);
        size_t writes = 0;
        uint32_t answer = 9, lines = 0;
        r.run([&](CSMBusController* bus) {
            Sensor* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);  // the channel's swing
            const size_t before = r.chip.bytes_written();
            answer = s->InitSettingsSet(k.mode);
            writes = r.chip.bytes_written() - before;
            lines = s->ReadoutLines();
            delete s;
        });
        EXPECT_EQ(writes, k.writes) << k.mode << k.clock;
        EXPECT_EQ(answer, k.answer) << k.mode << k.clock;
        if (k.mode > 7) continue;
        EXPECT_EQ(Camera::count(k.mode ? "IMX505 ES1 Sensor C0000 Config FW Ver: 1.0.4, Cfg#: 7"
                                       : "IMX505 ES1 Sensor C0000 Config FW Ver: 1.0.4, Cfg#: 0"),
                  1u);
        EXPECT_EQ(r.chip.word(regs::kInputClock), k.inputClock) << k.clock;
        EXPECT_EQ(r.chip.reg(regs::kPllPreDivider), k.preDivider) << k.clock;
        EXPECT_EQ(Camera::count("external clock frequency not set."), k.clock == 0 ? 1u : 0u);
        EXPECT_EQ(r.chip.reg(regs::kHsOutput), 14);  // 450 mV
        EXPECT_EQ(r.chip.word(regs::kAlpmSelect), 0x0101u);
        EXPECT_EQ(r.chip.word(regs::kLinkFreq), 31050u);
        EXPECT_EQ(r.chip.reg(regs::kAlpmEnable), 1);
        EXPECT_EQ(r.chip.reg(0x0551), 2);
        EXPECT_EQ(r.chip.reg(0x0552), 2);
        EXPECT_EQ(lines, k.mode == 7 ? 2760u : 2824u);
        // The common list opens the protected registers with the maker's code.
        const std::vector<uint8_t> key = r.chip.written_to(0x30EB);
        ASSERT_GE(key.size(), 2u);
        EXPECT_EQ(key[0] << 8 | key[1], 0x050C);
    }
}

// Each mode's timing at the part and its line in input clocks; a mode past
// the table is refused and the active one kept.
TEST(Imx505, ModesSetTheirTimingAndAModePastTheTableIsRefused) {
    struct Case {
        int16_t mode;
        uint32_t lineLength, frameLength, lineClocks, width, height;
    };
    const Case cases[] = {{0, 4712, 3608, 56, 4160, 2808},
                          {3, 2556, 1664, 31, 2080, 1168},
                          {4, 4712, 7216, 56, 3840, 2800},
                          {7, 4712, 3608, 56, 3840, 2760}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        uint32_t refused = 0;
        sCImageSensorConfig now{};
        inMode(r, k.mode, [&](Sensor* s) {
            refused = s->ConfigSet(8);
            s->ConfigGet(-1, &now);
        });
        EXPECT_EQ(r.chip.word(regs::kLineLength), k.lineLength) << k.mode;
        EXPECT_EQ(r.chip.word(regs::kFrameLength), k.frameLength) << k.mode;
        EXPECT_EQ(r.chip.reg(regs::kLineInputClocks), k.lineClocks) << k.mode;
        EXPECT_EQ(r.chip.output_width(), k.width) << k.mode;
        EXPECT_EQ(r.chip.output_height(), k.height) << k.mode;
        EXPECT_EQ(refused, 1u);
        EXPECT_EQ(now.index, static_cast<uint32_t>(k.mode));
    }
}

// The rate is clamped to the mode's; its frame length waits for the next
// committed batch (mode 4 keeps its own, at least 6384 lines).
TEST(Imx505, FrameRateQueuesTheFrameLengthForTheNextBatch) {
    struct Case {
        int16_t mode;
        uint32_t fps, answer, totalV, queued;
    };
    const Case cases[] = {{0, 7680, 7680, 7215, 7214},
                          {0, 0, 256, 216468, 216468},
                          {0, 99999, 15360, 3607, 3606},
                          {4, 7680, 7680, 7216, 7216}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        uint32_t answer = 0, totalV = 0, before = 0, after = 0;
        inMode(r, k.mode, [&](Sensor* s) {
            answer = s->FrameRateSet(k.fps);
            totalV = s->TotalVSizeGet();
            settle();
            before = r.chip.triple(regs::kFrameLengthLines);
            s->FrameSkipIntervalSet(0);  // any committed batch
            settle();
            after = r.chip.triple(regs::kFrameLengthLines);
        });
        EXPECT_EQ(answer, k.answer) << k.fps;
        EXPECT_EQ(totalV, k.totalV) << k.fps;
        if (k.mode != 4) {
            EXPECT_NE(before, k.queued) << k.fps;
        }
        EXPECT_EQ(after, k.queued) << k.fps;
    }
}

// The default windows of the modes, their traces equal; a second request
// of the same window queues only its crop row; a custom window in mode 0
// takes the second window and the end position, in a binned mode nothing.
TEST(Imx505, ReadoutWindowsFollowTheModeAndTheCaller) {
    struct Case {
        int16_t mode;
        uint32_t start, end, crop, height, readoutEnd;
    };
    const Case cases[] = {{0, 176, 2999, 8, 2808, 2921}, {2, 416, 2759, 4, 2336, 2441}, {3, 416, 2759, 2, 1168, 1292},
                          {4, 176, 2999, 12, 2800, 0},   {6, 176, 2999, 4, 1404, 2921}, {7, 208, 2967, 0, 2760, 2857}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        size_t again = 0;
        inMode(r, k.mode, [&](Sensor* s) {
            const size_t before = r.chip.bytes_written();
            s->ReadOutSizeSet(false, 0, 0, 0, false);
            s->FrameSkipIntervalSet(0);
            settle();
            again = r.chip.bytes_written() - before;
        });
        EXPECT_EQ(r.chip.word(regs::kRowStart), k.start) << k.mode;
        EXPECT_EQ(r.chip.word(regs::kRowEnd), k.end) << k.mode;
        EXPECT_EQ(r.chip.word(regs::kSecondWindow), k.start) << k.mode;
        EXPECT_EQ(r.chip.word(regs::kSecondWindow + 2), k.end) << k.mode;
        EXPECT_EQ(r.chip.word(regs::kDigitalCropRow), k.crop) << k.mode;
        EXPECT_EQ(r.chip.output_height(), k.height) << k.mode;
        EXPECT_EQ(r.chip.triple(regs::kReadoutEnd) == k.readoutEnd, k.readoutEnd != 0) << k.mode;
        EXPECT_EQ(again, 2u + 1u) << k.mode;  // 0x0176-0x0177 and the skip interval
        const std::string trace =
            "IMX505: yAddSta: expected " + std::to_string(k.start) + ", actual " + std::to_string(k.start);
        EXPECT_GE(Camera::count(trace.c_str()), 1u) << trace;
    }
    for (const int16_t mode : {0, 6}) {
        Camera c;
        Rig r(c);
        uint32_t before = 0;
        inMode(r, mode, [&](Sensor* s) {
            before = r.chip.word(regs::kSecondWindow);
            s->ReadOutSizeSet(true, 500, 1000, 400, false);
        });
        EXPECT_EQ(r.chip.word(regs::kSecondWindow), mode == 0 ? 496u : before) << mode;
        if (mode != 0) continue;
        EXPECT_EQ(r.chip.word(regs::kSecondWindow + 2), 1015u);
        EXPECT_EQ(r.chip.word(regs::kRowStart), 176u);  // the first window kept
        EXPECT_EQ(r.chip.output_height(), 400u);
        EXPECT_EQ(r.chip.triple(regs::kReadoutEnd), 1769u);
    }
    // The capture's slots: the mode's offset in the array, its rows as a
    // custom window (they start the digital crop early).
    Camera c;
    Rig r(c);
    uint16_t x = 0, y = 0, ownX = 0, ownY = 0, cropX = 0, cropY = 0;
    inMode(r, 0, [&](Sensor* s) {
        CImageSensor& capture = *s;
        capture.ReadOutOffsetGet(-1, &x, &y);
        s->ReadOutOffsetGet(&ownX, &ownY, -1);
        s->SensorDigitalCropGet(&cropX, &cropY);
        capture.ReadOutSizeSet(600, 1300);
        settle();
    });
    EXPECT_EQ(x, ownX);
    EXPECT_EQ(y, ownY);
    EXPECT_EQ(r.chip.word(regs::kSecondWindow), 592u);
    EXPECT_EQ(r.chip.word(regs::kSecondWindow + 2), 1303u);
    EXPECT_EQ(r.chip.output_height(), 701u - cropY);
}

// Where each mode's output lies in the array, its digital crop, binning,
// thumbnails and the two-readout data they add.
TEST(Imx505, GeometryQueriesOfTheModes) {
    struct Case {
        int16_t mode;
        uint16_t x, y, cropX, cropY;
        uint32_t binning, thumbBytes, thumbWidth, thumbHeight, nonImage;
    };
    const Case cases[] = {{0, 32, 184, 0, 8, 0, 364000, 260, 175, 0},
                          {3, 32, 420, 0, 2, 3, 260 * 2 * 146, 130, 73, 0},
                          {4, 192, 188, 160, 12, 0, 960 * 700, 240, 350, 1344000},
                          {7, 192, 208, 160, 0, 0, 960 * 344, 240, 172, 0}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        uint16_t x = 0, y = 0, cx = 9, cy = 9;
        uint32_t binning = 9, nonImage = 9;
        sSensorStreamInfo info{};
        inMode(r, k.mode, [&](Sensor* s) {
            s->ReadOutOffsetGet(&x, &y, -1);
            s->SensorDigitalCropGet(&cx, &cy);
            s->BinningModeSupportGet(&binning);
            s->ThumbnailSet(8, 8);
            info = *s->StreamInfoGet();
            nonImage = s->NonImageDataMaxSize(static_cast<uint32_t>(k.mode));
        });
        EXPECT_EQ(x, k.x) << k.mode;
        EXPECT_EQ(y, k.y) << k.mode;
        EXPECT_EQ(cx, k.cropX) << k.mode;
        EXPECT_EQ(cy, k.cropY) << k.mode;
        EXPECT_EQ(binning, k.binning) << k.mode;
        EXPECT_EQ(info.type[Sensor::kThumbFirst].size, k.thumbBytes) << k.mode;
        EXPECT_EQ(info.type[Sensor::kThumbFirst].width, k.thumbWidth) << k.mode;
        EXPECT_EQ(info.type[Sensor::kThumbFirst].height, k.thumbHeight) << k.mode;
        EXPECT_EQ(nonImage, k.nonImage) << k.mode;
        EXPECT_EQ(r.chip.word(regs::kThumbH + 1), 0x0808u) << k.mode;
    }
}

// The swing's range, the link's rates from the table and a table entry
// picked while not streaming reaching the part at the next settings.
TEST(Imx505, LinkSwingAndRates) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> swing;
    uint64_t lpdp = 0;
    uint32_t mipi = 0, picked = 9, rate = 0;
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->SetHSOutputReg(450);
        s->SetHSOutputReg(451);
        s->SetHSOutputReg(199);
        swing = r.chip.written_to(regs::kHsOutput);
        lpdp = s->LpdpFreqGet();
        mipi = s->MipiFreqGet();
        picked = s->MipiFreqConfigSet(4);
        s->InitSettingsSet(0u);
        rate = r.chip.word(regs::kLinkFreq);
        delete s;
    });
    EXPECT_EQ(swing, std::vector<uint8_t>{14});
    EXPECT_EQ(Camera::count("HsOutputVoltage Illegal voltage IMX505:sensorHsOutputVoltage: 451 mV"), 1u);
    EXPECT_EQ(lpdp, 6210000000ull);
    EXPECT_EQ(mipi, 3105000000u);
    EXPECT_EQ(picked, 0u);
    EXPECT_EQ(rate, 31350u);
}

// The lane setting, the channel's polarity swap, the start list and the
// receiver's lane status; the part's own result is reported and a link
// that never trains is only logged (streaming is not refused).
TEST(Imx505, FullTrainingReportsThePartsResult) {
    for (const bool stuck : {false, true}) {
        Camera c;
        Rig r(c);
        r.chip.set_lane_never_locks(stuck);
        uint32_t answer = 9;
        inMode(r, 0, [&](Sensor* s) { answer = s->FullLinkTraining(); });
        EXPECT_EQ(answer, 0u);
        EXPECT_EQ(r.chip.reg(regs::kLinkLanes), 0x82);
        EXPECT_EQ(r.chip.reg(regs::kLinkPower), 0);
        EXPECT_EQ(r.chip.written_to(0x0514), std::vector<uint8_t>{0x18});
        EXPECT_EQ(Camera::count("LPDP full link training passed!: 0x0000  0x4D"), stuck ? 0u : 1u);
        EXPECT_EQ(Camera::count("LPDP full link training had failed: 0x00"), stuck ? 1u : 0u);
    }
    Camera c;
    SensorRig<Chip> r(c, imx505::kAddress, [](sConnectivity& k) {
        k.hsOutputVoltage = 450;
        k.inputClock = 1;
        k.laneSwapPolarity = 3;
    });
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->ConfigSet(0);
        s->FullLinkTraining();
        delete s;
    });
    EXPECT_EQ(r.chip.reg(regs::kPolaritySwap), 3);
    EXPECT_EQ(Camera::count("FullLinkTraining: Swap Pol: 0x3,  Line: 584"), 1u);
}

// A read while streaming (or forced) returns the conversion the part holds
// and starts the next; otherwise the value last read, with no bus traffic.
TEST(Imx505, TemperatureComesFromThePreviousConversion) {
    Camera c;
    Rig r(c);
    float hot = 0, cold = 0, idle1 = 0, idle2 = 0;
    size_t idleWrites = 9;
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        r.chip.set_temperature_raw(0x07FF);
        s->TemperatureReadForce(true);
        s->SensorTemperatureReadTrigger();  // starts the conversion
        hot = s->SensorTemperatureReadTrigger();
        r.chip.set_temperature_raw(0);
        s->SensorTemperatureReadTrigger();
        cold = s->SensorTemperatureReadTrigger();
        s->TemperatureReadForce(false);
        r.chip.set_temperature_raw(0x0400);
        const size_t before = r.chip.bytes_written();
        idle1 = s->SensorTemperatureReadTrigger();
        idle2 = s->SensorTemperatureReadTrigger();
        idleWrites = r.chip.bytes_written() - before;
        delete s;
    });
    EXPECT_FLOAT_EQ(hot, 96.0f);
    EXPECT_FLOAT_EQ(cold, -9.0f);
    EXPECT_FLOAT_EQ(idle1, -9.0f);
    EXPECT_FLOAT_EQ(idle2, -9.0f);
    EXPECT_EQ(idleWrites, 0u);
}

// The first exposure's averages are not limited (the EVM read is); the
// second exposure's come from their sign bytes.
TEST(Imx505, BlackLevelsAreReadUnlimitedWithTheirSigns) {
    Camera c;
    Rig r(c);
    int32_t ev0[5] = {}, evm[5] = {}, own[5] = {}, split[5] = {};
    sSlotBlack slots;
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        r.chip.set_black_level(-200, {-128, 70, 3, -5});
        s->ReadBlackLevel(ev0, evm, true, true, true);
        s->ReadEVMBlackLevel(own, false, false);
        slots = SlotBlackLevels(*s);
        s->ReadEVMBlackLevel(split, true, true);
        delete s;
    });
    // The capture's slots read everything.
    EXPECT_EQ(slots.first, Readings(ev0));
    EXPECT_EQ(slots.second, Readings(evm));
    EXPECT_EQ(slots.split, Readings(split));
    EXPECT_EQ(ev0[4], -200);
    EXPECT_EQ(ev0[1], -128);
    EXPECT_EQ(ev0[0], 70);
    EXPECT_EQ(ev0[3], 3);
    EXPECT_EQ(ev0[2], -5);
    EXPECT_EQ(evm[4], -200);
    EXPECT_EQ(evm[1], -128);
    EXPECT_EQ(evm[2], -5);
    EXPECT_EQ(own[0], 0);
}

// The stop forgets the gain codes: the next update writes its code again.
TEST(Imx505, StreamingStopForgetsTheGainCodes) {
    Camera c;
    Rig r(c);
    size_t writes = 0;
    inMode(r, 0, [&](Sensor* s) {
        s->AnalogGainUpdate(0x200);
        s->StreamingStart();
        EXPECT_TRUE(s->IsStreaming());
        EXPECT_EQ(s->StreamingStop(), 0u);
        EXPECT_FALSE(s->IsStreaming());
        s->AnalogGainUpdate(0x200);
        settle();
        writes = r.chip.written_to(regs::kAnalogGain).size();
    });
    EXPECT_EQ(writes, 1u + 2u);  // the mode list's and both updates'
    EXPECT_EQ(r.chip.reg(regs::kAnalogGain), 128);
    EXPECT_EQ(Camera::count(" StreamingStart "), 1u);
}

TEST(Imx505, DebugLevelsSetTheSyncMode) {
    Camera c;
    Rig r(c);
    uint32_t one = 9, zero = 9;
    int answer = 0;
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        answer = s->DbgLevelSet(190);
        one = s->SyncModeGet();
        s->DbgLevelSet(191);
        zero = s->SyncModeGet();
        s->DbgLevelSet(104);
        delete s;
    });
    EXPECT_EQ(answer, 190);
    EXPECT_EQ(one, 1u);
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(Camera::count("DbgLevelSet: SyncMode 1"), 1u);
    EXPECT_EQ(Camera::count("? AF Infinity Down plus Offset (INFD+)"), 1u);  // no container, no project
}

// Debug level 104's focus codes are the container's AF limits: the
// script's module with a colour-AF block of version 1 (slot 11 of the
// revision-4 header) whose words at 20 and 16 are 100 and 700 gives
// 1124 and 1724 (each with its 1024 bias).
TEST(Imx505, TheFocusPrintoutTakesTheContainersAfLimits) {
    std::vector<uint8_t> image = scriptImage();
    ASSERT_EQ(image.size(), 6144u);
    constexpr uint32_t kAfAt = 0x1000;
    image[11] = kAfAt & 0xFF, image[12] = kAfAt >> 8;
    image[kAfAt] = 1;
    image[kAfAt + 20] = 100, image[kAfAt + 21] = 0;
    image[kAfAt + 16] = 700 & 0xFF, image[kAfAt + 17] = 700 >> 8;
    Camera c;
    Rig r(c);
    r.chip.set_nvm(image);
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        ASSERT_NE(s->NvmParser(), nullptr);
        s->DbgLevelSet(104);
        delete s;
    });
    EXPECT_EQ(Camera::count("? AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC:     1124"), 1u);
    EXPECT_EQ(Camera::count("? AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:          1724"), 1u);
}

// The ECC setting by the header (FE 00 off, else on; boot argument 0 bit 0
// off), whole-image reads as 96 pages, a part read inside its page and a
// read past the image cut at its end.
TEST(Imx505, NvmReadsByPageWithTheHeadersEcc) {
    struct Case {
        uint8_t first;
        uint32_t arg0;
        uint8_t ecc;
    };
    const Case cases[] = {{0xFE, 0, 0x29}, {0xFF, 0, 0x21}, {0xFF, 1, 0x29}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        std::vector<uint8_t> image(6144);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
        image[0] = k.first;
        image[1] = 0;
        r.chip.set_nvm(image);
        std::vector<uint8_t> got;
        bool loaded = false;
        r.run([&](CSMBusController* bus) {
            CEnvironment env("env", 4, false);
            env.BootArgs()[0] = k.arg0;
            env.BootArgsCopied(1);
            Sensor* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->NVMDataLoadFromSensor(0, 6144);
            loaded = s->NvmLoaded();
            got.assign(s->Nvm(), s->Nvm() + 6144);
            delete s;
        });
        EXPECT_EQ(r.chip.written_to(regs::kNvmEcc).back(), k.ecc) << int{k.first} << k.arg0;
        EXPECT_EQ(r.chip.page_reads(), 1u + 96u);  // the header's, then the image's
        EXPECT_TRUE(loaded);
        EXPECT_EQ(got, image);
        EXPECT_EQ(Camera::count("ECC_OFF camFWArg0 (505): 0x1"), k.arg0 ? 1u : 0u);
    }
    Camera c;
    Rig r(c);
    std::vector<uint8_t> image(6144, 0x5A);
    r.chip.set_nvm(image);
    std::vector<uint8_t> part, tail;
    bool loaded = true;
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->NVMDataLoadFromSensor(70, 8);
        part.assign(s->Nvm() + 64, s->Nvm() + 84);
        s->NVMDataLoadFromSensor(6140, 100);
        tail.assign(s->Nvm() + 6136, s->Nvm() + 6144);
        loaded = s->NvmLoaded();
        delete s;
    });
    const std::vector<uint8_t> wantPart = {0,    0,    0,    0,    0, 0, 0x5A, 0x5A, 0x5A, 0x5A,
                                           0x5A, 0x5A, 0x5A, 0x5A, 0, 0, 0,    0,    0,    0};
    EXPECT_EQ(part, wantPart);
    EXPECT_EQ(tail, (std::vector<uint8_t>{0, 0, 0, 0, 0x5A, 0x5A, 0x5A, 0x5A}));
    EXPECT_FALSE(loaded);
    const std::vector<uint8_t> pages = r.chip.written_to(regs::kNvmPage);
    EXPECT_EQ(pages, (std::vector<uint8_t>{0, 1, 0, 95}));
}

// The repo script's image: a container, the 19 x 15 grid valid by its
// parser's CRC with its corners extrapolated, the module's codes and
// defects; with a wrong CRC the grid is invalid, a module no shading parser
// names has no valid grid, and a header-less image has no container.
TEST(Imx505, TheScriptsModuleImageDecodes) {
    const std::vector<uint8_t> script = scriptImage();
    ASSERT_EQ(script.size(), 6144u);
    struct Case {
        bool badCrc, header, unnamedModule;
        uint8_t valid;
        uint32_t version;
    };
    for (const Case& k : {Case{false, true, false, 1, 3}, Case{true, true, false, 0, 3}, Case{false, true, true, 0, 0},
                          Case{false, false, false, 0, 0}}) {
        std::vector<uint8_t> image = script;
        if (k.badCrc) image[0x0501] ^= 1;
        if (!k.header) image[0] = 0;
        if (k.unnamedModule) image[4] = 0x3A;  // no registry row names module 0x3A's shading
        Camera c;
        Rig r(c);
        r.chip.set_nvm(image);
        uint8_t valid = 9;
        std::vector<uint8_t> table(1140);
        float xs[19] = {}, ys[15] = {};
        uint32_t columns = 0, rows = 0, bytes = 0, defects = 0, dist = 0, ext = 0, version = 9;
        bool parser = false;
        sCImageSensorModuleInfo m{};
        r.run([&](CSMBusController* bus) {
            Sensor* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            parser = s->NvmParser() != nullptr;
            version = s->LscVersion();
            m = s->ModuleInfo();
            s->PerModuleLSCInfoGet(&columns, &rows, &bytes);
            s->PerModuleLSCGet(&valid, table.data(), xs, ys);
            defects = s->DefectCount();
            sDistortionCalData d{};
            dist = s->DistCalDataGet(&d);
            sExtBaseCalData e{};
            ext = s->ExtBaseCalDataGet(&e);
            uint8_t focal = 7;
            EXPECT_EQ(s->GetFixedPinHoleFocalLength(&focal), 0.0f);
            EXPECT_EQ(focal, 7);
            delete s;
        });
        EXPECT_EQ(parser, k.header);
        EXPECT_EQ(columns, 19u);
        EXPECT_EQ(rows, 15u);
        EXPECT_EQ(bytes, 1140u);
        EXPECT_EQ(valid, k.valid) << k.badCrc << k.header << k.unnamedModule;
        EXPECT_EQ(version, k.version);       // the shading parser's revision
        EXPECT_EQ(m.lscVersion, k.version);  // the record's shading-version field
        EXPECT_FLOAT_EQ(xs[18], 0.99f);
        EXPECT_FLOAT_EQ(ys[2], 0.06f);
        EXPECT_EQ(defects, 9u);  // the cluster and the plain pixel, whatever the container
        EXPECT_EQ(dist, 1u);
        EXPECT_EQ(ext, 1u);
        if (!k.header || k.unnamedModule) continue;
        // The script's planes: 0x40 + 4 |c - 9| + 4 |r - 7|; the corners
        // extrapolate that slope on.
        EXPECT_EQ(table[0 * 19 + 0], 0x40 + 36 + 28);
        EXPECT_EQ(table[14 * 19 + 18], 0x40 + 36 + 28);
        EXPECT_EQ(table[7 * 19 + 9], 0x40);
    }
}

// A build-information block's answers: plant 5, actuator 2, lens 3,
// camera build 'R' and configuration 0x13.
struct BuildBlock : CNVMParserBuildInfoBase {
    explicit BuildBlock(CObject* parent) : CNVMParserBuildInfoBase("Build505", parent, nullptr) {}
    uint16_t GetBuildInfoCameraProject() override { return 0x30; }
    uint16_t GetBuildInfoCameraBuild() override { return 0x52; }
    uint16_t GetBuildInfoConfigNumber() override { return 0x13; }
    uint16_t GetBuildInfoLens() override { return 3; }
    uint16_t GetBuildInfoIntegratorPlantCode() override { return 5; }
    uint16_t GetBuildInfoActuator() override { return 2; }
};

// The container's build information and colour words fill the module
// record: plant, lens and actuator codes, the colour words in the record's
// order R/G A, B/G A, R/G D50, B/G D50, the build word (camera build
// << 8 | configuration) and the colour re-calibration record.
TEST(Imx505, TheContainersBuildAndColourFillTheModuleRecord) {
    Camera c;
    Rig r(c);
    r.chip.set_nvm(scriptImage());
    sCImageSensorModuleInfo m{};
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        CNVMParserDualCamera* p = s->NvmParser();
        ASSERT_NE(p, nullptr);
        NvmDualCameraTestAccess::Install(p, eBuildInfo, new BuildBlock(p), nullptr);
        nvmtest::Bytes k(96);
        k.b[0] = 1;
        k.u16(2, 0x1000), k.u16(4, 0x0010), k.u16(6, 0x0020), k.u16(8, 0x0030);
        NvmDualCameraTestAccess::Install(p, eColorAFCal, nvmtest::create(eColorAFCal, 0xFFFF, 2, 1, p, k), k.b.data());
        nvmtest::Bytes re(12);
        re.b[0] = 1;
        re.u16(2, 0x0800), re.u16(4, 0x0400), re.half(10, nvmtest::halfOf(1.25f));
        NvmDualCameraTestAccess::Install(p, eColorReCal, nvmtest::create(eColorReCal, 0x49, 0, 1, p, re), re.b.data());
        uint16_t words[4] = {};
        ASSERT_EQ(p->GetABSColorCal(&words[0], &words[1], &words[2], &words[3]), 0u);
        ASSERT_EQ(words[2], 0x8000);  // low-CCT R/G
        s->ModuleInfoGet_New();
        m = s->ModuleInfo();
        delete s;
    });
    EXPECT_EQ(m.config1, 5u);
    EXPECT_EQ(m.lensId, 3u);
    EXPECT_EQ(m.actuatorId, 2u);
    EXPECT_EQ(m.actuatorPresent, 0u);  // fixed focus, whatever the build says
    const uint16_t colour[4] = {0x8000, 0x80, 0x100, 0x180};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.colorCal[0][i], colour[i]) << i;
    EXPECT_EQ(m.cameraBuild, 0x5213u);
    sDualColorReCalData recal{};
    memcpy(&recal, m.dualColorReCal, sizeof recal);
    EXPECT_EQ(recal.mode, 1u);
    EXPECT_EQ(recal.rgRatio, 0x4000);
    EXPECT_EQ(recal.bgRatio, 0x2000);
    EXPECT_EQ(recal.aeRatio, 1.25f);
}

// Each new cell is read by the formulas after it; bytes wrap.
TEST(Imx505, ShadingCornersExtrapolateInOrderModulo256) {
    std::vector<uint8_t> t(1140, 0);
    const uint8_t rows[4][3] = {{10, 12, 14}, {0, 22, 24}, {0, 0, 34}, {0, 0, 44}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) t[(11 + r) * 19 + c] = rows[r][c];
    t[3 * 19 + 18] = 250;  // the top right corner's neighbours drive it past 255
    t[2 * 19 + 17] = 20;
    t[3 * 19 + 17] = 0;
    Sensor::ExtrapolateCorners(t.data());
    EXPECT_EQ(t[12 * 19 + 0], 20);
    EXPECT_EQ(t[13 * 19 + 1], 32);
    EXPECT_EQ(t[13 * 19 + 0], 30);
    EXPECT_EQ(t[14 * 19 + 1], 42);
    EXPECT_EQ(t[14 * 19 + 0], 40);
    EXPECT_EQ(t[2 * 19 + 18], (250 + 20) & 0xFF);
}

std::vector<std::pair<int, int>> Defects(const DefectImage& image, uint32_t* count = nullptr) {
    Camera c;
    Rig r(c);
    r.chip.set_nvm(image.bytes);
    std::vector<std::pair<int, int>> got;
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        for (uint32_t i = 0; i < s->DefectCount(); ++i) got.emplace_back(s->DefectAt(i).row, s->DefectAt(i).column);
        if (count) *count = s->DefectCount();
        delete s;
    });
    return got;
}

// Class 0 is a 2 x 4 cluster from (r - 228, c - 40), cut at the edge;
// classes 11 and 12 are plain positions from bit 5 of the byte after their
// count; a pixel coded twice is held once.
TEST(Imx505, DefectRecordsBecomeSortedPixels) {
    DefectImage image;
    image.bytes[0xE00] = 2;  // class 0
    image.bytes[0xE01] = 1;  // class 1: (1, 1) again
    image.at(0xE0B);
    image.entry(40, 228, 25);  // columns 0-1, rows 0-3
    image.entry(39, 300, 25);  // column 0 only, rows 72-75
    image.align();
    image.entry(41, 229, 27);
    image.bytes[0x0445] = 1;
    image.at(0x0446, 5);
    image.entry(50, 100, 25);
    image.bytes[0x045C] = 1;
    image.at(0x045D, 5);
    image.entry(3, 2, 25);
    const auto got = Defects(image);
    const std::vector<std::pair<int, int>> want = {{0, 0}, {0, 1}, {1, 0},  {1, 1},  {2, 0},  {2, 1},  {2, 3},
                                                   {3, 0}, {3, 1}, {72, 0}, {73, 0}, {74, 0}, {75, 0}, {100, 50}};
    EXPECT_EQ(got, want);
}

// A module's counts past the list's room or the image's end stop there,
// with a line.
TEST(Imx505, DefectCountsStopAtTheListsRoomAndTheImagesEnd) {
    DefectImage image;
    image.bytes[0xE05] = 0xFF;  // class 5: 65535 pixels asked
    image.bytes[0xE06] = 0xFF;
    image.at(0xE0B);
    for (uint32_t i = 0; i < 600; ++i) image.entry(40 + i % 100, 228 + i / 100, 25);
    uint32_t count = 0;
    Defects(image, &count);
    EXPECT_EQ(count, Sensor::kMaxDefects);
    EXPECT_EQ(Camera::count("defect list cut at 500 pixels\n"), 1u);
    DefectImage past;  // class 5 asks for 65535 records of zeros: the image ends first
    past.bytes[0xE05] = 0xFF;
    past.bytes[0xE06] = 0xFF;
    uint32_t none = 9;
    Defects(past, &none);
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(Camera::count("defect list cut at 0 pixels: the records run past the image\n"), 1u);
}

struct Table {
    uint32_t answer = 9, count = 0, entries = 0;
    std::vector<uint32_t> words;
    std::vector<std::pair<int, int>> records;  // (x, y)
};

Table ModeTable(const DefectImage& image, uint32_t mode) {
    Camera c;
    Rig r(c);
    r.chip.set_nvm(image.bytes);
    Table t;
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        Sensor::sDefectTable info{};
        t.answer = s->StaticDefectTableGet(mode, &info, &t.count, nullptr);
        t.entries = info.count;
        for (uint32_t i = 0; i < info.count; ++i) t.words.push_back(static_cast<const uint32_t*>(info.table)[i]);
        static uint16_t records[Sensor::kMaxDefects][5];
        uint32_t made = 0;
        s->StaticDefectTableGet(mode, nullptr, &made, records);
        for (uint32_t i = 0; i < made; ++i) t.records.emplace_back(records[i][0], records[i][1]);
        delete s;
    });
    return t;
}

// Mode 0 keeps the list's positions; mode 1 drops columns left of its
// window; mode 3 bins; mode 4's table marks its first row of 2048 or more;
// a mode past 7 is refused.
TEST(Imx505, ModeTablesPlaceTheDefectsInTheModesOutput) {
    DefectImage image;
    image.bytes[0xE04] = 4;  // class 4: plain pixels
    image.at(0xE0B);
    image.entry(40 + 100, 228 + 10, 25);    // (10, 100)
    image.entry(40 + 200, 228 + 20, 25);    // (20, 200)
    image.entry(40 + 5, 228 + 240, 25);     // (240, 5)
    image.entry(40 + 300, 228 + 2100, 25);  // (2100, 300)
    const Table m0 = ModeTable(image, 0);
    EXPECT_EQ(m0.records, (std::vector<std::pair<int, int>>{{100, 10}, {200, 20}, {5, 240}, {300, 2100}}));
    EXPECT_EQ(m0.count, 5u);  // the marker before row 2100
    const Table m1 = ModeTable(image, 1);
    EXPECT_EQ(m1.records, (std::vector<std::pair<int, int>>{{40, 20}, {140, 2100}}));
    const Table m3 = ModeTable(image, 3);
    // Row 240 + 184 - 416 = 8, binned 4, cropped 2; column 5 binned 3.
    EXPECT_EQ(m3.records, (std::vector<std::pair<int, int>>{{3, 2}, {150, 932}}));
    // Mode 4 crops 160 columns and 12 rows: (20, 200) is (40, 16), (2100,
    // 300) is (140, 2096), past the marker.
    const Table m4 = ModeTable(image, 4);
    ASSERT_EQ(m4.entries, 3u);
    EXPECT_EQ(m4.count, 3u);
    EXPECT_EQ(m4.words[0], uint32_t{16} << 13 | 40);
    EXPECT_EQ(m4.words[1], 0xFFFFFFu);
    EXPECT_EQ(m4.words[2], (uint32_t{2096} << 13 | 140) & 0xFFFFFF);
    const Table bad = ModeTable(image, 8);
    EXPECT_EQ(bad.answer, 1u);
    EXPECT_EQ(bad.count, 0u);
}

}  // namespace
}  // namespace camtest
