/*
 * Keeps recent net altitudes, smoothed altitudes and step entries in small rings and answers for a
 * given time from them. Each push adds a net altitude and a step entry, and smooths once four
 * altitudes are held. A smoothed value carries the time of the second oldest of the four, so it
 * trails the newest by two outputs. Both lookups rely on times that grow along a ring.
 */
#include "alwayson/motion/elevation/elevation_history.h"

#include <math.h>

#include "alwayson/motion/core/binary_log.h"

namespace {
constexpr uint64_t kStale = 500'000;
}  // namespace

bool MtqElevationHistory::altitudeAt(uint64_t t, float* m) const {
    if (smoothed.count == 0) return false;
    const MtqAltitudeEntry& newest = smoothed[smoothed.count - 1u];
    // With the newest entry at 10.0 s, a query for 10.5 s still gets its value and a later one
    // fails.
    if (newest.time + kStale < t) return false;
    if (t >= newest.time) {
        *m = newest.metres;
        return true;
    }
    if (t <= smoothed[0].time) {
        *m = smoothed[0].metres;
        return true;
    }
    for (uint32_t i = 1; i < smoothed.count; ++i) {
        const MtqAltitudeEntry &a = smoothed[i - 1], &b = smoothed[i];
        // The first entry not before t ends the search. The checks above and the entries passed
        // over put a.time strictly before t, so the divisor below is not zero. Between 10 m at 2 s
        // and 12 m at 4 s, 2.5 s gives 10.5 m.
        if (t > b.time) continue;
        const float share = float(double(t - a.time) / double(b.time - a.time));
        *m = a.metres + (b.metres - a.metres) * share;
        return true;
    }
    *m = newest.metres;
    return true;
}

bool MtqElevationHistory::stepsAt(uint64_t t, uint32_t* out, uint64_t* time) const {
    if (steps.count == 0) return false;
    const MtqStepEntry& newest = steps[steps.count - 1u];
    if (newest.time + kStale < t) return false;
    uint64_t at = 0;
    const MtqStepEntry& oldest = steps[0];
    // Before the oldest bout began, its own steps are taken off: a total of 120 with 20 since the
    // start gives 100.
    if (oldest.time >= t && oldest.firstStep - 1 >= t) {
        *out = oldest.total - oldest.since;
        at = oldest.firstStep;
    } else if (newest.time <= t) {
        *out = newest.total;
        at = newest.firstStep;
    } else {
        *out = newest.total;
        at = newest.firstStep;
        for (uint32_t i = 0; i < steps.count; ++i) {
            const MtqStepEntry& e = steps[i];
            if (!(e.boutEnd > t)) continue;
            *out = e.total;
            at = e.firstStep;
            const uint32_t n = e.since;
            const bool spans = n > 1 && e.boutEnd > e.firstStep && e.firstStep != 0;
            // n steps have n - 1 intervals between first and last, so the span is stretched to n
            // intervals. For 11 steps over 10 s it is 11 s, and 3 s before the end 3 steps are
            // still to come: the result is the total less 3.
            const double span = spans ? double(e.boutEnd - e.firstStep) * n / (n - 1) : 0.0;
            if (n != 0 && span != 0) {
                if (e.firstStep > t) *out = e.total - n;
                else *out = e.total - uint32_t(double(e.boutEnd - t) * n / span);
            }
            break;
        }
    }
    if (time) *time = at;
    return true;
}

void MtqElevationHistory::push(const MtqStepEntry& entry, float net, uint64_t outputTime) {
    if (!skipChecks) {
        // An equal time also clears the ring, as when no new filter output came between two step
        // records. Smoothing then waits for four new altitudes, while the smoothed ring keeps its
        // values.
        if (buffer.count && buffer[buffer.count - 1u].time >= outputTime) {
            uint32_t* w = MtqBinaryLog::reserve(2);
            MtqBinaryLog::putU64(w, outputTime);
            MtqBinaryLog::commit(MTQ_FORMAT("fElevationBuffer timestamp did not move forward, timestamp, %llu"));
            buffer.clear();
        }
        if (steps.count && steps[steps.count - 1u].time >= entry.time) {
            uint32_t* w = MtqBinaryLog::reserve(2);
            MtqBinaryLog::putU64(w, entry.time);
            MtqBinaryLog::commit(MTQ_FORMAT("fStepHistory timestamp did not move forward, timestamp, %llu"));
            steps.clear();
        }
    }
    steps.push(entry);
    buffer.push({net, outputTime});
    skipChecks = 0;
    if (buffer.full()) smooth();
}

void MtqElevationHistory::smooth() {
    const MtqAltitudeEntry &e0 = buffer[0], &e1 = buffer[1], &e2 = buffer[2], &e3 = buffer[3];
    float base;
    double baseTime;
    // Without an earlier smoothed value, the line starts at the midpoint of the two oldest
    // entries.
    if (firstSmoothing) {
        base = (e0.metres + e1.metres) / 2;
        baseTime = (double(e0.time) + double(e1.time)) / 2;
    } else {
        base = smoothed[smoothed.count - 1u].metres;
        baseTime = double(smoothed[smoothed.count - 1u].time);
    }
    const float values[4] = {e0.metres, e1.metres, e2.metres, e3.metres};
    float sum = 0, hi = values[0], lo = values[0];
    for (float v : values) {
        sum += v;
        hi = fmaxf(hi, v);
        lo = fminf(lo, v);
    }
    // The mean without the largest and smallest value: 10, 11, 12 and 20 give 11.5, so one outlier
    // has no pull.
    const float m = (sum - hi - lo) / 2;
    const double toward = (double(e1.time) + double(e2.time)) / 2 - baseTime;
    // Reads the line from the base to m, placed midway between e1 and e2, at e1's time. With
    // entries 1 s apart the share is 1/2 the first time and 2/3 afterwards.
    const float share = toward != 0 ? float((double(e1.time) - baseTime) / toward) : 0.0f;
    smoothed.push({base + (m - base) * share, e1.time});
    firstSmoothing = 0;
}

float MtqElevationHistory::extreme(int direction) const {
    float x = buffer.count ? buffer[0].metres : 0.0f;
    for (uint32_t i = 1; i < buffer.count; ++i)
        x = direction > 0 ? fmaxf(x, buffer[i].metres) : fminf(x, buffer[i].metres);
    return x;
}
