// CSensorTuningParam: the tuning of one sensor module, asked for by the
// algorithm, 3A and block set-up code through its virtual slots. This base
// carries generic defaults (every sensor's subclass brings its own tables):
// the auto-exposure tables of the four channel kinds, the HDR shadow
// tuning, an uploadable black-level offset curve, and the switches and
// limits below. The capture filter binds it to its sensor and to a channel
// kind; binding loads the kind's default AE tables unless the sensor's own
// are marked tuned.
//
// Slots after CObject's five (0 to 4): 5 MaxDG, 6 MaxGainCap,
// 7 LuxCalcParams, 8 FlickerParameters, 9 LSCModulationTable,
// 10 LSCLuxModulationTable, 11 ToneCurveLuxAdapationTable,
// 12 ToneCurveLuxAdaptationTableBias, 13-16 the SIFR turn-off thresholds,
// 17 AETables, 18 AWBParameters, 19 (0xFFFFFFFF), 20 SNFSettings,
// 21 RNFSettings, 22 SNFRadialGains, 23 BLCOffsetAdjustmentGet,
// 24 DPCZoroSettings, 25 DPCTelsoSettings, 26 DPCSettings,
// 27 DPCLux2KnobTable, 28 DPCKnob2SettingsTable, 29 DemosaicParam,
// 30 YSharpeningParam, 31 CSParam, 32 CNRParam, 33 LuxAdaptationTable,
// 34 ZeroBiasGet, 35 TNRCoreParam, 36 oisLSCSetting, 37 HRDSetting,
// 38 RVFSetting, 39 NFSetting, 40 NFSettingPemba, 41 FSCLSetting,
// 42 PropertyWrite, 43 PropertyRead, 44 IDGet, 45 SNFDefaultKnobGet,
// 46 SNFKnobAdjust, 47 CTFScaleFactorGet, 48 NoiseModelScaleFactorGet,
// 49 DynamicBLCSettingGet, 50 IsStaticDPCRequireForGeneralProcessing,
// 51 NoiseModelNonMonotonicGet, 52 CCMLuxClipAdjust, 53 UseSecondaryStatAF,
// 54 StatDecimationGet, 55 EnableSBS, 56 (0), 57 CTFTuningParamGet,
// 58 EVMinusGet, 59 CropOptionGet, 60 the tuning information record,
// 61 LSCPolynomialCoeffGet, 62 SensorCropLimitGet,
// 63 FusionPaddingRequirementGet, 64 SensorCropUseCaseGet,
// 65 AFFrameSkippingOverrideSupported, 66 UseAlgoCtrlDecimation,
// 67 EnableStaticCLUT, 68 BCFPurpleFringeCoeffGet, 69 PeakTrackingSpeedTable,
// 70 GetAfStatsConfig, 71 SetAfStatsConfigBayer2YCoeff,
// 72-74 the MS estimator defaults, 75 IspNrSharpeningGet,
// 76 IsSlowSyncSupported, 77 isRegistrationSupported, 78 getHDRShadowTuning,
// 79 printHDRShadowTuning, 80 GetHighQualitySensorRawRegion, 81, 82 (0),
// 83 GetCARCalibData.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

class CImageSensor;
struct sMetaData;
struct sMetaDataGains;
struct sBTRect;
struct MasterSlaveAFEstimatorConfigParams;

// The noise-reduction and sharpening tuning: 32-bit entries, each written
// as 1 << 16 | setting by a sensor's override (a validity half of 0 keeps
// the caller's preset). Entries in the order the block set-ups read them:
// three leading words, the MBNR's second strength set (five), its strength
// switch, its first set (five), its level, the raw noise filter's switch
// and its three override bytes, the sharpening entries (the strength
// first, then one more), the two fusion values and the local-contrast
// strength.
struct sIspNrSharpeningTuning {
    static constexpr unsigned kEntries = 24;
    static constexpr unsigned kMbnrSetB = 3, kMbnrStrength = 8, kMbnrSetA = 9, kMbnrLevel = 14, kRnfSwitch = 15,
                              kRnfOverride = 16, kSharpening = 19, kFusion = 21, kLceStrength = 23, kSetEntries = 5,
                              kOverrides = 3;
    static constexpr uint16_t kPreset = 128;
    uint32_t entry[kEntries];

    // Every entry the preset and not valid, as a caller hands it over.
    void Preset() {
        for (uint32_t& e : entry) e = kPreset;
    }
    bool Valid(unsigned i) const { return i < kEntries && (entry[i] >> 16) != 0; }
    // The setting when the entry is valid, else `otherwise`.
    uint16_t Or(unsigned i, uint16_t otherwise) const {
        return Valid(i) ? static_cast<uint16_t>(entry[i] & 0xFFFF) : otherwise;
    }
};

