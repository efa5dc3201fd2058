// Log sink: coalescing buffers over the host's region and the "log_flush"
// thread.
//
// Contract. A coalescing write takes the sink lock (a thread that may block
// waits for it; any other caller only tries it, and outside a thread fails
// with 0x80000007). With its current buffer ready or in flight, a caller
// that may block waits until a buffer is freed; one that may not, or any
// caller while the sink is paused, gets 0x8000000E and nothing changes.
// Entries below the sink's level threshold are dropped on the way in. The
// flush thread announces ready buffers through the transport (or writes
// them to the sink's file); pausing holds it and drains what was announced.
// Oversized chunks and short file writes stop the core.
#include <stdlib.h>

#include "pklog/pklog_internal.h"
#include "ziv/cache.h"
#include "ziv/interrupts.h"

namespace {

constexpr uint32_t kFlushStack = 4096;
constexpr uint32_t kFlushPriority = 15;
constexpr uint32_t kFramingFlush = 12;
constexpr uint32_t kFirstBuffers = 2;
constexpr uint8_t kDefaultThreshold = 2;
constexpr ziv_status_t kNothingConfigured = 2;

_ziv_log_buffer* current(_ziv_log_sink* sink) { return &sink->buffers[sink->current]; }
bool busy(const _ziv_log_buffer* b) { return b->ready || b->in_flight; }
void advance(_ziv_log_sink* sink) { sink->current = (sink->current + 1) % sink->buffer_count; }
void wake_flush_thread(_ziv_log_sink* sink) { ZIV_semaphore_signal(&sink->flush_wake); }

bool is_paused(_ziv_log_sink* sink) { return __atomic_load_n(&sink->paused, __ATOMIC_ACQUIRE) != 0; }

void tell_busy(_ziv_log_sink* sink, uint32_t op) {
    if (sink->busy) ZIV_DEVICE_CONTROL(sink->busy, op, 0, nullptr);
}

ziv_status_t lock_sink(_ziv_log_sink* sink) {
    if (!ZIV_arch_in_thread_context()) return ZIV_ST_NOT_ACTIVE;
    if (_ziv_thread_may_block()) return ZIV_lock_lock(&sink->lock);
    return ZIV_lock_try(&sink->lock);
}

void clean_chunk(_ziv_log_sink* sink, uint64_t address, uint64_t size) {
    if (sink->cookie != ZIV_MC_INVALID_COOKIE && sink->region) {
        ZIV_mc_clean_range(sink->cookie, address - sink->region, size);
        return;
    }
    ZIV_cache_clean(reinterpret_cast<const void*>(address), size);
}

// Keeps the entries at or above `threshold`, compacted to the front of
// [data, +size): the bytes kept; `*count` the entries kept. A truncated
// entry at the end is dropped.
uint64_t keep_entries(uint8_t* data, uint64_t size, uint32_t threshold, uint32_t* count) {
    uint64_t from = 0, to = 0;
    *count = 0;
    while (from + ZIV_PKLOG_HEADER_BYTES <= size) {
        uint64_t length = uint64_t(pklog::payload_size(data + from)) + ZIV_PKLOG_HEADER_BYTES;
        if (from + length > size) break;
        if (pklog::level_of(data + from) >= threshold) {
            if (to != from) memmove(data + to, data + from, length);
            to += length;
            ++*count;
        }
        from += length;
    }
    return to;
}

void put_chunk_header(uint8_t* at, uint8_t source_id, uint8_t subsystem_id, uint32_t count) {
    at[0] = source_id;
    at[1] = subsystem_id;
    memcpy(at + 2, &count, sizeof count);
}

// Steps 3..5: a current buffer with room for `total` bytes, or a status.
ziv_status_t find_room(_ziv_log_sink* sink, uint64_t total) {
    for (;;) {
        _ziv_log_buffer* b = current(sink);
        if (total > b->capacity)
            ZIV_abort("Trying to log entries bigger than a coalescing buffer (size=%zu, avail=%zu)",
                      static_cast<size_t>(total), static_cast<size_t>(b->capacity));
        if (busy(b)) {
            if (!_ziv_thread_may_block() || is_paused(sink)) return ZIV_ST_FULL;
            ZIV_lock_unlock(&sink->lock);
            ziv_wait_on_object(&sink->buffer_free, [b] { return !busy(b); });
            ZIV_lock_lock(&sink->lock);
            continue;
        }
        if (b->used + total <= b->capacity) return ZIV_ST_OK;
        if (sink->host_buffer_mode) {
            if (pklog::masked_with_scheduler_locked()) return ZIV_ST_FULL;
            b->ready = 1;
            advance(sink);
            wake_flush_thread(sink);
        } else {
            advance(sink);
            current(sink)->used = 0;
        }
    }
}

ziv_status_t write_locked(_ziv_log_sink* sink, uint8_t source_id, uint8_t subsystem_id, const void* piece1,
                          uint64_t size1, const void* piece2, uint64_t size2) {
    uint64_t total = size1 + size2 + ZIV_LOG_CHUNK_HEADER_BYTES;
    ziv_status_t status = find_room(sink, total);
    if (status != ZIV_ST_OK) return status;
    _ziv_log_buffer* b = current(sink);
    uint8_t* chunk = reinterpret_cast<uint8_t*>(b->base + b->used);
    uint8_t* entries = chunk + ZIV_LOG_CHUNK_HEADER_BYTES;
    if (size1) memcpy(entries, piece1, size1);
    if (size2) memcpy(entries + size1, piece2, size2);
    if (sink->framing && sink->mode == ZIV_LOG_SINK_COALESCE) pklog::frame_write(sink, entries, size1 + size2);
    uint32_t threshold = sink->mode == ZIV_LOG_SINK_ONE_WRITE ? sink->one_write_threshold : sink->level_threshold;
    uint32_t count = 0;
    uint64_t kept = keep_entries(entries, size1 + size2, threshold, &count);
    if (count == 0) return ZIV_ST_OK;
    put_chunk_header(chunk, source_id, subsystem_id, count);
    b->used += kept + ZIV_LOG_CHUNK_HEADER_BYTES;
    if (sink->mode == ZIV_LOG_SINK_ONE_WRITE) {
        b->ready = 1;
        advance(sink);
        wake_flush_thread(sink);
    }
    clean_chunk(sink, reinterpret_cast<uint64_t>(chunk), kept + ZIV_LOG_CHUNK_HEADER_BYTES);
    return ZIV_ST_OK;
}

void wait_while_paused(_ziv_log_sink* sink) {
    for (;;) {
        ZIV_lock_lock(&sink->pause_lock);
        bool paused = sink->paused != 0;
        ZIV_lock_unlock(&sink->pause_lock);
        if (!paused) return;
        ZIV_semaphore_wait(&sink->pause);
    }
}

// Ready buffers after the current one, in ring order, go to the file.
void write_ready_to_file(_ziv_log_sink* sink) {
    for (uint32_t i = 1; i <= sink->buffer_count; ++i) {
        _ziv_log_buffer* b = &sink->buffers[(sink->current + i) % sink->buffer_count];
        if (!b->ready) continue;
        uint64_t written = sink->file->write(sink->file, reinterpret_cast<const void*>(b->base), b->used);
        if (written < b->used)
            ZIV_abort("0x%08x: Failed to write logs to file (size=%zu, written=%zu)\n", ZIV_ST_DEVICE_FAULT,
                      static_cast<size_t>(b->used), static_cast<size_t>(written));
        b->used = 0;
        b->ready = 0;
        pklog::buffers_changed(sink);
    }
}

uint32_t ready_buffers(const _ziv_log_sink* sink) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < sink->buffer_count; ++i) n += sink->buffers[i].ready && !sink->buffers[i].in_flight;
    return n;
}

