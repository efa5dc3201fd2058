// The baseband link and the "baseband" service against the baseband's UART
// peer on the board: a packet the hub queues wakes the peer (the wake
// message both ways), goes out, and the link lingers and then sleeps (the
// sleep message both ways); the peer's echo request is answered with the
// payload inverted and the peer's echo answer is kept for command 33; a
// silent peer lets the wake time out and the packet fail; the peer's wake
// line is answered after the answer delay; packets keep the quiet gap
// between them; a third packet with two unsent is refused but counted;
// without 'bbOn' the link stays in reset and commands are refused.
#include "alwayson/hub/baseband/baseband_service.h"
#include "alwayson/hub/baseband/uart_dma_transport.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "kernel/power/dev_pmgr.h"
#include "kernel/startup/patchbay.h"
#include "sim/board/wakrel_board.h"
#include "ziv/gpio.h"
#include "ziv/thread.h"
#include "ziv/uart.h"

// The patch record that the service's start() reads; the fixture writes it to say whether a
// baseband is present.
extern "C" volatile ziv_patch_record<uint32_t> _qel_patch_bbOn;

namespace {

using namespace hub_test;
using Frame = sim::BasebandPeer::Frame;

constexpr UartGpioTransport::Config kConfig = {&ZIV_dev_uart_1.base, 6, 5, 8, 2, 0};

constexpr int16_t kNoPin = -1;
constexpr unsigned kPresencePin = 20;  // a presence pin of the tests' own

// The whole stack from transport to service. Each member takes the address of the one before it,
// so the order of declaration is also the order of construction and must stay. zma is a plain
// QelService, enough for the lookup by name to succeed.
struct Objects {
    explicit Objects(int16_t pin = kNoPin) : service{&link, pin} {}
    UartDmaTransport transport{kConfig, &ZIV_shim0, &ZIV_shim0_rx1, &ZIV_shim0_tx1};
    MessageChannel channel{&transport, 1, 1500000, 1};
    UartLink link{&channel, 0};
    UartBasebandService service;
    QelService zma;
};

// Global because the test bodies are lambdas without captures that run as firmware code.
Objects* g;
QelServiceTableEntry* g_rows;

std::vector<uint8_t> payload_of(const Frame& f) { return f.payload; }
// Control frames have type 227 and their kind in the first payload byte: in these tests 0 is the
// wake message and 1 the sleep message.
bool is_control(const Frame& f, uint8_t kind) { return f.type == 227 && !f.payload.empty() && f.payload[0] == kind; }

class Baseband : public Hub {
protected:
    void SetUp() override { board_ = std::make_unique<sim::WakrelBoard>(h.board()); }
    // The board was built on top of the fixture's hub board, so it goes first, while that one
    // still exists.
    void TearDown() override { board_.reset(); }
    sim::BasebandPeer& peer() { return board_->baseband(); }
    // Brings the hub up with the two services, runs the body and lets `us` microseconds pass. A
    // null body just lets the hub run.
    void start(std::function<void()> body, uint64_t us, bool present = true, int16_t pin = kNoPin) {
        // New objects and rows for each start, so counters, pending replies and the link state
        // begin afresh.
        g = new Objects(pin);
        g_rows =
            new QelServiceTableEntry[2]{qel_row("baseband", kQelRowFramework, &g->service), qel_row("zma", 0, &g->zma)};
        run(
            g_rows, 2, body ? body : [] {}, us,
            [present] {
                // Set ahead of the services, as start() looks at it once and then either runs or
                // refuses.
                _qel_patch_bbOn.value = present ? 1 : 0;
                ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_0.base, ZIV_DEV_START, 0, nullptr);
                ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
            });
    }
    std::unique_ptr<sim::WakrelBoard> board_;
};

// Sends a command to the baseband service, which is row 0. `out` gets the bytes produced, or
// becomes empty when the command fails.
uint32_t command(uint32_t code, std::vector<uint8_t> in, std::vector<uint8_t>* out = nullptr) {
    static uint8_t buffer[64];
    uint64_t length = sizeof buffer;
    uint32_t status =
        Qel_service_command(&g_rows[0], code, qel_arg(in.data()), in.size(), qel_arg(buffer), qel_arg(&length), 0);
    if (out) out->assign(buffer, buffer + (status == 0 ? length : 0));
    return status;
}

