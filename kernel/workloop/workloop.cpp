// Workloops and plain event sources.
//
// A workloop is one thread that runs the actions of its signalled event
// sources, one at a time, inside its gate: a kernel lock with a nesting count,
// so a workloop thread may call gated functions of its own workloop. Signal
// and set-enabled may be called from any context, interrupt handlers and
// timer callbacks included: they only touch the source's flags and the wake
// semaphore. Attaching, detaching and gated calls take the gate and are for
// threads. Several signals before the workloop runs collapse into one call
// of the action; an action that answers non-zero is called again before the
// workloop sleeps.
#include "ziv/workloop.h"

#include <stdlib.h>

#include "sched/sched.h"
#include "time/timebase.h"
#include "ziv/abort.h"
#include "ziv/thread_mutex.h"

static_assert(sizeof(ziv_eventsource_stats) == 32, "statistics record is 32 bytes");

namespace {

// The current-workloop key is created by the first workloop thread; the
// flag is zero at every boot, the lock keeps two first threads from each
// creating a key.
_ziv_lock s_key_lock;
uint8_t s_key_ready;
uint16_t s_key;

bool current_key_ready() { return __atomic_load_n(&s_key_ready, __ATOMIC_ACQUIRE) != 0; }

void create_current_key_once() {
    if (current_key_ready()) return;
    ZIV_lock_lock(&s_key_lock);
    if (!current_key_ready() && tsd_key_create(&s_key) == ZIV_THRD_SUCCESS)
        __atomic_store_n(&s_key_ready, 1, __ATOMIC_RELEASE);
    ZIV_lock_unlock(&s_key_lock);
}

void remember_current_workloop(_ziv_workloop* workloop) {
    create_current_key_once();
    if (current_key_ready()) tsd_set(s_key, reinterpret_cast<uint64_t>(workloop));
}

_ziv_workloop* attached_workloop(const _ziv_eventsource* source) {
    return __atomic_load_n(&source->workloop, __ATOMIC_ACQUIRE);
}

bool is_pending(const _ziv_eventsource* source) { return __atomic_load_n(&source->pending, __ATOMIC_ACQUIRE); }
bool is_enabled(const _ziv_eventsource* source) { return __atomic_load_n(&source->enabled, __ATOMIC_ACQUIRE); }
void mark_pending(_ziv_eventsource* source) { __atomic_store_n(&source->pending, 1, __ATOMIC_RELEASE); }
void clear_pending(_ziv_eventsource* source) { __atomic_store_n(&source->pending, 0, __ATOMIC_RELEASE); }

// Wakes the workloop a pending, enabled source is attached to, if any.
void wake_attached_workloop(_ziv_eventsource* source) {
    _ziv_workloop* workloop = attached_workloop(source);
    if (workloop) ZIV_semaphore_signal(&workloop->wake);
}

bool gate_held_by_caller(_ziv_workloop* workloop) {
    _ziv_thread* owner = ZIV_lock_owner(&workloop->gate);
    return owner != nullptr && owner == _ziv_thread_get_current_thread_pointer();
}

// Sleeps until the workloop is signalled. A caller that holds the gate (a
// pass run from inside a gated call) gives it up entirely for the wait, so
// that the work it waits for can be done under the gate meanwhile.
void wait_for_wake(_ziv_workloop* workloop) {
    if (!gate_held_by_caller(workloop)) {
        ZIV_semaphore_wait(&workloop->wake);
        return;
    }
    uint32_t saved_count = workloop->gate_count;
    workloop->gate_count = 0;
    ZIV_lock_unlock(&workloop->gate);
    ZIV_semaphore_wait(&workloop->wake);
    _ziv_workloop_gate_close(workloop);
    workloop->gate_count = saved_count;
}

// Runs one source's action (pending already cleared); true when it asks to
// be called again.
bool run_action(_ziv_workloop* workloop, _ziv_eventsource* source) {
    _ziv_eventsource* outer = workloop->current;
    workloop->current = source;
    ziv_eventsource_stats* stats = source->stats;
    if (stats) stats->run_start = ziv_timebase_ticks();
    uint32_t again = source->action(source->context);
    if (stats) {
        uint64_t end = ziv_timebase_ticks();
        stats->total_time += end - stats->run_start;
        stats->run_count++;
        stats->last_end = end;
    }
    workloop->current = outer;
    return again != 0;
}

enum class PassEnd { kDrained, kRestart, kAgain };

// One walk over the list from the head. An ordered workloop restarts after
// every action so that the highest pending priority always runs next; any
// workloop restarts when the action detached its source, whose links are
// then stale.
PassEnd run_pending_sources(_ziv_workloop* workloop) {
    PassEnd end = PassEnd::kDrained;
    for (_ziv_eventsource* source = workloop->head; source; source = source->next) {
        if (!is_enabled(source) || !is_pending(source)) continue;
        clear_pending(source);
        if (run_action(workloop, source)) {
            mark_pending(source);
            end = PassEnd::kAgain;
        }
        if (workloop->ordered || attached_workloop(source) != workloop) return PassEnd::kRestart;
    }
    return end;
}

void workloop_thread_entry(void* argument) {
    auto* workloop = static_cast<_ziv_workloop*>(argument);
    remember_current_workloop(workloop);
    while (workloop->keep_running) _ziv_workloop_thread(workloop);
}

// Ordered workloops keep the list by descending priority value, equal
// priorities in attach order.
void link_source(_ziv_workloop* workloop, _ziv_eventsource* source) {
    _ziv_eventsource** link = workloop->tail;
    if (workloop->ordered) {
        link = &workloop->head;
        while (*link && (*link)->priority >= source->priority) link = &(*link)->next;
    }
    source->next = *link;
    source->prev = link;
    if (source->next) source->next->prev = &source->next;
    else workloop->tail = &source->next;
    *link = source;
}

void unlink_source(_ziv_workloop* workloop, _ziv_eventsource* source) {
    if (source->next) source->next->prev = source->prev;
    else workloop->tail = source->prev;
    *source->prev = source->next;
    source->next = nullptr;
    source->prev = nullptr;
}

}  // namespace

