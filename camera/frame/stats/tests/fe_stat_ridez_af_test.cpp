// The frame's AF filter set-up as the statistics block's registers show it
// after the frame is armed: the tuned set-up from a sensor's AF statistics
// record (every field distinct, so a swapped bit or register shows), the
// gain ranges its band-pass filters take, the clips, the Vorlex override,
// the default set-up, and what is left alone without a tuning service or
// under the host's AF control. Expected words follow the record's bits and
// the register fields, worked out by hand.
#include <functional>
#include <utility>
#include <vector>

#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/frame/stats/tests/fe_stat_rig.h"

namespace camtest {
namespace {

constexpr uint64_t kS0 = 0x120000;
constexpr uint32_t kAFTable0 = 12;
using Regs = std::vector<std::pair<uint32_t, uint32_t>>;

// A sensor whose AF statistics record and gain cap the test sets.
struct AfSensor : CSensorTuningParam {
    AfSensor() : CSensorTuningParam("AfSensor", nullptr) { record = Record(); }
    sAfStatsConfig* GetAfStatsConfig() override { return &record; }
    uint32_t MaxGainCap(int, uint32_t* cap) override {
        *cap = capQ8;
        return 0;
    }
    uint32_t IDGet() const override { return 0x603; }
    // Sum modes: horizontal 0 and 2, FIR band-pass a, Bayer-Y b, camera-Y
    // a, sums and valid-pixel counts. Thresholds 0 and 6; filters
    // horizontal b and d, band-pass a, Bayer-Y b, camera-Y a. Band-pass
    // options: 2, 1, 1, 0 in bits 0-5; 1, 3, 0, 1 in 8-13; 1, 2, 1, 3 in
    // 14-19. Ranges k of [1000k, 1000k + 999].
    static sAfStatsConfig Record() {
        sAfStatsConfig c = {};
        c.sumModes = 1u << 0 | 1u << 2 | 1u << 10 | 1u << 13 | 1u << 14 | 1u << 24 | 1u << 26;
        c.thdModes = 1u << 0 | 1u << 6;
        c.filterEnables = 1u << 5 | 1u << 7 | 1u << 12 | 1u << 15 | 1u << 16;
        c.bandPass = 0xF5716;
        c.bayer2Y[0] = 100, c.bayer2Y[1] = -200, c.bayer2Y[2] = 300;
        c.horzClip = 1000, c.camYClip = 2000, c.bayerYClip = 3000;
        c.camYOutput = 1u << 2 | 1u << 7;
        // Output-function bits set and clear in turn, so a neighbour read shows.
        c.bayerYOutput = 1u << 2 | 1u << 4 | 1u << 19 | 1u << 21 | 1u << 23;
        for (uint32_t i = 0; i < sAfStatsConfig::kLut; ++i) c.lut[i] = 1000 + i;
        c.horzCoeff[0] = 11, c.horzCoeff[1] = -12, c.horzCoeff[2] = 13, c.horzCoeff[3] = -14;
        c.horzThreshold = 77;
        for (uint32_t k = 0; k < sAfStatsConfig::kRanges; ++k) {
            sAfStatsGainRange& r = c.ranges[k];
            r.minGain = 1000 * k, r.maxGain = 1000 * k + 999;
            r.horz[0] = static_cast<int16_t>(100 + k), r.horz[7] = static_cast<int16_t>(-100 - k);
            r.vert[0] = static_cast<int16_t>(k + 1), r.vert[1] = static_cast<int16_t>(-1 - k), r.vert[2] = 2;
            r.threshold = 500 + k;
        }
        c.vCoeffB[0] = 21, c.vCoeffB[1] = 22, c.vCoeffB[2] = 23;
        c.vCoeffA[0] = 24, c.vCoeffA[1] = 25;
        return c;
    }
    sAfStatsConfig record;
    uint32_t capQ8 = 0xFFFF;
};

// A frame whose three gains multiply to `gain` (8.8).
void GainSet(sMetaData& m, uint16_t gain) { m.analogGain = gain, m.digitalGain = 256, m.sensorDigitalGain = 256; }

// Per frame: the record changed, one frame armed and measured, then the
// registers, the header's four ranges and its freeze byte read.
struct AfRig {
    Camera c;
    sim::FeStatsBlock& block = c.board.fe_stats();
    uint32_t reg(uint32_t at) { return c.board.isp().reg(kS0 + at); }
    void run(bool tuning, const std::function<void(Rig&, AfSensor&, uint32_t frame)>& frames, uint32_t count) {
        c.run([&] {
            AfSensor sensor;
            CNoiseModel* noise = noiseModel ? new CNoiseModel("NoiseModel", nullptr, 6) : nullptr;
            if (noise) noise->SensorNoiseModelSet(0, sensor.IDGet(), noiseModel, 0, false);
            CTuningParamService* service = tuning ? new CTuningParamService("tuning", nullptr) : nullptr;
            if (service) service->TuningParamRegister(0, &sensor);
            Rig r;
            r.StartWithOneAwbWindow();
            for (uint32_t i = 0; i < count; ++i) {
                frames(r, sensor, i);
                r.frame(nullptr);
                block.frame(0, 0, Uniform());
                r.settle();
                after(r, i);
            }
            r.f->Stop();
            r.settle();
            delete service;
            delete noise;
        });
    }
    std::function<void(Rig&, uint32_t)> after = [](Rig&, uint32_t) {};
    const sSensorNoiseModel* noiseModel = nullptr;  // the sensor's, in the noise service
    static std::vector<uint32_t> Ranges(const Rig& r) {
        std::vector<uint32_t> v;
        for (uint32_t k = 0; k < 5; ++k) v.push_back(r.f->Hdr().u8(stathdr::kAFFilterRanges + k));
        return v;
    }
};

void ExpectRegs(AfRig& a, const Regs& want, const char* what) {
    for (const auto& [at, v] : want) EXPECT_EQ(a.reg(at), v) << what << " at 0x" << std::hex << at;
}

// Gain 2500: ranges 2, 3, 4, 5; clip mode 1 takes the record's clips.
TEST(FEStatRidezAF, TheTunedSetUpFollowsTheSensorsRecord) {
    AfRig a;
    std::vector<uint32_t> ranges;
    Regs lut;
    a.after = [&](Rig& r, uint32_t) { ranges = AfRig::Ranges(r); };
    a.run(
        true,
        [](Rig& r, AfSensor&, uint32_t) {
            r.next.stat.afStatsRequest = 1;
            r.next.stat.afClipMode = 1;
            GainSet(r.next, 2500);
        },
        1);
    const Regs want = {
        {0x20050, 0x100},  // AF input 1
        {0x20490, 0x05006405},
        {0x204CC, 0x05006405},  // windows 0 and 15: sum modes, sums, counts
        {0x20834, 0x01006405},  // tiles: horizontal 0, 2; band-pass c, Bayer-Y b, camera-Y a; count
        {0x20558, 0x41},        // threshold modes a and f
        {0x2055C, 0x190A0},     // filter switches
        {0x205BC, 0xF5716},     // band-pass options, three setters
        {0x206C0, 0x1706},      // camera-Y band-pass options (not overwritten by an A group)
        {0x205AC, 100},
        {0x205B0, 0xFF38},
        {0x205B4, 300},
        {0x2081C, 1000},
        {0x20820, 1000},
        {0x20824, 1000},
        {0x20828, 1000},
        {0x2082C, 2000},
        {0x20830, 3000},
        {0x20744, 0x84},      // camera-Y output functions 2 and 7
        {0x20748, 0x280014},  // Bayer-Y 4, 21; FIR band-pass 2, 19
        {0x20560, 0},         // look-up table on
        {0x2056C, 11},
        {0x20570, 0xFFF4},
        {0x20578, 0xFFF2},
        {0x205A8, 0xFFF2},  // horizontal taps, four times
        {0x2074C, 77},
        {0x20758, 77},
        // Bayer-Y band-pass filters 0-3 on ranges 2-5; camera-Y 0 and 1 on 2 and 3.
        {0x205C0, 102},
        {0x205DC, 0xFF9A},
        {0x205E0, 3},
        {0x205E4, 0xFFFD},
        {0x205E8, 2},
        {0x205EC, 103},
        {0x2060C, 4},
        {0x20618, 104},
        {0x20644, 105},
        {0x20664, 6},
        {0x206C4, 102},
        {0x206E4, 3},
        {0x206F0, 103},
        {0x20710, 4},
        {0x2075C, 502},
        {0x20760, 503},
        {0x20764, 504},
        {0x20768, 505},
        {0x2076C, 502},
        {0x20770, 503},
        // Vertical IIR B and A groups of every filter.
        {0x20670, 21},
        {0x20678, 23},
        {0x2067C, 24},
        {0x20680, 25},
        {0x206B4, 23},
        {0x206B8, 24},
        {0x206BC, 25},
        {0x2071C, 21},
        {0x20728, 24},
        {0x20730, 21},
        {0x2073C, 24},
        {0x20740, 25},
        // The noise filter: AF selection, on with its options, weights, clips, dot table.
        {0x205B8, 2},
        {0x22C30, 0x1E},
        {0x22C3C, 0},
        {0x22DAC, 0},
        {0x22DB0, 0},
        {0x22DB4, 0},
        {0x22DB8, 4095},
    };
    ExpectRegs(a, want, "tuned");
    // The noise filter's 5 x 5 weights, each tap flagged in bit 31; the dot
    // table 8, 8, 9, 9, 9, 9, 10 ... 16; no noise model: deviations 0.
    const uint32_t weights[25] = {1, 2, 2, 2, 1, 2, 4, 5, 4, 2, 2, 5, 0, 5, 2, 2, 4, 5, 4, 2, 1, 2, 2, 2, 1};
    const uint32_t dots[33] = {8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12,
                               12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15, 16, 16, 16};
    Regs vnf;
    for (uint32_t i = 0; i < 25; ++i) vnf.push_back({0x22D48 + 4 * i, 0x80000000u | weights[i]});
    for (uint32_t i = 0; i < 33; ++i) vnf.push_back({0x22CC4 + 4 * i, dots[i]}), vnf.push_back({0x22C40 + 4 * i, 0});
    ExpectRegs(a, vnf, "tuned noise filter");
    auto& ports = a.c.board.table_ports();
    EXPECT_EQ(ports.entry(0, kAFTable0, 0, 0), 1000u);
    EXPECT_EQ(ports.entry(0, kAFTable0, 0, 256), 1256u);
    EXPECT_EQ(ranges, (std::vector<uint32_t>{2, 3, 4, 5, 0}));
}

// The first range holding the frame gain (limited to the larger of the
// sensor's and the frame's caps), the next three at most 7; no range
// holding it gives 0 (the header's reset index).
TEST(FEStatRidezAF, BandPassFiltersTakeTheGainsRangeAndTheThreeAfter) {
    struct Case {
        const char* name;
        uint16_t gain;
        uint32_t sensorCap;
        uint16_t frameCap;
        std::vector<uint32_t> want;
    };
    const std::vector<Case> cases = {
        {"range 0", 500, 0xFFFF, 0, {0, 1, 2, 3}},
        {"k0 = 6", 6500, 0xFFFF, 0, {6, 7, 7, 7}},
        {"k0 = 7", 7999, 0xFFFF, 0, {7, 7, 7, 7}},
        {"no range holds it", 9000, 0xFFFF, 0, {0, 1, 2, 3}},
        {"the sensor's cap", 9000, 3000, 2000, {3, 4, 5, 6}},
        {"the frame's larger cap", 9000, 3000, 5000, {5, 6, 7, 7}},
    };
    AfRig a;
    std::vector<std::vector<uint32_t>> got, thresholds;
    a.after = [&](Rig& r, uint32_t) {
        std::vector<uint32_t> v = AfRig::Ranges(r);
        got.emplace_back(v.begin(), v.begin() + 4);
        thresholds.push_back({a.reg(0x2075C), a.reg(0x20768), a.reg(0x2076C), a.reg(0x20770)});
    };
    a.run(
        true,
        [&](Rig& r, AfSensor& s, uint32_t i) {
            r.next.stat.afStatsRequest = 1;
            GainSet(r.next, cases[i].gain);
            r.next.stat.gainCap = cases[i].frameCap;
            s.capQ8 = cases[i].sensorCap;
        },
        static_cast<uint32_t>(cases.size()));
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::vector<uint32_t>& k = cases[i].want;
        EXPECT_EQ(got[i], k) << cases[i].name;
        EXPECT_EQ(thresholds[i], (std::vector<uint32_t>{500 + k[0], 500 + k[3], 500 + k[0], 500 + k[1]}))
            << cases[i].name;
    }
}

// The record's clips only in clip mode 1 without the override; otherwise
// 0xFF9C in all six registers.
TEST(FEStatRidezAF, ClipsFollowTheClipModeAndItsOverride) {
    struct Case {
        const char* name;
        uint8_t mode, override;
        bool tuned;
    };
    const std::vector<Case> cases = {
        {"mode 0", 0, 0, false}, {"mode 1", 1, 0, true}, {"mode 1 overridden", 1, 1, false}, {"mode 2", 2, 0, false}};
    AfRig a;
    std::vector<std::vector<uint32_t>> got;
    a.after = [&](Rig&, uint32_t) {
        got.push_back({a.reg(0x2081C), a.reg(0x20820), a.reg(0x20824), a.reg(0x20828), a.reg(0x2082C), a.reg(0x20830)});
    };
    a.run(
        true,
        [&](Rig& r, AfSensor&, uint32_t i) {
            r.next.stat.afStatsRequest = 1;
            r.next.stat.afClipMode = cases[i].mode;
            r.next.stat.afClipOverride = cases[i].override;
        },
        static_cast<uint32_t>(cases.size()));
    ASSERT_EQ(got.size(), cases.size());
    const std::vector<uint32_t> tuned = {1000, 1000, 1000, 1000, 2000, 3000}, off(6, 0xFF9C);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].tuned ? tuned : off) << cases[i].name;
}

