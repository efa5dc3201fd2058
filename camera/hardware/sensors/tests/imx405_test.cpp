// The IMX405 driver against the chip model on an ISP SMBus master: the
// probe through the power supply's line map, the revision's register lists,
// the modes' timing and line clocks, streaming and the stop's wait.
#include <string.h>

#include <cmath>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "camera/foundation/calibration/nvm_layout_v1.h"
#include "camera/foundation/calibration/tests/nvm_test_bytes.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/hardware/sensors/imx405/image_sensor_imx405.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"
#include "sim/devices/imx405_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx405Sensor;

using CLineDriver = SensorLines<Chip>;
constexpr const sGpioMapEntry* kMap = SensorRig<Chip>::kMap;

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, imx405::kAddress) {}
};

// Queued writes reach the part after the trigger returns.
void settle() { ZIV_scheduler_pause(2000); }

CImageSensorIMX405* attach(CSMBusController* bus) {
    return CImageSensorIMX405::IsAttached(bus, "IMX405", nullptr, nullptr, 0, 0);
}

TEST(Imx405, ProbeTakesOnlyItsIdentityAndPowersOffOnEveryRefusal) {
    struct Case {
        uint8_t high, low;
        bool answers, found;
    };
    const Case cases[] = {{0x04, 0x05, true, true}, {0x04, 0x06, true, false}, {0x04, 0x05, false, false}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_identity(k.high, k.low);
        bool found = false;
        uint32_t errors = 9;
        r.run([&](CSMBusController* bus) {
            if (!k.answers) CLineDriver::instance->chip = nullptr;  // the shutdown line does not reach the part
            CImageSensorIMX405* s = attach(bus);
            found = s != nullptr;
            if (s) {
                EXPECT_EQ(CImageSensorIMX405::instance, s);
            }
            errors = bus->ErrorCountGet();
            delete s;
        });
        EXPECT_EQ(found, k.found) << int{k.low} << k.answers;
        if (k.answers) {
            EXPECT_EQ(
                Camera::count(k.found ? "IMX405:IsAttached ID: 0x0405 ch 0" : "IMX405:IsAttached ID: 0x0406 ch 0"), 1u);
        }
        EXPECT_EQ(errors, 0u);
        // Rails 4, 2, 0, 1, the clock, the shutdown line; off in reverse.
        EXPECT_EQ(r.lineLog, k.found ? "+5+4+2+3+0+1" : "+5+4+2+3+0+1-1-0-3-2-4-5") << int{k.low};
    }
}

TEST(Imx405, PowerOffWithoutAClockLineDoesNotWaitBeforeTheSupplies) {
    Camera c;
    uint64_t took = 0;
    std::string log;
    c.run([&] {
        CLineDriver lines;
        CLineDriver::instance = &lines;
        auto* table = new CConnectivityTable("Table", nullptr);
        table->gpioMap = kMap;
        table->gpioCount = 6;
        sPowerRailInfo rail;
        memset(&rail, 0xFF, sizeof rail);
        rail.line2 = 1;
        rail.line3 = 2;
        const uint64_t t0 = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
        CImageSensorIMX405::PowerOffSequence(rail);
        took = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) - t0;
        log = lines.log;
        delete table;
        CLineDriver::instance = nullptr;
    });
    EXPECT_EQ(log, "-1-2");
    EXPECT_GE(took, 2000u);
    EXPECT_LT(took, 4000u);  // the final wait only
}

// Patch, common and mode lists, then the link rate, ALPM, and the reset
// of 0x5204: four writes of the driver's own.
TEST(Imx405, TheRevisionPicksTheListsAndTheirLengths) {
    struct Case {
        uint8_t revision;
        size_t writes;
        const char* banner;
    };
    const Case cases[] = {{1, 248 + 167 + 60 + 4, "IMX405 ES1 Sensor C0000 Config FW Ver: 0.3.3, Cfg#: 0"},
                          {2, 155 + 44 + 4, "IMX405 ES2 Sensor C0000 Config FW Ver: 1.1.1, Cfg#: 0"}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_revision(k.revision);
        size_t writes = 0;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX405* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            const size_t before = r.chip.bytes_written();
            EXPECT_EQ(s->InitSettingsSet(0u), 0u);
            writes = r.chip.bytes_written() - before;
            EXPECT_EQ(s->ReadoutLines(), 3176u);
            delete s;
        });
        EXPECT_EQ(writes, k.writes) << int{k.revision};
        EXPECT_EQ(Camera::count(k.banner), 1u) << k.banner;
        EXPECT_EQ(r.chip.word(imx405::kLinkFreq), 31050u);  // the first link rate, ALPM on
        EXPECT_EQ(r.chip.reg(imx405::kAlpmEnable), 1);
        // The common list opens the protected registers with the maker's code.
        const std::vector<uint8_t> key = r.chip.written_to(0x30EB), a = r.chip.written_to(0x300A),
                                   b = r.chip.written_to(0x300B);
        ASSERT_GE(key.size(), 2u);
        ASSERT_FALSE(a.empty() || b.empty());
        EXPECT_EQ(key[0] << 24 | key[1] << 16 | a[0] << 8 | b[0], 0x050CFFFF);
    }
}

TEST(Imx405, ModesSetTheLineClocksAndAModePastTheTableIsRefused) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> clocks;
    uint32_t refused = 0, binnedRound = 0, fullRound = 0;
    int16_t kept = -1;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        EXPECT_EQ(s->ConfigSet(6), 0u);
        CImageSensor& base = *s;  // the capture rounds a frame through the base slot
        binnedRound = base.FrameSizeRound(3003);
        EXPECT_EQ(s->ConfigSet(0), 0u);
        fullRound = base.FrameSizeRound(3003);
        refused = s->ConfigSet(9);
        kept = s->CurrentConfigGet();
        sCImageSensorConfig m{};
        EXPECT_EQ(s->ConfigGet(9, &m), 1u);
        clocks = r.chip.written_to(imx405::kLineInputClocks);
        delete s;
    });
    EXPECT_EQ(clocks, (std::vector<uint8_t>{31, 56}));
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(kept, 0);
    EXPECT_EQ(binnedRound, 3000u);  // 4-line steps in the binned modes
    EXPECT_EQ(fullRound, 3002u);    // 2-line steps otherwise
}

TEST(Imx405, ModeZeroStreamsEverySixteenPointSevenMilliseconds) {
    Camera c;
    Rig r(c);
    size_t frames = 0;
    uint64_t periodNs = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        periodNs = r.chip.period_ns();
        s->StreamingStart();
        EXPECT_TRUE(s->IsStreaming());
        ZIV_scheduler_pause(90000);  // frames at 16.7, 33.3, 50.0, 66.7 and 83.3 ms
        s->StreamingStop();
        frames = r.chip.frames().size();
        delete s;
    });
    EXPECT_EQ(periodNs, 3608ull * 4712 * 1000000000 / 1020000000);
    EXPECT_EQ(frames, 5u);
    EXPECT_FALSE(r.chip.streaming());
    EXPECT_EQ(r.chip.reg(imx405::kLinkPower), 1);
}

// (7216 + 3176) x 4712 x 1000 / 1.02 GHz + 1 = 49 ms in mode 1.
TEST(Imx405, TheStopWaitsOutTheFrameInFlight) {
    Camera c;
    Rig r(c);
    uint64_t took = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        ASSERT_EQ(s->ConfigSet(1), 0u);
        s->StreamingStart();
        const uint64_t t0 = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
        s->StreamingStop();
        took = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) - t0;
        delete s;
    });
    EXPECT_GE(took, 49000u);
    EXPECT_LT(took, 50000u);
}

// Mode 0: fine integration 6128, 4712 clocks a line, 3608 lines.
TEST(Imx405, IntegrationLinesAreEvenAndKeptInsideTheFrame) {
    struct Case {
        uint32_t clocks, lines;
    };
    const Case cases[] = {
        {6128 + 4712 * 101, 100}, {6128 + 4712 * 100, 100}, {0, 2}, {6128 + 4712 * 10000u, 3576}, {0xFFFFFFFFu, 3576}};
    Camera c;
    Rig r(c);
    std::vector<uint32_t> got;
    uint32_t withLength = 0, length = 0, totalV = 0, second = 0, offset = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        for (const Case& k : cases) {
            EXPECT_EQ(s->ExposureUpdate(k.clocks), 0u);
            settle();
            got.push_back(r.chip.triple(imx405::kCoarseTime));
        }
        // A longer frame lets the integration grow with it; odd lengths go out
        // even. The capture's exposure path calls the base's slot: the frame
        // length, the second readout's offset, both exposures.
        CImageSensor* base = s;
        EXPECT_EQ(base->ExposureWithTotalVUpdate(8001, 0, 6128 + 4712 * 9000, 0), 0u);
        settle();
        withLength = r.chip.triple(imx405::kCoarseTime);
        length = r.chip.triple(imx405::kFrameLengthLines);
        totalV = s->TotalVSizeGet();
        // With both readouts the second's exposure and offset go out with
        // the frame length, through the same slot.
        EXPECT_EQ(base->ExposureWithTotalVUpdate(8001, 1200, 6128 + 4712 * 2000, 6128 + 4712 * 500), 0u);
        settle();
        second = r.chip.triple(imx405::kCoarseTime2);
        offset = r.chip.triple(imx405::kSifrOffset);
        delete s;
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].lines) << cases[i].clocks;
    EXPECT_EQ(second, 500u);
    EXPECT_EQ(offset, 1200u);
    EXPECT_EQ(withLength, 7968u);
    EXPECT_EQ(length, 8000u);
    EXPECT_EQ(totalV, 8001u);
}

