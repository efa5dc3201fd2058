// The LZX chunk decoder (0x407): round trips through a small test encoder
// (verbatim blocks with fixed complete codes, uncompressed blocks), raw
// chunks, the E8 translation, and the chunk table and block rules.
#include <gtest/gtest.h>

#include "display/runtime/codec/decode_buffer.h"
#include "display/runtime/codec/tests/codec_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// MSB-first bits packed into little-endian 16-bit words.
struct BitWriter {
    Bytes out;
    // Bits enter at the low end, so after 16 of them the first one written is the top bit. n
    // counts the bits held and is below 16 between calls.
    uint32_t word = 0;
    int n = 0;
    // Writes the low `bits` bits of v, highest first. A count of 0 writes nothing, which the
    // offset slots without extra bits rely on.
    void put(uint32_t v, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            word = word << 1 | ((v >> i) & 1);
            if (++n == 16) flush_word();
        }
    }
    void flush_word() {
        out.push_back(uint8_t(word));
        out.push_back(uint8_t(word >> 8));
        word = 0;
        n = 0;
    }
    // Pads with zeros to the next 16-bit boundary and adds nothing when already on one. The
    // uncompressed header 011 then 1 becomes the word 0x7000, stored as 00 70.
    void align() {
        if (n) put(0, 16 - n);
    }
};

struct Code {
    std::vector<int> len;
    std::vector<uint32_t> code;
};

// Complete codes: `short_count` symbols of length `l`, the rest of length l + 1.
Code make_code(int symbols, int short_count, int l) {
    // Codes are canonical: they count up within a length, and the counter doubles on moving to the
    // next. For kPre, symbols 0-11 get 0-11 in 4 bits, the counter goes from 12 to 24, and symbols
    // 12-19 get 24-31 in 5 bits, ending on all ones.
    Code c;
    for (int s = 0; s < symbols; ++s) c.len.push_back(s < short_count ? l : l + 1);
    c.code.resize(size_t(symbols));
    uint32_t next = 0;
    for (int len = 1; len <= 16; ++len, next <<= 1)
        for (int s = 0; s < symbols; ++s)
            if (c.len[size_t(s)] == len) c.code[size_t(s)] = next++;
    return c;
}

// The counts must fill the code space exactly. For the main code 16/256 + 480/512 = 1, for the
// length code 7/128 + 242/256 = 1, and for the pretree 12/16 + 8/32 = 1. The 496 main symbols are
// 256 literals and 30 slots of 8 length headers.
const Code kMain = make_code(496, 16, 8), kLength = make_code(249, 7, 7), kPre = make_code(20, 12, 4);
// The first formatted offset of each slot; the gap to the next entry is 2 to the power of the
// slot's extra bits.
constexpr uint32_t kBase[30] = {0,   1,   2,   3,   4,   6,    8,    12,   16,   24,   32,   48,   64,    96,    128,
                                192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576};

void put_symbol(BitWriter& w, const Code& c, int s) { w.put(c.code[size_t(s)], c.len[size_t(s)]); }

// Lengths from 0 (a chunk's first block): pretree symbol (0 - L) mod 17.
void put_lengths(BitWriter& w, const Code& c, int first, int last) {
    // Each range carries its own pretree, sent as 20 raw 4-bit lengths ahead of the symbols that
    // use it.
    for (int i = 0; i < 20; ++i) w.put(uint32_t(kPre.len[size_t(i)]), 4);
    // Length 8 is sent as symbol 9 and length 9 as symbol 8. The result is at most 16, so the run
    // symbols above it never occur.
    for (int s = first; s < last; ++s) put_symbol(w, kPre, (17 - c.len[size_t(s)]) % 17);
}

