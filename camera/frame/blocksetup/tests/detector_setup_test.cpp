// The detector's per-frame set-up: its source and grid for the pictures
// users stream (and the ends the coordinates allow), the filter's
// configuration or the reset values, and the frame-to-sequence memory
// that lets a record carry the configuration it ran with.
#include "camera/frame/blocksetup/detector_setup.h"

#include <gtest/gtest.h>

#include <string.h>

namespace keypoint {
namespace {

TEST(KeypointDetectorSetup, SourceAndGridFollowThePicture) {
    struct Case {
        uint32_t w, h;
        bool valid;
        uint32_t sub, sw, sh, sx, sy, bw, bh;
    } cases[] = {
        {1920, 1080, true, 0, 1920, 1080, 0, 0, 384, 216}, {640, 480, true, 0, 640, 480, 0, 0, 128, 96},
        {2048, 1536, true, 0, 2048, 1536, 1, 0, 409, 307},  // the widest the 11-bit x reaches
        {4032, 3024, true, 1, 2016, 1512, 0, 1, 403, 302}, {8000, 6000, true, 2, 2000, 1500, 0, 0, 400, 300},
        {4033, 3024, false, 1, 2016, 1512, 0, 0, 0, 0},  // not a whole fraction
        {40, 1080, true, 0, 40, 1080, 0, 0, 8, 216},     // the narrowest: 8-pixel blocks
        {39, 1080, false, 0, 39, 1080, 0, 0, 0, 0},      // no 8-pixel block
    };
    for (const Case& c : cases) {
        const sDetectorSetup s = DetectorSetup(c.w, c.h, nullptr, nullptr);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(s.valid, c.valid);
        EXPECT_EQ(s.subsample, c.sub);
        EXPECT_EQ(s.width, c.sw);
        EXPECT_EQ(s.height, c.sh);
        if (!c.valid) continue;
        EXPECT_EQ(s.startX, c.sx);
        EXPECT_EQ(s.startY, c.sy);
        EXPECT_EQ(s.blockW, c.bw);
        EXPECT_EQ(s.blockH, c.bh);
        EXPECT_LE(s.startX + kGrid * s.blockW, s.width);
        EXPECT_LE(s.startY + kGrid * s.blockH, s.height);
    }
}

TEST(KeypointDetectorSetup, TheFiltersConfigurationOrTheResetValues) {
    const sDetectorSetup d = DetectorSetup(1920, 1080, nullptr, nullptr);
    EXPECT_EQ(d.thresholds[4][4], kDefaultThreshold);
    EXPECT_EQ(d.responseShift, 9);
    EXPECT_EQ(d.keyOutShift, 5);
    uint16_t t[25];
    for (uint16_t i = 0; i < 25; ++i) t[i] = static_cast<uint16_t>(1000 + i);
    const uint8_t shifts[2] = {0x1C, 7};  // a shift past the 4-bit field keeps its low bits
    const sDetectorSetup s = DetectorSetup(1920, 1080, t, shifts);
    EXPECT_EQ(s.thresholds[0][0], 1000);
    EXPECT_EQ(s.thresholds[1][3], 1008);  // row-major: row 1, column 3
    EXPECT_EQ(s.thresholds[4][4], 1024);
    EXPECT_EQ(s.responseShift, 0xC);
    EXPECT_EQ(s.keyOutShift, 7);
}

TEST(KeypointDetectorSetup, EachFrameKeepsItsSequenceUntilSixteenNewerOnes) {
    cFrameSequences f;
    uint32_t s = 0;
    EXPECT_FALSE(f.Get(1, &s));
    for (uint32_t frame = 1; frame <= cFrameSequences::kFrames; ++frame) f.Set(frame, frame * 10);
    EXPECT_TRUE(f.Get(1, &s));
    EXPECT_EQ(s, 10u);
    f.Set(5, 77);  // set up again: the newer configuration
    EXPECT_TRUE(f.Get(5, &s));
    EXPECT_EQ(s, 77u);
    f.Set(17, 170);
    EXPECT_FALSE(f.Get(1, &s));
    EXPECT_TRUE(f.Get(2, &s) && s == 20u);
    EXPECT_TRUE(f.Get(17, &s) && s == 170u);
    f.Clear();
    EXPECT_FALSE(f.Get(17, &s));

    uint8_t record[128];
    memset(record, 0xEE, sizeof record);
    EXPECT_FALSE(StampSequence(record, 127, 9));
    EXPECT_FALSE(StampSequence(nullptr, 128, 9));
    EXPECT_TRUE(StampSequence(record, 128, 0x01020304));
    uint32_t v;
    memcpy(&v, record + 124, 4);
    EXPECT_EQ(v, 0x01020304u);
    EXPECT_EQ(record[123], 0xEE);
}

}  // namespace
}  // namespace keypoint
