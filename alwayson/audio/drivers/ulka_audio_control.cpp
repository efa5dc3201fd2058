#include "alwayson/audio/drivers/ulka_audio_control.h"

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

namespace {

struct Transition {
    uint32_t event, from, to;
};
using C = UlkaAudioControlZ5540;
constexpr Transition kTable[] = {
    {C::kConfigure, C::kReset, C::kConfigured},
    {C::kEnable, C::kConfigured, C::kEnabled},
    {C::kEnable, C::kConfiguredSync, C::kEnabledSync},
    {C::kEnableSyncClocks, C::kEnabled, C::kEnabledSync},
    {C::kEnableSyncClocks, C::kConfigured, C::kConfiguredSync},
    {C::kDisable, C::kEnabled, C::kConfigured},
    {C::kDisable, C::kEnabledSync, C::kConfiguredSync},
    {C::kDisableSyncClocks, C::kEnabledSync, C::kEnabled},
    {C::kDisableSyncClocks, C::kConfiguredSync, C::kConfigured},
    {C::kResetEvent, C::kConfigured, C::kReset},
};

}  // namespace

uint32_t UlkaAudioControlZ5540::nextState(uint32_t state, uint32_t event, uint32_t* next) {
    for (const Transition& t : kTable)
        if (t.event == event && t.from == state) {
            *next = t.to;
            return kOk;
        }
    return kNotFound;
}

// The state moves only once every step of a transition succeeded, so a
// failed configure can be tried again from where it was.
uint32_t UlkaAudioControlZ5540::configure(const UlkaAudioControlConfig* config) {
    GuardLock guard(lock());
    uint32_t next = 0;
    if (uint32_t status = nextState(mState, kConfigure, &next))
        return DRV_EXPR("_getNextState(mState, kConfigure, nextState)", status);
    if (!config) return DRV_NULL("inConfig", kBadArgument);
    uint32_t status = mULKA.enable(true);
    if (status) return DRV_EXPR("mULKA.enable(true)", status);
    if ((status = mULKA.setMaxHeapSize(config->maxHeapSize)) ||
        (status = mULKA.loadFirmware(config->firmwareData, config->firmwareLength))) {
        mULKA.enable(false);
        return DRV_EXPR("mULKA.loadFirmware(inConfig->_firmwareData, inConfig->_firmwareLength)", status);
    }
    mState = next;
    return kOk;
}

uint32_t UlkaAudioControlZ5540::stateEnable(bool on) {
    uint32_t next = 0;
    if (uint32_t status = nextState(mState, on ? kEnable : kDisable, &next))
        return DRV_EXPR("_getNextState(mState, inEnable ? kEnable : kDisable, nextState)", status);
    mState = next;
    return kOk;
}

uint32_t UlkaAudioControlZ5540::stateEnableSyncClocks(bool on) {
    uint32_t next = 0;
    if (uint32_t status = nextState(mState, on ? kEnableSyncClocks : kDisableSyncClocks, &next))
        return DRV_EXPR("_getNextState(mState, inEnable ? kEnableSyncClocks : kDisableSyncClocks, nextState)", status);
    mState = next;
    return kOk;
}

uint32_t UlkaAudioControlZ5540::enable(bool on) {
    GuardLock guard(lock());
    if (!on) return DRV_COND("!(inEnable == false)", kBadArgument);
    return stateEnable(true);
}

uint32_t UlkaAudioControlZ5540::enableSyncClocks(bool on) {
    GuardLock guard(lock());
    if (!on) return DRV_COND("!(inEnable == false)", kBadArgument);
    return stateEnableSyncClocks(true);
}

uint32_t UlkaAudioControlZ5540::reset() {
    GuardLock guard(lock());
    if (mState == kEnabledSync || mState == kConfiguredSync) stateEnableSyncClocks(false);
    if (mState == kEnabled) stateEnable(false);
    if (mState != kConfigured) {
        logLine(__FILE__, __LINE__, "Invalid state transition");
        return kBadArgument;
    }
    uint32_t next = 0;
    if (uint32_t status = nextState(mState, kResetEvent, &next))
        return DRV_EXPR("_getNextState(mState, kReset, nextState)", status);
    if (uint32_t status = mULKA.enable(false)) return DRV_EXPR("mULKA.enable(false)", status);
    mState = next;
    return kOk;
}

}  // namespace af
