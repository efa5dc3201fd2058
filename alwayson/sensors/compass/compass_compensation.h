// The magnetometer's compensations, installed by the host through
// properties 212-227 (plain code): the charger's field (by version 2's
// level, or the signed current of the second model), the chip's
// cross-axis sensitivity, the external and the chip's temperature and an
// offset, applied in that order to the scaled field (µT, float); and the
// fixed-point path (charger coefficients and a 16.16 matrix) applied to
// the 16.16 sample after calibration.
#pragma once
#include <stdint.h>

struct CompassCompensation {
    uint8_t chargerVersion = 0;
    float chargerCoeff[3] = {};
    float chargerLevel = 0;
    uint8_t chargerModel = 0;
    float negCoeff[3] = {}, posCoeff[3] = {};
    float chargerSigned = 0;
    uint32_t extTempEnable = 0;
    float extTempCoeff[3] = {};
    float extTemp = 0;
    uint8_t extTempValid = 0;
    float extTempRef = 25.0f;
    uint32_t tempEnable = 0;
    float tempCoeff[3] = {};
    uint32_t offsetEnable = 0;
    float offset[3] = {};
    uint8_t fxChargerEnable = 0;
    uint32_t fxChargerWord = 0;
    int32_t fxChargerCoeff[3] = {};
    uint8_t fxMatrixEnable = 0;
    uint32_t fxMatrixWord = 0;
    int32_t fxMatrix[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
    uint8_t fxLocked = 0;

    // Properties 212-214 and 217-227: true when `id` is one of them, with
    // the answer's status in *status (0, 0xE00002C2 short, 0xE00002C7 not
    // in this state, 0xE00002D5 locked). Nothing is read or written past
    // the buffers.
    bool get(uint32_t id, void* out, uint64_t* length, uint32_t* status) const;
    bool set(uint32_t id, const void* data, uint64_t length, uint32_t* status);

    // The scaled field B (µT) of a packet with its raw temperature (1/32
    // degree): charger, cross-axis, temperatures and offset.
    void compensate(float b[3], const float crossAxis[9], int16_t temperatureRaw) const;
    // The fixed-point path on a 16.16 sample.
    void fixedPoint(int32_t v[3]) const;
};
