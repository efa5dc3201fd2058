// The defect-pixel block's per-frame settings (see the header).
#include "camera/algorithms/dpc/dpc_settings.h"
#include <string.h>
#include <algorithm>

#include "camera/hardware/engine/driver/Ridez/raw_scale_drv.h"

namespace dpc {
namespace {

using Kernel = int32_t[kKernel];

// Kernels in 1/65536, window row by window row (5, 5, 4, 5, 5 neighbours).
constexpr Kernel kT[5] = {
    {-5461, -5461, -5461, -5461, -5461, -5461, 27307, 10923, 27307, -5461, -5461, 10923,
     10923, -5461, -5461, 27307, 10923, 27307, -5461, -5461, -5461, -5461, -5461, -5461},
    {5461,  -10923, 10923,  -10923, 5461,  -10923, 0,      21845, 0,      -10923, 10923,  21845,
     21845, 10923,  -10923, 0,      21845, 0,      -10923, 5461,  -10923, 10923,  -10923, 5461},
    {-2731, -2731, -2731, -2731, -2731, -2731, 21845, 5461,  21845, -2731, -2731, 5461,
     5461,  -2731, -2731, 21845, 5461,  21845, -2731, -2731, -2731, -2731, -2731, -2731},
    {5461,  -5461, 10923, -5461, 5461,  -5461, 0,     10923, 0,     -5461, 10923, 10923,
     10923, 10923, -5461, 0,     10923, 0,     -5461, 5461,  -5461, 10923, -5461, 5461},
    {8192, 0, 8192, 0, 8192, 0, 0, 0, 0, 0, 8192, 0, 0, 8192, 0, 0, 0, 0, 0, 8192, 0, 8192, 0, 8192},
};

// The white-balance ratio each position of a set is scaled by.
constexpr uint8_t kRatioOf[kColours][kKernel] = {
    {6, 0, 6, 0, 6, 1, 6, 1, 6, 1, 6, 0, 0, 6, 1, 6, 1, 6, 1, 6, 0, 6, 0, 6},  // Gr
    {6, 2, 6, 2, 6, 2, 4, 2, 4, 2, 6, 2, 2, 6, 2, 4, 2, 4, 2, 6, 2, 6, 2, 6},  // R
    {6, 3, 6, 3, 6, 3, 5, 3, 5, 3, 6, 3, 3, 6, 3, 5, 3, 5, 3, 6, 3, 6, 3, 6},  // B
    {6, 1, 6, 1, 6, 0, 6, 0, 6, 0, 6, 1, 1, 6, 0, 6, 0, 6, 1, 6, 1, 6, 1, 6},  // Gb
};
// Each window row reversed; the row order reversed.
constexpr uint8_t kRowsMirrored[kKernel] = {4,  3,  2,  1,  0,  9,  8,  7,  6,  5,  13, 12,
                                            11, 10, 18, 17, 16, 15, 14, 23, 22, 21, 20, 19};
// Both maps are their own inverses, and applying both turns the window by half: position 0 goes to
// 19, then to 23, which is kKernel - 1 - 0.
constexpr uint8_t kRowsFlipped[kKernel] = {19, 20, 21, 22, 23, 14, 15, 16, 17, 18, 10, 11,
                                           12, 13, 5,  6,  7,  8,  9,  0,  1,  2,  3,  4};

// The span between the two totals is 8192, so the shift by 5 in KernelWeight turns it into a
// weight of at most 256.
constexpr uint32_t kLowGainTotal = 8192, kZeroWeightTotal = 0x4000;

// Rounds a 16.16 value to the nearest integer and keeps the low 16 bits. A negative result
// survives as two's complement: -5461 * 256 gives 0xffeb, which a cast to int16_t reads as -21.
uint16_t rnd(int64_t x) { return static_cast<uint16_t>((x + 0x8000) >> 16); }

template <typename T>
T at(const uint8_t* p, size_t offset) {
    // Copied bytewise, so the offset needs no alignment. The length is not checked here; FrameRead
    // does that before its first call.
    T v;
    memcpy(&v, p + offset, sizeof v);
    return v;
}

// The pattern form: the green kernel's inner ring spread by W, the
// others' near neighbours from the sums P and Q of their own set.
void Derive(const int32_t* s0, const int32_t* s1, int32_t* e, int32_t* f) {
    // Sum of the four diagonal neighbours of the centre, taken from the green kernel only.
    const int32_t w = s0[6] + s0[8] + s0[15] + s0[17];
    const int32_t* from[2] = {s0, s1};
    int32_t* to[2] = {e, f};
    for (int k = 0; k < 2; ++k) {
        const int32_t* s = from[k];
        int32_t* d = to[k];
        // P and Q are each split into a quarter and three quarters, so a pair keeps its sum to
        // within the shift's rounding down. P = -10922 gives -2731 and -8192.
        const int32_t p = s[1] + s[3], q = s[11] + s[12];
        const int32_t p1 = p >> 2, p3 = (3 * p) >> 2, q1 = q >> 2, q3 = (3 * q) >> 2;
        for (uint32_t j : {0u, 2u, 4u, 10u, 13u, 19u, 21u, 23u, 6u, 8u, 15u, 17u}) d[j] = s[j];
        // The first set takes the larger share on the opposite side from the second; the same swap
        // recurs in the pairs 11/12 and 20/22.
        d[1] = k == 0 ? p3 : p1, d[3] = k == 0 ? p1 : p3;
        d[5] = d[9] = p1;
        d[7] = q1;
        d[11] = k == 0 ? q3 : q1, d[12] = k == 0 ? q1 : q3;
        d[14] = d[18] = p3;
        d[16] = q3;
        d[20] = k == 0 ? p3 : p1, d[22] = k == 0 ? p1 : p3;
    }
    // Must follow the loop, which has copied the old ring into e. The shares 4, 1, 11 and 4
    // twentieths add up to W again, apart from truncation.
    e[6] = w / 5, e[8] = w / 20, e[15] = 11 * w / 20, e[17] = w / 5;
}

// White-balance ratio in 1/256, so equal gains give 256. A zero divisor gives 0, which clears the
// kernel places scaled by it.
int32_t ratio(uint32_t num, uint32_t den) { return den ? static_cast<int32_t>(num * 256 / den) : 0; }

}  // namespace

// The last field read ends exactly at kFrameBytes, so this one length test covers every offset
// below. On false, *f is left as it was.
bool FrameRead(const uint8_t* r, size_t bytes, sFrame* f) {
    if (!r || !f || bytes < kFrameBytes) return false;
    f->lux = at<uint16_t>(r, 16388);
    f->exposure = at<uint32_t>(r, 16400);
    for (uint32_t i = 0; i < 4; ++i) f->gain[i] = at<uint16_t>(r, 16408 + 2 * i);
    f->frame = at<uint32_t>(r, 16416);
    for (uint32_t i = 0; i < 4; ++i) f->wb[i] = at<uint16_t>(r, 16424 + 2 * i);
    // Reduced to 0 or 1 because KernelWeight uses it as a shift count.
    f->pattern = r[16435] ? 1 : 0;
    f->sensorId = at<uint32_t>(r, 16440);
    f->firstPixel = at<uint32_t>(r, 16444);
    f->second = static_cast<uint16_t>(at<uint32_t>(r, 16392));
    f->value8 = at<uint32_t>(r, 16396);
    f->value12 = at<uint32_t>(r, 16404);
    return true;
}

void NoiseCurve(const uint32_t knees[kKnees], int32_t out[kPoints]) {
    constexpr int64_t kKneeStep = 256;
    for (uint32_t i = 0; i < kPoints; ++i) {
        const int64_t v = 32 * int64_t{i};
        // A point on a knee belongs to the segment below it, so v = 1024 uses segment 3 and
        // knees[4] is the last one read. For i = 20, v is 640 and the segment is 2, halfway
        // between knees[2] and knees[3].
        const uint32_t seg = v == 0 ? 0 : static_cast<uint32_t>((v - 1) / kKneeStep);
        const int64_t lo = seg * kKneeStep, n0 = knees[seg], n1 = knees[seg + 1];
        out[i] = static_cast<int32_t>(n0 + (n1 - n0) * (v - lo) / kKneeStep);
    }
}

void ThresholdsMake(const int32_t n[kPoints], uint8_t mode, bool pattern, sSettings* s) {
    constexpr uint16_t kFlat1 = 1536, kRampEnd = 2560, kFloor4 = 3584, kOpen = 65535;
    for (uint32_t i = 0; i < kPoints; ++i) {
        uint16_t b1 = kFlat1;
        // The ramp rises 128 a point, 1664 at point 9, and would reach kRampEnd at point 16, so it
        // joins the flat end without a step.
        if (mode == 2) b1 = i <= 8 ? kFlat1 : i >= 16 ? kRampEnd : static_cast<uint16_t>(kFlat1 + 128 * (i - 8));
        // Listed in block order. The noise is 16.16 and is multiplied before rounding, so no
        // fraction is lost early: 32 << 16 times 4 gives 128.
        const uint16_t b[kBlocks] = {0,
                                     b1,
                                     rnd(int64_t{n[i]} * (pattern ? 2 : 4)),
                                     0,
                                     kFloor4,
                                     rnd(int64_t{n[i]} * 5),
                                     i < 3 ? kOpen : rnd(int64_t{n[i]} * 5)};
        for (uint32_t c = 0; c < kColours; ++c) {
            for (uint32_t k = 0; k < 6; ++k) s->thresholds[k][c][i] = b[k];
            // Block 6 is stored apart from the others, behind the kernels in the record.
            s->threshold6[c][i] = b[6];
        }
    }
}

uint32_t KernelWeight(const sFrame& f, uint16_t lowLightLux, bool* lowGainPair) {
    const uint64_t d = uint64_t{f.gain[2]} << f.pattern;
    // With 256 as unit gain, three unit gains give 256. The product is formed in 64 bits and
    // capped at 0xffff.
    const uint32_t t = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{f.gain[0]} * f.gain[1] * d) >> 16, 0xffff));
    *lowGainPair = false;
    // The tests run in priority order: gain 1 decides first, then the total, then the light. Gain
    // 300 gives 212, and from 512 on the weight is 0.
    if (f.gain[1] > 256) return f.gain[1] <= 511 ? 512u - f.gain[1] : 0u;
    if (t > kLowGainTotal) return t <= kZeroWeightTotal ? (kZeroWeightTotal - t) >> 5 : 0u;
    if (f.lux < lowLightLux) return f.lux * 256u / 5u;
    *lowGainPair = true;
    // The clamp keeps the result within 0-256: gain 256 gives 1792 / 7 = 256, 1024 gives 146, and
    // 2048 or more gives 0.
    return (2048u - std::min<uint32_t>(std::max<uint32_t>(f.gain[0], 256), 2048)) / 7u;
}

