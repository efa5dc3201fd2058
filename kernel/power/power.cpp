// Power-state machine (source "power"). Requests (ZIV_power_request, the nap
// count, host reports) come from any context, interrupt handlers included:
// they write one word and wake the thread "power", which applies every
// change. Callbacks run on that thread with the power lock held, in
// registration order on a rise and in reverse order on a fall; around the
// low-power hooks interrupts are masked. The thread works at priority 63
// and waits at 0, so an idle sleep is only considered when nothing else
// can run, and is checked again with interrupts masked just before the
// wait, so a wake-up between the decision and the wait is never lost.
//
// Registration answers 0x80000001 for a null function or an unknown
// position and stops the core when the callback array cannot grow.
#include <stdlib.h>

#include "dev/resume_hooks.h"
#include "power/hibernation.h"
#include "sched/sched.h"
#include "time/timebase.h"
#include "ziv/abort.h"
#include "ziv/cache.h"
#include "ziv/interrupts.h"
#include "ziv/platform.h"
#include "ziv/platform_device.h"
#include "ziv/power.h"
#include "ziv/syslog.h"
#include "ziv/thread.h"

extern "C" {
_ziv_power _ziv_power_state = {
    1,    // naps prevented once
    {0},  // lock free
    ZIV_POWER_OFF,
    ZIV_POWER_OFF,
    ZIV_POWER_OFF,
    {nullptr, 0, 0, 0},
    ZIV_POWER_OFF,
    ZIV_POWER_OFF,
    {nullptr, 0, 0, 0},
    0,  // minimum idle time
    1,
    1,  // power mode, nap mode
    nullptr,
    nullptr,
    0,
    0,
    nullptr,
    0,
    0,
    {},
};
}

namespace {

constexpr uint32_t kWorkingPriority = 63;
constexpr uint32_t kWaitingPriority = 0;
constexpr uint32_t kStartPriority = 62;
constexpr size_t kStackBytes = 2048;
constexpr uint32_t kGrowBy = 10;
constexpr uint32_t kMinimumStateAtEnable = 2;
constexpr uint32_t kLogWarning = 22;

_ziv_power& pw() { return _ziv_power_state; }

bool is_enterable(uint32_t state) {
    switch (state) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case ZIV_POWER_NAP:
        case ZIV_POWER_SLEEP:
        case ZIV_POWER_QUIESCED:
        case ZIV_POWER_ON: return true;
        default: return false;
    }
}

bool naps_prevented() { return __atomic_load_n(&pw().nap_prevent_count, __ATOMIC_ACQUIRE) != 0; }
bool local_change_pending() { return pw().requested_local_state != pw().local_state; }
bool host_change_pending() { return pw().requested_host_state != pw().host_state; }

// Every waker: mark the wake first, so a thread about to block sees it.
void wake_power_thread() {
    __atomic_store_n(&pw().wake_pending, 1u, __ATOMIC_RELEASE);
    _ziv_thread_wake_waiters(&pw());
}

void wake_timer_fired(void*) { wake_power_thread(); }

// Blocks on the power record unless a wake arrived since the last one.
void wait_for_wake() {
    ziv_status_t token = ziv_sched_lock();
    if (__atomic_exchange_n(&pw().wake_pending, 0u, __ATOMIC_ACQ_REL)) {
        ziv_sched_unlock(token);
        return;
    }
    _ziv_thread* self = ziv_current();
    ziv_runlist_remove(self);
    self->rt_state = ZIV_THRSTATE_WAIT_OBJECT;
    self->rt_wait_obj = &pw();
    ziv_tq_append(&_ziv_sched.object_waiters, self);
    ziv_block_current(token);
    __atomic_store_n(&pw().wake_pending, 0u, __ATOMIC_RELEASE);
}

void work_priority() { _ziv_thread_set_priority_and_yield(nullptr, kWorkingPriority); }

// Back to waiting priority, unless another host change is already queued.
void idle_priority() {
    ziv_status_t token = ziv_sched_lock();
    bool again = host_change_pending();
    ziv_sched_unlock(token);
    if (!again) _ziv_thread_set_priority_and_yield(nullptr, kWaitingPriority);
}

constexpr uint32_t kAwakeHintAwake = 2;
constexpr uint32_t kAwakeHintFromState = 2;

void awake_hint(uint32_t code) {
    if (platform_power_awake_hint) platform_power_awake_hint(code);
}

void acknowledge_local(uint32_t state) {
    if (ZIV_platform_ack_local_power_state) ZIV_platform_ack_local_power_state(state);
}
void acknowledge_host(uint32_t state) {
    if (ZIV_platform_ack_remote_power_state) ZIV_platform_ack_remote_power_state(state);
}

