// CLSC and CLSC2: a channel's lens-shading filter. Each message the
// capture posts on "ICLSCOut" (the frame's record and the result it holds)
// is answered on "LSCOut" by one result record of "LSCPool": the gain
// grids of the host's calibration for the current crop, their strength
// modulated by the scene's brightness and lux (held over a flash frame and
// the two after it), adapted to the colour temperature, and laid out for
// the lens-shading block. CLSC2 adds the thumbnail analysis of the
// second-generation adaptive engine on its second input.
//
// The host's full-image calibration and the modulation tables are copied
// into the filter when they arrive: nothing is read from the sender's
// memory once its command has run.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "camera/foundation/filters3a/filter_bases.h"
#include "camera/frame/lsc/adaptive_ls2.h"
#include "camera/frame/lsc/lens_shading.h"

struct sMetaData;

namespace lscf {

using lsc::sALS2state;
using lsc::sLensShadingProfile;
using lsc::uLensShadingConfiguration;

// The state that travels in every result (108 bytes).
struct sLscState {
    uint32_t alsActive, cct, modulationEnabled, reserved, brightnessIndex, strength, luxFactor, modulationSuspended;
    sALS2state als2;
    uint8_t splitting, spare[3];
    uint32_t normSelect;
};
static_assert(sizeof(sLscState) == 108);

// The result record of one pool buffer (157,120 bytes). The base
// configuration lies at 110,704, where the statistics pipe reads it.
inline constexpr uint32_t kTableBytes = 36864, kRecordBytes = 157120;
struct sLensShadingMeta {
    uint16_t table[2][kTableBytes / 2];
    sLensShadingProfile baseProfile;
    uLensShadingConfiguration baseConfig;
    sLensShadingProfile adjustedProfile;
    uLensShadingConfiguration adjustedConfig;
    sLscState state;
    uint32_t settingCounter;
    uint8_t gridChanged, spare[3];
    uint32_t crop[4];
    uint32_t als2Gain[2];  // 4.12, written by the capture
    uint16_t norm[(kRecordBytes - 4 - 2 * kTableBytes - 2 * sizeof(sLensShadingProfile) -
                   2 * sizeof(uLensShadingConfiguration) - sizeof(sLscState) - 32) /
                  2];
    uint32_t normType;
};
static_assert(offsetof(sLensShadingMeta, baseConfig) == 110704);
static_assert(sizeof(sLensShadingMeta) == kRecordBytes && offsetof(sLensShadingMeta, normType) == kRecordBytes - 4);

// A host metadata lens-shading section's words of a result's state, where
// a raw frame's reprocessing reads them back (CLSC::ConfigLSC): ALS active
// and CCT at 60, modulation at 76, the index (16-bit) at 80, the strength
// at 84, the suspend at 88, splitting at 178, the ALS2 state at 208 with
// its method at 272, the normalisation at 344. A section shorter than
// kHostSectionBytes is left.
inline constexpr size_t kHostSectionBytes = 348;
inline void HostSectionWrite(const sLscState& st, uint8_t* s, size_t bytes) {
    if (!s || bytes < kHostSectionBytes) return;
    auto put32 = [s](size_t at, uint32_t v) { memcpy(s + at, &v, sizeof v); };
    put32(60, st.alsActive);
    put32(64, st.cct);
    put32(76, st.modulationEnabled);
    const uint16_t index = static_cast<uint16_t>(st.brightnessIndex);
    memcpy(s + 80, &index, sizeof index);
    put32(84, st.strength);
    put32(88, st.modulationSuspended);
    s[178] = st.splitting;
    memcpy(s + 208, &st.als2, 64);
    put32(272, st.als2.method);
    put32(344, st.normSelect);
}

struct sLSCModulationTable {
    uint32_t count, smoothing;
    uint32_t index[3];   // descending
    uint32_t weight[3];  // 8.8
};
struct sLSCLuxModulationTable {
    uint32_t count;  // 0: no lux modulation
    float lux[3];    // ascending
    float factor[3];
};

// What the filter takes of a frame.
struct sLsConfigMeta {
    uint16_t gain1, gain2, gain3, lux;
    uint32_t brightness;
    uint16_t cctPermission, spare;
    uint8_t flash;
    uint32_t crop[4];
};

inline constexpr uint32_t kPropManual = 768, kPropEnds = 769, kPropEndWeights = 770, kPropDebug = 771,
                          kPropSplitting = 772, kPropNormSelect = 773;
inline constexpr uint32_t kMaxIndex = 110, kFullStrength = 256, kFlashHold = 3, kStartCct = 4000;

enum eLscOp : uint32_t {
    kOpFullImage = 6,
    kOpCropped = 7,
    kOpEnable = 8,
    kOpEnableGet = 9,
    kOpMode = 10,
    kOpModeGet = 11,
    kOpAlsEnable = 12,
    kOpAlsEnableGet = 13,
    kOpCctTable = 14,
    kOpAlsOperationMode = 15,
    kOpPolySet = 16,
    kOpManualCct = 17,
    kOpCctFilter = 18,
    kOpCctThreshold = 19,
    kOpCctSpeed = 20,
    kOpPolyGet = 21,
    kOpTestPattern = 22,
    kOpCctLimits = 23,
    kOpAlsSuspend = 24,
    kOpModulationTables = 25,
    kOpRawReprocess = 26,
    kOpModulationEnable = 27,
    kOpPriority = 28,
    kOpModulationSuspend = 29,
    kOpSplitting = 30,
    kOpNormSelect = 31,
    kOpFastMode = 32,
    kOpFlashLsc = 33,
    kOpAls2Profiles = 34,
};

class CLSC : public CAFilterBase {
public:
    static constexpr unsigned long kInputs = 2, kOutputs = 1, kPools = 1, kInCapture = 0, kInStats = 1;
    static constexpr int kPostMs = 1000;

