// Ktr event recorder and the ktr endpoint device (endpoint 3).
//
// The recorder writes timestamped 32-byte records into a ring the host
// reads; a per-class filter the host controls decides what is recorded.
// `KtrState` is shared by address with the ktr endpoint device, which
// allocates the ring and the filter, enables the ring when the host attaches
// it and suspends it around sleep.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

// One event record (32 bytes, little-endian), as the host reads it.
typedef struct _ziv_ktr_event {
    uint64_t timestamp;  // timebase ticks, stored last
    uint32_t code;       // class bits 24..31, subclass bits 16..23
    uint32_t thread;     // the kernel's current-thread value
    uint32_t arguments[4];
} _ziv_ktr_event;

#define ZIV_KTR_MAX_ARGUMENTS 4u
#define ZIV_KTR_RECORD_BYTES 32u
#define ZIV_KTR_FILTER_BYTES 8192u  // one bit per value of the upper 16 code bits

typedef struct KtrState {
    uint8_t enabled;       // set by the device while the host reads the ring
    uint32_t capacity;     // slots: records + 1
    uint32_t read_index;   // advanced as the host consumes
    uint32_t write_index;  // claimed atomically
    uint32_t time_type;
    _ziv_ktr_event* ring;      // host ring (null until the device start)
    uint8_t* filter;           // null: nothing filtered
    uint32_t lost_event_code;  // 0: none
    _ziv_ktr_event* local_ring;
    uint32_t local_capacity;
    uint32_t local_counter;
    uint32_t threshold;     // low water: records / 10
    _ziv_device* device;    // the ktr endpoint device
    _ziv_device* timebase;  // ZIV_DEV_TIMEBASE unless one was set
} KtrState;

// The image's recorder state.
extern KtrState _ziv_ktr_state;

// Recording statuses besides 0.
#define ZIV_KTR_FILTERED 2u

// capacity = records + 1, threshold = records / 10; registers the power
// callback and, when that succeeded, starts the device (request 1) with the
// state and its filter field. Returns the registration's or the start's
// status. Start-up context or thread.
ziv_status_t ZIV_ktr_init(uint32_t records, _ziv_device* device);
// Stores the time type the device tells the host; returns 0.
ziv_status_t ZIV_ktr_set_time_type(uint32_t type);
// Records an event with `count` 32-bit arguments (more than 4: the first
// four). Any context. 0 recorded; 2 filtered out; 0x8000000E ring full
// (dropped, or replaced by the lost-event code); 0x80000008 no ring known;
// 0x80000007 ring known but not enabled.
ziv_status_t _ziv_ktr_record(uint32_t code, uint32_t count, ...);
// The power-management form: always four arguments, no status.
void _ziv_ktr_record4(uint32_t code, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
// Power callback: waking from a low-power state (old <= 16, the sleep,
// new 33) sends the device request 5, entering one (old 33, new <= 16)
// request 4; the quiesced state 32 keeps the ring. Context: the state.
void ktrPowerCallback(void* context, uint32_t old_state, uint32_t new_state);

// ---- ktr endpoint device ("dev_ktr_mbi") ----

// Control operations beyond the common ones.
#define ZIV_KTR_OP_WAKE_HOST 12u  // schedule a "records available" notice

extern _ziv_device* const ZIV_dev_ktr_mbi;
// Bytes of the ring the device allocates and announces for `capacity`
// slots: all of them, rounded up to whole 4 KiB units.
uint64_t ZIV_ktr_ring_bytes(uint32_t capacity);

// Endpoint 3 messages. Firmware to host, type in bits 52..55: 1/2 the ring
// (buffer-message encoding of the syslog endpoint), 8 geometry, 5 records
// available. Host to firmware, command in bits 52..55.
#define ZIV_KTR_ENDPOINT 3u
#define ZIV_KTR_MSG_RING_4K 1u
#define ZIV_KTR_MSG_RING_1M 2u
#define ZIV_KTR_MSG_AVAILABLE 5u        // bits 0..23 write index, 24..47 read index
#define ZIV_KTR_MSG_GEOMETRY 8u         // bits 0..31 capacity (slots), 32..51 time type
#define ZIV_KTR_HOST_ATTACH 1u          // describe the ring
#define ZIV_KTR_HOST_ENABLE 2u          // bit 0: 1 enable, 0 disable
#define ZIV_KTR_HOST_CONSUMED 3u        // bits 0..23 the new read index
#define ZIV_KTR_HOST_FILTER 4u          // bits 0..15 value, bit 16 on, bit 17 every value
#define ZIV_KTR_MAX_CAPACITY 0xFFFFFFu  // slots an index field can name

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(_ziv_ktr_event) == 32, "a ktr record is 32 bytes");
static_assert(offsetof(_ziv_ktr_event, code) == 8, "code at 8");
static_assert(offsetof(_ziv_ktr_event, arguments) == 16, "arguments at 16");
#endif
