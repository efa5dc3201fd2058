// The IMX248 driver against its chip model: the probe by identity or by
// the module storage's configuration byte, the one mode's timing, the
// test patterns, the temperature reads and the lens shading taken from the
// module storage.
#include <string.h>

#include <vector>

#include "camera/hardware/sensors/imx248/image_sensor_imx248.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx248_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx248Sensor;

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, sim::Imx248Sensor::kAddress) {}
};

// Queued writes reach the part after the trigger returns.
void settle() { ZIV_scheduler_pause(2000); }

// Attaches with the probe's optional inputs left out by default: configuration byte 0 sends the
// probe to the identity registers. The caller owns the returned sensor and deletes it inside the
// run, while the bus still exists. A refused probe gives null.
CImageSensorIMX248* attach(CSMBusController* bus, uint8_t config = 0, const void* module = nullptr) {
    return CImageSensorIMX248::IsAttached(bus, "IMX248", nullptr, module, config, 0);
}

TEST(Imx248, ProbeByConfigurationByteOrIdentity) {
    struct Case {
        uint8_t config, high, low;
        uint32_t moduleSensor;  // 0: no record
        bool found, busTraffic;
    };
    // Bytes 42, 1 and 69 are accepted without touching the bus, and 38 is refused although the
    // identity would match. With byte 0 the identity decides: 0x0248 and 0x1248 pass, so the top
    // four bits do not count, while 0x0348 fails. A module record naming 0x356 refuses before the
    // bus is used; one naming 0x248 lets the identity read go ahead.
    const Case cases[] = {
        {42, 0, 0, 0, true, false},      {38, 0x02, 0x48, 0, false, false},    {1, 0, 0, 0, true, false},
        {69, 0, 0, 0, true, false},      {0, 0x02, 0x48, 0, true, true},       {0, 0x12, 0x48, 0, true, true},
        {0, 0x03, 0x48, 0, false, true}, {0, 0x02, 0x48, 0x356, false, false}, {0, 0x02, 0x48, 0x248, true, true},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_identity(k.high, k.low);
        bool found = false;
        // Starts at a value no passing run leaves, so a run that never reached the read fails the
        // check for zero.
        uint32_t errors = 9;
        uint32_t module[16] = {k.moduleSensor};
        r.run([&](CSMBusController* bus) {
            // A case with moduleSensor 0 passes a null record, not a record whose first word is
            // zero.
            CImageSensorIMX248* s = attach(bus, k.config, k.moduleSensor ? module : nullptr);
            found = s != nullptr;
            errors = bus->ErrorCountGet();
            delete s;
        });
        EXPECT_EQ(found, k.found) << int{k.config} << " " << int{k.high};
        EXPECT_EQ(r.chip.transfers() != 0, k.busTraffic) << int{k.config} << " " << int{k.high};
        EXPECT_EQ(errors, 0u);
        // An identity read powers the part up and down again.
        if (k.busTraffic) {
            EXPECT_EQ(r.lineLog, "+5+4+2+0+1-1-2-4-5-0") << int{k.high};
        }
    }
    // A part that does not answer is no bus fault.
    Camera c;
    Rig r(c);
    r.chip.set_powered(false);
    uint32_t errors = 9;
    bool found = true;
    r.run([&](CSMBusController* bus) {
        // The probe drives the power lines itself, so their pointer to the chip is cleared first
        // and the part stays unpowered as set above.
        SensorLines<Chip>::instance->chip = nullptr;
        CImageSensorIMX248* s = attach(bus);
        found = s != nullptr;
        errors = bus->ErrorCountGet();
        delete s;
    });
    EXPECT_FALSE(found);
    EXPECT_EQ(errors, 0u);
}

