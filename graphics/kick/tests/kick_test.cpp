// One kick: device-control records by kind, the kick rings drained within
// their limits, and a compute command taken from its ring through the slot
// stream to its stamp.
#include <string.h>

#include "../../channels/tests/channel_host.h"
#include "grafel_fixture.h"
#include "graphics/core/events.h"
#include "graphics/host/init_data.h"
#include "graphics/kick/kick.h"
#include "graphics/slots/slots.h"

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

}  // namespace
