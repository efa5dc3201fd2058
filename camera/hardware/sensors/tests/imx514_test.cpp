// The IMX514's driver against its chip model: the probe and its refusals,
// the fuse and reference bytes, provisioning from the part's id, the ten
// configurations from their lists, gains, lanes, link rate, streaming and
// temperature.
#include <string.h>

#include <array>
#include <string>
#include <vector>

#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"
#include "camera/hardware/sensors/imx514/imx514_settings.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx514_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx514Sensor;
using Sensor = CImageSensorIMX514;
using CLineDriver = SensorLines<Chip>;

// Ties the shared sensor rig to this chip model and its bus address. The optional callback edits
// the channel's sConnectivity record, as the input clock tests do with inputClock; left empty, the
// rig's own record stands.
struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c, std::function<void(sConnectivity&)> connect = {})
        : SensorRig(c, sim::imx514::kAddress, std::move(connect)) {}
};

// Queued writes reach the part after the trigger returns.
void settle() { ZIV_scheduler_pause(2000); }

// Returns null when the probe refuses the part. Otherwise the caller owns the sensor, and the
// tests delete it inside the run body, while the bus they were handed is still in use. A null
// module means there is no host record, which is not the same as a record whose id is 0.
Sensor* attach(CSMBusController* bus, const void* module = nullptr) {
    return Sensor::IsAttached(bus, "IMX514", nullptr, module, 0, 0);
}

// The host's record: its sensor id, the image's size at 32, the image.
std::vector<uint8_t> moduleRecord(uint32_t id, uint32_t imageBytes = 0) {
    // The image begins at byte 36, right behind the size word at 32. With imageBytes 0 the record
    // is still 36 bytes long and its size word reads 0, which is how a record without an image is
    // told apart.
    std::vector<uint8_t> m(36 + imageBytes, 0);
    memcpy(m.data(), &id, 4);
    memcpy(m.data() + 32, &imageBytes, 4);
    return m;
}

constexpr const char* kPowerUp = "+5+4+2+1+0";
constexpr const char* kPowerUpAndDown = "+5+4+2+1+0-1-0-2-4-5";

TEST(Imx514, ProbeTakesItsIdentityAndPowersOffOnEveryRefusal) {
    struct Case {
        const char* what;
        // The log line prints bytes 0, 1, 2 and 7 of the identity, so 05 14 33 00 00 00 00 07
        // appears as "05 14 33 07". The first two bytes decide the part.
        std::array<uint8_t, 8> id;
        // An id of 0 in the record accepts the part, while 0x513 is refused although the chip
        // itself answers 0x0514.
        uint32_t moduleId;
        bool answers, found;
        const char* message;
    };
    const Case cases[] = {
        {"its module", {0x05, 0x14, 0, 0, 0, 0, 0, 0}, 0x514, true, true, "IMX514 IDs: 05 14 00 00"},
        {"any module", {0x05, 0x14, 0x33, 0, 0, 0, 0, 7}, 0, true, true, "IMX514 IDs: 05 14 33 07"},
        {"other part", {0x05, 0x15, 0, 0, 0, 0, 0, 0}, 0, true, false, "IMX514 IDs: 05 15 00 00"},
        {"other module", {0x05, 0x14, 0, 0, 0, 0, 0, 0}, 0x513, true, false, "IMX514: Invalid Sensor ID: 0x513"},
        {"silent", {0x05, 0x14, 0, 0, 0, 0, 0, 0}, 0, false, false, "IMX514 Sensor Query!SMB:"},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_identity(k.id);
        const std::vector<uint8_t> module = moduleRecord(k.moduleId);
        bool found = false;
        r.run([&](CSMBusController* bus) {
            if (!k.answers) CLineDriver::instance->chip = nullptr;  // the shutdown line does not reach the part
            Sensor* s = attach(bus, module.data());
            found = s != nullptr;
            // Refused cases leave s null, so only a found sensor is asked for its id; the delete
            // below is harmless on null.
            if (s) {
                EXPECT_EQ(s->IDGet(), 0x514u);
            }
            delete s;
        });
        EXPECT_EQ(found, k.found) << k.what;
        // The log is read after the sensor has been deleted, so a found part must still show the
        // power-up alone: destroying the sensor does not lower the lines, only a refusal does.
        EXPECT_EQ(r.lineLog, k.found ? kPowerUp : kPowerUpAndDown) << k.what;
        EXPECT_EQ(Camera::count(k.message), 1u) << k.what;
    }
}

