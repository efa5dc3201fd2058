/*
 * Counts steps by combining spectral peaks with a sample-by-sample search of the best axis. Each
 * run() judges the spectrum, picks gait mode, frequency bounds and axis, then filters that axis
 * and looks for falling crossings. Candidates become steps only once a bout is confirmed, after
 * which the bookkeeping corrects the cadence and updates the totals. Bout state, thresholds and
 * the raw window live on between runs, so the stages depend on their order and on the band peaks
 * being fresh.
 */
#include "alwayson/motion/activity/step_detector.h"

#include <math.h>
#include <string.h>

namespace {

// kStrong admits a peak as evidence of gait, kProminent is the lower bar for merely considering
// one, and kPeriodicProminence asks for clear periodicity.
constexpr float kStrong = 0.55f, kProminent = 0.5f, kPeriodicProminence = 0.6f;
// A harmonic above 14/3 Hz (in single precision) is no walking harmonic.
constexpr float kHighestHarmonicHz = 4.6666665f;
constexpr float kAmplitudeFloor = 0.15f, kSessionFloor = 0.1f;
// Half the width of the hysteresis band about the mean level.
constexpr float kLevel = 0.05f;
// Step intervals, in microseconds of sample time: 0.2 s to 2.5 s apart, or
// to 4.5 s for a slow walk.
constexpr uint64_t kShortestStepUs = 200000, kLongestStepUs = 2500000, kLongestSlowStepUs = 4500000;
// Filter window in samples, 1.28 s at 50 Hz.
constexpr uint32_t kRaw = 64;

// Returns an all-zero peak when none passes, which then fails every magnitude test in
// chooseMode().
MtqPeak strongestFiltered(const MtqPeak* t) {
    MtqPeak list[kMtqPeaks];
    const uint32_t n = mtq_filtered_peaks(t, kProminent, list);
    MtqPeak best = {};
    for (uint32_t i = 0; i < n; ++i)
        if (list[i].magnitude > best.magnitude) best = list[i];
    return best;
}

// A blend weight: clamped so the bounds stay between their ends.
float blend(float x, float upper) { return x < 0 ? 0 : x > upper ? upper : x; }

float axisOf(const MtqAxesRing& r, int32_t a, uint32_t i) { return a == 0 ? r.x[i] : a == 1 ? r.y[i] : r.z[i]; }

}  // namespace

void MtqStepDetector::start(MtqSamplePreprocessor* p, MtqBandFeatures* b, MtqCarryPositionClassifier* c,
                            const float* energy) {
    preprocessor_ = p;
    bands_ = b;
    carry_ = c;
    // Kept as a pointer and read at each session update, so the value must stay alive and current.
    energy_ = energy;
    init();
    configure(kMtqPlainSession);
}

// Forgets the axis and the bout but keeps the step count, the totals and the filter.
void MtqStepDetector::init() {
    axis = -1;
    threshold = thresholdFloor = kAmplitudeFloor;
    windowStart_ = windowEnd_ = boutStart_ = 0;
    mode = 0;
    above_ = 0;
    confirmCount = confirmState = 0;
    min_ = max_ = 0;
    memset(historyCount_, 0, sizeof historyCount_);
    // Moves the read position back by one period, as bookkeeping() does after a complete run. At
    // zero, reading starts again with the ring's oldest sample, so the raw window must not carry
    // on from later ones.
    if (nextIndex >= period) {
        nextIndex -= period;
        if (nextIndex == 0) raw_.clear();
    }
}

// Unknown types and the type already set are ignored, so a repeated call does not disturb a bout.
void MtqStepDetector::configure(uint8_t t) {
    if ((t != kMtqPlainSession && t != kMtqActivitySession) || t == type) return;
    confirmCount = confirmState = 0;
    type = t;
    // Candidates needed to confirm a bout.
    needed = t == kMtqActivitySession ? 6 : 8;
    if (t == kMtqActivitySession) {
        // 64 samples are 1.28 s at 50 Hz; the plain session's 128 are 2.56 s. Other methods also
        // take 64 as the sign of an activity session.
        period = 64;
        stepState.sessionStart();
    } else {
        period = 128;
        stepState.sessionEnd();
    }
}

// First index 1 is the 50 Hz table and 2 the 25 Hz one. Second index 3 is the sum of the axes.
const MtqPeak* MtqStepDetector::table(int32_t a) const { return bands_->peaks[use25 ? 2 : 1][a]; }

