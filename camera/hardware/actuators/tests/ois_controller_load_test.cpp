// The synthesised stabiliser controllers: every populated parameter set
// closes a stable loop on the plant it describes, the feed-forward makes a
// shake's tracking error much smaller, the measured plant is mapped by
// each set's modes into its bucket, and the feed-forward's plant follows
// the temperature within 0-70 °C.
#include <math.h>

#include <vector>

#include "camera/foundation/maths/control_math.h"
#include "camera/hardware/actuators/ois_controller_load.h"
#include "camera/tests/camera_rig.h"
#include "gtest/gtest.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kTs = 0.001f;

// A lens shift axis: its zero-order-hold resonance at fr, Q (position
// follows the drive at 0 Hz) driven by the controller's drive less, on an
// inner-loop module, the inner loop's lead of the position.
struct Plant {
    Plant(float fr, float q, const sInnerLoopParams* inner) {
        C2dReso2ndOrderModel(fr, 0.5f / q, kTs, &m);
        if (inner && inner->enable) {
            sLeadCoeff c{};
            GetInvILLeadFilterCoeffs(inner->gain, -inner->pole, 0.0002f, kTs, &c);
            lead = {c.k, c.p, 0, 0}, withLead = true;
        }
    }
    double step(double u) {
        const double v = u - (withLead ? CalculateLeadFilter(static_cast<float>(x[0]), &lead) : 0);
        const double p = m.a11 * x[0] + m.a12 * x[1] + m.b1 * v, s = m.a21 * x[0] + m.a22 * x[1] + m.b2 * v;
        x[0] = p, x[1] = s;
        return p;
    }
    sStateSpace2nd m{};
    sLeadFilter lead{};
    bool withLead = false;
    double x[2] = {};
};

struct Tracking {
    double rms = 0, finalError = 0, peak = 0;
};

// The loader stepped as the model steps it, closed on the plant, tracking
// target(n) for n samples; the error's RMS over the second half.
template <typename Target>
Tracking close(COisControllerLoad& l, Plant& plant, int n, Target target) {
    Tracking r;
    double y = 0, sum = 0;
    for (int k = 0; k < n; ++k) {
        const float t = static_cast<float>(target(k));
        const float u =
            l.queryUseRunBlocksStepMethod() ? l.runBlocks(t, static_cast<float>(y)) : l.run(t, static_cast<float>(y));
        y = plant.step(u);
        if (fabs(y) > r.peak) r.peak = fabs(y);
        if (k >= n / 2) sum += (y - t) * (y - t);
        r.finalError = y - t;
    }
    r.rms = sqrt(sum / (n - n / 2));
    return r;
}

sNVMUpdateParams measured(float fr1, float q1, float fr2 = 0, float q2 = 0) {
    return {fr1, q1, fr2, q2, fr2, q2, 25600, -25600, {}};
}

// Every populated set, its module's plant in its first bucket: a 10 µm
// step settles on target without a large overshoot; the observer runs
// only on the inner-loop sets (without an inner loop it stays off).
TEST(OisControllerLoad, EverySetHoldsItsPlant) {
    camtest::Camera cam;
    cam.run([&] {
        struct Case {
            int set;
            float fr1, q1;
            bool blocks, dob;
        };
        const Case cases[] = {{0, 74, 6, false, false},  {1, 74, 6, false, false}, {2, 74, 6, false, false},
                              {3, 74, 6, false, false},  {10, 74, 6, true, false}, {11, 74, 6, true, false},
                              {14, 74, 6, true, false},  {15, 74, 6, true, false}, {18, 74, 6, false, false},
                              {19, 74, 6, false, false}, {20, 74, 6, true, false}, {21, 74, 6, true, false},
                              {22, 55, 2, true, true},   {23, 56, 2, true, true},  {24, 57, 2, true, true},
                              {25, 58, 2, true, true},   {26, 59, 2, true, true},  {27, 60, 2, true, true}};
        for (const Case& c : cases) {
            COisControllerLoad l("ControllerLoadX", nullptr);
            sNVMUpdateParams p = measured(c.fr1, c.q1, 210, 25);
            l.setDefaultControlParams(c.set, &p);
            l.updateControlParamsWithNVM(&p);
            EXPECT_EQ(l.queryUseRunBlocksStepMethod(), c.blocks) << c.set;
            EXPECT_EQ(l.DobOn(), c.dob) << c.set;
            sInnerLoopParams il{};
            l.getInnerLoopParam(&il);
            Plant plant(c.fr1, c.q1, &il);
            const Tracking r = close(l, plant, 3000, [](int) { return 2560.0; });
            EXPECT_NEAR(r.finalError, 0, 2.56) << c.set;
            EXPECT_LT(r.peak, 2560 * 1.15) << c.set;
        }
    });
}

