#include "alwayson/audio/nodes/pdm_clock_policy.h"

namespace af {

PdmClockPolicy::ClockCfg PdmClockPolicy::effective() const {
    const ClockCfg& high = slots_[kHighPower];
    const ClockCfg& low = slots_[kLowPower];
    if (high.source != kPdmClockOff) return high;
    if (low.source == kPdmClockOff) return {};
    if (apAwake_) return {kPdmClockCrystal, low.hz};
    return low;
}

uint32_t PdmClockPolicy::apply(const ClockCfg& cfg) {
    if (cfg.source == current_.source && cfg.hz == current_.hz) return kOk;
    logLine(__FILE__, __LINE__, "PDMDev<%c%c%c%c> %c%c%c%c->%c%c%c%c, %llu->%llu AP state %d", AF_FOURCC_ARGS(nodeId_),
            AF_FOURCC_ARGS(current_.source), AF_FOURCC_ARGS(cfg.source), (unsigned long long)current_.hz,
            (unsigned long long)cfg.hz, apAwake_ ? 1 : 0);
    if (uint32_t status = hooks_.doCfgClk(cfg.source, cfg.hz))
        return AF_COND_FAIL(mPdmClk->_doCfgClk(inCfg.mSrc, inCfg.mFreq), status);
    current_ = cfg;
    return kOk;
}

uint32_t PdmClockPolicy::reapply() {
    ClockCfg cfg = effective();
    if (enableCount_ > 0 && cfg.hz != current_.hz)
        return AF_COND_FAIL(!((mEnableCount > 0) && (cfg.mFreq != mCurrentClkCfg.mFreq)), kUnsupported);
    return apply(cfg);
}

uint32_t PdmClockPolicy::setClkCfg(Slot slot, uint32_t source, uint64_t hz) {
    slots_[slot] = {source, hz};
    return reapply();
}

uint32_t PdmClockPolicy::setApPowerState(bool awake) {
    apAwake_ = awake;
    return reapply();
}

uint32_t PdmClockPolicy::enableClk(bool enable, uint64_t nowUs) {
    if (!enable) {
        if (enableCount_ == 0) return kOk;
        if (--enableCount_ != 0) return kOk;
        if (uint32_t status = hooks_.doEnableClk(false)) {
            ++enableCount_;  // still running: its users still count
            return AF_COND_FAIL(mPdmClk->_doEnableClk(false), status);
        }
        return kOk;
    }
    if (enableCount_++ != 0) return kOk;
    // A clock that failed to start counts no user, or the next enable would
    // report success over a stopped clock.
    if (uint32_t status = apply(effective())) {
        --enableCount_;
        return AF_COND_FAIL(_setClkCfg(cfg), status);
    }
    if (uint32_t status = hooks_.doEnableClk(true)) {
        --enableCount_;
        return AF_COND_FAIL(mPdmClk->_doEnableClk(true), status);
    }
    enableTimeUs_ = nowUs;
    return kOk;
}

}  // namespace af
