// The Rilo layer's channel lifecycle and its dual-channel start/stop
// machine, driven through the channel start and stop as the channel
// machines call them: which side's event each start and stop posts, the
// capture streaming mode each channel gets, what the flow is asked to start
// and stop, context switches, the multi-camera-extra path past the machine,
// the controller's stop back to idle, and the bounded wait for a capture
// filter that does not stop.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "camera/control/algo/tests/algo_recorder.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/device/system_configurator_ridez.h"
#include "camera/algorithms/ae/ae_filter.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/algorithms/tone/tone_curve_filter.h"
#include "camera/control/controller/tests/fe_stat_probe.h"
#include "camera/frame/framevault/tests/frame_vault_bench.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using R = CDSControllerRilo;

// A capture facade that records the streaming modes and ISP-configured
// answers it is given; its full stop can be held.
class RecordingIC : public CICBase {
public:
    explicit RecordingIC(uint64_t ch) : CICBase("RecIC", nullptr, 40, ch, 1, 14) {}
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        const int32_t type = cmd->msg.CmdType();
        uint32_t arg = 0;
        std::memcpy(&arg, cmd->msg.body + sCICCommand::kArgsAt, sizeof arg);
        if (type == 16) modes.push_back(arg);
        if (type == 45) configured.push_back(arg & 0xFF);
        if (type == 223) return holdFullStop ? -1 : 0;
        return 0;
    }
    std::vector<uint32_t> modes, configured;
    bool holdFullStop = false;
};

// The flow's channel start and stop, recorded.
class RecordingFlow : public CImageFlowRidez {
public:
    RecordingFlow() : CImageFlowRidez("Flow", nullptr, 40, nullptr, 6) {}
    void Vault(CFrameVault* v) { mFrameVault = v; }
    void Algo(CAlgoControl* a) { mAlgoControl = a; }
    int ChannelStart(uint64_t ch, eStreamingMode mode) override {
        starts.push_back({ch, mode});
        return 0;
    }
    int ChannelStop(uint64_t ch) override {
        stops.push_back(ch);
        return 0;
    }
    void StopAFEStats(uint64_t ch) override { afeStops.push_back(ch); }
    int RequestAuxsclPYRBuffers(uint64_t ch, uint32_t, uint32_t, bool, uint32_t, uint32_t, uint32_t, bool) override {
        pyramids.push_back(ch);
        return 0;
    }
    void* CTFBufferMalloc(uint64_t ch, uint32_t w, uint32_t h, bool shared, bool, uint32_t count, bool) override {
        ctf.push_back({ch, w, h, shared, count});
        return refuseCtf ? nullptr : &ctf;
    }
    int CTFBufferFree(uint64_t ch, bool) override {
        ctfFrees.push_back(ch);
        return 0;
    }
    int RequestMBNRBuffers(uint64_t ch, uint32_t, uint32_t) override {
        mbnr.push_back(ch);
        return 0;
    }
    int RequestClrBeTileBuffers(uint64_t ch, uint32_t w, uint32_t h, uint32_t margin, int format) override {
        tiles.push_back(std::to_string(ch) + " " + std::to_string(w) + "x" + std::to_string(h) + " margin " +
                        std::to_string(margin) + " format " + std::to_string(format));
        return 0;
    }
    std::vector<std::string> tiles;
    struct Ctf {
        uint64_t ch;
        uint32_t w, h;
        bool shared;
        uint32_t count;
        bool operator==(const Ctf&) const = default;
    };
    std::vector<uint64_t> pyramids, ctfFrees, mbnr;
    std::vector<Ctf> ctf;
    bool refuseCtf = false;
    void ReleaseAllBuf(uint64_t ch) override { releases.push_back(ch); }
    // The front-end raw buffers: "R ch", "A ch stride width lines count", "T ch mask".
    int ReleaseBufForFEP(uint64_t ch, bool) override { return fep.push_back("R " + std::to_string(ch)), 0; }
    int AllocateBufForFEP(uint64_t ch, uint64_t stride, uint64_t width, uint64_t lines, uint64_t n, int) override {
        fep.push_back("A " + std::to_string(ch) + " " + std::to_string(stride) + " " + std::to_string(width) + " " +
                      std::to_string(lines) + " " + std::to_string(n));
        return 0;
    }
    int ReturnBufForFEP(uint64_t ch, uint32_t mask) override {
        return fep.push_back("T " + std::to_string(ch) + " " + std::to_string(mask)), 0;
    }
    std::vector<std::string> fep;
    // The statistics bindings as asked: "P ch", "R ch", "S ch dual linear".
    int BindFEStatPrimary(uint64_t ch) override { return statBinds.push_back("P " + std::to_string(ch)), 0; }
    int DualStatBindingReset(uint64_t ch) override { return statBinds.push_back("R " + std::to_string(ch)), 0; }
    int BindFEStatSecondary(uint64_t ch, bool dual, bool linear) override {
        statBinds.push_back("S " + std::to_string(ch) + " " + std::to_string(dual) + " " + std::to_string(linear));
        return 0;
    }
    std::vector<std::string> statBinds;
    struct Start {
        uint64_t ch;
        uint64_t mode;
        bool operator==(const Start&) const = default;
    };
    std::vector<Start> starts;
    std::vector<uint64_t> stops, afeStops, releases;
};

class DscMsc : public CDSControllerRilo {
public:
    explicit DscMsc(RecordingFlow* flow) : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) {
        CommonInitialization();
        mImageFlow = flow;
        DscMachineCreate();
        for (uint64_t ch = 0; ch < 6; ++ch) {
            ics[ch] = new RecordingIC(ch);
            Channel(ch)->hIC = ics[ch];
            Channel(ch)->flowType = 0;
        }
    }
    ~DscMsc() override {
        mImageFlow = nullptr;
        for (RecordingIC* ic : ics) delete ic;
    }
    int ChannelConfigurationApply(sDSCChannelInfo* info) override {
        configured.push_back(info->channel);
        return 0;
    }
    int ProcessFESCropCommand(uint64_t ch, const sDSCRect* crop) override {
        fesCalls.push_back("crop " + std::to_string(ch) + " " + std::to_string(crop->width));
        return 0;
    }
    int ProcessFESSizeCommand(uint64_t ch, uint32_t w, uint32_t h) override {
        fesCalls.push_back("size " + std::to_string(ch) + " " + std::to_string(w) + "x" + std::to_string(h));
        return 0;
    }
    bool ShouldEnableSharedCTFPool(const sDSCChannelInfo*) override { return sharedCtf; }
    // The capture's local buffers: laid, unless a test refuses them.
    int ImageCaptureInit(uint64_t, uint32_t) override { return captureInit; }
    int captureInit = 0;
    void SessionModeSet(uint32_t mode) { mSessionMode = mode; }
    void HPerfSharingSet(bool on) { mHPerfSharing = on; }
    uint32_t SessionMask() const { return mSessionChannelMask; }
    uint32_t SessionCount() const { return mSessionChannelCount; }
    uint32_t SessionMode() const { return mSessionMode; }
    uint8_t SyncGroup(uint64_t ch) const { return mSyncGroup[ch]; }
    RecordingIC* ics[6] = {};
    std::vector<uint64_t> configured;
    std::vector<std::string> fesCalls;
    bool sharedCtf = false;
};

// One controller and its flow, with the machine run by the channel
// operations; without a system configurator the multi-camera-extra flag
// reads as clear.
struct Dsc {
    struct Machines {
        CFSM* made = CFSM::instance ? nullptr : new CFSM("FSM", nullptr);
        ~Machines() { delete made; }
    } machines;
    RecordingFlow flow;
    DscMsc msc{&flow};
    int state() const { return msc.DscState(); }
};

int countKind(int32_t kind) {
    int n = 0;
    for (const sCFSMElem* r = R::fsmDSC + 1; r->kind != eCFSMEnd; ++r) n += r->kind == kind;
    return n;
}

TEST(DualChannelMachine, TableHoldsEighteenStatesAndActionsOnEveryTransition) {
    int unlabelled = 0, withAction = 0;
    for (const sCFSMElem* r = R::fsmDSC; r->kind != eCFSMEnd; ++r) {
        unlabelled += r->name == nullptr;
        if (r->kind == eCFSMTransition) withAction += r->action != nullptr;
        if (r->kind == eCFSMState) {
            EXPECT_EQ(r->third | r->fourth, 0) << r->id;  // no entry or exit handler
        }
    }
    EXPECT_EQ(countKind(eCFSMState), 18);
    EXPECT_EQ(countKind(eCFSMTransition), 92);  // the transitions as listed row by row
    EXPECT_EQ(withAction, 92);
    EXPECT_EQ(unlabelled, 18 + 92 + 1);
}

// Channel 1 joins channel 0 streaming directly: both through memory, then
// channel 0 goes back to the direct path through a pause.
TEST(DualChannelMachine, SecondSideStartGoesDualAndItsStopGivesTheFirstTheDirectPathBack) {
    Camera c;
    std::vector<int> states;
    std::vector<uint32_t> ch0Modes, ch0ModesAfterStop;
    std::vector<RecordingFlow::Start> starts;
    std::vector<uint64_t> stops;
    c.run([&] {
        Dsc d;
        d.msc.ChannelStart(0);
        states.push_back(d.state());
        d.msc.ChannelStart(1);
        states.push_back(d.state());
        ch0Modes = d.msc.ics[0]->modes;
        d.msc.ChannelStop(1, false);
        states.push_back(d.state());
        ch0ModesAfterStop = d.msc.ics[0]->modes;
        starts = d.flow.starts;
        stops = d.flow.stops;
    });
    EXPECT_EQ(states, (std::vector<int>{R::kS0Streaming, R::kBothStreaming, R::kS0Streaming}));
    EXPECT_EQ(starts, (std::vector<RecordingFlow::Start>{{0, R::kFlowDirect}, {1, R::kFlowMemory}}));
    EXPECT_EQ(ch0Modes, (std::vector<uint32_t>{R::kCaptureMemory}));
    EXPECT_EQ(ch0ModesAfterStop, (std::vector<uint32_t>{R::kCaptureMemory, R::kCapturePaused, R::kCaptureDirect}));
    EXPECT_EQ(stops, (std::vector<uint64_t>{1}));
}

