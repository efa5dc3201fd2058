/*
 * Runs two high-pass filters on orientation quaternions, plus a lookup table that stands apart
 * from them. Each filter takes the turn from prev to q as three angles, adjusts the cut-offs,
 * converts them to a gain, moves prev by that share of the turn and returns what is left.
 * Cut-offs, counters and prev carry over between calls, so a worker must be initialised before its
 * first step. The night variant uses one common gain and also decides whether the camera has
 * settled.
 */
#include "camera/algorithms/lens/abwc.h"

#include <math.h>
#include <string.h>

#include "framework/log/logger.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

void axisDefaults(ABWC_AxisWorker* a, float threshold, float gain, float fcMin, float fcMax, float fc) {
    *a = {threshold, gain, fcMin, fcMax, fc};
}

// The cut-off narrows below the threshold, in proportion to the margin,
// and widens above it.
float cutoffUpdate(ABWC_AxisWorker* a, double theta) {
    // The change applies per call, not per second. At t = 0 with gain 1.5 and threshold 0.0262, a
    // cut-off of 15 Hz drops by 3.9 % to about 14.4 Hz.
    const float t = fabsf(static_cast<float>(theta));
    const float fc = a->fcHz - a->fcHz * a->gain * (a->angleThreshold - t);
    a->fcHz = fmaxf(fminf(fc, a->fcMaxHz), a->fcMinHz);
    return a->fcHz;
}

// The gain of a first-order low-pass: dt = 0.005 s at 15 Hz gives about 0.32. A cut-off of 0 gives
// 0, so prev stands still and nothing is divided by zero.
double alphaOf(double dt, double fc) { return fc > 0 ? dt / (1.0 / (kTwoPi * fc) + dt) : 0.0; }

// The step of the three half angles, Z then X then Y.
_sQuaternion stepOf(const double h[3]) {
    const double cX = cos(h[0]), sX = sin(h[0]), cY = cos(h[1]), sY = sin(h[1]), cZ = cos(h[2]), sZ = sin(h[2]);
    return {cZ * cX * cY - sZ * sX * sY, sZ * sX * cY + cZ * cX * sY, sZ * cX * cY + cZ * sX * sY,
            cZ * sX * cY - sZ * cX * sY};
}

}  // namespace

void initAdaptiveBandwidthControllerWorkers(ABWC_WorkerStruct* w, const ABWC_Worker_Parameters* params) {
    if (!w) return;
    for (int i = 0; i < 3; ++i) {
        if (params) {
            const auto& p = params->axis[i];
            axisDefaults(&w->axis[i], p.angleThreshold, p.gain, p.fcMinHz, p.fcMaxHz, p.fcMinHz);
        } else {
            axisDefaults(&w->axis[i], 0.02617994f, 1.5f, 0.6f, 15.0f, 0.6f);
        }
    }
}

// settleSet points into the worker itself, so a bytewise copy would keep reading the first
// worker's sets. The cut-offs start at their greatest, 15 Hz, and narrow from there.
void initAdaptiveBandwidthControllerWorkersWSettleTimer(ABWC_wSettleTimer_WorkerStruct* w) {
    if (!w) return;
    memset(w, 0, sizeof *w);
    for (auto& a : w->axis) axisDefaults(&a, 0.034906585f, 1.0f, 0.1f, 15.0f, 15.0f);
    w->sets[0] = {1000, 40, 800, 0.1f, 0.0f};
    w->sets[1] = {200, 10, 200, 0.1f, 0.0f};
    w->settleSetIndex = 1;
    w->settleSet = &w->sets[0];
    CLogger::Print("Night mode ABWC HPFs initialized\n");
}

_sQuaternion perAxisAdaptiveBandwidthController(const _sQuaternion* q, _sQuaternion* prev, double dt,
                                                ABWC_WorkerStruct* w, _sQuaternion* out) {
    const _sQuaternion r = GVSMultiplyByInverseOfQuaternion(q, prev);
    const std::array<double, 3> e = QuaternionToEulerAngle(r);
    double h[3];
    for (int i = 0; i < 3; ++i) h[i] = e[i] * alphaOf(dt, cutoffUpdate(&w->axis[i], e[i])) * 0.5;
    const _sQuaternion d = stepOf(h);
    *prev = GVSMultiplyQuaternions(prev, &d);
    *out = GVSMultiplyByInverseOfQuaternion(q, prev);
    return *out;
}

