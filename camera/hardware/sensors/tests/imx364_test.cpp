// The IMX364 driver against its chip model: the probe by identity or by
// project id, the power sequence, the one mode's lists and timing, the
// gain codes, the link rate, the test patterns, the black level and the
// temperature.
#include <vector>

#include "camera/hardware/sensors/imx314_364/image_sensor_imx364.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "framework/pools/rtos_pool.h"
#include "sim/devices/imx364_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx364Sensor;

// The chip's bus address is fixed here, so a test supplies only its Camera. Each test builds the
// Camera first and the Rig on it, and reads the chip model through the Rig even after the run has
// ended.
struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, sim::Imx364Sensor::kAddress) {}
};

// Queued writes reach the part after the trigger returns.
void settle() { ZIV_scheduler_pause(2000); }

// With the defaults, neither the config nor a module record decides the probe, so it goes to the
// identity on the bus. The caller owns the sensor and deletes it inside the run.
CImageSensorIMX364* attach(CSMBusController* bus, uint8_t config = 0, const void* module = nullptr) {
    return CImageSensorIMX364::IsAttached(bus, "IMX364", nullptr, module, config, 0);
}

// Configs 11 and 70 are accepted and 12 refused without a transfer. With config 0, a record naming
// 0x314 is refused unread, while one naming 0x364, or no record, leads to the identity read. That
// wants 0x0314 but accepts 0x23 as the high byte, whereas 0x54 as the low byte is refused.
TEST(Imx364, ProbeByIdentityOrProjectId) {
    struct Case {
        uint8_t config, high, low;
        uint32_t moduleSensor;  // 0: no record
        bool found, busTraffic;
    };
    const Case cases[] = {
        {11, 0, 0, 0, true, false},      {70, 0, 0, 0, true, false},           {12, 0x03, 0x14, 0, false, false},
        {0, 0x03, 0x14, 0, true, true},  {0, 0x23, 0x14, 0, true, true},       {0, 0x03, 0x54, 0, false, true},
        {0, 0x04, 0x14, 0, false, true}, {0, 0x03, 0x14, 0x314, false, false}, {0, 0x03, 0x14, 0x364, true, true},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_identity(k.high, k.low);
        // The power flag and the error count start at values the checks reject, so a body that did
        // not run cannot pass.
        bool found = false, poweredAfter = true;
        uint32_t errors = 9;
        // The sensor id is the record's first word and the other fifteen are 0. A case without a
        // record passes null to the probe, not this zeroed array.
        uint32_t module[16] = {k.moduleSensor};
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX364* s = attach(bus, k.config, k.moduleSensor ? module : nullptr);
            found = s != nullptr;
            errors = bus->ErrorCountGet();
            // Read before the delete, so it shows the state the probe itself left, not one the
            // destructor made.
            poweredAfter = r.chip.powered();
            delete s;
        });
        EXPECT_EQ(found, k.found) << int{k.config} << " " << int{k.high};
        EXPECT_EQ(r.chip.transfers() != 0, k.busTraffic) << int{k.config} << " " << int{k.high};
        // A refused identity is an answer like any other, so it must not count as a bus error.
        EXPECT_EQ(errors, 0u);
        EXPECT_EQ(Camera::count("sensor IMX364 discovered"), k.found ? 1u : 0u);
        // The identity read holds the shutdown line low, raises the rails
        // and the clock, releases the line, and leaves the part down again.
        if (k.busTraffic) {
            EXPECT_EQ(r.lineLog, "-1+5+4+2+0+1-1-2-4-5-0") << int{k.high};
            EXPECT_FALSE(poweredAfter);
        }
    }
}

