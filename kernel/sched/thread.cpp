// Thread creation, identity, the thread table, waiting on wait objects,
// pausing, joining and ending.
#include "sched/thread.h"

#include <string.h>

#include "sched/sched.h"
#include "ziv/abort.h"
#include "ziv/heap.h"
#include "ziv/timer.h"
#include "ziv/trace.h"

#include <stdlib.h>

extern "C" void _ziv_thread_trampoline_entry(void* argument, ziv_thread_entry_t entry);

_ziv_thread** _ziv_thread_list;
uint32_t _ziv_thread_list_size;
_ziv_lock _ziv_thread_list_lock;

namespace {

constexpr uint64_t kStackWatermark = 0x4B4341545358564Eull;  // "NVXSTACK" in memory order
constexpr uint64_t kFrameSentinel = 0x7777777777777700ull;
constexpr uint64_t kSpsrEl1tUnmasked = 4;
constexpr uint64_t kCpacrFpEnabled = 0x300000;
constexpr size_t kTraceRecordBytes = 64;
constexpr uint32_t kTableGrowth = 8;

extern "C" uint8_t _ziv_init_stacks[];

void fill_watermark(uint8_t* base, size_t size) {
    if (size % 8 != 0) _ziv_assert_failed(__FILE__, __LINE__, "stack_size == 0");
    for (size_t off = 0; off + 8 <= size; off += 8) memcpy(base + off, &kStackWatermark, 8);
}

// The start-up context becomes a thread on its CPU's own init stack, of the
// image's configured size. Its marker goes below the live part (the flow
// runs there), so attribute 3 measures what the thread uses from now on.
void adopt_init_stack(_ziv_thread* t) {
    t->stack_base = _ziv_init_stacks + uint64_t(ZIV_CONFIG_INIT_STACK_LEN) * ziv_this_cpu();
    t->stack_size = ZIV_CONFIG_INIT_STACK_LEN;
    uint64_t base = reinterpret_cast<uint64_t>(t->stack_base);
    uint64_t sp = ziv_cpu_sysreg_read(ZIV_SYSREG_SP_EL0) & ~7ull;
    uint64_t live = sp > base && sp <= base + t->stack_size ? sp - base : t->stack_size;
    fill_watermark(t->stack_base, live);
}

void build_frame(_ziv_thread* t, ziv_thread_entry_t entry, void* argument) {
    ziv_exception_frame* f = t->context;
    memset(f, 0, sizeof *f);
    f->x[0] = reinterpret_cast<uint64_t>(argument);
    f->x[1] = reinterpret_cast<uint64_t>(entry);
    f->x[29] = kFrameSentinel;
    f->sp = (reinterpret_cast<uint64_t>(t->stack_base) + t->stack_size) & ~15ull;
    f->elr = reinterpret_cast<uint64_t>(&_ziv_thread_trampoline_entry);
    f->spsr = kSpsrEl1tUnmasked;
    f->cpacr = kCpacrFpEnabled;
}

// Takes the first free slot of the thread table, growing it by 8 slots.
bool claim_table_slot(_ziv_thread* t) {
    for (uint32_t i = 0; i < _ziv_thread_list_size; ++i) {
        if (_ziv_thread_list[i] == nullptr) {
            _ziv_thread_list[i] = t;
            t->id = i;
            return true;
        }
    }
    uint32_t size = _ziv_thread_list_size + kTableGrowth;
    auto** grown = static_cast<_ziv_thread**>(malloc(size * sizeof(_ziv_thread*)));
    if (!grown) return false;
    memset(grown, 0, size * sizeof(_ziv_thread*));
    if (_ziv_thread_list_size) memcpy(grown, _ziv_thread_list, _ziv_thread_list_size * sizeof(_ziv_thread*));
    free(_ziv_thread_list);
    t->id = _ziv_thread_list_size;
    grown[t->id] = t;
    _ziv_thread_list = grown;
    _ziv_thread_list_size = size;
    return true;
}

void free_thread_memory(_ziv_thread* t) {
    if (t->flags & ZIV_THREAD_FLAG_KERNEL_STACK) free(t->stack_base);
    free(t->context);
    for (int b = 1; b < 4; ++b) free(t->tsd_blocks[b]);
    free(t->trace);
    free(t);
}

}  // namespace

