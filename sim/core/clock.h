// Virtual time: a 64-bit tick counter that advances only when the SoC says so
// (an idle jump to the next event, execution charged by the cores, or a
// small step per register or timebase read). Events are one-shot callbacks ordered by time, then by scheduling
// order, so every run is deterministic.
//
// The events are a binary heap over a pool of slots: scheduling, firing and
// cancelling allocate nothing once the pool has grown to the most events
// pending at once (device models schedule thousands a second), and the next
// event's time is read inline at every register access.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace sim {

class Clock {
public:
    // Never 0 (0 is "no event" to the models): a slot's generation in the
    // high half, the slot in the low half, so an identifier kept after its
    // event fired or was cancelled never names a later event of the slot.
    using EventId = uint64_t;
    static constexpr uint64_t kNever = UINT64_MAX;

    explicit Clock(uint64_t frequency_hz) : frequency_hz_(frequency_hz) {}

    uint64_t now() const { return now_; }
    uint64_t frequency_hz() const { return frequency_hz_; }
    uint64_t us_to_ticks(uint64_t us) const { return us * (frequency_hz_ / 1000000); }
    uint64_t ticks_to_us(uint64_t ticks) const { return ticks / (frequency_hz_ / 1000000); }

    EventId schedule_at(uint64_t when, std::function<void()> fn);
    EventId schedule_after(uint64_t ticks, std::function<void()> fn) {
        return schedule_at(now_ + ticks, std::move(fn));
    }
    void cancel(EventId id);

    uint64_t next_event_time() const { return next_; }
    // Moves time forward (never back) without firing anything.
    void advance_to(uint64_t when) {
        if (when > now_) now_ = when;
    }
    // Fires every event due at or before now, in order; events scheduled by a
    // callback for a due time fire in the same call.
    void fire_due() {
        if (next_event_time() <= now_) fire_due_events();
    }
    // Called when a new event becomes the earliest one (a running core then
    // shortens the stretch it may execute before it looks again).
    void set_on_earlier(std::function<void()> fn) { on_earlier_ = std::move(fn); }

private:
    struct Entry {
        uint64_t when;
        uint64_t order;  // scheduling order among events of one time
        uint32_t slot;
    };
    struct Slot {
        std::function<void()> fn;
        EventId id = 0;  // 0 while free
        uint32_t generation = 0;
        uint32_t position = 0;  // its entry's index in the heap
    };
    static bool before(const Entry& a, const Entry& b) {
        return a.when != b.when ? a.when < b.when : a.order < b.order;
    }
    void fire_due_events();
    void place(size_t index, const Entry& entry);
    void sift_up(size_t index, Entry entry);
    void sift_down(size_t index, Entry entry);
    void remove_at(size_t index);
    void release(uint32_t slot);

    // The earliest event's time beside now_: every register access reads
    // both, and the heap's storage lies elsewhere.
    void note_front() { next_ = heap_.empty() ? kNever : heap_.front().when; }

    uint64_t frequency_hz_;
    uint64_t now_ = 0;
    uint64_t next_ = kNever;
    uint64_t next_order_ = 0;
    std::vector<Entry> heap_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_slots_;
    std::function<void()> on_earlier_;
};

}  // namespace sim
