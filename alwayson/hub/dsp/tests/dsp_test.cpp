// The vector kernels against well-kept references: the matrix-vector
// product against Debian's BLAS, the real FFTs against FFTW, the math
// kernels against the C library (within a few units in the last place),
// and the kernels' own edge vectors.
#include <gtest/gtest.h>

#include <cblas.h>
#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "alwayson/hub/dsp/vector_kernels.h"

namespace {

// Checks the matrix-vector, FFT, math and strided kernels, each against an outside library, a
// reference computed in the test, or fixed expected values. Inputs come from seeded generators or
// literal arrays, so a failure repeats on the next run. Comparisons that depend on summation order
// or on a library's algorithm use tolerances, while those that pin down rounding, signs or special
// values are exact. The sentinel is placed where a kernel must not write, and finding it intact
// shows that the kernel kept to its count.
constexpr float kSentinel = 12345.0f;

// Counts the representable floats between a and b. Negative bit patterns are remapped so that
// integers order as the floats do: -0.0 becomes 0 and the smallest negative subnormal becomes -1,
// which puts it 2 away from its positive twin. Two NaNs count as equal, and one NaN gives
// INT64_MAX, which fails any bound. The zeros compare equal here, so a caller that cares about the
// sign must check it separately.
int64_t ulp_distance(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : INT64_MAX;
    if (a == b) return 0;
    int32_t ia, ib;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    if (ia < 0) ia = INT32_MIN - ia;
    if (ib < 0) ib = INT32_MIN - ib;
    // The subtraction is done in 64 bits because the distance between large values of opposite
    // sign does not fit in 32.
    return std::llabs(int64_t(ia) - int64_t(ib));
}

std::vector<float> random_floats(size_t n, float lo, float hi, uint32_t seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (float& x : v) x = d(g);
    return v;
}

TEST(Sgemv, SupportedFormMatchesBlasAndTouchesOnlyMRows) {
    for (int m : {1, 5, 7, 16}) {
        for (int n : {0, 1, 3, 4, 6, 33}) {
            // Rows are two elements further apart than they are long, so stepping by n instead of
            // lda would read the wrong values. It also keeps lda at least 1 when n is 0.
            int lda = n + 2;
            auto a = random_floats(size_t(m) * lda, -1, 1, m * 100 + n);
            auto x = random_floats(n ? n : 1, -1, 1, n);
            auto bias = random_floats(m + 1, -1, 1, m);
            std::vector<float> ours = bias, theirs = bias;
            // Element m lies one past the rows being computed and must survive the call.
            ours[m] = theirs[m] = kSentinel;
            ASSERT_TRUE(qel_sgemv(101, 111, m, n, 1.0f, a.data(), lda, x.data(), 1, 1.0f, ours.data(), 1));
            cblas_sgemv(CblasRowMajor, CblasNoTrans, m, n, 1.0f, a.data(), lda, x.data(), 1, 1.0f, theirs.data(), 1);
            // The kernel fuses its products into four partial sums, so its rounding may differ
            // from the reference in the last bits.
            for (int i = 0; i < m; ++i) EXPECT_NEAR(ours[i], theirs[i], 1e-5f) << m << "x" << n << " row " << i;
            EXPECT_EQ(ours[m], kSentinel);
        }
    }
}

TEST(Sgemv, OtherFormsAndBadArgumentsAreRefusedWithYUnchanged) {
    struct Case {
        int order, trans, m, n, lda, incx, incy;
        float alpha, beta;
    };
    // Each case departs from the supported form in one argument: column-major order, transpose,
    // alpha 2, beta 0, incx 2, lda shorter than a row, negative m, an unknown order, and a zero
    // incx.
    const Case cases[] = {
        {102, 111, 2, 2, 2, 1, 1, 1, 1},  {101, 112, 2, 2, 2, 1, 1, 1, 1}, {101, 111, 2, 2, 2, 1, 1, 2, 1},
        {101, 111, 2, 2, 2, 1, 1, 1, 0},  {101, 111, 2, 2, 2, 2, 1, 1, 1}, {101, 111, 2, 2, 1, 1, 1, 1, 1},
        {101, 111, -1, 2, 2, 1, 1, 1, 1}, {100, 111, 2, 2, 2, 1, 1, 1, 1}, {101, 111, 2, 2, 2, 0, 1, 1, 1},
    };
    float a[4] = {1, 2, 3, 4}, x[4] = {1, 1, 1, 1};
    for (const Case& c : cases) {
        // Y starts nonzero, so a call that cleared it for beta 0 before refusing would be caught.
        float y[2] = {7, 8};
        EXPECT_FALSE(qel_sgemv(c.order, c.trans, c.m, c.n, c.alpha, a, c.lda, x, c.incx, c.beta, y, c.incy));
        EXPECT_EQ(y[0], 7);
        EXPECT_EQ(y[1], 8);
    }
}

// out[k] = 2·X[k] for 1 <= k < n, out[0] = (2·X[0], 2·X[n]).
template <unsigned N>
void expect_matches_fftw(const std::vector<float>& in, void (*fft)(const float*, float*)) {
    std::vector<float> out(2 * N);
    fft(in.data(), out.data());
    // FFTW takes a non-const input pointer, so it gets a copy. With FFTW_ESTIMATE, planning leaves
    // the array alone and the samples are still there at execution.
    std::vector<float> fin = in;
    // A real transform of 2N samples has N + 1 distinct bins, from DC to Nyquist.
    std::vector<fftwf_complex> ref(N + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(2 * N, fin.data(), ref.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    float scale = 0;
    for (auto& r : ref) scale = std::fmax(scale, std::hypot(r[0], r[1]));
    // The error bound follows the largest bin, because rounding from strong bins spreads into weak
    // ones. The leading 2 matches the kernel's doubled output: a peak of 10 allows about 4.1e-5.
    float tolerance = 2 * scale * 2e-6f + 1e-6f;
    EXPECT_NEAR(out[0], 2 * ref[0][0], tolerance);
    EXPECT_NEAR(out[1], 2 * ref[N][0], tolerance);
    for (unsigned k = 1; k < N; ++k) {
        EXPECT_NEAR(out[2 * k], 2 * ref[k][0], tolerance) << "bin " << k;
        EXPECT_NEAR(out[2 * k + 1], 2 * ref[k][1], tolerance) << "bin " << k;
    }
}

TEST(RealFft, BothSizesMatchFftwOnRandomSignals) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        expect_matches_fftw<128>(random_floats(256, -1, 1, seed), rfft128);
        expect_matches_fftw<256>(random_floats(512, -1, 1, seed), rfft256);
    }
}

// Signals whose spectra are known by hand. For 256 ones, each complex point is (1, 1) and y[0]
// becomes (128, 128) before the split, giving 256 + 256 = 512 for DC and 256 - 256 = 0 for
// Nyquist. Alternating signs give (128, -128) and swap the two. A unit impulse has every bin equal
// to 1, doubled to 2.
TEST(RealFft, TheKernelsOwnVectors) {
    std::vector<float> in(256, 1.0f), out(256);
    rfft128(in.data(), out.data());
    EXPECT_NEAR(out[0], 512, 1e-3);
    EXPECT_NEAR(out[1], 0, 1e-3);
    for (unsigned i = 2; i < 256; ++i) EXPECT_NEAR(out[i], 0, 1e-3) << i;
    for (unsigned t = 0; t < 256; ++t) in[t] = t % 2 ? -1.0f : 1.0f;
    rfft128(in.data(), out.data());
    EXPECT_NEAR(out[0], 0, 1e-3);
    EXPECT_NEAR(out[1], 512, 1e-3);
    std::vector<float> impulse(512, 0.0f), spectrum(512);
    impulse[0] = 1.0f;
    rfft256(impulse.data(), spectrum.data());
    EXPECT_FLOAT_EQ(spectrum[0], 2);
    EXPECT_FLOAT_EQ(spectrum[1], 2);
    for (unsigned k = 1; k < 256; ++k) {
        EXPECT_NEAR(spectrum[2 * k], 2, 1e-6) << k;
        EXPECT_NEAR(spectrum[2 * k + 1], 0, 1e-6) << k;
    }
}

using MathKernel = void (*)(float*, const float*, const int32_t*);

// Bounds the worst error over 4096 uniform draws from lo to hi. The count is passed by pointer, as
// the kernels' signature requires.
void expect_within_ulps(MathKernel kernel, float (*reference)(float), float lo, float hi, int64_t ulps) {
    auto x = random_floats(4096, lo, hi, 7);
    std::vector<float> y(x.size());
    int32_t n = int32_t(x.size());
    kernel(y.data(), x.data(), &n);
    int64_t worst = 0;
    for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, ulp_distance(y[i], reference(x[i])));
    EXPECT_LE(worst, ulps);
}

