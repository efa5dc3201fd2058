// CDPCCorvane, CDPCCorvaneRilo, CDPCCorvaneSarn: a channel's defect-pixel
// parameter filter. It keeps the host's and the controller's parameters
// (static defect table, low-light lux, property 1152, the overrides and
// correction mode the older processing would read) and, for each
// statistics record algorithm control posts on its input, posts this
// generation's settings of the frame (FrameSettings) on its output. The
// output pool is not waited on: a frame finding it empty posts nothing,
// with a line.
//
// Every command runs on the filter's task (between frames), the facades
// waiting for it: ids 1 to 25 but 7, each record a status word the task
// fills (0 or -1) and then the command's arguments, a reply written over
// them. A record too short for its id, an id outside the table or an
// argument out of range answers -1 with nothing stored.
//
// The static defect table holds at most the output list's 513 entries: a
// longer one (the sensor's 600-entry form) is refused with a line and the
// table held before stays.
//
// Each class keeps its objects by channel (0-5) in its own table, filled
// by its constructor and cleared by its destructor, so that no entry
// outlives its filter; a channel past 5 has no entry.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/dpc/dpc_settings.h"
#include "framework/active/io_object.h"

struct sMetaData;
struct sRawProcDPCRiloSettings;

class CDPCCorvane : public CFilter {
public:
    static constexpr uint32_t kProperty1152 = 1152;
    static constexpr uint16_t kInitialLowLightLux = 5;
    static constexpr int32_t kNoFrame = -1, kNoFrameCount = -2;
    static constexpr unsigned long kStackWords = 1280;
    static constexpr uint32_t kCommands = 25, kCaptureInfoBytes = 8, kKnobTableBytes = 36, kNoiseModelBytes = 16;
    static constexpr uint32_t kCoeffs = 32, kCoeffSets = 3;
    static constexpr uint16_t kInitialGainCaps[2] = {0x800, 0x200};
    static constexpr uint64_t kInstances = 6;
    static CDPCCorvane* instances[kInstances];
    enum eOp : uint32_t {
        kOpCaptureInfoSet = 1,
        kOpCaptureInfoGet,
        kOpStaticTable,
        kOpLux2KnobTable,
        kOpKnob2SettingsTable,
        kOpPerFrameGet,
        kOpCtrlValue = 8,
        kOpMaxDynCount,
        kOpDynThreshold0,
        kOpDynThreshold1,
        kOpDespThreshold0,
        kOpDespThreshold1,
        kOpMaxCorner,
        kOpMaxEdge,
        kOpMaxCenter,
        kOpNoiseModel0,
        kOpNoiseModel1,
        kOpNoiseModel2,
        kOpCorrectionMode,
        kOpCoeffParam,
        kOpGainCap,
        kOpLowLightLux,
        kOpPropertyWrite,
        kOpPropertyRead
    };
    // Command 6's reply: the last frame's parameters.
    struct sPerFrame {
        uint16_t unused;
        uint16_t lux;
        uint32_t second;
        uint32_t value8, value12;
        uint16_t gain[3];
        uint16_t pad;
    };

    CDPCCorvane(const char* name, CObject* parent, int priority, uint64_t channel);
    ~CDPCCorvane() override;

