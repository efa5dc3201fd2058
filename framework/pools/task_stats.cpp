// The task pool's CPU-use report: each task's share of the interval since
// the previous report, from the trace kit's per-context accounting.
#include <stdlib.h>

#include "framework/config/build.h"
#include "framework/pools/task_pool.h"
#include "ziv/platform.h"
#include "ziv/trace.h"

namespace {

struct sIntervalRow {
    const char* name;
    int cpu;
    uint64_t exec, irq, fiq;
};

}  // namespace

// Reads each context's counters, turns them into differences from the previous report, then prints
// the shares sorted by running time. Builds without thread history print nothing, because
// TaskWrapper takes no baseline there.
void CTaskPool::RTOSStats(bool, RuzOutputter out, const char* title, bool) {
    if (!out || !kRuzBuild.threadHistory) return;
    StringDelimiter(out, title);
    uint64_t interval = 0;
    auto update = [&](sTaskSlot& s, uint32_t traceId) {
        uint64_t now[6];
        ReadCounters(traceId, now);
        for (int level = 0; level < 3; ++level) {
            // Takes the odd entries, which are the times: 1500 us now against 1200 at the last
            // report gives 300.
            s.intervalTotals[level] = now[2 * level + 1] - s.intervalCounters[2 * level + 1];
        }
        // Moves the baseline forward, so every report starts a new interval, even one that stops
        // below because nothing ran.
        for (int k = 0; k < 6; ++k) s.intervalCounters[k] = now[k];
        // The interval is the sum of running time over all tasks and contexts, not wall-clock
        // time, so it takes in both CPUs.
        interval += s.intervalTotals[0];
    };
    for (int i = 0; i < mCount; ++i)
        if (mSlots[i].inUse && mSlots[i].thread) update(mSlots[i], static_cast<uint32_t>(mSlots[i].threadId));
    static const uint32_t kContextIds[kTaskContexts] = {~0u, 255, 254, 253, 252, 0, 1, 2, 3};
    // Entry 0, the one named Total, is left out here and in the rows, so it does not enter the
    // sum.
    for (int c = 1; c < kTaskContexts; ++c) update(mContexts[c], kContextIds[c]);
    const uint64_t elapsed = ZIV_tracekit_get_time();
    // Guards the division in percent.
    if (interval == 0) {
        out("totalElapsed %lld or totalElapsedInterval %lld is invalid value\n", static_cast<long long>(elapsed),
            static_cast<long long>(interval));
        StringDelimiter(out, title);
        return;
    }
    // Largest interval first; free slots last.
    for (int i = 0; i < mCount; ++i) mSortOrder[i] = i;
    // Sorts indices and leaves the slots where they are, since running threads hold pointers into
    // the table.
    qsort_r(
        mSortOrder, static_cast<size_t>(mCount), sizeof(int),
        [](const void* a, const void* b, void* self) {
            const auto* slots = static_cast<CTaskPool*>(self)->mSlots;
            const sTaskSlot& x = slots[*static_cast<const int*>(a)];
            const sTaskSlot& y = slots[*static_cast<const int*>(b)];
            // The extra 1 places a task that used no time ahead of a free slot, which counts as 0.
            uint64_t vx = x.inUse ? x.intervalTotals[0] + 1 : 0, vy = y.inUse ? y.intervalTotals[0] + 1 : 0;
            // Compared, not subtracted, as a 64-bit difference need not fit in the int result.
            return vx > vy ? -1 : vx < vy ? 1 : 0;
        },
        this);
    out("CPU num: %d\n", 2);
    out("duty : %u %%\n", ZIV_power_get_duty_cycle());
    out("totalElapsed(from tracekit) %lld, totalElapsedDuringCheckpoint %lld\n", static_cast<long long>(elapsed),
        static_cast<long long>(interval));
    out("totalElapsedInterval(from tracekit) %lld, totalElapsedIntervalDuringCheckpoint %lld\n",
        static_cast<long long>(interval), static_cast<long long>(interval));
    out("-----------interval------------\n");
    auto percent = [&](uint64_t v) { return 100.0 * static_cast<double>(v) / static_cast<double>(interval); };
    // Contexts come first in table order, then tasks in sorted order; whatever had no running time
    // is skipped.
    auto rows = [&](auto&& row) {
        for (int c = 1; c < kTaskContexts; ++c)
            if (mContexts[c].intervalTotals[0]) row(mContexts[c], true);
        for (int k = 0; k < mCount; ++k) {
            sTaskSlot& s = mSlots[mSortOrder[k]];
            if (s.inUse && s.intervalTotals[0]) row(s, false);
        }
    };
    if (!mCpuPinning) {
        out("%-30s %-20s %-20s %-20s %-10s\n", "Task", "exe_interval(%)", "execution(us)", "interrupt(us)", "fiq(us)");
        rows([&](const sTaskSlot& s, bool) {
            out("%-30.32s %-20.4f %-20lld %-20lld %-10lld\n", s.name, percent(s.intervalTotals[0]),
                static_cast<long long>(s.intervalTotals[0]), static_cast<long long>(s.intervalTotals[1]),
                static_cast<long long>(s.intervalTotals[2]));
        });
    } else {
        out("%-30s %-6s %-10s %-10s %-10s %-20s %-20s %-10s\n", "Task", "CPU_ID", "CPU_0(%)", "CPU_1(%)", "ALL_CPU(%)",
            "execution(us)", "interrupt(us)", "fiq(us)");
        // Only pinned tasks are added up, so time used by contexts and unpinned tasks is missing
        // from these totals.
        double sum[2] = {0, 0};
        rows([&](const sTaskSlot& s, bool context) {
            const double p = percent(s.intervalTotals[0]);
            const long long e = static_cast<long long>(s.intervalTotals[0]),
                            i = static_cast<long long>(s.intervalTotals[1]),
                            f = static_cast<long long>(s.intervalTotals[2]);
            // Work that may run on either CPU cannot be assigned to one column, so just the
            // overall share is shown.
            if (context || s.cpu < 0)
                out("%-30.32s %-6s %-10s %-10s %-10.4f %-20lld %-20lld %-10lld\n", s.name, "0/1", "", "", p, e, i, f);
            else if (s.cpu == 0)
                out("%-30.32s %-6s %-10.4f %-10s %-10.4f %-20lld %-20lld %-10lld\n", s.name, "0", 2 * p, "", p, e, i,
                    f);
            else
                out("%-30.32s %-6s %-10s %-10.4f %-10.4f %-20lld %-20lld %-10lld\n", s.name, "1", "", 2 * p, p, e, i,
                    f);
            if (!context && s.cpu >= 0 && s.cpu < 2) sum[s.cpu] += 2 * p;
        });
        out("\n");
        out("%-30s %-6s %-10.4f %-10.4f\n", "PiningThreadsTotal: ", "", sum[0], sum[1]);
    }
    StringDelimiter(out, title);
}
