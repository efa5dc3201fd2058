/*
 * Collects field samples fit for the sphere fit. gravityStep() filters the accelerometer and keeps
 * still, gravity and the filtered tilt, which sampleStep() reads to reject samples or to store a
 * tilt beside each field sample. The fields and tilts rings are pushed and cleared together, so
 * equal indexes belong to the same moment. start() must come first, as it sets the range and
 * configures both filters.
 */
#include "alwayson/motion/calibration/compass_sampler.h"

#include <math.h>

namespace {

constexpr uint64_t kGravityLifetimeUs = 80000001;

// Sums in double, since the variance is a small difference of large squares. The ring must not be
// empty.
template <typename Ring>
void meanAndVariance(const Ring& ring, float (*value)(uint32_t, const void*), const void* context, float& mean,
                     float& variance) {
    double s = 0, s2 = 0;
    for (uint32_t i = 0; i < ring.count; ++i) {
        double v = value(i, context);
        s += v;
        s2 += v * v;
    }
    double n = ring.count;
    mean = float(s / n);
    variance = float(s2 / n - (s / n) * (s / n));
}

}  // namespace

// Field by field: a whole temporary sampler (two 256-sample rings) would
// not fit the start's stack.
void MtqCompassSampler::start(bool wideRange) {
    minimumSamples = 16;
    nextSampleTime = 0;
    still = hasGravity = singleOrientation = false;
    gravity = {0, 0, 0};
    gravityTime = 0;
    clearRings();
    accel_ = {};
    field_ = {};
    decimation_ = 0;
    accelWindow_.clear();
    saturation_.clear();
    range = wideRange ? 4800.0f : 2400.0f;
    // Must follow the resets above, which would wipe the filters' settings.
    accel_.configure(0.15915494f, 0.01f);
    field_.configure(0.007957747f, 0.01f);
}

void MtqCompassSampler::clearRings() {
    fields.clear();
    tilts.clear();
}

void MtqCompassSampler::gravityStep(MtqVec3 a, uint64_t t) {
    accel_.update(a);
    // The filter sees each sample, but the window only gets every 20th, so it covers a longer
    // time.
    if (++decimation_ < 20) return;
    decimation_ = 0;
    // Checked before the window test, so old gravity expires even while the window is filling.
    if (hasGravity && t - gravityTime >= kGravityLifetimeUs) hasGravity = false;
    accelWindow_.push(accel_.value);
    if (!accelWindow_.full()) return;
    MtqVec3 m = mtq::ringMean(accelWindow_);
    MtqVec3 v = mtq::ringVariance(accelWindow_);
    float largest = fmaxf(v.x, fmaxf(v.y, v.z));
    float e = fabsf(mtq::norm(m) - 1.0f);
    // still needs a far smaller variance than gravity does: a device that moves slightly can
    // update gravity and go on collecting.
    still = mtq::norm(a) < 1.1f && largest < 1e-6f && e < 0.06f;
    if (e < 0.06f && largest < 0.000225f) {
        gravity = mtq::normalized(m);
        gravityTime = t;
        hasGravity = true;
    }
}

// Refuses a sample within 4 units of a stored one (16 is the square), so that lingering in one
// pose can't fill the ring.
bool MtqCompassSampler::duplicate(MtqVec3 s) const {
    for (uint32_t i = 0; i < fields.count; ++i) {
        MtqVec3 d = mtq::difference(fields[i], s);
        if (mtq::dot(d, d) <= 16.0f) return true;
    }
    return false;
}

bool MtqCompassSampler::oneOrientation() const {
    if (tilts.count < 16 || !hasGravity) return false;
    struct View {
        const MtqFieldRing* ring;
        MtqVec3 g;
    };
    View tv = {&tilts, gravity}, fv = {&fields, gravity};
    auto along = [](uint32_t i, const void* c) {
        const View* v = static_cast<const View*>(c);
        return mtq::dot((*v->ring)[i], v->g);
    };
    float tiltMean, tiltVariance, fieldMean, fieldVariance;
    meanAndVariance(tilts, along, &tv, tiltMean, tiltVariance);
    meanAndVariance(fields, along, &fv, fieldMean, fieldVariance);
    // True when the tilts stay close to gravity and the field along gravity hardly varies, as when
    // the device only turns about the vertical.
    return tiltMean > 0.92f && tiltVariance < 0.001f && fieldVariance < 50.0f;
}

MtqCompassSampler::Outcome MtqCompassSampler::sampleStep(MtqVec3 f, uint64_t t) {
    uint8_t saturated = uint8_t((fabsf(f.x) >= range) + (fabsf(f.y) >= range) + (fabsf(f.z) >= range));
    saturation_.push(saturated);
    if (saturation_.full()) {
        // Counts saturated axes over the window: one axis in one reading gives 1 and keeps
        // returning kSaturatedFew until it leaves the window, while two axes in two readings give
        // 4 and kSaturatedMany.
        uint32_t sum = saturation_[0] + saturation_[1] + saturation_[2];
        if (sum != 0) return sum <= 3 ? kSaturatedFew : kSaturatedMany;
    }
    if (t < nextSampleTime) return kSkipped;
    field_.update(f);
    MtqVec3 s = field_.value;
    float square = mtq::dot(s, s);
    float limit = range - 60.0f;
    // The limit applies to the length of the filtered vector: 2340 for the 2400 range.
    if (square == 0 || square > limit * limit || still) return kSkipped;
    if (duplicate(s)) return kSkipped;
    fields.push(s);
    float g = mtq::norm(accel_.value);
    tilts.push(g == 0 ? MtqVec3{0, 0, 0} : mtq::scaled(accel_.value, 1.0f / g));
    singleOrientation = oneOrientation();
    // The floor of 4 holds whatever minimumSamples says, as a sphere has four unknowns.
    bool enough = fields.count >= minimumSamples && fields.count >= 4;
    return enough ? kReady : kCollected;
}
