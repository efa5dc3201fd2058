// The sequencer controllers against the board's sensor-controller blocks:
// the I2C and SPI encodings as case tables (a write then a read is one
// transaction with a repeated start; a read of 3 bytes at width 2 yields
// one value), register access through an I2C sequencer device, a part
// that does not answer, periodic sampling with the entries' completion
// times, a counted repeat re-armed after its batch, the 50 ms time-out,
// and the configurations that stop the core.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "alwayson/hub/buses/bus_device.h"
#include "alwayson/hub/service/startup.h"
#include "power/dev_pmgr.h"
#include "sim/board/wakrel_board.h"
#include "sim/host/crashlog_reader.h"
#include "testing/harness.h"
#include "ziv/crashlog.h"
#include "ziv/scm.h"
#include "ziv/thread.h"
#include "ziv/timer.h"

namespace {

using Words = std::vector<uint32_t>;
constexpr uint8_t kChip = sim::WakrelBoard::kRawChipAddress;
constexpr uint32_t kW = (kChip << 1) | 0x100, kR = kW | 1;

class Scm : public ::testing::Test {
protected:
    void SetUp() override { board_ = std::make_unique<sim::WakrelBoard>(h.board()); }
    void TearDown() override { board_.reset(); }
    void run(std::function<void()> body, uint64_t us = 2000000) {
        h.run_as_thread(
            [body] {
                ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
                body();
            },
            us);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    std::string run_to_stop(std::function<void()> body) {
        h.run_as_thread(body, 1000000);
        EXPECT_TRUE(h.halted());
        return h.halt_message();
    }
    std::unique_ptr<sim::WakrelBoard> board_;
    ziv_test::KernelHarness h;
};

Words encode(SCMController* c, ScmSequence& s, const std::vector<ScmSegment>& segments) {
    uint32_t n = c->commandWords(&s, segments.data(), static_cast<uint32_t>(segments.size()));
    Words out(n, 0xDEAD);
    c->encodeCommands(&s, segments.data(), static_cast<uint32_t>(segments.size()), out.data(), n);
    return out;
}

struct EncodeCase {
    const char* what;
    uint8_t width, byteOrder;
    std::vector<ScmSegment> segments;
    Words words;
};

TEST(ScmEncoding, I2CSegmentsBecomeCommandWords) {
    static const uint8_t data[2] = {0xAB, 0xCD};
    static uint8_t sink[4];
    const EncodeCase cases[] = {
        {"write then read: one transaction, repeated start",
         1,
         0,
         {ScmSegment::write(data, 2), ScmSegment::read(sink, 2)},
         {kW, 0xAB, 0xCD, kR, 0x602}},
        {"register read",
         1,
         0,
         {ScmSegment::inlined(kScmRegisterRead, 0x05, 1), ScmSegment::read(sink, 1)},
         {kW, 0x05, kR, 0x601}},
        {"16-bit register write, high byte first, data pairs in bus order",
         2,
         1,
         {ScmSegment::inlined(kScmRegisterWrite, 0x1234, 2), ScmSegment::write(data, 2)},
         {kW, 0x12, 0x34, 0xCD, 0x2AB}},
        {"two reads share one start", 1, 0, {ScmSegment::read(sink, 1), ScmSegment::read(sink, 2)}, {kR, 0x401, 0x602}},
        {"read then write: stop, new start",
         1,
         0,
         {ScmSegment::read(sink, 1), ScmSegment::write(data, 1)},
         {kR, 0x601, kW, 0x2AB}},
        {"a read longer than one word's 255 bytes takes two", 1, 0, {ScmSegment::read(sink, 300)}, {kR, 0x4FF, 0x62D}},
        {"ignored operations",
         1,
         0,
         {ScmSegment::inlined(kScmIgnored, 0, 0), ScmSegment::write(data, 1), ScmSegment::inlined(kScmIgnored5, 0, 0)},
         {kW, 0x2AB}},
    };
    I2CSCMController c(&ZIV_dev_scm_0, "test");
    for (const EncodeCase& k : cases) {
        ScmSequence s;
        s.address = kChip;
        s.bus.registerWidth = k.width;
        s.bus.byteOrder = k.byteOrder;
        EXPECT_EQ(encode(&c, s, k.segments), k.words) << k.what;
    }
}

TEST(ScmEncoding, I2CReadsDecodeIntoWidthSizedValues) {
    I2CSCMController c(&ZIV_dev_scm_0, "test");
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const ScmSegment read3 = ScmSegment::read(out, 3);
    ScmSequence s;
    s.bus.registerWidth = 2;
    EXPECT_EQ(c.resultWords(&s, &read3, 1), 3u);
    const uint32_t entry[3] = {0x11, 0x22, 0x33};
    c.decodeResults(&s, &read3, 1, entry);
    EXPECT_EQ(Words(out, out + 4), (Words{0x11, 0x22, 0xEE, 0xEE}));  // one value, the odd byte left
    s.bus.byteOrder = 1;
    c.decodeResults(&s, &read3, 1, entry);
    EXPECT_EQ(Words(out, out + 2), (Words{0x22, 0x11}));
}

TEST(ScmEncoding, SpiWordsAndFill) {
    SPISCMController c(&ZIV_dev_scm_2, "test");
    c.configureDevice(1000000, 3, 8, 0);
    EXPECT_EQ(c.clockPolarity(), 1);
    EXPECT_EQ(c.clockPhase(), 1);
    static const uint8_t data[2] = {0x01, 0x02};
    static uint8_t sink[2];
    ScmSequence s;
    s.wordSize = 1;
    std::vector<ScmSegment> segs = {ScmSegment::inlined(kScmRegisterRead, 0x85, 1), ScmSegment::read(sink, 2),
                                    ScmSegment::write(data, 2)};
    EXPECT_EQ(encode(&c, s, segs), (Words{0x85, 0xFF, 0xFF, 0x01, 0x02}));
    s.zeroFill = 1;
    EXPECT_EQ(encode(&c, s, segs), (Words{0x85, 0x00, 0x00, 0x01, 0x02}));
    EXPECT_EQ(c.resultWords(&s, segs.data(), 3), 5u);
}

TEST_F(Scm, RegisterAccessRunsAsASequenceOnTheBus) {
    uint8_t id = 0, back = 0;
    uint32_t st[3] = {};
    run([&] {
        I2CSCMDevice device("i2cm0", kChip << 1, 0, I2CSCMDevice::kNoChannel, 0xFFFF, 0);
        device.open();
        const uint8_t v = 0x42;
        st[0] = device.writeRegister(0x10, &v, 1);
        st[1] = device.readRegister(0x10, &back, 1);
        st[2] = device.readRegister(0x00, &id, 1);
    });
    EXPECT_EQ(Words(st, st + 3), (Words{0, 0, 0}));
    EXPECT_EQ(board_->raw_chip().reg(0x10), 0x42);
    EXPECT_EQ(back, 0x42);
    EXPECT_EQ(id, sim::WakrelBoard::kRawChipId);
    EXPECT_EQ(board_->scm(0).sequencer().runs(0), 3u);
}

TEST_F(Scm, APartThatDoesNotAnswerIsAnAbortedTransferWithItsOutputZeroed) {
    uint8_t out[2] = {0x99, 0x99};
    uint32_t status = 0;
    ScmStatistics stats;
    run([&] {
        I2CSCMDevice device("i2cm0", 0x51 << 1, 1, I2CSCMDevice::kNoChannel, 0xFFFF, 0);
        device.open();
        status = device.readRegister(0x00, out, 2);
        stats = device.sequence(0)->statistics;
    });
    EXPECT_EQ(status, 0xE00002EBu);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(stats.errors, 1);
    EXPECT_EQ(stats.byStatus[ScmStatistics::kAborted], 1);
}

// A sequence on "i2cm0" that reads the register chip's identity into `value`.
uint8_t value;
const ScmSegment segs[2] = {ScmSegment::inlined(kScmRegisterRead, 0x00, 1), ScmSegment::read(&value, 1)};

ScmSequence identitySequence(SCMController* c, uint16_t channel) {
    ScmSequence s;
    s.address = kChip;
    s.channel = channel;
    c->configureChannel(&s);
    return s;
}

TEST_F(Scm, PeriodicSamplingFillsEntriesOneAPeriodApart) {
    static unsigned completions;
    completions = 0;
    std::vector<uint64_t> times;
    std::vector<uint8_t> values;
    run([&] {
        SCMController* c = Qel_scm_controller("i2cm0");
        ScmSequence s = identitySequence(c, 2);
        c->runPeriodically(
            &s, segs, [](void*, uint32_t) { ++completions; }, nullptr, 2, 1000);
        ZIV_scheduler_pause(5500);
        uint64_t t = 0;
        while (c->collectResult(&s, segs, 2, 0, &t)) {
            times.push_back(t);
            values.push_back(value);
        }
        c->tearDown(&s);
    });
    ASSERT_EQ(times.size(), 5u);
    EXPECT_EQ(completions, 5u);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 1000u);
    EXPECT_EQ(values, std::vector<uint8_t>(5, sim::WakrelBoard::kRawChipId));
}

TEST_F(Scm, ACountedRepeatCompletesItsBatchAndIsReArmed) {
    static unsigned completions;
    completions = 0;
    unsigned runsAfterFirst = 0, collected = 0;
    run([&] {
        SCMController* c = Qel_scm_controller("i2cm0");
        ScmSequence s = identitySequence(c, 3);
        c->runTimedRepeat(
            &s, segs, [](void*, uint32_t) { ++completions; }, nullptr, 2, 3, 500);
        ZIV_scheduler_pause(3000);  // the batch of three ends; nothing runs until the re-arm
        runsAfterFirst = s.runCount;
        while (c->collectResult(&s, segs, 2, 0)) ++collected;
        c->completionRearm(&s);
        ZIV_scheduler_pause(2000);
        c->tearDown(&s);
    });
    EXPECT_EQ(runsAfterFirst, 1u);  // one completion for the batch
    EXPECT_EQ(collected, 3u);
    EXPECT_EQ(completions, 2u);
    EXPECT_EQ(board_->scm(0).sequencer().runs(3), 6u);
}

TEST_F(Scm, ATransferWithNoAnswerTimesOutAfterFiftyMilliseconds) {
    board_->scm(0).sequencer().set_bus(nullptr);
    uint8_t out = 0x99;
    uint32_t status = 0;
    uint64_t took = 0;
    run([&] {
        I2CSCMDevice device("i2cm0", kChip << 1, 4, I2CSCMDevice::kNoChannel, 0xFFFF, 0);
        device.open();
        uint64_t start = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE);
        status = device.readRegister(0x00, &out, 1);
        took = ZIV_timebase_get_time(ZIV_DEV_TIMEBASE) - start;
    });
    EXPECT_EQ(status, 0xE00002D6u);
    EXPECT_EQ(out, 0);
    EXPECT_GE(took, 50000u);
    EXPECT_LT(took, 51000u);
}

