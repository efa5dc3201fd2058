// The control mailbox against the board's timing microcontroller: loaded
// and started by the HAL, it posts a log line, an event and a fatal
// message, and the firmware reads them through its interrupt and gives
// each item back.
#include <string>
#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/m3/ctrl_mailbox.h"
#include "display/framebuffer/m3/tests/mailbox_fixture.h"
#include "display/pipeline/tsq/tsq_hal.h"
#include "display/pipeline/video/video_mode_mailbox.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"
#include "ziv/device.h"

namespace {

using block_test::Stream;
using Ctrl = GLB::CtrlMailboxHandler;
using mailbox_test::Events;
using qumb_test::lines_with;

const uint8_t kWord[] = {0x00, 0x10, 0x00, 0x20};
const GLB::M3Chunk kChunk[] = {{kWord, 4}};
// Here each segment is exactly one word and its chunk fills it, so the load involves no rounding
// and no zero tail.
const GLB::M3Segment kSegments[] = {{4, kChunk, 1}, {4, kChunk, 1}};
// The timing microcontroller's block, memories and interrupt (index 1).
const GLB::M3Hal::descriptor kTiming = {"Omkv", kSegments, 0x18000, 0x400, 0, 0x3000, 0xC000, 0x3000};
constexpr uint32_t kIndex = 1;

class TimingMicrocontroller : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // What start hands back. The caller owns both objects and releases the handler before the HAL
    // it was initialised with.
    struct Made {
        GLB::M3Hal_v1* hal;
        Ctrl* h;
    };
    // Loaded, started and its mailbox enabled with print on.
    static Made start(Stream& s, Ctrl* h = new Ctrl()) {
        auto* hal = new GLB::M3Hal_v1();
        hal->GLB::RefCounted::init();
        EXPECT_TRUE(hal->init(kTiming));
        // The order matters: state 1 holds the microcontroller while its memories are written, the
        // load must succeed with its version check on, and only then does state 2 let it run the
        // loaded words.
        hal->setRunState(&s.stream, 1, true);
        EXPECT_EQ(hal->program_mems(&s.stream, true), 0u);
        hal->setRunState(&s.stream, 2, true);
        EXPECT_TRUE(h->init(hal, ZIV_dev_wrapper_icu, kIndex, &s.stream));
        // Switched on before the mailbox is enabled, so that no log line can arrive while printing
        // is still off.
        h->setPrintEnabled(true);
        h->gate()->runAction([](void* o, void*, void*, void*, void*) -> uint64_t {
            static_cast<Ctrl*>(o)->setEnabled_gated(true);
            return 0;
        });
        return {hal, h};
    }
    sim::GlazonTimingMcu& mcu() { return board_->display().timing_mcu(); }
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(TimingMicrocontroller, ItsLogLinesAndEventsReachTheFirmwareAndAreGivenBack) {
    Stream s;
    Events events;
    uint32_t runState = 0;
    bool posted[2] = {};
    run([&] {
        Made m = start(s);
        runState = m.hal->getRunState(GLB::RegisterWindow::over(s.stream), 1);
        m.h->setEventCallback(Events::on, &events);
        // The bit is the event's id: 1 << 9 lets through the event posted with id 9 below.
        m.h->setEventMask(1u << 9);
        posted[0] = mcu().post_log("tsq armed");
        // Each argument has distinct parts, so a wrong shift would show. 0x1234AB00 splits into
        // 0x1234 (upper half) and 0xAB (second byte), 0x9A5678 into 0x9A and 0x5678, and the
        // timestamp needs more than 32 bits, so losing its upper half would be noticed.
        posted[1] = mcu().post_event(9, 0x100000002ull, 0x1234AB00u, 0x9A5678, 0xCAFE);
        // Posting only raises the interrupt. The sleep gives the firmware time to read both items
        // and give them back before the handler is released.
        QumbSleepMilliseconds(2);
        m.h->release();
        m.hal->release();
    });
    EXPECT_EQ(runState, 2u);
    EXPECT_TRUE(posted[0]);
    EXPECT_TRUE(posted[1]);
    EXPECT_EQ(lines_with("omkv firmware: tsq armed\n").size(), 1u);
    // Fatal on purpose, since the lines below index the first element.
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].timestamp, 0x100000002ull);
    EXPECT_EQ(events.seen[0].id, 9u);
    EXPECT_EQ(events.seen[0].byteArgument, 0xABu);
    EXPECT_EQ(events.seen[0].c, 0x1234u);
    EXPECT_EQ(events.seen[0].a, 0x5678u);
    EXPECT_EQ(events.seen[0].b, 0x9Au);
    EXPECT_EQ(events.seen[0].d, 0xCAFEu);
    // Both items came back consumed.
    EXPECT_EQ(mcu().given_back().size(), 2u);
    EXPECT_EQ(mcu().items_in_use(), 0u);
}

