/*
 * Decides frame by frame whether the picture has drifted far enough from its focused state to
 * request a new scan. GetFocusHint passes the frame through Intake, which updates motion and
 * orientation and stops on a busy focus operation, then through HintV1 or HintV2. Those fill the
 * histories, set the bands once a hold allows it, and count frames whose means lie outside until
 * triggerFrames is reached. State lives in sFocusHint and sFocusBands between calls, and the
 * tuning functions supply the limits used. HintV2 can overwrite holdFrames, historyLength and
 * triggerFrames, which then last until tuning sets them again. UpdateFocusHintHostMetaData copies
 * the state to fixed byte offsets.
 */
#include "camera/algorithms/af/af_focus_hint.h"

#include <math.h>
#include <string.h>

#include "framework/log/logger.h"

namespace affilter {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Index 0 is the newest entry and the oldest drops off the end. Copying runs from the end down so
// that no entry is overwritten before it has moved.
template <typename T, size_t N>
void ShiftIn(T (&history)[N], T v) {
    for (size_t k = N - 1; k > 0; --k) history[k] = history[k - 1];
    history[0] = v;
}

// The ring entry `back` frames before the newest.
float MotionEntry(const sFocusHint& h, uint32_t back) {
    // motionRingIndex is the next slot to write, so the newest entry lies one behind it. Adding
    // the ring length first keeps the unsigned sum from going below zero: index 0 with back 0
    // reads the last slot.
    return h.motionRing[(h.motionRingIndex + kMotionEntries - 1 - back) % kMotionEntries];
}

// Makes a band that no score mean can lie inside: with a reason of 1 or more as the low limit and
// 0 as the high one, a mean is either below the first or above the second. Weights become equal
// too. bandsSet is left alone, so the forced band holds until the watch is cleared and new bands
// are set.
void Force(sFocusBands& b, uint64_t reason) {
    for (uint32_t i = 0; i < b.Windows(); ++i)
        b.scoreBandLow[i] = static_cast<int64_t>(reason), b.scoreBandHigh[i] = 0, b.bandWeight[i] = 1;
}

// Starts the watch over. The histories and bands keep their old contents, but a zero historyFill
// asks for historyLength new frames and a zero bandsSet makes the bands be worked out again before
// use. hintMotion, faceEntered and hintMasterChanged are left to the callers.
void ClearWatch(sFocusHint& h) {
    h.bandsSet = 0;
    h.holdCount = h.historyFill = 0;
    h.outsideFrames = h.scoreStableFrames = h.metricStableFrames = 0;
    h.waitStartTime = h.waitStopTime = 0;
    h.waitElapsedUs = 0;
}

// Unsigned subtraction gives the right interval across a counter wrap: from 0xFFFFFFF0 to 0x10 is
// 32. Intervals must stay below 2^32 microseconds, about 71 minutes.
uint32_t ElapsedUs(uint64_t now, uint64_t since) {
    // The low 32 bits' difference, the ISP clock in microseconds.
    return static_cast<uint32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(since));
}

void Orientation(sFocusHint& h, const float g[3], uint64_t channel) {
    const double n2 = double{g[0]} * g[0] + double{g[1]} * g[1] + double{g[2]} * g[2];
    // Only samples whose length is within 0.85 to 1.15 count, compared here as squares; others are
    // mostly acceleration, not tilt. Writing the test as a negation also drops NaN, before the
    // ring moves on.
    if (!(n2 > 0.7225 && n2 < 1.3225)) return;
    h.orientationRingIndex = (h.orientationRingIndex + 1) % kOrientationEntries;
    uint8_t code;
    // While z makes up at most 0.9 of the length, the angle in the x-y plane picks a quarter turn,
    // 0 to 3. Beyond that the device lies nearly flat and the angle would be noise, so the sign of
    // z picks 4 or 5.
    if (fabs(double{g[2]} * g[2] / n2) <= 0.81) {
        // Channels 0 and 1 see x with the opposite sign from the others.
        double a = channel <= 1 ? atan2(g[1], -double{g[0]}) : atan2(g[1], double{g[0]});
        if (a < 0) a += 2 * kPi;
        const long q = lround(a * 2.0 / kPi);
        // Angles just short of a full turn round up to 4 and belong with 0: 350 degrees gives
        // 3.89, so 4, so 0.
        code = static_cast<uint8_t>(q >= 4 ? 0 : q);
    } else {
        code = g[2] > 0 ? 5 : 4;
    }
    h.orientationRing[h.orientationRingIndex] = code;
    for (uint8_t k = 0; k < 6; ++k) {
        unsigned n = 0;
        for (uint8_t c : h.orientationRing) n += c == k;
        // A code needs at least five ring entries to take over. Otherwise the previous dominant
        // orientation stands, so single odd samples do not flip it.
        if (n > 4) h.dominantOrientation = k;
    }
}

// Steps 1-5; false when a focus operation is busy (the frame ends).
bool Intake(sFocusHint& h, sFocusBands& b, const sHintFrame& f) {
    h.hintSceneChange = 0, h.hintWordHigh = 0;
    if (f.faceSizeWord == 0) {
        uint32_t n = 0;
        // The floating window gets no band. With 16 bits in use and floatingIndex 15 the count is
        // 15 and the weights follow the table; with no floating match it is 16 and the weights are
        // uniform.
        for (uint32_t i = 0; i < kBandWindows; ++i) n += (f.windowsInUse >> i & 1) && i != f.floatingIndex;
        b.bandWindowCount = n;
        b.uniformBandWeights = n == kBandWindows;
    } else {
        // With a face only window 0 is banded, and uniformBandWeights keeps the value of the last
        // frame without one.
        b.bandWindowCount = f.faceIndex < kBandWindows && f.faceIndex != f.floatingIndex ? 1 : 0;
    }
    // Three gains of 256 give a total of 1.0.
    h.totalGain = static_cast<float>(double{f.gains[0]} * f.gains[1] * f.gains[2] / 16777216.0);
    // The clamp comes before the cast because an out-of-range float to int16_t conversion is
    // undefined.
    h.hintLux = static_cast<int16_t>(f.lux > 32767.0f ? 32767.0f : f.lux < -32768.0f ? -32768.0f : f.lux);
    h.hintFrameRate = static_cast<uint16_t>(f.frameRate);
    if (f.haveGravity) {
        float m = 0;
        // The motion measure is the squared distance between successive gravity vectors. It stays
        // squared, so later tests compare it with motionThreshold squared. previousGravity may be
        // replaced only after this.
        for (int k = 0; k < 3; ++k) m += (f.gravity[k] - h.previousGravity[k]) * (f.gravity[k] - h.previousGravity[k]);
        memcpy(h.gravity, f.gravity, sizeof h.gravity);
        h.motionRing[h.motionRingIndex] = m;
        Orientation(h, f.gravity, f.channel);
        const float limit = 4.0f * h.motionThreshold * h.motionThreshold;
        // The factor runs from 0.9 at rest to 1.0 at the limit. With a threshold of 0.02 the limit
        // is 0.0016, so m = 0.0008 gives 0.95. Larger motion leaves the old factor, and a zero
        // threshold fails the test before it can divide.
        if (m < limit) h.motionFactor = m * 0.1f / limit + 0.9f;
        if (f.focusActivity != 0) {
            // A zero count marks the first sample of a scan, so the previous scan's samples are
            // wiped then. Once the arrays are full, further samples are dropped.
            if (h.scanGravityCount == 0) memset(h.scanGravity, 0, sizeof h.scanGravity);
            if (h.scanGravityCount < kScanGravitySamples) {
                for (int k = 0; k < 3; ++k) h.scanGravity[k][h.scanGravityCount] = f.gravity[k];
                ++h.scanGravityCount;
            }
        }
        // The index advances last, which is what MotionEntry relies on. Frames without gravity add
        // no entry.
        h.motionRingIndex = (h.motionRingIndex + 1) % kMotionEntries;
        memcpy(h.previousGravity, f.gravity, sizeof h.previousGravity);
    }
    // This test comes after the gravity work so that motion and scan samples are still gathered
    // while a scan runs. scanGravityCount survives the exit because SetBands reads it when the
    // scan is over.
    const bool busy = f.oneShot || f.peakTracking || (f.version == 1 && f.pdaf) || f.focusActivity != 0;
    if (busy) {
        h.maxScanAngle = 0;
        ClearWatch(h);
        return false;
    }
    return true;
}

