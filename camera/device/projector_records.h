// Records the projector and emitter drivers fill for image capture's
// supervision: the fault bytes and the temperatures with their protection
// flags.
#pragma once
#include <stddef.h>
#include <stdint.h>

// 36 bytes, cleared by the driver first.
struct ProjectorError {
    uint8_t faults[4];  // the chip's fault registers, as each driver names them
    uint8_t reserved[32];
};
static_assert(sizeof(ProjectorError) == 36);

// 44 bytes, cleared by the driver first.
struct sProjectorTemperature {
    uint8_t reserved0[12];
    float ntc;   // degrees C
    uint8_t reserved1[8];
    float die;   // degrees C
    uint8_t reserved2[12];
    uint16_t overheated;
    uint8_t outOfRange;
    uint8_t reserved3;
};
static_assert(offsetof(sProjectorTemperature, ntc) == 12 && offsetof(sProjectorTemperature, die) == 24 &&
              offsetof(sProjectorTemperature, overheated) == 40 && offsetof(sProjectorTemperature, outOfRange) == 42 &&
              sizeof(sProjectorTemperature) == 44);
