// The strided kernels. A fast path runs where the strides allow it; every
// other case is an element loop that honours any stride. Element-wise
// results are the same on both paths; reductions keep the documented
// orders of summation.
#include "alwayson/hub/dsp/vector_kernels.h"

#include <math.h>
#include <string.h>

namespace {

constexpr unsigned kLanes = 4;

// A pointer walked back by n - 1 elements: stride -1 on every operand runs
// forwards over the same elements.
template <typename T>
T* back(T* p, uint64_t n) {
    return n ? p - (n - 1) : p;
}

bool unit_or_back(int64_t s1, int64_t s2) { return s1 == s2 && (s1 == 1 || s1 == -1); }

// The documented order of vec_sum: four partial sums over groups of four
// (element 4g + r to sum r), combined (s0 + s1) + (s2 + s3), then the tail.
float sum_groups(const float* a, int64_t sa, uint64_t n) {
    float s[kLanes] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint64_t whole = n / kLanes * kLanes;
    for (uint64_t i = 0; i < whole; ++i) s[i % kLanes] += a[int64_t(i) * sa];
    uint64_t rest = n - whole;
    if (rest >= 2) {
        s[0] += a[int64_t(whole) * sa];
        s[1] += a[int64_t(whole + 1) * sa];
        whole += 2;
        rest -= 2;
    }
    if (rest) s[0] += a[int64_t(whole) * sa];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// The other path's order: four scalar sums, combined, then the tail one by one.
float sum_scalar(const float* a, int64_t sa, uint64_t n) {
    float s[kLanes] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint64_t whole = n / kLanes * kLanes;
    for (uint64_t i = 0; i < whole; ++i) s[i % kLanes] += a[int64_t(i) * sa];
    float total = (s[0] + s[1]) + (s[2] + s[3]);
    for (uint64_t i = whole; i < n; ++i) total += a[int64_t(i) * sa];
    return total;
}

struct Lanes {
    float v[kLanes] = {0.0f, 0.0f, 0.0f, 0.0f};
};

void fuse_group(Lanes& acc, const float* a, const float* b) {
    for (unsigned l = 0; l < kLanes; ++l) acc.v[l] = fmaf(a[l], b[l], acc.v[l]);
}

Lanes add_lanes(const Lanes& x, const Lanes& y) {
    Lanes r;
    for (unsigned l = 0; l < kLanes; ++l) r.v[l] = x.v[l] + y.v[l];
    return r;
}

// The vector path's order: eight 4-lane partials over blocks of 32 (each
// takes one group of four of every block), folded pairwise into two, blocks
// of 8 into those two, their sum, one more group of four, the lanes added
// pairwise, a last pair fused into those halves and a last element last.
float mac_lanes(const float* a, const float* b, uint64_t n) {
    constexpr unsigned kPartials = 8, kBlock = kPartials * kLanes;
    Lanes acc[kPartials];
    uint64_t i = 0;
    for (; n - i >= kBlock; i += kBlock)
        for (unsigned p = 0; p < kPartials; ++p) fuse_group(acc[p], a + i + p * kLanes, b + i + p * kLanes);
    Lanes first = add_lanes(add_lanes(acc[0], acc[1]), add_lanes(acc[2], acc[3]));
    Lanes second = add_lanes(add_lanes(acc[4], acc[5]), add_lanes(acc[6], acc[7]));
    for (; n - i >= 2 * kLanes; i += 2 * kLanes) {
        fuse_group(first, a + i, b + i);
        fuse_group(second, a + i + kLanes, b + i + kLanes);
    }
    Lanes both = add_lanes(first, second);
    if (n - i >= kLanes) {
        fuse_group(both, a + i, b + i);
        i += kLanes;
    }
    float lo = both.v[0] + both.v[1], hi = both.v[2] + both.v[3];
    if (n - i >= 2) {
        lo = fmaf(a[i], b[i], lo);
        hi = fmaf(a[i + 1], b[i + 1], hi);
        i += 2;
    }
    float total = lo + hi;
    if (i < n) total = fmaf(a[i], b[i], total);
    return total;
}

}  // namespace

extern "C" {

void vec_int16_to_float(const int16_t* a, int64_t sa, float* c, int64_t sc, uint64_t n) {
    if (unit_or_back(sa, sc)) {
        if (sa < 0) a = back(a, n), c = back(c, n);
        for (uint64_t i = 0; i < n; ++i) c[i] = static_cast<float>(a[i]);
        return;
    }
    for (uint64_t i = 0; i < n; ++i) c[int64_t(i) * sc] = static_cast<float>(a[int64_t(i) * sa]);
}

void vec_mul(const float* a, int64_t sa, const float* b, int64_t sb, float* c, int64_t sc, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) c[int64_t(i) * sc] = a[int64_t(i) * sa] * b[int64_t(i) * sb];
}

void vec_neg(const float* a, int64_t sa, float* c, int64_t sc, uint64_t n) {
    if (unit_or_back(sa, sc) && sa < 0) a = back(a, n), c = back(c, n), sa = sc = 1;
    for (uint64_t i = 0; i < n; ++i) {
        uint32_t bits;
        memcpy(&bits, &a[int64_t(i) * sa], 4);
        bits ^= 0x80000000u;
        memcpy(&c[int64_t(i) * sc], &bits, 4);
    }
}

void vec_scalar_add(const float* a, int64_t sa, const float* b, float* c, int64_t sc, uint64_t n) {
    float v = *b;
    for (uint64_t i = 0; i < n; ++i) c[int64_t(i) * sc] = a[int64_t(i) * sa] + v;
}

void vec_muladd(const float* a, int64_t sa, const float* b, const float* c, float* d, int64_t sd, uint64_t n) {
    float m = *b, k = *c;
    for (uint64_t i = 0; i < n; ++i) d[int64_t(i) * sd] = fmaf(a[int64_t(i) * sa], m, k);
}

void vec_scalar_muladd(const float* a, int64_t sa, const float* b, const float* c, int64_t sc, const float* d, float* e,
                       int64_t se, uint64_t n) {
    float m = *b, k = *d;
    for (uint64_t i = 0; i < n; ++i) {
        float product = a[int64_t(i) * sa] * m;
        e[int64_t(i) * se] = fmaf(c[int64_t(i) * sc], k, product);
    }
}

// Strides are ignored: 2N consecutive floats in, N out.
void vec_complex_power(const float* a, int64_t, float* c, int64_t, uint64_t n) {
    for (uint64_t k = 0; k < n; ++k) {
        float re = a[2 * k] * a[2 * k], im = a[2 * k + 1] * a[2 * k + 1];
        c[k] = re + im;
    }
}

void vec_mac(const float* a, int64_t sa, const float* b, int64_t sb, float* c, uint64_t n) {
    if (n >= kLanes && unit_or_back(sa, sb)) {
        if (sa < 0) a = back(a, n), b = back(b, n);
        *c = mac_lanes(a, b, n);
        return;
    }
    float total = 0.0f;
    for (uint64_t i = 0; i < n; ++i) total = fmaf(a[int64_t(i) * sa], b[int64_t(i) * sb], total);
    *c = total;
}

void vec_sum(const float* a, int64_t sa, float* c, uint64_t n) {
    if (sa == 1 || sa == -1) {
        if (sa < 0) a = back(a, n);
        *c = n ? sum_groups(a, 1, n) : 0.0f;
        return;
    }
    *c = n ? sum_scalar(a, sa, n) : 0.0f;
}

void vec_mean(const float* a, int64_t sa, float* c, uint64_t n) {
    float sum;
    vec_sum(a, sa, &sum, n);
    *c = sum / static_cast<float>(n);
}

}  // extern "C"