// Moves each mean to its Prev slot before computing the new one, so Stable compares two successive
// calls. Frames that return before this step change neither, and the next comparison then spans
// the gap.
void Means(sFocusHint& h, const sFocusBands& b, bool blur) {
    for (uint32_t i = 0; i < b.Windows(); ++i) {
        h.scoreMean7Prev[i] = h.scoreMean7[i];
        h.metricMean7Prev[i] = h.metricMean7[i];
        int64_t s = 0;
        float m = 0;
        for (uint32_t k = 0; k < kBandFrames; ++k) s += b.scoreHistory7[i][k], m += b.metricHistory7[i][k];
        h.scoreMean7[i] = s / static_cast<int64_t>(kBandFrames);
        h.metricMean7[i] = m / kBandFrames;
        if (!blur) continue;
        for (uint32_t x = 0; x < kBlurMeasures; ++x) {
            h.blurMean7Prev[x][i] = h.blurMean7[x][i];
            double v = 0;
            for (double e : b.blurHistory7[x][i]) v += e;
            h.blurMean7[x][i] = v / kBandFrames;
        }
    }
}

// The allowed change is pct percent of the previous mean: from 1000 with pct 7, a mean of 1070 is
// still stable and 1071 is not. When the previous mean is 0, only another 0 counts as stable.
template <typename T>
bool Stable(T mean, T prev, double pct) {
    const double d = static_cast<double>(mean) - static_cast<double>(prev);
    return fabs(d) <= static_cast<double>(prev) / 100.0 * pct;
}

bool Held(const sHintFrame& f) {
    return f.holdFlags[0] || f.holdFlags[1] || f.masterHoldFlags[0] || f.masterHoldFlags[1];
}

// The hold rule's outcome: whether the bands may be set.
bool HoldAllows(sFocusHint& h, const sHintFrame& f) {
    // With no hold flag set, the bands may be set only if tuning asks for zero hold frames.
    // Otherwise holdFrames held frames in a row are needed, so with 1 the first held frame is
    // enough. The call changes holdCount, so it must run once per frame.
    if (!Held(f)) {
        h.holdCount = 0;
        return h.holdFrames == 0;
    }
    ++h.holdCount;
    return h.holdCount >= h.holdFrames;
}

// Needs filled histories, as the bands are computed from them at once. It takes over the finished
// scan's figures, including the maxScanAngle the callers test right after, and hands the gravity
// sample count on so that the next scan starts from zero.
void SetBands(sFocusHint& h, sFocusBands& b, const sHintFrame& f, bool v3) {
    h.maxScanAngle = f.maxScanAngle;
    h.lastScanStartTime = f.scanStart, h.hintStartTime = f.scanStop, h.lastScanDurationUs = f.scanDurationUs;
    h.bandGravityCount = h.scanGravityCount;
    h.scanGravityCount = 0;
    if (v3) SetAcceptableFocusBandsV3(b, f.tofAF);
    else SetAcceptableFocusBands(b, f.tofAF);
    h.bandsSet = 1;
}

bool Wait(sFocusHint& h, const sHintFrame& f) {
    if (!f.waitForFocus) return false;
    // While someone waits for focus, the stop time and elapsed time move on with each frame and
    // the caller ends the frame without comparing. The start time was set by HintV1 or HintV2 on
    // the first such frame.
    h.waitStopTime = f.now;
    h.waitElapsedUs = ElapsedUs(f.now, h.waitStartTime);
    return true;
}

// The weighted threshold and the stability frame counts; true when too
// much weight lies outside.
bool Decide(sFocusHint& h, uint64_t* threshold) {
    // The threshold is cut to a whole number and must be exceeded: a total weight of 128 at ratio
    // 0.666 gives 85, so 86 or more has to lie outside. Zero total weight skips the comparison and
    // counts as both stable and outside, so a frame with no windows still moves towards a hint.
    const uint64_t t = static_cast<uint64_t>(static_cast<double>(h.outsideRatio) * static_cast<double>(h.totalWeight));
    *threshold = t;
    h.scoreStableFrames = h.totalWeight == 0 || h.scoreStableWeight > t ? h.scoreStableFrames + 1 : 0;
    h.metricStableFrames = h.totalWeight == 0 || h.metricStableWeight > t ? h.metricStableFrames + 1 : 0;
    return h.totalWeight == 0 || h.outsideWeight > t;
}

bool TriggerReached(const sFocusHint& h, const sHintFrame& f) {
    // The second way in, after a master change, needs no outside count: the scores must have been
    // stable for about one second. frameRate is in 256ths, so 7680 means 30 frames.
    return h.outsideFrames >= h.triggerFrames || (h.hintMasterChanged && h.scoreStableFrames >= f.frameRate / 256);
}

