/*
 * Cuts a stream of attitude records into step cycles and sends a gait record when a cycle and the
 * one before it pass all the checks. Each record is projected onto down, filtered around a centre
 * 2.75 s back and, once the rings are full, examined for crossings. An upward crossing opens a
 * cycle, a downward one divides it and the next upward one completes it and takes its
 * measurements. Evaluation waits until the following downward swing is confirmed. The rings and
 * the state carry over between calls, so records must come in time order, 10 ms apart.
 */
#include "alwayson/motion/activity/youth_fitness.h"

#include <math.h>
#include <string.h>

#include "alwayson/motion/core/little_endian.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kG = 9.80665f;
// Crossings are taken at plus and minus this level and not at 0, so a small wobble around 0
// triggers neither direction.
constexpr float kLevel = 0.0075f;
// Over the 33 points the cosine sums to 1, as both ends count, so the weights sum to 33 x 0.54 -
// 0.46 = 17.36. It must change along with kPairWindow.
constexpr float kWindowNorm = 0.057603687f;  // 1 / the sum of the 33 window weights
constexpr uint32_t kPairWindow = 33, kCentre = 128;
constexpr uint64_t kCentreDelay = 2'750'000;  // µs: the ring's centre and the window's lie that far back

// In all three tables the first coefficient is the constant term, and the others follow the order
// of the input arrays in evaluate.
constexpr float kSymmetry[4] = {0.00663f, -0.0429f, -0.00816f, 0.0144f};
constexpr float kTiming[7] = {31.9383f, -21.7837f, 5.1974f, 5.1881f, 16.8743f, -18.3271f, -7.4609f};
constexpr float kSizeGroups[4][11] = {
    {2.22868f, -0.0563508f, -0.71878f, 0.66334f, 3.75486f, 18.3762f, 0.398238f, -1.24502f, 2.53576f, 1.51481f,
     0.551681f},
    {-0.555488f, -0.0244942f, -0.173672f, 0.222032f, 6.95173f, -11.9061f, 5.68327f, -1.58373f, -1.62436f, 1.0425f,
     -0.0357181f},
    {-1.83003f, -0.000932051f, 0.0390435f, 0.057648f, 8.48325f, -15.2689f, 1.74495f, -1.50251f, -1.65143f, 0.370059f,
     -0.077472f},
    {-2.64332f, -0.0113158f, 0.0502172f, 0.0542282f, 4.85605f, 2.20678f, 0.574476f, -0.970309f, 0.58637f, -0.347886f,
     0.193002f},
};

float dotN(const float* a, const float* b, int n) {
    float s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// e^z / (1 + e^z), written so that a large |z| gives 0 or 1, not inf / inf.
float logistic(float z) { return 1.0f / (1.0f + expf(-z)); }

// The difference is taken in integers first, as a float cannot hold large microsecond times
// exactly. The signed cast makes a reversed pair negative instead of huge.
float seconds(uint64_t later, uint64_t earlier) { return float(int64_t(later - earlier)) * 1e-6f; }

// Relative change against the previous cycle's value, in percent of the pair's mean.
float change(float x, float previous) { return 100.0f * 2.0f * (x - previous) / (x + previous); }

// Near 0 the quotient would be 0 / 0, so its limit is used; the filter's centre tap depends on
// this.
float sinc(float x) { return fabsf(x) <= 1e-4f ? 1.0f : sinf(x) / x; }

void countFailure(uint8_t& counter) {
    if (counter < 255) ++counter;
}

}  // namespace

// The rings and failure counts are not part of the state and survive.
void MtqYouthFitnessFilter::clear() {
    state = {};
    state.first = 1;
}

float MtqYouthFitnessFilter::cadence() const {
    if (!cadences_.full()) return 0;
    float a = cadences_[0], b = cadences_[1], c = cadences_[2];
    // Written as a negated test so that a NaN is refused too.
    if (!(a > 0 && b > 0 && c > 0)) return 0;
    // The median without sorting: 1.8, 2.4, 2.0 gives max(1.8, min(2.4, 2.0)) = 2.0.
    return fmaxf(fminf(a, b), fminf(fmaxf(a, b), c));
}

// The cutoff fc is a fraction of the sample rate. Dividing by the sum of the weights keeps a
// constant input unchanged at any cutoff.
float MtqYouthFitnessFilter::lowPass(float fc) const {
    float sum = 0, weights = 0;
    for (int k = -int(kCentre); k <= int(kCentre); ++k) {
        // The Hamming window over the 257 taps, its peak on the centre.
        float w =
            (0.54f - 0.46f * cosf(float(k + int(kCentre)) * 2.0f * kPi / 256.0f)) * sinc(2.0f * kPi * fc * float(k));
        sum += w * vertical[uint32_t(int(kCentre) + k)];
        weights += w;
    }
    return weights == 0 ? 0.0f : sum / weights;
}

