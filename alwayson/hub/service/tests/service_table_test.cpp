// The service table's walk: ids, duplicates resolved by priority, failed
// rows left out, framework rows last, and the commands each row receives.
#include "alwayson/hub/service/tests/hub_fixture.h"
#include "sim/devices/wrapper_config.h"
#include "ziv/power.h"
#include "ziv/syslog.h"
#include "alwayson/hub/service/startup.h"
#include "kernel/power/dev_pmgr.h"

namespace {

using namespace hub_test;

// Filled inside the run and compared after it. found_failed starts true and found_a_id 0, so the
// expected values can only come from the lookups.
struct Walked {
    std::vector<std::string> active;
    std::vector<uint32_t> ids;
    uint32_t found_a_id = 0;
    bool found_failed = true;
};

TEST_F(Hub, DuplicatesByPriorityFailuresLeftOutFrameworkRowsLast) {
    static Recording app, a100, a120, failing, plain;
    static std::vector<uint32_t> failing_log, plain_log;
    // Raises this row above the other "a", which keeps its default priority, so the later of the
    // two rows has to win.
    a120.newPriority = 120;
    // The failed init must end this row's part in the walk: its log is expected to hold that one
    // command and nothing after it.
    failing.initStatus = kQelError;
    failing.log = &failing_log;
    plain.log = &plain_log;
    // The framework row stands first here on purpose: the active list must still end with it.
    static QelServiceTableEntry rows[] = {
        qel_row("app", kQelRowFramework, &app),
        qel_row("a", 0, &a100),
        qel_row("a", 0, &a120),
        qel_row("failing", 0, &failing),
        qel_row("plain", kQelRowNotAttached, &plain),
    };
    static Walked w;
    run(rows, 5, [] {
        uint32_t count = 0;
        QelServiceTableEntry* const* list = Qel_active_services(&count);
        for (uint32_t i = 0; i < count; ++i) w.active.push_back(list[i]->name);
        // Ids follow the place in the table, counted from 0x10000000, and rows that lose or fail
        // use one up too: the winning "a" at index 2 has 0x10000002.
        for (auto& r : rows) w.ids.push_back(r.id);
        QelServiceTableEntry* found = nullptr;
        if (Qel_service_find_by_name("a", &found)) w.found_a_id = found->id;
        w.found_failed = Qel_service_find_by_name("failing", &found);
    });
    // Only one "a" is left, "failing" is gone, and "app" has moved behind "plain".
    EXPECT_EQ(w.active, (std::vector<std::string>{"a", "plain", "app"}));
    EXPECT_EQ(w.ids, (std::vector<uint32_t>{0x10000000, 0x10000001, 0x10000002, 0x10000003, 0x10000004}));
    EXPECT_EQ(w.found_a_id, 0x10000002u);
    EXPECT_FALSE(w.found_failed);
    EXPECT_EQ(failing_log, (std::vector<uint32_t>{kQelCmdInit}));
    // Not attached: no 262; every row gets 260.
    EXPECT_EQ(plain_log, (std::vector<uint32_t>{kQelCmdInit, kQelCmdPriority, kQelCmdStart, kQelCmdConfigure}));
    // Of the two "a" rows the winner is started and the loser is marked disabled.
    EXPECT_TRUE(rows[2].flags & kQelRowStarted);
    EXPECT_TRUE(rows[1].flags & kQelRowDisabled);
}

TEST_F(Hub, EqualPrioritiesAreBothStartedAndTheFirstIsFound) {
    static Recording first, second;
    // Neither object changes its priority, so the two rows tie and neither displaces the other;
    // the lookup by name then settles on the earlier row.
    static QelServiceTableEntry rows[] = {qel_row("twin", 0, &first), qel_row("twin", 0, &second)};
    static uint32_t count = 0, found_id = 0;
    run(rows, 2, [] {
        Qel_active_services(&count);
        QelServiceTableEntry* found = nullptr;
        Qel_service_find_by_name("twin", &found);
        found_id = found->id;
    });
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(found_id, rows[0].id);
}

TEST_F(Hub, AbsentServicesAreDisabledAndNeverFound) {
    static QelAbsentService absent;
    static Recording present;
    static QelServiceTableEntry rows[] = {qel_row("gesture", 0, &absent), qel_row("here", 0, &present)};
    static uint32_t status = 0;
    // Starts at 1, so the 0 expected below must come from the lookup.
    static int found = 1;
    run(rows, 2, [] {
        QelServiceTableEntry* row = nullptr;
        found = Qel_service_find_by_name("gesture", &row);
        // Sent straight to the row, past the lookup by name: a caller that holds a pointer to a
        // disabled row still gets kQelNotFound.
        status = Qel_service_command(&rows[0], 0, 0, 0, 0, 0, 0);
    });
    EXPECT_FALSE(found);
    EXPECT_EQ(status, kQelNotFound);
    EXPECT_TRUE(rows[0].flags & kQelRowDisabled);
}

}  // namespace

