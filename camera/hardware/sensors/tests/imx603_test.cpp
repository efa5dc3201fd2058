// The IMX603 driver against the chip model on an ISP SMBus master: the
// probe through the power supply's line map, the mode's streams and the
// frame timing they give, the frame-length, exposure and gain codes, the
// link bring-up's registers, and the host's override list.
#include <string.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/hw_info.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx603/image_sensor_imx603.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "framework/pools/rtos_pool.h"
#include "camera/tests/host_region.h"
#include "sim/devices/imx603_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx603Sensor;

using CLineDriver = SensorLines<Chip>;

// The channel as the Y6x boards give it: 24 MHz in, 300 mV, no AUX,
// three lanes.
void connectWide(sConnectivity& k) {
    mapShared();
    k.inputClock = 2;
    k.hsOutputVoltage = 300;
    k.AUX = -2;
    k.lanes[0] = 0;
    k.lanes[1] = 1;
    k.lanes[2] = 2;
}

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, imx603::kAddress, connectWide) {}
};

// Little-endian words of a record the driver filled.
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint32_t le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

// Every queued or immediate write of `reg` the chip saw, by its first byte.
std::vector<uint8_t> writesOf(const Chip& chip, uint16_t reg) {
    std::vector<uint8_t> out;
    for (const auto& w : chip.writes())
        if (w.size() >= 3 && (w[0] << 8 | w[1]) == reg) out.push_back(w[2]);
    return out;
}

TEST(Imx603, ProbePowersTheModuleAndTakesGenuineOrEchoingParts) {
    struct Case {
        uint16_t identity;
        bool echo;  // the blank part echoes 0x0510
        bool found;
    };
    const Case cases[] = {{0x0603, true, true}, {0x0000, true, true}, {0x0599, true, false}, {0x0000, false, false}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_identity(k.identity);
        if (!k.echo)
            r.chip.set_on_read([](uint16_t reg, uint8_t& v) { return reg == imx603::kLinkEcho && (v = 0, true); });
        bool found = false;
        uint32_t errors = 9;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
            found = s != nullptr;
            if (s) {
                EXPECT_EQ(CImageSensorIMX603::instance, s);
            }
            errors = bus->ErrorCountGet();
            delete s;
        });
        EXPECT_EQ(found, k.found) << k.identity;
        if (k.identity == 0x0603) {
            EXPECT_EQ(Camera::count("IMX603::IsAttached : SensorID(at 0000): 0603  LINE:780"), 1u);
        }
        EXPECT_EQ(errors, 0u);
        // I/O, digital, analog, clock, then shutdown; a refusal powers off again.
        EXPECT_EQ(r.lineLog, k.found ? "+5+4+2+3+0+1" : "+5+4+2+3+0+1-1-0-3-2-4-5") << k.identity;
        if (k.identity == 0 && k.found) {
            EXPECT_EQ(r.chip.reg(imx603::kLinkEcho), 0);  // cleared again
        }
    }
}

TEST(Imx603, AnUnpoweredModuleIsAbsentWithoutABusError) {
    Camera c;
    Rig r(c);
    r.chip.set_identity(0x0603);
    bool found = true;
    uint32_t errors = 9;
    r.run([&](CSMBusController* bus) {
        r.chip.set_on_read(nullptr);
        CLineDriver::instance->chip = nullptr;  // the shutdown line does not reach the part
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        found = s != nullptr;
        errors = bus->ErrorCountGet();
        delete s;
    });
    EXPECT_FALSE(found);
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(r.lineLog, "+5+4+2+3+0+1-1-0-3-2-4-5");
}

TEST(Imx603, ModeZeroStreamsEveryEightPointThreeMilliseconds) {
    Camera c;
    Rig r(c);
    uint64_t periodNs = 0;
    size_t frames = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ConfigSet(0), 0u);
        periodNs = r.chip.period_ns();
        s->StreamingStart();
        ZIV_scheduler_pause(50000);
        s->StreamingStop();
        frames = r.chip.frames().size();
        delete s;
    });
    EXPECT_EQ(periodNs, 3822ull * 2224 * 1000000000 / 1020000000);  // 8.33 ms
    EXPECT_EQ(frames, 6u);
    EXPECT_EQ(r.chip.word(imx603::kInputClock), 0x1800u);
    EXPECT_EQ(r.chip.reg(imx603::kPllSelect), 2);
    EXPECT_EQ(r.chip.word(imx603::kLinkReg1), 0x0202u);
    EXPECT_EQ(r.chip.reg(imx603::kMetaEnable), 1);  // set by the start, kept by the stop
    EXPECT_EQ(Camera::count("IMX603: running at 24mHz"), 1u);
    EXPECT_EQ(Camera::count("HsOutputVoltage (indv) IMX603: 300 mV: reg: 0x08"), 1u);
    EXPECT_EQ(Camera::count("Sensor C0000 Config FW Ver: 1.4.2, Cfg#: 0"), 1u);
    // The common stream's last pair and the mode's last tuning pair landed.
    EXPECT_EQ(r.chip.reg(imx603::kVendorCommon + 642 + 642 / 40), (642 * 29 + 1) & 0xFF);
    EXPECT_EQ(r.chip.reg(imx603::kVendorMode + 48 + 48 / 40), (61 * 13 + 1) & 0xFF);
}

TEST(Imx603, FrameLengthExposureAndGainCodes) {
    Camera c;
    Rig r(c);
    struct Gain {
        uint32_t asked, code, realised;
    };
    const Gain gains[] = {{256, 0, 256}, {2048, 224, 2048}, {4000, 224, 2048}, {1000, 190, 992}, {512, 128, 512}};
    uint32_t rate = 0, lines = 0, shortLines = 0, longLines = 0, sameTotalV = 9;
    std::vector<std::pair<uint32_t, uint32_t>> gotGains;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ConfigSet(0);
        rate = s->FrameRateSet(0);
        lines = s->TotalVSizeGet();
        s->TotalVSizeSet(3822);
        s->ExposureUpdate(100);     // shorter than the fine time
        ZIV_scheduler_pause(2000);  // queued writes go out on the bus's task
        shortLines = r.chip.triple(imx603::kCoarseTime);
        s->ExposureUpdate(0xFFFFFFF0u);
        ZIV_scheduler_pause(2000);
        longLines = r.chip.triple(imx603::kCoarseTime);
        const size_t before = r.chip.writes().size();
        sameTotalV = s->TotalVSizeSet(3822);
        EXPECT_EQ(r.chip.writes().size(), before);  // nothing queued
        for (const Gain& g : gains) {
            uint32_t gain = g.asked;
            const uint32_t code = s->SensorAnalogGainQuery(&gain);
            gotGains.push_back({code, gain});
            EXPECT_EQ(s->SensorAnalogGainQuery(g.asked), gain) << g.asked;  // what the exposure path reads
        }
        s->AnalogGainUpdate(1000);
        s->AnalogGainUpdate(1000);
        s->DigitalGainUpdate(0x0800);
        s->DigitalGainUpdate(8);
        ZIV_scheduler_pause(2000);
        delete s;
    });
    EXPECT_EQ(rate, 112u);
    EXPECT_EQ(lines, 1048304u);
    EXPECT_EQ(shortLines, 2u);
    EXPECT_EQ(longLines, 1846u);  // 3822 / 2 - 64, even
    EXPECT_EQ(sameTotalV, 0u);
    for (size_t i = 0; i < gotGains.size(); ++i) {
        EXPECT_EQ(gotGains[i].first, gains[i].code) << gains[i].asked;
        EXPECT_EQ(gotGains[i].second, gains[i].realised) << gains[i].asked;
    }
    EXPECT_EQ(writesOf(r.chip, imx603::kAnalogGain), std::vector<uint8_t>({190}));
    EXPECT_EQ(writesOf(r.chip, imx603::kDigitalGain), std::vector<uint8_t>({255, 1}));
}

