// DMA shim channels against the shim model: FIFOs taken from the top of
// the bank and the refusals of a start, time-out encodings, the access
// pattern of transfers, restart with and without a drain hook, and the
// operations the kinds refuse.
#include "shim/tests/shim_fixture.h"

namespace shim_test {
namespace {

using chip_test::g_log;
using chip_test::note;
using sim::DmaShim;
using ziv_test::hex;

// Length and offset are both counted in 32-bit words, whereas descriptors and bank space count
// bytes. A 0x100-byte FIFO starting at byte 0x3F00 is therefore placement(0x40, 0xFC0), or
// 0x00400FC0.
constexpr uint32_t placement(uint32_t words, uint32_t offset) { return words << 16 | offset; }

using ShimChannel = Fixture;

TEST_F(ShimChannel, AlwaysOnChannelsTakeTheirFifosFromTheTopOfTheBank) {
    run([] {
        // The controller has to start before any channel, because its channel arrays are null
        // until then and the checks below index them.
        note("controller " + hex(control(ZIV_shim0, ZIV_DEV_START)));
        // The start order fixes the offsets checked below, since a FIFO is cut from the end of
        // what its direction's bank still has free. Swapping rx1 and rx15 would change both
        // receive placements; tx1 draws on a separate count.
        ziv_status_t rx1 = start(ZIV_shim0_rx1);  // first: the top of the receive bank
        ziv_status_t rx15 = start(ZIV_shim0_rx15);
        ziv_status_t tx1 = start(ZIV_shim0_tx1);
        note("rx1 " + hex(rx1) + ", rx15 " + hex(rx15) + ", tx1 " + hex(tx1));
        note("space tx " + hex(ZIV_shim0.tx_bank_space[0]) + ", rx " + hex(ZIV_shim0.rx_bank_space[0]));
        // Starting a running channel again succeeds and must not take a second FIFO, so the
        // receive space has to read the same as before.
        note("second start " + hex(start(ZIV_shim0_rx15)) + ", space rx " + hex(ZIV_shim0.rx_bank_space[0]));
        note(std::string("entered ") + (ZIV_shim0.tx_channels[1] == &ZIV_shim0_tx1 ? "tx1 " : "") +
             (ZIV_shim0.rx_channels[1] == &ZIV_shim0_rx1 ? "rx1 " : "") +
             (ZIV_shim0.rx_channels[15] == &ZIV_shim0_rx15 ? "rx15" : ""));
    });
    // Transmit has 0x2000 - 0x100 = 0x1F00 bytes left, and receive 0x4000 - 0x100 - 0x2580 =
    // 0x1980.
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"controller 0x0", "rx1 0x0, rx15 0x0, tx1 0x0", "space tx 0x1f00, rx 0x1980",
                                        "second start 0x0, space rx 0x1980", "entered tx1 rx1 rx15"}));
    // Each offset is the free space left after that start, divided by four: 0x3F00 / 4 = 0xFC0 for
    // rx1, 0x1980 / 4 = 0x660 for rx15 and 0x1F00 / 4 = 0x7C0 for tx1.
    EXPECT_EQ(model.channel_register(kRx, 1, DmaShim::kPlacement), placement(0x40, 0xFC0));
    EXPECT_EQ(model.channel_register(kRx, 15, DmaShim::kPlacement), placement(0x960, 0x660));
    EXPECT_EQ(model.channel_register(kTx, 1, DmaShim::kPlacement), placement(0x40, 0x7C0));
    EXPECT_EQ(model.channel_register(kRx, 15, DmaShim::kConfiguration), 0x21u);  // mode 2, select 1
    EXPECT_EQ(model.channel_register(kRx, 15, DmaShim::kWatermark), 0x1400u);
    for (auto [direction, index] : {std::pair{kTx, 1u}, {kRx, 1u}, {kRx, 15u}})
        EXPECT_EQ(model.channel_register(direction, index, DmaShim::kRun), 1u) << index;
}

