// Fusion's start values: the single-scale stage and the five pyramid
// levels, with their parameter words in the block's number formats.
#include <math.h>

#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/hardware/engine/driver/Ridez/ms_proc_drv.h"

namespace {
constexpr uint32_t kLevels = 6;  // index 0 the single-scale stage, 1-5 the pyramid's levels
constexpr int16_t kCsc2[9] = {4704, 1, 5743, 4705, -1408, -2924, 4702, 7260, 1};
constexpr int16_t kCsc3[9] = {1066, 2094, 406, -691, -1356, 2048, 2048, -1715, -333};
constexpr int32_t kCsc3Offsets[3] = {8448, 32768, 32768};
constexpr uint32_t kNccModifier[5] = {1340, 898, 602, 403, 270};
constexpr uint32_t kFuseNccModifier = 0x31029B, kMsNccModifier = 0x310000;
// Gains are g * 4096 in FuseProcess, so kUnit stands for 1.0.
constexpr uint16_t kUnit = 4096, kAlphaNorm = 0x4000, kMinDen = 4, kFuseOffset = 0x2100;
constexpr int kPdShift = 8, kNccShift = 4;

// Mantissas and bases as plain numbers; MantShift20 packs them. Index 0 of the arrays belongs to
// the single-scale stage, so pyramid level l (0-4) in the loops below reads index l + 1.
struct sStart {
    double pdMant, pdBase, pd2Mant, pd2Base, nccMant[kLevels], nccBase[kLevels];
};

// The low-light set replaces every field: 63 over 0.1 for both PD words, 1.0 over 0.1 for NCC.
sStart start(bool lowLight) {
    sStart s = {3.0, 2.0, 10.0, 1.0, {0.03, 0.03, 0, 0, 0, 0}, {40, 40, 400, 400, 400, 400}};
    if (!lowLight) return s;
    s.pdMant = s.pd2Mant = 63.0;
    s.pdBase = s.pd2Base = 0.1;
    for (uint32_t i = 0; i < kLevels; ++i) s.nccMant[i] = 1.0, s.nccBase[i] = 0.1;
    return s;
}
}  // namespace

// Packs a signed 6-bit exponent above a 7-bit fraction: 3.0 is 2^1 * 1.5, so e = 1, m = 64 and the
// word is 0xC0; 0.5 gives 0x1F80 and 1.0 gives 0. Zero, negative and NaN inputs fail the first
// test and get 0x1000, exponent -32 with no fraction, the smallest word of the format.
uint32_t CISPMSProcDrvRidez::LogFloat13(float x) {
    if (!(x > 0)) return 0x1000;
    const int e = static_cast<int>(floor(log2(static_cast<double>(x))));
    const int m = static_cast<int>((static_cast<double>(x) / ldexp(1.0, e) - 1.0) * 128.0);
    const int clamped = e < -32 ? -32 : e > 31 ? 31 : e;
    return (static_cast<uint32_t>(clamped) & 0x3F) << 7 | (static_cast<uint32_t>(m) & 0x7F);
}

// A 16-bit mantissa below a 4-bit shift, the shift being the rounded log2 of b plus the bias k.
// The normal first PD word has a = 3072, b = 2, k = 8: shift 9, word 0x90C00. In low light a =
// 64512 and b = 0.1 give -3 + 8 = 5, word 0x5FC00. A base of 0 or below has no logarithm and
// leaves k alone.
uint32_t CISPMSProcDrvRidez::MantShift20(double a, double b, int k) {
    const long mant = lround(a);
    const long shift = b > 0 ? lround(log2(b)) + k : k;
    return (static_cast<uint32_t>(mant) & 0xFFFF) | (static_cast<uint32_t>(shift) & 0xF) << 16;
}

