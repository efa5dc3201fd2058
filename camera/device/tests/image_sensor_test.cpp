// The image-sensor base: register tables in bursts on the sensor model,
// exposure in time, custom settings, module data, the lens-shading grid,
// shutter and integration limits, serial numbers and CRC-8.
#include <cstring>
#include <string>

#include "camera/device/image_sensor.h"
#include "camera/tests/camera_rig.h"
#include "framework/pools/rtos_pool.h"

namespace camtest {
namespace {

// ExposureUpdate is the only override, so everything else these tests call runs the base's own
// code. lastLines keeps the argument, which shows what the base computed from an exposure time.
class CTestSensor : public CImageSensor {
public:
    using CImageSensor::CImageSensor;
    uint32_t ExposureUpdate(uint32_t lines) override {
        lastLines = lines;
        return 0;
    }
    uint32_t lastLines = 0;
};

TEST(ImageSensor, ATableGoesOutAsAQueuedBurstAndASynchronousWrite) {
    Camera c;
    // The seed differs from the expected 0, so the test can't pass if the body never gets to
    // assign it.
    uint32_t result = 9;
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        CTestSensor s("sensor", nullptr, nullptr, smb, 0x10, nullptr, false);
        // The first two addresses are consecutive and join into one write. The third leaves a gap,
        // so three entries make two transfers, each one the register address, high byte first,
        // followed by its data bytes.
        const sSensorRegister table[] = {{0x0100, 0x1A1}, {0x0101, 0x02}, {0x0200, 0x03}};
        result = s.sendSensorConfig(3, table);
        delete smb;
    });
    EXPECT_EQ(result, 0u);
    const auto& writes = c.board.sensor().writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (std::vector<uint8_t>{0x01, 0x00, 0xA1, 0x02}));  // low bytes only
    EXPECT_EQ(writes[1], (std::vector<uint8_t>{0x02, 0x00, 0x03}));
    EXPECT_EQ(c.board.sensor().reg(0x0101), 0x02);
}

