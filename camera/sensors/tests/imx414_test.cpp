// The IMX414 driver against the chip model on an ISP SMBus master: the
// probe and its refusals, the mode lists, streaming, the per-frame
// controls and the link's training, AUX reads, rates and swing.
#include <string.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "camera/device/connectivity_table.h"
#include "camera/sensors/imx414/image_sensor_imx414.h"
#include "camera/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx414_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx414Sensor;
using CLineDriver = SensorLines<Chip>;

// Fixes the chip's address and passes `connect` on, so a test that depends on the board's
// connectivity values, such as the input clock or the output voltage, can edit them there.
struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c, std::function<void(sConnectivity&)> connect = {})
        : SensorRig(c, imx414::kAddress, std::move(connect)) {}
};

// Queued writes reach the part after the trigger returns.
void settle() { ZIV_scheduler_pause(2000); }

// A refused probe gives null, so tests that go on to use the driver assert on it first. The driver
// belongs to the caller, which deletes it inside the run. Without `module` the probe gets no host
// record.
CImageSensorIMX414* attach(CSMBusController* bus, const void* module = nullptr) {
    return CImageSensorIMX414::IsAttached(bus, "IMX414", nullptr, module, 0, 0);
}

// A host module record: the sensor id, the image's size at 32, the image at 36.
std::vector<uint8_t> moduleRecord(uint32_t id, const std::vector<uint8_t>& image) {
    // The vector starts zeroed, so bytes 4 to 31, between the id and the size word, stay 0.
    std::vector<uint8_t> m(36 + image.size());
    memcpy(m.data(), &id, 4);
    const auto size = static_cast<uint32_t>(image.size());
    memcpy(m.data() + 32, &size, 4);
    memcpy(m.data() + 36, image.data(), image.size());
    return m;
}

// One sign and digit for each line change, in the order it happened: + for on, - for off.
constexpr const char* kPowerUp = "+5+4+2+3+0+1";
// The way down is the exact reverse of the way up: the line raised last falls first.
constexpr const char* kPowerUpAndDown = "+5+4+2+3+0+1-1-0-3-2-4-5";

// Runs the probe once for each case on a fresh camera and rig, so the line log of one case holds
// nothing from another. The log tells how far a probe got: a refusal must show the six lines
// raised and then lowered again.
TEST(Imx414, ProbeTakesItsIdentityAndPowersOffOnEveryRefusal) {
    struct Case {
        const char* what;
        std::array<uint8_t, 8> id;
        uint32_t moduleId;
        bool answers, nvmOpens, found;
        const char* message;
    };
    // The first two id bytes spell the part, 0x04 0x14 for 0x414, and the last one the sample: 0
    // and 2 are taken, 1 is refused with a message. A module id of 0 matches, while 0x413 is
    // refused although the part itself answers correctly.
    const Case cases[] = {
        {"first sample", {0x04, 0x14, 0, 0, 0, 0, 0, 0}, 0x414, true, true, true, nullptr},
        {"any module", {0x04, 0x14, 0, 0, 0, 0, 0, 2}, 0, true, true, true, nullptr},
        {"second sample", {0x04, 0x14, 0, 0, 0, 0, 0, 1}, 0, true, true, false, "IMX414ES2 not built yet"},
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
        // Starts at a value the test does not expect, so the 0 checked for the silent part has to
        // come from the bus.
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
        // Compared in full and not by counts, so a line switched in the wrong order fails as well
        // as one left on.
        EXPECT_EQ(r.lineLog, k.found ? kPowerUp : kPowerUpAndDown) << k.what;
        if (k.message) {
            EXPECT_EQ(Camera::count(k.message), 1u) << k.what;
        }
        // A part that does not answer is an ordinary probe result and must not leave a bus error
        // behind.
        if (!k.answers) {
            EXPECT_EQ(errors, 0u);
        }
    }
}

