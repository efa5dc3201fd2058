// The IMX303 driver against its chip model: the probes, both revisions'
// modes and their SIFR readout, the per-frame controls, streaming and the
// small queries.
#include <string.h>

#include <string>
#include <vector>

#include "camera/hardware/sensors/imx303/image_sensor_imx303.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx303_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx303Sensor;

// Ties the shared sensor rig to this chip model at its bus address. The tests build a fresh one
// for each scenario, so register values, write logs and transfer counts don't leak between cases.
struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, sim::Imx303Sensor::kAddress) {}
};

// Call this between a per-frame update and the read of the chip register it should change; the
// checks don't assume that the register follows at once.
void settle() { ZIV_scheduler_pause(2000); }

// Runs the real probe and returns a driver the caller must delete, or null when the probe rejects
// the part. Each test deletes it inside the run callback, while the bus pointer it was given is
// still in use.
CImageSensorIMX303* attach(CSMBusController* bus, const void* module = nullptr) {
    return CImageSensorIMX303::IsAttached(bus, "IMX303", nullptr, module, 0);
}

TEST(Imx303, ProbesByIdentity) {
    struct Case {
        uint8_t high, low;
        uint32_t moduleSensor;
        bool found, busTraffic;
    };
    // The first two rows turn on the chip's identity bytes. In the third the module names sensor
    // 0x356, which must end the probe before any bus transfer, although the chip itself would
    // match. In the fourth the module names 0x303, and the chip is still asked.
    const Case cases[] = {{0x03, 0x03, 0, true, true},
                          {0x03, 0x04, 0, false, true},
                          {0x03, 0x03, 0x356, false, false},
                          {0x03, 0x03, 0x303, true, true}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_identity(k.high, k.low);
        bool found = false;
        // The first word names the module's sensor and the other fifteen are zero, so the size
        // word at byte 32 says that no image follows.
        uint32_t module[16] = {k.moduleSensor};
        r.run([&](CSMBusController* bus) {
            // A sensor word of 0 stands for a host that passes no module at all, so those rows
            // test the probe with a null pointer.
            CImageSensorIMX303* s = attach(bus, k.moduleSensor ? module : nullptr);
            found = s != nullptr;
            delete s;
        });
        EXPECT_EQ(found, k.found) << int{k.low} << " " << k.moduleSensor;
        EXPECT_EQ(r.chip.transfers() != 0, k.busTraffic) << int{k.low} << " " << k.moduleSensor;
    }
    Camera c;
    Rig r(c);
    bool noWord = true, fake = false;
    r.run([&](CSMBusController* bus) {
        uint32_t module[16] = {0x303, 0};
        // The fake probe goes by the module's words alone. With word 1 at zero it must return null
        // even though word 0 matches 0x303; once word 1 is set it must return a driver with a
        // core. Neither call may reach the chip, which the transfer count of 0 checks at the end.
        CImageSensorIMX303* s = CImageSensorIMX303::IsFakeAttached(bus, "IMX303", nullptr, module, 0, 0x303);
        noWord = s != nullptr;
        delete s;
        module[1] = 1;
        s = CImageSensorIMX303::IsFakeAttached(bus, "IMX303", nullptr, module, 0, 0x303);
        fake = s != nullptr && s->Core() != nullptr;
        delete s;
    });
    EXPECT_FALSE(noWord);
    EXPECT_TRUE(fake);
    EXPECT_EQ(r.chip.transfers(), 0u);
}

TEST(Imx303, RevisionOneModesTheirListsAndTheSifrMode) {
    Camera c;
    Rig r(c);
    r.chip.set_revision(1, 0x10);
    // A failed ASSERT in the callback returns from the callback alone, and the checks below still
    // run. Results expected to be 0 therefore start at 9, so that a step never reached can't pass
    // for a correct zero.
    uint32_t lineClocks = 0, sifrS = 9, sifr = 0, xStart = 0, refused = 0, link = 1, nonImage7 = 9, nonImage4 = 0;
    uint32_t stopWrites = 9, values0 = 0, linkControl = 0, thumbH = 0, thumbV = 0;
    int level = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX303* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        values0 = s->RegisterValues()[6];  // mode 0's output width
        // The setters report 0 for accepted and 1 for refused. Index 1 is a valid rate on a later
        // part but must be refused here.
        link = s->MipiFreqConfigSet(1);    // one rate on revision 1
        s->ConfigSet(0);
        lineClocks = r.chip.reg(0x0347);
        // Mode 7 on revision 1 falls back to mode 1's register list, so SIFR must read off and the
        // first column must be 32, where mode 0, set just before, starts at column 0.
        s->ConfigSet(7);
        sifrS = s->SifrOn();
        xStart = r.chip.word(0x015C);  // mode 1's list
        nonImage7 = s->NonImageDataMaxSizeGet(7);
        s->ConfigSet(4);
        sifr = s->SifrOn();
        nonImage4 = s->NonImageDataMaxSizeGet(4);
        // The modes run from 0 to 7, so 8 is the first index past the end. Mode 4 stays set for
        // the stream that starts next.
        refused = s->ConfigSet(8);
        s->StreamingStart();
        // Clearing the log after the start leaves just the stop's own writes to count. On this
        // revision the stop is expected to leave 0x0100 alone.
        r.chip.clear_writes();
        s->StreamingStop();
        stopWrites = static_cast<uint32_t>(r.chip.writes_to(0x0100));
        linkControl = r.chip.reg(0xD540);
        s->ThumbnailSet(0, 12);  // no factor of 0 reaches a division
        s->ThumbnailGet(&thumbH, &thumbV);
        s->DbgLevelSet(7);
        // A level of 190 must be ignored and not clamped, so the 7 set before it is what reads
        // back.
        s->DbgLevelSet(190);
        level = s->DbgLevel();
        delete s;
    });
    EXPECT_EQ(values0, 4096u);
    EXPECT_EQ(link, 1u);
    EXPECT_EQ(lineClocks, 67u);  // ceil(4416 x 12 MHz / 801.6 MHz)
    EXPECT_EQ(sifrS, 0u);
    EXPECT_EQ(xStart, 32u);
    EXPECT_EQ(nonImage7, 0u);
    EXPECT_EQ(sifr, 1u);
    // The thumbnail is the mode's size divided by 16 and 12, each side rounded down to even, at
    // four bytes a pixel: 252 x 252 x 4 = 254016. It is read before ThumbnailSet, so these are the
    // default factors.
    EXPECT_EQ(nonImage4, (4032u / 16 & ~1u) * (3024u / 12 & ~1u) * 4);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(stopWrites, 0u);
    EXPECT_EQ(linkControl, 1u);
    EXPECT_EQ(thumbH, 16u);
    EXPECT_EQ(thumbV, 12u);
    EXPECT_EQ(level, 7);
}

