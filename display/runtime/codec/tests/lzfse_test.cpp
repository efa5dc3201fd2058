// The LZFSE decoder (0x801, 0x802, 0x891): every block kind from the test
// encoder, the output-full and input-ended contracts, header validation, the
// first triple's distance rule, a match's reach back to the first output
// byte and the LZVN blocks' own checks.
#include <gtest/gtest.h>

#include "display/runtime/codec/decode_buffer.h"
#include "display/runtime/codec/lzfse.h"
#include "display/runtime/codec/tests/lzfse_test_encoder.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
using codec_test::lzfse_encode;
using codec_test::LzfseBlock;
using codec_test::sample_data;

struct Result {
    uint64_t n;
    Bytes out;
};

Result lzfse(const Bytes& src, size_t capacity, int32_t id = 0x801) {
    std::vector<uint64_t> scratch(decode_buffer_scratch_size(id) / 8 + 1);
    Result r{0, Bytes(capacity)};
    r.n = decode_buffer(r.out.data(), capacity, src.data(), src.size(), scratch.data(), id);
    return r;
}

void put_u32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(LzfseTest, EveryBlockKindDecodesUnderEveryIdentifier) {
    const std::vector<LzfseBlock> mixes[] = {
        {LzfseBlock::v1},
        {LzfseBlock::v2},
        {LzfseBlock::stored},
        {LzfseBlock::lzvn},
        {LzfseBlock::v2, LzfseBlock::lzvn, LzfseBlock::stored, LzfseBlock::v1},
    };
    Bytes data = sample_data(13000, 11);
    for (const auto& mix : mixes) {
        Bytes stream = lzfse_encode(data, mix);
        for (int32_t id : {0x801, 0x802, 0x891}) {
            Result r = lzfse(stream, data.size(), id);
            EXPECT_EQ(r.n, data.size()) << int(mix[0]) << " " << std::hex << id;
            EXPECT_EQ(r.out, data) << int(mix[0]) << " " << std::hex << id;
        }
    }
}

TEST(LzfseTest, OutputFillingFirstReturnsTheCapacityAndInputEndingEarlyFails) {
    Bytes data = sample_data(9000, 12);
    Bytes stream = lzfse_encode(data, {LzfseBlock::v2, LzfseBlock::lzvn, LzfseBlock::stored});
    for (size_t capacity : {size_t(1), size_t(4095), size_t(4097), size_t(8200), data.size() - 1}) {
        Result r = lzfse(stream, capacity);
        EXPECT_EQ(r.n, capacity);
        EXPECT_EQ(r.out, Bytes(data.begin(), data.begin() + long(capacity))) << capacity;
    }
    EXPECT_EQ(lzfse(stream, data.size() + 50).n, data.size()) << "room to spare";
    for (size_t cut : {size_t(0), size_t(3), size_t(40), stream.size() / 2, stream.size() - 1})
        EXPECT_EQ(lzfse(Bytes(stream.begin(), stream.begin() + long(cut)), data.size()).n, 0u) << cut;
}

TEST(LzfseTest, StreamShapes) {
    Bytes end = {'b', 'v', 'x', '$'};
    Bytes empty_stored = {'b', 'v', 'x', '-', 0, 0, 0, 0, 'b', 'v', 'x', '$'};
    Bytes after_end = end;
    after_end.insert(after_end.end(), {'j', 'u', 'n', 'k'});
    Bytes whole = lzfse_encode(sample_data(100, 13), {LzfseBlock::v1});
    Bytes no_end(whole.begin(), whole.end() - 4);
    Bytes bad_magic = {'b', 'v', 'x', '9', 'b', 'v', 'x', '$'};
    EXPECT_EQ(lzfse(end, 16).n, 0u);
    EXPECT_EQ(lzfse(empty_stored, 16).n, 0u);
    EXPECT_EQ(lzfse(after_end, 16).n, 0u);
    EXPECT_EQ(lzfse(no_end, 200).n, 0u);
    EXPECT_EQ(lzfse(bad_magic, 16).n, 0u);
    // Stored, then end: bytes after it are never needed.
    Bytes stored = {'b', 'v', 'x', '-', 3, 0, 0, 0, 'a', 'b', 'c', 'b', 'v', 'x', '$'};
    Result r = lzfse(stored, 3);
    EXPECT_EQ(r.n, 3u);
    EXPECT_EQ(r.out, (Bytes{'a', 'b', 'c'}));
}

