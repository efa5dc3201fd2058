// The registration picture's tables (registration_tables.h).
#include "camera/algorithms/visionres/registration_tables.h"

#include <math.h>

namespace visionres {

void SquareRootLut(uint16_t out[kLutEntries]) {
    for (uint32_t i = 0; i < kLutEntries; ++i) {
        const uint32_t v = 1024 * i < 65535 ? 1024 * i : 65535;
        out[i] = static_cast<uint16_t>(floor(sqrt(v / 65536.0) * 4095.0));
    }
}

uint16_t InverseRadialGain(uint16_t gain) {
    if (gain == 0) return 4096;
    const uint32_t v = 4096u * 4096u / gain;
    return static_cast<uint16_t>(v < 0xFFFF ? v : 0xFFFF);
}

void DotDetectLut(uint16_t out[kNoiseEntries]) {
    for (uint32_t i = 0; i < kNoiseEntries; ++i) {
        const uint32_t v = 8 + (i + 2) / 4;
        out[i] = static_cast<uint16_t>(v < 16 ? v : 16);
    }
}

void LumaCoefficients(uint32_t out[kCoefficients]) {
    static constexpr uint8_t kWeights[kCoefficients] = {1, 2, 2, 2, 1, 2, 3, 4, 3, 2, 2, 4, 0,
                                                        4, 2, 2, 3, 4, 3, 2, 1, 2, 2, 2, 1};
    for (uint32_t i = 0; i < kCoefficients; ++i) out[i] = 1u << 31 | kWeights[i];
}

uint32_t GocGain(int32_t blackLevel, uint32_t gainQ8, double ratio) {
    if (blackLevel >= 65536) return 0xFFFF;
    const double g = 65536.0 / (65536.0 - blackLevel) * ((gainQ8 / 256.0 - 1.0) * 0.25 + 1.0) * ratio * kGocUnity;
    if (!(g > 0)) return 0;  // NaN or a negative ratio: no gain rather than a wrapped one
    return g >= 0xFFFF ? 0xFFFF : static_cast<uint32_t>(g);
}

void NoiseLut(const double sigma[kNoiseEntries], double r, const uint16_t lut[kLutEntries],
              uint16_t out[kNoiseEntries]) {
    double s[kNoiseEntries];
    const double s0 = sigma[0];
    for (uint32_t i = 0; i < kNoiseEntries; ++i) {
        const double v = r == 1.0 ? sigma[i] : s0 * s0 * (r * r - r) + r * sigma[i] * sigma[i];
        s[i] = r == 1.0 ? v : sqrt(v > 0 ? v : 0);
    }
    constexpr double kStep = 2048;
    for (uint32_t i = 0; i < kNoiseEntries; ++i) {
        const double L = 16.0 * lut[i];
        double v;
        if (L <= 0) {
            v = s[0];
        } else if (L >= 65536) {
            v = s[kNoiseEntries - 1];
        } else {
            const uint32_t hi = static_cast<uint32_t>(ceil(L / kStep));
            const uint32_t lo = hi - 1;
            const double f = (L - kStep * lo) / kStep;
            v = s[lo] + (s[hi] - s[lo]) * f;
        }
        const double e = 3.0 * v + 0.5;
        out[i] = static_cast<uint16_t>(e <= 0 ? 0 : e >= 65535 ? 65535 : static_cast<uint32_t>(e));
    }
}

}  // namespace visionres