void MtqStepDetector::run() {
    closingSteps = 0;
    // In a fully counted bout the window restarts where the last one ended, so the cadence covers
    // this run's steps only.
    if (confirmCount == needed - 1) windowStart_ = windowEnd_;
    assess();
    judgePeriodicity();
    chooseMode();
    searchCeiling();
    // Without a usable axis chooseAxis() has already reset the bout, and the totals stay as they
    // are.
    if (!chooseAxis()) return;
    checkMode();
    if (newestFrequency() > 0) frequencies_.push(newestFrequency());
    // Chosen before countSamples(), which dereferences the filter. The mean over recent runs keeps
    // one odd frequency from switching it.
    filter_ = mtq_choose_step_filter(filter_, frequencies_.mean());
    int32_t end = 0;
    const int32_t added = countSamples(&end);
    bookkeeping(added, end);
}

void MtqStepDetector::assess() {
    mtq_assess_peaks(bands_->peaks[1][3], 8.0f, 0.5f, &a50);
    mtq_assess_peaks(bands_->peaks[2][3], 2.4f, 0.6f, &a25);
}

void MtqStepDetector::judgePeriodicity() {
    periodic = a50.fundamental.prominence > kPeriodicProminence && a50.harmonic.prominence > kPeriodicProminence;
    // Harmonics too fast for walking enter as 0, so the agreement test still gets one entry per
    // run from both rates.
    harmonics25_.push(a25.harmonic.frequency > kHighestHarmonicHz ? 0 : a25.harmonic.frequency);
    harmonics50_.push(a50.harmonic.frequency > kHighestHarmonicHz ? 0 : a50.harmonic.frequency);
    harmonicsAgree_ = type == kMtqActivitySession && mtq_harmonics_agree(harmonics25_, harmonics50_);
    e_ = a50.energy;
    use25 = 0;
    const bool halfOf50 = fabsf(a25.harmonic.frequency - a50.harmonic.frequency / 2) <= kMtqStepNear;
    // The 25 Hz table takes over only for a weak, unperiodic 50 Hz spectrum. With e_ = 5.0 it also
    // needs the harmonics to match: 3.6 Hz at 50 Hz against 1.8 Hz at 25 Hz does. Below 3.6 the
    // match is not asked for.
    if (!periodic && a25.energy > 2.0f && (e_ < 3.6f || (e_ < 7.2f && halfOf50))) {
        use25 = 1;
        e_ = a25.energy;
    }
}

void MtqStepDetector::chooseMode() {
    // Both fallbacks slide the bounds with the energy instead of jumping. At e_ = 2.4, x is 0.5
    // and the first two bounds become 1.0 and 0.45.
    auto slow = [this] {
        const float x = blend((e_ - 2.0f) / 0.8f, 0.8f);
        bounds_ = {1.2f * x + 0.8f * (1 - x), 0.5f * x + 0.4f * (1 - x), 0};
        mode = 0;
    };
    auto walk = [this] {
        // At e_ = 5.0, x is 0.5 and the bounds become 1.35 and 0.55. At 2.8 and below they rest at
        // 1.2 and 0.5.
        const float x = blend((e_ - 2.8f) / 4.4f, 1);
        bounds_ = {1.5f * x + 1.2f * (1 - x), 0.6f * x + 0.5f * (1 - x), 0};
        mode = 2;
    };
    const MtqPeak* sum = table(3);
    // A bout already in state 3 is held to the lower bar, so a slightly weaker spectrum does not
    // throw it back to mode 0.
    const float strong = confirmState == 3 ? kProminent : kStrong;
    if (forcedWalking) {
        walk();
    } else if ((sum[0].prominence < strong && sum[1].prominence < strong) ||
               (a50.fundamental.frequency > 2.0f && bands_->peaks[1][3][1].magnitude == 0)) {
        slow();
    } else {
        const MtqPeak best = strongestFiltered(sum);
        // The fastest mode needs both a large magnitude and a high frequency. A large peak alone
        // falls through to mode 3.
        if (best.magnitude > 7.25f && best.frequency > 2.72f) {
            bounds_ = {2.0f, 0.85f, 0};
            mode = 4;
        } else if (best.magnitude > 5.75f) {
            const float x = blend((e_ - 7.2f) / 4.1f, 1);
            bounds_ = {2.0f * x + 1.5f * (1 - x), 0.85f * x + 0.6f * (1 - x), 0};
            mode = 3;
        } else if (e_ > 2.8f) {
            walk();
        } else {
            slow();
        }
    }
    // A first ceiling, which searchCeiling() may then raise or lower.
    bounds_.maxFrequency = 2 * bounds_.f;
}

