// The work path's parameter buffers and kept commands: the vertex submit
// publishing its buffer, the vertex may-schedule waiting for a buffer
// marked for rebuild, the full render's usage and clean-up at retire, a
// kept render that runs once per release before it retires, and the
// compute slot start.
#include <string.h>

#include <vector>

#include "grafel_fixture.h"
#include "graphics/channels/channels.h"
#include "graphics/datamasters/buffers.h"
#include "graphics/datamasters/datamasters.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/mmu/context.h"
#include "graphics/slots/compute_start.h"
#include "graphics/slots/release.h"
#include "graphics/slots/steps.h"
#include "sim/host/grafel_work.h"

namespace {

using namespace grafel_test;

constexpr uint32_t kVertex = 0, kPixel = 1;
// Offsets into the simulated memory. The tests write through them directly, and gh::va turns them
// into the addresses that commands and firmware calls carry. lay_buffer clears 0x200 bytes from
// kBuffer, which ends exactly where kDone begins.
constexpr uint64_t kBuffer = 0x1100000, kDone = 0x1100200, kPages = 0x1100300, kUsage = 0x1100400;
constexpr uint32_t kBufferSlot = 5;

// The helpers build on each other: reset brings the firmware state back to its start, lay_buffer
// and gh::lay_work fill memory, take feeds one command to its channel, and vrezSelectNextCommand
// then tries to put it on a slot. The tests run firmware code inside run_fw, copy what they see
// into locals there and compare afterwards.
class Buffers : public PartFixture {
protected:
    void reset() {
        vrezChannelsReset();
        vrezDataMasterCallbacksInstall();
        vrezSlotTablesReset();
        vrezReleaseReset();
        VrezParameterBufferSlotsReset(1);
        gh::lay_kick_rings(dram());
    }
    // A parameter buffer under slot 5, not resident.
    void lay_buffer() {
        for (uint32_t o = 0; o < 0x200; o += 4) gh::write32(dram(), kBuffer + o, 0);
        gh::write32(dram(), kBuffer + vrez_pb::kRequestedSlot, kBufferSlot);
        // Not resident is the default. A test that wants a resident buffer must overwrite this
        // word after lay_buffer, not before.
        gh::write32(dram(), kBuffer + vrez_pb::kHardwareSlot, vrez_pb::kNoSlot);
    }
    // Unit u's command alone at ring position 0 of its channel, taken in.
    void take(uint32_t u) {
        // The ring entry and the count of one at offset 36 have to be in memory before the intake
        // runs, because the intake is what picks the command up.
        gh::write64(dram(), gh::channel(u) + 0x1000, gh::va(gh::command(u)));
        gh::write32(dram(), gh::channel(u) + 36, 1);
        vrezChannelIntake(gh::va(gh::channel(u)), gh::kWorkRow[u], gh::unit_dm(u));
    }
    // The vertex command with the buffer; 1 when it went on a slot.
    uint32_t vertex_with_buffer(uint32_t pending, uint32_t read, uint32_t write, uint32_t context) {
        // Each call starts from a full reset, so one test can call this several times without
        // state from an earlier case leaking in. The buffer fields are written after lay_buffer,
        // which would zero them again.
        reset();
        gh::lay_work(dram(), kVertex);
        lay_buffer();
        gh::write32(dram(), kBuffer + vrez_pb::kPending, pending);
        gh::write32(dram(), kBuffer + vrez_pb::kReadPosition, read);
        gh::write32(dram(), kBuffer + vrez_pb::kWritePosition, write);
        // The buffer address and the context word complete the command that lay_work laid down,
        // and both must be there before take hands it over.
        gh::write64(dram(), gh::command(kVertex) + kVertexCmdBuffer, gh::va(kBuffer));
        gh::write32(dram(), gh::command(kVertex) + kHostCmdContextWord, context);
        take(kVertex);
        uint32_t slot = 0;
        return vrezSelectNextCommand(kVertex, &slot) != nullptr;
    }
};

TEST_F(Buffers, TheVertexSubmitPublishesItsBufferUnderItsSlot) {
    const uint8_t* published = nullptr;
    run_fw([&] {
        // Pending is 0 here, so no rebuild check holds the command back. The return value is not
        // needed, since the test looks only at the table entry that the submit leaves behind.
        vertex_with_buffer(0, 0, 0, 1);
        published = vrezParameterBufferTable[kBufferSlot];
    });
    EXPECT_EQ(published, vrezHostPtr(gh::va(kBuffer), 4));
}

TEST_F(Buffers, AVertexCommandWaitsWhileItsBufferMarkedForRebuildIsInTheHardwaresHands) {
    struct Case {
        uint32_t read, write, context, scheduled, pending_after;
    };
    // Pending starts at 1 in each case. Read 3 against write 7 means the positions differ and the
    // command waits. Read 4 against write 4 lets it go, and the context word then decides whether
    // pending is cleared (context 1) or stays set (context 0).
    const Case cases[] = {
        {3, 7, 1, 0, 1},  // pages still out: skipped, nothing rebuilt
        {4, 4, 1, 1, 0},  // all back: rebuilt, then scheduled
        {4, 4, 0, 1, 1},  // context 0 is not the host's to name: no rebuild
    };
    std::vector<uint32_t> scheduled, pending;
    run_fw([&] {
        for (const Case& c : cases) {
            scheduled.push_back(vertex_with_buffer(1, c.read, c.write, c.context));
            // Pending has to be read inside the loop, because the next case lays the buffer
            // afresh.
            pending.push_back(word(kBuffer + vrez_pb::kPending));
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(scheduled[i], cases[i].scheduled) << "case " << i;
        EXPECT_EQ(pending[i], cases[i].pending_after) << "case " << i;
    }
}

// After a recovery a buffer the GPU held pages of carries stale positions;
// its resynchronise word makes the next vertex command read the resident
// slot's positions back, so it is rebuilt instead of waiting for good.
TEST_F(Buffers, AResynchronisedBufferReadsItsPositionsBackBeforeTheRebuildCheck) {
    constexpr uint64_t kTable = 0x1100800;
    // The starting values are the opposite of the expected results, so the checks cannot pass
    // unless the firmware code has run.
    uint32_t scheduled = 0, resync = 1, pending = 1;
    run_fw([&] {
        uint64_t table = gh::va(kTable);
        // The pointer's offset 0x21c is a multiple of 4 but not of 8, so the eight bytes are
        // copied rather than stored as one 64-bit word.
        memcpy(const_cast<uint8_t*>(vrezRuntimeField<uint8_t>(0x21c)), &table, 8);
        for (uint32_t o = 0; o < 16 * 8; o += 4) gh::write32(dram(), kTable + o, 0);
        // Table entries are 16 bytes each, so slot 5 starts at 80 and its two positions lie at 88
        // and 92. Both are 4, which means no pages are out.
        gh::write32(dram(), kTable + 16 * kBufferSlot + 8, 4);   // the hardware's read position
        gh::write32(dram(), kTable + 16 * kBufferSlot + 12, 4);  // and write position
        reset();
        gh::lay_work(dram(), kVertex);
        lay_buffer();
        // This replaces the no-slot value from lay_buffer. The positions to read back are those of
        // the slot the buffer is resident in.
        gh::write32(dram(), kBuffer + vrez_pb::kHardwareSlot, kBufferSlot);  // resident
        gh::write32(dram(), kBuffer + vrez_pb::kPending, 1);
        // The buffer's own positions, 3 and 7, would make the command wait as in the first case of
        // the test before. Only the 4 and 4 read back from the table let it be rebuilt and
        // scheduled.
        gh::write32(dram(), kBuffer + vrez_pb::kReadPosition, 3);
        gh::write32(dram(), kBuffer + vrez_pb::kWritePosition, 7);
        gh::write32(dram(), kBuffer + vrez_pb::kResync, 1);
        // No submit has published the buffer in this test, so its pointer is put under slot 5 by
        // hand.
        vrezParameterBufferTable[kBufferSlot] = static_cast<uint8_t*>(vrezHostPtr(gh::va(kBuffer), 144));
        gh::write64(dram(), gh::command(kVertex) + kVertexCmdBuffer, gh::va(kBuffer));
        gh::write32(dram(), gh::command(kVertex) + kHostCmdContextWord, 1);
        take(kVertex);
        uint32_t slot = 0;
        scheduled = vrezSelectNextCommand(kVertex, &slot) != nullptr;
        resync = word(kBuffer + vrez_pb::kResync);
        pending = word(kBuffer + vrez_pb::kPending);
    });
    EXPECT_EQ(scheduled, 1u);
    EXPECT_EQ(resync, 0u);
    EXPECT_EQ(pending, 0u) << "rebuilt once its positions matched";
}

TEST_F(Buffers, AFullRendersUsageIsTakenAndItsBufferCleanedOnceTheHostCaughtUp) {
    struct Seen {
        uint32_t total, peak, peak_free;
        bool kept_before, kept_after;
    } seen{};
    run_fw([&] {
        reset();
        lay_buffer();
        // The buffer's sequence number is 9 while the completion word starts at 8, so the first
        // retire finds the host one step behind. Raising the word to 9 is the only change before
        // the second retire.
        gh::write32(dram(), kBuffer + kBufferSequence, 9);
        gh::write64(dram(), kBuffer + kBufferCompletion, gh::va(kDone));
        gh::write32(dram(), kBuffer + vrez_pb::kFreeCount, 40);
        gh::write32(dram(), kDone, 8);
        vrezParameterBufferTable[kBufferSlot] = static_cast<uint8_t*>(vrezHostPtr(gh::va(kBuffer), 4));
        uint64_t cmd = gh::command(kPixel);
        // The whole command is zeroed first, so the fields the test does not set read as 0.
        for (uint32_t o = 0; o < 2312; o += 4) gh::write32(dram(), cmd + o, 0);
        gh::write64(dram(), cmd + kRenderBuffer, gh::va(kBuffer));
        gh::write64(dram(), cmd + kRenderPages, gh::va(kPages));
        // The two counts are added to the running total: 3 + 4 + 10 = 17. That exceeds the
        // recorded peak of 12, so the peak becomes 17 too. The free count of 40 stays below the
        // recorded peak of 50, which is therefore kept.
        gh::write32(dram(), kPages + kPageCountA, 3);
        gh::write32(dram(), kPages + kPageCountB, 4);
        gh::write32(dram(), kPages + kPageTotal, 10);
        gh::write64(dram(), kPages + kPageUsage, gh::va(kUsage));
        gh::write32(dram(), kUsage + kUsagePeakPages, 12);
        gh::write32(dram(), kUsage + kUsagePeakFree, 50);
        auto* host_cmd = static_cast<uint8_t*>(vrezHostPtr(gh::va(cmd), 2312));
        // The usage step returns the buffer's address, and the retire step takes it from there, so
        // the two are called in this order.
        uint64_t b = vrezRenderBufferUsage(host_cmd);
        seen.total = word(kPages + kPageTotal);
        seen.peak = word(kUsage + kUsagePeakPages);
        seen.peak_free = word(kUsage + kUsagePeakFree);
        vrezRenderBufferRetired(b);  // the host's completion word is behind: kept
        seen.kept_before = vrezParameterBufferTable[kBufferSlot] != nullptr;
        gh::write32(dram(), kDone, 9);
        vrezRenderBufferRetired(b);
        seen.kept_after = vrezParameterBufferTable[kBufferSlot] != nullptr;
    });
    EXPECT_EQ(seen.total, 17u);
    EXPECT_EQ(seen.peak, 17u);
    EXPECT_EQ(seen.peak_free, 50u) << "a larger peak free count stays";
    EXPECT_TRUE(seen.kept_before);
    EXPECT_FALSE(seen.kept_after);
}

TEST_F(Buffers, AKeptRenderRunsOncePerReleaseAndRetiresOnItsLastRun) {
    struct Seen {
        bool first, blocked, second;
        uint32_t stamp_after_kept_run, busy_after_kept_run, restart_early, restart_running, restart, retired, pending;
    } seen{};
    const uint32_t row = gh::kWorkRow[kPixel];
    run_fw([&] {
        reset();
        gh::lay_work(dram(), kPixel);
        // One kept run means the render goes on a slot twice: once as the kept run, and once more
        // after its release as the run that retires it.
        gh::write32(dram(), gh::command(kPixel) + kRenderKeptRuns, 1);
        take(kPixel);
        // A release of a command not bound at all stays counted.
        vrezReleaseRequest(1, 40, 0);
        // The hand-over comes before the render was ever kept: it waits.
        vrezReleaseRequest(0, row, 0);
        // The request made above is tried three times: before the first run, while that run is on
        // its slot, and after the slot has gone back. Only the third try may set the restart word.
        vrezReleaseKeptCommand();
        seen.restart_early = word(gh::command(kPixel) + kRenderRestart);
        uint32_t slot = 0;
        seen.first = vrezSelectNextCommand(kPixel, &slot) != nullptr;
        vrezReleaseKeptCommand();  // kept, but its run is still on the slot
        seen.restart_running = word(gh::command(kPixel) + kRenderRestart);
        vrezRetireCommand(kPixel, slot, 0);
        // Stamp and busy count are sampled between the two runs, because the second run changes
        // them again.
        seen.stamp_after_kept_run = word(gh::stamp(kPixel));
        seen.busy_after_kept_run = vrez_ch.dm[kPixel].busy;
        seen.blocked = vrezSelectNextCommand(kPixel, &slot) == nullptr;
        vrezReleaseKeptCommand();
        // Two requests were made and one has been used by now. The one left is for row 40, which
        // has no command bound.
        seen.pending = vrez_release.pending;
        seen.restart = word(gh::command(kPixel) + kRenderRestart);
        seen.second = vrezSelectNextCommand(kPixel, &slot) != nullptr;
        seen.retired = vrezRetireCommand(kPixel, slot, 0);
    });
    EXPECT_EQ(seen.restart_early, 0u) << "not kept yet: not released";
    EXPECT_TRUE(seen.first);
    EXPECT_EQ(seen.restart_running, 0u) << "its kept run still on a slot: not released";
    EXPECT_EQ(seen.stamp_after_kept_run, gh::kStampBefore) << "a kept run writes no stamp";
    EXPECT_EQ(seen.busy_after_kept_run, 0u) << "its slot went back";
    EXPECT_TRUE(seen.blocked) << "it waits for its release";
    EXPECT_EQ(seen.restart, 1u);
    EXPECT_TRUE(seen.second);
    EXPECT_EQ(seen.retired, 1u);
    // The stamp can be read after run_fw, since the last retire was the final step that could
    // write it.
    EXPECT_EQ(word(gh::stamp(kPixel)), 0u) << "the last run retires with its stamp";
    EXPECT_EQ(seen.pending, 1u) << "the release of an unbound command stays counted";
}

TEST_F(Buffers, RecoveryClearsABoundBufferAndItIsRebuiltBeforeItsNextUse) {
    struct Seen {
        uint32_t pending, entries, read, write, scheduled, pending_after;
    } seen{};
    run_fw([&] {
        vertex_with_buffer(0, 3, 9, 0);  // published without a context: the window is not opened
        gh::write32(dram(), kBuffer + vrez_pb::kEntryCount, 12);
        // Marks slot 5 as the current buffer of index 0, which is how the clean-up below finds the
        // buffer it has to clear.
        vrezParameterBufferCurrent[0] = kBufferSlot;
        vrezParameterBufferClearMemory(0);
        seen.pending = word(kBuffer + vrez_pb::kPending);
        seen.entries = word(kBuffer + vrez_pb::kEntryCount);
        seen.read = word(kBuffer + vrez_pb::kReadPosition);
        seen.write = word(kBuffer + vrez_pb::kWritePosition);
        // The next command on it finds the positions equal and rebuilds.
        uint32_t slot = 0;
        // Only the channels and callbacks are set up again. A full reset and lay_buffer would wipe
        // the pending mark and positions left by the recovery, which are what the next command has
        // to meet.
        vrezChannelsReset();
        vrezDataMasterCallbacksInstall();
        gh::lay_work(dram(), kVertex);
        gh::write64(dram(), gh::command(kVertex) + kVertexCmdBuffer, gh::va(kBuffer));
        gh::write32(dram(), gh::command(kVertex) + kHostCmdContextWord, 1);
        take(kVertex);
        seen.scheduled = vrezSelectNextCommand(kVertex, &slot) != nullptr;
        seen.pending_after = word(kBuffer + vrez_pb::kPending);
    });
    EXPECT_EQ(seen.pending, 1u);
    EXPECT_EQ(seen.entries, 0u);
    EXPECT_EQ(seen.read, 0u);
    EXPECT_EQ(seen.write, 0u);
    EXPECT_TRUE(seen.scheduled);
    EXPECT_EQ(seen.pending_after, 0u) << "rebuilt from its source ring";
}

TEST_F(Buffers, TheComputeSlotStartRequestsOnceAndSetsTheGoBit) {
    // The value 9 is neither of the possible answers, so a result that was not assigned fails the
    // checks.
    uint32_t none = 9, first = 9, again = 9;
    std::vector<uint64_t> starts;
    run_fw([&] {
        vrezSlotTablesReset();
        // Clears the remembered start state, so that the first successful call has to make the
        // start request itself.
        vrez_cdm_start = {};
        none = vrezCDMSlotStart(7);  // no slot in state 1
        vrezSlotStateSet(2, 1, 1);
        // Logging starts after the call that found no slot, so the list is about the two calls
        // that follow.
        board.gpu().log_writes(true);
        first = vrezCDMSlotStart(7);
        again = vrezCDMSlotStart(2);
        // Each write to one of the three registers is packed as offset and lowest value bit, so
        // 0x10088 written with that bit set becomes 0x1008801. The log's order is kept, and the
        // final comparison checks the sequence as well as the values.
        for (const auto& w : board.gpu().write_log())
            if (w.offset == 0x10088 || w.offset == 0x100f0 || w.offset == 0x11f80)
                starts.push_back(w.offset << 8 | (w.value & 1));
    });
    EXPECT_EQ(none, 0u);
    EXPECT_EQ(first, 1u);
    // The second call also reports 1 although it makes no new start request: the result says that
    // a slot was started, not that a request was written.
    EXPECT_EQ(again, 1u);
    // Select, start request, go bit; then only select and go bit.
    EXPECT_EQ(starts, (std::vector<uint64_t>{0x100f0ull << 8 | 1, 0x10088ull << 8 | 1, 0x11f80ull << 8 | 1,
                                             0x100f0ull << 8 | 1, 0x11f80ull << 8 | 1}));
}

}  // namespace