TEST(Imx405, AnalogGainCodesRoundDownToWhatTheSensorApplies) {
    struct Case {
        uint32_t gain, code, applied;
    };
    // Below 1.0x is 1.0x, not a wrapped code at the 8x end.
    const Case cases[] = {{0x180, 85, 383}, {0x100, 0, 256}, {0x800, 224, 2048}, {0x1000, 224, 2048},
                          {0x80, 0, 256},   {0, 0, 256},     {0x101, 1, 257}};
    for (const Case& k : cases) {
        uint32_t applied = 0;
        EXPECT_EQ(CImageSensorIMX405::GainCode(k.gain, &applied), k.code) << k.gain;
        EXPECT_EQ(applied, k.applied) << k.gain;
    }
    Camera c;
    Rig r(c);
    std::vector<uint8_t> written;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        // The exposure path reads the gain the code applies, not the code.
        for (const Case& k : cases) EXPECT_EQ(s->SensorAnalogGainQuery(k.gain), k.applied) << k.gain;
        s->ModuleInfoGet(nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        const size_t before = r.chip.written_to(imx405::kAnalogGain).size();
        s->AnalogGainUpdate(0x180);
        s->AnalogGainUpdate(0x17F);  // the same code: nothing written
        s->AnalogGainUpdate(0x800);
        s->DigitalGainUpdate(0x100);
        settle();
        const auto all = r.chip.written_to(imx405::kAnalogGain);
        written.assign(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(r.chip.reg(imx405::kDigitalGain), 32);
        delete s;
    });
    EXPECT_EQ(written, (std::vector<uint8_t>{85, 224}));
}

// A two-readout mode whose skip ratio went to 0 reads once: the second
// digital gain follows the first only while SIFR is on.
TEST(Imx405, TheSecondDigitalGainFollowsOnlyWhileSifrIsOn) {
    Camera c;
    Rig r(c);
    size_t beforeOn = 9, afterOn = 0;
    uint32_t first = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        ASSERT_EQ(s->ConfigSet(4), 0u);
        s->SifrSkipRatioSet(0);
        ASSERT_FALSE(s->SifrOn());
        settle();
        const size_t start = r.chip.written_to(imx405::kDigitalGain2).size();
        s->DigitalGainUpdate(0x100);
        settle();
        first = r.chip.reg(imx405::kDigitalGain);
        beforeOn = r.chip.written_to(imx405::kDigitalGain2).size() - start;
        s->SifrSkipRatioSet(2);
        ASSERT_TRUE(s->SifrOn());
        s->DigitalGainUpdate(0x200);
        settle();
        afterOn = r.chip.written_to(imx405::kDigitalGain2).size() - start;
        delete s;
    });
    EXPECT_EQ(first, 32u);  // 1x
    EXPECT_EQ(beforeOn, 0u);
    EXPECT_EQ(afterOn, 1u);
    EXPECT_EQ(r.chip.reg(imx405::kDigitalGain2), 64);  // 2x
}

TEST(Imx405, FrameRateSetsTheFrameLengthInsideTheModesRates) {
    Camera c;
    Rig r(c);
    uint32_t fast = 0, slow = 0, lengthAt30 = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        fast = s->FrameRateSet(120 * 256);
        slow = s->FrameRateSet(0);
        s->FrameRateSet(30 * 256);
        settle();
        lengthAt30 = r.chip.triple(imx405::kFrameLengthLines);
        delete s;
    });
    EXPECT_EQ(fast, 15344u);  // the mode's maximum
    EXPECT_EQ(slow, 256u);
    EXPECT_EQ(lengthAt30, (1020000000ull * 256 / (30 * 256 * 4712)) & 0x7FFFE);
}

TEST(Imx405, TheTemperatureIsLatchedThenRead) {
    struct Case {
        uint16_t raw;
        float celsius;
    };
    const Case cases[] = {{0x07FF, 96.0f}, {0, -9.0f}, {0x0400, 1024 * 105.0f / 2047 - 9}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_temperature_raw(k.raw);
        float t = 1000, kept = 1000;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX405* s = attach(bus);
            ASSERT_NE(s, nullptr);
            t = s->SensorTemperatureReadTrigger();
            kept = s->SensorTemperatureGet();
            delete s;
        });
        EXPECT_NEAR(t, k.celsius, 0.01f) << k.raw;
        EXPECT_EQ(kept, t);
    }
}

TEST(Imx405, TheOutputSwingTakesQuarterStepsAndTheDefaultIsTheChannels) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> codes;
    uint32_t odd = 0, high = 0, fallback = 9, step = 9;
    r.run([&](CSMBusController* bus) {
        CConnectivityTable::instance->vcList[0].connectivity.hsOutputVoltage = 300;
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->SetHSOutputReg(275);
        s->SetHSOutputReg(199);  // writes nothing
        s->SetHSOutputReg(451);
        odd = s->SensorHsOutputLevelSet(310);
        high = s->SensorHsOutputLevelSet(475);
        step = s->SensorHsOutputLevelSet(450);
        fallback = s->SensorHsOutputLevelSet(0xFFFF);
        s->ModuleInfoGet(nullptr);
        s->InitSettingsSet(0u);
        codes = r.chip.written_to(imx405::kHsOutput);
        delete s;
    });
    EXPECT_EQ(codes, (std::vector<uint8_t>{7, 8}));
    EXPECT_EQ(odd, 1u);
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(step, 0u);
    EXPECT_EQ(fallback, 0u);
    EXPECT_EQ(Camera::count("LPDP output level == 0xFFFF: using default: 300 mV."), 1u);
    EXPECT_EQ(Camera::count("HsOutputVoltage (indv) IMX405: 300 mV: reg: 0x08"), 1u);
    EXPECT_EQ(Camera::count("HsOutputVoltage Illegal voltage IMX405:sensorHsOutputVoltage: 199 mV"), 1u);
}

// Rates are 200 kHz codes; the first table entry is 31050.
TEST(Imx405, LinkRatesFromTheTableOrAnOverrideNearTheRateInForce) {
    struct Case {
        uint32_t value, status, code;
    };
    const Case whileStreaming[] = {
        {33000, 1, 31050},    // 6.3 % off the rate in force
        {31600, 0, 31600},    // 1.8 % off
        {2, 0, 30500},        // a table entry drops the override
        {4096, 1, 30500},     // too low for a code
        {0x10000, 1, 30500},  // wider than the register
        {0xFFFF, 0, 30500},   // selection off
    };
    Camera c;
    Rig r(c);
    std::vector<Case> got;
    uint32_t idle = 9, idleCode = 0;
    uint64_t lpdpHz = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        idle = s->MipiFreqConfigSet(40000);  // not streaming: kept for the next settings
        idleCode = s->LinkCode();
        s->MipiFreqConfigSet(0);
        s->StreamingStart();
        for (const Case& k : whileStreaming) {
            const uint32_t st = s->MipiFreqConfigSet(k.value);
            got.push_back({k.value, st, s->LinkCode()});
        }
        settle();
        lpdpHz = s->LpdpFreqGet();
        s->StreamingStop();
        delete s;
    });
    EXPECT_EQ(idle, 0u);
    EXPECT_EQ(idleCode, 40000u);
    ASSERT_EQ(got.size(), std::size(whileStreaming));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].status, whileStreaming[i].status) << whileStreaming[i].value;
        EXPECT_EQ(got[i].code, whileStreaming[i].code) << whileStreaming[i].value;
    }
    EXPECT_EQ(r.chip.word(imx405::kLinkFreq), 30500u);
    EXPECT_EQ(lpdpHz, 6100000000ull);               // past 32 bits
    EXPECT_EQ(r.chip.reg(imx405::kAlpmEnable), 0);  // the last, selection off
    EXPECT_EQ(r.chip.reg(imx405::kAlpmSelect), 1);  // the rate applied
}

// Boot argument 0 bit 30: the ES2 part runs from 24 MHz, and every mode's
// settings end by switching the input clock and the PLL's pre-divider.
TEST(Imx405, TheTwentyFourMegahertzVariantSwitchesTheClockAfterEverySettings) {
    struct Case {
        uint8_t revision;
        uint32_t version;
        size_t switches;
    };
    const Case cases[] = {{2, 0x210101, 2}, {1, 0x000303, 0}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_revision(k.revision);
        uint32_t version = 0;
        std::vector<uint8_t> dividers;
        r.run([&](CSMBusController* bus) {
            CEnvironment env("env", 4, false);
            env.BootArgs()[0] = 1u << 30;
            env.BootArgsCopied(1);
            CImageSensorIMX405* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            version = s->CfgVersion();
            s->ConfigSet(0);
            s->ConfigSet(6);
            dividers = r.chip.written_to(0x0304);
            delete s;
        });
        EXPECT_EQ(version, k.version) << int{k.revision};
        // The common list's 1 for every mode, each followed by the switch's 2.
        const size_t twos = static_cast<size_t>(std::count(dividers.begin(), dividers.end(), 2));
        EXPECT_EQ(twos, k.switches) << int{k.revision};
        EXPECT_EQ(dividers.size(), 2 + k.switches) << int{k.revision};
        if (k.switches) {
            EXPECT_EQ(r.chip.word(imx405::kInputClock), 0x1800u);
        }
    }
}

// Modes 4 and 5 read the array twice a frame: each readout is half the rows.
TEST(Imx405, TheOutputSizeOfATwoReadoutModeIsHalfItsRows) {
    struct Case {
        int16_t mode;
        uint32_t width, height;
    };
    const Case cases[] = {{0, 4224, 3176}, {4, 4224, 3168}, {5, 4224, 2384}, {6, 2112, 1188}};
    Camera c;
    Rig r(c);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    uint32_t x = 0, y = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        for (const Case& k : cases) {
            ASSERT_EQ(s->ConfigSet(k.mode), 0u);
            got.emplace_back(r.chip.word(imx405::kOutputWidth), r.chip.word(imx405::kOutputHeight));
        }
        s->StartPositionSet(96, 80);
        x = r.chip.word(imx405::kStartColumn);
        y = r.chip.word(imx405::kSecondWindow);
        delete s;
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].width) << cases[i].mode;
        EXPECT_EQ(got[i].second, cases[i].height) << cases[i].mode;
    }
    EXPECT_EQ(x, 96u);
    EXPECT_EQ(y, 80u);
}

