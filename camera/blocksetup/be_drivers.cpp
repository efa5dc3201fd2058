#include "camera/blocksetup/be_drivers.h"

#include <string.h>

#include <initializer_list>

#include "camera/device/stats_window_regs.h"
#include "camera/engine/reg_config.h"
#include "framework/log/logger.h"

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

namespace {
constexpr CISPBESProcDrvRidez::sRegs kScalerRegs[2] = {
    {0x230034, 0x230038, 0x23003C, 0x230500, 0x230508, 0x230504, 0x23050C},
    {0x260000, 0x260004, 0x260008, 0x26000C, 0x260014, 0x260010, 0x260018},
};
constexpr uint32_t kSize13 = 0x1FFF | 0x1FFFu << 16;

uint32_t Size13(uint32_t w, uint32_t h) { return (w & 0x1FFF) | (h & 0x1FFF) << 16; }

uint32_t Step(uint32_t in, uint32_t out) {
    if (!out) return 0;
    const uint64_t v = ((uint64_t{in} * 131072) / out + 1) / 2;
    return v > 0x3FFFF ? 0x40000 : static_cast<uint32_t>(v);
}
}  // namespace

const CISPBESProcDrvRidez::sRegs& CISPBESProcDrvRidez::Regs(uint32_t s) { return kScalerRegs[s == 1 ? 1 : 0]; }

bool CISPBESProcDrvRidez::Known(uint32_t s, const char* op) const {
    if (s < 2) return true;
    CLogger::Print("ERR: %s(): Scaler %u is not supported in Ridez's BES.\n", op, s);
    return false;
}

void CISPBESProcDrvRidez::EnableScaler(bool on, uint32_t s) {
    if (!Known(s, "EnableScaler")) return;
    scaler[s].enabled = on;
    writeField(Regs(s).control, 1, on ? 0 : 1);
}

// An empty operation on this generation.
void CISPBESProcDrvRidez::EnableScalerOutput(bool on, uint32_t s) {
    if (s < 2) scaler[s].outputEnabled = on;
}

void CISPBESProcDrvRidez::SetScalerCropStart(int16_t x, int16_t y, uint32_t s) {
    if (s > 1) return;
    scaler[s].cropX = x, scaler[s].cropY = y;
    constexpr uint32_t kInteger = 0x3FFFu << 16 | 0xFFFF;
    writeField(Regs(s).cropX, kInteger, static_cast<uint32_t>(x & 0x3FFF) << 16);
    writeField(Regs(s).cropY, kInteger, static_cast<uint32_t>(y & 0x3FFF) << 16);
}

void CISPBESProcDrvRidez::SetScalerVertNumTap(uint32_t taps, uint32_t s) {
    if (!Known(s, "SetScalerVertNumTap")) return;
    scaler[s].vertTaps = taps;
    const uint32_t t = (taps - 1) & 7;
    writeField(Regs(s).control, 0x7E0, t << 5 | t << 8);
}

void CISPBESProcDrvRidez::SetOutputPictureSizeFormat(uint16_t cropW, uint16_t cropH, uint16_t outW, uint16_t outH,
                                                     uint16_t pad, uint32_t format, uint32_t s, bool reload,
                                                     uint32_t dmaFormat, bool fourTap) {
    const bool twoPlane = format >= 4 && format <= 6;
    if (s == 0 && (format == 0 || format == 2)) {
        CLogger::Print("Does not support 1 plane for Halde WARP\n");
        return;
    }
    if (!Known(s, "SetOutputPictureSizeFormat")) return;
    sScaler& k = scaler[s];
    k.cropW = cropW, k.cropH = cropH, k.outW = outW, k.outH = outH, k.pad = pad;
    k.format = format, k.reload = reload, k.dmaFormat = dmaFormat, k.wideGdc = fourTap;
    writeField(Regs(s).control, 0x1E, (twoPlane ? 2u : 0u) | ((dmaFormat & ~1u) == 20 ? 4u : 0u));
    writeField(Regs(s).output, kSize13, Size13(outW, static_cast<uint32_t>(outH) + pad));
    if (!reload) return;
    SetDDAStep(Step(cropW, outW), Step(cropH, outH), s);
    SetScalerVertNumTap(fourTap ? 3 : 8, s);
}