// The notch of a notch set: unity at 0 Hz and at half the sample rate,
// 1 - depth at its centre (set 2: 230 Hz, depth 0.7), whole again an
// octave away.
TEST(OisControllerLoad, TheNotchTakesItsDepthAtItsCentreOnly) {
    camtest::Camera cam;
    cam.run([&] {
        COisControllerLoad l("ControllerLoadN", nullptr);
        sNVMUpdateParams p = measured(74, 6, 210, 25);
        l.setDefaultControlParams(2, &p);
        l.updateControlParamsWithNVM(&p);
        const sBiquadFilter& f = l.NotchFilter();
        auto gain = [&](double hz) {
            const double w = 2 * kPi * hz * kTs;
            const double nr = f.b0 + f.b1 * cos(w) + f.b2 * cos(2 * w), ni = -f.b1 * sin(w) - f.b2 * sin(2 * w);
            const double dr = 1 - f.a1 * cos(w) - f.a2 * cos(2 * w), di = f.a1 * sin(w) + f.a2 * sin(2 * w);
            return sqrt((nr * nr + ni * ni) / (dr * dr + di * di));
        };
        EXPECT_NEAR(gain(0), 1, 1e-4);
        EXPECT_NEAR(gain(500), 1, 1e-4);
        EXPECT_NEAR(gain(230), 0.3, 1e-3);
        EXPECT_GT(gain(40), 0.97);
    });
}

// A 2 Hz shake of 50 µm: with the feed-forward its tracking error is a
// small part of the feedback's alone (the override off).
TEST(OisControllerLoad, FeedForwardTracksAShake) {
    camtest::Camera cam;
    cam.run([&] {
        for (int set : {14, 24}) {
            double rms[2] = {};
            for (int on = 0; on < 2; ++on) {
                COisControllerLoad l("ControllerLoadX", nullptr);
                sNVMUpdateParams p = measured(set == 24 ? 57.0f : 74.0f, set == 24 ? 2.0f : 6.0f);
                l.setDefaultControlParams(set, &p);
                l.updateControlParamsWithNVM(&p);
                l.setUseFeedForwardOverride(on != 0);
                sInnerLoopParams il{};
                l.getInnerLoopParam(&il);
                Plant plant(p.fr1, p.q1, &il);
                rms[on] = close(l, plant, 4000, [](int k) { return 12800 * sin(2 * kPi * 2 * k * kTs); }).rms;
            }
            EXPECT_LT(rms[1], rms[0] / 5) << set;
        }
    });
}

// The mapping: set 18's linear pairs and power law; set 24's buckets by
// the measured fr1 (at or below the first minimum the first, at or past
// the last maximum the last), its inner-loop quadratic or the closed
// plant; values outside a range refused with their bits.
TEST(OisControllerLoad, MappingAndBuckets) {
    camtest::Camera cam;
    cam.run([&] {
        COisControllerLoad l("ControllerLoadX", nullptr);
        sNVMUpdateParams p = measured(72, 5, 200, 20);
        l.setDefaultControlParams(18, &p);
        l.updateControlParamsWithNVM(&p);
        EXPECT_FLOAT_EQ(l.Modal()[0], 0.98f * 72 + 1);
        EXPECT_FLOAT_EQ(l.Modal()[2], 0.95f * 5 + 0.2f);
        EXPECT_FLOAT_EQ(l.Modal()[1], 200);
        EXPECT_NEAR(l.Modal()[3], pow(10.0, 0.25) * sqrt(200.0), 1e-3);
        EXPECT_EQ(l.ParamFlags(), 0u);
        sNVMUpdateParams far = measured(90, 5, 250, 20);
        l.setDefaultControlParams(18, &far);
        l.updateControlParamsWithNVM(&far);
        EXPECT_EQ(l.ParamFlags(), COisControllerLoad::kFr1Range | COisControllerLoad::kFr2Range);
        EXPECT_FLOAT_EQ(l.Modal()[0], 75);
        EXPECT_EQ(l.Modes(), 2u);

        struct Case {
            float fr1;
            uint32_t bucket;
        };
        for (const Case c :
             {Case{50, 0}, Case{52, 0}, Case{58, 0}, Case{60, 1}, Case{64, 1}, Case{66, 2}, Case{75, 2}}) {
            sNVMUpdateParams q = measured(c.fr1, 2);
            l.setDefaultControlParams(24, &q);
            EXPECT_EQ(l.Bucket(), c.bucket) << c.fr1;
        }
        sNVMUpdateParams q = measured(60, 2);
        l.setDefaultControlParams(24, &q);
        l.updateControlParamsWithNVM(&q);
        const float quad = 5.3331f + 0.8087f * 60 + 0.0031f * 3600;
        if (l.ParamFlags() & COisControllerLoad::kRootsInconsistent) EXPECT_FLOAT_EQ(l.Modal()[0], quad);
        else EXPECT_GT(fabs(l.Modal()[0] - quad), 1e-3);
        EXPECT_GT(l.Modal()[0], 0.9f * 60);
        EXPECT_LT(l.Modal()[0], 1.3f * 60);
        EXPECT_EQ(l.Modes(), 1u);
    });
}

