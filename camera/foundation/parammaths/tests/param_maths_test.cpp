// The parameter maths' coefficient families against numpy and scipy's
// recomputation from their rules on random inputs
// (tools/camera/param_maths_reference.py), then the cases the rules pin
// down exactly, and the inputs they refuse.
#include <math.h>
#include <string.h>

#include <vector>

#include "camera/foundation/parammaths/algo_mbnr.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/parammaths/gdc_params.h"
#include "camera/foundation/records/ltm_frame_meta.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

#include "param_maths_vectors.inc"

// Takes the array by reference, so a plain pointer does not compile. Divided by a row length it
// gives the number of cases in a flat reference table; the integer division silently drops an
// incomplete last row.
template <typename T, size_t N>
constexpr size_t Count(const T (&)[N]) {
    return N;
}

// --- Scaler taps --------------------------------------------------------

// The banks are made at their first use, on the firmware's side.
void ScalerSets() {
    AlgoMiscRidez misc;
    for (size_t i = 0; i < Count(kTapRatio); ++i) {
        // -1 is not a set number, so a getter that left its reference argument unwritten would
        // fail the comparisons below.
        int8_t a = -1, b = -1, c = -1;
        const uint32_t r = static_cast<uint32_t>(kTapRatio[i]);
        ASSERT_NE(misc.GetBESCoeffs(r, a), nullptr);
        ASSERT_NE(misc.GetFSCLCoeffs(r, b), nullptr);
        ASSERT_NE(misc.GetBESCoeffs4Taps(r, c), nullptr);
        // The BES and FSCL getters share SetForRatio and therefore one expected column. The
        // four-tap getter looks the ratio up in its own list of limits and needs a column of its
        // own.
        EXPECT_EQ(a, kTapSet[i]) << r;
        EXPECT_EQ(b, kTapSet[i]) << r;
        EXPECT_EQ(c, kTap4Set[i]) << r;
    }
}

// The FSCL bank, tap-major 9 x 16: every phase sums to 1.0, phase p
// mirrors phase 16 - p, the half-sample phase mirrors itself with tap 8 at
// 0; set 0 is the identity; BES sets 1-31 are the same filters packed.
void FullResolutionBank() {
    AlgoMiscRidez misc;
    int8_t set;
    // The rows the banks are given: on-sample phases, set 1's half-sample
    // phase, the four-tap bank's packed column; sets 15 and 16 alike.
    struct Row {
        uint32_t ratio;
        int16_t taps[9];
    };
    // The ratios select sets 1, 2, 8, 16 and 31: 69000 / 65536 is 1.053, and ceil(10.53) - 9 = 2.
    // The centre tap is what the others leave of 8192; for set 1 it is 8192 - 2 * (-25 + 115 - 268
    // + 427) = 7694.
    const Row rows[] = {{65535, {-25, 115, -268, 427, 7694, 427, -268, 115, -25}},
                        {69000, {0, 0, -68, 501, 7326, 501, -68, 0, 0}},
                        {111000, {0, -75, -353, 2142, 4764, 2142, -353, -75, 0}},
                        {163000, {-144, -255, 574, 2298, 3246, 2298, 574, -255, -144}},
                        {262144, {0, 441, 1074, 1644, 1874, 1644, 1074, 441, 0}}};
    for (const Row& r : rows) {
        const int16_t* f = misc.GetFSCLCoeffs(r.ratio, set);
        // The bank is stored tap by tap with 16 phases to a tap, so t * 16 + 8 reads tap t of the
        // on-sample phase.
        for (int t = 0; t < 9; ++t) EXPECT_EQ(f[t * 16 + 8], r.taps[t]) << int{set} << " " << t;
    }
    const int16_t* one = misc.GetFSCLCoeffs(65535, set);
    const int16_t half[4] = {-81, 374, -1233, 5036};
    for (int t = 0; t < 4; ++t) EXPECT_EQ(one[t * 16], half[t]);
    int8_t s15, s16;
    // 157000 / 65536 is 2.396, which gives set 15. The bank constructor first interpolates this
    // set between 8 and 16 and at the very end overwrites it with a copy of set 16, so the two
    // have to match byte for byte.
    const int16_t* a15 = misc.GetFSCLCoeffs(157000, s15);
    const int16_t* a16 = misc.GetFSCLCoeffs(163000, s16);
    ASSERT_TRUE(s15 == 15 && s16 == 16);
    EXPECT_EQ(memcmp(a15, a16, 144 * sizeof *a15), 0);
    struct Four {
        uint32_t ratio;
        int16_t outer, inner, centre, neighbour;
    };
    // The ratios select sets 0, 1, 2, 5, 11 and 13. Two values derive from the given ones: inner
    // is 4096 - outer, as -512 gives 4608, and centre is 8192 - 2 * neighbour, as 157 gives 7878.
    const Four fours[] = {{60000, -512, 4608, 8192, 0},     {65536, -512, 4608, 8192, 0},
                          {66000, -561, 4657, 7878, 157},   {80000, -368, 4464, 5468, 1362},
                          {150000, 1144, 2952, 3810, 2191}, {300000, 1610, 2486, 3804, 2194}};
    for (const Four& f : fours) {
        const int16_t* b = misc.GetBESCoeffs4Taps(f.ratio, set);
        // Offsets 16, 24, 32 and 40 are taps 2 to 5 of packed column 0. That column mixes two
        // phases: taps 2 and 3 belong to the half-sample phase, taps 4 and 5 to the on-sample one.
        EXPECT_TRUE(b[16] == f.outer && b[24] == f.inner && b[32] == f.centre && b[40] == f.neighbour) << int{set};
    }
    // The identity holds for all 16 phases, fractional ones included: set 0 passes the centre
    // sample through unshifted.
    const int16_t* id = misc.GetFSCLCoeffs(65536, set);
    EXPECT_EQ(set, 0);
    for (int t = 0; t < 9; ++t)
        for (int p = 0; p < 16; ++p) EXPECT_EQ(id[t * 16 + p], t == 4 ? 8192 : 0);
    // One step below 1.0 already leaves the identity. Just the exact value 65536 selects set 0;
    // smaller ratios are raised to 1.0 and land in set 1.
    misc.GetFSCLCoeffs(65535, set);
    EXPECT_EQ(set, 1);
    for (uint32_t s = 1; s < 32; ++s) {
        // Picks a ratio in the middle of the range of set s, away from rounding at its ends. For s
        // = 2 it is 1.05, and ceil(10.5) - 9 = 2.
        const uint32_t ratio = s == 1 ? 65535 : static_cast<uint32_t>((s + 8.5) / 10.0 * 65536);
        const int16_t* f = misc.GetFSCLCoeffs(ratio, set);
        const int16_t* b = misc.GetBESCoeffs(ratio, set);
        ASSERT_EQ(set, static_cast<int8_t>(s));
        for (int p = 0; p < 16; ++p) {
            int sum = 0;
            for (int t = 0; t < 9; ++t) {
                sum += f[t * 16 + p];
                if (p > 0) {
                    // Phase p samples the kernel at t - 4 - (p - 8) / 16, so phase 16 - p with the
                    // taps reversed gives the same distances. Phase 0 would need a phase 16, which
                    // the bank does not hold; its own symmetry is checked after this loop.
                    EXPECT_EQ(f[t * 16 + p], f[(8 - t) * 16 + 16 - p]) << s << " " << p << " " << t;
                }
            }
            EXPECT_EQ(sum, 8192) << s << " " << p;
            // The packed bank has eight columns, and columns 1 to 7 are the phases of the same
            // number. Column 0 is left to the last two loops, since it joins taps 0 to 3 of phase
            // 0 to taps 4 to 8 of phase 8.
            for (int t = 0; p >= 1 && p <= 7 && t < 9; ++t) EXPECT_EQ(b[t * 8 + p], f[t * 16 + p]) << s << " " << p;
        }
        // The half-sample phase lies between taps 3 and 4, so tap t pairs with 7 - t and the ninth
        // tap has no partner and is 0.
        for (int t = 0; t < 4; ++t) EXPECT_EQ(f[t * 16], f[(7 - t) * 16]) << s;
        EXPECT_EQ(f[8 * 16], 0);
        for (int t = 0; t < 4; ++t) EXPECT_EQ(b[t * 8], f[t * 16]) << s;
        for (int t = 4; t < 9; ++t) EXPECT_EQ(b[t * 8], f[t * 16 + 8]) << s;
    }
}

TEST(ParamMaths, ScalerSetsFollowTheRatioRules) {
    Camera c;
    c.run(ScalerSets);
}

