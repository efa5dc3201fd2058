// The calibration refit's state across remote procedures, its rotation
// scan, and the projector safety rules.
#include <math.h>
#include <string.h>

#include <vector>

#include "camera/algorithms/depth/zuriri_gmc.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace zuriri;

TEST(ZuririGmc, FourRestartsThenTheFifthFailureGivesUp) {
    Camera c;
    c.run([&] {
        for (bool front : {false, true}) {
            CZuririGmc g;
            std::vector<uint32_t> states;
            for (int i = 0; i < 6; ++i) {
                g.SetState(kGmcInFlight);
                g.Result(false, 0.0, front, true, nullptr, 0, 0);
                states.push_back(g.State());
                EXPECT_EQ(g.Status(), kStatusRpcFailed);
            }
            const uint32_t restart = front ? kGmcFrontPair : kGmcWanted;
            EXPECT_EQ(states, (std::vector<uint32_t>{restart, restart, restart, restart, kGmcFailed, kGmcFailed}));
            // Clearing the state starts the count again.
            g.Clear();
            g.Result(false, 0.0, front, true, nullptr, 0, 0);
            EXPECT_EQ(g.State(), restart);
        }
    });
}

TEST(ZuririGmc, SuccessAndTheScanThatRestoresTheRotation) {
    Camera c;
    c.run([&] {
        std::vector<uint8_t> cal(13128, 0);
        const double original[9] = {1, 0.001, 0, -0.001, 1, 0, 0, 0, 1};
        memcpy(cal.data() + kRotationAt, original, sizeof original);
        CZuririGmc g;
        EXPECT_TRUE(g.Result(true, 0.0, false, true, cal.data(), 0, 0));
        EXPECT_EQ(g.State(), kGmcRefitted);
        EXPECT_EQ(g.ResultState(), 1);
        EXPECT_FALSE(g.Result(true, 0.0, false, true, cal.data(), 2, 0));  // keep the calibration
        // A fit failure worth scanning, with a face: 15 turned rotations.
        fwtest::gPrinted.clear();
        for (uint32_t k = 1; k <= kScanSteps; ++k) {
            g.Result(true, -3.0, false, true, cal.data(), 0, 0);
            EXPECT_EQ(g.State(), kGmcScan);
            EXPECT_EQ(g.ScanStep(), k);
            EXPECT_EQ(g.Temperature(), kNoGmcTemperature);
        }
        EXPECT_EQ(Camera::count("GMC Scan Mode 2/15 (rotX=-0.016000 rotZ=0.000000)!"), 1u);
        double r[9];
        memcpy(r, cal.data() + kRotationAt, sizeof r);
        EXPECT_NEAR(r[4], cos(0.008) * cos(0.015), 1e-9);  // step 15: (0.008, 0.015)
        g.Result(true, -3.0, false, true, cal.data(), 0, 0);
        EXPECT_EQ(Camera::count("GMC Scan Mode Failed!"), 1u);
        EXPECT_EQ(g.State(), kGmcFailed);
        EXPECT_EQ(g.ScanStep(), 0u);
        memcpy(r, cal.data() + kRotationAt, sizeof r);
        EXPECT_EQ(memcmp(r, original, sizeof r), 0);
        // Without a face the search for one starts instead.
        CZuririGmc h;
        h.Result(true, -2.0, false, false, cal.data(), 0, 0);
        EXPECT_EQ(h.FaceCountdown(), kFaceCountdownStart);
        EXPECT_EQ(h.ResultState(), 2);
        // Any other failure ends it; rerun asks for the next refit at once.
        CZuririGmc k;
        k.Result(true, -50.0, false, true, cal.data(), 1, 0);
        EXPECT_EQ(k.State(), kGmcWanted);
        EXPECT_EQ(k.ResultState(), 2);
    });
}

// A failed fit without a face starts the countdown of 30 frames; a face
// in its first six frames does not end it, a face after does, asking for
// the refit again; without faces it runs out.
TEST(ZuririGmc, TheFaceCountdownAsksAgainForALateFace) {
    Camera c;
    c.run([&] {
        struct Case {
            const char* what;
            uint32_t faceAt;  // the frame of the countdown with a face; 0 none
            uint32_t endsAt, state;
        } cases[] = {
            {"a face at once", 1, 7, kGmcWanted},
            {"a face at the seventh frame", 7, 7, kGmcWanted},
            {"no face", 0, 30, kGmcFailed},
        };
        for (const Case& k : cases) {
            CZuririGmc g;
            g.SetState(kGmcInFlight);
            g.Result(true, -1.0, false, false, nullptr, 0, 0);  // a scan-worthy failure, no face
            ASSERT_EQ(g.FaceCountdown(), kFaceCountdownStart) << k.what;
            uint32_t frame = 0;
            while (g.FaceCountdown() && frame < 40) {
                ++frame;
                g.FaceCountdownFrame(k.faceAt && frame >= k.faceAt);
            }
            EXPECT_EQ(frame, k.endsAt) << k.what;
            EXPECT_EQ(g.State(), k.state) << k.what;
            EXPECT_FALSE(g.FaceCountdownFrame(true)) << k.what;  // over
        }
    });
}

TEST(ZuririSafety, TooCloseAndTheNoticeOfEveryRun) {
    EXPECT_TRUE(FpdResult(4096, 2499));
    EXPECT_FALSE(FpdResult(4096, 2500));
    EXPECT_TRUE(FpdResult(1, 10001));
    EXPECT_FALSE(FpdResult(1, 10000));
    CZuririSafety s;
    // Bit 16 marks the hazard: image capture's too-close flag.
    sSafetyNotice n = s.Notify(true, 2, 0, 7, 99);
    EXPECT_EQ(n.word, (1u << 16) | 2);
    EXPECT_EQ(n.frame, 7u);
    n = s.Notify(true, 2, 0, 8, 100);  // repeated: sent all the same
    EXPECT_EQ(n.frame, 8u);
    n = s.Notify(false, 1, 0, 9, 101);
    EXPECT_EQ(n.word, 1u);
    EXPECT_FALSE(s.Hazard());
    n = s.Notify(false, 3, 3, 10, 102);  // safety mode 3: sub-mode 3 is a hazard
    EXPECT_EQ(n.word, (1u << 16) | 3);
    EXPECT_TRUE(s.Hazard());
    n = s.Notify(false, 3, 0, 11, 103);
    EXPECT_EQ(n.word, 3u);
}

}  // namespace
}  // namespace camtest