// The feed-forward's plant at the module's calibration temperature is the
// measured one (or the module's alternative one); a change below the step
// is ignored; beyond 70 °C it is the plant at 70; a non-finite temperature
// changes nothing.
TEST(OisControllerLoad, FeedForwardTemperatureModel) {
    camtest::Camera cam;
    cam.run([&] {
        COisControllerLoad l("ControllerLoadX", nullptr);
        sNVMUpdateParams p = measured(74, 6);
        p.ve.dobMode = 1, p.ve.calTemperature = 40;
        l.setDefaultControlParams(20, &p);
        l.updateControlParamsWithNVM(&p);
        ASSERT_TRUE(l.FeedForwardOn());
        const double w = 2 * kPi * 74;
        EXPECT_NEAR(l.FeedForwardGains()[2], 1 / (w * w), 1e-9);
        EXPECT_NEAR(l.FeedForwardGains()[1], 1 / (6 * w), 1e-7);
        const float atCal = l.FeedForwardGains()[2];
        l.updateTemperatureModel(40.5f);
        EXPECT_EQ(l.FeedForwardGains()[2], atCal);
        l.updateTemperatureModel(70);
        const float at70 = l.FeedForwardGains()[2];
        EXPECT_NE(at70, atCal);
        l.updateTemperatureModel(20);
        l.updateTemperatureModel(120);
        EXPECT_EQ(l.FeedForwardGains()[2], at70);
        l.updateTemperatureModel(NAN);
        EXPECT_EQ(l.FeedForwardGains()[2], at70);
        // The module's alternative resonance where the sample rate holds
        // it; one past half of it is no plant and leaves the measured one.
        for (const float alt : {60.0f, 1e6f}) {
            COisControllerLoad a("ControllerLoadX", nullptr);
            sNVMUpdateParams q = p;
            q.ve.useAltResonance = 1, q.ve.altFr = alt, q.ve.altQ = 3;
            a.setDefaultControlParams(20, &q);
            a.updateControlParamsWithNVM(&q);
            const double wa = 2 * kPi * (alt < 500 ? alt : 74);
            EXPECT_NEAR(a.FeedForwardGains()[2], 1 / (wa * wa), 1e-9) << alt;
        }
    });
}

// The feed-forward's rate limit: after the first sample a target step
// past 15 µm a sample is cut to it (a 100 µm step drives as a 15 µm one
// does, the next sample no longer); the motion rate picks the shaping.
TEST(OisControllerLoad, FeedForwardRateLimitAndShaping) {
    camtest::Camera cam;
    cam.run([&] {
        float drive[2][3] = {}, byRate[2] = {};
        const float steps[2] = {25600, 3840};
        for (int i = 0; i < 2; ++i) {
            COisControllerLoad l("ControllerLoadX", nullptr);
            sNVMUpdateParams p = measured(74, 6);
            l.setDefaultControlParams(14, &p);
            l.updateControlParamsWithNVM(&p);
            l.runBlocks(0, 0);
            for (int k = 0; k < 3; ++k) drive[i][k] = l.runBlocks(steps[i], 0);
        }
        EXPECT_EQ(drive[0][0], drive[1][0]);
        EXPECT_NE(drive[0][1], drive[1][1]);
        for (int rate = 0; rate < 2; ++rate) {
            COisControllerLoad l("ControllerLoadX", nullptr);
            sNVMUpdateParams p = measured(74, 6);
            l.setDefaultControlParams(14, &p);
            l.updateControlParamsWithNVM(&p);
            l.setMotionRate(static_cast<uint32_t>(rate));
            l.runBlocks(0, 0);
            byRate[rate] = l.runBlocks(2560, 0);
        }
        EXPECT_NE(byRate[0], byRate[1]);
    });
}

}  // namespace

namespace {

// An update without the module's record says so for each block the set
// would build (the observer and the feed-forward) and leaves the set's
// plant: no refusal bit of a loader that is not configured, no block on.
TEST(OisControllerLoad, AnUpdateWithoutTheModulesRecordSaysSoAndKeepsTheSet) {
    camtest::Camera cam;
    cam.run([&] {
        COisControllerLoad l("ControllerLoadX", nullptr);
        sNVMUpdateParams p = measured(62, 2);
        l.setDefaultControlParams(24, &p);
        const float fr1 = l.Modal()[0];
        l.updateControlParamsWithNVM(nullptr);
        EXPECT_EQ(camtest::Camera::count("ControllerLoadX: initializeFeedForward: Invalid NULL param\n"), 1u);
        EXPECT_EQ(camtest::Camera::count("ControllerLoadX: initializeDOB: Invalid NULL param\n"), 1u);
        EXPECT_EQ(l.RunFlags(), 0u);
        EXPECT_EQ(l.ParamFlags(), 0u);
        EXPECT_FALSE(l.FeedForwardOn());
        EXPECT_FALSE(l.DobOn());
        EXPECT_EQ(l.Modal()[0], fr1);
        // The record then builds both.
        l.updateControlParamsWithNVM(&p);
        EXPECT_TRUE(l.FeedForwardOn());
        EXPECT_TRUE(l.DobOn());
    });
}

}  // namespace
