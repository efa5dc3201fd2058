/*
 * Turns magnetic field samples into the compass calibration in force. sampleStep feeds the
 * sampler, and once that is ready evaluate fits the samples and posts a candidate, which the
 * guards and actions of kRows accept, store or ignore. A stored candidate may come back as a
 * second event, posted from inside a row's action, that makes the history's best the one in force.
 * Guards read the motion flags, fit times and qualityInForce kept in the object, so these must be
 * up to date before an event is posted.
 */
#include "alwayson/motion/calibration/compass_calibration.h"

#include <math.h>
#include <string.h>

#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/little_endian.h"

namespace {

constexpr uint64_t kHour = 3'600'000'000, kMovingQuiet = 30'000'000;
// With >= these mean strictly more than 90 s and 20 s.
constexpr uint64_t kIdleAfterFlagged = 90'000'001, kLowQualityAfterFlagged = 20'000'001;
constexpr uint64_t kResumeAfterReset = 5'000'000;
constexpr uint32_t kNewestSamples = 40;
// The cosine of 20 degrees, which tiltGuard compares with a dot product of gravity directions.
constexpr float kTwentyDegrees = 0.9396926f;

MtqCompassCalibration& owner(MtqStateMachine* m) { return *reinterpret_cast<MtqCompassCalibration*>(m); }
// The payload is untyped, so each row's guard and action must match its event. Candidates carry
// this struct, best and external events the address of a record pointer, saturation a reset event,
// activity a uint32_t and the host's reset a uint64_t time.
const MtqCompassCandidateEvent& candidate(const void* d) { return *static_cast<const MtqCompassCandidateEvent*>(d); }

bool movingAndMounted(const MtqCompassCalibration& c) { return c.moving && c.mounted; }
bool recentMovingFit(const MtqCompassCalibration& c, uint64_t t) { return c.movingFit && t - c.movingFitTime <= kHour; }
// evaluate stores movingFitTime before it posts, so a candidate fitted while moving sees a
// difference of 0 and does not count as quiet.
bool quietSinceMoving(const MtqCompassCalibration& c, uint64_t t) {
    return !c.movingFit || t - c.movingFitTime > kMovingQuiet;
}
float scoreAs(const MtqCompassCalibration& c, const MtqCompassRecord& r, uint8_t kind) {
    return mtqcompass::score(r, kind, kind == kMtqCompassHorizontal ? 0.0f : c.reference).quality;
}

bool historySpreadGuard(MtqStateMachine* m, const void* d) {
    const MtqCompassCalibration& c = owner(m);
    const MtqCompassCandidateEvent& e = candidate(d);
    return !movingAndMounted(c) && !e.singleOrientation && c.meanError(*e.record, kNewestSamples) < 0.2f;
}
bool historyGuard(MtqStateMachine* m, const void* d) {
    return recentMovingFit(owner(m), candidate(d).time) && historySpreadGuard(m, d);
}
// A model score of 0.95 is enough alone; below that all three conditions must hold. With 0.5 in
// force, a score of 0.6 passes at a radius error of 0.1 but not at 0.25.
bool qualityGuard(MtqStateMachine* m, const void* d) {
    const MtqCompassCalibration& c = owner(m);
    const MtqCompassCandidateEvent& e = candidate(d);
    const MtqCompassRecord& r = *e.record;
    if (movingAndMounted(c) || e.singleOrientation) return false;
    return r.modelScore >= 0.95f || (r.modelScore > c.qualityInForce && r.radiusError < 0.2f && r.modelScore >= 0.52f);
}
// The error tested is that of the calibration in force over all stored samples, not the
// candidate's: the row applies when what is in use no longer fits.
bool distanceGuard(MtqStateMachine* m, const void* d) {
    const MtqCompassCalibration& c = owner(m);
    return candidate(d).singleOrientation && c.meanError(c.inForce, 0) >= 0.2f && movingAndMounted(c);
}
bool scoreGuard(MtqStateMachine* m, const void* d) {
    const MtqCompassCalibration& c = owner(m);
    float q = scoreAs(c, *candidate(d).record, kMtqCompassRefined);
    // Equal quality passes too, unlike in qualityGuard, so a fresh fit can replace one just as
    // good.
    return q >= 0.95f || q >= c.qualityInForce;
}
// The payload is activityStep's `still` value, so 0 means that motion has begun.
bool activityGuard(MtqStateMachine*, const void* d) { return *static_cast<const uint32_t*>(d) == 0; }
// Takes a candidate without looking at its quality, once single-orientation fits have been absent
// long enough. A flagged fit at 100 s blocks a plain candidate at exactly 190 s, but not one a
// microsecond later.
bool idleGuard(MtqStateMachine* m, const void* d) {
    const MtqCompassCalibration& c = owner(m);
    const MtqCompassCandidateEvent& e = candidate(d);
    return !e.singleOrientation && e.time - c.flaggedFitTime >= kIdleAfterFlagged && quietSinceMoving(c, e.time);
}
bool lowQualityGuard(MtqStateMachine* m, const void* d) {
    const MtqCompassCalibration& c = owner(m);
    const MtqCompassCandidateEvent& e = candidate(d);
    return !e.singleOrientation && c.qualityInForce < 0.05f && e.time - c.flaggedFitTime >= kLowQualityAfterFlagged &&
           quietSinceMoving(c, e.time);
}
bool tiltGuard(MtqStateMachine* m, const void* d) {
    const MtqCompassCalibration& c = owner(m);
    const MtqCompassCandidateEvent& e = candidate(d);
    if (!e.singleOrientation) return false;
    MtqVec3 g = c.inForce.gravity;
    // Without a stored gravity there is no tilt to compare, so the candidate passes.
    if (g.x == 0 && g.y == 0 && g.z == 0) return true;
    // The absolute value treats opposite directions as aligned. A dot product of 0.5, 60 degrees
    // between unit vectors, passes; 0.98 does not.
    return fabsf(mtq::dot(g, e.record->gravity)) < kTwentyDegrees;
}
bool spreadGuard(MtqStateMachine* m, const void* d) {
    const MtqCompassCalibration& c = owner(m);
    // The negated comparison also refuses a NaN variance.
    if (!c.sampler.hasGravity || !(c.verticalVariance() <= 25.0f)) return false;
    float q = scoreAs(c, *candidate(d).record, kMtqCompassHorizontal);
    return q >= 0.825f || q >= c.qualityInForce;
}

void adoptFirst(MtqStateMachine* m, const void* d) {
    MtqCompassCalibration& c = owner(m);
    MtqCompassRecord r = mtqcompass::score(*candidate(d).record, kMtqCompassRefined, c.reference);
    // Overwritten after scoring: the quality is computed as kMtqCompassRefined, but the adopted
    // record is marked kMtqCompassExternal.
    r.kind = kMtqCompassExternal;
    c.adopt(r);
}
void adoptExternal(MtqStateMachine* m, const void* d) {
    owner(m).adopt(**static_cast<const MtqCompassRecord* const*>(d));
}
void adoptHorizontal(MtqStateMachine* m, const void* d) {
    owner(m).adopt(mtqcompass::score(*candidate(d).record, kMtqCompassHorizontal, 0));
}
void pushWithFallback(MtqStateMachine* m, const void* d) { owner(m).pushHistory(candidate(d), true); }
void pushOnly(MtqStateMachine* m, const void* d) { owner(m).pushHistory(candidate(d), false); }
void adoptBest(MtqStateMachine* m, const void* d) {
    MtqCompassCalibration& c = owner(m);
    // Scored again because the host may have changed the reference since the record entered the
    // history.
    c.adopt(mtqcompass::score(**static_cast<const MtqCompassRecord* const*>(d), kMtqCompassRefined, c.reference));
}
void resetParameters(MtqStateMachine* m, const void*) { owner(m).resetFitParameters(); }
void saturationNotify(MtqStateMachine* m, const void* d) {
    owner(m).reset(*static_cast<const MtqCompassResetEvent*>(d), true);
}
void saturationQuiet(MtqStateMachine* m, const void* d) {
    owner(m).reset(*static_cast<const MtqCompassResetEvent*>(d), false);
}
void commandNotify(MtqStateMachine* m, const void* d) { owner(m).reset({2, *static_cast<const uint64_t*>(d)}, true); }
void commandQuiet(MtqStateMachine* m, const void* d) { owner(m).reset({2, *static_cast<const uint64_t*>(d)}, false); }

using M = MtqStateMachine;
// Each row holds a state, an event, the next state, a guard and an action. The best event has a
// row only in state 2, where every row that pushes to the history leads. External records are
// taken only in state 0, and resets from there are quiet.
constexpr MtqTransition kRows[kMtqCompassRows] = {
    {0, 1, 3, M::always, adoptFirst},          {0, 6, 3, M::always, adoptExternal},
    {3, 1, 2, historyGuard, pushWithFallback}, {3, 1, 2, qualityGuard, pushWithFallback},
    {3, 1, 1, distanceGuard, adoptHorizontal}, {3, 1, 3, scoreGuard, adoptFirst},
    {2, 4, 3, activityGuard, resetParameters}, {2, 1, 2, M::always, pushOnly},
    {2, 2, 2, M::always, adoptBest},           {1, 1, 2, qualityGuard, pushWithFallback},
    {1, 1, 2, historyGuard, pushWithFallback}, {1, 1, 2, historySpreadGuard, pushWithFallback},
    {1, 1, 2, idleGuard, pushWithFallback},    {1, 1, 2, lowQualityGuard, pushWithFallback},
    {1, 1, 1, tiltGuard, adoptHorizontal},     {1, 1, 1, spreadGuard, adoptHorizontal},
    {3, 3, 0, M::always, saturationNotify},    {2, 3, 0, M::always, saturationNotify},
    {1, 3, 0, M::always, saturationNotify},    {0, 3, 0, M::always, saturationQuiet},
    {0, 5, 0, M::always, commandQuiet},        {1, 5, 0, M::always, commandNotify},
    {3, 5, 0, M::always, commandNotify},       {2, 5, 0, M::always, commandNotify},
};

}  // namespace

