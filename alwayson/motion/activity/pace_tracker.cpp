/*
 * Filters step intervals by pace and averages the accepted ones into a pace and a cadence. update
 * screens an interval and pushes it to the recent ring, then judge accepts it, holds it back as
 * pending or restarts the run. State, pending count and both rings must change together, since
 * accept uses the pending count to pick entries from the recent ring.
 */
#include "alwayson/motion/activity/pace_tracker.h"

#include <math.h>

namespace {

constexpr float kShortDistance = 0.04f, kSlowestPace = 1.31f, kTolerance = 0.1f, kQuiet = 0.25f;
constexpr int32_t kShortLimit = 2;
constexpr uint32_t kPendingLimit = 4;
enum : int32_t { kIdle, kCollecting, kTracking };

// Two steps of at least half the tolerance in one direction.
bool trend(float x0, float x1, float x2, float t) {
    if (fabsf(x2 - x1) < t / 2 || fabsf(x1 - x0) < t / 2) return false;
    return (x1 - x0) * (x2 - x1) > 0;
}

}  // namespace

// Out of a run: forget the intervals. Already idle: the outputs survive one
// more such reset, then clear.
void MtqPaceTracker::reset() {
    // Leaving a run sets the countdown to 2. The next reset lowers it to 1, and the one after that
    // clears the outputs.
    if (state != kIdle) {
        pending = 0;
        accepted.clear();
        recent.clear();
        state = kIdle;
        clearCountdown = 2;
        return;
    }
    if (clearCountdown < 2) pace = cadence = 0;
    if (clearCountdown > 0) --clearCountdown;
}

void MtqPaceTracker::update(int32_t steps, float duration, float distance) {
    // Written as a negation so that a NaN distance also counts as short. The third short interval
    // in a row resets.
    if (!(distance >= kShortDistance)) {
        if (shortCount++ >= kShortLimit) reset();
        return;
    }
    shortCount = 0;
    if (state == kIdle) state = kCollecting;
    if (pending >= kPendingLimit) {
        reset();
        return;
    }
    const float p = duration / distance;
    if (!(p <= kSlowestPace)) return;  // too slow, or not a number
    // The tolerance is 0.1 s/m until tracking, then a tenth of the tracked pace, so 0.06 at 0.6
    // s/m.
    const float t = state == kTracking ? kTolerance * pace : kTolerance;
    // Taken before the push, so mean and spread describe the earlier intervals. With fewer than
    // four, the spread is set to t, which fails the quiet test.
    recent.means();
    const float m = recent.mean[3];
    const float spread = recent.count == 4 ? sqrtf(recent.variance[3]) : t;
    recent.push({duration, static_cast<float>(steps), distance, p});
    judge(p, t, spread, m);
}

void MtqPaceTracker::judge(float p, float t, float spread, float m) {
    const uint32_t n = recent.count, r = pending;
    if (n == 1) {
        pending = r + 1;
        return;
    }
    if (n == 2) {
        if (fabsf(recent[1].pace - recent[0].pace) < t) accept();
        return;
    }
    const float a = recent[n - 3].pace, b = recent[n - 2].pace, c = p, o = recent[0].pace;
    if (r >= 1) {
        if (spread < kQuiet * t && fabsf(p - m) < kQuiet * t) return accept();
        if (trend(a, b, c, t)) {
            if (r == 1) {
                pending = 2;
                return;
            }
            if (trend(o, b, c, t) && !trend(a, pace, c, t)) return restart();
        }
        // Clearing pending first drops the held intervals as outliers. With t at 0.06, paces 0.60,
        // 0.75, 0.61 lose the 0.75.
        if (fabsf(c - pace) < t || (r == 1 && fabsf(c - a) < t)) {
            pending = 0;
            return accept();
        }
    }
    if (fabsf(c - b) >= t) return addPending(r);
    if (r == 0) return accept();
    if (r == 1) {
        pending = 2;
        return;
    }
    // Three agreeing paces away from the tracked one are a new level: while tracking 0.60, the
    // third 0.80 in a row restarts there.
    const bool agree = fabsf(a - b) < t && fabsf(b - c) < t && fabsf(a - c) < t;
    if (trend(o, a, b, t) || agree) return restart();
    if (state == kTracking && r < kPendingLimit) return addPending(r);
    restart();
}

void MtqPaceTracker::addPending(uint32_t r) {
    pending = r + 1;
    if (pending >= kPendingLimit) reset();
}

void MtqPaceTracker::restart() {
    // Copied first, because reset empties the ring.
    const MtqPaceInterval newest = recent[recent.count - 1u];
    reset();
    recent.push(newest);
    accept();
}

void MtqPaceTracker::accept() {
    const uint32_t take = pending + 1 < recent.count ? pending + 1 : recent.count;
    for (uint32_t i = recent.count - take; i < recent.count; ++i) accepted.push(recent[i]);
    if (accepted.count) {
        const float* mean = accepted.means();
        const float d = mean[0], s = mean[1], x = mean[2];
        const bool usable = x > kShortDistance && d > kShortDistance && s > kShortDistance;
        // Ratios of means, so longer intervals weigh more than in an average of paces.
        cadence = usable ? s / d : 0.0f;
        pace = usable ? d / x : 0.0f;
    }
    state = kTracking;
    pending = 0;
}
