// What differs between the three builds besides their banner: the
// initialisation tail's build-only writes and the power model's constants.
// Each build's vrez_build points at one of these; tests reach all three.
#pragma once
#include <stdint.h>

struct vrez_leakage_constants {
    float scale, voltage_exp, temperature_exp;  // c·e^(V·v + a·t)
};

// One group of the estimator's weights: 256 to the select register, the
// weights in order from `first`, 1 to the commit register before them.
struct vrez_weight_group {
    uint32_t select, first, count;
    uint16_t values[32];
};
constexpr uint32_t kVrezWeightGroups = 16;

struct vrez_build_variant {
    // Initialisation tail: 0x10258 bit 2; 0x11008 bit 4 from config 0x418;
    // 0x15008 bits 0-1 from config 0x414 and 0x418.
    bool tail_10258, tail_11008, tail_15008;
    // Power model: per-state scale (by active state 0-6), the two leakage
    // terms, whether the split scales them (0.866 / 0.707) and whether
    // 0x1788's fields are written as 16-bit two's complement.
    float state_scale[7];
    vrez_leakage_constants leak_m, leak_o;
    bool leak_split_scaled, leak_negated_fields;
    const vrez_weight_group* weights;  // kVrezWeightGroups
};

extern const vrez_build_variant vrez_variant_a, vrez_variant_b, vrez_variant_c;
