// The defect-pixel parameter filter: the static table's bound, the control
// word, the threshold curves, the kernels' blend weight, pattern form,
// orientation and white-balance scaling, as the settings of a frame.
#include "camera/algorithms/dpc/dpc_filter.h"
#include <gtest/gtest.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/engine/driver/Ridez/raw_scale_drv.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/pipe.h"
#include "framework/tests/rig.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using dpc::sOutput;

constexpr uint32_t kLinearKnees[dpc::kKnees] = {0, 256u << 16, 512u << 16, 768u << 16, 1024u << 16};

struct Frame {
    uint16_t gain[4] = {256, 256, 256, 256};
    uint16_t lux = 100;
    uint16_t wb[4] = {256, 256, 256, 256};
    uint8_t pattern = 0;
    uint32_t firstPixel = 1, frame = 41;
    std::vector<uint8_t> record() const {
        std::vector<uint8_t> r(dpc::kFrameBytes);
        memcpy(&r[16388], &lux, 2);
        memcpy(&r[16408], gain, sizeof gain);
        memcpy(&r[16416], &frame, 4);
        memcpy(&r[16424], wb, sizeof wb);
        r[16435] = pattern;
        memcpy(&r[16444], &firstPixel, 4);
        return r;
    }
};

class DpcFilterTest : public ::testing::Test {
protected:
    // A frame's settings from a filter holding `entries` defects.
    sOutput settings(const Frame& f, uint32_t entries = 0, uint8_t mode = 0, bool property = false) {
        sOutput out{};
        fwtest::Rig rig;
        rig.run([&] {
            CDPCCorvaneSarn d("DPC", nullptr, 60, 0);
            std::vector<uint32_t> table(entries);
            for (uint32_t i = 0; i < entries; ++i) table[i] = 0x100000 + i;
            d.StaticDefectsTableSet(table.data(), entries * 4);
            if (property) d.PropertyWrite(CDPCCorvane::kProperty1152, 1);
            const std::vector<uint8_t> r = f.record();
            rc = d.FrameSettings(r.data(), r.size(), kLinearKnees, mode, mode, &out);
        });
        return out;
    }
    int rc = -9;
};

// The list holds 513 entries: a table of 513 is copied whole, the
// sensor's 600-entry form refused with a line and the table before kept;
// the control word says whether defects are listed, property 1152 clears
// its bits 1-5.
TEST_F(DpcFilterTest, StaticTableBoundAndControlWord) {
    std::string printed;
    uint32_t kept = 0, refusedCount = 0;
    int refused = 0;
    {
        fwtest::Rig rig;
        rig.run([&] {
            CDPCCorvaneSarn d("DPC", nullptr);
            std::vector<uint32_t> t(600, 7);
            EXPECT_EQ(d.StaticDefectsTableSet(t.data(), 10 * 4), 0);
            fwtest::gPrinted.clear();
            refused = d.StaticDefectsTableSet(t.data(), 600 * 4);
            printed = fwtest::gPrinted;
            refusedCount = d.DefectCount();
            EXPECT_EQ(d.StaticDefectsTableSet(t.data(), 513 * 4), 0);
            kept = d.DefectCount();
        });
    }
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(refusedCount, 10u);
    EXPECT_NE(printed.find("DPC: static defect table of 600 entries refused (the list holds 513)"), std::string::npos);
    EXPECT_EQ(kept, 513u);
    const Frame f;
    const sOutput full = settings(f, 513);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(full.s.entries, 513u);
    EXPECT_EQ(full.list[512], 0x100000u + 512);
    EXPECT_EQ(full.s.control, 0x2157eu);
    EXPECT_EQ(full.s.frame, 42u);
    EXPECT_EQ(settings(f, 0).s.control, 0x21578u);
    EXPECT_EQ(settings(f, 3, 0, true).s.control, 0x21540u);
    const sOutput c = settings(f);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(c.s.shift[k] << 8 | c.s.weight[k], 0x0507) << k;
    EXPECT_EQ(c.s.mask[0] & c.s.mask[7], 0xFF);
    fwtest::Rig shortRig;
    shortRig.run([&] {
        CDPCCorvaneSarn d("DPC", nullptr);
        std::vector<uint8_t> shortRecord(dpc::kFrameBytes - 1);
        sOutput o{};
        rc = d.FrameSettings(shortRecord.data(), shortRecord.size(), kLinearKnees, 0, 0, &o);
    });
    EXPECT_EQ(rc, -1);
}

