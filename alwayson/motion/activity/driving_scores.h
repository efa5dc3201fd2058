// The classifier's three score histories (semi-stationary, vehicle with the
// device on the arm, vehicle with it stowed; 24 decisions each) and the
// running sums they keep in both driving machines. When the model is
// skipped (mounted and still) and no vehicle is under way, each score
// undoes the newest one, so the sums lean back toward still.
#pragma once
#include <stdint.h>

#include "alwayson/motion/activity/class_model.h"
#include "alwayson/motion/activity/driving_machine.h"
#include "alwayson/motion/core/stat_ring.h"

inline constexpr uint32_t kMtqScoreHistory = 24;

struct MtqDrivingScores {
    MtqStatRing<kMtqScoreHistory> semi, arm, stowed;
    int semiIndex = -1, armIndex = -1, stowedIndex = -1;

    // Finds the three classes in the model; false (logged) when one is
    // missing, which no usable model allows.
    bool start(const MtqGaussianClassModel& model);
    // `likelihoods` of the current features; nothing changes while bit 0 of
    // `latch` is set.
    void update(const float likelihoods[kMtqClasses], bool skipModel, bool a2Vehicular, uint8_t latch,
                uint32_t lastClassCode, MtqDrivingStateMachine* const machines[2]);
};
