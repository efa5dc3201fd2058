// The camera's firmware cost per frame: a channel session streams a sensor
// through statistics, AE/AWB, block setup, the engine job and the sink into
// two-plane pictures the host lends, in two modes: Kaltro's simulated sensor
// (640 x 480 at 25 fps), 10 frames and 110, and the largest mode the sensor
// drivers stream, K71x's rear IMX405 (4224 x 3176 at 60 fps), 7 frames and
// 17; with pictures of every frame new, Kaltro's sensor at 1920 x 1080 before
// a moving texture, 10 frames and 40; and the IMX603's 4224 x 6048 at
// 60 fps, 7 frames and 17; the difference of the two runs is the steady
// stream, its host time the median of several pairs. The large modes' shorter
// run is long enough that every raw buffer has been written once, so the
// difference holds no first-touch page faults of a buffer the shorter run
// never reached (a long stream pays those once). Reported: each
// core's busy time per frame as a share of the frame period, what each
// firmware thread, handler kind and the switch path cost on each core (the
// SoC's execution profile: charged blocks and read steps), the latency from
// a frame's end of exposure to its "BUF_T2H" hand-over, and the wall time
// per simulated second. Goals (reported, never enforced): busy below 25 %
// of the frame period on each core, hand-over within 2 frame periods,
// simulation at least as fast as real time.
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "camera_stream.h"
#include "image_profile.h"

namespace {

constexpr double kGoalBusyShare = 0.25, kGoalLatencyPeriods = 2, kGoalWallPerSimS = 1;

// One streaming session: its image arguments, its two runs' frame counts,
// and the host lines that give a frame's start (with what turns it into the
// end of its exposure) and its hand-over.
struct Mode {
    const char* name;
    int short_frames, frames;
    uint64_t run_us;  // past the longer stream's end
    bool (*write)(const std::string&, int);
    std::vector<std::string> (*args)(const std::string&, uint64_t);
    const char* frame_key;     // "...frame N" at the frame's start
    double exposure_after_us;  // from the frame's line to its last line's end; 0: its height x line
    const char* handed_key;    // "...frame N" of a delivered picture
    bool in_delivery;          // the hand-over line must follow a delivery line
    size_t missing;            // frames of the longer run that may not reach the host
};

const Mode kKaltro{"Kaltro 640 x 480 at 25 fps",
                   10,
                   110,
                   5000000,
                   camera_stream::write_requests,
                   camera_stream::args,
                   "host: sensor: frame ",
                   0,
                   "host: raw buffer: frame ",
                   true,
                   2};
const Mode kRear{"K71x rear 4224 x 3176 at 60 fps",
                 7,
                 17,
                 1500000,
                 camera_stream::rear::write_requests,
                 camera_stream::rear::args,
                 "host: IMX405: frame ",
                 camera_stream::rear::kHeight* camera_stream::rear::kLineUs,
                 "host: rear picture: frame ",
                 false,
                 2};

const Mode kHd{"Kaltro 1920 x 1080 at 25 fps, a moving texture",
               10,
               40,
               3000000,
               camera_stream::hd::write_requests,
               camera_stream::hd::args,
               "host: sensor: frame ",
               0,
               "host: raw buffer: frame ",
               true,
               2};
const Mode kWide{"Y6x wide IMX603 4224 x 6048 at 60 fps",
                 7,
                 17,
                 1500000,
                 camera_stream::wide::write_requests,
                 camera_stream::wide::args,
                 "host: IMX603: frame ",
                 camera_stream::wide::kHeight* camera_stream::wide::kLineUs,
                 "frame counter ",
                 true,
                 2};

// "[   442268 us] host: ..." -> microseconds, or -1.
double line_us(const std::string& line) {
    if (line.empty() || line[0] != '[') return -1;
    return std::strtod(line.c_str() + 1, nullptr);
}

// A number after `key` in `line`, or -1.
double after(const std::string& line, const std::string& key) {
    size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + key.size(), nullptr);
}

