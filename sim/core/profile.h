// Where a run's virtual CPU time goes, for the benchmarks (bench/). With
// ZIV_SIM_PROFILE=FILE in the environment the SoC arms every core's count to
// run out at each execution point, so each point's blocks are recorded
// against the code address it was reached from; the switch path's fixed
// charges are kept apart. Each point's blocks are also charged to what ran
// on its core: the thread whose frame the core carried (by the name the
// kernel gave it) or the exception handlers of one kind, and so are the
// steps of its register reads. Each core's sleeps and the ticks it spent
// waiting are counted too. When a SoC is destroyed its totals are appended
// to FILE (addresses relative to the executable's load address, for `nm`).
// Sequential runs only: the record is the process's, not a core's.
#pragma once
#include <cstdint>

namespace sim {
class Cpu;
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
bool point(uint64_t pc, Cpu& cpu);
// The switch path's fixed charge, made on the running host thread's count
// (in place of the port's own charge there).
void switch_path(unsigned cpu, int64_t blocks);
// A register or timebase read's step of `ticks` on `cpu`, paid by what runs
// there.
void read_step(Cpu& cpu, uint64_t ticks);
// The thread of `frame` is `name` from now on (a frame the kernel reuses
// starts a new row).
void frame_named(const void* frame, const char* name);
// What a core runs besides threads: an exception's handlers, by the
// vectors' kind (synchronous, IRQ, FIQ, SError).
enum class Handler : uint8_t { none, sync, irq, fiq, serror };
// The handlers of an exception begin on `cpu`; answers what ran there
// before, for handler_ends.
Handler handler_begins(unsigned cpu, Handler kind);
void handler_ends(unsigned cpu, Handler previous);
// A core's wait for an interrupt; one still open when the SoC goes counts
// until then.
void wait_begins(unsigned cpu, uint64_t now);
void wait_ends(unsigned cpu, uint64_t now);
// A core that could run gave the turn to another one (several cores, one
// at a time) and has it back.
void turn_wait_begins(unsigned cpu, uint64_t now);
void turn_wait_ends(unsigned cpu, uint64_t now);
}  // namespace profile
}  // namespace sim