// The literal count's limits: 40000 for every identifier, 15000 for 0x891.
TEST(LzfseTest, LiteralCountLimits) {
    Bytes data = sample_data(300, 14);
    Bytes stream = lzfse_encode(data, {LzfseBlock::v1});
    for (auto [count, id] : {std::pair{40001u, 0x801}, std::pair{20000u, 0x891}, std::pair{15001u, 0x891}}) {
        Bytes s = stream;
        put_u32(s, 12, count);
        EXPECT_EQ(lzfse(s, data.size(), id).n, 0u) << count;
    }
    // A real block of about 16000 literals: 0x801 takes it, 0x891 refuses it.
    Bytes noise(16000);
    uint32_t x = 5;
    for (uint8_t& b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    Bytes big = lzfse_encode(noise, {LzfseBlock::v2}, noise.size());
    Result r = lzfse(big, noise.size(), 0x801);
    EXPECT_EQ(r.n, noise.size());
    EXPECT_EQ(r.out, noise);
    EXPECT_EQ(lzfse(big, noise.size(), 0x891).n, 0u);
    // Blocks of exactly the limit and one literal more (triples of at most
    // 315 literals, no match).
    for (uint32_t limit : {15000u, 40000u}) {
        for (uint32_t n : {limit, limit + 1}) {
            std::vector<int> literals(n);
            for (uint32_t i = 0; i < n; ++i) literals[i] = int(uint8_t((x = x * 1103515245u + 12345u) >> 16));
            std::vector<codec_test::Triple> triples;
            for (uint32_t left = n; left; left -= std::min(left, 315u))
                triples.push_back({int(std::min(left, 315u)), 0, 1});
            Bytes block = codec_test::fse_triples_block(literals, triples, n, true);
            for (char c : {'b', 'v', 'x', '$'}) block.push_back(uint8_t(c));
            const Bytes want(literals.begin(), literals.end());
            for (int32_t id : {0x801, 0x891}) {
                const bool taken = n <= (id == 0x891 ? 15000u : 40000u);
                Result got = lzfse(block, n, id);
                EXPECT_EQ(got.n, taken ? n : 0u) << n << " literals, " << std::hex << id;
                if (taken) {
                    EXPECT_EQ(got.out, want) << n << " literals, " << std::hex << id;
                }
            }
        }
    }
}

TEST(LzfseTest, HeaderValidation) {
    Bytes stream = lzfse_encode(sample_data(300, 15), {LzfseBlock::v1});
    struct Case {
        const char* what;
        size_t at, bytes;
        uint32_t value;
    } cases[] = {
        {"triple count", 16, 4, 10001},
        {"literal state", 32, 2, 1024},
        {"L state", 44, 2, 64},
        {"M state", 46, 2, 64},
        {"D state", 48, 2, 256},
        {"L counts sum", 50, 2, 65},
        {"literal pad out of range", 28, 4, 1},
        {"literal payload past the input", 20, 4, 0xffff},
    };
    for (const Case& c : cases) {
        Bytes s = stream;
        for (size_t i = 0; i < c.bytes; ++i) s[c.at + i] = uint8_t(c.value >> (8 * i));
        EXPECT_EQ(lzfse(s, 300).n, 0u) << c.what;
    }
    Bytes packed = lzfse_encode(sample_data(300, 15), {LzfseBlock::v2});
    Bytes s = packed;
    s[24] += 1;  // header_bytes one past the frequency code
    EXPECT_EQ(lzfse(s, 300).n, 0u);
    s = packed;
    s[24] = 31;  // shorter than the packed header itself
    EXPECT_EQ(lzfse(s, 300).n, 0u);
}

// Hand-built "bvxn" blocks around one literal run "abcd".
Bytes lzvn_block(uint32_t decoded, const Bytes& payload) {
    Bytes b = {'b', 'v', 'x', 'n', 0, 0, 0, 0, 0, 0, 0, 0};
    put_u32(b, 4, decoded);
    put_u32(b, 8, uint32_t(payload.size()));
    for (uint8_t c : payload) b.push_back(c);
    for (char c : {'b', 'v', 'x', '$'}) b.push_back(uint8_t(c));
    return b;
}

TEST(LzfseTest, LzvnBlockChecks) {
    const Bytes run = {0xe4, 'a', 'b', 'c', 'd'};
    Bytes ended = run;
    ended.insert(ended.end(), {0x06, 0, 0, 0, 0, 0, 0, 0});
    Bytes prev_zero = {0xe1, 'a', 0xf3, 0x06, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes stream;
        size_t capacity;
        uint64_t expect;
    } cases[] = {
        {"whole block", lzvn_block(4, ended), 4, 4},
        {"output fills inside the block", lzvn_block(4, ended), 2, 2},
        {"payload ends without its end opcode", lzvn_block(4, run), 64, 0},
        {"payload ends inside the end opcode", lzvn_block(4, Bytes(ended.begin(), ended.end() - 3)), 64, 0},
        {"end opcode before the decoded size", lzvn_block(5, ended), 64, 0},
        {"more output than the decoded size", lzvn_block(3, ended), 64, 0},
        {"previous distance 0", lzvn_block(4, prev_zero), 64, 0},
        {"empty payload", lzvn_block(0, {}), 64, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(lzfse(c.stream, c.capacity).n, c.expect) << c.what;
}

TEST(LzfseTest, MisalignedScratchIsRefused) {
    Bytes data = sample_data(2000, 16);
    Bytes stream = lzfse_encode(data, {LzfseBlock::v2});
    Bytes out(data.size());
    std::vector<uint64_t> scratch(kLzfseScratchBytes / 8 + 2);
    EXPECT_EQ(decode_buffer(out.data(), out.size(), stream.data(), stream.size(),
                            reinterpret_cast<uint8_t*>(scratch.data()) + 1, 0x801),
              0u);
}

class LzfseHeapTest : public qumb_test::QumbTest {};

// Without a caller scratch the dispatcher takes one from the firmware heap.
TEST_F(LzfseHeapTest, NullScratchComesFromTheHeap) {
    Bytes data = sample_data(5000, 18);
    Bytes stream = lzfse_encode(data, {LzfseBlock::v1, LzfseBlock::lzvn});
    Bytes out(data.size());
    uint64_t n = 0;
    run([&] { n = decode_buffer(out.data(), out.size(), stream.data(), stream.size(), nullptr, 0x801); });
    EXPECT_EQ(n, data.size());
    EXPECT_EQ(out, data);
}

// The word-aligned decoder (0x8a1) reads the same streams.
Result words(const Bytes& src, size_t capacity) {
    std::vector<uint32_t> out((capacity + 3) / 4 + 1, 0xcccccccc);
    std::vector<uint64_t> scratch(decode_buffer_scratch_size(0x8a1) / 8 + 1);
    Result r{0, {}};
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    r.n = decode_buffer(dst, capacity, src.data(), src.size(), scratch.data(), 0x8a1);
    r.out.assign(dst, dst + out.size() * 4);
    return r;
}

TEST(LzfseWordsTest, EveryBlockKindDecodesThroughWholeWords) {
    Bytes data = sample_data(13000, 17);
    for (const auto& mix : {std::vector<LzfseBlock>{LzfseBlock::v1},
                            {LzfseBlock::v2},
                            {LzfseBlock::lzvn, LzfseBlock::stored, LzfseBlock::v2}}) {
        Bytes stream = lzfse_encode(data, mix, 3001);
        Result r = words(stream, data.size());
        EXPECT_EQ(r.n, data.size()) << int(mix[0]);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), r.out.begin())) << int(mix[0]);
        EXPECT_EQ(words(stream, data.size() + 8).n, data.size());
        EXPECT_EQ(words(stream, data.size() - 4).n, 0u) << "output that does not fit fails";
        EXPECT_EQ(words(Bytes(stream.begin(), stream.end() - 2), data.size()).n, 0u);
    }
}