// One AE table entry: exposure (ns) and gain (8.8, 256 = 1.0).
struct sAETableEntry {
    uint64_t exposureNs;
    uint32_t gain;
    uint32_t reserved;
};
static_assert(sizeof(sAETableEntry) == 16, "an AE table entry is 16 bytes");

struct sAETableDescr {
    uint8_t type;
    const sAETableEntry* first;
    uint16_t firstCount;
    const sAETableEntry* second;
    uint16_t secondCount;
    uint32_t word;  // 0 typed, 255 an entry descriptor without a second table
};
static_assert(sizeof(sAETableDescr) == 40, "an AE table descriptor is 40 bytes");

using eCAETableType = uint32_t;
inline constexpr eCAETableType kCAETableCustomAE = 4;

// A black-level offset curve as a sensor's tuning gives it: count, gains
// (8.8) from byte 2, signed offsets from byte 8.
struct sBLCTuningCurvePoint {
    static constexpr uint16_t kPoints = 3;
    uint16_t count;
    uint16_t gain[kPoints];
    int16_t offset[kPoints];
};
static_assert(offsetof(sBLCTuningCurvePoint, offset) == 8, "offsets from the ninth byte");

struct sHDRShadowTuning {
    uint8_t filled;
    uint8_t histoUse, modelUse, contrastUse;
    uint32_t sensorTuning;  // the sensor id it was tuned for
    uint32_t histoSum;
    float histoThreshold;
    float model[3];
    float modelScale, modelThreshold;
    float contrastInside, contrastOutside;
    uint32_t reserved;
};
static_assert(sizeof(sHDRShadowTuning) == 48, "the HDR shadow tuning is 48 bytes");

struct sTuningInfo {
    uint32_t word0, word1, word2;
    uint32_t sensorId;
    uint16_t word4;
};

// A default parameter table of the base: tuning data that the sensors'
// subclasses replace with their own.
struct sTuningBlock {
    uint32_t words[16];
};

// The full-resolution scaler's setting for a mode and level: its chroma
// suppression coefficients, then its high-frequency table.
struct sFsclSetting {
    static constexpr unsigned kChroma = 16, kHighFrequency = 129;
    uint8_t chroma[kChroma];
    uint16_t highFrequency[kHighFrequency];
};
static_assert(sizeof(sFsclSetting) == 16 + 2 * 129, "the chroma bytes, then the table");

// The tone curve's lux-adaptation tables, 34 bytes each, and their biases,
// one word a table.
struct sToneCurveLuxTables {
    static constexpr unsigned kTables = 5, kTableBytes = 34;
    uint8_t table[kTables][kTableBytes];
};
static_assert(sizeof(sToneCurveLuxTables) == 170, "five 34-byte tables");
struct sToneCurveLuxBiases {
    uint32_t bias[sToneCurveLuxTables::kTables];
};

struct sCLRProcNFConfig {
    uint16_t values[10];
};

