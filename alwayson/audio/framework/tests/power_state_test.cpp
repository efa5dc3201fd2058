// The power ladder: values kept or folded to 'undf', single steps (the
// step down from 'runn' skips 'prme'), and the transition codes both ways.
#include <gtest/gtest.h>

#include "alwayson/audio/framework/power_state.h"

namespace {

using af::AudioNodeState2;
using S = AudioNodeState2;

TEST(PowerState, ValuesOrdinalsAndSteps) {
    EXPECT_EQ(S(0x12345678).value(), S::kUndefined);
    EXPECT_EQ(S(S::kError).value(), S::kError);
    EXPECT_FALSE(S(S::kError).valid());
    EXPECT_TRUE(S(S::kIdle).valid());
    EXPECT_FALSE(af::isUp(S(S::kError), S(S::kIdle)));
    EXPECT_TRUE(af::isUp(S(S::kIdle), S(S::kRunning)));
    struct Case {
        uint32_t from, up, down;
    } cases[] = {
        {S::kIdle, S::kPower0, S::kUndefined},     {S::kPower0, S::kPower1, S::kIdle},
        {S::kPower1, S::kPowered, S::kPower0},     {S::kPowered, S::kPrimed, S::kPower1},
        {S::kPrimed, S::kRunning, S::kPowered},    {S::kRunning, S::kUndefined, S::kPowered},
        {S::kError, S::kUndefined, S::kUndefined},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(c.from).step(true).value(), c.up) << std::hex << c.from;
        EXPECT_EQ(S(c.from).step(false).value(), c.down) << std::hex << c.from;
    }
    EXPECT_TRUE(S(S::kPrimed).isSingleStep(S(S::kPowered)));
    EXPECT_TRUE(S(S::kRunning).isSingleStep(S(S::kPowered)));
    EXPECT_FALSE(S(S::kRunning).isSingleStep(S(S::kPrimed)));
    EXPECT_FALSE(S(S::kIdle).isSingleStep(S(S::kPower1)));
    EXPECT_FALSE(S(S::kIdle).isSingleStep(S(S::kIdle)));
}

TEST(PowerState, TransitionCodesAndTheirEnds) {
    struct Case {
        uint32_t from;
        bool up;
        uint32_t code, source, target;
    } cases[] = {
        {S::kIdle, true, 1, S::kIdle, S::kPower0},          {S::kPower0, true, 2, S::kPower0, S::kPower1},
        {S::kPower1, true, 3, S::kPower1, S::kPowered},     {S::kPowered, true, 4, S::kPowered, S::kPrimed},
        {S::kPrimed, true, 5, S::kPrimed, S::kRunning},     {S::kRunning, false, 106, S::kRunning, S::kPowered},
        {S::kPrimed, false, 106, S::kRunning, S::kPowered}, {S::kPowered, false, 107, S::kPowered, S::kPower1},
        {S::kPower1, false, 108, S::kPower1, S::kPower0},   {S::kPower0, false, 109, S::kPower0, S::kIdle},
    };
    for (const Case& c : cases) {
        uint32_t code = af::transitionCode(S(c.from), c.up);
        EXPECT_EQ(code, c.code) << std::hex << c.from;
        EXPECT_EQ(af::sourceOf(code).value(), c.source) << code;
        EXPECT_EQ(af::targetOf(code).value(), c.target) << code;
    }
    EXPECT_EQ(af::transitionCode(S(S::kRunning), true), 0u);
    EXPECT_EQ(af::transitionCode(S(S::kIdle), false), 0u);
    EXPECT_EQ(af::transitionCode(S(), true), 0u);
    EXPECT_EQ(af::targetOf(6).value(), S::kUndefined);
    EXPECT_EQ(af::sourceOf(110).value(), S::kUndefined);
}

}  // namespace
