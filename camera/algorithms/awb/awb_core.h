// CAWBAFE: the white-balance core of one camera channel. No task and no
// lock: the white-balance filter owns it (as CAWBAFERidez) and calls it on
// its own task, per frame SetStats, the flash and frame-rate inputs,
// Process and GetMetaData. From the frame's statistics it estimates the
// illuminant as a white point of a 32 x 32 chroma histogram and turns it
// into gains, a colour temperature and a colour matrix.
//
// The photometer, the flash white point and the digital flash are the
// hardware generation's core's (CAWBAFERidez), matching the filter's.
#pragma once
#include <stdint.h>

#include "camera/algorithms/awb/awb_fd_assist.h"
#include "camera/foundation/records/awb_types.h"
#include "framework/object/object.h"

struct _FE_3A_Stats_Ridez;

extern const sDualLEDsWhitePointProjectionConfig kDefaultFlashProjection;
extern const sCIspCmdCorvaneChAWBSlaveCameraListColorMatchingModelSetEntry kDefaultColorMatchingModel;

class CAWBAFE : public CObject {
public:
    CAWBAFE(const char* name, CObject* parent);
    ~CAWBAFE() override;
    void Info() const override;

    virtual void InitialReset(bool tileHistogram);
    virtual void MinimalReset();
    virtual void Process(const sAWBFrameInput* /*frame*/) {}
    virtual void SetMultiCamFlag(uint8_t v) { multiCamByte = v; }
    virtual void SetSkipNextEstimate(uint8_t v) { skipNextEstimate = v; }
    // `shared`: the host's white-balance section (kSharedAWBBytes), null
    // none.
    virtual void GetMetaData(sAWBMetaData* meta, void* shared);
    static constexpr uint32_t kSharedAWBBytes = 852;
    void GetSharedMetaData(uint8_t* shared, uint32_t bytes) const;
    // Gains and CCM of `meta` into the white-balance section of a
    // reprocessed frame's host record of `bytes`.
    static void GetHostMetaData4Reprocess(const sAWBMetaData* meta, uint8_t* host, uint32_t bytes);
    // max / min x 4096 of the four gains (0 when one is 0), and each gain x
    // 4096 / that range (0 when the range is 0).
    static void NormaliseGains(const uint16_t gain[4], uint16_t norm[4], uint16_t* range);
    // The internal record, whole, out and in (around a master switch and a
    // main flash).
    static constexpr uint16_t kFlashJustEnded = 2;
    void GetInternalAWBMetaData(sAWBInternalParams* p) const;
    void SetInternalAWBMetaData(const sAWBInternalParams* p);
    virtual int SmoothingActivate(bool on);
    virtual int SetSmoothingSamplingRate(uint32_t rateQ24);

    void PropertyWrite(uint32_t id, uint32_t value);
    void PropertyRead(uint32_t id, uint32_t* value) const;
    // The record's size bounds every area the header points at; an area
    // outside it is not used (null).
    void SetStats(const _FE_3A_Stats_Ridez* stats, const _FE_3A_Stats_Ridez* stats2, uint32_t statsBytes);
    void SetFlashStateForHistAWB(uint16_t flashOn, uint16_t v1, uint16_t v2, uint16_t v3);
    void SetFrameRateForHistAWB(uint16_t fpsQ8) { frameRate = fpsQ8; }
    void SetScheme(eAWBScheme s);
    void GetScheme(eAWBScheme* s) const { *s = static_cast<eAWBScheme>(scheme); }
    void GetStability(bool& s) const { s = stable != 0; }
    void Suspend(bool on);
    void SetManualCCT(uint32_t cct, uint32_t tag);
    void GetManualCCTRange(uint32_t* lo, uint32_t* hi) const;
    void SetManualWBGain(uint16_t r, uint16_t g, uint16_t b, uint32_t tag);
    void SetManualColorCalGain(uint16_t r, uint16_t b);
    void SensorCalBiasSet(uint16_t r1, uint16_t b1, uint16_t r2, uint16_t b2);

    // The simple schemes; each returns the stability.
    int ProcessSchemeGrayworld(uint16_t luxLevel);
    int ComputeAWBGainsGrayworld(uint16_t widthFraction, uint16_t heightFraction);
    int ProcessSchemeTapToWB(uint16_t luxLevel);
    int ComputeNeutralTargetAWB();
    int ProcessSchemeManualWB(uint16_t luxLevel);
    void ApplyManualWBGains();

