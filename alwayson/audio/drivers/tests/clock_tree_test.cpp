/*
 * Exercises clock nodes over fake registers and compares the register words they program and the
 * frequencies they compute. Each test body goes through `run` and builds its clocks from small
 * input tables, whose entries give a selector, a source, a divisor and a multiplier. Refusals are
 * checked by their status, and several tests also check that the list of writes did not grow.
 * Words planted directly in the registers stand for hardware states that a configure would not
 * produce.
 */
#include "alwayson/audio/drivers/clock_tree.h"

#include <gtest/gtest.h>

#include "alwayson/audio/drivers/tests/fake_registers.h"
#include "alwayson/audio/framework/tests/on_core.h"

using namespace af;

namespace {

// Register of the clock under test; where a test has two clocks, the second takes the next word at
// kOff + 4.
constexpr uint32_t kOff = 0x40;

// gtest builds a new fixture for each test, so register contents and recorded writes do not carry
// over from one test to another.
struct ClockTreeTest : audio_test::OnCore {
    FakeRegisters regs;
    Oscillator xi0{fourcc("xi0 "), 24000000};
    Oscillator plla{fourcc("plla"), 49152000};
};

TEST_F(ClockTreeTest, MuxClockPicksTheEntryWhoseDivisorGivesTheWantedFrequency) {
    run([&] {
        // Same source twice: only divisor 2 makes 24.576 MHz of 49.152 MHz.
        const ClockInput inputs[] = {{1, &xi0, 1, 1}, {5, &plla, 3, 1}, {9, &plla, 2, 1}};
        MuxClock clock(fourcc("aclk"), inputs, 3, regs, kOff);
        MuxClock::Config config{24576000, &plla, 0};
        EXPECT_TRUE(clock.isValidConfig(&config));
        ASSERT_EQ(clock.configure(&config), kOk);
        // Entry 9 is chosen and its selector lands in the bits from 24 up. Entry 5 would give
        // 49152000 / 3 = 16384000 Hz.
        EXPECT_EQ(regs.words[kOff], 9u << 24 | 1u << 12);  // no gating wanted: auto disable set
        uint32_t hz = 0;
        ASSERT_EQ(clock.getFrequency(hz), kOk);
        EXPECT_EQ(hz, 24576000u);
        ClockSource* input = nullptr;
        ASSERT_EQ(clock.getInput(input), kOk);
        EXPECT_EQ(input, &plla);

        config.acg = 1;
        ASSERT_EQ(clock.configure(&config), kOk);
        // The second configure has to clear bit 12 again, not just leave the selector in place.
        EXPECT_EQ(regs.words[kOff], 9u << 24);
    });
}

TEST_F(ClockTreeTest, MuxClockRefusesConfigsNoInputProvidesAndWritesNothing) {
    run([&] {
        const ClockInput inputs[] = {{5, &plla, 3, 1}};
        MuxClock clock(fourcc("aclk"), inputs, 1, regs, kOff);
        // The statuses keep two kinds of refusal apart: kBadArgument for a request that makes no
        // sense by itself, kNotFound for one that no table entry meets. The first case needs
        // 49152000 / 24576000 = 2, and the table has only 3.
        struct Case {
            MuxClock::Config config;
            uint32_t status;
        } cases[] = {
            {{24576000, &plla, 0}, kNotFound},     // divisor 2 not in the table
            {{24000000, &xi0, 0}, kNotFound},      // source not an input
            {{98304000, &plla, 0}, kBadArgument},  // above the source
            {{0, &plla, 0}, kBadArgument},        {{24576000, nullptr, 0}, kBadArgument},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(clock.configure(&c.config), c.status);
            EXPECT_FALSE(clock.isValidConfig(&c.config));
        }
        EXPECT_EQ(clock.configure(nullptr), kBadArgument);
        // Checked once after all the cases, so a single stray write by any of them fails the test.
        EXPECT_TRUE(regs.writes.empty());
    });
}

TEST_F(ClockTreeTest, FrequencyQueriesFailOnUnknownSelectorOrZeroDivider) {
    run([&] {
        const ClockInput inputs[] = {{2, &xi0, 1, 1}};
        MuxClock clock(fourcc("aclk"), inputs, 1, regs, kOff);
        // Selector 3 is planted by hand while the table knows only 2, so the query has no entry to
        // compute from.
        regs.words[kOff] = 3u << 24;
        uint32_t hz = 0;
        EXPECT_EQ(clock.getFrequency(hz), kNotFound);

        // The multiplier 2 doubles the oscillator to 48000000 Hz, and the divider 25 in the
        // register brings that to 1920000 Hz.
        const ClockInput doubled[] = {{0, &xi0, 1, 2}};
        DividerClock divider(fourcc("dvn0"), doubled, 1, regs, kOff);
        regs.words[kOff] = 25;
        ASSERT_EQ(divider.getFrequency(hz), kOk);
        EXPECT_EQ(hz, 1920000u);
        // A divider of 0 has no quotient, so the query must report an error instead of dividing.
        regs.words[kOff] = 0;
        EXPECT_EQ(divider.getFrequency(hz), kInternal);
        ClockSource* input = nullptr;
        // An oscillator is the root of a chain and has no input to name.
        EXPECT_EQ(xi0.getInput(input), kNoDevice);
    });
}

TEST_F(ClockTreeTest, DividerProgramsTheRoundedDividerAndRefusesWhatItCannotReach) {
    run([&] {
        const ClockInput doubled[] = {{0, &xi0, 1, 2}};
        DividerClock divider(fourcc("dvn0"), doubled, 1, regs, kOff);
        regs.words[kOff] = 1u << 19;  // the enable bit survives a divider change
        DividerClock::Config config{1920000};
        ASSERT_EQ(divider.configure(&config), kOk);
        // 48000000 / 1920000 = 25 goes into the low bits, beside the untouched bit 19.
        EXPECT_EQ(regs.words[kOff], 1u << 19 | 25u);

        // 48000000 / 0x300 is 62500 Hz, which takes a divider of 768, one more than the largest
        // accepted below.
        struct Case {
            uint32_t wanted;
            uint32_t status;
        } cases[] = {{24000001, kUnsupported}, {48000000 / 0x300, kUnsupported}, {0, kBadArgument}};
        for (const Case& c : cases) {
            DividerClock::Config bad{c.wanted};
            EXPECT_EQ(divider.configure(&bad), c.status) << c.wanted;
            EXPECT_FALSE(divider.isValidConfig(&bad));
        }
        // Integer division gives 62581 Hz, and 48000000 / 62581 is slightly above 767, so the
        // request fits only because the divider is rounded to 0x2FF.
        DividerClock::Config largest{48000000 / 0x2FF};
        EXPECT_TRUE(divider.isValidConfig(&largest));
        // The one write is that of the good configure; neither the refusals nor the validity
        // checks added any.
        EXPECT_EQ(regs.writes.size(), 1u);
    });
}

TEST_F(ClockTreeTest, OnlyTheDividerTakesAPostDivider) {
    run([&] {
        const ClockInput inputs[] = {{1, &xi0, 1, 1}};
        FinalClock final(fourcc("cfin"), inputs, 1, regs, kOff);
        EXPECT_EQ(final.setMuxSettings(1, 2), kUnsupported);
        EXPECT_TRUE(regs.writes.empty());
        // The divider gets a register of its own, so its write cannot be confused with the final
        // clock's.
        DividerClock divider(fourcc("dvn0"), inputs, 1, regs, kOff + 4);
        EXPECT_EQ(divider.setMuxSettings(0, 4), kOk);
        EXPECT_EQ(regs.words[kOff + 4], 4u);
    });
}

TEST_F(ClockTreeTest, InputSelectClocksPickTheNamedInput) {
    run([&] {
        const ClockInput inputs[] = {{0, &xi0, 1, 1}, {1, &plla, 1, 1}};
        PreDividerClock pre(fourcc("pre0"), inputs, 2, regs, kOff);
        InputSelectClock::Config config{&plla};
        ASSERT_EQ(pre.configure(&config), kOk);
        EXPECT_EQ(regs.words[kOff], 1u << 24);
        EXPECT_EQ(pre.enable(true), kOk);  // no enable of its own
        EXPECT_EQ(regs.writes.size(), 1u);

        // A clock can itself be an input. The frequency query below climbs from `final` through
        // `pre` to `plla`, and with factors of 1 on the way it arrives at 49152000 Hz.
        const ClockInput finals[] = {{3, &pre, 1, 1}};
        FinalClock final(fourcc("cfin"), finals, 1, regs, kOff + 4);
        InputSelectClock::Config viaPre{&pre};
        ASSERT_EQ(final.configure(&viaPre), kOk);
        EXPECT_EQ(regs.words[kOff + 4], 3u << 24);
        uint32_t hz = 0;
        ASSERT_EQ(final.getFrequency(hz), kOk);  // through the pre-divider to the oscillator
        EXPECT_EQ(hz, 49152000u);
        // `plla` feeds `final` only through `pre`; a source has to stand in the clock's own table
        // to be found.
        EXPECT_EQ(final.configure(&config), kNotFound);
        EXPECT_EQ(final.configure(nullptr), kBadArgument);
    });
}

TEST_F(ClockTreeTest, EnableIsCountedAndRolledBackWhenTheClockDoesNotSettle) {
    run([&] {
        const ClockInput inputs[] = {{1, &xi0, 1, 1}};
        FinalClock final(fourcc("cfin"), inputs, 1, regs, kOff);
        regs.stuckMask = 1u << 30;
        EXPECT_EQ(final.enable(true), kTimeout);
        EXPECT_EQ(final.enableCount(), 0u);
        regs.stuckMask = 0;
        // Had the failed try left the count at 1, this enable would return without writing the
        // register.
        ASSERT_EQ(final.enable(true), kOk);
        ASSERT_EQ(final.enable(true), kOk);
        EXPECT_EQ(final.enableCount(), 2u);
        EXPECT_EQ(regs.writes.size(), 2u);  // the stuck try and the first user
        // One user remains after this disable, so bit 31 must stay set; the next one takes the
        // count to 0 and clears it.
        ASSERT_EQ(final.enable(false), kOk);
        EXPECT_EQ(regs.words[kOff] & 1u << 31, 1u << 31);
        ASSERT_EQ(final.enable(false), kOk);
        EXPECT_EQ(regs.words[kOff] & 1u << 31, 0u);
        EXPECT_EQ(final.enable(false), kCountUnderflow);
    });
}

}  // namespace
