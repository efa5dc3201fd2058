/*
 * Judges from each accelerometer batch whether the device is at rest or moving, and while it moves
 * whether it sits in a fixed mount. evaluate() turns the preprocessor's 16-sample statistics into
 * events, and the row table answers them with a new state and an action on the shared counters.
 * Those actions also switch the preprocessor's rotation, so the next batch is judged in the frame
 * set here. Only in state 3 does trackMount() follow the tilt. start() must come first, because
 * restart() and the actions read the preprocessor.
 */
#include "alwayson/motion/activity/quiescence_machine.h"

#include <math.h>
#include <string.h>

namespace {

constexpr float kStillVariance = 0.00459375f, kTiltedMean = 0.009f, kFlatMean = 0.005f;
constexpr float kVeryStillXZ = 0.00007640625f, kVeryStillY = 0.00058593747f, kSettledVariance = 0.0011484375f;
constexpr uint32_t kVeryStillBatches = 8, kReferenceStill = 9, kUnmountStill = 11, kNoMountLimit = 40;
constexpr uint32_t kCandidates = 2, kHoldBatches = 5, kLongMount = 4;
constexpr float kTwentyDegrees = 0.34906f, kFifteenDegrees = 0.2618f, kLowMount = 0.43633f;
constexpr float kSteadyTiltVariance = 0.05148f, kShakenTiltVariance = 0.12185f, kQualityVariance = 0.36f;
constexpr uint64_t kGpsFresh = 1'500'000;
// 20 km/h to break state 1, 1 km/h otherwise.
constexpr float kHeldSpeed = 5.556f, kMovingSpeed = 0.2778f;

enum : uint8_t { kReset = 1, kAligned = 3, kTilted = 4, kMoving = 5, kRotationOn = 6, kRotationOff = 7, kGps = 8 };

MtqQuiescenceMachine& owner(MtqStateMachine* m) { return *reinterpret_cast<MtqQuiescenceMachine*>(m); }

// veryStillCount covers the earlier batches only, since the row's action raises it afterwards:
// nine must lie behind before the tenth very still batch in a row passes.
bool settledFrame(MtqStateMachine* m, const void*) {
    return owner(m).veryStill() && owner(m).veryStillCount > kVeryStillBatches;
}
bool flatInFrame(MtqStateMachine* m, const void*) { return owner(m).flatInFrame(); }

void rotationOff(MtqQuiescenceMachine& q) { q.preprocessor->rotate = 0; }
// Leaves the start state, where no stillness was measured, so no reference tilt is taken as
// leaveStillness() may do.
void startMoving(MtqStateMachine* m, const void*) {
    owner(m).stillCount = 0, owner(m).veryStillCount = 0;
    rotationOff(owner(m));
}
void hold(MtqStateMachine* m, const void*) { owner(m).holdLevel(); }
void leave(MtqStateMachine* m, const void*) { owner(m).leaveStillness(); }
void step(MtqStateMachine* m, const void*) { owner(m).stillnessStep(); }
void stepAndFrame(MtqStateMachine* m, const void*) {
    owner(m).stillnessStep();
    owner(m).establishFrame();
}
// Clearing stillCount here forgets the rest without storing its angle as a reference tilt: speed,
// not the samples, ended it.
void gpsMoving(MtqStateMachine* m, const void*) {
    owner(m).stillCount = 0;
    rotationOff(owner(m));
}
void offOnly(MtqStateMachine* m, const void*) { rotationOff(owner(m)); }
// While moving, one quiet 16-sample window is enough to set a frame. The next evaluation can then
// see kRotationOn and test whether the device lies flat in it.
void tryFrame(MtqStateMachine* m, const void*) {
    const MtqAxisStats* s = owner(m).preprocessor->stats16;
    if (s[0].variance < kSettledVariance && s[1].variance < kSettledVariance && s[2].variance < kSettledVariance)
        owner(m).establishFrame();
    else rotationOff(owner(m));
}

constexpr auto always = MtqStateMachine::always;
constexpr auto none = MtqStateMachine::nothing;

// Guarded rows stand before their unconditional fallbacks. State 3 returns to rest by a single
// row, kRotationOn with flatInFrame, so a frame must exist before the device can count as still
// again.
const MtqTransition kRows[kMtqQuiescenceRows] = {
    {0, kMoving, 3, always, startMoving},
    {0, kTilted, 2, always, hold},
    {0, kAligned, 2, always, hold},
    {0, kReset, 0, always, none},

    {1, kTilted, 3, always, leave},
    {1, kMoving, 3, always, leave},
    {1, kAligned, 1, settledFrame, stepAndFrame},
    {1, kAligned, 2, always, step},
    {1, kReset, 0, always, none},
    {1, kGps, 3, always, gpsMoving},

    {2, kMoving, 3, always, leave},
    {2, kTilted, 3, always, leave},
    {2, kAligned, 1, settledFrame, stepAndFrame},
    {2, kAligned, 2, always, step},
    {2, kReset, 0, always, none},
    {2, kGps, 3, always, gpsMoving},

    {3, kReset, 0, always, none},
    {3, kRotationOn, 2, flatInFrame, hold},
    {3, kRotationOn, 3, always, offOnly},
    {3, kRotationOff, 3, always, tryFrame},
};

constexpr uint8_t kCodeByState[4] = {0, 1, 2, 4};

}  // namespace