    // Chroma coordinates, projection, trimming.
    static float calculateWeightFromTuningTable(const sTuningCurvePoint* curve, uint32_t input);
    // A tile's mean with what the statistics' 8-bit cut took off put back.
    static float TileMean(uint32_t sum, uint32_t count);
    static float Log2Level(float v);
    // The first stages of a white-balance gain's way to the histogram: the
    // gains as levels (200 x the smallest over each), then the levels' luma
    // by the weights (wR, wY, wB) in place of the middle one.
    static void GainsToLevels(float* v);
    static void LevelsToLuma(float* v, const int16_t* weights);
    void GetBinIndices(float* x, float* y, float* values, eAWBStatState state) const;
    // A chroma point onto the histogram's bins through an axis scale (Q16)
    // and offset of a colour configuration's (the core's own, or another
    // camera's), with the core's range mode and axis gains.
    void ChromaToBin(float c1, float c2, const uint32_t* scale, const int16_t* offset, float* x, float* y) const;
    void ComputeChannelGainsfromHistWP(float x, float y, float* gainR, float* gainB) const;
    float ComputeProjection(uint16_t luxLevel, float* left, float* right, float* x, float* y,
                            const int16_t (*points)[2]) const;
    void TrimHistogram(const uint32_t* hist, uint16_t luxLevel);
    void ProcessRawHistogram();
    uint16_t ComputeAmbientLuxLevel(uint16_t luxLevel) const;

    // Colour temperature and matrix.
    uint32_t GetCCTFromColorRatio(float x, const uint16_t (*lut)[3]) const;
    float GetColorRatioXFromCCT(uint32_t cct) const;
    float GetColorRatioYFromCCT(uint32_t cct) const;
    void InterpCCMfromBases(float x, float y, float lux, int32_t (*ccm)[3], const sTuningCurvePoint* strength,
                            const int16_t (*bases)[9], float desat) const;
    static void RGBColorSpaceConversion(uint32_t space, int32_t (*ccm)[3]);
    static void GetNewCSensorCalGains(uint16_t* r, uint16_t* b, uint32_t cct, const uint16_t cal[4]);

    // White-point aids.
    float calcMixLightingScore() const;
    void blendGrayWorldforMixLighting(float score);
    float postWPCalcTinting(const uint32_t* hist, uint16_t luxLevel, float score) const;
    void ComputePriorCCMResidualTileGains(uint32_t minCount, uint32_t count, const uint32_t* hist,
                                          sAWBInternalParams* p);
    uint8_t calculateWPNoEnoughStats(uint16_t luxLevel, uint32_t count, uint32_t minCount);

