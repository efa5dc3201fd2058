/*
 * Checks the conversion of a 16-bit plane to 8-bit network input, the verdict on a plane's size
 * and stride, and the face result built from one packed word. The three tests share no state.
 * Their inputs sit on the edges where rounding, capping or a size limit changes the outcome.
 */
#include <gtest/gtest.h>

#include <vector>

#include "camera/algorithms/neural_vision/DCN/fd_frame.h"

namespace {

TEST(FdFrame, PixelsBecomeTheNetworkInput) {
    struct Case {
        uint16_t pixel;
        uint8_t out;
    };
    const Case cases[] = {{8191, 255}, {8192, 255}, {65535, 255}, {8160, 255}, {8159, 254}, {32, 1}, {31, 0}, {0, 0}};
    constexpr uint32_t kStride = 448;  // more than the 432 bytes a row needs
    std::vector<uint8_t> plane(kFdNetRows * kStride, 0), out(kFdNetInputBytes, 0xAB);
    // The output is the pixel divided by 32, rounded down and capped at 255: 8159 / 32 = 254.97
    // gives 254. Pixels are stored low byte first.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint32_t x = static_cast<uint32_t>(i * 30), y = static_cast<uint32_t>(i * 36);
        plane[y * kStride + 2 * x] = static_cast<uint8_t>(cases[i].pixel);
        plane[y * kStride + 2 * x + 1] = static_cast<uint8_t>(cases[i].pixel >> 8);
    }
    plane[kStride - 2] = plane[kStride - 1] = 0xFF;  // past pixel 215: not read
    FdConvertNetworkImage(plane.data(), kStride, out.data());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(out[i * 36 * kFdNetRowBytes + i * 30], cases[i].out) << cases[i].pixel;
    EXPECT_EQ(out[215], 0);
    EXPECT_EQ(out[216], 0xAB);  // bytes 216 to 255 of a row left as they are
    EXPECT_EQ(out[255 * kFdNetRowBytes + 255], 0xAB);
}

TEST(FdFrame, ThePlaneIsBoundedFromBothSides) {
    struct Case {
        uint64_t bytes;
        uint32_t stride;
        eFdPlane want;
    };
    const Case cases[] = {
        {255 * 432 + 432, 432, kFdPlaneUsable}, {255 * 432 + 431, 432, kFdPlaneTooSmall},
        {0x1C000, 448, kFdPlaneUsable},         {0x1C001, 448, kFdPlaneTooLarge},
        {0x1C000, 431, kFdPlaneTooSmall},       {0, 0, kFdPlaneTooSmall},
    };
    // 0x1C000 is 256 rows of 448 bytes. A stride of 431 cannot hold 216 two-byte pixels, however
    // large the plane.
    for (const Case& k : cases) EXPECT_EQ(FdPlaneCheck(k.bytes, k.stride), k.want) << k.bytes << " " << k.stride;
}

TEST(FdFrame, FakeBoxIsOneFaceInTheImagesQuarters) {
    sCIspFwDetectorFDResults r{};
    // Each byte counts in 256ths: 0x80 is half of 1104 or 1312, 0x40 a quarter. Dividing by 255
    // would put x at 554.2.
    FdFakeBoxResult(0x80804040u, r);
    EXPECT_EQ(r.faceCount, 1u);
    EXPECT_EQ(r.eligibleCount, 1u);
    const sCIspFwDetectorFace f = r.faces[0];
    EXPECT_FLOAT_EQ(f.x, 552.0f);
    EXPECT_FLOAT_EQ(f.y, 656.0f);
    EXPECT_FLOAT_EQ(f.width, 276.0f);
    EXPECT_FLOAT_EQ(f.height, 328.0f);
    EXPECT_FLOAT_EQ(f.score, 0.995f);
    EXPECT_EQ(f.selected, 1);
    EXPECT_EQ(f.newTrack, 1);
    EXPECT_EQ(f.orientation, 1u);
    EXPECT_FLOAT_EQ(f.distance, 300.0f);
}

}  // namespace
