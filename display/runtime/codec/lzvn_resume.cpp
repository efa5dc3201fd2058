// The resumable LZVN decoder: stops when the output window fills with the
// interrupted opcode's remainder pending, and when its input ends inside an
// opcode, leaving in_pos at that opcode. Every match, the match-only
// opcodes too, needs a distance within the output written so far.
#include <string.h>

#include "display/runtime/codec/lzvn.h"

namespace {

uint64_t in_left(const LzvnBlockState* s) { return uint64_t(s->in_end - s->in_pos); }
uint64_t out_room(const LzvnBlockState* s) { return uint64_t(s->out_end - s->out_pos); }

// Literals from in_pos; on a full window the rest (and the match after them) pends.
bool copy_literals(LzvnBlockState* s, uint64_t l, uint64_t m, uint64_t d) {
    uint64_t n = l < out_room(s) ? l : out_room(s);
    memcpy(s->out_pos, s->in_pos, n);
    s->in_pos += n;
    s->out_pos += n;
    if (n == l) return true;
    s->pending_l = l - n;
    s->pending_m = m;
    s->pending_d = d;
    return false;
}

int copy_match(LzvnBlockState* s, uint64_t m, uint64_t d) {
    if (m == 0) return 1;
    if (d == 0 || d > uint64_t(s->out_pos - s->out_begin)) return kLzvnInvalid;
    uint64_t n = m < out_room(s) ? m : out_room(s);
    const uint8_t* from = s->out_pos - d;
    for (uint64_t i = 0; i < n; ++i) s->out_pos[i] = from[i];  // forward: overlap repeats the pattern
    s->out_pos += n;
    if (n == m) return 1;
    s->pending_l = 0;
    s->pending_m = m - n;
    s->pending_d = d;
    return kLzvnOutputFull;
}

// Finishes an opcode whose literals and match are (l, m, d); 1 to go on.
int finish(LzvnBlockState* s, uint64_t l, uint64_t m, uint64_t d) {
    if (l && !copy_literals(s, l, m, d)) return kLzvnOutputFull;
    return copy_match(s, m, d);
}

// Input the class needs before its opcode may be consumed (the stream must
// go on past a match or a literal run).
uint64_t needed(const LzvnOp& o) {
    switch (o.kind) {
        case LzvnOp::end: return 8;
        case LzvnOp::nop: return 2;
        default: return uint64_t(o.n) + o.l + 1;
    }
}

}  // namespace

int lzvn_resume_decode(LzvnBlockState* s) {
    if (in_left(s) == 0 || out_room(s) == 0) return kLzvnNeedInput;
    uint64_t d = s->last_distance;
    if (s->pending_l || s->pending_m) {
        uint64_t l = s->pending_l, m = s->pending_m;
        d = s->pending_d;
        s->pending_l = s->pending_m = s->pending_d = 0;
        int r = finish(s, l, m, d);
        if (r != 1) return r;
    }
    for (;;) {
        s->last_distance = d;
        uint8_t window[8] = {};
        memcpy(window, s->in_pos, in_left(s) < 8 ? in_left(s) : 8);
        LzvnOp o = lzvn_decode_op(window);
        if (o.kind == LzvnOp::invalid) return kLzvnInvalid;
        if (o.kind == LzvnOp::literals && o.n == 2 && in_left(s) < 3) return kLzvnNeedInput;
        if (in_left(s) < needed(o)) return kLzvnNeedInput;
        if (o.kind == LzvnOp::end) {
            s->ended = 1;
            s->in_pos += 8;
            return kLzvnEnded;
        }
        s->in_pos += o.n;
        if (o.kind == LzvnOp::nop) continue;
        if (o.new_distance) d = o.d;
        s->last_distance = d;
        int r = finish(s, o.l, o.m, d);
        if (r != 1) return r;
    }
}
