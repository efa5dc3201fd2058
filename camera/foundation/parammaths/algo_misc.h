// The parameter maths of the back end: one stateless object per process,
// reached through AlgoMisc::mpInstance, that turns tuning values and frame
// metadata into the coefficients, tables and sizes the blocks consume. Its
// operations keep no state and take no locks; any task may call them. The
// slot order is fixed; each family lives in a file of its own (algo_*.cpp).
#pragma once
#include <stddef.h>
#include <stdint.h>

struct sBTRect;
struct sGdcCfg;
struct sAEMetaData;
struct sExposureMetaData;
struct sMetaData;
struct sLTMMetaDataBuffer;
struct sLTMSetupGains;
struct sMsFeColorSetting;

// The tone-slope grid's curves (algo_hpp_grid.cpp). Curves hold levels on
// 0 ... 65536, nodes every 256; a local curve 65 nodes every 1024.
struct sCalcHPPGridLutConfig {
    static constexpr int kNodes = 257;
    int32_t gridWidth, gridHeight;
    const uint16_t* localCurves;
    int32_t localCurveStride;  // bytes from one grid row to the next
    uint32_t inputCurve[kNodes];
    uint32_t auxCurve[kNodes];
    uint32_t middleCurve[kNodes];
    uint32_t outputCurve[kNodes];
    uint16_t gain;  // 4.12
    bool tripleOutput;
    bool unityGain;
};

// Four 4.12 gains: red, first green, second green, blue.
struct sBTRGGB16 {
    uint16_t r, g1, g2, b;
};

// The local tone map's grid and HITH window (algo_ltm_geometry.cpp).
struct sLTMSizeConfig {
    uint32_t firstCellCentreX, firstCellCentreY;
    uint32_t cellWidth, cellHeight;
    uint32_t gridX, gridY;
    uint32_t gridEndX, gridEndY;
    uint16_t gridWidth, gridHeight;
    uint32_t cellWidth2, cellHeight2;
    uint16_t cellsX, cellsY;
    uint32_t hithX, hithY, hithEndX, hithEndY;
    uint16_t hithWidth, hithHeight;
    uint16_t hithBinsX, hithBinsY;
    uint32_t binWidth, binHeight;
    uint32_t hithStartX, hithStartY, hithStopX, hithStopY;
    uint16_t hithSpanX, hithSpanY;
    uint16_t hithCellWidth, hithCellHeight;
    uint16_t hithCellWidth2, hithCellHeight2;
    uint8_t hithShift;
};

struct sLTMSpatialCCMSizeConfig {
    uint32_t originX, originY;
    uint32_t cellWidth, cellHeight;
    uint32_t cellWidth2, cellHeight2;
    uint32_t startX, startY;  // 16.16
    uint16_t x, y;
    uint16_t endX, endY;
    uint16_t gridWidth, gridHeight;
    uint16_t cellsX, cellsY;
};

// The chromatic-aberration model (algo_car_grid.cpp): the image on the
// grid's pixel scale, one grid pixel 2^sx x 2^sy full-resolution pixels.
struct sCARGridCalcConfig {
    uint16_t width, height;
    uint8_t sx, sy;
    float offsetX, offsetY;  // optical centre from the image centre, physical units
    float pixelSize;         // physical units a full-resolution pixel
    double polyA[8], polyB[8];
};

class AlgoMisc {
public:
    static constexpr int kPQEntries = 256;

