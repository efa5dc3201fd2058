// One kick: device-control records by kind, the kick rings drained within
// their limits, and a compute command taken from its ring through the slot
// stream to its stamp.
#include <string.h>

#include <vector>

#include "../../channels/tests/channel_host.h"
#include "grafel_fixture.h"
#include "graphics/core/events.h"
#include "graphics/host/init_data.h"
#include "graphics/kick/kick.h"
#include "graphics/power/power_state.h"
#include "graphics/slots/slots.h"
#include "sim/host/grafel_work.h"

namespace {

using namespace grafel_test;
using namespace channel_host;

constexpr uint64_t kRingControls = 0x700000, kRingEntries = 0x710000, kChan = 0x7a0000, kRecord = 0x7b0000,
                   kStream = 0x7c0000;

// Gives ring i of the table a control record and entries.
void give_ring(uint32_t i) {
    uint64_t control = gh::va(kRingControls + i * 0x40ull), entries = gh::va(kRingEntries + i * 0x4000ull);
    memcpy(vrez_host.runtime + i * 16, &control, 8);
    memcpy(vrez_host.runtime + i * 16 + 8, &entries, 8);
    memset(at(kRingControls + i * 0x40ull, 20), 0, 20);
}
uint8_t* entry(uint32_t ring, uint32_t index) { return at(kRingEntries + ring * 0x4000ull + index * 48ull, 48); }
void publish(uint32_t ring, uint32_t write) { put<uint32_t>(kRingControls + ring * 0x40ull + 16, write); }
uint32_t read_index(uint32_t ring) { return get<uint32_t>(kRingControls + ring * 0x40ull); }
void kick_record(uint32_t ring, uint32_t index, uint32_t dm, uint64_t channel, uint32_t write, uint32_t row) {
    uint8_t* e = entry(ring, index);
    memset(e, 0, 48);
    memcpy(e, &dm, 4);
    memcpy(e + 4, &channel, 8);
    memcpy(e + 12, &write, 4);
    memcpy(e + 16, &row, 4);
}

class Kick : public PartFixture {};

TEST_F(Kick, DeviceControlAndKickRingLimits) {
    uint32_t controls = 0, unhandled = 9, control_read = 0, power = 0, vertex_read = 0, taken = 0, skipped = 0,
             again = 0;
    run_fw([&] {
        vrezSchedulerReset();
        give_ring(12);
        for (uint32_t i = 0; i < 3; ++i) memset(entry(12, i), 0, 48);
        put<uint32_t>(kRingEntries + 12 * 0x4000ull + 48, 26);  // kinds 0, 26, 16
        put<uint32_t>(kRingEntries + 12 * 0x4000ull + 96, 16);
        publish(12, 3);
        give_ring(0);
        channel(kChan, 16);
        for (uint32_t i = 0; i < 25; ++i) kick_record(0, i, 0, gh::va(kChan), 0, 1);
        kick_record(0, 0, 2, gh::va(kChan), 0, 1);  // a compute record on the vertex ring
        publish(0, 25);
        vrezPowerEvents = 0;
        vrezBackgroundEvents = 0;
        vrezKickProcess(0);
        controls = vrez_kick.device_controls;
        unhandled = vrez_kick.device_controls_unhandled;
        control_read = read_index(12);
        power = (vrezPowerEvents >> kPowerDeviceBitA) & 1;
        vertex_read = read_index(0);
        taken = vrez_kick.taken[0];
        skipped = vrez_kick.skipped;
        again = vrezBackgroundEvents & 7;
    });
    EXPECT_EQ(control_read, 3u);
    EXPECT_EQ(controls, 1u) << "kinds 0 and 26 have no effect";
    EXPECT_EQ(unhandled, 0u);
    EXPECT_EQ(power, 1u);
    EXPECT_GE(taken, 20u);
    EXPECT_LE(taken, 21u) << "a turn passes the limit by at most one vertex record";
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(vertex_read, taken + skipped);
    EXPECT_EQ(again, 7u) << "the kick that hit its limit posts another";
}

TEST_F(Kick, AComputeCommandRunsFromItsRingToItsStamp) {
    uint32_t stamp_after = 0, busy = 1, consumed = 0, unbound = 0;
    run_fw([&] {
        vrezSchedulerReset();
        give_ring(2);  // group 0's compute ring
        channel(kChan, 16);
        command(kRecord, 9, 0, 0, 0x0);
        put<uint64_t>(kRecord + kHostCmdStream, gh::va(kStream));
        put<uint32_t>(kStream, 23);  // retire
        put<uint32_t>(kStamps, 0xffffff00);
        put<uint64_t>(kChan + 0x1000, gh::va(kRecord));
        kick_record(2, 0, 2, gh::va(kChan), 1, 9);
        publish(2, 1);
        vrezKickProcess(2);
        vrezRunSlotCommands();  // the interrupt thread's pass on bit 3
        stamp_after = stamp(0);
        busy = vrez_ch.dm[2].busy;
        vrezKickProcess(2);  // the next pass retires it
        consumed = get<uint32_t>(kChan + kChanRead);
        unbound = !vrezRowBound(9);
    });
    EXPECT_EQ(stamp_after, 0u);
    EXPECT_EQ(busy, 0u);
    EXPECT_EQ(consumed, 1u);
    EXPECT_TRUE(unbound);
}

// A kick record with the clean flag: the channel's whole record (160
// bytes) and its ring's header (32 bytes) leave the cache, cleaned and
// invalidated, before the channel is taken in.
TEST_F(Kick, TheCleanFlagTakesTheChannelRecordAndRingHeaderOutOfTheCache) {
    static sim::Cpu* s_cpu;
    s_cpu = &h.soc().cpu(0);
    std::vector<sim::MaintenanceOp> ops;
    uint64_t chan = 0;
    run_fw([&] {
        vrezSchedulerReset();
        vrez_ch.dm[2].callbacks.submit = [](vrez_channel_row&, vrez_command&, uint64_t) -> uint32_t { return 1; };
        give_ring(2);
        channel(kChan, 16);
        // The ring's first entries are not the ones taken: only the flag
        // reaches its header.
        put<uint32_t>(kChan + kChanRead, 8);
        put<uint32_t>(kChan + kChanWrite, 8);
        command(kRecord, 9, 0, 0, 0x0);
        push(kChan, gh::va(kRecord));
        kick_record(2, 0, 2, gh::va(kChan), 9, 9);
        put<uint32_t>(kRingEntries + 2 * 0x4000ull + 20, 1);  // clean flag
        publish(2, 1);
        chan = reinterpret_cast<uintptr_t>(at(kChan, 160));  // where the core's operations name it
        s_cpu->maintenance.clear();
        vrezKickProcess(2);
        ops = s_cpu->maintenance;
    });
    auto civac = [&](uint64_t line) {
        for (const sim::MaintenanceOp& op : ops)
            if (op.kind == sim::MaintenanceOp::DcCivac && (op.operand & ~63ull) == line) return true;
        return false;
    };
    for (uint64_t line = chan; line < chan + 160; line += 64)
        EXPECT_TRUE(civac(line)) << "channel record line +" << line - chan;
    EXPECT_TRUE(civac(chan + 0x1000)) << "the ring's header";
}

// Scheduling passes go on while they move work: each pass here releases
// the next row's barrier, so nine passes submit nine rows in one kick,
// which posts no other.
TEST_F(Kick, PassesRepeatWhileTheyMoveWork) {
    constexpr uint32_t kRows = 10, kFirstRow = 10;
    uint32_t submitted = 0, again = 9;
    run_fw([&] {
        vrezSchedulerReset();
        // Accepting row r meets row r - 1's barrier (stamp word r - 1 reaches 1).
        vrez_ch.dm[0].callbacks.submit = [](vrez_channel_row&, vrez_command& c, uint64_t) -> uint32_t {
            const uint32_t row = vrezCommandRow(c);
            if (row > kFirstRow) put<uint32_t>(kStamps + 4ull * (row - 1), 1);
            return 1;
        };
        give_ring(0);
        for (uint32_t i = 0; i < kRows; ++i) {
            const uint32_t row = kFirstRow + i;
            const uint64_t chan = kChan + 0x1100ull * i, rec = kRecord + 0x1000ull * i;
            channel(chan, 16);
            put<uint32_t>(kStamps + 4ull * row, 0);
            if (row + 1 < kFirstRow + kRows) {
                wait(rec + 0x800, row, 1, row + 1, row, 0, 1);
                push(chan, gh::va(rec + 0x800));
            }
            command(rec, row, 0, 0x40 + row, 0, 0);
            push(chan, gh::va(rec));
            // The last row's record comes last: its intake starts the chain.
            kick_record(0, i, 0, gh::va(chan), get<uint32_t>(chan + kChanWrite), row);
        }
        publish(0, kRows);
        vrezBackgroundEvents = 0;
        vrezKickProcess(0);
        for (uint32_t i = 0; i < kRows; ++i) submitted += vrez_ch.rows[kFirstRow + i].submit;
        again = vrezBackgroundEvents & 7;
    });
    EXPECT_EQ(submitted, kRows);
    EXPECT_EQ(again, 0u) << "nothing left for another kick";
}

// The compute limit counts over the whole kick, not per group: a turn
// takes up to three records while fewer than four were taken.
TEST_F(Kick, ComputeRecordsAreLimitedPerKickAcrossTheGroups) {
    struct Case {
        uint32_t group0, group1, taken;
    };
    const Case cases[] = {{10, 0, 6}, {1, 8, 4}};
    uint32_t taken[2] = {}, again[2] = {};
    run_fw([&] {
        for (uint32_t k = 0; k < 2; ++k) {
            vrezSchedulerReset();
            channel(kChan, 16);
            const uint32_t count[2] = {cases[k].group0, cases[k].group1};
            for (uint32_t g = 0; g < 2; ++g) {
                uint32_t ring = 3 * g + 2;
                give_ring(ring);
                for (uint32_t i = 0; i < count[g]; ++i) kick_record(ring, i, 2, gh::va(kChan), 0, 1);
                publish(ring, count[g]);
            }
            vrezBackgroundEvents = 0;
            vrezKickProcess(2);
            taken[k] = vrez_kick.taken[2];
            again[k] = vrezBackgroundEvents & 7;
        }
    });
    for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(taken[k], cases[k].taken) << cases[k].group0 << " + " << cases[k].group1;
        EXPECT_EQ(again[k], 7u) << "records left behind: another kick";
    }
}

