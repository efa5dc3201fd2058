// The dual wrappers on Kaltro's board: the front pair's properties (the
// colour camera always drives the line, the sync modes reach the
// machines), its master out of step and restarted by the three-frame
// timer, the rear pair's hardware master and its refusals, and the stub's
// frame divider and slave start.
#include <math.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "camera/algorithms/awb/awb_slave_match.h"
#include "camera/frame/capture/capture_stub.h"
#include "camera/frame/capture/dual_wrapper.h"
#include "camera/frame/capture/ms_af_estimator.h"
#include "camera/frame/capture/tests/wrapper_command.h"
#include "camera/foundation/device/focus_device.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/environment/environment.h"
#include "framework/statemachine/fsm.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

CBufferPool* gRecords = nullptr;

struct Rig : Camera {
    static constexpr sResourceConfiguration kPools = {64, 1024, 512, 1024, 512, 64, 32};
    Rig() { rig.poolConfig = kPools; }
};

// A wrapper of type W on Kaltro at `base`, run and handed to `body`; the
// frame records its members take, when they take any, come from `records`
// (a pool that outlives the wrapper).
template <typename W, typename F>
void OnKaltro(Rig& c, uint64_t base, F body) {
    c.run(
        [&] {
            CFSM* registry = CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr);
            mapShared();
            auto* env = new CEnvironment("env", 64, true);
            env->BootArgsCopied(64);
            FW_platformID = 0x100E3;
            auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
            const unsigned long recordBytes = 13032, align = 64, stride = 0;
            CBufferPoolStatic records("ICMeta", nullptr, 4, 1, &recordBytes, &align, &stride);
            gRecords = &records;
            auto* w = new W(base == 2 ? "ICWrapperDualFront" : "ICWrapperDualPrime", nullptr, 40, base);
            w->Run(false);
            w->DbgLevelSet(kDbgLevelWarning);
            body(*w);
            delete w;
            gRecords = nullptr;
            delete sc;
            delete env;
            delete registry;
        },
        2000000);
}

