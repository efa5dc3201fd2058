// The vertical filter's one-time setting and constant bypass, the hue map
// against the highlight-recovery flag and its map buffer, and the output
// colour range by request kind and sensor type, read back as register words.
#include "camera/frame/blocksetup/recon_range_setups.h"

#include <string.h>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/driver/Ridez/stage_drivers.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

using namespace ridez;
constexpr uint32_t kRvf = CISPRawProcDrvRidez::kRvfControl;

// Both RVFSetup calls of a case share one configured flag, passed by reference. The first call
// writes the record and returns true when there is one. The second finds the flag set, so it
// writes the bypass and nothing else and returns false. Without a record the first call returns
// false too.
TEST(ReconRangeSetups, TheVerticalFilterIsSetOnceAndAlwaysBypassed) {
    struct Case {
        bool tuning;
        uint16_t enable;
        // Compared after OR-ing in bit 0, the bypass. 0x221 and 0x771 are odd already, so the OR
        // matters for the untuned case: 0x000 becomes 0x001.
        uint32_t control;  // bits 0-10 after the first frame
        uint32_t word0, word4;
    };
    const Case cases[] = {
        {false, 0, 0x000, 0, 0},   // no tuning: nothing but the bypass
        {true, 1, 0x221, 11, 15},  // the tuned filter's mode, its words
        {true, 0, 0x771, 0, 0},    // a disabled record: the default mode
    };
    for (const Case& c : cases) {
        // Each case gets its own engine, because words expected to be 0 would otherwise still hold
        // the 11 and 15 of the tuned case.
        Engine e;
        uint32_t first[3] = {}, second[3] = {};
        bool wrote[2] = {};
        e.run([&] {
            auto* img = Engine::image("R");
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            // Cleared first, so that a set bypass bit found afterwards must come from RVFSetup.
            raw.RVFBypass(false);
            CISPRawProcDrvRidez::sRVFConfig cfg{c.enable, {11, 12, 13, 14, 15, 16, 17, 18}};
            bool configured = false;
            // The two words beside the control are values[0] and values[4], 11 and 15 in the tuned
            // case. Their registers lie 20 bytes apart rather than 16, so a value's index times
            // four does not give its register.
            auto read = [&](uint32_t(&out)[3]) {
                out[0] = img->ReadRawReg(kRvf) & 0x7FF;
                out[1] = img->ReadRawReg(0x1C0290), out[2] = img->ReadRawReg(0x1C02A4);
            };
            wrote[0] = RVFSetup(raw, c.tuning ? &cfg : nullptr, configured);
            read(first);
            cfg.values[0] = 99, cfg.values[4] = 98;  // a later setting is not written
            // Cleared again: the second frame has to put the bypass back although it skips the
            // settings.
            raw.RVFBypass(false);
            wrote[1] = RVFSetup(raw, c.tuning ? &cfg : nullptr, configured);
            read(second);
            delete img;
        });
        ASSERT_TRUE(e.ready);
        EXPECT_EQ(wrote[0], c.tuning);
        EXPECT_FALSE(wrote[1]);
        EXPECT_EQ(first[0], c.control | 1) << c.enable;
        EXPECT_EQ(first[1], c.word0);
        EXPECT_EQ(first[2], c.word4);
        EXPECT_EQ(second[0], first[0]) << "bypassed again, mode kept";
        EXPECT_EQ(second[1], first[1]);
        EXPECT_EQ(second[2], first[2]);
    }
}

