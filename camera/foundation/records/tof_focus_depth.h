// The time-of-flight depth filter's latest focus result per target
// channel, kept for image capture: as a frame of a channel with a focus
// lens starts, capture copies it into the frame record's time-of-flight
// fields, which the focus filter reads (its enable, its depth request's
// default depth and window scale). The filter owns the one instance and
// publishes it while it lives; its task writes, the capture threads read,
// under the framework spinlock (a small copy).
#pragma once
#include <stdint.h>

#include <atomic>

#include "camera/foundation/records/tof_records.h"
#include "framework/core/ruz_lock.h"

namespace tof {

// The frame record's time-of-flight state: 3 the depth may be used, 2
// present but not usable (no points, or the autofocus region invalid).
inline constexpr uint32_t kFocusStateUsable = 3, kFocusStateNotUsable = 2;

struct sFocusDepth {
    uint8_t present;
    uint32_t state;
    float depthMm;      // the autofocus region's target (its default when invalid); 0 before the channel is configured
    float scale;        // the channel's window-mapping scale (1 before it is configured)
    uint64_t timeCode;  // when the cloud was processed
};

class CTofFocusDepth {
public:
    void Keep(uint32_t ch, const sFocusDepth& d) {
        if (ch >= kChannels) return;
        ruzSLockTake();
        mKept[ch] = d;
        ruzSLockGive();
    }
    // The time-of-flight camera stopped: nothing it measured is current.
    void Stop() {
        ruzSLockTake();
        for (sFocusDepth& d : mKept) d = {};
        ruzSLockGive();
    }
    // What a frame starting at `now` carries: not present when nothing was
    // kept, the camera stopped or the result is older than `maxAge` ticks.
    sFocusDepth Latest(uint32_t ch, uint64_t now, uint64_t maxAge) const {
        ruzSLockTake();
        const sFocusDepth d = ch < kChannels ? mKept[ch] : sFocusDepth{};
        ruzSLockGive();
        return Fresh(d, now, maxAge);
    }
    // The published instance's answer; none while no filter lives.
    static sFocusDepth LatestOf(uint32_t ch, uint64_t now, uint64_t maxAge) {
        ruzSLockTake();
        const CTofFocusDepth* kept = instance.load(std::memory_order_acquire);
        const sFocusDepth d = kept && ch < kChannels ? kept->mKept[ch] : sFocusDepth{};
        ruzSLockGive();
        return Fresh(d, now, maxAge);
    }
    // Published without the lock: the filter is built on a thread whose
    // small stack the lock's release (a pass through the scheduler) would
    // overrun, and no reader can hold a store not yet published. Withdrawn
    // under the readers' lock, so none holds a filter that is going away.
    static void Publish(CTofFocusDepth* kept) { instance.store(kept, std::memory_order_release); }
    static void Withdraw(CTofFocusDepth* kept) {
        ruzSLockTake();
        if (instance.load(std::memory_order_relaxed) == kept) instance.store(nullptr, std::memory_order_relaxed);
        ruzSLockGive();
    }

private:
    static inline std::atomic<CTofFocusDepth*> instance{nullptr};
    static sFocusDepth Fresh(const sFocusDepth& d, uint64_t now, uint64_t maxAge) {
        return d.present && now >= d.timeCode && now - d.timeCode <= maxAge ? d : sFocusDepth{};
    }
    sFocusDepth mKept[kChannels] = {};
};

}  // namespace tof
