/*
 * Programs the colour-processing block and the front-end statistics units by writing register
 * fields and table loads into the shadow configuration each driver is given. The colour and vision
 * drivers use absolute register addresses, while a statistics unit uses offsets from its own base,
 * so one set of constants serves both units. Window, region and autofocus setters mostly go
 * through a small adapter that lets shared register helpers act on a unit, with const getters
 * using its read-only form. Other settings arrive as packed byte records or arrays and are
 * unpacked field by field. Constructors create the sub-drivers first, and a statistics unit resets
 * itself only after that.
 */
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "camera/hardware/phase_layouts/pdaf_isp_images.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/device/stats_window_regs.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/foundation/services/tuning_service.h"
#include "framework/log/logger.h"

namespace {
// Coordinates are 13 bits wide. A corner word holds one in bits 0-12 and another in bits 16-28.
// The 17-bit mask keeps the two's complement form of signed values, so -1 is stored as 0x1FFFF.
constexpr uint32_t kCoord = 0x1FFF, kCorner = kCoord | kCoord << 16, kBits17 = 0x1FFFF;
}  // namespace

// ---- colour processing

int CISPCLRProcDrvRidez::Reset() {
    struct sBit {
        uint32_t reg, bit, value;
    };
    // Bypass bits 1 bypass the stage; the histograms' and thumbnails'
    // enables and the hue/saturation table (bit 18) are enables.
    static constexpr sBit kBits[] = {
        {0x240364, 0, 1}, {0x2403C8, 0, 1}, {0x240444, 0, 1}, {0x24048C, 0, 1},  {0x2404F0, 0, 0},
        {0x240500, 0, 0}, {0x240604, 0, 0}, {0x240040, 0, 0}, {0x2400BC, 0, 0},  {0x2400CC, 0, 0},
        {0x240680, 0, 1}, {0x250040, 0, 1}, {0x25005C, 0, 0}, {0x2500C4, 0, 1},  {0x250538, 0, 1},
        {0x250564, 0, 1}, {0x250594, 0, 1}, {0x2505B8, 0, 1}, {0x250538, 18, 0}, {0x24032C, 0, 1},
    };
    // Register 0x250538 is listed twice, with bit 0 set and bit 18 cleared. SetBit changes one bit
    // at a time, so the later entry does not undo the earlier one.
    for (const sBit& b : kBits) SetBit(b.reg, b.bit, b.value != 0);
    // The LTM word after its reset value: local and global tone curves,
    // global colour matrix and horizontal filter off.
    writeReg32(kLtmControl, 0x2CAA02u & ~0x846u);
    // This is the local histogram's control word. In the layout used by LocalHistogramEnable and
    // LocalHistogramConfig, 0x201 means enabled with input 2, and the shift in bits 16-18 is 0.
    writeReg32(0x240310, 0x201);
    // Each word follows ThumbnailConfig's layout: 0x10201 is generation 1 in bits 16-17, input 2
    // in bits 8-10 and the enable in bit 0. All six start enabled with generation 1 and differ
    // only in their input.
    static constexpr uint32_t kThumbnails[6] = {0x10201, 0x10401, 0x10501, 0x10601, 0x10301, 0x10001};
    for (uint32_t i = 0; i < 6; ++i) writeReg32(0x2402E4 + 4 * i, kThumbnails[i]);
    // Families: GOC1 gains 0x1559, GOC2's 0, offsets and minimums 0,
    // maximums 0xFFFF, the CCM matrix 0 (bypassed), the CSC BT.601
    // full-range RGB to YCbCr.
    static constexpr uint32_t kCsc[9] = {0x04C8, 0x0964, 0x01D2, 0xFD4D, 0xFAB4, 0x0800, 0x0800, 0xF94D, 0xFEB3};
    // A local, shorter form of the class's family record, without the bypass and clip-count
    // registers. An address of 0 marks a row the family does not have, and the loops below skip
    // it.
    struct sFamily {
        uint32_t gains, matrix, input, output, minimum, maximum;
    };
    // The rows are GOC1, CCM, GOC2 and CSC in that order, with the same addresses as the class's
    // family constants. A change to one set has to be made in the other too.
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
        // The matrix address is part of the loop condition, so families without a matrix run no
        // iterations. The CSC coefficients are 4.12 fixed point: 0x04C8 is 1224 / 4096, about
        // 0.299, and 0xFD4D is -691 / 4096, about -0.169.
        for (uint32_t i = 0; f.matrix && i < 9; ++i) writeReg32(f.matrix + 4 * i, f.matrix == 0x24061C ? kCsc[i] : 0);
    }
    writeReg32(0x240058, 0x125E);
    writeReg32(0x2400E4, 0x1000);
    // The rest of the reset table's listed values (its other words are 0;
    // its table loads have no values of their own and are left to the
    // set-ups): region ends, the tone map's grids and constants, the
    // histograms' scales and block sizes, the thumbnails' decimation, the
    // frame sizes and the output selection.
    static constexpr uint32_t kValues[][2] = {
        {0x240154, 0x02520420}, {0x240528, 0x02520420}, {0x250584, 0x01E00280}, {0x240300, 0x02520420},
        {0x240318, 0x02520420}, {0x240354, 0x02520420}, {0x2401A0, 0x3FF8000},  {0x2401A4, 0x3FF8000},
        {0x2401A8, 0x2000000},  {0x2401AC, 0x2AAAAAB},  {0x2401B4, 0x3FF8000},  {0x2401B8, 0x3FF8000},
        {0x2401BC, 0x2000000},  {0x2401C0, 0x2000000},  {0x2401B0, 0x60008},    {0x2401C4, 0x200020},
        {0x240224, 0x1F07C1F},  {0x240228, 0x369D037},  {0x240234, 0x8000},     {0x240238, 0x20000},
        {0x24023C, 0x20000},    {0x240514, 0x100},      {0x240518, 0x100},      {0x24051C, 0x100},
        {0x240340, 0x200},      {0x240344, 0x200},      {0x240348, 0x200},      {0x24034C, 0x200},
        {0x24031C, 0x600080},   {0x240320, 0x600080},   {0x240328, 0x800},      {0x240308, 0x180020},
        {0x240304, 0xC0010},    {0x24030C, 0x555555},   {0x240004, 0x01E00280}, {0x250000, 0x01E00280},
        {0x250004, 0x01E00280}, {0x25001C, 0x5},        {0x240034, 0x12345678}, {0x250034, 0x12345678},
    };
    // These are whole-word writes, so any other field in the same register is replaced. For
    // example, 5 in 0x25001C is what OutputSelConfig would program for a = 1 and b = 1.
    for (const auto& v : kValues) writeReg32(v[0], v[1]);
    // The table loads whose values are given: the weight mix at 0x4000
    // and the identity colour cube.
    uint16_t mix[257];
    for (uint16_t& m : mix) m = 0x4000;
    // Fills the whole table, 257 entries from index 0. The LTM word written earlier keeps bit 9,
    // the mix table's enable, set, so the table needs defined contents from the start.
    WMixMemAccess(mix, 0, 257, true);
    CLutIdentity();
    YSHInit();
    SBMBypass(true);
    // The HPP stage has an enable bit instead of a bypass bit, so bypassing it clears bit 0 of
    // 0x25005C. That agrees with the 0 given for it in the bit list above.
    HPPBypass(true);
    // Writes the whole word at 0x240000: the first argument becomes bit 0 and the second bit 1, so
    // the register ends up as 1.
    HistConfig(1, 0);
    return 0;
}

