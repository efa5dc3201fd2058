// Shared by the pklog files: byte access to a channel ring (positions wrap
// at the end of the data), the waits on a sink's records, and the sink's
// set-up over a granted region.
#pragma once
#include <string.h>

#include "sched/sched.h"
#include "sched/tailq.h"
#include "ziv/interrupts.h"
#include "ziv/pklog.h"

namespace pklog {

inline uint64_t data_size(const _ziv_pklog_ring* ring) { return ring->data_size; }
inline uint64_t wrap(const _ziv_pklog_ring* ring, uint64_t position) { return position % data_size(ring); }

inline void copy_in(_ziv_pklog_ring* ring, uint64_t position, const void* source, uint64_t size) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    for (uint64_t i = 0; i < size; ++i) ring->data[wrap(ring, position + i)] = from[i];
}
inline void copy_out(const _ziv_pklog_ring* ring, uint64_t position, void* out, uint64_t size) {
    uint8_t* to = static_cast<uint8_t*>(out);
    for (uint64_t i = 0; i < size; ++i) to[i] = ring->data[wrap(ring, position + i)];
}

// Header byte 0 is stored last with release; a reader that sees it
// non-zero (acquire) sees the rest of the entry.
inline void commit(_ziv_pklog_ring* ring, uint64_t position, uint8_t byte0) {
    __atomic_store_n(&ring->data[position], byte0, __ATOMIC_RELEASE);
}
inline bool committed(const _ziv_pklog_ring* ring, uint64_t position) {
    return __atomic_load_n(&ring->data[position], __ATOMIC_ACQUIRE) != 0;
}

// Payload size of an entry from its header bytes.
inline uint32_t payload_size(const uint8_t* header) {
    uint64_t h = 0;
    for (unsigned i = 0; i < ZIV_PKLOG_HEADER_BYTES; ++i) h |= uint64_t(header[i]) << (8 * i);
    return static_cast<uint32_t>((h >> ZIV_PKLOG_SIZE_SHIFT) & ZIV_PKLOG_SIZE_MASK);
}
inline uint32_t level_of(const uint8_t* header) { return header[0] & ZIV_PKLOG_LEVEL_MASK; }

// A thread with interrupts masked while the scheduler is locked: it may
// neither wait nor let another thread run.
inline bool masked_with_scheduler_locked() {
    return ZIV_arch_in_thread_context() && !ZIV_are_interrupts_enabled() && ziv_cpu_state()->preemption_disabled;
}

// A buffer became free (or an announcement was dropped): every waiter
// looks again.
inline void buffers_changed(_ziv_log_sink* sink) { _ziv_thread_wake_waiters(&sink->buffer_free); }

uint32_t pending_announcements(const _ziv_log_sink* sink);

// The sink over a freshly mapped region (transport, region message): 0 or
// the first failure, with nothing left behind.
ziv_status_t sink_init_region(_ziv_log_sink* sink, uint64_t region, _ziv_mc_cookie cookie, uint64_t page);

// Mirrors one coalescing write to the framing device (mode 1).
void frame_write(_ziv_log_sink* sink, const void* data, uint64_t size);

}  // namespace pklog
