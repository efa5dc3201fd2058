// The wrapper's two wake registers and its wake control word (the window
// the firmware's interrupt unmask writes): plain storage.
#pragma once
#include <array>
#include <cstdint>

#include "sim/core/bus.h"

namespace sim {

class ZuraWakeRegisters : public MmioDevice {
public:
    // Index 0, 1 the wake registers, 2 the control word.
    uint32_t reg(unsigned index) const { return index < regs_.size() ? regs_[index] : 0; }
    uint64_t read(uint64_t offset, unsigned) override { return offset / 4 < regs_.size() ? regs_[offset / 4] : 0; }
    void write(uint64_t offset, unsigned, uint64_t value) override {
        if (offset / 4 < regs_.size()) regs_[offset / 4] = uint32_t(value);
    }

private:
    std::array<uint32_t, 3> regs_{};
};

}  // namespace sim