// A start whose capture buffers cannot be laid answers -1 and is stopped
// again: the flow's channel stops, the machine is idle, nothing streams.
TEST(DualChannelMachine, AStartWithoutItsCaptureBuffersIsStoppedAgain) {
    Camera c;
    int result = 0, state = -1;
    bool streaming = true;
    std::vector<RecordingFlow::Start> starts;
    std::vector<uint64_t> stops;
    c.run([&] {
        Dsc d;
        d.msc.captureInit = -1;
        result = d.msc.ChannelStart(4);
        state = d.state();
        streaming = d.msc.Channel(4)->streaming != 0;
        starts = d.flow.starts;
        stops = d.flow.stops;
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(state, R::kIdle);
    EXPECT_FALSE(streaming);
    EXPECT_EQ(starts, (std::vector<RecordingFlow::Start>{{4, R::kFlowDirect}}));
    EXPECT_EQ(stops, (std::vector<uint64_t>{4}));
    EXPECT_EQ(Camera::count("[MSC] ch 4: start refused, the channel stopped again"), 1u);
}

// A first side whose frames always pass through memory keeps its mode.
TEST(DualChannelMachine, MemoryFlowTypesKeepTheirCaptureMode) {
    Camera c;
    std::vector<uint32_t> ch0Modes;
    int state = -1;
    c.run([&] {
        Dsc d;
        d.msc.Channel(0)->flowType = 3;
        d.msc.ChannelStart(0);  // side 0 through memory: state 3
        d.msc.ChannelStart(4);
        d.msc.ChannelStop(4, false);
        ch0Modes = d.msc.ics[0]->modes;
        state = d.state();
    });
    EXPECT_EQ(state, R::kS0Streaming);  // side 1 stopped in state 10
    EXPECT_TRUE(ch0Modes.empty());
}

// Stop into standby, then start: states 5 and 1; the second start only
// resumes the capture directly.
TEST(DualChannelMachine, StandbyThenStartOnlyResumesTheCapture) {
    Camera c;
    std::vector<int> states;
    std::vector<uint32_t> modes;
    std::vector<uint64_t> configured, stops;
    size_t flowStarts = 0;
    bool standbyAfterStop = false, standbyAfterStart = true;
    c.run([&] {
        Dsc d;
        d.msc.ChannelStart(0);
        d.msc.ChannelStop(0, true);
        states.push_back(d.state());
        standbyAfterStop = d.msc.Channel(0)->standby;
        d.msc.ChannelStart(0);
        states.push_back(d.state());
        standbyAfterStart = d.msc.Channel(0)->standby;
        modes = d.msc.ics[0]->modes;
        configured = d.msc.configured;
        flowStarts = d.flow.starts.size();
        stops = d.flow.stops;
    });
    EXPECT_EQ(states, (std::vector<int>{R::kS0Standby, R::kS0Streaming}));
    EXPECT_TRUE(standbyAfterStop);
    EXPECT_FALSE(standbyAfterStart);
    EXPECT_EQ(modes, (std::vector<uint32_t>{R::kCapturePaused, R::kCaptureDirect}));
    EXPECT_EQ(configured, (std::vector<uint64_t>{0}));  // the first start only
    EXPECT_EQ(flowStarts, 1u);
    EXPECT_TRUE(stops.empty());  // standby keeps the flow's channel
}

// A side's full stop beside the other side's standby leaves the standby:
// the stopped side starts again (configured, its flow started directly)
// and the standby side, started, only resumes its capture directly.
TEST(DualChannelMachine, AFullStopBesideAStandbyKeepsTheStandby) {
    struct Step {
        uint64_t ch;
        int op;  // 0 start, 1 stop, 2 stop into standby
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<int> states;
        std::vector<RecordingFlow::Start> starts;
    };
    using S = RecordingFlow::Start;
    const Case cases[] = {
        {"state 7, side 1 stops",
         {{0, 0}, {0, 2}, {4, 0}, {4, 1}, {4, 0}},
         {R::kS0Streaming, R::kS0Standby, R::kS0StandbyS1Streaming, R::kS0Standby, R::kS0StandbyS1Streaming},
         {S{0, R::kFlowDirect}, S{4, R::kFlowDirect}, S{4, R::kFlowDirect}}},
        {"state 8, side 0 stops",
         {{4, 0}, {4, 2}, {0, 0}, {0, 1}, {0, 0}},
         {R::kS1Streaming, R::kS1Standby, R::kS0StreamingS1Standby, R::kS1Standby, R::kS0StreamingS1Standby},
         {S{4, R::kFlowDirect}, S{0, R::kFlowDirect}, S{0, R::kFlowDirect}}},
        {"state 9, side 0 stops, then side 1",
         {{0, 0}, {0, 2}, {4, 0}, {4, 2}, {0, 1}, {4, 0}},
         {R::kS0Streaming, R::kS0Standby, R::kS0StandbyS1Streaming, R::kBothStandby, R::kS1Standby, R::kS1Streaming},
         {S{0, R::kFlowDirect}, S{4, R::kFlowDirect}}},
        {"state 9, side 1 stops, then side 0",
         {{0, 0}, {0, 2}, {4, 0}, {4, 2}, {4, 1}, {0, 0}},
         {R::kS0Streaming, R::kS0Standby, R::kS0StandbyS1Streaming, R::kBothStandby, R::kS0Standby, R::kS0Streaming},
         {S{0, R::kFlowDirect}, S{4, R::kFlowDirect}}},
    };
    for (const Case& k : cases) {
        Camera c;
        std::vector<int> states;
        std::vector<RecordingFlow::Start> starts;
        c.run([&] {
            Dsc d;
            for (const Step& s : k.steps) {
                if (s.op == 0) d.msc.ChannelStart(s.ch);
                else d.msc.ChannelStop(s.ch, s.op == 2);
                states.push_back(d.state());
            }
            starts = d.flow.starts;
        });
        EXPECT_EQ(states, k.states) << k.what;
        EXPECT_EQ(starts, k.starts) << k.what;
    }
}

// A side started twice, or stopped while idle, changes nothing.
TEST(DualChannelMachine, RepeatedStartsAndStrayStopsAreDropped) {
    Camera c;
    size_t flowStarts = 0, flowStops = 0;
    std::vector<int> states;
    c.run([&] {
        Dsc d;
        d.msc.ChannelStop(2, false);
        states.push_back(d.state());
        d.msc.ChannelStart(3);
        d.msc.ChannelStart(3);
        states.push_back(d.state());
        flowStarts = d.flow.starts.size();
        flowStops = d.flow.stops.size();
    });
    EXPECT_EQ(states, (std::vector<int>{R::kIdle, R::kS0Streaming}));
    EXPECT_EQ(flowStarts, 1u);
    EXPECT_EQ(flowStops, 0u);
}

// Context switches: accepted where the side streams (the capture is told
// it is configured), refused elsewhere (told it is not). Channel 3 posts
// as side 1.
TEST(DualChannelMachine, ContextSwitchesAreAnsweredByTheSideThatStreams) {
    Camera c;
    std::vector<uint32_t> ch0, ch1;
    int state = -1;
    c.run([&] {
        Dsc d;
        d.msc.ChannelStart(0);
        d.msc.ChannelStart(1);
        d.msc.ChannelStop(1, false);  // state 1, side-1 slot channel 1
        const uint64_t params = 0x1234;
        d.msc.ContextSwitchNotificaiton(0, &params);
        d.msc.ContextSwitchNotificaiton(3, &params);  // side 1, which does not stream
        state = d.state();
        ch0 = d.msc.ics[0]->configured;
        ch1 = d.msc.ics[1]->configured;
        EXPECT_EQ(d.msc.RiloChannel(3)->contextSwitchParams, 0x1234u);
    });
    EXPECT_EQ(state, R::kS0Streaming);
    EXPECT_EQ(ch0, (std::vector<uint32_t>{1}));
    EXPECT_EQ(ch1, (std::vector<uint32_t>{0}));
}

// With the configuration's multi-camera-extra flag the start takes the
// memory start at once: no event reaches the machine.
TEST(DualChannelMachine, MultiCameraExtraFlagStartsThroughMemoryPastTheMachine) {
    Camera c;
    std::vector<RecordingFlow::Start> starts;
    std::vector<uint64_t> stops;
    int state = -1;
    bool flag = false;
    c.run([&] {
        const uint32_t platform = FW_platformID;
        FW_platformID = 0xE4;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        flag = sc->SysConfigGet() && sc->SysConfigGet()->bMultiCamExtra;
        {
            Dsc d;
            d.msc.ChannelStart(0);
            d.msc.ChannelStart(1);
            state = d.state();
            d.msc.ChannelStop(1, false);
            starts = d.flow.starts;
            stops = d.flow.stops;
        }
        delete sc;
        FW_platformID = platform;
    });
    ASSERT_TRUE(flag);
    EXPECT_EQ(state, R::kIdle);
    EXPECT_EQ(starts, (std::vector<RecordingFlow::Start>{{0, R::kFlowMemory}, {1, R::kFlowMemory}}));
    EXPECT_EQ(stops, (std::vector<uint64_t>{1}));
}

// The controller's stop runs the current state's way back to idle, action
// included; standby channels give their flow channel back first.
TEST(DualChannelMachine, ControllerStopBringsTheMachineBackToIdle) {
    Camera c;
    int state = -1, standbyState = -1;
    std::vector<uint64_t> stops;
    c.run([&] {
        Dsc d;
        d.msc.ChannelStart(0);
        d.msc.ChannelStart(1);
        d.msc.ChannelStop(1, true);  // state 8: side 1 in standby
        standbyState = d.state();
        d.msc.Stop();
        state = d.state();
        stops = d.flow.stops;
    });
    EXPECT_EQ(standbyState, R::kS0StreamingS1Standby);
    EXPECT_EQ(state, R::kS0StreamingS1Standby);    // no way back to 0 from state 8
    EXPECT_EQ(stops, (std::vector<uint64_t>{1}));  // the standby channel's flow stops
}

TEST(DualChannelMachine, ControllerStopFromOneSideStreamingRunsItsStop) {
    Camera c;
    int state = -1;
    std::vector<uint64_t> stops;
    c.run([&] {
        Dsc d;
        d.msc.ChannelStart(4);
        d.msc.Stop();
        state = d.state();
        stops = d.flow.stops;
    });
    EXPECT_EQ(state, R::kIdle);
    EXPECT_EQ(stops, (std::vector<uint64_t>{4}));
}

// A tone-map filter that notes the channels its parameters were set for.
class InitCountingLtm : public ltm::CLTMRidez {
public:
    InitCountingLtm() : ltm::CLTMRidez("LTM", nullptr) {}
    std::vector<uint64_t> inits;

protected:
    int Handle(unsigned long op, unsigned long length, uint8_t* record) override {
        if (op == ltm::kOpInitParams) inits.push_back(reinterpret_cast<filters3a::sMFRecord*>(record)->channel);
        return ltm::CLTMRidez::Handle(op, length, record);
    }
};

// A capture filter that does not stop is reported; the stop still stops
// the statistics and gives the channel's buffers back, and fails.
TEST(ChannelLifecycle, CaptureThatDoesNotStopIsReportedAndTheStopGoesOn) {
    Camera c;
    int held = 0, normal = -1;
    std::vector<uint64_t> afe, releases, ltmResets;
    c.run([&] {
        Dsc d;
        InitCountingLtm ltm;
        d.flow.Ch(2)->hLTM = &ltm;
        d.msc.ChannelStart(0);
        d.msc.ics[0]->holdFullStop = true;
        held = d.msc.ChannelStop(0, false);
        d.msc.ChannelStart(2);
        normal = d.msc.ChannelStop(2, false);
        afe = d.flow.afeStops;
        releases = d.flow.releases;
        ltmResets = ltm.inits;
        d.flow.Ch(2)->hLTM = nullptr;
    });
    EXPECT_EQ(held, -1);
    EXPECT_EQ(normal, 0);
    EXPECT_EQ(Camera::count("ch 0: the capture did not stop within 1500 ms"), 1u);
    EXPECT_EQ(afe, (std::vector<uint64_t>{0, 2}));
    EXPECT_EQ(releases, (std::vector<uint64_t>{0, 2}));
    EXPECT_EQ(ltmResets, (std::vector<uint64_t>{2}));  // the tone map of the channel that has one
}

// A stopped channel's processing-window history goes: the next stream
// numbers its frames from 0 again and must not find the last stream's
// windows under them. Another channel's history stays.
TEST(ChannelLifecycle, AStopFlushesTheChannelsProcessingWindowHistory) {
    Camera c;
    std::vector<uint32_t> sets;
    std::vector<bool> history;
    c.run([&] {
        Dsc d;
        CProcWindowService pw("ProcWin", nullptr, 6);
        CProcWindowService::sRect rects[CProcWindowService::kRects] = {};
        rects[0] = {0, 0, 640, 480};
        for (uint32_t ch : {0u, 2u}) {
            d.msc.ChannelStart(ch);
            for (uint32_t frame = 1; frame <= 3; ++frame)
                pw.ProcWindowSet(ch, frame, rects, nullptr, true, 1, 0, 0, 0, false, false, false, false);
        }
        d.msc.ChannelStop(0, false);
        for (uint32_t ch : {0u, 2u}) sets.push_back(pw.Sets(ch)), history.push_back(pw.HistoryMode(ch));
        d.msc.ChannelStop(2, false);
    });
    EXPECT_EQ(sets, (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(history, (std::vector<bool>{false, true}));
}

// A start with the front end on applies the stored crop and size the host
// did not set; a set one is the host's.
TEST(ChannelLifecycle, StartAppliesTheFrontEndCropAndSizeTheHostDidNotSet) {
    Camera c;
    std::vector<std::string> calls;
    bool crop1x = false;
    c.run([&] {
        Dsc d;
        sDSCChannelInfo* r = d.msc.Channel(0);
        r->fesEnabled = 1;
        r->pendingFesCrop = {0, 0, 2000, 1500};
        r->pendingFesWidth = 1000, r->pendingFesHeight = 750;
        d.msc.ChannelStart(0);
        crop1x = r->crop1xChanged;
        d.msc.ChannelStop(0, false);
        r = d.msc.Channel(2);
        r->fesEnabled = 1;
        r->fesCropPending = 1;  // the host's crop: only the size is applied
        d.msc.ChannelStart(2);
        calls = d.msc.fesCalls;
    });
    EXPECT_EQ(calls, (std::vector<std::string>{"crop 0 2000", "size 0 1000x750", "size 2 0x0"}));
    EXPECT_TRUE(crop1x);
}

// Lens controllers serve channels 0-4; channel 3 sharing the
// high-performance blocks takes no pyramid; a stop while suspending leaves
// the lens alone.
TEST(ChannelLifecycle, LensPyramidAndSuspendFollowTheChannel) {
    Camera c;
    std::vector<uint32_t> lens;
    std::vector<uint64_t> pyramids;
    c.run([&] {
        Dsc d;
        CLensControllerRidez* lc = d.flow.LensControllerGet();
        uint64_t mark = lc->CommandsProcessed();
        // How many commands of `op` the lens controller ran since the last look.
        auto ran = [&](int32_t op) {
            uint32_t n = 0;
            for (uint64_t k = mark; k < lc->CommandsProcessed() && k < mark + kCIOCommandLog; ++k)
                n += static_cast<int32_t>(lc->CommandLog(static_cast<uint32_t>(k))) == op;
            return n;
        };
        auto next = [&] { mark = lc->CommandsProcessed(); };
        d.msc.ChannelStart(5);
        d.msc.ChannelStop(5, false);
        lens.push_back(static_cast<uint32_t>(lc->CommandsProcessed() - mark));
        next();
        d.msc.ChannelStart(1);
        lens.push_back(ran(64));
        lens.push_back(ran(65));
        next();
        d.msc.SuspendFlagSet(true);
        d.msc.ChannelStop(1, false);
        lens.push_back(ran(66));
        d.msc.SuspendFlagSet(false);
        d.msc.ChannelStart(1);
        next();
        d.msc.ChannelStop(1, false);
        lens.push_back(ran(66));
        d.msc.HPerfSharingSet(true);
        d.msc.ChannelStart(3);
        pyramids = d.flow.pyramids;
    });
    EXPECT_EQ(lens, (std::vector<uint32_t>{0, 1, 1, 0, 1}));
    EXPECT_EQ(pyramids, (std::vector<uint64_t>{5, 1, 1}));  // not channel 3
}

// The colour back end's tiles cover the whole sensor; the margin is what
// the previewed output leaves of the front end's height (none with a
// virtual crop), the format 4:2:0 when outputs 0 and 2 both are.
TEST(ChannelLifecycle, ColourBackEndTilesFollowThePreviewedOutput) {
    Camera c;
    std::vector<std::string> tiles;
    c.run([&] {
        Dsc d;
        sDSCChannelInfo* r = d.msc.Channel(1);
        r->clrBeTileEnable = 1;
        r->maxFesHeight = 3000;
        r->previewScaler = 1;
        r->outputs[1].height = 2000;
        r->outputs[0].format = 18;
        r->outputs[2].format = 0;
        d.msc.ChannelStart(1);
        d.msc.ChannelStop(1, false);
        r->outputs[2].format = 1;
        r->besVirtualCrop = 1;
        d.msc.ChannelStart(1);
        d.msc.ChannelStop(1, false);
        tiles = d.flow.tiles;
    });
    EXPECT_EQ(tiles, (std::vector<std::string>{"1 4224x3176 margin 500 format 19", "1 4224x3176 margin 0 format 26"}));
}

// vHDR: the shared pool asks 2 references in session modes 0 and 1 and 4
// after, sized by the largest output; the channel's own set is always 4 of
// its own size. Without memory the filter is still enabled and the
// noise-reduction sets are skipped; the stop gives the references back.
TEST(ChannelLifecycle, VhdrStartAsksTheTemporalReferencesItsPoolAllows) {
    Camera c;
    std::vector<RecordingFlow::Ctf> ctf;
    std::vector<uint64_t> mbnr, frees;
    c.run([&] {
        Dsc d;
        for (uint64_t ch : {0, 1, 2}) {
            sDSCChannelInfo* r = d.msc.Channel(ch);
            r->vhdrEnabled = 1;
            r->maxFesWidth = 2000, r->maxFesHeight = 1500;
            d.msc.SyncGroupSet(ch, 0);
        }
        d.msc.Channel(1)->maxFesWidth = 3000;  // the session's largest front end
        d.msc.SessionChannelsSet(0x3, 2);
        d.msc.sharedCtf = true;
        d.msc.SessionModeSet(1);
        d.msc.ChannelStart(0);
        d.msc.ChannelStop(0, false);
        d.msc.SessionModeSet(2);
        d.msc.ChannelStart(1);
        d.msc.sharedCtf = false;
        d.flow.refuseCtf = true;
        d.msc.ChannelStart(2);
        ctf = d.flow.ctf;
        mbnr = d.flow.mbnr;
        frees = d.flow.ctfFrees;
        EXPECT_EQ(d.msc.RiloChannel(2)->tfReferenceMemory, 0u);
    });
    EXPECT_EQ(ctf, (std::vector<RecordingFlow::Ctf>{
                       {0, 3000, 1500, true, 2}, {1, 3000, 1500, true, 4}, {2, 2000, 1500, false, 4}}));
    EXPECT_EQ(mbnr, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(frees, (std::vector<uint64_t>{0}));
    EXPECT_EQ(Camera::count("TF reference frame memory unavailable!"), 1u);
}

// A start that holds the temporal filter's references turns the streaming
// use case's noise reducer on in its multi-scale mode (mode 1, chroma on,
// use case 0), which builds the pyramid the filter reads; without the
// references neither the reducer's sets nor its mode are asked for.
TEST(ChannelLifecycle, AStartHoldingTheTemporalReferencesRunsTheMultiScaleNoiseReducer) {
    Camera c;
    std::vector<std::string> posts[2];
    std::vector<std::string> want;
    c.run([&] {
        want = FacadePosts([](CAlgoControl& a) { a.MBNREnable(0, 1, true, 0); });
        for (bool refuse : {false, true}) {
            Dsc d;
            AlgoRecorder algo("Algo");
            d.flow.Algo(&algo);
            d.flow.refuseCtf = refuse;
            sDSCChannelInfo* r = d.msc.Channel(0);
            r->vhdrEnabled = 1, r->maxFesWidth = 2000, r->maxFesHeight = 1500;
            d.msc.ChannelStart(0);
            for (const std::string& p : algo.posted)
                if (p.rfind("40:", 0) == 0) posts[refuse].push_back(p);
            d.flow.Algo(nullptr);
        }
    });
    EXPECT_EQ(posts[0], want);
    EXPECT_TRUE(posts[1].empty());
}

// A synchronised slave's start suspends its streaming master's exposure
// loop until the slave's first frame (suspended the master, waited for the
// slave); not when the master's loop is suspended already, not for
// channel 3, not without synchronisation.
TEST(ChannelLifecycle, ASynchronisedSlavesStartHoldsItsMastersExposureLoop) {
    struct Case {
        uint64_t slave;
        bool sync, masterSuspended;
        size_t holds;
    } cases[] = {{1, true, false, 1}, {1, true, true, 0}, {3, true, false, 0}, {1, false, false, 0}};
    Camera c;
    std::vector<size_t> holds;
    std::vector<std::pair<uint64_t, uint64_t>> args;
    c.run([&] {
        // A platform whose configurator has its table (its synchronisation mask).
        const uint32_t platform = FW_platformID;
        FW_platformID = 0xE4;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        sc->StatsMasterModeSet(1), sc->StatsMasterSet(0);
        for (const Case& k : cases) {
            Dsc d;
            CAECorvane ae("AE", nullptr);
            sDSCChannelInfo* master = d.msc.Channel(0);
            master->hAE = &ae, master->streaming = 1, master->aeSuspended = k.masterSuspended;
            sc->MSSyncSet(k.sync, static_cast<uint32_t>(k.slave));
            d.msc.ChannelStart(k.slave);
            size_t n = 0;
            for (size_t i = 0; i < ae.NoteCount(); ++i)
                if (std::string(ae.NoteAt(i).op) == "UpdateSuspendAutoResume")
                    ++n, args.push_back({ae.NoteAt(i).a, ae.NoteAt(i).b});
            holds.push_back(n);
            d.msc.ChannelStop(k.slave, false);
            sc->MSSyncSet(false, static_cast<uint32_t>(k.slave));
            master->hAE = nullptr, master->streaming = 0;
        }
        delete sc;
        FW_platformID = platform;
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(holds[i], cases[i].holds) << i;
    EXPECT_EQ(args, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}}));
}

// Outside a multi-camera session a stopping member leaves the session's
// channels; the last one resets the session's slots.
TEST(ChannelLifecycle, StoppingMembersLeaveTheSessionAndTheLastResetsIt) {
    Camera c;
    std::vector<uint32_t> masks, counts;
    uint32_t mode = 0;
    uint8_t group = 0;
    bool resumed = false;
    c.run([&] {
        Dsc d;
        d.msc.SessionChannelsSet(0x3, 2);
        d.msc.SessionModeSet(1);
        d.msc.SyncGroupSet(0, 0);
        d.msc.SyncGroupSet(1, 0);
        d.msc.ChannelStart(0);
        d.msc.ChannelStart(1);
        d.msc.ChannelStop(0, false);
        masks.push_back(d.msc.SessionMask());
        counts.push_back(d.msc.SessionCount());
        d.msc.ChannelStop(1, false);
        masks.push_back(d.msc.SessionMask());
        counts.push_back(d.msc.SessionCount());
        mode = d.msc.SessionMode();
        group = d.msc.SyncGroup(1);
        d.msc.Resume();
        resumed = d.msc.Channel(5)->resumed;
    });
    EXPECT_EQ(masks, (std::vector<uint32_t>{0x2, 0x0}));
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(group, 0xFF);
    EXPECT_TRUE(resumed);
}

// Any order of starts, stops into standby and stops of any channel, with
// context switches between: the machine stays in its states and every
// action finds its records. (Two channels of one side share its events:
// the second one's start is dropped, and its stop runs the side's stop on
// it, which the flow ignores for a channel it never started.)
// Raw reprocessing on channel 0 enters side 0's raw state, starts the
// channel's flow in its raw mode and the capture; its end leaves the state
// and gives the flow its default connection back. Channel 2 is side 1's.
TEST(DualChannelMachine, RawReprocessingEntersAndLeavesTheSidesRawState) {
    Camera c;
    std::vector<int> states, results;
    std::vector<RecordingFlow::Start> starts;
    uint32_t modeOn = 0, modeOff = 9;
    c.run([&] {
        Dsc d;
        d.msc.Channel(0)->flowConnection = 3;
        results.push_back(d.msc.RawReprocessEnable(0, true));
        states.push_back(d.state());
        modeOn = d.msc.Channel(0)->rawReprocessMode;
        results.push_back(d.msc.RawReprocessEnable(0, false));
        states.push_back(d.state());
        modeOff = d.msc.Channel(0)->rawReprocessMode;
        results.push_back(d.msc.RawReprocessEnable(2, true));
        states.push_back(d.state());
        starts = d.flow.starts;
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(states, (std::vector<int>{R::kS0Raw, R::kIdle, R::kS1Raw}));
    EXPECT_EQ(modeOn, 1u);
    EXPECT_EQ(modeOff, 0u);
    EXPECT_EQ(starts, (std::vector<RecordingFlow::Start>{{0, R::kFlowRaw}, {2, R::kFlowRaw}}));
}

TEST(DualChannelMachine, AnyOrderOfStartsAndStopsKeepsTheMachineInItsStates) {
    Camera c;
    int bad = 0, steps = 0;
    c.run(
        [&] {
            Dsc d;
            uint32_t seed = 12345;
            auto next = [&seed] {
                seed = seed * 1103515245u + 12345u;
                return seed >> 16;
            };
            for (int i = 0; i < 400; ++i, ++steps) {
                const uint64_t ch = next() % 6;
                const uint32_t op = next() % 4;
                d.msc.Channel(ch)->flowType = next() % 4;
                if (op == 0) d.msc.ChannelStart(ch);
                if (op == 1) d.msc.ChannelStop(ch, false);
                if (op == 2) d.msc.ChannelStop(ch, true);
                if (op == 3) {
                    const uint64_t params = i;
                    d.msc.ContextSwitchNotificaiton(ch, &params);
                }
                const int state = d.state();
                if (state < 0 || state > 17) ++bad;
            }
            d.msc.Stop();
        },
        3000000);
    EXPECT_EQ(steps, 400);
    EXPECT_EQ(bad, 0);
}

TEST(ChannelLifecycle, TemporalFilterBitDepthIsTheRawDepthPlusTwo) {
    const struct {
        uint32_t format;
        int bits;
    } cases[] = {{0, 10}, {1, 12}, {2, 14}, {3, 16}, {15, 18}, {4, 2}, {99, 2}};
    for (const auto& k : cases) EXPECT_EQ(R::GetCTFDataBitDepth(k.format), k.bits) << k.format;
}

// Applying a channel's configuration puts its statistics in streaming
// mode and switches its AE and AWB filters as the record asks.
class ApplyMsc : public CDSControllerRilo {
public:
    explicit ApplyMsc(RecordingFlow* flow) : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) {
        CommonInitialization();
        mImageFlow = flow;
    }
    ~ApplyMsc() override {
        mImageFlow = nullptr;
        mBesProc = nullptr;
    }
    void BesProcSet(CAlgoControlBESProc* b) { mBesProc = b; }
};

// A channel seeing its whole sensor: the front end neither crops nor
// scales, the back end's crop is its whole input.
void unzoomed(sDSCChannelInfo& r, uint32_t w, uint32_t h) {
    r.sensorOutputRect = {0, 0, w, h};
    r.fesCrop = {0, 0, w, h}, r.fesHShift = 0;
    r.fesOutputWidth = static_cast<uint16_t>(w), r.fesOutputHeight = static_cast<uint16_t>(h);
    r.previewScaler = 0, r.besCrop = {0, 0, w, h};
}

// The stream's statistics windows go through the channel's statistics
// interface, to whatever it binds: the default grid of 32 x 32 tiles over
// the middle 90 % of a 640 x 480 frame is whole tiles of 16 x 12 from
// (32, 24).
TEST(ChannelLifecycle, StatisticsWindowsGoThroughTheChannelsStatisticsInterface) {
    Camera c;
    std::vector<std::vector<uint32_t>> sizes, tiles;
    c.run([&] {
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        ProbedFacade stat;
        sDSCChannelInfo* r = msc.Channel(2);
        unzoomed(*r, 640, 480);
        msc.DefaultConfigurationSetup(r);
        msc.StatWindowsSet(2, 0, &stat.facade);
        msc.StatWindowsSet(2, 0, nullptr);  // no interface: nothing
        sizes = stat.probe.inputSizes, tiles = stat.probe.tiles;
    });
    EXPECT_EQ(sizes, (std::vector<std::vector<uint32_t>>{{640, 480}}));
    EXPECT_EQ(tiles, (std::vector<std::vector<uint32_t>>{{16, 12, 32, 24, 512, 384}}));
}

// The luma row sums (component 4) measure the statistics rectangle of a
// channel whose flag lets them, for its flicker detector; otherwise the
// empty rectangle, off.
TEST(ChannelLifecycle, TheRowSumsMeasureOnlyWhereTheChannelLetsThem) {
    Camera c;
    std::vector<std::vector<uint32_t>> regions[2];
    std::vector<uint32_t> enables[2];
    c.run([&] {
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        for (uint8_t on : {0, 1}) {
            ProbedFacade stat;
            sDSCChannelInfo* r = msc.Channel(2);
            unzoomed(*r, 1920, 1080);
            r->lumaRowSumsEnable = on;
            msc.StatWindowsSet(2, 0, &stat.facade);
            regions[on] = stat.probe.rowSumRegions;
            for (uint32_t e : stat.probe.enables)
                if (e >> 1 == FEStatProbe::kRowSumComponent) enables[on].push_back(e & 1);
        }
    });
    EXPECT_EQ(regions[0], (std::vector<std::vector<uint32_t>>{{0, 0, 0, 0}}));
    EXPECT_EQ(enables[0], (std::vector<uint32_t>{0}));
    EXPECT_EQ(regions[1], (std::vector<std::vector<uint32_t>>{{0, 0, 1920, 1080}}));
    EXPECT_EQ(enables[1], (std::vector<uint32_t>{1}));
}

// Under a 2x digital zoom the statistics measure the picture the user
// sees. A 4000 x 3000 sensor read by a front end halving its width (shift
// 1), scaled to 1920 x 1440, the back end cropping its middle 960 x 720:
// the back-end view is (1000, 750) 2000 x 1500 in sensor pixels. The
// crop-scale window, AWB windows 0, 2, 3, the tile grid (32 x 32 cells
// over 90 % x 80 % of the view from 5 %, 10 %) and the row and column
// sums follow it; the AF and AE windows are placed in the statistics
// input, a window one thousandth wide still 4 pixels; the thumbnails take
// the whole sensor.
TEST(ChannelLifecycle, StatisticsWindowsFollowTheBackEndsCropUnderZoom) {
    using V = std::vector<std::vector<uint32_t>>;
    struct {
        V cropScale, awbWindows, tiles, fpns, afWindows, afEnables, aeWindows, aeEnables, thumbnails, downsample,
            regions, afTiles;
        std::vector<uint32_t> enables;
    } got;
    Camera c;
    c.run([&] {
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        ProbedFacade stat;
        sDSCChannelInfo* r = msc.Channel(2);
        sDSCChannelInfoRilo* x = msc.RiloChannel(2);
        r->sensorOutputRect = {0, 0, 4000, 3000};
        r->fesCrop = {0, 0, 2000, 3000}, r->fesHShift = 1;
        r->fesOutputWidth = 1920, r->fesOutputHeight = 1440;
        r->previewScaler = 0, r->besCrop = {480, 360, 960, 720};
        r->outputs[0].width = 1920, r->outputs[0].height = 1440;
        msc.DefaultConfigurationSetup(r);
        x->tileRect[0] = 50, x->tileRect[1] = 100, x->tileRect[2] = 900, x->tileRect[3] = 800;
        x->aeWindows[1] = {997, 500, 1, 1};
        r->afWindow[2] = {100, 100, 200, 200}, r->afWindowEnable[2] = 0;  // off
        r->afWindow[3] = {100, 100, 200, 0}, r->afWindowEnable[3] = 1;    // no height
        x->rowColEnable = 1;
        x->rowColWindow[0] = 0, x->rowColWindow[1] = 0, x->rowColWindow[2] = 1000, x->rowColWindow[3] = 500;
        x->algoFEStat = &stat.facade;
        msc.StatWindowsSet(2, 0, &stat.facade);
        x->algoFEStat = nullptr;
        const FEStatProbe& p = stat.probe;
        got = {p.cropScale, p.awbWindows, p.tiles,      p.fpns,    p.afWindows, p.afEnables, p.aeWindows,
               p.aeEnables, p.thumbnails, p.downsample, p.regions, p.afTiles,   p.enables};
    });
    EXPECT_EQ(got.cropScale, (V{{1920u << 16 | 1440, 1000, 750, 2000, 1500}}));
    // The dense AF tiles over R, switched on.
    EXPECT_EQ(got.afTiles, (V{{0, 1000, 750, 2000, 1500}}));
    EXPECT_NE(std::find(got.enables.begin(), got.enables.end(), 15u << 1 | 1), got.enables.end());
    EXPECT_EQ(got.awbWindows, (V{{0, 1000, 750, 2000, 1500}, {2, 1000, 750, 2000, 1500}, {3, 1000, 750, 2000, 1500}}));
    EXPECT_EQ(got.tiles, (V{{56, 36, 1100, 900, 56 * 32, 36 * 32}}));
    EXPECT_EQ(got.fpns, (V{{1000, 748, 2000, 748, 748, 748}}));
    ASSERT_EQ(got.afWindows.size(), 16u);
    EXPECT_EQ(got.afWindows[0], (std::vector<uint32_t>{0, 200, 148, 3600, 2700}));
    EXPECT_EQ(got.afWindows[1], (std::vector<uint32_t>{1, 0, 0, 0, 0}));
    EXPECT_EQ(got.afEnables[0], (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(got.afEnables[1], (std::vector<uint32_t>{1, 0}));
    for (uint32_t i : {2u, 3u}) {
        EXPECT_EQ(got.afWindows[i], (std::vector<uint32_t>{i, 0, 0, 0, 0})) << i;
        EXPECT_EQ(got.afEnables[i], (std::vector<uint32_t>{i, 0})) << i;
    }
    EXPECT_EQ(got.aeWindows, (V{{4, 0, 0, 0, 0}, {5, 3988, 1500, 4, 4}, {6, 0, 0, 0, 0}, {7, 0, 0, 0, 0}}));
    EXPECT_EQ(got.aeEnables, (V{{4, 0}, {5, 1}, {6, 0}, {7, 0}}));
    // Thumbnails 0-3 on; over the whole sensor at ratio 0.5 the cells are
    // 58 x 57 (floor(4000 / 8.5 / 8), floor(3000 / 6.5 / 8)): a window of
    // 64 x 58 + 232 by 48 x 57 + 228, bins of 116 x 114.
    EXPECT_EQ(got.thumbnails, (V{{0, 1, 1, 4}, {1, 1, 1, 5}, {2, 1, 1, 6}, {3, 1, 1, 0}}));
    EXPECT_EQ(got.downsample, (V{{116, 114}}));
    bool thumbnailRegion = false, lscWhole = false;
    for (const auto& g : got.regions) {
        thumbnailRegion |= g == std::vector<uint32_t>{9, 0, 0, 3944, 2964};
        lscWhole |= g == std::vector<uint32_t>{8, 0, 0, 4000, 3000};
    }
    EXPECT_TRUE(thumbnailRegion);
    EXPECT_TRUE(lscWhole);
}

// A sensor narrower than 320 gets six thumbnails off; the statistics kind
// without a front-end block gets nothing.
TEST(ChannelLifecycle, SmallSensorsTakeNoThumbnailsAndKindTwoNoWindows) {
    Camera c;
    std::vector<std::vector<uint32_t>> thumbs;
    size_t kindTwo = 9;
    c.run([&] {
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        ProbedFacade stat, none;
        sDSCChannelInfo* r = msc.Channel(2);
        unzoomed(*r, 319, 480);
        msc.StatWindowsSet(2, 0, &stat.facade);
        thumbs = stat.probe.thumbnails;
        r->hwSensorMode = 2;
        msc.StatWindowsSet(2, 0, &none.facade);
        msc.FEStatPipeInit(2, 0, &none.facade);
        kindTwo = none.probe.inputSizes.size() + none.probe.awbWindows.size() + none.probe.outConfigs.size();
    });
    EXPECT_EQ(thumbs, (std::vector<std::vector<uint32_t>>{
                          {0, 0, 1, 2}, {1, 0, 1, 2}, {2, 0, 1, 2}, {3, 0, 1, 2}, {4, 0, 1, 2}, {5, 0, 1, 2}}));
    EXPECT_EQ(kindTwo, 0u);
}

// The channel's default set-up gives the tone curve its tuning: the HDR
// search's targets at 0 and 2000 lux are the tuning's exposure limits.
TEST(ChannelLifecycle, TheDefaultSetUpGivesTheToneCurveItsTuning) {
    class Limits : public CSensorTuningParam {
    public:
        Limits() : CSensorTuningParam("Tuning", nullptr) {}
        int32_t ExposureLimit(int32_t* low, int32_t* high) override {
            *low = 2 * 256, *high = 3 * 256;
            return 0;
        }
    };
    Camera c;
    float low = 0, high = 0;
    c.run([&] {
        RecordingFlow flow;
        CTuningParamService service{"tuning", nullptr};
        Limits tuning;
        tonecurve::CToneCurve tone{"Tone", nullptr};
        service.TuningParamRegister(2, &tuning);
        flow.Ch(2)->hToneCurve = &tone;
        ApplyMsc msc(&flow);
        sDSCChannelInfo* r = msc.Channel(2);
        r->sensorOutputRect = {0, 0, 640, 480};
        msc.DefaultConfigurationSetup(r);
        low = tone.RatioSearch().LuxTarget(0), high = tone.RatioSearch().LuxTarget(2000);
        flow.Ch(2)->hToneCurve = nullptr;
        service.TuningParamUnregister(2);
    });
    EXPECT_FLOAT_EQ(low, 2.0f);
    EXPECT_FLOAT_EQ(high, 3.0f);
}

// The local histogram: eight cells across the active scaler's crop and
// six down, in the statistics block's decimated pixels, only while on (no
// channel word holding it off) or asked for, and only over a decimated
// front-end output of at least 320 x 240; else component 10 is off.
TEST(ChannelLifecycle, LocalHistogramGridFollowsTheActiveCropAndItsSwitches) {
    using V = std::vector<std::vector<uint32_t>>;
    struct Case {
        uint8_t enable, request;
        uint32_t hold;
        uint16_t fesW, fesH;
        uint8_t dec;
        sDSCRect crop;
        V config, region;
        std::vector<bool> enables;
    };
    const Case cases[] = {
        {1, 0, 0, 1920, 1080, 0, {64, 32, 1600, 960}, {{2, 200, 160}}, {{64, 32, 1600, 960}}, {true}},
        {1, 0, 0, 1920, 1080, 1, {64, 32, 1600, 960}, {{2, 200, 160}}, {{32, 16, 800, 480}}, {true}},
        {1, 0, 0, 1920, 1080, 0, {0, 0, 1000, 750}, {{2, 120, 120}}, {{0, 0, 960, 720}}, {true}},
        {1, 0, 7, 1920, 1080, 0, {0, 0, 1000, 750}, {}, {}, {}},  // held off: left as it was
        {0, 1, 7, 1920, 1080, 0, {0, 0, 1000, 750}, {{2, 120, 120}}, {{0, 0, 960, 720}}, {true}},
        {1, 0, 0, 640, 480, 1, {0, 0, 640, 480}, {{2, 80, 80}}, {{0, 0, 320, 240}}, {true}},  // 320 x 240: enough
        {1, 0, 0, 638, 480, 1, {0, 0, 638, 480}, {}, {}, {false}},
        {0, 0, 0, 1920, 1080, 0, {0, 0, 1000, 750}, {}, {}, {false}},
    };
    Camera c;
    std::vector<V> configs, regions;
    std::vector<std::vector<bool>> enables;
    c.run([&] {
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        for (const Case& k : cases) {
            ProbedFacade stat;
            sDSCChannelInfo* r = msc.Channel(2);
            r->sensorOutputRect = {0, 0, 4000, 3000};
            r->localHistogramEnable = k.enable, r->localHistogramRequest = k.request;
            msc.RiloChannel(2)->localHistogramWord = k.hold;
            r->fesOutputWidth = k.fesW, r->fesOutputHeight = k.fesH;
            r->decimationFlags[0] = r->decimationFlags[1] = k.dec;
            r->previewScaler = 0;
            r->besCrop = k.crop;
            msc.StatWindowsSet(2, 0, &stat.facade);
            configs.push_back(stat.probe.localHist);
            regions.push_back(stat.probe.localHistRegions);
            enables.push_back(stat.probe.localHistEnables);
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(configs[i], cases[i].config) << i;
        EXPECT_EQ(regions[i], cases[i].region) << i;
        EXPECT_EQ(enables[i], cases[i].enables) << i;
    }
}

// The secondary statistics: the partner's block (channel 1 for 0, 0 for
// the others) is initialised, takes this channel's windows and mode and,
// linearised, the table 256 x max(0, i - 13); its next configuration
// gives its own statistics back to it first.
TEST(ChannelLifecycle, SecondaryStatisticsLendThePartnersBlock) {
    struct ModeProbe : FEStatProbe {
        int ModeGet(uint32_t* mode) override { return *mode = 5, 0; }
        int SlinMemSet(const uint32_t* t, uint16_t n, uint16_t) override { return slin.assign(t, t + n), 0; }
        std::vector<uint32_t> slin;
    };
    Camera c;
    std::vector<std::string> binds;
    std::vector<uint32_t> partnerModes, slin;
    std::vector<std::vector<uint32_t>> partnerSizes;
    int lent = 9, plain = 9, init = 8;
    uint8_t flagSet = 0, flagAfter = 9;
    c.run([&] {
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        ModeProbe own, theirs;
        CAlgoControlFEStat ownFacade{"AlgoCtrlFEStat00", nullptr, 255, 1, 0};
        CAlgoControlFEStat theirFacade{"AlgoCtrlFEStat01", nullptr, 255, 1, 0};
        ownFacade.InitHandle(nullptr, nullptr, &own, 0, 0);
        theirFacade.InitHandle(nullptr, nullptr, &theirs, 0, 0);
        msc.RiloChannel(3)->algoFEStat = &ownFacade;
        msc.RiloChannel(0)->algoFEStat = &theirFacade;
        sDSCChannelInfo* r = msc.Channel(3);
        r->sensorOutputRect = {0, 0, 1280, 960};
        r->secondaryStatAF = 1;
        r->secondaryStatLinearise = 1;
        lent = msc.SecondaryStatPipeConfig(r);
        flagSet = msc.Channel(0)->dualStatBinding;
        partnerModes = theirs.modes;
        partnerSizes = theirs.inputSizes;
        slin = theirs.slin;
        plain = msc.SecondaryStatPipeConfig(msc.Channel(0));  // its own again: the initialisation's answer
        init = msc.FEStatPipeInit(0, 0, &theirFacade);
        flagAfter = msc.Channel(0)->dualStatBinding;
        binds = flow.statBinds;
        msc.RiloChannel(3)->algoFEStat = msc.RiloChannel(0)->algoFEStat = nullptr;
    });
    EXPECT_EQ(lent, 0);
    EXPECT_EQ(plain, init);
    EXPECT_EQ(flagSet, 1);
    EXPECT_EQ(flagAfter, 0);
    EXPECT_EQ(binds, (std::vector<std::string>{"S 3 1 1", "R 0", "P 0", "S 0 0 0"}));
    EXPECT_EQ(partnerModes, (std::vector<uint32_t>{5}));
    EXPECT_EQ(partnerSizes, (std::vector<std::vector<uint32_t>>{{1280, 960}}));
    ASSERT_EQ(slin.size(), 257u);
    EXPECT_EQ(slin[13], 0u);
    EXPECT_EQ(slin[14], 256u);
    EXPECT_EQ(slin[256], 256u * 243);
}

// The set-up's colour defaults reach the statistics block (and the
// colour conversion and histogram the white balance), the gamma 0, 16,
// then 32 log2(i) rounded up to 255; a start re-applies only what the host
// replaced, the gamma from byte 12 of its record.
TEST(ChannelLifecycle, ColourDefaultsAndTheHostsReplacementsAtAStart) {
    struct ColourProbe : FEStatProbe {
        static std::vector<uint16_t> words(const uint8_t* b, size_t n) {
            std::vector<uint16_t> w(n / 2);
            std::memcpy(w.data(), b, n);
            return w;
        }
        int CSCConfigSet(const sFEStatCSCConfig* c) override { return csc.push_back(words(c->bytes, 60)), 0; }
        int CSC2ConfigSet(const sFEStatCSC2Config* c) override { return csc2.push_back(words(c->bytes, 42)), 0; }
        int ColorHistConfigSet(const sFEStatColorHistConfig* c) override {
            return hist.push_back(words(c->bytes, 60)), 0;
        }
        int CSCGammaSet(const uint16_t* t, uint16_t n) override { return gamma.emplace_back(t, t + n), 0; }
        int StatPixelOutputConfig(uint32_t d, uint32_t src) override { return pixelOut.push_back({d, src}), 0; }
        std::vector<std::vector<uint16_t>> csc, csc2, hist, gamma;
        std::vector<std::vector<uint32_t>> pixelOut;
    };
    struct Seen {
        std::vector<std::vector<uint16_t>> csc, csc2, hist, gamma;
        std::vector<std::vector<uint32_t>> pixelOut;
        void take(const ColourProbe& p) {
            csc = p.csc, csc2 = p.csc2, hist = p.hist, gamma = p.gamma, pixelOut = p.pixelOut;
        }
    } atSetup, atStart;
    Camera c;
    std::vector<std::string> awbOps;
    c.run([&] {
        ColourProbe setupProbe, startProbe;
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        CAWBCorvane awb{"AWB", nullptr, CAWBCorvane::kDefaultPriority, 1};
        CAlgoControlFEStat facade{"AlgoCtrlFEStat00", nullptr, 255, 1, 0};
        facade.InitHandle(nullptr, nullptr, &setupProbe, 0, 0);
        sDSCChannelInfo* r = msc.Channel(2);
        sDSCChannelInfoRilo* x = msc.RiloChannel(2);
        x->algoFEStat = &facade;
        x->statPixelOutputSrc = -1;
        r->hAWB = &awb;
        msc.DefaultConfigurationSetup(r);
        for (size_t i = 0; i < awb.NoteCount(); ++i) awbOps.push_back(awb.NoteAt(i).op);
        CAlgoControlFEStat again{"AlgoCtrlFEStat01", nullptr, 255, 1, 0};
        again.InitHandle(nullptr, nullptr, &startProbe, 0, 0);
        x->algoFEStat = &again;
        for (size_t i = 0; i < 257; ++i) x->gammaTable[i] = static_cast<uint16_t>(1000 + i);
        std::memset(x->colorHistConfig, 0x77, sizeof x->colorHistConfig);
        x->hostReplaced[0] = 0, x->hostReplaced[1] = 1, x->hostReplaced[2] = 1;
        msc.UpdateSetFileParams(2);
        x->algoFEStat = nullptr;
        r->hAWB = nullptr;
        atSetup.take(setupProbe);
        atStart.take(startProbe);
    });
    ASSERT_EQ(atSetup.csc.size(), 1u);
    EXPECT_EQ(atSetup.csc[0][3], 0x03DD);
    EXPECT_EQ(atSetup.csc[0][14], 0xF28A);
    EXPECT_EQ(atSetup.csc[0][27], 0x2000);
    ASSERT_EQ(atSetup.csc2.size(), 1u);
    EXPECT_EQ(atSetup.csc2[0][1], 0x0A00);
    EXPECT_EQ(atSetup.csc2[0][15], 0xFFFF);
    ASSERT_EQ(atSetup.hist.size(), 1u);
    EXPECT_EQ(atSetup.hist[0][15], 0x0200);
    EXPECT_EQ(atSetup.hist[0][29], 0x0001);
    ASSERT_EQ(atSetup.gamma.size(), 1u);
    ASSERT_EQ(atSetup.gamma[0].size(), 257u);
    for (auto [i, v] :
         {std::pair<int, int>{0, 0}, {1, 16}, {2, 32}, {3, 51}, {16, 128}, {64, 192}, {255, 255}, {256, 255}})
        EXPECT_EQ(atSetup.gamma[0][i], v) << i;
    EXPECT_EQ(atSetup.pixelOut, (std::vector<std::vector<uint32_t>>{{0, 0xFFFFFFFFu}}));
    EXPECT_EQ(awbOps, (std::vector<std::string>{"CSCConfigUpdate", "ColorHistConfigUpdate"}));
    EXPECT_TRUE(atStart.csc.empty());
    ASSERT_EQ(atStart.hist.size(), 1u);
    EXPECT_EQ(atStart.hist[0][0], 0x7777);
    ASSERT_EQ(atStart.gamma.size(), 1u);
    EXPECT_EQ(atStart.gamma[0][0], 1000);
    EXPECT_EQ(atStart.gamma[0][256], 1256);
}

// ---- a channel set-up's defaults

// A controller that notes which 3A defaults the set-up asks for, in order.
class DefaultsMsc : public ApplyMsc {
public:
    using ApplyMsc::ApplyMsc;
    ~DefaultsMsc() override { mBayerProc = nullptr; }
    void BayerProcSet(CAlgoControlBayerProc* b) { mBayerProc = b; }
    int DefaultSetupAE(uint64_t ch) override { return calls.push_back("AE"), ApplyMsc::DefaultSetupAE(ch); }
    int DefaultSetupAF(uint64_t ch) override { return calls.push_back("AF"), ApplyMsc::DefaultSetupAF(ch); }
    int DefaultSetupAWB(uint64_t ch) override { return calls.push_back("AWB"), ApplyMsc::DefaultSetupAWB(ch); }
    int DefaultSetupLSC(uint64_t ch) override { return calls.push_back("LSC"), ApplyMsc::DefaultSetupLSC(ch); }
    int DefaultSetupToneCurve(uint64_t ch) override {
        return calls.push_back("ToneCurve"), ApplyMsc::DefaultSetupToneCurve(ch);
    }
    std::vector<std::string> calls;
};

// What the decimation service holds for a slot of a table: mask/period,
// "-" for a slot no row names.
std::string dutyCycle(CPipelineDecimationService& d, uint32_t slot, uint32_t ch, int table) {
    int unused = -1;
    uint32_t mask = 0, period = 0;
    if (d.GetConfigSetting(slot, ch, unused, table, &mask, &period) != 0) return "refused";
    return mask ? std::to_string(mask) + "/" + std::to_string(period) : "-";
}

// With front-end statistics the set-up gives the AE, AF, AWB, lens-shading
// and tone-curve defaults in that order, then the back end's adaptive lens
// shading (mode 0, its light sensing off with method 2) and the colour
// defaults, whose pixel-output answer is the result; a channel of
// statistics kind 2 gets none of that, no tile grid, and still the
// duty-cycle tables.
TEST(DefaultConfiguration, The3ADefaultsInOrderAndOnlyTheDutyCyclesWithoutFrontEndStatistics) {
    struct PixelProbe : FEStatProbe {
        int StatPixelOutputConfig(uint32_t d, uint32_t src) override { return pixelOut.push_back({d, src}), 0; }
        std::vector<std::vector<uint32_t>> pixelOut;
    };
    struct Seen {
        std::vector<std::string> calls, bayer;
        std::vector<std::vector<uint32_t>> pixelOut;
        uint16_t grid[2], rect[4];
        std::string slot7;
        int result;
    } with{}, without{};
    Camera c;
    c.run([&] {
        for (uint32_t kind : {0u, 2u}) {
            CPipelineDecimationService d("Decimation", nullptr, 6, 29);
            Seen& s = kind ? without : with;
            RecordingFlow flow;
            DefaultsMsc msc(&flow);
            AlgoRecorder algo("BayerAlgo");
            CAlgoControlBayerProc bayer{"Bayer", nullptr, 6, kAlgoControlMapShared};
            bayer.InitHandle(0, &algo, nullptr);
            msc.BayerProcSet(&bayer);
            PixelProbe probe;
            CAlgoControlFEStat facade{"AlgoCtrlFEStat00", nullptr, 255, 1, 0};
            facade.InitHandle(nullptr, nullptr, &probe, 0, 0);
            sDSCChannelInfo* r = msc.Channel(3);
            sDSCChannelInfoRilo* x = msc.RiloChannel(3);
            x->algoFEStat = &facade;
            x->statPixelOutputSrc = 4;
            r->hwSensorMode = kind;
            s.result = msc.DefaultConfigurationSetup(r);
            s.calls = msc.calls, s.bayer = algo.posted, s.pixelOut = probe.pixelOut;
            std::memcpy(s.grid, x->tileGrid, sizeof s.grid);
            std::memcpy(s.rect, x->tileRect, sizeof s.rect);
            s.slot7 = dutyCycle(d, 7, 3, 1);
            x->algoFEStat = nullptr;
        }
    });
    EXPECT_EQ(with.calls, (std::vector<std::string>{"AE", "AF", "AWB", "LSC", "ToneCurve"}));
    ASSERT_EQ(with.bayer.size(), 2u);
    const auto op = [](const std::string& post) { return post.substr(0, post.find(':')); };
    const auto payload = [](const std::string& post, size_t at, size_t n) {
        uint32_t v = 0;
        std::memcpy(&v, post.data() + post.find(':') + 1 + at, n);
        return v;
    };
    EXPECT_EQ(op(with.bayer[0]), "32");  // the adaptive lens shading's operation mode
    EXPECT_EQ(payload(with.bayer[0], 9, 4), 0u);
    EXPECT_EQ(op(with.bayer[1]), "31");  // its light sensing: off, method 2
    EXPECT_EQ(payload(with.bayer[1], 9, 1), 0u);
    EXPECT_EQ(payload(with.bayer[1], 10, 4), 2u);
    EXPECT_EQ(with.pixelOut, (std::vector<std::vector<uint32_t>>{{0, 4}}));
    EXPECT_EQ(with.result, 0);
    EXPECT_EQ(with.grid[0], 32);
    EXPECT_EQ(with.grid[1], 32);
    EXPECT_EQ(with.rect[2], 900);
    EXPECT_EQ(with.slot7, "1/8");
    EXPECT_TRUE(without.calls.empty());
    EXPECT_TRUE(without.bayer.empty());
    EXPECT_TRUE(without.pixelOut.empty());
    EXPECT_EQ(without.result, 0);
    EXPECT_EQ(without.grid[0], 0);
    EXPECT_EQ(without.rect[2], 0);
    EXPECT_EQ(without.slot7, "1/8");
}

// The tile window is the middle 90 % unless the hardware's window kind is
// 2, which names its own percentages (past 100 taken as 100).
TEST(DefaultConfiguration, TheTileWindowFollowsTheHardwaresPercentagesOfWindowKindTwo) {
    const struct Case {
        uint32_t kind, p, q;
        std::vector<uint16_t> rect;
    } cases[] = {
        {0, 100, 100, {50, 50, 900, 900}},         {1, 60, 60, {50, 50, 900, 900}}, {2, 100, 100, {0, 0, 1000, 1000}},
        {2, 50, 80, {250, 100, 500, 800}},         {2, 90, 90, {50, 50, 900, 900}}, {2, 1, 99, {495, 5, 10, 990}},
        {2, 130, 0xFFFFFFFFu, {0, 0, 1000, 1000}},
    };
    Camera c;
    std::vector<std::vector<uint16_t>> rects;
    c.run([&] {
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        sDSCChannelInfo* r = msc.Channel(1);
        for (const Case& k : cases) {
            r->hwSensorWord = k.kind, r->hwWindowPercent[0] = k.p, r->hwWindowPercent[1] = k.q;
            msc.DefaultConfigurationSetup(r);
            const uint16_t* t = msc.RiloChannel(1)->tileRect;
            rects.emplace_back(t, t + 4);
        }
    });
    ASSERT_EQ(rects.size(), std::size(cases));
    for (size_t i = 0; i < rects.size(); ++i) EXPECT_EQ(rects[i], cases[i].rect) << i;
}

// Every channel's six tables hold the duty-cycle rows of their level, and
// only those slots; on level 1's table (the 240 frames a second one) AWB,
// slot 7, runs on one frame of eight at a step of one frame.
TEST(DefaultConfiguration, EveryChannelsSixTablesHoldTheirLevelsDutyCycles) {
    using Row = std::vector<std::string>;
    // Slots 0 to 28 per level; slots 0, 1, 2 and 4 are no row's.
    const Row levels[6] = {
        {"-",   "-",   "-",   "1/1", "-",   "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1",
         "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1", "1/1"},
        {"-",   "-",    "-",    "4/16", "-",    "1/4",  "1/4",   "1/8", "2/8",  "1/8",
         "1/8", "1/16", "8/16", "4/16", "8/16", "2/16", "16/16", "1/4", "1/16", "1/16",
         "1/8", "1/8",  "1/8",  "1/8",  "1/8",  "1/4",  "1/4",   "1/4", "1/8"},
        {"-",   "-",   "-",   "3/4", "-",   "1/1", "1/1", "1/2", "1/1", "1/1", "1/2", "1/2", "2/4", "3/4", "2/4",
         "2/2", "1/2", "1/1", "1/1", "1/4", "1/2", "1/2", "1/2", "1/2", "1/2", "1/1", "1/1", "1/1", "1/2"},
        {"-",   "-",   "-",   "4/4", "-",   "1/2", "1/2", "4/4", "1/2", "1/2", "1/4", "1/2", "8/4", "4/4", "8/4",
         "2/4", "1/4", "1/2", "1/2", "1/2", "4/4", "1/4", "1/4", "1/4", "1/4", "1/2", "1/2", "1/2", "1/4"},
        {"-",    "-",   "-",   "4/8", "-",   "1/8",  "1/8", "4/8", "2/8", "1/8",  "1/8", "1/8", "8/8", "4/8", "8/8",
         "2/16", "1/8", "1/4", "1/8", "1/8", "4/16", "1/8", "1/8", "1/8", "1/16", "1/8", "1/4", "1/4", "1/8"},
        {"-",   "-",    "-",   "4/16", "-",    "1/4", "1/4", "1/8", "2/4", "1/4", "1/8", "1/8", "8/16", "4/16", "8/16",
         "2/8", "16/8", "1/1", "1/4",  "1/16", "1/8", "1/8", "1/8", "1/8", "1/8", "1/4", "1/4", "1/4",  "1/4"},
    };
    Camera c;
    std::vector<Row> seen;
    std::vector<bool> awbRuns;
    c.run([&] {
        CPipelineDecimationService d("Decimation", nullptr, 6, 29);
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        for (uint64_t ch = 0; ch < 6; ++ch) msc.DefaultConfigurationSetup(msc.Channel(ch));
        for (uint32_t ch = 0; ch < 6; ++ch)
            for (int t = 0; t < 6; ++t) {
                Row row;
                for (uint32_t slot = 0; slot < 29; ++slot) row.push_back(dutyCycle(d, slot, ch, t));
                seen.push_back(row);
            }
        d.ChooseCurConfigTable(4, 1, {240.0f});
        for (uint32_t frame = 1; frame <= 16; ++frame) {
            float rate = 0;
            int unused = 0;
            awbRuns.push_back(d.IsSlotReadyToRun(7, 4, frame, rate, unused, 1.0f));
        }
    });
    ASSERT_EQ(seen.size(), 36u);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], levels[i % 6]) << "channel " << i / 6 << " table " << i % 6;
    const std::vector<bool> everyEighth = {false, false, false, false, false, false, false, true,
                                           false, false, false, false, false, false, false, true};
    EXPECT_EQ(awbRuns, everyEighth);
}

// With a preview rate of the host's, each table of a standard rate (1, 2
// and 3: 240, 60 and 120 frames a second) runs the preview slot 17 once
// in its rate over the preview's, tables 4 and 5 on every frame; table 0
// keeps its level's row.
TEST(DefaultConfiguration, APreviewRateOfTheHostsSetsThePreviewSlotOfTheStandardTables) {
    using Row17 = std::vector<std::string>;
    Camera c;
    Row17 at30(6), unset(6);
    c.run([&] {
        CPipelineDecimationService d("Decimation", nullptr, 6, 29);
        for (bool preview : {false, true}) {
            RecordingFlow flow;
            ApplyMsc msc(&flow);
            if (preview) msc.SetPreviewFrameRate(30 * 256);
            msc.DefaultConfigurationSetup(msc.Channel(2));
            Row17& row = preview ? at30 : unset;
            for (int t = 0; t < 6; ++t) row[t] = dutyCycle(d, 17, 2, t);
        }
    });
    EXPECT_EQ(unset, (Row17{"1/1", "1/4", "1/1", "1/2", "1/4", "1/1"}));
    EXPECT_EQ(at30, (Row17{"1/1", "1/8", "1/2", "1/4", "1/1", "1/1"}));
}

TEST(ChannelLifecycle, ConfigurationApplySetsStreamingStatisticsAndThe3AEnables) {
    Camera c;
    bool aeOn = false, awbOn = true, offlineTouched = true;
    uint64_t statMode = 0;
    c.run([&] {
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        CAECorvane ae{"AE", nullptr, CAECorvane::kDefaultPriority, 2};  // channel 2's use cases
        CAWBCorvane awb{"AWB", nullptr, CAWBCorvane::kDefaultPriority, 1};
        ProbedFacade stat;
        flow.Ch(2)->hAE = &ae;
        flow.Ch(2)->hAWB = &awb;
        sDSCChannelInfo* r = msc.Channel(2);
        r->hAE = &ae;
        r->hAWB = &awb;
        r->aeEnable = 1;
        r->awbEnable = 0;
        awb.ChannelStart(2);
        msc.RiloChannel(2)->algoFEStat = &stat.facade;
        msc.ChannelConfigurationApply(r);
        aeOn = ae.ChannelActive(2);
        awbOn = awb.ChannelActive(2);
        statMode = stat.probe.modes.empty() ? 0 : stat.probe.modes[0];
        sDSCChannelInfo* off = msc.Channel(3);
        off->camProcMode = 2;  // offline processing: nothing applied
        off->hAE = &ae;
        msc.ChannelConfigurationApply(off);
        offlineTouched = ae.ChannelActive(3);
        flow.Ch(2)->hAE = nullptr;
        flow.Ch(2)->hAWB = nullptr;
    });
    EXPECT_TRUE(aeOn);
    EXPECT_FALSE(awbOn);
    EXPECT_EQ(statMode, 2u);
    EXPECT_FALSE(offlineTouched);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

using Norm = CDSControllerRilo::sNormRect;

template <typename R>
void expectRect(const R& got, const R& want, uint32_t key) {
    EXPECT_EQ(got.x, want.x) << key;
    EXPECT_EQ(got.y, want.y) << key;
    EXPECT_EQ(got.width, want.width) << key;
    EXPECT_EQ(got.height, want.height) << key;
}

// A front-end crop of {100, 50, 1000 x 750} at shift 1 scaled to 2000 x
// 1500, the back-end crop {200, 150, 1600 x 1200}: the statistics view
// starts at (400, 125) and spans 1600 x 600 raw pixels.
sDSCChannelInfo statView() {
    sDSCChannelInfo r = {};
    r.fesCrop = {100, 50, 1000, 750};
    r.fesHShift = 1;
    r.fesOutputWidth = 2000, r.fesOutputHeight = 1500;
    r.besCrop = {200, 150, 1600, 1200};
    r.yccCrop = {0, 0, 2000, 1500};
    return r;
}

// Windows in thousandths of the back-end view to raw pixels: starts
// rounded down to 4, sizes kept inside the view from the unrounded start
// and at least 4; the active scaler's crop is the one used; a front-end
// output of 0 leaves a view of no span.
TEST(StreamControllerRilo, StatisticsWindowsMapFromTheBackEndViewAndBack) {
    struct Case {
        uint8_t scaler;
        bool noOutput;
        Norm n;
        sBTRect want;
    };
    const Case cases[] = {
        {0, false, {250, 500, 500, 250}, {800, 424, 800, 148}},  {0, false, {900, 0, 500, 1000}, {1840, 124, 160, 600}},
        {0, false, {1200, 0, 100, 1}, {2320, 124, 4, 4}},  // past the view: no room
        {2, false, {500, 0, 1000, 1000}, {1200, 48, 1000, 748}}, {0, true, {500, 500, 500, 500}, {200, 48, 4, 4}},
    };
    for (const Case& k : cases) {
        sDSCChannelInfo r = statView();
        r.previewScaler = k.scaler;
        if (k.noOutput) r.fesOutputWidth = r.fesOutputHeight = 0;
        sBTRect got = {9, 9, 9, 9};
        ASSERT_EQ(CDSControllerRilo::StatWindowMap(&r, &k.n, &got), 0);
        expectRect(got, k.want, k.n.x);
    }
    struct Back {
        bool noOutput;
        sBTRect rect;
        Norm want;
    };
    const Back backs[] = {
        {false, {800, 425, 800, 150}, {250, 500, 500, 250}},
        {false, {100, 100, 3200, 1200}, {0, 0, 1000, 1000}},  // before the view, wider than it
        {true, {800, 425, 800, 150}, {0, 0, 0, 0}},
    };
    for (const Back& k : backs) {
        sDSCChannelInfo r = statView();
        if (k.noOutput) r.fesOutputWidth = r.fesOutputHeight = 0;
        Norm got = {9, 9, 9, 9};
        ASSERT_EQ(CDSControllerRilo::StatWindow2User(&r, &k.rect, &got), 0);
        expectRect(got, k.want, k.rect.x);
    }
    sDSCChannelInfo r = statView();
    const Norm n = {};
    sBTRect out = {};
    Norm user = {};
    EXPECT_EQ(CDSControllerRilo::StatWindowMap(nullptr, &n, &out), -1);
    EXPECT_EQ(CDSControllerRilo::StatWindowMap(&r, nullptr, &out), -1);
    EXPECT_EQ(CDSControllerRilo::StatWindow2User(&r, nullptr, &user), -1);
}

// Windows in thousandths of the whole raw frame: each value W x n / 4000
// times 4, the sizes at least 4.
TEST(StreamControllerRilo, RawNormalizedWindowsMapToMultiplesOfFour) {
    struct Case {
        uint16_t w, h;
        Norm n;
        sBTRect want;
    };
    const Case cases[] = {
        {4000, 3000, {1000, 500, 250, 1}, {4000, 1500, 1000, 4}},
        {4032, 3024, {333, 777, 100, 100}, {1340, 2348, 400, 300}},
        {0, 0, {500, 500, 500, 500}, {0, 0, 4, 4}},
    };
    for (const Case& k : cases) {
        sDSCChannelInfo r = {};
        r.rawWidth = k.w, r.rawHeight = k.h;
        sBTRect got = {9, 9, 9, 9};
        ASSERT_EQ(CDSControllerRilo::MapNormalizedRawRect2Stat(&r, &k.n, &got), 0);
        expectRect(got, k.want, k.w);
    }
    sBTRect out = {};
    EXPECT_EQ(CDSControllerRilo::MapNormalizedRawRect2Stat(nullptr, nullptr, &out), -1);
}

// A window of the reference camera in a channel's frame: zoomed about the
// centre by the factor the mode gives (3 without a session off platform
// 224: channel 1 by 1024 over its first ratio, 4 by its second over 1024,
// the others 1; a session's type 0x10: channel 0 by 1024 over its
// second), clipped to the frame, all zero when wholly outside.
TEST(StreamControllerRilo, ReferenceCameraWindowsZoomAboutTheCentre) {
    struct Case {
        uint64_t ch;
        uint32_t sessionType;  // 0: no session
        Norm in, want;
    };
    const Case cases[] = {
        {1, 0, {250, 250, 500, 500}, {0, 0, 1000, 1000}},     // k 0.5
        {1, 0, {0, 0, 200, 200}, {0, 0, 0, 0}},               // outside once zoomed
        {1, 0, {100, 400, 400, 200}, {0, 300, 500, 400}},     // clipped at the left
        {4, 0, {0, 0, 1000, 1000}, {250, 250, 500, 500}},     // k 2
        {0, 0, {100, 200, 300, 400}, {100, 200, 300, 400}},   // k 1
        {0, 0x10, {0, 0, 1000, 1000}, {250, 250, 500, 500}},  // 1024 / 512
        {1, 0x10, {0, 0, 1000, 1000}, {0, 0, 1000, 1000}},    // 2^20 / (2048 x 1024): 0.5, clipped
    };
    Camera c;
    std::vector<Norm> got;
    int refused = 0;
    c.run([&] {
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        msc.Channel(1)->fovDeltaH = 2048, msc.Channel(1)->fovDeltaV = 1024;
        msc.Channel(4)->fovDeltaH = 1024, msc.Channel(4)->fovDeltaV = 2048;
        msc.Channel(0)->fovDeltaH = 1024, msc.Channel(0)->fovDeltaV = 512;
        for (const Case& k : cases) {
            CDSControllerBase::sMultiCamSession session = {};
            session.channels = 2, session.channelMask = 0x3, session.groups = 1;
            session.group[0] = {2, 0x3, k.sessionType};
            msc.EnableMultiCamSession(k.sessionType != 0, k.sessionType ? &session : nullptr);
            Norm out = {9, 9, 9, 9};
            msc.MapRefCamNormalizedRect2TargetCam(k.ch, &k.in, &out);
            got.push_back(out);
        }
        msc.EnableMultiCamSession(false, nullptr);
        Norm out = {};
        refused = msc.MapRefCamNormalizedRect2TargetCam(6, &cases[0].in, &out);
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i].x, cases[i].want.x) << i;
        EXPECT_EQ(got[i].y, cases[i].want.y) << i;
        EXPECT_EQ(got[i].width, cases[i].want.width) << i;
        EXPECT_EQ(got[i].height, cases[i].want.height) << i;
    }
    EXPECT_EQ(refused, -1);
}

// One session of channels 2 and 3, not synchronised: the high-performance
// blocks are shared; synchronised, or with a second session, not; a
// disable ends the sharing.
TEST(StreamControllerRilo, ASessionOfChannelsTwoAndThreeSharesTheHighPerformanceBlocks) {
    struct SessionMsc : CDSControllerRilo {
        SessionMsc() : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) { CommonInitialization(); }
    };
    using S = CDSControllerBase::sMultiCamSession;
    const S pair = {2, 0xC, 1, {{2, 0xC, 0}}};
    const S synchronised = {2, 0xC, 1, {{2, 0xC, 1}}};
    const S two = {3, 0xD, 2, {{2, 0xC, 0}, {1, 0x1, 0}}};
    Camera c;
    std::vector<bool> sharing;
    c.run([&] {
        SessionMsc msc;
        for (const S* s : {&pair, &synchronised, &two}) {
            msc.EnableMultiCamSession(false, nullptr);
            msc.EnableMultiCamSession(true, s);
            sharing.push_back(msc.HPerfSharing());
        }
        msc.EnableMultiCamSession(true, &pair);
        msc.EnableMultiCamSession(false, nullptr);
        sharing.push_back(msc.HPerfSharing());
    });
    EXPECT_EQ(sharing, (std::vector<bool>{true, false, false, false}));
}

// A synchronised session of channels 0 and 4 tells the rear exposure
// filter every channel's session (channel 1 none); its end clears them.
TEST(StreamControllerRilo, ASynchronisedSessionReachesTheExposureFilterAndItsEndClearsIt) {
    using S = CDSControllerBase::sMultiCamSession;
    const S rear = {2, 0x11, 1, {{2, 0x11, 1}}};
    Camera c;
    std::vector<int> joined, left;
    c.run([&] {
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        CAECorvane ae{"AE", nullptr, CAECorvane::kDefaultPriority, 5};  // channels 0, 1, 4 and 5
        const uint64_t rearChannels[] = {0, 1, 4};
        for (uint64_t ch : rearChannels) flow.Ch(ch)->hAE = &ae;
        auto groups = [&](std::vector<int>& out) {
            for (uint64_t ch : rearChannels) out.push_back(ae.Record(ch) ? ae.Record(ch)->syncGroup : -1);
        };
        msc.EnableMultiCamSession(true, &rear);
        groups(joined);
        msc.EnableMultiCamSession(false, nullptr);
        groups(left);
        for (uint64_t ch : rearChannels) flow.Ch(ch)->hAE = nullptr;
    });
    EXPECT_EQ(joined, (std::vector<int>{0, 0xFF, 0}));
    EXPECT_EQ(left, (std::vector<int>{0xFF, 0xFF, 0xFF}));
}

// The frame history takes the sessions: a rear and a front session
// switch its multi-camera behaviour on and give it their channels and the
// channels' sessions (the synchronised ones'); a session of channel 5
// alone is none of them; the disable forgets them.
TEST(StreamControllerRilo, SessionsReachTheFrameHistoryAndItsEndClearsThem) {
    using S = CDSControllerBase::sMultiCamSession;
    const S both = {4, 0x1D, 2, {{3, 0x19, 1}, {1, 0x04, 1}}};
    const S depthOnly = {1, 0x20, 1, {{1, 0x20, 1}}};
    Camera c;
    CFrameVault::sSyncSessions joined{}, depth{}, left{};
    uint32_t multiCam = 9;
    c.run([&] {
        Bench b;
        RecordingFlow flow;
        flow.Vault(&b.fv);
        ApplyMsc msc(&flow);
        msc.EnableMultiCamSession(true, &both);
        joined = b.fv.SyncSessions();
        b.fv.PropertyRead(0, 0xD01, &multiCam);
        msc.EnableMultiCamSession(false, nullptr);
        msc.EnableMultiCamSession(true, &depthOnly);
        depth = b.fv.SyncSessions();
        msc.EnableMultiCamSession(false, nullptr);
        left = b.fv.SyncSessions();
        flow.Vault(nullptr);
    });
    EXPECT_EQ(multiCam, 1u);
    EXPECT_EQ(Camera::count("FV sync: multi-camera 1, 2 session(s), channels 0x19 0x4 0x0"), 1u);
    EXPECT_EQ(joined.created, 1);
    EXPECT_EQ(joined.count, 2u);
    EXPECT_EQ(joined.masks[0], 0x19u);
    EXPECT_EQ(joined.masks[1], 0x04u);
    EXPECT_EQ(joined.sessionOf[0], 0);
    EXPECT_EQ(joined.sessionOf[2], 1);
    EXPECT_EQ(joined.sessionOf[1], CFrameVault::kNoSyncSession);
    EXPECT_EQ(depth.created, 0);
    EXPECT_EQ(left.created, 0);
    EXPECT_EQ(left.count, 0u);
    EXPECT_EQ(left.masks[0], 0u);
}

// The layer's own properties: the back-end scaler's range (0x802 also
// the vision control), the static defect filter's (its flag: any value
// but 0 reads back 1), the black level held
// to 16 bits, the forced sensor crop (no tuning: nothing enabled); any
// other goes to the base.
TEST(StreamControllerRilo, ItsOwnPropertiesAndTheRestToTheBase) {
    Camera c;
    uint32_t bes = 0, dpc = 0, black = 0, force = 0, visControl = 0;
    uint8_t sensorCrop = 9;
    int besWrite = -1, other = 0;
    c.run([&] {
        RecordingFlow flow;
        ApplyMsc msc(&flow);
        RunningAlgo algo;
        CAlgoControlBESProc besProc{"BES", nullptr, 6, kAlgoControlMapShared};
        besProc.InitHandle(0, &algo, nullptr);
        CDPCCorvaneSarn staticDpc{"DPC", nullptr};
        msc.BesProcSet(&besProc);
        msc.RiloChannel(1)->staticDpc = &staticDpc;
        besWrite = msc.PropertyWrite(1, 0x802, 7);
        msc.PropertyRead(1, 0x802, &bes);
        visControl = msc.Channel(1)->visControl;
        msc.PropertyWrite(1, 0x480, 3);
        msc.PropertyRead(1, 0x480, &dpc);
        msc.PropertyWrite(1, 0xC03, 70000);
        msc.PropertyRead(1, 0xC03, &black);
        msc.Channel(1)->cropOption.sensorCropEnable = 1;
        msc.PropertyWrite(1, 0xC04, 1);
        msc.PropertyRead(1, 0xC04, &force);
        sensorCrop = msc.Channel(1)->cropOption.sensorCropEnable;
        other = msc.PropertyWrite(1, 0x7777, 1);
    });
    EXPECT_EQ(besWrite, 0);
    EXPECT_EQ(bes, 7u);
    EXPECT_EQ(visControl, 1u);
    EXPECT_EQ(dpc, 1u);
    EXPECT_EQ(black, 65535u);
    EXPECT_EQ(force, 1u);
    EXPECT_EQ(sensorCrop, 0);
    EXPECT_EQ(other, 0);  // the base: unsupported, answered
}

// vHDR on a streaming channel lays its front-end raw buffers anew (10-bit
// packed: 2112 pixels in 2688 bytes, half the 3176 lines); the same value
// again, or a channel that does not stream, only repeats the enable steps.
TEST(StreamControllerRilo, VhdrLaysTheFrontEndBuffersOnlyWhenItChangesOnAStreamingChannel) {
    Camera c;
    std::vector<std::string> fep;
    std::vector<uint64_t> mbnr;
    uint8_t vhdr[3] = {};
    int rows[2] = {-1, -1};
    uint64_t count = 0;
    c.run([&] {
        RecordingFlow flow;
        DscMsc msc(&flow);
        sDSCChannelInfo* r = msc.Channel(0);
        r->streaming = 1, r->rawFormat = 1, r->rawPackType = 0;
        msc.LocalStreamingBufferCountGet(r, false, &count, nullptr, nullptr);
        msc.EnableVHDR(0, true);
        msc.EnableVHDR(0, true);
        msc.EnableVHDR(0, false);
        msc.PropertyWrite(1, 0x605, 1);
        // The host's row leaves what the property set, on that channel only.
        for (uint32_t ch : {1u, 2u}) {
            uint8_t m[13] = {};
            const uint16_t id = 0x1006;
            std::memcpy(m + 4, &id, 2);
            std::memcpy(m + 8, &ch, 4);
            m[12] = ch == 1 ? 0 : 1;
            uint32_t reply = 13;
            uint16_t status = 0;
            rows[ch - 1] = msc.ChannelCommand(m, sizeof m, reply, status, false);
        }
        vhdr[0] = r->vhdrEnabled, vhdr[1] = msc.Channel(1)->vhdrEnabled, vhdr[2] = msc.Channel(2)->vhdrEnabled;
        fep = flow.fep, mbnr = flow.mbnr;
    });
    const std::string alloc = "A 0 2688 2112 1588 " + std::to_string(count);
    EXPECT_EQ(fep, (std::vector<std::string>{"R 0", alloc, "R 0", alloc}));
    EXPECT_EQ(mbnr, (std::vector<uint64_t>{0, 0, 1, 2}));
    EXPECT_EQ(vhdr[0], 0);
    EXPECT_EQ(vhdr[1], 1);
    EXPECT_EQ(vhdr[2], 1);
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 0);
}

}  // namespace
}  // namespace camtest