TEST(ImageSensor, ExposureCustomSettingsAndLimits) {
    Camera c;
    uint32_t lines = 0, refused = 0, count = 0, shutter = 0, shortShutter = 0, nvmEnd = 9, nvm = 0, maxInt = 0;
    float xs[3] = {}, ys[1] = {7};
    uint8_t copy[4] = {};
    c.run([&] {
        CTestSensor s("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        // The clock must be set before the exposure time, which is converted with it: 100 clocks
        // per us x 10,000 us = 1,000,000. LineLengthSet comes only later, so the expected value
        // here is the plain clock count.
        s.PixelClockSet(100000000);
        s.ExposureTimeUpdate(10000);
        lines = s.lastLines;
        // Indices 0 to 63 fill every slot. The next call must answer 1 and leave the count at 64.
        for (uint16_t i = 0; i < 64; ++i) s.CustomSettingsSet(i, i);
        refused = s.CustomSettingsSet(64, 1);
        count = s.CustomSettingCount();
        s.LineLengthSet(2224);
        // The answer is a whole number of line lengths. 5000 / 2224 rounds down to 2 lines, giving
        // 4448, while 100 is less than one line and is raised to a single line, 2224.
        shutter = s.SensorShutterValueQuery(5000);
        shortShutter = s.SensorShutterValueQuery(100);
        static uint8_t module[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        s.ModuleDataSet(module, sizeof module);
        // The module holds 8 bytes, so offset 8 is its end and nothing is copied. From offset 6
        // only two bytes remain, so a request for 4 returns 2 and copies the values 7 and 8.
        nvmEnd = s.NVMDataGet(8, copy, 4, false);
        nvm = s.NVMDataGet(6, copy, 4, false);
        // Three points from 0 to 100 lie 100 / (3 - 1) = 50 apart. With one point that divisor
        // would be 0. ys starts at 7, so the 5 expected later proves that the call wrote it.
        s.PerModuleComputeUniformLSCGridPos(3, 1, 0, 100, 5, 50, xs, ys);
        sCImageSensorConfig cfg{};
        // The expected limit is 256,000,000 / 112 rounded down, so it varies inversely with the
        // minimum frame rate.
        cfg.minFrameRate = 112;
        maxInt = s.MaxIntegrationTimeGet(cfg);
    });
    EXPECT_EQ(lines, 1000000u);  // 10,000 us at 100 MHz, without the 32-bit overflow
    EXPECT_EQ(refused, 1u);      // the 65th is refused, the firmware goes on
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(shutter, 4448u);
    EXPECT_EQ(shortShutter, 2224u);
    EXPECT_EQ(nvmEnd, 0u);
    EXPECT_EQ(nvm, 2u);
    EXPECT_EQ(copy[0], 7);
    EXPECT_EQ(copy[1], 8);
    EXPECT_FLOAT_EQ(xs[1], 50.0f);
    EXPECT_FLOAT_EQ(xs[2], 100.0f);
    EXPECT_FLOAT_EQ(ys[0], 5.0f);  // a one-point grid: its start, no division by 0
    EXPECT_EQ(maxInt, 2285714u);
}

TEST(ImageSensor, SerialNumbersAndTheirCheckCharacter) {
    // The text is 16 digits and a check character, and result is 0 when the check passes and 1
    // when it fails. The text is still written in full on a failed check, so both are compared.
    struct Case {
        uint32_t a, b, c;
        const char* text;
        uint32_t result;
    };
    // The first two cases differ only in the third number and show the base: 33 is the single
    // digit Z, and 34 carries over to 10.
    const Case cases[] = {
        {0, 1, 34, "00000000001000010", 1},
        {0, 1, 33, "0000000000100000Z", 0},
        {0, 0, 0, "00000000000000000", 0},
    };
    std::vector<std::string> texts;
    std::vector<uint32_t> results;
    uint32_t small = 0, fromBytes = 9, past = 0;
    char bytesText[18] = {}, pastText[18] = {};
    Camera c;
    c.run([&] {
        for (const Case& k : cases) {
            char text[18] = {};
            results.push_back(CImageSensor::getSensorSerialNumString(text, sizeof text, k.a, k.b, k.c));
            texts.emplace_back(text);
        }
        // The text has 17 characters, so with its terminator it needs 18 bytes. A buffer of 17
        // must be refused.
        char tooSmall[17];
        small = CImageSensor::getSensorSerialNumString(tooSmall, sizeof tooSmall, 0, 0, 0);
        // The byte form holds the same three numbers, each with its most significant byte first.
        // The 1 at index 6 and the 33 at index 10 end the second and third numbers, so the text
        // equals that of the case 0, 1, 33.
        const uint8_t bytes[11] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 33};
        fromBytes = CImageSensor::getSensorSerialNumString(bytesText, sizeof bytesText, bytes);
        // A leading digit past the alphabet is '?', and fails the check.
        past = CImageSensor::getSensorSerialNumString(pastText, sizeof pastText, 0xFFFFFFFF, 0, 0);
    });
    ASSERT_EQ(texts.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(texts[i], cases[i].text);
        EXPECT_EQ(results[i], cases[i].result) << cases[i].text;
    }
    EXPECT_EQ(small, 1u);
    EXPECT_EQ(fromBytes, 0u);
    EXPECT_STREQ(bytesText, "0000000000100000Z");
    EXPECT_EQ(past, 1u);
    EXPECT_EQ(pastText[0], '?');
}

TEST(ImageSensor, CRC8MatchesTheReferenceImplementation) {
    // Values from python3-crcmod: mkCrcFun(0x1<poly>, initCrc=0, rev=False).
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const uint8_t transfer[] = {0x10, 0x30, 0x00, 0xBE, 0xEF};
    const uint8_t beef[] = {0xBE, 0xEF};
    EXPECT_EQ(CImageSensor::ComputeCRC8(check, sizeof check, 0x07), 0xF4);
    EXPECT_EQ(CImageSensor::ComputeCRC8(transfer, sizeof transfer, 0x07), 0x81);
    EXPECT_EQ(CImageSensor::ComputeCRC8(check, sizeof check, 0x31), 0xA2);
    EXPECT_EQ(CImageSensor::ComputeCRC8(beef, sizeof beef, 0x31), 0x13);
    // A null buffer answers 0 even though the length says 4.
    EXPECT_EQ(CImageSensor::ComputeCRC8(nullptr, 4, 0x07), 0);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The storage sections of a module, as the parsers would answer.
struct FakeSerial : CNVStorageSerialNumber {
    // Clearing this flag turns the same object into a section that fails validation, with all its
    // other answers unchanged.
    int valid = 1;
    int Validate() override { return valid; }
    int32_t GetModuleID() override { return 7; }
    const char* GetSerialNumString() override { return "ABCDEFGHJKLMNPQRSTUV"; }  // longer than the record holds
    int GetDate(stDate* d) override {
        *d = {2026, 12, 28};
        return 1;
    }
    int GetModuleConfig(stModuleConfig* c) override {
        // Each byte carries its own index, so an expected value tells which byte a field was
        // filled from.
        for (int i = 0; i < 7; ++i) c->bytes[i] = static_cast<uint8_t>(0x10 + i);
        return 1;
    }
    int32_t GetNVMRevision() override { return 3; }
};
// The scale factor acts as a shift: 2 multiplies a ratio by 4, so 100, 300 and 400 become 400,
// 1200 and 1600. The -1 must leave its entry at 0 and not become -4.
struct FakeColor : CNVStorageColorCal {
    int32_t mode = 1;
    int Validate() override { return 1; }
    int32_t GetMode() override { return mode; }
    uint32_t GetScaleFactor() override { return 2; }
    int32_t GetRgA() override { return 100; }
    int32_t GetBgA() override { return -1; }  // without data: not taken
    int32_t GetRgD50() override { return 300; }
    int32_t GetBgD50() override { return 400; }
};

TEST(ImageSensor, ModuleInformationComesFromTheSectionsThatValidate) {
    Camera c;
    sCImageSensorModuleInfo got{}, invalid{}, mode9{};
    c.run([&] {
        FakeSerial serial;
        FakeColor color;
        CTestSensor s("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        s.NVStorageInit(&serial, &color, nullptr, nullptr);
        got = s.ModuleInfo();
        // A fresh sensor is used because its module information starts empty, so anything found
        // there must come from this second NVStorageInit.
        CTestSensor t("other", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        serial.valid = 0;
        // The colour section still validates, but its mode is not one the base takes. One call
        // thus covers both refusals, and mode9 is a copy of the same result.
        color.mode = 9;
        t.NVStorageInit(&serial, &color, nullptr, nullptr);
        invalid = t.ModuleInfo();
        mode9 = invalid;
    });
    EXPECT_EQ(got.moduleId, 7u);
    EXPECT_STREQ(got.serial, "ABCDEFGHJKLMNPQRS");  // 17 characters and the terminator
    EXPECT_EQ(got.year, 2026);
    EXPECT_EQ(got.month, 12);
    EXPECT_EQ(got.day, 28);
    EXPECT_EQ(got.config0, 0x10);
    EXPECT_EQ(got.config1, 0x11);
    EXPECT_EQ(got.lensId, 0x12);
    EXPECT_EQ(got.irFilterId, 0x14);
    EXPECT_EQ(got.config6, 0x16);
    EXPECT_EQ(got.lensPresent, 1u);
    EXPECT_EQ(got.nvmRevision, 3u);
    EXPECT_EQ(got.colorCalMode, 1);
    EXPECT_EQ(got.colorCal[1][0], 400);
    EXPECT_EQ(got.colorCal[1][1], 0);
    EXPECT_EQ(got.colorCal[1][2], 1200);
    EXPECT_EQ(got.colorCal[1][3], 1600);
    EXPECT_EQ(got.colorCal[0][0], 0);
    EXPECT_EQ(invalid.moduleId, 0u);  // an invalid section changes nothing
    EXPECT_EQ(invalid.serial[0], 0);
    EXPECT_EQ(mode9.colorCalMode, 0);
    EXPECT_EQ(mode9.colorCal[1][0], 0);
}

TEST(ImageSensor, TheEventLogKeepsTheLast150AndDumpsFromTheOldest) {
    Camera c;
    uint32_t count = 0, oldest = 0;
    std::string empty, dump;
    c.run([&] {
        CTestSensor s("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        s.EventDump(false);
        empty = fwtest::gPrinted;
        // Two entries more than the log holds, so numbers 0 and 1 are overwritten. Each register
        // is 0x100 plus the entry's number, which identifies the survivors.
        for (uint32_t i = 0; i < 152; ++i) s.EventLog(5, 0x100 + i, i, i, 0);
        // The count is a running total that doesn't stop at 150. Event() takes such a running
        // number, so 152 - 150 = 2 is the oldest entry left, with register 0x102.
        count = s.EventCount();
        oldest = s.Event(count - 150).a;
        // The print buffer accumulates, so it is emptied to keep the first dump's text out of the
        // second.
        fwtest::gPrinted.clear();
        s.DbgLevelSet(20);
        s.EventDump(false);
        dump = fwtest::gPrinted;
    });
    EXPECT_NE(empty.find("No events issued so far."), std::string::npos);
    EXPECT_EQ(count, 152u);
    EXPECT_EQ(oldest, 0x102u);
    EXPECT_EQ(dump.find("[I2C_Write] \t-> reg: 0x100"), std::string::npos);  // overwritten
    EXPECT_NE(dump.find("sensor -2: [I2C_Write] \t-> reg: 0x102"), std::string::npos) << dump;
}

// Takes the semaphore without blocking until a try fails, so it returns the number of pending
// signals and leaves none for the next look.
int drain(volatile unsigned long* s) {
    int n = 0;
    while (ZIV_semaphore_try(ruzSemaphore(s)) == ZIV_ST_OK) ++n;
    return n;
}

TEST(ImageSensor, TheSimulatedCoreStreamsFramesAndEndsAHalfDoneOne) {
    Camera c;
    int starts = 0, ends = 0, dmas = 0, afterStop = 0, idle = 0;
    bool named = false;
    c.run([&] {
        volatile unsigned long* a = ruzPooledSemaphoreTake();
        volatile unsigned long* b = ruzPooledSemaphoreTake();
        volatile unsigned long* d = ruzPooledSemaphoreTake();
        // The last argument asks for the simulated core; the other tests pass false.
        auto* s = new CTestSensor("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, true);
        named = s->Core() && std::string(s->Core()->Name()) == "fakeSensorCore";
        // The order is frame start, frame end, DMA done. They are attached before streaming starts
        // so that no signal is missed.
        s->AttachSema(a, b, d);
        s->StreamingStartSimulate();
        // 5 ms to the first start, then a start or an end every half frame:
        // by 110 ms, starts at 5, 38, 72 and 105 ms, ends at 22, 55 and 88.
        // A look every millisecond sees each signal once.
        for (int ms = 0; ms < 110; ++ms) {
            ZIV_scheduler_pause(1000);
            starts += drain(a);
            ends += drain(b);
            dmas += drain(d);
        }
        s->StreamingStopSimulate();  // the frame started at 105 ms ends here
        // Ending the open frame gives one end and one DMA signal, hence 2. With them the four
        // starts are matched by four ends.
        afterStop = drain(b) + drain(d);
        // 100 ms is about three frame periods, long enough for a core that was still running to
        // signal.
        ZIV_scheduler_pause(100000);
        idle = drain(a) + drain(b) + drain(d);
        // The sensor goes first because it was given these semaphores; only then do they return to
        // the pool.
        delete s;
        ruzPooledSemaphoreGive(a);
        ruzPooledSemaphoreGive(b);
        ruzPooledSemaphoreGive(d);
    }, 1000000);
    EXPECT_TRUE(named);
    EXPECT_EQ(starts, 4);
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(dmas, 3);
    EXPECT_EQ(afterStop, 2);
    EXPECT_EQ(idle, 0);
}

TEST(TOFSensor, DefaultsAnswerNotSupported) {
    Camera c;
    uint32_t sync = 0, copy = 0, count = 9;
    c.run([&] {
        CTOFSensor* t = nullptr;
        struct CTof : CTOFSensor {
            using CTOFSensor::CTOFSensor;
            uint32_t ExposureUpdate(uint32_t) override { return 0; }
        } tof("tof", nullptr, nullptr, nullptr, 0x20, nullptr, false);
        // Calling through the base pointer shows that the defaults are reached by the interface
        // that callers use. The two operations answer 1 for not supported, and the count reads 0.
        t = &tof;
        sync = t->TriggerManualSync();
        copy = t->TofBankConfigCopy(0, 1);
        count = t->TofReadTbcCnt();
    });
    EXPECT_EQ(sync, 1u);
    EXPECT_EQ(copy, 1u);
    EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace camtest