void call(_ziv_power_handler& h, uint32_t from, uint32_t to) {
    h.function(h.context, from, to);
    h.last_state = to;
}

void call_forward(_ziv_power_handlers& list, uint32_t first, uint32_t from, uint32_t to) {
    for (uint32_t i = first; i < list.count; ++i) call(list.callbacks[i], from, to);
}

// Falling into a sleep may be undone by a callback preventing naps: then
// the callbacks already told are told the way back, from that one onwards
// in registration order. Answers true when the sleep was cancelled.
bool call_falling(_ziv_power_handlers& list, uint32_t from, uint32_t applied, bool cancellable) {
    for (uint32_t i = list.count; i-- > 0;) {
        call(list.callbacks[i], from, applied);
        if (cancellable && naps_prevented()) {
            call_forward(list, i, applied, from);
            return true;
        }
    }
    return false;
}

// After a wake: the wrapper's deep sleep off, then the platform resumes.
void after_wake(uint32_t applied) {
    ZIV_DEVICE_CONTROL(ZIV_dev_tyxo_config, ZIV_TYXO_CONFIG_OP_DEEP_SLEEP, 0, nullptr);
    ZIV_platform_resume(applied);
}

bool more_than_one_runnable() { return _ziv_sched.runnable_count > 1; }

// Sleep (16) wait: re-checked here with interrupts masked; a skipped wait
// still goes through the after-wake steps.
void enter_sleep(uint32_t applied) {
    if (more_than_one_runnable() || naps_prevented() || local_change_pending() || host_change_pending()) return;
    ZIV_platform_hibernate(applied);
    if (ZIV_platform_set_minimum_power_state) ZIV_platform_set_minimum_power_state(kMinimumStateAtEnable);
    if (pw().power_mode == ZIV_POWER_MODE_IMAGE_WAIT) {
        _ziv_arch_wait_for_interrupt();
    } else {
        ++pw().retention_waits;
        _ziv_arch_wait_for_interrupt_retention();
    }
    after_wake(applied);
}

bool retains_nap(uint32_t applied) { return applied == ZIV_POWER_NAP && pw().nap_mode == ZIV_POWER_NAP_MODE_RETAIN; }

// The context is saved first (state 1 keeps none: its next start is a cold
// start), then the data cache is cleaned and the state acknowledged; a nap
// in nap mode 2 waits through the retention wait, every other state powers
// the core down. Answers true when execution came back through the saved
// context after a power-down.
bool wait_or_power_down(uint32_t applied, bool acknowledge) {
    if (applied == ZIV_POWER_OFF) {
        ziv_hibernation_forget();
    } else if (ziv_hibernation_save() != 0) {
        return true;
    }
    ZIV_dcache_clean_whole();
    if (acknowledge) acknowledge_local(applied);
    if (retains_nap(applied)) {
        _ziv_arch_wait_for_interrupt_retention();
        return false;
    }
    ziv_hibernation_power_down();
    return true;
}

// Other low-power states. Chip registers lost with the core's power domain
// are redone by the resume hooks before the platform resumes. The image has
// no guarded memory context, so there is no translation of one to restore:
// the saved context brought the kernel's own back.
void enter_low_power(uint32_t applied, bool acknowledge) {
    ZIV_platform_hibernate(applied);
    if (wait_or_power_down(applied, acknowledge)) ZIV_resume_hooks_run();
    after_wake(applied);
}

