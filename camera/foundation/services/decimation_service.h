// CPipelineDecimationService "Decimation": per channel, T tables of S slot
// entries; each configured slot runs on the frames whose phase, advanced
// by the caller's step per frame over a cycle of `period` phases, crosses
// a set bit of its run mask. One table per channel is current.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

struct _sDecimationTableConfig {
    float standardFrameRate;
};

struct sDecimationSlot {
    uint16_t slot;
    uint8_t channel;
    uint8_t configured;  // 0: the slot runs on every frame
    uint32_t period;
    uint32_t runMask;
    float rate;  // period / set bits of the mask
    uint8_t restart;
    uint8_t lastResult;
    float lastStep;
    double phaseStart;
    uint32_t phasePosition;
    uint32_t hits;
    int32_t lastFrame;
};
static_assert(sizeof(sDecimationSlot) == 48);

class CPipelineDecimationService : public CObject {
public:
    static constexpr uint32_t kChannels = 6;
    static constexpr uint32_t kMaxTables = 6;

    CPipelineDecimationService(const char* name, CObject* parent, uint32_t tables, uint32_t slots);
    ~CPipelineDecimationService() override;
    int DbgLevelSet(int level) override;
    using CObject::Info;
    void Info() const override;

    bool IsSlotReadyToRun(uint32_t slot, uint32_t ch, uint32_t frame, float& rate, int& unused, float step, int& table);
    bool IsSlotReadyToRun(uint32_t slot, uint32_t ch, uint32_t frame, float& rate, int& unused, float step);
    int AddOrModifyOneConfig(uint32_t slot, uint32_t ch, uint32_t mask, uint32_t period, int& unused, int& table);
    int ChooseCurConfigTable(uint32_t ch, uint32_t table, const _sDecimationTableConfig& config);
    const float* GetCurConfigTable(uint32_t ch) const;
    int GetConfigSetting(uint32_t slot, uint32_t ch, int& unused, int& table, uint32_t* mask, uint32_t* period);

    uint32_t DebugMask() const { return mDebugMask; }
    static CPipelineDecimationService* instance;

private:
    struct sChannel {
        uint32_t currentTable;
        float standardRate[kMaxTables];
        sDecimationSlot* entries;  // tables x slots
    };
    // The entry of (table, slot) on the channel, the current table when
    // `table` is negative (written back); null when any index is out of range.
    sDecimationSlot* Entry(uint32_t slot, uint32_t ch, int& table);

    uint32_t mDebugMask = 0;
    uint32_t mTables, mSlots;
    sChannel mChannel[kChannels] = {};
};
