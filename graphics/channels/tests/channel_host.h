// Channel tests' host side: channel records, rings, command and wait
// entries laid in the host window (from the core, through the window).
#pragma once
#include <string.h>

#include "graphics/channels/channels.h"
#include "graphics/host/host_window.h"
#include "sim/host/grafel_readers.h"

namespace channel_host {

namespace gh = sim::grafel_host;

inline uint8_t* at(uint64_t offset, uint64_t bytes) {
    return static_cast<uint8_t*>(vrezHostPtr(gh::va(offset), bytes));
}
template <typename T>
void put(uint64_t offset, T v) {
    memcpy(at(offset, sizeof v), &v, sizeof v);
}
template <typename T>
T get(uint64_t offset) {
    T v;
    memcpy(&v, at(offset, sizeof v), sizeof v);
    return v;
}

constexpr uint64_t kStamps = 0x440000;

inline void channel(uint64_t chan, uint32_t ring_size, uint32_t priority = 0, uint32_t slots = 0xff) {
    memset(at(chan, kChanRecordBytes), 0, kChanRecordBytes);
    put<uint64_t>(chan + kChanRing, gh::va(chan + 0x1000));
    put<uint32_t>(chan + kChanRingSize, ring_size);
    put<uint32_t>(chan + kChanPriority, priority);
    put<uint32_t>(chan + kChanAllowedSlots, slots);
    put<uint32_t>(chan + kChanPending, 1);
}
// Appends the host address `entry` to the channel's ring.
inline void push(uint64_t chan, uint64_t entry) {
    uint32_t size = get<uint32_t>(chan + kChanRingSize), write = get<uint32_t>(chan + kChanWrite);
    put<uint64_t>(chan + 0x1000 + write * 8ull, entry);
    put<uint32_t>(chan + kChanWrite, (write + 1) % size);
}
// A compute command (type 3) of `row` at ring position `position` whose
// stamp lands in stamp word `stamp`.
inline void command(uint64_t record, uint32_t row, uint32_t position, uint32_t stamp, uint32_t value, uint32_t type = 3,
                    uint32_t slot_mask = 0xff) {
    memset(at(record, 728), 0, 728);
    put<uint32_t>(record + kHostCmdType, type);
    put<uint8_t>(record + kHostCmdRow, uint8_t(row));
    put<uint8_t>(record + kHostCmdPosition, uint8_t(position));
    put<uint64_t>(record + kHostCmdStampAddress, gh::va(kStamps + stamp * 4ull));
    put<uint32_t>(record + kHostCmdStampValue, value);
    put<uint32_t>(record + kHostCmdSlotMask, slot_mask);
}
// A wait (type 4) of the command at `position` of `waiting_row` for stamp
// word `stamp` to reach `target` (the awaited command of `awaited_row`).
inline void wait(uint64_t record, uint32_t stamp, uint32_t target, uint32_t awaited_row, uint32_t waiting_row,
                 uint32_t position, uint32_t poll_only) {
    memset(at(record, 32), 0, 32);
    put<uint32_t>(record, 4);
    put<uint64_t>(record + 4, gh::va(kStamps + stamp * 4ull));
    put<uint32_t>(record + 12, target);
    put<uint8_t>(record + 16, uint8_t(awaited_row));
    put<uint8_t>(record + 20, uint8_t(position));
    put<uint8_t>(record + 21, uint8_t(waiting_row));
    put<uint32_t>(record + 28, poll_only);
}
inline uint32_t stamp(uint32_t n) { return get<uint32_t>(kStamps + n * 4ull); }

}  // namespace channel_host
