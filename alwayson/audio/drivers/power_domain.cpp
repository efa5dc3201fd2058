/*
 * Drives power manager domains and the PDM clock gate through register fields that are written and
 * then polled until the hardware has followed. A domain has separate power and clock counts
 * sharing one level field, so each side checks the other's state before lowering it. Both sides
 * also take power enables on the dependent domains, raising them before the domain and releasing
 * them after it.
 */
#include "alwayson/audio/drivers/power_domain.h"

#include "ziv/power.h"
#include "ziv/thread.h"

namespace af {

namespace {
// Bits 0-3 request a level and bits 4-7 report the one reached; bit 31 holds the domain in reset.
constexpr uint32_t kManualMask = 0xF, kActualMask = 0xF0, kResetMask = 1u << 31;
}  // namespace

// A pulse must last its time: no nap may stretch or skip it.
void sleepNoNap(int64_t microseconds) {
    ZIV_power_prevent_nap(true);
    ZIV_scheduler_pause(microseconds);
    ZIV_power_prevent_nap(false);
}

uint32_t PowerDomain::init() {
    // The list must be null exactly when the count is zero: a null list with count 2 fails, and so
    // does a real list with count 0.
    if (!domains_ != (count_ == 0)) return AF_COND_FAIL(domain list and count differ, kBadArgument);
    for (uint32_t i = 0; i < count_; ++i)
        if (!domains_[i]) return AF_NULL_FAIL("mDomainList[i]", kBadArgument);
    return kOk;
}

// Returns success only once the reported level matches. For kClocksOnly it writes 4 and waits for
// 0x40 under the mask.
uint32_t PowerDomain::setPSLevel(uint32_t level) {
    if (uint32_t status = regs_.changeBits(offset_, kManualMask, level))
        return AF_COND_FAIL(
            (mPMGR.changeRegBits<uint32_t>(mOffset, PMGR_PS_MANUAL_PS_UMASK, PMGR_PS_MANUAL_PS_INSRT(lvl))), status);
    if (uint32_t status = regs_.pollForValue(offset_, kActualMask, level << 4))
        return AF_COND_FAIL(
            (mPMGR.pollForValue<uint32_t>(mOffset, PMGR_PS_ACTUAL_PS_UMASK, PMGR_PS_ACTUAL_PS_INSRT(lvl))), status);
    return kOk;
}

uint32_t PowerDomain::setPowerEnable(bool on) {
    // Losing the last power user does not stop clocks still in use: with one clock user the level
    // drops to 4, not 0.
    return setPSLevel(on ? kPowered : clockCount_.count() != 0 ? kClocksOnly : kOff);
}

uint32_t PowerDomain::setClockEnable(bool on) {
    // Full power already covers the clocks, and lowering the level here would take it from the
    // power users.
    if (powered_) return kOk;
    return setPSLevel(on ? kClocksOnly : kOff);
}

uint32_t PowerDomain::enableDependents(bool on) {
    // Dependents get a power enable even when this domain only needs clocks. Power and clock sides
    // each hold their own, so releasing one does not drop a dependent the other still needs.
    for (uint32_t i = 0; i < count_; ++i)
        if (uint32_t status = domains_[i]->enable(on)) return AF_COND_FAIL(mDomainList[i]->enable(inEnable), status);
    return kOk;
}

uint32_t PowerDomain::performPowerEnable(bool on) {
    if (!on) {
        if (uint32_t status = setPowerEnable(false)) return AF_COND_FAIL(_setPowerEnable(false), status);
        // Cleared only after the level has changed, because setClockEnable relies on it to decide
        // whether it may write the level.
        powered_ = false;
    }
    if (uint32_t status = enableDependents(on)) return status;
    if (on) {
        if (uint32_t status = setPowerEnable(true)) return AF_COND_FAIL(_setPowerEnable(true), status);
        powered_ = true;
    }
    return kOk;
}

uint32_t PowerDomain::performClockEnable(bool on) {
    if (!on)
        if (uint32_t status = setClockEnable(false)) return AF_COND_FAIL(_setClockEnable(false), status);
    if (uint32_t status = enableDependents(on)) return status;
    if (on)
        if (uint32_t status = setClockEnable(true)) return AF_COND_FAIL(_setClockEnable(true), status);
    return kOk;
}

uint32_t PowerDomain::pulseReset() {
    if (uint32_t status = regs_.changeBits(offset_, kResetMask, kResetMask))
        return AF_COND_FAIL((mPMGR.changeRegBits<uint32_t>(mOffset, PMGR_PS_RESET_UMASK, PMGR_PS_RESET_INSRT(true))),
                            status);
    // The reset bit stays set for at least this microsecond before it is cleared.
    sleepNoNap(1);
    if (uint32_t status = regs_.changeBits(offset_, kResetMask, 0))
        return AF_COND_FAIL((mPMGR.changeRegBits<uint32_t>(mOffset, PMGR_PS_RESET_UMASK, PMGR_PS_RESET_INSRT(false))),
                            status);
    return kOk;
}

uint32_t PowerDomain::reset() {
    // A domain held only by its clocks counts as unpowered here: it rises to level 15 for the
    // pulse and returns to 4 afterwards.
    bool wasPowered = powered_;
    if (!wasPowered)
        if (uint32_t status = enable(true)) return status;
    uint32_t status = pulseReset();
    // The power taken for the pulse is given back even when the pulse
    // failed, or the domain would stay on with no user.
    if (!wasPowered)
        if (uint32_t off = enable(false); status == kOk) status = off;
    // An error from the pulse takes precedence over one from switching the power off.
    return status;
}

// Bit 0 is the request and bit 1 stays set while the change is pending. Both directions wait for
// it to clear, so the gate has settled when this returns kOk.
uint32_t PdmClockGate::setEnable(bool on) {
    if (uint32_t status = regs_.changeBits(kOffset, 1u, on ? 1u : 0u))
        return AF_COND_FAIL(
            (mGlobal.changeRegBits<uint32_t>(RADEZ_GLOBAL_RADEZ_AUDIO_CFG_PDM_CLK_ENABLE_OFFSET,
                                             RADEZ_GLOBAL_RADEZ_AUDIO_CFG_PDM_CLK_ENABLE_ENABLE_UMASK, inEnable)),
            status);
    if (uint32_t status = regs_.pollForValue(kOffset, 2u, 0))
        return AF_COND_FAIL(
            (mGlobal.pollForValue<uint32_t>(RADEZ_GLOBAL_RADEZ_AUDIO_CFG_PDM_CLK_ENABLE_OFFSET,
                                            RADEZ_GLOBAL_RADEZ_AUDIO_CFG_PDM_CLK_ENABLE_PENDING_UMASK, 0)),
            status);
    return kOk;
}

}  // namespace af