// Clearing the watch keeps the next frame from repeating the hint, as histories and bands must be
// built again first. The clock values are taken before that. Version 1 keeps faceEntered and
// hintMotion as they are.
bool Hint(sFocusHint& h, const sHintFrame& f) {
    h.hintScanRequestTime = f.now;
    h.hintSceneChange = 1;
    h.scanGravityCount = 0;
    h.maxScanAngle = 0;
    ClearWatch(h);
    h.hintMasterChanged = 0;
    if (f.version != 1) h.faceEntered = 0, h.hintMotion = 0;
    return true;
}

// FaceRule works out for itself the same percentages and factors that UpdateFocusHintTuningV1
// stores in faceSizeSimilarPct, hintWidenFactor and hintWaitFactor, and both call this. A change
// to one set has to be made in the other.
bool MasterRelaxed(const sFocusHint& h, const sHintFrame& f) {
    return f.channel == 1 && f.multiCamEnable && f.lastMasterCam == 0 && h.hintMasterChanged;
}

// Version 1's face rule: 1 hint, 0 the frame ends, -1 go on to the bands.
int FaceRule(sFocusHint& h, const sFocusBands& b, const sHintFrame& f) {
    const uint32_t height = f.faceSizeWord & 0xFFFF;
    // 0xFFFF in the snapshot means there was no face when it was taken, so a face now asks for a
    // scan at once.
    if (f.roiSnapshot[4] == 0xFFFF) {
        h.facePresent = f.faceIndex != 0xFFFF && height != 0;
        return h.facePresent ? 1 : -1;
    }
    if (f.faceIndex == 0xFFFF || height == 0) {
        h.facePresent = 0;
        return -1;
    }
    const uint32_t p = f.focusNowKind != 0 || MasterRelaxed(h, f) ? 98 : 80;
    const uint32_t snap = f.roiSnapshot[3];
    h.facePresent = 1;
    // Sizes are similar when neither is at or below p percent of the other. With p 80 and height
    // 100, snapshots from 81 to 124 pass. A face that grew or shrank further goes to the ordinary
    // band comparison, or straight to a hint after a master change.
    if (snap <= p * height / 100 || height <= p * snap / 100) return h.hintMasterChanged ? 1 : -1;
    double d;
    uint32_t n = 2;
    if (f.focusNowKind == 0) {
        d = 2.0;
        if (MasterRelaxed(h, f)) d = 0.95, n = 1;
    } else {
        d = f.hintTuningAlt || f.lux <= 2.0f ? 1.0 : 1.75;
    }
    // A similar face is judged on window 0 alone, with the score band stretched by d: limits 800
    // and 1200 with d 2 become 400 and 2400. A d of 0.95 narrows the band instead.
    const int64_t mean = h.scoreMean7[0];
    const bool inside = mean >= static_cast<int64_t>(floor(static_cast<double>(b.scoreBandLow[0]) / d)) &&
                        mean <= static_cast<int64_t>(floor(d * static_cast<double>(b.scoreBandHigh[0])));
    // A score or second measure that is still changing means the scene has not settled, so it
    // resets the count just as being inside does.
    const bool moved = !Stable(h.scoreMean7[0], h.scoreMean7Prev[0], d * h.scoreStablePct) ||
                       !Stable(h.metricMean7[0], h.metricMean7Prev[0], d * h.metricStablePct);
    if (inside || moved) {
        h.outsideFrames = 0;
        return 0;
    }
    ++h.outsideFrames;
    // With n 2 and triggerFrames 5, ten frames in a row are needed. Returning 0 ends the frame, so
    // CompareV1 is not consulted while the face keeps its size.
    return h.outsideFrames >= n * h.triggerFrames ? 1 : 0;
}

// Version 1's band comparison: true for a hint.
bool CompareV1(sFocusHint& h, const sFocusBands& b, const sHintFrame& f) {
    // A window's weight counts as outside only when its score is out of band and both means are
    // stable, so a changing scene does not trigger. The stable weights are collected apart from
    // that, for Decide's frame counts. One frame without enough outside weight restarts
    // outsideFrames.
    h.totalWeight = h.outsideWeight = h.scoreStableWeight = h.metricStableWeight = 0;
    for (uint32_t i = 0; i < b.Windows(); ++i) {
        const uint64_t w = b.bandWeight[i];
        h.totalWeight += w;
        const bool scoreStable = Stable(h.scoreMean7[i], h.scoreMean7Prev[i], h.scoreStablePct);
        const bool metricStable = Stable(h.metricMean7[i], h.metricMean7Prev[i], h.metricStablePct);
        const bool out = h.scoreMean7[i] < b.scoreBandLow[i] || h.scoreMean7[i] > b.scoreBandHigh[i];
        if (out && scoreStable && metricStable) h.outsideWeight += w;
        if (scoreStable) h.scoreStableWeight += w;
        if (metricStable) h.metricStableWeight += w;
    }
    uint64_t t;
    if (!Decide(h, &t)) {
        h.outsideFrames = 0;
        return false;
    }
    ++h.outsideFrames;
    return TriggerReached(h, f);
}

bool HintV1(sFocusHint& h, sFocusBands& b, const sHintFrame& f) {
    if (f.waitForFocus && h.waitStartTime == 0) h.waitStartTime = f.now;
    const float limit = h.motionThreshold * h.motionThreshold;
    h.recentMotionMax = 0;
    for (uint32_t k = 0; k < 3; ++k) h.recentMotionMax = fmaxf(h.recentMotionMax, MotionEntry(h, k));
    // A motion peak in the last three entries ends the frame before the histories are touched, so
    // they hold no moving frames. Bands already set are forced, so that once the device is still
    // the old focus no longer counts as good.
    if (h.recentMotionMax > limit) {
        if (h.bandsSet) Force(b, 2);
        return false;
    }
    for (uint32_t i = 0; i < b.Windows(); ++i) {
        // Scores arrive unsigned and are capped to fit the signed history.
        ShiftIn(b.scoreHistory7[i],
                static_cast<int64_t>(f.windowScores[i] > INT64_MAX ? INT64_MAX : f.windowScores[i]));
        ShiftIn(b.metricHistory7[i], f.windowLuma[i]);
    }
    // With historyLength 7, seven frames return here and the eighth is the first to be judged.
    if (h.historyFill < h.historyLength) {
        ++h.historyFill;
        return false;
    }
    if (f.panning) return false;
    Means(h, b, false);
    // Called even when the bands are already set, because it also keeps holdCount. Once bandsSet
    // is 1 its answer no longer matters.
    const bool may = HoldAllows(h, f);
    if (!may && !h.bandsSet) return false;
    if (may && f.focusActivity == 0 && !h.bandsSet) {
        SetBands(h, b, f, false);
        if (h.maxScanAngle > h.maxScanAngleLimit) Force(b, 3);
    }
    if (Wait(h, f)) return false;
    h.recentMotionMin = MotionEntry(h, 0);
    for (uint32_t k = 1; k < 20; ++k) h.recentMotionMin = fminf(h.recentMotionMin, MotionEntry(h, k));
    if (h.recentMotionMin > limit && h.bandsSet) Force(b, 1);
    // The face rule comes after the bands are set because it reads window 0's limits, and its
    // answer can replace the window comparison entirely.
    const int face = FaceRule(h, b, f);
    if (face == 0) return false;
    if (face == 1) return Hint(h, f);
    return CompareV1(h, b, f) && Hint(h, f);
}

