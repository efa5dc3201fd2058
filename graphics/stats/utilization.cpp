/*
 * Measures how long each data master, and all three together, had no work, and turns that into
 * busy percentages per window. Init must come first: it resumes the accumulators from a valid host
 * block or starts them afresh. Idle start and end then open and close periods in vrezIdle, guided
 * by the in-flight counts; posting reports a window and begins the next, and publishing copies the
 * accumulators back to the block.
 */
#include "graphics/stats/utilization.h"

#include <string.h>

#include "graphics/core/events.h"
#include "graphics/core/state.h"
#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/init_data.h"
#include "graphics/hw/registers.h"
#include "graphics/stats/stats.h"

namespace vl = vrez_layout;

vl::IdleAccumulator vrezIdle[4];

namespace {
vl::UtilizationBlock* s_block;
constexpr uint32_t kStatsUtilization = 4;

uint32_t in_flight(uint32_t d) {
    volatile uint32_t* count = vrezRuntimeField<uint32_t>(vl::kInFlight + 4 * d);
    return count ? *count : 0;
}

// Only for an open period: on a closed one the old idle_start would be counted again.
void close(vl::IdleAccumulator& a, uint64_t now) {
    a.total += now - a.idle_start;
    a.idle = 0;
}
}  // namespace

uint64_t vrezNow() { return vrezHostTime(vrezTicks()); }

void vrezUtilizationInit(void* block) {
    s_block = static_cast<vl::UtilizationBlock*>(block);
    if (s_block && s_block->valid) {
        memcpy(vrezIdle, s_block->accumulator, sizeof vrezIdle);
        return;
    }
    uint64_t now = vrezNow();
    for (vl::IdleAccumulator& a : vrezIdle) a = {0, now, now, 1, 0};
    if (s_block) s_block->valid = 1;
}

void vrezUtilizationIdleStart(uint32_t d) {
    if (d >= kVrezDataMasters || in_flight(d)) return;
    vrezUnchangedCountsClear(d);
    uint64_t now = vrezNow();
    vl::IdleAccumulator& a = vrezIdle[d];
    // A repeated start keeps the earlier idle_start, so no idle time is lost.
    if (!a.idle) {
        a.idle = 1;
        a.idle_start = now;
    }
    bool all = vrezIdle[0].idle && vrezIdle[1].idle && vrezIdle[2].idle;
    vl::IdleAccumulator& three = vrezIdle[kAllThree];
    if (all && !three.idle) {
        three.idle = 1;
        three.idle_start = now;
    } else if (!all && three.idle) {
        close(three, now);
    }
}

void vrezUtilizationIdleEnd(uint32_t d) {
    if (d >= kVrezDataMasters) return;
    uint64_t now = vrezNow();
    if (vrezIdle[d].idle) close(vrezIdle[d], now);
    if (vrezIdle[kAllThree].idle) close(vrezIdle[kAllThree], now);
}

void vrezUtilizationEndIdle() {
    bool any = false;
    for (uint32_t d = 0; d < kVrezDataMasters; ++d)
        if (in_flight(d)) {
            vrezUtilizationIdleEnd(d);
            any = true;
        }
    if (any && !vrez.recovery_in_progress) vrezPostEvent(&vrezInterruptEvents, bit(kIntCompletionPass));
}

void vrezStatsPostUtilization() {
    uint64_t now = vrezNow();
    uint32_t busy[4];
    for (uint32_t i = 0; i < 4; ++i) {
        vl::IdleAccumulator& a = vrezIdle[i];
        // A period still open is split at the window's edge: the part so far counts here, the rest
        // in the next window.
        if (a.idle) {
            a.total += now - a.idle_start;
            a.idle_start = now;
        }
        uint64_t window = now - a.window_start;
        // An empty window reports 100, which avoids dividing by zero; idle time of a whole window
        // or more reports 0, so the subtraction can't wrap. Idle 250 of 1000 gives 100 - 25 = 75.
        busy[i] = !window ? 100 : a.total >= window ? 0 : uint32_t(100 - a.total * 100 / window);
        a.busy_percent = busy[i];
        a.total = 0;
        a.window_start = now;
    }
    vrezStatsAdd(kStatsUtilization, busy[0], busy[1], busy[2], busy[3], now);
}

void vrezUtilizationPublish() {
    if (s_block) memcpy(s_block->accumulator, vrezIdle, sizeof vrezIdle);
}
