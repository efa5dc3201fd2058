// The local tone-mapping driver base: the strength and its bypass, the lock
// state machine, the host's faces, the properties, and the curve smoothing
// against its numpy reference.
#include <string.h>

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camera/algorithms/ltm/ltm_drv.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

#include "ltm_vectors.inc"

using namespace ltm;

// The smallest concrete driver: its tuning lookup returns 0 and leaves the caller's buffer
// untouched, so the tests see the base's own behaviour. The 3 is the channel that the reset test
// expects to find again.
class TestDrv : public CLTMDrv {
public:
    TestDrv() : CLTMDrv(3, "LTMTest", nullptr) {}
    int GetTuningParam(eLTMTuningParam, void*) override { return 0; }
};

// The driver is created and deleted inside the rig's run, so it never outlives the camera. A
// failed ASSERT in the body returns from the body only, and the delete still happens.
template <typename Body>
void WithDrv(Body body) {
    Camera cam;
    cam.run([&] {
        TestDrv* d = new TestDrv;
        ASSERT_NE(d, nullptr);
        body(*d);
        delete d;
    });
}

TEST(LtmDrv, StrengthIsHeldTo256ExceptThroughItsProperty) {
    WithDrv([](TestDrv& d) {
        EXPECT_EQ(d.GetIIRStrength(), 192);
        d.SetIIRStrength(300);
        EXPECT_EQ(d.GetIIRStrength(), 256);
        d.SetIIRStrength(40);
        EXPECT_EQ(d.GetIIRStrength(), 40);
        d.PropertyWrite(kPropIIRStrength, 300);
        EXPECT_EQ(d.GetIIRStrength(), 300);
        d.PropertyWrite(kPropIIRStrength, 100);
        // Bypass reads back as 256, not as the 1 written. Switching it off brings back 100, so the
        // strength set before has to be kept while the bypass is on.
        d.PropertyWrite(kPropFilterBypass, 1);
        unsigned int v = 0;
        d.PropertyRead(kPropFilterBypass, &v);
        EXPECT_EQ(v, 256u);
        d.PropertyWrite(kPropFilterBypass, 0);
        EXPECT_EQ(d.GetIIRStrength(), 100);
        d.PropertyRead(kPropIIRStrength, &v);
        EXPECT_EQ(v, 100u);
    });
}

TEST(LtmDrv, StateMachineCountsDownLocksAndHoldsAnUnknownState) {
    WithDrv([](TestDrv& d) {
        // Locking after a count leaves the state at 0 and only arms the countdown. A capture
        // becomes pending with the direct lock, and both the test and normal states cancel it.
        d.SetState(LTM_STATE_LOCK_AFTER, 5);
        EXPECT_EQ(d.State(), 0u);
        EXPECT_EQ(d.LockCountdown(), 5);
        EXPECT_FALSE(d.CapturePending());
        d.SetState(LTM_STATE_LOCKED, 0);
        EXPECT_EQ(d.State(), 1u);
        EXPECT_TRUE(d.CapturePending());
        d.SetState(LTM_STATE_TEST, 0);
        EXPECT_EQ(d.State(), 3u);
        EXPECT_FALSE(d.CapturePending());
        d.SetState(LTM_STATE_LOCKED, 0);
        d.SetState(LTM_STATE_NORMAL, 0);
        EXPECT_FALSE(d.CapturePending());
        // A state set straight to 2 is acted on instead of the next one.
        d.PropertyWrite(kPropState, 2);
        // The lock request itself is lost: state 2 takes the 9 as its countdown and returns to 0,
        // just as a lock-after request would.
        d.SetState(LTM_STATE_LOCKED, 9);
        EXPECT_EQ(d.State(), 0u);
        EXPECT_EQ(d.LockCountdown(), 9);
        unsigned int v = 0;
        d.PropertyRead(kPropLockCountdown, &v);
        EXPECT_EQ(v, 9u);
        d.PropertyWrite(kPropState, 7);
        // An unknown state swallows the request, so the countdown keeps its 9 and does not take
        // the 3. Starting the channel is what clears both here.
        d.SetState(LTM_STATE_LOCKED, 3);
        EXPECT_EQ(d.State(), 7u);
        EXPECT_FALSE(d.CapturePending());
        EXPECT_EQ(d.LockCountdown(), 9);
        d.ChannelStarted();
        EXPECT_EQ(d.State(), 0u);
        EXPECT_EQ(d.LockCountdown(), 0);
    });
}

