// The channel's distortion configuration from the static distortion
// description, the lookup of that description by camera, and the two
// distortion queries answered from a configuration through the back-end
// scaler (checked against the scaler's own answer for the geometry the
// query names).
#include "camera/control/algo/ridez_gdc_config.h"

#include <string.h>

#include "camera/control/algo/algo_ridez.h"
#include "camera/control/algo/tests/stat_unit_rig.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/frame/distortion/dist_static_lookup.h"
#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"
#include "camera/foundation/parammaths/gdc_params.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"

namespace camtest {
namespace {

// A compact record whose every field is told apart from the others.
sDistortionCalData Compact(double efl) {
    sDistortionCompact c{};
    c.version = kDistCompact;
    c.efl = efl, c.radius = 3.25, c.oc_x = 0.011, c.oc_y = -0.022, c.dis_oc_x = 0.033, c.dis_oc_y = -0.044;
    for (int k = 0; k < 8; ++k) {
        c.baseInverseCoef[k] = 1 + k, c.dynInverseCoef[k] = 11 + k, c.baseCoef[k] = 21 + k, c.dynCoef[k] = 31 + k;
        c.basePolynomialOrder[k] = static_cast<uint8_t>(41 + k), c.dynPolynomialOrder[k] = static_cast<uint8_t>(51 + k);
    }
    c.pixelSize = 1.12;
    sDistortionCalData r;
    memcpy(&r, &c, sizeof r);
    return r;
}

sDistStatic StaticOf(const sDistortionCalData& r) {
    sDistStatic s{};
    s.cal = r;
    return s;
}

TEST(GdcConfig, CompactRecordFillsEveryFieldInPlace) {
    sGdcCfg g{};
    ASSERT_TRUE(ridez::GdcConfigFromStatic(StaticOf(Compact(4.0)), false, &g));
    EXPECT_FLOAT_EQ(g.centerOffset[0], 0.011f);
    EXPECT_FLOAT_EQ(g.centerOffset[1], -0.022f);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // Model A the inverse direction, model B the forward one.
        EXPECT_EQ(g.polyA[k], 1 + k);
        EXPECT_EQ(g.weightedA[k], 11 + k);
        EXPECT_EQ(g.polyB[k], 21 + k);
        EXPECT_EQ(g.weightedB[k], 31 + k);
        EXPECT_EQ(g.calibration0[k], 41 + k);
        EXPECT_EQ(g.calibration1[k], 51 + k);
    }
    EXPECT_FLOAT_EQ(g.pixelPitch, 1.12f);
    EXPECT_FLOAT_EQ(g.calibration2[0], 0.033f);
    EXPECT_FLOAT_EQ(g.calibration2[1], -0.044f);
    EXPECT_FLOAT_EQ(g.strength, 1.0f);
    EXPECT_FLOAT_EQ(g.weight, static_cast<float>(4000.0 / 996.0));
    EXPECT_FLOAT_EQ(g.radiusLimit, 3.25f);
    ASSERT_TRUE(ridez::GdcConfigFromStatic(StaticOf(Compact(4.0)), true, &g));
    EXPECT_FLOAT_EQ(g.strength, 0.5f);
}

// The ends: a focal length that images nothing at 1 m, an older layout
// (no constant term, no order bytes), and a record the model cannot read.
TEST(GdcConfig, FarFocalLengthOlderLayoutAndUnreadRecord) {
    sGdcCfg g{};
    for (double efl : {1000.0, 5000.0}) {
        ASSERT_TRUE(ridez::GdcConfigFromStatic(StaticOf(Compact(efl)), false, &g));
        EXPECT_EQ(g.weight, 0.0f) << efl;
    }
    sDistortionCalData older{};
    older.version = kDistOlderFirst;
    older.efl = 4.0, older.pixSize_um = 0.8;
    for (int k = 0; k < 7; ++k) older.baseApproxCoef[k] = 0.5 * (k + 1);
    ASSERT_TRUE(ridez::GdcConfigFromStatic(StaticOf(older), false, &g));
    EXPECT_EQ(g.polyB[0], 0.0);
    EXPECT_EQ(g.polyB[1], 0.5);
    EXPECT_EQ(g.polyB[7], 3.5);
    EXPECT_EQ(g.calibration0[0], 0);
    EXPECT_FLOAT_EQ(g.pixelPitch, 0.8f);
    sGdcCfg kept{};
    kept.weight = 7.0f;
    sDistortionCalData unknown = Compact(4.0);
    unknown.version = 0xBEEF;
    EXPECT_FALSE(ridez::GdcConfigFromStatic(StaticOf(unknown), false, &kept));
    EXPECT_EQ(kept.weight, 7.0f);
}

// A camera past the table is refused with its line; a camera in no pair
// without its own record fails silently, with one it is answered from it;
// a camera of a pair is answered by the pair's model once it has the
// camera's record.
TEST(GdcConfig, StaticRecordByCamera) {
    Camera c;
    c.run([&] {
        CDistMultiDrv m("DistMultiDrv");
        sDistStatic s{};
        fwtest::gPrinted.clear();
        EXPECT_EQ(GetDistortionStaticByCam(&m, 5, &s, false, "DistMultiDrv", 10), 1);
        EXPECT_EQ(Camera::count("DistMultiDrv: GetDistortionStaticByCam: Invalid param cam 5"), 1u);
        EXPECT_EQ(GetDistortionStaticByCam(&m, DIST_CAM_SWIDE, nullptr, false, "DistMultiDrv", 10), 1);
        fwtest::gPrinted.clear();
        EXPECT_EQ(GetDistortionStaticByCam(&m, DIST_CAM_SWIDE, &s, false, "DistMultiDrv", 20), 1);
        EXPECT_TRUE(fwtest::gPrinted.empty()) << fwtest::gPrinted;
        const sDistortionCalData swide = Compact(2.0), wide = Compact(4.0);
        m.SetCalibrationData(DIST_CAM_SWIDE, &swide, nullptr, nullptr);
        ASSERT_EQ(GetDistortionStaticByCam(&m, DIST_CAM_SWIDE, &s, false, "DistMultiDrv", 20), 0);
        EXPECT_FLOAT_EQ(s.focalPx, static_cast<float>(2.0 / 0.00112f));
        EXPECT_FLOAT_EQ(s.pixelSize, 0.00112f);
        // Wide is the second lens of the placeholder pair: failing until
        // the pair has its record.
        EXPECT_EQ(GetDistortionStaticByCam(&m, DIST_CAM_WIDE, &s, false, "DistMultiDrv", 10), 1);
        EXPECT_EQ(Camera::count("Cam 0 Get static dist param failed"), 1u);
        EXPECT_EQ(GetDistortionStaticByCam(&m, DIST_CAM_WIDE, &s, true, "DistMultiDrv", 20), 1);
        EXPECT_EQ(Camera::count("Cam 0 doesn't have static overlapped cal data"), 1u);
        m.SetCalibrationData(DIST_CAM_WIDE, &wide, nullptr, nullptr);
        ASSERT_EQ(GetDistortionStaticByCam(&m, DIST_CAM_WIDE, &s, false, "DistMultiDrv", 20), 0);
        EXPECT_FLOAT_EQ(s.focalPx, static_cast<float>(4.0 / 0.00112f));
        // The placeholder gone, the camera in no pair made still answers
        // from its own record.
        m.AddLensPair(LENS_PAIR_WIDE_SWIDE_FRGB);
        ASSERT_EQ(m.Pair(LENS_PAIR_TELE_WIDE), nullptr);
        s = {};
        ASSERT_EQ(GetDistortionStaticByCam(&m, DIST_CAM_SWIDE, &s, false, "DistMultiDrv", 20), 0);
        EXPECT_FLOAT_EQ(s.focalPx, static_cast<float>(2.0 / 0.00112f));
        // A record without a pixel size gives no focal length in pixels.
        sDistortionCompact noPitch{};
        memcpy(&noPitch, &swide, sizeof noPitch);
        noPitch.pixelSize = 0;
        sDistortionCalData noPitchRecord;
        memcpy(&noPitchRecord, &noPitch, sizeof noPitchRecord);
        m.SetCalibrationData(DIST_CAM_SWIDE, &noPitchRecord, nullptr, nullptr);
        s = {};
        ASSERT_EQ(GetDistortionStaticByCam(&m, DIST_CAM_SWIDE, &s, false, "DistMultiDrv", 20), 0);
        EXPECT_EQ(s.focalPx, 0.0f);
        // An own record in a layout the lookup does not read is no answer.
        sDistortionCalData unread = Compact(2.0);
        unread.version = 0xBEEF;
        m.SetCalibrationData(DIST_CAM_SWIDE, &unread, nullptr, nullptr);
        EXPECT_EQ(GetDistortionStaticByCam(&m, DIST_CAM_SWIDE, &s, false, "DistMultiDrv", 20), 1);
    });
}

// Algorithm control with a configuration for its channel and the real
// back-end scaler behind the two queries.
struct GdcAlgo : GeoAlgo {
    explicit GdcAlgo(CIspHWRegConfigRidez* img) : GeoAlgo(img), bes("BES", nullptr, img) {}
    bool GetGDCConfig(uint64_t ch, sGdcCfg* cfg, bool) override {
        if (!have || ch != kCh) return false;
        *cfg = config;
        return true;
    }
    bool GdcValidRect(uint64_t, sGdcCfg* cfg, sGdcMetaInfo* info) override {
        GDCHeader h{};
        GDCTable t{};
        return bes.GetM3GDCParamters(cfg, info, &h, &t, 1);
    }
    void GdcStrengthLimit(uint64_t ch, sGdcCfg* cfg, sGdcMetaInfo* info, float* max) override {
        bes.GetMaxGDCStrength(cfg, info, strengthChannel == ~0ull ? ch : strengthChannel, max);
    }
    CISPBESProcDrvRidez bes;
    sGdcCfg config{};
    bool have = true;
    uint64_t strengthChannel = ~0ull;
};

// A 4032 x 3024 sensor binned once in x, cropped to 3840 x 2880 at (96,
// 72); a back-end window with borders 16 and 8 in it, output 1920 x 1080.
CAlgoControl::sGdcQuery Query() {
    CAlgoControl::sGdcQuery q{};
    q.value = uint64_t{3024} << 32 | 2016;
    q.u = 1, q.v = 0;
    q.rect[0] = 48, q.rect[1] = 72, q.rect[2] = 1920, q.rect[3] = 2880;
    q.a = 16, q.b = 8, q.c = 1888, q.d = 2864;
    q.outputWidth = 1920, q.outputHeight = 1080;
    return q;
}

sGdcMetaInfo GeometryOf(const CAlgoControl::sGdcQuery& q) {
    sGdcMetaInfo m{};
    m.sensorCropX = 48, m.sensorCropY = 72, m.sensorCropWidth = 1920, m.sensorCropHeight = 2880;
    m.windowX = 16, m.windowY = 8, m.windowWidth = 1888, m.windowHeight = 2864;
    m.inputWidth = 1920, m.inputHeight = 2880;
    m.outputWidth = q.outputWidth, m.outputHeight = q.outputHeight;
    m.sensorWidth = 2016, m.sensorHeight = 3024, m.binShiftX = 1, m.binShiftY = 0;
    return m;
}

TEST(GdcConfig, QueriesAnswerTheScalersGeometryOfTheRequest) {
    sGdcCfg g{};
    ASSERT_TRUE(ridez::GdcConfigFromStatic(StaticOf(Compact(4.0)), false, &g));
    memset(g.polyB, 0, sizeof g.polyB), memset(g.weightedB, 0, sizeof g.weightedB);
    g.polyB[1] = 0.6;  // a valid rectangle inside the output
    CAlgoControl::sCIspRect rect{}, none{}, refused{};
    sGdcMetaInfo want = GeometryOf(Query());
    float strength = 0, wide = 0, square = 0, without = 0;
    WithAlgo<GdcAlgo>([&](GdcAlgo& a, CIspHWRegConfigRidez*) {
        a.config = g;
        GDCHeader h{};
        GDCTable t{};
        ASSERT_TRUE(a.bes.GetM3GDCParamters(&g, &want, &h, &t, 1));
        a.BESOutputValidRectGet(kCh, Query(), &rect);
        a.MaxGDCStrengthGet(kCh, Query(), &strength);
        // The depth camera's limit by the input's aspect: 3840 x 2880 is
        // at most 1.65, 3840 x 1080 wider.
        a.strengthChannel = 4;
        CAlgoControl::sGdcQuery q = Query();
        q.c = 3808, q.d = 2864;
        a.MaxGDCStrengthGet(kCh, q, &square);
        q.d = 1064;
        a.MaxGDCStrengthGet(kCh, q, &wide);
        // A geometry the scaler refuses: the undistorted output.
        q = Query();
        q.rect[2] = 0;
        a.BESOutputValidRectGet(kCh, q, &refused);
        a.have = false;
        fwtest::gPrinted.clear();
        a.BESOutputValidRectGet(kCh, Query(), &none);
        a.MaxGDCStrengthGet(kCh, Query(), &without);
    });
    EXPECT_GT(want.validMarginX, 0u);
    EXPECT_EQ((std::vector<uint32_t>{rect.x, rect.y, rect.width, rect.height}),
              (std::vector<uint32_t>{want.validMarginX, want.validMarginY, want.validWidth, want.validHeight}));
    EXPECT_EQ(rect.width + 2 * rect.x, 1920u);
    EXPECT_FLOAT_EQ(strength, 1.0f);
    EXPECT_FLOAT_EQ(square, 0.5f);
    EXPECT_FLOAT_EQ(wide, 0.6f);
    EXPECT_EQ((std::vector<uint32_t>{refused.x, refused.y, refused.width, refused.height}),
              (std::vector<uint32_t>{0, 0, 1920, 1080}));
    EXPECT_EQ((std::vector<uint32_t>{none.x, none.y, none.width, none.height}),
              (std::vector<uint32_t>{0, 0, 1920, 1080}));
    EXPECT_FLOAT_EQ(without, 0.6f);
}

// Algorithm control without a generation keeps no configuration: the
// queries' defaults, its debug line from level 10.
TEST(GdcConfig, NoGenerationNoConfiguration) {
    std::vector<size_t> lines;
    float strength = 0;
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez*) {
        for (int level : {9, 10}) {
            a.DbgLevelSet(level);
            fwtest::gPrinted.clear();
            a.MaxGDCStrengthGet(kCh, Query(), &strength);
            lines.push_back(Camera::count("Expect overload function in each platform!"));
        }
    });
    EXPECT_EQ(lines, (std::vector<size_t>{0, 1}));
    EXPECT_FLOAT_EQ(strength, 0.6f);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A wide camera's compact record as a module carries it: 4.3 mm lens,
