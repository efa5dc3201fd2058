/*
 * Builds the lists of lens positions, 0..255, that a focus scan visits. The range and restriction
 * helpers first fill fields of the shared sSearchSetup; one of two generators then reads them and
 * writes the list and, for the new statistics, its count. The classic generator spaces positions
 * evenly in a transformed domain, while the other accumulates lens steps and lets restriction,
 * hint, low light and time of flight narrow or replace the result in that order. Both trim through
 * the same routine. Separate helpers derive a slave lens's scan list and convert micron steps to
 * lens steps.
 */
#include "camera/algorithms/af/af_search_positions.h"

#include <math.h>
#include <string.h>

#include "camera/foundation/device/tuning_params.h"
#include "framework/log/logger.h"

namespace affilter {
namespace {

constexpr uint32_t kNarrowReach = 15, kNarrowStep = 5, kTofStep = 5;

int ClampPos(long v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v); }

// The spacing domain of the classic positions and its inverse.
struct Spacing {
    // In kModelReciprocal the fields change roles: knee is the numerator and s2 the pole. Only
    // kPiecewise uses s1, as the slope below the knee.
    enum Kind { kLinear, kReciprocal, kPiecewise, kModelReciprocal } kind;
    double knee, s1, s2;

    double T(double x) const {
        switch (kind) {
            case kLinear: return x;
            case kReciprocal: return 255.0 / (900.0 - x) - 1.0;
            // With knee 100, s1 2 and s2 1, position 150 maps to 200 + 50 = 250, and Inverse takes
            // 250 back to 150.
            case kPiecewise: return x <= knee ? s1 * x : knee * s1 + s2 * (x - knee);
            case kModelReciprocal: return knee / (s2 - x) - 1.0;
        }
        return x;
    }
    double Inverse(double y) const {
        switch (kind) {
            case kLinear: return y;
            case kReciprocal: return y == -1.0 ? 0.0 : 900.0 - 255.0 / (y + 1.0);
            case kPiecewise:
                if (y <= knee * s1) return y / s1;
                // A zero upper slope is flat and has no inverse, so everything above the knee maps
                // back to the knee.
                return s2 == 0.0 ? knee : knee + (y - knee * s1) / s2;
            case kModelReciprocal: return y == -1.0 ? 0.0 : s2 - knee / (y + 1.0);
        }
        return y;
    }
};

// A knee of 0 means no lens model. Piecewise is chosen only for a positive s1, which Inverse
// relies on when it divides by it.
Spacing SpacingOf(const sSearchSetup& s) {
    const double knee = s.lensModelKnee, s1 = s.lensModelSlopeLow, s2 = s.lensModelSlopeHigh;
    if (knee == 0.0) return {s.peakPredictionEnabled ? Spacing::kLinear : Spacing::kReciprocal, knee, s1, s2};
    return {s1 > 0.0 ? Spacing::kPiecewise : Spacing::kModelReciprocal, knee, s1, s2};
}

// Rounds half up by truncating v + 0.5. The upper bound is applied last and wins if the two cross.
uint8_t Rounded(double v, uint32_t low, uint32_t high) {
    double r = v + 0.5;
    if (!(r >= static_cast<double>(low))) r = low;  // also NaN
    if (r > static_cast<double>(high)) r = high;
    const uint32_t p = static_cast<uint32_t>(r);
    return static_cast<uint8_t>(p > 255 ? 255 : p);
}

// Restriction modes 1 and 2 trim the list to the fractions' ends.
void Restrict(sSearchSetup& s, uint32_t mode) {
    // Cleared before the mode test, because the hint step in NewStatsSearchPositions runs only
    // when this flag is 0.
    s.restrictionApplied = 0;
    if (mode != 1 && mode != 2) return;
    uint32_t n = s.Count();
    // With fractions set for the same mode, mode 1 gives 128..255 and mode 2 gives 0..102.
    const int from = static_cast<int>(255.0f * s.restrictStart + 0.5f),
              to = static_cast<int>(255.0f * s.restrictEnd + 0.5f);
    if (TrimBetween(s.searchPositions, n, from, to)) {
        s.searchPositionCount = n;
        s.restrictionApplied = 1;
    }
}

// From `start` towards `end` in steps of `step`, never past it, the end
// closing the list.
uint32_t SteppedList(uint8_t* list, int start, int end, int step) {
    // From 10 to 22 by 5 this gives 10, 15, 20, 22. The step must be positive or the loop would
    // not end, and the list needs room for both ends.
    uint32_t n = 0;
    list[n++] = static_cast<uint8_t>(start);
    if (start == end) return n;
    const int dir = end > start ? 1 : -1;
    for (int p = start + dir * step; dir > 0 ? p < end : p > end; p += dir * step) list[n++] = static_cast<uint8_t>(p);
    list[n++] = static_cast<uint8_t>(end);
    return n;
}

}  // namespace