// Moves the local state from `from` to `to`; answers 1 when a sleep was
// cancelled by a callback preventing naps, else 0.
uint32_t transition(uint32_t from, uint32_t to, bool acknowledge) {
    if (from == to) return 0;
    uint32_t target = to;
    ZIV_ASSERT(is_enterable(target));
    work_priority();
    ZIV_lock_lock(&pw().lock);
    bool sleep = to == ZIV_POWER_SLEEP;
    uint32_t applied = sleep && pw().power_mode == ZIV_POWER_MODE_NAP_FOR_SLEEP ? ZIV_POWER_NAP : to;
    pw().transition_target = to;
    bool nested = false, cancelled = false;
    if (to > from) {
        call_forward(pw().local, 0, from, applied);
    } else {
        nested = sleep && pw().sleep_nesting++ != 0;
        if (!nested) cancelled = call_falling(pw().local, from, applied, sleep);
        if (cancelled) {
            --pw().sleep_nesting;
            to = from;
        }
    }
    uint32_t final_state = to;
    if (!cancelled && to != ZIV_POWER_ON && to != ZIV_POWER_QUIESCED) {
        awake_hint(from == kAwakeHintFromState ? 1 : 0);
        uint32_t masks = ZIV_disable_interrupts();
        if (sleep) enter_sleep(applied);
        else enter_low_power(applied, acknowledge);
        awake_hint(kAwakeHintAwake);
        // A low-power state is left as soon as it wakes, unless the host has
        // asked for another state meanwhile.
        if (pw().requested_local_state == to) pw().requested_local_state = from;
        ZIV_restore_interrupts(masks);
        pw().transition_target = from;
        if (!nested) call_forward(pw().local, 0, applied, from);
        if (sleep) --pw().sleep_nesting;
        final_state = from;
    }
    pw().local_state = final_state;
    pw().transition_target = final_state;
    ZIV_lock_unlock(&pw().lock);
    if (acknowledge && !cancelled) acknowledge_local(final_state);
    idle_priority();
    return cancelled ? 1 : 0;
}

void apply_host_change() {
    work_priority();
    ZIV_lock_lock(&pw().lock);
    uint32_t old_state = pw().host_state;
    uint32_t new_state = pw().requested_host_state;
    pw().host_state = new_state;
    if (pw().host_hook) pw().host_hook(pw().host_hook_context, old_state, new_state);
    call_forward(pw().host, 0, old_state, new_state);
    if (pw().host_hook) pw().host_hook(pw().host_hook_context, new_state, new_state);
    pw().host_hook_state = new_state;
    ZIV_lock_unlock(&pw().lock);
    acknowledge_host(new_state);
    idle_priority();
}

uint64_t now_us() { return ziv_timebase_ticks_to_us(ziv_timebase_ticks()); }

// A timer due within the minimum idle time keeps the core awake: the
// thread waits for it instead of sleeping. Answers true when it did so.
bool timer_due_soon() {
    uint64_t deadline_us = 0;
    if (ZIV_timer_next_deadline(&deadline_us) != ZIV_ST_OK) return false;
    uint64_t now = now_us();
    uint64_t idle_us = ziv_timebase_ticks_to_us(pw().minimum_idle_ticks);
    if (deadline_us > now && deadline_us - now >= idle_us) return false;
    ZIV_timer_call_after(&pw().wake_timer, deadline_us > now ? deadline_us - now : 0);
    return true;
}

void power_thread(void*) {
    awake_hint(kAwakeHintAwake);
    pw().wake_timer.callback = wake_timer_fired;
    pw().wake_timer.argument = nullptr;
    for (;;) {
        if (host_change_pending()) {
            apply_host_change();
            continue;
        }
        if (local_change_pending()) {
            transition(pw().local_state, pw().requested_local_state, true);
            continue;
        }
        // The sleep decision is made at the lowest priority: dropping to it
        // first lets every other runnable thread go ahead.
        if (!naps_prevented() && ziv_current()->rt_base_priority != kWaitingPriority) {
            idle_priority();
            continue;
        }
        if (!naps_prevented()) {
            if (!timer_due_soon() && transition(pw().local_state, ZIV_POWER_SLEEP, false) == 0) continue;
        }
        wait_for_wake();
        ZIV_timer_cancel(&pw().wake_timer);
    }
}

// Where an entry registered at `position` goes; the list's end for none.
uint32_t insert_index(const _ziv_power_handlers& handlers, uint32_t position) {
    switch (position) {
        case ZIV_POWER_POSITION_HEAD: return 0;
        case ZIV_POWER_POSITION_APPEND: return handlers.count - handlers.tail_count;
        default: return handlers.count;
    }
}

void grow_if_full(_ziv_power_handlers* handlers) {
    if (handlers->count != handlers->capacity) return;
    uint32_t capacity = handlers->capacity + kGrowBy;
    handlers->callbacks =
        static_cast<_ziv_power_handler*>(realloc(handlers->callbacks, capacity * sizeof(_ziv_power_handler)));
    ZIV_ASSERT(NULL != handlers->callbacks);
    handlers->capacity = capacity;
}

bool running_on_another_cpu(const _ziv_thread* t) {
    ziv_status_t token = ziv_sched_lock();
    bool running = false;
    for (uint32_t cpu = 0; cpu < ZIV_CONFIG_NUM_CPUS; ++cpu)
        running |= cpu != ziv_this_cpu() && _ziv_current_threads[cpu] == reinterpret_cast<uintptr_t>(t);
    ziv_sched_unlock(token);
    return running;
}

