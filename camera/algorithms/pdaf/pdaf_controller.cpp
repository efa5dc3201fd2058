/*
 * Turns one frame's measured defocus into the lens decision a channel publishes. Controller::run
 * picks the tuning, then begin() updates what carries over between frames (in-focus time, fallback
 * state, duty count, scan coverage) and returns the frame's smoothing, target and step limits.
 * update() reads that state to choose a status and to hold or release the lens, so it has to come
 * second. When the outcome is NO_DATA, watch() usually replaces the output and looks in the
 * correlation defocus for a lasting scene change that calls for a contrast sweep; otherwise its
 * history is dropped. Behaviour changes arrive through setFocusingBehavior, which restarts the
 * lock bookkeeping.
 */
#include "camera/algorithms/pdaf/pdaf_controller.h"

#include <string.h>

#include "framework/log/logger.h"

namespace PDAF {
namespace {

using Fallback = FocusTuning::Control::Fallback;
using Convergence = FocusTuning::Control::Convergence;
using B = FocusingBehavior;

// Indexed directly by focus method, so users of the table first check that the value lies in 0 to
// 5.
constexpr const char* kMethodNames[6] = {
    "NONE", "PDAF", "CBAF_ONESHOT", "CBAF_PEAKTRACKING", "TOFAF_RESTRICTED", "TOFAF_INSTANT"};

const char* statusName(uint32_t s) {
    static constexpr const char* kNames[5] = {"N/A", "NO_DATA", "TRACKING", "PENDING", "LOCKED"};
    return s < 5 ? kNames[s] : "UNKNOWN";
}
const char* yes(bool b) { return b ? "YES" : "NO"; }

bool videoIntent(int32_t intent) { return intent == INTENT_VIDEO || intent == INTENT_VIDEO_SDOF; }

// The seed a is also the result when no element exceeds it, which is why callers pass a value at
// the far end of the defocus range.
float fmax4(float a, const float* v, int n) {
    for (int i = 0; i < n; ++i) a = v[i] > a ? v[i] : a;
    return a;
}
float fmin4(float a, const float* v, int n) {
    for (int i = 0; i < n; ++i) a = v[i] < a ? v[i] : a;
    return a;
}

// The sweep's positions five to a line, the last line closing the list.
void logSweep(unsigned ch, int32_t intent, const uint8_t* p, uint16_t n) {
    CLogger::Print("PDAF:CH%u:Corr [2] triggering contrast AF, intent = %d pos[%d] = [\n", ch, intent, n);
    // With 14 positions this prints two full lines and leaves four for the switch. When the count
    // is a multiple of five, the last full line closes the bracket itself and the switch prints
    // nothing.
    uint16_t i = 0;
    for (; i + 5 <= n; i += 5)
        CLogger::Print("PDAF:CH%u:Corr [2]  %3d, %3d, %3d, %3d, %3d%s\n", ch, p[i], p[i + 1], p[i + 2], p[i + 3],
                       p[i + 4], i + 5 == n ? " ]" : ",");
    switch (n - i) {
        case 1: CLogger::Print("PDAF:CH%u:Corr [2]  %3d ]\n", ch, p[i]); break;
        case 2: CLogger::Print("PDAF:CH%u:Corr [2]  %3d, %3d ]\n", ch, p[i], p[i + 1]); break;
        case 3: CLogger::Print("PDAF:CH%u:Corr [2]  %3d, %3d, %3d ]\n", ch, p[i], p[i + 1], p[i + 2]); break;
        case 4:
            CLogger::Print("PDAF:CH%u:Corr [2]  %3d, %3d, %3d, %3d ]\n", ch, p[i], p[i + 1], p[i + 2], p[i + 3]);
            break;
        default: break;
    }
}

}  // namespace

// Copies the points into the type EstimateCurve takes, at most 16 of them; points past the
// sixteenth are ignored. A null list skips the copy and is handed on as null with the count kept.
float LinearInterp(const LinearPoint* points, unsigned long count, float x) {
    static_assert(sizeof(LinearPoint) == sizeof(CurvePoint));
    CurvePoint p[16];
    const unsigned long n = count < 16 ? count : 16;
    for (unsigned long i = 0; i < n && points; ++i) p[i] = {points[i].x, points[i].y};
    return EstimateCurve(points ? p : nullptr, n, x);
}

void PrintFocusingBehavior(const FocusingBehavior& b) {
    if (b.focusingMode == B::LOCK_WHEN_DONE) CLogger::Print("focusingMode            = LOCK_WHEN_DONE\n");
    else if (b.focusingMode == B::CONTINUOUS) CLogger::Print("focusingMode            = CONTINUOUS\n");
    CLogger::Print("focusMethods =\n");
    // Entries outside 0 to 5 are skipped rather than looked up, since the name table has six
    // entries.
    for (size_t i = 0; i < 2; ++i)
        if (b.focusMethods[i] >= 0 && b.focusMethods[i] <= 5)
            CLogger::Print("  [%zu] = %s\n", i, kMethodNames[b.focusMethods[i]]);
    CLogger::Print("lensMotionSpeedHint     = %u\n", b.lensMotionSpeedHint);
    if (b.focusingMode == B::LOCK_WHEN_DONE) {
        CLogger::Print("lockWhenDoneMode =\n");
        CLogger::Print("timeLimit                     = %u\n", b.timeLimit);
        CLogger::Print("minScanCoverage               = %u\n", b.minScanCoverage);
    } else if (b.focusingMode == B::CONTINUOUS) {
        CLogger::Print("continuousMode =\n");
    } else {
        return;
    }
    CLogger::Print("minOnTargetDurationToBeStable = %u\n", b.minOnTargetDurationToBeStable);
}

InFocusRegion Controller::DefaultInFocus() { return {0, -1, {{1024, 768, 2048, 1536}, {}, {}}}; }

// Makes watch() start again: with counter at 0 it must collect five new baseline samples before it
// compares anything. The confidence minimums and the last max, min and range are left to the
// callers.
void Controller::clearCorrelation() {
    counter = triggerCount = stableCount = 0;
    memset(history, 0, sizeof history);
    memset(stable, 0, sizeof stable);
}

void Controller::reset() {
    inFocusStartTime = 0;
    forced = false;
    clearCorrelation();
    totalConf = totalValid = 0;
    max = min = range = max_stable = min_stable = 0;
    minConf = 1500;
    minValid = 4;
    // Negative marks the averages as unset, so update() seeds them with the first sample instead
    // of blending up from zero.
    smoothedConfidence = smoothedValid = -1.0f;
}

// Restarts a focus request under the new behaviour. A mode that is neither LOCK_WHEN_DONE nor
// CONTINUOUS leaves the request time and scan counts as they were, but still clears the latches
// below.
void Controller::setFocusingBehavior(uint64_t time, const FocusingBehavior& b) {
    if (debugFlags & (1u << 6)) PrintFocusingBehavior(b);
    behavior = b;
    if (b.focusingMode == B::LOCK_WHEN_DONE) {
        lockRequestTime = time;
        // Coverage is a percentage of 128 tiles: 50 gives 64 and 100 gives 128. Values up to 12
        // would come to 15 or fewer, so they get a floor of 16. The 64-bit product keeps a large
        // percentage from wrapping before the division.
        lockScanGoal = lockScanRemaining =
            b.minScanCoverage > 12 ? static_cast<int32_t>(uint64_t{b.minScanCoverage} * 128 / 100) : 16;
    } else if (b.focusingMode == B::CONTINUOUS) {
        lockRequestTime = 0;
        lockScanGoal = lockScanRemaining = 0;
    }
    // The latches belong to the previous request, and a cleared start time means stability has to
    // be earned again under the new behaviour.
    lockYieldToFallback = lockDidYieldToFallback = lockCompleted = 0;
    inFocusStartTime = 0;
}

// Advances the state that update() relies on, so it runs once per frame and before it. The target
// is the current lens position plus the measured defocus, which puts defocus in lens position
// units.
Controller::Begun Controller::begin(const Fallback& F, const Convergence& C, bool focusRequested, int32_t intent,
                                    const FrameInfo& f, const SceneDefocus& main, int tilesProcessed, uint64_t time) {
    // The frame rate carries eight fractional bits, which are dropped here: 7680 becomes 30.
    const float rate = static_cast<float>(f.frameRate >> 8);
    const float gain = f.noise[2] * f.sensorGain * f.digitalGain;
    const float target = main.defocus + static_cast<float>(f.focusPos);
    int32_t maxStep = static_cast<int32_t>(EstimateCurve(C.maxStepCurve, 8, rate));
    // The multiplier speeds up the lens but is capped at 128: a step of 40 times 4 gives 128, not
    // 160. A curve value already above 127 is kept as it is, and the 64-bit product avoids
    // overflow.
    if (maxStep <= 127 && f.stepMultiplier >= 2) {
        const int64_t m = int64_t{maxStep} * f.stepMultiplier;
        maxStep = static_cast<int32_t>(m < 128 ? m : 128);
    }
    float smoothing = EstimateCurve(C.smoothingCurve, 8, C.useGainForSmoothing ? gain : rate);
    float band = 1.5f;
    // With a shift map present, video and photo replace the curve's smoothing with their own; at
    // 30 frames per second video gets 6. High gain widens the in-focus band for video and raises
    // the smoothing for photo. Other intents keep the curve.
    if (f.shiftMap.cols >= 1 && f.shiftMap.rows >= 1) {
        if (videoIntent(intent)) {
            smoothing = rate / 5.0f;
            if (gain > 10.0f) band = 1.8f;
        } else if (intent == INTENT_PHOTO) {
            smoothing = gain > 10.0f ? 2.8f : 2.3f;
        }
    }
    const float pos = static_cast<float>(f.focusPos);
    // A target beyond the lens range can't be reached, so resting at that end counts as in focus:
    // target 258.4 with the lens at 255 passes although it lies outside the band. Inside the range
    // the distance must be within the band.
    const bool inFocus = target <= 0     ? f.focusPos == 0
                         : target >= 255 ? f.focusPos == 255
                                         : (pos - target >= -band && pos - target <= band);
    // The start time is set on the first in-focus frame and kept, so the duration spans the whole
    // unbroken run; one frame out of focus returns it to 0, which stands for not in focus.
    if (inFocus) {
        smoothing = rate / 3.0f;
        inFocusPos = f.focusPos;
        if (inFocusStartTime == 0) inFocusStartTime = time;
    } else {
        inFocusStartTime = 0;
    }
    // While a fallback method drives the lens, the duty count restarts each frame, so the budget
    // is really spent after the fallback ends. With dutyBudget 2 (256 tiles) and 64 tiles a frame,
    // the last fallback frame leaves 64, the next three reach 128, 192 and 256 and are still held
    // by update(), and the fourth, at 320, is released.
    switch (f.focusMethod) {
        case B::NONE:
        case B::PDAF: fallbackInProgress = 0; break;
        case B::CBAF_ONESHOT:
        case B::CBAF_PEAKTRACKING:
            fallbackInProgress = 1;
            dutyCount = 0;
            dutyBudget = uint64_t{F.dutyBudget} * 128;
            break;
        case B::TOFAF_RESTRICTED:
        case B::TOFAF_INSTANT:
            fallbackInProgress = 1;
            dutyCount = 0;
            dutyBudget = main.total > 0 ? static_cast<uint64_t>(main.total) * 5 : 0;
            break;
        default: break;
    }
    if (tilesProcessed > 0) dutyCount += static_cast<uint64_t>(tilesProcessed);
    // A new request restarts the time limit but not the scan. If the wanted coverage has grown
    // past the goal, just the difference is added: a goal going from 64 to 96 adds 32 tiles to
    // what is left.
    if (behavior.focusingMode == B::LOCK_WHEN_DONE) {
        if (focusRequested) lockRequestTime = time;
        const int32_t g = static_cast<int32_t>(uint64_t{behavior.minScanCoverage} * 128 / 100);
        if (g > lockScanGoal) {
            lockScanRemaining += g - lockScanGoal;
            lockScanGoal = g;
        }
        lockScanRemaining -= tilesProcessed > 0 ? tilesProcessed : 0;
        // Clamped because update() treats any non-zero remainder as a scan still pending.
        if (lockScanRemaining < 0) lockScanRemaining = 0;
    }
    // The maximum step is raised to the minimum when the curve falls below it, so the two limits
    // can't cross.
    return {smoothing, target, C.minStep, maxStep > C.minStep ? maxStep : C.minStep};
}

// Expects o to arrive with its status preset to TRACKING and downgrades it from there. The status
// settles which lens position is kept and which of the stable and trigger flags are raised.
void Controller::update(const Fallback& F, const FrameInfo& f, const SceneDefocus& main, uint64_t time,
                        int enterOverride, int abortOverride, Output& o) {
    int32_t confEnter = F.confidenceEnter, confAbort = F.confidenceAbort;
    int32_t tilesEnter = F.tilesEnter, tilesAbort = F.tilesAbort;
    // For classes 1 and 2 in the high nibble, the tile limits follow the region's size instead of
    // the tuning. A class 1 region of 24 tiles gives k = 6: enter at 6, abort at 12, and
    // confidence limits halved. With k of 0 or 1 the confidence limits are quartered, and k stops
    // at 10.
    const uint8_t cls = main.type >> 4;
    if (cls == 1 || cls == 2) {
        const uint32_t total = static_cast<uint32_t>(main.total);
        uint32_t k = cls == 1 ? total / 4 : total / 3;
        k = k < 10 ? k : 10;
        tilesEnter = static_cast<int32_t>(k);
        tilesAbort = static_cast<int32_t>(2 * k);
        confEnter = k > 1 ? confEnter / 2 : confEnter / 4;
        confAbort = k > 1 ? confAbort / 2 : confAbort / 4;
    }
    // The overrides replace the pair together, after the scaling above; if either is 0, both are
    // ignored.
    if (enterOverride != 0 && abortOverride != 0) confEnter = enterOverride, confAbort = abortOverride;
    // Hysteresis: falling back takes a value at or below the enter limit, but once a fallback
    // runs, the value must rise above the abort limit to end it. With limits 6 and 12, 8 valid
    // tiles keep phase detection going when it is active, and keep the fallback going when that is
    // active.
    const bool byConfidence = main.confidence <= confEnter || (main.confidence <= confAbort && fallbackInProgress);
    const bool byTiles = main.valid <= tilesEnter || (main.valid <= tilesAbort && fallbackInProgress);
    o.available = !(byConfidence || byTiles);
    // Totals below 2 divide by 1, which also covers an empty region.
    o.validPercent = static_cast<uint32_t>(static_cast<int64_t>(main.valid) * 100 / (main.total < 2 ? 1 : main.total));
    // A forced fallback comes in after available is set, so available still reports the quality of
    // the data alone.
    const bool useFallback = byConfidence || byTiles || forced;
    if (useFallback) o.status = NO_DATA;
    const uint64_t inFocusDuration = inFocusStartTime ? time - inFocusStartTime : 0;
    const bool dutyHold = dutyBudget != 0 && dutyCount <= dutyBudget;
    auto hold = [&] { o.focusPos = o.focusPosGoal = f.focusPos; };
    // Turns the status into the output flags. TRACKING leaves focusStable as the caller computed
    // it; without data the lens is held and, if asked, the trigger is raised until the fallback
    // has been seen running.
    auto byStatus = [&](bool forceOnNoData) {
        switch (o.status) {
            case NA:
            case NO_DATA:
                hold();
                o.focusStable = 0;
                o.forcedTrigger = forceOnNoData ? !lockDidYieldToFallback : 0;
                break;
            case TRACKING: o.forcedTrigger = 0; break;
            case PENDING: o.focusStable = o.forcedTrigger = 0; break;
            case LOCKED:
                hold();
                o.focusStable = 1;
                o.forcedTrigger = 0;
                break;
            default: break;
        }
    };
    if (behavior.focusingMode == B::LOCK_WHEN_DONE) {
        const bool stableNow = inFocusDuration >= behavior.minOnTargetDurationToBeStable;
        o.focusStable = stableNow;
        // Uses the yield latched on an earlier frame, before it is updated below. Once the
        // fallback is seen running after that yield, the trigger is no longer raised, so it is
        // repeated just until it has been taken up.
        lockDidYieldToFallback |= lockYieldToFallback && fallbackInProgress;
        const bool pending = forced ? false
                             : lockScanRemaining != 0
                                 ? true
                                 : !f.flashFocusCanStart && f.flashState == FLASH_PREFLASH && o.status == NO_DATA;
        // Completion is latched before the yield test, so a lock that completes on this frame no
        // longer yields. A request completes when its time limit has passed, or when focus is
        // stable and it hasn't handed over to the fallback.
        const bool completedNow =
            !forced && (time - lockRequestTime > behavior.timeLimit || (stableNow && !lockYieldToFallback));
        lockCompleted |= completedNow;
        lockYieldToFallback |= !lockCompleted && !pending && useFallback;
        // Time in focus before the scan has covered enough tiles doesn't count; begin() starts it
        // afresh on the next in-focus frame.
        if (lockScanRemaining != 0) inFocusStartTime = 0;
        // The order sets the precedence: an unfinished scan hides a latched completion, and a
        // request that has yielded keeps reporting NO_DATA even after its time limit completes it.
        if (pending) {
            o.status = PENDING;
            o.focusStable = o.forcedTrigger = 0;
        } else if (lockYieldToFallback) {
            o.status = NO_DATA;
            hold();
            o.forcedTrigger = !lockDidYieldToFallback;
            o.focusStable = 0;
        } else if (lockCompleted) {
            o.status = LOCKED;
            hold();
            o.focusStable = 1;
            o.forcedTrigger = 0;
        } else {
            byStatus(true);
        }
        // The duty cycle plays no part in lock mode, so nothing is left over for a later
        // continuous mode.
        dutyCount = dutyBudget = 0;
    } else {
        if (behavior.focusingMode == B::CONTINUOUS) {
            o.focusStable = inFocusDuration >= behavior.minOnTargetDurationToBeStable;
            lockYieldToFallback = lockDidYieldToFallback = lockCompleted = 0;
            lockRequestTime = 0;
            lockScanGoal = lockScanRemaining = 0;
            byStatus(false);
        }
        // After a fallback the lens stays where the fallback left it until enough tiles have been
        // processed. Reporting NO_DATA also lets run() hand the frame to watch(). Once the budget
        // is used up, both counters are cleared so the hold ends for good.
        if (dutyHold) {
            inFocusStartTime = 0;
            o.status = NO_DATA;
            hold();
            o.focusStable = 0;
        } else {
            dutyCount = dutyBudget = 0;
        }
    }
    // During the strobe the lens stays put whatever the status decided, so this comes after both
    // modes.
    if (f.flashState == FLASH_STROBE) hold();
    if (fallbackInProgress) inFocusPos = f.focusPos;
    const float conf = static_cast<float>(main.confidence), valid = static_cast<float>(main.valid);
    // Each frame weighs one sixteenth: an average of 1600 followed by a confidence of 0 becomes
    // 1500.
    smoothedConfidence = smoothedConfidence < 0 ? conf : (15.0f * smoothedConfidence + conf) / 16.0f;
    smoothedValid = smoothedValid < 0 ? valid : (15.0f * smoothedValid + valid) / 16.0f;
    // Flags tracking that is close to being lost: both values are within 10 and 25 percent above
    // their abort limits, and neither has dropped below its average by more than a third of that
    // widened limit. A tilesAbort of 12 gives a limit of 15 and an allowed drop of 5.
    const int32_t confLimit = static_cast<int32_t>(static_cast<float>(confAbort) * 1.1f);
    const int32_t tilesLimit = static_cast<int32_t>(static_cast<float>(tilesAbort) * 1.25f);
    o.trackingMargin = o.status == TRACKING && main.confidence <= confLimit && main.valid <= tilesLimit &&
                       confLimit / 3 >= static_cast<int32_t>(smoothedConfidence - conf) &&
                       tilesLimit / 3 >= static_cast<int32_t>(smoothedValid - valid);
    if (debugFlags & (1u << 6)) {
        const unsigned ch = f.channel;
        const bool tap = cls == 1, object = cls == 2, lock = behavior.focusingMode == B::LOCK_WHEN_DONE;
        const char* method = f.focusMethod >= 0 && f.focusMethod <= 5 ? kMethodNames[f.focusMethod] : "UNKNOWN";
        static constexpr const char* kFlash[4] = {"OFF", "TORCH", "PREFLASH", "STROBE"};
        const char* flash = f.flashState < 4 ? kFlash[f.flashState] : "UNKNOWN";
        // Read after the branches above may have cleared them, whereas dutyHold was taken before,
        // so the log can show a hold decision next to counters of a different moment.
        const size_t count = static_cast<size_t>(dutyCount), budget = static_cast<size_t>(dutyBudget);
        CLogger::Print("PDAF:CH%u ----------------------------------------------\n", ch);
        CLogger::Print("PDAF:CH%u [0] %-24s = %15d (enter:%06d, abort:%06d)\n", ch, "confidence", main.confidence,
                       confEnter, confAbort);
        CLogger::Print("PDAF:CH%u [0] %-24s = %15d (enter:%06d, abort:%06d)\n", ch, "validTiles", main.valid,
                       tilesEnter, tilesAbort);
        CLogger::Print("PDAF:CH%u [0] %-24s = %15.3f\n", ch, "sensorGain",
                       static_cast<double>(f.noise[2] * f.sensorGain * f.digitalGain));
        CLogger::Print("PDAF:CH%u [0] %-24s = %15s\n", ch, "isTapToFocus", yes(tap));
        CLogger::Print("PDAF:CH%u [0] %-24s = %15s\n", ch, "isObjectFocus", yes(object));
        CLogger::Print("PDAF:CH%u [0] %-24s = %15s\n", ch, "fallbackInProgress", yes(fallbackInProgress));
        CLogger::Print("PDAF:CH%u [0] %-24s = %15s\n", ch, "useFallback", yes(useFallback));
        if (byConfidence) CLogger::Print("PDAF:CH%u [0] %-24s   %15s\n", ch, "         confidence =>", "YES");
        if (byTiles) CLogger::Print("PDAF:CH%u [0] %-24s   %15s\n", ch, "              tiles =>", "YES");
        if (forced) CLogger::Print("PDAF:CH%u [0] %-24s   %15s\n", ch, "             forced =>", "YES");
        CLogger::Print("PDAF:CH%u [0] %-24s = %15s\n", ch, "flashState", flash);
        CLogger::Print("PDAF:CH%u [0] %-24s = %15s\n", ch, "flashFocusCanStart", yes(f.flashFocusCanStart));
        CLogger::Print("PDAF:CH%u [0] %-24s = %15s\n", ch, "status", statusName(o.status));
        CLogger::Print("PDAF:CH%u [0] %-24s = %15s\n", ch, "method", method);
        CLogger::Print("PDAF:CH%u [1] %-24s = %15llu\n", ch, "inFocusDuration",
                       static_cast<unsigned long long>(inFocusDuration));
        CLogger::Print("PDAF:CH%u [1] %-24s = %15llu\n", ch, "inFocusStartTime",
                       static_cast<unsigned long long>(inFocusStartTime));
        CLogger::Print("PDAF:CH%u [1] %-24s = %15llu\n", ch, "time", static_cast<unsigned long long>(time));
        CLogger::Print("PDAF:CH%u [1] %-24s = %15s (%03zu/%03zu)\n", ch, "dutyCycle", yes(dutyHold), count, budget);
        CLogger::Print("PDAF:CH%u [1] %-24s = %15s\n", ch, "forcedTrigger", yes(o.forcedTrigger));
        CLogger::Print("PDAF:CH%u [1] %-24s = %15s\n", ch, "focusStable", yes(o.focusStable));
        CLogger::Print("PDAF:CH%u [1] %-24s = %15d\n", ch, "focusPos", static_cast<int>(o.focusPos));
        CLogger::Print("PDAF:CH%u [1] %-24s = %15d\n", ch, "focusPosGoal", static_cast<int>(o.focusPosGoal));
        CLogger::Print("PDAF:CH%u [1] %-24s = %15s\n", ch, "status", statusName(o.status));
        if (lock) {
            CLogger::Print("PDAF:CH%u [1] %-24s = %15llu\n", ch, "lockTimeLimit",
                           static_cast<unsigned long long>(behavior.timeLimit));
            CLogger::Print("PDAF:CH%u [1] %-24s = %15llu\n", ch, "lockRequestTime",
                           static_cast<unsigned long long>(lockRequestTime));
            CLogger::Print("PDAF:CH%u [1] %-24s = %15d (goal:%06d)\n", ch, "lockScanRemaining", lockScanRemaining,
                           lockScanGoal);
            CLogger::Print("PDAF:CH%u [1] %-24s = %15s\n", ch, "lockYieldToFallback", yes(lockYieldToFallback));
            CLogger::Print("PDAF:CH%u [1] %-24s = %15s\n", ch, "lockDidYieldToFallback", yes(lockDidYieldToFallback));
            CLogger::Print("PDAF:CH%u [1] %-24s = %15s\n", ch, "lockCompleted", yes(lockCompleted));
        }
        CLogger::Print("PDAF:CH%u [2] %-24s = %15s\n", ch, "focusingMode", lock ? "LOCK_WHEN_DONE" : "CONTINUOUS");
        CLogger::Print("PDAF:CH%u [2] %-24s = %15s\n", ch, "lockYieldToFallback", yes(lockYieldToFallback));
        CLogger::Print("PDAF:CH%u [2] %-24s = %15s\n", ch, "lockCompleted", yes(lockCompleted));
        CLogger::Print("PDAF:CH%u [2] %-24s = %15s\n", ch, "lockTimeout",
                       yes(lock && time - lockRequestTime > behavior.timeLimit));
        CLogger::Print("PDAF:CH%u [2] %-24s = %15s\n", ch, "bypass", yes(behavior.focusMethods[0] != B::PDAF));
        CLogger::Print("PDAF:CH%u [2] %-24s = %15s\n", ch, "forcedTrigger", yes(o.forcedTrigger));
        CLogger::Print("PDAF:CH%u [2] %-24s = %15s\n", ch, "available", yes(o.available));
        CLogger::Print("PDAF:CH%u [2] %-24s = %15s\n", ch, "focusStable", yes(o.focusStable));
        CLogger::Print("PDAF:CH%u [2] %-24s = %15s\n", ch, "status", statusName(o.status));
        CLogger::Print("PDAF:CH%u [2] %-24s = %15llu\n", ch, "inFocusDuration",
                       static_cast<unsigned long long>(inFocusDuration));
        CLogger::Print("PDAF:CH%u [2] %-24s = %15llu\n", ch, "inFocusStartTime",
                       static_cast<unsigned long long>(inFocusStartTime));
        CLogger::Print("PDAF:CH%u [2] %-24s = %15llu\n", ch, "time", static_cast<unsigned long long>(time));
        CLogger::Print("PDAF:CH%u [2] %-24s = %15s (%03zu/%03zu)\n", ch, "dutyCycle", yes(dutyHold),
                       static_cast<size_t>(dutyCount), static_cast<size_t>(dutyBudget));
        CLogger::Print("PDAF:CH%u [2] %-24s = %15d\n", ch, "focusPos", static_cast<int>(o.focusPos));
    }
}

// Hysteresis for watch(): a confident photo frame lets the next one pass with 1500 and 4 tiles,
// while a failed one demands 2500 and 6. Other intents than video and photo keep the current pair.
void Controller::setMinimums(int32_t intent, bool confident) {
    if (videoIntent(intent)) {
        minConf = confident ? 2250 : 3750;
        minValid = confident ? 6 : 9;
    } else if (intent == INTENT_PHOTO) {
        minConf = confident ? 1500 : 2500;
        minValid = confident ? 4 : 6;
    }
}

// Looks for a defocus that has moved away from its baseline and stayed there while phase detection
// can't steer the lens. The output is rebuilt from nothing, so flags, steps and percentages set by
// update() don't survive, and the lens target is its present position.
void Controller::watch(int32_t intent, const FrameInfo& f, const SceneDefocus& corr, const Begun& b, Output& o) {
    o = {};
    o.status = NO_DATA;
    o.frame = f;
    o.targetSmoothing = b.smoothing;
    o.focusPos = f.focusPos;
    o.focusPosGoal = f.focusPosGoal;
    o.focusPosTarget = f.focusPos;
    o.convergenceFlag = 0xFFFF;
    o.validPercent = o.secondPercent = 100;
    o.available = 1;
    o.inFocus = DefaultInFocus();
    max = min = range = max_stable = min_stable = 0;
    fallbackInProgress = f.focusMethod > 1;
    const unsigned ch = f.channel;
    const bool log = debugFlags & (1u << 7);
    if (log) {
        CLogger::Print("PDAF:CH%u:Corr [0] running  defocus = %f focusPos = %d focusMethod = %d\n", ch,
                       static_cast<double>(corr.defocus), f.focusPos, f.focusMethod);
        CLogger::Print(
            "PDAF:CH%u:Corr [0] running  totalConf = %d totalValid = %d total = %d minConf = %d minValid = %d "
            "corrhisto = %d\n",
            ch, corr.confidence, corr.valid, corr.total, minConf, minValid, corr.corrHisto);
    }
    if (f.focusMethod >= 2) {
        if (log) CLogger::Print("PDAF:CH%u:Corr [1] contrast sweep in progress\n", ch);
        // Samples from before a sweep say nothing about the position it ends at, so the baseline
        // is collected anew afterwards. The totals aren't refreshed on this path; the confidence
        // test below reads those of an earlier frame.
        clearCorrelation();
    } else {
        totalConf = corr.confidence;
        totalValid = corr.valid;
        // The first five samples form the baseline, which then stays fixed until the history is
        // cleared. The comparison below skips the very first of them.
        if (counter < 5) {
            triggerCount = stableCount = 0;
            memset(stable, 0, sizeof stable);
            history[counter < 0 ? 0 : counter] = corr.defocus;
        } else {
            max = static_cast<int32_t>(fmax4(-255.0f, history + 1, 4));
            min = static_cast<int32_t>(fmin4(255.0f, history + 1, 4));
            // Taken before this frame's defocus is stored, so a sample is never compared with
            // itself.
            max_stable = static_cast<int32_t>(fmax4(-255.0f, stable, 6));
            min_stable = static_cast<int32_t>(fmin4(255.0f, stable, 6));
            stable[stableCount] = corr.defocus;
            stableCount = (stableCount + 1) % 4;
            const uint16_t p = f.focusPos;
            // The tolerated change grows with the lens position, and for video in dim light it is
            // widened further. At position 120 the range is 18; with lux 8 the factor is 7 - 4.8 =
            // 2.2, giving 39 after truncation.
            range = p > 150 ? 20 : p > 100 ? 18 : p > 65 ? 16 : p > 45 ? 14 : 12;
            if (videoIntent(intent)) {
                const float lux = static_cast<float>(static_cast<uint16_t>(f.lux));
                const float k = lux < 6 ? 4.0f : lux < 10 ? 7.0f - 0.6f * lux : 1.0f;
                range = static_cast<int32_t>(static_cast<float>(range) * k);
            }
            const float d = corr.defocus;
            // With a baseline of 2 to 5 and a range of 18, the defocus must be below -16 or above
            // 23. It must also lie within 15 of recent samples: if those reach 5, a jump to 30
            // fails on its first frame and can pass on the next, so a lone spike is ignored.
            const bool candidate = (d < static_cast<float>(min - range) || d > static_cast<float>(max + range)) &&
                                   totalConf >= minConf && totalValid >= minValid &&
                                   static_cast<float>(min_stable - 15) < d && d < static_cast<float>(max_stable + 15);
            // Counts consecutive frames; one that misses a condition starts the count over.
            triggerCount = candidate && corr.corrHisto ? triggerCount + 1 : 0;
            if (log)
                CLogger::Print(
                    "PDAF:CH%u:Corr [1] defocus = %f max = %f min = %f range = %d triggerCount = %d "
                    "counter = %d\n",
                    ch, static_cast<double>(d), static_cast<double>(max), static_cast<double>(min), range, triggerCount,
                    counter);
            if (log) {
                CLogger::Print(
                    "PDAF:CH%u:Corr [1] totalConf = %d totalValid = %d total = %d minConf = %d minValid = %d\n", ch,
                    totalConf, totalValid, corr.total, minConf, minValid);
                CLogger::Print("PDAF:CH%u:Corr [1] max_stable = %f min_stable = %f stableCount = %d\n", ch,
                               static_cast<double>(max_stable), static_cast<double>(min_stable), stableCount);
            }
            // Besides five hits in a row, the counter must have reached 11, so the earliest
            // trigger is on the twelfth watched frame since the history was cleared.
            if (triggerCount >= 5 && counter >= 11) {
                o.forcedTrigger = 1;
                uint16_t n = 0;
                // Near either end the whole range is swept from that end, giving 14 positions, the
                // longest list built here. Elsewhere the sweep starts at the lens and follows the
                // sign of the change: from 100 upwards it is 100, 120 and so on to 240, then 255;
                // downwards it is 100 to 20, then 0.
                if (p < 20) {
                    for (int v = 0; v <= 240; v += 20) o.searchPositions[n++] = static_cast<uint8_t>(v);
                    o.searchPositions[n++] = 255;
                } else if (p >= 236) {
                    for (int v = 255; v >= 15; v -= 20) o.searchPositions[n++] = static_cast<uint8_t>(v);
                    o.searchPositions[n++] = 0;
                } else if (d > static_cast<float>(max + range)) {
                    for (int v = p; v <= 254 && n < 13; v += 20) o.searchPositions[n++] = static_cast<uint8_t>(v);
                    o.searchPositions[n++] = 255;
                } else {
                    for (int v = p; v >= 1 && n < 13; v -= 20) o.searchPositions[n++] = static_cast<uint8_t>(v);
                    o.searchPositions[n++] = 0;
                }
                o.searchPosCount = n;
                if (log) logSweep(ch, intent, o.searchPositions, n);
            }
        }
        ++counter;
        o.status = NO_DATA;
        o.focusPosGoal = f.focusPos;
        o.focusStable = 0;
    }
    // Losing confidence discards the history, so baseline and trigger need an unbroken confident
    // run. A trigger raised above already passed this same test with the same minimums, so its
    // positions aren't wiped here.
    if (totalConf >= minConf && totalValid >= minValid) {
        o.muteFocusHint = 1;
        setMinimums(intent, true);
        if (log)
            CLogger::Print("PDAF:CH%u:Corr [3] enough confident, muteFocusHint = true, searchPosCount = %d\n", ch,
                           o.searchPosCount);
    } else {
        clearCorrelation();
        setMinimums(intent, false);
        o.muteFocusHint = 0;
        o.searchPosCount = 0;
        memset(o.searchPositions, 0, sizeof o.searchPositions);
        if (log) CLogger::Print("PDAF:CH%u:Corr [3] not confident, muteFocusHint = false, searchPosCount = 0\n", ch);
    }
}

// The entry point for a frame. Class 1 regions take the second control set, and the fallback
// limits come from a row chosen by priority and light.
Output Controller::run(const FocusTuning& tuning, bool focusRequested, int32_t intent, unsigned, const FrameInfo& f,
                       const SceneDefocus& main, const SceneDefocus& corr, int tilesProcessed, uint64_t time,
                       int enterOverride, int abortOverride, uint8_t priority) {
    const FocusTuning::Control& control = tuning.control[(main.type >> 4) == 1 ? 1 : 0];
    const int32_t r = 2 * (priority ? 1 : 0);
    const int32_t lux = static_cast<uint16_t>(f.lux);
    // Priority 0 starts at row 0 and goes to row 1 and then 2 as the light drops. Any other
    // priority starts at row 2 and stops at row 3, since there is no row 4.
    const int32_t row = lux >= control.fallback[r].minLux       ? r
                        : lux >= control.fallback[r + 1].minLux ? r + 1
                        : r + 2 <= 3                            ? r + 2
                                                                : r + 1;
    const Fallback& F = control.fallback[row];
    const Convergence& C = control.convergence;
    const Begun b = begin(F, C, focusRequested, intent, f, main, tilesProcessed, time);
    Output o = {};
    // TRACKING is the starting assumption; update() tests and lowers this status, so it has to be
    // set before the call.
    o.status = TRACKING;
    o.frame = f;
    o.targetSmoothing = b.smoothing;
    o.focusPos = f.focusPos;
    o.focusPosGoal = f.focusPosGoal;
    o.focusPosTarget = b.target;
    o.minStep = static_cast<uint32_t>(b.minStep);
    o.maxStep = static_cast<uint32_t>(b.maxStep);
    o.convergenceFlag = C.convergenceFlag;
    memcpy(o.speedCurve, C.speedCurve, sizeof o.speedCurve);
    o.secondPercent = 100;
    o.available = 1;
    o.inFocus = DefaultInFocus();
    update(F, f, main, time, enterOverride, abortOverride, o);
    // Type 0x1f and preflash frames are never watched. Those frames, and any with a status other
    // than NO_DATA, clear the history, so a sweep can be triggered only by an uninterrupted run of
    // watched frames, and the next run starts with the lower minimums.
    if (main.type != 0x1f && f.flashState != FLASH_PREFLASH && o.status == NO_DATA) {
        watch(intent, f, corr, b, o);
    } else {
        clearCorrelation();
        max = min = range = max_stable = min_stable = 0;
        totalConf = corr.confidence;
        totalValid = corr.valid;
        setMinimums(intent, true);
        if (debugFlags & (1u << 7))
            CLogger::Print("PDAF:CH%u:Corr [0] bypassed  (flow != NO_DATA) = %s isTapToFocus = %s isPreFlash = %s\n",
                           f.channel, o.status != NO_DATA ? "Y" : "N", main.type == 0x1f ? "Y" : "N",
                           f.flashState == FLASH_PREFLASH ? "Y" : "N");
    }
    return o;
}

}  // namespace PDAF
