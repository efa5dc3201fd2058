/*
 * Learns the gyroscope's dynamic bias from windows in which the device is still and hands out its
 * sum with the temperature bias. For each window, addProcessNoise comes before update: it grows
 * the covariances and sets lastZupt, the time that update stamps on every axis it moves. An
 * accepted update and a new temperature bias both end in publish, which also settles the converged
 * and worst-case flags. The calls biasFitReset, subtractBias and reset change the state without
 * publishing, so the callback sees their effect with the next publish.
 */
#include "alwayson/motion/calibration/gyro_bias_estimator.h"

#include <math.h>

#include "alwayson/motion/core/binary_log.h"

namespace {

constexpr float kStep = 0.02f;  // s, the conditioner's samples
constexpr float kStepNoise = 5e-09f;
constexpr float kStillVariance = 2.5e-06f, kQuietVariance = 1.25e-06f, kStillResidual = 0.03f;
constexpr float kStillNoise = 3.3333334e-05f, kMovingNoise = 0.0001f;
constexpr float kMeanThreshold = 0.06f, kRelaxedMeanThreshold = 0.49f;
constexpr float kFloor = 7.6154e-07f;
// Thirty steps of 20 ms make 600,000 µs, so an axis last updated exactly one full window ago no
// longer counts as recent.
constexpr uint64_t kRecentUpdateUs = 599'999;
constexpr uint32_t kWindow = 30;

float norm(const float v[3]) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

// A temperature change brings no sample time of its own, so the new total goes out under
// lastSampleTime; the dynamic bias and its covariance stay as they are.
void MtqGyroBiasEstimator::setTemperatureBias(const float bias[3], bool uncertain, float t) {
    temperatureValid = 1;
    temperatureUncertain = uncertain;
    temperature = t;
    for (int i = 0; i < 3; ++i) temperatureBias[i] = bias[i];
    publish(lastSampleTime);
}

// Forgets what was learned but keeps the temperature bias. Clearing converged matters because
// publish only ever sets it.
void MtqGyroBiasEstimator::biasFitReset() {
    MTQ_LOG0(1, "MtqGyroBiasEstimator: biasFitReset");
    for (int i = 0; i < 3; ++i) {
        dynamicBias[i] = 0;
        p[i] = kMtqBiasInitialCovariance;
    }
    converged = 0;
}

// Moves the estimate without touching the covariance: the shift is a change of bookkeeping between
// the two biases, not new knowledge.
void MtqGyroBiasEstimator::subtractBias(const float v[3]) {
    for (int i = 0; i < 3; ++i) dynamicBias[i] -= v[i];
}

void MtqGyroBiasEstimator::reset(uint64_t age) {
    ready = 0;
    worstCase = 0;
    // A zero stamp means not yet updated, so after either kind of start the first gated update of
    // an axis takes the larger gain.
    for (uint64_t& t : axisUpdated) t = 0;
    lastSampleTime = 0;
    // The comparison is strict: an age of exactly 1,800,000,000 µs is already a cold start.
    if (age < kMtqColdStartAgeUs) {
        MTQ_LOG_F32X2(1, "MtqGyroBiasEstimator::reset: warm start [%f < %f]", float(double(age) * 1e-6), 1800.0f);
    } else {
        MTQ_LOG0(1, "MtqGyroBiasEstimator::reset: cold start");
        for (int i = 0; i < 3; ++i) {
            dynamicBias[i] = 0;
            p[i] = kMtqBiasInitialCovariance;
        }
        temperatureValid = 0;
    }
    const float shown[6] = {dynamicBias[0], dynamicBias[1], dynamicBias[2], p[0], p[1], p[2]};
    MtqBinaryLog::logF32x6(
        1, MTQ_FORMAT("MtqGyroBiasEstimator::reset: dbias.x,%.2e,.y,%.2e,.z,%.2e,P.x,%.2e,.y,%.2e,.z,%.2e"), shown);
}

void MtqGyroBiasEstimator::publish(uint64_t time) {
    // The norm runs over all three covariances. With equal axes each has to fall below about
    // 4.04e-06 before the flag is set, and later growth of p does not clear it.
    if (!converged && norm(p) < kMtqBiasConverged) {
        converged = 1;
        MTQ_LOG0(1, "MtqGyroBiasEstimator::feedGyro: converged!");
    }
    // Worked out after converged, so that the publish that reaches convergence already drops the
    // flag.
    worstCase = temperatureUncertain && !converged;
    // Fourteen words: nine floats, three flags and two for the 64-bit time. Without room in the
    // log the callback is still served.
    if (uint32_t* w = MtqBinaryLog::reserve(14, 2)) {
        const float values[9] = {dynamicBias[0],
                                 dynamicBias[1],
                                 dynamicBias[2],
                                 temperatureBias[0],
                                 temperatureBias[1],
                                 temperatureBias[2],
                                 p[0],
                                 p[1],
                                 p[2]};
        for (int i = 0; i < 9; ++i) w[i] = MtqBinaryLog::floatWord(values[i]);
        w[9] = converged;
        w[10] = ready;
        w[11] = worstCase;
        MtqBinaryLog::putU64(w + 12, time);
        MtqBinaryLog::commit(
            MTQ_FORMAT("SENSOR,GyroBiasEstimator,dbias.x,%.2e,.y,%.2e,.z,%.2e,tbias.x,%.2e,.y,%.2e,.z,%.2e,P.x,%.2e,.y,"
                       "%.2e,.z,%.2e,converged,%u,ready,%u,worstcase,%u,timestamp,%lld"));
    }
    if (callback == nullptr) return;
    MtqGyroBias out = {};
    for (int i = 0; i < 3; ++i) {
        out.bias[i] = dynamicBias[i] + temperatureBias[i];
        out.covariance[i] = p[i];
    }
    out.ready = ready;
    out.converged = converged;
    callback(out, context);
}

void MtqGyroBiasEstimator::addProcessNoise(uint64_t t) {
    float q = kStepNoise;
    // The first call, or a time that does not advance, counts as one step.
    if (lastZupt != 0 && t > lastZupt) {
        // The added 0.5 makes floor round to the nearest step: 0.6 s gives 30.5, so 30 steps and a
        // noise of 1.5e-07, while a gap under 10 ms rounds to none.
        const double steps = double(t - lastZupt) * 1e-6 / kStep + 0.5;
        q = kStepNoise * static_cast<float>(floor(steps));
    }
    lastZupt = t;
    for (float& v : p) v += q;
}

// The gain of a gated update: the noise the window's spreads suggest, over
// 30 samples, against one step or (after a pause) thirty; the axis's
// covariance after it.
float MtqGyroBiasEstimator::gatedUpdate(int i, float v, float a) {
    // The worse of the gyroscope and accelerometer spreads decides, and kFloor bounds the result
    // from below, so that a very quiet window cannot claim less noise than that.
    const float c = fmaxf(fmaxf((v - 4.8739e-07f) * 8.929078f + kFloor, kFloor),
                          fmaxf((a - 5.625e-07f) * 15.508049f + kFloor, kFloor));
    // At the floor s is 0.5 * 30 * 0.02 = 0.3. A recent axis then gets the gain 0.02 / 0.32 =
    // 0.0625, one after a pause 0.6 / 0.9, about 0.67.
    const float s = ((c * 0.5f) / kFloor) * kWindow * kStep;
    const bool recent = axisUpdated[i] != 0 && lastZupt - axisUpdated[i] <= kRecentUpdateUs;
    const float k = recent ? kStep / (s + kStep) : 0.59999996f / (s + 0.59999996f);
    // This form of the covariance update holds for any gain, which is needed here because k does
    // not come from p.
    p[i] = c * k * k + (1 - k) * (1 - k) * p[i];
    return k;
}

bool MtqGyroBiasEstimator::update(uint64_t t, const MtqStillWindow& w, bool gating, bool relaxed) {
    float r[3], e[3];
    for (int i = 0; i < 3; ++i) {
        // The mean checks below look at r, the whole dynamic bias seen, while the filter moves by
        // e, the part not yet learned.
        r[i] = w.mean[i] - temperatureBias[i];
        e[i] = r[i] - dynamicBias[i];
    }
    const bool allStill = norm(w.variance) < kStillVariance && norm(r) < kStillResidual;
    const float noise = allStill ? kStillNoise : kMovingNoise;
    const float threshold = relaxed ? kRelaxedMeanThreshold : kMeanThreshold;
    bool updated = false;
    for (int i = 0; i < 3; ++i) {
        const bool meanOk = fabsf(r[i]) < threshold, varianceOk = w.variance[i] < kStillVariance;
        // Logged before the checks, so that a refused axis leaves its reasons in the record too.
        if (uint32_t* words = MtqBinaryLog::reserve(10, 2)) {
            words[0] = uint32_t(i);
            const float f[4] = {w.mean[i], w.variance[i], temperatureBias[i], dynamicBias[i]};
            for (int k = 0; k < 4; ++k) words[1 + k] = MtqBinaryLog::floatWord(f[k]);
            words[5] = !meanOk;
            words[6] = !varianceOk;
            words[7] = relaxed;
            words[8] = allStill;
            words[9] = MtqBinaryLog::floatWord(w.accelVariance[i]);
            MtqBinaryLog::commit(
                MTQ_FORMAT("SENSOR,GyroBiasEstimator,zupt,axis,%d,mean,%.10f,variance,%.10f,tbias,%.10f,dbias,%.10f,"
                           "meancheck,%d,varcheck,%d,allowRelaxedMean,%d,allStill,%d,accelVariance,%.10f"));
        }
        float k;
        if (gating) {
            if (!(meanOk && varianceOk)) continue;
            k = gatedUpdate(i, w.variance[i], w.accelVariance[i]);
        } else {
            // Without gating an axis passes if all three are still together, or alone under half
            // the variance limit. Variances of 2e-06 on every axis have a norm of 3.5e-06 and pass
            // neither way, though each would pass the gated variance check.
            if (!(allStill || (meanOk && w.variance[i] < kQuietVariance))) continue;
            // From the initial covariance of 0.004 a still window gives a gain of about 0.99, so
            // the first one is taken over almost whole.
            k = p[i] / (noise + p[i]);
            p[i] = (1 - k) * (1 - k) * p[i];
        }
        dynamicBias[i] += k * e[i];
        // Stamped with lastZupt rather than t, since gatedUpdate measures the pause against
        // lastZupt.
        axisUpdated[i] = lastZupt;
        updated = true;
        if (uint32_t* words = MtqBinaryLog::reserve(4, 2)) {
            words[0] = uint32_t(i);
            words[1] = MtqBinaryLog::floatWord(p[i]);
            words[2] = MtqBinaryLog::floatWord(k);
            words[3] = MtqBinaryLog::floatWord(e[i]);
            MtqBinaryLog::commit(
                MTQ_FORMAT("SENSOR,GyroBiasEstimator,axis,%d,variance,%.10f,gain,%.10f,residual,%.10f"));
        }
    }
    // One publish covers all the axes that moved, so the callback does not see a half-updated
    // window.
    if (updated) publish(t);
    return updated;
}
