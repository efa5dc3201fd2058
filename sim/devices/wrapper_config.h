// The wrapper's sleep and clock-gating controls: five 32-bit registers in
// the wrapper window that hold what is written to them. Every access is
// logged for tests (at least the latest kModelLogKeep accesses are kept). The model claims only its five registers of the window
// (the interrupt controller and the mailbox share it).
//
// Register map (offsets in the wrapper window):
//   0x040  control: bit 0 deep-sleep enable, bits 8..15 sleep configuration A,
//          bits 16..19 sleep configuration B
//   0x080  second control: bit 0
//   0x044  wrapper control: bit 5 (set by the framework images' start)
//   0x400  bit 10: sleep-mode flag
//   0x80C  clock gating: bits 0, 29 and 30
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class WrapperConfig {
public:
    static constexpr uint64_t kControl = 0x040;
    static constexpr uint64_t kWrapperControl = 0x044;
    static constexpr uint64_t kSecondControl = 0x080;
    static constexpr uint64_t kSleepMode = 0x400;
    static constexpr uint64_t kClockGating = 0x80C;
    static constexpr std::array<uint64_t, 5> kRegisters = {kControl, kWrapperControl, kSecondControl, kSleepMode,
                                                           kClockGating};

    struct Access {
        uint64_t offset;
        bool write;
        uint32_t value;
        bool operator==(const Access&) const = default;
    };

    WrapperConfig();
    ~WrapperConfig();

    // Claims the five registers of the wrapper window at `wrapper_base` on `bus`.
    void attach(Bus& bus, uint64_t wrapper_base);

    // A register's value (0 for an offset the model does not have).
    uint32_t reg(uint64_t offset) const;
    void poke(uint64_t offset, uint32_t value);
    // The wrapper's power domain went down: every register reads 0 again.
    void power_off() { values_.fill(0); }
    const std::vector<Access>& log() const { return log_; }
    void clear_log() { log_.clear(); }

private:
    class Register;
    static int index_of(uint64_t offset);
    uint64_t read(uint64_t offset);
    void write(uint64_t offset, uint64_t value);

    std::vector<std::unique_ptr<Register>> registers_;
    std::array<uint32_t, kRegisters.size()> values_{};
    std::vector<Access> log_;
};

}  // namespace sim
