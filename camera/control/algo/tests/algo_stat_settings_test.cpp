// The statistics block settings commands on a real unit driver: each
// command through algorithm control's facade and task, checked in unit 1's
// shadow registers (base 0x130000), its header and its state. Expected
// values are worked by hand from the commands' rules and the back-end
// statistics register table: the black-level sub-driver at +0x254 (gains
// +20, offsets +36 and +52, clips +68 and +84, four colours each), the
// inverse ones at +0xC50 and +0x9A8, the lens shading at +0xA30.
#include <string.h>

#include <string>

#include "camera/control/algo/tests/stat_unit_rig.h"

namespace camtest {
namespace {

constexpr uint32_t kBlc = 0x254, kIblc = 0xC50, kAfIblc = 0x9A8, kLsc = 0xA30;
constexpr uint32_t kGain = 20, kOffIn = 36, kOffOut = 52, kClipLow = 68, kClipHigh = 84;

struct SetAlgo : GeoAlgo {
    using GeoAlgo::GeoAlgo;
    using GeoAlgo::Header;
    const _FE_3A_Stats_Ridez& Header() const { return Header(1); }
    const sAlgoControlStatUnit& Unit() const { return *StatUnit(kCh, 1); }
    // The decimation processing that sets the crop and shifts per frame is
    // not here: the tests set them as it would.
    void Decimate(sBTRect crop, uint8_t sx, uint8_t sy) {
        auto& u = const_cast<sAlgoControlStatUnit&>(Unit());
        u.crop = crop, u.shiftX = sx, u.shiftY = sy;
    }
};

struct Rig {
    SetAlgo& a;
    CIspHWRegConfigRidez* img;
    uint32_t reg(uint32_t off) const { return img->ReadRawReg(kUnit1 + off); }
};

template <typename Body>
void WithRig(Body body) {
    WithAlgo<SetAlgo>([&](SetAlgo& a, CIspHWRegConfigRidez* img) { body(Rig{a, img}); });
}

// The unit's bytes, to show a command changed nothing.
struct Snapshot {
    explicit Snapshot(const sAlgoControlStatUnit& u) { memcpy(bytes, &u, sizeof bytes); }
    bool Same(const sAlgoControlStatUnit& u) const { return memcmp(bytes, &u, sizeof bytes) == 0; }
    uint8_t bytes[sizeof(sAlgoControlStatUnit)];
};

size_t Count(const std::string& text) {
    size_t n = 0;
    for (size_t at = fwtest::gPrinted.find(text); at != std::string::npos; at = fwtest::gPrinted.find(text, at + 1))
        ++n;
    return n;
}

// The black level is given at a bit depth and applied at 16 bits: the
// white level repeats its top bits below them, the gain is 2^32 over the
// range, programmed times the gain argument >> 16, the offsets are the
// negated levels in 17 bits.
TEST(StatSettings, BlackLevelIsAppliedAtSixteenBits) {
    struct sCase {
        uint32_t colour, bits, white, black, black2;
        uint16_t gainArg;
        uint32_t unitGain, unitBlack, gainReg, offIn, offOut;
    };
    const sCase cases[] = {
        {2, 10, 1023, 64, 32, 4096, 69905, 4096, 4369, 126976, 129024},        // the worked example
        {0, 16, 65535, 0, 0, 4096, 65536, 0, 4096, 0, 0},                      // 16 bits: the white level as given
        {3, 16, 99, 100, 0, 4096, 0, 100, 0, 131072 - 100, 0},                 // white = black - 1: range 0, gain 0
        {0, 16, 100, 100, 0, 4096, 0xFFFFFFFF, 100, 0xFFFF, 131072 - 100, 0},  // range 1: both gains saturate
        {1, 10, 1023, 64, 0, 0xFFFF, 69905, 4096, 0xFFFF, 126976, 0},          // 69905 x 0xFFFF >> 16 is past 16 bits
        {1, 8, 255, 16, 16, 8192, 69905, 4096, 8738, 126976, 126976},          // 8 bits: 0xFFFF, range 61440
    };
    WithRig([&](Rig r) {
        for (const sCase& c : cases) {
            EXPECT_EQ(r.a.StatBLCConfig(kCh, 1, c.colour, c.gainArg, c.black, c.black2, 0xFFFFFFFFu, 0x1FFFF, c.white,
                                        c.bits),
                      0);
            const uint32_t at = kBlc + 4 * c.colour;
            EXPECT_EQ(r.a.Unit().blcGain[c.colour], c.unitGain) << c.bits;
            EXPECT_EQ(r.a.Unit().blcBlack[c.colour], c.unitBlack) << c.bits;
            EXPECT_EQ(r.reg(at + kGain), c.gainReg) << c.bits;
            EXPECT_EQ(r.reg(at + kOffIn), c.offIn) << c.bits;
            EXPECT_EQ(r.reg(at + kOffOut), c.offOut) << c.bits;
            EXPECT_EQ(r.reg(at + kClipLow), 0x1FFFFu);
            EXPECT_EQ(r.reg(at + kClipHigh), 0xFFFFu);
        }
        EXPECT_EQ(r.a.Unit().blcBlack2[2], 2048u);
        // The inverse black levels take their values as given, colour 3 of
        // each sub-driver.
        EXPECT_EQ(r.a.StatIBLCConfig(kCh, 1, 3, 0x1234, 0x1FFFF, 5, 6, 7), 0);
        EXPECT_EQ(r.a.StatAFIBLCConfig(kCh, 1, 3, 0x4321, 8, 0x3FFFF, 9, 0x1FFFF), 0);
        EXPECT_EQ(r.reg(kIblc + 12 + kGain), 0x1234u);
        EXPECT_EQ(r.reg(kIblc + 12 + kOffIn), 0x1FFFFu);
        EXPECT_EQ(r.reg(kIblc + 12 + kOffOut), 5u);
        EXPECT_EQ(r.reg(kIblc + 12 + kClipLow), 6u);
        EXPECT_EQ(r.reg(kAfIblc + 12 + kGain), 0x4321u);
        EXPECT_EQ(r.reg(kAfIblc + 12 + kOffOut), 0x1FFFFu);
        EXPECT_EQ(r.reg(kAfIblc + 12 + kClipHigh), 0xFFFFu);

        // Refused, nothing changed: colours past 3, depths past 16 or below
        // 8 (the white level's low bits come from a shift by 2 x bits - 16),
        // unit 2, a short payload.
        const Snapshot before(r.a.Unit());
        uint32_t regs[4];
        for (uint32_t c = 0; c < 4; ++c) regs[c] = r.reg(kBlc + kGain + 4 * c);
        const uint32_t iblc = r.reg(kIblc + kGain), afIblc = r.reg(kAfIblc + kGain);
        fwtest::gPrinted.clear();
        EXPECT_EQ(r.a.StatBLCConfig(kCh, 1, 4, 4096, 64, 0, 0, 0, 1023, 10), 0);
        EXPECT_EQ(r.a.StatBLCConfig(kCh, 1, 0, 4096, 64, 0, 0, 0, 1023, 17), 0);
        EXPECT_EQ(r.a.StatBLCConfig(kCh, 1, 0, 4096, 64, 0, 0, 0, 1023, 7), 0);
        EXPECT_EQ(r.a.StatBLCConfig(kCh, 2, 0, 4096, 64, 0, 0, 0, 1023, 10), 0);
        EXPECT_EQ(r.a.StatIBLCConfig(kCh, 1, 4, 1, 1, 1, 1, 1), 0);
        EXPECT_EQ(r.a.StatAFIBLCConfig(kCh, 1, 5, 1, 1, 1, 1, 1), 0);
        uint8_t shortPayload[9 + 29] = {kCh};
        r.a.Raw(125, shortPayload, sizeof shortPayload);
        EXPECT_EQ(Count("ALGO ERR: statistics command 125 refused"), 5u);
        EXPECT_EQ(Count("ALGO ERR: statistics command 12"), 7u);
        EXPECT_TRUE(before.Same(r.a.Unit()));
        for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(r.reg(kBlc + kGain + 4 * c), regs[c]);
        EXPECT_EQ(r.reg(kIblc + kGain), iblc);
        EXPECT_EQ(r.reg(kAfIblc + kGain), afIblc);
    });
}

// The lens-shading grid in the block's coordinates: intervals 2^32 over
// (decimated interval + 1), offsets in 1/32768 of an interval from the
// crop, rounded to nearest, spacings decimated (two bits each); the unit
// keeps the record's values.
TEST(StatSettings, LensShadingGridFollowsTheCropAndTheShifts) {
    struct sCase {
        sBTRect crop;
        uint8_t sx, sy;
        uint16_t ix, iy, ox, oy, spx, spy;
        uint32_t intX, intY, offX, offY, spacing;
    };
    const sCase cases[] = {
        {{0, 0, 0, 0}, 0, 0, 64, 32, 100, 50, 5, 6, 66076419, 130150524, 51200, 51200, 0x20001},
        {{200, 100, 1600, 1200}, 1, 1, 64, 32, 100, 30, 12, 6, 130150524, 252645135, 153600, 133120, 0x30002},
        // A decimated interval of 0 gives an interval word of 2^32 (0 in
        // 32 bits) and an offset of 0.
        {{0, 0, 0, 0}, 1, 0, 1, 32, 100, 50, 0, 0, 0, 130150524, 0, 51200, 0},
    };
    WithRig([&](Rig r) {
        for (const sCase& c : cases) {
            r.a.Decimate(c.crop, c.sx, c.sy);
            uint8_t rec[40] = {};
            const uint32_t first = 2, size = 4096;
            const uint16_t grid[6] = {c.ix, c.iy, c.ox, c.oy, c.spx, c.spy};
            const uint64_t table = 0x123456789ull;
            memcpy(rec, &first, 4), memcpy(rec + 4, grid, sizeof grid), memcpy(rec + 24, &table, 8);
            memcpy(rec + 32, &size, 4);
            EXPECT_EQ(r.a.StatLSCConfig(kCh, 1, reinterpret_cast<const sCLSCConfig*>(rec), true), 0);
            EXPECT_EQ(r.reg(kLsc + 24), c.intX) << c.ix;
            EXPECT_EQ(r.reg(kLsc + 28), c.intY) << c.iy;
            EXPECT_EQ(r.reg(kLsc + 36), c.offX) << c.ox;
            EXPECT_EQ(r.reg(kLsc + 40), c.offY) << c.oy;
            EXPECT_EQ(r.reg(kLsc + 32), c.spacing);
            EXPECT_EQ(r.reg(kLsc + 20), 2u);
            EXPECT_EQ(memcmp(r.a.Unit().lscGrid, grid, sizeof grid), 0);
        }
    });
}

// Thumbnails: the header counts the enabled ones (an enabled one enabled
// again is not counted twice); the downsample and the local histogram's
// block are decimated into the header and the registers, the unit keeps
// them as given.
TEST(StatSettings, ThumbnailsCountTheirEnablesAndDownsamplingIsDecimated) {
    uint32_t counts[5] = {}, control = 0, off = 1;
    WithRig([&](Rig r) {
        auto thumb = [&](uint16_t n, uint8_t on, uint32_t gen, uint32_t input) {
            uint8_t rec[12] = {};
            memcpy(rec, &n, 2), rec[2] = on, memcpy(rec + 4, &gen, 4), memcpy(rec + 8, &input, 4);
            EXPECT_EQ(r.a.StatThumbnailConfigSet(kCh, 1, reinterpret_cast<const sCFEStatThumbnailConfig*>(rec), true),
                      0);
            return r.a.Header().u32(stathdr::kThumbnailCount);
        };
        counts[0] = thumb(2, 1, 2, 5);
        control = r.reg(0x20928 + 8);
        counts[1] = thumb(2, 1, 2, 5);
        counts[2] = thumb(5, 2, 0, 0);
        counts[3] = thumb(2, 0, 2, 5);
        off = r.reg(0x20928 + 8) & 1;
        fwtest::gPrinted.clear();
        counts[4] = thumb(6, 1, 0, 0);  // no thumbnail 6
        EXPECT_EQ(Count("ALGO ERR: statistics command 146 refused"), 1u);
        EXPECT_EQ(r.a.Header().u16(stathdr::kThumbnailEnable + 10), 2u);

        r.a.Decimate({0, 0, 0, 0}, 1, 1);
        EXPECT_EQ(r.a.StatThumbnailDownsampleSet(kCh, 1, 8, 8, true), 0);
        EXPECT_EQ(r.a.Unit().thumbnailDownX, 8u);
        EXPECT_EQ(r.a.Header().u16(stathdr::kThumbnailDownX), 4u);
        EXPECT_EQ(r.a.Header().u16(stathdr::kThumbnailDownY), 4u);
        EXPECT_EQ(r.reg(0x2094C), 0x00040004u);
        EXPECT_EQ(r.reg(0x20948), 0x00020002u);
        EXPECT_EQ(r.reg(0x20950), 0x40000000u);
        // A factor of 0 writes no quotient; 2 x 2's 2^32 saturates rather than wrap to 0.
        EXPECT_EQ(r.a.StatThumbnailDownsampleSet(kCh, 1, 1, 8, true), 0);
        EXPECT_EQ(r.reg(0x20950), 0u);
        r.a.Decimate({0, 0, 0, 0}, 0, 0);
        EXPECT_EQ(r.a.StatThumbnailDownsampleSet(kCh, 1, 2, 2, true), 0);
        EXPECT_EQ(r.reg(0x20950), 0xFFFFFFFFu);

        r.a.Decimate({0, 0, 0, 0}, 1, 2);
        const uint8_t lh[8] = {5, 0, 0, 0, 64, 0, 48, 0};
        EXPECT_EQ(r.a.StatLocalhistConfigSet(kCh, 1, reinterpret_cast<const sCFEStatLocalhistConfig*>(lh), true), 0);
        EXPECT_EQ(r.a.Unit().localHistBlockX, 64u);
        EXPECT_EQ(r.a.Unit().localHistBlockY, 48u);
        EXPECT_EQ(r.a.Header().u16(stathdr::kLocalHistBlockW), 32u);
        EXPECT_EQ(r.a.Header().u16(stathdr::kLocalHistBlockH), 12u);
        EXPECT_EQ(r.reg(0x20960) & 0x1FFF1FFF, 32u | 12u << 16);
        EXPECT_EQ(r.reg(0x20954) >> 8 & 7, 5u);
    });
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[1], 1u);
    EXPECT_EQ(counts[2], 2u);
    EXPECT_EQ(counts[3], 1u);
    EXPECT_EQ(counts[4], 1u);
    EXPECT_EQ(control & 1, 1u);
    EXPECT_EQ(control >> 16 & 3, 2u);
    EXPECT_EQ(control >> 8 & 7, 5u);
    EXPECT_EQ(off, 0u);
}

// Histogram 0: offsets at +0x20778, scales at +0x20784, the colour in bits
// 8-10 of +0x20774; read back scales in 17 bits. Histogram 1 is not in this
// block: set writes nothing, get answers zeros.
TEST(StatSettings, HistogramScalesAndOffsetsReadBackAndHistogramOneAnswersZeros) {
    uint8_t got[24], got1[24];
    memset(got1, 0xFF, sizeof got1);
    uint32_t offsets[3] = {}, scales[3] = {}, control = 0;
    WithRig([&](Rig r) {
        uint8_t rec[24] = {};
        const uint32_t s[3] = {0x12345, 0x3FFFF, 7};
        const uint16_t o[3] = {1, 0xFFFF, 3};
        const uint32_t colour = 4;
        memcpy(rec, s, 12), memcpy(rec + 12, o, 6), memcpy(rec + 20, &colour, 4);
        EXPECT_EQ(r.a.StatHist0ConfigSet(kCh, 1, reinterpret_cast<const sCFEStatHist0Config*>(rec)), 0);
        for (uint32_t i = 0; i < 3; ++i) offsets[i] = r.reg(0x20778 + 4 * i), scales[i] = r.reg(0x20784 + 4 * i);
        control = r.reg(0x20774);
        EXPECT_EQ(r.a.StatHist0ConfigGet(kCh, 1, reinterpret_cast<sCFEStatHist0Config*>(got)), 0);
        uint8_t rec1[24];
        memset(rec1, 0x5A, sizeof rec1);
        EXPECT_EQ(r.a.StatHist1ConfigSet(kCh, 1, reinterpret_cast<const sCFEStatHist1Config*>(rec1)), 0);
        EXPECT_EQ(r.reg(0x20784), 0x12345u);
        EXPECT_EQ(r.a.StatHist1ConfigGet(kCh, 1, reinterpret_cast<sCFEStatHist1Config*>(got1)), 0);
    });
    EXPECT_EQ(offsets[0], 1u);
    EXPECT_EQ(offsets[1], 0xFFFFu);
    EXPECT_EQ(scales[1], 0x3FFFFu);
    EXPECT_EQ(scales[2], 7u);
    EXPECT_EQ(control >> 8 & 7, 4u);
    uint32_t gs[3], gc;
    uint16_t go[3];
    memcpy(gs, got, 12), memcpy(go, got + 12, 6), memcpy(&gc, got + 20, 4);
    EXPECT_EQ(gs[0], 0x12345u);
    EXPECT_EQ(gs[1], 0x1FFFFu);
    EXPECT_EQ(go[1], 0xFFFFu);
    EXPECT_EQ(go[2], 3u);
    EXPECT_EQ(gc, 4u);
    const uint8_t zeros[24] = {};
    EXPECT_EQ(memcmp(got1, zeros, 24), 0);
}

// The colour conversion's output offsets carry 7483 more than the record
// and read back with it; the unit keeps the matrix the driver holds. The
// colour histogram's bins keep 4 bits. Gamma and companding tables are
// read for the count given, no further.
TEST(StatSettings, ColourConversionHistogramAndTablesRoundTrip) {
    uint8_t csc[60] = {}, cscBack[60], csc2[42] = {}, csc2Back[42], ch[60] = {}, chBack[60];
    uint32_t pastZoom = 0;
    uint32_t outOffsets[3] = {}, cscControl = 0;
    int16_t ccm[9] = {}, ccm2[9] = {};
    uint16_t gamma[4] = {};
    uint32_t slin[4] = {};
    WithRig([&](Rig r) {
        for (int16_t i = 0; i < 18; ++i) {
            const int16_t v = static_cast<int16_t>(i * 100 - 900);
            memcpy(csc + 2 * i, &v, 2);
        }
        for (uint32_t i = 0; i < 6; ++i) csc[42 + 2 * i] = static_cast<uint8_t>(i + 1);
        csc[54] = 0x11, csc[56] = 0x22, csc[58] = 1;  // output offsets at 36-41 stay 0
        EXPECT_EQ(r.a.StatCSCConfigSet(kCh, 1, reinterpret_cast<const sFEStatCSCConfig*>(csc)), 0);
        for (uint32_t i = 0; i < 3; ++i) outOffsets[i] = r.reg(0x20104 + 4 * i);
        cscControl = r.reg(0x200D0);
        memcpy(ccm, r.a.Unit().ccm, sizeof ccm);
        EXPECT_EQ(r.a.StatCSCConfigGet(kCh, 1, reinterpret_cast<sFEStatCSCConfig*>(cscBack)), 0);

        for (uint32_t i = 0; i < 9; ++i) csc2[2 * i] = static_cast<uint8_t>(0xF0 + i), csc2[2 * i + 1] = 0xFF;
        for (uint32_t i = 0; i < 9; ++i) csc2[18 + 2 * i] = static_cast<uint8_t>(i);
        csc2[36] = 0x33, csc2[38] = 0x44, csc2[40] = 1;
        EXPECT_EQ(r.a.StatCSC2ConfigSet(kCh, 1, reinterpret_cast<const sFEStatCSC2Config*>(csc2)), 0);
        memcpy(ccm2, r.a.Unit().csc2, sizeof ccm2);
        EXPECT_EQ(r.a.StatCSC2ConfigGet(kCh, 1, reinterpret_cast<sFEStatCSC2Config*>(csc2Back)), 0);

        for (uint32_t i = 0; i < 15; ++i) ch[2 * i] = static_cast<uint8_t>(i + 1), ch[2 * i + 1] = 0x80;
        for (uint32_t i = 0; i < 16; ++i) ch[30 + i] = static_cast<uint8_t>(0x10 | i);
        const uint32_t wide = 0xFFFFFFFF;
        ch[46] = 0x12, ch[47] = 0x34, memcpy(ch + 48, &wide, 4), ch[52] = 0x56, memcpy(ch + 56, &wide, 4);
        r.img->WriteRawReg(0, kUnit1 + 0x2022C, 0x5A5A5A5A);  // the word after the four zoom words
        EXPECT_EQ(r.a.StatColorHistConfigSet(kCh, 1, reinterpret_cast<const sFEStatColorHistConfig*>(ch)), 0);
        pastZoom = r.reg(0x2022C);
        EXPECT_EQ(r.a.StatColorHistConfigGet(kCh, 1, reinterpret_cast<sFEStatColorHistConfig*>(chBack)), 0);

        // Unit 1's gamma is table 17 and its companding table 5.
        const uint16_t g[4] = {10, 20, 30, 40};
        EXPECT_EQ(r.a.StatCSCGammaSet(kCh, 1, g, 3), 0);
        r.img->AccessTable(17, gamma, 4, 0, 0, false);
        const uint32_t s[4] = {0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD};
        EXPECT_EQ(r.a.StatSlinMemSet(kCh, 1, s, 2, 0), 0);  // two entries
        r.img->AccessTable(5, slin, 4, 0, 0, false);
    });
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(outOffsets[i], 7483u);
    EXPECT_EQ(cscControl >> 8 & 1, 1u);
    EXPECT_EQ(cscControl & 1, 0u);
    for (int16_t i = 0; i < 9; ++i) EXPECT_EQ(ccm[i], i * 100 - 900);
    uint16_t back[3];
    memcpy(back, cscBack + 36, 6);
    for (uint16_t b : back) EXPECT_EQ(b, 7483u);
    EXPECT_EQ(memcmp(cscBack, csc, 36), 0);
    EXPECT_EQ(memcmp(cscBack + 42, csc + 42, 16), 0);
    EXPECT_EQ(cscBack[58], 1u);
    EXPECT_EQ(memcmp(csc2Back, csc2, 41), 0);
    EXPECT_EQ(ccm2[0], static_cast<int16_t>(0xFFF0));
    EXPECT_EQ(memcmp(chBack, ch, 30), 0);
    EXPECT_EQ(pastZoom, 0x5A5A5A5Au);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(chBack[30 + i], i);
    uint32_t w1, w3;
    memcpy(&w1, chBack + 48, 4), memcpy(&w3, chBack + 56, 4);
    EXPECT_EQ(chBack[46], 0x12u);
    EXPECT_EQ(chBack[47], 0x34u);
    EXPECT_EQ(w1, 0x1FFFFu);
    EXPECT_EQ(chBack[52], 0x56u);
    EXPECT_EQ(w3, 0x1FFFFu);
    EXPECT_EQ(gamma[0], 10u);
    EXPECT_EQ(gamma[2], 30u);
    EXPECT_EQ(gamma[3], 0u);
    EXPECT_EQ(slin[0], 0xAAAAu);
    EXPECT_EQ(slin[1], 0xBBBBu);
    EXPECT_EQ(slin[2], 0u);
}

// Pixel filters and their selections; the decimation's clip bit.
TEST(StatSettings, PixelFiltersAndSelectionsReachTheirRegisters) {
    WithRig([&](Rig r) {
        const uint32_t aeCtl = 0x20414 + 12, before = r.reg(aeCtl);
        const uint8_t sel[4] = {9, 1, 2, 3};
        EXPECT_EQ(r.a.AWBAEPixelFilterSel(kCh, 1, 3, reinterpret_cast<const sCFEStatPixelFilterSelect*>(sel), true), 0);
        EXPECT_EQ(r.reg(aeCtl), (before & 0xFFFF0000u) | 0x3123u);
        EXPECT_EQ(r.a.StatTilePixelFilterSel(kCh, 1, reinterpret_cast<const sCFEStatPixelFilterSelect*>(sel), true), 0);
        EXPECT_EQ(r.reg(0x20474) & 0xFFFF, 0x3123u);

        uint8_t rec[44] = {};
        const uint32_t head[3] = {2, 5, 3};  // filter, colour, condition
        const uint16_t corner[4] = {10, 20, 30, 40};
        const int32_t limit[4] = {-1, 0x20000, -2, 7};
        const uint16_t luma[2] = {100, 900};
        memcpy(rec, head, 12), memcpy(rec + 12, corner, 8), memcpy(rec + 20, limit, 16), memcpy(rec + 36, luma, 4);
        rec[40] = 1;
        EXPECT_EQ(r.a.PixelFilterConfig(kCh, 1, reinterpret_cast<const sCFEStatPixelFilterConfig*>(rec)), 0);
        EXPECT_EQ(r.reg(0x2027C + 8) & 0x703, 0x503u);
        EXPECT_EQ(r.reg(0x20288) & 0x703, 1u);
        EXPECT_EQ(r.reg(0x2035C + 8), 100u | 900u << 16);
        EXPECT_EQ(r.reg(0x2029C + 8), 10u | 20u << 16);
        EXPECT_EQ(r.reg(0x202BC + 8), 30u | 40u << 16);
        EXPECT_EQ(r.reg(0x202DC + 8) & 0x1FFFF, 0x1FFFFu);
        EXPECT_EQ(r.reg(0x202FC + 8) & 0x1FFFF, 0u);
        EXPECT_EQ(r.reg(0x2031C + 8), 0xFFFFFFFEu);
        EXPECT_EQ(r.reg(0x2033C + 8), 7u);

        EXPECT_EQ(r.a.StatDecimationClipPreserveSet(kCh, 1, true), 0);
        EXPECT_EQ(r.reg(0x240) >> 4 & 1, 1u);

        fwtest::gPrinted.clear();
        const uint32_t beyond = 8;
        memcpy(rec, &beyond, 4);
        EXPECT_EQ(r.a.PixelFilterConfig(kCh, 1, reinterpret_cast<const sCFEStatPixelFilterConfig*>(rec)), 0);
        EXPECT_EQ(r.a.AWBAEPixelFilterSel(kCh, 1, 8, reinterpret_cast<const sCFEStatPixelFilterSelect*>(sel), true), 0);
        EXPECT_EQ(Count("ALGO ERR: statistics command 1"), 2u);
    });
}

// The AF filters and sums: the sum modes reach the windows of the mask
// only, the sum switches all sixteen.
TEST(StatSettings, AfFiltersAndSumsReachTheirWindows) {
    WithRig([&](Rig r) {
        auto win = [&](uint32_t w) { return r.reg(0x20490 + 4 * w); };
        EXPECT_EQ(r.a.AFBayerYSumModeSet(kCh, 1, 0x8001, 1, 1), 0);
        EXPECT_EQ(win(0) >> 12 & 3, 3u);
        EXPECT_EQ(win(15) >> 12 & 3, 3u);
        for (uint32_t w = 1; w < 15; ++w) EXPECT_EQ(win(w) >> 12 & 3, 0u) << w;
        // Unit 2, with or without windows, changes nothing.
        fwtest::gPrinted.clear();
        EXPECT_EQ(r.a.AFBayerYSumModeSet(kCh, 2, 0, 1, 1), 0);
        EXPECT_EQ(r.a.AFCamYSumModeSet(kCh, 2, 0xFFFF, 1, 1), 0);
        EXPECT_EQ(Count("refused (unit;"), 2u);
        EXPECT_EQ(win(1) >> 12 & 0xF, 0u);
        EXPECT_EQ(r.a.AFCamYSumModeSet(kCh, 1, 0x0002, 1, 0), 0);
        EXPECT_EQ(win(1) >> 14 & 3, 1u);
        EXPECT_EQ(win(0) >> 14 & 3, 0u);
        EXPECT_EQ(r.a.AFHorzFiltSumModeSet(kCh, 1, 0x0006, true, false, true, true), 0);
        EXPECT_EQ(win(1) & 0xF, 0xDu);
        EXPECT_EQ(win(2) & 0xF, 0xDu);
        EXPECT_EQ(win(3) & 0xF, 0u);
        EXPECT_EQ(r.a.AFSumEnableSet(kCh, 1, true), 0);
        EXPECT_EQ(r.a.AFSum2EnableSet(kCh, 1, false), 0);
        EXPECT_EQ(r.a.AFCountValidPixEnableSet(kCh, 1, true), 0);
        for (uint32_t w = 0; w < 16; ++w) EXPECT_EQ(win(w) >> 24 & 7, 5u) << w;

        short coeff[16];
        for (short i = 0; i < 16; ++i) coeff[i] = static_cast<short>(i - 8);
        EXPECT_EQ(r.a.AFHorzFiltCoefSet(kCh, 1, coeff), 0);
        EXPECT_EQ(r.reg(0x2056C), 0xFFF8u);
        EXPECT_EQ(r.reg(0x205A8), 7u);
        EXPECT_EQ(memcmp(r.a.Unit().afHorz, coeff, sizeof coeff), 0);
        EXPECT_EQ(r.a.AFHorzFiltEnableSet(kCh, 1, true, false, false, true), 0);
        EXPECT_EQ(r.reg(0x2055C) >> 4 & 0xF, 9u);
        EXPECT_EQ(r.a.AFHorzFiltThdSet(kCh, 1, 1, 2, 3, 0xFFFF), 0);
        EXPECT_EQ(r.reg(0x2074C), 1u);
        EXPECT_EQ(r.reg(0x20758), 0xFFFFu);
        EXPECT_EQ(r.a.AFCamYOutputFunctionSet(kCh, 1, 1, 0, 2, 1), 0);
        EXPECT_EQ(r.reg(0x20744) & 0xCC, 0xC4u);
        EXPECT_EQ(r.a.AFBayerYOutputFunctionSet(kCh, 1, 0, 1, 1, 1, 0, 1), 0);
        EXPECT_EQ(r.reg(0x20748) & (3u << 4 | 3u << 20), 2u << 4 | 1u << 20);
    });
}

// The switches and records that are only stored for the per-frame code,
// and the commands that change nothing.
TEST(StatSettings, StoredSettingsAndCommandsWithoutEffect) {
    WithRig([&](Rig r) {
        EXPECT_EQ(r.a.Reset(kCh), 0);
        const uint8_t outDefault[9] = {1, 0, 1, 0, 1, 0, 1, 0, 1}, zeros[40] = {};
        EXPECT_EQ(memcmp(r.a.Unit().outConfig, outDefault, 9), 0);
        EXPECT_EQ(memcmp(r.a.Unit().pdp, zeros, 40), 0);

        // 106, 111, 144 and 145 are accepted and change nothing.
        const Snapshot before(r.a.Unit());
        const uint32_t ae = r.reg(0x20414), af = r.reg(0x20490);
        EXPECT_EQ(r.a.AEPixelThresholdSet(kCh, 1, 1, 2, true), 0);
        EXPECT_EQ(r.a.AFPixelThresholdSet(kCh, 1, 1, 2, true), 0);
        short c9[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        EXPECT_EQ(r.a.AF2DFilterCoefSet(kCh, 1, 1, 0, c9), 0);
        EXPECT_EQ(r.a.AF2DFilterCoefGet(kCh, 1, 1, 0, c9), 0);
        EXPECT_TRUE(before.Same(r.a.Unit()));
        EXPECT_EQ(r.reg(0x20414), ae);
        EXPECT_EQ(r.reg(0x20490), af);

        EXPECT_EQ(r.a.StatPixelOutputConfig(kCh, 1, 3, 7), 0);
        EXPECT_EQ(r.a.StatLocalHistMetaDataEnable(kCh, 1, true), 0);
        const uint8_t out[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
        EXPECT_EQ(r.a.OutputStatsConfig(kCh, 1, reinterpret_cast<const sCFEStatsOutConfig*>(out), true), 0);
        EXPECT_EQ(r.a.StatDecimationConfig(kCh, 1, 2, 3), 0);
        uint8_t pdp[40];
        for (uint8_t i = 0; i < 40; ++i) pdp[i] = i;
        EXPECT_EQ(r.a.StatPDPInfoSet(kCh, 1, *reinterpret_cast<const sPDAFSensor*>(pdp)), 0);
        EXPECT_EQ(r.a.RawAvgModeEnable(kCh, 1, true), 0);
        EXPECT_EQ(r.a.AF4FDSourceSet(kCh, 1, true, 0x1122334455667788ull, true), 0);
        uint64_t source = 0;
        EXPECT_EQ(r.a.AF4FDSourceGet(kCh, 1, &source, true), 0);
        // The face AF enable flags a change only when it changes.
        EXPECT_EQ(r.a.AF4FDEnableSet(kCh, 1, false, true), 0);
        const uint8_t sameChanged = r.a.Unit().faceAfEnableChanged;
        EXPECT_EQ(r.a.AF4FDEnableSet(kCh, 1, true, true), 0);

        const sAlgoControlStatUnit& u = r.a.Unit();
        EXPECT_EQ(u.pixelOutDestination, 3u);
        EXPECT_EQ(u.pixelOutSource, 7u);
        EXPECT_EQ(u.localHistMetaData, 1u);
        EXPECT_EQ(memcmp(u.outConfig, out, 9), 0);
        EXPECT_EQ(u.decimation[0], 2u);
        EXPECT_EQ(u.decimation[1], 3u);
        EXPECT_EQ(u.decimationChanged, 1u);
        EXPECT_EQ(memcmp(u.pdp, pdp, 40), 0);
        EXPECT_EQ(u.rawAvgMode, 1u);
        EXPECT_EQ(u.faceAfSource, 1u);
        EXPECT_EQ(source, 0x1122334455667788ull);
        EXPECT_EQ(sameChanged, 0u);
        EXPECT_EQ(u.faceAfEnable, 1u);
        EXPECT_EQ(u.faceAfEnableChanged, 1u);
        // Unit 0 was not touched.
        EXPECT_EQ(r.a.StatUnit(kCh, 0)->rawAvgMode, 0u);
        // A capture with nowhere to go is refused and leaves the request.
        EXPECT_EQ(r.a.StatColorHistCapture(kCh, 0, nullptr), 0);
        EXPECT_EQ(r.a.StatUnit(kCh, 0)->colorHistCapture, 0u);
    });
}

// FPNS: the unit keeps the record as given, also when the shifts are set
// (the driver's copy is decimated; the driver does nothing with it in this
// generation).
TEST(StatSettings, FpnsKeepsTheUndecimatedRecord) {
    WithRig([&](Rig r) {
        r.a.Decimate({0, 0, 0, 0}, 1, 2);
        uint8_t rec[60];
        for (uint8_t i = 0; i < 60; ++i) rec[i] = static_cast<uint8_t>(0x80 + i);
        EXPECT_EQ(r.a.FPNSConfigSet(kCh, 1, reinterpret_cast<const sCFEStatFPNSConfig*>(rec), true), 0);
        EXPECT_EQ(memcmp(r.a.Unit().fpns, rec, 60), 0);
    });
}

}  // namespace
}  // namespace camtest