void MtqYouthFitnessFilter::process(const MtqAttitudeRecord& record) {
    MtqVec3 d = mtq::downInDevice(record.attitude);
    float wv = mtq::dot(d, record.rate);
    float wh = mtq::norm(mtq::difference(record.rate, mtq::scaled(d, wv)));
    float c = cadence();
    vertical.push(mtq::dot(d, record.userAcceleration));
    pairs.push({wh, wv});
    if (!vertical.full() || !pairs.full()) return;
    float h = 0, v = 0;
    // The window covers the oldest pairs, not the newest, so that its middle falls at the same
    // moment as the centre of the vertical ring.
    for (uint32_t i = 0; i < kPairWindow; ++i) {
        float w = 0.54f - 0.46f * cosf(float(i) * 2.0f * kPi / 32.0f);
        h += w * pairs[i].horizontal;
        v += w * pairs[i].vertical;
    }
    h *= kWindowNorm;
    v *= kWindowNorm;
    // The factor 0.01 is the sample spacing in seconds. A cadence of 2 gives cutoffs of 4.5 Hz and
    // 2.5 Hz, passed as 0.045 and 0.025.
    cycles.push({record.timestamp - kCentreDelay, vertical[kCentre], lowPass(c * 2.25f * 0.01f),
                 lowPass(c * 1.25f * 0.01f), v});
    if (!cycles.full()) return;
    // This comes after the pushes, so the rings stay filled and detection can resume as soon as a
    // cadence returns.
    if (c == 0) {
        clear();
        return;
    }
    crossingStep(h, c);
}

void MtqYouthFitnessFilter::crossingStep(float h, float c) {
    MtqYouthState& s = state;
    const MtqYouthCycleEntry& older = cycles[cycles.count - 2u];
    const MtqYouthCycleEntry& newer = cycles[cycles.count - 1u];
    float x0 = older.l1, x1 = newer.l1;
    s.runningMaximum = fmaxf(s.runningMaximum, x1);
    s.runningMinimum = fminf(s.runningMinimum, x1);
    s.runningRotation = fmaxf(s.runningRotation, h);
    if ((x0 < 0) != (x1 < 0) && x0 != x1) {
        // Interpolates the time of the zero crossing: from -0.01 to 0.03 over 10 ms it lies 2.5 ms
        // after the older entry. It is kept in the state because the level may be reached some
        // entries later.
        double t0 = double(older.time), t1 = double(newer.time);
        s.crossing = uint64_t(t0 + double(x0) * (t1 - t0) / double(x0 - x1));
    }
    bool up = x1 >= kLevel && x0 < kLevel;
    bool down = x1 < -kLevel && x0 >= -kLevel;
    int64_t dt = int64_t(newer.time - s.reference);
    if (s.armed) armedStep(up, dt, x1 - x0);
    else idleStep(up, down, dt, newer.time, h, c);
}

void MtqYouthFitnessFilter::armedStep(bool up, int64_t dt, float rise) {
    MtqYouthState& s = state;
    // An upward crossing this soon means the downward one was a flicker, so it is undone and the
    // earlier reference put back.
    if (up && (dt < 100'000 || (dt < 200'000 && rise > 0.005f && s.runningMinimum > -0.1f))) {
        s.armed = 0;
        s.active = 0;
        s.reference = s.savedReference;
        return;
    }
    // The swing counts as real after 195 ms, or sooner if it dips below -0.1.
    if (dt <= 194'999 && s.runningMinimum >= -0.1f) return;
    s.armed = 0;
    if (s.pending) {
        s.pending = 0;
        // The peak since the last reset must exceed a quarter of the stored one, 0.075 against
        // 0.3; otherwise the completed cycle is not evaluated and begin stays where it was.
        if (s.runningMaximum / s.storedMaximum > 0.25f) evaluate();
        return;
    }
    // No evaluation has stored a maximum yet, so the first confirmed swing provides the one to
    // compare with.
    if (s.first) {
        s.storedMaximum = s.runningMaximum;
        s.runningMaximum = 0;
    }
}

