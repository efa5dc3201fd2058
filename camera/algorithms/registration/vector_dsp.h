// The two vector helpers the RANSAC estimator runs over its point sets.
#pragma once
#include <stdint.h>

// Sorts `indices` so that keys[indices[.]] is descending (order < 0) or
// ascending: an in-place heap sort whose tie order is part of the result
// (the sampling depends on it). `temporary` is not used.
void zDSP_vsorti(const float* keys, uint64_t* indices, uint64_t* temporary, uint32_t n, int order);
// E[i] = sqrt((A - C)^2 + (B - D)^2), the first square fused onto the rounded second.
void zDSP_vpythg(const float* A, int strideA, const float* B, int strideB, const float* C, int strideC, const float* D,
                 int strideD, float* E, int strideE, uint32_t n);
