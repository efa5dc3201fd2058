// The always-on power manager's register window (0x23D200000, 0x200000
// bytes) less the DRAM status word at 0x23D2C0014, which the forced-wakeup
// model owns. Every word is plain storage except the power-state
// registers (offsets 0x84000..0x84FFF): bits 8..9 are status flags cleared
// by writing 1, and the current-state field (bits 4..7) follows a write of
// the requested field (bits 0..3) after a configurable number of reads.
// Busy bits (power-state bit 11, clock-control bit 30) always read 0. A
// domain whose current state falls to off resets the models registered for
// it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class PowerManager {
public:
    static constexpr uint64_t kBase = 0x23D200000ull;
    static constexpr uint64_t kWindowBytes = 0x200000;
    static constexpr uint64_t kPowerStateFirst = 0x84000, kPowerStateEnd = 0x85000;

    PowerManager();
    ~PowerManager();

    // Maps the window around `hole` (a 4-byte register owned by another model).
    void attach(Bus& bus, uint64_t hole);
    // Leaves the bus (a board whose own block sits in this window).
    void detach(Bus& bus);

    uint32_t reg(uint64_t offset) const;
    void set_reg(uint64_t offset, uint32_t value) { regs_[offset] = value; }
    // Reads of a power-state register before its current state follows a request.
    void set_settle_reads(unsigned reads) { settle_reads_ = reads; }
    // Reads of a power-state register since its last request (while settling).
    unsigned reads_while_settling(uint64_t offset) const;
    // The register writes, oldest first (at least the latest kModelLogKeep).
    const std::vector<std::pair<uint64_t, uint32_t>>& writes() const { return writes_; }
    // The models of a power domain lose their state when the current state of
    // its power-state register (at `offset`) becomes off (code 0): `reset`
    // runs then, once per fall.
    void on_domain_off(uint64_t offset, std::function<void()> reset) {
        domain_resets_[offset].push_back(std::move(reset));
    }

private:
    class Window;
    uint32_t read_reg(uint64_t offset);
    void write_reg(uint64_t offset, uint32_t value);
    void domain_off(uint64_t offset);
    static bool is_power_state(uint64_t offset) { return offset >= kPowerStateFirst && offset < kPowerStateEnd; }

    std::vector<std::unique_ptr<Window>> windows_;
    std::map<uint64_t, uint32_t> regs_;
    std::map<uint64_t, unsigned> settling_;  // offset -> reads left
    std::map<uint64_t, unsigned> settle_counts_;
    std::vector<std::pair<uint64_t, uint32_t>> writes_;
    std::map<uint64_t, std::vector<std::function<void()>>> domain_resets_;
    unsigned settle_reads_ = 0;
};

}  // namespace sim
