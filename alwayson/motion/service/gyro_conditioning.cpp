#include "alwayson/motion/service/gyro_conditioning.h"

namespace {
constexpr uint32_t kNominal[] = {1000, 1250, 2500, 5000, 10000, 20000};
constexpr uint32_t kNominals = sizeof kNominal / sizeof kNominal[0];
constexpr uint32_t kSlowest = 28571;
constexpr uint16_t kWidest = 65535;
constexpr float kOutputStep = 0.02f;
constexpr uint64_t kFirstGap = 40000;
}  // namespace

MtqGyroInterval mtq_gyro_interval(uint32_t p) {
    MtqGyroInterval out = {};
    if (p > kSlowest) {
        out = {p, static_cast<uint16_t>(kSlowest), kWidest, 1, 1, static_cast<float>(p) * 1e-6f};
        return out;
    }
    uint32_t best = 0;
    for (uint32_t i = 1; i < kNominals; ++i) {
        const uint32_t d = p > kNominal[i] ? p - kNominal[i] : kNominal[i] - p;
        const uint32_t b = p > kNominal[best] ? p - kNominal[best] : kNominal[best] - p;
        if (d <= b) best = i;
    }
    const uint32_t n = kNominal[best];
    out.selected = n;
    out.lower = static_cast<uint16_t>(best == 0 ? 0 : (n + kNominal[best - 1]) / 2);
    out.upper = best + 1 == kNominals ? kWidest : static_cast<uint16_t>((n + kNominal[best + 1]) / 2);
    out.step = static_cast<float>(n) * 1e-6f;
    const auto every = static_cast<uint32_t>(kOutputStep / out.step + 0.5f);
    out.every = every < 1 ? 1 : every;
    return out;
}

void MtqGyroConditioning::select(uint32_t period) {
    if (period == 0) {
        lastSample = 0;
        return;
    }
    const MtqGyroInterval next = mtq_gyro_interval(period);
    if (next.selected == interval.selected) return;
    interval = next;
    restart();
}

void MtqGyroConditioning::restart() {
    lowPass_.configure(interval.passThrough ? 0 : kTimeConstant, interval.step);
    countdown_ = interval.every ? interval.every : 1;
}

bool MtqGyroConditioning::take(uint64_t t, MtqVec3 v, MtqVec3* out) {
    uint64_t dt = kFirstGap;
    if (lastSample != 0) {
        if (t < lastSample) return false;
        dt = t - lastSample < kWidest ? t - lastSample : kWidest;
        if (dt < interval.lower || dt > interval.upper) select(static_cast<uint32_t>(dt));
    } else {
        restart();
    }
    lastSample = t;
    totalTime += dt;
    const float magnitude = mtq::norm(v);
    if (magnitude > maximumRate) maximumRate = magnitude;
    lowPass_.update(v);
    if (--countdown_ > 0) return false;
    countdown_ = interval.every ? interval.every : 1;
    *out = interval.passThrough ? v : lowPass_.value;
    return true;
}
