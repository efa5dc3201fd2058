// "ttw" and its link against the touch controller on the board's third
// UART: the controller's announcement is answered with the request for its
// information; taps in the twelve regions become command 5 {56, region <<
// 16} (counted by the service's dictionary), pen positions and the touch
// status become events with y flipped; the device state goes to the host
// and to the controller; bad frames are skipped and every third resets the
// link; an unanswered frame is sent three times and fails with status 8;
// sequence numbers wrap from 63 to 0; the wireless relay carries bytes
// both ways and refuses more than 16.
#include "alwayson/hub/baseband/message_channel.h"
#include "alwayson/hub/serial/serial_transport.h"
#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/hub/touch/touch_service.h"
#include "sim/board/wakrel_board.h"
#include "ziv/gpio.h"
#include "ziv/thread.h"
#include "ziv/uart.h"

namespace {

using namespace hub_test;
using CFrame = sim::TouchController::Frame;

constexpr UartGpioTransport::Config kConfig = {&ZIV_dev_uart_2.base, 8, 7, 8, 0, 0};

// Records what reaches it as a request.
class Peer : public QelService {
public:
    std::vector<std::vector<uint8_t>> requests;
    // Copies the bytes, so the test can compare them after the run, and accepts every request with
    // status 0.
    uint32_t request(uint32_t, const void* in, uint64_t length, uint64_t, void*) override {
        auto* b = static_cast<const uint8_t*>(in);
        requests.emplace_back(b, b + length);
        return 0;
    }
};

// The order of the members matters: each layer takes the address of one declared above it, so they
// are built from the serial line up to the service and destroyed the other way round.
struct Objects {
    SerialByteChannel serial{&ZIV_dev_uart_2.base};
    SerialChannelTransport transport{kConfig, &serial};
    MessageChannel channel{&transport, 2, 1000000, 1};
    TouchLink link{&channel, 7};
    RadezTouchService service{&link};
    Peer zma, wireless;
};

struct Event {
    uint32_t flags;
    std::vector<uint8_t> payload;
};

// File-wide, so that lambdas without captures and the data callback can reach them.
Objects* g;
QelServiceTableEntry* g_rows;
std::vector<Event> g_events;
int g_owner;

// The data follow the record's header; an event's flags carry 0x80.
void keep(void*, QelServiceTableEntry*, const QelRecordHeader* header, uint32_t headerLength, const void* data,
          uint64_t length, uint32_t flags) {
    // Records of other types are passed over. length counts the header too, so a shorter record
    // has no payload, and b + headerLength would lie past its end.
    if (header->type != kQelEventType || length < headerLength) return;
    auto* b = static_cast<const uint8_t*>(data);
    // Without 0x80 the flags can be compared with the service's own: a plain event reads as 0.
    g_events.push_back({flags & ~0x80u, std::vector<uint8_t>(b + headerLength, b + length)});
}

class Touch : public Hub {
protected:
    void SetUp() override {
        // Built before the hub runs, so a test can set the controller up first, as the one with
        // set_silent does.
        board_ = std::make_unique<sim::WakrelBoard>(h.board());
        // The list is shared by all tests here, so events of an earlier one would be counted
        // again.
        g_events.clear();
    }
    void TearDown() override { board_.reset(); }
    sim::TouchController& controller() { return board_->touch(); }
    // Runs body inside the hub once the link is up. us is the length of the whole run, so it must
    // cover the 6000 us pause here and the pauses in body.
    void start(std::function<void()> body, uint64_t us) {
        // Made anew for each start and still there after run(), when the tests read the link's and
        // the service's state.
        g = new Objects;
        // The order is relied on: the tests command row 0 and name row 1 ("zma") or row 2
        // ("wireless_chrg") as the sender of a request.
        g_rows = new QelServiceTableEntry[3]{qel_row("ttw", 0, &g->service), qel_row("zma", 0, &g->zma),
                                             qel_row("wireless_chrg", 0, &g->wireless)};
        run(
            g_rows, 3,
            [body] {
                Qel_service_register_data_callback(&g_rows[0], keep, &g_owner, 1);
                ZIV_scheduler_pause(6000);  // the channel opens 5 ms after init
                if (body) body();
            },
            us, [] { ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_0.base, ZIV_DEV_START, 0, nullptr); });
    }
    std::unique_ptr<sim::WakrelBoard> board_;
};