TEST(MathKernels, WithinAFewUlpsOfTheCLibrary) {
    expect_within_ulps(vec_exp, expf, -87, 88, 4);
    // Uniform draws over this range are nearly all huge, so the next call covers the neighbourhood
    // of 1, where the logarithm crosses zero.
    expect_within_ulps(vec_log, logf, 1e-30f, 1e30f, 4);
    expect_within_ulps(vec_log, logf, 0.5f, 2.0f, 4);
    expect_within_ulps(
        vec_reciprocal, [](float v) { return 1.0f / v; }, -1e30f, 1e30f, 4);
    // Near zero: the smallest normals and the subnormals whose reciprocal
    // is still finite.
    expect_within_ulps(
        vec_reciprocal, [](float v) { return 1.0f / v; }, 3e-39f, 1e-37f, 4);
    expect_within_ulps(
        vec_reciprocal, [](float v) { return 1.0f / v; }, -1e-37f, -3e-39f, 4);
    // The square root must match exactly, as the kernel itself calls sqrtf.
    expect_within_ulps(vec_sqrt, sqrtf, 0, 1e30f, 0);
}

TEST(MathKernels, SpecialInputs) {
    const float inf = INFINITY, tiny = std::ldexp(1.0f, -149);
    struct Case {
        MathKernel kernel;
        float x, y;
    };
    // The exponential clamps its input: the upper bound, 88.7228394, already overflows to
    // infinity, and the lower one yields 2^-149, so even -infinity gives the smallest subnormal
    // and not 0. The logarithm treats any zero exponent field as zero, hence -infinity for 1e-40.
    // Reciprocals that overflow return the infinite estimate with its sign, skipping the Newton
    // steps.
    const Case cases[] = {
        {vec_exp, 0, 1},
        {vec_exp, 88.7228394f, inf},
        {vec_exp, 100, inf},
        {vec_exp, -104, tiny},
        {vec_exp, -inf, tiny},
        {vec_log, 1, 0},
        {vec_log, 2, 0.693147182f},
        {vec_log, 1e-40f, -inf},
        {vec_log, -0.0f, -inf},
        {vec_log, inf, inf},
        {vec_reciprocal, 0, inf},
        {vec_reciprocal, -inf, -0.0f},
        {vec_reciprocal, -0.0f, -inf},
        {vec_reciprocal, 1e-40f, inf},
        {vec_reciprocal, -1e-40f, -inf},
        {vec_reciprocal, tiny, inf},
        {vec_reciprocal, -tiny, -inf},
        {vec_sqrt, -0.0f, -0.0f},
    };
    for (const Case& c : cases) {
        float y;
        int32_t one = 1;
        c.kernel(&y, &c.x, &one);
        EXPECT_EQ(ulp_distance(y, c.y), 0) << c.x << " gave " << y;
        EXPECT_EQ(std::signbit(y), std::signbit(c.y)) << c.x;
    }
    // NaN needs its own check because fmaxf and fminf drop it in favour of the other operand;
    // exp_one has to put it back after clamping.
    for (MathKernel k : {vec_exp, vec_log, vec_reciprocal, vec_sqrt}) {
        float y, nan = NAN;
        int32_t one = 1;
        k(&y, &nan, &one);
        EXPECT_TRUE(std::isnan(y));
    }
    // -1e-40 has a zero exponent field, so it first gets -infinity; the later test for values
    // below 0 must win and make it NaN.
    for (float x : {-1.0f, -1e-40f, -inf}) {
        float y;
        int32_t one = 1;
        vec_log(&y, &x, &one);
        EXPECT_TRUE(std::isnan(y)) << x;
    }
}

