// CDPCCorvane, CDPCCorvaneRilo, CDPCCorvaneSarn: a channel's defect-pixel
// parameter filter. It keeps the host's and the controller's parameters
// (static defect table, low-light lux, property 1152, the overrides and
// correction mode the older processing would read) and, for each
// statistics record algorithm control posts on its input, posts this
// generation's settings of the frame (FrameSettings) on its output. The
// output pool is not waited on: a frame finding it empty posts nothing,
// with a line.
//
// The static defect table holds at most the output list's 513 entries: a
// longer one (the sensor's 600-entry form) is refused with a line and the
// table held before stays. It is copied on the filter's task between
// frames, the caller waiting; the other setters store single values.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/dpc/dpc_settings.h"
#include "framework/active/io_object.h"

class CDPCCorvane : public CFilter {
public:
    static constexpr uint32_t kProperty1152 = 1152;
    static constexpr uint16_t kInitialLowLightLux = 5;
    static constexpr int32_t kNoFrame = -1, kNoFrameCount = -2;
    static constexpr unsigned long kStackWords = 1280;

    CDPCCorvane(const char* name, CObject* parent, int priority, uint64_t channel);
    ~CDPCCorvane() override;

    int LowLightLuxSet(uint32_t lux, bool on);
    // `bytes` of 32-bit entries; -1 and nothing stored past 513 entries.
    int StaticDefectsTableSet(const void* table, uint32_t bytes);
    int PropertyWrite(uint32_t id, uint32_t value);
    int PropertyRead(uint32_t id, uint32_t* value) const;
    int CtrlValueOverride(int32_t value, bool on);
    int MaxDynCountOverride(uint32_t count, bool on);
    int ThresholdOverride(uint32_t which, const uint16_t t[4], bool on);
    int LimitOverride(uint32_t which, const uint8_t v[5]);
    int CorrectionModeSet(uint8_t mode);
    int FilterStart();
    int FilterStop();

    uint32_t DefectCount() const { return mDefects; }
    uint16_t LowLightLux() const { return mLowLightLux; }
    bool LowLight() const { return mLowLight; }
    uint8_t CorrectionMode() const { return mCorrectionMode; }
    bool FilterStarted() const { return mStarted; }
    uint16_t Threshold(uint32_t which, uint32_t colour) const { return mThreshold[which & 3][colour & 3]; }
    uint8_t Limit(uint32_t which, uint32_t i) const { return mLimit[which % 3][i % 5]; }
    uint32_t Posted() const { return mPosted; }

protected:
    static constexpr int32_t kOpStaticTable = 3;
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

private:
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
    using CDPCCorvane::CDPCCorvane;
    // One frame's output from its statistics record: the stored defects,
    // the thresholds from the noise at the five knees and the tuning's
    // modes (for the thresholds' and the kernels' gains), the kernels, the
    // control words. -1 and nothing written for a record too short.
    int FrameSettings(const uint8_t* record, size_t bytes, const uint32_t knees[dpc::kKnees], uint8_t thresholdMode,
                      uint8_t kernelMode, dpc::sOutput* out);

protected:
    void FrameProcess(CBuffer* record) override;

private:
    CBuffer* TakeOutput();
    uint32_t mSequence = 0;
};

class CDPCCorvaneSarn : public CDPCCorvaneRilo {
public:
    CDPCCorvaneSarn(const char* name, CObject* parent, int priority = 60, uint64_t channel = 0)
        : CDPCCorvaneRilo(name, parent, priority, channel) {}
};
