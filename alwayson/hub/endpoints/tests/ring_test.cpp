// The endpoint ring over plain memory: where records go (wrapping to 0 with
// a copy of the header left behind), what is refused, and a header the
// other side made inconsistent, reported as corrupt and never followed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alwayson/hub/endpoints/ring.h"

namespace {

constexpr uint64_t kRegion = 64 * 3 + 64 * 8;  // header room, two index granules, 512 data bytes
constexpr uint32_t kData = 512;

struct Written : RingHooks {
    struct Call {
        uint32_t oldWrite, newWrite, read;
    };
    std::vector<Call> calls;
    void written(uint32_t o, uint32_t n, uint32_t r, uint32_t, uint32_t) override { calls.push_back({o, n, r}); }
};

struct Ring : ::testing::Test {
    std::vector<uint8_t> memory = std::vector<uint8_t>(kRegion);
    Written hooks;
    EndpointRing ring;
    void SetUp() override { ring.lay(memory.data(), kRegion, 64, false, true, &hooks); }
    uint32_t word(uint64_t at) {
        uint32_t v;
        std::memcpy(&v, memory.data() + at, 4);
        return v;
    }
    void set_word(uint64_t at, uint32_t v) { std::memcpy(memory.data() + at, &v, 4); }
    void set_read(uint32_t r) { set_word(64, r); }
    RingStatus put(uint32_t bytes, uint32_t sub = 7) {
        std::vector<uint8_t> payload(bytes, 0xAB);
        QelSegment s = {payload.data(), bytes};
        return ring.write(sub, 0, &s, 1);
    }
    std::vector<RingRecord> drain(RingStatus* status = nullptr) {
        std::vector<RingRecord> out;
        RingStatus st = ring.drain(
            [](void* c, const RingRecord& r) { static_cast<std::vector<RingRecord>*>(c)->push_back(r); }, &out);
        if (status) *status = st;
        return out;
    }
};

TEST_F(Ring, LaysTheHeaderTheHostReads) {
    EXPECT_EQ(word(0), kData);
    EXPECT_EQ(word(4), kRingFormat7);
    EXPECT_EQ(word(64), 0u);
    EXPECT_EQ(word(128), 0u);
}

TEST_F(Ring, RecordsArePaddedAndTheWriteIsNotified) {
    ASSERT_EQ(put(20, 9), RingStatus::kOk);
    EXPECT_EQ(word(128), 64u);  // 16 + 20 rounded up to 64
    EXPECT_EQ(word(192), kRingMagic);
    EXPECT_EQ(word(196), 20u);
    EXPECT_EQ(word(200), 9u);
    EXPECT_EQ(memory[192 + 16 + 20], 0);  // padding zeroed
    ASSERT_EQ(hooks.calls.size(), 1u);
    EXPECT_EQ(hooks.calls[0].oldWrite, 0u);
    EXPECT_EQ(hooks.calls[0].newWrite, 64u);
}

TEST_F(Ring, ARecordMayEndAtTheEndWhileTheReaderIsNotAtZero) {
    for (int i = 0; i < 6; ++i) ASSERT_EQ(put(40), RingStatus::kOk);  // w = 384
    set_read(128);
    ASSERT_EQ(put(100), RingStatus::kOk);  // 384..512: the write index becomes 0
    EXPECT_EQ(word(128), 0u);
    EXPECT_EQ(word(192 + 384), kRingMagic);
    EXPECT_EQ(put(100), RingStatus::kRefused);  // 0..128 would reach the reader
}

TEST_F(Ring, WrapsToZeroWithACopyOfItsHeaderAtTheOldWriteIndex) {
    for (int i = 0; i < 7; ++i) ASSERT_EQ(put(40), RingStatus::kOk);  // w = 448
    set_read(256);
    ASSERT_EQ(put(100), RingStatus::kOk);  // 128 bytes do not fit in the 64 left
    EXPECT_EQ(word(128), 128u);
    EXPECT_EQ(word(192 + 448), kRingMagic);  // the copy tells the reader to skip to 0
    EXPECT_EQ(word(192 + 448 + 4), 100u);
    EXPECT_EQ(word(192 + 0 + 4), 100u);
}

TEST_F(Ring, WithTheReaderAtZeroARecordEndingAtTheEndIsRefused) {
    for (int i = 0; i < 7; ++i) ASSERT_EQ(put(40), RingStatus::kOk);  // w = 448
    EXPECT_EQ(put(40), RingStatus::kRefused);                         // would end at D: write index 0 = empty
    set_read(64);
    EXPECT_EQ(put(40), RingStatus::kOk);
    EXPECT_EQ(word(128), 0u);
}

TEST_F(Ring, SegmentsTheRingNeverTakesAreRefusedUntouched) {
    uint8_t byte = 1;
    std::vector<QelSegment> many(17, QelSegment{&byte, 1});
    EXPECT_EQ(ring.write(0, 0, many.data(), 17), RingStatus::kRefused);
    QelSegment huge = {&byte, kRingMaxSegmentBytes + 1};
    EXPECT_EQ(ring.write(0, 0, &huge, 1), RingStatus::kRefused);
    EXPECT_EQ(word(128), 0u);
    EXPECT_TRUE(hooks.calls.empty());
}

// The consumer keeps its own read index: a bad one in the header only
// matters to the producer.
TEST_F(Ring, AnInconsistentHeaderIsCorrupt) {
    struct Case {
        uint64_t at;
        uint32_t value;
    };
    const Case cases[] = {{0, kData + 64}, {0, 0}, {64, kData}, {128, kData + 4}};
    for (const Case& c : cases) {
        SetUp();
        set_word(c.at, c.value);
        EXPECT_EQ(put(10), RingStatus::kCorrupt) << c.at;
        if (c.at == 64) continue;
        RingStatus status;
        EXPECT_TRUE(drain(&status).empty());
        EXPECT_EQ(status, RingStatus::kCorrupt) << c.at;
    }
}

TEST_F(Ring, DrainDeliversInOrderAndAnEmptyRingDeliversNothing) {
    RingStatus status;
    EXPECT_TRUE(drain(&status).empty());
    EXPECT_EQ(status, RingStatus::kOk);
    put(10, 1);
    put(70, 2);
    auto records = drain(&status);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subChannel, 1u);
    EXPECT_EQ(records[1].length, 70u);
    EXPECT_EQ(word(64), word(128));  // read index caught up
}

TEST_F(Ring, BadRecordHeadersAreCorrupt) {
    struct Case {
        uint32_t magic, length;
    };
    // Lengths near 2^32 must not wrap the padded size into a small one.
    const Case cases[] = {{kRingMagic, 0},          {kRingMagic, kData},      {0x12345678, 16},
                          {kRingMagic, 0xFFFFFFFF}, {kRingMagic, 0xFFFFFFF0}, {kRingMagic, 0xFFFFFFC1}};
    for (const Case& c : cases) {
        SetUp();
        put(16);
        set_word(192, c.magic);
        set_word(196, c.length);
        RingStatus status;
        EXPECT_TRUE(drain(&status).empty());
        EXPECT_EQ(status, RingStatus::kCorrupt) << c.length;
    }
}

TEST_F(Ring, AWriteIndexInsideARecordIsCorrupt) {
    put(100);  // occupies 0..128
    set_word(128, 64);
    RingStatus status;
    EXPECT_TRUE(drain(&status).empty());
    EXPECT_EQ(status, RingStatus::kCorrupt);
}

}  // namespace