// ---- vision statistics

CISPVisionStatsDrvRidez::CISPVisionStatsDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config,
                                                 uint32_t base)
    : CISPBlockDrvRidez(name, parent, config, base), mHueMap(nullptr) {
    // The sub-drivers get fixed base addresses that do not depend on this block's own base. The
    // two resamplers also have fixed names, while the key detector and hue map get this block's
    // name with a suffix.
    mPipe0Res = new CISPVisionResDrvRidez("ProcPipe0Res", this, config, kPipe0ResBase);
    mKeyRes = new CISPVisionResDrvRidez("ProcKeyRes", this, config, kKeyResBase);
    char key[64];
    NameAppend(key, "DetKey");
    mDetKey = new CISPVisionDetKeyDrvRidez(key, this, config, CISPVisionDetKeyDrvRidez::kBase);
    char hue[64];
    NameAppend(hue, "HueMap");
    mHueMap = new CISPHueMapDrvRidez(hue, this, config, kHueMapBase);
}

// The sub-drivers were given this object as their parent, so they are deleted here, before the
// base class part of the parent is torn down.
CISPVisionStatsDrvRidez::~CISPVisionStatsDrvRidez() {
    delete mPipe0Res;
    delete mKeyRes;
    delete mDetKey;
    mDetKey = nullptr;
    delete mHueMap;
    mHueMap = nullptr;
}

// ---- statistics units

CISPFEStatsDrvRidez::CISPFEStatsDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base)
    : CISPBlockDrvRidez(name, parent, config, base),
      mBlc(new CISPGOCDrvRidez("BLC", this, config, base + 0x254)),
      mIblc(new CISPGOCDrvRidez("IBLC", this, config, base + 0xC50)),
      mAfIblc(new CISPGOCDrvRidez("AFIBLC", this, config, base + 0x9A8)),
      mLsc(new CISPLSCDrvRidez("LSC", this, config, base + 0xA30)),
      mPdp(new CISPPDPDrvRidez("PDP", this, config, base + 0x94)) {
    // Runs in the body because by then all five sub-drivers exist and the members have their
    // initial values. A virtual call from a constructor reaches this class's Reset, not one from a
    // further derived class.
    Reset();
}

// Deletes the sub-drivers in the reverse of the order in which they were created.
CISPFEStatsDrvRidez::~CISPFEStatsDrvRidez() {
    delete mPdp;
    delete mLsc;
    delete mAfIblc;
    delete mIblc;
    delete mBlc;
}

namespace {
// Offsets from the unit's base. The frame size at 0 is 0x120000 for the first unit and 0x130000
// for the second, and the statistics registers at 0x20000 start at 0x140000 and 0x150000.
constexpr uint32_t kFrameSize = 0x0000, kFirstPix = 0x0004, kSlin = 0x0054, kStatFrameSize = 0x20000,
                   kStatFirstPix = 0x20004, kStatCcm = 0x20058, kStatCsc2 = 0x20130, kLocalCcm = 0x20854,
                   kLocalOffsets = 0x20878, kAvgY = 0x208A8;
constexpr uint32_t kSize14 = 0x3FFF | 0x1FFFu << 16;
// Width goes in bits 0-13 and height in bits 16-28, so 4032 x 3024 becomes 0x0BD00FC0. Larger
// values are cut, not clamped: a width of 16384 would be stored as 0.
uint32_t FrameSize(uint32_t w, uint32_t h) { return (w & 0x3FFF) | (h & 0x1FFF) << 16; }
}  // namespace

