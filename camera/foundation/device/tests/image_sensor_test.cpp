// The image-sensor base: register tables in bursts on the sensor model,
// exposure in time, custom settings, module data, the lens-shading grid,
// shutter and integration limits, serial numbers and CRC-8.
#include <cstring>
#include <string>
#include <vector>

#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/sensor_core.h"
#include "camera/foundation/device/tests/test_sensor.h"
#include "camera/tests/camera_rig.h"
#include "framework/pools/rtos_pool.h"

namespace camtest {
namespace {

// Registers with consecutive addresses share one bus write: 0x0100 and 0x0101 go out as a two-byte
// address, high byte first, followed by two data bytes. The gap to 0x0200 starts a second write
// with its own address.
TEST(ImageSensor, ATableGoesOutAsAQueuedBurstAndASynchronousWrite) {
    Camera c;
    // Seeded with a value the call is not expected to return, so a body that never stores a result
    // fails the check. The other tests seed their outputs the same way, with 9 where 0 is expected
    // and 0 where 1 is.
    uint32_t result = 9;
    // The body runs inside the rig and hands its results out through captured variables. The
    // checks follow once run has returned, so anything they need from a local of the body has to
    // be copied out first.
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        CTestSensor s("sensor", nullptr, nullptr, smb, 0x10, nullptr, false);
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

// A run of consecutive registers longer than the controller takes in one
// write goes out in writes it takes, every register reaching the part.
TEST(ImageSensor, ALongRunOfRegistersGoesOutInWritesTheControllerTakes) {
    Camera c;
    uint32_t result = 9;
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        CTestSensor s("sensor", nullptr, nullptr, smb, 0x10, nullptr, false);
        std::vector<sSensorRegister> table;
        // Addresses 0x2000 to 0x212B without a gap, so only the size limit can split the burst.
        // The values i + 1 run to 300, which no longer fits a byte; the last register therefore
        // also shows that the low byte is what goes out.
        for (uint16_t i = 0; i < 300; ++i)
            table.push_back({static_cast<uint16_t>(0x2000 + i), static_cast<uint16_t>(i + 1)});
        result = s.sendSensorConfig(table.size(), table.data());
        delete smb;
    });
    EXPECT_EQ(result, 0u);
    size_t bytes = 0;
    for (const auto& w : c.board.sensor().writes()) {
        // Two address bytes and at most 116 data bytes. 300 registers need at least three such
        // writes, for example 116 + 116 + 68.
        EXPECT_LE(w.size(), 2u + 116u);
        // Each write repeats a two-byte address, which is taken off so that the sum counts
        // register values alone. A register dropped or sent twice at a split would move the sum
        // away from 300.
        bytes += w.size() - 2;
    }
    EXPECT_EQ(bytes, 300u);
    EXPECT_EQ(c.board.sensor().reg(0x2000), 1);
    EXPECT_EQ(c.board.sensor().reg(0x2000 + 299), 300 & 0xFF);
}

TEST(ImageSensor, ExposureCustomSettingsAndLimits) {
    Camera c;
    uint32_t lines = 0, refused = 0, count = 0, shutter = 0, shortShutter = 0, nvmEnd = 9, nvm = 0, maxInt = 0;
    float xs[3] = {}, ys[1] = {7};
    uint8_t copy[4] = {};
    c.run([&] {
        CTestSensor s("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        s.PixelClockSet(100000000);
        // 10,000 us times 100,000,000 Hz is 10^12, which needs more than 32 bits before the
        // division by 1,000,000 brings it down to 1,000,000 pixel clocks. The line length is set
        // only further down, after this result has been taken.
        s.ExposureTimeUpdate(10000);
        lines = s.lastLines;
        // Fills all 64 places, so that the next call meets a full list. The count read after the
        // refusal must still be 64.
        for (uint16_t i = 0; i < 64; ++i) s.CustomSettingsSet(i, i);
        refused = s.CustomSettingsSet(64, 1);
        count = s.CustomSettingCount();
        s.LineLengthSet(2224);
        // Shutter values come back as whole lines of 2224 clocks: 5000 / 2224 is 2.25, so two
        // lines, 4448. A request of 100 is shorter than one line and is raised to a single line,
        // 2224.
        shutter = s.SensorShutterValueQuery(5000);
        shortShutter = s.SensorShutterValueQuery(100);
        // Static storage keeps the bytes alive beyond the sensor they are handed to.
        static uint8_t module[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        s.ModuleDataSet(module, sizeof module);
        // Offset 8 is just past the 8 module bytes, so nothing is copied and the answer is 0. From
        // offset 6 only two of the four requested bytes exist: the answer is 2, and the copy holds
        // 7 and 8.
        nvmEnd = s.NVMDataGet(8, copy, 4, false);
        nvm = s.NVMDataGet(6, copy, 4, false);
        // Three columns from 0 to 100 lie 100 / (3 - 1) = 50 apart, giving 0, 50 and 100. With a
        // single row that divisor would be 0, so the row takes its start value, 5; ys begins at 7
        // to show that it is written.
        s.PerModuleComputeUniformLSCGridPos(3, 1, 0, 100, 5, 50, xs, ys);
        sCImageSensorConfig cfg{};
        // The rate counts in 1/256 frame per second, so the longest integration is 1,000,000 * 256
        // / 112 = 2,285,714.28 us, cut to 2,285,714.
        cfg.minFrameRate = 112;
        maxInt = CImageSensor::MaxIntegrationTime(cfg);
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

// The text has 17 characters in base 34, so a buffer needs 18 bytes with the terminator. In the
// last digits 33 is the single character Z and 34 becomes 10. The result is 0 when the check
// passes and 1 when it fails, and a failed check still leaves the full text in the buffer.
TEST(ImageSensor, SerialNumbersAndTheirCheckCharacter) {
    struct Case {
        uint32_t a, b, c;
        const char* text;
        uint32_t result;
    };
    const Case cases[] = {
        {0, 1, 34, "00000000001000010", 1},
        {0, 1, 33, "0000000000100000Z", 0},
        {0, 0, 0, "00000000000000000", 0},
    };
    std::vector<std::string> texts;
    std::vector<uint32_t> results;
    uint32_t small = 0, fromBytes = 9, past = 0, fromParser = 9, noParser = 0;
    char bytesText[18] = {}, pastText[18] = {}, parserText[18] = {}, noParserText[18] = {};
    Camera c;
    c.run([&] {
        for (const Case& k : cases) {
            // A fresh zeroed buffer for each case keeps one case's characters from passing for the
            // next one's.
            char text[18] = {};
            results.push_back(CImageSensor::getSensorSerialNumString(text, sizeof text, k.a, k.b, k.c));
            texts.emplace_back(text);
        }
        // One byte short: 17 characters would fit, but not the terminator. The words 0, 0, 0 pass
        // the check in the table above, so the 1 returned here can come only from the size.
        char tooSmall[17];
        small = CImageSensor::getSensorSerialNumString(tooSmall, sizeof tooSmall, 0, 0, 0);
        // The expected text is that of the words 0, 1 and 33, so the bytes read most significant
        // first: the last four give 33, the four before them give 1, and three remain for the
        // first word.
        const uint8_t bytes[11] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 33};
        fromBytes = CImageSensor::getSensorSerialNumString(bytesText, sizeof bytesText, bytes);
        // Overrides two of the three build words. The first is left to the base class, and the
        // expected text needs it to be 0.
        struct Parser : CNVMParserBase {
            uint32_t GetBuildInfoAPS() override { return 1; }
            uint32_t GetBuildInfoFlex() override { return 33; }
        } parser;
        fromParser = CImageSensor::getSensorSerialNumString(parserText, sizeof parserText, &parser);
        // The cast picks the parser overload; a bare nullptr would fit the byte-pointer overload
        // just as well and be ambiguous.
        noParser = CImageSensor::getSensorSerialNumString(noParserText, sizeof noParserText,
                                                          static_cast<CNVMParserBase*>(nullptr));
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
    EXPECT_EQ(fromParser, 0u);
    EXPECT_STREQ(parserText, "0000000000100000Z");  // the build words (0, 1, 33) in their order
    EXPECT_EQ(noParser, 1u);                        // all ones: digits past the alphabet
    EXPECT_EQ(noParserText[0], '?');
}

// Both polynomials are run over the same nine-digit check string and over a second input, so a
// routine that ignored its polynomial argument would fail. The polynomials are passed without
// their top bit, as 0x07 and 0x31.
TEST(ImageSensor, CRC8MatchesTheReferenceImplementation) {
    // Values from python3-crcmod: mkCrcFun(0x1<poly>, initCrc=0, rev=False).
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const uint8_t transfer[] = {0x10, 0x30, 0x00, 0xBE, 0xEF};
    const uint8_t beef[] = {0xBE, 0xEF};
    EXPECT_EQ(CImageSensor::ComputeCRC8(check, sizeof check, 0x07), 0xF4);
    EXPECT_EQ(CImageSensor::ComputeCRC8(transfer, sizeof transfer, 0x07), 0x81);
    EXPECT_EQ(CImageSensor::ComputeCRC8(check, sizeof check, 0x31), 0xA2);
    EXPECT_EQ(CImageSensor::ComputeCRC8(beef, sizeof beef, 0x31), 0x13);
    // A null buffer gives 0 even with a length of 4, so the length alone must not lead to a read.
    EXPECT_EQ(CImageSensor::ComputeCRC8(nullptr, 4, 0x07), 0);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The storage sections of a module, as the parsers would answer.
struct FakeSerial : CNVStorageSerialNumber {
    // Can be changed between two uses, so one object serves as a valid section and later as an
    // invalid one.
    int valid = 1;
    int Validate() override { return valid; }
    int32_t GetModuleID() override { return 7; }
    const char* GetSerialNumString() override { return "ABCDEFGHJKLMNPQRSTUV"; }  // longer than the record holds
    int GetDate(stDate* d) override {
        *d = {2026, 12, 28};
        return 1;
    }
    int GetModuleConfig(stModuleConfig* c) override {
        // Consecutive values make each byte recognisable in the record: byte 2 must arrive as
        // lensId (0x12), byte 4 as irFilterId (0x14) and byte 6 as config6 (0x16). A shifted or
        // swapped copy shows at once.
        for (int i = 0; i < 7; ++i) c->bytes[i] = static_cast<uint8_t>(0x10 + i);
        return 1;
    }
    int32_t GetNVMRevision() override { return 3; }
};
// The mode selects the row of colorCal that is filled, here row 1. The scale factor 2 works as a
// shift by two places, so the values come out times 4: 100 gives 400, 300 gives 1200 and 400 gives
// 1600.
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
        // The two null sections are simply absent; what the other two supply must still arrive.
        s.NVStorageInit(&serial, &color, nullptr, nullptr);
        got = s.ModuleInfo();
        // A second sensor is needed because the first already holds the data of the valid
        // sections, which would hide whether the rejected ones write anything.
        CTestSensor t("other", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        serial.valid = 0;
        // The colour section still validates; it is the mode itself that is refused, leaving both
        // the mode and the values at 0.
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
        // Dumped before anything is logged, so an empty log must answer with its own message.
        s.EventDump(false);
        empty = fwtest::gPrinted;
        // Two more events than the log holds: numbers 0 and 1 are overwritten and 2 to 151 remain.
        for (uint32_t i = 0; i < 152; ++i) s.EventLog(5, 0x100 + i, i, i, 0);
        count = s.EventCount();
        // Events are addressed by their running number, not by their place in the log. 152 - 150 =
        // 2 is the oldest one left, and its value is 0x100 + 2. The dump prints the same number
        // behind the sensor's name.
        oldest = static_cast<uint32_t>(s.Event(count - 150).value);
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

TEST(ImageSensor, FrameAndDmaEventsKeepTheirWholeTimeAndAddresses) {
    Camera c;
    std::string frames, dma;
    c.run([&] {
        CConfigDrv::Instance(nullptr);  // 24 MHz time code
        CTestSensor s("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        // 4,800,000,000 ticks at 24 MHz. Cut to 32 bits this would be 505,032,704 ticks and print
        // as about 21 seconds instead of 200.
        const uint64_t at200s = 24000000ull * 200;  // past 32 bits
        s.EventLog(0, at200s, 9, 0, 0);
        // Both addresses are wider than 32 bits, so a narrowed field or print format would lose
        // their leading digit.
        s.EventLog(7, at200s, 12, 0x123456789ull, 0xABCDEF012ull);
        s.EventDump(false);
        frames = fwtest::gPrinted;
        fwtest::gPrinted.clear();
        // With true the dump leaves out the frame event and adds the addresses to the DMA event.
        // That event keeps its running number, 1, although it is the first one printed.
        s.EventDump(true);
        dma = fwtest::gPrinted;
        delete CConfigDrv::instance;
    });
    EXPECT_NE(frames.find("sensor -0:     [RVSync] \t->         ts: [200.000000] fc= 9\n"), std::string::npos)
        << frames;
    EXPECT_NE(frames.find("sensor -1:     [Dma_Cfg] \t->         ts: [200.000000] fc= 12\n"), std::string::npos);
    EXPECT_NE(dma.find("sensor -1: Dma_Cfg] \t-> DmaBase:0x123456789 Addr: 0xabcdef012 ts: [200.000000] fc= 12\n"),
              std::string::npos)
        << dma;
    EXPECT_EQ(dma.find("RVSync"), std::string::npos);
}

// Takes every signal pending on the semaphore without waiting and returns how many there were. The
// count is used up, so a second call right after it sees only newer signals.
int drain(volatile unsigned long* s) {
    int n = 0;
    while (ZIV_semaphore_try(ruzSemaphore(s)) == ZIV_ST_OK) ++n;
    return n;
}

TEST(ImageSensor, TheSimulatedCoreStreamsFramesAndEndsAHalfDoneOne) {
    Camera c;
    int starts = 0, ends = 0, dmas = 0, afterStop = 0, idle = 0;
    bool named = false;
    c.run(
        [&] {
            volatile unsigned long* a = ruzPooledSemaphoreTake();
            volatile unsigned long* b = ruzPooledSemaphoreTake();
            volatile unsigned long* d = ruzPooledSemaphoreTake();
            // The last argument is true here, and the sensor then has the simulated core whose
            // name is checked next. It is created on the heap so that it can be deleted before its
            // semaphores are returned.
            auto* s = new CTestSensor("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, true);
            named = s->Core() && std::string(s->Core()->Name()) == "fakeSensorCore";
            // The order decides the meaning: a is signalled at a frame's start, b at its end and d
            // for its DMA.
            s->AttachSema(a, b, d);
            s->StreamingStartSimulate();
            // Mode 0: 5 ms to the first start, 497 ms to its end, 3 ms to the
            // next start: starts at 5, 505 and 1005 ms, ends at 502 and 1002.
            // A look every millisecond sees each signal once.
            for (int ms = 0; ms < 1100; ++ms) {
                ZIV_scheduler_pause(1000);
                starts += drain(a);
                ends += drain(b);
                dmas += drain(d);
            }
            s->StreamingStopSimulate();  // the frame started at 1005 ms ends here
            // Stopping signals the end and the DMA of the unfinished frame once each, hence 2.
            // Someone waiting on either semaphore is released instead of being left with a start
            // that has no end.
            afterStop = drain(b) + drain(d);
            ZIV_scheduler_pause(100000);
            idle = drain(a) + drain(b) + drain(d);
            // The sensor goes before its semaphores: it stays attached to them, and once given
            // back they may be handed out to another user.
            delete s;
            ruzPooledSemaphoreGive(a);
            ruzPooledSemaphoreGive(b);
            ruzPooledSemaphoreGive(d);
        },
        3000000);
    EXPECT_TRUE(named);
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(dmas, 2);
    EXPECT_EQ(afterStop, 2);
    EXPECT_EQ(idle, 0);
}

TEST(TOFSensor, DefaultsAnswerNotSupported) {
    Camera c;
    uint32_t sync = 0, copy = 0, count = 9;
    c.run([&] {
        TestSensorOf<CTOFSensor> tof("tof", nullptr, nullptr, nullptr, 0x20, nullptr, false);
        // The calls go through the base type, so they reach the defaults a sensor gets when it
        // overrides nothing: 1 from the two operations and 0 from the counter.
        CTOFSensor* t = &tof;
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

namespace camtest {
namespace {

// Two modes: a full RAW12 one and a binned RAW14 HDR one, each with a
// register list that sets its frame and line lengths.
const sSensorRegister kMode0Regs[] = {{0x0160, 0x0B}, {0x0161, 0xB8}, {0x0162, 0x08}, {0x0163, 0xB0}, {0x0100, 1}};
// Mode 0 sets both bytes of each length: 0x0B and 0xB8 make 3000 lines, 0x08 and 0xB0 make 2224
// clocks. This list sets only the low bytes, so the missing high ones must count as 0, giving 32
// and 64.
const sSensorRegister kMode1Regs[] = {{0x0161, 0x20}, {0x0163, 0x40}};
// The queries below tie the second-to-last number of each configuration to a pixel depth: 2 gives
// 12 bits, 3 gives 14 and 15 gives 16. The 4 in the last record has no depth, so its largest pixel
// value is 0. The last two records carry no register list.
const sSensorConfigEntry kModes[] = {
    {{0x0586, 4032, 3024, 0, 0, 256, 30 << 8, 112, 8, 3000, 100000000, 0, 0, 0, 0, 0, {12, 34}, {0, 0}, 2, 0},
     kMode0Regs,
     5,
     "4032x3024 RAW12"},
    {{0x0586, 2016, 1512, 1, 1, 256, 60 << 8, 0, 4, 1600, 100000000, 1, 77, 0, 0, 0, {5, 6}, {0, 0}, 3, 0x4},
     kMode1Regs,
     2,
     "2016x1512 binned HDR"},
    {{0x0586, 1008, 756, 0, 1, 256, 30 << 8, 0, 4, 800, 100000000, 2, 0, 0, 0, 0, {0, 0}, {0, 0}, 15, 0},
     nullptr,
     0,
     "1008x756 RAW16"},
    {{0x0586, 1008, 756, 1, 1, 256, 30 << 8, 0, 4, 800, 100000000, 3, 0, 0, 0, 0, {0, 0}, {0, 0}, 4, 0},
     nullptr,
     0,
     "no such raw format"},
};

// Makes mode 1 the HDR mode, so that one sensor can show the ratio handling in a plain mode and in
// an HDR one.
struct CHdrSensor : CTestSensor {
    using CTestSensor::CTestSensor;
    uint32_t IsHDRConfiguration(int32_t index) const override { return index == 1; }
};

TEST(ImageSensor, ModeQueriesReadTheTableOfTheIndexOrTheCurrentMode) {
    Camera c;
    sSensorRect region{9, 9, 9, 9}, none{};
    sSensorHDRInfo hdr{};
    uint32_t regionMissing = 0, max12 = 0, max14 = 0, max16 = 0, maxNone = 9, eit = 0, maxInt = 0, maxIntNone = 9;
    uint32_t binned[3] = {}, sifr[2] = {}, pastTable = 9;
    uint32_t frame = 0, line = 0, frame1 = 0, line1 = 0, frameNone = 9, bracket = 0;
    uint16_t ro[2] = {}, roNone[2] = {9, 9};
    float lineUs = 0, minFrame = 0, readout = 0;
    int16_t before = 0;
    c.run([&] {
        CTestSensor s("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        s.ConfigTableSet(kModes, 4, 0x010203);
        before = s.CurrentConfigGet();
        // An index of -1 stands for the current mode. Before the first ConfigSet the current mode
        // is itself -1, so the query fails with 1.
        regionMissing = s.ImageDataRegionGet(-1, &none);  // no mode set yet
        s.ConfigSet(0);
        s.ImageDataRegionGet(-1, &region);
        max12 = s.PixelMaxValueGet(-1);
        max14 = s.PixelMaxValueGet(1);
        max16 = s.PixelMaxValueGet(2);
        maxNone = s.PixelMaxValueGet(3);
        s.HDRConfigGet(1, &hdr);
        eit = s.MinEITGet(-1);
        maxInt = s.MaxIntegrationTimeGet(-1);
        // Index 7 lies past the four records and answers 0, as a missing mode does in the other
        // queries too.
        maxIntNone = s.MaxIntegrationTimeGet(7);
        binned[0] = s.ConfigBinningModeGet(0), binned[1] = s.ConfigBinningModeGet(1);
        binned[2] = s.ConfigBinningModeGet(2);
        sifr[0] = s.SifrBinningFactorGet(0), sifr[1] = s.SifrBinningFactorGet(1);
        s.ScanWindowGet(-1, &frame, &line);
        s.ScanWindowGet(1, &frame1, &line1);
        // Either output may be null; the other is still written, here with 0 because the mode does
        // not exist.
        s.ScanWindowGet(7, &frameNone, nullptr);
        s.ReadOutOffsetGet(-1, &ro[0], &ro[1]);
        // Only -1 means the current mode. Any other negative index is a missing mode, and both
        // offsets are written as 0.
        s.ReadOutOffsetGet(-5, &roNone[0], &roNone[1]);
        s.PixelClockSet(100000000);
        // 5000 clocks at 100 MHz are 50 us a line. Mode 0's minimum frame time is then 3000 * 50 =
        // 150,000 us, and mode 1's readout 1512 * 50 = 75,600 us. The readout uses this set line
        // length, not the one in mode 1's register list.
        s.LineLengthSet(5000);
        lineUs = s.LineTimeGet();
        minFrame = s.MinFrameTimeGet(-1);
        readout = s.ReadOutTimeGet(1);
        bracket = s.GetMinVSizeForBracketing(1);
        CTestSensor two("two", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        two.ConfigTableSet(kModes, 2, 0);  // the table's third record is not this sensor's
        pastTable = two.GetMinVSizeForBracketing(2);
    });
    EXPECT_EQ(before, -1);
    EXPECT_EQ(regionMissing, 1u);
    EXPECT_EQ(region.x, 0u);
    EXPECT_EQ(region.y, 0u);
    EXPECT_EQ(region.width, 4032u);
    EXPECT_EQ(region.height, 3024u);
    EXPECT_EQ(max12, 4095u);
    EXPECT_EQ(max14, 16383u);
    EXPECT_EQ(max16, 65535u);
    EXPECT_EQ(maxNone, 0u);
    EXPECT_EQ(hdr.mode, 0u);
    EXPECT_EQ(hdr.ratio, 256u);
    EXPECT_EQ(hdr.value, 77u);
    EXPECT_EQ(hdr.maxLong, 16383u);
    EXPECT_EQ(hdr.maxShort, 16383u);
    EXPECT_EQ(eit, 8u);
    EXPECT_EQ(maxInt, 2285714u);
    EXPECT_EQ(maxIntNone, 0u);
    EXPECT_EQ(binned[0], 0u);
    EXPECT_EQ(binned[1], 1u);
    EXPECT_EQ(binned[2], 1u);  // vertical alone
    EXPECT_EQ(sifr[0], 1u);
    EXPECT_EQ(sifr[1], 2u);
    EXPECT_EQ(frame, 3000u);
    EXPECT_EQ(line, 2224u);
    EXPECT_EQ(frame1, 0x20u);  // only the low bytes are set
    EXPECT_EQ(line1, 0x40u);
    EXPECT_EQ(frameNone, 0u);
    EXPECT_EQ(ro[0], 12);
    EXPECT_EQ(ro[1], 34);
    EXPECT_EQ(roNone[0], 0);
    EXPECT_EQ(roNone[1], 0);
    EXPECT_FLOAT_EQ(lineUs, 50.0f);
    EXPECT_FLOAT_EQ(minFrame, 150000.0f);
    EXPECT_FLOAT_EQ(readout, 75600.0f);
    EXPECT_EQ(bracket, 1600u);
    EXPECT_EQ(pastTable, 0u);
}

TEST(ImageSensor, SelectionsGainsAndHdrRatiosKeepTheirLimits) {
    Camera c;
    uint32_t mipi[3] = {}, mipiNow = 9, agile[3] = {}, agileNow = 0, agilePrev = 0;
    uint32_t stopAt2[4] = {}, ae = 0, ok = 9;
    uint16_t plainRatio = 0, hdrRatio = 0, capped = 0;
    uint32_t wb = 0;
    c.run([&] {
        CHdrSensor s("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        s.ConfigTableSet(kModes, 2, 0);
        // Without a count set there is just one configuration, index 0, so 1 is refused. With a
        // count of 3 the indices 0 to 2 are accepted and 3 is not.
        mipi[0] = s.MipiFreqConfigSet(1);  // only one configuration
        s.MipiFreqConfigCountSet(3);
        mipi[1] = s.MipiFreqConfigSet(2);
        mipi[2] = s.MipiFreqConfigSet(3);
        mipiNow = s.MipiFreqConfigCurrent();
        s.AgileFreqArrayCountSet(4);
        agile[0] = s.CurrAgileFreqArraySet(2);
        // Selecting the same array again must not move the current index into the previous one, or
        // agilePrev would read 2. The refused index 4 that follows changes neither.
        agile[1] = s.CurrAgileFreqArraySet(2);  // no change: the previous stays 0
        agile[2] = s.CurrAgileFreqArraySet(4);
        agileNow = s.AgileFreqCurrent();
        agilePrev = s.AgileFreqPrevious();
        ok = s.AESettingsUpdate(1, 2, 3);
        // The call counters run on from the successful update before. Steps 1 and 2 are reached
        // both times and count 2, while step 3 stays at 1; the update reports the failure as 5.
        s.failAt = 2;
        ae = s.AESettingsUpdate(1, 2, 3);
        for (int i = 0; i < 4; ++i) stopAt2[i] = s.calls[i];
        s.ConfigSet(0);
        // Mode 0 is not an HDR mode, so the ratio set here has no effect and 256, which stands for
        // 1:1, is read back.
        s.HdrRatioSet(1000);
        plainRatio = s.HdrRatioGet();
        // Four bits of extra depth allow a ratio of 16, and 16 * 256 = 4096. So 3000 is kept as it
        // is and 100,000 is cut to 4096.
        s.ConfigSet(1);  // RAW14 over RAW10: at most 2^12
        s.UpdateHdrRatio(3000);
        hdrRatio = s.HdrRatioGet();
        s.UpdateHdrRatio(100000);
        capped = s.HdrRatioGet();
        // The two values share one 32-bit word, the first in its upper half.
        s.UpdateHdrWB(0x1234, 0x5678);
        wb = s.HdrWBGet();
    });
    EXPECT_EQ(mipi[0], 1u);
    EXPECT_EQ(mipi[1], 0u);
    EXPECT_EQ(mipi[2], 1u);
    EXPECT_EQ(mipiNow, 2u);  // a refused index keeps the choice
    EXPECT_EQ(agile[0], 0u);
    EXPECT_EQ(agile[1], 0u);
    EXPECT_EQ(agile[2], 1u);
    EXPECT_EQ(agileNow, 2u);
    EXPECT_EQ(agilePrev, 0u);
    EXPECT_EQ(ok, 0u);
    EXPECT_EQ(ae, 5u);
    EXPECT_EQ(stopAt2[1], 2u);
    EXPECT_EQ(stopAt2[2], 2u);
    EXPECT_EQ(stopAt2[3], 1u);  // the failed exposure stops before the digital gain
    EXPECT_EQ(plainRatio, 256);
    EXPECT_EQ(hdrRatio, 3000);
    EXPECT_EQ(capped, 4096);
    EXPECT_EQ(wb, 0x12345678u);
}

TEST(ImageSensor, RegisterSearchTakesTheFirstMatchOrTheFallback) {
    const sSensorRegister list[] = {{0x0202, 0x1AB}, {0x0203, 0x05}, {0x0202, 0x77}};
    // The second member of each query is its fallback, used for a register the list lacks when the
    // last argument of the search is true. 0x0202 occurs twice in the list, and the first entry
    // wins: 0x1AB gives 0xAB, never 0x77.
    const sSensorRegisterQuery queries[] = {{0x0202, 0xEE}, {0x0300, 0xDD}, {0x0203, 0xCC}};
    struct Case {
        const sSensorRegister* list;
        uint32_t length;
        bool keep;
        uint8_t expect[3];
    };
    const Case cases[] = {
        {list, 3, true, {0xAB, 0xDD, 0x05}},
        {list, 3, false, {0xAB, 0x11, 0x05}},  // unmatched: left as it was
        {nullptr, 0, true, {0xEE, 0xDD, 0xCC}},
        {list, 0, false, {0x11, 0x11, 0x11}},
    };
    Camera c;
    std::vector<std::vector<uint8_t>> got;
    c.run([&] {
        CTestSensor s("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        for (const Case& k : cases) {
            // 0x11 is neither a list value nor a fallback, so a byte still holding it was not
            // written.
            uint8_t out[3] = {0x11, 0x11, 0x11};
            s.RegisterListSearch(queries, 3, k.list, k.length, out, k.keep);
            got.emplace_back(out, out + 3);
        }
        s.RegisterListSearch(queries, 3, list, 3, nullptr, true);  // nowhere to write: nothing done
        s.RegisterListSearch(nullptr, 3, list, 3, nullptr, true);
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(got[i], std::vector<uint8_t>(cases[i].expect, cases[i].expect + 3)) << "case " << i;
}

// Names a frame counter register, which CTestSensor by itself does not, so both outcomes of
// GetFrameCount can be tried.
struct CCountingSensor : CTestSensor {
    using CTestSensor::CTestSensor;
    uint16_t GetFrameCntRegAddr() const override { return 0x0005; }
};

TEST(ImageSensor, QueuedTablesAndTheFrameCounterGoOverTheBus) {
    Camera c;
    uint32_t queued = 9, count = 0, absent = 0, none = 0;
    std::vector<uint8_t> rewritten;
    c.board.sensor().set_reg(0x0005, 0x2A);
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        CCountingSensor s("sensor", nullptr, nullptr, smb, 0x10, nullptr, false);
        // Not const, unlike the table of sendSensorConfig: the queued call rewrites the entries in
        // place into address and data bytes. The table no longer holds register pairs afterwards
        // and cannot be sent a second time as it is.
        sSensorRegister table[] = {{0x0100, 0x1A1}, {0x0101, 0x02}, {0x0200, 0x03}};
        queued = s.sendSensorConfigQueued(3, table);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(table);
        rewritten.assign(bytes, bytes + 4);
        count = s.GetFrameCount();
        // Nothing answers at address 0x11. The failed read gives all ones, the same answer as from
        // a sensor without a counter register, so callers cannot tell the two apart by value.
        CCountingSensor gone("gone", nullptr, nullptr, smb, 0x11, nullptr, false);
        absent = gone.GetFrameCount();
        CTestSensor plain("plain", nullptr, nullptr, smb, 0x10, nullptr, false);
        plain.DbgLevelSet(20);
        none = plain.GetFrameCount();
        delete smb;
    });
    EXPECT_EQ(queued, 0u);
    const auto& writes = c.board.sensor().writes();
    // ASSERT rather than EXPECT, since indexing a shorter list below would read past its end. More
    // than two writes are accepted because frame counter reads follow the table on the same bus.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], (std::vector<uint8_t>{0x01, 0x00, 0xA1, 0x02}));
    EXPECT_EQ(writes[1], (std::vector<uint8_t>{0x02, 0x00, 0x03}));
    EXPECT_EQ(rewritten, (std::vector<uint8_t>{0x01, 0x00, 0xA1, 0x02}));  // the first burst in its bus form
    EXPECT_EQ(count, 0x2Au);
    EXPECT_EQ(absent, 0xFFFFFFFFu);
    EXPECT_EQ(none, 0xFFFFFFFFu);
    EXPECT_NE(fwtest::gPrinted.find("GetFrameCount not implemented for plain"), std::string::npos);
}

TEST(ImageSensor, TheTablePrintAndInfoNameWhatTheSensorHolds) {
    Camera c;
    std::string noTable, table, info;
    uint16_t refused = 0;
    sCImageSensorConfig copied{};
    c.run([&] {
        CTestSensor s("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        // Function 12 prints the configuration table. Called before one is set, it has to print
        // its message instead of following a null table.
        s.SpecialFn(12, 0, 0, 0);
        noTable = fwtest::gPrinted;
        fwtest::gPrinted.clear();
        // The version is packed one byte to a part, so 0x010203 prints as v1.2.3.
        s.ConfigTableSet(kModes, 2, 0x010203);
        s.SpecialFn(12, 0, 0, 0);
        table = fwtest::gPrinted;
        s.DbgLevelSet(10);
        // Answers 0xFFFF, yet still copies the given configuration out, as the width of 2016
        // shows.
        refused = s.IsContextSwitchRequired(&kModes[1].config, &copied);
        s.ConfigSet(0);
        s.PixelClockSet(100000000);
        s.LineLengthSet(5000);
        // Replaces mode 0's own 3000 lines in the figures below: 4000 lines of 50 us are 200,000
        // us a frame, or 5.0 frames a second. Reading out 3024 lines takes 151,200 us, which
        // leaves 48,800 us of vertical blanking.
        s.FrameLengthSet(4000);
        fwtest::gPrinted.clear();
        s.Info();
        info = fwtest::gPrinted;
    });
    EXPECT_NE(noTable.find("sensor: pCfgRegSettings must point to active sensor config table."), std::string::npos);
    EXPECT_NE(table.find("**** Sensor ID: 586, Config Version: v1.2.3 ****\n"), std::string::npos) << table;
    EXPECT_NE(table.find("Cfg0:\t4032x3024 RAW12\n"), std::string::npos);
    EXPECT_NE(table.find("Cfg1:\t2016x1512 binned HDR\n"), std::string::npos);
    EXPECT_EQ(refused, 0xFFFF);
    EXPECT_EQ(copied.width, 2016);
    EXPECT_NE(info.find("  TotalH: 5000, microsecondPerHLine (us) 50.0"), std::string::npos) << info;
    EXPECT_NE(info.find("  TotalV: 4000, OneFrameTime (us) 200000.0"), std::string::npos);
    EXPECT_NE(info.find("  ReadOutTime (us): 151200.0"), std::string::npos);
    EXPECT_NE(info.find("VBlank (us) 48800.0"), std::string::npos);
    EXPECT_NE(info.find("  Frame rate 5.0"), std::string::npos);
}

}  // namespace
}  // namespace camtest