// 1333 accepts only the colour camera's clock (2): 0 and 1 are logged and
// camera 0 still drives the line. 1331's values set the modes; 3 starts
// the master's synchronisation, 2 ends it, another value is refused; the
// reads answer what was set.
TEST(DualFront, TheColourCameraAlwaysDrivesTheLineAndTheModesReachTheMachine) {
    Rig c;
    std::vector<uint32_t> masters, modes, reads;
    std::vector<int> states;
    float ratio = 0;
    bool primary = false;
    OnKaltro<CImageCaptureRidezDualFront>(c, 2, [&](CImageCaptureRidezDualFront& w) {
        for (uint32_t v : {0u, 1u, 2u}) {
            EXPECT_EQ(WrapperCommand(w, 90, 3, 1333, v), 0);
            masters.push_back(w.HardwareSyncMaster());
        }
        for (uint32_t v : {3u, 2u, 4u, 2u, 1u, 9u}) {
            WrapperCommand(w, 90, 2, 1331, v);
            modes.push_back(w.SyncMode());
            states.push_back(w.MasterState());
        }
        WrapperCommand(w, 90, 2, 1332, 128);
        ratio = w.AeRatio();
        WrapperCommand(w, 90, 3, 1334, 3);
        primary = w.AePrimaryFlag();
        WrapperCommand(w, 90, 2, 1341, 1);
        uint32_t v = 9;
        for (uint32_t id : {1331u, 1334u, 1341u}) {
            WrapperCommand(w, 91, 2, id, 0, &v);
            reads.push_back(v);
        }
    });
    EXPECT_EQ(masters, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(Camera::count("Unsupported clock master 0"), 1u);
    EXPECT_EQ(Camera::count("Unsupported clock master 1"), 1u);
    EXPECT_EQ(Camera::count("Unsupported clock master 2"), 0u);
    EXPECT_EQ(modes, (std::vector<uint32_t>{1, 0, 2, 0, 3, 3}));
    using DF = CImageCaptureRidezDualFront;
    EXPECT_EQ(states,
              (std::vector<int>{DF::kMasterSyncing, DF::kIdle, DF::kMasterSyncing, DF::kIdle, DF::kIdle, DF::kIdle}));
    EXPECT_EQ(Camera::count("wrong value ! "), 1u);
    EXPECT_FLOAT_EQ(ratio, 0.5f);
    EXPECT_TRUE(primary);
    EXPECT_EQ(reads, (std::vector<uint32_t>{3, 1, 1}));
}

// The three-frame timer in a synchronised state puts the master out of
// step (state 7, which no other event enters); a second expiry there
// restarts the pair's synchronisation. A slave sync in between brings it
// back.
TEST(DualFront, TheTimerPutsTheMasterOutOfStepAndASecondExpiryRestartsIt) {
    Rig c;
    std::vector<int> states;
    uint32_t restarts = 9;
    using DF = CImageCaptureRidezDualFront;
    OnKaltro<DF>(c, 2, [&](DF& w) {
        WrapperCommand(w, 90, 2, 1331, 3);
        constexpr int kSlaveWoke = 9;
        w.MasterPost(kSlaveWoke);
        states.push_back(w.MasterState());
        w.MasterPost(DF::evTimer);
        states.push_back(w.MasterState());
        w.MasterPost(kSlaveWoke);  // the slave's frames came back
        states.push_back(w.MasterState());
        w.MasterPost(DF::evTimer);
        w.MasterPost(DF::evTimer);
        states.push_back(w.MasterState());
        restarts = w.Restarts();
    });
    // Restarted: idle, then the trigger's event makes it synchronise again.
    EXPECT_EQ(states,
              (std::vector<int>{DF::kMasterSynced, DF::kMasterOutOfStep, DF::kMasterSynced, DF::kMasterSyncing}));
    EXPECT_EQ(restarts, 1u);
    EXPECT_EQ(Camera::count("synchronisation restarted"), 1u);
}

// The slave's first rising sync after its start wakes the master (9) and
// the slave synchronises (4). A slave frame end that comes before the
// master's DMA done marks the slave first (7) and the master to wait for
// its own (6); a second one puts the slave out of step (9); the master's
// DMA done then processes the master frame (master back to 4) and the
// slave returns to 4. In the usual order the
// master's DMA done comes first (master 5, slave 8) and the slave's frame
// end brings both back to 4.
TEST(DualFront, ASlaveFrameEndBeforeTheMastersIsPairedAtTheMastersDmaDone) {
    Rig c;
    using DF = CImageCaptureRidezDualFront;
    std::vector<int> masters, slaves;
    bool sensors = false;
    OnKaltro<DF>(c, 2, [&](DF& w) {
        sensors = w.SensorOf(0) && w.SensorOf(1);
        if (!sensors) return;
        WrapperCommand(w, 90, 2, 1331, 3);
        auto step = [&](uint32_t camera, eICSignal s) {
            if (s != eICSignal(-1)) w.SignalProcessor(w.Stub(camera)->Signal(s));
            masters.push_back(w.MasterState());
            slaves.push_back(w.SlaveState(1));
        };
        step(0, eICSignal(-1));
        step(1, sigRVSync);     // the slave's first rising sync
        step(1, sigFrameDone);  // before the master's DMA done
        step(1, sigFrameDone);  // and a second one: out of step
        step(0, sigDmaDone);
        step(0, sigDmaDone);    // the usual order: the master's first,
        step(1, sigFrameDone);  // then the slave's frame end
    });
    ASSERT_TRUE(sensors);
    EXPECT_EQ(masters,
              (std::vector<int>{DF::kMasterSyncing, DF::kMasterSynced, DF::kMasterSlaveFirst, DF::kMasterSlaveFirst,
                                DF::kMasterSynced, DF::kMasterWaitSlave, DF::kMasterSynced}));
    EXPECT_EQ(slaves, (std::vector<int>{6, 4, 7, 9, 4, 8, 4}));
}

// The stop preparation of either camera ends a synchronised pair: both
// machines leave, and the slave's sensor no longer follows the line.
TEST(DualFront, AStopPreparationEndsThePairsSynchronisation) {
    Rig c;
    using DF = CImageCaptureRidezDualFront;
    std::vector<int> states;
    std::vector<uint32_t> slaveSync;
    OnKaltro<DF>(c, 2, [&](DF& w) {
        ASSERT_NE(w.SensorOf(1), nullptr);
        WrapperCommand(w, 90, 2, 1331, 3);
        slaveSync.push_back(w.SensorOf(1)->SyncModeGet());
        states.push_back(w.MasterState());
        states.push_back(w.SlaveState(1));
        WrapperCommand(w, 222, 3, 0, 0);
        slaveSync.push_back(w.SensorOf(1)->SyncModeGet());
        states.push_back(w.MasterState());
        states.push_back(w.SlaveState(1));
    });
    EXPECT_EQ(states, (std::vector<int>{DF::kMasterSyncing, 6, DF::kIdle, DF::kIdle}));
    EXPECT_EQ(slaveSync, (std::vector<uint32_t>{DF::kSensorSyncSlave, DF::kSensorSyncNone}));
}

// The front pair's infrared camera counts a capture request's frames down
// at its processed frames: the first is marked in the request, the later
// ones are not.
TEST(DualFront, TheInfraredCameraCountsTheRequestsFramesDown) {
    Rig c;
    using DF = CImageCaptureRidezDualFront;
    constexpr int kSlaveWoke = 9, kSlaveProcessed = 7, kMasterDma = 16;
    std::vector<int> marks;
    OnKaltro<DF>(c, 2, [&](DF& w) {
        ASSERT_NE(w.SensorOf(1), nullptr);
        WrapperCommand(w, 90, 2, 1331, 3);
        w.SlavePost(1, DF::kEvSlaveRising);  // its first sync
        w.MasterPost(kSlaveWoke);
        WrapperCommand(w, DF::kOpCaptureNow, -1, 1, 0);
        for (int i = 0; i < 3; ++i) {
            w.MasterPost(DF::kEvMasterFrame);
            w.MasterPost(kSlaveProcessed);
            w.SlavePost(1, kMasterDma);
            w.SlavePost(1, DF::kEvSlaveFrame);
            marks.push_back(w.InRequest(1));
        }
    });
    EXPECT_EQ(marks, (std::vector<int>{1, 0, 0}));
}

// The rear pair's hardware master is the camera named; 1331 = 4 is not
// one of its modes; 179 and 184 are answered without data; a stop for a
// channel outside the pair is logged and still passed on.
TEST(DualPrime, TheHardwareMasterIsTheCameraNamedAndUnknownValuesAreRefused) {
    Rig c;
    uint32_t master = 9, primary = 9, mode = 9;
    int info = -1, data = -1;
    OnKaltro<CImageCaptureRidezDualPrime>(c, 0, [&](CImageCaptureRidezDualPrime& w) {
        WrapperCommand(w, 90, 0, 1333, 1);
        master = w.HardwareSyncMaster();
        WrapperCommand(w, 90, 0, 1333, 2);  // no third camera: kept
        WrapperCommand(w, 90, 0, 1334, 1);
        primary = w.AePrimaryCamera();
        WrapperCommand(w, 90, 0, 1331, 4);
        mode = w.SyncMode();
        info = WrapperCommand(w, 179, 0, 0, 0);
        data = WrapperCommand(w, 184, 1, 0, 0);
        WrapperCommand(w, 222, 4, 0, 0);
    });
    EXPECT_EQ(master, 1u);
    EXPECT_EQ(primary, 1u);
    EXPECT_EQ(mode, CImageCaptureDualWrapper::kSyncOff);
    EXPECT_EQ(Camera::count("wrong value ! "), 2u);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(data, 0);
    EXPECT_EQ(Camera::count("invalid channel 4"), 1u);
}

// Synchronisation on the rear pair: the master's machine synchronises,
// the camera that is not the hardware master waits for its first rising
// sync (when it has a sensor), the AE-primary camera runs every frame and
// the other at its configured interval (3 when none); off ends both and
// every camera runs each frame again.
TEST(DualPrime, SynchronisationStartsTheMachinesAndSetsTheAeIntervals) {
    Rig c;
    using DP = CImageCaptureRidezDualPrime;
    int master = -1, slave = -1, masterOff = -1, slaveOff = -1;
    std::vector<uint16_t> intervals;
    bool slaveHasSensor = false;
    OnKaltro<DP>(c, 0, [&](DP& w) {
        WrapperCommand(w, 90, 0, 1334, 1);  // camera 1 owns AE
        WrapperCommand(w, 90, 0, 1331, 3);
        master = w.MasterState();
        slave = w.SlaveState(1);
        slaveHasSensor = w.SensorOf(1) != nullptr;
        for (uint32_t i = 0; i < 2; ++i) intervals.push_back(w.Stub(i)->AeInterval());
        WrapperCommand(w, 90, 0, 1331, 2);
        masterOff = w.MasterState();
        slaveOff = w.SlaveState(1);
        for (uint32_t i = 0; i < 2; ++i) intervals.push_back(w.Stub(i)->AeInterval());
    });
    ASSERT_NE(master, -1);
    EXPECT_EQ(master, DP::kMasterSynced);
    EXPECT_EQ(slave, slaveHasSensor ? static_cast<int>(DP::kSlaveFirstSync) : static_cast<int>(DP::kIdle));
    EXPECT_EQ(intervals, (std::vector<uint16_t>{3, 1, 1, 1}));
    EXPECT_EQ(masterOff, DP::kIdle);
    EXPECT_EQ(slaveOff, DP::kIdle);
}

// A capture request's frames count down on the rear pair's slave camera
// as on its master: the slave's frame in the request is marked, the later
// ones are not.
TEST(DualPrime, TheSlaveCountsTheRequestsFramesDown) {
    Rig c;
    using DP = CImageCaptureRidezDualPrime;
    std::vector<int> marks;
    int state = -1, after = -1;
    bool slaveHasSensor = false;
    OnKaltro<DP>(c, 0, [&](DP& w) {
        WrapperCommand(w, 90, 0, 1331, 3);
        slaveHasSensor = w.SensorOf(1) != nullptr;
        w.SlavePost(1, DP::kEvSlaveRising);  // its first sync
        state = w.SlaveState(1);
        WrapperCommand(w, DP::kOpCaptureNow, -1, 1, 0);
        for (int i = 0; i < 3; ++i) {
            w.MasterPost(DP::kEvMasterFrame);
            w.SlavePost(1, DP::kEvSlaveFrame);
            marks.push_back(w.InRequest(1));
        }
        after = w.SlaveState(1);  // synchronised, it stays in the pair
    });
    ASSERT_TRUE(slaveHasSensor);
    EXPECT_EQ(state, DP::kSlaveSynced);
    EXPECT_EQ(marks, (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(after, DP::kSlaveSynced);
}

struct EstimatorTuning : CSensorTuningParam {
    EstimatorTuning() : CSensorTuningParam("EstimatorTuning", nullptr) {}
    uint32_t MSEstimatorDefaultSlopeGet(float* v) override { return *v = 1.5f, status; }
    uint32_t MSEstimatorDefaultOffsetGet(float* v) override { return *v = -2.0f, status; }
    uint32_t status = 0;
};

// The rear pair reads its focus estimator's defaults from channel 0's
// tuning once both of its channels run (not at the first), and keeps 2.72
// and -4.2 when the read fails.
TEST(DualPrime, TheEstimatorDefaultsComeOnceBothChannelsRun) {
    Rig c;
    using DP = CImageCaptureRidezDualPrime;
    float first = 0, slope = 0, offset = 0, failed = 0;
    OnKaltro<DP>(c, 0, [&](DP& w) {
        CTuningParamService tuning("tuning", nullptr);
        EstimatorTuning t;
        tuning.TuningParamRegister(0, &t);
        w.ChannelStarted(0);
        first = w.EstimatorSlope();
        w.ChannelStarted(1);
        slope = w.EstimatorSlope();
        offset = w.EstimatorOffset();
        w.ChannelStopped(1);
        t.status = 1;
        w.ChannelStarted(1);
        failed = w.EstimatorOffset();
        w.ChannelStopped(1);
        w.ChannelStopped(0);
        tuning.TuningParamUnregister(0);
    });
    EXPECT_FLOAT_EQ(first, DP::kEstimatorSlope);
    EXPECT_FLOAT_EQ(slope, 1.5f);
    EXPECT_FLOAT_EQ(offset, -2.0f);
    EXPECT_FLOAT_EQ(failed, DP::kEstimatorOffset);
}

// A pair's members are its two channels from its base: the channel before
// and the one past them are no member, and a pair property sent on them
// leaves the pair as it was.
template <typename W>
void OnlyThePairsChannelsAreMembers(uint64_t base) {
    Rig c;
    std::vector<float> ratios;
    float ratio = 0.0f;
    OnKaltro<W>(c, base, [&](W& w) {
        ratio = w.AeRatio();
        for (int64_t ch = static_cast<int64_t>(base) - 1; ch <= static_cast<int64_t>(base) + 2; ++ch) {
            if (ch < 0) continue;
            WrapperCommand(w, 90, ch, CImageCaptureDualWrapper::kPropAeRatio, static_cast<uint32_t>(256 * (ch + 1)));
            ratios.push_back(w.AeRatio());
        }
    });
    // Channel ch writes ch + 1: only the base's two channels take.
    std::vector<float> want;
    for (int64_t ch = static_cast<int64_t>(base) - 1; ch <= static_cast<int64_t>(base) + 2; ++ch) {
        if (ch < 0) continue;
        if (ch == static_cast<int64_t>(base) || ch == static_cast<int64_t>(base) + 1)
            ratio = static_cast<float>(ch + 1);
        want.push_back(ratio);
    }
    EXPECT_EQ(ratios, want) << "base " << base;
}

TEST(DualPrime, OnlyThePairsChannelsAreMembers) { OnlyThePairsChannelsAreMembers<CImageCaptureRidezDualPrime>(0); }
TEST(DualFront, OnlyThePairsChannelsAreMembers) { OnlyThePairsChannelsAreMembers<CImageCaptureRidezDualFront>(2); }

// With interval 3 the stub processes one frame in three outside a request;
// an interval of 1 processes each. A slave start of 0 lines (no rate, no
// period to watch) is refused with its line.
TEST(CaptureStub, IntervalThreeProcessesOneFrameInThreeAndAZeroLineSlaveStartIsRefused) {
    Rig c;
    std::vector<uint32_t> processed, skipped;
    int zeroLines = 0;
    OnKaltro<CImageCaptureRidezDualFront>(c, 2, [&](CImageCaptureRidezDualFront& w) {
        CImageCaptureRidezStub* s = w.Stub(1);
        ASSERT_NE(s, nullptr);
        s->AeIntervalSet(3, true);
        for (int i = 0; i < 6; ++i) s->NewFrameProcessing(kStreamNone);
        processed.push_back(s->FramesProcessed());
        skipped.push_back(s->FramesSkipped());
        s->AeIntervalSet(1, true);
        for (int i = 0; i < 3; ++i) s->NewFrameProcessing(kStreamNone);
        processed.push_back(s->FramesProcessed());
        skipped.push_back(s->FramesSkipped());
        zeroLines = w.Stub(0)->StartStreamingSlave(0, 1000, 256, 256);
    });
    EXPECT_EQ(processed, (std::vector<uint32_t>{2, 5}));
    EXPECT_EQ(skipped, (std::vector<uint32_t>{4, 4}));
    EXPECT_EQ(zeroLines, -1);
    EXPECT_EQ(Camera::count("slave start of 0 lines refused"), 1u);
}

// A slave start of a real length holds its exposure (no update flags: the
// pair's frame update does not send it again) and starts the sensor. A
// pair's cameras fit their exposures by the earlier pipeline's rules.
TEST(CaptureStub, ASlaveStartHoldsItsExposureAndStartsTheSensor) {
    Rig c;
    int answer = 9;
    bool earlierFit = false;
    sAEMetaData held{};
    OnKaltro<CImageCaptureRidezDualFront>(c, 2, [&](CImageCaptureRidezDualFront& w) {
        CImageCaptureRidezStub* s = w.Stub(0);
        ASSERT_NE(s->ImageSensorGet(), nullptr);
        answer = s->StartStreamingSlave(1125, 10000, 300, 260);
        held = s->Held();
        earlierFit = s->ExposureFitEarlier() && w.Stub(1)->ExposureFitEarlier();
    });
    EXPECT_TRUE(earlierFit);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(held.frameLength, 1125u);
    EXPECT_EQ(held.exposure, 10000u);
    EXPECT_EQ(held.analogGain, 300u);
    EXPECT_EQ(held.sifrAnalogGain, 260u);
    EXPECT_EQ(held.updateFlags, 0u);
}

// A data start holds the exposure it starts with, without flags, as a
// slave start does: the held result of before goes (its flags would have
// the pair's frame update send a stale exposure again).
TEST(CaptureStub, ADataStartHoldsTheExposureItStartsWith) {
    Rig c;
    sAEMetaData held{};
    sICFrameAE applied{};
    OnKaltro<CImageCaptureRidezDualFront>(c, 2, [&](CImageCaptureRidezDualFront& w) {
        CImageCaptureRidezStub* s = w.Stub(1);
        ASSERT_NE(s->ImageSensorGet(), nullptr);
        sAEMetaData before{};
        before.updateFlags = 0x5E;
        before.exposure = 2000;
        before.analogGain = 700;
        s->Hold(before);
        s->CaptureDataStartExecute(0, false);
        held = s->Held();
        applied = s->ExposureApplied();
    });
    EXPECT_EQ(held.exposure, applied.exposureTicks);
    EXPECT_EQ(held.analogGain, applied.analogGain);
    EXPECT_EQ(held.updateFlags, 0u);
}

// While the pair is synchronised an exposure result with update flags is
// held by its camera's stub for the pair's own point of the frame (it
// never reaches the sensor directly); one without flags is dropped; each
// buffer goes back at once. Unsynchronised, the member takes it.
TEST(DualFront, ASynchronisedPairHoldsTheExposureResultsForItsFrameUpdate) {
    Rig c;
    std::vector<uint64_t> held;
    std::vector<long> inPool;
    OnKaltro<CImageCaptureRidezDualFront>(c, 2, [&](CImageCaptureRidezDualFront& w) {
        const unsigned long size = sizeof(sAEMetaData), a = 64, z = 0;
        CBufferPoolStatic pool("AE", nullptr, 2, 1, &size, &a, &z);
        auto result = [&](uint16_t flags, uint64_t exposure) {
            sAEMetaData r{};
            r.updateFlags = flags;
            r.exposure = exposure;
            CBuffer* b[1] = {pool.Get(0)};
            memcpy(b[0]->BlockAddress(0), &r, sizeof r);
            w.BufferProcessor(CImageCaptureMultiCamWrapper::kInputsPerMember, 1, b, 0, nullptr);  // camera 1's AE
            held.push_back(w.Stub(1)->Held().exposure);
            inPool.push_back(pool.BufferInPoolGet());
        };
        result(0x5E, 1000);  // unsynchronised: the member's
        WrapperCommand(w, 90, 2, 1331, 3);
        result(0x5E, 2000);
        result(0, 3000);
    });
    EXPECT_EQ(held, (std::vector<uint64_t>{0, 2000, 2000}));
    EXPECT_EQ(inPool, (std::vector<long>{2, 2, 2}));
}

// Synchronised, the rear camera that does not follow AE takes the AE
// source's exposure at the pair's frame update, matched in its own
// timing: at the pair's AE ratio (2.8286) when the source is the hardware
// master, at its inverse when not, as it is with a ratio below 0.001;
// unsynchronised nothing is matched. With camera 0 (the AE-primary one)
// not streaming, camera 1 is the source.
TEST(DualPrime, TheCameraWithoutAeTakesTheOwnersExposureMatched) {
    struct Case {
        const char* what;
        bool sync;
        uint32_t hwMaster;
        bool zeroRatio;  // 1332 = 0: a ratio below 0.001
        double factor;   // against the exposure passed as it is
    };
    const Case cases[] = {
        {"a ratio below 0.001", true, 1, true, 1.0},
        {"the source is the hardware master", true, 1, false, 2.8286},
        {"the other camera drives the line", true, 0, false, 1 / 2.8286},
        {"unsynchronised", false, 1, false, 0.0},
    };
    std::vector<std::string> wrong;
    double unity = 0;
    for (const Case& k : cases) {
        Rig c;
        uint64_t got = 0;
        uint32_t matched = 0;
        bool sensors = false;
        using DP = CImageCaptureRidezDualPrime;
        OnKaltro<DP>(c, 0, [&](DP& w) {
            sensors = w.SensorOf(0) && w.SensorOf(1);
            WrapperCommand(w, 90, 0, 1334, 0);
            WrapperCommand(w, 90, 0, 1333, k.hwMaster);
            if (k.zeroRatio) WrapperCommand(w, 90, 0, 1332, 0);
            if (k.sync) WrapperCommand(w, 90, 0, 1331, 3);
            const unsigned long size = sizeof(sAEMetaData), a = 64, z = 0;
            CBufferPoolStatic pool("AE", nullptr, 2, 1, &size, &a, &z);
            sAEMetaData r{};
            r.updateFlags = 0x5E;
            r.exposure = 20000;
            r.analogGain = 256;
            r.frameLength = 4000;
            CBuffer* b[1] = {pool.Get(0)};
            memcpy(b[0]->BlockAddress(0), &r, sizeof r);
            w.BufferProcessor(CImageCaptureMultiCamWrapper::kInputsPerMember, 1, b, 0, nullptr);  // camera 1's AE
            w.MasterPost(DP::kEvMasterFrame);
            got = w.Stub(0)->Held().exposure;
            matched = w.Matched();
        });
        ASSERT_TRUE(sensors);
        if (k.factor == 1.0) unity = static_cast<double>(got);
        if (!k.sync) {
            if (matched || got) wrong.push_back(std::string(k.what) + ": matched " + std::to_string(got));
        } else if (matched != 1 || !got) {
            wrong.push_back(std::string(k.what) + ": not matched");
        } else if (unity > 0 && std::fabs(got / unity - k.factor) > 0.02 * k.factor) {
            wrong.push_back(std::string(k.what) + ": " + std::to_string(got) + " against " + std::to_string(unity));
        }
    }
    EXPECT_GT(unity, 0);
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// Synchronised, the camera that does not follow AE takes, on its frame in
// preparation, the white balance the source's last result matched for
// its channel (calibrated gains, the green on both greens, the colour
// temperature); an entry the source did not mark valid, or a result too
// short for the record, changes nothing.
TEST(DualPrime, TheOtherCameraTakesTheWhiteBalanceTheSourceMatchedForIt) {
    struct Case {
        const char* what;
        bool valid;
        size_t bytes;
        bool taken;
    };
    const Case cases[] = {
        {"a valid entry", true, sizeof(sAWBMetaData), true},
        {"an entry not valid", false, sizeof(sAWBMetaData), false},
        {"a short result", true, sizeof(sAWBMetaData) - 1, false},
    };
    std::vector<std::string> wrong;
    for (const Case& k : cases) {
        Rig c;
        uint16_t gains[4] = {};
        uint32_t cct = 0, matched = 0;
        using DP = CImageCaptureRidezDualPrime;
        OnKaltro<DP>(c, 0, [&](DP& w) {
            const unsigned long a = 64, z = 0;
            for (uint32_t i = 0; i < 2; ++i) {
                ASSERT_EQ(w.Stub(i)->BufferPool(5, gRecords), 0);
                w.Stub(i)->NewFrameProcessing(0);
            }
            ASSERT_NE(w.Stub(0)->CurrentRecord(), nullptr);
            WrapperCommand(w, 90, 0, 1334, 0);
            WrapperCommand(w, 90, 0, 1333, 1);
            WrapperCommand(w, 90, 0, 1331, 3);
            const unsigned long size = k.bytes;
            CBufferPoolStatic pool("AWB", nullptr, 2, 1, &size, &a, &z);
            CBuffer* b[1] = {pool.Get(0)};
            memset(b[0]->BlockAddress(0), 0, size);
            awbmatch::sSlaveCameraAWBParam e{};
            e.valid = k.valid;
            e.cct = 5100;
            e.finalGain[0] = 7000, e.finalGain[1] = 4096, e.finalGain[2] = 6000;
            memcpy(static_cast<uint8_t*>(b[0]->BlockAddress(0)) + offsetof(sAWBMetaData, slaveParam) +
                       0 * sizeof(sSlaveCameraAWBParam),
                   &e, sizeof e);
            w.BufferProcessor(CImageCaptureMultiCamWrapper::kInputsPerMember + 2, 1, b, 0, nullptr);  // camera 1's AWB
            w.MasterPost(DP::kEvMasterFrame);
            memcpy(gains, w.Stub(0)->CurrentRecord()->awbGains, sizeof gains);
            cct = w.Stub(0)->CurrentRecord()->awbCct;
            matched = w.AwbMatched();
        });
        const bool taken = gains[0] == 7000 && gains[1] == 4096 && gains[2] == 4096 && gains[3] == 6000 && cct == 5100;
        if (taken != k.taken || matched != (k.taken ? 1u : 0u))
            wrong.push_back(std::string(k.what) + ": gains " + std::to_string(gains[0]) + " " +
                            std::to_string(gains[3]) + ", matched " + std::to_string(matched));
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// A bracket from the AE source: the other camera takes the block the
// exposure filter computed for its channel as its own list; without one,
// each of the source's frames matched at the pair's ratio. Either way its
// request lasts the bracket.
TEST(DualPrime, TheOtherCameraTakesItsBlockOfABracketOrItsFramesMatched) {
    struct Case {
        const char* what;
        bool block;
    };
    std::vector<std::string> wrong;
    for (const Case k : {Case{"its block", true}, Case{"no block", false}}) {
        Rig c;
        sAEMetaData held{};
        uint64_t unity = 0;
        using DP = CImageCaptureRidezDualPrime;
        OnKaltro<DP>(c, 0, [&](DP& w) {
            WrapperCommand(w, 90, 0, 1334, 0);
            WrapperCommand(w, 90, 0, 1333, 1);
            WrapperCommand(w, 90, 0, 1331, 3);
            const unsigned long size = sizeof(sAEMetaData), a = 64, z = 0;
            CBufferPoolStatic pool("AE", nullptr, 2, 1, &size, &a, &z);
            auto post = [&](const sAEMetaData& r) {
                CBuffer* b[1] = {pool.Get(0)};
                memcpy(b[0]->BlockAddress(0), &r, sizeof r);
                w.BufferProcessor(CImageCaptureMultiCamWrapper::kInputsPerMember, 1, b, 0, nullptr);  // camera 1's AE
                w.MasterPost(DP::kEvMasterFrame);
            };
            sAEMetaData r{};
            r.updateFlags = 0x5E;
            r.exposure = 20000;
            r.analogGain = 256;
            r.frameLength = 4000;
            r.bracketActive = 1;
            r.bracketMode = 5;
            r.entryCount = 2;
            for (int i = 0; i < 2; ++i) {
                r.entries[i].exposure = 10000u * (i + 1);
                r.entries[i].analogGain = 256;
                r.entries[i].frameLength = 4000;
            }
            if (k.block) {
                r.cameraBlockCount = 2;
                r.cameraBlocks[1].channel = 0;
                r.cameraBlocks[1].entryCount = 2;
                r.cameraBlocks[1].entries[0].exposure = 111;
                r.cameraBlocks[1].entries[1].exposure = 222;
            }
            post(r);
            held = w.Stub(0)->Held();
            // The first frame's exposure as a plain result, for the ratio.
            sAEMetaData plain = r;
            plain.bracketActive = 0;
            plain.exposure = r.entries[0].exposure;
            post(plain);
            unity = w.Stub(0)->Held().exposure;
        });
        const bool ok = k.block ? held.entryCount == 2 && held.entries[0].exposure == 111 &&
                                      held.entries[1].exposure == 222 && held.cameraBlockCount == 0
                                : held.entryCount == 2 && held.entries[0].exposure == unity &&
                                      held.entries[1].exposure > held.entries[0].exposure;
        if (!ok)
            wrong.push_back(std::string(k.what) + ": " + std::to_string(held.entryCount) + " entries, " +
                            std::to_string(held.entries[0].exposure) + " " + std::to_string(held.entries[1].exposure) +
                            " (plain " + std::to_string(unity) + ")");
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// The front pair's synchronised frame ends with the infrared camera's
// update from its held exposure: following the colour camera (mode 1) its
// frame length is the colour camera's line over its target less 3 lines,
// at least its shortest frame, in its own lines (flags 0x12, 0x100 more
// and kind 5 with the AE owner's result pending, else kind 3); at its own
// rate (mode 2) the exposure alone (0x4000). Nothing held, pending or to
// resend, or unsynchronised: no update.
TEST(DualFront, TheInfraredCameraFollowsTheColourCamerasLine) {
    struct Case {
        const char* what;
        uint32_t mode1331;  // 0: unsynchronised
        bool held, pending;
        uint16_t flags;
        int32_t kind;
    };
    const Case cases[] = {
        {"following, a result pending", 3, true, true, 0x112, 5},
        {"following, its own exposure held", 3, true, false, 0x12, 3},
        {"at its own rate", 4, true, false, 0x4000, 3},
        {"nothing to send", 3, false, false, 0, -1},
        {"unsynchronised", 0, true, true, 0, -1},
    };
    std::vector<std::string> wrong;
    for (const Case& k : cases) {
        Rig c;
        uint32_t updates = 0, expectLength = 0;
        CImageCaptureRidezDualFront::sInfraredUpdate last{};
        OnKaltro<CImageCaptureRidezDualFront>(c, 2, [&](CImageCaptureRidezDualFront& w) {
            CImageSensor* ms = w.SensorOf(0);
            CImageSensor* ss = w.SensorOf(1);
            ASSERT_TRUE(ms && ss);
            if (k.mode1331) WrapperCommand(w, 90, 2, 1331, k.mode1331);
            // The pair starts the infrared camera at its first frame; it
            // follows from its second rising sync.
            w.MasterPost(CImageCaptureDualWrapper::kEvMasterFrame);
            for (int i = 0; i < 2; ++i) w.SlavePost(1, CImageCaptureDualWrapper::kEvSlaveRising);
            const unsigned long size = sizeof(sAEMetaData), a = 64, z = 0;
            CBufferPoolStatic pool("AE", nullptr, 2, 1, &size, &a, &z);
            auto post = [&](uint32_t camera, uint64_t exposure) {
                sAEMetaData r{};
                r.updateFlags = 0x5E;
                r.exposure = exposure;
                r.analogGain = 256;
                r.frameLength = 3000;
                CBuffer* b[1] = {pool.Get(0)};
                memcpy(b[0]->BlockAddress(0), &r, sizeof r);
                w.BufferProcessor(camera * CImageCaptureMultiCamWrapper::kInputsPerMember, 1, b, 0, nullptr);
            };
            if (k.held) {
                post(1, 5000);
                w.MasterPost(CImageCaptureDualWrapper::kEvMasterFrame);  // applied: held, flags spent
            }
            const uint32_t before = w.InfraredUpdates();
            w.Stub(1)->targetFrameLength = 1000;
            if (k.pending) post(0, 8000);
            w.MasterPost(CImageCaptureDualWrapper::kEvMasterFrame);
            updates = w.InfraredUpdates() - before;
            last = w.LastInfraredUpdate();
            const float t = std::max(ms->LineTimeGet() * 997.0f, ss->MinFrameTimeGet(ss->CurrentConfigGet()));
            expectLength = static_cast<uint32_t>(t / ss->LineTimeGet());
        });
        const bool none = k.kind < 0;
        if (none ? updates != 0
                 : updates != 1 || last.flags != k.flags || last.kind != k.kind ||
                       ((k.flags & 0x10) && last.frameLength != expectLength) || last.exposure != 5000)
            wrong.push_back(std::string(k.what) + ": " + std::to_string(updates) + " updates, flags " +
                            std::to_string(last.flags) + " kind " + std::to_string(last.kind) + " length " +
                            std::to_string(last.frameLength) + " (" + std::to_string(expectLength) + ") exposure " +
                            std::to_string(last.exposure));
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// The colour camera's bracket reaches the infrared camera: in a kind both
// share (5 here) each frame as given, in another (0) the infrared camera's
// own held exposure for each frame; every frame as long as the colour
// camera's in its own lines; a bracket leading with a frame (0x1000) sends
// the others; a plain result sends none.
TEST(DualFront, TheColourCamerasBracketReachesTheInfraredCamera) {
    struct Case {
        const char* what;
        uint8_t mode;
        bool bracket;
        uint16_t flags;
        uint32_t frames;
        uint64_t exposure;
    };
    const Case cases[] = {
        {"a shared kind", 5, true, 0x5E, 2, 1000},
        {"its own exposure", 0, true, 0x5E, 2, 5000},
        {"a leading frame", 5, true, 0x105E, 1, 2000},
        {"a plain result", 5, false, 0x5E, 0, 0},
    };
    std::vector<std::string> wrong;
    for (const Case& k : cases) {
        Rig c;
        uint32_t sent = 0, expectLength = 0;
        CImageCaptureRidezDualFront::sBracketSent last{};
        OnKaltro<CImageCaptureRidezDualFront>(c, 2, [&](CImageCaptureRidezDualFront& w) {
            CImageSensor* ms = w.SensorOf(0);
            CImageSensor* ss = w.SensorOf(1);
            ASSERT_TRUE(ms && ss);
            WrapperCommand(w, 90, 2, 1331, 3);
            const unsigned long size = sizeof(sAEMetaData), a = 64, z = 0;
            CBufferPoolStatic pool("AE", nullptr, 2, 1, &size, &a, &z);
            auto post = [&](uint32_t camera, const sAEMetaData& r) {
                CBuffer* b[1] = {pool.Get(0)};
                memcpy(b[0]->BlockAddress(0), &r, sizeof r);
                w.BufferProcessor(camera * CImageCaptureMultiCamWrapper::kInputsPerMember, 1, b, 0, nullptr);
            };
            sAEMetaData own{};
            own.updateFlags = 0x5E;
            own.exposure = 5000;
            own.analogGain = 256;
            post(1, own);
            sAEMetaData r{};
            r.updateFlags = k.flags;
            r.exposure = 1000;
            r.analogGain = 256;
            r.frameLength = 3000;
            r.bracketActive = k.bracket;
            r.bracketMode = k.mode;
            r.entryCount = 2;
            for (int i = 0; i < 2; ++i) {
                r.entries[i].exposure = 1000u * (i + 1);
                r.entries[i].analogGain = 256;
                r.entries[i].frameLength = 3000;
            }
            post(0, r);
            w.MasterPost(CImageCaptureDualWrapper::kEvMasterFrame);
            sent = w.BracketsSent();
            last = w.LastBracket();
            const float t = std::max(ms->LineTimeGet() * 2997.0f, ss->MinFrameTimeGet(ss->CurrentConfigGet()));
            expectLength = static_cast<uint32_t>(t / ss->LineTimeGet());
        });
        const bool ok = k.frames ? sent == 1 && last.frames == k.frames && last.exposure == k.exposure &&
                                       last.frameLength == expectLength
                                 : sent == 0;
        if (!ok)
            wrong.push_back(std::string(k.what) + ": " + std::to_string(sent) + " sent, " +
                            std::to_string(last.frames) + " frames, exposure " + std::to_string(last.exposure) +
                            ", length " + std::to_string(last.frameLength) + " (" + std::to_string(expectLength) + ")");
    }
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

struct PairLens : CAutoFocusDevice {
    PairLens() : CAutoFocusDevice("PairLens", nullptr, 0, nullptr) {}
    uint32_t MoveToPosition(uint16_t p) override { return CurrentPositionSet(p), 0; }
};

sAEMetaData MasterExposure() {
    sAEMetaData r{};
    r.updateFlags = 0x5E;
    r.exposure = 20000;
    r.analogGain = 256;
    r.frameLength = 4000;
    return r;
}

}  // namespace

// Synchronised with camera 0 driving the line, the pair's frame starts
// camera 1 from camera 0's held exposure (once: it then streams), and the
// frames until camera 1's first rising sync do nothing more (no matching);
// the start initialises the focus estimator, its slope and offset the
// slave's first history entry. With camera 1 driving the line nothing
// starts and every frame matches; without the master's exposure the start
// waits for one. (Camera 1 is the AE-primary one: once it streams it is
// the source.)
TEST(DualPrime, ThePairsFrameStartsTheSlaveAndWaitsForItsFirstSync) {
    struct Case {
        const char* what;
        uint32_t hwMaster;
        bool heldFirst;
        uint32_t startsFirst, startsEnd, matchedEnd;
    };
    const Case cases[] = {
        {"camera 0 drives the line", 0, true, 1, 1, 1},
        {"camera 1 drives the line", 1, true, 0, 0, 3},
        {"no exposure held at first", 0, false, 0, 1, 0},
    };
    using DP = CImageCaptureRidezDualPrime;
    for (const Case& k : cases) {
        Rig c;
        uint32_t startsFirst = 9, startsEnd = 9, matchedWhileStarting = 9, matchedEnd = 9, history = 0;
        bool streaming = false;
        float firstSlope = 0;
        OnKaltro<DP>(c, 0, [&](DP& w) {
            WrapperCommand(w, 90, 0, 1334, 1);
            WrapperCommand(w, 90, 0, 1333, k.hwMaster);
            WrapperCommand(w, 90, 0, 1331, 3);
            WrapperCommand(w, 7, 1, 0, 0);  // camera 1 prepared (its capture start)
            for (int i = 0; i < 5; ++i) ZIV_scheduler_pause(200);
            WrapperCommand(w, 8, 1, 0, 0);  // camera 1's stream start, held by the pair
            auto frame = [&](bool held) {
                if (held)
                    for (uint32_t i = 0; i < 2; ++i) w.Stub(i)->Hold(MasterExposure());
                w.MasterPost(DP::kEvMasterFrame);
            };
            frame(k.heldFirst);
            startsFirst = w.SlaveStarts();
            streaming = w.Stub(1)->StreamingStarted();
            if (const auto* f = w.Stub(1)->FocusSync()) {
                history = f->count;
                firstSlope = f->history[0].slope;
            }
            frame(k.heldFirst);
            matchedWhileStarting = w.Matched();
            w.SlavePost(1, DP::kEvSlaveRising);
            frame(true);
            matchedEnd = w.Matched();
            startsEnd = w.SlaveStarts();
        });
        EXPECT_EQ(startsFirst, k.startsFirst) << k.what;
        EXPECT_EQ(startsEnd, k.startsEnd) << k.what;
        EXPECT_EQ(matchedEnd, k.matchedEnd) << k.what;
        if (k.startsFirst) {
            EXPECT_TRUE(streaming) << k.what;
            EXPECT_EQ(matchedWhileStarting, 0u) << k.what;
            EXPECT_EQ(history, 1u) << k.what;
            EXPECT_FLOAT_EQ(firstSlope, 2.72f) << k.what;
        }
    }
}

// A camera 1 whose own start (its sensor's set-up, its link's training)
// has not run is not started by the pair's frames: its first frames would
// meet a link that is not up. Once it has run, the next frame starts it.
TEST(DualPrime, TheSlaveStartsOnlyAfterItsOwnStartHasRun) {
    using DP = CImageCaptureRidezDualPrime;
    Rig c;
    uint32_t before = 9, after = 9;
    OnKaltro<DP>(c, 0, [&](DP& w) {
        WrapperCommand(w, 90, 0, 1334, 1);
        WrapperCommand(w, 90, 0, 1333, 0);
        WrapperCommand(w, 90, 0, 1331, 3);
        WrapperCommand(w, 8, 1, 0, 0);
        w.Stub(0)->Hold(MasterExposure());
        w.MasterPost(DP::kEvMasterFrame);
        w.MasterPost(DP::kEvMasterFrame);
        before = w.SlaveStarts();
        WrapperCommand(w, 7, 1, 0, 0);
        for (int i = 0; i < 5; ++i) ZIV_scheduler_pause(200);
        w.MasterPost(DP::kEvMasterFrame);
        after = w.SlaveStarts();
    });
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(after, 1u);
}

// Each synchronised frame predicts the other lens from the source's
// (camera 1, streaming once started): offset + slope x the source's
// position (in the estimator's units, at 25 degrees), two sigma either
// side, as 8.8 positions; each step goes into the other camera's ring of
// 64, which wraps and then names its oldest entry.
TEST(DualPrime, TheOtherLensIsPredictedAndTheFocusHistoryWraps) {
    Rig c;
    using DP = CImageCaptureRidezDualPrime;
    int32_t predicted = 0, upper = 0, lower = 0;
    float slope = 0, offset = 0;
    uint32_t count = 0, oldest = 99, updates = 0;
    OnKaltro<DP>(c, 0, [&](DP& w) {
        PairLens l0, l1;
        w.Stub(0)->AttachDevice(eDeviceFocus, &l0);
        w.Stub(1)->AttachDevice(eDeviceFocus, &l1);
        l1.CurrentPositionSet(1024);  // 4.0 in the estimator's units
        l0.CurrentPositionSet(1700);
        WrapperCommand(w, 90, 0, 1334, 1);
        WrapperCommand(w, 90, 0, 1333, 0);
        WrapperCommand(w, 90, 0, 1331, 3);
        WrapperCommand(w, 7, 1, 0, 0);
        for (int i = 0; i < 5; ++i) ZIV_scheduler_pause(200);
        WrapperCommand(w, 8, 1, 0, 0);
        w.Stub(0)->Hold(MasterExposure());
        w.MasterPost(DP::kEvMasterFrame);  // the slave's start
        w.SlavePost(1, DP::kEvSlaveRising);
        for (int i = 0; i < 71; ++i) w.MasterPost(DP::kEvMasterFrame);
        slope = w.Estimator()->GetSlope();
        offset = w.Estimator()->GetOffset();
        w.MasterPost(DP::kEvMasterFrame);
        const auto* f = w.Stub(0)->FocusSync();
        ASSERT_NE(f, nullptr);
        predicted = f->predicted, upper = f->upper, lower = f->lower;
        count = f->count;
        oldest = w.Stub(0)->FocusHistoryOldest();
        updates = w.EstimatorUpdates();
        w.Stub(0)->AttachDevice(eDeviceFocus, nullptr);
        w.Stub(1)->AttachDevice(eDeviceFocus, nullptr);
    });
    const double y = offset + slope * 4.0;
    EXPECT_NEAR(predicted, y * 256 * 256, 2);
    EXPECT_GT(upper, predicted);
    EXPECT_LT(lower, predicted);
    EXPECT_NEAR(predicted - lower, upper - predicted, 1);
    EXPECT_EQ(updates, 72u);
    EXPECT_EQ(count, CImageCaptureRidezStub::kFocusHistory);
    EXPECT_EQ(oldest, 72u % CImageCaptureRidezStub::kFocusHistory);
}

}  // namespace camtest

namespace camtest {

// Synchronised, the front pair's frame starts the infrared camera at the
// colour camera's rate plus 1/32, its target the colour sensor's frame
// length; the frames until its second rising sync (its first only moves
// its machine on) do nothing more, and once it streams it is not started
// again. Unsynchronised nothing starts.
TEST(DualFront, ThePairsFrameStartsTheInfraredCameraAFrameFaster) {
    struct Case {
        const char* what;
        uint32_t mode1331;
        uint32_t starts;
    };
    const Case cases[] = {{"synchronised", 3, 1}, {"unsynchronised", 0, 0}};
    using DF = CImageCaptureRidezDualFront;
    for (const Case& k : cases) {
        Rig c;
        uint32_t masterRate = 0, slaveRate = 0, target = 0, lines = 0, starts = 9, startsEnd = 9;
        std::vector<uint32_t> starting;
        OnKaltro<DF>(c, 2, [&](DF& w) {
            ASSERT_EQ(w.Stub(0)->StartStreamingSlave(1125, 10000, 256, 256), 0);
            masterRate = w.Stub(0)->FrameRateQ8();
            lines = w.SensorOf(0)->TotalVSizeGet();
            if (k.mode1331) WrapperCommand(w, 90, 2, 1331, k.mode1331);
            w.MasterPost(DF::kEvMasterFrame);
            starts = w.SlaveStarts();
            slaveRate = w.Stub(1)->FrameRateQ8();
            target = w.Stub(1)->targetFrameLength;
            starting.push_back(w.SlaveStarting());
            for (int i = 0; i < 2; ++i) {
                w.SlavePost(1, DF::kEvSlaveRising);
                starting.push_back(w.SlaveStarting());
            }
            w.MasterPost(DF::kEvMasterFrame);
            startsEnd = w.SlaveStarts();
        });
        EXPECT_EQ(starts, k.starts) << k.what;
        EXPECT_EQ(startsEnd, k.starts) << k.what;
        if (!k.starts) continue;
        EXPECT_GT(masterRate, 0u);
        EXPECT_EQ(slaveRate, masterRate + masterRate / 32) << k.what;
        EXPECT_EQ(target, lines) << k.what;
        EXPECT_EQ(starting, (std::vector<uint32_t>{1, 1, 0})) << k.what;
    }
}

}  // namespace camtest

#include "camera/foundation/calibration/calibration_blocks.h"
#include "camera/frame/capture/dist_commands.h"
#include "camera/frame/capture/dist_replies.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"

namespace camtest {
namespace {

// A front module: a compact record (focal length 4.2 mm, radius 3 mm),
// no second set, pair extrinsics (the first slot's x 0.5, the front
// pair's 2.0).
class CFrontModule : public CImageSensorDummy {
public:
    CFrontModule() : CImageSensorDummy("FrontModule", nullptr) {}
    uint32_t DistCalDataGet(void* out) override {
        auto* d = static_cast<sDistortionCompact*>(out);
        memset(d, 0, sizeof *d);
        d->version = kDistCompact;
        d->efl = 4.2, d->radius = 3.0, d->pixelSize = 1.0;
        d->baseInverseCoef[0] = 0.125;
        return 0;
    }
    uint32_t DistOverlayCalDataGet(void*) override { return 1; }
    uint32_t ExtBaseCalDataGet(void* out) override {
        auto* e = static_cast<sExtBaseCalData*>(out);
        memset(e, 0, sizeof *e);
        e->version = kExtPairs;
        double x = 0.5;
        memcpy(reinterpret_cast<uint8_t*>(e) + 4, &x, sizeof x);
        e->pairs.transX[2] = 2.0;  // the front pair's slot
        e->pairs.pairValid[2] = 1;
        return 0;
    }
};

struct FrontReply {
    int status = 9;
    int32_t w[dist_replies::kInfoWords];
    alignas(8) uint8_t cal[1768], params[dist_replies::kParamsBytes], ext[384];
};

// 179 or 184 on the front pair's channel `channel` (base 2).
void FrontCommand(CImageCaptureRidezDualFront& w, unsigned long opcode, int64_t channel, uint32_t type, FrontReply& r) {
    for (int32_t& x : r.w) x = 77;
    memset(r.cal, 0x55, sizeof r.cal);
    memset(r.params, 0x55, sizeof r.params);
    memset(r.ext, 0x55, sizeof r.ext);
    uint8_t* blocks[3] = {r.cal, r.params, r.ext};
    void* out = opcode == 179 ? static_cast<void*>(r.w) : static_cast<void*>(blocks);
    uint8_t p[40] = {};
    memcpy(p, &channel, sizeof channel);
    memcpy(p + 16, &out, sizeof out);
    memcpy(p + 24, &type, sizeof type);
    r.status = w.CmdProcessor(opcode, 36, 0, p);
    int32_t result;
    memcpy(&result, p + 12, sizeof result);
    EXPECT_EQ(result, r.status) << "the reply's result word";
}

double DoubleAt(const uint8_t* b, size_t at) {
    double v;
    memcpy(&v, b + at, sizeof v);
    return v;
}

// The colour camera answers as distortion camera 4: without a multi-driver
// only its record's words; once its start set up the front pair, the
// pair's [R | t] and, in the data reply, the record, the flipped
// extrinsics, the pair's parameters and the static record's first word.
// The infrared camera is camera 5, which has neither parameters nor a
// static record; a camera whose module has no record or outside the pair
// is refused with a zeroed reply; a missing second set of the colour
// camera only warns.
TEST(DualFront, TheDistortionRepliesAreTheColourCamerasAsCameraFour) {
    Rig c;
    FrontReply noMulti, noMultiData, info, data, noRecord, outside, infra, infraData, second;
    sDistStatic expected{};
    int expectedStatus = 9;
    size_t warned = 0;
    OnKaltro<CImageCaptureRidezDualFront>(c, 2, [&](CImageCaptureRidezDualFront& w) {
        CFrontModule colour, infrared;
        w.Stub(0)->AttachDevice(eDeviceImageSensor, reinterpret_cast<CDeviceDriver*>(&colour));
        FrontCommand(w, 179, 2, 0, noMulti);
        FrontCommand(w, 184, 2, 0, noMultiData);
        FrontCommand(w, 179, 3, 0, noRecord);  // the board's sensor, no record
        FrontCommand(w, 179, 9, 0, outside);
        auto* dist = new CDistMultiDrv("DistMultiDrv");
        w.DistMultiDrvSet(dist);
        w.ChannelStarted(0);
        FrontCommand(w, 179, 2, 0, info);
        FrontCommand(w, 184, 2, 0, data);
        expectedStatus = GetDistortionStaticByCam(dist, 4, &expected, false, "t", 0);
        const size_t before = Camera::count("WRN: CImageCaptureRidezDualFront");
        FrontCommand(w, 184, 2, 1, second);
        warned = Camera::count("WRN: CImageCaptureRidezDualFront") - before;
        w.Stub(1)->AttachDevice(eDeviceImageSensor, reinterpret_cast<CDeviceDriver*>(&infrared));
        FrontCommand(w, 179, 3, 0, infra);
        FrontCommand(w, 184, 3, 0, infraData);
        w.Stub(0)->AttachDevice(eDeviceImageSensor, nullptr);
        w.Stub(1)->AttachDevice(eDeviceImageSensor, nullptr);
        w.DistMultiDrvSet(nullptr);
        delete dist;
    });
    EXPECT_EQ(noMulti.status, 0);
    EXPECT_EQ(noMulti.w[0], 4200000);
    EXPECT_EQ(noMulti.w[1], 3000000);
    EXPECT_EQ(noMulti.w[7], 125000);
    for (size_t k = dist_replies::kInfoStaticAt; k < dist_replies::kInfoWords; ++k) EXPECT_EQ(noMulti.w[k], 0) << k;
    EXPECT_EQ(noMultiData.status, -1);
    EXPECT_GE(Camera::count("ICWrapperDualFront: Distortion multi driver not instantiated!"), 2u);
    EXPECT_EQ(noRecord.status, -1);
    EXPECT_EQ(Camera::count("ICWrapperDualFront: Distortion get fail; 0; ICWrapperDualFrontIC01Sensor"), 1u);
    EXPECT_EQ(outside.status, -1);
    EXPECT_EQ(Camera::count("out of range"), 1u);
    for (const FrontReply* r : {&noRecord, &outside})
        for (int32_t x : r->w) EXPECT_EQ(x, 0);

    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.w[0], 4200000);
    ASSERT_EQ(expectedStatus, 0);
    ASSERT_TRUE(expected.extValid) << "the front pair's static record carries its [R | t]";
    EXPECT_EQ(std::fabs(expected.ext[0][3]), 2.0) << "the front pair's slot of the extrinsics";
    for (size_t r = 0; r < 3; ++r)
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(info.w[dist_replies::kInfoStaticAt + 4 * r + k], int32_t(expected.ext[r][k] * 1e6)) << r << k;
    EXPECT_EQ(data.status, 0);
    EXPECT_EQ(DoubleAt(data.cal, offsetof(sDistortionCompact, efl)), 4.2);
    EXPECT_EQ(DoubleAt(data.ext, 4), -0.5);
    float first;
    memcpy(&first, data.params + 12, sizeof first);
    EXPECT_EQ(first, expected.pixelSize);
    EXPECT_EQ(memcmp(data.params + dist_replies::kParamsStaticAt, expected.ext, sizeof expected.ext), 0);

    EXPECT_EQ(second.status, -1);
    EXPECT_GE(warned, 1u);
    for (size_t k = 0; k < sizeof second.cal; ++k) ASSERT_EQ(second.cal[k], 0) << k;

    EXPECT_EQ(infra.status, 0);
    EXPECT_EQ(infra.w[0], 4200000);
    for (size_t k = dist_replies::kInfoStaticAt; k < dist_replies::kInfoWords; ++k) EXPECT_EQ(infra.w[k], 0) << k;
    EXPECT_EQ(infraData.status, -1);
    EXPECT_EQ(Camera::count("GetDistortionParamsByCam: Invalid param cam 5"), 1u);
    EXPECT_EQ(Camera::count("GetDistortionStaticByCam: Invalid param cam 5"), 2u);
}

}  // namespace
}  // namespace camtest