// A tuned frame with the Vorlex flag: band-pass filters 0 and 1 pass the
// plain luma (all eight taps rewritten) with threshold 0; filters 2 and 3
// and camera-Y keep their ranges. Then a default frame: the sums and
// counts on, the Bayer-Y sum modes off, fixed modes and switches (the
// others kept), the Bayer-Y clip off, both Bayer-Y output functions off,
// filters 2 and 3 fixed, the header's ranges cleared; the horizontal and
// camera-Y clips, the camera-Y output functions and filters 0 and 1 kept.
TEST(FEStatRidezAF, VorlexThenTheDefaultSetUp) {
    AfRig a;
    std::vector<std::vector<uint32_t>> ranges;
    Regs vorlex;
    const std::vector<uint32_t> vorlexAt = {0x205C0, 0x205DC, 0x205E0, 0x205E4, 0x205E8, 0x205EC, 0x20608,
                                            0x2060C, 0x20610, 0x2075C, 0x20760, 0x20618, 0x20764, 0x206C4};
    a.after = [&](Rig& r, uint32_t i) {
        ranges.push_back(AfRig::Ranges(r));
        if (i == 0)
            for (uint32_t at : vorlexAt) vorlex.push_back({at, a.reg(at)});
    };
    a.run(
        true,
        [](Rig& r, AfSensor&, uint32_t i) {
            r.next.stat.afStatsRequest = i == 0;
            r.next.stat.vorlex = 1;
            r.next.stat.afClipMode = 1;
            GainSet(r.next, 2500);
        },
        2);
    EXPECT_EQ(vorlex, (Regs{{0x205C0, 8192},
                            {0x205DC, 0},
                            {0x205E0, 0},
                            {0x205E4, 1},
                            {0x205E8, 0},
                            {0x205EC, 8192},
                            {0x20608, 0},
                            {0x2060C, 0},
                            {0x20610, 1},
                            {0x2075C, 0},
                            {0x20760, 0},
                            {0x20618, 104},
                            {0x20764, 504},
                            {0x206C4, 102}}));
    const Regs want = {
        {0x20050, 0x100},   {0x20490, 0x0F004405}, {0x204CC, 0x0F004405}, {0x20558, 0x45}, {0x2055C, 0x1F0A0},
        {0x205BC, 0x20930}, {0x205AC, 100},        {0x205B0, 0xFF38},     {0x205B4, 300},  {0x20830, 0xFF9C},
        {0x2081C, 1000},    {0x2082C, 2000},       {0x20748, 0},          {0x20744, 0x84}, {0x20560, 0},
        {0x20618, 0},       {0x2061C, 0xE000},     {0x20634, 0},          {0x20638, 1},    {0x2063C, 2},
        {0x20640, 1},       {0x20644, 16384},      {0x20648, 8192},       {0x20660, 0},    {0x20664, 1},
        {0x20668, 0},       {0x2066C, 7},          {0x20764, 0},          {0x20768, 0},    {0x205C0, 8192},
        {0x205E4, 1},
    };
    ExpectRegs(a, want, "default after Vorlex");
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], (std::vector<uint32_t>{2, 3, 4, 5, 0}));
    EXPECT_EQ(ranges[1], (std::vector<uint32_t>{0, 0, 0, 0, 0}));
}

