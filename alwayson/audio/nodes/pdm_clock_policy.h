// Which clock the microphones run from: a high-power configuration wins
// over the low-power one, and the low-power one runs from the crystal
// while the host is awake. The clock is counted; its frequency stays put
// while anyone uses it.
#pragma once
#include <stdint.h>

#include "alwayson/audio/framework/af_status.h"

namespace af {

constexpr uint32_t kPdmClockOff = fourcc("off ");
constexpr uint32_t kPdmClockCrystal = fourcc("xi0 ");

// The hardware side the policy drives.
class PdmClockHooks {
public:
    virtual ~PdmClockHooks() = default;
    virtual uint32_t doCfgClk(uint32_t source, uint64_t hz) = 0;
    virtual uint32_t doEnableClk(bool enable) = 0;
};

class PdmClockPolicy {
public:
    enum Slot { kLowPower = 0, kHighPower = 1 };
    struct ClockCfg {
        uint32_t source = kPdmClockOff;
        uint64_t hz = 0;
    };

    PdmClockPolicy(PdmClockHooks& hooks, uint32_t nodeId) : hooks_(hooks), nodeId_(nodeId) {}

    ClockCfg effective() const;
    uint32_t setClkCfg(Slot slot, uint32_t source, uint64_t hz);
    uint32_t setApPowerState(bool awake);
    // `nowUs`: hub time, kept from the first enable for the settle discard.
    uint32_t enableClk(bool enable, uint64_t nowUs);

    const ClockCfg& current() const { return current_; }
    uint32_t enableCount() const { return enableCount_; }
    uint64_t enableTimeUs() const { return enableTimeUs_; }
    bool apAwake() const { return apAwake_; }

private:
    uint32_t apply(const ClockCfg& cfg);
    uint32_t reapply();

    PdmClockHooks& hooks_;
    uint32_t nodeId_;
    bool apAwake_ = true;
    ClockCfg slots_[2];
    ClockCfg current_;
    uint32_t enableCount_ = 0;
    uint64_t enableTimeUs_ = 0;
};

}  // namespace af
