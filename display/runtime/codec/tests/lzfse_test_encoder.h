// A small LZFSE encoder for the tests, written from the stream format: greedy
// matches, normalised frequencies, FSE tables built from the format's rule,
// states chosen backwards so that each decoded state leads to the next, and
// the bit streams packed to be read from their last byte. Blocks are FSE
// (full or packed header), stored or LZVN.
#pragma once
#include <stdint.h>

#include <algorithm>
#include <vector>

#include "display/runtime/codec/tests/codec_test_util.h"

namespace codec_test {

// Turns bytes into a stream of blocks closed by "bvx$", so the tests have input whose decoded form
// they know. lzfse_encode cuts the data and encodes each part in the kind whose turn it is. An FSE
// part goes through parse, which yields literal/match/distance triples, and fse_triples_block,
// which can also be called directly with hand-made triples. There the histograms are normalised,
// tables are built from them, lanes are encoded backwards and their bits packed. The order
// matters: a lane needs its finished table, and the header needs the start states, pads and stream
// sizes.
enum class LzfseBlock { v1, v2, stored, lzvn };

// One decoder state: it yields `symbol`, then the next state is `delta` plus the value of the next
// `bits` bits.
struct FseState {
    int bits;
    int delta;
    int symbol;
};

// f must sum to n, a power of two, because each symbol takes f[s] consecutive states. The ranges
// [delta, delta + 2^bits) of one symbol's states cover 0..n-1 exactly once, which is what lets
// fse_lane find a state for whatever comes next.
inline std::vector<FseState> fse_table(int n, const std::vector<int>& f) {
    std::vector<FseState> t(size_t(n), FseState{0, 0, -1});
    int used = 0;
    for (int s = 0; s < int(f.size()); ++s) {
        if (!f[size_t(s)]) continue;
        // With n = 64 and f = 5, k is 4 and j0 is 3: three states read 4 bits from deltas 16, 32
        // and 48, and two read 3 bits from deltas 0 and 8.
        int k = __builtin_clz(uint32_t(f[size_t(s)])) - __builtin_clz(uint32_t(n));
        int j0 = ((2 * n) >> k) - f[size_t(s)];
        for (int j = 0; j < f[size_t(s)]; ++j, ++used)
            t[size_t(used)] =
                j < j0 ? FseState{k, ((f[size_t(s)] + j) << k) - n, s} : FseState{k - 1, (j - j0) << (k - 1), s};
    }
    return t;
}

// Scales counts to frequencies that sum to exactly n. A symbol that occurs keeps at least 1, since
// with 0 it would have no state to encode it.
inline std::vector<int> normalise(const std::vector<int>& counts, int n) {
    long total = 0;
    for (int c : counts) total += c;
    std::vector<int> f(counts.size());
    int sum = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i]) f[i] = std::max(1, int(long(counts[i]) * n / total));
        sum += f[i];
    }
    // Rounding and the minimum of 1 can miss n, so the largest entry absorbs the difference one
    // step at a time: counts {1, 1, 998} with n = 64 give 1, 1, 63, and the 63 drops to 62.
    // All-zero counts end with everything on entry 0.
    while (sum != n) {
        size_t big = 0;
        for (size_t i = 0; i < f.size(); ++i)
            if (f[i] > f[big]) big = i;
        int step = sum > n ? -1 : 1;
        f[big] += step;
        sum += step;
    }
    return f;
}

struct BitChunk {
    uint64_t value;
    int bits;
};

// Encodes one lane of symbols: start state, and per symbol its chunk.
inline int fse_lane(const std::vector<FseState>& t, const std::vector<int>& symbols, std::vector<uint64_t>* bits) {
    // The state after the last symbol is free, so it is fixed at 0, and an empty lane also starts
    // at 0. Going backwards, each symbol needs the one state of its own whose range holds the
    // state that follows. Every symbol must therefore have a non-zero frequency in the table.
    int next = 0;
    bits->assign(symbols.size(), 0);
    for (size_t i = symbols.size(); i-- > 0;) {
        int found = -1;
        for (int s = 0; s < int(t.size()); ++s)
            if (t[size_t(s)].symbol == symbols[i] && next >= t[size_t(s)].delta &&
                next < t[size_t(s)].delta + (1 << t[size_t(s)].bits))
                found = s;
        (*bits)[i] = uint64_t(next - t[size_t(found)].delta);
        next = found;
    }
    // After the loop this is the state of the first symbol, where the decoder must start.
    return next;
}

