// The CS40L60 over its simulated chip on bus 1: the probe by revision,
// the start-up with its patch and A0's settings, the bounded software
// reset and the A0 lock-up, the focus drive in DAC codes and its limits,
// the streamed packets of both layouts, the thermistor and a dead
// controller's packets.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "camera/hardware/actuators/tests/cs40l60_rig.h"
#include "lens_vectors.inc"
#include "ziv/semaphore.h"

namespace camtest {
namespace {

TEST(CS40L60, ProbeByRevisionLoadsItsPatchAndA0sSettings) {
    const struct {
        uint16_t revision;
        bool found;
        size_t patchWords;
        bool special;
        uint32_t write, read;
    } rows[] = {{0x12A0, true, 0, true, 17, 20},
                {0x12A1, true, 310, false, 17, 20},
                {0x12A2, true, 105, false, 9, 25},
                {0x12A3, false, 0, false, 0, 0}};
    for (const auto& r : rows) {
        Camera c;
        sim::Cs40l60Chip& chip = c.board.fit_cs40l60(r.revision);
        uint32_t reset = 9;
        bool found = false;
        uint16_t control = 0, mode = 0;
        uint32_t write = 0, read = 0;
        withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
            found = af != nullptr;
            if (!af) return;
            control = af->ControlShadow();
            mode = af->ModeGet();
            write = af->WritePacketLengthGet();
            read = af->ReadPacketLengthGet();
            EXPECT_EQ(af->Active(), true) << r.revision;
        });
        ASSERT_EQ(found, r.found) << r.revision;
        if (!found) continue;
        EXPECT_EQ(reset, 0u) << r.revision;
        const auto& mem = chip.memory_words();
        const size_t patch = static_cast<size_t>(std::count_if(mem.begin(), mem.end(), [](auto& w) {
            return w.first >= CAutoFocusCS40L60::kPatchAddress && w.first < CAutoFocusCS40L60::kPatchAddress + 4 * 512;
        }));
        EXPECT_EQ(patch, r.patchWords) << r.revision;
        if (r.patchWords) {
            EXPECT_EQ(mem.front().second, static_cast<uint32_t>(r.patchWords) << 16);  // the header's length
            EXPECT_EQ(mem[6].second, CAutoFocusCS40L60::kPatchAddress);
            EXPECT_EQ(control, 0x0036);  // patch requested and written
        } else {
            EXPECT_EQ(control, 0x0030);
        }
        const bool special = std::any_of(mem.begin(), mem.end(), [](auto& w) { return w.first == 0x40004010; });
        EXPECT_EQ(special, r.special) << r.revision;
        EXPECT_EQ(mode, 0x0001);
        EXPECT_EQ(write, r.write) << r.revision;
        EXPECT_EQ(read, r.read) << r.revision;
        // A0 writes its module configuration as group 0, the others group 1 and 2.
        EXPECT_EQ(writesTo(chip, 0x0036) != 0, r.revision != 0x12A0) << r.revision;
        EXPECT_EQ(writesTo(chip, 0x0103) != 0, r.revision != 0x12A0) << r.revision;
    }
}

// The software reset retries ten times, each with its warning, then fails
// the start-up; a reset taken at the fourth try ends with three warnings.
TEST(CS40L60, SoftwareResetRetriesAreBounded) {
    for (int refusals : {-1, 3 * 5}) {  // the bus tries each write five times
        Camera c;
        c.board.fit_cs40l60(0x12A2).refuse_writes(0x000E, refusals);
        uint32_t reset = 9;
        bool active = true;
        withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
            ASSERT_TRUE(af);
            active = af->Active();
        });
        const size_t warnings = Camera::count("SW reset fail on call");
        if (refusals < 0) {
            EXPECT_NE(reset, 0u);
            EXPECT_FALSE(active);
            EXPECT_EQ(warnings, 10u);
            EXPECT_EQ(Camera::count("VESK: 0 SW reset fail on call 0x0A; incr. startup delay?\n"), 1u);
            EXPECT_EQ(Camera::count("Retry failed! err: "), 1u);
            EXPECT_EQ(Camera::count("; tryCount: 11\n"), 1u);
        } else {
            EXPECT_EQ(reset, 0u);
            EXPECT_TRUE(active);
            EXPECT_EQ(warnings, 3u);
        }
    }
}

