// Shared by the tests of the wrapper's chip devices: a fixture that boots
// one body as a thread on the simulated core, a host-side log the body and
// its handlers append to, and the board the models sit on.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/harness.h"

namespace chip_test {

inline std::vector<std::string> g_log;
inline void note(const std::string& line) { g_log.push_back(line); }

// The board of the harness that runs, for firmware-side code (bodies and
// handlers) that drives or reads the models.
inline sim::KernelBoard* g_board = nullptr;
inline sim::KernelBoard& board() { return *g_board; }

class Fixture : public ::testing::Test {
protected:
    explicit Fixture(const sim::SocConfig& config = {}) : h(config) {}
    void SetUp() override {
        g_log.clear();
        g_board = &h.board();
    }
    void TearDown() override { g_board = nullptr; }

    // Runs `body` as thread "init" (priority 30) until the core idles, or
    // for `us` microseconds of virtual time.
    void boot_body(std::function<void()> body, uint64_t us) { h.run_as_thread(body, us, 30); }
    void run(std::function<void()> body, uint64_t us = 0) {
        boot_body(std::move(body), us);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    // Runs a body that must stop the system; answers the stop message.
    std::string run_to_stop(std::function<void()> body, uint64_t us = 0) {
        boot_body(std::move(body), us);
        EXPECT_TRUE(h.halted());
        return h.halt_message();
    }

    ziv_test::KernelHarness h;
};

}  // namespace chip_test