// The first pixel is written for both the unit's input and its statistics, so the two agree. The
// frame size here covers the input only; the statistics' own size comes from
// StatBESrcFrameSizeSet. The source size is just kept in members and reaches no register here.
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
    // The cast through an unsigned 16-bit type stops sign extension, so -1 is passed as 0xFFFF and
    // not as 0xFFFFFFFF. The field write leaves the register's upper half as it was.
    for (uint32_t i = 0; i < 9; ++i) writeField(kStatCcm + 4 * i, 0xFFFF, static_cast<uint16_t>(c[i]));
}

void CISPFEStatsDrvRidez::CCMCoefficientsGet(int16_t out[9]) const {
    // The narrowing cast restores the sign: a low half of 0xFD4D reads back as -691.
    for (uint32_t i = 0; i < 9; ++i) out[i] = static_cast<int16_t>(readReg32(kStatCcm + 4 * i) & 0xFFFF);
}

void CISPFEStatsDrvRidez::csc2CoefficientsSet(const int16_t c[9]) {
    for (uint32_t i = 0; i < 9; ++i) writeField(kStatCsc2 + 4 * i, 0xFFFF, static_cast<uint16_t>(c[i]));
}

void CISPFEStatsDrvRidez::csc2CoefficientsGet(int16_t out[9]) const {
    for (uint32_t i = 0; i < 9; ++i) out[i] = static_cast<int16_t>(readReg32(kStatCsc2 + 4 * i) & 0xFFFF);
}

void CISPFEStatsDrvRidez::LocalStatCCMSet(const int32_t m[9]) {
    // A whole-word write, so bits 17-31 become 0 whatever they held before.
    for (uint32_t i = 0; i < 9; ++i) writeReg32(kLocalCcm + 4 * i, static_cast<uint32_t>(m[i]) & kBits17);
}

void CISPFEStatsDrvRidez::LocalStatOffsetSet(const int32_t in[3], const int32_t out[3]) {
    for (uint32_t i = 0; i < 3; ++i) {
        writeReg32(kLocalOffsets + 4 * i, static_cast<uint32_t>(in[i]) & kBits17);
        // The three output offsets directly follow the three input offsets, hence the extra 12
        // bytes: inputs start at 0x20878 and outputs at 0x20884.
        writeReg32(kLocalOffsets + 12 + 4 * i, static_cast<uint32_t>(out[i]) & kBits17);
    }
}

void CISPFEStatsDrvRidez::LTMCoeffAvgYSet(int16_t a, int16_t b, int16_t c) {
    const int16_t w[3] = {a, b, c};
    for (uint32_t i = 0; i < 3; ++i) writeReg32(kAvgY + 4 * i, static_cast<uint16_t>(w[i]));
}

void CISPFEStatsDrvRidez::SlinEnable(bool on) { writeField(kSlin, 1, on ? 0 : 1); }

// The shared window and tile code on the unit's shadow configuration.
class CISPFEStatsDrvRidez::cRegs {
public:
    // Built from a non-const driver, the adapter can both read and write.
    explicit cRegs(CISPFEStatsDrvRidez& d) : mRead(d), mWrite(&d) {}
    // Built from a const driver, it leaves the write pointer null, so Modify does nothing. This
    // lets const getters use the same helpers without casting away const.
    explicit cRegs(const CISPFEStatsDrvRidez& d) : mRead(d) {}
    uint32_t Read(uint32_t offset) const { return mRead.readReg32(offset); }
    void Modify(uint32_t offset, uint32_t clear, uint32_t set) {
        // The mask is the union of both arguments, so a bit given in `set` is written even if the
        // caller left it out of `clear`. Bits in neither keep their value.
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
    // Here `this` is const, so the read-only adapter is chosen. The same holds for the other
    // window getters.
    statswin::AWBAEWindowGet(cRegs(*this), n, rect);
}
bool CISPFEStatsDrvRidez::IsAWBAEWindowEnable(uint32_t n) const {
    return statswin::IsAWBAEWindowEnable(cRegs(*this), n);
}
bool CISPFEStatsDrvRidez::IsAFWindowEnable(uint32_t n) const { return statswin::IsAFWindowEnable(cRegs(*this), n); }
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
// The statsaf helper only works out a register, mask and value, as it is given no driver to write
// to. The register changes when Apply passes them on, so a temporary adapter is enough.
void CISPFEStatsDrvRidez::AFTileIntervalSet(uint16_t h, uint16_t w) { cRegs(*this).Apply(statsaf::TileInterval(h, w)); }
void CISPFEStatsDrvRidez::AFTileOutSelectSet(uint32_t mode) { cRegs(*this).Apply(statsaf::TileOutSelect(mode)); }
void CISPFEStatsDrvRidez::AFTileIntegralModeSet(uint32_t mode, bool on) {
    cRegs(*this).Apply(statsaf::TileIntegralMode(mode, on));
}
// Shared by the seven region setters below, which differ only in the start register. Six look it
// up by a component number through RegionStart, and SDEC uses a fixed one.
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
void CISPFEStatsDrvRidez::Histogram0BRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    Corners(statswin::RegionStart(14), x0, y0, x1, y1);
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
        // Both drivers are read into the same array, so the AF block's corners replace the first
        // block's and are the ones returned.
        case 2: mIblc->RegionGet(k), mAfIblc->RegionGet(k); break;  // the second one's
        // The helper fills the rectangle itself. The early return matters because `k` has not been
        // set on this path and must not be copied out.
        default: statswin::RegionRead(cRegs(*this), component, rect); return;
    }
    *rect = {k[0], k[1], k[2], k[3]};
}
void CISPFEStatsDrvRidez::DPREnable(bool on) { cRegs(*this).Apply(statswin::DPREnable(on)); }
void CISPFEStatsDrvRidez::ColorHistogramEnable(bool on) { cRegs(*this).Apply(statswin::ColorHistogramEnable(on)); }
void CISPFEStatsDrvRidez::LumaRowSumEnable(bool on) { cRegs(*this).Apply(statswin::LumaRowSumEnable(on)); }
void CISPFEStatsDrvRidez::HistogramEnable(bool on) { cRegs(*this).Apply(statswin::HistogramEnable(on)); }
void CISPFEStatsDrvRidez::LocalHistogramEnable(bool on) { cRegs(*this).Apply(statswin::LocalHistogramEnable(on)); }