// Each mode frames the part at the rate its row states (within 0.5 %), on
// either revision, once its frame length is set as a stream's start sets
// it (SIFR-S writes twice the row's): the later part counts its line
// lengths at twice revision 1's clock. Its list sets the readout window of
// the revision's table (first and last column and row).
TEST(Imx303, EveryModeFramesAtItsStatedRate) {
    // Both ends are inclusive: 0 to 4095 is 4096 columns, and 32 to 4063 is 4032. kBand covers
    // 2304 rows, which binning by two turns into the 1152 rows of modes 3 and 5. kWide reads 4064
    // columns, 32 more than the 4032 that modes 6 and 7 put out.
    struct Window {
        uint16_t x0, x1, y0, y1;
    };
    constexpr Window kFull{0, 4095, 0, 3071}, kInner{32, 4063, 24, 3047}, kBand{0, 4095, 384, 2687},
        kWide{32, 4095, 24, 3047};
    // Revision 1's mode 7 sends mode 1's list.
    const Window windows[2][8] = {{kFull, kInner, kBand, kBand, kInner, kBand, kInner, kInner},
                                  {kFull, kInner, kBand, kBand, kWide, kBand, kWide, kWide}};
    for (const uint8_t revision : {1, 2}) {
        Camera c;
        Rig r(c);
        r.chip.set_revision(revision, revision == 1 ? 0x10 : 0x20);
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX303* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            for (int16_t m = 0; m < 8; ++m) {
                ASSERT_EQ(s->ConfigSet(m), 0u);
                sCImageSensorConfig row{};
                ASSERT_EQ(s->ConfigGet(m, &row), 0u);
                // maxFrameRate has eight fraction bits: 7672 / 256 is 29.97 frames a second, and
                // 30689 / 256 is 119.88.
                const double stated = row.maxFrameRate / 256.0;
                // A later part frames at its rate from the mode's set on, before
                // any exposure writes a length: mode 7's SIFR list programs 3192
                // lines, the part at least 6384.
                settle();
                if (revision == 2) {
                    EXPECT_NEAR(1e9 / static_cast<double>(r.chip.period_ns()), stated, stated * 0.005)
                        << "mode " << m << " at its set";
                }
                // For mode 7 of a later part the row holds 3192 lines, which at 8376 clocks a line
                // and 1603.2 MHz would give about 59.96 frames a second. The part has to run 6384
                // lines to reach the stated 29.97, hence the doubling on write.
                s->TotalVSizeSet(row.frameLength);
                settle();
                const double framed = 1e9 / static_cast<double>(r.chip.period_ns());
                EXPECT_NEAR(framed, stated, stated * 0.005) << "revision " << int{revision} << " mode " << m;
                const Window& w = windows[revision - 1][m];
                EXPECT_EQ(r.chip.word(0x015C), w.x0) << "revision " << int{revision} << " mode " << m;
                EXPECT_EQ(r.chip.word(0x015E), w.x1) << "revision " << int{revision} << " mode " << m;
                EXPECT_EQ(r.chip.word(0x0160), w.y0) << "revision " << int{revision} << " mode " << m;
                EXPECT_EQ(r.chip.word(0x0162), w.y1) << "revision " << int{revision} << " mode " << m;
            }
            delete s;
        });
    }
}