extern "C" {

void _ziv_thread_trampoline_entry(void* argument, ziv_thread_entry_t entry) {
    entry(argument);
    _ziv_thread_terminate_self();
    ZIV_abort("ThEx:%u", ZIV_thread_get_current_id());
}

_ziv_thread* ZIV_thread_create(const char* name, ziv_thread_entry_t entry, void* argument, void* stack,
                               size_t stack_size, uint32_t priority) {
    return ziv_thread_create_prepared(name, entry, argument, stack, stack_size, priority, nullptr, nullptr);
}

}  // extern "C"

_ziv_thread* ziv_thread_create_prepared(const char* name, ziv_thread_entry_t entry, void* argument, void* stack,
                                        size_t stack_size, uint32_t priority, ziv_thread_prepare_t prepare,
                                        const void* settings) {
    ziv_thread_entry_t entrypoint = entry;
    ZIV_ASSERT(entrypoint != NULL);
    if (priority < ZIV_THREAD_PRIORITY_MIN || priority > ZIV_THREAD_PRIORITY_MAX) return nullptr;
    bool adopt_startup = stack_size == 0;
    if (adopt_startup && !ziv_in_startup_context()) return nullptr;
    if (!adopt_startup && (stack_size % 16 != 0 || reinterpret_cast<uintptr_t>(stack) % 16 != 0)) return nullptr;

    auto* t = static_cast<_ziv_thread*>(calloc(1, sizeof(_ziv_thread)));
    if (!t) return nullptr;
    t->context = static_cast<ziv_exception_frame*>(malloc(sizeof(ziv_exception_frame)));
    if (!t->context) {
        free(t);
        return nullptr;
    }
    t->name = name;
    t->tsd_blocks[0] = t->tsd_inline;
    if (adopt_startup) {
        adopt_init_stack(t);
    } else {
        if (!stack) {
            stack = aligned_alloc(16, stack_size);
            if (!stack) {
                free_thread_memory(t);
                return nullptr;
            }
            t->flags |= ZIV_THREAD_FLAG_KERNEL_STACK;
        }
        t->stack_base = static_cast<uint8_t*>(stack);
        t->stack_size = stack_size;
        fill_watermark(t->stack_base, stack_size);
    }
    uint8_t* stack_base = t->stack_base;
    stack_size = t->stack_size;
    ZIV_ASSERT((stack_base != 0) && (stack_size > 0));
    t->rt_state = ZIV_THRSTATE_RUNNABLE;
    t->rt_timeslice = 1;
#if ZIV_CONFIG_NUM_CPUS > 1
    t->affinity = ~0ull;
#endif
    t->rt_base_priority = t->rt_priority = static_cast<uint8_t>(priority);
    t->trace = calloc(1, kTraceRecordBytes);
    void* time_capsule = t->trace;
    ZIV_ASSERT(time_capsule);
    ziv_exception_frame* context = t->context;
    ZIV_ASSERT(context != 0);
    if (!adopt_startup) ZIV_ASSERT(stack_size > 128);
    build_frame(t, entry, argument);
    ziv_cpu_stack_watch(t->context, reinterpret_cast<uint64_t>(t->stack_base) + t->stack_size, t->stack_size);
    ziv_cpu_frame_named(t->context, name);
    if (adopt_startup) ziv_cpu_stack_adopt(t->context);
    if (prepare) prepare(t, settings);

    ziv_runlists_init();
    ZIV_lock_lock(&_ziv_thread_list_lock);
    bool slotted = claim_table_slot(t);
    ZIV_lock_unlock(&_ziv_thread_list_lock);
    if (!slotted) {
        free_thread_memory(t);
        return nullptr;
    }

    ziv_status_t token = ziv_sched_lock();
    ziv_runlist_add(t);
    if (adopt_startup) {
        ziv_set_current(t);
        _ziv_tracekit_thread_init(t);
        ziv_sched_unlock(token);
        return t;
    }
    bool preempt = ziv_should_preempt(t);
    ziv_sched_unlock(token);
    if (preempt) _ziv_scheduler_reschedule();
    return t;
}

