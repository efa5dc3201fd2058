/*
 * Derives the vehicular-mount state from activity summaries and judges, sample by sample, whether
 * the magnetic field is steady enough for north. Each sample is smoothed and calibrated, and its
 * strength error is tested against limits that depend on rotation. The verdict is latched and
 * changes only while rotating. Times must not run backwards, since their differences are unsigned.
 */
#include "alwayson/motion/devicemotion/dm_shared_state.h"

#include <math.h>

#include "alwayson/motion/calibration/compass_coverage.h"
#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"

namespace {

constexpr float kB[3] = {0.108175f, 0.191674f, 0.108175f};
constexpr float kA[3] = {1.0f, -0.994721f, 0.412711f};
constexpr float kStartRotating = 0.9961947f, kStopRotating = 0.9998477f;
constexpr uint64_t kSettled = 180'000'000;

}  // namespace

void MtqDMSharedState::activityInput(const uint8_t* s) {
    if (s[8] && s[5] && s[6] && s[4] >= 2) {
        // Refreshed by each qualifying record; leaving the mount keeps the last time.
        vehicularMountTime = lastGyroTime;
        if (!vehicularMounted) MTQ_LOG0(1, "CourseCorrection, Enter VehicularMounted");
        vehicularMounted = 1;
    } else {
        vehicularMounted = 0;
    }
    averageGravityValid = mtq::read_le<uint64_t>(s + 48) != 0;
}

void MtqFieldConsistency::reset() {
    raw_ = {};
    raw_.configure(0.0079577f, 0.01f);
    inputs_.clear();
    outputs_.clear();
    short_.clear();
    long_.clear();
    longCounter_ = 0;
    threshold = 0.1f;
    lowErrorTime_ = previousTime_ = 0;
    baseline_ = 0;
    rotating = latched = false;
}

// The first two errors pass unfiltered to fill the output history. A constant input settles at
// about 0.976 of itself: 0.1 gives 0.098.
float MtqFieldConsistency::lowPass(float r) {
    inputs_.push(r);
    float y = r;
    if (outputs_.count >= 2) {
        const uint32_t n = inputs_.count, k = outputs_.count;
        y = (kB[0] * inputs_[n - 1] + kB[1] * inputs_[n - 2] + kB[2] * inputs_[n - 3] - kA[1] * outputs_[k - 1] -
             kA[2] * outputs_[k - 2]) /
            kA[0];
    }
    outputs_.push(y);
    return y;
}

bool MtqFieldConsistency::step(MtqVec3 m, uint64_t t, const float transform[12], float quality, uint8_t kind,
                               float stillness, MtqVec3* field, uint8_t* trusted, float* magnitudeError) {
    // An out-of-range sample leaves the smoothed field as it was, and the step runs on that older
    // value.
    if (mtq::maxAbs(m) < range) raw_.update(m);
    const MtqVec3 f = raw_.value;
    if (mtq::norm(f) == 0) {
        MTQ_LOG0(1, "zero magnitude raw field, ignoring.");
        return false;
    }
    const float r = mtq::norm(mtqcompass::calibrate(transform, f)) - 1.0f;
    if (magnitudeError) *magnitudeError = r;
    const float y = lowPass(r);
    short_.push(y);
    const float dy = short_.full() ? short_[short_.count - 1u] - short_[0] : 0.0f;
    if (++longCounter_ >= 10) {
        longCounter_ = 0;
        long_.push(y);
    }
    float most = 0, spread = 0;
    if (long_.full()) {
        float least = long_[0];
        most = long_[0];
        for (uint32_t i = 1; i < long_.count; ++i) {
            most = fmaxf(most, long_[i]);
            least = fminf(least, long_[i]);
        }
        spread = fmaxf(y, most) - fminf(y, least);
    }
    // Grows by 1/1800 a second, so 0.1 reaches the 0.3 cap in six minutes, but drops to the
    // window's maximum, at least 0.1, when above it.
    const float grown = fminf(threshold + float(t - previousTime_) * 1e-6f / 1800.0f, 0.3f);
    threshold = grown > most ? fmaxf(most, 0.1f) : grown;
    previousTime_ = t;
    if (most < 0.1f) lowErrorTime_ = t;
    // The raised limit counts only once that maximum has stayed at 0.1 or more for over 180 s.
    const float effective = t - lowErrorTime_ > kSettled ? threshold : 0.1f;
    if (!rotating && stillness < kStartRotating) {
        rotating = true;
        baseline_ = 0;
    } else if (rotating && stillness > kStopRotating) {
        rotating = false;
        // While still, later errors must stay within 0.02 of this baseline.
        if (fabsf(r) < effective) baseline_ = r;
    }
    const bool consistent = fabsf(r) < effective && fabsf(r - baseline_) < (rotating ? 0.3f : 0.02f) &&
                            fabsf(dy) < 0.05f && fabsf(spread) < 0.075f;
    bool result;
    if (latched) {
        if (!consistent && rotating) latched = false;
        result = latched;
    } else {
        if (consistent && rotating) latched = true;
        result = latched;
    }
    *trusted = quality > 0.6f && kind == 5 ? uint8_t(result) : 1;
    *field = f;
    return true;
}
