// The LZVN opcode table, by the first byte.
#include "display/runtime/codec/lzvn.h"

namespace {

// Maps an opcode's first byte to its kind, lengths and distance, reading at most three bytes of
// the window. Checking lengths and distances against the buffers is left to the callers.
uint32_t u16_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

LzvnOp op(LzvnOp::Kind kind, uint32_t n, uint32_t l, uint32_t m, int new_distance, uint64_t d) {
    LzvnOp o;
    o.kind = kind;
    o.n = n;
    o.l = l;
    o.m = m;
    o.new_distance = new_distance;
    o.d = d;
    return o;
}

}  // namespace

LzvnOp lzvn_decode_op(const uint8_t* w) {
    uint8_t c = w[0];
    if (c == 0x06) return op(LzvnOp::end, 8, 0, 0, 0, 0);
    if (c == 0x0e || c == 0x16) return op(LzvnOp::nop, 1, 0, 0, 0, 0);
    // Must follow the end and nop tests, since 0x06, 0x0e and 0x16 also meet the last condition.
    if ((c >= 0x70 && c <= 0x7f) || (c >= 0xd0 && c <= 0xdf) || (c < 0x40 && (c & 7) == 6)) return LzvnOp{};
    // The bytes ad 42 01 (hex) give l = 1, m = 20 + 2 + 3 = 25 and d = 0x0142 >> 2 = 80.
    if (c >= 0xa0 && c <= 0xbf)
        return op(LzvnOp::match, 3, (c >> 3) & 3u, (uint32_t(c & 7) << 2) + (w[1] & 3u) + 3, 1, u16_at(w + 1) >> 2);
    if (c == 0xe0) return op(LzvnOp::literals, 2, uint32_t(w[1]) + 16, 0, 0, 0);
    if (c > 0xe0 && c <= 0xef) return op(LzvnOp::literals, 1, c & 15u, 0, 0, 0);
    if (c == 0xf0) return op(LzvnOp::match, 2, 0, uint32_t(w[1]) + 16, 0, 0);
    if (c > 0xf0) return op(LzvnOp::match, 1, 0, c & 15u, 0, 0);
    uint32_t l = c >> 6, m = ((c >> 3) & 7u) + 3;
    if ((c & 7) == 6) return op(LzvnOp::match, 1, l, m, 0, 0);
    if ((c & 7) == 7) return op(LzvnOp::match, 3, l, m, 1, u16_at(w + 1));
    return op(LzvnOp::match, 2, l, m, 1, (uint64_t(c & 7) << 8) + w[1]);
}
