// The timestamp queue's register layer on the simulated display registers,
// whose queue time runs with the clock once started.
#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/pipeline/tsq/tsq_hal.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::Stream;
using Tsq = GLB::UPTSQ_Hal_v1;
using qumb_test::lines_with;

class TimestampQueue : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

struct Target : Tsq::ArmTarget {
    uint32_t armed(uint32_t value) override { return seen = value, 0x55; }
    uint32_t seen = 0;
};

void offset_seen(void* context, int64_t offset) { *static_cast<int64_t*>(context) = offset; }

TEST_F(TimestampQueue, TheTimeIsWrittenInItsTwoWordsAndTheOffsetMeasured) {
    Stream s;
    int64_t offset = -1, told = -1, kept = 0;
    uint64_t later = 0, ticks = 0;
    run(
        [&] {
            Tsq::write_time(&s.stream, (1ull << 26) + 5);
            EXPECT_EQ(s.recorder.last(Tsq::kTimeHigh), 1u);
            EXPECT_EQ(s.recorder.last(Tsq::kTimeLow), 320u);
            Tsq tsq;
            tsq.set_offset_callback(offset_seen, &told);
            EXPECT_EQ(tsq.start_timebase(&s.stream), 0u);
            offset = tsq.offset();
            // The queue's time runs on with the kernel's.
            const uint64_t t0 = Tsq::read_time(s.stream), k0 = QumbAbsoluteTicks();
            QumbSleepMilliseconds(2);
            later = Tsq::read_time(s.stream) - t0;
            ticks = QumbAbsoluteTicks() - k0;
            // Without detection the offset stays what was stored.
            Tsq quiet(false);
            quiet.set_offset(1234);
            quiet.start_timebase(&s.stream);
            kept = quiet.offset();
        },
        20000);
    EXPECT_GE(offset, 0);
    EXPECT_LT(offset, 1000);  // read right after it was started
    EXPECT_EQ(told, offset);
    EXPECT_NEAR(double(later), double(ticks), double(ticks) * 0.01 + 10);
    EXPECT_EQ(kept, 1234);
    EXPECT_EQ(lines_with("GLB: timebase_offset = 1234").size(), 1u);
}

TEST_F(TimestampQueue, EntriesAndArming) {
    Stream s;
    uint32_t answer = 0;
    Target target;
    std::vector<uint32_t> order;
    run([&] {
        Tsq tsq(false);
        tsq.set_offset(100);
        tsq.write_entry(&s.stream, 0x100000064ull, 0, 0xA, 0xB, 0, 0x13, 0x0000005580000012ull, 1, 0);
        for (const auto& w : s.recorder.writes) order.push_back(w.first);
        tsq.write_entry(&s.stream, 50, 0, 0, 0, 0, 0, 0, 0, 1);  // earlier than the offset: 0
        answer = tsq.arm(7, &s.stream, &target);
    });
    EXPECT_EQ(order,
              (std::vector<uint32_t>{Tsq::kEntryLow, Tsq::kEntryHigh, Tsq::kEntryA, Tsq::kEntryB, Tsq::kEntryControl}));
    // The first entry's words, then the second's.
    const auto& w = s.recorder.writes;
    ASSERT_GE(w.size(), 12u);
    EXPECT_EQ(w[0].second, 0u);  // 0x100000064 - 100, low word
    EXPECT_EQ(w[1].second, 1u);
    EXPECT_EQ(w[2].second, 0xAu);
    EXPECT_EQ(w[3].second, 0xBu);
    // id bits 0-7 0x12, bits 32-39 0x55, bit 31 set; kind 3; first flag.
    EXPECT_EQ(w[4].second, 0x12u | 0x55u << 8 | 3u << 16 | 1u << 20 | 1u << 21 | 1u << 30);
    EXPECT_EQ(w[5].second, 0u);
    EXPECT_EQ(w[6].second, 0u);
    EXPECT_EQ(w[9].second, 1u << 22 | 1u << 30);
    EXPECT_EQ(s.recorder.last(Tsq::kArmA), 1u);
    EXPECT_EQ(s.recorder.last(Tsq::kArmB), 1u);
    EXPECT_EQ(target.seen, 7u);
    EXPECT_EQ(answer, 0x55u);
}

}  // namespace
