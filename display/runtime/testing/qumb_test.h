// Host-side fixture of the display runtime's tests: boots the kernel test
// copy, runs a body as a thread on the simulated core and captures the
// kernel log lines the body writes ("<level> <text>").
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/harness.h"

namespace qumb_test {

extern std::vector<std::string> g_lines;

// On the core: log lines go to g_lines from now on.
void capture_log();
// Captured lines containing `needle`.
std::vector<std::string> lines_with(const std::string& needle);

class QumbTest : public ::testing::Test {
protected:
    void SetUp() override { g_lines.clear(); }
    // The body runs as a thread of priority 30 with the log captured.
    void run(std::function<void()> body, uint64_t us = 0) {
        h.run_as_thread(
            [body] {
                capture_log();
                body();
            },
            us, 30);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    // The same, for bodies that stop the core: the halt message.
    std::string run_to_halt(std::function<void()> body, uint64_t us = 0) {
        h.run_as_thread(
            [body] {
                capture_log();
                body();
            },
            us, 30);
        EXPECT_TRUE(h.halted());
        return h.halt_message();
    }
    ziv_test::KernelHarness h;
};

}  // namespace qumb_test