// The kick's bookkeeping around its work: the kick-active word while it
// runs, trace 274 at its start and per group, the idle-heuristics record's
// counters cleared (its start word kept) and the busy marker closed when
// nothing of the foreground is in flight.
TEST_F(Kick, AKickMarksItselfActiveAndClearsTheIdleCounters) {
    static uint32_t s_active_seen;
    uint32_t active_after = 1, start_word = 0, byte4 = 0, background_only = 0;
    bool foreground_open = false;
    uint64_t counters = 1;
    run_fw([&] {
        vrezSchedulerReset();
        vrez_ch.dm[2].callbacks.submit = [](vrez_channel_row&, vrez_command&, uint64_t) -> uint32_t {
            s_active_seen = vrezSecondGet<uint32_t>(vrez_layout::kKickActive);
            return 1;
        };
        give_ring(2);
        channel(kChan, 16);
        command(kRecord, 9, 0, 0, 0x0);
        put<uint64_t>(kChan + 0x1000, gh::va(kRecord));
        kick_record(2, 0, 2, gh::va(kChan), 1, 9);
        publish(2, 1);
        memset(vrez_device.idle_heuristics + 16, 0xAB, 8);
        vrezPsSet<uint32_t>(vrez_ps::kBackgroundOnly, 0);
        gh::read_trace(dram());
        vrezKickProcess(2);
        active_after = vrezSecondGet<uint32_t>(vrez_layout::kKickActive);
        memcpy(&start_word, vrez_device.idle_heuristics, 4);
        byte4 = vrez_device.idle_heuristics[4];
        memcpy(&counters, vrez_device.idle_heuristics + 16, 8);
        background_only = vrezPs<uint32_t>(vrez_ps::kBackgroundOnly);
        // A priority-0 command in flight on the compute data master's
        // second sub-queue keeps the period open.
        gh::write32(dram(), gh::kRuntime + vrez_layout::kLaneCompute + 8, 1);
        vrezKickProcess(2);
        foreground_open = vrezPs<uint32_t>(vrez_ps::kBackgroundOnly) == 0;
        gh::write32(dram(), gh::kRuntime + vrez_layout::kLaneCompute + 8, 0);
    });
    EXPECT_EQ(s_active_seen, 1u) << "the scheduling passes run with the kick-active word set";
    EXPECT_EQ(active_after, 0u);
    EXPECT_EQ(start_word, 0x04040E06u);
    EXPECT_EQ(byte4, 4u);
    EXPECT_EQ(counters, 0u);
    EXPECT_EQ(background_only, 1u) << "no foreground work in flight: the busy period closes";
    EXPECT_TRUE(foreground_open);
    uint32_t kicks = 0;
    for (const std::string& l : gh::read_trace(dram())) kicks += l.find("gfx trace 274 ") == 0;
    EXPECT_EQ(kicks, 10u) << "per kick: one at the start, one per kick-ring group";
}

