// DMA shim interrupts against the shim model: the one-shot watermark
// callback that transfers re-arm (a receive stream and a transmit stream
// at the line rate), the timeout callback, hibernate and resume, the
// unavailable stop and the other stops of the driver.
#include "dev/intc.h"
#include "shim/tests/shim_fixture.h"

namespace shim_test {
namespace {

using chip_test::g_log;
using chip_test::note;
using sim::DmaShim;
using ziv_test::hex;

// Channel n is bit n of an enable word, so channel 1 is 0x2; the resume test finds channel 15 at
// 1u << 15 in the same way.
constexpr uint32_t kRx1Bit = 1u << 1;

using ShimInterrupt = Fixture;

// ---- receive: the callback takes what has arrived ----

std::vector<uint8_t> g_received;
// Shared by take_rx1, refill_tx1 and on_timeout. It outlives a test, so a test that checks the
// count must zero it before its body runs.
int g_calls;

// Stands in for a driver's receive callback: it drains the FIFO into g_received. The first call
// notes the enable bit and the level before its read, because the read arms the interrupt again
// and lowers the level; noted afterwards, neither would show the one-shot state.
void take_rx1(void*) {
    if (++g_calls == 1)
        note("first call: enabled " + std::to_string(shim().enables(0, DmaShim::kWatermarkKind, kRx) & kRx1Bit) +
             ", level " + std::to_string(shim().channel_register(kRx, 1, DmaShim::kLevel)));
    uint8_t buffer[64];
    // In and out: the room in the buffer goes in, the number of bytes taken comes back. Only that
    // many are appended below.
    uint32_t length = sizeof buffer;
    transfer(ZIV_shim0_rx1, ZIV_SHIM_READ, buffer, &length);
    g_received.insert(g_received.end(), buffer, buffer + length);
}

// The body only queues the 40 bytes and returns; the callbacks run while simulated time goes on.
// At 160 ticks a byte the bytes need about 267 us of the 1000 given.
TEST_F(ShimInterrupt, WatermarkCallbackIsOneShotAndEachReadArmsItAgain) {
    g_received.clear();
    g_calls = 0;
    run(
        [] {
            start_always_on();
            // The watermark is lowered to 8 before the callback is set and before a byte arrives,
            // so the first call already comes at level 8.
            control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_WATERMARK, 8);
            control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_CALLBACK, fn(take_rx1));
            shim().peripheral_send(1, counting_bytes(40));
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"first call: enabled 0, level 8"}));
    // Each call finds 8 bytes and takes them all: 40 / 8 = 5. Without the arming by each read the
    // count would stay at 1.
    EXPECT_EQ(g_calls, 5);
    EXPECT_EQ(g_received, counting_bytes(40));
    EXPECT_EQ(model.enables(0, DmaShim::kWatermarkKind, kRx) & kRx1Bit, kRx1Bit);  // armed for more
    EXPECT_EQ(model.underflows(), 0u);
}

// ---- transmit: the callback refills the FIFO until the message is out ----

std::vector<uint8_t> g_message;
// Offset in g_message of the first byte the FIFO has not yet accepted. It moves by what a transfer
// reports, not by what was asked for.
size_t g_sent;

// Offers the whole rest of the message each time and lets the transfer cut length down to what
// fits. Once the last byte is in the FIFO the callback is removed; left armed, it would be called
// again as the FIFO drains, with nothing to send, and the count of calls would no longer be 7.
void refill_tx1(void*) {
    ++g_calls;
    uint32_t length = static_cast<uint32_t>(g_message.size() - g_sent);
    transfer(ZIV_shim0_tx1, ZIV_SHIM_WRITE, g_message.data() + g_sent, &length);
    g_sent += length;
    if (g_sent == g_message.size()) control(ZIV_shim0_tx1, ZIV_SHIM_OP_REMOVE_CALLBACK);
}