    int LowLightLuxSet(uint32_t lux, bool on);
    // `bytes` of 32-bit entries; -1 and nothing stored past 513 entries.
    int StaticDefectsTableSet(const void* table, uint32_t bytes);
    int PropertyWrite(uint32_t id, uint32_t value);
    int PropertyRead(uint32_t id, uint32_t* value);
    int CtrlValueOverride(int32_t value, bool on);
    int MaxDynCountOverride(uint32_t count, bool on);
    // Dynamic 0 and 1, despeckle 0 and 1: four values and a mask (bit c
    // for colour channel c).
    int ThresholdOverride(uint32_t which, const uint16_t t[4], uint8_t mask);
    // Corner, edge, centre: four values and a mask.
    int LimitOverride(uint32_t which, const uint8_t v[5]);
    int CorrectionModeSet(uint8_t mode);
    int CaptureInfoSet(const uint8_t info[kCaptureInfoBytes]);
    int CaptureInfoGet(uint8_t info[kCaptureInfoBytes]);
    int PerFrameParamsGet(sPerFrame* out);
    // type 0 high-gain set `index` (0-2), 1 low-gain set `index`, 2 the
    // further set (index unused).
    int CoeffParamSet(uint32_t type, uint32_t index, const int16_t coeffs[kCoeffs]);
    // Any command by id: `args` of `bytes`, up to `replyBytes` of the reply
    // copied into `reply`.
    int Request(uint32_t id, const void* args, size_t bytes, void* reply = nullptr, size_t replyBytes = 0);
    int FilterStart();
    int FilterStop();

    uint32_t DefectCount() const { return mDefects; }
    uint16_t LowLightLux() const { return mLowLightLux; }
    bool LowLight() const { return mLowLight; }
    uint8_t CorrectionMode() const { return mCorrectionMode; }
    bool FilterStarted() const { return mStarted; }
    uint16_t Threshold(uint32_t which, uint32_t colour) const { return mThreshold[which & 3][colour & 3]; }
    uint8_t ThresholdMask(uint32_t which) const { return mThresholdOn[which & 3]; }
    int32_t CtrlValue() const { return mCtrlValue; }
    uint32_t MaxDynCount() const { return mMaxDyn; }
    uint16_t GainCap(uint32_t i) const { return mGainCap[i & 1]; }
    int16_t Coeff(uint32_t type, uint32_t index, uint32_t i) const;
    const uint8_t* Lux2KnobTable() const { return mLux2Knob; }
    const uint8_t* Knob2SettingsTable() const { return mKnob2Settings; }
    const uint8_t* NoiseModel() const { return mNoiseModel; }
    uint8_t Limit(uint32_t which, uint32_t i) const { return mLimit[which % 3][i % 5]; }
    uint32_t Posted() const { return mPosted; }

protected:
    struct sTableArgs {
        const void* table;
        uint32_t entries;
    };
    void Started() override;
    int CmdProcessor(unsigned long op, unsigned long length, unsigned long replyRoom, void* payload) override;
    // Frames come through the subclass's processing.
    virtual void FrameProcess(CBuffer* record) { (void)record; }
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override;
    uint64_t mChannel;
    uint32_t mPosted = 0;

