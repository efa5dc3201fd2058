// The raw processing section's copying setters and the raw scalers' tuning
// records: each field from an image of zeros and of ones, the tables of
// each scaler, the full-resolution scaler's coefficient tables.
#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "camera/foundation/parammaths/scaler_taps.h"
#include "camera/hardware/engine/driver/Ridez/raw_proc_drv.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "framework/tests/capture.h"

namespace camtest {
namespace {

// Drives the raw processing section's driver and its two scalers against a register image, and
// checks which bits and table entries each call leaves behind. Every test follows one path: inside
// Engine::run it makes the image, builds the drivers on it in an inner block, calls the setters
// and copies registers and tables into locals. The expectations run after that, once e.ready is
// asserted, and look at the locals only. The inner block matters: the drivers hold the image's
// pointer, so they must be gone before the image is deleted.
constexpr uint32_t kRscl0 = CISPRawProcDrvRidez::kRscl0, kRscl1 = CISPRawProcDrvRidez::kRscl1;
using Raw = CISPRawProcDrvRidez;

// One setter on an image filled with `fill` at every register it names:
// what each register holds after.
struct sFieldCase {
    // Printed with a mismatch, as the loop index alone would not tell which setter failed.
    const char* name;
    std::function<void(Raw&)> set;
    // The registers to prefill and then read back. The two lists of expected values follow this
    // order, one value for each register. A register the setter touches but that is not listed
    // here is neither prefilled nor checked.
    std::vector<uint32_t> regs;
    // Read together, the two results tell set, cleared and kept bits apart: a bit that equals the
    // fill in both was kept. SetFirstPixel(6) gives 2 from zeros and 0xFFFFFFFE from ones, so bits
    // 1..0 became 10, the low two bits of 6, and bit 2 upward stayed.
    std::vector<uint32_t> fromZero, fromOnes;
};

// Runs a table of setters twice through one driver. A new setter needs only a new row, with its
// expected values worked out for both fills.
TEST(RawDrivers, SectionSettersWriteTheirFieldsFromZeroAndAllOnes) {
    // With the first member 1, bits 6..4 and 10..8 of 0x1C028C each become 2, while bit 0 ends
    // set. The eight values go out as two groups of four with a zero word after each: 0x11 to 0x44
    // from 0x1C0290, then 0 at 0x1C02A0, 0x55 to 0x88 from 0x1C02A4, then 0 at 0x1C02B4.
    Raw::sRVFConfig rvf{1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
    // All zero, so both three-bit fields become 7 (0x771 from zeros) and the value register
    // 0x1C0290 keeps its fill.
    const Raw::sRVFConfig rvfOff{};
    // Both pyramid setters give the same value from zeros and from ones, so they replace the whole
    // register and keep none of its old bits.
    const Raw::sRsmPyrConfig pyr{7, 1, 1, 0xBEEF};
    // Rows also list registers that must stay as they were: SrcFrameSizeSet with a last argument
    // of 1 leaves 0x1A0000 at its fill. Several arguments are too wide for their field on purpose
    // of the check: a radius scale of 13 (binary 1101) lands as 5 in bits 10..8, so it is cut to
    // three bits and not clamped.
    const std::vector<sFieldCase> cases = {
        {"SetFirstPixel",
         [](Raw& r) { r.SetFirstPixel(6); },
         {0x1A000C, 0x1B000C, 0x1C0008, 0x1D0008, 0x1E0008},
         {2, 2, 2, 2, 2},
         {0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE}},
        {"IOConfig",
         [](Raw& r) {
             // Width and height take 13 bits each, at bit 0 and bit 16, which is why 0xE000E000
             // survives from ones. The third member, 0x11, is cut to two bits and lands as 1.
             r.IOConfig({4032, 3024, 0x11}, {1920, 1080, 0});
         },
         {0x1A0000, 0x1B0000, 0x1A000C, 0x1E0008, 0x1E0A60},
         {4032u | 3024u << 16, 4032u | 3024u << 16, 1, 1, 1920u | 1080u << 16},
         {0xE000E000u | 4032u | 3024u << 16, 0xE000E000u | 4032u | 3024u << 16, 0xFFFFFFFD, 0xFFFFFFFD,
          0xE000E000u | 1920u | 1080u << 16}},
        {"SrcFrameSizeSet second",
         [](Raw& r) { r.SrcFrameSizeSet(2080, 3024, 4032, 3024, 1); },
         {0x1B0000, 0x20010, 0x1B0040, 0x1A0000, 0x1C0000, 0x1D0000, 0x1E0000},
         {2080u | 3024u << 16, 2080u | 3024u << 16, 2080u | 3024u << 16, 0, 4032u | 3024u << 16, 4032u | 3024u << 16,
          4032u | 3024u << 16},
         {0xE000E000u | 2080u | 3024u << 16, 0xE000E000u | 2080u | 3024u << 16, 2080u | 3024u << 16, 0xFFFFFFFF,
          0xE000E000u | 4032u | 3024u << 16, 0xE000E000u | 4032u | 3024u << 16, 0xE000E000u | 4032u | 3024u << 16}},
        {"RVFConfig enabled stays bypassed",
         [rvf](Raw& r) { r.RVFConfig(&rvf); },
         {0x1C028C, 0x1C0290, 0x1C029C, 0x1C02A0, 0x1C02A4, 0x1C02B0, 0x1C02B4},
         {0x221, 0x11, 0x44, 0, 0x55, 0x88, 0},
         {0xFFFFFAAF, 0x11, 0x44, 0, 0x55, 0x88, 0}},
        {"RVFConfig off",
         [rvfOff](Raw& r) { r.RVFConfig(&rvfOff); },
         {0x1C028C, 0x1C0290},
         {0x771, 0},
         {0xFFFFFFFF, 0xFFFFFFFF}},
        {"CSCBypass then CSC2Bypass(false)",
         [](Raw& r) { r.CSCBypass(true), r.CSC2Bypass(false); },
         {0x1E00D8},
         {0},
         {0xFFFFFFFE}},
        {"FSCL mode, chroma suppression off, dot fix on",
         [](Raw& r) { r.FSCLModeSet(7), r.FSCLChromaSuppressEnable(false), r.FSCLDotFixEnable(true); },
         {0x1E0154},
         {0x16},
         {0xFFFFFFF7}},
        {"Demosaic centre and radius",
         [](Raw& r) { r.DemosaicOptCenterSet(0xFFFF, 0x1234), r.DemosaicRadiusScaleSet(13); },
         {0x1D00C8, 0x1D0030},
         {0x3FFFu | 0x1234u << 16, 5u << 8},
         {0xC000C000u | 0x3FFFu | 0x1234u << 16, 0xFFFFFDFF}},
        {"SetRsmProcPYRConfig",
         [pyr](Raw& r) { r.SetRsmProcPYRConfig(pyr, true); },
         {0x1E0BA8, 0x1E0BAC},
         {0x1F, 0xBEEF},
         {0x1F, 0xBEEF}},
        {"SetRsmProcMsPYRConfig then bypass off",
         [pyr](Raw& r) { r.SetRsmProcMsPYRConfig(pyr, true), r.RsmProcMsPYRBypass(false); },
         {0x1E0C04},
         {3u << 9},
         {3u << 9}},
        {"SetFsclCCGray", [](Raw& r) { r.SetFsclCCGray(0x1234, 0xABCD); }, {0x1E0B50}, {0x1234ABCD}, {0x1234ABCD}},
        {"RNFConfig all off keeps bits 7..6 set",
         [](Raw& r) { r.RNFConfig(false, false, false, false); },
         {0x1C003C},
         {0xC0},
         {0xFFFFFFC1}},
        {"RNFRadiusScaleSet resets the binning",
         [](Raw& r) { r.RNFRadiusScaleSet(13); },
         {0x1C003C, 0x1C0064},
         {5u << 8, 0x3F003F},
         {0xFFFFFDFF, 0x3F003F}},
        {"RNFBinningModeSet", [](Raw& r) { r.RNFBinningModeSet(true, false); }, {0x1C0064}, {0x3F007F}, {0x3F007F}},
        {"RNFBypassThresholdSet in its order",
         [](Raw& r) { r.RNFBypassThresholdSet(1, 2, 3, 4); },
         {0x1C0048, 0x1C004C, 0x1C0050, 0x1C0054},
         {2, 1, 4, 3},
         {0xFFFF0002, 0xFFFF0001, 0xFFFF0004, 0xFFFF0003}},
        {"RNFOptCenterSet",
         [](Raw& r) { r.RNFOptCenterSet(0x4001, 0x7FFF); },
         {0x1C0058},
         {1u | 0x3FFFu << 16},
         {0xFFFFC001}},
        {"HRD, RNF and demosaic bypasses",
         [](Raw& r) { r.HRDBypass(false), r.RNFBypass(true), r.DemosaicBypass(false); },
         {0x1C02BC, 0x1C003C, 0x1D002C},
         {0, 1, 0},
         {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFE}},
    };
    // Indexed by fill first (0 for zeros, 1 for ones), then by case, then by register.
    std::vector<std::vector<uint32_t>> got[2];
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Raw raw("Raw", nullptr, img);
            for (uint32_t fill = 0; fill < 2; ++fill)
                for (const sFieldCase& c : cases) {
                    // Refilled before each case because cases share registers: 0x1C003C is named
                    // by three of them, and without this the bits of one would show up in the
                    // next.
                    for (uint32_t r : c.regs) img->WriteRawReg(0, r, fill ? 0xFFFFFFFF : 0);
                    c.set(raw);
                    std::vector<uint32_t> v;
                    // Read in the order of regs, since the vectors are compared whole.
                    for (uint32_t r : c.regs) v.push_back(img->ReadRawReg(r));
                    got[fill].push_back(v);
                }
        }
        delete img;
    });
    // A fatal assertion, so the test ends before got is indexed; had the run stored nothing,
    // got[0][i] would read past an empty vector.
    ASSERT_TRUE(e.ready);
    for (uint32_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(got[0][i], cases[i].fromZero) << cases[i].name << " from zero";
        EXPECT_EQ(got[1][i], cases[i].fromOnes) << cases[i].name << " from ones";
    }
}

