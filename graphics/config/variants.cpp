// The three builds' variant data.
#include "graphics/config/variant.h"

namespace {
constexpr float kScaleAB[7] = {1.0f, 0.92f, 0.92f, 0.92f, 0.92f, 0.92f, 0.92f};
constexpr vrez_leakage_constants kLeakMAB = {0.010090996f, 0.002081589f, 0.0288916f};
constexpr vrez_leakage_constants kLeakOAB = {0.003882714f, 0.0043564476f, 0.01807107f};
}  // namespace

const vrez_build_variant vrez_variant_a = {
    true, true, true,
    {kScaleAB[0], kScaleAB[1], kScaleAB[2], kScaleAB[3], kScaleAB[4], kScaleAB[5], kScaleAB[6]},
    kLeakMAB, kLeakOAB, true, false,
};
const vrez_build_variant vrez_variant_b = {
    false, true, true,
    {kScaleAB[0], kScaleAB[1], kScaleAB[2], kScaleAB[3], kScaleAB[4], kScaleAB[5], kScaleAB[6]},
    kLeakMAB, kLeakOAB, true, false,
};
const vrez_build_variant vrez_variant_c = {
    true, false, false,
    {1.0f, 0.957f, 0.929f, 0.923f, 0.939f, 0.978f, 1.1f},
    {0.009000924f, 0.002165967f, 0.029506529f}, {0.0026787824f, 0.004910273f, 0.017502306f}, false, true,
};