// The reference bytes pick the module type; without a host record the
// clock list runs and the part's id, not all zero, marks it provisioned.
TEST(Imx514, ReferenceBytesPickTheTypeAndTheIdMarksAProvisionedPart) {
    struct Case {
        uint8_t frev0, frev1;
        bool uid;
        int record;  // 0 none, 1 with an image, 2 without one
        bool tn, provisioned;
        const char* line;
    };
    const Case cases[] = {
        {0x09, 0x00, false, 0, true, false, "IMX514: fref 0900 TN fuse 04 non-Provisioned"},
        {0x00, 0x00, true, 0, true, true, "IMX514: fref 0000 TN fuse 04 Provisioned"},
        {0xC9, 0x00, true, 0, false, true, "IMX514: fref c900 TY fuse 04 Provisioned"},
        {0x09, 0x01, false, 0, false, false, "IMX514: fref 0901 TY fuse 04 non-Provisioned"},
        // A host record with an image carries the id itself: the part's is
        // not read; a record without one leaves it to the part.
        {0x09, 0x00, true, 1, true, false, "IMX514: fref 0900 TN fuse 04 non-Provisioned"},
        {0x09, 0x00, true, 2, true, true, "IMX514: fref 0900 TN fuse 04 Provisioned"},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_fuses(4, k.frev0, k.frev1);
        std::array<uint8_t, 16> uid{};
        // Only the last of the sixteen bytes is set, so a check for an all-zero id that stopped
        // early would call this part non-provisioned.
        if (k.uid) uid[15] = 0x5A;
        r.chip.set_unique_id(uid);
        const std::vector<uint8_t> module = moduleRecord(0, k.record == 1 ? 64 : 0);
        // The results start as the opposite of what is expected. If the body stops at its
        // assertion, the comparisons below fail too instead of passing on leftover values.
        bool tn = !k.tn, provisioned = !k.provisioned;
        uint8_t fuse = 0, idByte = 0;
        r.run([&](CSMBusController* bus) {
            Sensor* s = attach(bus, k.record ? module.data() : nullptr);
            ASSERT_NE(s, nullptr);
            tn = s->ModuleTypeTN();
            provisioned = s->BootRequired();
            fuse = s->FuseType();
            // This is the last id byte as the driver holds it. It is 0x5A when the id came from
            // the part, and 0 when the host's all-zero image supplied it, even though the chip has
            // 0x5A.
            idByte = s->Nvm()[Sensor::kUidAt + 15];
            delete s;
        });
        EXPECT_EQ(tn, k.tn) << k.line;
        EXPECT_EQ(provisioned, k.provisioned) << k.line;
        EXPECT_EQ(fuse, 4);
        EXPECT_EQ(idByte, k.uid && k.record != 1 ? 0x5A : 0) << k.line;
        // The clock list is skipped only when the record carries an image; a record without one
        // behaves like no record at all.
        EXPECT_EQ(r.chip.clock_running(), k.record != 1) << k.line;
        EXPECT_EQ(Camera::count(k.line), 1u) << k.line;
        EXPECT_EQ(Camera::count("IMX514ES1: ERROR fref 0901 TN"), k.frev1 ? 1u : 0u);
    }
}

