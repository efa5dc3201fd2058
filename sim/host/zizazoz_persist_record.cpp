/*
 * Checks a save answer field by field and puts the persistent record in it into words.
 * save_faults() gathers the faults instead of stopping at the first, and uses crc16() to compare
 * the check word with the record's bytes. summary() checks nothing and is meant for an answer that
 * save_faults() found whole.
 */
#include "sim/host/zizazoz_persist_record.h"

#include <cstring>

#include "sim/host/host_link.h"

namespace sim {

namespace {

uint32_t get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The record's layout (version 5).
constexpr uint32_t kVersionAt = 0, kValidSamplesAt = 4, kLastSampleAt = 6, kHistoryCountAt = 16, kHistoryIndexAt = 17,
                   kRecordFlagsAt = 3900, kExportedAt = 3904;
// kCleared in the newest-sample field means there is no newest sample.
constexpr uint32_t kSamples = 100, kHistory = 80, kCleared = 0xFFFF;
// Reserved byte ranges [from, to) that stay zero.
constexpr uint32_t kReserved[][2] = {{13, 14}, {18, 20}, {3901, 3904}, {3905, 4088}};

}  // namespace

// Passing one call's result as the next call's seed continues the sum over split data; zero bytes
// return the seed.
uint16_t ZizazozPersistRecord::crc16(const uint8_t* data, size_t bytes, uint16_t seed) {
    uint16_t crc = seed;
    for (size_t i = 0; i < bytes; ++i) {
        crc = static_cast<uint16_t>(crc ^ data[i] << 8);
        // With seed 0 and the single byte 0x01, seven shifts reach 0x8000 and the eighth leaves
        // 0x1189.
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1189 : crc << 1);
    }
    return crc;
}

std::string ZizazozPersistRecord::save_faults(const uint8_t* a, size_t length, uint32_t channel, uint64_t record_time) {
    // The only early return: every read below needs the full 42 + 4088 = 4130 bytes.
    if (length < kDataAt + kRecordBytes) return host_format("answer of %zu bytes, short of a whole record", length);
    std::string f;
    auto fault = [&](const std::string& s) { f += (f.empty() ? "" : "; ") + s; };
    const uint8_t* r = a + kDataAt;
    uint64_t time;
    std::memcpy(&time, a + kRecordTimeAt, 8);
    if (get32(a + kChannelAt) != channel) fault(host_format("channel word %u", get32(a + kChannelAt)));
    if (get32(a + kTypeAt) != 0) fault(host_format("type %u", get32(a + kTypeAt)));
    if (get32(a + kSizeAt) != kRecordBytes) fault(host_format("size %u", get32(a + kSizeAt)));
    if (time != record_time) fault(host_format("record time %llu", static_cast<unsigned long long>(time)));
    if (r[kVersionAt] != 5) fault(host_format("version %u", r[kVersionAt]));
    const uint32_t samples = get16(r + kValidSamplesAt), last = get16(r + kLastSampleAt);
    // With samples present the newest must be an index from 0 to 99; with none it may also be
    // cleared.
    if (samples > kSamples || (last >= kSamples && last != kCleared) || (samples && last == kCleared))
        fault(host_format("samples %u newest %u", samples, last));
    // The count may reach 80, but the index stops at 79.
    if (r[kHistoryCountAt] > kHistory || r[kHistoryIndexAt] >= kHistory)
        fault(host_format("history %u at %u", r[kHistoryCountAt], r[kHistoryIndexAt]));
    if (r[kRecordFlagsAt] & ~1u) fault(host_format("record flags 0x%x", r[kRecordFlagsAt]));
    if (a[kFlagsAt] != r[kRecordFlagsAt]) fault(host_format("flags byte %u", a[kFlagsAt]));
    if (r[kExportedAt] != 1) fault(host_format("exported %u", r[kExportedAt]));
    // The break leaves the inner loop only, so each range reports its first nonzero byte and the
    // next range is still checked.
    for (const auto& [from, to] : kReserved)
        for (uint32_t i = from; i < to; ++i)
            if (r[i]) {
                fault(host_format("reserved byte %u = %u", i, r[i]));
                break;
            }
    // The check word lies before the record, at byte 40, so it is not part of its own sum.
    const uint16_t crc = crc16(r, kRecordBytes, 0xFFFF);
    if (get16(a + kCrcAt) != crc)
        fault(host_format("check word 0x%04x (0x%04x over the record)", get16(a + kCrcAt), crc));
    return f;
}

// Takes no length: the caller must know the answer is whole.
std::string ZizazozPersistRecord::summary(const uint8_t* a) {
    const uint8_t* r = a + kDataAt;
    return host_format(
        "AF-assist record: version %u, %u samples (newest 0x%x), %u runs of history, flags 0x%x, "
        "check word 0x%04x",
        r[kVersionAt], get16(r + kValidSamplesAt), get16(r + kLastSampleAt), r[kHistoryCountAt], a[kFlagsAt],
        get16(a + kCrcAt));
}

}  // namespace sim