TEST_F(Baseband, AQueuedPacketWakesThePeerGoesOutAndTheLinkSleepsAgain) {
    static std::vector<uint8_t> answer;
    static uint32_t second = 0;
    start(
        [] {
            // Both commands return before anything has reached the peer. They fill the two
            // transmit packets, and one wake serves both.
            EXPECT_EQ(command(0, {1, 2}), 0u);
            EXPECT_EQ(command(32, {64, 9}), 0u);  // a packet of type 64 right behind it
            // Time for the wake, both packets and the peer's echo answer, which command 33 then
            // finds.
            ZIV_scheduler_pause(100000);
            // The peer's echo answer is kept for command 33, once.
            EXPECT_EQ(command(33, {}, &answer), 0u);
            second = command(33, {});
        },
        120000);
    const auto& got = peer().received();
    // Wake message, echo, the packet of type 64, sleep message.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(is_control(got[0], 0));
    EXPECT_EQ(got[1].type, 0);
    EXPECT_EQ(payload_of(got[1]), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(got[2].type, 64);
    EXPECT_EQ(payload_of(got[2]), (std::vector<uint8_t>{9}));
    EXPECT_TRUE(is_control(got[3], 1));
    // The quiet gap on the line between packets.
    EXPECT_GE(got[1].first_us - got[0].last_us, 500u);
    EXPECT_GE(got[2].first_us - got[1].last_us, 500u);
    EXPECT_EQ(peer().events(),
              (std::vector<std::string>{"hub wake", "answer wake", "echo", "hub sleep", "answer sleep"}));
    EXPECT_EQ(g->link.state(), UartLink::kAsleep);
    EXPECT_EQ(g->link.counter(UartLink::kWakeAttempts), 1u);
    EXPECT_EQ(g->link.counter(UartLink::kSuccessfulWakes), 1u);
    // The payload {1, 2} inverted is {0xFE, 0xFD}, behind the four zero bytes of the prefix.
    EXPECT_EQ(answer, (std::vector<uint8_t>{0, 0, 0, 0, 0xFE, 0xFD}));
    // The first read emptied the store, so the second gets kQelNotReady.
    EXPECT_EQ(second, 0xE00002D8u);
}

TEST_F(Baseband, ThePeersWakeIsAnsweredAfterTheDelayAndItsEchoRequestAnswered) {
    start(nullptr, 5000);
    // Taken just before the peer raises its line, so the answer delay below is measured from the
    // request.
    const uint64_t raised = h.soc().clock().ticks_to_us(h.soc().clock().now());
    peer().wake_hub({Frame{0, 0, 0, {1, 2}}});
    // Long enough for the answer delay, the echo and the idle time-out with the sleep message.
    h.run_for(100000);
    const auto& got = peer().received();
    ASSERT_GE(got.size(), 3u);
    EXPECT_TRUE(is_control(got[0], 0));
    EXPECT_GE(got[0].first_us - raised, 2000u);
    EXPECT_EQ(got[1].type, 128);
    EXPECT_EQ(payload_of(got[1]), (std::vector<uint8_t>{0, 0, 0, 0, 0xFE, 0xFD}));
    EXPECT_TRUE(is_control(got[2], 1));
    EXPECT_GE(got[2].first_us - got[1].last_us, 45000u);  // the idle time-out after the last traffic
    EXPECT_EQ(g->link.counter(UartLink::kPeerWakes), 1u);
    EXPECT_EQ(g->link.state(), UartLink::kAsleep);
    // There is no "answer wake" here: the hub's wake message is itself the answer to the peer's
    // wake line.
    EXPECT_EQ(peer().events(), (std::vector<std::string>{"hub wake", "hub sleep", "answer sleep"}));
}

TEST_F(Baseband, ASilentPeerLetsTheWakeTimeOutAndThePacketFail) {
    peer().set_silent(true);
    // The command succeeds because queueing does. The failure comes later, when the wake times
    // out, and shows in the drop counter.
    start([] { EXPECT_EQ(command(0, {9}), 0u); }, 70000);
    EXPECT_EQ(g->link.state(), UartLink::kAsleep);
    EXPECT_EQ(g->link.counter(UartLink::kWakeAttempts), 1u);
    EXPECT_EQ(g->link.counter(UartLink::kWakeTimeouts), 1u);
    EXPECT_EQ(g->link.counter(UartLink::kDrops), 1u);
    // The echo itself never went out, as the link waits for the peer's wake answer before it sends
    // data.
    ASSERT_EQ(peer().received().size(), 1u);  // the wake message only
    EXPECT_TRUE(is_control(peer().received()[0], 0));
}

TEST_F(Baseband, WithRetriesTheWakeIsTriedAgainBeforeThePacketIsDropped) {
    peer().set_silent(true);
    start(
        [] {
            uint32_t retries = 1;
            // One retry means two attempts in all, hence two time-outs but a single dropped
            // packet. The run is longer than in the test before to make room for both.
            EXPECT_EQ(Qel_service_set_property(&g_rows[0], 212, &retries, 4, 0), 0u);
            EXPECT_EQ(command(0, {9}), 0u);
        },
        120000);
    EXPECT_EQ(g->link.counter(UartLink::kWakeAttempts), 2u);
    EXPECT_EQ(g->link.counter(UartLink::kWakeTimeouts), 2u);
    EXPECT_EQ(g->link.counter(UartLink::kDrops), 1u);
    EXPECT_EQ(peer().received().size(), 2u);  // two wake messages
    EXPECT_EQ(g->link.state(), UartLink::kAsleep);
}

TEST_F(Baseband, ThePresencePinQuiescesTheLinkAndLetsItGo) {
    static uint32_t refused;
    // High before the start, so that the service finds the baseband present and the link out of
    // reset.
    board_->always_on_gpio().set_input(kPresencePin, true);
    start(
        [] {
            uint32_t on = 1;
            // Refused with kQelNotPermitted, since the service was built with a pin.
            refused = Qel_service_set_property(&g_rows[0], 209, &on, 4, 0);  // the pin decides here
        },
        3000, true, int16_t(kPresencePin));
    EXPECT_FALSE(g->link.inReset());
    board_->always_on_gpio().set_input(kPresencePin, false);
    // The pin change is handled on the run loop, so the hub must run before the link state can be
    // checked.
    h.run_for(2000);
    EXPECT_TRUE(g->link.inReset());
    EXPECT_EQ(g->service.statistics().quiesces, 1u);
    board_->always_on_gpio().set_input(kPresencePin, true);
    h.run_for(2000);
    EXPECT_FALSE(g->link.inReset());
    // Still 1: raising the pin ends the reset, and just entering it is counted.
    EXPECT_EQ(g->service.statistics().quiesces, 1u);
    EXPECT_NE(refused, 0u);
}

TEST_F(Baseband, AThirdPacketWithTwoUnsentIsRefusedButCounted) {
    static uint32_t third;
    // A peer that does not answer keeps the first two packets waiting. The run of 2000 us ends
    // before their wake times out.
    peer().set_silent(true);
    start(
        [] {
            command(0, {1});
            command(0, {2});
            third = command(0, {3});
        },
        2000);
    // kQelBusy, as both transmit packets are taken. The counters below still reach 3, all in class
    // 0, because echo has type 0.
    EXPECT_EQ(third, 0xE00002D5u);
    EXPECT_EQ(g->service.statistics().sent, 3u);
    EXPECT_EQ(g->service.statistics().sentByClass[0], 3u);
}

TEST_F(Baseband, WithoutThePatchTheLinkStaysInResetAndCommandsAreRefused) {
    static uint32_t status;
    // The patch value 0 makes start() put the link in reset and return kQelNoDevice.
    start([] { status = command(0, {1}); }, 2000, false);
    EXPECT_TRUE(g->link.inReset());
    EXPECT_NE(status, 0u);
    EXPECT_FALSE(board_->always_on_gpio().pad_level(5));  // line 1 held low
    EXPECT_TRUE(peer().received().empty());
}

TEST_F(Baseband, PropertiesAnswerAndRefuseAsTheyShould) {
    static std::vector<uint32_t> answers;
    // The vector is static and would keep its values if the test ran more than once in a process.
    answers.clear();
    start(
        [] {
            uint8_t buffer[12];
            uint64_t length = sizeof buffer;
            // Twelve bytes pass the service's own size check, so this refusal comes from the link.
            // The next call offers 8 and is refused by the service itself.
            answers.push_back(Qel_service_get_property(&g_rows[0], 65, buffer, &length, 0));
            length = 8;
            answers.push_back(Qel_service_get_property(&g_rows[0], 65, buffer, &length, 0));
            answers.push_back(Qel_service_set_property(&g_rows[0], 65, buffer, 12, 0));
            uint32_t retries = 3;
            answers.push_back(Qel_service_set_property(&g_rows[0], 212, &retries, 4, 0));
            uint32_t value = 0;
            // The length is an in and out value that the calls may change, so it is set again
            // before each new read.
            length = 4;
            Qel_service_get_property(&g_rows[0], 212, &value, &length, 0);
            answers.push_back(value);
            // Two bytes are too few for a 32-bit value; the 3 written above stays in force.
            answers.push_back(Qel_service_set_property(&g_rows[0], 212, &retries, 2, 0));
            uint8_t long_payload[33] = {};
            // One refusal for length: 33 bytes are more than the link's wake payload can hold.
            answers.push_back(Qel_service_set_property(&g_rows[0], 210, long_payload, 33, 0));
            BasebandStatistics stats;
            length = sizeof stats;
            answers.push_back(Qel_service_get_property(&g_rows[0], 208, &stats, &length, 0));
            // The produced length must be the full size of the packed statistics record, 88 bytes.
            answers.push_back(uint32_t(length));
        },
        2000);
    EXPECT_EQ(answers,
              (std::vector<uint32_t>{0xE00002C2, 0xE00002C2, 0xE00002C2, 0, 3, 0xE00002C2, 0xE00002C2, 0, 88}));
}

}  // namespace
