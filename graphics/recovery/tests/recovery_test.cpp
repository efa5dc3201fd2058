// Recovery's judgement of the hang marks, the fault decode's requestor
// table and slot search, and the progress check's strikes.
#include <string.h>

#include <string>
#include <vector>

#include "grafel_fixture.h"
#include "graphics/channels/channels.h"
#include "graphics/core/progress.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/mmu/context.h"
#include "graphics/mmu/pb_cleanup.h"
#include "graphics/power/power_state.h"
#include "sim/host/grafel_work.h"
#include "graphics/recovery/recovery.h"
#include "graphics/slots/interpreter.h"
#include "graphics/slots/slots.h"

namespace {

using namespace grafel_test;

class Recovery : public PartFixture {};

TEST_F(Recovery, RequestorTableNamesTheDataMastersToSearch) {
    // Each pair is a requestor and the expected mask. Values below 160 test the repeating pattern,
    // such as 154 % 16 = 10 for pixel, and the rest pick points in the range table up to 255.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1},   {2, 4},   {4, 1},   {5, 2},   {9, 2},   {10, 4},  {15, 0},  {31, 0},  {154, 4},
        {160, 0}, {161, 1}, {163, 8}, {165, 4}, {170, 2}, {175, 0}, {184, 1}, {200, 0}, {224, 1},
        {229, 2}, {233, 8}, {237, 4}, {240, 1}, {245, 2}, {251, 8}, {253, 4}, {255, 1},
    };
    for (auto [requestor, where] : cases) EXPECT_EQ(vrezFaultRequestor(requestor), where) << requestor;
}

