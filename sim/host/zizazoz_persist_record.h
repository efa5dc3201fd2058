#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

// The lens's persistent record as a save answers it (fields from byte 8,
// the record from 42), checked from the record's own layout: the host
// stores it only when every field holds.
struct ZizazozPersistRecord {
    static constexpr uint32_t kChannelAt = 8, kTypeAt = 12, kFlagsAt = 16, kRecordTimeAt = 20, kSizeAt = 36,
                              kCrcAt = 40, kDataAt = 42, kRecordBytes = 4088;
    // The check word beside the record: CRC-16 with polynomial 0x1189, most
    // significant bit first, seeded by the caller.
    static uint16_t crc16(const uint8_t* data, size_t bytes, uint16_t seed);
    // Empty when the save answer `a` of `length` bytes is a whole version-5
    // record of `channel` whose time is `record_time` (the last load's);
    // else each wrong field, "; " between them.
    static std::string save_faults(const uint8_t* a, size_t length, uint32_t channel, uint64_t record_time);
    // The record of a whole save answer in one line: "AF-assist record:
    // version V, N samples (newest 0xI), H runs of history, flags 0xF,
    // check word 0xC".
    static std::string summary(const uint8_t* a);
};

}  // namespace sim
