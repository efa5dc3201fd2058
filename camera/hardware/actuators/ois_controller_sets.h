// The synthesised stabiliser controllers' default parameter sets (ids
// 0-32) and the on-chip controller's register sets (kinds 0-3). The
// makers' tunings are not at hand: the numbers are placeholders of the same
// structure, each loop stable on the plant its set describes (tested);
// set 0's and set 24's ranges, modal defaults and block settings are the
// known ones.
#pragma once
#include <stdint.h>

#include "camera/hardware/actuators/aps_controller.h"

// One fr1 bucket: LQI gains (Ki, Kx[4], L[4], modal input gains [2],
// output scalings [2], output directions [4]), modal defaults (fr1, fr2
// with 0 for one mode, Q1, Q2) and validity ranges (fr1, q1, fr2, q2: min,
// max).
struct sOisLoadBucket {
    float gains[17];
    float modal[4];
    float ranges[8];
};

struct sOisDobParams {
    bool enable;
    float lpfGain, lpfCutoffHz;
    uint32_t delay;  // 0-2 samples
    bool innerLoopLead, lead1, lead2;
};

// x(dT) = offset + c0 + c1 dT + c2 dT² in the temperature's difference to
// the reference.
struct sOisTemperatureTerm {
    float c[3];
    float offset;
};

struct sOisFeedForwardParams {
    bool enable, rateLimitOn, lead1, lead2, innerLoopLead, temperatureModel;
    float gain, rateLimit;  // rate limit in µm a sample
    uint32_t delay;         // 0-3 samples
    float num[2][3], den[2][3];
    // Natural frequency (rad/s), 1/(2Q), and each lead's two coefficients.
    sOisTemperatureTerm omega, halfInvQ, lead[2][2];
    float referenceC, stepC;
};

struct sOisLoadSet {
    const char* name;
    uint32_t buckets;  // 1-5
    sOisLoadBucket bucket[5];
    float notch[3];  // centre Hz, bandwidth Hz, depth d (gain 1 - d at the centre)
    // (offset, slope) of fr1, q1, fr2, q2, fr2Other, q2Other; the power
    // law's a, b (q2 = 10^a fr2^b); the inner-loop fr1 and q1 quadratics.
    float coef[20];
    // Notch enable, fr1, q1, fr2, q2, secondary-Q, inner-loop fr1 and
    // inner-loop q1 modes.
    uint32_t modes[8];
    // enable: the inner loop is present; gain and pole: its lead's A and B.
    sInnerLoopParams inner;
    sOisDobParams dob;
    sOisFeedForwardParams ff;
};

inline constexpr uint32_t kOisLoadSets = 33;
inline constexpr uint32_t kOisOnChipRegisters = 61, kOisOnChipSets = 4;

// Ids past 32 have no set (the caller refuses them).
const sOisLoadSet& OisLoadSet(uint32_t id);
// Null for kinds past 3.
const uint16_t* OisOnChipRegisters(uint32_t kind, const char** name);