TEST_F(ShimInterrupt, TransmitStreamLeavesAtTheLineRate) {
    g_message = counting_bytes(1000, 7);
    g_sent = 0;
    g_calls = 0;
    // 1000 bytes at 160 ticks (1,500,000 baud) take 6667 us.
    run(
        [] {
            start_always_on();
            control(ZIV_shim0_tx1, ZIV_SHIM_OP_SET_WATERMARK, 0x80);
            control(ZIV_shim0_tx1, ZIV_SHIM_OP_SET_CALLBACK, fn(refill_tx1));
        },
        6000);
    // After 6000 of the 6667 us about 900 bytes have left. The two bounds bracket that, so a
    // stream that runs too fast fails as well as one that stalls between refills.
    EXPECT_LT(model.peripheral_received(1).size(), 1000u);
    EXPECT_GT(model.peripheral_received(1).size(), 800u);
    h.run_for(1000);
    EXPECT_EQ(model.peripheral_received(1), g_message);
    // The first call writes 256 bytes and six more bring up to 128 each: 256 + 5 * 128 = 896, and
    // the seventh carries the last 104.
    EXPECT_EQ(g_calls, 7);  // 256 at once, then 128 whenever half the FIFO is free
    EXPECT_EQ(model.overflows(), 0u);
    // Removing the callback also withdraws the channel's own interrupt request, so the emptied
    // FIFO asks for nothing more.
    EXPECT_EQ(model.channel_register(kTx, 1, DmaShim::kInterruptRequest), 0u);
}

// ---- timeout ----

void on_timeout(void*) {
    // The count doubles as the switch: call 1 returns without reading, so the channel stays timed
    // out, and later calls drain the FIFO.
    ++g_calls;
    uint32_t level = shim().channel_register(kRx, 1, DmaShim::kLevel);
    note("timeout " + std::to_string(g_calls) + ": level " + std::to_string(level));
    if (g_calls < 2) return;  // the first call leaves the bytes waiting
    uint8_t buffer[16];
    uint32_t length = sizeof buffer;
    transfer(ZIV_shim0_rx1, ZIV_SHIM_READ, buffer, &length);
}

// Each of the three ways to set the callback is tried: before a timeout, while one stands, and
// with an empty FIFO. Twenty byte times are about 133 us, so each pause of 1000 us is long enough
// for a second call to show if the callback were not one-shot.
TEST_F(ShimInterrupt, TimeoutCallbackIsOneShotUntilSetAgain) {
    g_calls = 0;
    run(
        [] {
            ZIV_shim0_rx1.timeout = 20;  // byte times without an arrival or a read
            start_always_on();
            control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_TIMEOUT_CALLBACK, fn(on_timeout));
            shim().peripheral_send(1, counting_bytes(3));
            ZIV_scheduler_pause(1000);
            note("later: calls " + std::to_string(g_calls));
            // The three bytes left by call 1 still wait, so setting the callback fires it at once;
            // call 2 reads them. The next set then finds an empty FIFO and stays quiet until
            // another byte arrives and times out as call 3.
            control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_TIMEOUT_CALLBACK, fn(on_timeout));  // still timed out
            control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_TIMEOUT_CALLBACK, fn(on_timeout));  // read: nothing waits
            note("after reading: calls " + std::to_string(g_calls));
            shim().peripheral_send(1, counting_bytes(1));
            ZIV_scheduler_pause(1000);
            control(ZIV_shim0_rx1, ZIV_SHIM_OP_REMOVE_TIMEOUT_CALLBACK);
            note(std::string("removed: ") + (ZIV_shim0_rx1.timeout_callback ? "set" : "none") + ", enabled " +
                 std::to_string(shim().enables(0, DmaShim::kTimeoutKind, kRx) & kRx1Bit));
        },
        3000);
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"timeout 1: level 3", "later: calls 1", "timeout 2: level 3",
                                        "after reading: calls 2", "timeout 3: level 1", "removed: none, enabled 0"}));
    EXPECT_EQ(model.channel_register(kRx, 1, DmaShim::kTimeout), 0x105u);  // 20 = 5 << 2
}

// ---- hibernate and resume ----