// A controller whose trigger can fail as a real one does when the bus has
// no time left: the queued writes are dropped, none reaches the sensor.
struct FlakyBus : CSMBusController {
    explicit FlakyBus(uint32_t n)
        : CSMBusController("Smb1", nullptr, reinterpret_cast<void*>(ispsmb::kBase + n * ispsmb::kStride),
                           ispsmb::kLine0 + n, 22) {
        SetSMBRegisters(n, false);
        RegisterVBlankMargin([](void*, eDeviceI2CUpdateType) -> uint32_t { return 0; }, nullptr);
    }
    uint32_t Trigger(bool checkTime, eDeviceI2CUpdateType type, volatile unsigned long* c, uint32_t* w,
                     uint32_t t) override {
        return CSMBusController::Trigger(checkTime || fail, type, c, w, t);
    }
    bool fail = false;
};

// A gain the bus never carried is not the sensor's: the same gain asked
// again is written.
TEST(Imx603, AFailedGainWriteIsWrittenAgainNextTime) {
    for (bool twoGains : {false, true}) {
        SCOPED_TRACE(twoGains);
        Camera c;
        Rig r(c);
        FlakyBus* flaky = nullptr;
        r.makeBus = [&](uint32_t n) { return flaky = new FlakyBus(n); };
        uint32_t failed = 0, again = 9;
        std::vector<uint8_t> firstGains;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ConfigSet(0);
            ZIV_scheduler_pause(2000);
            flaky->fail = true;
            failed = twoGains ? s->AnalogGainUpdate(1000, 512) : s->AnalogGainUpdate(1000);
            flaky->fail = false;
            again = twoGains ? s->AnalogGainUpdate(1000, 512) : s->AnalogGainUpdate(1000);
            ZIV_scheduler_pause(2000);
            firstGains = writesOf(r.chip, imx603::kAnalogGain);
            if (twoGains) s->AnalogGainUpdate(1000, 1000);  // the second gain alone changes
            ZIV_scheduler_pause(2000);
            delete s;
        });
        EXPECT_NE(failed, 0u);
        EXPECT_EQ(again, 0u);
        EXPECT_EQ(firstGains, std::vector<uint8_t>({190}));  // written by the second update
        EXPECT_EQ(writesOf(r.chip, imx603::kAnalogGain), std::vector<uint8_t>({190}));
        if (twoGains) {
            EXPECT_EQ(writesOf(r.chip, imx603::kAnalogGain2), std::vector<uint8_t>({128, 190}));
        }
    }
}

// The frame length register takes an even line count: an odd one asked
// is written one line shorter, in both forms.
TEST(Imx603, TheFrameLengthWrittenIsEven) {
    for (bool twoLengths : {false, true}) {
        SCOPED_TRACE(twoLengths);
        Camera c;
        Rig r(c);
        uint32_t written = 0;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ConfigSet(0);
            if (twoLengths) s->TotalVSizeSet(3825, 0);
            else s->TotalVSizeSet(3825);
            ZIV_scheduler_pause(2000);
            written = r.chip.triple(imx603::kFrameLength) & 0x7FFFFF;
            delete s;
        });
        EXPECT_EQ(written, 3824u);
    }
}

TEST(Imx603, FrameRateAtTheMinimumWritesItsLines) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ConfigSet(0);
        s->FrameRateSet(0);
        delete s;
    });
    EXPECT_EQ(r.chip.reg(imx603::kFrameLength), 0x0F);
    EXPECT_EQ(r.chip.word(imx603::kFrameLength + 1), 0xFEF0u);
}

TEST(Imx603, SifrModesHalveTheHeightAndLinkRatesAndPatterns) {
    Camera c;
    Rig r(c);
    uint32_t refused = 9, disabled = 9;
    uint64_t high = 0;
    float celsius = 0;
    r.chip.set_temperature_raw(936);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ConfigSet(1);
        s->OutputSizeSet(4224, 4768);
        refused = s->MipiFreqConfigSet(100);
        disabled = s->MipiFreqConfigSet(0xFFFF);
        s->HighLinkRateSet(true);
        high = s->MipiFreqHz();
        s->TestPatternSet(7, true);  // not streaming: refused
        celsius = s->SensorTemperatureReadTrigger();
        delete s;
    });
    EXPECT_EQ(r.chip.word(imx603::kOutputHeight), 2384u);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(disabled, 0u);
    EXPECT_EQ(Camera::count("DEBUG Override: ALPM disable"), 1u);
    EXPECT_EQ(high, 4500000000ull);
    EXPECT_EQ(Camera::count("PRBS7 Test Pattern not available unless streaming started."), 1u);
    EXPECT_TRUE(writesOf(r.chip, 0xA543).empty());
    EXPECT_NEAR(celsius, 936.0f * 105 / 2047 - 10, 0.01f);
}

// The asynchronous read returns at once and sets its word when the bytes
// are in; the temperature is then the read's, converted.
TEST(Imx603, TheAsynchronousTemperatureReadSignalsItsWord) {
    Camera c;
    Rig r(c);
    bool atReturn = true, done = false;
    float before = 0, celsius = 0;
    r.chip.set_temperature_raw(1200);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        volatile unsigned long* sema = ruzPooledSemaphoreTake();
        ASSERT_NE(sema, nullptr);
        before = s->SensorTemperatureReadTrigger(sema);
        atReturn = ZIV_semaphore_try(ruzSemaphore(sema)) == ZIV_ST_OK;
        done = atReturn || ZIV_semaphore_wait_timeout(ruzSemaphore(sema), 50000) == ZIV_ST_OK;
        celsius = s->SensorTemperatureGet();
        ruzPooledSemaphoreGive(sema);
        delete s;
    });
    EXPECT_FALSE(atReturn);
    EXPECT_TRUE(done);
    EXPECT_NEAR(before, 0.0f, 0.01f);  // nothing read before
    EXPECT_NEAR(celsius, 1200.0f * 105 / 2047 - 10, 0.01f);
    EXPECT_EQ(r.chip.reg(imx603::kTempEnable), 1u);
}

