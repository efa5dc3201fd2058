// pklog: compact log entries and the log transport.
//
// A log call stores one entry (level, timestamp, format-string offset,
// serialized arguments) into a channel ring without a lock; the pklog
// device's event source moves committed entries into a log sink, a region
// of host memory cut into coalescing buffers; the log transport on
// endpoint 8 announces full buffers to the host and takes them back. Format
// strings never travel: an entry carries its format's offset in the image's
// string section, which the host resolves from its copy of the image.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/lock.h"
#include "ziv/mc.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"
#include "ziv/workloop.h"

#ifdef __cplusplus
extern "C" {
#endif

// Entry: a 7-byte little-endian header H, then the payload (u32 format
// offset, serialized arguments). H: bits 0..2 level, 3..46 timestamp (low 44
// bits of the timebase), 47..55 payload size. Byte 0 is stored last: an
// entry is committed once it is non-zero.
#define ZIV_PKLOG_HEADER_BYTES 7u
#define ZIV_PKLOG_MAX_PAYLOAD 511u
#define ZIV_PKLOG_LEVEL_MASK 0x7ull
#define ZIV_PKLOG_TIME_SHIFT 3
#define ZIV_PKLOG_TIME_MASK 0xFFFFFFFFFFFull  // 44 bits
#define ZIV_PKLOG_SIZE_SHIFT 47
#define ZIV_PKLOG_SIZE_MASK 0x1FFull
#define ZIV_PKLOG_DEFAULT_LEVEL 4u

static inline uint64_t ZIV_pklog_header(uint32_t level, uint64_t ticks, uint32_t payload_size) {
    return ((uint64_t)level & ZIV_PKLOG_LEVEL_MASK) | ((ticks & ZIV_PKLOG_TIME_MASK) << ZIV_PKLOG_TIME_SHIFT) |
           (((uint64_t)payload_size & ZIV_PKLOG_SIZE_MASK) << ZIV_PKLOG_SIZE_SHIFT);
}

// Serialized argument buffer: u8 summary, u8 item count, items, then the
// string section. Item: {u8 descriptor (type in bits 4..7), u8 size, data}.
// In the caller's buffer a string or data-pointer item holds a pointer.
enum ziv_pklog_arg_type : uint8_t {
    ZIV_PKLOG_ARG_SCALAR = 0,  // size bytes, copied unchanged
    ZIV_PKLOG_ARG_LENGTH = 1,  // u32: length of the next data item; not copied
    ZIV_PKLOG_ARG_STRING = 2,  // const char*; stored as {u16 offset, u16 length}
    ZIV_PKLOG_ARG_DATA = 3,    // const void*; the pointed bytes are copied
};
#define ZIV_PKLOG_ARG_DESCRIPTOR(type) ((uint8_t)((type) << 4))
#define ZIV_PKLOG_ARG_TYPE(descriptor) ((uint8_t)(descriptor) >> 4)
#define ZIV_PKLOG_ARG_MAX_BYTES 255u
#define ZIV_PKLOG_NULL_STRING "<null>"

// Format strings live in one section of the image; an entry stores the
// format's offset in it. On the chip the section is linked at 0xFD000000.
#define ZIV_PKLOG_STRING_LINK_BASE 0xFD000000u
#define ZIV_PKLOG_STRING_SECTION "__PK_LOG__string"
#define ZIV_PKLOG_FORMAT(text)                                                                                 \
    ({                                                                                                         \
        static const char _ziv_pklog_format[] __attribute__((section(ZIV_PKLOG_STRING_SECTION), used)) = text; \
        _ziv_pklog_format;                                                                                     \
    })
// The format offset of an address (0xFFFFFFFF outside the section).
uint32_t ZIV_pklog_format_offset(const char* format);

// Ring block of a channel: u8 kind, u8 version, u32 data size, the data.
typedef struct __attribute__((packed)) _ziv_pklog_ring {
    uint8_t kind;
    uint8_t version;
    uint32_t data_size;
    uint8_t data[];
} _ziv_pklog_ring;
#define ZIV_PKLOG_RING_HEADER_BYTES 6u

// An object that takes entries directly instead of a ring.
typedef struct _ziv_pklog_direct_sink {
    ziv_status_t (*write)(struct _ziv_pklog_direct_sink* self, const uint8_t* header, const void* payload,
                          uint32_t payload_size);
} _ziv_pklog_direct_sink;

struct _ziv_pklog_device;

typedef struct _ziv_pklog_channel {
    _ziv_pklog_ring* ring;
    uint64_t read_index;   // byte positions in the ring's data
    uint64_t write_index;  // advanced by compare-and-swap
    uint8_t source_id;
    uint8_t subsystem_id;
    uint8_t minimum_level;
    uint64_t flush_threshold;  // pending bytes that ask for a flush
    struct _ziv_pklog_device* pklog;
    uint8_t* flush_request;  // allocated when the channel is added
    _ziv_pklog_direct_sink* direct_sink;
} _ziv_pklog_channel;

// One coalescing buffer of a sink.
typedef struct _ziv_log_buffer {
    uint64_t base;  // mapped address
    uint64_t capacity;
    uint64_t used;
    uint8_t ready;
    uint8_t in_flight;
} _ziv_log_buffer;

// An optional file the flush thread appends ready buffers to: answers the
// bytes written.
typedef struct _ziv_log_file {
    uint64_t (*write)(struct _ziv_log_file* self, const void* data, uint64_t size);
} _ziv_log_file;

#define ZIV_LOG_SINK_COALESCE 1u   // mode: several writes per buffer
#define ZIV_LOG_SINK_ONE_WRITE 2u  // mode: one buffer per write
#define ZIV_LOG_SINK_REGION_BYTES 0x10000u
#define ZIV_LOG_SINK_SYNC_PERIOD 100u
#define ZIV_LOG_SINK_BUSY_BEGIN 27u  // told to the busy device before a write
#define ZIV_LOG_SINK_BUSY_END 21u    // and after it
#define ZIV_LOG_CHUNK_HEADER_BYTES 6u
// Bytes per buffer the always-on image plans for: (size & ~3) / 2148 buffers.
#define ZIV_LOG_SINK_BUFFER_DIVISOR 2148u

struct _ziv_log_mbi_device;

typedef struct _ziv_log_sink {
    uint64_t region;  // mapped address of the host's region, 0 until granted
    uint64_t region_size;
    _ziv_log_buffer* buffers;
    uint32_t buffer_count;
    uint32_t current;
    _ziv_lock lock;
    uint8_t mode;
    uint8_t one_write_threshold;  // level threshold in mode 2
    uint8_t level_threshold;      // in the other modes
    uint8_t host_buffer_mode;
    struct _ziv_log_mbi_device* transport;
    uint32_t* pending_announcements;  // allocated at registration
    _ziv_semaphore flush_wake;
    _ziv_semaphore buffer_free;
    _ziv_semaphore pause;
    uint8_t paused;
    _ziv_lock pause_lock;
    _ziv_thread* flush_thread;
    _ziv_device* framing;
    const void* sync_header;
    uint32_t sync_header_bytes;
    uint32_t sync_period;
    uint32_t writes_since_sync;
    uint32_t framing_crc;
    uint8_t synced;
    _ziv_log_file* file;
    _ziv_device* busy;
    // Kernel's own: the region's cookie and physical page, and how many
    // buffers the next table is to have.
    _ziv_mc_cookie cookie;
    uint64_t region_page;
    uint32_t planned_buffers;
    uint32_t sink_index;
} _ziv_log_sink;

// Framing device: slot 1 writes bytes (answers the count written); control
// op 12 flushes it.
#define ZIV_LOG_FRAMING_SLOTS 2u
typedef uint64_t (*ziv_log_framing_write_t)(_ziv_device* device, const void* data, uint64_t size);

// pklog device.
typedef struct _ziv_pklog_device {
    _ziv_device device;
    _ziv_workloop* workloop;  // named by the image before start
    _ziv_log_sink* sink;      // where flushed entries go
    uint32_t max_channels;
    uint32_t channel_count;
    _ziv_pklog_channel** channels;
    _ziv_eventsource source;
} _ziv_pklog_device;
#define ZIV_PKLOG_SLOTS 3u
#define ZIV_PKLOG_MAX_CHANNELS 255u
#define ZIV_PKLOG_OP_FLUSH 12u
#define ZIV_PKLOG_OP_ADD_CHANNEL 32u
#define ZIV_PKLOG_FLUSH_DEFERRED 2u  // op 12 where the caller cannot signal

// Log transport device on endpoint 8.
typedef struct _ziv_log_mbi_device {
    _ziv_device device;
    uint32_t endpoint;
    uint32_t max_sinks;  // at most 15
    uint8_t stop_announcements;
    _ziv_eventsource source;
    _ziv_log_sink** sinks;
    uint32_t sink_count;
} _ziv_log_mbi_device;
#define ZIV_LOG_MBI_SLOTS 3u
#define ZIV_LOG_MBI_ENDPOINT 8u
#define ZIV_LOG_MBI_MAX_SINKS 15u
#define ZIV_LOG_MBI_OP_DRAIN 4u
#define ZIV_LOG_MBI_OP_ANNOUNCE 12u
#define ZIV_LOG_MBI_OP_REGISTER 48u

// Transport messages: bits 56..59 type, 60..63 sink index.
#define ZIV_LOG_MBI_TYPE_SHIFT 56
#define ZIV_LOG_MBI_SINK_SHIFT 60
// Register: to host, bits 0..35 page of a buffer or 0, 36..55 region bytes;
// from host, bits 0..35 page of the host's region.
#define ZIV_LOG_MBI_MSG_REGISTER 1u
// Buffer: to host, bits 0..35 offset, 36..55 used bytes; from host, bits
// 0..31 offset of a consumed buffer.
#define ZIV_LOG_MBI_MSG_BUFFER 2u
#define ZIV_LOG_MBI_PAGE_MASK 0xFFFFFFFFFull  // 36 bits
#define ZIV_LOG_MBI_BYTES_SHIFT 36
#define ZIV_LOG_MBI_BYTES_MASK 0xFFFFFull  // 20 bits

static inline uint64_t ZIV_log_mbi_message(uint32_t type, uint32_t sink, uint64_t low36, uint64_t bytes) {
    return ((uint64_t)(sink & 0xF) << ZIV_LOG_MBI_SINK_SHIFT) | ((uint64_t)(type & 0xF) << ZIV_LOG_MBI_TYPE_SHIFT) |
           ((bytes & ZIV_LOG_MBI_BYTES_MASK) << ZIV_LOG_MBI_BYTES_SHIFT) | (low36 & ZIV_LOG_MBI_PAGE_MASK);
}

// The image's devices (the always-on image has one of each).
extern _ziv_pklog_device ZIV_dev_pklog;
extern _ziv_log_mbi_device ZIV_dev_log_mbi;
extern const ziv_method_t ZIV_dev_pklog_dispatch[ZIV_PKLOG_SLOTS];
extern const ziv_method_t ZIV_dev_log_mbi_dispatch[ZIV_LOG_MBI_SLOTS];

// Builds and stores one entry: 0 (also for a dropped entry), 0x8000000B an
// argument of unknown type, or the direct sink's status. Any context.
ziv_status_t ziv_pklog_write(_ziv_pklog_channel* channel, uint32_t level, const char* format, void* arguments);
ziv_status_t ziv_pklog_write_default(_ziv_pklog_channel* channel, const char* format, void* arguments);

// Serializes a caller's argument buffer into `out` (the string section
// after the items); `*length` gets the serialized length. Measures only when
// `out` is null. 0 or 0x8000000B. The caller's size bytes are rewritten.
ziv_status_t ziv_pklog_serialize(void* arguments, uint8_t* out, uint32_t* length);

// Maps a page-aligned buffer in the middle of a fresh 128 KiB window and
// replaces `*address` by the new address; unaligned input or no free window
// leaves it unchanged. Threads.
void ziv_pklog_map_buffer(uint64_t* address, uint64_t size);

// Frees the sink's buffer table and cuts the region into
// `planned_buffers` equal buffers: 0 or 0x80000005.
ziv_status_t ziv_pklog_reset_channel(_ziv_log_sink* sink);
// Hands the sink's current buffer, when it holds entries, to the flush
// thread at once: 0, or 0x20001 when there was nothing to hand over.
// Threads.
ziv_status_t ziv_log_sink_push(_ziv_log_sink* sink);
// Pausing stops the flush thread and drains announced buffers; resuming
// wakes it. Threads.
void ziv_pklog_set_paused(_ziv_log_sink* sink, uint32_t paused);
// Coalescing write of one or two pieces of entries into the sink: 0; 2
// without a framing device or host-buffer mode; 0x8000000E no buffer free
// where the caller may not wait; 0x80000007 outside a thread with the lock
// taken; the lock's status.
ziv_status_t ziv_log_sink_write(_ziv_log_sink* sink, uint8_t source_id, uint8_t subsystem_id, const void* piece1,
                                uint64_t size1, const void* piece2, uint64_t size2);

// The always-on image's pklog set-up (its start calls it from a thread):
// waits for endpoint 8, starts the transport and the pklog device on
// "pklog_wl", registers the sink, waits for the host's region, then adds
// the channel over 30 buffers and pauses the sink. 0 or the first failing
// status.
ziv_status_t ZIV_pklog_setup(void);
// What the set-up builds, for the image and its tests.
extern _ziv_log_sink _ziv_pklog_sink;
extern _ziv_pklog_channel _ziv_pklog_channel_aon;
#define ZIV_PKLOG_WORKLOOP_NAME "pklog_wl"
#define ZIV_PKLOG_WORKLOOP_STACK 2048u
#define ZIV_PKLOG_WORKLOOP_PRIORITY 13u
#define ZIV_PKLOG_AON_RING_BYTES 2042u
#define ZIV_PKLOG_ENDPOINT_POLL_US 1000000u
// The busy device the set-up names in its sink (none unless the image sets it).
extern _ziv_device* _ziv_pklog_busy_device;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(_ziv_pklog_ring) == ZIV_PKLOG_RING_HEADER_BYTES, "ring block header is 6 bytes");
#endif