    // Tuning: 0 done, -1 refused (tables unchanged).
    int SetHistogramWeight(uint8_t n, const sCIspCmdCorvaneChAWBHistogramWeightEntry* e);
    int SetProjectionPoint(uint32_t n, const sCIspCmdCorvaneChAWBProjectionPointEntry* e);
    int SetDaylightProjectionPoint(uint32_t n, const sCIspCmdCorvaneChAWBProjectionPointEntry* e);
    int SetSnowSceneProjectionPoint(uint32_t n, const sCIspCmdCorvaneChAWBProjectionPointEntry* e);
    int SetHistogramXToCCTLut(uint32_t n, const sCIspCmdCorvaneChAWBHistogramXToCCTLutEntry* e);
    int SetCCM2DCoefficient(const int16_t* const bases[6]);
    int SetPostTintParam(uint32_t n, const sCIspCmdCorvaneChAWBPostTintParamEntry* e);
    void SetMixLightingXLoc(const uint16_t* v);
    void SetCCMLuxClip(uint16_t v) { ccmLuxClip = v; }
    void SetTileStatsYThreshold(const uint16_t* v);
    void SetRatioSpace2ndGainThreshold(const uint16_t* v);
    void SetHistogramTrimFilterV(const uint16_t* v);
    void SetHistogramTrimFilterH(const uint16_t* v);
    void SetHistogramTrimScaleProfile(const uint16_t* v);
    void SetSensorClockFreq(uint32_t v) { sensorClockFreq = v; }
    int SetLowLightWPBlending(uint32_t n, const uint32_t* x, const uint32_t* y);
    int SetCCMStrengthTuningTable(uint32_t n, const uint32_t* x, const uint32_t* y);
    void SetCCMDesatForSkinEnable(bool on, uint16_t strength);
    int SetWPStableZoneControl(bool on, const sWPStableZoneControlTable* t);
    // The flicker detector's result as the host reports it, kept for the
    // assists that read it.
    struct sFlickerResult {
        uint32_t status;
        int32_t pair[2];
        int32_t value;
        uint32_t words[3];
    } flickerResult{};
    void SetFlickerDetectionResult(const sFlickerResult& r) { flickerResult = r; }
    void SetSpatialCCMEnable(bool on) { spatialCcmEnable = on; }
    void SetFlickerAWBEnable(bool on) { flickerAwbEnable = on; }
    void SetUnlockWPEnable(bool on) { unlockWpEnable = on; }
    void SetRgbColorspace(uint32_t s) { rgbColorSpace = s; }
    void GetRgbColorspace(uint32_t* s) const { *s = rgbColorSpace; }
    void SetMixLightingCCM(const int16_t* v);
    void SetFDAWBEnable(bool on) { fdAwbEnable = on; }
    void SetFaceMaskDetectionEnable(bool on) { maskEnable = on; }
    // The frame's faces (awb_metadata.cpp): up to 10 rectangles and rolls
    // in a picture of width x height; a selected index past them or above
    // 9 selects none. A count of 0 keeps the rectangles and the picture.
    void SetFaceData(uint32_t count, int32_t selected, const uint32_t (*rects)[4], const uint32_t* angles,
                     uint32_t width, uint32_t height);
    sAWBFaceRecord faceRecord{};
    // The face step (awb_fd_assist.cpp), with face-assisted white balance
    // on: the faces raise their tiles' probabilities, the skin of those
    // tiles and of the statistics' two face windows gives a white point,
    // and its blob goes into the frame's chroma histogram `hist`.
    void ComputeSkinColor_fdProbApproach(uint32_t* hist);
    awbfd::CAWBAFEFDAssist fdAssist;
    // The skin-only gains of spatial CCM, each frame it is on.
    awbfd::sSkinGains skinGains{};
    void SetSkinToWhiteLut(uint32_t count, const uint8_t* table848);
    int SetFileVersionUpdate(uint8_t i, uint32_t a, uint32_t b);
    void SetSceneClassificationHint(bool snow, bool unused, sSceneDebugParam p);
    void UpdateCSCConfig(const void* record60);
    void UpdateColorHistConfig(const void* record60);
    // The host's calibration queries: the raw-to-XYZ matrix of a CCT
    // (2500 to 6500 K, Q12), those of 2800 and 6500 K, and the calibration
    // gains' CCTs with the four biases.
    void GetRawRGBtoXYZCCM(uint32_t cct, int32_t* out9) const;
    void GetCalibrationMatrix(uint32_t* cct1, uint32_t* cct2, int32_t* m1, int32_t* m2) const;
    void GetCalibrationGain(uint16_t* lo, uint16_t* hi, uint16_t* r1, uint16_t* b1, uint16_t* r2, uint16_t* b2) const;
    static void GetAdaptationMatrix(const float* srcXYZ, const float* dstXYZ, float* out9);
    // The host's flash projection record (kAwbFlashProjectionBytes).
    void SetFlashProjectionConfig(const uint8_t* record);
    // -1 (nothing stored) past the four models or without them.
    int SetSlaveCameraListColorMatchingModel(uint32_t count,
                                             const sCIspCmdCorvaneChAWBSlaveCameraListColorMatchingModelSetEntry* m);
    sDualLEDsWhitePointProjectionConfig flashProjection{};
    uint32_t slaveModelCount = 0;
    sCIspCmdCorvaneChAWBSlaveCameraListColorMatchingModelSetEntry slaveModel[kAwbSlaveModels] = {};
    void GetPreCCMGain(uint32_t* r, uint32_t* g, uint32_t* b) const;
    void GetCCM(int32_t* out) const;

    // Links to the frame's statistics.
    const uint8_t* stats = nullptr;
    const uint8_t* stats2 = nullptr;
    const uint8_t* tileStats = nullptr;
    const uint8_t* tapStats = nullptr;
    const uint8_t* hwChromaHist = nullptr;
    const uint8_t* rawHist = nullptr;
    const uint8_t* fdWindowStats[2] = {};  // the AWB face windows' elements, enabled ones only
    uint32_t tilesX = 0, tilesY = 0, windowWord = 0, tapWindowWord = 0;

    // Estimation state.
    uint16_t frameCount = 0, warmupFrames = 16, steadyFrame = 18;
    uint32_t cct = 4000;
    uint32_t wbGain[3] = {7611, 4096, 9183};
    uint32_t finalGain[3] = {7611, 4096, 9183};
    int32_t ccm[3][3] = {{6876, -2423, -357}, {-1144, 6600, -1361}, {189, -3088, 6996}};
    uint8_t stable = 0, freezeAfterWarmup = 0;
    float gainR = 1.8581543f, gainB = 2.2419434f;
    int16_t cctForRgb = 4000;
    float whitePoint[2] = {15.5f, 15.5f};
    float smoothedWhitePoint[2] = {15.5f, 15.5f};
    uint32_t filteredHist[kAwbBins][kAwbBins] = {};
    uint32_t currentHist[kAwbBins][kAwbBins] = {};
    float histFilterWeight = 0.5f;
    sAWBInternalParams internal{};
    uint16_t rgbOfCct[3] = {65535, 62209, 57303};
    uint8_t restored = 0;
    uint32_t rawHistMean[4] = {};