// The tuning's defect tables reach each scaler's own tables (the last
// channel's lists are what stays: every channel writes the same tables);
// a block at another base writes its registers only.
TEST(RawDrivers, DefectTuningReachesEachScalersTables) {
    static sRawProcDPCRiloSettings s{};
    // Each entry spells its own position, so a wrong read names its source: 1307 is table 1,
    // channel 3, entry 7.
    for (uint32_t k = 0; k < 6; ++k)
        for (uint32_t c = 0; c < 4; ++c)
            for (uint32_t i = 0; i < 33; ++i) s.tables[k][c][i] = static_cast<uint16_t>(1000 * k + 100 * c + i);
    for (uint32_t c = 0; c < 4; ++c) {
        // The high nibbles are there to be dropped. Row 1 lands in bits 3..0, row 0 in bits 7..4
        // and row 2 in bits 11..8, so channel 3 gives 0x735.
        s.nibbles[0][c] = static_cast<uint8_t>(0x10 | c), s.nibbles[1][c] = 0x25, s.nibbles[2][c] = 0xF7;
        // The registers hold 12 bits, so the leading 0xF goes: channel 2, entry 23 is 0xF217 here
        // and 0x217 when read.
        for (uint32_t i = 0; i < 24; ++i) s.thresholds[c][i] = static_cast<uint16_t>(0xF000 | (c << 8) | i);
        // Feeds the seventh table, the one after the six above.
        for (uint32_t i = 0; i < 33; ++i) s.last[c][i] = static_cast<uint16_t>(9000 + 100 * c + i);
    }
    // The first six bytes give their low nibbles to two words, in the order second, third, first:
    // 0x132 from bytes 0 to 2 and 0x465 from bytes 3 to 5. The seventh, 0xAB, is written twice
    // into one word as 0xABAB.
    const uint8_t trailing[7] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xAB};
    memcpy(s.trailing, trailing, sizeof trailing);
    uint16_t tables[2][7][33] = {}, other[33] = {};
    uint32_t nibble[2][4] = {}, threshold[4][2] = {}, words[3] = {}, otherWords = 0, control[2] = {};
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            CISPRawScaleDrvRidez first("RSCL0", nullptr, img, kRscl0), second("RSCL1", nullptr, img, kRscl1);
            CISPRawScaleDrvRidez elsewhere("X", nullptr, img, 0x120000);
            // Read on both sides of Reset, and before any settings go in, so that the change in
            // the control word can come from Reset alone.
            control[0] = img->ReadRawReg(kRscl1 + 0x2A8);
            second.Reset();
            control[1] = img->ReadRawReg(kRscl1 + 0x2A8);
            first.DPCConfigSettings(&s);
            second.DPCConfigSettings(&s);
            for (uint32_t k = 0; k < 7; ++k) {
                // The first scaler's seven tables are numbers 37 to 43 and the second's 52 to 58,
                // a distance of 15. The final false makes the call a read.
                img->AccessTable(37 + k, tables[0][k], 33, 0, 0, false);
                img->AccessTable(52 + k, tables[1][k], 33, 0, 0, false);
            }
            for (uint32_t c = 0; c < 4; ++c) {
                nibble[0][c] = img->ReadRawReg(kRscl0 + 0x43C + 4 * c),
                nibble[1][c] = img->ReadRawReg(kRscl1 + 0x43C + 4 * c);
                // Channels lie 0x60 bytes apart, which is 24 thresholds of four bytes; the first
                // and the last of each channel are sampled.
                threshold[c][0] = img->ReadRawReg(kRscl0 + 0x2BC + 0x60 * c);
                threshold[c][1] = img->ReadRawReg(kRscl0 + 0x2BC + 0x60 * c + 4 * 23);
            }
            words[0] = img->ReadRawReg(kRscl0 + 0x488), words[1] = img->ReadRawReg(kRscl0 + 0x48C);
            words[2] = img->ReadRawReg(kRscl0 + 0x464);
            // Null settings have to be accepted by the call; no value is checked for it.
            elsewhere.DPCConfigSettings(nullptr);
            // Zeroed so that a stray write would show: if the scaler at the other base also loaded
            // table 43, its first entry would read 0 and not the 9300 left by the first scaler.
            memset(&s.last, 0, sizeof s.last);
            elsewhere.DPCConfigSettings(&s);
            img->AccessTable(43, other, 33, 0, 0, false);
            otherWords = img->ReadRawReg(0x120000 + 0x43C);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(control[0], 0u) << "made, a scaler keeps its image";
    EXPECT_EQ(control[1], 0x38u) << "reset: the DPC control's bits 5..3";
    for (uint32_t sc = 0; sc < 2; ++sc) {
        // Entry 7 of channel 3, the last channel written: table 2 must read 2307 in both scalers.
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(tables[sc][k][7], 1000 * k + 300 + 7) << sc << " table " << k;
        EXPECT_EQ(tables[sc][6][32], 9000 + 300 + 32) << sc;
        for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(nibble[sc][c], 0x5u | c << 4 | 0x7u << 8) << sc << " " << c;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(threshold[c][0], (c << 8) & 0xFFFu) << c;
        EXPECT_EQ(threshold[c][1], ((c << 8) | 23) & 0xFFFu) << c;
    }
    EXPECT_EQ(words[0], 0x2u | 0x3u << 4 | 0x1u << 8);
    EXPECT_EQ(words[1], 0x5u | 0x6u << 4 | 0x4u << 8);
    EXPECT_EQ(words[2], 0xABABu);
    EXPECT_EQ(other[0], 9300u) << "another base leaves the first scaler's table";
    // Channel 0's word, with its middle nibble 0: 0x705. The registers at the other base are
    // therefore written even though the tables are not.
    EXPECT_EQ(otherWords, 0x5u | 0x7u << 8);
}