// ---- statistics units: how they measure

namespace {
constexpr uint32_t kPixelFilterCtl = 0x2027C, kPixelFilterOn = 0x20288, kPixelFilterWin = 0x2029C,
                   kPixelFilterLuma = 0x2035C, kPixelFilterSel = 0x3u << 12;
constexpr uint32_t kCscCtl = 0x200D0, kCscCoeff = 0x200D4, kCscOut = 0x20104, kCscWords = 0x20110, kCscLast = 0x20128,
                   kCsc2Ctl = 0x2012C, kCsc2Words = 0x20160, kCsc2Last = 0x20184, kGammaCtl = 0x200AC;
constexpr uint32_t kColorHistThr = 0x20198, kColorHistBins = 0x201D8, kColorHistZoom = 0x2021C;
constexpr uint32_t kHistCtl = 0x20774, kHistOffset = 0x20778, kHistScale = 0x20784, kHistColour = 7u << 8;
constexpr uint32_t kThumbnailCtl = 0x20928, kThumbnailHalf = 0x20948, kThumbnailFactor = 0x2094C,
                   kThumbnailNorm = 0x20950, kLocalHistBlock = 0x20960, kDecimation = 0x0240;
// The output offsets hold 7483 more than the record.
constexpr uint32_t kCscOutBias = 7483, kEnableBit = 1u << 8;
// Tables of the first unit, then of the second.
constexpr uint32_t kGammaTable[2] = {10, 17}, kSlinTable[2] = {0, 5};

// Goes through unsigned 16 bits so a negative value leaves the upper half clear: -1 gives
// 0x0000FFFF.
uint32_t Low16(int16_t v) { return static_cast<uint16_t>(v); }
// Selections s1-s3 in bits 8-11, 4-7 and 0-3, with 3 above them.
uint32_t FilterSelection(uint8_t s1, uint8_t s2, uint8_t s3) {
    // Each selection is cut to four bits. For example, s1 = 1, s2 = 2 and s3 = 3 give 0x3123.
    return kPixelFilterSel | (s1 & 0xFu) << 8 | (s2 & 0xFu) << 4 | (s3 & 0xFu);
}
}  // namespace

void CISPFEStatsDrvRidez::AWBAEPixelFilterSel(uint32_t n, uint8_t, uint8_t s1, uint8_t s2, uint8_t s3) {
    // The mask covers all four nibbles, so selections from an earlier call never linger. Bits 16
    // and up of the window's control word, which the window code shares, are kept.
    writeField(statswin::kAEAWBCtl + 4 * n, 0xFFFF, FilterSelection(s1, s2, s3));
}

void CISPFEStatsDrvRidez::TilePixelFilterSel(uint8_t, uint8_t s1, uint8_t s2, uint8_t s3) {
    writeField(statswin::kTileSelect, 0xFFFF, FilterSelection(s1, s2, s3));
}

void CISPFEStatsDrvRidez::PixelFilterConfig(uint32_t n, uint32_t colour, uint32_t condition, bool on) {
    writeField(kPixelFilterCtl + 4 * n, 0x703, (condition & 1) | (on ? 2u : 0u) | (colour & 7) << 8);
    writeField(kPixelFilterOn, 0x703, 1);
}

void CISPFEStatsDrvRidez::PixelFilterLumaMinMaxConfig(uint32_t n, uint16_t min, uint16_t max) {
    // The maximum is widened before the shift. A plain uint16_t would be promoted to signed int,
    // and a value of 0x8000 or more would then be shifted into the sign bit.
    writeReg32(kPixelFilterLuma + 4 * n, min | uint32_t{max} << 16);
}

