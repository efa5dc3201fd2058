// The focus-pixel descriptor from the AF engine's records (packing, the
// type codes, the offsets, the word), the gravity angles and the lens
// position's saturation.
#include "camera/frame/blocksetup/pdp_setup.h"

#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

#include "camera/hardware/engine/driver/Ridez/raw_proc_drv.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/hardware/phase_layouts/pdaf_calibration.h"
#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/hardware/phase_layouts/pdaf_isp_images.h"

namespace camtest {
namespace {

using namespace ridez;

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(PdpSetup, TheFocusPixelDescriptorPacksTheValidRecords) {
    sFpcPattern p[kFpcPatterns];
    for (uint16_t i = 0; i < kFpcPatterns; ++i) p[i] = {static_cast<uint16_t>(i), 10, 20, 64, 32, 7, 9};
    uint8_t d[kFpcDescriptorBytes];
    memset(d, 0xEE, sizeof d);
    GetFPCInfo(0x1234567890ull, p, 5, 100, 200, d);
    EXPECT_EQ(U32(d), 1u);
    EXPECT_EQ(U32(d + 4), 8u);  // eight entries fill to byte 200
    EXPECT_EQ(U32(d + 200), 0x34567890u);
    const uint32_t types[8] = {1, 2, 3, 4, 0, 0, 0, 0};  // 3 as 4, 4 or more as 0
    for (uint32_t i = 0; i < 8; ++i) {
        const uint8_t* e = d + 8 + 24 * i;
        EXPECT_EQ(U32(e), 1u) << i;  // kind 5: class 1
        EXPECT_EQ(U32(e + 4), types[i]) << i;
        EXPECT_EQ(U16(e + 8), 110u);
        EXPECT_EQ(U16(e + 10), 220u);
        EXPECT_EQ(U16(e + 12), 7u);
        EXPECT_EQ(U32(e + 16), 64u);
        EXPECT_EQ(U32(e + 20), 32u);
    }
    p[1].width = 0;  // skipped: the next record takes its place
    p[5].height = 0;
    GetFPCInfo(1, p, 3, 0, 0, d);
    EXPECT_EQ(U32(d + 4), 6u);
    EXPECT_EQ(U32(d + 8 + 24 + 4), 3u);  // record 2's type 2
    EXPECT_EQ(U32(d + 8), 0u);           // kind 3: class 0
    for (uint32_t at = 8 + 24 * 6; at < 200; ++at) EXPECT_EQ(d[at], 0u) << at;
    GetFPCInfo(0, p, 5, 0, 0, d);
    for (uint8_t b : d) EXPECT_EQ(b, 0u);
    EXPECT_EQ(FpcLayoutClass(2), 1u);
    EXPECT_EQ(FpcLayoutClass(6), 1u);
    EXPECT_EQ(FpcLayoutClass(4), 0u);
}

TEST(PdpSetup, GravityAnglesAndTheLensPosition) {
    const float up[3] = {0, 0, 1}, tilted[3] = {0.5f, -0.5f, 0.7071f}, off[3] = {1.2f, -3.0f, NAN};
    uint16_t a[3];
    GravityAngles(up, a);
    EXPECT_EQ(a[0], 90u);
    EXPECT_EQ(a[1], 90u);
    EXPECT_EQ(a[2], 0u);
    GravityAngles(tilted, a);
    EXPECT_EQ(a[0], 60u);
    EXPECT_EQ(a[1], 120u);
    EXPECT_EQ(a[2], 45u);
    GravityAngles(off, a);  // held at +-1; not a number: 0
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(a[1], 180u);
    EXPECT_EQ(a[2], 0u);
    // The service's m/s^2 made unit length first: a tilted phone's angles,
    // not the clamped components'.
    const float tilt[3] = {0, 6.93f, 6.93f}, none[3] = {0, 0, 0}, bad[3] = {NAN, 0, 9.8f};
    float unit[3];
    ASSERT_TRUE(GravityUnit(tilt, unit));
    GravityAngles(unit, a);
    EXPECT_EQ(a[0], 90u);
    EXPECT_EQ(a[1], 45u);
    EXPECT_EQ(a[2], 45u);
    EXPECT_FALSE(GravityUnit(none, unit));
    EXPECT_FALSE(GravityUnit(bad, unit));
    EXPECT_EQ(LensPosition128(-300), -32768);
    EXPECT_EQ(LensPosition128(300), 32767);
    EXPECT_EQ(LensPosition128(-2.5f), -320);
    EXPECT_EQ(LensPosition128(100.25f), 12832);
}

TEST(PdpSetup, FocusModelsOfTheRunModes) {
    const int want[10] = {0, 1, 0, -1, 0, -1, 2, 2, -1, 0};
    for (uint32_t m = 0; m < 10; ++m) EXPECT_EQ(FocusModelOfRunMode(m), want[m]) << m;
    EXPECT_EQ(FocusModelOfRunMode(0xFFFFFFFF), 0);
}

// The IMX503's layout over a 4224 x 3176 readout (window origin (0, 0), or
// binned 2 x 2 from (8, 4)), its unit's gains 1024 (field 256).
struct PdpRig {
    PDAF::SensorUnit unit{};
    PDAF::Sensor sensor{};
    sPdpFrame frame{};
    PdpRig(int32_t bin = 1) {
        for (auto& type : unit.nvm.gain)
            for (auto& row : type)
                for (int16_t& g : row) g = 1024;
        sensor.descr = PDAF::SensorDescr::Get(PDAF::ON_IMX503_1x1HVD);
        sensor.unit = &unit;
        sensor.window = bin == 1 ? PDAF::Rect{0, 0, 4224, 3176} : PDAF::Rect{8, 4, 4208, 3168};
        sensor.binX = sensor.binY = bin;
        frame.enable = true;
        frame.sensor = &sensor;
        frame.readout[0] = 16, frame.readout[1] = 8;
        frame.crop[0] = 4, frame.crop[1] = 2;
        frame.black = 64;
    }
};

struct PdpSeen {
    uint32_t control[2], region0[2], centre[2], black[2];
    sPdpRects rects;
};

PdpSeen RunPdp(const sPdpFrame& f, bool records = true, uint32_t preset = 0) {
    Engine e;
    PdpSeen seen{};
    e.run([&] {
        auto* img = Engine::image("P");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            CISPRawScaleDrvRidez* const rscl[2] = {raw.RawScaleGet(0), raw.RawScaleGet(1)};
            for (uint32_t base : {CISPRawProcDrvRidez::kRscl0, CISPRawProcDrvRidez::kRscl1})
                img->WriteRegValue(base + 0x12C, preset);
            sPdpRecords* rec = records ? PdpRecordsNew() : nullptr;
            seen.rects = PDPSetup(rscl, f, rec);
            for (uint32_t k = 0; k < 2; ++k) {
                const uint32_t base = k ? CISPRawProcDrvRidez::kRscl1 : CISPRawProcDrvRidez::kRscl0;
                seen.control[k] = img->ReadRawReg(base + 0x12C);
                seen.region0[k] = img->ReadRawReg(base + 0x12C + 0x24);
                seen.black[k] = img->ReadRawReg(base + 0x12C + 0x08);
                uint32_t t[CISPPDPDrvRidez::kTableWords] = {};
                img->AccessTable(k ? 51 : 36, t, CISPPDPDrvRidez::kTableWords, 0, 0, false);
                seen.centre[k] = t[8 * 17 + 8];
            }
            PdpRecordsDelete(rec);
        }
        delete img;
    });
    EXPECT_TRUE(e.ready);
    return seen;
}

// Each scaler's window in sensor coordinates: its part plus the readout
// and crop origins (a still's part stands alone), mapped through the
// description's origin and binning; the generated block in its registers
// and table (gains 1024 give 256 in T0's low field).
TEST(PdpSetup, EachScalerGetsTheBlockGeneratedOverItsWindow) {
    PdpRig rig;
    const uint32_t parts[2][4] = {{0, 0, 2112, 3176}, {2112, 0, 2112, 3176}};
    memcpy(rig.frame.scaler, parts, sizeof parts);
    const PdpSeen s = RunPdp(rig.frame, true, 1);
    const uint32_t want[2][4] = {{20, 10, 2112, 3176}, {2132, 10, 2112, 3176}};
    for (uint32_t k = 0; k < 2; ++k) {
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(s.rects.rect[k][i], want[k][i]) << k << " " << i;
        EXPECT_EQ(s.control[k] & 1, 0u) << "running " << k;
        EXPECT_EQ(s.region0[k] & 1, 1u) << "a region of the layout " << k;
        EXPECT_EQ(s.centre[k] & 0x3FF, 256u) << k;
        EXPECT_EQ(s.black[k] & 0x1FFFF, 64u) << k;
    }
    rig.frame.still = true;
    EXPECT_EQ(RunPdp(rig.frame).rects.rect[1][0], 2116u) << "a still's part: the crop alone";
    PdpRig binned(2);
    memcpy(binned.frame.scaler, parts, sizeof parts);
    const PdpSeen b = RunPdp(binned.frame);
    const uint32_t wantBinned[4] = {8 + 2 * 2132, 4 + 2 * 10, 2 * 2112, 2 * 3176};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(b.rects.rect[1][i], wantBinned[i]) << i;
}

// The scaler's block is the generator's for the window with the frame's
// first pixel, black level, lens position and focus distance and all four
// switches on: its registers and table equal those of a block generated
// from that input directly.
TEST(PdpSetup, TheScalersBlockIsTheGeneratorsForTheFramesInputs) {
    PdpRig rig;
    const uint32_t parts[2][4] = {{0, 0, 2112, 3176}, {}};
    memcpy(rig.frame.scaler, parts, sizeof parts);
    rig.frame.firstPixel = 3;
    rig.frame.lens[0] = -640, rig.frame.lens[1] = 320;
    rig.frame.focusDistance = 700;
    PDAF::ISP::PDP::Input in{};
    in.rect = {20, 10, 2112, 3176};
    in.binX = in.binY = 1;
    in.inputMode = 3;
    in.black = 64;
    in.oisX = -640, in.oisY = 320;
    in.focusDistance = 700;
    in.enable = in.tuning = in.focusDistanceCorrection = in.stabiliserCorrection = 1;
    Engine e;
    uint32_t differ = 0, compared = 0;
    e.run([&] {
        auto* img = Engine::image("P");
        auto* want = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img), ref("Ref", nullptr, want);
            CISPRawScaleDrvRidez* const rscl[2] = {raw.RawScaleGet(0), raw.RawScaleGet(1)};
            sPdpRecords* rec = PdpRecordsNew();
            PDPSetup(rscl, rig.frame, rec);
            auto* pdp = new PDAF::ISP::PDP{};
            pdp->Gen(rig.sensor, in);
            ref.RawScaleGet(0)->PDPSetParams(*pdp, 0, 0);
            ref.RawScaleGet(0)->PDPBypass(false);
            for (uint32_t at = 0; at <= 0xEC; at += 4, ++compared)
                differ += img->ReadRawReg(0x1A012C + at) != want->ReadRawReg(0x1A012C + at);
            static uint32_t a[CISPPDPDrvRidez::kTableWords], b[CISPPDPDrvRidez::kTableWords];
            img->AccessTable(36, a, CISPPDPDrvRidez::kTableWords, 0, 0, false);
            want->AccessTable(36, b, CISPPDPDrvRidez::kTableWords, 0, 0, false);
            for (uint32_t i = 0; i < CISPPDPDrvRidez::kTableWords; ++i, ++compared) differ += a[i] != b[i];
            delete pdp;
            PdpRecordsDelete(rec);
        }
        delete want;
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_GT(compared, CISPPDPDrvRidez::kTableWords);
    EXPECT_EQ(differ, 0u);
}

// Bypassed, with its window empty, wherever nothing is generated.
TEST(PdpSetup, BypassedWithoutTheComponentASensorAWindowOrRecords) {
    struct Case {
        const char* what;
        bool enable, sensor, records, emptySecond;
        bool bypassed[2];
    };
    const Case cases[] = {
        {"the component off", false, true, true, false, {true, true}},
        {"no phase-pixel sensor", true, false, true, false, {true, true}},
        {"no records", true, true, false, false, {true, true}},
        {"the second scaler idle", true, true, true, true, {false, true}},
    };
    for (const Case& c : cases) {
        PdpRig rig;
        const uint32_t parts[2][4] = {{0, 0, 2112, 3176}, {2112, 0, c.emptySecond ? 0u : 2112u, 3176}};
        memcpy(rig.frame.scaler, parts, sizeof parts);
        rig.frame.enable = c.enable;
        if (!c.sensor) rig.sensor.descr = nullptr;
        const PdpSeen s = RunPdp(rig.frame, c.records);
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ((s.control[k] & 1) != 0, c.bypassed[k]) << c.what << " " << k;
            if (c.bypassed[k]) {
                EXPECT_EQ(s.rects.rect[k][2] | s.rects.rect[k][3], 0u) << c.what << " " << k;
            }
        }
    }
}