TEST_F(Scm, BadConfigurationsStopTheCore) {
    EXPECT_NE(
        run_to_stop([] { Qel_scm_controller("spi0")->configureDevice(1000000, 4, 8, 0); }).find("Invalid spi mode"),
        std::string::npos);
}

TEST_F(Scm, ACommandBufferOfSixtyFourKilobytesStopsTheCore) {
    EXPECT_NE(run_to_stop([] {
                  SCMController* c = Qel_scm_controller("i2cm0");
                  static ScmSequence s;
                  s.channel = 5;
                  static uint8_t big[16384];
                  static const ScmSegment seg = ScmSegment::write(big, 16384);
                  c->transfer(&s, &seg, 1, nullptr, 0);
              }).find("SCM command buffer size"),
              std::string::npos);
}

// The bring-up registers the crash-log sections of the sensor-controller
// channels: a crash while "i2cm0" is on carries that block's registers;
// the blocks never powered write none. The board's late set-up adds the
// hub's message section ('Cstr', flags 0x101) after the kernel's own.
alignas(16) uint8_t g_crash[8192];
alignas(64) uint32_t g_ring[32];

TEST_F(Scm, ACrashLogCarriesThePoweredSensorControllerBlockAndTheHubsMessage) {
    std::memset(g_crash, 0, sizeof g_crash);
    run_to_stop([] {
        ZIV_crashlog_set_buffer(g_crash, sizeof g_crash);
        ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
        // "i2cm0" held on by a channel's ring.
        _ziv_device* scm = &ZIV_dev_scm_0.base;
        ZIV_DEVICE_CONTROL(scm, ZIV_DEV_START, 0, nullptr);
        ZIV_DEVICE_METHOD(scm, ZIV_SCM_SET_RING, ziv_scm_set_ring_t)(scm, 1, uintptr_t(g_ring), 32, 0, 0);
        Qel_register_scm_crash_sections();
        Qel_register_message_section();
        ZIV_abort("stop %d", 7);
    });
    sim::Crashlog log;
    std::string error;
    ASSERT_TRUE(sim::read_crashlog(std::vector<uint8_t>(g_crash, g_crash + sizeof g_crash), &log, &error)) << error;
    int sections = 0;
    std::string tags;
    std::vector<const sim::CrashlogSection*> messages;
    for (const sim::CrashlogSection& s : log.sections) {
        sections += s.tag_text == "Cscm";
        if (s.tag_text == "Cstr") messages.push_back(&s);
        tags += s.tag_text + " ";
    }
    EXPECT_EQ(sections, 1) << tags;
    ASSERT_EQ(messages.size(), 2u) << tags;
    EXPECT_EQ(messages[1]->flags, 0x101u);
    std::string message;
    ASSERT_TRUE(sim::crashlog_message(*messages[1], &message));
    EXPECT_EQ(message, "stop 7");
}

}  // namespace