// Records parsed from the lists: sizes, SIFR heights twice the stream's,
// binning, offsets, rates from the line and frame lengths.
TEST(Imx514, ConfigurationsComeFromTheirLists) {
    struct Case {
        int16_t index;
        uint16_t width, height;
        uint8_t bin;
        // Rates are in 1/256 frame per second, so 15359 is just under 60 fps. The maxima scale
        // inversely with line length times frame length: doubling the frame from 3608 to 7216
        // lines takes 15359 to 7679. In these rows the minimum follows the line length alone, 212
        // for 4712 and 202 for 4944.
        uint32_t lineLength, frameLength, maxRate, minRate;
        uint16_t x, y;
        bool sifr;
        // Not a SIFR flag: rows 4 and 9 are both SIFR, yet only row 9 carries 0x14.
        uint32_t bits;
    };
    const Case cases[] = {
        {0, 4032, 3024, 0, 4712, 3608, 15359, 212, 0, 0, false, 0},
        {1, 3136, 2352, 0, 4712, 3608, 15359, 212, 448, 336, false, 0},
        {3, 2016, 1136, 2, 4944, 1720, 30706, 202, 0, 376, false, 0},
        {4, 4032, 6048, 0, 4712, 7216, 7679, 212, 0, 0, true, 0},
        {9, 2016, 2272, 2, 4944, 3440, 15353, 202, 0, 376, true, 0x14},
    };
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        for (const Case& k : cases) {
            // A fresh zeroed record for each index keeps a field that the parser leaves unset from
            // passing on the previous row's value.
            sCImageSensorConfig m{};
            ASSERT_EQ(s->ConfigGet(k.index, &m), 0u);
            EXPECT_EQ(m.sensorId, 0x514u);
            EXPECT_EQ(m.width, k.width) << k.index;
            EXPECT_EQ(m.height, k.height) << k.index;
            EXPECT_EQ(m.binH, k.bin);
            EXPECT_EQ(m.binV, k.bin);
            // The shortest integration equals one line length, in the same unit that
            // ExposureUpdate takes.
            EXPECT_EQ(m.minIntegration, k.lineLength);
            EXPECT_EQ(m.frameLength, k.frameLength);
            EXPECT_EQ(m.maxFrameRate, k.maxRate) << k.index;
            EXPECT_EQ(m.minFrameRate, k.minRate) << k.index;
            EXPECT_EQ(m.readout[0], k.x);
            EXPECT_EQ(m.readout[1], k.y);
            EXPECT_EQ(m.mode, k.bits) << k.index;
            EXPECT_EQ(m.index, static_cast<uint32_t>(k.index));
            EXPECT_EQ(s->IsSifrOn(k.index), k.sifr) << k.index;
        }
        sCImageSensorConfig m{};
        // Valid indexes run from 0 to 9, so 10 is the first one past the end. It is asked for
        // twice, here and by ConfigSet below, while the log line is expected once.
        EXPECT_EQ(s->ConfigGet(10, &m), 1u);
        EXPECT_EQ(s->ConfigSet(4), 0u);
        EXPECT_EQ(s->ConfigSet(10), 1u);  // refused: the active configuration stays
        EXPECT_EQ(s->CurrentConfigGet(), 4);
        EXPECT_EQ(s->InputClockHz(), 8800000u);
        delete s;
    });
    EXPECT_EQ(Camera::count("ParseSensorConfig 10"), 1u);
}

