// The word-aligned LZFSE decoder (0x8a1): the same stream format, written to
// memory that takes only aligned 32-bit stores. Output goes through a word
// writer that stages up to three bytes; match sources come from whole
// aligned words already stored or from the staged word. Literals are decoded
// four at a time as triples need them. One-shot: whatever does not fit fails.
#include <string.h>

#include "display/runtime/codec/codecs.h"
#include "display/runtime/codec/lzfse_tables.h"
#include "display/runtime/codec/lzvn.h"

namespace {

// Decodes a stream block by block, keeping the positions in Words on the stack and only the FSE
// tables in the scratch. The loop in lzfse_decode_words checks the magic, and the block helpers
// move in_pos past their block or return -1, which makes the whole call return 0. Output bytes
// pass through put_byte, which stores a word once four are staged; a last partial word is stored
// only at "bvx$". Between calls staged_count is 0 to 3 and the unused bytes of staged are zero.
struct WordWriter {
    uint8_t* begin;
    uint8_t* end;
    uint32_t* word_pos;
    uint32_t staged, staged_count;
};

// The first byte goes into the low bits, so 11 22 33 44 (hex) becomes 0x44332211, which is memory
// order on a little-endian machine. The room check looks at the word's start only, which is enough
// because the capacity is a multiple of 4.
int put_byte(WordWriter* w, uint8_t b) {
    if (reinterpret_cast<uint8_t*>(w->word_pos) >= w->end) return -1;
    w->staged |= uint32_t(b) << (8 * w->staged_count);
    if (++w->staged_count == 4) {
        *w->word_pos++ = w->staged;
        w->staged = w->staged_count = 0;
    }
    return 0;
}

int put_bytes(WordWriter* w, uint64_t count, const uint8_t* bytes) {
    for (uint64_t i = 0; i < count; ++i)
        if (put_byte(w, bytes[i])) return -1;
    return 0;
}

uint64_t written(const WordWriter* w) {
    return uint64_t(reinterpret_cast<uint8_t*>(w->word_pos) - w->begin) + w->staged_count;
}

// The source position is worked out anew for each byte, so an overlapping match reads bytes it has
// just written.
int copy_match(WordWriter* w, uint64_t length, uint64_t distance) {
    for (uint64_t i = 0; i < length; ++i) {
        if (distance == 0 || distance > written(w)) return -1;
        uint64_t o = written(w) - distance;
        // With 10 bytes written, distance 3 gives o = 7, the top byte of stored word 1. Distance 1
        // gives o = 9, which is in word 2, still staged.
        const uint32_t* word = reinterpret_cast<const uint32_t*>(w->begin) + o / 4;
        uint32_t source = word < w->word_pos ? *word : w->staged;  // o lies before the staged count
        if (put_byte(w, uint8_t(source >> (8 * (o % 4))))) return -1;
    }
    return 0;
}

struct Words {
    const uint8_t *in_pos, *in_begin, *in_end;
    WordWriter out;
};

uint64_t in_left(const Words* s) { return uint64_t(s->in_end - s->in_pos); }

int lzvn_block(Words* s) {
    if (in_left(s) < 12) return -1;
    uint64_t payload = read_le(s->in_pos + 8, 4);
    if (in_left(s) - 12 < payload) return -1;
    const uint8_t* p = s->in_pos + 12;
    const uint8_t* end = p + payload;
    uint64_t d = 0;
    while (p < end) {
        // The zero-filled window lets an opcode near the payload's end be decoded without reading
        // past it; the length checks below then reject one that doesn't fit.
        uint8_t window[8] = {};
        memcpy(window, p, uint64_t(end - p) < 8 ? uint64_t(end - p) : 8);
        LzvnOp o = lzvn_decode_op(window);
        if (o.kind == LzvnOp::invalid) return -1;
        if (o.kind == LzvnOp::end) {
            if (end - p < 8) return -1;
            // Continues at the declared payload end, wherever in the payload the end opcode stood.
            s->in_pos = end;
            return 0;
        }
        if (uint64_t(end - p) < uint64_t(o.n) + o.l) return -1;
        if (put_bytes(&s->out, o.l, p + o.n)) return -1;
        p += o.n + o.l;
        if (o.new_distance) d = o.d;
        if (o.m && copy_match(&s->out, o.m, d)) return -1;
    }
    return -1;
}

// The state bits sit above the extra bits in one take: 11110 with value_bits 2 and base 12 moves
// the state to delta + 7 and gives 12 + 2 = 14.
int32_t take_value(const FseValueEntry* table, uint16_t* state, BackBits* b) {
    const FseValueEntry& e = table[*state];
    uint64_t bits = back_bits_take(b, e.total_bits);
    *state = uint16_t(e.delta + int32_t(bits >> e.value_bits));
    return e.base + int32_t(bits & ((uint64_t(1) << e.value_bits) - 1));
}

struct Tables {
    FseValueEntry l[64], m[64], d[256];
    FseLiteralEntry literal[1024];
};

int fse_block(Words* s, uint32_t magic, Tables* t) {
    LzfseHeader h;
    if (magic == 0x32787662) {
        if (in_left(s) < kLzfseHeaderV2Bytes) return -1;
        uint32_t header_bytes = uint32_t(read_le(s->in_pos + 24, 4));
        if (in_left(s) < header_bytes || !lzfse_read_header_v2(s->in_pos, header_bytes, &h)) return -1;
    } else {
        if (in_left(s) < kLzfseHeaderV1Bytes) return -1;
        lzfse_read_header_v1(s->in_pos, &h);
    }
    if (lzfse_header_errors(h)) return -1;
    // A "bvx1" header states payload_size separately, while the packed form derives it. The two
    // must agree because the bit streams are placed by the part sizes and in_pos moves on by the
    // total.
    if (uint64_t(h.literal_payload_size) + h.triple_payload_size != h.payload_size) return -1;
    if (in_left(s) < uint64_t(h.header_bytes) + h.payload_size) return -1;
    fse_build_literal_table(t->literal, h.literal_counts);
    fse_build_value_table(t->l, h.l_counts, 0);
    fse_build_value_table(t->m, h.m_counts, 1);
    fse_build_value_table(t->d, h.d_counts, 2);
    const uint8_t* literal_end = s->in_pos + h.header_bytes + h.literal_payload_size;
    BackBits lit, tri;
    if (!back_bits_open(&lit, literal_end, h.literal_pad_bits, s->in_begin) ||
        !back_bits_open(&tri, literal_end + h.triple_payload_size, h.triple_pad_bits, s->in_begin))
        return -1;
    uint16_t ls[4] = {h.literal_start_state[0], h.literal_start_state[1], h.literal_start_state[2],
                      h.literal_start_state[3]};
    uint16_t sl = h.l_start_state, sm = h.m_start_state, sd = h.d_start_state;
    uint32_t literals_left = h.literal_count, staged = 0, staged_count = 0;
    // Zero makes copy_match fail if a match comes before any distance. A triple without a match
    // isn't checked.
    int32_t distance = 0;
    for (uint32_t i = 0; i < h.triple_count; ++i) {
        if (!back_bits_refill(&tri)) return -1;
        int32_t l = take_value(t->l, &sl, &tri), m = take_value(t->m, &sm, &tri), d = take_value(t->d, &sd, &tri);
        if (d) distance = d;
        for (int32_t k = 0; k < l; ++k) {
            // A group may outlast its triple: staged bytes left over serve the next triple's
            // literals.
            if (staged_count == 0) {
                // Literals come in groups of four; the last group of a
                // count that is not a multiple of 4 is padded.
                if (literals_left == 0 || !back_bits_refill(&lit)) return -1;
                staged = 0;
                for (int j = 0; j < 4; ++j) {
                    const FseLiteralEntry& e = t->literal[ls[j]];
                    staged |= uint32_t(e.symbol) << (8 * j);
                    ls[j] = uint16_t(e.delta + int32_t(back_bits_take(&lit, e.bits)));
                }
                // Counts only real literals: a count of 6 gives groups of 4 and 2, and the last
                // two symbols decoded are dropped.
                staged_count = literals_left < 4 ? literals_left : 4;
                literals_left -= staged_count;
            }
            if (put_byte(&s->out, uint8_t(staged))) return -1;
            staged >>= 8;
            --staged_count;
        }
        if (m && copy_match(&s->out, uint64_t(m), uint64_t(distance))) return -1;
    }
    s->in_pos += h.header_bytes + h.payload_size;
    return 0;
}

}  // namespace

