// The video encoder's firmware cost per frame: the image runs a script of
// 100 frames posted back to back (as many outstanding as the host allows)
// and the same script without them, for CIF and 1080p, HEVC and H.264; the
// difference in virtual time the core was busy, per frame, is the
// firmware's work for one frame (commands, rate control, headers, the
// stage machines), reported as a share of a 30 fps frame period beside the
// wall time per frame. Goal (reported, never enforced): below 5 % at 1080p.
#include <fstream>

#include "image_profile.h"

namespace {

constexpr int kFrames = 100;
constexpr double kFramePeriodS = 1.0 / 30;
constexpr double kGoalShare = 0.05;
constexpr const char* kRunUs = "3000000";

// The encoder blocks' model codes the frames of the host's pattern as PCM,
// at every size: the host pads them to the coded size and checks every
// answer and stream.
std::string script(bool hevc, unsigned width, unsigned height, int frames) {
    std::string codec = hevc ? "hevc" : "avc";
    std::string s = "config 4 " + codec + "\nblocks mode=1\ninit 4 " + codec + " ui32Width=" + std::to_string(width) +
                    " ui32Height=" + std::to_string(height) + " source=pattern ui32IdrPeriod=30 BFrames=0\n";
    for (int i = 0; i < frames; ++i) s += "encode 4 " + std::to_string(i) + " 5" + (hevc ? "" : " avc") + "\n";
    return s + "wait\nstop 4\n";
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every frame coded and the firmware still running; whether the host found
// every answer as expected is reported beside the figures, and a run whose
// checks are not clean gives no figure.
bench_profile::Profile run_script(const std::string& text, const std::string& name, int frames, bool* clean) {
    std::string path = bench_profile::scratch(name);
    std::ofstream(path) << text;
    bench_profile::Profile p = bench_profile::run("encovo", {"--host", "auto", "--run-us", kRunUs, "--script", path});
    std::remove(path.c_str());
    if (count(p.output, "ENCODE_DONE") != size_t(frames) || p.output.find("# halt") != std::string::npos) p.ran = false;
    *clean =
        p.output.find("WRONG") == std::string::npos && p.output.find("every answer as expected") != std::string::npos;
    return p;
}

void BM_EncoderFrame(benchmark::State& state, bool hevc, unsigned width, unsigned height) {
    bench_profile::Profile frames;
    for (auto _ : state) {
        bool clean_none = false, clean_all = false;
        bench_profile::Profile none = run_script(script(hevc, width, height, 0), "none", 0, &clean_none);
        bench_profile::Profile all = run_script(script(hevc, width, height, kFrames), "frames", kFrames, &clean_all);
        state.counters["host_checks_clean"] = clean_none && clean_all;
        frames = bench_profile::minus(all, none);
        if (!frames.ran) {
            state.SkipWithError("the encoder's scenario did not complete");
            return;
        }
        if (!clean_none || !clean_all) {
            state.SkipWithError("the host model's checks are not clean");
            return;
        }
        state.SetIterationTime(frames.wall_s > 0 ? frames.wall_s : 1e-9);
    }
    // Both cores run firmware threads; the goal is for their sum.
    double cpu_s = 0;
    for (unsigned c = 0; c < frames.cpus.size(); ++c) {
        double s = frames.seconds(frames.busy_ticks(c)) / kFrames;
        state.counters["cpu" + std::to_string(c) + "_us_per_frame"] = s * 1e6;
        cpu_s += s;
    }
    state.counters["fw_us_per_frame"] = cpu_s * 1e6;
    state.counters["share_of_30fps"] = cpu_s / kFramePeriodS;
    state.counters["goal"] = kGoalShare;
    state.counters["ratio_to_goal"] = cpu_s / kFramePeriodS / kGoalShare;
    state.counters["wall_ms_per_frame"] = frames.wall_s * 1e3 / kFrames;
    std::string what =
        std::string(hevc ? "HEVC " : "H.264 ") + std::to_string(width) + "x" + std::to_string(height) + " frames";
    bench_profile::print_top(what.c_str(), "encovo", frames);
}

}  // namespace

BENCHMARK_CAPTURE(BM_EncoderFrame, hevc_cif, true, 352, 288)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncoderFrame, avc_cif, false, 352, 288)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncoderFrame, hevc_1080p, true, 1920, 1080)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncoderFrame, avc_1080p, false, 1920, 1080)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