// Verbatim, or aligned-offset (all eight aligned codes 3 bits long).
Bytes verbatim_chunk(const Bytes& in, size_t start, size_t n, bool aligned = false) {
    // The field order is fixed: block type, size flag, aligned lengths if used, the main tree in
    // two parts, the length tree, then the symbols.
    BitWriter w;
    w.put(aligned ? 2 : 1, 3);
    w.put(1, 1);
    if (aligned)
        for (int i = 0; i < 8; ++i) w.put(3, 3);
    put_lengths(w, kMain, 0, 256);
    put_lengths(w, kMain, 256, 496);
    put_lengths(w, kLength, 0, 249);
    for (size_t p = start; p < start + n;) {
        size_t best = 0, best_d = 0;
        // p counts from the start of the whole input, so a match may reach into earlier chunks,
        // raw and uncompressed ones included. It never runs past the end of its own chunk, because
        // the length scan stops at start + n.
        for (size_t d = 1; d <= p && d <= 2000; ++d) {
            size_t m = 0;
            while (p + m < start + n && in[p + m] == in[p + m - d] && m < 257) ++m;
            // The strict comparison keeps the nearest distance among equally long matches.
            if (m > best) best = m, best_d = d;
        }
        if (best < 3) {
            put_symbol(w, kMain, in[p++]);
            continue;
        }
        // Offsets are coded plus 2, because 0-2 select repeated offsets, which this encoder never
        // uses. Distance 100 becomes 102, which falls in slot 13 (base 96) with 5 extra bits
        // holding 6.
        uint32_t formatted = uint32_t(best_d + 2);
        int slot = 3;
        while (slot + 1 < 30 && kBase[slot + 1] <= formatted) ++slot;
        // Lengths 3 to 8 fit in the header as 1 to 6. Header 7 adds a length symbol of the length
        // minus 9, so the longest match, 257, uses symbol 248, the last of the 249.
        int h = best - 2 < 7 ? int(best - 2) : 7;
        put_symbol(w, kMain, 256 + slot * 8 + h);
        if (h == 7) put_symbol(w, kLength, int(best - 9));
        int f = slot < 4 ? 0 : slot / 2 - 1;
        uint32_t v = formatted - kBase[slot];
        if (aligned && slot >= 8) {
            // Only slots with at least 3 extra bits split off their low 3 for the aligned code.
            // With eight codes of equal length, the canonical code of a value is the value itself.
            w.put(v >> 3, f - 3);
            w.put(v & 7, 3);
        } else {
            w.put(v, f);
        }
        p += best;
    }
    w.align();
    return w.out;
}

Bytes uncompressed_chunk(const Bytes& in, size_t start, size_t n) {
    BitWriter w;
    w.put(3, 3);
    w.put(1, 1);
    w.align();
    Bytes b = w.out;
    // The three repeated offsets, each 1 as a little-endian 32-bit number, stand between the
    // aligned header and the stored bytes.
    for (int i = 0; i < 3; ++i) b.insert(b.end(), {1, 0, 0, 0});
    b.insert(b.end(), in.begin() + long(start), in.begin() + long(start + n));
    // An odd byte count is padded to keep the data in whole 16-bit words.
    if (n & 1) b.push_back(0);
    return b;
}

enum class Kind { verbatim, aligned, uncompressed, raw };

// Splits the input every 32768 bytes and cycles through `kinds`. A raw chunk is the input bytes
// alone, with no header.
Bytes lzx_encode(const Bytes& in, const std::vector<Kind>& kinds) {
    std::vector<Bytes> chunks;
    for (size_t pos = 0, k = 0; pos < in.size(); pos += 32768, ++k) {
        size_t n = std::min<size_t>(32768, in.size() - pos);
        Kind kind = kinds[k % kinds.size()];
        chunks.push_back(kind == Kind::verbatim       ? verbatim_chunk(in, pos, n)
                         : kind == Kind::aligned      ? verbatim_chunk(in, pos, n, true)
                         : kind == Kind::uncompressed ? uncompressed_chunk(in, pos, n)
                                                      : Bytes(in.begin() + long(pos), in.begin() + long(pos + n)));
    }
    Bytes out;
    uint32_t end = 0;
    // The table holds the end of each chunk but the last, measured from the first chunk's start
    // and not from the table's. Chunks of 100 and 50 bytes give the single entry 64 00 00 00; one
    // chunk alone has no table.
    for (size_t k = 0; k + 1 < chunks.size(); ++k) {
        end += uint32_t(chunks[k].size());
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(end >> (8 * i)));
    }
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

uint64_t decode(const Bytes& src, Bytes& out) {
    // Rounding up to an 8-byte boundary can skip up to 7 bytes, which the 8 extra bytes cover.
    Bytes scratch(decode_buffer_scratch_size(0x407) + 8);
    auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(scratch.data()) + 7) & ~uintptr_t(7));
    return decode_buffer(out.data(), out.size(), src.data(), src.size(), aligned, 0x407);
}

// The encoder does not apply the forward E8 translation, so an 0xe8 in the data would make the
// decoder alter the four bytes after it and break the round trip.
Bytes no_e8(Bytes b) {
    for (uint8_t& c : b)
        if (c == 0xe8) c = 0xe9;
    return b;
}