TEST(MathKernels, WriteExactlyTheCountGiven) {
    for (int32_t n : {-1, 0, 1, 2, 3, 5, 17}) {
        for (MathKernel k : {vec_exp, vec_log, vec_reciprocal, vec_sqrt}) {
            std::vector<float> x(20, 1.0f), y(20, kSentinel);
            k(y.data(), x.data(), &n);
            // No kernel maps 1 to the sentinel, so an element equals it only if it was not
            // written. Counts of -1 and 0 must write nothing.
            for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(y[i] == kSentinel, i >= n) << "n " << n << " i " << i;
        }
    }
}

TEST(StridedKernels, ReductionsAndEmptyVectors) {
    auto a = random_floats(103, -1, 1, 3), b = random_floats(103, -1, 1, 4);
    double dot = 0, sum = 0;
    for (size_t i = 0; i < a.size(); ++i) dot += double(a[i]) * b[i], sum += a[i];
    for (int64_t stride : {1, 2}) {
        uint64_t n = a.size() / stride;
        double sdot = 0, ssum = 0;
        for (uint64_t i = 0; i < n; ++i) sdot += double(a[i * stride]) * b[i * stride], ssum += a[i * stride];
        float c;
        vec_mac(a.data(), stride, b.data(), stride, &c, n);
        EXPECT_NEAR(c, sdot, 1e-4);
        vec_sum(a.data(), stride, &c, n);
        EXPECT_NEAR(c, ssum, 1e-4);
        vec_mean(a.data(), stride, &c, n);
        EXPECT_NEAR(c, ssum / n, 1e-6);
    }
    // Starting from 1 shows that an empty dot product stores +0 and does not just leave the result
    // alone.
    float c = 1;
    vec_mac(a.data(), -1, b.data(), -1, &c, 0);
    EXPECT_EQ(c, 0.0f);
    EXPECT_FALSE(std::signbit(c));
    vec_sum(a.data(), 1, &c, 0);
    EXPECT_EQ(c, 0.0f);
    vec_mean(a.data(), 1, &c, 0);
    EXPECT_TRUE(std::isnan(c));
    // Stride -1 walks back from the pointer given: the same elements.
    vec_mac(&a[a.size() - 1], -1, &b[b.size() - 1], -1, &c, a.size());
    EXPECT_NEAR(c, dot, 1e-4);
    vec_sum(&a[a.size() - 1], -1, &c, a.size());
    EXPECT_NEAR(c, sum, 1e-4);
}