// The host's override list: only whole entries inside the shared region,
// ended by a zero register within it, at most 128 pairs.
TEST(Imx603, OverrideListsAreTakenOnlyWhole) {
    struct Case {
        uint64_t offset;  // into the shared region, or an address outside it
        uint32_t entries, terminatorAt, extraBytes;
        bool taken;
    };
    const Case cases[] = {
        {0x100, 4, 3, 0, true},               // three pairs, then the zero register
        {0x100, 4, 3, 5, false},              // a range that ends inside an entry
        {0x100, 3, 99, 0, false},             // no terminator inside the range
        {0x100, 130, 129, 0, false},          // 129 pairs
        {0x100, 129, 128, 0, true},           // 128 pairs
        {0x100, 1, 0, 0, false},              // empty
        {kSharedBytes - 24, 4, 3, 0, false},  // runs past the region
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        uint32_t count = 99;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            const uint64_t at = kShared + k.offset;
            uint32_t* w = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(at));
            for (uint32_t i = 0; i < k.entries && at + 12ull * (i + 1) <= kShared + kSharedBytes; ++i) {
                w[3 * i] = i == k.terminatorAt ? 0 : 0x3E00 + 2 * i;
                w[3 * i + 1] = 0x40 + i;
                w[3 * i + 2] = 0;
            }
            s->SpecialFn(CImageSensorIMX603::kOverrideCode, at, at + 12ull * k.entries + k.extraBytes, 0);
            count = s->OverrideCount();
            if (k.taken) {
                s->ConfigSet(0);
                EXPECT_EQ(r.chip.reg(0x3E00), 0x40);
            }
            delete s;
        });
        EXPECT_EQ(count, k.taken ? k.terminatorAt : 0u) << k.entries << " " << k.extraBytes;
        EXPECT_EQ(Camera::count("invalid override data!"), k.taken ? 0u : 1u) << k.entries;
    }
}

TEST(Imx603, QuietTimeKeepsItsWindowWhenTheScanEndHasNoEntry) {
    Camera c;
    Rig r(c);
    bool computed = false, again = false, farBefore = true, after = true;
    uint32_t aligned = 0, kept = 0;
    uint32_t start = 0, offset = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ConfigSet(2);
        computed = s->ComputeQuietTime(0, false);
        start = s->QuietStartGet();
        offset = s->QuietOffsetGet();
        s->ConfigSet(0);
        again = s->ComputeQuietTime(0, false);  // the readout ends on the scan end
        aligned = s->QuietOffsetGet();
        // Readouts ending 124 lines before the scan end, and after it: no entry.
        s->ReadOutSizeSet(0, 2898);
        farBefore = s->ComputeQuietTime(0, false);
        s->ReadOutSizeSet(0, 3100);
        after = s->ComputeQuietTime(0, false);
        kept = s->QuietOffsetGet();
        delete s;
    });
    EXPECT_TRUE(computed);
    EXPECT_EQ(start, (1728u - 214200u / (2 * 1230) + 23) / 8 * 8);
    EXPECT_EQ(offset, 88u + (2699u - 324 + 1) / 2);
    EXPECT_TRUE(again);
    EXPECT_EQ(aligned, 88u + 3024u / 2);
    EXPECT_FALSE(farBefore);
    EXPECT_FALSE(after);
    EXPECT_EQ(kept, aligned);
    EXPECT_EQ(Camera::count("quiet time kept"), 2u);
}

// ---- module data

// An OTP image: header, the module serial, and a defect map written as the
// module's bit stream (most significant bit first).
struct Otp {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8192, 0);
    uint32_t bit = 0;
    explicit Otp(uint8_t skipped = 0) {
        bytes[0] = 0xFE;
        bytes[1] = 0x00;
        bytes[0x1480] = skipped;
        bit = (0x148B + (skipped * 25u + 7) / 8) * 8;
    }
    void put(uint32_t value, uint32_t bits) {
        for (uint32_t i = bits; i-- > 0; ++bit)
            if (bit / 8 < bytes.size() && (value >> i & 1)) bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
    void category(uint32_t index, std::initializer_list<uint32_t> entries, uint32_t bits) {
        bit = (bit + 7) / 8 * 8;  // each category starts on a fresh byte
        if (index == 5) {
            bytes[0x1486] = static_cast<uint8_t>(entries.size() >> 8);
            bytes[0x1487] = static_cast<uint8_t>(entries.size());
        } else {
            bytes[index < 5 ? 0x1481 + index : 0x1488 + index - 7] = static_cast<uint8_t>(entries.size());
        }
        for (uint32_t e : entries) put(e, bits);
    }
};

uint32_t entry25(uint32_t row, uint32_t column) { return column << 12 | row; }
uint32_t entry27(uint32_t row, uint32_t column, uint32_t type) { return column << 14 | row << 2 | type; }

TEST(Imx603Module, DefectMapDecodesItsCategoriesIntoSortedPixels) {
    Camera c;
    Rig r(c);
    Otp otp(3);  // three skipped entries: the stream starts ten bytes later
    otp.category(0, {entry25(28, 8)}, 25);
    otp.category(1, {entry27(30, 9, 3), entry27(28 + 100, 8 + 50, 0)}, 27);
    otp.category(4, {entry25(28 + 335, 8 + 9)}, 25);
    otp.category(5, {entry25(28 + 2100, 8 + 40), entry25(28, 8)}, 25);  // the second is a duplicate
    r.chip.set_otp(otp.bytes);
    std::vector<std::pair<int, int>> pixels;
    uint32_t count2 = 0, count0 = 0, bad = 0, badCount = 9;
    std::vector<uint32_t> words0;
    uint32_t word2 = 0, pdafBad = 0, pdafOk = 9, apsMissing = 0;
    PDAF::Sensor pdafSensor = {};
    bool complete = false;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        complete = s->NvmComplete();
        s->ModuleInfoGet(nullptr);
        for (uint32_t i = 0; i < s->DefectCount(); ++i) pixels.push_back({s->DefectAt(i).row, s->DefectAt(i).column});
        sImx603DefectTable t{};
        s->StaticDefectTableGet(2, &t, &count2, nullptr);
        for (uint32_t i = 0; i < t.count; ++i)
            if ((static_cast<const uint32_t*>(t.table)[i] & 0x1FFF) == 5)
                word2 = static_cast<const uint32_t*>(t.table)[i];
        s->StaticDefectTableGet(0, &t, &count0, nullptr);
        words0.assign(static_cast<const uint32_t*>(t.table), static_cast<const uint32_t*>(t.table) + t.count);
        bad = s->StaticDefectTableGet(10, &t, &badCount, nullptr);
        sSensorPDAFInfo pd{};
        pdafBad = s->PDAFInfoGet(10, &pd);
        pdafOk = s->PDAFInfoGet(9, &pd);
        memcpy(&pdafSensor, &pd, sizeof pdafSensor);
        apsMissing = s->ApsCalDataGet(nullptr);
        delete s;
    });
    EXPECT_TRUE(complete);
    const std::vector<std::pair<int, int>> expected = {{0, 0},    {1, 0},    {2, 0},   {2, 1},    {3, 0},
                                                       {100, 50}, {100, 52}, {335, 9}, {2100, 40}};
    EXPECT_EQ(pixels, expected);  // (4, -1), the type-3 partner, dropped
    EXPECT_EQ(word2, 0xA005u);    // (335, 9) binned both ways in mode 2
    EXPECT_GE(count2, 1u);
    // Mode 0: rows below 2048 first, the separator, then row 2100 as 52.
    ASSERT_EQ(words0.size(), 10u);
    EXPECT_EQ(words0[8], 0xFFFFFFu);
    EXPECT_EQ(words0[9], (52u << 13 | 40u));
    EXPECT_EQ(count0, 10u);
    EXPECT_EQ(bad, 1u);
    EXPECT_EQ(badCount, 0u);
    EXPECT_EQ(pdafBad, 1u);
    EXPECT_EQ(pdafOk, 0u);
    EXPECT_EQ(pdafSensor.descr, PDAF::SensorDescr::Get(7));  // bound by the driver
    // Mode 9, a SIFR mode read from row 320: its first readout's half.
    EXPECT_EQ(pdafSensor.window.x, 0);
    EXPECT_EQ(pdafSensor.window.y, 320);
    EXPECT_EQ(pdafSensor.window.w, 4224);
    EXPECT_EQ(pdafSensor.window.h, 2384);
    EXPECT_EQ(apsMissing, 1u);
    EXPECT_EQ(Camera::count("ApsCalDataGet() failed IMX603 !!!!"), 1u);
    EXPECT_EQ(Camera::count("NVM Header fe 00 00 00 eccReg = 0x29"), 1u);
}

