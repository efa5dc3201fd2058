// The three builds' variant data.
#include "graphics/config/variant.h"

namespace {
// Indexed by active state: state 0 is unscaled and states 1 to 6 share 0.92. Variants a and b both
// copy these values, so an edit here changes both.
constexpr float kScaleAB[7] = {1.0f, 0.92f, 0.92f, 0.92f, 0.92f, 0.92f, 0.92f};
// Terms of c·e^(V·v + a·t), in the order c, V, a. With a = 0.0288916, raising t by 24 adds about
// 0.69 to the exponent and so roughly doubles this term.
constexpr vrez_leakage_constants kLeakMAB = {0.010090996f, 0.002081589f, 0.0288916f};
constexpr vrez_leakage_constants kLeakOAB = {0.003882714f, 0.0043564476f, 0.01807107f};

// The count must match the values listed: the rest of the 32-entry array is zero-filled, so a
// larger count would take in zeros as weights and a smaller one would drop the last weights. A
// select value may recur with another start, as 0x15800 does for 18 weights from 0x15940 and 5
// from 0x16BA8.
constexpr vrez_weight_group kWeightsAB[kVrezWeightGroups] = {
    {0x1A9F8, 0x1AA48, 3, {517, 0, 215}},
    {0x1A9F8, 0x1A638, 2, {220, 68}},
    {0x15800, 0x15940, 18, {0, 75, 152, 16, 21, 8, 10, 0, 0, 8, 9, 8, 10, 0, 16, 16, 32, 21}},
    {0x15800, 0x16BA8, 5, {72, 8, 0, 553, 0}},
    {0x1C300, 0x1C3D0, 11, {77, 6, 0, 80, 47, 34, 3, 4, 0, 8, 21}},
    {0x14B00, 0x14B80, 6, {2, 12, 82, 8, 0, 0}},
    {0x12300, 0x12390, 7, {54, 50, 27, 52, 44, 553, 58}},
    {0x13300, 0x13330, 1, {4}},
    {0x13F00, 0x13F50, 3, {0, 0, 6}},
    {0x13B00, 0x13B40, 2, {32, 2}},
    {0x11C00, 0x11E20, 32, {0, 30, 6, 14, 72, 0,   99, 270, 5,  0,  2,  37, 92, 26,  0, 0,
                            1, 32, 1, 18, 11, 155, 24, 23,  26, 15, 14, 8,  1,  144, 2, 100}},
    {0x1A300, 0x1A360, 4, {14, 35, 32, 92}},
    {0x1AF00, 0x1AF30, 1, {0}},
    {0x1B300, 0x1B330, 1, {0}},
    {0x18A80, 0x18B40, 10, {31, 50, 0, 0, 19, 80, 33, 0, 200, 0}},
    {0x12F00, 0x12F70, 5, {9, 6, 6, 5, 5}},
};
// Group for group, the select, first and count match kWeightsAB; only the weights differ.
constexpr vrez_weight_group kWeightsC[kVrezWeightGroups] = {
    {0x1A9F8, 0x1AA48, 3, {70, 0, 8}},
    {0x1A9F8, 0x1A638, 2, {70, 31}},
    {0x15800, 0x15940, 18, {0, 168, 63, 56, 58, 4, 5, 0, 0, 5, 4, 65, 5, 0, 11, 11, 2, 77}},
    {0x15800, 0x16BA8, 5, {44, 1, 0, 185, 0}},
    {0x1C300, 0x1C3D0, 11, {38, 1, 1, 35, 51, 25, 3, 5, 0, 7, 8}},
    {0x14B00, 0x14B80, 6, {0, 4, 38, 4, 0, 0}},
    {0x12300, 0x12390, 7, {170, 91, 40, 91, 19, 137, 0}},
    {0x13300, 0x13330, 1, {4}},
    {0x13F00, 0x13F50, 3, {12, 0, 26}},
    {0x13B00, 0x13B40, 2, {42, 11}},
    {0x11C00, 0x11E20, 32, {0, 30, 6, 14, 51, 1,  0,  185, 10, 0,  1,  28, 126, 60,  62, 0,
                            3, 57, 7, 3,  30, 43, 59, 20,  21, 29, 15, 9,  1,   161, 3,  48}},
    {0x1A300, 0x1A360, 4, {9, 1, 49, 88}},
    {0x1AF00, 0x1AF30, 1, {0}},
    {0x1B300, 0x1B330, 1, {0}},
    {0x18A80, 0x18B40, 10, {23, 41, 9, 0, 0, 42, 21, 8, 91, 185}},
    {0x12F00, 0x12F70, 5, {7, 5, 1, 1, 9}},
};

}  // namespace

// The header's extern declaration gives this const object external linkage, so it must stay
// included. The scales are copied one by one because an array member can't be initialised from
// another array.
const vrez_build_variant vrez_variant_a = {
    .tail_10258 = true,
    .tail_11008 = true,
    .tail_15008 = true,
    .state_scale = {kScaleAB[0], kScaleAB[1], kScaleAB[2], kScaleAB[3], kScaleAB[4], kScaleAB[5], kScaleAB[6]},
    .leak_m = kLeakMAB,
    .leak_o = kLeakOAB,
    .leak_split_scaled = true,
    .leak_negated_fields = false,
    .weights = kWeightsAB,
};
// Differs from variant a only in leaving out the 0x10258 write.
const vrez_build_variant vrez_variant_b = {
    .tail_10258 = false,
    .tail_11008 = true,
    .tail_15008 = true,
    .state_scale = {kScaleAB[0], kScaleAB[1], kScaleAB[2], kScaleAB[3], kScaleAB[4], kScaleAB[5], kScaleAB[6]},
    .leak_m = kLeakMAB,
    .leak_o = kLeakOAB,
    .leak_split_scaled = true,
    .leak_negated_fields = false,
    .weights = kWeightsAB,
};
// Shares no power constants with the other two, and its scale for state 6 is above 1.
const vrez_build_variant vrez_variant_c = {
    .tail_10258 = true,
    .tail_11008 = false,
    .tail_15008 = false,
    .state_scale = {1.0f, 0.957f, 0.929f, 0.923f, 0.939f, 0.978f, 1.1f},
    .leak_m = {0.009000924f, 0.002165967f, 0.029506529f},
    .leak_o = {0.0026787824f, 0.004910273f, 0.017502306f},
    .leak_split_scaled = false,
    .leak_negated_fields = true,
    .weights = kWeightsC,
};