MtqCompassCalibration::MtqCompassCalibration() : machine{kRows, kMtqCompassRows, 0, 8} {}

// Starts from the constructed state: the object is static, and a whole
// temporary would not fit the start's stack.
void MtqCompassCalibration::start(bool wideRange, const MtqCompassSinks& s) {
    sampler.start(wideRange);
    sinks = s;
}

float MtqCompassCalibration::meanError(const MtqCompassRecord& r, uint32_t newest) const {
    const MtqFieldRing& ring = sampler.fields;
    // Zero, or more than is stored, means all samples. With 100 stored and 40 asked for, indices
    // 60 to 99 are used, the newest being last.
    const uint32_t n = newest == 0 || newest > ring.count ? ring.count : newest;
    if (n == 0) return kMtqNoValue;
    float sum = 0;
    for (uint32_t i = ring.count - n; i < ring.count; ++i)
        sum += fabsf(mtq::norm(mtqcompass::calibrate(r.transform, ring[i])) - 1.0f);
    // Deviations are absolute, so calibrated lengths of 1.1 and 0.9 average to 0.1 instead of
    // cancelling.
    return sum / float(n);
}

float MtqCompassCalibration::verticalVariance() const {
    const MtqFieldRing& ring = sampler.fields;
    if (ring.count == 0) return 0;
    // Doubles, because the result is a small difference of large squares. Vertical components of
    // 40 and 50 give 2050 - 2025 = 25, just within spreadGuard's limit.
    double s = 0, s2 = 0;
    for (uint32_t i = 0; i < ring.count; ++i) {
        double v = mtq::dot(ring[i], sampler.gravity);
        s += v;
        s2 += v * v;
    }
    const double mean = s / ring.count;
    return float(s2 / ring.count - mean * mean);
}

