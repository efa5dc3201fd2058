// The one-shot LZVN decoder (identifiers 0x900/0x901): round trips through
// the test encoder and hand-built opcode streams for each rule.
#include <gtest/gtest.h>

#include "display/runtime/codec/decode_buffer.h"
#include "display/runtime/codec/lzvn.h"
#include "display/runtime/codec/tests/codec_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The end opcode 0x06 and seven zero bytes. All eight belong to the opcode, so a stream cut inside
// them has no valid end.
const Bytes kEnd = {0x06, 0, 0, 0, 0, 0, 0, 0};

// Takes its argument by value, so a case can pass a bare opcode list and get back a terminated
// copy.
Bytes with_end(Bytes b) {
    b.insert(b.end(), kEnd.begin(), kEnd.end());
    return b;
}

struct Result {
    uint64_t n;
    Bytes out;
};

// The buffer is filled with 0xcc, so a byte the decoder counts but never writes does not pass as a
// zero. The output is then cut to the returned count, bounded by the capacity, which lets callers
// compare whole vectors. A return of 0 leaves it empty.
Result lzvn(const Bytes& src, size_t capacity, int32_t id = 0x900) {
    Result r{0, Bytes(capacity, 0xcc)};
    r.n = decode_buffer(r.out.data(), capacity, src.data(), src.size(), nullptr, id);
    r.out.resize(r.n < capacity ? r.n : capacity);
    return r;
}

TEST(LzvnTest, EncodedStreamsRoundTripUnderBothIdentifiers) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        Bytes data = codec_test::sample_data(3000 + seed * 777, seed);
        Bytes stream = codec_test::lzvn_encode(data);
        // Proves that the encoder found matches; a stream of literals alone would round trip
        // without testing any match opcode.
        ASSERT_LT(stream.size(), data.size());
        for (int32_t id : {0x900, 0x901}) {
            // The 16 spare bytes make the end opcode stop the decoder, not a full output.
            Result r = lzvn(stream, data.size() + 16, id);
            EXPECT_EQ(r.n, data.size()) << seed;
            EXPECT_EQ(r.out, data) << seed;
        }
    }
}

TEST(LzvnTest, OutputFillingFirstReturnsTheCapacityWithItsBytesCorrect) {
    Bytes data = codec_test::sample_data(2000, 4);
    Bytes stream = codec_test::lzvn_encode(data);
    // Each capacity is below the 2000 decoded bytes, so the output fills before the end opcode is
    // reached. The result is then the capacity itself, not 0 as for a bad stream.
    for (size_t capacity : {1u, 7u, 100u, 1999u}) {
        Result r = lzvn(stream, capacity);
        EXPECT_EQ(r.n, capacity);
        EXPECT_EQ(r.out, Bytes(data.begin(), data.begin() + long(capacity))) << capacity;
    }
}