void FaceTrack(sFocusHint& h, const sHintFrame& f) {
    const bool face = f.faceSizeWord != 0 && f.faceIndex < kBandWindows;
    // Frames without a face push zeros, so the mean size builds up gradually: a new face of 70
    // gives a mean of 10 on its first frame and 70 after seven.
    ShiftIn(h.faceSizeHistory7[0], face ? static_cast<float>(f.faceSizeWord >> 16) : 0.0f);
    ShiftIn(h.faceSizeHistory7[1], face ? static_cast<float>(f.faceSizeWord & 0xFFFF) : 0.0f);
    for (int k = 0; k < 2; ++k) {
        float s = 0;
        for (float v : h.faceSizeHistory7[k]) s += v;
        h.faceSizeMean[k] = s / kBandFrames;
    }
    const double m =
        sqrt(double{h.faceSizeMean[0]} * h.faceSizeMean[0] + double{h.faceSizeMean[1]} * h.faceSizeMean[1]);
    const double w = f.roiSnapshot[2], ht = f.roiSnapshot[3];
    const double s = sqrt(w * w + ht * ht);
    h.facePresentPrev = h.facePresent;
    h.faceSizeSimilar = 0;
    h.facePresent = face;
    if (face) {
        const double pct = h.faceSizeSimilarPct / 100.0;
        // The mean diagonal and the snapshot's are similar when neither is below pct percent of
        // the other. At 80 percent, a mean of 100 matches snapshots from 80 to 125.
        h.faceSizeSimilar = !(s < m * pct || m < s * pct);
        // Set on the change from no face to a face, and kept until Hint or ResetFocusHintParams
        // clears it.
        if (!h.facePresentPrev) h.faceEntered = 1;
    }
}

// Versions 2 and 3's window rule for window i: whether it counts outside.
bool OutsideV2(sFocusHint& h, const sFocusBands& b, uint32_t i, bool scoreStable, bool metricStable) {
    // hintMotion puts every window outside regardless of its means. Otherwise the second measure
    // has to be stable in any case, and the score counts only if it is stable too. Dividing the
    // low limit and multiplying the high one widens the band: 10 to 20 with factor 5 becomes 2 to
    // 100.
    if (h.hintMotion) return true;
    const int64_t sLow = static_cast<int64_t>(static_cast<double>(b.scoreBandLow[i]) / h.scoreBandWiden);
    const int64_t sHigh =
        static_cast<int64_t>(static_cast<double>(h.scoreBandWiden) * static_cast<double>(b.scoreBandHigh[i]));
    const float mLow = b.metricBandLow[i] / h.metricBandWiden, mHigh = h.metricBandWiden * b.metricBandHigh[i];
    const bool metricOut = h.metricMean7[i] < mLow || h.metricMean7[i] > mHigh;
    const bool scoreOut = h.scoreMean7[i] < sLow || h.scoreMean7[i] > sHigh;
    return metricStable && (metricOut || (scoreOut && scoreStable));
}

// Bit x set where blur measure x counts outside.
unsigned OutsideV3(sFocusHint& h, const sFocusBands& b, uint32_t i, uint64_t w, uint32_t focusNowKind) {
    // One blur measure outside is enough for the window, since the caller only asks whether any
    // bit is set. With focusNowKind 0 an unstable measure counts too, and the scores' percentage
    // decides stability. The weights per measure are gathered on the side: the stable ones feed
    // blurStableFrames, the outside ones are only reported.
    unsigned any = 0;
    for (uint32_t x = 0; x < kBlurMeasures; ++x) {
        const double mean = h.blurMean7[x][i];
        const double pct = focusNowKind == 0 ? h.scoreStablePct : h.blurStablePct[x];
        const bool stable = Stable(mean, h.blurMean7Prev[x][i], pct);
        const bool out = mean < b.blurLowerBound[x][i] || mean > b.blurUpperBound[x][i];
        const bool counts = h.hintMotion || (out && (focusNowKind == 0 || stable));
        if (counts) h.blurOutsideWeight[x] += w;
        if (stable) h.blurStableWeight[x] += w;
        if (counts) any |= 1u << x;
    }
    return any;
}

bool TofModes(const sHintFrame& f) { return f.tofAF && (f.tofMode == 1 || f.tofMode == 2); }

// The time-of-flight override of a window's decision: -1 none (the window
// rule stands), else every window's decision. Mode 1 and 2 also set the
// frames a hint needs.
int TofOverride(sFocusHint& h, const sHintFrame& f) {
    if (!f.tofAF) return -1;
    const int lens = f.lensPosition, target = f.tofPositions[0];
    const int away = target > lens ? target - lens : lens - target;
    if (f.tofMode == 1) {
        // The delta is cut to a whole number with negatives as 0, so it takes 4 or more to count
        // as moved. Without a valid delta, the lens must be more than 8 positions from the target.
        const bool moved = f.tofDeltaValid ? static_cast<uint32_t>(f.tofDelta > 0 ? f.tofDelta : 0) > 3 : away > 8;
        // The allowed range is widened by one position at each end and kept within 0 to 255. With
        // limits 100 and 120 the lens may stand from 99 to 121.
        const int low = f.tofPositions[2] == 0 ? 0 : f.tofPositions[2] - 1;
        const int high = f.tofPositions[1] == 255 ? 255 : f.tofPositions[1] + 1;
        const bool out = moved && (f.tofDistanceT > 325.0f || lens < low || lens > high);
        // One outside frame is now enough. This replaces the 10 that HintV2 may have set for a new
        // face, so it has to run after that.
        if (out) h.triggerFrames = 1;
        return out;
    }
    if (f.tofMode == 2) {
        const bool out = f.tofDeltaValid ? f.tofDelta > 3.0f : away > 1;
        // With zero trigger frames, TriggerReached holds on this same frame.
        if (out) h.triggerFrames = 0;
        return out;
    }
    return -1;
}

// Mode 0's addition: leaving a time-of-flight mode counts every window
// outside unless the sensor sits in its blind spot.
bool TofLeft(const sHintFrame& f) { return f.tofAF && f.tofMode == 0 && f.tofModePrev != 0 && !f.tofBlindSpot; }

