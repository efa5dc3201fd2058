// The two real FFTs: L = 2n real samples read as n complex points, an
// in-place radix-2 transform with one twiddle per block, the bit-reversal
// permutation, then the split into the n bins of the real signal (scaled by
// 2; bin 0 packs the DC and Nyquist bins). Twiddles are computed once in
// double precision and rounded to single.
#include <math.h>

#include <complex>

#include "alwayson/hub/dsp/vector_kernels.h"

namespace {

struct Complex {
    float re, im;
};

Complex add(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex sub(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }

// (ac - bd) + i(ad + bc), products not fused; both parts NaN: recomputed
// by the C99 rule that recovers infinite results.
Complex mul(Complex a, Complex b) {
    Complex p = {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
    if (isnan(p.re) && isnan(p.im)) {
        std::complex<float> z = std::complex<float>(a.re, a.im) * std::complex<float>(b.re, b.im);
        p = {z.real(), z.imag()};
    }
    return p;
}

constexpr unsigned reverse_bits(unsigned v, unsigned bits) {
    unsigned r = 0;
    for (unsigned i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
    return r;
}

// Constant data, folded at compile time (the cosines and sines in double
// precision, rounded to single).
template <unsigned N>
struct Tables {
    Complex w[N / 2] = {};  // W[b] = e^{+2πi·rev(b)/N}, rev over log2(N) - 1 bits
    Complex p[N / 2] = {};  // P[k] = e^{+iπ(k + 1)/N}
    constexpr Tables() {
        unsigned bits = 0;
        while ((1u << bits) < N / 2) ++bits;
        for (unsigned b = 0; b < N / 2; ++b) {
            double angle = 2.0 * M_PI * reverse_bits(b, bits) / N;
            w[b] = {float(__builtin_cos(angle)), float(__builtin_sin(angle))};
            double unpack = M_PI * (b + 1) / N;
            p[b] = {float(__builtin_cos(unpack)), float(__builtin_sin(unpack))};
        }
    }
};

constexpr Tables<128> kTables128;
constexpr Tables<256> kTables256;

template <unsigned N>
constexpr const Tables<N>& tables() {
    if constexpr (N == 128) return kTables128;
    else return kTables256;
}

template <unsigned N>
void rfft(const float* in, float* out) {
    const Tables<N>& t = tables<N>();
    auto* y = reinterpret_cast<Complex*>(out);
    const auto* z = reinterpret_cast<const Complex*>(in);
    for (unsigned i = 0; i < N / 2; ++i) {
        y[i] = add(z[i], z[i + N / 2]);
        y[i + N / 2] = sub(z[i], z[i + N / 2]);
    }
    for (unsigned h = N / 4; h >= 1; h /= 2) {
        for (unsigned b = 0; b < N / (2 * h); ++b) {
            Complex w = {t.w[b].re, -t.w[b].im};
            for (unsigned j = 0; j < h; ++j) {
                Complex u = y[2 * h * b + j], v = mul(w, y[2 * h * b + j + h]);
                y[2 * h * b + j] = add(u, v);
                y[2 * h * b + j + h] = sub(u, v);
            }
        }
    }
    unsigned bits = 0;
    while ((1u << bits) < N) ++bits;
    for (unsigned i = 0; i < N; ++i) {
        unsigned r = reverse_bits(i, bits);
        if (r > i) {
            Complex tmp = y[i];
            y[i] = y[r];
            y[r] = tmp;
        }
    }
    Complex y0 = y[0];
    y[0] = {2.0f * y0.re + 2.0f * y0.im, 2.0f * y0.re - 2.0f * y0.im};
    for (unsigned k = 1; k <= N / 2; ++k) {
        Complex a = y[N - k], b = y[k];
        float c = t.p[k - 1].re, s = t.p[k - 1].im;
        float u = c * (a.im + b.im) + s * (a.re - b.re);
        float v = c * (a.re - b.re) - s * (a.im + b.im);
        y[N - k] = {a.re + b.re - u, v - (b.im - a.im)};
        y[k] = {a.re + b.re + u, (b.im - a.im) + v};
    }
}

}  // namespace

extern "C" {

void rfft128(const float* in, float* out) { rfft<128>(in, out); }
void rfft256(const float* in, float* out) { rfft<256>(in, out); }

}  // extern "C"