// What the capture asks any sensor for a configuration's second-readout
// buffers: the two-readout modes answer SIFR on, and the thumbnail's
// factors come through the base's two-factor query too.
TEST(Imx405, TheTwoReadoutModesNameSifrAndTheThumbnailFactors) {
    Camera c;
    Rig r(c);
    uint32_t sifr[3] = {}, h = 0, v = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        const int16_t modes[] = {0, 4, 5};
        for (size_t i = 0; i < std::size(modes); ++i) {
            ASSERT_EQ(s->ConfigSet(modes[i]), 0u);
            sifr[i] = s->IsSifrOnGet();
        }
        static_cast<const CImageSensor*>(s)->ThumbnailGet(&h, &v);
        delete s;
    });
    EXPECT_EQ(sifr[0], 0u);
    EXPECT_NE(sifr[1], 0u);
    EXPECT_NE(sifr[2], 0u);
    EXPECT_EQ(h, 8u);
    EXPECT_EQ(v, 8u);
}

// Full training: the lane setting and the link powered before the start
// list; the receiver's lane status through the AUX window; the part's
// result reported, and a link that never trains only logged.
TEST(Imx405, FullTrainingReadsTheLaneStatusAndReportsThePartsResult) {
    struct Case {
        bool stuck;
        const char* line;
        size_t auxReads;
    };
    const Case cases[] = {{false, "LPDP full link training passed!: 0x0000  0x4D\n", 1},
                          {true, "LPDP full link training had failed: 0x00\n", 12}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_lane_never_locks(k.stuck);
        size_t reads = 0;
        r.chip.set_dpcd([&](uint32_t address) -> uint8_t {
            reads += address == 0x202;
            return address == 0x202 && r.chip.link_trained() ? 0x77 : 0;
        });
        uint32_t result = 9;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX405* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            ASSERT_EQ(s->ConfigSet(0), 0u);
            result = s->FullLinkTraining();
            delete s;
        });
        EXPECT_EQ(result, 0u);
        ASSERT_FALSE(r.chip.written_to(imx405::kLinkLanes).empty());
        EXPECT_EQ(r.chip.written_to(imx405::kLinkLanes).back(), 0x82);  // the mode's two lanes
        ASSERT_FALSE(r.chip.written_to(imx405::kTrainingStart).empty());
        EXPECT_EQ(r.chip.written_to(imx405::kTrainingStart).back(), 0x21);
        EXPECT_EQ(r.chip.written_to(imx405::kLinkPower).back(), 0);
        EXPECT_EQ(reads, k.auxReads);
        EXPECT_EQ(Camera::count(k.line), 1u) << k.line;
    }
}

// The AUX window answers only once the start list brought it up; a read of
// more than the window's 15 bytes succeeds and writes nothing.
TEST(Imx405, AuxReadsNeedTheChannelAndKeepToTheWindow) {
    Camera c;
    Rig r(c);
    r.chip.set_dpcd([](uint32_t address) { return static_cast<uint8_t>(address); });
    int32_t before = 9, small = 9, large = 9;
    uint8_t got[16], untouched[16];
    for (uint8_t& b : untouched) b = 0xEE;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        before = s->LPDPAuxRead(0x00100, 2, got);
        s->ModuleInfoGet(nullptr);
        s->ConfigSet(0);
        s->FullLinkTraining();
        small = s->LPDPAuxRead(0x00101, 2, got);
        large = s->LPDPAuxRead(0x00101, 16, untouched);
        delete s;
    });
    EXPECT_EQ(before, -1);
    EXPECT_EQ(Camera::count("LPDP:AUX channel is not ready for aux read!"), 1u);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(got[0], 0x01);
    EXPECT_EQ(got[1], 0x02);
    EXPECT_EQ(large, 0);
    EXPECT_EQ(untouched[0], 0xEE);
}

// Image patterns write their mode and colours; the link patterns need a
// stream, and a link pattern asked for before the stream is still the one
// in force, so its disable while streaming undoes it.
TEST(Imx405, TestPatternsWriteTheirModeAndTheLinkPatternsNeedAStream) {
    struct Case {
        uint32_t pattern;
        bool streaming;
        uint16_t mode, red, greenB;
        const char* line;
    };
    const Case cases[] = {{0, false, 2, 0, 0, nullptr},
                          {2, false, 1, 1023, 0, nullptr},
                          {3, false, 1, 0, 1023, nullptr},
                          {5, false, 0x100, 0, 0, nullptr},
                          {12, false, 12, 0, 0, nullptr},
                          {7, false, 0, 0, 0, "PRBS7 Test Pattern not available unless streaming started.\n"},
                          {6, true, 0, 0, 0, "PN31 selected.\n"}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        uint32_t active = 99;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX405* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            s->ConfigSet(0);
            if (k.streaming) s->StreamingStart();
            s->TestPatternSet(k.pattern, true);
            active = s->ActiveTestPattern();
            if (k.streaming) s->StreamingStop();
            delete s;
        });
        EXPECT_EQ(active, k.pattern);
        EXPECT_EQ(r.chip.word(0x0600), k.mode) << k.pattern;
        EXPECT_EQ(r.chip.word(0x0602), k.red) << k.pattern;
        EXPECT_EQ(r.chip.word(0x0608), k.greenB) << k.pattern;
        if (k.line) {
            EXPECT_EQ(Camera::count(k.line), 1u) << k.line;
        }
        if (k.pattern == 6) {
            EXPECT_EQ(r.chip.written_to(0xB910), std::vector<uint8_t>{2});
        }
    }
    // PRBS7 asked for before the stream, disabled while streaming.
    Camera c;
    Rig r(c);
    uint32_t active = 99;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->ConfigSet(0);
        s->TestPatternSet(7, true);
        s->StreamingStart();
        s->TestPatternSet(0, false);
        active = s->ActiveTestPattern();
        s->StreamingStop();
        delete s;
    });
    EXPECT_EQ(Camera::count("PRBS7/10.2 deselected.\n"), 1u);
    EXPECT_EQ(r.chip.written_to(0xA543), std::vector<uint8_t>{0});
    EXPECT_EQ(active, 0u);
}

// Black levels: big-endian signed words in the part's colour order, the
// first read limited to +/-64 with a warning; the other read's sign bytes.
TEST(Imx405, BlackLevelsAreReadInColourOrderAndTheFirstReadIsLimited) {
    Camera c;
    Rig r(c);
    const uint8_t level[2] = {0xFF, 0x80};                                        // -128
    const uint8_t colours[8] = {0x00, 0x05, 0xFF, 0xFB, 0x00, 0x40, 0x00, 0x41};  // 5, -5, 64, 65
    const uint8_t evmLevel[3] = {1, 0x00, 0x10};                                  // -16 as its sign and magnitude
    const uint8_t groups[12] = {0, 0, 3, 1, 0, 4, 0, 0x01, 0x00, 1, 0, 7};
    for (int i = 0; i < 2; ++i) r.chip.set_reg(static_cast<uint16_t>(0x0400 + i), level[i]);
    for (int i = 0; i < 8; ++i) r.chip.set_reg(static_cast<uint16_t>(0x0404 + i), colours[i]);
    for (int i = 0; i < 3; ++i) r.chip.set_reg(static_cast<uint16_t>(0x04B5 + i), evmLevel[i]);
    for (int i = 0; i < 12; ++i) r.chip.set_reg(static_cast<uint16_t>(0x04BD + i), groups[i]);
    r.chip.set_reg(0x0403, 7);  // the second readout's average
    int32_t ev0[5] = {}, evm[5] = {}, none[5] = {9, 9, 9, 9, 9}, split[5] = {};
    sSlotBlack slots;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->DbgLevelSet(20);
        s->ReadBlackLevel(ev0, evm, true, true, true);
        s->ReadBlackLevel(none, nullptr, false, false, false);
        slots = SlotBlackLevels(*s);
        s->ReadEVMBlackLevel(split, true, true);
        delete s;
    });
    // The capture's slots read everything.
    EXPECT_EQ(slots.first, Readings(ev0));
    EXPECT_EQ(slots.second, Readings(evm));
    EXPECT_EQ(slots.split, Readings(split));
    EXPECT_EQ(slots.split[4], 7);
    EXPECT_EQ(std::vector<int32_t>(ev0, ev0 + 5), (std::vector<int32_t>{-5, 5, 64, 64, -64}));
    EXPECT_EQ(std::vector<int32_t>(evm, evm + 5),
              (std::vector<int32_t>{static_cast<int32_t>(0xFFFF0004u), 3, static_cast<int32_t>(0xFFFF0007u), 256,
                                    static_cast<int32_t>(0xFFFF0010u)}));
    EXPECT_EQ(std::vector<int32_t>(none, none + 5), std::vector<int32_t>(5, 0));
    // The driver's warnings, one for each value limited in each read (and
    // the blank module's NVM revision).
    EXPECT_EQ(Camera::count("WRN: CImageSensorIMX405, "), 4u + Camera::count(": This NVM version is not handled yet"));
    EXPECT_EQ(Camera::count(": BlkAvg EV0 data clamped to +/-64 (color=4 read=-128)\n"), 2u);
    EXPECT_EQ(Camera::count(": BlkAvg EV0 data clamped to +/-64 (color=2 read=65)\n"), 2u);
}

// The strobe's pulse in lines of mode 0 (4712 clocks at 1.02 GHz, 4.62 us
// a line), at least two; a delay past the frame is still programmed, and
// logged as the driver's error from debug level 10.
TEST(Imx405, TheFlashPulseIsSetInLinesOfTheMode) {
    struct Case {
        uint32_t delayUs, widthUs;
        uint32_t delayLines, widthLines;
        int level;
        bool tooLong;
    };
    const Case cases[] = {{462, 4620, 100, 1000, 10, false},
                          {0, 1, 0, 2, 10, false},
                          {100000, 46, 21646, 9, 10, true},
                          {100000, 46, 21646, 9, 0, false}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX405* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            s->ConfigSet(0);
            s->DbgLevelSet(k.level);
            s->FlashOutPulseConfig(k.delayUs, k.widthUs);
            settle();
            delete s;
        });
        EXPECT_EQ(r.chip.triple(0x0365), k.delayLines) << k.delayUs;
        EXPECT_EQ(r.chip.triple(0x0359), k.widthLines) << k.widthUs;
        EXPECT_EQ(r.chip.reg(0x0348), 1);
        EXPECT_EQ(Camera::count("ERR: CImageSensorIMX405, "), k.tooLong ? 1u : 0u) << k.level;
        EXPECT_EQ(Camera::count(": IMX405: Delay time too long 21646 > 3608\n"), k.tooLong ? 1u : 0u) << k.level;
    }
}

