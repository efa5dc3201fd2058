// A channel's flow configuration and processing pipe as the Rilo layer
// gives them: the exposure and tone-curve rates, the flow connection, the
// statistics of the channel and of its partner when AF reads the partner's;
// the pipe's components, black level, gamma (numpy's BT.709 values) and
// the noise models every reset hands on.
#include <cstring>
#include <string>
#include <vector>

#include "camera/algorithms/ae/ae_filter.h"
#include "camera/algorithms/visionres/vision_resize.h"
#include "camera/control/algo/tests/algo_recorder.h"
#include "camera/control/controller/ds_controller_rilo.h"
#include "camera/control/controller/tests/fe_stat_probe.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/control/flow/flow_filters.h"
#include "camera/tests/camera_rig.h"
#include "camera/algorithms/tone/tone_curve_filter.h"

namespace camtest {
namespace {

class ConnectionFlow : public CImageFlowRidez {
public:
    ConnectionFlow() : CImageFlowRidez("Flow", nullptr, 40, nullptr, 6) {}
    int MakeFlowConnection(uint64_t ch, uint32_t type, bool direct, bool fromAlgo) override {
        made.push_back(std::to_string(ch) + " " + std::to_string(type) + " " + std::to_string(direct) + " " +
                       std::to_string(fromAlgo));
        return 0;
    }
    std::vector<std::string> made;
};

class FlowMsc : public CDSControllerRilo {
public:
    explicit FlowMsc(CImageFlowRidez* flow) : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) {
        CommonInitialization();
        mImageFlow = flow;
    }
    ~FlowMsc() override {
        mImageFlow = nullptr;
        mBayerProc = nullptr;
        mNoiClrProc = nullptr;
    }
    void Procs(CAlgoControlBayerProc* b, CAlgoControlNoiClrProc* n) { mBayerProc = b, mNoiClrProc = n; }
};

std::vector<std::string> notes(const CBoundFilter& f) {
    std::vector<std::string> out;
    for (size_t i = 0; i < f.NoteCount(); ++i)
        out.push_back(std::string(f.NoteAt(i).op) + " " + std::to_string(f.NoteAt(i).a) + " " +
                      std::to_string(f.NoteAt(i).b));
    return out;
}

// The defect-table commands posted (opcode, then the length and capture
// type after the channel head and the table's address).
std::vector<std::string> defectTables(const AlgoRecorder& a) {
    std::vector<std::string> out;
    for (const std::string& post : a.posted) {
        const size_t at = post.find(':') + 1;
        uint32_t length = 0, type = 0;
        std::memcpy(&length, post.data() + at + 17, 4);
        std::memcpy(&type, post.data() + at + 21, 4);
        out.push_back("DefectivePixelTableConfig " + std::to_string(length) + " " + std::to_string(type));
    }
    return out;
}

uint32_t on(uint32_t component) { return component << 1 | 1; }
uint32_t off(uint32_t component) { return component << 1; }

// Channel 0 at 120 frames a second on connection 3 with its AF from
// channel 1's statistics; then channel 2 of sensor 356's mode 9 on
// connection 0.
TEST(FlowConfiguration, RatesConnectionAndTheStatisticsOfBothChannels) {
    Camera c;
    std::vector<std::string> made;
    std::vector<uint32_t> own, partner, ownOther;
    uint16_t toneRate = 0, aeRate = 0, aeQuarter = 0;
    uint32_t partnerSums = 0;
    int result = -1, missing = -1;
    c.run(
        [&] {
            ConnectionFlow flow;
            FlowMsc msc(&flow);
            CAECorvane ae{"AE", nullptr};
            tonecurve::CToneCurve tone{"Tone", nullptr};
            ProbedFacade s0, s1, s2;
            for (uint64_t ch : {0, 2}) flow.Ch(ch)->hAE = &ae, flow.Ch(ch)->hToneCurve = &tone;
            msc.RiloChannel(0)->algoFEStat = &s0.facade;
            msc.RiloChannel(1)->algoFEStat = &s1.facade;
            msc.RiloChannel(2)->algoFEStat = &s2.facade;
            sDSCChannelInfo* r = msc.Channel(0);
            r->frameRate = 120 * 256;
            r->flowConnection = 3;
            r->flowType = 3;
            r->useSecondaryStatAF = 1;
            result = msc.FlowConfigurationApply(r);
            toneRate = tone.ProcessFreq();
            aeRate = ae.ProcessFreq();
            sDSCChannelInfo* r2 = msc.Channel(2);
            r2->sensorId = 356, r2->configIndex = 9, r2->flowConnection = 0, r2->frameRate = 30 * 256;
            msc.FlowConfigurationApply(r2);
            aeQuarter = ae.ProcessFreq();
            own = s0.probe.enables, partner = s1.probe.enables, ownOther = s2.probe.enables;
            partnerSums = s1.probe.afSums;
            made = flow.made;
            flow.Ch(2)->hToneCurve = nullptr;  // without a tone-curve filter: nothing
            missing = msc.FlowConfigurationApply(r2);
            for (uint64_t ch : {0, 2}) flow.Ch(ch)->hAE = nullptr, flow.Ch(ch)->hToneCurve = nullptr;
        },
        3000000);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(made, (std::vector<std::string>{"0 3 1 0", "2 0 0 0"}));
    EXPECT_EQ(toneRate, 2);  // (30720 + 7680) / 15360
    EXPECT_EQ(aeRate, 1);
    EXPECT_EQ(aeQuarter, 4);
    EXPECT_EQ(own, (std::vector<uint32_t>{off(12), on(1)}));
    EXPECT_EQ(ownOther, (std::vector<uint32_t>{off(12), on(1)}));
    // The partner measures AF alone.
    EXPECT_EQ(partner, (std::vector<uint32_t>{on(12), off(1), off(0), off(8), off(2)}));
    EXPECT_EQ(partnerSums, 1u);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(made.size(), 2u);
}

TEST(ProcessingPipe, ResetGivesComponentsBlackLevelGammaAndNoiseModels) {
    Camera c;
    std::vector<std::string> bayer, noiClr, wantBayer, wantNoiClr, dpc;
    std::vector<uint16_t> gamma;
    uint32_t fallback11 = 0, fallback10 = 0, kept10 = 0, slotModel = 0;
    c.run([&] {
        ConnectionFlow flow;
        FlowMsc msc(&flow);
        AlgoRecorder bayerAlgo("BayerAlgo"), noiClrAlgo("NoiClrAlgo");
        CAlgoControlBayerProc b{"Bayer", nullptr, 6, kAlgoControlMapShared};
        CAlgoControlNoiClrProc n{"NoiClr", nullptr, 6, kAlgoControlMapShared};
        b.InitHandle(0, &bayerAlgo, nullptr), n.InitHandle(0, &noiClrAlgo, nullptr);
        CDPCCorvaneSarn staticDpc{"DPC", nullptr};
        CNoiseModel nm{"NoiseModel", nullptr, 6};
        msc.Procs(&b, &n);
        sDSCChannelInfo* r = msc.Channel(2);
        sDSCChannelInfoRilo* x = msc.RiloChannel(2);
        x->staticDpc = &staticDpc;
        x->blackLevel = 64;
        x->rawPixelFormat = 2;
        x->spatialNoiseEnable = 1;
        r->sensorId = 583;
        r->lscTableSet = 1;
        r->binning[0] = 1, r->binning[1] = 1;
        const uint32_t m0[4] = {7, 2u << 16, 1u << 16, 2u << 16}, m10[4] = {9, 9, 9, 9};
        std::memcpy(r->noiseModel[0], m0, sizeof m0);
        std::memcpy(r->noiseModel[10], m10, sizeof m10);
        msc.ProcessingPipeInit(2, 0);
        bayer = bayerAlgo.posted, noiClr = noiClrAlgo.posted;
        dpc = {"LowLightLux " + std::to_string(staticDpc.LowLightLux()) + " " + std::to_string(staticDpc.LowLight())};
        // Algorithm control's own component numbers (the Bayer table: 0 -> 4,
        // 5 -> 11, 9 -> 2, 8 -> 13; noise/colour: 12 -> 33, 16 -> 37, 17 -> 44);
        // the black level at format 2's 12 bits.
        const uint32_t blcWord = x->blcWord;
        wantBayer = FacadePosts([&](CAlgoControl& a) {
            a.ComponentEnable(2, 4, true, true), a.ComponentEnable(2, 11, true, true);
            a.ComponentEnable(2, 19, true, true), a.ComponentEnable(2, 2, false, true);
            a.ComponentEnable(2, 13, false, true);
            for (uint32_t colour : {0u, 3u, 1u, 2u}) a.BLCConfig(2, colour, 4096, 64, 0, 0x1FE00, blcWord, 12);
            a.RNFEnable(2, true, true), a.RNFBinningModeSet(2, 1, 1), a.SBSEnable(2, false);
            a.PDAFSensorSet(2, sPDAFSensor{});
        });
        uint64_t table = 0;
        if (noiClr.size() > 1) std::memcpy(&table, noiClr[1].data() + noiClr[1].find(':') + 1 + 9, sizeof table);
        const uint16_t* t = reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(table));
        wantNoiClr = FacadePosts([&](CAlgoControl& a) {
            a.ComponentEnable(2, 33, true, true);
            a.GammaMemAccess(2, const_cast<uint16_t*>(t), 0, 0, 257, true, true);
            a.ComponentEnable(2, 37, false, true), a.ComponentEnable(2, 44, false, true);
        });
        if (t) gamma.assign(t, t + 257);
        fallback11 = r->noiseModel[11][0];
        fallback10 = r->noiseModel[10][1];
        kept10 = r->noiseModel[10][0];
        const sNoiseModelSlot* slot = nm.SensorNoiseModelGet(2);
        slotModel = slot ? slot->model[0].words[0] : 0;
    });
    EXPECT_EQ(bayer.size(), 13u);
    EXPECT_EQ(bayer, wantBayer);
    EXPECT_EQ(noiClr.size(), 4u);
    EXPECT_EQ(noiClr, wantNoiClr);
    EXPECT_EQ(dpc, (std::vector<std::string>{"LowLightLux 5 1"}));
    // numpy's BT.709 table at 65280 for 1.0.
    ASSERT_EQ(gamma.size(), 257u);
    for (auto [i, v] : {std::pair<int, int>{0, 0},
                        {1, 1148},
                        {4, 4590},
                        {5, 5744},
                        {64, 31983},
                        {128, 46056},
                        {200, 57737},
                        {256, 65280}})
        EXPECT_EQ(gamma[i], v) << i;
    EXPECT_EQ(fallback11, 7u);  // mode 11 had none: mode 0's
    EXPECT_EQ(kept10, 9u);      // mode 10 had its own
    EXPECT_EQ(fallback10, 9u);
    // Mode 0's model; the configuration's mode (binned 1 x 1 of an unknown
    // binning type: mode 12) has none and does not replace it.
    EXPECT_EQ(slotModel, 7u);
}