// A block-registry OTP (revision 4, module 0x39/W) with a Y6x distortion
// block at 0x200: the driver's APS record is the container's merge; a
// host block for the module, held by the block manager before the module
// is read, replaces the distortion block.
void distBlock(std::vector<uint8_t>& b, size_t at, float efl) {
    b[at] = 2;
    memcpy(&b[at + 11], &efl, 4);
    const uint16_t z[4] = {0x4900, 0x4D00, 0x4F80, 0x0000};  // 10, 20, 30, none
    for (int i = 0; i < 4; ++i) memcpy(&b[at + 222 + 2 * i], &z[i], 2);
    const float model[3] = {0.5f, 2.0f, 1.25f};
    memcpy(&b[at + 238], model, sizeof model);
}

TEST(Imx603Module, TheApsRecordComesFromTheContainerAndTheHostsBlocks) {
    for (bool host : {false, true}) {
        Camera c;
        Rig r(c);
        Otp otp;
        otp.bytes[2] = 4;
        otp.bytes[4] = 0x39;
        otp.bytes[6] = 32;
        otp.bytes[31] = 0x00;
        otp.bytes[32] = 0x02;
        distBlock(otp.bytes, 0x200, 4.0f);
        r.chip.set_otp(otp.bytes);
        std::vector<uint8_t> block(512);
        block[0] = 0xFE;
        block[2] = 4;
        block[4] = 0x39;
        block[6] = 32;
        block[31] = 0x80;
        distBlock(block, 0x80, 5.0f);
        sApsCalData aps{};
        uint32_t got = 1;
        r.run([&](CSMBusController* bus) {
            CFDRSysCfgManager* m = host ? CFDRSysCfgManager::Instance() : nullptr;
            if (m) m->AddSysCfgDataBlock(block.data(), static_cast<uint32_t>(block.size()), 0);
            CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            got = s->ApsCalDataGet(&aps);
            delete s;
            delete m;
        });
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(aps.EFL, (host ? 5 : 4) * 65536) << host;
        EXPECT_EQ(aps.sensitivityWord, aps.EFL);
        EXPECT_EQ(aps.dynamicDistortionFactor_m, 0.5f);
        EXPECT_EQ(aps.distFocusPfl[3], 30.0f);
        EXPECT_EQ(aps.distFocusDac, 1.25f);
        EXPECT_EQ(aps.apsCalSource, 2u);
        EXPECT_EQ(Camera::count("FDRSysCfgManager: GetCalData: Match 0xffff module 0x39:W"), host ? 1u : 0u);
        EXPECT_EQ(Camera::count("pNVMParserDistCal override existing instance"), host ? 1u : 0u);
    }
}

// The layout picks the parser: a container for a header it knows, the
// fixed-layout parser for any other FE 00 image, neither for an old image.
TEST(Imx603Module, AnImageNoContainerTakesGetsTheFixedLayoutParser) {
    struct Case {
        uint8_t b0, revision;
        bool container, fixed;
    };
    for (const Case& k : {Case{0xFE, 4, true, false}, Case{0xFE, 0x43, false, true}, Case{0xFF, 0x43, false, true},
                          Case{0x14, 0x43, false, false}}) {
        Camera c;
        Rig r(c);
        Otp otp;
        otp.bytes[0] = k.b0;
        otp.bytes[2] = k.revision;
        r.chip.set_otp(otp.bytes);
        bool container = false, fixed = false;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            container = s->NvmParser() != nullptr;
            fixed = s->OldNvmParser() != nullptr;
            delete s;
        });
        EXPECT_EQ(container, k.container) << int(k.b0) << " " << int(k.revision);
        EXPECT_EQ(fixed, k.fixed) << int(k.b0) << " " << int(k.revision);
        EXPECT_EQ(Camera::count("fixed-layout NVM: project"), k.fixed ? 1u : 0u);
    }
}

