// The IMX414 driver against the chip model on an ISP SMBus master: the
// probe and its refusals, the mode lists, streaming, the per-frame
// controls and the link's training, AUX reads, rates and swing.
#include <string.h>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "camera/foundation/device/connectivity_table.h"
#include "camera/hardware/sensors/imx414/image_sensor_imx414.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx414_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx414Sensor;
using CLineDriver = SensorLines<Chip>;

// Binds the shared sensor rig to this chip model at the driver's bus address. A test passes
// connect to edit the connectivity record, for example the input clock code or the output voltage;
// left out, the callback is empty and the record stays as the rig made it.
struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c, std::function<void(sConnectivity&)> connect = {})
        : SensorRig(c, imx414::kAddress, std::move(connect)) {}
};

// Queued writes reach the part after the trigger returns.
void settle() { ZIV_scheduler_pause(2000); }

// Runs the driver's own probe and returns its result: a driver that the test has to delete, or
// null when the part is refused. A null module means there is no host record, so the image has to
// come from the part.
CImageSensorIMX414* attach(CSMBusController* bus, const void* module = nullptr) {
    return CImageSensorIMX414::IsAttached(bus, "IMX414", nullptr, module, 0, 0);
}

// A host module record: the sensor id, the image's size at 32, the image at 36.
std::vector<uint8_t> moduleRecord(uint32_t id, const std::vector<uint8_t>& image) {
    // The vector starts zeroed, so bytes 4 to 31 stay 0. The id and the size are copied in the
    // host's byte order. An image of two bytes gives a record of 38 bytes with 2 at offset 32.
    std::vector<uint8_t> m(36 + image.size());
    memcpy(m.data(), &id, 4);
    const auto size = static_cast<uint32_t>(image.size());
    memcpy(m.data() + 32, &size, 4);
    // The guard matters for an empty image: its data pointer may be null, and memcpy must not be
    // given a null pointer even for zero bytes.
    if (!image.empty()) memcpy(m.data() + 36, image.data(), image.size());
    return m;
}

// The log of the power lines: a sign for on or off, then the line's number. The order is part of
// the check, and the power-down half of the second string is the exact reverse of the power-up.
constexpr const char* kPowerUp = "+5+4+2+3+0+1";
constexpr const char* kPowerUpAndDown = "+5+4+2+3+0+1-1-0-3-2-4-5";

// Each row builds a fresh chip, sets its identity and runs the probe once. The line log then tells
// the two outcomes apart: an accepted part stays powered, a refused one has been powered up and
// taken down again in reverse order.
TEST(Imx414, ProbeTakesItsIdentityAndPowersOffOnEveryRefusal) {
    struct Case {
        const char* what;
        std::array<uint8_t, 8> id;
        uint32_t moduleId;
        bool answers, nvmOpens, found;
        const char* message;
    };
    // A module id of 0 matches whatever part answers, 0x414 matches this one and 0x413 is refused
    // although the chip's own identity is right. The last identity byte tells the samples apart: 1
    // is still accepted but logs its fuses.
    const Case cases[] = {
        {"first sample", {0x04, 0x14, 0, 0, 0, 0, 0, 0}, 0x414, true, true, true, nullptr},
        {"any module", {0x04, 0x14, 0, 0, 0, 0, 0, 2}, 0, true, true, true, nullptr},
        {"second sample", {0x04, 0x14, 0, 0, 0, 0, 0, 1}, 0, true, true, true, "IMX414ES2: fuse 00 ref 0001 TY"},
        {"other part", {0x04, 0x13, 0, 0, 0, 0, 0, 0}, 0, true, true, false, nullptr},
        {"other module", {0x04, 0x14, 0, 0, 0, 0, 0, 0}, 0x413, true, true, false, "IMX414: Invalid Sensor ID: 0x413"},
        {"closed NVM", {0x04, 0x14, 0, 0, 0, 0, 0, 0}, 0, true, false, false, "Sensor NVM Data not accessible"},
        {"silent", {0x04, 0x14, 0, 0, 0, 0, 0, 0}, 0, false, true, false, nullptr},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_identity(k.id);
        if (!k.nvmOpens) r.chip.set_refused(imx414::kNvmControl);
        const std::vector<uint8_t> module = moduleRecord(k.moduleId, {});
        bool found = false;
        // Starts at a value the check below cannot accept, so a run whose body never reached the
        // read fails instead of passing on a leftover 0. Other tests here preset their results to
        // 9 or 0xEE for the same reason.
        uint32_t errors = 9;
        r.run([&](CSMBusController* bus) {
            if (!k.answers) CLineDriver::instance->chip = nullptr;  // the shutdown line does not reach the part
            CImageSensorIMX414* s = attach(bus, module.data());
            found = s != nullptr;
            if (s) {
                EXPECT_EQ(s->IDGet(), 0x414u);
            }
            errors = bus->ErrorCountGet();
            delete s;
        });
        EXPECT_EQ(found, k.found) << k.what;
        // The driver has been deleted by now, yet the accepted rows expect the power-up alone:
        // deleting the object does not switch the part off.
        EXPECT_EQ(r.lineLog, k.found ? kPowerUp : kPowerUpAndDown) << k.what;
        if (k.message) {
            EXPECT_EQ(Camera::count(k.message), 1u) << k.what;
        }
        // A part that does not answer is an ordinary outcome of probing, so it must leave the
        // bus's error count at 0. The count is read before the driver goes away and is checked for
        // the silent row alone.
        if (!k.answers) {
            EXPECT_EQ(errors, 0u);
        }
    }
}

TEST(Imx414, TheModuleRecordFillsTheImageUpToItsSize) {
    Camera c;
    Rig r(c);
    // Longer than the 5136 bytes the driver holds, so the copy has to be cut: the last byte kept
    // is 0xA5 and the 864 beyond it are dropped.
    std::vector<uint8_t> image(6000, 0xA5);
    image[0x200] = 0xF2;
    // The build number is stored high byte first, so 0x12 and 0x34 read back as 0x1234, the number
    // that also appears as C1234 in the log line checked at the end.
    image[0x204] = 0x12;
    image[0x205] = 0x34;
    const std::vector<uint8_t> big = moduleRecord(0x414, image);
    const std::vector<uint8_t> small = moduleRecord(0, {1, 2});
    std::vector<uint8_t> first, second;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus, big.data());
        ASSERT_NE(s, nullptr);
        first.assign(s->Nvm(), s->Nvm() + CImageSensorIMX414::kNvmBytes);
        const size_t before = r.chip.page_reads();
        s->ModuleInfoGet(nullptr);  // the host's image: nothing read from the part
        EXPECT_EQ(r.chip.page_reads(), before);
        EXPECT_EQ(s->CameraBuild(), 0x1234u);
        s->InitSettingsSet(0u);
        delete s;
        // The second driver gets a record of two bytes. Its image must read 1, 2, 0, 0: the bytes
        // past the record's size are zero and none of the 0xA5 from the first image shows through.
        s = attach(bus, small.data());
        ASSERT_NE(s, nullptr);
        second.assign(s->Nvm(), s->Nvm() + 4);
        delete s;
    });
    EXPECT_EQ(first.size(), 5136u);
    EXPECT_EQ(first.back(), 0xA5);
    EXPECT_EQ(second, (std::vector<uint8_t>{1, 2, 0, 0}));
    EXPECT_EQ(Camera::count("YO ES1 Sensor C1234 Config FW Ver: 0.1.4, Cfg#: 0"), 1u);
}