// CRC-8/DVB-S2 (0xD5, 0xEA in Koopman notation), most significant bit
// first from 0: the lens shading block's check as the module writes it.
uint8_t LscCrc(const uint8_t* b, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0xD5 : crc << 1);
    }
    return crc;
}

// The whole image goes page by page; a range in 4-byte steps selects the
// page of its first position and of every 64-byte boundary; a range past
// the image is cut at its end (the 4-byte steps would read past 6144).
TEST(Imx405, NvmReadsGoByPageOrInStepsAndStayInsideTheImage) {
    struct Case {
        uint32_t offset, size;
        uint32_t arg0;
        std::vector<uint8_t> pages;  // 0x3202 after the header's page 0
        uint8_t ecc;
        bool loaded;
    };
    const Case cases[] = {{70, 8, 0, {1}, 0x21, false},
                          {6140, 100, 1, {95}, 0x29, false},
                          {7000, 4, 0, {}, 0, false},
                          {0, 6144, 0, {}, 0x21, true}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        std::vector<uint8_t> image(6144);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
        image[0x20] = 3;
        r.chip.set_nvm(image);
        bool same = false, loaded = true;
        std::vector<uint8_t> pages, ecc;
        r.run([&](CSMBusController* bus) {
            CEnvironment env("env", 4, false);
            env.BootArgs()[0] = k.arg0;
            env.BootArgsCopied(1);
            CImageSensorIMX405* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->NVMDataLoadFromSensor(k.offset, k.size);
            loaded = s->NvmLoaded();
            const uint32_t end = k.offset + k.size < 6144 ? k.offset + k.size : 6144;
            same = true;
            for (uint32_t i = k.offset; i < end && same; ++i) same = s->Nvm()[i] == image[i];
            pages = r.chip.written_to(imx405::kNvmPage);
            ecc = r.chip.written_to(imx405::kNvmEcc);
            delete s;
        });
        EXPECT_TRUE(same) << k.offset;
        EXPECT_EQ(loaded, k.loaded) << k.offset;
        EXPECT_EQ(Camera::count("ECC_OFF camFWArg0 (405): 0x1\n"), k.arg0 && k.offset < 6144 ? 1u : 0u);
        if (k.offset >= 6144) {
            EXPECT_TRUE(pages.empty());
            continue;
        }
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.front(), 0);  // the header first
        if (k.size == 6144) {
            EXPECT_EQ(pages.size(), 1u + 96u);
            EXPECT_EQ(pages.back(), 95);
        } else {
            EXPECT_EQ(std::vector<uint8_t>(pages.begin() + 1, pages.end()), k.pages) << k.offset;
        }
        ASSERT_EQ(ecc.size(), 2u);
        EXPECT_EQ(ecc[0], 0x29);
        EXPECT_EQ(ecc[1], k.ecc) << k.offset;
    }
}

// The module's identity and focus codes, the grid chosen by its block's
// validity, and the shading valid only with its CRC.
TEST(Imx405, ModuleInfoTakesTheIdentityFocusCodesAndTheShadingBlock) {
    struct Case {
        uint8_t largeInfo;
        bool badCrc;
        uint32_t offset, version, columns;
        uint8_t valid;
    };
    const Case cases[] = {{0x0F, false, 0x500, 3, 17, 1}, {0x0F, true, 0x500, 3, 17, 0}, {0x0C, false, 0xC0, 2, 15, 1}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        std::vector<uint8_t> image(6144, 0);
        image[0x20] = 3;
        image[0x35] = 0x40;                      // actuator 2
        image[0x36] = 0x60;                      // lens 3
        image[0x72] = 0x34, image[0x73] = 0xF1;  // 0x134 (the high nibble ignored)
        image[0x7A] = 100;                       // infinity up; macro down 0
        auto block = [&](uint32_t at, uint8_t info, uint32_t bytes) {
            image[at] = info;
            for (uint32_t i = 0; i < bytes; ++i) image[at + 4 + i] = static_cast<uint8_t>(60 + i % 13);
            image[at + 1] = LscCrc(&image[at + 2], bytes == 660 ? 670 : 886);  // the small grid's 8 bytes more
        };
        image[0xC0 + 4 + 660 + 7] = 0x5A;  // inside the small block's check, past its grid
        block(0xC0, 0x0B, 660);            // version 2
        block(0x500, k.largeInfo, 884);
        if (k.badCrc) image[0x500 + 9] ^= 1;
        r.chip.set_nvm(image);
        uint32_t offset = 0, version = 0, columns = 0, rows = 0, bytes = 0;
        uint8_t valid = 9;
        uint16_t dac0 = 0, macro = 0, actuator = 0, lens = 0;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX405* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            offset = s->LscOffset();
            version = s->LscVersion();
            s->PerModuleLSCInfoGet(&columns, &rows, &bytes);
            uint8_t table[884];
            float xs[17], ys[13];
            s->PerModuleLSCGet(&valid, table, xs, ys);
            dac0 = s->FocusDac()[0];
            macro = s->VcmCodes()[1];
            actuator = s->ModuleInfo().actuatorId;
            lens = s->ModuleInfo().lensId;
            delete s;
        });
        EXPECT_EQ(offset, k.offset);
        EXPECT_EQ(version, k.version);
        EXPECT_EQ(columns, k.columns);
        EXPECT_EQ(rows, k.columns == 17 ? 13u : 11u);
        EXPECT_EQ(bytes, k.columns == 17 ? 884u : 660u);
        EXPECT_EQ(valid, k.valid) << int{k.largeInfo} << k.badCrc;
        EXPECT_EQ(dac0, 0x134 * 8);
        EXPECT_EQ(macro, 1023);
        EXPECT_EQ(actuator, 2);
        EXPECT_EQ(lens, 3);
    }
}

TEST(Imx405, TwentyFourBitFloatsTakeTheirExponentAndSign) {
    const struct {
        uint8_t b[3];
        float v;
    } cases[] = {{{0x00, 0x80, 0x3F}, 1.5f},
                 {{0x00, 0x00, 0x40}, 2.0f},
                 {{0x00, 0x00, 0xBE}, -0.5f},
                 {{0x12, 0x34, 0x00}, 0.0f}};
    for (const auto& k : cases) EXPECT_FLOAT_EQ(CImageSensorIMX405::Float24(k.b), k.v);
    const uint8_t negativeZero[3] = {0x00, 0x80, 0x80};
    EXPECT_TRUE(std::signbit(CImageSensorIMX405::Float24(negativeZero)));
    EXPECT_EQ(CImageSensorIMX405::Float24(negativeZero), 0.0f);
}

// An NVM header of another revision than 3 or 4 is read on, with the
// driver's warning from debug level 20.
TEST(Imx405, AnUnknownNvmRevisionIsWarnedFromLevel20) {
    for (const int level : {20, 19}) {
        Camera c;
        Rig r(c);
        std::vector<uint8_t> image(6144, 0);
        image[0x20] = 5;
        r.chip.set_nvm(image);
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX405* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->DbgLevelSet(level);
            s->NVMDataLoadFromSensor(0, 6144);
            EXPECT_TRUE(s->NvmLoaded());
            delete s;
        });
        const size_t warned = level >= 20 ? 1u : 0u;
        EXPECT_EQ(Camera::count("WRN: CImageSensorIMX405, "), warned) << level;
        EXPECT_EQ(Camera::count(": This NVM version is not handled yet!!! buildInfoi_Rev: 0x05\n"), warned) << level;
    }
}

// A host module record with an image: the image is taken up to the NVM's
// size and nothing is read from the part.
TEST(Imx405, AHostModuleRecordReplacesThePartsNvm) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> record(36 + 6144 + 16, 0);
    const uint32_t size = 6144 + 16;  // more than the NVM holds
    memcpy(&record[32], &size, sizeof size);
    record[36 + 0x36] = 0xA0;  // lens 5
    record[36 + 6143] = 0x77;
    uint16_t lens = 0;
    uint8_t last = 0;
    bool external = false;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = CImageSensorIMX405::IsAttached(bus, "IMX405", nullptr, record.data(), 0, 0);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        lens = s->ModuleInfo().lensId;
        last = s->Nvm()[6143];
        external = s->ExternalNvm();
        delete s;
    });
    EXPECT_TRUE(external);
    EXPECT_EQ(lens, 5);
    EXPECT_EQ(last, 0x77);
    EXPECT_EQ(r.chip.page_reads(), 0u);
}

// Half-precision module values: subnormals read as zero, every
// exponent-31 value as an infinity.
TEST(Imx405, HalfPrecisionValuesTakeTheirExponentAndSign) {
    const struct {
        uint16_t h;
        float v;
    } cases[] = {{0x3C00, 1.0f}, {0xC500, -5.0f}, {0x4248, 3.140625f}, {0x5640, 100.0f}, {0x0001, 0.0f}};
    for (const auto& k : cases) {
        const uint8_t b[2] = {static_cast<uint8_t>(k.h), static_cast<uint8_t>(k.h >> 8)};
        EXPECT_FLOAT_EQ(CImageSensorIMX405::Half(b), k.v) << k.h;
    }
    const uint8_t nan[2] = {0x00, 0xFE}, inf[2] = {0x00, 0x7C};
    EXPECT_TRUE(std::isinf(CImageSensorIMX405::Half(nan)) && CImageSensorIMX405::Half(nan) < 0);
    EXPECT_TRUE(std::isinf(CImageSensorIMX405::Half(inf)) && CImageSensorIMX405::Half(inf) > 0);
}