uint64_t lzfse_decode_words(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch) {
    if (!scratch || reinterpret_cast<uintptr_t>(scratch) % alignof(Tables)) return 0;
    static_assert(sizeof(Tables) <= kLzfseWordsScratchBytes);
    memset(scratch, 0, kLzfseWordsScratchBytes);
    Tables* tables = static_cast<Tables*>(scratch);
    // put_byte relies on both conditions: word_pos stays aligned, and whenever it lies before end
    // a whole word fits.
    if (reinterpret_cast<uintptr_t>(dst) % 4 || dst_capacity % 4 || src_size < 4) return 0;
    Words s{src, src, src + src_size, {dst, dst + dst_capacity, reinterpret_cast<uint32_t*>(dst), 0, 0}};
    for (;;) {
        if (in_left(&s) < 4) return 0;
        uint32_t magic = uint32_t(read_le(s.in_pos, 4));
        int r;
        if (magic == 0x24787662) {  // "bvx$"
            uint64_t n = written(&s.out);
            // Stores a whole word, so 10 bytes of output are followed by two zero bytes. They
            // still lie within dst, because a byte is staged only where its word fits.
            if (s.out.staged_count) *s.out.word_pos = s.out.staged;
            return n;
        } else if (magic == 0x2d787662) {  // "bvx-"
            if (in_left(&s) < 8) return 0;
            uint64_t size = read_le(s.in_pos + 4, 4);
            if (in_left(&s) - 8 < size) return 0;
            r = put_bytes(&s.out, size, s.in_pos + 8);
            s.in_pos += 8 + size;
        } else if (magic == 0x6e787662) {  // "bvxn"
            r = lzvn_block(&s);
        } else if (magic == 0x31787662 || magic == 0x32787662) {
            r = fse_block(&s, magic, tables);
        } else {
            return 0;
        }
        if (r) return 0;
    }
}
