// The LED flash drivers against the chip models on an ISP SMBus master:
// probes, initialisation, torch and strobe sequences, torch currents, fault
// reports, and the colour, luminance and calibration inputs a host gives.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera/foundation/device/board_tables.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/power_strobe/strobe_lm356x.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/led_flash_chips.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

constexpr unsigned kBus = 1;

std::string gInfo;
int captureInfo(const char* fmt, ...) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    gInfo += line;
    return n;
}

// The Y61A board's table gives the flash settings (NTC 350 mV, IVFM 2800 mV).
template <class Body>
void onBoard(Camera& c, Body body) {
    c.run([&] {
        CConnectivityTable* t = BoardConnectivityTableCreate(0xE0, nullptr);
        CSMBusController* smb = Camera::bus(kBus);
        body(smb);
        ZIV_scheduler_pause(3000);  // the last queued writes go out
        delete smb;
        delete t;
    });
}

TEST(StrobeLM3566, TwoChipsLightTheTorchAndReportItsCurrents) {
    Camera c;
    sim::Lm3566Chip one("LM3566 1"), two("LM3566 2");
    c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &one);
    c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress2, &two);
    uint16_t cool = 9, warm = 9, offCool = 9, offWarm = 9;
    uint32_t chips = 0;
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3566* s = CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        chips = s->ChipCount();
        s->LEDTorchControl(255);
        s->TorchCurrentsGet(&cool, &warm);
        s->LEDTorchControl(0);
        s->TorchCurrentsGet(&offCool, &offWarm);
        delete s;
    });
    EXPECT_EQ(Camera::count("CStrobeLM3566::IsAttached Rev: 03"), 1u);
    EXPECT_EQ(Camera::count("ivfmRegPreset: 0x11, ntcVoltage 350mv"), 1u);
    EXPECT_EQ(chips, 2u);
    for (sim::Lm3566Chip* chip : {&one, &two}) {
        EXPECT_EQ(chip->stored(0x05).size() >= 1 ? 1 : 0, 1);
        bool torch = false;
        for (size_t i = 0; i + 1 < chip->stores().size(); ++i)
            if (chip->stores()[i] == std::pair<uint8_t, uint8_t>{0x05, 0x22} &&
                chip->stores()[i + 1] == std::pair<uint8_t, uint8_t>{0x06, 0x00})
                torch = true;
        EXPECT_TRUE(torch);
        const std::vector<uint8_t> modes = chip->stored(0x01);
        EXPECT_NE(std::find(modes.begin(), modes.end(), 0x19), modes.end());
        EXPECT_EQ(chip->reg(0x01), 0x20);  // standby again
    }
    EXPECT_EQ(cool, 98);
    EXPECT_EQ(warm, 2);
    EXPECT_EQ(offCool, 0);
    EXPECT_EQ(offWarm, 0);
}

// A torch level between 1 and 254 is a fraction of the full level out of
// 255: the levels where 255 and 256 part give the chip's torch code and
// the reported currents of the larger fraction.
TEST(StrobeLM3566, TorchLevelsAreFractionsOf255) {
    Camera c;
    sim::Lm3566Chip one("LM3566 1"), two("LM3566 2");
    c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &one);
    c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress2, &two);
    const struct {
        uint32_t level;
        uint16_t ma;
        uint8_t code;
    } cases[] = {{1, 2, 0}, {64, 10, 3}, {133, 24, 8}, {143, 28, 9}, {174, 32, 11}, {245, 46, 16}, {254, 46, 16}};
    std::vector<uint16_t> cool, warm;
    std::vector<uint8_t> codes;
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3566* s = CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        for (const auto& k : cases) {
            uint16_t a = 0, b = 0;
            s->LEDTorchControl(k.level);
            s->TorchCurrentsGet(&a, &b);
            ZIV_scheduler_pause(500);  // the torch register goes out
            cool.push_back(a);
            warm.push_back(b);
            codes.push_back(one.reg(0x05));
        }
        delete s;
    });
    ASSERT_EQ(codes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cool[i], cases[i].ma) << cases[i].level;
        EXPECT_EQ(warm[i], cases[i].ma) << cases[i].level;
        EXPECT_EQ(codes[i], cases[i].code) << cases[i].level;
    }
}

