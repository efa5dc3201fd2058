// Commands from a host channel ring through intake, submit, slot choice and
// in-order retirement: stamps, the re-order slot, dependency chains,
// barriers, and host rings that are malformed.
#include <string>
#include <vector>

#include "channel_host.h"
#include "grafel_fixture.h"
#include "graphics/channels/channels.h"
#include "graphics/core/events.h"
#include "graphics/core/progress.h"
#include "graphics/sched/sched.h"
#include "graphics/slots/compute_start.h"
#include "graphics/host/host_layout.h"

namespace {

using namespace grafel_test;
using namespace channel_host;

constexpr uint64_t kChanA = 0x400000, kChanB = 0x402000, kRecords = 0x410000, kWaits = 0x430000;
constexpr uint32_t kCompute = 2;

std::vector<std::string> g_retired;
// Turns the retire callbacks into a readable log. In phase 0 the record number comes back out of
// the address, so a record at kRecords + 0x1000 is logged as "cmd 1"; other phases are logged by
// number.
uint32_t record_retire(void*, vrez_channel_row*, uint64_t address, uint32_t phase, vrez_command*) {
    g_retired.push_back(phase == 0 ? "cmd " + std::to_string((address - gh::va(kRecords)) / 0x1000)
                                   : "phase " + std::to_string(phase));
    return 1;
}

// vrezChannelsReset carries the callbacks over, so they are set again here. With no submit or
// may_schedule callback, nothing refuses or skips a command. The stamp words live in host memory
// and are not cleared, which is why tests that depend on a starting stamp write it themselves.
void reset() {
    vrezChannelsReset();
    vrez_ch.dm[kCompute].callbacks = {nullptr, nullptr, nullptr, record_retire};
    g_retired.clear();
}
uint64_t rec(uint32_t n) { return gh::va(kRecords + n * 0x1000ull); }
// Lays command n (row, position, stamp word n, value position << 8) and pushes it.
void submit(uint64_t chan, uint32_t n, uint32_t row, uint32_t position) {
    // Values step by 0x100 per position, so position 1 stamps 0x100. The record number n also
    // picks the stamp word, which lets commands of one row write to different words.
    command(kRecords + n * 0x1000ull, row, position, n, position << 8);
    push(chan, rec(n));
}
// Runs every ready command of the compute data master onto a slot: the slots taken.
std::vector<uint32_t> schedule_all() {
    // The loop ends when no row can give a command, which is not the same as having run
    // everything: a single row with three ready commands yields two slots, because a row may keep
    // two on the hardware.
    std::vector<uint32_t> slots;
    uint32_t s = 0;
    while (vrezSelectNextCommand(kCompute, &s)) slots.push_back(s);
    return slots;
}

class Channels : public PartFixture {};

// Finishes two commands of one row in reverse order. The results are copied out of the run_fw body
// and checked after it; their starting values are chosen to fail the checks if the body does not
// get that far.
TEST_F(Channels, ReverseFinishRetiresInOrderThroughTheReorderSlot) {
    uint32_t after_second = 1, read = 0, bound = 1, cleared = 0;
    std::vector<uint32_t> slots;
    run_fw([&] {
        reset();
        channel(kChanA, 16);
        submit(kChanA, 0, 5, 0);
        submit(kChanA, 1, 5, 1);
        vrezChannelIntake(gh::va(kChanA), 5, kCompute);
        read = get<uint32_t>(kChanA + kChanRead);
        slots = schedule_all();
        // The first command's stamp value is 0, so the words are filled with 0xdead to tell a
        // written stamp from an untouched word.
        put<uint32_t>(kStamps, 0xdead);
        put<uint32_t>(kStamps + 4, 0xdead);
        vrezRetireCommand(kCompute, slots[1], 0);  // the second finishes first: parked
        after_second = stamp(1);
        vrezRetireCommand(kCompute, slots[0], 0);
        // The retirements write the stamps; this pass then finds the row drained and unbinds it,
        // which is why the binding is checked afterwards.
        vrezRetirePass(kCompute, 0);
        bound = vrezRowBound(5);
        // The first bind after a reset takes the lowest free command block, so row 5 used block 0.
        // It is read through vrez_ch.blocks because the row's own pointer is null once unbound.
        cleared = vrez_ch.blocks[0][0].host_address == kRetiredPointer;
    });
    EXPECT_EQ(read, 2u);
    ASSERT_EQ(slots, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(after_second, 0xdeadu) << "a parked stamp is not written ahead of its elder";
    EXPECT_EQ(word(channel_host::kStamps), 0x000u);
    EXPECT_EQ(word(channel_host::kStamps + 4), 0x100u);
    // Phases 1 and 2 appear once, after both commands, and not once per command.
    EXPECT_EQ(g_retired, (std::vector<std::string>{"cmd 0", "cmd 1", "phase 1", "phase 2"}));
    EXPECT_FALSE(bound) << "a drained row gives its command block back";
    EXPECT_TRUE(cleared);
}

// A drained row leaves the rows to preempt and the host's exclusion masks,
// also when its channel names no queue record.
TEST_F(Channels, ADrainedRowLeavesThePreemptMasks) {
    // A row above 63 falls in the second 64-bit word of the masks: row 70 is bit 6 there. That is
    // why the test reads 8 bytes past kExclusionMasks and looks at preempt[1].
    constexpr uint32_t kRow = 70;
    uint64_t before = 0, after = 1;
    bool bound = true;
    run_fw([&] {
        reset();
        channel(kChanA, 16);
        submit(kChanA, 0, kRow, 0);
        vrezChannelIntake(gh::va(kChanA), kRow, kCompute);
        vrezPreemptRowsAdd(0, 1ull << (kRow - 64));
        before = read64(gh::kRuntime + vrez_layout::kExclusionMasks + 8);
        std::vector<uint32_t> slots = schedule_all();
        // The size check keeps a failed selection from indexing an empty vector; the row then
        // stays bound and the expectations report it.
        if (slots.size() == 1) vrezRetireCommand(kCompute, slots[0], 0);
        vrezRetirePass(kCompute, 0);
        bound = vrezRowBound(kRow);
        after = read64(gh::kRuntime + vrez_layout::kExclusionMasks + 8);
    });
    EXPECT_EQ(before, 1ull << (kRow - 64));
    EXPECT_FALSE(bound);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(vrez_sched.preempt[1], 0u);
}

// Row positions wrap at 128 while the host ring wraps at 8, so the two run independently. The
// rounds reuse one record, which works because its command has retired before the record is laid
// again.
TEST_F(Channels, RingPositionsWrapAt128) {
    uint32_t retired = 0;
    run_fw([&] {
        reset();
        channel(kChanA, 8);
        for (uint32_t n = 0; n < 130; ++n) {
            uint32_t p = n % 128;
            command(kRecords, 7, p, 0, p << 8);
            push(kChanA, rec(0));
            vrezChannelIntake(gh::va(kChanA), 7, kCompute);
            uint32_t s = 0;
            if (vrezSelectNextCommand(kCompute, &s)) retired += vrezRetireCommand(kCompute, s, 0);
            // Draining gives the command block back, and the next intake binds the row anew. Since
            // the channel is the same, vrezChannelBind keeps the positions, and the count goes on
            // to 127 and then 0 instead of restarting.
            vrezRetirePass(kCompute, 0);
        }
    });
    EXPECT_EQ(retired, 130u);
    // The last round is n = 129, which is position 1 and so stamp 0x100.
    EXPECT_EQ(word(channel_host::kStamps), uint32_t((129 % 128) << 8));
}

TEST_F(Channels, OutOfSequenceRegistrationStops) {
    std::string halt = run_fw_halting([] {
        reset();
        channel(kChanA, 16);
        // A freshly reset row expects position 0 first, so a first command that claims position 1
        // is out of sequence and halts at intake.
        submit(kChanA, 0, 5, 1);
        vrezChannelIntake(gh::va(kChanA), 5, kCompute);
    });
    EXPECT_NE(halt.find("DAG: Non Sequential Stamp Updates"), std::string::npos) << halt;
}

TEST_F(Channels, ParkedStampThatIsNotNextStops) {
    std::string halt = run_fw_halting([] {
        reset();
        channel(kChanA, 16);
        submit(kChanA, 0, 5, 0);
        submit(kChanA, 1, 5, 1);
        // The second command would normally stamp 0x100. The record is changed before the intake,
        // so the command is registered with 0x300.
        put<uint32_t>(kRecords + 0x1000 + kHostCmdStampValue, 0x300);
        vrezChannelIntake(gh::va(kChanA), 5, kCompute);
        schedule_all();
        // After a reset the two commands sit on slots 0 and 1, lowest first, so slot 1 holds the
        // younger. It is parked with 0x300, and retiring the elder with stamp 0 exposes the gap.
        vrezRetireCommand(kCompute, 1, 0);
        vrezRetireCommand(kCompute, 0, 0);
    });
    EXPECT_NE(halt.find("Noncontig stamp value retire"), std::string::npos) << halt;
}

// Covers a dependency whose awaited row is unknown when the wait is read, then its release. The
// two selections around the retirement show that the same command is refused before it and given
// after it.
TEST_F(Channels, AWaitHoldsTheCommandUntilTheAwaitedStampRetires) {
    uint32_t before = 9, after = 9, blocked = 0, retried = 0;
    run_fw([&] {
        reset();
        channel(kChanA, 16);
        channel(kChanB, 16);
        // B's command 0 waits for A's command 0 (stamp word 0, one step
        // behind, to reach 0).
        put<uint32_t>(kStamps, 0xffffff00);
        wait(kWaits, 0, 0, 3, 4, 0, 0);
        push(kChanB, gh::va(kWaits));
        submit(kChanB, 1, 4, 0);
        vrezChannelIntake(gh::va(kChanB), 4, kCompute);  // row 3 is not bound yet
        blocked = vrez_ch.rows[4].blocked;
        // The awaited command is laid and taken in after the waiter on purpose: its intake is what
        // must unblock row 4. The check on intake == 1 shows that row 4's command was really taken
        // in by that retry, not just unmarked.
        command(kRecords, 3, 0, 0, 0);
        push(kChanA, rec(0));
        vrezChannelIntake(gh::va(kChanA), 3, kCompute);  // retries row 4
        retried = !vrez_ch.rows[4].blocked && vrez_ch.rows[4].intake == 1;
        uint32_t s = 0;
        vrezSelectNextCommand(kCompute, &s);  // A's command
        // Row 3 has nothing left to schedule and row 4 still has a wait count, so the scan finds
        // no candidate and returns null.
        before = vrezSelectNextCommand(kCompute, &s) != nullptr;
        vrezRetireCommand(kCompute, 0, 0);
        after = vrezSelectNextCommand(kCompute, &s) != nullptr;
    });
    EXPECT_TRUE(blocked);
    EXPECT_TRUE(retried);
    EXPECT_EQ(before, 0u) << "the waiting command ran before its dependency";
    EXPECT_EQ(after, 1u);
}

// A command of row 4 waits for the commands of two or three other rows,
// each one step short of its stamp: its row is neither marked pending nor
// run until the last of them retires, in whatever order they finish.
TEST_F(Channels, ACommandWaitingOnSeveralRunsOnlyAfterTheLastRetires) {
    // The waiter's row lies between the awaited ones, so the ascending scan meets it after row 3
    // and before rows 5 and 7. A waiter released too early would therefore be picked up by the
    // scan.
    constexpr uint32_t kAwaitedRows[3] = {3, 5, 7}, kWaiter = 4;
    // The entries index kAwaitedRows: two orders for two producers, three for three. The length of
    // an order also sets how many producers that round uses.
    const std::vector<std::vector<uint32_t>> orders = {{0, 1}, {1, 0}, {0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
    struct Seen {
        uint32_t waits = 0, first_slots = 0, waiter_stamp = 0;
        std::vector<uint32_t> pending, ran;  // after each retirement
    };
    std::vector<Seen> seen(orders.size());
    run_fw([&] {
        for (size_t o = 0; o < orders.size(); ++o) {
            Seen& out = seen[o];
            const uint32_t n = uint32_t(orders[o].size());
            reset();
            // The awaited commands first: row k's command 0 stamps word k.
            for (uint32_t k = 0; k < n; ++k) {
                uint64_t chan = kChanB + k * 0x2000ull;
                channel(chan, 16);
                // One step of 0x100 below 0, so target 0 is still ahead by the signed comparison.
                // A word left at 0 would already satisfy the wait.
                put<uint32_t>(kStamps + k * 4ull, 0xffffff00);
                submit(chan, k, kAwaitedRows[k], 0);
                vrezChannelIntake(gh::va(chan), kAwaitedRows[k], kCompute);
            }
            channel(kChanA, 16);
            for (uint32_t k = 0; k < n; ++k) {
                // The last argument 0 makes this a wait tracked through the awaited command's
                // retirement, counted in wait_count, rather than a stamp that is polled.
                wait(kWaits + k * 32ull, k, 0, kAwaitedRows[k], kWaiter, 0, 0);
                push(kChanA, gh::va(kWaits + k * 32ull));
            }
            submit(kChanA, 3, kWaiter, 0);
            // The waiter's own stamp is 0, so the word needs another value first to prove that the
            // stamp was written.
            put<uint32_t>(kStamps + 12, 0xdead);
            vrezChannelIntake(gh::va(kChanA), kWaiter, kCompute);
            out.waits = vrez_ch.rows[kWaiter].commands[0].wait_count;
            std::vector<uint32_t> slot_of(n);
            for (uint32_t s : schedule_all()) {
                ++out.first_slots;
                // Slots are matched to producers by row, so that the orders below can name a
                // producer without relying on which slot it got.
                for (uint32_t k = 0; k < n; ++k)
                    if (vrez_ch.dm[kCompute].slots[s].row == kAwaitedRows[k]) slot_of[k] = s;
            }
            for (uint32_t k : orders[o]) {
                vrezRetireCommand(kCompute, slot_of[k], 0);
                // Read before the selection and retirement below, which could change the row's
                // state.
                out.pending.push_back(vrez_ch.pending.test(kWaiter));
                uint32_t s = 0;
                vrez_command* c = vrezSelectNextCommand(kCompute, &s);
                out.ran.push_back(c != nullptr);
                if (c) vrezRetireCommand(kCompute, s, 0);
            }
            out.waiter_stamp = stamp(3);
        }
    });
    for (size_t o = 0; o < orders.size(); ++o) {
        const size_t n = orders[o].size();
        // For three producers this is {0, 0, 1}: nothing after the first two retirements, then the
        // waiter.
        std::vector<uint32_t> last_only(n, 0);
        last_only.back() = 1;
        EXPECT_EQ(seen[o].waits, n) << o;
        EXPECT_EQ(seen[o].first_slots, n) << o << ": only the awaited commands go on the hardware";
        EXPECT_EQ(seen[o].pending, last_only) << o << ": the waiter's row is marked pending at the last retirement";
        EXPECT_EQ(seen[o].ran, last_only) << o << ": the waiter runs after the last of its dependencies only";
        EXPECT_EQ(seen[o].waiter_stamp, 0u) << o;
    }
}

// Forty commands wait on one producer at once: forty chain entries, across
// words of the table's map. All run once it retires, and its retirement
// gives every entry back: the map is as it was.
TEST_F(Channels, ManyWaitersOnOneCommandGiveBackEveryChainEntry) {
    // More than 32, so the entries cannot fit in one 32-bit word of the map. Each waiter needs a
    // wait and a command in the ring, 80 entries in all, which is why that channel's ring has 128.
    constexpr uint32_t kWaiters = 40;
    uint32_t held = 0, ran = 0, summary = 0;
    bool same_map = false;
    run_fw([&] {
        reset();
        // Taken after the reset and not assumed to be zero, because the reset marks one reserved
        // index as used for good.
        std::vector<uint32_t> map(std::begin(vrez_ch.chain_used), std::end(vrez_ch.chain_used));
        channel(kChanA, 128);
        channel(kChanB, 8);
        put<uint32_t>(kStamps, 0xffffff00);
        submit(kChanB, 0, 3, 0);
        vrezChannelIntake(gh::va(kChanB), 3, kCompute);
        for (uint32_t p = 0; p < kWaiters; ++p) {
            wait(kWaits + p * 32ull, 0, 0, 3, 4, p, 0);
            push(kChanA, gh::va(kWaits + p * 32ull));
            const uint64_t record = kRecords + 0x1000 + p * 0x400ull;  // below the wait entries
            command(record, 4, p, 1, p << 8);
            push(kChanA, gh::va(record));
        }
        vrezChannelIntake(gh::va(kChanA), 4, kCompute);
        for (uint32_t p = 0; p < kWaiters; ++p) held += vrez_ch.rows[4].commands[p].wait_count;
        // Row 4 gets at most two commands on the hardware at a time, so the forty waiters need at
        // least twenty rounds. The limit of 80 leaves room and still ends the loop if commands
        // keep coming.
        for (uint32_t round = 0; round < 2 * kWaiters; ++round) {
            std::vector<uint32_t> slots = schedule_all();
            if (slots.empty()) break;
            for (uint32_t s : slots) {
                // The slot's row is read before the retirement, which may change the slot.
                const bool waiter = vrez_ch.dm[kCompute].slots[s].row == 4;
                if (vrezRetireCommand(kCompute, s, 0) && waiter) ++ran;
            }
            vrezRetirePass(kCompute, 0);
        }
        same_map = map == std::vector<uint32_t>(std::begin(vrez_ch.chain_used), std::end(vrez_ch.chain_used));
        summary = vrez_ch.chain_summary;
    });
    EXPECT_EQ(held, kWaiters);
    EXPECT_EQ(ran, kWaiters);
    EXPECT_TRUE(same_map) << "chain entries left taken";
    EXPECT_EQ(summary, 0u);
}

// Two producers, each awaited by two consumers, the waits interleaved so
// that each producer's chain links past the other's entries: a producer's
// retirement releases exactly its own consumers. The compute slot it ran on
// comes back with its started, running and timed-out marks cleared.
TEST_F(Channels, EachProducerReleasesOnlyItsOwnConsumers) {
    // Read together: rows 4 and 7 wait for row 5, and rows 6 and 8 wait for row 3. The waits are
    // taken in by ascending consumer row, so the two producers' links alternate in the chain
    // table.
    constexpr uint32_t kProducers[2] = {3, 5}, kConsumers[4] = {4, 6, 7, 8}, kAwaits[4] = {1, 0, 1, 0};
    std::vector<uint32_t> after_first, after_second;
    uint32_t marks = ~0u;
    // Retires each command as soon as it is selected, so slots do not run out, and records the
    // rows in the order they were given. It stops when what remains is waiting or already on the
    // hardware.
    auto runnable = [](std::vector<uint32_t>& rows) {
        uint32_t s = 0;
        while (vrez_command* c = vrezSelectNextCommand(kCompute, &s)) {
            rows.push_back(vrezCommandRow(*c));
            vrezRetireCommand(kCompute, s, 0);
        }
    };
    run_fw([&] {
        reset();
        for (uint32_t k = 0; k < 2; ++k) {
            uint64_t chan = kChanB + k * 0x2000ull;
            channel(chan, 16);
            put<uint32_t>(kStamps + k * 4ull, 0xffffff00);
            submit(chan, k, kProducers[k], 0);
            vrezChannelIntake(gh::va(chan), kProducers[k], kCompute);
        }
        for (uint32_t w = 0; w < 4; ++w) {
            uint64_t chan = 0x420000 + w * 0x2000ull;
            channel(chan, 16);
            wait(kWaits + w * 32ull, kAwaits[w], 0, kProducers[kAwaits[w]], kConsumers[w], 0, 0);
            push(chan, gh::va(kWaits + w * 32ull));
            submit(chan, 2 + w, kConsumers[w], 0);
            vrezChannelIntake(gh::va(chan), kConsumers[w], kCompute);
        }
        uint32_t s0 = 0, s1 = 0;
        // Rows are scanned upwards and row 4 is still waiting, so these two calls return the
        // producers in row order, and s0 belongs to row 3.
        vrezSelectNextCommand(kCompute, &s0);  // producer of row 3
        vrezSelectNextCommand(kCompute, &s1);  // producer of row 5
        // The test starts no real compute work, so the marks are set by hand for the retirement to
        // clear.
        vrez_cdm_start.started |= 1u << s0;
        vrez_cdm_start.running |= 1u << s0;
        vrez_progress.timed_out |= 1u << s0;
        vrezRetireCommand(kCompute, s0, 0);
        // The three marks are combined into one bit, which is 0 only if each of them was cleared
        // for this slot.
        marks = ((vrez_cdm_start.started | vrez_cdm_start.running | vrez_progress.timed_out) >> s0) & 1;
        runnable(after_first);
        vrezRetireCommand(kCompute, s1, 0);
        runnable(after_second);
    });
    EXPECT_EQ(after_first, (std::vector<uint32_t>{6, 8})) << "row 3's consumers only";
    EXPECT_EQ(after_second, (std::vector<uint32_t>{4, 7}));
    EXPECT_EQ(marks, 0u);
}

// A channel that waits on another's previous command, 8200 times in turn:
// each retired command gives its dependency chain entry back, so the table
// of 8192 never fills.
TEST_F(Channels, ChainEntriesComeBackAsTheirCommandsRetire) {
    uint32_t ran = 0, waited = 0;
    run_fw(
        [&] {
            reset();
            channel(kChanA, 8);
            channel(kChanB, 8);
            put<uint32_t>(kStamps, 0xffffff00);
            for (uint32_t n = 0; n < 8200; ++n) {
                // The position wraps at 128 but the stamp value keeps rising by 0x100 per round,
                // so a stamp left from 128 rounds earlier cannot satisfy the wait.
                const uint32_t p = n % 128, value = n << 8;
                command(kRecords, 3, p, 0, value);
                push(kChanB, rec(0));
                // The producer goes in first, so its row is bound and its command is known when
                // the wait on it is read. Both records are reused in the next round, after their
                // commands have retired.
                vrezChannelIntake(gh::va(kChanB), 3, kCompute);
                wait(kWaits, 0, value, 3, 4, p, 0);
                push(kChanA, gh::va(kWaits));
                command(kRecords + 0x1000, 4, p, 1, value);
                push(kChanA, rec(1));
                vrezChannelIntake(gh::va(kChanA), 4, kCompute);
                waited += vrez_ch.rows[4].commands[p].wait_count;
                uint32_t s = 0;
                // Row 3 comes first in the scan and the consumer still waits, so this runs the
                // producer. Its retirement is what lets the next selection find the consumer.
                if (vrezSelectNextCommand(kCompute, &s)) vrezRetireCommand(kCompute, s, 0);
                if (vrezSelectNextCommand(kCompute, &s)) ran += vrezRetireCommand(kCompute, s, 0);
                vrezRetirePass(kCompute, 0);
            }
        },
        400000);
    EXPECT_EQ(waited, 8200u) << "each wait held its command";
    EXPECT_EQ(ran, 8200u);
    // Stamp word 1 belongs to the consumer, and the last round is n = 8199.
    EXPECT_EQ(word(channel_host::kStamps + 4), 8199u << 8);
}

// Tries a stamp one below, at and one above the target. The differences from 0x200 are 1, 0 and
// -1, and a positive one alone holds the command back.
TEST_F(Channels, PollOnlyBarrierIsMetAtItsTarget) {
    std::vector<uint32_t> submitted;
    run_fw([&] {
        for (uint32_t current : {0x1ffu, 0x200u, 0x201u}) {
            reset();
            channel(kChanA, 16);
            // Stamp word 0x10 is at byte offset 0x40, since the words are 4 bytes wide.
            put<uint32_t>(kStamps + 0x40, current);
            wait(kWaits, 0x10, 0x200, 9, 6, 0, 1);
            push(kChanA, gh::va(kWaits));
            submit(kChanA, 0, 6, 0);
            vrezChannelIntake(gh::va(kChanA), 6, kCompute);
            // A submit position of 0 means that the command was taken in but held by its barrier;
            // 1 means that it went through.
            submitted.push_back(vrez_ch.rows[6].submit);
        }
    });
    EXPECT_EQ(submitted, (std::vector<uint32_t>{0, 1, 1}));
}

// A stamp may lie in the host window's last word; one past it is refused.
TEST_F(Channels, AStampInTheWindowsLastWordIsWritten) {
    std::vector<uint32_t> refused, written;
    run_fw([&] {
        // The last 4-byte word that fits in the window; the second address tried starts exactly at
        // its end.
        const uint64_t last = vrezHostWindowBase() + vrezHostWindowBytes() - 4;
        for (uint64_t address : {last, last + 4}) {
            reset();
            channel(kChanA, 16);
            submit(kChanA, 0, 2, 0);
            // The record is changed after it was pushed, which works because the ring holds its
            // address and the intake reads the record later.
            put<uint64_t>(kRecords + kHostCmdStampAddress, address);
            put<uint32_t>(kRecords + kHostCmdStampValue, 0x5a00);
            // Cleared in both rounds, so the 0 expected in the second shows that the refused stamp
            // wrote nothing here, and not that the first round's 0x5a00 was missed.
            if (uint32_t* word = static_cast<uint32_t*>(vrezHostPtr(last, 4))) *word = 0;
            vrezChannelIntake(gh::va(kChanA), 2, kCompute);
            uint32_t s = 0;
            if (vrezSelectNextCommand(kCompute, &s)) vrezRetireCommand(kCompute, s, 0);
            refused.push_back(vrez_ch.refused);
            const uint32_t* word = static_cast<const uint32_t*>(vrezHostPtr(last, 4));
            written.push_back(word ? *word : ~0u);
        }
    });
    EXPECT_EQ(refused, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(written, (std::vector<uint32_t>{0x5a00, 0}));
}

TEST_F(Channels, MalformedHostInputIsRefusedWithoutHarm) {
    std::vector<uint32_t> refused;
    run_fw([&] {
        // Each case spoils one field of a setup that is otherwise valid, so a refusal can be
        // traced to that field. The lambdas capture nothing and so convert to plain function
        // pointers.
        struct {
            void (*lay)();
        } cases[] = {
            {[] { put<uint32_t>(kChanA + kChanRingSize, 1u << 20); }},    // ring larger than accepted
            {[] { put<uint32_t>(kChanA + kChanWrite, 40); }},             // write index past the ring
            {[] { put<uint64_t>(kChanA + 0x1000, 0x1234); }},             // entry outside host memory
            {[] { put<uint8_t>(kRecords + kHostCmdRow, 127); }},          // row beyond the table
            {[] { put<uint64_t>(kRecords + kHostCmdStampAddress, 8); }},  // stamp outside host memory
        };
        for (auto& c : cases) {
            reset();
            channel(kChanA, 16);
            submit(kChanA, 0, 2, 0);
            // Has to come after submit, because push reads the ring size and write index to place
            // its entry, and before the intake that must refuse the result.
            c.lay();
            vrezChannelIntake(gh::va(kChanA), 2, kCompute);
            // Selection and retirement are still attempted, so that a bad entry which got past the
            // intake would be carried further and could show up.
            uint32_t s = 0;
            if (vrezSelectNextCommand(kCompute, &s)) vrezRetireCommand(kCompute, s, 0);
            refused.push_back(vrez_ch.refused);
        }
    });
    // The reset zeroes the count, so each case must add exactly one refusal.
    EXPECT_EQ(refused, (std::vector<uint32_t>{1, 1, 1, 1, 1}));
}

}  // namespace

namespace {

using namespace grafel_test;
using namespace channel_host;

class ChannelsAside : public PartFixture {};

// Three ready commands of one row: two go on the hardware, both can be set
// aside at once (a preemption or a recovery), in either order of their
// slots, and they run again first, the older one first.
TEST_F(ChannelsAside, ARowKeepsAtMostTwoCommandsOnTheHardware) {
    constexpr uint64_t kChan = 0x404000, kRecs = 0x450000;
    struct Seen {
        std::vector<uint32_t> first, again;  // slots; ring positions run again
        // No ring position here is 99, so a round that sets nothing aside fails the check.
        uint32_t held_first = 99;
    };
    Seen seen[2];
    run_fw([&] {
        for (uint32_t newer_first : {0u, 1u}) {
            Seen& out = seen[newer_first];
            // Called directly, so the data master's callbacks stay as they are and no retire log
            // is kept.
            vrezChannelsReset();
            channel(kChan, 16);
            for (uint32_t n = 0; n < 3; ++n) {
                command(kRecs + n * 0x1000ull, 6, n, 8 + n, n << 8);
                push(kChan, gh::va(kRecs + n * 0x1000ull));
            }
            vrezChannelIntake(gh::va(kChan), 6, 2);
            uint32_t s = 0;
            while (vrezSelectNextCommand(2, &s)) out.first.push_back(s);
            // The loop above must stop at two although a third command is ready. If it does not,
            // the rest of the round is skipped and the untouched results fail.
            if (out.first.size() != 2) continue;
            // The last argument 2 sets the command aside instead of retiring it. With newer_first
            // 0 the slots go in the order they were taken, with 1 in reverse, and hold[0] must end
            // up with position 0 both times.
            for (uint32_t k = 0; k < 2; ++k) vrezRetireCommand(2, out.first[newer_first ? 1 - k : k], 2);
            if (vrez_ch.rows[6].hold[0]) out.held_first = vrez_ch.rows[6].hold[0]->ring_position;
            while (vrez_command* c = vrezSelectNextCommand(2, &s)) out.again.push_back(c->ring_position);
        }
    });
    for (uint32_t newer_first : {0u, 1u}) {
        const Seen& out = seen[newer_first];
        EXPECT_EQ(out.first.size(), 2u) << newer_first;
        EXPECT_EQ(out.held_first, 0u) << newer_first << ": the older one first";
        // Position 2 is missing because the two held commands fill the row's limit again once they
        // are back on the hardware.
        EXPECT_EQ(out.again, (std::vector<uint32_t>{0, 1})) << newer_first;
    }
}

}  // namespace
