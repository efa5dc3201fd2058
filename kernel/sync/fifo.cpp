// Queue: a fixed-capacity ring of fixed-size elements. Producers and
// consumers claim slots lock-free by compare-and-swap on the free-running
// indices; each slot's full byte publishes the element (set after the copy
// in, cleared after the copy out), so a claimed slot is never read or
// overwritten half-done. The data and space semaphores only let blocking
// callers sleep: every add signals data, every remove signals space.
//
// Try forms may be called from interrupt handlers and from any number of
// threads at once; the blocking forms only from threads. Results: 0, full
// 0x8000000E, empty 0x80000010, time-out 0x8000000F, or a semaphore's error.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "time/timebase.h"
#include "ziv/abort.h"
#include "ziv/queue.h"

namespace {

uint32_t load_index(const uint32_t* index) { return __atomic_load_n(index, __ATOMIC_ACQUIRE); }
bool swap_index(uint32_t* index, uint32_t expected, uint32_t desired) {
    return __atomic_compare_exchange_n(index, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// The slot a free-running index stands for.
uint32_t _fifo_idx_from_ptr(const _ziv_queue* fifo, uint32_t idx) { return idx % fifo->slots; }

// Indices wrap by the largest multiple of the slot count that fits in 32
// bits, so index mod slots stays the slot across the wrap.
uint32_t _fifo_idx_advance(const _ziv_queue* fifo, uint32_t idx, uint32_t jump) {
    ZIV_ASSERT(jump < (UINT_MAX - _fifo_idx_from_ptr(fifo, UINT_MAX)));
    uint64_t limit = UINT_MAX - _fifo_idx_from_ptr(fifo, UINT_MAX);
    uint64_t next = static_cast<uint64_t>(idx) + jump;
    if (next > UINT_MAX) next -= limit;
    return static_cast<uint32_t>(next);
}

uint8_t* slot_at(const _ziv_queue* fifo, uint32_t idx) {
    return fifo->ring + static_cast<uint64_t>(_fifo_idx_from_ptr(fifo, idx)) * (1 + fifo->element_size);
}
bool slot_full(const uint8_t* slot) { return __atomic_load_n(slot, __ATOMIC_ACQUIRE) != 0; }
void set_slot_full(uint8_t* slot, bool full) { __atomic_store_n(slot, full ? 1 : 0, __ATOMIC_RELEASE); }

// A consistent pair: the read index did not move while the write index was read.
void read_indices(const _ziv_queue* fifo, uint32_t* read, uint32_t* write) {
    uint32_t before;
    do {
        before = load_index(&fifo->read_index);
        *write = load_index(&fifo->write_index);
        *read = load_index(&fifo->read_index);
    } while (before != *read);
}

bool queue_full(_ziv_queue* fifo) { return ZIV_queue_count(fifo) + 1 >= fifo->slots; }

}  // namespace

extern "C" {

ziv_status_t ZIV_queue_init(_ziv_queue* queue, uint32_t capacity, uint64_t element_size) {
    ZIV_ASSERT(capacity > 0);
    if (capacity == UINT32_MAX || element_size == UINT64_MAX) return ZIV_ST_NO_MEMORY;
    uint32_t slots = capacity + 1;
    uint64_t ring_bytes;
    if (__builtin_mul_overflow(static_cast<uint64_t>(slots), element_size + 1, &ring_bytes)) return ZIV_ST_NO_MEMORY;
    auto* ring = static_cast<uint8_t*>(malloc(ring_bytes));
    if (!ring) return ZIV_ST_NO_MEMORY;

    queue->slots = slots;
    queue->element_size = element_size;
    queue->read_index = 0;
    queue->write_index = 0;
    queue->ring = ring;
    for (uint32_t i = 0; i < slots; ++i) *slot_at(queue, i) = 0;

    ziv_status_t st = ZIV_semaphore_init(&queue->data);
    if (st != ZIV_ST_OK) {
        free(ring);
        queue->ring = nullptr;
        return st;
    }
    st = ZIV_semaphore_init(&queue->space);
    if (st != ZIV_ST_OK) {
        ZIV_semaphore_uninit(&queue->data);
        free(ring);
        queue->ring = nullptr;
    }
    return st;
}

void ZIV_queue_destroy(_ziv_queue* queue) {
    ZIV_semaphore_uninit(&queue->data);
    ZIV_semaphore_uninit(&queue->space);
    free(queue->ring);
    queue->ring = nullptr;
}

ziv_status_t ZIV_queue_try_add(_ziv_queue* queue, const void* element) {
    uint32_t w;
    for (;;) {
        w = load_index(&queue->write_index);
        uint32_t next = _fifo_idx_advance(queue, w, 1);
        uint32_t r = load_index(&queue->read_index);
        if (next == _fifo_idx_advance(queue, r, queue->slots)) return ZIV_ST_FULL;
        // A consumer that claimed this slot a lap ago has not finished
        // copying the element out.
        if (slot_full(slot_at(queue, w))) {
            if (w == load_index(&queue->write_index)) return ZIV_ST_FULL;
            continue;
        }
        if (swap_index(&queue->write_index, w, next)) break;
    }
    uint8_t* slot = slot_at(queue, w);
    memcpy(slot + 1, element, queue->element_size);
    set_slot_full(slot, true);
    ZIV_semaphore_signal(&queue->data);
    return ZIV_ST_OK;
}

ziv_status_t ZIV_queue_try_remove(_ziv_queue* queue, void* out) {
    uint32_t r;
    for (;;) {
        r = load_index(&queue->read_index);
        if (r == load_index(&queue->write_index)) return ZIV_ST_EMPTY;
        // A producer claimed the slot but has not published the element.
        if (!slot_full(slot_at(queue, r))) {
            if (r == load_index(&queue->read_index)) return ZIV_ST_EMPTY;
            continue;
        }
        if (swap_index(&queue->read_index, r, _fifo_idx_advance(queue, r, 1))) break;
    }
    uint8_t* slot = slot_at(queue, r);
    if (out) memcpy(out, slot + 1, queue->element_size);
    set_slot_full(slot, false);
    ZIV_semaphore_signal(&queue->space);
    return ZIV_ST_OK;
}

// The blocking forms pass a wake-up on: the semaphores do not count, so
// after taking an element (or a slot) the next sleeper is woken while more
// remain.
ziv_status_t ZIV_queue_add(_ziv_queue* queue, const void* element) {
    for (;;) {
        if (ZIV_queue_try_add(queue, element) == ZIV_ST_OK) {
            if (!queue_full(queue)) ZIV_semaphore_signal(&queue->space);
            return ZIV_ST_OK;
        }
        ziv_status_t st = ZIV_semaphore_wait(&queue->space);
        if (st != ZIV_ST_OK) return st;
    }
}

ziv_status_t ZIV_queue_add_timeout(_ziv_queue* queue, const void* element, int64_t microseconds) {
    if (microseconds < 0) return ZIV_ST_INVALID_PARAMETER;
    uint64_t deadline = ziv_timebase_ticks() + ziv_timebase_us_to_ticks(static_cast<uint64_t>(microseconds));
    for (;;) {
        if (ZIV_queue_try_add(queue, element) == ZIV_ST_OK) {
            if (!queue_full(queue)) ZIV_semaphore_signal(&queue->space);
            return ZIV_ST_OK;
        }
        uint64_t now = ziv_timebase_ticks();
        if (now >= deadline) return ZIV_ST_TIMEOUT;
        // Rounded up, so the call never gives up before its deadline.
        uint64_t remaining_us = ziv_timebase_ticks_to_us(deadline - now + ziv_timebase_us_to_ticks(1) - 1);
        ziv_status_t st = ZIV_semaphore_wait_timeout(&queue->space, static_cast<int64_t>(remaining_us));
        if (st != ZIV_ST_OK && st != ZIV_ST_TIMEOUT) return st;
    }
}

ziv_status_t ZIV_queue_remove(_ziv_queue* queue, void* out) {
    for (;;) {
        if (ZIV_queue_try_remove(queue, out) == ZIV_ST_OK) {
            if (!ZIV_queue_empty(queue)) ZIV_semaphore_signal(&queue->data);
            return ZIV_ST_OK;
        }
        ziv_status_t st = ZIV_semaphore_wait(&queue->data);
        if (st != ZIV_ST_OK) return st;
    }
}

uint32_t ZIV_queue_empty(_ziv_queue* queue) {
    uint32_t read, write;
    read_indices(queue, &read, &write);
    return read == write;
}

uint32_t ZIV_queue_count(_ziv_queue* queue) {
    uint32_t read, write;
    read_indices(queue, &read, &write);
    int64_t count = static_cast<int64_t>(_fifo_idx_from_ptr(queue, write)) - _fifo_idx_from_ptr(queue, read);
    if (count < 0) count += queue->slots;
    return static_cast<uint32_t>(count);
}

}  // extern "C"