// The image writer's version-7 module: the module record's build, colour
// and AF fields, the APS record and the focus-pixel maps come from the
// fixed layout's parser.
TEST(Imx603Module, TheFixedLayoutFillsTheModuleRecordAndTheApsRecord) {
    Camera c;
    Rig r(c);
    std::ifstream file(ZIV_FIXED_NVM_V7, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(image.size(), 0x400u);
    Otp otp;
    memcpy(otp.bytes.data(), image.data(), image.size());
    r.chip.set_otp(otp.bytes);
    sCImageSensorModuleInfo m{};
    sApsCalData aps{};
    const uint8_t *gain = nullptr, *xtalk = nullptr;
    bool maps = false;
    uint8_t info[196];
    memset(info, 0xA5, sizeof info);
    uint32_t flags[4] = {9, 9, 9, 9};
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(&m);
        s->InfoGet(info);
        s->ConfigSet(0);
        s->ThumbnailSet(8, 8);
        s->ThumbnailEnable(true);
        s->GetBasicModuleInfo(&flags[0], &flags[1], &flags[2], &flags[3]);
        s->ApsCalDataGet(&aps);
        maps = s->PDAFNvmGet(&gain, &xtalk);
        ASSERT_TRUE(maps);
        EXPECT_EQ(gain[0], 0x47);
        EXPECT_EQ(xtalk[0], 0x58);
        delete s;
    });
    EXPECT_TRUE(maps);
    // The writer's build: plant 0, actuator 1, lens 1, IR filter 2,
    // driver 0x17, camera build 'C' and configuration 3.
    EXPECT_EQ(m.config1, 0u);
    EXPECT_EQ(m.actuatorId, 1u);
    EXPECT_EQ(m.lensId, 1u);
    EXPECT_EQ(m.irFilterId, 2u);
    EXPECT_EQ(m.driverCode, 0x17u);
    EXPECT_EQ(m.cameraBuild, 0x4303u);
    EXPECT_EQ(m.lensPresent, 1u);
    EXPECT_EQ(m.focusId, 0x40u);
    // Colour words 0x100, 0x120, 0x0F0, 0x130 shifted by 3, in the order
    // R/G A, B/G A, R/G D50, B/G D50; AF limits 100 and 400 plus 0x400.
    const uint16_t colour[4] = {0x800, 0x900, 0x780, 0x980};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.colorCal[0][i], colour[i]) << i;
    EXPECT_EQ(m.afInfinity, 1124u);
    EXPECT_EQ(m.afMacro, 1424u);
    EXPECT_EQ(aps.controllerVersion, 10u);
    EXPECT_EQ(aps.controllerVersionIL, 33u);
    EXPECT_EQ(aps.vcmSensitivityMaPerUm, 0.5f);
    EXPECT_EQ(aps.vcmSensitivityUmPerMa, 2.0f);
    EXPECT_EQ(aps.vcmSagUm, 1.5f);
    EXPECT_EQ(aps.cameraModule, 25u);
    EXPECT_EQ(aps.cameraVer, 17u);
    EXPECT_EQ(Camera::count("APS controller 10 sensitivity 0.5000 mA/um 2.0000 um/mA sag 1.500 um offset 100.0"), 1u);
    // The capture's information record: the fixed words, the module record
    // with its serial text, the pair 0x0178, 0x01B3 and a last word of 0.
    const uint32_t head[4] = {0x10, 1000000, 18, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(le32(info + 4 * i), head[i]) << i;
    EXPECT_EQ(le16(info + 16), 2048u);
    EXPECT_EQ(le32(info + 20), 1000000u);
    EXPECT_EQ(memcmp(info + 24, &m, sizeof m), 0);
    EXPECT_EQ(le16(info + 188), 0x0178u);
    EXPECT_EQ(le16(info + 190), 0x01B3u);
    EXPECT_EQ(le32(info + 192), 0u);
    // The configuration banner names the module's build and configuration.
    EXPECT_EQ(Camera::count("IMX603 TN Sensor C4303 Config FW Ver:"), 1u);
    EXPECT_EQ(Camera::count("IMX603: ThumbnailSet Not supported on IMX603"), 1u);
    EXPECT_EQ(Camera::count("IMX603: ThumbnailEnable Not supported on IMX603"), 1u);
    // The flow's module flags: both set, type 0, phase detection with both maps.
    EXPECT_EQ(std::vector<uint32_t>(flags, flags + 4), (std::vector<uint32_t>{1, 1, 0, 1}));
}

// The writer's 0x39/W family image: the container's Vaskel merge reaches
// the OIS record the capture asks for, its single APS block the APS one.
TEST(Imx603Module, TheFamilyImageFillsTheOisAndApsRecordsFromTheContainer) {
    Camera c;
    Rig r(c);
    std::ifstream file(std::string(ZIV_BLOCK_NVM_FAMILIES) + "0x39.bin", std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(image.size(), 8192u);
    Otp otp;
    memcpy(otp.bytes.data(), image.data(), image.size());
    r.chip.set_otp(otp.bytes);
    auto ois = std::make_unique<sOisCalData>();
    auto aps = std::make_unique<sApsCalData>();
    sCImageSensorModuleInfo m{};
    uint32_t project = 9, version = 9, fpdc = 9, focusPixels = 0;
    sSensorFPDC record;
    memset(&record, 0xA5, sizeof record);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->FPDCGet(nullptr), 1u);
        s->ModuleInfoGet(&m);
        EXPECT_EQ(s->OisCalDataGet(ois.get()), 0u);
        EXPECT_EQ(s->ApsCalDataGet(aps.get()), 0u);
        project = s->GetProjectID();
        version = s->GetProjectVer();
        fpdc = s->FPDCGet(&record);
        focusPixels = s->FocusPixelMaxCountGet();
        delete s;
    });
    // The container's build block: camera project 0x39, version 0; no
    // correction block, so the record is the parser's empty answer.
    EXPECT_EQ(project, 0x39u);
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(fpdc, 0u);
    const sSensorFPDC none{};
    EXPECT_EQ(memcmp(&record, &none, sizeof record), 0);
    // Descriptor 7's largest focus grid times its pixels per cell.
    const PDAF::SensorDescr* d = PDAF::SensorDescr::Get(PDAF::WI_IMX603_1x1HVD);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(focusPixels, d->getFocusGridCellCountMax(false) * static_cast<uint64_t>(d->focusPixelsPerCell));
    EXPECT_GT(focusPixels, 0u);
    EXPECT_EQ(m.cameraBuild, 0x3001u);
    EXPECT_EQ(m.focusId, 0x40u);  // the parsed record's fixed fields
    EXPECT_EQ(m.ledPresent, 1u);
    EXPECT_EQ(ois->controllerVersion, 28u);
    EXPECT_EQ(ois->hardStopPX, 35820);
    EXPECT_EQ(ois->hardStopNY, -35820);
    EXPECT_EQ(ois->plantResFreqHz[1], 160.0f);
    EXPECT_EQ(ois->dualCameraOisFlag, 1);
    EXPECT_EQ(aps->controllerVersion, 24u);
    EXPECT_EQ(aps->vcmSensitivityMaPerUm, 0.5f);
    EXPECT_EQ(aps->vaskelBiasReg, 0x0333);
    EXPECT_EQ(Camera::count("OIS 0: stops PX 35820 NX -35820 PY 35820 NY -35820 flags 0x48 margin 35.0"), 1u);
}

// A map whose counts run past the image or past the list stops there.
TEST(Imx603Module, DefectMapStopsAtTheImageEndAndSixHundredPixels) {
    struct Case {
        uint32_t category5;  // entries claimed in category 5
        bool onePixel;       // every entry names the same pixel
        uint32_t expected;
        const char* line;
    };
    for (const Case& k : {Case{0, false, 0, nullptr}, Case{700, false, 600, "defect map cut at 600 pixels\n"},
                          Case{65535, true, 1, "defect map cut at 1 pixels: it runs past the image"}}) {
        Camera c;
        Rig r(c);
        Otp otp;
        otp.bytes[0x1486] = static_cast<uint8_t>(k.category5 >> 8);
        otp.bytes[0x1487] = static_cast<uint8_t>(k.category5);
        for (uint32_t i = 0; i < k.category5 && otp.bit < 8192 * 8; ++i)
            otp.put(k.onePixel ? entry25(28, 8) : entry25(28 + i / 4000, 8 + i % 4000), 25);
        r.chip.set_otp(otp.bytes);
        uint32_t count = 99, table = 99;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            count = s->DefectCount();
            s->StaticDefectTableGet(0, nullptr, &table, nullptr);
            delete s;
        });
        EXPECT_EQ(count, k.expected) << k.category5;
        EXPECT_EQ(Camera::count("defect map cut"), k.line ? 1u : 0u) << k.category5;
        if (k.line) {
            EXPECT_EQ(Camera::count(k.line), 1u) << k.category5;
        }
    }
}

