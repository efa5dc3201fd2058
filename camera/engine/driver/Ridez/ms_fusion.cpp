// Fusion's start values: the single-scale stage and the five pyramid
// levels, with their parameter words in the block's number formats.
#include <math.h>

#include "camera/engine/driver/Ridez/ms_proc_drv.h"

namespace {
constexpr uint32_t kLevels = 6;  // index 0 the single-scale stage, 1-5 the pyramid's levels
constexpr int16_t kCsc2[9] = {4704, 1, 5743, 4705, -1408, -2924, 4702, 7260, 1};
constexpr int16_t kCsc3[9] = {1066, 2094, 406, -691, -1356, 2048, 2048, -1715, -333};
constexpr int32_t kCsc3Offsets[3] = {8448, 32768, 32768};
constexpr uint32_t kNccModifier[5] = {1340, 898, 602, 403, 270};
constexpr uint32_t kFuseNccModifier = 0x31029B, kMsNccModifier = 0x310000;
constexpr uint16_t kUnit = 4096, kAlphaNorm = 0x4000, kMinDen = 4, kFuseOffset = 0x2100;
constexpr int kPdShift = 8, kNccShift = 4;

// Each Mant and Base pair becomes one parameter word through MantShift20. Index 0 of the ncc
// arrays belongs to the single-scale stage.
struct sStart {
    double pdMant, pdBase, pd2Mant, pd2Base, nccMant[kLevels], nccBase[kLevels];
};

sStart start(bool lowLight) {
    sStart s = {3.0, 2.0, 10.0, 1.0, {0.03, 0.03, 0, 0, 0, 0}, {40, 40, 400, 400, 400, 400}};
    if (!lowLight) return s;
    s.pdMant = s.pd2Mant = 63.0;
    s.pdBase = s.pd2Base = 0.1;
    for (uint32_t i = 0; i < kLevels; ++i) s.nccMant[i] = 1.0, s.nccBase[i] = 0.1;
    return s;
}
}  // namespace

uint32_t CISPMSProcDrvRidez::LogFloat13(float x) {
    // Written as a negated test so that NaN is caught along with zero and negatives. The result,
    // 0x1000, is exponent -32 with a zero mantissa, the lowest the format holds.
    if (!(x > 0)) return 0x1000;
    const int e = static_cast<int>(floor(log2(static_cast<double>(x))));
    // The fraction above the leading one, in 128ths and cut off, not rounded. For 6.0 the exponent
    // is 2 and the fraction 0.5, so m is 64 and the word is 0x140.
    const int m = static_cast<int>((static_cast<double>(x) / ldexp(1.0, e) - 1.0) * 128.0);
    const int clamped = e < -32 ? -32 : e > 31 ? 31 : e;
    return (static_cast<uint32_t>(clamped) & 0x3F) << 7 | (static_cast<uint32_t>(m) & 0x7F);
}

uint32_t CISPMSProcDrvRidez::MantShift20(double a, double b, int k) {
    const long mant = lround(a);
    // The base counts only as its nearest power of two. For a mantissa of 3072, base 2 and k 8,
    // the shift is 1 + 8 = 9 and the word 0x90C00. A base of 0.1 gives -3 + 8 = 5. A base that is
    // not positive has no logarithm, so k stands alone.
    const long shift = b > 0 ? lround(log2(b)) + k : k;
    return (static_cast<uint32_t>(mant) & 0xFFFF) | (static_cast<uint32_t>(shift) & 0xF) << 16;
}

void CISPMSProcDrvRidez::FuseInit(bool lowLight) {
    const sStart s = start(lowLight);
    const uint32_t pd1 = MantShift20(1024 * s.pdMant, s.pdBase, kPdShift);
    const uint32_t pd2 = MantShift20(1024 * s.pd2Mant, s.pd2Base, kPdShift);
    auto ncc = [&](uint32_t i) { return MantShift20(32768 * s.nccMant[i], s.nccBase[i], kNccShift); };
    // This flag goes into both the single-scale and the pyramid configuration, so the two stages
    // switch together with low light.
    const uint8_t last = lowLight ? 0 : 1;
    const sMsFEProcFuseConfig fuse = {{0, 1, 1, 0, 1, last}};
    const sMsFEProcFuseNCCConfig fuseNcc = {};
    FuseConfig(&fuse);
    FuseNCCConfig(&fuseNcc);
    FuseAlphaNormSet(false, kAlphaNorm);
    FuseWeightsSet(kUnit, kUnit);
    FuseMinDenWeightSet(kMinDen, 0);
    FuseOffsetSet(0, kFuseOffset);
    // 1.0 has exponent 0 and no fraction, so the word written is 0.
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
    MsFuseCSCSet(2, zero, kCsc2);
    MsFuseCSCSet(3, kCsc3Offsets, kCsc3);
    uint32_t pd1s[5], pd2s[5], nccs[5], mods[5];
    for (uint32_t l = 0; l < 5; ++l) {
        pd1s[l] = pd1, pd2s[l] = pd2;
        // Skips index 0, the single-scale stage's. In normal light the first level gets 0x903D7
        // (0.03 * 32768 rounds to 983, shift 5 + 4), and the other four have a zero mantissa,
        // giving 0xD0000.
        nccs[l] = ncc(l + 1);
        // The common part has its low 16 bits clear, so the OR just places the level's own value
        // there: 1340 gives 0x31053C for the first level.
        mods[l] = kMsNccModifier | kNccModifier[l];
    }
    MsFuseParamPDSet(pd1s, pd2s);
    MsFuseParamNCCSet(nccs, mods);
}
