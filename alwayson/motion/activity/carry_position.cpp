/*
 * Sorts each 100 Hz spectrum into a carry class with one of two fixed coefficient sets. Total
 * energy or cadence picks the set, band shares and the x/y ratio feed a binary logistic and a
 * three-way softmax, and a chain of rules turns their outputs into classCode. The cadence and axis
 * means are inputs that must be written before the call.
 */
#include "alwayson/motion/activity/carry_position.h"

#include <math.h>

namespace {

struct Regime {
    float binary[4];
    float intercept[2], lowShare[2], secondShare[2], ratio[2];
    float threshold[3];  // class 0, class 1, binary
};

constexpr Regime kSlow = {{-11.162046f, -0.253574f, 0.397392f, 0.278271f},
                          {-9.175012f, 9.175012f},
                          {0.26841f, -0.26841f},
                          {-0.031324f, 0.031324f},
                          {2.143932f, -2.143932f},
                          {0.5f, 0.7f, 0.5f}};
constexpr Regime kFast = {{15.28358f, -1.497652f, -0.16144f, 2.158349f},
                          {-20.54933f, 20.54933f},
                          {0.092999f, -0.092999f},
                          {0.303701f, -0.303701f},
                          {5.906402f, -5.906402f},
                          {0.8f, 0.6f, 0.5f}};
constexpr float kFastEnergy = 1.9f, kFastCadence = 2.35f, kUpright = 0.8f;

float band(const float* spec, MtqSpectralBandRange r) {
    float total = 0;
    for (uint32_t k = r.first; k <= r.last && k < kMtqSpectrumBins; ++k) total += spec[k];
    return total / 64.0f;
}

// A percentage, 0 to 100; a silent spectrum gives 0 instead of a division by zero.
float share(float part, float total) { return total > 0 ? 100.0f * part / total : 0.0f; }

}  // namespace

void MtqCarryPositionClassifier::onSpectra(const MtqAxesRing& ring, const float* x, const float* y, const float*,
                                           const float* sum) {
    if (ring.rate != 100) return;
    const float total = band(sum, {1, 127}), lowEnergy = band(sum, low);
    run = total > kFastEnergy || cadence > kFastCadence ? 1 : 0;
    const Regime& m = run ? kFast : kSlow;
    // The regime also moves the bands: bins 5 to 20 give the ratio and second share when fast,
    // bins 1 to 4 and 21 to 127 when slow.
    const MtqSpectralBandRange ratioBand = run ? mid : low;
    const float ry = band(y, ratioBand);
    const float r = ry > 0 ? band(x, ratioBand) / ry : 0.0f;
    const float a = share(lowEnergy, total), b = share(band(sum, run ? mid : high), total);
    // Logistic and softmax in their overflow-free forms.
    const double zq = m.binary[0] + m.binary[1] * a + m.binary[2] * b + m.binary[3] * r;
    binary = static_cast<float>(1.0 / (1.0 + exp(-zq)));
    double z[3] = {0, 0, 0};
    for (int j = 0; j < 2; ++j) z[j] = m.intercept[j] + m.lowShare[j] * a + m.secondShare[j] * b + m.ratio[j] * r;
    // Class 2 has a fixed score of 0. Taking the largest score off all three keeps every exponent
    // at or below 0, so exp cannot overflow. Slow regime with a = 50, b = 20, r = 1: z is 5.76 and
    // -5.76, p0 is about 0.997 and the class is 0.
    const double top = fmax(0.0, fmax(z[0], z[1]));
    const double e0 = exp(z[0] - top), e1 = exp(z[1] - top), e2 = exp(-top);
    p0 = static_cast<float>(e0 / (e0 + e1 + e2));
    p1 = static_cast<float>(e1 / (e0 + e1 + e2));
    p2 = 1.0f - p0 - p1;
    if (a < 10 && b < 20) {
        classCode = 3;
    } else if (binary > m.threshold[2]) {
        classCode = 2;
    } else {
        // Class 2 wins ties, and it or a winner below its threshold goes to the fallback.
        uint32_t k = p0 >= p1 ? 0 : 1;
        if (p2 >= (k ? p1 : p0)) k = 2;
        if (k < 2 && (k ? p1 : p0) >= m.threshold[k]) classCode = k;
        else if (run) classCode = fabsf(meanY) >= kUpright && fabsf(meanX) + fabsf(meanZ) <= kUpright ? 3 : 0;
        else classCode = 3;
    }
}