// Six registers a filter apart 0x20 from each other.
void CISPFEStatsDrvRidez::PixelFilterWinConfig(uint32_t n, const uint16_t corner[4], const int32_t limit[4]) {
    // Each bank has eight 4-byte slots, one per filter, which gives the 0x20 step. Six banks from
    // 0x2029C end at 0x2035C, where the luma limits begin, so an index of 8 or more would fall
    // into the next bank.
    const uint32_t at = kPixelFilterWin + 4 * n;
    writeReg32(at, corner[0] | uint32_t{corner[1]} << 16);
    writeReg32(at + 0x20, corner[2] | uint32_t{corner[3]} << 16);
    // The first two limits are 17-bit fields and keep the bits above them. The last two are
    // written as whole words without masking.
    writeField(at + 0x40, kBits17, static_cast<uint32_t>(limit[0]));
    writeField(at + 0x60, kBits17, static_cast<uint32_t>(limit[1]));
    writeReg32(at + 0x80, static_cast<uint32_t>(limit[2]));
    writeReg32(at + 0xA0, static_cast<uint32_t>(limit[3]));
}

void CISPFEStatsDrvRidez::CSCSet(const uint8_t* r) {
    // The mask includes bit 0 but the value never does, so bit 0 is cleared on each call, whether
    // the record's enable byte turns the stage on or off.
    writeField(kCscCtl, kEnableBit | 1, r[58] ? kEnableBit : 0);
    int16_t m[9];
    for (uint32_t i = 0; i < 9; ++i) m[i] = camera_bytes::Arg<int16_t>(r, 2 * i);
    // The record's first nine coefficients go to the same registers that CCMCoefficientsSet
    // programs. Whichever of the two calls comes last decides the matrix.
    CCMCoefficientsSet(m);
    for (uint32_t i = 0; i < 9; ++i) writeReg32(kCscCoeff + 4 * i, Low16(camera_bytes::Arg<int16_t>(r, 18 + 2 * i)));
    // The bias is added and the sum kept to 16 bits, so it can wrap: a record value of 0 is
    // written as 7483, and 60000 as 67483 - 65536 = 1947.
    for (uint32_t i = 0; i < 3; ++i)
        writeReg32(kCscOut + 4 * i, (camera_bytes::Arg<uint16_t>(r, 36 + 2 * i) + kCscOutBias) & 0xFFFF);
    for (uint32_t i = 0; i < 6; ++i) writeReg32(kCscWords + 4 * i, camera_bytes::Arg<uint16_t>(r, 42 + 2 * i));
    // Two 16-bit values share the last register, the one at byte 54 in the low half and the one at
    // byte 56 in the high half.
    writeReg32(kCscLast, camera_bytes::Arg<uint16_t>(r, 54) | uint32_t{camera_bytes::Arg<uint16_t>(r, 56)} << 16);
}

void CISPFEStatsDrvRidez::CSCGet(uint8_t* r) const {
    // Clears all 60 bytes first, so byte 59, which no field fills, reads as 0. The caller's buffer
    // must hold the full record.
    memset(r, 0, kCscRecord);
    int16_t m[9];
    CCMCoefficientsGet(m);
    for (uint32_t i = 0; i < 9; ++i) camera_bytes::Put(r, 2 * i, m[i]);
    for (uint32_t i = 0; i < 9; ++i)
        camera_bytes::Put(r, 18 + 2 * i, static_cast<uint16_t>(readReg32(kCscCoeff + 4 * i)));
    for (uint32_t i = 0; i < 3; ++i)
        camera_bytes::Put(r, 36 + 2 * i, static_cast<uint16_t>(readReg32(kCscOut + 4 * i)));
    for (uint32_t i = 0; i < 6; ++i)
        camera_bytes::Put(r, 42 + 2 * i, static_cast<uint16_t>(readReg32(kCscWords + 4 * i)));
    const uint32_t last = readReg32(kCscLast);
    camera_bytes::Put(r, 54, static_cast<uint16_t>(last)), camera_bytes::Put(r, 56, static_cast<uint16_t>(last >> 16));
    r[58] = readReg32(kCscCtl) >> 8 & 1;
}

void CISPFEStatsDrvRidez::CSC2Set(const uint8_t* r) {
    // As in CSCSet, bit 0 is in the mask but never in the value, so it is cleared along with any
    // change of the enable.
    writeField(kCsc2Ctl, kEnableBit | 1, r[40] ? kEnableBit : 0);
    int16_t m[9];
    for (uint32_t i = 0; i < 9; ++i) m[i] = camera_bytes::Arg<int16_t>(r, 2 * i);
    csc2CoefficientsSet(m);
    for (uint32_t i = 0; i < 9; ++i) writeReg32(kCsc2Words + 4 * i, camera_bytes::Arg<uint16_t>(r, 18 + 2 * i));
    writeReg32(kCsc2Last, camera_bytes::Arg<uint16_t>(r, 36) | uint32_t{camera_bytes::Arg<uint16_t>(r, 38)} << 16);
}

void CISPFEStatsDrvRidez::CSC2Get(uint8_t* r) const {
    // The caller needs room for 42 bytes. The fields end with the enable at byte 40, so byte 41
    // stays 0.
    memset(r, 0, kCsc2Record);
    int16_t m[9];
    csc2CoefficientsGet(m);
    for (uint32_t i = 0; i < 9; ++i) camera_bytes::Put(r, 2 * i, m[i]);
    for (uint32_t i = 0; i < 9; ++i)
        camera_bytes::Put(r, 18 + 2 * i, static_cast<uint16_t>(readReg32(kCsc2Words + 4 * i)));
    const uint32_t last = readReg32(kCsc2Last);
    camera_bytes::Put(r, 36, static_cast<uint16_t>(last)), camera_bytes::Put(r, 38, static_cast<uint16_t>(last >> 16));
    r[40] = readReg32(kCsc2Ctl) >> 8 & 1;
}

