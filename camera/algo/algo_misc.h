// The parameter maths of the back end: one stateless object per process,
// reached through AlgoMisc::mpInstance, that turns tuning values and frame
// metadata into the coefficients, tables and sizes the blocks consume. Its
// operations keep no state and take no locks; any task may call them. The
// operations of the coefficient families answer nothing (or 0) until those
// families are built; the slot order is fixed so that they can be filled in.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct sBTRect;
struct sCalcHPPGridLutConfig;
struct sGdcCfg;
struct sBTRGGB16;
struct sAEMetaData;
struct sExposureMetaData;
struct sMetaData;
struct sLTMSizeConfig;
struct sLTMSpatialCCMSizeConfig;
struct sLTMMetaDataBuffer;
struct sLTMSetupGains;
struct sCARGridCalcConfig;
struct sMsFeColorSetting;

class AlgoMisc {
public:
    static constexpr int kPQEntries = 256;

    AlgoMisc();
    virtual void CalcHPPGridLut(sCalcHPPGridLutConfig*, int, uint16_t*, uint16_t*, float, bool, bool, bool) {}
    virtual void CalcSBMwMixLut(uint32_t*, uint32_t*, uint16_t*, uint16_t*, uint16_t*) {}
    virtual void CalcSBMwMixCSCOffset(int*, int*, int*, int*) {}
    virtual void CalcSBMwMixCSCCoeffs(const int16_t*, int16_t*) {}
    virtual void CalcMBNRCSC1Coeffs(const int16_t*, int16_t*) {}
    virtual void CalcMBNRCSC2Coeffs(const int16_t*, const uint16_t*, int16_t*) {}
    virtual void Calc5x5Coeff(float, float, bool, int8_t*, int8_t*, bool) {}
    virtual void CalcMBNRNFCoeff(uint32_t, uint8_t, uint8_t, float, int, bool, int8_t*, int8_t*, bool) {}
    virtual void CalcMBNRinvStdMemValue(float*, uint32_t*, uint8_t, uint16_t*, int16_t*) {}
    virtual void CalcMBNRinvStdMemValue(uint16_t, int*, uint32_t*, int, uint32_t*, uint8_t) {}
    // The scaler banks' set for a 16.16 ratio (scaler_taps.h).
    virtual const int16_t* GetBESCoeffs(uint32_t ratio, int8_t& set);
    virtual const int16_t* GetBESCoeffs4Taps(uint32_t ratio, int8_t& set);
    virtual const int16_t* GetFSCLCoeffs(uint32_t ratio, int8_t& set);
    virtual void CalcMaxInputTileLines(uint32_t, uint32_t, sGdcCfg*) {}
    virtual void ComputeRadialForwardScaleFactor(sGdcCfg*, const float&) {}
    virtual void GetMBNRInvStdScale(uint32_t*&, uint32_t*&) {}
    virtual void CalcMsMBNRNFCoeff(uint16_t, uint8_t, uint8_t, int8_t*, int8_t*) {}
    virtual void CalcMsMBNRCSC1Coeffs(const int16_t*, int16_t*) {}
    virtual void CalcMsMBNRCSC2Coeffs(const int16_t*, const uint16_t*, int16_t*) {}
    virtual void CalcMsMBNRinvStdMemValue(uint32_t*, uint32_t*, uint16_t) {}
    virtual void GetMsMBNRInvStdScale(uint32_t*&, uint32_t*&) {}
    virtual void ReservedSlot() {}
    virtual void CalcHRrcvLUT(uint16_t*, float) {}
    virtual void CalcHRInBlendLUT(uint16_t*, float) {}
    virtual void CalcHRSoftClipLUT(uint16_t*, float) {}
    virtual void CalcMsFEYcc2YccCSC2Coeff(sBTRGGB16*, uint16_t*) {}
    virtual void CalcMsFuseCSC1Coeff(sBTRGGB16*, uint16_t*) {}
    virtual void CalcFusionGainNS(sAEMetaData*, sExposureMetaData*, sExposureMetaData*, bool, bool, float*, float*) {}
    virtual void GetFusionStdScale(bool, float, uint32_t, float*) {}
    virtual void CalcFusioninvStdMemValue(uint32_t*, float, float, float, float, float*, float*) {}
    virtual float CalcExposureRatio(const sMetaData*) { return 0.0f; }
    virtual float CalcForwardExposureRatio(const sMetaData*) { return 0.0f; }
    virtual float CalcTotalGainDown(const sMetaData*) { return 0.0f; }
    virtual void CalcLTMandHITHSizes(const sBTRect*, float, sLTMSizeConfig*) {}
    virtual void CalcLTMspatialCCMSize(const sBTRect*, sLTMSpatialCCMSizeConfig*) {}
    virtual void CalcSoftHardGainSplit(const sMetaData*, const sLTMMetaDataBuffer*, bool, bool, bool, bool, float&,
                                       float&) {}
    virtual void CalcLTMSetupGains(const sMetaData*, const sLTMMetaDataBuffer*, bool, bool, sLTMSetupGains*) {}
    virtual void ResampleLTC(const float*, uint16_t, uint16_t, float, sLTMMetaDataBuffer*, uint16_t) {}
    virtual void interpolate(const float*, const float*, int, const float*, float*, int, float) {}
    virtual void interpolate(const float*, const float*, int, const float*, float*, int, bool, float) {}
    virtual void CalcDoViMetadata(const uint32_t*, uint32_t, int, float&, float&, float&, float&, float&) {}
    virtual void FilterDoViMetadata(float, float, float, float, float, float, float&, float&, float&, float&, float&) {}
    virtual void MapHomographyMatrix(sBTRect&, float*, sBTRect&, uint32_t, uint32_t, float*) {}
    virtual size_t GetCAROffsetGridTable(sCARGridCalcConfig*, void*, size_t, uint16_t&) { return 0; }
    virtual void ApplyCalibModel(sCARGridCalcConfig*, size_t, size_t, uint16_t*, uint16_t*, double*, double*, double*,
                                 double*) {}
    virtual void ApplyRadialInverseModel(sCARGridCalcConfig*, double, double*, double*) {}
    virtual void GetMsFeNonFusionColorSetting(sMsFeColorSetting*) {}
    virtual bool AEWillChange(sMetaData*) { return false; }
    virtual float histogramPercentile(const float* hist, int n, float p);
    // Lens-shading gain tables (algo_lsc_tables.cpp): the interleaved
    // table shifted to 4.12; a ring of extrapolated nodes around the valid
    // inside of four channel tables; four tables grown by n rings.
    virtual void convertLSCGainTableIntoQfactor12(uint16_t* table, int width, int height, int strideBytes);
    virtual void extendLSCGainBoundaryBy1(uint16_t** tables, int stride, int height, int x0, int y0, int x1, int y1);
    virtual void extendLSCGainTable(uint16_t** tables, int width, int height, int n);
    virtual ~AlgoMisc() = default;