// How high the step frequency may be looked for, from the strong peaks of
// the axis in use.
void MtqStepDetector::searchCeiling() {
    // The axis is still the one from the last run, as chooseAxis() comes later. Without one the
    // sum of the axes serves.
    const MtqPeak* t = table(axis >= 0 ? axis : 3);
    float largest = 0;
    for (uint32_t i = 0; i < kMtqPeaks; ++i) largest = fmaxf(largest, t[i].magnitude);
    MtqPeak strong[kMtqPeaks];
    uint32_t n = 0;
    for (uint32_t i = 0; i < kMtqPeaks; ++i)
        if (t[i].magnitude > 0.2f * largest && t[i].prominence >= kStrong) strong[n++] = t[i];
    // Insertion sort by rising frequency: the cases below rely on strong[0] being the slowest
    // peak.
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t j = i; j > 0 && strong[j].frequency < strong[j - 1].frequency; --j) {
            const MtqPeak s = strong[j];
            strong[j] = strong[j - 1];
            strong[j - 1] = s;
        }
    float ceiling = bounds_.maxFrequency;
    if (n >= 2 && strong[1].frequency < bounds_.minFrequency) {
        ceiling = fmaxf(bounds_.maxFrequency, strong[0].frequency) + kMtqStepNear;
    } else if (mode != 4 && n >= 2) {
        // Peaks at 0.9, 1.4 and 1.8 Hz show the case: the third is twice the first, so the ceiling
        // goes just above 1.8 Hz instead of 1.4 Hz, provided the middle peak is of low prominence
        // yet not small.
        const bool third = n >= 3 && strong[2].frequency > bounds_.minFrequency &&
                           fabsf(strong[2].frequency - 2 * strong[0].frequency) <= kMtqStepNear &&
                           strong[1].prominence < kPeriodicProminence && strong[1].magnitude >= 0.4f * largest;
        const float g = third ? strong[2].frequency : strong[1].frequency;
        // However fast the chosen peak, the ceiling rises at most 0.4 Hz above twice the gait's
        // base frequency.
        ceiling = fminf(g + kMtqStepNear, bounds_.maxFrequency + 0.4f);
    }
    bounds_.maxFrequency = ceiling;
}

// Takes for each axis the first prominent peak inside the bounds, or else the table's first entry,
// and scores it by magnitude and prominence. The current axis has an advantage over the best
// scorer, because a switch costs the filter its history.
bool MtqStepDetector::chooseAxis() {
    float score[3];
    for (int32_t a = 0; a < 3; ++a) {
        const MtqPeak* t = table(a);
        MtqPeak chosen = t[0];
        for (uint32_t i = 0; i < kMtqPeaks; ++i)
            if (t[i].frequency > bounds_.minFrequency && t[i].frequency <= bounds_.maxFrequency &&
                t[i].prominence > kProminent) {
                chosen = t[i];
                break;
            }
        // Entry 0 is the previous run's peak and entry 1 this run's. On the first run both are the
        // same, so comparisons see no change.
        history_[a][0] = historyCount_[a] ? history_[a][1] : chosen;
        history_[a][1] = chosen;
        historyCount_[a] = 2;
        score[a] = chosen.magnitude * (chosen.prominence + 0.5f);
    }
    int32_t best = 0;
    for (int32_t a = 1; a < 3; ++a)
        if (score[a] > score[best]) best = a;
    // The best axis has no frequency at all, so the bout is dropped. An activity session is still
    // told of a run with no steps.
    if (history_[best][1].frequency == 0) {
        init();
        if (period == 64) stepState.runUpdate({confirmCount, 0, *energy_, mtq_axes_still(preprocessor_->ring50)});
        return false;
    }
    bool change = axis < 0;
    if (!change && best != axis) {
        const MtqPeak& b = history_[best][1];
        const MtqPeak& c = history_[axis][1];
        // The weight favours a faster challenger. At equal frequency it needs over 1.35 times the
        // current magnitude, when faster only 1.08 times, when slower 1.8 times.
        const float w = b.frequency > c.frequency + kMtqStepApart   ? 1.25f
                        : b.frequency < c.frequency - kMtqStepApart ? 0.75f
                                                                    : 1.0f;
        // Averages the last two magnitudes if the frequency stayed put, so one strong run does not
        // outweigh a steady axis.
        auto consistency = [this](int32_t a) {
            const MtqPeak* h = history_[a];
            return fabsf(h[1].frequency - h[0].frequency) <= kMtqStepApart ? (h[0].magnitude + h[1].magnitude) / 2
                                                                           : h[1].magnitude;
        };
        // A current axis with nothing left gives way to any other.
        change = c.magnitude <= 0 || w * (b.magnitude / c.magnitude) > 1.35f ||
                 (consistency(axis) > 0 && w * (consistency(best) / consistency(axis)) > 1.2f);
    }
    if (change) {
        axis = best;
        // The filter must not run across samples of two different axes, and a rise seen on the old
        // axis says nothing about the new one.
        refillRaw();
        above_ = 0;
    }
    // Saved before the update, since walkingCode() compares the two periods.
    previousExpected_ = expectedPeriod;
    expectedPeriod = 1.0f / newestFrequency();
    thresholdFloor = type == kMtqActivitySession && harmonicsAgree_ ? kSessionFloor : kAmplitudeFloor;
    threshold = thresholdFloor;  // each run adapts it afresh from its floor
    MtqPeak list[kMtqPeaks];
    const uint32_t n = mtq_filtered_peaks(table(axis), kProminent, list);
    float largest = 0;
    for (uint32_t i = 0; i < n; ++i) largest = fmaxf(largest, list[i].magnitude);
    mtq_fundamental(list, n, largest, &axisFundamental_, &axisHarmonic_);
    return true;
}