// Programs both stages with the same weights, offsets and PD words. FuseProcess later replaces the
// weights and, outside fixed averaging, the PD words, so a call to this after it undoes the
// frame's values.
void CISPMSProcDrvRidez::FuseInit(bool lowLight) {
    const sStart s = start(lowLight);
    const uint32_t pd1 = MantShift20(1024 * s.pdMant, s.pdBase, kPdShift);
    const uint32_t pd2 = MantShift20(1024 * s.pd2Mant, s.pd2Base, kPdShift);
    auto ncc = [&](uint32_t i) { return MantShift20(32768 * s.nccMant[i], s.nccBase[i], kNccShift); };
    const uint8_t last = lowLight ? 0 : 1;
    const sMsFEProcFuseConfig fuse = {{0, 1, 1, 0, 1, last}};
    const sMsFEProcFuseNCCConfig fuseNcc = {};
    FuseConfig(&fuse);
    FuseNCCConfig(&fuseNcc);
    FuseAlphaNormSet(false, kAlphaNorm);
    FuseWeightsSet(kUnit, kUnit);
    FuseMinDenWeightSet(kMinDen, 0);
    FuseOffsetSet(0, kFuseOffset);
    // LogFloat13(1.0f) is 0, so the register's zero here means a limit of 1.0, not an unset one.
    FuseInvStdMaxSet(static_cast<uint16_t>(LogFloat13(1.0f)));
    FuseParamPDSet(pd1, pd2);
    FuseParamNCCSet(ncc(0), kFuseNccModifier);

    const sMsFEProcMsFuseConfig ms = {{0, 1, 1, 0, 0, 0, 0, 0, 1, last, 0}};
    const sMsFEProcMsFuseNCCConfig msNcc = {};
    MsFuseConfig(&ms);
    MsFuseNCCConfig(&msNcc);
    MsFuseAlphaNormSet(false, kAlphaNorm);
    const uint16_t w[5] = {kUnit, kUnit, kUnit, kUnit, kUnit};
    MsFuseWeightsSet(w, w);
    MsFuseMinDenWeightSet(kMinDen, 0);
    const int32_t zero[3] = {};
    // Conversions 2 and 3 are fixed and written here; number 1 depends on the white balance and
    // comes from FuseProcess.
    MsFuseCSCSet(2, zero, kCsc2);
    MsFuseCSCSet(3, kCsc3Offsets, kCsc3);
    uint32_t pd1s[5], pd2s[5], nccs[5], mods[5];
    for (uint32_t l = 0; l < 5; ++l) {
        pd1s[l] = pd1, pd2s[l] = pd2;
        nccs[l] = ncc(l + 1);
        // The low half differs by level, the upper bits are shared: level 1 is 0x310000 | 1340 =
        // 0x31053C.
        mods[l] = kMsNccModifier | kNccModifier[l];
    }
    MsFuseParamPDSet(pd1s, pd2s);
    MsFuseParamNCCSet(nccs, mods);
}

namespace {
constexpr uint16_t kConfScale[16] = {128, 128, 181, 222, 384, 399, 413, 425, 437, 448, 458, 468, 478, 487, 495, 504};
constexpr uint16_t kConfFactor[16] = {4, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60};
// Bare mantissas, index 0 for the single-scale stage; FuseProcess adds the shift of 11 at bit 16.
constexpr uint32_t kPdMantA[kLevels] = {3072, 2816, 2816, 1280, 1280, 1280};
constexpr uint32_t kPdMant[kLevels] = {2560, 2560, 3456, 1536, 1536, 1152};
// The word MantShift20 yields for FuseInit's normal second PD pair: 10 * 1024 = 0x2800 with shift
// 8.
constexpr uint32_t kPd2 = 0x82800;
constexpr uint32_t kPoints = 33;

// Linear between the first abscissa not below v and its predecessor; the
// end values outside.
double Curve(const double* x, const double* y, uint32_t n, double v) {
    if (v <= x[0]) return y[0];
    // Reaching step i means v lies above x[i - 1], so the division below has a divisor above 0
    // even if two abscissas are equal.
    for (uint32_t i = 1; i < n; ++i)
        if (v <= x[i]) return y[i - 1] + (y[i] - y[i - 1]) * (v - x[i - 1]) / (x[i] - x[i - 1]);
    return y[n - 1];
}

// A factor from 1 to `top` as the resolution ratio goes from 0.8 to 1.
double RatioFactor(double r, double top) {
    if (r <= 0.8) return 1.0;
    if (r >= 1.0) return top;
    // A ratio of 0.9 with top 1.05 gives 1 + 0.1 * 0.05 / 0.2 = 1.025.
    return 1.0 + (r - 0.8) * (top - 1.0) / 0.2;
}

// The six noise scales by sensor, strength and fusion strength.
void AdjustScales(const CISPMSProcDrvRidez::sFuseFrame& f, bool modeA, double r, uint16_t strength, double s[kLevels]) {
    // The factors multiply up in sequence: the mode or sensor, the strength, the last level's own
    // cut, then the fusion strength. Mode A takes the place of the sensor's first factor, but the
    // later steps apply to it too.
    const uint32_t sensor = f.noise.sensorId;
    if (modeA) {
        for (uint32_t i = 0; i < kLevels; ++i) s[i] *= 0.35;
    } else if (sensor == 0x364) {
        for (uint32_t i = 0; i < 5; ++i) s[i] *= 0.6;
        s[5] *= 0.8;
    } else if (sensor == 0x414) {
        static constexpr double kX[4] = {1, 64, 128, 4096}, kY[4] = {1.0, 1.0, 0.9, 0.9};
        const double k = Curve(kX, kY, 4, CISPMSProcDrvRidez::TotalGain(f.noise));
        for (uint32_t i = 0; i < 4; ++i) s[i] *= k;
    } else if (sensor == 0x503) {
        for (uint32_t i = 0; i < kLevels; ++i) s[i] *= RatioFactor(r, 1.05);
    } else if (sensor == 0x514) {
        const double k = RatioFactor(r, 1.073333);
        // Indices 2 and 3 are held 1.05 lower at each ratio, so below 0.8 they shrink to 0.952
        // while the others keep 1.0.
        for (uint32_t i = 0; i < kLevels; ++i) s[i] *= i == 2 || i == 3 ? k / 1.05 : k;
    }
    // A strength of 128 is neutral and leaves 0.65; the last level then falls to 0.1625 on sensors
    // that take the 0.25 cut.
    for (uint32_t i = 0; i < kLevels; ++i) s[i] *= strength / 128.0 * 0.65;
    if (sensor == 0x603 || sensor == 0x372) s[5] *= 0.225;
    else if (sensor != 0x248) s[5] *= 0.25;
    if (!f.strengthFlag) return;
    // The factor for a level of 0 or below; it equals the curve's first ordinate, so the two join
    // without a step.
    double c = sensor == 0x372 ? 0.925 : 0.95;
    if (f.strengthLevel > 0) {
        static constexpr double kX[5] = {0.0, 0.25, 0.3, 0.7, 0.9}, kY[5] = {0.95, 0.95, 1.0, 1.0, 1.1};
        // A copy, since the sensor's lower first point cannot go into the constant table. A level
        // of 0.8 gives 1.0 + 0.1 * 0.1 / 0.2 = 1.05.
        double y[5];
        for (uint32_t i = 0; i < 5; ++i) y[i] = kY[i];
        if (sensor == 0x372) y[0] = 0.925;
        c = f.strengthLevel >= 0.9f ? 1.1 : Curve(kX, y, 5, f.strengthLevel);
    }
    if (c != 1.0)
        for (uint32_t i = 0; i < kLevels; ++i) s[i] *= c;
}
}  // namespace

