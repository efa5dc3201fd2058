// The static tunables sequences: how many registers each writes, in which
// order the callers run them, and that image and run-time words are what
// the next replay writes.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "display/blocks/tunables/tunables_sequences.h"

namespace {

namespace tunables = GLB::tunables;

// Keeps the writes in the order they arrive, repeats included, so one recording serves checks of
// count, order and value.
struct Recorder final : GLB::RegisterWriter {
    void write(uint32_t reg, uint32_t value) override { writes.emplace_back(reg, value); }
    uint32_t at(uint32_t reg) const {
        // Searched from the back: if a register is written more than once, the last value counts,
        // as it would in the register itself.
        for (auto it = writes.rbegin(); it != writes.rend(); ++it)
            if (it->first == reg) return it->second;
        // A register that was not written gives this mark and not 0, because 0 is a value the
        // tests below expect from real writes.
        return 0xDEADBEEF;
    }
    std::vector<std::pair<uint32_t, uint32_t>> writes;
};

TEST(StaticTunables, EverySequenceWritesItsRegistersOnceInAscendingOrder) {
    struct Case {
        const char* what;
        void (*sequence)(GLB::RegisterWriter&);
        size_t writes;
        uint32_t first;
    };
    // Targets 1, 3, 4, 5 and 6 have LTM sequences for both sets and a control sequence for set 1.
    // The rows after those all belong to target 3, set 1.
    const Case cases[] = {
        {"t1 ltm set 0", GLB::write_tunables_t1_ltm_set0, tunables::kLtmWrites, 0x180010},
        {"t3 ltm set 0", GLB::write_tunables_t3_ltm_set0, tunables::kLtmWrites, 0x180010},
        {"t4 ltm set 0", GLB::write_tunables_t4_ltm_set0, tunables::kLtmWrites, 0x180010},
        {"t5 ltm set 0", GLB::write_tunables_t5_ltm_set0, tunables::kLtmWrites, 0x180010},
        {"t6 ltm set 0", GLB::write_tunables_t6_ltm_set0, tunables::kLtmWrites, 0x180010},
        {"t1 ltm set 1", GLB::write_tunables_t1_ltm_set1, tunables::kLtmWrites, 0x180010},
        {"t3 ltm set 1", GLB::write_tunables_t3_ltm_set1, tunables::kLtmWrites, 0x180010},
        {"t4 ltm set 1", GLB::write_tunables_t4_ltm_set1, tunables::kLtmWrites, 0x180010},
        {"t5 ltm set 1", GLB::write_tunables_t5_ltm_set1, tunables::kLtmWrites, 0x180010},
        {"t6 ltm set 1", GLB::write_tunables_t6_ltm_set1, tunables::kLtmWrites, 0x180010},
        {"t1 ltm control", GLB::write_tunables_t1_ltm_ctl_set1, tunables::kControlWrites, 0x183F04},
        {"t3 ltm control", GLB::write_tunables_t3_ltm_ctl_set1, tunables::kControlWrites, 0x183F04},
        {"t4 ltm control", GLB::write_tunables_t4_ltm_ctl_set1, tunables::kControlWrites, 0x183F04},
        {"t5 ltm control", GLB::write_tunables_t5_ltm_ctl_set1, tunables::kControlWrites, 0x183F04},
        {"t6 ltm control", GLB::write_tunables_t6_ltm_ctl_set1, tunables::kControlWrites, 0x183F04},
        {"auxiliary", GLB::write_tunables_t3_aux_set1, tunables::kAuxWrites, 0x1A0008},
        {"led", GLB::write_tunables_t3_led_set1, tunables::kLedWrites, 0x1DC000},
        {"led control", GLB::write_tunables_t3_led_ctl_set1, tunables::kControlWrites, 0x1E1F04},
        {"led tables", GLB::write_tunables_t3_led_lut_set1, tunables::kLedTableWrites, 0x1EC020},
        {"brc", GLB::write_tunables_t3_brc_set1, tunables::kBrcWrites, 0x230008},
        {"blm", GLB::write_tunables_t3_blm_set1, tunables::kBlmWrites, 0x290014},
        {"blm control", GLB::write_tunables_t3_blm_ctl_set1, tunables::kControlWrites, 0x293F04},
    };
    for (const Case& c : cases) {
        Recorder r;
        c.sequence(r);
        // An assertion rather than an expectation, since the next line indexes the recording and
        // an empty one has no first entry.
        ASSERT_EQ(r.writes.size(), c.writes) << c.what;
        EXPECT_EQ(r.writes[0].first, c.first) << c.what;
        // Strictly greater checks two rules at once: an equal neighbour would be a register
        // written twice, a smaller one a step backwards.
        for (size_t i = 1; i < r.writes.size(); ++i)
            ASSERT_GT(r.writes[i].first, r.writes[i - 1].first) << c.what << " write " << i;
    }
}

TEST(StaticTunables, TheTunablesBlockRunsTheTargetsChoice) {
    struct Case {
        uint32_t target, set;
        size_t writes;
    };
    // Spelled out as numbers, so that a changed length constant in the header does not change the
    // expectation with it. The sum is 7022.
    const size_t t3 = 519 + 5 + 54 + 3374 + 5 + 3002 + 45 + 13 + 5;
    // Targets 0, 2 and 7 and set numbers other than 0 and 1 write nothing. Set 0 is the 519 LTM
    // writes alone; set 1 adds the 5 control writes, giving 524, and only target 3 goes on to the
    // other blocks.
    const Case cases[] = {{0, 0, 0},          {2, 0, 0},   {2, 1, 0},   {7, 1, 0},   {1, 2, 0},
                          {3, 0xFFFFFFFF, 0}, {1, 0, 519}, {3, 0, 519}, {6, 0, 519}, {1, 1, 524},
                          {4, 1, 524},        {6, 1, 524}, {3, 1, t3}};
    for (const Case& c : cases) {
        Recorder r;
        GLB::write_static_tunables(r, c.target, c.set);
        EXPECT_EQ(r.writes.size(), c.writes) << c.target << "/" << c.set;
    }
    // Target 3, set 1 in the listed order: each sequence's first register
    // where the previous one ends.
    Recorder r;
    GLB::write_static_tunables(r, 3, 1);
    // The indices are running sums of the terms of t3: 519 + 5 = 524, + 54 = 578, + 3374 = 3952,
    // and so on to 7017, where the last 5 writes begin. A sequence moved or resized shifts the
    // starts after it.
    const std::pair<size_t, uint32_t> starts[] = {{0, 0x180010},    {519, 0x183F04},  {524, 0x1A0008},
                                                  {578, 0x1DC000},  {3952, 0x1E1F04}, {3957, 0x1EC020},
                                                  {6959, 0x230008}, {7004, 0x290014}, {7017, 0x293F04}};
    for (auto [index, reg] : starts) EXPECT_EQ(r.writes[index].first, reg) << index;
    EXPECT_EQ(r.at(0x180200), 0x50007u) << "target 3 set 1's own immediate";
    EXPECT_EQ(r.at(0x293F0C), 0x10008u);
}

// The images and run-time words are state shared by the whole program: the test changes them,
// replays, and looks for the values among the writes. The checks are expectations and not
// assertions, so a failed one still reaches the lines that put the zeros back.
TEST(StaticTunables, ImageAndRunTimeWordsAreWhatTheNextReplayWrites) {
    // An image index is not the register's word offset: entry 19 appears at 0x1DC74C, while the
    // sequence starts at 0x1DC000. A changed image layout therefore needs these pairs of index and
    // register looked up again.
    tunables::led_image()[19] = 0x1234;
    tunables::brc_image()[26] = 0xBEEF;
    tunables::led_table_image()[177] = 0x77;
    tunables::set_runtime_word(tunables::kWordA, 0xAAAA);
    tunables::set_runtime_word(tunables::kWordE, 0xE0E0);
    Recorder led, brc, none;
    GLB::replay_led_tunables(led, 3, 1);
    GLB::replay_brc_tunables(brc, 3, 1);
    // For set 0 target 3 has LTM writes only, so the LED replay must stay empty.
    GLB::replay_led_tunables(none, 3, 0);
    // The LED replay joins three sequences: the LED block, its control words and its tables, 6381
    // writes in all.
    EXPECT_EQ(led.writes.size(), size_t(3374 + 5 + 3002));
    EXPECT_EQ(led.at(0x1DC74C), 0x1234u);
    EXPECT_EQ(led.at(0x1F290C), 0x77u);
    EXPECT_EQ(led.at(0x1F2260), 0xAAAAu);
    EXPECT_EQ(brc.at(0x230780), 0xE0E0u);
    EXPECT_EQ(brc.at(0x2307B0), 0xBEEFu);
    EXPECT_TRUE(none.writes.empty());
    tunables::led_image()[19] = 0;
    tunables::brc_image()[26] = 0;
    tunables::led_table_image()[177] = 0;
    tunables::set_runtime_word(tunables::kWordA, 0);
    tunables::set_runtime_word(tunables::kWordE, 0);
}

TEST(StaticTunables, Targets4And5DifferOnlyInTheirImages) {
    Recorder four, five;
    GLB::write_tunables_t4_ltm_set0(four);
    GLB::write_tunables_t5_ltm_set0(five);
    // Compares registers, values and order together, so the two sequences must agree write for
    // write while their images hold the same words.
    EXPECT_EQ(four.writes, five.writes);
    // Entry 490 of target 5's image feeds register 0x181C00. Only target 5 is replayed afterwards;
    // since the first two recordings were equal, the 0 in target 4's is also what target 5 wrote
    // before the change.
    tunables::ltm_image(5, 0)[490] = 9;
    Recorder changed;
    GLB::write_tunables_t5_ltm_set0(changed);
    EXPECT_EQ(changed.at(0x181C00), 9u);
    EXPECT_EQ(four.at(0x181C00), 0u);
    tunables::ltm_image(5, 0)[490] = 0;
    // A target without sequences has no image either, so callers must check the pointer before
    // indexing it.
    EXPECT_EQ(tunables::ltm_image(2, 0), nullptr);
    // The LTM block's replay adds the auxiliary bank for target 3, set 1.
    Recorder ltm;
    // These 578 writes are the first three sequences of target 3, set 1, up to the index where the
    // LED block starts in the full run.
    GLB::replay_ltm_tunables(ltm, 3, 1);
    EXPECT_EQ(ltm.writes.size(), size_t(519 + 5 + 54));
}

}  // namespace

