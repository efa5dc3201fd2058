// The back-end block drivers that the block set-ups program, gathered in
// one header (the raw side has files of its own: raw processing, raw
// scalers, phase detection). Every driver writes the channel's working
// shadow register configuration (never owned).
#pragma once
#include <stdint.h>

#include <initializer_list>

#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"
#include "camera/hardware/engine/driver/Ridez/block_drv.h"
#include "camera/hardware/engine/driver/Ridez/pdp_drv.h"
#include "camera/hardware/engine/driver/Ridez/raw_proc_drv.h"
#include "camera/hardware/engine/driver/Ridez/stage_drivers.h"
#include "framework/object/object.h"

class CIspHWRegConfig;
struct sBTRect;
struct _AEAWB_Stat_Elem;
struct _AF_Stat_Elem_Ridez;
namespace statsaf {
struct sField;
}

// One AF window's statistics with the sums' low words only.
struct _AF_Stat_Elem_8Bit_Ridez {
    uint32_t words[33];
};

// The colour processing: its bypass bits, the LTM control word (0x240148)
// and the HITH statistics enables; the output selection is kept as given.
// Made, it resets the block's bits and families to their values after
// reset (the rest of the reset table is not loaded).
class CISPCLRProcDrvRidez : public CISPBlockDrvRidez {
public:
    static constexpr uint32_t kLtmControl = 0x240148;
    CISPCLRProcDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base = 0)
        : CISPBlockDrvRidez(name, parent, config, base) {
        Reset();
    }
    int Reset() override;
    // Also bits 0-1 (b mod 4) and 2 (a bit 0) of 0x25001C.
    void OutputSelConfig(uint8_t a, uint8_t b) {
        outputSel[0] = a, outputSel[1] = b;
        writeField(0x25001C, 7, (b & 3u) | (a & 1u) << 2);
    }
    // Bit `bit` of `reg` = `on`: the bypass and enable bits of the block.
    void SetBit(uint32_t reg, uint32_t bit, bool on) { writeField(reg, 1u << bit, on ? 1u << bit : 0); }
    void LTMBypass(bool on) { SetBit(kLtmControl, 0, on); }
    void LTCEnable(bool on) { SetBit(kLtmControl, 1, on); }
    void LTMCCMEnable(bool on) { writeField(kLtmControl, 0xC, on ? 0xC : 0); }
    void LTMGlobalCCMEnable(bool on) { writeField(kLtmControl, 0xC, on ? 0x4 : 0); }
    void LTMwMixLUTEnable(bool on) { SetBit(kLtmControl, 9, on); }
    void LTMGTCEnable(bool on) { SetBit(kLtmControl, 11, on); }
    bool IsLTCEnable() const { return readReg32(kLtmControl) >> 1 & 1; }
    bool IsLTMBypass() const { return readReg32(kLtmControl) & 1; }
    void ThumbnailEnable(uint32_t i, bool on) {
        if (i < 6) SetBit(0x2402E4 + 4 * i, 0, on);
    }
    void LocalHistogramEnable(bool on) { SetBit(0x240310, 0, on); }
    void GlobalHistogramEnable(bool on) { SetBit(0x24032C, 0, on); }
    // The gamma stage (bit 0 of 0x2404F0) and its table (102, 257 x 3; a
    // component of 0 writes all three).
    static constexpr uint32_t kGammaControl = 0x2404F0, kGammaTable = 102;
    void GammaBypass(bool on) { SetBit(kGammaControl, 0, on); }
    bool IsGammaBypass() const { return readReg32(kGammaControl) & 1; }
    uint32_t GammaMemAccess(uint16_t* data, uint16_t a, uint16_t component, uint16_t count, bool write);
    uint8_t outputSel[2] = {};
    // The compensation gains as reciprocals 2^32 / g, 0 for a gain of 0; a
    // gain of 1 saturates (its low 32 bits would program 0, no gain).
    void LTMCompGainConfig(uint16_t a, uint16_t b) {
        writeReg32(0x240224, Reciprocal(a)), writeReg32(0x240228, Reciprocal(b));
    }
    // Bits 8-10 the input, 16-17 the generation of thumbnails 0-5.
    void ThumbnailConfig(uint32_t i, uint32_t generation, uint32_t input) {
        if (i < 6) writeField(0x2402E4 + 4 * i, 0x30700, (input & 7) << 8 | (generation & 3) << 16);
    }
    static uint32_t Reciprocal(uint16_t g) {
        return g == 1 ? UINT32_MAX : g ? static_cast<uint32_t>((uint64_t{1} << 32) / g) : 0;
    }

    // The matrix, gain, offset and clip families (clr_families.cpp): each
    // row three consecutive registers, a matrix nine; coefficients 4.12,
    // offsets and minimums 17-bit two's complement, maximums 16 bits.
    struct sFamily {
        uint32_t bypass, gains, matrix, input, output, minimum, maximum, atMinimum, atMaximum;
    };
    static constexpr sFamily kGOC1 = {0x240364, 0x240370, 0,        0x24037C, 0x240388,
                                      0x240394, 0x2403A0, 0x2403AC, 0x2403B8};
    static constexpr sFamily kCCM = {0x2403C8, 0, 0x2403E0, 0x2403D4, 0x240404, 0x240410, 0x24041C, 0x240428, 0x240434};
    static constexpr sFamily kGOC2 = {0x24048C, 0x240498, 0,        0x2404A4, 0x2404B0,
                                      0x2404BC, 0x2404C8, 0x2404D4, 0x2404E0};
    static constexpr sFamily kCSC = {0x240604, 0, 0x24061C, 0x240610, 0x240640, 0x24064C, 0x240658, 0x240664, 0x240670};
    void FamilyBypass(const sFamily& f, bool on) { SetBit(f.bypass, 0, on); }
    bool IsFamilyBypass(const sFamily& f) const { return readReg32(f.bypass) & 1; }
    void FamilyGainsSet(const sFamily& f, const uint32_t gains[3]);
    void FamilyGainsGet(const sFamily& f, uint16_t gains[3]) const;
    void FamilyCoefficientsSet(const sFamily& f, const int16_t m[9]);
    void FamilyCoefficientsGet(const sFamily& f, int16_t m[9]) const;
    void FamilyOffsetSet(const sFamily& f, const int32_t in[3], const int32_t out[3]);
    void FamilyOffsetGet(const sFamily& f, int32_t in[3], int32_t out[3]) const;
    void FamilyClipSet(const sFamily& f, const int32_t minimum[3], const uint32_t maximum[3]);
    void FamilyClipGet(const sFamily& f, int32_t minimum[3], uint32_t maximum[3]) const;
    void FamilyClipCountGet(const sFamily& f, uint32_t atMinimum[3], uint32_t atMaximum[3]) const;
    void CCMBypass(bool on) { FamilyBypass(kCCM, on); }
    void CCMCoefficientsSet(const int16_t m[9]) { FamilyCoefficientsSet(kCCM, m); }
    void CCMCoefficientsGet(int16_t m[9]) const { FamilyCoefficientsGet(kCCM, m); }
    void CCMOffsetSet(const int32_t in[3], const int32_t out[3]) { FamilyOffsetSet(kCCM, in, out); }
    void CCMOffsetGet(int32_t in[3], int32_t out[3]) const { FamilyOffsetGet(kCCM, in, out); }
    void CCMClipSet(const int32_t minimum[3], const uint32_t maximum[3]) { FamilyClipSet(kCCM, minimum, maximum); }
    void CCMClipGet(int32_t minimum[3], uint32_t maximum[3]) const { FamilyClipGet(kCCM, minimum, maximum); }
    void GOC1Bypass(bool on) { FamilyBypass(kGOC1, on); }
    void GOC1GainsSet(const uint32_t g[3]) { FamilyGainsSet(kGOC1, g); }
    void GOC1ClipSet(const int32_t minimum[3], const uint32_t maximum[3]) { FamilyClipSet(kGOC1, minimum, maximum); }
    void GOC1ClipGet(int32_t minimum[3], uint32_t maximum[3]) const { FamilyClipGet(kGOC1, minimum, maximum); }
    void GOC2Bypass(bool on) { FamilyBypass(kGOC2, on); }
    void GOC2GainsSet(const uint32_t g[3]) { FamilyGainsSet(kGOC2, g); }
    void CSCBypass(bool on) { FamilyBypass(kCSC, on); }
    void CSCCoefficientsSet(const int16_t m[9]) { FamilyCoefficientsSet(kCSC, m); }
    void CSCOffsetSet(const int32_t in[3], const int32_t out[3]) { FamilyOffsetSet(kCSC, in, out); }
    void CSCClipSet(const int32_t minimum[3], const uint32_t maximum[3]) { FamilyClipSet(kCSC, minimum, maximum); }

    // The local tone map's word and constants, the regions and the
    // thumbnails' decimation (clr_families.cpp).
    bool IsLTMCCMEnable() const { return (readReg32(kLtmControl) & 0xC) == 0xC; }
    bool IsLTMGlobalCCMEnable() const { return (readReg32(kLtmControl) & 0xC) == 0x4; }
    void LTMHorzFiltEnable(bool on) { SetBit(kLtmControl, 6, on); }
    // Selection 0 clears the mix bit, 1 sets it, any other leaves it.
    void LTMSelMixSet(uint32_t selection);
    void LTMLumaShiftSet(uint32_t shift) { writeField(kLtmControl, 0xF000, (shift & 0xF) << 12); }
    void LTMCCMMidLuminance(uint16_t m);
    // Reciprocals 2^32 / step in their low 32 bits (a step of 1 gives 0), 0 for 0.
    void LTMLTCGridConfig(int32_t x, int32_t y, uint16_t xStep, uint16_t yStep) { grid(0x2401A0, x, y, xStep, yStep); }
    void LTMSpatialCCMGridConfig(int32_t x, int32_t y, uint16_t xStep, uint16_t yStep) {
        grid(0x2401B4, x, y, xStep, yStep);
    }
    struct sRect {
        uint32_t x, y, width, height;
    };
    void LTMRegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
        region(0x240150, 0xFFF, false, x0, y0, x1, y1);
    }
    sRect LTMRegionGet() const { return regionGet(0x240150, 0xFFF); }
    // Start rounded up and end down to multiples of 4.
    void HistRegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
        region(0x240524, 0x1FFF, true, x0, y0, x1, y1);
    }
    sRect HistRegionGet() const { return regionGet(0x240524, 0x1FFF); }
    void BHistRegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
        region(0x250580, 0x1FFF, true, x0, y0, x1, y1);
    }
    sRect BHistRegionGet() const { return regionGet(0x250580, 0x1FFF); }
    void ThumbnailDownsampleFactorSet(uint16_t x, uint16_t y);
    // The HITH statistics' regions (start and end corners).
    void ThumbnailRegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
        region(0x2402FC, 0x1FFF, false, x0, y0, x1, y1);
    }
    sRect ThumbnailRegionGet() const { return regionGet(0x2402FC, 0x1FFF); }
    void LocalHistRegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
        region(0x240314, 0x1FFF, false, x0, y0, x1, y1);
    }
    sRect LocalHistRegionGet() const { return regionGet(0x240314, 0x1FFF); }
    void GlobalHistRegionSet(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1) {
        region(0x240350, 0x1FFF, false, x0, y0, x1, y1);
    }
    sRect GlobalHistRegionGet() const { return regionGet(0x240350, 0x1FFF); }
    // The HPP stage's enable is the inverted flag.
    void HPPBypass(bool on) { SetBit(0x25005C, 0, !on); }
    void YSHBypass(bool on) { SetBit(0x2500C4, 0, on); }
    void LCEBypass(bool on) { SetBit(0x240680, 0, on); }

    // The per-frame luma sharpening and local contrast (clr_ysh_lce.cpp).
    // The frame record carries no sensor model: the caller gives the
    // channel's (0 for none). `scale` 128 = 1.0, `gain` and `level` 256 =
    // 1.0. Each returns what it wrote to its strength field (the YSH
    // coring threshold, the LCE strength bits 16-25 of 0x2406F0).
    void YSHInit();
    uint32_t YSHProcess(uint32_t sensorModel, uint8_t scale, uint32_t gain, uint16_t level, float noise,
                        bool noiseAdaptive, bool alternative, bool strong, bool variant);
    uint32_t LCEProcess(uint8_t strength, uint32_t gain);
    void BlendWeightWhiteLUTSet();
    // A curve over the gain breakpoints 2 ... 64 at gain `g` (1.0 = no gain).
    static float GainCurve(const float curve[6], float g);
    int32_t blendWeightWhite[129] = {};

    // The back end's sizes and configuration, the colour cube, the
    // tables, histograms and the SBM and HPP stages (clr_stages.cpp).
    void IOConfigSBM(uint16_t width, uint16_t height, uint16_t width2, uint16_t height2);
    void BEConfig(bool a, bool b) { writeField(0x250008, 0x11, (b ? 1u : 0) | (a ? 0x10u : 0)); }
    void BEHDRConfig(uint32_t, bool) { writeReg32(0x250008, readReg32(0x250008)); }
    void CLutBypass(bool on) { SetBit(0x240444, 0, on); }
    bool IsCLUTBypass() const { return readReg32(0x240444) & 1; }
    void CLutConfig(bool a, bool b) { writeField(0x240444, 0x110, (a ? 0x100u : 0) | (b ? 0x10u : 0)); }
    static constexpr sFamily kCLUT = {0x240444, 0, 0, 0x240448, 0x240454, 0, 0, 0, 0};
    void CLutOffsetSet(const int32_t in[3], const int32_t out[3]) { FamilyOffsetSet(kCLUT, in, out); }
    enum eTable : uint32_t {
        kWMix = 94,
        kCompGain = 98,
        kCLut = 100,
        kCLutPreGamma = 101,
        kHist = 103,
        kSbmWMix = 109,
        kBHist = 118,
        kSbmTable = 108
    };
    static constexpr uint32_t kCubeNodes = 4913, kHistBins = 1024, kBHistBins = 768;
    // Counts past a table's entries are cut to them; reads only for the histograms.
    uint32_t WMixMemAccess(uint16_t* data, uint16_t a, uint32_t count, bool write) {
        return table(kWMix, data, count, 257, a, 0, write);
    }
    uint32_t CompGainMemAccess(uint16_t* data, uint16_t a, uint32_t count, bool write) {
        return table(kCompGain, data, count, 81, a, 0, write);
    }
    uint32_t CLutMemAccess(uint16_t* data, uint16_t a, uint32_t count, uint32_t component, bool write) {
        return table(kCLut, data, count, kCubeNodes, a, component, write);
    }
    uint32_t CLutPreGammaAccess(uint16_t* data, uint16_t a, uint32_t count, uint32_t component, bool write) {
        return table(kCLutPreGamma, data, count, 65, a, component, write);
    }
    uint32_t SBMWMixMemAccess(uint16_t* data, uint16_t a, uint32_t count, bool write) {
        return table(kSbmWMix, data, count, 257, a, 0, write);
    }
    uint32_t HistMemAccess(uint32_t* data, uint16_t a, uint32_t count) {
        return table(kHist, data, count, kHistBins, a, 0, false);
    }
    uint32_t BHistMemAccess(uint32_t* data, uint16_t a, uint32_t count) {
        return table(kBHist, data, count, kBHistBins, a, 0, false);
    }
    // The identity cube: node (i, j, k), i fastest, holds 8192 i, j, k (at most 65535).
    void CLutIdentity();
    void HistConfig(uint32_t a, uint32_t b) { writeReg32(0x240000, (a & 1u) | (b & 1u) << 1); }
    void HistScaleOffsetSet(const uint32_t scales[3], const int32_t offsets[3]);
    void HistScaleOffsetGet(uint32_t scales[3], int32_t offsets[3]) const;
    void GlobalHistogramOffsetScaleSet(const uint16_t offsets[4], const uint16_t scales[4]);
    void LocalHistogramConfig(uint32_t input) { writeField(0x240310, 0x700, (input & 7u) << 8); }
    void LocalHistogramShiftSet(uint8_t shift) { writeField(0x240310, 0x70000, (shift & 7u) << 16); }
    void LocalHistogramOffsetScaleSet(uint16_t offset, uint16_t scale);
    void LocalHistogramOffsetScaleGet(uint16_t* offset, uint16_t* scale) const;
    void LocalHistogramBlockSizeSet(uint16_t width, uint16_t height);
    void LocalHistogramBlockSizeSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    void SBMBypass(bool on) { SetBit(0x250040, 0, on); }
    // Its arguments are not read on this block.
    void SBMConfig();
    struct sBTRegion {
        uint32_t x0, y0, x1, y1;
    };
    // The local tone map's grid copied into the HPP stage.
    void HPPConfig(uint8_t xCount, uint8_t yCount, const sBTRegion* region, bool flag);

