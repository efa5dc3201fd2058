// A GPIO controller: 512 pin registers, pin levels that a test (or a host
// model) drives, and edge and level interrupts reported through seven
// interrupt groups, each with its own line on the wrapper's interrupt
// controller. Debounce is the driver's; the block reports every edge.
//
// Register map (offsets in the 0x1000-byte window):
//   0x000 + 4p   pin p: bit 0 data (written: the output value; read: the
//                pad's level while input enable is on, else the output
//                value), bits 1..3 mode (0 input, 1 output: the pad
//                follows bit 0, 2 rising edge, 3 falling edge, 4 high level,
//                5 low level, 6 either edge, 7 off), bits 5..6 alternate
//                function, 9 input enable, 16..18 interrupt group; the other
//                bits are stored.
//   0x800 + 64g + 4b   group g's pending bits of bank b (pins 32b..32b+31);
//                write 1s to clear. A level mode sets its bit again while
//                the level holds and the mode stays on.
// Interrupts are seen only with input enable on. Group g's line is high
// while any of its pending bits is set.
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class WrapperIntc;

class GpioBlock : public MmioDevice {
public:
    static constexpr uint64_t kWindowBytes = 0x1000;
    static constexpr unsigned kPins = 512;
    static constexpr unsigned kGroups = 7;
    static constexpr unsigned kBanks = kPins / 32;
    static constexpr uint64_t kGroupStatus = 0x800;

    // `lines`: the external line of each group on the interrupt controller.
    GpioBlock(WrapperIntc& intc, const std::array<unsigned, kGroups>& lines);

    void attach(Bus& bus, uint64_t base);

    // The level outside the chip drives onto a pin (ignored while the pin is
    // an output).
    void set_input(unsigned pin, bool level);
    // What the pad shows: the output value of an output pin, else its input.
    bool pad_level(unsigned pin) const;
    uint32_t pin_register(unsigned pin) const { return pin < kPins ? regs_[pin] : 0; }
    uint32_t pending(unsigned group, unsigned bank) const;
    bool line_level(unsigned group) const;
    // The register writes, {offset, value}, in order (the latest
    // kModelLogKeep at least).
    const std::vector<std::pair<uint64_t, uint32_t>>& writes() const { return writes_; }

    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;

private:
    unsigned mode_of(unsigned pin) const { return (regs_[pin] >> 1) & 7; }
    unsigned group_of(unsigned pin) const { return (regs_[pin] >> 16) & 7; }
    bool senses(unsigned pin) const { return (regs_[pin] >> 9) & 1; }
    bool status_index(uint64_t offset, unsigned* group, unsigned* bank) const;
    void latch(unsigned pin);
    void edge(unsigned pin, bool before, bool after);
    void sense_levels();
    void update_lines();

    WrapperIntc& intc_;
    std::array<unsigned, kGroups> lines_;
    std::array<uint32_t, kPins> regs_{};
    std::array<bool, kPins> input_{};
    std::array<std::array<uint32_t, kBanks>, kGroups> pending_{};
    std::vector<std::pair<uint64_t, uint32_t>> writes_;
};

}  // namespace sim
