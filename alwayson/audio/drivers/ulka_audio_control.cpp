/*
 * Drives the DSP through its states: a public call takes the core's lock, looks up the target
 * state for its event, runs the hardware steps and only then stores the new state. An event with
 * no row for the current state is refused before hardware is touched. Configure builds up from
 * composite power to firmware to connect setup, and reset walks back down through the same table.
 * The private methods take no lock themselves, so they rely on their public callers holding it.
 */
#include "alwayson/audio/drivers/ulka_audio_control.h"

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

namespace {

struct Transition {
    uint32_t event, from, to;
};
using C = UlkaAudioControlZ5540;
// Each row reads event, from, to. Sync clocks and data flow are independent: from kConfigured,
// enabling sync then data passes through kConfiguredSync, the other order through kEnabled, and
// both end in kEnabledSync. kReset can be reached only from kConfigured, which is why reset() has
// to undo the rest first.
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

// Linear search for the one row matching both event and state. On kNotFound `*next` is left as it
// was, so callers read it only after success. They test the status as a boolean, which relies on
// kOk being zero.
uint32_t UlkaAudioControlZ5540::nextState(uint32_t state, uint32_t event, uint32_t* next) {
    for (const Transition& t : kTable)
        if (t.event == event && t.from == state) {
            *next = t.to;
            return kOk;
        }
    return kNotFound;
}

// The state moves only once every step of a transition succeeded, so a
// failed configure can be tried again from where it was: what it switched
// on is switched off again, so a retry counts no second user.
uint32_t UlkaAudioControlZ5540::configure(const UlkaAudioControlConfig* config) {
    GuardLock guard(lock());
    uint32_t next = 0;
    // Configure has a row only from kReset, so a second configure without a reset between stops
    // here, before any use count or register changes.
    if (uint32_t status = nextState(mState, kConfigure, &next))
        return DRV_EXPR("_getNextState(mState, kConfigure, nextState)", status);
    if (!config) return DRV_NULL("inConfig", kBadArgument);
    if (uint32_t status = executeConfigure(*config)) {
        DRV_EXPR("_executeConfigure(inConfig)", status);
        return DRV_EXPR("_stateConfigure(inConfig)", status);
    }
    mState = next;
    return kOk;
}

uint32_t UlkaAudioControlZ5540::executeConfigure(const UlkaAudioControlConfig& config) {
    if (mComposite)
        if (uint32_t status = mComposite->powerEnable(true))
            return DRV_EXPR("mULKAComposite->powerEnable(true)", status);
    // Each step runs only if the one before it succeeded. The core must be on before its heap
    // limit and firmware are set, and the connects are configured last. `status` holds the first
    // failure for the unwinding below.
    uint32_t status = mULKA.enable(true);
    const bool coreOn = status == kOk;
    if (status) {
        DRV_EXPR("mULKA.enable(true)", status);
    } else if ((status = mULKA.setMaxHeapSize(config.maxHeapSize))) {
        DRV_EXPR("mULKA.setMaxHeapSize(inConfig->_maxHeapSize)", status);
    } else if ((status = mULKA.loadFirmware(config.firmwareData, config.firmwareLength))) {
        DRV_EXPR("mULKA.loadFirmware(inConfig->_firmwareData, inConfig->_firmwareLength)", status);
    } else if (mComposite && (status = mComposite->setConfig(config.connectConfig, config.connectConfigSize))) {
        DRV_EXPR("mULKAComposite->setConfig(inConfig->_ulkaConnectConfig, inConfig->_ulkaConnectConfigSize)", status);
    } else if (mComposite && (status = mComposite->configure())) {
        DRV_EXPR("mULKAComposite->configure()", status);
        mComposite->clearConfig();
    }
    if (status == kOk) return kOk;
    // Undoes in reverse order, and only what was gained: a core whose enable failed is not
    // disabled, while composite power is known to be on once this point is reached. Results here
    // are not kept, so the caller sees the original failure.
    if (coreOn) mULKA.enable(false);
    if (mComposite) mComposite->powerEnable(false);
    return status;
}

// Without a composite there is no data path to switch, and only the state changes. FIFOs are
// primed after the connects are enabled, and only when switching on.
uint32_t UlkaAudioControlZ5540::executeEnable(bool on) {
    if (!mComposite) return kOk;
    if (uint32_t status = mComposite->enable(on)) return DRV_EXPR("mULKAComposite->enable(inEnable)", status);
    if (on)
        if (uint32_t status = mComposite->primeFIFO()) return DRV_EXPR("mULKAComposite->primeFIFO()", status);
    return kOk;
}

uint32_t UlkaAudioControlZ5540::executeReset() {
    if (mComposite) {
        if (uint32_t status = mComposite->powerEnable(false))
            return DRV_EXPR("mULKAComposite->powerEnable(false)", status);
        if (uint32_t status = mComposite->clearConfig()) return DRV_EXPR("mULKAComposite->clearConfig()", status);
    }
    if (uint32_t status = mULKA.enable(false)) return DRV_EXPR("mULKA.enable(false)", status);
    return kOk;
}

uint32_t UlkaAudioControlZ5540::stateEnable(bool on) {
    uint32_t next = 0;
    if (uint32_t status = nextState(mState, on ? kEnable : kDisable, &next))
        return DRV_EXPR("_getNextState(mState, inEnable ? kEnable : kDisable, nextState)", status);
    if (uint32_t status = executeEnable(on)) return DRV_EXPR("_executeEnable(inEnable)", status);
    mState = next;
    return kOk;
}

// Bookkeeping only: no register is written, but the recorded state decides which events are
// accepted next.
uint32_t UlkaAudioControlZ5540::stateEnableSyncClocks(bool on) {
    uint32_t next = 0;
    if (uint32_t status = nextState(mState, on ? kEnableSyncClocks : kDisableSyncClocks, &next))
        return DRV_EXPR("_getNextState(mState, inEnable ? kEnableSyncClocks : kDisableSyncClocks, nextState)", status);
    mState = next;
    return kOk;
}

uint32_t UlkaAudioControlZ5540::enable(bool on) {
    GuardLock guard(lock());
    // Switching off is not offered here: the data flow is disabled only on the way through
    // reset().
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
    // Steps down one state at a time: kEnabledSync becomes kEnabled, then kConfigured, then
    // kReset. Sync has to go first, because the next test knows only plain kEnabled. If a disable
    // fails, the state stays where it was and the kConfigured check below turns the reset down.
    if (mState == kEnabledSync || mState == kConfiguredSync) stateEnableSyncClocks(false);
    if (mState == kEnabled) stateEnable(false);
    if (mState != kConfigured) {
        logLine(__FILE__, __LINE__, "Invalid state transition");
        return kBadArgument;
    }
    uint32_t next = 0;
    if (uint32_t status = nextState(mState, kResetEvent, &next))
        return DRV_EXPR("_getNextState(mState, kReset, nextState)", status);
    if (uint32_t status = executeReset()) return DRV_EXPR("_executeReset()", status);
    mState = next;
    return kOk;
}

}  // namespace af
