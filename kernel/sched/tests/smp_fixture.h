// A two-CPU kernel under a two-core SoC: the kernel board wires core 1 and
// the core-cluster controls; armed with the image's entry, CPU 0's start-up
// releases CPU 1. The interleaving of the cores follows `seed`; built with
// ZIV_SMP_PARALLEL the cores run at once instead (the SoC's parallel mode),
// and `seed` means nothing.
#pragma once
#include "arch/cpu.h"
#include "testing/harness.h"

extern "C" void ziv_start_anywhere(uint64_t loader_argument);

#ifndef ZIV_SMP_PARALLEL
#define ZIV_SMP_PARALLEL 0
#endif

namespace smp_test {

constexpr bool kParallel = ZIV_SMP_PARALLEL;

inline sim::SocConfig two_cpus(uint64_t seed) {
    sim::SocConfig config;
    config.cpus = 2;
    config.interleave_seed = seed;
    config.parallel = kParallel;
    return config;
}

struct TwoCpus {
    explicit TwoCpus(uint64_t seed = 1) : h(two_cpus(seed)), cluster(*h.board().cluster()) {
        h.board().arm_secondaries(&ziv_start_anywhere);
    }
    ziv_test::KernelHarness h;
    sim::CpuCluster& cluster;
};

// On the simulated core: the CPU number (MPIDR_EL1 bits 0-7).
inline uint32_t this_cpu() { return static_cast<uint32_t>(ziv_cpu_sysreg_read(ZIV_SYSREG_MPIDR_EL1) & 0xFF); }

}  // namespace smp_test