TEST(Imx303, ExposureGainsAndTheSecondExposure) {
    Camera c;
    Rig r(c);
    uint32_t longest = 0, shortest = 0, sifr3000 = 0, ratio3000 = 0, sifr3500 = 0, ratio3500 = 0, digital = 0;
    uint32_t sifrSLength = 0, sifrSTotal = 0, binnedWrites = 9;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX303* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->ConfigSet(0);
        // Exposure is passed in pixel clocks, as clocks per line times lines. This asks for more
        // than a frame holds, so the register must stop 14 lines short of the 6384-line frame, at
        // 6370. The zero below must be raised to the shortest exposure, 2 lines.
        s->ExposureUpdate(8376 * 9000);
        settle();
        longest = r.chip.word(0x014E);
        s->ExposureUpdate(0);
        settle();
        shortest = r.chip.word(0x014E);
        s->ConfigSet(4);
        // In the SIFR mode the second exposure is the first divided by the ratio, which has eight
        // fraction bits: 3000 / 8 = 375 with a ratio of 2048.
        s->ExposureUpdate(7104 * 3000);
        settle();
        sifr3000 = r.chip.word(0x0196);
        ratio3000 = s->HdrRatioInUse();
        // 3500 / 8 would be 437 lines, but the second exposure is held at 408. The ratio in use
        // must then be worked out again from the real pair: 3500 x 256 / 408 = 2196. Code that
        // combines the two exposures needs this value and not the nominal 2048.
        s->ExposureUpdate(7104 * 3500);
        settle();
        sifr3500 = r.chip.word(0x0196);
        ratio3500 = s->HdrRatioInUse();
        s->DigitalGainUpdate(4096);
        settle();
        digital = r.chip.reg(0x014B);
        s->ConfigSet(7);
        // The driver must remember the 4000 it was asked for, while the chip's length register
        // stays at 6384, twice the row's 3192. The getter and the register therefore differ in
        // this mode.
        s->TotalVSizeSet(4000);
        settle();
        sifrSLength = r.chip.word(0x0156);
        sifrSTotal = s->TotalVSizeGet();
        s->ConfigSet(3);
        // The mode's own list may write these registers, so the log is cleared after ConfigSet. In
        // binned mode 3 the readout size request must then write neither of them.
        r.chip.clear_writes();
        s->ReadOutSizeSet(true, 100, 900, 801, false);
        settle();
        binnedWrites = static_cast<uint32_t>(r.chip.writes_to(0x0164) + r.chip.writes_to(0x0369));
        delete s;
    });
    EXPECT_EQ(longest, 6384u - 14);
    EXPECT_EQ(shortest, 2u);
    EXPECT_EQ(sifr3000, 375u);
    EXPECT_EQ(ratio3000, 2048u);
    EXPECT_EQ(sifr3500, 408u);
    EXPECT_EQ(ratio3500, 2196u);
    EXPECT_EQ(digital, 255u);
    EXPECT_EQ(sifrSLength, 6384u);
    EXPECT_EQ(sifrSTotal, 4000u);
    EXPECT_EQ(binnedWrites, 0u);
    struct Gain {
        uint32_t gain, code, realised;
    };
    // The code is 256 - 65536 / gain, with 256 meaning unity: 512 gives 256 - 128 = 128, and 2048
    // gives 256 - 32 = 224. A gain of 4096 is held at code 224 and reports 2048 as realised; 100
    // is raised to unity. The caller needs the realised value to make up the rest elsewhere.
    for (const Gain& g : {Gain{512, 128, 512}, Gain{2048, 224, 2048}, Gain{4096, 224, 2048}, Gain{100, 0, 256}}) {
        uint32_t realised = 0;
        EXPECT_EQ(CImageSensorIMX303::GainCode(g.gain, &realised), g.code) << g.gain;
        EXPECT_EQ(realised, g.realised) << g.gain;
    }
}

TEST(Imx303, BlackLevelReadbacksOfALaterPart) {
    Camera c;
    Rig r(c);
    const uint8_t total[2] = {0xFF, 0xC0};                 // -64
    const uint8_t channels[8] = {0, 1, 0, 2, 0, 3, 0, 4};  // 1, 2, 3, 4 in byte order
    const uint8_t second[3] = {1, 0x00, 0x10};             // signed: 0xFFFF0010
    // Four groups of three bytes, each a sign bit in the first byte and a 16-bit value after it.
    // The third group, 1 0 7, is the 17-bit number 0x10007, which sign-extends to 0xFFFF0007, or
    // -65529.
    const uint8_t groups[12] = {0, 0, 5, 0, 0, 6, 1, 0, 7, 0, 0, 8};
    for (uint16_t i = 0; i < 2; ++i) r.chip.set_reg(static_cast<uint16_t>(0x0400 + i), total[i]);
    for (uint16_t i = 0; i < 8; ++i) r.chip.set_reg(static_cast<uint16_t>(0x0404 + i), channels[i]);
    for (uint16_t i = 0; i < 3; ++i) r.chip.set_reg(static_cast<uint16_t>(0x04B5 + i), second[i]);
    for (uint16_t i = 0; i < 12; ++i) r.chip.set_reg(static_cast<uint16_t>(0x04BD + i), groups[i]);
    int32_t a[5] = {}, b[5] = {};
    uint32_t words[5] = {}, secondWords[5] = {};
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX303* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->ReadBlackLevel(a, b, true, true, true);
        // The capture's slot reads the same registers (its pedestal at reset).
        static_cast<const CImageSensor*>(s)->ReadBlackLevel(words, secondWords);
        delete s;
    });
    // The four channel words come back swapped within each pair, so 1, 2, 3, 4 in the registers
    // reads 2, 1, 4, 3. The total goes last. The second set below follows the same order.
    EXPECT_EQ(Readings(a), (std::vector<int32_t>{2, 1, 4, 3, -64}));
    EXPECT_EQ(Readings(b),
              (std::vector<int32_t>{6, 5, 8, static_cast<int32_t>(0xFFFF0007u), static_cast<int32_t>(0xFFFF0010u)}));
    // The base-class call returns the same readings as unsigned words with the sign kept in the
    // bits: -64 is 0xFFFFFFC0.
    EXPECT_EQ(std::vector<uint32_t>(words, words + 5), (std::vector<uint32_t>{2, 1, 4, 3, 0xFFFFFFC0u}));
    EXPECT_EQ(std::vector<uint32_t>(secondWords, secondWords + 5),
              (std::vector<uint32_t>{6, 5, 8, 0xFFFF0007u, 0xFFFF0010u}));
}

