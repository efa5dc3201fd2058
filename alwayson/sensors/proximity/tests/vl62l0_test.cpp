// The time-of-flight driver against the board's chip model: the NVM
// decoded into the calibration (mid-word reads, the trim codes of the
// revision, the reference SPADs, the serial), a ranging read on the
// data-ready line, level tuning, the oscillator trim and its failures,
// sleep and wake, and the boot check.
#include <cmath>

#include "alwayson/hub/service/run_loop.h"
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "alwayson/sensors/proximity/vl62l0.h"
#include "power/dev_pmgr.h"
#include "sim/board/wakrel_board.h"
#include "ziv/gpio.h"
#include "ziv/thread.h"

namespace {

using namespace hub_test;

struct Result {
    bool success;
    uint64_t time;
};
std::vector<Result> g_results;

void keep(void*, bool success, uint64_t time) { g_results.push_back({success, time}); }

// Runs one driver on the board's simulated chip. The board exists from SetUp on, so a test sets
// the chip's faults, distance or NVM first and then calls `start`, which probes and brings the
// driver up before the body runs.
class Vl62l0Driver : public Hub {
protected:
    void SetUp() override {
        board_ = std::make_unique<sim::WakrelBoard>(h.board());
        g_results.clear();
    }
    void TearDown() override { board_.reset(); }
    // Runs `body` with a driver that probed and (unless told not to) came up.
    void start(std::function<void(VL62L0&)> body, bool bringUp = true, uint64_t us = 200000) {
        auto* rows = new QelServiceTableEntry[1]{qel_row("none", 0, new QelService)};
        run(
            rows, 1,
            [this, body, bringUp] {
                static ZovaroStatistics stats;
                stats_ = &stats;
                // The static object outlives a test, so its counters are zeroed before the new
                // driver gets them.
                stats = ZovaroStatistics();
                RunLoop* loop = RunLoop::create("prox", nullptr, 4096, 14);
                auto* driver = new VL62L0(sim::WakrelBoard::kProximityBus, sim::WakrelBoard::kProximityPin, &stats);
                driver->attach(loop, keep, nullptr);
                found_ = driver->probe();
                // After a failed probe `bringUp_` keeps 0xFFFFFFFF, which tells "never tried" from
                // a status of 0.
                if (found_ && bringUp) bringUp_ = driver->bringUp();
                body(*driver);
            },
            us,
            [] {
                ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
                ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_0.base, ZIV_DEV_START, 0, nullptr);
                ZIV_DEVICE_CONTROL(&ZIV_dev_gpio_1.base, ZIV_DEV_START, 0, nullptr);
            });
    }
    std::unique_ptr<sim::WakrelBoard> board_;
    ZovaroStatistics* stats_ = nullptr;
    bool found_ = false;
    uint32_t bringUp_ = 0xFFFFFFFF;
};

TEST_F(Vl62l0Driver, BringUpDecodesTheNvmIntoTheCalibration) {
    Vl62l0Calibration calib = {};
    uint8_t mid[7] = {}, one = 0;
    // The statuses start out as failures, so a body that never ran cannot pass for a success; the
    // other tests seed their results the same way.
    uint32_t midStatus = 1, oneStatus = 1;
    start([&](VL62L0& d) {
        calib = d.calibration();
        // Words are four bytes, so 54 is byte 2 of word 13: the read takes the last two bytes of
        // that word and all of word 14. The seventh byte of `mid` stays as a guard against writing
        // too far.
        midStatus = d.readNvm(54, mid, 6);  // starts inside word 13
        oneStatus = d.readNvm(69, &one, 1);
    });
    ASSERT_TRUE(found_);
    EXPECT_EQ(bringUp_, 0u);
    const auto& nvm = board_->proximity().nvm();
    EXPECT_EQ(midStatus, 0u);
    EXPECT_EQ(0, memcmp(mid, &nvm[54], 6));
    EXPECT_EQ(mid[6], 0);  // nothing past what was asked
    EXPECT_EQ(oneStatus, 0u);
    EXPECT_EQ(one, nvm[69]);
    EXPECT_EQ(calib.nvmRev[2], sim::Vl62l0Chip::kRevision);
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(calib.trimCodes[k], sim::Vl62l0Chip::kTrimCodes[k]) << k;
    EXPECT_FLOAT_EQ(calib.frequencyMHz[3], 13.09f);
    EXPECT_EQ(calib.levelBase, sim::Vl62l0Chip::kLevelBase);
    EXPECT_EQ(calib.levelOffset, sim::Vl62l0Chip::kLevelOffset);
    EXPECT_FLOAT_EQ(calib.rangeOffset, float(sim::Vl62l0Chip::kRangeOffsetMm));  // B8 x 0.5 at revision 40
    EXPECT_EQ(calib.refSpadCount, 8u);
    // The first eight candidates in order: 0x53, 0x56, 0x52, 0x57, 0x51, 0x54, 0x50, 0x55.
    EXPECT_EQ(calib.refSpadMap[10], 0xFF);
    // A SPAD's number divided by 8 gives its byte in the map: 0x50 to 0x57 all land in byte 10 and
    // fill it, while byte 9 stands for 0x48 to 0x4F, none of which was chosen.
    EXPECT_EQ(calib.refSpadMap[9], 0);
    EXPECT_STREQ(calib.serial, "VL62L0SAM00000001");
    EXPECT_EQ(calib.goodSpadMap[0], 0xFF);
}

