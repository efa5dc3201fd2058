// The host's byte helpers and the records it builds for the neural
// engine's commands: little-endian fields, a buffer descriptor, a
// command header, the program-load record of the host's two-TD program.
#pragma once
#include <cstdint>
#include <cstring>

namespace sim::neuvar_records {

inline void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline uint16_t get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t get64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
// A buffer descriptor at p.
inline void descriptor(uint8_t* p, bool valid, uint32_t index, uint32_t type, uint64_t buffer, uint64_t size) {
    std::memset(p, 0, 48);
    p[0] = valid ? 1 : 0;
    put32(p + 4, index);
    put32(p + 8, type);
    put64(p + 24, buffer);
    put64(p + 32, size);
}
// The header of a request: its id, and a status the answer overwrites.
inline uint32_t header(uint8_t* m, uint16_t id, uint32_t length) {
    put16(m + 4, id);
    put16(m + 6, 0xEE);
    return length;
}
// A property write (CH_PROPERTY_WRITE): the number at 12, the value at 16.
inline uint32_t property(uint8_t* m, uint32_t number, uint32_t value) {
    header(m, 0x1F, 20);
    put32(m + 12, number);
    put32(m + 16, value);
    return 20;
}
// A request of the header and one u32 at 8.
inline uint32_t word_request(uint8_t* m, uint16_t id, uint32_t length, uint32_t value) {
    header(m, id, length);
    put32(m + 8, value);
    return length;
}
// A call's statistics buffer: room for the two-TD program's twelve debug events.
inline constexpr uint32_t kStatsBytes = 20 * 12 + 52;
// A call of procedure 0 of program 0 in process 0 at priority 2 (engine
// queue 5): the input and output buffers of 256 bytes from `buffers`, the
// statistics buffer 0x200 past them.
inline uint32_t call_record(uint8_t* m, uint64_t uuid, uint64_t buffers) {
    header(m, 0x204, 96 + 48 * 2);
    put32(m + 24, 2);
    put64(m + 32, uuid);
    put32(m + 40, 2);
    descriptor(m + 48, true, 0, 0, buffers + 0x200, kStatsBytes);
    descriptor(m + 96, true, 10, 0, buffers, 0x100);
    descriptor(m + 144, true, 11, 1, buffers + 0x100, 0x100);
    return 96u + 48 * 2;
}
// The load record of the two-TD program whose sections lie from p.
inline void load_record(uint8_t* m, uint64_t p) {
    header(m, 0x200, 448);
    descriptor(m + 8, true, 1, 0, p, 616);             // generic
    descriptor(m + 104, true, 5, 0, p + 0x1000, 96);   // TDs
    descriptor(m + 152, true, 2, 0, p + 0x3000, 276);  // operations
    descriptor(m + 200, true, 3, 0, p + 0x4000, 56);   // procedures
    descriptor(m + 296, true, 4, 0, p + 0x2000, 100);  // TD properties
    put32(m + 440, 0x1234);
}

}  // namespace sim::neuvar_records
