// The colour block's back-end sizes, colour cube and tables, histogram
// scales and block sizes, and the SBM and HPP stages.
#include <string.h>

#include <iterator>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/reg_config.h"

namespace {
constexpr uint32_t kBits17 = 0x1FFFF, kBits13 = 0x1FFF;
constexpr uint32_t kSbmValues[] = {65536, 29127, 18725, 13797, 10923, 9039, 7710, 6722, 5958, 4855, 4443, 4096,
                                   3318,  3121,  2521,  7490,  6554,  5825, 5243, 4369, 4033, 3745, 3084, 2913,
                                   2383,  3972,  3692,  3449,  2881,  2731, 2260, 2703, 2570, 2149, 2048};
constexpr uint32_t kLtcOrigins = 0x2401A0, kLtcReciprocals = 0x2401A8, kHpp = 0x25005C;

uint32_t size13(uint16_t w, uint16_t h) { return (w & kBits13) | (h & kBits13) << 16; }
int32_t signExtend17(uint32_t v) {
    return (v & 0x10000) ? static_cast<int32_t>(v & kBits17) - 0x20000 : static_cast<int32_t>(v & kBits17);
}
}  // namespace

template <typename T>
uint32_t CISPCLRProcDrvRidez::table(uint32_t id, T* data, uint32_t count, uint32_t entries, uint16_t a,
                                    uint32_t component, bool write) {
    CIspHWRegConfig* c = Config();
    if (!c || !data) return 0;
    return c->AccessTable(id, data, count < entries ? count : entries, a, component, write);
}
template uint32_t CISPCLRProcDrvRidez::table<uint16_t>(uint32_t, uint16_t*, uint32_t, uint32_t, uint16_t, uint32_t,
                                                       bool);
template uint32_t CISPCLRProcDrvRidez::table<uint32_t>(uint32_t, uint32_t*, uint32_t, uint32_t, uint16_t, uint32_t,
                                                       bool);

void CISPCLRProcDrvRidez::IOConfigSBM(uint16_t w, uint16_t h, uint16_t w2, uint16_t h2) {
    writeReg32(0x240004, size13(w, h));
    writeReg32(0x250000, size13(w, h));
    writeReg32(0x250004, size13(w2, h2));
}

void CISPCLRProcDrvRidez::CLutIdentity() {
    static uint16_t cube[3][kCubeNodes];
    for (uint32_t n = 0; n < kCubeNodes; ++n) {
        const uint32_t idx[3] = {n % 17, n / 17 % 17, n / 289};
        for (uint32_t c = 0; c < 3; ++c)
            cube[c][n] = static_cast<uint16_t>(idx[c] * 8192 > 65535 ? 65535 : idx[c] * 8192);
    }
    for (uint32_t c = 0; c < 3; ++c) CLutMemAccess(cube[c], 0, kCubeNodes, c + 1, true);
}

void CISPCLRProcDrvRidez::HistScaleOffsetSet(const uint32_t scales[3], const int32_t offsets[3]) {
    for (uint32_t i = 0; scales && offsets && i < 3; ++i) {
        writeField(0x240504 + 4 * i, kBits17, static_cast<uint32_t>(offsets[i]));
        writeField(0x240514 + 4 * i, kBits17, scales[i]);
    }
}

void CISPCLRProcDrvRidez::HistScaleOffsetGet(uint32_t scales[3], int32_t offsets[3]) const {
    for (uint32_t i = 0; scales && offsets && i < 3; ++i) {
        offsets[i] = signExtend17(readReg32(0x240504 + 4 * i));
        scales[i] = readReg32(0x240514 + 4 * i) & kBits17;
    }
}

void CISPCLRProcDrvRidez::GlobalHistogramOffsetScaleSet(const uint16_t offsets[4], const uint16_t scales[4]) {
    for (uint32_t i = 0; offsets && scales && i < 4; ++i) {
        writeReg32(0x240330 + 4 * i, offsets[i]);
        writeReg32(0x240340 + 4 * i, scales[i]);
    }
}

void CISPCLRProcDrvRidez::LocalHistogramOffsetScaleSet(uint16_t offset, uint16_t scale) {
    writeField(0x240324, 0xFFFF, offset);
    writeField(0x240328, kBits17, scale);
}

void CISPCLRProcDrvRidez::LocalHistogramOffsetScaleGet(uint16_t* offset, uint16_t* scale) const {
    if (offset) *offset = static_cast<uint16_t>(readReg32(0x240324));
    if (scale) *scale = static_cast<uint16_t>(readReg32(0x240328));
}

void CISPCLRProcDrvRidez::LocalHistogramBlockSizeSet(uint16_t width, uint16_t height) {
    writeField(0x24031C, 0x1FFF1FFF, size13(width, height));
    writeReg32(0x240320, size13(width, height));
}

void CISPCLRProcDrvRidez::LocalHistogramBlockSizeSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    writeField(0x24031C, 0x1FFF1FFF, size13(a, b));
    writeReg32(0x240320, size13(c, d));
}

void CISPCLRProcDrvRidez::SBMConfig() {
    writeReg32(0x250040, readReg32(0x250040));
    writeReg32(0x250044, 1), writeReg32(0x250048, 6), writeReg32(0x25004C, 26), writeReg32(0x250050, 32);
    writeField(0x250054, 0x3F, 0);
    uint32_t t[std::size(kSbmValues)];
    memcpy(t, kSbmValues, sizeof t);
    constexpr uint32_t n = static_cast<uint32_t>(std::size(kSbmValues));
    table(kSbmTable, t, n, n, 0, 0, true);
}

void CISPCLRProcDrvRidez::HPPConfig(uint8_t xCount, uint8_t yCount, const sBTRegion* region, bool flag) {
    const uint32_t ltm = readReg32(kLtmControl);
    const uint32_t set =
        (ltm >> 9 & 1) << 1 | (ltm >> 8 & 1) << 2 | (flag ? 1u : 0) << 4 | 1u << 7 | (ltm >> 10 & 1) << 8;
    writeField(kHpp, 0x1FF6, set);
    for (uint32_t i = 0; i < 2; ++i) {
        const uint64_t r = readReg32(kLtcReciprocals + 4 * i);
        writeReg32(0x250060 + 4 * i, static_cast<uint32_t>((r + 1) / 2));
    }
    writeReg32(0x250068, (xCount & 0x3Fu) | uint32_t{yCount} << 16);
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t o = readReg32(kLtcOrigins + 4 * i) & 0x3FFFFFF;
        // Positive as a 26-bit two's-complement value: one unit lower.
        if (o && !(o & 0x2000000)) o -= 0x10000;
        writeReg32(0x25006C + 4 * i, o & 0x3FFFFFF);
    }
    if (region) {
        writeReg32(0x250074, (region->x0 & kBits13) | (region->y0 & kBits13) << 16);
        writeReg32(0x250078, (region->x1 & kBits13) | (region->y1 & kBits13) << 16);
    }
    writeReg32(0x25007C, 0);
}
