// Readings to values by kind, ktr codes, rail voltages.
#include <gtest/gtest.h>

#include "powermgmt/telemetry/telemetry_internal.h"

namespace {

// Checks the conversions against fixed tables, with no device or scheduler: a summed reading and
// its sample count to a value, a kind and sub-index to a ktr code, a rail code to millivolts. The
// builder fills in the record fields that the cases do not vary.
pm_channel_record channel(uint8_t kind, uint8_t sub, int32_t slope, int32_t offset) {
    return pm_channel_record{kind, sub, kPmNoEhubNode, 0, {}, "x", slope, offset};
}

// For kind 9 the sum 750 over 3 samples averages 250; 250 x 1000 + 500 is 250500, and the division
// by 1000 truncates to 250. An offset added after the division would give 750.
TEST(Convert, ValuesByKind) {
    struct {
        uint8_t kind;
        int32_t slope, offset;
        int64_t reading;
        uint32_t n;
        int64_t value;
    } const cases[] = {
        {8, 1000, 0, 4 * 800, 4, 800},      // mV from the average
        {9, 1000, 500, 3 * 250, 3, 250},    // offset before the /1000
        {6, 1000, 0, -2 * 40, 2, -40},      // signed readings stay signed
        {11, 1000, 0, 2 * 900, 2, 900000},  // microvolts
        {16, 1, 0, 2 * 0x28000, 2, 2500},   // 2.5 in 16.16 to thousandths
        {15, 1, 0, 0x18000, 1, 0x18000},    // 16.16 kept
        {0, 2, 1, 10, 1, 21},               // raw: slope and offset only
        {8, 1000, 0, 800, 0, 0},            // nothing accumulated: no division
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pm_channel_value(channel(c.kind, 0, c.slope, c.offset), c.reading, c.n), c.value)
            << "kind " << int(c.kind) << " n " << c.n;
    }
}

// Kinds 6, 9 and 10 with sub-index 2 share 0x86d20000, which puts their channels in one group.
TEST(Convert, KtrCodesGroupBySubIndex) {
    struct {
        uint8_t kind, sub;
        uint32_t code;
    } const cases[] = {
        {0, 3, 0x86c00000},  {4, 0, 0x86c30000},  {3, 0, 0x86c40000},  {14, 2, 0x86c60000},
        {6, 2, 0x86d20000},  {9, 2, 0x86d20000},  {10, 2, 0x86d20000}, {11, 1, 0x86e10000},
        {13, 1, 0x86e10000}, {15, 4, 0x86f40000}, {16, 4, 0x86f40000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pm_channel_ktr_code(channel(c.kind, c.sub, 1, 0)), c.code) << "kind " << int(c.kind);
    }
}

TEST(Convert, RailCodeIsThreePointOneTwoFiveMillivoltsAStep) {
    EXPECT_EQ(pm_rail_code_mv(600, 0), 600u);
    // Eight steps are exactly 25 mV, so this case has no rounding.
    EXPECT_EQ(pm_rail_code_mv(600, 8), 625u);
    EXPECT_EQ(pm_rail_code_mv(600, 0xFF), 600u + 796u);  // 796.875 truncated
}

}  // namespace