// Packs chunks in read order into a backward stream; its pad field to *pad.
inline std::vector<uint8_t> pack_backward(const std::vector<BitChunk>& chunks, int* pad) {
    std::vector<int> bits;
    for (const BitChunk& c : chunks)
        for (int i = c.bits - 1; i >= 0; --i) bits.push_back(int((c.value >> i) & 1));
    // Zero bits go in front of the first chunk to fill whole bytes, and the pad is handed back
    // negated: 11 bits need 5 zeros, so *pad is -5. Its range is -7 to 0.
    int p = (8 - int(bits.size() % 8)) % 8;
    bits.insert(bits.begin(), size_t(p), 0);
    *pad = -p;
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < bits.size(); i += 8) {
        uint8_t b = 0;
        for (size_t j = 0; j < 8; ++j) b = uint8_t(b << 1 | bits[i + j]);
        packed.push_back(b);
    }
    std::vector<uint8_t> out(8 + packed.size(), 0);  // 8 bytes of room for the reader's last refills
    // The byte read first goes last, and the 8 spare bytes stay at the front, where the backward
    // reader arrives at the end.
    for (size_t i = 0; i < packed.size(); ++i) out[out.size() - 1 - i] = packed[i];
    return out;
}

// Symbol s stands for the values from base[s] up to base[s] + 2^extra[s] - 1.
struct ValueCode {
    std::vector<int> extra, base;
};

// Kind 0 is L, 1 is M and 2 is D. Each base starts where the previous symbol's range stops, so
// there are no gaps. The last L symbol has base 60 and 8 extra bits, giving a maximum of 315; the
// last M symbol has base 312 and 11 bits, giving 2359. These are the limits parse keeps to.
inline ValueCode value_code(int kind) {
    ValueCode c;
    int symbols = kind == 2 ? 64 : 20;
    const int l[4] = {2, 3, 5, 8}, m[4] = {3, 5, 8, 11};
    for (int s = 0; s < symbols; ++s)
        c.extra.push_back(kind == 2 ? s / 4 : s < 16 ? 0 : kind == 0 ? l[s - 16] : m[s - 16]);
    c.base.push_back(0);
    for (int s = 1; s < symbols; ++s) c.base.push_back(c.base.back() + (1 << c.extra[size_t(s - 1)]));
    return c;
}

// Picks the last symbol whose base is not above v: L = 30 gives symbol 18, base 28, leaving 2 for
// its 5 extra bits. v must not exceed the code's maximum, as the last symbol is returned for
// anything larger.
inline int value_symbol(const ValueCode& c, int v) {
    int s = 0;
    while (s + 1 < int(c.base.size()) && c.base[size_t(s + 1)] <= v) ++s;
    return s;
}

