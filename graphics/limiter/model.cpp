#include "graphics/limiter/model.h"

#include <math.h>
#include <string.h>

#include "graphics/config/variant.h"
#include "graphics/core/grafel.h"
#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/hw/registers.h"
#include "graphics/limiter/thermal.h"
#include "graphics/power/power_state.h"
#include "graphics/pstate/pstate.h"

namespace ps = vrez_ps;

namespace {

constexpr uint32_t kSecondSensorMask = 4456, kCpmsExponent = 60, kTuningWords = 35332;
constexpr float kVoltageFactor = 0.0100663295f;
uint64_t s_snapshot_a, s_snapshot_b;

uint32_t cfg32(uint32_t offset) {
    uint32_t v = 0;
    if (vrez_host.hwconfig) memcpy(&v, vrez_host.hwconfig + offset, 4);
    return v;
}
uint32_t clusters() { return vrez.gpu_clusters > vrez_pt::kClusters ? vrez_pt::kClusters : vrez.gpu_clusters; }
uint32_t clamp_state(uint32_t s) { return s < vrez_pt::kMaxStates ? s : vrez_pt::kMaxStates - 1; }
uint32_t exponent_b() {
    volatile uint32_t* e = vrezSecondField<uint32_t>(kCpmsExponent);
    uint32_t r = e ? *e : 0;
    return r == 0 ? 15 : r < 13 ? 13 : r > 19 ? 19 : r;
}
void snapshot() {
    s_snapshot_a = vrezHolvoCounter(kHolvoEnergy[0]);
    s_snapshot_b = vrezHolvoCounter(kHolvoEnergy[1]);
}
float cluster_temperature(uint32_t d) {
    uint64_t mask = vrezPs<uint64_t>(kSecondSensorMask);
    int32_t t;
    if (mask >> (8 * (d % 4) + 1) & 1 && vrezSensorRead(8 * d + 1, &t)) return float(t) / 64.0f;
    if (mask >> ((8 * d + 4) % 32) & 1 && vrezSensorRead(8 * d + 4, &t)) return float(t) / 64.0f;
    return vrezFallbackTemperature();
}
uint64_t field16(uint32_t v, bool negated) { return (negated ? 0u - v : v) & 0xFFFF; }

}  // namespace

bool vrezEnergyCountersEnabled() { return cfg32(kEnergyEnable0) && cfg32(kEnergyEnable1); }

uint64_t vrezModelCoefficient(uint32_t state, uint32_t d, const vrez_build_variant& v) {
    uint32_t s = clamp_state(state);
    float V = vrezPowerTables.v1[s][d], W = vrezPowerTables.v2[s][d], X = vrezPowerTables.x[s];
    float U = v.state_scale[s < 7 ? s : 6];
    uint64_t K = V < float(vrezPowerTables.threshold) ? uint64_t(floorf((X - 1.0f) * W * W * kVoltageFactor)) : 0;
    uint64_t dyn = uint64_t(floorf(U * floorf(V * V * kVoltageFactor)));
    float two_b = float(1u << exponent_b());
    uint64_t lk = uint64_t(floorf(U * floorf(two_b * 0.003f / 1000.0f / 1000.0f / 10.0f * V * V)));
    return (K & 0xFFFF) << 16 | (dyn & 0xFFFF) | lk << 32;
}

void vrezModelLeakage(uint32_t state, const vrez_build_variant& v) {
    uint32_t s = clamp_state(state);
    for (uint32_t d = 0; d < clusters(); ++d) {
        float a = cluster_temperature(d);
        vrezPsSet<int32_t>(ps::kLeakageTemperature, int32_t(a));
        if (a <= 0.0f) a = 0.0f;
        float d1 = vrezPowerTables.v1[s][d], d2 = vrezPowerTables.v2[s][d], f = vrezPowerTables.f[s];
        float m = vrezPs<float>(ps::kLeakM + 4 * d), o = vrezPs<float>(ps::kLeakO + 4 * d);
        const vrez_leakage_constants &cm = v.leak_m, &co = v.leak_o;
        float mp =
            d1 > 0.0f ? f * (m * cm.scale * expf(d1 * cm.voltage_exp + a * cm.temperature_exp)) / d1 / 0.003f : 0.0f;
        float op =
            d2 > 0.0f ? f * (o * co.scale * expf(d2 * co.voltage_exp + a * co.temperature_exp)) / d2 / 0.003f : 0.0f;
        bool below = d1 < float(vrezPowerTables.threshold);
        float x = vrezPowerTables.x[s];
        if (below && x != 1.0f) op /= (x - 1.0f);
        uint32_t I = uint32_t(v.leak_split_scaled ? 0.866f * mp : mp),
                 J = uint32_t(v.leak_split_scaled ? 0.707f * op : op);
        uint32_t K = uint32_t(0.035f * mp), L = uint32_t(0.105f * op), M = uint32_t(0.099f * mp),
                 N2 = uint32_t(0.188f * op);
        bool neg = v.leak_negated_fields;
        if (below) {
            vrezGpuWrite64(0x1770, uint64_t(I & 0xFFFF) | uint64_t(J & 0xFFFF) << 16);
            vrezGpuWrite64(0x1788,
                           field16(M, neg) | field16(K, neg) << 16 | field16(N2, neg) << 32 | field16(L, neg) << 48);
        } else {
            vrezGpuWrite64(0x1770, uint64_t(I) + J);
            vrezGpuWrite64(0x1788, field16(M + N2, neg) | field16(K + L, neg) << 16);
        }
    }
}