namespace {

// The kernel's minimum-power-state hook is the hub's: state 0 lets this
// CPU's deep sleep on, state 2 (what the power-state machine asks at
// enable and at every sleep entry) keeps it off.
TEST_F(Hub, TheMinimumPowerStateSwitchesThisCpusDeepSleep) {
    std::vector<uint32_t> seen;
    auto* board = &h.board();
    run(nullptr, 0, [&seen, board] {
        // Reads bit 0 of the second control register, where 1 means that deep sleep is let on.
        const auto second = [board] { return board->wrapper_config().reg(sim::WrapperConfig::kSecondControl) & 1; };
        // A failed ASSERT leaves only this lambda; seen then stays empty and the comparison after
        // the run fails as well.
        ASSERT_NE(ZIV_platform_set_minimum_power_state, nullptr);
        ZIV_platform_set_minimum_power_state(0);
        seen.push_back(second());
        ZIV_platform_set_minimum_power_state(2);
        seen.push_back(second());
    });
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 0}));
}

}  // namespace

namespace {

// The bring-up leaves the bus domains 11, 12, 49, 74 and 77 on, domains
// 1-3 on only while the UARTs start, and 21 and 22 off.
std::vector<std::string> g_domains;

// Appends one line such as "spi 11:2 12:2", each domain with its state, so that one comparison
// covers both the states and the order of the steps. A state starts at 0xFF, so one that was never
// filled in shows as 255.
void noteDomains(const char* when, std::initializer_list<uint32_t> domains) {
    auto get = ZIV_DEVICE_METHOD(ZIV_dev_pmgr, ZIV_PMGR_GET_POWER_STATE, ziv_pmgr_get_t);
    std::string line = when;
    for (uint32_t d : domains) {
        uint32_t state = 0xFF;
        get(ZIV_dev_pmgr, d, &state);
        line += " " + std::to_string(d) + ":" + std::to_string(state);
    }
    g_domains.push_back(line);
}

TEST_F(Hub, TheBringUpSwitchesItsPowerDomains) {
    g_domains.clear();
    run(nullptr, 0, [] {
        // The power manager is started before its methods are called.
        ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
        auto set = ZIV_DEVICE_METHOD(ZIV_dev_pmgr, ZIV_PMGR_SET_POWER_STATE, ziv_pmgr_set_t);
        // Switched on first, so that the 0 expected for both at the end shows that the bring-up
        // turned them off.
        for (uint32_t d : {21u, 22u}) set(ZIV_dev_pmgr, d, 2);  // as an earlier run left them
        // The two callbacks look in at different moments: at the first, domain 1 is still off; at
        // the second, domains 1-3 are on for the UARTs. Both lines must stand before "after".
        Qel_bringup_domains_and_serial({[] {
                                            noteDomains("spi", {11, 12, 49, 74, 1});
                                        },
                                        [] {
                                            noteDomains("uarts", {77, 1, 2, 3});
                                        }});
        noteDomains("after", {11, 12, 49, 74, 77, 1, 2, 3, 21, 22});
    });
    // State 2 is on and 0 is off.
    EXPECT_EQ(g_domains, (std::vector<std::string>{"spi 11:2 12:2 49:2 74:2 1:0", "uarts 77:2 1:2 2:2 3:2",
                                                   "after 11:2 12:2 49:2 74:2 77:2 1:0 2:0 3:0 21:0 22:0"}));
}

// The bring-up's first steps: the syslog's host ring of 64 entries (16 as
// built) and bit 13 of the power manager's control block 7.
TEST_F(Hub, TheBringUpSizesTheSyslogRingAndSetsTheControlBit) {
    // The starting values differ from the expected ones, so each result must have been read during
    // the run.
    static uint32_t entries = 0, bit13 = 0xFF, before = 0xFF;
    run(nullptr, 0, [] {
        ZIV_DEVICE_CONTROL(ZIV_dev_pmgr, ZIV_DEV_START, 0, nullptr);
        // The bit is read before the bring-up too: going from 0 to 1 shows that the bring-up sets
        // it and does not merely find it set.
        auto get = ZIV_DEVICE_METHOD(ZIV_dev_pmgr, ZIV_PMGR_GET_BIT13, ziv_pmgr_get_t);
        get(ZIV_dev_pmgr, 7, &before);
        Qel_bringup_platform();
        get(ZIV_dev_pmgr, 7, &bit13);
        entries = _ziv_syslog_device->max_remote_entries;
    });
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(bit13, 1u);
    EXPECT_EQ(entries, 64u);
}

}  // namespace
