// The control mailbox's OutCmdQ items, the test playing the timing
// microcontroller: it lays out the item headers, events and message words
// in the shared area (read side) and reads the headers the handler gives
// back (through the mirror) and the indexes it queues for the inbox.
#include <cstring>
#include <string>
#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/m3/ctrl_mailbox.h"
#include "display/framebuffer/m3/tests/mailbox_fixture.h"
#include "display/pipeline/workloop/up_workloop.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"
#include "ziv/device.h"

namespace {

using block_test::Stream;
using Ctrl = GLB::CtrlMailboxHandler;
using qumb_test::lines_with;

using mailbox_test::done;
using mailbox_test::Events;
using mailbox_test::gated;
using mailbox_test::kMirror;
using mailbox_test::kRegs;
using mailbox_test::put;

// The handler's writes land in the mirror while its reads come from where put() writes, so a
// header given back does not overwrite the one the test laid out.
uint32_t given_back(uint32_t index) { return ZIV_reg_read32(kMirror + Ctrl::kHeaders + 4 * index); }
// Writes 128 words from `word` on, zeros after the string, so whatever an earlier call left beyond
// that point is wiped. The string must fit the 512-byte buffer.
void text(uint32_t word, const char* s) {
    uint8_t bytes[512] = {};
    std::memcpy(bytes, s, std::strlen(s));
    for (uint32_t i = 0; i < 128; ++i) {
        uint32_t v;
        std::memcpy(&v, bytes + 4 * i, 4);
        put(Ctrl::kMessages + 4 * (word + i), v);
    }
}
// Offset and length count words: message(3, 100, 40) is 3 | 0x6400 | 0x140000 = 0x146403. The
// offset has the seven bits 8-14, so one above 127 would spill into the length.
uint32_t message(uint32_t type, uint32_t offset, uint32_t length) { return type | offset << 8 | length << 15; }

// Records the queue index of each active notification, in order of arrival.
struct Handler : Ctrl {
    void activeq_callback_notify_gated(uint32_t i) override { active.push_back(i); }
    std::vector<uint32_t> active;
};

class ControlMailbox : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    using Made = mailbox_test::Made<Handler>;
    static Made make(Stream& s, bool enabled = true) { return mailbox_test::make(s, new Handler(), enabled); }
    // Hands the word straight to the callback under the gate, as the outbox reader would, so no
    // outbox interrupt has to be raised.
    static void item(Handler* h, uint32_t word) {
        gated(h, [word](Handler* x) { x->outbox_read_callback(word); });
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(ControlMailbox, ItemsAreHandledByTypeAndGivenBack) {
    Stream s;
    std::vector<uint32_t> active;
    // drops starts at 1 so that the 0 expected below can only come from the register read.
    uint32_t back5 = 0, backUnexpected = 0, drops = 1;
    size_t queued = 0;
    run([&] {
        Made m = make(s);
        put(Ctrl::kHeaders + 4 * 5, 1 | 3u << 8);  // active notification, queue index 3
        put(Ctrl::kHeaders + 4 * 6, 6);            // an unknown type
        // The low half counts items lost to a full queue, the high half those lost to a full print
        // buffer: 2 and 5, the numbers expected in the log.
        put(Ctrl::kDrops, 2 | 5u << 16);
        item(m.h, 0x85);  // the low 7 bits: item 5
        drops = ZIV_reg_read32(kMirror + Ctrl::kDrops);
        // Copying the cleared value to the read side keeps the second item from reporting the same
        // drops again; each drop line is expected exactly once.
        put(Ctrl::kDrops, drops);  // the cleared counters, as the memory holds them
        item(m.h, 6);
        active = m.h->active;
        back5 = given_back(5);
        backUnexpected = given_back(6);
        queued = m.h->queued();
        done(m);
    });
    EXPECT_EQ(active, (std::vector<uint32_t>{3}));
    // The header comes back with its type and index intact and only the consumed bit added.
    EXPECT_EQ(back5, 1u | 3u << 8 | Ctrl::kConsumed);
    EXPECT_EQ(backUnexpected, 6u | Ctrl::kConsumed);
    EXPECT_EQ(queued, 2u);  // both indexes wait for the inbox
    EXPECT_EQ(drops, 0u);
    EXPECT_EQ(lines_with("2 OutCmdQ items dropped because queue was full").size(), 1u);
    EXPECT_EQ(lines_with("5 OutCmdQ items dropped because print buffer was full").size(), 1u);
    EXPECT_EQ(lines_with("unexpected command: 6").size(), 1u);
}

TEST_F(ControlMailbox, LogLinesAreTextOfTheMessageArea) {
    Stream s;
    std::vector<uint32_t> back;
    run([&] {
        Made m = make(s);
        text(0, "quiet");
        put(Ctrl::kHeaders, message(3, 0, 2));
        item(m.h, 0);  // print disabled: only given back
        m.h->setPrintEnabled(true);
        text(10, "hello\n");
        put(Ctrl::kHeaders + 4, message(3, 10, 4));
        text(20, "abcdefghXYZ");  // two words exactly filled: "abcdefgh"
        put(Ctrl::kHeaders + 8, message(3, 20, 2));
        put(Ctrl::kHeaders + 12, message(3, 30, 0));    // empty: a newline
        put(Ctrl::kHeaders + 16, message(3, 100, 40));  // out of the 128 words
        for (uint32_t i = 1; i <= 4; ++i) item(m.h, i);
        for (uint32_t i = 0; i <= 4; ++i) back.push_back(given_back(i) & Ctrl::kConsumed);
        done(m);
    });
    EXPECT_EQ(lines_with("omkv firmware: quiet").size(), 0u);
    EXPECT_EQ(lines_with("omkv firmware: hello\n").size(), 1u);
    // The text had no newline of its own and filled its two words without a terminating zero; it
    // stops at 8 bytes and gains the newline.
    EXPECT_EQ(lines_with("omkv firmware: abcdefgh\n").size(), 1u);
    EXPECT_EQ(lines_with("omkv firmware: \n").size(), 1u);
    // Words are logged as bytes: offset 100 * 4 = 0x190, length 40 * 4 = 160. The range ends at
    // word 140, past the 128.
    EXPECT_EQ(lines_with("message out of bounds (offset:0x190 length:160)").size(), 1u);
    // Every item is given back, including the one with printing off and the one out of bounds.
    EXPECT_EQ(back, std::vector<uint32_t>(5, Ctrl::kConsumed));
}

TEST_F(ControlMailbox, EventsReachTheCallbackThroughTheRingByTheirMask) {
    Stream s;
    Events events;
    uint64_t dropped = 0;
    uint32_t masked = 0;
    run(
        [&] {
            Made m = make(s);
            m.h->setEventCallback(Events::on, &events);
            // Were this second call to replace the first, events would arrive with a null context
            // instead of &events.
            m.h->setEventCallback(Events::on, nullptr);  // the first stays
            // Bit n lets event id n through: id 4 passes and id 5 does not.
            m.h->setEventMask(1u << 4);
            put(Ctrl::kEventHigh + 4 * 2, 0x1), put(Ctrl::kEventLow + 4 * 2, 0x2);
            // Id in the low byte, byte argument in bits 8-15 and c in the upper half: 0x1234AB04.
            put(Ctrl::kEventInfo + 4 * 2, 4 | 0xAB << 8 | 0x1234u << 16);
            put(Ctrl::kEventArgs + 4 * 2, 0x5678 | 0x9Au << 16), put(Ctrl::kEventD + 4 * 2, 0xCAFE);
            // Type 0 is an event, and the bits from 8 up name its slot, here 2, where the five
            // words above were put.
            put(Ctrl::kHeaders + 4 * 7, 0 | 2u << 8);
            item(m.h, 7);
            QumbSleepMilliseconds(1);  // the scheduler delivers
            // Id 5 is masked: traced and given back, not delivered.
            put(Ctrl::kEventInfo + 4 * 3, 5);
            put(Ctrl::kHeaders + 4 * 8, 0 | 3u << 8);
            item(m.h, 8);
            masked = given_back(8) & Ctrl::kConsumed;
            // 33 events before any delivery: the last finds its slot busy.
            for (int i = 0; i < 33; ++i) item(m.h, 7);
            // Read before the sleep, while the 32 accepted events still fill the ring and the 33rd
            // has just been refused.
            dropped = m.h->last_ring_drop();
            QumbSleepMilliseconds(5);
            done(m);
        },
        100000);
    // Stops the test here if nothing was delivered, since seen[0] would then index an empty
    // vector.
    ASSERT_GE(events.seen.size(), 1u);
    const auto& e = events.seen[0];
    EXPECT_EQ(e.timestamp, 0x100000002ull);
    EXPECT_EQ(e.id, 4u);
    EXPECT_EQ(e.byteArgument, 0xABu);
    EXPECT_EQ(e.a, 0x5678u);
    EXPECT_EQ(e.b, 0x9Au);
    EXPECT_EQ(e.c, 0x1234u);
    EXPECT_EQ(e.d, 0xCAFEu);
    EXPECT_EQ(masked, Ctrl::kConsumed);
    EXPECT_NE(dropped, 0u);
    // One event from the first delivery plus the 32 the ring held; the masked event and the 33rd
    // of the burst are absent.
    EXPECT_EQ(events.seen.size(), 1u + 32u);
    EXPECT_EQ(lines_with("can't change event handler if it's set already").size(), 1u);
}

TEST_F(ControlMailbox, AGiveBackThatCannotBeSentLeavesTheItemUnconsumed) {
    Stream s;
    uint32_t back = 1;
    run([&] {
        // A disabled handler makes queue_push return false, so the index of item 9 cannot be
        // queued for the inbox.
        Made m = make(s, false);
        put(Ctrl::kHeaders + 4 * 9, 1);
        item(m.h, 9);
        back = given_back(9);
        done(m);
    });
    // The consumed bit must not appear when the index that announces the give-back was never
    // queued.
    EXPECT_EQ(back & Ctrl::kConsumed, 0u);
}

TEST_F(ControlMailbox, AFatalMessageStopsTheFirmwareWithItsText) {
    Stream s;
    // The fatal item halts the run inside the callback, so nothing follows it and the handler is
    // not torn down with done().
    std::string halt = run_to_halt([&] {
        Made m = make(s);
        text(0, "boom\n");
        put(Ctrl::kHeaders, message(4, 0, 2));
        item(m.h, 0);
    });
    EXPECT_NE(halt.find("omkv firmware: boom"), std::string::npos) << halt;
    // The halt message carries the text without its trailing newline, unlike the log lines.
    EXPECT_EQ(halt.find("boom\n"), std::string::npos) << halt;
}

}  // namespace