TEST_F(ShimInterrupt, ResumeResetsTheBlocksAndReprogramsTheChannelsWithTheirCallbacks) {
    // One channel gets a watermark callback and another a timeout callback, so the checks after
    // resume can tell whether each kind came back on its own channel and nowhere else.
    run([] {
        start_always_on();
        control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_CALLBACK, fn(take_rx1));
        control(ZIV_shim0_rx15, ZIV_SHIM_OP_SET_TIMEOUT_CALLBACK, fn(on_timeout));
        control(ZIV_shim0, ZIV_DEV_HIBERNATE);
        sim::WrapperIntc& intc = chip_test::board().intc();
        note("hibernated: run " + std::to_string(shim().channel_register(kRx, 1, DmaShim::kRun)) +
             std::to_string(shim().channel_register(kRx, 15, DmaShim::kRun)) +
             std::to_string(shim().channel_register(kTx, 1, DmaShim::kRun)) + ", lines masked " +
             std::to_string(intc.line_masked(kCompletionLine)) + std::to_string(intc.line_masked(kTimeoutLine)) +
             std::to_string(intc.line_masked(kUnavailableLine)));
        // Stands for the power loss between hibernate and resume; the registers checked at the end
        // have to come from the driver's reprogramming.
        shim().power_off();
        // What other processors left in the blocks reset with ours.
        for (uint64_t block : {1u, 2u}) ZIV_reg_write32(kControllerWindow + 0x1100 + block * 0x100 + 0x10, 0x1FFFF);
        control(ZIV_shim0, ZIV_DEV_RESUME);
        note("resumed: lines masked " + std::to_string(intc.line_masked(kCompletionLine)) +
             std::to_string(intc.line_masked(kTimeoutLine)) + std::to_string(intc.line_masked(kUnavailableLine)));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{"hibernated: run 000, lines masked 111", "resumed: lines masked 000"}));
    EXPECT_EQ(model.channel_register(kRx, 15, DmaShim::kPlacement), 0x960u << 16 | 0x660);
    EXPECT_EQ(model.channel_register(kRx, 15, DmaShim::kConfiguration), 0x21u);
    for (auto [direction, index] : {std::pair{kTx, 1u}, {kRx, 1u}, {kRx, 15u}})
        EXPECT_EQ(model.channel_register(direction, index, DmaShim::kRun), 1u) << index;
    // Compared as whole words: only rx1 had a watermark callback and, below, only rx15 a timeout
    // callback, so a bit for another channel is an error too.
    EXPECT_EQ(model.enables(0, DmaShim::kWatermarkKind, kRx), kRx1Bit);
    EXPECT_EQ(model.channel_register(kRx, 1, DmaShim::kInterruptRequest), 1u);
    EXPECT_EQ(model.enables(0, DmaShim::kTimeoutKind, kRx), 1u << 15);
    // The bits written to blocks 1 and 2 after the power loss must be gone, which shows that
    // resume resets these blocks and not just block 0.
    for (unsigned block : {1u, 2u}) EXPECT_EQ(model.enables(block, DmaShim::kWatermarkKind, kTx), 0u) << block;
}

// ---- status bits nobody owns ----

// Makes a channel of the model ask for its watermark interrupt by writing
// its registers directly: no driver record stands behind it.
void make_model_channel_pending(uint64_t window) {
    // A receive channel asks when its level reaches the watermark, so a watermark of 0 makes it
    // pending with an empty FIFO. Run is written last, when the other settings are in place.
    ZIV_reg_write32(window + DmaShim::kReceiveSet + DmaShim::kPlacement, 0x10u << 16);
    ZIV_reg_write32(window + DmaShim::kReceiveSet + DmaShim::kWatermark, 0);
    ZIV_reg_write32(window + DmaShim::kReceiveSet + DmaShim::kInterruptRequest, 1);
    ZIV_reg_write32(window + DmaShim::kReceiveSet + DmaShim::kRun, 1);
}

