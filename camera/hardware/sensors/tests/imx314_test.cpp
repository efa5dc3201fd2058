// The IMX314 driver against its chip model: the probes, the revisions'
// modes and lists, the link rate and charge pump, the NVM's pages, the
// module information, the static defects in each mode's window and the
// lens-shading grid's checks.
#include <string.h>

#include <vector>

#include "camera/hardware/sensors/imx314_364/image_sensor_imx314.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx314_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using Chip = sim::Imx314Sensor;

// Keeps the chip model on the bus at its own address. Each test builds its Camera first, since the
// rig is constructed from a reference to it.
struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, sim::Imx314Sensor::kAddress) {}
};

// Gives queued register writes time to reach the chip model. Tests that read a register after an
// exposure or link-rate change made on a running driver pause here first.
void settle() { ZIV_scheduler_pause(2000); }

// Returns null when the probe refuses the chip or the module record. Otherwise the caller owns the
// driver, and the tests delete it inside the same run callback while the bus pointer is still
// theirs to use.
CImageSensorIMX314* attach(CSMBusController* bus, const void* module = nullptr) {
    return CImageSensorIMX314::IsAttached(bus, "IMX314", nullptr, module, 0);
}

// A module image of layout 0xF0 with the defect records and the grid the
// tests put in.
struct Module {
    DefectImage image;
    Module() {
        // Zero bytes leave every defect count at 0, so a test sees only the records it adds
        // itself.
        image.bytes.assign(sim::Imx314Sensor::kNvmBytes, 0);
        image.bytes[0] = 0xF0;
    }
    // A type-0 or type-4 record of 26 bits (x, y, direction) at its place.
    void record26(uint32_t countByte, uint32_t index, uint32_t x, uint32_t y, uint32_t d) {
        // Records start in the byte after their count and are packed without alignment. Record 1
        // therefore starts 26 bits on, two bits into the fourth byte.
        image.at(countByte + 1);
        image.bit += index * 26;
        // Twelve bits of x, twelve of y and two of direction, highest first. Stored x 9, y 66 and
        // direction 3 give 9 << 14 | 66 << 2 | 3 = 147723. A y of 4096 or more would run into x.
        image.put(x << 14 | y << 2 | d, 26);
    }
    void record24(uint32_t countByte, uint32_t index, uint32_t x, uint32_t y) {
        image.at(countByte + 1);
        image.bit += index * 24;
        // The same two coordinates without a direction: x in the upper 12 bits, y in the lower 12.
        image.put(x << 12 | y, 24);
    }
};

TEST(Imx314, ProbesByIdentityAndDie) {
    struct Case {
        uint8_t id0, id1, die0, die1;
        uint32_t moduleSensor;
        bool found;
    };
    // Die words 0x0310 and 0x0314 are accepted and 0x0354 is not. The last two rows keep a good
    // chip and change only the module record's sensor id, so they show that the record alone can
    // refuse it.
    const Case cases[] = {{0x03, 0x14, 0x03, 0x10, 0, true},      {0x03, 0x14, 0x03, 0x14, 0, true},
                          {0x03, 0x14, 0x03, 0x54, 0, false},     {0x03, 0x15, 0x03, 0x10, 0, false},
                          {0x03, 0x14, 0x03, 0x10, 0x364, false}, {0x03, 0x14, 0x03, 0x10, 0x314, true}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_identity(k.id0, k.id1);
        r.chip.set_die(k.die0, k.die1);
        bool found = false;
        // The record's first word is its sensor id. A case value of 0 means that no record is
        // passed at all, not a record naming sensor 0.
        uint32_t module[16] = {k.moduleSensor};
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX314* s = attach(bus, k.moduleSensor ? module : nullptr);
            found = s != nullptr;
            delete s;
        });
        EXPECT_EQ(found, k.found) << int{k.id1} << " " << int{k.die1} << " " << k.moduleSensor;
        if (k.moduleSensor == 0x364) {
            // A record naming another sensor must be refused before the bus is touched, so the
            // model has counted no transfer.
            EXPECT_EQ(r.chip.transfers(), 0u);
        }
    }
    // The fake probe: sensor id 0x314 and a record whose second word is set.
    Camera c;
    Rig r(c);
    bool noWord = true, fake = false, other = true;
    r.run([&](CSMBusController* bus) {
        uint32_t module[16] = {0x314, 0};
        CImageSensorIMX314* s = CImageSensorIMX314::IsFakeAttached(bus, "IMX314", nullptr, module, 0, 0x314);
        noWord = s != nullptr;
        delete s;
        // Only the second word changes between the first two calls, so it alone decides between
        // refusal and a driver.
        module[1] = 1;
        s = CImageSensorIMX314::IsFakeAttached(bus, "IMX314", nullptr, module, 0, 0x314);
        fake = s != nullptr && s->Core() != nullptr;
        delete s;
        // The record still says 0x314 and its second word is still set. The requested id 0x364 is
        // the only mismatch.
        s = CImageSensorIMX314::IsFakeAttached(bus, "IMX314", nullptr, module, 0, 0x364);
        other = s != nullptr;
        delete s;
    });
    EXPECT_FALSE(noWord);
    EXPECT_TRUE(fake);
    EXPECT_FALSE(other);
    // All three calls decide from the record and the requested id, without any traffic to the
    // chip.
    EXPECT_EQ(r.chip.transfers(), 0u);
}