void CISPFEStatsDrvRidez::SetColorHistConfig(const uint8_t* r) {
    for (uint32_t i = 0; i < 15; ++i) writeReg32(kColorHistThr + 4 * i, camera_bytes::Arg<uint16_t>(r, 2 * i));
    // Bytes 30-45 hold one value per bin, and only the low four bits are used: 0x12 would be
    // stored as 2.
    for (uint32_t i = 0; i < 16; ++i) writeReg32(kColorHistBins + 4 * i, r[30 + i] & 0xFu);
    // The zoom and pan values have mixed widths in the record. The shared kZoomWords table
    // describes each one, and the getter uses the same table, which keeps both directions on one
    // layout.
    for (uint32_t i = 0; i < 4; ++i) writeReg32(kColorHistZoom + 4 * i, statswin::ZoomWord(r, statswin::kZoomWords[i]));
}

void CISPFEStatsDrvRidez::GetColorHistConfig(uint8_t* r) const {
    // Clearing first gives the gaps between the mixed-width zoom and pan fields a defined value of
    // 0.
    memset(r, 0, kColorHistRecord);
    for (uint32_t i = 0; i < 15; ++i)
        camera_bytes::Put(r, 2 * i, static_cast<uint16_t>(readReg32(kColorHistThr + 4 * i)));
    for (uint32_t i = 0; i < 16; ++i) r[30 + i] = readReg32(kColorHistBins + 4 * i) & 0xF;
    for (uint32_t i = 0; i < 4; ++i)
        statswin::ZoomWordPut(r, statswin::kZoomWords[i], readReg32(kColorHistZoom + 4 * i));
}

void CISPFEStatsDrvRidez::SetCSCGamma(const uint16_t* table, uint16_t count) {
    // The qualified name is needed because this class's five-argument Config hides the base
    // class's accessor that returns the register configuration.
    CIspHWRegConfig* config = CISPBlockDrvRidez::Config();
    if (!table || !config) return;
    // Loading a table also clears bit 0 of the gamma control word, even when `count` is 0. With a
    // null table or no configuration the function has already returned, and the bit is left alone.
    writeField(kGammaCtl, 1, 0);
    // A write only reads the caller's entries.
    config->AccessTable(kGammaTable[Base() == kUnit1], const_cast<uint16_t*>(table), count, 0, 0, true);
}

void CISPFEStatsDrvRidez::HistogramConfig(uint32_t colour) { writeField(kHistCtl, kHistColour, (colour & 7) << 8); }

void CISPFEStatsDrvRidez::HistogramConfigGet(uint32_t* colour) {
    const uint32_t v = readReg32(kHistCtl);
    // Writes the word back unchanged before decoding it, even when `colour` is null. This is why
    // the getter is not const.
    writeReg32(kHistCtl, v);
    if (colour) *colour = v >> 8 & 7;
}

void CISPFEStatsDrvRidez::HistogramScaleOffsetSet(uint32_t k, uint32_t scale, uint16_t offset) {
    // Each channel has its own register, offsets at 0x20778 and scales at 0x20784. Only three
    // offsets fit between them, so `k` must stay in 0-2; an offset for channel 3 would land on
    // channel 0's scale.
    writeReg32(kHistOffset + 4 * k, offset);
    writeReg32(kHistScale + 4 * k, scale);
}

void CISPFEStatsDrvRidez::HistogramScaleOffsetGet(uint32_t k, uint32_t* scale, uint16_t* offset) const {
    // The setter writes the scale as a full word, but only its low 17 bits are returned.
    if (scale) *scale = readReg32(kHistScale + 4 * k) & kBits17;
    if (offset) *offset = static_cast<uint16_t>(readReg32(kHistOffset + 4 * k));
}

// There is no histogram 1 to read here, so the outputs are set to 0 and the caller does not go on
// with uninitialised values.
void CISPFEStatsDrvRidez::Histogram1ScaleOffsetGet(uint32_t, uint32_t* scale, uint16_t* offset) const {
    if (scale) *scale = 0;
    if (offset) *offset = 0;
}

void CISPFEStatsDrvRidez::AFHorzFiltCoefSet(const int16_t coeff[4][4]) {
    // The 4 x 4 array is stored row by row in consecutive registers: i = 6 takes coeff[1][2] and
    // writes it 24 bytes after the first.
    for (uint32_t i = 0; i < statsaf::kHorzCoeffs; ++i)
        writeReg32(statsaf::kHorzCoeff + 4 * i, Low16(coeff[i / 4][i % 4]));
}

void CISPFEStatsDrvRidez::AFHorzFiltCoefGet(int16_t out[4][4]) const {
    for (uint32_t i = 0; i < statsaf::kHorzCoeffs; ++i)
        out[i / 4][i % 4] = static_cast<int16_t>(readReg32(statsaf::kHorzCoeff + 4 * i) & 0xFFFF);
}

