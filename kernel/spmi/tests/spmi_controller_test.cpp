// The SPMI controller device (version 2) against the block's model: the
// priority tables, slave configuration and enables at start, and the fatal
// checks of its configuration.
#include "spmi/tests/spmi_fixture.h"

namespace spmi_test {
namespace {

using Writes = std::vector<std::pair<uint64_t, uint32_t>>;

const uint32_t kSw[] = {1, 2};
const uint32_t kHw[] = {7, 0, 3};
const uint32_t kBl[] = {4};
const uint32_t kTooHigh[] = {2, 8};
const ziv_spmi_slave_cfg kSlaves[] = {{0, 15, 0, 0}, {0, 2, 40, 0}, {0, 9, 5, 1}};
const ziv_spmi_slave_cfg kBadSlave[] = {{0, 16, 0, 0}};

ZIV_dev_spmi_controller g_ctl;

ZIV_dev_spmi_controller controller() {
    ZIV_dev_spmi_controller c{};
    c.base = {ZIV_dev_spmi_controller_v2_dispatch, {kBase, sim::SpmiController::kWindowBytes, 0}};
    c.sw_arbs = kSw;
    c.sw_count = 2;
    c.hw_arbs = kHw;
    c.hw_count = 3;
    c.bl_arbs = kBl;
    c.bl_count = 1;
    c.slaves = kSlaves;
    c.slave_count = 3;
    return c;
}

ziv_status_t start_controller() { return ZIV_DEVICE_CONTROL(&g_ctl.base, ZIV_DEV_START, 0, nullptr); }

TEST_F(Spmi, ControllerStartProgramsArbitrationSlavesAndEnables) {
    run([] {
        g_ctl = controller();
        note(hex(start_controller()));
        note(hex(ZIV_DEVICE_CONTROL(&g_ctl.base, 6, 0, nullptr)));
    });
    ASSERT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(g_out, (std::vector<std::string>{"0x0", "0x80000003"}));
    // Slave 9 is disabled: it gets its setting but no enable bit.
    EXPECT_EQ(m->writes(), (Writes{{0x10A0, 1},
                                   {0x11A0, 2},
                                   {0x20A0, 7},
                                   {0x21A0, 0},
                                   {0x22A0, 3},
                                   {0x30A0, 4},
                                   {0x40, 15 | 1u << 31 | 1u << 18},
                                   {0x50 + 4 * 15, 24},
                                   {0x50 + 4 * 2, 40},
                                   {0x50 + 4 * 9, 5},
                                   {0x20C0, 1},
                                   {0x21C0, 1},
                                   {0x22C0, 1},
                                   {0xA0, 1}}));
}

struct FatalCase {
    const char* name;
    void (*configure)();
    const char* message;
};

const FatalCase kFatal[] = {
    {"PriorityAbove7", [] { g_ctl.hw_arbs = kTooHigh, g_ctl.hw_count = 2; }, "arbs[idx] <= SPMI_MAX_PRIORITY_VALUE"},
    {"SlaveAddressAbove15", [] { g_ctl.slaves = kBadSlave, g_ctl.slave_count = 1; },
     "slave_cfg->slave_addr <= MAX_RCS_ADDRESS"},
};

class SpmiControllerFatal : public Spmi, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(SpmiControllerFatal, Stops) {
    static void (*configure)();
    configure = GetParam().configure;
    run([] {
        g_ctl = controller();
        configure();
        start_controller();
    });
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find(GetParam().message), std::string::npos) << h.halt_message();
}

INSTANTIATE_TEST_SUITE_P(Configuration, SpmiControllerFatal, ::testing::ValuesIn(kFatal),
                         [](const ::testing::TestParamInfo<FatalCase>& p) { return std::string(p.param.name); });

// A long run's logs stay bounded and keep the latest entries in order.
TEST(SpmiModelLogs, KeepTheLatestEntriesWithinTheirBound) {
    sim::Clock clock(24000000);
    sim::SpmiController model(clock);
    constexpr uint32_t kWords = 3 * sim::SpmiController::kLogKeep + 5;
    const uint64_t request = sim::SpmiController::queue_base(0) + sim::SpmiController::kRequest;
    for (uint32_t i = 0; i < kWords; ++i) {
        model.write(request, 4, i & 0x7FFF);  // never a batch's last word: nothing runs
        model.write(0x40, 4, i);
    }
    const std::vector<uint32_t>& words = model.requests(0);
    const Writes& writes = model.writes();
    for (size_t size : {words.size(), writes.size()}) {
        EXPECT_GE(size, sim::SpmiController::kLogKeep);
        EXPECT_LT(size, 2 * sim::SpmiController::kLogKeep);
    }
    for (size_t back = 1; back <= words.size(); ++back) {
        uint32_t i = kWords - static_cast<uint32_t>(back);
        ASSERT_EQ(words[words.size() - back], i & 0x7FFF) << back;
        ASSERT_EQ(writes[writes.size() - back], (std::pair<uint64_t, uint32_t>{0x40, i})) << back;
    }
}

// The line is up while any queue holds an enabled status bit, however the
// bit was set: a batch that ran, a test's poke, a write of the banks; a
// change on one queue leaves another's pending bit standing.
TEST(SpmiModelLine, FollowsTheEnabledStatusBitsOfEveryQueue) {
    using C = sim::SpmiController;
    sim::Clock clock(24000000);
    C model(clock);
    bool line = false;
    model.set_line([&line](bool level) { line = level; });
    const uint64_t done6 = C::done_offset(6), done2 = C::done_offset(2);
    const uint64_t enable6 = done6 + (C::kIrqEnable - C::kIrqStatus), enable2 = done2 + (C::kIrqEnable - C::kIrqStatus);
    model.write(enable6, 4, 1);
    model.write(C::queue_base(6) + C::kRequest, 4, 0x13 | C::kLast);  // a wakeup: the batch runs, done is set
    EXPECT_TRUE(line);
    model.write(done6, 4, 1);  // write 1 to clear
    EXPECT_FALSE(line);
    model.poke(done2, 1);  // pending but not enabled
    model.write(enable2, 4, 1);
    EXPECT_TRUE(line);
    model.write(enable6, 4, 0);  // another queue's change keeps queue 2's bit
    EXPECT_TRUE(line);
    model.write(enable2, 4, 0);
    EXPECT_FALSE(line);
}

}  // namespace
}  // namespace spmi_test