TEST(ParamMaths, FullResolutionBankIsSymmetricAndMatchesThePackedBank) {
    Camera c;
    c.run(FullResolutionBank);
}

// --- Noise reduction ------------------------------------------------------

TEST(ParamMaths, CscInversesAgreeWithNumpyWithinOneStep) {
    AlgoMiscRidez misc;
    for (size_t c = 0; c < Count(kCsc) / 9; ++c) {
        int16_t m[9], out1[9], out2[9], outSbm[9];
        uint16_t g[4];
        for (int i = 0; i < 9; ++i) m[i] = static_cast<int16_t>(kCsc[c * 9 + i]);
        for (int i = 0; i < 4; ++i) g[i] = static_cast<uint16_t>(kCscGains[c * 4 + i]);
        misc.CalcMBNRCSC1Coeffs(m, out1);
        misc.CalcMBNRCSC2Coeffs(m, g, out2);
        misc.CalcSBMwMixCSCCoeffs(m, outSbm);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(out1[i], kCsc1Ref[c * 9 + i], 1.0) << c << " " << i;
            EXPECT_NEAR(out2[i], kCsc2Ref[c * 9 + i], 1.0) << c << " " << i;
            // The SBM form is compared with the CSC1 result and not with the reference: the two
            // calls have to agree exactly, even where rounding puts both one step off.
            EXPECT_EQ(outSbm[i], out1[i]);
        }
        // Gains of 4096 are neutral, so the gain-weighted inverse has to match the plain one in
        // every byte.
        const uint16_t unit[4] = {4096, 4096, 4096, 4096};
        misc.CalcMBNRCSC2Coeffs(m, unit, out2);
        EXPECT_EQ(memcmp(out1, out2, sizeof out1), 0) << c;
    }
    // Both offsets come back negated and in swapped order: the third argument takes -b and the
    // fourth -a.
    int a[3] = {1, -2, 3}, b[3] = {-4, 5, 0}, ob[3], oa[3];
    misc.CalcSBMwMixCSCOffset(a, b, ob, oa);
    EXPECT_TRUE(oa[0] == -1 && oa[1] == 2 && oa[2] == -3 && ob[0] == 4 && ob[1] == -5 && ob[2] == 0);
}

TEST(ParamMaths, KernelsAgreeWithTheReference) {
    AlgoMiscRidez ridez;
    for (size_t c = 0; c < Count(kKernIn) / 5; ++c) {
        // A case has 5 inputs and 68 reference values: two 25-tap kernels of the base class, then
        // two compact ones of 9 taps, starting at 50 and 59.
        const long long* in = kKernIn + c * 5;
        const long long* ref = kKernRef + c * 68;
        int8_t k1[25], k2[25];
        memset(k2, -1, sizeof k2);
        // The qualified name bypasses the derived class's version and runs the base class's 5 x 5
        // kernels on the same object. The unqualified call further down takes the derived, compact
        // form.
        ridez.AlgoMisc::CalcMBNRNFCoeff(static_cast<uint32_t>(in[0]), static_cast<uint8_t>(in[1]),
                                        static_cast<uint8_t>(in[2]), 0, static_cast<int>(in[3]), false, k1, k2, false);
        for (int i = 0; i < 25; ++i) {
            EXPECT_NEAR(k1[i], ref[i], 1) << c << " base " << i;
            EXPECT_NEAR(k2[i], ref[25 + i], 1) << c << " base2 " << i;
        }
        memset(k1, 0, sizeof k1);
        // The fill shows through where the call leaves the second kernel alone, as KernelEnds
        // shows for a 3 x 3. The exact comparison below then needs -1 in the reference.
        memset(k2, -1, sizeof k2);
        ridez.CalcMBNRNFCoeff(static_cast<uint32_t>(in[0]), static_cast<uint8_t>(in[1]), static_cast<uint8_t>(in[2]), 0,
                              static_cast<int>(in[3]), false, k1, k2, in[4] != 0);
        // The compact form stores 9 taps when the fourth input is positive and 3 otherwise. The
        // first kernel was cleared, so a nonzero value at index n would reveal a write past it.
        const int n = in[3] > 0 ? 9 : 3;
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(k1[i], ref[50 + i], 1) << c << " compact " << i;
            EXPECT_EQ(k2[i], ref[59 + i]) << c << " compact2 " << i;
        }
        EXPECT_EQ(k1[n], 0) << "nothing past the compact kernel";
    }
}

TEST(ParamMaths, KernelEnds) {
    AlgoMiscRidez misc;
    int8_t k1[25], k2[25];
    memset(k2, 7, sizeof k2);
    // With both strengths at 0 the base kernel is a single tap: index 12 is row 2, column 2, the
    // centre of the 5 x 5. The second kernel is cleared, which the fill of 7 makes visible.
    misc.AlgoMisc::CalcMBNRNFCoeff(256, 0, 0, 0, 0, false, k1, k2, false);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(k1[i], i == 12 ? 64 : 0) << i;
        EXPECT_EQ(k2[i], 0) << i;
    }
    // The nines mark untouched entries: k1[3] keeping its 9 shows that the 3 x 3 form writes
    // exactly three taps.
    memset(k1, 9, sizeof k1), memset(k2, 9, sizeof k2);
    misc.CalcMBNRNFCoeff(256, 200, 200, 0, -1, false, k1, k2, false);
    EXPECT_TRUE(k1[0] == 63 && k1[1] == 0 && k1[2] == 0 && k1[3] == 9);
    EXPECT_EQ(k2[0], 9) << "kernel2 left alone for a 3 x 3";
    misc.CalcMBNRNFCoeff(256, 200, 200, 0, 1, false, k1, k2, false);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(k1[i], i ? 0 : 63);
        EXPECT_EQ(k2[i], i ? 0 : 63);
    }
    // A full (not compact) kernel from the generation's weights.
    misc.Calc5x5Coeff(1.0f, 0.0f, true, k1, k2, false);
    // Taps are exp(-d^2 / 2) * 63 + 0.499, cut to an integer. The neighbour at distance 1 gives
    // 38.2 + 0.499, so 38; a corner with d^2 = 8 gives 1.15 + 0.499, so 1.
    EXPECT_EQ(k1[12], 63);
    EXPECT_EQ(k1[13], static_cast<int8_t>(static_cast<int>(expf(-0.5f) * 63 + 0.499f)));
    EXPECT_EQ(k1[0], static_cast<int8_t>(static_cast<int>(expf(-4.0f) * 63 + 0.499f)));
    EXPECT_EQ(k1[0], k1[24]);
}

TEST(ParamMaths, InverseDeviationWords) {
    // A word holds the exponent from bit 16 up and the fraction below it. 1.0 has both at 0; 3.0
    // is 1.5 * 2^1, so exponent 1 and fraction one half, which is 0x8000 in 16 bits and 0x40 in 7.
    EXPECT_EQ(mbnr::EncodeInvStd(1.0f, 16), 0u);
    EXPECT_EQ(mbnr::EncodeInvStd(3.0f, 16), 1u << 16 | 0x8000);
    EXPECT_EQ(mbnr::EncodeInvStd(3.0f, 7), 1u << 16 | 0x40);
    EXPECT_EQ(mbnr::EncodeInvStd(0.75f, 7), 0x3Fu << 16 | 0x40) << "exponent -1";
    // 0x200000 is the exponent field 0x20, -32 in 6-bit two's complement, with fraction 0. Zero,
    // infinity and NaN all end at this smallest value.
    EXPECT_EQ(mbnr::EncodeInvStd(0.0f, 7), 0x200000u);
    EXPECT_EQ(mbnr::EncodeInvStd(INFINITY, 7), 0x200000u);
    EXPECT_EQ(mbnr::EncodeInvStd(NAN, 16), 0x200000u);
    EXPECT_EQ(mbnr::EncodeInvStd(ldexpf(1.0f, -32), 7), 0x200000u) << "exponent -32 itself";
    EXPECT_EQ(mbnr::EncodeInvStd(ldexpf(1.5f, -33), 7), 0x200000u) << "below -32: the smallest too";
    EXPECT_EQ(mbnr::EncodeInvStd(ldexpf(1.0f, 40), 7), 31u << 16) << "exponent held at 31";
    AlgoMiscRidez misc;
    // An infinite deviation product: quotient 0; a zero deviation: never a
    // division by zero, the smallest inverse deviation.
    uint32_t sigma[33] = {}, out[33];
    misc.CalcMsMBNRinvStdMemValue(sigma, out, 100);
    for (uint32_t w : out) EXPECT_EQ(w, 0x200000u);
    float big[33];
    for (float& v : big) v = INFINITY;
    uint16_t g[3] = {4096, 4096, 4096};
    int16_t c[3] = {4096, 4096, 4096};
    misc.CalcMBNRinvStdMemValue(big, out, 128, g, c);
    for (uint32_t w : out) EXPECT_EQ(w, 0x200000u);
    // The getter sets the two pointers through references. They start as null so that the
    // assertion can stop the test before they are read.
    uint32_t *a = nullptr, *b = nullptr;
    misc.GetMBNRInvStdScale(a, b);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a[0] == 68769 && a[1] == 68745 && b[0] == 156635 && b[1] == 131183);
}