extern "C" {

ziv_status_t ZIV_workloop_init(_ziv_workloop* workloop, const char* name, void* stack, size_t stack_size,
                               uint32_t priority) {
    if (!workloop) return ZIV_ST_INVALID_PARAMETER;
    ZIV_lock_init(&workloop->gate);
    workloop->gate_count = 0;
    ZIV_semaphore_init(&workloop->wake);
    workloop->ordered = 0;
    workloop->keep_running = 1;
    workloop->in_actions = 0;
    workloop->current = nullptr;
    workloop->head = nullptr;
    workloop->tail = &workloop->head;
    // Everything is set up before the thread exists: it may run at once.
    workloop->thread = ZIV_thread_create(name, workloop_thread_entry, workloop, stack, stack_size, priority);
    return workloop->thread ? ZIV_ST_OK : ZIV_ST_NOT_AVAILABLE;
}

ziv_status_t ZIV_workloop_add(_ziv_workloop* workloop, _ziv_eventsource* source) {
    if (!workloop || !source) return ZIV_ST_INVALID_PARAMETER;
    // Claiming the source first keeps two workloops from both attaching it.
    _ziv_workloop* detached = nullptr;
    if (!__atomic_compare_exchange_n(&source->workloop, &detached, workloop, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return ZIV_ST_ALREADY_ATTACHED;
    _ziv_workloop_gate_close(workloop);
    if (source->priority != ZIV_EVENTSOURCE_DEFAULT_PRIORITY) workloop->ordered = 1;
    link_source(workloop, source);
    // A signal given while detached was kept; deliver it now.
    if (is_enabled(source) && is_pending(source)) ZIV_semaphore_signal(&workloop->wake);
    _ziv_workloop_gate_open(workloop);
    return ZIV_ST_OK;
}

ziv_status_t ZIV_workloop_remove(_ziv_workloop* workloop, _ziv_eventsource* source) {
    if (!workloop || !source) return ZIV_ST_INVALID_PARAMETER;
    _ziv_workloop_gate_close(workloop);
    ziv_status_t status = ZIV_ST_NOT_FOUND;
    if (attached_workloop(source) == workloop) {
        unlink_source(workloop, source);
        __atomic_store_n(&source->workloop, nullptr, __ATOMIC_RELEASE);
        status = ZIV_ST_OK;
    }
    _ziv_workloop_gate_open(workloop);
    return status;
}

void _ziv_workloop_thread(_ziv_workloop* workloop) {
    // A pass nested in an action runs at once: the outer pass has consumed
    // the wake signal that may stand for sources it has not reached yet.
    if (!workloop->in_actions) wait_for_wake(workloop);
    _ziv_workloop_gate_close(workloop);
    workloop->in_actions = 1;
    PassEnd end;
    do {
        ZIV_semaphore_try(&workloop->wake);
        end = run_pending_sources(workloop);
    } while (end != PassEnd::kDrained);
    workloop->in_actions = 0;
    _ziv_workloop_gate_open(workloop);
}

uint32_t ZIV_workloop_run_gated(_ziv_workloop* workloop, uint32_t (*function)(void*), void* argument) {
    _ziv_workloop_gate_close(workloop);
    uint32_t result = function(argument);
    _ziv_workloop_gate_open(workloop);
    return result;
}

_ziv_workloop* ZIV_workloop_get_current(void) {
    if (!current_key_ready()) return nullptr;
    return reinterpret_cast<_ziv_workloop*>(tsd_get(s_key));
}

void _ziv_workloop_gate_close(_ziv_workloop* workloop) {
    ziv_status_t status = ZIV_lock_lock(&workloop->gate);
    ZIV_ASSERT(status == ZIV_ST_OK || status == ZIV_ST_ALREADY_OWNED);
    workloop->gate_count++;
}

void _ziv_workloop_gate_open(_ziv_workloop* workloop) {
    bool gate_held = gate_held_by_caller(workloop) && workloop->gate_count > 0;
    ZIV_ASSERT(gate_held);
    if (--workloop->gate_count == 0) ZIV_lock_unlock(&workloop->gate);
}

void ZIV_eventsource_init(_ziv_eventsource* source, ziv_eventsource_action_t action, void* context) {
    ziv_eventsource_action_t check = action;
    ZIV_ASSERT(check != NULL);
    source->enabled = 1;
    source->pending = 0;
    source->priority = ZIV_EVENTSOURCE_DEFAULT_PRIORITY;
    source->context = context;
    source->action = action;
    source->workloop = nullptr;
    source->stats = nullptr;
    source->next = nullptr;
    source->prev = nullptr;
}

ziv_status_t ZIV_eventsource_signal(_ziv_eventsource* source) {
    if (!is_enabled(source)) return ZIV_ST_NOT_ACTIVE;
    mark_pending(source);
    wake_attached_workloop(source);
    return ZIV_ST_OK;
}

void ZIV_eventsource_set_enabled(_ziv_eventsource* source, uint32_t on) {
    __atomic_store_n(&source->enabled, on ? 1 : 0, __ATOMIC_RELEASE);
    if (on && is_pending(source)) wake_attached_workloop(source);
}

void _ziv_eventsource_alloc_stats(_ziv_eventsource* source) {
    if (source->stats) return;
    source->stats = static_cast<ziv_eventsource_stats*>(calloc(1, sizeof(ziv_eventsource_stats)));
}

}  // extern "C"
