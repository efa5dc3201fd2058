// The AF assist: the correction's steps by gain and state, its limit, the
// temperature restart, a manual depth's entries (once) and their summary
// in the host's AF-assist section, a depth record's regions and their
// staleness, and a learned record exported and taken back.
#include <string.h>

#include <cmath>

#include <vector>

#include <gtest/gtest.h>

#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/services/depth_service.h"
#include "camera/algorithms/lens/lens_af_assist.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/tests/lens_ctrl_rig.h"
#include "camera/tests/camera_rig.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

constexpr uint32_t kClamped = 1u << 11, kRestarted = 1u << 17;

uint8_t clamp255(float p) { return p <= 0 ? 0 : p >= 255 ? 255 : static_cast<uint8_t>(p); }

float F32At(const uint8_t* p) {
    float v;
    memcpy(&v, p, 4);
    return v;
}

// A usable error taken twice: the first of a history is an outlier and
// moves nothing, the second steps by the gain.
TEST(AfAssist, ErrorStepsFollowTheGainAndTheLowErrorState) {
    Camera c;
    c.run([&] {
        const struct {
            float error;
            bool lowFirst;  // the test's first error 0 leaves the low-error state
            int32_t step;
        } rows[] = {{2000, false, 120}, {1000, false, 20}, {-2000, false, -120}, {1000, true, 5}, {1280, false, 25}};
        for (const auto& r : rows) {
            CLensCtrlAFAssist a("LensDrvAFA0", nullptr);
            a.PositionErrorTake(r.lowFirst ? 0.0f : r.error, 128, true);
            EXPECT_EQ(a.Correction(), 0) << r.error;
            EXPECT_FLOAT_EQ(a.StepGain(), 0.0f);
            EXPECT_EQ(a.LowError(), r.lowFirst);
            a.PositionErrorTake(r.error, 128, true);
            EXPECT_EQ(a.Correction(), r.step) << r.error << " low " << r.lowFirst;
            // Not usable: the error is kept, nothing corrected.
            a.PositionErrorTake(r.error, 128, false);
            EXPECT_EQ(a.Correction(), r.step);
            EXPECT_FLOAT_EQ(a.StepGain(), 0.0f);
        }
    });
}

TEST(AfAssist, TheCorrectionStopsAtItsLimitWithTheClampBit) {
    Camera c;
    c.run([&] {
        CLensCtrlAFAssist a("LensDrvAFA0", nullptr);
        a.APETuningParamValueSet(0, 256);  // gain 1: one step to 7600
        a.PositionErrorTake(7600, 128, true);
        a.PositionErrorTake(7600, 128, true);
        ASSERT_EQ(a.Correction(), 7600);
        a.APETuningParamValueSet(0, 64);  // 0.25 x 800 = 200
        a.PositionErrorTake(800, 128, true);
        EXPECT_EQ(a.Correction(), 7680);
        sLCAPETrainingStats t;
        a.AfAssistApeTrainingStatsGet(&t);
        EXPECT_TRUE(t.status & kClamped);
        // The other way it lands on -7680; a step inside clears the bit.
        a.APETuningParamValueSet(0, 256);
        a.APETuningParamValueSet(13, 40000 * 256);  // no outlier by size
        for (int i = 0; i < 3; ++i) a.PositionErrorTake(-8000, 128, true);
        EXPECT_EQ(a.Correction(), -7680);
        a.APETuningParamValueSet(0, 2);
        a.PositionErrorTake(500, 128, true);
        a.AfAssistApeTrainingStatsGet(&t);
        EXPECT_FALSE(t.status & kClamped);
        // An index past 15 changes nothing.
        a.APETuningParamValueSet(16, 0);
        EXPECT_EQ(a.MaxCorrection(), 7680);
    });
}

