// The per-sensor tuning classes: what each factory fills, the scalar
// answers by configuration, the crop, padding and decimation rules, and the
// knob and defect-pixel formulas, against the rules' own numbers.
#include <math.h>
#include <string.h>

#include <functional>
#include <memory>
#include <vector>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/block_drivers.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/hardware/sensors/imx613/image_sensor_imx613.h"
#include "camera/tests/camera_rig.h"
#include "camera/hardware/tuning/sensor_tuning.h"

namespace camtest {
namespace {

// Slow sync is for the projects the tuning lists, by the bound sensor's own
// project id; without a sensor it is not.
TEST(SensorTuning, SlowSyncFollowsTheSensorsProject) {
    // A dummy sensor whose project id the test picks, so the lookup can be tried without a real
    // sensor class for each project.
    struct CProjectSensor : CImageSensorDummy {
        explicit CProjectSensor(uint32_t id) : CImageSensorDummy("Project", nullptr), mId(id) {}
        uint32_t GetProjectID() const override { return mId; }
        uint32_t mId;
    };
    Camera c;
    std::vector<bool> got;
    c.run([&] {
        CSensorTuningParam t("Tuning", nullptr);
        // Asked before a sensor is bound, this gives the first false of the expected list.
        got.push_back(t.IsSlowSyncSupported());
        // Three ids expected to be listed, then two that are not: 0x18, just below the listed
        // 0x19, and 0.
        for (uint32_t id : {0x19u, 0x4Au, 0x23u, 0x18u, 0u}) {
            CProjectSensor s(id);
            t.SetImageSensorHandle(&s);
            got.push_back(t.IsSlowSyncSupported());
            // s dies at the end of this pass while t lives on, so the handle is cleared before it
            // can dangle.
            t.SetImageSensorHandle(nullptr);
        }
    });
    // Six answers in order: one without a sensor, then one for each of the five ids.
    EXPECT_EQ(got, (std::vector<bool>{false, true, true, true, false, false}));
}

using Factory = CSensorTuningParam* (*)(const char*, CObject*);

struct sSensor {
    const char* name;
    Factory create;
};
// Builds the name and the factory from one token, so a row's text cannot drift from the class it
// creates.
#define ZIZ_SENSOR(ID) \
    { #ID, &CSensorTuningParam##ID::Create }
// Holds the 18 classes the header instantiates. A new class needs a row here before the tests can
// reach it by name.
const sSensor kSensors[] = {ZIZ_SENSOR(IMX248), ZIZ_SENSOR(IMX303), ZIZ_SENSOR(IMX314), ZIZ_SENSOR(IMX364),
                            ZIZ_SENSOR(IMX343), ZIZ_SENSOR(IMX353), ZIZ_SENSOR(IMX356), ZIZ_SENSOR(IMX372),
                            ZIZ_SENSOR(IMX405), ZIZ_SENSOR(IMX414), ZIZ_SENSOR(IMX503), ZIZ_SENSOR(IMX505),
                            ZIZ_SENSOR(IMX514), ZIZ_SENSOR(IMX590), ZIZ_SENSOR(IMX603), ZIZ_SENSOR(IMX613),
                            ZIZ_SENSOR(IMX614), ZIZ_SENSOR(VD56G0)};
#undef ZIZ_SENSOR

// Any name that is not in the table, "base" among them, gets the base factory. A misspelt sensor
// name therefore does not fail here; it runs the test against the base.
Factory factoryOf(const std::string& name) {
    for (const sSensor& s : kSensors)
        if (name == s.name) return s.create;
    return &CSensorTuningParam::Create;
}

// Runs f on a fresh object of the named sensor ("base" for the base).
template <typename F>
void with(const std::string& name, F f) {
    // The object lives just for this call, so f must copy out what it wants to keep.
    std::unique_ptr<CSensorTuningParam> t(factoryOf(name)("SensorTuning", nullptr));
    f(*t);
}

TEST(SensorTuning, FactoriesFillIdentityAETagsAndShadowBlocks) {
    Camera c;
    struct sRow {
        const char* sensor;
        // aeLoaded of 0 has two readings. IMX503 loads set 0 and reports 0, while the other rows
        // with 0 load nothing and report 255. IMX372, with 4, simply reports 4.
        uint32_t id, aeLoaded, histoBins;
        bool filled;
        // Compared as text with two decimals, so 0.61f matches as 0.61 without a float tolerance.
        float modelThreshold;
    };
    const sRow rows[] = {{"IMX248", 0x248, 0, 0, false, 0},     {"IMX356", 0x356, 1, 25, true, 0.61f},
                         {"IMX372", 0x372, 4, 20, true, 0.25f}, {"IMX414", 0x414, 2, 15, true, 0},
                         {"IMX503", 0x503, 0, 20, true, 0.4f},  {"IMX505", 0x505, 4, 55, true, 0.34f},
                         {"IMX514", 0x514, 2, 20, true, 1.0f},  {"IMX613", 0x613, 1, 20, true, 0.45f},
                         {"IMX614", 0x614, 2, 0, false, 0},     {"VD56G0", 0xD56, 0, 0, false, 0}};
    std::vector<std::string> got, want;
    c.run([&] {
        for (const sRow& r : rows)
            with(r.sensor, [&](CSensorTuningParam& t) {
                // Zeroed so that the rows with filled false can expect zeros in the remaining
                // fields even if the getter writes none of them.
                sHDRShadowTuning h = {};
                t.getHDRShadowTuning(&h);
                char line[128];
                // One line of text per sensor lets the final comparison cover all the fields at
                // once and show the whole row when one differs.
                snprintf(line, sizeof line, "%s id %x loaded %u shadow %u bins %u of %x model %.2f", r.sensor,
                         t.IDGet(), t.AEDefaultsLoaded(), h.filled, h.histoSum, h.sensorTuning, h.modelThreshold);
                got.push_back(line);
                // Defaults loaded at creation only where the sensor asks for a set.
                const uint32_t loaded = r.aeLoaded || !strcmp(r.sensor, "IMX503") ? r.aeLoaded : 255;
                // The shadow block's sensor id is expected only where the block was filled;
                // otherwise 0 is.
                snprintf(line, sizeof line, "%s id %x loaded %u shadow %u bins %u of %x model %.2f", r.sensor, r.id,
                         loaded, r.filled, r.histoBins, r.filled ? r.id : 0, r.modelThreshold);
                want.push_back(line);
            });
    });
    EXPECT_EQ(got, want);
}

TEST(SensorTuning, GainCapsByConfiguration) {
    Camera c;
    struct sRow {
        const char* sensor;
        int config;
        uint32_t cap;
    };
    // The IMX405 rows try both ends: 8 has the high cap, while 9 and -1 lie outside its table and
    // fall back to 4096. IMX343 and IMX353 differ at configuration 7, which shows the derived
    // class replacing the inherited cap. IMX356 has no override of its own, so its row runs
    // IMX353's.
    const sRow rows[] = {{"base", 0, 4096},    {"IMX248", 7, 16384},  {"IMX248", 2, 4096},  {"IMX303", 1, 20480},
                         {"IMX343", 7, 20480}, {"IMX353", 7, 4096},   {"IMX356", 1, 16384}, {"IMX314", 9, 24576},
                         {"IMX364", 0, 36864}, {"IMX405", 8, 20480},  {"IMX405", 4, 4096},  {"IMX405", 9, 4096},
                         {"IMX405", -1, 4096}, {"IMX503", 19, 20480}, {"IMX503", 2, 4096},  {"IMX505", 3, 4096},
                         {"IMX505", 7, 20480}, {"IMX603", 0, 20480},  {"IMX603", 1, 4096},  {"IMX613", 0, 20480},
                         {"IMX613", 4, 4096},  {"VD56G0", 0, 256}};
    c.run([&] {
        for (const sRow& r : rows) {
            // 0 is no row's cap, so a getter that reports success without writing is caught.
            uint32_t cap = 0;
            with(r.sensor, [&](CSensorTuningParam& t) { EXPECT_EQ(t.MaxGainCap(r.config, &cap), 0u); });
            EXPECT_EQ(cap, r.cap) << r.sensor << " configuration " << r.config;
        }
    });
}

TEST(SensorTuning, ScalarAnswersOfOverridingSensorsAndTheBase) {
    Camera c;
    c.run([&] {
        with("base", [](CSensorTuningParam& t) {
            // -7 is a marker: finding it again after the call proves that the base wrote neither
            // limit.
            int32_t lo = -7, hi = -7;
            EXPECT_EQ(t.ExposureLimit(&lo, &hi), -1);
            EXPECT_EQ(lo, -7);
            EXPECT_EQ(hi, -7);
            EXPECT_EQ(t.EVMinusGet(1), 256u);
            EXPECT_EQ(t.NoiseModelScaleFactorGet(true, false, 0), 64u);
            // The same idea with 9: the base returns 0 and must leave the slope alone.
            float s = 9;
            EXPECT_EQ(t.MSEstimatorDefaultSlopeGet(&s), 0u);
            EXPECT_EQ(s, 9.0f);
        });
        with("IMX356", [](CSensorTuningParam& t) {  // the IMX343 family's answers
            int32_t lo = 0, hi = 0;
            EXPECT_EQ(t.ExposureLimit(&lo, &hi), 0);
            EXPECT_EQ(lo, 256);
            EXPECT_EQ(hi, 1024);
            // The seven types fall into two groups. These four get 256, and the three on the next
            // line get 362, which is 256 times the square root of two, rounded.
            for (uint32_t type : {0u, 2u, 5u, 6u}) EXPECT_EQ(t.EVMinusGet(type), 256u) << type;
            for (uint32_t type : {1u, 3u, 4u}) EXPECT_EQ(t.EVMinusGet(type), 362u) << type;
            EXPECT_EQ(t.NoiseModelScaleFactorGet(true, false, 0), 256u);
            float s = 0, o = 0;
            EXPECT_EQ(t.MSEstimatorDefaultSlopeGet(&s), 1u);
            EXPECT_EQ(t.MSEstimatorDefaultOffsetGet(&o), 1u);
            EXPECT_FLOAT_EQ(s, 2.72f);
            EXPECT_FLOAT_EQ(o, -4.2f);
        });
        with("IMX248", [](CSensorTuningParam& t) { EXPECT_EQ(t.isRegistrationSupported(), 0u); });
        with("IMX614", [](CSensorTuningParam& t) {
            EXPECT_TRUE(t.EnableUltraWideGDC());
            EXPECT_TRUE(t.SupportIspZoomBypass());
            double a[8], b[8];
            uint8_t idx[8];
            float eps = 0;
            EXPECT_EQ(t.GetCARCalibData(a, b, idx, &eps), 1u);
            EXPECT_EQ(idx[7], 14);
            EXPECT_FLOAT_EQ(eps, 0.001f);
            // Null outputs are allowed, and the answer must still be 1.
            EXPECT_EQ(t.GetCARCalibData(nullptr, nullptr, nullptr, nullptr), 1u);
        });
    });
}

TEST(SensorTuning, PolynomialSetsFallBackPastTheLastConfiguration) {
    Camera c;
    struct sRow {
        const char* sensor;
        uint16_t config;
        double set;
    };
    // Pairs around the last configuration show the fallback: IMX343 has set 8 for configuration 8
    // and the -1 entry for 9, and IMX613 does the same at 4 and 5. IMX614 falls back to set 0
    // instead. The set is not always the configuration's number either: IMX314 maps 7 to set 2.
    const sRow rows[] = {{"IMX343", 8, 8}, {"IMX343", 9, -1}, {"IMX613", 4, 4}, {"IMX613", 5, -1},
                         {"IMX314", 7, 2}, {"IMX614", 2, 1},  {"IMX614", 5, 0}, {"IMX503", 20, 20}};
    c.run([&] {
        for (const sRow& r : rows) {
            // The block stores its coefficients as raw words, so memcpy reads their bytes back as
            // seven doubles without an aliasing cast. The second one, d[1], carries the set number
            // that is compared.
            double d[7] = {};
            with(r.sensor,
                 [&](CSensorTuningParam& t) { memcpy(d, t.LSCPolynomialCoeffGet(r.config)->words, sizeof d); });
            EXPECT_EQ(d[1], r.set) << r.sensor << " configuration " << r.config;
        }
    });
}

TEST(SensorTuning, SnfKnobFollowsTheFrameGain) {
    Camera c;
    struct sRow {
        // Example for the first row: 12288 * 256 * 256 >> 16 = 12288, which is a gain of 48. The
        // row with 0xFFFF three times has a product near 2.8e14, far beyond 32 bits, and must
        // still end at 180, the value for 16384.
        uint16_t analog, digital, isp;
        // Either request or force makes the knob follow the gain. special takes precedence over
        // both: kind 7 gives 128 whatever the gain, and another kind leaves the knob alone even
        // when forced.
        bool special, request, force;
        uint32_t kind;
        uint8_t knob;
    };
    // Gains in 8.8: the product >> 16 is the frame's gain in 8.8.
    const sRow rows[] = {
        {256 * 48, 256, 256, false, true, false, 0, 160},      // 12288: (40 x 12288 + 819200) / 8192
        {256 * 32, 256, 256, false, false, true, 0, 140},      // 8192 forced
        {256 * 64, 256, 256, false, true, false, 0, 180},      // 16384
        {0xFFFF, 0xFFFF, 0xFFFF, false, true, false, 0, 180},  // saturates
        {256 * 48, 256, 256, false, false, false, 0, 77},      // not asked: unchanged
        {256 * 48, 256, 256, true, true, false, 7, 128},       // special capture of kind 7
        {256 * 48, 256, 256, true, true, true, 1, 77},         // special capture of another kind
    };
    c.run([&] {
        for (const sRow& r : rows) {
            // Starts from zero so that the fields set below are the only ones that can steer the
            // result.
            sMetaData m = {};
            m.analogGain = r.analog, m.digitalGain = r.digital, m.ispGain = r.isp;
            m.specialCapture[1] = r.special;
            m.snfAdjust = r.request;
            m.captureKind = r.kind;
            // 77 is none of the computed values, so the rows that expect it prove the knob was not
            // touched.
            uint8_t knob = 77;
            // IMX372 declares no SNFKnobAdjust, so this runs the one it inherits from IMX353.
            with("IMX372", [&](CSensorTuningParam& t) { t.SNFKnobAdjust(&m, r.force, knob); });
            EXPECT_EQ(knob, r.knob) << r.analog << " kind " << r.kind;
        }
    });
}

TEST(SensorTuning, DefectPixelModeOfTheImx364) {
    Camera c;
    struct sRow {
        uint16_t a, b, cc, d;
        uint32_t t;
        uint8_t mode;
    };
    // The first row gives mode 1 with several inputs at their limits; the next four each step over
    // one: a at 1536, b at 257, d at 4, t at 66668. The last two test the product a * b * cc
    // against 0x20010000: 1535 * 256 * 1400 = 550144000 is above 536936448 and gives mode 2, while
    // 1024 * 256 * 2048 = 536870912 stays below it and gives mode 1.
    const sRow rows[] = {{1535, 256, 10, 5, 66667, 1}, {1536, 256, 10, 5, 66667, 2}, {100, 257, 10, 5, 100, 2},
                         {100, 100, 10, 4, 100, 2},    {100, 100, 10, 5, 66668, 2},  {1535, 256, 1400, 5, 100, 2},
                         {1024, 256, 2048, 5, 100, 1}};  // 0x20000000 is below 0x20010000
    c.run([&] {
        for (const sRow& r : rows) {
            // 0 is neither mode, so a call that writes nothing fails the row.
            uint8_t mode = 0;
            with("IMX364", [&](CSensorTuningParam& t) { t.DPCSettings(r.a, r.b, r.cc, r.d, r.t, &mode); });
            EXPECT_EQ(mode, r.mode) << r.a << " " << r.b << " " << r.cc;
        }
    });
}

TEST(SensorTuning, CropLimitsAndFusionPadding) {
    Camera c;
    struct sRow {
        const char* sensor;
        // zoom counts in steps of 1/1024: 1024 is no zoom and 2048 is twofold.
        uint16_t config, w, h, zoom;
        // Picks the method: true asks for the fusion padding, false for the crop limit. Both take
        // the same arguments, so one table can serve the two.
        bool fusion;
        uint16_t x, y;
    };
    // The two answers agree for IMX343 in configuration 0 at zoom 2048. The twofold crop is 2016 x
    // 1512, and the padded size is 2620 x 2268, about 1.3 and exactly 1.5 times that. Centred in
    // 4032 x 3024 it leaves (4032 - 2620) / 2 = 706 and (3024 - 2268) / 2 = 378, the crop limits
    // of the first row.
    const sRow rows[] = {
        {"IMX343", 0, 4032, 3024, 2048, false, 706, 378},
        {"IMX343", 0, 4032, 3024, 1024, false, 0, 0},
        {"IMX343", 1, 4032, 3024, 1600, false, 726, 471},  // z = 1.5625: 2580 wide, g = 544
        {"IMX343", 2, 4032, 3024, 2048, false, 0xFFFF, 0xFFFF},
        {"IMX353", 0, 4032, 3024, 2048, false, 0xFFFF, 0xFFFF},
        {"IMX372", 0, 4000, 3000, 3072, false, 1000, 750},
        {"IMX372", 0, 4000, 3000, 2048, false, 5, 6},  // the caller's values stand
        {"IMX372", 2, 4000, 3000, 3072, false, 0xFFFF, 0xFFFF},
        {"IMX343", 2, 4032, 3024, 2048, true, 0, 0},
        {"IMX343", 0, 4032, 3024, 2048, true, 2620, 2268},
        {"IMX303", 1, 4032, 3024, 1024, true, 4032, 3024},  // 4502 x 3594, kept to the frame
        {"IMX343", 0, 4032, 3024, 0, true, 0, 0},           // no zoom: nothing to divide by
    };
    c.run([&] {
        for (const sRow& r : rows) {
            // 5 and 6 stand for the caller's own values. They survive in the IMX372 row at zoom
            // 2048, whereas 0xFFFF is an answer the getter did write.
            uint16_t x = 5, y = 6;
            with(r.sensor, [&](CSensorTuningParam& t) {
                if (r.fusion) t.FusionPaddingRequirementGet(r.config, r.w, r.h, r.zoom, &x, &y);
                else t.SensorCropLimitGet(r.config, r.w, r.h, r.zoom, &x, &y);
            });
            EXPECT_EQ(x, r.x) << r.sensor << " c " << r.config << " zoom " << r.zoom << (r.fusion ? " fusion" : "");
            EXPECT_EQ(y, r.y) << r.sensor << " c " << r.config << " zoom " << r.zoom << (r.fusion ? " fusion" : "");
        }
    });
}

std::string cropOf(CSensorTuningParam& t, uint16_t config) {
    // The flags start true and the numbers at 9, values no row expects together, so an output left
    // unwritten shows up in the text.
    bool a = true, b = true;
    uint16_t v[4] = {9, 9, 9, 9};
    t.CropOptionGet(config, &a, &b, &v[0], &v[1], &v[2], &v[3]);
    char s[64];
    snprintf(s, sizeof s, "(%d, %d, %u, %u, %u, %u)", a, b, v[0], v[1], v[2], v[3]);
    return s;
}

std::string decimationOf(CSensorTuningParam& t, uint16_t config, bool force) {
    // Written side by side as two digits: "10" means a is 1 and b is 0. A leftover 9 would betray
    // an output that was not written.
    uint8_t a = 9, b = 9;
    // The rate stays at 30 throughout, so these rows show the effect of the configuration and of
    // force, not of the frame rate.
    t.StatDecimationGet(config, 30, &a, &b, force);
    return std::to_string(a) + std::to_string(b);
}

TEST(SensorTuning, CropOptionsDecimationAndIspRecordsByConfiguration) {
    Camera c;
    struct sRow {
        const char* sensor;
        uint16_t config;
        const char* crop;
        const char* decimation;  // unforced, forced
        // The first two words of the ISP record are both expected to equal x, and the third to
        // equal z.
        uint32_t x, z;
    };
    // The decimation column shows three kinds of sensor: IMX343 decimates with or without force,
    // IMX503 in configuration 2 needs force, and IMX514 and the base do not decimate even then.
    // IMX314 decimates in the first output alone.
    const sRow rows[] = {
        {"base", 1, "(0, 0, 0, 0, 0, 0)", "00 00", 0, 0},      {"IMX514", 5, "(1, 1, 0, 8, 16, 0)", "00 00", 1, 1},
        {"IMX514", 12, "(1, 1, 0, 8, 8, 8)", "00 00", 1, 1},   {"IMX503", 21, "(1, 1, 0, 16, 8, 8)", "11 11", 0, 1},
        {"IMX503", 16, "(0, 1, 0, 0, 8, 8)", "11 11", 0, 3},   {"IMX503", 2, "(1, 1, 0, 16, 8, 8)", "00 11", 1, 1},
        {"IMX343", 3, "(0, 1, 0, 0, 8, 8)", "11 11", 0, 3},    {"IMX343", 9, "(0, 0, 0, 0, 0, 0)", "11 11", 0, 3},
        {"IMX353", 11, "(1, 1, 0, 16, 8, 8)", "00 11", 1, 1},  {"IMX356", 5, "(1, 1, 0, 16, 8, 8)", "00 11", 1, 3},
        {"IMX372", 10, "(1, 1, 0, 16, 16, 0)", "00 11", 1, 1}, {"IMX314", 4, "(0, 0, 0, 0, 0, 0)", "10 10", 0, 1},
        {"IMX303", 8, "(0, 0, 0, 0, 0, 0)", "11 11", 0, 1},    {"IMX603", 3, "(1, 1, 0, 16, 8, 8)", "00 11", 1, 3},
        {"IMX613", 2, "(1, 1, 0, 16, 8, 8)", "00 11", 1, 3},   {"IMX614", 0, "(0, 1, 0, 0, 8, 8)", "00 00", 1, 1},
        {"IMX405", 6, "(0, 1, 0, 0, 8, 8)", "11 11", 0, 3},    {"IMX505", 3, "(0, 1, 0, 0, 8, 8)", "11 11", 0, 3},
    };
    c.run([&] {
        for (const sRow& r : rows) {
            std::string crop, decimation;
            uint32_t rec[3] = {};
            with(r.sensor, [&](CSensorTuningParam& t) {
                crop = cropOf(t, r.config);
                decimation = decimationOf(t, r.config, false) + " " + decimationOf(t, r.config, true);
                // Copies the words while the object is alive, because the comparison happens after
                // with has destroyed it.
                memcpy(rec, t.IspConfigurationParamGet(r.config), sizeof rec);
            });
            EXPECT_EQ(crop, r.crop) << r.sensor << " c " << r.config;
            EXPECT_EQ(decimation, r.decimation) << r.sensor << " c " << r.config;
            EXPECT_EQ(rec[0], r.x) << r.sensor << " c " << r.config;
            EXPECT_EQ(rec[1], r.x) << r.sensor << " c " << r.config;
            EXPECT_EQ(rec[2], r.z) << r.sensor << " c " << r.config;
        }
    });
}

TEST(SensorTuning, BooleanRulesByConfiguration) {
    Camera c;
    // Configurations 0..11 that answer true, as a bit string.
    auto bits = [](const std::function<bool(uint16_t)>& f) {
        // The leftmost character is configuration 0, so "000011000000" means that 4 and 5 answer
        // true.
        std::string s;
        for (uint16_t cfg = 0; cfg < 12; ++cfg) s += f(cfg) ? '1' : '0';
        return s;
    };
    struct sRow {
        const char* sensor;
        const char *sbs, *fhs, *blc, *skip, *algo;
    };
    // The IMX343 family shows what is inherited. IMX353 and IMX356 do not override EnableFHS, so
    // their fhs strings equal IMX343's. Dynamic BLC is overridden each time: IMX353 adds
    // configuration 9, and IMX356 turns on all twelve.
    const sRow rows[] = {
        {"base", "000000000000", "000000000000", "000000000000", "000000000000", "000000000000"},
        {"IMX303", "001100100000", "000000000000", "111011100000", "010000000000", "000100000000"},
        {"IMX343", "111111111111", "000011000000", "111000111000", "010000000000", "000100000000"},
        {"IMX353", "111111111111", "000011000000", "111000111100", "010000000000", "000100000000"},
        {"IMX356", "111111111111", "000011000000", "111111111111", "010000000000", "000100000000"},
        {"IMX414", "110111111111", "000000000000", "111111111111", "000000000000", "000000000000"},
        {"IMX503", "111111111111", "000000000001", "111111111111", "010001000000", "000000010000"},
        {"IMX514", "111011100011", "000000000000", "111111111111", "000000000000", "000000000000"},
        {"IMX603", "111111111111", "000001000000", "111111111111", "000000000000", "001100100000"},
        {"IMX613", "111111111111", "000001000000", "111111111111", "000000000000", "001000000000"},
        {"IMX614", "111111111111", "000000000000", "111111111111", "000000000000", "000000000000"},
    };
    c.run([&] {
        for (const sRow& r : rows) {
            std::string got[5];
            {
                with(r.sensor, [&](CSensorTuningParam& t) {
                    got[0] = bits([&](uint16_t k) { return t.EnableSBS(k) != 0; });
                    got[1] = bits([&](uint16_t k) { return t.EnableFHS(k); });
                    got[2] = bits([&](uint16_t k) {
                        // The getter answers through a pointer, so on starts false and an
                        // unwritten answer counts as off.
                        bool on = false;
                        t.DynamicBLCSettingGet(k, &on);
                        return on;
                    });
                    // This getter and its neighbours return an integer, so the comparison with 0
                    // turns any nonzero answer into a set bit.
                    got[3] = bits([&](uint16_t k) { return t.AFFrameSkippingOverrideSupported(k) != 0; });
                    got[4] = bits([&](uint16_t k) { return t.UseAlgoCtrlDecimation(k) != 0; });
                });
            }
            EXPECT_EQ(got[0], r.sbs) << r.sensor << " SBS";
            EXPECT_EQ(got[1], r.fhs) << r.sensor << " FHS";
            EXPECT_EQ(got[2], r.blc) << r.sensor << " dynamic BLC";
            EXPECT_EQ(got[3], r.skip) << r.sensor << " AF frame skipping";
            EXPECT_EQ(got[4], r.algo) << r.sensor << " algorithm-control decimation";
        }
    });
}

TEST(SensorTuning, RawRegionsNrOverridesAndOwnTables) {
    Camera c;
    c.run([&] {
        with("IMX614", [](CSensorTuningParam& t) {
            // Distinct values that add up to 10, so the sum below shows in one check that a
            // refused call left the rectangle alone.
            sBTRect r = {1, 2, 3, 4};
            EXPECT_EQ(t.GetHighQualitySensorRawRegion(4, &r), 0u);
            EXPECT_EQ(r.x + r.y + r.width + r.height, 10u);
            // Reuses the same rectangle: a configuration with a region returns 1 and overwrites
            // the old size.
            EXPECT_EQ(t.GetHighQualitySensorRawRegion(2, &r), 1u);
            EXPECT_EQ(r.width, 1540u);
            EXPECT_EQ(r.height, 1300u);
        });
        with("IMX603", [](CSensorTuningParam& t) {
            sBTRect r = {};
            EXPECT_EQ(t.GetHighQualitySensorRawRegion(1, &r), 1u);
            EXPECT_EQ(r.x, 64u);
            EXPECT_EQ(r.height, 2384u);
            EXPECT_EQ(t.GetHighQualitySensorRawRegion(8, &r), 0u);
        });
        with("IMX372", [](CSensorTuningParam& t) {
            // The same table goes through all three calls without being cleared, so an entry that
            // is still 0 was written by none of the calls so far.
            sIspNrSharpeningTuning n = {};
            t.IspNrSharpeningGet(&n, true, false, 0, 0, 1.0f);
            EXPECT_EQ(n.entry[16], 0u);  // a flag set: left to the caller
            t.IspNrSharpeningGet(&n, false, false, 5, 0, 1.0f);
            // The shift binds before the OR, so this is 0x10085: bit 16 set above the value 133.
            EXPECT_EQ(n.entry[16], 1u << 16 | 133);
            // With x at 5, entry 19 is left alone; the next call, with x at 0, fills it and lowers
            // entry 16 to 130.
            EXPECT_EQ(n.entry[19], 0u);
            t.IspNrSharpeningGet(&n, false, false, 0, 0, 1.0f);
            EXPECT_EQ(n.entry[16], 1u << 16 | 130);
            EXPECT_EQ(n.entry[19], 1u << 16 | 112);
            EXPECT_EQ(n.entry[3], 1u << 16 | 176);
            // Entry 8 is not among those the override sets, so the caller's value there must
            // survive.
            EXPECT_EQ(n.entry[8], 0u);
            // The family's own tables carry the member's id.
            EXPECT_EQ(t.LuxCalcParams()->words[0], 0x372u);
            // The third word tells the two HRD blocks apart; true selects the one marked 1.
            EXPECT_EQ(t.HRDSetting(true)->words[2], 1u);
        });
        with("IMX353", [](CSensorTuningParam& t) {
            sIspNrSharpeningTuning n = {};
            t.IspNrSharpeningGet(&n, false, false, 0, 0, 1.0f);
            // Neither IMX353 nor IMX343 overrides IspNrSharpeningGet, so the base answers and the
            // table must stay all zero.
            for (uint32_t e : n.entry) EXPECT_EQ(e, 0u);
            // The three weights add up to 256, and each is different, so the check on index 1 also
            // proves that green landed in the middle.
            const int16_t r = 77, g = 150, b = 29;
            t.SetAfStatsConfigBayer2YCoeff(&r, &g, &b);
            // The setter and the getter share state in the object: what was set a line earlier
            // must come back in the configuration.
            EXPECT_EQ(t.GetAfStatsConfig()->bayer2Y[1], 150);
            EXPECT_EQ(t.GetAfStatsConfig()->tag[0], 0x353u);
        });
        with("base", [](CSensorTuningParam& t) {
            EXPECT_EQ(t.GetAfStatsConfig()->bayer2Y[1], 11718);  // the sensor's configuration, not the base's
        });
    });
}

TEST(SensorTuning, PlatformsChooseClutsEstimatorOffsetsAndTables) {
    Camera c;
    struct sRow {
        uint32_t platform;
        const char* sensor;
        bool clut;
        float offset;  // the estimator's default offset, 0: none
    };
    // The same platform can answer differently per sensor: 149 turns the static CLUT on for IMX303
    // and off for IMX353. Platform 162 moves the IMX343 family's offset to -4.8, which 164 gives
    // to IMX503 but not to IMX343. IMX514 has no estimator override, so its offset keeps the 0 set
    // before the call.
    const sRow rows[] = {{144, "IMX303", true, -4.2f},  {149, "IMX303", true, -4.2f},  {151, "IMX303", false, -4.2f},
                         {145, "IMX353", true, -4.2f},  {149, "IMX353", false, -4.2f}, {162, "IMX356", false, -4.8f},
                         {162, "IMX343", false, -4.8f}, {164, "IMX343", false, -4.2f}, {164, "IMX503", false, -4.8f},
                         {157, "IMX603", false, -4.2f}, {157, "IMX514", false, 0}};
    // FW_platformID is a global that outlives this test, so its value is kept here and put back at
    // the end.
    const uint32_t saved = FW_platformID;
    c.run([&] {
        for (const sRow& r : rows) {
            // Set before with creates the object, so the factory and the getters see the same
            // platform.
            FW_platformID = r.platform;
            with(r.sensor, [&](CSensorTuningParam& t) {
                float offset = 0;
                t.MSEstimatorDefaultOffsetGet(&offset);
                EXPECT_EQ(t.EnableStaticCLUT() != 0, r.clut) << r.sensor << " on " << r.platform;
                EXPECT_FLOAT_EQ(offset, r.offset) << r.sensor << " on " << r.platform;
            });
        }
        // IMX356 inherits HRDSetting from IMX353, yet on platform 162 the two must get different
        // blocks, 2 and 0. The inherited getter therefore has to look at which sensor the object
        // is for.
        FW_platformID = 162;
        with("IMX353", [](CSensorTuningParam& t) { EXPECT_EQ(t.HRDSetting(false)->words[2], 2u); });
        with("IMX356", [](CSensorTuningParam& t) { EXPECT_EQ(t.HRDSetting(false)->words[2], 0u); });
        // On platform 172 both the AWB block of IMX356 and the peak tracking table of IMX503
        // switch to the block marked 1.
        FW_platformID = 172;
        with("IMX356", [](CSensorTuningParam& t) { EXPECT_EQ(t.AWBParameters()->words[2], 1u); });
        with("IMX503", [](CSensorTuningParam& t) { EXPECT_EQ(t.PeakTrackingSpeedTable()->words[2], 1u); });
    });
    // A failed EXPECT does not leave the function, so this line still runs and later tests see the
    // old platform.
    FW_platformID = saved;
}

TEST(SensorTuning, Imx613TakesTheAttachedSensorsIdOutsideUnitTests) {
    Camera c;
    // Starts at 0 so that the check after the run fails if the lambda never got as far as reading
    // the id.
    uint32_t id = 0;
    c.run([&] {
        // The constructor registers the object as the class's instance, which the next line
        // checks. It has to stay alive until the tuning object below has been created.
        CImageSensorIMX613 sensor("IMX613", nullptr, nullptr, 1, nullptr);
        EXPECT_EQ(CImageSensorIMX613::instance, &sensor);
        // 7 is not a possible match for the expected 3, so the check shows that the output was
        // written.
        uint32_t binning = 7;
        sensor.BinningModeSupportGet(3, &binning);
        EXPECT_EQ(binning, 3u);
        EXPECT_EQ(sensor.IsSifrOnGet(uint64_t{1}), 1u);
        EXPECT_EQ(sensor.IsSifrOnGet(uint64_t{0}), 0u);
        // Copies the id out, as the tuning object is gone once with returns.
        with("IMX613", [&](CSensorTuningParam& t) { id = t.IDGet(); });
    });
    EXPECT_EQ(id, 0x613u);
    // The sensor was local to the lambda, so by now its destructor has run and must have cleared
    // the instance pointer; otherwise later tests would find a dangling one.
    EXPECT_EQ(CImageSensorIMX613::instance, nullptr);
}

}  // namespace
}  // namespace camtest
