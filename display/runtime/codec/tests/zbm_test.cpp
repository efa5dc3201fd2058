// The ZBM decoder (0x700-0x702): round trips through a small test encoder in
// both token modes, the header and block rules, and the token unfolding.
#include <gtest/gtest.h>

#include "display/runtime/codec/decode_buffer.h"
#include "display/runtime/codec/tests/codec_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sizes and offsets in the block headers are 24-bit little-endian.
void put24(Bytes& b, uint32_t v) {
    for (int i = 0; i < 3; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Test encoder. Plain mode (flags 0x0c): specials 0-2, kind 3 copies the
// whole group at the previous distance, kind 4 is all literals. Escape mode
// (flags 0x00): specials 0-3, kinds 4 and 5 the same; runs of a token coded
// with the escape nibble.
struct ZbmEncoder {
    bool plain;
    // The first kind that is not special; its table entry gives an empty bitmap and no distance
    // bytes.
    uint8_t copy_kind() const { return plain ? 3 : 4; }
    uint8_t literal_kind() const { return plain ? 4 : 5; }

    // Codes one block, or returns an empty vector when it would not be smaller than a stored one.
    // Matches may reach into earlier blocks, but the previous distance starts again at 8, as it
    // does in the decoder.
    Bytes block(const Bytes& in, size_t start, size_t n) const {
        Bytes lits, dists, maps;
        std::vector<uint8_t> tokens;
        uint32_t prev = 8;
        // Tokens come in batches of 8 groups, or 64 bytes. A block of 5000 bytes holds 625 groups
        // but needs 79 * 8 = 632 tokens.
        for (size_t g = 0; g < (n + 63) / 64 * 8; ++g) {
            size_t p = start + 8 * g;
            if (8 * g >= n) {
                // Padding groups use the literal kind: its full bitmap passes the distance check,
                // and the decoder stops at the block's end before reading literals for them.
                tokens.push_back(literal_kind());
                continue;
            }
            size_t len = std::min<size_t>(8, n - 8 * g);
            auto misses = [&](uint32_t d) {
                // 9 is worse than the 8 misses a full group can have, so a distance reaching
                // before the data never beats a usable one.
                if (d > p) return 9;
                int k = 0;
                for (size_t i = 0; i < len; ++i) k += in[p + i] != in[p + i - d];
                return k;
            };
            // Starting from the previous distance with a strict comparison keeps it on ties, which
            // saves the distance bytes. Searching up to 300 makes two-byte distances possible.
            uint32_t best = prev;
            for (uint32_t d = 1; d <= 300; ++d)
                if (misses(d) < misses(best)) best = d;
            uint8_t m = 0;
            for (size_t i = 0; i < len; ++i)
                if (best > p || in[p + i] != in[p + i - best]) m |= uint8_t(1u << i);
            // A short last group made only of literals is widened to a full bitmap so the literal
            // kind can code it. With 3 bytes left, 0x07 becomes 0xff; the extra bits lie past the
            // end and take no literals.
            if (len < 8 && m == uint8_t((1u << len) - 1)) m = 0xff;
            for (size_t i = 0; i < len; ++i)
                if ((m >> i) & 1) lits.push_back(in[p + i]);
            if (m == 0xff) {
                tokens.push_back(literal_kind());
            } else if (m == 0 && best == prev) {
                tokens.push_back(copy_kind());
            } else {
                // A special token's value is its number of distance bytes: 0 keeps the previous
                // distance, 1 holds up to 255, and 300 takes two, 2c 01. prev changes only here,
                // since the other two kinds carry no distance.
                uint8_t t = best == prev ? 0 : best < 256 ? 1 : 2;
                for (uint8_t i = 0; i < t; ++i) dists.push_back(uint8_t(best >> (8 * i)));
                maps.push_back(m);
                tokens.push_back(t);
                prev = best;
            }
        }
        // Zero bytes are added after the tokens until the block has 32 bytes, the least the
        // decoder accepts for a compressed block.
        Bytes area = plain ? pack(tokens) : pack(escape(tokens));
        while (15 + lits.size() + dists.size() + maps.size() + area.size() + 17 < 32) area.push_back(0);
        Bytes b;
        // Offsets count from the block's start. The 15 bytes are the five 24-bit header fields,
        // and the literals follow them directly.
        uint32_t a = uint32_t(15 + lits.size()), bm = a + uint32_t(dists.size()), c = bm + uint32_t(maps.size());
        uint32_t size = c + uint32_t(area.size()) + 17;
        // A size of exactly n + 6 marks a stored block, so a compressed one must be smaller.
        if (size >= n + 6) return {};  // no gain: a stored block instead
        put24(b, size);
        put24(b, uint32_t(n));
        put24(b, a);
        put24(b, bm);
        put24(b, c);
        // The parts must follow in this order, as the offsets above give each one's start as the
        // end of the one before.
        for (const Bytes* part : {&lits, &dists, &maps, &area}) b.insert(b.end(), part->begin(), part->end());
        Bytes table(17);
        int first = plain ? 3 : 4;
        auto set_entry = [&](int kind, uint32_t entry) {
            // Entries are 10 bits, packed low bit first: 8 bits of bitmap, then 2 for the number
            // of distance bytes. The literal kind is the second entry in both modes, so 0x0ff sets
            // bits 10-17, giving 0xfc in byte 1 and 0x03 in byte 2.
            uint32_t bit = 10 * uint32_t(kind - first);
            for (int i = 0; i < 10; ++i)
                if ((entry >> i) & 1) table[(bit + uint32_t(i)) / 8] |= uint8_t(1u << ((bit + uint32_t(i)) % 8));
        };
        set_entry(copy_kind(), 0x000);
        set_entry(literal_kind(), 0x0ff);
        b.insert(b.end(), table.begin(), table.end());
        return b;
    }

    // The first token goes in the low nibble, so 4, 5 packs to 0x54; an odd count leaves the last
    // high nibble 0.
    static Bytes pack(const std::vector<uint8_t>& nibbles) {
        Bytes out((nibbles.size() + 1) / 2);
        for (size_t i = 0; i < nibbles.size(); ++i) out[i / 2] |= uint8_t(nibbles[i] << (4 * (i & 1)));
        return out;
    }

    // A run of 4 or more is the token, the escape 15, then the run minus 4 as nibbles that add up,
    // ending with one below 15. A run of 20 is t, 15, 15, 1: 1 + 3 + 15 + 1. A run of exactly 4
    // still needs its closing 0.
    static std::vector<uint8_t> escape(const std::vector<uint8_t>& tokens) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < tokens.size();) {
            size_t run = 1;
            while (i + run < tokens.size() && tokens[i + run] == tokens[i]) ++run;
            out.push_back(tokens[i]);
            if (run >= 4) {
                out.push_back(15);
                size_t rest = run - 4;
                for (; rest >= 15; rest -= 15) out.push_back(15);
                out.push_back(uint8_t(rest));
                i += run;
            } else {
                i += 1;
            }
        }
        return out;
    }

    Bytes encode(const Bytes& in, size_t block_bytes = 5000) const {
        Bytes out = {'Z', 'B', 'M', uint8_t(plain ? 0x0c : 0x00)};
        for (size_t pos = 0; pos < in.size(); pos += block_bytes) {
            size_t n = std::min(block_bytes, in.size() - pos);
            Bytes b = block(in, pos, n);
            // An empty vector means no gain, and the block is stored: a 6-byte header and the
            // plain bytes.
            if (b.empty()) {
                put24(b, uint32_t(n + 6));
                put24(b, uint32_t(n));
                b.insert(b.end(), in.begin() + long(pos), in.begin() + long(pos + n));
            }
            out.insert(out.end(), b.begin(), b.end());
        }
        out.insert(out.end(), {6, 0, 0, 0, 0, 0});
        return out;
    }
};