// Twenty errors below 3 µm give the low-error state (a quarter of the
// gain from then on), two hundred convergence (no more steps).
TEST(AfAssist, LowErrorsCountToTheLowStateAndToConvergence) {
    Camera c;
    c.run([&] {
        CLensCtrlAFAssist a("LensDrvAFA0", nullptr);
        for (int i = 0; i < 19; ++i) a.PositionErrorTake(500, 128, true);
        EXPECT_FALSE(a.LowError());
        a.PositionErrorTake(500, 128, true);
        EXPECT_TRUE(a.LowError());
        EXPECT_EQ(a.LowErrorCount(), 20u);
        sLCAPETrainingStats t;
        a.AfAssistApeTrainingStatsGet(&t);
        EXPECT_EQ(t.training, 1);
        EXPECT_EQ(t.offsetCorrectionUm, a.Correction());
        while (a.LowErrorCount() < 200) a.PositionErrorTake(500, 128, true);
        EXPECT_TRUE(a.Converged());
        const int32_t held = a.Correction();
        a.PositionErrorTake(500, 128, true);
        EXPECT_EQ(a.Correction(), held);
    });
}

sLCAfAssistFrame LockedFrame() {
    sLCAfAssistFrame f{};
    f.lensPosition = f.previousLensPosition = f.measuredLensPosition = 128;
    f.focusLocked = 1;
    f.focusState = 2;
    return f;
}

// A manual depth of 1000 mm: all three entries of type 3 at its position,
// once; the summary reaches the host's AF-assist section (62) with its
// version byte, and the record is cleared once sent.
TEST(AfAssist, AManualDepthFillsTheEntriesOnceAndTheHostSection) {
    Camera c;
    sLCAfAssistDepthEntry first[3] = {}, later[3] = {};
    float expect = 0, search = 0;
    std::vector<uint8_t> b(hostmeta::kFirstSection + 76);
    uint8_t auxAfter = 1;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore*) {
        CLensCtrlDrv& d = *r.drv;
        EXPECT_EQ(d.OpSet(23, 1, 0), 0);
        d.MetaDataEnable(62, true);
        CLensCtrlAFAssist a("LensDrvAFA0", nullptr, 0, &d);
        r.focus->APSGetZLogicalFocusPosFromObjectDist(25600, 1, &expect);
        a.TOFAFModeSet(1);
        a.SettingSet(1000);
        a.SwitchSet(true);
        sLCAfAssistFrame f = LockedFrame();
        a.UpdateCurrentMetaData(&f);
        memcpy(first, a.Entries(), sizeof first);
        search = a.SearchHalfWidth();
        a.SettingSet(2000);
        a.UpdateCurrentMetaData(&f);
        memcpy(later, a.Entries(), sizeof later);
        const uint32_t at = hostmeta::kFirstSection;
        memcpy(&b[hostmeta::kOffsetsAt + 4 * 62], &at, 4);
        const sLCFrameInfo frame = {1, 0, 1};
        d.UpdateHostMetaData(&frame, nullptr, b.data(), b.size());
        auxAfter = d.ApsAuxRecord()[32];
    });
    ASSERT_GT(expect, 0);
    EXPECT_GE(search, 15.0f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(first[k].depthType, 3u);
        EXPECT_FLOAT_EQ(first[k].depthMm, 1000.0f);
        EXPECT_FLOAT_EQ(first[k].depthConfidence, 100.0f);
        EXPECT_EQ(first[k].lensPosition, clamp255(expect));
        EXPECT_EQ(first[k].lowerPosition, clamp255(expect - search));
        EXPECT_EQ(first[k].upperPosition, clamp255(expect + search));
        EXPECT_EQ(first[k].valid, 1);
        EXPECT_FLOAT_EQ(later[k].depthMm, 1000.0f);  // once per reset
        EXPECT_EQ(later[k].valid, 1);                // a manual depth does not go stale
    }
    const uint8_t* s = b.data() + hostmeta::kFirstSection;
    EXPECT_EQ(s[0], 3);
    EXPECT_EQ(s[1], 1);    // depth valid
    EXPECT_EQ(s[3], 255);  // the manual depth's confidence (100 x 100 %), held to the byte
    EXPECT_FLOAT_EQ(F32At(s + 32), 1000.0f);
    EXPECT_FLOAT_EQ(F32At(s + 20), clamp255(expect));
    EXPECT_EQ(auxAfter, 0);
}

