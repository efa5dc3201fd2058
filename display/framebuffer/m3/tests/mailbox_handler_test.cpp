// The mailbox handler against the display registers, the test playing the
// microcontroller's side: it sets the FIFO status and data words the
// handler reads (read offset 0) and looks at what the handler wrote
// (through the 0x800000 mirror).
#include <utility>
#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/m3/mailbox_handler.h"
#include "display/pipeline/workloop/up_workloop.h"
#include "display/runtime/testing/qumb_test.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"
#include "ziv/device.h"

namespace {

using block_test::Stream;
using qumb_test::lines_with;

constexpr uint32_t kBase = 0x2E0000;
constexpr uint64_t kRegs = block_test::kSpace, kMirror = kRegs + 0x800000;
// Bits of the inbox status word that the tests place at 0x50.
constexpr uint32_t kEmptyBit = 1u << 17, kFullBit = 1u << 16;

const uint8_t kByte[] = {0};
const GLB::M3Chunk kChunk[] = {{kByte, 1}};
// init refuses a descriptor without segments, so even tests that never look at the memories need a
// table here.
const GLB::M3Segment kSegments[] = {{4, kChunk, 1}, {4, kChunk, 1}};

// Records what the base class reports, words read from the outbox and words sent to the inbox,
// each in order. The capacity comes from the constructor so that a test can choose between a
// single slot and a ring.
struct Handler : GLB::MailboxHandler {
    explicit Handler(uint32_t capacity) : capacity_(capacity) {}
    uint32_t queueCapacity() override { return capacity_; }
    void outbox_read_callback(uint32_t w) override { read.push_back(w); }
    void didSendWord(uint32_t w) override { sent.push_back(w); }
    uint32_t capacity_;
    std::vector<uint32_t> read, sent;
};

// What the handler writes goes to the mirror and does not change these words, so a status set here
// stays as it is until the test sets another.
void hw(uint32_t reg, uint32_t value) { ZIV_reg_write32(kRegs + kBase + reg, value); }
uint32_t written(uint32_t reg) { return ZIV_reg_read32(kMirror + kBase + reg); }

// The interrupt as the workloop runs it: the filter, then the gated action.
bool interrupt(Handler& h, uint32_t status) {
    hw(GLB::M3Hal::kIntStatus, status);
    // The filter's result is only handed back to the caller. The gated action runs either way,
    // which lets a test see that nothing is done when nothing is due.
    const bool work = h.filterInterrupt();
    h.gate()->runAction(
        [](void* o, void*, void*, void*, void*) -> uint64_t {
            static_cast<Handler*>(o)->inbox_empty_irq_gated();
            return 0;
        },
        &h);
    return work;
}

class Mailboxes : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // A handler on a loaded HAL, enabled, of `capacity` words.
    static Handler* make(Stream& s, GLB::M3Hal_v1*& hal, uint32_t capacity) {
        // Handed out through the reference because the caller has to release it, after the handler
        // that was initialised with it.
        hal = new GLB::M3Hal_v1();
        hal->GLB::RefCounted::init();
        EXPECT_TRUE(hal->init(GLB::M3Hal::descriptor{"blm", kSegments, kBase, 0x400, 0x2F0000, 0x40, 0x2F4000, 0x40}));
        auto* h = new Handler(capacity);
        EXPECT_TRUE(h->init(hal, ZIV_dev_wrapper_icu, 11, &s.stream));
        // Enabling is a gated operation, so it is run as an action on the handler's gate and not
        // called directly.
        h->gate()->runAction(
            [](void* o, void*, void*, void*, void*) -> uint64_t {
                static_cast<Handler*>(o)->setEnabled_gated(true);
                return 0;
            },
            h);
        return h;
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(Mailboxes, QueuedWordsGoOnInboxEmptyAndTheOutboxWaitsTillTheyDrain) {
    Stream s;
    std::vector<uint32_t> masks;
    size_t queuedWhenFull = 0;
    uint32_t lastWord = 0;
    std::vector<uint32_t> sent;
    run([&] {
        GLB::M3Hal_v1* hal = nullptr;
        Handler* h = make(s, hal, 32);
        masks.push_back(written(GLB::M3Hal::kIntEnable));  // enabled: outbox interrupts on
        EXPECT_TRUE(h->queue_push(0x11));
        EXPECT_TRUE(h->queue_push(0x22));
        masks.push_back(written(GLB::M3Hal::kIntEnable));  // queued: inbox on, outbox off
        // With the inbox full neither word may leave: the interrupt has to return with both still
        // queued.
        hw(0x50, kFullBit);
        interrupt(*h, GLB::MailboxHandler::kInboxEmpty);
        queuedWhenFull = h->queued();  // a full inbox ends the loop silently
        // The status keeps saying empty however many words are written, so a single interrupt
        // drains the whole queue.
        hw(0x50, kEmptyBit);
        interrupt(*h, GLB::MailboxHandler::kInboxEmpty);
        // The data register shows just the last word, 0x22. The order of the two is checked
        // through sent.
        lastWord = written(0x54);
        masks.push_back(written(GLB::M3Hal::kIntEnable));  // drained: inbox off, outbox on
        sent = h->sent;
        h->release();
        hal->release();
    });
    EXPECT_EQ(masks, (std::vector<uint32_t>{0x8, 0x1, 0x8}));
    EXPECT_EQ(queuedWhenFull, 2u);
    EXPECT_EQ(sent, (std::vector<uint32_t>{0x11, 0x22}));
    EXPECT_EQ(lastWord, 0x22u);
}

TEST_F(Mailboxes, TheOutboxIsReadAtMostFourWordsAnInterrupt) {
    Stream s;
    std::vector<uint32_t> read;
    uint32_t ack = 0;
    uint32_t generation = 0;
    run([&] {
        GLB::M3Hal_v1* hal = nullptr;
        Handler* h = make(s, hal, 32);
        // Since the test's status never changes, a loop that read until the outbox was empty would
        // not end. The four words seen are the handler's own limit for one interrupt.
        hw(0x5C, 1);  // data, never empty
        hw(0x64, 0x77);
        interrupt(*h, GLB::MailboxHandler::kOutboxNotEmpty);
        ack = written(GLB::M3Hal::kIntStatus);
        h->setReceiveEnabled(false);
        interrupt(*h, GLB::MailboxHandler::kOutboxNotEmpty);  // reception off: nothing read
        generation = h->generation();
        // Copied before the release, because the vector is a member of the handler.
        read = h->read;
        h->release();
        hal->release();
    });
    EXPECT_EQ(read, (std::vector<uint32_t>(4, 0x77)));
    // The status bit must be written back to acknowledge the interrupt.
    EXPECT_EQ(ack, GLB::MailboxHandler::kOutboxNotEmpty);
    EXPECT_EQ(generation, 1u);
}

TEST_F(Mailboxes, PushesAreRefusedWhenNoSlotIsFree) {
    Stream s;
    std::vector<bool> single, ring;
    bool disabled = true;
    run([&] {
        GLB::M3Hal_v1* hal = nullptr;
        Handler* one = make(s, hal, 1);
        // The elements of a braced list are evaluated left to right, so 1 is pushed before 2. No
        // interrupt is played in this test, so nothing drains in between.
        single = {one->queue_push(1), one->queue_push(2)};
        one->release();
        hal->release();
        // A ring of four keeps one slot free: a fourth word would make it
        // look empty.
        Handler* four = make(s, hal, 4);
        // Pushes one word more than fits: 1, 2 and 3 are taken and 4 is refused.
        for (uint32_t w = 1; w <= 4; ++w) ring.push_back(four->queue_push(w));
        four->gate()->runAction(
            [](void* o, void*, void*, void*, void*) -> uint64_t {
                static_cast<Handler*>(o)->setEnabled_gated(false);
                return 0;
            },
            four);
        // The queue is empty at this point, so a refusal can only come from the handler being
        // disabled.
        disabled = four->queue_push(5);
        EXPECT_EQ(four->queued(), 0u);  // the disable emptied the queue
        four->release();
        hal->release();
    });
    // A capacity of 1 does hold one word. Under the ring's rule of one free slot it would hold
    // none, so it has to be handled apart.
    EXPECT_EQ(single, (std::vector<bool>{true, false}));
    EXPECT_EQ(ring, (std::vector<bool>{true, true, true, false}));
    EXPECT_FALSE(disabled);
}

TEST_F(Mailboxes, BoundsOfTheMessageArea) {
    std::vector<bool> got;
    run([&] {
        // A sum that wraps 32 bits is still out of bounds.
        for (auto [offset, length] : {std::pair{0u, 128u}, {127u, 1u}, {1u, 128u}, {0xFFFFFFFFu, 2u}})
            got.push_back(GLB::MailboxHandler::check_bounds(offset, length));
    });
    // The limit is 0x80 and the end may touch it: 0 + 0x80 and 0x7F + 1 pass, 1 + 0x80 = 0x81 does
    // not. 0xFFFFFFFF + 2 wraps to 1 in 32 bits and would pass if only the wrapped sum were
    // compared.
    EXPECT_EQ(got, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(lines_with("offset (0x1) or length (0x80) out of bounds (0x0-0x80)").size(), 1u);
}

TEST_F(Mailboxes, ANullProviderOrHalIsRefused) {
    Stream s;
    // All start as true, so a call that was never made would fail the checks below.
    bool noProvider = true, noHal = true, sends = true;
    run([&] {
        auto* a = new Handler(8);
        // Provider and HAL are both null here, yet each message is expected once in the whole
        // test, so the provider has to be checked first and end the init.
        noProvider = a->init(nullptr, nullptr, 11, &s.stream);
        a->release();
        auto* b = new Handler(8);
        noHal = b->init(nullptr, ZIV_dev_wrapper_icu, 11, &s.stream);
        // After the failed init there is no channel to send on, and the send has to report false
        // instead of trying.
        sends = b->send_cmd_gated(nullptr, 1);
        b->release();
    });
    EXPECT_FALSE(noProvider);
    EXPECT_FALSE(noHal);
    EXPECT_FALSE(sends);
    EXPECT_EQ(lines_with("provider is NULL").size(), 1u);
    EXPECT_EQ(lines_with("m3_hal is null").size(), 1u);
    EXPECT_EQ(lines_with("channel invalid").size(), 1u);
}

}  // namespace