// The fixed-pattern record: its two control words, both tables of the
// scaler and the record's register words in their places.
TEST(RawDrivers, PhasePixelFixedPatternRecordReachesItsTablesAndRegisters) {
    static PDAF::ISP::PDC pdc{};
    // Each word carries its index, so a value read back tells which word of the record it came
    // from. Word 0 is replaced below by control bits, words 1 to 1296 fill the large table, and
    // the rest go to registers.
    for (uint32_t i = 0; i < 1301; ++i) pdc.fpx.w[i] = 0x10000 + i;
    // The same scheme with another prefix: words 1 to 33 fill the short table and registers take
    // words from 34 on.
    for (uint32_t i = 0; i < 142; ++i) pdc.fpc.w[i] = 0x20000 + i;
    pdc.fpx.w[0] = 0x7;       // F: bits 0, 1-2
    pdc.fpc.w[0] = 0x7FFFFE;  // C: bits 1 to 22
    uint32_t pixels[2][1296] = {}, shortTable[33] = {}, a = 0, b = 0, regs[16] = {};
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Raw raw("Raw", nullptr, img);
            // The two control words start from opposite fills. From ones, the first shows that no
            // bit gets cleared; from zeros, the second shows exactly which bits get set.
            img->WriteRawReg(0, kRscl0 + 0x2A8, 0xFFFFFFFF), img->WriteRawReg(0, kRscl0 + 0x2AC, 0);
            // Called on the section, the record arrives in the first scaler's tables 44 and 45 and
            // its registers. The second scaler is reached through RawScaleGet(1), and its large
            // table is 59, again 15 further on.
            raw.PDCSetFP(pdc);
            raw.RawScaleGet(1)->PDCSetFP(pdc);
            img->AccessTable(44, pixels[0], 1296, 0, 0, false);
            img->AccessTable(59, pixels[1], 1296, 0, 0, false);
            img->AccessTable(45, shortTable, 33, 0, 0, false);
            a = img->ReadRawReg(kRscl0 + 0x2A8), b = img->ReadRawReg(kRscl0 + 0x2AC);
            // These offsets pair by index with the expected words further down. Four blocks of 25
            // words start at 0x77C, 0x7E0, 0x844 and 0x8A8, 0x64 bytes apart; 0x8A8 + 4 * 24 is
            // the last word of the fourth. The final three offsets are ones the record must not
            // reach.
            const uint32_t at[16] = {0x770, 0x918, 0x920, 0x77C, 0x7E0,     0x844, 0x8A8, 0x8A8 + 4 * 24,
                                     0x90C, 0x92C, 0x948, 0x958, 0x77C + 4, 0x914, 0x928, 0x95C};
            for (uint32_t i = 0; i < 16; ++i) regs[i] = img->ReadRawReg(kRscl0 + at[i]);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(pixels[0][0], 0x10001u);
    EXPECT_EQ(pixels[0][1295], 0x10000u + 1296);
    EXPECT_EQ(pixels[1][1295], 0x10000u + 1296) << "the second scaler's table";
    EXPECT_EQ(shortTable[0], 0x20001u);
    EXPECT_EQ(shortTable[32], 0x20021u);
    EXPECT_EQ(a, 0xFFFFFFFFu) << "every field set: 12 to 18, 22 to 25";
    EXPECT_EQ(b, 0x3u | 0x40u | 0x3FE00u | 0x300000u);
    // Words 34, 59, 84 and 109 open the four blocks and 133 closes the last, so a block shifted by
    // one word fails here.
    const uint32_t want[16] = {0x10000 + 1297,
                               0x10000 + 1298,
                               0x10000 + 1300,
                               0x20000 + 34,
                               0x20000 + 59,
                               0x20000 + 84,
                               0x20000 + 109,
                               0x20000 + 133,
                               0x20000 + 134,
                               0x20000 + 136,
                               0x20000 + 137,
                               0x20000 + 141,
                               0x20000 + 35,
                               0,
                               0,
                               0};
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(regs[i], want[i]) << i;
}