// The lens 2 °C from the last correction with a coefficient product of 2:
// 1024 of focus shift ends the low-error state; 700 does not.
TEST(AfAssist, ALargeTemperatureChangeRestartsTheLearning) {
    Camera c;
    bool lowAfter[2] = {true, false};
    uint32_t status = 0;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore*) {
        CLensCtrlDrv& d = *r.drv;
        EXPECT_EQ(d.OpSet(23, 1, 0), 0);
        const float products[2] = {2.0f, 700.0f / 512.0f};
        for (int i = 0; i < 2; ++i) {
            r.focus->EFLTemperatureCoeSet(products[i], 100.0f);
            CLensCtrlAFAssist a("LensDrvAFA0", nullptr, 0, &d);
            // The correction at 2 °C below the lens's temperature now.
            a.LensTemperatureSet(r.focus->GetLensTemperture() - 2.0f);
            a.PositionErrorTake(0, 128, true);  // the test at 0: low error
            ASSERT_TRUE(a.LowError());
            a.TOFAFModeSet(1);
            sLCAfAssistFrame f = LockedFrame();
            a.UpdateCurrentMetaData(&f);
            lowAfter[i] = a.LowError();
            sLCAPETrainingStats t;
            a.AfAssistApeTrainingStatsGet(&t);
            if (i == 0) status = t.status;
        }
    });
    EXPECT_FALSE(lowAfter[0]);
    EXPECT_TRUE(status & kRestarted);
    EXPECT_TRUE(lowAfter[1]);
}

// The depth service's record: each region's type, depth, confidence and
// words (in the entry's order), a window in region 1 halting the learning
// and undoing its correction; older than 1200 ms the entries are no longer
// valid.
TEST(AfAssist, TheDepthRecordsRegionsAndTheirStaleness) {
    Camera c;
    sLCAfAssistDepthEntry fresh[3] = {}, stale[3] = {};
    bool halted = false, validFresh = false, validStale = true;
    int32_t learned = 0, afterWindow = 1, offsetAfter = 1;
    uint8_t flags = 9;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore*) {
        CLensCtrlDrv& d = *r.drv;
        EXPECT_EQ(d.OpSet(23, 1, 0), 0);
        CDepthService depth("Depth", nullptr, 16, 4);
        sDepthServiceFocusData e{};
        e.timestamp = IspTimeCodeGet();
        for (uint32_t k = 0; k < 3; ++k) {
            uint8_t* g = e.measurement + 4 + 84 * k;  // the regions after the time and a word
            const uint32_t type = 1 + k;
            const float depthMm = 1000.0f + 500.0f * k, confidence = 0.5f;
            memcpy(g, &type, 4);
            memcpy(g + 20, &depthMm, 4);
            memcpy(g + 24, &confidence, 4);
            for (uint32_t w = 0; w < 8; ++w) {
                const float v = 10.0f * (k + 1) + w;
                memcpy(g + 44 + 4 * w, &v, 4);
            }
            g[76] = k == 1;
        }
        ASSERT_EQ(depth.PushDepthFocusEntry(0, e), 0);
        CLensCtrlAFAssist a("LensDrvAFA0", nullptr, 0, &d);
        a.PositionErrorTake(2000, 128, true);
        a.PositionErrorTake(2000, 128, true);
        learned = a.Correction();
        a.TOFAFModeSet(1);
        sLCAfAssistFrame f = LockedFrame();
        a.UpdateCurrentMetaData(&f);
        memcpy(fresh, a.Entries(), sizeof fresh);
        halted = a.Halted();
        afterWindow = a.Correction();
        offsetAfter = r.focus->OpticalOffset();
        std::vector<uint8_t> out(CLCAPERecord::kBytes);
        ASSERT_EQ(a.APEPersistentDataGet(out.data(), out.size(), nullptr, nullptr, nullptr, &flags), 0);
        validFresh = a.DepthLatencyMs() < 300;
        ZIV_scheduler_pause(1300000);
        a.UpdateCurrentMetaData(&f);
        memcpy(stale, a.Entries(), sizeof stale);
        validStale = a.DepthValid();
    });
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(fresh[k].depthType, 1 + k);
        EXPECT_FLOAT_EQ(fresh[k].depthMm, 1000.0f + 500.0f * k);
        EXPECT_FLOAT_EQ(fresh[k].depthConfidence, 0.5f);
        const float base = 10.0f * (k + 1);
        const float order[8] = {0, 1, 2, 7, 3, 4, 5, 6};
        for (int w = 0; w < 8; ++w) EXPECT_FLOAT_EQ(fresh[k].regionData[w], base + order[w]) << k << " " << w;
        EXPECT_EQ(fresh[k].valid, 1);
        EXPECT_EQ(stale[k].valid, 0);
    }
    EXPECT_EQ(fresh[1].windowDetected, 1);
    // A window halts the learning and puts the factory correction back;
    // the halted run's samples are not claimed as learned.
    EXPECT_TRUE(halted);
    EXPECT_EQ(learned, 120);
    EXPECT_EQ(afterWindow, 0);
    EXPECT_EQ(offsetAfter, 0);
    EXPECT_EQ(flags, 0);
    EXPECT_TRUE(validFresh);
    EXPECT_FALSE(validStale);
}