void MtqStepDetector::refillRaw() {
    raw_.clear();
    const MtqAxesRing& r = preprocessor_->ring50;
    const uint32_t n = r.x.count();
    // One sample short of a full window, so the next push completes it and filtering starts at
    // once.
    for (uint32_t i = n > kRaw - 1 ? n - (kRaw - 1) : 0; i < n; ++i) raw_.push(axisOf(r, axis, i));
}

// Whether the gait mode is plausible for the step frequency, and how the
// axis's frequency relates to the steps (the walking ratio).
void MtqStepDetector::checkMode() {
    if (type != kMtqActivitySession) checkPlausible();
    walkingRatio = 0;
    // Tests the mode after checkPlausible(), which may have cleared it. walkingCode() still sees
    // the last run's checkCode, as the assignment comes after the call.
    checkCode = mode == 0 ? 0 : walkingCode();
}

// Gives the gait one verdict per run and clears the mode when it fails. A gait with at least two
// plausible runs behind it survives two implausible ones, and the third in a row clears it; a
// newer gait is cleared at once.
void MtqStepDetector::checkPlausible() {
    if (mode == 0) {
        plausibleCount_ = 0;
        implausibleStreak_ = 2;
        return;
    }
    float h = newestFrequency();
    // The slower of the two frequencies is judged, which asks for less energy.
    if (!use25 && a50.harmonic.frequency > 0 && a50.harmonic.frequency < h) h = a50.harmonic.frequency;
    int32_t verdict = -1;  // -1 undecided, 0 implausible, 1 plausible
    // Above 2 Hz, a frequency twice the axis's previous one is accepted as its harmonic. Otherwise
    // the energy must reach a line rising with frequency, 4.31 at 2.5 Hz, or the verdict is
    // implausible.
    if (h > 2.0f) {
        if (fabsf(h / 2 - history_[axis][0].frequency) <= kMtqStepApart) verdict = 1;
        else if (a50.energy < 6.12f * h - 10.99f) verdict = 0;
    }
    if (verdict < 0) {
        // Slow or clearly periodic motion passes. The rest must show enough amplitude for its
        // speed: at 2.0 Hz the root magnitudes have to reach 1.22.
        if (h < 1.5f ||
            (axisFundamental_.prominence > kPeriodicProminence && axisHarmonic_.prominence > kPeriodicProminence))
            verdict = 1;
        else
            verdict = fmaxf(sqrtf(axisFundamental_.magnitude) + sqrtf(axisHarmonic_.magnitude),
                            sqrtf(history_[axis][1].magnitude)) >= 0.75f * h - 0.28f;
    }
    // A last veto on a plausible verdict: mostly high-band power without a usable 50 Hz harmonic
    // overturns it.
    if (verdict == 1 && !use25 && (a50.harmonic.frequency == 0 || a50.fundamental.frequency >= 4.0f) &&
        bands_->lowPower <= 3.0f && bands_->highPower > 2.2f * bands_->lowPower)
        verdict = 0;
    if (verdict == 1) {
        ++plausibleCount_;
        implausibleStreak_ = 0;
    } else if (plausibleCount_ < 2) {
        mode = 0;
    } else if (implausibleStreak_++ == 2) {
        mode = 0;
    }
}