// The floor raises the low end only for old statistics with an orientation other than 4. The scan
// start moves along with the low end.
void DefaultFocusScanRange(sSearchSetup& s, bool newStats, uint8_t dominantOrientation) {
    uint32_t low = s.scanRangeDefaultLow;
    if (!newStats && dominantOrientation != 4 && low < s.scanRangeFloor) low = s.scanRangeFloor;
    s.scanRangeLow = low;
    s.scanStart = low;
}

// Run this after the range is set: startAtLow decides whether ClassicSearchPositions sweeps once
// or wraps around.
void ClampScanStart(sSearchSetup& s) {
    if (s.scanStart < s.scanRangeLow) s.scanStart = s.scanRangeLow;
    if (s.scanStart > s.scanRangeHigh) s.scanStart = s.scanRangeHigh;
    s.startAtLow = s.scanRangeLow == s.scanStart;
}

void RestrictionFractions(sSearchSetup& s, uint32_t mode) {
    s.restrictStart = mode == 1 ? 0.5f : 0.0f;
    s.restrictEnd = mode == 2 ? 0.4f : 1.0f;
}

// Keeps the entries from the one nearest `from` to the one nearest `to`, plus up to two more on
// each side, and reverses the list if `from` lies later in it. For 0, 10, ... 100 with 30 and 60,
// 10..80 remain. When both ends meet at one entry the list is untouched and the result is false.
bool TrimBetween(uint8_t* list, uint32_t& n, int from, int to) {
    if (n == 0) return false;
    auto nearest = [&](int target) {
        uint32_t best = 0;
        for (uint32_t i = 1; i < n; ++i)
            if (abs(list[i] - target) < abs(list[best] - target)) best = i;
        return static_cast<int>(best);
    };
    const int u = nearest(to), v = nearest(from);
    if (u == v) return false;
    uint8_t kept[kMaxSearchPositions];
    uint32_t m = 0;
    const int step = v < u ? 1 : -1;
    // Indexes outside the list are skipped rather than clamped, so no entry is kept twice.
    for (int i = v - 2 * step;; i += step) {
        if (i >= 0 && i < static_cast<int>(n)) kept[m++] = list[i];
        if (i == u + 2 * step) break;
    }
    memcpy(list, kept, m);
    n = m;
    return true;
}

// Fills the existing count of positions, evenly spaced in the Spacing domain, where e is the top,
// g the span and f the start.
void ClassicSearchPositions(sSearchSetup& s, uint32_t restrictionMode) {
    const uint32_t n = s.Count();
    const Spacing t = SpacingOf(s);
    const double e = t.T(s.scanRangeHigh), g = e - t.T(s.scanRangeLow), f = t.T(s.scanStart);
    for (uint32_t i = 0; i < n; ++i) {
        double x;
        if (s.startAtLow) {
            double r = n > 1 ? f + g * i / (n - 1) : f;
            if (r > e) r -= g;
            x = t.Inverse(r);
        } else {
            // Starting inside the range, the sweep wraps from the top to the bottom, and the last
            // point before the wrap may be moved onto the top. Linear 0..100 from 30 with five
            // points gives 30, 50, 70, 100, 10.
            double r = f + g * i / n;
            if (r > e) x = t.Inverse(r - g);
            else if (n > 1 && f + g * i / (n - 1) > e) x = s.scanRangeHigh;
            else x = t.Inverse(r);
        }
        s.searchPositions[i] = Rounded(x, s.scanRangeDefaultLow, s.scanRangeMax);
    }
    Restrict(s, restrictionMode);
}

