// The ISP's power manager block and the back end's gated sections: writes
// settle, a stuck domain never does, and while domain 9 is off the gated
// registers and tables read 0 and drop writes, then come back cleared.
#include <gtest/gtest.h>

#include "sim/core/clock.h"
#include "sim/devices/isp_power_gate.h"
#include "sim/devices/isp_table_ports.h"
#include "sim/devices/neural/register_file.h"
#include "sim/devices/pmu_domains.h"

namespace sim {
namespace {

struct Gate {
    Clock clock{24000000};
    PmuDomains pmu{clock, 0x23B708000ull, 13};
    RegisterFile space;
    IspTablePorts ports;
    IspPowerGate gate{pmu, space, ports};
    void settle() {
        clock.advance_to(clock.now() + 100);
        clock.fire_due();
    }
    void domain9(bool on) {
        pmu.write(9 * PmuDomains::kStride, 4, on ? PmuDomains::kOn : PmuDomains::kOff);
        settle();
    }
    // An access as the window makes it: the gate first, then storage.
    uint32_t read(uint64_t offset) {
        uint32_t v = 0;
        return gate.access(offset, false, v) ? v : space.reg(offset);
    }
    void write(uint64_t offset, uint32_t value) {
        if (!gate.access(offset, true, value)) space.poke(offset, value);
    }
};

TEST(IspPmuModel, ThirteenDomainsSettleAndAStuckOneNeverDoes) {
    Gate g;
    EXPECT_EQ(g.pmu.read(12 * 8, 4), 0x3FFu);
    EXPECT_EQ(g.pmu.read(13 * 8, 4), 0u);  // no fourteenth domain
    g.pmu.write(8 * 8, 4, PmuDomains::kOff);
    EXPECT_EQ(g.pmu.read(8 * 8, 4), 0x3FFu);  // not settled yet
    g.settle();
    EXPECT_EQ(g.pmu.read(8 * 8, 4), 0x300u);
    g.pmu.set_stuck(3, true);
    g.pmu.write(3 * 8, 4, PmuDomains::kOff);
    g.settle();
    EXPECT_EQ(g.pmu.read(3 * 8, 4), 0x3FFu);
    EXPECT_EQ(g.pmu.writes(), (std::vector<PmuDomains::Write>{{8, 0x3F0}, {3, 0x3F0}}));
}

TEST(IspPmuModel, TheGatedSectionsReadZeroWhileOffAndComeBackCleared) {
    Gate g;
    struct Case {
        uint64_t offset;
        bool gated;
    };
    // Section 27 (bank 0 and 1), section 30's table port, section 42 (always on).
    const Case cases[] = {{0x340000, true}, {0x348000, true}, {0x1E00CC, true}, {0x3004A8, false}};
    for (const Case& c : cases) g.write(c.offset, 0x55);
    unsigned table = 0;
    for (unsigned t = 0; t < IspTablePorts::kTables; ++t)
        if (g.ports.port(t) == 0x1E00CC) table = t;
    g.ports.set_entry(0, table, 0, 3, 7);
    g.domain9(false);
    for (const Case& c : cases) {
        EXPECT_EQ(g.read(c.offset), c.gated ? 0u : 0x55u) << std::hex << c.offset;
        g.write(c.offset, 0x66);
    }
    EXPECT_EQ(g.gate.cycles(), 0u);
    g.domain9(true);
    EXPECT_EQ(g.gate.cycles(), 1u);
    for (const Case& c : cases) EXPECT_EQ(g.read(c.offset), c.gated ? 0u : 0x66u) << std::hex << c.offset;
    EXPECT_EQ(g.ports.entry(0, table, 0, 3), 0u);
}

}  // namespace
}  // namespace sim