// Relates the axis's frequency to the steps. Code 5 comes with a walkingRatio, which confirm()
// uses to credit two steps per candidate; the other codes leave the ratio at 0. The first test
// that decides wins, so their order matters.
int32_t MtqStepDetector::walkingCode() {
    const MtqPeak* sum50 = bands_->peaks[1][3];
    const MtqPeak* axisTable = table(axis);
    const float fa = axisFundamental_.frequency;
    int32_t code = 0;
    if (fa > 0.8f && sum50[0].magnitude < 1.2f) return 4;
    if (fa > 1.2f * bounds_.f) return 4;
    if ((code = harmonicTest(axisFundamental_, axisTable)) != 0) return code;
    if ((code = harmonicTest(a50.fundamental, sum50)) != 0) return code;
    if (mode == 1 || mode == 2) {
        const float h = newestFrequency();
        const MtqPeak *inSum = nullptr, *inPreviousSum = nullptr, *inPreviousAxis = nullptr;
        for (uint32_t i = 0; i < 3; ++i) {
            if (fabsf(sum50[i].frequency - h) <= kMtqStepNear && sum50[i].prominence >= kStrong) inSum = &sum50[i];
            // lists_[0] goes back two completed runs, because keepPeakLists() shifts the lists at
            // the end of each. A peak found there and now has lasted.
            const MtqPeak& s = lists_[0][3][i];
            if (fabsf(s.frequency - h) <= kMtqStepNear && s.prominence >= kStrong) inPreviousSum = &s;
            const MtqPeak& p = lists_[0][axis][i];
            if (fabsf(p.frequency - h) <= kMtqStepNear) inPreviousAxis = &p;
        }
        if (inSum && inPreviousSum && inPreviousAxis && inPreviousAxis->magnitude > 0.3f * inSum->magnitude) {
            code = harmonicTest(a25.fundamental, bands_->peaks[2][3]);
            // Code 1 only says that the 25 Hz fundamental is weak, which decides nothing here.
            if (code > 1) return code;
        }
    }
    // doubleTest() also sets walkingRatio. The sum is tried only if the axis gives no answer, so
    // it cannot overwrite the axis's ratio.
    if (doubleTest(axisTable) == 5 || doubleTest(sum50) == 5) return 5;
    // Keeps the last run's code 5 while the step frequency has hardly moved, so the doubling does
    // not flicker.
    if (checkCode == 5 && previousExpected_ > 0 && expectedPeriod > 0 &&
        fabsf(1 / previousExpected_ - 1 / expectedPeriod) <= kMtqStepApart) {
        walkingRatio = 1.0f;
        return 5;
    }
    if (newestFrequency() >= bounds_.f) return 4;
    walkingRatio = 1.0f;
    return 5;
}

// Looks in the table for what the fundamental c implies: 1 when c is too weak to use, 4 when it
// lies at half the step frequency, 3 when it has odd half-harmonics, 0 when nothing is decided.
int32_t MtqStepDetector::harmonicTest(const MtqPeak& c, const MtqPeak* t) const {
    const float minF = bounds_.minFrequency;
    if (c.prominence < kStrong) return 1;
    if (c.frequency > minF / 2 && fabsf(c.frequency - newestFrequency() / 2) <= 0.17857143f) return 4;
    if (c.frequency < 2.5f * minF) return 0;
    if (fabsf(c.frequency - axisFundamental_.frequency) > kMtqStepNear) return 0;
    for (uint32_t i = 0; i < kMtqPeaks; ++i) {
        const MtqPeak& p = t[i];
        if (fabsf(p.frequency - c.frequency) <= kMtqStepApart || p.frequency < minF || p.frequency < c.frequency ||
            fabsf(p.frequency / 2 - c.frequency) <= 0.29761904f)
            continue;
        // For c at 1.4 Hz these are peaks near 2.1 and 3.5 Hz.
        const bool oddHarmonic = fabsf(p.frequency - 1.5f * c.frequency) <= kMtqStepNear ||
                                 fabsf(p.frequency - 2.5f * c.frequency) <= kMtqStepNear;
        if (oddHarmonic && p.magnitude > 0.3f * c.magnitude && p.prominence > kProminent) return 3;
    }
    return 0;
}

