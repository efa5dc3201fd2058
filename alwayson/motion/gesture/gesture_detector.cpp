/*
 * Turns accelerometer samples into a gesture verdict with a table-driven machine of three states:
 * 0 follows the starting direction of gravity, 1 scores a suspected gesture and 2 holds a detected
 * one. sample() feeds two rings and posts event 1; the pose tracking this triggers posts event 2,
 * on which the guards begin, score, decay, abort or finish. Scoring posts 3, confirmation answers
 * with 8 (cancel) or 10 (detect), and the hold posts 4. The guards read gravities, poses and
 * variances left by the tracking step, so tracking has to come before event 2. Angles are in
 * degrees and times in microseconds.
 */
#include "alwayson/motion/gesture/gesture_detector.h"

#include <math.h>

#include "alwayson/motion/core/binary_log.h"

namespace {

constexpr float kDeg = 57.29578f;
constexpr uint64_t kAbortAfter = 2'000'001, kRecentProgress = 300'001, kAbortNotBefore = 600'001;
constexpr uint64_t kDetectedFor = 60'000'000;

template <uint32_t N>
MtqVec3 meanOf(const MtqRing<MtqVec3, N>& r, uint32_t from, uint32_t to) {
    return to > from ? mtq::ringMean(r, from, to) : MtqVec3{0, 0, 0};
}
// Per-axis variance, divided by the number of entries. An empty range and a single entry both give
// zero, which later tests read as no motion.
template <uint32_t N>
MtqVec3 varianceOf(const MtqRing<MtqVec3, N>& r, uint32_t from, uint32_t to) {
    const MtqVec3 m = meanOf(r, from, to);
    MtqVec3 v = {0, 0, 0};
    if (to <= from) return v;
    for (uint32_t i = from; i < to; ++i) {
        const MtqVec3 d = mtq::difference(r[i], m);
        v = mtq::sum(v, {d.x * d.x, d.y * d.y, d.z * d.z});
    }
    return mtq::scaled(v, 1.0f / float(to - from));
}
float total(MtqVec3 v) { return v.x + v.y + v.z; }
float largest(MtqVec3 v) { return fmaxf(fabsf(v.x), fmaxf(fabsf(v.y), fabsf(v.z))); }
// A vector too short to have a direction becomes zero instead of being divided by its tiny length.
MtqVec3 unit(MtqVec3 v) { return mtq::norm(v) < 1e-5f ? MtqVec3{0, 0, 0} : mtq::normalized(v); }

// The cast from machine to detector holds only while the machine sits at the very start of the
// detector object.
MtqGestureDetector& owner(MtqStateMachine* m) { return *reinterpret_cast<MtqGestureDetector*>(m); }

bool always(MtqStateMachine*, const void*) { return true; }
bool raise(MtqStateMachine* m, const void*) { return owner(m).raiseCheck(); }
bool abortGuard(MtqStateMachine* m, const void*) { return owner(m).abortCheck(); }
bool progress(MtqStateMachine* m, const void*) { return owner(m).progressCheck(); }
bool decays(MtqStateMachine* m, const void*) {
    const MtqGestureDetector& g = owner(m);
    return g.score > 0 && (g.endPose == 0 || g.endPose == 2 || g.endPose == 6);
}
// Full steps reach 5 after five progress events; steps of 0.6 need nine, since eight give 4.8.
// Each decay in between takes one point back.
bool scored(MtqStateMachine* m, const void*) { return owner(m).score >= 5; }
bool putDown(MtqStateMachine* m, const void*) { return owner(m).putDownCheck(); }
bool expired(MtqStateMachine* m, const void*) {
    const MtqGestureDetector& g = owner(m);
    return g.now - g.detectionTime > kDetectedFor;
}

void startPoseAction(MtqStateMachine* m, const void*) { owner(m).trackStartPose(); }
void endPoseAction(MtqStateMachine* m, const void*) { owner(m).trackEndPose(); }
// reset() leaves lastProgress alone, so it is zeroed here; abortCheck() takes zero to mean that
// this attempt has made no progress yet.
void beginPreDetect(MtqStateMachine* m, const void*) {
    MtqGestureDetector& g = owner(m);
    g.lastProgress = 0;
    g.preDetectStart = g.now;
    g.post(2);
    g.signal(kMtqGesturePreDetect);
}
// The branches choose only which reason is logged. Every abort keeps the rings, so the next
// attempt can start from the samples already gathered.
void abortPreDetect(MtqStateMachine* m, const void*) {
    MtqGestureDetector& g = owner(m);
    if (g.endPose == 6 || g.endPose == 0) {
        uint32_t* w = MtqBinaryLog::reserve(3);
        w[0] = g.startPose;
        w[1] = g.endPose;
        w[2] = MtqBinaryLog::floatWord(mtqgesture::swivel(g.current));
        MtqBinaryLog::commit(MTQ_FORMAT(
            "[Gesture] pre-detect aborted. Invalid view pose. startPose, %hhu, endPose, %hhu, endSwivel, %.1f"));
    } else if (g.rotation() < 35) {
        MTQ_LOG_U32X2(1, "[Gesture] pre-dectect aborted. Insufficient rotation. startPose, %hhu, endPose %hhu",
                      g.startPose, g.endPose);
    } else {
        uint32_t* w = MtqBinaryLog::reserve(3);
        w[0] = MtqBinaryLog::floatWord(g.nonUnit());
        w[1] = g.startPose;
        w[2] = g.endPose;
        MtqBinaryLog::commit(
            MTQ_FORMAT("[Gesture] pre-dectect aborted. Likely too much dynamics. nonUnitAcc, %.1f, startPose, %hhu, "
                       "endPose %hhu"));
    }
    g.reset(false);
}
void scoreProgress(MtqStateMachine* m, const void*) {
    MtqGestureDetector& g = owner(m);
    g.lastProgress = g.now;
    // The conditional covers the whole "or": a steady recent window or a turn of more than 30
    // degrees earns the full point.
    g.score += largest(g.recentVariance) < 0.005f || g.rotation() > 30 ? 1.0f : 0.6f;
    g.post(3);
}
void decay(MtqStateMachine* m, const void*) {
    MtqGestureDetector& g = owner(m);
    g.score = fmaxf(g.score - 1, 0.0f);
}
// A recent host marker can veto the gesture, except from start pose 7. Within 1 s it cancels if
// the tilt fell by more than 40 degrees or ended at or below the smaller of the start tilt and 30;
// within 2 s it cancels if the tilt ended between 60 and 120. From 80 to 35 the fall is 45, so a
// marker 0.5 s old cancels and one 1.5 s old does not. The marker is used up either way.
void confirm(MtqStateMachine* m, const void*) {
    MtqGestureDetector& g = owner(m);
    bool cancel = false;
    if (g.hostMarker != 0 && g.startPose != 7) {
        const float tC = mtqgesture::tilt(g.current), tS = mtqgesture::tilt(g.startGravity);
        const float least = fminf(tS, 30.0f);
        const uint64_t age = g.now - g.hostMarker;
        cancel = ((tS - tC > 40 || tC <= least) && age < 1'000'000) || (fabsf(tC - 90) <= 30 && age < 2'000'000);
    }
    g.hostMarker = 0;
    g.post(cancel ? 8 : 10);
}
void cancelled(MtqStateMachine* m, const void*) {
    MtqGestureDetector& g = owner(m);
    g.signal(kMtqGestureCancelled);
    g.reset(true);
}
void detected(MtqStateMachine* m, const void*) {
    MtqGestureDetector& g = owner(m);
    g.anchor = g.current;
    g.detectionTime = g.now;
    g.signal(kMtqGestureDetected);
}
void holdUpdate(MtqStateMachine* m, const void*) {
    MtqGestureDetector& g = owner(m);
    if (g.endPose != 0) g.score += 1;
    const MtqVec3 v = varianceOf(g.ringB, 0, g.ringB.count);
    // The anchor follows only calm increases in tilt of 10 degrees or more. putDownCheck()
    // measures from it, so a slow lean does not add up to a put-down.
    if (mtqgesture::tilt(g.current) - mtqgesture::tilt(g.anchor) >= 10 && g.nonUnit() < 0.1f && largest(v) < 0.0025f)
        g.anchor = g.current;
    g.post(4);
}
// movedAwayTime makes control() ignore host markers for the next second. Emptying the rings means
// that 21 new fine outputs are needed before event 1 is posted again.
void movedAway(MtqStateMachine* m, const void*) {
    MtqGestureDetector& g = owner(m);
    g.signal(kMtqGestureMovedAway);
    g.movedAwayTime = g.now;
    g.reset(true);
}
void quietReset(MtqStateMachine* m, const void*) { owner(m).reset(false); }

// Each row is {state, event, next state, guard, action}. Event 1 refreshes the poses in every
// state, and event 2 then carries the decisions in states 0 and 1. Several rows share a state and
// event and differ only in their guards.
constexpr MtqTransition kRows[13] = {
    {0, 1, 0, always, startPoseAction}, {0, 2, 1, raise, beginPreDetect},
    {1, 1, 1, always, endPoseAction},   {1, 2, 0, abortGuard, abortPreDetect},
    {1, 2, 1, progress, scoreProgress}, {1, 2, 1, decays, decay},
    {1, 3, 1, scored, confirm},         {1, 8, 0, always, cancelled},
    {1, 10, 2, always, detected},       {2, 1, 2, always, endPoseAction},
    {2, 2, 2, always, holdUpdate},      {2, 4, 0, putDown, movedAway},
    {2, 4, 0, expired, quietReset},
};

}  // namespace