TEST(LzfseWordsTest, Rules) {
    Bytes five = {'b', 'v', 'x', '-', 5, 0, 0, 0, 1, 2, 3, 4, 5, 'b', 'v', 'x', '$'};
    EXPECT_EQ(words(five, 10).n, 0u) << "capacity not a whole number of words";
    Result r = words(five, 12);
    EXPECT_EQ(r.n, 5u);
    EXPECT_EQ(Bytes(r.out.begin(), r.out.begin() + 12), (Bytes{1, 2, 3, 4, 5, 0, 0, 0, 0xcc, 0xcc, 0xcc, 0xcc}));
    auto lzvn_block = [](Bytes payload) {
        Bytes b = {'b', 'v', 'x', 'n', 0, 0, 0, 0, uint8_t(payload.size()), 0, 0, 0};
        for (uint8_t c : payload) b.push_back(c);
        for (char c : {'b', 'v', 'x', '$'}) b.push_back(uint8_t(c));
        return b;
    };
    // 'a', then a distance-1 match of 5 from the staged word.
    r = words(lzvn_block({0xe1, 'a', 0x10, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0}), 8);
    EXPECT_EQ(r.n, 6u);
    EXPECT_EQ(Bytes(r.out.begin(), r.out.begin() + 6), Bytes(6, 'a'));
    EXPECT_EQ(words(lzvn_block({0xe1, 'a', 0xf3, 0x06, 0, 0, 0, 0, 0, 0, 0}), 8).n, 0u) << "no distance yet";
    EXPECT_EQ(words(lzvn_block({0xe1, 'a', 0x06, 0, 0, 0, 0, 0}), 8).n, 0u) << "end opcode short of 8 bytes";
    EXPECT_EQ(words(lzvn_block({0xe1, 'a'}), 8).n, 0u) << "payload without its end opcode";
}