// The reading is code x 105 / 254 - 9, so 254 gives 96 degrees and 127 gives 43.5. An idle sensor
// that isn't forced must return exactly 0, which differs from the -9 a zero code would convert to.
TEST(Imx303, TemperatureOnlyWhileStreamingOrForced) {
    Camera c;
    Rig r(c);
    r.chip.set_reg(0x0129, 254);
    float idle = 1, forced = 0, streaming = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX303* s = attach(bus);
        ASSERT_NE(s, nullptr);
        idle = s->SensorTemperatureReadTrigger();
        s->TemperatureReadForceSet(true);
        forced = s->SensorTemperatureReadTrigger();
        s->TemperatureReadForceSet(false);
        // The code changes once forcing is off, so the streaming result can't be the forced
        // reading left over.
        r.chip.set_reg(0x0129, 127);
        s->StreamingStart();
        streaming = s->SensorTemperatureReadTrigger();
        delete s;
    });
    EXPECT_EQ(idle, 0.0f);
    EXPECT_FLOAT_EQ(forced, 96.0f);
    EXPECT_FLOAT_EQ(streaming, 127 * 105.0f / 254 - 9);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

TEST(Imx303Link, AuxRequestsTrainingWithTwoPayloadsAndABridgeThatHangs) {
    Camera c;
    Rig r(c);
    int32_t notReady = 0, written = 1, read = 1, stuck = 0;
    uint8_t back[2] = {};
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX303* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        // With 0xB188 at 0 the bridge counts as not ready and the request must fail with -1. The
        // same write is repeated once the register reads 1.
        r.chip.set_reg(0xB188, 0);
        const uint8_t data[2] = {0x12, 0x34};
        notReady = s->LPDPAuxWrite(0x100, 2, data);
        r.chip.set_reg(0xB188, 1);
        written = s->LPDPAuxWrite(0x100, 2, data);
        r.chip.set_dpcd(0x300, 0xAB);  // bytes the bridge's buffer has not held
        r.chip.set_dpcd(0x301, 0xCD);
        read = s->LPDPAuxRead(0x300, 2, back);
        s->LPDPAuxWrite(0x2A0C1, 1, data);  // the address's top four bits go to 0xB180
        // Mode 4 is a SIFR mode, and its second stream is what makes the training allocate a
        // second payload. The mode must be set before the training for the slot checks below to
        // hold.
        s->ConfigSet(4);
        s->FullLinkTraining();
        // The stuck bridge comes last because no later AUX request could complete. The write must
        // give up and return -1, so the test ends instead of hanging.
        r.chip.set_bridge_stuck(true);
        stuck = s->LPDPAuxWrite(0x100, 1, data);
        delete s;
    });
    EXPECT_EQ(notReady, -1);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(r.chip.dpcd(0x100), 0x12);
    EXPECT_EQ(r.chip.dpcd(0x101), 0x34);
    EXPECT_EQ(r.chip.dpcd(0x2A0C1), 0x12);
    EXPECT_EQ(back[0], 0xAB);
    EXPECT_EQ(back[1], 0xCD);
    // The second payload from slot 59, five slots; multi-stream on.
    EXPECT_EQ(r.chip.dpcd(0x1C0), 2);
    EXPECT_EQ(r.chip.dpcd(0x1C1), 0x3B);
    EXPECT_EQ(r.chip.dpcd(0x1C2), 5);
    EXPECT_EQ(r.chip.dpcd(0x111), 1);
    EXPECT_EQ(r.chip.reg(0x0511), 2);
    // The receiver's payload table: slots 1-58 the first stream's, 59-63
    // the second's.
    EXPECT_EQ(r.chip.dpcd(0x2C0), 1);
    for (uint32_t slot : {1u, 58u}) EXPECT_EQ(r.chip.dpcd(0x2C0 + slot), 1) << slot;
    for (uint32_t slot : {59u, 63u}) EXPECT_EQ(r.chip.dpcd(0x2C0 + slot), 2) << slot;
    EXPECT_TRUE(r.chip.trained());
    EXPECT_EQ(Camera::count("LPDP full link training passed!: 0x02, 0x00, 0x4D"), 1u);
    EXPECT_EQ(stuck, -1);  // bounded, where the wait had no end
}

