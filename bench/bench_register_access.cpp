// Host time of one register access through the CPU port on the simulated
// core: a read (its time step, the translation, the bus, the device) and a
// write (settling the count first), against a device that only keeps a
// word. A timer event 40 us ahead, re-armed as it fires, stands for the
// models' events, so the count is armed short as in an image's run. The
// figure is the port's and the SoC's own cost per access, which an image
// that talks to its registers a million times a second (Zura's SPMI
// queues) pays on every one. Reported, never enforced.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "arch/cpu.h"
#include "sim/soc.h"

namespace {

constexpr uint64_t kBase = 0x2'3000'0000;
constexpr uint64_t kEventTicks = 960;  // 40 us at 24 MHz
constexpr uint64_t kAccessesPerRun = 1'000'000;

class Word : public sim::MmioDevice {
public:
    uint64_t read(uint64_t, unsigned) override { return value_; }
    void write(uint64_t, unsigned, uint64_t value) override { value_ = value; }

private:
    uint64_t value_ = 1;
};

struct Rig {
    sim::Soc soc;
    Word word;
    uint64_t accesses = 0;
    bool write = false;
    std::chrono::steady_clock::time_point start, end;

    Rig() {
        soc.bus().map(kBase, 0x1000, &word);
        rearm();
    }
    void rearm() {
        soc.clock().schedule_after(kEventTicks, [this] { rearm(); });
    }
    // On the core: a fixed number of accesses, timed, then the core waits.
    void body() {
        start = std::chrono::steady_clock::now();
        uint32_t sum = 0;
        for (uint64_t i = 0; i < kAccessesPerRun; ++i) {
            if (write) ziv_cpu_mmio_write32(kBase + 8, static_cast<uint32_t>(i));
            else sum += ziv_cpu_mmio_read32(kBase + 4);
        }
        end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sum);
        accesses = kAccessesPerRun;
        for (;;) ziv_cpu_wfi();
    }
};

void measure(benchmark::State& state, bool write) {
    double seconds = 0;
    uint64_t accesses = 0;
    for (auto _ : state) {
        Rig rig;
        rig.write = write;
        rig.soc.start_cpu(0, [&rig] { rig.body(); });
        // Reads step the clock one tick each: this run's end lies past them.
        rig.soc.run_for(2 * kAccessesPerRun);
        if (rig.accesses != kAccessesPerRun) {
            state.SkipWithError("the core did not finish its accesses");
            return;
        }
        double s = std::chrono::duration<double>(rig.end - rig.start).count();
        state.SetIterationTime(s);
        seconds += s;
        accesses += rig.accesses;
    }
    state.counters["ns_per_access"] = accesses ? seconds * 1e9 / static_cast<double>(accesses) : 0;
}

void BM_RegisterRead(benchmark::State& state) { measure(state, false); }
void BM_RegisterWrite(benchmark::State& state) { measure(state, true); }

}  // namespace

BENCHMARK(BM_RegisterRead)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterWrite)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