extern "C" {

uint32_t ZIV_thread_get_current_id(void) { return ZIV_thread_get_id_from_thread_pointer(ziv_current()); }

uint32_t ZIV_thread_get_id_from_thread_pointer(_ziv_thread* thread) {
    if (thread == ZIV_THREAD_INIT_THREAD || thread == nullptr) return 0xFFFFFFFFu;
    return thread->id;
}

_ziv_thread* _ziv_thread_get_current_thread_pointer(void) { return ziv_current(); }

_ziv_thread* _ziv_thread_from_id(uint32_t id) { return id < _ziv_thread_list_size ? _ziv_thread_list[id] : nullptr; }

ziv_status_t _ziv_thread_wake_waiters(void* wait_object) {
    void* wait_obj = wait_object;
    ZIV_ASSERT(wait_obj != 0);
    ziv_status_t token = ziv_sched_lock();
    bool found = false, preempt = false;
    for (_ziv_thread* t = _ziv_sched.object_waiters.first; t;) {
        _ziv_thread* next = t->rt_next;
        if (t->rt_wait_obj == wait_object) {
            ziv_tq_remove(&_ziv_sched.object_waiters, t);
            t->rt_wait_obj = nullptr;
            preempt |= ziv_thread_make_runnable(t);
            found = true;
        }
        t = next;
    }
    for (int p = 0; p < ZIV_NUM_RUN_LISTS; ++p)
        for (_ziv_thread* t = _ziv_sched.run[p].first; t; t = t->rt_next)
            if (t->rt_wait_obj == wait_object) t->rt_wait_obj = nullptr;
    ziv_sched_unlock(token);
    if (preempt) _ziv_scheduler_reschedule();
    return found ? ZIV_ST_OK : ZIV_ST_NOTHING_TO_DO;
}

namespace {
void pause_expired(void* record) { _ziv_thread_wake_waiters(record); }
}  // namespace

void ZIV_scheduler_pause(int64_t microseconds) {
    if (microseconds < 1) return;
    _ziv_timer_call timer{};
    timer.callback = pause_expired;
    timer.argument = &timer;
    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_WAIT_OBJECT, reinterpret_cast<uintptr_t>(&timer));
    ZIV_timer_call_after(&timer, static_cast<uint64_t>(microseconds));
    ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_STATE, ZIV_THRSTATE_WAIT_OBJECT);
}

ziv_status_t ZIV_thread_join(_ziv_thread* thread) {
    _ziv_thread* self = ziv_current();
    if (thread == nullptr || thread == self) return ZIV_ST_INVALID_PARAMETER;
    ZIV_lock_lock(&_ziv_thread_list_lock);
    bool present = false;
    for (uint32_t i = 0; i < _ziv_thread_list_size; ++i) present |= _ziv_thread_list[i] == thread;
    if (!present) {
        ZIV_lock_unlock(&_ziv_thread_list_lock);
        return ZIV_ST_OK;
    }
    if (thread->joiner) {
        ZIV_lock_unlock(&_ziv_thread_list_lock);
        return ZIV_ST_ALREADY_ATTACHED;
    }
    // The wait object is named before the table lock is released, so a
    // reclaim that comes first clears it and the block below is skipped.
    // The lock is released while the caller is still runnable: a thread
    // switched away between blocking and releasing would keep the lock
    // for good, and the terminator waits for it.
    thread->joiner = self;
    ZIV_thread_set_attribute(self, ZIV_THREAD_ATTR_WAIT_OBJECT, reinterpret_cast<uintptr_t>(&self->exit_notify));
    ZIV_lock_unlock(&_ziv_thread_list_lock);
    ziv_thread_set_state(self, ZIV_THRSTATE_WAIT_OBJECT);
    return ZIV_ST_OK;
}

}  // extern "C"

void ziv_thread_reclaim(_ziv_thread* thread) {
    ZIV_lock_lock(&_ziv_thread_list_lock);
    _ziv_thread_list[thread->id] = nullptr;
    ZIV_lock_unlock(&_ziv_thread_list_lock);
    ziv_thread_exit_notify notify = thread->exit_notify;
    _ziv_thread* joiner = thread->joiner;
    uint32_t id = thread->id;
    ziv_cpu_frame_release(thread->context);
    free_thread_memory(thread);
    if (notify.function) notify.function(id, notify.argument);
    if (joiner) _ziv_thread_wake_waiters(&joiner->exit_notify);
}