// An A0 whose controller stays locked up: the repair is tried, the polls
// give up within their bounds and the device is left off.
TEST(CS40L60, A0LockUpEndsInAFailedReset) {
    Camera c;
    c.board.fit_cs40l60(0x12A0).set_lockup(true);
    uint32_t reset = 0;
    bool active = true;
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        active = af->Active();
        EXPECT_EQ(af->changeMode(), 1u);  // inactive: refused
    });
    EXPECT_NE(reset, 0u);
    EXPECT_FALSE(active);
    EXPECT_EQ(Camera::count("VESK: 0 MCU lock-up detected; attempting fix.\n"), 1u);
    EXPECT_EQ(Camera::count("Inactive; 0x0000 -> 0x0001\n"), 1u);
}

TEST(CS40L60, FocusDriveInDacCodes) {
    Camera c;
    sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A2);
    uint32_t reset = 9;
    std::vector<uint16_t> regs;
    uint16_t lo = 0, hi = 0;
    sSoftwareSlewRateConfig inf{}, mac{};
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        af->SoftwareSlewRateControlConfigGet(&inf, true);
        af->SoftwareSlewRateControlConfigGet(&mac, false);
        af->MoveToPosition(0);
        regs.push_back(chip.reg(0x0035));
        af->MoveToPosition(255);
        EXPECT_EQ(af->CurrentDacGet(), 2040);
        regs.push_back(chip.reg(0x0035));
        EXPECT_EQ(chip.reg(0x0008), 0x0001);  // the mode runs: the drive moves the lens
        int32_t b3 = 0;
        af->APSGetRawActuatorValue(&b3);
        EXPECT_EQ(b3, 1017);
        chip.refuse_writes(0x0035, 5);  // one write's five bus attempts
        af->MoveToPosition(0);
        af->APSGetRawActuatorValue(&b3);
        EXPECT_EQ(b3, 1017);  // a refused write changes nothing
        EXPECT_EQ(chip.reg(0x0035), 0x3F9);
        // In standby a gravity change moves the window, not the lens.
        af->Standby(true);
        const uint16_t before = chip.reg(0x0035);
        af->MoveToPosition(255);
        af->UpdateZGravity(0.5f, true);
        EXPECT_EQ(chip.reg(0x0035), before);
        af->Standby(false);
        af->FocusLimitsSet(100, 900);
        uint16_t a = 0, b = 0;
        af->FocusLimitsGet(&a, &b);
        EXPECT_EQ(a, 100);
        EXPECT_EQ(b, 900);
        af->FocusDACLimitingEnable(false);  // the software window only
        af->MoveToPosition(255);
        EXPECT_EQ(af->CurrentDacGet(), 200 + (255 * 1601 >> 8));
        af->UpdateZGravity(-1, true);
        af->GravityLimitsGet(&lo, &hi);
        af->FocusEnable(false, 1023 / 2);
        af->MoveToPosition(17);
        regs.push_back(chip.reg(0x0035));
    });
    ASSERT_EQ(regs.size(), 3u);
    // The AF machine's settings, in the base record's order.
    const uint32_t wantInf[9] = {255, 1, 16667, 0, 1, 1000, 1, 1u | 255u << 16, 0};
    const uint32_t wantMac[9] = {0, 1, 16667, 255, 1, 1000, 1, 1u | 255u << 16, 0};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(inf.words[i], wantInf[i]) << i;
        EXPECT_EQ(mac.words[i], wantMac[i]) << i;
    }
    EXPECT_EQ(regs[0], static_cast<uint16_t>(-1023 & 0x7FF));
    EXPECT_EQ(regs[1], 0x3F9);                              // 1017
    EXPECT_EQ(regs[2], static_cast<uint16_t>(-1 & 0x7FF));  // parked at 1022
    EXPECT_EQ(lo, 200);                                     // no DAC limiting: the gravity window is the native one
    EXPECT_EQ(hi, 1800);
}

