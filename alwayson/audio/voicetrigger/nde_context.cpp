#include "alwayson/audio/voicetrigger/nde_context.h"

#include <string.h>

namespace nde {

bool FeatureNormaliser::build(uint32_t window, float decay, uint32_t dims, WorkArea& area) {
    if (window == 0 || dims == 0 || !(decay == decay)) return false;
    window_ = window;
    dims_ = dims;
    decay_ = decay;
    ring_ = area.array<float>(uint64_t(window) * dims);
    sum_ = area.array<double>(dims);
    write_ = fill_ = warmUp_ = 0;
    return ring_ && sum_;
}

bool FeatureNormaliser::push(const float* in, float* out) {
    memcpy(ring_ + uint64_t(write_) * dims_, in, dims_ * sizeof(float));
    write_ = (write_ + 1) % window_;
    for (uint32_t i = 0; i < dims_; i++) sum_[i] += in[i];
    fill_++;
    warmUp_++;
    if (warmUp_ < window_ / 2 + 1) return false;
    const float* centre = ring_ + uint64_t((write_ + window_ / 2) % window_) * dims_;
    for (uint32_t i = 0; i < dims_; i++) out[i] = float(centre[i] - sum_[i] / fill_);
    if (fill_ == window_) {
        const float* oldest = ring_ + uint64_t(write_) * dims_;
        for (uint32_t i = 0; i < dims_; i++) {
            if (decay_ < 1.0f) sum_[i] += (1.0 - double(decay_)) * fill_ * out[i];
            sum_[i] -= oldest[i];
        }
        fill_--;
        warmUp_--;
    }
    return true;
}

void FeatureNormaliser::reset() {
    write_ = fill_ = 0;
    memset(sum_, 0, dims_ * sizeof(double));
}

void FeatureNormaliser::rebuildSum() {
    memset(sum_, 0, dims_ * sizeof(double));
    for (uint32_t k = 1; k <= fill_; k++) {
        const float* v = ring_ + uint64_t((write_ + window_ - k) % window_) * dims_;
        for (uint32_t i = 0; i < dims_; i++) sum_[i] += v[i];
    }
}

bool ContextSplicer::build(uint32_t frames, uint32_t first, uint32_t last, uint32_t spacing, uint32_t extra, Mode mode,
                           WorkArea& area) {
    if (frames == 0 || last <= first || spacing > 64 || extra > 64) return false;
    frames_ = frames;
    first_ = first;
    dims_ = last - first;
    spacing_ = spacing;
    extra_ = extra;
    uint64_t span = uint64_t(extra) + uint64_t(spacing + 1) * (frames - 1) + 1;
    if (span > 1024) return false;
    span_ = uint32_t(span);
    // Centred: T/2 taps of left context, the newest T - 1 - T/2 are right.
    right_ = mode == kCentred ? (frames - 1 - frames / 2) * (spacing + 1) : 0;
    history_ = area.array<float>(uint64_t(span_) * dims_);
    head_ = pushed_ = 0;
    return history_ != nullptr;
}

bool ContextSplicer::push(const float* in, float* out) {
    const float* values = in + first_;
    if (pushed_ == 0)
        for (uint32_t k = 0; k < span_; k++) memcpy(history_ + uint64_t(k) * dims_, values, dims_ * sizeof(float));
    head_ = (head_ + 1) % span_;  // head_ is the newest frame's slot
    memcpy(history_ + uint64_t(head_) * dims_, values, dims_ * sizeof(float));
    if (pushed_ < UINT32_MAX) pushed_++;
    if (pushed_ < right_ + 1) return false;
    for (uint32_t m = 0; m < frames_; m++) {
        uint32_t lag = (spacing_ + 1) * (frames_ - 1 - m) + (m == 0 ? extra_ : 0);
        const float* src = history_ + uint64_t((head_ + span_ - lag) % span_) * dims_;
        memcpy(out + uint64_t(m) * dims_, src, dims_ * sizeof(float));
    }
    return true;
}

}  // namespace nde
