// The SPMI master's queue handling against the block's model: interrupt and
// polled waits, the time-out with and without reset-on-error, the queue
// reset and its fatal checks, the start checks.
#include "spmi/tests/spmi_fixture.h"

namespace spmi_test {
namespace {

constexpr uint64_t kQueueBlock = 0x1100;
constexpr uint64_t kEnableWord = kQueueBlock + 0x98, kPriorityReg = kQueueBlock + 0xA0, kResetReg = kQueueBlock + 0xA4;

uint8_t g_byte;

std::vector<uint32_t> writes_to(const sim::SpmiController& m, uint64_t offset) {
    std::vector<uint32_t> values;
    for (const auto& [at, value] : m.writes())
        if (at == offset) values.push_back(value);
    return values;
}

// With interrupt waits the request-done bit is unmasked for the batch and
// masked by the handler and again after the wait; without, the driver polls and never touches
// the mask. Both see the batch complete after the model's latency.
class SpmiWait : public Spmi, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(SpmiWait, BatchIsCollectedAfterTheLatency) {
    static uint8_t polled;
    polled = GetParam();
    m->set_latency(20000);
    slave.regs[0x77] = 0x5A;
    run([] {
        g_dev.timeout_ticks = 0;  // wait for ever
        g_dev.no_interrupt_waits = polled;
        control(ZIV_DEV_START);
        ziv_status_t st = call(ZIV_SPMI_REG_READ, kSlave, 0x77, &g_byte, 1);
        note(hex(st) + " " + hex(g_byte));
        note(hex(call(ZIV_SPMI_EXT_READ, kAbsent, 0, &g_byte, 1)));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0 0x5a", "0x80000007"}));
    const std::vector<uint32_t> unmasked_then_masked = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(writes_to(*m, kEnableWord), polled ? std::vector<uint32_t>() : unmasked_then_masked);
}

INSTANTIATE_TEST_SUITE_P(Waits, SpmiWait, ::testing::Values(uint8_t{0}, uint8_t{1}),
                         [](const ::testing::TestParamInfo<uint8_t>& p) { return p.param ? "Polled" : "Interrupt"; });

// A batch that never completes: the queue is reset (its priority kept) and
// the call answers 0x8000000F, in both kinds of wait.
TEST_F(Spmi, TimeOutResetsTheQueueAndAnswers8000000F) {
    static ziv_status_t polled, after;
    run([] {
        g_dev.no_interrupt_waits = 1;
        control(ZIV_DEV_START);
        g_model->poke(kPriorityReg, 5);
        g_model->set_stalled(true);
        polled = call(ZIV_SPMI_EXT_READ, kSlave, 0, &g_byte, 1);
        g_model->set_stalled(false);  // the reset dropped the batch: nothing runs
        after = call(ZIV_SPMI_REG_READ, kSlave, 9, &g_byte, 1);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(hex(polled), "0x8000000f");
    EXPECT_EQ(hex(after), "0x0");
    EXPECT_EQ(g_byte, 9);
    // Start resets the queue as well (reset-on-error).
    EXPECT_EQ(m->resets(kQueue), 2u);
    EXPECT_EQ(writes_to(*m, kPriorityReg), (std::vector<uint32_t>{0, 0, 0, 5}));
    EXPECT_EQ(m->reg(kPriorityReg), 5u);
}

TEST_F(Spmi, InterruptWaitTimesOutToo) {
    static ziv_status_t st;
    run([] {
        control(ZIV_DEV_START);
        g_model->set_stalled(true);
        st = call(ZIV_SPMI_EXT_READ, kSlave, 0, &g_byte, 1);
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(hex(st), "0x8000000f");
    EXPECT_EQ(m->resets(kQueue), 2u);
    EXPECT_EQ(writes_to(*m, kEnableWord), (std::vector<uint32_t>{1, 0}));
}

TEST_F(Spmi, TimeOutWithoutResetOnErrorStops) {
    run([] {
        g_dev.reset_on_error = 0;
        control(ZIV_DEV_START);
        g_model->set_stalled(true);
        call(ZIV_SPMI_EXT_READ, kSlave, 0, &g_byte, 1);
    });
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("success"), std::string::npos) << h.halt_message();
}

TEST_F(Spmi, ControlResetKeepsThePriorityAndAStuckResetStops) {
    static ziv_status_t st;
    run([] {
        g_dev.reset_on_error = 0;
        control(ZIV_DEV_START);
        g_model->poke(kPriorityReg, 3);
        g_model->set_reset_busy_reads(4);
        st = control(ZIV_SPMI_OP_RESET_QUEUE);
        note(hex(control(6)) + " " + hex(control(21)));
        g_model->set_reset_busy_reads(~0u);
        control(ZIV_SPMI_OP_RESET_QUEUE);
    });
    EXPECT_EQ(hex(st), "0x0");
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x80000003 0x80000003"}));
    EXPECT_EQ(writes_to(*m, kPriorityReg), (std::vector<uint32_t>{0, 3, 0}));
    EXPECT_EQ(writes_to(*m, kResetReg), (std::vector<uint32_t>{1, 1}));
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("reset_status == 0"), std::string::npos) << h.halt_message();
}

// A queue found busy at start is the fatal queue error, with its status and
// done bit in the message.
TEST_F(Spmi, StartOnAQueueWithRequestDoneSetStops) {
    run([] {
        g_dev.reset_on_error = 0;
        g_model->poke(sim::SpmiController::done_offset(kQueue), 1);
        control(ZIV_DEV_START);
    });
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("q:1 sts 0X1000100 req_done 1"), std::string::npos) << h.halt_message();
}

TEST_F(Spmi, RegisterAccessBeforeStartStops) {
    run([] { call(ZIV_SPMI_EXT_READ, kSlave, 0, &g_byte, 1); });
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("(handle)->rdi_mapped"), std::string::npos) << h.halt_message();
    EXPECT_NE(h.halt_message().find("dev_spmi"), std::string::npos) << h.halt_message();
}

}  // namespace
}  // namespace spmi_test