struct RevisionCase {
    uint8_t rev;
    std::array<uint8_t, 3> codes;  // the B bytes trim codes 0..2 come from
};
class Revision : public Vl62l0Driver, public ::testing::WithParamInterface<RevisionCase> {};

// Each B byte is filled with 100 plus its own index, so a decoded code names the byte it was read
// from: at revision 40 trim code 0 must be 114, from B14.
TEST_P(Revision, DecidesWhichBytesHoldTheTrimCodes) {
    RevisionCase c = GetParam();
    // The chip hands out its NVM as const; the cast lets the test rewrite it, which has to happen
    // before `start` runs the bring-up that decodes it.
    auto& nvm = const_cast<std::array<uint8_t, sim::Vl62l0Chip::kNvmBytes>&>(board_->proximity().nvm());
    nvm[10] = c.rev;
    for (unsigned i = 0; i < 20; ++i) nvm[60 + i] = uint8_t(100 + i);
    // B6 holds the level base from bit 3 up, so it gets the chip's own base back in place of the
    // marker 106. No case takes a trim code from it.
    nvm[60 + 6] = sim::Vl62l0Chip::kLevelBase << 3;
    Vl62l0Calibration calib = {};
    start([&](VL62L0& d) { calib = d.calibration(); });
    for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(calib.trimCodes[k], 100 + c.codes[k]) << k;
    // Trim code 3 comes from B4 at each revision tested; at revision 36 the other three do too.
    EXPECT_EQ(calib.trimCodes[3], 104);
}
INSTANTIATE_TEST_SUITE_P(Vl62l0, Revision,
                         ::testing::Values(RevisionCase{40, {14, 10, 16}}, RevisionCase{37, {14, 16, 18}},
                                           RevisionCase{36, {4, 4, 4}}));

TEST_F(Vl62l0Driver, ARangingIsReadWhenTheDataReadyLineFires) {
    uint32_t status = 1;
    uint32_t results[8] = {};
    board_->proximity().set_distance_mm(40);
    start([&](VL62L0& d) {
        d.configureRanging();
        d.applyRangingConfig(8);
        status = d.startRanging(0x38);
        ZIV_scheduler_pause(30000);  // the default pulse setting makes a 10 ms scan
        memcpy(results, d.results(), sizeof results);
    });
    EXPECT_EQ(status, 0u);
    // The pause is three scans long, yet one result is expected: a single start gives a single
    // reading.
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_TRUE(g_results[0].success);
    EXPECT_EQ(board_->proximity().last_mask(), 0x38);
    EXPECT_EQ(results[6], 100u);
    // R1 is two ranging periods; R0 - R1 the target's time of flight, short
    // by the range offset the NVM holds.
    EXPECT_EQ(results[1], 2u * 2048 * 100);
    // One unit is 1/64 of a 13.09 MHz clock period, about 1.19 ns. Dividing the difference by 2048
    // and by the count in R6 gives the flight time in units, and half the light path gives the
    // distance, so a difference of 204800 at a count of 100 would be one unit, or about 179 mm.
    double unit = 1.0 / (13.09 * 64);
    double mm = unit * double(results[0] - results[1]) / (2048.0 * results[6]) * 299704.66 * 0.5;
    EXPECT_NEAR(mm, 40.0 - sim::Vl62l0Chip::kRangeOffsetMm, 0.1);
}

TEST_F(Vl62l0Driver, LevelTuningAtTheTargetReadingKeepsTheLevel) {
    uint8_t before = 0, after = 0;
    uint32_t status = 1;
    start([&](VL62L0& d) {
        d.configureRanging();
        before = d.level();
        status = d.tuneLevel();
        after = d.level();
    });
    EXPECT_EQ(status, 0u);
    // The level is the sum of the NVM's base and offset before any tuning has run.
    EXPECT_EQ(before, sim::Vl62l0Chip::kLevelBase + sim::Vl62l0Chip::kLevelOffset);
    EXPECT_EQ(after, before);
}

