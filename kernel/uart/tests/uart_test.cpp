// The UART driver against the UART block model: divisor and oversampling,
// polled transfers (loopback, full FIFOs, waiting for room), interrupt
// callbacks, the control operations' register fields, drain, reset, and
// the registers kept across a power-down by hibernate and resume.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/devices/uart_block.h"
#include "testing/harness.h"
#include "time/timebase.h"
#include "ziv/thread_mutex.h"
#include "ziv/uart.h"

namespace {

using ziv_test::hex;

constexpr uint64_t kBase = 0x24AA00000ull;
constexpr unsigned kLine = 80;
// Byte offsets from the block's base, used both for direct model writes and for reading registers
// back.
constexpr uint64_t kLineControl = 0x00, kControl = 0x04, kFifoControl = 0x08, kModemControl = 0x0C;
constexpr uint64_t kDivisor = 0x28, kFine0 = 0x34, kFine1 = 0x38;

// Borrowed from the fixture, which owns the model. SetUp points it at a fresh model for each test,
// so it must not be used once that fixture is gone. The captureless thread bodies reach the model
// through it.
sim::UartBlock* g_model;
// Filled by the callbacks, which run from the interrupt, and by the test body; the order of
// entries is what the interrupt test checks.
std::vector<std::string> g_log;

_ziv_device* uart() { return &ZIV_dev_uart_0.base; }
// Single entry to the driver's control operations. The argument carries a value or a function
// address; out receives a result for the query operations, but for a callback registration it is
// the context handed back to the callback.
ziv_status_t control(uint32_t op, uint64_t argument = 0, void* out = nullptr) {
    return ZIV_DEVICE_CONTROL(uart(), op, argument, out);
}
ziv_status_t start() { return control(ZIV_DEV_START); }
ziv_status_t set_baud(uint32_t rate) {
    return ZIV_DEVICE_METHOD(uart(), ZIV_UART_SET_BAUD, ziv_uart_set_baud_t)(uart(), rate);
}
// The count works both ways: the caller puts in how many bytes it offers or has room for, and
// reads back how many were moved. It must be set again before each call.
ziv_status_t transfer(uint32_t flags, void* buffer, uint32_t* count) {
    return ZIV_DEVICE_METHOD(uart(), ZIV_UART_TRANSFER, ziv_uart_transfer_t)(uart(), flags,
                                                                             static_cast<uint8_t*>(buffer), count);
}
std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

uint32_t control_reg() { return g_model->reg(kControl); }
uint32_t fifo_reg() { return g_model->reg(kFifoControl); }

class Uart : public ::testing::Test {
protected:
    // The model is wired to the board's interrupt controller, clock and bus before a test body
    // runs, so the driver's first register access already finds it.
    void SetUp() override {
        model_ = std::make_unique<sim::UartBlock>(h.board().intc(), h.board().soc().clock(), kLine);
        model_->attach(h.board().soc().bus(), kBase);
        g_model = model_.get();
        g_log.clear();
    }
    // Runs the body as a kernel thread and then fails the test if the kernel halted, so a panic
    // inside the driver shows its message. Results leave the bodies through statics, since the
    // lambdas capture nothing.
    void run(std::function<void()> body, uint64_t us = 20000) {
        h.run_as_thread(std::move(body), us);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }

