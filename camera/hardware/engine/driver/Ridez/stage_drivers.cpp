/*
 * Register access for three stages: gain, offset and clip, lens shading, and the hue map. The
 * methods hold no state in this code; they pack arguments into fields at fixed offsets and, for
 * the getters, unpack them again. Methods that write a whole word clear the fields beside theirs,
 * while those using writeField name the bits they replace, and this decides which calls depend on
 * order.
 */
#include "camera/hardware/engine/driver/Ridez/stage_drivers.h"

#include <math.h>

namespace {
constexpr uint32_t kCoord = 0x1FFF, kCorner = kCoord | kCoord << 16, kBits17 = 0x1FFFF;
constexpr uint32_t kGain = 20, kInOffset = 36, kOutOffset = 52, kClipLow = 68, kClipHigh = 84;
constexpr uint32_t kShiftMask = 7u << 20;

// Turns two corner words into x, y, width and height, so RegionGet does not return what RegionSet
// took. Start 0x00100020 and end 0x01100120 give 32, 16, 256, 256. An end before the start wraps
// to a huge unsigned size.
void Rect(uint32_t start, uint32_t end, uint32_t rect[4]) {
    rect[0] = start & kCoord, rect[1] = start >> 16 & kCoord;
    rect[2] = (end & kCoord) - rect[0], rect[3] = (end >> 16 & kCoord) - rect[1];
}
}  // namespace

// ---- gain, offset and clip

void CISPGOCDrvRidez::Enable(bool on) { writeField(0, 1, on ? 0 : 1); }

void CISPGOCDrvRidez::RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    writeField(12, kCorner, x0 | static_cast<uint32_t>(y0) << 16);
    writeField(16, kCorner, x1 | static_cast<uint32_t>(y1) << 16);
}

void CISPGOCDrvRidez::RegionGet(uint32_t rect[4]) const { Rect(readReg32(12), readReg32(16), rect); }

// Writes the whole word and so clears the shift in bits 20 to 22; GainShiftSet has to come after
// it.
void CISPGOCDrvRidez::GainSet(uint32_t c, uint16_t gain) { writeReg32(kGain + 4 * (c & 3), gain); }

void CISPGOCDrvRidez::GainShiftSet(uint32_t c, uint16_t shift) {
    writeField(kGain + 4 * (c & 3), kShiftMask, static_cast<uint32_t>(shift % 8) << 20);
}

void CISPGOCDrvRidez::GainGet(uint16_t gains[4]) const {
    for (uint32_t c = 0; c < kChannels; ++c) gains[c] = static_cast<uint16_t>(readReg32(kGain + 4 * c));
}

void CISPGOCDrvRidez::OffsetsSet(uint32_t c, uint32_t in, uint32_t out) {
    writeReg32(kInOffset + 4 * (c & 3), in & kBits17);
    writeReg32(kOutOffset + 4 * (c & 3), out & kBits17);
}

void CISPGOCDrvRidez::ClipsSet(uint32_t c, uint32_t low, uint32_t high) {
    writeReg32(kClipLow + 4 * (c & 3), low & kBits17);
    writeReg32(kClipHigh + 4 * (c & 3), high & 0xFFFF);
}

void CISPGOCDrvRidez::ClipsGet(uint32_t c, int32_t& low, uint32_t& high) const {
    const uint32_t l = readReg32(kClipLow + 4 * (c & 3)) & kBits17;
    // Bit 16 is the sign of the 17-bit low clip: 0x1FFFF reads back as -1. The high clip is
    // unsigned.
    low = (l & 0x10000) ? static_cast<int32_t>(l | ~kBits17) : static_cast<int32_t>(l);
    high = readReg32(kClipHigh + 4 * (c & 3)) & 0xFFFF;
}

// ---- lens shading

void CISPLSCDrvRidez::Enable(bool on) { writeField(0, 1, on ? 0 : 1); }
void CISPLSCDrvRidez::ConfigFirstPix(uint32_t type) { writeReg32(20, type & 3); }

void CISPLSCDrvRidez::RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    writeReg32(12, (x0 & kCoord) | (y0 & kCoord) << 16);
    writeReg32(16, (x1 & kCoord) | (y1 & kCoord) << 16);
}