void MtqCompassCalibration::adopt(const MtqCompassRecord& r) {
    inForce = r;
    qualityInForce = r.quality;
    MtqCompassPublication p = {resetCount, geomagneticModel,
                               uint8_t(sinks.hostConnected && sinks.hostConnected(sinks.context)), lastSampleTime};
    // Built before the clearing below, as the publication carries the reset count and temperatures
    // gathered since the last one. Both start over even if no sink is set.
    MtqCompassPublished out = mtqcompass::published(inForce, p, temperature);
    if (sinks.publish) sinks.publish(sinks.context, out);
    resetCount = 0;
    temperature.reset();
}

// Tightens the fit limits for later candidates, whether or not this one is kept;
// resetFitParameters and reset loosen them again.
void MtqCompassCalibration::pushHistory(const MtqCompassCandidateEvent& e, bool fallBack) {
    rmsLimit = 2.0f;
    sampler.minimumSamples = 32;
    MtqCompassRecord scored = mtqcompass::score(*e.record, kMtqCompassRefined, reference);
    if (history.offer(scored, e.time)) {
        const MtqCompassRecord* best = &history.best;
        // The payload is the address of a local pointer, so it has to be used before post returns.
        post(kMtqCompassEventBest, &best);
    } else if (fallBack && history.best.quality >= 0.05f) {
        // A candidate the history turns down can still bring back its best record, if that reaches
        // a quality of 0.05.
        adopt(history.best);
    }
}