// Noise rising 1 per intensity (16.16) at the knees: block 2 is four times
// it (twice with the pattern flag), blocks 5 and 6 five times, block 6
// open for its first three points; mode 2 bends block 1 from 1536 to 2560.
TEST_F(DpcFilterTest, ThresholdCurves) {
    Frame f;
    const sOutput plain = settings(f, 0, 2);
    f.pattern = 1;
    const sOutput pattern = settings(f, 0, 0);
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t i = 0; i < dpc::kPoints; ++i) {
            EXPECT_EQ(plain.s.thresholds[0][c][i], 0);
            EXPECT_EQ(plain.s.thresholds[2][c][i], 128 * i) << i;
            EXPECT_EQ(pattern.s.thresholds[2][c][i], 64 * i) << i;
            EXPECT_EQ(plain.s.thresholds[4][c][i], 3584);
            EXPECT_EQ(plain.s.thresholds[5][c][i], 160 * i);
            EXPECT_EQ(plain.s.threshold6[c][i], i < 3 ? 65535u : 160 * i) << i;
            EXPECT_EQ(pattern.s.thresholds[1][c][i], 1536);
        }
        EXPECT_EQ(plain.s.thresholds[1][c][8], 1536);
        EXPECT_EQ(plain.s.thresholds[1][c][9], 1664);
        EXPECT_EQ(plain.s.thresholds[1][c][16], 2560);
        EXPECT_EQ(plain.s.thresholds[1][c][32], 2560);
        EXPECT_EQ(plain.s.mode[c], 2);
    }
    const uint32_t bent[dpc::kKnees] = {0, 100u << 16, 100u << 16, 0, 0};
    int32_t n[dpc::kPoints];
    dpc::NoiseCurve(bent, n);
    EXPECT_EQ(n[4], 50 << 16);
    EXPECT_EQ(n[8], 100 << 16);
    EXPECT_EQ(n[20], 50 << 16);  // 640: halfway from the knee at 512 (100) to 768 (0)
}

// The blend weight over the gains and the light.
TEST(DpcKernelWeight, ByGainAndLux) {
    struct Case {
        uint16_t g0, g1, g2, lux;
        uint8_t pattern;
        uint32_t weight;
        bool lowGain;
    } cases[] = {
        {256, 256, 256, 100, 0, 256, true},                                          // low gain, bright
        {1024, 256, 256, 100, 0, 146, true},                                         // (2048 - 1024) / 7
        {256, 256, 256, 4, 0, 204, false},                                           // dark: lux x 256 / 5
        {256, 256, 256, 0, 0, 0, false},      {256, 256, 8193, 100, 0, 255, false},  // total just past 8192
        {256, 256, 4097, 100, 1, 255, false},                                        // gain 2 doubled by the pattern
        {256, 256, 0x4000, 100, 0, 0, false}, {256, 300, 256, 100, 0, 212, false},   // 512 - gain 1
        {256, 600, 256, 100, 0, 0, false},
    };
    for (const Case& k : cases) {
        dpc::sFrame f{};
        f.gain[0] = k.g0, f.gain[1] = k.g1, f.gain[2] = k.g2, f.lux = k.lux, f.pattern = k.pattern;
        bool low = !k.lowGain;
        EXPECT_EQ(dpc::KernelWeight(f, 5, &low), k.weight) << k.g0 << " " << k.g1 << " " << k.g2 << " " << k.lux;
        EXPECT_EQ(low, k.lowGain) << k.g2;
    }
}