// The module's calibration values at their NVM places, as a module image
// lays them out: the chart block at 0x9E, the position-sensing block at
// 0x3D0, the optical centre, the resonance and the peak positions.
struct CalibrationImage {
    std::vector<uint8_t> record = std::vector<uint8_t>(36 + 6144, 0);
    CalibrationImage() {
        const uint32_t size = 6144;
        memcpy(&record[32], &size, sizeof size);
    }
    uint8_t* at(uint32_t nvm) { return &record[36 + nvm]; }
    void u16(uint32_t nvm, uint16_t v) {
        at(nvm)[0] = static_cast<uint8_t>(v), at(nvm)[1] = static_cast<uint8_t>(v >> 8);
    }
    void f32(uint32_t nvm, float v) { memcpy(at(nvm), &v, 4); }
    void f24(uint32_t nvm, uint8_t b0, uint8_t b1, uint8_t b2) { at(nvm)[0] = b0, at(nvm)[1] = b1, at(nvm)[2] = b2; }
};

CalibrationImage Calibrated() {
    CalibrationImage m;
    m.at(0x22)[0] = 0x22, m.at(0x23)[0] = 1, m.at(0x25)[0] = 0x53;
    m.u16(0x7E, 640), m.u16(0x80, 1900);  // the peak codes
    m.u16(0x82, 0x4248), m.u16(0x84, 0x3C00);
    m.u16(0x9A, 0x6800), m.u16(0x9C, 0x6600);  // centre 2048, 1536 pixels
    m.u16(0x9E, 400), m.u16(0xA0, 100);        // chart distances
    m.f32(0xA2, 4.25f), m.f32(0xA6, 1.5f);     // focal length, the second float
    m.u16(0xAA, 0x4500), m.u16(0xAC, 0xC500);  // 5.0, -5.0
    m.u16(0xAE, 0x5640), m.u16(0xB0, 0x3C00);  // 100 Hz, 1.0
    const uint32_t a = 0x3D0;
    m.u16(a + 2, 200), m.u16(a + 8, 900), m.u16(a + 4, 300), m.u16(a + 6, 800);
    m.u16(a + 0x0E, 0x4900), m.u16(a + 0x18, 0x4A00);                      // 10.0, 12.0
    m.u16(a + 0x12, 0x3E00), m.u16(a + 0x14, 0xC000);                      // 1.5, -2.0
    m.f24(a + 0x26, 0x00, 0x80, 0x3F), m.f24(a + 0x35, 0x00, 0x00, 0x40);  // 1.5, 2.0
    for (uint32_t i = 0; i < 4; ++i) {
        m.f24(a + 0x29 + 3 * i, 0x00, 0x00, static_cast<uint8_t>(0x40 + i));  // 2, 4, 8, 16
        m.f24(a + 0x1A + 3 * i, 0x00, 0x80, 0x3F);                            // 1.5
        m.f24(a + 0x5F + 3 * i, 0x00, 0x40, 0x40);                            // 2.5
        m.f24(a + 0x50 + 3 * i, 0x00, 0x00, 0xC0);                            // -2.0
    }
    m.u16(a + 0x3A, 0x1234), m.u16(a + 0x3C, 0x0456);
    m.u16(a + 0x44, 0x3C00), m.u16(a + 0x4E, 0xC500);
    return m;
}

template <typename F>
void WithModule(CalibrationImage& m, F body) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = CImageSensorIMX405::IsAttached(bus, "IMX405", nullptr, m.record.data(), 0, 0);
        ASSERT_NE(s, nullptr);
        body(*s);
        delete s;
    });
}

// The module record from the NVM: the integrator id and build word, the
// module code (integrator byte and the serial's first seven), the VCM
// codes, and the focus actuator's data: project, reference word (0x98),
// resonance (0xAE), mean sensitivity and chart distances with the peaks.
TEST(Imx405, TheModuleRecordCarriesTheIdentityAndTheActuatorsData) {
    CalibrationImage m = Calibrated();
    m.at(0x24)[0] = 0x4B;  // integrator 9
    m.at(0x26)[0] = 0x11;
    for (uint32_t i = 0; i < 11; ++i) m.at(0x27 + i)[0] = static_cast<uint8_t>(0x30 + i);
    m.u16(0x7A, 120), m.u16(0x7C, 0);  // macro-down 0 reads 1023
    m.u16(0x98, 0x0064);               // the reference word
    m.f24(0x3F6, 0x00, 0x80, 0x3F);    // 1.5 um/mA face up
    m.f24(0x42C, 0x00, 0x40, 0x40);    // 2.5 um/mA face down
    m.at(0x500)[0] = 0x0F;             // a valid 17 x 13 block, version 3
    sCImageSensorModuleInfo info{};
    WithModule(m, [&](CImageSensorIMX405& s) {
        s.ModuleInfoGet(nullptr);
        info = s.ModuleInfo();
    });
    EXPECT_EQ(info.config1, 9u);
    EXPECT_EQ(info.cameraBuild, 0x5311u);
    const uint8_t code[8] = {0x4B, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36};
    EXPECT_EQ(memcmp(info.sensorSerial, code, sizeof code), 0);
    EXPECT_EQ(info.sensorSerialSet, 1u);
    EXPECT_EQ(info.afInfinity, 120u);
    EXPECT_EQ(info.afMacro, 1023u);
    EXPECT_EQ(info.focusId, 87u);
    EXPECT_EQ(info.lscVersion, 3u);  // the shading block's version
    const sCImageSensorModuleInfo::sActuatorData& a = info.actuator;
    EXPECT_EQ(a.cameraProject, 0x22u);
    EXPECT_EQ(a.refPosValid, 1u);
    EXPECT_EQ(a.refPos, 0x64u);
    EXPECT_EQ(a.resFreqValid, 1u);
    EXPECT_FLOAT_EQ(a.resFreqHz, 100.0f);
    EXPECT_FLOAT_EQ(a.sensitivityUmPerMa, 2.0f);
    EXPECT_FLOAT_EQ(a.sfrDistanceInf, 400.0f);
    EXPECT_FLOAT_EQ(a.sfrDistanceMacro, 100.0f);
    EXPECT_EQ(a.peakInfDown, 640u);
    EXPECT_EQ(a.peakMacroUp, 1900u);
}

// Debug levels 190 and 191 set the sync mode, 100, 102 and 103 keep the
// level, 104 prints the module's focus codes by its kind (13 with the 1024
// offset, 14 as they stand, others 0) from 0x40, or 0x59 by bit 1 of 0x50.
TEST(Imx405, DebugLevelsSetTheSyncModeAndPrintTheFocusCodes) {
    struct Case {
        uint8_t kind, flags;
        const char *infinity, *macro;
    };
    const Case cases[] = {
        {13, 0x02, "UT AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC:     1324",
         "UT AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:          1724"},
        {14, 0x00, "NV AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC:      200",
         "NV AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:           600"},
        {15, 0x02, " AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC:        0",
         " AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:             0"},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        std::vector<uint8_t> image(6144, 0);
        image[1] = k.kind;
        image[0x50] = k.flags;
        image[0x40] = 0, image[0x41] = 200, image[0x42] = 0x02, image[0x43] = 0x58;      // 200, 600
        image[0x59] = 0x01, image[0x5A] = 0x2C, image[0x5B] = 0x02, image[0x5C] = 0xBC;  // 300, 700
        r.chip.set_nvm(image);
        int sync = 0, kept = 0, level = 0;
        uint32_t one = 9, zero = 9;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX405* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            s->DbgLevelSet(7);
            sync = s->DbgLevelSet(190);
            one = s->SyncModeGet();
            s->DbgLevelSet(191);
            zero = s->SyncModeGet();
            kept = s->DbgLevelSet(102);
            s->DbgLevelSet(104);
            level = s->DbgLevel();
            delete s;
        });
        EXPECT_EQ(sync, 190);
        EXPECT_EQ(one, 1u);
        EXPECT_EQ(zero, 0u);
        EXPECT_EQ(kept, 7);
        EXPECT_EQ(level, 7);
        EXPECT_EQ(Camera::count("DbgLevelSet: SyncMode 1"), 1u);
        EXPECT_EQ(Camera::count(k.infinity), 1u) << int{k.kind};
        EXPECT_EQ(Camera::count(k.macro), 1u) << int{k.kind};
        EXPECT_EQ(Camera::count("AF Infinity Down peak (pINFD) 11 bit unsigned DAC:"), 1u) << int{k.kind};
    }
}