_sQuaternion perAxisAdaptiveBandwidthControllerWSettleTimers(const _sQuaternion* q, _sQuaternion* prev, double dt,
                                                             ABWC_wSettleTimer_WorkerStruct* w, const float*,
                                                             _sQuaternion* out) {
    // An interval outside (1e-6, 0.006) s gives no rate estimate: the
    // last one is kept and the sample counts as unsteady.
    const bool regular = dt > 1e-6 && dt < 0.006;
    if (regular) w->intervalS = static_cast<float>(dt);
    const std::array<double, 3> e = QuaternionToEulerAngle(GVSMultiplyByInverseOfQuaternion(q, prev));
    float fc = 0;
    // The widest cut-off serves all three axes, so a turn on one of them opens the filter for the
    // others.
    for (int i = 0; i < 3; ++i) fc = fmaxf(fc, cutoffUpdate(&w->axis[i], e[i]));
    const double alpha = alphaOf(dt, fc);
    double h[3];
    for (int i = 0; i < 3; ++i) h[i] = e[i] * alpha * 0.5;
    const _sQuaternion d = stepOf(h);
    *prev = GVSMultiplyQuaternions(prev, &d);
    *out = GVSMultiplyByInverseOfQuaternion(q, prev);

    const std::array<double, 3> a = QuaternionToEulerAngle(*q);
    if (regular) {
        for (int i = 0; i < 3; ++i) w->rates[i] = static_cast<float>((a[i] - w->prevAngles[i]) / w->intervalS);
    } else {
        ++w->irregular;
    }
    // Stored for irregular samples too, so the next difference spans a single sample.
    for (int i = 0; i < 3; ++i) w->prevAngles[i] = a[i];
    const ABWC_SettleSet& s = *w->settleSet;
    bool moving = !regular;
    for (float r : w->rates) moving = moving || fabsf(r) > s.rateThreshold;
    for (int i = 0; i < 3; ++i) w->atMin[i] = !(fc > w->axis[i].fcMinHz);
    // Stops at limit + 2, which is enough to exceed the limit and cannot overflow during a long
    // rest.
    const auto bump = [](uint32_t* c, uint32_t limit) {
        if (*c < limit + 2) ++*c;
    };
    if (w->atMin[0] && w->atMin[1] && w->atMin[2]) {
        bump(&w->atMinCounter, s.atMinCount);
        if (w->atMinCounter <= s.atMinCount || moving) {
            bump(&w->unsettleCounter, s.unsettleCount);
            w->settleCounter = 0;
        } else {
            bump(&w->settleCounter, s.settleCount);
            w->unsettleCounter = 0;
        }
    } else {
        w->atMinCounter = 0;
        bump(&w->unsettleCounter, s.unsettleCount);
        w->settleCounter = 0;
    }
    // Hysteresis: with the first set, settling takes 800 samples at the least cut-off and then
    // 1001 steady ones, and is lost after 41 unsteady ones. One sample above the least cut-off
    // zeroes atMinCounter, so those after it count as unsteady as well.
    w->settled = w->settled ? w->unsettleCounter <= s.unsettleCount : w->settleCounter > s.settleCount;
    return *out;
}

CFcminLookupTable::CFcminLookupTable()
    : enabled(true), aboveMin(false), count(3), values{0.1f, 0.2f, 0.2f, 0, 0}, thresholds{0.05f, 0.3f, 0.8f, 0, 0} {}

float CFcminLookupTable::computeFcMinLUTValue(float x) {
    if (!enabled) return 0;
    const int n = count < 1 ? 1 : count > kRows ? kRows : count;
    if (x >= thresholds[n - 1]) {
        aboveMin = true;
        return values[n - 1];
    }
    // Below the first threshold the result is 0, not values[0], and aboveMin tells the two cases
    // apart.
    if (x < thresholds[0]) {
        aboveMin = false;
        return 0;
    }
    aboveMin = true;
    int i = 0;
    for (int k = 0; k < n - 1; ++k)
        if (x >= thresholds[k]) i = k;
    // Thresholds must rise strictly. With the defaults, 0.175 falls in row 0: 0.1 + 0.125 * 0.1 /
    // 0.25 = 0.15.
    return values[i] + (x - thresholds[i]) * (values[i + 1] - values[i]) / (thresholds[i + 1] - thresholds[i]);
}
