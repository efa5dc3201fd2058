// The compass calibration as one object (plain code): the collection and
// fit of the samples, and the acceptance machine (id 8, 24 rows) that
// decides which candidate becomes the calibration in force: it scores
// candidates against the motion and the fit history, keeps a history of
// good ones, adopts and publishes records, and resets on saturation or
// when the host asks.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/motion/calibration/compass_evaluation.h"
#include "alwayson/motion/calibration/compass_history.h"
#include "alwayson/motion/core/state_machine.h"

inline constexpr uint64_t kMtqCompassRows = 24;

enum MtqCompassEvent : uint8_t {
    kMtqCompassEventCandidate = 1,
    kMtqCompassEventBest = 2,
    kMtqCompassEventSaturated = 3,
    kMtqCompassEventActivity = 4,
    kMtqCompassEventReset = 5,
    kMtqCompassEventExternal = 6,
};

struct MtqCompassCandidateEvent {
    const MtqCompassRecord* record;
    uint64_t time;
    uint8_t singleOrientation;
};

struct MtqCompassResetEvent {
    uint8_t reason;  // 1, 2: saturation of few or many axes; 2 also the host's reset
    uint64_t time;
};

struct MtqCompassSinks {
    void (*publish)(void* context, const MtqCompassPublished& record) = nullptr;
    bool (*hostConnected)(void* context) = nullptr;
    void* context = nullptr;
};

struct MtqCompassCalibration {
    MtqStateMachine machine;  // first: guards and actions reach the owner through it
    MtqCompassSampler sampler;
    MtqSphereFit fit;
    MtqCompassHistory history;
    MtqCompassRecord inForce = {};
    float qualityInForce = 0;
    float rmsLimit = 4.0f;
    float reference = 48.0f;
    uint8_t geomagneticModel = 0;
    uint8_t resetCount = 0;
    uint8_t moving = 0, mounted = 0, pedestrian = 0;
    uint64_t flaggedFitTime = 0, plainFitTime = 0;
    uint8_t movingFit = 0;
    uint64_t movingFitTime = 0;
    uint64_t lastSampleTime = 0;
    MtqCompassTemperature temperature;
    MtqCompassSinks sinks;

    MtqCompassCalibration();
    void start(bool wideRange, const MtqCompassSinks& s);
    void gravityStep(MtqVec3 a, uint64_t t);
    void sampleStep(MtqVec3 f, float temperatureC, uint64_t t);
    // The motion state's 120-byte activity record.
    void activityStep(const uint8_t* record);
    // Commands 17, 20 and 37 (record of `length` bytes, byte 0 the code).
    void command(const uint8_t* record, size_t length, uint64_t now);
    void post(uint8_t event, const void* data) { MtqStateMachine::dispatch(&machine, event, data); }

    // Row actions' pieces.
    void adopt(const MtqCompassRecord& r);
    void pushHistory(const MtqCompassCandidateEvent& e, bool fallBack);
    void resetFitParameters();
    void reset(const MtqCompassResetEvent& e, bool notify);
    // Mean | |M x + b| - 1 | over the newest `newest` stored samples (all with 0).
    float meanError(const MtqCompassRecord& r, uint32_t newest) const;
    float verticalVariance() const;

private:
    void evaluate(uint64_t t);
};
