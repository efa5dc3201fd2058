// The motion log's ring: where records land, what a reader loses when it
// is lapped, which levels are kept, and how a drain cuts packets.
#include <gtest/gtest.h>

#include <vector>

#include "alwayson/motion/core/binary_log.h"
#include "alwayson/motion/core/log_ring.h"

extern "C" const char __start___zma_log_string[];

namespace {

constexpr uint32_t kPad = 0x77;  // the padding format's offset in these rings

std::vector<MtqLogPacket> drain(MtqLogRing& ring, bool silent = false) {
    std::vector<MtqLogPacket> out;
    ring.drain(
        silent, [](void* c, const MtqLogPacket& p) { static_cast<std::vector<MtqLogPacket>*>(c)->push_back(p); }, &out);
    return out;
}

void write(MtqLogRing& ring, uint32_t argc, uint32_t format, int level = 1, uint32_t first = 100) {
    uint32_t* w = ring.reserve(argc, level);
    for (uint32_t i = 0; i < argc; ++i) w[i] = first + i;
    ring.commit(format);
}

TEST(MotionLogRing, RecordsAreTheirArgumentsThenAHeaderOfCountAndOffset) {
    MtqLogRing ring;
    write(ring, 0, 0x10);
    write(ring, 3, 0xABCDEF12);  // only 24 bits of the offset count
    EXPECT_EQ(ring.write, 5u);
    EXPECT_EQ(ring.words[0], 0x00000010u);
    EXPECT_EQ((std::vector<uint32_t>(ring.words + 1, ring.words + 5)),
              (std::vector<uint32_t>{100, 101, 102, 0x03CDEF12u}));
    EXPECT_EQ(ring.words[5], 0xFFFFFFFFu);  // untouched words keep the fill
}

// Where a record lands near the end of the ring and what the reader keeps.
TEST(MotionLogRing, ARecordThatDoesNotFitPadsTheTailAndStartsAtZero) {
    struct Case {
        uint32_t write, read, argc;
        uint32_t wantWrite, wantRead;
        bool overflow;
    };
    const Case cases[] = {
        {510, 510, 2, 3, 510, false},  // nothing unread: pads 510-511, lands at 0-2
        {510, 0, 2, 3, 0, true},       // unread 0..509: the new record overwrites the head
        {510, 2, 2, 3, 3, true},       // reader inside the new record: moved past it
        {511, 100, 0, 1, 100, false},  // a one-word record at 511 pads it
        {509, 509, 2, 3, 509, false},  // a record ending at word 511 does not fit either
        {100, 300, 0, 101, 300, false}, {100, 101, 4, 105, 105, true},  // lapped in the middle of the ring
    };
    for (const Case& c : cases) {
        MtqLogRing ring;
        ring.paddingOffset = kPad;
        ring.write = c.write;
        ring.read = c.read;
        write(ring, c.argc, 0x42);
        SCOPED_TRACE(testing::Message() << "write " << c.write << " read " << c.read);
        EXPECT_EQ(ring.write, c.wantWrite);
        EXPECT_EQ(ring.read, c.wantRead);
        EXPECT_EQ(ring.overflow != 0, c.overflow);
        if (c.write + c.argc + 1 >= kMtqLogWords) {
            for (uint32_t i = c.write; i < kMtqLogWords; ++i) EXPECT_EQ(ring.words[i], kPad) << i;
            EXPECT_EQ(ring.words[c.argc], c.argc << 24 | 0x42);
        }
    }
}

TEST(MotionLogRing, LevelsAboveTheThresholdGoToTheScratchArea) {
    struct Case {
        int8_t threshold;
        int level;
        bool kept;
    };
    const Case cases[] = {{1, 0, true},  {1, 1, true},  {1, 2, false}, {2, 2, true},
                          {2, 3, false}, {-1, 1, true}, {-1, 2, false}};
    for (const Case& c : cases) {
        MtqLogRing ring;
        ring.threshold = c.threshold;
        uint32_t* w = ring.reserve(14, c.level);  // the largest record fits the scratch area
        for (int i = 0; i < 14; ++i) w[i] = 1;
        EXPECT_EQ(ring.commit(0x10), c.kept) << int(c.threshold) << " " << c.level;
        EXPECT_EQ(ring.write, c.kept ? 15u : 0u);
        EXPECT_EQ(ring.discard, 0);
        EXPECT_EQ(ring.words[0], c.kept ? 1u : 0xFFFFFFFFu);
    }
}

TEST(MotionLogRing, ADrainOfSixteenWordsIsOneFullPacketAndAnEmptyLastOne) {
    MtqLogRing ring;
    for (int i = 0; i < 4; ++i) write(ring, 3, 0x20, 1, 10 * i);
    ring.overflow = 1;
    std::vector<MtqLogPacket> packets = drain(ring);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0].kind, 2);
    EXPECT_EQ(packets[0].flags, kMtqLogWordsLost);  // the loss rides on the first packet only
    EXPECT_EQ(packets[0].count, 16);
    EXPECT_EQ(packets[0].sequence, 0u);
    EXPECT_EQ(packets[0].words[0], 0u);
    EXPECT_EQ(packets[0].words[3], 0x03000020u);
    EXPECT_EQ(packets[1].flags, kMtqLogLastPacket);
    EXPECT_EQ(packets[1].count, 0);
    EXPECT_EQ(packets[1].sequence, 1u);
    EXPECT_EQ(ring.read, ring.write);
    EXPECT_EQ(ring.overflow, 0);
}

