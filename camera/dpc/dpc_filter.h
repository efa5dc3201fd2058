// CDPCCorvane, CDPCCorvaneRilo, CDPCCorvaneSarn: a channel's defect-pixel
// parameter filter as far as it is built: the host's and the controller's
// stored parameters (static defect table, low-light lux, property 1152,
// the overrides and correction mode the older processing would read) and
// this generation's settings of a frame (FrameSettings). The frame path
// through the filter's own task is not built yet: until it is, the filter
// keeps the image flow's bindings as its stand-in did and notes the
// requests it is given.
//
// The static defect table holds at most the output list's 513 entries: a
// longer one (the sensor's 600-entry form) is refused with a line and the
// table held before stays.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/dpc/dpc_settings.h"
#include "camera/flow/standins/flow_standin.h"

class CDPCCorvane : public CFlowStandin {
public:
    static constexpr uint32_t kProperty1152 = 1152;
    static constexpr uint16_t kInitialLowLightLux = 5;
    static constexpr int32_t kNoFrame = -1, kNoFrameCount = -2;

    CDPCCorvane(const char* name, CObject* parent) : CFlowStandin(name, parent, 8) {}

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
    uint8_t CorrectionMode() const { return mCorrectionMode; }

protected:
    uint32_t mTable[dpc::kListSlots] = {};
    uint32_t mDefects = 0;
    uint16_t mLowLightLux = kInitialLowLightLux;
    bool mLowLight = false, mProperty1152 = false, mStarted = false;
    int32_t mFrame = kNoFrame;

private:
    static constexpr const char* kThresholds[4] = {"DynThreshold0Override", "DynThreshold1Override",
                                                   "DespThreshold0Override", "DespThreshold1Override"};
    static constexpr const char* kLimits[3] = {"MaxCornerOverride", "MaxEdgeOverride", "MaxCenterOverride"};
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
};

class CDPCCorvaneSarn : public CDPCCorvaneRilo {
public:
    template <typename... Args>
    CDPCCorvaneSarn(const char* name, CObject* parent, Args...) : CDPCCorvaneRilo(name, parent) {}
};