namespace mtqgesture {

// Angle between v and the device's -z axis: 0 for (0, 0, -1), 90 for a vector in the x-y plane and
// 180 for (0, 0, 1).
float tilt(MtqVec3 v) { return atan2f(sqrtf(v.x * v.x + v.y * v.y), -v.z) * kDeg; }

// Angle from the x-y part of v to the nearer of the x and y axes, so between 0 and 45. With x =
// 0.3 and y = -0.9 it is atan(1/3), about 18. Near either end of the tilt range the x-y part is
// too short to give a steady angle, and the result is 0.
float swivel(MtqVec3 v) {
    const float t = tilt(v);
    if (t <= 30 || t >= 150) return 0;
    const float ax = fabsf(v.x), ay = fabsf(v.y), hi = fmaxf(ax, ay);
    return hi == 0 ? 0.0f : atanf(fminf(ax, ay) / hi) * kDeg;
}

// A tie between x and y goes to the y axis, so a zero vector returns 1 with axis 1.
uint8_t orientation(MtqVec3 v, uint8_t* axis) {
    if (fabsf(v.x) > fabsf(v.y)) {
        *axis = 0;
        return v.x > 0 ? 4 : 3;
    }
    *axis = 1;
    return v.y > 0 ? 2 : 1;
}

// Codes are not shared with endPose(): 2 here is a tilt between 30 and 60, while there it is a
// tilt under 20. Zero means no usable direction.
uint8_t startPose(MtqVec3 g) {
    if (mtq::norm(g) < 1e-5f) return 0;
    const float t = tilt(g);
    return t <= 30 ? 1 : t < 60 ? 2 : t <= 125 ? 6 : 7;
}

uint8_t endPose(MtqVec3 g) {
    if (mtq::norm(g) < 1e-5f) return 0;
    const float t = tilt(g);
    if (t < 20) return 2;
    if (t > 135) return 6;
    // From 20 to 30 degrees of tilt swivel() returns 0, so this test passes there and the longer
    // of x and y alone picks 1 or 8. A diagonal hold at a larger tilt, with swivel above 30, falls
    // through to 0.
    if (swivel(g) <= 30) return fabsf(g.y) > fabsf(g.x) ? 1 : 8;
    return 0;
}

}  // namespace mtqgesture