// Covers both ends of the image copy. 6000 bytes are cut to the 5136 the driver holds, and 2 bytes
// are followed by zeros.
TEST(Imx414, TheModuleRecordFillsTheImageUpToItsSize) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> image(6000, 0xA5);
    // These two bytes come back as the C1234 in the version line checked at the end; the 0xA5 fill
    // makes a copied byte easy to tell from a zero.
    image[4] = 0x12;
    image[5] = 0x34;
    const std::vector<uint8_t> big = moduleRecord(0x414, image);
    const std::vector<uint8_t> small = moduleRecord(0, {1, 2});
    std::vector<uint8_t> first, second;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus, big.data());
        ASSERT_NE(s, nullptr);
        // Copied out because the image belongs to the driver, which is deleted before the checks
        // run.
        first.assign(s->Nvm(), s->Nvm() + CImageSensorIMX414::kNvmBytes);
        s->InitSettingsSet(0u);
        delete s;
        s = attach(bus, small.data());
        ASSERT_NE(s, nullptr);
        second.assign(s->Nvm(), s->Nvm() + 4);
        delete s;
    });
    EXPECT_EQ(first.size(), 5136u);
    EXPECT_EQ(first.back(), 0xA5);
    // The two zeros also show that nothing of the first record's 0xA5 image is carried over into
    // the second driver.
    EXPECT_EQ(second, (std::vector<uint8_t>{1, 2, 0, 0}));
    EXPECT_EQ(Camera::count("YO ES1 Sensor C1234 Config FW Ver: 0.1.4, Cfg#: 0"), 1u);
}

// 395 list writes, the swing pair, ALPM, the link rate (ALPM never set
// counts as on) and the input clock (three bytes).
TEST(Imx414, AModeSendsItsListTheLinkRegistersAndTheInputClock) {
    struct Case {
        uint32_t list;
        uint32_t clockCode;
        size_t writes;
        const char* line;
    };
    // With a list and a clock the sum is 403 bytes. List 12 sends no list but still succeeds with
    // the other 8, and clock code 0 leaves out the three clock bytes, giving 400.
    const Case cases[] = {{0, 1, 395 + 2 + 1 + 2 + 3, "InputClockFreqSet IMX414: running at 12mHz"},
                          {4, 2, 395 + 2 + 1 + 2 + 3, "InputClockFreqSet IMX414: running at 24mHz"},
                          {12, 1, 2 + 1 + 2 + 3, nullptr},
                          {0, 0, 395 + 2 + 1 + 2, nullptr}};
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
            // Set before the count is taken, so whatever this call writes stays out of it and the
            // two swing bytes counted are those InitSettingsSet sends.
            s->SensorHsOutputLevelSet(300);
            const size_t before = r.chip.bytes_written();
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
            // 24 MHz shows as 0x18 in the upper byte with nothing in the lower one.
            EXPECT_EQ(r.chip.word(imx414::kInputClock), 0x1800u);
        }
        // List 12 sends no list, so the skip register is checked just for the lists that were
        // sent.
        if (k.list < 10) {
            EXPECT_EQ(r.chip.reg(imx414::kSifrSkip), k.list == 4 ? 4 : 0);
        }
    }
}