TEST(Imx248, ExposureFrameLengthAndRateInTheOneMode) {
    Camera c;
    Rig r(c);
    uint32_t longest = 0, shortest = 0, idle = 9, idleLength = 0, fast = 0, fastWord = 0, slow = 0, slowLength = 0;
    // Results whose good answer is 0 start at 9, so a call that was skipped cannot pass for a
    // success.
    uint32_t streamed = 9, streamedLength = 0, streamedWord = 0, refused = 0, kept = 9, got = 9;
    sCImageSensorConfig row{};
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX248* s = attach(bus);
        // ASSERT_NE returns from this lambda only. The checks after the run still execute and fail
        // on the starting values.
        ASSERT_NE(s, nullptr);
        s->PowerOn();
        s->ConfigSet(0);
        // One line is 1428 exposure units here, so this asks for 1000 lines; the driver holds it
        // to 8 lines short of the 896-line frame.
        s->ExposureUpdate(1428 * 1000);
        settle();
        longest = r.chip.word(0x015A);
        // Far less than one line, which must round up to 1 and not down to 0.
        s->ExposureUpdate(100);
        settle();
        shortest = r.chip.word(0x015A);
        // Spoils the frame length register. 896 is 0x0380, so with 0x12 in either byte the word
        // can read 896 again only if FrameRateSet has really written it.
        r.chip.set_reg(0x0160, 0x12);
        idle = s->ExposureWithTotalVUpdate(1428 * 500, 1000);  // not streaming: nothing
        settle();
        idleLength = s->TotalVSizeGet();
        fast = s->FrameRateSet(10000);
        // Read without settle, so the rate change must have reached the part by the time
        // FrameRateSet returns, unlike the exposure writes above.
        fastWord = r.chip.word(0x0160);
        slow = s->FrameRateSet(0);
        slowLength = s->TotalVSizeGet();
        s->FrameRateSet(7672);
        s->StreamingStart();
        streamed = s->ExposureWithTotalVUpdate(1428 * 2000, 1001);
        settle();
        streamedLength = s->TotalVSizeGet();
        streamedWord = r.chip.word(0x0160);
        refused = s->ConfigSet(1);
        kept = static_cast<uint32_t>(s->CurrentConfigGet());
        got = s->ConfigGet(0, &row);
        delete s;
    });
    EXPECT_EQ(longest, 888u);  // 896 - 8
    EXPECT_EQ(shortest, 1u);
    EXPECT_EQ(idle, 0u);
    EXPECT_EQ(idleLength, 896u);
    EXPECT_EQ(fast, 7672u);
    EXPECT_EQ(fastWord, 896u);  // 897, even
    // A rate of 0 is raised to 256. Both limits fit one line rate: 256 x 26890 = 6883840, and
    // divided by 7672 that gives 897.3, cut to 897 lines.
    EXPECT_EQ(slow, 256u);
    EXPECT_EQ(slowLength, 26890u);
    EXPECT_EQ(streamed, 0u);
    // The driver keeps the odd length it was given, and only the register word is made even: 1001
    // is kept, 1000 is written.
    EXPECT_EQ(streamedLength, 1001u);
    EXPECT_EQ(streamedWord, 1000u);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(kept, 0u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(row.width, 1296u);
    EXPECT_EQ(row.height, 736u);
    EXPECT_EQ(row.maxFrameRate, 7672u);
}

TEST(Imx248, GainsAndTestPatterns) {
    Camera c;
    Rig r(c);
    std::vector<uint32_t> patterns;
    uint32_t gain = 0, gain2 = 0, code = 0, digital = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX248* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->PowerOn();
        gain = s->SensorAnalogGainQuery(512);
        gain2 = s->SensorAnalogGainQuery(65535);
        s->AnalogGainUpdate(4096);
        s->DigitalGainUpdate(0x0180);
        settle();
        code = r.chip.reg(0x0157);
        digital = r.chip.word(0x0158);
        // Patterns 0, 1 and 6 map to register words 2, 4 and 7. Pattern 9 is unknown and gives 0,
        // the same word as switching the pattern off.
        for (uint32_t p : {0u, 1u, 6u, 9u}) {
            s->TestPatternSet(p, true);
            patterns.push_back(r.chip.word(0x0600));
        }
        s->TestPatternSet(1, false);
        patterns.push_back(r.chip.word(0x0600));
        delete s;
    });
    EXPECT_EQ(gain, 512u);
    // The figures fit gain = 65536 / (256 - code): code 224 gives 65536 / 32 = 2048, and a gain of
    // 4096 would need 256 - 16 = 240.
    EXPECT_EQ(gain2, 2048u);  // code 224 at most
    EXPECT_EQ(code, 224u);    // 4096 asks for code 240
    EXPECT_EQ(digital, 0x0180u);
    EXPECT_EQ(patterns, (std::vector<uint32_t>{2, 4, 7, 0, 0}));
}