void TofHistories(sFocusHint& h, sFocusBands& b, const sHintFrame& f) {
    // The row order fixes what each index of the time-of-flight means and bands refers to, with
    // the position in the middle.
    const uint16_t row[kTofMeasures] = {f.tofAux[0], f.tofPositions[0], f.tofAux[1]};
    for (uint32_t r = 0; r < kTofMeasures; ++r) ShiftIn(b.tofHistory7[r], row[r]);
    // A history length of 0 lets the fill test pass at once, so mode 2 reacts without waiting for
    // new frames.
    if (f.tofMode == 2) h.historyLength = 0;
}

// Uses the same wrapping 16-bit sum as TofBands, so both give the same mean for the same history.
void TofMeans(sFocusHint& h, const sFocusBands& b) {
    for (uint32_t r = 0; r < kTofMeasures; ++r) {
        h.tofMean7Prev[r] = h.tofMean7[r];
        int16_t sum = 0;
        for (uint16_t v : b.tofHistory7[r]) sum = static_cast<int16_t>(sum + v);
        h.tofMean7[r] = static_cast<int16_t>(sum / static_cast<int16_t>(kBandFrames));
    }
}

// Version 3's trace of one window's decisions.
void TraceWindow(const sHintFrame& f, uint32_t i, bool out, bool blur, unsigned measures, int tof, double wbext) {
    CLogger::Print("AFDBG CH[%zu]: AFTriggerWin[%2d]=%d: BS=[%d] BE=[%d] SH1=[%d] SH2=[%d] DEPTH=[%d] WBEXT=[%.3f]\n",
                   static_cast<size_t>(f.channel), static_cast<int>(i), out, blur, (measures & 1) != 0,
                   (measures & 2) != 0, (measures & 4) != 0, tof, wbext);
}

bool HintV2(sFocusHint& h, sFocusBands& b, const sHintFrame& f, bool v3) {
    if (f.waitForFocus && h.waitStartTime == 0) h.waitStartTime = f.now;
    // A new face asks for ten frames. The count also advances on frames inside the bands further
    // down, so a face that has entered leads to a hint even if nothing drifts.
    if (h.faceEntered) h.triggerFrames = 10;
    const bool tofModes = TofModes(f);
    const float limit = h.motionThreshold * h.motionThreshold;
    h.recentMotionMax = 0;
    for (uint32_t k = 0; k < 3; ++k) h.recentMotionMax = fmaxf(h.recentMotionMax, MotionEntry(h, k));
    h.recentMotionMin = MotionEntry(h, 0);
    for (uint32_t k = 1; k < 20; ++k) h.recentMotionMin = fminf(h.recentMotionMin, MotionEntry(h, k));
    // hintMotion is remembered across frames: OutsideV2 and OutsideV3 count all windows outside
    // until a hint or a reset clears it.
    if (!h.bandsSet && (h.recentMotionMin > limit || h.recentMotionMax > limit)) h.hintMotion = 1;
    // The hold count moves before the histories; its outcome is read after
    // the means, where time of flight may have dropped the hold frames.
    const bool held = Held(f);
    HoldAllows(h, f);
    // Unlike version 1, moving frames enter the histories too, because the motion test comes
    // later.
    for (uint32_t i = 0; i < b.Windows(); ++i) {
        ShiftIn(b.scoreHistory7[i],
                static_cast<int64_t>(f.windowScores[i] > INT64_MAX ? INT64_MAX : f.windowScores[i]));
        ShiftIn(b.metricHistory7[i], f.windowLuma[i]);
        if (v3) {
            const float* m = f.blur[i];
            // Measure 0 is a difference of two values and can be negative, which is why BlurBands
            // gives it no floor.
            ShiftIn(b.blurHistory7[0][i], double{m[3]} - double{m[2]});
            ShiftIn(b.blurHistory7[1][i], double{m[0]});
            ShiftIn(b.blurHistory7[2][i], double{m[1]});
        }
    }
    if (f.tofAF) TofHistories(h, b, f);
    if (h.historyFill < h.historyLength) {
        ++h.historyFill;
        return false;
    }
    Means(h, b, v3);
    if (f.tofAF) {
        TofMeans(h, b);
        if (tofModes) h.holdFrames = 0;
    }
    // Repeats HoldAllows' rule instead of calling it again, as a second call would count the held
    // frame twice.
    const bool may = held ? h.holdCount >= h.holdFrames : h.holdFrames == 0;
    if (!may && !h.bandsSet) return false;
    if (may && f.focusActivity == 0 && !h.bandsSet) {
        SetBands(h, b, f, v3);
        // A scan that swept too wide an angle makes its bands unreliable, so all windows count
        // outside from here on.
        if (h.maxScanAngle > h.maxScanAngleLimit) h.hintMotion = 1;
    }
    if (Wait(h, f)) return false;
    // Outside the time-of-flight modes, motion and panning end the frame, but hintMotion is kept
    // so the hint can follow when the device is still. In those modes the distance decides, and
    // only the narrow panning case below stops the frame.
    if (!tofModes) {
        if (h.recentMotionMin > limit && h.bandsSet) h.hintMotion = 1;
        if (h.recentMotionMax > limit) {
            if (h.bandsSet) h.hintMotion = 1;
            return false;
        }
        if (f.panning) return false;
    } else if (f.channel == 1 && f.tofMode == 1 && f.panning && f.focusNowKind != 0 && f.pdafStatus != 0) {
        return false;
    }
    h.totalWeight = h.outsideWeight = h.scoreStableWeight = h.metricStableWeight = 0;
    memset(h.blurOutsideWeight, 0, sizeof h.blurOutsideWeight);
    memset(h.blurStableWeight, 0, sizeof h.blurStableWeight);
    // Evaluated once, before Decide and TriggerReached, because it can lower triggerFrames for
    // this frame. A result of 0 overrides windows that are outside by their own rule.
    const int tof = TofOverride(h, f);
    double wbext = NAN;
    if (v3 && f.debug && b.Windows()) {
        wbext = 0;
        for (uint32_t i = 0; i < b.Windows(); ++i) wbext += h.blurMean7[0][i];
        wbext /= b.Windows();
    }
    for (uint32_t i = 0; i < b.Windows(); ++i) {
        const uint64_t w = b.bandWeight[i];
        h.totalWeight += w;
        const bool scoreStable = Stable(h.scoreMean7[i], h.scoreMean7Prev[i], h.scoreStablePct);
        const bool metricStable = Stable(h.metricMean7[i], h.metricMean7Prev[i], h.metricStablePct);
        const unsigned measures = v3 ? OutsideV3(h, b, i, w, f.focusNowKind) : 0;
        const bool rule = v3 ? measures != 0 : OutsideV2(h, b, i, scoreStable, metricStable);
        const bool out = tof >= 0 ? tof != 0 : rule || TofLeft(f);
        if (v3 && f.debug) TraceWindow(f, i, out, rule, measures, tof >= 0 ? tof : TofLeft(f), wbext);
        if (out) h.outsideWeight += w;
        if (scoreStable) h.scoreStableWeight += w;
        if (metricStable) h.metricStableWeight += w;
    }
    uint64_t t;
    const bool outside = Decide(h, &t);
    if (v3)
        for (uint32_t x = 0; x < kBlurMeasures; ++x)
            h.blurStableFrames[x] = h.totalWeight == 0 || h.blurStableWeight[x] > t ? h.blurStableFrames[x] + 1 : 0;
    if (outside) {
        ++h.outsideFrames;
        // A face of unchanged size holds the hint back, but outsideFrames has already been raised
        // and is not reset. If the size then changes, the hint can come on that frame without
        // counting from zero.
        if (!h.faceEntered && !tofModes && h.facePresent && h.faceSizeSimilar && h.maxScanAngle <= h.maxScanAngleLimit)
            return false;
    } else if (!h.faceEntered) {
        // Frames inside the bands break the run, except after a face has entered, when they go on
        // counting towards triggerFrames.
        h.outsideFrames = 0;
        return false;
    } else {
        ++h.outsideFrames;
    }
    return TriggerReached(h, f) && Hint(h, f);
}

}  // namespace