// Weight 0: every set is the corner-and-edge kernel (32 at its eight
// places) whatever the white balance; weight 256 at unit gains: the green
// set's inner ring 107, its near centre 43 and, with R equal to Gr, -21
// at position 1; a zero white-balance gain zeroes what divides by it.
TEST_F(DpcFilterTest, KernelsBlendAndWhiteBalance) {
    Frame dark;
    dark.gain[2] = 0x4000;
    dark.wb[0] = 300, dark.wb[3] = 200;
    const sOutput z = settings(dark);
    const std::vector<uint32_t> corners = {0, 2, 4, 10, 13, 19, 21, 23};
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t j = 0; j < dpc::kKernel; ++j) {
            const bool corner = std::find(corners.begin(), corners.end(), j) != corners.end();
            EXPECT_EQ(z.s.kernel[k][j], corner ? 32 : 0) << k << " " << j;
        }
    const Frame unit;
    const sOutput u = settings(unit);
    for (uint32_t j : {6u, 8u, 15u, 17u}) EXPECT_EQ(u.s.kernel[0][j], 107) << j;
    EXPECT_EQ(u.s.kernel[0][7], 43);
    EXPECT_EQ(u.s.kernel[0][16], 43);
    EXPECT_EQ(static_cast<uint16_t>(u.s.kernel[0][1]), 0xffeb);
    Frame noBlue = unit;
    noBlue.wb[3] = 0;
    const sOutput b = settings(noBlue);
    EXPECT_EQ(b.s.kernel[0][7], 0);    // Gr scaled by B/Gr
    EXPECT_EQ(b.s.kernel[2][1], 0);    // B scaled by Gr/B
    EXPECT_EQ(b.s.kernel[0][6], 107);  // unscaled
}

// The pattern form at weight 256: the green ring spread to W/5, W/20 and
// 11 W/20 and its near neighbours from P; types 1 and 2 keep the window
// (Gb the reverse of Gr), the others mirror the rows (Gr) and flip their
// order (Gb).
TEST_F(DpcFilterTest, PatternKernelsFollowTheFirstPixel) {
    struct Case {
        uint32_t type;
        int16_t gr6, gr8, gr1, gb6, gb15, gb17;
    } cases[] = {
        {1, 85, 21, -32, 85, 21, 85},
        {2, 85, 21, -32, 85, 21, 85},
        {0, 21, 85, -11, 235, 85, 21},
    };
    for (const Case& k : cases) {
        Frame f;
        f.pattern = 1, f.firstPixel = k.type, f.gain[2] = 128;
        const sOutput o = settings(f);
        EXPECT_EQ(o.s.kernel[0][6], k.gr6) << k.type;
        EXPECT_EQ(o.s.kernel[0][8], k.gr8) << k.type;
        EXPECT_EQ(o.s.kernel[0][1], k.gr1) << k.type;
        EXPECT_EQ(o.s.kernel[3][6], k.gb6) << k.type;
        EXPECT_EQ(o.s.kernel[3][15], k.gb15) << k.type;
        EXPECT_EQ(o.s.kernel[3][17], k.gb17) << k.type;
    }
}