TEST(Imx303Link, RatesOverridesWakeLinesAndTheChannel) {
    EXPECT_EQ(CImageSensorIMX303::WakeLines(25750, 5.509f), 20);
    Camera c;
    Rig r(c);
    uint32_t idleOverride = 9, idleKept = 9, near = 9, far = 0, sameIndex = 9, outOfRange = 0, level = 0, levelKept = 0;
    uint32_t nearCode = 0;
    int32_t port0 = 0, port1 = 0;
    r.run([&](CSMBusController* bus) {
        // The host's module block carries the image size at byte 32 and the image itself from byte
        // 36. Its first word stays 0 and so names no sensor, and the probe goes on to the chip.
        uint8_t module[36 + 8] = {};
        const uint32_t size = 8;
        memcpy(module + 32, &size, 4);
        module[36 + 2] = 0x0C;
        CImageSensorIMX303* s = attach(bus, module);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        port0 = s->LPDPChannelAssignment(0);
        port1 = s->LPDPChannelAssignment(1);
        // The setter takes either an index into the rate table or a link code. A code given before
        // the stream starts returns 0 yet must leave no override behind, so a caller can't take
        // the 0 as proof that it was applied.
        idleOverride = s->MipiFreqConfigSet(5000);
        idleKept = s->LinkOverride();
        // The table has eight rates, so 8 is the first index past its end and must be refused.
        outOfRange = s->MipiFreqConfigSet(8);
        sameIndex = s->MipiFreqConfigSet(0);
        s->ConfigSet(0);
        s->StreamingStart();
        // While streaming, the two requests sit on either side of a 5 percent step: 1250 / 25750
        // is 4.9 percent and is taken, 1400 / 27000 is 5.2 percent and is refused.
        near = s->MipiFreqConfigSet(27000);  // 4.9 % above 25750
        nearCode = s->LinkOverride();
        far = s->MipiFreqConfigSet(28400);  // 5.2 % above 27000
        s->SensorHsOutputLevelSet(250);
        // 260 must be refused without touching the level, so the 250 accepted just before still
        // stands.
        levelKept = s->SensorHsOutputLevelSet(260);
        level = s->HsOutputLevel();
        delete s;
    });
    EXPECT_EQ(port0, -1);
    EXPECT_EQ(port1, 2);
    EXPECT_EQ(idleOverride, 0u);
    EXPECT_EQ(idleKept, 0u);
    EXPECT_EQ(outOfRange, 1u);
    EXPECT_EQ(sameIndex, 0u);
    EXPECT_EQ(near, 0u);
    EXPECT_EQ(nearCode, 27000u);
    EXPECT_EQ(far, 1u);
    EXPECT_EQ(levelKept, 1u);
    EXPECT_EQ(level, 250u);
}

TEST(Imx303Link, TheRateTableAndTheModesTiming) {
    // The codes are not in rising order: index 6 is below index 5, and index 7 is lower again. An
    // index says nothing about which of two rates is faster.
    const uint16_t codes[8] = {25750, 25790, 26165, 26350, 26575, 26960, 26830, 25825};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(CImageSensorIMX303::LinkCode(i), codes[i]) << i;
    Camera c;
    Rig r(c);
    struct Row {
        uint32_t mode, width, height, line, frame, clock, maxRate;
    };
    std::vector<sCImageSensorConfig> later(8), es1(8);
    uint32_t rate = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX303* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        for (int16_t m = 0; m < 8; ++m) s->ConfigGet(m, &later[static_cast<size_t>(m)]);
        s->MipiFreqConfigSet(2);
        rate = s->MipiFreqGet();
        r.chip.set_revision(1, 0x10);
        // The driver takes up the revision in ModuleInfoGet, so calling it again after the chip
        // changes is what switches ConfigGet to the other table. The later part's rows have to be
        // read before this point.
        s->ModuleInfoGet(nullptr);
        for (int16_t m = 0; m < 8; ++m) s->ConfigGet(m, &es1[static_cast<size_t>(m)]);
        delete s;
    });
    // A link code counts units of 100 kbit/s: index 2 is 26165, or 2616500000 bit/s. That is above
    // the signed 32-bit maximum, so the rate must stay unsigned.
    EXPECT_EQ(rate, 2616500000u);
    // Clock / (line x frame) gives the frame rate: 1600151040 / (8376 x 1592) is 120. Mode 7 works
    // out at about 60 against a stated 29.97, because its row holds half the length the part runs.
    const Row laterRows[] = {{5, 2048, 1152, 8376, 1592, 1600151040, 30689},
                             {6, 4032, 3024, 8376, 3248, 1603200000, 15104},
                             {7, 4032, 3024, 8376, 3192, 1603200000, 7672},
                             {3, 2048, 1152, 4432, 1504, 1603200000, 61363}};
    const Row es1Rows[] = {{5, 2048, 1152, 4416, 1520, 805478400, 30689},
                           {6, 4032, 3024, 4416, 3248, 801600000, 14336},
                           {4, 4032, 3024, 7104, 3760, 801600000, 7672},
                           {0, 4096, 3072, 4416, 6048, 801600000, 7672}};
    // Rows are looked up by mode number, so the expected lists may be in any order and may leave
    // modes out. The line length is compared with the config's minIntegration field.
    auto check = [](const std::vector<sCImageSensorConfig>& rows, const Row& k, const char* which) {
        const sCImageSensorConfig& c = rows[k.mode];
        EXPECT_EQ(c.width, k.width) << which << k.mode;
        EXPECT_EQ(c.height, k.height) << which << k.mode;
        EXPECT_EQ(c.minIntegration, k.line) << which << k.mode;
        EXPECT_EQ(c.frameLength, k.frame) << which << k.mode;
        EXPECT_EQ(c.pixelClock, k.clock) << which << k.mode;
        EXPECT_EQ(c.maxFrameRate, k.maxRate) << which << k.mode;
    };
    for (const Row& k : laterRows) check(later, k, "later ");
    for (const Row& k : es1Rows) check(es1, k, "revision 1 ");
}