// A bit at or above the controller's channel count would keep the status
// loop going for ever, and a bit of a channel never started has nobody to
// call: both are switched off and the handler returns.
TEST_F(ShimInterrupt, StatusOfChannelsNotEnteredIsSwitchedOffWithoutACall) {
    // The controller has 16 channels, 0 to 15: index 16 is the first one past the end, while 5 is
    // in range but has no started record.
    static constexpr uint64_t kSixteen = 0x24AA20000ull, kFive = 0x24AA30000ull;
    model.attach_channels(h.soc().bus(), kSixteen, 16);
    model.attach_channels(h.soc().bus(), kFive, 5);
    run(
        [] {
            start_always_on();
            ZIV_reg_write32(kControllerWindow + 0x1100 + 0x14, (1u << 16) | (1u << 5));  // watermark enable, receive
            make_model_channel_pending(kSixteen);
            make_model_channel_pending(kFive);
            // Takes the pending interrupt here, so the note below sees what the handler left. If
            // the status loop did not end, the note would never be written.
            ziv_cpu_poll_interrupts();
            note("enables " + hex(shim().enables(0, DmaShim::kWatermarkKind, kRx)) + ", line " +
                 std::to_string(chip_test::board().intc().line_masked(kCompletionLine)));
        },
        100);
    EXPECT_EQ(g_log, (std::vector<std::string>{"enables 0x0, line 0"}));
}

// ---- stops ----

// The unavailable enable (block 0, 0x50 transmit / 0x54 receive) is the
// model's: the driver switches unavailable interrupts off at reset, so a
// test switches them on to see the stop.
void enable_unavailable() {
    // 0x1FFFF sets bits 0 to 16. Call this after ZIV_DEV_START, whose reset would clear the
    // enables again.
    ZIV_reg_write32(kControllerWindow + 0x1100 + 0x50, 0x1FFFF);
    ZIV_reg_write32(kControllerWindow + 0x1100 + 0x54, 0x1FFFF);
}

struct UnavailableCase {
    std::vector<std::pair<Dir, unsigned>> channels;
    const char* message;
};
// The thread body is a lambda without captures, so the current case reaches it through this
// global, set before each run.
const UnavailableCase* g_unavailable;

// Transmit is looked at before receive, and within a direction the highest channel is named: rx 15
// with tx 3 reports tx 3, although 15 is higher. A stop halts the kernel, so each case gets a
// harness and a model of its own.
TEST_F(ShimInterrupt, UnavailableStopsWithTheHighestChannelOfTheFirstDirectionSet) {
    static const UnavailableCase kCases[] = {
        {{{kTx, 1}}, "ShimUnavl:0,tx,1"},
        {{{kRx, 15}}, "ShimUnavl:0,rx,15"},
        {{{kRx, 1}, {kRx, 15}}, "ShimUnavl:0,rx,15"},
        {{{kRx, 15}, {kTx, 3}}, "ShimUnavl:0,tx,3"},
    };
    for (const UnavailableCase& c : kCases) {
        g_unavailable = &c;
        ziv_test::KernelHarness local;
        DmaShim local_model(local.soc().clock(), local.board().intc());
        local_model.attach_controller(local.soc().bus(), kControllerWindow);
        g_shim = &local_model;
        local.run_as_thread([] {
            control(ZIV_shim0, ZIV_DEV_START);
            enable_unavailable();
            for (auto [direction, index] : g_unavailable->channels) shim().set_unavailable(direction, index);
            ziv_cpu_poll_interrupts();
        });
        EXPECT_TRUE(local.halted()) << c.message;
        EXPECT_EQ(local.halt_reason(), ZIV_HALT_ABORT) << c.message;
        EXPECT_NE(local.halt_message().find(c.message), std::string::npos) << local.halt_message();
        // Point back to the fixture's model before local_model goes out of scope at the end of
        // this pass.
        g_shim = &model;
    }
}

