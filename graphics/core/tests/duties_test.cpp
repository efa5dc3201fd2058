// The progress check's periodic duties (each on its own period), the
// host's register ranges of a slot's progress signature with the fault
// kinds that keep a slot unmarked, and the USC state dump.
#include <string>
#include <vector>

#include "grafel_fixture.h"
#include "graphics/channels/channels.h"
#include "graphics/core/events.h"
#include "graphics/core/progress.h"
#include "graphics/core/progress_duties.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/sched/sched.h"

namespace {

using namespace grafel_test;

class Duties : public PartFixture {
protected:
    void config(uint32_t offset, uint32_t v) { gh::write32(dram(), gh::kHwConfig + offset, v); }
    uint32_t writes_to(uint64_t offset) {
        uint32_t n = 0;
        for (const auto& w : board.gpu().write_log()) n += w.offset == offset;
        return n;
    }
};

TEST_F(Duties, EachDutyRunsOnTheTicksItsPeriodDivides) {
    struct Seen {
        uint32_t translator, stops, preempts;
    };
    std::vector<Seen> seen;
    run_fw([&] {
        config(kHwTranslatorPeriod, 2);
        config(kHwStopPeriod, 3);
        config(kHwPreemptPeriod, 2);
        config(kHwPreemptMasters, 4);  // compute only
        vrezSlotTablesReset();
        vrezChannelsReset();
        for (uint32_t tick = 1; tick <= 6; ++tick) {
            vrez_ch.dm[2].busy = 1;
            vrez_progress.timed_out = 0;
            vrez_preempt.stopping[2] = 0;
            vrezSlotStateSet(2, 0, 1);
            board.gpu().log_writes(true);
            vrezProgressDuties(tick, vrezTicks());
            vrezPreemptionDuty(tick);
            seen.push_back({writes_to(0x18030), vrez_progress.timed_out & 1u, vrez_preempt.stopping[2] & 1u});
        }
    });
    for (uint32_t i = 0; i < seen.size(); ++i) {
        uint32_t tick = i + 1;
        EXPECT_EQ(seen[i].translator, tick % 2 == 0 ? 1u : 0u) << "tick " << tick;
        EXPECT_EQ(seen[i].stops, tick % 3 == 0 ? 1u : 0u) << "tick " << tick;
        EXPECT_EQ(seen[i].preempts, tick % 2 == 0 ? 1u : 0u) << "tick " << tick;
    }
    EXPECT_EQ(board.gpu().get32(0x18030), 0x1f7377u);
}

TEST_F(Duties, TheHostsRangesMoveTheSignatureAndAnEnabledFaultKindKeepsASlotUnmarked) {
    struct Seen {
        uint32_t moved, still, faulted;
    } seen{};
    run_fw([&] {
        config(kHwHangDetection, 1);
        config(kHwSignatureRanges + kSignatureRangeBytes * 2, 1);  // compute: one range
        config(kHwSignatureRanges + kSignatureRangeBytes * 2 + 4, 0x3000);
        config(kHwSignatureRanges + kSignatureRangeBytes * 2 + 8, 2);
        vrezSlotTablesReset();
        vrez_progress = {};
        vrezSlotStateSet(2, 0, 1);
        uint64_t now = vrezTicks();
        vrezProgressSlotStarted(2, 0, now);
        vrezProgressCheckSlots(now);   // the first snapshot
        board.gpu().set32(0x3004, 7);  // only the host's range moves
        vrezProgressCheckSlots(now + 100);
        seen.moved = vrez_slots.hang[2][0] == 0 && vrez_progress.last[2][0] == now + 100;
        vrezProgressCheckSlots(now + 200);
        seen.still = vrez_slots.hang[2][0];
        config(kHwFaultKinds, 0x10);
        board.gpu().set32(kSlotFaultKinds, 0x10);
        vrezProgressCheckSlots(now + 50000);
        seen.faulted = vrez_slots.hang[2][0];
    });
    EXPECT_TRUE(seen.moved);
    EXPECT_EQ(seen.still, 1u) << "no change: suspect";
    EXPECT_EQ(seen.faulted, 0u) << "an enabled fault kind: the fault path's, not a hang";
}

TEST_F(Duties, TheUscDumpLogsEachPipeOfTheMaskAndClearsTheHostsWord) {
    run_fw([&] {
        config(kHwUscPipes, 0x5);
        board.gpu().set64(kUscPipeSelect + 8, 0xabc);
        gh::write32(dram(), gh::kSecond + kDumpUscWord, 1);
        vrezUscStateDump();
        vrezUscStateDump();  // the word is clear: nothing more
    });
    std::vector<std::string> lines = log();
    uint32_t pipes = 0, serv = 0;
    for (const std::string& l : lines) {
        pipes += l.find("USC Pipe") != std::string::npos;
        serv += l.find("ZELK_CR_USC_VDM_SERV: 0xabc") != std::string::npos;
    }
    EXPECT_EQ(pipes, 2u);
    EXPECT_EQ(serv, 2u);
    EXPECT_EQ(word(gh::kSecond + kDumpUscWord), 0u);
}

}  // namespace