// A run that learned to low error exports its samples, a run-history entry
// and flags 1; taken back by a fresh estimator it gives the same state.
TEST(AfAssist, AnExportedRecordTakenBackGivesTheSameState) {
    Camera c;
    c.run([&] {
        CLensCtrlAFAssist a("LensDrvAFA0", nullptr);
        for (int i = 0; i < 25; ++i) a.PositionErrorTake(i < 2 ? 2000.0f : 300.0f, 128, true);
        ASSERT_TRUE(a.LowError());
        std::vector<uint8_t> out(CLCAPERecord::kBytes);
        uint16_t crc = 0;
        uint8_t flags = 0;
        uint32_t size = 0;
        ASSERT_EQ(a.APEPersistentDataGet(out.data(), out.size(), &size, &crc, nullptr, &flags), 0);
        sLCAPEPersistenceBlob_V5 blob;
        memcpy(&blob, out.data(), sizeof blob);
        EXPECT_EQ(flags, 1);
        EXPECT_EQ(blob.validSamples, 25);
        EXPECT_EQ(blob.lastValidSample, 24);
        EXPECT_EQ(blob.corr, a.Correction());
        EXPECT_EQ(blob.pflHistoryCount, 1);
        EXPECT_EQ(blob.history[0].corr, a.Correction());
        EXPECT_EQ(blob.history[0].flags & 0x21, 0x21);
        EXPECT_EQ(blob.samples[24].positionError, 300);
        EXPECT_TRUE(blob.samples[24].flags & 0x10);

        CLensCtrlAFAssist b("LensDrvAFA1", nullptr);
        ASSERT_EQ(b.APEPersistentDataSet(out.data(), size, crc, 1000, 2000), 0);
        EXPECT_EQ(b.Correction(), a.Correction());
        EXPECT_TRUE(b.LowError());
        std::vector<uint8_t> again(CLCAPERecord::kBytes);
        uint16_t crc2 = 0;
        ASSERT_EQ(b.APEPersistentDataGet(again.data(), again.size(), &size, &crc2, nullptr, &flags), 0);
        EXPECT_EQ(flags, 0);  // nothing learned in this run
        EXPECT_EQ(memcmp(again.data(), out.data(), 3900), 0);
        // A record a day old loads its correction but not its low error.
        CLensCtrlAFAssist old("LensDrvAFA2", nullptr);
        ASSERT_EQ(old.APEPersistentDataSet(out.data(), size, crc, 0, 90000), 0);
        EXPECT_EQ(old.Correction(), a.Correction());
        EXPECT_FALSE(old.LowError());
    });
}