// Results are gathered inside the run and checked after it. A failed ASSERT leaves only the
// lambda, so the checks still run, against the starting values.
TEST(Imx364, TheOneModeItsListsAndItsTiming) {
    Camera c;
    Rig r(c);
    uint32_t refused = 0, kept = 9, longest = 0, shortest = 0, capped = 0, frame = 0, fast = 0, fastLines = 0;
    uint32_t slow = 0, slowLines = 0, width = 0, height = 0, bits = 0, length = 0;
    uint32_t lastAnalog = 0, analogEnd = 0;
    sSensorHDRInfo hdr{};
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX364* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->PowerOn();
        s->ConfigSet(0);
        lastAnalog = r.chip.reg(0x58E6);
        analogEnd = r.chip.reg(0xD40B);
        width = r.chip.word(0x0174);
        height = r.chip.word(0x0176);
        bits = r.chip.reg(0x0309);
        length = r.chip.word(0x0166);
        refused = s->ConfigSet(1);
        kept = static_cast<uint32_t>(s->CurrentConfigGet());
        // Exposure is given in clocks, 4216 to a line, so this asks for 5000 lines of a 1384-line
        // frame and is cut to the frame less 8.
        s->ExposureUpdate(4216 * 5000);
        settle();
        longest = r.chip.word(0x015E);
        // Far less than one line's clocks, yet the register must hold 1, not 0.
        s->ExposureUpdate(10);
        settle();
        shortest = r.chip.word(0x015E);
        // The new frame length counts for the limit: 3000 lines asked for in a 3000-line frame
        // give 3000 - 8 = 2992, not the 1376 of the old frame.
        s->ExposureWithTotalVUpdate(4216 * 3000, 3000);
        settle();
        capped = r.chip.word(0x015E);
        frame = r.chip.word(0x0166);
        fast = s->FrameRateSet(15344);
        fastLines = r.chip.word(0x0166);
        // Rates are in 1/256 frame per second. Lines times rate stays near 21.235 million, rounded
        // down: 15344 gives 1383.9, so 1383. A rate of 100 would need about 212,000 lines, more
        // than the 16-bit register holds, so 325 is answered, with 65338 lines.
        slow = s->FrameRateSet(100);
        slowLines = r.chip.word(0x0166);
        s->HDRConfigGet(0, &hdr);
        delete s;
    });
    // The start-up list ran to its end, then the 12-bit list.
    EXPECT_EQ(lastAnalog, 219u);
    EXPECT_EQ(analogEnd, 1u);
    EXPECT_EQ(width, 1920u);
    EXPECT_EQ(height, 1080u);
    EXPECT_EQ(bits, 12u);
    EXPECT_EQ(length, 1384u);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(kept, 0u);
    EXPECT_EQ(longest, 1376u);  // 1384 - 8
    EXPECT_EQ(shortest, 1u);
    EXPECT_EQ(capped, 2992u);
    EXPECT_EQ(frame, 3000u);
    EXPECT_EQ(fast, 15344u);
    EXPECT_EQ(fastLines, 1383u);
    EXPECT_EQ(slow, 325u);
    EXPECT_EQ(slowLines, 65338u);
    EXPECT_EQ(hdr.value, 256u);  // black level
    EXPECT_EQ(hdr.mode, 0u);
}

// After the reset the driver opens the manufacturer registers, and the
// start-up list opens them again with its own first four writes (0x30EB
// twice, 0x300A and 0x300B) before the analog block from 0x4050.
TEST(Imx364, TheStartUpListOpensWithTheWholeAccessCode) {
    Camera c;
    Rig r(c);
    std::vector<std::vector<uint8_t>> sent;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX364* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->PowerOn();
        // Marks where the power-on writes end, so that the list below starts with ConfigSet's
        // first transfer.
        const size_t before = r.chip.writes().size();
        s->ConfigSet(0);
        settle();
        sent.assign(r.chip.writes().begin() + static_cast<long>(before), r.chip.writes().end());
        delete s;
    });
    // Each entry is one transfer: two address bytes, then data. The last carries two data bytes,
    // so it fills 0x300A and 0x300B together, and three transfers make the four register writes.
    const std::vector<std::vector<uint8_t>> access = {{0x30, 0xEB, 0x05}, {0x30, 0xEB, 0x0C}, {0x30, 0x0A, 0xFF, 0xFF}};
    std::vector<std::vector<uint8_t>> want = {{0x01, 0x03, 0x01}};
    for (int twice = 0; twice < 2; ++twice) want.insert(want.end(), access.begin(), access.end());
    // Strictly greater, because the entry just past the seven expected transfers is read below.
    ASSERT_GT(sent.size(), want.size());
    EXPECT_EQ(std::vector<std::vector<uint8_t>>(sent.begin(), sent.begin() + static_cast<long>(want.size())), want);
    const std::vector<uint8_t>& analog = sent[want.size()];
    ASSERT_GE(analog.size(), 2u);
    EXPECT_EQ(analog[0] << 8 | analog[1], 0x4050);
}

