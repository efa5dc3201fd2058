// Where a run's virtual CPU time goes, for the benchmarks (bench/). With
// ZIV_SIM_PROFILE=FILE in the environment the SoC arms every core's count to
// run out at each execution point, so each point's blocks are recorded
// against the code address it was reached from; the switch path's fixed
// charges are kept apart. Each core's sleeps and the ticks it spent waiting
// are counted too. When a SoC is destroyed its totals are appended to FILE
// (addresses relative to the executable's load address, for `nm`).
// Sequential runs only: the record is the process's, not a core's.
#pragma once
#include <cstdint>

namespace sim {
class Soc;
namespace profile {
extern bool g_active;
inline bool active() { return g_active; }
void attach(Soc& soc);
void detach(Soc& soc);
// What the host thread's count would hold without the profile, less the
// count itself (which is set to 0 whenever the SoC arms it): the SoC reads
// and sets the sum.
extern __thread int64_t t_armed_count;
// A point at `pc` ran the count out (it holds minus the blocks since it was
// last set to 0): true when the armed count is spent too, so the SoC's
// run-out is due; otherwise the blocks move to the armed count and the
// count is 0 again.
bool point(uint64_t pc);
void switch_path(int64_t blocks);
// A core's wait for an interrupt; one still open when the SoC goes counts
// until then.
void wait_begins(unsigned cpu, uint64_t now);
void wait_ends(unsigned cpu, uint64_t now);
}  // namespace profile
}  // namespace sim