int32_t MtqStepDetector::doubleTest(const MtqPeak* t) {
    const float twice = 2 * axisFundamental_.frequency;
    for (uint32_t i = 0; i < kMtqPeaks; ++i) {
        const MtqPeak& p = t[i];
        if (p.prominence < kProminent || fabsf(p.frequency - twice) > kMtqStepApart) continue;
        if (p.frequency > bounds_.maxFrequency) return 0;
        if (fabsf(newestFrequency() - p.frequency / 2) > kMtqStepApart || p.magnitude <= 0) return 0;
        // Compares the axis's step peak with the peak at twice its fundamental. A small ratio
        // later stops confirm() from doubling. The line above rules out a division by zero.
        walkingRatio = history_[axis][1].magnitude / p.magnitude;
        return 5;
    }
    return 0;
}

// The filtered axis, sample by sample from the next index: falling
// crossings of the hysteresis band are step candidates. Returns the steps
// added.
int32_t MtqStepDetector::countSamples(int32_t* endOut) {
    const MtqAxesRing& r = preprocessor_->ring50;
    const int32_t count = static_cast<int32_t>(r.x.count());
    // Without a gait only one period of samples is read. With one, everything up to the newest
    // sample is.
    const int32_t end = mode == 0 && nextIndex + period < count ? nextIndex + period : count;
    const float slowLimit = newestFrequency() < 1.2f && harmonicsAgree_ ? 4.5f : 3.0f;
    int32_t added = 0;
    for (int32_t i = nextIndex < 0 ? 0 : nextIndex; i < end; ++i) {
        raw_.push(axisOf(r, axis, static_cast<uint32_t>(i)));
        // Times are counted back from the newest sample: with 256 in the ring, index 246 lies nine
        // intervals earlier.
        const uint64_t back = sampleInterval * static_cast<uint64_t>(count - 1 - i);
        sampleTime_ = preprocessor_->newest > back ? preprocessor_->newest - back : 0;
        if (raw_.count() < kRaw) continue;
        float window[kRaw];
        for (uint32_t k = 0; k < kRaw; ++k) window[k] = raw_[k];
        const float y = mtq_step_filtered(*filter_, window);
        const float dt = static_cast<float>(static_cast<int64_t>(sampleTime_ - lastCountedTime_)) / 1e6f;
        const bool adaptive = confirmState == 0 || !(expectedPeriod > 0);
        if (!adaptive) {
            // The pause that ends a bout, 3.5 of the longer period: with bounds_.f at 1.5 and
            // steps expected every 0.5 s, that is 3.5 * 0.667 = 2.33 s.
            const float t = fminf(3.5f * fmaxf(1 / fmaxf(bounds_.f, 0.8f), expectedPeriod), slowLimit);
            if (dt > t) {
                // lastStep() reads the extremes and the bout state, so it must come before they
                // are cleared.
                added += lastStep();
                min_ = max_ = 0;
                confirmCount = confirmState = 0;
                continue;
            }
        }
        // 0 stands for not yet set.
        if (min_ == 0 || y < min_) min_ = y;
        if (max_ == 0 || y > max_) max_ = y;
        // Once a bout is under way the band is held about the mean level
        // of its start or of the last run: the axis carries its share of
        // gravity.
        const float mean = adaptive ? raw_.mean() : meanLevel_;
        // A candidate needs a rise and then a fall through the whole band. With a mean of 0.30, y
        // must pass 0.35 and later drop to 0.25, so ripple inside the band counts for nothing.
        if (!above_) {
            if (y > kLevel + mean) above_ = 1;
            continue;
        }
        if (y > -kLevel + mean) continue;
        const uint64_t interval = sampleTime_ - lastStepTime_;
        // Moves on for rejected crossings too, so interval is the time since the last crossing,
        // while dt runs from the last counted candidate.
        lastStepTime_ = sampleTime_;
        above_ = 0;
        lastAmplitude_ = max_ - min_;
        // The next swing is measured from this low point.
        min_ = max_ = y;
        const uint64_t longest = newestFrequency() < 1.2f && harmonicsAgree_ ? kLongestSlowStepUs : kLongestStepUs;
        // A candidate long after the last one starts a bout unless one is
        // being counted: the first step after a pause is a step.
        if (interval > longest && confirmState <= 1) confirmCount = confirmState = 0;
        else if (interval < kShortestStepUs || interval > longest) {
            decision = -2;
            continue;
        }
        // Too small a swing is no step. The threshold is a minimum for the full swing, not for the
        // height above the mean.
        if (lastAmplitude_ <= threshold) {
            decision = -3;
            continue;
        }
        decision = 2;
        lastCountedTime_ = sampleTime_;
        // In the plain session the threshold follows the stride: at 0.15, a swing of 1.0 moves it
        // to 0.12 + 0.05 = 0.17, and it never sinks below the floor.
        if (type != kMtqActivitySession)
            threshold = 0.8f * threshold + 0.2f * fmaxf(0.25f * lastAmplitude_, thresholdFloor);
        amplitudes_.push(lastAmplitude_);
        // dt was taken before lastCountedTime_ moved, so it still spans the gap to the previous
        // candidate.
        added += takeCandidate(dt);
    }
    // Serves as the band's centre in the next run if the bout is still going.
    meanLevel_ = raw_.mean();
    *endOut = end;
    return added;
}