TEST(Imx364, GainCodesAreQueuedOnlyWhenTheyChange) {
    struct Case {
        uint32_t gain, code, realised;
    };
    // The figures fit a code of 256 - 65536 / gain, to the nearest whole number, and a realised
    // gain of 65536 / (256 - code). 0x180 is 384: 85.3 becomes 85, and 65536 / 171 gives 383.
    // 0x900 would give 228 but stops at 224, which is 2048, or 8x.
    const Case cases[] = {{0x100, 0, 256}, {0x200, 128, 512}, {0x180, 85, 383}, {0x900, 224, 2048}};
    for (const Case& k : cases) {
        uint32_t realised = 0;
        EXPECT_EQ(CImageSensorIMX3x4::GainCode(k.gain, &realised), k.code) << k.gain;
        EXPECT_EQ(realised, k.realised) << k.gain;
    }
    Camera c;
    Rig r(c);
    uint32_t code = 0;
    size_t again = 9, afterStart = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX364* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->PowerOn();
        s->ConfigSet(0);
        s->AnalogGainUpdate(0x180);
        settle();
        code = r.chip.reg(0x0157);
        size_t n = r.chip.writes().size();
        s->AnalogGainUpdate(0x17F);  // the same code: nothing
        settle();
        again = r.chip.writes().size() - n;
        s->StreamingStart();  // forgets the code
        settle();
        // Counted afresh, since the stream start makes writes of its own that must not pass for
        // the gain's.
        n = r.chip.writes().size();
        s->AnalogGainUpdate(0x180);
        settle();
        afterStart = r.chip.writes().size() - n;
        delete s;
    });
    EXPECT_EQ(code, 85u);
    EXPECT_EQ(again, 0u);
    EXPECT_GT(afterStart, 0u);
}

TEST(Imx364, LinkRatePatternsBlackLevelAndTemperature) {
    Camera c;
    Rig r(c);
    uint32_t outOfRange = 0, divider = 0, multiplier = 0, colourBars = 0, solid = 9, off = 9, output = 0;
    uint32_t pumpAnswer = 9, pumpSelected = 9, pumpHz = 9;
    float idle = 1, streaming = 0, stopped = 0;
    int32_t first[5] = {}, second[5] = {};
    uint32_t words[5] = {}, pedestal[5] = {};
    std::vector<float> degrees;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX364* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->PowerOn();
        s->ConfigSet(0);
        outOfRange = s->MipiFreqConfigSet(1);
        // No charge pump: a selection answers 0 and changes nothing.
        pumpAnswer = s->ChargePumpFreqConfigSet(1);
        pumpSelected = s->ChargePumpFreqConfigGet();
        pumpHz = s->ChargePumpFreqGet();
        s->StreamingStart();
        // Cleared in the model, unseen by the driver: if the next call wrote the divider, it would
        // no longer read 0.
        r.chip.set_reg(0x0305, 0);
        s->MipiFreqConfigSet(0);  // the index in use: nothing written
        settle();
        divider = r.chip.reg(0x0305);
        multiplier = r.chip.word(0x030C);
        s->TestPatternSet(0, true);
        colourBars = r.chip.word(0x0600);
        s->TestPatternSet(2, true);
        solid = r.chip.word(0x0602);
        // An index with no pattern of its own, asked for with enable set, turns the pattern off.
        s->TestPatternSet(7, true);
        off = r.chip.word(0x0600);
        output = r.chip.reg(0xD589);
        // Big-endian signed values: -64 and 64 in the colour slots.
        const uint8_t four[14] = {0xFF, 0xC0, 0, 0, 0x00, 0x40, 0, 0, 0x00, 0x01, 0, 0, 0xFF, 0xFF};
        // The values lie four bytes apart from 0x0422: -64, 64, 1 and -1, with two unused bytes
        // between them.
        for (uint16_t i = 0; i < 14; ++i) r.chip.set_reg(static_cast<uint16_t>(0x0422 + i), four[i]);
        r.chip.set_reg(0x041A, 0x01);
        r.chip.set_reg(0x041B, 0x00);
        s->ReadBlackLevel(first, second, true, true, false);
        // The capture's slot reads all of both: the second reading is the
        // part's pedestal (256 at its twelve bits) untouched.
        static_cast<const CImageSensor*>(s)->ReadBlackLevel(words, pedestal);
        for (uint8_t raw : {0, 128, 255}) {
            r.chip.set_temperature(raw);
            degrees.push_back(s->SensorTemperatureReadTrigger());
        }
        streaming = degrees.back();
        s->StreamingStop();
        // A real reading of 0 would give -9, so the 96 expected below can only be the kept value.
        r.chip.set_temperature(0);
        stopped = s->SensorTemperatureReadTrigger();
        delete s;
        // Reached only if no ASSERT left the body early; the check of idle at the end relies on
        // it.
        idle = 0;
    });
    EXPECT_EQ(outOfRange, 1u);
    EXPECT_EQ(pumpAnswer, 0u);
    EXPECT_EQ(pumpSelected, 0u);
    EXPECT_EQ(pumpHz, 0u);
    EXPECT_EQ(divider, 0u);
    EXPECT_EQ(multiplier, 1500u);  // from the start-up list
    EXPECT_EQ(colourBars, 2u);
    EXPECT_EQ(solid, 0x3FFu);
    EXPECT_EQ(off, 0u);
    EXPECT_EQ(output, 31u);
    // Each pair of colours comes out swapped: the first register value, -64, lands in place 1 and
    // the second, 64, in place 0; likewise -1 before 1. The last place is the word at 0x041A,
    // 0x0100.
    EXPECT_EQ(Readings(first), (std::vector<int32_t>{64, -64, -1, 1, 256}));
    EXPECT_EQ(Readings(second), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint32_t>(words, words + 5), (std::vector<uint32_t>{64, 0xFFFFFFC0u, 0xFFFFFFFFu, 1, 256}));
    EXPECT_EQ(std::vector<uint32_t>(pedestal, pedestal + 5), (std::vector<uint32_t>{256, 256, 256, 256, 256}));
    // The figures fit raw * 105 / 255 - 9 with the fraction dropped: 128 gives 43.7, so 43.
    EXPECT_EQ(degrees, (std::vector<float>{-9, 43, 96}));
    EXPECT_EQ(streaming, 96.0f);
    EXPECT_EQ(stopped, 96.0f);  // not streaming: the last reading
    EXPECT_EQ(idle, 0);
}

