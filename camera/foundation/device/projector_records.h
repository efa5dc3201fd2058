// Records the projector and emitter drivers fill for image capture's
// supervision and the depth engine: the fault bytes, the temperatures with
// their protection flags, a projector mode and the projector's
// ratings record.
#pragma once
#include <stddef.h>
#include <stdint.h>

// 36 bytes, cleared by the driver first. The laser emitter puts its four
// fault registers in the first four bytes.
struct ProjectorError {
    uint8_t latched[5];  // latched interrupt status, 0x7C, 0x7E, 0x80, 0x82, 0x84
    uint8_t safetyCC;
    uint8_t ccStatus;
    uint8_t deviceState;
    uint16_t companionStatus;
    uint8_t reserved0[2];
    uint32_t companionCapacitance;
    uint32_t floodStatus;
    uint16_t lvtCount;
    uint16_t throttleCount;
    uint8_t reserved1[12];
};
static_assert(offsetof(ProjectorError, companionStatus) == 8 && offsetof(ProjectorError, floodStatus) == 16 &&
              offsetof(ProjectorError, throttleCount) == 22 && sizeof(ProjectorError) == 36);

// 44 bytes. Temperatures in degrees C, -999.0 not available.
struct sProjectorTemperature {
    uint8_t request;                 // 0: measure now; else report the stored values
    float standbyNtc, idleNtc, ntc;  // ntc: the active one (averaged by the projector)
    float standbyDie, idleDie, die;
    float flood;
    uint32_t floodResistance, floodResistanceChange;
    uint16_t events;     // 2 NTC overheat, 4 flood overheat
    uint8_t outOfRange;  // 2 NTC overheat or too cold, 4 flood overheat (the emitter: 1)
    uint8_t floodRequest;
};
static_assert(offsetof(sProjectorTemperature, ntc) == 12 && offsetof(sProjectorTemperature, die) == 24 &&
              offsetof(sProjectorTemperature, events) == 40 && offsetof(sProjectorTemperature, outOfRange) == 42 &&
              sizeof(sProjectorTemperature) == 44);

// 72 bytes: eighteen words, applied as one unit.
struct ProjectorMode {
    static constexpr uint32_t kPulseOverride = 0x10000000, kKeepDelay = 0xFFFFFFFF;
    uint32_t w[18];
};
static_assert(sizeof(ProjectorMode) == 72);

struct ProjectorSpec {
    uint16_t type, hwVersion;
    uint32_t maxCurrent[3];  // mA, IOUT0-IOUT2
    uint32_t reserved0[4];
    uint32_t floodCalCurrent;  // mA
    uint32_t reserved1[2];
    uint32_t minExposureUs;     // the shortest exposure the projector's pulse needs
    uint32_t minExposureTicks;  // the same in sensor clocks, left to image capture
    uint32_t maxPulseWidth[2];
    uint32_t floodCalPulseWidth;
    uint32_t values[6];
    uint16_t build;
};