// The vector path's dot product, in the order its partial sums are kept:
// eight 4-lane partials over blocks of 32 elements, (p0 + p1) + (p2 + p3) and
// (p4 + p5) + (p6 + p7), blocks of 8 into those two, their sum, a block of
// 4, lanes (0 + 1) and (2 + 3), a pair fused into them, a last element.
float documented_mac(const float* a, const float* b, uint64_t n) {
    // For n = 45, one block of 32 and one of 8 reach index 40, a block of 4 reaches 44, no pair
    // fits, and the last element is fused into the total.
    float p[8][4] = {};
    uint64_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int q = 0; q < 8; ++q)
            for (int l = 0; l < 4; ++l) p[q][l] = std::fma(a[i + 4 * q + l], b[i + 4 * q + l], p[q][l]);
    float x[4], y[4], v[4];
    for (int l = 0; l < 4; ++l) {
        x[l] = (p[0][l] + p[1][l]) + (p[2][l] + p[3][l]);
        y[l] = (p[4][l] + p[5][l]) + (p[6][l] + p[7][l]);
    }
    for (; i + 8 <= n; i += 8)
        for (int l = 0; l < 4; ++l) {
            x[l] = std::fma(a[i + l], b[i + l], x[l]);
            y[l] = std::fma(a[i + 4 + l], b[i + 4 + l], y[l]);
        }
    for (int l = 0; l < 4; ++l) v[l] = x[l] + y[l];
    if (i + 4 <= n) {
        for (int l = 0; l < 4; ++l) v[l] = std::fma(a[i + l], b[i + l], v[l]);
        i += 4;
    }
    float lo = v[0] + v[1], hi = v[2] + v[3];
    if (i + 2 <= n) {
        lo = std::fma(a[i], b[i], lo);
        hi = std::fma(a[i + 1], b[i + 1], hi);
        i += 2;
    }
    float total = lo + hi;
    return i < n ? std::fma(a[i], b[i], total) : total;
}

