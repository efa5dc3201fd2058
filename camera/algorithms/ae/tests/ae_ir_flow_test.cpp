// The infrared exposure filter's face-authentication flows: the flow
// machine's transitions, the projector lock and pauses with their
// time-out schedule, the GMC and biometric captures, the coaching
// flow's capture start, stops in any state, and the flow commands.
#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "camera/algorithms/ae/ae_ir_flow.h"
#include "camera/tests/camera_rig.h"
#include "framework/statemachine/fsm.h"

namespace {

using namespace aeir;

// The filter side as a log: modes, streaming, the timer and the messages.
struct Host : sTaviHost {
    uint32_t mode = 2;
    std::vector<uint32_t> modes, timers;
    std::vector<bool> streaming;
    std::vector<uint32_t> fd, brackets;
    uint32_t timerStops = 0, sessions = 0, gmcCaptures = 0, resets = 0;
    struct Start {
        uint32_t code, word1;
        int32_t flow;
        uint32_t coaching;
    };
    std::vector<Start> starts;
    uint32_t initExposure = 0;
    void OperationMode(uint32_t m) override { mode = m, modes.push_back(m); }
    uint32_t OperationModeOf() const override { return mode; }
    void StreamingControl(bool on) override { streaming.push_back(on); }
    void TimerStart(uint32_t ms) override { timers.push_back(ms); }
    void TimerStop() override { ++timerStops; }
    void SessionOpen() override { ++sessions; }
    void FDStatus(uint32_t s) override { fd.push_back(s); }
    void ResetTAVIAEParams() override { ++resets; }
    void StoreTAVIAEParams(bool) override {}
    void InitTAVIAEParams(uint32_t e) override { initExposure = e; }
    void MiscFlow(int32_t, uint32_t) override {}
    void BracketingCaptureStart(uint32_t m) override { brackets.push_back(m); }
    void GMCCapture() override { ++gmcCaptures; }
    void CaptureStart(uint32_t code, uint32_t word1, int32_t flow, uint32_t coaching) override {
        starts.push_back({code, word1, flow, coaching});
    }
    std::vector<uint32_t> rates;
    void SetFramerate(uint32_t r) override { rates.push_back(r); }
};

// The flow machine lives in the framework's registry: on the firmware.
void OnFirmware(const std::function<void(Host&, CTaviFlow&)>& body) {
    camtest::Camera c;
    c.run([&] {
        CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
        {
            Host h;
            CTaviFlow f;
            ASSERT_TRUE(f.Create(&h));
            body(h, f);
        }
        delete registry;
    });
}

void Frames(CTaviFlow& f, uint32_t strobe, int n) {
    for (int k = 0; k < n; ++k) f.AfterExposure(strobe, false, 5000, 0x1E00);
}

TEST(AEIRFlow, TwoProjectorFramesLockTheExposureAThirdPauses) {
    OnFirmware([](Host& h, CTaviFlow& f) {
        ASSERT_TRUE(f.TAVIStart(kAuthentication, 0, 7));
        EXPECT_EQ(f.State(), kAuthFaceSearch);
        EXPECT_EQ(h.modes.back(), 3u);
        EXPECT_EQ(h.fd.back(), 1u);
        Frames(f, 0, 3);
        EXPECT_EQ(f.State(), kAuthFaceSearch);
        Frames(f, kStrobeProjector, 1);  // the first projector frame
        EXPECT_EQ(f.State(), kAuthProjectorOn);
        EXPECT_EQ(h.mode, 3u);
        Frames(f, kStrobeProjector, 1);  // exactly two: locked
        EXPECT_EQ(f.State(), kAuthProjectorOn);
        EXPECT_EQ(h.mode, 8u);
        EXPECT_TRUE(h.timers.empty());
        Frames(f, kStrobeProjector, 1);  // a third: the pause
        EXPECT_EQ(f.State(), kAuthProjectorPause);
        EXPECT_EQ(h.timers, std::vector<uint32_t>{100});
        EXPECT_FALSE(h.streaming.back());
        EXPECT_EQ(h.mode, 4u);  // not 3 when the pause began
        // The timer re-enters the projector state: its entry runs again.
        h.modes.clear();
        f.TimerExpired();
        EXPECT_EQ(f.State(), kAuthProjectorOn);
        EXPECT_EQ(h.modes, std::vector<uint32_t>{3});
        // A second lock in the state does not re-run the entry.
        h.modes.clear();
        f.projectorFrames = 1;
        Frames(f, kStrobeProjector, 1);
        EXPECT_EQ(h.modes, std::vector<uint32_t>{8});
    });
}

TEST(AEIRFlow, TheFaceSearchLocksWhenItsFirstProjectorFrameWasMissed) {
    OnFirmware([](Host& h, CTaviFlow& f) {
        f.TAVIStart(kAuthentication, 0, 0);
        f.projectorFrames = 2;  // two earlier projector frames
        Frames(f, kStrobeProjector, 1);
        EXPECT_EQ(f.State(), kAuthProjectorOn);
        EXPECT_EQ(h.mode, 8u);
    });
}

TEST(AEIRFlow, PausesFollowTheTimeOutSchedule) {
    OnFirmware([](Host& h, CTaviFlow& f) {
        f.TAVIStart(kAttention, 0, 0);
        Frames(f, kStrobeProjector, 1);
        ASSERT_EQ(f.State(), kAttnProjectorOn);
        for (int k = 0; k < 30; ++k) {
            Frames(f, kStrobeProjector, 3);
            ASSERT_EQ(f.State(), kAttnProjectorPause) << k;
            f.TimerExpired();
            f.projectorFrames = 0;
        }
        std::vector<uint32_t> want;
        for (uint32_t level = 0; level < kPauseLevels; ++level)
            for (uint32_t n = 0; n < kPauseCounts[level] && want.size() < 30; ++n) want.push_back(kPauseMs[level]);
        while (want.size() < 30) want.push_back(800);
        EXPECT_EQ(h.timers, want);
        EXPECT_EQ(std::vector<uint32_t>(h.timers.begin(), h.timers.begin() + 11),
                  (std::vector<uint32_t>{100, 100, 100, 100, 100, 250, 250, 250, 250, 250, 250}));
        EXPECT_EQ(f.timeOutLevel, 4u);
    });
}

TEST(AEIRFlow, CoachingFlowCaptureStart) {
    OnFirmware([](Host& h, CTaviFlow& f) {
        f.TAVIStart(kCoaching, 0, 0);
        EXPECT_EQ(f.State(), kAuthFaceSearch);
        f.CaptureStartInit(6000, 0x1E00);
        ASSERT_EQ(h.starts.size(), 1u);
        EXPECT_EQ(h.starts[0].code, 0x20060100u);
        EXPECT_EQ(h.starts[0].word1, 2940u | 0x1E00u << 16);
        EXPECT_EQ(h.starts[0].flow, kCoaching);
        EXPECT_EQ(h.starts[0].coaching, 1u);
        EXPECT_EQ(h.mode, 6u);
        // The coaching projector state: mode 6.
        Frames(f, kStrobeProjector, 1);
        EXPECT_EQ(h.mode, 6u);
    });
    OnFirmware([](Host& h, CTaviFlow& f) {
        // Other flows: half the exposure, or the last projector frame's.
        f.TAVIStart(kAuthentication, 0, 0);
        f.CaptureStartInit(6000, 0x1400);
        EXPECT_EQ(h.starts.back().code, 0x20030100u);
        EXPECT_EQ(h.starts.back().word1, 3000u | 0x1400u << 16);
        f.AfterExposure(kStrobeProjector, false, 4321, 0x1E00);
        f.CaptureStartInit(6000, 0x1400);
        EXPECT_EQ(h.starts.back().word1 & 0xFFFF, 4321u);
        EXPECT_EQ(h.initExposure, 4321u);
        // No flow: no capture start.
        f.TAVIStop();
        f.CaptureStartInit(6000, 0x1400);
        EXPECT_EQ(h.starts.size(), 2u);
    });
}

TEST(AEIRFlow, StopInAnyStateEndsTheFlowWithTheTimerStopped) {
    for (int flow : {kAuthentication, kEnrollment, kAttention}) {
        OnFirmware([flow](Host& h, CTaviFlow& f) {
            f.TAVIStart(static_cast<uint8_t>(flow), 0, 5);
            Frames(f, kStrobeProjector, 1);
            if (flow != kEnrollment) Frames(f, kStrobeProjector, 2);
            else f.Post(kEvProjectorTimeOut);
            ASSERT_NE(f.State(), kNonTAVI);
            const uint32_t stops = h.timerStops;
            f.TAVIStop();
            EXPECT_EQ(f.State(), kNonTAVI) << flow;
            EXPECT_EQ(f.flow, kFlowNone);
            EXPECT_EQ(h.mode, 2u);
            EXPECT_GT(h.timerStops, stops);
            EXPECT_TRUE(h.streaming.back());
            // In state 0 a stop changes nothing.
            const size_t modes = h.modes.size();
            f.TAVIStop();
            EXPECT_EQ(h.modes.size(), modes);
        });
    }
}

TEST(AEIRFlow, StartCommands) {
    OnFirmware([](Host&, CTaviFlow& f) {
        // An unknown flow is stored but starts nothing.
        EXPECT_TRUE(f.TAVIStart(7, 0, 0));
        EXPECT_EQ(f.State(), kNonTAVI);
        EXPECT_EQ(f.flow, 7);
        EXPECT_TRUE(f.TAVIStart(kEnrollment, 2, 0));
        EXPECT_EQ(f.State(), kEnrollFaceSearch);
        EXPECT_EQ(f.bioInMatch, 1);
        // During a flow a new start is ignored.
        EXPECT_FALSE(f.TAVIStart(kAttention, 0, 0));
        EXPECT_EQ(f.State(), kEnrollFaceSearch);
        EXPECT_EQ(f.flow, kEnrollment);
    });
    EXPECT_STREQ(FlowName(3), "AUTHENTICATION_COACHING_3DOD");
    EXPECT_STREQ(FlowName(9), "INVALID");
    for (int s = 0; s <= 22; ++s) {
        const bool want = s == 0 || s == 5 || s == 6 || s == 10 || s == 17 || s == 20 || s == 21 || s == 22;
        EXPECT_EQ(BioMetricAllowed(s), want) << s;
    }
    EXPECT_FALSE(BioMetricAllowed(23));
    EXPECT_FALSE(BioMetricAllowed(-1));
}

TEST(AEIRFlow, GMCThenTheBiometricDoublet) {
    OnFirmware([](Host& h, CTaviFlow& f) {
        f.TAVIStart(kAuthentication, 0, 0);
        Frames(f, kStrobeProjector, 1);
        // A deferred biometric request in the projector state.
        f.deferredPending = 1, f.bioPending = 1, f.deferredType = 11;
        // With a bio capture pending, outside bio-in-match: through the
        // GMC state on to the doublet, which starts the capture.
        f.Post(kEvBioRequested);
        EXPECT_EQ(f.State(), kAuthBioDoublet);
        EXPECT_EQ(h.brackets, std::vector<uint32_t>{11});
        EXPECT_EQ(h.gmcCaptures, 0u);
    });
    OnFirmware([](Host& h, CTaviFlow& f) {
        // Without a pending bio capture: a one-frame GMC capture; both the
        // capture and the notification complete it.
        f.TAVIStart(kAuthentication, 0, 0);
        f.Post(kEvBioRequested);
        ASSERT_EQ(f.State(), kAuthGMC);
        EXPECT_EQ(h.gmcCaptures, 1u);
        EXPECT_EQ(h.fd.back(), 2u);
        f.Post(kEvGMCCaptureDone);
        EXPECT_EQ(f.State(), kAuthGMC);
        f.deferredPending = 1, f.deferredType = 11;
        f.GMCDoneNotification();
        EXPECT_EQ(f.State(), kAuthBioDoublet);
        EXPECT_EQ(h.brackets, std::vector<uint32_t>{11});
        EXPECT_EQ(f.deferredPending, 0);
        // The capture, the post-capture timer, then done.
        f.Post(kEvVerAzetured);
        EXPECT_EQ(f.State(), kAuthVerAzetured);
        EXPECT_EQ(h.mode, 4u);
        f.secretPending = 1, f.deferredPending = 1, f.deferredType = 12;
        f.TimerExpired();
        EXPECT_EQ(f.State(), kAuthSecret);  // done, then the secret request
        EXPECT_EQ(h.brackets.back(), 12u);
        f.Post(kEvSecretCaptured);
        EXPECT_EQ(f.State(), kNonTAVI);
        EXPECT_EQ(h.mode, 2u);
    });
    OnFirmware([](Host& h, CTaviFlow& f) {
        // Bio-in-match: the combined GMC doublet (mode 100) once; a second
        // GMC entry goes straight on to the doublet.
        f.TAVIStart(kAuthentication, 1, 0);
        f.bioPending = 1, f.deferredPending = 1, f.deferredType = 11;
        f.Post(kEvBioRequested);
        EXPECT_EQ(f.State(), kAuthBioGMCDoublet);
        EXPECT_EQ(h.brackets, std::vector<uint32_t>{100});
        EXPECT_EQ(h.gmcCaptures, 0u);
    });
}

}  // namespace