void CISPMSProcDrvRidez::FuseProcess(const sFuseFrame& f, bool modeA, bool modeB, bool fixedAverage,
                                     uint32_t frameCount, bool noRatio, float gainDivisor, uint16_t invStdGain,
                                     uint16_t strength) {
    uint32_t dev[kPoints];
    // The table stays zero when there is no noise model or its lookup fails, and the frame is
    // still programmed.
    NoiseTable(f.noise, 1024, gainDivisor, dev);
    double r = 1.0;
    if (!noRatio && f.ratioFlag) {
        const double ref = static_cast<double>(f.reference[0]) * f.reference[1];
        // The ratio is linear, the root of the area ratio: a 3200 x 2400 window on a 4000 x 3000
        // reference gives sqrt(0.64) = 0.8. An empty reference counts as 1.0.
        r = ref > 0 ? sqrt(static_cast<double>(f.window[0]) * f.window[1] / ref) : 1.0;
    }
    sBTRGGB16 wb = {f.wbGains[0], f.wbGains[1], f.wbGains[2], f.wbGains[3]};
    uint16_t csc2[9] = {}, csc1[9] = {};
    float sf[kLevels] = {};
    // Without the maths instance the matrices, scales and inverse tables keep their zeros, which
    // LogFloat13 and the reciprocal below turn into 0x1000 words.
    AlgoMisc* maths = AlgoMisc::mpInstance;
    if (maths) {
        maths->CalcMsFEYcc2YccCSC2Coeff(&wb, csc2);
        maths->CalcMsFuseCSC1Coeff(&wb, csc1);
        maths->GetFusionStdScale(modeA, static_cast<float>(r), kLevels, sf);
    }
    // The fusion gain maths has no answer on this generation: unit gain and
    // noise scale.
    double g = 1.0;
    const float ns = 1.0f;
    double s[kLevels];
    for (uint32_t i = 0; i < kLevels; ++i) s[i] = sf[i];
    AdjustScales(f, modeA, r, strength, s);

    float fuseInv[kPoints] = {}, msInv[kPoints] = {};
    if (maths)
        maths->CalcFusioninvStdMemValue(dev, static_cast<float>(r), static_cast<float>(s[0]), invStdGain / 128.0f, ns,
                                        fuseInv, msInv);
    // 3482 is about 0.85 of kUnit.
    const uint16_t w = modeA && !modeB ? kUnit : 3482;
    uint16_t w0[5], w1[5];
    for (uint32_t i = 0; i < 5; ++i) w0[i] = kUnit, w1[i] = w;
    FuseWeightsSet(kUnit, w);
    MsFuseWeightsSet(w0, w1);

    const int32_t zero[3] = {};
    int16_t coef[9];
    // The maths hands out signed coefficients in unsigned words; the cast brings the sign back,
    // 0xFFFF becoming -1.
    for (uint32_t i = 0; i < 9; ++i) coef[i] = static_cast<int16_t>(csc2[i]);
    MsFeYcc2YccCSC2Set(zero, coef, zero);
    const int32_t clipMin[3] = {-65536, -65536, -65536};
    const uint16_t clipMax[3] = {65535, 65535, 65535};
    MsFeYcc2YccCSC2ClipSet(clipMin, clipMax);
    MsFeYcc2YccYSet(2, 0, csc2[4], 0);
    MsFeYcc2YccYClipSet(2, -65536, 0xFFFF);

    if (modeA) {
        const double first = static_cast<double>(f.exposure[0]) * f.noise.gains[0];
        // The second frame's exposure times gain over the first's: exposures of 400 and 100 at
        // equal gains give 4.0. A zero first product yields 1.0 in place of a division by 0.
        const double ratio = first > 0 ? static_cast<double>(f.exposure[1]) * f.noise.gains[1] / first : 1.0;
        g = modeB ? 1.0 : ratio * g;
    }
    // Saturates at 65535, just under 16.0. Fixed averaging forces unit gain, yet the gamma word
    // below still follows g: 4.0 gives 4^0.9 * 4096 = 14263.
    const uint16_t gain = fixedAverage ? kUnit : static_cast<uint16_t>(fmin(lround(g * 4096.0), 65535.0));
    const uint16_t gamma = static_cast<uint16_t>(fmin(lround(pow(g, 0.9) * 4096.0), 65535.0));
    FuseGainsSet(kUnit, gain), MsFuseGainsSet(kUnit, gain);
    FuseSecondGainGammaSet(gamma), MsFuseSecondGainGammaSet(gamma);
    FuseCoeffSet(static_cast<uint16_t>(lround(f.wbGains[1] / 4096.0 * 3566.0)), 4705, 3566);
    for (uint32_t i = 0; i < 9; ++i) coef[i] = static_cast<int16_t>(csc1[i]);
    MsFuseCSCSet(1, kCsc3Offsets, coef);
    const uint8_t patches[kLevels] = {0, 0, 0, 1, 1, 2}, flat[kLevels] = {};
    // Rewrites the size fields that FuseInit's configuration words left at 0.
    PatchSizeConfig(fixedAverage ? flat : patches);
    if (!fixedAverage) {
        const uint32_t* mant = modeA ? kPdMantA : kPdMant;
        uint32_t pd1[5], pd2[5];
        for (uint32_t l = 0; l < 5; ++l) pd1[l] = mant[l + 1] | 11u << 16, pd2[l] = kPd2;
        FuseParamPDSet(mant[0] | 11u << 16, kPd2);
        MsFuseParamPDSet(pd1, pd2);
    }
    uint32_t fuseWords[kPoints], msWords[kPoints];
    for (uint32_t k = 0; k < kPoints; ++k) fuseWords[k] = LogFloat13(fuseInv[k]), msWords[k] = LogFloat13(msInv[k]);
    FuseInvStdMemSet(fuseWords);
    MsFuseInvStdMemSet(msWords);
    uint16_t inv[5];
    // The registers take reciprocals: a scale of 0.5 becomes 2.0, word 0x80. A zero scale is
    // passed on as 0 and becomes 0x1000. Index 0 is absent because CalcFusioninvStdMemValue has
    // already taken it.
    for (uint32_t l = 0; l < 5; ++l)
        inv[l] = static_cast<uint16_t>(LogFloat13(s[l + 1] != 0 ? static_cast<float>(1.0 / s[l + 1]) : 0.0f));
    MsFuseInvStdScaleMaxSet(inv, static_cast<uint16_t>(LogFloat13(1.0f)));
    // Has to follow the weight writes above, which it overrides. With n = 3 the weights are 1024
    // and 3072, a running mean over four frames; n = 0 gives 4096 and 0. Truncation can lose a
    // unit (n = 2 gives 1365 + 2730 = 4095), and from n = 4096 on the first weight is 0.
    if (fixedAverage) {
        const uint64_t n = frameCount;  // n + 1 in 64 bits: no division by 0 at the top
        const uint16_t a = static_cast<uint16_t>(4096 / (n + 1)), b = static_cast<uint16_t>(4096 * n / (n + 1));
        for (uint32_t i = 0; i < 5; ++i) w0[i] = a, w1[i] = b;
        FuseWeightsSet(a, b);
        MsFuseWeightsSet(w0, w1);
    }
    SetMBNRConfScale(kConfScale), SetMsMBNRConfScale(kConfScale);
    SetMBNRConfFactor(kConfFactor), SetMsMBNRConfFactor(kConfFactor);
}