void MtqYouthFitnessFilter::idleStep(bool up, bool down, int64_t dt, uint64_t t1, float h, float c) {
    MtqYouthState& s = state;
    // Two seconds without a new reference end the walk.
    if (s.active && dt >= 2'000'001) {
        clear();
        return;
    }
    if (!(up || down) || int64_t(t1 - s.crossing) >= 200'001) return;
    const uint64_t tc = s.crossing;
    if (down) {
        if (s.begin != 0 && s.runningMaximum > 0.025f) {
            s.active = 1;
            s.runningMinimum = 0;
            // The old reference is needed twice: to undo a flicker, and as the middle of the
            // completed cycle, which is evaluated only after reference has moved on.
            s.savedReference = s.reference;
            s.reference = tc;
            s.armed = 1;
        } else {
            // The peak was too low or no cycle is open, so the rotation maximum is carried on
            // rather than split here.
            s.runningRotation = fmaxf(s.runningRotation, s.storedRotation);
        }
    } else if (s.first && s.begin == 0) {
        s.begin = tc;
        s.storedRotation = s.runningRotation;
        s.runningRotation = h;
    } else if (s.active && (dt > 200'000 || (dt >= 150'001 && s.runningMinimum < -0.1f))) {
        complete(tc, h, c);
    }
}

// Measures the cycle now and leaves the results in the state for evaluate. The first half, up to
// the reference, is the positive swing and the second the negative one, hence the changed sign in
// r[0].
void MtqYouthFitnessFilter::complete(uint64_t tc, float h, float c) {
    MtqYouthState& s = state;
    s.pending = 1;
    s.end = tc;
    s.completionCadence = c;
    s.storedRotation = s.runningRotation;
    s.runningRotation = h;
    float sumV = 0, firstSum = 0, secondSum = 0;
    uint32_t n = 0, firstCount = 0, secondCount = 0, firstIndex = 0, secondFirst = 0, secondLast = 0;
    for (uint32_t i = 0; i < cycles.count; ++i) {
        const MtqYouthCycleEntry& e = cycles[i];
        if (e.time < s.begin || e.time > tc) continue;
        sumV += e.v;
        ++n;
        if (e.time <= s.reference) {
            if (firstCount++ == 0) firstIndex = i;
            firstSum += e.l1;
        } else {
            if (secondCount++ == 0) secondFirst = i;
            secondLast = i;
            secondSum += e.l1;
        }
    }
    s.r[0] = secondCount ? -secondSum / float(secondCount) : 0.0f;
    s.r[2] = firstCount ? firstSum / float(firstCount) : 0.0f;
    // Mean vertical rotation over the cycle, relative to its value at the cycle's first entry.
    s.r[3] = n ? sumV / float(n) - cycles[firstCount ? firstIndex : 0].v : 0.0f;
    s.r[1] = s.r[4] = 0;
    if (secondCount >= 2) pendulum(secondFirst, secondLast, s.r[1], s.r[4]);
}

void MtqYouthFitnessFilter::pendulum(uint32_t first, uint32_t last, float& r1, float& r4) const {
    r1 = r4 = 0;
    const float l = 0.55f * height;
    if (!(l > 0) || last <= first) return;
    float m = 0;
    for (uint32_t i = first; i <= last; ++i) m = fminf(m, cycles[i].l2);
    // A minimum at either end is not the bottom of a dip, so no fit is made and both results stay
    // 0.
    if (m == 0 || m == cycles[first].l2 || m == cycles[last].l2) return;
    // Takes the dip as centripetal acceleration in units of g, v x v / l = -g x m. With m = -0.2
    // and l = 0.66 the speed is about 1.14 m/s.
    r1 = sqrtf(-kG * m * l);
    const float span = seconds(cycles[last].time, cycles[first].time);
    if (r1 == 0 || !(span > 0)) return;
    const float w0 = sqrtf(kG / l), root = sqrtf(kG * l);
    float v = r1;
    // Adjusts the mid-swing speed until the chord covered in the span gives the mean speed r1. A
    // result 10% too fast lowers v by 10%; it stops within 0.5% or after five rounds.
    for (int k = 0; k < 5; ++k) {
        float thetaE = (v / root) * sinhf(w0 * span / 2.0f);
        float u = 2.0f * l * sinf(thetaE) / span;
        float q = (u - r1) / r1;
        v *= 1.0f - q;
        if (fabsf(q) <= 0.005f) break;
    }
    const double mid = (double(cycles[first].time) + double(cycles[last].time)) / 2.0;
    float sum = 0;
    for (uint32_t i = first; i <= last; ++i) {
        float tau = float((double(cycles[i].time) - mid) * 1e-6);
        float theta = (v / root) * sinhf(w0 * tau);
        // This w is the squared angular rate, from the energy gained in falling away from upright.
        float w = v * v / (l * l) + (2.0f * kG / l) * (1.0f - cosf(theta));
        float predicted = -(sinf(theta) * sinf(theta) + (l / kG) * w * cosf(theta));
        sum += cycles[i].raw - predicted;
    }
    r4 = sum / float(last - first + 1);
}