// Without a tuning service the tuned set-up programs the noise filter and
// the AF input, the default one only the input; a frame under the host's
// AF control leaves the AF filters alone.
TEST(FEStatRidezAF, WithoutTuningOrUnderHostAFControlLittleOrNothingIsWritten) {
    struct Case {
        const char* name;
        bool tuning;
        uint8_t request, control;
        Regs want;
    };
    const std::vector<Case> cases = {
        {"tuned, no tuning service", false, 1, 0, {{0x20050, 0x100}, {0x22C30, 0x1E}, {0x22D44, 16}, {0x20558, 0}}},
        {"default, no tuning service", false, 0, 0, {{0x20050, 0x100}, {0x22C30, 1}, {0x20558, 0}}},
        {"host AF control", true, 1, 1, {{0x20050, 0}, {0x22C30, 1}, {0x20558, 0}, {0x20490, 0}}},
    };
    for (const Case& k : cases) {
        AfRig a;
        a.run(
            k.tuning,
            [&](Rig& r, AfSensor&, uint32_t) {
                r.next.stat.afStatsRequest = k.request;
                r.next.stat.afControl = k.control;
            },
            1);
        ExpectRegs(a, k.want, k.name);
    }
}

// The deviations table: the noise model's deviation for the sensor at 0,
// 32 .. 1024 and the frame gain, in 16ths.
TEST(FEStatRidezAF, NoiseDeviationsComeFromTheNoiseModelInSixteenths) {
    const sSensorNoiseModel model = {{0, 4u << 16, 2u << 16, 3u << 16}};
    uint16_t levels[33];
    uint32_t curve[33] = {};
    for (uint32_t i = 0; i < 33; ++i) levels[i] = static_cast<uint16_t>(32 * i);
    computeNoiseModelCurve(&model, 512, 0, levels, 33, curve);
    AfRig a;
    a.noiseModel = &model;
    std::vector<uint32_t> lut, want;
    a.after = [&](Rig&, uint32_t) {
        for (uint32_t i = 0; i < 33; ++i) lut.push_back(a.reg(0x22C40 + 4 * i));
    };
    a.run(
        true, [](Rig& r, AfSensor&, uint32_t) { r.next.stat.afStatsRequest = 1, GainSet(r.next, 512); }, 1);
    for (uint32_t v : curve) want.push_back(v / 16);
    EXPECT_EQ(lut, want);
    EXPECT_NE(want.front(), want.back());
    EXPECT_LT(want.back(), 4096u);
}

}  // namespace
}  // namespace camtest