bool NewStatsSearchPositions(sSearchSetup& s, const sAfStatsLensEntry& lens, const sSearchInputs& in,
                             uint32_t restrictionMode) {
    // Written as a negation so that NaN is refused too, before anything in the setup changes.
    if (!(in.lensStepMicrons > 0.0f)) {
        CLogger::Print("AFDBG CH[%zu]: %f um a lens step: the scan positions stay as they were\n",
                       static_cast<size_t>(in.channel), static_cast<double>(in.lensStepMicrons));
        return false;
    }
    // 1. The cumulative step table, to the first value above 252.
    double x[kMaxSearchPositions];
    // A table step in lens steps: 20 um at 2 um a lens step and gain 1 gives 10, so the table runs
    // 0, 10, ... 250, 255.
    const double inc = static_cast<double>(lens.stepMicrons) / in.lensStepMicrons * lens.Gain();
    uint32_t n = 1;
    x[0] = 0.0;
    for (; n < kMaxSearchPositions; ++n) {
        x[n] = x[n - 1] + inc;
        if (x[n] > 252.0) {
            x[n++] = 255.0;
            break;
        }
    }
    // 2. Through the lens model, scaled so the largest becomes 255.
    const double k = lens.Knee(), sl = lens.Slope();
    double top = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const double v = x[i];
        // Both branches meet at k when v = sl * k. With k = 50 and sl = 2, 100 becomes 50 and 255
        // becomes 205; scaling by 255 / 205 then puts them at 62 and 255.
        x[i] = sl > 0.0 ? (v <= sl * k ? v / sl : v - sl * k + k) : 1.0 - k / (v + 1.0);
        if (i == 0 || x[i] > top) top = x[i];
    }
    for (uint32_t i = 0; i < n; ++i) {
        const double p = top > 0.0 && isfinite(x[i]) ? floor(x[i] * 255.0 / top + 0.5) : 0.0;
        s.searchPositions[i] = static_cast<uint8_t>(p < 0.0 ? 0 : p > 255.0 ? 255 : p);
    }
    s.searchPositionCount = n;
    // Copied before any trimming, so the tensor list keeps the full table whatever the scan is
    // narrowed to.
    memcpy(s.tensorPositions, s.searchPositions, n);
    s.tensorPositionCount = n;
    // 3. Range restriction; 4. a hint's range, when nothing was restricted.
    Restrict(s, restrictionMode);
    if (s.hintRangeActive && !s.restrictionApplied) {
        // A hint is used up here even if its count is out of range or the trim fails; a range
        // restriction leaves it pending.
        s.hintRangeActive = 0;
        const uint32_t c = s.hintPositionCount;
        if (c >= 1 && c <= kMaxHintPositions) {
            uint32_t m = s.Count();
            if (TrimBetween(s.searchPositions, m, s.hintPositions[0], s.hintPositions[c - 1]))
                s.searchPositionCount = m;
        }
    }
    // 5. Low light: a narrow scan about the predicted position.
    if (in.restricted && (!in.tofAF || in.tofMode == 0)) {
        // The scan starts on the lens's side of the prediction. Clamping shortens it near the
        // ends: a prediction of 5 gives 0..20.
        const int p = ClampPos(in.predictedPosition);
        const int low = ClampPos(long{in.predictedPosition} - kNarrowReach),
                  high = ClampPos(long{in.predictedPosition} + kNarrowReach);
        s.searchPositionCount = in.lensPosition < p ? SteppedList(s.searchPositions, low, high, kNarrowStep)
                                                    : SteppedList(s.searchPositions, high, low, kNarrowStep);
    }
    // 6. Time of flight: a scan between its bounds, or its target at once.
    if (in.tofAF) {
        const int t = in.tofPositions[0], u = in.tofPositions[1], l = in.tofPositions[2], L = in.lensPosition;
        const bool rising = L < t;
        if (in.tofMode == 1 || in.tofScanFlags[0]) {
            int start, end;
            if (!in.tofScanFlags[0] && !in.tofScanFlags[1]) {
                start = rising ? l : u, end = rising ? u : l;
            } else {
                // Starts a fifth of the way from the lens to the nearer bound: rising from 50 with
                // a bound of 100 gives 60. tofScanStart records this value even if the start is
                // then moved to the end.
                start = ClampPos(rising ? L + (l - L) / 5 : L + (u - L) / 5);
                s.tofScanStart = static_cast<float>(start);
                end = in.tofScanFlags[0] ? t : rising ? u : l;
            }
            // A start already past the end in the scan's direction goes
            // straight to the end.
            if (rising ? start > end : start < end) start = end;
            s.searchPositionCount = SteppedList(s.searchPositions, start, end, kTofStep);
        } else if (in.tofMode == 2) {
            // Mode 2 without the first flag goes straight to the target; mode 0 without it keeps
            // the list built so far.
            s.searchPositions[0] = static_cast<uint8_t>(t);
            s.searchPositionCount = 1;
        }
    }
    // 7. The list, when asked for.
    if (in.debug) {
        CLogger::Print("AFDBG CH[%zu]: RCBAF SCAN_COUNT=[%d]\n", static_cast<size_t>(in.channel),
                       static_cast<int>(s.Count()));
        for (uint32_t i = 0; i < s.Count(); ++i)
            CLogger::Print("AFDBG CH[%zu]: RCBAF SCAN_POS[%2d]=[%3d]\n", static_cast<size_t>(in.channel),
                           static_cast<int>(i), s.searchPositions[i]);
    }
    return true;
}