TEST(LtmDrv, PropertiesAndResetRestoreTheDefaults) {
    WithDrv([](TestDrv& d) {
        d.SetMode(4);
        d.PropertyWrite(kPropGamma, 1);
        d.PropertyWrite(kPropSmoothing, 5);
        d.PropertyWrite(kPropSmoothingRate, 0x1800000);
        d.PropertyWrite(999, 1);
        // The smoothing property can be written but not read: the read leaves the caller's
        // variable alone, which the 77 shows. The unknown property 999 is ignored.
        unsigned int v = 77;
        d.PropertyRead(kPropSmoothing, &v);
        EXPECT_EQ(v, 77u);
        d.PropertyRead(kPropGamma, &v);
        EXPECT_EQ(v, 1u);
        EXPECT_TRUE(d.SmoothingActive());
        EXPECT_EQ(d.SmoothingSamplingRate(), 0x1800000u);
        d.SetIIRStrength(10);
        d.SetState(LTM_STATE_LOCKED, 0);
        EXPECT_EQ(d.InitParamsSet(), 0);
        EXPECT_EQ(d.Mode(), 1u);
        EXPECT_EQ(d.Gamma(), 0u);
        EXPECT_EQ(d.GetIIRStrength(), 192);
        // The saved strength must be reset with the current one, or ending a later bypass could
        // bring back a value from before the reset.
        EXPECT_EQ(d.SavedIIRStrength(), 192);
        EXPECT_EQ(d.State(), 0u);
        EXPECT_FALSE(d.CapturePending());
        EXPECT_FALSE(d.SmoothingActive());
        EXPECT_EQ(d.SmoothingSamplingRate(), 0u);
        EXPECT_EQ(d.Channel(), 3u);
        EXPECT_EQ(d.Process(nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(d.RetrieveHistory(nullptr), -1);
    });
}

TEST(LtmDrv, FacesAreCopiedUpToTen) {
    WithDrv([](TestDrv& d) {
        sCIspFDProcDescr descr{};
        // 0x10780 does not fit in 16 bits and is cut to 0x0780, which is 1920.
        descr.word[kFDWidthWord] = 0x10780;  // the copy keeps 16 bits
        descr.word[kFDHeightWord] = 1080;
        descr.word[kFDCountWord] = 12;
        descr.word[12] = 0xABCD;
        std::vector<sCIspFDProcFaceDescr> faces(12);
        for (uint32_t i = 0; i < 12; ++i) faces[i] = {10 * i, 20 * i, 30 + i, 40 + i, 0, {}};
        d.SetFaceData(&descr, faces.data());
        const sLTMFaceData& f = d.Faces();
        EXPECT_EQ(f.Count(), 10u);
        EXPECT_EQ(f.descr.word[12], 0xABCDu);
        EXPECT_EQ(f.width, 0x0780);
        EXPECT_EQ(f.height, 1080);
        for (uint32_t i = 0; i < 10; ++i) {
            EXPECT_EQ(f.face[i].x, 10 * i);
            EXPECT_EQ(f.face[i].y, 20 * i);
            EXPECT_EQ(f.face[i].w, 30 + i);
            EXPECT_EQ(f.face[i].h, 40 + i);
        }
        // No faces: the descriptor only, the rectangles left as they were.
        descr.word[kFDCountWord] = 0;
        descr.word[kFDWidthWord] = 5;
        d.SetFaceData(&descr, faces.data());
        EXPECT_EQ(d.Faces().Count(), 0u);
        // The descriptor now says 5, but the copied width changes only together with the
        // rectangles, so it still describes the faces last stored.
        EXPECT_EQ(d.Faces().width, 0x0780);
        // A count without its records keeps none.
        descr.word[kFDCountWord] = 3;
        d.SetFaceData(&descr, nullptr);
        EXPECT_EQ(d.Faces().Count(), 0u);
        d.Reset();
        // Face 1 is checked because its x was 10 and survived both calls without faces. Face 0 had
        // x = 0 from the start and would prove nothing.
        EXPECT_EQ(d.Faces().face[1].x, 0u);
    });
}

TEST(LtmDrv, LevelSmoothMatchesTheReferenceAndKeepsLevelZero) {
    std::vector<float> d(kSmoothIn, kSmoothIn + 6 * 8 * 65);
    // Zero passes must leave the data bit for bit as it was. The same buffer then serves as input
    // for the two real passes.
    CNeonAccelerate::levelSmooth(d.data(), 6, 8, 65, 2.0f, 0);
    EXPECT_EQ(d, std::vector<float>(kSmoothIn, kSmoothIn + 6 * 8 * 65));
    CNeonAccelerate::levelSmooth(d.data(), 6, 8, 65, 2.0f, 2);
    for (size_t i = 0; i < d.size(); ++i) {
        EXPECT_NEAR(d[i], kSmoothOut[i], 1e-5) << i;
        // Each cell holds 65 levels, so every index divisible by 65 is a level zero, which must
        // stay exactly equal and not just close.
        if (i % 65 == 0) {
            EXPECT_EQ(d[i], kSmoothIn[i]) << i;
        }
    }
    // A grid the fixed passes would overrun is left alone.
    for (auto [rows, cols] : {std::pair{5, 8}, std::pair{6, 7}, std::pair{9, 8}, std::pair{6, 9}}) {
        // The buffer is large enough for each grid tried, so a pass that wrongly ran would change
        // values inside it and be noticed.
        std::vector<float> e(9 * 9 * 65, 0.5f);
        // Averaging a flat field would not alter it, so one value has to stand out. It is level 1
        // of cell 1, because level zero is kept anyway.
        e[65 + 1] = 1.0f;
        const std::vector<float> before = e;
        CNeonAccelerate::levelSmooth(e.data(), rows, cols, 65, 2.0f, 1);
        EXPECT_EQ(e, before) << rows << " x " << cols;
    }
}

}  // namespace
}  // namespace camtest