void UpdateFocusHintTuningV1(sFocusHint& h, sFocusBands& b, const sHintFrame& f) {
    // These defaults come first because later branches change them or return early. A focusNowKind
    // above 4 leaves the band percentages, trigger count and limits from an earlier call in place.
    h.holdFrames = 1, h.historyLength = 7;
    const float lux = f.lux;
    if (f.focusNowKind != 0) {
        h.faceSizeSimilarPct = 98, h.hintWidenFactor = lux > 2.0f && !f.hintTuningAlt ? 1.75 : 1.0,
        h.hintWaitFactor = 2;
    } else if (MasterRelaxed(h, f)) {
        h.faceSizeSimilarPct = 98, h.hintWidenFactor = 0.95, h.hintWaitFactor = 1;
    } else {
        h.faceSizeSimilarPct = 80, h.hintWidenFactor = 2.0, h.hintWaitFactor = 2;
    }
    double low = 300, high = 300;
    if (f.focusNowKind != 0) {
        const double l = f.hintTuningAlt ? 650 : lux > 2.0f ? 325 : 250;
        // Between lux 5 and 15 the percentage climbs in a straight line to 450. Starting from 325,
        // lux 10 gives 387.5, which the score band stores as 387 and the second measure keeps
        // whole.
        low = lux > 15.0f ? 450 : lux < 5.0f ? l : l + (450 - l) * (lux - 5.0) / 10.0;
        high = 450;
    }
    // No region extent in the frame's record: the widening's ratio counts
    // as 11 or more.
    h.scoreBandWiden = 1.0f;
    h.metricBandWiden = f.focusNowKind != 0 ? 7.0f : 5.0f;
    if (f.focusNowKind != 0) {
        const double product = double{f.gains[0]} * f.gains[1] * f.gains[2] / 65536.0;
        const double g = (product < 256.0 ? product : 256.0) / 256.0;
        h.scoreBandWiden *= static_cast<float>(g < 64 ? 1.0 : g > 120 ? 1.6 : 0.010714286 * g + 0.31428576);
        h.metricBandWiden *= static_cast<float>(g < 64 ? 1.0 : g > 120 ? 1.2 : 0.0035714295 * g + 0.77142847);
        if (f.focusNowKind > 4) return;
        const uint32_t fps = f.frameRate / 256;
        const bool slow = fps < 238 && f.preferPdaf;
        // Scores take the percentages as whole numbers and the second measure takes them as
        // floats. The helper also writes the scan angle and motion limits, so a branch that needs
        // other values must set them after calling it.
        const auto set = [&](double lo, double hi, double floorPct, float ratio, float stable, uint32_t trigger,
                             uint32_t pdafLimit) {
            b.scoreBandLowPct = static_cast<uint64_t>(lo), b.scoreBandHighPct = static_cast<uint64_t>(hi);
            b.metricBandLowPct = static_cast<float>(lo), b.metricBandHighPct = static_cast<float>(hi);
            b.scoreBandFloorPct = static_cast<uint64_t>(floorPct), b.metricBandFloorPct = static_cast<float>(floorPct);
            h.outsideRatio = ratio, h.scoreStablePct = h.metricStablePct = stable;
            h.triggerFrames = trigger, h.hintPdafFrameLimit = pdafLimit;
            h.maxScanAngleLimit = 0.088f, h.motionThreshold = 0.02f;
        };
        // Trigger counts follow the frame rate so that they last about the same time: fps * 9 / 30
        // is 9 frames at 30 and 7 at 24. Integer division rounds down.
        if (slow && lux <= 15.0f) {
            if (f.pdafValid)
                set(low, low, 90, f.hintTuningAlt ? 0.66f : lux <= 5.0f ? 0.35f : 0.4f, 2.5f, fps * 9 / 30, 15);
            else set(low, low, 95, f.hintTuningAlt ? 0.66f : lux <= 5.0f ? 0.45f : 0.55f, 1.5f, fps * 7 / 30, 0);
        } else if (slow) {
            set(high, high, 85, 0.666f, 7.0f, fps * 15 / 30, 15);
        } else if (f.pdafValid) {
            // Scales 30 frames at 238 fps down with the rate, but not below 5: 120 fps gives 15,
            // and 40 fps gives 5.
            uint32_t t = fps * 30 / 238;
            set(300, 300, 85, 0.666f, 7.0f, t < 6 ? 5 : t, 15);
        } else {
            set(240, 240, 85, 0.5f, 10.0f, 5, 0);
            h.maxScanAngleLimit = 0.066f, h.motionThreshold = 0.007f;
            // Zero hold frames let the bands be set with no hold flag at all, and the shorter
            // history lets judging start on the sixth frame.
            h.holdFrames = 0, h.historyLength = 5;
        }
        return;
    }
    b.scoreBandLowPct = b.scoreBandHighPct = static_cast<uint64_t>(low);
    b.metricBandLowPct = b.metricBandHighPct = static_cast<float>(high);
    b.scoreBandFloorPct = 85, b.metricBandFloorPct = 85.0f;
    h.scoreStablePct = h.metricStablePct = 7.0f;
    h.triggerFrames = 5, h.outsideRatio = 0.666f;
    h.hintPdafFrameLimit = f.pdafValid ? 15 : 1;
    h.maxScanAngleLimit = 0.088f, h.motionThreshold = 0.02f;
}