// A record the host hands in before streaming survives the focus run's
// start: the start begins the settling clock, it does not reset.
TEST(AfAssist, AnImportedRecordSurvivesTheStart) {
    Camera c;
    c.run([&] {
        CLensCtrlAFAssist a("LensDrvAFA0", nullptr);
        for (int i = 0; i < 3; ++i) a.PositionErrorTake(100, 128, true);
        std::vector<uint8_t> out(CLCAPERecord::kBytes);
        uint16_t crc = 0;
        uint32_t size = 0;
        ASSERT_EQ(a.APEPersistentDataGet(out.data(), out.size(), &size, &crc, nullptr, nullptr), 0);
        CLensCtrlAfDrv af("LensAfDrv0", nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(af.Assist()->APEPersistentDataSet(out.data(), size, crc, 10, 20), 0);
        af.FocusRunTimeInit();
        EXPECT_TRUE(af.Assist()->Record().Loaded());
        EXPECT_EQ(af.Assist()->Correction(), a.Correction());
        af.Suspend();  // a suspend does reset
        EXPECT_FALSE(af.Assist()->Record().Loaded());
    });
}

// The whole road to a learned error: a locked, steady phase detection
// (its 40 frames), a steady depth in range (its 10 frames and one more),
// the spot region good, settled. Any one of a frame too bright, a spot
// region gone bad, a depth too near or a run in the GCOL mode keeps the
// test from running.
TEST(AfAssist, OnlyAUsableFrameRunsTheTest) {
    const struct {
        const char* what;
        float lux, depthMm;
        uint8_t spot;
        uint32_t mode;
        bool learns;
    } rows[] = {{"usable", 100, 1500, 1, 1, true},
                {"too bright", 2e7f, 1500, 1, 1, false},
                {"spot bad", 100, 1500, 0, 1, false},
                {"too near", 100, 400, 1, 1, false},
                {"GCOL", 100, 1500, 1, 6, false}};
    for (const auto& k : rows) {
        Camera c;
        uint8_t done = 9;
        bool halted = false;
        withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore*) {
            CLensCtrlDrv& d = *r.drv;
            ASSERT_EQ(d.OpSet(23, 1, 0), 0);
            r.focus->GcolAvailableSet(true);
            if (k.mode != 1) d.OpSet(23, k.mode, 0);
            CDepthService depth("Depth", nullptr, 0, 0);
            CLensCtrlAFAssist a("LensDrvAFA0", nullptr, 0, &d);
            a.TOFAFModeSet(1);
            a.SettledSet(true);
            a.PDAFSpotRoiDataSet(k.spot, 0, nullptr, 0);
            sLCAfAssistFrame f = LockedFrame();
            f.lux = k.lux;
            for (int i = 0; i < 60; ++i) {
                ZIV_scheduler_pause(1000);
                sDepthServiceFocusData e{};
                e.timestamp = IspTimeCodeGet();
                for (uint32_t g = 0; g < 3; ++g) {
                    uint8_t* at = e.measurement + 4 + 84 * g;
                    const float confidence = 0.9f;
                    memcpy(at + 20, &k.depthMm, 4);
                    memcpy(at + 24, &confidence, 4);
                }
                ASSERT_EQ(depth.PushDepthFocusEntry(0, e), 0);
                a.UpdateCurrentMetaData(&f);
            }
            sLCAPETestingStats t;
            a.AfAssistApeTestingStatsGet(&t);
            done = t.done;
            halted = a.Halted();
        });
        EXPECT_EQ(done, k.learns ? 1 : 0) << k.what;
        EXPECT_EQ(halted, k.mode == 6) << k.what;
    }
}