// The command table by id: each stored value reads back or shows in the
// filter; id 7, ids past the table, short records and out-of-range
// arguments answer -1 and change nothing.
TEST(DpcFilterCommands, TableStoresAndRefuses) {
    struct Got {
        std::vector<int> rc;
        uint8_t info[8] = {};
        int16_t high2 = 0, low0 = 0, further = 0;
        uint16_t caps[2] = {};
        uint8_t lux2knob = 0, knob2settings = 0, noise = 0, mask = 0, mode = 0;
        int32_t ctrl = 0;
        uint32_t maxDyn = 0, property = 0, otherProperty = 0, defects = 0;
        uint16_t lowLux = 0;
        std::string printed;
    } g;
    fwtest::Rig rig;
    rig.run([&] {
        CDPCCorvaneSarn d("DPC", nullptr);
        EXPECT_EQ(d.GainCap(0), 0x800);
        EXPECT_EQ(d.GainCap(1), 0x200);
        EXPECT_EQ(d.CorrectionMode(), 1);
        const uint8_t info[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        int16_t coeffs[34];  // the sets from 0, 1 and 2 each read 32
        for (int i = 0; i < 34; ++i) coeffs[i] = static_cast<int16_t>(-100 - i);
        uint8_t table[36];
        for (int i = 0; i < 36; ++i) table[i] = static_cast<uint8_t>(i + 1);
        const uint16_t caps[2] = {0x123, 0x456}, t[4] = {10, 20, 30, 40};
        const uint32_t wide = 0x10000;
        uint8_t lowLux[5] = {};
        memcpy(lowLux, &wide, 4);
        fwtest::gPrinted.clear();
        g.rc = {
            d.CaptureInfoSet(info),
            d.CaptureInfoGet(g.info),
            d.Request(CDPCCorvane::kOpLux2KnobTable, table, 36),
            d.Request(CDPCCorvane::kOpKnob2SettingsTable, table + 1, 35),  // short: refused
            d.Request(CDPCCorvane::kOpNoiseModel1, table + 2, 16),
            d.CoeffParamSet(0, 2, coeffs),
            d.CoeffParamSet(1, 0, coeffs + 1),
            d.CoeffParamSet(2, 9, coeffs + 2),  // the further set ignores the index
            d.CoeffParamSet(1, 3, coeffs),      // no fourth set
            d.CoeffParamSet(3, 0, coeffs),      // no type 3
            d.Request(CDPCCorvane::kOpGainCap, caps, sizeof caps),
            d.ThresholdOverride(2, t, 0x5),
            d.CtrlValueOverride(-7, true),
            d.MaxDynCountOverride(99, true),
            d.CorrectionModeSet(3),
            d.Request(CDPCCorvane::kOpLowLightLux, lowLux, sizeof lowLux),  // lux past 16 bits
            d.PropertyWrite(CDPCCorvane::kProperty1152, 5),
            d.PropertyRead(CDPCCorvane::kProperty1152, &g.property),
            d.Request(7, table, 36),
            d.Request(0, table, 36),
            d.Request(26, table, 36),
            d.Request(CDPCCorvane::kOpPerFrameGet, nullptr, 0),  // no room for the reply
        };
        g.otherProperty = 77;
        d.PropertyRead(1153, &g.otherProperty);
        g.printed = fwtest::gPrinted;
        g.high2 = d.Coeff(0, 2, 31), g.low0 = d.Coeff(1, 0, 0), g.further = d.Coeff(2, 0, 5);
        g.caps[0] = d.GainCap(0), g.caps[1] = d.GainCap(1);
        g.lux2knob = d.Lux2KnobTable()[35], g.knob2settings = d.Knob2SettingsTable()[0], g.noise = d.NoiseModel()[15];
        g.mask = d.ThresholdMask(2), g.mode = d.CorrectionMode(), g.ctrl = d.CtrlValue(), g.maxDyn = d.MaxDynCount();
        g.lowLux = d.LowLightLux(), g.defects = d.DefectCount();
    });
    EXPECT_EQ(g.rc, (std::vector<int>{0, 0, 0, -1, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0, 0, -1, 0, 0, -1, -1, -1, -1}));
    EXPECT_EQ(memcmp(g.info, "\1\2\3\4\5\6\7\10", 8), 0);
    EXPECT_EQ(g.lux2knob, 36);
    EXPECT_EQ(g.knob2settings, 0);
    EXPECT_EQ(g.noise, 18);
    EXPECT_EQ(g.high2, -131);
    EXPECT_EQ(g.low0, -101);
    EXPECT_EQ(g.further, -107);
    EXPECT_EQ(g.caps[0], 0x123);
    EXPECT_EQ(g.caps[1], 0x456);
    EXPECT_EQ(g.mask, 5);
    EXPECT_EQ(g.ctrl, -7);
    EXPECT_EQ(g.maxDyn, 99u);
    EXPECT_EQ(g.mode, 3);
    EXPECT_EQ(g.lowLux, CDPCCorvane::kInitialLowLightLux);
    EXPECT_EQ(g.property, 1u);
    EXPECT_EQ(g.otherProperty, 77u);  // another id leaves the value
    EXPECT_NE(g.printed.find("DPC: coefficient set 1/3 refused"), std::string::npos);
    EXPECT_NE(g.printed.find("DPC: command 7 refused"), std::string::npos);
    EXPECT_NE(g.printed.find("DPC: command 26 refused"), std::string::npos);
}

// What the settings pipe carries, as algorithm control's input takes it.
class SettingsReader : public CFilter {
public:
    explicit SettingsReader(CPipe* pipe) : CFilter("Reader", nullptr, 40, 1, 0, 0) {
        Spawn(4096, 0, nullptr, true);
        Setup();
        Start();
        BindInput(0, pipe);
    }
    ~SettingsReader() override {
        Stop();
        TearDown();
    }
    void BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long, void*) override {
        if (count && b[0] && b[0]->BlockPayload(0) == sizeof(sOutput)) {
            got.emplace_back();
            memcpy(&got.back(), b[0]->BlockAddress(0), sizeof(sOutput));
        }
        for (unsigned long i = 0; i < count; ++i)
            if (b[i]) b[i]->Release(false, false);
    }
    std::vector<sOutput> got;
};