// The table has rows 0 to 9. Setting 10 or -2 answers 1 and leaves mode 2 active, which the
// registers read after the run confirm.
TEST(Imx414, ModesPastTheTableAreRefusedAndTheActiveOneKept) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ConfigSet(2), 0u);
        EXPECT_EQ(s->ConfigSet(10), 1u);
        EXPECT_EQ(s->ConfigSet(-2), 1u);
        EXPECT_EQ(s->CurrentConfigGet(), 2);
        sCImageSensorConfig m{};
        EXPECT_EQ(s->ConfigGet(10, &m), 1u);
        // For ConfigGet, -1 means the active mode, here mode 2 with its 1696 columns; it is not an
        // error as row 10 is.
        EXPECT_EQ(s->ConfigGet(-1, &m), 0u);
        EXPECT_EQ(m.width, 1696u);
        EXPECT_EQ(m.frameLength, 3548u);
        EXPECT_EQ(s->InputClockHz(), 8800000u);
        EXPECT_EQ(s->FineIntegration(9), 1384u);
        // A row past the table gives 0 here instead of an error status.
        EXPECT_EQ(s->FineIntegration(10), 0u);
        s->ContextSwitch(0);  // no context row: nothing changes
        EXPECT_EQ(s->CurrentConfigGet(), 2);
        EXPECT_FALSE(s->ContextActive());
        delete s;
    });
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
        periodNs = r.chip.period_ns();
        s->StreamingStart();
        EXPECT_TRUE(s->IsStreaming());
        // The fourth frame would come at about 133 ms, so a pause of 110 ms leaves room on both
        // sides of the count of three.
        ZIV_scheduler_pause(110000);  // frames at 33.3, 66.7 and 100 ms
        s->StreamingStop();
        frames = r.chip.frames().size();
        EXPECT_FALSE(s->IsStreaming());
        EXPECT_EQ(s->Standby(true), 1u);
        delete s;
    });
    // 27354464 clocks at 820.8 MHz are about 33.33 ms. The ull suffixes keep the product in 64
    // bits: it reaches about 2.7e16 before the division.
    EXPECT_EQ(periodNs, 7094ull * 3856 * 1000000000 / 820800000);
    EXPECT_EQ(frames, 3u);
    EXPECT_FALSE(r.chip.streaming());
    EXPECT_EQ(r.chip.word(imx414::kStreamFlags), 0x0101u);
    // Without a call to SetSyncMode the start writes 0 once; the next test sees 2 for sync mode 1.
    EXPECT_EQ(r.chip.written_to(imx414::kSyncControl), (std::vector<uint8_t>{0}));
}

TEST(Imx414, MasterSyncSendsItsListAndAPendingPatternFollowsTheStart) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        s->SetSyncMode(1);
        // Index 0 is a real pattern and not "none": it reaches the pattern register as 2. It is
        // requested before the start, which is when it must be applied.
        s->PendingTestPatternSet(0);
        s->StreamingStart();
        s->StreamingStop();
        delete s;
    });
    EXPECT_EQ(r.chip.written_to(imx414::kSyncControl), (std::vector<uint8_t>{2}));
    EXPECT_EQ(r.chip.reg(0x06CF), 5);
    EXPECT_EQ(r.chip.word(imx414::kTestPattern), 2u);
    EXPECT_EQ(r.chip.word(imx414::kTestWindow + 4), 3392u);
}

// The first reset cycles all six lines, down and up again. Once the image is marked as loaded, a
// reset must leave the log as it was.
TEST(Imx414, HWResetKeepsThePowerOnceTheImageIsRead) {
    Camera c;
    Rig r(c);
    std::string before, after;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX414* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->HWReset();
        before = CLineDriver::instance->log;
        s->NvmLoadedSet(true);
        s->HWReset();
        after = CLineDriver::instance->log;
        delete s;
    });
    // The first power-up is the probe's; the fall and second rise are the reset's.
    EXPECT_EQ(before, std::string(kPowerUpAndDown) + kPowerUp);
    EXPECT_EQ(after, before);
}

