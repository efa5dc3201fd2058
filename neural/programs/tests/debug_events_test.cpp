// Debug-event records of a network: capacities, dropped performance
// records, the copy into a call's statistics area and the printed reports.
#include <gtest/gtest.h>

#include <string>

#include "neural/programs/debug_events.h"
#include "neural/testing/host_channels.h"
#include "neural/testing/neural_rig.h"

namespace nvtest {
namespace {

using fwtest::gPrinted;

_sVektEventInfo event(uint32_t type, uint32_t nid, uint32_t tid, uint64_t tick) {
    return {uint64_t{tid} | uint64_t{nid} << 16 | uint64_t{type} << 24 | uint64_t{0x5} << 32, 0, tick};
}
void add(CVektDebugEventsManager& m, int idx, uint32_t type, uint32_t nid, uint32_t tid, uint64_t tick) {
    const _sVektEventInfo e = event(type, nid, tid, tick);
    m.addEntry(idx, &e);
}
uint32_t capacityOf(CVektDebugEventsManager& m, int idx) {
    uint32_t c;
    memcpy(&c, m.Entry(idx) + 28, 4);
    return c;
}

TEST(DebugEvents, CapacitiesDropsAndStatisticsCopies) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        auto* m = new CVektDebugEventsManager("DbgEventsManager", nullptr);
        ASSERT_EQ(m->EntrySize(), 4872u);
        const int a = m->allocDbgEventIdx(1, 64, 0, nullptr), b = m->allocDbgEventIdx(2, 65, 0, nullptr);
        EXPECT_EQ(capacityOf(*m, a), 192u);
        EXPECT_EQ(capacityOf(*m, b), 192u);
        // The 193rd performance record is dropped; counts go on.
        for (uint32_t i = 0; i < 193; ++i) add(*m, a, i % 2 ? 6 : 3, 1, i % 64, i);
        uint32_t flags;
        memcpy(&flags, m->Entry(a) + 16, 4);
        EXPECT_EQ(flags & 1, 1u);
        EXPECT_EQ(m->getDebugEventCount(a, 3) + m->getDebugEventCount(a, 6), 193u);
        EXPECT_EQ(m->getDebugEventFirstTID(a, 3), 0u);
        EXPECT_EQ(m->getDebugEventFirstTID(a, 7), 0xFFFFFFFFu);
        add(*m, a, 3, 9, 0, 0);  // another network's: ignored
        EXPECT_EQ(m->getDebugEventCount(a, 3), 97u);
        // A statistics area of two takes two copies and counts five.
        alignas(8) uint8_t area[12 + 20 * 2] = {};
        auto* stats = reinterpret_cast<_sCVektStatsDataDbgEvent*>(area);
        stats->totalSpace = 2;
        const int c = m->allocDbgEventIdx(3, 4, 0, stats);
        for (uint32_t i = 0; i < 5; ++i) add(*m, c, 1, 3, i, 100 + i);
        EXPECT_EQ(stats->offered, 5u);
        EXPECT_EQ(stats->written, 2u);
        EXPECT_EQ(stats->events[1].tid, 1u);
        EXPECT_EQ(stats->events[1].type, 1u | 0x5u << 16);
        // Per-TD memory cannot be taken while entries are in use.
        EXPECT_EQ(m->propertyWrite(0x1301, 1), 0);
        EXPECT_EQ(m->Flags() & 1, 0u);
        m->freeDbgEventPoolIdx(a);
        m->freeDbgEventPoolIdx(b);
        m->freeDbgEventPoolIdx(c);
        delete m;
    });
}

TEST(DebugEvents, ReportsByForm) {
    NeuralRig r;
    r.run([&] {
        HostChannels host;
        auto* m = new CVektDebugEventsManager("DbgEventsManager", nullptr);
        const int n = m->allocDbgEventIdx(4, 6, 0, nullptr);
        gPrinted.clear();
        m->print(n, 1);
        EXPECT_NE(gPrinted.find("No Event Received yet!"), std::string::npos);
        uint64_t tick = 1000;
        for (uint32_t tid = 0; tid < 6; ++tid) {
            add(*m, n, 3, 4, tid, tick += 24);
            if (tid == 4) add(*m, n, 3, 4, tid, tick += 24);  // a second start
            add(*m, n, 5, 4, tid, tick += 240);
        }
        gPrinted.clear();
        m->print(n, 3);
        EXPECT_NE(gPrinted.find("Net performance stats for 6 TDs"), std::string::npos);
        EXPECT_NE(gPrinted.find("Profilng incomplete for task 4: no finish execution event"), std::string::npos)
            << gPrinted;
        EXPECT_NE(gPrinted.find("******** Total time: "), std::string::npos);
        gPrinted.clear();
        m->print(n, 5);
        EXPECT_NE(gPrinted.find("Net ID : 4"), std::string::npos);
        EXPECT_EQ(gPrinted.find("Network Profilng incomplete"), std::string::npos) << gPrinted;
        m->freeDbgEventPoolIdx(n);
        delete m;
    });
}

}  // namespace
}  // namespace nvtest