void CISPFEStatsDrvRidez::CoeffsSet(uint32_t reg, const int16_t* coeff, uint32_t n) {
    // The address helpers give kNone for a colour space and filter that do not exist together, so
    // such a request writes nothing.
    if (reg == statsaf::kNone || !coeff) return;
    for (uint32_t k = 0; k < n; ++k) writeReg32(reg + 4 * k, statsaf::Coeff(coeff[k]));
}
void CISPFEStatsDrvRidez::CoeffsGet(uint32_t reg, int16_t* out, uint32_t n) const {
    // For a filter that does not exist, `out` is left untouched, not zeroed. Callers that may pass
    // one should set the array beforehand.
    if (reg == statsaf::kNone || !out) return;
    for (uint32_t k = 0; k < n; ++k) out[k] = static_cast<int16_t>(readReg32(reg + 4 * k));
}
void CISPFEStatsDrvRidez::SetAFYBPHorizCoeff(uint32_t space, uint32_t filter, const int16_t coeff[8]) {
    CoeffsSet(statsaf::YBPHoriz(space, filter), coeff, statsaf::kHorzTaps);
}
void CISPFEStatsDrvRidez::GetAFYBPHorizCoeff(uint32_t space, uint32_t filter, int16_t out[8]) const {
    CoeffsGet(statsaf::YBPHoriz(space, filter), out, statsaf::kHorzTaps);
}
void CISPFEStatsDrvRidez::SetAFYBPVertCoeff(uint32_t space, uint32_t filter, const int16_t coeff[3]) {
    CoeffsSet(statsaf::YBPVert(space, filter), coeff, statsaf::kVertTaps);
}
void CISPFEStatsDrvRidez::GetAFYBPVertCoeff(uint32_t space, uint32_t filter, int16_t out[3]) const {
    CoeffsGet(statsaf::YBPVert(space, filter), out, statsaf::kVertTaps);
}
void CISPFEStatsDrvRidez::SetAFbayerYBPVCoeffB(uint32_t space, uint32_t filter, const int16_t coeff[3]) {
    CoeffsSet(statsaf::VCoeffB(space, filter), coeff, statsaf::kVCoeffTaps);
}
void CISPFEStatsDrvRidez::SetAFbayerYBPVCoeffA(uint32_t space, uint32_t filter, const int16_t coeff[2]) {
    CoeffsSet(statsaf::VCoeffA(space, filter), coeff, statsaf::kVCoeffATaps);
}
void CISPFEStatsDrvRidez::GetAFbayerYBPVCoeffB(uint32_t space, uint32_t filter, int16_t out[3]) const {
    CoeffsGet(statsaf::VCoeffB(space, filter), out, statsaf::kVCoeffTaps);
}
void CISPFEStatsDrvRidez::GetAFbayerYBPVCoeffA(uint32_t space, uint32_t filter, int16_t out[2]) const {
    CoeffsGet(statsaf::VCoeffA(space, filter), out, statsaf::kVCoeffATaps);
}
void CISPFEStatsDrvRidez::AFInSelSet(uint32_t sel) { cRegs(*this).Apply(statsaf::InSel(sel)); }
void CISPFEStatsDrvRidez::AFBayerYBPFiltEnableSet(bool a, bool b) {
    cRegs(*this).Apply(statsaf::BayerYBPFiltEnable(a, b));
}
void CISPFEStatsDrvRidez::AFBayerYFiltEnableSet(bool a, bool b) { cRegs(*this).Apply(statsaf::BayerYFiltEnable(a, b)); }
void CISPFEStatsDrvRidez::AFCamYFiltEnableSet(bool a, bool b) { cRegs(*this).Apply(statsaf::CamYFiltEnable(a, b)); }
void CISPFEStatsDrvRidez::AFLutEnable(bool on) { cRegs(*this).Apply(statsaf::LutEnable(on)); }

void CISPFEStatsDrvRidez::AFHorzFiltEnableSet(bool a, bool b, bool c, bool d) {
    cRegs(*this).Apply(statsaf::HorzFiltEnable(a, b, c, d));
}

void CISPFEStatsDrvRidez::AFHorzFiltSumModeSet(uint16_t windows, bool a, bool b, bool c, bool d) {
    // `windows` is a bit mask with one bit per AF window: 0x0005 changes windows 0 and 2 and
    // leaves the others' sum modes as they were.
    for (uint32_t w = 0; w < statsaf::kWindows; ++w)
        if (windows >> w & 1) cRegs(*this).Apply(statsaf::HorzSumMode(statsaf::Window(w), a, b, c, d));
}

void CISPFEStatsDrvRidez::AFHorzFiltThdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    const uint16_t t[4] = {a, b, c, d};
    for (uint32_t i = 0; i < 4; ++i) writeReg32(statsaf::kHorzThd + 4 * i, t[i]);
}

void CISPFEStatsDrvRidez::ThumbnailEnable(uint32_t n, bool on) { writeField(kThumbnailCtl + 4 * n, 1, on ? 1 : 0); }

void CISPFEStatsDrvRidez::ThumbnailConfig(uint32_t n, uint32_t generator, uint32_t input) {
    // Bit 0, the enable, is outside the mask, so a thumbnail can be reconfigured without being
    // switched on or off. Generator 1 with input 2 sets 0x10200.
    writeField(kThumbnailCtl + 4 * n, 3u << 16 | 7u << 8, (generator & 3) << 16 | (input & 7) << 8);
}

