/*
 * Accelerometer samples fill a ring and a smoothed gravity; gyroscope samples are bias-corrected,
 * integrated into one rotation and recorded about every 30 ms. The gyroscope path does nothing
 * until an accelerometer sample has arrived since construction or reset(). Stillness compares the
 * recorded rotations with the current one.
 */
#include "alwayson/motion/fusion/rotation_integrator.h"

#include <string.h>

namespace {
// 30 ms of gyroscope samples per history entry: interval x count / 16.
constexpr uint32_t kHistoryThreshold = 1875;
constexpr uint32_t kHistoryScale = 16;
}  // namespace

MtqRotationIntegrator::MtqRotationIntegrator() { averageGravity.configure(kGravityTau, kStep); }

void MtqRotationIntegrator::activityInput(const uint8_t* record) {
    uint64_t flag;
    memcpy(&flag, record + 48, sizeof flag);
    averageGravityValid = flag != 0;
}

void MtqRotationIntegrator::reset() {
    accel.clear();
    averageGravity.count = 0;
    averageGravity.value = {0, 0, 0};
    lastGyroTime = 0;
    contextReady = 0;
    rotationRate = gyroBias = previousRawRate = {0, 0, 0};
    gyroNoiseVariance = {kNoise, kNoise, kNoise};
    gyroMagnitudes.clear();
    resetRotation();
    gyroRestart = 0;
}

// Stillness goes back to 1, the value for no turning, and stays there until the history has
// refilled.
void MtqRotationIntegrator::resetRotation() {
    mtq::identity(rotation);
    history.clear();
    historyCounter = 0;
    stillness = 1.0f;
}

void MtqRotationIntegrator::feedAccel(MtqVec3 sample) {
    accel.push(sample);
    averageGravity.update(sample);
    contextReady = 1;
}

void MtqRotationIntegrator::feedGyro(MtqVec3 w, uint64_t t) {
    if (!contextReady) return;
    // The first sample of a new run has no interval of its own: the time
    // since the last one spans the gap, which must not be integrated.
    bool restarted = gyroRestart != 0;
    if (restarted) {
        gyroMagnitudes.clear();
        previousRawRate = w;
        resetRotation();
        gyroRestart = 0;
    }
    rotationRate = mtq::difference(w, gyroBias);
    previousRawRate = w;
    if (++decimationCounter == rotationDecimation) {
        gyroMagnitudes.push(mtq::norm(rotationRate));
        decimationCounter = 0;
    }
    // Times are unsigned, so requiring lastGyroTime < t also keeps a late sample from wrapping
    // into a huge interval.
    if (!restarted && lastGyroTime != 0 && lastGyroTime < t) {
        float dt = static_cast<float>(t - lastGyroTime) * 1e-6f;
        rotation = mtq::compose(mtq::fromRotationVector(mtq::scaled(rotationRate, dt)), rotation);
    }
    ++historyCounter;
    // At a 5000 us interval, 5000 x 6 / 16 = 1875, so each sixth sample is recorded.
    if (uint64_t(gyroIntervalUs) * historyCounter / kHistoryScale >= kHistoryThreshold) {
        history.push(rotation);
        historyCounter = 0;
    }
    if (history.full()) {
        float s = 1.0f;
        MtqQuat inverse = mtq::conjugate(rotation);
        for (uint32_t i = 0; i < history.count; ++i) {
            // The w of a relative rotation is the cosine of half its angle, so the smallest w
            // belongs to the entry turned furthest from now.
            float w0 = mtq::compose(history[i], inverse).w;
            if (w0 < s) s = w0;
        }
        stillness = s;
    }
    lastGyroTime = t;
}