// Many cases sit on both sides of an edge: at the top, x 9361 is still region 0 and 9362 is region
// 1, 23405 is region 1 and 23406 region 2. Below, y 4369 begins the next band, where the columns
// split elsewhere, at 4680 and 4681. The last case shows that region 11 reaches the largest
// coordinates.
TEST(TouchRegions, TapsFallInTheFirstRegionThatHoldsThem) {
    struct Case {
        uint16_t x, y;
        int region;
    } cases[] = {
        {0, 0, 0},       {9361, 4368, 0},  {9362, 0, 1},       {23405, 0, 1},      {23406, 0, 2},
        {4680, 4369, 3}, {4681, 4369, 4},  {9362, 28398, 5},   {23406, 5000, 6},   {28087, 5000, 7},
        {100, 30000, 8}, {9362, 28399, 9}, {23405, 30583, 10}, {23406, 28399, 11}, {65535, 65535, 11},
    };
    for (const Case& c : cases) EXPECT_EQ(RadezTouchService::regionOf(c.x, c.y), c.region) << c.x << "," << c.y;
}

TEST_F(Touch, TheAnnouncementIsAnsweredWithTheInformationRequest) {
    start(
        [this] {
            controller().announce();
            ZIV_scheduler_pause(5000);
        },
        20000);
    // Exactly one frame: the request is not sent again, which fits with nothing being in flight at
    // the end.
    ASSERT_EQ(controller().received().size(), 1u);
    const CFrame& f = controller().received()[0];
    EXPECT_EQ(f.channel, 0);
    EXPECT_EQ(f.kind, 2);
    EXPECT_EQ(f.payload, (std::vector<uint8_t>{2}));
    ASSERT_EQ(g->link.infoLength(), 32u);
    EXPECT_EQ(g->link.info()[0], sim::TouchController::kInfoFirst);
    EXPECT_FALSE(g->link.inFlight());
}

TEST_F(Touch, TapsInRegionsArePassedToTheDictionaryAndPensAndStatusBecomeEvents) {
    start(
        [this] {
            // The service flips y as 32768 - y: 32768 becomes 0 and 2768 becomes 30000.
            controller().tap(9362, 32768);  // y' = 0: region 1
            controller().tap(100, 2768);    // y' = 30000: region 8
            controller().pen(1000, 2768);
            controller().status();
            ZIV_scheduler_pause(5000);
            // One pen call counts once, although it leads to two events, the press and the
            // release.
            EXPECT_EQ(g->service.counter(RadezTouchService::kPens), 1u);
        },
        20000);
    ASSERT_EQ(g->service.dictionary().count(), 2u);
    EXPECT_EQ(g->service.dictionary().entry(0).key, 56);
    // The region stands in the upper half of the value: region 1 gives 0x10000 and region 8 gives
    // 0x80000.
    EXPECT_EQ(g->service.dictionary().entry(0).value, 1u << 16);
    EXPECT_EQ(g->service.dictionary().entry(1).value, 8u << 16);
    // Two from the pen and one from the status; the taps went to the dictionary and add none.
    ASSERT_EQ(g_events.size(), 3u);
    // Coordinates are little-endian: E8 03 is 0x03E8 = 1000 and 30 75 is 0x7530 = 30000. The byte
    // after 0x92 is 1 for the press and 0 for the release.
    EXPECT_EQ(g_events[0].payload, (std::vector<uint8_t>{0x92, 1, 0xE8, 0x03, 0x30, 0x75}));  // x 1000, y' 30000
    EXPECT_EQ(g_events[1].payload, (std::vector<uint8_t>{0x92, 0, 0xE8, 0x03, 0x30, 0x75}));
    EXPECT_EQ(g_events[2].payload, (std::vector<uint8_t>{0x93, 1}));
    EXPECT_EQ(g_events[0].flags, RadezTouchService::kEventFlags);
}

