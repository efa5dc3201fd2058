/*
 * Writes the step totals at fixed byte offsets, then clears what gathered since the last record.
 * Each call therefore consumes its interval, while the running steps and duration carry on.
 */
#include "alwayson/motion/activity/step_record.h"

#include <string.h>

namespace {

template <typename T>
void put(uint8_t* out, size_t at, T value) {
    memcpy(out + at, &value, sizeof value);
}

}  // namespace

void mtq_build_step_record(MtqStepTotals* t, const MtqStepRecordInputs& in, uint8_t out[kMtqStepRecordBytes]) {
    // Clearing first keeps the gaps between fields, such as bytes 5 to 7, at zero.
    memset(out, 0, kMtqStepRecordBytes);
    const uint64_t e0 = t->earliestBoutStart, m = t->previousBoutStart;
    const int32_t n = t->stepsSince;
    const float d = t->durationSince;
    uint64_t first = 0, end = e0;
    if (m == 0) {
        first = e0;
        if (d > 0) end = e0 + static_cast<uint64_t>(1e6 * double(d));
    } else if (d > 0 && n >= 1 && e0 != 0) {
        // Counts back n - 1 of n step intervals in microseconds: 5 steps over 10 s start 8 s
        // before e0. The check below prevents unsigned wraparound.
        const auto back = static_cast<uint64_t>(1e6 * double(d) * (n - 1) / n);
        first = back < e0 ? e0 - back : 0;
    }
    put(out, 0, t->totalSteps);
    out[4] = t->averageStride;
    put(out, 8, in.pace);
    put(out, 12, t->duration);
    put(out, 16, n);
    put(out, 24, first);
    put(out, 32, e0);
    put(out, 40, end);
    put(out, 48, in.now);
    put(out, 56, in.cadence);
    put(out, 60, in.energy);
    // An interval without steps stores 0, so the next record takes the first branch above.
    t->previousBoutStart = n > 0 ? e0 : 0;
    t->earliestBoutStart = 0;
    t->stepsSince = 0;
    t->durationSince = 0;
    t->distanceCmSince = 0;
    t->distanceMSince = 0;
    t->averageStride = 0;
}
