// The one-shot LZVN decoder: every opcode is decoded from an 8-byte window at
// the current position, so after each opcode and its literals at least 8
// input bytes must remain; the end opcode with its 7 padding bytes is the
// last thing the stream needs. Copies never pass the end of the output:
// reaching it ends the call with the output full.
#include <string.h>

#include "display/runtime/codec/codecs.h"

namespace {

struct Op {
    enum Kind { invalid, end, nop, match, literals } kind = invalid;
    uint32_t n = 1, l = 0, m = 0;
    int new_distance = 0;  // 1: d holds a new distance; 0: the previous one
    uint64_t d = 0;
};

uint32_t u16_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Decodes the opcode at w (8 readable bytes).
Op decode_op(const uint8_t* w) {
    uint8_t op = w[0];
    Op o;
    if (op == 0x06) {
        o.kind = Op::end;
        o.n = 8;
    } else if (op == 0x0e || op == 0x16) {
        o.kind = Op::nop;
    } else if ((op >= 0x70 && op <= 0x7f) || (op >= 0xd0 && op <= 0xdf) || (op < 0x40 && (op & 7) == 6)) {
        o.kind = Op::invalid;
    } else if (op >= 0xa0 && op <= 0xbf) {
        o = {Op::match, 3, uint32_t(op >> 3) & 3, (uint32_t(op & 7) << 2) + (w[1] & 3u) + 3, 1, u16_at(w + 1) >> 2};
    } else if (op == 0xe0) {
        o = {Op::literals, 2, uint32_t(w[1]) + 16, 0, 0, 0};
    } else if (op > 0xe0 && op <= 0xef) {
        o = {Op::literals, 1, uint32_t(op & 15), 0, 0, 0};
    } else if (op == 0xf0) {
        o = {Op::match, 2, 0, uint32_t(w[1]) + 16, 0, 0};
    } else if (op > 0xf0) {
        o = {Op::match, 1, 0, uint32_t(op & 15), 0, 0};
    } else {
        uint32_t l = op >> 6, m = ((op >> 3) & 7) + 3;
        if ((op & 7) == 6) o = {Op::match, 1, l, m, 0, 0};
        else if ((op & 7) == 7) o = {Op::match, 3, l, m, 1, u16_at(w + 1)};
        else o = {Op::match, 2, l, m, 1, (uint64_t(op & 7) << 8) + w[1]};
    }
    return o;
}

}  // namespace

uint64_t lzvn_decode_oneshot(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size) {
    if (dst_capacity == 0 || src_size < 8) return 0;
    const uint8_t* in = src;
    const uint8_t* in_last = src + src_size - 8;  // the last position an opcode window may start
    uint8_t* out = dst;
    uint8_t* out_end = dst + dst_capacity;
    uint64_t distance = 0;
    for (;;) {
        Op o = decode_op(in);
        if (o.kind == Op::invalid) return 0;
        if (o.kind == Op::end) return uint64_t(out - dst);
        if (uint64_t(in_last - in) < uint64_t(o.n) + o.l) return 0;
        const uint8_t* literal = in + o.n;
        in += o.n + o.l;
        if (o.kind == Op::nop) continue;
        uint64_t room = uint64_t(out_end - out);
        if (o.l > room) {
            memcpy(out, literal, room);
            return dst_capacity;
        }
        memcpy(out, literal, o.l);
        out += o.l;
        if (out == out_end) return dst_capacity;
        if (o.kind == Op::literals) continue;
        if (o.new_distance) distance = o.d;
        if (distance == 0 || distance > uint64_t(out - dst)) return 0;
        room = uint64_t(out_end - out);
        uint64_t m = o.m < room ? o.m : room;
        const uint8_t* from = out - distance;
        for (uint64_t i = 0; i < m; ++i) out[i] = from[i];  // forward: overlap repeats the pattern
        out += m;
        if (out == out_end) return dst_capacity;
    }
}
