/*
 * Reduces a peak table to a fundamental, its harmonic and a smoothed gait energy, and compares two
 * rings of harmonic frequencies. The fundamental comes from a filtered list sorted by frequency,
 * the energy from the table as given. The assessment passed in carries the previous energy, so the
 * same object must be reused from run to run.
 */
#include "alwayson/motion/activity/step_peaks.h"

#include <math.h>

namespace {

constexpr float kLowest = 0.4f, kEnergyLowest = 0.5f, kStrong = 0.55f, kEnergyProminence = 0.5f;
constexpr float kStepAbove = 0.4f, kFundamentalWalk = 1.5f;
constexpr uint32_t kEnergyPeaks = 4, kAgreeing = 3;

bool related(float u, float v) {
    return fabsf(u - v) <= kMtqStepApart || fabsf(2 * u - v) <= kMtqStepApart || fabsf(u - 2 * v) <= kMtqStepApart;
}

// A position counts once even if both rings match there, and u always matches its own, so two
// further positions must agree. While both rings hold fewer than three values the answer is false.
bool anyAgrees(const MtqHarmonicRing& first, const MtqHarmonicRing& second) {
    for (uint32_t i = 0; i < first.count(); ++i) {
        const float u = first[i];
        if (u == 0) continue;
        uint32_t positions = 0;
        for (uint32_t j = 0; j < 4; ++j)
            positions += (j < first.count() && related(u, first[j])) || (j < second.count() && related(u, second[j]));
        if (positions >= kAgreeing) return true;
    }
    return false;
}

}  // namespace

uint32_t mtq_filtered_peaks(const MtqPeak table[kMtqPeaks], float floor, MtqPeak out[kMtqPeaks]) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < kMtqPeaks; ++i)
        if (table[i].frequency >= kLowest && table[i].prominence >= floor && table[i].magnitude > 0)
            out[n++] = table[i];
    for (uint32_t i = 1; i < n; ++i)
        for (uint32_t j = i; j > 0 && out[j].frequency < out[j - 1].frequency; --j) {
            const MtqPeak t = out[j];
            out[j] = out[j - 1];
            out[j - 1] = t;
        }
    return n;
}

void mtq_fundamental(const MtqPeak* list, uint32_t n, float largest, MtqPeak* fundamental, MtqPeak* harmonic) {
    *fundamental = {};
    *harmonic = {};
    uint32_t at = n;
    // Only the two lowest peaks can be the fundamental, which keeps a strong overtone further up
    // from being taken for it. At prominence 0.6 the weight is 1.05, so the magnitude must exceed
    // about 0.19 of the largest.
    for (uint32_t i = 0; i < n && i < 2; ++i)
        if (list[i].prominence > kStrong && list[i].magnitude * (list[i].prominence + 0.45f) > 0.2f * largest) {
            at = i;
            break;
        }
    if (at == n) return;
    *fundamental = list[at];
    for (uint32_t i = at + 1; i < n; ++i) {
        if (list[i].frequency < kLowest) break;
        // Halving before comparing allows the harmonic about 0.4 Hz either side of double: for a
        // fundamental of 1.8 Hz, a peak at 3.4 gives 1.7 and passes.
        if (list[i].frequency > list[at].frequency &&
            fabsf(list[i].frequency / 2 - list[at].frequency) <= kMtqStepNear) {
            *harmonic = list[i];
            return;
        }
    }
}

void mtq_assess_peaks(const MtqPeak table[kMtqPeaks], float upper, float floor, MtqPeakAssessment* a) {
    MtqPeak list[kMtqPeaks];
    const uint32_t n = mtq_filtered_peaks(table, floor, list);
    float largest = 0;
    for (uint32_t i = 0; i < n; ++i) largest = fmaxf(largest, list[i].magnitude);
    mtq_fundamental(list, n, largest, &a->fundamental, &a->harmonic);
    // The gait's peaks: apart from one another, prominent or at twice the
    // strongest.
    const bool strongFirst = table[0].prominence > kEnergyProminence;
    float energy = 0, previous = -1;
    uint32_t added = 0;
    for (uint32_t i = 0; i < kMtqPeaks && added < kEnergyPeaks; ++i) {
        const MtqPeak& p = table[i];
        if (p.frequency > upper || p.frequency < kEnergyLowest) continue;
        // A negative previous means no peak has been accepted yet; after that, each must lie at
        // least 0.4 Hz above the last one accepted, in table order.
        if (previous >= 0 && p.frequency < previous + kStepAbove) continue;
        const bool twice = strongFirst && fabsf(p.frequency - 2 * table[0].frequency) <= kMtqStepNear;
        if (!(p.prominence > kEnergyProminence || twice)) continue;
        energy += sqrtf(p.magnitude);
        previous = p.frequency;
        ++added;
    }
    // A lone slow peak is no evidence of gait: without a fundamental of 1.5 Hz or more, two
    // accepted peaks are needed.
    if (!(a->fundamental.frequency >= kFundamentalWalk || added >= 2)) energy = 0;
    // Rises and drops to zero take effect at once; other falls are smoothed, so 10 followed by 5
    // gives 8.5.
    a->energy = energy == 0 || energy >= a->energy ? energy : 0.3f * energy + 0.7f * a->energy;
}

bool mtq_harmonics_agree(const MtqHarmonicRing& a, const MtqHarmonicRing& b) {
    return anyAgrees(a, b) || anyAgrees(b, a);
}