TEST_F(Touch, TheDeviceStateGoesToTheHostAndToTheController) {
    start(
        [] {
            // Property 209 takes two 64-bit words, a kind and a value. Kind 0 carries the device
            // state; kind 1 is refused below.
            uint64_t kindValue[2] = {0, 1};
            EXPECT_EQ(Qel_service_set_property(&g_rows[0], 209, kindValue, 16, 0), 0u);
            ZIV_scheduler_pause(3000);
            uint8_t zma[3] = {5, 0, 2};  // active: still state 1, nothing new
            // The last argument names the row that sends the request, and the service goes by it:
            // the same bytes with sender 0 are refused at the end of this body.
            EXPECT_EQ(Qel_service_request(&g_rows[0], 0, zma, 3, qel_arg(&g_rows[1])), 0u);
            uint8_t still[3] = {3, 0, 2};  // state 0
            EXPECT_EQ(Qel_service_request(&g_rows[0], 0, still, 3, qel_arg(&g_rows[1])), 0u);
            ZIV_scheduler_pause(3000);
            uint64_t other[2] = {1, 0};
            EXPECT_EQ(Qel_service_set_property(&g_rows[0], 209, other, 16, 0), 0xE00002C7u);
            EXPECT_EQ(Qel_service_request(&g_rows[0], 0, still, 3, 0), 0xE00002C7u);  // not from "zma"
        },
        20000);
    // Three accepted calls but two events, since the "active" request repeats state 1. The refused
    // calls add nothing either.
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].payload, (std::vector<uint8_t>{0xD0, 1}));
    EXPECT_EQ(g_events[0].flags, 0u);
    EXPECT_EQ(g_events[1].payload, (std::vector<uint8_t>{0xD0, 0}));
    ASSERT_EQ(controller().received().size(), 2u);
    // The controller gets the same state as the host, but behind a 3 where the host's event has
    // 0xD0.
    EXPECT_EQ(controller().received()[0].payload, (std::vector<uint8_t>{3, 1}));
    EXPECT_EQ(controller().received()[1].payload, (std::vector<uint8_t>{3, 0}));
    EXPECT_EQ(controller().received()[0].channel, 1);
}

TEST_F(Touch, ThreeBadFramesResetTheLinkOnceAndItServesAgain) {
    start(
        [this] {
            std::vector<uint8_t> bad = sim::TouchController::frame_bytes({1, 0, 0, 1, 0, {1, 0, 1, 0, 1}, 0});
            // Byte 5 is the last of the six header bytes, so one flipped bit keeps the header from
            // summing to 0 and the frame is refused.
            bad[5] ^= 0x40;
            for (int i = 0; i < 3; ++i) controller().send_raw(bad);
            ZIV_scheduler_pause(2000);
            // Read after the reset: the count of bad frames keeps its 3 and is not cleared along
            // with the link.
            EXPECT_EQ(g->link.counter(TouchLink::kBadFrames), 3u);
            EXPECT_EQ(g->link.counter(TouchLink::kLinkResets), 1u);
            ZIV_scheduler_pause(6000);  // open again 5 ms later
            controller().pen(1, 32768);
            ZIV_scheduler_pause(3000);
        },
        30000);
    // Still 1 after the good frame: the reset link takes it without another reset.
    EXPECT_EQ(g->link.counter(TouchLink::kLinkResets), 1u);
    EXPECT_EQ(g_events.size(), 2u);  // the pen's press and release
}

TEST_F(Touch, AControllerRestartResetsTheLinkAndItsAnnouncementIsAnswered) {
    start(
        [this] {
            controller().restart();
            ZIV_scheduler_pause(1000);
            // The restart reaches the link as an interrupt, with no frame on the line.
            EXPECT_EQ(g->link.counter(TouchLink::kInterrupts), 1u);
            ZIV_scheduler_pause(6000);  // the channel opens again 5 ms later
            // Sent only after the pause, since the link answers once its channel is open again.
            controller().announce();
            ZIV_scheduler_pause(5000);
        },
        30000);
    ASSERT_EQ(controller().received().size(), 1u);
    EXPECT_EQ(controller().received()[0].payload, (std::vector<uint8_t>{2}));
    EXPECT_EQ(g->link.infoLength(), 32u);
}