// 395 list writes, the swing pair, ALPM, the link rate (ALPM never set
// counts as on) and the input clock (three bytes).
TEST(Imx414, AModeSendsItsListTheLinkRegistersAndTheInputClock) {
    // One row gives the list number, the input clock code from the connectivity record, the bytes
    // the chip must receive and the log line, null where none is checked.
    struct Case {
        uint32_t list;
        uint32_t clockCode;
        size_t writes;
        const char* line;
    };
    const Case cases[] = {{0, 1, 395 + 2 + 1 + 2 + 3, "InputClockFreqSet IMX414: running at 12mHz"},
                          {4, 2, 395 + 2 + 1 + 2 + 3, "InputClockFreqSet IMX414: running at 24mHz"},
                          {12, 1, 2 + 1 + 2 + 3, nullptr},
                          {0, 0, 395 + 2 + 1 + 2, nullptr}};
    // A list within the table with a known clock makes 395 + 2 + 1 + 2 + 3 = 403 bytes. List 12
    // lies past the table, so its 395 fall away and 8 remain; clock code 0 leaves out the three
    // clock bytes and gives 400.
    for (const Case& k : cases) {
        Camera c;
        Rig r(c, [&](sConnectivity& s) {
            s.inputClock = k.clockCode;
            s.hsOutputVoltage = 300;
        });
        size_t writes = 0;
        bool sifr = false;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX414* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->SensorHsOutputLevelSet(300);
            // The count starts after the output level is set, so whatever that call sends stays
            // out of the sum. The swing pair in the total is the one InitSettingsSet sends itself.
            const size_t before = r.chip.bytes_written();
            // The result is 0 for list 12 as well: here a number past the table skips the list but
            // still sends the link registers, whereas ConfigSet refuses such a mode with 1.
            EXPECT_EQ(s->InitSettingsSet(k.list), 0u);
            writes = r.chip.bytes_written() - before;
            sifr = s->SifrOn();
            delete s;
        });
        EXPECT_EQ(writes, k.writes) << k.list;
        EXPECT_EQ(r.chip.reg(imx414::kAlpmEnable), 0);  // never set: written as 0
        EXPECT_EQ(r.chip.word(imx414::kLinkFreq), 27000u);
        EXPECT_EQ(sifr, k.list == 4);
        if (k.line) {
            EXPECT_EQ(Camera::count(k.line), 1u) << k.line;
        }
        if (k.clockCode == 2) {
            // The high byte carries the whole megahertz: 0x18 is 24, which agrees with the log
            // line of that row.
            EXPECT_EQ(r.chip.word(imx414::kInputClock), 0x1800u);
        }
        // List 12 sends no mode list, so nothing there decides the skip register and the check is
        // limited to numbers inside the table.
        if (k.list < 10) {
            EXPECT_EQ(r.chip.reg(imx414::kSifrSkip), k.list == 4 ? 4 : 0);
        }
    }
}

TEST(Imx414, ModesPastTheTableAreRefusedAndTheActiveOneKept) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        // Mode 2 is made active first so that the refusals have something to preserve. The table
        // has ten rows, 0 to 9, which makes 10 the first number past it.
        EXPECT_EQ(s->ConfigSet(2), 0u);
        EXPECT_EQ(s->ConfigSet(10), 1u);
        EXPECT_EQ(s->ConfigSet(-2), 1u);
        EXPECT_EQ(s->CurrentConfigGet(), 2);
        sCImageSensorConfig m{};
        EXPECT_EQ(s->ConfigGet(10, &m), 1u);
        // For ConfigGet -1 means the active mode, so it returns mode 2's row, while ConfigSet
        // takes no negative number: -2 was refused above.
        EXPECT_EQ(s->ConfigGet(-1, &m), 0u);
        EXPECT_EQ(m.width, 1696u);
        EXPECT_EQ(m.frameLength, 3548u);
        EXPECT_EQ(s->InputClockHz(), 8800000u);
        EXPECT_EQ(s->FineIntegration(9), 1384u);
        EXPECT_EQ(s->FineIntegration(10), 0u);
        s->ContextSwitch(0);  // no context row: nothing changes
        EXPECT_EQ(s->CurrentConfigGet(), 2);
        EXPECT_FALSE(s->ContextActive());
        delete s;
    });
    // The chip's registers still hold mode 2's size after the refused calls, so the refusal
    // happens before a list is sent and not just in the driver's bookkeeping.
    EXPECT_EQ(r.chip.word(imx414::kOutputWidth), 1696u);
    EXPECT_EQ(r.chip.word(imx414::kOutputHeight), 956u);
}

TEST(Imx414, ModeZeroStreamsEveryThirtyThreeMilliseconds) {
    Camera c;
    Rig r(c);
    size_t frames = 0;
    uint64_t periodNs = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        // The model works out its frame period from its registers, so the value is taken after
        // ConfigSet has sent the list and before streaming starts.
        periodNs = r.chip.period_ns();
        s->StreamingStart();
        EXPECT_TRUE(s->IsStreaming());
        ZIV_scheduler_pause(110000);  // frames at 33.3, 66.7 and 100 ms
        EXPECT_EQ(s->Standby(true), 0u);
        EXPECT_FALSE(r.chip.streaming());
        // The stream is stopped right after it leaves standby, well within one period of 33.3 ms,
        // so no fourth frame can be counted.
        EXPECT_EQ(s->Standby(false), 0u);
        s->StreamingStop();
        frames = r.chip.frames().size();
        EXPECT_FALSE(s->IsStreaming());
        // Standby needs a running stream: the same call that returned 0 above now returns 1.
        EXPECT_EQ(s->Standby(true), 1u);
        // Filled with 0xEE so that bytes InfoGet leaves alone would show. The last byte must come
        // back as 0, which means the whole 24 + 164 + 8 = 196 bytes are written. The words are
        // copied out with memcpy because a byte array need not be aligned for them.
        uint8_t info[24 + 164 + 8];
        memset(info, 0xEE, sizeof info);
        EXPECT_EQ(s->InfoGet(info), 0u);
        uint32_t head[4];
        memcpy(head, info, sizeof head);
        EXPECT_EQ(head[0], 16u);
        EXPECT_EQ(head[1], 400000u);
        EXPECT_EQ(head[2], 9u);
        uint16_t tail[2];
        memcpy(tail, info + 24 + 164, sizeof tail);
        EXPECT_EQ(tail[0], 0x0178u);
        EXPECT_EQ(tail[1], 0x0100u);
        EXPECT_EQ(info[sizeof info - 1], 0);
        delete s;
    });
    // 7094 lines of 3856 clocks at 820.8 MHz are about 33.33 ms. The ull keeps the product in 64
    // bits; at roughly 2.7e16 it would overflow 32.
    EXPECT_EQ(periodNs, 7094ull * 3856 * 1000000000 / 820800000);
    EXPECT_EQ(frames, 3u);
    EXPECT_FALSE(r.chip.streaming());
    EXPECT_EQ(r.chip.word(imx414::kStreamFlags), 0x0101u);
    // The start sends the sync register once, with 0, when no sync mode has been chosen, and going
    // through standby does not send it again.
    EXPECT_EQ(r.chip.written_to(imx414::kSyncControl), (std::vector<uint8_t>{0}));
}

// Each mode's list times the part's frames at the rate its row states
// (within 0.5 %).
TEST(Imx414, EveryModeFramesAtItsStatedRate) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        // All ten modes are applied to the same chip one after the other with no reset between
        // them, so each list has to overwrite whatever timing the one before it left.
        for (uint16_t m = 0; m < 10; ++m) {
            ASSERT_EQ(s->ConfigSet(m), 0u);
            sCImageSensorConfig row{};
            ASSERT_EQ(s->ConfigGet(static_cast<int16_t>(m), &row), 0u);
            // Rates are stored in 1/256 frame per second, so 30 frames per second is 7680. The
            // other side is one second in nanoseconds divided by the period the chip derives from
            // its registers.
            const double stated = row.maxFrameRate / 256.0, framed = 1e9 / static_cast<double>(r.chip.period_ns());
            EXPECT_NEAR(framed, stated, stated * 0.005) << "mode " << m;
        }
        delete s;
    });
}

TEST(Imx414, MasterSyncSendsItsListAndAPendingPatternFollowsTheStart) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        s->SetSyncMode(1);
        // Set while the part is still stopped: the pattern is held by the driver and sent as part
        // of the start. Pattern number 0 arrives in the register as 2.
        s->PendingTestPatternSet(0);
        s->StreamingStart();
        s->StreamingStop();
        delete s;
    });
    // Sync mode 1 is sent as the value 2, once, where a start without a sync mode sends 0.
    EXPECT_EQ(r.chip.written_to(imx414::kSyncControl), (std::vector<uint8_t>{2}));
    EXPECT_EQ(r.chip.reg(0x06CF), 5);
    EXPECT_EQ(r.chip.word(imx414::kTestPattern), 2u);
    EXPECT_EQ(r.chip.word(imx414::kTestWindow + 4), 3392u);
}