TEST(LzvnTest, OpcodeRules) {
    struct Case {
        const char* what;
        Bytes stream;
        uint64_t expect;
        Bytes out;
    } cases[] = {
        {"end only: empty result", kEnd, 0, {}},
        {"end with 6 padding bytes", {0xe1, 'x', 0x06, 0, 0, 0, 0, 0, 0}, 0, {}},
        {"fewer than 8 bytes", {0x06, 0, 0}, 0, {}},
        {"short literal run", with_end({0xe3, 'a', 'b', 'c'}), 3, {'a', 'b', 'c'}},
        {"distance 1 repeats the last byte", with_end({0xe1, 'z', 0x10, 0x01}), 6, Bytes(6, 'z')},
        // L=1 M=3 D=1: its literal 'q', then three more copies of it
        {"small-distance match with its literal", with_end({0xe1, 'p', 0x40, 0x01, 'q'}), 5, {'p', 'q', 'q', 'q', 'q'}},
        {"previous distance reused",
         with_end({0xe2, 'a', 'b', 0x07, 0x02, 0x00, 0x46, 'c'}),
         9,
         {'a', 'b', 'a', 'b', 'a', 'c', 'a', 'c', 'a'}},
        {"large-distance match", with_end({0xe2, 'a', 'b', 0x07, 0x02, 0x00}), 5, {'a', 'b', 'a', 'b', 'a'}},
        // medium: L=0, M=((op&7)<<2 + (b1&3)) + 3 = 3, D = u16 >> 2 = 2
        {"medium-distance match", with_end({0xe2, 'a', 'b', 0xa0, 0x08, 0x00}), 5, {'a', 'b', 'a', 'b', 'a'}},
        {"long literal run", with_end([] {
             // The byte after 0xe0 holds the run length minus 16, so 0 stands for the 16 literals
             // that follow.
             Bytes b = {0xe0, 0x00};
             b.insert(b.end(), 16, 'L');
             return b;
         }()),
         16, Bytes(16, 'L')},
        {"long match", with_end({0xe1, 'm', 0x07, 0x01, 0x00, 0xf0, 0x00}), 20, Bytes(20, 'm')},
        {"no-operation opcodes are skipped", with_end({0x0e, 0xe1, 'k', 0x16}), 1, {'k'}},
        {"previous-distance match with no distance yet", with_end({0xe1, 'a', 0x46, 'b'}), 0, {}},
        {"match-only opcode with no distance yet", with_end({0xe1, 'a', 0xf3}), 0, {}},
        {"distance 0", with_end({0xe1, 'a', 0x00, 0x00}), 0, {}},
        {"distance before the output", with_end({0xe1, 'a', 0x00, 0x02}), 0, {}},
        {"invalid 0x70", with_end({0xe1, 'a', 0x70}), 0, {}},
        {"invalid 0xd0", with_end({0xd0}), 0, {}},
        {"invalid 0x1e", with_end({0x1e}), 0, {}},
        {"literals running into the end opcode", {0xe4, 'a', 0x06, 0, 0, 0, 0, 0, 0, 0}, 0, {}},
    };
    // In the reuse case "ab" grows to "ababa" by 3 bytes at distance 2; 0x46 then adds its literal
    // 'c' and copies 3 more at the same distance, giving "ababacaca", 9 bytes. In the long match 1
    // literal, 3 copies and 0 + 16 copies make 20.
    for (const Case& c : cases) {
        Result r = lzvn(c.stream, 64);
        EXPECT_EQ(r.n, c.expect) << c.what;
        // An empty result and a refused stream both return 0, so the output is compared only where
        // bytes are expected.
        if (c.expect) {
            EXPECT_EQ(r.out, c.out) << c.what;
        }
    }
}

// The resumable decoder stops inside a match when its window fills and
// continues it exactly once the window grows.
TEST(LzvnTest, ResumableDecodeContinuesAnInterruptedMatch) {
    Bytes data = codec_test::sample_data(600, 5);
    Bytes stream = codec_test::lzvn_encode(data);
    Bytes out(data.size());
    LzvnBlockState s{};
    s.in_pos = stream.data();
    s.in_end = stream.data() + stream.size();
    // out_begin stays fixed for the whole decode while out_pos advances, so distances can reach
    // back over everything written in earlier calls.
    s.out_pos = s.out_begin = out.data();
    int stops = 0, r;
    // Windows end at 7, 20, 33 and so on, capped at the 600 bytes of output. Only out_end moves
    // between calls; the rest of the state must carry over untouched for the decode to continue.
    // The loop leaves on the first status other than output-full.
    for (size_t window = 7;; window += 13) {
        s.out_end = out.data() + std::min(window, out.size());
        r = lzvn_resume_decode(&s);
        if (r != kLzvnOutputFull) break;
        // A nonzero pending_m means the window ended with part of a match still to copy; the
        // comparison adds 1 for each such stop.
        stops += s.pending_m != 0;
    }
    EXPECT_EQ(r, kLzvnEnded);
    EXPECT_EQ(s.ended, 1);
    EXPECT_EQ(out, data);
    EXPECT_GT(stops, 0) << "no window ended inside a match";
    EXPECT_EQ(s.in_pos, s.in_end);
}

TEST(LzvnTest, ResumableDecodeStatuses) {
    Bytes out(16);
    // Each call starts from a zeroed state, so no distance is known yet. The by-value parameter
    // keeps the input alive while the state points into it.
    auto run = [&](Bytes in) {
        LzvnBlockState s{};
        s.in_pos = in.data();
        s.in_end = in.data() + in.size();
        s.out_pos = s.out_begin = out.data();
        s.out_end = out.data() + out.size();
        return lzvn_resume_decode(&s);
    };
    EXPECT_EQ(run({0xe1, 'a', 0xf3, 0x06, 0, 0, 0, 0, 0, 0, 0}), kLzvnInvalid) << "match-only with distance 0";
    EXPECT_EQ(run({0xe1, 'a', 0x00, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0}), kLzvnInvalid) << "distance past the start";
    // Input that merely ends early is told apart from input that can never be valid, which the
    // one-shot decoder reports alike as 0.
    EXPECT_EQ(run({0xe3, 'a', 'b'}), kLzvnNeedInput) << "literals cut short";
    EXPECT_EQ(run({0x06, 0, 0}), kLzvnNeedInput) << "end opcode cut short";
    EXPECT_EQ(run({0x7f}), kLzvnInvalid);
}

}  // namespace