uint16_t MatrixDefaultPosition(float a, float b, float c, float gz) {
    // With a = 2, b = 60, c = 50 and gz = 1 this is 10 + 60 + 2 = 72.
    const double v = (static_cast<double>(b) - c) * 0.5 * (static_cast<double>(gz) + 1.0) + b + a;
    const double r = floor(v + 0.5);
    // Negative, huge or NaN: as an unsigned value 127 or more.
    if (!(r >= 0.0 && r < 127.0)) return 42;
    return static_cast<uint16_t>(r);
}

}  // namespace affilter

namespace affilter {

// Maps min..max linearly onto 0..255; 100 in 0..1000 gives 26. The result is not clamped, so a
// position outside the range gives a code outside 0..255. On failure *code is left alone.
bool SlaveFocusCode(int32_t position, int32_t min, int32_t max, int32_t* code) {
    const int64_t range = int64_t{max} - min;
    if (range <= 0) {
        CLogger::Print("AF slave: focus range %d..%d um: no code\n", static_cast<int>(min), static_cast<int>(max));
        return false;
    }
    *code =
        static_cast<int32_t>(static_cast<double>(int64_t{position} - min) * 255.0 / static_cast<double>(range) + 0.5);
    return true;
}

bool SlaveScanList(int32_t position, int32_t far, int32_t near, int32_t min, int32_t max, sSlaveScan* out) {
    int32_t c, cf, cn;
    if (!out || !SlaveFocusCode(position, min, max, &c) || !SlaveFocusCode(far, min, max, &cf) ||
        !SlaveFocusCode(near, min, max, &cn))
        return false;
    // Stored before the centre is moved, so it can differ from the centre of the list.
    out->code = c;
    auto steps = [](int64_t d) {
        // Rounds up to whole steps of 16 and keeps 1 to 6 on each side, so the list has at most 13
        // entries. A code of 128 with 170 and 120 as its limits gives three above and one below:
        // 112..176.
        const int64_t n = d > 0 ? (d + 15) / 16 : 0;
        return static_cast<int32_t>(n < 1 ? 1 : n > 6 ? 6 : n);
    };
    int32_t above = steps(int64_t{cf} - c), below = steps(int64_t{c} - cn);
    // Moving the centre to 16 or 239 makes its single outer step land exactly on 0 or 255.
    if (c < 16) c = 16, below = 1;
    else if (c >= 240) c = 239, above = 1;
    out->count = 0;
    for (int32_t k = -below; k <= above; ++k) {
        const int32_t v = c + 16 * k;
        out->positions[out->count++] = static_cast<uint8_t>(v > 254 ? 255 : v < 0 ? 0 : v);
    }
    return true;
}

}  // namespace affilter

namespace affilter {

bool ScanStepsOf(const int16_t um[3], float lensStepMicrons, int16_t steps[3], uint64_t channel) {
    if (!(lensStepMicrons > 0.0f)) {
        CLogger::Print("AFDBG CH[%zu]: %f um a lens step: the scan steps stay %d, %d, %d\n",
                       static_cast<size_t>(channel), static_cast<double>(lensStepMicrons), steps[0], steps[1],
                       steps[2]);
        return false;
    }
    for (unsigned i = 0; i < 3; ++i) {
        // The order is reversed: steps[0] comes from um[2]. At 1.5 um a lens step, 40, 20, 10
        // becomes 6, 13, 26, and the last is then capped at 25.
        double v = static_cast<double>(um[2 - i]) / lensStepMicrons;
        // Clamped before the cast, since converting a double outside the int16_t range is
        // undefined.
        if (v > 32767.0) v = 32767.0;
        if (v < -32768.0) v = -32768.0;
        steps[i] = static_cast<int16_t>(v);
    }
    if (steps[2] > 25) steps[2] = 25;
    return true;
}

}  // namespace affilter