// A statistics unit's block over the frame's readout (a still's crop):
// its table (unit 0's is table 1) takes the generated gains; the unit is
// bypassed without the component, a description or a frame.
TEST(PdpSetup, AStatisticsUnitGetsTheBlockOverTheFrame) {
    struct Case {
        const char* what;
        bool enable, sensor;
        uint32_t width;
        bool running;
        int32_t bin;
    };
    // A description's binning of 0 counts as 1: the same table steps.
    const Case cases[] = {{"generated", true, true, 4224, true, 1},
                          {"bins of 0", true, true, 4224, true, 0},
                          {"the component off", false, true, 4224, false, 1},
                          {"no description", true, false, 4224, false, 1},
                          {"no frame", true, true, 0, false, 1}};
    uint32_t stepsOfOne[2] = {};
    for (const Case& c : cases) {
        PdpRig rig;
        rig.frame.enable = c.enable;
        rig.sensor.binX = rig.sensor.binY = c.bin;
        if (!c.sensor) rig.sensor.descr = nullptr;
        Engine e;
        uint32_t control = 0, centre = 0, steps[2] = {};
        e.run([&] {
            auto* img = Engine::image("S");
            {
                CISPPDPDrvRidez pdp("PDP", nullptr, img, 0x120094);
                img->WriteRegValue(0x120094, 1);
                sPdpRecords* rec = PdpRecordsNew();
                StatsPDPSetup(&pdp, 0, rig.frame, c.width, 3176, rec);
                control = img->ReadRawReg(0x120094);
                steps[0] = img->ReadRawReg(0x120094 + 0xE4), steps[1] = img->ReadRawReg(0x120094 + 0xE8);
                uint32_t t[CISPPDPDrvRidez::kTableWords] = {};
                img->AccessTable(1, t, CISPPDPDrvRidez::kTableWords, 0, 0, false);
                centre = t[8 * 17 + 8] & 0x3FF;
                PdpRecordsDelete(rec);
            }
            delete img;
        });
        ASSERT_TRUE(e.ready);
        EXPECT_EQ((control & 1) == 0, c.running) << c.what;
        EXPECT_EQ(centre, c.running ? 256u : 0u) << c.what;
        if (c.running && c.bin == 1) stepsOfOne[0] = steps[0], stepsOfOne[1] = steps[1];
        if (c.running) {
            EXPECT_NE(steps[0], 0u) << c.what;
            EXPECT_EQ(steps[0], stepsOfOne[0]) << c.what;
            EXPECT_EQ(steps[1], stepsOfOne[1]) << c.what;
        }
    }
}

