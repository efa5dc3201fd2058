/*
 * Turns the calibration block into per-channel tables and applies them to raw counts. Loading
 * checks the block first, then fills the caller's structure, where gain factors are running
 * products of the block's step ratios. Compensation brings counts taken at one gain and
 * integration time to the reference gain and time, then weights them into an illuminance; the
 * colour temperature is computed from those compensated channels. A structure must be cleared or
 * loaded before use, because compensation divides by its gain factors.
 */
#include "alwayson/sensors/light/als_calibration.h"

#include <string.h>

const uint16_t kAlsNominalGain[kAlsGains] = {0, 0, 0, 0, 16, 32, 64, 128, 256, 512};
const uint16_t kAlsGainRegister[kAlsGains] = {0, 0, 0, 0, 4, 5, 6, 7, 8, 9};

namespace {

constexpr uint32_t kError = 0xE00002BC;
constexpr uint32_t kChannelRecords = 68, kChannelRecordBytes = 25, kRatioOffset = 7;
// Ratios are fixed point with 16384 as 1.0, so 24576 reads as 1.5.
constexpr float kUnit14 = 1.0f / 16384.0f;
constexpr float kBoostReferenceMs = 700.0f;

// Assembles the value low byte first from single bytes, so odd offsets in the block are fine.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

// Gain factors of 1 keep the divisions defined, while the zero reference time makes als_compensate
// answer 0 until a calibration is loaded.
void als_calibration_clear(AlsCalibration* c) {
    memset(c, 0, sizeof *c);
    c->fudge = 1.0f;
    c->referenceGain = c->mode2Gain = c->mode1Gain = 8;
    for (float& b : c->boost) b = 1.0f;
    for (auto& channel : c->gainFactor)
        for (float& f : channel) f = 1.0f;
}

uint32_t als_calibration_load(AlsCalibration* c, const void* data, uint64_t length) {
    if (data == nullptr || length != kAlsCalibrationBytes) return kError;
    const auto* d = static_cast<const uint8_t*>(data);
    if (d[26] != kAlsChannels || u16(d + 14) == 0) return kError;
    if (d[22] >= kAlsGains || d[23] >= kAlsGains || d[24] >= kAlsGains) return kError;
    // A zero step would make a gain factor 0, which the compensation divides by.
    for (uint32_t ch = 0; ch < kAlsChannels; ++ch)
        for (uint32_t k = 0; k + 1 < kAlsGains; ++k)
            if (u16(d + kChannelRecords + kChannelRecordBytes * ch + kRatioOffset + 2 * k) == 0) return kError;
    // Nothing can fail from here on, so the structure is never left half replaced.
    memcpy(c->raw, d, kAlsCalibrationBytes);
    memcpy(&c->kept, d + 5, 4);
    c->fudge = float(u16(d + 12)) * kUnit14;
    c->referenceMs = u16(d + 14);
    c->shortIntervalMs = u16(d + 16);
    c->wakeIntervalMs = u16(d + 18);
    // The wake interval must stay below the short one; with both at 100 it becomes 50.
    if (c->shortIntervalMs <= c->wakeIntervalMs) c->wakeIntervalMs = uint16_t(c->shortIntervalMs / 2);
    c->referenceGain = d[22];
    c->mode2Gain = d[23];
    c->mode1Gain = d[24];
    memcpy(c->lux, d + 28, sizeof c->lux);
    memcpy(c->colour, d + 48, sizeof c->colour);
    for (uint32_t ch = 0; ch < kAlsChannels; ++ch) {
        const uint8_t* r = d + kChannelRecords + kChannelRecordBytes * ch;
        c->dark[ch] = int8_t(r[0]);
        // Signed fixed point in 1/256 units: 0xFF80 is -128, giving -0.5.
        c->offset[ch] = float(int16_t(u16(r + 1))) / 256.0f;
        c->gainFactor[ch][0] = 1.0f;
        for (uint32_t k = 0; k + 1 < kAlsGains; ++k) {
            c->ratio[ch][k] = u16(r + kRatioOffset + 2 * k);
            // Each factor is relative to gain index 0: steps of 2.0 give 1, 2, 4 and so on.
            c->gainFactor[ch][k + 1] = c->gainFactor[ch][k] * float(c->ratio[ch][k]) * kUnit14;
        }
    }
    c->offsetEnabled = true;
    float t = float(c->referenceMs);
    c->boost[0] = 1.0f;
    c->boost[1] = (1.0f + kBoostReferenceMs / t) / 2.0f;
    // A reference time of 100 ms gives 7 here and (1 + 7) / 2 = 4 for the middle factor.
    c->boost[2] = kBoostReferenceMs / t;
    c->calibrated = true;
    return 0;
}

uint8_t als_integration_register(uint64_t intervalUs) {
    if (intervalUs >= kAlsLongestIntervalUs) return 1;
    // Rounds down so the integration fits the interval: 100000 us gives 35 steps (97300 us),
    // register 221.
    uint64_t steps = intervalUs / kAlsStepUs;
    if (steps == 0) steps = 1;
    return uint8_t(256 - steps);
}

uint32_t als_integration_steps(uint8_t reg) { return reg ? 256u - reg : 256u; }

uint32_t als_integration_us(uint8_t reg) { return als_integration_steps(reg) * kAlsStepUs; }

uint32_t als_reference_steps(const AlsCalibration& c) {
    uint32_t reference = c.referenceMs * 1000 / kAlsStepUs;
    return reference > 255 ? 255 : reference;
}

float als_compensate(const AlsCalibration& c, const uint32_t raw[kAlsChannels], uint8_t gainIndex, uint8_t reg,
                     float v[kAlsChannels]) {
    uint32_t reference = als_reference_steps(c);
    uint32_t steps = als_integration_steps(reg);
    uint8_t g = gainIndex < kAlsGains ? gainIndex : kAlsGains - 1;
    float sum = 0;
    for (uint32_t ch = 0; ch < kAlsChannels; ++ch) {
        // With steps of 2.0, 100 counts at index 6 become 400 at reference index 8. The dark count
        // and offset apply at reference gain, before the time scaling.
        float value = c.gainFactor[ch][c.referenceGain] / c.gainFactor[ch][g] * float(raw[ch]) - float(c.dark[ch]);
        if (c.offsetEnabled) value += c.offset[ch];
        value = value * float(reference) / float(steps);
        v[ch] = value < 0 ? 0 : value;
        sum += v[ch] * c.lux[ch];
    }
    float lux = c.fudge * sum;
    // Written as a negation so that a NaN also answers 0.
    if (!(lux > 0)) return 0;
    return lux > kAlsMaxLux ? kAlsMaxLux : lux;
}

bool als_colour_temperature(const AlsCalibration& c, const float v[kAlsChannels], float* kelvin) {
    float sum = 0, weighted = 0;
    for (uint32_t ch = 0; ch < kAlsChannels; ++ch) {
        sum += v[ch];
        weighted += v[ch] * c.colour[ch];
    }
    // Channels from als_compensate are never negative, so a zero sum means that all are zero.
    if (sum == 0) return false;
    float k = weighted / sum;
    *kelvin = k > 0 ? k : 0;
    return true;
}
