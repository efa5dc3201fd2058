// The firmware log and trace ring as the host reads them.
#include "grafel_fixture.h"
#include <string.h>

#include "graphics/host/trace_ring.h"
#include "ziv/interrupts.h"
#include "ziv/thread.h"

namespace {

using namespace grafel_test;

class Log : public PartFixture {};

// With 255 lines unread the next is dropped but consumes its serial, so the
// next accepted line carries a serial two higher than the last accepted one.
TEST_F(Log, FullChannelDropsTheLineAndConsumesItsSerial) {
    static uint32_t dropped;
    run_fw([] {
        for (int i = 0; i < 256; ++i) vrezFirmwareLog("line %d", i);
        dropped = vrezLogDropped;
    });
    EXPECT_EQ(dropped, 1u);
    std::vector<std::string> lines = log();  // the host reads all 255
    ASSERT_EQ(lines.size(), 255u);
    EXPECT_NE(lines.back().find("#254 "), std::string::npos) << lines.back();
    EXPECT_EQ(word(gh::kRuntime + 0x1e8 + 4), 256u);  // channel 1's next serial
}

TEST_F(Log, TraceEntryCarriesCodeChannelAndArguments) {
    run_fw([] { vrezTraceEvent(272, 7, 1, 2, 3, 4); });
    std::vector<std::string> trace = gh::read_trace(dram());
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0], "gfx trace 272 (channel 1): 0x7 0x1 0x2 0x3 0x4");
}

// A trace ring the host does not drain: the 11 ms wait ends in a pending
// overflow record and the event is dropped; later events are only counted.
TEST_F(Log, FullTraceRingDropsAfterItsWaitAndCountsLaterEvents) {
    static uint32_t dropped;
    run_fw(
        [] {
            for (int i = 0; i < 255; ++i) vrezTraceEvent(16, 2, 0, 0, 0, 0);
            vrezTraceEvent(16, 2, 0, 0, 0, 0);  // waits, then starts the overflow record
            vrezTraceEvent(16, 2, 0, 0, 0, 0);  // counted
            dropped = vrezTraceDropped;
        },
        100000);
    EXPECT_EQ(dropped, 2u);
    EXPECT_EQ(gh::read_trace(dram()).size(), 255u);
}

}  // namespace

namespace {

using namespace grafel_test;

// After the host drains a ring that overflowed, the next entry is followed
// by one record of code 284 with the dropped count and the overflow's
// duration. The body plays the host's drain by moving the read index.
TEST_F(Log, OverflowRecordFollowsTheFirstEntryAfterTheDrain) {
    run_fw(
        [] {
            for (int i = 0; i < 256; ++i) vrezTraceEvent(16, 2, 0, 0, 0, 0);  // the last one overflows
            vrezTraceEvent(16, 2, 0, 0, 0, 0);
            ZIV_scheduler_pause(10);
            auto* control = static_cast<volatile vrez_layout::RingControl*>(
                vrezRuntimePointer(vrez_layout::kTraceControl, sizeof(vrez_layout::RingControl)));
            control->read = control->write;
            vrezTraceEvent(15, 1, 0, 0, 0, 0);
        },
        100000);
    EXPECT_EQ(word(gh::kTraceControl + 16), (255u + 2u) & 0xFF);
    uint8_t raw[56];
    dram().read(gh::phys(gh::kTraceEntries), raw, sizeof raw);  // after entry 255, wrapped
    uint32_t code;
    uint64_t dropped, duration;
    memcpy(&code, raw + 44, 4);
    memcpy(&dropped, raw + 12, 8);
    memcpy(&duration, raw + 20, 8);
    EXPECT_EQ(code & 0xFFFFFF, 284u);
    EXPECT_EQ(dropped, 2u);
    EXPECT_GE(duration, 10u * 24);  // at least the 10 us the host took
}

}  // namespace

namespace {

using namespace grafel_test;

// A host that keeps up gets no doorbell per trace event; a power
// transition (code 0x200, argument 1 = 0) rings, but once per read index.
TEST_F(Log, LinesQueueWhileTheSendHookIsDetachedAndOneDoorbellFollows) {
    static size_t doorbells[3];
    run_fw([this] {
        vrezLogHookDetach();
        for (int i = 0; i < 3; ++i) vrezFirmwareLog("queued %d", i);
        doorbells[0] = host.received.size();
        vrezLogHookAttach();
        doorbells[1] = host.received.size();
        vrezLogHookAttach();  // nothing queued since
        vrezFirmwareLog("after");
        doorbells[2] = host.received.size();
    });
    EXPECT_EQ(doorbells[0], 0u);
    EXPECT_EQ(doorbells[1], 1u);
    EXPECT_EQ(doorbells[2], 2u) << "attached again: each line rings";
    EXPECT_EQ(log().size(), 4u) << "no line lost";
}

// With the host not reading, the first doorbell comes with the entry that
// leaves fewer than 64 slots between the write and read indices: the 193rd.
TEST_F(Log, TheFirstTraceDoorbellComesWhenFewerThan64SlotsAreFree) {
    static uint32_t first = 0;
    run_fw([this] {
        for (uint32_t k = 1; k <= 250 && !first; ++k) {
            vrezTraceEvent(266, 0, k, 0, 0, 0);
            if (host.received.size()) first = k;
        }
    });
    EXPECT_EQ(first, 193u);
}

TEST_F(Log, TraceDoorbellsAreThrottled) {
    static size_t doorbells[3];
    run_fw([this] {
        for (int i = 0; i < 10; ++i) vrezTraceEvent(266, 0, 1, 0, 0, 0);
        doorbells[0] = host.received.size();
        vrezTraceEvent(0x200, 0, 0, 0, 0, 0);
        doorbells[1] = host.received.size();
        vrezTraceEvent(0x201, 0, 0, 0, 0, 0);
        doorbells[2] = host.received.size();
    });
    EXPECT_EQ(doorbells[0], 0u);
    EXPECT_EQ(doorbells[1], 1u);
    EXPECT_EQ(doorbells[2], 1u);  // the host's read index has not moved
}

}  // namespace

namespace {

using namespace grafel_test;

// With interrupts masked a full ring drops the event at once: no wait and
// no overflow record after the host drains.
TEST_F(Log, MaskedTraceOnAFullRingDropsWithoutOverflowRecord) {
    static uint64_t waited_ticks;
    run_fw([] {
        for (int i = 0; i < 255; ++i) vrezTraceEvent(16, 2, 0, 0, 0, 0);
        uint32_t irq = ZIV_disable_interrupts();
        uint64_t before = vrezTicks();
        vrezTraceEvent(16, 2, 0, 0, 0, 0);
        waited_ticks = vrezTicks() - before;
        ZIV_restore_interrupts(irq);
        auto* control = static_cast<volatile vrez_layout::RingControl*>(
            vrezRuntimePointer(vrez_layout::kTraceControl, sizeof(vrez_layout::RingControl)));
        control->read = control->write;
        vrezTraceEvent(15, 1, 0, 0, 0, 0);
    });
    EXPECT_LT(waited_ticks, uint64_t(kTraceFullWaitTicks));
    EXPECT_EQ(word(gh::kTraceControl + 16), 0u);  // entry 255 only: no overflow record after it
}

}  // namespace
