// The performance-state driver kind. A transition steps every differing
// domain one level at a time: a step up waits until the linked domain has
// what the new level needs, a step down until no domain linked to this one
// still needs its level.
#include "powermgmt/pstate/state_driver.h"

#include "powermgmt/config/pstate_chip.h"
#include "powermgmt/core/zura.h"
#include "powermgmt/pstate/pm_irq.h"
#include "powermgmt/pstate/pm_ktr.h"
#include "powermgmt/pstate/pm_lock.h"

namespace {

constexpr uint64_t kPollFirstUs = 50, kPollBusyUs = 100;
// 200 polls of 10 us bound a wait to about 2 ms.
constexpr uint32_t kIdlePolls = 200;
constexpr int64_t kIdlePollTicks = 24 * 10;  // 10 us at 24 MHz

uint64_t reg(const pm_pstate_driver* driver, const pm_domain& domain, uint32_t offset) {
    return driver->base.dev.rdi.base + domain.bank * kPstateBankStride + offset;
}

uint32_t status_of(const pm_pstate_driver* driver, uint32_t d) {
    const pm_domain& domain = driver->domains[d];
    return ZIV_reg_read32(reg(driver, domain, domain.status_offset));
}

// Bounded: a block that never goes idle costs a count, not the core.
bool wait_idle(pm_pstate_driver* driver, uint32_t d) {
    for (uint32_t i = 0; i < kIdlePolls; ++i) {
        if (!(status_of(driver, d) & kPstateStatusBusy)) return true;
        ZIV_delay_ticks(kIdlePollTicks);
    }
    ++driver->timeouts;
    return false;
}

// An encoding that is not in the domain's table reads as level 0.
uint32_t level_for_encoding(const pm_domain& domain, uint32_t encoding) {
    for (uint32_t l = 0; l < domain.level_count && l < kPmMaxLevels; ++l)
        if (domain.encodings[l] == encoding) return l;
    return 0;
}

// The level each domain holds or is moving to, whichever is higher.
uint32_t held_level(const pm_pstate_driver* driver, uint32_t d) {
    uint32_t level = pm_level_of(driver->current, d);
    // A rising domain already counts at its new level. A falling one counts at its old level,
    // because `current` changes only when the step is confirmed.
    if ((driver->stepping & (1u << d)) && driver->step_to[d] > level) level = driver->step_to[d];
    return level;
}

// Say domain A links to B and needs B at 1 for its level 2. A goes from 1 to 2 only once B's
// current level is 1, and B goes from 1 to 0 only once A neither holds 2 nor moves to it.
bool can_step(const pm_pstate_driver* driver, uint32_t d, uint32_t next) {
    const pm_domain& domain = driver->domains[d];
    uint32_t now = pm_level_of(driver->current, d);
    // A linked index outside the domains means no link, so the step up is free.
    if (next > now && domain.linked < driver->domain_count &&
        domain.link_min[next % kPmMaxLevels] > pm_level_of(driver->current, domain.linked))
        return false;
    if (next > now) return true;
    for (uint32_t e = 0; e < driver->domain_count; ++e) {
        const pm_domain& other = driver->domains[e];
        if (other.linked != d) continue;
        uint32_t held = held_level(driver, e);
        uint32_t need = other.link_min[held % kPmMaxLevels];
        if (next < need) return false;
    }
    return true;
}

// Calls the change hook with 0 before and 1 after the write. `current` is not touched, so both
// calls see the old level.
void write_level(pm_pstate_driver* driver, uint32_t d, uint32_t level) {
    const pm_domain& domain = driver->domains[d];
    uint32_t encoding = domain.encodings[level % kPmMaxLevels] & 0xF;
    if (driver->change) driver->change(d, pm_level_of(driver->current, d), level, 0);
    if (domain.wait_before_write) wait_idle(driver, d);
    uint64_t request = reg(driver, domain, domain.request_offset);
    // Only the low four bits hold the level; the rest of the register is written back as read.
    ZIV_reg_write32(request, (ZIV_reg_read32(request) & ~0xFu) | encoding);
    // Optional copy of the request: domain in the low bits, encoding from bit 4, bit 8 set. Domain
    // 2 with encoding 5 writes 0x152.
    if (driver->mirror_offset)
        ZIV_reg_write32(driver->base.dev.rdi.base + driver->mirror_offset, d | (encoding << 4) | 0x100);
    if (driver->change) driver->change(d, pm_level_of(driver->current, d), level, 1);
}

void begin_step(pm_pstate_driver* driver, uint32_t d, uint32_t next) {
    driver->stepping |= uint16_t(1u << d);
    driver->step_to[d] = uint8_t(next);
    write_level(driver, d, next);
}

// Tells whether a step in flight needs the timer: its domain has no completion line, or the lines
// are switched off.
bool polled_in_flight(const pm_pstate_driver* driver) {
    for (uint32_t d = 0; d < driver->domain_count; ++d)
        if ((driver->stepping & (1u << d)) && (!driver->domains[d].irq_line || !driver->irq_enabled)) return true;
    return false;
}

void start_transition(pm_pstate_driver* driver, uint64_t vector);

void complete(pm_pstate_driver* driver) {
    driver->in_transition = 0;
    zura_ktr(kKtrPmTransitionDone, driver->current, driver->target, driver->timeouts, 0);
    if (driver->completed) driver->completed(driver->current);
    if (driver->has_next) {
        // Cleared before the start, because a vector equal to the current one completes at once
        // and comes back here.
        driver->has_next = 0;
        start_transition(driver, driver->next);
    }
}

// Starts every step that may go now; completes when nothing is left.
void advance(pm_pstate_driver* driver, uint64_t poll_us) {
    // Moves each domain by at most one level per pass, so going from 0 to 2 takes two passes, with
    // pm_pstate_service confirming the step between them.
    for (uint32_t d = 0; d < driver->domain_count; ++d) {
        if (driver->stepping & (1u << d)) continue;
        uint32_t now = pm_level_of(driver->current, d), aim = pm_level_of(driver->target, d);
        if (now == aim) continue;
        uint32_t next = aim > now ? now + 1 : now - 1;
        if (can_step(driver, d, next)) begin_step(driver, d, next);
    }
    // No step in flight: either done, or what is left can never go (the
    // vector breaks its own links); both end the transition.
    if (!driver->stepping) {
        complete(driver);
        return;
    }
    // When every step in flight has a live completion line, the interrupt continues the transition
    // and no timer is armed.
    if (polled_in_flight(driver)) ZIV_eventsource_timer_arm(&driver->poll, poll_us);
}

void start_transition(pm_pstate_driver* driver, uint64_t vector) {
    driver->target = vector;
    driver->in_transition = 1;
    advance(driver, kPollFirstUs);
}

// Only the latest vector waits behind a running transition; a newer one overwrites it, and the
// levels in between are never visited.
void request(pm_pstate_driver* driver, uint64_t vector) {
    if (driver->in_transition) {
        driver->next = vector;
        driver->has_next = 1;
        return;
    }
    start_transition(driver, vector);
}

void set_completion_irqs(pm_pstate_driver* driver, bool on) {
    // Also read by polled_in_flight: with the lines off, all steps fall back to polling.
    driver->irq_enabled = on;
    for (uint32_t d = 0; d < driver->domain_count; ++d) {
        const pm_domain& domain = driver->domains[d];
        if (domain.irq_line) pm_line_enable(domain.irq_line, on);
    }
}

// Before the block powers off: every domain idle, then down to its floor.
void power_off(pm_pstate_driver* driver) {
    // Lines go off first, then steps in flight get time to settle before their bookkeeping is
    // dropped.
    set_completion_irqs(driver, false);
    for (uint32_t d = 0; d < driver->domain_count; ++d) wait_idle(driver, d);
    driver->stepping = 0;
    // A poll timer that is still armed then finds no transition and pm_pstate_service returns at
    // once.
    driver->in_transition = 0;
    driver->has_next = 0;
    for (uint32_t d = 0; d < driver->domain_count; ++d) {
        uint32_t floor = driver->domains[d].floor_level;
        // Goes down one level at a time, waiting after each write. A domain at or below its floor
        // is left alone.
        while (pm_level_of(driver->current, d) > floor) {
            uint32_t next = pm_level_of(driver->current, d) - 1;
            write_level(driver, d, next);
            wait_idle(driver, d);
            driver->current = pm_with_level(driver->current, d, next);
        }
    }
    driver->target = driver->current;
}

uint32_t op(pm_perf_driver* base, uint32_t operation, uint64_t argument, uint64_t* out) {
    // The cast holds only while the common driver is the first member of pm_pstate_driver.
    auto* driver = reinterpret_cast<pm_pstate_driver*>(base);
    switch (operation) {
        case PM_OP_INIT: {
            uint32_t status = pm_perf_common(base, operation, argument, out);
            // Levels come from the hardware, so the first transition steps from what the block
            // really holds; target equals current because nothing is requested yet.
            driver->current = driver->target = pm_pstate_read_vector(driver);
            set_completion_irqs(driver, true);
            return status;
        }
        case PM_OP_POWER_OFF: power_off(driver); return 0;
        case PM_OP_POWER_ON:
            // The levels may have changed while the block was off, so the remembered vector is
            // replaced by a fresh reading.
            driver->current = driver->target = pm_pstate_read_vector(driver);
            set_completion_irqs(driver, true);
            return 0;
        case PM_OP_PROGRAM:
            if (!base->initialised) return 0x80000007;
            request(driver, argument);
            return 0;
        default: return pm_perf_common(base, operation, argument, out);
    }
}

// The vote recomputation on "pm_rt_work" may request a vector meanwhile:
// both sides hold the PM lock while they touch the driver.
uint32_t poll_action(void* context) {
    pm_core_lock();
    pm_pstate_service(static_cast<pm_pstate_driver*>(context));
    pm_core_unlock();
    return 0;
}

// The completion lines were masked for the handler; unmask them once served.
uint32_t completion_action(void* context) {
    auto* driver = static_cast<pm_pstate_driver*>(context);
    pm_core_lock();
    pm_pstate_service(driver);
    // Only while completion interrupts are still wanted, so a power-off in the meantime is not
    // undone.
    if (driver->irq_enabled) set_completion_irqs(driver, true);
    pm_core_unlock();
    return 0;
}

// Interrupt context: drop the completion lines and let "pm_work" look.
void completion_interrupt(void* context) {
    auto* driver = static_cast<pm_pstate_driver*>(context);
    // All completion lines share this handler and the context names only the driver, so each
    // domain with a line is acknowledged.
    for (uint32_t d = 0; d < driver->domain_count; ++d) {
        const pm_domain& domain = driver->domains[d];
        if (domain.irq_line) ZIV_reg_write32(reg(driver, domain, kPstateAckOffset), 1);
    }
    ZIV_eventsource_signal(&driver->irq_source);
}

}  // namespace