// The word's value (1 + f) 2^e against the reference's quotient.
double WordValue(uint32_t w, int bits) {
    // Undoes the encoding: the 6-bit exponent is sign-extended by hand, so 0x3F becomes 63 - 64 =
    // -1. The word 0x3F0040 with 7 fraction bits then gives (1 + 64 / 128) * 0.5 = 0.75.
    int e = static_cast<int>(w >> 16 & 0x3F);
    if (e >= 32) e -= 64;
    return (1.0 + static_cast<double>(w & ((1u << bits) - 1)) / (1 << bits)) * ldexp(1.0, e);
}

TEST(ParamMaths, InverseDeviationTablesAgreeWithTheReference) {
    AlgoMiscRidez misc;
    int X[6];
    uint32_t Y[6], out[33];
    for (int i = 0; i < 6; ++i) X[i] = static_cast<int>(kInvStdX[i]), Y[i] = static_cast<uint32_t>(kInvStdY[i]);
    // This overload takes the deviation as a curve of six points and fills 33 words from it. The
    // raw words are compared, so a difference of 1 is the last bit of the fraction.
    misc.CalcMBNRinvStdMemValue(0, X, Y, 6, out, 100);
    for (int i = 0; i < 33; ++i) EXPECT_NEAR(static_cast<double>(out[i]), static_cast<double>(kInvStdBase[i]), 1) << i;
    float sigma[33];
    for (int i = 0; i < 33; ++i) sigma[i] = static_cast<float>(kInvStdSigma[i]);
    uint16_t g[3];
    int16_t c[3];
    for (int i = 0; i < 3; ++i)
        g[i] = static_cast<uint16_t>(kInvStdGains[i]), c[i] = static_cast<int16_t>(kInvStdCoef[i]);
    misc.CalcMBNRinvStdMemValue(sigma, out, 90, g, c);
    for (int i = 0; i < 33; ++i) {
        const double q = kInvStdRidezQ[i];
        // Within one step of the 7-bit fraction.
        EXPECT_NEAR(WordValue(out[i], 7), q, q / 64) << i;
        // The tolerance above would also accept a rounded fraction, which can exceed the quotient
        // by half a step. This upper bound tells truncation from rounding; the 1e-5 leaves room
        // for single precision.
        EXPECT_LE(WordValue(out[i], 7), q * (1 + 1e-5)) << "truncated, never above" << i;
    }
}

// --- Tone-slope grid -------------------------------------------------------

void Identity(sCalcHPPGridLutConfig& c) {
    memset(&c, 0, sizeof c);
    // Node j holds 256 * j, so the last one is 65536, a value that needs more than 16 bits. With
    // all three curves alike the chain passes levels through unchanged.
    for (int j = 0; j < 257; ++j) c.inputCurve[j] = c.middleCurve[j] = c.outputCurve[j] = 256u * j;
    c.unityGain = true;
}

TEST(ParamMaths, ToneSlopeGridOfIdentityCurves) {
    AlgoMiscRidez misc;
    static sCalcHPPGridLutConfig cfg;
    Identity(cfg);
    // Counted in 16-bit entries, while the call takes its stride in bytes; hence the factor 2
    // where it is passed.
    constexpr int kStride = 8 * 65 + 6;  // entries, with padding
    std::vector<uint16_t> out(6 * kStride, 0xBEEF);
    misc.CalcHPPGridLut(&cfg, kStride * 2, out.data(), nullptr, 0, false, false, false);
    for (int cell = 0; cell < 48; ++cell) {
        // The 48 cells lie in 6 rows of 8. A cell takes 65 entries: 64 slopes, with 1024 standing
        // for a slope of 1, and a closing 0.
        const uint16_t* e = out.data() + (cell / 8) * kStride + (cell % 8) * 65;
        for (int m = 0; m < 64; ++m) EXPECT_EQ(e[m], 1024) << cell << " " << m;
        EXPECT_EQ(e[64], 0) << cell;
    }
    EXPECT_EQ(out[8 * 65], 0xBEEF) << "row padding untouched";
    misc.CalcHPPGridLut(&cfg, kStride * 2, out.data(), nullptr, 0, false, false, true);
    // K = round(64 / 1.5) = 43: from there a linear taper to 0.
    for (int m = 0; m < 43; ++m) EXPECT_EQ(out[m], 1024) << m;
    // The taper takes 22 equal steps of 46.5. Entry 43 is 1024.5 - 46.5, cut to 977, and entry 64
    // is 1024 - 22 * 46.5, which is 0.
    for (int m = 43; m < 65; ++m)
        EXPECT_EQ(out[m], static_cast<uint16_t>(1024.0f - (m - 42) * (1024.0f / 22) + 0.5f)) << m;
    EXPECT_EQ(out[64], 0);
    // A gain of 0 is raised to 1/255: the slope below 1 from the start.
    cfg.unityGain = false, cfg.gain = 0;
    misc.CalcHPPGridLut(&cfg, kStride * 2, out.data(), nullptr, 0, false, false, false);
    EXPECT_LT(out[0], 1024);
    // A stride too short for eight cells writes nothing.
    std::vector<uint16_t> small(600, 7);
    // Eight cells of 65 entries need 1040 bytes a row; 100 would make the rows overlap.
    misc.CalcHPPGridLut(&cfg, 100, small.data(), nullptr, 0, false, false, false);
    EXPECT_EQ(small[0], 7);
}

TEST(ParamMaths, ToneSlopeGridAgreesWithTheReference) {
    AlgoMiscRidez misc;
    static sCalcHPPGridLutConfig cfg;
    // A row holds three curves of 257, one local curve of 65 from index 771, the gain at 836 and
    // the taper flag at 837.
    constexpr int kRow = 257 * 3 + 65 + 2;
    static uint16_t local[6][8 * 65];
    static uint16_t out[6 * 8 * 65];
    for (size_t c = 0; c < Count(kHppIn) / kRow; ++c) {
        const long long* in = kHppIn + c * kRow;
        memset(&cfg, 0, sizeof cfg);
        for (int j = 0; j < 257; ++j) {
            cfg.inputCurve[j] = static_cast<uint32_t>(in[j]);
            cfg.middleCurve[j] = static_cast<uint32_t>(in[257 + j]);
            cfg.outputCurve[j] = static_cast<uint32_t>(in[514 + j]);
        }
        // The same local curve is repeated in all 48 cells, so one reference cell of 65 values can
        // judge the whole grid.
        for (int r = 0; r < 6; ++r)
            for (int k = 0; k < 8 * 65; ++k) local[r][k] = static_cast<uint16_t>(in[771 + k % 65]);
        cfg.localCurves = &local[0][0];
        cfg.localCurveStride = sizeof local[0];
        cfg.gain = static_cast<uint16_t>(in[836]);
        misc.CalcHPPGridLut(&cfg, 8 * 65 * 2, out, nullptr, 0, true, false, in[837] != 0);
        for (int cell = 0; cell < 48; ++cell)
            for (int m = 0; m < 65; ++m)
                EXPECT_NEAR(out[cell * 65 + m], kHppRef[c * 65 + m], 2) << c << " cell " << cell << " " << m;
    }
}