// Every list's readout window (0x015C-0x015F columns, 0x0164-0x0167 rows)
// is its configuration's row of the readout-window table: binned lists
// read twice their output, SIFR lists one sub-frame.
TEST(Imx514, EveryListReadsItsConfigurationsWindow) {
    struct Window {
        uint16_t x0, x1, y0, y1;
    };
    // Both ends are inclusive: portrait columns 448 to 3583 are 3136 pixels, and wide rows 376 to
    // 2647 are 2272. Configuration 3 bins those 2272 rows by two into its 1136, and configuration
    // 4 reads rows 0 to 3023 although its output is 6048 high.
    const Window full = {0, 4031, 0, 3023}, portrait = {448, 3583, 336, 2687}, wide = {0, 4031, 376, 2647};
    const Window want[CImageSensorIMX514::kConfigs] = {full,     portrait, wide, wide, full,
                                                       portrait, wide,     full, full, wide};
    for (uint32_t i = 0; i < CImageSensorIMX514::kConfigs; ++i) {
        const sSensorRegister* list = imx514cfg::ConfigList(i);
        ASSERT_NE(list, nullptr);
        // Rebuilds a 16-bit register from the list's two byte writes, high byte at the lower
        // address: 0x01 and 0x78 give 376. The count of two catches a byte that is missing or
        // written twice, which the value alone could hide.
        auto word = [&](uint16_t reg) {
            uint32_t v = 0, seen = 0;
            for (size_t k = 0; k < imx514cfg::kListWrites; ++k) {
                // The comma keeps the count inside the condition; as a separate statement it would
                // run for every entry of the list.
                if (list[k].reg == reg) v |= uint32_t{list[k].value} << 8, ++seen;
                if (list[k].reg == reg + 1) v |= list[k].value, ++seen;
            }
            EXPECT_EQ(seen, 2u) << i << " " << reg;
            return v;
        };
        EXPECT_EQ(word(0x015C), want[i].x0) << i;
        EXPECT_EQ(word(0x015E), want[i].x1) << i;
        EXPECT_EQ(word(0x0164), want[i].y0) << i;
        EXPECT_EQ(word(0x0166), want[i].y1) << i;
    }
}

// A configuration sends its 106 writes, the charge pump, the link's rate
// and the 24 MHz input clock the board names.
TEST(Imx514, ConfigSetSendsTheListChargePumpRateAndClock) {
    Camera c;
    Rig r(c, [](sConnectivity& k) { k.inputClock = 2; });
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        // The probe has already written to the part, so the list's writes are counted from here.
        // The check is for at least 106 because the charge pump, rate and clock writes come on
        // top.
        const size_t before = r.chip.log().size();
        ASSERT_EQ(s->ConfigSet(3), 0u);
        settle();
        EXPECT_GE(r.chip.log().size() - before, 106u);
        EXPECT_EQ(r.chip.reg(0x00A0), 4);
        EXPECT_EQ(r.chip.word(0x015A), 4944u);
        EXPECT_EQ(r.chip.word(0x0328), 8u);
        EXPECT_EQ(r.chip.word(0x032C), 8u);
        EXPECT_EQ(r.chip.word(0x0528), 33000u);
        EXPECT_EQ(r.chip.reg(0x0550), 1);
        // The 24 MHz clock as a number with eight fraction bits: 24 * 256 = 0x1800.
        EXPECT_EQ(r.chip.word(0x0124), 0x1800u);
        EXPECT_EQ(r.chip.reg(0x0304), 2);
        delete s;
    });
    EXPECT_EQ(Camera::count("InputClockFreqSet IMX514: running at 24mHz"), 1u);
    EXPECT_EQ(Camera::count("MD ES1 Sensor C0000 Config FW Ver: 5.1.0, Cfg#: 3 - TN"), 1u);
    EXPECT_EQ(Camera::count("CImageSensorIMX514::InitSettingsSet CP div set to 8, freq set to 31875000"), 1u);
}

// A channel whose record names no input clock programs none and reports
// it on the error path.
TEST(Imx514, AnUnknownInputClockIsAnErrorAndWritesNothing) {
    Camera c;
    Rig r(c, [](sConnectivity& k) { k.inputClock = 0; });
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        // Writes are counted rather than the register read, since rewriting the value already
        // there would leave the register looking untouched.
        const size_t before = r.chip.written_to(0x0304).size();
        s->InputClockFreqSet();
        settle();
        EXPECT_EQ(r.chip.written_to(0x0304).size(), before);
        delete s;
    });
    EXPECT_EQ(Camera::count("ERR: CImageSensorIMX514, 0: IMX514: external clock frequency not set."), 1u);
}