// One announcement per ready buffer not yet counted: a single wake for
// several ready buffers would otherwise leave all but one unannounced, and
// a writer waiting for a free buffer would wait for ever.
void announce_ready(_ziv_log_sink* sink) {
    uint32_t ready = ready_buffers(sink);
    uint32_t counted = pklog::pending_announcements(sink);
    for (uint32_t i = counted; i < ready; ++i)
        ZIV_DEVICE_CONTROL(sink->transport, ZIV_LOG_MBI_OP_ANNOUNCE, reinterpret_cast<uint64_t>(sink), nullptr);
}

void flush_thread(void* argument) {
    _ziv_log_sink* sink = static_cast<_ziv_log_sink*>(argument);
    for (;;) {
        ZIV_semaphore_wait(&sink->flush_wake);
        if (!sink->host_buffer_mode) {
            if (sink->framing) ZIV_DEVICE_CONTROL(sink->framing, kFramingFlush, 0, nullptr);
            continue;
        }
        wait_while_paused(sink);
        if (sink->file) {
            write_ready_to_file(sink);
        } else if (sink->transport) {
            announce_ready(sink);
        }
    }
}

void uninit_semaphores(_ziv_log_sink* sink) {
    ZIV_semaphore_uninit(&sink->flush_wake);
    ZIV_semaphore_uninit(&sink->buffer_free);
    ZIV_semaphore_uninit(&sink->pause);
}

}  // namespace

