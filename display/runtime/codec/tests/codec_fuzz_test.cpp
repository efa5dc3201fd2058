// Every codec against random bytes, truncations and bit flips of valid
// streams, in buffers that end at an inaccessible page: a decoder that reads
// or writes past its buffers faults; a result is never above the capacity;
// a valid stream cut short is an error, never a full output.
#include <gtest/gtest.h>
#include <lz4.h>
#include <zlib.h>

#include <random>

#include "display/runtime/codec/decode_buffer.h"
#include "display/runtime/codec/tests/codec_test_util.h"
#include "display/runtime/codec/tests/lzfse_test_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using codec_test::GuardedBuffer;

uint64_t guarded_decode(const Bytes& src, size_t capacity, int32_t id, bool* head_intact = nullptr) {
    GuardedBuffer in(src, src.size()), out(capacity);
    Bytes scratch(decode_buffer_scratch_size(id));
    uint64_t n =
        decode_buffer(out.data(), capacity, in.data(), src.size(), scratch.empty() ? nullptr : scratch.data(), id);
    if (head_intact) *head_intact = out.head_intact() && in.head_intact();
    return n;
}

Bytes zlib_stream(const Bytes& in) {
    uLongf size = compressBound(uLong(in.size()));
    Bytes out(size);
    compress2(out.data(), &size, in.data(), uLong(in.size()), 6);
    out.resize(size);
    return out;
}

Bytes lz4_framed(const Bytes& in) {
    Bytes block(size_t(LZ4_compressBound(int(in.size()))));
    int n = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(block.data()),
                                 int(in.size()), int(block.size()));
    Bytes s = {'b', 'v', '4', '1'};
    for (uint32_t v : {uint32_t(in.size()), uint32_t(n)})
        for (int i = 0; i < 4; ++i) s.push_back(uint8_t(v >> (8 * i)));
    s.insert(s.end(), block.begin(), block.begin() + n);
    s.insert(s.end(), {'b', 'v', '4', '$'});
    return s;
}

struct Codec {
    int32_t id;
    Bytes (*encode)(const Bytes&);
};

Bytes lzfse_mixed(const Bytes& in) {
    using codec_test::LzfseBlock;
    return codec_test::lzfse_encode(in, {LzfseBlock::v2, LzfseBlock::lzvn, LzfseBlock::v1, LzfseBlock::stored}, 400);
}

const Codec kCodecs[] = {
    {0x801, lzfse_mixed},
    {0x8a1, lzfse_mixed},
    {0x100, lz4_framed},
    {0x505, zlib_stream},
    {0x900, codec_test::lzvn_encode},
};

TEST(CodecFuzzTest, RandomStreamsStayInsideTheirBuffers) {
    std::mt19937 rng(27);
    for (int32_t id : {0x100, 0x101, 0x205, 0x505, 0x306, 0x801, 0x891, 0x600, 0x700, 0x8a1, 0x407, 0x900}) {
        for (int i = 0; i < 300; ++i) {
            Bytes src(rng() % 600);
            for (uint8_t& b : src) b = uint8_t(rng());
            // Give some streams a valid framing start so the codecs get past their first checks.
            if (id == 0x100 && src.size() >= 4 && i % 2) memcpy(src.data(), i % 4 == 1 ? "bv41" : "bv4-", 4);
            if (id == 0x505 && src.size() >= 2 && i % 2) src[0] = 0x78, src[1] = 0x9c;
            static const char* const lzfse_magics[] = {"bvx1", "bvx2", "bvxn", "bvx-"};
            if (id == 0x700 && src.size() >= 4) memcpy(src.data(), "ZBM", 3), src[3] = uint8_t(src[3] & 0x0d);
            if ((id == 0x801 || id == 0x891 || id == 0x8a1) && src.size() >= 4)
                memcpy(src.data(), lzfse_magics[i % 4], 4);
            size_t capacity = rng() % 2000;
            if (id == 0x8a1) capacity &= ~size_t(3);  // whole words, ending at the guard page
            bool intact = false;
            uint64_t n = guarded_decode(src, capacity, id, &intact);
            EXPECT_LE(n, capacity) << std::hex << id;
            EXPECT_TRUE(intact) << std::hex << id;
        }
    }
}

TEST(CodecFuzzTest, TruncatedStreamsFailAndFlippedOnesStayInside) {
    std::mt19937 rng(28);
    for (const Codec& c : kCodecs) {
        Bytes data = codec_test::sample_data(1500, uint32_t(c.id));
        Bytes stream = c.encode(data);
        ASSERT_EQ(guarded_decode(stream, data.size(), c.id), data.size()) << std::hex << c.id;
        for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 16) {
            Bytes shortened(stream.begin(), stream.begin() + long(cut));
            // The zlib wrapper's trailer is optional: a cut inside it still decodes.
            if (c.id == 0x505 && cut + 4 >= stream.size()) continue;
            EXPECT_EQ(guarded_decode(shortened, data.size(), c.id), 0u) << std::hex << c.id << " cut " << cut;
        }
        for (int i = 0; i < 300; ++i) {
            Bytes flipped = stream;
            flipped[rng() % flipped.size()] ^= uint8_t(1u << (rng() % 8));
            size_t capacity = (data.size() - rng() % 64) & ~size_t(3);
            EXPECT_LE(guarded_decode(flipped, capacity, c.id), capacity) << std::hex << c.id;
        }
    }
}

}  // namespace
