// decode_buffer: identifier folding and scratch sizes, the LZ4 block framing,
// raw LZ4, raw DEFLATE and the zlib wrapper's checks, against streams the
// libraries themselves encode.
#include <lz4.h>
#include <zlib.h>

#include <string>

#include "display/runtime/codec/tests/codec_test_util.h"
#include "display/runtime/codec/decode_buffer.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

using Bytes = std::vector<uint8_t>;
using codec_test::sample_data;

// Encodes sample data with liblz4 and zlib, cuts or damages some of the streams, and checks what
// decode_buffer makes of them. The helpers build streams in memory, and decode runs one into a
// zero-filled output of the wanted capacity, keeping the returned count beside the bytes. A failed
// decode is expected to return 0. The tests with case tables change copies of one good stream, so
// that a case differs from it only in the field under test. The last test calls decode_buffer
// itself, because it has to pass a null scratch.
Bytes lz4_block(const Bytes& in) {
    Bytes out(size_t(LZ4_compressBound(int(in.size()))));
    int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                 int(in.size()), int(out.size()));
    out.resize(size_t(n));
    return out;
}

// Least significant byte first, the order of the size fields in the block headers.
void put_u32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Takes exactly four characters, so the literal's terminating zero stays out of the stream.
void put_magic(Bytes& b, const char* m) { b.insert(b.end(), m, m + 4); }