// 1.0 um pixels, a mild barrel (forward -1.5 % per mm^2, the inverse its
// opposite), the centre a few pixels off, radius 3.6 mm.
sDistortionCalData WideModule() {
    sDistortionCompact c{};
    c.version = kDistCompact;
    c.efl = 4.3, c.radius = 3.6, c.oc_x = 0.004, c.oc_y = -0.003, c.dis_oc_x = 0.004, c.dis_oc_y = -0.003;
    c.baseCoef[1] = -1.5, c.baseCoef[2] = 0.02, c.baseInverseCoef[1] = 1.5, c.baseInverseCoef[2] = -0.01;
    c.pixelSize = 1.0;
    sDistortionCalData r;
    memcpy(&r, &c, sizeof r);
    return r;
}

struct SetUpProbe : CAlgoControlRidez {
    SetUpProbe() : CAlgoControlRidez("AlgoCtrl", nullptr, 40, 16, 6) {}
    using CAlgoControlRidez::ChannelInit;
    using CAlgoControlRidez::CreateHWDriver;
    using CAlgoControlRidez::PdeGdcTable;
};

// Channel 0 takes its configuration from the camera's record (the overlapped
// one falls back to it), the calibration flag the GDC enable asks for, the
// record's strength while the host has set none, its focal length as the
// depth engine's scalar; a second set-up keeps the host's strength. Channel
// 1 takes only the pixel pitch, channel 2 nothing; a camera without a
// record clears the flag.
TEST(GdcConfig, ChannelSetUpTakesTheStaticDistortion) {
    Camera c;
    sGdcCfg want{}, plain{}, over{};
    const ridez::sChannel* g0 = nullptr;
    bool cal[6] = {}, calAfterLoss = true;
    size_t lossLines = 0;
    float strength = 0, kept = 0, scalar = 0, focal = 0, pitch1 = 0, vis0 = 0;
    c.run([&] {
        CDistMultiDrv m("DistMultiDrv");
        CDistMultiDrv* saved = CDistMultiDrv::ms_distMultiDrv;
        CDistMultiDrv::ms_distMultiDrv = &m;
        const sDistortionCalData wide = WideModule();
        m.SetCalibrationData(DIST_CAM_WIDE, &wide, nullptr, nullptr);
        m.SetCalibrationData(DIST_CAM_TELE, &wide, nullptr, nullptr);
        sDistStatic s{};
        ASSERT_EQ(GetDistortionStaticByCam(&m, DIST_CAM_WIDE, &s, false, "DistMultiDrv", 0), 0);
        focal = s.focalPx;
        ASSERT_TRUE(ridez::GdcConfigFromStatic(s, false, &want));
        {
            SetUpProbe p;
            fwtest::gPrinted.clear();
            for (uint64_t ch = 0; ch < 6; ++ch) p.CreateHWDriver(ch), p.ChannelInit(ch);
            g0 = p.Generation(0);
            plain = g0->gdcConfig[0], over = g0->gdcConfig[1];
            strength = g0->gdcStrengthStill, scalar = g0->distortionScalar[0];
            pitch1 = p.Generation(1)->gdcConfig[0].pixelPitch;
            for (uint64_t ch = 0; ch < 6; ++ch) cal[ch] = p.BackEndOutput(ch)->distortionCal;
            vis0 = p.Generation(0)->gdcConfig[0].pixelPitch;
            // The host's strength survives the next set-up.
            const_cast<ridez::sChannel*>(g0)->gdcStrengthPreview = 0.4f;
            p.ChannelInit(0);
            kept = g0->gdcStrengthPreview;
            // A distortion driver without the record: the flag goes, the
            // line says why.
            CDistMultiDrv empty("DistMultiDrv");
            CDistMultiDrv::ms_distMultiDrv = &empty;
            fwtest::gPrinted.clear();
            p.ChannelInit(0);
            lossLines = Camera::count("AlgoCtrl: ChannelInit: Distortion static unavailable on ch 0");
            calAfterLoss = p.BackEndOutput(0)->distortionCal;
        }
        CDistMultiDrv::ms_distMultiDrv = saved;
    });
    EXPECT_EQ(memcmp(&plain, &want, sizeof want), 0);
    EXPECT_EQ(memcmp(&over, &want, sizeof want), 0);
    EXPECT_FLOAT_EQ(plain.pixelPitch, 1.0f);
    EXPECT_EQ(plain.polyB[1], -1.5);
    EXPECT_EQ(strength, 1.0f);
    EXPECT_EQ(kept, 0.4f);
    EXPECT_FLOAT_EQ(scalar, focal);
    EXPECT_FLOAT_EQ(focal, 4300.0f);
    EXPECT_FLOAT_EQ(pitch1, 1.0f);
    EXPECT_FLOAT_EQ(vis0, 1.0f);
    EXPECT_TRUE(cal[0]);
    EXPECT_TRUE(cal[1]);
    EXPECT_FALSE(cal[2]);
    EXPECT_FALSE(cal[4]);
    EXPECT_FALSE(calAfterLoss);
    EXPECT_EQ(lossLines, 1u);
}

