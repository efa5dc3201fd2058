// The compass record: scores by the reference magnitude, the host's
// external calibration and magnitude, and what of them is refused.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "alwayson/motion/calibration/compass_record.h"
#include "alwayson/motion/core/binary_log.h"

namespace {

// Checks how a compass record is scored, built from host bytes and published, using records and
// payloads made by hand. candidate() sets the fit figures that score() reads, and payload() lays
// out six floats and a quality word as the host sends them. A transform is nine matrix values
// followed by three translations, and the offset is recovered from it. Refused input must leave
// the caller's record or magnitude as it was.
MtqCompassRecord candidate(float radius, float rms, float coverage, float variance, float horizontal) {
    MtqCompassRecord r = {};
    r.kind = kMtqCompassCandidate;
    r.rms = rms;
    r.directionCoverage = coverage;
    r.thirdAxisVariance = variance;
    r.horizontalCoverage = horizontal;
    for (int i = 0; i < 3; ++i) r.transform[4 * i] = 1.0f / radius;
    // The translation is minus the offset times the scale, so (20 / radius) / (1 / radius) gives
    // the offset 20 back for any radius.
    r.transform[9] = -20.0f / radius;  // offset x = 20
    return r;
}

std::vector<uint8_t> payload(const float v[6], uint32_t quality) {
    std::vector<uint8_t> p(28);
    memcpy(p.data(), v, 24);
    memcpy(p.data() + 24, &quality, 4);
    return p;
}

TEST(MotionCompassRecord, ScoresFollowTheReferenceMagnitude) {
    MtqCompassRecord c = candidate(48, 1.0f, 0.8f, 0.05f, 0.5f);
    EXPECT_NEAR(mtqcompass::offset(c).x, 20.0f, 1e-4f);
    EXPECT_NEAR(mtqcompass::radius(c), 48.0f, 1e-3f);

    // With these inputs z is about 3.284 and the logistic about 0.964. The weights are repeated
    // here so that a change to the model's own shows up as a failure.
    float z = 0.6325f - 6.7581f * 0.05f + 4.9363f * 0.8f - 0.9593f * 1.0f;
    float logistic = 1.0f / (1.0f + expf(-z));
    MtqCompassRecord near = mtqcompass::score(c, kMtqCompassRefined, 50.0f);
    EXPECT_NEAR(near.radiusError, 2.0f / 50.0f, 1e-5f);
    EXPECT_NEAR(near.quality, logistic, 1e-5f);
    EXPECT_EQ(near.kind, kMtqCompassRefined);
    EXPECT_EQ(near.referenceMagnitude, 50.0f);
    EXPECT_EQ(near.transform[9], c.transform[9]);

    // |48 - 30| / 30 = 0.6. An error this large scales the quality by 0.52, to about 0.50, while
    // the 0.04 above costs nothing.
    MtqCompassRecord far = mtqcompass::score(c, kMtqCompassRefined, 30.0f);  // error 0.6
    EXPECT_NEAR(far.quality, 0.52f * logistic, 1e-5f);
    // |48 - 10| / 10 would be 3.8; the error is capped at 1.
    EXPECT_EQ(mtqcompass::score(c, 5, 10.0f).radiusError, 1.0f);

    // A reference of 0 means there is none: the error becomes the marker -1, and the quality comes
    // from another formula, here 0.775.
    MtqCompassRecord none = mtqcompass::score(c, kMtqCompassRefined, 0.0f);
    EXPECT_EQ(none.radiusError, -1.0f);
    EXPECT_NEAR(none.quality, (0.8f + 1.0f - 0.25f) / 2.0f, 1e-6f);

    // Kind 2 is judged by its horizontal coverage alone.
    MtqCompassRecord h = mtqcompass::score(c, kMtqCompassHorizontal, 48.0f);
    EXPECT_NEAR(h.quality, (0.5f + 1.0f - 0.1f) / 2.0f, 1e-6f);
    // The model score is still filled in for this kind, though the quality of 0.7 does not come
    // from it.
    EXPECT_NEAR(h.modelScore, 1.0f / (1.0f + expf(-z)), 1e-5f);
    // An rms of 6, or a horizontal coverage of 0.15, is enough by itself to bring the quality to
    // 0, even with 0.8 of the sphere covered.
    EXPECT_EQ(mtqcompass::score(candidate(48, 6.0f, 0.8f, 0, 0.5f), 2, 48).quality, 0.0f);
    EXPECT_EQ(mtqcompass::score(candidate(48, 1.0f, 0.8f, 0, 0.15f), 2, 48).quality, 0.0f);
}

TEST(MotionCompassRecord, ExternalCalibrationBecomesTheTransform) {
    const float v[6] = {10, -20, 30, 1, 1, 1};
    std::vector<uint8_t> p = payload(v, 1);
    MtqCompassRecord r;
    ASSERT_TRUE(mtqcompass::external(p.data(), p.size(), r));
    // The diagonal holds 1 / scale and the last row -offset / scale, so a field equal to the
    // offset maps to zero.
    const float want[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -10, 20, -30};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(r.transform[i], want[i]) << i;
    EXPECT_EQ(r.kind, kMtqCompassExternal);
    EXPECT_EQ(r.quality, 1.0f);
    // No fit stands behind host values, so the error figures carry the no-value marker and not a 0
    // that would read as perfect.
    EXPECT_EQ(r.rms, kMtqNoValue);
    EXPECT_EQ(r.meanError, kMtqNoValue);
    EXPECT_EQ(r.horizontalCoverage, 0.0f);

    // On x, offset 2 and scale 2 give 1 / 2 = 0.5 and -2 / 2 = -1. These are exact in binary,
    // which allows EXPECT_EQ.
    const float scaled[6] = {2, 0, 0, 0.5f, 2, 1};
    p = payload(scaled, 0);
    ASSERT_TRUE(mtqcompass::external(p.data(), p.size(), r));
    EXPECT_EQ(r.transform[0], 0.5f);
    EXPECT_EQ(r.transform[9], -1.0f);
    EXPECT_EQ(r.transform[4], 2.0f);
}

TEST(MotionCompassRecord, BadHostValuesAreRefusedAndLogged) {
    const float nan = NAN, inf = INFINITY;
    const float bad[][6] = {
        {0, 0, 0, 0, 1, 1},   {0, 0, 0, 1, -1, 1},  {0, 0, 0, 1, 1, nan},
        {0, 0, 0, inf, 1, 1}, {nan, 0, 0, 1, 1, 1}, {0, 0, -inf, 1, 1, 1},
    };
    for (const auto& v : bad) {
        // The log is emptied for each case, so an entry from the case before cannot satisfy the
        // check below.
        MtqBinaryLog::resetForTest();
        std::vector<uint8_t> p = payload(v, 1);
        MtqCompassRecord r = {};
        // An arbitrary kind set beforehand, which shows whether a refusal wrote to the record.
        r.kind = 9;
        EXPECT_FALSE(mtqcompass::external(p.data(), p.size(), r));
        EXPECT_EQ(r.kind, 9);  // untouched
        EXPECT_GT(MtqBinaryLog::ring().write, 0u);
    }
    const float good[6] = {0, 0, 0, 1, 1, 1};
    std::vector<uint8_t> p = payload(good, 1);
    MtqCompassRecord r;
    // One byte short of the 28 a payload holds.
    EXPECT_FALSE(mtqcompass::external(p.data(), 27, r));

    for (float m : {0.0f, -3.0f, nan, inf}) {
        uint8_t record[8] = {17};
        memcpy(record + 4, &m, 4);
        float out = 48.0f;
        EXPECT_FALSE(mtqcompass::referenceMagnitude(record, sizeof record, out));
        EXPECT_EQ(out, 48.0f);
    }
    uint8_t record[8] = {17};
    float m = 52.5f;
    memcpy(record + 4, &m, 4);
    float out = 48.0f;
    // Seven bytes would cut off the last byte of the float at offset 4, so a good magnitude is
    // refused too.
    EXPECT_FALSE(mtqcompass::referenceMagnitude(record, 7, out));
    ASSERT_TRUE(mtqcompass::referenceMagnitude(record, sizeof record, out));
    EXPECT_EQ(out, 52.5f);
}

TEST(MotionCompassRecord, PublishedRecordCarriesItsOwnBytesAndTheTemperatures) {
    const float v[6] = {10, -20, 30, 1, 1, 1};
    std::vector<uint8_t> p = payload(v, 1);
    MtqCompassRecord inForce;
    ASSERT_TRUE(mtqcompass::external(p.data(), p.size(), inForce));
    inForce.resetCount = 9;  // a stale byte of the record in force is not published
    inForce.sampleTime = 1;
    MtqCompassTemperature t;
    // The last value added is neither the lowest nor the highest, so those three fields cannot be
    // confused; the mean is 69 / 3 = 23.
    for (float x : {20.0f, 26.0f, 23.0f}) t.add(x);
    MtqCompassPublished out = mtqcompass::published(inForce, {2, 1, 1, 0x123456789ull}, t);
    uint8_t bytes[128];
    memcpy(bytes, &out, sizeof bytes);
    // The first 100 bytes come unchanged from the record in force. The reset count at byte 100 and
    // the time at byte 104 come from the second argument, replacing the 9 and the 1.
    EXPECT_EQ(memcmp(bytes, &inForce, 100), 0);
    EXPECT_EQ(bytes[100], 2);
    EXPECT_EQ(bytes[101], 1);
    EXPECT_EQ(bytes[102], 1);
    EXPECT_EQ(bytes[103], 0);
    uint64_t time;
    memcpy(&time, bytes + 104, 8);
    EXPECT_EQ(time, 0x123456789ull);
    float temps[4];
    memcpy(temps, bytes + 112, 16);
    EXPECT_EQ(temps[0], 23.0f);
    EXPECT_EQ(temps[1], 20.0f);
    EXPECT_EQ(temps[2], 26.0f);
    EXPECT_NEAR(temps[3], 23.0f, 1e-5f);
    t.reset();
    // The limits restart crossed over, so a first temperature such as 20 replaces both.
    EXPECT_EQ(t.min, 100.0f);
    EXPECT_EQ(t.max, -100.0f);
    EXPECT_EQ(t.mean, 0.0f);
    EXPECT_EQ(t.count, 0u);
}

}  // namespace
