// The performance-state perf driver: moves the domains one level at a time
// to a requested state vector through their request registers. Domains with
// a completion interrupt finish on it; the others are polled (50 us, 100 us
// while any is still busy). A request that arrives during a transition
// starts when the transition ends.
#pragma once
#include <stdint.h>

#include "powermgmt/perf/perf_driver.h"
#include "powermgmt/pstate/pm_core.h"
#include "ziv/workloop.h"

// (domain, old level, new level, after): the change callback around a step.
typedef void (*pm_pstate_change_t)(uint32_t domain, uint32_t from, uint32_t to, uint32_t after);

struct pm_pstate_driver {
    pm_perf_driver base;
    pm_domain* domains;
    uint32_t domain_count;
    uint32_t mirror_offset;  // 0: no mirror register
    pm_pstate_change_t change;
    void (*completed)(uint64_t vector);
    // Run time.
    uint64_t current;
    uint64_t target;
    uint64_t next;  // waiting request
    uint8_t has_next;
    uint8_t in_transition;
    uint8_t irq_enabled;
    uint16_t stepping;  // domains with a step in flight
    uint8_t step_to[kPmMaxDomains];
    uint32_t timeouts;  // waits for idle that gave up
    _ziv_eventsource_timer poll;
    _ziv_eventsource irq_source;
};

extern const ziv_method_t pm_pstate_methods[];

// Attaches the poll timer and the completion source to `workloop` and the
// completion interrupts of the domains that have one.
void pm_pstate_attach(pm_pstate_driver* driver, _ziv_workloop* workloop);
// One look at the domains in flight: completes the finished steps and
// starts the next ones (the poll and the completion interrupt run it).
void pm_pstate_service(pm_pstate_driver* driver);
// The state vector the status registers report.
uint64_t pm_pstate_read_vector(pm_pstate_driver* driver);