// A counted candidate against the expected step period: short ones add up,
// long ones only keep the bout, one of about two periods is two steps.
int32_t MtqStepDetector::takeCandidate(float dt) {
    int32_t steps = 1;
    if (confirmCount >= 1 && expectedPeriod > 0) {
        const float e = expectedPeriod;
        if (dt <= 0.8f * e) {
            // With 0.5 s expected, a gap of 0.25 s gives nothing, and a second one brings the sum
            // to 0.5 s and counts as one step.
            shortSum_ += dt;
            if (shortSum_ < 0.8f * e) return 0;
            shortSum_ = 0;
        } else if (dt >= 2.4f * e && (dt > 3 * e || lastAmplitude_ < 0.45f)) {
            // confirm(0) adds no step but still moves the window's end, so the pause belongs to
            // the bout's duration.
            steps = 0;
        } else if (dt >= 1.5f * e && dt <= 2.5f * e) {
            // With 0.5 s expected, a gap of 1.0 s means that one step in between was missed.
            steps = 2;
        } else if (dt > 2.5f * e && dt <= 3.5f * e) {
            // Near three periods two steps are credited only if the axis has a clear peak at the
            // gap's own frequency.
            for (uint32_t i = 0; i < kMtqPeaks; ++i) {
                const MtqPeak& p = table(axis)[i];
                if (p.prominence > kPeriodicProminence && fabsf(p.frequency - 1 / dt) <= kMtqStepNear) steps = 2;
            }
        }
    }
    const int32_t added = confirm(steps);
    // An unperiodic spectrum lets no new bout build up: a candidate still being counted is wiped
    // here. A bout beyond its confirmation only drops to state 2 and goes on.
    if (!periodic) {
        if (confirmState == 3) {
            confirmState = 2;
        } else {
            above_ = 0;
            confirmCount = confirmState = 0;
            threshold = thresholdFloor;
        }
    }
    return added;
}

// Holds candidates back until enough have come, then credits them together. In an activity session
// five return 0 and the sixth adds 6, or 12 when walkingRatio says that the axis shows only every
// second step. After that each candidate counts at once.
int32_t MtqStepDetector::confirm(int32_t steps) {
    int32_t add = 0;
    if (confirmCount < needed - 1) {
        if (confirmCount++ == 0) {
            boutStart_ = sampleTime_;
            meanLevel_ = raw_.mean();
        }
        confirmState = 1;
        return 0;
    }
    if (confirmState == 1) {
        if (!(axisFundamental_.frequency > 0)) return 0;
        add = walkingRatio >= 1.0f ? 2 * needed : needed;
        // The credited steps began with the first candidate, so the window has to start there for
        // the cadence to be right.
        windowStart_ = boutStart_;
        confirmState = 2;
    } else {
        // Measured before windowEnd_ moves below.
        const uint64_t sincePrevious = sampleTime_ - windowEnd_;
        confirmState = 3;
        if (steps > 0) {
            add = steps;
            // The doubling needs a gap long enough for two steps and a frequency that is not
            // already the full step rate.
            if (walkingRatio >= 0.3f && float(sincePrevious) / 1e6f >= 0.65f * expectedPeriod &&
                newestFrequency() <= 1.15f * bounds_.f)
                add += steps;
        }
    }
    windowEnd_ = sampleTime_;
    // Without a gait the activity session counts only a child's one.
    if (mode == 0 && period == 64) {
        if (!mtq_kid_gait(bands_->lowPower, bands_->highPower)) return 0;
        mode = 2;
    }
    stepCount += add;
    return add;
}