TEST(Imx414, HWResetKeepsThePowerOnceTheImageIsRead) {
    Camera c;
    Rig r(c);
    std::string before, after;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        // The image has not been marked as loaded yet, so this reset takes the power down and
        // brings it up again. The same call after NvmLoadedSet(true) must add nothing to the log.
        s->HWReset();
        before = CLineDriver::instance->log;
        s->NvmLoadedSet(true);
        s->HWReset();
        after = CLineDriver::instance->log;
        delete s;
    });
    // The probe's power-up, the reset's power-down and its second power-up, in one string. One
    // operand has to be a std::string because two character pointers cannot be added.
    EXPECT_EQ(before, std::string(kPowerUpAndDown) + kPowerUp);
    EXPECT_EQ(after, before);
}

// Mode 0: 3856 clocks a line, 7094 lines, margin 16.
TEST(Imx414, IntegrationLinesAreEvenAndKeptInsideTheFrame) {
    struct Case {
        uint32_t clocks, lines;
    };
    // Clocks are divided by the line length and the result is made even: 101 lines become 100. The
    // lower limit is 2, also for 0 clocks. The upper limit is the frame less the margin, 7094 - 16
    // = 7078, however long the request.
    const Case cases[] = {{3856 * 101, 100}, {3856 * 2, 2}, {0, 2}, {3856 * 100000u, 7078}};
    Camera c;
    Rig r(c);
    std::vector<uint32_t> got;
    uint32_t capped = 0, length = 0, totalV = 0, second = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        for (const Case& k : cases) {
            EXPECT_EQ(s->ExposureUpdate(k.clocks), 0u);
            settle();
            got.push_back(r.chip.triple(imx414::kCoarseTime));
        }
        CImageSensor* base = s;  // as the capture's exposure path calls it: frame length, offset, exposures
        // Asks for a frame of 70000 lines and the longest exposure the type can hold, about 1.1
        // million lines. The exposure must be cut against the new frame length, not the old: 70000
        // - 16 = 69984. Both numbers exceed 16 bits, which is why the registers are read as three
        // bytes.
        EXPECT_EQ(base->ExposureWithTotalVUpdate(70000, 0, 0xFFFFFFFFu, 0), 0u);
        settle();
        capped = r.chip.triple(imx414::kCoarseTime);
        length = r.chip.triple(imx414::kFrameLengthLines);
        totalV = s->TotalVSizeGet();
        s->ExposureUpdate(3856 * 50000, 3856 * 50000);  // two exposures share half the frame
        settle();
        second = r.chip.triple(imx414::kCoarseTime2);
        delete s;
    });
    // An ASSERT inside the lambda returns from the lambda alone, and the test goes on. Without
    // this check an attach that failed would leave got empty and the loop below would pass without
    // comparing anything.
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].lines) << cases[i].clocks;
    EXPECT_EQ(capped, 69984u);
    EXPECT_EQ(length, 70000u);
    EXPECT_EQ(totalV, 70000u);
    EXPECT_EQ(second, 70000u / 2 - 16);
}

TEST(Imx414, GainsAndTheShutterFollowThePartsCodes) {
    struct Case {
        uint32_t gain, code, applied;
    };
    // The numbers follow applied = 65536 / (256 - code), with gain 1 as 0x100. For 0x180 the code
    // is 85, and 65536 / 171 = 383, slightly under the 384 asked for. Codes stop at 224, which is
    // a gain of 2048, and gains below 1 become code 0.
    const Case cases[] = {{0x200, 128, 512}, {0x180, 85, 383}, {0x900, 224, 2048}, {0x100, 0, 256}, {0x80, 0, 256}};
    for (const Case& k : cases) {
        uint32_t applied = 0;
        EXPECT_EQ(CImageSensorIMX414::GainCode(k.gain, &applied), k.code) << k.gain;
        EXPECT_EQ(applied, k.applied) << k.gain;
    }
    Camera c;
    Rig r(c);
    std::vector<uint8_t> written;
    uint32_t digital = 0, shutter = 0, rate = 0, length = 0;
    unsigned long w = 0, h = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        // The exposure path reads the gain the code applies, not the code.
        for (const Case& k : cases) EXPECT_EQ(s->SensorAnalogGainQuery(k.gain), k.applied) << k.gain;
        ASSERT_EQ(s->ConfigSet(0), 0u);
        // The mode list may already have written the gain register, so the count so far marks
        // where this test's own writes begin in the chip's history.
        const size_t before = r.chip.written_to(imx414::kAnalogGain).size();
        s->AnalogGainUpdate(0x200);
        s->AnalogGainUpdate(0x200);  // the same code: nothing written
        s->AnalogGainUpdate(0x900);
        s->DigitalGainUpdate(0x2000);
        settle();
        const auto all = r.chip.written_to(imx414::kAnalogGain);
        written.assign(all.begin() + static_cast<long>(before), all.end());
        digital = r.chip.word(imx414::kDigitalGain);
        shutter = s->SensorShutterValueQuery(1000);
        // The rate is in 1/256 frame per second. Mode 0 cannot run at 60, so the driver returns
        // the rate it settles on: 7672, or about 29.97.
        rate = s->FrameRateSet(60 * 256);
        s->TotalVSizeSet(s->TotalVSizeGet());  // commits the queued length
        settle();
        length = r.chip.triple(imx414::kFrameLengthLines);
        EXPECT_TRUE(s->ThumbnailSize(4, &w, &h));
        EXPECT_EQ(s->NonImageDataMaxSize(0), 0u);
        EXPECT_EQ(s->NonImageDataMaxSize(4), 2u * 424 * 580);
        delete s;
    });
    EXPECT_EQ(written, (std::vector<uint8_t>{128, 224}));
    EXPECT_EQ(digital, 0x0FFFu);
    // A fixed part of 1384 clocks plus whole lines: four lines of 3856 make 16808 clocks.
    EXPECT_EQ(shutter, 1384u + 4 * 3856);
    EXPECT_EQ(rate, 7672u);
    // The frame length that gives the returned rate, rounded down: 820800000 x 256 / (7672 x 3856)
    // is 7102 lines. It has to be computed in 64 bits because the numerator does not fit in 32.
    EXPECT_EQ(length, 820800000ull * 256 / (7672ull * 3856));
    EXPECT_EQ(w, 424u);
    EXPECT_EQ(h, 580u);
}

TEST(Imx414, ChargePumpAndSkipRatioStayInsideTheirTables) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        // The table has three entries. A refused index leaves the stored one alone, which is 2
        // before anything is set.
        EXPECT_EQ(s->ChargePumpFreqConfigSet(3), 1u);
        EXPECT_EQ(s->ChargePumpFreqConfigGet(), 2u);
        EXPECT_EQ(s->ChargePumpFreqConfigSet(0), 0u);  // not streaming: stored only
        EXPECT_EQ(s->ChargePumpFreqGet(), 29314285u);
        s->StreamingStart();
        // The same setter now also writes the part, because the stream is running. Both pump
        // registers get the same value, and the write is queued, so it is read back after settle.
        EXPECT_EQ(s->ChargePumpFreqConfigSet(1), 0u);
        settle();
        EXPECT_EQ(r.chip.reg(imx414::kChargePump1), 8);
        EXPECT_EQ(r.chip.reg(imx414::kChargePump2), 8);
        s->SifrSkipRatioSet(2);  // mode 0 has no SIFR
        EXPECT_EQ(s->SifrSkipRatioGet(), 0u);
        ASSERT_EQ(s->ConfigSet(4), 0u);
        // Mode 4 comes up with its own ratio of 1. The 2 asked for under mode 0 was dropped, not
        // kept for a later mode that could use it.
        EXPECT_EQ(s->SifrSkipRatioGet(), 1u);
        EXPECT_TRUE(s->SifrOn());
        s->StreamingStop();
        delete s;
    });
    EXPECT_EQ(r.chip.word(imx414::kOutputHeight), 2320u);  // mode 4: two sub-frames of 2320 rows
}

