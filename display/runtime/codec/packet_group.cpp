// The packet-group decoder: packets of 16 groups of 8 output bytes, each
// group a literal bitmap and a distance, with stored runs and an end packet.
// Every field is checked against the input before it is read; a group copies
// byte by byte, so a distance below 8 repeats the bytes it has just written.
#include <string.h>

#include "display/runtime/codec/codecs.h"

namespace {

uint32_t u16_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

struct Cursor {
    uint8_t* dst;
    uint32_t capacity, pos;
    const uint8_t* src;
    uint32_t size, q;
    uint32_t distance;
};

enum Step { go_on, ended, full, failed };

Step stored_run(Cursor* c, uint32_t length) {
    if (uint64_t(c->q) + 5 + length > c->size) return failed;
    uint32_t n = length < c->capacity - c->pos ? length : c->capacity - c->pos;
    memcpy(c->dst + c->pos, c->src + c->q + 5, n);
    c->pos += n;
    c->q += 5 + n;
    return go_on;
}

Step normal_packet(Cursor* c, uint32_t literal_mask, uint32_t distance_mask) {
    uint32_t bitmaps = c->q + 4;
    uint32_t distances = bitmaps + uint32_t(__builtin_popcount(literal_mask));
    uint32_t literals = distances + 2 * uint32_t(__builtin_popcount(distance_mask));
    if (literals > c->size) return failed;
    for (int g = 0; g < 16; ++g) {
        uint32_t m = (literal_mask >> g) & 1 ? c->src[bitmaps++] : 0;
        if ((distance_mask >> g) & 1) {
            c->distance = u16_at(c->src + distances);
            distances += 2;
        }
        uint32_t count = uint32_t(__builtin_popcount(m));
        if (uint64_t(literals) + count > c->size) return failed;
        if (m != 0xff && c->distance > c->pos) return failed;
        for (int i = 0; i < 8; ++i) {
            c->dst[c->pos] = (m >> i) & 1 ? c->src[literals++] : c->dst[c->pos - c->distance];
            if (++c->pos == c->capacity) return full;
        }
    }
    c->q = literals;
    return go_on;
}

uint32_t packet_group_decode_body(uint8_t* dst, uint32_t capacity, const uint8_t* src, uint32_t size) {
    if (capacity == 0) return 0;
    Cursor c{dst, capacity, 0, src, size, 0, 8};
    while (c.pos < capacity) {
        if (uint64_t(c.q) + 5 > size) return 0;
        uint32_t literal_mask = u16_at(src + c.q), distance_mask = u16_at(src + c.q + 2);
        Step s;
        if (literal_mask == 0xffff && src[c.q + 4] == 0) {
            if (distance_mask == 0) return c.pos;
            s = stored_run(&c, distance_mask);
        } else {
            s = normal_packet(&c, literal_mask, distance_mask);
        }
        if (s == failed) return 0;
        if (s == full) return capacity;
    }
    return c.pos;
}

}  // namespace

uint64_t packet_group_decode(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size) {
    if (dst_capacity > UINT32_MAX || src_size > UINT32_MAX) return 0;
    return packet_group_decode_body(dst, uint32_t(dst_capacity), src, uint32_t(src_size));
}
