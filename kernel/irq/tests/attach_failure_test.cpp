// A failed attach: the debug builds stop on it (an image's own wiring
// fault), the release builds answer the controller's status so that the
// caller's error path runs. Built on a debug and a release kernel copy.
#include <gtest/gtest.h>

#include <string>

#include "sched/tests/smp_fixture.h"
#include "ziv/config.h"
#include "ziv/interrupts.h"

namespace {

ziv_status_t s_status;

void handler(void*) {}

sim::SocConfig cores() {
    sim::SocConfig config;
    config.cpus = ZIV_CONFIG_NUM_CPUS;
    return config;
}

TEST(AttachFailure, StopsOnlyInDebugBuilds) {
    ziv_test::KernelHarness h(cores());
    if (ZIV_CONFIG_NUM_CPUS > 1) h.board().arm_secondaries(&ziv_start_anywhere);
    s_status = ZIV_ST_OK;
    h.run_as_thread(
        [] {
            s_status = ZIV_interrupt_attach(0x00000000u, handler, nullptr);  // kind 0: no such line
        },
        1000);
#if ZIV_CONFIG_DEBUG
    ASSERT_TRUE(h.halted());
    EXPECT_NE(h.halt_message().find("status == ZIV_ST_OK"), std::string::npos) << h.halt_message();
#else
    EXPECT_FALSE(h.halted()) << h.halt_message();
    EXPECT_EQ(s_status, ZIV_ST_INVALID_PARAMETER);
#endif
}

}  // namespace
