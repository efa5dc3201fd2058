// The packet-group decoder (0x600-0x602): round trips through a small test
// encoder, the stream rules as a table, and its output-full contract.
#include <gtest/gtest.h>

#include "display/runtime/codec/decode_buffer.h"
#include "display/runtime/codec/tests/codec_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Test encoder: per group the distance (the previous one, or the best of
// 1..64) that leaves the fewest literals; whole packets, then the end packet.
// Data of a multiple of 128 bytes; `stored` puts a stored run first.
Bytes packet_group_encode(const Bytes& in, bool stored = false) {
    Bytes out;
    size_t pos = 0;
    if (stored) {
        out.insert(out.end(), {0xff, 0xff, 128, 0, 0});
        out.insert(out.end(), in.begin(), in.begin() + 128);
        pos = 128;
    }
    uint32_t prev = 8;
    auto mismatches = [&](size_t p, uint32_t d) {
        if (d > p) return 9;
        int n = 0;
        for (size_t i = 0; i < 8; ++i) n += in[p + i] != in[p + i - d];
        return n;
    };
    while (pos < in.size()) {
        uint16_t lmask = 0, dmask = 0;
        Bytes maps, dists, lits;
        for (int g = 0; g < 16; ++g, pos += 8) {
            uint32_t best = prev;
            for (uint32_t d = 1; d <= 64; ++d)
                if (mismatches(pos, d) < mismatches(pos, best)) best = d;
            uint8_t m = 0;
            for (int i = 0; i < 8; ++i)
                if (best > pos || in[pos + size_t(i)] != in[pos + size_t(i) - best]) m |= uint8_t(1u << i);
            if (m == 0xff) best = prev;  // no copy: the distance need not change
            if (best != prev) {
                dmask |= uint16_t(1u << g);
                dists.push_back(uint8_t(best));
                dists.push_back(uint8_t(best >> 8));
                prev = best;
            }
            if (m) {
                lmask |= uint16_t(1u << g);
                maps.push_back(m);
                for (int i = 0; i < 8; ++i)
                    if ((m >> i) & 1) lits.push_back(in[pos + size_t(i)]);
            }
        }
        if (lmask == 0xffff && maps[0] == 0) return {};  // would read as a special packet
        out.insert(out.end(), {uint8_t(lmask), uint8_t(lmask >> 8), uint8_t(dmask), uint8_t(dmask >> 8)});
        out.insert(out.end(), maps.begin(), maps.end());
        out.insert(out.end(), dists.begin(), dists.end());
        out.insert(out.end(), lits.begin(), lits.end());
    }
    out.insert(out.end(), {0xff, 0xff, 0, 0, 0});
    return out;
}

struct Result {
    uint64_t n;
    Bytes out;
};

Result decode(const Bytes& src, size_t capacity, int32_t id = 0x600) {
    Result r{0, Bytes(capacity, 0xcc)};
    r.n = decode_buffer(r.out.data(), capacity, src.data(), src.size(), nullptr, id);
    r.out.resize(std::min<size_t>(r.n, capacity));
    return r;
}

TEST(PacketGroupTest, EncodedStreamsRoundTrip) {
    Bytes data = codec_test::sample_data(128 * 20, 21);
    for (bool stored : {false, true}) {
        Bytes stream = packet_group_encode(data, stored);
        ASSERT_FALSE(stream.empty());
        for (int32_t id : {0x600, 0x601, 0x602}) {
            Result r = decode(stream, data.size() + 64, id);
            EXPECT_EQ(r.n, data.size()) << stored << " " << std::hex << id;
            EXPECT_EQ(r.out, data);
        }
        for (size_t capacity : {size_t(5), size_t(130), data.size() - 3}) {
            Result r = decode(stream, capacity);
            EXPECT_EQ(r.n, capacity);
            EXPECT_EQ(r.out, Bytes(data.begin(), data.begin() + long(capacity)));
        }
        EXPECT_EQ(decode(Bytes(stream.begin(), stream.end() - 1), data.size() + 1).n, 0u) << "end packet cut";
    }
}

TEST(PacketGroupTest, StreamRules) {
    Bytes abc_then_zeros = {0xff, 0xff, 3, 0, 0, 'A', 'B', 'C', 0x00, 0x00, 0x00, 0x00};
    struct Case {
        const char* what;
        Bytes stream;
        size_t capacity;
        uint64_t expect;
        Bytes out;
    } cases[] = {
        {"end packet only", {0xff, 0xff, 0, 0, 0}, 16, 0, {}},
        {"stored run", {0xff, 0xff, 3, 0, 0, 'A', 'B', 'C', 0xff, 0xff, 0, 0, 0}, 16, 3, {'A', 'B', 'C'}},
        {"stored run over the output", {0xff, 0xff, 3, 0, 0, 'A', 'B', 'C'}, 2, 2, {'A', 'B'}},
        {"stored run past the input", {0xff, 0xff, 9, 0, 0, 'A', 'B', 'C'}, 16, 0, {}},
        {"both masks 0 at the start: distance 8 reaches before the output", {0, 0, 0, 0, 0}, 200, 0, {}},
        // Three stored bytes, then a normal packet with both masks 0 is
        // refused too (8 > 3); a distance of 3 repeats them.
        {"distance past the position", abc_then_zeros, 200, 0, {}},
        {"normal packet's header as the input's last 4 bytes", {0, 0, 0, 0}, 16, 0, {}},
        {"bitmaps past the input", {0x03, 0x00, 0x00, 0x00, 0xff}, 16, 0, {}},
        {"literals past the input", {0x01, 0x00, 0x00, 0x00, 0xff, 'a', 'b'}, 16, 0, {}},
        {"no end packet", {0xff, 0xff, 1, 0, 0, 'x'}, 16, 0, {}},
    };
    for (const Case& c : cases) {
        Result r = decode(c.stream, c.capacity);
        EXPECT_EQ(r.n, c.expect) << c.what;
        if (c.expect) {
            EXPECT_EQ(r.out, c.out) << c.what;
        }
    }
    // A distance of 3 after "ABC": 128 bytes of the repeated pattern.
    Bytes repeat = {0xff, 0xff, 3, 0, 0, 'A', 'B', 'C', 0x00, 0x00, 0x01, 0x00, 3, 0, 0xff, 0xff, 0, 0, 0};
    Result r = decode(repeat, 200);
    ASSERT_EQ(r.n, 131u);
    for (size_t i = 0; i < r.out.size(); ++i) EXPECT_EQ(r.out[i], "ABC"[i % 3]) << i;
    // literal_mask 0xffff with a first bitmap of 0 is the special packet.
    EXPECT_EQ(decode({0xff, 0xff, 2, 0, 0, 'h', 'i', 0xff, 0xff, 0, 0, 0}, 16).n, 2u);
}

}  // namespace