TEST(StrobeLM3566, RevisionsBelowThreeAndAbsentChipsAreRefused) {
    for (uint8_t rev : {2, 0}) {
        Camera c;
        sim::Lm3566Chip chip("LM3566", rev);
        if (rev) c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &chip);
        bool none = false;
        uint32_t errors = 9;
        onBoard(c, [&](CSMBusController* smb) {
            none = CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0) == nullptr;
            errors = smb->ErrorCountGet();
        });
        EXPECT_TRUE(none);
        EXPECT_EQ(errors, 0u);
        EXPECT_EQ(Camera::count("Brisol Strobe Driver Revision < 3 Error. REV: 2"), rev ? 1u : 0u);
    }
}

TEST(StrobeLM3566, WarmColourModeAndTheArmedStrobe) {
    Camera c;
    sim::Lm3566Chip chip("LM3566");
    c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &chip);
    uint32_t pre = 0, strobe = 0;
    size_t before = 0;
    std::vector<std::pair<uint8_t, uint8_t>> armed;
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3566* s = CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        s->SetColorMode(2, 100);
        pre = s->GetCPreMax();
        strobe = s->GetCStrMax();
        ZIV_scheduler_pause(3000);
        before = chip.stores().size();
        s->SetStrobeRegister(CStrobeLM356x::kArm);
        ZIV_scheduler_pause(3000);
        armed.assign(chip.stores().begin() + static_cast<long>(before), chip.stores().end());
        delete s;
    });
    EXPECT_EQ(pre, 0x007Fu);
    EXPECT_EQ(strobe, 0x005Du);
    // Only the enable and IVFM registers: no codes.
    for (const auto& w : armed) EXPECT_TRUE(w.first == 0x01 || w.first == 0x02) << int(w.first);
}

// A torch override half below 1 mA goes through the conversion, which
// names it, and leaves that LED dark.
TEST(StrobeLM3566, AnOverrideHalfBelowOneMilliampLeavesItsLedOff) {
    Camera c;
    sim::Lm3566Chip chip("LM3566");
    c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &chip);
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3566* s = CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        s->OverrideSet(CStrobeLM356x::eTorch, 0x0080u << 16 | 0x0A00u);  // 0.5 mA cool, 10 mA warm
        s->SetTorch(0);
        delete s;
    });
    EXPECT_EQ(Camera::count("LEDConvertCurrentToTorchRegister: inputmAmps: 0x00008000, value is < 1mA\n"), 1u)
        << fwtest::gPrinted;
    const std::vector<uint8_t> modes = chip.stored(0x01);
    EXPECT_NE(std::find(modes.begin(), modes.end(), 0x1A), modes.end());  // warm only, NTC on
    EXPECT_EQ(chip.stored(0x05).back(), 0);
    EXPECT_EQ(chip.stored(0x06).back(), 6);  // (10 - 0.977) / 1.4
}

// Board 0xA4 sets register 0x07 to 0x0D on both chips at the set-up and
// again before every main flash; other boards never write it.
TEST(StrobeLM3566, BoardA4SetsRegisterSevenAtResetAndEveryStrobe) {
    for (uint32_t board : {0xA4u, 0xE0u}) {
        Camera c;
        sim::Lm3566Chip one("LM3566 1"), two("LM3566 2");
        c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &one);
        c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress2, &two);
        const uint32_t saved = FW_platformID;
        size_t atReset[2] = {9, 9};
        onBoard(c, [&](CSMBusController* smb) {
            FW_platformID = board;
            CStrobeLM3566* s = CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0);
            ASSERT_NE(s, nullptr);
            ZIV_scheduler_pause(3000);
            atReset[0] = one.stored(0x07).size(), atReset[1] = two.stored(0x07).size();
            s->SetStrobeRegister(CStrobeLM356x::kArm);
            s->SetStrobeRegister(0x3030);
            delete s;
        });
        FW_platformID = saved;
        const size_t want = board == 0xA4 ? 1 : 0;
        for (const sim::Lm3566Chip* chip : {&one, &two}) {
            const size_t i = chip == &one ? 0 : 1;
            EXPECT_EQ(atReset[i], want) << std::hex << board;
            EXPECT_EQ(chip->stored(0x07), std::vector<uint8_t>(3 * want, 0x0D)) << std::hex << board;
        }
    }
}

