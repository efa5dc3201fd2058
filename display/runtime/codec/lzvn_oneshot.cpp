// The one-shot LZVN decoder: every opcode is decoded from an 8-byte window at
// the current position, so after each opcode and its literals at least 8
// input bytes must remain; the end opcode with its 7 padding bytes is the
// last thing the stream needs. Copies never pass the end of the output:
// reaching it ends the call with the output full.
#include <string.h>

#include "display/runtime/codec/codecs.h"
#include "display/runtime/codec/lzvn.h"

uint64_t lzvn_decode_oneshot(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size) {
    if (dst_capacity == 0 || src_size < 8) return 0;
    const uint8_t* in = src;
    const uint8_t* in_last = src + src_size - 8;  // the last position an opcode window may start
    uint8_t* out = dst;
    uint8_t* out_end = dst + dst_capacity;
    uint64_t distance = 0;
    for (;;) {
        LzvnOp o = lzvn_decode_op(in);
        if (o.kind == LzvnOp::invalid) return 0;
        if (o.kind == LzvnOp::end) return uint64_t(out - dst);
        if (uint64_t(in_last - in) < uint64_t(o.n) + o.l) return 0;
        const uint8_t* literal = in + o.n;
        in += o.n + o.l;
        if (o.kind == LzvnOp::nop) continue;
        uint64_t room = uint64_t(out_end - out);
        if (o.l > room) {
            memcpy(out, literal, room);
            return dst_capacity;
        }
        memcpy(out, literal, o.l);
        out += o.l;
        if (out == out_end) return dst_capacity;
        if (o.kind == LzvnOp::literals) continue;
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
