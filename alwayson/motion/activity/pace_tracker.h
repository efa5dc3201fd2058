// The walking pace (s/m) and cadence (steps/s) of the step publications
// (plain code): an interval is taken when its pace agrees with its
// neighbours or with the tracked pace, and tracking restarts from the
// newest one when the recent intervals show a new level or a trend.
#pragma once
#include <stdint.h>

struct MtqPaceInterval {
    float duration;  // s
    float steps;
    float distance;  // m
    float pace;      // s/m
};

template <uint32_t N>
struct MtqIntervalRing {
    uint8_t dirty = 1;
    float mean[4] = {};  // duration, steps, distance, pace
    float variance[4] = {};
    uint16_t head = 0;
    uint16_t count = 0;
    uint32_t capacity = N;
    MtqPaceInterval items[N] = {};

    const MtqPaceInterval& operator[](uint32_t i) const { return items[(head + i) % capacity]; }
    void push(const MtqPaceInterval& r) {
        items[(head + count) % capacity] = r;
        if (count < capacity) ++count;
        else head = static_cast<uint16_t>((head + 1) % capacity);
        dirty = 1;
    }
    void clear() {
        head = 0;
        count = 0;
        dirty = 1;
    }
    // The four means, recomputed after a change; variances need 3 records.
    const float* means() {
        if (!dirty) return mean;
        dirty = 0;
        for (int c = 0; c < 4; ++c) {
            double total = 0, squares = 0;
            for (uint32_t i = 0; i < count; ++i) total += component((*this)[i], c);
            const double m = count ? total / count : 0.0;
            for (uint32_t i = 0; i < count; ++i)
                squares += (component((*this)[i], c) - m) * (component((*this)[i], c) - m);
            mean[c] = static_cast<float>(m);
            variance[c] = count >= 3 ? static_cast<float>(squares / count) : 0.0f;
        }
        return mean;
    }

private:
    static float component(const MtqPaceInterval& r, int c) {
        return c == 0 ? r.duration : c == 1 ? r.steps : c == 2 ? r.distance : r.pace;
    }
};

class MtqPaceTracker {
public:
    MtqPaceTracker() { reset(); }
    void reset();
    void update(int32_t steps, float duration, float distance);

    int32_t state = 0;  // 0 idle, 1 collecting, 2 tracking
    int32_t clearCountdown = 0;
    float pace = 0;
    float cadence = 0;
    uint32_t pending = 0;
    int32_t shortCount = 0;
    MtqIntervalRing<20> accepted;
    MtqIntervalRing<4> recent;

private:
    void judge(float p, float t, float spread, float m);
    void restart();
    void accept();
    void addPending(uint32_t r);
};