// A rear pair camera's depth-engine tables from its configuration over a
// 1920 x 1080 crop: the forward model of the record pushes the corrected
// radii out, more the farther out; a camera without calibration has none.
TEST(GdcConfig, DepthEngineTablesFromTheChannelsConfiguration) {
    Camera c;
    float x[256] = {}, y[256] = {};
    bool made = false, without = true;
    c.run([&] {
        CDistMultiDrv m("DistMultiDrv");
        CDistMultiDrv* saved = CDistMultiDrv::ms_distMultiDrv;
        CDistMultiDrv::ms_distMultiDrv = &m;
        const sDistortionCalData wide = WideModule();
        m.SetCalibrationData(DIST_CAM_WIDE, &wide, nullptr, nullptr);
        {
            SetUpProbe p;
            for (uint64_t ch = 0; ch < 6; ++ch) p.CreateHWDriver(ch), p.ChannelInit(ch);
            made = p.PdeGdcTable(0, 1920, 1080, x, y);
            without = p.PdeGdcTable(4, 1920, 1080, x + 128, y + 128);
        }
        CDistMultiDrv::ms_distMultiDrv = saved;
    });
    ASSERT_TRUE(made);
    EXPECT_FALSE(without);
    // The record's 3.6 mm radius (3600 px) outreaches the half diagonal:
    // a step of 15 pixels.
    EXPECT_FLOAT_EQ(y[1], 15.0f);
    EXPECT_EQ(x[0], 0.0f);
    for (int i : {40, 120, 200}) {
        SCOPED_TRACE(i);
        // r / (1 + (-1.5 r^2 + 0.02 r^4) / 100), r in mm at 1 um pixels.
        const double r = y[i] / 1000.0, d = (-1.5 * r * r + 0.02 * r * r * r * r) / 100.0;
        EXPECT_NEAR(x[i], y[i] / (1.0 + d), 0.01);
        EXPECT_GT(x[i], y[i]);
    }
}