TEST(LzxTest, ChunkKindsRoundTrip) {
    // Three full chunks and one of 1000 bytes, so the list of four kinds uses each kind once.
    Bytes data = no_e8(codec_test::sample_data(3 * 32768 + 1000, 41));
    for (const auto& kinds : {std::vector<Kind>{Kind::verbatim},
                              {Kind::aligned},
                              {Kind::uncompressed, Kind::raw, Kind::verbatim, Kind::aligned}}) {
        Bytes stream = lzx_encode(data, kinds);
        Bytes out(data.size());
        EXPECT_EQ(decode(stream, out), data.size()) << int(kinds[0]);
        EXPECT_EQ(out, data);
        EXPECT_EQ(decode(Bytes(stream.begin(), stream.end() - 3), out), 0u) << "last chunk cut";
    }
}

TEST(LzxTest, E8TranslationAppliesToDecodedChunksOnly) {
    Bytes data(64, 0x90);
    const Bytes call = {0xe8, 0x10, 0x00, 0x00, 0x00};
    std::copy(call.begin(), call.end(), data.begin() + 0x20);
    Bytes out(64);
    ASSERT_EQ(decode(lzx_encode(data, {Kind::uncompressed}), out), 64u);
    // The call lies at position 0x20 and holds 0x10; the decoder subtracts the position, and 0x10
    // - 0x20 = -0x10 is stored as f0 ff ff ff.
    EXPECT_EQ(Bytes(out.begin() + 0x20, out.begin() + 0x25), (Bytes{0xe8, 0xf0, 0xff, 0xff, 0xff}));
    ASSERT_EQ(decode(lzx_encode(data, {Kind::raw}), out), 64u);
    EXPECT_EQ(out, data) << "a raw chunk is not translated";
    Bytes small(10, 0xe8);
    Bytes small_out(10);
    ASSERT_EQ(decode(lzx_encode(small, {Kind::uncompressed}), small_out), 10u);
    EXPECT_EQ(small_out, small) << "ten bytes are never translated";
}

TEST(LzxTest, ChunkTableAndBlockRules) {
    Bytes out(100);
    Bytes empty_out;
    EXPECT_EQ(decode(Bytes{1, 2, 3}, empty_out), 0u) << "capacity 0";
    // Two chunks, the offset table pointing past the input.
    Bytes two(32768 + 10);
    // An output of 32778 bytes means two chunks and so one table entry. Here it claims 0xffff
    // bytes for the first chunk while 3 follow.
    Bytes table_past = {0xff, 0xff, 0, 0, 1, 2, 3};
    EXPECT_EQ(decode(table_past, two), 0u);
    Bytes table_only = {0, 0, 0, 0};
    EXPECT_EQ(decode(table_only, two), 0u);
    // Block headers: type 0, explicit sizes 32769 and 0 then the rest.
    auto header = [](uint32_t type, int whole, uint32_t size) {
        BitWriter w;
        w.put(type, 3);
        w.put(uint32_t(whole), 1);
        if (!whole) w.put(size, 16);
        w.align();
        // Zero bytes after the header keep the input from ending right there, so the refusal is
        // not just for lack of bits.
        for (int i = 0; i < 8; ++i) w.out.push_back(0);
        return w.out;
    };
    Bytes big(32768);
    EXPECT_EQ(decode(header(0, 1, 0), out), 0u) << "block type 0";
    EXPECT_EQ(decode(header(4, 1, 0), out), 0u) << "block type 4";
    EXPECT_EQ(decode(header(1, 0, 101), out), 0u) << "block larger than the chunk";
    // A zero-size block is skipped; an uncompressed block follows.
    BitWriter w;
    // The empty block has no trees: the next block's type follows its 16-bit size at once, without
    // alignment.
    w.put(1, 3);
    w.put(0, 1);
    w.put(0, 16);
    w.put(3, 3);
    w.put(1, 1);
    w.align();
    Bytes s = w.out;
    for (int i = 0; i < 3; ++i) s.insert(s.end(), {1, 0, 0, 0});
    Bytes payload = codec_test::sample_data(100, 42);
    s.insert(s.end(), payload.begin(), payload.end());
    EXPECT_EQ(decode(s, out), 100u);
    EXPECT_EQ(no_e8(out), no_e8(payload));
    // A match reaching one byte before the output: slot 3 (offset 1) as the
    // first symbol.
    BitWriter m;
    m.put(1, 3);
    m.put(1, 1);
    put_lengths(m, kMain, 0, 256);
    put_lengths(m, kMain, 256, 496);
    put_lengths(m, kLength, 0, 249);
    // Length header 1 means 3 bytes, exactly the output size, so the distance is the only thing
    // wrong with this match.
    put_symbol(m, kMain, 256 + 3 * 8 + 1);
    m.align();
    Bytes three(3);
    EXPECT_EQ(decode(m.out, three), 0u);
}

}  // namespace
