// The step detector's totals since the motion state's last step
// publication and the 64-byte step record built from them (plain code).
// Building the record starts the next publication's totals.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t kMtqStepRecordBytes = 64;

struct MtqStepTotals {
    uint32_t totalSteps = 0;
    float duration = 0;  // s, accumulated, never cleared
    int32_t stepsSince = 0;
    float durationSince = 0;  // s
    uint32_t distanceCmSince = 0;
    float distanceMSince = 0;
    uint64_t earliestBoutStart = 0;  // µs, 0 none
    uint64_t previousBoutStart = 0;  // µs, 0 when the last publication had no steps
    uint8_t averageStride = 0;       // cm
};

struct MtqStepRecordInputs {
    float pace;     // s/m, the pace tracker's
    float cadence;  // steps/s, the pace tracker's
    float energy;   // the step detector's smoothed 50 Hz spectral energy
    uint64_t now;   // µs, the newest 50 Hz sample
};

void mtq_build_step_record(MtqStepTotals* totals, const MtqStepRecordInputs& in, uint8_t out[kMtqStepRecordBytes]);
