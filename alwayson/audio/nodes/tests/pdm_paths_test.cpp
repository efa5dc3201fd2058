/*
 * Checks how the capture paths count their users and in what order they drive the clock and the
 * data hardware. The real clock policy sits between the paths and a fake that logs both kinds of
 * call, so a test can compare the whole sequence. Times are passed in as microseconds, which lets
 * a test choose how much of the microphones' settle time has gone by when data starts. The last
 * test feeds bytes from a fake channel to see settle frames dropped and later samples passed on.
 */
#include "alwayson/audio/nodes/pdm_paths.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "alwayson/audio/framework/tests/on_core.h"

using namespace af;

namespace {

// Clock and data hardware in one log, so the order across both shows.
struct Hardware : PdmClockHooks, PdmDataHooks {
    std::vector<std::string> log;
    uint32_t dataStatus = kOk;
    uint32_t doCfgClk(uint32_t source, uint64_t hz) override {
        // The source is spelled with its four characters, so 'xi0 ' followed by the separator
        // shows as two spaces in the expected strings.
        log.push_back(std::string("cfg ") + fourccChar(source, 0) + fourccChar(source, 1) + fourccChar(source, 2) +
                      fourccChar(source, 3) + " " + std::to_string(hz));
        return kOk;
    }
    uint32_t doEnableClk(bool e) override {
        log.push_back(e ? "clk on" : "clk off");
        return kOk;
    }
    uint32_t doCfgData() override {
        log.push_back("data cfg");
        // Logged before the status is returned, so a failed configuration leaves "data cfg" in the
        // log with no "data on" after it.
        return dataStatus;
    }
    uint32_t doEnableData(bool e) override {
        log.push_back(e ? "data on" : "data off");
        return kOk;
    }
};

// The policy and the paths hold on to the hardware, and the configuration points at the settle
// table, so those are declared first. The table has one entry of 10 ms, which at 16000 Hz is 160
// frames.
struct PdmPathsTest : audio_test::OnCore {
    Hardware hw;
    PdmClockPolicy policy{hw, fourcc("pdm0")};
    PdmSettleTable settle{1, {10}};
    PdmPathConfig config{&settle, 768000, kPdmClockCrystal, 2400000, 16000};
    PdmPaths paths{policy, hw, fourcc("pdm0"), config};
};

TEST_F(PdmPathsTest, CountsSwitchOnFirstAndLastUserAndRefuseAStopAtZero) {
    run([&] {
        EXPECT_EQ(paths.enableData(false, 0), kNotPermitted);
        EXPECT_EQ(paths.enableLpClk(false, 0), kNotPermitted);
        EXPECT_EQ(paths.enableHpClk(false, 0), kNotPermitted);
        hw.dataStatus = kTooSmall;
        EXPECT_EQ(paths.enableData(true, 0), kTooSmall);
        EXPECT_FALSE(paths.dataEnabled());  // a failed start counts no user
        hw.dataStatus = kOk;
        // Drops the entry of the failed attempt, so the comparison below sees only the counted
        // calls.
        hw.log.clear();
        ASSERT_EQ(paths.enableData(true, 0), kOk);
        ASSERT_EQ(paths.enableData(true, 0), kOk);
        ASSERT_EQ(paths.enableData(false, 0), kOk);
        EXPECT_TRUE(paths.dataEnabled());
        ASSERT_EQ(paths.enableData(false, 0), kOk);
        // Two starts and two stops leave three entries: the first start configures and switches
        // on, the second start and the first stop only change the count, and the last stop
        // switches off.
        EXPECT_EQ(hw.log, (std::vector<std::string>{"data cfg", "data on", "data off"}));
    });
}

TEST_F(PdmPathsTest, DataStartedBeforeTheMicrophonesSettledDropsTheRest) {
    run([&] {
        ASSERT_EQ(policy.setApPowerState(false), kOk);
        ASSERT_EQ(policy.setClkCfg(PdmClockPolicy::kLowPower, fourcc("plla"), 768000), kOk);
        ASSERT_EQ(paths.enableLpClk(true, 1000), kOk);
        // The clock has run from 1000 to 5000 µs, so 6 of the 10 ms remain: 96 frames at 16000 Hz.
        ASSERT_EQ(paths.enableData(true, 5000), kOk);  // 4 ms of 10
        EXPECT_EQ(paths.framesToDiscard(), 96u);
    });
}

// A running clock refuses a new frequency, so going from 768000 to 2400000 Hz means stopping data
// and clock first, then configuring, then starting them again in the reverse order. Stopping the
// high-power clock takes the same route back.
TEST_F(PdmPathsTest, HighPowerClockStopsTheLowPowerPathAroundTheSwitch) {
    run([&] {
        ASSERT_EQ(policy.setApPowerState(false), kOk);
        ASSERT_EQ(policy.setClkCfg(PdmClockPolicy::kLowPower, fourcc("plla"), 768000), kOk);
        ASSERT_EQ(paths.enableLpClk(true, 0), kOk);
        // Data starts 20 ms after the clock, well past the 10 ms settle time, so the frames to
        // discard seen later come from the switch alone.
        ASSERT_EQ(paths.enableData(true, 20000), kOk);
        hw.log.clear();
        ASSERT_EQ(paths.enableHpClk(true, 30000), kOk);
        EXPECT_EQ(hw.log, (std::vector<std::string>{"data off", "clk off", "cfg xi0  2400000", "clk on", "data cfg",
                                                    "data on"}));
        EXPECT_EQ(policy.enableCount(), 2u);       // the low-power user rides the high-power clock
        EXPECT_EQ(paths.framesToDiscard(), 160u);  // the clock restarted just now: the whole 10 ms
        hw.log.clear();
        // The low-power user still holds its clock, so the path returns to 'plla' at 768000 Hz
        // instead of going quiet.
        ASSERT_EQ(paths.enableHpClk(false, 40000), kOk);
        EXPECT_EQ(hw.log, (std::vector<std::string>{"data off", "clk off", "cfg plla 768000", "clk on", "data cfg",
                                                    "data on"}));
        EXPECT_EQ(paths.framesToDiscard(), 160u);  // restarted just now: the whole 10 ms
        EXPECT_TRUE(paths.lpClkEnabled() && paths.dataEnabled() && !paths.hpClkEnabled());
    });
}

TEST_F(PdmPathsTest, ClientStepsMapToTheirEnables) {
    run([&] {
        using S = AudioNodeState2;
        const uint32_t lai = fourcc("lai "), hawk = fourcc("hawk");
        // Low-power client up the ladder and down again.
        const S ladder[] = {S(S::kIdle), S(S::kPower0), S(S::kPower1), S(S::kPowered), S(S::kPrimed), S(S::kRunning)};
        // Six states make five steps, each of which must succeed. The checks on the way down show
        // what each step releases: running to powered stops the data, powered to power 1 keeps the
        // clock, and power 1 to power 0 lets it go.
        for (int i = 0; i + 1 < 6; ++i) ASSERT_EQ(paths.clientStep(lai, ladder[i], ladder[i + 1], 0), kOk);
        EXPECT_TRUE(paths.lpClkEnabled() && paths.dataEnabled());
        ASSERT_EQ(paths.clientStep(lai, S(S::kRunning), S(S::kPowered), 0), kOk);
        EXPECT_FALSE(paths.dataEnabled());
        ASSERT_EQ(paths.clientStep(lai, S(S::kPowered), S(S::kPower1), 0), kOk);
        EXPECT_TRUE(paths.lpClkEnabled());
        ASSERT_EQ(paths.clientStep(lai, S(S::kPower1), S(S::kPower0), 0), kOk);
        EXPECT_FALSE(paths.lpClkEnabled());

        // A high-power client touches only the high-power clock.
        ASSERT_EQ(paths.clientStep(hawk, S(S::kPower1), S(S::kPowered), 0), kOk);
        EXPECT_TRUE(paths.hpClkEnabled() && !paths.lpClkEnabled());
        // Even the step to running starts no data for this client.
        ASSERT_EQ(paths.clientStep(hawk, S(S::kPowered), S(S::kRunning), 0), kOk);
        EXPECT_FALSE(paths.dataEnabled());
        ASSERT_EQ(paths.clientStep(hawk, S(S::kPowered), S(S::kPower1), 0), kOk);
        EXPECT_FALSE(paths.hpClkEnabled());
        // Its stop with none held is refused, not counted below zero.
        EXPECT_EQ(paths.clientStep(hawk, S(S::kPowered), S(S::kPower1), 0), kNotPermitted);
    });
}

// A receive channel holding a count of bytes, each byte 0x5A.
struct HeldBytes : PdmInputHooks {
    uint32_t held = 0, read = 0;
    // Both calls of this fake answer kOk even when it holds nothing; a shortage shows only in the
    // byte count.
    uint32_t bytesAvailable(uint32_t& bytes) override {
        bytes = held;
        return kOk;
    }
    uint32_t readBytes(void* buffer, uint32_t& bytes) override {
        // A request larger than what is held is cut down, and the caller learns the real length
        // through the same argument.
        bytes = bytes < held ? bytes : held;
        memset(buffer, 0x5A, bytes);
        held -= bytes;
        read += bytes;
        return kOk;
    }
};

// 96 frames of two bytes must go. The first 100 bytes cover 50 of them and leave 46, or 92 bytes.
// Of the next 700 bytes those 92 are dropped, and 608 bytes, 304 frames, are left to read.
TEST_F(PdmPathsTest, ReadsDropTheSettleFramesThenPassSamples) {
    run([&] {
        ASSERT_EQ(policy.setApPowerState(false), kOk);
        ASSERT_EQ(policy.setClkCfg(PdmClockPolicy::kLowPower, fourcc("plla"), 768000), kOk);
        ASSERT_EQ(paths.enableLpClk(true, 0), kOk);
        ASSERT_EQ(paths.enableData(true, 4000), kOk);  // 96 frames of one 16-bit channel
        HeldBytes shim;
        shim.held = 100;  // 50 frames: all dropped
        // Asking for the available frames does the dropping itself: it reads the settle bytes out
        // of the channel and reports only what lies beyond them.
        EXPECT_EQ(paths.framesAvailable(shim, 2), 0u);
        EXPECT_EQ(shim.read, 100u);
        uint8_t buffer[640];
        // The 0xFF fill shows which bytes the read touches: ten frames of two bytes are zeroed,
        // and byte 20 keeps its fill.
        memset(buffer, 0xFF, sizeof buffer);
        ASSERT_EQ(paths.readFrames(shim, buffer, 10, 2), kOk);  // still discarding: silence
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(buffer[19], 0);
        EXPECT_EQ(buffer[20], 0xFF);

        shim.held = 700;  // 46 more to drop, then 304 frames
        EXPECT_EQ(paths.framesAvailable(shim, 2), 304u);
        EXPECT_EQ(shim.held, 608u);
        EXPECT_EQ(paths.framesToDiscard(), 0u);
        ASSERT_EQ(paths.readFrames(shim, buffer, 304, 2), kOk);
        // Byte 607 is the last of the 304 frames, so the read filled the whole length asked for.
        EXPECT_EQ(buffer[607], 0x5A);
        // The fake reports no error of its own, so kOverrun is readFrames' answer to having fewer
        // bytes than requested.
        EXPECT_EQ(paths.readFrames(shim, buffer, 1, 2), kOverrun);  // the channel is empty
    });
}

}  // namespace
