#include "alwayson/sensors/support/sensor_noise.h"

#include <math.h>
#include <string.h>

float SensorNoise::gaussian() {
    if (haveSpare_) {
        haveSpare_ = false;
        return spare_;
    }
    float u1, u2;
    do {
        u1 = float(int32_t(next())) * 0x1p-31f;
        u2 = float(int32_t(next())) * 0x1p-31f;
    } while (!(u1 > 1.1754944e-38f));
    float r = sqrtf(-2.0f * logf(u1));
    spare_ = r * sinf(2.0f * float(M_PI) * u2);
    haveSpare_ = true;
    return r * cosf(2.0f * float(M_PI) * u2);
}

float SensorNoise::apply(const NoiseSpec& spec, float input) {
    float noise;
    if (spec.kind == 1) {
        if (spec.range == 0) return input;
        int32_t r = int32_t(next());
        int64_t magnitude = r < 0 ? -int64_t(r) : int64_t(r);
        int64_t n = magnitude % spec.range - spec.range / 2;
        noise = float(n) * 0x1p-16f + spec.p1;
    } else if (spec.kind == 2) {
        noise = gaussian() * spec.p2 + spec.p1;
    } else {
        return input;
    }
    switch (spec.op) {
        case 0: return noise;
        case 1: return input + noise;
        case 2: return input * noise;
        default: return input;
    }
}

int32_t SensorNoise::applyFixed(const NoiseSpec& spec, int32_t input) {
    if (spec.kind == 0) return input;
    return int32_t(apply(spec, float(input) * 0x1p-16f) * 65536.0f);
}

void SensorNoise::parseSpec(const uint8_t bytes[16], NoiseSpec* spec) {
    uint32_t kind, op;
    int32_t p1, p2;
    memcpy(&kind, bytes, 4);
    memcpy(&op, bytes + 4, 4);
    memcpy(&p1, bytes + 8, 4);
    memcpy(&p2, bytes + 12, 4);
    switch (kind) {
        case 2: *spec = {0, op, 0, 0, 0}; break;
        case 3: *spec = {1, op, float(p1) * 0x1p-16f, 0, p2}; break;
        case 4: *spec = {2, op, float(p1) * 0x1p-16f, float(p2) * 0x1p-16f, 0}; break;
        default: break;
    }
}