// Raises the interrupt line through the interrupt controller while no channel has a status bit, so
// the handler finds no direction or index and reports "unknown" and -1.
TEST_F(ShimInterrupt, UnavailableWithNothingSetStopsAsUnknown) {
    std::string message = run_to_stop([] {
        control(ZIV_shim0, ZIV_DEV_START);
        _ziv_device* icu = ZIV_dev_wrapper_icu;
        constexpr uint32_t kLine = ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, kUnavailableLine);
        ZIV_DEVICE_METHOD(icu, ZIV_INTC_CONFIGURE, ziv_intc_configure_t)
        (icu, kLine, ZIV_INTC_OPT_CLEAR_BEFORE_HANDLING);
        ZIV_DEVICE_METHOD(icu, ZIV_INTC_RAISE, ziv_intc_raise_t)(icu, kLine);
        ziv_cpu_poll_interrupts();
    });
    EXPECT_NE(message.find("ShimUnavl:0,unknown,-1"), std::string::npos) << message;
}

// Setting the callback through the driver enables the interrupt; clearing the field directly
// leaves it enabled with nobody to call. The handler's check then stops the kernel.
void forget_callback_and_fire() {
    start_always_on();
    control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_CALLBACK, fn(take_rx1));
    ZIV_shim0_rx1.callback = nullptr;
    control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_WATERMARK, 0);  // pending at once
}

// The same for the timeout: one byte followed by silence runs out after 4 byte times, about 27 us,
// well inside the pause.
void forget_timeout_callback_and_wait() {
    ZIV_shim0_rx1.timeout = 4;
    start_always_on();
    control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_TIMEOUT_CALLBACK, fn(on_timeout));
    ZIV_shim0_rx1.timeout_callback = nullptr;
    shim().peripheral_send(1, counting_bytes(1));
    ZIV_scheduler_pause(500);
}

void channel_beyond_the_controller() {
    control(ZIV_shim0, ZIV_DEV_START);
    static ZIV_dev_shim_channel channel;
    channel = spare_channel(ZIV_SHIM_RECEIVE, 4, 0x40);
    // One past the last valid index. The stop prints index and count in hexadecimal, hence "10,
    // 10".
    channel.index = 16;
    start(channel);
}

// The last four cases start nothing beforehand, so they stop at the check that the registers are
// mapped, either the channel's own or its controller's.
TEST_F(ShimInterrupt, StopsOfTheDriver) {
    struct Case {
        void (*body)();
        const char* text;
    };
    static const Case kCases[] = {
        {forget_callback_and_fire, "dev_shim:"},
        {forget_callback_and_fire, "channel->callback != NULL"},
        {forget_timeout_callback_and_wait, "channel->timeout_callback != NULL"},
        {channel_beyond_the_controller, "index < n_channels, 10, 10"},
        {[] { control(ZIV_shim0_rx1, ZIV_SHIM_OP_LEVEL, 0x1000); }, "\t(handle)->rdi_mapped"},
        {[] { control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_CALLBACK, fn(take_rx1)); }, "((instance->parent))->rdi_mapped"},
        {[] { start(ZIV_shim0_rx1); }, "((instance->parent))->rdi_mapped"},  // the controller is not started
        {[] { control(ZIV_shim0, ZIV_DEV_RESUME); }, "((handle))->rdi_mapped"},
    };
    for (const Case& c : kCases) {
        ziv_test::KernelHarness local;
        DmaShim local_model(local.soc().clock(), local.board().intc());
        local_model.attach_controller(local.soc().bus(), kControllerWindow);
        local_model.attach_channels(local.soc().bus(), kSerialWindow, 1);
        local_model.attach_channels(local.soc().bus(), kStreamWindow, 15);
        local_model.attach_channels(local.soc().bus(), kSpareWindow, kSpareIndex);
        g_shim = &local_model;
        static void (*body)();
        // Assigned apart from the declaration: an initializer on a static runs only once, and each
        // later case would repeat the first body.
        body = c.body;
        local.run_as_thread([] { body(); }, 1000);
        EXPECT_TRUE(local.halted()) << c.text;
        EXPECT_NE(local.halt_message().find(c.text), std::string::npos) << local.halt_message();
        g_shim = &model;
    }
}

}  // namespace
}  // namespace shim_test
