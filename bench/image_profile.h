// Runs an image executable under its host model with the SoC's execution
// profile on (sim/core/profile.h) and reads what the firmware cost: each
// core's charged blocks, sleeps and waiting ticks, the blocks charged in
// each firmware function, named from the executable's symbols, and what
// each thread and each kind of exception handler cost on each core.
#pragma once
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sim/host/option_table.h"

extern char** environ;

namespace bench_profile {

// A measured run ends at its --run-us: the scenario complete, or still
// going (a load held, a stream inside its frames), which the image runner
// tells apart by its exit code. Either is a run that ran.
inline bool ran_to_its_end(int status) {
    return WIFEXITED(status) &&
           (WEXITSTATUS(status) == sim::exit_code::kDone || WEXITSTATUS(status) == sim::exit_code::kCutOff);
}

struct CpuCost {
    uint64_t blocks = 0, sleeps = 0, busy_ticks = 0;  // busy: not waiting for an interrupt
    // Of the busy ticks, those another core held the turn.
    uint64_t turn_wait_ticks = 0;
};

// Blocks and register-read steps paid by one thread or handler kind on one
// core. Signed: in a difference of two runs a payer may have run less in
// the longer one (start-up work that landed on the other core).
struct Charged {
    int64_t blocks = 0, step_ticks = 0;
};

struct Profile {
    bool ran = false;
    double wall_s = 0;
    double cpu_s = 0;    // the run's user and system time: what a shared machine changes least
    uint64_t ticks = 0;  // virtual time of the run, summed over its SoCs
    uint64_t blocks_per_tick = 8, timer_hz = 24000000;
    std::vector<CpuCost> cpus;
    uint64_t switch_blocks = 0;
    std::map<uint64_t, uint64_t> blocks_at;  // address in the executable -> blocks
    // By (payer, core): a thread's name, a handler kind in parentheses, or
    // the switch path.
    std::map<std::pair<std::string, unsigned>, Charged> charged;
    std::string output;  // what the host model printed

    double seconds(uint64_t t) const { return static_cast<double>(t) / static_cast<double>(timer_hz); }
    uint64_t busy_ticks(unsigned cpu) const { return cpu < cpus.size() ? cpus[cpu].busy_ticks : 0; }
    double ticks_of(const Charged& c) const {
        return static_cast<double>(c.blocks) / static_cast<double>(blocks_per_tick ? blocks_per_tick : 1) +
               static_cast<double>(c.step_ticks);
    }
};

// A waited-for child's user and system seconds.
inline double cpu_seconds(const rusage& r) {
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(r.ru_utime) + s(r.ru_stime);
}

inline std::string image_path(const char* image) { return std::string(ZIV_IMAGE_DIR) + "/" + image; }

// A scratch file for this process's scripts and profiles.
inline std::string scratch(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/ziv-bench-" + std::to_string(getpid()) + "-" + name;
}

inline bool read_profile(const std::string& path, Profile& p) {
    std::ifstream in(path);
    if (!in) return false;
    bool any = false;
    uint64_t soc_ticks = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream w(line);
        std::string kind;
        w >> kind;
        if (kind == "soc") {
            std::string k;
            uint64_t ticks = 0;
            w >> k >> ticks >> k >> p.blocks_per_tick >> k >> p.timer_hz;
            p.ticks += ticks;
            soc_ticks = ticks;
            any = true;
        } else if (kind == "cpu") {
            unsigned i = 0;
            std::string k;
            uint64_t blocks = 0, sleeps = 0, idle = 0;
            w >> i >> k >> blocks >> k >> sleeps >> k >> idle;
            if (p.cpus.size() <= i) p.cpus.resize(i + 1);
            p.cpus[i].blocks += blocks;
            p.cpus[i].sleeps += sleeps;
            p.cpus[i].busy_ticks += soc_ticks - std::min(soc_ticks, idle);
        } else if (kind == "switch") {
            uint64_t b = 0;
            w >> b;
            p.switch_blocks += b;
        } else if (kind == "core") {
            unsigned i = 0;
            std::string k;
            uint64_t b = 0;
            w >> i >> k >> b;
            if (k == "switch") p.charged[{"(exception and switch path, fixed cost)", i}].blocks += b;
            if (k == "turn_wait") {
                if (p.cpus.size() <= i) p.cpus.resize(i + 1);
                p.cpus[i].turn_wait_ticks += b;
            }
        } else if (kind == "handler") {
            unsigned i = 0;
            std::string what;
            Charged c;
            w >> i >> what >> c.blocks >> c.step_ticks;
            Charged& to = p.charged[{"(" + what + " handlers)", i}];
            to.blocks += c.blocks, to.step_ticks += c.step_ticks;
        } else if (kind == "thread") {
            unsigned i = 0;
            Charged c;
            std::string name;
            w >> i >> c.blocks >> c.step_ticks >> std::ws;
            std::getline(w, name);
            Charged& to = p.charged[{name, i}];
            to.blocks += c.blocks, to.step_ticks += c.step_ticks;
        } else if (kind == "pc") {
            uint64_t pc = 0, b = 0;
            w >> std::hex >> pc >> std::dec >> b;
            p.blocks_at[pc] += b;
        }
    }
    return any;
}

