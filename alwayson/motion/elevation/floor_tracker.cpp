/*
 * Turns smoothed altitudes and step counts into whole floors climbed or descended. pass takes the
 * queued record times oldest first and compares two altitudes, which either starts an excursion or
 * hands the record to period to continue, reverse or end it. evaluate decides whether the height
 * was walked, finish picks the height to credit, and count turns it into floors plus a remainder
 * kept for the next excursion. addAltitude separately feeds the noise window that start and period
 * consult.
 */
#include "alwayson/motion/elevation/floor_tracker.h"

#include <math.h>

namespace {

constexpr float kPeriodSeconds = 2.56f;
// In microseconds: two, four and three periods of 2.56 s.
constexpr uint64_t kBack = 5'120'000, kFarBack = 10'240'000, kStallBack = 7'680'000;

// Sorts the 15 pairwise slopes in descending order and returns the middle one, so a single stray
// altitude cannot set the result. It reads six entries, so the window must be full.
float slopeMedian(const MtqRing<float, 6>& w) {
    float s[15];
    int n = 0;
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t j = 1; j <= 5 - i; ++j) s[n++] = (w[i + j] - w[i]) / float(j);
    for (int i = 1; i < n; ++i)
        for (int k = i; k > 0 && s[k] > s[k - 1]; --k) {
            float x = s[k];
            s[k] = s[k - 1];
            s[k - 1] = x;
        }
    return s[7];
}

}  // namespace

void MtqFloorTracker::clearWindows() {
    altitudes.clear();
    noise.clear();
}

void MtqFloorTracker::addAltitude(float h) {
    // The first altitude fills both windows, which gives slopeMedian its six entries and a first
    // slope of 0.
    if (altitudes.count == 0) {
        for (int i = 0; i < 6; ++i) altitudes.push(h);
        for (int i = 0; i < 15; ++i) noise.push(0);
    }
    altitudes.push(h);
    noise.push(3.0f * fabsf(slopeMedian(altitudes)));
}

bool MtqFloorTracker::isNoisy() const {
    if (noise.count == 0) return false;
    float most = noise[0];
    for (uint32_t i = 1; i < noise.count; ++i) most = fmaxf(most, noise[i]);
    return most > 1.2f;
}

void MtqFloorTracker::start(uint32_t k, int8_t d, float h0) {
    direction = d;
    stalls = 0;
    // When pass starts an excursion, these two periods are the 5.12 s between the altitudes at tB
    // and tA.
    periods = 2;
    startAltitude = h0;
    startSteps = k;
    noisy = isNoisy();
    if (alarm) alarm(alarmContext, 20);
}

float MtqFloorTracker::evaluate(uint32_t k, float h) {
    const float delta = h - startAltitude;
    if (periods < 5 && noisy) flags |= kMtqElevationNoisyStart;
    if (fabsf(delta) < 2.0f) flags |= kMtqElevationTooLow;
    // The unsigned difference survives a wrap of the step counter. A delta of 0 gives infinity or
    // NaN here, but the too-low flag already forces a result of 0.
    const float perMetre = float(int32_t(k - startSteps)) / delta;
    const float speed = delta / (float(periods) * kPeriodSeconds);
    const float least = delta >= 0 ? 2.73f : 3.3f;
    if (fabsf(perMetre) < least) flags |= kMtqElevationFewSteps;
    if (fabsf(speed) < 0.12f) flags |= kMtqElevationTooSlow;
    // Few-steps and too-slow are left out because the return condition tests those limits afresh.
    // A blocking bit already in flags refuses this height too.
    const uint16_t blocking = kMtqElevationNoisyStart | kMtqElevationTooLow | kMtqElevationBlocked |
                              kMtqElevationRecentMotion | kMtqElevationOtherMode;
    if (fabsf(perMetre) > least && fabsf(speed) > 0.12f && !(flags & blocking)) return fabsf(delta);
    return 0;
}

