// Framed records of a log sink's framing device (no image configures one).
//
// Each coalescing write is mirrored as one record: u32 length, the bytes,
// then the CRC-32 (IEEE 802.3, reflected) chained over every record byte
// since the framing began. When the sink has a sync-header blob, it goes
// out as a record of its own before the first write and again before the
// first write after every `sync_period` writes. A short write stops the
// core with the assertion "size == expected_size". Called under the sink
// lock.
#include "pklog/pklog_internal.h"

namespace {

constexpr uint32_t kFramingWriteSlot = 1;
constexpr uint32_t kCrcPolynomial = 0xEDB88320u;

uint32_t crc32_step(uint32_t crc, const void* data, uint64_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    crc = ~crc;
    for (uint64_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (kCrcPolynomial & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put(_ziv_log_sink* sink, const void* data, uint64_t expected_size) {
    auto write = ZIV_DEVICE_METHOD(sink->framing, kFramingWriteSlot, ziv_log_framing_write_t);
    uint64_t size = write(sink->framing, data, expected_size);
    ZIV_ASSERT(size == expected_size);
}

void put_record(_ziv_log_sink* sink, const void* data, uint64_t size) {
    uint32_t length = static_cast<uint32_t>(size);
    sink->framing_crc = crc32_step(sink->framing_crc, &length, sizeof length);
    sink->framing_crc = crc32_step(sink->framing_crc, data, size);
    uint32_t crc = sink->framing_crc;
    put(sink, &length, sizeof length);
    if (size) put(sink, data, size);
    put(sink, &crc, sizeof crc);
}

bool sync_due(const _ziv_log_sink* sink) {
    if (!sink->sync_header) return false;
    return !sink->synced || sink->writes_since_sync >= sink->sync_period;
}

}  // namespace

namespace pklog {

void frame_write(_ziv_log_sink* sink, const void* data, uint64_t size) {
    if (sync_due(sink)) {
        put_record(sink, sink->sync_header, sink->sync_header_bytes);
        sink->synced = 1;
        sink->writes_since_sync = 0;
    }
    put_record(sink, data, size);
    ++sink->writes_since_sync;
}

}  // namespace pklog
