// The rear stereo pair's camera-model fields of a frame record, made from
// the record's own distortion block: the principal point and focal length
// follow the block's sensor-to-picture scale and the focal length the
// lens's focal scale, in 16.16; an unset scale is 1; fields left from an
// earlier frame never survive a frame without a block; a focal length
// that is not finite or does not fit 16.16 gives 0 or the largest value.
#include "camera/frame/distortion/dist_frame_model.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>

#include "camera/foundation/records/frame_meta.h"

namespace {

TEST(DistFrameModel, TheRearModelFieldsFollowTheFramesOwnDistortionBlock) {
    struct Case {
        const char* what;
        uint8_t valid;
        float principal[2], scale, focalPx, flScale;
        float wantPp[2];
        uint32_t wantFocal;
        float wantPixel;
    };
    const Case cases[] = {
        {"a 4032-wide sensor at 1920",
         1,
         {2016.5f, 1512.25f},
         2.1f,
         3150.0f,
         1.0f,
         {2016.5f / 2.1f, 1512.25f / 2.1f},
         static_cast<uint32_t>(lround(3150.0 / 2.1f * 65536)),
         1.0f},
        {"the focal scale applied",
         1,
         {1000, 800},
         1.0f,
         2000.0f,
         1.05f,
         {1000, 800},
         static_cast<uint32_t>(lround(2000.0 * 1.05f * 65536)),
         1.0f},
        {"no scale, no focal scale", 1, {640, 480}, 0.0f, 1500.0f, 0.0f, {640, 480}, 1500u * 65536, 1.0f},
        {"no focal length", 1, {640, 480}, 1.0f, NAN, 1.0f, {640, 480}, 0, 1.0f},
        {"a focal length past 16.16", 1, {640, 480}, 1.0f, 70000.0f, 1.0f, {640, 480}, UINT32_MAX, 1.0f},
        {"no block", 0, {640, 480}, 1.0f, 1500.0f, 1.0f, {0, 0}, 0, 0.0f},
    };
    auto m = std::make_unique<sMetaData>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What an earlier frame left.
        m->principalPoint[0][0] = m->principalPoint[1][1] = 77;
        m->focalLengthQ16[1] = 5;
        m->pixelScale = 3;
        m->overlapValid = 1;
        m->distortion = sMetaData::sDistBlock{};
        m->distortion.valid = c.valid;
        memcpy(m->distortion.principal, c.principal, sizeof c.principal);
        m->distortion.scale = c.scale, m->distortion.focalPx = c.focalPx, m->distortion.flScale = c.flScale;
        dist::RearModelFields(*m);
        for (const auto& p : m->principalPoint) {
            EXPECT_FLOAT_EQ(p[0], c.wantPp[0]);
            EXPECT_FLOAT_EQ(p[1], c.wantPp[1]);
        }
        EXPECT_EQ(m->focalLengthQ16[0], c.wantFocal);
        EXPECT_EQ(m->focalLengthQ16[1], c.wantFocal);
        EXPECT_EQ(m->pixelScale, c.wantPixel);
        EXPECT_EQ(m->overlapValid, 0);
    }
}

}  // namespace
