// iop_ringbuffer: a byte ring in memory two processors map. The producer
// owns the write index, the consumer the read index; every read of a shared
// word is preceded by an invalidate and every write followed by a clean,
// through the owner's operations. Packets carry a 16-byte record header
// (length, type, options, magic; word order by layout 7 or 6) and are
// padded to the ring's alignment A (4 or 64).
//
// Memory: [0] data size D, [4] layout word, [H] read index, [H+A] write
// index, [H+2A] data area; H = A rounded down from A + 7.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "display/runtime/object/qumb_object.h"
#include "ziv/thread_cond.h"

constexpr uint32_t kIopRecordMagic = 0x20504F49;  // "IOP "
constexpr uint32_t kIopLayout7 = 0x70006;
constexpr uint32_t kIopLayout6 = 0x60006;
constexpr uint32_t kIopRecordBytes = 16;
constexpr uint32_t kIopMaxVectors = 16;
constexpr uint64_t kIopMaxVectorBytes = 0x400000;

struct IopRingOps {
    void (*invalidate)(void* context, const void* address, size_t size);
    void (*clean)(void* context, const void* address, size_t size);
    // After a packet is published: (old write, new write, read seen, type, options).
    void (*notify)(void* context, uint32_t old_write, uint32_t new_write, uint32_t read, uint32_t type,
                   uint32_t options);
    [[noreturn]] void (*abort)(void* context, const char* file, uint32_t line);
};

struct iop_ringbuffer {
    uint8_t* memory = nullptr;
    const IopRingOps* ops = nullptr;
    void* context = nullptr;
    uint32_t data_size = 0;  // at set-up
    uint32_t read_pos = 0;   // receive ring: the consumer's own position
    uint32_t align = 64;
    uint32_t layout = kIopLayout7;
    mtx_t lock;
    // Transmit doorbell state.
    uint32_t high_watermark = 0;
    bool above_watermark = false;
    uint16_t doorbell_batch = 0;
    uint16_t doorbell_count = 0;
};

using IopDeliver = void (*)(void* context, uint32_t type, const uint8_t* payload, uint32_t length, uint32_t options);

inline uint32_t iop_header_bytes(uint32_t align) { return (align + 7) & ~(align - 1); }
inline uint32_t iop_data_offset(uint32_t align) { return iop_header_bytes(align) + 2 * align; }

// Initialise (zeroes the ring, writes D and the layout word) or attach to a
// ring the other side laid out. The ring must hold more than its header.
void iop_ring_setup(iop_ringbuffer* ring, void* memory, uint32_t size, uint32_t align, uint32_t layout, bool initialise,
                    const IopRingOps* ops, void* context);
// False when refused: no memory, too many or too large vectors, no room.
bool iop_ring_enqueue(iop_ringbuffer* ring, uint32_t type, uint32_t options, const Qumb_iovec* vectors, uint32_t count);
// Delivers every packet up to the producer's write index; corruption aborts
// through the ring's operations before anything outside the ring is read.
void iop_ring_drain(iop_ringbuffer* ring, IopDeliver deliver, void* context);
