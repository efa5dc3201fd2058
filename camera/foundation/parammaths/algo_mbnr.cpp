// The noise reducer's coefficients: the inverse colour conversions into its
// luma/chroma space, its Gaussian kernels (6-bit weights by squared
// distance) and its tables of inverse noise deviations in the compact
// exponent/fraction word.
#include <math.h>
#include <string.h>

#include "camera/foundation/parammaths/algo_mbnr.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/parammaths/algo_templates.h"

namespace mbnr {

int16_t Fixed412(float v) {
    const float p = v * 4096.0f;
    // Adding half with p's own sign before the truncating cast rounds away from zero: p = -1.5
    // becomes -2.0 and gives -2.
    const double r = p > 0 ? static_cast<double>(p) + 0.5 : static_cast<double>(p) - 0.5;
    // Past the 32-bit range the narrowing would be undefined; the 16 bits
    // of such a value are meaningless either way.
    if (!(r > -2147483648.0 && r < 2147483648.0)) return 0;
    return static_cast<int16_t>(static_cast<int32_t>(r));
}

uint32_t EncodeInvStd(float q, uint32_t fractionBits) {
    // A quotient of 0 (an infinite deviation), a zero deviation's infinity
    // and anything not a positive number read as the smallest inverse
    // deviation: exponent -32, fraction 0.
    if (!(q > 0.0f) || !isfinite(q)) return kSmallest;
    int e = static_cast<int>(floorf(log2f(q)));
    if (e < -32) return kSmallest;
    // For q = 0.75 with 7 fraction bits, e is -1, m is 0.75 x 2 - 1 = 0.5 and f is 64, so the word
    // is 0x3F0040.
    const float m = q * exp2f(static_cast<float>(-e)) - 1.0f;
    uint32_t f = static_cast<uint32_t>(m * static_cast<float>(1u << fractionBits));
    const uint32_t top = (1u << fractionBits) - 1;
    if (f > top) f = top;
    // The exponent field is six bits of two's complement, where 32 would read back as -32, so
    // larger exponents are held at 31.
    if (e > 31) e = 31;
    return (static_cast<uint32_t>(e) & 0x3Fu) << 16 | f;
}

void FullKernel(int8_t* k, int8_t centre, const int8_t w[5]) {
    // w: the weights at squared distances 1, 2, 4, 5, 8.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            // Only 0, 1, 2, 4, 5 and 8 can occur, so the default case is the centre alone. dx =
            // -1, dy = 2 gives 5 and puts w[3] at k[21].
            const int d = dx * dx + dy * dy;
            int8_t v = centre;
            switch (d) {
                case 1: v = w[0]; break;
                case 2: v = w[1]; break;
                case 4: v = w[2]; break;
                case 5: v = w[3]; break;
                case 8: v = w[4]; break;
                default: break;
            }
            k[(dy + 2) * 5 + dx + 2] = v;
        }
}

}  // namespace mbnr

