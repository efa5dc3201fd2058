// The focus-pixel descriptor from the AF engine's records (packing, the
// type codes, the offsets, the word), the gravity angles and the lens
// position's saturation.
#include "camera/blocksetup/pdp_setup.h"

#include <math.h>
#include <string.h>

#include <gtest/gtest.h>

namespace camtest {
namespace {

using namespace ridez;

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(PdpSetup, TheFocusPixelDescriptorPacksTheValidRecords) {
    sFpcPattern p[kFpcPatterns];
    for (uint16_t i = 0; i < kFpcPatterns; ++i) p[i] = {static_cast<uint16_t>(i), 10, 20, 64, 32, 7, 9};
    uint8_t d[kFpcDescriptorBytes];
    memset(d, 0xEE, sizeof d);
    GetFPCInfo(0x1234567890ull, p, 5, 100, 200, d);
    EXPECT_EQ(U32(d), 1u);
    EXPECT_EQ(U32(d + 4), 8u);  // eight entries fill to byte 200
    EXPECT_EQ(U32(d + 200), 0x34567890u);
    const uint32_t types[8] = {1, 2, 3, 4, 0, 0, 0, 0};  // 3 as 4, 4 or more as 0
    for (uint32_t i = 0; i < 8; ++i) {
        const uint8_t* e = d + 8 + 24 * i;
        EXPECT_EQ(U32(e), 1u) << i;  // kind 5: class 1
        EXPECT_EQ(U32(e + 4), types[i]) << i;
        EXPECT_EQ(U16(e + 8), 110u);
        EXPECT_EQ(U16(e + 10), 220u);
        EXPECT_EQ(U16(e + 12), 7u);
        EXPECT_EQ(U32(e + 16), 64u);
        EXPECT_EQ(U32(e + 20), 32u);
    }
    p[1].width = 0;  // skipped: the next record takes its place
    p[5].height = 0;
    GetFPCInfo(1, p, 3, 0, 0, d);
    EXPECT_EQ(U32(d + 4), 6u);
    EXPECT_EQ(U32(d + 8 + 24 + 4), 3u);  // record 2's type 2
    EXPECT_EQ(U32(d + 8), 0u);            // kind 3: class 0
    for (uint32_t at = 8 + 24 * 6; at < 200; ++at) EXPECT_EQ(d[at], 0u) << at;
    GetFPCInfo(0, p, 5, 0, 0, d);
    for (uint8_t b : d) EXPECT_EQ(b, 0u);
    EXPECT_EQ(FpcLayoutClass(2), 1u);
    EXPECT_EQ(FpcLayoutClass(6), 1u);
    EXPECT_EQ(FpcLayoutClass(4), 0u);
}

TEST(PdpSetup, GravityAnglesAndTheLensPosition) {
    const float up[3] = {0, 0, 1}, tilted[3] = {0.5f, -0.5f, 0.7071f}, off[3] = {1.2f, -3.0f, NAN};
    uint16_t a[3];
    GravityAngles(up, a);
    EXPECT_EQ(a[0], 90u);
    EXPECT_EQ(a[1], 90u);
    EXPECT_EQ(a[2], 0u);
    GravityAngles(tilted, a);
    EXPECT_EQ(a[0], 60u);
    EXPECT_EQ(a[1], 120u);
    EXPECT_EQ(a[2], 45u);
    GravityAngles(off, a);  // held at +-1; not a number: 0
    EXPECT_EQ(a[0], 0u);
    EXPECT_EQ(a[1], 180u);
    EXPECT_EQ(a[2], 0u);
    EXPECT_EQ(LensPosition128(-300), -32768);
    EXPECT_EQ(LensPosition128(300), 32767);
    EXPECT_EQ(LensPosition128(-2.5f), -320);
    EXPECT_EQ(LensPosition128(100.25f), 12832);
}

}  // namespace
}  // namespace camtest
