// The lens distortion model against OpenCV's rational radial model and
// projection on the same coefficients (dist_vectors.py), and its intake,
// size, posture and crop rules.
#include <math.h>
#include <string.h>

#include <vector>

#include "camera/frame/distortion/dist_drv.h"
#include "camera/tests/camera_rig.h"
#include "dist_vectors.inc"

namespace camtest {
namespace {

// Runs the two-lens distortion model on synthetic calibration records and compares its tables,
// matrices, crops and shifts with precomputed OpenCV vectors or values worked out by hand. Compact
// and Pairs build the distortion and extrinsic records, and Ready feeds them in with the sensor
// and image sizes, after which the model answers table and crop requests. The radius samples are
// read through a static function, so they do not belong to one model; the step in use comes from
// the last accepted image size. Several tests call one model repeatedly and depend on the state
// the previous call left, so their steps cannot be reordered.
constexpr uint16_t kW = 4032, kH = 3024;

// Builds a compact record and returns its bytes as the generic record type. A null coefficient
// array becomes eight zeros, which means no radial correction. efl, radius and the centre offsets
// are in millimetres and pixelUm in micrometres, so 4.0 and 1.0 give a focal length of 4000
// pixels. One offset pair serves both the principal point and the distortion centre.
sDistortionCalData Compact(double efl, double pixelUm, const double base[8], const double dyn[8], double radius = 3.0,
                           double ocx = 0.0, double ocy = 0.0, uint16_t windowWidth = 0) {
    sDistortionCompact c{};
    // Fills only window entry 0. A test that passes no windowWidth leaves the width 0, so the
    // window it gets does not come from this record.
    c.outputWidth[0] = windowWidth, c.outputHeight4x3[0] = 480, c.outputHeight16x9[0] = 360;
    c.version = kDistCompact;
    c.efl = efl, c.radius = radius, c.pixelSize = pixelUm;
    c.oc_x = c.dis_oc_x = ocx, c.oc_y = c.dis_oc_y = ocy;
    for (int k = 0; k < 8; ++k) c.baseInverseCoef[k] = base ? base[k] : 0.0, c.dynInverseCoef[k] = dyn ? dyn[k] : 0.0;
    sDistortionCalData r;
    // Copies sizeof r bytes, the size of the destination, so the compact layout must be at least
    // as large as the generic record.
    memcpy(&r, &c, sizeof r);
    return r;
}

// Fills slot 0 only, the slot the tele-wide pair reads. The wide pair reads slot 1, so its test
// builds the record by hand. Passing valid as 0 makes the model treat the extrinsic as missing.
sExtBaseCalData Pairs(double tx, double ty, double tz, double rx = 0, double ry = 0, double rz = 0, uint8_t valid = 1) {
    sExtBaseCalData e{};
    e.version = kExtPairs;
    e.pairs.transX[0] = tx, e.pairs.transY[0] = ty, e.pairs.transZ[0] = tz;
    e.pairs.rotX[0] = rx, e.pairs.rotY[0] = ry, e.pairs.rotZ[0] = rz;
    e.pairs.pairValid[0] = valid;
    return e;
}

// Both lenses calibrated and sized: the model is all ready.
void Ready(CDistDrv& d, const sDistortionCalData& r0, const sDistortionCalData& r1, const sExtBaseCalData& e) {
    // The extrinsic goes in with lens 0 only, since the pair needs just one.
    d.SetCalibrationData(0, &r0, nullptr, &e);
    d.SetCalibrationData(1, &r1, nullptr, nullptr);
    d.SetSensorSize(0, kW, kH);
    d.SetSensorSize(1, kW, kH);
    d.SetImageSize(1, kW, kH);  // half diagonal 2520: sample step 16, scale 1
}

// Spreads one row of six numbers over two arrays: the first three are the base terms, the next
// three the terms that scale with image distance. They land at indices 1 to 3; index 0 and the
// rest stay 0. For c = 1 the base terms come from entries 6 to 8 and the others from 9 to 11.
void CoefsOf(int c, double base[8], double dyn[8]) {
    for (int k = 0; k < 8; ++k) base[k] = dyn[k] = 0.0;
    for (int k = 0; k < 3; ++k) base[k + 1] = kGdcCoefs[c * 6 + k], dyn[k + 1] = kGdcCoefs[c * 6 + 3 + k];
}

// Compares the table built for each of three coefficient sets with the OpenCV values. Table
// entries are radius displacements in 1/256 pixel, so the tolerance of 1.0 is 1/256 pixel.
TEST(DistortionModel, CorrectionTablesMatchOpenCvRadialModel) {
    Camera c;
    c.run([&] {
        for (int cs = 0; cs < 3; ++cs) {
            double base[8], dyn[8];
            CoefsOf(cs, base, dyn);
            const sDistortionCalData r = Compact(4.0, 1.0, base, dyn);
            const sExtBaseCalData e = Pairs(10, 0, 0);
            CDistDrv d("Dist", nullptr, LENS_PAIR_TELE_WIDE, true);
            Ready(d, r, r, e);
            int16_t t[256];
            uint32_t maxR = 0;
            // The image distance is passed in units of 1/256000 mm, hence the factor on the
            // millimetre value: 4.5 mm would be 1152000.
            ASSERT_EQ(d.GetGDCMemTable(t, 0, static_cast<int32_t>(kGdcVmm * 256000), &maxR, false), 0);
            EXPECT_EQ(maxR, static_cast<uint32_t>(kGdcR));
            EXPECT_EQ(t[0], 0);  // radius 0 moves nothing
            for (int i = 0; i < 256; ++i) EXPECT_NEAR(t[i], kGdcTables[cs * 256 + i], 1.0) << cs << " " << i;
            // Past the corner radius every sample takes the corner's value.
            EXPECT_EQ(t[255], t[200]);
        }
    });
}

// Separates the failure codes of the table request: -1 when the data is not ready or does not suit
// the layout, -2 for a lens index other than 0 or 1. It also follows the pending flags of the
// static tables.
TEST(DistortionModel, ZeroPolynomialAndMissingViewAndBadLens) {
    Camera c;
    c.run([&] {
        CDistDrv d("Dist", nullptr, LENS_PAIR_TELE_WIDE, true);
        d.DbgLevelSet(10);
        int16_t t[256];
        fwtest::gPrinted.clear();
        EXPECT_EQ(d.GetGDCMemTable(t, 0, 0, nullptr, false), -1);  // not ready
        EXPECT_EQ(Camera::count("Dist: ERROR - data not ready or null input."), 1u);
        const sDistortionCalData r = Compact(4.0, 1.0, nullptr, nullptr);
        const sExtBaseCalData e = Pairs(10, 0, 0);
        Ready(d, r, r, e);
        // The filler 77 proves that the zeros checked below were written by the call and not left
        // over.
        for (int16_t& v : t) v = 77;
        ASSERT_EQ(d.GetGDCMemTable(t, 1, 1152000, nullptr, true), 0);
        for (int16_t v : t) EXPECT_EQ(v, 0);
        EXPECT_EQ(d.GetGDCMemTable(t, 2, 0, nullptr, false), -2);
        EXPECT_EQ(Camera::count("Dist: ERROR - invalid lens type 2."), 1u);
        // A float extrinsic asks for the float layout this record does not
        // have: refused, the caller's table untouched.
        CDistDrv f("Flt", nullptr, LENS_PAIR_TELE_WIDE, true);
        sExtBaseCalData fe{};
        fe.version = kExtFloat;
        Ready(f, r, r, fe);
        for (int16_t& v : t) v = 77;
        EXPECT_EQ(f.GetGDCMemTable(t, 0, 0, nullptr, false), -1);
        EXPECT_EQ(t[10], 77);
        // The table build of the sizes finished: both static tables pend.
        EXPECT_TRUE(d.NewStaticGDCTable(0));
        EXPECT_TRUE(d.NewStaticGDCTable(1));
        // Acknowledging a table clears its pending flag, so the next query for lens 1 answers
        // false until something makes a new table necessary.
        d.StaticGDCTableDone(1);
        EXPECT_FALSE(d.NewStaticGDCTable(1));
        uint32_t maxR = 0;
        // Success is reported as the largest radius, not as 0. Here 0 means an invalid lens, and a
        // null table gives -2, so callers cannot use the zero-is-success test that suits
        // GetGDCMemTable.
        EXPECT_EQ(d.GetStaticGDCMemTable(t, 0, &maxR), kGdcR);
        EXPECT_EQ(d.GetStaticGDCMemTable(nullptr, 0, &maxR), -2);
        EXPECT_EQ(d.GetStaticGDCMemTable(t, 5, &maxR), 0);
    });
}

// The first valid record for a lens wins and later ones are ignored. Null, unsupported and
// misaddressed records are logged and leave no ready bit, so a good record can still follow them.
TEST(DistortionModel, CalibrationIntakeKeepsTheFirstRecord) {
    Camera c;
    c.run([&] {
        CDistDrv d("Dist", nullptr, LENS_PAIR_TELE_WIDE, true);
        d.DbgLevelSet(20);
        fwtest::gPrinted.clear();
        d.SetCalibrationData(0, nullptr, nullptr, nullptr);
        EXPECT_EQ(Camera::count("Dist: SetCalibrationData: Invalid NULL distorition calibration param"), 1u);
        sDistortionCalData bad{};
        bad.version = 0xC307;
        d.SetCalibrationData(0, &bad, nullptr, nullptr);
        EXPECT_EQ(Camera::count("NVM Distortion data version unsupported - c307 please fix it!!!"), 1u);
        d.SetCalibrationData(3, &bad, nullptr, nullptr);
        EXPECT_EQ(Camera::count("Dist: ERROR - unsupported lens type!"), 1u);
        // Only the dirty bit is set, so none of the three refused calls counted as calibration.
        EXPECT_EQ(d.Readiness(), CDistDrv::kGeometryDirty);

        sDistortionCalData first = Compact(4.0, 1.0, nullptr, nullptr, 3.0, 0.1, -0.05);
        // Values that would show if the second record were taken: 6.0 mm on 1.2 um pixels is 5000
        // pixels of focal length, against the 4000 expected from the first.
        sDistortionCalData second = Compact(6.0, 1.2, nullptr, nullptr, 3.0, 0.3, 0.3);
        // The size arrives before the record here, the reverse of Ready. The centre in pixels
        // needs both: 4032 / 2 = 2016, plus 0.1 mm on 1 um pixels = 100, gives 2116.
        d.SetSensorSize(0, kW, kH);
        d.SetCalibrationData(0, &first, nullptr, nullptr);
        first.efl = 9.0;  // the model keeps its own copy
        d.SetCalibrationData(0, &second, nullptr, nullptr);
        sDistStatic s{};
        sDistortion p{};
        EXPECT_EQ(d.GetDistortionStatic(0, &s, false), 0);
        EXPECT_FLOAT_EQ(s.pixelSize, 0.001f);
        EXPECT_FLOAT_EQ(s.focalPx, 4000.0f);
        EXPECT_EQ(d.GetDistortionParams(0, &p), 0);
        EXPECT_FLOAT_EQ(p.calPrincipal[0], 2016 + 100.0f);
        EXPECT_FLOAT_EQ(p.calPrincipal[1], 1512 - 50.0f);
        EXPECT_FLOAT_EQ(p.radius, 3.0f);

        // A pixel size of 0 keeps the lens's default (lens 1: 1.4 um).
        sDistortionCalData zero = Compact(4.2, 0.0, nullptr, nullptr);
        fwtest::gPrinted.clear();
        d.SetCalibrationData(1, &zero, nullptr, nullptr);
        EXPECT_EQ(Camera::count("BAD NVM data for pixSize_um field, USING DEFAULTS"), 1u);
        EXPECT_EQ(d.GetDistortionStatic(1, &s, false), 0);
        EXPECT_FLOAT_EQ(s.pixelSize, 0.0014f);
        // The focal length uses the default pixel size as well: 4.2 mm / 0.0014 mm = 3000 pixels.
        EXPECT_FLOAT_EQ(s.focalPx, 3000.0f);
        EXPECT_EQ(d.GetDistortionStatic(1, nullptr, false), 1);
        EXPECT_EQ(d.GetDistortionStatic(1, &s, true), 1);  // no overlay given
    });
}

// A record whose pair is marked invalid does not use up the single chance to set the extrinsic:
// lens 1's record still supplies it afterwards. Once a valid one is in, the next is ignored, so
// the 99s never appear.
TEST(DistortionModel, ExtrinsicOnceAndMissingPair) {
    Camera c;
    c.run([&] {
        CDistDrv d("Dist", nullptr, LENS_PAIR_TELE_WIDE, true);
        d.DbgLevelSet(20);
        const sDistortionCalData r = Compact(4.0, 1.0, nullptr, nullptr);
        const sExtBaseCalData missing = Pairs(1, 2, 3, 0, 0, 0, 0);
        fwtest::gPrinted.clear();
        d.SetCalibrationData(0, &r, nullptr, &missing);
        EXPECT_EQ(Camera::count("Dist: SetCalibrationData: Extrinsic missing from lens 0 calibration"), 1u);
        EXPECT_FALSE(d.Readiness() & CDistDrv::kReadyExt);
        const sExtBaseCalData e = Pairs(10, -2, 0.5), other = Pairs(99, 99, 99);
        d.SetCalibrationData(1, &r, nullptr, &e);
        d.SetCalibrationData(1, &r, nullptr, &other);
        // Zero angles: R = I, E = [I | t]; lens 1 in image axes (-tx, -ty, tz).
        const double(*E)[4] = d.ExtrinsicMatrix();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(E[i][j], i == j ? 1.0 : 0.0);
        EXPECT_DOUBLE_EQ(E[0][3], 10.0);
        const float* t1 = d.TranslationOf(1);
        // The x and y axes are negated and z is kept, which turns (10, -2, 0.5) into (-10, 2,
        // 0.5).
        EXPECT_FLOAT_EQ(t1[0], -10.0f);
        EXPECT_FLOAT_EQ(t1[1], 2.0f);
        EXPECT_FLOAT_EQ(t1[2], 0.5f);
        // In a row-major 3 x 3 matrix the diagonal sits at indices 0, 4 and 8, where i % 4 is 0.
        for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(d.RotationOf(1)[i], i % 4 == 0 ? 1.0f : 0.0f);
    });
}

// Calls the matrix builder directly with non-zero angles. The fourth column is checked against
// kExtRt, not against the translation passed in, because the order of rotation and translation
// matters once the angles are not 0.
TEST(DistortionModel, ExtrinsicMatrixComposesZYX) {
    Camera c;
    c.run([&] {
        CDistDrv d("Dist", nullptr, LENS_PAIR_TELE_WIDE, false);
        double E[3][4];
        d.CalcExtrinsicMatrix(kExtT, kExtAngles, E);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(E[i][j], kExtR[i * 3 + j], 1e-12);
            EXPECT_NEAR(E[i][3], kExtRt[i], 1e-12);
        }
        // F R F: the signs of the mixed x/y-z entries flip.
        EXPECT_NEAR(d.RotationOf(1)[2], -kExtR[2], 1e-6);
        // An entry that couples x with y is negated twice, once for each axis, and so keeps its
        // sign.
        EXPECT_NEAR(d.RotationOf(1)[1], kExtR[1], 1e-6);
    });
}

// The 256 samples must reach the picture's corner, so the step grows with the half diagonal: 4
// reaches 255 * 4 = 1020 pixels, 8 reaches 2040 and 16 reaches 4080. The static RadiusSample shows
// the step in use.
TEST(DistortionModel, RadiusSamplesFollowTheHalfDiagonal) {
    Camera c;
    c.run([&] {
        CDistDrv d("Dist", nullptr, LENS_PAIR_TELE_WIDE, false);
        d.SetSensorSize(1, kW, kH);
        d.SetImageSize(1, kW, kH);
        EXPECT_FLOAT_EQ(CDistDrv::RadiusSample(1), 16.0f);
        struct {
            uint16_t w, h;
            float step;
        } const cases[] = {
            {1224, 1632, 16.0f},          // exactly 1020: unchanged
            {1226, 1630, 1020 / 255.0f},  // 1019.8
            {1226, 1640, 1020 / 255.0f},  // same width: nothing changes
            {1225, 1634, 8.0f},           // 1021.1
        };
        // The cases run in order on one model, and each starts from the step the previous one
        // left. The first expects 16 only because the set-up above chose it, and the third expects
        // 4 because its width equals the second's.
        for (const auto& k : cases) {
            d.SetImageSize(1, k.w, k.h);
            EXPECT_FLOAT_EQ(CDistDrv::RadiusSample(1), k.step) << k.w << "x" << k.h;
        }
        sDistortion p{};
        d.GetDistortionParams(1, &p);
        // The scale is the sensor width over the width last accepted: 4032 / 1225, about 3.29.
        EXPECT_FLOAT_EQ(p.scale, static_cast<float>(kW) / 1225);
        d.DbgLevelSet(10);
        fwtest::gPrinted.clear();
        // Half the diagonal of 8000 x 6000 is 5000, beyond the 4080 that the largest step covers,
        // so the step of 8 from the last case must survive.
        d.SetImageSize(1, 8000, 6000);  // 5000: refused, table kept
        EXPECT_EQ(Camera::count("Not supported size radius 5000.000000"), 1u);
        EXPECT_FLOAT_EQ(CDistDrv::RadiusSample(1), 8.0f);
    });
}

// Exercises the radius lookup on its own, with a pair of tables: the undistorted radius and the
// radius after correction, both in millimetres. It covers the inverse direction, the centre, the
// clamp at the maximum radius and extrapolation past the last sample.
TEST(DistortionModel, DistortLookupEdgesAndInverseAgainstOpenCv) {
    Camera c;
    c.run([&] {
        // Tables as the wide pair builds them from lens 0's correction.
        double base[8], dyn[8];
        CoefsOf(0, base, dyn);
        for (double& v : dyn) v = 0.0;
        // Folds the image distance into the base terms, base + distance * dyn, with the dyn terms
        // cleared just before. The table can then be requested at image distance 0 and still
        // describe the lens at kGdcVmm.
        for (int k = 1; k < 4; ++k) base[k] = kGdcCoefs[k - 1] + kGdcVmm * kGdcCoefs[3 + k - 1];
        const sDistortionCalData r = Compact(4.0, 1.0, base, dyn);
        CDistDrv d("Dist", nullptr, LENS_PAIR_TELE_WIDE, true);
        Ready(d, r, r, Pairs(10, 0, 0));
        int16_t t[256];
        ASSERT_EQ(d.GetGDCMemTable(t, 0, 0, nullptr, false), 0);
        float A[256], B[256];
        for (int i = 0; i < 256; ++i) {
            // A sample radius in pixels times 0.001 mm per pixel: sample 1 at step 16 is 0.016 mm.
            // The table entry is divided by 256 to get back to pixels before it is added.
            A[i] = CDistDrv::RadiusSample(i) * 0.001f;
            B[i] = 0.001f * (CDistDrv::RadiusSample(i) + t[i] / 256.0f);
        }
        const float* tables[2] = {A, B};
        for (int i = 0; i < 4; ++i) {
            const float p[2] = {static_cast<float>(kInvDistortedMm[2 * i]),
                                static_cast<float>(kInvDistortedMm[2 * i + 1])};
            float u[2];
            // The eighth argument selects the direction. True takes distorted points back to
            // undistorted ones; the calls below pass false and go from the first table to the
            // second.
            CDistDrv::Distort(p, 2, tables, B[255], 4.0f, nullptr, true, true, u);
            EXPECT_NEAR(u[0], kInvUndistortedMm[2 * i], 5e-5) << i;  // 0.05 pixel
            EXPECT_NEAR(u[1], kInvUndistortedMm[2 * i + 1], 5e-5) << i;
        }
        // r = 0: the point itself; the third coordinate divides and
        // comes back 1.
        const float origin[3] = {0, 0, 2};
        float o[3];
        CDistDrv::Distort(origin, 3, tables, B[255], 4.0f, nullptr, true, false, o);
        EXPECT_EQ(o[0], 0.0f);
        EXPECT_EQ(o[2], 1.0f);
        // Beyond the maximum radius the factor at the maximum applies.
        const float far[2] = {3.0f, 0.0f}, atMax[2] = {1.0f, 0.0f};
        float a[2], m[2];
        // The limit here is the fourth argument, 1.0 mm, not the end of the table at 4.08 mm. The
        // 3 mm point therefore has to be scaled by the same factor as the 1 mm point.
        CDistDrv::Distort(far, 2, tables, 1.0f, 4.0f, nullptr, true, false, a);
        CDistDrv::Distort(atMax, 2, tables, 1.0f, 4.0f, nullptr, true, false, m);
        EXPECT_NEAR(a[0] / 3.0f, m[0] / 1.0f, 1e-6);
        // Past the last lookup value the last interval extrapolates.
        float LL[256], VV[256];
        for (int i = 0; i < 256; ++i) LL[i] = 1.0f * i, VV[i] = 2.0f * i;
        // The second table is twice the first, so the last interval has slope 2: from 255 to 510,
        // another 45 gives 510 + 90 = 600. The maximum radius of 1000 keeps the clamp out of the
        // way.
        const float* lin[2] = {LL, VV};
        const float past[2] = {300.0f, 0.0f};
        CDistDrv::Distort(past, 2, lin, 1000.0f, 4.0f, nullptr, true, false, a);
        EXPECT_FLOAT_EQ(a[0], 600.0f);
    });
}

// Maps pixels of one camera to another through a plane at a given distance and compares with
// projected points. The source camera has the identity pose, so only the destination's rotation
// and translation enter. The focal lengths are passed as whole pixels.
TEST(DistortionModel, HomographyMatchesOpenCvProjectionOfThePlane) {
    Camera c;
    c.run([&] {
        float rs[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, ts[3] = {}, rd[9], td[3];
        for (int i = 0; i < 9; ++i) rd[i] = static_cast<float>(kHomRd[i]);
        for (int i = 0; i < 3; ++i) td[i] = static_cast<float>(kHomTd[i]);
        const float cs[2] = {static_cast<float>(kHomCs[0]), static_cast<float>(kHomCs[1])};
        const float cd[2] = {static_cast<float>(kHomCd[0]), static_cast<float>(kHomCd[1])};
        const CDistDrv::sHomographyParams src{static_cast<int32_t>(kHomFs), cs, rs, ts};
        const CDistDrv::sHomographyParams dst{static_cast<int32_t>(kHomFd), cd, rd, td};
        float H[9];
        ASSERT_TRUE(CDistDrv::CalcHomographyNew(src, dst, static_cast<float>(kHomDist), H));
        for (int i = 0; i < 4; ++i) {
            const double x = kHomSrcPix[2 * i], y = kHomSrcPix[2 * i + 1];
            // H is row-major and homogeneous: the third row gives the divisor that turns the first
            // two into pixels.
            const double w = H[6] * x + H[7] * y + H[8];
            EXPECT_NEAR((H[0] * x + H[1] * y + H[2]) / w, kHomDstPix[2 * i], 0.05) << i;
            EXPECT_NEAR((H[3] * x + H[4] * y + H[5]) / w, kHomDstPix[2 * i + 1], 0.05) << i;
        }
        const CDistDrv::sHomographyParams flat{0, cs, rs, ts};
        // A focal length of 0 or a plane at distance 0 gives no usable matrix. The answer is
        // false, and H must not be read.
        EXPECT_FALSE(CDistDrv::CalcHomographyNew(flat, dst, 1000.0f, H));
        EXPECT_FALSE(CDistDrv::CalcHomographyNew(src, dst, 0.0f, H));
    });
}

// Follows the crop from the centred fallback through the fixed override to the computed window,
// where small vertical movements are filtered out.
TEST(DistortionModel, CropDeNoiseOverridesAndCentredFallback) {
    Camera c;
    c.run([&] {
        // This model has a sensor size for lens 1 but no calibration, so GetCropWindow still
        // answers 0 and takes the fallback instead of the geometry.
        CDistDrv d("Dist", nullptr, LENS_PAIR_TELE_WIDE, false);
        uint16_t ow, oh, rw, rh;
        d.OutputWindow(ow, oh, rw, rh);
        sBTRect crop{};
        d.SetSensorSize(1, kW, kH);
        // Not all ready: the output window centred in lens 1's sensor.
        ASSERT_EQ(d.GetCropWindow(&crop, nullptr, 0, 0, nullptr, 0), 0);
        EXPECT_EQ(crop.x, (kW - ow) / 2u);
        EXPECT_EQ(crop.y, (kH - oh) / 2u);
        EXPECT_EQ(crop.width, ow);
        d.SetCropOverride({0, 0, 0, 50});  // no width: ignored
        ASSERT_EQ(d.GetCropWindow(&crop, nullptr, 0, 0, nullptr, 0), 0);
        EXPECT_EQ(crop.width, ow);
        d.SetCropOverride({7, 8, 90, 60});
        ASSERT_EQ(d.GetCropWindow(&crop, nullptr, 0, 0, nullptr, 0), 0);
        EXPECT_EQ(crop.x, 7u);
        EXPECT_EQ(crop.height, 60u);

        // The crop's top edge: 2 pixels of movement are noise, 5 move it 3.
        sDistortion p0{}, p1{};
        p0.sensorWidth = p1.sensorWidth = kW, p0.sensorHeight = p1.sensorHeight = kH;
        p0.focalPx = p1.focalPx = 3000.0f;
        p0.principal[0] = p1.principal[0] = 2016.0f, p0.principal[1] = p1.principal[1] = 1512.0f;
        const CDistDrv::sROIParams roi{1000, 1000, 640, 480, 672, 480};
        std::vector<int32_t> tops;
        // The model keeps the last top edge between calls, so the order of the offsets matters. A
        // move loses 2 pixels: 5 becomes 3. The next target, -10, lies 13 above the kept +3, so
        // the edge moves 11 up and ends at -8.
        for (float dy : {0.0f, 2.0f, -2.0f, 5.0f, -10.0f}) {
            p1.principal[1] = 1512.0f + dy;
            ASSERT_EQ(d.CalcDstROINew2(p0, p1, &crop, nullptr, roi), 0);
            tops.push_back(static_cast<int32_t>(crop.y));
        }
        const int32_t y0 = tops[0];
        EXPECT_EQ(tops, (std::vector<int32_t>{y0, y0, y0, y0 + 3, y0 - 8}));  // 13 up moves 11
        // A lens without a focal length has no homography: refused.
        p0.focalPx = 0.0f;
        EXPECT_EQ(d.CalcDstROINew2(p0, p1, &crop, nullptr, roi), -1);
    });
}

// Computes a crop from real geometry, then repeats it with a lens 0 whose focal length is 0 to see
// what a failed computation hands back.
TEST(DistortionModel, GetCropWindowKeepsThePreviousCropOnDegenerateGeometry) {
    Camera c;
    c.run([&] {
        CDistDrv d("Dist", nullptr, LENS_PAIR_TELE_WIDE, true);
        d.DbgLevelSet(10);
        // Windows from the records: output 672 x 480 of lens 1, reference
        // 640 x 480 of lens 0.
        const sDistortionCalData r0 = Compact(4.0, 1.0, nullptr, nullptr, 3.0, 0, 0, 640);
        const sDistortionCalData r = Compact(4.0, 1.0, nullptr, nullptr, 3.0, 0, 0, 672);
        Ready(d, r0, r, Pairs(10, 0, 0));
        // With no shift, motion service or gravity this settles the working centres on the
        // calibrated ones, so the expected crop depends on the geometry alone.
        d.CenterXYAdjust(nullptr, nullptr, nullptr, 0, 0);
        uint16_t ow, oh, rw, rh;
        d.OutputWindow(ow, oh, rw, rh);
        EXPECT_EQ(ow, 672);
        EXPECT_EQ(rw, 640);
        sBTRect crop{}, win{};
        ASSERT_EQ(d.GetCropWindow(&crop, &win, 1152000, 1152000, nullptr, 0), 0);
        // Same focal lengths: the whole fitted sensor width at 671/639;
        // lens 1 sits 10 mm along x: 40 px at 1 m on 4000 px focal length.
        EXPECT_EQ(crop.width, static_cast<uint32_t>(floor(round(4031.0 * 671 / 639)) + 1));
        EXPECT_EQ(win.width, 4032u);
        EXPECT_EQ(win.height, 3024u);
        sDistortion p1{};
        d.GetDistortionParams(1, &p1);
        // The crop returned to the caller is also stored in lens 1's parameters. Its width is 4031
        // * 671 / 639 = 4232.87, rounded to 4233, plus 1 = 4234, which is wider than the
        // 4032-pixel sensor.
        EXPECT_EQ(p1.crop.width, crop.width);
        const sDistortionCalData noFocal = Compact(0.0, 1.0, nullptr, nullptr, 3.0, 0, 0, 640);
        CDistDrv z("Zero", nullptr, LENS_PAIR_TELE_WIDE, true);
        z.DbgLevelSet(10);
        Ready(z, noFocal, r, Pairs(10, 0, 0));
        fwtest::gPrinted.clear();
        // Non-zero values show that a failed call still writes the caller's rectangle: it receives
        // the model's previous crop, here all 0, and does not keep 1, 2, 3, 4.
        sBTRect kept = DistRect(1, 2, 3, 4);
        EXPECT_EQ(z.GetCropWindow(&kept, nullptr, 0, 0, nullptr, 0), -1);
        EXPECT_EQ(Camera::count("Zero: GetCropWindow: degenerate geometry, crop kept"), 1u);
        EXPECT_EQ(kept.width, 0u);  // the previous crop: none yet
    });
}

// Covers how posture, lens shift, binning, offsets and focal scale move the working centres and
// focal length, first through the static helpers and then through a whole model.
TEST(DistortionModel, PostureAndBinning) {
    Camera c;
    c.run([&] {
        // The relative model at the reference direction moves nothing.
        const sDistortionCalData r = Compact(4.0, 1.0, nullptr, nullptr);
        CDistDrv::sDistExtCalData ext{};
        ext.version = kExtPairs;
        float out[2] = {9, 9};
        CDistDrv::PostureCorrection(0, out, &r, &ext, {-1, 0, 0}, 0.001f);
        EXPECT_FLOAT_EQ(out[0], 0.0f);
        EXPECT_FLOAT_EQ(out[1], 0.0f);
        // A direction away from the reference must move the centre; only a non-zero x is required,
        // not a particular size.
        CDistDrv::PostureCorrection(1, out, &r, &ext, {0, 0.3f, -0.95f}, 0.001f);
        EXPECT_NE(out[0], 0.0f);
        // Facing up: the reference is (0, 0, 1).
        sDistortionCalData up = r;
        // The facing-up byte is written by its offset because it sits at the same place in every
        // layout.
        reinterpret_cast<uint8_t*>(&up)[kFacingUpAt] = 1;
        CDistDrv::PostureCorrection(1, out, &up, &ext, {0, 0, 1}, 0.001f);
        EXPECT_FLOAT_EQ(out[0], 0.0f);

        // Binning in x only halves the x components about the centre.
        sDistortion d{};
        d.sensorWidth = 4000, d.sensorHeight = 3000;
        d.calPrincipal[0] = 2100, d.calPrincipal[1] = 1600;
        d.calDistCentre[0] = 1900, d.calDistCentre[1] = 1400;
        d.postureShift[0] = 4, d.postureShift[1] = 6;
        const sCenterCorrection shift{10.0f, 20.0f};  // um
        CDistDrv::CalcCXY(d, &shift, 0.001f, 1, 0);
        // Worked about the centre 4000 / 2 = 2000: the principal point's 100 pixels become 50, the
        // posture shift's 4 become 2, and the 10 um shift on 1 um pixels becomes 5, giving 2053.
        // In y nothing is halved: 1600 - 6 + 20 = 1614.
        EXPECT_FLOAT_EQ(d.principal[0], 2000 + 50 - 2 + 5);
        EXPECT_FLOAT_EQ(d.principal[1], 1600 - 6 + 20);
        // The variant without the lens shift still includes posture: 2050 - 2 = 2048.
        EXPECT_FLOAT_EQ(d.principalNoShift[0], 2000 + 50 - 2);
        EXPECT_FLOAT_EQ(d.distCentre[0], 2000 - 50 - 2 + 5);

        // Without gravity or a motion service both shifts are 0.
        CDistDrv m("Dist", nullptr, LENS_PAIR_TELE_WIDE, true);
        Ready(m, r, r, Pairs(10, 0, 0));
        const _sVector3d g{0, 0.5f, -0.8f};
        m.CenterXYAdjust(nullptr, nullptr, &g, 0, 0);
        sDistortion p{};
        m.GetDistortionParams(1, &p);
        EXPECT_NE(p.postureShift[0], 0.0f);
        EXPECT_FLOAT_EQ(p.gravity[1], 0.5f);
        // A later call without gravity clears the shift and the stored vector; the values of the
        // previous call are not carried on.
        m.CenterXYAdjust(nullptr, nullptr, nullptr, 0, 0);
        m.GetDistortionParams(1, &p);
        EXPECT_EQ(p.postureShift[0], 0.0f);
        EXPECT_EQ(p.gravity[1], 0.0f);
        EXPECT_FLOAT_EQ(p.principal[0], p.calPrincipal[0]);

        // Offsets and scales: lens 1's resets lens 0's, lens 3 only the
        // focal lengths and sequences.
        m.UpdatePrincipalOffsetAndPFLScale(0.5f, 0.25f, 1.1f, 7, 0);
        // Lens 0 has to be updated after lens 1 if its values are to last, since lens 1's call
        // puts lens 0's offset back to 0 and its scale to 1.
        m.UpdatePrincipalOffsetAndPFLScale(0.1f, 0.2f, 1.2f, 8, 1);
        sDistortion p0{};
        m.GetDistortionParams(0, &p0);
        m.GetDistortionParams(1, &p);
        EXPECT_EQ(p0.principalOffset[0], 0.0f);
        EXPECT_EQ(p0.flScale, 1.0f);
        EXPECT_FLOAT_EQ(p.focalPx, 4000.0f * 1.2f);
        // Lens index 3 does not store the 9s: the scale stays 1.2 while the sequence number
        // becomes 11.
        m.UpdatePrincipalOffsetAndPFLScale(9, 9, 9, 11, 3);
        m.GetDistortionParams(1, &p);
        EXPECT_FLOAT_EQ(p.flScale, 1.2f);
        EXPECT_EQ(p.frameSequence, 11);
        // Reset returns the scale and offsets to neutral but keeps the calibration, so the focal
        // length goes from 4800 back to 4000.
        m.Reset();
        m.GetDistortionParams(1, &p);
        EXPECT_EQ(p.flScale, 1.0f);
        EXPECT_EQ(p.principalOffset[0], 0.0f);
        EXPECT_FLOAT_EQ(p.focalPx, 4000.0f);
    });
}

// Only the last of the seven coefficients is set, so a reader that stopped earlier would produce a
// table of zeros.
TEST(DistortionModel, ChartLayoutTakesAllSevenCoefficients) {
    Camera c;
    c.run([&] {
        sDistortionCharts r{};
        r.version = kDistChart;
        r.efl = 4.0, r.radius = 3.0, r.pixSize_um = 1.0;
        r.base_approx_inverse_coef[6] = 1e-5;  // the rho^14 term
        sDistortionCalData rec;
        memcpy(&rec, &r, sizeof rec);
        sExtBaseCalData e{};
        e.version = kExtFlat9020;  // the older layout's view
        e.flat.transX = 10;
        CDistDrv d("Dist", nullptr, LENS_PAIR_TELE_WIDE, true);
        Ready(d, rec, rec, e);
        int16_t t[256];
        uint32_t maxR = 0;
        ASSERT_EQ(d.GetGDCMemTable(t, 0, 0, &maxR, false), 0);
        const double rr = maxR, rho = rr * 0.001;
        // The polynomial is in percent, hence the division by 100. At a radius of 2520 pixels rho
        // is 2.52 mm and the term is about 4.16 percent, so the radius shrinks by about 101
        // pixels, or roughly -25800 table units, which still fits int16_t.
        const double want = round(rr * (1.0 / (1.0 + 1e-5 * pow(rho, 14) / 100.0) - 1.0) * 256.0);
        EXPECT_NEAR(t[255], want, 1.0);
        EXPECT_LT(t[255], -100);
    });
}

// Sends one pixel of lens 0 through a plane to lens 1 and checks the result against similar
// triangles. The extrinsic is filled by hand because this pair reads slot 1.
TEST(DistortionModel, WidePairMapsALensZeroPixelThroughThePlane) {
    Camera c;
    c.run([&] {
        const sDistortionCalData r = Compact(4.0, 1.0, nullptr, nullptr);
        sExtBaseCalData e{};
        e.version = kExtPairs;
        e.pairs.transX[1] = 10.0;  // the wide pair's slot
        e.pairs.pairValid[1] = 1;
        CDistDrv d("Wide", nullptr, LENS_PAIR_WIDE_SWIDE, true);
        Ready(d, r, r, e);
        d.CenterXYAdjust(nullptr, nullptr, nullptr, 0, 0);
        sDistortion p1{};
        d.GetDistortionParams(1, &p1);
        // The normal has length 2 on purpose, to show that the caller's array is rewritten at unit
        // length.
        float n[3] = {0, 0, 2}, u = 0, v = 0;
        // 100 px right of lens 0's centre on a plane at 1 m: 25 mm out, 35 mm
        // from lens 1, 140 px right of its centre.
        ASSERT_TRUE(d.ApplyHomgraphyBetweenCams(1000.0f, n, 2016.0f + 100.0f, 1512.0f, &u, &v, 0.0f));
        EXPECT_FLOAT_EQ(n[2], 1.0f);  // normalised in place
        EXPECT_NEAR(u, p1.distCentre[0] + 140.0f, 0.05f);
        EXPECT_NEAR(v, p1.distCentre[1], 0.05f);
        // A plane seen edge-on has no point.
        float edge[3] = {1, 0, 0};
        // The pixel is lens 0's centre, so its ray runs along z and is perpendicular to the normal
        // (1, 0, 0): it never meets the plane, and the answer is false.
        EXPECT_FALSE(d.ApplyHomgraphyBetweenCams(1000.0f, edge, 2016.0f, 1512.0f, &u, &v, 0.0f));
    });
}

}  // namespace
}  // namespace camtest