// A quarter-gain factor is the two-by-two binning: the inverse gain 4x and
// the binning factor 2; another factor is no binning and keeps the gain.
TEST(Imx414, TheInverseBinningGainSetsTheBinningFactor) {
    struct Step {
        uint16_t factor, gain;
        uint32_t binning;
    };
    // The order of the steps matters. 0x80 reports 0x400 because that gain is left from the step
    // before it, while its binning factor already falls back to 1. The last step, a factor of 1
    // (0x100), brings the gain back to 0x100.
    const Step steps[] = {{0x40, 0x400, 2}, {0x80, 0x400, 1}, {0x40, 0x400, 2}, {0x100, 0x100, 1}};
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->BinningFactor(), 1u);
        for (const Step& k : steps) {
            EXPECT_EQ(s->InverseBinningGainFactorSet(k.factor), 0u);
            EXPECT_EQ(s->InverseBinningGainFactorGet(), k.gain) << k.factor;
            EXPECT_EQ(s->BinningFactor(), k.binning) << k.factor;
        }
        delete s;
    });
}

// ---- link

TEST(Imx414, FullTrainingEndsWhenTheLanesReportDone) {
    struct Case {
        uint8_t status;
        bool done;
    };
    // Status byte 0x202 holds three bits for the first lane in its low half and three for the
    // second in its high half. One lane is in use, so 0x07 is enough; 0x06 lacks the lowest bit,
    // clock recovery, and never counts as done.
    const Case cases[] = {{0x77, true}, {0x07, true}, {0x06, false}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c, [](sConnectivity& s) { s.hsOutputVoltage = 300; });
        // Stands in for the receiver's registers: the status address answers with this row's byte
        // and all others with 0.
        r.chip.set_dpcd([&](uint32_t address) -> uint8_t { return address == 0x202 ? k.status : 0; });
        r.run(
            [&](CSMBusController* bus) {
                CImageSensorIMX414* s = attach(bus);
                ASSERT_NE(s, nullptr);
                ASSERT_EQ(s->ConfigSet(0), 0u);
                s->SensorHsOutputLevelSet(300);
                // The call returns 0 whether or not the lanes lock. What tells the two apart is
                // the log line or status dump and the number of AUX requests checked below.
                EXPECT_EQ(s->FullLinkTraining(), 0u);
                delete s;
            },
            60000000);
        char line[64];
        snprintf(line, sizeof line, "LPDP full link training done. %02x", k.status);
        EXPECT_EQ(Camera::count(line), k.done ? 1u : 0u) << int{k.status};
        EXPECT_EQ(Camera::count("\nstatus dump:\n"), k.done ? 0u : 1u) << int{k.status};
        // Lanes that are ready at once need a single status read. Lanes that never are end the
        // wait after 1002 requests, so the polling is bounded and cannot hang the start.
        EXPECT_EQ(r.chip.aux_requests(), k.done ? 1u : 1002u) << int{k.status};
        EXPECT_EQ(r.chip.written_to(imx414::kLaneControl).front(), 0x82);  // one lane
        EXPECT_EQ(r.chip.reg(imx414::kHsOutput), 8);
        EXPECT_EQ(r.chip.reg(imx414::kHsOutput2), 8);
    }
}

TEST(Imx414, TrainingWithoutAnAuxChannelDumpsTheStatus) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        r.chip.set_refused(imx414::kLinkEcho);  // the start list never brings the link up
        EXPECT_EQ(s->FullLinkTraining(), 0u);
        uint8_t out[4] = {9, 9, 9, 9};
        // With the link down the read fails with -1 and the caller's buffer keeps its 9. No
        // request goes out either, as the count of 0 at the end shows.
        EXPECT_EQ(s->LPDPAuxRead(0x202, 4, out), -1);
        EXPECT_EQ(out[0], 9);
        delete s;
    });
    // The boot's status dump: the status registers and the key block.
    EXPECT_EQ(Camera::count("\nstatus dump:\n"), 1u);
    EXPECT_EQ(Camera::count("1300 : "), 1u);
    EXPECT_EQ(Camera::count("13f8 : "), 1u);
    EXPECT_EQ(r.chip.aux_requests(), 0u);
}

TEST(Imx414, AuxReadsOfMoreThanTheWindowAnswerWithoutData) {
    Camera c;
    Rig r(c);
    // The receiver answers with the low byte of the address, so the data shows where it was read
    // from. Address 0x202 has to be the exception, since training waits for it to report the lanes
    // as done.
    r.chip.set_dpcd([](uint32_t address) { return static_cast<uint8_t>(address == 0x202 ? 0x77 : address); });
    std::vector<uint8_t> got(16, 0xEE);
    int32_t small = 9, large = 9;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->FullLinkTraining();
        small = s->LPDPAuxRead(0x10003, 3, got.data());
        large = s->LPDPAuxRead(0x00100, 16, got.data() + 3);
        delete s;
    });
    EXPECT_EQ(small, 0);
    EXPECT_EQ(large, 0);
    EXPECT_EQ(got[0], 0x03);
    EXPECT_EQ(got[2], 0x05);
    // The fill value is still there: the 16-byte read returned 0 like the short one but stored
    // nothing, so a return of 0 does not by itself mean that data arrived.
    EXPECT_EQ(got[3], 0xEE);
    // Entry 0 belongs to the training's status read. Entry 1 is the top part of 0x10003, so
    // addresses above 16 bits are sent in full.
    EXPECT_EQ(r.chip.written_to(imx414::kAuxAddress).at(1), 0x01);
}

TEST(Imx414, LinkRatesAndSwingKeepToTheirRanges) {
    struct Case {
        uint32_t value, result;
        uint32_t override_;
    };
    Camera c;
    Rig r(c);
    std::vector<uint8_t> swing;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        const size_t before = r.chip.bytes_written();
        // Choosing a rate before streaming touches nothing but the driver's state. It also turns
        // ALPM off, and that is what keeps the mode change below from writing the link rate.
        EXPECT_EQ(s->MipiFreqConfigSet(2), 0u);
        EXPECT_EQ(r.chip.bytes_written(), before);  // not streaming: stored only
        EXPECT_EQ(s->MipiFreqConfigCurrent(), 2u);
        EXPECT_EQ(s->AlpmEnableGet(), 0);
        EXPECT_EQ(s->MipiFreqGet(), 2580000000u);
        const size_t rateWrites = r.chip.written_to(imx414::kLinkFreq).size();
        ASSERT_EQ(s->ConfigSet(0), 0u);  // ALPM now off: the rate is not written at the mode change
        EXPECT_EQ(r.chip.written_to(imx414::kLinkFreq).size(), rateWrites);
        // 5386000000 is above 4294967295, so the function has to return 64 bits; a 32-bit result
        // would wrap to 1091032704.
        EXPECT_EQ(s->LpdpFreq(1), 5386000000ull);  // past 32 bits
        EXPECT_EQ(s->LpdpFreq(9), 0u);             // no override to fall back on
        EXPECT_EQ(s->MipiFreqConfigSet(5), 1u);
        EXPECT_EQ(s->MipiFreqConfigSet(4096), 1u);
        // Small values are table indexes and larger ones a direct register value. 5 and 4096 fall
        // between the two ranges and are refused, 5000 is taken as an override, and 0xFFFF clears
        // it again.
        EXPECT_EQ(s->MipiFreqConfigSet(5000), 0u);
        EXPECT_EQ(s->LinkFreqOverrideGet(), 5000u);
        EXPECT_EQ(s->MipiFreqConfigSet(0xFFFF), 0u);
        EXPECT_EQ(s->LinkFreqOverrideGet(), 0u);
        s->StreamingStart();
        EXPECT_EQ(s->MipiFreqConfigSet(1), 0u);
        settle();
        // The register counts in units of 200 kHz: 26930 x 200000 = 5386000000, the rate of index
        // 1. The override of 5000 is 1000000000 Hz by the same rule, which is the number in the
        // log line below.
        EXPECT_EQ(r.chip.word(imx414::kLinkFreq), 26930u);
        EXPECT_EQ(r.chip.word(imx414::kLinkApply), 0x0101u);
        s->StreamingStop();
        s->SetHSOutputReg(400);
        // Copied while the register holds the code for 400 mV, which is 12; 300 mV gave 8 in the
        // training test. The calls with 199 and 451 that follow must leave the 12 in place.
        swing = {r.chip.reg(imx414::kHsOutput), r.chip.reg(imx414::kHsOutput2)};
        s->SetHSOutputReg(199);
        s->SetHSOutputReg(451);
        // Reports success although 451 mV is past the limit. The level itself is not taken over,
        // so the getter still returns -1.
        EXPECT_EQ(s->SensorHsOutputLevelSet(451), 0u);
        EXPECT_EQ(s->HsOutputLevelGet(), -1);
        delete s;
    });
    EXPECT_EQ(Camera::count("MipiFreqConfigSet: DEBUG Override: frequency (Hz): 1000000000"), 1u);
    EXPECT_EQ(swing, (std::vector<uint8_t>{12, 12}));
    EXPECT_EQ(Camera::count("LpdpFreqGet: Invalid out of bound index 9"), 1u);
    EXPECT_EQ(Camera::count("HsOutputVoltage Illegal voltage IMX414:sensorHsOutputVoltage: 199 mV"), 1u);
    EXPECT_EQ(r.chip.reg(imx414::kHsOutput), 12);
}