TEST(Imx303Link, LinkPatternsWaitForTheStream) {
    Camera c;
    Rig r(c);
    size_t idleWrites = 9, offWrites = 0;
    size_t agileWrites = 9;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX303* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->ConfigSet(0);
        // Drops what the mode's list wrote, so the counts that follow belong to the pattern calls.
        r.chip.clear_writes();
        s->TestPatternSet(7, true);  // PRBS7 before the stream: nothing
        idleWrites = r.chip.writes_to(0xA594);
        s->StreamingStart();
        s->TestPatternSet(7, false);  // the deselect sequence runs now
        offWrites = r.chip.writes_to(0xA594);
        // The log's length is compared here and not one register's count, so a write to any
        // address would show.
        const size_t n = r.chip.writes().size();
        s->SensorAgileMipiTrigger();  // nothing pending: no bus traffic
        agileWrites = r.chip.writes().size() - n;
        delete s;
    });
    EXPECT_EQ(idleWrites, 0u);
    EXPECT_EQ(offWrites, 1u);
    EXPECT_EQ(agileWrites, 0u);
    EXPECT_EQ(Camera::count("PRBS7 Test Pattern not available unless streaming started."), 1u);
    EXPECT_EQ(Camera::count("PRBS7/10.2 deselected."), 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A module image the defect tests write bit by bit: a record of x (13
// bits), y (12) and the category's extra bits, from a byte and bit.
struct Module {
    // A zeroed image has a count of 0 in each defect category, so a test fills in just the ones it
    // needs.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096, 0);
    uint32_t bit = 0;
    // Bits are numbered with 7 as the highest in a byte, while the cursor counts from the top.
    // at(0x304, 5) therefore lands two bits into the byte, at 0x304 x 8 + 2.
    void at(uint32_t byte, uint32_t firstBit) { bit = byte * 8 + (7 - firstBit); }
    // Writes the highest bit first and moves the cursor on, so calls made in a row pack without
    // gaps and may cross bytes. It only sets bits: writing twice over one place merges the two
    // values.
    void put(uint32_t value, uint32_t n) {
        for (uint32_t i = n; i-- > 0; ++bit)
            if ((value >> i) & 1) bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
    // Stored positions are offset by 8 columns and 12 rows, so pixel (1, 10) is written as 9 and
    // 22. With no extra bits a record takes 25 bits, and the next one starts in the middle of a
    // byte.
    void record(uint32_t column, uint32_t row, uint32_t extra, uint32_t extraBits) {
        put(column + 8, 13);
        put(row + 12, 12);
        put(extra, extraBits);
    }
};

TEST(Imx303Module, PagesEccAndTheHostsImage) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> image(4096);
    // A step of 3 makes neighbouring bytes differ, so a read from a shifted address shows up. Byte
    // 78 holds 235, which lets the 0 expected for it prove that it was not copied.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 3 + 1);
    r.chip.set_nvm(image);
    std::vector<uint8_t> pages;
    uint8_t b70 = 0, b77 = 0, b78 = 9;
    size_t hostEcc = 9;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX303* s = attach(bus);
        ASSERT_NE(s, nullptr);
        // Bytes 70 to 77 must come from page 1 alone. Byte 78 was not asked for and must stay 0 in
        // the driver's copy.
        s->NVMDataLoadFromSensor(70, 8);
        pages = r.chip.pages_loaded();
        b70 = s->Nvm()[70];
        b77 = s->Nvm()[77];
        b78 = s->Nvm()[78];
        delete s;
        uint8_t module[36 + 4] = {};
        const uint32_t size = 4;
        memcpy(module + 32, &size, 4);
        r.chip.clear_writes();
        s = attach(bus, module);
        ASSERT_NE(s, nullptr);
        // With an image from the host the load must not set up the chip's own memory, even for a
        // range larger than the four bytes supplied. 0x3300 still reads 0x21 at the end from the
        // first driver.
        s->NVMDataLoadFromSensor(0, 4096);
        hostEcc = r.chip.writes_to(0x3300);
        delete s;
    });
    EXPECT_EQ(pages, (std::vector<uint8_t>{1}));
    EXPECT_EQ(r.chip.reg(0x3300), 0x21);  // error correction on without the boot argument
    EXPECT_EQ(b70, image[70]);
    EXPECT_EQ(b77, image[77]);
    EXPECT_EQ(b78, 0);
    EXPECT_EQ(hostEcc, 0u);
}

