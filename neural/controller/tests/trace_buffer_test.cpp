// The trace buffer in host-shared memory (the ring of items and their
// flags), the profile nodes and the engine version table.
#include <gtest/gtest.h>

#include <string>

#include "neural/controller/trace_buffer.h"
#include "neural/drivers/vekt_trace.h"
#include "neural/testing/host_channels.h"
#include "neural/testing/neural_rig.h"

namespace nvtest {
namespace {

// Reads the first four bytes of a slot, where addItemV keeps the valid bit and the item's number.
// Copied with memcpy because Items() is a byte pointer, which promises no alignment for a uint32_t
// read.
uint32_t flagsOf(const CTraceBuffer& t, uint32_t slot) {
    uint32_t f;
    memcpy(&f, t.Items() + slot * kTraceItemBytes, 4);
    return f;
}
// The text starts at byte 16, after the flags (4), the level (4) and the time code (8), and ends
// at the null vsnprintf writes.
std::string textOf(const CTraceBuffer& t, uint32_t slot) {
    return reinterpret_cast<const char*>(t.Items() + slot * kTraceItemBytes + 16);
}

TEST(TraceBuffer, WrapsKeepingTheNewestItems) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        auto* t = new CTraceBuffer("VEKTTraceBuffer", nullptr, 1024);
        ASSERT_NE(t->Items(), nullptr);
        EXPECT_EQ(t->Count(), 2u);
        EXPECT_EQ(textOf(*t, 0), "VEKT Trace Buffer starts:\n");
        EXPECT_EQ(textOf(*t, 1).rfind("TraceBuffer:     0x", 0), 0u);
        // Starts at 3 because the two header items are numbers 1 and 2, so the number in each text
        // equals Count() just after it was added.
        for (uint32_t i = 3; i <= 1030; ++i) t->addItem(7, "item %u", i);
        EXPECT_EQ(t->Count(), 1030u);
        // Slots 0-5 hold items 1025-1030, slots 6-1023 items 7-1024.
        for (uint32_t slot : {0u, 5u, 6u, 1023u}) {
            const uint32_t item = slot < 6 ? 1025 + slot : slot + 1;
            EXPECT_EQ(textOf(*t, slot), "item " + std::to_string(item)) << slot;
            EXPECT_EQ(flagsOf(*t, slot), kTraceItemValid | item) << slot;
        }
        std::string longText(300, 'x');
        // Item 1031 goes to slot 1030 % 1024 = 6, and of its 300 characters 127 fit beside the
        // terminating null.
        t->addItem(7, "%s", longText.c_str());
        EXPECT_EQ(textOf(*t, 6).size(), 127u);
        t->resetTraceBuffer();
        EXPECT_EQ(t->Count(), 2u);
        // Slot 2 held an item before the reset; the new header items refill slots 0 and 1, so a
        // zero here shows that the ring was cleared.
        EXPECT_EQ(flagsOf(*t, 2), 0u);
        delete t;
    });
}

// The engine drivers' items land in the buffer while it exists, only with
// the trace bit of their level.
TEST(TraceBuffer, TakesTheDriversItems) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        auto* t = new CTraceBuffer("VEKTTraceBuffer", nullptr, 16);
        ASSERT_NE(t->Items(), nullptr);
        VektTrace(20, "not traced");
        VektTrace(kVektTraceBit | 20, "TD %d parsed", 3);
        EXPECT_EQ(t->Count(), 3u);
        EXPECT_EQ(textOf(*t, 2), "TD 3 parsed");
        delete t;
        EXPECT_EQ(VektTraceSinkGet(), nullptr);
        VektTrace(kVektTraceBit | 20, "dropped");  // no buffer: nothing to reach
    });
}

TEST(ProfileUtility, NodesAccumulateTheirRuns) {
    NeuralRig r;
    r.run([&] {
        static const char* const names[] = {"a", "b"};
        CProfileUtility p(names, 2);
        EXPECT_TRUE(p.startNode(1));
        // Lets the time code advance between start and stop, so that the accumulated difference is
        // above zero.
        thrd_sleep(100);
        EXPECT_TRUE(p.stopNode(1));
        EXPECT_EQ(p.Runs(1), 1u);
        EXPECT_GT(p.Accumulated(1), 0u);
        // 20 is the size of the node array, the bound startNode checks.
        EXPECT_FALSE(p.startNode(20));
    });
}

TEST(VektVersion, ChipsAndRevisionsMapToTheirIds) {
    const struct {
        uint32_t reg;
        int minor;
        uint32_t id;
    } rows[] = {{0x8101, 0, 1},  {0x8103, 4, 6},      {0x8103, 3, 4},     {0x8103, 1, 3},
                {0x8110, 0, 7},  {0x8120, 1, 11},     {0x8120, 4, 14},    {0x8120, 7, 11},
                {0x8122, 4, 16}, {0x000B0000, 2, 12}, {0x000B0000, 0, 11}};
    for (const auto& row : rows) {
        bool supported = false;
        EXPECT_EQ(VektVersionFromChip(row.reg, row.minor, &supported), row.id) << std::hex << row.reg;
        EXPECT_TRUE(supported);
    }
    bool supported = true;
    // Starts as true, so the false expected below can come only from the lookup.
    VektVersionFromChip(0x1234, 0, &supported);
    EXPECT_FALSE(supported);
}

}  // namespace
}  // namespace nvtest