struct Stream {
    std::map<int, double> exposure_end_us, handed_over_us;  // by sensor frame
    double frame_period_us = 0;
};

Stream read_stream(const Mode& m, const std::string& output) {
    Stream s;
    std::istringstream lines(output);
    bool delivery = false;
    double first_us = -1, last_us = -1;
    int first = -1, last = -1;
    for (std::string line; std::getline(lines, line);) {
        double t = line_us(line);
        if (line.find(m.frame_key) != std::string::npos &&
            (m.exposure_after_us > 0 || line.find(" x ") != std::string::npos)) {
            int n = static_cast<int>(after(line, m.frame_key));
            s.exposure_end_us[n] =
                t + (m.exposure_after_us > 0 ? m.exposure_after_us : after(line, " x ") * camera_stream::kLineUs);
            if (first < 0) first = n, first_us = t;
            last = n, last_us = t;
        } else if (line.find("host: BUF_T2H delivery") != std::string::npos) {
            delivery = true;
        } else if (line.find("host: BUF_T2H return") != std::string::npos) {
            delivery = false;
        } else if ((delivery || !m.in_delivery) && line.find(m.handed_key) != std::string::npos) {
            s.handed_over_us.emplace(static_cast<int>(after(line, m.handed_key)), t);
            delivery = false;
        }
    }
    if (last > first) s.frame_period_us = (last_us - first_us) / (last - first);
    return s;
}

bench_profile::Profile run_stream(const Mode& m, int frames, Stream* stream) {
    std::string path = bench_profile::scratch("requests");
    m.write(path, frames);
    bench_profile::Profile p = bench_profile::run(camera_stream::kImage, m.args(path, m.run_us));
    std::remove(path.c_str());
    *stream = read_stream(m, p.output);
    // Every frame but the first ones (dropped while the flow is set up, or
    // still in flight at the stop) reaches the host, every answer as expected.
    if (p.output.find("every answer as expected") == std::string::npos ||
        p.output.find("# halt") != std::string::npos || stream->handed_over_us.size() + m.missing < size_t(frames))
        p.ran = false;
    return p;
}

// What each thread, handler kind and the switch path cost per frame on
// each core, largest first, and what of each core's busy time ran no
// charged code (the cores take turns, so a core that could run stands while
// the other one does), so each core's rows add up to its busy time. Answers
// each core's charged rows' sum.
std::vector<double> print_payers(const bench_profile::Profile& frames, double period_us, int count) {
    auto us = [&](double ticks) { return ticks / static_cast<double>(frames.timer_hz) * 1e6 / count; };
    std::vector<std::tuple<double, unsigned, std::string>> rows;
    std::vector<double> charged(frames.cpus.size());
    for (auto& [who, c] : frames.charged) {
        double t = us(frames.ticks_of(c));
        if (who.second < charged.size()) charged[who.second] += t;
        if (t != 0) rows.push_back({t, who.second, who.first});
    }
    for (unsigned c = 0; c < charged.size(); ++c) {
        double standing = us(static_cast<double>(frames.cpus[c].turn_wait_ticks));
        rows.push_back({standing, c, "(runnable, the other core's turn)"});
        rows.push_back({us(static_cast<double>(frames.busy_ticks(c))) - charged[c] - standing, c, "(busy otherwise)"});
    }
    std::sort(rows.rbegin(), rows.rend());
    std::printf("camera per frame by thread and core (the SoC's execution profile):\n");
    for (auto& [t, cpu, who] : rows)
        std::printf("  core %u  %-40s %8.1f us  %5.2f %% of the frame period\n", cpu, who.c_str(), t,
                    100 * t / period_us);
    return charged;
}

// The middle of the values (the mean of the two middle ones).
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

