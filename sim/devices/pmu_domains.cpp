/*
 * A write records a target and a due tick, and settle() copies the target into the readable value
 * once the clock has reached that tick. settle() runs from reads, from on() and from a clock event
 * that the write schedules, so the change callback also fires when nobody polls.
 */
#include "sim/devices/pmu_domains.h"

#include "sim/core/clock.h"

namespace sim {

PmuDomains::PmuDomains(Clock& clock, uint64_t base, unsigned domains)
    : clock_(clock),
      base_(base),
      domains_(domains),
      value_(domains, kOn),
      target_(domains, 0),
      ready_at_(domains, 0),
      pending_(domains, false),
      stuck_(domains, false),
      notified_(domains, true),
      events_(domains, 0) {}

PmuDomains::~PmuDomains() {
    // The queued events capture `this`, so they must not outlive the object; an id of 0 means no
    // event.
    for (uint64_t e : events_)
        if (e) clock_.cancel(e);
}

void PmuDomains::settle(unsigned d) {
    if (pending_[d] && clock_.now() >= ready_at_[d]) {
        value_[d] = target_[d];
        pending_[d] = false;
    }
    // Tested apart from the pending write, so a value put in by force() is reported too, at the
    // next settle.
    if (reads_on(d) != notified_[d]) {
        notified_[d] = reads_on(d);
        if (on_change_) on_change_(d, notified_[d]);
    }
}

bool PmuDomains::on(unsigned domain) {
    if (domain >= domains_) return false;
    settle(domain);
    return (value_[domain] & 0xFF) == 0xFF;
}

uint64_t PmuDomains::read(uint64_t offset, unsigned) {
    const unsigned d = static_cast<unsigned>(offset / kStride);
    if (d >= domains_ || offset % kStride) return 0;
    settle(d);
    return value_[d];
}

void PmuDomains::write(uint64_t offset, unsigned, uint64_t value) {
    const unsigned d = static_cast<unsigned>(offset / kStride);
    if (d >= domains_ || offset % kStride) return;
    writes_.push_back({d, static_cast<uint32_t>(value)});
    // The write is already logged by now, even though the stuck domain ignores it.
    if (stuck_[d]) return;
    // The low byte is the domain's status (0xFF on, 0x00 off), the bits above
    // it echo the request: 0x3FF reads back 0x3FF, 0x3F0 reads 0x300.
    const uint32_t request = static_cast<uint32_t>(value);
    target_[d] = (request & ~0xFFu) | ((request & 0xF) == 0xF ? 0xFF : 0x00);
    ready_at_[d] = clock_.now() + settle_ticks_;
    pending_[d] = true;
    // A second write before the first has settled replaces it and restarts the full wait.
    if (events_[d]) clock_.cancel(events_[d]);
    events_[d] = clock_.schedule_after(settle_ticks_, [this, d] {
        events_[d] = 0;
        settle(d);
    });
}

}  // namespace sim
