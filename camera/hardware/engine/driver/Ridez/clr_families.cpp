// The colour block's three-channel families: gains, matrices, offsets and
// clips, each setter changing only its own words.
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"

namespace {
int32_t signExtend17(uint32_t v) {
    return (v & 0x10000) ? static_cast<int32_t>(v & 0x1FFFF) - 0x20000 : static_cast<int32_t>(v & 0x1FFFF);
}
}  // namespace

void CISPCLRProcDrvRidez::FamilyGainsSet(const sFamily& f, const uint32_t gains[3]) {
    if (!f.gains) return;
    for (uint32_t c = 0; c < 3; ++c) writeField(f.gains + 4 * c, 0xFFFF, gains[c]);
}

void CISPCLRProcDrvRidez::FamilyGainsGet(const sFamily& f, uint16_t gains[3]) const {
    for (uint32_t c = 0; c < 3; ++c) gains[c] = f.gains ? static_cast<uint16_t>(readReg32(f.gains + 4 * c)) : 0;
}

void CISPCLRProcDrvRidez::FamilyCoefficientsSet(const sFamily& f, const int16_t m[9]) {
    if (!f.matrix) return;
    for (uint32_t i = 0; i < 9; ++i) writeReg32(f.matrix + 4 * i, static_cast<uint16_t>(m[i]));
}

void CISPCLRProcDrvRidez::FamilyCoefficientsGet(const sFamily& f, int16_t m[9]) const {
    for (uint32_t i = 0; i < 9; ++i) m[i] = f.matrix ? static_cast<int16_t>(readReg32(f.matrix + 4 * i) & 0xFFFF) : 0;
}

void CISPCLRProcDrvRidez::FamilyOffsetSet(const sFamily& f, const int32_t in[3], const int32_t out[3]) {
    for (uint32_t c = 0; c < 3; ++c) {
        writeReg32(f.input + 4 * c, static_cast<uint32_t>(in[c]) & 0x1FFFF);
        writeReg32(f.output + 4 * c, static_cast<uint32_t>(out[c]) & 0x1FFFF);
    }
}

void CISPCLRProcDrvRidez::FamilyOffsetGet(const sFamily& f, int32_t in[3], int32_t out[3]) const {
    for (uint32_t c = 0; c < 3; ++c) {
        in[c] = signExtend17(readReg32(f.input + 4 * c));
        out[c] = signExtend17(readReg32(f.output + 4 * c));
    }
}

void CISPCLRProcDrvRidez::FamilyClipSet(const sFamily& f, const int32_t minimum[3], const uint32_t maximum[3]) {
    if (!f.minimum) return;
    for (uint32_t c = 0; c < 3; ++c) {
        writeReg32(f.minimum + 4 * c, static_cast<uint32_t>(minimum[c]) & 0x1FFFF);
        writeReg32(f.maximum + 4 * c, maximum[c] & 0xFFFF);
    }
}

void CISPCLRProcDrvRidez::FamilyClipGet(const sFamily& f, int32_t minimum[3], uint32_t maximum[3]) const {
    for (uint32_t c = 0; c < 3; ++c) {
        minimum[c] = f.minimum ? signExtend17(readReg32(f.minimum + 4 * c)) : 0;
        maximum[c] = f.maximum ? readReg32(f.maximum + 4 * c) & 0xFFFF : 0;
    }
}

void CISPCLRProcDrvRidez::FamilyClipCountGet(const sFamily& f, uint32_t atMinimum[3], uint32_t atMaximum[3]) const {
    for (uint32_t c = 0; c < 3; ++c) {
        atMinimum[c] = f.atMinimum ? readReg32(f.atMinimum + 4 * c) : 0;
        atMaximum[c] = f.atMaximum ? readReg32(f.atMaximum + 4 * c) : 0;
    }
}

namespace {
// The low 32 bits of 2^32 / v; 0 for 0.
uint32_t reciprocal32(uint32_t v) { return v ? static_cast<uint32_t>((uint64_t{1} << 32) / v) : 0; }
}  // namespace

void CISPCLRProcDrvRidez::LTMSelMixSet(uint32_t selection) {
    if (selection < 2) SetBit(kLtmControl, 8, selection == 1);
}

void CISPCLRProcDrvRidez::LTMCCMMidLuminance(uint16_t m) {
    writeField(0x240234, 0xFFFF, m);
    writeReg32(0x240238, reciprocal32(m));
    writeReg32(0x24023C, reciprocal32(65535u - m));
}

void CISPCLRProcDrvRidez::grid(uint32_t at, int32_t x, int32_t y, uint16_t xStep, uint16_t yStep) {
    writeField(at, 0x3FFFFFF, static_cast<uint32_t>(x));
    writeField(at + 4, 0x3FFFFFF, static_cast<uint32_t>(y));
    writeReg32(at + 8, reciprocal32(xStep));
    writeReg32(at + 12, reciprocal32(yStep));
}

void CISPCLRProcDrvRidez::region(uint32_t at, uint32_t xMask, bool align4, uint32_t x0, uint32_t y0, uint32_t x1,
                                 uint32_t y1) {
    if (align4) x0 = (x0 + 3) & ~3u, y0 = (y0 + 3) & ~3u, x1 &= ~3u, y1 &= ~3u;
    const uint32_t mask = xMask | 0x1FFF0000u;
    writeField(at, mask, (x0 & xMask) | (y0 & 0x1FFF) << 16);
    writeField(at + 4, mask, (x1 & xMask) | (y1 & 0x1FFF) << 16);
}

CISPCLRProcDrvRidez::sRect CISPCLRProcDrvRidez::regionGet(uint32_t at, uint32_t xMask) const {
    const uint32_t s = readReg32(at), e = readReg32(at + 4);
    const uint32_t x0 = s & xMask, y0 = s >> 16 & 0x1FFF, x1 = e & xMask, y1 = e >> 16 & 0x1FFF;
    return {x0, y0, x1 - x0, y1 - y0};
}

void CISPCLRProcDrvRidez::ThumbnailDownsampleFactorSet(uint16_t x, uint16_t y) {
    const uint32_t ex = x & ~1u, ey = y & ~1u;
    writeReg32(0x240308, (ex & 0x1FFE) | (ey & 0x1FFE) << 16);
    writeReg32(0x240304, ((x / 2u + 1) & 0x1FFE) | ((y / 2u + 1) & 0x1FFE) << 16);
    writeReg32(0x24030C, reciprocal32(ex * ey));
}