// The host's module data is the whole image: one that ends before the
// map has no defects, whatever the buffer holds past it.
TEST(Imx603Module, HostModuleDataShorterThanTheMapHasNoDefects) {
    Camera c;
    Rig r(c);
    Otp otp;
    otp.category(0, {entry25(28 + 100, 8 + 200)}, 25);
    r.chip.set_otp(otp.bytes);  // not read: the host's data stands
    uint8_t record[36 + 64] = {};
    const uint32_t length = 64;
    memcpy(record + 32, &length, sizeof length);
    memset(record + 36, 0xD0, 64);
    uint32_t count = 99;
    r.run([&](CSMBusController* bus) {
        auto* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, record, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        count = s->DefectCount();
        delete s;
    });
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Camera::count("defect map cut"), 0u);
    EXPECT_EQ(Camera::count("NVM Header"), 0u);
}

TEST(Imx603Module, OtpLoadsCheckTheirRangeAndEccFollowsTheHeader) {
    Camera c;
    Rig r(c);
    Otp otp;
    otp.bytes[0] = 0x12;  // not the FE 00 header
    for (uint32_t i = 0; i < 11; ++i) otp.bytes[0x24 + i] = static_cast<uint8_t>(0x30 + i);
    r.chip.set_otp(otp.bytes);
    uint32_t past = 0, odd = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->NvmImage()[0x24], 0x30);
        past = s->NVMDataLoadFromSensor(8190, 8);
        odd = s->NVMDataLoadFromSensor(0, 6);
        delete s;
    });
    EXPECT_EQ(Camera::count("eccReg = 0x21"), 1u);
    EXPECT_EQ(r.chip.reg(imx603::kOtpEcc), 0x21);
    // Complete after the probe's load: a later load reads nothing.
    EXPECT_EQ(past, 0u);
    EXPECT_EQ(odd, 0u);
}

TEST(Imx603Module, BlackLevelsAreSignedAndClamped) {
    Camera c;
    Rig r(c);
    const uint8_t colours[8] = {0xFF, 0xB0, 0x00, 0x10, 0x00, 0x50, 0xFF, 0xC0};  // -80, 16, 80, -64
    for (uint32_t i = 0; i < 8; ++i) r.chip.set_reg(static_cast<uint16_t>(imx603::kBlackColours + i), colours[i]);
    r.chip.set_reg(imx603::kBlackTotal, 0xFF);
    r.chip.set_reg(imx603::kBlackTotal + 1, 0xF0);  // -16
    r.chip.set_reg(imx603::kBlackTotal + 3, 7);     // the second readout's average
    const uint8_t second[3] = {1, 0x12, 0x34};
    for (uint32_t i = 0; i < 3; ++i) r.chip.set_reg(static_cast<uint16_t>(imx603::kBlackSecond + i), second[i]);
    int ev0[5] = {}, two[5] = {}, split[5] = {};
    sSlotBlack slots;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ReadBlackLevel(ev0, two, true, true, true);
        slots = SlotBlackLevels(*s);
        s->ReadEVMBlackLevel(split, true, true);
        delete s;
    });
    // The capture's slots read everything.
    EXPECT_EQ(slots.first, Readings(ev0));
    EXPECT_EQ(slots.second, Readings(two));
    EXPECT_EQ(slots.split, Readings(split));
    EXPECT_EQ(slots.split[4], 7);
    EXPECT_EQ(ev0[1], -64);  // 0xFFB0 is -80
    EXPECT_EQ(ev0[0], 16);
    EXPECT_EQ(ev0[3], 64);
    EXPECT_EQ(ev0[2], -64);
    EXPECT_EQ(ev0[4], -16);
    EXPECT_EQ(two[4], static_cast<int>(0xFFFF1234u));
    EXPECT_EQ(Camera::count("BlkAvg EV0 data clamped to +/-64 (color=1 read=-80)"), 2u);  // each read
}

TEST(Imx603Module, LensShadingGridsByRevision) {
    Camera c;
    Rig r(c);
    struct Case {
        uint8_t rev, nx, ny;
        uint16_t bytes;
        float first;
    };
    const Case cases[] = {{0xFF, 15, 11, 660, 0.01f},
                          {2, 17, 13, 884, 0.01f},
                          {3, 19, 15, 1140, 0.01f},
                          {6, 19, 15, 1140, 0.016f},
                          {4, 0, 0, 0, 0.0f}};
    std::vector<Case> got;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        for (const Case& k : cases) {
            s->LscRevisionSet(k.rev);
            Case g{k.rev, 0, 0, 0, 0.0f};
            float xs[19] = {}, ys[15] = {};
            uint8_t ok = 9;
            s->PerModuleLSCInfoGet(&g.nx, &g.ny, &g.bytes);
            s->PerModuleLSCGet(&ok, nullptr, xs, ys);
            g.first = xs[0];
            got.push_back(g);
        }
        delete s;
    });
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].nx, cases[i].nx) << int(cases[i].rev);
        EXPECT_EQ(got[i].ny, cases[i].ny);
        EXPECT_EQ(got[i].bytes, cases[i].bytes);
        EXPECT_FLOAT_EQ(got[i].first, cases[i].first);
    }
    EXPECT_EQ(Camera::count("unsupported LSC version 0x4"), 2u);  // both queries
}

// ---- split phase detection

TEST(Imx603SplitPd, RegionsSizesAndTheStreamsThatSwitchIt) {
    Camera c;
    Rig r(c);
    CImageSensorIMX603::sSplitPd mode1{}, odd{};
    uint32_t size1 = 0, mode3Line = 0, mode0On = 9;
    size_t fullWrites = 0, shortWrites = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        size1 = s->SplitPDCfgUpdate(1, 0, 0, 4224, 3024);
        mode1 = s->SplitPd();
        s->SpecialFn(2, 1, 0, 0);      // the host's size report of mode 1
        s->SpecialFn(2, 0, 0, 0);      // not a split-PD mode: nothing
        s->SpecialFn(2, ~0ull, 0, 0);  // nor any mode number the host makes up
        s->SplitPDCfgUpdate(1, 3, 5, 100, 100);
        odd = s->SplitPd();
        s->SplitPDCfgUpdate(3, 0, 0, 2112, 1440);
        mode3Line = s->SplitPdLineLength();
        s->ConfigSet(0);
        s->SplitPDEnable(true);
        mode0On = s->SplitPDOnGet();
        s->ConfigSet(1);  // recomputes its region: changed, the full list goes out
        const size_t before = r.chip.writes().size();
        s->SplitPDEnable(true);
        ZIV_scheduler_pause(3000);
        fullWrites = r.chip.writes().size() - before;
        s->SplitPDEnable(true);  // unchanged region: the mode's stream and 0x0254
        ZIV_scheduler_pause(3000);
        shortWrites = r.chip.writes().size() - before - fullWrites;
        delete s;
    });
    EXPECT_EQ(Camera::count("IMX603 splitPD cap 2642448"), 1u);
    // 832 padded bytes by 1512 line pairs: 6552 whole packets of 384.
    const char* report[] = {"IMX603 GetSplitPDSize cfg 1 enabled 0\n",
                            "   Luminance ROI {0 0, 4223 3023} width 528\n",
                            "   Luminance H-scaling factor 8\n",
                            "   Luminance Pixel format RAW12\n",
                            "   Luminance Packet Size 384\n",
                            "   Luminance Interleave Rate 0x340\n\n",
                            "   LuminanceWidth B 792\n",
                            "   LuminanceWidthPadded B 832\n",
                            "   Size of Interleaved Luminance 2515968\n",
                            "   NumberofPackets 6552\n",
                            "   Last Packet Size 384\n",
                            "   Last Packet Size Padded 384\n",
                            "   Pomar Rx Output w/o hdr = 2515968\n",
                            "   GetSplitPDSize w/o hdr = 2515968\n",
                            "   Sif_InterleavedYlYrSize w hdr = 2620800\n"};
    for (const char* line : report) EXPECT_EQ(Camera::count(line), 1u) << line;
    EXPECT_EQ(Camera::count("GetSplitPDSize cfg"), 1u);
    EXPECT_EQ(size1, 2515968u);
    EXPECT_EQ(mode1.lumaWidth, 528u);
    EXPECT_EQ(mode1.lumaWidthBytes, 792u);
    EXPECT_EQ(mode1.lumaWidthPadded, 832u);
    EXPECT_EQ(mode1.lumaHeight, 1512u);
    EXPECT_EQ(odd.roiY0, 6u);
    EXPECT_EQ(odd.roiY1, 103u);
    EXPECT_EQ(odd.roiX0, 16u);
    EXPECT_EQ(odd.roiX1, 95u);
    EXPECT_EQ(mode3Line, 2u * 1868);
    EXPECT_EQ(mode0On, 0u);
    EXPECT_EQ(Camera::count("SplitPDEnable:Cannot turn on split PD"), 1u);
    EXPECT_GT(fullWrites, shortWrites);
    EXPECT_EQ(r.chip.reg(0x0254), 0);
    EXPECT_EQ(r.chip.reg(0x015A), 0x17);
}

