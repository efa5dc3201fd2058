// The colour block's three-channel families: gains, matrices, offsets and
// clips, each setter changing only its own words.
#include "camera/blocksetup/be_drivers.h"

namespace {
// Bit 16 is the sign of a 17-bit value: 0x0FFFF reads as 65535, 0x10000 as -65536 and 0x1FFFF as
// -1.
int32_t signExtend17(uint32_t v) { return (v & 0x10000) ? static_cast<int32_t>(v & 0x1FFFF) - 0x20000 : static_cast<int32_t>(v & 0x1FFFF); }
}  // namespace

void CISPCLRProcDrvRidez::FamilyGainsSet(const sFamily& f, const uint32_t gains[3]) {
    // A zero address marks a register group the family does not have. The setter then does nothing
    // and the getter answers zeros.
    if (!f.gains) return;
    for (uint32_t c = 0; c < 3; ++c) writeField(f.gains + 4 * c, 0xFFFF, gains[c]);
}

void CISPCLRProcDrvRidez::FamilyGainsGet(const sFamily& f, uint16_t gains[3]) const {
    for (uint32_t c = 0; c < 3; ++c) gains[c] = f.gains ? static_cast<uint16_t>(readReg32(f.gains + 4 * c)) : 0;
}

void CISPCLRProcDrvRidez::FamilyCoefficientsSet(const sFamily& f, const int16_t m[9]) {
    if (!f.matrix) return;
    // The cast to 16 bits keeps a negative coefficient's sign out of the upper half of the word:
    // -1 is written as 0x0000FFFF.
    for (uint32_t i = 0; i < 9; ++i) writeReg32(f.matrix + 4 * i, static_cast<uint16_t>(m[i]));
}

void CISPCLRProcDrvRidez::FamilyCoefficientsGet(const sFamily& f, int16_t m[9]) const {
    for (uint32_t i = 0; i < 9; ++i) m[i] = f.matrix ? static_cast<int16_t>(readReg32(f.matrix + 4 * i) & 0xFFFF) : 0;
}

void CISPCLRProcDrvRidez::FamilyOffsetSet(const sFamily& f, const int32_t in[3], const int32_t out[3]) {
    for (uint32_t c = 0; c < 3; ++c) {
        // Offsets are stored as 17-bit two's complement, so -4096 is written as 0x1F000 and
        // signExtend17 restores it on reading. Neither address is tested, so the family must have
        // both offset groups.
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
    // The minimum's address stands for both groups here: a family that has a minimum must have a
    // maximum as well.
    if (!f.minimum) return;
    for (uint32_t c = 0; c < 3; ++c) {
        // The minimum is signed and takes 17 bits; the maximum is unsigned and takes 16, so only
        // the minimum needs sign extension when read.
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
        // Each counter group is tested on its own, and an absent one reads as 0.
        atMinimum[c] = f.atMinimum ? readReg32(f.atMinimum + 4 * c) : 0;
        atMaximum[c] = f.atMaximum ? readReg32(f.atMaximum + 4 * c) : 0;
    }
}
