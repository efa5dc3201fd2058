// The distortion manager: the placeholder pair, pairs built from the
// cameras' records, routing of sizes and centres, and the single-camera
// records once no pair model exists.
#include <string.h>

#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// Drives the distortion manager with records for single cameras and checks where each one ends up.
// Calibration is stored by camera and handed to every existing pair that contains it, so a record
// may arrive before or after its pair is added. Sizes and centre shifts take the same route while
// pairs exist; once the last pair is removed they update a record held for each camera. The helper
// here builds a compact record without radial coefficients, its offset in millimetres. The tests
// run each manager through a fixed sequence, so later expectations rest on earlier calls.
sDistortionCalData Compact(double efl, double pixelUm, double ocx = 0.0) {
    sDistortionCompact c{};
    c.version = kDistCompact;
    c.efl = efl, c.radius = 3.0, c.pixelSize = pixelUm, c.oc_x = ocx, c.dis_oc_x = ocx;
    sDistortionCalData r;
    memcpy(&r, &c, sizeof r);
    return r;
}

// Starts from a new manager, which holds a placeholder in the tele-wide slot, and adds real pairs
// step by step. Wide is lens 1 of the tele-wide pair and lens 0 of the wide pair, which lets it
// test routing to both roles.
TEST(DistortionManager, PlaceholderThenPairsFromCameraRecords) {
    Camera c;
    c.run([&] {
        CDistMultiDrv m("DistMultiDrv");
        m.DbgLevelSet(20);
        EXPECT_TRUE(m.Placeholder());
        EXPECT_STREQ(m.Pair(LENS_PAIR_TELE_WIDE)->Name(), "DistMultiDrvFakePair");
        EXPECT_EQ(m.GetFirstPairByCamLensType(DIST_CAM_WIDE, 1, true), LENS_PAIR_TELE_WIDE);
        // The last argument asks for a pair that has a model. The Swide camera belongs to the wide
        // pair by numbering, but no model exists there yet, so only the call with false finds it.
        EXPECT_EQ(m.GetFirstPairByCamLensType(DIST_CAM_SWIDE, 1, true), kDistNone);  // no model
        EXPECT_EQ(m.GetFirstPairByCamLensType(DIST_CAM_SWIDE, 1, false), LENS_PAIR_WIDE_SWIDE);
        EXPECT_EQ(m.GetFirstPairByCamLensType(DIST_CAM_WIDE, 0, false), LENS_PAIR_WIDE_SWIDE);
        EXPECT_EQ(m.GetFirstPairByCamLensType(DIST_CAM_DEPTH, 0, false), kDistNone);
        fwtest::gPrinted.clear();
        EXPECT_EQ(m.GetFirstPairByCamLensType(DIST_CAM_WIDE, 2, false), kDistNone);
        EXPECT_EQ(Camera::count("DistMultiDrv: Invalid distorition lens type 2."), 1u);

        // Without records the pair is made and each lens's gap logged.
        m.AddLensPair(LENS_PAIR_WIDE_SWIDE);
        // Adding the first real pair discards the placeholder, even though the placeholder sat in
        // a different slot. The tele-wide slot is therefore empty until its own pair is added.
        EXPECT_FALSE(m.Placeholder());
        EXPECT_EQ(m.PairCount(), 1u);
        EXPECT_EQ(m.Pair(LENS_PAIR_TELE_WIDE), nullptr);
        EXPECT_EQ(Camera::count("DistMultiDrv: WideSWide: Wide lens src type 0 missing dist cal"), 1u);
        EXPECT_EQ(Camera::count("DistMultiDrv: WideSWide: Swide lens dst type 1 missing dist cal"), 1u);

        // Depth belongs to no pair: stored only.
        const sDistortionCalData depth = Compact(2.0, 1.0);
        EXPECT_EQ(m.SetCalibrationData(DIST_CAM_DEPTH, &depth, nullptr, nullptr), 0);
        EXPECT_EQ(m.Pair(LENS_PAIR_WIDE_SWIDE)->Readiness() & (CDistDrv::kReadyCal0 | CDistDrv::kReadyCal1), 0);
        // Records kept by camera reach a pair made later.
        const sDistortionCalData tele = Compact(6.0, 1.0), wide = Compact(4.0, 1.0, 0.01);
        m.SetCalibrationData(DIST_CAM_TELE, &tele, nullptr, nullptr);
        m.SetCalibrationData(DIST_CAM_WIDE, &wide, nullptr, nullptr);
        EXPECT_TRUE(m.Pair(LENS_PAIR_WIDE_SWIDE)->Readiness() & CDistDrv::kReadyCal0);
        // Both lenses are calibrated at once because the Tele and Wide records were stored by the
        // two calls above, before this pair existed.
        m.AddLensPair(LENS_PAIR_TELE_WIDE);
        const uint16_t ready = m.Pair(LENS_PAIR_TELE_WIDE)->Readiness();
        EXPECT_TRUE((ready & CDistDrv::kReadyCal0) && (ready & CDistDrv::kReadyCal1));
        // The form that names a pair refuses a camera outside it and also a pair without a model;
        // both answer 1.
        EXPECT_EQ(m.SetCalibrationData(LENS_PAIR_TELE_WIDE, DIST_CAM_SWIDE, &tele, nullptr, nullptr), 1);
        EXPECT_EQ(Camera::count("DistMultiDrv: SetCalibrationData: Lens Swide not in pair TeleWide"), 1u);
        EXPECT_EQ(m.SetCalibrationData(LENS_PAIR_WIDE_SWIDE_FRGB, DIST_CAM_RGB_SWIDE, &tele, nullptr, nullptr), 1);

        // Wide's size goes to both pairs it is in; Depth's to none.
        EXPECT_EQ(m.SetSensorSize(DIST_CAM_WIDE, 4000, 3000), 0);
        EXPECT_EQ(m.SetSensorSize(DIST_CAM_DEPTH, 640, 480), 1);
        sDistortionParams p{};
        // A marker in the one field the copy must leave alone; it is checked again after the other
        // fields have been filled.
        p.callerField = 0xABCD;
        EXPECT_EQ(m.GetDistortionParams(LENS_PAIR_TELE_WIDE, 1, &p, DIST_CAM_WIDE), 0);
        EXPECT_EQ(p.sensorWidth, 4000u);
        EXPECT_EQ(p.kind, kDistortionKind);
        EXPECT_EQ(p.callerField, 0xABCDu);
        // 0.01 mm on 1 um pixels is 10 pixels from the centre of a 4000-pixel row: 2010.
        EXPECT_FLOAT_EQ(p.calPrincipal[0], 2000 + 10.0f);
        EXPECT_EQ(m.GetDistortionParams(LENS_PAIR_WIDE_SWIDE, 0, &p, DIST_CAM_WIDE), 0);
        EXPECT_EQ(p.sensorWidth, 4000u);
        EXPECT_EQ(m.GetDistortionParams(LENS_PAIR_WIDE_SWIDE_FRGB, 0, &p, 0), 1);
        // 3 equals LENS_PAIR_COUNT, the first number past the valid pairs.
        EXPECT_EQ(m.GetDistortionParams(3, 0, &p, 0), 1);
        EXPECT_EQ(m.GetDistortionParams(0, 0, nullptr, 0), 1);
        const sCenterCorrection shift{1, 1};
        // The manager insists on a lens shift and answers 1 without one, whereas the pair model
        // itself accepts null.
        EXPECT_EQ(m.CenterXYAdjust(DIST_CAM_WIDE, nullptr, nullptr, 0, 0), 1);
        EXPECT_EQ(m.CenterXYAdjust(DIST_CAM_WIDE, &shift, nullptr, 0, 0), 0);
        EXPECT_EQ(m.SetImageSize(DIST_CAM_DEPTH, 640, 480), 1);
        EXPECT_EQ(Camera::count("DistMultiDrv: SetImageSize: Lens Depth not in a pair"), 1u);
    });
}

