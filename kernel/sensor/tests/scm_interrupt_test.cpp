// The block interrupt against the model: block events report to the error
// callback with kind 3 (nothing flagged) or 4 (a flagged channel) before
// the data callbacks, the error path offers every channel with those same
// kinds until one call consumes the error or the core stops, an error flag
// naming a channel the block does not have, and threshold events that
// disarm their interrupt.
#include "sensor/tests/scm_test_util.h"

namespace scm_test {
namespace {

using chip_test::g_log;
using Interrupt = Fixture;

uint32_t g_consume_on_kind;  // the error callback consumes reports of this kind

uint32_t note_error(void*, uint32_t kind, ziv_status_t status, uint32_t c, uint64_t buffer) {
    note("error kind " + std::to_string(kind) + " " + hex(status) + " channel " + std::to_string(c) + " " +
         hex(buffer));
    return kind == g_consume_on_kind;
}

void note_data(void*, uint32_t c) { note("data " + std::to_string(c) + ", waiting " + std::to_string(waiting(c))); }

void two_running_channels() {
    control(ZIV_DEV_START);
    control(ZIV_SCM_OP_ERROR_CALLBACK, reinterpret_cast<uint64_t>(&note_error), nullptr);
    set_ring(0, kRingA, 8);
    set_ring(1, kRingB, 8);
    for (uint32_t c = 0; c < 2; ++c) {
        set_callback(c, ZIV_SCM_KIND_DATA, note_data);
        interrupt_enable(c, ZIV_SCM_KIND_DATA);
        run_channel(c, 1);
    }
}

TEST_F(Interrupt, BlockEventReportsKindThreeThenKindFourBeforeTheDataCallbacks) {
    g_consume_on_kind = 0;
    run(
        [] {
            two_running_channels();
            model().feed(1, counting(1, 3));
            model().feed(0, counting(1, 8));  // fills channel 0's ring: its data event
            let_words_flow(8);
            note("block enable " + std::to_string(model().reg(0x000) & 1));
            // Captured positions stand until the ring is set up again.
            model().feed(1, counting(10, 2));
            let_words_flow(2);
            note("channel 1 after capture, waiting " + std::to_string(waiting(1)));
            model().inject_error(1);
            ziv_cpu_poll_interrupts();
            note("channel 1 stopped " + std::to_string((model().reg(0x180) >> 1) & 1) + ", line " +
                 std::to_string(model().line()) + ", enable " + std::to_string(model().reg(0x000) & 1));
        },
        2000);
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "error kind 3 0x0 channel 0 0x0",
                         "data 0, waiting 8",
                         "data 1, waiting 3",
                         "block enable 1",
                         "channel 1 after capture, waiting 3",
                         "error kind 4 0x8000000a channel 1 0x300000",
                         "data 0, waiting 8",
                         "data 1, waiting 3",
                         "channel 1 stopped 1, line 0, enable 1",
                     }));
}

TEST_F(Interrupt, ErrorSourceOffersEveryChannelWithTheSameKindsUntilOneConsumes) {
    g_consume_on_kind = ZIV_SCM_EVENT_CHANNEL_FLAGGED;
    run(
        [] {
            two_running_channels();
            interrupt_enable(0, ZIV_SCM_KIND_ERROR);
            model().inject_error(1);
            ziv_cpu_poll_interrupts();
            note("line masked " + std::to_string(chip_test::board().intc().line_masked(kLine)) + ", enable " +
                 std::to_string(model().reg(0x000) & 1));
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "error kind 3 0x0 channel 0 0x0",
                         "error kind 4 0x8000000a channel 1 0x300000",
                         "line masked 1, enable 1",
                     }));
}

TEST_F(Interrupt, ErrorNobodyConsumesStopsTheCore) {
    g_consume_on_kind = 0;
    std::string stop = run_to_stop(
        [] {
            two_running_channels();
            interrupt_enable(0, ZIV_SCM_KIND_ERROR);
            model().inject_error(1);
            ziv_cpu_poll_interrupts();
            note("not reached");
        },
        1000);
    EXPECT_EQ(stop, "SCMErr:0x8000000a,1");
    EXPECT_EQ(g_log.size(), 8u);  // every channel of the block was offered the error
}

TEST_F(Interrupt, ErrorFlagOfAChannelTheBlockDoesNotHaveMasksTheLine) {
    g_consume_on_kind = 0;
    run(
        [] {
            two_running_channels();
            model().inject_error(9);
            ziv_cpu_poll_interrupts();
            note("line masked " + std::to_string(chip_test::board().intc().line_masked(kLine)) + ", enable " +
                 std::to_string(model().reg(0x000) & 1));
        },
        1000);
    EXPECT_EQ(g_log, std::vector<std::string>{"line masked 1, enable 1"});
}

// Words go on arriving (one a microsecond) while the interrupt is taken, so
// the callback sees the threshold's five words or a few more.
void note_threshold(void*, uint32_t c) {
    uint32_t w = waiting(c);
    note("threshold " + std::to_string(c) + ", waiting " + (w >= 5 && w <= 8 ? "5 or a few more" : std::to_string(w)) +
         ", pending " + std::to_string(channel(c).state & ZIV_SCM_CH_THRESHOLD_PENDING));
}

TEST_F(Interrupt, ThresholdEventCallsOnceAndDisarmsUntilSetAgain) {
    run(
        [] {
            control(ZIV_DEV_START);
            set_ring(2, kRingA, 64);
            set_callback(2, ZIV_SCM_KIND_THRESHOLD, note_threshold);
            set_threshold(2, 1, 5);
            interrupt_enable(2, ZIV_SCM_KIND_THRESHOLD);
            run_channel(2, 1);
            model().feed(2, counting(1, 12));
            let_words_flow(12);
            note("threshold interrupt " + std::to_string((model().reg(0x200) >> 8) & 1) + ", line " +
                 std::to_string(model().line()));
            set_threshold(2, 1, 14);
            note("pending after set " + std::to_string(channel(2).state & ZIV_SCM_CH_THRESHOLD_PENDING));
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"threshold 2, waiting 5 or a few more, pending 1",
                                               "threshold interrupt 0, line 0", "pending after set 0"}));
}

// A threshold event alone (no data event pending, nothing flagged) still
// runs the whole block sequence first: the running channels are captured
// and acknowledged, the error callback hears kind 3 and their data
// callbacks run, and only then the threshold callback.
TEST_F(Interrupt, AThresholdEventRunsTheWholeBlockSequenceBeforeItsCallback) {
    g_consume_on_kind = 0;
    run(
        [] {
            two_running_channels();
            set_callback(1, ZIV_SCM_KIND_THRESHOLD, note_threshold);
            set_threshold(1, 1, 2);
            interrupt_enable(1, ZIV_SCM_KIND_THRESHOLD);
            // Exactly the threshold's words: more could arrive while the
            // interrupt runs, now that its handling takes time.
            model().feed(1, counting(1, 2));
            let_words_flow(2);
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"error kind 3 0x0 channel 0 0x0", "data 0, waiting 0",
                                               "data 1, waiting 2", "threshold 1, waiting 2, pending 1"}));
}

}  // namespace
}  // namespace scm_test
