// A framework build's kernel copy booted on a two-core SoC (the cores
// interleaved by `seed`); the test body runs as a thread on core 0.
#pragma once
#include <gtest/gtest.h>

#include <functional>

#include "arch/cpu.h"
#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "testing/harness.h"

extern "C" void ziv_start_anywhere(uint64_t loader_argument);

namespace fwtest {

inline sim::SocConfig twoCpus(uint64_t seed) {
    sim::SocConfig config;
    config.cpus = 2;
    config.interleave_seed = seed;
    return config;
}

struct Framework {
    explicit Framework(uint64_t seed = 1) : h(twoCpus(seed)) { h.board().arm_secondaries(&ziv_start_anywhere); }
    // Runs `body` on the core (as thread "init" at priority 30) for `us`
    // microseconds of virtual time (timers fire meanwhile); a halt, also one
    // after the body (teardown, a late task), fails the test.
    void run(std::function<void()> body, uint64_t us = 100000) {
        runMayHalt(std::move(body), us);
        if (h.halted()) ADD_FAILURE() << "firmware halted: " << h.halt_message();
    }
    // The same for a body that is meant to stop the firmware.
    // The host-shared region is the local one unless a body sets another
    // (set on the core: the boot clears the firmware's zero-fill).
    void runMayHalt(std::function<void()> body, uint64_t us = 100000) {
        h.run_as_thread(
            [body = std::move(body)] {
                RuzSharedRegionSet(ruzhost::kLocalSharedBase, ruzhost::kLocalSharedSize);
                body();
            },
            us);
    }
    ziv_test::KernelHarness h;
};

inline uint32_t thisCpu() { return static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF); }

}  // namespace fwtest
