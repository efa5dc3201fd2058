// The display's swap path on the K45 panel: after its start-up calls the
// host model submits 300 swaps, one queued behind the shown one (the next
// goes out when the oldest completed, at a frame end, in the blanking
// before the next vsync: every frame if the firmware keeps up), or each
// alone once the one before completed, and counts the vsyncs from each
// submission to the one that began the frame showing it (1: the next; a
// frame shows what it latched at its start, the blanking lines after the
// frame before ended); the same run without the swaps gives the
// firmware's cost of the rest (scan-out frame ends included), so the busy
// time's difference per swap is a swap's cost.
// Goals (reported, never enforced): taken at the next vsync when submitted
// at least 2 ms before it; CPU per swap below 10 % of a frame. Queued
// behind another a swap is taken at the second: the first vsync after its
// submission takes the swap ahead of it, and one frame shows one swap
// (docs/display.md, the frame-done path); counted from the first vsync
// that swap left free, it is the next.
#include <regex>

#include "image_profile.h"

namespace {

constexpr unsigned kSwaps = 300;
constexpr double kGoalShare = 0.10;
constexpr const char* kRunUs = "12000000";  // 300 swaps of two frame ends each, and the start-up

// Swaps by the vsync that took them ("1:298 2:2", 1 the first counted).
struct Counts {
    unsigned at_first = 0;
    double mean = 0;
};

Counts read_counts(const std::string& counts) {
    Counts c;
    static const std::regex pair("(\\d+):(\\d+)");
    uint64_t sum = 0, n = 0;
    for (std::sregex_iterator it(counts.begin(), counts.end(), pair), end; it != end; ++it) {
        unsigned frames = std::stoul((*it)[1]), swaps = std::stoul((*it)[2]);
        if (frames == 1) c.at_first = swaps;
        sum += uint64_t(frames) * swaps;
        n += swaps;
    }
    c.mean = n ? double(sum) / double(n) : 0;
    return c;
}

struct Loop {
    bool found = false;
    unsigned swaps = 0, unshown = 0;
    uint64_t frame_ticks = 0, lead_us = 0;
    Counts from_submission, from_free;  // from the submission; from the first vsync the swap ahead left
};

// The host model's summary line of its swaps.
Loop read_loop(const std::string& output) {
    Loop l;
    std::smatch m;
    static const std::regex line(
        "swap loop: (\\d+) swaps, frame (\\d+) ticks, least lead (\\d+) us, unshown (\\d+), taken at vsync([ 0-9:]*), "
        "after the swap ahead at vsync([ 0-9:]*)");
    if (!std::regex_search(output, m, line)) return l;
    l.found = true;
    l.swaps = std::stoul(m[1]);
    l.frame_ticks = std::stoull(m[2]);
    l.lead_us = std::stoull(m[3]);
    l.unshown = std::stoul(m[4]);
    l.from_submission = read_counts(m[5]);
    l.from_free = read_counts(m[6]);
    return l;
}

// depth 2: a swap queued behind the shown one, one out each frame the
// firmware keeps up with; depth 1: each once the one before completed.
void BM_DisplaySwap(benchmark::State& state, const char* depth) {
    bench_profile::Profile swaps;
    Loop loop;
    for (auto _ : state) {
        bench_profile::Profile none = bench_profile::run("glazon", {"--host", "auto", "--run-us", kRunUs});
        bench_profile::Profile all = bench_profile::run(
            "glazon", {"--host", "auto", "--run-us", kRunUs, "--swap-loop", std::to_string(kSwaps) + "," + depth});
        loop = read_loop(all.output);
        swaps = bench_profile::minus(all, none);
        if (!swaps.ran || !loop.found || loop.swaps != kSwaps || all.output.find("FAIL") != std::string::npos) {
            state.SkipWithError("the display's swap loop did not complete");
            return;
        }
        state.SetIterationTime(swaps.wall_s > 0 ? swaps.wall_s : 1e-9);
    }
    double frame_s = swaps.seconds(loop.frame_ticks);
    double cpu_s = swaps.seconds(swaps.busy_ticks(0)) / kSwaps;
    state.counters["vsyncs_to_show"] = loop.from_submission.mean;
    state.counters["shown_at_next_vsync"] = loop.from_submission.at_first;
    // A swap queued behind another cannot take the vsync that takes that
    // other: counted from the first vsync it could take.
    state.counters["vsyncs_after_swap_ahead"] = loop.from_free.mean;
    state.counters["shown_at_first_free_vsync"] = loop.from_free.at_first;
    state.counters["ratio_vsyncs_after_swap_ahead"] = loop.from_free.mean;
    state.counters["unshown"] = loop.unshown;
    state.counters["least_lead_us"] = double(loop.lead_us);
    state.counters["goal_vsyncs"] = 1;
    state.counters["ratio_vsyncs"] = loop.from_submission.mean;
    state.counters["cpu_us_per_swap"] = cpu_s * 1e6;
    state.counters["cpu_share_of_frame"] = frame_s > 0 ? cpu_s / frame_s : 0;
    state.counters["goal_cpu_share"] = kGoalShare;
    state.counters["ratio_cpu"] = frame_s > 0 ? cpu_s / frame_s / kGoalShare : 0;
    bench_profile::print_top((std::string("display swaps, depth ") + depth).c_str(), "glazon", swaps);
}

}  // namespace

BENCHMARK_CAPTURE(BM_DisplaySwap, every_frame, "2")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DisplaySwap, after_completion, "1")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
