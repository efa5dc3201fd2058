// The multi-scale processing block: its front half (0x1F0000: source
// frame, latencies, the second exposure's warp, two YCC conversions, the
// pyramid fusion MsFuse and the single-scale Fuse) and its back half
// (0x200000: the pyramid noise reducer MsMBNR, the single-scale MBNR and
// the SBS stage). Every setter changes only its own fields of the shadow
// register configuration; "signed 17" values are masked to 17 bits.
//
// Reset loads the block's listed default values (the frame size of 640 x
// 480 on both halves, the mode, and the two small blocks' words); the
// other registers keep the configuration's own defaults.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/driver/Ridez/be_drivers.h"

struct sMsProcConfig {
    uint32_t mode;
    uint8_t b1, b2, b3, b4, b5, b6, b7, b8;
};
struct sMsFEProcMsFuseConfig {
    uint8_t f[11];
};
struct sMsFEProcMsFuseNCCConfig {
    uint8_t f[6];
};
struct sMsFEProcFuseConfig {
    uint8_t f[6];
};
struct sMsFEProcFuseNCCConfig {
    uint8_t f[2];
};
struct sMsProcMsMBNRConfig {
    uint8_t f[32];
};
struct sMsProcMBNRConfig {
    uint8_t f[14];
};

class CISPMSProcDrvRidez : public CISPBlockDrvRidez {
public:
    static constexpr uint32_t kFront = 0x1F0000, kBack = 0x200000;
    static constexpr uint32_t kMbnrCenter = 0x2006F0, kWarperWords = 14;
    enum eTable : uint32_t {
        kYccGamma = 78,
        kMsFuseGamma = 79,
        kMsFuseInvStd = 80,
        kMsFuseRadGain = 81,
        kFuseGamma = 82,
        kFuseInvStd = 83,
        kFuseRadGain = 84,
        kMsMbnrInvStd = 85,
        kMsMbnrRadGain = 86,
        kMbnrInvStd = 88,
        kMsMbnrTP = 87,
        kMbnrRadGain = 89,
        kMbnrTP = 90,
        kSbs = 92,
    };

    CISPMSProcDrvRidez(const char* name, CObject* parent, CIspHWRegConfig* config, uint32_t base = 0);
    ~CISPMSProcDrvRidez() override;
    int Reset() override;
    // Also each stage on or bypassed as the configuration holds it, and the
    // single-scale reducer's noise-filter coefficients.
    void Info() const override;
    void BlockInit();

    void SetMsProcSrcFrame(uint32_t width, uint32_t height);
    void SetMsProcConfig(const sMsProcConfig& c);
    void SetFusePrimarySelect(bool sel);
    void SetMsFeLatencyConfig(const uint8_t latency[6]);
    void SetMSFWarpConfig(bool a, bool b, bool c);
    void MSFWarpBypass(bool bypass);
    void MSFWarpGridOffset(uint8_t x, uint8_t y);
    void SetMSFWarpCoeff(const int16_t coeff[4][65]);
    void SetMSFWarpMeshConfig(uint8_t a, bool b);
    // The warp core's 14-word parameter buffer for a 3 x 3 homography
    // (row-major) over a frame; `words` 14, or 0 when the homography has
    // no inverse (the buffer untouched).
    void ComputeMsWarperM3DmaBuffer(const float* homography, uint32_t width, uint32_t height, int32_t* buffer,
                                    uint32_t* words);

    // Fusion's start values on both stages (ms_fusion.cpp), once a stream.
    void FuseInit(bool lowLight);
    // The 13-bit log-float: exponent floor(log2 x) in bits 12-7 (six-bit
    // two's complement, clamped), mantissa in bits 6-0; 0 is 0x1000.
    static uint32_t LogFloat13(float x);
    // round(a) in bits 15-0, (round(log2 b) + k) & 15 in bits 19-16.
    static uint32_t MantShift20(double a, double b, int k);