const ziv_method_t pm_pstate_methods[] = {ZIV_METHOD(op)};

uint64_t pm_pstate_read_vector(pm_pstate_driver* driver) {
    uint64_t vector = 0;
    for (uint32_t d = 0; d < driver->domain_count; ++d) {
        uint32_t encoding = (status_of(driver, d) >> kPstateStatusLevelShift) & 0xF;
        vector = pm_with_level(vector, d, level_for_encoding(driver->domains[d], encoding));
    }
    return vector;
}

// Confirms finished steps, then lets advance start what they made possible. The callers hold the
// PM lock.
void pm_pstate_service(pm_pstate_driver* driver) {
    if (!driver->in_transition) return;
    for (uint32_t d = 0; d < driver->domain_count; ++d) {
        if (!(driver->stepping & (1u << d))) continue;
        uint32_t status = status_of(driver, d);
        uint32_t want = driver->domains[d].encodings[driver->step_to[d] % kPmMaxLevels] & 0xF;
        // Idle alone is not enough: the block must also report the wanted encoding. Otherwise the
        // step stays in flight and is looked at again later.
        if ((status & kPstateStatusBusy) || ((status >> kPstateStatusLevelShift) & 0xF) != want) continue;
        driver->current = pm_with_level(driver->current, d, driver->step_to[d]);
        driver->stepping &= uint16_t(~(1u << d));
    }
    advance(driver, kPollBusyUs);
}

void pm_pstate_attach(pm_pstate_driver* driver, _ziv_workloop* workloop) {
    ZIV_eventsource_timer_init(&driver->poll, poll_action, driver);
    ZIV_workloop_add(workloop, &driver->poll.source);
    ZIV_eventsource_set_enabled(&driver->poll.source, 1);
    ZIV_eventsource_init(&driver->irq_source, completion_action, driver);
    ZIV_workloop_add(workloop, &driver->irq_source);
    ZIV_eventsource_set_enabled(&driver->irq_source, 1);
    // Lines are hooked last, because their handler signals irq_source, which must be set up by
    // then.
    for (uint32_t d = 0; d < driver->domain_count; ++d)
        if (driver->domains[d].irq_line) pm_line_attach(driver->domains[d].irq_line, completion_interrupt, driver);
}