// A colour mode set while the torch is lit relights it in that colour at
// its level; set while it is off it lights nothing.
TEST(StrobeLM3566, AColourModeRelightsALitTorch) {
    Camera c;
    sim::Lm3566Chip chip("LM3566");
    c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &chip);
    size_t beforeOff = 0, afterOff = 0;
    uint8_t cool = 0xEE, warm = 0xEE, mode = 0;
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3566* s = CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        s->LEDTorchControl(255);  // cool, from the table
        s->SetColorMode(2, 100);  // all warm
        ZIV_scheduler_pause(3000);
        cool = chip.reg(0x05);
        warm = chip.reg(0x06);
        mode = chip.reg(0x01);
        s->LEDTorchControl(0);
        ZIV_scheduler_pause(3000);
        beforeOff = chip.stored(0x05).size();
        s->SetColorMode(1, 3000);  // the torch is off: nothing written
        ZIV_scheduler_pause(3000);
        afterOff = chip.stored(0x05).size();
        delete s;
    });
    EXPECT_EQ(afterOff, beforeOff);
    EXPECT_EQ(cool, 0x00);
    EXPECT_NE(warm, 0x00);
    EXPECT_EQ(mode & 0x03, 0x02);  // only the warm LED lit
}

TEST(StrobeLM3567, ArmingWritesOnlyTheEnablesAndFaultsAreReported) {
    Camera c;
    sim::Lm3567Chip chip;
    c.board.smbus(kBus).add_target(sim::Lm3567Chip::kAddress, &chip);
    std::vector<std::pair<uint8_t, uint8_t>> armed;
    uint32_t flags3 = 9, ntcShort = 0;
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3567* s = CStrobeLM3567::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        ZIV_scheduler_pause(3000);
        const size_t before = chip.stores().size();
        s->SetStrobeRegister(CStrobeLM356x::kArm);
        ZIV_scheduler_pause(3000);
        armed.assign(chip.stores().begin() + static_cast<long>(before), chip.stores().end());
        chip.set_faults(0, 0x10, 0);
        flags3 = s->StrobeNTCStatusGet();
        chip.set_faults(0, 0, 0x40);  // an NTC short on its own
        ntcShort = s->StrobeNTCStatusGet();
        delete s;
    });
    EXPECT_EQ(ntcShort, 0x40u);
    EXPECT_EQ(Camera::count("Strobe Error: 0x000040  NTCShort"), 1u);
    const std::vector<std::pair<uint8_t, uint8_t>> expected = {{0x01, 0x10}, {0x02, 0xFF}};
    EXPECT_EQ(armed, expected);
    EXPECT_EQ(chip.reg(0x00), 0x7A);  // initialised
    EXPECT_EQ(flags3, 0u);
    EXPECT_EQ(Camera::count("Strobe Error: 0x001000  IVFM_Trip"), 1u);
    EXPECT_EQ(Camera::count("StrobeNTCStatusGet: error not notified."), 2u);
}