// The demosaic's curve set and read back (other members kept), the gain
// curve with the noise deviations cleared, the deviations read.
TEST(RawDrivers, DemosaicCurveRoundTripAndNoiseDeviations) {
    Raw::sRGBProcGNUMode2Settings in{};
    // More bits than the field has: only the low 18 reach the register, so the mode reads back as
    // 0x3FFFF.
    in.mode = 0xFFFFFFFF;
    for (uint32_t i = 0; i < Raw::kGnuPoints; ++i)
        in.curve[i] = static_cast<uint16_t>(100 + i), in.further[i] = static_cast<uint16_t>(0xF000 + i);
    Raw::sRGBProcDemosaicRegSettings back{}, adaptive{};
    // A marker in a member that DemosaicGetSettings does not fill; it must come through the call
    // unchanged.
    back.other[2] = 0x5A5A;
    // cleared starts at 1, so the final 0 can only come from the readback loop.
    uint32_t control = 0, cleared = 1, std[3] = {};
    uint16_t slope[3] = {};
    uint8_t shift[3] = {};
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Raw raw("Raw", nullptr, img);
            // Sets just the 14 bits above the mode. The later value of all ones then proves two
            // things at once: the mode was written and the upper bits were kept.
            img->WriteRawReg(0, 0x1D003C, 0xFFFC0000);
            raw.DemosaicGNUMode2Config(&in);
            control = img->ReadRawReg(0x1D003C);
            raw.DemosaicGetSettings(&back);
            // Six neighbouring registers: the first three hold the deviations, the next three a
            // slope in bits 15..0 with a shift in bits 19..16. The fourth, 0x123456A, gives the
            // slope 0x456A.
            for (uint32_t i = 0; i < 6; ++i) img->WriteRawReg(0, 0x1D00D8 + 4 * i, 0x1234567 + i);
            // Has to come before DemosaicGainAdaptiveSet, which clears these same six registers.
            raw.DemosaicNoiseStdGet(std, slope, shift);
            raw.DemosaicGainAdaptiveSet();
            raw.DemosaicGetSettings(&adaptive);
            cleared = 0;
            // Gathers the six values with OR, so one bit left in any of them makes the result
            // nonzero.
            for (uint32_t i = 0; i < 6; ++i) cleared |= img->ReadRawReg(0x1D00D8 + 4 * i);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(control, 0xFFFFFFFFu);
    EXPECT_EQ(back.mode, 0x3FFFFu);
    EXPECT_EQ(back.curve[16], 116u);
    EXPECT_EQ(back.further[0], 0xF000u);
    EXPECT_EQ(back.other[2], 0x5A5Au);
    EXPECT_EQ(std[2], 0x1234569u);
    EXPECT_EQ(slope[0], 0x456Au);
    EXPECT_EQ(shift[2], 0x3u) << "bits 19..16 of 0x123456C";
    EXPECT_EQ(adaptive.mode, 0u);
    // The two points checked, 512 at 8 and 1024 at 16, both lie on a line of 64 for each point.
    EXPECT_EQ(adaptive.curve[8], 512u);
    EXPECT_EQ(adaptive.curve[16], 1024u);
    EXPECT_EQ(adaptive.further[3], 0u);
    EXPECT_EQ(cleared, 0u);
}

