// Writing a pklog entry.
//
// Contract. Any context may write, interrupt handlers included: a writer
// never waits and takes no lock. It reserves its bytes by compare-and-swap
// on the write index, writes header bytes 1..6 and the payload, and stores
// header byte 0 last (release), which commits the entry. Entries below the
// channel's level, over 511 payload bytes or without room in the ring are
// dropped silently (0). Returns 0x8000000B for an argument of unknown type,
// or a direct sink's status.
#include "pklog/pklog_internal.h"
#include "time/timebase.h"
#include "ziv/interrupts.h"

extern "C" const char __start___PK_LOG__string[] __attribute__((weak));
extern "C" const char __stop___PK_LOG__string[] __attribute__((weak));

namespace {

constexpr uint32_t kFormatOffsetBytes = 4;
constexpr uint32_t kMaxLevel = ZIV_PKLOG_LEVEL_MASK;
constexpr uint8_t kTimeLowBit = 1u << ZIV_PKLOG_TIME_SHIFT;

void put_header(uint8_t* out, uint64_t header) {
    for (unsigned i = 0; i < ZIV_PKLOG_HEADER_BYTES; ++i) out[i] = static_cast<uint8_t>(header >> (8 * i));
}

// A committed entry is told apart by a non-zero byte 0; a level-0 entry
// whose timestamp's low bits are 0 would look uncommitted for ever, so it
// is stamped one tick later.
uint64_t entry_header(uint32_t level, uint64_t ticks, uint32_t payload) {
    uint64_t header = ZIV_pklog_header(level > kMaxLevel ? kMaxLevel : level, ticks, payload);
    if ((header & 0xFF) == 0) header |= kTimeLowBit;
    return header;
}

uint64_t pending_bytes(const _ziv_pklog_channel* channel) {
    uint64_t size = pklog::data_size(channel->ring);
    uint64_t write = __atomic_load_n(&channel->write_index, __ATOMIC_ACQUIRE);
    uint64_t read = __atomic_load_n(&channel->read_index, __ATOMIC_ACQUIRE);
    return (write + size - read) % size;
}

// Reserves `need` bytes: the position, or false when the ring would fill.
// The ring never becomes completely full, so write == read means empty.
bool reserve(_ziv_pklog_channel* channel, uint64_t need, uint64_t* position, uint64_t* ticks) {
    uint64_t size = pklog::data_size(channel->ring);
    uint64_t old = __atomic_load_n(&channel->write_index, __ATOMIC_RELAXED);
    for (;;) {
        *ticks = ziv_timebase_ticks();
        uint64_t read = __atomic_load_n(&channel->read_index, __ATOMIC_ACQUIRE);
        uint64_t used = (old + size - read) % size;
        if (used + need >= size) return false;
        uint64_t next = (old + need) % size;
        if (__atomic_compare_exchange_n(&channel->write_index, &old, next, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
            *position = old;
            return true;
        }
    }
}

void store(_ziv_pklog_channel* channel, uint32_t level, const uint8_t* payload, uint32_t size) {
    _ziv_pklog_ring* ring = channel->ring;
    uint64_t need = uint64_t(size) + ZIV_PKLOG_HEADER_BYTES;
    if (need >= pklog::data_size(ring)) return;
    uint64_t position = 0, ticks = 0;
    if (!reserve(channel, need, &position, &ticks)) return;
    uint8_t header[ZIV_PKLOG_HEADER_BYTES];
    put_header(header, entry_header(level, ticks, size));
    pklog::copy_in(ring, position + 1, header + 1, ZIV_PKLOG_HEADER_BYTES - 1);
    pklog::copy_in(ring, position + ZIV_PKLOG_HEADER_BYTES, payload, size);
    pklog::commit(ring, position, header[0]);
}

void request_flush_when_due(_ziv_pklog_channel* channel) {
    if (!channel->pklog || pending_bytes(channel) < channel->flush_threshold) return;
    ZIV_DEVICE_CONTROL(channel->pklog, ZIV_PKLOG_OP_FLUSH, reinterpret_cast<uint64_t>(channel), nullptr);
}

}  // namespace

extern "C" {

uint32_t ZIV_pklog_format_offset(const char* format) {
    const char* base = __start___PK_LOG__string;
    if (!base) return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(format) - ZIV_PKLOG_STRING_LINK_BASE);
    if (format < base || format >= __stop___PK_LOG__string) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(format - base);
}

ziv_status_t ziv_pklog_write(_ziv_pklog_channel* channel, uint32_t level, const char* format, void* arguments) {
    if (!channel) return ZIV_ST_INVALID_PARAMETER;
    uint32_t length = 0;
    ziv_status_t status = ziv_pklog_serialize(arguments, nullptr, &length);
    if (status != ZIV_ST_OK) return status;
    uint32_t size = kFormatOffsetBytes + length;
    if (level < channel->minimum_level || size > ZIV_PKLOG_MAX_PAYLOAD) return ZIV_ST_OK;
    uint8_t payload[ZIV_PKLOG_MAX_PAYLOAD];
    uint32_t offset = ZIV_pklog_format_offset(format);
    memcpy(payload, &offset, sizeof offset);
    ziv_pklog_serialize(arguments, payload + kFormatOffsetBytes, &length);
    if (channel->direct_sink) {
        uint8_t header[ZIV_PKLOG_HEADER_BYTES];
        put_header(header, entry_header(level, ziv_timebase_ticks(), size));
        return channel->direct_sink->write(channel->direct_sink, header, payload, size);
    }
    if (!channel->ring) return ZIV_ST_OK;
    store(channel, level, payload, size);
    // Also after a drop for lack of room: a flush that found an entry still
    // being written may have left the span, and only a request moves it.
    request_flush_when_due(channel);
    return ZIV_ST_OK;
}

ziv_status_t ziv_pklog_write_default(_ziv_pklog_channel* channel, const char* format, void* arguments) {
    return ziv_pklog_write(channel, ZIV_PKLOG_DEFAULT_LEVEL, format, arguments);
}

}  // extern "C"