TEST(Imx405, ThePositionSensingRecordTakesTheModulesValues) {
    CalibrationImage m = Calibrated();
    sApsCalData aps;
    memset(&aps, 0x5A, sizeof aps);
    uint32_t got = 9, refused = 9;
    WithModule(m, [&](CImageSensorIMX405& s) {
        s.ModuleInfoGet(nullptr);
        got = s.ApsCalDataGet(&aps);
        refused = s.ApsCalDataGet(nullptr);
    });
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(Camera::count("ApsCalDataGet() failed IMX405 !!!!\n"), 1u);
    EXPECT_EQ(aps.controllerVersion, 33u);
    EXPECT_EQ(aps.controllerVersionIL, 33u);
    EXPECT_EQ(aps.controllerVersionIDOL, 33u);
    EXPECT_EQ(aps.sensitivityWord, 3 * 32768);  // Q16 of 1.5
    EXPECT_FLOAT_EQ(aps.eflTempCoeff, 5.0f);
    EXPECT_FLOAT_EQ(aps.EFL_Model_Temp_COE, 0.8f);
    EXPECT_EQ(aps.apsOffsetW, -5);
    EXPECT_EQ(aps.apsOffsetE, 5);
    EXPECT_FLOAT_EQ(aps.vcmHigherPrecision, 1.5f);
    EXPECT_FLOAT_EQ(aps.vcmSensitivityMaPerUm, 2.0f);
    EXPECT_EQ(aps.cameraModule, 0x22);
    EXPECT_EQ(aps.cameraVer, 1);
    EXPECT_EQ(aps.cameraBuild, 0x53);
    EXPECT_FLOAT_EQ(aps.afResFreqHz, 100.0f);
    EXPECT_FLOAT_EQ(aps.afResQ, 1.0f);
    EXPECT_EQ(aps.Bottom_endStop_DAC, 200);
    EXPECT_EQ(aps.Top_endStop_DAC, 900);
    EXPECT_FLOAT_EQ(aps.aps_bottomEndStop_zPos, 10.0f);
    EXPECT_FLOAT_EQ(aps.aps_topEndStop_zPos, 12.0f);
    EXPECT_EQ(aps.linear_Bottom_Delta_DAC, 300);
    EXPECT_EQ(aps.linear_Top_Delta_DAC, 800);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(aps.aps_vcm_c_mAum[i], static_cast<float>(2 << i)) << i;
        EXPECT_FLOAT_EQ(aps.aps_vcm_c_ummA[i], 1.5f) << i;
        EXPECT_FLOAT_EQ(aps.aps_vcm_down_c_mAum[i], 2.5f) << i;
        EXPECT_FLOAT_EQ(aps.aps_vcm_down_c_ummA[i], -2.0f) << i;
    }
    EXPECT_EQ(aps.linear_zLaser_BottomLin, 384);  // Q8 of 1.5
    EXPECT_EQ(aps.linear_zLaser_TopLin, -512);
    EXPECT_FLOAT_EQ(aps.PFL_Temp, 5.0f);
    EXPECT_EQ(aps.EFL, 4 * 65536 + 16384);  // Q16 of 4.25
    EXPECT_FLOAT_EQ(aps.singleModulePfl, 4.25f);
    EXPECT_FLOAT_EQ(aps.pflChartDistance, 400.0f);
    EXPECT_EQ(aps.infdPeak, 640);
    EXPECT_EQ(aps.mcupPeak, 1900);
    EXPECT_FLOAT_EQ(aps.colorAfFocus[0], 400.0f);
    EXPECT_FLOAT_EQ(aps.colorAfFocus[1], 100.0f);
    EXPECT_EQ(aps.linear_Bottom_Delta_down_DAC, 0x1234);
    EXPECT_EQ(aps.linear_Top_Delta_down_DAC, 0x0456);
    EXPECT_FLOAT_EQ(aps.infDownPeakZ, 3.140625f);
    EXPECT_FLOAT_EQ(aps.macroUpZ, 1.0f);
    EXPECT_FLOAT_EQ(aps.aps_down_bottomEndStop_zPos, 1.0f);
    EXPECT_FLOAT_EQ(aps.aps_down_topEndStop_zPos, -5.0f);
    EXPECT_FLOAT_EQ(aps.fNumber, 1.8f);
    EXPECT_FLOAT_EQ(aps.pixelSizeUm, 0.9f);
    // Nothing else is the NVM's: the rest of the record stays 0.
    EXPECT_EQ(aps.legacyWordsA[0], 0u);
    EXPECT_FLOAT_EQ(aps.APS_Delta_C[0], 0.0f);
    EXPECT_EQ(aps.reserved[sizeof aps.reserved - 1], 0u);
}

// An infinite module value (exponent 31) saturates its fixed-point fields
// instead of converting out of range.
TEST(Imx405, InfiniteModuleValuesSaturateTheirFixedPointFields) {
    CalibrationImage m = Calibrated();
    m.u16(0x3D0 + 0x12, 0x7C00);  // +infinity
    m.u16(0x3D0 + 0x14, 0xFE00);  // a NaN: -infinity
    m.f32(0xA2, __builtin_nanf(""));
    m.u16(0xAA, 0x7C00);
    sApsCalData aps{};
    WithModule(m, [&](CImageSensorIMX405& s) {
        s.ModuleInfoGet(nullptr);
        s.ApsCalDataGet(&aps);
    });
    EXPECT_EQ(aps.linear_zLaser_BottomLin, INT32_MAX);
    EXPECT_EQ(aps.linear_zLaser_TopLin, INT32_MIN);
    EXPECT_EQ(aps.EFL, 0);
    EXPECT_EQ(aps.apsOffsetE, INT16_MAX);
}

// The NVM gives the distortion record only its optical centre, pixel size
// and focal length: handed out marked partial (0xC306) and answered 1;
// without them nothing is written.
TEST(Imx405, ThePartialDistortionRecordNeedsItsCentreAndFocalLength) {
    CalibrationImage full = Calibrated();
    sDistortionCalData d;
    memset(&d, 0x5A, sizeof d);
    uint32_t partial = 9, none = 9, empty = 9;
    WithModule(full, [&](CImageSensorIMX405& s) {
        s.ModuleInfoGet(nullptr);
        partial = s.DistCalDataGet(&d);
        none = s.DistCalDataGet(nullptr);
    });
    EXPECT_EQ(partial, 1u);
    EXPECT_EQ(none, 1u);
    EXPECT_EQ(d.version, 0xC306u);
    EXPECT_DOUBLE_EQ(d.ocX, 2048 * static_cast<double>(0.9f) / 1000);
    EXPECT_DOUBLE_EQ(d.ocY, 1536 * static_cast<double>(0.9f) / 1000);
    EXPECT_DOUBLE_EQ(d.disOcX, d.ocX);
    EXPECT_DOUBLE_EQ(d.disOcY, d.ocY);
    EXPECT_DOUBLE_EQ(d.efl, 4.25);
    EXPECT_DOUBLE_EQ(d.pixSize_um, static_cast<double>(0.9f));
    EXPECT_EQ(d.errorReprojectionMean, 0.0);
    EXPECT_EQ(
        Camera::count("IMX405: DistCalDataGet: Partial DistCal, pixSize 0.90 um EFL 4.25 mm ocXY (1.84,1.38) mm\n"),
        1u);
    EXPECT_EQ(Camera::count("IMX405: DistCalDataGet: Invalid NULL param"), 1u);
    CalibrationImage noCentre = Calibrated();
    noCentre.u16(0x9A, 0);
    sDistortionCalData untouched;
    memset(&untouched, 0x5A, sizeof untouched);
    WithModule(noCentre, [&](CImageSensorIMX405& s) {
        s.ModuleInfoGet(nullptr);
        empty = s.DistCalDataGet(&untouched);
    });
    EXPECT_EQ(empty, 1u);
    EXPECT_EQ(untouched.version, 0x5A5A5A5Au);
}

// A mode's phase-detection window on the full array, in full-array pixels;
// a two-readout mode taller than the description's 3176 rows gives half.
TEST(Imx405, ThePhaseDetectionWindowOfAModeIsOnTheFullArray) {
    struct Case {
        uint32_t mode;
        PDAF::Rect window;
        int32_t bin;
    };
    const Case cases[] = {{0, {0, 0, 4224, 3176}, 1},
                          {4, {0, 4, 4224, 3168}, 1},
                          {5, {0, 396, 4224, 2384}, 1},
                          {6, {0, 400, 4224, 2376}, 2},
                          {8, {96, 80, 4032, 3024}, 1}};
    CalibrationImage m = Calibrated();
    WithModule(m, [&](CImageSensorIMX405& s) {
        for (const Case& k : cases) {
            PDAF::Sensor p{};
            p.descr = reinterpret_cast<const PDAF::SensorDescr*>(&p);
            EXPECT_EQ(s.PDAFInfoGet(k.mode, &p), 0u) << k.mode;
            EXPECT_EQ(p.descr, PDAF::SensorDescr::Get(4));
            EXPECT_NE(p.unit, nullptr);
            EXPECT_EQ(p.window.x, k.window.x) << k.mode;
            EXPECT_EQ(p.window.y, k.window.y) << k.mode;
            EXPECT_EQ(p.window.w, k.window.w) << k.mode;
            EXPECT_EQ(p.window.h, k.window.h) << k.mode;
            EXPECT_EQ(p.binX, k.bin);
            EXPECT_EQ(p.binY, k.bin);
        }
        PDAF::Sensor p{};
        EXPECT_EQ(s.PDAFInfoGet(9, &p), 1u);
        EXPECT_EQ(s.PDAFInfoGet(0, nullptr), 1u);
        EXPECT_EQ(s.FocusPixelMaxCountGet(), 189440u);  // 320 x 296 cells of 8 x 8, two pixels each
    });
}

// A module image's defect records, written most significant bit first.
std::vector<std::pair<int, int>> Defects(const DefectImage& image, uint32_t* count = nullptr) {
    Camera c;
    Rig r(c);
    r.chip.set_nvm(image.bytes);
    std::vector<std::pair<int, int>> got;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        for (uint32_t i = 0; i < s->DefectCount(); ++i) got.emplace_back(s->DefectAt(i).row, s->DefectAt(i).column);
        if (count) *count = s->DefectCount();
        delete s;
    });
    return got;
}

// A class-0 entry is a 2 x 4 cluster from (c - 8, r - 44), cut at the
// array's edge; a pixel coded twice is held once; the extra classes start
// at bit 5 of the byte after their count.
TEST(Imx405, DefectRecordsBecomeSortedPixelsOfTheArray) {
    DefectImage image;
    image.bytes[0xE00] = 2;  // class 0: two clusters
    image.bytes[0xE04] = 1;  // class 4: one pixel, already in a cluster
    image.at(0xE0B);
    image.entry(8, 44, 25);   // columns 0-1, rows 0-3
    image.entry(7, 100, 25);  // column 0 only, rows 56-59
    image.align();
    image.entry(9, 45, 25);  // (1, 1) again
    image.bytes[0x84C] = 1;  // class 11
    image.at(0x84D, 5);
    image.entry(20, 50, 25);  // (12, 6)
    const std::vector<std::pair<int, int>> want = {{0, 0}, {0, 1},  {1, 0},  {1, 1},  {2, 0},  {2, 1}, {3, 0},
                                                   {3, 1}, {6, 12}, {56, 0}, {57, 0}, {58, 0}, {59, 0}};
    EXPECT_EQ(Defects(image), want);
}

// The last stream class (10) reads on in the stream of classes 0-10 even
// when it is the only one; class 12 starts at bit 5 of the byte after its
// own count.
TEST(Imx405, TheLastStreamClassAndClass12ReadFromTheirOwnPlaces) {
    DefectImage image;
    image.bytes[0xE0A] = 1;  // class 10
    image.at(0xE0B);
    image.entry(30 + 8, 20 + 44, 25);  // (column 30, row 20)
    image.bytes[0x862] = 1;            // class 12
    image.at(0x863, 5);
    image.entry(40 + 8, 60 + 44, 25);  // (40, 60)
    const std::vector<std::pair<int, int>> want = {{20, 30}, {60, 40}};
    EXPECT_EQ(Defects(image), want);
}

