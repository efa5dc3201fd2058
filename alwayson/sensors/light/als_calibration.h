// The light sensor's calibration (the host's 193-byte block) and the
// arithmetic on it: the interval-to-integration-register mapping, the
// compensated channels with their illuminance, and the colour temperature.
// Plain code: no kernel header, so the host tests compile it directly.
#pragma once
#include <stdint.h>

inline constexpr uint32_t kAlsChannels = 5;
inline constexpr uint32_t kAlsGains = 10;
inline constexpr uint32_t kAlsCalibrationBytes = 193;
inline constexpr uint32_t kAlsStepUs = 2780;
inline constexpr uint32_t kAlsLongestIntervalUs = 256 * kAlsStepUs;  // 711680
inline constexpr float kAlsMaxLux = 150000.0f;

// Nominal gain and analog-gain register value of each gain index.
extern const uint16_t kAlsNominalGain[kAlsGains];
extern const uint16_t kAlsGainRegister[kAlsGains];

struct AlsCalibration {
    uint8_t raw[kAlsCalibrationBytes];
    bool calibrated;
    uint32_t kept;         // offset 5, not used
    float fudge;           // 1.0 before a calibration
    uint32_t referenceMs;  // T
    uint16_t shortIntervalMs;
    uint16_t wakeIntervalMs;
    uint8_t referenceGain, mode2Gain, mode1Gain;
    float lux[kAlsChannels], colour[kAlsChannels];
    int8_t dark[kAlsChannels];
    float offset[kAlsChannels];
    bool offsetEnabled;
    uint16_t ratio[kAlsChannels][kAlsGains - 1];  // step k -> k+1, 1/16384
    float gainFactor[kAlsChannels][kAlsGains];
    float boost[3];  // integration-time boost factors; all 1 uncalibrated
};

// The state before any calibration.
void als_calibration_clear(AlsCalibration* c);

// Checks the whole block (length 193, five channels, a non-zero reference
// time, gain indexes within the tables,
// no zero gain step) before anything is replaced: 0, or
// 0xE00002BC with `c` unchanged.
uint32_t als_calibration_load(AlsCalibration* c, const void* data, uint64_t length);

// The integration register for a report interval: 256 - steps, one step at
// least (an interval below one step would otherwise give register 0, the
// longest time), 1 from 711680 us on.
uint8_t als_integration_register(uint64_t intervalUs);
// (256 - register) x 2780 us, register 0 meaning 256 steps.
uint32_t als_integration_us(uint8_t reg);

// The integration steps the calibration's reference time gives (at most
// 255) and those of integration register `reg`.
uint32_t als_reference_steps(const AlsCalibration& c);
uint32_t als_integration_steps(uint8_t reg);
// Compensated channels (negative ones 0) and illuminance (0..150000) of raw
// counts taken at `gainIndex` with integration register `reg`.
float als_compensate(const AlsCalibration& c, const uint32_t raw[kAlsChannels], uint8_t gainIndex, uint8_t reg,
                     float v[kAlsChannels]);
// Colour temperature: sum(v x coefficient) / sum(v), negative results 0;
// false (nothing computed) when the sum is 0.
bool als_colour_temperature(const AlsCalibration& c, const float v[kAlsChannels], float* kelvin);
