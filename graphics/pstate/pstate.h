// Performance-state changes and the power-transition register sequences:
// the request to the power/clock block (Holvo), its power steps, the
// CPMS sequencer, the register set-up after power-up with the host's patch
// list, and the per-command-type limit registers.
#pragma once
#include <stdint.h>

// Holvo registers.
constexpr uint32_t kHolvoPerfState = 0x1000, kHolvoEstimator = 0x1300, kHolvoPowerStep = 0x10000,
                   kHolvoPowerStatus = 0x10010, kHolvoSequenceReset = 0x10080, kHolvoPerStateWords = 0x10100,
                   kHolvoEnergy[4] = {0x11008, 0x11010, 0x11018, 0x11020};
constexpr uint32_t kTracePower = 0x4;

// The activity counters behind the utilisation ratio (graphics 0x1108 into
// A, 0x1048 into B), accumulated between performance-state changes.
struct vrez_activity {
    uint64_t a, b;  // accumulated progress
    uint64_t snapshot_a, snapshot_b;
    bool accumulating;
};
extern vrez_activity vrezActivity;

void vrezPowerSetPerformanceState(uint32_t state, uint32_t mode, uint32_t max_us);
void vrezPowerChangeState(uint32_t state);
void vrezHolvoStep(uint32_t step);
// A 64-bit counter of Holvo read high, low, high until the two highs agree.
uint64_t vrezHolvoCounter(uint32_t offset);
void vrezPowerUpRegisterSetup();
// CPMS sequencer (Holvo steps 5 and 6) and the stop's time budget.
void vrezCpmsSetup();
void vrezCpmsStop();
uint32_t vrezCpmsStopBudgetUs();
void vrezSetCommandLimits(const uint8_t* command);

// Runtime block: the host's register patch list.
constexpr uint32_t kVrezPatchList = 592, kVrezPatchCount = 7760, kVrezPatchResult = 7764, kVrezPatchBuffer = 7768;
constexpr uint32_t kVrezPatchEntries = (kVrezPatchCount - kVrezPatchList) / 32;  // 224: the list's room
// Patch-list entries applied from the list at `base` of `count` entries
// (bounded by `room`); the number of non-empty ones.
uint32_t vrezPatchListApply(const uint8_t* base, uint32_t count, uint32_t room);