// The error is a fraction of the nominal frequency. The expected changes fit a step of about half
// a percent: -0.02 gives four steps down, 0.016 gives 3.2, taken as 3, and 0.001 is within
// tolerance, so nothing is written.
struct TrimCase {
    double error;
    bool written;
    int codeChange;  // a slow oscillator steps the code down
};
class Trim : public Vl62l0Driver, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(Trim, StepsOnlyWhenOutOfTolerance) {
    TrimCase c = GetParam();
    board_->proximity().set_oscillator_error(c.error);
    uint32_t status = 1;
    uint8_t before = 0, after = 0, writes = 0;
    uint16_t failures = 99;
    start([&](VL62L0& d) {
        before = d.trimCode();
        // Taken after the bring-up, so that only writes made by `trimOscillator` itself count.
        writes = board_->proximity().trim_writes();
        status = d.trimOscillator(3);
        after = d.trimCode();
        failures = stats_->failure(kZovaroFailureTrim);
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(board_->proximity().trim_writes() != writes, c.written);
    EXPECT_EQ(int(after) - int(before), c.codeChange);
    EXPECT_EQ(failures, 0u);
}
INSTANTIATE_TEST_SUITE_P(Vl62l0, Trim,
                         ::testing::Values(TrimCase{0.001, false, 0}, TrimCase{-0.02, true, -4},
                                           TrimCase{0.016, true, 3}));

// With the gate shut the oscillator count gives no frequency to step from, so the code must stay
// as it was. The gate is shut before `start`, so the single failure expected covers the bring-up
// as well as the call.
TEST_F(Vl62l0Driver, AGateThatCountsNothingIsATrimFailure) {
    board_->proximity().set_gate([] { return false; });
    uint32_t status = 0;
    uint8_t before = 0, after = 0;
    uint16_t failures = 0;
    start([&](VL62L0& d) {
        before = d.trimCode();
        status = d.trimOscillator(3);
        after = d.trimCode();
        failures = stats_->failure(kZovaroFailureTrim);
    });
    EXPECT_NE(status, 0u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(failures, 1u);
}

TEST(Vl62l0Trim, AZeroGateIsRefusedRatherThanDividedBy) {
    // The sevens mark an untouched result: after the four refusals `code` must still be 7.
    Vl62l0TrimResult r = {7, 7, 7};
    const uint64_t rate = 24000000;
    EXPECT_FALSE(vl62l0_trim_step(13090, 0, rate, 13.09e6, 66, &r));   // no gate at all
    // 23 ticks at 24 MHz are 0.96 µs, which is 0 in whole microseconds.
    EXPECT_FALSE(vl62l0_trim_step(13090, 23, rate, 13.09e6, 66, &r));  // under a microsecond
    EXPECT_FALSE(vl62l0_trim_step(0, 24000, rate, 13.09e6, 66, &r));
    EXPECT_FALSE(vl62l0_trim_step(13090, 24000, 0, 13.09e6, 66, &r));
    EXPECT_EQ(r.code, 7);
    // 24000 ticks are 1 ms, and 13090 counts in that time are exactly 13.09 MHz, so no step is
    // due.
    ASSERT_TRUE(vl62l0_trim_step(13090, 24000, rate, 13.09e6, 66, &r));
    EXPECT_EQ(r.steps, 0);
    // Far too fast: the code stops at its top, never wraps.
    ASSERT_TRUE(vl62l0_trim_step(60000, 24000, rate, 13.09e6, 120, &r));
    EXPECT_EQ(r.code, 127);
    // 100 counts in 1 ms are only 0.1 MHz, so the code steps down from 3 and stops at 0.
    ASSERT_TRUE(vl62l0_trim_step(100, 24000, rate, 13.09e6, 3, &r));
    EXPECT_EQ(r.code, 0);
}

TEST_F(Vl62l0Driver, SleepSilencesTheChipAndWakeBringsItBack) {
    uint32_t sleepStatus = 1, wakeStatus = 1;
    bool asleep = false;
    start([&](VL62L0& d) {
        sleepStatus = d.sleep();
        // Sampled between the two calls, since `wake` changes the chip's state again.
        asleep = board_->proximity().asleep();
        wakeStatus = d.wake();
    });
    EXPECT_EQ(sleepStatus, 0u);
    EXPECT_TRUE(asleep);
    EXPECT_EQ(wakeStatus, 0u);
    EXPECT_FALSE(board_->proximity().asleep());
}

// The probe still finds such a chip; only the bring-up tells of the failure, with a status of its
// own.
TEST_F(Vl62l0Driver, AFailedBootCheckIsReported) {
    board_->proximity().fail_boot(true);
    start([](VL62L0&) {});
    EXPECT_TRUE(found_);
    EXPECT_EQ(bringUp_, VL62L0::kBootCheckFailed);
}

TEST_F(Vl62l0Driver, AChipThatDoesNotAnswerIsNotFound) {
    board_->proximity().set_absent(true);
    start([](VL62L0&) {});
    EXPECT_FALSE(found_);
}

// The arguments are a first register and a length. A window from 0xA0 for 16 is caught and one
// from 0xAA for 16 is not, which places a protected register between 0xA0 and 0xA9.
TEST(Vl62l0Window, TheDebugWindowMayNotCoverAProtectedRegister) {
    EXPECT_TRUE(VL62L0::coversProtected(0x08, 2));
    EXPECT_FALSE(VL62L0::coversProtected(0x0A, 10));
    EXPECT_TRUE(VL62L0::coversProtected(0xA0, 16));
    EXPECT_FALSE(VL62L0::coversProtected(0xAA, 16));
}

}  // namespace