// The count 13 repeats the length of kRows, so adding a row means changing both.
MtqGestureDetector::MtqGestureDetector() : machine{kRows, 13, 0, 1} {
    fine.configure(0.01f, 0.02f, 0);
    coarse.configure(0.01f, 0.1f, 0.07957747f);
}

// Poses, gravities, referenceMagnitude, hostMarker and movedAwayTime survive, so signal() may be
// called before or after it with the same poses.
void MtqGestureDetector::reset(bool rings) {
    machine.state = 0;
    score = 0;
    preDetectStart = detectionTime = 0;
    still = 0;
    if (rings) {
        ringA.clear();
        ringB.clear();
    }
}

// Mode 7 drops everything gathered. Mode 5 without options records a host marker for confirm() and
// restarts the attempt, unless a moved-away signal came less than a second ago; then the marker is
// cleared. Other inputs have no effect.
void MtqGestureDetector::control(uint8_t mode, uint8_t options) {
    if (mode == 7) {
        reset(true);
    } else if (mode == 5 && options == 0) {
        if (now - movedAwayTime <= 999'999) {
            hostMarker = 0;
        } else {
            hostMarker = now;
            reset(false);
        }
    }
}

// Both stages write to the same out, so the fine result must be pushed before the coarse stage
// runs. The time is set before the post because guards and actions read now.
void MtqGestureDetector::sample(MtqVec3 a, uint64_t t) {
    MtqVec3 out;
    const bool fineOut = fine.update(a, &out);
    if (fineOut) ringB.push(out);
    if (coarse.update(a, &out)) ringA.push(out);
    now = t;
    if (fineOut && ringB.count >= 21) post(1);
}

