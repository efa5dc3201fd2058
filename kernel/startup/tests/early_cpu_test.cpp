// Core classification from MIDR_EL1 and the tuning writes per kind.
#include <gtest/gtest.h>

#include "startup/startup.h"
#include "testing/harness.h"

namespace {

constexpr uint32_t kChickenC1_2 = sim::sysreg(3, 0, 15, 1, 2);
constexpr uint32_t kC10_1 = sim::sysreg(3, 0, 15, 10, 1);
constexpr uint32_t kC10_0 = sim::sysreg(3, 0, 15, 10, 0);
constexpr uint32_t kC8_0 = sim::sysreg(3, 0, 15, 8, 0);
constexpr uint32_t kC1_3 = sim::sysreg(3, 0, 15, 1, 3);
constexpr uint32_t kNeon = sim::sysreg(3, 5, 15, 13, 6);

TEST(EarlyCpu, KindsIgnoreVariantAndRevision) {
    struct Case {
        uint64_t midr;
        uint32_t kind;
    } cases[] = {{0x610F00D0, 2},  {0x611F00F3, 2},  {0x610F0150, 3}, {0x613F2412, 4}, {0x610F2440, 5},
                 {0x610F0260, 6},  {0x610F2511, 7},  {0x610F00E0, 8}, {0x610F0140, 9}, {0x610F2420, 10},
                 {0x610F2450, 11}, {0x610F2520, 12}, {0x410FD034, 0}, {0x610F0160, 0}};
    for (const Case& c : cases) EXPECT_EQ(_ziv_arch_cpu_kind_from_midr(c.midr), c.kind) << std::hex << c.midr;
}

TEST(EarlyCpu, UnknownCoreStopsWithItsRawMidr) {
    sim::SocConfig config;
    config.cpu.midr = 0x410FD034;
    ziv_test::KernelHarness h(config);
    h.boot([] {});
    h.run_until_idle();
    EXPECT_EQ(h.halt_reason(), 4u);
    EXPECT_EQ(h.halt_message(), "!MIDR: 0x410fd034");
}

struct TuningCase {
    uint64_t midr;
    bool ignore_nt_hint, single_issue_neon;
    uint32_t reg;
    uint64_t expected_bits;
};

class EarlyCpuTuning : public ::testing::TestWithParam<TuningCase> {};

TEST_P(EarlyCpuTuning, SetsTheKindsBits) {
    const TuningCase& c = GetParam();
    sim::SocConfig config;
    config.cpu.midr = c.midr;
    ziv_test::KernelHarness h(config);
    if (c.ignore_nt_hint) h.loader().patch("IGNT", {1});
    if (c.single_issue_neon) h.loader().patch("SNeo", {1});
    h.boot([] {});
    h.run_until_idle();
    EXPECT_EQ(h.halt_reason(), 2u);
    EXPECT_EQ(h.soc().cpu(0).regs().get(c.reg), c.expected_bits);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EarlyCpuTuning,
    ::testing::Values(TuningCase{0x610F00D0, true, false, kC10_1, (1ull << 20) | (1ull << 17) | (1ull << 19)},
                      TuningCase{0x610F00D0, false, false, kC10_1, (1ull << 17) | (1ull << 19)},
                      TuningCase{0x610F00D0, false, false, kC8_0, 0b100ull << 32},
                      TuningCase{0x610F0140, true, false, kC1_3, 1ull << 46},
                      TuningCase{0x610F0140, false, true, kNeon, 1ull << 10},
                      TuningCase{0x610F00E0, false, true, kNeon, 0},  // kind 8 has no NEON tuning
                      TuningCase{0x610F0140, false, false, kC10_0, 1ull << 50},
                      TuningCase{0x610F0140, false, false, kChickenC1_2, 1ull << 34},  // 4 KB granule
                      TuningCase{0x610F2500, true, false, kChickenC1_2, 0},            // kind 7: nothing
                      TuningCase{0x610F2500, true, false, kC10_1, 0}));

}  // namespace
