// The quiescence and mounting machine (plain code): whether the device
// lies still (state 2), is held very still in a settled frame (1), or moves
// (3), and while it moves whether it sits in a fixed mount (a steady tilt).
// It also gives the preprocessor the mounting frame whose y axis is the
// mean gravity. Evaluated once per accelerometer batch.
#pragma once
#include <stdint.h>

#include "alwayson/motion/activity/activity_summary.h"
#include "alwayson/motion/activity/driving_machine.h"
#include "alwayson/motion/activity/sample_preprocessor.h"
#include "alwayson/motion/core/state_machine.h"

inline constexpr uint64_t kMtqQuiescenceRows = 20;
inline constexpr uint64_t kMtqNoMountTime = ~0ull;

struct MtqQuiescenceMachine {
    MtqStateMachine machine;  // first: guards and actions reach the owner through it
    MtqSamplePreprocessor* preprocessor = nullptr;
    const MtqDrivingStateMachine* a2 = nullptr;  // its vehicle verdict keeps low mounts
    uint32_t stillCount = 0;
    uint32_t veryStillCount = 0;
    float mountQualityMaxVariance = 0;
    uint32_t mountedCount = 0;
    uint64_t evaluationTime = 0;
    uint32_t mounted = 0;
    uint32_t candidates = 0;
    float referenceTilt = -1;  // radians, -1 none
    float previousTilt = -1;
    float tiltChange = 0;
    float tiltVariance = 0;
    uint32_t noMountSteps = 0;
    uint32_t holdCount = 0;
    float holdTilt = 0;
    uint64_t mountStart = kMtqNoMountTime;
    float gpsSpeed = 0;  // m/s, copied from the module
    uint64_t gpsTime = 0;

    MtqQuiescenceMachine();
    void start(MtqSamplePreprocessor* p, const MtqDrivingStateMachine* vehicleMachine);
    void restart();
    void evaluate();
    void summary(MtqActivitySummary* out) const;
    void post(uint8_t event) { MtqStateMachine::dispatch(&machine, event, nullptr); }

    // Row actions' pieces.
    void leaveStillness();
    void stillnessStep();
    void establishFrame();
    void unmount();
    void holdLevel();  // L = the tilt mean, the hold restarts
    bool veryStill() const;
    // Lying level in the mounting frame: flat x' and z' means, a quiet y'.
    bool flatInFrame() const;

private:
    void trackMount();
    void holdOrMount(float tilt, float var);
    bool a2Vehicular() const;
};