// ---- module NVM

// A module image of the 0xF2 layout with a defect bit stream.
struct Image {
    // 5120 bytes, or 80 pages of 64. The bit member is the position at which the next put writes,
    // counted in bits from the start of the image.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(5120, 0);
    uint32_t bit = 0;
    Image() { bytes[0x200] = 0xF2; }
    void put(uint32_t value, uint32_t bits) {
        // Writes the highest bit first and sets ones without clearing anything, so a field has to
        // land on bytes that are still zero. For example, 108 and then 216 in 12 bits each become
        // the bytes 06 C0 D8.
        for (uint32_t i = bits; i-- > 0;) {
            // Whatever does not fit is dropped, so a test may write more records than the image
            // has room for.
            if (bit / 8 >= bytes.size()) return;
            if ((value >> i) & 1) bytes[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
            ++bit;
        }
    }
    void at(uint32_t byte) { bit = byte * 8; }
    // Rounds up to the next whole byte and leaves an aligned position alone: 24 stays 24 and 25
    // becomes 32.
    void align() { bit = (bit + 7) / 8 * 8; }
    // A record of (column x, row y) as the module stores it.
    void record(int x, int y, uint32_t direction, uint32_t bits) {
        // Columns are stored with 8 added and rows with 16, so places slightly outside the array
        // can be expressed. An all-zero record is therefore (-8, -16). With bits at 0 the
        // direction takes no space, as for single pixels and clusters.
        put(static_cast<uint32_t>(x + 8), 12);
        put(static_cast<uint32_t>(y + 16), 12);
        put(direction, bits);
    }
};

// Runs body on a driver attached to a part that holds the given image. The image is set before the
// run because the probe already reads its header. The driver is deleted after body returns, so
// nothing may keep a pointer into it.
template <typename Body>
void withImage(const Image& image, Body body) {
    Camera c;
    Rig r(c, [](sConnectivity& s) { s.hsOutputVoltage = 350; });
    r.chip.set_nvm(image.bytes);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        body(*s, r.chip);
        delete s;
    });
}

TEST(Imx414, NvmReadsAreClampedToTheImage) {
    struct Case {
        uint32_t offset, size;
        size_t pages, firstPage;
        bool loaded;
    };
    // Pages are counted by reads of a page's first byte.
    const Case cases[] = {
        {4096, 2048, 16, 64, false}, {0, 5136, 80, 0, true}, {100, 8, 0, 1, false}, {6000, 64, 0, 0, false}};
    // 4096 + 2048 runs past the end, so 1024 bytes are read: 16 pages from page 64. Offset 100
    // lies inside page 1 and never touches a page's first byte, hence a count of 0. Offset 6000
    // reads nothing. The image counts as loaded after the read that covered it whole.
    for (const Case& k : cases) {
        Image image;
        // Multiplying by 7 gives each of 256 neighbouring bytes a different value, so data taken
        // from the next page would not match.
        for (size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<uint8_t>(i * 7);
        withImage(image, [&](CImageSensorIMX414& s, Chip& chip) {
            const size_t before = chip.written_to(imx414::kNvmPage).size();
            EXPECT_EQ(s.NVMDataLoadFromSensor(k.offset, k.size), 0u);
            EXPECT_EQ(chip.page_reads() - 1, k.pages) << k.offset;  // the header read is one
            EXPECT_EQ(s.NvmLoaded(), k.loaded) << k.offset;
            const auto pages = chip.written_to(imx414::kNvmPage);
            // Keeps 5120 - offset below from wrapping, as the numbers are unsigned. The limit is
            // worked out by subtraction for the same reason, so that offset plus size is never
            // formed before it is cut.
            if (k.offset < 5120) {
                ASSERT_GT(pages.size(), before + 1);
                EXPECT_EQ(pages[before + 1], k.firstPage) << k.offset;  // after the opening page 0
                const uint32_t last = k.offset + (k.size > 5120 - k.offset ? 5120 - k.offset : k.size) - 1;
                EXPECT_EQ(s.Nvm()[last], static_cast<uint8_t>(last * 7)) << k.offset;
                EXPECT_EQ(s.Nvm()[k.offset], static_cast<uint8_t>(k.offset * 7)) << k.offset;
            } else {
                EXPECT_EQ(pages.size(), before + 1);
            }
        });
    }
}

// The driver waits on the page-ready bit a bounded number of reads: a page
// that never comes ready is reported on every read and the load goes on.
TEST(Imx414, AnNvmPageThatNeverComesReadyIsReportedOnEveryStatusRead) {
    for (const bool stuck : {false, true}) {
        Image image;
        withImage(image, [&](CImageSensorIMX414& s, Chip& chip) {
            // Set after the probe, which needs to read the image's header from a part that works.
            chip.set_nvm_stuck(stuck);
            const size_t before = Camera::count("IMX414 Error NVM Read: StatByte: 0x0,");
            EXPECT_EQ(s.NVMDataLoadFromSensor(0, 64), 0u);
            // 64 bytes are one page, so the 20 lines are the 20 status reads the driver allows for
            // it. The count from before is subtracted to leave out anything logged earlier, and
            // the load returns 0 in both cases.
            EXPECT_EQ(Camera::count("IMX414 Error NVM Read: StatByte: 0x0,") - before, stuck ? 20u : 0u);
        });
    }
}

TEST(Imx414, ModuleInfoMapsTheLayoutAndTheShadingStatusPicksTheTable) {
    struct Case {
        uint8_t lscStatus, actuator;
        bool second, focus;
    };
    // The version is the status shifted right by two: 0x17 gives 5 and 0x03 gives 0, which pick
    // the second table, and 0x18 gives 6, which picks the first. Actuator 0x2E has neither focus
    // nor LED; 0x00 has no focus but still reports the LED.
    const Case cases[] = {{0x17, 0x12, true, true}, {0x18, 0x2E, false, false}, {0x03, 0x00, true, false}};
    for (const Case& k : cases) {
        Image image;
        image.bytes[0x203] = 0x4B;  // integrator 9
        for (uint32_t i = 0; i < 7; ++i) image.bytes[0x213 + i] = static_cast<uint8_t>(0x31 + i);
        // The optical centre: block 0x251 when 0x250's low nibble is set
        // (the second case), else 0x247; the high nibble of each first
        // byte is not the value's.
        image.bytes[0x250] = k.second ? 0x00 : 0x01;
        const uint32_t block = k.second ? 0x247 : 0x251;
        const uint8_t centre[8] = {0xF1, 0x23, 0x04, 0x56, 0x07, 0x89, 0x0A, 0xBC};
        memcpy(&image.bytes[block], centre, sizeof centre);
        image.bytes[0x260] = k.lscStatus;
        image.bytes[0x201] = k.actuator;
        image.bytes[0x209] = 0x40;  // actuator id 2
        image.bytes[0x20A] = 0x60;  // lens id 3
        image.bytes[0x204] = 0xC0;
        image.bytes[0x205] = 0xDE;
        withImage(image, [&](CImageSensorIMX414& s, Chip&) {
            EXPECT_EQ(s.ModuleInfoGet(nullptr), 0u);
            EXPECT_TRUE(s.NvmLoaded());
            EXPECT_EQ(s.SecondTable(), k.second);
            EXPECT_EQ(s.ModuleInfo().focusPresent, k.focus);
            // The image carries actuator id 2 in all three cases, but it is reported as 0 when the
            // module has no focus.
            EXPECT_EQ(s.ModuleInfo().actuatorId, k.focus ? 2 : 0);
            EXPECT_EQ(s.ModuleInfo().ledPresent, k.actuator == 0x2E ? 0 : 1);
            EXPECT_EQ(s.ModuleInfo().lensId, 3);
            EXPECT_EQ(s.CameraBuild(), 0xC0DEu);
            EXPECT_EQ(s.ModuleInfo().cameraBuild, 0xC0DEu);
            EXPECT_EQ(s.ModuleInfo().config1, 9u);
            EXPECT_EQ(s.ModuleInfo().processCode, 4u);
            EXPECT_EQ(s.ModuleInfo().colorCalMode, 0u);
            EXPECT_EQ(s.ModuleInfo().lscVersion, k.lscStatus >> 2);
            // The centres are four 12-bit values, high byte first, times 8. The bytes F1 23 lose
            // the F and give 0x123, or 0x918 once multiplied. The largest possible value, 0xFFF x
            // 8, still fits 16 bits.
            const uint16_t centres[4] = {0x123 * 8, 0x456 * 8, 0x789 * 8, 0xABC * 8};
            EXPECT_EQ(memcmp(s.OpticalCentre(), centres, sizeof centres), 0);
            const uint8_t serial[7] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37};
            EXPECT_EQ(memcmp(s.ModuleInfo().sensorSerial, serial, sizeof serial), 0);
            EXPECT_EQ(s.HsOutputLevelGet(), 350);
            sCImageSensorConfig m{};
            ASSERT_EQ(s.ConfigGet(5, &m), 0u);
            // The table choice reaches the mode rows: mode 5 has half the height in the second
            // table. A row fetched before ModuleInfoGet may therefore be out of date after it.
            EXPECT_EQ(m.height, k.second ? 1908u : 3816u);
            char line[64];
            snprintf(line, sizeof line, "IMX414:colorFilterType = 0 process = 4 lsc %x", k.lscStatus >> 2);
            EXPECT_EQ(Camera::count(line), 1u) << line;
        });
    }
}

