// Creation with attributes and the thread table's preallocation, the calls
// the release images use.
//
// Contract: both are for threads and the start-up context, never for
// interrupt handlers (they allocate and take the thread-table lock).
// Creation answers the handle or NULL as ZIV_thread_create does; the
// attributes are applied before the new thread can run, so its exit
// notification is in place before it could end. Preallocation answers 0, or
// 0x80000005 when the larger table cannot be allocated.
#include <stdlib.h>
#include <string.h>

#include "sched/sched.h"
#include "sched/thread.h"

namespace {

struct creation_attributes {
    uint32_t count;
    const uint32_t* indices;
    const uintptr_t* values;
};

void apply_timeslice(_ziv_thread* t, uintptr_t value) {
    if (value == 1 || value == 2) t->rt_timeslice = static_cast<uint8_t>(value);
}

void apply_exit_notify(_ziv_thread* t, uintptr_t value) {
    if (value) memcpy(&t->exit_notify, reinterpret_cast<const void*>(value), sizeof t->exit_notify);
}

#if ZIV_CONFIG_NUM_CPUS > 1
// A mask without any CPU of this build could never run: it keeps all ones.
void apply_affinity(_ziv_thread* t, uintptr_t value) {
    constexpr uint64_t kCpus = (1ull << ZIV_CONFIG_NUM_CPUS) - 1;
    if (value & kCpus) t->affinity = value;
}
#endif

void apply_fpu(_ziv_thread* t, uintptr_t value) {
    if (value == 1) t->flags |= ZIV_THREAD_FLAG_FPU;
    else if (value == 0) t->flags &= ~ZIV_THREAD_FLAG_FPU;
}

// Values a set would refuse are ignored like unknown indices: the thread is
// created with its default for that attribute.
void apply_attributes(_ziv_thread* t, const void* settings) {
    const auto* a = static_cast<const creation_attributes*>(settings);
    for (uint32_t i = 0; i < a->count; ++i) {
        switch (a->indices[i]) {
            case ZIV_THREAD_ATTR_TIMESLICE: apply_timeslice(t, a->values[i]); break;
            case ZIV_THREAD_ATTR_EXIT_NOTIFY: apply_exit_notify(t, a->values[i]); break;
            case ZIV_THREAD_ATTR_FPU: apply_fpu(t, a->values[i]); break;
#if ZIV_CONFIG_NUM_CPUS > 1
            case ZIV_THREAD_ATTR_AFFINITY: apply_affinity(t, a->values[i]); break;
#endif
            default: break;
        }
    }
}

bool grow_table_to(uint32_t count) {
    auto** grown = static_cast<_ziv_thread**>(calloc(count, sizeof(_ziv_thread*)));
    if (!grown) return false;
    if (_ziv_thread_list_size) memcpy(grown, _ziv_thread_list, _ziv_thread_list_size * sizeof(_ziv_thread*));
    free(_ziv_thread_list);
    _ziv_thread_list = grown;
    _ziv_thread_list_size = count;
    return true;
}

}  // namespace

extern "C" {

_ziv_thread* ZIV_thread_create_with_attributes(const char* name, ziv_thread_entry_t entry, void* argument, void* stack,
                                               size_t stack_size, uint32_t priority, uint32_t count,
                                               const uint32_t* indices, const uintptr_t* values) {
    if (count && (!indices || !values)) return nullptr;
    creation_attributes settings{count, indices, values};
    return ziv_thread_create_prepared(name, entry, argument, stack, stack_size, priority, apply_attributes, &settings);
}

ziv_status_t ZIV_thread_preallocate_thread_lists(uint32_t count) {
    ZIV_lock_lock(&_ziv_thread_list_lock);
    bool ok = count <= _ziv_thread_list_size || grow_table_to(count);
    ZIV_lock_unlock(&_ziv_thread_list_lock);
    return ok ? ZIV_ST_OK : ZIV_ST_NO_MEMORY;
}

}  // extern "C"