    CLSC(const char* name, CObject* parent, int priority, unsigned long channel);
    ~CLSC() override;
    void Info() const override;

    int LSParamsFullImageSet(const lsc::sCIspCmdCorvaneChLSCConfigure* config);
    int LSParamsCroppedImageSet(const lsc::sLSParamsCropped* params, bool immediate);
    int LensShadingEnableSet(bool on, bool immediate);
    int LensShadingEnableGet(bool* on);
    int LensShadingModeSet(uint32_t mode, bool immediate);
    int ALSEnableSet(bool on, uint32_t method, bool immediate);
    int ALSEnableGet(bool* on);
    int ALSCCTTableSet(uint8_t count, const uint32_t* ccts, bool immediate);
    int ALSCOperationModeSet(uint32_t mode, bool immediate);
    int ALSPolynomialTableSet(uint8_t index, uint8_t count, uint32_t value, const int64_t* coeffs, bool immediate);
    int ALSPolynomialTableGet(uint8_t index, uint8_t* count, uint32_t* value, int64_t* coeffs);
    int ALSManualCCTSet(uint32_t manual, uint32_t cct, bool immediate);
    int ALSCCTFilterSet(uint32_t filter, bool immediate);
    int ALSCCTThresholdSet(uint32_t threshold, bool immediate);
    int ALSCCTConvSpeedSet(uint32_t speed, uint32_t scale, bool immediate);
    int ALSTestPatternSet(uint32_t pattern, bool immediate);
    int ALSCCTLimitSet(uint32_t low, uint32_t high, bool immediate);
    int ALSSuspend(bool immediate);
    int ALSResume(bool immediate);  // does not wait
    int LensShadingModulationTableSet(const sLSCModulationTable* table, const sLSCLuxModulationTable* lux, bool);
    int ConfigRawReprocessLSC(CBuffer* meta, CBuffer* rawMeta, CBuffer* result, bool immediate);
    int LSCModulationEnableSet(bool on, bool immediate);
    int PrioritySet(uint8_t priority);
    int LSCModulationSuspendSet(bool suspend, bool immediate);
    int ALSFastmodeEnable(bool on, bool immediate);
    int FlashLSCEnable(bool on, bool immediate);
    virtual int ALS2ProfileSet(const uint8_t*, unsigned long) { return 0; }
    // Ids past 768-773 leave the value as the caller gave it.
    int PropertyRead(unsigned id, unsigned* value) override;