// The scaler's luma tables follow its steps; the chroma's horizontal set
// the step before its limit, halved; an equal size writes the 1.0 set.
TEST(RawDrivers, FullResolutionScalerLoadsTheSetsItsStepsSelect) {
    struct sCase {
        uint16_t in[2], out[2];
    };
    // The ratios are 2.1 across and 2.8 down, then 1.0, then 6.3 both ways, which is beyond the
    // step's limit of 4.0.
    const sCase cases[] = {{{4032, 3024}, {1920, 1080}}, {{1920, 1080}, {1920, 1080}}, {{4032, 3024}, {640, 480}}};
    // In the order luma horizontal, chroma horizontal, luma vertical, chroma vertical; each holds
    // one set for each case.
    std::vector<std::vector<int16_t>> got[4];
    uint32_t steps[3][2] = {}, kept[3] = {};
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Raw raw("Raw", nullptr, img);
            for (uint32_t k = 0; k < 3; ++k) {
                const sCase& c = cases[k];
                raw.SetPictureSize(0, 0, c.in[0], c.in[1], c.out[0], c.out[1], false);
                // The steps are fixed point with 16 fraction bits, so 0x10000 stands for 1.0. They
                // are read after the limit has been applied.
                steps[k][0] = img->ReadRawReg(0x1E0A6C), steps[k][1] = img->ReadRawReg(0x1E0A70);
                int16_t t[Raw::kFsclCoeffs];
                // The comma operator orders the two halves: t is filled first and only then
                // copied, which lets all four reads share one buffer.
                raw.ScalerCoeffYHorzAccess(t, false), got[0].emplace_back(t, t + Raw::kFsclCoeffs);
                raw.ScalerCoeffCHHorzAccess(t, false), got[1].emplace_back(t, t + Raw::kFsclCoeffs);
                raw.ScalerCoeffYVertAccess(t, false), got[2].emplace_back(t, t + Raw::kFsclCoeffs);
                raw.ScalerCoeffCHVertAccess(t, false), got[3].emplace_back(t, t + Raw::kFsclCoeffs);
            }
            // The same sizes again: the sets are the loaded ones, nothing
            // is written.
            img->WriteRawReg(0, 0x1E0160, 0x7777), img->WriteRawReg(0, 0x1E0820, 0x7777);
            raw.SetPictureSize(0, 0, 4032, 3024, 640, 480, false);
            kept[0] = img->ReadRawReg(0x1E0160), kept[1] = img->ReadRawReg(0x1E0820);
            // Back to the first case's sizes, whose set differs from the loaded one, so the marker
            // in 0x1E0160 has to give way.
            raw.SetPictureSize(0, 0, 4032, 3024, 1920, 1080, false);
            kept[2] = img->ReadRawReg(0x1E0160);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // Builds the expected coefficients from the ratio through the same set tables, so the test
    // checks which set is chosen and not the numbers inside it.
    auto set = [](uint32_t ratio) {
        const int16_t* s = scalertaps::FsclSet(static_cast<uint32_t>(scalertaps::SetForRatio(ratio)));
        return std::vector<int16_t>(s, s + Raw::kFsclCoeffs);
    };
    // The step before any limit, rounded to nearest: one extra fraction bit is computed, then
    // rounded away. For 4032 to 640, q is 825753, which is odd, so the result is 825754 / 2 =
    // 412877, about 6.3. The shift by 17 fits 32 bits for inputs up to 32767.
    auto freeStep = [](uint32_t in, uint32_t out) {
        const uint32_t q = (in << 17) / out;
        return (q + (q & 1)) / 2;
    };
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t h = steps[k][0], v = steps[k][1];
        EXPECT_EQ(got[0][k], set(h)) << k;
        // Cannot use the step read back, as that one is already limited. In the third case the
        // halved value is 206438, about 3.15, where half the limit would be 2.0.
        EXPECT_EQ(got[1][k], set(freeStep(cases[k].in[0], cases[k].out[0]) / 2)) << k;
        EXPECT_EQ(got[2][k], set(v)) << k;
        // Vertically the chroma takes the luma's set, with no halving.
        EXPECT_EQ(got[3][k], set(v)) << k;
    }
    EXPECT_EQ(kept[0], 0x7777u) << "a repeated frame writes no coefficient";
    EXPECT_EQ(kept[1], 0x7777u);
    // The cast keeps a negative coefficient at 16 bits; a plain conversion to 32 bits would extend
    // its sign and miss the register's value.
    EXPECT_EQ(kept[2], static_cast<uint16_t>(got[0][0][0])) << "a new set is written";
    EXPECT_EQ(steps[1][0], 0x10000u);
    EXPECT_EQ(steps[2][0], 0x40000u) << "6.3 held at 4.0";
    EXPECT_NE(got[1][2], set(0x40000 / 2)) << "the chroma's set from 6.3, not from the limit";
}