TEST(Imx248, TemperatureStreamingAndPolled) {
    struct Case {
        bool streaming, stuck;
        uint8_t result;
        float degrees;
    };
    // Bit 7 of the result marks a finished conversion and the low seven bits are the degrees: 0x99
    // is 0x80 + 25, while 0x19 lacks the mark and is refused. 80 is the highest reading accepted
    // and 81 is refused. The stuck case must give up with -999 instead of polling forever.
    const Case cases[] = {{true, false, 0x99, 25.0f},        {true, false, 0x19, -999.0f},
                          {false, false, 0x99, 25.0f},       {false, true, 0x99, -999.0f},
                          {true, false, 0x80 | 81, -999.0f}, {true, false, 0x80 | 80, 80.0f}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_temperature(k.result);
        r.chip.set_temperature_stuck(k.stuck);
        float degrees = 0, kept = 0;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX248* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->PowerOn();
            if (k.streaming) s->StreamingStart();  // starts the first conversion
            degrees = s->SensorTemperatureReadTrigger();
            kept = s->SensorTemperatureGet();
            delete s;
        });
        EXPECT_EQ(degrees, k.degrees) << int{k.result} << k.streaming << k.stuck;
        EXPECT_EQ(kept, k.degrees > 0 ? k.degrees : 0.0f);           // a bad reading keeps the last good value
        EXPECT_EQ(Camera::count("ERR: "), k.degrees > 0 ? 0u : 1u);  // a bad reading is an error line
    }
}

// The part reads no optical black: the capture's slot answers both
// readings with the mode's pedestal (64 at ten bits, what its frames
// carry) and touches no register, so the stages take the pedestal off.
TEST(Imx248, TheBlackReadingsAreTheModesPedestal) {
    Camera c;
    Rig r(c);
    // Zeroed first, so finding 64 in each of the five entries shows that the call filled them all.
    uint32_t first[5] = {}, second[5] = {};
    size_t before = 0, after = 0;
    sCImageSensorConfig row{};
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX248* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->PowerOn();
        ASSERT_EQ(s->ConfigGet(0, &row), 0u);
        // The two counts enclose only the black level call, so the traffic of power-on is left out
        // of the comparison.
        before = r.chip.transfers();
        static_cast<const CImageSensor*>(s)->ReadBlackLevel(first, second);
        after = r.chip.transfers();
        delete s;
    });
    EXPECT_EQ(std::vector<uint32_t>(first, first + 5), std::vector<uint32_t>(5, 64u));
    EXPECT_EQ(std::vector<uint32_t>(second, second + 5), std::vector<uint32_t>(5, 64u));
    EXPECT_EQ(row.blackLevel, 64u);
    EXPECT_EQ(after, before);
}

// Module storage in which only the first configuration byte carries information; it picks between
// scaling and copying the shading planes.
struct FakeSerial : CNVStorageSerialNumber {
    uint8_t config = 0;
    int Validate() override { return 1; }
    int32_t GetModuleID() override { return -1; }
    const char* GetSerialNumString() override { return nullptr; }
    int GetDate(stDate*) override { return 0; }
    int GetModuleConfig(stModuleConfig* c) override {
        *c = {};
        c->bytes[0] = config;
        return 1;
    }
    int32_t GetNVMRevision() override { return -1; }
};