// The module's counts are its own: the list stops at its 500 places, the
// records at the image's end, each with a line.
TEST(Imx405, DefectCountsStopAtTheListsRoomAndTheImagesEnd) {
    DefectImage many;
    many.bytes[0xE05] = 0xFF, many.bytes[0xE06] = 0xFF;  // 65,535 of class 5
    many.at(0xE0B);
    for (uint32_t i = 0; i < 600; ++i) many.entry(8 + i, 44 + i, 25);
    uint32_t count = 0;
    Defects(many, &count);
    EXPECT_EQ(count, 500u);
    EXPECT_EQ(Camera::count("defect list cut at 500 pixels\n"), 1u);
    // Records of nothing (all zero: no pixel inside the array) never fill
    // the list, so 65,535 of them read on to the image's end.
    DefectImage past;
    past.bytes[0xE05] = 0xFF, past.bytes[0xE06] = 0xFF;
    Defects(past, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Camera::count("defect list cut at 0 pixels: the records run past the image\n"), 1u);
}

// A mode's table: the defects inside its readout window, binned in the
// binned modes, less its crop, inside its output; packed and sorted with
// the marker before the first row of 2048, or as records.
TEST(Imx405, TheDefectTableOfAModeKeepsItsWindowAndMarksRow2048) {
    DefectImage image;
    image.bytes[0xE04] = 4;  // four single pixels, class 4
    image.at(0xE0B);
    image.entry(5 + 8, 403 + 44, 25);   // (column 5, row 403)
    image.entry(90 + 8, 100 + 44, 25);  // (90, 100)
    image.entry(200 + 8, 3000 + 44, 25);
    image.entry(10 + 8, 10 + 44, 25);
    constexpr uint32_t kMarkerWord = 0xFFFFFF;
    std::vector<uint32_t> mode6, mode8, mode4;
    uint32_t count6 = 0, count8 = 0, count4 = 0, count9 = 7, result9 = 0, records8 = 0;
    uint16_t first8[5] = {};
    Camera c;
    Rig r(c);
    r.chip.set_nvm(image.bytes);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        CImageSensorIMX405::sDefectTable t{};
        auto words = [&](std::vector<uint32_t>& out) {
            const auto* w = static_cast<const uint32_t*>(t.table);
            for (uint32_t i = 0; w && i < t.count; ++i) out.push_back(w[i]);
        };
        s->StaticDefectTableGet(6, &t, &count6, nullptr, 0);
        words(mode6);
        s->StaticDefectTableGet(8, &t, &count8, nullptr, 0);
        words(mode8);
        s->StaticDefectTableGet(4, &t, &count4, nullptr, 0);
        words(mode4);
        uint16_t recs[4][5] = {};
        s->StaticDefectTableGet(8, nullptr, &records8, recs, 4);
        memcpy(first8, recs[0], sizeof first8);
        result9 = s->StaticDefectTableGet(9, &t, &count9, nullptr, 0);
        delete s;
    });
    // Mode 6 (rows 400-2775, binned): (403, 5) is row 1, column 3; the
    // others lie outside its rows.
    EXPECT_EQ(mode6, (std::vector<uint32_t>{1u << 13 | 3u}));
    EXPECT_EQ(count6, 1u);
    // Mode 8 (rows from 80, crop column 96): column 90 and column 10 are
    // dropped; (3000, 200) is row 2920, column 104, after the marker.
    EXPECT_EQ(mode8, (std::vector<uint32_t>{kMarkerWord, (2920u << 13 | 104u) & 0xFFFFFF}));
    EXPECT_EQ(records8, 1u);
    EXPECT_EQ(first8[0], 104);
    EXPECT_EQ(first8[1], 2920);
    EXPECT_EQ(first8[3], 255);
    // Mode 4 (crop row 4, 6336 rows): rows below 2048, then the marker.
    EXPECT_EQ(mode4, (std::vector<uint32_t>{6u << 13 | 10u, 96u << 13 | 90u, 399u << 13 | 5u, kMarkerWord,
                                            (2996u << 13 | 200u) & 0xFFFFFF}));
    EXPECT_EQ(count4, 5u);
    EXPECT_EQ(result9, 1u);
    EXPECT_EQ(count9, 0u);
}

// A mode marks its image stream; the thumbnails' records follow the mode
// and their factors, and their outputs their enables.
TEST(Imx405, TheStreamRecordsCarryTheImageAndTheThumbnailsOfTheMode) {
    Camera c;
    Rig r(c);
    sSensorStreamInfo info{};
    uint32_t w = 0, t = 0, h = 0, v = 0, sifrSize = 1, plainSize = 1;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->ConfigSet(0);
        s->ThumbnailSet(8, 8);
        s->ThumbnailEnable(1, true);
        settle();
        info = *s->StreamInfoGet();
        s->ThumbnailGet(0, &h, &v, &w, &t);
        sifrSize = s->NonImageDataMaxSize(4);
        plainSize = s->NonImageDataMaxSize(0);
        delete s;
    });
    EXPECT_EQ(info.type[0].enable, 1);
    EXPECT_EQ(info.type[0].width, 4224u);
    EXPECT_EQ(h, 8u);
    EXPECT_EQ(v, 8u);
    EXPECT_EQ(w, 528u);
    EXPECT_EQ(t, 397u);
    for (uint32_t k : {1u, 2u}) {
        EXPECT_EQ(info.type[k].size, 1056u * 396u) << k;
        EXPECT_EQ(info.type[k].width, 264u) << k;
        EXPECT_EQ(info.type[k].height, 198u) << k;
    }
    EXPECT_EQ(info.type[1].dataType, 11);
    EXPECT_EQ(info.type[2].dataType, 15);
    EXPECT_EQ(info.type[1].enable, 1);
    EXPECT_EQ(info.type[2].enable, 0);
    EXPECT_EQ(r.chip.word(0x01D1), 0x0808u);
    EXPECT_EQ(r.chip.reg(0x01D0), 1);
    EXPECT_EQ(sifrSize, 528u * 396u * 4u);
    EXPECT_EQ(plainSize, 0u);
}

// The mode's readout window goes in at its mode change and not again while
// it stays; a custom window takes the second window's registers, and none
// is taken in a binned mode.
TEST(Imx405, TheReadoutWindowIsWrittenOnceAndACustomOneOnlyUnbinned) {
    Camera c;
    Rig r(c);
    uint16_t start2 = 0, end2 = 0, start0 = 0, end0 = 0, cropX = 0, cropY = 0;
    uint32_t height0 = 0;
    size_t afterMode = 0, afterAgain = 0, binnedBefore = 0, binnedAfter = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->ConfigSet(2);
        settle();
        start2 = s->ReadoutStart(), end2 = s->ReadoutEnd();
        afterMode = r.chip.written_to(imx405::kRowStart).size();
        s->ReadOutSizeSet(false, 0, 0, 0, false);
        settle();
        afterAgain = r.chip.written_to(imx405::kRowStart).size();
        s->ConfigSet(6);
        settle();
        binnedBefore = r.chip.written_to(imx405::kSecondWindow).size();
        s->ReadOutSizeSet(true, 100, 1000, 904, false);
        settle();
        binnedAfter = r.chip.written_to(imx405::kSecondWindow).size();
        s->ConfigSet(0);
        s->ReadOutSizeSet(true, 100, 1000, 904, false);
        settle();
        start0 = s->ReadoutStart(), end0 = s->ReadoutEnd();
        height0 = r.chip.word(imx405::kOutputHeight);
        // The capture's slot: its rows, which start the digital crop early.
        CImageSensor& capture = *s;
        capture.ReadOutSizeSet(200, 1100);
        settle();
        s->SensorDigitalCropGet(&cropX, &cropY);
        delete s;
    });
    EXPECT_EQ(r.chip.word(imx405::kOutputHeight), 901u - cropY);
    EXPECT_EQ(r.chip.word(imx405::kSecondWindow + 2), 1111u);
    EXPECT_EQ(start2, 400);  // mode 2's rows 400-2775
    EXPECT_EQ(end2, 2775);
    EXPECT_EQ(afterAgain, afterMode);
    EXPECT_EQ(binnedAfter, binnedBefore);
    EXPECT_EQ(start0, 96);  // 100 down to 96; 1000 + 8 down to 1008, + 7
    EXPECT_EQ(end0, 1015);
    EXPECT_EQ(height0, 904u);
    EXPECT_EQ(r.chip.word(imx405::kSecondWindow), 192u);
}

