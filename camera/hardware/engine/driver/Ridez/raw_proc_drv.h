// The raw processing section of the back end: both raw scalers, the raw
// noise filter, highlight recovery, HRD, white-balance gains and lens
// shading (0x1C0000), the demosaic (0x1D0000), the colour conversions, the
// full-resolution scaler and the pyramid outputs (0x1E0000).
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/driver/Ridez/block_drv.h"
#include "camera/hardware/engine/driver/Ridez/raw_scale_drv.h"
#include "camera/hardware/engine/driver/Ridez/stage_drivers.h"

class CISPRawProcDrvRidez : public CISPBlockDrvOn<CISPRawProcDrv> {
public:
    static constexpr uint32_t kRscl0 = 0x1A0000, kRscl1 = 0x1B0000, kWbg = 0x1C0608, kLsc = 0x1C0588;
    // The black levels' clips after reset: -8448 (17-bit) and 57087.
    static constexpr uint32_t kBlcLow = 0x1DF00, kBlcHigh = 0xDEFF, kPdcBits = 0x2A8, kFsclControl = 0x1E0154;
    CISPRawProcDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config);
    ~CISPRawProcDrvRidez() override;
    int Reset() override;
    CISPGOCDrvRidez* WBGGet() const { return mWbg; }
    CISPLSCDrvRidez* LSCGet() const { return mLsc; }
    // Any non-zero selector is the second scaler's.
    CISPGOCDrvRidez* BLCGet(uint32_t s) const { return mRscl[s ? 1 : 0]->GetBLCDrv(); }
    CISPRawScaleDrvRidez* RawScaleGet(uint32_t s) const { return mRscl[s ? 1 : 0]; }
    // How the frame is split between the scalers: the source size and each
    // scaler's (x, y, width, height); flags bit s crops scaler s, and a
    // scaler left out takes 640 x 480 uncropped.
    struct sDualCrop {
        uint32_t sourceWidth, sourceHeight;
        uint32_t rect[2][4];
    };
    void DualRsclCropConfig(uint32_t flags, const sDualCrop* crop);
    // The merge's eight members: off, both scalers merge nothing.
    void DualRsclMergeConfig(bool on, const uint32_t* merge);
    // Highlight recovery: its control word kept into the next transfer and
    // its tables (65 mix clip, 66 in-blend, 68 recovery, 69 soft clip, 67
    // high-pass in-blend, 70 the 33 x 33 band-pass weights).
    void HRBlockInit();
    void HRConfigSet() { writeReg32(kHrControl, readReg32(kHrControl)); }
    void HRBypass(bool bypass) { writeField(kHrControl, 1, bypass ? 1 : 0); }
    bool IsHRBypass() const { return readReg32(kHrControl) & 1; }
    static constexpr uint32_t kHrControl = 0x1C0690;
    static constexpr uint32_t kHpbpSide = 33, kSoftClipCurves = 5, kSoftClipEntries = 65;
    // The generated tables (see the camera notes).
    static const uint16_t* HRHpbp();
    static const uint16_t* HRSoftClip();
    // The recovery's frame: clip levels from the white balance, blend
    // weights, grid, gains. `wbGains` R, G, B (1.0 = 1).
    struct sHRout {
        uint8_t enable;
        uint16_t clip[4], blend[3], ratio;
        uint32_t position[2], step[2];
        uint16_t cells[2], width, height;
    };
    void HRParamSet(sHRout* out, float exposureGain, const float wbGains[3], float clipGain, uint16_t whiteLevel,
                    float blendLevel, uint32_t cellWidth, uint32_t cellHeight);

    // HRD: its thresholds, taps and 5 x 5 kernels in the frame's phase
    // order, the colour ratios from `wbGains` as GainGet gives them
    // (Gr, R, B: 0 over 2 and 0 over 1); its noise table (64) from the
    // noise model at a strength.
    static constexpr uint32_t kHrdControl = 0x1C02BC, kHrdTable = 64;
    void HRDBypass(bool bypass) { writeField(kHrdControl, 1, bypass ? 1 : 0); }
    void HRDConfig(const uint8_t* cfg, uint32_t firstPixel, bool tapLoad, bool kernelEnable, bool kernelLoad,
                   const uint16_t wbGains[3]);
    struct sHRDFrame {
        uint32_t sensorId;
        bool binned;
        uint8_t noiseMode;
        uint16_t noiseArg, gain1, gain2, noiseArg2, noiseArg3;
    };
    void HRDProcess(const sHRDFrame& f, uint8_t strength);

    // The demosaic's start values.
    void DemosaicInit();
    void DemosaicBypass(bool bypass) { writeField(0x1D002C, 1, bypass ? 1 : 0); }

    // The full-resolution scaler: output size, crops, steps (16.16, held
    // at 0x40000), its mode (0 passes the picture through) and the
    // coefficient sets the steps select, each table written only when its
    // set changes.
    void SetPictureSize(uint32_t cropX, uint32_t cropY, uint16_t inWidth, uint16_t inHeight, uint16_t outWidth,
                        uint16_t outHeight, bool forceScale);
    void FsclBlockInit();
    // The frame's dot-detection table from the gain (256 = 1.0; 0 as 1),
    // the decimation filter, and the tuning's chroma-suppression bytes
    // (its setting holds no high-frequency table: that stays 0); then the
    // kept tables into the block, the default chroma coefficients while
    // the scaler passes the picture through and `defaultChroma` is set.
    static constexpr uint32_t kDotEntries = 33, kHfEntries = 129, kOriEntries = 32;
    void FsclProcess(uint32_t sensorId, uint32_t mode, uint16_t spareA, uint16_t spareB, uint32_t spareC,
                     uint16_t level, uint32_t gain);
    void FsclApply(bool defaultChroma);
    const uint16_t* FsclDotTable() const { return mDot; }
    // The block's start: thresholds open, the scaler's defaults, every
    // black level clipped to -8448 .. 57087.
    void BlockInit();
    // The raw noise filter's radial gains (4.12, 257 entries): the base ones
    // and the ones modulated by a strength in 8.8 (256 leaves them).
    static constexpr uint32_t kRadialGains = 257;
    void RNFRadialGainsInit(const uint16_t* gains);
    void RNFRadialGainsModulation(uint16_t strength);
    const uint16_t* RNFRadialGains() const { return mRadial[1]; }

    // The raw noise filter's switches (bits 1-4 of its control word; bit 5
    // cleared, bits 7..6 set), thresholds, binning and radial table (62).
    void RNFConfig(bool a, bool b, bool c, bool d);
    void RNFBypassThresholdSet(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
    void RNFBinningModeSet(bool h, bool v) { writeReg32(kRnfBinning, (h ? 127u : 63u) | (v ? 127u : 63u) << 16); }
    void RNFRadialGainsSet(const uint16_t* gains);

    // The structure sub-block's parameters, as RNFProcess sets them.
    struct sRNFSTSParam {
        uint8_t thresholdA[4], thresholdB[4];
        uint16_t weight[3], level[14];
        uint8_t shift[2];
        uint16_t curveA[14], curveB[14], curveC[14];
        uint8_t slopeA[14], slopeB[14], slopeC[14];
        uint8_t mix0[14], mix1[14], mix2[14];
        uint16_t clip0, clip1, clip2, gain0, gain1, gain2, offset;
        uint8_t offsetSign;
        uint16_t scale0, scale1, gainFactor, gainOffset;
    };
    // What a frame's noise processing stands on. `fusionGain` and
    // `noiseScale` are the fusion maths' answer for an adaptive frame with
    // both `halfBase` and `exposureRatio`; `wbGains` R, G, B.
    struct sRNFFrame {
        uint32_t sensorId;
        bool noiseSel;
        uint8_t strength;
        uint16_t gain1, gain2;
        uint32_t gainScale;
        uint16_t noiseArg;
        uint16_t wbGains[3];
        uint32_t noiseArg2;
        bool noiseFlag, binned;
        uint16_t noiseMode;
        bool adaptive, halfBase, exposureRatio, fixedBoost;
        float fusionGain, noiseScale;
    };
    static constexpr uint32_t kThresholds = 33, kRnfTable = 63, kRadialTable = 62;
    // The kernels, the four threshold tables and the structure parameters
    // of a frame; the kernel registers.
    void RNFProcess(const sRNFFrame& f);
    // The tables and structure registers, and the radial tables of the
    // demosaic (72), MBNR (89, 86) and fusion (84, 81) from the modulated
    // gains at each strength.
    void RNFApply(bool spare, uint8_t demosaicStrength, uint8_t mbnrStrength, uint8_t fuseStrength);
    void GetSTSParam(sRNFSTSParam* out) const {
        if (out) *out = mSts;
    }
    const uint32_t* RNFThresholds(uint32_t channel) const { return mThresholds[channel & 3]; }
    uint32_t RNFMaximum() const { return mRnfMax; }
    const uint32_t* RNFKernel(uint32_t channel) const { return mKernel[channel & 3]; }

    // The Bayer-domain commands' operations. The chromatic filter's are
    // empty in this generation.
    static constexpr uint32_t kRnfControl = 0x1C003C, kRnfCenter = 0x1C0058, kRnfBinning = 0x1C0064;
    void PDCBypass(bool bypass, uint32_t unit) { mRscl[unit ? 1 : 0]->PDCBypass(bypass); }
    void RNFBypass(bool bypass) { writeField(kRnfControl, 1, bypass ? 1 : 0); }
    void RNFOptCenterSet(uint16_t x, uint16_t y) {
        writeField(kRnfCenter, 0x3FFF3FFF, (x & 0x3FFFu) | (y & 0x3FFFu) << 16);
    }
    // The scale also resets the binning to 63 both ways.
    void RNFRadiusScaleSet(uint16_t scale) {
        writeField(kRnfControl, 0x700, (scale & 7u) << 8);
        writeReg32(kRnfBinning, 0x3F003F);
    }
    void CCFOptCenterSet(uint16_t, uint16_t) {}
    void CCFRadiusScaleSet(uint16_t) {}

    // ---- the section's setters (raw_proc_families.cpp)
    int Standby() { return 0; }
    void DMAInfo() override {}
    void HostMetaDataDMAConfigInfoSet(uint32_t, const void*) override {}
    void CheckProcessingStart() {}
    // The Bayer phase (p & 3) of both scalers, the RNF/HR, demosaic and
    // colour-conversion blocks.
    void SetFirstPixel(uint32_t phase);
    struct sIOSize {
        uint32_t width, height, format;
    };
    // Both scalers' sizes and formats, the format of the blocks after them
    // and the full-resolution scaler's output size.
    void IOConfig(const sIOSize& in, const sIOSize& out);
    // Scaler `sel`'s source and crop source, the blocks' crop size.
    void SrcFrameSizeSet(uint32_t width, uint32_t height, uint32_t cropWidth, uint32_t cropHeight, uint32_t sel);

    // The first scaler's operations; a selector picks the second.
    bool IsPDCBypass() const { return mRscl[0]->IsPDCBypass(); }
    void DPCDisable() { mRscl[0]->DPCDisable(); }
    void DPCRegionSet(uint16_t, uint16_t, uint16_t, uint16_t) {}
    void DPCRegionGet(uint32_t rect[4]) const { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
    void DPCInputStaticTableConfig(uint32_t address, uint32_t bytes) {
        mRscl[0]->DPCInputStaticTableConfig(address, bytes);
    }
    void DPCOutputConfig(uint32_t address) { mRscl[0]->DPCOutputConfig(address); }
    void DynamicDPCOutputConfig(bool enable, uint32_t address) { mRscl[0]->DynamicDPCOutputConfig(enable, address); }
    void DPCDefectivePixelCountGet(uint32_t counts[4]) const { mRscl[0]->DPCDefectivePixelCountGet(counts); }
    void DPCConfigSettings(const sRawProcDPCRiloSettings* s) { mRscl[0]->DPCConfigSettings(s); }
    void DPCConfig(uint32_t control) { mRscl[0]->DPCConfig(control); }
    void SLINBypass(bool bypass) { mRscl[0]->SLINBypass(bypass); }
    void FPNRBypass(bool bypass) { mRscl[0]->FPNRBypass(bypass); }
    void SlinEnable(bool enable) { mRscl[0]->SlinEnable(enable); }
    void SLinMemAccess(uint32_t* data, uint32_t count, bool write) { mRscl[0]->SLinMemAccess(data, count, write); }
    void SLinOffsetInSet(uint32_t channel, uint32_t offset) { mRscl[0]->SLinOffsetInSet(channel, offset); }
    void ZeroBiasSet(uint16_t bias) { mRscl[0]->ZeroBiasSet(bias); }
    void PDCSetFP(const PDAF::ISP::PDC& pdc) { mRscl[0]->PDCSetFP(pdc); }
    void PDCSetConfigFP(const PDAF::ISP::PDC& pdc) { mRscl[0]->PDCSetConfigFP(pdc); }
    bool IsDPCEnabled() const { return mRscl[0]->IsDPCEnabled(); }
    bool IsFPCEnabled(uint32_t sel) const { return mRscl[sel ? 1 : 0]->IsFPCEnabled(); }
    void PDPBypass(bool bypass, uint32_t sel) { mRscl[sel ? 1 : 0]->PDPBypass(bypass); }
    bool IsPDPBypass(uint32_t sel) const { return mRscl[sel ? 1 : 0]->IsPDPBypass(); }
    int PDPSet(const PDAF::ISP::PDP& block) { return mRscl[0]->PDPSet(block); }
    int PDPSetParams(const PDAF::ISP::PDP& block, int32_t dx, int32_t dy) {
        return mRscl[0]->PDPSetParams(block, dx, dy);
    }
    void PDPSetBlackLevel(int16_t level) { mRscl[0]->PDPSetBlackLevel(level); }
    void FHSBypass(bool bypass, uint32_t sel) { mRscl[sel ? 1 : 0]->FHSBypass(bypass); }
    void FHSConfig(uint32_t a, uint32_t b, uint32_t sel) { mRscl[sel ? 1 : 0]->FHSConfig(a, b); }

    // Highlight recovery's loadable tables: 68 recovery (17), 66 in-blend
    // (129), 69 soft clip (325).
    static constexpr uint32_t kHrRcvEntries = 17, kHrInBlendEntries = 129;
    void HRLutAccess() {}
    void HRrcvLUTSet(const uint16_t* lut);
    void HRInBlendLUTSet(const uint16_t* lut);
    void HRSoftClipLUTSet(const uint16_t* lut);

    // The raw noise filter's other words.
    bool IsRNFBypass() const { return readReg32(kRnfControl) & 1; }
    void RNFRegionSet(uint16_t, uint16_t, uint16_t, uint16_t) {}
    void RNFRegionGet(uint32_t rect[4]) const { rect[0] = rect[1] = rect[2] = rect[3] = 0; }
    void RNFCoefficientsGet(uint32_t*) const {}
    void RNFCoefficientsSet(const uint32_t*) {}
    // Table 62 read back (257 entries).
    void RNFRadialGainsGet(uint16_t* gains);

    // The vertical filter: its eight words only while enabled; the stage
    // stays bypassed until RVFBypass(false).
    static constexpr uint32_t kRvfControl = 0x1C028C;
    struct sRVFConfig {
        uint16_t enable, values[8];
    };
    void RVFBypass(bool bypass) { writeField(kRvfControl, 1, bypass ? 1 : 0); }
    void RVFConfig(const sRVFConfig* cfg);

    // The demosaic.
    static constexpr uint32_t kDemosaicControl = 0x1D002C, kDemosaicRadius = 0x1D0030, kGnuMode = 0x1D003C;
    static constexpr uint32_t kGnuPoints = 17;
    struct sRGBProcGNUMode2Settings {
        uint32_t mode;
        uint16_t curve[kGnuPoints], further[kGnuPoints];
    };
    // The three groups read back; the record's other members kept.
    struct sRGBProcDemosaicRegSettings {
        uint32_t mode;
        uint16_t curve[kGnuPoints], further[kGnuPoints];
        uint32_t other[4];
    };
    void DemosaicSetInputSel(uint32_t) {}
    void DemosaicGNUMode2Config(const sRGBProcGNUMode2Settings* s);
    void DemosaicGetSettings(sRGBProcDemosaicRegSettings* s) const;
    void DemosaicRadialGainsSet(const uint16_t* gains);
    void DemosaicOptCenterSet(uint16_t x, uint16_t y) {
        writeField(0x1D00C8, 0x3FFF3FFF, (x & 0x3FFFu) | (y & 0x3FFFu) << 16);
    }
    void DemosaicRadiusScaleSet(uint16_t scale) { writeField(kDemosaicRadius, 0x700, (scale & 7u) << 8); }
    // The gain curve alone, the noise deviations 0 (the arguments are not used).
    void DemosaicGainAdaptiveSet();
    void DemosaicNoiseStdGet(uint32_t std[3], uint16_t slope[3], uint8_t shift[3]) const;

    // The colour conversions: one bypass bit for both.
    static constexpr uint32_t kCscControl = 0x1E00D8;
    void CSCBypass(bool bypass) { writeField(kCscControl, 1, bypass ? 1 : 0); }
    void CSC2Bypass(bool bypass) { writeField(kCscControl, 1, bypass ? 1 : 0); }
    void GammaBypass(bool) {}
    void CSC1CoefficientsSet(const int16_t m[9]);
    void CSCCoefficientsSet(const int16_t m[9]);
    void RsmProcCSC2Get(int16_t m[9]) const;

    // The full-resolution scaler's words and tables (raw_proc_fscl.cpp).
    void FSCLBypass(bool bypass) { writeField(kFsclControl, 1, bypass ? 1 : 0); }
    void FSCLModeSet(uint32_t mode) { writeField(kFsclControl, 6, (mode & 3) << 1); }
    void FSCLChromaSuppressEnable(bool on) { writeField(kFsclControl, 8, on ? 8 : 0); }
    void FSCLDotFixEnable(bool on) { writeField(kFsclControl, 0x10, on ? 0x10 : 0); }
    static constexpr uint32_t kFsclCoeffs = 144;
    void ScalerCoeffYHorzAccess(int16_t* table, bool write) { coeffAccess(0x1E0160, table, write); }
    void ScalerCoeffCHHorzAccess(int16_t* table, bool write) { coeffAccess(0x1E03A0, table, write); }
    void ScalerCoeffYVertAccess(int16_t* table, bool write) { coeffAccess(0x1E05E0, table, write); }
    void ScalerCoeffCHVertAccess(int16_t* table, bool write) { coeffAccess(0x1E0820, table, write); }
    void SetFsclHDecCoeff(const int16_t c[6]);
    void FsclDotDetectLUTAccess(uint16_t lut[33], bool write);
    void FsclCSCoeffAccess(uint8_t c[4][4], bool write);
    void SetFsclCCGray(uint16_t a, uint16_t b) { writeReg32(0x1E0B50, uint32_t{a} << 16 | b); }
    void FsclHFCoeffAccess(int8_t c[3][3], bool write);
    void FsclTargetMixMemAccess(uint8_t* lut, uint32_t sel, bool write);
    void FsclHFMemAccess(uint16_t* lut, uint32_t sel, bool write);
    void FsclLumMemAccess(uint16_t* lut, uint32_t sel, bool write);
    void FsclOriMemAccess(uint16_t* lut, bool write);

    // The pyramid outputs.
    struct sRsmPyrConfig {
        uint32_t mode;
        uint8_t second, third;
        uint16_t value;
    };
    void SetRsmProcPYRConfig(const sRsmPyrConfig& cfg, bool bypass);
    void RsmProcPYRBypass(bool bypass) { writeField(0x1E0BA8, 1, bypass ? 1 : 0); }
    void SetRsmProcMsPYRConfig(const sRsmPyrConfig& cfg, bool bypass) {
        writeReg32(0x1E0C04, (bypass ? 1u : 0u) | (cfg.mode & 3) << 9);
    }
    void RsmProcMsPYRBypass(bool bypass) { writeField(0x1E0C04, 1, bypass ? 1 : 0); }

    // Empty in this generation: the chromatic filter, the high-frequency
    // filter, the LTM compensation.
    void CCFBypass(bool) {}
    void CCFBlockInit() {}
    void CCFProcess() {}
    void CCFCoeffGet(uint32_t*) const {}
    void CCFInvStdMemAccess(uint32_t*, bool) {}
    void CCFRadialGainsSet(const uint16_t*) {}
    void CCFBinningModeSet(bool, bool) {}
    void HFFBypass(bool) {}
    void HFFConfig(const void*) {}
    void LTMCompCoeffAvgYSet(const void*) {}
    void LTMCompCoeffMaxYSet(const void*) {}
    uint32_t PostLTMLutMemAccess(uint32_t*, uint32_t, uint16_t, uint16_t, bool) { return 0; }
    void LTMCompWMixLutMemAccess(void*, bool) {}
    void PostLTMCSC1CoefficientsSet(const int16_t*) {}
    // Moved to the multi-scale driver: each only says so.
    void MBNRBypass(bool) { deprecated("MBNRBypass"); }
    void MBNRSetup() { deprecated("MBNRSetup"); }
    void MBNRConfig() { deprecated("MBNRConfig"); }
    void MBNRCSC1CoeffSet() { deprecated("MBNRCSC1CoeffSet"); }
    void MBNRCSC2CoeffSet() { deprecated("MBNRCSC2CoeffSet"); }
    void MBNRNFCoeffSet() { deprecated("MBNRNFCoeffSet"); }
    void SBSBypass(bool) { deprecated("SBSBypass"); }
    void SBSSetup() { deprecated("SBSSetup"); }
    void SBSConfig() { deprecated("SBSConfig"); }
    void MBNRBinningModeSet(bool, bool) { deprecated("MBNRBinningModeSet"); }
    void MBNROptCenterSet(uint16_t, uint16_t) { deprecated("MBNROptCenterSet"); }
    void RsmProcLPoutSelect(uint32_t) { deprecated("RsmProcLPoutSelect"); }

private:
    void coeffAccess(uint32_t first, int16_t* table, bool write);
    static void deprecated(const char* func);
    CISPRawScaleDrvRidez* mRscl[2];
    CISPGOCDrvRidez* mWbg;
    CISPLSCDrvRidez* mLsc;
    uint16_t mRadial[2][kRadialGains];  // base, modulated
    uint32_t mKernel[4][9] = {}, mThresholds[4][kThresholds] = {}, mRnfMax = 0;
    uint16_t mDot[kDotEntries] = {}, mHf[kHfEntries] = {};
    uint8_t mChroma[16] = {};
    // The sets in the scaler's luma/chroma horizontal and vertical tables
    // (none after a reset).
    uint8_t mFsclSet[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    sRNFSTSParam mSts = {};
};