// Gains are in 1/256 steps, so 0x100 is unity. The rows fit code = 256 - 65536 / gain, rounded
// down: 0x300 gives 170, and code 170 really applies 65536 / 86 = 762, or 0x2FA. Code 224 is a
// gain of 8, so 0x1000 comes back as 0x800, and 0x80 is raised to unity.
TEST(Imx514, GainCodesCapAt224AndRewriteTheRequest) {
    struct Case {
        uint32_t gain, code, applied;
    };
    const Case cases[] = {{0x100, 0, 0x100},   {0x200, 128, 0x200},  {0x300, 170, 0x2FA},
                          {0x800, 224, 0x800}, {0x1000, 224, 0x800}, {0x80, 0, 0x100}};
    for (const Case& k : cases) {
        // GainCode overwrites its argument with the gain actually applied, so it works on a copy
        // and the table keeps the request.
        uint32_t g = k.gain;
        EXPECT_EQ(Sensor::GainCode(g), k.code) << k.gain;
        EXPECT_EQ(g, k.applied) << k.gain;
    }
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        // The exposure path reads the gain the code applies, not the code.
        for (const Case& k : cases) EXPECT_EQ(s->SensorAnalogGainQuery(k.gain), k.applied) << k.gain;
        ASSERT_EQ(s->ConfigSet(0), 0u);
        s->StreamingStart();
        s->AnalogGainUpdate(0x800);
        settle();
        s->AnalogGainUpdate(0x1000);  // the same code: nothing written
        settle();
        // The whole write history of the register must be this one value. That also means neither
        // ConfigSet nor StreamingStart touches it.
        EXPECT_EQ(r.chip.written_to(0x0149), std::vector<uint8_t>{224});
        delete s;
    });
}

TEST(Imx514, LaneSettingCountsEveryUsedLane) {
    sConnectivity k{};
    // Lane number 0 is a valid entry, so -1 marks an unused lane. A record left zeroed would count
    // as fully used.
    for (int32_t& l : k.lanes) l = -1;
    EXPECT_EQ(Sensor::LaneSetting(k), 0x80);
    k.lanes[0] = 0;
    k.lanes[5] = 3;
    // The result is 0x80 plus the number of used lanes; neither their positions (0 and 5) nor the
    // lane numbers they name matter.
    EXPECT_EQ(Sensor::LaneSetting(k), 0x82);
    for (int32_t i = 0; i < 12; ++i) k.lanes[i] = i;
    EXPECT_EQ(Sensor::LaneSetting(k), 0x8C);
}

TEST(Imx514, LinkRateIndexOverrideAndPowerManagement) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        // A small argument such as 3 is an index into the rates, and a large one such as 5000 is a
        // rate in its own right. 6 and 4096 are neither and are refused.
        EXPECT_EQ(s->MipiFreqConfigSet(6), 1u);
        EXPECT_EQ(s->MipiFreqConfigSet(4096), 1u);
        s->StreamingStart();
        // The override counts in units of 200 kHz: 5000 is the 1000000000 Hz of the log line, and
        // reaches the part as 0x1388.
        EXPECT_EQ(s->MipiFreqConfigSet(5000), 0u);
        settle();
        EXPECT_EQ(r.chip.word(0x0528), 0x1388u);
        EXPECT_EQ(r.chip.word(0x0525), 0x0101u);
        EXPECT_EQ(s->LinkFreqOverrideGet(), 5000u);
        const size_t rateWrites = r.chip.written_to(0x0528).size();
        // 0xFFFF is accepted but is not a rate: it clears 0x0550 and the stored override and must
        // leave 0x0528 unwritten. The index chosen next sets 0x0550 again.
        EXPECT_EQ(s->MipiFreqConfigSet(0xFFFF), 0u);
        settle();
        EXPECT_EQ(r.chip.written_to(0x0528).size(), rateWrites);
        EXPECT_EQ(r.chip.reg(0x0550), 0);
        EXPECT_EQ(s->LinkFreqOverrideGet(), 0u);
        EXPECT_EQ(s->MipiFreqConfigSet(3), 0u);
        settle();
        EXPECT_EQ(r.chip.word(0x0528), 31850u);
        EXPECT_EQ(r.chip.reg(0x0550), 1);
        delete s;
    });
    EXPECT_EQ(Camera::count("MipiFreqConfigSet: DEBUG Override: frequency (Hz): 1000000000"), 1u);
}