// The indicator request re-runs the set-up: nothing on a chip that is set
// up, the initialisation table again on one that lost it. Info names the
// power state after the base's lines.
TEST(StrobeLM3567, TheIndicatorRerunsTheSetUpAndInfoNamesThePower) {
    Camera c;
    sim::Lm3567Chip chip;
    c.board.smbus(kBus).add_target(sim::Lm3567Chip::kAddress, &chip);
    size_t setUp = 0, kept = 0, again = 0;
    gInfo.clear();
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3567* s = CStrobeLM3567::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        ZIV_scheduler_pause(3000);
        setUp = chip.stored(0x00).size();
        s->LEDIndicatorContrl(true);
        ZIV_scheduler_pause(3000);
        kept = chip.stored(0x00).size();
        chip.set_reg(0x00, 0x80);  // the chip's set-up lost
        s->LEDIndicatorContrl(false);
        ZIV_scheduler_pause(3000);
        again = chip.stored(0x00).size();
        static_cast<CObject*>(s)->Info(captureInfo);
        delete s;
    });
    EXPECT_EQ(setUp, 1u);
    EXPECT_EQ(kept, 1u);
    EXPECT_EQ(again, 2u);
    EXPECT_EQ(chip.reg(0x00), 0x7A);
    const size_t at = gInfo.find("  PowerOn = YES\n");
    ASSERT_NE(at, std::string::npos) << gInfo;
    EXPECT_GT(at, 0u) << "after the base's lines";
    EXPECT_EQ(at + strlen("  PowerOn = YES\n"), gInfo.size()) << gInfo;
}

// Host tables and calibration records: counts beyond the tables or below a
// segment, and records shorter than 12 bytes, are refused.
TEST(StrobeLM3567, HostTablesAndCalibrationAreChecked) {
    Camera c;
    sim::Lm3567Chip chip;
    c.board.smbus(kBus).add_target(sim::Lm3567Chip::kAddress, &chip);
    uint32_t big = 0, one = 0, bigLuma = 0, shortCalib = 0, lastSegment = 0;
    uint32_t coloursAfter = 0, lumaAfter = 0;
    CStrobeLM356x::sCalib valid{}, cleared{};
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3567* s = CStrobeLM3567::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        static uint16_t rows[80][7] = {};
        static uint16_t luma[80][3] = {};
        big = s->LEDColorParamsConfig(3500, 5000, 71, rows);
        one = s->LEDColorParamsConfig(3500, 5000, 1, rows);
        bigLuma = s->LEDLumaParamsConfig(832, 65, luma);
        coloursAfter = s->ColourCount();
        lumaAfter = s->LumaCount();
        // Three rows ending at 500: a current past the last row's takes the
        // last segment's end, not the row after the table.
        const uint16_t three[3][3] = {{0, 0, 0}, {250, 400, 400}, {500, 600, 600}};
        for (uint32_t r = 0; r < 3; ++r) memcpy(luma[r], three[r], sizeof three[r]);
        for (uint32_t r = 3; r < 80; ++r) luma[r][0] = luma[r][1] = luma[r][2] = 0xEEEE;
        s->LEDLumaParamsConfig(1000, 3, luma);
        uint16_t out[2] = {};
        s->RegisterToNormalizedLuminance(0, 0x7F00, out);  // 997 mA: 799 per mille of the normaliser
        lastSegment = out[0];
        const uint8_t tooShort[11] = {0x82};
        shortCalib = s->SetLEDPerModuleCalibData(tooShort, sizeof tooShort);
        // Type 2: p1-p4 in range, the check word their sum.
        const uint16_t p[4] = {0x2000, 0x1000, 0x2000, 0x2000};
        uint8_t rec[12] = {0x82, 0};
        for (int i = 0; i < 4; ++i) {
            rec[2 + 2 * i] = static_cast<uint8_t>(p[i]);
            rec[3 + 2 * i] = static_cast<uint8_t>(p[i] >> 8);
        }
        const uint16_t sum = 0x7000;
        rec[10] = static_cast<uint8_t>(sum);
        rec[11] = static_cast<uint8_t>(sum >> 8);
        s->SetLEDPerModuleCalibData(rec, sizeof rec);
        valid = s->Calib();
        rec[0] = 0x02;  // no data: not valid, the floats kept
        s->SetLEDPerModuleCalibData(rec, sizeof rec);
        cleared = s->Calib();
        delete s;
    });
    EXPECT_EQ(big, 1u);
    EXPECT_EQ(one, 1u);
    EXPECT_EQ(bigLuma, 1u);
    EXPECT_EQ(coloursAfter, 61u);  // the default table stays
    EXPECT_EQ(lumaAfter, 40u);
    EXPECT_EQ(lastSegment, 600u);
    EXPECT_EQ(shortCalib, 1u);
    EXPECT_EQ(valid.valid, 1);
    EXPECT_FLOAT_EQ(valid.values[0], 0.5f);   // p3
    EXPECT_FLOAT_EQ(valid.values[3], 0.25f);  // p2
    EXPECT_EQ(cleared.valid, 0);
    EXPECT_FLOAT_EQ(cleared.values[0], 0.5f);
}