inline void put_le(std::vector<uint8_t>& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

struct Triple {
    int l, m, d;
};

// The l + m of all triples add up to the input size, which fse_block relies on when it walks the
// input again.
inline std::vector<Triple> parse(const std::vector<uint8_t>& in) {
    std::vector<Triple> t;
    int lit = 0;
    size_t pos = 0;
    while (pos < in.size()) {
        size_t best = 0, best_d = 0;
        // A match may run past its own distance and so overlap the bytes it produces. On equal
        // lengths the nearest distance wins, because only a longer match replaces the best.
        for (size_t d = 1; d <= pos && d <= 4096; ++d) {
            size_t m = 0;
            while (pos + m < in.size() && in[pos + m] == in[pos + m - d] && m < 2359) ++m;
            if (m > best) best = m, best_d = d;
        }
        // A full run of 315 literals is flushed as a triple without a match, even if a match was
        // found here; the current byte then starts the next run. Distance 1 is a filler where m is
        // 0.
        if (best < 3 || lit == 315) {
            if (lit == 315) t.push_back({lit, 0, 1}), lit = 0;
            ++lit, ++pos;
            continue;
        }
        t.push_back({lit, int(best), int(best_d)});
        lit = 0;
        pos += best;
    }
    if (lit) t.push_back({lit, 0, 1});
    return t;
}

// A prefix code read from the low bit up, so the low bits tell the length. A frequency of 30
// becomes 6 << 4 | 15 in 14 bits; the 10 value bits reach 1047, enough for a literal frequency of
// 1024.
inline void freq_code(std::vector<BitChunk>& out, int v) {
    if (v == 0) out.push_back({0, 2});
    else if (v == 1) out.push_back({2, 2});
    else if (v == 2) out.push_back({1, 3});
    else if (v == 3) out.push_back({5, 3});
    else if (v < 8) out.push_back({uint64_t((v - 4) << 3 | 3), 5});
    else if (v < 24) out.push_back({uint64_t((v - 8) << 4 | 7), 8});
    else out.push_back({uint64_t((v - 24) << 4 | 15), 14});
}

// An FSE block of the given triples, taking `literals` in order, that
// decodes to `decoded` bytes (full header, or packed).
inline std::vector<uint8_t> fse_triples_block(std::vector<int> literals, const std::vector<Triple>& triples,
                                              size_t decoded, bool packed) {
    std::vector<int> lit_hist(256), hist[3] = {std::vector<int>(20), std::vector<int>(20), std::vector<int>(64)};
    for (int c : literals) ++lit_hist[size_t(c)];
    // The padding below repeats the last literal, or 0 if there are none, so it adds no symbol
    // that this histogram lacks.
    if (literals.empty()) lit_hist[0] = 1;
    // The header counts the literals themselves; the stream holds whole
    // groups of four, the last one padded.
    size_t literal_count = literals.size();
    while (literals.size() % 4 || literals.empty()) literals.push_back(literals.empty() ? 0 : literals.back());
    ValueCode codes[3] = {value_code(0), value_code(1), value_code(2)};
    for (const Triple& t : triples) {
        ++hist[0][size_t(value_symbol(codes[0], t.l))];
        ++hist[1][size_t(value_symbol(codes[1], t.m))];
        ++hist[2][size_t(value_symbol(codes[2], t.d))];
    }
    std::vector<int> lit_f = normalise(lit_hist, 1024);
    const int sizes[3] = {64, 64, 256};
    std::vector<int> f[3];
    for (int k = 0; k < 3; ++k) f[k] = normalise(hist[k], sizes[k]);

    // Literals: four interleaved lanes, read a group at a time.
    std::vector<FseState> lt = fse_table(1024, lit_f);
    std::vector<uint64_t> lane_bits[4];
    int lit_start[4];
    // Lane j takes literals j, j + 4, j + 8 and so on. The lanes share one table but each has its
    // own state.
    for (int j = 0; j < 4; ++j) {
        std::vector<int> lane;
        for (size_t i = size_t(j); i < literals.size(); i += 4) lane.push_back(literals[i]);
        lit_start[j] = fse_lane(lt, lane, &lane_bits[j]);
    }
    std::vector<BitChunk> lit_chunks;
    // The bits of each lane's symbol g, with the state it was decoded from.
    for (size_t g = 0; g < literals.size() / 4; ++g)
        for (int j = 0; j < 4; ++j) {
            // fse_lane returns bit values without their widths, so the state is replayed from the
            // lane's start to learn how many bits symbol g reads.
            int state = lit_start[j];
            for (size_t h = 0; h < g; ++h) state = lt[size_t(state)].delta + int(lane_bits[j][h]);
            lit_chunks.push_back({lane_bits[j][g], lt[size_t(state)].bits});
        }
    int lit_pad;
    std::vector<uint8_t> lit_stream = pack_backward(lit_chunks, &lit_pad);

    // Triples: L, M and D lanes, each a value symbol plus extra bits.
    std::vector<FseState> vt[3];
    int start[3];
    std::vector<std::vector<uint64_t>> vbits(3);
    for (int k = 0; k < 3; ++k) {
        vt[k] = fse_table(sizes[k], f[k]);
        std::vector<int> syms;
        for (const Triple& t : triples) syms.push_back(value_symbol(codes[k], k == 0 ? t.l : k == 1 ? t.m : t.d));
        start[k] = fse_lane(vt[k], syms, &vbits[size_t(k)]);
    }
    std::vector<BitChunk> triple_chunks;
    int state[3] = {start[0], start[1], start[2]};
    for (size_t i = 0; i < triples.size(); ++i) {
        int values[3] = {triples[i].l, triples[i].m, triples[i].d};
        for (int k = 0; k < 3; ++k) {
            const FseState& e = vt[k][size_t(state[k])];
            int sym = e.symbol;
            int x = codes[k].extra[size_t(sym)];
            uint64_t extra = uint64_t(values[k] - codes[k].base[size_t(sym)]);
            // The state bits are read first and the value's extra bits right after, so they form
            // one chunk with the extra bits at the low end.
            triple_chunks.push_back({vbits[size_t(k)][i] << x | extra, e.bits + x});
            state[k] = e.delta + int(vbits[size_t(k)][i]);
        }
    }
    int triple_pad;
    std::vector<uint8_t> triple_stream = pack_backward(triple_chunks, &triple_pad);

    std::vector<uint8_t> b;
    if (!packed) {
        // Field offsets, which tests patch directly: literal count 12, triple count 16, literal
        // stream size 20, literal pad 28, literal states 32, L, M and D states 44, 46 and 48,
        // frequencies from 50. The two closing zero bytes bring the header to 772.
        b = {'b', 'v', 'x', '1'};
        for (uint64_t v :
             {uint64_t(decoded), uint64_t(lit_stream.size() + triple_stream.size()), uint64_t(literal_count),
              uint64_t(triples.size()), uint64_t(lit_stream.size()), uint64_t(triple_stream.size())})
            put_le(b, v, 4);
        put_le(b, uint64_t(uint32_t(lit_pad)), 4);
        for (int j = 0; j < 4; ++j) put_le(b, uint64_t(lit_start[j]), 2);
        put_le(b, uint64_t(uint32_t(triple_pad)), 4);
        for (int k = 0; k < 3; ++k) put_le(b, uint64_t(start[k]), 2);
        for (int k = 0; k < 3; ++k)
            for (int v : f[k]) put_le(b, uint64_t(v), 2);
        for (int v : lit_f) put_le(b, uint64_t(v), 2);
        put_le(b, 0, 2);
    } else {
        // Frequencies go in the same order as in the full header, L, M, D, then literals, but are
        // packed from the low bit of each byte, unlike the backward streams.
        std::vector<BitChunk> code;
        for (int k = 0; k < 3; ++k)
            for (int v : f[k]) freq_code(code, v);
        for (int v : lit_f) freq_code(code, v);
        std::vector<uint8_t> freq;
        uint64_t acc = 0;
        int n = 0;
        for (const BitChunk& c : code) {
            acc |= c.value << n;
            n += c.bits;
            while (n >= 8) freq.push_back(uint8_t(acc)), acc >>= 8, n -= 8;
        }
        if (n) freq.push_back(uint8_t(acc));
        b = {'b', 'v', 'x', '2'};
        put_le(b, decoded, 4);
        // Three 20-bit fields and a 4-bit pad. Adding 7 maps the pad's -7..0 to 0..7, so it is
        // stored without a sign.
        put_le(b,
               literal_count | uint64_t(lit_stream.size()) << 20 | uint64_t(triples.size()) << 40 |
                   uint64_t(lit_pad + 7) << 60,
               8);
        put_le(b,
               uint64_t(lit_start[0]) | uint64_t(lit_start[1]) << 10 | uint64_t(lit_start[2]) << 20 |
                   uint64_t(lit_start[3]) << 30 | uint64_t(triple_stream.size()) << 40 | uint64_t(triple_pad + 7) << 60,
               8);
        // The low 32 bits, at byte 24, hold the whole header size: 32 fixed bytes plus the
        // frequency code.
        put_le(b, (32 + freq.size()) | uint64_t(start[0]) << 32 | uint64_t(start[1]) << 42 | uint64_t(start[2]) << 52,
               8);
        b.insert(b.end(), freq.begin(), freq.end());
    }
    b.insert(b.end(), lit_stream.begin(), lit_stream.end());
    b.insert(b.end(), triple_stream.begin(), triple_stream.end());
    return b;
}

inline std::vector<uint8_t> fse_block(const std::vector<uint8_t>& in, bool packed) {
    std::vector<Triple> triples = parse(in);
    std::vector<int> literals;
    size_t pos = 0;
    for (const Triple& t : triples) {
        for (int i = 0; i < t.l; ++i) literals.push_back(in[pos + size_t(i)]);
        // Match bytes are skipped, as the decoder recreates them from earlier output.
        pos += size_t(t.l + t.m);
    }
    return fse_triples_block(literals, triples, in.size(), packed);
}

// The data cut into blocks of `block_bytes`, the kinds taken in turn.
inline std::vector<uint8_t> lzfse_encode(const std::vector<uint8_t>& in, const std::vector<LzfseBlock>& kinds,
                                         size_t block_bytes = 4096) {
    std::vector<uint8_t> out;
    // Kinds repeat by block number: 13000 bytes at the default size make four blocks, enough to
    // use each of four kinds once. `kinds` must not be empty when there is data, and block_bytes
    // must not be 0 or pos would stand still. FSE parts are parsed alone, so their matches stay
    // within the part.
    for (size_t pos = 0, i = 0; pos < in.size(); pos += block_bytes, ++i) {
        std::vector<uint8_t> part(in.begin() + long(pos), in.begin() + long(std::min(in.size(), pos + block_bytes)));
        std::vector<uint8_t> b;
        switch (kinds[i % kinds.size()]) {
            case LzfseBlock::v1: b = fse_block(part, false); break;
            case LzfseBlock::v2: b = fse_block(part, true); break;
            case LzfseBlock::stored:
                b = {'b', 'v', 'x', '-'};
                put_le(b, part.size(), 4);
                b.insert(b.end(), part.begin(), part.end());
                break;
            case LzfseBlock::lzvn: {
                std::vector<uint8_t> payload = lzvn_encode(part);
                b = {'b', 'v', 'x', 'n'};
                put_le(b, part.size(), 4);
                put_le(b, payload.size(), 4);
                b.insert(b.end(), payload.begin(), payload.end());
                break;
            }
        }
        out.insert(out.end(), b.begin(), b.end());
    }
    out.insert(out.end(), {'b', 'v', 'x', '$'});
    return out;
}

}  // namespace codec_test