// The base class's grid: the record's 3 x 2 cells, 195 entries apart with
// the triple output; 33 slopes a cell, the rest 0.
TEST(ParamMaths, BaseToneSlopeGridAgreesWithTheReference) {
    AlgoMiscRidez misc;
    static sCalcHPPGridLutConfig cfg;
    // A row holds two curves of 257, a local curve of 65 from index 514 and the gain at 579. There
    // is no middle curve here, and the record keeps it at 0.
    constexpr int kRow = 257 * 2 + 65 + 1, kW = 3, kH = 2;
    static uint16_t local[kH][kW * 65];
    static uint16_t out[kH][kW * 195 + 5];
    for (size_t c = 0; c < Count(kHppBaseIn) / kRow; ++c) {
        const long long* in = kHppBaseIn + c * kRow;
        memset(&cfg, 0, sizeof cfg);
        for (int j = 0; j < 257; ++j) {
            cfg.inputCurve[j] = static_cast<uint32_t>(in[j]);
            cfg.outputCurve[j] = static_cast<uint32_t>(in[257 + j]);
        }
        for (int r = 0; r < kH; ++r)
            for (int k = 0; k < kW * 65; ++k) local[r][k] = static_cast<uint16_t>(in[514 + k % 65]);
        // The base class takes its grid size from the record, unlike the derived form, whose calls
        // above leave these fields at 0 and still fill 8 x 6 cells.
        cfg.gridWidth = kW, cfg.gridHeight = kH, cfg.tripleOutput = true;
        cfg.localCurves = &local[0][0], cfg.localCurveStride = sizeof local[0];
        cfg.gain = static_cast<uint16_t>(in[579]);
        // The fill reads as 0x5555 in a 16-bit entry, which lets the check below see that the call
        // stays out of entry 65, the first one behind a cell's own values.
        memset(out, 0x55, sizeof out);
        misc.AlgoMisc::CalcHPPGridLut(&cfg, sizeof out[0], &out[0][0], nullptr, 0, true, false, false);
        for (int r = 0; r < kH; ++r)
            for (int cell = 0; cell < kW; ++cell) {
                for (int m = 0; m < 65; ++m)
                    EXPECT_NEAR(out[r][cell * 195 + m], kHppBaseRef[c * 65 + m], 2)
                        << c << " " << r << cell << " " << m;
                EXPECT_EQ(out[r][cell * 195 + 65], 0x5555) << "the triple output's rest untouched";
            }
    }
    // Rows that would overlap: nothing written.
    out[0][0] = 7;
    // A row of three cells 195 entries apart needs 1170 bytes, so a stride of 100 is refused.
    misc.AlgoMisc::CalcHPPGridLut(&cfg, 100, &out[0][0], nullptr, 0, true, false, false);
    EXPECT_EQ(out[0][0], 7);
}

// --- SBM mix ---------------------------------------------------------------

TEST(ParamMaths, SbmMixAgreesWithTheReference) {
    AlgoMiscRidez misc;
    // An input row is a tone curve of 33 points followed by three tables of 257, at offsets 33,
    // 290 and 547. A reference row is the point count followed by the 257 outputs.
    constexpr int kRow = 33 + 3 * 257;
    for (size_t c = 0; c < Count(kSbmIn) / kRow; ++c) {
        const long long* in = kSbmIn + c * kRow;
        uint16_t tone[33], w[257], out[257];
        uint32_t p[257], q[257];
        for (int i = 0; i < 33; ++i) tone[i] = static_cast<uint16_t>(in[i]);
        for (int i = 0; i < 257; ++i) {
            p[i] = static_cast<uint32_t>(in[33 + i]);
            q[i] = static_cast<uint32_t>(in[290 + i]);
            w[i] = static_cast<uint16_t>(in[547 + i]);
        }
        // The output pointer selects the result: with null the call returns the number of curve
        // points it kept, with a table it fills the table and returns 0. Both forms are run on the
        // same input.
        EXPECT_EQ(misc.CalcSBMwMixLut(p, q, tone, w, nullptr), kSbmRef[c * 258]) << c;
        EXPECT_EQ(misc.CalcSBMwMixLut(p, q, tone, w, out), 0);
        for (int i = 0; i < 257; ++i) EXPECT_EQ(out[i], kSbmRef[c * 258 + 1 + i]) << c << " " << i;
    }
}

TEST(ParamMaths, SbmMixOfTheIdentityAndOfAFallingCurve) {
    AlgoMiscRidez misc;
    uint16_t tone[33], w[257], out[257];
    // The last node would be 2048 * 32 = 65536, which does not fit 16 bits, so it is set to 65535.
    for (int i = 0; i < 33; ++i) tone[i] = static_cast<uint16_t>(i == 32 ? 65535 : 2048 * i);
    // The weights reach 51200. They pass 32768 at i = 164, where 164 * 200 = 32800, and from there
    // the expected output is the limit.
    for (int i = 0; i < 257; ++i) w[i] = static_cast<uint16_t>(i * 200);
    misc.CalcSBMwMixLut(nullptr, nullptr, tone, w, out);
    // The top node is 65535, not 65536: the last segment's levels fall one
    // short, where the weights are held at 32768 anyway.
    for (int i = 0; i < 257; ++i) EXPECT_EQ(out[i], i * 200 > 32768 ? 32768 : i * 200) << i;
    // A flat run keeps its first point only.
    for (int i = 4; i < 8; ++i) tone[i] = tone[4];
    // The 32 tone segments cover 256 steps, 8 to a segment. Points 4 to 7 being equal makes three
    // segments flat, so 24 of the 257 points drop out and 233 remain.
    EXPECT_EQ(misc.CalcSBMwMixLut(nullptr, nullptr, tone, w, nullptr), 257 - 3 * 8);
    // A falling curve is held at its first level: one point, and a table
    // still within 0 ... 32768.
    for (int i = 0; i < 33; ++i) tone[i] = static_cast<uint16_t>(65535 - 2047 * i);
    EXPECT_EQ(misc.CalcSBMwMixLut(nullptr, nullptr, tone, w, nullptr), 1);
    EXPECT_EQ(misc.CalcSBMwMixLut(nullptr, nullptr, tone, w, out), 0);
    for (uint16_t v : out) EXPECT_LE(v, 32768);
}

// --- Radial scale and tile lines ------------------------------------------

sGdcCfg Gdc(const double* in) {
    sGdcCfg g;
    memset(&g, 0, sizeof g);
    // A row of kRadIn has 25 values: the two polynomials in 0 to 15, the scalars in 16 to 21, and
    // then the width, height and radius that the caller reads itself. The memset leaves the fields
    // without a column at 0.
    for (int k = 0; k < 8; ++k) g.polyA[k] = in[k], g.polyB[k] = in[8 + k];
    g.pixelPitch = static_cast<float>(in[16]), g.strength = static_cast<float>(in[17]);
    g.weight = static_cast<float>(in[18]), g.radiusLimit = static_cast<float>(in[19]);
    g.centerOffset[0] = static_cast<float>(in[20]), g.centerOffset[1] = static_cast<float>(in[21]);
    return g;
}

TEST(ParamMaths, RadialScaleAndTileLines) {
    AlgoMiscRidez misc;
    for (size_t c = 0; c < Count(kRadIn) / 25; ++c) {
        const double* in = kRadIn + c * 25;
        sGdcCfg g = Gdc(in);
        const float r = static_cast<float>(in[24]);
        EXPECT_NEAR(misc.ComputeRadialForwardScaleFactor(&g, r), kRadRef[c * 2], 1e-6) << c;
        // The record is passed by pointer and can be changed by the call, so the strength is noted
        // first and compared afterwards.
        const float strength = g.strength;
        EXPECT_EQ(misc.CalcMaxInputTileLines(static_cast<uint32_t>(in[22]), static_cast<uint32_t>(in[23]), &g),
                  kRadRef[c * 2 + 1])
            << c;
        EXPECT_EQ(g.strength, strength) << "restored";
        // Past radiusLimit the scale factor stays at its value on the limit: twice the limit has
        // to give exactly the same result.
        const float past = g.radiusLimit * 2;
        EXPECT_EQ(misc.ComputeRadialForwardScaleFactor(&g, past),
                  misc.ComputeRadialForwardScaleFactor(&g, g.radiusLimit));
    }
    sGdcCfg zero;
    // With all coefficients 0 there is no distortion, so the factor is exactly 1 and no extra
    // lines are needed, even at a strength of 80.
    memset(&zero, 0, sizeof zero);
    zero.pixelPitch = 1.4f, zero.radiusLimit = 5, zero.strength = 80;
    EXPECT_EQ(misc.ComputeRadialForwardScaleFactor(&zero, 2.0f), 1.0);
    EXPECT_EQ(misc.CalcMaxInputTileLines(4032, 3024, &zero), 0u);
    sGdcCfg g = Gdc(kRadIn);
    g.radiusLimit = 0;
    EXPECT_EQ(misc.CalcMaxInputTileLines(4032, 3024, &g), 0u);
    g = Gdc(kRadIn), g.pixelPitch = 0;
    EXPECT_EQ(misc.CalcMaxInputTileLines(4032, 3024, &g), 0u) << "no pitch, no centre";
}

// --- DoVi metadata ---------------------------------------------------------

