// Kernel semaphores: a two-state event in one 64-bit word. A signal sets the
// word when nobody waits (a second signal is lost) or wakes the top waiter,
// which is the highest-priority thread waiting, first come first among
// equals. A thread waits on one semaphore, on one with a time-out, or on
// several at once, and the first one signalled wakes it.
//
// Signal, try and status may be called from interrupt handlers and timer
// callbacks; the waits only from threads. Fast paths are compare-and-swap
// on the word (0 -> 1 to signal, 1 -> 0 to consume); everything that touches
// waiters runs under the scheduler spinlock. A semaphore's only waiter is
// named in the word (THREAD); as soon as there is a second one, or the
// thread waits on several semaphores, waiters are nubs from the nub pool.
//
// Results: signal 0 (a waiter woke) or 0x20001 (nobody waited); waits 0,
// 0x80000005 (no nub memory), 0x8000000F (timed out), 0x80020011 (aborted);
// try 0 or 0x80000006.
#include <stdlib.h>
#include <string.h>

#include "sched/sched.h"
#include "sync/semaphore_internal.h"
#include "ziv/abort.h"
#include "ziv/interrupts.h"
#include "ziv/lock.h"
#include "ziv/timer.h"

namespace {

// ---- Value word ----

uint64_t load(const _ziv_semaphore* sem) { return __atomic_load_n(&sem->value, __ATOMIC_ACQUIRE); }
void store(_ziv_semaphore* sem, uint64_t value) { __atomic_store_n(&sem->value, value, __ATOMIC_RELEASE); }
bool compare_and_swap(_ziv_semaphore* sem, uint64_t* expected, uint64_t desired) {
    return __atomic_compare_exchange_n(&sem->value, expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

uint64_t thread_waiter_value(const _ziv_thread* t) { return reinterpret_cast<uintptr_t>(t); }
uint64_t nub_waiter_value(const _ziv_semaphore_nub* nub) {
    if (!nub) return ZIV_SEMAPHORE_STATE_EMPTY;
    return reinterpret_cast<uintptr_t>(nub) | (ZIV_SEMAPHORE_WAITER_TYPE_NUB << ZIV_SEMAPHORE_WAITER_TYPE_SHIFT);
}
_ziv_semaphore_nub* top_nub_of(uint64_t value) {
    if (_ziv_semaphore_value_get_waiter_type(value) != ZIV_SEMAPHORE_WAITER_TYPE_NUB) return nullptr;
    return reinterpret_cast<_ziv_semaphore_nub*>(_ziv_semaphore_value_get_waiter(value));
}

bool consume_pending_signal(_ziv_semaphore* sem) {
    uint64_t expected = ZIV_SEMAPHORE_STATE_SIGNALLED;
    return compare_and_swap(sem, &expected, ZIV_SEMAPHORE_STATE_EMPTY);
}

_ziv_semaphore_wait* wait_record_of(const _ziv_thread* t) { return static_cast<_ziv_semaphore_wait*>(t->rt_wait_obj); }

// ---- Waiter lists (scheduler spinlock held) ----

void unlink_nub(_ziv_semaphore* sem, _ziv_semaphore_nub* nub) {
    if (nub->prev_waiter) {
        nub->prev_waiter->next_waiter = nub->next_waiter;
    } else {
        _ziv_semaphore_nub* top_waiter_nub = top_nub_of(load(sem));
        ZIV_ASSERT(top_waiter_nub == nub);
        store(sem, nub_waiter_value(nub->next_waiter));
    }
    if (nub->next_waiter) nub->next_waiter->prev_waiter = nub->prev_waiter;
    nub->next_waiter = nullptr;
    nub->prev_waiter = nullptr;
}

// Places the nub before the first waiter of lower effective priority. A
// claimed or THREAD-free word counts as an empty list.
void insert_nub_by_priority(_ziv_semaphore* sem, _ziv_semaphore_nub* nub) {
    uint8_t priority = nub->thread->rt_priority;
    _ziv_semaphore_nub* prev = nullptr;
    _ziv_semaphore_nub* next = top_nub_of(load(sem));
    while (next && next->thread->rt_priority >= priority) {
        prev = next;
        next = next->next_waiter;
    }
    nub->prev_waiter = prev;
    nub->next_waiter = next;
    if (next) next->prev_waiter = nub;
    if (prev) {
        prev->next_waiter = nub;
    } else {
        store(sem, nub_waiter_value(nub));
    }
}

// The single THREAD waiter of `sem` gets a nub so that a second waiter can
// queue beside it.
void convert_thread_waiter(_ziv_semaphore* sem, uint64_t value) {
    _ziv_thread* waiter_thread = reinterpret_cast<_ziv_thread*>(_ziv_semaphore_value_get_waiter(value));
    _ziv_semaphore_wait* wait_obj = wait_record_of(waiter_thread);
    ZIV_ASSERT(wait_obj);
    ZIV_ASSERT(NULL == wait_obj->nub_list);
    _ziv_semaphore_nub* nub = ziv_nub_get();
    nub->thread = waiter_thread;
    wait_obj->nub_list = nub;
    store(sem, nub_waiter_value(nub));
}

// Takes the thread off every semaphore it waits on and returns its nubs.
void detach_waiter(_ziv_thread* thread, _ziv_semaphore_wait* wait_obj) {
    if (!wait_obj->nub_list) {
        _ziv_semaphore* sem = wait_obj->sem_list[0];
        uint64_t value = load(sem);
        ZIV_ASSERT(thread_waiter_value(thread) == value);
        store(sem, ZIV_SEMAPHORE_STATE_EMPTY);
        return;
    }
    _ziv_semaphore** sem = wait_obj->sem_list;
    for (_ziv_semaphore_nub* nub = wait_obj->nub_list; nub;) {
        _ziv_semaphore_nub* next = nub->next_nub;
        unlink_nub(*sem++, nub);
        ziv_nub_put(nub);
        nub = next;
    }
    wait_obj->nub_list = nullptr;
}

// Ends a thread's wait: `outcome` is the semaphore that woke it or the
// aborted mark. True when the thread should preempt the caller.
bool release_waiter(_ziv_thread* thread, _ziv_semaphore_wait* wait_obj, _ziv_semaphore** outcome) {
    detach_waiter(thread, wait_obj);
    wait_obj->sem_list = outcome;
    thread->rt_wait_obj = nullptr;
    return ziv_thread_make_runnable(thread);
}

_ziv_semaphore** as_outcome(_ziv_semaphore* sem) { return reinterpret_cast<_ziv_semaphore**>(sem); }

// ---- Signal ----

// Scheduler spinlock held; the word was seen with a waiter.
ziv_status_t wake_top_waiter(_ziv_semaphore* sem, bool* preempt) {
    uint64_t value = load(sem);
    while (0 == _ziv_semaphore_value_get_waiter(value)) {
        // The waiter left (woken elsewhere or timed out) before we got here.
        ZIV_ASSERT(ZIV_SEMAPHORE_WAITER_TYPE_THREAD == _ziv_semaphore_value_get_waiter_type(value));
        if (compare_and_swap(sem, &value, ZIV_SEMAPHORE_STATE_SIGNALLED)) return ZIV_ST_NOTHING_TO_DO;
    }
    ZIV_ASSERT(ZIV_SEMAPHORE_STATE_EMPTY == _ziv_semaphore_value_get_state(value));
    // Claims are made and undone under this spinlock.
    ZIV_ASSERT(ZIV_SEMAPHORE_CLAIMED != value);

    if (_ziv_semaphore_value_get_waiter_type(value) == ZIV_SEMAPHORE_WAITER_TYPE_THREAD) {
        _ziv_thread* waiter_thread = reinterpret_cast<_ziv_thread*>(_ziv_semaphore_value_get_waiter(value));
        _ziv_semaphore_wait* wait_obj = wait_record_of(waiter_thread);
        ZIV_ASSERT(wait_obj);
        *preempt = release_waiter(waiter_thread, wait_obj, as_outcome(sem));
        return ZIV_ST_OK;
    }

    _ziv_semaphore_nub* top_waiter_nub = top_nub_of(value);
    ZIV_ASSERT(NULL == top_waiter_nub->prev_waiter);
    _ziv_thread* top_waiter_thread = top_waiter_nub->thread;
    ZIV_ASSERT(top_waiter_thread);
    _ziv_semaphore_wait* wait_obj = wait_record_of(top_waiter_thread);
    ZIV_ASSERT(wait_obj);
    ZIV_ASSERT(wait_obj->sem_list);
    *preempt = release_waiter(top_waiter_thread, wait_obj, as_outcome(sem));
    return ZIV_ST_OK;
}

// ---- Wait ----

uint32_t count_semaphores(_ziv_semaphore** sem_list) {
    uint32_t n = 0;
    while (sem_list[n]) ++n;
    return n;
}

// Undoes the claims of the first `n` entries.
void unclaim(_ziv_semaphore** sem_list, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t expected = ZIV_SEMAPHORE_CLAIMED;
        compare_and_swap(sem_list[i], &expected, ZIV_SEMAPHORE_STATE_EMPTY);
    }
}

// Marks every waiter-less semaphore claimed, so that a signal arriving from
// another CPU takes the slow path and waits for the spinlock. A semaphore
// found signalled is consumed instead and returned, with the claims undone.
_ziv_semaphore* claim_or_consume(_ziv_semaphore** sem_list) {
    for (uint32_t i = 0; sem_list[i]; ++i) {
        _ziv_semaphore* sem = sem_list[i];
        uint64_t value = load(sem);
        for (;;) {
            if (value == ZIV_SEMAPHORE_STATE_EMPTY) {
                if (compare_and_swap(sem, &value, ZIV_SEMAPHORE_CLAIMED)) break;
            } else if (value == ZIV_SEMAPHORE_STATE_SIGNALLED) {
                if (compare_and_swap(sem, &value, ZIV_SEMAPHORE_STATE_EMPTY)) {
                    unclaim(sem_list, i);
                    return sem;
                }
            } else {
                break;  // has waiters, or claimed by an earlier entry of the list
            }
        }
    }
    return nullptr;
}

// One nub per semaphore, each queued by the caller's priority, chained in
// list order. Claimed words become the caller's nub.
void enqueue_nubs(_ziv_thread* self, _ziv_semaphore_wait* wait_obj) {
    _ziv_semaphore_nub** link = &wait_obj->nub_list;
    for (_ziv_semaphore** sem = wait_obj->sem_list; *sem; ++sem) {
        uint64_t value = load(*sem);
        if (value != ZIV_SEMAPHORE_CLAIMED &&
            _ziv_semaphore_value_get_waiter_type(value) == ZIV_SEMAPHORE_WAITER_TYPE_THREAD) {
            convert_thread_waiter(*sem, value);
        }
        _ziv_semaphore_nub* nub = ziv_nub_get();
        nub->thread = self;
        insert_nub_by_priority(*sem, nub);
        *link = nub;
        link = &nub->next_nub;
    }
}

bool has_waiter(const _ziv_semaphore* sem) { return 0 != _ziv_semaphore_value_get_waiter(load(sem)); }

// Waits until one semaphore of the NULL-terminated list is signalled and
// reports it. Blocking is one call into the scheduler.
ziv_status_t wait_any(_ziv_semaphore** sem_list, _ziv_semaphore** woken_by) {
    _ziv_thread* self = ziv_current();
    ZIV_ASSERT(ZIV_THREAD_INIT_THREAD != self);
    ZIV_ASSERT(ZIV_arch_in_thread_context());
    uint32_t n = count_semaphores(sem_list);
    _ziv_semaphore_wait wait_obj{sem_list, nullptr};

    ziv_status_t token = ziv_sched_lock();
    // A lone waiter is named in the word and needs no nub.
    if (n > 1 || has_waiter(sem_list[0])) {
        ziv_status_t st = ziv_nub_reserve(2 * n, &token);
        if (st != ZIV_ST_OK) {
            ziv_sched_unlock(token);
            return st;
        }
    }
    if (_ziv_semaphore* consumed = claim_or_consume(sem_list)) {
        ziv_sched_unlock(token);
        *woken_by = consumed;
        return ZIV_ST_OK;
    }
    self->rt_wait_obj = &wait_obj;
    if (n == 1 && load(sem_list[0]) == ZIV_SEMAPHORE_CLAIMED) {
        store(sem_list[0], thread_waiter_value(self));
    } else {
        enqueue_nubs(self, &wait_obj);
    }
    self->rt_state = ZIV_THRSTATE_WAIT_SEMAPHORE;
    ziv_runlist_remove(self);
    ziv_block_current(token);

    // Only the semaphore code ends a wait in state 3; should anything else
    // have made the thread runnable, it still sits in the lists: leave them.
    if (wait_obj.sem_list == sem_list) {
        token = ziv_sched_lock();
        detach_waiter(self, &wait_obj);
        self->rt_wait_obj = nullptr;
        ziv_sched_unlock(token);
        wait_obj.sem_list = ZIV_SEMAPHORE_WAIT_ABORTED_MARK;
    }
    if (self->rt_wait_aborted || wait_obj.sem_list == ZIV_SEMAPHORE_WAIT_ABORTED_MARK) {
        self->rt_wait_aborted = 0;
        return ZIV_ST_WAIT_ABORTED;
    }
    ZIV_ASSERT(NULL != wait_obj.sem_list);
    *woken_by = reinterpret_cast<_ziv_semaphore*>(wait_obj.sem_list);
    return ZIV_ST_OK;
}

void signal_time_out(void* sem) { ZIV_semaphore_signal(static_cast<_ziv_semaphore*>(sem)); }

// ---- Registry: every initialised semaphore, for inspection ----

constexpr uint32_t kRegistryGrowth = 8;

struct ziv_semaphore_registry {
    _ziv_semaphore** table;
    uint32_t size;
    uint32_t num_free;
    uint32_t first_free;  // size when the table is full
};

ziv_semaphore_registry registry;
_ziv_lock registry_lock;

ziv_status_t registry_find(const _ziv_semaphore* sem, uint32_t* index) {
    for (uint32_t i = 0; i < registry.size; ++i) {
        if (registry.table[i] == sem) {
            *index = i;
            return ZIV_ST_OK;
        }
    }
    return ZIV_ST_NOT_FOUND;
}

ziv_status_t registry_grow(void) {
    uint32_t size = registry.size + kRegistryGrowth;
    auto* table = static_cast<_ziv_semaphore**>(malloc(size * sizeof(_ziv_semaphore*)));
    if (!table) return ZIV_ST_NO_MEMORY;
    if (registry.size) memcpy(table, registry.table, registry.size * sizeof(_ziv_semaphore*));
    memset(table + registry.size, 0, kRegistryGrowth * sizeof(_ziv_semaphore*));
    free(registry.table);
    registry.first_free = registry.size;
    registry.num_free += kRegistryGrowth;
    registry.table = table;
    registry.size = size;
    return ZIV_ST_OK;
}

ziv_status_t registry_add(_ziv_semaphore* sem) {
    if (registry.num_free == 0) {
        ziv_status_t st = registry_grow();
        if (st != ZIV_ST_OK) return st;
    }
    registry.table[registry.first_free] = sem;
    registry.num_free--;
    while (registry.first_free < registry.size && registry.table[registry.first_free]) registry.first_free++;
    return ZIV_ST_OK;
}

void registry_remove(uint32_t index) {
    registry.table[index] = nullptr;
    registry.num_free++;
    if (index < registry.first_free) registry.first_free = index;
}

}  // namespace

// ---- Scheduler hooks ----

void ziv_semaphore_priority_changed(_ziv_thread* t) {
    _ziv_thread* thread = t;
    ZIV_ASSERT(thread);
    _ziv_semaphore_wait* wait_obj = wait_record_of(thread);
    ZIV_ASSERT(wait_obj);
    ZIV_ASSERT(wait_obj->sem_list);
    _ziv_semaphore** sems = wait_obj->sem_list;
    for (_ziv_semaphore_nub* nub = wait_obj->nub_list; nub; nub = nub->next_nub) {
        _ziv_semaphore* sem = *sems++;
        ZIV_ASSERT(_ziv_semaphore_value_get_waiter_type(*sem) == ZIV_SEMAPHORE_WAITER_TYPE_NUB);
        if (!nub->prev_waiter && !nub->next_waiter) continue;  // alone at the top
        unlink_nub(sem, nub);
        insert_nub_by_priority(sem, nub);
    }
}

bool ziv_semaphore_abort_wait(_ziv_thread* t) {
    ZIV_ASSERT(ZIV_THRSTATE_WAIT_SEMAPHORE == t->rt_state);
    _ziv_semaphore_wait* wait_obj = wait_record_of(t);
    ZIV_ASSERT(wait_obj);
    t->rt_wait_aborted = 1;
    return release_waiter(t, wait_obj, ZIV_SEMAPHORE_WAIT_ABORTED_MARK);
}

extern "C" {

ziv_status_t ZIV_semaphore_init(_ziv_semaphore* sem) {
    store(sem, ZIV_SEMAPHORE_STATE_EMPTY);
    ZIV_lock_lock(&registry_lock);
    uint32_t index;
    ziv_status_t result = registry_find(sem, &index);
#if ZIV_CONFIG_DEBUG
    ZIV_ASSERT(ZIV_ST_NOT_FOUND == result);
#endif
    result = result == ZIV_ST_NOT_FOUND ? registry_add(sem) : ZIV_ST_OK;
    ZIV_lock_unlock(&registry_lock);
    return result;
}

ziv_status_t ZIV_semaphore_uninit(_ziv_semaphore* sem) {
    uint64_t value = load(sem);
    ZIV_ASSERT(0 == _ziv_semaphore_value_get_waiter(value));
    ZIV_ASSERT(ZIV_SEMAPHORE_WAITER_TYPE_THREAD == _ziv_semaphore_value_get_waiter_type(value));
    store(sem, ZIV_SEMAPHORE_STATE_EMPTY);
    ZIV_lock_lock(&registry_lock);
    uint32_t index;
    ziv_status_t result = registry_find(sem, &index);
    if (result == ZIV_ST_OK) registry_remove(index);
    ZIV_lock_unlock(&registry_lock);
    return result;
}

ziv_status_t ZIV_semaphore_signal(_ziv_semaphore* sem) {
    uint64_t value = ZIV_SEMAPHORE_STATE_EMPTY;
    if (compare_and_swap(sem, &value, ZIV_SEMAPHORE_STATE_SIGNALLED)) return ZIV_ST_NOTHING_TO_DO;
    if (value == ZIV_SEMAPHORE_STATE_SIGNALLED) return ZIV_ST_NOTHING_TO_DO;
    ZIV_ASSERT(0 != _ziv_semaphore_value_get_waiter(value));

    bool preempt = false;
    ziv_status_t token = ziv_sched_lock();
    ziv_status_t st = wake_top_waiter(sem, &preempt);
    ziv_sched_unlock(token);
    if (preempt) _ziv_scheduler_reschedule();
    return st;
}

ziv_status_t ZIV_semaphore_wait(_ziv_semaphore* sem) {
    if (consume_pending_signal(sem)) return ZIV_ST_OK;
    _ziv_semaphore* sem_list[2] = {sem, nullptr};
    _ziv_semaphore* woken_by = nullptr;
    return wait_any(sem_list, &woken_by);
}

ziv_status_t ZIV_semaphore_wait_timeout(_ziv_semaphore* sem, int64_t microseconds) {
    if (microseconds < 0) return ZIV_ST_INVALID_PARAMETER;
    if (consume_pending_signal(sem)) return ZIV_ST_OK;

    // Private to this call: never registered, signalled only by the timer.
    _ziv_semaphore time_out{ZIV_SEMAPHORE_STATE_EMPTY};
    _ziv_timer_call timer{};
    timer.callback = signal_time_out;
    timer.argument = &time_out;
    ZIV_timer_call_after(&timer, static_cast<uint64_t>(microseconds));

    _ziv_semaphore* sem_list[3] = {sem, &time_out, nullptr};
    _ziv_semaphore* woken_by = nullptr;
    ziv_status_t st = wait_any(sem_list, &woken_by);
    if (st == ZIV_ST_OK && woken_by == &time_out) return ZIV_ST_TIMEOUT;
    // The timer must not signal this stack frame once we have returned.
    ZIV_timer_cancel(&timer);
    return st;
}

ziv_status_t ZIV_semaphore_wait_multiple(_ziv_semaphore** result_out, _ziv_semaphore** sem_list) {
    if (!sem_list || !sem_list[0]) return ZIV_ST_INVALID_PARAMETER;
    _ziv_semaphore* woken_by = nullptr;
    ziv_status_t st = wait_any(sem_list, &woken_by);
    if (st == ZIV_ST_OK && result_out) *result_out = woken_by;
    return st;
}

ziv_status_t ZIV_semaphore_try(_ziv_semaphore* sem) { return consume_pending_signal(sem) ? ZIV_ST_OK : ZIV_ST_BUSY; }

ziv_status_t ZIV_semaphore_status(_ziv_semaphore* sem) {
    uint64_t value = load(sem);
    if (_ziv_semaphore_value_get_state(value) == ZIV_SEMAPHORE_STATE_SIGNALLED) return ZIV_ST_SEMAPHORE_SIGNALLED;
    if (0 == _ziv_semaphore_value_get_waiter(value)) return ZIV_ST_NOTHING_TO_DO;
    return ZIV_ST_SEMAPHORE_HAS_WAITERS;
}

}  // extern "C"