// Booted: two compute channels whose commands the data master refuses at
// their intake and in the kick's first pass. The stalled pass posts another kick itself, which
// submits both; the host kicked once.
class KickBooted : public Fixture {};

uint32_t (*s_submit)(vrez_channel_row&, vrez_command&, uint64_t);
uint32_t s_refused;
// Refuses each row's first two offers: the intake's and the first pass's.
uint32_t refuse_first_offers(vrez_channel_row& row, vrez_command& command, uint64_t address) {
    static uint8_t offers[kChannelRows];
    if (offers[vrezCommandRow(command)]++ < 2) {
        ++s_refused;
        return 0;
    }
    return s_submit(row, command, address);
}

TEST_F(KickBooted, StalledWorkStartsWithoutASecondHostKick) {
    boot_and_init();
    send(3ull << 48 | 2, 2000);  // the GPU powered up, with nothing to do
    s_submit = vrez_ch.dm[2].callbacks.submit;
    vrez_ch.dm[2].callbacks.submit = refuse_first_offers;
    gh::lay_kick_rings(dram());
    for (uint32_t u : {2u, 5u}) {
        gh::lay_work(dram(), u);
        gh::push_kick(dram(), u, 1);
    }
    // Well inside one progress-check period (1 ms), whose judgement would
    // kick the data masters too.
    send(3ull << 48 | 2, 500);
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(s_refused, 4u);
    for (uint32_t u : {2u, 5u}) EXPECT_EQ(word(gh::completion_stamp(u)), gh::kCompletionStampValue[u]) << "unit " << u;
    vrez_ch.dm[2].callbacks.submit = s_submit;
}

}  // namespace