void vrezModelFixedSetup(const vrez_build_variant& v) {
    const uint64_t first[] = {0, 0x40201008040201ull, 0x1249249249249249ull, 0x1249249249249249ull, 0};
    for (uint32_t i = 0; i < 5; ++i) vrezGpuWrite64(0x16D0 + 8 * i, first[i]);
    vrezGpuWrite64(0x16C8, vrezGpuRead64(0x16C8) | 1u << 23);
    const uint64_t second[] = {0xF000000000000ull, 0xF000000000000ull, 0xF111111, 991778, 62259};
    for (uint32_t i = 0; i < 5; ++i) vrezGpuWrite64(0x16F8 + 8 * i, second[i]);
    vrezGpuWrite64(0x16C8, vrezGpuRead64(0x16C8) | 1u << 22);
    for (uint32_t g = 0; g < kVrezWeightGroups; ++g) {
        const vrez_weight_group& w = v.weights[g];
        vrezGpuWrite32(w.select, 256);
        for (uint32_t i = 0; i < w.count; ++i) vrezGpuWrite64(w.first + 8 * i, w.values[i]);
        vrezGpuWrite64(w.first - 8, 1);
    }
}

void VrezPowerModelLeakage(uint32_t state) { vrezModelLeakage(state, *vrez_build.variant); }

void VrezPowerModelControl(uint32_t op) {
    if (!vrezPs<uint32_t>(ps::kEstimatorEnable) || !vrezEnergyCountersEnabled()) return;
    const vrez_build_variant& v = *vrez_build.variant;
    uint32_t s = vrezPs<uint32_t>(ps::kActiveState);
    switch (op) {
        case kModelStart:
            vrezPsSet<uint32_t>(ps::kEnergyAccumulator, 0);
            snapshot();
            return;
        case kModelLoad:
        case kModelReload:
            for (uint32_t d = 0; d < clusters(); ++d) vrezGpuWrite64(0x16C0, vrezModelCoefficient(s, d, v));
            vrezModelLeakage(s, v);
            if (op == kModelReload) return;
            vrezModelFixedSetup(v);
            vrezWrite32(kWindowHolvo, kHolvoEstimator,
                        (vrezRead32(kWindowHolvo, kHolvoEstimator) & ~(0xFFu | 3u << 16)) | 1u << 16);
            if (vrezPs<uint32_t>(ps::kTuningChanged)) {
                vrezPsSet<uint32_t>(ps::kTuningChanged, 0);
                for (uint32_t i = 0; i < 8; ++i) {
                    vrezPsSet<uint64_t>(ps::kTuningWords + 8 * i, vrezSecondGet<uint64_t>(kTuningWords + 8 * i));
                }
            }
            for (uint32_t i = 0; i < 7; ++i) vrezGpuWrite64(0x1720 + 8 * i, vrezPs<uint64_t>(ps::kTuningWords + 8 * i));
            vrezGpuWrite64(0x16C8, vrezPs<uint64_t>(ps::kTuningWords + 56));
            snapshot();
            vrezGpuWrite64(0x16B0, s_snapshot_a);
            vrezGpuWrite64(0x16B8, s_snapshot_b);
            vrezGpuWrite64(0x16A0, 5);
            return;
        case kModelLeakage: vrezModelLeakage(s, v); return;
        case kModelStop: {
            uint64_t a = vrezHolvoCounter(kHolvoEnergy[0]), b = vrezHolvoCounter(kHolvoEnergy[1]);
            vrezPsSet<uint32_t>(ps::kEnergyAccumulator, vrezPs<uint32_t>(ps::kEnergyAccumulator) +
                                                            uint32_t((a - s_snapshot_a) + (b - s_snapshot_b)));
            s_snapshot_a = a, s_snapshot_b = b;
            vrezGpuWrite64(0x16C8, 0);
            vrezGpuWrite64(0x16A0, 0);
            return;
        }
        default: return;
    }
}