// A new manager never has zero pairs, because of its placeholder, so the test adds a pair and
// removes it again to reach the state in which the records of single cameras are used.
TEST(DistortionManager, SingleCameraRecordsAfterEveryPairIsGone) {
    Camera c;
    c.run([&] {
        CDistMultiDrv m("DistMultiDrv");
        m.DbgLevelSet(20);
        m.AddLensPair(LENS_PAIR_TELE_WIDE);
        m.RemoveLensPair(LENS_PAIR_TELE_WIDE);
        fwtest::gPrinted.clear();
        m.RemoveLensPair(LENS_PAIR_WIDE_SWIDE);
        EXPECT_EQ(Camera::count("DistMultiDrv: RemoveLensPair: Pair 1 WideSWide not instantiated!"), 1u);
        EXPECT_EQ(m.PairCount(), 0u);
        // An older record: sizes kept, no centres, answer 1.
        sDistortionCalData older{};
        older.version = 0xC303;
        m.SetCalibrationData(DIST_CAM_TELE, &older, nullptr, nullptr);
        // The answer 1 does not mean that nothing happened: the size and the full-sensor crop are
        // stored, and only the centres are missing for this version.
        EXPECT_EQ(m.SetSensorSize(DIST_CAM_TELE, 4000, 3000), 1);
        EXPECT_EQ(m.SingleCamera(DIST_CAM_TELE).sensorWidth, 4000u);
        EXPECT_EQ(m.SingleCamera(DIST_CAM_TELE).crop.height, 3000u);
        const sCenterCorrection shift{2, 0};
        EXPECT_EQ(m.CenterXYAdjust(DIST_CAM_TELE, &shift, nullptr, 0, 0), 1);
        // A compact record: its pixel size, focal length and centres.
        const sDistortionCalData wide = Compact(4.0, 2.0, 0.02);
        m.SetCalibrationData(DIST_CAM_WIDE, &wide, nullptr, nullptr);
        EXPECT_EQ(m.SetSensorSize(DIST_CAM_WIDE, 4000, 3000), 0);
        // The reference stays bound to the manager's record, so the checks after CenterXYAdjust
        // see the new centre without fetching it again.
        const sDistortion& d = m.SingleCamera(DIST_CAM_WIDE);
        EXPECT_STREQ(d.name, "Dym0");
        EXPECT_FLOAT_EQ(d.pixelSize, 0.002f);
        // 4.0 mm / 0.002 mm = 2000 pixels; the 0.02 mm offset gives 10 pixels in the same way.
        EXPECT_FLOAT_EQ(d.focalPx, 2000.0f);
        EXPECT_FLOAT_EQ(d.calPrincipal[0], 2000 + 10.0f);
        EXPECT_EQ(m.CenterXYAdjust(DIST_CAM_WIDE, &shift, nullptr, 0, 0), 0);
        EXPECT_FLOAT_EQ(d.principal[0], 2000 + 10.0f + 1.0f);  // 2 um on 2 um pixels
        sDistortionParams p{};
        // With no pair left, the camera argument selects the record; pair 0 does not exist any
        // more. Camera 7 is out of range and answers 1.
        EXPECT_EQ(m.GetDistortionParams(0, 0, &p, DIST_CAM_WIDE), 0);
        EXPECT_FLOAT_EQ(p.principal[0], d.principal[0]);
        EXPECT_EQ(m.GetDistortionParams(0, 0, &p, 7), 1);
        // Channel numbers are not camera numbers: 2 maps to camera 4 and 5 to camera 3, while
        // channels without a distortion camera give kDistNone.
        EXPECT_EQ(CDistMultiDrv::ChannelToDistCamIdx(2), DIST_CAM_RGB_SWIDE);
        EXPECT_EQ(CDistMultiDrv::ChannelToDistCamIdx(3), kDistNone);
        EXPECT_EQ(CDistMultiDrv::ChannelToDistCamIdx(5), DIST_CAM_DEPTH);
        EXPECT_EQ(CDistMultiDrv::ChannelToDistCamIdx(9), kDistNone);
        EXPECT_EQ(m.SpecialFn(0, 0, 0, 2), static_cast<unsigned long long>(-1));
    });
}

}  // namespace
}  // namespace camtest
