// The always-on hub's load: Wakrel's steady scene (accelerometer and
// gyroscope at 800 Hz, compass, barometer, the motion service on its own
// clients and the voice trigger listening to the board's microphones) run to two
// ends 10 virtual seconds apart; the difference is 10 s of that load alone:
// the always-on CPU's busy share and how often it went to sleep. Goal
// (reported, never enforced): busy below 30 %.
#include "image_profile.h"

namespace {

constexpr double kGoalShare = 0.30;
constexpr uint64_t kShortUs = 3000000, kLongUs = 13000000;  // both inside the hold
constexpr const char* kHoldUs = "60000000";

bench_profile::Profile run_to(uint64_t us) {
    bench_profile::Profile p =
        bench_profile::run("wakrel", {"--host", "auto", "--hub-load", kHoldUs, "--run-us", std::to_string(us)});
    if (p.output.find("load: running") == std::string::npos || p.output.find("check failed") != std::string::npos)
        p.ran = false;
    return p;
}

void BM_HubLoad(benchmark::State& state) {
    bench_profile::Profile load;
    for (auto _ : state) {
        load = bench_profile::minus(run_to(kLongUs), run_to(kShortUs));
        if (!load.ran || load.ticks == 0) {
            state.SkipWithError("the hub's load scene did not run");
            return;
        }
        state.SetIterationTime(load.wall_s > 0 ? load.wall_s : 1e-9);
    }
    double span_s = load.seconds(load.ticks);
    double busy = double(load.busy_ticks(0)) / double(load.ticks);
    state.counters["virtual_s"] = span_s;
    state.counters["busy_share"] = busy;
    state.counters["goal"] = kGoalShare;
    state.counters["ratio_to_goal"] = busy / kGoalShare;
    state.counters["sleeps"] = double(load.cpus[0].sleeps);
    state.counters["sleeps_per_s"] = double(load.cpus[0].sleeps) / span_s;
    state.counters["times_real_time"] = load.wall_s > 0 ? span_s / load.wall_s : 0;
    bench_profile::print_top("hub load", "wakrel", load);
}

}  // namespace

BENCHMARK(BM_HubLoad)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
