// How fast virtual time passes: virtual seconds per wall second of an image
// executable run under its host model (`--host auto`), against the wall
// clock as the reference, in one run.
//
// Idle: Vorio, which after its handshake waits for the host: one long run,
// start-up and the process included (time jumps from event to event, so
// the run's length barely shows). Steady state: Zura, whose host and agents
// keep it busy, and the camera streaming its sensor to the host (Kaltro's
// channel session, 25 fps), each measured as the difference of a long and a
// short run inside the steady state, so start-up falls out. Goals (reported,
// never enforced): idle at least 1,000 times real time, the streaming camera
// at least 10 times. Zura's figure has none: with virtual time fixed, the
// simulated register path its steady state runs on bounds it near 140
// times (docs/performance.md).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "camera_stream.h"
#include "image_profile.h"

extern char** environ;

namespace {

// The options of a run of `run_us` (`--host auto --run-us US` unless given).
using Options = std::vector<std::string> (*)(uint64_t run_us);

std::vector<std::string> host_auto(uint64_t run_us) { return {"--host", "auto", "--run-us", std::to_string(run_us)}; }

struct Cost {
    double wall_s = -1, cpu_s = 0;
};

// Wall and CPU seconds of one run of the image; wall negative when it could
// not run or did not run to its end.
Cost run_image(const char* image, uint64_t run_us, Options options) {
    std::string path = std::string(ZIV_IMAGE_DIR) + "/" + image;
    std::vector<std::string> words = options(run_us);
    std::vector<char*> argv{path.data()};
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1 /* O_WRONLY */, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return {};
    int status = 0;
    rusage used{};
    if (wait4(pid, &status, 0, &used) != pid || !bench_profile::ran_to_its_end(status)) return {};
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            bench_profile::cpu_seconds(used)};
}

// Virtual seconds per wall second between a short and a long run; a goal
// of 0 is none.
void measure(benchmark::State& state, const char* image, uint64_t short_us, uint64_t long_us, double goal,
             Options options = host_auto) {
    // Each pair's difference; the figures are their median, which a load
    // spike in one pair does not move.
    std::vector<double> walls, cpus;
    for (auto _ : state) {
        const Cost a = short_us ? run_image(image, short_us, options) : Cost{0, 0},
                   b = run_image(image, long_us, options);
        if (a.wall_s < 0 || b.wall_s < 0) {
            state.SkipWithError("the image did not run to its end");
            return;
        }
        walls.push_back(b.wall_s - a.wall_s);
        cpus.push_back(b.cpu_s - a.cpu_s);
        state.SetIterationTime(b.wall_s - a.wall_s > 0 ? b.wall_s - a.wall_s : 1e-9);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
    };
    double wall = median(walls), cpu = median(cpus);
    double virtual_s = static_cast<double>(long_us - short_us) / 1e6;
    state.counters["virtual_s"] = virtual_s;
    state.counters["wall_s"] = wall;
    state.counters["times_real_time"] = wall > 0 ? virtual_s / wall : 0;
    // On one host core's time: what a machine shared with other work moves least.
    state.counters["cpu_s"] = cpu;
    state.counters["times_real_time_cpu"] = cpu > 0 ? virtual_s / cpu : 0;
    if (goal > 0) state.counters["goal"] = goal;
}

void BM_IdleImageVorio(benchmark::State& state) { measure(state, "vorio", 0, 10000000000ull, 1000); }
void BM_SteadyStateZura(benchmark::State& state) { measure(state, "zura", 1000000, 11000000, 0); }

// The stream's 110 frames run from 0.3 s to 4.7 s: both ends fall inside it.
std::string stream_file() {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/ziv-bench-" + std::to_string(getpid()) + "-stream";
}
std::vector<std::string> streaming(uint64_t run_us) { return camera_stream::args(stream_file(), run_us); }

void BM_StreamingCameraZizazoz(benchmark::State& state) {
    if (!camera_stream::write_requests(stream_file(), 110)) {
        state.SkipWithError("no room for the stream's requests");
        return;
    }
    measure(state, camera_stream::kImage, 1000000, 4500000, 10, streaming);
    std::remove(stream_file().c_str());
}

}  // namespace

BENCHMARK(BM_IdleImageVorio)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteadyStateZura)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamingCameraZizazoz)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