// The start-up context cannot wait on a lock, yet the power thread it made
// may already walk the lists on another CPU: it spins while that thread
// runs with the lock. A holder that does not run cannot let go, so then,
// as before any thread exists, it goes on unlocked. A callback registering
// another (on the power thread, under the lock) keeps the lock.
bool take_startup_lock() {
    for (;;) {
        if (ZIV_lock_try(&pw().lock) == ZIV_ST_OK) return true;
        if (!running_on_another_cpu(pw().thread)) return false;
    }
}

bool take_power_lock() {
    if (ziv_in_startup_context()) return take_startup_lock();
    return ZIV_lock_lock(&pw().lock) == ZIV_ST_OK;
}

ziv_status_t add_handler(_ziv_power_handlers* handlers, uint32_t position, ziv_power_callback_t function,
                         void* context) {
    if (function == nullptr || position > ZIV_POWER_POSITION_TAIL) return ZIV_ST_INVALID_PARAMETER;
    bool locked = take_power_lock();
    grow_if_full(handlers);
    uint32_t at = insert_index(*handlers, position);
    _ziv_power_handler* list = handlers->callbacks;
    for (uint32_t i = handlers->count; i > at; --i) list[i] = list[i - 1];
    list[at] = {function, context, 0};
    ++handlers->count;
    if (position == ZIV_POWER_POSITION_TAIL) ++handlers->tail_count;
    if (locked) ZIV_lock_unlock(&pw().lock);
    return ZIV_ST_OK;
}

}  // namespace

extern "C" {

void ZIV_power_enable(bool allow_naps) {
    if (allow_naps) ZIV_power_prevent_nap(false);
    pw().requested_local_state = ZIV_POWER_ON;
    awake_hint(kAwakeHintAwake);
    if (ZIV_platform_set_minimum_power_state) ZIV_platform_set_minimum_power_state(kMinimumStateAtEnable);
    pw().thread = ZIV_thread_create("power", power_thread, &pw(), nullptr, kStackBytes, kStartPriority);
    _ziv_thread_set_priority_and_yield(pw().thread, kWorkingPriority);
}

// States that cannot be entered are refused here, before the thread sees them.
void ZIV_power_request(uint32_t state) {
    if (!is_enterable(state)) {
        _ziv_log(kLogWarning, "power", __LINE__, "power: state %u cannot be entered, request ignored", state);
        return;
    }
    if (pw().requested_local_state == state) return;
    pw().requested_local_state = state;
    wake_power_thread();
}

uint32_t ZIV_power_prevent_nap(bool prevent) {
    uint32_t count = __atomic_load_n(&pw().nap_prevent_count, __ATOMIC_RELAXED);
    uint32_t next;
    do {
        next = prevent ? count + 1 : (count ? count - 1 : 0);
    } while (
        !__atomic_compare_exchange_n(&pw().nap_prevent_count, &count, next, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED));
    wake_power_thread();
    return next;
}

ziv_status_t ZIV_power_register_callback(ziv_power_callback_t function, void* context) {
    return add_handler(&pw().local, ZIV_POWER_POSITION_APPEND, function, context);
}

ziv_status_t ZIV_power_register_callback_at(uint32_t position, ziv_power_callback_t function, void* context) {
    return add_handler(&pw().local, position, function, context);
}

ziv_status_t ZIV_power_register_handler(ziv_power_callback_t function, void* context) {
    return add_handler(&pw().host, ZIV_POWER_POSITION_APPEND, function, context);
}

// The raise takes no switch here (interrupt handlers report too): the wake
// that follows lets the scheduler run the thread at once.
void ZIV_power_report_host_state(uint32_t state) {
    pw().requested_host_state = state;
    if (pw().thread) _ziv_thread_set_priority(pw().thread, kWorkingPriority);
    wake_power_thread();
}

ziv_status_t ZIV_power_set_host_hook(ziv_power_callback_t function, void* context) {
    bool locked = take_power_lock();
    ziv_status_t status = ZIV_ST_OK;
    if (function != nullptr && pw().host_hook != nullptr && pw().host_hook != function) {
        status = ZIV_ST_ALREADY_EXISTS;
    } else {
        pw().host_hook = function;
        pw().host_hook_context = context;
    }
    if (locked) ZIV_lock_unlock(&pw().lock);
    return status;
}

uint32_t _ziv_power_transition_target(void) { return pw().transition_target; }
uint32_t _ziv_power_nap_mode(void) { return pw().nap_mode; }
uint32_t _ziv_power_host_state(void) { return pw().host_state; }

}  // extern "C"
