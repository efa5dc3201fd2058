// Nub pool: the waiter records semaphores use once a semaphore has several
// waiters or a thread waits on several semaphores. Nubs are taken and
// returned under the scheduler spinlock (signal returns them from interrupt
// handlers too); the pool grows by 256-byte chunks of 8 nubs from the kernel
// heap, allocated with the spinlock released, and never shrinks. A waiter
// reserves what it may need before it touches any semaphore, so taking a nub
// never fails: an empty pool there is a broken record and stops the system.
#include <stdlib.h>

#include "sched/sched.h"
#include "sync/semaphore_internal.h"
#include "ziv/abort.h"

ziv_semaphore_nub_pool _ziv_semaphore_free_nubs;

namespace {

constexpr uint32_t kNubsPerChunk = 8;
constexpr size_t kChunkBytes = kNubsPerChunk * sizeof(_ziv_semaphore_nub);
static_assert(kChunkBytes == 256, "the pool grows by 256-byte chunks");

// Links a fresh chunk into the free list (scheduler spinlock held).
void add_chunk(_ziv_semaphore_nub* chunk) {
    for (uint32_t i = 0; i < kNubsPerChunk; ++i) ziv_nub_put(&chunk[i]);
    _ziv_semaphore_free_nubs.num_nubs += kNubsPerChunk;
}

}  // namespace

_ziv_semaphore_nub* ziv_nub_get(void) {
    ZIV_ASSERT(_ziv_semaphore_free_nubs.num_free_nubs);
    _ziv_semaphore_nub* nub = _ziv_semaphore_free_nubs.free_list;
    _ziv_semaphore_free_nubs.free_list = nub->next_nub;
    _ziv_semaphore_free_nubs.num_free_nubs--;
    *nub = _ziv_semaphore_nub{};
    return nub;
}

void ziv_nub_put(_ziv_semaphore_nub* nub) {
    nub->thread = nullptr;
    nub->next_waiter = nullptr;
    nub->prev_waiter = nullptr;
    nub->next_nub = _ziv_semaphore_free_nubs.free_list;
    _ziv_semaphore_free_nubs.free_list = nub;
    _ziv_semaphore_free_nubs.num_free_nubs++;
}

ziv_status_t ziv_nub_reserve(uint32_t count, ziv_status_t* token) {
    while (_ziv_semaphore_free_nubs.num_free_nubs < count) {
        // The heap may sleep; others may take or return nubs meanwhile, so
        // the count is checked again once the spinlock is back.
        ziv_sched_unlock(*token);
        void* chunk = malloc(kChunkBytes);
        *token = ziv_sched_lock();
        if (!chunk) return ZIV_ST_NO_MEMORY;
        add_chunk(static_cast<_ziv_semaphore_nub*>(chunk));
    }
    return ZIV_ST_OK;
}

extern "C" ziv_status_t ZIV_semaphore_preallocate(uint32_t count, uint32_t per) {
    uint64_t wanted = static_cast<uint64_t>(count) * per;
    if (wanted > UINT32_MAX) return ZIV_ST_NO_MEMORY;
    ziv_status_t token = ziv_sched_lock();
    ziv_status_t st = ziv_nub_reserve(static_cast<uint32_t>(wanted), &token);
    ziv_sched_unlock(token);
    return st;
}
