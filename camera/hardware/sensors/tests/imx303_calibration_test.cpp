// The IMX303 module's calibration records: the field forms and the map
// parser at their ends, the distortion record in both layouts (by build and
// project version, NV and UT modules), the stabiliser's record with its
// fudge factor, and the getters' refusals.
#include <string.h>

#include <string>
#include <vector>

#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/imx303/image_sensor_imx303.h"
#include "camera/hardware/sensors/imx303/imx303_calibration.h"
#include "camera/hardware/sensors/nvm_fixed_point.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "framework/environment/environment.h"
#include "framework/tests/capture.h"
#include "sim/devices/imx303_sensor.h"

namespace camtest {
namespace {

using namespace imx303cal;

struct Rig : SensorRig<sim::Imx303Sensor> {
    explicit Rig(Camera& c) : SensorRig(c, sim::Imx303Sensor::kAddress) {}
};

void be(std::vector<uint8_t>& n, uint32_t at, uint64_t v, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) n[at + i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// A module image of project p, version v and build b.
std::vector<uint8_t> module(uint8_t p, uint8_t v, uint8_t b) {
    std::vector<uint8_t> n(4096, 0);
    n[1] = p, n[2] = v, n[4] = b;
    return n;
}

struct Records {
    uint8_t dist[kDistortionBytes], ois[436], aps[1640];
    uint32_t distResult, oisResult, apsResult;
};

// The module read from the part, then its records; `arg0` is boot
// argument 0 and `fudge` (when set) a fudge factor given afterwards.
Records readRecords(const std::vector<uint8_t>& nvm, uint32_t arg0 = 0, float fudge = 0) {
    Camera c;
    Rig r(c);
    r.chip.set_nvm(nvm);
    Records out{};
    memset(out.dist, 0xA5, sizeof out.dist);
    r.run([&](CSMBusController* bus) {
        CEnvironment env("env", 4, false);
        env.BootArgs()[0] = arg0;
        env.BootArgsCopied(1);
        CImageSensorIMX303* s = CImageSensorIMX303::IsAttached(bus, "IMX303", nullptr, nullptr, 0);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        if (fudge) {
            EXPECT_EQ(s->OisCalFudgeFactorSet(fudge), 0u);
        }
        out.distResult = s->DistCalDataGet(out.dist);
        out.oisResult = s->OisCalDataGet(out.ois);
        out.apsResult = s->ApsCalDataGet(out.aps);
        EXPECT_EQ(s->ExtBaseCalDataGet(out.aps), 1u);
        EXPECT_EQ(s->OisCalDataGet(nullptr), 1u);
        delete s;
    });
    return out;
}

template <typename T>
T at(const uint8_t* record, size_t offset) {
    T v;
    memcpy(&v, record + offset, sizeof v);
    return v;
}

TEST(Imx303Calibration, FieldFormsAndTheMapParserAtTheirEnds) {
    Camera c;
    EXPECT_EQ(nvmfix::ConvertWord(0x12, 8, 0x3400, 8), 0x1234);
    EXPECT_EQ(nvmfix::ConvertWord(0x80, 8, 0, 8), -32768);
    EXPECT_EQ(nvmfix::ConvertWord(0x8001, 16, 0x0002, 16), static_cast<int32_t>(0x80010002u));
    std::vector<uint8_t> n(16, 0);
    be(n, 0, 0xFF38, 2);       // two's complement 16.0
    be(n, 2, 0x1980, 2);       // 8.8
    be(n, 4, 0xA0000001u, 4);  // sign flag 1.30, offset 4: +0.5
    const sNvmDataMap map[] = {{0, 2, 0, 2, 16, 0, 0, 1, 0},   {2, 2, 4, 2, 8, 8, 0, 1, 0},
                               {4, 4, 8, 1, 1, 30, 0, 1, 4},   {4, 4, 16, 5, 1, 30, 0, 1, 4},
                               {0, 3, 24, 2, 16, 0, 0, 1, 0},   // 3 bytes: no such type
                               {14, 4, 28, 2, 16, 0, 0, 1, 0},  // past the image
                               {0, 2, 30, 4, 16, 0, 0, 1, 0},   // its double past the record
                               {0, 2, 24, 6, 16, 0, 0, 1, 0}};  // no such conversion
    uint8_t out[32];
    memset(out, 0x5A, sizeof out);
    EXPECT_EQ(ParseDataByMap(n.data(), n.size(), out, sizeof out, map, std::size(map)), 4u);
    EXPECT_FLOAT_EQ(at<float>(out, 0), -200.0f);
    EXPECT_FLOAT_EQ(at<float>(out, 4), 25.5f);
    EXPECT_FLOAT_EQ(at<float>(out, 8), 4.5f);
    EXPECT_DOUBLE_EQ(at<double>(out, 16), 4.5);
    for (size_t i = 24; i < sizeof out; ++i) EXPECT_EQ(out[i], 0x5A) << i;  // refused entries write nothing
}

// Builds 0x40-0x4F (version not 0x0A) take the float layout: the 1000 mm
// chart's third focal length from 0x6BA; the focus-drive Vaskel fields only
// on a UT module.
TEST(Imx303Calibration, FloatLayoutOfNvAndUtModules) {
    for (uint8_t project : {uint8_t{0x0E}, uint8_t{0x0D}}) {
        std::vector<uint8_t> n = module(project, 0x01, 0x40);
        be(n, 0x6BA, 0xA0000001u, 4);
        be(n, 0x5E8, 0x80000001u, 4);     // efl: the offset alone
        be(n, 0x84C + 2 * 4, 0xFF38, 2);  // chart 2's vaskel_h1
        n[0x784 + 10 * 2 + 2 * 2] = 50;   // chart 2's focus3 sensor code
        const Records r = readRecords(n);
        ASSERT_EQ(r.distResult, 0u);
        sDistortionC4 d;
        memcpy(&d, r.dist, sizeof d);
        EXPECT_EQ(d.tag, kTagC4);
        EXPECT_FLOAT_EQ(d.charts[2].focusPfl[2], 4.5f);
        EXPECT_FLOAT_EQ(d.efl, project == 0x0E ? 6.6f : 4.0f);
        EXPECT_FLOAT_EQ(d.charts[2].vaskelH[0], project == 0x0D ? -200.0f : 0.0f) << int(project);
        EXPECT_NEAR(d.calibrationTemperature, 50 * 0.4111 - 9.7984, 1e-9);
        EXPECT_DOUBLE_EQ(d.projectConstant, static_cast<double>(project == 0x0E ? 2.55f : 1.07f));
    }
}

// Each chart field from its own place: chart k's group k strides on, each
// field in its form (16-bit two's complement whole, sign-flag bytes with
// their offset); a UT module's Vaskel fields in both layouts.
TEST(Imx303Calibration, ChartFieldsByTheirStridesInBothLayouts) {
    std::vector<uint8_t> n = module(0x0D, 0x01, 0x40);
    be(n, 0x676 + 4 * 1 + 2, 0xA001, 2);   // chart 1's mag_oc_y: +0.5
    be(n, 0x6EE + 10 * 3 + 2, 0xFF38, 2);  // chart 3's focus2_dac
    be(n, 0x720 + 10 * 4 + 8, 0x4000, 2);  // chart 4's focus5_aps_e
    be(n, 0x752 + 10 * 1 + 4, 0x4000, 2);  // chart 1's focus3_aps_w
    n[0x784 + 1] = 0x85;                   // chart 0's focus1_driver_temp: -32 + 1
    be(n, 0x81A + 10 * 2, 0x1980, 2);      // chart 2's focus1_coil_temp
    be(n, 0x7E8 + 10 * 3 + 6, 0xFF38, 2);  // chart 3's focus4_coil_resistance_w
    be(n, 0x860 + 4 * 4 + 2, 0x4000, 2);   // chart 4's vaskel_b2
    n[9] = 0x08;                           // the stabiliser's kind bit
    Records r = readRecords(n);
    sDistortionC4 f;
    memcpy(&f, r.dist, sizeof f);
    EXPECT_FLOAT_EQ(f.charts[1].magOcY, 0.5f);
    EXPECT_FLOAT_EQ(f.charts[3].focusDac[1], -200.0f);
    EXPECT_FLOAT_EQ(f.charts[4].focusApsE[4], 16384.0f);
    EXPECT_FLOAT_EQ(f.charts[1].focusApsW[2], 16384.0f);
    EXPECT_FLOAT_EQ(f.charts[0].focusTemps[0][1], -31.0f);
    EXPECT_FLOAT_EQ(f.charts[2].coilTemp[0], 25.5f);
    EXPECT_FLOAT_EQ(f.charts[3].coilResistanceW[3], -0.78125f);
    EXPECT_FLOAT_EQ(f.charts[4].vaskelB[1], 16384.0f);
    EXPECT_EQ(f.charts[4].focusTemps[4][0], 0.0f);
    EXPECT_EQ(at<uint8_t>(r.ois, 117), 1);

    n = module(0x0D, 0x01, 0x30);
    be(n, 0x6EE + 10 * 3 + 2, 0x4000, 2);   // chart 3's focus2_dac
    be(n, 0x720 + 20 * 1, 0x80030001u, 4);  // chart 1's focus1_pfl_zestimate: 15.16, +3
    be(n, 0x784 + 10 * 4 + 8, 0x1980, 2);   // chart 4's focus5_sensor_temp
    be(n, 0x84C + 4 * 2, 0xFF38, 2);        // chart 2's vaskel_h1
    r = readRecords(n);
    sDistortionC3 d;
    memcpy(&d, r.dist, sizeof d);
    EXPECT_DOUBLE_EQ(d.charts[3].focusDac[1], 16384.0);
    EXPECT_DOUBLE_EQ(d.charts[1].focusPflZEstimate[0], 3.0);
    EXPECT_DOUBLE_EQ(d.charts[4].focusSensorTemp[4], 25.5);
    EXPECT_DOUBLE_EQ(d.charts[2].vaskelH[0], -200.0);
}

// Builds before 0x40 (or version 0x0A) take the double layout with its
// long fields; builds from 0x50 leave the record as it was; another project
// gets the tag and no values.
TEST(Imx303Calibration, DoubleLayoutNoDataAndOtherProjects) {
    std::vector<uint8_t> n = module(0x0E, 0x0A, 0x50);
    be(n, 0x5F6 + 4 * 5, 0xA00000000001ull, 6);  // base_inverse order 12: 1.46, +0.5
    be(n, 0x784 + 10 * 2 + 2 * 2, 0x1980, 2);    // chart 2's focus3 sensor temperature, 8.8
    be(n, 0x7B6 + 4 * 5 + 12, 0x81000001u, 4);   // base approx order 16: 7.24, +1
    Records r = readRecords(n);
    sDistortionC3 d;
    memcpy(&d, r.dist, sizeof d);
    EXPECT_EQ(d.tag, kTagC3);
    EXPECT_DOUBLE_EQ(d.baseInverseOrder[5], 0.5);
    EXPECT_DOUBLE_EQ(d.baseApproxInverseCoef[7], 1.0);
    EXPECT_DOUBLE_EQ(d.charts[2].focusSensorTemp[2], 25.5);
    EXPECT_NEAR(d.calibrationTemperature, 25.5 * 0.4111 - 9.7984, 1e-9);

    r = readRecords(module(0x0E, 0x01, 0x50));
    EXPECT_EQ(at<uint32_t>(r.dist, 0), 0u);  // nothing loaded: the record as allocated

    n = module(0x11, 0x01, 0x30);
    be(n, 0x5E8, 0xA0000001u, 4);
    r = readRecords(n);
    memcpy(&d, r.dist, sizeof d);
    EXPECT_EQ(d.tag, kTagC3);
    EXPECT_EQ(d.efl, 0.0);
    EXPECT_EQ(d.projectConstant, 0.0);
}

// The "C3040" module read with error correction off: its position and
// distortion records are filled but not handed out.
TEST(Imx303Calibration, TheC3040ModuleWithErrorCorrectionOffGivesNoRecords) {
    std::vector<uint8_t> n = module(0x0E, 0x01, 0x30);
    n[5] = 0x40;
    Records r = readRecords(n, 1);
    EXPECT_EQ(r.distResult, 1u);
    EXPECT_EQ(r.apsResult, 1u);
    EXPECT_EQ(r.oisResult, 0u);
    EXPECT_EQ(at<uint32_t>(r.dist, 0), kTagC3);
    r = readRecords(n, 0);
    EXPECT_EQ(r.distResult, 0u);
    EXPECT_EQ(r.apsResult, 0u);
}

// The stabiliser: gains through the fudge factor (the old layout's from the
// module, 1.0 on newer builds, and one given later), the default travel
// limits without end points, limits never inside the defaults, and the
// driver kind.
TEST(Imx303Calibration, StabiliserGainsFudgeAndLimits) {
    std::vector<uint8_t> n = module(0x0E, 0x01, 0x40);
    be(n, 0x3B2, 256, 2);
    be(n, 0x39E, 1024, 2);
    be(n, 0x3B4, 256, 2);
    be(n, 0x3A0, 512, 2);
    Records r = readRecords(n);
    EXPECT_EQ(at<uint8_t>(r.ois, 0) & 8, 8);
    EXPECT_FLOAT_EQ(at<float>(r.ois, 308), 1.0f);
    EXPECT_EQ(at<int32_t>(r.ois, 4), 65536 / 1024 * 312);
    EXPECT_EQ(at<int32_t>(r.ois, 8), 65536 / 512 * 312);
    EXPECT_EQ(at<int32_t>(r.ois, 64), 23040);
    EXPECT_EQ(at<int32_t>(r.ois, 68), -23040);
    EXPECT_EQ(at<int32_t>(r.ois, 72), 23040);
    EXPECT_EQ(at<int32_t>(r.ois, 76), -23040);
    EXPECT_EQ(at<uint32_t>(r.ois, 312), 2u);

    r = readRecords(n, 0, 2.0f);
    EXPECT_EQ(at<int32_t>(r.ois, 4), 65536 / 1024 * 624);

    n[4] = 0x30;  // old layout: the module's factor, 1 + 128/256
    n[0x386] = 1, n[0x387] = 128;
    n[9] = 0x20;
    be(n, 0x3C0, 30000, 2);  // a first end point far out on X
    r = readRecords(n);
    EXPECT_FLOAT_EQ(at<float>(r.ois, 308), 1.5f);
    const int32_t gain = static_cast<int32_t>(65536.0 / 1024 * 468);
    EXPECT_EQ(at<int32_t>(r.ois, 4), gain);
    EXPECT_EQ(at<int32_t>(r.ois, 64), static_cast<int32_t>(gain / 256.0 * 30000));  // angles 0: cos 1
    EXPECT_EQ(at<int32_t>(r.ois, 72), 23040);                                       // sin 0: held at the default
    EXPECT_EQ(at<int32_t>(r.ois, 68), -23040);
    EXPECT_EQ(at<uint32_t>(r.ois, 312), 5u);
}

// The position sensor's focal lengths: the old layout decodes the
// distortion fields again; builds from 0x50 take word 0x733.
TEST(Imx303Calibration, PositionSensorFocalLengths) {
    std::vector<uint8_t> n = module(0x0E, 0x01, 0x40);
    be(n, 0x5E8, 0xA0000001u, 4);  // 6.6 + 0.5
    be(n, 0x6BA, 0x80000001u, 4);  // 6.6
    Records r = readRecords(n);
    sApsCalFields a;
    memcpy(&a, r.aps, sizeof a);
    EXPECT_EQ(a.cameraModule, 0x0E);
    EXPECT_EQ(a.cameraBuild, 0x40);
    EXPECT_EQ(a.EFL, static_cast<int32_t>(nvmfix::ConvertAS(0xA0000001u, 1, 30, 1.0f, 6.6f) * 65536.0));
    EXPECT_FLOAT_EQ(a.singleModulePfl, nvmfix::ConvertAS(0x80000001u, 1, 30, 1.0f, 6.6f));

    n = module(0x0D, 0x01, 0x50);
    be(n, 0x733, 0x8010, 2);
    r = readRecords(n);
    memcpy(&a, r.aps, sizeof a);
    EXPECT_EQ(a.EFL, 0x40010);
}

// The position sensor's end points and coefficient tables, each field
// from its own word (signed words; 4.12 for the actuator's table, 1.15 for
// the coupling tables); the chart distances measured on an NV module and
// nominal on a UT one.
TEST(Imx303Calibration, PositionSensorTablesAndChartDistances) {
    struct Case {
        uint32_t nvm;
        uint16_t word;
        double want;
        double (*field)(const sApsCalFields&);
    };
    const Case cases[] = {
        {0x4F4, 0x1800, 1.5, [](const sApsCalFields& a) -> double { return a.aps_vcm_c_mAum[0]; }},
        {0x502, 0xF000, -1.0, [](const sApsCalFields& a) -> double { return a.aps_vcm_c_ummA[3]; }},
        {0x590, 0x4000, 0.5, [](const sApsCalFields& a) -> double { return a.oisInterWide_c[0]; }},
        {0x59E, 0xC000, -0.5, [](const sApsCalFields& a) -> double { return a.oisInterWide_b[1]; }},
        {0x5AE, 0x2000, 0.25, [](const sApsCalFields& a) -> double { return a.Bz_emCoupling_n_Delta; }},
        {0x5C0, 0x6000, 0.75, [](const sApsCalFields& a) -> double { return a.oisInterTele_c[0]; }},
        {0x5D6, 0x8000, -1.0, [](const sApsCalFields& a) -> double { return a.oisInterTele_c_M[5]; }},
        // Sign-flag 7.8: offset + (F - 1) / 256 + sign x I.
        {0x3C8, 0x8180, 1000 + 1 + 127 / 256.0, [](const sApsCalFields& a) -> double { return a.chartDistanceMm[2]; }},
        {0x3CC, 0x0280, 2000 - 2 + 127 / 256.0, [](const sApsCalFields& a) -> double { return a.chartDistanceMm[4]; }},
    };
    std::vector<uint8_t> n = module(0x0E, 0x01, 0x40);
    for (const Case& c : cases) be(n, c.nvm, c.word, 2);
    // The end points: eight words from 0x4E0, eighteen from 0x520, each its
    // own value, the odd ones negative.
    auto endPoint = [](uint32_t i) { return static_cast<int16_t>(i & 1 ? -(300 + int(i)) : 100 + int(i)); };
    for (uint32_t i = 0; i < 26; ++i) be(n, i < 8 ? 0x4E0 + 2 * i : 0x520 + 2 * (i - 8), uint16_t(endPoint(i)), 2);
    Records r = readRecords(n);
    ASSERT_EQ(r.apsResult, 0u);
    sApsCalFields a;
    memcpy(&a, r.aps, sizeof a);
    for (const Case& c : cases) EXPECT_NEAR(c.field(a), c.want, 1e-6) << std::hex << c.nvm;
    const int32_t ends[26] = {a.Bottom_endStop_DAC,
                              a.Top_endStop_DAC,
                              a.aps_bottomFullLinearRegionADC,
                              a.aps_topFullLinearRegionADC,
                              a.aps_bottomFullLinearRegionDAC,
                              a.aps_topFullLinearRegionDAC,
                              a.bottomLinearDac,
                              a.topLinearDac,
                              a.linear_Bottom_Delta_DAC,
                              a.linear_Top_Delta_DAC,
                              int16_t(a.linear_Bottom_Delta_down_DAC),
                              int16_t(a.linear_Top_Delta_down_DAC),
                              a.endStopLimitDac[0],
                              a.endStopLimitDac[1],
                              a.gravityDac,
                              a.endstop_Srl_Delta,
                              a.crossAfRaw[0],
                              a.crossAfRaw[1],
                              a.colorAfRawCodes[0],
                              a.colorAfRawCodes[1],
                              a.colorAfRawCodes[2],
                              a.colorAfRawCodes[3],
                              a.colorAfRawCodes[4],
                              a.apsNeutralCode,
                              a.apsOffsetW,
                              a.apsOffsetE};
    for (uint32_t i = 0; i < 26; ++i) EXPECT_EQ(ends[i], endPoint(i)) << "end point " << i;
    EXPECT_FLOAT_EQ(a.chartDistanceMm[0], 400 - 1 / 256.0f);  // the zero word: sign clear, F - 1
    EXPECT_EQ(a.apsOlEflQ16, a.EFL);

    n[1] = 0x0D;
    r = readRecords(n);
    memcpy(&a, r.aps, sizeof a);
    const float nominal[5] = {400, 700, 1000, 1500, 2000};
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(a.chartDistanceMm[k], nominal[k]) << k;
}

// Project version 0x0C on a UT module: both focal sets from their bytes,
// the float companions with twice their signed fine words; a zero set
// falls back to 0x40000.
TEST(Imx303Calibration, PositionSensorFocalSetsAndTheirFloatCompanions) {
    std::vector<uint8_t> n = module(0x0D, 0x0C, 0x40);
    n[0x548] = 0x10, n[0x549] = 0x02;  // 0x40000 | 0x200
    be(n, 0x546, 0xFF00, 2);           // -256
    be(n, 0x8C4, 0x0080, 2);           // +128, the second set's bytes zero
    const Records r = readRecords(n);
    sApsCalFields a;
    memcpy(&a, r.aps, sizeof a);
    EXPECT_EQ(a.EFL, 0x40200);
    EXPECT_FLOAT_EQ(a.singleModulePfl, 4.0f);
    EXPECT_FLOAT_EQ(a.focalCompanion[0], (0x40200 - 512) / 65536.0f);
    EXPECT_FLOAT_EQ(a.focalCompanion[1], (0x40000 + 256) / 65536.0f);
}

// What one debug level prints, and the level it answers.
struct Printout {
    std::string text;
    int answer;
};

Printout printAt(const std::vector<uint8_t>& nvm, int level) {
    Camera c;
    Rig r(c);
    r.chip.set_nvm(nvm);
    Printout out{};
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX303* s = CImageSensorIMX303::IsAttached(bus, "IMX303", nullptr, nullptr, 0);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->DbgLevelSet(7);
        const size_t from = fwtest::gPrinted.size();
        out.answer = s->DbgLevelSet(level);
        out.text = fwtest::gPrinted.substr(from);
        EXPECT_EQ(s->DbgLevelSet(7), 7) << "level " << level << " left the debug level as it was";
        delete s;
    });
    return out;
}

size_t lines(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Level 100: the distortion record field by field, the float layout with
// "%f" and the UT Vaskel fields, the double layout with "%.16f"; levels
// 101-103 print nothing; every one keeps the level.
TEST(Imx303Calibration, DistortionPrintoutInBothLayouts) {
    std::vector<uint8_t> ut = module(0x0D, 0x01, 0x40);
    be(ut, 0x6BA, 0xA0000001u, 4);           // chart 1000's focus3_pfl 4.5
    be(ut, 0x5E8, 0x80000001u, 4);           // efl 4
    be(ut, 0x860 + 2 * 4 + 2, 0xFF38, 2);    // chart 1000's vaskel_b2
    be(ut, 0x5F6 + 4 * 31, 0x81000001u, 4);  // dynamic_order_14: 1
    Printout p = printAt(ut, 100);
    EXPECT_EQ(p.answer, 7);
    const std::string head = "\nUT Distortion Data:\n";
    ASSERT_EQ(p.text.substr(0, head.size()), head);
    EXPECT_EQ(lines(p.text, "         ut_dis_"), 40u + 5 * 51);
    for (const char* l :
         {"         ut_dis_efl = 4.000000\n", "         ut_dis_dynamic_order_14 = 1.000000\n",
          "         ut_dis_base_inverse_order_0 = ", "    Chart1000:\n         ut_dis_chart1000_mag_oc_x = ",
          "         ut_dis_chart1000_focus3_pfl = 4.500000\n",
          "         ut_dis_chart400_focus5_sensor_temp = 0.000000\n"
          "         ut_dis_chart400_focus5_driver_temp = ",
          "         ut_dis_chart1000_vaskel_b2 = -200.000000\n"})
        EXPECT_EQ(lines(p.text, l), 1u) << l;
    size_t at = 0;
    for (const char* chart :
         {"    Chart400:\n", "    Chart700:\n", "    Chart1000:\n", "    Chart1500:\n", "    Chart2000:\n"}) {
        const size_t next = p.text.find(chart, at);
        ASSERT_NE(next, std::string::npos) << chart;
        at = next;
    }

    std::vector<uint8_t> nv = module(0x0E, 0x01, 0x30);
    be(nv, 0x784 + 10 * 2 + 2 * 2, 0x1980, 2);  // chart 1000's focus3_sensor_temp 25.5
    p = printAt(nv, 100);
    EXPECT_EQ(p.text.substr(0, 21), "\nNV Distortion Data:\n");
    EXPECT_EQ(lines(p.text, "         nv_dis_"), 68u + 5 * 22);
    EXPECT_EQ(lines(p.text, "vaskel"), 0u);
    EXPECT_EQ(lines(p.text, "         nv_dis_chart1000_focus3_sensor_temp = 25.5000000000000000\n"), 1u);
    EXPECT_EQ(lines(p.text, "         nv_dis_dynamic_approx_coef_order_16 = "), 1u);

    // Version 0x0A on a build past 0x40 holds doubles: printed as such.
    std::vector<uint8_t> late = module(0x0D, 0x0A, 0x48);
    be(late, 0x5E8, 0x80000001u, 4);
    p = printAt(late, 100);
    EXPECT_EQ(lines(p.text, "         ut_dis_"), 68u + 5 * 26);
    EXPECT_EQ(lines(p.text, "         ut_dis_efl = 4.0000000000000000\n"), 1u);

    for (int level : {101, 102, 103}) {
        p = printAt(nv, level);
        EXPECT_EQ(p.answer, 7) << level;
        EXPECT_EQ(p.text, "") << level;
    }
}

// Level 104: the focus codes (plus 1024 on UT, as stored on NV) from the
// second place when byte 0x50's bit 1 says so, and four position-sensor
// values from the NVM.
TEST(Imx303Calibration, FocusAndPositionSensorPrintout) {
    std::vector<uint8_t> n = module(0x0D, 0x01, 0x40);
    n[0x50] = 2;
    be(n, 0x59, 100, 2), be(n, 0x5B, 900, 2);
    be(n, 0x40, 5, 2);  // the other place, not read
    be(n, 0x4CE, 0x1980, 2), be(n, 0x4DA, 0xFF80, 2);
    be(n, 0x54A, 400, 2), be(n, 0x54C, 8002, 2);
    Printout p = printAt(n, 104);
    EXPECT_EQ(p.answer, 7);
    EXPECT_EQ(p.text,
              "UT AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC:     1124\n"
              "UT AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:          1924\n"
              "UT AF Infinity Down peak (pINFD) 11 bit unsigned DAC:               0\n"
              "UT AF Macro Up peak (pMCUP) 11 bit unsigned DAC:                    0\n"
              "UT APS_sensor_infinity_temp[0x4CE,0x4CF]:                    25.50000000\n"
              "UT APS_sensor_macro_temp[0x4DA,0x4DB]:                       -0.50000000\n"
              "UT APS_macro_ChartDistance[0x54A,0x54B]:                     100.00000000\n"
              "UT APS_infinity_ChartDistance[0x54C,0x54D]:                  2000.50000000\n");
    n[1] = 0x0E;
    p = printAt(n, 104);
    EXPECT_EQ(lines(p.text, "NV AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC:      100\n"), 1u);
    n[1] = 0x07;
    p = printAt(n, 104);
    EXPECT_EQ(lines(p.text, "11 bit unsigned DAC:        0\n"), 1u);
}

}  // namespace
}  // namespace camtest