namespace {

// Enrollment above 30 fps: the projector times out after its third frame;
// at 30 fps (not above) it never does, and 24 projector frames in a row
// step the rate down to 15 fps once the rate is above it.
TEST(AEIRFlow, EnrollmentTimeOutAndRateStep) {
    OnFirmware([](Host& h, CTaviFlow& f) {
        ASSERT_TRUE(f.TAVIStart(kEnrollment, 0, 0));
        f.AfterExposure(kStrobeProjector, false, 5000, 0x2000);
        ASSERT_EQ(f.State(), kEnrollProjectorOn);
        f.AfterExposure(kStrobeProjector, false, 5000, 0x2000);
        EXPECT_EQ(f.State(), kEnrollProjectorOn);
        f.AfterExposure(kStrobeProjector, false, 5000, 0x2000);
        EXPECT_EQ(f.State(), kEnrollProjectorPause);
        EXPECT_EQ(h.timers, (std::vector<uint32_t>{100}));
        f.TimerExpired();
        ASSERT_EQ(f.State(), kEnrollProjectorOn);
        for (int k = 0; k < 30; ++k) f.AfterExposure(kStrobeProjector, false, 5000, 0x1E00);
        EXPECT_EQ(f.State(), kEnrollProjectorOn);
        EXPECT_EQ(h.rates.size(), 10u);  // projector frames 24 to 33 in a row
        EXPECT_EQ(h.rates.front(), kRate15);
        h.rates.clear();
        for (int k = 0; k < 30; ++k) f.AfterExposure(kStrobeProjector, false, 5000, kRate15);
        EXPECT_TRUE(h.rates.empty());
    });
}

}  // namespace
