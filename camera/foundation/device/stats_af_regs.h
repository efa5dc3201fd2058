// The AF filters, AF window and tile sum modes and the noise filter (VNF)
// of a statistics block. The front end's two blocks and the back end's two
// units are one design at other bases, so this one map serves the drivers
// of both: offsets from the block's statistics window, and per setter the
// register and the field it changes. A driver applies a field with its own
// read-modify-write (kWhole: the whole word). An index a block does not
// have answers register 0: the setter writes nothing.
#pragma once
#include <stdint.h>

namespace statsaf {

struct sField {
    uint32_t reg, mask, value;
};
constexpr uint32_t kWhole = 0xFFFFFFFFu, kNone = 0;

constexpr uint32_t kInSel = 0x20050, kWindowCtl = 0x20490, kThdMode = 0x20558, kFilterOn = 0x2055C, kLut = 0x20560,
                   kLutPort = 0x20564, kHorzCoeff = 0x2056C, kBayerYCsc = 0x205AC, kVnfSelect = 0x205B8,
                   kYBPConfig = 0x205BC, kCamYBPConfig = 0x206C0, kCamYOut = 0x20744, kBayerYOut = 0x20748,
                   kHorzThd = 0x2074C, kBPThd = 0x2075C, kCamYThdF0 = 0x2076C, kCamYThdF1 = 0x20770,
                   kHorzClip = 0x2081C, kCamYClip = 0x2082C, kBayerYClip = 0x20830, kTileConfig = 0x20834,
                   kTileStart = 0x20838, kTileEnd = 0x2083C, kTileInterval = 0x20840, kTileOutSel = 0x20844,
                   kTileIntegral = 0x20848;
constexpr uint32_t kVnfConfig = 0x22C30, kVnfMaxStd = 0x22C3C, kVnfStdLut = 0x22C40, kVnfDotLut = 0x22CC4,
                   kVnfCoeff = 0x22D48, kVnfPhi = 0x22DAC, kVnfMinDenom = 0x22DB0, kVnfClipMin = 0x22DB4,
                   kVnfClipMax = 0x22DB8;
constexpr uint32_t kWindows = 16, kHorzCoeffs = 16, kLutEntries = 257, kVnfLutEntries = 33, kVnfTaps = 25;
// The look-up table is a table port: the address register takes the first
// entry (bits 0-15), each access of the data register 4 bytes above it
// reaches the next entry.
constexpr uint32_t kLutData = kLutPort + 4, kLutPortIndex = 0xFFFF;
// The tile output and integral words of modes 0-2 (3: off).
constexpr uint32_t kTileAllOutputs = 0x0073FF3F;

constexpr uint32_t Bit(bool on, unsigned b) { return on ? 1u << b : 0; }
constexpr uint32_t Bits(uint32_t v, unsigned width, unsigned at) { return (v & ((1u << width) - 1)) << at; }
// A signed coefficient as its register holds it: the 16-bit two's complement.
constexpr uint32_t Coeff(int16_t c) { return static_cast<uint16_t>(c); }

// Per AF window (kWindowCtl + 4n) and per tile set-up (kTileConfig).
constexpr uint32_t Window(uint32_t n) { return kWindowCtl + 4 * n; }
constexpr sField HorzSumMode(uint32_t reg, bool a, bool b, bool c, bool d) {
    return {reg, 0xF, Bit(a, 0) | Bit(b, 1) | Bit(c, 2) | Bit(d, 3)};
}
constexpr sField FIRBPSumMode(uint32_t n, bool a, bool b) { return {Window(n), 3u << 10, Bit(a, 10) | Bit(b, 11)}; }
constexpr sField BayerYSumMode(uint32_t n, bool a, bool b) { return {Window(n), 3u << 12, Bit(a, 12) | Bit(b, 13)}; }
constexpr sField CamYSumMode(uint32_t n, bool a, bool b) { return {Window(n), 3u << 14, Bit(a, 14) | Bit(b, 15)}; }
// Every window's sum, second sum, valid-pixel and camera-Y valid-pixel count.
constexpr unsigned kSumBit = 24, kSum2Bit = 25, kCountBit = 26, kCountCamYBit = 27;
constexpr sField TileBayerYSumMode(bool a, bool b, bool c, bool d) {
    return {kTileConfig, 0xF << 10, Bit(a, 12) | Bit(b, 13) | Bit(c, 10) | Bit(d, 11)};
}
constexpr sField TileCamYSumMode(bool a, bool b) { return {kTileConfig, 3u << 14, Bit(a, 14) | Bit(b, 15)}; }
constexpr sField TileCount(bool on) { return {kTileConfig, 1u << 24, Bit(on, 24)}; }
constexpr sField TileCountCamY(bool on) { return {kTileConfig, 1u << 25, Bit(on, 25)}; }
// Corners rounded down to 4 (x bits 0-12, y 16-28); intervals likewise in
// bits 2-11 (width, at least 8) and 18-27 (height).
constexpr uint32_t kCornerMask = 0x1FFF1FFF;
constexpr uint32_t Corner(uint32_t x, uint32_t y) { return (x & 0x1FFC) | (y & 0x1FFC) << 16; }
constexpr sField TileInterval(uint32_t height, uint32_t width) {
    const uint32_t w = (width & 0xFFC) <= 8 ? 8 : width & 0xFFC;
    return {kTileInterval, 0x0FFF0FFF, w | (height & 0xFFC) << 16};
}
constexpr sField TileOutSelect(uint32_t mode) { return {kTileOutSel, kWhole, mode <= 2 ? kTileAllOutputs : 0}; }
constexpr sField TileIntegralMode(uint32_t mode, bool on) {
    return {kTileIntegral, kWhole, mode <= 2 && on ? kTileAllOutputs : 0};
}

constexpr sField InSel(uint32_t sel) { return {kInSel, 1u << 8, Bits(sel, 1, 8)}; }
constexpr sField ThdMode(bool a, bool c, bool f) { return {kThdMode, 0x45, Bit(a, 0) | Bit(c, 2) | Bit(f, 6)}; }
constexpr sField HorzFiltEnable(bool a, bool b, bool c, bool d) {
    return {kFilterOn, 0xF0, Bit(a, 4) | Bit(b, 5) | Bit(c, 6) | Bit(d, 7)};
}
constexpr sField BayerYBPFiltEnable(bool a, bool b) { return {kFilterOn, 3u << 12, Bit(a, 12) | Bit(b, 13)}; }
constexpr sField BayerYFiltEnable(bool a, bool b) { return {kFilterOn, 3u << 14, Bit(a, 14) | Bit(b, 15)}; }
constexpr sField CamYFiltEnable(bool a, bool b) { return {kFilterOn, 3u << 16, Bit(a, 16) | Bit(b, 17)}; }
// The look-up table's switch is a bypass bit.
constexpr sField LutEnable(bool on) { return {kLut, 1, Bit(!on, 0)}; }
constexpr sField VNFSelect(uint32_t a, uint32_t b) { return {kVnfSelect, kWhole, Bits(a, 1, 1) | Bits(b, 1, 0)}; }
constexpr sField YBPConfig3(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return {kYBPConfig, 0x3F, Bits(a, 2, 0) | Bits(b, 2, 2) | Bits(c, 1, 4) | Bits(d, 1, 5)};
}
constexpr sField YBPConfig(uint32_t reg, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return {reg, 0x3F00, Bits(a, 1, 8) | Bits(b, 2, 9) | Bits(c, 1, 11) | Bits(d, 2, 12)};
}
constexpr sField YBPConfig2(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return {kYBPConfig, 0xFC000, Bits(a, 1, 14) | Bits(b, 2, 15) | Bits(c, 1, 17) | Bits(d, 2, 18)};
}
constexpr sField CamYBPConfig2(uint32_t a, uint32_t b) { return {kCamYBPConfig, 7, Bits(a, 2, 0) | Bits(b, 1, 2)}; }
constexpr sField CamYOutputFunction(bool a, bool b, bool c, bool d) {
    return {kCamYOut, 0xCC, Bit(a, 2) | Bit(b, 3) | Bit(c, 6) | Bit(d, 7)};
}
// Both Bayer-Y output functions share one register.
constexpr sField BayerYOutputFunction(bool a, bool b, bool c, bool d) {
    return {kBayerYOut, 3u << 4 | 3u << 20, Bit(a, 4) | Bit(b, 5) | Bit(c, 20) | Bit(d, 21)};
}
constexpr sField FIRBPVIIROutputFunction(bool a, bool b, bool c, bool d) {
    return {kBayerYOut, 3u << 2 | 3u << 18, Bit(a, 2) | Bit(b, 3) | Bit(c, 18) | Bit(d, 19)};
}

// The two-dimensional band-pass filters: colour space 1 is Bayer-Y
// (filters 0-3), 0 camera-Y (filters 0 and 1). Eight horizontal and three
// vertical coefficients, and the vertical IIR groups of 20 bytes: three B
// registers, then the A ones. Two A registers are written: a third would
// be the next group's first B, and behind the last groups the camera-Y
// band-pass options and output functions.
constexpr uint32_t kHorzTaps = 8, kVertTaps = 3, kVCoeffTaps = 3, kVCoeffATaps = 2;
constexpr bool Filter(uint32_t space, uint32_t filter) { return space == 1 ? filter < 4 : space == 0 && filter < 2; }
constexpr uint32_t FilterReg(uint32_t space, uint32_t filter, uint32_t bayerY, uint32_t camY, uint32_t stride) {
    return Filter(space, filter) ? (space == 1 ? bayerY : camY) + stride * filter : kNone;
}
constexpr uint32_t YBPHoriz(uint32_t space, uint32_t filter) {
    return FilterReg(space, filter, 0x205C0, 0x206C4, 0x2C);
}
constexpr uint32_t YBPVert(uint32_t space, uint32_t filter) { return FilterReg(space, filter, 0x205E0, 0x206E4, 0x2C); }
constexpr uint32_t VCoeffB(uint32_t space, uint32_t filter) { return FilterReg(space, filter, 0x20670, 0x2071C, 0x14); }
constexpr uint32_t VCoeffA(uint32_t space, uint32_t filter) { return FilterReg(space, filter, 0x2067C, 0x20728, 0x14); }
constexpr uint32_t BPThd(uint32_t filter) { return filter < 4 ? kBPThd + 4 * filter : kNone; }
// +0x2081C b, +0x20820 a, +0x20824 c, +0x20828 b.
constexpr uint32_t kHorzClipOrder[4] = {1, 0, 2, 1};

// The noise filter: bit 0 bypass, bits 1-4 its four options.
constexpr sField VnfConfig(bool on, bool b, bool c, bool d, bool e) {
    return {kVnfConfig, kWhole, Bit(!on, 0) | Bit(b, 1) | Bit(c, 2) | Bit(d, 3) | Bit(e, 4)};
}
constexpr sField VnfMaxStd(uint32_t v) { return {kVnfMaxStd, 7, Bits(v, 3, 0)}; }
constexpr uint32_t kVnfLutMask = 0xFFF;
constexpr sField VnfTap(uint32_t k, uint8_t coeff, bool flag) {
    return {kVnfCoeff + 4 * k, 0x800000FFu, coeff | Bit(flag, 31)};
}
constexpr sField VnfPhi(uint32_t a, uint32_t b) { return {kVnfPhi, 0x703FF, Bits(a, 10, 0) | Bits(b, 3, 16)}; }
constexpr sField VnfMinDenom(uint32_t v) { return {kVnfMinDenom, 0x7FFF, Bits(v, 15, 0)}; }
constexpr sField VnfClipMin(uint32_t v) { return {kVnfClipMin, 0xFFF, Bits(v, 12, 0)}; }
constexpr sField VnfClipMax(uint32_t v) { return {kVnfClipMax, 0xFFF, Bits(v, 12, 0)}; }

}  // namespace statsaf
