#include "alwayson/sensors/axis/axis_record.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(AxisCalibration, AppliesMatrixAfterOffsetOnlyInMode2) {
    AxisCalibration c = AxisCalibration::diagonal(65536);  // identity: counts to 16.16
    int32_t x = 3, y = -2, z = 1;
    c.apply(&x, &y, &z);
    EXPECT_EQ(x, 3 * 65536);
    EXPECT_EQ(y, -2 * 65536);
    EXPECT_EQ(z, 65536);
    AxisCalibration r{};
    r.m[1] = 1, r.m[3] = -1, r.m[8] = 2;  // x <- y, y <- -x, z <- 2z
    r.offset[0] = 10;
    r.mode = 2;
    x = 12, y = 5, z = 7;
    r.apply(&x, &y, &z);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, -2);
    EXPECT_EQ(z, 14);
    r.mode = 1;  // calibrated output not selected: unchanged
    x = 12;
    r.apply(&x, &y, &z);
    EXPECT_EQ(x, 12);
    AxisCalibration big = AxisCalibration::diagonal(0x10000);
    x = 0x10000;  // wraps as a plain 32-bit sum
    big.apply(&x, &y, &z);
    EXPECT_EQ(x, 0);
}

TEST(AxisRecord, PacksTheTwentyTwoBytes) {
    uint8_t p[kAxisRecordBytes];
    axis_record_payload(0x0102, 1, -1, 2, 65536, 0xAABBCCDD, p);
    int32_t x, z;
    uint32_t index, extra;
    memcpy(&index, p + 2, 4);
    memcpy(&x, p + 6, 4);
    memcpy(&z, p + 14, 4);
    memcpy(&extra, p + 18, 4);
    EXPECT_EQ(p[0], 0x02);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(z, 65536);
    EXPECT_EQ(extra, 0xAABBCCDDu);
}

}  // namespace