void UpdateFocusHintTuningV3(sFocusHint& h, sFocusBands& b, const sHintFrame& f) {
    h.holdFrames = 1, h.historyLength = 7;
    h.faceSizeSimilarPct = 80, h.hintWidenFactor = 2.0, h.hintWaitFactor = 2;
    b.scoreBandLowPct = b.scoreBandHighPct = 300, b.scoreBandFloorPct = 85;
    b.metricBandLowPct = b.metricBandHighPct = 300.0f, b.metricBandFloorPct = 85.0f;
    h.metricStablePct = 7.0f;
    const float lux = f.lux;
    double e = 3.0;
    if (f.focusNowKind != 0 && lux <= 15.0f) {
        // The multiplier is g up to lux 5 and falls in a straight line to 3.0 at 15. With g 4.0,
        // lux 10 gives 3.5.
        const double g = f.hintTuningAlt ? 3.25 : 4.0;
        e = lux < 5.0f ? g : g + (3.0 - g) * (lux - 5.0) / 10.0;
    }
    const bool one = f.channel == 1;
    // The first factor belongs to blur measure 0, the second to measures 1 and 2, and the floor
    // also serves only those two. Channel 1 gets wider bands and a lower floor than the other
    // channels.
    const auto bands = [&](double a, double bc, double fl, float stable) {
        b.blurBandALow = b.blurBandAHigh = a;
        b.blurBandLow = b.blurBandHigh = bc;
        b.blurBandFloor = fl;
        for (float& p : h.blurStablePct) p = stable;
    };
    if (f.focusNowKind == 0) {
        bands(one ? 3.0 : 2.0, one ? 10.0 : 9.0, one ? 0.5 : 0.7, 20.0f);
        h.triggerFrames = 5;
    } else if (f.focusNowKind <= 4) {
        const uint32_t fps = f.frameRate / 256;
        const bool slow = fps < 238 && f.preferPdaf;
        if (!slow) {
            bands(one ? 3.0 : 2.0, one ? 10.0 : 9.0, one ? 0.5 : 0.7, 11.0f);
            h.triggerFrames = 5;
        } else if (lux <= 15.0f) {
            const double fl = f.pdafValid ? (one ? 0.55 : 0.75) : (one ? 0.6 : 0.8);
            bands(e, (one ? 3.33 : 4.5) * e, fl, f.pdafValid ? 4.0f : 2.5f);
            h.triggerFrames = f.pdafValid ? fps * 9 / 30 : fps * 7 / 30;
        } else {
            bands(3.0, one ? 9.99 : 13.5, one ? 0.5 : 0.7, 11.0f);
            h.triggerFrames = fps * 15 / 30;
        }
    } else {
        // The blur bands, trigger count and outsideRatio are not touched here and keep what an
        // earlier call gave them.
        h.maxScanAngleLimit = 0.088f, h.motionThreshold = 0.02f;
        return;
    }
    h.outsideRatio = 0.666f, h.scoreStablePct = 7.0f;
    h.hintPdafFrameLimit = f.pdafValid ? 15 : 0;
    h.maxScanAngleLimit = 0.088f, h.motionThreshold = 0.02f;
}

bool GetFocusHint(sFocusHint& h, sFocusBands& b, const sHintFrame& f) {
    // Runs before Intake, which can end the frame, so the face size histories also advance while a
    // scan is busy.
    if (f.version != 1) FaceTrack(h, f);
    if (!Intake(h, b, f)) return false;
    if (f.version == 1) return HintV1(h, b, f);
    return HintV2(h, b, f, f.version == 3);
}

