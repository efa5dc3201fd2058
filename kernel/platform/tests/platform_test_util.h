// Shared by the platform tests: a host-side log that firmware code appends
// to, a software-triggered interrupt line, and a fixture that boots one body.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dev/intc.h"
#include "testing/harness.h"
#include "ziv/interrupts.h"

namespace platform_test {

inline std::vector<std::string> g_log;

inline void note(const std::string& line) { g_log.push_back(line); }

using ziv_test::hex;

inline std::string irq_state() { return ZIV_are_interrupts_enabled() ? "enabled" : "masked"; }

// An external line that nothing else in the test image uses.
constexpr uint32_t kTestLine = ZIV_INTC_ID(ZIV_INTC_KIND_EXTERNAL, 40);

// The controller triggers only lines configured to clear their pending bit
// before the handler runs.
inline void attach_test_line(ziv_interrupt_handler_t handler) {
    ZIV_DEVICE_METHOD(ZIV_dev_wrapper_icu, ZIV_INTC_CONFIGURE, ziv_intc_configure_t)
    (ZIV_dev_wrapper_icu, kTestLine, ZIV_INTC_OPT_CLEAR_BEFORE_HANDLING);
    ZIV_interrupt_attach(kTestLine, handler, nullptr);
    ZIV_interrupt_enable(kTestLine);
}

// Pends the line; it is taken at the next delivery point with IRQs unmasked.
inline void raise_test_line() {
    ZIV_DEVICE_METHOD(ZIV_dev_wrapper_icu, ZIV_INTC_RAISE, ziv_intc_raise_t)(ZIV_dev_wrapper_icu, kTestLine);
}

class Fixture : public ::testing::Test {
protected:
    explicit Fixture(const sim::SocConfig& config = {}) : h(config) {}
    void SetUp() override { g_log.clear(); }
    void run(std::function<void()> body, uint64_t us = 0) {
        h.boot(std::move(body));
        if (us) h.run_for(us);
        else h.run_until_idle();
        EXPECT_FALSE(h.halted()) << h.halt_message();
    }
    // Runs a body that must stop the system; answers the stop message.
    std::string run_to_stop(std::function<void()> body, uint64_t us = 0) {
        h.boot(std::move(body));
        if (us) h.run_for(us);
        else h.run_until_idle();
        EXPECT_TRUE(h.halted());
        return h.halt_message();
    }
    ziv_test::KernelHarness h;
};

}  // namespace platform_test
