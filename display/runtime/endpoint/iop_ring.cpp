/*
 * Moves packets through a byte ring that iop_ring_enqueue() fills and iop_ring_drain() empties,
 * once iop_ring_setup() has laid out the memory or attached to it. Equal indices mean an empty
 * ring, so the producer must stop short of the reader and cannot fill the last byte. A packet lies
 * in one piece: if it does not fit before the end it goes to offset 0, and a copy of its header,
 * where there is room, marks the jump. Indices read from shared memory are range-checked before
 * they are used as offsets.
 */
#include "display/runtime/endpoint/iop_ring.h"

#include <string.h>

namespace {

uint32_t read_word(const uint8_t* at) {
    uint32_t value;
    memcpy(&value, at, 4);
    return value;
}
void write_word(uint8_t* at, uint32_t value) { memcpy(at, &value, 4); }

// Works only for an align that is a power of two: 5 payload bytes plus the 16-byte header make 21,
// which becomes 24 at align 4 and 64 at align 64.
uint64_t round_up(uint64_t value, uint32_t align) { return (value + align - 1) & ~uint64_t(align - 1); }

// ops->abort is declared noreturn, so code after a check may rely on the condition.
#define RING_CHECK(ring, expr) ((expr) ? (void)0 : (ring)->ops->abort((ring)->context, "iop_ringbuffer", __LINE__))

uint32_t header_area(const iop_ringbuffer* ring) { return iop_data_offset(ring->align); }
// The read index lies at byte 8 for align 4 and at 64 for align 64; the write index follows at 12
// or 128, and the data at 16 or 192.
uint8_t* read_index(iop_ringbuffer* ring) { return ring->memory + iop_header_bytes(ring->align); }
uint8_t* write_index(iop_ringbuffer* ring) { return read_index(ring) + ring->align; }
uint8_t* data(iop_ringbuffer* ring) { return ring->memory + header_area(ring); }

void write_record(const iop_ringbuffer* ring, uint8_t* at, uint32_t length, uint32_t type, uint32_t options) {
    uint32_t words[4];
    if (ring->layout == kIopLayout6) {
        words[0] = length, words[1] = type, words[2] = options, words[3] = kIopRecordMagic;
    } else {
        // Any layout value other than kIopLayout6 ends up here, so both sides have to be set up
        // with the same layout or the length is taken from the wrong word.
        words[0] = kIopRecordMagic, words[1] = length, words[2] = type, words[3] = options;
    }
    memcpy(at, words, sizeof words);
}

void read_record(const iop_ringbuffer* ring, const uint8_t* at, uint32_t* length, uint32_t* type, uint32_t* options) {
    uint32_t words[4];
    memcpy(words, at, sizeof words);
    if (ring->layout == kIopLayout6) {
        *length = words[0], *type = words[1], *options = words[2];
    } else {
        *length = words[1], *type = words[2], *options = words[3];
    }
}

}  // namespace

void iop_ring_setup(iop_ringbuffer* ring, void* memory, uint32_t size, uint32_t align, uint32_t layout, bool initialise,
                    const IopRingOps* ops, void* context) {
    ring->memory = static_cast<uint8_t*>(memory);
    ring->ops = ops;
    ring->context = context;
    ring->align = align;
    ring->layout = layout;
    mtx_init(&ring->lock, 5);
    // Keeps the subtractions below from wrapping round to a huge data size.
    RING_CHECK(ring, size > header_area(ring));
    ops->invalidate(context, memory, header_area(ring));
    if (initialise) {
        // Zeroing also sets both indices to 0, which is the empty ring.
        memset(memory, 0, size);
        write_word(ring->memory, size - header_area(ring));
        write_word(ring->memory + 4, layout);
        ring->data_size = size - header_area(ring);
    } else {
        // The other side's D must fit the area we were given.
        uint32_t d = read_word(ring->memory);
        RING_CHECK(ring, d != 0 && d <= size - header_area(ring));
        ring->data_size = d;
        ring->read_pos = read_word(read_index(ring));
    }
    ops->clean(context, memory, size);
}