void MtqGestureDetector::signal(uint8_t code) {
    if (!notify) return;
    uint32_t* w = MtqBinaryLog::reserve(4);
    w[0] = code;
    w[1] = 1;
    w[2] = startPose;
    w[3] = endPose;
    MtqBinaryLog::commit(MTQ_FORMAT("[Gesture] notify %hhu, mode %hhu, start %hhu, end %hhu"));
    // The event bytes live on the stack, so the callback must copy what it wants to keep before
    // returning.
    const uint8_t event[4] = {code, startPose, endPose, 1};
    notify(notifyContext, event, now);
}

float MtqGestureDetector::rotation() const {
    // The clamp keeps rounding from pushing the dot product past 1, where acosf gives NaN. If
    // either gravity is zero the dot is 0 and the result is 90 degrees.
    return acosf(fminf(fmaxf(mtq::dot(unit(startGravity), unit(current)), -1.0f), 1.0f)) * kDeg;
}

float MtqGestureDetector::nonUnit() const {
    return fabsf(mtq::norm(meanOf(ringB, 0, ringB.count)) - referenceMagnitude);
}

bool MtqGestureDetector::calm() const {
    const uint32_t n = ringB.count, from = n > 5 ? n - 5 : 0;
    const float e5 = fabsf(mtq::norm(meanOf(ringB, from, n)) - referenceMagnitude);
    // Removes the part of the variance vector that lies along gravity, leaving the sideways part
    // to be limited. This needs current to be unit length already, as trackEndPose() leaves it.
    const MtqVec3 along = mtq::scaled(current, mtq::dot(recentVariance, current));
    const float w5 = mtq::norm(mtq::difference(recentVariance, along));
    return e5 < 0.375f && w5 < 0.025f;
}

