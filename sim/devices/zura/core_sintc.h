// The secondary interrupt controller: 64 level inputs, an enable word pair
// and the lowest enabled input that is high; its output (any enabled input
// high) drives one line of the wrapper's controller. Register map in
// powermgmt/config/core_chip.h.
#pragma once
#include <cstdint>
#include <functional>

#include "sim/core/bus.h"

namespace sim {

class ZuraSintc : public MmioDevice {
public:
    explicit ZuraSintc(std::function<void(bool)> output) : output_(std::move(output)) {}

    void set_line(unsigned line, bool level);
    bool line_high(unsigned line) const { return line < 64 && (inputs_ >> line) & 1; }
    bool enabled(unsigned line) const { return line < 64 && (enable_ >> line) & 1; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    void update();
    std::function<void(bool)> output_;
    uint64_t inputs_ = 0;
    uint64_t enable_ = 0;
    bool out_ = false;
};

}  // namespace sim
