// The SPAD bias control loop: the manual bias, the temperature average, the
// open and closed loops against scipy's discretised filters, the tunables.
#include "camera/frame/capture/tof_vbd_loop.h"
#include <gtest/gtest.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "framework/log/logger.h"
#include "framework/tests/rig.h"

#include "tof_vbd_vectors.inc"

namespace camtest {
namespace {

// What the rig's logger printed (errors and warnings too).
struct VbdLog {
    static bool has(const std::string& s) { return fwtest::gPrinted.find(s) != std::string::npos; }
    static void clear() { fwtest::gPrinted.clear(); }
};

class Supply : public CTofVbdCtrlLoop::IBiasSupply {
public:
    void TofBiasWrite(float mv) override { writes.push_back(mv); }
    std::vector<float> writes;
};

constexpr uint8_t kCode70C = 206;
constexpr uint32_t kFrameTicks = 83333;  // 1/120 s in 0.1 us

// The bias as the DAC's code (the supply's 12-bit scale from -17.074 V).
double codeOf(float mv) { return (-17.074 - mv / 1000.0) / 7.5 * 4095.0; }

// loop is given a pointer to supply, so supply is declared first and outlives it.
class TofVbdLoopTest : public ::testing::Test {
protected:
    fwtest::Rig rig;
    // Sets just the constant term, so the bias wanted is -p0 at any temperature. Revision 3 lets
    // the closed loop be enabled; revision 2 does not.
    void calibrate(float p0, uint32_t revision = 3) {
        const float high[3] = {p0, 0.0f, 0.0f}, low[3] = {p0, 0.0f, 0.0f};
        loop.SetCalibration(high, low, 0, revision);
    }
    // Moves the clock on by one period before each call, so the loop sees evenly spaced frames and
    // arrives at a sample rate of 120 Hz.
    uint32_t frame(uint32_t vbd, uint8_t code = kCode70C, bool allowed = true, uint32_t debug = 0) {
        t += kFrameTicks;
        return loop.ProcessNewFrame(vbd, t, code, allowed, debug, 0);
    }
    VbdLog log;
    Supply supply;
    CTofVbdCtrlLoop loop{&supply};
    uint32_t t = 0;
};

// -20 V is 2.926 V past the scale's start, or code 1597.6, which rounds to 1598 and reads back as
// -20.0007 V. Requests weaker than -17.074 V, and NaN, give code 0. At -23 V the code would be
// 3235.6; the margin takes 3235, as 3236 would be -23.0007 V.
TEST_F(TofVbdLoopTest, ManualBiasQuantisesToTheDacCode) {
    rig.run([&] {
        struct Case {
            float volts;
            uint32_t code;
            float vspad;
        } cases[] = {
            {-20.0f, 1598, -20.0007f},
            {-10.0f, 0, -17.074f},
            {-17.074f, 0, -17.074f},
            {NAN, 0, -17.074f},
            // Past the -23 V margin the request is held at the margin's code.
            {-30.0f, 3235, -22.9988f},
            {-23.5f, 3235, -22.9988f},
        };
        for (const auto& k : cases) {
            ASSERT_EQ(0u, loop.SetVSPAD(k.volts));
            EXPECT_EQ(k.code, loop.DacCode()) << k.volts;
            EXPECT_NEAR(k.vspad, loop.Vspad(), 2e-4) << k.volts;
            EXPECT_FLOAT_EQ(loop.Vspad(), g_tofLastVspad);
            EXPECT_FLOAT_EQ(loop.Vspad() * 1000.0f, supply.writes.back());
            EXPECT_GE(loop.Vspad(), CTofVbdCtrlLoop::kMinVspadV);
        }
    });
}

TEST_F(TofVbdLoopTest, TemperatureCodesInterpolateTheTable) {
    rig.run([&] {
        // Code 30 lies 6 of 13 codes into the step from -5 to 0 C, which gives about -2.69 C; code
        // 1 lies 1 of 12 into the step from -15 to -10 C.
        struct Case {
            uint8_t code;
            float c;
        } cases[] = {{0, -15.0f},  {12, -10.0f},           {255, 90.0f}, {30, -5.0f + 5.0f * 6 / 13},
                     {206, 70.0f}, {1, -15.0f + 5.0f / 12}};
        for (const auto& k : cases) EXPECT_NEAR(k.c, CTofVbdCtrlLoop::TemperatureFromCode(k.code), 1e-4) << int(k.code);
    });
}

// Start is refused without a calibration and also while running, and stop when already stopped; a
// frame before the start returns 1 and writes no bias.
TEST_F(TofVbdLoopTest, StartNeedsCalibrationAndStopsOnce) {
    rig.run([&] {
        EXPECT_EQ(1u, loop.StartHvLoop(false));
        EXPECT_EQ(1u, frame(512));
        EXPECT_TRUE(supply.writes.empty());
        calibrate(20.0f);
        EXPECT_EQ(0u, loop.StartHvLoop(false));
        EXPECT_EQ(1u, loop.StartHvLoop(false));
        EXPECT_EQ(0u, loop.StopHvLoop());
        EXPECT_EQ(1u, loop.StopHvLoop());
    });
}

TEST_F(TofVbdLoopTest, OpenLoopAveragesThirtyFramesAndHoldsTheMargin) {
    rig.run([&] {
        // p0 = 17.6, p1 = 0.05: the bias falls 50 mV per degree of the average.
        const float high[3] = {17.6f, 0.05f, 0.0f};
        loop.SetCalibration(high, high, 0, 1);
        ASSERT_EQ(0u, loop.StartHvLoop(false));
        frame(512, 0);  // -15 C
        EXPECT_NEAR(-15.0f, loop.AverageTemperature(), 1e-4);
        // After one frame at -15 C and 29 at 90 C the average is 86.5 C and the bias -(17.6 + 0.05
        // x 86.5) = -21.925 V.
        for (int i = 1; i < 30; ++i) frame(512, 255);  // 90 C
        EXPECT_NEAR((-15.0f + 29 * 90.0f) / 30, loop.AverageTemperature(), 1e-3);
        EXPECT_NEAR(-(17.6f + 0.05f * loop.AverageTemperature()), loop.Vspad(), 1e-4);
        frame(512, 255);  // the 31st drops the first
        EXPECT_NEAR(90.0f, loop.AverageTemperature(), 1e-3);
        EXPECT_NEAR(-22.1f, loop.Vspad(), 1e-4);
        // A manual offset of -1 V would pass -23 V in the open loop too.
        uint32_t v = 0;
        ASSERT_EQ(0u, loop.UpdateTunableControlParam(CTofVbdCtrlLoop::VBD_CONTROL_PARAM_MANUAL_VSPAD_INPUT, &v));
        frame(512, 255);
        EXPECT_FLOAT_EQ(-23.0f, loop.Vspad());
        EXPECT_TRUE(log.has("VSPAD correction exceeding safety margin"));
        for (float mv : supply.writes) EXPECT_GE(mv, -23000.0f);
    });
}

TEST_F(TofVbdLoopTest, DebugBitSkipsTheBiasButKeepsTheAverage) {
    rig.run([&] {
        calibrate(20.0f);
        ASSERT_EQ(0u, loop.StartHvLoop(false));
        frame(512);
        const size_t writes = supply.writes.size();
        // Bit 0 of the debug word skips the write. The -15 C frame still enters the average, (70 -
        // 15) / 2 = 27.5 C.
        EXPECT_EQ(0u, frame(512, 0, true, 1));
        EXPECT_EQ(writes, supply.writes.size());
        EXPECT_NEAR((70.0f - 15.0f) / 2, loop.AverageTemperature(), 1e-4);
        EXPECT_TRUE(log.has("VBD Debug: Skipping VSPAD update!\n"));
    });
}

TEST_F(TofVbdLoopTest, ClosedLoopStepFollowsScipyWithinOneCode) {
    rig.run([&] {
        calibrate(20.0f);
        // Zero deadbands let even a small error act, and a threshold of 500 mV keeps this step
        // from throwing the loop out of its closed state. All three are set before the closed loop
        // is enabled, as tunables like these are refused afterwards.
        const float zero = 0.0f, wide = 500.0f;
        ASSERT_EQ(0u, loop.UpdateTunableControlParam(CTofVbdCtrlLoop::VBD_CONTROL_PARAM_CL_DEADBAND_THRIN_MV, &zero));
        ASSERT_EQ(0u, loop.UpdateTunableControlParam(CTofVbdCtrlLoop::VBD_CONTROL_PARAM_CL_DEADBAND_THROUT_MV, &zero));
        ASSERT_EQ(0u, loop.UpdateTunableControlParam(CTofVbdCtrlLoop::VBD_CONTROL_PARAM_CL_DEMODE_THRESH_MV, &wide));
        loop.SetClosedLoopEnable(true);
        ASSERT_TRUE(loop.GetClosedLoopEnable());
        ASSERT_EQ(0u, loop.StartHvLoop(false));
        frame(512);  // no error at 70 C: starts closed
        EXPECT_EQ(3u, loop.LoopState());
        EXPECT_TRUE(log.has("VBD control loop starting in state 3"));
        const size_t n = sizeof kVbdStepCodes / sizeof kVbdStepCodes[0];
        // Starts at 1, as the frame at 512 above was frame 0. From here the frames carry a
        // constant error of 2.83 x 10 = 28.3 mV.
        for (size_t i = 1; i < n; ++i) frame(502);
        ASSERT_EQ(n, supply.writes.size());
        for (size_t i = 0; i < n; ++i) EXPECT_NEAR(kVbdStepCodes[i], codeOf(supply.writes[i]), 1.0) << "frame " << i;
        EXPECT_EQ(3u, loop.LoopState());
        EXPECT_NEAR(120.0f, loop.SampleRateHz(), 0.01f);
    });
}

TEST_F(TofVbdLoopTest, FirstClosedFrameChoosesItsState) {
    rig.run([&] {
        // The errors are 5.66, 101.9 and 401.9 mV: the small one starts closed in state 3, the
        // middle one in the transition state 2, the large one in state 0 without a log line.
        struct Case {
            uint32_t vbd;  // e = 2.83 (512 - vbd) at 70 C
            uint32_t state;
            bool logged;
        } cases[] = {{510, 3, true}, {512 - 36, 2, true}, {512 - 142, 0, false}};
        for (const auto& k : cases) {
            CTofVbdCtrlLoop l(&supply);
            const float high[3] = {20.0f, 0.0f, 0.0f};
            l.SetCalibration(high, high, 0, 3);
            l.SetClosedLoopEnable(true);
            ASSERT_EQ(0u, l.StartHvLoop(false));
            // Printed text builds up across cases, so a line from an earlier one would satisfy the
            // check.
            VbdLog::clear();
            l.ProcessNewFrame(k.vbd, 1000, kCode70C, true, 0, 0);
            EXPECT_EQ(k.state, l.LoopState()) << k.vbd;
            EXPECT_EQ(k.logged, log.has("VBD control loop starting in state")) << k.vbd;
        }
    });
}

TEST_F(TofVbdLoopTest, HandOffTakesThreeSmallErrorsByDefault) {
    rig.run([&] {
        calibrate(20.0f);
        loop.SetClosedLoopEnable(true);
        ASSERT_EQ(0u, loop.StartHvLoop(false));
        // 14.15 mV: past the converged band, inside the transition band.
        frame(507);
        EXPECT_EQ(2u, loop.LoopState());
        frame(507);
        EXPECT_EQ(2u, loop.LoopState());
        frame(507);
        EXPECT_EQ(3u, loop.LoopState());
    });
}

TEST_F(TofVbdLoopTest, ClosedLoopNeedsRevisionThree) {
    rig.run([&] {
        calibrate(20.0f, 2);
        loop.SetClosedLoopEnable(true);
        // A caller has to read the flag back: on revision 2 the request is dropped with a log
        // line.
        EXPECT_FALSE(loop.GetClosedLoopEnable());
        EXPECT_TRUE(log.has("VBD Closed-loop is not supported for chip revision: 2\n"));
    });
}

TEST_F(TofVbdLoopTest, TunablesCheckTheirRanges) {
    rig.run([&] {
        calibrate(20.0f);
        // isFloat picks which member's address is passed, as the parameter's id decides whether
        // the value is read as a float or an integer.
        struct Case {
            uint32_t id;
            float f;
            uint32_t u;
            bool isFloat;
            uint32_t result;
        } cases[] = {
            {CTofVbdCtrlLoop::VBD_CONTROL_PARAM_PI_PGAIN, 5.0f, 0, true, 0},
            {CTofVbdCtrlLoop::VBD_CONTROL_PARAM_PI_PGAIN, 101.0f, 0, true, 1},
            {CTofVbdCtrlLoop::VBD_CONTROL_PARAM_PI_PGAIN, NAN, 0, true, 1},
            {CTofVbdCtrlLoop::VBD_CONTROL_PARAM_LPF_CUTOFF_HZ, 0.0f, 0, true, 1},
            {CTofVbdCtrlLoop::VBD_CONTROL_PARAM_LPF_CUTOFF_HZ, 600.0f, 0, true, 0},
            {CTofVbdCtrlLoop::VBD_CONTROL_PARAM_LPF_ENABLED, 0, 2, false, 1},
            {CTofVbdCtrlLoop::VBD_CONTROL_PARAM_OLHANDOFF_MIN_SAMPLES, 0, 100, false, 0},
            {CTofVbdCtrlLoop::VBD_CONTROL_PARAM_OLHANDOFF_MIN_SAMPLES, 0, 101, false, 1},
            {CTofVbdCtrlLoop::VBD_CONTROL_PARAM_MANUAL_VSPAD_INPUT, 0, 2001, false, 1},
            {CTofVbdCtrlLoop::VBD_CONTROL_PARAM_CL_DEMODE_THRESH_MV, 500.0f, 0, true, 0},
            {CTofVbdCtrlLoop::VBD_CONTROL_PARAM_CL_DEMODE_THRESH_MV, 500.5f, 0, true, 1},
            {17, 0, 0, false, 1},
        };
        for (const auto& k : cases) {
            if (k.isFloat) EXPECT_EQ(k.result, loop.UpdateTunableControlParam(k.id, &k.f)) << k.id << " " << k.f;
            else EXPECT_EQ(k.result, loop.UpdateTunableControlParam(k.id, &k.u)) << k.id << " " << k.u;
        }
        // 5.0 is stored as 0.5, a tenth, and the refused 101 and NaN left it alone.
        EXPECT_FLOAT_EQ(0.5f, loop.PGain());
        EXPECT_EQ(1u, loop.UpdateTunableControlParam(0, nullptr));
        // While the loop runs closed only the manual offset and the listing pass.
        loop.SetClosedLoopEnable(true);
        const float g = 10.0f;
        // Enabling the closed loop is enough to lock the gains; StartHvLoop is not called in this
        // test.
        EXPECT_EQ(1u, loop.UpdateTunableControlParam(CTofVbdCtrlLoop::VBD_CONTROL_PARAM_PI_PGAIN, &g));
        EXPECT_TRUE(log.has("while the loop is enabled is disallowed"));
        const uint32_t mv = 1500;
        EXPECT_EQ(0u, loop.UpdateTunableControlParam(CTofVbdCtrlLoop::VBD_CONTROL_PARAM_MANUAL_VSPAD_INPUT, &mv));
        // 1500 less the offset of 1000. An input of 0 to 2000 thus covers -1000 to +1000 mV, and
        // 2001 is refused above.
        EXPECT_FLOAT_EQ(500.0f, loop.ManualInputMv());
        EXPECT_EQ(0u, loop.UpdateTunableControlParam(CTofVbdCtrlLoop::VBD_CONTROL_PARAM_PRINT_ALL, &mv));
        EXPECT_TRUE(log.has("   m_controllerPGain: 0.500000 \n"));
    });
}

}  // namespace
}  // namespace camtest
