// LZFSE headers (full and packed), FSE table construction and the backward
// bit stream the literal and triple payloads are read from.
#include "display/runtime/codec/lzfse_tables.h"

namespace {

// Turns block headers into decoding tables and supplies the bit reader that drives them. Both
// header readers fill the same LzfseHeader, so the later steps don't depend on the block's form.
// lzfse_header_errors has to pass before the start states index a table or the counts are dealt
// out. The table builders share build_table and differ only in what they store per state. BackBits
// is opened at a payload's end, then refilled before each batch of takes.
constexpr uint8_t kLExtra[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr uint8_t kMExtra[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 5, 8, 11};

// L and M symbols below 16 stand for themselves, and the last four cover ranges. D symbols share a
// width in groups of four: symbol 9 has 2 extra bits and covers 16 to 19.
uint8_t extra_bits(int kind, int symbol) {
    return kind == 0 ? kLExtra[symbol] : kind == 1 ? kMExtra[symbol] : uint8_t(symbol / 4);
}

// The builtin is undefined for 0, so build_table skips zero counts before calling this.
int clz32(uint32_t v) { return __builtin_clz(v); }

uint32_t sum(const uint16_t* counts, int n) {
    uint32_t s = 0;
    for (int i = 0; i < n; ++i) s += counts[i];
    return s;
}

// One frequency of the packed header's code; false when the accumulator
// holds fewer bits than the code needs.
bool take_frequency(uint32_t* accum, int* bits, uint16_t* value) {
    uint32_t a = *accum;
    int n;
    // The low bits select the code's length and the bits above them extend the value: 10011 ends
    // in 011, so it takes 5 bits and gives 4 + 2 = 6.
    if ((a & 3) == 0) n = 2, *value = 0;
    else if ((a & 3) == 2) n = 2, *value = 1;
    else if ((a & 7) == 1) n = 3, *value = 2;
    else if ((a & 7) == 5) n = 3, *value = 3;
    else if ((a & 7) == 3) n = 5, *value = uint16_t(4 + ((a >> 3) & 3));
    else if ((a & 15) == 7) n = 8, *value = uint16_t(8 + ((a >> 4) & 15));
    else n = 14, *value = uint16_t(24 + ((a >> 4) & 1023));
    if (n > *bits) return false;
    *accum = a >> n;
    *bits -= n;
    return true;
}

}  // namespace

uint64_t read_le(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Takes the fields as they are and leaves checking to lzfse_header_errors. The 360 counts end at
// byte 770; the last two of the 772 header bytes aren't read.
bool lzfse_read_header_v1(const uint8_t* p, LzfseHeader* h) {
    h->magic = uint32_t(read_le(p, 4));
    h->decoded_size = uint32_t(read_le(p + 4, 4));
    h->payload_size = uint32_t(read_le(p + 8, 4));
    h->literal_count = uint32_t(read_le(p + 12, 4));
    h->triple_count = uint32_t(read_le(p + 16, 4));
    h->literal_payload_size = uint32_t(read_le(p + 20, 4));
    h->triple_payload_size = uint32_t(read_le(p + 24, 4));
    h->literal_pad_bits = int32_t(read_le(p + 28, 4));
    for (int i = 0; i < 4; ++i) h->literal_start_state[i] = uint16_t(read_le(p + 32 + 2 * i, 2));
    h->triple_pad_bits = int32_t(read_le(p + 40, 4));
    h->l_start_state = uint16_t(read_le(p + 44, 2));
    h->m_start_state = uint16_t(read_le(p + 46, 2));
    h->d_start_state = uint16_t(read_le(p + 48, 2));
    uint16_t* counts[4] = {h->l_counts, h->m_counts, h->d_counts, h->literal_counts};
    const int sizes[4] = {20, 20, 64, 256};
    const uint8_t* q = p + 50;
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < sizes[t]; ++i, q += 2) counts[t][i] = uint16_t(read_le(q, 2));
    h->header_bytes = kLzfseHeaderV1Bytes;
    return true;
}

bool lzfse_read_header_v2(const uint8_t* p, uint32_t available, LzfseHeader* h) {
    uint64_t w0 = read_le(p + 8, 8), w1 = read_le(p + 16, 8), w2 = read_le(p + 24, 8);
    h->magic = 0x31787662;  // unpacked into the full form
    h->decoded_size = uint32_t(read_le(p + 4, 4));
    h->literal_count = uint32_t(w0 & 0xfffff);
    h->literal_payload_size = uint32_t((w0 >> 20) & 0xfffff);
    h->triple_count = uint32_t((w0 >> 40) & 0xfffff);
    // The stored 0 to 7 becomes -7 to 0, the form back_bits_open expects: a stored 5 means two
    // unused bits.
    h->literal_pad_bits = int32_t((w0 >> 60) & 7) - 7;
    for (int i = 0; i < 4; ++i) h->literal_start_state[i] = uint16_t((w1 >> (10 * i)) & 0x3ff);
    h->triple_payload_size = uint32_t((w1 >> 40) & 0xfffff);
    h->triple_pad_bits = int32_t((w1 >> 60) & 7) - 7;
    h->header_bytes = uint32_t(w2 & 0xffffffff);
    h->l_start_state = uint16_t((w2 >> 32) & 0x3ff);
    h->m_start_state = uint16_t((w2 >> 42) & 0x3ff);
    h->d_start_state = uint16_t((w2 >> 52) & 0x3ff);
    h->payload_size = h->literal_payload_size + h->triple_payload_size;
    if (h->header_bytes < kLzfseHeaderV2Bytes || h->header_bytes > available) return false;
    uint16_t* counts[4] = {h->l_counts, h->m_counts, h->d_counts, h->literal_counts};
    const int sizes[4] = {20, 20, 64, 256};
    const uint8_t* q = p + kLzfseHeaderV2Bytes;
    const uint8_t* end = p + h->header_bytes;
    // A header without packed counts is accepted with every count zero.
    if (q == end) {
        for (int t = 0; t < 4; ++t)
            for (int i = 0; i < sizes[t]; ++i) counts[t][i] = 0;
        return true;
    }
    // Bytes enter above the bits still held. Loading stops past 24 bits, so accum never exceeds 32
    // and, while input lasts, holds enough for the longest code of 14.
    uint32_t accum = 0;
    int bits = 0;
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < sizes[t]; ++i) {
            while (bits <= 24 && q < end) accum |= uint32_t(*q++) << bits, bits += 8;
            if (!take_frequency(&accum, &bits, &counts[t][i])) return false;
        }
    }
    // The codes must use up the header: no byte left unread and less than one byte of leftover
    // bits.
    return q == end && bits < 8;
}

