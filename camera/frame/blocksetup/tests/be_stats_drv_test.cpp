// The back-end statistics driver beyond its windows: the first unit's
// reset image from zero and all-ones registers (the second loads none),
// the results read from the read configuration into the 3A records while
// the setters keep writing the write one, and the setters' fields.
#include <string.h>

#include <vector>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/hardware/frontend/fe_stats_drv.h"

namespace camtest {
namespace {

// Runs the statistics driver over register images made by the rig and compares raw words, at fixed
// offsets from a unit's base, with expected values. The work on the images happens inside the
// engine's run callback, which copies what it reads into locals; the table comparisons follow once
// the ready flag is asserted. Inside the callback the driver lives in an inner block, so it is
// destroyed before the image it was given is deleted. Constructing a driver already changes
// registers, so the order of fill, construct, set and read decides what a value proves.
constexpr uint32_t kU0 = CISPFEStatsDrvRidez::kUnit0, kU1 = CISPFEStatsDrvRidez::kUnit1;

// The values are read right after construction, with no Reset call before them, so this pins down
// what the constructor itself leaves in the registers.
TEST(BeStatsDriver, ResetImageFromZeroAndFromOnes) {
    // One register to watch: the two expected values are its content after construction when it
    // held all zeros or all ones beforehand.
    struct Word {
        uint32_t offset, fromZero, fromOnes;
    };
    // Two starting fills tell three cases apart. Equal columns, such as 6 and 6 at 0x0240, mean
    // the old content does not survive; 0 and 0xFFFFFFFF, as at 0x001C, mean the word was left
    // alone; anything between would be a partial write.
    const Word unit0[] = {
        {0x0000, 0x01E00280, 0x01E00280},
        {0x0004, 1, 1},
        {0x0008, 0, 0},  // a span word without a default
        {0x001C, 0, 0xFFFFFFFF},
        {0x0054, 0x00080001, 0x00080001},  // between spans: untouched
        {0x0240, 6, 6},
        {0x0A30, 1, 1},  // lens shading off
        {0x20058, 4082, 4082},
        {0x2005C, 0, 0},
        {0x20060, 0, 0},
        {0x20064, 490, 490},
        {0x20068, 2993, 2993},
        {0x2006C, 600, 600},
        {0x20070, 0, 0},
        {0x20074, 0, 0},
        {0x20078, 4030, 4030},
        {0x2007C, 0xE2C5, 0xE2C5},
        {0x20084, 0xE2C5, 0xE2C5},
        {0x20088, 0x1D3B, 0x1D3B},
        {0x20090, 0x1D3B, 0x1D3B},
        {0x20188, 1, 1},
        {0x20414 + 28, 0x40000000, 0x40000000},
        {0x20454, 0x00F00140, 0x00F00140},
        {0x20484, 1, 1},  // row sums on
        {0x20490 + 60, 0x83000000, 0x83000000},
        {0x20510, 0x007800A0, 0x007800A0},
        {0x20774, 0x403, 0x403},
        {0x20948, 0x00040008, 0x00040008},
        {0x20950, 0x08000000, 0x08000000},
        {0x20C00, 0, 0},
        {0x2260C, 0, 0},
        {0x22C30, 1, 1},
        {0x22DC4, 0, 0},
    };
    // The second unit: only the lens shading and the sums' switches.
    const Word unit1[] = {
        {0x0000, 0, 0xFFFFFFFF},  {0x0A30, 1, 0xFFFFFFFF},  {0x20484, 1, 0xFFFFFFFF},
        {0x20774, 1, 0xFFFFFFFF}, {0x20188, 1, 0xFFFFFFFF}, {0x22C30, 0, 0xFFFFFFFF},
    };
    Engine e;
    // Indexed by unit, then by fill. Values are pushed in table order, so entry i here belongs to
    // row i of that unit's table.
    std::vector<uint32_t> got[2][2];
    e.run([&] {
        for (uint32_t fill : {0u, 0xFFFFFFFFu}) {
            auto* img = Engine::image("W");
            // The fill has to come before the constructors below, since it stands for whatever the
            // registers held earlier.
            for (const Word& w : unit0) img->WriteRawReg(0, kU0 + w.offset, fill);
            for (const Word& w : unit1) img->WriteRawReg(0, kU1 + w.offset, fill);
            {
                // Both units share one image and are alive together when it is read, so a
                // constructor that wrote into the other unit's range would show up in these
                // tables.
                CISPFEStatsDrvRidez a("St0", nullptr, img, kU0), b("St1", nullptr, img, kU1);
                // The low bit of the fill picks the column: 0 & 1 is 0 for the zero run,
                // 0xFFFFFFFF & 1 is 1 for the all-ones run.
                for (const Word& w : unit0) got[0][fill & 1].push_back(img->ReadRawReg(kU0 + w.offset));
                for (const Word& w : unit1) got[1][fill & 1].push_back(img->ReadRawReg(kU1 + w.offset));
                // Called after the words are captured, so it checks only the return value and
                // cannot affect the tables.
                EXPECT_EQ(a.Reset(), 0);
            }
            delete img;
        }
    });
    // A fatal check, because the loops below index the vectors, which stay empty if the callback
    // never ran.
    ASSERT_TRUE(e.ready);
    for (size_t i = 0; i < sizeof unit0 / sizeof unit0[0]; ++i) {
        EXPECT_EQ(got[0][0][i], unit0[i].fromZero) << std::hex << unit0[i].offset;
        EXPECT_EQ(got[0][1][i], unit0[i].fromOnes) << std::hex << unit0[i].offset;
    }
    for (size_t i = 0; i < sizeof unit1 / sizeof unit1[0]; ++i) {
        EXPECT_EQ(got[1][0][i], unit1[i].fromZero) << std::hex << unit1[i].offset;
        EXPECT_EQ(got[1][1][i], unit1[i].fromOnes) << std::hex << unit1[i].offset;
    }
}

// Each result word is its register's offset in the read image; the
// element getters place them, the AF one leaves the upper words of its
// 32-bit values as they were, and a setter after them writes the write
// image. No read image: zeros.
TEST(BeStatsDriver, ResultsComeFromTheReadConfiguration) {
    constexpr uint32_t kMark = 0xA5A5A5A5;
    Engine e;
    _AEAWB_Stat_Elem ae{};
    _AF_Stat_Elem_8Bit_Ridez af8{};
    _AF_Stat_Elem_Ridez af{};
    _AEAWB_Stat_Elem none{};
    uint32_t writeThd = 0, readThd = 0, lut[4] = {}, lutBack[4] = {};
    e.run([&] {
        auto* w = Engine::image("W");
        auto* r = Engine::image("R");
        // Every word from 0x20000 up to but not including 0x22400 holds its own offset, so a value
        // in a record names the register it came from. A getter reading beyond this range would
        // not return such a value.
        for (uint32_t o = 0x20000; o < 0x22400; o += 4) r->WriteRawReg(0, kU1 + o, o);
        {
            CISPFEStatsDrvRidez d("St", nullptr, w, kU1);
            // Preset to all ones so that the zeros expected later prove the getter clears the
            // record when no read configuration is set, rather than leaving it as it was.
            memset(&none, 0xFF, sizeof none);
            d.AWBAEStatsGet(&none, 1);
            d.SetReadRegConfig(r);
            d.AWBAEStatsGet(&ae, 5);
            d.AFStatsGet_8Bit(&af8, 3);
            // The mark lies outside the range of offsets stored in the read image, so a word that
            // still holds it was not written by the getter.
            for (uint32_t& v : af.words) v = kMark;
            d.AFStatsGet(&af, 2);
            d.AFcamYThdF0Set(77);
            // Both images are read at the same offset after the setter: the write one must hold
            // 77, the read one still its own offset 0x2076C.
            writeThd = w->ReadRawReg(kU1 + 0x2076C), readThd = r->ReadRawReg(kU1 + 0x2076C);
            const uint32_t table[4] = {11, 22, 33, 44};
            memcpy(lut, table, sizeof lut);
            d.AFLutMemAccess(lut, 0, 4, true);
            // The table was stored through the driver, whose setters work on the write image, so
            // table 19 is carried over to the read image before the false call fetches it into the
            // zeroed lutBack.
            r->CopyTableFrom(*w, 19, true, true);
            d.AFLutMemAccess(lutBack, 0, 4, false);
        }
        delete r;
        delete w;
    });
    ASSERT_TRUE(e.ready);
    for (uint32_t v : none.words) EXPECT_EQ(v, 0u);
    const uint32_t banks[6] = {0x20A00, 0x20A80, 0x20B00, 0x20B80, 0x20D80, 0x20E00};
    // Six banks of four words, with 16 bytes per element. For element 5, bank 1 and word 2 the
    // source is 0x20A80 + 80 + 8 = 0x20AD8, expected in ae.words[6].
    for (uint32_t b = 0; b < 6; ++b)
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(ae.words[4 * b + k], banks[b] + 16 * 5 + 4 * k) << b << " " << k;
    // Element 3 steps differently per block: 16 bytes in the first (0x21000 + 48 = 0x21030), 32 in
    // the second (0x21C00 + 96 = 0x21C60) and 8 in the pairs at 0x22018 and 0x22098. The record
    // packs the blocks without gaps.
    const uint32_t want8[33] = {0x21030, 0x21034, 0x21038, 0x2103C, 0x21C60, 0x21C64, 0x21C68, 0x21C6C, 0x21C70,
                                0x21C74, 0x22018, 0x2201C, 0x22098, 0x2209C, 0x21460, 0x21464, 0x21468, 0x2146C,
                                0x21470, 0x21474, 0x21860, 0x21864, 0x21868, 0x2186C, 0x21870, 0x21874, 0x22260,
                                0x22264, 0x22268, 0x2226C, 0x22270, 0x22274, 0x22278};
    for (uint32_t i = 0; i < 33; ++i) EXPECT_EQ(af8.words[i], want8[i]) << i;
    // Window 2: (low, high) pairs, C0 and C1 with their upper words kept.
    EXPECT_EQ(af.words[0], 0x21020u);
    // Low and high words lie 0x200 apart and alternate in the record, so words[7] is the high half
    // of the fourth pair: 0x21220 + 12 = 0x2122C.
    EXPECT_EQ(af.words[1], 0x21220u);
    EXPECT_EQ(af.words[7], 0x2122Cu);
    EXPECT_EQ(af.words[8], 0x21C40u);
    EXPECT_EQ(af.words[19], 0x21E54u);
    EXPECT_EQ(af.words[20], 0x22010u);
    EXPECT_EQ(af.words[22], 0x22014u);
    EXPECT_EQ(af.words[24], 0x22090u);
    EXPECT_EQ(af.words[26], 0x22094u);
    for (uint32_t i : {21u, 23u, 25u, 27u}) EXPECT_EQ(af.words[i], kMark) << i;
    EXPECT_EQ(af.words[28], 0x21440u);
    EXPECT_EQ(af.words[29], 0x21640u);
    EXPECT_EQ(af.words[40], 0x21840u);
    EXPECT_EQ(af.words[51], 0x21A54u);
    EXPECT_EQ(af.words[52], 0x22240u);
    EXPECT_EQ(af.words[58], 0x22258u);
    EXPECT_EQ(writeThd, 77u);
    EXPECT_EQ(readThd, 0x2076Cu);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(lutBack[i], lut[i]) << i;
}

// Each setter's register over zero and all-ones: whole words replace,
// fields keep the rest.
TEST(BeStatsDriver, SetterFieldsOverZeroAndOnes) {
    struct Word {
        uint32_t offset, fromZero, fromOnes;
    };
    // The all-ones column shows what a setter clears. Histogram0BConfig(5) gives 0x500 over zeros
    // and 0xFFFFFDFF over ones, a three-bit field at bit 8 whose middle bit goes off. A row that
    // stays 0xFFFFFFFF had no bit cleared.
    const Word words[] = {
        {0x2007C, 0xFFC0, 0xFFFFFFC0},
        {0x20090, 0x0007, 0xFFFF0007},  // CCM offsets: low halves
        {0x200C4, 0x8000, 0xFFFF8000},
        {0x200F8, 0x0001, 0xFFFF0001},  // gamma out 0, CSC in 0
        {0x200D4, 0xFFFF, 0xFFFFFFFF},
        {0x20168, 0x0003, 0xFFFF0003},  // CSC coefficient 0, CSC2 out 2
        {0x20384, 0x0010, 0xFFFF0010},
        {0x203C8, 0x0011, 0xFFFF0011},  // DB offsets: row 0, row 5 column 2
        {0x20410, 0x5678, 0xFFFF5678},
        {0x2022C, 0x1234, 0xFFFF1234},  // DB gain last; colour hist offset
        {0x20188, 0x100, 0xFFFFFFFF},
        {0x201A0, 0xABCD, 0xABCD},  // colour 4; threshold 2 whole
        {0x20228, 4, 4},
        {0x207C8, 0x500, 0xFFFFFDFF},  // zoom d; histogram 0B colour 5
        {0x207D0, 9, 9},
        {0x207DC, 0x1FFFF, 0x1FFFF},  // 0B offset 1, scale 1
        {0x20484, 2, 0xFFFFFFFF},
        {0x20558, 0x45, 0xFFFFFFFF},  // column sums; threshold modes
        {0x205B8, 2, 2},
        {0x205BC, 0xFFF3F, 0xFFFFFFFF},  // VNF select whole; YBP options
        {0x20748, 0x0C000C, 0xFFFFFFFF},
        {0x2075C + 12, 99, 99},  // output functions; BP threshold 3
        {0x2081C, 2, 2},
        {0x20820, 1, 1},  // clips b, a
        {0x20824, 3, 3},
        {0x20828, 2, 2},                        // c, b
        {0x20490 + 8, 0x08000000, 0xFFFFF3FF},  // window 2: bits 10-11 off, 27 on
        {0x20834, 0x03003C0F, 0xFFFF3FFF},
        {0x22C30, 0x1F, 0x1F},
        {0x22D48 + 96, 0x80000055u, 0xFFFFFF55},
        {0x22DAC, 0x703FF, 0xFFFFFFFF},
        {0x205AC, 0xFF9C, 0xFFFFFF9C},
    };
    Engine e;
    std::vector<uint32_t> got[2];
    int16_t coeffBack[3] = {};
    e.run([&] {
        for (uint32_t fill : {0u, 0xFFFFFFFFu}) {
            auto* img = Engine::image("W");
            for (const Word& w : words) img->WriteRawReg(0, kU1 + w.offset, fill);
            {
                CISPFEStatsDrvRidez d("St", nullptr, img, kU1);
                // The constructor has changed some of these words, so they are filled again;
                // otherwise its bits would mix with those of the setters.
                for (const Word& w : words) img->WriteRawReg(0, kU1 + w.offset, fill);  // past the reset's bits
                img->WriteRawReg(0, kU1 + 0x2076C, fill);
                const int16_t in[3] = {-64, 0, 0}, out[3] = {0, 0, 7}, gammaOut[3] = {-32768, 0, 0}, one[3] = {1, 0, 0},
                              csc2Out[3] = {0, 0, 3}, coeff[9] = {-1};
                d.CCMOffsetSet(in, out);
                d.GammaOffsetSet(one, gammaOut);
                d.CSCOffsetSet(one, one);
                d.CSCCoefficientsSet(coeff);
                d.CSC2OffsetSet(one, csc2Out);
                int32_t db[6][3] = {}, gain[6][3] = {};
                // 0x10010 does not fit in 16 bits: only 0x0010 reaches the register and the upper
                // half keeps its fill. Row 5, column 2 is entry 5 * 3 + 2 = 17, hence 0x20384 + 68
                // = 0x203C8.
                db[0][0] = 0x10010, db[5][2] = 0x11, gain[5][2] = 0x5678;
                d.AWBAEStatsDBOffsetSet(db);
                d.AWBAEStatsDBGainSet(gain);
                const int32_t histOffset[3] = {0x71234, 0, 0};
                d.ColorHistogramDBOffsetSet(histOffset);
                d.ColorHistogramConfig(4);
                d.ColorHistograLumaThresholdSet(2, 0xABCD);
                d.ColorHistograZoomPanControl(1, 2, 3, 4);
                d.Histogram0BConfig(5);
                d.Histogram0BScaleOffsetSet(1, 0x1FFFF, 9);
                d.LumaColSumEnable(true);
                d.AFThdModeSet(true, false, true, false, false, true);
                d.AFVNFConfig(1, 0);
                // These three calls share register 0x205BC and must keep each other's bits;
                // together they leave 0xFFF3F, with bits 6 and 7 untouched.
                d.AFYBPConfigSet(1, 3, 1, 3);
                d.AFYBPConfigSet2(1, 3, 1, 3);
                d.AFYBPConfigSet3(3, 3, 1, 1);
                d.AFBayerY_FIRBP_VIIR_OutputFunctionSet(1, 1, 0, 1, 1, 0);
                d.AFbayerYBPThdSet(3, 99);
                d.AFbayerYBPThdSet(4, 55);  // no filter 4
                // The second argument lands in two registers, 0x2081C and 0x20828, while the first
                // and third go to 0x20820 and 0x20824.
                d.AFHorzClipThresSet(1, 2, 3);
                d.AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(2, 1, 1, 0, 0);
                d.AFCountCamYValidPixEnableSet(true);
                // This call and the next four build up 0x20834 together. Their ten true arguments
                // match the ten bits set in 0x03003C0F, so none of them may replace the whole
                // word.
                d.AFTileConfigHorizSumModeSet(true, true, true, true);
                d.AFTileConfigBayerYSumModeSet(true, true, false, false, true, true);
                d.AFTileConfigCamYSumModeSet(false, false);
                d.AFTileCountValidPixEnableSet(true);
                d.AFTileCountCamYValidPixEnableSet(true);
                d.StatsBeVNFConfig(false, true, true, true, true);
                uint8_t taps[25] = {}, flags[25] = {};
                // Tap 24 sits at 0x22D48 + 4 * 24. Its value fills the low byte, and of the flag
                // value 3 only one bit arrives, at bit 31, giving 0x80000055.
                taps[24] = 0x55, flags[24] = 3;
                d.StatsBeVNFSetCoeff(taps, flags);
                // Both arguments are wider than their fields and get cut: 0xFFFF to ten bits
                // (0x3FF), 0xF to three bits at bit 16, together 0x703FF.
                d.StatsBeVNFSetPhiParam(0xFFFF, 0xF);
                const int16_t csc[3] = {-100, 0, 0};
                d.AFbayerYCSCCoeffSet(csc);
                d.AFbayerYCSCCoeffGet(coeffBack);
                for (const Word& w : words) got[fill & 1].push_back(img->ReadRawReg(kU1 + w.offset));
                // Offset 0x2076C is also the register AFcamYThdF0Set writes, so an unchecked
                // filter index of 4 would overwrite another threshold.
                EXPECT_EQ(img->ReadRawReg(kU1 + 0x2075C + 16), fill);  // filter 4's would-be register
            }
            delete img;
        }
    });
    ASSERT_TRUE(e.ready);
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i) {
        EXPECT_EQ(got[0][i], words[i].fromZero) << std::hex << words[i].offset;
        EXPECT_EQ(got[1][i], words[i].fromOnes) << std::hex << words[i].offset;
    }
    // The register holds 0xFF9C in its low half, and the getter must return it as a signed value
    // again.
    EXPECT_EQ(coeffBack[0], -100);
}

// The getters give back what the setters wrote, each value in its place:
// the DB rows and columns, the offsets unsigned.
TEST(BeStatsDriver, GettersGiveBackTheSettersValues) {
    Engine e;
    int32_t db[6][3], gain[6][3], dbBack[6][3] = {}, gainBack[6][3] = {};
    uint16_t in[3] = {}, out[3] = {}, gin[3] = {}, gout[3] = {}, cin[3] = {}, cout[3] = {}, c2in[3] = {}, c2out[3] = {};
    // Every cell gets a different value within its table, so swapped rows and columns or a shifted
    // index cannot pass. All of them fit in 16 bits and are positive, so they come back unchanged.
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            db[r][c] = static_cast<int32_t>(0x100 * r + c), gain[r][c] = 0x7000 + 3 * r + c;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            // No read configuration is set here, yet the setting getters must return the values,
            // unlike the statistics getters, which give zeros in that state.
            CISPFEStatsDrvRidez d("St", nullptr, img, kU1);
            d.AWBAEStatsDBOffsetSet(db);
            d.AWBAEStatsDBGainSet(gain);
            d.AWBAEStatsDBOffsetGet(dbBack);
            d.AWBAEStatsDBGainGet(gainBack);
            const int16_t a[3] = {-1, 2, 3}, b[3] = {4, -5, 6};
            d.CCMOffsetSet(a, b);
            // The arguments are swapped relative to the CCM call, so a getter that mixes up the
            // two stages, or in and out, returns the wrong triple.
            d.GammaOffsetSet(b, a);
            d.CSCOffsetSet(a, a);
            d.CSC2OffsetSet(b, b);
            d.CCMOffsetGet(in, out);
            d.GammaOffsetGet(gin, gout);
            d.CSCOffsetGet(cin, cout);
            d.CSC2OffsetGet(c2in, c2out);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(dbBack[r][c], db[r][c]) << r << " " << c;
            EXPECT_EQ(gainBack[r][c], gain[r][c]) << r << " " << c;
        }
    // The same triples seen as unsigned 16-bit values: -1 reads back as 0xFFFF and -5 as 0xFFFB.
    const uint16_t a[3] = {0xFFFF, 2, 3}, b[3] = {4, 0xFFFB, 6};
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(in[k], a[k]);
        EXPECT_EQ(out[k], b[k]);
        EXPECT_EQ(gin[k], b[k]);
        EXPECT_EQ(gout[k], a[k]);
        EXPECT_EQ(cin[k], a[k]);
        EXPECT_EQ(cout[k], a[k]);
        EXPECT_EQ(c2in[k], b[k]);
        EXPECT_EQ(c2out[k], b[k]);
    }
}

}  // namespace
}  // namespace camtest