// The repo script's image, the simulated module's default, reads as its
// layout, a valid shading block of the first table and its defects.
TEST(Imx414, TheDefaultModuleImageDecodes) {
    Image image;
    std::ifstream file(ZIV_IMX414_NVM, std::ios::binary);
    image.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // A file that cannot be opened yields no bytes, so the test stops here and does not go on with
    // an empty image.
    ASSERT_EQ(image.bytes.size(), 5120u);
    std::vector<std::pair<int, int>> got;
    uint8_t valid = 0;
    bool second = true;
    withImage(image, [&](CImageSensorIMX414& s, Chip&) {
        EXPECT_EQ(s.ModuleInfoGet(nullptr), 0u);
        second = s.SecondTable();
        // 660 bytes are four planes of 11 rows by 15 columns; xs and ys hold the positions of the
        // columns and the rows.
        uint8_t grid[660];
        float xs[15], ys[11];
        s.PerModuleLSCGet(&valid, grid, xs, ys);
        for (uint32_t i = 0; i < s.DefectCount(); ++i) got.emplace_back(s.DefectAt(i).row, s.DefectAt(i).column);
    });
    EXPECT_EQ(valid, 1);
    EXPECT_FALSE(second);
    // A 2 x 4 cluster at (100, 200), a type-1 pair at (500, 600) and (502,
    // 602), single pixels at (335, 9) and (40, 30).
    const std::vector<std::pair<int, int>> want = {{9, 335},   {30, 40},   {200, 100}, {200, 101},
                                                   {201, 100}, {201, 101}, {202, 100}, {202, 101},
                                                   {203, 100}, {203, 101}, {600, 500}, {602, 502}};
    EXPECT_EQ(got, want);
}

TEST(Imx414, DefectRecordsBecomePixelsInsideTheArray) {
    Image image;
    // The header holds one count per kind of defect and the records follow from 0xE0B in one bit
    // stream, kind after kind. The decoder finds its place from the counts, so they must agree
    // with the records written below.
    image.bytes[0xE00] = 1;  // one 2 x 4 cluster
    image.bytes[0xE02] = 2;  // two type-2 pairs
    image.at(0xE0B);
    image.record(100, 200, 0, 0);
    // Each kind starts on a byte boundary. A cluster record takes 24 bits, so nothing moves here;
    // a pair record takes 26 and would leave the position inside a byte.
    image.align();
    // The direction picks the partner's offset: 3 is four columns left and four rows down, 1 is
    // four right and four down. Only the partner falls outside the array, so the pixel at (2, 50)
    // stays in the list.
    image.record(2, 50, 3, 2);   // its pair at (-2, 54): dropped
    image.record(10, 20, 1, 2);  // pair at (14, 24)
    // A second, separate list: its count is at 0x7E0 and its records follow directly. Its pixel
    // ends up in the same result as those of the first.
    image.bytes[0x7E0] = 1;
    image.at(0x7E1);
    image.record(7, 8, 0, 0);
    std::vector<std::pair<int, int>> got;
    withImage(image, [&](CImageSensorIMX414& s, Chip&) {
        s.ModuleInfoGet(nullptr);
        for (uint32_t i = 0; i < s.DefectCount(); ++i) got.emplace_back(s.DefectAt(i).row, s.DefectAt(i).column);
    });
    // Pairs of row and column in rising order. The cluster was stored first but comes out last, so
    // the driver sorts the pixels and does not keep the order of the records.
    const std::vector<std::pair<int, int>> want = {{8, 7},     {20, 10},   {24, 14},   {50, 2},
                                                   {200, 100}, {200, 101}, {201, 100}, {201, 101},
                                                   {202, 100}, {202, 101}, {203, 100}, {203, 101}};
    EXPECT_EQ(got, want);
}

TEST(Imx414, ModuleCountsStopAtTheListsRoomAndTheImagesEnd) {
    Image image;
    image.bytes[0xE05] = 0xFF;  // 65,535 single pixels of type 5
    image.bytes[0xE06] = 0xFF;
    image.at(0xE0B);
    // Room remains for 1525 bytes from 0xE0B, so 508 of these 600 records fit whole. That is still
    // more than the list's 500 places, so it is the list that sets the limit. Each record names a
    // different pixel.
    for (int i = 0; i < 600; ++i) image.record(i, i, 0, 0);
    uint32_t count = 0;
    withImage(image, [&](CImageSensorIMX414& s, Chip&) {
        s.ModuleInfoGet(nullptr);
        count = s.DefectCount();
    });
    EXPECT_EQ(count, 500u);
    EXPECT_EQ(Camera::count("IMX414: defect list cut at 500 pixels"), 1u);

    Image tail;  // records that would run past the image
    tail.bytes[0xE04] = 200;
    tail.at(5120 - 30);
    for (int i = 0; i < 10; ++i) tail.record(i, 1, 0, 0);
    tail.bytes[0x200] = 0xF2;
    withImage(tail, [&](CImageSensorIMX414& s, Chip&) {
        s.ModuleInfoGet(nullptr);
        EXPECT_EQ(s.DefectCount(), 0u);  // its stream starts at 0xE0B: all zero records are (-8, -16)
    });
}

