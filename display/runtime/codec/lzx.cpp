// The LZX chunk decoder (0x407): a table of chunk offsets, then chunks of at
// most 32768 output bytes, each coded with Huffman trees (16-bit direct
// lookup tables), three repeat offsets and the E8 call translation. Every
// read is bounded by its chunk and every match by the output written so far.
#include <string.h>

#include "display/runtime/codec/codecs.h"

namespace {

// Expands LZX data into an output whose full size is known beforehand, and returns that size or 0.
// lzx_decode works out the byte range of one chunk at a time, resets the shared LzxState and
// passes the range as a Bits reader to decode_chunk, which walks the blocks and reads code lengths
// before the symbols that need them. Out carries the write position across chunks, while trees and
// repeat offsets start afresh in each. undo_e8 must wait until a chunk is complete, because
// matches inside it copy the bytes as they were before that step.
constexpr uint32_t kChunk = 32768;
// Symbol 2047 is above the count of every tree and its length is 0, so read_symbol refuses the
// entry.
constexpr uint16_t kNoSymbol = 2047 << 5;

// A table entry holds the symbol in its upper 11 bits and the code length in the low 5: symbol 3
// with length 2 is stored as 98. In the main and length trees, lengths must survive from block to
// block, since the next block codes its own as differences from them.
struct LzxTree {
    uint8_t lengths[496];
    uint16_t table[65536];
    uint64_t count;
};

// Lives in the caller's scratch memory. Each tree takes 131576 bytes and the offsets 12, padded to
// 16, which makes 526320 bytes in all.
struct LzxState {
    uint32_t r[3];
    LzxTree main, length, aligned, pretree;
};
static_assert(sizeof(LzxState) <= kLzxScratchBytes);

// The main tree has 240 symbols from 256 up, eight for each slot, so a slot is at most 29 and
// stays inside this table.
constexpr uint32_t kBase[30] = {0,   1,   2,   3,   4,   6,    8,    12,   16,   24,   32,   48,   64,    96,    128,
                                192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576};
// The footer fills the gap up to the next base: slot 8 has 3 bits and covers 16 to 23, and slot 9
// starts at 24.
int footer_bits(uint32_t slot) { return slot < 4 ? 0 : int(slot / 2 - 1); }

struct Bits {
    const uint8_t* pos;
    const uint8_t* end;
    uint64_t accum;  // valid bits at the top
    int held;