// The vision resizer learns the channel's phase-detection pixels with the
// rest of the pipe: without them its phase-detection path never programs.
TEST(ProcessingPipe, ResetGivesTheVisionResizerThePhaseDetectionPixels) {
    Camera c;
    PDAF::Sensor got{};
    const PDAF::Sensor given{reinterpret_cast<const PDAF::SensorDescr*>(&got), nullptr, {16, 8, 4000, 3000}, 2, 2};
    c.run([&] {
        ConnectionFlow flow;
        FlowMsc msc(&flow);
        CVisionResizeRidez vr("VisionRes2", nullptr, 40, 2, false);
        msc.RiloChannel(2)->visionResize = &vr;
        std::memcpy(msc.Channel(2)->pdafSensor, &given, sizeof given);
        msc.ProcessingPipeInit(2, 0);
        got = vr.PdafSensor();
        msc.RiloChannel(2)->visionResize = nullptr;
    });
    EXPECT_EQ(got.descr, given.descr);
    EXPECT_EQ(got.window.x, 16);
    EXPECT_EQ(got.window.y, 8);
    EXPECT_EQ(got.window.w, 4000);
    EXPECT_EQ(got.window.h, 3000);
    EXPECT_EQ(got.binX, 2);
    EXPECT_EQ(got.binY, 2);
}