TEST_F(TimingMicrocontroller, ItsFatalMessageStopsTheFirmware) {
    Stream s;
    const std::string halt = run_to_halt([&] {
        // The result is dropped because the body is not expected to get past the halt, so no
        // release would be reached.
        start(s);
        mcu().post_fatal("sf overflow\n");
        // Keeps the test's body waiting while the interrupt brings the message in and halts the
        // firmware.
        QumbSleepMilliseconds(2);
    });
    EXPECT_NE(halt.find("omkv firmware: sf overflow"), std::string::npos) << halt;
}

// Never released from reset, it answers nothing and reads as held.
TEST_F(TimingMicrocontroller, OneThatNeverStartsStaysHeld) {
    Stream s;
    uint32_t runState = 0;
    bool posted = true;
    run([&] {
        // Must be set before start, which is where the run state is requested. The checks inside
        // start still have to pass: loading and the handler's init do not depend on the
        // microcontroller running.
        mcu().set_never_starts(true);
        Made m = start(s);
        runState = m.hal->getRunState(GLB::RegisterWindow::over(s.stream), 1);
        // A held microcontroller cannot post, so this has to turn the initial true into false.
        posted = mcu().post_log("never");
        m.h->release();
        m.hal->release();
    });
    EXPECT_EQ(runState, 1u);
    EXPECT_FALSE(posted);
}

// A frame queued through the timestamp queue comes back as the
// video-mode mailbox's active record (its frame id, retired and
// presented) and an info record, never before its time.
TEST_F(TimingMicrocontroller, AQueuedFrameComesBackAtItsTimeAsAnActiveRecord) {
    using V = GLB::VideoModeMailboxHandler;
    struct Seen {
        // The arrival time is taken inside the callback, so it can be compared with the target
        // without the delay of the sleep.
        std::vector<std::pair<V::ActiveRecord, uint64_t>> active;  // with the arrival time
        std::vector<uint32_t> infoTypes;
        static void on_active(void* self, const V::ActiveRecord& r, uint32_t) {
            static_cast<Seen*>(self)->active.emplace_back(r, QumbAbsoluteTicks());
        }
        static void on_info(void* self, uint32_t type, const void*) {
            static_cast<Seen*>(self)->infoTypes.push_back(type);
        }
    } seen;
    Stream s;
    uint64_t target = 0, entryTime = 0;
    run(
        [&] {
            auto* v = new V();
            Made m = start(s, v);
            // The callbacks are in place before the entry is written, so its records cannot arrive
            // unseen.
            v->setActiveCallback(Seen::on_active, &seen);
            v->setInfoCallback(Seen::on_info, &seen);
            GLB::UPTSQ_Hal_v1 tsq;
            // Comes before offset() is used below, which relates the firmware's ticks to the
            // queue's time.
            EXPECT_EQ(tsq.start_timebase(&s.stream), 0u);
            // 24000 ticks make a millisecond, so this is 120000 ticks ahead. The 10 ms sleep below
            // leaves as much again for the records to arrive.
            target = QumbAbsoluteTicks() + 24000 * 5;  // 5 ms ahead
            // The record carries the queue's time and not the firmware's ticks, so the expected
            // timestamp is the target less the offset.
            entryTime = target - uint64_t(tsq.offset());
            tsq.write_entry(&s.stream, target, 0, 0, 0, 0, 1, 3, 0, 0);
            QumbSleepMilliseconds(10);
            m.h->release();
            m.hal->release();
        },
        100000);
    ASSERT_EQ(seen.active.size(), 1u);
    const V::ActiveRecord& r = seen.active[0].first;
    EXPECT_EQ(r.timestamp, entryTime);
    EXPECT_EQ(r.state, 3u);
    const uint8_t flags[8] = {0, 0, 0, 1, 0, 0, 1, 0};  // bits 7 and 10
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.flags[i], flags[i]) << i;
    // Compared in the firmware's ticks, unlike the record's own timestamp. An early record would
    // fail here even if its timestamp were right.
    EXPECT_GE(seen.active[0].second, target);
    EXPECT_EQ(seen.infoTypes, (std::vector<uint32_t>{V::kInfoTiming, V::kInfoRecord}));
    EXPECT_EQ(mcu().items_in_use(), 0u);
}

}  // namespace