// Raw DEFLATE (window_bits -15) or the zlib wrapper (15).
Bytes deflate_stream(const Bytes& in, int window_bits) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is asked after deflateInit2, so it reflects these settings, and the output is
    // large enough for the single Z_FINISH call to complete the stream.
    Bytes out(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct Result {
    uint64_t n;
    Bytes out;
};

Result decode(const Bytes& src, size_t capacity, int32_t algorithm) {
    // The extra byte keeps scratch.data() non-null for codecs whose scratch size is 0, so no test
    // that goes through this helper exercises a null scratch.
    Bytes scratch(decode_buffer_scratch_size(algorithm) + 1);
    Result r{0, Bytes(capacity)};
    r.n = decode_buffer(r.out.data(), capacity, src.data(), src.size(), scratch.data(), algorithm);
    return r;
}

TEST(DecodeBufferTest, ScratchSizesFollowTheFoldedIdentifier) {
    // The cases sit on the edges of the folded ranges: 0x209 still has the size of 0x200, while
    // 0x20a has none. The 0x807f0 for 0x407 is 526320 bytes, the size of the LZX decoder's state.
    const std::pair<int32_t, uint64_t> cases[] = {
        {0x100, 0},       {0x101, 0},       {0x200, 0x20090}, {0x209, 0x20090}, {0x20a, 0},
        {0x500, 0x20090}, {0x509, 0x20090}, {0x50a, 0},       {0x306, 0},       {0x407, 0x807f0},
        {0x600, 0},       {0x702, 8320},    {0x801, 47376},   {0x802, 47376},   {0x891, 22376},
        {0x8a1, 8088},    {0x900, 0},       {0x901, 0},       {0x999, 0},       {-1, 0},
    };
    for (auto [id, size] : cases) EXPECT_EQ(decode_buffer_scratch_size(id), size) << std::hex << id;
}

TEST(DecodeBufferTest, DeflateIdentifiersFoldAndTheirNeighboursHaveNoCodec) {
    Bytes data = sample_data(3000, 1);
    Bytes raw = deflate_stream(data, -15), wrapped = deflate_stream(data, 15);
    for (int32_t id : {0x200, 0x203, 0x205, 0x209}) {
        Result r = decode(raw, data.size(), id);
        EXPECT_EQ(r.n, data.size()) << std::hex << id;
        EXPECT_EQ(r.out, data);
    }
    for (int32_t id : {0x500, 0x505, 0x509}) EXPECT_EQ(decode(wrapped, data.size(), id).n, data.size()) << id;
    // One past the last identifier that folds, the same valid stream has to yield nothing.
    EXPECT_EQ(decode(raw, data.size(), 0x20a).n, 0u);
    EXPECT_EQ(decode(wrapped, data.size(), 0x50a).n, 0u);
    // The wrapper's header is not a raw stream, nor the raw stream a wrapped one.
    EXPECT_EQ(decode(raw, data.size(), 0x505).n, 0u);
}

TEST(DecodeBufferTest, UnsupportedAndUnknownIdentifiersWriteNothing) {
    Bytes src = sample_data(64, 2);
    for (int32_t id : {0x306, 0x0, 0x102, 0x999}) {
        Result r = decode(src, 64, id);
        EXPECT_EQ(r.n, 0u) << std::hex << id;
        // decode starts from a zero-filled output, so equality with 64 zeros shows that no nonzero
        // byte was written.
        EXPECT_EQ(r.out, Bytes(64)) << std::hex << id;
    }
}

TEST(DecodeBufferTest, ZlibWrapperChecks) {
    Bytes data = sample_data(2000, 3);
    Bytes good = deflate_stream(data, 15);
    // Each call changes a fresh copy, so the cases do not build on each other and good stays
    // intact.
    auto with = [&](auto change) {
        Bytes b = good;
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        Bytes stream;
        uint64_t expect;
    } cases[] = {
        {"intact", good, data.size()},
        {"method 7", with([](Bytes& b) { b[0] = (b[0] & 0xf0) | 7; }), 0},
        {"check not divisible by 31", with([](Bytes& b) { b[1] ^= 1; }), 0},
        {"preset dictionary", with([](Bytes& b) {
             b[1] |= 0x20;
             // Setting the flag breaks the rule that the two header bytes, read as a big-endian
             // number, divide by 31. Taking off the remainder restores it, so that the dictionary
             // flag is what gets the stream refused. For 0x78fa the remainder is 1, and the second
             // byte becomes 0xf9, which still has the 0x20 bit.
             b[1] = uint8_t(b[1] - ((unsigned(b[0]) << 8 | b[1]) % 31));
         }),
         0},
        {"Adler-32 wrong", with([](Bytes& b) { b.back() ^= 0x40; }), 0},
        {"trailer of 3 bytes: not compared", with([](Bytes& b) {
             // With the last byte gone, back() is the third byte of the checksum, so the flipped
             // bit lies in the trailer and not in the compressed data.
             b.pop_back();
             b.back() ^= 1;
         }),
         data.size()},
        {"no trailer", with([](Bytes& b) { b.resize(b.size() - 4); }), data.size()},
        {"header only", Bytes(good.begin(), good.begin() + 2), 0},
        {"one byte", Bytes(good.begin(), good.begin() + 1), 0},
        {"stream cut short", with([](Bytes& b) { b.resize(b.size() / 2); }), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.stream, data.size(), 0x505).n, c.expect) << c.what;
}

TEST(DecodeBufferTest, DeflateOutputFillingFirstIsTruncatedNotFailed) {
    Bytes data = sample_data(5000, 4);
    // The output fills after 1000 of 5000 bytes, which counts as success. A raw LZ4 block behaves
    // differently: RawLz4Block expects 0 when the capacity is too small.
    Result r = decode(deflate_stream(data, 15), 1000, 0x505);
    EXPECT_EQ(r.n, 1000u);
    EXPECT_EQ(r.out, Bytes(data.begin(), data.begin() + 1000));
}

// The framing: bv41 (LZ4), bv4- (raw) and bv4$ (end) blocks.
Bytes framed(const std::vector<Bytes>& parts, bool end = true) {
    Bytes s;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Blocks alternate by index, so {a, b, c} becomes LZ4, raw, LZ4. A raw header is 8 bytes
        // with one size; an LZ4 header is 12, with the decoded size before the payload size.
        if (i % 2) {
            put_magic(s, "bv4-");
            put_u32(s, uint32_t(parts[i].size()));
            s.insert(s.end(), parts[i].begin(), parts[i].end());
        } else {
            Bytes block = lz4_block(parts[i]);
            put_magic(s, "bv41");
            put_u32(s, uint32_t(parts[i].size()));
            put_u32(s, uint32_t(block.size()));
            s.insert(s.end(), block.begin(), block.end());
        }
    }
    if (end) put_magic(s, "bv4$");
    return s;
}

