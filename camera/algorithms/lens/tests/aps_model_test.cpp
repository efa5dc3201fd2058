// The APS control model over the calibration fixture: a 100 um step of the
// selected controller on the simulated lens equals scipy's simulation of
// the documented design; the record's checks; selection and its flags;
// the plant model's temperature hysteresis; the step's saturation.
#include "camera/algorithms/lens/aps_model.h"

#include <math.h>

#include <limits>

#include <gtest/gtest.h>

#include "camera/tests/camera_rig.h"

#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "sim/devices/lens_plant.h"

namespace camtest {
namespace {

#include "lens_vectors.inc"

// Each call builds a new record, so a test can spoil its copy without touching another's.
sApsCalData fixture() {
    sApsCalData cal;
    CApsCalibrationFixture f;
    EXPECT_EQ(f.GetAPSCalData(&cal, 0), 0u);
    return cal;
}

// Closes the loop between the controller and the simulated lens in 1 ms steps. Targets and
// positions are in 1/256 um, so 25600 asks for 100 um.
TEST(ApsModel, StepOnTheFixtureLensFollowsTheReference) {
    Camera c;
    c.run([&] {
        const sApsCalData cal = fixture();
        CApsModelDrv model("ApsModel0", nullptr);
        ASSERT_EQ(model.SetCalibrationData(&cal), 0u);
        EXPECT_EQ(model.SelectedControllerVer(), 0u);
        ASSERT_TRUE(model.Active());
        EXPECT_STREQ(model.Active()->getName(), "ApsControllerNV");
        model.ResetController();
        sim::LensPlant lens;  // the fixture's lens: its defaults
        lens.set_drive(0);
        lens.advance(0);
        const double start = lens.position_um();
        // The lens doesn't have to rest at 0, so its start position is subtracted and the
        // controller sees a step from 0 to 100 um.
        const int offset = static_cast<int>(start * 256);
        const size_t n = sizeof kApsStepUm / sizeof kApsStepUm[0];
        double peak = 0;
        size_t settled = 0;
        for (size_t k = 0; k < n; ++k) {
            int drive = 0, ff = 0;
            model.Step(25600, static_cast<int>(lens.position_um() * 256) - offset, &drive, &ff);
            lens.set_drive(drive);
            lens.advance(0.001);
            const double z = lens.position_um() - start;
            // Only the first 50 samples are held to the reference curve; the rest of the run
            // counts towards the peak and the settling time.
            if (k < 50) {
                EXPECT_NEAR(z, kApsStepUm[k], 0.1) << k;
            }
            peak = fmax(peak, z);
            // Remembers the step after the last one outside the 2 um band. A late excursion moves
            // it forward again, so it measures staying in the band and not first reaching it.
            if (fabs(z - 100) > 2) settled = k + 1;
        }
        // The design's step: under 1 % over, within 2 um from 40 ms on.
        EXPECT_LT(peak, 101.0);
        EXPECT_GT(peak, 99.0);
        EXPECT_LE(settled, 40u);
        // A clipped drive would make the loop nonlinear and the comparison with the linear design
        // meaningless.
        EXPECT_EQ(model.DriveClips(), 0u);
    });
}

// Spoils one part of a good record per row and expects a refusal that leaves neither a controller
// nor a plant model behind.
TEST(ApsModel, RefusesARecordItCannotDivideBy) {
    Camera c;
    c.run([&] {
        // Static constants can be used in the lambdas below without a capture, and only lambdas
        // without captures convert to the plain function pointer in the table.
        static constexpr float nan = std::numeric_limits<float>::quiet_NaN(),
                               inf = std::numeric_limits<float>::infinity();
        // The negative time constant is -0.0005 because a denominator of the form 0.001 + 2 * tau,
        // as in the temperature test below, is exactly 0 there.
        const struct {
            const char* what;
            void (*spoil)(sApsCalData&);
        } rows[] = {
            {"f0 0", [](sApsCalData& c) { c.afResFreqHz = 0; }},
            {"f0 negative", [](sApsCalData& c) { c.afResFreqHz = -80; }},
            {"f0 NaN", [](sApsCalData& c) { c.afResFreqHz = nan; }},
            {"f0 infinite", [](sApsCalData& c) { c.afResFreqHz = inf; }},
            {"Q 0", [](sApsCalData& c) { c.afResQ = 0; }},
            {"Q NaN", [](sApsCalData& c) { c.afResQ = nan; }},
            {"sag NaN", [](sApsCalData& c) { c.vcmSagUm = nan; }},
            {"cubic infinite", [](sApsCalData& c) { c.aps_vcm_c_ummA[3] = -inf; }},
            {"viscoelastic NaN", [](sApsCalData& c) { c.viscoElasticHighTemp[2] = nan; }},
            {"linear slope 0", [](sApsCalData& c) { c.APS_Lin_C1 = 0; }},
            {"time constant negative", [](sApsCalData& c) { c.viscoElasticLowTemp[1] = -0.0005f; }},
            {"high Q 0 with two models",
             [](sApsCalData& c) {
                 c.idolHighTempEnable = 1;
                 c.afResQHighTemp = 0;
             }},
            {"equal positions with two models",
             [](sApsCalData& c) {
                 c.idolHighTempEnable = 1;
                 // The plant model's two lens positions come from these codes, so equal codes
                 // leave no distance to interpolate over.
                 c.topLinearDac = c.bottomLinearDac;
             }},
        };
        for (const auto& r : rows) {
            sApsCalData cal = fixture();
            r.spoil(cal);
            CApsModelDrv model("ApsModel0", nullptr);
            EXPECT_EQ(model.SetCalibrationData(&cal), 1u) << r.what;
            EXPECT_FALSE(model.Active()) << r.what;
            EXPECT_FALSE(model.PlantModel()) << r.what;
            // Arbitrary nonzero values: finding them unchanged shows that Step() writes neither
            // output without a controller.
            int drive = 7, ff = 9;
            model.Step(25600, 0, &drive, &ff);
            EXPECT_EQ(drive, 7) << r.what;
            EXPECT_EQ(ff, 9) << r.what;
            EXPECT_EQ(model.StepIDOL(25600), 0) << r.what;
            // A good record after a refused one is taken.
            const sApsCalData good = fixture();
            // Uses the same model object, so a refusal must not leave it stuck.
            EXPECT_EQ(model.SetCalibrationData(&good), 0u) << r.what;
            EXPECT_TRUE(model.Active()) << r.what;
        }
        // The two-model edges hold only with two models.
        sApsCalData one = fixture();
        // The same two faults as the last table rows, but with idolHighTempEnable at 0, so the
        // record must be accepted.
        one.afResQHighTemp = 0;
        one.topLinearDac = one.bottomLinearDac;
        CApsModelDrv model("ApsModel0", nullptr);
        EXPECT_EQ(model.SetCalibrationData(&one), 0u);
        // A null record is expected to return 0 and leave the active controller in place.
        EXPECT_EQ(model.SetCalibrationData(nullptr), 0u);
        EXPECT_TRUE(model.Active());
    });
}

// Tries three ways to end up without a plant model: the enable flag off, and two IDOL controller
// ids that don't bring one. The main controller must be there in each case.
TEST(ApsModel, NoPlantModelWithoutTheTemperatureFlagOrAThirdController) {
    Camera c;
    c.run([&] {
        for (int row = 0; row < 3; ++row) {
            sApsCalData cal = fixture();
            if (row == 0) cal.idolModelEnable = 0;
            if (row == 1) cal.controllerVersionIDOL = 33;
            if (row == 2) cal.controllerVersionIDOL = 12;  // a controller with no plant model of its own
            CApsModelDrv model("ApsModel0", nullptr);
            ASSERT_EQ(model.SetCalibrationData(&cal), 0u);
            EXPECT_FALSE(model.PlantModel()) << row;
            // Without a plant model the feed-forward is 0 whatever the target.
            EXPECT_EQ(model.StepIDOL(25600), 0) << row;
            model.SetTemperature(60);  // nothing to adapt
            EXPECT_TRUE(model.Active()) << row;
        }
        const sApsCalData cal = fixture();
        CApsModelDrv model("ApsModel0", nullptr);
        model.SetCalibrationData(&cal);
        ASSERT_TRUE(model.PlantModel());
        float y = 0;
        // A constant input for 3000 steps lets the transient die out, so the last output shows the
        // steady-state gain alone.
        for (int n = 0; n < 3000; ++n) y = model.StepIDOL(1000);
        EXPECT_NEAR(y, 1000, 1.0f);  // the IDOL feed-forward's unit DC gain
    });
}

TEST(ApsModel, TemperatureUpdatesWaitForFiveDegrees) {
    Camera c;
    c.run([&] {
        const sApsCalData cal = fixture();
        CApsModelDrv model("ApsModel0", nullptr);
        model.SetCalibrationData(&cal);
        CApsIDOLModel* plant = model.PlantModel();
        ASSERT_TRUE(plant);
        // One plant model: the low-temperature terms weigh 0.9, the high 0.1.
        const float tau = 0.9f * cal.viscoElasticLowTemp[0] + 0.1f * cal.viscoElasticHighTemp[0];
        // With the fixture's numbers tau is 0.9 * 0.0017 + 0.1 * 0.0019 = 0.00172 and rho is 0.9 *
        // 0.08 + 0.1 * 0.1 = 0.082.
        const float rho = 0.9f * cal.viscoElasticLowTemp[2] + 0.1f * cal.viscoElasticHighTemp[2];
        // The same weights give a reference temperature of 22.5 + 6 = 28.5 degrees.
        EXPECT_FLOAT_EQ(plant->tempCo(0).refTemp, 0.9f * 25 + 0.1f * 60);
        // The lead discretised at a 1 ms step: the gain is 2 * 0.082 * 0.00172 / 0.00444, about
        // 0.0635, and the pole 0.00244 / 0.00444, about 0.55. No temperature has been set yet, so
        // the blended values appear unadapted.
        EXPECT_FLOAT_EQ(plant->adapted(0).lead1Gain, 2 * rho * tau / (0.001f + 2 * tau));
        EXPECT_FLOAT_EQ(plant->adapted(0).lead1Pole, (2 * tau - 0.001f) / (0.001f + 2 * tau));
        model.SetTemperature(25);
        const float at25 = plant->adapted(0).lead1Gain;
        // Three degrees from the 25 that was taken, so the model must not change.
        model.SetTemperature(28);
        EXPECT_EQ(plant->adapted(0).lead1Gain, at25);
        // Only 3 degrees from the ignored 28 but 6 from 25. The change shows that the distance is
        // measured from the last temperature taken, so slow drift still gets through.
        model.SetTemperature(31);
        const float at31 = plant->adapted(0).lead1Gain;
        EXPECT_NE(at31, at25);
        model.SetTemperature(36);  // 5 degrees on: taken
        EXPECT_NE(plant->adapted(0).lead1Gain, at31);
        // Again exactly 5 degrees, so the calls below start from a model adapted to 31.
        model.SetTemperature(31);
        // The position and temperature thresholds of the model update.
        float gain = -1;
        // The gain starts at -1 so that the 0 expected after the first call must have been written
        // by it.
        idolController_t out{};
        EXPECT_TRUE(model.ModifyControllerForTemperture(100, &gain, &out));
        EXPECT_EQ(gain, 0);
        // Position 104 is 4 from the 100 used last and asks for no update, while 106 is 6 away and
        // does. Both calls also show that the output record may be null.
        EXPECT_FALSE(model.ModifyControllerForTemperture(104, &gain, nullptr));
        EXPECT_TRUE(model.ModifyControllerForTemperture(106, &gain, nullptr));
        model.SetTemperature(40);
        // The position is the same as in the call before, so the change from 31 to 40 degrees
        // alone must trigger this update.
        EXPECT_TRUE(model.ModifyControllerForTemperture(106, &gain, &out));
        EXPECT_NE(out.inverse.b0, 0);
        // One plant model: the interpolation weight stays 0 wherever the lens is.
        idolModel_t a, b;
        // Far below and far above the lens's travel, where two models would differ the most.
        plant->useTemperature(-500, &a);
        plant->useTemperature(500, &b);
        EXPECT_EQ(a.lead1Gain, b.lead1Gain);
        EXPECT_EQ(a.lead2Pole, b.lead2Pole);
        EXPECT_FALSE(plant->twoModels());
    });
}

// The lead gains follow their quadratic law around 30 °C up to the law's
// vertex; with two models the position moves the leads between them.
TEST(ApsModel, PlantModelFollowsItsTemperatureLaws) {
    Camera c;
    c.run([&] {
        sApsCalData cal = fixture();
        // Turns on the second model, so the low-temperature one keeps its own reference of 25
        // instead of the blend of 28.5.
        cal.idolHighTempEnable = 1;
        CApsModelDrv model("ApsModel0", nullptr);
        ASSERT_EQ(model.SetCalibrationData(&cal), 0u);
        CApsIDOLModel* plant = model.PlantModel();
        ASSERT_TRUE(plant && plant->twoModels());
        const idolTempCo_t& co = plant->tempCo(0);
        EXPECT_EQ(co.refTemp, 25);
        // The law is centred on 30 degrees and the reference is 25, so the linear term is the
        // quadratic's slope moved by -5: -0.028385 - 10 * 0.00035986, about -0.03198.
        EXPECT_FLOAT_EQ(co.l[1], -0.028385f + 2 * (25 - 30) * 0.00035986f);
        // A quadratic l * d + q * d * d turns at d = -l / (2q). Taking the nearer of the two
        // turning points keeps both gains on the side where they still follow the temperature.
        const float vertex = fminf(-co.l[1] / (2 * co.q[1]), -co.l[2] / (2 * co.q[2]));
        EXPECT_FLOAT_EQ(co.maxDelta, vertex);
        // Goes 30 degrees past the limit first and then back to it. The two settings are far more
        // than 5 degrees apart, so the equal gains come from the limit and not from an ignored
        // update.
        plant->setTemperature(25 + vertex + 30);
        const float far = plant->adapted(0).lead1Gain;
        plant->setTemperature(25 + vertex);
        EXPECT_EQ(plant->adapted(0).lead1Gain, far);
        idolModel_t lo, mid, hi;
        // The fixture's linear codes 1100 and 1900 lie 76 and 876 above 1024. At 1.5 um per mA
        // they give about 16.7 and 192.6 um, the positions the two models belong to.
        const float z1 = 1.5f * 76 * 0.14655593f, z2 = 1.5f * 876 * 0.14655593f;
        plant->useTemperature(0, &lo);
        plant->useTemperature(500, &hi);
        // About 114.6 um, between the two positions, where the lead gain must have moved away from
        // the low end's value.
        plant->useTemperature((z1 + z2) / 2 + 10, &mid);
        EXPECT_NE(lo.lead1Gain, hi.lead1Gain);
        EXPECT_GT(fabsf(mid.lead1Gain - lo.lead1Gain), 0);
        EXPECT_EQ(lo.position, 0);
    });
}

// Walks one model through its controllers and checks the name, the flags and the architecture
// after the switches. The order matters, because later checks rely on the architecture set
// earlier.
TEST(ApsModel, SelectionSetsFlagsAndArchitecture) {
    Camera c;
    c.run([&] {
        sApsCalData cal = fixture();
        cal.controllerVersion = 10;
        cal.controllerVersionIL = 21;
        cal.controllerVersionIDOL = 26;
        CApsModelDrv model("ApsModel0", nullptr);
        ASSERT_EQ(model.SetCalibrationData(&cal), 0u);
        EXPECT_STREQ(model.Active()->getName(), "KY controller 01");
        // The stored architecture (factory 1: observer) reaches the main one.
        auto* main = static_cast<CApsArchMember*>(model.Active());
        EXPECT_EQ(main->arch(), 1u);
        EXPECT_TRUE(main->dob());
        model.SetControlArch(eApsArchFeedbackFf);
        model.SelectController(21);
        EXPECT_TRUE(model.QueryUseWithInnerLoop());
        EXPECT_TRUE(model.QueryOVKDEnabled());
        EXPECT_STREQ(model.Active()->getName(), "Y5x Controller AB w/ inner-loop");
        sInnerLoopParams il{};
        model.QueryInnerLoopParam(&il);
        EXPECT_EQ(il.enable, 1);
        model.SelectController(26);
        EXPECT_TRUE(model.QueryOnChipControllerEnabled());
        // Choosing 26 must clear the inner-loop flag that 21 raised: flags describe the current
        // selection and don't add up.
        EXPECT_FALSE(model.QueryUseWithInnerLoop());
        EXPECT_STREQ(model.Active()->getName(), "IDOL Controller");
        model.SelectController(10);
        // The architecture requested before the detour through 21 and 26 is in force on the main
        // controller once it is selected again.
        EXPECT_EQ(main->arch(), 2u);
        model.SetControlArch(eApsArchFeedback);
        model.SelectController(12);  // the main one, its architecture untouched
        EXPECT_EQ(model.Active(), main);
        model.SetControlArch(eApsArchFfOnly);
        // With the main controller active a new architecture reaches it at once, without another
        // selection.
        EXPECT_EQ(main->arch(), 4u);
        model.SetControlArch(eApsArchFeedback);
        EXPECT_EQ(main->arch(), 0u);
        model.SelectController(12);
        EXPECT_EQ(main->arch(), 0u);
        EXPECT_FALSE(model.QueryOVKDEnabled() || model.QueryOnChipControllerEnabled() || model.QueryUseWithInnerLoop());
        // A selection whose slot holds no controller leaves none to step.
        const sApsCalData plain = fixture();
        CApsModelDrv other("ApsModel1", nullptr);
        other.SetCalibrationData(&plain);
        // The fixture names no inner-loop controller, so id 17 raises the flag while its slot is
        // empty. The drive keeps its 3 because there is nothing to step.
        other.SelectController(17);
        EXPECT_TRUE(other.QueryUseWithInnerLoop());
        int drive = 3;
        other.Step(100, 0, &drive, nullptr);
        EXPECT_EQ(drive, 3);
    });
}

TEST(ApsModel, StepSaturatesAndCountsAndUnsupportedIdsCreateNothing) {
    Camera c;
    c.run([&] {
        sApsCalData cal = fixture();
        CApsModelDrv model("ApsModel0", nullptr);
        model.SetCalibrationData(&cal);
        int drive = 0, ff = 5;
        // The target is about 7.8 million um, close to the top of the int range, so the run also
        // exercises the arithmetic before the drive limit.
        for (int n = 0; n < 100; ++n) model.Step(2000000000, 0, &drive, &ff);
        EXPECT_EQ(drive, 1023);
        EXPECT_EQ(ff, 0);  // v01 leaves its feed-forward at 0
        EXPECT_GT(model.DriveClips(), 0u);
        model.SetMode(static_cast<eLCAbsolutePositionSystemMode>(0));  // mode 0 resets the controller
        // Zero target and zero position must give zero drive, which fails if any state from the
        // 100 saturated steps survives the reset.
        model.Step(0, 0, &drive, nullptr);
        EXPECT_EQ(drive, 0);
        // These ids have no main controller. The record itself is good, so it is still accepted,
        // but Active() is null.
        for (uint32_t id : {1u, 2u, 33u}) {
            cal.controllerVersion = id;
            ASSERT_EQ(model.SetCalibrationData(&cal), 0u);
            EXPECT_FALSE(model.Active()) << id;
            drive = 11;
            model.Step(100, 0, &drive, nullptr);
            EXPECT_EQ(drive, 11) << id;
            // These calls have no expectation of their own; they must simply return when no
            // controller is active.
            model.ResetController();
            model.InitController(1);
            model.SetGravity(1);
        }
        EXPECT_FALSE(CApsModelDrv::CreateController(2, &model));
        EXPECT_FALSE(model.CreateVeModel(12));
        EXPECT_TRUE(model.CreateVeModel(31));  // the kernel heap it took goes with the run
    });
}

}  // namespace
}  // namespace camtest