    uint32_t mTable[dpc::kListSlots] = {};
    uint32_t mDefects = 0;
    uint16_t mLowLightLux = kInitialLowLightLux;
    bool mLowLight = false, mProperty1152 = false, mStarted = false;
    int32_t mFrame = kNoFrame;
    sPerFrame mPerFrame = {};

private:
    using Handler = int (CDPCCorvane::*)(const uint8_t* args, unsigned long length, uint8_t* reply);
    static const Handler kHandlers[kCommands];
    int CmdCaptureInfoSet(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdCaptureInfoGet(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdStaticDefectsTableSet(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdLux2KnobTableSet(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdKnob2SettingsTableSet(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdPerFrameParamsGet(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdCtrlValueOverride(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdMaxDynCountOverride(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdThresholdOverride(uint32_t which, const uint8_t* a, unsigned long n);
    int CmdDynThreshold0Override(const uint8_t* a, unsigned long n, uint8_t*) { return CmdThresholdOverride(0, a, n); }
    int CmdDynThreshold1Override(const uint8_t* a, unsigned long n, uint8_t*) { return CmdThresholdOverride(1, a, n); }
    int CmdDespThreshold0Override(const uint8_t* a, unsigned long n, uint8_t*) { return CmdThresholdOverride(2, a, n); }
    int CmdDespThreshold1Override(const uint8_t* a, unsigned long n, uint8_t*) { return CmdThresholdOverride(3, a, n); }
    int CmdLimitOverride(uint32_t which, const uint8_t* a, unsigned long n);
    int CmdMaxCornerOverride(const uint8_t* a, unsigned long n, uint8_t*) { return CmdLimitOverride(0, a, n); }
    int CmdMaxEdgeOverride(const uint8_t* a, unsigned long n, uint8_t*) { return CmdLimitOverride(1, a, n); }
    int CmdMaxCenterOverride(const uint8_t* a, unsigned long n, uint8_t*) { return CmdLimitOverride(2, a, n); }
    int CmdSensorNoiseModelParamSet(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdCorrectionModeSet(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdCoeffParamSet(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdGainCapSet(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdLowLightLuxSet(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdPropertyWrite(const uint8_t* a, unsigned long n, uint8_t* reply);
    int CmdPropertyRead(const uint8_t* a, unsigned long n, uint8_t* reply);

    uint8_t mCaptureInfo[kCaptureInfoBytes] = {};
    uint8_t mLux2Knob[kKnobTableBytes] = {}, mKnob2Settings[kKnobTableBytes] = {};
    uint8_t mNoiseModel[kNoiseModelBytes] = {};
    int16_t mHighGain[kCoeffSets][kCoeffs] = {}, mLowGain[kCoeffSets][kCoeffs] = {}, mFurther[kCoeffs] = {};
    uint16_t mGainCap[2] = {kInitialGainCaps[0], kInitialGainCaps[1]};
    int32_t mCtrlValue = 0;
    bool mCtrlValueOn = false, mMaxDynOn = false;
    uint32_t mMaxDyn = 0;
    uint16_t mThreshold[4][4] = {};
    uint8_t mThresholdOn[4] = {};
    uint8_t mLimit[3][5] = {};
    uint8_t mCorrectionMode = 1;
};

class CDPCCorvaneRilo : public CDPCCorvane {
public:
    static CDPCCorvaneRilo* inst[kInstances];
    CDPCCorvaneRilo(const char* name, CObject* parent, int priority, uint64_t channel);
    ~CDPCCorvaneRilo() override;
    // One frame's output from its statistics record: the stored defects,
    // the thresholds from the noise at the five knees and the tuning's
    // modes (for the thresholds' and the kernels' gains), the kernels, the
    // control words. -1 and nothing written for a record too short.
    int FrameSettings(const uint8_t* record, size_t bytes, const uint32_t knees[dpc::kKnees], uint8_t thresholdMode,
                      uint8_t kernelMode, dpc::sOutput* out);
    // The noise at the five knees from the channel's model at the frame's
    // analog gain (none: no noise) and the modes from its sensor tuning,
    // the thresholds' at the third gain and the kernels' at it doubled for
    // a pattern (0 without a tuning).
    static void FrameTuning(uint64_t channel, const dpc::sFrame& f, uint32_t knees[dpc::kKnees], uint8_t* thresholdMode,
                            uint8_t* kernelMode);
    // The settings the block set-up writes on a frame: the camera's latest
    // output while it previews (`held`), else worked out from the frame's
    // own gains, light and white balance with the camera's low-light lux
    // and stored table (the defaults without a filter) and the frame's
    // `staticCount` table entries. Property 1152 gates only the filter's
    // own output. false with nothing to write.
    static bool BlockSettings(uint64_t camera, const CBuffer* held, const sMetaData& m, uint32_t staticCount,
                              sRawProcDPCRiloSettings* out, uint32_t* control);
    // The frame's fields as the settings read them; no frame carries the
    // split-pixel pattern flag.
    static dpc::sFrame FrameOf(const sMetaData& m);

protected:
    void FrameProcess(CBuffer* record) override;

private:
    CBuffer* TakeOutput();
    uint32_t mSequence = 0;
};

class CDPCCorvaneSarn : public CDPCCorvaneRilo {
public:
    static CDPCCorvaneSarn* instSarn[kInstances];
    CDPCCorvaneSarn(const char* name, CObject* parent, int priority = 60, uint64_t channel = 0);
    ~CDPCCorvaneSarn() override;
};
