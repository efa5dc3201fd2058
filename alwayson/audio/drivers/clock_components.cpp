/*
 * Translates component configurations, which name their source as a Component, into the Config
 * structs of the embedded clocks. Validation and configuration build the same Config, so both run
 * the same search inside the clock.
 */
#include "alwayson/audio/drivers/clock_components.h"

namespace af {

bool MuxClockComponent::_performIsValidConfig(const void* config, uint64_t size) {
    const auto* c = static_cast<const MuxClockComponentConfig*>(config);
    if (size < sizeof *c || !c->source || !c->source->asClock()) return false;
    MuxClock::Config cfg{c->wantedHz, c->source->asClock(), c->acg};
    return mClock.isValidConfig(&cfg);
}

// Component::configure gets here only once a configuration has passed validation, so source can be
// dereferenced without another null test.
uint32_t MuxClockComponent::_performConfigure() {
    MuxClock::Config cfg{mConfig.wantedHz, mConfig.source->asClock(), mConfig.acg};
    return mClock.configure(&cfg);
}

uint32_t MuxClockComponent::_performEnable(bool enable, bool*) { return mClock.enable(enable); }

bool DividerComponent::_performIsValidConfig(const void* config, uint64_t size) {
    if (size < sizeof(DividerComponentConfig)) return false;
    DividerClock::Config cfg{static_cast<const DividerComponentConfig*>(config)->wantedHz};
    return mClock.isValidConfig(&cfg);
}

uint32_t DividerComponent::_performConfigure() {
    DividerClock::Config cfg{mConfig.wantedHz};
    return mClock.configure(&cfg);
}

}  // namespace af
