// Ending threads. A thread cannot free the stack it runs on, so an ending
// thread posts itself to the terminator's queue event source and suspends;
// the terminator's action, on a workloop, reclaims it once it has stopped.
#include "sched/sched.h"
#include "sched/thread.h"
#include "ziv/abort.h"
#include "ziv/workloop.h"

void (*ZIV_thread_exit_hook)(_ziv_thread* thread);

namespace {

constexpr int64_t kSuspendPollUs = 1000;

_ziv_eventsource_queue s_terminator;
uint8_t s_terminator_ready;

// The scheduler writes what these read under its spinlock, on any CPU:
// they read under it too.
bool running_on_some_cpu(const _ziv_thread* t) {
    ziv_status_t token = ziv_sched_lock();
    bool running = false;
    for (uintptr_t current : _ziv_current_threads)
        if (current == reinterpret_cast<uintptr_t>(t)) running = true;
    ziv_sched_unlock(token);
    return running;
}

bool suspended(const _ziv_thread* t) {
    ziv_status_t token = ziv_sched_lock();
    bool stopped = t->rt_state == ZIV_THRSTATE_SUSPENDED;
    ziv_sched_unlock(token);
    return stopped;
}

#if ZIV_CONFIG_NUM_CPUS > 1
// A CPU whose thread blocked with nothing else to run waits in place in it
// (CPU 0 has no idle context) and leaves it only for a runnable thread: the
// terminator pauses limited to that CPU, so its wake is what makes the CPU
// leave the ended thread.
bool waits_in_place_in(const _ziv_thread* t, uint32_t* cpu) {
    ziv_status_t token = ziv_sched_lock();
    bool waits = false;
    for (uint32_t c = 0; c < ZIV_CONFIG_NUM_CPUS && !waits; ++c) {
        if (_ziv_current_threads[c] != reinterpret_cast<uintptr_t>(t) || !_ziv_sched.cpu[c].blocked_idle) continue;
        *cpu = c;
        waits = true;
    }
    ziv_sched_unlock(token);
    return waits;
}

void pause_on(uint32_t cpu) {
    _ziv_thread* self = ziv_current();
    ziv_status_t token = ziv_sched_lock();
    uint64_t affinity = self->affinity;
    self->affinity = 1ull << cpu;
    ziv_sched_unlock(token);
    ZIV_scheduler_pause(kSuspendPollUs);
    token = ziv_sched_lock();
    self->affinity = affinity;
    ziv_sched_unlock(token);
}

#endif

void wait_until_left(const _ziv_thread* t) {
#if ZIV_CONFIG_NUM_CPUS > 1
    uint32_t cpu = 0;
    while (running_on_some_cpu(t)) {
        if (waits_in_place_in(t, &cpu)) pause_on(cpu);
        else ziv_cpu_wfe();
    }
#else
    while (running_on_some_cpu(t)) ziv_cpu_wfe();
#endif
}

void reclaim(void* element, void*) {
    _ziv_thread* t = *static_cast<_ziv_thread**>(element);
    while (!suspended(t)) ZIV_scheduler_pause(kSuspendPollUs);
    if (ZIV_thread_exit_hook) ZIV_thread_exit_hook(t);
    wait_until_left(t);
    ziv_thread_reclaim(t);
}

}  // namespace

extern "C" {

ziv_status_t ZIV_terminator_setup(void) {
    if (s_terminator_ready) return ZIV_ST_OK;
    ziv_status_t st = ZIV_eventsource_queue_init(&s_terminator, 1, sizeof(_ziv_thread*), reclaim, nullptr);
    if (st == ZIV_ST_OK) s_terminator_ready = 1;
    return st;
}

_ziv_eventsource* ZIV_terminator_eventsource(void) { return &s_terminator.source; }

ziv_status_t _ziv_thread_terminate_self(void) {
    if (ziv_in_startup_context()) return ZIV_ST_NOT_AVAILABLE;
    ZIV_terminator_setup();
    _ziv_thread* self = ziv_current();
    ziv_status_t st = ZIV_eventsource_queue_add(&s_terminator, &self);
    ZIV_THREAD_ASSERT(ZIV_ST_OK == st);
    ZIV_thread_set_attribute(self, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_SUSPENDED);
    ZIV_abort("ThEx:%u", self->id);
}

}  // extern "C"