TEST(Imx314, Es2ModesLinkRateAndChargePump) {
    Camera c;
    Rig r(c);
    r.chip.set_revision(1, 22, 0x30);  // the fab code and die name an ES2 part
    r.chip.set_die(0x03, 0x14);
    uint8_t revision = 0;
    uint32_t exposure = 0, rate = 0, length = 0, refused = 0, kept = 9, out = 0, pll = 0, pllMult = 0;
    // Starting values differ from the expected results wherever 0 is a right answer. A failed
    // ASSERT in the callback leaves only the callback, so the checks after the run still execute
    // and must not match by accident.
    uint32_t pumpIdle = 9, pumpOut = 0, pumpWrites = 9, width = 0, height = 0;
    uint16_t cropX = 9, cropY = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX314* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        revision = s->Revision();
        s->ConfigSet(0);
        width = r.chip.word(0x0174);
        height = r.chip.word(0x0176);
        // Asks for 3000 lines of 4616 clocks, more than the 2528-line frame can hold. The driver
        // shortens the exposure to the frame length less its margin of 8 lines.
        s->ExposureUpdate(4616 * 3000);
        settle();
        exposure = r.chip.word(0x015E);
        // Rates are in 1/256 frame per second. The 60 asked for is 15360, but the mode gives 7672,
        // about 29.97, and the frame length stays at 2528.
        rate = s->FrameRateSet(60 * 256);
        length = r.chip.word(0x0166);
        // A refused mode returns 1 and must leave the mode in force as it was, which is read back
        // on the next line.
        refused = s->ConfigSet(5);
        kept = static_cast<uint32_t>(s->CurrentConfigGet());
        // Counting the writes around the call shows that an idle charge-pump change is accepted
        // (0) yet sends nothing to the chip.
        const size_t before = r.chip.writes().size();
        pumpIdle = s->ChargePumpFreqConfigSet(1);
        pumpWrites = static_cast<uint32_t>(r.chip.writes().size() - before);
        // Index 2 is out of range and returns 1, while index 1 just above was taken.
        pumpOut = s->ChargePumpFreqConfigSet(2);
        // From here the sensor streams, so an accepted link-rate change goes to the chip at once
        // instead of waiting for the next mode set.
        s->StreamingStart();
        // Index 17 is refused and 16 accepted. The multiplier of 1545 read below can only come
        // from the second call.
        out = s->MipiFreqConfigSet(17);
        s->MipiFreqConfigSet(16);
        settle();
        pll = r.chip.reg(0x0305);
        pllMult = r.chip.word(0x030C);
        // The digital crop follows the mode in force: mode 3 gives (0, 10).
        s->ConfigUpdate(3);
        s->SensorDigitalCropGet(&cropX, &cropY);
        delete s;
    });
    EXPECT_EQ(revision, 3);
    EXPECT_EQ(width, 3856u);
    EXPECT_EQ(height, 2340u);
    EXPECT_EQ(exposure, 2520u);  // 2528 - 8
    EXPECT_EQ(rate, 7672u);
    EXPECT_EQ(length, 2528u);
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(kept, 0u);
    EXPECT_EQ(pumpIdle, 0u);
    EXPECT_EQ(pumpWrites, 0u);
    EXPECT_EQ(pumpOut, 1u);
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(pll, 12u);
    EXPECT_EQ(pllMult, 1545u);
    EXPECT_EQ(cropX, 0);
    EXPECT_EQ(cropY, 10);
    EXPECT_EQ(CImageSensorIMX314::ChargePumpFreqOf(1), 21857142u);
}