    // The two YCC conversions (n = 1, 2).
    void MsFeYcc2YccConfig(bool a, bool b, bool c);
    void MsFeYcc2YccGammaSet(uint32_t* gamma);
    void MsFeYcc2YccCSCSet(uint32_t n, const int32_t in[3], const int16_t coef[9], const int32_t out[3]);
    void MsFeYcc2YccCSCClipSet(uint32_t n, const int32_t min[3], const uint16_t max[3]);
    void MsFeYcc2YccYSet(uint32_t n, int32_t in, uint16_t coef, int32_t out);
    void MsFeYcc2YccYClipSet(uint32_t n, int32_t min, uint16_t max);
    void MsFeYcc2YccCSC1Set(const int32_t in[3], const int16_t coef[9], const int32_t out[3]) {
        MsFeYcc2YccCSCSet(1, in, coef, out);
    }
    void MsFeYcc2YccCSC2Set(const int32_t in[3], const int16_t coef[9], const int32_t out[3]) {
        MsFeYcc2YccCSCSet(2, in, coef, out);
    }
    void MsFeYcc2YccCSC1ClipSet(const int32_t min[3], const uint16_t max[3]) { MsFeYcc2YccCSCClipSet(1, min, max); }
    void MsFeYcc2YccCSC2ClipSet(const int32_t min[3], const uint16_t max[3]) { MsFeYcc2YccCSCClipSet(2, min, max); }

    // Pyramid fusion.
    void MsFuseBypass(bool bypass);
    void MsFuseConfig(const sMsFEProcMsFuseConfig* c);
    void MsFuseNCCConfig(const sMsFEProcMsFuseNCCConfig* c);
    void PatchSizeConfig(const uint8_t sizes[6]);
    void MsFuseAlphaNormSet(bool on, uint16_t v) { alphaNorm(0x1F0694, on, v); }
    void MsFuseGainsSet(uint16_t a, uint16_t b) { writeReg32(0x1F0698, a), writeReg32(0x1F069C, b); }
    void MsFuseSecondGainGammaSet(uint16_t v) { writeReg32(0x1F06A0, v); }
    void MsFuseWeightsSet(const uint16_t w0[5], const uint16_t w1[5]);
    void MsFuseMinDenWeightSet(uint16_t a, uint16_t b) { writeReg32(0x1F06CC, a), writeReg32(0x1F06D0, b & 0x1FFu); }
    void MsFuseGammaSet(uint32_t* gamma) { table32(kMsFuseGamma, gamma, 257); }
    void MsFuseCSCSet(uint32_t n, const int32_t off[3], const int16_t coef[9]);
    void MsFuseInvStdMemSet(uint32_t* values) { table32(kMsFuseInvStd, values, 33); }
    void MsFuseInvStdScaleMaxSet(const uint16_t scale[5], uint16_t max);
    void MsFuseParamPDSet(const uint32_t pd1[5], const uint32_t pd2[5]);
    void MsFuseParamNCCSet(const uint32_t ncc[5], const uint32_t mod[5]);
    void MsFuseRadGainconfig(uint16_t cx, uint16_t cy, uint8_t a, uint8_t b, uint8_t shift);
    void MsFuseRadGainMemSet(uint16_t* gains) { table16(kMsFuseRadGain, gains, 257); }

    // Single-scale fusion.
    void FuseBypass(bool bypass) { writeField(0x1F07F0, 1, bypass ? 1 : 0); }
    void FuseConfig(const sMsFEProcFuseConfig* c);
    void FuseNCCConfig(const sMsFEProcFuseNCCConfig* c);
    void FuseAlphaNormSet(bool on, uint16_t v) { alphaNorm(0x1F07F8, on, v); }
    void FuseGainsSet(uint16_t a, uint16_t b) { writeReg32(0x1F07FC, a), writeReg32(0x1F0800, b); }
    void FuseSecondGainGammaSet(uint16_t v) { writeReg32(0x1F0804, v); }
    void FuseWeightsSet(uint16_t w0, uint16_t w1) { writeReg32(0x1F0808, w0), writeReg32(0x1F080C, w1); }
    void FuseMinDenWeightSet(uint16_t a, uint16_t b) { writeReg32(0x1F0810, a), writeReg32(0x1F0814, b & 0x1FFu); }
    void FuseGammaSet(uint32_t* gamma) { table32(kFuseGamma, gamma, 257); }
    void FuseOffsetSet(int32_t a, int32_t b) { writeReg32(0x1F0820, s17(a)), writeReg32(0x1F0824, s17(b)); }
    void FuseCoeffSet(uint16_t a, uint16_t b, uint16_t c);
    void FuseInvStdMemSet(uint32_t* values) { table32(kFuseInvStd, values, 33); }
    void FuseInvStdMaxSet(uint16_t max) { writeReg32(0x1F083C, max & 0x1FFFu); }
    void FuseParamPDSet(uint32_t pd1, uint32_t pd2) {
        writeReg32(0x1F0840, pd1 & kBits20), writeReg32(0x1F0844, pd2 & kBits20);
    }
    void FuseParamNCCSet(uint32_t ncc, uint32_t mod) {
        writeReg32(0x1F0848, ncc & kBits20), writeReg32(0x1F084C, mod & kBits29);
    }
    void FuseRadGainconfig(uint16_t cx, uint16_t cy, uint8_t a, uint8_t b, uint8_t shift);
    void FuseRadGainMemSet(uint16_t* gains) { table16(kFuseRadGain, gains, 257); }

