// The phase-detection pixel set-up's arithmetic: the host's focus-pixel
// descriptor from the AF engine's pattern records, the gravity angles and
// the lens position in the PDP's units.
#pragma once
#include <stdint.h>

namespace ridez {

// One pattern record of the AF engine's metadata: type, x, y, width,
// height and two further values.
struct sFpcPattern {
    uint16_t type, x, y, width, height, a, b;
};
constexpr uint32_t kFpcPatterns = 8, kFpcEntryBytes = 24, kFpcDescriptorBytes = 204;

// The 204-byte host descriptor (little-endian): valid word, entry count,
// eight 24-byte entries packed from the first (records of width or height
// 0 skipped), the focus-pixel word's low half at 200. All zero without a
// focus-pixel word.
void GetFPCInfo(uint64_t focusPixelWord, const sFpcPattern patterns[kFpcPatterns], uint32_t sensorKind,
                uint16_t xOffset, uint16_t yOffset, uint8_t out[kFpcDescriptorBytes]);
// 1 for sensor kinds 2, 5 and 6, else 0.
uint32_t FpcLayoutClass(uint32_t sensorKind);

// Each angle acos(component) in whole degrees (+0.5, truncated); a
// component past +-1 (a sample off the unit sphere) is held at it, one
// not a number gives 0.
void GravityAngles(const float v[3], uint16_t out[3]);
// A lens position in pixels at 1/128 pixel, held to 16 signed bits.
int16_t LensPosition128(float pixels);

}  // namespace ridez