TEST(Imx314, Es2StartUpTakesTheChargePumpAndTheLinkRate) {
    Camera c;
    Rig r(c);
    r.chip.set_revision(1, 22, 0x30);
    r.chip.set_die(0x03, 0x14);
    uint32_t first = 0, second = 0, pll = 0, rate0 = 0, rate16 = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX314* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->ConfigSet(0);
        // Joins the two charge-pump registers into one value, 0x4531 in the high byte. 0x0505
        // means that both hold 5, so a list that changes only one of them fails the check.
        first = r.chip.reg(0x4531) << 8 | r.chip.reg(0x452D);
        s->ChargePumpFreqConfigSet(1);  // not streaming: the next start-up list takes it
        s->MipiFreqConfigSet(16);
        // Mode 0 is already set, yet setting it again must send the start-up list once more, this
        // time with the chosen charge pump and link rate. The stream is never started here, so the
        // values read below come from this call.
        s->ConfigSet(0);
        second = r.chip.reg(0x4531) << 8 | r.chip.reg(0x452D);
        pll = r.chip.word(0x030C);
        rate0 = s->MipiFreqOf(0);
        rate16 = s->MipiFreqOf(16);
        delete s;
    });
    EXPECT_EQ(first, 0x0505u);
    EXPECT_EQ(second, 0x0606u);
    EXPECT_EQ(pll, 1545u);
    EXPECT_EQ(rate0, 1555000000u);
    EXPECT_EQ(rate16, 1545000000u);
}

TEST(Imx314, NvmPagesWholeAndByWords) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> image(2176);
    // Multiplying by 7 makes any 256 neighbouring bytes distinct, so a page stored at the wrong
    // place shows up. Byte 108 is 756 mod 256 = 244, so reading 0 there later proves that it was
    // not loaded.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    r.chip.set_nvm(image);
    std::vector<uint8_t> whole, pages, partialPages;
    bool loaded = false, partialLoaded = true;
    uint8_t b100 = 0, b107 = 0, b108 = 9;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX314* s = attach(bus);
        ASSERT_NE(s, nullptr);
        // Bytes 100 to 107 lie within page 1, which covers 64 to 127 at 64 bytes a page. One page
        // select is enough, and a partial load must not mark the NVM as loaded.
        s->NVMDataLoadFromSensor(100, 8);
        partialLoaded = s->NvmLoaded();
        partialPages = r.chip.pages_selected();
        b100 = s->Nvm()[100];
        b107 = s->Nvm()[107];
        b108 = s->Nvm()[108];
        s->NVMDataLoadFromSensor(0, 2176);
        loaded = s->NvmLoaded();
        whole.assign(s->Nvm(), s->Nvm() + 2176);
        delete s;
    });
    EXPECT_FALSE(partialLoaded);
    EXPECT_EQ(partialPages, (std::vector<uint8_t>{1}));
    EXPECT_EQ(b100, image[100]);
    EXPECT_EQ(b107, image[107]);
    EXPECT_EQ(b108, 0);
    EXPECT_TRUE(loaded);
    // The model's list keeps growing across loads: one page from the partial load, then all 2176 /
    // 64 = 34 for the whole one. The full load does not skip the page already visited.
    EXPECT_EQ(r.chip.pages_selected().size(), 1u + 34u);
    EXPECT_EQ(whole, image);
}