TEST(Imx514, HsSwingRangeIs200To450Millivolts) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->SetHSOutputReg(450);
        // There is no settle() here, so the writes must have reached the part by the time the call
        // returns. The code 14 goes to both registers, which the log shows together as 0x0e0e.
        EXPECT_EQ(r.chip.written_to(0x0518), std::vector<uint8_t>{14});
        EXPECT_EQ(r.chip.written_to(0x0519), std::vector<uint8_t>{14});
        s->SetHSOutputReg(451);
        s->SetHSOutputReg(199);
        // Still the single write from 450 mV; both values just outside the range were dropped.
        EXPECT_EQ(r.chip.written_to(0x0518).size(), 1u);
        delete s;
    });
    EXPECT_EQ(Camera::count("HsOutputVoltage (indv) IMX514: 450 mV: reg: 0x0e0e"), 1u);
    EXPECT_EQ(Camera::count("HsOutputVoltage Illegal voltage IMX514:sensorHsOutputVoltage: 451 mV"), 1u);
}

// A pending pattern goes out after the part streams, once.
TEST(Imx514, StreamingStartAppliesAPendingPatternOnce) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        s->PendingTestPatternSet(5);
        s->StreamingStart();
        const auto& log = r.chip.log();
        // The starting values make a missing write fail: without a stream start the index stays at
        // the log's end, past any pattern, and without a pattern it stays 0, which nothing is less
        // than. The first start is compared with the last pattern write.
        size_t stream = log.size(), pattern = 0;
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i] == std::pair<uint16_t, uint8_t>{0x0100, 1} && stream == log.size()) stream = i;
            if (log[i].first == 0x0600) pattern = i;
        }
        EXPECT_LT(stream, pattern);
        EXPECT_EQ(r.chip.word(0x0600), 0x100u);
        EXPECT_EQ(r.chip.word(0x012C), 0x0101u);
        EXPECT_TRUE(r.chip.streaming());
        s->StreamingStop();
        EXPECT_FALSE(r.chip.streaming());
        // The pattern must be forgotten once sent, so a stop and a second start may not add a
        // write to 0x0600.
        const size_t patternWrites = r.chip.written_to(0x0600).size();
        s->StreamingStart();
        EXPECT_EQ(r.chip.written_to(0x0600).size(), patternWrites);
        delete s;
    });
}

// The capture's sensor record takes the module's basic facts: the second
// flag alone, a colour sensor.
TEST(Imx514, TheBasicModuleFactsSetOnlyTheSecondFlag) {
    Camera c;
    Rig r(c);
    // The nines show that the zero facts are really written and not merely left alone. The second
    // call then checks that null outputs are accepted.
    uint32_t facts[4] = {9, 9, 9, 9};
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->GetBasicModuleInfo(&facts[0], &facts[1], &facts[2], &facts[3]);
        s->GetBasicModuleInfo(nullptr, nullptr, nullptr, nullptr);
        delete s;
    });
    EXPECT_EQ(facts[0], 0u);
    EXPECT_EQ(facts[1], 1u);
    EXPECT_EQ(facts[2], 0u);
    EXPECT_EQ(facts[3], 0u);
}