TEST(StridedKernels, TheVectorDotProductKeepsItsPartialSumsOrder) {
    // Magnitudes spread over six decades, so a change of order shows in the
    // last bits.
    auto a = random_floats(200, -1, 1, 7), b = random_floats(200, -1, 1, 8);
    for (size_t i = 0; i < a.size(); ++i) a[i] *= std::pow(10.0f, float(i % 7) - 3);
    // The lengths reach the different tails: 127 passes through every stage, as 96 + 24 + 4 + 2 +
    // 1.
    for (uint64_t n : {4, 7, 8, 13, 31, 32, 33, 40, 45, 64, 71, 100, 127, 200}) {
        float c = 0;
        vec_mac(a.data(), 1, b.data(), 1, &c, n);
        EXPECT_EQ(c, documented_mac(a.data(), b.data(), n)) << "n " << n;
    }
}

TEST(StridedKernels, ElementWiseKernelsOnBothPaths) {
    const float src[6] = {1.5f, -2.0f, 0.0f, -0.0f, 3.25f, -7.0f};
    float out[6], back_out[6];
    vec_neg(src, 1, out, 1, 6);
    // Both pointers start at the last element and walk back, so back_out ends in the same order as
    // out.
    vec_neg(&src[5], -1, &back_out[5], -1, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i], -src[i]);
        EXPECT_NE(std::signbit(out[i]), std::signbit(src[i]));
        EXPECT_EQ(std::memcmp(&out[i], &back_out[i], 4), 0);
    }
    float stride2[3];
    vec_neg(src, 2, stride2, 1, 3);
    EXPECT_EQ(stride2[1], -src[2]);
    float power[3], power_strided[3];
    vec_complex_power(src, 1, power, 1, 3);
    // The strides 5 and -3 are expected to make no difference: input is still read as adjacent
    // pairs and output written forward.
    vec_complex_power(src, 5, power_strided, -3, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(power[k], src[2 * k] * src[2 * k] + src[2 * k + 1] * src[2 * k + 1]);
        EXPECT_EQ(power[k], power_strided[k]);
    }
    const int16_t pcm[4] = {-32768, -1, 0, 32767};
    float f[4];
    vec_int16_to_float(pcm, 1, f, 1, 4);
    EXPECT_EQ(f[0], -32768.0f);
    EXPECT_EQ(f[3], 32767.0f);
    float m = 3.0f, k = 0.1f, d[6];
    vec_muladd(src, 1, &m, &k, d, 1, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d[i], std::fma(src[i], m, k));
    float e[6], scale = 0.5f;
    // The product with m is rounded first, then the scale product is fused onto it; for 1.5 that
    // is 4.5 + 0.75 = 5.25.
    vec_scalar_muladd(src, 1, &m, src, 1, &scale, e, 1, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(e[i], std::fma(src[i], scale, src[i] * m));
    float sums[6], one = 1.0f;
    vec_scalar_add(src, 1, &one, sums, 1, 6);
    vec_mul(src, 1, src, 1, out, 1, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(sums[i], src[i] + 1.0f);
        EXPECT_EQ(out[i], src[i] * src[i]);
    }
    float untouched[2] = {kSentinel, kSentinel};
    vec_mul(src, 1, src, 1, untouched, 1, 0);
    EXPECT_EQ(untouched[0], kSentinel);
}

}  // namespace