TEST(Imx414, TheDefectTableOfAModeIsPackedWithItsSeparator) {
    Image image;
    image.bytes[0xE04] = 5;
    image.at(0xE0B);
    image.record(30, 2048, 0, 0);
    image.record(10, 2047, 0, 0);
    image.record(30, 2047, 0, 0);
    image.record(5, 1, 0, 0);
    image.record(4000, 1, 0, 0);  // outside every window
    withImage(image, [&](CImageSensorIMX414& s, Chip&) {
        s.ModuleInfoGet(nullptr);
        CImageSensorIMX414::sDefectTable info{};
        uint32_t count = 9;
        // Mode 10 is refused, and the count is set to 0 so that a caller who ignores the result
        // finds an empty table.
        EXPECT_EQ(s.StaticDefectTableGet(10, &info, &count, nullptr, 0), 1u);
        EXPECT_EQ(count, 0u);
        ASSERT_EQ(s.StaticDefectTableGet(4, &info, &count, nullptr, 0), 0u);
        ASSERT_EQ(count, 5u);
        const auto* t = static_cast<const uint32_t*>(info.table);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t) % 64, 0u);
        EXPECT_EQ(info.bytes, 20u);
        // An entry is the row shifted left by 13 plus the column, cut to 24 bits, which leaves 11
        // bits for the row. Row 2048 wraps to 0, so its entry is just 30, and 0xFFFFFF before it
        // marks where the upper rows begin. Four pixels and the separator make five words, or 20
        // bytes.
        const uint32_t want[5] = {1u << 13 | 5, 2047u << 13 | 10, 2047u << 13 | 30, 0xFFFFFF,
                                  ((2048u << 13) | 30) & 0xFFFFFF};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i], want[i]) << i;
        uint16_t records[2][5] = {};
        ASSERT_EQ(s.StaticDefectTableGet(0, nullptr, &count, records, 2), 0u);
        EXPECT_EQ(count, 2u);  // the room, not the four in the window
        EXPECT_EQ(records[0][0], 5u);
        EXPECT_EQ(records[0][1], 1u);
        uint16_t binned[4][5] = {};
        ASSERT_EQ(s.StaticDefectTableGet(2, nullptr, &count, binned, 4), 0u);
        ASSERT_EQ(count, 3u);           // binned mode 2: row 1 is above its window
        EXPECT_EQ(binned[0][0], 4u);    // column 10: 2 x (10 / 4)
        EXPECT_EQ(binned[0][1], 921u);  // row 2047 - 264 + 60 = 1843: 2 x 460 + 1
        // The pixel stored at row 2048, one below the two before it: 2048 - 264 + 60 = 1844, and 2
        // x (1844 / 4) = 922.
        EXPECT_EQ(binned[2][1], 922u);
    });
}

TEST(Imx414, TheTemperatureIsReadAsIs) {
    struct Case {
        uint16_t raw;
        float celsius;
    };
    // The 11-bit reading spans 105 degrees from -10: raw x 105 / 2047 - 10. Half scale, 1024,
    // comes to about 42.5.
    const Case cases[] = {{0x07FF, 95.0f}, {0, -10.0f}, {0x0400, 1024 * 105.0f / 2047 - 10}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_temperature_raw(k.raw);
        float t = 1000;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX414* s = attach(bus);
            ASSERT_NE(s, nullptr);
            t = s->SensorTemperatureReadTrigger();
            delete s;
        });
        EXPECT_NEAR(t, k.celsius, 0.01f) << k.raw;
    }
}

TEST(Imx414, LensShadingIsValidOnlyWithItsDataAndChecksum) {
    struct Case {
        uint8_t status, actuator;
        bool fixChecksum, valid, extrapolated;
    };
    // The shading counts as valid when both low status bits are set and the checksum holds, so
    // 0x01 fails even with a good sum. Extrapolating the edge is decided apart from that: 0x07
    // with actuator 0x12 does it even when the checksum is wrong.
    const Case cases[] = {{0x03, 0x12, true, true, false},
                          {0x07, 0x12, true, true, true},
                          {0x07, 0x00, true, true, false},
                          {0x07, 0x12, false, false, true},
                          {0x01, 0x12, true, false, false}};
    for (const Case& k : cases) {
        Image image;
        image.bytes[0x260] = k.status;
        image.bytes[0x201] = k.actuator;
        for (int i = 0; i < 660; ++i) image.bytes[0x263 + i] = static_cast<uint8_t>(100 + i % 7);
        uint8_t sum = 0;
        // The sum runs from the status byte to the end of the grid, 0x260 to 0x4F6, so it has to
        // be taken after both are filled in. The byte at 0x4F7 brings the total to 0 modulo 256;
        // the bad variant brings it to 0x5A.
        for (int i = 0x260; i < 0x263 + 660; ++i) sum = static_cast<uint8_t>(sum + image.bytes[i]);
        image.bytes[0x4F7] = static_cast<uint8_t>(k.fixChecksum ? -sum : 0x5A - sum);
        withImage(image, [&](CImageSensorIMX414& s, Chip&) {
            s.ModuleInfoGet(nullptr);
            uint8_t valid = 9, grid[660] = {};
            float xs[15] = {}, ys[11] = {};
            s.PerModuleLSCGet(&valid, grid, xs, ys);
            EXPECT_EQ(valid, k.valid ? 1 : 0) << int{k.status};
            // The positions are checked in all cases, also the invalid ones: the output is filled
            // in regardless, and the valid flag alone says whether to use it.
            EXPECT_FLOAT_EQ(xs[2], 0.092f);
            EXPECT_FLOAT_EQ(ys[10], 0.99f);
            // Row 0, column 0: 2 x 100 - g[1][1] (row 1 starts at 15: 100 + 15 % 7 + 1 = 102).
            EXPECT_EQ(grid[0], k.extrapolated ? 98 : 100) << int{k.status};
            EXPECT_EQ(grid[7], 100);  // the inside is as stored
        });
    }
}

TEST(Imx414, BlackLevelAveragesAreClampedAndSumsSignExtended) {
    Camera c;
    Rig r(c);
    // Four signed 16-bit averages, high byte first: 16, -256, 80 and -16. They come out with each
    // pair swapped, at indexes 1, 0, 3 and 2. The fifth has its own registers at 0x0400 and lands
    // at index 4.
    const uint8_t averages[8] = {0x00, 0x10, 0xFF, 0x00, 0x00, 0x50, 0xFF, 0xF0};
    for (int i = 0; i < 8; ++i) r.chip.set_reg(static_cast<uint16_t>(0x0404 + i), averages[i]);
    r.chip.set_reg(0x0400, 0x00);
    r.chip.set_reg(0x0401, 0x20);
    const uint8_t sum4[3] = {0x01, 0x00, 0x05};
    for (int i = 0; i < 3; ++i) r.chip.set_reg(static_cast<uint16_t>(0x04B5 + i), sum4[i]);
    // Four sums of three bytes at a spacing of four, so the single zeros between them are padding.
    // They are delivered in the same swapped order as the averages.
    const uint8_t sums[15] = {0x00, 0x12, 0x34, 0, 0x80, 0x00, 0x10, 0, 0x00, 0x00, 0x01, 0, 0x7F, 0xFF, 0xFF};
    for (int i = 0; i < 15; ++i) r.chip.set_reg(static_cast<uint16_t>(0x04DD + i), sums[i]);
    int32_t avg[5] = {}, total[5] = {};
    sSlotBlack slots;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ReadBlackLevel(avg, total, true, true, true);
        slots = SlotBlackLevels(*s);
        EXPECT_EQ(s->BlackLevelClampEnable(false), 0u);
        settle();
        delete s;
    });
    EXPECT_EQ(avg[1], 16);
    EXPECT_EQ(avg[0], -64);  // 0xFF00 = -256, clamped
    EXPECT_EQ(avg[3], 64);   // 80, clamped
    EXPECT_EQ(avg[2], -16);
    EXPECT_EQ(avg[4], 32);
    EXPECT_EQ(total[4], static_cast<int32_t>(0xFFFF0000u | 0x10005u));
    EXPECT_EQ(total[1], 0x1234);
    EXPECT_EQ(total[0], -65536 + 0x0010);
    EXPECT_EQ(total[3], 1);
    EXPECT_EQ(total[2], 0x7FFFFF);
    // The capture's slot reads everything; the part has no second readout.
    EXPECT_EQ(slots.first, Readings(avg));
    EXPECT_EQ(slots.second, Readings(total));
    EXPECT_EQ(slots.split, std::vector<int32_t>(5, 0));
    EXPECT_EQ(r.chip.reg(0x0180), 1);
    EXPECT_EQ(r.chip.reg(0x0181), 0);
}

// ---- authenticated boot

// The part's provisioning comes from the second sample's fuses; here a
// driver that is told so.
struct Provisioned : CImageSensorIMX414 {
    // Builds the driver directly and not through the probe, so the power has not been switched on;
    // each test that uses it runs PowerOnSequence itself before it boots.
    Provisioned(CSMBusController* bus) : CImageSensorIMX414("IMX414", nullptr, bus, nullptr) {
        mBootRequired = true;
        SetVirtualChannel(0);
    }
};

