// Chip identity from the version register, the configuration's timer
// helpers, and the tunable manager's reset before and after loading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/flow/chip_config.h"
#include "encoder/hardware/encoder_window.h"
#include "rig.h"
#include "sim/board/encovo_board.h"

namespace {

TEST(ChipConfig, VersionsMapToChipsAndOthersAreRefused) {
    // Each pair is a version and the chip number expected for it; the second row holds versions
    // that must be refused, for which the answer is 2.
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {{3, 3}, {4, 4},  {11, 5}, {13, 7}, {16, 10},
                                                              {5, 2}, {10, 2}, {17, 2}, {0, 2}};
    fwtest::Rig r;
    sim::EncovoBoard board{r.f.h.board()};
    std::vector<uint32_t> chips;
    r.run([&] {
        // A failed ASSERT here leaves only the lambda, so the size check after the run is what
        // keeps the loop below from indexing an empty vector.
        ASSERT_TRUE(orvo::WindowStart());
        for (const auto& [version, chip] : cases) {
            // The version sits in the upper 16 bits. The lower half is filled with a nonzero value
            // to show it plays no part: version 11 is poked as 0x000B1234 and must still give chip
            // 5.
            board.regs().poke(sim::EncovoBoard::kChipVersion, version << 16 | 0x1234);
            chips.push_back(ChipIDGet());
        }
    });
    ASSERT_EQ(chips.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(chips[i], cases[i].second) << "version " << cases[i].first;
    EXPECT_NE(fwtest::gPrinted.find("Don't support version 5\n"), std::string::npos);
    EXPECT_NE(fwtest::gPrinted.find("Don't support version 17\n"), std::string::npos);
}

TEST(ChipConfig, MicrosecondsFromTicksAndNoneWithoutAFrequency) {
    fwtest::Rig r;
    sim::EncovoBoard board{r.f.h.board()};
    uint64_t us = 1, none = 1;
    bool unsupported = false;
    r.run([&] {
        orvo::WindowStart();
        CConfigOrvo* config = CConfigOrvo::Create(static_cast<eChipId>(7), nullptr);
        us = config->ClockToMicroSecondConvert(240);
        // Zeroed after Create, so the second conversion must pick up the register's present value
        // and answer 0 instead of dividing by it.
        board.regs().poke(sim::EncovoBoard::kTicksPerUs, 0);
        none = config->ClockToMicroSecondConvert(240);
        delete config;
        unsupported = CConfigOrvo::Create(kChipUnsupported, nullptr) == nullptr;
    });
    EXPECT_EQ(us, 240u / sim::EncovoBoard::kDefaultTicksPerUs);
    EXPECT_EQ(none, 0u);
    EXPECT_TRUE(unsupported);
}

TEST(ChipConfig, OnlyChipSevenWritesTunablesAndAResetBeforeLoadingOnlyLogs) {
    fwtest::Rig r;
    sim::EncovoBoard board{r.f.h.board()};
    size_t writesOther = 1, writesSeven = 0, afterReset = 0;
    bool disabled = true;
    r.run([&] {
        orvo::WindowStart();
        // Drops whatever WindowStart logged, so that the count taken below belongs to chip 6
        // alone.
        board.regs().clear_log();
        TunableManager* dummy = TunableManager::Create(static_cast<eChipId>(6), nullptr);
        disabled = !dummy->Enabled();
        dummy->Reset();
        writesOther = board.regs().log().size();
        delete dummy;
        TunableManager* seven = TunableManager::Create(static_cast<eChipId>(7), nullptr);
        // Counted by address; the total of 2 covers both registers together.
        writesSeven = board.regs().writes(0x1C0080C).size() + board.regs().writes(0x1851C18).size();
        delete seven;
        // Built directly instead of through Create, so nothing has loaded the tunables when Reset
        // is called.
        auto* fresh = new TunableManager("fresh", nullptr, 4);
        fresh->DbgLevelSet(10);
        // The log still holds the chip 7 manager's writes, hence a difference and not a plain
        // count.
        const size_t before = board.regs().log().size();
        // Emptied so that the message looked for at the end can only come from this Reset or
        // later.
        fwtest::gPrinted.clear();
        fresh->Reset();
        afterReset = board.regs().log().size() - before;
        delete fresh;
    });
    EXPECT_TRUE(disabled);
    EXPECT_EQ(writesOther, 0u);
    EXPECT_EQ(writesSeven, 2u);
    EXPECT_EQ(afterReset, 0u);
    EXPECT_NE(fwtest::gPrinted.find("Tunable is not loaded!"), std::string::npos);
}

}  // namespace