    // Pyramid noise reduction.
    void SetMsProcMsMBNRConfig(const sMsProcMsMBNRConfig& c, bool bypass);
    void MsProcMsMBNRBypass(bool bypass) { writeField(0x200038, 1, bypass ? 1 : 0); }
    void MsMBNRCSC1OffsetSet(const int32_t in[3], const int32_t out[3]);
    void MsProcMsMBNRCSC1CoeffSet(const int16_t coef[9]);
    void MsProcMsMBNRCSC2CoeffSet(const int16_t*) {}
    void MsMBNROptCenterSet(uint16_t x, uint16_t y) { center(0x200344, x, y); }
    void MsMBNRRadGainMemSet(uint16_t* gains) { table16(kMsMbnrRadGain, gains, 257); }
    void MsMBNRconfigTP(const int16_t* values, const uint8_t shift[5], uint32_t* table);
    void SetMsMBNRConfScale(const uint16_t s[16]) { run16(0x200630, s, 0xFFFF); }
    void SetMsMBNRConfFactor(const uint16_t f[16]) { run16(0x200670, f, 0x3F); }
    void MsMBNRConfigFC();
    void MsMBNRInvStdScaleSetup();

    // What a frame's noise programming reads of its record: the sensor,
    // the noise model's request (binned readout, mode and arguments) and
    // the four AE gain words (8.8), whose product is the total gain.
    struct sNoiseFrame {
        uint32_t sensorId;
        bool binned;
        uint16_t noiseMode, noiseArg, noiseArg2;
        uint16_t gains[4];
    };
    // The frame's 33 deviations on the noise grid (its last point `last`),
    // the second gain word divided by `gainDivisor`; zeros without a model.
    static void NoiseTable(const sNoiseFrame& f, uint16_t last, float gainDivisor, uint32_t out[33]);
    static float TotalGain(const sNoiseFrame& f);
    // The five pyramid levels of a frame (ms_mbnr.cpp): luma and chroma
    // strengths 1.7 (0 taken as the smallest step), the deviations scaled
    // by `noiseGain` x `noiseScale`; `gainAdaptive` extrapolates the three
    // darkest deviations and damps the chroma kernel at high gain.
    void MsMBNRSetup(const sNoiseFrame& f, uint16_t noiseGain, const uint16_t luma[5], const uint16_t chroma[5],
                     float noiseScale, float gainDivisor, uint16_t binH, uint16_t binV, bool gainAdaptive);
    // The single-scale stage of a frame: `nfMode`, the gains and the CSC2
    // coefficients go to the inverse-deviation maths.
    // A frame's fusion (ms_fusion.cpp): the noise frame, the AE exposure
    // words of the exposure ratio, the white balance (R, G, G, B 4.12),
    // the resolution ratio's flag and window sizes (the current one and
    // the reference), the fusion-strength flag and level.
    struct sFuseFrame {
        sNoiseFrame noise;
        uint32_t exposure[2];
        uint16_t wbGains[4];
        bool ratioFlag;
        uint16_t window[2], reference[2];
        bool strengthFlag;
        float strengthLevel;
    };
    // Every frame after `FuseInit`: `modeA` the second exposure's mode,
    // `fixedAverage` the average of `frameCount` + 1 frames; `invStdGain`
    // and `strength` 1.7.
    void FuseProcess(const sFuseFrame& f, bool modeA, bool modeB, bool fixedAverage, uint32_t frameCount, bool noRatio,
                     float gainDivisor, uint16_t invStdGain, uint16_t strength);
    void MBNRConfig(const sNoiseFrame& f, uint8_t nfMode, uint8_t binnedInput, uint16_t* gains, int16_t* csc2,
                    float noiseScale, float gainDivisor, uint16_t binH, uint16_t binV);