struct PdcSeen {
    uint32_t control[2];
    uint32_t fpxFlags[2];
};

PdcSeen RunPdc(const sPdcFrame& f, const sPdpRects& rects, bool pdcBypassed, bool pdpBypassed) {
    Engine e;
    PdcSeen seen{};
    e.run([&] {
        auto* img = Engine::image("C");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img);
            CISPRawScaleDrvRidez* const rscl[2] = {raw.RawScaleGet(0), raw.RawScaleGet(1)};
            // The defect correction on with its static table, and the
            // stage bypassed as the defect set-up leaves it when asked.
            for (uint32_t base : {CISPRawProcDrvRidez::kRscl0, CISPRawProcDrvRidez::kRscl1})
                img->WriteRegValue(base + CISPRawScaleDrvRidez::kPdcControl, 0x16u | (pdcBypassed ? 1u : 0u));
            sPdpRecords* rec = PdpRecordsNew();
            PDCPhaseSetup(rscl, pdcBypassed, pdpBypassed, f, rects, rec);
            for (uint32_t k = 0; k < 2; ++k)
                seen.control[k] = img->ReadRawReg((k ? CISPRawProcDrvRidez::kRscl1 : CISPRawProcDrvRidez::kRscl0) +
                                                  CISPRawScaleDrvRidez::kPdcControl);
            PdpRecordsDelete(rec);
        }
        delete img;
    });
    EXPECT_TRUE(e.ready);
    return seen;
}