void MtqCompassCalibration::resetFitParameters() {
    rmsLimit = 4.0f;
    sampler.minimumSamples = 16;
    sampler.clearRings();
    // inForce itself stays in use; only its quality is forgotten, so scoreGuard lets the next
    // candidate of any non-negative quality replace it.
    qualityInForce = 0;
}

void MtqCompassCalibration::reset(const MtqCompassResetEvent& e, bool notify) {
    // Saturation of few axes spares the best record; the other resets empty the history.
    if (e.reason == 1) history.keepBestOnly();
    else history.clear();
    rmsLimit = 4.0f;
    sampler.minimumSamples = 16;
    sampler.clearRings();
    // Holds off sampling for 5 s after the reset.
    sampler.nextSampleTime = e.time + kResumeAfterReset;
    // A quiet reset stops here, leaving the calibration in force and the publication untouched.
    if (!notify) return;
    ++resetCount;
    // Replaces the calibration in force with a default record and publishes it, so subscribers
    // learn that the old one is gone.
    adopt(MtqCompassRecord{});
}

void MtqCompassCalibration::gravityStep(MtqVec3 a, uint64_t t) { sampler.gravityStep(a, t); }

void MtqCompassCalibration::sampleStep(MtqVec3 f, float temperatureC, uint64_t t) {
    const MtqCompassSampler::Outcome outcome = sampler.sampleStep(f, t);
    switch (outcome) {
        case MtqCompassSampler::kSaturatedFew:
        case MtqCompassSampler::kSaturatedMany: {
            MtqCompassResetEvent e = {uint8_t(outcome == MtqCompassSampler::kSaturatedFew ? 1 : 2), t};
            post(kMtqCompassEventSaturated, &e);
            break;
        }
        case MtqCompassSampler::kReady: evaluate(t); break;
        default: break;
    }
    // Done after the switch: a record adopted in this step is published with the previous sample's
    // time, and this temperature counts toward the next publication.
    lastSampleTime = t;
    temperature.add(temperatureC);
}

void MtqCompassCalibration::evaluate(uint64_t t) {
    MtqCompassEvaluation ev = mtqEvaluateCompassFit(sampler, fit, rmsLimit, reference);
    if (ev.result == MtqCompassEvaluation::kEmptied) return;
    const uint8_t flag = sampler.singleOrientation;
    (flag ? flaggedFitTime : plainFitTime) = t;
    if (moving) {
        movingFit = 1;
        movingFitTime = t;
    }
    if (ev.result != MtqCompassEvaluation::kCandidate) return;
    MtqCompassCandidateEvent e = {&ev.scored, t, flag};
    // The scored record lives on this stack frame, so whatever keeps it beyond the call must copy
    // it.
    post(kMtqCompassEventCandidate, &e);
}

void MtqCompassCalibration::activityStep(const uint8_t* record) {
    const uint8_t nowMoving = record[16];
    if (nowMoving != moving) {
        uint32_t still = nowMoving ^ 1u;
        // Posted only on a change, and before `moving` is updated below, so guards run by this
        // event still see the old value.
        post(kMtqCompassEventActivity, &still);
    }
    moving = nowMoving;
    mounted = record[13] != 0;
    pedestrian = (mtq::read_le<uint32_t>(record + 8) & 0x70) != 0;
}

void MtqCompassCalibration::command(const uint8_t* record, size_t length, uint64_t now) {
    switch (record[0]) {
        case 17: {
            float m;
            if (mtqcompass::referenceMagnitude(record, length, m)) {
                geomagneticModel = 1;
                // Applies to later scoring only; the record in force is not scored again here.
                reference = m;
            }
            break;
        }
        case 20:
            MTQ_LOG0(1, "Received command to reset compass calibration");
            post(kMtqCompassEventReset, &now);
            break;
        case 37: {
            MtqCompassRecord r;
            // The length test keeps length - 1 from wrapping around. A record that external
            // rejects is dropped without an event.
            if (length < 1 || !mtqcompass::external(record + 1, length - 1, r)) break;
            const MtqCompassRecord* p = &r;
            post(kMtqCompassEventExternal, &p);
            break;
        }
        default: break;
    }
}
