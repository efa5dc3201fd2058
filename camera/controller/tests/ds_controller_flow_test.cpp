// A channel's flow configuration and processing pipe as the Rilo layer
// gives them: the exposure and tone-curve rates, the flow connection, the
// statistics of the channel and of its partner when AF reads the partner's;
// the pipe's components, black level, gamma (numpy's BT.709 values) and
// the noise models every reset hands on.
#include <cstring>
#include <string>
#include <vector>

#include "camera/ae/ae_filter.h"
#include "camera/controller/ds_controller_rilo.h"
#include "camera/controller/tests/fe_stat_probe.h"
#include "camera/flow/image_flow_ridez.h"
#include "camera/flow/services/noise_model.h"
#include "camera/flow/standins/flow_filters.h"
#include "camera/tests/camera_rig.h"
#include "camera/tone/tone_curve_filter.h"

namespace camtest {
namespace {

// Records the connections asked for instead of making them.
class ConnectionFlow : public CImageFlowRidez {
public:
    ConnectionFlow() : CImageFlowRidez("Flow", nullptr, 40, nullptr, 6) {}
    int MakeFlowConnection(uint64_t ch, uint32_t type, bool direct, bool fromAlgo) override {
        // Channel, type, direct and fromAlgo in that order: "0 3 1 0" is channel 0 on type 3,
        // direct and not from an algorithm.
        made.push_back(std::to_string(ch) + " " + std::to_string(type) + " " + std::to_string(direct) + " " +
                       std::to_string(fromAlgo));
        return 0;
    }
    std::vector<std::string> made;
};

// Borrows the flow and the two processing objects from the test's stack and owns none of them.
class FlowMsc : public CDSControllerRilo {
public:
    explicit FlowMsc(CImageFlowRidez* flow) : CDSControllerRilo("MSC", nullptr, false, nullptr, 6, false, false) {
        CommonInitialization();
        mImageFlow = flow;
    }
    // Clears the borrowed pointers before the base destructor runs. The pipe test declares its
    // processing objects after the controller, so they are already destroyed by then.
    ~FlowMsc() override {
        mImageFlow = nullptr;
        mBayerProc = nullptr;
        mNoiClrProc = nullptr;
    }
    void Procs(CAlgoControlBayerProc* b, CAlgoControlNoiClrProc* n) { mBayerProc = b, mNoiClrProc = n; }
};

// Turns each recorded call into "op a b", so one comparison checks the calls, their arguments and
// their order.
std::vector<std::string> notes(const CFlowStandin& f) {
    std::vector<std::string> out;
    for (size_t i = 0; i < f.NoteCount(); ++i)
        out.push_back(std::string(f.NoteAt(i).op) + " " + std::to_string(f.NoteAt(i).a) + " " +
                      std::to_string(f.NoteAt(i).b));
    return out;
}

// The component sits above an enable bit: on(12) is 25 and off(12) is 24.
uint32_t on(uint32_t component) { return component << 1 | 1; }
uint32_t off(uint32_t component) { return component << 1; }

// Channel 0 at 120 frames a second on connection 3 with its AF from
// channel 1's statistics; then channel 2 of sensor 356's mode 9 on
// connection 0.
TEST(FlowConfiguration, RatesConnectionAndTheStatisticsOfBothChannels) {
    // The results live out here because the flow, the filters and the probes exist only inside the
    // lambda; whatever is checked later must be copied out before it ends.
    Camera c;
    std::vector<std::string> made;
    std::vector<uint32_t> own, partner, ownOther;
    uint16_t toneRate = 0, aeRate = 0, aeQuarter = 0;
    uint32_t partnerSums = 0;
    int result = -1, missing = -1;
    c.run([&] {
        ConnectionFlow flow;
        FlowMsc msc(&flow);
        CAECorvane ae{"AE", nullptr};
        tonecurve::CToneCurve tone{"Tone", nullptr};
        ProbedFacade s0, s1, s2;
        // Both channels share one AE and one tone-curve filter, so the second configuration
        // overwrites the rates of the first. That is why the rates are read between the two calls.
        for (uint64_t ch : {0, 2}) flow.Ch(ch)->hAE = &ae, flow.Ch(ch)->hToneCurve = &tone;
        msc.RiloChannel(0)->algoFEStat = &s0.facade;
        msc.RiloChannel(1)->algoFEStat = &s1.facade;
        msc.RiloChannel(2)->algoFEStat = &s2.facade;
        sDSCChannelInfo* r = msc.Channel(0);
        // Rates count in 1/256 of a frame a second: 120 is 30720 here, and channel 2's 30 is 7680.
        r->frameRate = 120 * 256;
        r->flowConnection = 3;
        r->flowType = 3;
        // Channel 0 now takes its AF from channel 1, which is never configured itself, so whatever
        // its probe records comes from this call.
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
        // Taken away only after the recorded connections were copied, so the third call can be
        // judged by its result alone.
        flow.Ch(2)->hToneCurve = nullptr;  // without a tone-curve filter: nothing
        missing = msc.FlowConfigurationApply(r2);
        // The filters are declared after the flow and destroyed before it, so the flow must not
        // keep their addresses.
        for (uint64_t ch : {0, 2}) flow.Ch(ch)->hAE = nullptr, flow.Ch(ch)->hToneCurve = nullptr;
    }, 3000000);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(made, (std::vector<std::string>{"0 3 1 0", "2 0 0 0"}));
    // 7680 is half of 15360, so the division rounds to the nearest: 38400 / 15360 is 2.5, cut to
    // 2.
    EXPECT_EQ(toneRate, 2);  // (30720 + 7680) / 15360
    EXPECT_EQ(aeRate, 1);
    EXPECT_EQ(aeQuarter, 4);
    // The same two settings as channel 2, which has no partner: borrowing AF leaves the channel's
    // own list unchanged.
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
    std::vector<std::string> bayer, noiClr, dpc;
    std::vector<uint16_t> gamma;
    uint32_t fallback11 = 0, fallback10 = 0, kept10 = 0, slotModel = 0;
    c.run([&] {
        ConnectionFlow flow;
        FlowMsc msc(&flow);
        CAlgoControlBayerProc b{"Bayer", nullptr};
        CAlgoControlNoiClrProc n{"NoiClr", nullptr};
        CDPCCorvaneSarn staticDpc{"DPC", nullptr};
        // Never handed to the controller, yet expected to hold channel 2's model afterwards, so it
        // must exist before ProcessingPipeInit runs.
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
        // The first words, 7 and 9, tell the two models apart in the checks below.
        const uint32_t m0[4] = {7, 2u << 16, 1u << 16, 2u << 16}, m10[4] = {9, 9, 9, 9};
        std::memcpy(r->noiseModel[0], m0, sizeof m0);
        // Only modes 0 and 10 get a model. Mode 11 stays without one to show the fallback, and
        // mode 10 shows that a model already there is not overwritten.
        std::memcpy(r->noiseModel[10], m10, sizeof m10);
        msc.ProcessingPipeInit(2, 0);
        bayer = notes(b), noiClr = notes(n), dpc = notes(staticDpc);
        // Channel 2's table is copied here because the object holding it goes with the lambda.
        gamma.assign(n.gamma[2], n.gamma[2] + CAlgoControlNoiClrProc::kGammaEntries);
        fallback11 = r->noiseModel[11][0];
        fallback10 = r->noiseModel[10][1];
        kept10 = r->noiseModel[10][0];
        const sNoiseModelSlot* slot = nm.SensorNoiseModelGet(2);
        // A missing slot reads as 0, so it fails the check for 7 instead of crashing the test.
        slotModel = slot ? slot->model[0].words[0] : 0;
    });
    // 64 << 8 | 12 is 16396, expected in all four BLCConfig calls.
    const uint64_t blc = uint64_t{64} << 8 | 12;  // the black level, then format 2's 12 bits
    // Compared as a whole list, so an extra call or a changed order fails as well.
    EXPECT_EQ(bayer, (std::vector<std::string>{
                         "ComponentEnable 0 1", "ComponentEnable 5 1", "ComponentEnable 19 1", "ComponentEnable 9 0",
                         "ComponentEnable 8 0", "BLCConfig 0 " + std::to_string(blc),
                         "BLCConfig 3 " + std::to_string(blc), "BLCConfig 1 " + std::to_string(blc),
                         "BLCConfig 2 " + std::to_string(blc), "RNFEnable 2 1", "RNFBinningModeSet 1 1",
                         "SBSEnable 2 0", "PDAFSensorSet 2 0"}));
    EXPECT_EQ(noiClr, (std::vector<std::string>{"ComponentEnable 12 1", "GammaMemAccess 2 257", "ComponentEnable 16 0",
                                                "ComponentEnable 17 0"}));
    EXPECT_EQ(dpc, (std::vector<std::string>{"LowLightLuxSet 5 1"}));
    // numpy's BT.709 table at 65280 for 1.0.
    ASSERT_EQ(gamma.size(), 257u);
    // Entries 4 and 5 lie on either side of the curve's bend at 0.018. 4/256 is still on the
    // straight part, 4.5 * 4/256 * 65280 = 4590; 5/256 is on the power part and gives 5744, where
    // the straight line would give about 5738.
    for (auto [i, v] : {std::pair<int, int>{0, 0}, {1, 1148}, {4, 4590}, {5, 5744}, {64, 31983}, {128, 46056},
                        {200, 57737}, {256, 65280}})
        EXPECT_EQ(gamma[i], v) << i;
    EXPECT_EQ(fallback11, 7u);  // mode 11 had none: mode 0's
    EXPECT_EQ(kept10, 9u);      // mode 10 had its own
    // Together with kept10 this shows that two words of mode 10's model survived, not just the
    // first.
    EXPECT_EQ(fallback10, 9u);
    // Mode 0's model; the configuration's mode (binned 1 x 1 of an unknown
    // binning type: mode 12) has none and does not replace it.
    EXPECT_EQ(slotModel, 7u);
}

}  // namespace
}  // namespace camtest
