// Thread-specific data: 16 process-wide keys, a value per key per thread.
// Keys 0-3 live in the control block's inline slots, keys 4-15 in three
// 32-byte blocks of four slots that a thread allocates on its first non-zero
// store (the terminator frees them with the thread). Only the owning thread
// reads or writes its slots, so they need no lock; the key table is guarded
// by a kernel lock, so creating a key may block.
#include "ziv/thread_mutex.h"

#include <stdlib.h>

#include "arch/cpu.h"
#include "ziv/thread.h"

namespace {

constexpr uint16_t kKeyCount = 16;
constexpr uint16_t kSlotsPerBlock = 4;
constexpr size_t kBlockBytes = kSlotsPerBlock * sizeof(uint64_t);

_ziv_lock s_key_lock;
uint8_t s_key_in_use[kKeyCount];

// The calling thread, or NULL from the start-up context, which has no slots.
_ziv_thread* slot_owner(void) {
    _ziv_thread* self = _ziv_thread_get_current_thread_pointer();
    return self == ZIV_THREAD_INIT_THREAD ? nullptr : self;
}

bool key_allocated(uint16_t key) { return __atomic_load_n(&s_key_in_use[key], __ATOMIC_ACQUIRE) != 0; }

// The start-up context may not wait on a kernel lock, yet makes its keys
// while threads on other CPUs may be making theirs: it waits for their
// short scan as on a spinlock, woken by the event the release sends.
// With one CPU nothing can hold it then, and a busy lock stops as ever.
void take_key_lock() {
#if ZIV_CONFIG_NUM_CPUS > 1
    if (!slot_owner()) {
        while (ZIV_lock_try(&s_key_lock) == ZIV_ST_BUSY) ziv_cpu_wfe();
        return;
    }
#endif
    ZIV_lock_lock(&s_key_lock);
}

void give_key_lock() {
    ZIV_lock_unlock(&s_key_lock);
    ziv_cpu_sev();
}

}  // namespace

extern "C" {

int tsd_key_create(uint16_t* key_out) {
    if (!key_out) return ZIV_THRD_ERROR;
    take_key_lock();
    for (uint16_t key = 0; key < kKeyCount; ++key) {
        if (s_key_in_use[key]) continue;
        __atomic_store_n(&s_key_in_use[key], 1, __ATOMIC_RELEASE);
        give_key_lock();
        *key_out = key;
        return ZIV_THRD_SUCCESS;
    }
    give_key_lock();
    return ZIV_THRD_ERROR;
}

uint64_t tsd_get(uint16_t key) {
    _ziv_thread* self = slot_owner();
    if (key >= kKeyCount || !self || !key_allocated(key)) return 0;
    if (key < ZIV_THREAD_TSD_INLINE) return self->tsd_inline[key];
    const uint64_t* block = self->tsd_blocks[key / kSlotsPerBlock];
    return block ? block[key % kSlotsPerBlock] : 0;
}

// A key above 15 or a call from the start-up context answers 0x80000001; a
// block that cannot be allocated answers 0x80000005; neither stores anything.
uint32_t tsd_set(uint16_t key, uint64_t value) {
    _ziv_thread* self = slot_owner();
    if (key >= kKeyCount || !self) return ZIV_ST_INVALID_PARAMETER;
    if (!key_allocated(key)) return ZIV_ST_INVALID_KEY;
    if (key < ZIV_THREAD_TSD_INLINE) {
        self->tsd_inline[key] = value;
        return ZIV_ST_OK;
    }
    uint64_t*& block = self->tsd_blocks[key / kSlotsPerBlock];
    if (!block) {
        if (value == 0) return ZIV_ST_OK;  // a missing block already reads as 0
        block = static_cast<uint64_t*>(calloc(1, kBlockBytes));
        if (!block) return ZIV_ST_NO_MEMORY;
    }
    block[key % kSlotsPerBlock] = value;
    return ZIV_ST_OK;
}

}  // extern "C"
