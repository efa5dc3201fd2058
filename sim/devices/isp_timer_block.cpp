/*
 * Runs six timers on the simulation clock without stepping them: restart() notes the start tick
 * and schedules one event for the target, and the count is worked out from the elapsed ticks when
 * read. expire() sets the status bit, and update_line() derives the interrupt line from status and
 * enable after each register write or expiry. The scheduled flag tracks a timer's one pending
 * event.
 */
#include "sim/devices/isp_timer_block.h"

namespace sim {

namespace {
constexpr uint32_t kExternal = 1u << 16;
}  // namespace

// Pending events hold this object's pointer, so they must not outlive it.
IspTimerBlock::~IspTimerBlock() {
    for (Timer& t : timers_)
        if (t.scheduled) clock_.cancel(t.event);
}

uint32_t IspTimerBlock::count(const Timer& t) const {
    if (!(t.control & 1)) return 0;
    // With divisor 3 the period is 4 ticks, so 10 elapsed ticks count as 2.
    return static_cast<uint32_t>((clock_.now() - t.start) / period(t));
}

uint32_t IspTimerBlock::reg(unsigned i, uint64_t offset) const {
    const Timer& t = timers_.at(i);
    switch (offset) {
        case kConfig: return t.config;
        case kControl: return t.control & 1;
        case kValue: return count(t);
        case kTarget: return t.target;
        case kIntEnable: return t.enable;
        case kIntStatus: return t.status;
        default: return 0;
    }
}

uint64_t IspTimerBlock::read(uint64_t offset, unsigned) {
    if (offset >= kWindowBytes) return 0;
    return reg(static_cast<unsigned>(offset / kStride), offset % kStride);
}

void IspTimerBlock::write(uint64_t offset, unsigned, uint64_t value) {
    if (offset >= kWindowBytes) return;
    const unsigned i = static_cast<unsigned>(offset / kStride);
    Timer& t = timers_[i];
    const uint32_t v = static_cast<uint32_t>(value);
    switch (offset % kStride) {
        case kConfig: t.config = v; break;
        case kControl: {
            const bool was = t.control & 1;
            t.control = v & 1;
            // Enabling afresh forgets the earlier edge, so an externally triggered timer waits for
            // a new one.
            if (t.control && !was) t.triggered = false;
            // Bit 4 acts on this write only; it is not kept in control.
            if ((t.control && !was) || (v & (1u << 4))) restart(i);
            if (!t.control && t.scheduled) {
                clock_.cancel(t.event);
                t.scheduled = false;
            }
            break;
        }
        case kTarget: t.target = v; break;
        case kIntEnable: t.enable = v & 0x1111; break;
        case kIntStatus: t.status &= ~v; break;
        default: break;
    }
    update_line(i);
}

void IspTimerBlock::set_trigger_input(unsigned source, bool level) {
    const uint32_t bit = 1u << (source & 31);
    const bool was = inputs_ & bit;
    inputs_ = level ? inputs_ | bit : inputs_ & ~bit;
    if (was == level) return;
    for (unsigned i = 0; i < kTimers; ++i) {
        Timer& t = timers_[i];
        const bool rising = t.config & (1u << 25);
        if (!(t.control & 1) || !(t.config & kExternal) || ((t.config >> 20) & 0x1F) != (source & 31)) continue;
        // Once triggered, further edges are ignored until the timer is disabled and enabled again.
        if (level != rising || t.triggered) continue;
        t.triggered = true;
        restart(i);
    }
}

void IspTimerBlock::restart(unsigned i) {
    Timer& t = timers_[i];
    if (t.scheduled) clock_.cancel(t.event);
    t.scheduled = false;
    t.start = clock_.now();
    if (!(t.control & 1)) return;
    if ((t.config & kExternal) && !t.triggered) return;  // waits for its edge
    // A target of 0 counts as 1, so the event always lies ahead. Target 10 with divisor 3 takes 40
    // ticks.
    const uint64_t ticks = (uint64_t{t.target ? t.target : 1}) * period(t);
    t.event = clock_.schedule_after(ticks, [this, i] { expire(i); });
    t.scheduled = true;
}

void IspTimerBlock::expire(unsigned i) {
    Timer& t = timers_[i];
    // The event has fired, so the flag must drop before restart(), which would cancel it.
    t.scheduled = false;
    ++t.expiries;
    t.status |= kTargetReached;
    // An auto-reloading timer keeps its triggered flag and runs on without another edge.
    if (t.config & (1u << 8)) restart(i);
    else t.control &= ~1u;
    update_line(i);
}

void IspTimerBlock::update_line(unsigned i) {
    Timer& t = timers_[i];
    const bool level = (t.status & t.enable) != 0;
    if (level == t.line) return;
    t.line = level;
    if (line_) line_(i, level);
}

}  // namespace sim