// header_bytes is a whole 32-bit word: its top byte set asks for more
// header than the input holds, in both decoders.
TEST(LzfseTest, APackedHeaderSizeIsAWholeWord) {
    Bytes packed = lzfse_encode(sample_data(300, 15), {LzfseBlock::v2});
    Bytes s = packed;
    s[27] = 1;
    EXPECT_EQ(lzfse(packed, 300).n, 300u);
    EXPECT_EQ(lzfse(s, 300).n, 0u);
    EXPECT_EQ(words(packed, 300).n, 300u);
    EXPECT_EQ(words(s, 300).n, 0u);
}

// Input that ends one byte short of a stored block's 8-byte header is
// refused, whatever lies in memory past it (here the rest of a good stream).
TEST(LzfseTest, InputEndingInsideAStoredHeaderIsRefused) {
    const Bytes stream = {'b', 'v', 'x', '-', 1, 0, 0, 0, 'A', 'b', 'v', 'x', '$'};
    for (int32_t id : {0x801, 0x8a1}) {
        std::vector<uint64_t> scratch(decode_buffer_scratch_size(id) / 8 + 1);
        std::vector<uint32_t> out(4);
        auto* dst = reinterpret_cast<uint8_t*>(out.data());
        EXPECT_EQ(decode_buffer(dst, 16, stream.data(), stream.size(), scratch.data(), id), 1u) << std::hex << id;
        EXPECT_EQ(decode_buffer(dst, 16, stream.data(), 7, scratch.data(), id), 0u) << std::hex << id;
    }
}

// A stored block's size is a whole 32-bit word: a block claiming more bytes
// than the input holds, with room in the output for all of them, is refused
// by both decoders, whichever byte of the size is set.
TEST(LzfseTest, AStoredBlockLongerThanItsInputIsRefused) {
    for (uint32_t size : {6u, 0x105u, 0x10005u, 0x1000005u, 0xffffffffu}) {
        Bytes s = {'b', 'v', 'x', '-', 0, 0, 0, 0, 1, 2, 3, 4, 5, 'b', 'v', 'x', '$'};
        put_u32(s, 4, size);
        EXPECT_EQ(lzfse(s, 64).n, 0u) << std::hex << size;
        EXPECT_EQ(words(s, 64).n, 0u) << std::hex << size << ", word decoder";
    }
}