// The usable road of the test above, run with or without the verbose
// switch (lens property 1359).
void RunUsableFrames(bool verbose, int frames) {
    Camera c;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore*) {
        CLensCtrlDrv& d = *r.drv;
        ASSERT_EQ(d.OpSet(23, 1, 0), 0);
        CDepthService depth("Depth", nullptr, 0, 0);
        CLensCtrlAFAssist a("LensDrvAFA0", nullptr, 0, &d);
        a.DebugSwitch(verbose);
        a.TOFAFModeSet(1);
        a.SettledSet(true);
        a.PDAFSpotRoiDataSet(1, 0, nullptr, 0);
        sLCAfAssistFrame f = LockedFrame();
        f.lux = 100;
        // A frame before any depth record: the service holds nothing for
        // the channel, so it is not asked.
        a.UpdateCurrentMetaData(&f);
        for (int i = 0; i < frames; ++i) {
            ZIV_scheduler_pause(1000);
            sDepthServiceFocusData e{};
            e.timestamp = IspTimeCodeGet();
            for (uint32_t g = 0; g < 3; ++g) {
                uint8_t* at = e.measurement + 4 + 84 * g;
                const float depthMm = 1500, confidence = 0.9f;
                memcpy(at + 20, &depthMm, 4);
                memcpy(at + 24, &confidence, 4);
            }
            ASSERT_EQ(depth.PushDepthFocusEntry(0, e), 0);
            a.UpdateCurrentMetaData(&f);
        }
        sLCAPETrainingStats t;
        a.AfAssistApeTrainingStatsGet(&t);
    });
}

// With the verbose switch every step of the frame says on the channel
// what it did: the search's temperature term, each region's depth, the
// motion, both histories, each measured error, the test's end and its
// record, the training's data and steps; without it none of these lines.
TEST(AfAssist, TheVerboseSwitchTracesTheDepthTheHistoriesAndTheLearning) {
    const char* lines[] = {"LensDrvAFA0 ch 0: deltaPos 0.000000 [",
                           "LensDrvAFA0 ch 0: TempLastSettled 30.000000 (c ",
                           "LensDrvAFA0 ch 0: zRelativePeakOffsetINF 0.00 zRelativePeakOffsetMAC 0.00 \n",
                           "LensDrvAFA0 ch 0: Received new VavevoDepth: (TYPE 0) 1500.000000 --> ",
                           "LensDrvAFA0 ch 0: planar depthB 0.00 depthF 0.00 depthO 0.00 \n",
                           "LensDrvAFA0 ch 0: trkErr 0 motion 0 shift ",
                           "LensDrvAFA0 ch 0: depth[0] 1500.000000 (1500.000000, 1500.000000) \n",
                           "LensDrvAFA0 ch 0: pdafTgtPos[0] 128 (0.000000, 0.000000) \n",
                           "LensDrvAFA0 ch 0: Sending new VavevoDepth:  1500.000000 --> ",
                           "LensDrvAFA0 ch 0: PFL Estimator: ",
                           "APE ch 0: ",
                           "LensDrvAFA0 ch 0: APE TESTING [1] err ",
                           "LensDrvAFA0 ch 0: APE TESTING PFlerr ",
                           "LensDrvAFA0 ch 0: APE TESTING ENDED: Training needed 1  \n",
                           "LensDrvAFA0: ch0 pflerrstart ",
                           "LensDrvAFA0: ch0 status 0 testing 1  1\n",
                           "LensDrvAFA0 ch 0: APE TRAINING STARTED \n",
                           " TDATA depth_mm: 1500.00, di ",
                           "LensDrvAFA0 ch 0: TDATA2 dBFLdTDelta ",
                           "LensDrvAFA0 ch 0: error ",
                           "LensDrvAFA0: ch0: offsetCorrectionUm 0, time 0 status "};
    RunUsableFrames(false, 60);
    for (const char* l : lines) EXPECT_EQ(Camera::count(l), 0u) << l;
    RunUsableFrames(true, 60);
    for (const char* l : lines) EXPECT_GE(Camera::count(l), 1u) << l;
    // One line a frame for the search; the depth service is asked only
    // once it holds a record.
    EXPECT_EQ(Camera::count("LensDrvAFA0 ch 0: TempLastSettled"), 61u);
    EXPECT_EQ(Camera::count("Get latest entry index failed"), 0u);
    EXPECT_EQ(Camera::count("Sending new VavevoDepth:  0.000000 --> 0 \n"), 1u);
}

