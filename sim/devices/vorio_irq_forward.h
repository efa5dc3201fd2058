// The forwarding interrupt controller of the peripheral I/O firmware: it
// raises interrupt lines towards another processor. 256 lines; a line is
// delivered when the controller is enabled and the line has been configured
// (any non-zero options); otherwise the raise is counted as refused.
//
// Register map (32-bit):
//   0x000  control: bit 0 enable
//   0x004  raise: write a line number (0..255; others are refused)
//   0x100 + 4 x line  the line's options (0x200 as the firmware writes them)
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class VorioIrqForward : public MmioDevice {
public:
    static constexpr uint64_t kControl = 0x000, kRaise = 0x004, kConfigBase = 0x100;
    static constexpr uint32_t kLines = 256;
    static constexpr uint64_t kWindowBytes = 0x1000;

    void attach(Bus& bus, uint64_t base) { bus.map(base, kWindowBytes, this); }

    bool enabled() const { return control_ & 1; }
    uint32_t options(uint32_t line) const { return line < kLines ? options_[line] : 0; }
    // Lines delivered, in order, and raises that were refused.
    const std::vector<uint32_t>& raised() const { return raised_; }
    uint32_t refused() const { return refused_; }
    // Called for every delivered line.
    std::function<void(uint32_t line)> on_raise;

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    uint32_t control_ = 0;
    uint32_t options_[kLines] = {};
    std::vector<uint32_t> raised_;
    uint32_t refused_ = 0;
};

}  // namespace sim