    // Declared before the harness: the model outlives the cores.
    std::unique_ptr<sim::UartBlock> model_;
    ziv_test::KernelHarness h;
};

TEST_F(Uart, StartEnablesTheFifosAndTheReceiverAndSetsBit10OnlyWhenConfigured) {
    static uint32_t plain_control, plain_fifo, with_bit10;
    run([] {
        // Start must write the control register as a whole: if it merged its bits into the old
        // value, bit 4 would survive and the result would be 0x14 instead of 0x4.
        g_model->write(kControl, 4, 1u << 4);  // modem-status interrupt left on before start
        start();
        plain_control = control_reg();
        plain_fifo = fifo_reg();
        // The flag is read at start, so it needs a second start to show up in the register.
        ZIV_dev_uart_0.set_control_bit10 = 1;
        start();
        with_bit10 = control_reg();
    });
    EXPECT_EQ(hex(plain_control), hex(1u << 2));  // receive mode 1 in bits 2..3, bit 4 off
    EXPECT_EQ(hex(plain_fifo), "0x1");            // enabled; the resets clear themselves
    EXPECT_EQ(hex(with_bit10), hex((1u << 2) | (1u << 10)));
}

// One rate with the register values it must give. The low part of divisor_register is the divisor
// minus one, and the field from bit 16 is 16 minus the oversampling: 13 gives 3, 10 gives 6 and 4
// gives 12. The fine value is expected in both fine registers.
struct BaudCase {
    uint32_t rate;
    uint32_t divisor_register;
    uint32_t fine;
};

TEST_F(Uart, BaudRatesPickTheCloserDivisorAndTheOversamplingOfTheirRange) {
    // Order matters: 115200 returns after 1250000 to show that a fast rate does not replace the
    // instance's own oversampling or leave its fine value behind. Rounding goes to the nearer
    // divisor: 24 MHz / (10 × 1.25 M) is 1.92, so 2, stored as 1.
    static const BaudCase cases[] = {
        {115200, 15 | (3u << 16), 0},       // 24 MHz / (13 × 16)
        {1250000, 1 | (6u << 16), 209100},  // oversampling 10, divisor 2
        {115200, 15 | (3u << 16), 0},       // the instance's 13 again after the fast rate
        {9600, 191 | (3u << 16), 0},        // 192.3 → 192
        {1000000, 5 | (12u << 16), 0},      // oversampling 4, divisor 6
        {3000000, 1 | (12u << 16), 0},      // 24 MHz / (4 × 3 M) = 2
        {7000000, 0 | (12u << 16), 0},      // o × r above the clock: divisor 1
        {1300000, 4 | (12u << 16), 0},      // 4.6 → 5
    };
    static std::vector<std::string> got;
    static ziv_status_t zero, via_op20;
    static uint64_t ticks_115200;
    got.clear();
    run([] {
        start();
        for (const BaudCase& c : cases) {
            // The registers are copied at once, because the next case overwrites them.
            set_baud(c.rate);
            got.push_back(hex(g_model->reg(kDivisor)) + " " + std::to_string(g_model->reg(kFine0)) + " " +
                          std::to_string(g_model->reg(kFine1)));
        }
        // A zero rate has no divisor and must be refused. The valid rate set next through the
        // control operation is the one the character time is measured at.
        zero = set_baud(0);
        via_op20 = control(ZIV_UART_OP_SET_BAUD, 115200);
        ticks_115200 = g_model->character_ticks();
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string fine = std::to_string(cases[i].fine);
        EXPECT_EQ(got[i], hex(cases[i].divisor_register) + " " + fine + " " + fine) << cases[i].rate;
    }
    EXPECT_EQ(hex(zero), hex(ZIV_ST_INVALID_PARAMETER));
    EXPECT_EQ(hex(via_op20), "0x0");
    // That is 2080 ticks, or about 86.7 µs, the figure the waits in the other tests build on.
    EXPECT_EQ(ticks_115200, 10u * 13 * 16);  // one 10-bit character at 24 MHz
}

TEST_F(Uart, APolledTransferInLoopbackComesBackThroughTheReceiver) {
    static uint32_t sent, received;
    static char back[17];
    run([] {
        start();
        set_baud(115200);
        // Bit 5 turns the line back on itself: what is sent arrives at the receiver and nothing
        // reaches the host.
        control(ZIV_UART_OP_CONTROL_BIT5, 1);
        char hello[] = "hello";
        sent = 5;
        transfer(ZIV_UART_XFER_TRANSMIT, hello, &sent);
        thrd_sleep(1000);  // five characters take about 430 µs
        // Room for 16 is offered although 5 arrived; the receive must return with what is there
        // instead of waiting for the rest. The array has 17 bytes, so even a full read leaves the
        // last one zero.
        received = 16;
        transfer(ZIV_UART_XFER_RECEIVE, back, &received);
    });
    EXPECT_EQ(sent, 5u);
    EXPECT_EQ(received, 5u);
    EXPECT_EQ(std::string(back, received), "hello");
    EXPECT_TRUE(g_model->host_take().empty());
}

TEST_F(Uart, AFullTransmitFifoEndsATransferUnlessItWaitsForRoom) {
    static uint32_t early, waited, repeated;
    run([] {
        start();
        // At 1 Mbaud a character takes 10 × 4 × 6 = 240 ticks, or 10 µs, so each sleep of 1000 µs
        // empties the transmitter before the next transfer.
        set_baud(1000000);
        std::string text(20, 'x');
        for (int i = 0; i < 20; ++i) text[i] = static_cast<char>('a' + i);
        early = 20;
        transfer(ZIV_UART_XFER_TRANSMIT, text.data(), &early);  // 1 shifting + 16 in the FIFO
        thrd_sleep(1000);
        // The same 20 bytes now exceed the 17 places again, but with the wait flag the call stays
        // until the last byte has found room.
        waited = 20;
        transfer(ZIV_UART_XFER_TRANSMIT | ZIV_UART_XFER_WAIT, text.data(), &waited);
        thrd_sleep(1000);
        repeated = 3;
        // The pointer is the start of the text, as 25 - 25 is zero. This flag sends the first byte
        // count times, giving three times 'a' and not "abc".
        transfer(ZIV_UART_XFER_REPEAT_FIRST, text.data() + 25 - 25, &repeated);
        thrd_sleep(100);
    });
    EXPECT_EQ(early, 17u);
    EXPECT_EQ(waited, 20u);
    EXPECT_EQ(repeated, 3u);
    // The three transfers in order: 17 characters cut short by the full FIFO, all 20 from the
    // waiting one, then the repeated byte. A lost or doubled character at a boundary would show
    // here.
    EXPECT_EQ(text_of(g_model->host_take()),
              "abcdefghijklmnopq"
              "abcdefghijklmnopqrst"
              "aaa");
}

TEST_F(Uart, AFullReceiveFifoIsReadWholeWithAndWithoutTheFifo) {
    static uint32_t whole, single;
    static char bytes[20];
    run([] {
        start();
        // With 16 characters the count field reads the same as for an empty FIFO, so a driver
        // going by the count alone would return nothing; the full bit has to be looked at too.
        g_model->host_send(std::vector<uint8_t>(16, 'r'));  // count field 0, full bit set
        whole = 20;
        transfer(ZIV_UART_XFER_RECEIVE, bytes, &whole);
        // Without the FIFO there is one place for a received character, so the driver has to find
        // it by another route than the FIFO count.
        control(ZIV_UART_OP_FIFO_ENABLE, 0);
        g_model->host_send({'s', 't'});  // one holding register: 't' overruns
        single = 20;
        transfer(ZIV_UART_XFER_RECEIVE, bytes, &single);
    });
    EXPECT_EQ(whole, 16u);
    EXPECT_EQ(single, 1u);
    // The earlier character stays in the holding register and the later one is lost, which the
    // model counts as dropped.
    EXPECT_EQ(bytes[0], 's');
    EXPECT_EQ(g_model->dropped(), 1u);
}

TEST_F(Uart, TransfersRefuseFlagsOutsideOneKindAndMissingBuffers) {
    static std::vector<std::string> st;
    st.clear();
    run([] {
        start();
        uint8_t byte = 0;
        uint32_t n = 1;
        // A transfer needs exactly one kind. 0x8000 is refused alone but accepted together with
        // kind 1, so it is a modifier; 0 names no kind, and the other refused values do not name a
        // single valid one.
        for (uint32_t flags : {0u, 3u, 6u, 0x10u, 0x8000u, 0x8001u}) {
            // The count is written by the call, so it is set again to keep one case from affecting
            // the next.
            n = 1;
            st.push_back(hex(transfer(flags, &byte, &n)));
        }
        // Each of the last two calls has valid flags and lacks one pointer, so the refusal can
        // come from that pointer alone.
        st.push_back(hex(transfer(ZIV_UART_XFER_RECEIVE, &byte, nullptr)));
        n = 1;
        st.push_back(hex(transfer(ZIV_UART_XFER_TRANSMIT, nullptr, &n)));
    });
    EXPECT_EQ(st, (std::vector<std::string>{"0x80000001", "0x80000001", "0x80000001", "0x80000001", "0x80000001", "0x0",
                                            "0x80000001", "0x80000001"}));
}

// The context is logged as a number, so a plain value such as 5 can stand for a pointer and show
// that it arrived unchanged.
void on_receive(void* context) { g_log.push_back("receive " + std::to_string(reinterpret_cast<uintptr_t>(context))); }
void on_transmit(void*) { g_log.push_back("transmit"); }
void on_modem(void*) { g_log.push_back("modem"); }
void on_error_status(void*) { g_log.push_back("error status"); }
void on_error(void*, uint32_t kind) { g_log.push_back("error " + std::to_string(kind)); }
// Control operations take a 64-bit argument, so a callback's address has to pass as an integer.
uint64_t fn(auto f) { return reinterpret_cast<uint64_t>(f); }

TEST_F(Uart, TheInterruptCallsEachRegisteredCallbackForItsSource) {
    static uint32_t modem_bits;
    run([] {
        start();
        // The context travels in the out parameter; the driver must keep the pointer and not write
        // a result through it.
        control(ZIV_UART_OP_RECEIVE_CALLBACK, fn(on_receive), reinterpret_cast<void*>(5));
        g_model->host_send({'a', 'b', 'c', 'd'});  // the trigger level of 4
        // The sleep lets the interrupt be delivered before the separator is logged, so each
        // callback falls into the stage that caused it.
        thrd_sleep(10);
        g_log.push_back("--");
        control(ZIV_UART_OP_ERROR_STATUS_CALLBACK, fn(on_error_status));
        control(ZIV_UART_OP_ERROR_CALLBACK, fn(on_error));
        // 0xB sets bits 0, 1 and 3. The log expects one status call first, then the error callback
        // once for kind 1 and once for kind 2, with no separate call for bit 3.
        g_model->inject_errors(0xB);  // kinds 1 and 2, and bit 3
        thrd_sleep(10);
        g_log.push_back("--");
        // The modem interrupt is enabled by its own operation, apart from registering the
        // callback; bits 7, 9 and 11 of the control register are checked afterwards.
        control(ZIV_UART_OP_MODEM_INTERRUPT);
        control(ZIV_UART_OP_MODEM_CALLBACK, fn(on_modem));
        g_model->signal_modem_change();
        thrd_sleep(10);
        modem_bits = control_reg() & ((1u << 7) | (1u << 9) | (1u << 11));
        g_log.push_back("--");
        // Nothing has to be sent: with an empty FIFO the condition already holds, so registering
        // is enough to bring the interrupt.
        control(ZIV_UART_OP_TRANSMIT_CALLBACK, fn(on_transmit));  // the empty FIFO is below the trigger
        thrd_sleep(10);
        // Registering address 0 removes the callback and must also clear bit 13, since the FIFO
        // remains below its trigger.
        control(ZIV_UART_OP_TRANSMIT_CALLBACK, 0);
        g_log.push_back(std::string("transmit interrupt ") + ((control_reg() >> 13) & 1 ? "on" : "off"));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"receive 5", "--", "error status", "error 1", "error 2", "--", "modem",
                                               "--", "transmit", "transmit interrupt off"}));
    EXPECT_EQ(hex(modem_bits), hex((1u << 7) | (1u << 9) | (1u << 11)));
}

TEST_F(Uart, ControlOperationsWriteFieldValuesIntoTheirFields) {
    static std::vector<std::string> got;
    got.clear();
    run([] {
        start();
        auto note = [](const std::string& what, uint32_t value) { got.push_back(what + " " + hex(value)); };
        control(ZIV_UART_OP_TRANSMIT_MODE, 2);
        note("tx mode", control_reg() & 3);
        // The field has two bits, so 4 does not fit; it must be refused and not spill into the
        // receive mode beside it.
        note("tx mode 4", control(ZIV_UART_OP_TRANSMIT_MODE, 4));
        control(ZIV_UART_OP_RECEIVE_MODE, 0);
        note("rx off", (control_reg() >> 2) & 3);
        control(ZIV_UART_OP_RECEIVE_MODE, 1);
        note("rx on", (control_reg() >> 2) & 3);
        // Expected control bits are 0x7: 3 from the transmit mode just written, plus 4 from the
        // receive mode 1 set before, which this operation must leave alone.
        control(ZIV_UART_OP_RECEIVE_PATH, 0x31);  // trigger field 3, bits 0..1 = 3, bit 21 clear
        note("rx path", fifo_reg() & 0x30);
        note("rx path ctl", control_reg() & ((1u << 21) | 0xF));
        // The receive mode goes from 1 to 3, which is 0xC; with the transmit mode still 3 and bit
        // 21 set, the masked register is 0x20000F.
        control(ZIV_UART_OP_TRANSMIT_PATH, 0xC3);  // trigger field 3, bits 2..3 = 3, bit 21 set
        note("tx path", fifo_reg() & 0xC0);
        note("tx path ctl", control_reg() & ((1u << 21) | 0x3F));
        uint32_t previous = 99;
        // Transmit levels are four times the field: the old field 3 reads back as 12, and 8 is
        // stored as 2. So 5 is no multiple and 16 would need field 4.
        note("tx trigger 8", control(ZIV_UART_OP_TRANSMIT_TRIGGER_OUT, 8, &previous));
        note("previous", previous);
        note("field", (fifo_reg() >> 6) & 3);
        note("tx trigger 5", control(ZIV_UART_OP_TRANSMIT_TRIGGER_OUT, 5, &previous));
        note("tx trigger 16", control(ZIV_UART_OP_TRANSMIT_TRIGGER, 16));
        // Receive levels are offset by one step, four times the field plus four: the old field 3
        // reads back as 16, and 8 is stored as 1. That is why 16 is valid here while 0 and 20 are
        // not.
        note("rx trigger 8", control(ZIV_UART_OP_RECEIVE_TRIGGER, 8, &previous));
        note("previous", previous);
        note("field", (fifo_reg() >> 4) & 3);
        note("rx trigger 0", control(ZIV_UART_OP_RECEIVE_TRIGGER, 0));
        note("rx trigger 20", control(ZIV_UART_OP_RECEIVE_TRIGGER, 20));
        // Two stop bits set bit 2 and the next operation sets bit 8, giving 0x104. Going back to
        // one stop bit must clear bit 2 and keep bit 8, leaving 0x100.
        control(ZIV_UART_OP_STOP_BITS, 2);
        control(ZIV_UART_OP_LINE_BIT8, 1);
        note("line", g_model->reg(kLineControl));
        control(ZIV_UART_OP_STOP_BITS, 1);
        note("line", g_model->reg(kLineControl));
        note("rts", control(ZIV_UART_OP_RTS, 1));
        control(ZIV_UART_OP_AUTO_FLOW, 1);
        note("modem", g_model->reg(kModemControl));
        // With automatic flow control on, the hardware drives the line, so a manual change is
        // refused with a status.
        note("rts under flow control", control(ZIV_UART_OP_RTS, 0));
        // Bits 0, 2 and 8 are injected but the driver reports 0x15: bit 8 comes back as bit 4,
        // packed next to the lower ones.
        g_model->inject_errors(0x105);
        uint32_t errors = 0;
        control(ZIV_UART_OP_ERROR_STATUS, 0, &errors);
        note("errors", errors);
        // Three characters stay below the trigger and are not read, so they show up in the count;
        // the transmit side adds nothing.
        g_model->host_send({1, 2, 3});
        uint32_t counts = 0;
        control(ZIV_UART_OP_FIFO_COUNTS, 0, &counts);
        note("counts", counts);
        g_model->set_status_word(0x5A);
        uint32_t word = 0;
        control(ZIV_UART_OP_STATUS_WORD, 0, &word);
        note("word", word);
        control(ZIV_UART_OP_FIFO_ENABLE, 0);
        note("fifo off", fifo_reg() & 1);
        // These operation numbers are not supported, and each must return the same status instead
        // of being ignored.
        for (uint32_t op : {6u, 7u, 9u, 10u, 12u, 19u, 43u}) note("op " + std::to_string(op), control(op));
    });
    EXPECT_EQ(got, (std::vector<std::string>{"tx mode 0x2",
                                             "tx mode 4 0x80000001",
                                             "rx off 0x0",
                                             "rx on 0x1",
                                             "rx path 0x30",
                                             "rx path ctl 0x7",
                                             "tx path 0xc0",
                                             "tx path ctl 0x20000f",
                                             "tx trigger 8 0x0",
                                             "previous 0xc",
                                             "field 0x2",
                                             "tx trigger 5 0x80000001",
                                             "tx trigger 16 0x80000001",
                                             "rx trigger 8 0x0",
                                             "previous 0x10",
                                             "field 0x1",
                                             "rx trigger 0 0x80000001",
                                             "rx trigger 20 0x80000001",
                                             "line 0x104",
                                             "line 0x100",
                                             "rts 0x0",
                                             "modem 0x11",
                                             "rts under flow control 0x80000006",
                                             "errors 0x15",
                                             "counts 0x3",
                                             "word 0x5a",
                                             "fifo off 0x0",
                                             "op 6 0x80000003",
                                             "op 7 0x80000003",
                                             "op 9 0x80000003",
                                             "op 10 0x80000003",
                                             "op 12 0x80000003",
                                             "op 19 0x80000003",
                                             "op 43 0x80000003"}));
}

TEST_F(Uart, DrainWaitsForTheTransmitInterruptUntilTheFifoIsEmpty) {
    static ziv_status_t timed_out, drained;
    static uint64_t drain_us;
    static uint32_t tx_interrupt;
    static size_t sent_when_drained;
    run([] {
        start();
        set_baud(115200);
        uint8_t bytes[10] = {};
        uint32_t n = 10;
        // Ten characters fit the FIFO, so the call returns at once and nearly the whole sending
        // time is left for the drains.
        transfer(ZIV_UART_XFER_TRANSMIT, bytes, &n);
        // The limit is given in 24 MHz ticks, so 2400 is 100 µs.
        timed_out = control(ZIV_UART_OP_DRAIN, 24 * 100);  // 100 µs: about one character
        uint64_t before = ziv_timebase_ticks();
        // Zero means no limit, not an immediate timeout: the call comes back after the FIFO has
        // emptied.
        drained = control(ZIV_UART_OP_DRAIN, 0);
        drain_us = ziv_timebase_ticks_to_us(ziv_timebase_ticks() - before);
        // Taken directly after the drain, before the last character can finish.
        sent_when_drained = g_model->host_take().size();
        // Drain uses the transmit interrupt for its wait and must switch it off again when it is
        // done.
        tx_interrupt = (control_reg() >> 13) & 1;
    });
    EXPECT_EQ(hex(timed_out), hex(ZIV_ST_TIMEOUT));
    EXPECT_EQ(hex(drained), "0x0");
    // Ten characters of 86.7 µs from the write; one shifted out before the
    // timed-out drain returned, the last leaves the FIFO at about 780 µs.
    EXPECT_GE(drain_us, 600u);
    // The first drain used about 100 of the 780 µs, so some 680 are left, in the middle of the two
    // limits.
    EXPECT_LE(drain_us, 800u);
    EXPECT_EQ(tx_interrupt, 0u);
    EXPECT_EQ(sent_when_drained, 9u);  // the last one is still shifting
}

TEST_F(Uart, HibernateAndResumeRestoreTheRegistersAcrossAPowerDown) {
    static std::vector<uint32_t> before, hibernated, after;
    static ziv_status_t fresh, resumed, stopped;
    static uint32_t taken;
    run([] {
        start();
        // Start alone leaves nothing to resume from; without an earlier hibernate the call must be
        // refused.
        fresh = control(ZIV_DEV_RESUME, 4);
        // The settings up to the snapshot move the registers away from their values after start,
        // so a resume that merely started the block again would not match.
        set_baud(1250000);
        control(ZIV_UART_OP_STOP_BITS, 2);
        control(ZIV_UART_OP_AUTO_FLOW, 1);
        control(ZIV_UART_OP_RECEIVE_CALLBACK, fn(on_receive));
        control(ZIV_UART_OP_ERROR_CALLBACK, fn(on_error));
        control(ZIV_UART_OP_TRANSMIT_TRIGGER, 8);
        // The same list in the same order is read after the resume; index 4 is the divisor and
        // index 5 the first fine register.
        for (uint64_t r : {kLineControl, kControl, kFifoControl, kModemControl, kDivisor, kFine0, kFine1})
            before.push_back(g_model->reg(r));
        // Sent after the snapshot and directly before hibernate, so characters are still waiting
        // when the block goes down.
        uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        taken = 8;
        transfer(ZIV_UART_XFER_TRANSMIT, bytes, &taken);
        control(ZIV_DEV_HIBERNATE, 4);
        // Read before the power goes, since the power-down loses what hibernate left in the
        // registers.
        hibernated = {control_reg(), static_cast<uint32_t>(g_model->read(0x10, 4) & 0x6)};
        g_model->power_off();
        resumed = control(ZIV_DEV_RESUME, 4);
        for (uint64_t r : {kLineControl, kControl, kFifoControl, kModemControl, kDivisor, kFine0, kFine1})
            after.push_back(g_model->reg(r));
        // Stop ends the device's active state, so a resume after it is refused although one
        // succeeded just before.
        control(ZIV_DEV_STOP);
        stopped = control(ZIV_DEV_RESUME, 4);
    });
    EXPECT_EQ(hex(fresh), hex(ZIV_ST_NOT_ACTIVE));
    EXPECT_EQ(hex(resumed), "0x0");
    EXPECT_EQ(hex(stopped), hex(ZIV_ST_NOT_ACTIVE));
    EXPECT_EQ(before, after);
    EXPECT_EQ(before[4], 1u | (6u << 16));
    EXPECT_EQ(before[5], 209100u);
    // Bits 11..14 and the receive mode cleared, the transmitter idle.
    EXPECT_EQ(hibernated[0] & ((0xFu << 11) | (3u << 2)), 0u);
    EXPECT_EQ(hex(hibernated[1]), "0x6");
    // The transmit FIFO was reset: only the character shifting went out.
    EXPECT_EQ(g_model->host_take().size(), 1u);
}

TEST_F(Uart, ResetWaitsForTheBlockAndStartsAgain) {
    static ziv_status_t status;
    static size_t reset_writes;
    run([] {
        start();
        // Sets a bit that start does not, so its absence afterwards proves the reset took place.
        control(ZIV_UART_OP_CONTROL_BIT5, 1);
        status = control(ZIV_UART_OP_RESET);
    });
    // Bit 20 is gone from the register by the end, so the model's write history is searched for
    // it. Exactly one such write is expected: the driver must wait for the block, not ask again.
    for (const auto& w : g_model->writes())
        if (w.first == kControl && (w.second & (1u << 20))) ++reset_writes;
    EXPECT_EQ(hex(status), "0x0");
    EXPECT_EQ(reset_writes, 1u);
    // The value is the same as after a plain start, so reset must run the start sequence again and
    // not leave the receiver off.
    EXPECT_EQ(hex(g_model->reg(kControl)), hex(1u << 2));  // loopback gone, receiver on again
    EXPECT_EQ(hex(g_model->reg(kFifoControl)), "0x1");
}

}  // namespace
