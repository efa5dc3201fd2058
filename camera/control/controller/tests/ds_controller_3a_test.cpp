// The 3A filters' defaults as the stream controller gives them from the
// channel's tuning object and hardware record, the tone curve's switch and
// its hold, and the control loop's colour calibration of the channels a
// white-balance filter balances together.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "camera/control/controller/ds_controller_base.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// Answers the hardware (26) and sensor information (27) queries from the
// records a test gives.
class HwIC : public CICBase {
public:
    explicit HwIC(uint64_t ch) : CICBase("HwIC", nullptr, 40, ch, 1, 14) {}
    int Run() override { return 0; }
    int Cmd(sCIOObjectCmd* cmd, int) override {
        const int32_t type = cmd->msg.CmdType();
        uint64_t p = 0;
        std::memcpy(&p, cmd->msg.body + sCICCommand::kArgsAt, sizeof p);
        auto* out = reinterpret_cast<uint8_t*>(p);
        if (type == 26 && out) std::memcpy(out, hw, sizeof hw);
        if (type == 27 && out) std::memcpy(out + 4, &clock, sizeof clock);
        return type == 26 ? hwResult : 0;
    }
    uint8_t hw[256] = {};
    uint32_t clock = 0;
    int hwResult = 0;
};

// A tuning object whose tables a test chooses.
class Tuning : public CSensorTuningParam {
public:
    Tuning() : CSensorTuningParam("Tuning", nullptr) {}
    const sTuningBlock* LuxCalcParams() override { return lux ? &block : nullptr; }
    const sTuningBlock* FlickerParameters() override { return flicker ? &block : nullptr; }
    const sTuningBlock* LSCModulationTable() override { return lscTable ? &block : nullptr; }
    const sToneCurveLuxTables* ToneCurveLuxAdapationTable() override { return toneTables ? &tone : nullptr; }
    const sToneCurveLuxBiases* ToneCurveLuxAdaptationTableBias() override { return &toneBias; }
    int32_t ExposureLimit(int32_t* low, int32_t* high) override {
        if (!limits) return -1;
        *low = 2 * 256, *high = 3 * 256;
        return 0;
    }
    bool lux = true, flicker = false, lscTable = true, toneTables = true, limits = false;
    sTuningBlock block = {};
    sToneCurveLuxTables tone = {};
    sToneCurveLuxBiases toneBias = {};
};

class Msc3A : public CDSControllerBase {
public:
    explicit Msc3A(CImageFlowRidez* flow) : CDSControllerBase("MSC", nullptr, false, nullptr, 6, false, false) {
        CommonInitialization();
        mImageFlow = flow;
        for (uint64_t ch = 0; ch < 6; ++ch) Channel(ch)->hIC = ics[ch] = new HwIC(ch);
    }
    ~Msc3A() override {
        mImageFlow = nullptr;
        for (HwIC* ic : ics) delete ic;
    }
    int Reset() override { return 0; }
    int Resume() override { return 0; }
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ChannelSetup(uint64_t) override { return 0; }
    int ChannelTearDown(uint64_t) override { return 0; }
    int ChannelStart(uint64_t) override { return 0; }
    int ChannelStop(uint64_t, bool) override { return 0; }
    HwIC* ics[6] = {};
};

// One flow with channel 0's 3A filters, a tuning object on channel 0, the
// controller over them.
struct Rig {
    CImageFlowRidez flow{"Flow", nullptr, 40, nullptr, 6};
    CTuningParamService service{"tuning", nullptr};
    Tuning tuning;
    CAECorvane ae{"AE", nullptr};
    CAWBCorvane awb{"AWB", nullptr};
    lscf::CLSC2 lsc{"LSC", nullptr, 40, 0};
    tonecurve::CToneCurve tone{"Tone", nullptr};
    CAFCorvane af{"AF", nullptr};
    Msc3A msc{&flow};
    Rig() {
        sImageFlowChDescr* d = flow.Ch(0);
        d->hAE = &ae;
        d->hAWB = &awb;
        d->hLSC = &lsc;
        d->hToneCurve = &tone;
        d->hAF = &af;
        service.TuningParamRegister(0, &tuning);
    }
    ~Rig() {
        sImageFlowChDescr* d = flow.Ch(0);
        d->hAE = nullptr;
        d->hAWB = nullptr;
        d->hLSC = nullptr;
        d->hToneCurve = nullptr;
        d->hAF = nullptr;
        service.TuningParamUnregister(0);
    }
};

template <typename F>
std::vector<std::string> notes(const F& f) {
    std::vector<std::string> out;
    for (size_t i = 0; i < f.NoteCount(); ++i) {
        const auto& n = f.NoteAt(i);
        out.push_back(std::string(n.op) + " " + std::to_string(n.a) + " " + std::to_string(n.b));
    }
    return out;
}

