// The power limiters: one filtered PI step shared by the single-target
// power limiter, the multi-window limiter's final stage and the thermal
// limiter, each publishing a cap on the performance state in hundredths;
// and the utilisation cap.
#pragma once
#include <stdint.h>

struct vrez_power_tables;

struct __attribute__((packed)) vrez_limiter {
    uint8_t head[20];  // the embedding limiter's own fields
    int32_t step_limit;
    uint32_t alternate_enabled, alternate_lowest;
    float alpha, alternate_alpha, beta, alternate_beta, ki, alternate_ki;
    float lower, upper;
    float kp, alternate_kp;
    uint32_t unused72;
    uint32_t result_lower, result_upper;
    uint32_t unused84;
    uint32_t offset;
    float filtered;
    uint32_t target, last_input;
    float error, integral, output, output_override;
    uint32_t result, result_override;
    float alpha_used, beta_used, ki_used, kp_used;
};
static_assert(sizeof(vrez_limiter) == 144);

// One step over n periods (n > 1 catches up first) with input x; `level`
// the current performance level in hundredths.
void vrezLimiterStep(vrez_limiter& l, uint32_t n, uint32_t x, const vrez_power_tables& t, uint32_t level);
// The cap for an output: the state whose power share the output leaves.
uint32_t vrezLimiterResult(const vrez_limiter& l, const vrez_power_tables& t);

void VrezPowerLimiterStep(vrez_limiter* l, uint32_t n, uint32_t x);
void VrezPowerLimiterRun(uint8_t* state, uint32_t n);
void VrezPowerWindowLimiterRun(uint8_t* state, uint32_t n);
void VrezThermalLimiterRun(uint8_t* state);
void VrezUtilizationCapUpdate(uint8_t* state);
// The utilisation cap's rule alone: cap (hundredths) for ratio r in state s.
uint32_t vrezUtilizationCap(bool enabled, uint32_t s, uint32_t r, const vrez_power_tables& t);