MtqQuiescenceMachine::MtqQuiescenceMachine() : machine{kRows, kMtqQuiescenceRows, 0, kMtqDrivingMachineId} {}

void MtqQuiescenceMachine::start(MtqSamplePreprocessor* p, const MtqDrivingStateMachine* vehicleMachine) {
    // Set before restart(), whose holdLevel() reads the tilt statistics through it.
    preprocessor = p;
    a2 = vehicleMachine;
    restart();
}

void MtqQuiescenceMachine::restart() {
    referenceTilt = -1;
    candidates = 0;
    holdLevel();
    post(kReset);
}

bool MtqQuiescenceMachine::veryStill() const {
    const MtqAxisStats* s = preprocessor->stats16;
    return s[0].variance < kVeryStillXZ && s[2].variance < kVeryStillXZ && s[1].variance < kVeryStillY;
}

bool MtqQuiescenceMachine::flatInFrame() const {
    const MtqAxisStats* s = preprocessor->stats16;
    return fabsf(s[0].mean) < kFlatMean && fabsf(s[2].mean) < kFlatMean && s[1].variance < kStillVariance;
}

// A null pointer counts as no vehicle, which leaves the low-tilt limits in force.
bool MtqQuiescenceMachine::a2Vehicular() const { return a2 != nullptr && a2->machine.state >= 5; }

void MtqQuiescenceMachine::holdLevel() {
    preprocessor->tiltLevel = preprocessor->tiltStats.mean;
    holdCount = 0;
}

// Leaves referenceTilt alone: a mount may be regained at the same tilt through the candidates in
// trackMount().
void MtqQuiescenceMachine::unmount() {
    candidates = 0;
    mountStart = kMtqNoMountTime;
    mounted = 0;
}

void MtqQuiescenceMachine::leaveStillness() {
    // tiltAngle is the angle of the last established frame, not a fresh measurement. It becomes
    // the reference only after nine still steps, so stillCount must be read before it is cleared.
    if (stillCount >= kReferenceStill) referenceTilt = preprocessor->tiltAngle;
    stillCount = 0;
    veryStillCount = 0;
    rotationOff(*this);
}

void MtqQuiescenceMachine::stillnessStep() {
    // Compared before the increment, so the twelfth still step in a row is the first that can end
    // a mount whose frame angle has moved over 20 degrees from the reference.
    if (referenceTilt >= 0 && mounted && stillCount >= kUnmountStill &&
        fabsf(preprocessor->tiltAngle - referenceTilt) > kTwentyDegrees)
        unmount();
    ++stillCount;
    veryStillCount = veryStill() ? veryStillCount + 1 : 0;
    holdLevel();
}

// From the newest 16 unrotated samples: a turns gravity into the y-z
// plane, b then onto y.
void MtqQuiescenceMachine::establishFrame() {
    MtqSamplePreprocessor& p = *preprocessor;
    const MtqAxisRing* axes[3] = {&p.ring50.x, &p.ring50.y, &p.ring50.z};
    float m[3] = {};
    for (int a = 0; a < 3; ++a) {
        const uint32_t n = axes[a]->count(), from = n > kMtqShortWindow ? n - kMtqShortWindow : 0;
        for (uint32_t i = from; i < n; ++i) m[a] += (*axes[a])[i];
        if (n > from) m[a] /= static_cast<float>(n - from);
    }
    // Tilt is the angle from the negative z axis: 0 with the mean on -z, pi on +z, and a quarter
    // turn when z is zero.
    float a = 0, tilt = 1.570796f;
    if (m[2] != 0) {
        a = atan2f(m[0], m[2]);
        tilt = atan2f(sqrtf(m[0] * m[0] + m[1] * m[1]), -m[2]);
    }
    p.angleA = a;
    // Example: means (0.48, 0.6, 0.64) give a = 0.6435, a y-z share of 0.8 and b = atan2(0.8, 0.6)
    // = 0.9273. Rotated, x' and z' are 0 and y' is 1.
    p.angleB = m[1] != 0 ? atan2f(m[0] * sinf(a) + m[2] * cosf(a), m[1]) : 0.0f;
    p.tiltAngle = tilt;
    // Samples rotated under an older frame must not mix with the new ones. A rotation already
    // running keeps its rings.
    if (!p.rotate)
        for (MtqAxisRing& r : p.rotated) r.clear();
    p.rotate = 1;
}