uint64_t four(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a | b << 16 | c << 32 | d << 48; }
std::string fourText(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return std::to_string(four(a, b, c, d)); }

TEST(Defaults3A, AEAFLSCAndToneCurveFromTheTuningObject) {
    Camera c;
    std::vector<std::string> ae;
    bool afTable = false;
    // The lens shading's switch, its adaptive engine's and the table's read-back ends.
    struct LscSeen {
        bool on = false, als = true;
        unsigned ends = 0;
    } lsc, lscNoTable;
    auto seen = [](lscf::CLSC2& f) {
        LscSeen s;
        f.LensShadingEnableGet(&s.on);
        f.ALSEnableGet(&s.als);
        f.PropertyRead(lscf::kPropEnds, &s.ends);
        return s;
    };
    size_t aeWithoutTuning = 0;
    sDSCRect window = {};
    uint8_t windowOn = 0;
    // Tables 0-3 of one point each (y = 10 i + 1), table 4 empty; table 2's
    // bias word: type 3, value 5.
    tonecurve::sToneCurveLuxAdapationTable got[5] = {}, untouched = {}, driverOwn4 = {}, driverOwn0 = {};
    tonecurve::sToneCurveLuxAdapationTableBias bias2 = {};
    std::vector<float> range, defaultRange;  // the HDR search's targets at 0 and 2000 lux
    c.run([&] {
        Rig r;
        r.tone.LuxAdaptationTableGet(4, &driverOwn4, nullptr);
        r.tone.LuxAdaptationTableGet(0, &driverOwn0, nullptr);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint16_t t[9] = {1, 100, 0, 0, 0, 0, 0, 0, 0};
            const int16_t y = static_cast<int16_t>(10 * i + 1);
            std::memcpy(r.tuning.tone.table[i], t, sizeof t);
            std::memcpy(r.tuning.tone.table[i] + 18, &y, 2);
        }
        r.tuning.toneBias.bias[2] = 3u << 16 | 5;
        r.tuning.limits = true;
        const uint32_t table[8] = {2, 128, 100, 20, 0, 256, 128, 0};
        std::memcpy(r.tuning.block.words, table, sizeof table);
        r.msc.DefaultSetupAE(0);
        r.msc.DefaultSetupLSC(0);
        r.msc.DefaultSetupToneCurve(0);
        r.msc.DefaultSetupAF(0);
        ae = notes(r.ae);
        lsc = seen(r.lsc);
        for (uint32_t i = 0; i < 5; ++i) r.tone.LuxAdaptationTableGet(i, &got[i], i == 2 ? &bias2 : nullptr);
        range = {r.tone.RatioSearch().LuxTarget(0), r.tone.RatioSearch().LuxTarget(2000)};
        // The tuning's 64-byte block fills the table's first eight entries;
        // the last three stay the built-in ones, not the next block's bytes.
        const af::sFocusPeakTrackingSpeedTable* speeds = r.af.Core(0)->PeakTrackingSpeedTable();
        const af::sFocusPeakTrackingSpeedTable& builtIn = af::DefaultPeakTrackingSpeedTable();
        afTable = speeds && std::memcmp(speeds, r.tuning.PeakTrackingSpeedTable(), sizeof(sTuningBlock)) == 0 &&
                  std::memcmp(&speeds->entry[8], &builtIn.entry[8], 3 * sizeof builtIn.entry[0]) == 0;
        window = r.msc.Channel(0)->afWindow[0];
        windowOn = r.msc.Channel(0)->afWindowEnable[0];
        Rig n;
        n.tuning.lscTable = false;
        n.tuning.toneTables = false;
        std::memcpy(n.tuning.tone.table[0], r.tuning.tone.table[0], sizeof n.tuning.tone.table[0]);
        n.msc.DefaultSetupLSC(0);
        n.msc.DefaultSetupToneCurve(0);
        lscNoTable = seen(n.lsc);
        n.tone.LuxAdaptationTableGet(0, &untouched, nullptr);
        defaultRange = {n.tone.RatioSearch().LuxTarget(0), n.tone.RatioSearch().LuxTarget(2000)};
        n.service.TuningParamUnregister(0);
        n.msc.DefaultSetupAE(0);
        aeWithoutTuning = n.ae.NoteCount();
    });
    EXPECT_EQ(ae, (std::vector<std::string>{"StabilityToUnstableSet 0 8", "EVMinusMinMaxSet 2083 7692",
                                            "ConvergenceSpeedSet 128 128", "LuxCalcParamsSet 0 0"}));
    EXPECT_TRUE(lsc.on);
    EXPECT_FALSE(lsc.als);
    EXPECT_EQ(lsc.ends, 100u << 16 | 20u);  // the tuning's table
    EXPECT_TRUE(lscNoTable.on);
    EXPECT_FALSE(lscNoTable.als);
    EXPECT_EQ(lscNoTable.ends, 110u << 16);  // the filter's own
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].count, 1u) << i;
        EXPECT_EQ(got[i].x[0], 100u) << i;
        EXPECT_EQ(got[i].y[0], static_cast<int16_t>(10 * i + 1)) << i;
    }
    EXPECT_EQ(memcmp(&got[4], &driverOwn4, sizeof got[4]), 0);  // an empty tuning table is not sent
    EXPECT_EQ(bias2.type, 3);
    EXPECT_EQ(bias2.value, 5);
    EXPECT_EQ(memcmp(&untouched, &driverOwn0, sizeof untouched), 0);  // without the tables nothing is sent
    EXPECT_EQ(range, (std::vector<float>{2.0f, 3.0f}));               // the tuning's exposure limits
    EXPECT_EQ(defaultRange, (std::vector<float>{1.0f, 8.0f}));        // without them the search keeps its own
    EXPECT_EQ(aeWithoutTuning, 0u);
    EXPECT_TRUE(afTable);  // the tuning's peak-tracking speeds reach the channel's core
    EXPECT_EQ(window.x, 50u);
    EXPECT_EQ(window.width, 900u);
    EXPECT_EQ(windowOn, 1);
}

