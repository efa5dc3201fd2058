/*
 * Turns the readout geometry, light level, gains and colour gains of a frame into register words
 * for the crosstalk and correction stages. The combined generator computes the noise curve, has
 * the crosstalk stage write its tables, steps and start, then passes the curve to the correction
 * stage, which builds thresholds, four 5 x 5 kernels and weights. Words are updated in place, so
 * bits outside a written field, and fields skipped by an early return, keep their earlier values.
 */
#include <math.h>
#include <string.h>

#include "camera/hardware/phase_layouts/pdaf_isp_images.h"

namespace PDAF {
namespace ISP {
namespace {

constexpr uint32_t k26 = 0x3FFFFFF, k14 = 0x3FFF;

// The mask is given unshifted and also trims the value, so a negative number lands as two's
// complement of the field's width.
void setField(uint32_t& w, uint32_t mask, unsigned shift, uint32_t v) {
    w = (w & ~(mask << shift)) | (v & mask) << shift;
}
void setBit(uint32_t& w, unsigned bit, bool on) { setField(w, 1, bit, on ? 1 : 0); }

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

using Table = int32_t[25];
constexpr Table kBase = {-64, 0, 128, 0, -64, 0, 0, 0, 0, 0, 128, 0, 0, 0, 128, 0, 0, 0, 0, 0, -64, 0, 128, 0, -64};
constexpr Table kGreen = {11, -31, 11,  -31, 11, -31, 42,  62, 42,  -31, 11,  62, 0,
                          62, 11,  -31, 42,  62, 42,  -31, 11, -31, 11,  -31, 11};
constexpr Table kGreenBinnedA = {6,  -46, 33,  -15, 6,  -15, 19,  30, 6,   -15, 33,  92, 0,
                                 30, 33,  -46, 56,  92, 19,  -46, 6,  -46, 33,  -15, 6};
constexpr Table kBlue = {-64, 0,   128, 0, -64, -15, 0,   30,  0, -15, 128, 0,  0,
                         0,   128, -15, 0, 30,  0,   -15, -64, 0, 128, 0,   -64};
constexpr Table kIdentity = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr Table kTuned1K0 = {-9, 0, -10, 0, 0, 0, 35, 0, 60, 0, -7, 0, 178, 0, -10, 0, 0, 0, 25, 0, 0, 0, -6, 0, 0};
constexpr Table kTuned1K2 = {11, -3, 26,  -22, -4, -7, 0,  22, 0,  0,  48, 19, 137,
                             0,  40, -32, 0,   -7, 0,  -5, 0,  -3, 35, 0,  1};
constexpr Table kTuned1K3 = {0, 0, -8, 0, 0, 0, 25, 0, 7, 0, -12, 0, 171, 0, -18, 0, 58, 0, 41, 0, 0, 0, 0, 0, -8};

// Rounds halves away from zero, symmetrically for both signs: 2048 gives 1 and -2048 gives -1. A
// plain shift would round negative values downwards.
int32_t div12(int64_t v) { return static_cast<int32_t>(v >= 0 ? (v + 2048) >> 12 : -((2048 - v) >> 12)); }

// A quotient in 1/4096, so equal inputs give 4096; a zero denominator gives weight 0.
uint32_t ratio(uint32_t num, uint32_t den) { return den ? num * 4096u / den : 0; }

// One blended coefficient: the tuned table weighted by its site's colour
// weight, blended into the base table by Z.
int32_t coefficient(int32_t Z, int32_t tuned, uint32_t weight, int32_t base) {
    // With tuned 42, weight 2048, base 0 and Z 2048, t is 21 and the result 11. The clamp matches
    // the signed 12 bits a kernel word stores.
    const int64_t t = div12(static_cast<int64_t>(tuned) * weight);
    return clampi(div12(static_cast<int64_t>(Z) * t + static_cast<int64_t>(base) * (4096 - Z)), -2048, 2047);
}

// Makes an odd residue even by moving one unit into a coefficient, because the callers then split
// it in two halves and the division would drop a unit. A residue of 7 takes 1 here and 3 from each
// of the pair.
void nudge(int32_t& coeff, int32_t& acc) {
    if (acc & 1) {
        if (acc > 0) --coeff, --acc;
        else ++coeff, ++acc;
    }
}

void writeKernel(uint32_t* w, const int32_t* k) {
    for (unsigned i = 0; i < 25; ++i) setField(w[i], 0xFFF, 0, static_cast<uint32_t>(k[i]));
}

bool pairPattern(int32_t p) { return p == 2 || p == 5 || p == 6; }

}  // namespace

void FPX::GenTables(const SensorUnit* unit) {
    if (!unit) {
        memset(&w[kTable0], 0, 16 * kTableWords * sizeof w[0]);
        return;
    }
    const int16_t* x = &unit->nvm.xtalk[0][0][0][0];
    for (uint32_t i = 0; i < 16 * kTableWords; ++i) {
        // Keeps the low byte and repeats it in the three lower bytes, so -1 becomes 0xFFFFFF; the
        // top byte of the word stays as it was.
        const uint32_t b = static_cast<uint8_t>(x[i]);
        w[kTable0 + i] = (w[kTable0 + i] & 0xFF000000u) | b | b << 8 | b << 16;
    }
}

void FPX::Gen(const Sensor& sensor, const Input& in) {
    setBit(w[0], 0, in.enable && in.binX < 2 && in.binY < 2);
    setBit(w[0], 1, false);
    setBit(w[0], 2, true);
    if (in.loadTables) GenTables(sensor.unit);
    setField(w[kTen], 0xF, 0, 10);
    if (!sensor.descr) return;
    // Nine nodes span eight cells, so a cell is an eighth of the array, rounded up.
    const int64_t px = (sensor.descr->sizeX + 7) / 8, py = (sensor.descr->sizeY + 7) / 8;
    if (px <= 0 || py <= 0) return;
    // The step per read-out pixel is in 1/2^26 of a cell, the start in 1/1024. For a width of 4000
    // a cell is 500 pixels, and x = 1000 starts at 2048, two cells in.
    setField(w[kStepX], k26, 0, static_cast<uint32_t>((static_cast<int64_t>(in.binX) << 26) / px));
    setField(w[kStepY], k26, 0, static_cast<uint32_t>((static_cast<int64_t>(in.binY) << 26) / py));
    setField(w[kStart], k14, 0, static_cast<uint32_t>((static_cast<int64_t>(in.x) * 1024) / px));
    setField(w[kStart], k14, 16, static_cast<uint32_t>((static_cast<int64_t>(in.y) * 1024) / py));
}

int FPC::GetTuning(const Sensor& sensor, int, int, int binX, int binY, uint8_t) {
    if (!sensor.descr || binX != 2 || binY != 2) return 0;
    return sensor.descr->pixelPattern == 5 ? 1 : sensor.descr->pixelPattern == 6 ? 2 : 0;
}

void FPC::Gen(const Sensor& sensor, const Input& in, const unsigned* nc) {
    const int32_t pattern = sensor.descr ? sensor.descr->pixelPattern : 0;
    const int e = GetTuning(sensor, in.rect.x, in.rect.y, in.binX, in.binY, in.inputMode);
    const bool classA = pattern == 1 || pattern == 3 || pattern == 4;
    const bool binned = in.binX > 1 || in.binY > 1, on = in.enable != 0;
    uint32_t& c = w[0];
    setBit(c, 0, false);
    setBit(c, 1, on);
    setBit(c, 2, on);
    setBit(c, 3, true);
    setBit(c, 4, binned);
    setBit(c, 5, !binned && !pairPattern(pattern));
    setBit(c, 6, !binned && !pairPattern(pattern));
    setBit(c, 7, false);
    setBit(c, 8, false);
    setBit(c, 9, on);
    setBit(c, 10, true);
    setBit(c, 11, false);
    setBit(c, 12, true);
    if (in.binX == 1 && in.binY == 1) {
        setField(c, 0xFF, 13, 0);
    } else if (in.binX == 2 && in.binY == 2) {
        static constexpr uint32_t kSites[4] = {0x7B, 0xDE, 0xED, 0xB7};
        // A larger input mode leaves the field as an earlier call set it.
        if (in.inputMode <= 3) setField(c, 0xFF, 13, kSites[in.inputMode]);
    } else {
        setField(c, 0xFF, 13, 0xFF);
    }
    setField(c, 3, 21, binned ? 3 : 1);
    // Threshold curve over the signal level, floored in the dark.
    const float lux = static_cast<float>(in.lux);
    // The floor falls from 65535 at a light level of 1 or less to 1 at 5 and above; level 3 gives
    // 32768.
    const float f = clampf((lux - 1) * 0.25f, 0, 1), floor = f + (1 - f) * 65535.0f;
    for (unsigned k = 0; k < 33; ++k) {
        // Takes every second entry, so the curve passed in must hold 65 values.
        float v = static_cast<float>(nc[2 * k]) * 2.5f + 0.5f;
        v = clampf(v > floor ? v : floor, 0, 65535);
        setField(w[kCurve + k], 0xFFFF, 0, static_cast<uint32_t>(v));
    }
    const float G = ((static_cast<float>(in.digitalGain) / 256.0f) * in.g1 / 256.0f) * in.g0 / 256.0f;
    // Gains are in 1/256. Up to a total gain of 8 this is at least 1, at 12 it is 0.5, and from 16
    // on it is zero or less.
    const float t = (16 - G) / 8;
    uint32_t* K[4] = {&w[kKernels], &w[kKernels + 25], &w[kKernels + 50], &w[kKernels + 75]};
    if (e == 1 || e == 2) {
        int32_t k0[25], k2[25], k3[25];
        for (unsigned i = 0; i < 25; ++i) {
            // Pattern 6 reads the tables backwards, which turns each kernel by 180 degrees.
            const unsigned at = e == 1 ? i : 24 - i;
            k0[i] = kTuned1K0[at], k2[i] = kTuned1K2[at], k3[i] = kTuned1K3[at];
        }
        writeKernel(K[0], k0);
        writeKernel(K[1], kIdentity);
        writeKernel(K[2], k2);
        writeKernel(K[3], k3);
    } else {
        const float u = clampf((lux - 10) / 10, 0, 1);
        // Z runs from 0, pure base table, to 4096, pure tuned table. Light level 15 at gain 12
        // gives 0.5 x 0.5, so 1024.
        const int32_t Z = static_cast<int32_t>(u * clampf(t, 0, 1) * 4096 + 0.5f);
        const uint32_t green = in.green;
        // Kernel 0, centred on green.
        const int32_t* tunedG = !binned ? kGreen : classA ? kGreenBinnedA : kBase;
        // Residues start at minus their target: the green coefficients must sum to 256, which is
        // unity, and red and blue to 0 each. The base table alone already meets this.
        int32_t k0[25], accG = -256, accR = 0, accB = 0;
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 5; ++col) {
                const int i = 5 * r + col;
                const bool g = (r & 1) == (col & 1), red = !(r & 1) && (col & 1);
                const uint32_t wt = g ? 4096u : red ? ratio(in.red, green) : ratio(in.blue, green);
                k0[i] = coefficient(Z, tunedG[i], wt, kBase[i]);
                (g ? accG : red ? accR : accB) += k0[i];
            }
        // Red is balanced on the centre's left and right neighbours, blue above and below, and
        // green on the centre itself.
        nudge(k0[11], accR);
        k0[11] -= accR / 2, k0[13] -= accR / 2;
        nudge(k0[17], accB);
        k0[7] -= accB / 2, k0[17] -= accB / 2;
        k0[12] -= accG;
        int32_t k3[25];
        // Transposing moves the red weights from beside the centre to above and below it, where
        // red lies around the other green site of a Bayer pattern.
        for (int r = 0; r < 5; ++r)
            for (int col = 0; col < 5; ++col) k3[5 * r + col] = k0[5 * col + r];
        writeKernel(K[0], k0);
        writeKernel(K[1], kIdentity);
        writeKernel(K[3], k3);
        if (classA) {
            writeKernel(K[2], kIdentity);
        } else {
            // Kernel 2, centred on blue.
            const uint32_t blue = in.blue;
            const int32_t* tunedB = binned ? kBase : kBlue;
            int32_t k2[25];
            accG = 0, accR = 0, accB = -256;
            for (int r = 0; r < 5; ++r)
                for (int col = 0; col < 5; ++col) {
                    const int i = 5 * r + col;
                    const bool b = !(r & 1) && !(col & 1), red = (r & 1) && (col & 1);
                    const uint32_t wt = b ? 4096u : red ? ratio(in.red, blue) : ratio(green, blue);
                    k2[i] = coefficient(Z, tunedB[i], wt, kBase[i]);
                    (b ? accB : red ? accR : accG) += k2[i];
                }
            nudge(k2[6], accR);
            k2[6] -= accR / 2, k2[18] -= accR / 2;
            nudge(k2[2], accB);
            k2[2] -= accB / 2, k2[22] -= accB / 2;
            // Green is split between the sites above and below the centre, and the sign of the
            // blue residue picks which takes the odd unit. Blue must therefore be evened first.
            if (accG & 1) {
                if (accB < 1) ++k2[17], ++accG;
                else --k2[7], --accG;
            }
            k2[7] -= accG / 2, k2[17] -= accG / 2;
            writeKernel(K[2], k2);
        }
    }
    // Light-and-gain weight.
    const float up = clampf((lux - 5) / 5, 0, 1), tp = clampf(t, 0, 1);
    // Runs from -1 in the dark or at high gain to 0.25 at a light level of 10 or more and gain up
    // to 8, stored as -8191 to 2048.
    const float wv = 0.25f * up * tp - (1 - up * tp);
    const int32_t wq = clampi(static_cast<int32_t>(lroundf(wv * 8191)), -8192, 8191);
    setField(w[kWeight], k14, 0, static_cast<uint32_t>(wq));
    setField(w[kWeight], k14, 16, 0);
    setField(w[135], 0x7FF, 0, 0);
    uint32_t code = 0;
    if (in.lightCode || (sensor.descr && sensor.descr->id >= 0 && sensor.descr->id <= 5)) {
        const float B = lux / 100 < 1 ? lux / 100 : 1;
        // Blends from 5 in darkness to 25 at a light level of 100 and above; level 50 gives 15.
        code = static_cast<uint32_t>(clampi(static_cast<int32_t>(25 * B + 5 * (1 - B) + 0.5f), 0, 63));
    }
    setField(w[kLight], 0x3F, 0, code);
    for (uint32_t i = 137; i < 142; ++i) setField(w[i], 0xFF, 0, 0);
    // Must stay last, since it overrides the light code and control bits written earlier,
    // including two that follow the enable input.
    if (e == 1 || e == 2) {
        setField(w[kLight], 0x3F, 0, 15);
        setBit(c, 2, false);
        setBit(c, 9, false);
        setBit(c, 12, false);
    }
}

void PDC::Gen(const Sensor& sensor, const Input& in) {
    // Filled first because the correction stage reads this curve in the final call.
    NoiseCurve(in.noise[0], in.noise[1], in.noise[2], in.g0, in.g1, in.binX, in.binY, in.step, noise);
    fpx.Gen(sensor, {in.rect.x, in.rect.y, in.binX, in.binY, in.fpxEnable, 1});
    FPC::Input f = {};
    f.rect = in.rect;
    f.binX = in.binX, f.binY = in.binY;
    f.inputMode = in.inputMode;
    f.lux = in.lux;
    f.g0 = in.g0, f.g1 = in.g1;
    f.digitalGain = in.digitalGain;
    f.red = in.red, f.green = in.green, f.blue = in.blue;
    f.enable = in.fpcEnable;
    f.lightCode = 0;
    fpc.Gen(sensor, f, noise);
}

}  // namespace ISP
}  // namespace PDAF
