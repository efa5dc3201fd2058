// The driving-detection machine (plain code; the motion state module keeps
// two, A1 and A2): ten states driven by the classifier's decisions, three
// running sums of its vehicle and semi-stationary scores, and the module's
// step and GPS timing, giving a verdict that leans toward vehicles. States:
// 0 no verdict, 1 semi-stationary, 2 and 3 on foot, 4 cycling, 5 to 9 in a
// vehicle (6 and 7 with their own sub-kinds).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/motion/activity/activity_summary.h"
#include "alwayson/motion/core/state_machine.h"

// The module's view copied in before each evaluation (56 bytes).
struct MtqDrivingContext {
    float delta;
    uint8_t output;  // the module writes 2; actions 1 or 3 (the confidence)
    uint8_t pad5[3];
    uint64_t referenceTime;  // µs, the classifier's
    uint64_t now;
    uint64_t lastStepTime;
    uint64_t gpsSpeedTime;
    uint8_t flagA, flagB, flagC, flagD;
    float gpsLowBoundTime;
    uint32_t classCode;
    uint8_t pad52[4];
};
static_assert(sizeof(MtqDrivingContext) == 56 && offsetof(MtqDrivingContext, flagA) == 40);

inline constexpr uint64_t kMtqDrivingRows = 99;
inline constexpr uint8_t kMtqDrivingMachineId = 8;

struct MtqDrivingStateMachine {
    MtqStateMachine machine;  // first: guards and actions reach the owner through it
    float semiSum;
    float armSum;
    float stowedSum;
    MtqDrivingContext context;
    int32_t c88;  // steps counted in the pedestrian states
    int32_t c92;  // consecutive evaluations with class code 2
    int32_t window1;
    int32_t window2;

    MtqDrivingStateMachine();
    void reset();
    void updateScores(float arm, float stowed, float semi, float outArm, float outStowed, float outSemi);
    void postContextEvents(const MtqDrivingContext& ctx, bool enabled, bool confirm);
    void postClassEvent(uint32_t mask, float speed);
    void summary(MtqActivitySummary* out) const;
    void post(uint8_t event) { MtqStateMachine::dispatch(&machine, event, nullptr); }
};