// The two readouts: each kept inside half the frame; the second gain
// carries a pending skip ratio, and a ratio outside a two-readout mode is
// refused; the frame length and the line offset go only when they change.
TEST(Imx405, TwoReadoutsKeepToHalfTheFrameAndCarryTheSkipRatio) {
    Camera c;
    Rig r(c);
    uint32_t refusedRatio = 9, ratio = 0, shutter = 0, frame4 = 0;
    bool onAfterRefusal = true;
    size_t frameWrites = 0, frameWritesAgain = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->ConfigSet(0);
        s->SifrSkipRatioSet(2);  // mode 0 reads once: refused
        refusedRatio = s->SifrSkipRatioGet();
        onAfterRefusal = s->SifrOn();
        shutter = s->SensorShutterValueQuery(6128 + 4712 * 7);  // 7 lines -> 4
        s->ConfigSet(4);
        frame4 = s->TotalVSizeGet();
        s->SifrSkipRatioSet(2);
        ratio = s->SifrSkipRatioGet();
        // 1000 lines each asked for; half of mode 4's frame is the limit.
        s->ExposureUpdate(6128 + 4712 * 1000, 6128 + 4712 * 100000);
        s->AnalogGainUpdate(0x200, 0x100);
        settle();
        s->TotalVSizeSet(8000, 40);
        settle();
        frameWrites = r.chip.written_to(imx405::kFrameLengthLines).size();
        s->TotalVSizeSet(8000, 40);
        settle();
        frameWritesAgain = r.chip.written_to(imx405::kFrameLengthLines).size();
        s->FrameSkipIntervalSet(0x103);  // one byte, beside the skip ratio
        settle();
        delete s;
    });
    EXPECT_EQ(refusedRatio, 0u);
    EXPECT_FALSE(onAfterRefusal);
    EXPECT_EQ(Camera::count("ERR: CImageSensorIMX405, "), 1u);  // the refusal is the driver's error
    EXPECT_EQ(Camera::count(": Cfg num: 0 Sifr: 0 skipRatio: 2\n"), 1u);
    EXPECT_EQ(shutter, 6128u + 4712u * 4u);
    EXPECT_EQ(ratio, 2u);
    EXPECT_EQ(r.chip.triple(imx405::kCoarseTime), 1000u);
    ASSERT_GT(frame4, 64u);
    EXPECT_EQ(r.chip.triple(imx405::kCoarseTime2), (frame4 / 2 - 32) & ~1u);  // half the frame less the margin
    EXPECT_EQ(r.chip.reg(imx405::kAnalogGain), 128);                          // 2x
    EXPECT_EQ(r.chip.reg(imx405::kAnalogGain2), 0);
    EXPECT_EQ(r.chip.reg(imx405::kSifrSkip), 2);
    EXPECT_EQ(r.chip.reg(imx405::kFrameSkip), 3);
    EXPECT_EQ(r.chip.triple(imx405::kFrameLengthLines), 8000u);
    EXPECT_EQ(r.chip.triple(imx405::kSifrOffset), 40u);
    EXPECT_EQ(frameWritesAgain, frameWrites);
}

// The mode queries: the first readout's region in a two-readout mode, the
// least integration, the crop of the readout window, the SIFR ratio and
// offset steps, the binning gain.
TEST(Imx405, TheModeQueriesFollowTheReadouts) {
    Camera c;
    Rig r(c);
    sSensorRect region0{}, region4{};
    uint32_t minEit = 0, ratio0 = 0, ratio4 = 0, offset = 0, factor = 0, height4 = 0;
    uint16_t cropX = 9, cropY = 9, gain = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->ConfigSet(0);
        s->ImageDataRegionGet(-1, &region0);
        minEit = s->MinEITGet(-1);
        ratio0 = s->SIFRRatioGet();
        s->ConfigSet(8);
        s->SensorDigitalCropGet(&cropX, &cropY);
        s->ConfigSet(4);
        sCImageSensorConfig m4{};
        s->ConfigGet(4, &m4);
        height4 = m4.height;
        s->ImageDataRegionGet(-1, &region4);
        ratio4 = s->SIFRRatioGet();
        offset = s->SifrReadoutOffsetQuery(17);
        s->InverseBinningGainFactorSet(0x40);
        gain = s->InverseBinningGainFactorGet();
        factor = s->BinningFactor();
        delete s;
    });
    EXPECT_EQ(region0.height, 3176u);
    ASSERT_GT(height4, 0u);
    EXPECT_EQ(region4.height, height4 / 2);  // the first of two stacked readouts
    EXPECT_EQ(region4.width, 4224u);
    EXPECT_EQ(minEit, 6128u + 4u * 4712u);
    EXPECT_EQ(ratio0, 256u);
    EXPECT_EQ(ratio4, 0x800u);
    EXPECT_EQ(cropX, 96);
    EXPECT_EQ(cropY, 0);
    EXPECT_EQ(offset, 24u);
    EXPECT_EQ(gain, 0x400);
    EXPECT_EQ(factor, 2u);
}

// The repo script's image, its shading CRCs by python3-crcmod: the driver
// takes the large grid as valid and the one class-0 defect as its cluster.
TEST(Imx405, TheScriptsModuleImageDecodes) {
    std::ifstream file(ZIV_IMX405_NVM, std::ios::binary);
    DefectImage image;
    image.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    ASSERT_EQ(image.bytes.size(), 6144u);
    Camera c;
    Rig r(c);
    r.chip.set_nvm(image.bytes);
    uint32_t offset = 0, version = 0, defects = 0;
    uint8_t valid = 0;
    uint16_t lens = 0, macro = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        offset = s->LscOffset();
        version = s->LscVersion();
        uint8_t table[884];
        s->PerModuleLSCGet(&valid, table, nullptr, nullptr);
        defects = s->DefectCount();
        lens = s->ModuleInfo().lensId;
        macro = s->VcmCodes()[1];
        delete s;
    });
    EXPECT_EQ(offset, 0x500u);
    EXPECT_EQ(version, 3u);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(defects, 8u);
    EXPECT_EQ(lens, 3);
    EXPECT_EQ(macro, 880);
}

// No stabiliser record without a Vaskel block: neither the script's
// registry image (which has none) nor a module without a registry header
// (no container at all) answers one, nor a call without a record. The
// focus-pixel correction is the container's, whatever its blocks.
TEST(Imx405, NoStabiliserRecordWithoutAVaskelBlock) {
    std::ifstream file(ZIV_IMX405_NVM, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(image.size(), 6144u);
    for (const bool registry : {true, false}) {
        if (!registry) image[0] = 0;
        Camera c;
        Rig r(c);
        r.chip.set_nvm(image);
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX405* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            EXPECT_EQ(s->NvmParser() != nullptr, registry);
            // The container answers the focus-pixel correction (a zero
            // record: the image has no FPDC block); without it, 1.
            sSensorFPDC fpdc;
            memset(&fpdc, 0x5A, sizeof fpdc);
            EXPECT_EQ(s->FPDCGet(&fpdc), registry ? 0u : 1u);
            EXPECT_EQ(fpdc.bytes[0], registry ? 0 : 0x5A);
            EXPECT_EQ(s->FPDCGet(nullptr), 1u);
            sOisCalData ois{};
            EXPECT_EQ(s->OisCalDataGet(&ois), 1u) << registry;
            EXPECT_EQ(s->OisCalDataGet(nullptr), 1u);
            delete s;
        });
    }
}

// A colour re-calibration block among the module's blocks reaches the
// module record's re-calibration field whole; without one it stays 0.
TEST(Imx405, TheBlocksColourReCalibrationReachesTheModuleRecord) {
    std::ifstream file(ZIV_IMX405_NVM, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(image.size(), 6144u);
    Camera c;
    Rig r(c);
    r.chip.set_nvm(image);
    sDualColorReCalData before{}, after{};
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        memcpy(&before, s->ModuleInfo().dualColorReCal, sizeof before);
        CNVMParserDualCamera* p = s->NvmParser();
        ASSERT_NE(p, nullptr);
        nvmtest::Bytes re(12);
        re.b[0] = 1;
        re.u16(2, 0x0800), re.u16(4, 0x0400), re.half(10, nvmtest::halfOf(1.25f));
        NvmDualCameraTestAccess::Install(p, eColorReCal, nvmtest::create(eColorReCal, 0x49, 0, 1, p, re), re.b.data());
        s->ModuleInfoGet(nullptr);
        memcpy(&after, s->ModuleInfo().dualColorReCal, sizeof after);
        delete s;
    });
    EXPECT_EQ(before.mode, 0u);
    EXPECT_EQ(before.rgRatio, 0);
    EXPECT_EQ(after.mode, 1u);
    EXPECT_EQ(after.rgRatio, 0x4000);
    EXPECT_EQ(after.bgRatio, 0x2000);
    EXPECT_EQ(after.aeRatio, 1.25f);
}

// The script's image is a block-registry one too: its APS block (revision
// 6, project 0x22 outside its table) fills the record from zero and names
// v01; the fields it gives override the fixed map's (a 0 among them), the
// others stay the map's.
TEST(Imx405, TheScriptsApsBlockNamesTheClosedLoopController) {
    std::ifstream file(ZIV_IMX405_NVM, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(image.size(), 6144u);
    image[0x3D0 + 4] = 55;  // the fixed map's bottom delta code; the block's is 0
    Camera c;
    Rig r(c);
    r.chip.set_nvm(image);
    sApsCalData aps{};
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX405* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        EXPECT_NE(s->NvmParser(), nullptr);
        EXPECT_EQ(s->ApsCalDataGet(&aps), 0u);
        delete s;
    });
    EXPECT_EQ(aps.controllerVersion, 0u);
    EXPECT_EQ(aps.controllerVersionIL, 33u);
    EXPECT_EQ(aps.controllerVersionIDOL, 33u);
    EXPECT_EQ(aps.cameraModule, 0x22);
    EXPECT_FLOAT_EQ(aps.afResFreqHz, 80.0f);
    EXPECT_FLOAT_EQ(aps.afResQ, 5.0f);
    EXPECT_NEAR(aps.APS_Lin_C0, -21.6077958f, 3e-4);  // 24-bit floats keep 16 bits of fraction
    EXPECT_NEAR(aps.APS_Lin_C1, 0.23630314f, 1e-5);
    EXPECT_NEAR(aps.APS_Delta_C[2], -1.99361908e-06f, 1e-10);
    EXPECT_EQ(aps.Bottom_endStop_DAC, 1024);
    EXPECT_EQ(aps.Top_endStop_DAC, 2047);
    EXPECT_EQ(aps.linear_Bottom_Delta_DAC, 0);
    EXPECT_EQ(aps.linear_Top_Delta_DAC, 1000);
    EXPECT_EQ(aps.bottomLinearDac, 1100);
    EXPECT_EQ(aps.topLinearDac, 1900);
    EXPECT_FLOAT_EQ(aps.ApsInitialTemp_Delta, 35.0f);
    EXPECT_NEAR(aps.vcmSensitivityMaPerUm, 0.665f, 1e-4);
    EXPECT_FLOAT_EQ(aps.vcmSensitivityUmPerMa, 1.5f);
    EXPECT_NEAR(aps.aps_vcm_c_mAum[1], 0.665018454f, 1e-5);
    EXPECT_FLOAT_EQ(aps.aps_vcm_c_ummA[1], 1.5f);
    EXPECT_FLOAT_EQ(aps.fNumber, 1.8f);  // the fixed map's
    EXPECT_FLOAT_EQ(aps.pixelSizeUm, 0.9f);
}

}  // namespace
}  // namespace camtest
