/*
 * Orders pending callbacks in a binary heap whose entries point into a slot pool, while each slot
 * records its entry's heap index. Scheduling, cancelling and firing all keep the two in step, and
 * the cached earliest time is refreshed after each insertion or removal.
 */
#include "sim/core/clock.h"

namespace sim {

Clock::EventId Clock::schedule_at(uint64_t when, std::function<void()> fn) {
    uint32_t slot;
    if (free_slots_.empty()) {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    } else {
        slot = free_slots_.back();
        free_slots_.pop_back();
    }
    Slot& s = slots_[slot];
    s.fn = std::move(fn);
    if (++s.generation == 0) s.generation = 1;  // an identifier is never 0
    s.id = (static_cast<uint64_t>(s.generation) << 32) | slot;
    EventId id = s.id;
    bool earliest = heap_.empty() || when < heap_.front().when;
    heap_.emplace_back();
    sift_up(heap_.size() - 1, Entry{when, next_order_++, slot});
    note_front();
    // Runs last, once heap and cached time agree; the identifier is already copied, since a
    // callback that schedules may move the slots.
    if (earliest && on_earlier_) on_earlier_();
    return id;
}

void Clock::cancel(EventId id) {
    uint32_t slot = static_cast<uint32_t>(id);
    // A released slot holds 0 and a reused one a new generation, so a stale identifier changes
    // nothing.
    if (id == 0 || slot >= slots_.size() || slots_[slot].id != id) return;
    remove_at(slots_[slot].position);
    release(slot);
}

void Clock::fire_due_events() {
    while (!heap_.empty() && heap_.front().when <= now_) {
        uint32_t slot = heap_.front().slot;
        // Entry and slot are given up before the call, so the callback may schedule into this slot
        // or cancel its own identifier harmlessly.
        remove_at(0);
        auto fn = std::move(slots_[slot].fn);
        release(slot);
        fn();
    }
}

void Clock::place(size_t index, const Entry& entry) {
    heap_[index] = entry;
    slots_[entry.slot].position = static_cast<uint32_t>(index);
}

void Clock::sift_up(size_t index, Entry entry) {
    while (index > 0) {
        size_t parent = (index - 1) / 2;
        if (!before(entry, heap_[parent])) break;
        place(index, heap_[parent]);
        index = parent;
    }
    place(index, entry);
}

void Clock::sift_down(size_t index, Entry entry) {
    size_t n = heap_.size();
    for (;;) {
        size_t child = 2 * index + 1;
        if (child >= n) break;
        if (child + 1 < n && before(heap_[child + 1], heap_[child])) ++child;
        if (!before(heap_[child], entry)) break;
        place(index, heap_[child]);
        index = child;
    }
    place(index, entry);
}

// The last entry takes the removed one's place and moves to where it belongs.
void Clock::remove_at(size_t index) {
    Entry last = heap_.back();
    heap_.pop_back();
    if (index != heap_.size()) {
        // The last entry may come from another subtree: removing 11 from 1, 10, 2, 11, 12, 3 puts
        // 3 below 10, so it must rise.
        if (index > 0 && before(last, heap_[(index - 1) / 2])) sift_up(index, last);
        else sift_down(index, last);
    }
    note_front();
}

void Clock::release(uint32_t slot) {
    Slot& s = slots_[slot];
    s.fn = nullptr;
    s.id = 0;
    free_slots_.push_back(slot);
}

}  // namespace sim
