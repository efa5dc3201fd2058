#include "camera/blocksetup/be_drivers.h"

#include <string.h>

#include "camera/engine/reg_config.h"

uint32_t CISPBlockDrvRidez::readReg32(uint32_t offset) const {
    return mConfig ? mConfig->ReadRawReg(mBase + offset) : 0;
}

void CISPBlockDrvRidez::writeReg32(uint32_t offset, uint32_t value) {
    if (mConfig) mConfig->WriteRawReg(0, mBase + offset, value);
}

void CISPBlockDrvRidez::writeField(uint32_t offset, uint32_t mask, uint32_t value) {
    writeReg32(offset, (readReg32(offset) & ~mask) | (value & mask));
}

// ---- gain, offset and clip

namespace {
constexpr uint32_t kCoord = 0x1FFF, kCorner = kCoord | kCoord << 16, kBits17 = 0x1FFFF;
constexpr uint32_t kGain = 20, kInOffset = 36, kOutOffset = 52, kClipLow = 68, kClipHigh = 84;
constexpr uint32_t kShiftMask = 7u << 20;
}  // namespace

void CISPGOCDrvRidez::Enable(bool on) { writeField(0, 1, on ? 0 : 1); }

void CISPGOCDrvRidez::RegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
    writeField(12, kCorner, x0 | static_cast<uint32_t>(y0) << 16);
    writeField(16, kCorner, x1 | static_cast<uint32_t>(y1) << 16);
}

void CISPGOCDrvRidez::RegionGet(uint32_t rect[4]) const {
    const uint32_t a = readReg32(12), b = readReg32(16);
    rect[0] = a & kCoord, rect[1] = a >> 16 & kCoord;
    rect[2] = (b & kCoord) - rect[0], rect[3] = (b >> 16 & kCoord) - rect[1];
}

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

void CISPLSCDrvRidez::GridIntervalSet(uint32_t h, uint32_t v) { writeReg32(24, h), writeReg32(28, v); }

void CISPLSCDrvRidez::GridOffsetSet(uint32_t h, uint32_t v) {
    writeReg32(36, h & 0x1FFFFFFF);
    writeReg32(40, v & 0x1FFFFFFF);
}

void CISPLSCDrvRidez::GridSpacingSet(uint16_t h, uint16_t v) { writeReg32(32, (h & 3u) | (v & 3u) << 16); }

// ---- raw scalers and the raw processing section

CISPRawScaleDrvRidez::CISPRawScaleDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base)
    : CISPBlockDrvRidez(name, parent, config, base), mBlc(new CISPGOCDrvRidez("BLC", this, config, base + 0x220)) {}

CISPRawScaleDrvRidez::~CISPRawScaleDrvRidez() { delete mBlc; }

CISPRawProcDrvRidez::CISPRawProcDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config)
    : CISPBlockDrvRidez(name, parent, config),
      mRscl{new CISPRawScaleDrvRidez("RSCL0", this, config, kRscl0),
            new CISPRawScaleDrvRidez("RSCL1", this, config, kRscl1)},
      mWbg(new CISPGOCDrvRidez("WBG", this, config, kWbg)),
      mLsc(new CISPLSCDrvRidez("LSC", this, config, kLsc)) {}

CISPRawProcDrvRidez::~CISPRawProcDrvRidez() {
    delete mLsc;
    delete mWbg;
    delete mRscl[1];
    delete mRscl[0];
}

// ---- back-end scaler

void CISPBESProcDrvRidez::EnableScaler(bool on, uint32_t s) { scaler[s & 1].enabled = on; }
void CISPBESProcDrvRidez::EnableScalerOutput(bool on, uint32_t s) { scaler[s & 1].outputEnabled = on; }

void CISPBESProcDrvRidez::SetScalerCropStart(int16_t x, int16_t y, uint32_t s) {
    scaler[s & 1].cropX = x, scaler[s & 1].cropY = y;
}

void CISPBESProcDrvRidez::SetScalerVertNumTap(uint32_t taps, uint32_t s) { scaler[s & 1].vertTaps = taps; }

void CISPBESProcDrvRidez::SetOutputPictureSizeFormat(uint16_t cropW, uint16_t cropH, uint16_t outW, uint16_t outH,
                                                     uint16_t pad, uint32_t format, uint32_t s, bool reload,
                                                     uint32_t dmaFormat, bool wideGdc) {
    sScaler& k = scaler[s & 1];
    k.cropW = cropW, k.cropH = cropH, k.outW = outW, k.outH = outH, k.pad = pad;
    k.format = format, k.reload = reload, k.dmaFormat = dmaFormat, k.wideGdc = wideGdc;
}

void CISPBESProcDrvRidez::SetDDAStep(uint32_t x, uint32_t y, uint32_t s) { scaler[s & 1].ddaX = x, scaler[s & 1].ddaY = y; }
void CISPBESProcDrvRidez::SetSrcSize(uint32_t w, uint32_t h, uint32_t s) { scaler[s & 1].srcW = w, scaler[s & 1].srcH = h; }

void CISPBESProcDrvRidez::SetupWarpConfig(const uint32_t args[12]) {
    memcpy(warpArgs, args, sizeof warpArgs);
    ++warpCalls;
}

// ---- statistics units

CISPFEStatsDrvRidez::CISPFEStatsDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base)
    : CISPBlockDrvRidez(name, parent, config, base),
      mBlc(new CISPGOCDrvRidez("BLC", this, config, base + 0x254)),
      mIblc(new CISPGOCDrvRidez("IBLC", this, config, base + 0xC50)),
      mAfIblc(new CISPGOCDrvRidez("AFIBLC", this, config, base + 0x9A8)),
      mLsc(new CISPLSCDrvRidez("LSC", this, config, base + 0xA30)),
      mPdp(new CISPBlockDrvRidez("PDP", this, config, base + 0x94)) {
    mLsc->Enable(false);
}

CISPFEStatsDrvRidez::~CISPFEStatsDrvRidez() {
    delete mPdp;
    delete mLsc;
    delete mAfIblc;
    delete mIblc;
    delete mBlc;
}

void CISPFEStatsDrvRidez::csc2CoefficientsGet(int16_t out[9]) const { memcpy(out, csc2, sizeof csc2); }
void CISPFEStatsDrvRidez::CCMCoefficientsGet(int16_t out[9]) const { memcpy(out, ccm, sizeof ccm); }
void CISPFEStatsDrvRidez::AFbayerYCSCCoeffGet(uint16_t out[4]) const { memcpy(out, afBayerY, sizeof afBayerY); }
void CISPFEStatsDrvRidez::AFHorzFiltCoefGet(int16_t out[6]) const { memcpy(out, afHorz, sizeof afHorz); }
