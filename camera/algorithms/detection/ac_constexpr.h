// Compile-time helpers for the built-in default records: they are
// constant-initialised, so they hold their values before any code runs.
#pragma once
#include <stddef.h>

namespace ac_constexpr {

constexpr double sqrtNewton(double v) {
    if (v <= 0) return 0;
    double x = v > 1 ? v : 1;
    for (int i = 0; i < 64; ++i) x = 0.5 * (x + v / x);
    return x;
}

// cos by its series, for |x| up to a few pi.
constexpr double cosSeries(double x) {
    double term = 1, sum = 1;
    for (int k = 1; k < 40; ++k) {
        term *= -x * x / ((2.0 * k - 1) * (2.0 * k));
        sum += term;
    }
    return sum;
}

// Appends `src` at `dst[at]`; returns the new end.
constexpr size_t append(char* dst, size_t at, const char* src) {
    while (*src) dst[at++] = *src++;
    dst[at] = '\0';
    return at;
}

constexpr size_t appendNumber(char* dst, size_t at, unsigned v) {
    char digits[12] = {};
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) dst[at++] = digits[--n];
    dst[at] = '\0';
    return at;
}

// "procedure_1" ... "procedure_10" in entries 1 to 10 of an 11-entry list.
constexpr void procedureNames(char (*names)[32]) {
    for (unsigned k = 1; k < 11; ++k) appendNumber(names[k], append(names[k], 0, "procedure_"), k);
}

}  // namespace ac_constexpr
