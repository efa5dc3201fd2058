/*
 * Counts the centimetres climbed on foot, one step record time after another. Each time is looked
 * up in the history, then moves the slow baseline, the climb state and the walk state; the gain
 * comes last because it reads all three. Height above the baseline is credited at once during a
 * walked climb, or gathered as pending otherwise. The previous values are stored at the end, since
 * the states compare against them.
 */
#include "alwayson/motion/elevation/elevation_gain.h"

#include <math.h>

namespace {
constexpr float kBaselineShare = 0.006871376f;
}  // namespace

void MtqElevationGain::update(const MtqElevationHistory& history, uint64_t t) {
    queue.push(t);
    // A time the history cannot answer yet stays at the front and is tried again at the next
    // update, so times are handled in order.
    while (queue.count && step(history, queue[0])) {
        queue.head = uint16_t(queue.slot(1));
        --queue.count;
    }
}

bool MtqElevationGain::step(const MtqElevationHistory& history, uint64_t t) {
    float h;
    uint32_t k;
    uint64_t tk;
    if (!history.altitudeAt(t, &h) || !history.stepsAt(t, &k, &tk)) return false;
    if (!initialised) {
        baseline = previousBaseline = previousAltitude = h;
        previousSteps = k;
        climbStart = climbLatest = h;
        climbStartTime = t;
        walkReference = {h, h, k, t};
        initialised = 1;
    }
    // Closes about 0.7 % of the gap per step: 10 m above the baseline lifts it by 0.069 m.
    baseline = previousBaseline + (h - previousBaseline) * kBaselineShare;
    climbState(t, h);
    walkState(history, t, h, k, tk);
    climbRate = 0;
    const double seconds = double(int64_t(t - climbStartTime)) * 1e-6;
    if (h - climbStart > 0 && seconds > 0 && climb == 1) climbRate = uint32_t((h - climbStart) * 100 / seconds);
    gainStep(t, h);
    if (pending > 0) {
        // Pending height that never passes 2 m is credited at the twelfth step in a row that finds
        // it above 0.
        if (pendingCount++ >= 11) {
            gain += uint32_t(int32_t(pending * 100));
            pending = 0;
            pendingCount = 0;
        }
    } else {
        pendingCount = 0;
    }
    previousAltitude = h;
    previousSteps = k;
    previousBaseline = baseline;
    return true;
}

// Climb 1 is rising, 0 undecided, -1 not rising. Level altitude keeps a climb going, and a fall
// makes it undecided. Four steps in a row without a rise lead to -1, from where two rises are
// needed to reach 1 again.
void MtqElevationGain::climbState(uint64_t t, float h) {
    const bool rise = h > previousAltitude;
    if (climb == 1) {
        if (previousAltitude > h) {
            ++falls;
            ++nonRises;
            climb = 0;
            rises = 0;
        } else {
            falls = nonRises = 0;
            climbLatest = h;
        }
    } else if (climb == 0) {
        if (rise) {
            ++rises;
            nonRises = 0;
            climb = 1;
            climbStartTime = t;
            climbStart = climbLatest = h;
            falls = 0;
        } else {
            rises = 0;
            if (nonRises++ >= 3) {
                climb = -1;
                falls = 0;
                // More than 1 m below the last climb's height, the baseline jumps down at once;
                // otherwise the next ascent would first have to make up for its slow drift.
                if (climbLatest - 1.0f > h) rebase(h);
            }
        }
    } else {
        if (rise) {
            ++falls;
            climb = 0;
            nonRises = 0;
        } else {
            falls = 0;
            if (climbLatest - 1.0f > h) rebase(h);
        }
    }
}

void MtqElevationGain::walkState(const MtqElevationHistory& history, uint64_t t, float h, uint32_t k, uint64_t tk) {
    const bool changed = k != previousSteps;
    if (walking == 0) {
        if (!changed) {
            walkStarts = 0;
            return;
        }
        ++walkStarts;
        walking = 1;
        float v = h;
        if (tk != t && !history.altitudeAt(tk, &v)) v = h;
        const bool climbed = v >= walkReference.altitude && v - walkReference.altitude > 2.0f;
        // Height gained without steps, as in a lift, is not credited. If the walk paused at 10 m
        // and resumes at 13 m, the baseline moves to 13 m.
        if (walkReference.time < tk && (climbed || fabsf(baseline - walkReference.baseline) > 2.0f)) rebase(v);
        walkReference = {h, baseline, k, t};
        walkStops = 0;
    } else if (!changed) {
        walking = 0;
        walkStarts = 0;
    } else {
        walkStops = 0;
        walkReference = {h, baseline, k, t};
    }
}

void MtqElevationGain::gainStep(uint64_t t, float h) {
    if (climb == 1) {
        // With the baseline at 10 m, 12.3 m credits 230 cm plus anything pending, and the baseline
        // moves to 12.3 m.
        if (h > baseline + 2.0f && walking == 1) {
            gain += uint32_t(int32_t((h - baseline) * 100)) + uint32_t(int32_t(pending * 100));
            pending = 0;
            baseline = previousBaseline = h;
            armed = 1;
            climbStartTime = t;
            climbStart = h;
        }
        return;
    }
    // Armed only by a credited walking climb and cleared by rebase, so pending height can only
    // follow such a climb.
    if (!(h > baseline + 1.0f && armed)) return;
    if (walking == 1 || fabsf(walkReference.altitude - h) < 2.0f) addPending(h);
    else rebase(h);
}

void MtqElevationGain::addPending(float h) {
    pending += h - baseline;
    if (pending > 2.0f) {
        gain += uint32_t(int32_t(pending * 100));
        pending = 0;
    }
    baseline = previousBaseline = h;
}