// A refused start takes no bank space and leaves the channel out of the
// controller's array, so a controller resume never runs it.
TEST_F(ShimChannel, RefusedStartsTakeNoSpaceAndAreNotResumed) {
    struct Case {
        const char* name;
        uint32_t watermark, fifo_size, bank, timeout;
        ziv_status_t expected;
    };
    // Each row breaks one rule just past its limit. The watermark is one byte above the FIFO size,
    // bank 1 is asked of a controller with one bank, and 0x1F04 is four bytes more than the 0x1F00
    // that tx1 leaves free.
    static const Case kCases[] = {
        {"watermark above size", 0x101, 0x100, 0, 0, ZIV_ST_INVALID_PARAMETER},
        {"bank out of range", 0x10, 0x100, 1, 0, ZIV_ST_INVALID_PARAMETER},
        {"timeout 1024", 0x10, 0x100, 0, 1024, ZIV_ST_INVALID_PARAMETER},
        {"bank full", 0x10, 0x1F04, 0, 0, ZIV_ST_NO_MEMORY},
    };
    // Static storage lets the captureless lambda name the vector. It also outlives one run of the
    // test, hence the clear.
    static std::vector<std::string> answers;
    answers.clear();
    run([] {
        start_always_on();
        for (const Case& c : kCases) {
            static ZIV_dev_shim_channel channel;
            // The whole descriptor is rebuilt for every case, so nothing a previous start stored
            // in it can influence the next answer.
            channel = spare_channel(ZIV_SHIM_TRANSMIT, c.watermark, c.fifo_size);
            channel.bank = c.bank;
            channel.timeout = c.timeout;
            // Space and array entry are sampled right after each start, so a case that leaked
            // either would show up in its own answer.
            answers.push_back(std::string(c.name) + " " + hex(start(channel)) + ", space " +
                              hex(ZIV_shim0.tx_bank_space[0]) +
                              (ZIV_shim0.tx_channels[kSpareIndex] ? ", entered" : ""));
        }
        // The cycle makes the controller go through its entered channels. It comes after all the
        // refusals, so a stale entry for the spare index would set that channel's run register.
        control(ZIV_shim0, ZIV_DEV_HIBERNATE);
        control(ZIV_shim0, ZIV_DEV_RESUME);
    });
    ASSERT_EQ(answers.size(), std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(answers[i], std::string(kCases[i].name) + " " + hex(kCases[i].expected) + ", space 0x1f00");
    EXPECT_EQ(model.channel_register(kTx, kSpareIndex, DmaShim::kRun), 0u);
    // tx1 was entered and runs after the same cycle, which shows that the spare channel's zero
    // does not come from a resume that left everything stopped.
    EXPECT_EQ(model.channel_register(kTx, 1, DmaShim::kRun), 1u);
}

// The encoded value is mantissa * 4^exponent, with the smallest exponent that brings the mantissa
// to 15 or less, rounded down. For 100, 100 / 4 = 25 is too large and 100 / 16 gives 6, so the
// register holds 0x206, which stands for 96. 1000 and 1023 both become 15 * 64 = 960, and 1024 /
// 64 = 16 no longer fits.
TEST_F(ShimChannel, TimeoutsBelow1024AreEncodedAsMantissaAndBase4Exponent) {
    struct Case {
        uint32_t timeout;
        ziv_status_t status;
        uint32_t reg;  // exponent << 8 | mantissa
    };
    static const Case kCases[] = {
        {0, ZIV_ST_OK, 0x000},
        {15, ZIV_ST_OK, 0x00F},
        {16, ZIV_ST_OK, 0x104},
        {100, ZIV_ST_OK, 0x206},
        {1000, ZIV_ST_OK, 0x30F},
        {1023, ZIV_ST_OK, 0x30F},
        {1024, ZIV_ST_INVALID_PARAMETER, 0x30F},  // refused: the register keeps the last value
    };
    static std::vector<std::pair<ziv_status_t, uint32_t>> answers;
    answers.clear();
    // The always-on channels stay unstarted here, so the receive bank is still whole and the space
    // noted at the end depends on the spare channel alone.
    run([] {
        control(ZIV_shim0, ZIV_DEV_START);
        static ZIV_dev_shim_channel channel;
        // Built once, outside the loop, because the later passes are meant to restart a channel
        // that already owns its FIFO.
        channel = spare_channel(ZIV_SHIM_RECEIVE, 4, 0x40);
        for (const Case& c : kCases) {
            channel.timeout = c.timeout;
            ziv_status_t status = start(channel);  // a started channel keeps its FIFO
            // The register must be read before the next pass overwrites it. This is also how the
            // refused 1024 is seen to leave the 0x30F of the 1023 case in place.
            answers.push_back({status, shim().channel_register(kRx, kSpareIndex, DmaShim::kTimeout)});
        }
        note("space rx " + hex(ZIV_shim0.rx_bank_space[0]));
    });
    ASSERT_EQ(answers.size(), std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        EXPECT_EQ(answers[i].first, kCases[i].status) << kCases[i].timeout;
        EXPECT_EQ(answers[i].second, kCases[i].reg) << kCases[i].timeout;
    }
    // Seven starts cost one FIFO: 0x4000 - 0x40 = 0x3FC0.
    EXPECT_EQ(g_log, (std::vector<std::string>{"space rx 0x3fc0"}));
}

// Reads and writes use the widest access the buffer's alignment allows;
// fills need no alignment. Every transfer moves at most the level.
TEST_F(ShimChannel, TransfersUseTheWidestAccessTheAlignmentAllows) {
    struct Case {
        uint32_t op;
        size_t offset;  // of the buffer from a word boundary
        uint32_t length;
        std::vector<unsigned> widths;
    };
    // For a read of 7 bytes at offset 3, one byte reaches the word boundary, a word follows, and a
    // half-word is the tail. The write of 9 at offset 2 goes 2, 4, 2, 1. The fill at offset 1
    // still begins with a word, because it takes just one byte from the buffer and builds the rest
    // itself.
    static const std::vector<Case> kCases = {
        {ZIV_SHIM_READ, 1, 7, {1, 2, 4}},     {ZIV_SHIM_READ, 3, 7, {1, 4, 2}}, {ZIV_SHIM_READ, 0, 7, {4, 2, 1}},
        {ZIV_SHIM_READ, 2, 5, {2, 2, 1}},     {ZIV_SHIM_READ, 1, 1, {1}},       {ZIV_SHIM_WRITE, 1, 7, {1, 2, 4}},
        {ZIV_SHIM_WRITE, 2, 9, {2, 4, 2, 1}}, {ZIV_SHIM_FILL, 1, 7, {4, 2, 1}},
    };
    static std::vector<std::vector<DmaShim::Access>> seen;
    static std::vector<uint8_t> read_back;
    seen.clear();
    read_back.clear();
    run(
        [] {
            start_always_on();
            shim().peripheral_send(1, counting_bytes(40));
            ZIV_scheduler_pause(400);  // 40 bytes at the line rate
            // Word alignment makes a case's offset equal to the address's real distance from a
            // word boundary; without it the expected widths would not hold.
            alignas(4) static uint8_t buffer[32];
            // The counter runs on through the read cases too, although the reads overwrite those
            // bytes. The reads use up 7 + 7 + 7 + 5 + 1 = 27 values, so the first write starts at
            // 0x80 + 27, the second at + 34 and the fill at + 43.
            uint8_t next = 0x80;
            for (const Case& c : kCases) {
                shim().clear_data_accesses();
                uint8_t* at = buffer + c.offset;
                for (uint32_t i = 0; i < c.length; ++i) at[i] = next++;
                // The transfer replaces the requested length with the count it moved, so it gets a
                // copy and the case table stays intact.
                uint32_t length = c.length;
                transfer(c.op == ZIV_SHIM_READ ? ZIV_shim0_rx1 : ZIV_shim0_tx1, c.op, at, &length);
                if (c.op == ZIV_SHIM_READ) read_back.insert(read_back.end(), at, at + length);
                seen.push_back(shim().data_accesses());
            }
            // The reads above took 27 of the 40 bytes, so this request for 32 gets 13.
            uint32_t rest = sizeof buffer;  // more than is left: the level decides
            transfer(ZIV_shim0_rx1, ZIV_SHIM_READ, buffer, &rest);
            read_back.insert(read_back.end(), buffer, buffer + rest);
            note("rest " + std::to_string(rest));
        },
        1000);
    ASSERT_EQ(seen.size(), kCases.size());
    for (size_t i = 0; i < kCases.size(); ++i) {
        std::vector<DmaShim::Access> expected;
        Dir direction = kCases[i].op == ZIV_SHIM_READ ? kRx : kTx;
        for (unsigned width : kCases[i].widths) expected.push_back({direction, 1, width});
        EXPECT_EQ(seen[i], expected) << "case " << i;
    }
    EXPECT_EQ(g_log, (std::vector<std::string>{"rest 13"}));
    // Comparing the joined reads with the stream shows that mixing access widths neither drops nor
    // reorders bytes.
    EXPECT_EQ(read_back, counting_bytes(40));
    // The two writes' bytes in order, then the fill's first byte seven times.
    std::vector<uint8_t> sent = counting_bytes(7, 0x80 + 27);
    for (uint8_t b : counting_bytes(9, 0x80 + 34)) sent.push_back(b);
    // The buffer held seven different values, but a fill repeats the first one only.
    sent.insert(sent.end(), 7, static_cast<uint8_t>(0x80 + 43));
    EXPECT_EQ(model.peripheral_received(1), sent);
    EXPECT_EQ(model.overflows(), 0u);
    EXPECT_EQ(model.underflows(), 0u);
}

// The block of 0x180 bytes is larger than the 0x100-byte FIFO. The write moves 0x100 and reports
// that; the fill follows with no pause, finds no free byte and reports 0. A caller has to look at
// the returned length, since a short transfer still returns ZIV_ST_OK.
TEST_F(ShimChannel, WritesStopAtTheFreeBytesAndReportTheCount) {
    static uint32_t first, second;
    run([] {
        start_always_on();
        static uint8_t block[0x180];
        first = sizeof block;
        transfer(ZIV_shim0_tx1, ZIV_SHIM_WRITE, block, &first);
        second = sizeof block;
        transfer(ZIV_shim0_tx1, ZIV_SHIM_FILL, block, &second);
    });
    EXPECT_EQ(first, 0x100u);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(model.overflows(), 0u);
}

void count_drain(void* context) { ++*static_cast<int*>(context); }
// Does nothing, but gives the tests a non-null callback to install, as a null one is refused.
void ignore(void*) {}

// Restart always runs the channel again with the watermark interrupt off
// and its callback gone; without a drain hook it says so.
TEST_F(ShimChannel, RestartRunsAgainWithoutTheWatermarkCallback) {
    static int drains;
    static ziv_status_t without_hook, with_hook, removed;
    static int drains_after_restart, drains_after_remove;
    drains = 0;
    run([] {
        start_always_on();
        control(ZIV_shim0_rx15, ZIV_SHIM_OP_SET_CALLBACK, fn(ignore));
        // The status reports the absent hook, yet the restart still takes place: the checks below
        // find rx15 running and its callback gone.
        without_hook = control(ZIV_shim0_rx15, ZIV_DEV_RESTART);
        note(std::string("rx15 callback ") + (ZIV_shim0_rx15.callback ? "set" : "none"));
        ZIV_shim0_rx1.drain_hook = count_drain;
        ZIV_shim0_rx1.drain_hook_context = &drains;
        control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_CALLBACK, fn(ignore));
        with_hook = control(ZIV_shim0_rx1, ZIV_DEV_RESTART);
        drains_after_restart = drains;
        // The restart dropped the callback, so it is installed again to give the removal something
        // to remove.
        control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_CALLBACK, fn(ignore));
        removed = control(ZIV_shim0_rx1, ZIV_SHIM_OP_REMOVE_CALLBACK);
        drains_after_remove = drains;
    });
    EXPECT_EQ(without_hook, ZIV_ST_NOT_SUPPORTED);
    EXPECT_EQ(with_hook, ZIV_ST_OK);
    EXPECT_EQ(removed, ZIV_ST_OK);
    // The count covers setting the callback and the restart together, two hook calls in all.
    // Setting it again and removing it adds two more, which makes the 4 below. The test does not
    // say which operation of a pair makes which call.
    EXPECT_EQ(drains_after_restart, 2);
    EXPECT_EQ(drains_after_remove, 4);
    EXPECT_EQ(g_log, (std::vector<std::string>{"rx15 callback none"}));
    for (unsigned index : {1u, 15u}) {
        EXPECT_EQ(model.channel_register(kRx, index, DmaShim::kRun), 1u) << index;
        // The interrupt has two halves, the request in the channel's own registers and the enable
        // bit in the controller's block. Both must be off, whether a restart (rx15) or a removal
        // (rx1) came last.
        EXPECT_EQ(model.channel_register(kRx, index, DmaShim::kInterruptRequest), 0u) << index;
        EXPECT_EQ(model.enables(0, DmaShim::kWatermarkKind, kRx) & (1u << index), 0u) << index;
    }
}