namespace pklog {

uint32_t pending_announcements(const _ziv_log_sink* sink) {
    return sink->pending_announcements ? __atomic_load_n(sink->pending_announcements, __ATOMIC_ACQUIRE) : 0;
}

ziv_status_t sink_init_region(_ziv_log_sink* sink, uint64_t region, _ziv_mc_cookie cookie, uint64_t page) {
    ZIV_semaphore_init(&sink->flush_wake);
    ZIV_semaphore_init(&sink->buffer_free);
    ZIV_semaphore_init(&sink->pause);
    ZIV_lock_init(&sink->lock);
    ZIV_lock_init(&sink->pause_lock);
    sink->cookie = cookie;
    sink->region = region;
    sink->region_page = page;
    sink->planned_buffers = kFirstBuffers;
    sink->mode = ZIV_LOG_SINK_COALESCE;
    sink->one_write_threshold = kDefaultThreshold;
    sink->level_threshold = kDefaultThreshold;
    sink->host_buffer_mode = 0;
    sink->sync_period = ZIV_LOG_SINK_SYNC_PERIOD;
    sink->framing = nullptr;
    sink->file = nullptr;
    ziv_status_t status = ziv_pklog_reset_channel(sink);
    if (status == ZIV_ST_OK) {
        _ziv_thread* thread = ZIV_thread_create("log_flush", flush_thread, sink, nullptr, kFlushStack, kFlushPriority);
        if (!thread) status = ZIV_ST_NO_MEMORY;
        __atomic_store_n(&sink->flush_thread, thread, __ATOMIC_RELEASE);
    }
    if (status == ZIV_ST_OK) return ZIV_ST_OK;
    uninit_semaphores(sink);
    free(sink->buffers);
    sink->buffers = nullptr;
    sink->buffer_count = 0;
    sink->region = 0;
    sink->region_page = 0;
    sink->cookie = ZIV_MC_INVALID_COOKIE;
    return status;
}

}  // namespace pklog

extern "C" {

ziv_status_t ziv_log_sink_write(_ziv_log_sink* sink, uint8_t source_id, uint8_t subsystem_id, const void* piece1,
                                uint64_t size1, const void* piece2, uint64_t size2) {
    if (!sink->framing && !sink->host_buffer_mode) return kNothingConfigured;
    if (!sink->buffers || sink->buffer_count == 0) return ZIV_ST_NOT_ACTIVE;
    ziv_status_t status = lock_sink(sink);
    if (status != ZIV_ST_OK) return status;
    tell_busy(sink, ZIV_LOG_SINK_BUSY_BEGIN);
    status = write_locked(sink, source_id, subsystem_id, piece1, size1, piece2, size2);
    tell_busy(sink, ZIV_LOG_SINK_BUSY_END);
    ZIV_lock_unlock(&sink->lock);
    return status;
}

ziv_status_t ziv_pklog_reset_channel(_ziv_log_sink* sink) {
    uint32_t count = sink->planned_buffers ? sink->planned_buffers : 1;
    free(sink->buffers);
    sink->buffers = nullptr;
    sink->buffer_count = 0;
    sink->current = 0;
    _ziv_log_buffer* table = static_cast<_ziv_log_buffer*>(calloc(count, sizeof(_ziv_log_buffer)));
    if (!table) return ZIV_ST_NO_MEMORY;
    uint64_t capacity = sink->region_size / count;
    for (uint32_t i = 0; i < count; ++i) {
        table[i].base = sink->region + uint64_t(i) * capacity;
        table[i].capacity = capacity;
    }
    sink->buffers = table;
    sink->buffer_count = count;
    return ZIV_ST_OK;
}

void ziv_pklog_set_paused(_ziv_log_sink* sink, uint32_t paused) {
    ZIV_lock_lock(&sink->pause_lock);
    __atomic_store_n(&sink->paused, paused ? 1 : 0, __ATOMIC_RELEASE);
    ZIV_lock_unlock(&sink->pause_lock);
    if (paused) {
        if (!sink->file && sink->transport)
            ZIV_DEVICE_CONTROL(sink->transport, ZIV_LOG_MBI_OP_DRAIN, reinterpret_cast<uint64_t>(sink), nullptr);
        return;
    }
    ZIV_semaphore_signal(&sink->pause);
    wake_flush_thread(sink);
}

}  // extern "C"