    // Single-scale noise reduction.
    void MBNRBypass(bool bypass);
    void SetMsProcMBNRConfig(const sMsProcMBNRConfig& c);
    void MBNRNFCoeffSet(const int8_t c[3]);
    void MBNROptCenterSet(uint16_t x, uint16_t y) { center(kMbnrCenter, x, y); }
    void MBNRBinningModeSet(bool h, bool v) { writeReg32(0x2006F4, (h ? 127u : 63u) | (v ? 127u : 63u) << 16); }
    void MBNRRadGainMemSet(uint16_t* gains) { table16(kMbnrRadGain, gains, 257); }
    void MBNRconfigTP(const int16_t values[6], uint8_t shift, uint32_t* table);
    void SetMBNRConfScale(const uint16_t s[16]) { run16(0x200768, s, 0xFFFF); }
    void SetMBNRConfFactor(const uint16_t f[16]) { run16(0x2007A8, f, 0x3F); }
    void MBNRCSCOffsetSet(uint32_t n, const int32_t in[3], const int32_t out[3]);
    void MBNRCSCCoeffSet(uint32_t n, const int16_t coef[9]);
    void MBNRconfigY(uint32_t n, int32_t a, int32_t b, uint16_t c);

    // SBS.
    void SBSBypass(bool bypass) { writeField(0x200884, 1, bypass ? 1 : 0); }
    void SetMsProcSBSConfig(bool a, bool b) { writeField(0x200884, 3, (b ? 1u : 0u) | (a ? 2u : 0u)); }
    void SBSSetup();

    // Moved to other blocks in this generation: a line each.
    void SetMsProcMsPYRConfig() { deprecated("SetMsProcMsPYRConfig", "Moved to CISPRawProcDrvRidez"); }
    void MsProcMsPYRBypass(bool) { deprecated("MsProcMsPYRBypass", "Moved to CISPRawProcDrvRidez"); }
    void SetMsProcMsSBSConfig() { deprecated("SetMsProcMsSBSConfig", "No MsSBS in MsprocBE"); }
    void MsProcMsSBSBypass(bool) { deprecated("MsProcMsSBSBypass", "No MsSBS in MsprocBE"); }
    void SetMsProcMsSBMConfig() { deprecated("SetMsProcMsSBMConfig", "No SBM in MsprocBE"); }
    void MsProcMsSBMBypass(bool) { deprecated("MsProcMsSBMBypass", "No SBM in MsprocBE"); }

    // The block's warp microcontroller (warp_loaders.cpp).
    static void LoadFWarpM3();
    static void StopFWarpM3();
    static uint32_t staticFWarpM3Loaded;
    static uint32_t LiveCount() { return staticCount; }

private:
    static constexpr uint32_t kBits20 = 0xFFFFF, kBits29 = 0x1FFFFFFF;
    static uint32_t s17(int32_t v) { return static_cast<uint32_t>(v) & 0x1FFFF; }
    void alphaNorm(uint32_t reg, bool on, uint16_t v) { writeReg32(reg, v | (on ? 1u << 16 : 0)); }
    void center(uint32_t reg, uint16_t x, uint16_t y) {
        writeField(reg, 0x3FFF3FFF, (x & 0x3FFFu) | (y & 0x3FFFu) << 16);
    }
    void run16(uint32_t first, const uint16_t* v, uint32_t mask);
    void csc(uint32_t offsets, const int32_t off[3], uint32_t coefs, const int16_t coef[9]);
    void radGain(uint32_t cx, uint32_t control, uint16_t x, uint16_t y, uint8_t a, uint8_t b, uint8_t shift);
    void table32(uint32_t table, uint32_t* v, uint32_t n);
    void table16(uint32_t table, uint16_t* v, uint32_t n);
    void deprecated(const char* func, const char* reason) const;

    static uint32_t staticCount;
};