TEST(StrobeLM3567, ColourTemperatureMapsIntoTheUsableRows) {
    Camera c;
    sim::Lm3567Chip chip;
    c.board.smbus(kBus).add_target(sim::Lm3567Chip::kAddress, &chip);
    struct Got {
        uint32_t pre, strobe;
    };
    std::vector<Got> got;
    uint32_t aux = 0, unchanged = 0, pre = 0, levelHigh = 9, levelAfter = 0, mainLow = 9;
    float lastShare = 0;
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3567* s = CStrobeLM3567::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        const struct {
            uint16_t cct;
            uint32_t blend;
        } asks[] = {{1000, 5}, {3500, 5}, {9000, 5}, {5000, 5}, {4000, 0}, {4000, 9}};
        for (const auto& a : asks) {
            Got g{};
            s->MapCCT(a.cct, a.blend, &g.pre, &g.strobe);
            got.push_back(g);
        }
        float f = 0;
        s->GetWhitePointProjector(got[3].strobe, &f, &lastShare, nullptr, nullptr);
        sExternalFlashParams ext{};
        ext.word0 = uint64_t{1} << 8 | uint64_t{0x0200} << 48;  // external on, internal off
        s->SetExtFlashParams(&ext);
        aux = s->gStrLookup(s->GetCPreMax(), s->GetCStrMax());
        pre = s->GetCPreMax();
        unchanged = s->Fp2Cpre(0, 1, 0, 1, 1, 0, 0);
        levelHigh = s->LimitSet(CStrobeLM356x::eTorch, 1, 0x101);
        levelAfter = s->Level(CStrobeLM356x::eTorch);
        mainLow = s->LimitSet(CStrobeLM356x::eMain, 1, 0x10);
        delete s;
    });
    ASSERT_EQ(got.size(), 6u);
    // Below the window: the first usable row (3500 K); above: the last (5000 K).
    EXPECT_EQ(got[0].pre, got[1].pre);
    EXPECT_EQ(got[0].strobe, got[1].strobe);
    EXPECT_EQ(got[2].strobe, got[3].strobe);
    // Blend 0 takes the reference share, 5 and up the row's own: they differ.
    EXPECT_NE(got[4].strobe, got[5].strobe);
    EXPECT_EQ(aux, 0x0200u);
    EXPECT_EQ(unchanged, pre);  // b = 0: 0 against a budget of 0
    EXPECT_EQ(levelHigh, 1u);
    EXPECT_EQ(levelAfter, CStrobeDriver::kUnity);
    EXPECT_EQ(mainLow, 1u);
    EXPECT_GE(lastShare, 0.0f);
}