// One run of `image args...` with its output to /dev/null.
inline Profile run(const char* image, const std::vector<std::string>& args) {
    Profile p;
    std::string path = image_path(image), out = scratch("profile"), printed = scratch("output");
    std::remove(out.c_str());
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words{"ZIV_SIM_PROFILE=" + out};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ZIV_SIM_PROFILE=", 0) != 0) env_words.push_back(*e);
    std::vector<char*> env;
    for (auto& e : env_words) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return p;
    int status = 0;
    rusage used{};
    bool ok = wait4(pid, &status, 0, &used) == pid && ran_to_its_end(status);
    p.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    p.cpu_s = cpu_seconds(used);
    p.ran = ok && read_profile(out, p);
    std::ifstream text(printed);
    p.output.assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    std::remove(printed.c_str());
    return p;
}

// What `later` cost beyond `earlier` (a longer run of the same scenario).
inline Profile minus(const Profile& later, const Profile& earlier) {
    auto less = [](uint64_t a, uint64_t b) { return a - std::min(a, b); };
    Profile d = later;
    d.ran = later.ran && earlier.ran;
    d.wall_s -= earlier.wall_s;
    d.cpu_s -= earlier.cpu_s;
    d.ticks = less(d.ticks, earlier.ticks);
    for (size_t i = 0; i < d.cpus.size() && i < earlier.cpus.size(); ++i) {
        d.cpus[i].blocks = less(d.cpus[i].blocks, earlier.cpus[i].blocks);
        d.cpus[i].sleeps = less(d.cpus[i].sleeps, earlier.cpus[i].sleeps);
        d.cpus[i].busy_ticks = less(d.cpus[i].busy_ticks, earlier.cpus[i].busy_ticks);
        d.cpus[i].turn_wait_ticks = less(d.cpus[i].turn_wait_ticks, earlier.cpus[i].turn_wait_ticks);
    }
    d.switch_blocks = less(d.switch_blocks, earlier.switch_blocks);
    for (auto& [pc, b] : earlier.blocks_at) {
        auto it = d.blocks_at.find(pc);
        if (it != d.blocks_at.end()) it->second -= std::min(it->second, b);
    }
    for (auto& [who, c] : earlier.charged) {
        Charged& to = d.charged[who];
        to.blocks -= c.blocks;
        to.step_ticks -= c.step_ticks;
    }
    return d;
}

struct Symbol {
    uint64_t start;
    std::string name;
};

// The executable's function symbols by address (nm's demangled names).
inline std::vector<Symbol> symbols(const char* image) {
    std::vector<Symbol> out;
    std::string cmd = "nm -C -n --defined-only '" + image_path(image) + "' 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        char* end = nullptr;
        uint64_t addr = std::strtoull(line, &end, 16);
        if (!end || end[0] != ' ' || !end[1] || end[2] != ' ') continue;
        char type = end[1];
        if (type != 't' && type != 'T' && type != 'W' && type != 'w') continue;
        std::string name(end + 3);
        if (!name.empty() && name.back() == '\n') name.pop_back();
        out.push_back({addr, name});
    }
    pclose(pipe);
    return out;
}

struct Charge {
    std::string function;
    uint64_t blocks;
};

// Blocks by function, largest first; the switch path is one entry.
inline std::vector<Charge> by_function(const char* image, const Profile& p) {
    std::vector<Symbol> syms = symbols(image);
    std::map<std::string, uint64_t> sums;
    for (auto& [pc, b] : p.blocks_at) {
        if (b == 0) continue;
        auto it =
            std::upper_bound(syms.begin(), syms.end(), pc, [](uint64_t a, const Symbol& s) { return a < s.start; });
        sums[it == syms.begin() ? "?" : std::prev(it)->name] += b;
    }
    if (p.switch_blocks) sums["(exception and switch path, fixed cost)"] += p.switch_blocks;
    std::vector<Charge> out;
    for (auto& [f, b] : sums) out.push_back({f, b});
    std::sort(out.begin(), out.end(), [](const Charge& a, const Charge& b) { return a.blocks > b.blocks; });
    return out;
}

// Prints the three largest contributors under the benchmark's line.
inline void print_top(const char* what, const char* image, const Profile& p, size_t n = 3) {
    std::vector<Charge> charges = by_function(image, p);
    uint64_t total = 0;
    for (auto& c : charges) total += c.blocks;
    std::printf("%s: %llu blocks charged; largest:\n", what, static_cast<unsigned long long>(total));
    for (size_t i = 0; i < n && i < charges.size(); ++i) {
        std::string f = charges[i].function.substr(0, 110);
        std::printf("  %5.1f %%  %s\n",
                    total ? 100.0 * static_cast<double>(charges[i].blocks) / static_cast<double>(total) : 0, f.c_str());
    }
}

}  // namespace bench_profile