void MtqQuiescenceMachine::evaluate() {
    const MtqAxisStats* s = preprocessor->stats16;
    const bool still =
        s[0].variance <= kStillVariance && s[1].variance <= kStillVariance && s[2].variance <= kStillVariance;
    if (still) post(fabsf(s[0].mean) > kTiltedMean || fabsf(s[2].mean) > kTiltedMean ? kTilted : kAligned);
    else post(kMoving);
    // Read after the first post, whose action may just have cleared rotate: a device tipped over
    // at rest goes to state 3 and can get a new frame within the same evaluation.
    post(preprocessor->rotate ? kRotationOn : kRotationOff);
    const uint64_t now = preprocessor->newest;
    // The sum avoids an unsigned underflow when the fix is newer than the samples. At now =
    // 10,000,000 a fix from 8,600,000 counts, one from 8,400,000 does not.
    if (gpsTime + kGpsFresh > now && gpsSpeed > (machine.state == 1 ? kHeldSpeed : kMovingSpeed)) post(kGps);
    // Set before trackMount(), which stamps mountStart with it.
    evaluationTime = now;
    if (machine.state == 3) trackMount();
}

void MtqQuiescenceMachine::trackMount() {
    const float tilt = preprocessor->tiltStats.mean, var = preprocessor->tiltStats.variance;
    // -1 marks the first evaluation and can never exceed the 20 degree limit below.
    tiltChange = previousTilt >= 0 ? fabsf(previousTilt - tilt) : -1.0f;
    previousTilt = tilt;
    tiltVariance = var;
    if (referenceTilt >= 0) {
        if (referenceTilt < kLowMount && !a2Vehicular()) {
            referenceTilt = -1;
            unmount();
        } else if (var != 0) {
            const bool lowHeld = !a2Vehicular() && mounted && tilt < kLowMount;
            if (var < kSteadyTiltVariance && fabsf(tilt - referenceTilt) < kFifteenDegrees && !lowHeld) {
                noMountSteps = 0;
                // The post-increment makes the third steady evaluation in a row the one that
                // mounts.
                if (candidates++ >= kCandidates && !mounted) {
                    mountStart = evaluationTime;
                    mounted = 1;
                }
            } else {
                candidates = 0;  // the three candidates must follow one another
            }
        } else {
            unmount();
        }
    }
    if (!mounted) {
        // Also compared before the increment: from zero, the forty-first unmounted evaluation
        // drops the reference. Each steady candidate above starts this count again.
        if (noMountSteps++ >= kNoMountLimit && referenceTilt >= 0) referenceTilt = -1;
        holdOrMount(tilt, var);
    } else {
        preprocessor->tiltLevel = tilt;
        holdCount = 0;
        // Applies even to a mount made a few lines above, so a sudden turn or shaking wins over
        // the candidates.
        if (tiltChange > kTwentyDegrees || var > kShakenTiltVariance) unmount();
    }
    const MtqAxisStats* w = preprocessor->rotatedWindow;
    mountQualityMaxVariance = fmaxf(w[0].variance, fmaxf(w[1].variance, w[2].variance));
    mountedCount = mounted ? mountedCount + 1 : 0;
}

// A tilt held within 15 degrees for five evaluations mounts, unless it is
// a low tilt with no vehicle under way.
void MtqQuiescenceMachine::holdOrMount(float tilt, float var) {
    // The first evaluation of a hold is its own reference, and later ones are measured against it,
    // so a slow drift cannot creep past 15 degrees.
    if (holdCount == 0) holdTilt = tilt;
    ++holdCount;
    if (var > kSteadyTiltVariance || fabsf(tilt - holdTilt) > kFifteenDegrees) {
        preprocessor->tiltLevel = tilt;
        holdCount = 0;
        return;
    }
    if (holdCount < kHoldBatches) return;
    // Judged on the level, not on this evaluation's tilt.
    if (!a2Vehicular() && preprocessor->tiltLevel < kLowMount) {
        preprocessor->tiltLevel = tilt;
        holdCount = 0;
        referenceTilt = -1;
        return;
    }
    mountStart = evaluationTime;
    mounted = 1;
    referenceTilt = tilt;
}

void MtqQuiescenceMachine::summary(MtqActivitySummary* out) const {
    memset(out, 0, sizeof(*out));
    // The mask keeps the index inside the four-entry table.
    const uint8_t code = kCodeByState[machine.state & 3];
    out->typeMask = code;
    out->moving = machine.state == 3 ? 1 : 0;
    out->timestamp = evaluationTime;
    out->confidence = 2;
    out->mounted = mounted ? 1 : 0;
    // A mount rates 1 for its first three evaluations and 2 from the fourth. Unmounted motion
    // rates 2 when the largest window variance exceeds 0.18, else 0.
    if (mounted) out->mountedQuality = mountedCount < kLongMount ? 1 : 2;
    else out->mountedQuality = code == 4 && 2.0f * mountQualityMaxVariance > kQualityVariance ? 2 : 0;
    out->secondaryTypeMask = code;
    out->secondaryConfidence = 2;
}