// The strobe interface's four limit setters are the chip's: a level and a
// maximum reach it through the base (the main flash's answers its value's
// low byte), as the capture's rows and properties call them.
TEST(StrobeLM3566, TheInterfacesLimitSettersReachTheChip) {
    Camera c;
    sim::Lm3566Chip chip("LM3566");
    c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &chip);
    uint32_t torch = 0, main = 0, preAnswer = 9, mainAnswer = 0;
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3566* s = CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        CStrobeDriver* d = s;
        d->LEDTorchCurrentLimitSet(1, 0x80);
        torch = s->Level(CStrobeLM356x::eTorch);
        d->LEDMainFlashCurrentLimitSet(1, 0x40);
        mainAnswer = d->LEDMainFlashCurrentLimitSet(0, 0x1F4);  // a maximum past its bound: kept, said
        main = s->Level(CStrobeLM356x::eMain);
        preAnswer = d->LEDPreFlashCurrentLimitSet(1, 0x20);
        d->LEDFlashlightCurrentLimitSet(0, 0x7000);
        delete s;
    });
    EXPECT_EQ(torch, 0x8000u);
    EXPECT_EQ(main, CStrobeDriver::kUnity) << "a new maximum resets the level";
    EXPECT_EQ(mainAnswer, 0xF4u);
    EXPECT_EQ(preAnswer, 0u);
    EXPECT_EQ(Camera::count("LEDMainFlashCurrentLimitSet: Exceeding preset Max: 0x1f4"), 1u);
    EXPECT_EQ(Camera::count("LEDFlashlightCurrentLimitSet: Exceeding preset Max: 0x7000"), 1u);
}

TEST(StrobeLM3566, LimitsOutOfRangeAreStoredWithAMessage) {
    Camera c;
    sim::Lm3566Chip chip("LM3566");
    c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &chip);
    uint32_t level = 0, total = 0, cool = 0;
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3566* s = CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        s->LimitSet(CStrobeLM356x::eTorch, 1, 0x180);
        level = s->Level(CStrobeLM356x::eTorch);
        s->StrobeRegisterToCurrents(0x0101, &total, &cool);
        s->FlashlightLevels(0x80808080u);  // the sum, 512, divides instead of 255
        delete s;
    });
    EXPECT_EQ(level, 0x18000u);
    EXPECT_EQ(Camera::count("LEDTorchCurrentLimitSet: Exceeding preset 100%: 0x180"), 1u);
    EXPECT_EQ(cool, 23u);  // 10.9 + 11.725, rounded; one chip
    EXPECT_EQ(Camera::count("Total Individual LED Flashlight currents > 100%."), 1u);
    // 2 x 100 mA x 128 / 512 = 50 mA: code 35 on both LEDs of chip 1.
    EXPECT_EQ(chip.reg(0x05), 35);
    EXPECT_EQ(chip.reg(0x06), 35);
    EXPECT_EQ(chip.reg(0x01), 0x1B);
    EXPECT_EQ(total, 46u);
}

// The host's pre-flash and main-flash overrides (through the interface)
// are the chips' own: the pre-flash lights at the override's currents, the
// torch currents report its halves, the main flash takes its codes.
TEST(StrobeLM3567, TheHostsOverridesReachThePreFlashTheMainFlashAndTheCurrents) {
    Camera c;
    sim::Lm3567Chip chip;
    c.board.smbus(kBus).add_target(sim::Lm3567Chip::kAddress, &chip);
    uint16_t cool = 0, warm = 0;
    uint8_t preCodes[2] = {}, enable = 0, flash[4] = {};
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3567* s = CStrobeLM3567::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        CStrobeDriver* d = s;
        d->LEDTotalStrobeOverrideSet(0x0A000A00u, 0x01000080u);  // 10 and 10 mA; 1 and 0.5 A
        s->SetPreFlash(0x2222);
        ZIV_scheduler_pause(3000);
        preCodes[0] = chip.reg(0x09), preCodes[1] = chip.reg(0x0B), enable = chip.reg(0x01);
        d->LEDTotalStrobeOverrideSet(0x1A002A00u, 0x01000080u);
        d->LEDTorchCurrentsGet(&cool, &warm);
        s->SetStrobeRegister(0x1010);
        ZIV_scheduler_pause(3000);
        for (uint8_t r = 0; r < 4; ++r) flash[r] = chip.reg(static_cast<uint8_t>(0x05 + r));
        delete s;
    });
    EXPECT_EQ(preCodes[0], 7);  // round((10 - 0.525) / 1.41)
    EXPECT_EQ(preCodes[1], 7);
    EXPECT_EQ(enable, 0x1F);
    EXPECT_EQ(cool, 52u);  // 0x1A00 >> 7
    EXPECT_EQ(warm, 84u);
    EXPECT_EQ(flash[0], 127);  // round((1000 - 7.325) / 7.8)
    EXPECT_EQ(flash[1], 127);
    EXPECT_EQ(flash[2], 63);  // 500 mA
    EXPECT_EQ(flash[3], 63);
}