    // Strength of a brightness index by the brightness table, 8.8.
    uint32_t ComputeModulationWeight(uint32_t index) const;
    const sLscState& State() const { return mState; }
    uint32_t SettingCounter() const { return mCounter; }
    uint8_t FlashHold() const { return mFlashHold; }
    bool CroppedReceived() const { return mCroppedReceived; }

protected:
    void Initialization();
    void Started() override;
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    bool Handles(unsigned long op) const override { return op <= kOpFlashLsc && op != filters3a::kOpProcessFreq; }
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override;
    int Post(uint32_t op, void* args, unsigned long bytes, bool immediate);
    void ProcessLSC(const sLsConfigMeta& c, const sLensShadingMeta* previous, const uint64_t* trailer, bool raw);
    void GenerateLS4CroppedImage(const lsc::sLSParamsCropped& params);
    void ConfigLSC(CBuffer* meta, CBuffer* rawMeta, CBuffer* result);
    static sLsConfigMeta ConfigOf(const sMetaData& m);

    lsc::CLensShadingZoro* mGen = nullptr;
    lsc::CAdaptiveLS2* mAls = nullptr;
    unsigned long mChannel;
    // What the second-generation analysis measured (884 cells each).
    float mRedRatio[lsc::kAls2ThumbCells] = {}, mBlueRatio[lsc::kAls2ThumbCells] = {};
    uint8_t mRedMask[lsc::kAls2ThumbCells] = {}, mBlueMask[lsc::kAls2ThumbCells] = {};
    float mMeanRed = 1.0f, mMeanBlue = 1.0f;
    uint16_t mThumbWidth = 0, mThumbHeight = 0;

private:
    void Property(bool write, uint32_t id, uint32_t* value);
    void HandleEngine(unsigned long op, uint8_t* args);
    int HandleTables(const uint8_t* args);
    void ApplyAdaptive(bool raw, sLensShadingMeta* r, uint32_t cct, bool changed);
    // One frame's shading choice (ProcessLSC's steps).
    struct sModulation {
        uint32_t alsActive, brightnessIndex, strength;
    };
    sModulation ModulationOf(const sLsConfigMeta& c, const uint64_t* trailer, bool raw, float totalGain);
    uint32_t SmoothedBrightnessIndex(uint32_t last, uint32_t target) const;
    float LuxTableFactor(float lux) const;
    uint32_t LuxLimitedStrength(uint32_t strength, float lux);
    void PrintBrightness(const sLsConfigMeta& c, float totalGain, const sModulation& m) const;
    uint32_t RegenerateProfiles(const sLsConfigMeta& c, const sModulation& m);
    uint32_t KeepProfiles(const sLensShadingMeta* previous);
    void StateTake(const sModulation& m, uint32_t cct, bool raw);
    sLscState FreshState();
    CBuffer* TakeRecord();
    void PostRecord(CBuffer* b);
    void PostEmpty();

    lsc::sCIspCmdCorvaneChLSCConfigure* mConfig = nullptr;  // the host's, copied
    bool mConfigPresent = false;
    lsc::sLSParamsCropped mCropped{};
    bool mCroppedReceived = false;
    bool mEnabled = false, mModeIs1 = false, mModEnabled = true, mModSuspended = false;
    uint32_t mMode = 0;
    bool mSplitting = false, mSplittingChanged = false, mNormChanged = false, mForce = true;
    uint32_t mNormSelect = 0;
    sLSCModulationTable mTable{};
    sLSCLuxModulationTable mLuxTable{};
    bool mHasTable = false, mHasLuxTable = false;
    uint32_t mEnds[4] = {kMaxIndex, 0, kFullStrength, kFullStrength};
    uint32_t mManual = kFullStrength;
    bool mManualActive = false;
    uint32_t mDebug = 0;
    uint8_t mFlashHold = 0;
    sLscState mState{};
    uint32_t mCounter = 0;
    lsc::sLensShadingMeta* mWork = nullptr;  // the generator's layout, copied into each record
    uint16_t* mNormScratch = nullptr;
};

class CLSC2 : public CLSC {
public:
    static constexpr unsigned long kStackWords = 1792;

    CLSC2(const char* name, CObject* parent, int priority, unsigned long channel);
    ~CLSC2() override;
    int ALS2ProfileSet(const uint8_t* profiles, unsigned long bytes) override;

    float MeanRed() const { return mMeanRed; }
    float MeanBlue() const { return mMeanBlue; }
    const float* RedRatios() const { return mRedRatio; }
    const uint8_t* RedMask() const { return mRedMask; }
    lsc::CAdaptiveLS2& Engine() { return *mAls; }

protected:
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    bool Handles(unsigned long op) const override { return op == kOpAls2Profiles || CLSC::Handles(op); }
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override;

private:
    void Thumbnail(unsigned long count, CBuffer** b);
};

}  // namespace lscf