void CoefficientsMake(const sFrame& f, uint16_t lowLightLux, uint8_t mode, sSettings* s) {
    bool lowGain = false;
    const int64_t h = KernelWeight(f, lowLightLux, &lowGain);
    // The two cases meet at kernels 2 and 3: the low-gain blend ends there at weight 0, the other
    // starts there at weight 256.
    const Kernel& a0 = kT[lowGain ? 0 : 2];
    const Kernel& a1 = kT[lowGain ? 1 : 3];
    const Kernel& b0 = kT[lowGain ? 2 : 4];
    const Kernel& b1 = kT[lowGain ? 3 : 4];
    Kernel s0, s1;
    for (uint32_t j = 0; j < kKernel; ++j) {
        // Adding 128 rounds to nearest; weights 0 and 256 return the table values unchanged.
        s0[j] = static_cast<int32_t>((h * a0[j] + (256 - h) * b0[j] + 128) >> 8);
        s1[j] = static_cast<int32_t>((h * a1[j] + (256 - h) * b1[j] + 128) >> 8);
    }
    Kernel set[kColours];  // Gr, R, B, Gb
    if (!f.pattern) {
        memcpy(set[0], s0, sizeof s0), memcpy(set[3], s0, sizeof s0);
        memcpy(set[1], s1, sizeof s1), memcpy(set[2], s1, sizeof s1);
    } else {
        Kernel e, g;
        Derive(s0, s1, e, g);
        const bool direct = f.firstPixel == 1 || f.firstPixel == 2;
        for (uint32_t j = 0; j < kKernel; ++j) {
            // In both cases r equals 23 - m, so B and Gb are the half-turned forms of R and Gr.
            // Without direct, j = 6 reads e[8] for Gr and e[15] for Gb.
            const uint32_t m = direct ? j : kRowsMirrored[j], r = direct ? kKernel - 1 - j : kRowsFlipped[j];
            set[0][j] = e[m], set[1][j] = g[m], set[2][j] = g[r], set[3][j] = e[r];
        }
    }
    // Index 2 (Gb) is not used; both greens are balanced by Gr.
    const uint32_t R = f.wb[0], Gr = f.wb[1], B = f.wb[3];
    // The order must match the indices in kRatioOf; entry 6 is unity, for neighbours left
    // unscaled.
    const int32_t q[7] = {ratio(R, Gr), ratio(B, Gr), ratio(Gr, R), ratio(Gr, B), ratio(B, R), ratio(R, B), 256};
    for (uint32_t k = 0; k < kColours; ++k) {
        // A 1/65536 coefficient times a 1/256 ratio, rounded by 16 bits, leaves 1/256 units: 27307
        // at unity becomes 107.
        for (uint32_t j = 0; j < kKernel; ++j)
            s->kernel[k][j] = static_cast<int16_t>(rnd(int64_t{set[k][j]} * q[kRatioOf[k][j]]));
        s->mode[k] = mode;
    }
}