void CISPBESProcDrvRidez::SetDDAStep(uint32_t x, uint32_t y, uint32_t s) {
    if (s > 1) return;
    scaler[s].ddaX = x, scaler[s].ddaY = y;
    writeField(Regs(s).ddaX, 0xFFFFFF, x);
    writeField(Regs(s).ddaY, 0xFFFFFF, y);
}

void CISPBESProcDrvRidez::SetSrcSize(uint32_t w, uint32_t h, uint32_t s) {
    if (s > 1) return;
    scaler[s].srcW = w, scaler[s].srcH = h;
    writeField(Regs(s).source, kSize13, Size13(w, h));
}

void CISPBESProcDrvRidez::SetupWarpConfig(const uint32_t args[12]) {
    memcpy(warpArgs, args, sizeof warpArgs);
    ++warpCalls;
}

// ---- colour processing

void CISPCLRProcDrvRidez::Reset() {
    struct sBit {
        uint32_t reg, bit, value;
    };
    // Bypass bits 1 bypass the stage; the histograms' and thumbnails'
    // enables and the hue/saturation table (bit 18) are enables.
    static constexpr sBit kBits[] = {
        {0x240364, 0, 1}, {0x2403C8, 0, 1}, {0x240444, 0, 1}, {0x24048C, 0, 1}, {0x2404F0, 0, 0}, {0x240500, 0, 0},
        {0x240604, 0, 0}, {0x240040, 0, 0}, {0x2400BC, 0, 0}, {0x2400CC, 0, 0}, {0x240680, 0, 1}, {0x250040, 0, 1},
        {0x25005C, 0, 0}, {0x2500C4, 0, 1}, {0x250538, 0, 1}, {0x250564, 0, 1}, {0x250594, 0, 1}, {0x2505B8, 0, 1},
        {0x250538, 18, 0}, {0x24032C, 0, 1},
    };
    for (const sBit& b : kBits) SetBit(b.reg, b.bit, b.value != 0);
    // The LTM word after its reset value: local and global tone curves,
    // global colour matrix and horizontal filter off.
    writeReg32(kLtmControl, 0x2CAA02u & ~0x846u);
    writeReg32(0x240310, 0x201);
    static constexpr uint32_t kThumbnails[6] = {0x10201, 0x10401, 0x10501, 0x10601, 0x10301, 0x10001};
    for (uint32_t i = 0; i < 6; ++i) writeReg32(0x2402E4 + 4 * i, kThumbnails[i]);
    // Families: GOC1 gains 0x1559, GOC2's 0, offsets and minimums 0,
    // maximums 0xFFFF, the CCM matrix 0 (bypassed), the CSC BT.601
    // full-range RGB to YCbCr.
    static constexpr uint32_t kCsc[9] = {0x04C8, 0x0964, 0x01D2, 0xFD4D, 0xFAB4, 0x0800, 0x0800, 0xF94D, 0xFEB3};
    struct sFamily {
        uint32_t gains, matrix, input, output, minimum, maximum;
    };
    static constexpr sFamily kFamilies[] = {{0x240370, 0, 0x24037C, 0x240388, 0x240394, 0x2403A0},
                                            {0, 0x2403E0, 0x2403D4, 0x240404, 0x240410, 0x24041C},
                                            {0x240498, 0, 0x2404A4, 0x2404B0, 0x2404BC, 0x2404C8},
                                            {0, 0x24061C, 0x240610, 0x240640, 0x24064C, 0x240658}};
    for (const sFamily& f : kFamilies) {
        for (uint32_t c = 0; c < 3; ++c) {
            if (f.gains) writeReg32(f.gains + 4 * c, f.gains == 0x240370 ? 0x1559 : 0);
            for (uint32_t r : {f.input, f.output, f.minimum}) writeReg32(r + 4 * c, 0);
            writeReg32(f.maximum + 4 * c, 0xFFFF);
        }
        for (uint32_t i = 0; f.matrix && i < 9; ++i) writeReg32(f.matrix + 4 * i, f.matrix == 0x24061C ? kCsc[i] : 0);
    }
    writeReg32(0x240058, 0x125E);
    writeReg32(0x2400E4, 0x1000);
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

namespace {
constexpr uint32_t kFrameSize = 0x0000, kFirstPix = 0x0004, kSlin = 0x0054, kStatFrameSize = 0x20000,
                   kStatFirstPix = 0x20004, kStatCcm = 0x20058, kStatCsc2 = 0x20130, kLocalCcm = 0x20854,
                   kLocalOffsets = 0x20878, kAvgY = 0x208A8;
constexpr uint32_t kSize14 = 0x3FFF | 0x1FFFu << 16;
uint32_t FrameSize(uint32_t w, uint32_t h) { return (w & 0x3FFF) | (h & 0x1FFF) << 16; }
}  // namespace

void CISPFEStatsDrvRidez::Config(uint16_t sw, uint16_t sh, uint32_t firstPixel, uint32_t width, uint32_t height) {
    writeField(kFirstPix, 3, firstPixel);
    writeField(kStatFirstPix, 3, firstPixel);
    srcWidth = sw, srcHeight = sh;
    writeField(kFrameSize, kSize14, FrameSize(width, height));
}

void CISPFEStatsDrvRidez::StatBESrcFrameSizeSet(uint32_t width, uint32_t height) {
    writeField(kStatFrameSize, kSize14, FrameSize(width, height));
}

void CISPFEStatsDrvRidez::CCMCoefficientsSet(const int16_t c[9]) {
    for (uint32_t i = 0; i < 9; ++i) writeField(kStatCcm + 4 * i, 0xFFFF, static_cast<uint16_t>(c[i]));
}

void CISPFEStatsDrvRidez::CCMCoefficientsGet(int16_t out[9]) const {
    for (uint32_t i = 0; i < 9; ++i) out[i] = static_cast<int16_t>(readReg32(kStatCcm + 4 * i) & 0xFFFF);
}

void CISPFEStatsDrvRidez::csc2CoefficientsSet(const int16_t c[9]) {
    for (uint32_t i = 0; i < 9; ++i) writeField(kStatCsc2 + 4 * i, 0xFFFF, static_cast<uint16_t>(c[i]));
}

void CISPFEStatsDrvRidez::csc2CoefficientsGet(int16_t out[9]) const {
    for (uint32_t i = 0; i < 9; ++i) out[i] = static_cast<int16_t>(readReg32(kStatCsc2 + 4 * i) & 0xFFFF);
}

void CISPFEStatsDrvRidez::LocalStatCCMSet(const int32_t m[9]) {
    for (uint32_t i = 0; i < 9; ++i) writeReg32(kLocalCcm + 4 * i, static_cast<uint32_t>(m[i]) & kBits17);
}

void CISPFEStatsDrvRidez::LocalStatOffsetSet(const int32_t in[3], const int32_t out[3]) {
    for (uint32_t i = 0; i < 3; ++i) {
        writeReg32(kLocalOffsets + 4 * i, static_cast<uint32_t>(in[i]) & kBits17);
        writeReg32(kLocalOffsets + 12 + 4 * i, static_cast<uint32_t>(out[i]) & kBits17);
    }
}

void CISPFEStatsDrvRidez::LTMCoeffAvgYSet(int16_t a, int16_t b, int16_t c) {
    const int16_t w[3] = {a, b, c};
    for (uint32_t i = 0; i < 3; ++i) writeReg32(kAvgY + 4 * i, static_cast<uint16_t>(w[i]));
}

void CISPFEStatsDrvRidez::SlinEnable(bool on) { writeField(kSlin, 1, on ? 0 : 1); }

void CISPFEStatsDrvRidez::AFbayerYCSCCoeffGet(uint16_t out[4]) const { memcpy(out, afBayerY, sizeof afBayerY); }
void CISPFEStatsDrvRidez::AFHorzFiltCoefGet(int16_t out[6]) const { memcpy(out, afHorz, sizeof afHorz); }

// The shared window and tile code on the unit's shadow configuration.
class CISPFEStatsDrvRidez::cRegs {
public:
    explicit cRegs(CISPFEStatsDrvRidez& d) : mRead(d), mWrite(&d) {}
    explicit cRegs(const CISPFEStatsDrvRidez& d) : mRead(d) {}
    uint32_t Read(uint32_t offset) const { return mRead.readReg32(offset); }
    void Modify(uint32_t offset, uint32_t clear, uint32_t set) {
        if (mWrite) mWrite->writeField(offset, clear | set, set);
    }
    void Apply(const statsaf::sField& f) { Modify(f.reg, f.mask, f.value); }

private:
    const CISPFEStatsDrvRidez& mRead;
    CISPFEStatsDrvRidez* mWrite = nullptr;
};

void CISPFEStatsDrvRidez::AWBAECongfig(uint32_t n, bool on) {
    cRegs r(*this);
    statswin::AWBAECongfig(r, n, on);
}
void CISPFEStatsDrvRidez::AWBAEWindowCongfig(uint32_t n, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    cRegs r(*this);
    statswin::AWBAEWindowCongfig(r, n, x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::AWBAEWindowGet(uint32_t n, sBTRect* rect) const {
    statswin::AWBAEWindowGet(cRegs(*this), n, rect);
}
void CISPFEStatsDrvRidez::AFCongfig(uint32_t n, bool on) {
    cRegs r(*this);
    statswin::AFCongfig(r, n, on);
}
void CISPFEStatsDrvRidez::AFWindowGet(uint32_t n, sBTRect* rect) const { statswin::AFWindowGet(cRegs(*this), n, rect); }
void CISPFEStatsDrvRidez::AFWindowCongfig(uint32_t n, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    cRegs r(*this);
    statswin::AFWindowCongfig(r, n, x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::AFTileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    cRegs r(*this);
    statswin::CornerPair(r, statsaf::kTileStart, statsaf::kTileEnd, x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::AFTileIntervalSet(uint16_t h, uint16_t w) { cRegs(*this).Apply(statsaf::TileInterval(h, w)); }
void CISPFEStatsDrvRidez::AFTileOutSelectSet(uint32_t mode) { cRegs(*this).Apply(statsaf::TileOutSelect(mode)); }
void CISPFEStatsDrvRidez::AFTileIntegralModeSet(uint32_t mode, bool on) {
    cRegs(*this).Apply(statsaf::TileIntegralMode(mode, on));
}
void CISPFEStatsDrvRidez::Corners(uint32_t start, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    cRegs r(*this);
    statswin::RegionWrite(r, start, x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::ColorHistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::RegionStart(3), x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::LumaRowSumRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::RegionStart(4), x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::HistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::RegionStart(5), x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::RegionStart(9), x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::RegionStart(10), x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::SDECRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::kSdecStart, x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::TileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    cRegs r(*this);
    statswin::TileRegisonSet(r, x0, y0, x1, y1);
}
void CISPFEStatsDrvRidez::TileIntervalSet(uint16_t y, uint16_t x) {
    cRegs r(*this);
    statswin::TileIntervalSet(r, y, x);
}
void CISPFEStatsDrvRidez::RegionGet(uint32_t component, sBTRect* rect) const {
    if (!rect) return;
    uint32_t k[4];
    switch (component) {
        case 1: mBlc->RegionGet(k); break;
        case 2: mIblc->RegionGet(k), mAfIblc->RegionGet(k); break;  // the second one's
        default: statswin::RegionRead(cRegs(*this), component, rect); return;
    }
    *rect = {k[0], k[1], k[2], k[3]};
}
void CISPFEStatsDrvRidez::DPREnable(bool on) { cRegs(*this).Apply(statswin::DPREnable(on)); }
void CISPFEStatsDrvRidez::ColorHistogramEnable(bool on) { cRegs(*this).Apply(statswin::ColorHistogramEnable(on)); }
void CISPFEStatsDrvRidez::LumaRowSumEnable(bool on) { cRegs(*this).Apply(statswin::LumaRowSumEnable(on)); }
void CISPFEStatsDrvRidez::HistogramEnable(bool on) { cRegs(*this).Apply(statswin::HistogramEnable(on)); }
void CISPFEStatsDrvRidez::LocalHistogramEnable(bool on) { cRegs(*this).Apply(statswin::LocalHistogramEnable(on)); }