    uint32_t manualCct = 4000, manualCctTag = 0xDEADBEEF, manualIsCct = 0;
    uint16_t manualGain[3] = {7611, 4096, 9183};
    uint32_t manualGainTag = 0xDEADBEEF;
    uint16_t grayWorldGain[3] = {4096, 4096, 4096};
    uint16_t sensorCalBias[4] = {0x4000, 0x4000, 0x4000, 0x4000};
    uint16_t colorCalGain[2] = {0x4000, 0x4000};
    uint8_t colorCalGainManual = 0, suspended = 0;
    uint32_t scheme = kAWBSchemeGrayWorld;
    uint8_t schemeSetByHost = 0, skipNextEstimate = 0, multiCamByte = 0;
    bool tileHistogram = true;

    float lux = 1.0f;
    uint16_t luxLevel = 1, luxP25 = 1, luxP75 = 1, prevLuxLevel = 1;
    uint16_t frameRate = 2560;
    uint16_t flashState = 0;
    uint16_t flashLux[3] = {1, 1, 1};
    uint32_t exposureProduct = 256;
    int32_t sceneBrightness = 180;
    float ccmDesatFactor = 1.0f;

    // Tuning (defaults set by InitialReset).
    uint16_t luxNodes[kAwbLuxNodes] = {};
    uint8_t luxNodeCount = 6;
    uint8_t weightTables[kAwbLuxNodes][kAwbBins * kAwbBins] = {};
    uint8_t curWeight[kAwbBins * kAwbBins] = {};
    int16_t projectionPoints[kAwbProjectionPoints][2] = {};
    int16_t daylightPoints[kAwbProjectionPoints][2] = {};
    int16_t framePoints[kAwbProjectionPoints][2] = {};
    uint32_t projectionPointCount = kAwbProjectionPoints;
    uint16_t snowSceneX[kAwbLuxNodes] = {};
    uint16_t x2CctLut[kAwbX2CctEntries][3] = {};
    uint32_t x2CctCount = kAwbX2CctEntries;
    int16_t ccmBases[6][9] = {};
    sCIspCmdCorvaneChAWBPostTintParamEntry postTint[kAwbPostTintEntries] = {};
    uint16_t trimFilterV[13] = {}, trimFilterH[3] = {}, trimScaleProfile[kAwbBins] = {};
    uint16_t tileYThreshold[2] = {}, ratioSpaceWindow[2] = {}, mixLightingX[3] = {};
    uint16_t ccmLuxClip = 100;
    int16_t mixLightingCcm[9] = {};
    uint8_t skinToWhiteLut[848] = {};
    uint32_t fileVersion[2][6] = {};
    uint16_t sceneHintHistory[32] = {};
    uint16_t sceneHintCount = 0;
    uint8_t fdAwbEnable = 0, maskEnable = 0;
    sTuningCurvePoint ccmStrength{}, lowLightWpBlending{};
    uint8_t ccmDesatEnable = 0;
    float ccmDesatStrength = 0;
    uint8_t wpStableZoneEnable = 0;
    sWPStableZoneControlTable wpStableZone{};
    uint32_t rgbColorSpace = 0;
    uint32_t sensorClockFreq = 0;
    uint8_t spatialCcmEnable = 0, flickerAwbEnable = 0, unlockWpEnable = 0, snowHint = 0, brightFacePullOn = 0;
    sAWBCSCCopy csc{};
    sAWBColorHistCopy colorHist{};
    float unlockWhitePoint[2] = {};
    uint32_t trimSpill[kAwbBins][kAwbBins] = {};
    const uint8_t* trimWeights = nullptr;  // the table the trimming uses; null: curWeight

    // The smoothing block.
    struct {
        uint8_t active;
        uint32_t samplingRate;
        float daylightAtStart, updateTotal, meanGain[3], meanGainSq[3], gwStdDev, meanLux, slowFactor;
        uint16_t smoothingFlags;
        uint8_t locked;
    } smoothing{};
    float daylight = 0;

protected:
    // White point from gains (R and B clamped to [2048, 65535], G 4096).
    void GainsFromWhitePoint(float x, float y);
    void ChromaToBin(float c1, float c2, float* x, float* y) const;
    void BlendPoints(uint16_t luxLevel, const int16_t (*points)[2], int32_t out[5][2], bool curveLastSegment) const;
};
