// The timing microcontroller's InfoQ and ActiveQ entries through the
// video-mode mailbox, the test playing the microcontroller: it fills an
// entry (read side of the shared area) and posts its item.
#include <cstring>
#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/m3/tests/mailbox_fixture.h"
#include "display/pipeline/video/video_mode_mailbox.h"
#include "display/pipeline/workloop/up_workloop.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"
#include "ziv/device.h"

namespace {

using block_test::Stream;
using V = GLB::VideoModeMailboxHandler;
using qumb_test::lines_with;

using mailbox_test::done;
using mailbox_test::gated;
using mailbox_test::kMirror;
using mailbox_test::kRegs;
using mailbox_test::put;

// Both callbacks copy the records by value, so the checks can still read them after run() returns,
// when the handler and the shared area have been let go.
struct Seen {
    std::vector<uint32_t> infoTypes;
    std::vector<V::InfoRecord> infos;
    std::vector<V::TimingRecord> timings;
    std::vector<V::ActiveRecord> actives;
    // `type` decides what `record` points at, so the cast waits for the comparison. A type that is
    // neither of the two is still kept in infoTypes, where an unexpected delivery would show.
    static void info(void* self, uint32_t type, const void* record) {
        auto* s = static_cast<Seen*>(self);
        s->infoTypes.push_back(type);
        if (type == V::kInfoTiming) s->timings.push_back(*static_cast<const V::TimingRecord*>(record));
        if (type == V::kInfoRecord) s->infos.push_back(*static_cast<const V::InfoRecord*>(record));
    }
    static void active(void* self, const V::ActiveRecord& r, uint32_t) {
        static_cast<Seen*>(self)->actives.push_back(r);
    }
};

class VideoModeMailbox : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    using Made = mailbox_test::Made<V>;
    static Made make(Stream& s) { return mailbox_test::make(s, new V()); }
    // The microcontroller posts item `item` of `type` naming queue entry `entry`.
    static void post(V* h, uint32_t item, uint32_t type, uint32_t entry) {
        // The header word holds the item's type in its low byte and the entry from bit 8 up: type
        // 2 naming entry 31 is stored as 0x1F02. It is written first because the callback gets
        // only the item number.
        put(GLB::CtrlMailboxHandler::kHeaders + 4 * item, type | entry << 8);
        gated(h, [item](V* x) { x->outbox_read_callback(item); });
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(VideoModeMailbox, AnInfoEntryReachesTheCallbackAsTimingThenRecord) {
    Stream s;
    Seen seen;
    run(
        [&] {
            Made m = make(s);
            m.h->setInfoCallback(Seen::info, &seen);
            // Entry 31 is the last one accepted; the direct notification with 32 further down is
            // refused and logged.
            const uint32_t e = 31;
            const uint32_t w[14] = {0x1, 0x2, 0xA << 16, 0xBEEF, 0x77, 0xC1D0E041, 0x00000BF1, 7, 8, 9, 10, 11, 12, 13};
            // Each word has its own array with one slot per entry, so an entry is spread over
            // fourteen arrays, here at byte offset 124 in each.
            for (unsigned i = 0; i < 14; ++i) put(V::kInfoWords[i] + 4 * e, w[i]);
            post(m.h, 3, 2, e);
            gated(m.h, [](V* x) { x->info_callback_notify_gated(32); });  // out of the queue
            // The callback is not called from within the post: the entry is queued and delivered
            // later, so the test gives it time before the handler goes.
            QumbSleepMilliseconds(1);
            done(m);
        },
        50000);
    EXPECT_EQ(seen.infoTypes, (std::vector<uint32_t>{V::kInfoTiming, V::kInfoRecord}));
    ASSERT_EQ(seen.infos.size(), 1u);
    const V::InfoRecord& r = seen.infos[0];
    // W0 is the high half and W1 the low half: 1 and 2 make 0x100000002.
    EXPECT_EQ(r.timestamp, 0x100000002ull);
    EXPECT_EQ(r.w13, 13u);
    EXPECT_EQ(r.w7, 7u);
    EXPECT_EQ(r.w3, 0xBEEFu);
    // Taken from the upper half of W2, which was written as 0xA << 16.
    EXPECT_EQ(r.w2, 0xAu);
    EXPECT_EQ(r.w6, 0xFu);  // W6 bits 4-7
    EXPECT_EQ(r.w4, 0x77u);
    EXPECT_EQ(r.w5High, 0xC1u);
    EXPECT_EQ(r.w5Mid, 0xD0u);
    // W5 0xC1D0E041: bits 8-10 0, 11-12 0, 6 1, 0 1, 13 1, 14 1, 15 1;
    // W6 0xBF1: bits 1-3 0, 8-11 0xB, 0 1.
    EXPECT_EQ(r.flags, uint16_t(0xB << 8 | 1 << 12 | 1 << 13 | 1 << 14 | 1 << 15));
    EXPECT_EQ(r.moreFlags & 3, 3);
    ASSERT_EQ(seen.timings.size(), 1u);
    // The timing record is words W8 to W12 of the same entry, while W7 and W13 go to the info
    // record.
    EXPECT_EQ(seen.timings[0].words[0], 8u);
    EXPECT_EQ(seen.timings[0].words[4], 12u);
    EXPECT_EQ(lines_with("wrong InfoQ index: 32").size(), 1u);
}

TEST_F(VideoModeMailbox, ActiveEntriesAndWhatIsNotDelivered) {
    Stream s;
    Seen seen;
    // Each starts at a value its check would reject, so a pass has to come from the reads below.
    uint32_t activeDrops = 1, infoDrops = 0, eventDrops = 0;
    run(
        [&] {
            Made m = make(s);
            post(m.h, 1, 2, 0);  // no info callback: ignored silently
            post(m.h, 2, 1, 0);  // no active callback: logged
            m.h->setActiveCallback(Seen::active, &seen);
            // The second registration is refused and logged, and the first stays in force: the
            // entry posted below still lands in `seen`, not at the null reference.
            m.h->setActiveCallback(Seen::active, nullptr);
            put(V::kActiveHigh + 4 * 5, 3), put(V::kActiveLow + 4 * 5, 4);
            // The word is 0xA59. The low nibble, 9, is the state, and the eight bits above it
            // become one flag byte each, lowest first: 0xA5 gives 1, 0, 1, 0, 0, 1, 0, 1.
            put(V::kActiveState + 4 * 5, 0x9 | 0xA5 << 4);
            put(V::kActiveDrops, 2), put(V::kInfoDrops, 3), put(GLB::CtrlMailboxHandler::kEventDrops, 4);
            // Marks the two other counters in the mirror, so that a write to them while an active
            // item is handled would be seen.
            ZIV_reg_write32(kMirror + V::kInfoDrops, 0xAA);
            ZIV_reg_write32(kMirror + GLB::CtrlMailboxHandler::kEventDrops, 0xAA);
            post(m.h, 3, 1, 5);
            QumbSleepMilliseconds(1);
            activeDrops = ZIV_reg_read32(kMirror + V::kActiveDrops);
            infoDrops = ZIV_reg_read32(kMirror + V::kInfoDrops);
            eventDrops = ZIV_reg_read32(kMirror + GLB::CtrlMailboxHandler::kEventDrops);
            // Queued, then reception off and on before its delivery: dropped.
            post(m.h, 4, 1, 5);
            m.h->setReceiveEnabled(false);
            // Reception is on again before the delivery could run, yet `actives` stays at one
            // record: turning it back on does not bring the queued entry back.
            m.h->setReceiveEnabled(true);
            QumbSleepMilliseconds(1);
            gated(m.h, [](V* x) { x->activeq_callback_notify_gated(32); });
            done(m);
        },
        50000);
    ASSERT_EQ(seen.actives.size(), 1u);
    const V::ActiveRecord& a = seen.actives[0];
    EXPECT_EQ(a.timestamp, 0x300000004ull);
    EXPECT_EQ(a.state, 9u);
    EXPECT_EQ(std::vector<uint8_t>(a.flags, a.flags + 8), (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1}));
    EXPECT_EQ(activeDrops, 0u);
    EXPECT_EQ(infoDrops, 0xAAu);   // untouched
    EXPECT_EQ(eventDrops, 0xAAu);  // untouched
    EXPECT_EQ(lines_with("m_active_callback is null").size(), 1u);
    EXPECT_EQ(lines_with("wrong ActiveQ index: 32").size(), 1u);
    EXPECT_EQ(lines_with("can't change active handler if it's set already").size(), 1u);
    EXPECT_EQ(lines_with("InfoQ").size(), 0u);
}

}  // namespace