struct Result {
    uint64_t n;
    Bytes out;
};

Result decode(const Bytes& src, size_t capacity, int32_t id = 0x700) {
    Result r{0, Bytes(capacity, 0xcc)};
    // The decoder refuses a null scratch; it unfolds tokens there.
    Bytes scratch(decode_buffer_scratch_size(id));
    r.n = decode_buffer(r.out.data(), capacity, src.data(), src.size(), scratch.data(), id);
    r.out.resize(std::min<size_t>(r.n, capacity));
    return r;
}

TEST(ZbmTest, EncodedStreamsRoundTripInBothTokenModes) {
    Bytes data = codec_test::sample_data(12345, 31);
    for (bool plain : {true, false}) {
        Bytes stream = ZbmEncoder{plain}.encode(data);
        ASSERT_LT(stream.size(), data.size());
        for (int32_t id : {0x700, 0x701, 0x702}) {
            Result r = decode(stream, data.size() + 10, id);
            EXPECT_EQ(r.n, data.size()) << plain << " " << std::hex << id;
            EXPECT_EQ(r.out, data) << plain;
        }
        // Capacities inside the first group, 3 bytes into the second 5000-byte block, and one
        // short of the end.
        for (size_t capacity : {size_t(3), size_t(5003), data.size() - 1}) {
            Result r = decode(stream, capacity);
            EXPECT_EQ(r.n, capacity) << plain;
            EXPECT_EQ(r.out, Bytes(data.begin(), data.begin() + long(capacity))) << plain << " " << capacity;
        }
        // The spare byte of capacity matters: with an exactly full output the decoder returns
        // before it looks for the end block.
        EXPECT_EQ(decode(Bytes(stream.begin(), stream.end() - 1), data.size() + 1).n, 0u) << "end block cut";
        EXPECT_EQ(decode(Bytes(stream.begin(), stream.begin() + long(stream.size() / 2)), data.size()).n, 0u);
    }
}