// The module information of both layouts: the identity bytes through the
// layout's map, the build, the optical centre (little-endian on layout 3,
// big-endian on 0xF0 but for integrator 0x49's 0x50 builds; block B when
// its selector's low nibble is set) and the raw serial.
TEST(Imx314, ModuleInformationByTheLayoutsMap) {
    struct Case {
        uint8_t layout, integrator, buildHigh, selector;
        bool little;
    };
    // The last row carries a 0x50 build but integrator 0x48, so it stays big-endian. Its selector
    // 0x10 has only the high nibble set, so it still reads block A.
    const Case cases[] = {{0x03, 0x10, 0x40, 0x00, true},
                          {0xF0, 0x10, 0x40, 0x00, false},
                          {0xF0, 0x49, 0x50, 0x01, true},
                          {0xF0, 0x48, 0x50, 0x10, false}};
    for (const Case& k : cases) {
        const bool f0 = k.layout >= 0xF0;
        // entries 2, 4, 5, 6, 7, 12, 14, 15, 16 of each layout's map
        const uint32_t integrator = f0 ? 0x003 : 0x002, high = f0 ? 0x004 : 0x010, low = f0 ? 0x005 : 0x011,
                       lens = f0 ? 0x00A : 0x003, ir = f0 ? 0x006 : 0x004, serial = f0 ? 0x013 : 0x040,
                       blockA = f0 ? 0x047 : 0x020, select = f0 ? 0x050 : 0x030, blockB = f0 ? 0x051 : 0x031;
        std::vector<uint8_t> n(sim::Imx314Sensor::kNvmBytes, 0);
        n[0] = k.layout;
        n[integrator] = k.integrator;
        n[high] = k.buildHigh;
        n[low] = 0x60;
        // The lens id sits in the byte's top three bits, so id 6 is stored as 0xC0.
        n[lens] = 6 << 5;
        n[ir] = 0x2B;
        for (uint32_t i = 0; i < 7; ++i) n[serial + i] = static_cast<uint8_t>(0x41 + i);
        n[select] = k.selector;
        const uint32_t block = k.selector & 0x0F ? blockB : blockA;
        const uint16_t words[4] = {0x1234, 0x0567, 0x0ABC, 0x0F0F};
        for (uint32_t i = 0; i < 4; ++i) {
            // The high byte goes second when little-endian and first otherwise: 0x1234 is stored
            // as 34 12 or 12 34.
            n[block + 2 * i + (k.little ? 1 : 0)] = static_cast<uint8_t>(words[i] >> 8);
            n[block + 2 * i + (k.little ? 0 : 1)] = static_cast<uint8_t>(words[i]);
        }
        Camera c;
        Rig r(c);
        r.chip.set_nvm(n);
        sCImageSensorModuleInfo info{};
        uint16_t centre[4] = {};
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX314* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            info = s->ModuleInfo();
            memcpy(centre, s->OpticalCentre(), sizeof centre);
            delete s;
        });
        const int at = k.layout * 1000 + k.integrator;
        // The configuration is the integrator byte without its low three bits: 0x49 gives 9 and
        // 0x10 gives 2.
        EXPECT_EQ(info.config1, k.integrator >> 3) << at;
        EXPECT_EQ(info.lensPresent, 1u) << at;
        EXPECT_EQ(info.lensId, 6u) << at;
        EXPECT_EQ(info.irFilterId, 0x2Bu) << at;
        EXPECT_EQ(info.actuatorPresent, 0u) << at;
        EXPECT_EQ(info.focusPresent, 0u) << at;
        EXPECT_EQ(info.cameraBuild, k.buildHigh << 8 | 0x60) << at;
        // Only the low 12 bits of a word count, and they are scaled by 8: 0x1234 becomes 0x234 * 8
        // = 4512. The largest result, 4095 * 8 = 32760, still fits 16 bits.
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(centre[i], (words[i] & 0x0FFF) * 8) << at << " " << i;
        // The raw serial is eight bytes: the integrator first, then the seven stored serial bytes
        // in their order.
        const uint8_t raw[8] = {k.integrator, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};
        EXPECT_EQ(memcmp(info.sensorSerial, raw, sizeof raw), 0) << at;
        EXPECT_EQ(info.sensorSerialSet, 1u) << at;
    }
}