namespace {

// Copies bytes because the offsets need not suit the type's alignment: 868 takes a 64-bit value
// but is not a multiple of 8.
template <typename T>
void Put(uint8_t* d, uint32_t at, T v) {
    memcpy(d + at, &v, sizeof v);
}
// The array's own size sets how much is written, so changing its length or element type would run
// into the next field.
template <typename T, size_t N>
void PutAll(uint8_t* d, uint32_t at, const T (&v)[N]) {
    memcpy(d + at, v, sizeof v);
}
// A byte or 16-bit field in a 32-bit slot.
void Slot(uint8_t* d, uint32_t at, uint32_t v) { Put<uint32_t>(d, at, v); }

// The layout is a fixed contract with the reader of the block, so fields must keep their offset
// and width. The buffer must hold at least 30164 bytes. Ranges that are not written, such as 960
// to 991, keep what the caller had there.
void Cbaf(const sFocusHint& h, const sFocusBands& b, const sSearchSetup& s, uint8_t* d) {
    Slot(d, 36, b.bandWindowCount);
    Slot(d, 40, b.uniformBandWeights);
    PutAll(d, 44, h.gravity);
    PutAll(d, 56, h.previousGravity);
    PutAll(d, 68, h.motionRing);
    Slot(d, 196, h.motionRingIndex);
    PutAll(d, 200, h.orientationRing);
    Slot(d, 208, h.orientationRingIndex);
    Slot(d, 212, h.dominantOrientation);
    Put(d, 216, h.motionFactor);
    // Each axis takes 64 bytes, so the three rows fill 220 up to 412, where maxScanAngle starts.
    for (uint32_t k = 0; k < 3; ++k) memcpy(d + 220 + 64 * k, h.scanGravity[k], 64);
    Put(d, 412, h.maxScanAngle);
    Put(d, 416, h.maxScanAngleLimit);
    Slot(d, 420, h.scanGravityCount);
    Put<uint64_t>(d, 424, b.scoreBandLowPct);
    Put<uint64_t>(d, 432, b.scoreBandHighPct);
    PutAll(d, 440, b.scoreBandLow);
    PutAll(d, 568, b.scoreBandHigh);
    PutAll(d, 696, b.bandWeight);
    Slot(d, 824, h.bandsSet);
    Slot(d, 828, h.holdCount);
    Slot(d, 832, h.historyFill);
    Slot(d, 836, 0);
    Slot(d, 840, h.outsideFrames);
    Put(d, 844, h.recentMotionMin);
    Put(d, 848, h.recentMotionMax);
    Slot(d, 852, h.holdFrames);
    Put(d, 856, h.totalGain);
    Slot(d, 860, h.triggerFrames);
    Put(d, 864, h.outsideRatio);
    Put<uint64_t>(d, 868, h.totalWeight);
    Put<uint64_t>(d, 876, h.outsideWeight);
    Slot(d, 884, s.searchPositionCount);
    const uint32_t ranges[6] = {s.scanRangeDefaultLow, s.scanRangeMax, s.scanRangeLow,
                                s.scanRangeHigh,       s.scanStart,    s.scanRangeFloor};
    PutAll(d, 888, ranges);
    d[912] = s.startAtLow, d[913] = 0;
    const uint16_t matrix[5] = {s.matrixAccept, s.matrixEarlyOut, s.matrixStep, s.matrixGainLimit,
                                s.matrixDefaultPosition};
    PutAll(d, 914, matrix);
    memcpy(d + 924, s.searchPositions, 16);
    Slot(d, 940, s.peakPredictionEnabled);
    Put(d, 944, s.lensModelKnee);
    Put(d, 948, s.lensModelSlopeLow);
    Put(d, 952, s.lensModelSlopeHigh);
    d[956] = h.hintSceneChange, d[957] = h.hintWordHigh;
    d[958] = h.hintSlaveRequest, d[959] = h.hintSlaveRequestSeen;
    d[992] = h.hintPdafTrend, d[993] = 0;
    Put(d, 994, h.hintPdafAccum);
    Put(d, 996, h.hintPdafFrames);
    Put(d, 1000, h.hintPdafFrameLimit);
    Put<uint64_t>(d, 25672, b.scoreBandFloorPct);
    Put(d, 25680, b.metricBandLowPct);
    Put(d, 25684, b.metricBandHighPct);
    Put(d, 25688, b.metricBandFloorPct);
    // 16 windows of 7 frames at 8 bytes are 896 bytes, ending exactly at 26588 where the means
    // begin.
    memcpy(d + 25692, b.scoreHistory7, sizeof b.scoreHistory7);
    PutAll(d, 26588, h.scoreMean7);
    PutAll(d, 26716, h.scoreMean7Prev);
    Put(d, 26844, h.scoreStablePct);
    memcpy(d + 26848, b.metricHistory7, sizeof b.metricHistory7);
    PutAll(d, 27296, h.metricMean7);
    PutAll(d, 27360, h.metricMean7Prev);
    Put(d, 27424, h.metricStablePct);
    PutAll(d, 27428, b.scoreMean);
    PutAll(d, 27556, b.scoreStd);
    PutAll(d, 27684, b.metricMean);
    PutAll(d, 27748, b.metricStd);
    PutAll(d, 27812, b.metricBandLow);
    PutAll(d, 27876, b.metricBandHigh);
    Slot(d, 27940, h.historyLength);
    Slot(d, 27944, h.scoreStableFrames);
    Slot(d, 27948, h.metricStableFrames);
    Put<int16_t>(d, 27952, h.hintLux);
    Put<uint16_t>(d, 27954, 0);
    Put<uint64_t>(d, 27956, h.scoreStableWeight);
    Put<uint64_t>(d, 27964, h.metricStableWeight);
    Slot(d, 27980, s.hintRangeActive);
    Put(d, 27984, h.motionThreshold);
    Slot(d, 27988, 0);  // hintFlashRebuilt: no pre-flash scan starts here
    Put(d, 27992, s.restrictEnd);
    Put(d, 27996, s.restrictStart);
    Slot(d, 28000, s.restrictionApplied);
    Put<uint64_t>(d, 28004, h.lastScanStartTime);
    Put<uint64_t>(d, 28012, h.hintStartTime);
    Slot(d, 28020, h.lastScanDurationUs);
    Put<uint64_t>(d, 28024, h.waitStartTime);
    Put<uint64_t>(d, 28032, h.waitStopTime);
    Slot(d, 28040, h.waitElapsedUs);
    Put<uint64_t>(d, 28044, h.hintStopTime);
    Slot(d, 28052, h.hintRunTimeUs);
    Slot(d, 28056, h.bandGravityCount);
    Slot(d, 28060, h.hintFrameRate);
    Put<uint64_t>(d, 28064, h.hintScanRequestTime);
    Put<uint64_t>(d, 28072, h.hintScanStartTime);
    Slot(d, 28080, h.hintScanDelayUs);
    Slot(d, 28084, h.hintScanPdafValid);
    Slot(d, 30144, h.faceSizeSimilarPct);
    Put(d, 30148, h.hintWidenFactor);
    Slot(d, 30156, h.hintWaitFactor);
    Slot(d, 30160, h.faceSizeSimilar);
}

void Blur(const sFocusHint& h, const sFocusBands& b, uint8_t* d, uint32_t bmrtEnable) {
    Slot(d, 0, 1);
    Slot(d, 4, bmrtEnable);
    const double bands[5] = {b.blurBandALow, b.blurBandAHigh, b.blurBandLow, b.blurBandHigh, b.blurBandFloor};
    PutAll(d, 8, bands);
    for (uint32_t x = 0; x < kBlurMeasures; ++x) {
        // Each measure's block is 896 bytes of history plus two rows of 128, 1152 in all. Three of
        // them from 48 end at 3504, where the means and spreads start, and the bounds follow at
        // 4272.
        const uint32_t at = 48 + 1152 * x;
        memcpy(d + at, b.blurHistory7[x], sizeof b.blurHistory7[x]);
        PutAll(d, at + 896, h.blurMean7[x]);
        PutAll(d, at + 1024, h.blurMean7Prev[x]);
        PutAll(d, 3504 + 256 * x, b.blurMean[x]);
        PutAll(d, 3504 + 256 * x + 128, b.blurStd[x]);
        PutAll(d, 4272 + 256 * x, b.blurLowerBound[x]);
        PutAll(d, 4272 + 256 * x + 128, b.blurUpperBound[x]);
    }
    PutAll(d, 5040, h.blurStableFrames);
    PutAll(d, 5052, h.blurOutsideWeight);
    PutAll(d, 5076, h.blurStableWeight);
    // This is the last byte, so the blur buffer needs at least 5101.
    d[5100] = h.hintMotion;
}

}  // namespace

void UpdateFocusHintHostMetaData(const sFocusHint& h, const sFocusBands& b, const sSearchSetup& s, uint8_t* cbaf,
                                 uint8_t* blur, uint32_t bmrtEnable) {
    // Either block may be null and is then skipped.
    if (cbaf) Cbaf(h, b, s, cbaf);
    if (blur) Blur(h, b, blur, bmrtEnable);
}

// Clears what Hint clears and also the PDAF trend and its counters, without requesting a scan.
// Tuning values, the motion and orientation rings and the face size history stay, so the next
// frame can use them at once.
void ResetFocusHintParams(sFocusHint& h) {
    ClearWatch(h);
    h.hintWordHigh = 0;
    h.scanGravityCount = 0;
    h.maxScanAngle = 0;
    h.hintPdafTrend = 0, h.hintPdafAccum = 0, h.hintPdafFrames = 0;
    h.hintMasterChanged = 0, h.faceEntered = 0, h.hintMotion = 0;
}

}  // namespace affilter