TEST(ParamMaths, DoViMetadataAgreesWithTheReference) {
    AlgoMiscRidez misc;
    static uint32_t hist[3 * 256];
    // A row is the pixel count followed by three histograms of 256 bins, 769 values in all.
    for (size_t c = 0; c < Count(kDoviIn) / 769; ++c) {
        const long long* in = kDoviIn + c * 769;
        for (int i = 0; i < 768; ++i) hist[i] = static_cast<uint32_t>(in[1 + i]);
        float mn, mx, mean, dev, copy;
        misc.CalcDoViMetadata(hist, static_cast<uint32_t>(in[0]), 256, mn, mx, mean, dev, copy);
        // The PQ table is single precision.
        EXPECT_NEAR(mn, kDoviRef[c * 4], 1e-5) << c;
        EXPECT_NEAR(mx, kDoviRef[c * 4 + 1], 1e-5) << c;
        EXPECT_NEAR(mean, kDoviRef[c * 4 + 2], 2e-5) << c;
        EXPECT_NEAR(dev, kDoviRef[c * 4 + 3], 2e-4) << c;
        EXPECT_EQ(copy, mean);
    }
    // A row is the frame rate, the five new values and the five previous ones. The previous values
    // go in by reference and come back filtered, so cur is both input and result.
    for (size_t c = 0; c < Count(kFiltIn) / 11; ++c) {
        const double* in = kFiltIn + c * 11;
        float cur[5];
        for (int i = 0; i < 5; ++i) cur[i] = static_cast<float>(in[6 + i]);
        misc.FilterDoViMetadata(static_cast<float>(in[0]), static_cast<float>(in[1]), static_cast<float>(in[2]),
                                static_cast<float>(in[3]), static_cast<float>(in[4]), static_cast<float>(in[5]), cur[0],
                                cur[1], cur[2], cur[3], cur[4]);
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(cur[i], kFiltRef[c * 5 + i], 1e-5) << c << " " << i;
    }
}

TEST(ParamMaths, DoViEnds) {
    // PQ does not map zero light to 0: the curve's constants leave 0.8359375 to the power 78.84,
    // about 7.3e-7.
    EXPECT_NEAR(AlgoMisc::HLG2PQ(0, 1000, 0), 7.3e-7, 0.1e-7);
    EXPECT_NEAR(AlgoMisc::HLG2PQ(1, 1000, 0), 0.7518, 1e-4);
    AlgoMiscRidez misc;
    static uint32_t hist[3 * 256] = {};
    float mn = -1, mx = -1, mean = -1, dev = -1, copy = -1;
    // A histogram without any counts still gives defined results: both bounds end at the last
    // table entry and the deviation at 0.
    misc.CalcDoViMetadata(hist, 1000, 256, mn, mx, mean, dev, copy);
    EXPECT_EQ(mn, misc.PQTable()[255]);
    EXPECT_EQ(mx, misc.PQTable()[255]);
    EXPECT_EQ(dev, 0.0f);
    // Above the PQ table, no bins, no pixels: refused, outputs kept.
    mn = -1;
    misc.CalcDoViMetadata(hist, 1000, 257, mn, mx, mean, dev, copy);
    misc.CalcDoViMetadata(hist, 1000, 0, mn, mx, mean, dev, copy);
    misc.CalcDoViMetadata(hist, 0, 256, mn, mx, mean, dev, copy);
    EXPECT_EQ(mn, -1.0f);
    // Near-unchanged values move by the weights of no change: k/(1 + e^4)
    // for the lower bound, k/(1 + e^6.4) for a falling upper bound, with
    // k = 0.4 at 60 frames a second and 1 at 24 or fewer.
    for (const float rate : {60.0f, 24.0f, 10.0f}) {
        const double k = rate > 24 ? 0.4 : 1.0, d = 1e-3;
        float c1 = 0.3f, c2 = 0.6f, c3 = 0.5f, c4 = 0.2f, c5 = 0.4f;
        misc.FilterDoViMetadata(rate, 0.3f + 1e-3f, 0.6f - 1e-3f, 0.5f, 0.2f, 0.4f, c1, c2, c3, c4, c5);
        // At k = 1 the lower bound takes 1 / (1 + e^4), about 1.8 %, of the change of 1e-3.
        EXPECT_NEAR((c1 - 0.3) / d, k / (1 + exp(4.0)), 0.03 * k / (1 + exp(4.0))) << rate;
        // The upper bound moves by about 1.7e-6 at k = 1 and 0.7e-6 at k = 0.4, while floats near
        // 0.6 are 6e-8 apart. Rounding alone is therefore several percent of the smaller move,
        // which the wider margin of 8 % absorbs.
        EXPECT_NEAR((0.6 - c2) / d, k / (1 + exp(6.4)), 0.08 * k / (1 + exp(6.4))) << rate;
        EXPECT_EQ(c3, 0.5f);
    }
    // Previous values of 0 count as no history: the new ones are taken over exactly, without
    // smoothing.
    float c[5] = {};
    misc.FilterDoViMetadata(30, 0.1f, 0.9f, 0.5f, 0.3f, 0.2f, c[0], c[1], c[2], c[3], c[4]);
    EXPECT_TRUE(c[0] == 0.1f && c[1] == 0.9f && c[2] == 0.5f && c[3] == 0.3f && c[4] == 0.2f) << "first frame";
}

// --- Lens shading ------------------------------------------------------

// A 9 x 7 bowl grown by two rings: every node as the reference
// extrapolates it, the far ones scaled together past 16 bits.
TEST(ParamMaths, LensShadingRingsAgreeWithTheReference) {
    Camera cam;
    cam.run([] {
        AlgoMiscRidez misc;
        // The table grows in place. The 63 source values are packed at the start of the buffer,
        // and the call spreads them over 13 x 11 = 143 entries, so a buffer has to have the grown
        // size from the beginning.
        constexpr int kW = 9, kH = 7, kN = 2, kGrown = (kW + 2 * kN) * (kH + 2 * kN);
        static uint16_t t[4][kGrown];
        uint16_t* p[4];
        for (int c = 0; c < 4; ++c) {
            for (int i = 0; i < kW * kH; ++i) t[c][i] = static_cast<uint16_t>(kLscSrc[c * kW * kH + i]);
            p[c] = t[c];
        }
        misc.extendLSCGainTable(p, kW, kH, kN);
        // Mismatches are counted over all four channels and asserted once, so any single wrong
        // node fails the test.
        size_t off = 0;
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < kGrown; ++i) off += t[c][i] != kLscRef[c * kGrown + i];
        EXPECT_EQ(off, 0u);
    });
}

// --- Highlight recovery ----------------------------------------------------

TEST(ParamMaths, HighlightTablesAgreeWithTheReference) {
    AlgoMiscRidez misc;
    for (size_t c = 0; c < Count(kHrX); ++c) {
        uint16_t rcv[17], blend[129], clip[325];
        const float x = static_cast<float>(kHrX[c]);
        misc.CalcHRrcvLUT(rcv, x);
        misc.CalcHRInBlendLUT(blend, x);
        misc.CalcHRSoftClipLUT(clip, x);
        // The three tables follow each other in a reference row: 17 recovery values, 129 blend
        // values from index 17 and 325 clip values from index 146.
        const long long* ref = kHrRef + c * (17 + 129 + 325);
        for (int i = 0; i < 17; ++i) EXPECT_NEAR(rcv[i], ref[i], 1) << c << " rcv " << i;
        for (int i = 0; i < 129; ++i) EXPECT_NEAR(blend[i], ref[17 + i], 1) << c << " blend " << i;
        for (int i = 0; i < 325; ++i) EXPECT_NEAR(clip[i], ref[146 + i], 1) << c << " clip " << i;
        // The clip table is five curves of 65 points, and each has to run from exactly 0 to
        // exactly 4096.
        for (int k = 0; k < 5; ++k) EXPECT_TRUE(clip[65 * k] == 0 && clip[65 * k + 64] == 4096) << c << " " << k;
        // Recovery stays at 0 up to the threshold x and then rises to 4096; the blend table runs
        // the other way, from 4096 down to 0. For x = 0.5 that fixes rcv[0..8] and blend[0..64].
        for (int i = 0; i < 17 && i / 16.0f <= x; ++i) EXPECT_EQ(rcv[i], 0) << i;
        EXPECT_EQ(rcv[16], 4096);
        for (int i = 0; i < 129 && i / 128.0f <= x; ++i) EXPECT_EQ(blend[i], 4096) << i;
        EXPECT_EQ(blend[128], 0);
    }
    // At or above full scale the slopes would divide by 0: refused.
    uint16_t keep[325];
    for (uint16_t& v : keep) v = 77;
    // NaN is in the list because it fails every ordered comparison: a check written as x >= 1
    // would let it through. The buffer has the length of the largest table, so it can serve all
    // three calls.
    for (const float x : {1.0f, 2.0f, NAN}) {
        misc.CalcHRSoftClipLUT(keep, x);
        misc.CalcHRrcvLUT(keep, x);
        misc.CalcHRInBlendLUT(keep, x);
    }
    for (uint16_t v : keep) EXPECT_EQ(v, 77);
}