TEST(Imx303Module, DefectCategoriesPartnersRepeatsAndCounts) {
    Module m;
    m.bytes[0xA80] = 1;  // category 0: (1, 10), its partner in column -1 dropped
    m.at(0xA81, 7);
    m.record(1, 10, 3, 2);
    m.bytes[0xAC0] = 1;  // category 3 lists (1, 10) again
    m.at(0xAC1, 7);
    m.record(1, 10, 0, 1);
    m.bytes[0xB69] = 200;  // category 5: 150 pixels at most
    m.at(0xB6A, 7);
    // The loop writes as many records as the category may hold, although its count byte claims
    // 200. A reader that trusted the byte would take in 50 more from the bits after them.
    for (uint32_t i = 0; i < 150; ++i) m.record(100 + 2 * i, 500, 0, 0);
    m.bytes[0x300] = 1;  // category 7 on: (40, 393) and (40, 394) through mode 3's window
    m.bytes[0x303] = 2;
    m.at(0x304, 5);
    // Rows 389 and 390 are rows 5 and 6 of mode 3's window, which starts at sensor row 384.
    m.record(40, 384 + 5, 0, 0);
    m.record(40, 384 + 6, 0, 0);
    Camera c;
    Rig r(c);
    r.chip.set_nvm(m.bytes);
    uint32_t count = 0, binned = 0, refused = 0;
    std::vector<uint32_t> table;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX303* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        count = s->DefectCount();
        sSensorStaticDefectTable info{};
        s->StaticDefectTableGet(3, &info, &binned, nullptr);
        const uint32_t* t = static_cast<const uint32_t*>(info.table);
        // The entries are copied while the driver still exists, since info.table is just a pointer
        // and the driver is deleted before the checks.
        if (t) table.assign(t, t + info.count);
        refused = s->StaticDefectTableGet(9, &info, nullptr, nullptr);
        delete s;
    });
    // The pixel listed in both category 0 and category 3 counts once, and its partner left of
    // column 0 not at all.
    EXPECT_EQ(count, 1u + 150u + 2u);
    // Mode 3 bins: window rows 5 and 6 become output rows 3 and 2, ahead
    // of the row-500 pixels (window row 116, output row 58).
    ASSERT_FALSE(table.empty());
    // An entry is the output row shifted up by 13 bits, with the column below it. Binning joins
    // rows of one colour, so of each four the even pair lands on one output row and the odd pair
    // on the next: 5 goes to 3, 6 goes to 2, and 116 to 58. Column 40 becomes 20 in the same way.
    // The entries are ordered by output row, which puts sensor row 390 ahead of 389.
    EXPECT_EQ(table[0], (2u << 13) | 20u);
    EXPECT_EQ(table[1], (3u << 13) | 20u);
    EXPECT_EQ(refused, 1u);
}