// An LM3566 main-flash override: 1 A cool, a warm half of 0 A lighting the
// cool LED alone (0xA1, 0xB1 with NTC, masked to 0x31 for the trigger), then
// 0.25 and 0.5 A lighting both; each override named once both chips are
// written.
TEST(StrobeLM3566, TheHostsMainFlashOverrideLightsItsCodesAndIsNamed) {
    Camera c;
    sim::Lm3566Chip chip("LM3566");
    c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &chip);
    size_t codes = 0;
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3566* s = CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        static_cast<CStrobeDriver*>(s)->LEDTotalStrobeOverrideSet(0, 0x01000000u);
        s->SetStrobeRegister(0x2020);
        ZIV_scheduler_pause(3000);
        codes = chip.stored(0x03).size();
        static_cast<CStrobeDriver*>(s)->LEDTotalStrobeOverrideSet(0, 0x00400080u);  // 0.25 and 0.5 A
        s->SetStrobeRegister(0x2020);
        delete s;
    });
    ASSERT_EQ(codes, 1u);
    EXPECT_EQ(chip.stored(0x03), (std::vector<uint8_t>{84, 20}));  // (1.0 - 0.0109) / 0.011725; 0.25 A
    EXPECT_EQ(chip.stored(0x04), (std::vector<uint8_t>{0, 41}));   // 0 A; 0.5 A
    const std::vector<uint8_t> modes = chip.stored(0x01);
    ASSERT_GE(modes.size(), 4u);
    EXPECT_EQ(modes[modes.size() - 4], 0xB0);
    EXPECT_EQ(modes[modes.size() - 3], 0x31);
    EXPECT_EQ(modes.back(), 0x33);  // both LEDs: 0xB3 masked
    EXPECT_EQ(Camera::count("LM3566 Main Flash Override (per driver), cool: 1.000 A, warm: 0.000 A\n"), 1u)
        << fwtest::gPrinted;
    EXPECT_EQ(Camera::count("LM3566 Main Flash Override (per driver), cool: 0.250 A, warm: 0.500 A\n"), 1u);
}

// The pre-flash takes the host's NTC threshold (5: 2 x (5 - 2)); the torch
// keeps the board's (350 mV, not in the table: 8); bit 0 the NTC enable.
TEST(StrobeLM3566, TheNtcOverrideIsThePreFlashsAndNotTheTorchs) {
    Camera c;
    sim::Lm3566Chip chip("LM3566");
    c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &chip);
    uint8_t pre = 0, torch = 0;
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3566* s = CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        s->NtcOverrideSet(5);
        s->SetPreFlash(0x2200);
        ZIV_scheduler_pause(3000);
        pre = chip.stored(0x09).back();
        s->SetTorch(0x2200);
        ZIV_scheduler_pause(3000);
        torch = chip.stored(0x09).back();
        delete s;
    });
    EXPECT_EQ(pre, 0x07);
    EXPECT_EQ(torch, 0x09);
}

// Codes from currents round: a luminance ratio of 1.0 gives the strobe
// register back, and colour mode 3's even torch splits 1100 mA into two
// codes of round((550 - 10.9) / 11.725) = 46.
TEST(StrobeLM3566, CurrentsBecomeCodesRounded) {
    Camera c;
    sim::Lm3566Chip chip("LM3566");
    c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &chip);
    uint32_t same = 0, halved = 0, even = 0;
    onBoard(c, [&](CSMBusController* smb) {
        CStrobeLM3566* s = CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0);
        ASSERT_NE(s, nullptr);
        same = s->AdjustMainFlash(0x100, 0x4020);
        halved = s->AdjustMainFlash(200, 0x4020);
        s->SetColorMode(3, 0x1010);
        even = s->GetCStrMax();
        delete s;
    });
    EXPECT_EQ(same, 0x4020u);
    EXPECT_EQ(halved, 0x3219u);  // 595 and 301 mA
    EXPECT_EQ(even, 0x2E2Eu);
}