// Four planes of 13 x 9 points, held in the order the driver's table has them: green-red from 0,
// red from 117, blue from 234 and green-blue from 351.
struct FakeShading : CNVStorageLscTable {
    uint8_t planes[4][117];
    bool present = true;
    int Validate() override { return 1; }
    bool Present() const override { return present; }
    const uint8_t* GetGreenRed() const override { return planes[0]; }
    const uint8_t* GetRed() const override { return planes[1]; }
    const uint8_t* GetBlue() const override { return planes[2]; }
    const uint8_t* GetGreenBlue() const override { return planes[3]; }
};

// Configuration byte 38 scales the planes by the factor tables (truncated);
// another byte copies them; no storage is no table.
TEST(Imx248, LensShadingFromTheModuleStorage) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> scaled(468), copied(468);
    uint8_t validScaled = 9, validCopied = 9, validNone = 9, validAbsent = 9;
    float xs[13] = {}, ys[9] = {};
    uint32_t columns = 0, rows = 0, bytes = 0;
    r.run([&](CSMBusController* bus) {
        FakeShading lsc;
        for (int p = 0; p < 4; ++p)
            for (int k = 0; k < 117; ++k) lsc.planes[p][k] = static_cast<uint8_t>(100 + p * 20 + k % 13);
        lsc.planes[1][0] = 200;
        lsc.planes[1][4] = 255;  // factor 1.0191: past a byte
        FakeSerial serial;
        CImageSensorIMX248* s = attach(bus, 42);
        ASSERT_NE(s, nullptr);
        // No storage has been handed over yet, so the answer must be 0. Null axis pointers are
        // accepted.
        s->PerModuleLSCGet(&validNone, scaled.data(), nullptr, nullptr);
        serial.config = 38;
        // The sensor goes on using these objects after this call, as the change of `present` below
        // shows, so they must outlive it. Both sensors are deleted before the lambda's locals go.
        s->NVStorageInit(&serial, nullptr, &lsc, nullptr);
        s->PerModuleLSCGet(&validScaled, scaled.data(), xs, ys);
        s->PerModuleLSCInfoGet(&columns, &rows, &bytes);
        delete s;
        // Probed with byte 42 as before, so the change from scaling to copying comes from the
        // serial record's byte alone.
        s = attach(bus, 42);
        serial.config = 39;
        lsc.present = false;
        s->NVStorageInit(&serial, nullptr, &lsc, nullptr);
        s->PerModuleLSCGet(&validCopied, copied.data(), nullptr, nullptr);
        // Storage is not initialised again: the driver must ask for presence at each read and not
        // remember the earlier refusal.
        lsc.present = true;
        s->PerModuleLSCGet(&validAbsent, copied.data(), nullptr, nullptr);
        delete s;
    });
    EXPECT_EQ(validNone, 0);
    EXPECT_EQ(validScaled, 1);
    // 181.82 is truncated, not rounded to 182.
    EXPECT_EQ(scaled[117], 181);      // 200 x 0.9091
    EXPECT_EQ(scaled[117 + 4], 255);  // 255 x 1.0191 = 259.9 stops at the byte's top
    EXPECT_EQ(scaled[0], static_cast<uint8_t>(100.0f * CImageSensorIMX248::LscFactor(0, 0)));
    EXPECT_EQ(scaled[4 * 13 + 6], 100 + 6);  // the green-red centre's factor is 1.0
    // validCopied holds the answer while the storage reports no table, validAbsent the one after
    // the table has come back.
    EXPECT_EQ(validCopied, 0);
    EXPECT_EQ(validAbsent, 1);
    EXPECT_EQ(copied[117], 200);
    // Plane 3, column 12: 100 + 3 x 20 + 12 = 172, unscaled.
    EXPECT_EQ(copied[351 + 12], 160 + 12);
    EXPECT_FLOAT_EQ(xs[1], 0.092f);
    EXPECT_FLOAT_EQ(ys[8], 0.99f);
    EXPECT_EQ(columns, 13u);
    EXPECT_EQ(rows, 9u);
    EXPECT_EQ(bytes, 468u);
}

}  // namespace
}  // namespace camtest