// The scaler's small tables and words: what is written reads back.
TEST(RawDrivers, FullResolutionScalerAccessesReadBackWhatTheyWrote) {
    uint16_t dot[33], dotBack[33] = {}, hf[129], hfBack[129] = {};
    uint8_t cs[4][4], csBack[4][4] = {}, mix[129], mixBack[129] = {};
    // Includes both ends of the signed 8-bit range, so a lost sign or a narrower field would show.
    int8_t k[3][3] = {{-128, 127, 0}, {1, -1, 2}, {-2, 3, -3}}, kBack[3][3] = {};
    for (uint32_t i = 0; i < 33; ++i) dot[i] = static_cast<uint16_t>(0xFF00 + i);
    for (uint32_t i = 0; i < 129; ++i) hf[i] = static_cast<uint16_t>(7 * i), mix[i] = static_cast<uint8_t>(255 - i);
    for (uint32_t i = 0; i < 16; ++i) cs[i / 4][i % 4] = static_cast<uint8_t>(0xF0 + i);
    uint32_t selectors[3] = {}, decimation = 0;
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Raw raw("Raw", nullptr, img);
            // Each pair writes from one array and reads into another that starts at zero, so a
            // read that did nothing could not pass the comparison.
            raw.FsclDotDetectLUTAccess(dot, true), raw.FsclDotDetectLUTAccess(dotBack, false);
            raw.FsclCSCoeffAccess(cs, true), raw.FsclCSCoeffAccess(csBack, false);
            raw.FsclHFCoeffAccess(k, true), raw.FsclHFCoeffAccess(kBack, false);
            raw.FsclHFMemAccess(hf, 5, true), raw.FsclHFMemAccess(hfBack, 5, false);
            raw.FsclTargetMixMemAccess(mix, 2, true), raw.FsclTargetMixMemAccess(mixBack, 2, false);
            // From ones, the selector write shows its width: selecting 1 gives 0xFFFFFFF9, with
            // bits 2..0 replaced and the rest kept.
            img->WriteRawReg(0, 0x1E0B98, 0xFFFFFFFF);
            raw.FsclLumMemAccess(hf, 1, true);
            selectors[0] = img->ReadRawReg(0x1E0B8C), selectors[1] = img->ReadRawReg(0x1E0B80);
            selectors[2] = img->ReadRawReg(0x1E0B98);
            const int16_t d[6] = {-1, 2, -3, 4, -5, 6};
            raw.SetFsclHDecCoeff(d);
            // The fifth coefficient, -5, stored as 0xFFFB: 16 bits without sign extension into the
            // upper half.
            decimation = img->ReadRawReg(0x1E0A74 + 4 * 4);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(0, memcmp(dot, dotBack, sizeof dot));
    EXPECT_EQ(0, memcmp(cs, csBack, sizeof cs));
    EXPECT_EQ(0, memcmp(k, kBack, sizeof k));
    EXPECT_EQ(0, memcmp(hf, hfBack, sizeof hf));
    EXPECT_EQ(0, memcmp(mix, mixBack, sizeof mix));
    EXPECT_EQ(selectors[0], 5u);
    EXPECT_EQ(selectors[1], 2u);
    EXPECT_EQ(selectors[2], 0xFFFFFFF9u) << "the selector's three bits only";
    EXPECT_EQ(decimation, 0xFFFBu);
}

