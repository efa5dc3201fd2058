// Test-mode noise of the three-axis sensors (plain code). One generator,
// the 32-bit linear congruential x = x * 1103515245 + 12345, seeded by the
// test command; per channel a spec {kind 0 none, 1 uniform, 2 Gaussian;
// operation 0 replace, 1 add, 2 multiply; p1; p2}. Uniform noise is
// (|x| mod p2 - p2 / 2) in 16.16 plus p1 (only when p2 is non-zero);
// Gaussian noise is Box-Muller g x p2 + p1, the second value of each pair
// kept for the next call.
#pragma once
#include <stdint.h>

struct NoiseSpec {
    uint32_t kind;  // 0 none, 1 uniform, 2 Gaussian
    uint32_t op;    // 0 replace, 1 add, 2 multiply
    float p1;       // offset or mean
    float p2;       // Gaussian deviation
    int32_t range;  // uniform range, 16.16
};

class SensorNoise {
public:
    void seed(uint32_t value) { x_ = value; }
    // The input with the channel's noise applied.
    float apply(const NoiseSpec& spec, float input);
    // A 16.16 channel: converted to float and back.
    int32_t applyFixed(const NoiseSpec& spec, int32_t input);
    // The test command's 16-byte spec {u32 kind (2 none, 3 uniform, 4
    // Gaussian, other: unchanged), u32 op, i32 p1, i32 p2} in 16.16.
    static void parseSpec(const uint8_t bytes[16], NoiseSpec* spec);

private:
    uint32_t next() { return x_ = x_ * 1103515245u + 12345u; }
    float gaussian();

    uint32_t x_ = 0;
    bool haveSpare_ = false;
    float spare_ = 0;
};