TEST(ParamMaths, HighlightBuildingBlocks) {
    AlgoMiscRidez misc;
    // x = 0: curve 1 from slope 2 to 2e^-2, curve 0 from 0.5 to 0.5e; the
    // slope at the start is the first step over 1/64.
    float t[2] = {0, 1.0f / 1024}, y[2];
    misc.quadra(t, y, 0, 1, 0, 1, 2.0f, 2.0f * expf(-2), 2);
    EXPECT_NEAR(y[1] / t[1], 2.0f, 0.01f);
    misc.quadra(t, y, 0, 1, 0, 1, 0.5f, 0.5f * expf(1), 2);
    EXPECT_NEAR(y[1] / t[1], 0.5f, 0.01f);
    float level[4] = {0.2f, 0.5f, 0.9f, 3.0f}, w[4];
    // The levels are first held at 0.5, below the 0.8 given next, so even 0.9 and 3.0 end with a
    // weight of 0.
    misc.weightlum(level, w, 0.5f, 0.8f, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i], 0.0f);
    EXPECT_EQ(level[3], 0.5f) << "clamped in place";
}

// --- Exposure ratio, split and fusion --------------------------------------

sMetaData Unity() {
    sMetaData m;
    memset(&m, 0, sizeof m);
    // Applied and pending stages get the same values, so a test can change one field and see the
    // effect of that field alone. A gain of 256 is 1.0.
    for (sExposureStages* e : {&m.gainStages.applied, &m.gainStages.pending}) {
        e->time = 10000;
        for (uint16_t& g : e->gain) g = 256;
        e->gain6 = 256;
    }
    return m;
}

TEST(ParamMaths, SoftHardSplitAndAeChange) {
    AlgoMiscRidez misc;
    sMetaData m = Unity();
    m.gainStages.applied.gain[3] = 1024;  // g4: ratio 4
    float soft = 0, hard = 0;
    misc.CalcSoftHardGainSplit(&m, nullptr, false, false, true, false, soft, hard);
    EXPECT_EQ(soft, 1.0f);
    EXPECT_EQ(hard, 4.0f);
    // 16 from gain[2] times 4 from gain6 is 64. The two splits that follow share out this product:
    // 32 * 2, and 64 * 1 when all of it is soft.
    m.gainStages.applied.gain[2] = 256 * 16, m.gainStages.applied.gain6 = 256 * 4;  // D = 64
    misc.CalcSoftHardGainSplit(&m, nullptr, true, false, true, false, soft, hard);
    EXPECT_EQ(soft, 32.0f);
    EXPECT_EQ(hard, 2.0f);
    misc.CalcSoftHardGainSplit(&m, nullptr, true, true, true, false, soft, hard);
    EXPECT_EQ(soft, 64.0f) << "all soft: the whole digital gain";
    EXPECT_EQ(hard, 1.0f);
    // Dynamic: from the LTM's soft gain toward the target by at most 1.25.
    static sLTMMetaDataBuffer ltm;
    const float s0 = 2.0f;
    // The LTM record is a byte buffer, so the previous soft gain is copied in at its offset. From
    // 2.0 one call may go up to 2.0 * 1.25 = 2.5, which leaves 8 / 2.5 = 3.2 as the hard gain.
    memcpy(ltm.bytes + ltm::ltmbuf::kSoftGain, &s0, 4);
    m.gainStages.applied.gain[2] = 256 * 8, m.gainStages.applied.gain6 = 256;  // D = 8
    misc.CalcSoftHardGainSplit(&m, &ltm, true, false, true, true, soft, hard);
    EXPECT_EQ(soft, 2.5f);
    EXPECT_EQ(hard, 8.0f / 2.5f);
    // With the freeze set, the soft gain stays at the LTM's 2.0 instead of taking the step to 2.5.
    m.gainStages.softGainFreeze = 1;
    misc.CalcSoftHardGainSplit(&m, &ltm, true, false, true, true, soft, hard);
    EXPECT_EQ(soft, 2.0f);
    // AE change: g4 and the HDR ratio do not count, g5 does.
    sMetaData a = Unity();
    // Pending now differs from applied in two fields, yet no change may be reported. Raising
    // gain[4] from 256 to 300 afterwards is what turns the answer to true.
    a.gainStages.pending.gain[3] = 999, a.gainStages.pending.hdrRatio = 512;
    EXPECT_FALSE(misc.AEWillChange(&a));
    a.gainStages.pending.gain[4] = 300;
    EXPECT_TRUE(misc.AEWillChange(&a));
}

TEST(ParamMaths, FusionScalesAndColour) {
    AlgoMiscRidez misc;
    float out[6];
    for (size_t c = 0; c < Count(kFusX); ++c) {
        // The flag alternates with the case number, so the reference rows have to be in the same
        // order: even cases without it, odd ones with it.
        misc.GetFusionStdScale(c % 2 != 0, static_cast<float>(kFusX[c]), 0, out);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], kFusRef[c * 6 + i], 1e-4) << c << " " << i;
    }
    misc.GetFusionStdScale(true, 0.5f, 0, out);
    EXPECT_EQ(out[0], 10.1475f);
    EXPECT_EQ(out[5], 0.4677f);
    sBTRGGB16 g{8192, 4096, 4096, 2048};
    uint16_t m[9];
    misc.CalcMsFEYcc2YccCSC2Coeff(&g, m);
    EXPECT_TRUE(m[0] == 2048 && m[4] == 4096 && m[8] == 8192 && m[1] == 0 && m[7] == 0);
    misc.CalcMsFuseCSC1Coeff(&g, m);
    EXPECT_EQ(m[0], static_cast<uint16_t>(roundf(8192 * 0.2603f)));
    // The matrix is stored in unsigned words but holds signed coefficients. 8192 * -0.1687 rounds
    // to -1382, stored as 64154, so both sides are compared as int16_t.
    EXPECT_EQ(static_cast<int16_t>(m[3]), static_cast<int16_t>(roundf(8192 * -0.1687f)));
    uint32_t sigma[33];
    // The deviations are 16.16 numbers: entry i is i + 1. Entry 3 is 4.0, so its inverse is 0.25,
    // and the scaled output is half of that for these arguments.
    for (int i = 0; i < 33; ++i) sigma[i] = 65536u * (i + 1);
    float scaled[33], inv[33];
    misc.CalcFusioninvStdMemValue(sigma, 1, 2, 1, 1, scaled, inv);
    EXPECT_FLOAT_EQ(inv[3], 0.25f);
    EXPECT_FLOAT_EQ(scaled[3], 0.125f);
}

// --- Local tone map --------------------------------------------------------

TEST(ParamMaths, LtmGeometryAgreesWithTheReference) {
    AlgoMiscRidez misc;
    for (size_t c = 0; c < Count(kLtmIn) / 5; ++c) {
        const double* in = kLtmIn + c * 5;
        const long long* ref = kLtmRef + c * 13;
        const sBTRect r{static_cast<uint32_t>(in[0]), static_cast<uint32_t>(in[1]), static_cast<uint32_t>(in[2]),
                        static_cast<uint32_t>(in[3])};
        sLTMSizeConfig s;
        // The assertion also guards the reads below: a refused rectangle would leave s
        // uninitialised.
        ASSERT_EQ(misc.CalcLTMandHITHSizes(&r, static_cast<float>(in[4]), &s), 0) << c;
        EXPECT_EQ(s.cellWidth, 8 * ref[0]) << c;
        EXPECT_EQ(s.cellHeight, 8 * ref[1]) << c;
        EXPECT_EQ(s.hithCellWidth, 8 * ref[0] + ref[2]) << c;
        EXPECT_EQ(s.hithCellHeight, 8 * ref[1] + ref[3]) << c;
        EXPECT_EQ(s.hithStartX, ref[4]) << c;
        EXPECT_EQ(s.hithStartY, ref[5]) << c;
        // The grid has 8 columns of 8 * ref[0] pixels, so 64 * ref[0] is its width; the histogram
        // area is wider by the margin ref[2]. The 48 * ref[1] below is the same for 6 rows.
        EXPECT_EQ(s.hithStopX, ref[4] + 64 * ref[0] + ref[2]) << c;
        EXPECT_EQ(s.gridX, ref[6]) << c;
        EXPECT_EQ(s.gridY, ref[7]) << c;
        EXPECT_EQ(s.gridEndY, ref[7] + 48 * ref[1]) << c;
        EXPECT_EQ(s.hithShift, ref[8]) << c;
        // A bin is 2 * ref[0] pixels wide. A full width of 4032 has ref[0] = 63 and no margin,
        // which makes 4032 / 126 = 32 bins.
        EXPECT_EQ(s.hithBinsX, (64 * ref[0] + ref[2]) / (2 * ref[0])) << c;
        sLTMSpatialCCMSizeConfig cc;
        ASSERT_EQ(misc.CalcLTMspatialCCMSize(&r, &cc), 0);
        EXPECT_EQ(cc.cellWidth, ref[9]);
        EXPECT_EQ(cc.cellHeight, ref[10]);
        EXPECT_NEAR(static_cast<double>(cc.startX), static_cast<double>(ref[11]), 1) << c;
        EXPECT_NEAR(static_cast<double>(cc.startY), static_cast<double>(ref[12]), 1) << c;
        // The colour-matrix grid has 16 columns, against 8 for the tone map.
        EXPECT_EQ(cc.endX, r.x + 16 * ref[9]);
    }
}