// The operations moved to the multi-scale driver only say so, three lines
// each.
TEST(RawDrivers, MovedOperationsPrintTheDeprecationLines) {
    std::string printed;
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Raw raw("Raw", nullptr, img);
            // Emptied after the driver is made, so that only the two calls below count.
            fwtest::gPrinted.clear();
            raw.MBNRBypass(true);
            raw.RsmProcLPoutSelect(1);
            printed = fwtest::gPrinted;
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_NE(printed.find("\n[Ridez-BringUp][DEPRECATE] file: "), std::string::npos);
    EXPECT_NE(printed.find("[Ridez-BringUp][DEPRECATE] func: MBNRBypass()\n"), std::string::npos);
    EXPECT_NE(printed.find("[Ridez-BringUp][DEPRECATE] func: RsmProcLPoutSelect()\n"), std::string::npos);
    size_t reasons = 0;
    // Each search starts where the last hit was, and the loop's ++at steps past it; without that
    // step the same line would be found forever. One reason line is expected from each of the two
    // calls.
    for (size_t at = 0; (at = printed.find("[Ridez-BringUp][DEPRECATE] reason: Moved to CISPMSProcDrvRidez\n", at)) !=
                        std::string::npos;
         ++at)
        ++reasons;
    EXPECT_EQ(reasons, 2u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The colour conversions' coefficients and the section's loadable tables:
// each where its number says, as given.
TEST(RawDrivers, ConversionCoefficientsAndLoadableTablesLandWhereTheyBelong) {
    // The ends are chosen for their sign: -1 must read as 0xFFFF and -32768, the lowest 16-bit
    // value, as 0x8000.
    const int16_t csc1[9] = {-1, 2, -3, 4, -5, 6, -7, 8, -32768}, csc2[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, -4096};
    int16_t back[9] = {};
    uint32_t csc1Words[2] = {};
    std::vector<uint16_t> rcv(17), blend(129), clip(325), radial(257), demosaic(257), ori(32), got[5];
    for (uint32_t i = 0; i < 17; ++i) rcv[i] = static_cast<uint16_t>(100 + i);
    for (uint32_t i = 0; i < 129; ++i) blend[i] = static_cast<uint16_t>(4096 - i);
    for (uint32_t i = 0; i < 325; ++i) clip[i] = static_cast<uint16_t>(i * 12);
    // The top bit is set in every entry, so a table narrower than 16 bits would not give these
    // values back.
    for (uint32_t i = 0; i < 257; ++i) demosaic[i] = static_cast<uint16_t>(0x8000 | i);
    for (uint32_t i = 0; i < 32; ++i) ori[i] = static_cast<uint16_t>(31 - i);
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Raw raw("Raw", nullptr, img);
            raw.CSC1CoefficientsSet(csc1);
            raw.CSCCoefficientsSet(csc2);
            // Returns the matrix given to CSCCoefficientsSet. The other matrix was set just before
            // with different numbers, so a mix-up of the two would show.
            raw.RsmProcCSC2Get(back);
            // The first and the ninth coefficient, one register each: 0x1E0064 + 4 * 8 = 0x1E0084.
            csc1Words[0] = img->ReadRawReg(0x1E0064), csc1Words[1] = img->ReadRawReg(0x1E0084);
            raw.HRrcvLUTSet(rcv.data()), raw.HRInBlendLUTSet(blend.data()), raw.HRSoftClipLUTSet(clip.data());
            raw.DemosaicRadialGainsSet(demosaic.data());
            raw.FsclOriMemAccess(ori.data(), true);
            raw.RNFRadialGainsSet(demosaic.data());
            raw.RNFRadialGainsGet(radial.data());
            // Table number and length, in the order in which the expected vectors are compared
            // with got.
            const std::pair<uint32_t, uint32_t> tables[5] = {{68, 17}, {66, 129}, {69, 325}, {72, 257}, {77, 32}};
            for (uint32_t k = 0; k < 5; ++k) {
                // Sized before the read, because AccessTable writes through the bare pointer and
                // cannot grow the vector.
                got[k].resize(tables[k].second);
                img->AccessTable(tables[k].first, got[k].data(), tables[k].second, 0, 0, false);
            }
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(csc1Words[0], 0xFFFFu);
    EXPECT_EQ(csc1Words[1], 0x8000u) << "the ninth coefficient's 16 bits";
    EXPECT_EQ(0, memcmp(back, csc2, sizeof back));
    EXPECT_EQ(got[0], rcv);
    EXPECT_EQ(got[1], blend);
    EXPECT_EQ(got[2], clip);
    EXPECT_EQ(got[3], demosaic);
    EXPECT_EQ(got[4], ori);
    EXPECT_EQ(radial, demosaic) << "the radial gains read back from table 62";
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The constant tables as they reach the registers: the CAR's nine phases
// of cubic weights (each summing to 4096), the four HRD kernels of the
// first pixel 0 in their order; the empty region getters answer zeros.
TEST(RawDrivers, ConstantWeightsAndKernelsReachTheirRegistersWhole) {
    static constexpr int16_t kCar[9][4] = {
        {0, 0, 4096, 0},          {-8, 159, 4058, -113},    {-28, 372, 3948, -196},
        {-59, 632, 3777, -254},   {-96, 928, 3552, -288},   {-138, 1253, 3284, -303},
        {-180, 1596, 2980, -300}, {-221, 1950, 2651, -284}, {-256, 2304, 2304, -256}};
    // Read as five rows of five, each kernel has 49 at the centre, 7 at two places and 1 at the
    // corner between them, which sums to 64. The four point up left, up right, down left and down
    // right. Values left out at the end of a row are zero.
    static constexpr uint8_t kKernels[4][25] = {
        {1, 0, 7, 0, 0, 0, 0, 0, 0, 0, 7, 0, 49, 0, 0},
        {0, 0, 7, 0, 1, 0, 0, 0, 0, 0, 0, 0, 49, 0, 7},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 49, 0, 0, 0, 0, 0, 0, 0, 1, 0, 7, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 49, 0, 7, 0, 0, 0, 0, 0, 0, 0, 7, 0, 1},
    };
    int32_t car[36] = {};
    uint32_t kernels[4][25] = {}, regions[2][4];
    // Makes every word 0x09090909, so the zeros expected later must have been written by the
    // getters.
    memset(regions, 9, sizeof regions);
    Engine e;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Raw raw("Raw", nullptr, img);
            const uint32_t rect[4] = {0, 0, 640, 480};
            raw.RawScaleGet(0)->SetCARConfig(rect, 640, 480, nullptr, nullptr, nullptr, nullptr);
            for (uint32_t i = 0; i < 36; ++i) {
                // One weight in each register, 14 bits wide.
                const uint32_t w = img->ReadRawReg(kRscl0 + 0x9BC + 4 * i) & 0x3FFF;
                // Bit 13 is the sign: -256 is held as 0x3F00, and 0x3F00 - 0x4000 brings it back.
                // 4096 is 0x1000, with bit 13 clear, and passes as it is.
                car[i] = w & 0x2000 ? static_cast<int32_t>(w) - 0x4000 : static_cast<int32_t>(w);
            }
            const uint16_t gains[3] = {4096, 4096, 4096};
            raw.HRDConfig(nullptr, 0, false, true, true, gains);
            // The kernels follow each other 0x64 bytes apart, 25 registers of four bytes.
            const uint32_t at[4] = {0x1C02C8, 0x1C032C, 0x1C0390, 0x1C03F4};
            for (uint32_t k = 0; k < 4; ++k)
                for (uint32_t i = 0; i < 25; ++i) kernels[k][i] = img->ReadRawReg(at[k] + 4 * i);
            raw.DPCRegionGet(regions[0]);
            raw.RNFRegionGet(regions[1]);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    for (uint32_t p = 0; p < 9; ++p) {
        int32_t sum = 0;
        for (uint32_t t = 0; t < 4; ++t) {
            EXPECT_EQ(car[4 * p + t], kCar[p][t]) << p << " " << t;
            sum += car[4 * p + t];
        }
        EXPECT_EQ(sum, 4096) << "phase " << p;
    }
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t i = 0; i < 25; ++i) EXPECT_EQ(kernels[k][i], kKernels[k][i]) << k << " " << i;
    for (uint32_t g = 0; g < 2; ++g)
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(regions[g][i], 0u) << g << " " << i;
}

}  // namespace
}  // namespace camtest
