// The PDM input's counted clock and data enables. Low-power users run the
// node's own data path on the policy's clock; high-power users only move
// the microphone clock to the high-power configuration, stopping the
// low-power path around the switch when its rate differs.
#pragma once
#include <stdint.h>

#include "alwayson/audio/framework/power_state.h"
#include "alwayson/audio/nodes/pdm_clock_policy.h"
#include "alwayson/audio/nodes/pdm_settle.h"

namespace af {

class PdmDataHooks {
public:
    virtual ~PdmDataHooks() = default;
    virtual uint32_t doCfgData() = 0;
    virtual uint32_t doEnableData(bool enable) = 0;
};

// The receive channel the samples are read from.
class PdmInputHooks {
public:
    virtual ~PdmInputHooks() = default;
    virtual uint32_t bytesAvailable(uint32_t& bytes) = 0;
    virtual uint32_t readBytes(void* buffer, uint32_t& bytes) = 0;
};

struct PdmPathConfig {
    const PdmSettleTable* settle;  // null: no low-power configuration
    uint64_t lowPowerHz;
    uint32_t highPowerSource;
    uint64_t highPowerHz;
    uint32_t sampleRate;  // downstream
};

class PdmPaths {
public:
    PdmPaths(PdmClockPolicy& policy, PdmDataHooks& data, uint32_t nodeId, const PdmPathConfig& config)
        : policy_(policy), data_(data), nodeId_(nodeId), config_(config) {}

    uint32_t enableLpClk(bool on, uint64_t nowUs);
    uint32_t enableHpClk(bool on, uint64_t nowUs);
    uint32_t enableData(bool on, uint64_t nowUs);
    // A client's request moving from `from` to `to`: high-power clients
    // ('hawk', 'hpai', 'ldcm') hold the high-power clock from 'pwrd' down to
    // 'pw1 '; the others the low-power clock from 'pw1 ' and data at 'runn'.
    uint32_t clientStep(uint32_t client, AudioNodeState2 from, AudioNodeState2 to, uint64_t nowUs);
    bool lpClkEnabled() const { return lpCount_ > 0; }
    bool hpClkEnabled() const { return hpCount_ > 0; }
    bool dataEnabled() const { return dataCount_ > 0; }
    uint32_t framesToDiscard() const { return discard_; }

    // Frames ready to read, after dropping what the settle discard still
    // covers from what the channel holds.
    uint32_t framesAvailable(PdmInputHooks& input, uint32_t frameBytes);
    // Reads `frames` into `buffer`; zeros while frames remain to discard.
    uint32_t readFrames(PdmInputHooks& input, void* buffer, uint32_t frames, uint32_t frameBytes);

private:
    template <typename Action>
    uint32_t counted(int32_t& count, bool on, const char* condition, Action action);
    uint32_t enableDataNoRefCount(bool on, uint64_t nowUs);
    uint32_t setHPClkCfg(uint32_t source, uint64_t hz, uint64_t nowUs);

    PdmClockPolicy& policy_;
    PdmDataHooks& data_;
    uint32_t nodeId_;
    const PdmPathConfig& config_;
    int32_t lpCount_ = 0, hpCount_ = 0, dataCount_ = 0;
    uint32_t discard_ = 0;
};

}  // namespace af
