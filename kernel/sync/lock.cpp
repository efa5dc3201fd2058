// Kernel lock: a sleeping mutex for threads, with priority inheritance.
// The word holds the owner's control block in bits 2-63 (the value 4 for the
// start-up context), bit 0 while threads wait and bit 1 when a release must
// not hand the lock to a waiter. Waiting means: off the run list, state 4,
// on the scheduler's lock-wait list, lending the waiter's effective priority
// to the owner until the lock is handed over or the wait is aborted
// (0x80020011). Locks do not count recursion: the owner's second take answers
// 0x20002 and needs no second release. Interrupt handlers may only try.
//
// The word changes by compare-and-swap (the fast paths, which other CPUs run
// without the scheduler spinlock) or under the scheduler spinlock.
#include "ziv/lock.h"

#include "sched/sched.h"
#include "ziv/abort.h"
#include "ziv/interrupts.h"

namespace {

constexpr uint64_t kOwnerMask = ~ZIV_LOCK_FLAGS;

uint64_t self_word(void) { return reinterpret_cast<uintptr_t>(ziv_current()); }

uint64_t load_word(const _ziv_lock* lock) { return __atomic_load_n(&lock->word, __ATOMIC_ACQUIRE); }

bool swap_word(_ziv_lock* lock, uint64_t expected, uint64_t desired) {
    return __atomic_compare_exchange_n(&lock->word, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

_ziv_thread* owner_of(uint64_t word) { return reinterpret_cast<_ziv_thread*>(word & kOwnerMask); }

bool is_thread(const _ziv_thread* t) { return t != nullptr && t != ZIV_THREAD_INIT_THREAD; }

// The larger of the owner's base priority and the effective priority of every
// thread waiting for a lock it owns. Only direct waiters count: an owner that
// itself waits on another lock does not pass the priority on down the chain.
uint8_t inherited_priority(const _ziv_thread* owner) {
    uint8_t priority = owner->rt_base_priority;
    for (_ziv_thread* t = _ziv_sched.lock_waiters.first; t; t = t->rt_next) {
        auto* awaited = static_cast<const _ziv_lock*>(t->rt_wait_obj);
        if (owner_of(load_word(awaited)) == owner && t->rt_priority > priority) priority = t->rt_priority;
    }
    return priority;
}

// Lock-path form of the recomputation: an owner waiting in a semaphore must
// name it, since its place in that semaphore's queue follows its priority.
void lend_priority_to(_ziv_thread* blocker) {
    if (!is_thread(blocker)) return;
    uint8_t priority = inherited_priority(blocker);
    if (priority == blocker->rt_priority) return;
    if (blocker->rt_state == ZIV_THRSTATE_WAIT_SEMAPHORE) ZIV_ASSERT(0 != blocker->rt_wait_obj);
    ziv_thread_set_effective_priority(blocker, priority);
}

// Queues the caller on the lock-wait list and lends its priority to the
// owner; returns once the caller runs again, with the spinlock released.
void wait_for_release(_ziv_lock* lock, _ziv_thread* self, _ziv_thread* owner, ziv_status_t token) {
    self->rt_state = ZIV_THRSTATE_WAIT_LOCK;
    self->rt_wait_obj = lock;
    ziv_runlist_remove(self);
    ziv_tq_append(&_ziv_sched.lock_waiters, self);
    lend_priority_to(owner);
    ziv_block_current(token);
}

// An aborted wait: whoever ended it took the caller off the lock-wait list,
// so the owner no longer borrows the caller's priority.
ziv_status_t give_up_waiting(_ziv_thread* self, _ziv_thread* owner, ziv_status_t token) {
    self->rt_wait_aborted = 0;
    self->rt_wait_obj = nullptr;
    lend_priority_to(owner);
    ziv_sched_unlock(token);
    return ZIV_ST_WAIT_ABORTED;
}

// The waiter of highest effective priority, the earliest blocked among
// equals; `count` receives the number of threads waiting for the lock.
_ziv_thread* pick_waiter(const _ziv_lock* lock, uint32_t* count) {
    _ziv_thread* best = nullptr;
    *count = 0;
    for (_ziv_thread* t = _ziv_sched.lock_waiters.first; t; t = t->rt_next) {
        if (t->rt_wait_obj != lock) continue;
        ++*count;
        if (!best || t->rt_priority > best->rt_priority) best = t;
    }
    return best;
}

void wake_waiter(_ziv_thread* t) {
    ziv_tq_remove(&_ziv_sched.lock_waiters, t);
    t->rt_wait_obj = nullptr;
    ziv_thread_make_runnable(t);
}

// Drops what the releaser borrowed through this lock; true when it fell.
bool return_borrowed_priority(_ziv_thread* self) {
    if (self->rt_priority <= self->rt_base_priority) return false;
    uint8_t before = self->rt_priority;
    lend_priority_to(self);
    return self->rt_priority < before;
}

}  // namespace

void ziv_lock_recompute_priority(_ziv_thread* owner) {
    if (!is_thread(owner)) return;
    ziv_thread_set_effective_priority(owner, inherited_priority(owner));
}

extern "C" {

void ZIV_lock_init(_ziv_lock* lock) { __atomic_store_n(&lock->word, 0, __ATOMIC_RELEASE); }

ziv_status_t ZIV_lock_try(_ziv_lock* lock) {
    uint64_t self = self_word();
    for (;;) {
        uint64_t word = load_word(lock);
        if (owner_of(word) != nullptr) return (word & kOwnerMask) == self ? ZIV_ST_ALREADY_OWNED : ZIV_ST_BUSY;
        // Only the flag bits may change under us (a waiter setting bit 0): retry.
        if (swap_word(lock, word & ZIV_LOCK_FLAGS, (word & ZIV_LOCK_FLAGS) | self)) return ZIV_ST_OK;
    }
}

ziv_status_t ZIV_lock_lock(_ziv_lock* lock) {
#if ZIV_CONFIG_DEBUG
    ZIV_ASSERT(ZIV_arch_in_thread_context());
#endif
    ziv_status_t st = ZIV_lock_try(lock);
    if (st != ZIV_ST_BUSY) return st;
    if (!ZIV_arch_in_thread_context() || ziv_in_startup_context()) ZIV_abort("ThLock:%p", static_cast<void*>(lock));

    _ziv_thread* self = ziv_current();
    ziv_status_t token = ziv_sched_lock();
    bool woken = false;
    for (;;) {
        uint64_t word = load_word(lock);
        _ziv_thread* owner = owner_of(word);
        if (owner == self) break;  // handed over by the releaser
        if (woken && self->rt_wait_aborted) return give_up_waiting(self, owner, token);
        if (owner == nullptr) {
            if (swap_word(lock, word, word | reinterpret_cast<uintptr_t>(self))) break;
            continue;
        }
        // A fast-path release on another CPU may slip in: then look again.
        if (!(word & ZIV_LOCK_WAITERS) && !swap_word(lock, word, word | ZIV_LOCK_WAITERS)) continue;
        wait_for_release(lock, self, owner, token);
        token = ziv_sched_lock();
        woken = true;
    }
    // Granted: an abort that raced with the hand-off is void.
    self->rt_wait_aborted = 0;
    ziv_sched_unlock(token);
    return ZIV_ST_OK;
}

ziv_status_t ZIV_lock_unlock(_ziv_lock* lock) {
    uint64_t self = self_word();
    uint64_t keep = load_word(lock) & ZIV_LOCK_NO_HANDOFF;
    if (swap_word(lock, keep | self, keep)) return ZIV_ST_OK;

    ziv_status_t token = ziv_sched_lock();
    uint64_t word = load_word(lock);
    if ((word & kOwnerMask) != self) {
        ziv_sched_unlock(token);
        return ZIV_ST_BUSY;
    }
    uint32_t waiting = 0;
    _ziv_thread* chosen = (word & ZIV_LOCK_WAITERS) ? pick_waiter(lock, &waiting) : nullptr;
    if (chosen) wake_waiter(chosen);

    uint64_t next = word & ZIV_LOCK_NO_HANDOFF;
    if (waiting >= 2) next |= ZIV_LOCK_WAITERS;
    if (chosen && !(word & ZIV_LOCK_NO_HANDOFF)) next |= reinterpret_cast<uintptr_t>(chosen);
    // Other CPUs only ever swap a lock without owner, so a plain store is safe.
    __atomic_store_n(&lock->word, next, __ATOMIC_RELEASE);

    // Recomputed after the store, so the remaining waiters count for the new
    // owner and no longer for the releaser.
    auto* releaser = reinterpret_cast<_ziv_thread*>(self);
    bool reschedule = is_thread(releaser) && return_borrowed_priority(releaser);
    reschedule |= chosen && ziv_should_preempt(chosen);
    ziv_sched_unlock(token);
    if (reschedule) _ziv_scheduler_reschedule();
    return ZIV_ST_OK;
}

_ziv_thread* ZIV_lock_owner(_ziv_lock* lock) {
    _ziv_thread* owner = owner_of(load_word(lock));
    if (owner && ziv_in_startup_context()) return ZIV_THREAD_INIT_THREAD;
    return owner;
}

}  // extern "C"