void MtqFloorTracker::count(float e, uint32_t& floors, float& remainder) {
    if (e >= kMtqFloorMetres) {
        const uint32_t n = uint32_t(floorf(e / kMtqFloorMetres));
        floors += n;
        e -= float(n) * kMtqFloorMetres;
        if (e <= kMtqFloorMetres / 2) {
            remainder += e;
            if (remainder > kMtqFloorMetres) {
                remainder -= kMtqFloorMetres;
                ++floors;
            }
            return;
        }
    }
    if (!(e > 0)) return;
    // This amounts to remainder + e > 0. With remainder 1.0 and e = 2.5 the floor is 0.9 m short,
    // so it is counted and the remainder drops to 0.1; a negative remainder is height owed by
    // later excursions.
    if (remainder - (kMtqFloorMetres - e) > -kMtqFloorMetres) {
        ++floors;
        remainder -= kMtqFloorMetres - e;
    } else {
        remainder += e;
    }
}

void MtqFloorTracker::finish(uint32_t k, float h) {
    float e = evaluate(k, h);
    float& best = direction >= 0 ? bestUp : bestDown;
    bool counting = true;
    // The end reading may fail the tests although an earlier period passed, so the best height
    // seen stands in; with none, nothing is counted.
    if (e <= best) {
        e = best;
        counting = best > 0;
    }
    if (counting) {
        if (direction >= 0) count(e, floorsUp, remainderUp);
        else count(e, floorsDown, remainderDown);
    }
    best = 0;
    periods = 0;
    if (fabsf(h - startAltitude) > 2.0f && alarm) alarm(alarmContext, 21);
}

void MtqFloorTracker::pass(const MtqElevationHistory& history) {
    if (queue.count == 0) return;
    const uint64_t t0 = queue[0];
    const uint64_t tA = t0 - kBack, tB = t0 - kFarBack;
    while (queue.count) {
        const uint64_t t = queue[0];
        float a, b;
        uint32_t k;
        if (!history.altitudeAt(t, &a) || !history.altitudeAt(tA, &b) || !history.stepsAt(tA, &k)) return;
        const float d = a - b;
        if (direction != 0) {
            period(history, t, d, k, b);
        } else {
            if (idle++ >= 22) remainderUp = remainderDown = 0;
            float c = 0;
            if (!history.altitudeAt(tB, &c)) c = 0;
            if (d > 0.75f) start(k, 1, c);
            else if (d < -0.75f) start(k, -1, c);
        }
        // A record is removed only once handled; the return above leaves it queued when the
        // history cannot answer for its times.
        queue.head = uint16_t(queue.slot(1));
        --queue.count;
    }
}

void MtqFloorTracker::period(const MtqElevationHistory& history, uint64_t t, float d, uint32_t k, float b) {
    ++periods;
    const bool continuing = (direction == 1 && d > 0.5f) || (direction == -1 && d < -0.5f);
    const bool reversal = (direction == 1 && d < -0.75f) || (direction == -1 && d > 0.75f);
    if (continuing) {
        if (isNoisy()) noisy = 1;
        stalls = 0;
        const float e = evaluate(k, b);
        float& best = direction == 1 ? bestUp : bestDown;
        if (e > kMtqFloorMetres && e > best) best = e;
    } else if (reversal) {
        const float x = history.extreme(direction);
        // The turning height ends the old excursion and starts the new one. finish must run first,
        // because start overwrites the direction, altitude and steps it reads.
        finish(k, x);
        remainderUp = remainderDown = 0;
        start(k, int8_t(-direction), x);
    } else if (stalls++ >= 2) {
        // The third stalled record in a row ends the excursion, and those three periods are taken
        // off so that they do not lower its speed.
        periods -= 3;
        uint32_t k2 = k;
        if (!history.stepsAt(t - kStallBack, &k2)) k2 = k;
        finish(k2, b);
        direction = 0;
        idle = 0;
    }
}
