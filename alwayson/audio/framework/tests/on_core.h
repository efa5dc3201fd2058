// A test whose body runs on the simulated core (the framework's locks and
// log lines need the kernel); expectations are checked as it runs.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "testing/harness.h"

namespace audio_test {

class OnCore : public ::testing::Test {
protected:
    ziv_test::KernelHarness h;
    void run(std::function<void()> body, uint64_t us = 10000) {
        h.run_as_thread(body, us);
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
};

}  // namespace audio_test
