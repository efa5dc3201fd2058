// The recorder's coding, decoded back by a reader written from the
// stream's layout: timestamps, widths and deltas, the escape, the chunks.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "alwayson/motion/recorder/recorder_coding.h"

namespace {

// Bits are stored first-appended at the top of each byte; values least
// significant bit first.
struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t bit = 0;
    uint64_t take(uint32_t n) {
        uint64_t v = 0;
        for (uint32_t i = 0; i < n; ++i, ++bit) {
            const uint8_t b = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
            v |= uint64_t(b) << i;
        }
        return v;
    }
    int64_t signedTake(uint32_t n) {
        const uint64_t v = take(n);
        return n < 64 && (v >> (n - 1)) & 1 ? int64_t(v) - (int64_t(1) << n) : int64_t(v);
    }
    bool more(uint32_t n) const { return bit + n <= bytes.size() * 8; }
};

struct Frame {
    uint64_t t;
    std::vector<int64_t> values;
};

std::vector<Frame> decode(const std::vector<uint8_t>& bytes, const uint8_t widths[8], uint32_t n, size_t frames) {
    Reader r{bytes};
    std::vector<Frame> out;
    uint64_t previous = 0;
    int64_t difference = 0;
    std::vector<int64_t> stored(n, 0);
    while (out.size() < frames && r.more(4)) {
        const int64_t dod = r.signedTake(4);
        uint64_t t;
        if (dod == -8) {
            t = r.take(64);
        } else {
            t = previous + uint64_t(difference + dod);
        }
        difference = int64_t(t - previous);
        previous = t;
        const uint32_t w = widths[r.take(3)];
        Frame f{t, {}};
        for (uint32_t i = 0; i < n; ++i) {
            stored[i] += r.signedTake(w);
            f.values.push_back(stored[i]);
        }
        out.push_back(f);
    }
    return out;
}

TEST(MotionRecorder, EveryFourthAccelerometerSampleDecodesBack) {
    MtqRecorderSource s(&kMtqAccelCodec, 0);
    s.divisor = 100 / 25;
    std::vector<uint8_t> buffer;
    std::vector<Frame> truth;
    uint64_t t = 5'000'000;
    for (int i = 0; i < 4000 && buffer.empty(); ++i, t += 10'000) {
        const float v[3] = {0.01f * sinf(0.05f * float(i)), -0.02f * float(i % 7), 1.0f + 0.001f * float(i % 13)};
        if (!s.keep()) continue;
        Frame f{t, {}};
        for (float x : v) f.values.push_back(int64_t(double(x) * 4096));
        truth.push_back(f);
        if (s.frame(t, v, 3)) {
            const uint32_t n = s.take();
            buffer.assign(s.writer.buffer, s.writer.buffer + n);
        }
    }
    ASSERT_GE(buffer.size(), 982u);
    std::vector<Frame> got = decode(buffer, kMtqAccelCodec.widths, 3, truth.size());
    ASSERT_EQ(got.size(), truth.size());
    for (size_t i = 0; i < truth.size(); ++i) {
        EXPECT_EQ(got[i].t, truth[i].t) << i;
        EXPECT_EQ(got[i].values, truth[i].values) << i;
        if (i) {
            EXPECT_EQ(truth[i].t - truth[i - 1].t, 40000u) << "every 4th 100 Hz sample";
        }
    }
}

TEST(MotionRecorder, ASecondDifferenceOfEightIsEscaped) {
    MtqBitWriter w;
    w.timestamp(1000);  // escape: the first time
    w.timestamp(1100);  // dod -900: escape
    w.timestamp(1200);  // dod 0
    w.timestamp(1308);  // dod 8: escape
    w.timestamp(1415);  // dod -1
    const uint32_t n = w.flush();
    std::vector<uint8_t> bytes(w.buffer, w.buffer + n);
    Reader r{bytes};
    EXPECT_EQ(r.signedTake(4), -8);
    EXPECT_EQ(r.take(64), 1000u);
    EXPECT_EQ(r.signedTake(4), -8);
    EXPECT_EQ(r.take(64), 1100u);
    EXPECT_EQ(r.signedTake(4), 0);
    EXPECT_EQ(r.signedTake(4), -8);
    EXPECT_EQ(r.take(64), 1308u);
    EXPECT_EQ(r.signedTake(4), -1);
}

