// A kernel context switch against the bare stack switch underneath it.
//
// Kernel: two threads of equal priority ping-pong over two semaphores inside
// the kernel test image, booted once under the simulated SoC. Each round trip
// is two switches (each thread blocks in its wait and the other resumes);
// the firmware times fixed batches of round trips with the host thread's CPU
// clock (a shared machine's load then only shows as cache misses), and the
// benchmark reports the host CPU time per switch, the wall time beside it.
//
// Host: two host stacks switched with the same assembly the simulated core
// uses for kernel threads (sim::context_switch), timed the same way in the
// same run. The kernel benchmark reports the ratio of the two sides' median
// batches as a counter; the goal is at most 5x, reported, never enforced. It also reports how many
// blocks of firmware code one switch is charged (the hook's calls, and the
// switch path's fixed cost per exception), boot included in the average.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "sim/core/host_context.h"
#include "testing/harness.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace {

constexpr uint64_t kRoundTripsPerBatch = 20000;
constexpr uint64_t kSwitchesPerBatch = 2 * kRoundTripsPerBatch;
constexpr int kBatches = 10;  // after one warm-up batch
constexpr uint32_t kPriority = 30;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The calling host thread's CPU time: in the SoC's sequential mode, which
// this bench runs, the cores run on the host thread that drives the SoC.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <size_t N>
double median(std::array<double, N> values) {
    std::sort(values.begin(), values.end());
    return N % 2 ? values[N / 2] : (values[N / 2 - 1] + values[N / 2]) / 2;
}

// CPU and wall seconds of one call of `batch`.
struct BatchTime {
    double cpu, wall;
};
template <typename Batch>
BatchTime time_batch(Batch batch) {
    auto wall_start = std::chrono::steady_clock::now();
    double cpu_start = thread_cpu_seconds();
    batch();
    return {thread_cpu_seconds() - cpu_start, seconds_since(wall_start)};
}

// ---- kernel threads -------------------------------------------------------

// Shared with the firmware: semaphores it waits on, batch times it writes.
struct PingPong {
    _ziv_semaphore ping, pong;
    std::array<BatchTime, kBatches> batch_seconds;
    int batches_done;
    double blocks_per_switch;
};
PingPong g_kernel;

void pong_thread(void*) {
    for (;;) {
        ZIV_semaphore_wait(&g_kernel.ping);
        ZIV_semaphore_signal(&g_kernel.pong);
    }
}

void ping_batch() {
    for (uint64_t i = 0; i < kRoundTripsPerBatch; ++i) {
        ZIV_semaphore_signal(&g_kernel.ping);
        ZIV_semaphore_wait(&g_kernel.pong);
    }
}

// Boots the kernel and runs every batch, once per process; answers false
// when the firmware stopped or did not finish.
bool run_kernel_ping_pong() {
    static int outcome = -1;
    if (outcome >= 0) return outcome == 1;
    g_kernel = {};
    sim::SocConfig config;
    config.busy_limit_us = 1000000000;  // virtual time only moves on register reads
    ziv_test::KernelHarness h(config);
    h.boot([] {
        ziv_test::become_thread("ping", kPriority);
        ZIV_semaphore_init(&g_kernel.ping);
        ZIV_semaphore_init(&g_kernel.pong);
        ZIV_thread_create("pong", pong_thread, nullptr, nullptr, 4096, kPriority);
        ping_batch();  // warm-up
        for (BatchTime& seconds : g_kernel.batch_seconds) {
            seconds = time_batch(ping_batch);
            g_kernel.batches_done++;
        }
        ziv_test::park();
    });
    h.run_until_idle();
    if (h.halted()) fprintf(stderr, "kernel stopped: %s\n", h.halt_message().c_str());
    // The hook's blocks and the switch path's fixed charges.
    g_kernel.blocks_per_switch =
        static_cast<double>(h.soc().cpu(0).exec_blocks) / static_cast<double>((kBatches + 1) * kSwitchesPerBatch);
    outcome = !h.halted() && g_kernel.batches_done == kBatches;
    return outcome == 1;
}

// ---- bare host stacks -----------------------------------------------------

sim::HostContext g_host_main, g_host_peer;

[[noreturn]] void peer_entry(uint64_t, uint64_t) {
    sim::context_entered();
    for (;;) sim::context_switch(&g_host_peer, &g_host_main);
}

// Seconds per switch over one batch of the same size as the kernel's.
BatchTime host_switch_seconds() {
    static bool created = false;
    if (!created) {
        sim::context_adopt_current_thread(&g_host_main);
        sim::context_create(&g_host_peer, 64 * 1024, peer_entry, 0, 0);
        created = true;
    }
    for (uint64_t i = 0; i < kRoundTripsPerBatch; ++i) sim::context_switch(&g_host_main, &g_host_peer);  // warm-up
    BatchTime t = time_batch([] {
        for (uint64_t i = 0; i < kRoundTripsPerBatch; ++i) sim::context_switch(&g_host_main, &g_host_peer);
    });
    return {t.cpu / kSwitchesPerBatch, t.wall / kSwitchesPerBatch};
}

void BM_HostStackSwitch(benchmark::State& state) {
    double wall_total = 0;
    int batches = 0;
    for (auto _ : state) {
        BatchTime t = host_switch_seconds();
        wall_total += t.wall;
        ++batches;
        state.SetIterationTime(t.cpu);
    }
    state.counters["wall_ns_per_switch"] = wall_total / batches * 1e9;
}

// One iteration per kernel batch; the reported time is per switch.
void BM_KernelSemaphorePingPong(benchmark::State& state) {
    if (!run_kernel_ping_pong()) {
        state.SkipWithError("the kernel ping-pong did not complete");
        return;
    }
    // Medians of the batches on both sides: a batch the machine's load
    // disturbed moves neither.
    std::array<double, kBatches> host_batches{}, kernel_batches{};
    for (double& seconds : host_batches) seconds = host_switch_seconds().cpu;
    double wall_total = 0;
    int batch = 0;
    for (auto _ : state) {
        const BatchTime& t = g_kernel.batch_seconds[batch % kBatches];
        double per_switch = t.cpu / kSwitchesPerBatch;
        kernel_batches[batch % kBatches] = per_switch;
        wall_total += t.wall / kSwitchesPerBatch;
        state.SetIterationTime(per_switch);
        ++batch;
    }
    double host = median(host_batches);
    double kernel = median(kernel_batches);
    state.counters["kernel_ns_per_switch"] = kernel * 1e9;
    state.counters["kernel_wall_ns_per_switch"] = wall_total / batch * 1e9;
    state.counters["host_ns_per_switch"] = host * 1e9;
    state.counters["ratio_to_host_switch"] = kernel / host;
    state.counters["charged_blocks_per_switch"] = g_kernel.blocks_per_switch;
    state.counters["goal_ratio"] = 5;
}

}  // namespace

BENCHMARK(BM_HostStackSwitch)->UseManualTime()->Iterations(kBatches)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_KernelSemaphorePingPong)->UseManualTime()->Iterations(kBatches)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