// The absolute-calibration byte set gives unity biases; sensor 1556 gets
// its AWB property; the flash defaults always.
TEST(Defaults3A, AWBBiasesFollowTheHardwareRecord) {
    Camera c;
    std::vector<std::string> valid, words;
    c.run([&] {
        for (bool absByte : {true, false}) {
            Rig r;
            uint8_t* hw = r.msc.ics[0]->hw;
            const uint16_t w[4] = {0x1111, 0x2222, 0x3333, 0x4444};
            std::memcpy(hw + 32, w, sizeof w);
            hw[24] = absByte;
            const uint32_t sensor = absByte ? 1556 : 7;
            std::memcpy(hw + 28, &sensor, sizeof sensor);
            r.msc.DefaultSetupAWB(0);
            (absByte ? valid : words) = notes(r.awb);
        }
    });
    EXPECT_EQ(valid, (std::vector<std::string>{"SensorCalBiasSet 0 " + fourText(0x4000, 0x4000, 0x4000, 0x4000),
                                               "PropertyWrite 1028 1", "PreflashRunCntSet 1 1",
                                               "GainsUnderFlashSet 6816 6464"}));
    EXPECT_EQ(words, (std::vector<std::string>{"SensorCalBiasSet 0 " + fourText(0x1111, 0x2222, 0x3333, 0x4444),
                                               "PreflashRunCntSet 1 1", "GainsUnderFlashSet 6816 6464"}));
}

TEST(Defaults3A, ToneCurveFollowsItsSwitchUnlessHeld) {
    Camera c;
    std::vector<bool> free, held;
    uint8_t heldEnable = 0;
    c.run([&] {
        Rig r;
        r.msc.ToneCurveEnable(0, true);
        free.push_back(r.tone.UpdateSuspended());
        r.msc.ToneCurveEnable(0, false);
        free.push_back(r.tone.UpdateSuspended());
        Rig h;
        h.msc.Channel(0)->toneCurveHold = 1;
        h.msc.ToneCurveEnable(0, true);
        held.push_back(h.tone.UpdateSuspended());
        heldEnable = h.msc.Channel(0)->toneCurveEnable;
    });
    EXPECT_EQ(free, (std::vector<bool>{false, true}));
    EXPECT_EQ(held, std::vector<bool>{true});  // the filter starts suspended
    EXPECT_EQ(heldEnable, 1);
}

// The host's tone-curve block: 0xC300 and 0xC301 are the switch, 0xC302
// and 0xC303 the five shape parameters (read back as set), 0xC304 and
// 0xC305 suspend and resume and keep the flag, except while the hold
// property keeps the curve of a started local tone map.
TEST(Defaults3A, TheToneCurveRowsSwitchSuspendAndShapeTheFilter) {
    Camera c;
    std::vector<bool> suspended;
    std::vector<int16_t> params(5);
    std::vector<uint8_t> flags;
    c.run([&] {
        Rig r;
        sDSCChannelInfo* info = r.msc.Channel(0);
        auto send = [&](uint16_t id, std::vector<int16_t> words = {}) {
            std::vector<uint8_t> m(12 + 2 * (words.size() > 5 ? words.size() : 5), 0);
            std::memcpy(&m[4], &id, 2);
            if (!words.empty()) std::memcpy(&m[12], words.data(), 2 * words.size());
            uint32_t reply = 0;
            uint16_t status = 0;
            EXPECT_EQ(r.msc.ChannelCommand(m.data(), static_cast<uint32_t>(m.size()), reply, status, false), 0) << id;
            return m;
        };
        send(0xC300);
        suspended.push_back(r.tone.UpdateSuspended());
        send(0xC301);
        suspended.push_back(r.tone.UpdateSuspended());
        send(0xC302, {4, 80, 128, 260, 64});
        const std::vector<uint8_t> got = send(0xC303);
        std::memcpy(params.data(), &got[12], 10);
        send(0xC305);
        suspended.push_back(r.tone.UpdateSuspended());
        flags.push_back(info->toneCurveSuspended);
        send(0xC304);
        suspended.push_back(r.tone.UpdateSuspended());
        flags.push_back(info->toneCurveSuspended);
        info->toneCurveHold = info->ltmStarted = 1;
        send(0xC305);
        suspended.push_back(r.tone.UpdateSuspended());
        flags.push_back(info->toneCurveSuspended);
        info->ltmStarted = 0;
        send(0xC305);
        suspended.push_back(r.tone.UpdateSuspended());
        flags.push_back(info->toneCurveSuspended);
    });
    EXPECT_EQ(suspended, (std::vector<bool>{false, true, false, true, true, false}));
    EXPECT_EQ(params, (std::vector<int16_t>{4, 80, 128, 260, 64}));
    EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1, 1, 0}));
}