// The image stream's record follows the mode StreamInfoSet names (the
// capture's configuration, asked before streaming), and a split-PD mode's
// split-PD configuration is refreshed for it; other modes leave that
// configuration, and a mode past the table changes nothing.
// While split PD is on the frame's timing counts its longer line (half of
// 0x015A-B's 6032 in mode 1), back to the mode's 2224 clocks when it is
// off; the second readout's least offset is the mode's scan rows + 145,
// none outside the SIFR modes.
TEST(Imx603SplitPd, TheLineTimeFollowsSplitPdAndTheSifrOffsetTheScanRows) {
    Camera c;
    Rig r(c);
    float on = 0, off = 0;
    uint32_t offsets[3] = {9, 9, 9};
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(1), 0u);
        s->SplitPDLineTimeUpdate(1);
        on = s->LineTimeGet();
        s->SplitPDLineTimeUpdate(0);
        off = s->LineTimeGet();
        offsets[0] = s->OffsetForSifrRDHeightGet(-1);
        offsets[1] = s->OffsetForSifrRDHeightGet(4);
        offsets[2] = s->OffsetForSifrRDHeightGet(0);
        delete s;
    });
    EXPECT_NEAR(on, 3016 * 1e6 / 1.02e9, 1e-4);
    EXPECT_NEAR(off, 2224 * 1e6 / 1.02e9, 1e-4);
    EXPECT_EQ(offsets[0], 2703u - 320u + 145u);
    EXPECT_EQ(offsets[1], 3023u + 145u);
    EXPECT_EQ(offsets[2], 0u);
}

TEST(Imx603SplitPd, StreamInfoSetRecordsTheModesReadoutSize) {
    Camera c;
    Rig r(c);
    struct Got {
        uint32_t width, height, modeWidth, modeHeight;
        uint8_t configured;
        uint32_t size;
    };
    std::vector<Got> got;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ConfigSet(0);
        for (const int32_t mode : {1, 0, 99}) {
            s->StreamInfoSet(&mode);
            sCImageSensorConfig m{};
            s->ConfigGet(static_cast<int16_t>(mode == 99 ? 0 : mode), &m);
            const sSensorDataTypeInfo& image = s->StreamInfoGet()->type[sSensorStreamInfo::kImage];
            got.push_back({image.width, image.height, m.width, m.height, s->SplitPd().configured, s->SplitPd().size});
        }
        delete s;
    });
    ASSERT_EQ(got.size(), 3u);
    for (const Got& g : got) {
        EXPECT_EQ(g.width, g.modeWidth);
        EXPECT_EQ(g.height, g.modeHeight);
    }
    EXPECT_NE(got[0].width * got[0].height, 0u);
    EXPECT_EQ(got[0].configured, 1u);  // mode 1 reads split PD
    EXPECT_GT(got[0].size, 0u);
    EXPECT_EQ(got[1].configured, 1u);  // mode 0 does not: kept
    EXPECT_EQ(got[1].size, got[0].size);
    EXPECT_EQ(Camera::count("StreamInfoSet: no mode 99"), 1u);
}

// What the capture's records carry of the record: the hardware
// information its size (u32 at 248) and packet (u16 at 252), the
// configuration record of the running mode its readout byte (150) and
// packet (u32 at 216); a mode without split PD carries none, another
// configuration than the running one whether it can.
TEST(Imx603SplitPd, TheCaptureRecordsCarryTheRunningModesSplitPDWords) {
    Camera c;
    Rig r(c);
    struct Got {
        uint32_t hwSize;
        uint16_t hwCount;
        uint8_t on, otherOn;
        uint32_t packet, recordSize;
    };
    std::vector<Got> got;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        for (const int mode : {1, 0}) {
            s->ConfigSet(mode);
            uint8_t hw[256], record[512], other[512];
            memset(hw, 0xEE, sizeof hw);
            memset(record, 0, sizeof record);
            memset(other, 0, sizeof other);
            SplitPDHwWordsWrite(*s, hw);
            SplitPDConfigWordsWrite(*s, -1, record);
            SplitPDConfigWordsWrite(*s, static_cast<int16_t>(mode == 1 ? 2 : 1), other);
            Got g{};
            memcpy(&g.hwSize, hw + 248, 4);
            memcpy(&g.hwCount, hw + 252, 2);
            g.on = record[150];
            g.otherOn = other[150];
            memcpy(&g.packet, record + 216, 4);
            g.recordSize = s->SplitPd().size;
            got.push_back(g);
        }
        delete s;
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_GT(got[0].hwSize, 0u);
    EXPECT_EQ(got[0].hwSize, got[0].recordSize);
    EXPECT_EQ(got[0].hwCount, 384u);
    EXPECT_EQ(got[0].on, 1u);
    EXPECT_EQ(got[0].packet, 384u);
    EXPECT_EQ(got[0].otherOn, 0u);
    // Mode 0 reads no side band: its record says none, while the sensor's
    // size stands (only a configuration that reads it out lays buffers),
    // and mode 1, not running, still says it can.
    EXPECT_EQ(got[1].hwSize, got[0].hwSize);
    EXPECT_EQ(got[1].hwCount, 384u);
    EXPECT_EQ(got[1].on, 0u);
    EXPECT_EQ(got[1].otherOn, 1u);
    EXPECT_EQ(got[1].packet, 0u);
}

// ---- the serial link