// Mode 0: 3856 clocks a line, 7094 lines, margin 16.
TEST(Imx414, IntegrationLinesAreEvenAndKeptInsideTheFrame) {
    struct Case {
        uint32_t clocks, lines;
    };
    // 101 lines round down to the even 100. An exposure of 0 is raised to the minimum of 2 lines,
    // and 100000 lines are held to 7094 - 16 = 7078.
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
            // The exposure is queued, so reading the register without this pause could return the
            // previous case's value.
            settle();
            got.push_back(r.chip.triple(imx414::kCoarseTime));
        }
        // The largest 32-bit clock count is over a million lines, so the frame length given here
        // sets the limit: 70000 - 16 = 69984. The length stays in force for the next exposure.
        EXPECT_EQ(s->ExposureWithTotalVUpdate(70000, 0xFFFFFFFFu), 0u);
        settle();
        capped = r.chip.triple(imx414::kCoarseTime);
        length = r.chip.triple(imx414::kFrameLengthLines);
        totalV = s->TotalVSizeGet();
        s->ExposureUpdate(3856 * 50000, 3856 * 50000);  // two exposures share half the frame
        settle();
        second = r.chip.triple(imx414::kCoarseTime2);
        delete s;
    });
    // An assertion that fails inside the run leaves only the lambda. Without this check an empty
    // `got` would let the loop below pass with nothing compared.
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
    // The pairs fit applied = 65536 / (256 - code), rounded down: code 85 gives 65536 / 171 = 383,
    // a little under the 384 asked for. Requests under 256 give code 0, and those above 2048 stop
    // at code 224.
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
        ASSERT_EQ(s->ConfigSet(0), 0u);
        // Counts the gain writes made so far, so that those of the probe and the mode are left out
        // of `written`.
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
        // The rate is in 1/256 frames per second. 60 is more than mode 0 can give, so the answer
        // is 7672, about 29.97, and the frame length follows from that value: 7102 lines.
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
    // 4 lines of 3856 plus 1384 make 16808, so a request of 1000 is raised to that and not
    // returned as given.
    EXPECT_EQ(shutter, 1384u + 4 * 3856);
    EXPECT_EQ(rate, 7672u);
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
        // Valid indices are 0 to 2. The refused 3 leaves the setting at 2.
        EXPECT_EQ(s->ChargePumpFreqConfigSet(3), 1u);
        EXPECT_EQ(s->ChargePumpFreqConfigGet(), 2u);
        EXPECT_EQ(s->ChargePumpFreqConfigSet(0), 0u);  // not streaming: stored only
        EXPECT_EQ(s->ChargePumpFreqGet(), 29314285u);
        // Streaming has to be on before the next change, because a stopped part has the index
        // stored without a register write.
        s->StreamingStart();
        EXPECT_EQ(s->ChargePumpFreqConfigSet(1), 0u);
        settle();
        EXPECT_EQ(r.chip.reg(imx414::kChargePump1), 8);
        EXPECT_EQ(r.chip.reg(imx414::kChargePump2), 8);
        s->SifrSkipRatioSet(2);  // mode 0 has no SIFR
        EXPECT_EQ(s->SifrSkipRatioGet(), 0u);
        ASSERT_EQ(s->ConfigSet(4), 0u);
        // The mode brings its own ratio of 1; the 2 requested in mode 0 was dropped and does not
        // reappear here.
        EXPECT_EQ(s->SifrSkipRatioGet(), 1u);
        EXPECT_TRUE(s->SifrOn());
        s->StreamingStop();
        delete s;
    });
    EXPECT_EQ(r.chip.word(imx414::kOutputHeight), 2320u);  // mode 4: two sub-frames of 2320 rows
}

// ---- link

TEST(Imx414, FullTrainingEndsWhenTheLanesReportDone) {
    struct Case {
        uint8_t status;
        bool done;
    };
    // The low three bits are lane 0's clock recovery, equalization and symbol lock in the
    // DisplayPort lane status; the upper nibble is the next lane. With one lane in use 0x07 is
    // enough, while 0x06 lacks clock recovery.
    const Case cases[] = {{0x77, true}, {0x07, true}, {0x06, false}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c, [](sConnectivity& s) { s.hsOutputVoltage = 300; });
        r.chip.set_dpcd([&](uint32_t address) -> uint8_t { return address == 0x202 ? k.status : 0; });
        r.run(
            [&](CSMBusController* bus) {
                CImageSensorIMX414* s = attach(bus);
                ASSERT_NE(s, nullptr);
                ASSERT_EQ(s->ConfigSet(0), 0u);
                s->SensorHsOutputLevelSet(300);
                // Returns 0 for the status that never reports done as well, so the printed line,
                // not the result, tells whether training succeeded.
                EXPECT_EQ(s->FullLinkTraining(), 0u);
                delete s;
            },
            60000000);
        char line[64];
        snprintf(line, sizeof line, "LPDP full link training done. %02x", k.status);
        EXPECT_EQ(Camera::count(line), k.done ? 1u : 0u) << int{k.status};
        // A good status ends the polling at the first AUX read. The bad one is read until the
        // driver gives up, 1002 requests in all.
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
        // With the link down the read must fail before any AUX request goes out, and must leave
        // the caller's buffer alone, hence the fill of 9.
        EXPECT_EQ(s->LPDPAuxRead(0x202, 4, out), -1);
        EXPECT_EQ(out[0], 9);
        delete s;
    });
    EXPECT_EQ(Camera::count("IMX414 status:"), 1u);
    EXPECT_EQ(r.chip.aux_requests(), 0u);
}