// The corrections over each PDP window: the crosstalk (bit 12) and
// correction (bit 13) as switched, the stage running; a bypassed raw PDC
// first loses its defect correction (bits 1 and 4). Without a window, a
// correction or the raw PDP, the bypass record clears both and leaves the
// stage's bypass and the defect correction as they were.
TEST(PdpSetup, TheFocusPixelCorrectionFollowsTheWindowsAndSwitches) {
    PdpRig rig;
    const sPdpRects rects{{{20, 10, 2112, 3176}, {0, 0, 0, 0}}};
    sPdcFrame f{};
    f.sensor = &rig.sensor;
    f.correctA = f.correctB = true;
    f.step = 4096;
    f.red = f.green = f.blue = 4096;
    PdcSeen s = RunPdc(f, rects, false, false);
    EXPECT_EQ(s.control[0] & 0x3001, 0x3000u);
    EXPECT_EQ(s.control[0] & 0x16, 0x16u) << "the defect correction kept";
    EXPECT_EQ(s.control[1] & 0x3000, 0u) << "no window: bypass record";
    EXPECT_EQ(s.control[1] & 0x17, 0x16u);
    s = RunPdc(f, rects, true, false);
    EXPECT_EQ(s.control[0] & 0x3001, 0x3000u);
    EXPECT_EQ(s.control[0] & 0x12, 0u) << "the raw PDC was bypassed: no defect correction";
    EXPECT_EQ(s.control[1] & 1, 1u) << "the idle scaler stays bypassed";
    f.correctB = false;
    s = RunPdc(f, rects, false, false);
    EXPECT_EQ(s.control[0] & 0x3000, 0x1000u) << "the crosstalk alone";
    struct Case {
        const char* what;
        bool a, b, sensor, pdpBypassed;
    };
    const Case off[] = {{"neither correction", false, false, true, false},
                        {"no sensor", true, true, false, false},
                        {"the raw PDP bypassed", true, true, true, true}};
    for (const Case& c : off) {
        f.correctA = c.a, f.correctB = c.b;
        f.sensor = c.sensor ? &rig.sensor : nullptr;
        s = RunPdc(f, rects, true, c.pdpBypassed);
        for (uint32_t k = 0; k < 2; ++k) EXPECT_EQ(s.control[k] & 0x3017, 0x17u) << c.what << " " << k;
    }
}