TEST(Imx314, DefectsDerivedDroppedShiftedAndInTheModesWindow) {
    Module m;
    // Coordinates are stored with 8 added to x and 56 to y, so a derived pixel can fall left of
    // column 0. Direction 3 places the second pixel at x - 2, y + 2, and direction 0 at x + 2 in
    // the same row.
    m.image.bytes[0x600] = 2;                    // type 0: two records
    m.record26(0x600, 0, 1 + 8, 10 + 56, 3);     // (1, 10) and (-1, 12): the second dropped
    m.record26(0x600, 1, 40 + 8, 2100 + 56, 0);  // (40, 2100) and (42, 2100)
    m.image.bytes[0x642] = 1;                    // type 1: a 2 x 4 cluster at (100, 200)
    m.record24(0x642, 0, 100 + 8, 200 + 56);
    m.image.bytes[0x5E0] = 1;  // type 6: one pixel
    m.record24(0x5E0, 0, 7 + 8, 7 + 56);
    m.image.bytes[0x652] = 1;  // type 2: one pixel inside mode 4's window
    m.record24(0x652, 0, 500 + 8, 200 + 56);
    Camera c;
    Rig r(c);
    r.chip.set_nvm(m.image.bytes);
    uint32_t count = 0, entries = 0, binnedCount = 0;
    std::vector<uint32_t> table;
    sSensorStaticDefectTable info{};
    uint16_t dpc[220][5] = {};
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX314* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        count = s->DefectCount();
        // Mode 0 is asked for the packed table and mode 4 below for the per-pixel array. Each call
        // passes null for the output it does not want.
        s->StaticDefectTableGet(0, &info, &entries, nullptr);
        const uint32_t* t = static_cast<const uint32_t*>(info.table);
        if (t) table.assign(t, t + info.count);
        s->StaticDefectTableGet(4, nullptr, &binnedCount, dpc);
        delete s;
    });
    // (7, 7), (1, 10), the cluster's 8 and (500, 200), (40, 2100), (42, 2100).
    EXPECT_EQ(count, 13u);
    // The 13 pixels plus one separator.
    ASSERT_EQ(entries, 14u);  // the separator included
    EXPECT_EQ(table.front(), (7u << 13) | 7u);
    // Entries are ordered by row, then column. After (7, 7) and (1, 10), row 200 holds the
    // cluster's columns 100 and 101, then column 500 at index 4. The cluster's three further rows
    // fill indices 5 to 10.
    EXPECT_EQ(table[4], (200u << 13) | 500u);
    // The separator comes before the first row past 2047. Rows after it are packed less 2048, so
    // 2100 becomes 52.
    EXPECT_EQ(table[11], CImageSensorIMX314::kSeparator);
    EXPECT_EQ(table[12], (52u << 13) | 40u);  // row 2100 packs as 52
    // Mode 4's window starts at column 368 and bins rows: row 200 is 100.
    ASSERT_EQ(binnedCount, 1u);
    // Column 500 - 368 = 132, with no halving across. The other twelve pixels lie left of column
    // 368 and are left out.
    EXPECT_EQ(dpc[0][0], 132u);
    EXPECT_EQ(dpc[0][1], 100u);
    EXPECT_EQ(dpc[0][3], 0x00FFu);
}

TEST(Imx314, ShiftedLayoutReadsCountsLowerAndNoSixthType) {
    Module shifted;
    // This byte selects the shifted layout, where the counts and their records sit 0x240 lower:
    // type 0 moves from 0x600 to 0x3C0.
    shifted.image.bytes[0x866] = 1;
    shifted.image.bytes[0x600 - 0x240] = 1;
    // Direction 1 moves the second pixel two columns right and two rows down, from (20, 30) to
    // (22, 32).
    shifted.record26(0x600 - 0x240, 0, 20 + 8, 30 + 56, 1);
    shifted.image.bytes[0x5E0 - 0x240] = 0;
    shifted.image.bytes[0x5E0] = 5;  // not read in this layout
    Camera c;
    Rig r(c);
    r.chip.set_nvm(shifted.image.bytes);
    std::vector<CImageSensorIMX314::Defect> got;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX314* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        got.assign(s->Defects(), s->Defects() + s->DefectCount());
        delete s;
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].row, 30);
    EXPECT_EQ(got[0].column, 20);
    EXPECT_EQ(got[1].row, 32);
    EXPECT_EQ(got[1].column, 22);
}

