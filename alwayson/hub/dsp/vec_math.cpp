// The element-wise math kernels: exponential and logarithm by their own
// polynomial algorithms, reciprocal by an 8-bit estimate and two
// Newton-Raphson steps, and the correctly rounded square root.
#include <math.h>
#include <string.h>

#include "alwayson/hub/dsp/vector_kernels.h"

namespace {

uint32_t bits_of(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

float float_of(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}

// 2^e built in the exponent field (e + 127 in 1..254).
float power_of_two(int32_t e) { return float_of(uint32_t(e + 127) << 23); }

float exp_one(float x) {
    float xc = fminf(fmaxf(x, -103.278931f), 88.7228394f);
    if (isnan(x)) xc = x;
    float k = nearbyintf(xc * 1.44269502f);
    float r = (xc - k * 0.693359375f) - k * -0.000212194442f;
    float p = 0.000198756912f;
    p = fmaf(p, r, 0.00139819994f);
    p = fmaf(p, r, 0.00833345205f);
    p = fmaf(p, r, 0.0416657962f);
    p = fmaf(p, r, 0.166666657f);
    p = fmaf(p, r, 0.5f);
    float r2 = r * r;
    float q = fmaf(p, r2, r + 1.0f);
    int32_t ki = isnan(k) ? 0 : static_cast<int32_t>(k);
    if (!(bits_of(xc) & 0x80000000u)) return (q * power_of_two(ki - 1)) * 2.0f;
    return (q * power_of_two(ki + 33)) * float_of(uint32_t(127 - 33) << 23);
}

// a[k] close to 1/(1 + k/8) and b[k] = -ln a[k].
constexpr float kLogA[8] = {1.0f,         0.887165606f, 0.800120592f, 0.729058027f,
                            0.665910482f, 0.614734113f, 0.571849465f, 0.531614006f};
constexpr float kLogB[8] = {0.0f,         0.119723611f, 0.222992823f, 0.316001952f,
                            0.406600028f, 0.486565441f, 0.558879495f, 0.631837606f};

// Special inputs override the computed value in order, the later winning:
// +infinity, a zero exponent field (-infinity), below 0 (NaN), NaN.
float log_special(float x, float computed) {
    float y = computed;
    if (x == INFINITY) y = INFINITY;
    if ((bits_of(x) & 0x7F800000u) == 0) y = -INFINITY;
    if (x < 0.0f) y = NAN;
    if (isnan(x)) y = NAN;
    return y;
}

float log_one(float x) {
    uint32_t b = bits_of(x);
    if (x == INFINITY || (b & 0x7F800000u) == 0 || x < 0.0f || isnan(x)) return log_special(x, 0.0f);
    int32_t e = int32_t(b >> 23) - 127;
    float m = float_of((b & 0x007FFFFFu) | 0x3F800000u);
    int32_t j = static_cast<int32_t>(nearbyintf(8.0f * m));
    int32_t k = j % 8;
    int32_t carry = j == 16 ? 1 : 0;
    float ef = static_cast<float>(e + carry);
    float s = carry ? 0.5f : kLogA[k];
    float r = fmaf(m, s, -1.0f);
    float r2 = r * r;
    float r4 = r2 * r2;
    float h = fmaf(r, -0.250739187f, 0.333337545f);
    float g = fmaf(r, -0.499999344f, 1.0f);
    g = fmaf(h, r2, g);
    g = g * r;
    float t = fmaf(0.198771f * r, r4, ef * -1.90465421e-9f);
    float u = ef * 0.693147182f + kLogB[k];
    return g + (t + u);
}

// The estimate a reciprocal-estimate instruction gives: 1/x kept to 8
// significant bits (exact specials).
float reciprocal_estimate(float x) {
    float e = 1.0f / x;
    if (isnan(e) || isinf(e) || e == 0.0f) return e;
    return float_of(bits_of(e) & 0xFFFF8000u);
}

// The step term 2 - x·e, exactly 2 for 0 times infinity.
float reciprocal_step(float x, float e) {
    if ((x == 0.0f && isinf(e)) || (isinf(x) && e == 0.0f)) return 2.0f;
    return fmaf(-x, e, 2.0f);
}

// An infinite estimate (zero, or a subnormal whose reciprocal overflows)
// is the answer: a Newton step on it would turn x·e into infinity and the
// sign over.
float reciprocal_one(float x) {
    float e = reciprocal_estimate(x);
    if (isinf(e)) return e;
    e = e * reciprocal_step(x, e);
    e = e * reciprocal_step(x, e);
    return e;
}

template <float (*F)(float)>
void apply(float* y, const float* x, const int32_t* n) {
    for (int32_t i = 0; i < *n; ++i) y[i] = F(x[i]);
}

float sqrt_one(float x) { return sqrtf(x); }

}  // namespace

extern "C" {

void vec_exp(float* y, const float* x, const int32_t* n) { apply<exp_one>(y, x, n); }
void vec_log(float* y, const float* x, const int32_t* n) { apply<log_one>(y, x, n); }
void vec_reciprocal(float* y, const float* x, const int32_t* n) { apply<reciprocal_one>(y, x, n); }
void vec_sqrt(float* y, const float* x, const int32_t* n) { apply<sqrt_one>(y, x, n); }

}  // extern "C"