// The correction record is the generator's for the frame's inputs: the
// window, the first pixel, the noise terms (the model's where it has
// them, else 262144, 131072 and 8192; lux 1000), unit sensor and digital
// gains, black level, step and white-balance gains. Its registers and
// tables equal those of a record generated from that input directly.
TEST(PdpSetup, TheCorrectionRecordIsTheGeneratorsForTheFramesInputs) {
    PdpRig rig;
    const sPdpRects rects{{{20, 10, 2112, 3176}, {}}};
    sPdcFrame f{};
    f.sensor = &rig.sensor;
    f.correctA = f.correctB = true;
    f.firstPixel = 2;
    f.noise[1] = 5000;
    f.black = 64;
    f.step = 4096;
    f.red = 5000, f.green = 4096, f.blue = 6000;
    PDAF::ISP::PDC::Input in{};
    in.rect = {20, 10, 2112, 3176};
    in.binX = in.binY = 1;
    in.inputMode = 2;
    in.lux = 1000;
    in.noise[0] = 262144, in.noise[1] = 5000, in.noise[2] = 8192;
    in.g0 = in.g1 = 256;
    in.digitalGain = 256;
    in.black = 64;
    in.step = 4096;
    in.red = 5000, in.green = 4096, in.blue = 6000;
    in.fpxEnable = in.fpcEnable = 1;
    Engine e;
    uint32_t differ = 0, compared = 0;
    e.run([&] {
        auto* img = Engine::image("C");
        auto* want = Engine::image("W");
        {
            CISPRawProcDrvRidez raw("Raw", nullptr, img), ref("Ref", nullptr, want);
            CISPRawScaleDrvRidez* const rscl[2] = {raw.RawScaleGet(0), raw.RawScaleGet(1)};
            sPdpRecords* rec = PdpRecordsNew();
            PDCPhaseSetup(rscl, false, false, f, rects, rec);
            auto* pdc = new PDAF::ISP::PDC{};
            pdc->Gen(rig.sensor, in);
            ref.RawScaleGet(0)->PDCSetFP(*pdc);
            // A description's binning of 0 counts as 1.
            PDAF::Sensor zeroBins = rig.sensor;
            zeroBins.binX = zeroBins.binY = 0;
            sPdcFrame g = f;
            g.sensor = &zeroBins;
            PDCPhaseSetup(rscl, false, false, g, rects, rec);
            for (uint32_t at = 0x770; at <= 0x95C; at += 4, ++compared)
                differ += img->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + at) !=
                          want->ReadRawReg(CISPRawProcDrvRidez::kRscl0 + at);
            static uint32_t a[1296], b[1296];
            img->AccessTable(44, a, 1296, 0, 0, false), want->AccessTable(44, b, 1296, 0, 0, false);
            for (uint32_t i = 0; i < 1296; ++i, ++compared) differ += a[i] != b[i];
            img->AccessTable(45, a, 33, 0, 0, false), want->AccessTable(45, b, 33, 0, 0, false);  // the threshold curve
            for (uint32_t i = 0; i < 33; ++i, ++compared) differ += a[i] != b[i];
            delete pdc;
            PdpRecordsDelete(rec);
        }
        delete want;
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_GT(compared, 1296u);
    EXPECT_EQ(differ, 0u);
}

}  // namespace
}  // namespace camtest