// The module information from the image: the identity fields, the raw
// serial (the integrator byte, then bytes 19-25) and the AF codes of both
// layouts, with the UT module's infinity drawn back toward its reference
// and a 0x5x build's macro raised by the stroke byte.
TEST(Imx303Module, ModuleInformationFromTheImage) {
    struct Case {
        uint8_t project, version, integrator, build, flags;
        uint16_t infinity, reference, macro;
        int8_t stroke;
        uint16_t afInfinity, afMacro;
    };
    const Case cases[] = {
        // 300 >= 200: 200 - 100 / 2 = 150, (150 + 1024) / 2; (500 + 1024) / 2
        {0x0D, 0x0C, 0x10, 0x30, 0x00, 300, 200, 500, 0, 587, 762},
        // below its reference the infinity word stands: (150 + 1024) / 2
        {0x0D, 0x0C, 0x10, 0x30, 0x00, 150, 200, 500, 0, 587, 762},
        // another project: no draw-back, (300 + 1024) / 2
        {0x0E, 0x0C, 0x10, 0x30, 0x00, 300, 200, 500, 0, 662, 762},
        // build 0x55, codes at 0x59: 900 + 1024 + trunc(178 / 1.8) = 2022
        {0x0E, 0x01, 0x08, 0x55, 0x02, 100, 0, 900, -20, 562, 1011},
        // raised past 2047 it is held there: 2047 / 2
        {0x0E, 0x01, 0x08, 0x55, 0x02, 100, 0, 1000, 0, 562, 1023},
        // a macro word of 0xFBFF (0xFFFF once raised) reads 1023
        {0x0E, 0x01, 0x08, 0x30, 0x00, 100, 0, 0xFBFF, 0, 562, 1023},
    };
    for (const Case& k : cases) {
        Module m;
        m.bytes[1] = k.project;
        m.bytes[2] = k.version;
        m.bytes[3] = k.integrator;
        m.bytes[4] = k.build;
        // The actuator and lens numbers sit in the top three bits of bytes 9 and 10, hence the
        // shift by 5.
        m.bytes[9] = 5 << 5;
        m.bytes[10] = 3 << 5;
        m.bytes[11] = 0x27;
        for (uint8_t i = 0; i < 7; ++i) m.bytes[19 + i] = static_cast<uint8_t>(0x31 + i);
        m.bytes[0x50] = k.flags;
        // Bit 1 of the flags byte selects the layout: the infinity word is at 0x59 with it and at
        // 0x40 without. The reference lies 6 bytes before that word and the macro 2 after it, each
        // with its high byte first.
        const uint32_t c = k.flags & 2 ? 0x59 : 0x40;
        auto word = [&](uint32_t at, uint16_t v) {
            m.bytes[at] = static_cast<uint8_t>(v >> 8);
            m.bytes[at + 1] = static_cast<uint8_t>(v);
        };
        word(c, k.infinity);
        word(c - 6, k.reference);
        word(c + 2, k.macro);
        m.bytes[0x4BE] = static_cast<uint8_t>(k.stroke);
        Camera cam;
        Rig r(cam);
        r.chip.set_nvm(m.bytes);
        sCImageSensorModuleInfo info{};
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX303* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            info = s->ModuleInfo();
            delete s;
        });
        const std::string at = "case infinity " + std::to_string(k.infinity) + " macro " + std::to_string(k.macro);
        EXPECT_EQ(info.afInfinity, k.afInfinity) << at;
        EXPECT_EQ(info.afMacro, k.afMacro) << at;
        EXPECT_EQ(info.afAux, 0u) << at;
        EXPECT_EQ(info.moduleId, 1u) << at;
        EXPECT_EQ(info.config1, k.integrator >> 3) << at;
        EXPECT_EQ(info.actuatorId, 5u) << at;
        EXPECT_EQ(info.lensId, 3u) << at;
        EXPECT_EQ(info.driverCode, 0x27u) << at;
        EXPECT_EQ(info.focusId, 0x5842u) << at;
        EXPECT_EQ(info.cameraBuild, k.build) << at;
        const uint8_t serial[8] = {k.integrator, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37};
        EXPECT_EQ(memcmp(info.sensorSerial, serial, sizeof serial), 0) << at;
        EXPECT_EQ(info.sensorSerialSet, 1u) << at;
    }
}

TEST(Imx303Module, LensShadingFlagsAndChecksum) {
    struct Case {
        uint8_t flags;
        bool goodSum;
        uint8_t valid;
    };
    struct Header {
        uint8_t build, integrator;
        bool counted;
    };
    // The last row has a correct checksum but lacks flag bit 1, so a good sum alone must not make
    // the data valid.
    const Case cases[] = {{0x03, true, 1}, {0x03, false, 0}, {0x01, true, 0}};
    // Builds 0x50 and above 0x5F, and 0x4x with an integrator byte 0x18-0x1F,
    // sum the three header bytes too.
    const Header headers[] = {{0x30, 0x08, false}, {0x50, 0x08, true}, {0x44, 0x1A, true}, {0x44, 0x08, false}};
    for (const Header& h : headers)
        for (const Case& k : cases) {
            Module m;
            m.bytes[4] = h.build;
            m.bytes[3] = h.integrator;
            // The block at byte 96 is 3 header bytes, 660 grid bytes and a checksum at offset 663.
            // A grid of 15 by 11 points leaves four bytes for each point.
            uint8_t* block = m.bytes.data() + 96;
            block[0] = k.flags;
            block[1] = 0x21;
            block[2] = 0x42;
            // With flags 0x03 the header bytes add 0x66 to the sum. A driver that counted them for
            // the wrong build would miss zero by that much and reject a good block.
            uint8_t sum = h.counted ? static_cast<uint8_t>(k.flags + 0x21 + 0x42) : 0;
            for (uint32_t i = 0; i < 660; ++i) {
                block[3 + i] = static_cast<uint8_t>(i * 7);
                sum = static_cast<uint8_t>(sum + block[3 + i]);
            }
            // The checksum is the negated sum, so the counted bytes and it add up to 0 modulo 256.
            // The bad case is off by one, the smallest error there is.
            block[663] = static_cast<uint8_t>(-sum + (k.goodSum ? 0 : 1));
            Camera c;
            Rig r(c);
            r.chip.set_nvm(m.bytes);
            uint8_t valid = 9;
            std::vector<uint8_t> grid(660);
            float xs[15] = {}, ys[11] = {};
            r.run([&](CSMBusController* bus) {
                CImageSensorIMX303* s = attach(bus);
                ASSERT_NE(s, nullptr);
                s->ModuleInfoGet(nullptr);
                s->PerModuleLSCGet(&valid, grid.data(), xs, ys);
                delete s;
            });
            EXPECT_EQ(valid, k.valid) << int{k.flags} << k.goodSum << " build " << int{h.build};
            // The grid and its coordinates are expected even when valid is 0, so a caller must
            // look at valid before using them.
            EXPECT_EQ(grid[1], 7);
            EXPECT_FLOAT_EQ(xs[14], 0.99f);
            EXPECT_FLOAT_EQ(ys[1], 0.05f);
        }
}

}  // namespace
}  // namespace camtest
