#include "sim/core/profile.h"

#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "sim/core/execution.h"
#include "sim/soc.h"

namespace sim::profile {

bool g_active = false;

namespace {

struct Record {
  std::unordered_map<uint64_t, uint64_t> blocks_at;
  uint64_t switch_blocks = 0;
  // Switch charges the next point's count also holds.
  uint64_t unattributed = 0;
  std::vector<uint64_t> sleeps, idle_ticks, waiting_since;  // waiting_since: 0 when not waiting, else now + 1
};

Record g_record;
const char* g_path = nullptr;

int first_object(dl_phdr_info* info, size_t, void* base) {
  *static_cast<uint64_t*>(base) = info->dlpi_addr;
  return 1;
}

}  // namespace

void attach(Soc&) {
  g_path = std::getenv("ZIV_SIM_PROFILE");
  g_active = g_path && *g_path;
  g_record = Record{};
}

__thread int64_t t_armed_count = 0;

bool point(uint64_t pc) {
  int64_t count = ziv_sim_exec_budget;
  if (count < 0) {
    uint64_t b = static_cast<uint64_t>(-count);
    uint64_t taken = b < g_record.unattributed ? b : g_record.unattributed;
    g_record.unattributed -= taken;
    if (b > taken) g_record.blocks_at[pc] += b - taken;
  }
  if (t_armed_count + count < 0) return true;
  t_armed_count += count;
  ziv_sim_exec_budget = 0;
  return false;
}

void switch_path(int64_t blocks) {
  g_record.switch_blocks += static_cast<uint64_t>(blocks);
  g_record.unattributed += static_cast<uint64_t>(blocks);
}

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
  for (auto& [pc, blocks] : g_record.blocks_at)
    std::fprintf(out, "pc %llx %llu\n", static_cast<unsigned long long>(pc - base),
                 static_cast<unsigned long long>(blocks));
  std::fclose(out);
  g_record = Record{};
}

}  // namespace sim::profile
