// The master/slave focus estimator: the first measurement, range errors,
// outliers and the offset's re-initialisation, the window length's clamp,
// an unconfigured estimator, the variances' growth, and the line against
// numpy's least-squares fit.
#include <gtest/gtest.h>
#include <math.h>
#include <stdint.h>

#include "camera/frame/capture/ms_af_estimator.h"
#include "camera/tests/camera_rig.h"
#include "ms_af_vectors.inc"

namespace {

using af::MasterSlaveAFEstimator;
using af::MasterSlaveAFEstimatorConfigParams;

// The wrapper takes its estimator from the firmware's heap: the bodies
// run on the simulated firmware.
void OnFirmware(const std::function<void()>& body) {
    camtest::Camera c;
    c.run(body);
}

struct Estimator {
    CAMSAFWrapper w{"AMSAFDrv", nullptr};
    explicit Estimator(const MasterSlaveAFEstimatorConfigParams* p = nullptr) { w.Initialize(p); }
    const MasterSlaveAFEstimator& e() const { return *w.Estimator(); }
};

MasterSlaveAFEstimatorConfigParams Defaults() {
    MasterSlaveAFEstimator e;
    e.setDefaultConfigParams();
    return e.config;
}

TEST(MasterSlaveAF, FirstMeasurementOnTheCalibrationLine) {
    OnFirmware([] {
        Estimator x;
        ASSERT_NE(x.w.Estimator(), nullptr);
        x.w.Update(4.0f, 6.68f, 1.0f);
        const MasterSlaveAFEstimator& e = x.e();
        EXPECT_NEAR(e.innovation, 0.0f, 1e-6f);
        EXPECT_EQ(x.w.GetMeasurementStatus(), MasterSlaveAFEstimator::kAccepted);
        EXPECT_FLOAT_EQ(x.w.GetSlope(), 2.72f);
        EXPECT_NEAR(x.w.GetOffset(), -4.2f, 1e-6f);
        EXPECT_FLOAT_EQ(e.slopeVariance, 0.02f);  // the slope's untouched
        // The offset's variance: P (1 - P / (P + R)), R = 2.5e-5 + 2.72^2 x 2.25e-6.
        const double r = 2.5e-5 + 2.72 * 2.72 * 2.25e-6, p = 0.01;
        EXPECT_NEAR(x.w.GetOffsetCovariance(), p * (1 - p / (p + r)), 1e-9);
        EXPECT_FLOAT_EQ(e.lastMeasurementTime, 1.0f);
        EXPECT_EQ(e.errorBits, 0u);
        EXPECT_FALSE(e.freshReset);
    });
}

TEST(MasterSlaveAF, OutOfRangePositionsOnlySetTheirErrorBits) {
    OnFirmware([] {
        struct Case {
            float master, slave;
            uint32_t bit;
        } cases[] = {{4.05f, 6.68f, MasterSlaveAFEstimator::kMasterRange},
                     {3.94f, 6.68f, MasterSlaveAFEstimator::kMasterRange},
                     {4.0f, 6.5f, MasterSlaveAFEstimator::kSlaveRange},
                     {4.0f, NAN, MasterSlaveAFEstimator::kSlaveRange}};
        for (const Case& c : cases) {
            Estimator x;
            x.w.Update(4.0f, 6.685f, 1.0f);
            const float offset = x.w.GetOffset();
            x.w.Update(c.master, c.slave, 2.0f);
            EXPECT_EQ(x.e().errorBits, c.bit) << c.master << " " << c.slave;
            EXPECT_EQ(x.w.GetOffset(), offset);
            EXPECT_FLOAT_EQ(x.e().lastMeasurementTime, 1.0f);
            EXPECT_EQ(x.w.GetMeasurementStatus(), MasterSlaveAFEstimator::kAccepted);
        }
    });
}

TEST(MasterSlaveAF, OutliersAndTheOffsetsReinitialisation) {
    OnFirmware([] {
        Estimator x;
        x.w.Update(4.02f, 6.7344f, 1.0f);  // on the line: the largest accepted master
        for (int k = 0; k < 5; ++k) x.w.Update(4.0f, 6.68f, 2.0f + k);
        const float offset = x.w.GetOffset();
        // Above every accepted master: rejected, not collected.
        x.w.Update(4.03f, 6.72f, 10.0f);
        EXPECT_EQ(x.w.GetMeasurementStatus(), MasterSlaveAFEstimator::kOutlier);
        EXPECT_EQ(x.e().windowCount, 0u);
        EXPECT_EQ(x.w.GetOffset(), offset);
        // Three that agree on an offset 0.05 lower: the third re-initialises.
        const float masters[3] = {3.98f, 4.0f, 4.01f};
        for (int k = 0; k < 3; ++k) {
            x.w.Update(masters[k], -4.25f + 2.72f * masters[k], 11.0f + k);
            if (k < 2) {
                EXPECT_EQ(x.w.GetMeasurementStatus(), MasterSlaveAFEstimator::kOutlier);
                EXPECT_EQ(x.e().windowCount, k + 1u);
                EXPECT_EQ(x.w.GetOffset(), offset);
            }
        }
        EXPECT_EQ(x.w.GetMeasurementStatus(), MasterSlaveAFEstimator::kOffsetReinitialised);
        EXPECT_NEAR(x.w.GetOffset(), -4.25f, 1e-5f);
        EXPECT_FLOAT_EQ(x.w.GetSlope(), 2.72f);
        EXPECT_TRUE(x.e().windowEmpty);
        EXPECT_FLOAT_EQ(x.e().lastMeasurementTime, 13.0f);
        // Outliers that disagree leave it.
        Estimator y;
        y.w.Update(4.02f, 6.7344f, 1.0f);
        for (int k = 0; k < 5; ++k) y.w.Update(4.0f, 6.68f, 2.0f + k);
        const float kept = y.w.GetOffset();
        const float slaves[3] = {6.60f, 6.74f, 6.56f};
        for (int k = 0; k < 3; ++k) y.w.Update(4.0f, slaves[k], 11.0f + k);
        EXPECT_EQ(y.w.GetMeasurementStatus(), MasterSlaveAFEstimator::kOutlier);
        EXPECT_GT(y.e().windowVariance, 1e-4f);
        EXPECT_EQ(y.w.GetOffset(), kept);
    });
}

TEST(MasterSlaveAF, TheReinitialisedVarianceIsCapped) {
    OnFirmware([] {
        // The default record gives no cap; the 0.01 used here bounds a window
        // variance near the limit times the factor well below it, so a record
        // with a small cap shows the bound.
        MasterSlaveAFEstimatorConfigParams c = Defaults();
        EXPECT_FLOAT_EQ(c.reinitVarianceCap, 0.01f);
        c.reinitVarianceCap = 1e-12f;
        Estimator x(&c);
        x.w.Update(4.02f, 6.7344f, 1.0f);
        for (int k = 0; k < 5; ++k) x.w.Update(4.0f, 6.68f, 2.0f + k);
        const float masters[3] = {3.98f, 4.0f, 4.01f};
        const float noise[3] = {0.004f, -0.004f, 0.0f};
        for (int k = 0; k < 3; ++k) x.w.Update(masters[k], -4.25f + 2.72f * masters[k] + noise[k], 11.0f + k);
        ASSERT_EQ(x.w.GetMeasurementStatus(), MasterSlaveAFEstimator::kOffsetReinitialised);
        EXPECT_FLOAT_EQ(x.w.GetOffsetCovariance(), 1e-12f);
    });
}

TEST(MasterSlaveAF, ConfigurationChecks) {
    OnFirmware([] {
        struct Case {
            uint32_t length, want, flag;
        } cases[] = {{8, 5, MasterSlaveAFEstimator::kClampedDown},
                     {6, 5, MasterSlaveAFEstimator::kClampedDown},
                     {1, 3, MasterSlaveAFEstimator::kClampedUp},
                     {2, 3, MasterSlaveAFEstimator::kClampedUp},
                     {4, 4, 0}};
        for (const Case& c : cases) {
            MasterSlaveAFEstimatorConfigParams p = Defaults();
            p.outlierWindowLength = c.length;
            MasterSlaveAFEstimator e;
            e.setConfigParams(&p);
            EXPECT_EQ(e.windowLength, c.want) << c.length;
            EXPECT_EQ(e.windowFlags, c.flag) << c.length;
            EXPECT_FLOAT_EQ(e.invWindowLengthMinus1, 1.0f / static_cast<float>(c.want - 1)) << c.length;
            EXPECT_TRUE(e.configured);
        }
        // A negative variance bound leaves it unconfigured: updates set 0x10 only.
        float MasterSlaveAFEstimatorConfigParams::*bounds[] = {&MasterSlaveAFEstimatorConfigParams::minSlopeVariance,
                                                               &MasterSlaveAFEstimatorConfigParams::minOffsetVariance,
                                                               &MasterSlaveAFEstimatorConfigParams::maxSlopeVariance,
                                                               &MasterSlaveAFEstimatorConfigParams::maxOffsetVariance};
        for (auto field : bounds) {
            MasterSlaveAFEstimatorConfigParams p = Defaults();
            p.*field = -1.0f;
            Estimator x(&p);
            x.w.Update(4.0f, 6.68f, 1.0f);
            EXPECT_EQ(x.e().errorBits, MasterSlaveAFEstimator::kNotConfigured);
            EXPECT_EQ(x.e().updateCount, 0u);
            EXPECT_FLOAT_EQ(x.w.GetOffset(), -4.2f);
        }
    });
}

TEST(MasterSlaveAF, PredictedVariancesGrowWithTimeWithinTheirBounds) {
    OnFirmware([] {
        MasterSlaveAFEstimatorConfigParams p = Defaults();
        p.parameterSelect = 2;  // keep estimating the offset
        p.offsetVarianceRate = 1e-4f;
        Estimator x(&p);
        x.w.Update(4.0f, 6.68f, 1.0f);
        const float after = x.w.GetOffsetCovariance();
        // The innovation variance is the predicted one plus R.
        const float r = 2.5e-5f + 2.72f * 2.72f * 2.25e-6f;
        x.w.Update(4.0f, 6.68f, 3.0f);
        EXPECT_NEAR(x.e().innovationVariance - r, after + 2.0f * 1e-4f, 1e-7f);
        // Long gaps stop at the ceiling.
        x.w.Update(4.0f, 6.68f, 10000.0f);
        EXPECT_NEAR(x.e().innovationVariance - r, 0.01f, 1e-7f);
    });
}

TEST(MasterSlaveAF, AutomaticSelectionMovesToTheSlopeOnceTheOffsetIsCertain) {
    OnFirmware([] {
        MasterSlaveAFEstimatorConfigParams p = Defaults();
        p.parameterSelect = 0;
        Estimator x(&p);
        float t = 1.0f;
        for (int k = 0; k < 10 && x.e().estimatedParameter == 0; ++k) x.w.Update(4.0f, 6.68f, t++);
        ASSERT_EQ(x.e().estimatedParameter, 1u);
        const float offset = x.w.GetOffset();
        x.w.Update(4.01f, x.w.GetOffset() + 2.7205f * 4.01f, t++);
        EXPECT_GT(x.w.GetSlope(), 2.72f);
        EXPECT_EQ(x.w.GetOffset(), offset);
    });
}

TEST(MasterSlaveAF, TheLineMatchesTheLeastSquaresFit) {
    OnFirmware([] {
        for (const MsFitCase& c : kMsFitCases) {
            MasterSlaveAFEstimatorConfigParams p = Defaults();
            p.masterMin = 0, p.masterMax = 10, p.slaveMin = -10, p.slaveMax = 30;
            Estimator x(&p);
            for (int k = 0; k < 20; ++k) {
                x.w.Update(c.master[k], c.slave[k], 1.0f + k);
                ASSERT_EQ(x.w.GetMeasurementStatus(), MasterSlaveAFEstimator::kAccepted) << k;
            }
            EXPECT_NEAR(x.w.GetSlope(), c.slope, 1e-5);
            EXPECT_NEAR(x.w.GetOffset(), c.offset, 1e-5);
        }
    });
}

}  // namespace