TEST(MotionRecorder, WidthsAndClamps) {
    MtqRecorderSource s(&kMtqPressureCodec, 2);
    const float big[2] = {100.0f, 0};  // 409600 past the clamp of 65535
    s.frame(1'000'000, big, 2);
    EXPECT_EQ(s.stored[0], 65535) << "the stored value follows the clamped delta";
    const float v[2] = {100.0f, 0.0f};
    s.frame(1'040'000, v, 2);
    EXPECT_EQ(s.stored[0], 131070);
    const uint32_t n = s.take();
    std::vector<uint8_t> bytes(s.writer.buffer, s.writer.buffer + n);
    std::vector<Frame> got = decode(bytes, kMtqPressureCodec.widths, 2, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].values[0], 131070);
    EXPECT_EQ(s.stored[0], 0) << "a full buffer starts from zero";
}

// The longest frame a buffer can end on: a barometer frame begun one byte
// short of the 988-byte mark with 7 bits pending, its time escaped and both
// deltas 17 bits wide; with the flush that is 1001 bytes, every one kept.
TEST(MotionRecorder, TheLongestBarometerFrameAtTheMarkIsKeptWhole) {
    MtqRecorderSource s(&kMtqPressureCodec, 2);
    const size_t before = (kMtqPressureCodec.flushAt - 1) * 8 + 7;
    for (size_t i = 0; i < before; ++i) s.writer.bit(1);
    const float v[2] = {1.5f, -1.5f};  // 6144 each: past the 13-bit width
    EXPECT_TRUE(s.frame(5'000'000, v, 2));
    const uint32_t n = s.take();
    ASSERT_EQ(n, 1001u) << "the frame's last byte";
    std::vector<uint8_t> bytes(s.writer.buffer, s.writer.buffer + n);
    Reader r{bytes, before};
    EXPECT_EQ(r.signedTake(4), -8);
    EXPECT_EQ(r.take(64), 5'000'000u);
    EXPECT_EQ(r.take(3), 7u);
    EXPECT_EQ(r.signedTake(17), 6144);
    EXPECT_EQ(r.signedTake(17), -6144);
}

TEST(MotionRecorder, ABufferOf982BytesGoesAsFiveChunks) {
    std::vector<uint8_t> data(982);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31);
    std::vector<std::vector<uint8_t>> chunks;
    mtq_recorder_chunks(
        data.data(), 982, 7, 123456789, 0,
        [](void* c, const uint8_t* p) {
            static_cast<std::vector<std::vector<uint8_t>>*>(c)->emplace_back(p, p + kMtqRecorderChunkBytes);
        },
        &chunks);
    ASSERT_EQ(chunks.size(), 5u);
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const std::vector<uint8_t>& c = chunks[i];
        EXPECT_EQ(c[0], 25);
        EXPECT_EQ(c[1], i);
        uint32_t counter;
        uint16_t n;
        uint64_t first;
        memcpy(&counter, &c[2], 4);
        memcpy(&n, &c[6], 2);
        memcpy(&first, &c[8], 8);
        EXPECT_EQ(counter, 7u);
        EXPECT_EQ(first, 123456789u);
        EXPECT_EQ(n, i < 4 ? 200 : 182);
        EXPECT_EQ(c[17], i == 4 ? 1 : 0);
        joined.insert(joined.end(), c.begin() + 18, c.begin() + 18 + n);
    }
    EXPECT_EQ(joined, data);
}

}  // namespace
