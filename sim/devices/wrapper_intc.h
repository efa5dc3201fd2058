// The coprocessor wrapper's interrupt controller. Sources: 192 external
// lines (kind 1, level inputs a test drives, plus a latched software
// trigger per line), 12 wrapper-internal lines (kind 4, level inputs that
// their own block masks), the self interrupt (kind 6) and two timer groups
// (kind 7, fed by the cores' generic timers). It drives the core's IRQ
// input while anything unmasked is pending, and its FIQ input when a test
// injects a controller failure.
//
// Routing with several cores: timer group g goes to core g (its generic
// timer) when that core is a target; every other source, the failure's FIQ
// included, goes to core 0. A core reads the next-pending register of its
// own sources only.
//
// Reading the next-pending register acknowledges the interrupt it returns
// and masks its source (kinds 1, 6 and 7) until software unmasks it, so a
// line stays masked from acknowledge to the end of its handler.
//
// Register map (offsets in the wrapper window; k = word 0..5 for external
// lines n = 32k + bit; word 6 bit 0 is the self interrupt):
//   0x808          reset control: a write of 1 resets the controller
//   0x818          next pending identifier, 0 when none (read acknowledges)
//   0x820          fast-interrupt acknowledge (read: the failure word; drops FIQ)
//   0x900 + 4k     software trigger (write 1s)
//   0x980 + 4k     software pending clear (write 1s)
//   0xA00 + 4k     mask set (write 1s; read: the mask word)
//   0xA80 + 4k     mask clear (write 1s; read: the mask word)
//   0x1000, 0x1004 configuration words (stored)
//   0x100C         controller failure word (non-zero: failed)
//   0x1010 + 4g    timer group g disable (value with bit 1)
//   0x1018 + 4g    timer group g enable (value with bit 1)
// The controller claims only [0x808, 0x80C) and [0x818, 0x1020) of the
// window; the rest of it belongs to other wrapper blocks.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/core/bus.h"

namespace sim {

class Cpu;

class WrapperIntc {
public:
    static constexpr unsigned kExternalLines = 192;
    static constexpr unsigned kInternalLines = 12;
    static constexpr unsigned kTimerGroups = 2;
    static constexpr uint32_t kSelfIdentifier = 0x60000;

    explicit WrapperIntc(Cpu& target);
    ~WrapperIntc();
    // A further core (index 1, 2 ...) that receives its own timer group.
    void add_target(Cpu& target);

    // Claims the controller's ranges of the wrapper window on `bus`.
    void attach(Bus& bus, uint64_t wrapper_base);

    // Inputs.
    void set_line(unsigned n, bool level);
    void set_internal_line(unsigned n, bool level);
    void set_timer_group(unsigned group, bool level);
    // The wrapper's power domain went down with the core: the controller's
    // registers are back at their reset values (every line masked, timer
    // groups off, no software pending, configuration words 0).
    void power_off();
    // Reports a controller failure on the fast interrupt.
    void inject_failure(uint32_t word);

    // State for tests.
    bool line_masked(unsigned n) const { return n < kExternalLines && (mask_[n / 32] >> (n % 32)) & 1; }
    bool line_soft_pending(unsigned n) const { return n < kExternalLines && (soft_[n / 32] >> (n % 32)) & 1; }
    bool self_masked() const { return mask_[kSelfWord] & 1; }
    bool self_pending() const { return soft_[kSelfWord] & 1; }
    bool timer_enabled(unsigned group) const { return group < kTimerGroups && timer_enabled_[group]; }
    uint32_t config_word(unsigned index) const { return index < 2 ? config_[index] : 0; }
    unsigned resets() const { return resets_; }
    // Every identifier acknowledged through 0x818, in order.
    // The lines acknowledged, oldest first: at least the latest
    // kAcknowledgedKeep (a long run would grow it without end).
    static constexpr size_t kAcknowledgedKeep = 1 << 16;
    const std::vector<uint32_t>& acknowledged() const { return acknowledged_; }

    uint64_t read(uint64_t offset, unsigned width);
    void write(uint64_t offset, unsigned width, uint64_t value);

private:
    static constexpr unsigned kWords = 7;  // six words of external lines, one of the self interrupt
    static constexpr unsigned kSelfWord = 6;
    class Range;

    uint32_t acknowledge(unsigned cpu);
    void reset();
    void update();
    unsigned timer_route(unsigned group) const { return group < targets_.size() && targets_[group] ? group : 0; }

    std::vector<Cpu*> targets_;  // indexed by core number
    std::vector<std::unique_ptr<Range>> ranges_;
    std::array<uint32_t, kWords> level_{};
    std::array<uint32_t, kWords> soft_{};
    std::array<uint32_t, kWords> mask_{};
    uint32_t internal_level_ = 0;
    std::array<bool, kTimerGroups> timer_level_{};
    std::array<bool, kTimerGroups> timer_enabled_{};
    std::array<uint32_t, 2> config_{};
    uint32_t reset_control_ = 0;
    uint32_t failure_ = 0;
    unsigned resets_ = 0;
    std::vector<uint32_t> acknowledged_;
};

}  // namespace sim