// The configuration's binning type picks which binned noise mode its model
// is: 1 x 1 binning of type 2, 1 and 4 are modes 1, 4 and 7; a type the
// table does not know is mode 12, which has no model here (mode 0's stays);
// an HDR configuration is mode 10.
TEST(ProcessingPipe, TheConfigurationsBinningTypeAndHdrPickItsNoiseMode) {
    Camera c;
    struct Case {
        uint8_t type, hdr;
        uint32_t model;
    };
    const Case cases[] = {{2, 0, 1}, {1, 0, 4}, {4, 0, 7}, {3, 0, 100}, {0, 0, 100}, {4, 1, 10}};
    std::vector<uint32_t> got;
    c.run([&] {
        ConnectionFlow flow;
        FlowMsc msc(&flow);
        CNoiseModel nm{"NoiseModel", nullptr, 6};
        sDSCChannelInfo* r = msc.Channel(1);
        r->binning[0] = r->binning[1] = 1;
        for (uint32_t mode = 0; mode < 11; ++mode) r->noiseModel[mode][0] = mode ? mode : 100;
        for (const Case& k : cases) {
            r->binningType = k.type, r->hdrConfig = k.hdr;
            msc.ProcessingPipeInit(1, 0);
            const sNoiseModelSlot* slot = nm.SensorNoiseModelGet(1);
            got.push_back(slot ? slot->model[0].words[0] : 0);
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].model) << "type " << int(cases[i].type);
}

// A capture facade that answers the static-defect query (opcode 47) with a
// table per configuration: configuration c has c + 1 defects of 4 bytes,
// twice as many with the quad-pixel flag, and a band marker's word after
// them that the count of defects leaves out, as a driver lays it.
class DefectIC : public CICBase {
public:
    DefectIC() : CICBase("DefectIC", nullptr, 40, 0, 1, 14) {}
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        uint32_t n, config;
        std::memcpy(&n, cmd->msg.body, 4);
        const uint8_t* a = cmd->msg.body + sCICCommand::kArgsAt;
        if (n != 47) return 0;
        std::memcpy(&config, a, 4);
        sSensorStaticDefectTable* t = nullptr;
        std::memcpy(&t, a + 8, 8);
        const uint32_t count = (config + 1) * (a[32] ? 2 : 1);
        if (t) *t = {entries, 4 * (count + 1), count + 1};
        std::memcpy(cmd->msg.body + sCICCommand::kArgsAt + 16, &count, 4);
        asked.push_back(std::to_string(config) + (a[32] ? "q" : ""));
        return 0;
    }
    uint32_t entries[64] = {};
    std::vector<std::string> asked;
};