// The ultra-wide channel (4) is configured only when its sensor's tuning
// says its lens is an ultra-wide one: then both configurations, the plain
// record's at half strength and the overlapped one as the second, which
// its depth-engine tables use; the same channel with a tuning that
// does not say so (or none) takes nothing and stays uncalibrated.
TEST(GdcConfig, AnUltraWideTuningConfiguresChannelFourWithTheOverlappedRecord) {
    struct UltraWide : CSensorTuningParam {
        explicit UltraWide(bool on) : CSensorTuningParam("Sensor", nullptr), on(on) {}
        bool EnableUltraWideGDC() override { return on; }
        bool on;
    };
    // The overlapped configuration, told apart by a stronger barrel.
    struct OverlappedProbe : SetUpProbe {
        bool GetGDCConfig(uint64_t, sGdcCfg* cfg, bool overlapped) override {
            if (overlapped) *cfg = over;
            return overlapped;
        }
        sGdcCfg over{};
    };
    struct Result {
        bool cal = false, table = false;
        float strength = 0, scalar[2] = {};
        sGdcCfg cfg[2]{};
        float x[256] = {}, y[256] = {};
    };
    sGdcCfg plainWant{}, overWant{};
    auto run = [&](int tuning) {
        Result r;
        Camera c;
        c.run([&] {
            CDistMultiDrv m("DistMultiDrv");
            CDistMultiDrv* saved = CDistMultiDrv::ms_distMultiDrv;
            CDistMultiDrv::ms_distMultiDrv = &m;
            const sDistortionCalData plain = WideModule();
            m.SetCalibrationData(DIST_CAM_SWIDE, &plain, nullptr, nullptr);
            sDistStatic s{};
            ASSERT_EQ(GetDistortionStaticByCam(&m, DIST_CAM_SWIDE, &s, false, "DistMultiDrv", 0), 0);
            ASSERT_TRUE(ridez::GdcConfigFromStatic(s, true, &plainWant));
            overWant = plainWant, overWant.polyB[1] = -3.0;
            CTuningParamService service("tuning", nullptr);
            UltraWide sensor(tuning == 1);
            if (tuning) service.TuningParamRegister(4, &sensor);
            {
                OverlappedProbe p;
                p.over = overWant;
                for (uint64_t ch = 0; ch < 6; ++ch) p.CreateHWDriver(ch), p.ChannelInit(ch);
                const ridez::sChannel* g = p.Generation(4);
                r.cal = p.BackEndOutput(4)->distortionCal;
                r.strength = g->gdcStrengthPreview;
                r.cfg[0] = g->gdcConfig[0], r.cfg[1] = g->gdcConfig[1];
                r.scalar[0] = g->distortionScalar[0], r.scalar[1] = g->distortionScalar[1];
                r.table = p.PdeGdcTable(4, 1920, 1080, r.x, r.y);
            }
            if (tuning) service.TuningParamUnregister(4);
            CDistMultiDrv::ms_distMultiDrv = saved;
        });
        return r;
    };
    const Result on = run(1);
    EXPECT_TRUE(on.cal);
    EXPECT_EQ(on.strength, 0.5f);
    EXPECT_EQ(memcmp(&on.cfg[0], &plainWant, sizeof plainWant), 0);
    EXPECT_EQ(memcmp(&on.cfg[1], &overWant, sizeof overWant), 0);
    EXPECT_EQ(on.cfg[1].polyB[1], -3.0);
    EXPECT_FLOAT_EQ(on.scalar[0], 4300.0f);
    ASSERT_TRUE(on.table);
    // The tables follow the overlapped configuration's stronger barrel: the
    // corrected radius lies farther out than the plain one gives (model B,
    // r / (1 + d), d of the plain polynomial).
    const int i = 200;
    const double r = on.y[i] / 1000.0, plainD = (-1.5 * r * r + 0.02 * r * r * r * r) / 100.0;
    EXPECT_GT(on.x[i], on.y[i] / (1.0 + plainD) + 100.0);
    for (int tuning : {0, 2}) {
        SCOPED_TRACE(tuning);
        const Result off = run(tuning);
        EXPECT_FALSE(off.cal);
        EXPECT_FALSE(off.table);
        EXPECT_EQ(off.cfg[1].polyB[1], 0.0);
    }
}