TEST(ParamMaths, LtmGeometryEnds) {
    AlgoMiscRidez misc;
    const sBTRect full{0, 0, 4032, 3024};
    sLTMSizeConfig s;
    ASSERT_EQ(misc.CalcLTMandHITHSizes(&full, 0.0f, &s), 0);
    // 4032 / 8 and 3024 / 6 are both 504, so the cells are square and cover the frame without a
    // remainder. The first centre lies at 252, which is also the colour-matrix cell width, 4032 /
    // 16.
    EXPECT_TRUE(s.cellWidth == 504 && s.cellHeight == 504 && s.gridWidth == 4032 && s.gridHeight == 3024);
    EXPECT_TRUE(s.gridX == 0 && s.gridY == 0 && s.hithStartX == 0 && s.hithStopX == 4032 && s.hithStopY == 3024);
    EXPECT_TRUE(s.hithCellWidth == 504 && s.firstCellCentreX == 252 && s.cellsX == 8 && s.cellsY == 6);
    EXPECT_EQ(s.hithShift, 1);
    sLTMSpatialCCMSizeConfig cc;
    ASSERT_EQ(misc.CalcLTMspatialCCMSize(&full, &cc), 0);
    EXPECT_TRUE(cc.startX == 0 && cc.startY == 0 && cc.cellWidth == 252 && cc.gridHeight == 3024);
    // Too small for a cell: refused, the previous sizes kept.
    const sLTMSizeConfig before = s;
    // The smallest cell is 8 pixels, so 8 columns need a width of 64 and 6 rows a height of 48.
    // Both rectangles are one pixel short.
    const sBTRect narrow{0, 0, 63, 3024}, low{0, 0, 4032, 47};
    EXPECT_EQ(misc.CalcLTMandHITHSizes(&narrow, 0.0f, &s), -1);
    EXPECT_EQ(misc.CalcLTMandHITHSizes(&low, 0.0f, &s), -1);
    const sBTRect withMargin{0, 0, 71, 3024};
    EXPECT_EQ(misc.CalcLTMandHITHSizes(&withMargin, 1.0f, &s), -1) << "narrower than 64 + 8 margin";
    EXPECT_EQ(memcmp(&before, &s, sizeof s), 0);
    const sLTMSpatialCCMSizeConfig ccBefore = cc;
    // Sixteen columns need at least 16 pixels; 15 is refused and the earlier sizes stay.
    const sBTRect thin{0, 0, 15, 3024};
    EXPECT_EQ(misc.CalcLTMspatialCCMSize(&thin, &cc), -1);
    EXPECT_EQ(memcmp(&ccBefore, &cc, sizeof cc), 0);
}

TEST(ParamMaths, InterpolateHoldsTheEnds) {
    AlgoMiscRidez misc;
    const float X[4] = {0, 1, 2, 3}, Y[4] = {10, 20, 40, 80};
    const float q[5] = {-1, 0.5f, 1.5f, 2.75f, 9};
    float a[5], b[5];
    // The two overloads differ by the extra flag and have to give the same values. Queries outside
    // the nodes take the end values, 10 and 80; 2.75 gives 40 + 0.75 * 40 = 70.
    misc.interpolate(X, Y, 4, q, a, 5, 1.0f);
    misc.interpolate(X, Y, 4, q, b, 5, true, 1.0f);
    const float want[5] = {10, 15, 30, 70, 80};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(a[i], want[i]) << i;
        EXPECT_FLOAT_EQ(b[i], want[i]) << i;
    }
    // The scale applies to the queries.
    misc.interpolate(X, Y, 4, q, a, 5, 2.0f);
    misc.interpolate(X, Y, 4, q, b, 5, true, 2.0f);
    EXPECT_FLOAT_EQ(a[1], 20);
    EXPECT_FLOAT_EQ(b[1], 20);
    EXPECT_FLOAT_EQ(a[2], 80);
    EXPECT_FLOAT_EQ(b[2], 80);
}

TEST(ParamMaths, ResampleLtcAtRatioOneChangesNothing) {
    // The resampler cleans the cache over the buffer: it runs on a core.
    Camera cam;
    cam.run([] {
        AlgoMiscRidez misc;
        static sLTMMetaDataBuffer ltm, before;
        memset(&ltm, 0, sizeof ltm);
        const uint32_t stride = ltm::ltmbuf::kZoneRowBytes;
        memcpy(ltm.bytes + ltm::ltmbuf::kZoneStride, &stride, 4);
        // Fills 48 curves, 8 to a row and 130 bytes apart, with a different exponent for each, so
        // a curve taken from the wrong cell would show.
        for (int k = 0; k < 48; ++k)
            for (int i = 0; i < 65; ++i) {
                const uint16_t v = static_cast<uint16_t>(65535.0 * pow(i / 64.0, 0.5 + k / 60.0));
                memcpy(ltm.bytes + (k / 8) * stride + (k % 8) * 130 + 2 * i, &v, 2);
            }
        for (int j = 0; j < 257; ++j) {
            const uint16_t v = static_cast<uint16_t>(j * 255);
            memcpy(ltm.bytes + ltm::ltmbuf::kGlobalLut + 2 * j, &v, 2);
        }
        const float soft = 1.5f;
        memcpy(ltm.bytes + ltm::ltmbuf::kSoftGain, &soft, 4);
        before = ltm;
        float x[65];
        for (int i = 0; i < 65; ++i) x[i] = i / 64.0f;
        misc.ResampleLTC(x, 65, 257, 1.0f, &ltm, 257);
        // Compares the whole buffer in 16-bit words and not just the curves, so a stray change to
        // the gain, stride or exposure fields would also be found.
        for (size_t i = 0; i < sizeof ltm.bytes; i += 2) {
            uint16_t a, b;
            memcpy(&a, ltm.bytes + i, 2), memcpy(&b, before.bytes + i, 2);
            ASSERT_NEAR(a, b, 1) << i;
        }
        // A ratio of 2 halves the exposure target and doubles the soft gain;
        // the curves are read at twice their abscissae.
        const uint64_t target = 1000;
        memcpy(ltm.bytes + ltm::ltmbuf::kExposureProduct, &target, 8);
        // Works on the buffer as the first call left it. The soft gain goes from 1.5 to 3.0 and
        // the target from 1000 to 500, so their product is unchanged.
        misc.ResampleLTC(x, 65, 257, 2.0f, &ltm, 300);
        uint64_t t;
        float s;
        memcpy(&t, ltm.bytes + ltm::ltmbuf::kExposureProduct, 8), memcpy(&s, ltm.bytes + ltm::ltmbuf::kSoftGain, 4);
        EXPECT_EQ(t, 500u);
        EXPECT_EQ(s, 3.0f);
        uint16_t mid, end, was;
        // Offsets 2 * 16 and 2 * 32 are points of the first curve: at a ratio of 2, point 16 has
        // to show what point 32 held before.
        memcpy(&mid, ltm.bytes + 2 * 16, 2), memcpy(&was, before.bytes + 2 * 32, 2),
            memcpy(&end, ltm.bytes + 2 * 64, 2);
        EXPECT_NEAR(mid, was, 2);
        EXPECT_EQ(end, 65535) << "the end point kept";
        // A stride that would run past the curve area: nothing changes.
        const uint32_t bad = 40000;
        memcpy(ltm.bytes + ltm::ltmbuf::kZoneStride, &bad, 4);
        // The copy is taken after the bad stride is written, so the comparison covers that field
        // too and demands that gain and target stay as they were.
        before = ltm;
        misc.ResampleLTC(x, 65, 257, 2.0f, &ltm, 257);
        EXPECT_EQ(memcmp(&ltm, &before, sizeof ltm), 0);
    });
}

