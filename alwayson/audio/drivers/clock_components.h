// The power manager's clocks and power states as driver components, so that
// the streams find them by their codes: oscillators ('osc '), multiplexed
// generators ('clk '), pre-dividers ('pdiv'), dividers ('cdiv'), final
// clocks ('cfin'), power states ('pmgr') and the PDM clock gate ('pclk').
// A clock configuration names its input by component.
#pragma once
#include "alwayson/audio/drivers/clock_tree.h"
#include "alwayson/audio/drivers/component.h"
#include "alwayson/audio/drivers/power_domain.h"

namespace af {

// The struct is stored by byte copy, so only the pointer to source is kept: the source component
// must outlive the configuration.
struct MuxClockComponentConfig {
    uint64_t wantedHz;
    Component* source;
    uint8_t acg;  // automatic clock gating wanted
};
// No frequency is given, because the input alone picks the table entry, whatever that entry's
// divisor is.
struct InputClockComponentConfig {
    Component* input;
};
// No source is given, because the divider has one fixed input and derives its setting from that
// input's current rate.
struct DividerComponentConfig {
    uint32_t wantedHz;
};

// The rate is fixed at construction and no register is involved, so enabling falls through to the
// base class, which just returns kOk.
class OscillatorComponent : public PlainComponent {
public:
    OscillatorComponent(uint32_t id, uint32_t hz, ZIVMutex* lock)
        : PlainComponent(id, fourcc("osc "), lock), mOscillator(id, hz) {}
    ClockSource* asClock() override { return &mOscillator; }
    uint32_t getFrequency(uint32_t& hz) { return mOscillator.getFrequency(hz); }

private:
    Oscillator mOscillator;
};

// The component and its clock get the same id. That matters because the clock tables match a
// source by its clock id, while the registry finds the component by its own.
class MuxClockComponent : public ConfiguredComponent<MuxClockComponentConfig> {
public:
    MuxClockComponent(uint32_t id, const ClockInput* inputs, uint32_t count, RegisterBlock& regs, uint32_t offset,
                      ZIVMutex* lock)
        : ConfiguredComponent(id, fourcc("clk "), lock), mClock(id, inputs, count, regs, offset) {}
    // Points into this component, so tables and configurations that keep the pointer depend on the
    // component staying alive.
    ClockSource* asClock() override { return &mClock; }
    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;
    uint32_t _performEnable(bool enable, bool* changed) override;

private:
    // Keeps the inputs pointer and the register reference rather than copies, so the table and the
    // RegisterBlock must outlive the component.
    MuxClock mClock;
};

// Clock must offer a Config that can be built from one ClockSource pointer, plus isValidConfig,
// configure and enable. kType becomes the registered type code, so two instantiations may share an
// id and still be told apart in a lookup.
template <typename Clock, uint32_t kType>
class InputClockComponent : public ConfiguredComponent<InputClockComponentConfig> {
public:
    InputClockComponent(uint32_t id, const ClockInput* inputs, uint32_t count, RegisterBlock& regs, uint32_t offset,
                        ZIVMutex* lock)
        : ConfiguredComponent(id, kType, lock), mClock(id, inputs, count, regs, offset) {}
    ClockSource* asClock() override { return &mClock; }
    bool _performIsValidConfig(const void* config, uint64_t size) override {
        const auto* c = static_cast<const InputClockComponentConfig*>(config);
        // The size test has to come first: the fields of c may be read only when the caller's
        // buffer covers the whole struct.
        if (size < sizeof *c || !c->input || !c->input->asClock()) return false;
        typename Clock::Config cfg{c->input->asClock()};
        return mClock.isValidConfig(&cfg);
    }
    uint32_t _performConfigure() override {
        typename Clock::Config cfg{mConfig.input->asClock()};
        return mClock.configure(&cfg);
    }
    uint32_t _performEnable(bool enable, bool*) override { return mClock.enable(enable); }

private:
    Clock mClock;
};

using PreDividerComponent = InputClockComponent<PreDividerClock, fourcc("pdiv")>;
using FinalClockComponent = InputClockComponent<FinalClock, fourcc("cfin")>;

// Passes a count of 1, since the divider calculation looks at the first table entry alone.
class DividerComponent : public ConfiguredComponent<DividerComponentConfig> {
public:
    DividerComponent(uint32_t id, const ClockInput* inputs, RegisterBlock& regs, uint32_t offset, ZIVMutex* lock)
        : ConfiguredComponent(id, fourcc("cdiv"), lock), mClock(id, inputs, 1, regs, offset) {}
    ClockSource* asClock() override { return &mClock; }
    bool _performIsValidConfig(const void* config, uint64_t size) override;
    uint32_t _performConfigure() override;
    uint32_t _performEnable(bool enable, bool*) override { return mClock.enable(enable); }

private:
    DividerClock mClock;
};

// As a PlainComponent it has no configuration buffer, so setConfig and configure both fail on it;
// enable is the call that reaches the power domain.
class PowerStateComponent : public PlainComponent {
public:
    PowerStateComponent(uint32_t id, RegisterBlock& regs, uint32_t offset, ZIVMutex* lock)
        : PlainComponent(id, fourcc("pmgr"), lock), mDomain(regs, offset) {}
    uint32_t _performEnable(bool enable, bool*) override { return mDomain.enable(enable); }
    PowerDomain& domain() { return mDomain; }

private:
    PowerDomain mDomain;
};

// Uses one code as both id and type, so a lookup must pass it twice. With two instances, the later
// one would hide the earlier.
class PdmClockComponent : public PlainComponent {
public:
    PdmClockComponent(RegisterBlock& regs, ZIVMutex* lock)
        : PlainComponent(fourcc("pclk"), fourcc("pclk"), lock), mGate(regs) {}
    uint32_t _performEnable(bool enable, bool*) override { return mGate.enable(enable); }

private:
    PdmClockGate mGate;
};

}  // namespace af