// Literals travel in groups of four, but the header counts the literals
// themselves: both decoders read a count that is not a multiple of 4.
TEST(LzfseWordsTest, ALiteralCountNotAMultipleOfFourDecodesAsWithTheByteDecoder) {
    for (const Bytes& data : {Bytes{'a', 'b', 'c', 'd', 'e'}, Bytes{'x', 'y'}, sample_data(3001, 17)}) {
        for (LzfseBlock kind : {LzfseBlock::v1, LzfseBlock::v2}) {
            Bytes stream = lzfse_encode(data, {kind}, data.size());
            size_t capacity = (data.size() + 3) / 4 * 4;
            Result bytes = lzfse(stream, data.size());
            Result w = words(stream, capacity);
            ASSERT_EQ(bytes.n, data.size()) << data.size();
            EXPECT_EQ(w.n, data.size()) << data.size() << " bytes, kind " << int(kind);
            EXPECT_TRUE(std::equal(data.begin(), data.end(), w.out.begin()));
        }
    }
    // A header that counts fewer literals than the triples take: the last
    // group holds only the counted ones, and the next literal fails both.
    const Bytes eight = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    for (uint32_t counted : {7u, 6u, 5u, 4u}) {
        Bytes s = lzfse_encode(eight, {LzfseBlock::v1}, eight.size());
        put_u32(s, 12, counted);
        EXPECT_EQ(lzfse(s, eight.size()).n, 0u) << counted << " counted";
        EXPECT_EQ(words(s, eight.size()).n, 0u) << counted << " counted";
    }
    uint32_t count = 0;
    Bytes five = lzfse_encode({'a', 'b', 'c', 'd', 'e'}, {LzfseBlock::v1}, 5);
    memcpy(&count, five.data() + 12, 4);
    EXPECT_EQ(count, 5u) << "the header counts the five literals";
}

// A match may reach back to the output's first byte and no further, counted
// from the start of the output, not of its block: "xy" stored, then a block
// of the literals "abcd" and a match of 6 at distance 6 decodes to
// "xyabcdxyabcd"; distance 7 would read the byte before the output and is
// refused. Alone, "abcd" and a match of 4 at distance 4 decodes, 5 does not.
// FSE blocks of both headers and LZVN blocks, through both decoders.
Bytes reaching_back(LzfseBlock kind, bool after_stored, uint32_t distance) {
    const uint32_t m = after_stored ? 6 : 4;
    Bytes s;
    if (after_stored) s = {'b', 'v', 'x', '-', 2, 0, 0, 0, 'x', 'y'};
    Bytes block;
    if (kind == LzfseBlock::lzvn) {
        // Four literals, a match of m at a small distance (L 0), the end opcode.
        Bytes payload = {0xe4, 'a', 'b', 'c', 'd', uint8_t((m - 3) << 3 | distance >> 8), uint8_t(distance), 0x06, 0, 0,
                         0,    0,   0,   0,   0};
        block = {'b', 'v', 'x', 'n', uint8_t(4 + m), 0, 0, 0, uint8_t(payload.size()), 0, 0, 0};
        block.insert(block.end(), payload.begin(), payload.end());
    } else {
        block = codec_test::fse_triples_block({'a', 'b', 'c', 'd'}, {{4, int(m), int(distance)}}, 4 + m,
                                              kind == LzfseBlock::v2);
    }
    s.insert(s.end(), block.begin(), block.end());
    for (char c : {'b', 'v', 'x', '$'}) s.push_back(uint8_t(c));
    return s;
}

TEST(LzfseTest, AMatchReachesBackToTheFirstOutputByteAndNoFurther) {
    const Bytes alone = {'a', 'b', 'c', 'd', 'a', 'b', 'c', 'd'};
    const Bytes after = {'x', 'y', 'a', 'b', 'c', 'd', 'x', 'y', 'a', 'b', 'c', 'd'};
    for (LzfseBlock kind : {LzfseBlock::v1, LzfseBlock::v2, LzfseBlock::lzvn}) {
        for (bool after_stored : {false, true}) {
            const Bytes& want = after_stored ? after : alone;
            const uint32_t first = uint32_t(want.size()) - (after_stored ? 6 : 4);
            const std::string what = std::to_string(int(kind)) + (after_stored ? " after a stored block" : " alone");
            Bytes reaches = reaching_back(kind, after_stored, first);
            Bytes before = reaching_back(kind, after_stored, first + 1);
            for (int32_t id : {0x801, 0x891}) {
                Result r = lzfse(reaches, want.size(), id);
                EXPECT_EQ(r.n, want.size()) << what;
                EXPECT_EQ(r.out, want) << what;
                EXPECT_EQ(lzfse(before, want.size(), id).n, 0u) << what;
            }
            Result w = words(reaches, want.size());
            EXPECT_EQ(w.n, want.size()) << what << ", word decoder";
            EXPECT_TRUE(std::equal(want.begin(), want.end(), w.out.begin())) << what << ", word decoder";
            EXPECT_EQ(words(before, want.size()).n, 0u) << what << ", word decoder";
        }
    }
}

}  // namespace
