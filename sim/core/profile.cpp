#include "sim/core/profile.h"

#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/core/execution.h"
#include "sim/core/sysregs.h"
#include "sim/soc.h"

namespace sim::profile {

bool g_active = false;

namespace {

// What ran on a core cost blocks and the ticks of its register and
// timebase reads' steps.
struct Row {
    uint64_t blocks = 0, step_ticks = 0;
};

// A core's charges by what ran there.
struct CoreRecord {
    uint64_t switch_blocks = 0;
    Row handlers[5];
    Handler handler = Handler::none;
    uint64_t turn_wait_ticks = 0, turn_given_at = 0;
    // The row the last thread point went to, while its frame stays the same.
    const void* last_frame = nullptr;
    Row* last_row = nullptr;
};

struct Record {
    std::unordered_map<uint64_t, uint64_t> blocks_at;
    uint64_t switch_blocks = 0;
    std::vector<uint64_t> sleeps, idle_ticks, waiting_since;  // waiting_since: 0 when not waiting, else now + 1
    std::vector<CoreRecord> cores;
    // Each thread a frame carried, by the order it was first seen, and its
    // blocks on each core.
    std::unordered_map<const void*, uint32_t> thread_of_frame;
    std::vector<std::string> thread_names;
    std::map<std::pair<uint32_t, unsigned>, Row> threads;  // by (thread, core)
};

Record g_record;
const char* g_path = nullptr;

// The points' counters by address, found through a direct-mapped cache in
// front of the map (whose nodes stay put): a run reaches a few thousand
// addresses some millions of times, and the map's hash divides.
struct Recent {
    uint64_t pc = 0;
    uint64_t* blocks = nullptr;
};
constexpr unsigned kRecentBits = 12;
std::vector<Recent> g_recent;

uint64_t& blocks_at(uint64_t pc) {
    Recent& r = g_recent[(pc >> 2 ^ pc >> (2 + kRecentBits)) & ((1u << kRecentBits) - 1)];
    if (!r.blocks || r.pc != pc) r = {pc, &g_record.blocks_at[pc]};
    return *r.blocks;
}

CoreRecord& core(unsigned cpu) {
    if (g_record.cores.size() <= cpu) g_record.cores.resize(cpu + 1);
    return g_record.cores[cpu];
}

uint32_t thread_of(const void* frame) {
    auto [it, fresh] = g_record.thread_of_frame.try_emplace(frame, static_cast<uint32_t>(g_record.thread_names.size()));
    if (fresh) g_record.thread_names.push_back(frame ? "(unnamed frame)" : "(no frame)");
    return it->second;
}

// Who pays for what a core runs now: the running handlers' kind, or the
// thread of the frame the core carries.
Row& row_of(CoreRecord& on, Cpu& cpu) {
    if (on.handler != Handler::none) return on.handlers[static_cast<unsigned>(on.handler)];
    const void* frame = reinterpret_cast<const void*>(cpu.regs().get(reg::TPIDRRO_EL0));
    if (!on.last_row || frame != on.last_frame) {
        on.last_frame = frame;
        on.last_row = &g_record.threads[{thread_of(frame), cpu.index()}];
    }
    return *on.last_row;
}

const char* handler_name(unsigned kind) {
    static const char* const names[] = {"none", "sync", "irq", "fiq", "serror"};
    return names[kind];
}

int first_object(dl_phdr_info* info, size_t, void* base) {
    *static_cast<uint64_t*>(base) = info->dlpi_addr;
    return 1;
}

}  // namespace

void attach(Soc&) {
    g_path = std::getenv("ZIV_SIM_PROFILE");
    g_active = g_path && *g_path;
    g_record = Record{};
    g_recent.assign(size_t{1} << kRecentBits, Recent{});
}

__thread int64_t t_armed_count = 0;

bool point(uint64_t pc, Cpu& cpu) {
    int64_t count = ziv_sim_exec_budget;
    if (count < 0) {
        uint64_t b = static_cast<uint64_t>(-count);
        blocks_at(pc) += b;
        row_of(core(cpu.index()), cpu).blocks += b;
    }
    if (t_armed_count + count < 0) return true;
    t_armed_count += count;
    ziv_sim_exec_budget = 0;
    return false;
}

void switch_path(unsigned cpu, int64_t blocks) {
    CoreRecord& on = core(cpu);
    g_record.switch_blocks += static_cast<uint64_t>(blocks);
    on.switch_blocks += static_cast<uint64_t>(blocks);
    // Spent from the armed count: the count itself holds only what points
    // ran, and the SoC reads the sum, as without the profile.
    t_armed_count -= blocks;
}

void read_step(Cpu& cpu, uint64_t ticks) { row_of(core(cpu.index()), cpu).step_ticks += ticks; }

void frame_named(const void* frame, const char* name) {
    g_record.thread_of_frame[frame] = static_cast<uint32_t>(g_record.thread_names.size());
    g_record.thread_names.push_back(name && *name ? name : "(unnamed thread)");
    for (CoreRecord& c : g_record.cores) c.last_row = nullptr;
}

Handler handler_begins(unsigned cpu, Handler kind) {
    CoreRecord& on = core(cpu);
    Handler before = on.handler;
    on.handler = kind;
    return before;
}

void handler_ends(unsigned cpu, Handler previous) { core(cpu).handler = previous; }

void wait_begins(unsigned cpu, uint64_t now) {
    if (g_record.sleeps.size() <= cpu) {
        g_record.sleeps.resize(cpu + 1);
        g_record.idle_ticks.resize(cpu + 1);
        g_record.waiting_since.resize(cpu + 1);
    }
    g_record.sleeps[cpu]++;
    g_record.waiting_since[cpu] = now + 1;
}

void wait_ends(unsigned cpu, uint64_t now) {
    if (cpu >= g_record.waiting_since.size() || !g_record.waiting_since[cpu]) return;
    g_record.idle_ticks[cpu] += now + 1 - g_record.waiting_since[cpu];
    g_record.waiting_since[cpu] = 0;
}

void turn_wait_begins(unsigned cpu, uint64_t now) { core(cpu).turn_given_at = now; }

void turn_wait_ends(unsigned cpu, uint64_t now) {
    CoreRecord& on = core(cpu);
    on.turn_wait_ticks += now - on.turn_given_at;
}

void detach(Soc& soc) {
    if (!g_active) return;
    FILE* out = std::fopen(g_path, "a");
    if (!out) return;
    uint64_t base = 0;
    dl_iterate_phdr(first_object, &base);
    std::fprintf(out, "soc ticks %llu blocks_per_tick %llu timer_hz %llu\n",
                 static_cast<unsigned long long>(soc.clock().now()),
                 static_cast<unsigned long long>(soc.config().blocks_per_tick),
                 static_cast<unsigned long long>(soc.config().timer_hz));
    for (unsigned i = 0; i < soc.cpu_count(); ++i) {
        wait_ends(i, soc.clock().now());
        bool any = i < g_record.sleeps.size();
        std::fprintf(out, "cpu %u blocks %llu sleeps %llu idle_ticks %llu\n", i,
                     static_cast<unsigned long long>(soc.cpu(i).exec_blocks),
                     static_cast<unsigned long long>(any ? g_record.sleeps[i] : 0),
                     static_cast<unsigned long long>(any ? g_record.idle_ticks[i] : 0));
    }
    std::fprintf(out, "switch %llu\n", static_cast<unsigned long long>(g_record.switch_blocks));
    for (unsigned i = 0; i < g_record.cores.size(); ++i) {
        const CoreRecord& on = g_record.cores[i];
        std::fprintf(out, "core %u switch %llu\n", i, static_cast<unsigned long long>(on.switch_blocks));
        std::fprintf(out, "core %u turn_wait %llu\n", i, static_cast<unsigned long long>(on.turn_wait_ticks));
        for (unsigned k = 1; k < 5; ++k)
            if (on.handlers[k].blocks || on.handlers[k].step_ticks)
                std::fprintf(out, "handler %u %s %llu %llu\n", i, handler_name(k),
                             static_cast<unsigned long long>(on.handlers[k].blocks),
                             static_cast<unsigned long long>(on.handlers[k].step_ticks));
    }
    // The name last: it may hold spaces.
    for (auto& [at, row] : g_record.threads)
        std::fprintf(out, "thread %u %llu %llu %s\n", at.second, static_cast<unsigned long long>(row.blocks),
                     static_cast<unsigned long long>(row.step_ticks), g_record.thread_names[at.first].c_str());
    for (auto& [pc, blocks] : g_record.blocks_at)
        std::fprintf(out, "pc %llx %llu\n", static_cast<unsigned long long>(pc - base),
                     static_cast<unsigned long long>(blocks));
    std::fclose(out);
    g_record = Record{};
    g_recent.assign(size_t{1} << kRecentBits, Recent{});
}

}  // namespace sim::profile