TEST(Imx314, DefectListStopsAtItsRoom) {
    Module m;
    // Type 3 (59 records) and type 2 (40) of distinct pixels, type 1 (5
    // clusters of 8) and so on: more than 220 pixels asked for.
    const struct {
        // One row per type: where its count is, how many records it holds, the pixels each record
        // yields and its width in bits. Together they ask for 40 + 59 + 40 + 32 + 30 + 40 + 10 =
        // 251 pixels.
        uint16_t countByte;
        uint8_t n, derived, bits;
    } kinds[] = {{0x652, 40, 1, 24}, {0x6CB, 59, 1, 24}, {0x642, 5, 8, 24}, {0x77D, 16, 2, 26},
                 {0x7B2, 15, 2, 25}, {0x600, 20, 2, 26}, {0x5E0, 10, 1, 24}};
    uint32_t x = 10;
    for (const auto& k : kinds) {
        m.image.bytes[k.countByte] = 255;  // limited to the type's count
        // Stepping x by 10 for every record, across types too, keeps pairs and two-column clusters
        // apart, so no pixel is named twice. Writing more than n records would overwrite the next
        // type: 0x652 + 1 + 40 * 3 bytes is exactly 0x6CB, the next count.
        for (uint32_t i = 0; i < k.n; ++i, x += 10) {
            m.image.at(k.countByte + 1);
            m.image.bit += i * k.bits;
            // The shifts follow the record's width: 14 and 2 for 26 bits, 13 and 1 for 25, 12 and
            // 0 for 24. Any direction bits below y stay 0.
            m.image.put((x + 8) << (k.bits - 12) | (20 + 56) << (k.bits - 24), k.bits);
        }
    }
    Camera c;
    Rig r(c);
    r.chip.set_nvm(m.image.bytes);
    uint32_t count = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX314* s = attach(bus);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        count = s->DefectCount();
        delete s;
    });
    EXPECT_EQ(count, CImageSensorIMX314::kDefectRoom);
}

TEST(Imx314, LensShadingChecksAndCorners) {
    struct Case {
        uint8_t status;
        bool goodSum;
        uint8_t corner, valid;
    };
    // Corner 100 beside 90: version 3 gives 109, version 4 102, version 1 keeps it.
    const Case cases[] = {
        {0x0F, true, 109, 1}, {0x13, true, 102, 1}, {0x07, true, 100, 1}, {0x01, true, 100, 0}, {0x0F, false, 109, 0}};
    for (const Case& k : cases) {
        Module m;
        const uint32_t block = 0x060;
        // The version is held above the status byte's two low bits: 0x0F is version 3, 0x13
        // version 4 and 0x07 version 1. Status 0x01 must come out invalid although its sum is
        // right.
        m.image.bytes[block] = k.status;
        // The grid is four channels of 13 columns by 9 rows, 117 bytes each and 468 in all,
        // starting three bytes into the block.
        for (uint32_t i = 0; i < 468; ++i) m.image.bytes[block + 3 + i] = 90;
        for (uint32_t ch = 0; ch < 4; ++ch) m.image.bytes[block + 3 + ch * 117] = 100;  // column 0, row 0
        uint8_t sum = 0;
        for (uint32_t i = 0; i < 468; ++i) sum = static_cast<uint8_t>(sum + m.image.bytes[block + 3 + i]);
        // The status byte belongs to the sum as well. Leaving it out would make every case look
        // corrupt.
        sum = static_cast<uint8_t>(sum + k.status);
        // The check byte brings the total to 0 modulo 256. For status 0x0F the grid sums to 42160,
        // or 176, plus 15 is 191, so the check byte is 65; the bad case stores 66.
        m.image.bytes[block + 471] = static_cast<uint8_t>(-sum + (k.goodSum ? 0 : 1));
        Camera c;
        Rig r(c);
        r.chip.set_nvm(m.image.bytes);
        uint8_t valid = 9;
        std::vector<uint8_t> grid(468);
        float xs[13] = {}, ys[9] = {};
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX314* s = attach(bus);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            s->PerModuleLSCGet(&valid, grid.data(), xs, ys);
            delete s;
        });
        // A wrong sum clears only the valid flag. The grid is still filled in with its corner
        // corrected to 109, so a caller must look at the flag before using it.
        EXPECT_EQ(valid, k.valid) << int{k.status};
        EXPECT_EQ(grid[0], k.corner) << int{k.status};
        // Offset 351 is the first point of the fourth channel, which shows that the corner is
        // treated in the last channel as in the first.
        EXPECT_EQ(grid[117 * 3], k.corner) << int{k.status};
        // The grid's positions are fractions running from 0.01 to 0.99 rather than from 0 to 1.
        // The last of the 13 columns and the first of the 9 rows are checked.
        EXPECT_FLOAT_EQ(xs[12], 0.99f);
        EXPECT_FLOAT_EQ(ys[0], 0.01f);
    }
}

}  // namespace
}  // namespace camtest
