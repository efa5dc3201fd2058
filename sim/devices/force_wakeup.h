// The wrapper's forced-wakeup register and the DRAM power status it
// controls. Each bit of the force register keeps one power domain on while
// set; the DRAM domain's status register reads 1 once DRAM is on: a
// configurable delay after its force bit is set, or at once while the host
// itself keeps DRAM on.
//
// Register map:
//   force register   0x24A810100 (32-bit): bit 2 CPU, bit 1 host link, bit 0 DRAM
//   DRAM status      0x23D2C0014 (32-bit, read-only): bit 0 DRAM on
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/clock.h"

namespace sim {

class ForceWakeup {
public:
    static constexpr uint64_t kForceAddress = 0x24A810100ull;
    static constexpr uint64_t kDramStatusAddress = 0x23D2C0014ull;
    static constexpr uint32_t kCpuBit = 1u << 2, kHostLinkBit = 1u << 1, kDramBit = 1u << 0;
    static constexpr uint32_t kDramOn = 1;

    explicit ForceWakeup(Clock& clock);
    ~ForceWakeup();

    void attach(Bus& bus);
    // Leaves the bus (a board whose own block sits where its registers are).
    void detach(Bus& bus);

    uint32_t force() const { return force_; }
    // Every value written to the force register, in order (at least the
    // latest kModelLogKeep).
    const std::vector<uint32_t>& force_writes() const { return force_writes_; }
    bool dram_on() const { return dram_on_; }
    // Ticks from setting the DRAM force bit until the status shows on.
    void set_dram_on_delay(uint64_t ticks) { dram_on_delay_ = ticks; }
    // The host keeps DRAM on by itself (the status shows on regardless).
    void set_host_holds_dram(bool held);

private:
    class Register;
    void write_force(uint32_t value);
    void update_dram();

    Clock& clock_;
    std::vector<std::unique_ptr<Register>> registers_;
    uint32_t force_ = 0;
    std::vector<uint32_t> force_writes_;
    uint64_t dram_on_delay_ = 240;  // 10 µs at 24 MHz
    bool host_holds_dram_ = false;
    bool dram_powered_ = false;  // the forced request has settled
    bool dram_on_ = false;
    Clock::EventId power_up_ = 0;
};

}  // namespace sim