// The capture's per-frame read is the same read, done before it returns:
// the frame's temperature is the part's, and the word is signalled at once.
TEST(Imx364, ThePerFrameTemperatureReadIsThePartsAndSignalsAtOnce) {
    Camera c;
    Rig r(c);
    float streaming = 0, stopped = 0, kept = 0;
    bool signalled = false, signalledStopped = false;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX364* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->PowerOn();
        s->ConfigSet(0);
        s->StreamingStart();
        volatile unsigned long* sema = ruzPooledSemaphoreTake();
        ASSERT_NE(sema, nullptr);
        r.chip.set_temperature(128);
        // Cleared first, so that the 1 found at the end was written by the read.
        r.chip.set_reg(0x0140, 0);
        streaming = s->SensorTemperatureReadTrigger(sema);
        // The try does not wait, so success means the signal came before the trigger returned. It
        // also takes the signal, which leaves the second try to prove a signal of its own.
        signalled = ZIV_semaphore_try(ruzSemaphore(sema)) == ZIV_ST_OK;
        kept = s->SensorTemperatureGet();
        s->StreamingStop();
        r.chip.set_temperature(255);
        // Signalled even with the stream stopped, or a caller waiting on the semaphore for this
        // frame would stay blocked.
        stopped = s->SensorTemperatureReadTrigger(sema);
        signalledStopped = ZIV_semaphore_try(ruzSemaphore(sema)) == ZIV_ST_OK;
        ruzPooledSemaphoreGive(sema);
        delete s;
    });
    EXPECT_EQ(streaming, 43.0f);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(kept, 43.0f);
    EXPECT_EQ(r.chip.reg(0x0140), 1u);  // the next conversion asked
    EXPECT_EQ(stopped, 43.0f);          // not streaming: nothing read
    EXPECT_TRUE(signalledStopped);
}

TEST(Imx364, SyncModesAtTheStreamStart) {
    struct Case {
        uint32_t mode, r012C, r40D5, r40D6;
    };
    // Mode 2 leaves 0x40D6 as it was (0xAA here).
    const Case cases[] = {{2, 3, 0, 0xAA}, {1, 2, 1, 14}, {0, 0, 0, 15}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        // A preset that no mode writes, so a register left alone differs from one written with 0.
        r.chip.set_reg(0x40D5, 0xAA);
        r.chip.set_reg(0x40D6, 0xAA);
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX364* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->PowerOn();
            s->ConfigSet(0);
            // The mode is chosen before the stream starts, and the registers are checked only
            // after the start's queued writes have settled.
            s->SetSyncMode(k.mode);
            s->StreamingStart();
            settle();
            delete s;
        });
        EXPECT_EQ(r.chip.reg(0x012C), k.r012C) << k.mode;
        EXPECT_EQ(r.chip.reg(0x40D5), k.r40D5) << k.mode;
        EXPECT_EQ(r.chip.reg(0x40D6), k.r40D6) << k.mode;
    }
}

}  // namespace
}  // namespace camtest