// A master's start sends the sync list; on the module builds below 2 its
// 0x0658 then goes to 2, on the later ones it stays the list's 0.
TEST(Imx514, MasterSyncStartSetsTheEarlyBuildsRegister) {
    struct Case {
        uint8_t build;
        uint8_t last;
    };
    // Builds 1 and 2 sit on either side of the limit.
    for (const Case& k : {Case{0, 2}, Case{1, 2}, Case{2, 0}, Case{0x50, 0}}) {
        Camera c;
        Rig r(c);
        std::vector<uint8_t> module = moduleRecord(0x514, 4096);
        // Byte 4 of the image, which itself starts at 36 in the host record.
        module[36 + 4] = k.build;  // the build byte of the image's first block
        r.run([&](CSMBusController* bus) {
            Sensor* s = attach(bus, module.data());
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            ASSERT_EQ(s->ConfigSet(0), 0u);
            s->SetSyncMode(1);
            s->StreamingStart();
            const std::vector<uint8_t> w = r.chip.written_to(0x0658);
            // back() on an empty vector is undefined, so a sync list that never arrived has to
            // stop the body here.
            ASSERT_FALSE(w.empty()) << int(k.build);
            // The last write is what counts, because the list's own 0 goes to this register first
            // on the early builds as well.
            EXPECT_EQ(w.back(), k.last) << "build " << int(k.build);
            EXPECT_EQ(r.chip.reg(0x0108), 2) << "build " << int(k.build);
            delete s;
        });
    }
}

// Integration at least two lines and at most the frame's less 32, even;
// the rate within the configuration's, its length queued for the next
// trigger.
TEST(Imx514, IntegrationAndFrameRateStayWithinTheConfiguration) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        Sensor* s = attach(bus);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->ConfigSet(0), 0u);
        s->StreamingStart();
        EXPECT_EQ(s->ExposureUpdate(4712), 0u);  // one line
        settle();
        EXPECT_EQ(r.chip.word(0x014E), 2u);
        // A request of 9999 lines is cut to 3608 - 32 = 3576.
        EXPECT_EQ(s->ExposureUpdate(4712u * 9999), 0u);
        settle();
        EXPECT_EQ(r.chip.word(0x014E), 3608u - 32);
        EXPECT_EQ(s->ExposureWithTotalVUpdate(4712u * 5001, 5001), 0u);
        settle();
        // 5001 - 32 = 4969 is odd, so one more line is taken off to give 4968. The frame length is
        // likewise brought down to an even 5000.
        EXPECT_EQ(r.chip.word(0x014E), 5001u - 32 - 1);
        EXPECT_EQ(r.chip.word(0x0156), 5000u);
        EXPECT_EQ(s->FrameRateSet(0), 212u);  // 0.828 fps
        // The rate is capped at the configuration's maximum, whose frame length is 3608. That
        // length is only queued: it replaces the 5000 set above when the digital gain update
        // triggers the bus.
        EXPECT_EQ(s->FrameRateSet(0xFFFFFF), 15359u);
        EXPECT_EQ(s->DigitalGainUpdate(0x2000), 0u);
        settle();
        EXPECT_EQ(r.chip.word(0x0156), 3608u);  // carried by the gain's trigger
        EXPECT_EQ(r.chip.word(0x014A), 0x0FFFu);
        delete s;
    });
}

// The reading is linear over 11 bits: -10 + raw * 105 / 2047. Raw 1024 gives about 42.53, and the
// tolerance of 0.01 is tight enough to reject a divisor of 2048, which would give 42.5.
TEST(Imx514, TemperatureSpansMinus10To95) {
    struct Case {
        uint16_t raw;
        float celsius;
    };
    for (const Case& k : {Case{0, -10.0f}, Case{2047, 95.0f}, Case{1024, 42.524f}}) {
        Camera c;
        Rig r(c);
        r.chip.set_temperature_raw(k.raw);
        // Zero matches none of the expected temperatures, so a body that stops early cannot pass.
        float t = 0;
        r.run([&](CSMBusController* bus) {
            Sensor* s = attach(bus);
            ASSERT_NE(s, nullptr);
            t = s->SensorTemperatureReadTrigger();
            delete s;
        });
        EXPECT_NEAR(t, k.celsius, 0.01f) << k.raw;
    }
}

}  // namespace
}  // namespace camtest
