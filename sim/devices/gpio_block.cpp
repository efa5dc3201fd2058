/*
 * Models pins whose pad levels, judged by each pin's mode, set sticky pending bits that drive one
 * interrupt line per group. Edges are detected only when an outside level is set, by comparing the
 * pad before and after, while level modes are sampled again over all pins after an input change or
 * a register write. The lines are refreshed last, since each is the OR of its group's pending
 * bits.
 */
#include "sim/devices/gpio_block.h"

#include "sim/core/bounded_log.h"
#include "sim/devices/wrapper_intc.h"

namespace sim {

namespace {
constexpr uint32_t kData = 1u << 0;
constexpr unsigned kModeOutput = 1, kModeRising = 2, kModeFalling = 3, kModeHigh = 4, kModeLow = 5, kModeEither = 6;
constexpr uint64_t kGroupStride = 64;
}  // namespace

GpioBlock::GpioBlock(WrapperIntc& intc, const std::array<unsigned, kGroups>& lines) : intc_(intc), lines_(lines) {}

void GpioBlock::attach(Bus& bus, uint64_t base) { bus.map(base, kWindowBytes, this); }

bool GpioBlock::pad_level(unsigned pin) const {
    if (pin >= kPins) return false;
    return mode_of(pin) == kModeOutput ? (regs_[pin] & kData) != 0 : input_[pin];
}

uint32_t GpioBlock::pending(unsigned group, unsigned bank) const {
    return group < kGroups && bank < kBanks ? pending_[group][bank] : 0;
}

bool GpioBlock::line_level(unsigned group) const {
    if (group >= kGroups) return false;
    for (uint32_t bits : pending_[group])
        if (bits) return true;
    return false;
}

void GpioBlock::set_input(unsigned pin, bool level) {
    if (pin >= kPins) return;
    // Pad levels are compared, so an output pin sees no edge. Its input is still stored and shows
    // once the mode stops being output.
    bool before = pad_level(pin);
    input_[pin] = level;
    edge(pin, before, pad_level(pin));
    sense_levels();
    update_lines();
}

// Pin 37 in group 2 sets bit 5 of pending_[2][1].
void GpioBlock::latch(unsigned pin) { pending_[group_of(pin)][pin / 32] |= 1u << (pin % 32); }

void GpioBlock::edge(unsigned pin, bool before, bool after) {
    if (before == after || !senses(pin)) return;
    unsigned mode = mode_of(pin);
    bool rising = after;
    if (mode == kModeEither || (mode == kModeRising && rising) || (mode == kModeFalling && !rising)) latch(pin);
}

void GpioBlock::sense_levels() {
    for (unsigned pin = 0; pin < kPins; ++pin) {
        unsigned mode = mode_of(pin);
        if (!senses(pin) || (mode != kModeHigh && mode != kModeLow)) continue;
        // This only sets bits: when the level ends, the bit stays until a status write clears it.
        if (pad_level(pin) == (mode == kModeHigh)) latch(pin);
    }
}

void GpioBlock::update_lines() {
    for (unsigned g = 0; g < kGroups; ++g) intc_.set_line(lines_[g], line_level(g));
}

bool GpioBlock::status_index(uint64_t offset, unsigned* group, unsigned* bank) const {
    // Offset 0x8C4 lies 0xC4 past the status base, which gives group 3, bank 1.
    if (offset < kGroupStatus || offset % 4) return false;
    uint64_t rel = offset - kGroupStatus;
    if (rel / kGroupStride >= kGroups || (rel % kGroupStride) / 4 >= kBanks) return false;
    *group = static_cast<unsigned>(rel / kGroupStride);
    *bank = static_cast<unsigned>((rel % kGroupStride) / 4);
    return true;
}

uint64_t GpioBlock::read(uint64_t offset, unsigned) {
    unsigned group, bank;
    if (status_index(offset, &group, &bank)) return pending_[group][bank];
    if (offset >= kGroupStatus || offset % 4) return 0;
    unsigned pin = static_cast<unsigned>(offset / 4);
    uint32_t value = regs_[pin] & ~kData;
    bool data = senses(pin) ? pad_level(pin) : (regs_[pin] & kData) != 0;
    return value | (data ? kData : 0);
}

void GpioBlock::write(uint64_t offset, unsigned, uint64_t value) {
    writes_.emplace_back(offset, static_cast<uint32_t>(value));
    bound_log(writes_, kModelLogKeep);
    unsigned group, bank;
    if (status_index(offset, &group, &bank)) {
        pending_[group][bank] &= ~static_cast<uint32_t>(value);
    } else if (offset < kGroupStatus && offset % 4 == 0) {
        regs_[offset / 4] = static_cast<uint32_t>(value);
    }
    // Must follow the clear above, so that acknowledging a level that still holds sets its bit
    // again before the lines are refreshed.
    sense_levels();
    update_lines();
}

}  // namespace sim