bool MtqGestureDetector::inPlane() const {
    if (fabsf(mtq::norm(meanOf(ringA, 0, ringA.count)) - referenceMagnitude) > 0.6f) return false;
    const MtqVec3 v = varianceOf(ringB, 0, ringB.count);
    const float V = total(v);
    if (V < 0.015f) return false;
    // The z axis may hold less than 20 percent of the total variance, or 40 percent in strong
    // motion: at a total of 0.5 z must stay below 0.1, at 1.0 below 0.4.
    return v.z < V * (V > 0.72f ? 0.4f : 0.2f);
}

void MtqGestureDetector::trackStartPose() {
    startGravity = meanOf(ringB, 0, ringB.count < 20 ? ringB.count : 20);
    const uint32_t n = ringA.count;
    if (n >= 13) {
        // Once still, a full ring is judged without its last 40 percent (20 entries would leave
        // the first 12), so the onset of a movement does not at once spoil the resting gravity.
        const uint32_t m = still && ringA.full() ? n - uint32_t(floorf(0.4f * float(n))) : n;
        const MtqVec3 meanA = meanOf(ringA, 0, m), varA = varianceOf(ringA, 0, m);
        const float e = fabsf(mtq::norm(meanA) - referenceMagnitude);
        still = largest(varA) < 0.0001f && e < 0.05f;
        const MtqVec3 varB = varianceOf(ringB, 0, ringB.count);
        if (still) {
            startGravity = meanA;
            const float nb = mtq::norm(meanOf(ringB, 0, ringB.count));
            // The resting magnitude is learned only while both rings are quiet and only within 0.1
            // of 1; other checks measure against it instead of assuming exactly 1.
            if (largest(varB) < 0.0001f && fabsf(nb - 1) < 0.1f) referenceMagnitude = nb;
        } else {
            const MtqVec3 allA = meanOf(ringA, 0, n), varAll = varianceOf(ringA, 0, n);
            if (e < 0.1f && total(varAll) < 0.08f && total(varB) < 0.245f) {
                // At least 13 entries are present here, so n - 8 cannot wrap below zero. An axis
                // that barely varied takes the whole coarse mean; a moving one averages these
                // older entries with the fine-ring estimate.
                const MtqVec3 recent = meanOf(ringA, n - 8, n - 5);
                auto axis = [](float var, float all, float recentValue, float start) {
                    return var < 0.005f ? all : (recentValue + start) * 0.5f;
                };
                startGravity = {axis(varAll.x, allA.x, recent.x, startGravity.x),
                                axis(varAll.y, allA.y, recent.y, startGravity.y),
                                axis(varAll.z, allA.z, recent.z, startGravity.z)};
            } else if (!(startPose == 1 && inPlane())) {
                startGravity = mtq::scaled(mtq::sum(startGravity, meanOf(ringA, n - 6, n - 4)), 0.5f);
            }
        }
    }
    startGravity = unit(startGravity);
    startPose = mtqgesture::startPose(startGravity);
    trackEndPose();
}

void MtqGestureDetector::trackEndPose() {
    const uint32_t n = ringB.count, from = n > 5 ? n - 5 : 0;
    current = meanOf(ringB, from, n);
    recentVariance = varianceOf(ringB, from, n);
    // Normalised only after the variance is taken from the raw samples. Event 2 goes last because
    // its guards read all of these fields.
    current = unit(current);
    endPose = mtqgesture::endPose(current);
    post(2);
}

bool MtqGestureDetector::raiseCheck() {
    const float V = total(varianceOf(ringB, 0, ringB.count));
    const float c = mtq::norm(mtq::difference(current, startGravity));
    if (V > 5.0f || !(c > 0.4f)) return false;
    // Little motion blocks a new attempt, but not in state 1, where abortCheck() asks whether the
    // raise still holds. The 0.4 above is a distance between unit vectors, about 23 degrees.
    if (V <= 0.04f && machine.state != 1) return false;
    const float tS = mtqgesture::tilt(startGravity), delta = mtqgesture::tilt(current) - tS;
    switch (startPose) {
        case 1: {
            const float m = fmaxf(fabsf(current.x - startGravity.x), fabsf(current.y - startGravity.y)) * kDeg;
            // Component differences are scaled as if they were small angles, so 25 means a change
            // of about 0.44. If the tilt fell by more than 10 the bar rises: a start tilt of 28
            // needs 39.
            return m > (delta < -10 ? tS * 0.5f + 25 : 25.0f);
        }
        case 2: return delta < -20 && rotation() > tS - 10;
        case 6: return delta < -40;
        case 7: return delta < -50;
        default: return false;
    }
}