// The factors, half of each plus one, and 2^34 over their product (the
// factors even).
void CISPFEStatsDrvRidez::ThumbnailDownsampleFactorSet(uint16_t fx, uint16_t fy) {
    constexpr uint32_t kEvenFactors = 0x1FFE1FFE;
    const uint32_t x = fx & ~1u, y = fy & ~1u;
    writeReg32(kThumbnailFactor, (y << 16 | fx) & kEvenFactors);
    // Half of each factor plus one, with the low bit dropped, rounds an odd half up to even: a
    // factor of 6 gives 3 + 1 = 4, while 8 gives 4 + 1 = 5 and then 4.
    writeReg32(kThumbnailHalf, (((y << 15) | ((fx >> 1) & 0x7FFF)) + 0x00010001) & kEvenFactors);
    // The quotient saturates: its low 32 bits alone would make 2 x 2's 2^32 a 0.
    const uint64_t product = uint64_t{x} * y;
    // A factor of 0 or 1 becomes 0 once made even, and the test then avoids a division by zero and
    // gives 0. For 8 x 8 the result is 2^34 / 64 = 2^28.
    const uint64_t norm = product ? (uint64_t{1} << 34) / product : 0;
    writeReg32(kThumbnailNorm, static_cast<uint32_t>(std::min<uint64_t>(norm, UINT32_MAX)));
}

void CISPFEStatsDrvRidez::LocalHistogramConfig(uint32_t input) {
    writeField(statswin::kLocalHistCtl, 7u << 8, (input & 7) << 8);
}

void CISPFEStatsDrvRidez::LocalHistogramBlockSizeSet(uint16_t w, uint16_t h) {
    writeField(kLocalHistBlock, kCorner, (w & kCoord) | uint32_t{h & kCoord} << 16);
}

void CISPFEStatsDrvRidez::SLinMemAccess(uint32_t, const uint32_t* table, uint32_t index, uint32_t count, bool) {
    CIspHWRegConfig* config = CISPBlockDrvRidez::Config();
    if (!table || !config) return;
    // AccessTable takes the count before the start index, the reverse of this method's own
    // parameters. The const_cast only satisfies its signature, since a write reads the entries.
    config->AccessTable(kSlinTable[Base() == kUnit1], const_cast<uint32_t*>(table), count, index, 0, true);
}

// Bit 4 lies outside the bits DecimationConfig writes, so the two settings can be made in either
// order.
void CISPFEStatsDrvRidez::DecimationClipPreserveSet(bool on) { writeField(kDecimation, 1u << 4, on ? 1u << 4 : 0); }
void CISPFEStatsDrvRidez::DecimationConfig(uint8_t h, uint8_t v) {
    // Any non-zero factor counts as on, so its size is lost: (0, 0) gives 1, (1, 0) gives 2 and
    // (2, 2) gives 6. Exactly one of "none" or the axis bits is in use at a time.
    writeField(kDecimation, 7, uint32_t{!h && !v} | uint32_t{h != 0} << 1 | uint32_t{v != 0} << 2);
}
void CISPFEStatsDrvRidez::DecimationGet(uint8_t* h, uint8_t* v) const {
    const uint32_t r = readReg32(kDecimation);
    if (h) *h = r >> 1 & 1;
    if (v) *v = r >> 2 & 1;
}

void CISPFEStatsDrvRidez::AFBayerYSumModeSet(uint32_t n, uint8_t a, uint8_t b) {
    // A window number past the last one is ignored. Only the low bit of each mode counts, so 2
    // means the same as 0.
    if (n < statsaf::kWindows) cRegs(*this).Apply(statsaf::BayerYSumMode(n, a & 1, b & 1));
}

void CISPFEStatsDrvRidez::AFCamYSumModeSet(uint32_t n, uint8_t a, uint8_t b) {
    if (n < statsaf::kWindows) cRegs(*this).Apply(statsaf::CamYSumMode(n, a & 1, b & 1));
}

void CISPFEStatsDrvRidez::AfWindowsBit(unsigned bit, bool on) {
    // Goes through every AF window, whether or not it is enabled, and changes a single bit in each
    // control word. The three switches below share it and differ only in the bit.
    for (uint32_t w = 0; w < statsaf::kWindows; ++w) writeField(statsaf::Window(w), 1u << bit, on ? 1u << bit : 0);
}
void CISPFEStatsDrvRidez::AFSumEnableSet(bool on) { AfWindowsBit(statsaf::kSumBit, on); }
void CISPFEStatsDrvRidez::AFSum2EnableSet(bool on) { AfWindowsBit(statsaf::kSum2Bit, on); }
void CISPFEStatsDrvRidez::AFCountValidPixEnableSet(bool on) { AfWindowsBit(statsaf::kCountBit, on); }

void CISPFEStatsDrvRidez::AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // Here any non-zero value counts as on, unlike the sum modes above, which look at the low bit
    // only.
    cRegs(*this).Apply(statsaf::CamYOutputFunction(a != 0, b != 0, c != 0, d != 0));
}

void CISPFEStatsDrvRidez::AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t, uint8_t c, uint8_t d, uint8_t) {
    // The third and sixth parameters are ignored. The four flags used come from positions one,
    // two, four and five, so a caller cannot simply reuse the camera-Y argument list.
    cRegs(*this).Apply(statsaf::BayerYOutputFunction(a != 0, b != 0, c != 0, d != 0));
}