// Each statistics record on the filter's input gives one settings record
// on its output (frame number + 1, the stored defects); with the one
// settings buffer still held a frame posts nothing, with a line, and the
// record's buffers all go back.
TEST(DpcFilterFrames, EachRecordPostsItsSettings) {
    constexpr unsigned long kAlign = 64, kZero = 0, kRecord = dpc::kFrameBytes, kOut = sizeof(sOutput);
    Camera c;
    std::vector<sOutput> got;
    long recordsBack = 0;
    uint32_t posted = 0;
    CDPCCorvane::sPerFrame perFrame{};
    c.run([&] {
        CBufferPoolStatic records{"Stats", nullptr, 2, 1, &kRecord, &kAlign, &kZero};
        CBufferPoolStatic settings{"DpcPool", nullptr, 1, 1, &kOut, &kAlign, &kZero};
        CPipe in{"AlgoOutDPCStat", nullptr, 8}, out{"dpcSettingsOut", nullptr, 8};
        CDPCCorvaneSarn f("DPC00", nullptr, 40, 0);
        SettingsReader reader(&out);
        ASSERT_EQ(f.BindInput(0, &in), 0);
        ASSERT_EQ(f.BindOutput(0, &out), 0);
        ASSERT_EQ(f.BindBufferPool(0, &settings), 0);
        const uint32_t table[2] = {0x10203, 0x40506};
        f.StaticDefectsTableSet(table, sizeof table);
        f.Start();
        auto send = [&](uint32_t frame) {
            Frame fr;
            fr.frame = frame, fr.gain[0] = 300, fr.gain[2] = 500;
            std::vector<uint8_t> bytes = fr.record();
            const uint32_t words[4] = {0x12345678, 0x11223344, 0xAAAA, 0x55667788};  // 16392, 16396, 16400, 16404
            memcpy(&bytes[16392], words, sizeof words);
            CBuffer* b = records.Get(0);
            ASSERT_NE(b, nullptr);
            memcpy(b->BlockAddress(0), bytes.data(), bytes.size());
            ruzMsg m;
            ASSERT_TRUE(m.SetBuffers(0, 1, &b));
            ASSERT_EQ(in.Post(&m, 0), 0);
            b->Release(false, false);
            ZIV_scheduler_pause(2000);
        };
        const CDPCCorvane::sPerFrame none{};
        CDPCCorvane::sPerFrame p{};
        EXPECT_EQ(f.PerFrameParamsGet(&p), 0);
        EXPECT_EQ(memcmp(&p, &none, sizeof p), 0);
        send(7);
        EXPECT_EQ(f.PerFrameParamsGet(&p), 0);
        perFrame = p;
        // The reader copied and released it: the one buffer is free again.
        send(8);
        CBuffer* held = settings.Get(0);
        fwtest::gPrinted.clear();
        send(9);
        if (held) held->Release(false, false);
        ZIV_scheduler_pause(2000);
        got = reader.got;
        posted = f.Posted();
        recordsBack = records.BufferInPoolGet();
        f.Stop();
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].s.frame, 8u);
    EXPECT_EQ(got[1].s.frame, 9u);
    EXPECT_EQ(got[0].s.entries, 2u);
    EXPECT_EQ(got[0].list[1], 0x40506u);
    EXPECT_EQ(got[0].s.control, 0x2157eu);
    EXPECT_EQ(posted, 2u);
    EXPECT_EQ(recordsBack, 2);
    EXPECT_EQ(Camera::count("DPC00: no free settings buffer, frame 9 skipped"), 1u);
    // Command 6: the last frame's lux, the low half of 16392, the words at
    // 16396 and 16404 and gains 0-2.
    EXPECT_EQ(perFrame.lux, 100);
    EXPECT_EQ(perFrame.second, 0x5678u);
    EXPECT_EQ(perFrame.value8, 0x11223344u);
    EXPECT_EQ(perFrame.value12, 0x55667788u);
    EXPECT_EQ(perFrame.gain[0], 300);
    EXPECT_EQ(perFrame.gain[2], 500);
}

