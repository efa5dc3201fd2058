// The youth fitness filter (plain code): the vertical user acceleration of
// the device-motion stream, band-limited about the cadence, cut into step
// cycles at its crossings; each cycle's stance is fitted with an inverted
// pendulum, described by a few shape and timing values and scored; a cycle
// that passes six plausibility checks becomes a 44-byte gait record.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/attitude_record.h"
#include "alwayson/motion/core/mtq_math.h"

inline constexpr uint32_t kMtqGaitRecordBytes = 44;
inline constexpr uint8_t kMtqGaitRecordKind = 49;
inline constexpr int kMtqYouthChecks = 6;

struct MtqYouthCycleEntry {
    uint64_t time;
    float raw, l1, l2, v;
};

struct MtqYouthRotationPair {
    float horizontal, vertical;
};

// The values of the last evaluated cycle.
struct MtqYouthPreviousCycle {
    uint64_t begin, reference, end;
    float r0, r2, rotationMaximum, p4, r3;
};

struct MtqYouthState {
    float r[5];
    uint64_t reference, end, begin, crossing, savedReference;
    float runningMinimum, storedMaximum, runningMaximum, storedRotation, runningRotation;
    float completionCadence;
    uint8_t active, pending, armed, first;
    MtqYouthPreviousCycle previous;
};

class MtqYouthFitnessFilter {
public:
    using Sink = void (*)(void* context, const uint8_t* record);

    MtqYouthFitnessFilter() { clear(); }
    void bind(Sink sink, void* context) {
        sink_ = sink;
        sinkContext_ = context;
    }
    // At every step publication: steps / duration since the previous one.
    void pushCadence(float cadence) { cadences_.push(cadence); }
    void process(const MtqAttitudeRecord& record);
    void clear();

    float height = 1.7f;  // m
    MtqYouthState state{};
    uint8_t failures[kMtqYouthChecks] = {};

    // The pieces, for tests.
    float cadence() const;
    // The pendulum's (r1, r4) over the second-half entries [first, last].
    void pendulum(uint32_t first, uint32_t last, float& r1, float& r4) const;
    static float sizeProbability(float heightCm, const float inputs[11]);

    MtqRing<float, 404> vertical;
    MtqRing<MtqYouthRotationPair, 292> pairs;
    MtqRing<MtqYouthCycleEntry, 201> cycles;

private:
    void crossingStep(float h, float c);
    void armedStep(bool up, int64_t dt, float rise);
    void idleStep(bool up, bool down, int64_t dt, uint64_t t1, float h, float c);
    void complete(uint64_t tc, float h, float c);
    void evaluate();
    float lowPass(float fc) const;

    MtqRing<float, 3> cadences_;
    Sink sink_ = nullptr;
    void* sinkContext_ = nullptr;
};