TEST(MotionLogRing, ADrainFollowsTheRingAcrossItsEnd) {
    MtqLogRing ring;
    ring.paddingOffset = kPad;
    ring.write = ring.read = 508;
    write(ring, 1, 0x30);  // 508-509
    write(ring, 2, 0x31);  // pads 510-511, lands at 0-2
    std::vector<MtqLogPacket> packets = drain(ring);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].flags, kMtqLogLastPacket);
    EXPECT_EQ((std::vector<uint32_t>(packets[0].words, packets[0].words + packets[0].count)),
              (std::vector<uint32_t>{100, 0x01000030u, kPad, kPad, 100, 101, 0x02000031u}));
}

TEST(MotionLogRing, NothingUnreadOrASilentLogSendsNothingAndForgets) {
    MtqLogRing empty;
    empty.overflow = 1;
    EXPECT_TRUE(drain(empty).empty());
    EXPECT_EQ(empty.overflow, 0);

    MtqLogRing silent;
    write(silent, 2, 0x40);
    silent.overflow = 1;
    EXPECT_TRUE(drain(silent, true).empty());
    EXPECT_EQ(silent.read, silent.write);
    EXPECT_EQ(silent.overflow, 0);
    write(silent, 0, 0x41);
    std::vector<MtqLogPacket> later = drain(silent);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].count, 1);  // only what came after
    EXPECT_EQ(later[0].sequence, 0u);
}

// The log's formats sit in their section; the padding's is the empty string.
TEST(MotionLog, FormatsAreOffsetsIntoTheirSection) {
    MtqBinaryLog::resetForTest();
    const char* format = MTQ_FORMAT("Ping %d");
    MtqBinaryLog::logU32(1, format, 7);
    const MtqLogRing& ring = MtqBinaryLog::ring();
    ASSERT_EQ(ring.write, 2u);
    uint32_t offset = ring.words[1] & kMtqLogOffsetMask;
    EXPECT_EQ(ring.words[1] >> 24, 1u);
    EXPECT_EQ(MtqBinaryLog::formatOffset(format), offset);
    EXPECT_STREQ(__start___zma_log_string + offset, "Ping %d");
    EXPECT_STREQ(__start___zma_log_string + ring.paddingOffset, "");
}

}  // namespace