// The super-wide camera (channel 4) makes its depth-engine tables from
// its second (overlap) configuration, never its first, and only once it
// has a calibration; the configuration is given directly here, as the
// channel's set-up fills none for it.
TEST(GdcConfig, TheSuperWideChannelsTablesComeFromItsOverlapConfiguration) {
    Camera c;
    float wide[2][256] = {}, sw[2][256] = {}, other[2][256] = {};
    bool before = true, made = false, madeWide = false, madeOther = false;
    c.run([&] {
        CDistMultiDrv m("DistMultiDrv");
        CDistMultiDrv* saved = CDistMultiDrv::ms_distMultiDrv;
        CDistMultiDrv::ms_distMultiDrv = &m;
        const sDistortionCalData record = WideModule();
        m.SetCalibrationData(DIST_CAM_WIDE, &record, nullptr, nullptr);
        {
            SetUpProbe p;
            for (uint64_t ch = 0; ch < 6; ++ch) p.CreateHWDriver(ch), p.ChannelInit(ch);
            before = p.PdeGdcTable(4, 1920, 1080, sw[0], sw[1]);
            const sGdcCfg given = p.Generation(0)->gdcConfig[1];
            auto* g = const_cast<ridez::sChannel*>(p.Generation(4));
            g->gdcConfig[1] = given;
            g->gdcConfig[0] = given;
            for (double& k : g->gdcConfig[0].polyB) k *= 4;  // a first configuration it must not read
            g->tileGdcAvailable = 1;
            made = p.PdeGdcTable(4, 1920, 1080, sw[0], sw[1]);
            madeWide = p.PdeGdcTable(0, 1920, 1080, wide[0], wide[1]);
            // Its overlap configuration changed: the table follows.
            for (double& k : g->gdcConfig[1].polyB) k *= 2;
            madeOther = p.PdeGdcTable(4, 1920, 1080, other[0], other[1]);
        }
        CDistMultiDrv::ms_distMultiDrv = saved;
    });
    EXPECT_FALSE(before) << "no calibration, no tables";
    ASSERT_TRUE(made && madeWide && madeOther);
    EXPECT_EQ(memcmp(sw, wide, sizeof sw), 0) << "the same configuration, the same tables as the wide camera's";
    EXPECT_EQ(memcmp(other[1], wide[1], sizeof other[1]), 0) << "the sample radii are the crop's";
    EXPECT_NE(other[0][200], wide[0][200]);
}

}  // namespace
}  // namespace camtest