// Each limit sets its own bit, so one mask can report several errors. The state and sum limits
// match the table sizes; a sum below the table size is accepted.
uint32_t lzfse_header_errors(const LzfseHeader& h) {
    uint32_t e = 0;
    if (h.magic != 0x31787662) e |= 1u << 0;
    if (h.literal_count > 40000) e |= 1u << 1;
    if (h.triple_count > 10000) e |= 1u << 2;
    for (int i = 0; i < 4; ++i)
        if (h.literal_start_state[i] > 1023) e |= 1u << (3 + i);
    if (h.l_start_state > 63) e |= 1u << 7;
    if (h.m_start_state > 63) e |= 1u << 8;
    if (h.d_start_state > 255) e |= 1u << 9;
    if (sum(h.l_counts, 20) > 64) e |= 1u << 10;
    if (sum(h.m_counts, 20) > 64) e |= 1u << 11;
    if (sum(h.d_counts, 64) > 256) e |= 1u << 12;
    if (sum(h.literal_counts, 256) > 1024) e |= 1u << 13;
    return e;
}

// States are dealt to the symbols in order, f consecutive states each; a
// state's bit count and delta make the next state land in [0, N).
template <typename Set>
void build_table(uint32_t n, const uint16_t* counts, int symbols, Set set) {
    uint32_t used = 0;
    for (int s = 0; s < symbols; ++s) {
        uint32_t f = counts[s];
        if (f == 0) continue;
        if (used + f > n) return;
        int k = clz32(f) - clz32(n);
        // The first j0 states of a symbol take k bits and the others k - 1. For n = 64 and f = 3,
        // k is 5 and j0 is 1: the first state reaches 32 to 63, the other two 0 to 15 and 16 to
        // 31. When f is a power of two, j0 equals f and all take k bits.
        uint32_t j0 = ((2 * n) >> k) - f;
        for (uint32_t j = 0; j < f; ++j, ++used) {
            if (j < j0) set(used, s, k, int32_t(((f + j) << k) - n));
            else set(used, s, k - 1, int32_t((j - j0) << (k - 1)));
        }
    }
}

void fse_build_literal_table(FseLiteralEntry* table, const uint16_t* counts) {
    build_table(1024, counts, 256, [&](uint32_t state, int s, int bits, int32_t delta) {
        table[state] = {uint8_t(bits), uint8_t(s), int16_t(delta)};
    });
}

void fse_build_value_table(FseValueEntry* table, const uint16_t* counts, int kind) {
    int symbols = kind == 2 ? 64 : 20;
    int32_t base[64];
    base[0] = 0;
    // Each range starts where the previous one ends: L symbols 16 to 19 start at 16, 20, 28 and
    // 60.
    for (int s = 1; s < symbols; ++s) base[s] = base[s - 1] + (int32_t(1) << extra_bits(kind, s - 1));
    build_table(kind == 2 ? 256 : 64, counts, symbols, [&](uint32_t state, int s, int bits, int32_t delta) {
        uint8_t x = extra_bits(kind, s);
        table[state] = {uint8_t(bits + x), x, int16_t(delta), base[s]};
    });
}

// end is one past the payload, and pad is minus the count of unused bits at the top of its last
// byte. A pad of -3 loads 8 bytes with 61 valid bits, and the three above them must be zero. A pad
// of 0 loads 7 bytes.
bool back_bits_open(BackBits* b, const uint8_t* end, int32_t pad, const uint8_t* bound) {
    if (pad > 0 || pad < -7) return false;
    int bytes = pad ? 8 : 7;
    if (end - bound < bytes) return false;
    b->pos = end - bytes;
    b->bound = bound;
    b->accum = read_le(b->pos, bytes);
    b->valid = pad ? 64 + pad : 56;
    return b->valid == 64 || (b->accum >> b->valid) == 0;
}

// Adds whole bytes from below pos until 56 to 63 bits are valid: from 40 it loads two bytes. It
// fails if those bytes would lie before bound, even when the next takes could do without them.
bool back_bits_refill(BackBits* b) {
    int r = (63 - b->valid) & ~7;
    if (r <= 0) return true;
    if (b->pos - b->bound < r / 8) return false;
    b->pos -= r / 8;
    b->accum = (b->accum << r) | (read_le(b->pos, r / 8));
    b->valid += r;
    return true;
}

// Takes from the top of the valid bits, the end nearest the payload's end. k must not exceed
// valid, so callers refill first.
uint64_t back_bits_take(BackBits* b, int k) {
    if (k == 0) return 0;
    uint64_t v = (b->accum >> (b->valid - k)) & ((uint64_t(1) << k) - 1);
    b->valid -= k;
    return v;
}
