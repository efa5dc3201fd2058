// The SPMI master's queue handling against the block's model: interrupt and
// polled waits, the time-out with and without reset-on-error, the queue
// reset and its fatal checks, the start checks.
#include "dev/intc.h"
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

// An SPMI interrupt controller of the test's own: it owns the queue's
// request-done enable and calls the attached handler from its dispatch.
struct FakeIntc {
    _ziv_device base;
    ziv_interrupt_handler_t handler;
    void* context;
};
FakeIntc g_intc;

void intc_note(const std::string& s) { note("intc " + s); }
ziv_status_t intc_control(_ziv_device*, uint32_t op, uint64_t, void*) {
    intc_note("control " + std::to_string(op));
    return ZIV_ST_OK;
}
uint32_t intc_enable(_ziv_device*, uint32_t id, uint32_t on) {
    intc_note("enable " + hex(id) + " " + std::to_string(on));
    ZIV_reg_write32(kBase + kEnableWord, on);
    return 0;
}
ziv_status_t intc_attach(_ziv_device*, uint32_t id, ziv_interrupt_handler_t handler, void* context) {
    intc_note("attach " + hex(id));
    g_intc.handler = handler;
    g_intc.context = context;
    return ZIV_ST_OK;
}
void intc_dispatch(_ziv_device*, uint32_t) {
    uint32_t pending = ZIV_reg_read32(kBase + kQueueBlock + 0x78) & ZIV_reg_read32(kBase + kEnableWord);
    if (pending & 1) g_intc.handler(g_intc.context);
}

const ziv_method_t kIntcMethods[ZIV_INTC_SLOTS] = {
    ZIV_METHOD(intc_control), nullptr, nullptr, ZIV_METHOD(intc_dispatch), nullptr, ZIV_METHOD(intc_enable), nullptr,
    ZIV_METHOD(intc_attach),
};

TEST_F(Spmi, RequestDoneThroughAnSpmiInterruptController) {
    m->set_latency(20000);
    run([] {
        g_intc = FakeIntc{{kIntcMethods, {0, 0, 0}}, nullptr, nullptr};
        g_dev.intc = &g_intc.base;
        g_dev.timeout_ticks = 0;
        control(ZIV_DEV_START);
        ziv_status_t st = call(ZIV_SPMI_REG_READ, kSlave, 0x44, &g_byte, 1);
        note(hex(st) + " " + hex(g_byte));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_out, (std::vector<std::string>{"intc control 1", "intc attach 0x100c0", "intc enable 0x100c0 1",
                                               "intc enable 0x100c0 0", "intc enable 0x100c0 0", "0x0 0x44"}));
}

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