// The sensor's AF statistics tuning: the words whose bits program the AF
// filters' sum modes (0), threshold modes (4), filter switches (8) and
// band-pass options (12), the Bayer-to-luma weights (2.14), the clips, the
// output functions, the look-up table, the horizontal filter and eight gain
// ranges of band-pass coefficients, the vertical IIR coefficients. Bytes
// the filters do not read are kept as they come (the AF scan steps live in
// range 0's); `tag` names the sensor and variant
// of a built-in per-sensor copy, in bytes no filter reads.
//
// What the focus filter's search set-up reads: the tensor threshold, word
// and default position at 1072-1079, and eight lens entries (the
// statistics' lens index picks one) in the 14 bytes at the end of each
// gain range, range i holding entry i: the scan step in micrometres, its
// gain and the lens model's knee and slope.
struct sAfStatsLensEntry {
    uint16_t stepMicrons;
    uint8_t gain[4], knee[4], slope[4];  // f32 each, at range bytes 44, 48, 52
    float Gain() const { return F(gain); }
    float Knee() const { return F(knee); }
    float Slope() const { return F(slope); }
    static float F(const uint8_t* b) {
        float v;
        __builtin_memcpy(&v, b, sizeof v);
        return v;
    }
};
static_assert(sizeof(sAfStatsLensEntry) == 14, "a lens entry's 14 bytes");
struct sAfStatsGainRange {
    uint32_t minGain, maxGain;  // 256 = 1x, both inclusive
    int16_t horz[8];
    int16_t vert[3];
    uint8_t pad[2];
    uint32_t threshold;
    int16_t scanSteps[3];  // range 0: the large, medium and small scan steps (um)
    sAfStatsLensEntry lens;
};
static_assert(sizeof(sAfStatsGainRange) == 56, "a gain range's 56 bytes");
struct sAfStatsConfig {
    static constexpr uint32_t kLut = 257, kRanges = 8;
    uint32_t sumModes, thdModes, filterEnables, bandPass;
    int16_t bayer2Y[3];
    uint8_t pad0[2];
    uint32_t horzClip, camYClip, bayerYClip;
    uint32_t camYOutput, bayerYOutput;
    uint32_t lut[kLut];
    float tensorThreshold;
    uint16_t tensorWord, tensorDefaultPosition;
    uint8_t reserved0[8];
    int16_t horzCoeff[4];
    uint32_t horzThreshold;
    uint32_t tag[4];
    uint8_t reserved1[4];
    sAfStatsGainRange ranges[kRanges];
    uint8_t reserved2[8];
    int16_t vCoeffB[3];
    int16_t vCoeffA[2];
};
static_assert(offsetof(sAfStatsConfig, bayer2Y) == 16 && offsetof(sAfStatsConfig, horzClip) == 24 &&
                  offsetof(sAfStatsConfig, tensorThreshold) == 1072 && offsetof(sAfStatsConfig, tensorWord) == 1076 &&
                  offsetof(sAfStatsConfig, tensorDefaultPosition) == 1078 && offsetof(sAfStatsConfig, tag) == 1100 &&
                  offsetof(sAfStatsConfig, lut) == 44 && offsetof(sAfStatsConfig, horzCoeff) == 1088 &&
                  offsetof(sAfStatsConfig, horzThreshold) == 1096 && offsetof(sAfStatsConfig, ranges) == 1120 &&
                  offsetof(sAfStatsConfig, vCoeffB) == 1576 && offsetof(sAfStatsConfig, vCoeffA) == 1582,
              "the record's layout");
// The base's record.
const sAfStatsConfig& AfStatsConfigDefault();

class CSensorTuningParam : public CObject {
public:
    static constexpr uint8_t kKindWide = 0, kKindTele = 1, kKindFront = 2, kKindSuperWide = 4, kKindNone = 255;
    static constexpr uint32_t kPropertyEnable = 0xC00, kPropertyCount = 0xC01, kPropertyValue = 0xC02;
    static constexpr uint32_t kMaxCurvePoints = 0xFFFF;
    static constexpr uint32_t kNfCurvePoints = 65;

    CSensorTuningParam(const char* name, CObject* parent);
    ~CSensorTuningParam() override;

    static CSensorTuningParam* Create(const char* name, CObject* parent);

    void SetImageSensorHandle(CImageSensor* sensor) { mImageSensor = sensor; }
    void SetChannel(uint8_t kind);
    void LoadAETablesDefaultTele();
    void LoadAETablesDefaultFFC();
    void LoadAETablesDefaultSuperWide();
    int32_t BLCOffsetAdjustmentGet(const sMetaDataGains* metadata, const sBLCTuningCurvePoint* curve) const;

