/*
 * Keeps 32-bit registers in a sparse map and passes every bus access through on_read or on_write,
 * where the power-manager and clock blocks adapt the value. The log gets the word as the bus wrote
 * it, the map what the hook returned; set_reg bypasses both. The clock block also packs PLL
 * settings into its registers and computes the video clock from whatever they hold.
 */
#include "sim/devices/glazon_pmgr.h"

namespace sim {

namespace {
constexpr uint32_t kFlags = 0x3u << 8, kResetBusy = 1u << 11;
constexpr unsigned kBusyReads = 2;
}  // namespace

uint32_t GlazonRegisterBlock::reg(uint64_t offset) const {
    auto it = regs_.find(offset);
    return it == regs_.end() ? 0 : it->second;
}

uint64_t GlazonRegisterBlock::read(uint64_t offset, unsigned) { return on_read(offset, reg(offset)); }

void GlazonRegisterBlock::write(uint64_t offset, unsigned, uint64_t value) {
    uint32_t word = uint32_t(value);
    writes_.push_back({offset, word});
    bound_log(writes_, kModelLogKeep);
    regs_[offset] = on_write(offset, reg(offset), word);
}

uint32_t GlazonPmgrBlock::on_read(uint64_t offset, uint32_t value) {
    return states_.count(offset) ? value & ~kResetBusy : value;
}

uint32_t GlazonPmgrBlock::on_write(uint64_t offset, uint32_t old_value, uint32_t value) {
    if (!states_.count(offset)) return value;
    // A flag survives only if it was set and is written as 0: 0x300 with 0x100 written leaves
    // 0x200.
    uint32_t flags = old_value & kFlags & ~(value & kFlags);
    uint32_t programmed = value & 0xF;
    if (programmed != (old_value & 0xF)) state_changes_.push_back({offset, programmed});
    // Writing 0xF over 0x300 stores 0x3FF: both flags kept, actual state equal to the programmed
    // one.
    return (value & ~(kFlags | 0xF0u)) | flags | programmed << 4;
}

uint32_t GlazonClockBlock::on_read(uint64_t offset, uint32_t value) {
    auto it = busy_.find(offset);
    if (it == busy_.end()) return value;
    uint32_t bit = it->second.first;
    // Two reads count down as busy; the third finds 0, drops the entry and reads the bit clear.
    if (it->second.second == 0) {
        busy_.erase(it);
        return value & ~bit;
    }
    --it->second.second;
    return value | bit;
}

uint32_t GlazonClockBlock::on_write(uint64_t offset, uint32_t, uint32_t value) {
    for (unsigned d = 0; d < 2; ++d) {
        // The trigger is at +0x08, but the busy entry is filed under the PLL's +0x00, the register
        // polled.
        if (offset == kPll[d] + 0x08 && (value & (1u << 31))) busy_[kPll[d]] = {1u << 31, kBusyReads};
        if ((offset == kSource[d] || offset == kDivider[d]) && (value & (1u << 31)))
            busy_[offset] = {1u << 30, kBusyReads};
    }
    return value;
}

namespace {
constexpr uint64_t kFraction = 0x0C, kFeedback = 0x10;
uint32_t field(uint32_t word, unsigned low, unsigned bits) { return word >> low & ((1u << bits) - 1); }
}  // namespace

void GlazonClockBlock::set_video_clock(unsigned d, const PllSetting& s) {
    const uint64_t pll = kPll[d];
    // A zero denominator marks "no fraction" for video_clock_hz; the low 18 bits keep what they
    // held.
    set_reg(pll + kFraction, (s.numerator ? s.denominator & 0x3FFF : 0) << 18 | (reg(pll + kFraction) & 0x3FFFF));
    set_reg(pll + kFeedback, (s.pre_divider & 7) << 29 | (s.feedback & 0x1FF) << 20 | (s.post_code & 0x1F) << 14 |
                                 (s.numerator & 0x3FFF));
    set_reg(kSource[d], (s.source & 0xF) << 24);
    set_reg(kDivider[d], (2 * s.output_divider) & 0x3FF);
}

uint64_t GlazonClockBlock::video_clock_hz(unsigned d) const {
    const uint32_t feedback = reg(kPll[d] + kFeedback), fraction = reg(kPll[d] + kFraction);
    const uint64_t n = field(feedback, 20, 9), pre = field(feedback, 29, 3), post = field(feedback, 14, 5) + 1;
    const uint64_t halves = field(reg(kDivider[d]), 0, 10);
    uint64_t num = field(feedback, 0, 14), den = field(fraction, 18, 14);
    if (!den) num = 0, den = 1;
    if (!n || !pre || !halves) return 0;
    // The leading 2 offsets the divider counting halves. Feedback 99 without fraction, pre-divider
    // 2, post code 3 and 4 halves give 48 MHz * 99 / (2 * 4 * 4) = 148.5 MHz.
    return 2 * kReferenceHz * (n * den + num) / (den * pre * post * halves);
}

}  // namespace sim