// A host blob: the 32-byte header with the sections' lengths, then the sections.
std::vector<uint8_t> blob(const std::vector<std::vector<uint8_t>>& sections, uint32_t extraAnnounced = 0) {
    std::vector<uint8_t> b(32, 0);
    // The three lengths sit at offsets 4, 8 and 12, and a section not given has length 0. The
    // extra amount goes on the last length alone, which makes the header promise more than the
    // blob holds.
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t n =
            static_cast<uint32_t>(i < sections.size() ? sections[i].size() : 0) + (i == 2 ? extraAnnounced : 0);
        memcpy(b.data() + 4 * (i + 1), &n, 4);
    }
    for (const auto& s : sections) b.insert(b.end(), s.begin(), s.end());
    return b;
}

TEST(Imx414, TheHostBlobBecomesTheBootListsOnceAndOnlyWhenItHoldsItsSections) {
    struct Case {
        std::vector<uint8_t> blob;
        uint32_t result, cert, patch, vt;
    };
    // An entry is three bytes: the register, high byte first, and its value. Five bytes hold one
    // whole entry and the two left over are ignored, which is why the first row expects one
    // certificate entry and, from a section of two bytes, no patch.
    const std::vector<uint8_t> five = {0x12, 0x00, 0x01, 0x12, 0x01};
    const Case cases[] = {
        {blob({five, {0x20, 0x00}, {0x30, 0x00, 0x05, 0x30, 0x01, 0x06}}), 0, 1, 0, 2},
        {blob({five, {}, {0x30, 0x00, 0x05}}, 1), 1, 0, 0, 0},  // one byte more announced than given
        {blob({}, 0xFFFFFFF0u), 1, 0, 0, 0},                    // a length that wraps
        {std::vector<uint8_t>(20, 0), 1, 0, 0, 0},              // no whole header
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX414* s = attach(bus);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->SecureBootSeqSet(k.blob.data(), static_cast<uint32_t>(k.blob.size())), k.result);
            EXPECT_EQ(s->CertCount(), k.cert);
            EXPECT_EQ(s->PatchCount(), k.patch);
            EXPECT_EQ(s->VtPatchCount(), k.vt);
            if (k.result == 0) {
                // Four entries belong to the boot itself and come on top of those from the host.
                EXPECT_EQ(s->BootEntryTotal(), 4 + k.cert + k.patch + k.vt);
                const std::vector<uint8_t> other = blob({five, five, five});
                EXPECT_EQ(s->SecureBootSeqSet(other.data(), static_cast<uint32_t>(other.size())), 1u);
                EXPECT_EQ(s->VtPatchCount(), k.vt);  // the first upload stays
            }
            delete s;
        });
    }
}

TEST(Imx414, APlainPartBootsOnItsClockListOnceAtTheNvmLoad) {
    Camera c;
    Rig r(c);
    size_t again = 0;
    uint32_t second = 9;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        EXPECT_EQ(r.chip.state(), 0x210u);
        const size_t before = r.chip.bytes_written();
        // The image load above already booted the part, so this call returns 1 without touching
        // the bus.
        second = s->Boot();  // already booted: nothing written
        again = r.chip.bytes_written() - before;
        uint8_t key[128];
        // A part without provisioning has no key to give, so the length returned is 0.
        EXPECT_EQ(s->PublicKeyGet(key, 128, nullptr, 0), 0u);
        EXPECT_EQ(s->SpecialFn(0, 0, 0, 0), 0u);
        EXPECT_EQ(s->SpecialFn(2, 0, 0, 0), 0u);
        EXPECT_EQ(s->SpecialFn(7, 0, 0, 0), 0u);
        delete s;
    });
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(Camera::count("IMX414: AkG Keys:"), 1u);
    EXPECT_EQ(Camera::count("    0x0070: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 1u);
    EXPECT_EQ(Camera::count("  1113: 1"), 1u);  // the clock list's last entry
    EXPECT_EQ(Camera::count("IMX414 bootseq syscfg 0000000000000210"), 2u);
}

TEST(Imx414, AProvisionedPartNeedsTheKeyBlockAndThenGivesItsKey) {
    std::array<uint8_t, 128> key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x80 + i);
    const std::vector<uint8_t> patch = {0x20, 0x00, 0x07, 0x11, 0x03, 0x01, 0x11, 0x13, 0x01};
    struct Case {
        bool upload;
        uint32_t booted, keyBytes100, keyBytes128;
    };
    // With the upload the part boots and hands out its key: 64 bytes for a request of 100 and all
    // 128 for a request of 128. Without it the boot returns 0, both requests give 0 bytes, and the
    // caller's buffer is cleared.
    const Case cases[] = {{true, 1, 64, 128}, {false, 0, 0, 0}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_provisioned(key);
        std::vector<uint8_t> got(128, 0xEE);
        uint32_t booted = 9, n100 = 9, n128 = 9;
        uint16_t lastPatch = 0, firstKey = 0;
        uint8_t hostKey0 = 0;
        r.run(
            [&](CSMBusController* bus) {
                Provisioned s(bus);
                s.PowerRailUpdate(nullptr);
                CImageSensorIMX414::PowerOnSequence(
                    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 1});
                uint8_t host[64];
                for (int i = 0; i < 64; ++i) host[i] = static_cast<uint8_t>(i + 1);
                // The host key has to be in place before the upload, because the patch list is
                // built there and takes the 64 key bytes in.
                s.PublicKeySet(host, 64, 0x1234);
                const std::vector<uint8_t> b = blob({{}, patch, {}});
                if (k.upload) {
                    ASSERT_EQ(s.SecureBootSeqSet(b.data(), static_cast<uint32_t>(b.size())), 0u);
                    // Three patch entries and 64 key bytes make 67. The key goes in after the
                    // first entry, at registers from 0x1240 on, and the remaining two follow it,
                    // so the last entry, index 66, is still 0x1113.
                    EXPECT_EQ(s.PatchCount(), 1u + 66u);
                    // The driver lives on the lambda's stack, so the values needed later are
                    // copied out while its lists still exist.
                    lastPatch = s.PatchList()[66].reg;
                    firstKey = s.PatchList()[1].reg;
                    hostKey0 = static_cast<uint8_t>(s.PatchList()[1].value);
                }
                booted = s.BootSequence(0);
                n100 = s.PublicKeyGet(got.data(), 100, nullptr, 0);
                n128 = s.PublicKeyGet(got.data(), 128, nullptr, 0);
            },
            5000000);
        EXPECT_EQ(booted, k.booted);
        EXPECT_EQ(n100, k.keyBytes100);
        EXPECT_EQ(n128, k.keyBytes128);
        if (k.upload) {
            EXPECT_EQ(firstKey, 0x1240u);
            EXPECT_EQ(hostKey0, 1);
            EXPECT_EQ(lastPatch, 0x1113u);
            // The booted state of a provisioned part; the plain part and the boot that times out
            // both stay at 0x210.
            EXPECT_EQ(r.chip.state(), 0x213u);
            EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), std::vector<uint8_t>(key.begin(), key.end()));
        } else {
            EXPECT_EQ(got[0], 0);  // cleared
            EXPECT_EQ(Camera::count("status dump:"), 1u);
        }
    }
}

TEST(Imx414, AProvisionedBootWithoutTheKeyTimesOut) {
    Camera c;
    Rig r(c);
    r.chip.set_provisioned({});
    uint32_t booted = 9;
    uint64_t took = 0;
    r.run(
        [&](CSMBusController* bus) {
            Provisioned s(bus);
            CImageSensorIMX414::PowerOnSequence(
                {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 1});
            const std::vector<uint8_t> b = blob({{0x20, 0x00, 0x07}, {0x20, 0x01, 0x07, 0x20, 0x02, 0x07}, {}});
            r.chip.set_refused(0x1240);  // the key block never lands
            ASSERT_EQ(s.SecureBootSeqSet(b.data(), static_cast<uint32_t>(b.size())), 0u);
            // Taken right around the boot, so the power-on and the upload do not count towards the
            // time.
            const uint64_t t0 = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
            booted = s.BootSequence(0);
            took = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) - t0;
        },
        5000000);
    EXPECT_EQ(booted, 0u);
    // A lower bound: the boot must wait out 101 intervals of 10000 before it gives up. A sequence
    // that failed at once would also return 0, and only the time tells the two apart.
    EXPECT_GE(took, 101u * 10000);
    EXPECT_EQ(r.chip.state(), 0x210u);
}

}  // namespace
}  // namespace camtest