// A map and a raised flag are both needed for the hue map to run. With either one absent,
// HueMapSetup returns false and the enable, size and offset words read 0.
TEST(ReconRangeSetups, TheHueMapFollowsTheRecoveryFlagAndItsMap) {
    constexpr uint32_t kHue = CISPVisionStatsDrvRidez::kHueMapBase;
    struct Case {
        bool map, flag;
        uint32_t enable, size, first, second;
    };
    // The size word packs width and height after division by 4: 4032 / 4 = 1008 in the low half
    // and 3024 / 4 = 756 in the high half. The first offset is negative and kept in 16 bits, so
    // -12 reads back as 0xFFF4.
    const Case cases[] = {
        {true, true, 1, 1008u | 756u << 16, 0xFFFFu & static_cast<uint32_t>(-12), 16400},
        {true, false, 0, 0, 0, 0},
        {false, true, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Engine e;
        uint32_t regs[4] = {}, after = 0;
        bool applied = false;
        e.run([&] {
            auto* img = Engine::image("H");
            CISPHueMapDrvRidez hue("HueMap", nullptr, img, kHue);
            const float factors[3] = {1.0f, 2.0f, 4.0f};
            sHueMapFrame f{c.map, c.flag, 4032, 3024, {4, 4}, 0.5f, factors, 12, 1.0f, 2};
            applied = HueMapSetup(hue, f);
            regs[0] = img->ReadRawReg(kHue + 52) & 1, regs[1] = img->ReadRawReg(kHue);
            regs[2] = img->ReadRawReg(kHue + 64), regs[3] = img->ReadRawReg(kHue + 68);
            // The same frame record and driver serve twice, so in the first case the enable bit
            // has to go from 1 to 0. Skipping the set-up without clearing the bit would leave the
            // map running.
            f.hrFlag = false;  // the next frame without recovery turns the map off
            HueMapSetup(hue, f);
            after = img->ReadRawReg(kHue + 52) & 1;
            delete img;
        });
        ASSERT_TRUE(e.ready);
        EXPECT_EQ(applied, c.enable == 1);
        EXPECT_EQ(regs[0], c.enable) << c.map << c.flag;
        EXPECT_EQ(regs[1], c.size);
        EXPECT_EQ(regs[2], c.first);
        EXPECT_EQ(regs[3], c.second);
        EXPECT_EQ(after, 0u);
    }
}

TEST(ReconRangeSetups, TheColourRangeByRequestKindAndSensorType) {
    sColourRangeChannel ch{};
    ch.on = true;
    // The two ranges have opposite signs, so a mix-up shows in every coefficient, and the still
    // range also covers negative values.
    const int16_t preview[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, still[9] = {-1, -2, -3, -4, -5, -6, -7, -8, -9};
    memcpy(ch.preview.forward, preview, sizeof preview);
    memcpy(ch.still.forward, still, sizeof still);
    for (uint32_t c = 0; c < 3; ++c) {
        ch.preview.inputOffset[c] = 10 + c, ch.preview.outputOffset[c] = 20 + c;
        // A negative clip stored unsigned. The register keeps 17 bits of it, so -30 reads back as
        // 131072 - 30 = 131042.
        ch.preview.lowerClip[c] = static_cast<uint32_t>(-30 - static_cast<int32_t>(c)),
        ch.preview.upperClip[c] = 40000 + c;
        ch.still.outputOffset[c] = 50 + c, ch.still.upperClip[c] = 65535;
    }
    // The two ranges a reprocess request can end up with: that of mode 2 when the request carries
    // a mode pointer to 2, and that of mode 0 when the pointer is null.
    algoctl::sCLRProcColorRangeSetting limited709;
    algoctl::MapColorRange(2, &limited709);
    algoctl::sCLRProcColorRangeSetting full601;
    algoctl::MapColorRange(0, &full601);
    const uint32_t mode2 = 2;
    struct Case {
        bool on;
        uint32_t kind;
        const uint32_t* mode;
        uint32_t sensorType;
        const algoctl::sCLRProcColorRangeSetting* want;  // null: nothing written
    };
    const Case cases[] = {
        {true, 0, nullptr, 0, &ch.preview},
        {true, kStillRequest, nullptr, 0, &ch.still},
        {true, kReprocessRequest, &mode2, 0, &limited709},
        {true, kReprocessRequest, nullptr, 0, &full601},
        {true, 0, nullptr, 3, &ch.preview},
        {true, 0, nullptr, 1, &ch.preview},
        {false, 0, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        Engine e;
        uint32_t m[9], in[3], out[3], low[3], high[3];
        sColourRangeApplied applied{};
        bool ran = false;
        e.run([&] {
            auto* img = Engine::image("C");
            CISPCLRProcDrvRidez clr("ClrProcDrv0", nullptr, img);
            // 77 occurs in none of the ranges, so when the channel is off a surviving 77 proves
            // the coefficients were left alone.
            const int16_t mark[9] = {77, 77, 77, 77, 77, 77, 77, 77, 77};
            clr.CSCCoefficientsSet(mark);
            // A copy, so that switching one case off leaves ch as it is for the expectations that
            // point into it.
            sColourRangeChannel k = ch;
            k.on = c.on;
            ran = ColorRangeSetup(clr, k, c.kind, c.mode, c.sensorType, applied);
            // The words are contiguous: three input offsets from 0x240610, nine coefficients from
            // 0x24061C to 0x24063C, then output offsets, lower clips and upper clips, three of
            // each.
            for (uint32_t i = 0; i < 9; ++i) m[i] = img->ReadRawReg(0x24061C + 4 * i);
            for (uint32_t i = 0; i < 3; ++i) {
                in[i] = img->ReadRawReg(0x240610 + 4 * i), out[i] = img->ReadRawReg(0x240640 + 4 * i);
                low[i] = img->ReadRawReg(0x24064C + 4 * i), high[i] = img->ReadRawReg(0x240658 + 4 * i);
            }
            delete img;
        });
        ASSERT_TRUE(e.ready);
        EXPECT_EQ(ran, c.want != nullptr);
        // What the host metadata's colour section reports: nothing before a
        // range was programmed, then that range.
        int16_t reported[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
        uint32_t reportedOut[3] = {};
        EXPECT_EQ(AppliedColourRangeGet(applied, reported, reportedOut), c.want != nullptr);
        if (!c.want) {
            for (uint32_t v : m) EXPECT_EQ(v, 77u);
            EXPECT_EQ(reported[0], 5);
            continue;
        }
        for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(reported[i], c.want->forward[i]);
        EXPECT_EQ(reportedOut[2], c.want->outputOffset[2]);
        // For sensor types 1 and 3 the registers keep the first row and get zeros from coefficient
        // 3 on, while the record keeps all nine. The preview range gives 1, 2, 3, 0, 0, 0, 0, 0, 0
        // in the registers and 1 to 9 in applied.
        const bool lumaOnly = c.sensorType == 1 || c.sensorType == 3;
        for (uint32_t i = 0; i < 9; ++i) {
            const int16_t want = lumaOnly && i >= 3 ? 0 : c.want->forward[i];
            // Coefficients read back as unsigned 16-bit values, so -1 has to be compared as 65535.
            EXPECT_EQ(m[i], static_cast<uint16_t>(want)) << "kind " << c.kind << " type " << c.sensorType << " " << i;
            EXPECT_EQ(applied.coefficients[i], c.want->forward[i]) << "recorded whole";
        }
        // The offsets and lower clips are compared in 17 bits and the upper clip in 16, where
        // 65535 just fits. The recorded output offset is compared unmasked.
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(in[i], c.want->inputOffset[i] & 0x1FFFF);
            EXPECT_EQ(out[i], c.want->outputOffset[i] & 0x1FFFF);
            EXPECT_EQ(low[i], c.want->lowerClip[i] & 0x1FFFF);
            EXPECT_EQ(high[i], c.want->upperClip[i] & 0xFFFF);
            EXPECT_EQ(applied.outputOffset[i], c.want->outputOffset[i]);
        }
    }
}

}  // namespace
}  // namespace camtest