// After 2 s only progress within the last 0.3 s keeps the attempt alive. Between 0.6 s and 2 s it
// ends when the raise no longer holds and the later half of the fine ring has calmed down.
bool MtqGestureDetector::abortCheck() {
    const uint64_t d = now - preDetectStart;
    if (d >= kAbortAfter) return !(lastProgress != 0 && now - lastProgress < kRecentProgress);
    if (d < kAbortNotBefore || raiseCheck()) return false;
    const uint32_t half = uint32_t(floorf(float(ringB.count) * 0.5f));
    return total(varianceOf(ringB, half, ringB.count)) < 0.5f;
}

bool MtqGestureDetector::progressCheck() {
    // Also protects the unsigned n - 5 in case 7.
    if (ringB.count < 5) return false;
    const float tS = mtqgesture::tilt(startGravity), tC = mtqgesture::tilt(current), delta = tC - tS;
    const bool viewable = endPose != 0 && endPose != 6;
    switch (startPose) {
        case 1: {
            if (inPlane()) return false;
            const MtqVec3 varA = varianceOf(ringA, 0, ringA.count), varB = varianceOf(ringB, 0, ringB.count);
            const bool quiet = fabsf(mtq::norm(meanOf(ringA, 0, ringA.count)) - referenceMagnitude) <= 0.1f &&
                               total(varA) <= 0.045f && fminf(varB.z, varB.x + varB.y) <= 0.045f;
            const float M = fmaxf(fabsf(current.x - startGravity.x), fabsf(current.y - startGravity.y));
            if (!(tC > 15 && M * kDeg >= 30 && calm())) return false;
            // Unquiet motion is accepted only with a large change of direction, or with a tilt
            // above 30 and a steady recent window.
            if (!quiet && !(M > 0.8f) && !(tC > 30 && largest(recentVariance) < 0.02f)) return false;
            return endPose == 1 || endPose == 8;
        }
        case 2: {
            const bool onX = fabsf(startGravity.x) > fabsf(startGravity.y);
            const float s = onX ? startGravity.x : startGravity.y, c = onX ? current.x : current.y;
            // Gravity must change sign along the axis that dominated at the start and move by more
            // than 0.6 on it: from 0.7 to -0.1 is a change of 0.8 and passes.
            return (s > 0) != (c > 0) && rotation() > 40 && fabsf(c - s) > 0.6f && tC > 15 && tC < 70 && calm() &&
                   viewable;
        }
        case 6: return delta < -50 && tC <= 35 && calm() && viewable;
        case 7: {
            const uint32_t n = ringB.count;
            const float e5 = fabsf(mtq::norm(meanOf(ringB, n - 5, n)) - referenceMagnitude);
            const float w5 =
                mtq::norm(mtq::difference(recentVariance, mtq::scaled(current, mtq::dot(recentVariance, current))));
            // Tighter limits than calm(). Ending nearly flat, pose 2, counts only from a start
            // tilt above 160.
            return delta < -80 && viewable && w5 < 0.02f && e5 < 0.25f && (endPose != 2 || tS > 160);
        }
        default: return false;
    }
}

bool MtqGestureDetector::putDownCheck() {
    // A distance of 1.05 between unit vectors is about 63 degrees, so a tilt above 150 is not
    // enough if the anchor was already close to it.
    return mtq::norm(mtq::difference(current, anchor)) > 1.05f && mtqgesture::tilt(current) > 150 &&
           largest(varianceOf(ringB, 0, ringB.count)) < 0.005f;
}
