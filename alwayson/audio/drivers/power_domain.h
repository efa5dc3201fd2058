// Power domains of the power manager and the PDM clock gate. A domain's
// power and clock enables are counted apart: clocks alone hold it at the
// clocks-only level, power at full; dependent domains follow it up first
// and down last.
#pragma once
#include <stdint.h>

#include "alwayson/audio/drivers/register_block.h"

namespace af {

// Sleeps with napping prevented, so a pulse or a settle time lasts as long
// as asked.
void sleepNoNap(int64_t microseconds);

class PowerDomain {
public:
    static constexpr uint32_t kPowered = 15, kClocksOnly = 4, kOff = 0;

    PowerDomain(RegisterBlock& regs, uint32_t offset, PowerDomain* const* domains = nullptr, uint32_t count = 0)
        : regs_(regs), offset_(offset), domains_(domains), count_(count) {}

    uint32_t init();
    uint32_t enable(bool on) { return powerCount_.modify(on, &PowerDomain::powerFn, this); }
    uint32_t clockEnable(bool on) { return clockCount_.modify(on, &PowerDomain::clockFn, this); }
    bool isActive() const { return clockCount_.count() != 0 || powered_; }
    bool isClockEnabled() const { return clockCount_.count() != 0; }
    // Pulses RESET, powering the domain for the pulse when it is off.
    uint32_t reset();

private:
    uint32_t setPSLevel(uint32_t level);
    uint32_t setPowerEnable(bool on);
    uint32_t setClockEnable(bool on);
    uint32_t performPowerEnable(bool on);
    uint32_t performClockEnable(bool on);
    uint32_t enableDependents(bool on);
    uint32_t pulseReset();
    static uint32_t powerFn(void* self, bool on) { return static_cast<PowerDomain*>(self)->performPowerEnable(on); }
    static uint32_t clockFn(void* self, bool on) { return static_cast<PowerDomain*>(self)->performClockEnable(on); }

    RegisterBlock& regs_;
    uint32_t offset_;
    PowerDomain* const* domains_;
    uint32_t count_;
    RefCounter clockCount_;
    RefCounter powerCount_;
    bool powered_ = false;
};

class PdmClockGate {
public:
    static constexpr uint32_t kOffset = 0x300;
    explicit PdmClockGate(RegisterBlock& regs) : regs_(regs) {}
    uint32_t enable(bool on) { return count_.modify(on, &PdmClockGate::switchFn, this); }

private:
    uint32_t setEnable(bool on);
    static uint32_t switchFn(void* self, bool on) { return static_cast<PdmClockGate*>(self)->setEnable(on); }
    RegisterBlock& regs_;
    RefCounter count_;
};

}  // namespace af
