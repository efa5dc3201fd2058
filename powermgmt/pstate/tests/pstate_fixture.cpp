/*
 * Gives a test a core in a known state. SetUp() puts the state driver's models on the board;
 * prepare(), called from the test's thread, zeroes the core, refills the chip table and points the
 * send hook at g_answers. start_core() builds on it to start the core and enter a mode, after
 * which post() hands over request words and waits for the core to run them.
 */
#include "powermgmt/pstate/tests/pstate_fixture.h"

#include <cstring>

#include "powermgmt/core/zura.h"
#include "powermgmt/props/directory.h"
#include "powermgmt/pstate/commands.h"
#include "powermgmt/pstate/names_block.h"
#include "powermgmt/pstate/pm_ktr.h"
#include "powermgmt/pstate/pstate.h"
#include "powermgmt/pstate/requests.h"
#include "ziv/thread.h"

namespace pstate_test {

std::vector<uint64_t> g_answers;

void post(uint64_t word, uint64_t settle_us) {
    EXPECT_EQ(pm_perf_request_post(word), 0u);
    ZIV_scheduler_pause(settle_us);
}

// Firmware globals are restored as linked when the image boots, so the
// set-up runs on the core.
void prepare() {
    memset(&pm_core, 0, sizeof(pm_core));
    pm_props_reset();
    pm_names_reset();
    pm_requests_reset();
    pm_config = {};
    zura_patch.smsk = zura_patch.cmsk = 0xFFFFFFFF;
    pm_chip_fill_pstate(pm_config);
    pm_core_cfg()->sampling_period_us = 0;  // the counter blocks' models are not on this board
    pm_send_sink = [](uint64_t word) { g_answers.push_back(word); };
}

void start_core(uint32_t mode) {
    prepare();
    pm_core_init();
    if (mode) post(request(2, 0, mode, 0), 200);
    // Answers from start-up and the mode request are dropped, so a test sees only its own.
    g_answers.clear();
}

uint32_t level(uint32_t domain) { return pm_level_of(pm_core.current, domain); }

void Fixture::SetUp() {
    g_answers.clear();
    auto& board = h.board();
    models = std::make_unique<sim::PstateModels>(board.soc().clock(), board.soc().bus(),
                                                 [&board](unsigned n, bool level) { board.intc().set_line(n, level); });
}

void Fixture::TearDown() { pm_send_sink = nullptr; }

}  // namespace pstate_test