    void refill() {
        // With at most 48 bits held, the shift below cannot go negative, and held can reach 64.
        // Input is taken in 16-bit words, so a single odd byte at the end is not loaded.
        while (held < 49 && end - pos >= 2) {
            accum |= uint64_t(uint32_t(pos[0]) | uint32_t(pos[1]) << 8) << (48 - held);
            pos += 2;
            held += 16;
        }
    }
    bool take(int k, uint32_t* v) {
        refill();
        // Slot 3 has no footer bits and asks for zero; without this exit the shift by 64 would be
        // undefined.
        if (k == 0) return *v = 0, true;
        if (held < k) return false;
        *v = uint32_t(accum >> (64 - k));
        accum <<= k;
        held -= k;
        return true;
    }
};

// Hands out codes by length, then by symbol, giving a code of length n a run of 2^(16-n) entries.
// Lengths 1, 2 and 2 take 32768, 16384 and 16384 entries and fill the table exactly. Any other
// nonzero total is refused before an entry is written, so the fill cannot overrun.
bool build_table(LzxTree* t) {
    uint32_t sum = 0;
    for (uint64_t s = 0; s < t->count; ++s)
        if (t->lengths[s]) sum += 1u << (16 - t->lengths[s]);
    // A tree without codes is valid, as a block may need no long matches; only reading a symbol
    // from it fails.
    if (sum == 0) {
        for (uint16_t& e : t->table) e = kNoSymbol;
        return true;
    }
    if (sum != 65536) return false;
    uint32_t pos = 0;
    for (int len = 1; len <= 16; ++len)
        for (uint64_t s = 0; s < t->count; ++s) {
            if (t->lengths[s] != len) continue;
            for (uint32_t i = 0; i < (1u << (16 - len)); ++i) t->table[pos + i] = uint16_t(s << 5 | uint32_t(len));
            pos += 1u << (16 - len);
        }
    return true;
}

bool read_symbol(Bits* b, const LzxTree* t, uint32_t* symbol) {
    b->refill();
    uint16_t e = t->table[b->accum >> 48];
    uint32_t s = e >> 5, len = e & 31;
    if (s >= t->count || len == 0) return false;
    uint32_t ignored;
    // Near the end of the input the 16 bits looked up are padded with zeros, so a code may match
    // that is longer than the bits really held.
    if (b->held < int(len)) return false;
    *symbol = s;
    return b->take(int(len), &ignored);
}

bool read_pretree(Bits* b, LzxTree* pre) {
    memset(pre, 0, sizeof *pre);
    pre->count = 20;
    for (int i = 0; i < 20; ++i) {
        uint32_t v;
        if (!b->take(4, &v)) return false;
        pre->lengths[i] = uint8_t(v);
    }
    // An incomplete pretree is not an error yet: zero entries have length 0, so the first
    // read_symbol on it fails.
    if (!build_table(pre)) memset(pre->table, 0, sizeof pre->table);
    return true;
}

bool read_lengths(Bits* b, LzxState* st, LzxTree* t, uint32_t first, uint32_t last) {
    if (!read_pretree(b, &st->pretree)) return false;
    for (uint32_t i = first; i < last;) {
        uint32_t s, extra, run;
        if (!read_symbol(b, &st->pretree, &s)) return false;
        if (s <= 16) {
            // Lengths are differences modulo 17 from the previous block's: an old 5 with symbol 2
            // gives 3, an old 1 with symbol 3 wraps round to 15.
            t->lengths[i] = uint8_t((t->lengths[i] + 17 - s) % 17);
            ++i;
            continue;
        }
        if (s == 17 || s == 18) {
            if (!b->take(s == 17 ? 4 : 5, &extra)) return false;
            run = (s == 17 ? 4 : 20) + extra;
            // A run may not cross last, even in the main tree, where 0 to 255 and 256 to 495 are
            // read separately, each with its own pretree.
            if (i + run > last) return false;
            memset(t->lengths + i, 0, run);
        } else {
            if (!b->take(1, &extra)) return false;
            run = 4 + extra;
            uint32_t v;
            if (!read_symbol(b, &st->pretree, &v) || v > 16 || i + run > last) return false;
            // Symbol 19 repeats one length 4 or 5 times; the difference applies to the old length
            // of the first entry only.
            uint8_t len = uint8_t((t->lengths[i] + 17 - v) % 17);
            memset(t->lengths + i, len, run);
        }
        i += run;
    }
    return true;
}

struct Out {
    uint8_t* dst;
    uint64_t pos;
};

bool decode_symbols(Bits* b, LzxState* st, Out* out, uint32_t size, bool aligned) {
    while (size > 0) {
        uint32_t s;
        if (!read_symbol(b, &st->main, &s)) return false;
        if (s < 256) {
            out->dst[out->pos++] = uint8_t(s);
            --size;
            continue;
        }
        // Symbol 300 gives 44, hence slot 5, h 4 and length 6. An h of 7 adds a length symbol, for
        // lengths from 9 to 257.
        uint32_t h = (s - 256) & 7, slot = (s - 256) >> 3, length = h + 2;
        if (h == 7) {
            uint32_t extra;
            if (!read_symbol(b, &st->length, &extra)) return false;
            length = extra + 9;
        }
        if (length > size) return false;
        uint32_t offset;
        if (slot < 3) {
            // A repeat offset is swapped to the front, not shifted in: slot 2 exchanges r[0] and
            // r[2] and leaves r[1] alone.
            if (slot) {
                uint32_t t = st->r[0];
                st->r[0] = st->r[slot];
                st->r[slot] = t;
            }
            offset = st->r[0];
        } else {
            uint32_t v, a = 0;
            int f = footer_bits(slot);
            // From slot 8 on there are at least 3 footer bits, and the lowest three come from the
            // aligned tree. Slot 10 with v 1 and a 5 gives 32 + 8 + 5 - 2 = 43.
            if (aligned && slot >= 8) {
                if (!b->take(f - 3, &v) || !read_symbol(b, &st->aligned, &a)) return false;
                offset = kBase[slot] + 8 * v + a - 2;
            } else {
                if (!b->take(f, &v)) return false;
                offset = kBase[slot] + v - 2;
            }
            st->r[2] = st->r[1];
            st->r[1] = st->r[0];
            st->r[0] = offset;
        }
        // Offsets loaded by an uncompressed block arrive unchecked, so a 0 or a reach before dst
        // is caught here.
        if (offset == 0 || offset > out->pos) return false;
        // The copy must go forward byte by byte: with offset 1 it repeats the last byte, reading
        // what it has just written.
        for (uint32_t i = 0; i < length; ++i, ++out->pos) out->dst[out->pos] = out->dst[out->pos - offset];
        size -= length;
    }
    return true;
}

bool uncompressed_block(Bits* b, LzxState* st, Out* out, uint32_t size) {
    b->refill();
    uint32_t ignored;
    // Drops the rest of the current 16-bit word, or a whole word if already on a boundary. With 60
    // bits held, 12 go and the other 48 return to the input as 6 bytes.
    int drop = b->held % 16 ? b->held % 16 : 16;
    if (!b->take(drop, &ignored)) return false;
    b->pos -= b->held / 8;  // whole bytes go back to the input
    b->held = 0;
    b->accum = 0;
    if (b->end - b->pos < 12 + int64_t(size)) return false;
    for (int i = 0; i < 3; ++i)
        st->r[i] = uint32_t(b->pos[4 * i]) | uint32_t(b->pos[4 * i + 1]) << 8 | uint32_t(b->pos[4 * i + 2]) << 16 |
                   uint32_t(b->pos[4 * i + 3]) << 24;
    b->pos += 12;
    memcpy(out->dst + out->pos, b->pos, size);
    b->pos += size;
    out->pos += size;
    // An odd size is followed by a padding byte that restores 16-bit alignment; it may be absent
    // at the end of the chunk.
    if ((size & 1) && b->pos < b->end) ++b->pos;
    return true;
}

bool decode_chunk(Bits* b, LzxState* st, Out* out, uint32_t chunk_size) {
    uint32_t left = chunk_size;
    while (left > 0) {
        uint32_t type, whole, size;
        if (!b->take(3, &type) || !b->take(1, &whole)) return false;
        if (whole) {
            size = left;
        } else {
            if (!b->take(16, &size)) return false;
            if (size > left) return false;
            // Each empty block still uses up 20 bits, so a series of them ends with the input.
            if (size == 0) continue;
        }
        if (type == 3) {
            if (!uncompressed_block(b, st, out, size)) return false;
        } else if (type == 1 || type == 2) {
            if (type == 2) {
                for (int i = 0; i < 8; ++i) {
                    uint32_t v;
                    if (!b->take(3, &v)) return false;
                    st->aligned.lengths[i] = uint8_t(v);
                }
                if (!build_table(&st->aligned)) return false;
            }
            // The operands run left to right, which is the order of the fields in the stream.
            if (!read_lengths(b, st, &st->main, 0, 256) || !read_lengths(b, st, &st->main, 256, 496) ||
                !build_table(&st->main) || !read_lengths(b, st, &st->length, 0, 249) || !build_table(&st->length))
                return false;
            if (!decode_symbols(b, st, out, size, type == 2)) return false;
        } else {
            return false;
        }
        left -= size;
    }
    return true;
}

void reset_state(LzxState* st) {
    // Zero lengths are the base for the first block's differences. The pretree count is set later,
    // by read_pretree.
    memset(st, 0, sizeof *st);
    st->r[0] = st->r[1] = st->r[2] = 1;
    st->main.count = 496;
    st->length.count = 249;
    st->aligned.count = 8;
}

// Turns absolute call targets back into relative ones, counting positions from the start of the
// chunk. At i = 100 a stored 150 becomes 50, and a stored -40 becomes 11999960. The last 10 bytes
// are never taken as an opcode, and operand bytes are skipped even when left unchanged.
void undo_e8(uint8_t* data, uint32_t size) {
    if (size < 11) return;
    for (uint32_t i = 0; i + 10 < size;) {
        if (data[i] != 0xe8) {
            ++i;
            continue;
        }
        int32_t a = int32_t(uint32_t(data[i + 1]) | uint32_t(data[i + 2]) << 8 | uint32_t(data[i + 3]) << 16 |
                            uint32_t(data[i + 4]) << 24);
        if (a >= -int32_t(i) && a < 12000000) {
            uint32_t v = uint32_t(a >= 0 ? a - int32_t(i) : a + 12000000);
            for (int k = 0; k < 4; ++k) data[i + 1 + uint32_t(k)] = uint8_t(v >> (8 * k));
        }
        i += 5;
    }
}

uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint64_t lzx_decode(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch) {
    if (!scratch || reinterpret_cast<uintptr_t>(scratch) % alignof(LzxState)) return 0;
    uint64_t n = (dst_capacity + kChunk - 1) / kChunk;
    // The first chunk starts right after the table and needs no entry. A capacity of 70000 means 3
    // chunks, 8 table bytes and a last chunk of 4464.
    uint64_t table = 4 * (n ? n - 1 : 0);
    if (n == 0 || table >= src_size) return 0;
    LzxState* st = static_cast<LzxState*>(scratch);
    Out out{dst, 0};
    for (uint64_t k = 0; k < n; ++k) {
        uint64_t start = table + (k ? read_u32(src + 4 * (k - 1)) : 0);
        uint64_t end = k + 1 < n ? table + read_u32(src + 4 * k) : src_size;
        if (start > end || end > src_size) return 0;
        reset_state(st);
        uint32_t chunk_size = uint32_t(dst_capacity - out.pos < kChunk ? dst_capacity - out.pos : kChunk);
        uint64_t chunk_start = out.pos;
        // A chunk as long as its output is stored as it is and also bypasses undo_e8.
        if (end - start == chunk_size) {
            memcpy(dst + out.pos, src + start, chunk_size);
            out.pos += chunk_size;
            continue;
        }
        Bits b{src + start, src + end, 0, 0};
        if (!decode_chunk(&b, st, &out, chunk_size)) return 0;
        undo_e8(dst + chunk_start, chunk_size);
    }
    return dst_capacity;
}
