#include "alwayson/sensors/support/sensor_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(LogLine, ItemsThatWouldNotLeaveRoomAreDropped) {
    uint8_t buffer[10] = {};
    LogLine line{buffer, sizeof buffer, 0};
    line.appendString("abc");
    EXPECT_EQ(line.used, 5u);
    line.appendU32(7);  // 5 + 1 + 4 = 10 is not below 10
    EXPECT_EQ(line.used, 5u);
    line.finish();
    EXPECT_EQ(line.used, 6u);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer + 1), "abc");
    EXPECT_EQ(buffer[5], 3);
    LogLine none{nullptr, 0, 0};
    none.appendU32(1).finish();
    EXPECT_EQ(none.used, 0u);
}

TEST(TextAppend, StaysWithinTheBuffer) {
    char text[12] = "ab";
    EXPECT_EQ(text_append_format(text, sizeof text, "-%d-", 42), 6u);
    EXPECT_STREQ(text, "ab-42-");
    EXPECT_EQ(text_append_format(text, sizeof text, "%s", "overflowing"), 11u);
    EXPECT_STREQ(text, "ab-42-overf");
    char full[4] = {'x', 'y', 'z', 'w'};  // no terminator: cut, never read past
    EXPECT_EQ(text_append_format(full, sizeof full, "q"), 3u);
    EXPECT_EQ(full[3], 0);
}

TEST(MeasureWindow, OneMeasurementAtATime) {
    MeasureWindow w;
    EXPECT_EQ(w.start(2000000, 0), 0xE00002C2u);
    ASSERT_EQ(w.start(1000, 100), 0u);
    EXPECT_EQ(w.start(1000, 150), 0xE00002D5u);
    uint64_t length = 0;
    EXPECT_FALSE(w.elapsed(&length));
    w.complete(1100);
    ASSERT_TRUE(w.elapsed(&length));
    EXPECT_EQ(length, 1000u);
    EXPECT_EQ(ticks_to_us(us_to_ticks(1234)), 1234u);
}

}  // namespace