// The threshold and kernel modes come from the channel's sensor tuning:
// a low gain gives mode 1 (block 1 flat at 1536), a gain past the tuning's
// limit mode 2 (the fixed shape, 1664 at point 9); the kernels ask at the
// third gain doubled for a pattern; another channel's tuning is not asked.
TEST(DpcFilterFrames, TheChannelsTuningGivesTheModes) {
    constexpr unsigned long kAlign = 64, kZero = 0, kRecord = dpc::kFrameBytes, kOut = sizeof(sOutput);
    Camera c;
    std::vector<sOutput> got;
    c.run([&] {
        CTuningParamService service("tuning", nullptr);
        CSensorTuningParam tuning("T", nullptr);
        service.TuningParamRegister(2, &tuning);
        for (uint64_t ch : {2, 3}) {
            CBufferPoolStatic records{"Stats", nullptr, 2, 1, &kRecord, &kAlign, &kZero};
            CBufferPoolStatic settings{"DpcPool", nullptr, 2, 1, &kOut, &kAlign, &kZero};
            CPipe in{"AlgoOutDPCStat", nullptr, 8}, out{"dpcSettingsOut", nullptr, 8};
            CDPCCorvaneSarn f("DPC", nullptr, 40, ch);
            SettingsReader reader(&out);
            ASSERT_EQ(f.BindInput(0, &in), 0);
            ASSERT_EQ(f.BindOutput(0, &out), 0);
            ASSERT_EQ(f.BindBufferPool(0, &settings), 0);
            f.Start();
            Frame low, high, pattern, doubledInside, doubledPast16;
            high.gain[0] = 2000;
            pattern.gain[2] = 5000, pattern.pattern = 1;  // the kernels' gain doubled past the tuning's limit
            doubledInside.gain[2] = 3000, doubledInside.pattern = 1;   // doubled, still inside it
            doubledPast16.gain[2] = 40000, doubledPast16.pattern = 1;  // doubled past 16 bits: held to 0xFFFF
            for (const Frame& fr : {low, high, pattern, doubledInside, doubledPast16}) {
                const std::vector<uint8_t> bytes = fr.record();
                CBuffer* b = records.Get(0);
                ASSERT_NE(b, nullptr);
                memcpy(b->BlockAddress(0), bytes.data(), bytes.size());
                ruzMsg m;
                ASSERT_TRUE(m.SetBuffers(0, 1, &b));
                ASSERT_EQ(in.Post(&m, 0), 0);
                b->Release(false, false);
                ZIV_scheduler_pause(2000);
            }
            f.Stop();
            got.insert(got.end(), reader.got.begin(), reader.got.end());
        }
        service.TuningParamUnregister(2);
    });
    ASSERT_EQ(got.size(), 10u);
    std::vector<uint32_t> modes, block1;
    for (const sOutput& o : got) modes.push_back(o.s.mode[0]), block1.push_back(o.s.thresholds[1][0][9]);
    // The kernels' mode (each set's mode byte), the thresholds' (block 1).
    EXPECT_EQ(modes, (std::vector<uint32_t>{1, 2, 2, 1, 2, 0, 0, 0, 0, 0}));
    EXPECT_EQ(block1, (std::vector<uint32_t>{1536, 1664, 1536, 1536, 1664, 1536, 1536, 1536, 1536, 1536}));
}

