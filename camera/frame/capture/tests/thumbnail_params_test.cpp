// The thumbnail parameter block of the high-resolution path and its
// pre-clip values, at the block's edges.
#include "camera/frame/capture/thumbnail_params.h"

#include <gtest/gtest.h>

namespace {

// Feeds thumbnail::Compute one baseline frame, with single fields changed to reach its edges, and
// checks PreClip on its own. Gains are fixed point with 4096 as 1.0, so 0x2000 is 2.0 and 0x1800
// is 1.5. The baseline has an exposure ratio of (8000 x 2) / (1000 x 2) = 8. Compute returns its
// block by value, so a test can alter its inputs and call again.
sThumbInputs Inputs() {
    sThumbInputs in = {};
    in.wbRed = 0x2000, in.wbGr = 0x1000, in.wbGb = 0x1000, in.wbBlue = 0x1800;
    in.firstExposure = 8000, in.firstGain = 2.0, in.secondExposure = 1000, in.secondGain = 2.0;
    in.toneFactor = 0.5f;
    in.gainLimit = 0x8000;
    in.width = 4032, in.height = 3024, in.scaleX = 4, in.scaleY = 4;
    in.blackLevel = 4096;
    return in;
}

TEST(ThumbnailParams, ASecondExposureOf0GivesRatio62AndTheLimitedGain) {
    sThumbInputs in = Inputs();
    in.secondExposure = 0;
    // The baseline factor of 0.5 would give 31.5 x 4096, past both the limit and 16 bits. With 0.1
    // the gain is 7.1 x 4096, cut to 29081, which stays under 0x8000.
    in.toneFactor = 0.1f;
    const sThumbParams p = thumbnail::Compute(in);
    EXPECT_FLOAT_EQ(p.ratio, 62.0f);
    EXPECT_EQ(p.hrGain, static_cast<uint16_t>((61 * 0.1f + 1) * 4096));
    in.gainLimit = 0x2000;
    EXPECT_EQ(thumbnail::Compute(in).hrGain, 0x2000) << "at most the frame's gain limit";
}

TEST(ThumbnailParams, GainsBlendAndScaledSizesFollowTheFrame) {
    const sThumbParams p = thumbnail::Compute(Inputs());
    EXPECT_FLOAT_EQ(p.ratio, 8.0f);
    EXPECT_EQ(p.hrGain, static_cast<uint16_t>((7 * 0.5 + 1) * 4096));  // 18432, under the limit
    // Both gains are in units of 4096, so the scale cancels: 8192 / 18432 is about 0.444.
    EXPECT_FLOAT_EQ(p.redGain, 0x2000 / 18432.0f);
    EXPECT_FLOAT_EQ(p.greenGain, 0x1000 / 18432.0f);
    // t = 8: ((8 - 4.5) / 7) x 0.399 + 0.6.
    EXPECT_NEAR(p.blend, (3.5 / 7) * 0.399 + 0.6, 1e-6);
    EXPECT_EQ(p.scaledWidth, 1008);
    EXPECT_EQ(p.scaledHeight, 756);
    EXPECT_EQ(p.marker, 0xDEFF);
    EXPECT_FLOAT_EQ(p.constant, 1.1479846f);
    EXPECT_FLOAT_EQ(p.blackGain, 65535.0f / (65535 - 4096));
}

TEST(ThumbnailParams, TheBlocksEdgesGiveItsFixedAnswers) {
    sThumbInputs in = Inputs();
    // The limit divided by 4096 is t. The line used for t = 8 would give about 0.4 here, so a low
    // t has its own fixed answer.
    in.gainLimit = 4096;
    EXPECT_FLOAT_EQ(thumbnail::Compute(in).blend, 0.999f) << "t = 1";
    // Scale 0 and black level 0xFFFF would both put 0 in a divisor; the results are 0 instead.
    in.gainLimit = 0x8000, in.scaleX = in.scaleY = 0, in.blackLevel = 0xFFFF;
    const sThumbParams p = thumbnail::Compute(in);
    EXPECT_EQ(p.scaledWidth, 0);
    EXPECT_EQ(p.scaledHeight, 0);
    EXPECT_FLOAT_EQ(p.blackGain, 0.0f);
    in.replay = true, in.hrGain = 0x1234;
    EXPECT_EQ(thumbnail::Compute(in).hrGain, 0x1234) << "a replay keeps the recorded gain";
    // A recorded gain of 0 is kept as well, and the colour gains that divide by it become 0.
    in.hrGain = 0;
    EXPECT_FLOAT_EQ(thumbnail::Compute(in).redGain, 0.0f);
    in.replay = false, in.gainLimit = 0;
    EXPECT_GE(thumbnail::Compute(in).blend, 0.6f);
}

TEST(ThumbnailParams, PreClipValuesFollowTheBayerOrder) {
    // The white level divided by the gains 2.0 and 1.5 gives 32767 and 43690. Green stays at
    // 0xFFFF, as PreClip takes no green gain.
    const uint16_t r = static_cast<uint16_t>(65535 / 2.0), b = static_cast<uint16_t>(65535 / 1.5), n = 0xFFFF;
    const uint16_t expect[4][4] = {{n, r, b, n}, {r, n, n, b}, {b, n, n, r}, {n, b, r, n}};
    for (uint32_t order = 0; order < 4; ++order) {
        uint16_t out[4];
        thumbnail::PreClip(order, 0x2000, 0x1800, out);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], expect[order][i]) << order << " " << i;
    }
    uint16_t zero[4];
    // Order 1 has red at position 0, so out[0] tests the zero gain; in order 0 that position is
    // green and would prove nothing.
    thumbnail::PreClip(1, 0, 0, zero);
    EXPECT_EQ(zero[0], n) << "a gain of 0 clips nothing";
}

}  // namespace
