// The motion state's one verdict from its three (plain code): the
// quiescence machine's, A2's and A1's summaries merged, and the final type
// the activity stream carries, checked against the window variances and
// the GPS speed.
#pragma once
#include <stdint.h>

#include "alwayson/motion/activity/activity_summary.h"

struct MtqMergeInputs {
    const MtqActivitySummary* quiescence;  // R1
    const MtqActivitySummary* a2;          // R2
    const MtqActivitySummary* a1;          // R3
    uint8_t moduleFlags;
    bool classified;    // this batch produced a classification
    uint8_t lastStale;  // the stale flag of the last published summary
};

struct MtqStreamVerdict {
    uint32_t type;
    uint8_t confidence;
    uint8_t moving;
};

struct MtqMotionEvidence {
    float windowVariance[3];  // of the 50 Hz axes
    bool gpsFresh;            // a GPS speed less than 1.5 s old
    float gpsSpeed;           // m/s
    bool heldStill;           // the quiescence machine in state 1
};

// Whether a new summary is news: its time, scores, quality, stale flag and
// secondary verdict alone do not make it so.
bool mtq_summaries_equal(const MtqActivitySummary& a, const MtqActivitySummary& b);

void mtq_merge_summaries(const MtqMergeInputs& in, MtqActivitySummary* out);
MtqStreamVerdict mtq_stream_verdict(const MtqActivitySummary& merged, const MtqActivitySummary& a2,
                                    const MtqMotionEvidence& evidence);
