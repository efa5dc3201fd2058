// A ring of floats whose mean and population variance are computed only
// when read after a change, and a three-axis set of them with the newest
// sample's time. Fewer than three values have no spread worth trusting, so
// their variance reads 0.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"

template <uint32_t N>
struct MtqStatRing {
    uint8_t dirty = 1;
    float meanValue = 0;
    float varianceValue = 0;
    float smoothing = 0.0625f;  // for the owners' smoothers; the ring does not use it
    MtqRing<float, N> ring;

    void push(float x) {
        ring.push(x);
        dirty = 1;
    }
    void clear() {
        ring.clear();
        dirty = 1;
    }
    uint32_t count() const { return ring.count; }
    float operator[](uint32_t i) const { return ring[i]; }  // 0 the oldest
    float oldest() const { return ring.count ? ring[0] : 0.0f; }
    float newest() const { return ring.count ? ring[ring.count - 1u] : 0.0f; }
    float mean() {
        refresh();
        return meanValue;
    }
    float variance() {
        refresh();
        return varianceValue;
    }

private:
    void refresh() {
        if (!dirty) return;
        dirty = 0;
        const uint32_t n = ring.count;
        // Summed in double: 256 floats summed in float drift by parts in 1e6,
        // enough to give a constant a variance.
        double total = 0;
        for (uint32_t i = 0; i < n; ++i) total += ring[i];
        const double mean = n ? total / n : 0.0;
        double squares = 0;
        for (uint32_t i = 0; i < n; ++i) squares += (ring[i] - mean) * (ring[i] - mean);
        meanValue = static_cast<float>(mean);
        varianceValue = n < 3 ? 0.0f : static_cast<float>(squares / n);
    }
};

template <uint32_t N>
struct MtqTriaxialRing {
    uint64_t timestamp = 0;  // µs, the newest sample
    uint32_t rate = 0;       // Hz: 100, 50 or 25
    MtqStatRing<N> x, y, z;

    void push(float vx, float vy, float vz) {
        x.push(vx);
        y.push(vy);
        z.push(vz);
    }
};