float MtqYouthFitnessFilter::sizeProbability(float heightCm, const float inputs[11]) {
    if (heightCm > 160.0f) return 0.0001f;
    int group = heightCm < 70.0f ? 0 : heightCm < 100.0f ? 1 : heightCm < 130.0f ? 2 : 3;
    return logistic(dotN(kSizeGroups[group], inputs, 11));
}

void MtqYouthFitnessFilter::evaluate() {
    MtqYouthState& s = state;
    const MtqYouthPreviousCycle& p = s.previous;
    const bool hasPrevious = p.begin != 0;
    const float r0 = s.r[0], r1 = s.r[1], r2 = s.r[2], r3 = s.r[3], r4 = s.r[4];
    // Without a pendulum fit the size is 0, which fails the third check.
    const float size = r1 > 0 ? 0.742f * r1 + 0.11f : 0.0f;
    // Spans two cycles, from the previous begin to this end; with no previous cycle the value
    // means nothing, but the first check fails then.
    const float stride = seconds(s.end, p.begin);
    float p4 = 0.5f;
    if (hasPrevious) {
        const float in[4] = {1, change(r0, p.r0), change(s.storedRotation, p.rotationMaximum), change(r2, p.r2)};
        p4 = logistic(dotN(kSymmetry, in, 4));
    }
    // By now reference belongs to the next cycle, so savedReference divides this one.
    const float firstHalf = seconds(s.savedReference, s.begin), secondHalf = seconds(s.end, s.savedReference);
    const float previousFirst = seconds(p.reference, p.begin), previousSecond = seconds(p.end, p.reference);
    const bool balanced = firstHalf < secondHalf + 0.1f;
    float z7 = 0;
    if (hasPrevious && balanced) {
        const float in[7] = {1, firstHalf, secondHalf, previousFirst, previousSecond, r0, p.r0};
        z7 = dotN(kTiming, in, 7);
    }
    float probability = 0;
    if (firstHalf <= 1.0f && balanced) {
        const float in[11] = {
            1,    100.0f * size, p.rotationMaximum, s.storedRotation, previousSecond, r0, firstHalf, previousFirst,
            p.r0, fabsf(p.r3),   fabsf(r3)};
        probability = sizeProbability(100.0f * size, in);
    }
    const float c = s.completionCadence;
    const float stepRate = 2.0f / stride;
    // The first check wants p4 to pass from below one half to above it, so two cycles in a row can
    // never both send.
    const bool passed[kMtqYouthChecks] = {
        p4 > 0.5001f && p.p4<0.4999f, c <= 2.5f, size> 0 && size <= 0.742f * sqrtf(kG * 0.58f * height),
        r4 > 0.04f * powf(fmaxf(r1 - 0.5f, 0.0f), 2.0f) + 0.025f,
        fabsf(r3 - p.r3) > 0.1f,
        fabsf(c - stepRate) / stepRate < 0.19f,
    };
    bool all = true;
    // There is no early exit, so each failed check gets its count.
    for (int i = 0; i < kMtqYouthChecks; ++i) {
        if (!passed[i]) {
            countFailure(failures[i]);
            all = false;
        }
    }
    if (sink_ && all) {
        uint8_t record[kMtqGaitRecordBytes] = {};
        record[0] = kMtqGaitRecordKind;
        record[1] = r3 == 0 ? 0 : r3 < 0 ? 1 : 2;
        // The six counts fill bytes 2 to 7, right up to the time at 8.
        memcpy(record + 2, failures, kMtqYouthChecks);
        mtq::put_le<uint64_t>(record + 8, p.begin);
        mtq::put_le<float>(record + 24, size);
        mtq::put_le<float>(record + 28, z7);
        mtq::put_le<float>(record + 32, c > 0 ? size / c : 0.0f);
        mtq::put_le<float>(record + 36, probability);
        mtq::put_le<float>(record + 40, stride);
        // The record is a local buffer, so the sink must copy what it keeps.
        sink_(sinkContext_, record);
        // Cleared after sending, so each record reports the failures since the one before.
        memset(failures, 0, sizeof failures);
    }
    // p refers to this very field, so it may be overwritten only after its last use.
    s.previous = {s.begin, s.savedReference, s.end, r0, r2, s.storedRotation, p4, r3};
    // The cycles share their boundary: this end opens the next one, whose downward crossing is
    // already in reference.
    s.begin = s.end;
    s.first = 0;
    s.storedMaximum = s.runningMaximum;
    s.runningMaximum = 0;
}