// A module's four values are checked against its chip's and board's
// ranges, each bound inclusive: at every bound of every value the record is
// valid, one past it not (type 0: no check word; the other values mid-range).
TEST(StrobeLM356x, CalibrationRangesFollowTheChipAndTheBoard) {
    struct Ranges {
        bool lm3567;
        uint32_t board;
        uint16_t range[4][2];
    };
    const Ranges sets[] = {
        {true, 0xE1, {{0x2466, 0x366C}, {0x0D76, 0x1414}, {0x1618, 0x2378}, {0x1B46, 0x2686}}},
        {true, 0xA2, {{0x1000, 0x6000}, {0x0400, 0x2000}, {0x0800, 0x4000}, {0x0800, 0x4000}}},
        {false, 0xC2, {{0x2000, 0x4000}, {0x0666, 0x2000}, {0x1333, 0x2CCD}, {0x1333, 0x2CCD}}},
        {false, 0xC3, {{0x2000, 0x4000}, {0x0666, 0x2000}, {0x1333, 0x2CCD}, {0x1333, 0x2CCD}}},
        {false, 0xA2, {{0x4619, 0x51AD}, {0x0503, 0x0C2F}, {0x1A99, 0x1EAD}, {0x1515, 0x1F95}}},
        {false, 0xE0, {{0x1000, 0x6000}, {0x0400, 0x2000}, {0x0800, 0x4000}, {0x0800, 0x4000}}},
    };
    for (const Ranges& k : sets) {
        Camera c;
        sim::Lm3566Chip lm3566("LM3566");
        sim::Lm3567Chip lm3567;
        if (k.lm3567) c.board.smbus(kBus).add_target(sim::Lm3567Chip::kAddress, &lm3567);
        else c.board.smbus(kBus).add_target(sim::Lm3566Chip::kAddress, &lm3566);
        const uint32_t saved = FW_platformID;
        std::vector<std::string> wrong;
        onBoard(c, [&](CSMBusController* smb) {
            CStrobeLM356x* s = k.lm3567
                                   ? static_cast<CStrobeLM356x*>(CStrobeLM3567::IsAttached(smb, "Strobe", nullptr, 0))
                                   : CStrobeLM3566::IsAttached(smb, "Strobe", nullptr, 0);
            ASSERT_NE(s, nullptr);
            FW_platformID = k.board;
            auto validWith = [&](int at, uint32_t v) {
                uint8_t rec[12] = {0x80};
                for (int i = 0; i < 4; ++i) {
                    const uint32_t p = i == at ? v : (uint32_t{k.range[i][0]} + k.range[i][1]) / 2;
                    rec[2 + 2 * i] = static_cast<uint8_t>(p);
                    rec[3 + 2 * i] = static_cast<uint8_t>(p >> 8);
                }
                s->SetLEDPerModuleCalibData(rec, sizeof rec);
                return s->Calib().valid;
            };
            for (int i = 0; i < 4; ++i) {
                const uint32_t lo = k.range[i][0], hi = k.range[i][1];
                const struct {
                    uint32_t v;
                    uint8_t valid;
                } probes[] = {{lo - 1, 0}, {lo, 1}, {hi, 1}, {hi + 1, 0}};
                for (const auto& t : probes)
                    if (validWith(i, t.v) != t.valid)
                        wrong.push_back("p" + std::to_string(i + 1) + "=" + std::to_string(t.v));
            }
            FW_platformID = saved;
            delete s;
        });
        EXPECT_TRUE(wrong.empty()) << (k.lm3567 ? "LM3567 board " : "LM3566 board ") << k.board << ": "
                                   << ::testing::PrintToString(wrong);
    }
}

}  // namespace
}  // namespace camtest
