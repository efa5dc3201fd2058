// PM core tests: the chip table, the state driver's banks and request
// registers on the board, pm_core_init run in a thread, and the answers the
// core sends collected.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "powermgmt/config/pm_config.h"
#include "powermgmt/pstate/pm_core.h"
#include "sim/devices/zura/pstate_banks.h"
#include "testing/harness.h"

namespace pstate_test {

extern std::vector<uint64_t> g_answers;

// A type-2 request word: command, domain, bits 16-31, bits 0-15.
constexpr uint64_t request(uint32_t command, uint32_t domain, uint32_t high, uint32_t low) {
    return (uint64_t(command) << 44) | (uint64_t(domain) << 40) | (uint64_t(high) << 16) | low;
}
constexpr uint64_t answer_of(uint64_t req) {
    return (2ull << 52) | ((((req >> 44) & 0xFF) + 1) << 44) | (req & ((1ull << 44) - 1));
}

// Posts a request as the receive hook would and lets "pm_work" run it.
void post(uint64_t word, uint64_t settle_us = 20);
// Fills the chip table and clears the core's state (start_core does it).
void prepare();
// Starts the PM core (the PM initialisation's step 3) in mode `mode`.
void start_core(uint32_t mode);
uint32_t level(uint32_t domain);

class Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void run(std::function<void()> body, uint64_t us = 200000) {
        h.run_as_thread(std::move(body), us, 30);
        ASSERT_FALSE(h.halted()) << h.halt_message();
    }
    ziv_test::KernelHarness h;
    std::unique_ptr<sim::PstateModels> models;
};

}  // namespace pstate_test