// A receiver whose polls answer as told.
class CTestLink : public CLPDP {
public:
    CTestLink() : CLPDP("LPDP", nullptr, nullptr) {}
    uint32_t DPRXCLaneClockRecoveryDonePoll(uint64_t, uint8_t lanes, uint32_t) const override {
        seenLanes = lanes;
        return recovery;
    }
    uint32_t DPRXCLaneLinkTrainDonePoll(uint64_t, uint8_t, uint32_t) const override { return 0; }
    uint32_t DPRXCInterLaneAlignDonePoll(uint64_t, uint32_t) const override { return 0; }
    uint32_t recovery = 0;
    mutable uint8_t seenLanes = 0;
};

TEST(Imx603Link, FastTrainingWithoutAuxAndTheLinkStates) {
    struct Case {
        int state, error;  // -1: as the model's training leaves them
        bool stuck;        // a lane that never locks
        uint32_t recovery, result;
    };
    const Case cases[] = {{-1, -1, false, 0, 0},  {-1, -1, true, 0, 1},   {0x44, 0, false, 0, 0},
                          {0x4C, 0, false, 0, 0}, {0x41, 0, false, 0, 1}, {0x4D, 3, false, 0, 1},
                          {-1, -1, false, 7, 7}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_lane_never_locks(k.stuck);
        if (k.state >= 0)
            r.chip.set_on_read([k](uint16_t reg, uint8_t& v) {
                if (reg == imx603::kLinkState) v = static_cast<uint8_t>(k.state);
                else if (reg == imx603::kLinkError) v = static_cast<uint8_t>(k.error);
                else return false;
                return true;
            });
        uint32_t result = 99;
        uint8_t lanes = 0;
        std::vector<uint32_t> levels;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            CTestLink link;
            link.recovery = k.recovery;
            s->ConfigSet(0);
            for (uint32_t mv : {260u, 275u, 0xFFFFu}) levels.push_back(s->SensorHsOutputLevelSet(mv));
            result = s->FastLinkTraining(&link);
            lanes = link.seenLanes;
            delete s;
        });
        EXPECT_EQ(result, k.result) << k.state << " " << k.error << " " << k.stuck;
        EXPECT_EQ(lanes, 3);
        EXPECT_EQ(r.chip.reg(imx603::kLinkStatus), 0x83);
        EXPECT_EQ(Camera::count("***** IMX603: Using AUX-LESS LPDP configuration *****"), 1u);
        EXPECT_TRUE(writesOf(r.chip, 0x05E3).empty());  // no AUX transaction
        EXPECT_EQ(Camera::count("IMX603 Man Fast Link Training Passed"), k.result == 0 ? 1u : 0u);
        EXPECT_EQ(levels, std::vector<uint32_t>({1, 0, 0}));
        EXPECT_EQ(Camera::count("LPDP output level == 0xFFFF: using default: 300 mV."), 1u);
    }
}

TEST(Imx603Link, HsCodesOnlyInsideTheirRange) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> low, high;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->SetHSOutputReg(199);
        low = writesOf(r.chip, imx603::kHsOutput);
        s->SetHSOutputReg(450);
        high = writesOf(r.chip, imx603::kHsOutput);
        delete s;
    });
    EXPECT_TRUE(low.empty());
    EXPECT_EQ(high, std::vector<uint8_t>({14}));
    EXPECT_EQ(r.chip.reg(imx603::kHsOutput + 1), 14);
    EXPECT_EQ(Camera::count("HsOutputVoltage Illegal voltage IMX603:sensorHsOutputVoltage: 199 mV"), 1u);
}

TEST(Imx603, FlashOutputPulseInLinesOfTheMode) {
    Camera c;
    Rig r(c);
    uint32_t sifrBytes = 0, plainBytes = 9;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ConfigSet(0);
        const float line = s->LineTimeGet();  // 2224 / 1020 us
        s->FlashOutPulseConfig(static_cast<uint32_t>(line * 101), static_cast<uint32_t>(line * 2.5f));
        s->FlashOutPulseConfig(static_cast<uint32_t>(line * 5000) + 1, static_cast<uint32_t>(line * 11));
        ZIV_scheduler_pause(3000);
        plainBytes = s->NonImageDataMaxSizeGet();
        s->ConfigSet(1);
        sifrBytes = s->NonImageDataMaxSizeGet();
        delete s;
    });
    const std::vector<uint8_t> widths = writesOf(r.chip, imx603::kFlashWidth);
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_EQ(r.chip.triple(imx603::kFlashWidth), 8u);  // 11 lines, down to a multiple of 4
    EXPECT_EQ(r.chip.triple(imx603::kFlashDelay), 5000u & 0x3FFFFC);
    EXPECT_EQ(r.chip.reg(imx603::kFlashEnable), 1);
    EXPECT_EQ(Camera::count("Delay time too long 5000 > 3822"), 1u);
    EXPECT_EQ(plainBytes, 0u);
    EXPECT_EQ(sifrBytes, (4224u / 8) * (4768u / 8) * 4);
}

// The full training reads the receiver's lane status through the AUX bridge.
TEST(Imx603Link, FullTrainingReadsTheLaneStatusThroughAux) {
    for (uint8_t status : {0x77, 0x33}) {
        Camera c;
        Rig r(c);
        r.chip.set_dpcd(0x202, status);
        r.run(
            [&](CSMBusController* bus) {
                CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
                ASSERT_NE(s, nullptr);
                s->ConfigSet(0);
                EXPECT_EQ(s->FullLinkTraining(), 0u);
                delete s;
            },
            20000000);
        EXPECT_EQ(r.chip.reg(imx603::kLinkStatus), 0x83);  // three lanes from the mode's code
        EXPECT_EQ(Camera::count("LPDP full link training had failed"), status == 0x77 ? 0u : 1u) << int(status);
    }
}

TEST(Imx603, LinkFrequencySifrRatioOrientationAndBinningGain) {
    Camera c;
    Rig r(c);
    uint32_t tooHigh = 0, low = 0, high = 0, refusedRatio = 9, orient = 9, first = 9, badFirst = 0;
    uint16_t gain64 = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX603* s = CImageSensorIMX603::IsAttached(bus, "IMX603", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ConfigSet(0);
        tooHigh = s->CurrAgileFreqArraySet(2);
        s->CurrAgileFreqArraySet(1);
        low = s->LinkFreqOverrideGet();
        s->CurrAgileFreqArraySet(0);
        high = s->LinkFreqOverrideGet();
        s->SifrSkipRatioSet(2);  // not a SIFR mode
        refusedRatio = s->SifrSkipRatioGet();
        orient = s->OrientationRegValGet(2);
        first = s->OrientationFirstPixGet(2);
        badFirst = s->OrientationFirstPixGet(4);
        s->InverseBinningGainFactorSet(64);
        gain64 = s->InverseBinningGainFactorGet();
        delete s;
    });
    EXPECT_EQ(tooHigh, 1u);
    EXPECT_EQ(low, 20750u);
    EXPECT_EQ(high, 45000u);
    EXPECT_EQ(refusedRatio, 0u);
    EXPECT_EQ(orient, 2u);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(badFirst, 4u);
    EXPECT_EQ(gain64, 1024);
}

}  // namespace
}  // namespace camtest
