// A direct-form I IIR filter of order <= 4 on 16.16 samples (plain code).
#pragma once
#include <stdint.h>

struct IIRFilter {
    const float* b;  // order + 1 numerator coefficients
    const float* a;  // order denominator coefficients a1..aN
    float input[5];
    float output[4];
    uint32_t order;
    uint32_t count;  // samples since the last reset, saturating

    // Installs the coefficients and clears the histories; false (nothing
    // changed) unless order < 5 and there are order + 1 numerator terms.
    static bool configure(IIRFilter* filter, const float* b, uint32_t bCount, const float* a, uint32_t order);
    static void reset(IIRFilter* filter);
    static int32_t step(IIRFilter* filter, int32_t x);
};