TEST(Imx414, AuxReadsOfMoreThanTheWindowAnswerWithoutData) {
    Camera c;
    Rig r(c);
    // Training needs 0x77 at 0x202 to end at its first poll. Every other address answers its own
    // low byte, so 0x10003 to 0x10005 read as 3, 4 and 5.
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
    // The fill value is still there: the 16-byte read answered 0 without delivering data, so its
    // result alone does not show that bytes arrived.
    EXPECT_EQ(got[3], 0xEE);
    // Entry 0 belongs to the status read during training; entry 1 is the top byte of 0x10003.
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
        EXPECT_EQ(s->MipiFreqConfigSet(2), 0u);
        EXPECT_EQ(r.chip.bytes_written(), before);  // not streaming: stored only
        EXPECT_EQ(s->MipiFreqConfigCurrent(), 2u);
        EXPECT_EQ(s->AlpmEnableGet(), 0);
        EXPECT_EQ(s->MipiFreqGet(), 2580000000u);
        EXPECT_EQ(s->LpdpFreq(1), 0xFFFFFFFFu);  // 5.4 Gbit/s saturates the word
        EXPECT_EQ(s->LpdpFreq(9), 0u);           // no override to fall back on
        // 5 is past the rate table and 4096 is not yet a raw code, so both are refused. 5000 is
        // taken as a raw code and kept as the override until 0xFFFF clears it.
        EXPECT_EQ(s->MipiFreqConfigSet(5), 1u);
        EXPECT_EQ(s->MipiFreqConfigSet(4096), 1u);
        EXPECT_EQ(s->MipiFreqConfigSet(5000), 0u);
        EXPECT_EQ(s->LinkFreqOverrideGet(), 5000u);
        EXPECT_EQ(s->MipiFreqConfigSet(0xFFFF), 0u);
        EXPECT_EQ(s->LinkFreqOverrideGet(), 0u);
        s->StreamingStart();
        // The same call that only stored its index before now reaches the part, with the rate
        // followed by the apply register.
        EXPECT_EQ(s->MipiFreqConfigSet(1), 0u);
        settle();
        EXPECT_EQ(r.chip.word(imx414::kLinkFreq), 26930u);
        EXPECT_EQ(r.chip.word(imx414::kLinkApply), 0x0101u);
        s->StreamingStop();
        s->SetHSOutputReg(400);
        // Read before the two illegal voltages, so the last check can show that they left the
        // register at 12.
        swing = {r.chip.reg(imx414::kHsOutput), r.chip.reg(imx414::kHsOutput2)};
        s->SetHSOutputReg(199);
        s->SetHSOutputReg(451);
        // Answers 0 even though 451 mV is out of range; the level reads -1 afterwards, so the
        // value was not taken.
        EXPECT_EQ(s->SensorHsOutputLevelSet(451), 0u);
        EXPECT_EQ(s->HsOutputLevelGet(), -1);
        delete s;
    });
    // 5000 prints as 1000000000 Hz, which makes one step of the raw code 200000 Hz.
    EXPECT_EQ(Camera::count("MipiFreqConfigSet: DEBUG Override: frequency (Hz): 1000000000"), 1u);
    EXPECT_EQ(swing, (std::vector<uint8_t>{12, 12}));
    EXPECT_EQ(Camera::count("LpdpFreqGet: Invalid out of bound index 9"), 1u);
    EXPECT_EQ(Camera::count("HsOutputVoltage Illegal voltage IMX414:sensorHsOutputVoltage: 199 mV"), 1u);
    EXPECT_EQ(r.chip.reg(imx414::kHsOutput), 12);
}

}  // namespace
}  // namespace camtest