    AlgoMisc();
    // The base class's simpler tone-slope grid (algo_hpp_grid.cpp): the
    // record's grid of 33 slopes a cell, cells 65 (or 195) entries apart.
    virtual void CalcHPPGridLut(sCalcHPPGridLutConfig* cfg, int outStrideBytes, uint16_t* out, uint16_t*, float,
                                bool useLocalCurves, bool, bool);
    // SBM mix (algo_sbm_mix.cpp): with out null the composed curve's count
    // of distinct points, else 0.
    virtual int CalcSBMwMixLut(uint32_t* p, uint32_t* q, uint16_t* tone, uint16_t* weights, uint16_t* out);
    virtual void CalcSBMwMixCSCOffset(int* a, int* b, int* outB, int* outA);
    virtual void CalcSBMwMixCSCCoeffs(const int16_t* m, int16_t* out);
    // Noise-reduction coefficients (algo_mbnr.cpp).
    virtual void CalcMBNRCSC1Coeffs(const int16_t* csc, int16_t* out);
    virtual void CalcMBNRCSC2Coeffs(const int16_t* csc, const uint16_t* gains, int16_t* out);
    virtual void Calc5x5Coeff(float, float, bool, int8_t*, int8_t*, bool) {}
    virtual void CalcMBNRNFCoeff(uint32_t gain, uint8_t strength, uint8_t strength2, float, int mode, bool,
                                 int8_t* kernel, int8_t* kernel2, bool highGainTable);
    virtual void CalcMBNRinvStdMemValue(float*, uint32_t*, uint8_t, uint16_t*, int16_t*) {}
    virtual void CalcMBNRinvStdMemValue(uint16_t, int* X, uint32_t* Y, int n, uint32_t* out, uint8_t scale);
    // The scaler banks' set for a 16.16 ratio (scaler_taps.h).
    virtual const int16_t* GetBESCoeffs(uint32_t ratio, int8_t& set);
    virtual const int16_t* GetBESCoeffs4Taps(uint32_t ratio, int8_t& set);
    virtual const int16_t* GetFSCLCoeffs(uint32_t ratio, int8_t& set);
    // Radial distortion (algo_radial.cpp).
    virtual uint32_t CalcMaxInputTileLines(uint32_t width, uint32_t height, sGdcCfg* cfg);
    virtual double ComputeRadialForwardScaleFactor(sGdcCfg* cfg, const float& r);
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
    // 0, or -1 for a geometry whose cells would be empty (nothing written).
    virtual int CalcLTMandHITHSizes(const sBTRect*, float, sLTMSizeConfig*) { return 0; }
    virtual int CalcLTMspatialCCMSize(const sBTRect*, sLTMSpatialCCMSizeConfig*) { return 0; }
    virtual void CalcSoftHardGainSplit(const sMetaData*, const sLTMMetaDataBuffer*, bool, bool, bool, bool, float&,
                                       float&) {}
    virtual void CalcLTMSetupGains(const sMetaData*, const sLTMMetaDataBuffer*, bool, bool, sLTMSetupGains*) {}
    virtual void ResampleLTC(const float*, uint16_t, uint16_t, float, sLTMMetaDataBuffer*, uint16_t) {}
    virtual void interpolate(const float*, const float*, int, const float*, float*, int, float) {}
    virtual void interpolate(const float*, const float*, int, const float*, float*, int, bool, float) {}
    // DoVi metadata (algo_dovi.cpp): a bin count of 0, above the PQ
    // table's 256, or a pixel count of 0 is refused, the outputs kept.
    virtual void CalcDoViMetadata(const uint32_t* hist, uint32_t count, int bins, float& minimum, float& maximum,
                                  float& meanMax, float& deviation, float& meanMaxCopy);
    virtual void FilterDoViMetadata(float frameRate, float new1, float new2, float new3, float new4, float new5,
                                    float& cur1, float& cur2, float& cur3, float& cur4, float& cur5);
    virtual void MapHomographyMatrix(sBTRect&, float*, sBTRect&, uint32_t, uint32_t, float*) {}
    virtual size_t GetCAROffsetGridTable(sCARGridCalcConfig*, void*, size_t, uint16_t&) { return 0; }
    virtual void ApplyCalibModel(sCARGridCalcConfig*, size_t, size_t, uint16_t*, uint16_t*, double*, double*, double*,
                                 double*) {}
    virtual void ApplyRadialInverseModel(sCARGridCalcConfig*, double, double*, double*) {}
    virtual void GetMsFeNonFusionColorSetting(sMsFeColorSetting*) {}
    // Any of T, g1, g2, g3, g6, g5 differs from its pending value.
    virtual bool AEWillChange(sMetaData* md);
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
    // Highlight recovery (algo_hr_tables.cpp): a threshold at or above 1.0
    // (or not a number) is refused, the table kept.
    virtual void quadra(float* in, float* out, float x0, float x1, float y0, float y1, float d0, float d1, int n);
    virtual void weightlum(float* level, float* out, float hi, float lo, int n);
    void CalcHRrcvLUT(uint16_t* out, float x) override;
    void CalcHRInBlendLUT(uint16_t* out, float x) override;
    void CalcHRSoftClipLUT(uint16_t* out, float x) override;
    // Tone-slope grid (algo_hpp_grid.cpp): 48 cells of 65 slopes.
    void CalcHPPGridLut(sCalcHPPGridLutConfig* cfg, int outStrideBytes, uint16_t* out, uint16_t*, float,
                        bool useLocalCurves, bool, bool steepTop) override;
    // Noise-reduction kernels and inverse deviations (algo_mbnr.cpp).
    void Calc5x5Coeff(float sigma, float sigma2, bool big, int8_t* kernel, int8_t* kernel2, bool compact) override;
    void CalcMBNRNFCoeff(uint32_t gain, uint8_t strength, uint8_t strength2, float, int mode, bool, int8_t* kernel,
                         int8_t* kernel2, bool highGainTable) override;
    using AlgoMisc::CalcMBNRinvStdMemValue;
    void CalcMBNRinvStdMemValue(float* sigma, uint32_t* out, uint8_t scale, uint16_t* gains, int16_t* coef) override;
    void CalcMsMBNRinvStdMemValue(uint32_t* sigma, uint32_t* out, uint16_t scale) override;
    void GetMBNRInvStdScale(uint32_t*& a, uint32_t*& b) override;
    // Fusion gains and colour (algo_exposure_ratio.cpp).
    void CalcMsFEYcc2YccCSC2Coeff(sBTRGGB16* g, uint16_t* out) override;
    void CalcMsFuseCSC1Coeff(sBTRGGB16* g, uint16_t* out) override;
    void GetFusionStdScale(bool strong, float x, uint32_t, float* out) override;
    void CalcFusioninvStdMemValue(uint32_t* sigma, float a, float b, float c, float d, float* invScaled,
                                  float* inv) override;
    void CalcSoftHardGainSplit(const sMetaData* md, const sLTMMetaDataBuffer* ltm, bool split, bool allSoft,
                               bool ignorePending, bool dynamic, float& soft, float& hard) override;
    // Local tone map geometry and curves (algo_ltm_geometry.cpp).
    int CalcLTMandHITHSizes(const sBTRect* rect, float margin, sLTMSizeConfig* cfg) override;
    int CalcLTMspatialCCMSize(const sBTRect* rect, sLTMSpatialCCMSizeConfig* cfg) override;
    void ResampleLTC(const float* x, uint16_t n, uint16_t m, float ratio, sLTMMetaDataBuffer* ltm,
                     uint16_t globalEnd) override;
    void interpolate(const float* X, const float* Y, int n, const float* Xq, float* out, int m, float scale) override;
    void interpolate(const float* X, const float* Y, int n, const float* Xq, float* out, int m, bool uniform,
                     float scale) override;
    // Chromatic aberration and homography (algo_car_grid.cpp).
    void MapHomographyMatrix(sBTRect& in, float* H, sBTRect& out, uint32_t outWidth, uint32_t outHeight,
                             float* result) override;
    size_t GetCAROffsetGridTable(sCARGridCalcConfig* cfg, void* table, size_t capacity, uint16_t& stride) override;
    void ApplyCalibModel(sCARGridCalcConfig* cfg, size_t cols, size_t rows, uint16_t* x, uint16_t* y, double* dx1,
                         double* dy1, double* dx2, double* dy2) override;
    void ApplyRadialInverseModel(sCARGridCalcConfig* cfg, double r, double* d1, double* d2) override;
    void GetMsFeNonFusionColorSetting(sMsFeColorSetting* s) override;
    // The frame's gain over its sensor exposure, of the exposure in effect
    // and of the one queued; the gain-down alone (algo_exposure_ratio.cpp).
    float CalcExposureRatio(const sMetaData* md) override;
    float CalcForwardExposureRatio(const sMetaData* md) override;
    float CalcTotalGainDown(const sMetaData* md) override;
};

// The generation's tone-slope grid (strides in 16-bit units): 48 cells,
// 8 a row, of 65 slopes; without local curves one cell copied to all.
void CelvexVE_hpp_compute_ridez(uint16_t* out, int outStride, const uint16_t* localCurves, int localStride,
                                const uint32_t* middleCurve, const uint32_t* inputCurve, const uint32_t* outputCurve,
                                bool useLocalCurves, float topSlopeFloor, float gain);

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