private:
    template <typename T>
    uint32_t table(uint32_t id, T* data, uint32_t count, uint32_t entries, uint16_t a, uint32_t component, bool write);
    void grid(uint32_t at, int32_t x, int32_t y, uint16_t xStep, uint16_t yStep);
    void region(uint32_t at, uint32_t xMask, bool align4, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    sRect regionGet(uint32_t at, uint32_t xMask) const;
};
class CISPFuseProcDrvRidez : public CISPBlockDrvRidez {
    using CISPBlockDrvRidez::CISPBlockDrvRidez;
};
// A vision-path resampler at its base (vision_drivers.cpp).
class CISPVisionResDrvRidez : public CISPBlockDrvRidez {
public:
    using CISPBlockDrvRidez::CISPBlockDrvRidez;
    void Enable(bool on) { writeField(0, 1, on ? 0 : 1); }
    void SetResMode(uint32_t first, uint32_t second) { writeField(0, 0x30, (first & 1) << 4 | (second & 1) << 5); }
    void SetSrcSize(uint32_t w, uint32_t h) { writeField(4, 0x1FFF1FFF, (w & 0x1FFF) | (h & 0x1FFF) << 16); }
    // Offsets in eighths of a pixel, steps and inverse steps 16.16.
    virtual void SetupRes(uint32_t offsetX, uint32_t offsetY, uint32_t stepX, uint32_t stepY, uint32_t inverseX,
                          uint32_t inverseY, uint32_t outW, uint32_t outH);
    // From pixels: a zero output size gives zero steps (logged).
    void SetupRes(float offsetX, float offsetY, uint32_t inW, uint32_t inH, uint32_t outW, uint32_t outH);
};
// The key-point detector at 0x2A0028 (vision_drivers.cpp).
class CISPVisionDetKeyDrvRidez : public CISPBlockDrvRidez {
public:
    static constexpr uint32_t kBase = 0x2A0028, kGlobalLutTable = 126;
    using CISPBlockDrvRidez::CISPBlockDrvRidez;
    void Enable(bool on) { writeField(0, 1, on ? 0 : 1); }
    void KeyDetectionConfig(uint32_t mode, uint32_t suppression, uint32_t shift);
    void BypassGlobalLut(bool bypass) { writeField(0, 1u << 14, bypass ? 1u << 14 : 0); }
    void ParedGridEnable(bool on) { writeField(0, 1u << 16, on ? 1u << 16 : 0); }
    void SetSubSample(uint32_t factor);
    uint32_t GlobalLutMemAccess(uint8_t* data, uint32_t index, uint32_t count, bool write);
    void SrcFrameSet(uint32_t w, uint32_t h);
    void DetectRegionSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void DetectThresholdSet(const uint16_t thresholds[5][5]);
    void KeyOutShiftSet(uint32_t v) { writeField(0xEC, 0xF, v); }
    void KeyOutMaxSet(uint32_t v) { writeField(0xF0, 0xFFFFF, v); }
    void KeyLineMaxSet(uint32_t v) { writeField(0xF4, 0x7FF, v); }
    void KeyOutDMAEnable(bool on) { writeField(0x70E3C, 1, on ? 1 : 0); }
    void KeyOutDMAConfig(uint32_t address) { writeField(0x70E4C, ~0x3Fu, address); }
    void ParedGridRegionSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
};
// The vision statistics and pre-processing block, owner of the vision
// path's resamplers ("ProcPipe0Res" at 0x28047C, "ProcKeyRes" at
// 0x2A0134), key detector (own name + "DetKey") and hue map (own name +
// "HueMap", at 0x30000).
struct sVisionDrvIOConfig {
    uint16_t width, height;
    uint32_t format;
};
class CISPVisionStatsDrvRidez : public CISPBlockDrvRidez {
public:
    static constexpr uint32_t kHueMapBase = 0x30000, kPipe0ResBase = 0x28047C, kKeyResBase = 0x2A0134;
    static constexpr uint32_t kGlobalLutTable = 122;
    CISPVisionStatsDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base = 0);
    ~CISPVisionStatsDrvRidez() override;
    CISPHueMapDrvRidez* GetHueMapDrv() const { return mHueMap; }
    CISPVisionResDrvRidez* GetPipe0ResDrv() const { return mPipe0Res; }
    CISPVisionResDrvRidez* GetKeyResDrv() const { return mKeyRes; }
    CISPVisionDetKeyDrvRidez* GetDetKeyDrv() const { return mDetKey; }

    void InputConfig(const sVisionDrvIOConfig& c);
    void SetPipe0SrcFrame(uint32_t w, uint32_t h) { writeReg32(0x280000, (w & 0x3FFF) | (h & 0x1FFF) << 16); }
    void PDPEnable(bool on) { writeField(0x28003C, 1, on ? 0 : 1); }
    void PreProcessingConfig(uint32_t pixelType, uint32_t downSize, bool flag) {
        writeField(0x2801E8, 0x1F, (downSize & 3) | (pixelType & 3) << 2 | uint32_t{flag} << 4);
    }
    void PreProcessingScaleFactorSet(uint32_t a, uint32_t b) {
        writeField(0x2801E8, 0xF00, (a & 3) << 8 | (b & 3) << 10);
    }
    void PreProcessingOffsetSet(uint32_t a, uint32_t b) { writeField(0x2801EC, 0x77, (a & 7) | (b & 7) << 4); }
    void PreProcessingLumaCoeffSet(uint32_t r, uint32_t g, uint32_t b) {
        writeField(0x2801F0, 0xFFFFFF, (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16);
    }
    void GlobalLutConfig(bool on) { writeField(0x2802D4, 1, on ? 0 : 1); }
    void VNFEnable(bool on) { writeField(0x2802E4, 1, on ? 0 : 1); }
    void MMSEnable(bool on) { writeField(0x2804A4, 1, on ? 1 : 0); }
    uint32_t GlobalLutMemAccess(uint8_t* data, uint32_t index, uint32_t count, bool write);

private:
    CISPHueMapDrvRidez* mHueMap;
    CISPVisionResDrvRidez* mPipe0Res = nullptr;
    CISPVisionResDrvRidez* mKeyRes = nullptr;
    CISPVisionDetKeyDrvRidez* mDetKey = nullptr;
};
// A front-end statistics unit of the back end, with its five sub-drivers.
class CISPFEStatsDrvRidez : public CISPBlockDrvRidez {
public:
    static constexpr uint32_t kUnit0 = 0x120000, kUnit1 = 0x130000;
    CISPFEStatsDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base);
    ~CISPFEStatsDrvRidez() override;
    // The first unit loads its reset table (the listed defaults, zeros in
    // the rest of its spans), the second nothing; then lens shading off,
    // row sums and the histograms on.
    int Reset() override;
    static constexpr uint32_t kResetPairs = 2936;

    // be_stats_readout.cpp. The register image results are read from (none
    // at first: a getter then gives zeros); each element getter reads it
    // for the call and leaves the write configuration current.
    void SetReadRegConfig(CIspHWRegConfig* config) { mRead = config; }
    CIspHWRegConfig* ReadRegConfig() const { return mRead; }
    void AWBAEStatsGet(_AEAWB_Stat_Elem* element, uint16_t window);
    void AFStatsGet_8Bit(_AF_Stat_Elem_8Bit_Ridez* element, uint16_t window);
    // The words at bytes 84, 92, 100 and 108 stay as the caller had them.
    void AFStatsGet(_AF_Stat_Elem_Ridez* element, uint16_t window);
    // Tables through the configuration (the first unit's id, then the
    // second's): the AF look-up table 12/19, the colour histogram 14/21,
    // the component histogram 15/22; a read comes from the read
    // configuration.
    void AFLutMemAccess(uint32_t* data, uint32_t index, uint32_t count, bool write);
    void ColorHistMemAccess(uint32_t* data, uint32_t index, uint32_t count, bool write);
    void ComponentHistMemAccess(uint32_t* data, uint32_t index, uint32_t count, bool write);
    void ComponentHist1MemAccess(uint32_t*, uint32_t, uint32_t, bool) {}
    CISPGOCDrvRidez* GetBLCDrv() const { return mBlc; }
    CISPGOCDrvRidez* GetIBLCDrv() const { return mIblc; }
    CISPGOCDrvRidez* GetAFIBLCDrv() const { return mAfIblc; }
    CISPLSCDrvRidez* GetLSCDrv() const { return mLsc; }
    CISPPDPDrvRidez* GetPDPDrv() const { return mPdp; }
    // Frame size (width bits 0-13, height 16-28) of the unit's input and,
    // for the statistics, of the back end's source; first pixel 2 bits.
    void Config(uint16_t srcWidth, uint16_t srcHeight, uint32_t firstPixel, uint32_t width, uint32_t height);
    void StatBESrcFrameSizeSet(uint32_t width, uint32_t height);
    // Coefficients one per register, 16-bit two's complement in the low half.
    void CCMCoefficientsSet(const int16_t c[9]);
    void CCMCoefficientsGet(int16_t out[9]) const;
    void csc2CoefficientsSet(const int16_t c[9]);
    void csc2CoefficientsGet(int16_t out[9]) const;
    // Whole words: the local matrix and offsets 17 bits, the luma weights
    // 16-bit two's complement.
    void LocalStatCCMSet(const int32_t m[9]);
    void LocalStatOffsetSet(const int32_t in[3], const int32_t out[3]);
    void LTMCoeffAvgYSet(int16_t a, int16_t b, int16_t c);
    void SlinEnable(bool on);  // a bypass bit
    // The AE/AWB windows (0-7), the AF windows' switches and read-back and
    // the tile grid, the front end's register
    // code on this unit's shadow configuration. RegionGet answers a
    // component's region (1-5, 7-10, 14) and leaves the rectangle of any
    // other.
    void AWBAECongfig(uint32_t n, bool on);
    void AWBAEWindowCongfig(uint32_t n, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void AWBAEWindowGet(uint32_t n, sBTRect* rect) const;
    bool IsAWBAEWindowEnable(uint32_t n) const;
    bool IsAFWindowEnable(uint32_t n) const;
    void AFCongfig(uint32_t n, bool on);  // windows 0-15
    void AFWindowGet(uint32_t n, sBTRect* rect) const;
    void AFWindowCongfig(uint32_t n, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);  // corners unrounded
    // The dense AF tile grid: its corners, interval (vertical first), and
    // the output and integral words of modes 0-2 (3: off).
    void AFTileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void AFTileIntervalSet(uint16_t h, uint16_t w);
    void AFTileOutSelectSet(uint32_t mode);
    void AFTileIntegralModeSet(uint32_t mode, bool on);
    // The statistics' regions, as corners.
    void ColorHistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void LumaRowSumRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void HistogramRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void Histogram1RegionSet(uint32_t, uint32_t, uint32_t, uint32_t) {}
    void Histogram0BRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void ThumbnailRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void LocalHistRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void SDECRegionSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void TileRegisonSet(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void TileIntervalSet(uint16_t y, uint16_t x);  // vertical first
    void RegionGet(uint32_t component, sBTRect* rect) const;
    // The statistics' switches; this generation has no histogram 1 and no
    // fixed-pattern-noise statistics.
    void DPREnable(bool on);
    void ColorHistogramEnable(bool on);
    void LumaRowSumEnable(bool on);
    void HistogramEnable(bool on);
    void Histogram1Enable(bool) {}
    void FPNSRegionSet(uint32_t, uint32_t, uint32_t, uint32_t) {}
    void FPNSSizeSet(const uint8_t*) {}
    void LocalHistogramEnable(bool on);
    // The header fields the configuration gives (windows, AF masks and
    // starts, tiles, the optional sums): `record` holds at least
    // kStatsHeaderBytes; the rest of it is left alone. The AF update
    // rewrites only the AF part.
    static constexpr uint32_t kStatsHeaderBytes = 0x4068;
    void StatsHdrGet(uint8_t* record) const;
    void StatsAFHdrUpdate(uint8_t* record) const;
    uint16_t srcWidth = 0, srcHeight = 0;

private:
    class cRegs;
    void AfHeader(uint8_t* record) const;
    void Corners(uint32_t start, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    CISPGOCDrvRidez *mBlc, *mIblc, *mAfIblc;
    CISPLSCDrvRidez* mLsc;
    CISPPDPDrvRidez* mPdp;

public:
    // How the unit measures (the block settings commands). Indices are the
    // callers' to keep in range: 8 pixel filters, 3 histogram channels, 6
    // thumbnails, 16 AF windows. Records as the statistics interface lays
    // them out: the colour conversion (60 bytes: 9 matrix and 9 conversion
    // coefficients i16, 3 output offsets, 6 words and the two halves of a
    // last word u16, the enable byte at 58), the second conversion (42: 9
    // coefficients, 9 words, two halves, the enable byte at 40), the colour
    // histogram (60: 15 luma thresholds u16, 16 bin bytes at 30, zoom/pan
    // u16 at 46, u32 at 48, u16 at 52, u32 at 56).
    static constexpr uint32_t kThumbnails = 6, kHistChannels = 3, kHist1Channels = 4;
    static constexpr uint32_t kCscRecord = 60, kCsc2Record = 42, kColorHistRecord = 60;
    void AWBAEPixelFilterSel(uint32_t n, uint8_t unused, uint8_t s1, uint8_t s2, uint8_t s3);
    void TilePixelFilterSel(uint8_t unused, uint8_t s1, uint8_t s2, uint8_t s3);
    void PixelFilterConfig(uint32_t n, uint32_t colour, uint32_t condition, bool on);
    void PixelFilterLumaMinMaxConfig(uint32_t n, uint16_t min, uint16_t max);
    void PixelFilterWinConfig(uint32_t n, const uint16_t corner[4], const int32_t limit[4]);
    void CSCSet(const uint8_t* record);
    void CSCGet(uint8_t* record) const;
    void CSC2Set(const uint8_t* record);
    void CSC2Get(uint8_t* record) const;
    void SetColorHistConfig(const uint8_t* record);
    void GetColorHistConfig(uint8_t* record) const;
    // `count` entries of the table (at most the table's, the rest refused
    // by the configuration).
    void SetCSCGamma(const uint16_t* table, uint16_t count);
    void HistogramConfig(uint32_t colour);
    void HistogramConfigGet(uint32_t* colour);
    void HistogramScaleOffsetSet(uint32_t k, uint32_t scale, uint16_t offset);
    void HistogramScaleOffsetGet(uint32_t k, uint32_t* scale, uint16_t* offset) const;
    void Histogram1ScaleOffsetSet(uint32_t, uint32_t, uint16_t) {}
    void Histogram1ScaleOffsetGet(uint32_t k, uint32_t* scale, uint16_t* offset) const;
    void DPRThresholdSet(uint32_t, uint8_t, uint16_t) {}
    void FPNSConfigSet(const uint8_t*) {}
    void AFHorzFiltCoefSet(const int16_t coeff[4][4]);
    void AFHorzFiltCoefGet(int16_t out[4][4]) const;
    void AFHorzFiltEnableSet(bool a, bool b, bool c, bool d);
    void AFHorzFiltSumModeSet(uint16_t windows, bool a, bool b, bool c, bool d);
    void AFHorzFiltThdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    void ThumbnailEnable(uint32_t n, bool on);
    void ThumbnailConfig(uint32_t n, uint32_t generator, uint32_t input);
    void ThumbnailDownsampleFactorSet(uint16_t fx, uint16_t fy);
    void LocalHistogramConfig(uint32_t input);
    void LocalHistogramBlockSizeSet(uint16_t w, uint16_t h);
    // Always a write; the channel is not used.
    void SLinMemAccess(uint32_t channel, const uint32_t* table, uint32_t index, uint32_t count, bool write);
    void DecimationClipPreserveSet(bool on);
    // Bits 0-2 of the decimation word: none, horizontal, vertical; the
    // read-back gives each axis as 0 or 1.
    void DecimationConfig(uint8_t h, uint8_t v);
    void DecimationGet(uint8_t* h, uint8_t* v) const;
    void AFBayerYSumModeSet(uint32_t n, uint8_t a, uint8_t b);
    void AFCamYSumModeSet(uint32_t n, uint8_t a, uint8_t b);
    void AFSumEnableSet(bool on);
    void AFSum2EnableSet(bool on);
    void AFCountValidPixEnableSet(bool on);
    void AFCamYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
    void AFBayerYOutputFunctionSet(uint8_t a, uint8_t b, uint8_t unused0, uint8_t c, uint8_t d, uint8_t unused1);

    // The AF band-pass filters (colour space 1 Bayer-Y filters 0-3, 0
    // camera-Y 0-1; others write and read nothing): 8 horizontal and 3
    // vertical coefficients, the vertical IIR's 3 B and 2 A registers of
    // its 20-byte group (a third A would be the next group's first B).
    void SetAFYBPHorizCoeff(uint32_t space, uint32_t filter, const int16_t coeff[8]);
    void GetAFYBPHorizCoeff(uint32_t space, uint32_t filter, int16_t out[8]) const;
    void SetAFYBPVertCoeff(uint32_t space, uint32_t filter, const int16_t coeff[3]);
    void GetAFYBPVertCoeff(uint32_t space, uint32_t filter, int16_t out[3]) const;
    void SetAFbayerYBPVCoeffB(uint32_t space, uint32_t filter, const int16_t coeff[3]);
    void SetAFbayerYBPVCoeffA(uint32_t space, uint32_t filter, const int16_t coeff[2]);
    void GetAFbayerYBPVCoeffB(uint32_t space, uint32_t filter, int16_t out[3]) const;
    void GetAFbayerYBPVCoeffA(uint32_t space, uint32_t filter, int16_t out[2]) const;
    void AFInSelSet(uint32_t sel);
    void AFBayerYBPFiltEnableSet(bool a, bool b);
    void AFBayerYFiltEnableSet(bool a, bool b);
    void AFCamYFiltEnableSet(bool a, bool b);
    void AFLutEnable(bool on);

    // be_stats_setters.cpp: the offsets of the colour stages (16-bit
    // fields; getters give them unsigned), the DB gains and offsets (low 16
    // bits, AE/AWB 6 rows of 3), histogram 0B, the colour histogram's
    // single fields, the AF thresholds, clips, options and tile sum modes,
    // and the statistics noise filter.
    void CCMOffsetSet(const int16_t in[3], const int16_t out[3]);
    void CCMOffsetGet(uint16_t in[3], uint16_t out[3]) const;
    void GammaOffsetSet(const int16_t in[3], const int16_t out[3]);
    void GammaOffsetGet(uint16_t in[3], uint16_t out[3]) const;
    void CSCCoefficientsSet(const int16_t c[9]);
    void CSCOffsetSet(const int16_t in[3], const int16_t out[3]);
    void CSCOffsetGet(uint16_t in[3], uint16_t out[3]) const;
    void CSC2OffsetSet(const int16_t in[3], const int16_t out[3]);
    void CSC2OffsetGet(uint16_t in[3], uint16_t out[3]) const;
    static constexpr uint32_t kDbRows = 6;
    void AWBAEStatsDBOffsetSet(const int32_t v[kDbRows][3]);
    void AWBAEStatsDBOffsetGet(int32_t v[kDbRows][3]) const;
    void AWBAEStatsDBGainSet(const int32_t v[kDbRows][3]);
    void AWBAEStatsDBGainGet(int32_t v[kDbRows][3]) const;
    void ColorHistogramDBOffsetSet(const int32_t v[3]);
    void ColorHistogramDBGainSet(const int32_t v[3]);
    void ColorHistogramConfig(uint32_t colour);  // bit 8: colour 4
    void ColorHistograLumaThresholdSet(uint32_t index, uint32_t value);
    void ColorHistograZoomPanControl(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void Histogram0BConfig(uint32_t colour);
    void Histogram0BConfigGet(uint32_t* colour);
    void Histogram0BScaleOffsetSet(uint32_t k, uint32_t scale, uint16_t offset);
    void Histogram0BScaleOffsetGet(uint32_t k, uint32_t* scale, uint16_t* offset) const;
    void LumaColSumEnable(bool on);
    uint32_t DefectivePixelsGet(uint32_t channel) const;
    void AFbayerYCSCCoeffSet(const int16_t c[3]);
    void AFbayerYCSCCoeffGet(int16_t out[3]) const;
    void AFThdModeSet(bool a, bool b, bool c, bool d, bool e, bool f);
    void AFVNFConfig(uint32_t a, uint32_t b);
    void AFYBPConfigSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void AFYBPConfigSet2(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void AFYBPConfigSet3(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void AFCamYBPConfigSet(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    void AFCamYBPConfigSet2(uint32_t a, uint32_t b);
    void AFBayerY_FIRBP_VIIR_OutputFunctionSet(uint8_t a, uint8_t b, uint8_t unused0, uint8_t c, uint8_t d,
                                               uint8_t unused1);
    void AFbayerYBPThdSet(uint32_t filter, uint32_t value);  // filters 0-3
    void AFcamYThdF0Set(uint32_t value);
    void AFcamYThdF1Set(uint32_t value);
    void AFHorzClipThresSet(uint32_t a, uint32_t b, uint32_t c);
    void AFCamYFiltClipThresSet(uint32_t v);
    void AFBayerYFiltClipThresSet(uint32_t v);
    void AFBayerY_FIRBP_HIIR_VIIR_SumModeSet(uint32_t n, uint8_t unused0, uint8_t unused1, uint8_t a, uint8_t b);
    void AFCountCamYValidPixEnableSet(bool on);
    void AFTileConfigHorizSumModeSet(bool a, bool b, bool c, bool d);
    void AFTileConfigBayerYSumModeSet(bool a, bool b, bool unused0, bool unused1, bool c, bool d);
    void AFTileConfigCamYSumModeSet(bool a, bool b);
    void AFTileCountValidPixEnableSet(bool on);
    void AFTileCountCamYValidPixEnableSet(bool on);
    void StatsBeVNFConfig(bool on, bool b, bool c, bool d, bool e);
    void StatsBeVNFSetMemMaxStdY(uint32_t v);
    void StatsBeVNFSetLUTStdY(const uint16_t lut[33]);
    void StatsBeVNFSetLUTDotDetect(const uint16_t lut[33]);
    void StatsBeVNFSetCoeff(const uint8_t coeff[25], const uint8_t flags[25]);
    void StatsBeVNFSetPhiParam(uint32_t a, uint32_t b);
    void StatsBeVNFSetMinDenom(uint32_t v);
    void StatsBeVNFSetClipMin(uint32_t v);
    void StatsBeVNFSetClipMax(uint32_t v);

private:
    // A table access; a read served from the read configuration.
    void Table(uint32_t table, uint32_t* data, uint32_t count, uint32_t index, bool write);
    void Offsets(uint32_t in, uint32_t out, const int16_t i[3], const int16_t o[3]);
    void OffsetsGet(uint32_t in, uint32_t out, uint16_t i[3], uint16_t o[3]) const;
    // A field of the shared AF map (mask all ones: the whole word).
    void Field(uint32_t reg, uint32_t mask, uint32_t value);
    void Apply(const statsaf::sField& f);
    CIspHWRegConfig* mRead = nullptr;
    void AfWindowsBit(unsigned bit, bool on);
    void CoeffsSet(uint32_t reg, const int16_t* coeff, uint32_t n);
    void CoeffsGet(uint32_t reg, int16_t* out, uint32_t n) const;
};

// The multi-scale processing block has its own header.
#include "camera/hardware/engine/driver/Ridez/ms_proc_drv.h"