void camera_frames(benchmark::State& state, const Mode& m) {
    const int steady = m.frames - m.short_frames;
    bench_profile::Profile frames;
    Stream shorter, longer;
    // The host's time of each pair of runs: a loaded machine moves one pair
    // by more than the steady frames cost, so the figures are the pairs'
    // median (the firmware's figures are the same in every pair).
    std::vector<double> walls, cpus;
    for (auto _ : state) {
        bench_profile::Profile a = run_stream(m, m.short_frames, &shorter), b = run_stream(m, m.frames, &longer);
        frames = bench_profile::minus(b, a);
        if (!frames.ran || longer.frame_period_us <= 0) {
            state.SkipWithError("the camera's stream did not complete");
            return;
        }
        walls.push_back(frames.wall_s);
        cpus.push_back(frames.cpu_s);
        state.SetIterationTime(frames.wall_s > 0 ? frames.wall_s : 1e-9);
    }
    frames.wall_s = median(walls);
    frames.cpu_s = median(cpus);
    const double period_us = longer.frame_period_us;
    state.counters["frame_period_us"] = period_us;
    double worst = 0, total_us = 0;
    for (unsigned c = 0; c < frames.cpus.size(); ++c) {
        double us = frames.seconds(frames.busy_ticks(c)) * 1e6 / steady;
        state.counters["cpu" + std::to_string(c) + "_us_per_frame"] = us;
        state.counters["cpu" + std::to_string(c) + "_share"] = us / period_us;
        worst = std::max(worst, us / period_us);
        total_us += us;
    }
    state.counters["fw_us_per_frame"] = total_us;
    state.counters["busy_goal"] = kGoalBusyShare;
    state.counters["ratio_busy_to_goal"] = worst / kGoalBusyShare;
    // Hand-over of the steady frames: those past the shorter run's.
    double sum = 0, most = 0;
    int n = 0;
    for (auto& [frame, at] : longer.handed_over_us) {
        auto end = longer.exposure_end_us.find(frame);
        if (frame < m.short_frames || end == longer.exposure_end_us.end()) continue;
        sum += at - end->second;
        most = std::max(most, at - end->second);
        ++n;
    }
    state.counters["handed_over"] = n;
    state.counters["latency_mean_us"] = n ? sum / n : 0;
    state.counters["latency_max_us"] = most;
    state.counters["latency_goal_us"] = kGoalLatencyPeriods * period_us;
    state.counters["ratio_latency_to_goal"] = most / (kGoalLatencyPeriods * period_us);
    double wall_per_sim_s = frames.wall_s / (steady * period_us * 1e-6);
    state.counters["wall_s_per_sim_s"] = wall_per_sim_s;
    // The same in host CPU time, on one core: the figure a loaded machine
    // moves least.
    state.counters["cpu_s_per_sim_s"] = frames.cpu_s / (steady * period_us * 1e-6);
    state.counters["ratio_wall_to_goal"] = wall_per_sim_s / kGoalWallPerSimS;
    std::printf("%s, %d frames:\n", m.name, steady);
    std::vector<double> charged = print_payers(frames, period_us, steady);
    double charged_total = 0;
    for (unsigned c = 0; c < charged.size(); ++c) {
        state.counters["cpu" + std::to_string(c) + "_charged_us_per_frame"] = charged[c];
        charged_total += charged[c];
    }
    state.counters["charged_us_per_frame"] = charged_total;
    bench_profile::print_top("camera frames", camera_stream::kImage, frames);
}

void BM_CameraFrame(benchmark::State& state) { camera_frames(state, kKaltro); }
// The largest mode: fewer frames, each a full-size picture.
void BM_CameraFrameLargest(benchmark::State& state) { camera_frames(state, kRear); }
// Pictures that change every frame at 1920 x 1080, and the tallest mode.
void BM_CameraFrameHd(benchmark::State& state) { camera_frames(state, kHd); }
void BM_CameraFrameTallest(benchmark::State& state) { camera_frames(state, kWide); }

}  // namespace

BENCHMARK(BM_CameraFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraFrameLargest)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraFrameHd)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraFrameTallest)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
