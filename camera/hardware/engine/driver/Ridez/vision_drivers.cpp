// The vision path's drivers: the statistics and pre-processing block, its
// resamplers and its key-point detector.
#include <math.h>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/log/logger.h"

namespace {
// Rounded to the nearest, then held to 32 unsigned bits (negative and NaN 0).
uint32_t fixedRound(float v) {
    // The half is added in double, since a float sum could itself be rounded for large values; 2.5
    // gives 3 and -0.5 gives 0.
    const double r = floor(static_cast<double>(v) + 0.5);
    // The negated comparison also catches NaN. Together with the upper bound below it keeps the
    // cast within the range where the conversion is defined.
    if (!(r > 0)) return 0;
    return r >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
}
}  // namespace

void CISPVisionStatsDrvRidez::InputConfig(const sVisionDrvIOConfig& c) {
    // Width takes bits 0-13 and height bits 16-28, so 640 x 480 packs to 0x01E00280; the bits
    // outside the mask keep their values.
    writeField(0x280000, 0x1FFF3FFF, (c.width & 0x3FFFu) | (c.height & 0x1FFFu) << 16);
    writeField(0x280004, 3, c.format);
}

uint32_t CISPVisionStatsDrvRidez::GlobalLutMemAccess(uint8_t* data, uint32_t index, uint32_t count, bool write) {
    CIspHWRegConfig* c = Config();
    // Without a configuration or a buffer the result is 0. The call takes the count before the
    // index, the reverse of this method's own order.
    return c && data ? c->AccessTable(kGlobalLutTable, data, count, index, 0, write) : 0;
}

void CISPVisionResDrvRidez::SetupRes(uint32_t offsetX, uint32_t offsetY, uint32_t stepX, uint32_t stepY,
                                     uint32_t inverseX, uint32_t inverseY, uint32_t outW, uint32_t outH) {
    writeReg32(0x08, (outW & 0x1FFF) | (outH & 0x1FFF) << 16);
    writeReg32(0x0C, offsetX & 0x1FFFF);
    writeReg32(0x10, offsetY & 0x1FFFF);
    writeReg32(0x14, stepX & 0x7FFFF);
    writeReg32(0x18, stepY & 0x7FFFF);
    writeReg32(0x1C, inverseX & 0x7FFFF);
    writeReg32(0x20, inverseY & 0x7FFFF);
}

void CISPVisionResDrvRidez::SetupRes(float offsetX, float offsetY, uint32_t inW, uint32_t inH, uint32_t outW,
                                     uint32_t outH) {
    // The set-up goes on after the message: an axis with a zero size gets step 0 and inverse 0, so
    // neither division below meets a zero.
    if (!outW || !outH || !inW || !inH)
        RUZ_ERR(__FILE__, "%s: resampling %ux%u to %ux%u: no step\n", Name(), inW, inH, outW, outH);
    const float stepX = outW && inW ? static_cast<float>(inW) / static_cast<float>(outW) : 0.0f;
    const float stepY = outH && inH ? static_cast<float>(inH) / static_cast<float>(outH) : 0.0f;
    // Offsets are passed in eighths, steps and inverses in 1/65536ths: 1920 to 640 gives a step of
    // 196608 (3.0) and an inverse of 21845. The integer overload keeps 19 bits, so a step has to
    // stay below 8.0 to fit.
    SetupRes(fixedRound(offsetX * 8.0f), fixedRound(offsetY * 8.0f), fixedRound(stepX * 65536.0f),
             fixedRound(stepY * 65536.0f), stepX > 0 ? fixedRound(1.0f / stepX * 65536.0f) : 0,
             stepY > 0 ? fixedRound(1.0f / stepY * 65536.0f) : 0, outW, outH);
}

void CISPVisionDetKeyDrvRidez::KeyDetectionConfig(uint32_t mode, uint32_t suppression, uint32_t shift) {
    uint32_t v = readReg32(0);
    // A mode of 4 or more, or a suppression other than 0 and 1, leaves its field as it was; the
    // shift is replaced on each call. From a zero word, mode 2, suppression 1 and shift 3 give
    // 0x360.
    if (mode < 4) v = (v & ~0x30u) | mode << 4;
    if (suppression == 1) v |= 0x40;
    if (suppression == 0) v &= ~0x40u;
    v = (v & ~0xF00u) | (shift & 0xF) << 8;
    writeReg32(0, v);
}

void CISPVisionDetKeyDrvRidez::SetSubSample(uint32_t factor) {
    uint32_t v = readReg32(0);
    // The factor goes into two adjacent two-bit fields: 2 sets 0x140000. From 4 up the word is
    // written back unchanged.
    if (factor < 4) v = (v & ~(0xFu << 17)) | factor << 17 | factor << 19;
    writeReg32(0, v);
}

uint32_t CISPVisionDetKeyDrvRidez::GlobalLutMemAccess(uint8_t* data, uint32_t index, uint32_t count, bool write) {
    CIspHWRegConfig* c = Config();
    return c && data ? c->AccessTable(kGlobalLutTable, data, count, index, 0, write) : 0;
}

void CISPVisionDetKeyDrvRidez::SrcFrameSet(uint32_t w, uint32_t h) {
    const uint32_t mask = 0x1FFF3FFF, value = (w & 0x3FFF) | (h & 0x1FFF) << 16;
    writeField(0x08, mask, value);
    // The block's own frame register lies below the detector's base.
    if (CIspHWRegConfig* c = Config()) {
        // This address is absolute, so it goes through the configuration's raw access; bits
        // outside the two size fields are kept here too.
        const uint32_t at = kBase - 0x28;
        c->WriteRawReg(0, at, (c->ReadRawReg(at) & ~mask) | value);
    }
}

void CISPVisionDetKeyDrvRidez::DetectRegionSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    writeField(0x14, 0x0FFF07FF, (a & 0x7FF) | (b & 0xFFF) << 16);
    writeField(0x18, 0x03FF01FF, (c & 0x1FF) | (d & 0x3FF) << 16);
}

void CISPVisionDetKeyDrvRidez::DetectThresholdSet(const uint16_t thresholds[5][5]) {
    // The first index steps by one register and the second by five, so thresholds[1][2] lands at
    // 0x1C + 4 + 0x28 = 0x48.
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t j = 0; j < 5; ++j) writeField(0x1C + 4 * i + 0x14 * j, 0xFFFF, thresholds[i][j]);
}

void CISPVisionDetKeyDrvRidez::ParedGridRegionSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                                  uint32_t f) {
    writeField(0xFC, 0x0FFF07FF, (a & 0x7FF) | (b & 0xFFF) << 16);
    writeField(0x100, 0x1FFF0FFF, (c & 0xFFF) | (d & 0x1FFF) << 16);
    writeField(0x104, 0x7F7F, (e & 0x7F) | (f & 0x7F) << 8);
}