// Both layouts: a record packed and its packet unpacked again (the read
// sections are the write sections' fields in the read layout's places:
// the test packs a read packet by the layout and decodes it).
TEST(CS40L60, PacketsPackByLayoutAndReadPacketsDecode) {
    mode_01_write_t w{};
    w.oisTargetX = 0x1FFF, w.oisTargetY = 0x0123, w.afTarget = 0x0ABC;
    w.oisGain[0] = 0x1234, w.oisGain[1] = -2, w.oisGain[2] = 0x0800, w.oisGain[3] = 0x7FFF;
    w.afGain = 0x0456, w.afDriveScale = 0x0789, w.oisZScale = 0x0321;
    w.oisNeutralX = 0x0ABC, w.oisNeutralY = 0x0DEF, w.oisZOffset = 0x0123, w.afOffset = 0x0456;
    uint8_t v1[48] = {}, v2[48] = {};
    CAutoFocusCS40L60::crus_i2c_mode_01_write_packer_v1(&w, 0x0F, v1);
    CAutoFocusCS40L60::crus_i2c_mode_01_write_packer_v2(&w, 0x05, v2);
    EXPECT_EQ(CAutoFocusCS40L60::WritePacketLength(0x0F, 1), 25u);
    EXPECT_EQ(CAutoFocusCS40L60::WritePacketLength(0x0D, 1), 17u);
    EXPECT_EQ(CAutoFocusCS40L60::WritePacketLength(0x05, 2), 9u);
    EXPECT_EQ(CAutoFocusCS40L60::WritePacketLength(0x0F, 0), 0u);
    EXPECT_EQ(CAutoFocusCS40L60::ReadPacketLength(0x17), 20u);
    EXPECT_EQ(CAutoFocusCS40L60::ReadPacketLength(0x57), 25u);
    const std::vector<uint8_t> want1 = {0xF1, 0xFF, 0x23, 0x40 | 0x0A, 0xBC,  // targets: X's 13th bit in bit 6
                                        0x12, 0x34, 0xFF, 0xFE,        0x08, 0x00, 0x7F, 0xFF, 0x04, 0x56,
                                        0x07, 0x89, 0x03, 0x21,        0xAD, 0x14, 0xBC, 0xEF, 0x23, 0x56};
    EXPECT_EQ(std::vector<uint8_t>(v1, v1 + 25), want1);
    const std::vector<uint8_t> want2 = {0xF1, 0xFF, 0x23, 0x4A, 0xBC, 0x07, 0x89, 0x04, 0x56};
    EXPECT_EQ(std::vector<uint8_t>(v2, v2 + 9), want2);

    // A read packet of every section, built by the layout.
    const uint8_t in[40] = {
        0x34, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0x34, 0xF5,        // Hall X 0x134, Y 0x256, A 0x378, B 0x49A, sensor 0x5BC
        0x00, 0x04, 0xAB, 0xC5,                                // thermistor 0x0400, status 0xCAB, flag 0, shorts 5
        0x9C, 0x01, 0x77,                                      // controller 9, 0xC, alive, 0x77
        1,    2,    3,    4,    5,                             // section 3
        0x10, 0x20, 0xFF, 0x73, 0x07,                          // drives X 0x710, Y 0x320, AF 0x7FF
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0,  // section 5
        0x01, 0x02, 0x03, 0x04, 0xF8};                         // OIS X 0xF0201, Y 0x80403
    mode_01_read_t r{};
    CAutoFocusCS40L60::crus_i2c_mode_01_read_unpacker(&r, 0x7F, in, true, false, false);
    EXPECT_EQ(r.oisHallX, 0x134);
    EXPECT_EQ(r.oisHallY, 0x256);
    EXPECT_EQ(r.focusHallA, 0x378);
    EXPECT_EQ(r.focusHallB, 0x49A);
    EXPECT_EQ(r.focusSensor, 0x15BC);  // the 13th bit from byte 7 bit 7
    EXPECT_EQ(r.thermistor, 0x0400);
    EXPECT_EQ(r.status, 0xCAB);
    EXPECT_EQ(r.shortCount, 5);
    EXPECT_EQ(r.controller[2], 1);
    EXPECT_EQ(r.section3[4], 5);
    EXPECT_EQ(r.oisDriveX, 0x710);
    EXPECT_EQ(r.oisDriveY, 0x320);
    EXPECT_EQ(r.afDrive, 0x7FF);
    EXPECT_EQ(r.oisPosX, 0xF0201);
    EXPECT_EQ(r.oisPosY, 0x80403);
}