// 0xC306-0xC308 reach the HDR-ratio search with their 8.8 value from byte
// 12: the clip score's smoothing, the highlight target (both held at 1.0)
// and the manual ratio the next search starts from.
TEST(Defaults3A, TheHdrRatioRowsSetTheSearch) {
    Camera c;
    enum Field { kAlpha, kTarget, kReset };
    struct Case {
        uint16_t id;
        uint32_t value;
        Field field;
        float want;
    };
    const Case cases[] = {{0xC306, 64, kAlpha, 0.25f},
                          {0xC306, 1024, kAlpha, 1.0f},
                          {0xC307, 192, kTarget, 0.75f},
                          {0xC307, 300, kTarget, 1.0f},
                          {0xC308, 640, kReset, 2.5f}};
    std::vector<float> got;
    c.run([&] {
        Rig r;
        for (const Case& k : cases) {
            std::vector<uint8_t> m(16, 0);
            std::memcpy(&m[4], &k.id, 2);
            std::memcpy(&m[12], &k.value, 4);
            uint32_t reply = 0;
            uint16_t status = 0;
            EXPECT_EQ(r.msc.ChannelCommand(m.data(), 16, reply, status, false), 0) << k.id;
            const CAEHdrExposureRatio& h = r.tone.RatioSearch();
            got.push_back(k.field == kAlpha    ? h.Scores().alpha
                          : k.field == kTarget ? h.Scores().target
                                               : h.ResetValue());
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], cases[i].want) << i;
}

// The control loop gives the sensor's clock, then the biases of every
// channel the filter balances that takes part in colour calibration, and
// each one's ideal data (zeros where it has none).
TEST(ControlLoop, ColourCalibrationOfTheChannelsBalancedTogether) {
    Camera c;
    std::vector<std::string> awb;
    int result = -2, failed = -2;
    c.run([&] {
        Rig r;
        CAWBCorvane group{"AWBBRGB0", nullptr, CAWBCorvane::kDefaultPriority, 4};  // channels 0, 1 and 4
        r.flow.Ch(0)->hAWB = &group;
        for (uint64_t ch : {0, 1, 4}) {
            sDSCChannelInfo* x = r.msc.Channel(ch);
            x->colorCalChannel = ch != 4;
            x->idealColorCal.valid = ch == 0;
            for (uint16_t& v : x->idealColorCal.v) v = 0x2000;
            uint8_t* hw = r.msc.ics[ch]->hw;
            const uint16_t w[4] = {0x1000, 0x2000, 0, 0x3000};
            std::memcpy(hw + 32, w, sizeof w);
            hw[24] = 1;
        }
        r.msc.Channel(0)->sensorId = 7;
        r.msc.ics[0]->clock = 24000000;
        result = r.msc.ControlLoopInit(0, 0);
        awb = notes(group);
        r.msc.ics[0]->hwResult = -1;
        failed = r.msc.ControlLoopInit(0, 0);
        r.flow.Ch(0)->hAWB = &r.awb;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(awb, (std::vector<std::string>{
                       "SensorClockFreqSet 0 24000000",
                       "SensorCalBiasSet 0 " + fourText(0x2000, 0x4000, 0x4000, 0x6000),  // a zero word: 1.0
                       "SensorCalBiasSet 1 " + fourText(0x4000, 0x4000, 0x4000, 0x4000),  // no ideal data: 1.0
                       "SensorCalIdealChannelSet 0 " + fourText(0x2000, 0x2000, 0x2000, 0x2000),
                       "SensorCalIdealChannelSet 1 0", "SensorCalIdealChannelSet 4 0"}));
}

}  // namespace
}  // namespace camtest