    virtual uint32_t MaxDG(uint32_t* out);  // 5
    // The gain cap of sensor configuration c (256 = 1x).
    virtual uint32_t MaxGainCap(int c, uint32_t* out);                                                   // 6
    virtual const sTuningBlock* LuxCalcParams();                                                         // 7
    virtual const sTuningBlock* FlickerParameters() { return nullptr; }                                  // 8
    virtual const sTuningBlock* LSCModulationTable();                                                    // 9
    virtual const sTuningBlock* LSCLuxModulationTable();                                                 // 10
    virtual const sToneCurveLuxTables* ToneCurveLuxAdapationTable();                                     // 11
    virtual const sToneCurveLuxBiases* ToneCurveLuxAdaptationTableBias();                                // 12
    virtual float SifrTurnOffEITforUBPreview() { return mSifr[0]; }                                      // 13
    virtual float SifrTurnOffEITforVFR() { return mSifr[1]; }                                            // 14
    virtual float SifrTurnOffEITforLLVideo() { return mSifr[2]; }                                        // 15
    virtual float SifrTurnOffEITforDefault() { return mSifr[3]; }                                        // 16
    virtual sAETableDescr AETables(uint8_t type, eCAETableType entry);                                   // 17
    virtual const sTuningBlock* AWBParameters();                                                         // 18
    virtual uint32_t Reserved19() { return 0xFFFFFFFF; }                                                 // 19
    virtual const sTuningBlock* SNFSettings();                                                           // 20
    virtual const sTuningBlock* RNFSettings();                                                           // 21
    virtual const sTuningBlock* SNFRadialGains();                                                        // 22
    virtual int32_t BLCOffsetAdjustmentGet(const sMetaDataGains*) { return 0; }                          // 23
    virtual const sTuningBlock* DPCZoroSettings();                                                       // 24
    virtual const sTuningBlock* DPCTelsoSettings();                                                      // 25
    virtual void DPCSettings(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t e, uint8_t* out);  // 26
    virtual const sTuningBlock* DPCLux2KnobTable(bool second);                                           // 27
    virtual const sTuningBlock* DPCKnob2SettingsTable(bool second);                                      // 28
    virtual const sTuningBlock* DemosaicParam();                                                         // 29
    virtual const sTuningBlock* YSharpeningParam();                                                      // 30
    virtual const sTuningBlock* CSParam();                                                               // 31
    virtual const sTuningBlock* CNRParam();                                                              // 32
    virtual const sTuningBlock* LuxAdaptationTable(uint32_t scale);                                      // 33
    virtual void ZeroBiasGet(uint32_t* bias, uint32_t* wide);                                            // 34
    virtual const sTuningBlock* TNRCoreParam();                                                          // 35
    virtual const sTuningBlock* oisLSCSetting(bool second);                                              // 36
    virtual const sTuningBlock* HRDSetting(bool second);                                                 // 37
    virtual const sTuningBlock* RVFSetting();                                                            // 38
    virtual void NFSetting(uint16_t gain, bool first, bool second, sCLRProcNFConfig* config, uint8_t* mode,
                           uint16_t* curve);                                                                // 39
    virtual void NFSettingPemba(bool flag, sCLRProcNFConfig* config);                                       // 40
    virtual const sFsclSetting* FSCLSetting(uint32_t mode, uint16_t level);                                 // 41
    virtual void PropertyWrite(uint32_t property, uint32_t value);                                          // 42
    virtual uint32_t PropertyRead(uint32_t property);                                                       // 43
    virtual uint32_t IDGet() const { return mInfo.sensorId; }                                               // 44
    virtual uint32_t SNFDefaultKnobGet() { return 128; }                                                    // 45
    virtual void SNFKnobAdjust(const sMetaData*, bool, uint8_t&) {}                                         // 46
    virtual void CTFScaleFactorGet(bool flag, uint16_t g, uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d);  // 47
    virtual uint32_t NoiseModelScaleFactorGet(bool first, bool, uint16_t) { return first ? 64 : 256; }      // 48
    virtual void DynamicBLCSettingGet(uint16_t c, bool* out);                                               // 49
    virtual uint32_t IsStaticDPCRequireForGeneralProcessing() { return 0; }                                 // 50
    virtual uint32_t NoiseModelNonMonotonicGet() { return 0; }                                              // 51
    virtual void CCMLuxClipAdjust(void*) {}                                                                 // 52
    virtual uint32_t UseSecondaryStatAF() { return 0; }                                                     // 53
    virtual void StatDecimationGet(uint16_t c, uint16_t rate, uint8_t* a, uint8_t* b, bool force);          // 54
    virtual uint32_t EnableSBS(uint16_t) { return 0; }                                                      // 55
    virtual uint32_t Reserved56() { return 0; }                                                             // 56
    virtual const sTuningBlock* CTFTuningParamGet();                                                        // 57
    virtual uint32_t EVMinusGet(uint32_t) { return 256; }                                                   // 58
    virtual void CropOptionGet(uint16_t c, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r,
                               uint16_t* s);                             // 59
    virtual const sTuningInfo* TuningInfoGet() const { return &mInfo; }  // 60
    // Seven doubles (words 0..13) for configuration c.
    virtual const sTuningBlock* LSCPolynomialCoeffGet(uint16_t c);  // 61
    virtual void SensorCropLimitGet(uint16_t c, uint16_t w, uint16_t h, uint16_t zoom, uint16_t* x,
                                    uint16_t* y);  // 62
    virtual void FusionPaddingRequirementGet(uint16_t c, uint16_t w, uint16_t h, uint16_t zoom, uint16_t* px,
                                             uint16_t* py);                                             // 63
    virtual void SensorCropUseCaseGet(bool* out);                                                       // 64
    virtual uint32_t AFFrameSkippingOverrideSupported(uint16_t) { return 0; }                           // 65
    virtual uint32_t UseAlgoCtrlDecimation(uint16_t) { return 0; }                                      // 66
    virtual uint32_t EnableStaticCLUT() { return 0; }                                                   // 67
    virtual const sTuningBlock* BCFPurpleFringeCoeffGet();                                              // 68
    virtual const sTuningBlock* PeakTrackingSpeedTable();                                               // 69
    virtual sAfStatsConfig* GetAfStatsConfig();                                                         // 70
    virtual void SetAfStatsConfigBayer2YCoeff(const int16_t* r, const int16_t* g, const int16_t* b);    // 71
    virtual uint32_t MSEstimatorDefaultSlopeGet(float*) { return 0; }                                   // 72
    virtual uint32_t MSEstimatorDefaultOffsetGet(float*) { return 0; }                                  // 73
    virtual uint32_t MSEstimatorConfigGet(MasterSlaveAFEstimatorConfigParams*) { return 0; }            // 74
    virtual void IspNrSharpeningGet(sIspNrSharpeningTuning*, bool, bool, uint32_t, uint32_t, float) {}  // 75
    virtual bool IsSlowSyncSupported();                                                                 // 76
    virtual uint32_t isRegistrationSupported() { return 1; }                                            // 77
    virtual void getHDRShadowTuning(sHDRShadowTuning* out) const;                                       // 78
    virtual void printHDRShadowTuning() const;                                                          // 79
    virtual uint32_t GetHighQualitySensorRawRegion(uint16_t c, sBTRect* out);                           // 80
    virtual uint32_t Reserved81() { return 0; }                                                         // 81
    virtual uint32_t Reserved82() { return 0; }                                                         // 82
    virtual uint32_t GetCARCalibData(double*, double*, uint8_t*, float*) { return 0; }                  // 83
    // Beyond the slot table: the getters the per-sensor rules answer.
    virtual int32_t ExposureLimit(int32_t*, int32_t*) { return -1; }
    virtual bool EnableUltraWideGDC() { return false; }
    virtual bool SupportIspZoomBypass() { return false; }
    virtual bool EnableFHS(uint16_t) { return false; }
    // The ISP configuration record (x, y, z) for configuration c.
    virtual const uint32_t* IspConfigurationParamGet(uint16_t) { return mIspConfig; }