TEST_F(ShimChannel, OperationsTheKindsRefuse) {
    static std::vector<std::string> answers;
    answers.clear();
    run([] {
        start_always_on();
        auto say = [](const char* what, ziv_status_t status) {
            answers.push_back(std::string(what) + " " + hex(status));
        };
        // Not everything listed here is refused: a level query with a null destination returns 0,
        // as do the watermark equal to the FIFO size and the channel stop.
        say("level null", control(ZIV_shim0_rx1, ZIV_SHIM_OP_LEVEL, 0));
        say("callback null", control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_CALLBACK, 0));
        say("timeout callback null", control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_TIMEOUT_CALLBACK, 0));
        say("watermark above size", control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_WATERMARK, 0x101));
        // The low 32 bits of this value are zero, so a check made after narrowing would accept it
        // as watermark 0. The refusal shows that the full 64-bit argument is compared.
        say("watermark wide", control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_WATERMARK, 0x100000000ull));
        say("watermark size", control(ZIV_shim0_rx1, ZIV_SHIM_OP_SET_WATERMARK, 0x100));
        for (uint32_t op : {6u, 7u, 9u, 19u, 26u}) say("channel op", control(ZIV_shim0_rx1, op));
        say("channel stop", control(ZIV_shim0_rx1, ZIV_DEV_STOP));
        say("start without controller", control(ZIV_shim0_rx1, ZIV_DEV_START, 0));
        uint8_t byte = 0;
        uint32_t length = 1;
        // These refusals return before the FIFO is touched or the length written, so length is
        // still 1 at the null-buffer call. That matters, because a null buffer is refused only
        // when the length is not zero.
        say("read on transmit", transfer(ZIV_shim0_tx1, ZIV_SHIM_READ, &byte, &length));
        say("write on receive", transfer(ZIV_shim0_rx1, ZIV_SHIM_WRITE, &byte, &length));
        say("fill on receive", transfer(ZIV_shim0_rx1, ZIV_SHIM_FILL, &byte, &length));
        say("transfer op 3", transfer(ZIV_shim0_tx1, 3, &byte, &length));
        say("no length", transfer(ZIV_shim0_tx1, ZIV_SHIM_WRITE, &byte, nullptr));
        say("no buffer", transfer(ZIV_shim0_tx1, ZIV_SHIM_WRITE, nullptr, &length));
        for (uint32_t op : {2u, 3u, 6u, 7u, 20u}) say("controller op", control(ZIV_shim0, op));
        ziv_method_t slot = nullptr;
        control(ZIV_shim0, ZIV_DEV_GET_METHOD, 1, &slot);
        // The 0 is a filler for the printed status; the finding is in the text, which tells
        // whether the slot holds the shared bad-method entry. Slot 3, in contrast, is refused by
        // the query itself.
        say(slot == ZIV_METHOD(&_ziv_dev_bad_method) ? "controller slot 1 bad" : "controller slot 1 set", 0);
        control(ZIV_shim0_rx1, ZIV_DEV_GET_METHOD, 2, &slot);
        say(slot == ZIV_METHOD(&_ziv_dev_bad_method) ? "channel slot 2 bad" : "channel slot 2 set", 0);
        say("channel slot 3", control(ZIV_shim0_rx1, ZIV_DEV_GET_METHOD, 3, &slot));
        uint32_t level = 0;
        // The level is stored through the address passed as the argument. It reads 0x100, the
        // whole FIFO free, so none of the refused transfers pushed a byte.
        control(ZIV_shim0_tx1, ZIV_SHIM_OP_LEVEL, reinterpret_cast<uint64_t>(&level));
        answers.push_back("tx level " + hex(level));
    });
    EXPECT_EQ(answers, (std::vector<std::string>{"level null 0x0",
                                                 "callback null 0x80000001",
                                                 "timeout callback null 0x80000001",
                                                 "watermark above size 0x80000001",
                                                 "watermark wide 0x80000001",
                                                 "watermark size 0x0",
                                                 "channel op 0x80000003",
                                                 "channel op 0x80000003",
                                                 "channel op 0x80000003",
                                                 "channel op 0x80000003",
                                                 "channel op 0x80000003",
                                                 "channel stop 0x0",
                                                 "start without controller 0x80000001",
                                                 "read on transmit 0x80000001",
                                                 "write on receive 0x80000001",
                                                 "fill on receive 0x80000001",
                                                 "transfer op 3 0x80000001",
                                                 "no length 0x80000001",
                                                 "no buffer 0x80000001",
                                                 "controller op 0x0",
                                                 "controller op 0x0",
                                                 "controller op 0x80000003",
                                                 "controller op 0x80000003",
                                                 "controller op 0x80000003",
                                                 "controller slot 1 bad 0x0",
                                                 "channel slot 2 bad 0x0",
                                                 "channel slot 3 0x80000001",
                                                 "tx level 0x100"}));
    EXPECT_EQ(model.channel_register(kRx, 1, DmaShim::kWatermark), 0x100u);
}

TEST_F(ShimChannel, ControllerStartFailsWhenItsArraysCannotBeAllocated) {
    static ziv_status_t status;
    run([] {
        static ZIV_dev_shim huge;
        // Working on a copy keeps the absurd channel count out of the shared controller object.
        huge = ZIV_shim0;
        // In 32-bit arithmetic 0x40000000 * 8 wraps to 0, so the expected failure also depends on
        // the array size being computed in 64 bits.
        huge.n_channels = 0x40000000;  // 8 GiB of pointers per direction
        status = control(huge, ZIV_DEV_START);
    });
    EXPECT_EQ(status, ZIV_ST_NO_MEMORY);
}

}  // namespace
}  // namespace shim_test
