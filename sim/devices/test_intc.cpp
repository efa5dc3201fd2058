/*
 * Combines external line levels, latched software triggers and two timer inputs into one interrupt
 * signal for the target core. Accepted input changes, register writes and reads of the
 * next-pending register end in update(), which recomputes that signal from the stored state.
 * Reading the next identifier also consumes a software trigger.
 */
#include "sim/devices/test_intc.h"

#include "sim/core/cpu.h"

namespace sim {

namespace {
constexpr uint64_t kNextPending = 0x818;
constexpr uint64_t kSoftTrigger = 0x900, kPendingClear = 0x980;
constexpr uint64_t kMaskSet = 0xA00, kMaskClear = 0xA80;
constexpr uint64_t kTimerDisable = 0x1010, kTimerEnable = 0x1018;
constexpr uint32_t kKindExternal = 1u << 16, kKindTimer = 7u << 16;
}  // namespace

void TestIntc::set_line(unsigned n, bool level) {
  if (n >= kLines) return;
  uint32_t bit = 1u << (n % 32);
  level_[n / 32] = level ? (level_[n / 32] | bit) : (level_[n / 32] & ~bit);
  update();
}

void TestIntc::set_timer_group(unsigned group, bool level) {
  if (group >= timer_level_.size()) return;
  timer_level_[group] = level;
  update();
}

uint32_t TestIntc::next_pending() {
  // Timer groups win over external lines, group 0 first, and stay pending until their level drops
  // or they are disabled.
  for (unsigned g = 0; g < timer_level_.size(); ++g)
    if (timer_level_[g] && timer_enabled_[g]) return kKindTimer | (g << 3);
  for (unsigned k = 0; k < level_.size(); ++k) {
    uint32_t live = (level_[k] | soft_[k]) & ~masked_[k];
    if (!live) continue;
    unsigned bit = static_cast<unsigned>(__builtin_ctz(live));
    soft_[k] &= ~(1u << bit);  // reading acknowledges a software trigger
    return kKindExternal | (k * 32 + bit);
  }
  return 0;
}

void TestIntc::update() {
  bool any = false;
  for (unsigned g = 0; g < timer_level_.size(); ++g) any |= timer_level_[g] && timer_enabled_[g];
  for (unsigned k = 0; k < level_.size(); ++k) any |= ((level_[k] | soft_[k]) & ~masked_[k]) != 0;
  target_.set_irq(any);
}

uint64_t TestIntc::read(uint64_t offset, unsigned) {
  if (offset == kNextPending) {
    uint32_t id = next_pending();
    // Taking a software trigger may have removed the last reason to interrupt.
    update();
    return id;
  }
  if (offset >= kMaskSet && offset < kMaskSet + 24) return masked_[(offset - kMaskSet) / 4];
  return 0;
}

void TestIntc::write(uint64_t offset, unsigned, uint64_t value) {
  auto word = [&](uint64_t base) { return (offset - base) / 4; };
  uint32_t v = static_cast<uint32_t>(value);
  if (offset >= kSoftTrigger && offset < kSoftTrigger + 24) soft_[word(kSoftTrigger)] |= v;
  else if (offset >= kPendingClear && offset < kPendingClear + 24) soft_[word(kPendingClear)] &= ~v;
  else if (offset >= kMaskSet && offset < kMaskSet + 24) masked_[word(kMaskSet)] |= v;
  else if (offset >= kMaskClear && offset < kMaskClear + 24) masked_[word(kMaskClear)] &= ~v;
  else if (offset == kTimerDisable || offset == kTimerDisable + 4) timer_enabled_[word(kTimerDisable)] = false;
  else if (offset == kTimerEnable || offset == kTimerEnable + 4) timer_enabled_[word(kTimerEnable)] = true;
  update();
}

}  // namespace sim