// Table 3 from the defect configuration (the configuration itself, or its
// context-switch partner unless full resolution mode 2 asks for the
// configuration's own), table 0 and the defect filter's list from the
// configuration's, each by its bytes, markers included (the processor
// cuts a table at its length); nothing without the defect filter.
TEST(StaticDefects, TablesFromTheDefectConfigurationAndTheConfigurationItself) {
    Camera c;
    struct Case {
        uint32_t mode, partner;
        uint8_t quad;
        std::vector<std::string> bayer, asked;
    };
    const std::vector<Case> cases = {
        {0, 0xFFFF, 0, {"DefectivePixelTableConfig 16 3", "DefectivePixelTableConfig 16 0"}, {"2", "2"}},
        {0, 5, 0, {"DefectivePixelTableConfig 28 3", "DefectivePixelTableConfig 16 0"}, {"5", "2"}},
        {1, 0xFFFF, 0, {"DefectivePixelTableConfig 262148 3", "DefectivePixelTableConfig 16 0"}, {"65535", "2"}},
        {2, 5, 1, {"DefectivePixelTableConfig 16 3", "DefectivePixelTableConfig 28 0"}, {"2", "2q"}},
    };
    std::vector<std::vector<std::string>> bayer, asked;
    std::vector<uint32_t> dpc;
    int without = -1;
    c.run([&] {
        ConnectionFlow flow;
        FlowMsc msc(&flow);
        DefectIC ic;
        sDSCChannelInfo* r = msc.Channel(0);
        r->hIC = &ic;
        without = msc.StaticDPCSetup(r);
        for (const Case& k : cases) {
            AlgoRecorder algo("Algo");
            CAlgoControlBayerProc b{"Bayer", nullptr, 6, kAlgoControlMapShared};
            b.InitHandle(0, &algo, nullptr);
            CDPCCorvaneSarn staticDpc{"DPC", nullptr};
            msc.Procs(&b, nullptr);
            msc.RiloChannel(0)->staticDpc = &staticDpc;
            ic.asked.clear();
            r->configIndex = 2, r->fullResMode = k.mode, r->contextSwitchConfig = k.partner, r->quadFullRes = k.quad;
            msc.StaticDPCSetup(r);
            bayer.push_back(defectTables(algo)), asked.push_back(ic.asked), dpc.push_back(staticDpc.DefectCount());
            msc.RiloChannel(0)->staticDpc = nullptr;
        }
        r->hIC = nullptr;
    });
    EXPECT_EQ(without, 0);
    ASSERT_EQ(bayer.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(bayer[i], cases[i].bayer) << i;
        EXPECT_EQ(asked[i], cases[i].asked) << i;
        const uint32_t bytes = 12 * (cases[i].quad ? 2 : 1) + 4;
        EXPECT_EQ(dpc[i], bytes / 4) << i;  // the words of the configuration's table
    }
}

}  // namespace
}  // namespace camtest