TEST(DecodeBufferTest, Lz4FramingCases) {
    Bytes a = sample_data(1500, 5), b = sample_data(300, 6), c = sample_data(900, 7);
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    Bytes good = framed({a, b, c});
    auto with = [&](auto change) {
        Bytes s = good;
        change(s);
        return s;
    };
    // The changed indexes all fall in the first LZ4 header: 0 to 3 is the magic, 4 to 7 the
    // decoded size and 8 to 11 the payload size. Cases about the end block get one byte of spare
    // capacity, since an output that is exactly full may count as success before the end magic
    // matters.
    struct Case {
        const char* what;
        Bytes stream;
        size_t capacity;
        uint64_t expect;
    } cases[] = {
        {"three blocks", good, all.size(), all.size()},
        {"room to spare", good, all.size() + 100, all.size()},
        {"output fills inside the raw block", good, a.size() + 10, a.size() + 10},
        {"output fills inside an LZ4 block", good, 700, 700},
        {"empty stream of one end block", framed({}), 10, 0},
        {"no end block", framed({a, b, c}, false), all.size() + 1, 0},
        {"end magic cut to 3 bytes", with([](Bytes& s) { s.pop_back(); }), all.size() + 1, 0},
        {"unknown magic", with([](Bytes& s) { s[3] = 'x'; }), all.size(), 0},
        {"decoded size one too large", with([](Bytes& s) { s[4] += 1; }), all.size() + 1, 0},
        {"payload size one too small", with([](Bytes& s) { s[8] -= 1; }), all.size(), 0},
        {"payload past the input", with([](Bytes& s) { s[11] = 0x7f; }), all.size(), 0},
        {"header cut short", Bytes(good.begin(), good.begin() + 10), all.size(), 0},
    };
    for (const Case& k : cases) {
        Result r = decode(k.stream, k.capacity, 0x100);
        EXPECT_EQ(r.n, k.expect) << k.what;
        // Only successful cases are compared, and only over the bytes reported, as the capacity
        // can be larger or smaller than the 2700 bytes of all.
        if (r.n) {
            EXPECT_TRUE(std::equal(r.out.begin(), r.out.begin() + long(r.n), all.begin())) << k.what;
        }
    }
}

TEST(DecodeBufferTest, RawLz4Block) {
    Bytes data = sample_data(4000, 8);
    Bytes block = lz4_block(data);
    Result r = decode(block, data.size(), 0x101);
    EXPECT_EQ(r.n, data.size());
    EXPECT_EQ(r.out, data);
    EXPECT_EQ(decode(block, data.size() - 1, 0x101).n, 0u) << "a block that does not fit fails";
    // Half a block is refused even though the output has room for all of the data.
    EXPECT_EQ(decode(Bytes(block.begin(), block.begin() + long(block.size() / 2)), data.size(), 0x101).n, 0u);
}

class DecodeBufferHeapTest : public qumb_test::QumbTest {};

TEST_F(DecodeBufferHeapTest, NullScratchIsTakenFromTheHeapForDeflate) {
    Bytes data = sample_data(3000, 9);
    Bytes stream = deflate_stream(data, 15);
    Bytes out(data.size());
    uint64_t n = 0;
    // Identifier 0x505 has a scratch size of 0x20090, so with a null pointer the decoder has to
    // find that memory itself and still produce the full output.
    run([&] { n = decode_buffer(out.data(), out.size(), stream.data(), stream.size(), nullptr, 0x505); });
    EXPECT_EQ(n, data.size());
    EXPECT_EQ(out, data);
}

}  // namespace