void CISPLSCDrvRidez::RegionGet(uint32_t rect[4]) const { Rect(readReg32(12), readReg32(16), rect); }

void CISPLSCDrvRidez::GridIntervalSet(uint32_t h, uint32_t v) { writeReg32(24, h), writeReg32(28, v); }

void CISPLSCDrvRidez::GridOffsetSet(uint32_t h, uint32_t v) {
    writeReg32(36, h & 0x1FFFFFFF);
    writeReg32(40, v & 0x1FFFFFFF);
}

void CISPLSCDrvRidez::GridSpacingSet(uint16_t h, uint16_t v) { writeReg32(32, (h & 3u) | (v & 3u) << 16); }

// ---- hue map

namespace {
constexpr uint32_t kHueSize = 0, kHueControl = 52, kHueMotion = 56, kHueSelect = 60, kHueFirst = 64, kHueSecond = 68,
                   kHueReciprocal = 72, kHueFactor = 96, kHueScalar = 108;

// Half away from zero, the low 16 bits kept; a value past the 32-bit range
// (a reciprocal of 0) saturates, a NaN gives 0.
uint32_t Round16(double v) {
    // Tested first, because a NaN fails both comparisons below and would reach lround, whose
    // result for it is unspecified.
    if (isnan(v)) return 0;
    if (v >= 2147483647.0) v = 2147483647.0;
    if (v <= -2147483648.0) v = -2147483648.0;
    return static_cast<uint32_t>(lround(v)) & 0xFFFF;
}
}  // namespace

void CISPHueMapDrvRidez::Enable(bool on) { writeField(kHueControl, 1, on ? 1 : 0); }

void CISPHueMapDrvRidez::SetSrcSize(uint32_t width, uint32_t height) {
    writeField(kHueSize, kCorner, (width & kCoord) | (height & kCoord) << 16);
}

void CISPHueMapDrvRidez::Config(float scalar, const float factors[3], int first, int second, int mode) {
    constexpr uint32_t kCleared = 0x7Eu | 0x3E00u | 1u << 16;
    // Bit 0 is outside the mask, so the state set by Enable survives a new configuration.
    writeField(kHueControl, kCleared, 1u << 1 | 1u << 13 | (static_cast<uint32_t>(mode) & 3) << 3);
    writeField(kHueSelect, 7, 7);
    writeField(kHueFirst, 0xFFFF, static_cast<uint32_t>(first));
    writeField(kHueSecond, 0xFFFF, static_cast<uint32_t>(second));
    for (uint32_t i = 0; i < 3; ++i) {
        const double f = factors ? factors[i] : 0.0;
        // The reciprocal has 10 fraction bits and the factor 14: 2.0 gives 512 and 32768. A factor
        // of 0, or a null array, gives a reciprocal of 0xFFFF, the low half of the saturated
        // value. Factors need to stay below 4.0, since 4.0 * 16384 is 65536 and no longer fits 16
        // bits.
        writeField(kHueReciprocal + 4 * i, 0xFFFF, Round16(f != 0.0 ? 1024.0 / f : HUGE_VAL));
        writeField(kHueFactor + 4 * i, 0xFFFF, Round16(f * 16384.0));
    }
    writeField(kHueScalar, 0xFFFF, Round16(static_cast<double>(scalar) * 1024.0));
}

void CISPHueMapDrvRidez::MCConfig(bool on) {
    struct sField {
        uint32_t offset, mask, value;
    };
    static constexpr sField kFixed[] = {
        {120, 0xFFFF, 0x490},  {124, 0x7FFF7FFF, 0x0CCD0021}, {128, 0x1F00FFFF, 0x040050CF}, {136, 0xFF, 0x40},
        {132, 0xFFFF, 0x8000}, {140, 0x1F00FFFF, 0x4001},     {144, 0x7FF, 0x482},           {148, 0xFFFF, 0x39B5}};
    // The switch affects the low four bits alone; the two 7s and the fixed fields are written for
    // off as well.
    writeField(kHueMotion, 0x0F0F000F, (on ? 15u : 0u) | 7u << 16 | 7u << 24);
    for (const sField& f : kFixed) writeField(f.offset, f.mask, f.value);
}