void MtqStepDetector::bookkeeping(int32_t added, int32_t end) {
    const float d = static_cast<float>(static_cast<int64_t>(windowEnd_ - windowStart_)) / 1e6f;
    const int32_t kept = mtq_correct_cadence(added, d, mtq_max_cadence(mode), &rounding_);
    // confirm() and lastStep() have already added these steps, so only the correction is applied.
    stepCount += kept - added;
    const MtqAxesRing& r = preprocessor_->ring50;
    carry_->cadence = d > 0 ? static_cast<float>(kept) / d : 0;
    carry_->meanX = preprocessor_->window[0].mean;
    carry_->meanY = preprocessor_->window[1].mean;
    carry_->meanZ = preprocessor_->window[2].mean;
    const MtqAxisRing& m = preprocessor_->magnitude;
    float vigour = 0;
    // Vigour is four times the root mean square distance of the magnitude from 1, and stays 0
    // until the ring is full. An RMS of 0.25 gives 1.
    if (m.count() == kMtqViewSamples) {
        double squares = 0;
        for (uint32_t i = 0; i < m.count(); ++i) squares += (m[i] - 1.0) * (m[i] - 1.0);
        vigour = 4 * static_cast<float>(sqrt(squares / m.count()));
    }
    stride = mtq_stride({carry_->run, carry_->classCode, heightCm, amplitudes_.mean(), vigour});
    // stride is in centimetres, the distance in metres.
    const float distance = stride * static_cast<float>(kept) * 0.01f;
    keepPeakLists();
    // In a full ring the samples slide down as new ones arrive. After one more period, what is now
    // at end lies at end - period, for example 256 becomes 128.
    nextIndex = end - period > 0 ? end - period : 0;
    MtqStepTotals& t = totals;
    if (d > 0) {
        t.duration += d;
        t.durationSince += d;
    }
    t.totalSteps = static_cast<uint32_t>(stepCount);
    // Drops the stride's fraction: ten steps of 71.8 cm add 710 here but 7.18 m to the sum below.
    t.distanceCmSince += static_cast<uint32_t>(kept) * static_cast<uint32_t>(stride);
    t.distanceMSince += distance;
    t.stepsSince += kept;
    t.averageStride = t.stepsSince > 0 ? static_cast<uint8_t>(t.distanceCmSince / uint32_t(t.stepsSince)) : 0;
    if (windowStart_ == 0) t.earliestBoutStart = t.previousBoutStart;
    else if (t.earliestBoutStart == 0 || windowStart_ < t.earliestBoutStart) t.earliestBoutStart = windowStart_;
    if (period == 64) {
        const bool still = mtq_axes_still(r);
        // Reported before init(), which would clear confirmCount.
        stepState.runUpdate({confirmCount, kept, *energy_, still});
        if (still) init();
    }
}

// The walk's end: the last step rose and, with no step after it, never
// fell through the band. A bout being counted takes it at its timeout, if
// the rise stood above the level the device rests at (a return to rest
// after the last step's fall is none). A bout the spectrum loses first
// keeps it out: by then the step is seconds old and the device may ride.
int32_t MtqStepDetector::lastStep() {
    if (confirmState < 2 || !above_ || !(max_ - min_ > threshold) || !(max_ - raw_.mean() > kLevel)) return 0;
    above_ = 0;
    ++stepCount;
    // Counted apart from stepCount as well, and cleared at the start of each run.
    ++closingSteps;
    return 1;
}

void MtqStepDetector::keepPeakLists() {
    memcpy(lists_[0], lists_[1], sizeof lists_[0]);
    for (int32_t a = 0; a < 4; ++a) {
        MtqPeak list[kMtqPeaks];
        const uint32_t n = mtq_filtered_peaks(bands_->peaks[1][a], kProminent, list);
        // Missing entries become zero peaks, so nothing from an older run remains to match in
        // walkingCode().
        for (uint32_t i = 0; i < 3; ++i) lists_[1][a][i] = i < n ? list[i] : MtqPeak{};
    }
}
