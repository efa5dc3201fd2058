// The north-referenced filter on a context of the test's own: the
// calibration's trust, north from the field, its rejections, visual
// localisation, the heading's accuracy and course correction.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "alwayson/motion/devicemotion/dm_north_filter.h"

namespace {

constexpr float kPi = 3.14159265f;

// A device lying flat at rest, its y axis `yaw` degrees east of north, in
// a field of 45 µT dipping 60 degrees.
struct Scene {
    // Declared ahead of the filter because members are built in this order and the filter is given
    // this object's address.
    MtqDMSharedState context;
    MtqNorthFilter filter{&context};
    // Microseconds, so the scene starts at 1 s; still() moves it on, while field() leaves it
    // alone.
    uint64_t t = 1'000'000;

    // The field is projected on the device's axes by dot products. At yaw 0 it is {0, 22.5,
    // -39.0}; at yaw 30 the horizontal part splits into x = 45 * 0.5 * cos 120 = -11.25 and y =
    // 22.5 * cos 30 = 19.5. The device lies flat, so z keeps the vertical part at any yaw.
    MtqVec3 fieldInDevice(float yawDegrees) const {
        // Reference: x north, y west, z up; the field points north and down.
        const float h = 45 * cosf(60 * kPi / 180), v = -45 * sinf(60 * kPi / 180);
        // Device y axis along heading yaw (clockwise from north): device
        // x = heading yaw + 90.
        const float a = yawDegrees * kPi / 180;
        const MtqVec3 north = {h, 0, v};
        const MtqVec3 dx = {cosf(a + kPi / 2), -sinf(a + kPi / 2), 0}, dy = {cosf(a), -sinf(a), 0};
        return {mtq::dot(north, dx), mtq::dot(north, dy), v};
    }
    void calibrate(uint8_t kind, float quality, uint8_t geomagnetic = 1) {
        MtqCompassRecord& k = context.calibration;
        k = {};
        k.kind = kind;
        k.quality = quality;
        k.geomagneticModel = geomagnetic;
        // A diagonal of 1/45 brings a 45 µT field to length 1, the length from which field()
        // measures the magnitude error.
        k.transform[0] = k.transform[4] = k.transform[8] = 1.0f / 45.0f;
    }
    // Feeds context and filter the same rest samples 10 ms apart. still(20) covers 0.2 s and
    // leaves t one step past the last sample fed.
    void still(int samples) {
        for (int i = 0; i < samples; ++i) {
            context.feedAccel({0, 0, -1});
            filter.feedAccel({0, 0, -1}, t);
            filter.feedGyro({0, 0, 0}, t);
            context.feedGyro({0, 0, 0}, t);
            t += 10'000;
        }
    }
    // The field enters the context's ring and the magnitude error is set before the filter is
    // asked, so the filter judges the newest field. The result is whether the filter used it as an
    // aid.
    bool field(MtqVec3 f) {
        context.fields.push(f);
        context.magnitudeError = mtq::norm(filter.calibrated(f)) - 1.0f;
        return filter.feedHeadingAid(f, t);
    }
};

TEST(MotionNorthFilter, TheCalibrationsTrustByKind) {
    // The pairs close in on each kind's limit: kind 4 turns between 0.27 and 0.28, kind 5 between
    // 0.5 and 0.53 unless the confident flag is set. Kinds 6 and 0 stay untrusted even at high
    // quality.
    const struct {
        uint8_t kind;
        float quality;
        uint8_t confident;
        bool trusted;
    } cases[] = {{4, 0.27f, 0, false}, {4, 0.28f, 0, true},  {5, 0.53f, 0, true}, {5, 0.5f, 0, false},
                 {5, 0.5f, 1, true},   {6, 0.99f, 0, false}, {0, 0.9f, 0, false}};
    for (const auto& c : cases) {
        Scene s;
        s.calibrate(c.kind, c.quality);
        s.context.calibration.confident = c.confident;
        // The first call only makes the filter notice the kind; the verdict in the table is that
        // of the second call. Kind 0 gets a single call.
        if (c.kind != 0) {
            EXPECT_FALSE(s.filter.calibrationTrusted()) << "a new kind is never trusted at once";
        }
        EXPECT_EQ(s.filter.calibrationTrusted(), c.trusted) << int(c.kind) << " " << c.quality;
    }
}

TEST(MotionNorthFilter, NorthComesFromAFullRingOfFields) {
    Scene s;
    s.calibrate(4, 1.0f);
    s.still(20);
    s.filter.calibrationTrusted();  // the kind is seen once
    const MtqVec3 f = s.fieldInDevice(30);
    // Fifteen fields leave north unset; the sixteenth, below, sets it.
    for (int i = 0; i < 15; ++i) EXPECT_FALSE(s.field(f));
    EXPECT_EQ(s.filter.northInitialized, 0) << "the ring is not yet full";
    s.field(f);
    EXPECT_EQ(s.filter.northInitialized, 1);
    float heading, accuracy;
    ASSERT_TRUE(s.filter.headingAccuracy(&heading, &accuracy));
    EXPECT_NEAR(heading, 30.0f, 2.0f);
    // 180 is the accuracy reported when north is unknown, so anything below it shows that the
    // fields counted.
    EXPECT_LT(accuracy, 180.0f);
    // Without the geomagnetic model the heading turns half round.
    s.context.calibration.geomagneticModel = 0;
    s.filter.headingAccuracy(&heading, &accuracy);
    EXPECT_NEAR(heading, 210.0f, 2.0f);
}

TEST(MotionNorthFilter, MagnetometerRejectionsAndTheVisualHold) {
    Scene s;
    s.calibrate(4, 1.0f);
    s.still(20);
    s.filter.calibrationTrusted();
    // Sixteen fields at yaw 0 initialise north, so the later results are about aiding and not
    // about the first fix.
    for (int i = 0; i < 16; ++i) s.field(s.fieldInDevice(0));
    ASSERT_EQ(s.filter.northInitialized, 1);
    EXPECT_TRUE(s.field(s.fieldInDevice(10)));
    // Straight down, with nothing left to point north.
    EXPECT_FALSE(s.field({0, 0, -45})) << "no horizontal field";
    EXPECT_EQ(s.filter.magnetometerAiding, 0);
    // Scaled by 1.3, the calibrated length is 1.3 and the magnitude error 0.3.
    EXPECT_FALSE(s.field(mtq::scaled(s.fieldInDevice(0), 1.3f))) << "30 % too strong";
    s.context.magneticFieldTrusted = 0;
    EXPECT_FALSE(s.field(s.fieldInDevice(0))) << "untrusted field";
    // Set back, so that the next refusal can only come from the visual localisation.
    s.context.magneticFieldTrusted = 1;
    const MtqQuat level = {0, 0, 0, 1};
    EXPECT_TRUE(s.filter.feedVisualLocalization(0.01f, &level));
    EXPECT_TRUE(s.filter.hasVisualLocalization());
    s.t += 59'000'000;
    EXPECT_FALSE(s.field(s.fieldInDevice(0))) << "within 60 s of visual localisation";
    // Now 61 s after the localisation, just past the 60 s hold; the same field is accepted again.
    s.t += 2'000'000;
    EXPECT_TRUE(s.field(s.fieldInDevice(0)));
    EXPECT_FALSE(s.filter.hasVisualLocalization());
}

TEST(MotionNorthFilter, ABetterCalibrationKindReinitialisesNorth) {
    const struct {
        // Both qualities lie above the 0.53 that is enough for trust in kind 5, so dropping north
        // asks for more than trust: 0.9 does it, 0.7 does not.
        float quality;
        uint8_t stillInitialised;
    } cases[] = {{0.9f, 0}, {0.7f, 1}};
    for (const auto& c : cases) {
        Scene s;
        s.calibrate(4, 1.0f);
        s.still(20);
        s.filter.calibrationTrusted();
        for (int i = 0; i < 16; ++i) s.field(s.fieldInDevice(0));
        ASSERT_EQ(s.filter.northInitialized, 1);
        s.context.calibration.kind = 5;
        s.context.calibration.quality = c.quality;
        // Refused in both cases, since the filter meets kind 5 here for the first time.
        EXPECT_FALSE(s.field(s.fieldInDevice(0)));
        EXPECT_EQ(s.filter.northInitialized, c.stillInitialised) << c.quality;
    }
}

TEST(MotionNorthFilter, DownOnlyGivesAHeadingOfNoAccuracy) {
    Scene s;
    s.still(20);
    float heading, accuracy;
    EXPECT_TRUE(s.filter.headingAccuracy(&heading, &accuracy));
    EXPECT_EQ(accuracy, 180.0f);
    // The heading has no meaning without north, but it still has to be a valid angle.
    EXPECT_TRUE(heading >= 0 && heading < 360);
    // Shares the context but has had no samples of its own, so it has no attitude and reports -1.
    MtqNorthFilter fresh(&s.context);
    EXPECT_FALSE(fresh.headingAccuracy(&heading, &accuracy));
    EXPECT_EQ(heading, -1.0f);
}

TEST(MotionNorthFilter, CourseModeFollowsAUsableCourseWhileMounted) {
    Scene s;
    s.still(20);
    s.context.vehicularMounted = 1;
    // Speed minus its uncertainty 0.5: not usable, the course is cleared.
    EXPECT_FALSE(s.filter.feedCourse(90, 5, 10, 9.5f));
    EXPECT_EQ(s.filter.courseHeading, -1.0f);
    EXPECT_EQ(s.filter.courseMode, 0);
    // Usable: course mode; the first course initialises north along it.
    EXPECT_FALSE(s.filter.feedCourse(90, 5, 10, 1));
    EXPECT_EQ(s.filter.courseMode, 1);
    EXPECT_EQ(s.filter.northInitialized, 1);
    // The course goes in as degrees and is kept in radians: 90 becomes 1.5708.
    EXPECT_NEAR(s.filter.courseHeading, kPi / 2, 1e-5f);
    float heading, accuracy;
    // With this flag at 0 the heading would be turned half round and read 270.
    s.context.calibration.geomagneticModel = 1;
    s.filter.headingAccuracy(&heading, &accuracy);
    EXPECT_NEAR(heading, 90.0f, 2.0f);
    // A course 60 degrees away: one large correction, then ordinary ones.
    EXPECT_TRUE(s.filter.feedCourse(150, 5, 10, 1));
    // The allowance for one large correction is now used up, which is what holds back the next
    // course.
    EXPECT_EQ(s.filter.firstCourse, 0);
    s.filter.headingAccuracy(&heading, &accuracy);
    EXPECT_NEAR(heading, 150.0f, 2.0f);
    EXPECT_TRUE(s.filter.feedCourse(210, 5, 10, 1));
    s.filter.headingAccuracy(&heading, &accuracy);
    // The course is again 60 degrees away, from 150 to 210, but this time the heading may cover
    // less than 50 of them.
    EXPECT_LT(heading, 200.0f) << "no second large correction";
    // A pedestrian activity ends the mode unless the mount says vehicle.
    uint8_t walking[72] = {};
    walking[0] = 0x10;
    walking[4] = 2;
    s.filter.feedActivity(walking, 2);
    EXPECT_EQ(s.filter.courseMode, 1);
    // The same record is fed again with only the mount changed, so the mount alone decides whether
    // the mode ends.
    s.context.vehicularMounted = 0;
    s.filter.feedActivity(walking, 2);
    EXPECT_EQ(s.filter.courseMode, 0);
}

TEST(MotionNorthFilter, WithoutTheMountACourseIsOnlyStored) {
    Scene s;
    s.still(20);
    EXPECT_FALSE(s.filter.feedCourse(45, 5, 10, 1));
    EXPECT_EQ(s.filter.courseMode, 0);
    EXPECT_NEAR(s.filter.courseHeading, kPi / 4, 1e-5f);
    // feedCourse takes no time, so the course is stamped with the context's latest gyro time; s.t
    // is already 10 ms further on.
    EXPECT_EQ(s.filter.courseTime, s.context.lastGyroTime);
}

}  // namespace
