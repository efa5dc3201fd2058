// Channel rings against the block's model: how much is waiting when the
// write pointer meets the read pointer (empty or full), consumption that
// wraps the read position, data read in the order the peripheral gave it,
// the stop time-out, and the checks of the channel methods.
#include "sensor/tests/scm_test_util.h"

namespace scm_test {
namespace {

using chip_test::g_log;
using Ring = Fixture;

// fed counts words while the expected waiting count is in elements of element_words words. The
// expected text is the whole note, which begins with those two numbers.
struct FillCase {
    uint32_t element_words;
    uint32_t fed;
    std::string expected;
};

// Equal pointers occur both with nothing fed and with 256 words fed, and the full bit tells the
// two apart. Waiting counts whole elements: 256 / 4 gives 64 and 100 / 4 gives 25, while 3 words
// of an 8-word element give 0 although the write pointer has moved.
const FillCase kFillCases[] = {
    {1, 0, "1/0: waiting 0, pointers equal 1, full 0"},      {1, 256, "1/256: waiting 256, pointers equal 1, full 1"},
    {4, 256, "4/256: waiting 64, pointers equal 1, full 1"}, {4, 100, "4/100: waiting 25, pointers equal 0, full 0"},
    {8, 3, "8/3: waiting 0, pointers equal 0, full 0"},
};

// Each case sets the ring up again, which resets both pointers.
TEST_F(Ring, TwoHundredFiftySixWordRingTellsEmptyFromFull) {
    run(
        [] {
            control(ZIV_DEV_START);
            for (const FillCase& c : kFillCases) {
                channel(0).element_words = c.element_words;
                set_ring(0, kRingA, 256);
                run_channel(0, 1);
                model().feed(0, counting(1, c.fed));
                let_words_flow(c.fed);
                uint64_t w = model().write_pointer(0);
                // The read pointer is spread over two registers, low half first, and is joined to
                // 64 bits to compare with the model's write pointer.
                uint64_t r = model().reg(0x154) | uint64_t(model().reg(0x158)) << 32;
                note(std::to_string(c.element_words) + "/" + std::to_string(c.fed) + ": waiting " +
                     std::to_string(waiting(0)) + ", pointers equal " + std::to_string(w == r) + ", full " +
                     std::to_string((model().reg(0x100) >> 11) & 1));
            }
        },
        5000);
    std::vector<std::string> expected;
    // The expected log is built from the table in the order the cases ran, so a new row needs no
    // other change.
    for (const FillCase& c : kFillCases) expected.push_back(c.expected);
    EXPECT_EQ(g_log, expected);
}

// The read index of a 16-word ring starts at 15, the last slot. Consuming 16 brings it back to (15
// + 16) % 16 = 15, and consuming 4 more takes it to (15 + 4) % 16 = 3.
TEST_F(Ring, ConsumingWrapsTheReadPositionAndNoWordIsLost) {
    // Static, so the lambda can fill it without a capture and the checks after the run can read
    // it.
    static std::vector<uint32_t> read_back;
    read_back.clear();
    run(
        [] {
            control(ZIV_DEV_START);
            set_ring(0, kRingA, 16);
            run_channel(0, 1);
            // 20 words into 16: four wait in the peripheral until there is room.
            model().feed(0, counting(1, 20));
            let_words_flow(20);
            note("waiting " + std::to_string(waiting(0)) + ", queued " + std::to_string(model().queued(0)));
            // One more than is waiting is refused, and nothing is consumed: the next round still
            // finds all 16 words.
            note("consume 17 " + hex(consume(0, 17)));
            // The first round empties the full ring and the second takes the four words that were
            // held back.
            for (int round = 0; round < 2; ++round) {
                uint32_t n = waiting(0);
                for (uint32_t i = 0; i < n; ++i) {
                    uint32_t word = 0;
                    // The modulo follows the wrap: with read index 15, the first word comes from
                    // slot 15 and the second from slot 0.
                    chip_test::board().soc().dram().read(kRingA + 4 * ((channel(0).read_index + i) % 16), &word, 4);
                    read_back.push_back(word);
                }
                ziv_status_t st = consume(0, n);
                note("consume " + std::to_string(n) + " " + hex(st) + ", read index " +
                     std::to_string(channel(0).read_index));
                // Consuming has made room, so the words queued in the peripheral can now enter the
                // ring. After the second round none are left.
                let_words_flow(20);
            }
            note("waiting at the end " + std::to_string(waiting(0)));
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"waiting 16, queued 4", "consume 17 0x80000001",
                                               "consume 16 0x0, read index 15", "consume 4 0x0, read index 3",
                                               "waiting at the end 0"}));
    EXPECT_EQ(read_back, counting(1, 20));
}

// The three unread words belong to the old ring and are dropped, so waiting falls to 0. The new
// ring keeps the length of 8, which puts its read index at 7.
TEST_F(Ring, RestartPutsANewRingInPlaceAndRunsIt) {
    run(
        [] {
            control(ZIV_DEV_START);
            set_ring(0, kRingA, 8);
            run_channel(0, 1);
            model().feed(0, counting(1, 3));
            let_words_flow(3);
            ziv_status_t st = restart(0, kRingB);
            note("restart " + hex(st) + ", waiting " + std::to_string(waiting(0)));
            // No run_channel comes before this feed: that the words arrive shows that the restart
            // itself set the channel running.
            model().feed(0, counting(100, 2));
            let_words_flow(2);
            note("waiting " + std::to_string(waiting(0)) + ", read index " + std::to_string(channel(0).read_index));
        },
        1000);
    EXPECT_EQ(g_log, (std::vector<std::string>{"restart 0x0, waiting 0", "waiting 2, read index 7"}));
    // The new ring is written from its read position, the last word, on.
    EXPECT_EQ(dram_words(kRingB + 7 * 4, 1), (std::vector<uint32_t>{100}));
    // The second word wraps from slot 7 to slot 0.
    EXPECT_EQ(dram_words(kRingB, 1), (std::vector<uint32_t>{101}));
}

// Switching the channel off waits for it to report stopped. The model withholds that report, so
// the wait times out and the stop text ends with the channel number, 1.
TEST_F(Ring, ChannelThatNeverReportsStoppedStopsTheCore) {
    model().set_stop_ticks(1, sim::SensorController::kNeverStops);
    std::string stop = run_to_stop(
        [] {
            control(ZIV_DEV_START);
            set_ring(1, kRingA, 16);
            run_channel(1, 1);
            note("running");
            run_channel(1, 0);
            note("not reached");
        },
        5000);
    EXPECT_EQ(stop, "SCMto:1");
    EXPECT_EQ(g_log, std::vector<std::string>{"running"});
}

// Most pairs here put the last accepted value beside the first refused one. Bad values give
// 0x80000001, a bad ring address 0x80000002, an unsupported operation 0x80000003, and a call that
// needs something the channel or block lacks 0x80000007.
TEST_F(Ring, MethodsRefuseBadChannelsValuesAndRings) {
    run([] {
        control(ZIV_DEV_START);
        auto burst = ZIV_DEVICE_METHOD(dev(), ZIV_SCM_BURST, ziv_scm_channel_value_t);
        auto mode = ZIV_DEVICE_METHOD(dev(), ZIV_SCM_MODE, ziv_scm_mode_t);
        auto error_channel = ZIV_DEVICE_METHOD(dev(), ZIV_SCM_ERROR_CHANNEL, ziv_scm_error_channel_t);
        uint32_t out = 0;
        note("threshold limit " + hex(set_threshold(0, 1, ZIV_SCM_THRESHOLD_MAX)) + " above " +
             hex(set_threshold(0, 1, ZIV_SCM_THRESHOLD_MAX + 1)));
        note("burst 255 " + hex(burst(dev(), 0, 255)) + " 256 " + hex(burst(dev(), 0, 256)));
        note("mode value 0x200 " + hex(mode(dev(), 0, 1, 0, 0x200)));
        // Channels run from 0 to 7, so 8 is the first number out of range.
        note("channel 8 " + hex(run_channel(8, 1)) + " " + hex(waiting(8, &out)));
        // Channel 2 is a valid number without a ring, which is why the status differs from that of
        // channel 8.
        note("no ring: waiting " + hex(waiting(2, &out)) + " consume " + hex(consume(2, 1)));
        // The size is a matter of value and the address one of alignment or presence, so the two
        // are refused with different statuses.
        note("ring size 0 " + hex(set_ring(0, kRingA, 0)) + " unaligned " + hex(set_ring(0, kRingA + 2, 16)) +
             " address 0 " + hex(set_ring(0, 0, 16)));
        note("error channel " + hex(error_channel(dev(), &out)));
        note("op 6 " + hex(control(6)) + " op 30 " + hex(control(30)));
        uint32_t sizes[3] = {};
        control(ZIV_SCM_OP_DUMP_BYTES, 0, &sizes[0]);
        control(ZIV_SCM_OP_GLOBAL_DUMP_BYTES, 0, &sizes[1]);
        control(ZIV_SCM_OP_CHANNEL_DUMP_BYTES, 0, &sizes[2]);
        note("dump sizes " + std::to_string(sizes[0]) + " " + std::to_string(sizes[1]) + " " +
             std::to_string(sizes[2]));
        // None of the calls above, accepted or refused, may leave the block held.
        note("wake count " + std::to_string(block()._wake_count));
    });
    EXPECT_EQ(g_log, (std::vector<std::string>{
                         "threshold limit 0x0 above 0x80000001",
                         "burst 255 0x0 256 0x80000001",
                         "mode value 0x200 0x80000001",
                         "channel 8 0x80000001 0x80000001",
                         "no ring: waiting 0x80000007 consume 0x80000007",
                         "ring size 0 0x80000001 unaligned 0x80000002 address 0 0x80000002",
                         "error channel 0x80000007",
                         "op 6 0x80000003 op 30 0x80000003",
                         "dump sizes 856 52 96",
                         "wake count 0",
                     }));
    // The burst size sits in bits 16 to 23. Finding 255 there also shows that the refused 256 did
    // not overwrite it.
    EXPECT_EQ(model().reg(0x100) >> 16 & 0xFF, 255u);  // the accepted burst size
}

}  // namespace
}  // namespace scm_test
