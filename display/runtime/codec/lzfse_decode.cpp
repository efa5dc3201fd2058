// The LZFSE block loop: stored ("bvx-"), LZVN ("bvxn") and FSE-coded
// ("bvx1", "bvx2") blocks until "bvx$". Every block is checked against the
// input left before it is decoded, and every copy against the output left;
// a full output ends the call (the firmware decodes one-shot).
#include <string.h>

#include "display/runtime/codec/lzfse_tables.h"
#include "display/runtime/codec/lzvn.h"

namespace {

// Decodes a whole LZFSE stream from src to dst in one call. lzfse_decode_scratch clears the
// scratch, sets the stream positions in LzfseStreamState and runs lzfse_decode_blocks, which picks
// a helper by each block's magic. The helpers share in_pos and out_pos and return a status;
// anything but kLzfseDone stops the loop. An FSE block rebuilds the tables, decodes its literals
// into literal_buffer and only then runs its triples. Matches may reach back to out_begin, so into
// the output of earlier blocks.
constexpr uint32_t magic(const char (&m)[5]) {
    return uint32_t(uint8_t(m[0])) | uint32_t(uint8_t(m[1])) << 8 | uint32_t(uint8_t(m[2])) << 16 |
           uint32_t(uint8_t(m[3])) << 24;
}
constexpr uint32_t kEnd = magic("bvx$"), kStored = magic("bvx-"), kLzvn = magic("bvxn"), kV1 = magic("bvx1"),
                   kV2 = magic("bvx2");

uint64_t in_left(const LzfseStreamState* s) { return uint64_t(s->in_end - s->in_pos); }
uint64_t out_room(const LzfseStreamState* s) { return uint64_t(s->out_end - s->out_pos); }

// in_pos must already stand at the end of the literal payload, since the bits are read backwards.
// Four states take turns, each giving every fourth byte. Output is rounded up to whole groups: a
// count of 5 writes 8 bytes, while literal_end stays at 5. The 64 bytes beyond literal_capacity
// absorb the excess.
int decode_literals(LzfseStreamState* s, const LzfseHeader& h) {
    BackBits b;
    if (!back_bits_open(&b, s->in_pos, h.literal_pad_bits, s->in_begin)) return kLzfseInvalid;
    uint16_t st[4] = {h.literal_start_state[0], h.literal_start_state[1], h.literal_start_state[2],
                      h.literal_start_state[3]};
    uint32_t groups = (h.literal_count + 3) / 4;
    if (groups == 0) groups = 1;
    uint8_t* out = s->literal_buffer;
    for (uint32_t g = 0; g < groups; ++g, out += 4) {
        for (int j = 0; j < 4; ++j) out[j] = s->table_literal[st[j]].symbol;
        // A literal state takes at most 10 bits, so the 56 or more bits held after a refill cover
        // all four takes of the group.
        if (!back_bits_refill(&b)) return kLzfseInvalid;
        for (int j = 0; j < 4; ++j) {
            const FseLiteralEntry& e = s->table_literal[st[j]];
            st[j] = uint16_t(e.delta + int32_t(back_bits_take(&b, e.bits)));
        }
    }
    s->next_literal = s->literal_buffer;
    s->literal_end = s->literal_buffer + h.literal_count;
    return kLzfseDone;
}

// One take covers both fields: the upper bits, added to delta, give the next state, and the lower
// value_bits are added to base. With the 5 bits 10110, value_bits 3 and base 20, the state becomes
// delta + 2 and the value is 20 + 6 = 26.
int32_t take_value(const FseValueEntry* table, uint16_t* state, BackBits* b) {
    const FseValueEntry& e = table[*state];
    uint64_t bits = back_bits_take(b, e.total_bits);
    *state = uint16_t(e.delta + int32_t(bits >> e.value_bits));
    return e.base + int32_t(bits & ((uint64_t(1) << e.value_bits) - 1));
}

// Copies n bytes from `from` forward (a match may overlap its own output);
// false when the output filled first.
bool emit(LzfseStreamState* s, const uint8_t* from, uint64_t n) {
    uint64_t k = n < out_room(s) ? n : out_room(s);
    // The ascending byte order matters for matches: with "ab" just written, a source two bytes
    // back and n = 5 give "ababa".
    for (uint64_t i = 0; i < k; ++i) s->out_pos[i] = from[i];
    s->out_pos += k;
    return k == n;
}

int execute_triples(LzfseStreamState* s, BackBits* b) {
    // A triple may take only literals the block decoded: past its count
    // lie the padding and an earlier block's literals.
    const uint8_t* literal_end = s->literal_end;
    while (s->triples_left > 0) {
        // One refill serves all three values: at most 14 bits for L, 17 for M and 23 for D, 54 in
        // total against at least 56 held.
        if (!back_bits_refill(b)) return kLzfseInvalid;
        int32_t l = take_value(s->table_l, &s->state_l, b);
        int32_t m = take_value(s->table_m, &s->state_m, b);
        int32_t d = take_value(s->table_d, &s->state_d, b);
        if (d != 0) s->distance = d;
        s->triples_left -= 1;
        // The literals are emitted before the match, so they count towards its reach: with 10
        // bytes out and l = 3, a distance of 13 still passes.
        if (uint64_t(uint32_t(s->distance)) > uint64_t(s->out_pos - s->out_begin) + uint64_t(l)) return kLzfseInvalid;
        if (uint64_t(literal_end - s->next_literal) < uint64_t(l)) return kLzfseInvalid;
        if (!emit(s, s->next_literal, uint64_t(l))) return kLzfseOutputFull;
        s->next_literal += l;
        if (!emit(s, s->out_pos - s->distance, uint64_t(m))) return kLzfseOutputFull;
    }
    return kLzfseDone;
}

int start_fse_block(LzfseStreamState* s, uint32_t m) {
    LzfseHeader h;
    if (m == kV2) {
        if (in_left(s) < kLzfseHeaderV2Bytes) return kLzfseNeedInput;
        uint32_t header_bytes = uint32_t(read_le(s->in_pos + 24, 4));
        if (in_left(s) < header_bytes) return kLzfseNeedInput;
        if (!lzfse_read_header_v2(s->in_pos, header_bytes, &h)) return kLzfseInvalid;
    } else {
        if (in_left(s) < kLzfseHeaderV1Bytes) return kLzfseNeedInput;
        lzfse_read_header_v1(s->in_pos, &h);
    }
    // Summed in 64 bits because a "bvx1" header carries full 32-bit sizes, whose 32-bit sum could
    // wrap and pass.
    if (in_left(s) < uint64_t(h.header_bytes) + h.literal_payload_size + h.triple_payload_size) return kLzfseNeedInput;
    if (lzfse_header_errors(h) || h.literal_count > s->literal_capacity) return kLzfseInvalid;
    s->in_pos += h.header_bytes;
    s->triple_payload_size = h.triple_payload_size;
    s->triples_left = h.triple_count;
    fse_build_literal_table(s->table_literal, h.literal_counts);
    fse_build_value_table(s->table_l, h.l_counts, 0);
    fse_build_value_table(s->table_m, h.m_counts, 1);
    fse_build_value_table(s->table_d, h.d_counts, 2);
    // Steps over the literal payload before decoding it, because decode_literals opens its bit
    // stream at the payload's end.
    s->in_pos += h.literal_payload_size;
    int r = decode_literals(s, h);
    if (r != kLzfseDone) return r;
    BackBits b;
    // Bounded by the triple payload's own start, so a payload under 7 bytes, or under 8 with
    // padding, is invalid.
    if (!back_bits_open(&b, s->in_pos + s->triple_payload_size, h.triple_pad_bits, s->in_pos)) return kLzfseInvalid;
    s->state_l = h.l_start_state;
    s->state_m = h.m_start_state;
    s->state_d = h.d_start_state;
    s->pending_l = s->pending_m = 0;
    // No distance carries over from an earlier block. If the first triple's D is 0, the -1 is
    // compared as 4294967295 and fails the range check for any ordinary output size.
    s->distance = -1;
    r = execute_triples(s, &b);
    if (r != kLzfseDone) return r;
    s->in_pos += s->triple_payload_size;
    return kLzfseDone;
}

int copy_stored(LzfseStreamState* s) {
    uint64_t size = read_le(s->in_pos + 4, 4);
    s->in_pos += 8;
    uint64_t present = size < in_left(s) ? size : in_left(s);
    uint8_t* before = s->out_pos;
    bool fits = emit(s, s->in_pos, present);
    s->in_pos += uint64_t(s->out_pos - before);
    if (!fits) return kLzfseOutputFull;
    return present == size ? kLzfseDone : kLzfseNeedInput;
}

// A block's payload that ends before its end opcode, or an end opcode before
// its decoded size, is invalid data: never a full output reported as success.
int decode_lzvn_block(LzfseStreamState* s) {
    uint32_t out_size = uint32_t(read_le(s->in_pos + 4, 4)), in_size = uint32_t(read_le(s->in_pos + 8, 4));
    s->in_pos += 12;
    bool input_cut = in_left(s) < in_size;
    bool output_cut = out_room(s) < out_size;
    // lzvn_resume_decode reports a window without room as kLzvnNeedInput, so a full output has to
    // be caught here.
    if (output_cut && out_room(s) == 0) return kLzfseOutputFull;
    LzvnBlockState v{};
    v.in_pos = s->in_pos;
    v.in_end = input_cut ? s->in_end : s->in_pos + in_size;
    v.out_pos = s->out_pos;
    v.out_begin = s->out_begin;
    v.out_end = output_cut ? s->out_end : s->out_pos + out_size;
    int r = in_size == 0 ? kLzvnNeedInput : lzvn_resume_decode(&v);
    uint64_t produced = uint64_t(v.out_pos - s->out_pos), consumed = uint64_t(v.in_pos - s->in_pos);
    s->in_pos = v.in_pos;
    s->out_pos = v.out_pos;
    if (r == kLzvnInvalid) return kLzfseInvalid;
    if (r == kLzvnEnded) return consumed == in_size && produced == out_size ? kLzfseDone : kLzfseInvalid;
    if (r == kLzvnOutputFull && output_cut) return kLzfseOutputFull;
    if (r == kLzvnNeedInput && input_cut) return kLzfseNeedInput;
    return kLzfseInvalid;
}

}  // namespace