TEST_F(Touch, AnUnansweredFrameIsSentThreeTimesAndFails) {
    // Set before the start, so that even the first frame goes unanswered.
    controller().set_silent(true);
    start(
        [] {
            uint32_t value = 1;
            EXPECT_EQ(Qel_service_set_property(&g_rows[0], 214, &value, 4, 0), 0u);
            // Property 214 takes a 4-byte value. The 2-byte call is refused and sends nothing, so
            // the three frames counted below are all tries of the first call.
            EXPECT_EQ(Qel_service_set_property(&g_rows[0], 214, &value, 2, 0), 0xE00002C2u);
        },
        1700000);
    const auto& got = controller().received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].payload, (std::vector<uint8_t>{4, 1}));
    // A repeat keeps its sequence number, which marks it as the same frame and not a new one.
    EXPECT_EQ(got[1].sequence, got[0].sequence);
    EXPECT_EQ(got[2].sequence, got[0].sequence);
    // With tries 500000 us apart, the third one ends at about 1500000, inside the run of 1700000,
    // so the failure is already recorded here.
    EXPECT_GE(got[1].at_us - got[0].at_us, 500000u);
    EXPECT_FALSE(g->link.inFlight());
    EXPECT_EQ(g->link.errorStatus(), TouchLink::kStatusFailed);
}

TEST_F(Touch, SequenceNumbersWrapAndTooLargeFramesAreRefused) {
    static uint32_t refused;
    start(
        [] {
            // Each frame waits until the one before is no longer in flight, so the 64 frames go
            // out one by one and in order.
            for (int i = 0; i < 64; ++i) {
                uint8_t byte = uint8_t(i);
                g->link.sendData(&byte, 1);
                while (g->link.inFlight()) ZIV_scheduler_pause(200);
            }
            // One byte more than the 247 that fit into a 256-byte frame. It is refused at once, so
            // the controller still counts 64 frames.
            std::vector<uint8_t> large(248, 1);
            refused = g->link.sendData(large.data(), uint32_t(large.size()));
        },
        200000);
    const auto& got = controller().received();
    ASSERT_EQ(got.size(), 64u);
    // Numbering starts at 1, so frame i carries (i + 1) % 64: index 62 has 63 and index 63 has 0.
    EXPECT_EQ(got[0].sequence, 1);
    EXPECT_EQ(got[62].sequence, 63);
    EXPECT_EQ(got[63].sequence, 0);
    EXPECT_EQ(refused, uint32_t(TouchLink::kStatusTooLarge));
}

TEST_F(Touch, TheWirelessRelayCarriesBytesBothWaysAndRefusesMoreThanSixteen) {
    static uint32_t big;
    start(
        [this] {
            // Only three bytes are set; the array has 17 so that the first request is one byte
            // over the limit.
            uint8_t bytes[17] = {0xA1, 0xA2, 0xA3};
            big = Qel_service_request(&g_rows[0], 0, bytes, 17, qel_arg(&g_rows[2]));
            EXPECT_EQ(Qel_service_request(&g_rows[0], 0, bytes, 3, qel_arg(&g_rows[2])), 0u);
            ZIV_scheduler_pause(3000);  // the channel stays open after a send: this arrives
            controller().data({0xB1, 0xB2});
            ZIV_scheduler_pause(3000);
        },
        20000);
    EXPECT_EQ(big, 0xE00002E8u);
    // Only the 3-byte request got through: the refused one is not cut down to 16 bytes and sent.
    ASSERT_EQ(controller().received().size(), 1u);
    EXPECT_EQ(controller().received()[0].channel, 3);
    EXPECT_EQ(controller().received()[0].payload, (std::vector<uint8_t>{0xA1, 0xA2, 0xA3}));
    // The other way round, the controller's bytes arrive at the "wireless_chrg" service as an
    // ordinary request, without any framing.
    ASSERT_EQ(g->wireless.requests.size(), 1u);
    EXPECT_EQ(g->wireless.requests[0], (std::vector<uint8_t>{0xB1, 0xB2}));
}

TEST_F(Touch, TheDescriptorIs174BytesAndAShortBufferIsRefused) {
    static uint32_t short_status, status;
    static uint64_t produced;
    start(
        [] {
            uint8_t buffer[200];
            // Goes in as the buffer's capacity and comes back as the length written: 200 in, 174
            // out.
            produced = sizeof buffer;
            status = Qel_service_command(&g_rows[0], kQelCmdDescribe, 0, 0, qel_arg(buffer), qel_arg(&produced), 0);
            // One byte less than the descriptor needs, so the refusal is tested right at its
            // limit.
            uint64_t small = 173;
            short_status = Qel_service_command(&g_rows[0], kQelCmdDescribe, 0, 0, qel_arg(buffer), qel_arg(&small), 0);
        },
        10000);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(produced, 174u);
    EXPECT_EQ(short_status, 0xE00002E8u);
}

}  // namespace