    uint8_t ChannelKind() const { return mChannelKind; }
    uint32_t AEDefaultsLoaded() const { return mAEDefaultsLoaded; }
    uint16_t CurvePoints() const { return mCurveCount; }
    bool CustomCurveEnabled() const { return mCustomCurve != 0; }

protected:
    // A subclass's creation: the default set marker and its own AE tables
    // (typed 0..5 in kTypedOrder, entries 0..4 for 0, 1, 4, 6, 10).
    void AEDefaultsMark(uint32_t set) { mAEDefaultsLoaded = set; }
    void AETypedSet(uint32_t i, const sAETableDescr& d) {
        if (i < 6) mTyped[i] = d;
    }
    void AEEntrySet(uint32_t i, const sAETableDescr& d) {
        if (i < 5) mEntries[i] = d;
    }

    // The sensor's own tables set these (a subclass's constructor).
    uint32_t mIspConfig[3] = {};
    uint32_t mAETablesTuned;
    sHDRShadowTuning mHdrShadow;
    sTuningInfo mInfo;

private:
    void LoadAETablesDefaultWide();
    void LoadHdrShadowDefault(uint8_t kind);
    void CurveCountSet(uint32_t value);
    void FreeCurve();

    uint16_t mCurveCount;
    uint16_t mWriteIndex, mReadIndex;
    uint16_t* mGains;
    int16_t* mOffsets;
    uint8_t mCustomCurve;
    CImageSensor* mImageSensor;
    uint8_t mChannelKind;
    uint32_t mAEDefaultsLoaded;
    sAETableDescr mTyped[6];
    sAETableDescr mEntries[5];
    uint32_t mWord;
    float mSifr[4];
};

// The default AE table sets of the four channel kinds.
namespace tuning_defaults {
// Typed descriptors for types 3, 5, 2, 6, 4, 14 and entry descriptors for
// entries 0, 1, 4 (and 5), 6, 10; a set lists only what it changes.
struct sAESet {
    const sAETableDescr* typed[6];
    const sAETableDescr* entries[5];
};
extern const sAESet kWide, kTele, kFront, kSuperWide;
extern const sAETableEntry kEntry10Fixed[2];
inline constexpr uint8_t kTypedOrder[6] = {3, 5, 2, 6, 4, 14};
}  // namespace tuning_defaults
