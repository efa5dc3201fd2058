/*
 * Smooths barometer samples into timed pressures and converts pressure to height. sample sends
 * each reading to a 164-sample window, to a first-order smoother, or to both while the window is
 * filling. Once full, the window gives the outputs through fastOutput and the smoother rests; a
 * gap in the samples empties the window and slowPath takes over from the last value. Both paths
 * write filtered, range and filteredTime, and sample passes them on only when their time advances.
 */
#include "alwayson/motion/elevation/pressure_filter.h"

#include <math.h>

namespace {

constexpr float kSlowTau = 1.5915495f, kSlowEvery = 0.3333333f, kGap = 0.08f;
constexpr uint64_t kSlowDelay = 1'591'549;
constexpr uint32_t kWindow = 164;

float median3(float a, float b, float c) { return fmaxf(fminf(a, b), fminf(fmaxf(a, b), c)); }

// An output stands for a time before its last sample; near the clock's
// start that time is 0, not a wrapped one far ahead that would hold back
// every later output.
uint64_t before(uint64_t t, uint64_t d) { return t > d ? t - d : 0; }

}  // namespace

float mtq_barometric_altitude(float p) { return 44330.77f * (1.0f - powf(p / 101325.0f, 0.19026324f)); }

void MtqPressureFilter::reset() {
    resetWindow();
    slowState = 0;
    slow_ = {};
    // slowPath takes -1 to mean that there is no earlier output to start from.
    filtered = -1;
    range = 0;
    filteredTime = 0;
    interval = 0.04f;
    lastTime_ = 0;
    lastSlowTime_ = 0;
    // The previous output belongs to the altitude stage and survives.
}

void MtqPressureFilter::resetWindow() {
    sampling = 0;
    raw_.clear();
    median_.clear();
    counter_ = 0;
}

bool MtqPressureFilter::sample(float p, uint64_t t, MtqPressureOutput* out) {
    bool slow = false;
    if (lastTime_ != 0) {
        interval = float(t - lastTime_) / 1e6f;
        // A sample after a gap goes to the smoother only, because the window's timing assumes an
        // even rate.
        if (interval >= kGap) {
            if (sampling != 0) resetWindow();
            slow = true;
        }
    } else {
        interval = 0.04f;
    }
    if (!slow) {
        if (raw_.count == 0) {
            firstTime_ = t;
            sampling = 1;
        }
        median_.push(p);
        const bool useMedian = sampling == 2 && rate <= 22.5f && median_.full();
        raw_.push(useMedian ? median3(median_[0], median_[1], median_[2]) : p);
        // The first output needs 164 samples. fastOutput then takes step off the counter, so with
        // step 10 the next one comes ten samples later.
        if (counter_ >= int32_t(kWindow - 1) && raw_.full()) fastOutput(t);
        ++counter_;
        if (sampling == 2) {
            slow_.count = 0;
            slow_.value = 0;
            slowState = 0;
        } else {
            slow = true;
        }
    }
    if (slow) slowPath(p, t);
    lastTime_ = t;
    if (!(sampling == 2 || slowState == 2) || !(filteredTime > previous.time)) return false;
    previous = {filtered, range, filteredTime};
    *out = previous;
    return true;
}

void MtqPressureFilter::fastOutput(uint64_t t) {
    if (sampling != 2) {
        sampling = 2;
        // 164 samples span 163 intervals: at 50 ms that is 8.15 s, or 20 Hz, which selects 104
        // taps and a step of 6. The choice holds until the window is reset.
        rate = 1.63e8f / float(t - firstTime_);
        int32_t base;
        if (rate > 28.5f) taps = 164, offset = 0, base = 32;
        else if (rate > 22.5f) taps = 128, offset = 36, base = 25;
        else taps = 104, offset = 60, base = 20;
        step = int32_t(float(base) * 0.3333333f);
        halfWindow = int64_t((1e6f / rate) * float(taps) * 0.5f);
    }
    float sum = 0;
    // In each case offset + taps is 164, so the mean covers the newest samples.
    for (uint32_t i = offset; i < offset + taps; ++i) sum += raw_[i];
    filtered = sum / float(taps);
    float lo = raw_[142], hi = raw_[142];
    for (uint32_t i = 143; i < kWindow; ++i) {
        lo = fminf(lo, raw_[i]);
        hi = fmaxf(hi, raw_[i]);
    }
    range = hi - lo;
    filteredTime = before(t, uint64_t(halfWindow));
    counter_ -= step;
    lastSlowTime_ = t;
}

void MtqPressureFilter::slowPath(float p, uint64_t t) {
    float elapsed = float(t - lastSlowTime_) / 1e6f;
    if (slowState != 0) {
        // The value is put back after configure so that a changed interval does not restart the
        // smoothing.
        const float kept = slow_.value;
        slow_.configure(kSlowTau, interval);
        slow_.value = kept;
        slow_.count = 3;
    } else {
        // With no earlier output the clock starts at this sample; otherwise the smoother is seeded
        // with the last output and the time since it.
        if (filtered <= -1) {
            slow_.configure(kSlowTau, interval);
            elapsed = 0;
            lastSlowTime_ = t;
        } else {
            slow_.configure(kSlowTau, elapsed);
            slow_.value = filtered;
            slow_.count = 3;
        }
        slowState = 1;
    }
    slow_.update(p);
    if (elapsed > kSlowEvery) {
        slowState = 2;
        filtered = slow_.value;
        range = -1;
        filteredTime = before(t, kSlowDelay);
        lastSlowTime_ = t;
    }
}