#include "display/blocks/tests/stream_recorder.h"
#include "display/blocks/tunables/tunables_block.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

// Answers the block's questions from plain fields that each case fills in. The defaults are target
// 0, which has no sequences, later silicon and tunables in effect.
struct BlockHost final : GLB::UPBlock_Tunables_v1::Host {
    uint32_t tunables_target() override { return target; }
    bool early_silicon() override { return early; }
    bool tunables_in_effect() override { return inEffect; }
    uint32_t target = 0;
    bool early = false, inEffect = true;
};

class TunablesBlock : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        // The base SetUp has to come first, because the board is built on h.board().
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

// Boot writes the target's sequences for the table set it took, straight
// into the registers; the power-on that follows writes nothing, one after a
// power-off writes them again. A boot configuration without tunables
// writes none; every write names its target.
TEST_F(TunablesBlock, BootAndThePowerOnAfterAPowerOffWriteTheTargetsSequences) {
    struct Case {
        uint32_t target;
        bool early, inEffect;
        size_t writes;
        uint32_t set;
    };
    const size_t t3 = tunables::kLtmWrites + tunables::kControlWrites + tunables::kAuxWrites + tunables::kLedWrites +
                      tunables::kControlWrites + tunables::kLedTableWrites + tunables::kBrcWrites +
                      tunables::kBlmWrites + tunables::kControlWrites;
    // The table set follows the early flag alone: target 0 on early silicon takes set 1 though it
    // writes nothing. Target 4 has sequences, but writes none when tunables are not in effect.
    const Case cases[] = {
        {1, false, true, tunables::kLtmWrites, 0},
        {3, true, true, t3, 1},
        {2, false, true, 0, 0},
        {0, true, true, 0, 1},
        {4, false, false, 0, 0},
    };
    struct Seen {
        size_t boot, firstPowerOn, afterPowerOff;
        uint32_t set;
    };
    std::vector<Seen> seen;
    run([&] {
        for (const Case& c : cases) {
            block_test::Stream s;
            BlockHost host;
            // Filled in before did_boot, which chooses the set and writes the sequences.
            host.target = c.target, host.early = c.early, host.inEffect = c.inEffect;
            GLB::UPBlock_Tunables_v1 b;
            b.set_host(&host);
            b.init(nullptr);
            Seen v = {};
            b.did_boot(&s.stream);
            // The table set belongs to the class and not to the block, so it is read here, before
            // the next case's boot can replace it.
            v.set = GLB::UPBlock_Tunables_v1::table_set();
            v.boot = s.recorder.writes.size();
            EXPECT_TRUE(b.did_power_on(&s.stream));
            v.firstPowerOn = s.recorder.writes.size() - v.boot;
            b.will_power_off(&s.stream);
            EXPECT_TRUE(b.did_power_on(&s.stream));
            // The recorder only grows, so each phase is the total less the earlier phases. For
            // target 1: 519 at boot, 519 - 519 = 0 at the first power-on, 1038 - 519 - 0 = 519 at
            // the end. Writes made by will_power_off would be counted in this last figure.
            v.afterPowerOff = s.recorder.writes.size() - v.boot - v.firstPowerOn;
            seen.push_back(v);
        }
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(seen[i].boot, cases[i].writes) << i;
        EXPECT_EQ(seen[i].firstPowerOn, 0u) << i;
        EXPECT_EQ(seen[i].afterPowerOff, cases[i].writes) << i;
        EXPECT_EQ(seen[i].set, cases[i].set) << i;
    }
    // Twice for each case that has tunables: at boot and after the power-off.
    EXPECT_EQ(qumb_test::lines_with("GLB: Writing tunables with target 3").size(), 2u);
    // Target 4 was booted without tunables in effect, so not even the log line may appear.
    EXPECT_EQ(qumb_test::lines_with("GLB: Writing tunables with target 4").size(), 0u);
}

}  // namespace