void ConfigurationSet(bool storedDefects, sSettings* s) {
    constexpr uint8_t kShift = 5, kWeight = 7;
    memset(s->shift, kShift, sizeof s->shift);
    memset(s->weight, kWeight, sizeof s->weight);
    memset(s->mask, 0xFF, sizeof s->mask);
    s->zero = 0;
    // Reads s->entries, so the count must be in place before this call.
    s->control = s->entries != 0 || storedDefects ? kControlDefects : kControlNoDefects;
}

// Leaves entries, untouched and frame as the caller set them.
void FrameSettingsMake(const sFrame& f, const uint32_t knees[kKnees], uint8_t thresholdMode, uint8_t kernelMode,
                       uint16_t lowLightLux, bool storedDefects, sSettings* s) {
    int32_t noise[kPoints];
    NoiseCurve(knees, noise);
    ThresholdsMake(noise, thresholdMode, f.pattern != 0, s);
    CoefficientsMake(f, lowLightLux, kernelMode, s);
    ConfigurationSet(storedDefects, s);
}

bool OutputSettingsRead(const uint8_t* output, size_t bytes, sSettings* s) {
    // Asks for a whole output, list included, though only the part behind the list is copied.
    if (!output || !s || bytes < sizeof(sOutput)) return false;
    memcpy(s, output + offsetof(sOutput, s), sizeof *s);
    return true;
}

// Both sides' places, checked once: the raw scaler reads from the first
// table on, so the three leading words need no place of their own.
static_assert(offsetof(sSettings, thresholds) == offsetof(sRawProcDPCRiloSettings, tables) &&
              offsetof(sSettings, shift) == offsetof(sRawProcDPCRiloSettings, nibbles) &&
              offsetof(sSettings, kernel) == offsetof(sRawProcDPCRiloSettings, thresholds) &&
              offsetof(sSettings, threshold6) == offsetof(sRawProcDPCRiloSettings, last) &&
              offsetof(sSettings, untouched) == offsetof(sRawProcDPCRiloSettings, trailing) &&
              sizeof(sRawProcDPCRiloSettings) <= offsetof(sSettings, frame));

void RawScalerSettings(const sSettings& s, sRawProcDPCRiloSettings* out) {
    // Copies the leading bytes only; the size assertion above keeps the copy short of the frame
    // number. A null out does nothing.
    if (out) memcpy(out, &s, sizeof *out);
}

}  // namespace dpc