TEST_F(Recovery, JudgementOfTheMarks) {
    struct Mark {
        uint32_t hang;
        uint64_t at;
    };
    struct Case {
        const char* what;
        std::vector<Mark> marks;  // compute slots 0.. active
        uint32_t state;
    };
    const Case cases[] = {
        {"first strikes only: suspect", {{1, 200}, {1, 200}}, 1},
        {"all marked, one twice, all newer than the last progress: hung", {{1, 200}, {2, 200}}, 2},
        {"the same with one mark older than the last progress: suspect", {{1, 50}, {2, 200}}, 1},
        {"an active slot without a mark: suspect", {{0, 0}, {2, 200}}, 1},
    };
    std::vector<uint32_t> states;
    run_fw([&] {
        for (const Case& c : cases) {
            vrezSlotTablesReset();
            vrez_progress = {};
            // Progress at 100 divides the marks: one set at 50 is out of date, while those at 200
            // came after the last progress.
            vrez_progress.latest = 100;
            // The state word is cleared for each case, so the state read back was written by this
            // judgement and not left by the case before it.
            gh::write32(dram(), gh::kRecovery, 0);
            for (uint32_t s = 0; s < c.marks.size(); ++s) {
                vrezSlotStateSet(2, s, 1);
                vrezHangStateSet(2, s, c.marks[s].hang);
                vrez_progress.marked_at[2][s] = c.marks[s].at;
            }
            vrezRecoveryJudge();
            states.push_back(word(gh::kRecovery));
            // A hung verdict also raises this flag, which would otherwise carry over into the next
            // case.
            vrez.recovery_in_progress = 0;
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(states[i], cases[i].state) << cases[i].what;
}

TEST_F(Recovery, PageFaultDecodeFindsTheSlotOfTheContextOrLogsAnUnknownRequestor) {
    struct Case {
        uint32_t requestor, context;
        uint32_t valid, data_master, slot;
    };
    // Compute slot 1 runs context 9, vertex slot 0 context 4.
    const Case cases[] = {
        {162, 9, 1, 2, 1},  // compute requestor: found
        {5, 9, 0, 0, 0},    // vertex only: no vertex slot holds context 9
        {0, 4, 1, 0, 0},    // all: the vertex slot comes first
        {15, 9, 0, 0, 0},   // no data master: logged
    };
    std::vector<vrez_candidate> seen;
    std::vector<std::string> lines;
    uint32_t unexpected = 0;
    run_fw([&] {
        vrezSlotTablesReset();
        // Only compute slot 1 and vertex slot 0 are active, so the search skips all others. The
        // simulated context registers hold one value whichever slot is selected, and the slot
        // found therefore depends on which slots are active.
        vrezSlotStateSet(2, 1, 1);
        vrezVertexValidSet(0, 1);
        vrez_recovery = {};
        log();
        for (const Case& c : cases) {
            board.gpu().set32(0x100f0, 1);
            board.gpu().set32(0x10200, c.context == 9 ? 9u << 8 : 0);
            board.gpu().set32(0x10208, 4u << 8);
            // Bit 0 makes the fault valid, the requestor starts at bit 9 and the context at bit
            // 17, matching the fields the decode extracts.
            board.gpu().set32(0x17030, 1u | c.requestor << 9 | c.context << 17);
            vrezFaultDecode(kFaultMmu);
            seen.push_back(vrez_recovery.candidate);
        }
        unexpected = vrez_recovery.unexpected_requestors;
    });
    lines = log();
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(seen[i].valid, cases[i].valid) << "requestor " << cases[i].requestor;
        // A failed search leaves the whole candidate zero, so data master and slot mean something
        // only in the valid cases.
        if (!cases[i].valid) continue;
        EXPECT_EQ(seen[i].data_master, cases[i].data_master) << "requestor " << cases[i].requestor;
        EXPECT_EQ(seen[i].slot, cases[i].slot) << "requestor " << cases[i].requestor;
    }
    // Only requestor 15 maps to no data master. Requestor 5 is known and merely finds no slot, so
    // it must neither count nor log.
    EXPECT_EQ(unexpected, 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Unexpected page fault requestor (9)"), std::string::npos) << lines[0];
}

TEST_F(Recovery, ASlotWithoutProgressIsSuspectThenHungAfter24000Ticks) {
    std::vector<uint32_t> marks;
    std::vector<bool> asked;
    run_fw([&] {
        gh::write32(dram(), gh::kHwConfig + kHwHangDetection, 1);
        vrezSlotTablesReset();
        vrez_progress = {};
        vrezSlotStateSet(2, 0, 1);
        vrezProgressSlotStarted(2, 0, 1000);
        // The slot starts at 1000, so the strikes are measured from there: at 24999 only 23999
        // ticks have passed and the mark stays 1, while at 25000 the full 24000 have passed and it
        // becomes 2.
        for (uint64_t now : {1000ull, 2000ull, 1000ull + 23999, 1000ull + 24000, 1000ull + 25000}) {
            asked.push_back(vrezProgressCheckSlots(now));
            marks.push_back(vrez_slots.hang[2][0]);
        }
    });
    // The first check takes the signature (progress); then no change.
    EXPECT_EQ(marks, (std::vector<uint32_t>{0, 1, 1, 2, 2}));
    EXPECT_EQ(asked, (std::vector<bool>{false, true, false, true, true})) << "a changed mark, or hung again";
}

}  // namespace

namespace {

using namespace grafel_test;

class Watchdog : public PartFixture {};

TEST_F(Watchdog, NineChecksOnOneWorkItemAreLeftAloneTheTenthStopsAndReportsOnce) {
    std::vector<uint32_t> stopped;
    uint32_t events_before = 0, events_after = 0, stop_writes = 0;
    run_fw([&] {
        vrezSlotTablesReset();
        vrez_progress = {};
        vrezSlotStateSet(2, 1, 1);
        // This register keeps the same value through all twelve checks, which is what makes the
        // slot look stuck on one work item.
        board.gpu().set32(0x11f88, 0x77);
        events_before = word(gh::kEventControl + 16);
        board.gpu().log_writes(true);
        for (int i = 0; i < 12; ++i) stopped.push_back(vrezComputeWatchdog());
        for (const auto& w : board.gpu().write_log()) stop_writes += w.offset == 0x10088;
        events_after = word(gh::kEventControl + 16);
    });
    std::vector<uint32_t> expected(12, 0);
    // The tenth call, index 9, returns a mask with the bit of compute slot 1. The two calls after
    // it return 0 although the work item is still the same, so the stop is not repeated.
    expected[9] = 1u << 1;
    EXPECT_EQ(stopped, expected);
    EXPECT_EQ(stop_writes, 1u);
    ASSERT_EQ(events_after, events_before + 1) << "one kind-2 record";
    // Event records are 56 bytes long, and the count from before the run is the index of the first
    // new one. Its word at byte 4 carries the stuck work item.
    uint64_t e = gh::kEventEntries + 56ull * events_before;
    EXPECT_EQ(word(e), 2u);
    EXPECT_EQ(word(e + 4), 0x77u);
}

// The interrupt thread's clean-up when recovery resumes it: a slot whose
// command is set aside loses its old stream and the stale event of its
// slot (the command waits for its own when it runs again); a slot with no
// command to set aside gets its awaited event as arrived; a buffer whose
// two positions differ is marked to read them back.
TEST_F(Recovery, PostRecoveryPendingEventsAndResynchroniseWords) {
    constexpr uint64_t kMoved = 0x640000, kSettled = 0x640100;
    struct Seen {
        uint32_t set_aside_started, set_aside_bit, free_started, free_bit, held;
        uint64_t latched;
        uint32_t resync_moved, resync_settled;
    } seen{};
    run_fw([&] {
        vrezSlotTablesReset();
        vrezChannelsReset();
        vrez_interp = {};
        static vrez_command c{};
        c = {};
        vrez_ch.rows[3].data_master = 2;
        // Slot 0 gets a command from row 3 while slot 1 is active without one, so a single
        // clean-up takes both branches of the pending event handling.
        vrez_ch.dm[2].slots[0] = {&c, 3, 0, 0, {0, 0}};
        vrezSlotStateSet(2, 0, 1);
        vrezSlotStateSet(2, 1, 1);
        // Both streams are started and wait for the same event, 0x20000, which belongs to
        // accumulator 6. Only the presence of a command tells the two slots apart.
        for (uint32_t s = 0; s < 2; ++s) vrezStreams[2][s] = {gh::va(0x600000), 0x20000, 2, s, 1, 1, 0, 0, 0};
        vrez_interp.accumulators[6] = 1;  // a finish of slot 0's old run
        auto lay = [](uint64_t at, uint32_t read, uint32_t write) {
            auto* b = static_cast<uint8_t*>(vrezHostPtr(gh::va(at), 144));
            memset(b, 0, 144);
            memcpy(b + vrez_pb::kReadPosition, &read, 4);
            memcpy(b + vrez_pb::kWritePosition, &write, 4);
            return b;
        };
        // Read position 3 against write position 5 calls for a read back; the second buffer has
        // both at 4 and must stay unmarked.
        vrezParameterBufferTable[7] = lay(kMoved, 3, 5);
        vrezParameterBufferTable[8] = lay(kSettled, 4, 4);
        vrezInterruptPostRecovery();
        // The results are copied out here because the lines below undo the table entries and the
        // held command, which would otherwise leave later code pointing at this test's objects.
        seen = {vrezStreams[2][0].started,       vrez_interp.accumulators[6] & 1u,
                vrezStreams[2][1].started,       (vrez_interp.accumulators[6] >> 1) & 1u,
                vrez_ch.rows[3].hold[0] == &c,   vrez_interp.latched,
                word(kMoved + vrez_pb::kResync), word(kSettled + vrez_pb::kResync)};
        vrezParameterBufferTable[7] = vrezParameterBufferTable[8] = nullptr;
        vrez_ch.rows[3].hold[0] = nullptr;
        vrezChannelsReset();
    });
    EXPECT_EQ(seen.set_aside_started, 0u) << "the set-aside command's old stream ends";
    EXPECT_EQ(seen.set_aside_bit, 0u) << "and its slot's stale finish goes";
    EXPECT_EQ(seen.held, 1u);
    EXPECT_EQ(seen.free_started, 1u);
    EXPECT_EQ(seen.free_bit, 1u) << "a stream without a command gets its event";
    // The event is latched on behalf of slot 1. The set-aside slot adds nothing to this word.
    EXPECT_EQ(seen.latched, 0x20000u);
    EXPECT_EQ(seen.resync_moved, 1u);
    EXPECT_EQ(seen.resync_settled, 0u);
}

}  // namespace

namespace {

using namespace grafel_test;

// Booted: a compute command on its slot, then a page fault in its context.
// The report names the command (its stamp slot at byte 12 of the kind-4
// record); after the host's acknowledgement the GPU is power-cycled with
// the slot words at none (0x7F) and the duty record cleared.
class RecoveryBooted : public Fixture {};

TEST_F(RecoveryBooted, AFaultReportNamesTheCommandAndTheResetClearsTheSlotWordsAndTheDutyRecord) {
    boot_and_init();
    gh::lay_kick_rings(dram());
    gh::lay_work(dram(), 6);
    gh::push_kick(dram(), 6, 1);
    // The compute slots are held so that the command is still on its slot when the fault arrives;
    // the hold is released just before the injection.
    board.gpu().hang_slots(2, 7);
    send(3ull << 48 | 2, 300);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // This slot word and the two duty record words get non-zero values first, so the final checks
    // show that the reset wrote them and that they were not already at the expected values.
    vrezParameterBufferCurrent[1] = 3;
    gh::write32(dram(), gh::kPowerRecord + vrez_ps::kFraction, 0x3f000000);
    gh::write32(dram(), gh::kPowerRecord + vrez_ps::kOffTime, 1234);
    // Events and statistics from the boot and the kick are read away here, so the first event seen
    // later is the recovery's.
    gh::read_events(dram());
    gh::read_stats(dram());
    board.gpu().hang_slots(2, 0);
    // Status bit 35 is the translation fault, and requestor 162 sends the decode to the compute
    // slots.
    board.gpu().inject_fault(35, 162, gh::kFaultContext, 2, 0);
    h.run_for(1000);
    ASSERT_EQ(word(gh::kRequestRecord + 32), 1u) << "the recovery waits for the host";
    std::vector<std::string> events = gh::read_events(dram());
    ASSERT_FALSE(events.empty());
    // The sequence number is the one from before the hand-shake raised it, and 0x7 is the stamp
    // slot of the command on the faulting slot.
    EXPECT_EQ(events[0], "gfx event 4 (recovery): sequence 0x77, failing command 0x7");
    // The wait for the host has no time-out, so the power cycle and the checks below are reached
    // only once this word is written.
    gh::write32(dram(), gh::kRequestRecord + 48, 1);
    h.run_for(2000);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    // A zero active word shows that the acknowledgement was taken and the hand-shake closed.
    EXPECT_EQ(word(gh::kRequestRecord + 32), 0u);
    for (uint32_t w : {0u, 1u, 3u, 4u, 5u}) EXPECT_EQ(vrezParameterBufferCurrent[w], 0x7Fu) << "slot word " << w;
    EXPECT_EQ(word(gh::kPowerRecord + vrez_ps::kFraction), 0u);
    EXPECT_EQ(word(gh::kPowerRecord + vrez_ps::kOffTime), 0u);
}

}  // namespace