    // The PQ code value of HLG signal x on a display of the given peak and
    // black luminance (cd/m2).
    static float HLG2PQ(float x, const float& peak, const float& black);
    static AlgoMisc* CreateInstance();
    // From the framework heap: null when it is full.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* pointer);
    const float* PQTable() const { return mPQTable; }

    static AlgoMisc* mpInstance;

private:
    float mPQTable[kPQEntries];
};

class AlgoMiscRidez : public AlgoMisc {
public:
    using AlgoMisc::AlgoMisc;
    virtual void quadra(float*, float*, float, float, float, float, float, float, int) {}
    virtual void weightlum(float*, float*, float, float, int) {}
    void GetMsFeNonFusionColorSetting(sMsFeColorSetting* s) override;
    // The frame's gain over its sensor exposure, of the exposure in effect
    // and of the one queued; the gain-down alone (algo_exposure_ratio.cpp).
    float CalcExposureRatio(const sMetaData* md) override;
    float CalcForwardExposureRatio(const sMetaData* md) override;
    float CalcTotalGainDown(const sMetaData* md) override;
};

// The generation's maker of the one instance (framework heap).
AlgoMisc* CreateAlgoMisc();

// Four corner values and the corners' coordinates of a bilinear patch.
struct _BIDataPoints {
    int32_t P0, P1, P2, P3;
};
struct _BIDataPointsCoord {
    int32_t x0, y0, x1, y1;
};

class CInterpolation {
public:
    virtual ~CInterpolation() = default;
    // P1, P3 lie on y = y0 and P0, P2 on y = y1; P0, P1 at x0 and P2, P3 at
    // x1. Integer maths; a zero divisor gives 0.
    int BilinearInterpolate(const _BIDataPoints* P, const _BIDataPointsCoord* C, int x, int y) const;
};

// The statistics unit's pixel-filter selections of a 3A usage: four 4-byte
// selections, every byte 1, the same for every channel and usage.
enum e3AControlPixelFilterUsage : uint32_t {};
const uint8_t* GetPixelFilterSeletionConfig(unsigned long channel, e3AControlPixelFilterUsage usage);