// The focus model's two-parameter least squares learns from each training
// error: its covariance leaves its start, stays symmetric, and goes out
// with the run's history entry; an entry whose run saw more than 5 °C of
// change brings it back at the next load.
TEST(AfAssist, TheLeastSquaresStateTravelsWithTheHistory) {
    Camera c;
    float p[4] = {}, back[4] = {};
    uint8_t entryFlags = 0;
    withLensCtrl(c, 0, [&](LensCtrlRun& r, _ziv_semaphore*) {
        CLensCtrlDrv& d = *r.drv;
        ASSERT_EQ(d.OpSet(23, 1, 0), 0);
        CLensCtrlAFAssist a("LensDrvAFA0", nullptr, 0, &d);
        sLCAfAssistFrame f = LockedFrame();
        a.TOFAFModeSet(1);
        a.SettingSet(1500);
        a.SwitchSet(true);
        a.UpdateCurrentMetaData(&f);  // the spot region's depth
        a.LensTemperatureSet(20.0f);
        a.PositionErrorTake(0, 128, true);  // low error from the test: training starts at 20 °C
        a.LensTemperatureSet(26.0f);
        for (int i = 0; i < 3; ++i) a.PositionErrorTake(0, 100 + 20 * i, true);
        std::vector<uint8_t> out(CLCAPERecord::kBytes);
        uint16_t crc = 0;
        uint32_t size = 0;
        ASSERT_EQ(a.APEPersistentDataGet(out.data(), out.size(), &size, &crc, nullptr, nullptr), 0);
        sLCAPEPersistenceBlob_V5 b;
        memcpy(&b, out.data(), sizeof b);
        memcpy(p, b.history[0].p, sizeof p);
        entryFlags = b.history[0].flags;
        CLensCtrlAFAssist again("LensDrvAFA1", nullptr, 0, &d);
        ASSERT_EQ(again.APEPersistentDataSet(out.data(), size, crc, 0, 10), 0);
        std::vector<uint8_t> out2(CLCAPERecord::kBytes);
        again.PositionErrorTake(0, 128, true);
        ASSERT_EQ(again.APEPersistentDataGet(out2.data(), out2.size(), &size, &crc, nullptr, nullptr), 0);
        memcpy(&b, out2.data(), sizeof b);
        memcpy(back, b.history[1].p, sizeof back);
    });
    EXPECT_EQ(entryFlags & 0x61, 0x61);  // low error, valid, the least squares usable (6 °C)
    for (float v : p) EXPECT_TRUE(std::isfinite(v));
    EXPECT_LT(p[0], 1.0e7f);
    EXPECT_LT(p[3], 1.0e7f);
    EXPECT_FLOAT_EQ(p[1], p[2]);
    // Taken back, one more error moves the loaded state, not a fresh one.
    EXPECT_LE(back[0], p[0]);
    EXPECT_LE(back[3], p[3]);
}

}  // namespace
}  // namespace camtest
