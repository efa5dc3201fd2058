/*
 * Checks reference-counted power and clock control by driving PowerDomain and PdmClockGate against
 * FakeRegisters, then comparing return codes, the level left in a register word and the recorded
 * writes. Power and clock requests are counted apart, and together they decide a domain's level:
 * powered, clocks only or off. A domain may list others it depends on, which it enables before
 * itself and releases after. The order of calls within a test matters, because both the counts and
 * the write log carry over from one step to the next.
 */
#include "alwayson/audio/drivers/power_domain.h"

#include <gtest/gtest.h>

#include "alwayson/audio/drivers/tests/fake_registers.h"
#include "alwayson/audio/framework/tests/on_core.h"

using namespace af;

namespace {

// The level sits in the low four bits; a reset pulse also uses bit 31 of the same word, hence the
// mask.
uint32_t level(FakeRegisters& regs, uint32_t offset) { return regs.words[offset] & 0xF; }

struct PowerDomainTest : audio_test::OnCore {
    PowerDomainTest() {
        regs.powerStates = true;
        regs.settleMask = 0;  // a power-state word has no pending bit
    }
    FakeRegisters regs;
};

TEST_F(PowerDomainTest, ClocksHoldADomainAtTheClocksOnlyLevel) {
    run([&] {
        PowerDomain lpd(regs, 0x10);
        ASSERT_EQ(lpd.init(), kOk);
        ASSERT_EQ(lpd.enable(true), kOk);
        EXPECT_EQ(level(regs, 0x10), PowerDomain::kPowered);
        ASSERT_EQ(lpd.clockEnable(true), kOk);  // powered: no change
        EXPECT_EQ(regs.writes.size(), 1u);
        ASSERT_EQ(lpd.enable(false), kOk);
        EXPECT_EQ(level(regs, 0x10), PowerDomain::kClocksOnly);
        EXPECT_TRUE(lpd.isActive());
        ASSERT_EQ(lpd.clockEnable(false), kOk);
        EXPECT_EQ(level(regs, 0x10), PowerDomain::kOff);
        EXPECT_FALSE(lpd.isActive());
        // Both counts are back at zero, so one more release is an error rather than a silent
        // success.
        EXPECT_EQ(lpd.enable(false), kCountUnderflow);
    });
}

TEST_F(PowerDomainTest, DependentsComeUpFirstAndGoDownLast) {
    run([&] {
        PowerDomain ref(regs, 0x20), aux(regs, 0x28);
        PowerDomain* const deps[] = {&ref, &aux};
        PowerDomain lpd(regs, 0x10, deps, 2);
        ASSERT_EQ(lpd.init(), kOk);
        ASSERT_EQ(lpd.enable(true), kOk);
        ASSERT_EQ(lpd.enable(false), kOk);
        std::vector<uint32_t> order;
        for (auto& w : regs.writes) order.push_back(w.first);
        // The dependents are walked in list order both ways: 0x20 comes before 0x28 going down as
        // well.
        EXPECT_EQ(order, (std::vector<uint32_t>{0x20, 0x28, 0x10, 0x10, 0x20, 0x28}));
        EXPECT_EQ(level(regs, 0x20), PowerDomain::kOff);

        // A dependent shared with another user stays on.
        ASSERT_EQ(ref.enable(true), kOk);
        ASSERT_EQ(lpd.enable(true), kOk);
        ASSERT_EQ(lpd.enable(false), kOk);
        // ref held two counts, its own and the one lpd took, so lpd's release leaves one.
        EXPECT_EQ(level(regs, 0x20), PowerDomain::kPowered);
    });
}

TEST_F(PowerDomainTest, ALevelNeverReachedFailsAndLeavesTheCountAlone) {
    run([&] {
        PowerDomain lpd(regs, 0x10);
        regs.powerStates = false;
        EXPECT_EQ(lpd.enable(true), kTimeout);
        EXPECT_FALSE(lpd.isActive());
        regs.powerStates = true;
        // Had the failed call kept its count, this one would return kOk without powering anything;
        // the level check below rules that out.
        EXPECT_EQ(lpd.enable(true), kOk);
        EXPECT_EQ(level(regs, 0x10), PowerDomain::kPowered);
    });
}

TEST_F(PowerDomainTest, ResetPowersAnOffDomainOnlyForThePulse) {
    run([&] {
        PowerDomain lpd(regs, 0x10);
        ASSERT_EQ(lpd.reset(), kOk);
        std::vector<uint32_t> words;
        for (auto& w : regs.writes) words.push_back(w.second);
        // Power on, raise bit 31, drop it, power off.
        EXPECT_EQ(words, (std::vector<uint32_t>{0xFF, 1u << 31 | 0xFF, 0xFF, 0x00}));
        EXPECT_FALSE(lpd.isActive());
        EXPECT_EQ(lpd.enable(false), kCountUnderflow);  // no power count left behind

        regs.writes.clear();
        ASSERT_EQ(lpd.enable(true), kOk);
        ASSERT_EQ(lpd.reset(), kOk);
        EXPECT_EQ(regs.writes.size(), 3u);  // power on, then the pulse alone
        EXPECT_TRUE(lpd.isActive());
    });
}

TEST_F(PowerDomainTest, InitRefusesAnInconsistentDomainList) {
    run([&] {
        PowerDomain ref(regs, 0x20);
        PowerDomain* const withNull[] = {&ref, nullptr};
        // In turn: a null entry within the count, a list with a count of zero, and a count without
        // a list.
        EXPECT_EQ(PowerDomain(regs, 0x10, withNull, 2).init(), kBadArgument);
        EXPECT_EQ(PowerDomain(regs, 0x10, withNull, 0).init(), kBadArgument);
        EXPECT_EQ(PowerDomain(regs, 0x10, nullptr, 1).init(), kBadArgument);
    });
}

struct PdmClockGateTest : audio_test::OnCore {};

TEST_F(PdmClockGateTest, SwitchesOnceForSharedUsersAndReportsAStuckGate) {
    run([&] {
        FakeRegisters regs;
        PdmClockGate gate(regs);
        ASSERT_EQ(gate.enable(true), kOk);
        ASSERT_EQ(gate.enable(true), kOk);
        EXPECT_EQ(regs.words[PdmClockGate::kOffset], 1u);
        ASSERT_EQ(gate.enable(false), kOk);
        ASSERT_EQ(gate.enable(false), kOk);
        EXPECT_EQ(regs.words[PdmClockGate::kOffset], 0u);
        EXPECT_EQ(regs.writes.size(), 2u);
        // The request is bit 0, yet holding bit 1 stuck is enough to make the switch time out.
        regs.stuckMask = 2;
        EXPECT_EQ(gate.enable(true), kTimeout);
    });
}

}  // namespace