// --- Chromatic aberration and homography ---------------------------------

sCARGridCalcConfig Car(const double* in) {
    sCARGridCalcConfig c;
    memset(&c, 0, sizeof c);
    c.width = static_cast<uint16_t>(in[0]), c.height = static_cast<uint16_t>(in[1]);
    c.sx = static_cast<uint8_t>(in[2]), c.sy = static_cast<uint8_t>(in[3]);
    c.offsetX = static_cast<float>(in[4]), c.offsetY = static_cast<float>(in[5]);
    c.pixelSize = static_cast<float>(in[6]);
    // A row has 23 values: seven scalars, then the two polynomials from index 7 and index 15.
    for (int k = 0; k < 8; ++k) c.polyA[k] = in[7 + k], c.polyB[k] = in[15 + k];
    return c;
}

TEST(ParamMaths, CarGridAgreesWithTheReference) {
    Camera cam;
    cam.run([] {
        AlgoMiscRidez misc;
        const double* ins[2] = {kCarIn0, kCarIn1};
        const long long* refs[2] = {kCarRef0, kCarRef1};
        const size_t sizes[2] = {Count(kCarRef0), Count(kCarRef1)};
        static uint8_t table[60000];
        for (int c = 0; c < 2; ++c) {
            sCARGridCalcConfig cfg = Car(ins[c]);
            uint16_t stride = 0;
            memset(table, 0xAA, sizeof table);
            const size_t n = misc.GetCAROffsetGridTable(&cfg, table, sizeof table, stride);
            EXPECT_EQ(stride, refs[c][0]);
            ASSERT_EQ(n, static_cast<size_t>(refs[c][1]));
            // A reference holds the stride, the byte count and then the table itself, hence n + 2.
            // Checking both lengths before the loop keeps it from reading past the reference.
            ASSERT_EQ(sizes[c], n + 2);
            size_t off = 0;
            for (size_t i = 0; i < n; ++i) off += table[i] != refs[c][2 + i];
            EXPECT_EQ(off, 0u) << c;
            EXPECT_EQ(table[n], 0xAA) << "nothing past the table";
        }
    });
}

TEST(ParamMaths, CarGridEnds) {
    Camera cam;
    cam.run([] {
        AlgoMiscRidez misc;
        sCARGridCalcConfig cfg;
        memset(&cfg, 0, sizeof cfg);
        cfg.width = 4032, cfg.height = 3024, cfg.pixelSize = 0.001f;
        static uint8_t table[100000];
        memset(table, 0xAA, sizeof table);
        uint16_t stride = 0;
        // The grid step is 32 pixels: 127 nodes of 4 bytes make 508, padded to a stride of 512,
        // and 96 rows of that are 49152 bytes.
        EXPECT_EQ(misc.GetCAROffsetGridTable(&cfg, table, sizeof table, stride), 49152u);
        EXPECT_EQ(stride, 512);
        size_t nonzero = 0;
        for (size_t i = 0; i < 49152; ++i) nonzero += table[i] != 0;
        EXPECT_EQ(nonzero, 0u) << "zero polynomials";
        // Too small a buffer: 0, untouched.
        memset(table, 0xAA, sizeof table);
        EXPECT_EQ(misc.GetCAROffsetGridTable(&cfg, table, 49151, stride), 0u);
        EXPECT_EQ(table[0], 0xAA);
        // More nodes than the scratch holds (251 x 96, a buffer big
        // enough): refused the same way.
        cfg.width = 8000, cfg.height = 3024;
        // 251 nodes take 1004 bytes, 1024 after padding, and 96 rows need 98304, which the buffer
        // of 100000 could hold. The refusal therefore comes from the node limit and not from the
        // buffer size.
        EXPECT_EQ(misc.GetCAROffsetGridTable(&cfg, table, sizeof table, stride), 0u);
        EXPECT_EQ(table[0], 0xAA);
        // A node at the optical centre has no offset; -1.5 grid pixels is
        // -24 sixteenths, stored as 40.
        cfg.width = 65, cfg.height = 65;  // centre at (32, 32)
        cfg.polyA[0] = 2.0;               // d1 = 1.0 everywhere
        // Two nodes on the centre row: the centre itself, where the offset has no direction and
        // has to be 0, and the left edge, where an offset of length 1 points to -x.
        uint16_t x[2] = {32, 0}, y[2] = {32, 32};
        double dx1[2], dy1[2], dx2[2], dy2[2];
        misc.ApplyCalibModel(&cfg, 2, 1, x, y, dx1, dy1, dx2, dy2);
        EXPECT_TRUE(dx1[0] == 0 && dy1[0] == 0 && dx2[0] == 0 && dy2[0] == 0);
        EXPECT_EQ(dx1[1], -1.0);
        cfg.pixelSize = 0;
        misc.ApplyCalibModel(&cfg, 2, 1, x, y, dx1, dy1, dx2, dy2);
        EXPECT_EQ(dx1[1], 0.0) << "no pixel size, no centre: no offsets";
        cfg.pixelSize = 0.001f;
        cfg.polyA[0] = 3.0;  // d1 = 1.5
        memset(table, 0xAA, sizeof table);
        ASSERT_EQ(misc.GetCAROffsetGridTable(&cfg, table, sizeof table, stride), 64u * 3);
        // Three nodes a row fit one stride of 64, so the middle row starts at stride and its nodes
        // lie at +0, +4 and +8. The offset is stored in sixteenths in 6 bits: 1.5 is 24 and -1.5
        // is 64 - 24 = 40.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(table[stride + 4 + k], 0) << "the centre node " << k;
        EXPECT_EQ(table[stride + 1], 40) << "the left node: -1.5 horizontally";
        EXPECT_EQ(table[stride + 2 * 4 + 1], 24) << "the right node: +1.5";
    });
}

TEST(ParamMaths, HomographiesAgreeWithNumpy) {
    Camera cam;
    cam.run([] {
        AlgoMiscRidez misc;
        for (size_t c = 0; c < Count(kHomIn) / 17; ++c) {
            // A row has 17 values: the matrix, the first rectangle in full, the origin of the
            // second and the two sizes passed separately. The second rectangle's own width and
            // height are passed as 0.
            const double* in = kHomIn + c * 17;
            float H[9], r[9];
            for (int i = 0; i < 9; ++i) H[i] = static_cast<float>(in[i]);
            sBTRect a{static_cast<uint32_t>(in[9]), static_cast<uint32_t>(in[10]), static_cast<uint32_t>(in[11]),
                      static_cast<uint32_t>(in[12])};
            sBTRect b{static_cast<uint32_t>(in[13]), static_cast<uint32_t>(in[14]), 0, 0};
            misc.MapHomographyMatrix(a, H, b, static_cast<uint32_t>(in[15]), static_cast<uint32_t>(in[16]), r);
            for (int i = 0; i < 9; ++i)
                EXPECT_NEAR(r[i], kHomRef[c * 9 + i], 1e-4 * (1 + fabs(kHomRef[c * 9 + i]))) << c << i;
        }
        float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, r[9];
        sBTRect a{10, 20, 1000, 800}, b{40, 60, 500, 400};
        // The second size is half the first and the origins differ, yet an identity matrix has to
        // come out as the identity.
        misc.MapHomographyMatrix(a, I, b, 500, 400, r);
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], I[i], 1e-6) << i;
        EXPECT_EQ(r[8], 1.0f);
        float H[9] = {2, 0.1f, 3, 0.2f, 2, 5, 0.01f, 0.02f, 2};
        misc.MapHomographyMatrix(a, H, a, 1000, 800, r);
        // With equal rectangles and a matching size no mapping remains, just the division by the
        // last element. The ninth value of the result is that divisor, 2, and not 1.
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(r[i], H[i] / 2) << i;
        EXPECT_EQ(r[8], 2.0f);
        // No scale: nothing written.
        r[0] = 42;
        misc.MapHomographyMatrix(a, H, b, 0, 0, r);
        EXPECT_EQ(r[0], 42.0f);
    });
}

}  // namespace
}  // namespace camtest