// Each class's table holds its objects by channel: a channel's filter is
// found in all three, a channel past 5 in none; a second object of a
// channel takes the entries, and the first one's end leaves them; the last
// one's end clears them, so no table points at a filter gone.
TEST(DpcFilterInstances, TablesFollowTheObjectsByChannel) {
    struct Seen {
        bool base, rilo, sarn;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [](uint64_t ch, const CDPCCorvaneSarn* d) {
        return Seen{CDPCCorvane::instances[ch] == d, CDPCCorvaneRilo::inst[ch] == d,
                    CDPCCorvaneSarn::instSarn[ch] == d};
    };
    std::vector<Seen> got;
    bool pastFiveStored = true;
    fwtest::Rig rig;
    rig.run([&] {
        auto* first = new CDPCCorvaneSarn("DPC", nullptr, 60, 5);
        got.push_back(seen(5, first));
        auto* second = new CDPCCorvaneSarn("DPC", nullptr, 60, 5);
        delete first;
        got.push_back(seen(5, second));
        delete second;
        got.push_back(seen(5, nullptr));
        CDPCCorvaneSarn past("DPC", nullptr, 60, 6);
        pastFiveStored = false;
        for (uint64_t ch = 0; ch < CDPCCorvane::kInstances; ++ch)
            if (CDPCCorvane::instances[ch] || CDPCCorvaneRilo::inst[ch] || CDPCCorvaneSarn::instSarn[ch])
                pastFiveStored = true;
    });
    EXPECT_EQ(got, (std::vector<Seen>{{true, true, true}, {true, true, true}, {true, true, true}}));
    EXPECT_FALSE(pastFiveStored);
}

// The block set-up's settings: the filter's latest output as it stands (one
// shorter than an output is not read), else the frame's own from its gains,
// light and white balance, with the frame's static table or the camera
// filter's stored one in the control word.
TEST(DpcBlockSettings, TheHeldOutputElseTheFramesOwn) {
    struct Seen {
        bool ok = false;
        uint32_t control = 0;
        int16_t gr[24] = {};
        uint8_t shift = 0;
    };
    Seen held, shortHeld, none, stored, sunlit;
    bool refused = true;
    fwtest::Rig rig;
    rig.run([&] {
        const unsigned long bytes = sizeof(sOutput), align = 64, stride = 0;
        CBufferPoolStatic pool("Out", nullptr, 1, 1, &bytes, &align, &stride);
        CBuffer* b = pool.Get(0);
        auto* o = static_cast<sOutput*>(b->BlockAddress(0));
        memset(o, 0, sizeof *o);
        o->s.control = 0x21540, o->s.kernel[0][5] = 0x123, o->s.shift[0] = 9;
        b->PayloadSet(sizeof *o);
        // Unity gains in good light and a neutral balance: the first
        // kernel pair alone.
        sMetaData m{};
        m.analogGain = m.digitalGain = m.sensorDigitalGain = m.ispGain = 256;
        m.lux = 100.5f, m.exposureUs = 10000, m.firstPixel = 1;
        for (uint16_t& g : m.awbGains) g = 4096;
        auto take = [&](uint64_t camera, const CBuffer* h, uint32_t count, Seen* s) {
            sRawProcDPCRiloSettings r{};
            s->ok = CDPCCorvaneRilo::BlockSettings(camera, h, m, count, &r, &s->control);
            for (uint32_t k = 0; k < 24; ++k) s->gr[k] = static_cast<int16_t>(r.thresholds[0][k]);
            s->shift = r.nibbles[0][0];
        };
        take(0, b, 0, &held);
        b->PayloadSet(sizeof *o - 1);
        take(0, b, 3, &shortHeld);
        take(0, nullptr, 0, &none);
        m.lux = 100000.0f;  // sunlight: past the record's 16 bits, still good light
        take(0, nullptr, 0, &sunlit);
        {
            CDPCCorvaneSarn d("DPC", nullptr, 60, 2);
            const uint32_t t[2] = {5, 6};
            d.StaticDefectsTableSet(t, sizeof t);
            take(2, nullptr, 0, &stored);
        }
        uint32_t control = 0;
        refused = !CDPCCorvaneRilo::BlockSettings(0, nullptr, m, 0, nullptr, &control);
        b->Release(false, false);
    });
    EXPECT_TRUE(held.ok);
    EXPECT_EQ(held.control, 0x21540u);
    EXPECT_EQ(held.gr[5], 0x123);
    EXPECT_EQ(held.shift, 9);
    EXPECT_TRUE(shortHeld.ok);
    EXPECT_EQ(shortHeld.control, 0x2157eu) << "the frame's table of three";
    EXPECT_EQ(shortHeld.shift, 5);
    const int16_t t0[24] = {-21, -21, -21, -21, -21, -21, 107, 43,  107, -21, -21, 43,
                            43,  -21, -21, 107, 43,  107, -21, -21, -21, -21, -21, -21};
    for (uint32_t k = 0; k < 24; ++k) EXPECT_EQ(shortHeld.gr[k], t0[k]) << k;
    EXPECT_EQ(none.control, 0x21578u);
    for (uint32_t k = 0; k < 24; ++k) EXPECT_EQ(sunlit.gr[k], t0[k]) << "sunlit " << k;
    EXPECT_EQ(stored.control, 0x2157eu) << "the camera filter's stored table";
    EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace camtest
