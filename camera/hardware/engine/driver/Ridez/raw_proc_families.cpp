// The raw processing section's setters that copy their arguments into
// fields: sizes and phase, the vertical filter, the demosaic's words, the
// colour conversions and the pyramid outputs; the deprecation lines.
#include <string.h>

#include "camera/hardware/engine/driver/Ridez/raw_proc_drv.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/log/logger.h"

namespace {
constexpr uint32_t kSize13 = 0x1FFF1FFF;
uint32_t Size13(uint32_t w, uint32_t h) { return (w & 0x1FFF) | (h & 0x1FFF) << 16; }
// Each register takes a 16-bit coefficient; the rest of the word zero.
constexpr uint32_t kCsc1 = 0x1E0064, kCsc2 = 0x1E00F0;
}  // namespace

void CISPRawProcDrvRidez::SetFirstPixel(uint32_t phase) {
    for (uint32_t at : {0x1A000Cu, 0x1B000Cu, 0x1C0008u, 0x1D0008u, 0x1E0008u}) writeField(at, 3, phase & 3);
}

void CISPRawProcDrvRidez::IOConfig(const sIOSize& in, const sIOSize& out) {
    for (CISPRawScaleDrvRidez* r : mRscl) r->IOConfig(in.width, in.height, in.format);
    for (uint32_t at : {0x1A000Cu, 0x1B000Cu, 0x1E0008u}) writeField(at, 3, in.format & 3);
    writeField(0x1E0A60, kSize13, Size13(out.width, out.height));
}

void CISPRawProcDrvRidez::SrcFrameSizeSet(uint32_t width, uint32_t height, uint32_t cropWidth, uint32_t cropHeight,
                                          uint32_t sel) {
    CISPRawScaleDrvRidez* r = mRscl[sel ? 1 : 0];
    r->SetSrcSize(width, height);
    r->SetCropSrcSize(width, height);
    for (uint32_t at : {0x1D0000u, 0x1C0000u, 0x1E0000u}) writeField(at, kSize13, Size13(cropWidth, cropHeight));
}

// Enabled: the eight values (the first four in 0x290.., the last four in
// 0x2A4..), two words cleared, control bits 9 and 5 on, 10, 8, 6 and 4 off.
// Not enabled: those six bits on. Bypassed either way.
void CISPRawProcDrvRidez::RVFConfig(const sRVFConfig* cfg) {
    uint32_t control = readReg32(kRvfControl);
    if (cfg && cfg->enable) {
        for (uint32_t i = 0; i < 4; ++i) {
            writeReg32(0x1C0290 + 4 * i, cfg->values[i]);
            writeReg32(0x1C02A4 + 4 * i, cfg->values[4 + i]);
        }
        writeReg32(0x1C02A0, 0), writeReg32(0x1C02B4, 0);
        control = (control & ~0x771u) | 0x220;
    } else {
        control |= 0x770;
    }
    writeReg32(kRvfControl, control | 1);
}

void CISPRawProcDrvRidez::DemosaicGNUMode2Config(const sRGBProcGNUMode2Settings* s) {
    if (!s) return;
    writeField(kGnuMode, 0x3FFFF, s->mode);
    for (uint32_t i = 0; i < kGnuPoints; ++i) {
        writeReg32(0x1D0040 + 4 * i, s->curve[i]);
        writeReg32(0x1D0084 + 4 * i, s->further[i]);
    }
}

void CISPRawProcDrvRidez::DemosaicGetSettings(sRGBProcDemosaicRegSettings* s) const {
    if (!s) return;
    s->mode = readReg32(kGnuMode) & 0x3FFFF;
    for (uint32_t i = 0; i < kGnuPoints; ++i) {
        s->curve[i] = static_cast<uint16_t>(readReg32(0x1D0040 + 4 * i));
        s->further[i] = static_cast<uint16_t>(readReg32(0x1D0084 + 4 * i));
    }
}

void CISPRawProcDrvRidez::DemosaicRadialGainsSet(const uint16_t* gains) {
    if (!gains) return;
    uint16_t t[kRadialGains];
    memcpy(t, gains, sizeof t);
    table16(72, t, kRadialGains, true);
}

void CISPRawProcDrvRidez::DemosaicGainAdaptiveSet() {
    static constexpr uint16_t kCurve[kGnuPoints] = {0,   23,  64,  118, 179, 279, 404,  486, 512,
                                                    538, 620, 745, 845, 906, 960, 1001, 1024};
    sRGBProcGNUMode2Settings s{};
    memcpy(s.curve, kCurve, sizeof kCurve);
    DemosaicGNUMode2Config(&s);
    for (uint32_t at = 0x1D00D8; at <= 0x1D00EC; at += 4) writeReg32(at, 0);
}

void CISPRawProcDrvRidez::DemosaicNoiseStdGet(uint32_t std[3], uint16_t slope[3], uint8_t shift[3]) const {
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t s = readReg32(0x1D00E4 + 4 * i);
        if (std) std[i] = readReg32(0x1D00D8 + 4 * i);
        if (slope) slope[i] = static_cast<uint16_t>(s);
        if (shift) shift[i] = static_cast<uint8_t>(s >> 16 & 0xF);
    }
}

void CISPRawProcDrvRidez::CSC1CoefficientsSet(const int16_t m[9]) {
    for (uint32_t i = 0; m && i < 9; ++i) writeReg32(kCsc1 + 4 * i, static_cast<uint16_t>(m[i]));
}

void CISPRawProcDrvRidez::CSCCoefficientsSet(const int16_t m[9]) {
    for (uint32_t i = 0; m && i < 9; ++i) writeReg32(kCsc2 + 4 * i, static_cast<uint16_t>(m[i]));
}

void CISPRawProcDrvRidez::RsmProcCSC2Get(int16_t m[9]) const {
    for (uint32_t i = 0; m && i < 9; ++i) m[i] = static_cast<int16_t>(readReg32(kCsc2 + 4 * i));
}

void CISPRawProcDrvRidez::SetRsmProcPYRConfig(const sRsmPyrConfig& cfg, bool bypass) {
    writeReg32(0x1E0BA8, (bypass ? 1u : 0u) | (cfg.mode & 3) << 1 | (cfg.second & 1u) << 3 | (cfg.third & 1u) << 4);
    writeReg32(0x1E0BAC, cfg.value);
}

void CISPRawProcDrvRidez::deprecated(const char* func) {
    CLogger::Print("\n[Ridez-BringUp][DEPRECATE] file: %s\n", __FILE__);
    CLogger::Print("[Ridez-BringUp][DEPRECATE] func: %s()\n", func);
    CLogger::Print("[Ridez-BringUp][DEPRECATE] reason: %s\n", "Moved to CISPMSProcDrvRidez");
}
