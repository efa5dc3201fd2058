/*
 * Integrates bias-corrected gyroscope rates into an attitude, extrapolates it a short time ahead,
 * and packs both into the camera's record. After a start, setBias must come before gyro yields
 * results. Accelerometer samples wait in one queue, which gyro reads for the filter and record
 * empties one at a time.
 */
#include "alwayson/motion/ois/ois_fusion.h"

#include <string.h>

namespace {
constexpr float kRadians = 0.017453292f;
// The weights sum to 1, so a steady rate passes through unchanged.
constexpr float kKeep = 0.5335f, kTake = 0.4665f;
}  // namespace

void MtqOisFusion::start(float predictionSeconds, float) {
    integrator_.reset();
    filter_.reset();
    biasReady = initialised = haveSmoothed = 0;
    lastGyroTime = 0;
    dt = 0;
    horizon = predictionSeconds;
    q = predicted = {0, 0, 0, 1};
    corrected = smoothed = previousSmoothed = {0, 0, 0};
    accelQueue.clear();
    lastFed_ = 0;
}

void MtqOisFusion::setBias(const float radians[3]) {
    bias = {radians[0], radians[1], radians[2]};
    integrator_.gyroBias = bias;
    initialised = 1;
    biasReady = 1;
}

void MtqOisFusion::queueAccel(uint64_t t, MtqVec3 g) { accelQueue.push({t, g}); }

// The filter takes the direction of gravity; the records carry the
// accelerometer's specific force as sampled.
void MtqOisFusion::feedFilter(MtqVec3 rate, uint64_t t) {
    filter_.feedGyro(rate, t);
    integrator_.feedGyro(rate, t);
    for (uint32_t i = 0; i < accelQueue.count; ++i) {
        const MtqOisAccel& a = accelQueue[i];
        // Entries stay queued after feeding; comparing times keeps the filter from seeing one
        // twice.
        if (a.time <= lastFed_) continue;
        const MtqVec3 down = mtq::negated(a.value);
        integrator_.feedAccel(down);
        filter_.feedAccel(down, a.time);
        lastFed_ = a.time;
    }
}

bool MtqOisFusion::gyro(uint64_t t, MtqVec3 degrees) {
    const MtqVec3 r = mtq::scaled(degrees, kRadians);
    feedFilter(r, t);
    if (!biasReady) return false;
    // A first or non-advancing time gives zero; the unsigned difference would otherwise wrap.
    dt = lastGyroTime != 0 && lastGyroTime < t ? float(t - lastGyroTime) * 1e-6f : 0.0f;
    lastGyroTime = t;
    if (!initialised) return true;
    // Turns by the previous sample's rate, so it must run before corrected is replaced.
    q = mtq::compose(mtq::fromRotationVector(mtq::scaled(corrected, dt)), q);
    corrected = mtq::difference(r, bias);
    smoothed = mtq::sum(mtq::scaled(previousSmoothed, kKeep), mtq::scaled(corrected, kTake));
    MtqVec3 ahead = smoothed;
    // Adding half the change expected over the horizon gives the mean rate across it: smoothed
    // 1.0, previous 0.9, dt 0.005 and horizon 0.015 give 1.15.
    if (haveSmoothed && dt > 0)
        ahead = mtq::sum(smoothed, mtq::scaled(mtq::difference(smoothed, previousSmoothed), horizon / dt * 0.5f));
    previousSmoothed = smoothed;
    haveSmoothed = 1;
    predicted = mtq::compose(mtq::fromRotationVector(mtq::scaled(ahead, horizon)), q);
    return true;
}

MtqOisRecord MtqOisFusion::record(uint64_t t, bool takeAccel, float intensityOffset) {
    MtqOisRecord r;
    memset(&r, 0, sizeof r);
    // The intensity filters are not part of this fusion: the offset alone.
    r.intensity = intensityOffset > 0 ? intensityOffset : 0.0f;
    r.kind = r.intensity > 0.6f ? 4 : 1;
    r.size = kMtqOisRecordBytes;
    r.time = t;
    r.attitude = q;
    r.predicted = predicted;
    r.gravity = mtq::downInDevice(*filter_.attitude());
    r.accelTime = ~0ull;
    if (takeAccel && accelQueue.count) {
        const MtqOisAccel& a = accelQueue[0];
        r.flags |= 1;
        r.accelTime = a.time;
        r.accel = a.value;
        // The oldest entry leaves the queue here; one taken before a gyro call has fed it never
        // reaches the filter.
        accelQueue.head = uint16_t(accelQueue.slot(1));
        --accelQueue.count;
    }
    r.rate = corrected;
    return r;
}