// The thermistor through the record's B, T0, R0 and ΔT; a code with no
// logarithm keeps the last temperature and is counted. A packet that
// says the controller is dead makes the driver inactive.
TEST(CS40L60, ThermistorAndADeadController) {
    Camera c;
    sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A2);
    uint32_t reset = 9;
    std::vector<float> temps;
    uint32_t bad = 0, invalid = 0;
    bool active = true;
    sApsCalData cal{};
    cal.ntcB = 3435, cal.ntcTemp0 = 298.15f, cal.ntcR0 = 10, cal.ntcDeltaTemp = 1.5f;
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        af->APSCalibrationDataSet(&cal);
        for (int i = 0; i < 4; ++i) {  // numpy's three codes, then one with no logarithm
            chip.set_thermistor(i < 3 ? static_cast<uint16_t>(kThermistorRows[2 * i]) : uint16_t{0});
            af->ParseReadAsyncData(true);
            temps.push_back(af->GetLensTemperture());
        }
        bad = af->BadThermistorReads();
        af->ParseReadAsyncData(true);  // the first read cleared the first-read flag
        chip.set_dead_controller(true);
        af->ParseReadAsyncData(true);
        active = af->Active();
        invalid = af->InvalidReads();
    });
    ASSERT_EQ(temps.size(), 4u);
    // numpy's readings of the three codes (code, degrees) in order.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(temps[i], kThermistorRows[2 * i + 1], 1e-3) << kThermistorRows[2 * i];
    EXPECT_EQ(temps[3], temps[2]);  // code 0: kept
    EXPECT_EQ(bad, 1u);
    EXPECT_FALSE(active);
    EXPECT_EQ(invalid, 1u);
    EXPECT_EQ(Camera::count("LensDrv00 mode01 read data is invalid! #: 1\n"), 1u);
}

// A code of R0·1024/1000 has a logarithm of 0: the reading is ΔT + T0
// less 273.15 whatever B is.
TEST(CS40L60, ThermistorAtItsReferenceResistance) {
    Camera c;
    sim::Cs40l60Chip& chip = c.board.fit_cs40l60(0x12A2);
    uint32_t reset = 9;
    float t = 0;
    sApsCalData cal{};
    cal.ntcB = 3950, cal.ntcTemp0 = 298.15f, cal.ntcR0 = 1000, cal.ntcDeltaTemp = 1.5f;
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        af->APSCalibrationDataSet(&cal);
        chip.set_thermistor(1024);
        af->ParseReadAsyncData(true);
        t = af->GetLensTemperture();
    });
    EXPECT_NEAR(t, 1.5 + 298.15 - 273.15, 1e-4);
}

// The lens controller's read: a packet is taken once its asynchronous read
// completed whole, and signals the semaphore handed over; a parse with no
// completed read drops the sample.
TEST(CS40L60, AsynchronousReadsAreTakenOnlyWhenComplete) {
    Camera c;
    c.board.fit_cs40l60(0x12A2);
    uint32_t reset = 9, before = 9, dropped = 0, after = 9;
    bool signalled = false;
    withChip(c, &reset, [&](CAutoFocusCS40L60* af) {
        ASSERT_TRUE(af);
        _ziv_semaphore event;
        ZIV_semaphore_init(&event);
        af->AsyncEventSemaphoreSet(reinterpret_cast<volatile unsigned long*>(&event));
        before = af->InvalidReads();
        af->ParseReadAsyncData(false);  // nothing read yet
        dropped = af->InvalidReads();
        EXPECT_EQ(af->ApsTriggerPositionRead(), 0u);
        signalled = ZIV_semaphore_wait_timeout(&event, 5000) == ZIV_ST_OK;
        af->ParseReadAsyncData(false);
        after = af->InvalidReads();
        af->AsyncEventSemaphoreSet(nullptr);
    });
    EXPECT_EQ(dropped, before + 1);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(after, dropped);
}

}  // namespace
}  // namespace camtest