namespace {

constexpr float kQ12 = 4096.0f;
constexpr int kDistances[5] = {1, 2, 4, 5, 8};

// The 33-level luma grid of the generation's tables.
constexpr float kLumaGrid[mbnr::kLevels] = {
    0,    128,  256,  384,  512,   640,   768,   896,   1024,  1280,  1536,  1792,  2048,  2560,  3072,  3584, 4096,
    5120, 6144, 7168, 8192, 10240, 12288, 14336, 16384, 20480, 24576, 28672, 32768, 40960, 49152, 57344, 65536};

void Inverse412(const float* m, int16_t* out) {
    float src[9], inv[9];
    memcpy(src, m, sizeof src);
    Get3x3MatrixInverse(src, inv);
    for (int i = 0; i < 9; ++i) out[i] = mbnr::Fixed412(inv[i]);
}

// Piecewise-linear through (x, y), the end segments extended.
float Polyline(const float* x, const float* y, int n, float v) {
    int i = 0;
    while (i < n - 2 && v > x[i + 1]) ++i;
    return y[i] + (v - x[i]) * (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
}

// The weights for d^2 = 1, 2, 4, 5, 8 at sigma in unit `unit`; the far
// three only when `all`.
void Weights(float sigma, bool all, float unit, float bias, int8_t w[5]) {
    for (int k = 0; k < 5; ++k) {
        w[k] = 0;
        // A sigma of 0 would divide by 0 below; it gives five zero weights instead, a kernel of
        // its centre alone. At sigma 1, unit 64 and bias 0.5 the weights are 39, 24, 9, 5 and 1.
        if (sigma == 0.0f || (!all && k >= 2)) continue;
        const float e = expf(-static_cast<float>(kDistances[k]) / (2.0f * sigma * sigma));
        w[k] = static_cast<int8_t>(static_cast<int>(e * unit + bias));
    }
}

// sigma on the grid X scaled by g, at X[k]; the segment walks up from the
// previous query's and stops at the last one.
float OnScaledGrid(const float* sigma, float g, float x, int& seg) {
    while (seg < mbnr::kLevels - 2 && kLumaGrid[seg + 1] * g < x) ++seg;
    // Stretching the grid by g reads sigma at x / g: with g = 2, x = 256 lands on the node for
    // 128. seg only moves forward, so queries must come in ascending x.
    const float x0 = kLumaGrid[seg] * g, x1 = kLumaGrid[seg + 1] * g;
    // A gain of 0 collapses the nodes onto 0 and leaves no width to divide by.
    if (x1 == x0) return sigma[seg];
    return sigma[seg] + (x - x0) * (sigma[seg + 1] - sigma[seg]) / (x1 - x0);
}

uint32_t gInvStdScaleA[2] = {68769, 68745};
uint32_t gInvStdScaleB[2] = {156635, 131183};

}  // namespace

void AlgoMisc::CalcMBNRCSC1Coeffs(const int16_t* csc, int16_t* out) {
    if (!csc || !out) return;
    float m[9];
    for (int i = 0; i < 9; ++i) m[i] = static_cast<float>(csc[i]) / kQ12;
    Inverse412(m, out);
}

// This is a virtual call, so an override of CalcMBNRCSC1Coeffs changes this result as well.
void AlgoMisc::CalcSBMwMixCSCCoeffs(const int16_t* m, int16_t* out) { CalcMBNRCSC1Coeffs(m, out); }

void AlgoMisc::CalcMBNRCSC2Coeffs(const int16_t* csc, const uint16_t* gains, int16_t* out) {
    if (!csc || !gains || !out) return;
    // gains: first green, red, blue, second green.
    float a[9], d[3], diag[9], prod[9];
    for (int i = 0; i < 9; ++i) a[i] = static_cast<float>(csc[i]) / kQ12;
    // d runs red, green, blue while gains starts with a green, hence the crossed indices. The
    // greens are summed as int, so the sum cannot wrap at 16 bits.
    d[0] = static_cast<float>(gains[1]) / kQ12;
    d[1] = static_cast<float>((gains[0] + gains[3]) >> 1) / kQ12;
    d[2] = static_cast<float>(gains[2]) / kQ12;
    MatrixDiag(d, 3, diag);
    MatrixMultiply(a, 3, 3, diag, 3, 3, prod);
    Inverse412(prod, out);
}

// Both outputs need room for 25 bytes. Mode 0 gives kernel weights in its inner 3 x 3 only and
// zeroes kernel2; from mode 1 up both get all five weights, with strength2 setting the width of
// kernel2.
void AlgoMisc::CalcMBNRNFCoeff(uint32_t gain, uint8_t strength, uint8_t strength2, float, int mode, bool,
                               int8_t* kernel, int8_t* kernel2, bool) {
    if (!kernel || !kernel2) return;
    float sigma;
    if (mode != 0) {
        sigma = 0.9f * static_cast<float>(strength);
    } else {
        // The equal last two values keep the extended end segment flat at 0.8. At gain 256 (1.0)
        // and strength 128, sigma is 0.475 and the two near weights are 7 and 1.
        static constexpr float kX[3] = {1, 64, 96}, kY[3] = {0.475f, 0.8f, 0.8f};
        sigma = Polyline(kX, kY, 3, static_cast<float>(gain) / 256.0f) * static_cast<float>(strength);
        memset(kernel2, 0, mbnr::kFullBytes);
    }
    sigma /= 128.0f;
    int8_t w[5];
    Weights(sigma, mode >= 1, 64.0f, 0.5f, w);
    mbnr::FullKernel(kernel, 64, w);
    if (mode >= 1) {
        Weights(static_cast<float>(strength2) * 1.8f / 128.0f, true, 64.0f, 0.5f, w);
        mbnr::FullKernel(kernel2, 64, w);
    }
}

void AlgoMiscRidez::CalcMBNRNFCoeff(uint32_t gain, uint8_t strength, uint8_t, float, int mode, bool, int8_t* kernel,
                                    int8_t* kernel2, bool highGainTable) {
    if (!kernel || !kernel2) return;
    float sigma = 0.0f;
    if (mode == 0) {
        static constexpr float kHighX[6] = {2, 4, 8, 16, 32, 384},
                               kHighY[6] = {0.475f, 0.5471f, 0.6193f, 0.6914f, 0.7635f, 4.0779f};
        static constexpr float kX[6] = {2, 4, 8, 16, 32, 64}, kY[6] = {0.475f, 0.95f, 1.425f, 1.9f, 2.375f, 2.85f};
        const float g = static_cast<float>(gain) / 256.0f;
        const float* x = highGainTable ? kHighX : kX;
        const float* y = highGainTable ? kHighY : kY;
        // The ends are held here, where Polyline alone would extend them. A gain of 1536 is g = 6
        // and gives 1.1875 from kY, or about 0.583 from kHighY.
        const float v = g <= 2.0f ? 0.475f : g >= x[5] ? y[5] : Polyline(x, y, 6, g);
        sigma = v * static_cast<float>(strength) / 128.0f;
        memset(kernel2, 0, 3);
    }
    // Above mode 0 both sigmas are 0, so each kernel is nine bytes, 63 and then zeros. In mode 0
    // only three bytes of kernel are written and kernel2 is not touched, so it is cleared above.
    Calc5x5Coeff(sigma, 0.0f, mode > 0, kernel, kernel2, true);
}

void AlgoMiscRidez::Calc5x5Coeff(float sigma, float sigma2, bool big, int8_t* kernel, int8_t* kernel2, bool compact) {
    if (!kernel || (big && !kernel2)) return;
    const auto write = [&](int8_t* k, const int8_t w[5]) {
        if (!compact) return mbnr::FullKernel(k, 63, w);
        if (!big) {
            k[0] = 63, k[1] = w[0], k[2] = w[1];
            return;
        }
        // One quadrant of the symmetric 5 x 5, row by row from the centre, at squared distances 0,
        // 1, 4, 1, 2, 5, 4, 5, 8.
        const int8_t q[9] = {63, w[0], w[2], w[0], w[1], w[3], w[2], w[3], w[4]};
        memcpy(k, q, sizeof q);
    };
    int8_t w[5];
    // With unit 63 and a bias below one half, no weight can exceed the centre's 63 or need more
    // than six bits.
    Weights(sigma, big, 63.0f, 0.499f, w);
    write(kernel, w);
    if (!big) return;
    Weights(sigma2, true, 63.0f, 0.499f, w);
    write(kernel2, w);
}

void AlgoMisc::CalcMBNRinvStdMemValue(uint16_t, int* X, uint32_t* Y, int n, uint32_t* out, uint8_t scale) {
    if (!X || !Y || !out || n < 1) return;
    int levels[mbnr::kLevels];
    uint32_t y[mbnr::kLevels];
    for (int i = 0; i < mbnr::kLevels; ++i) levels[i] = 1024 * i;
    LinearInterpolate<int, unsigned int>(n, X, Y, mbnr::kLevels, levels, y);
    const float k = static_cast<float>(static_cast<double>(scale) * 0.8 / 128.0);
    // A scale of 160 makes k 1, so y = 65536 encodes 1.0 as word 0 and y = 32768 encodes 2.0 as
    // 0x10000.
    for (int i = 0; i < mbnr::kLevels; ++i) out[i] = mbnr::EncodeInvStd(65536.0f / (static_cast<float>(y[i]) * k), 16);
}

void AlgoMiscRidez::CalcMBNRinvStdMemValue(float* sigma, uint32_t* out, uint8_t scale, uint16_t* gains, int16_t* coef) {
    if (!sigma || !out || !gains || !coef) return;
    const float g0 = gains[0] / kQ12, g1 = gains[1] / kQ12, g2 = gains[2] / kQ12;
    const float c0 = coef[0] / kQ12, c1 = coef[1] / kQ12, c2 = coef[2] / kQ12;
    // Each of these two channels has its grid stretched by its own gain, so each needs its own
    // segment, restarted at 0 for the ascending k.
    int seg1 = 0, seg2 = 0;
    for (int k = 0; k < mbnr::kLevels; ++k) {
        const float a = sigma[k] * c1 * g0;
        const float b = OnScaledGrid(sigma, g1, kLumaGrid[k], seg1) * c0 * g1;
        const float c = OnScaledGrid(sigma, g2, kLumaGrid[k], seg2) * c2 * g2;
        // The channels' deviations combine as independent noise, by the root of the sum of their
        // squares.
        const float sy = sqrtf(a * a + b * b + c * c);
        out[k] = mbnr::EncodeInvStd(1.0f / (static_cast<float>(scale) / 128.0f * sy), 7);
    }
}

void AlgoMiscRidez::CalcMsMBNRinvStdMemValue(uint32_t* sigma, uint32_t* out, uint16_t scale) {
    if (!sigma || !out) return;
    // 8388608 is 128 x 65536, so a scale of 128 with a sigma of 65536 encodes 1.0, the word 0.
    for (int k = 0; k < mbnr::kLevels; ++k)
        out[k] = mbnr::EncodeInvStd(8388608.0f / (static_cast<float>(scale) * static_cast<float>(sigma[k])), 7);
}

// The caller gets the arrays themselves, not copies, so a write through either pointer is seen by
// later callers.
void AlgoMiscRidez::GetMBNRInvStdScale(uint32_t*& a, uint32_t*& b) { a = gInvStdScaleA, b = gInvStdScaleB; }