int lzfse_decode_blocks(LzfseStreamState* s) {
    for (;;) {
        if (in_left(s) < 4) return kLzfseNeedInput;
        uint32_t m = uint32_t(read_le(s->in_pos, 4));
        int r;
        if (m == kEnd) {
            s->in_pos += 4;
            s->stream_ended = 1;
            return kLzfseDone;
        } else if (m == kStored) {
            if (in_left(s) < 8) return kLzfseNeedInput;
            r = copy_stored(s);
        } else if (m == kLzvn) {
            if (in_left(s) < 12) return kLzfseNeedInput;
            r = decode_lzvn_block(s);
        } else if (m == kV1 || m == kV2) {
            r = start_fse_block(s, m);
        } else {
            return kLzfseInvalid;
        }
        if (r != kLzfseDone) return r;
    }
}

uint64_t lzfse_scratch_size(int32_t algorithm) {
    return algorithm == 0x891 ? kLzfseSmallScratchBytes : kLzfseScratchBytes;
}

uint64_t lzfse_decode_scratch(uint8_t* dst, uint64_t dst_capacity, const uint8_t* src, uint64_t src_size, void* scratch,
                              int32_t algorithm) {
    if (!scratch || reinterpret_cast<uintptr_t>(scratch) % alignof(LzfseStreamState)) return 0;
    memset(scratch, 0, lzfse_scratch_size(algorithm));
    LzfseStreamState* s = static_cast<LzfseStreamState*>(scratch);
    s->in_pos = s->in_begin = src;
    s->in_end = src + src_size;
    s->out_pos = s->out_begin = dst;
    s->out_end = dst + dst_capacity;
    s->literal_capacity = algorithm == 0x891 ? kLzfseSmallLiteralCapacity : kLzfseLiteralCapacity;
    int r = lzfse_decode_blocks(s);
    // An output that fits exactly gives the same value, so callers can't tell it from a cut one.
    if (r == kLzfseOutputFull) return dst_capacity;
    return r == kLzfseDone ? uint64_t(s->out_pos - s->out_begin) : 0;
}