TEST(ZbmTest, HeaderAndBlockRules) {
    Bytes end = {6, 0, 0, 0, 0, 0};
    // Appends the end block, so a case that expects 0 does not fail merely for lacking one. The
    // cases about missing input build their bytes directly.
    auto stream = [&](uint8_t flags, Bytes blocks) {
        Bytes s = {'Z', 'B', 'M', flags};
        s.insert(s.end(), blocks.begin(), blocks.end());
        s.insert(s.end(), end.begin(), end.end());
        return s;
    };
    // Size 9 is the 3 stored bytes plus the 6-byte header.
    Bytes stored = {9, 0, 0, 3, 0, 0, 'x', 'y', 'z'};
    struct Case {
        const char* what;
        Bytes s;
        size_t capacity;
        uint64_t expect;
    } cases[] = {
        {"end block only", stream(0x00, {}), 16, 0},
        {"stored block", stream(0x00, stored), 16, 3},
        {"stored block over the output", stream(0x01, stored), 2, 2},
        {"size class 2", stream(0x02, stored), 16, 0},
        {"flags above 15", stream(0x10, stored), 16, 0},
        {"wrong magic",
         [&] {
             Bytes s = stream(0, stored);
             s[2] = 'X';
             return s;
         }(),
         16, 0},
        {"decoded size above the class", stream(0x00, {6, 0x40, 0, 0, 0x40, 0}), 0x10000, 0},
        {"block larger than its decoded size", stream(0x00, {10, 0, 0, 3, 0, 0, 'x', 'y', 'z', 0}), 16, 0},
        {"stored bytes past the input", Bytes{'Z', 'B', 'M', 0, 9, 0, 0, 3, 0, 0, 'x'}, 16, 0},
        {"no end block", Bytes{'Z', 'B', 'M', 0, 9, 0, 0, 3, 0, 0, 'x', 'y', 'z'}, 16, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.s, c.capacity).n, c.expect) << c.what;
}

// A compressed block of 100 bytes: kind 4 takes 8 literals, kind 5 copies
// its group from 8 bytes back, so tokens 4, 5, 5, ... give i % 8.
Bytes one_block(uint8_t flags, const Bytes& token_area) {
    Bytes b;
    // With no distance or bitmap bytes, those two parts are empty and all three offsets are 15 + 8
    // = 23.
    uint32_t a = 15 + 8, c = a;
    put24(b, c + uint32_t(token_area.size()) + 17);
    put24(b, 100);
    put24(b, a);
    put24(b, a);
    put24(b, c);
    for (uint8_t i = 0; i < 8; ++i) b.push_back(i);
    b.insert(b.end(), token_area.begin(), token_area.end());
    Bytes table(17);
    int first = (flags & 8) ? 3 : 4;
    for (int i = 0; i < 8; ++i) {
        // Fills the bitmap of kind 4, which is the second entry when the table starts at kind 3
        // and the first when it starts at kind 4. Kind 5 stays zero: all copies, at the initial
        // distance 8.
        uint32_t bit = 10 * uint32_t(4 - first) + uint32_t(i);
        table[bit / 8] |= uint8_t(1u << (bit % 8));
    }
    b.insert(b.end(), table.begin(), table.end());
    Bytes s = {'Z', 'B', 'M', flags};
    s.insert(s.end(), b.begin(), b.end());
    s.insert(s.end(), {6, 0, 0, 0, 0, 0});
    return s;
}

TEST(ZbmTest, TokenAreas) {
    // 100 bytes: 13 groups, rounded to 16 tokens.
    Bytes plain(8, 0x55);
    // The low nibble comes first, so 0x54 is token 4 and then 5; the other bytes are all fives.
    plain[0] = 0x54;
    struct Case {
        const char* what;
        uint8_t flags;
        Bytes area;
        uint64_t expect;
    } cases[] = {
        {"plain: 8 bytes hold 16 tokens", 0x0c, plain, 100},
        {"plain: 7 bytes are too few", 0x0c, Bytes(plain.begin(), plain.end() - 1), 0},
        {"escape: 4, 5, 15, 11 is 4 then 5 x 15", 0x00, {0x54, 0xbf}, 100},
        {"escape: 4, 5, 15, 15 stops once 16 tokens exist", 0x00, {0x54, 0xff}, 100},
        {"escape: first nibble 15", 0x00, {0x4f, 0xbf}, 0},
        {"escape: area ends before 16 tokens", 0x00, {0x54, 0x55}, 0},
        {"escape: 4, 5, 15, 0 is 5 tokens, then the area ends", 0x00, {0x54, 0x0f}, 0},
    };
    // Nibbles 4, 5, 15, 11 unfold to 1 + 1 + 3 + 11 = 16 tokens. With 15 in the last place the run
    // would go on, but unfolding stops at 16 without asking for another nibble. In plain mode 16
    // tokens need 8 bytes, so 7 are refused.
    for (const Case& c : cases) {
        Result r = decode(one_block(c.flags, c.area), 100);
        EXPECT_EQ(r.n, c.expect) << c.what;
        if (c.expect) {
            for (size_t i = 0; i < 100; ++i) ASSERT_EQ(r.out[i], uint8_t(i % 8)) << c.what;
        }
    }
    // The copy kind at the very start has distance 8 past position 0.
    EXPECT_EQ(decode(one_block(0x0c, Bytes(8, 0x55)), 100).n, 0u);
}

}  // namespace