bool iop_ring_enqueue(iop_ringbuffer* ring, uint32_t type, uint32_t options, const Qumb_iovec* vectors,
                      uint32_t count) {
    if (!ring->memory || count > kIopMaxVectors) return false;
    uint64_t length = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Sixteen vectors of at most 4 MiB make 64 MiB, so the length and the padded size fit the
        // 32-bit casts further down.
        if (vectors[i].length > kIopMaxVectorBytes) return false;
        length += vectors[i].length;
    }
    mtx_lock(&ring->lock);
    ring->ops->invalidate(ring->context, ring->memory, header_area(ring));
    uint32_t d = read_word(ring->memory);
    uint32_t r = read_word(read_index(ring));
    uint32_t w = read_word(write_index(ring));
    // Our own D is the one we laid out; the peer may only move the read index.
    RING_CHECK(ring, d != 0 && d == ring->data_size && r < d && w < d);
    uint64_t p = round_up(length + kIopRecordBytes, ring->align);
    uint64_t at = w;
    bool fits;
    // With w behind r the free space is the gap between them, and the test is strict because
    // ending on r would look empty. Otherwise the packet may run to exactly d, but only if r is
    // not 0, since the index then becomes 0.
    if (w < r) {
        fits = w + p < r;
    } else if (w + p < d || (w + p == d && r != 0)) {
        fits = true;
    } else {
        // With d 1024, w 960, r 256 and p 128, 1088 passes the end, so the packet goes to 0 and
        // fits as 128 < 256; the index becomes 128.
        at = 0;
        fits = r != 0 && p < r;
    }
    if (!fits) {
        mtx_unlock(&ring->lock);
        return false;
    }
    uint8_t* packet = data(ring) + at;
    write_record(ring, packet, uint32_t(length), type, options);
    uint64_t offset = kIopRecordBytes;
    for (uint32_t i = 0; i < count; ++i) {
        if (vectors[i].length) memcpy(packet + offset, vectors[i].base, vectors[i].length);
        offset += vectors[i].length;
    }
    memset(packet + offset, 0, p - offset);
    // The packet is cleaned before the write index moves, so a consumer that sees the new index
    // also finds the bytes behind it.
    ring->ops->clean(ring->context, packet, p);
    // The copy carries the real length, which makes the consumer's position + p exceed d and sends
    // it to offset 0. At align 4 fewer than 16 bytes may be left; then no copy is written and the
    // consumer jumps on the distance alone.
    if (at != w && w + round_up(kIopRecordBytes, ring->align) <= d) {
        write_record(ring, data(ring) + w, uint32_t(length), type, options);
        ring->ops->clean(ring->context, data(ring) + w, kIopRecordBytes);
    }
    uint32_t end = uint32_t(at + p);
    uint32_t next = end == d ? 0 : end;
    write_word(write_index(ring), next);
    ring->ops->clean(ring->context, write_index(ring), 4);
    // Still under the lock, so notifications come in the order of the writes.
    ring->ops->notify(ring->context, w, next, r, type, options);
    mtx_unlock(&ring->lock);
    return true;
}

void iop_ring_drain(iop_ringbuffer* ring, IopDeliver deliver, void* context) {
    if (!ring->memory) return;
    for (;;) {
        ring->ops->invalidate(ring->context, ring->memory, header_area(ring));
        uint32_t d = read_word(ring->memory);
        uint32_t w = read_word(write_index(ring));
        // The position comes from the consumer's own copy, not from the shared read index, which
        // is only written here. The write index is read afresh on each pass, so packets that
        // arrive during a drain are taken too.
        uint32_t r = ring->read_pos;
        // D is fixed at set-up: a host that changes it could point us past the ring.
        RING_CHECK(ring, d != 0 && d == ring->data_size && r < d && w < d);
        if (r == w) return;
        uint32_t position = d - r < kIopRecordBytes ? 0 : r;
        uint32_t length, type, options;
        ring->ops->invalidate(ring->context, data(ring) + position, kIopRecordBytes);
        read_record(ring, data(ring) + position, &length, &type, &options);
        uint64_t p = round_up(uint64_t(length) + kIopRecordBytes, ring->align);
        RING_CHECK(ring, p != 0 && p <= d);
        if (position + p > d) {
            // A wrap copy: the packet itself starts at 0.
            RING_CHECK(ring, w < position);
            position = 0;
            ring->ops->invalidate(ring->context, data(ring), kIopRecordBytes);
            read_record(ring, data(ring), &length, &type, &options);
            p = round_up(uint64_t(length) + kIopRecordBytes, ring->align);
            RING_CHECK(ring, p != 0 && p <= d);
        }
        // The packet must end at or before the producer's index.
        RING_CHECK(ring, position > w || position + p <= w);
        RING_CHECK(ring, position + p <= d);
        uint8_t* packet = data(ring) + position;
        ring->ops->invalidate(ring->context, packet, p);
        uint32_t end = uint32_t(position + p);
        ring->read_pos = end == d ? 0 : end;
        // The payload points into the ring. The shared read index moves only after the callback
        // returns, so the producer cannot reuse the space before then, and a callback must copy
        // what it wants to keep.
        deliver(context, type, packet + kIopRecordBytes, length, options);
        write_word(read_index(ring), ring->read_pos);
        ring->ops->clean(ring->context, read_index(ring), 4);
    }
}
