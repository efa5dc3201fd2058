// I/O reporting: report groups laid back to back in a buffer the host reads,
// announced and refreshed over endpoint 4. Layout of the buffer (all fields
// little-endian): header {u32 magic 'IORb', u32 group count, u64 ticks of the
// last update} then the group records (see the record offsets below).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "ziv/lock.h"
#include "ziv/mc.h"
#include "ziv/semaphore.h"
#include "ziv/status.h"
#include "ziv/workloop.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZIV_IOREPORT_MAGIC 0x494F5262u  // 'IORb'
#define ZIV_IOREPORT_HEADER_BYTES 16u
#define ZIV_IOREPORT_RECORD_BYTES 80u  // record before its values
#define ZIV_IOREPORT_NAME_BYTES 16u
#define ZIV_IOREPORT_BUFFER_BYTES 16384u

#define ZIV_IOREPORT_KIND_SIMPLE 1u
#define ZIV_IOREPORT_KIND_STATE 2u
#define ZIV_IOREPORT_KIND_ARRAY 3u
#define ZIV_IOREPORT_FLAG_NAME_CHANGED 0x1u

// Firmware-to-host message types (bits 52..55).
#define ZIV_IOREPORT_MSG_BUFFER_REQUEST 1u
#define ZIV_IOREPORT_MSG_UPDATED 4u
#define ZIV_IOREPORT_MSG_GROUP_ADDED 8u
#define ZIV_IOREPORT_MSG_RESET 12u
// Host-to-firmware commands (bits 54..55 below 3, else bits 52..55).
#define ZIV_IOREPORT_CMD_GRANT 0u
#define ZIV_IOREPORT_CMD_UPDATE 1u
#define ZIV_IOREPORT_CMD_ACK 2u

// Callbacks by kind: 1 value(context); 2 value(context, channel, &second);
// 3 value(context, channel).
typedef uint64_t (*ziv_ioreport_simple_fn)(void* context);
typedef uint64_t (*ziv_ioreport_state_fn)(void* context, uint32_t channel, uint64_t* second);
typedef uint64_t (*ziv_ioreport_array_fn)(void* context, uint32_t channel);

// The owner's description of a group. The descriptor words and the second
// name go to the host unchanged.
typedef struct _ziv_ioreport_group {
    uint64_t identifier;
    const char* name;  // at most 15 characters kept; null gives zeros
    const char* second_name;
    uint32_t word32;
    uint64_t word64;
    uint32_t channels;
    uint32_t kind;
} _ziv_ioreport_group;

// Record offsets in the buffer.
#define ZIV_IOREPORT_REC_ID 0u
#define ZIV_IOREPORT_REC_KIND 8u
#define ZIV_IOREPORT_REC_WORD32 12u
#define ZIV_IOREPORT_REC_NAME 16u
#define ZIV_IOREPORT_REC_SECOND_NAME 32u
#define ZIV_IOREPORT_REC_WORD64 48u
#define ZIV_IOREPORT_REC_CALLBACK 56u
#define ZIV_IOREPORT_REC_CONTEXT 64u
#define ZIV_IOREPORT_REC_CHANNELS 72u
#define ZIV_IOREPORT_REC_FLAGS 76u
#define ZIV_IOREPORT_REC_VALUES 80u

// Message functions of the mailbox endpoint interface, kept behind one
// table so the reporting code does not depend on how the mailbox delivers.
typedef struct _ziv_ioreport_transport {
    ziv_status_t (*send)(uint32_t endpoint, uint64_t payload, int64_t timeout_us);
    ziv_status_t (*receive)(uint32_t endpoint, uint64_t* payload, int64_t timeout_us);  // 0x80000010 empty
    ziv_status_t (*attach)(uint32_t endpoint, uint32_t (*handler)(void*, uint64_t), void* context);
} _ziv_ioreport_transport;

typedef struct _ziv_ioreport {
    uint32_t endpoint;  // endpoint identifier, 4 on route 0
    uint8_t* buffer;    // null: no buffer
    uint64_t size;
    uint64_t used;
    _ziv_mc_cookie cookie;    // ZIV_MC_INVALID_COOKIE when none
    _ziv_eventsource source;  // on "ziv_ep_work"
    _ziv_workloop* workloop;
    _ziv_lock lock;  // the report lock
    uint8_t local;   // the firmware allocates the buffer
    uint8_t acknowledged;
    uint8_t initialised;
    _ziv_semaphore granted;          // signalled by a buffer grant
    _ziv_semaphore ack;              // signalled by an acknowledgement
    uint64_t grant;                  // the last grant's word (interrupt side; one word, so read whole)
    ziv_status_t last_grant_status;  // why the last grant was refused, or 0
    uint8_t awaiting_grant;          // a buffer request is out and no grant has mapped yet
    const _ziv_ioreport_transport* transport;
} _ziv_ioreport;

// Build setting: 1 when the firmware allocates the buffer and announces it
// (local mode), 0 when the host grants it (the default).
extern uint8_t _ziv_ioreport_is_local;

ziv_status_t ZIV_ioreport_add_simple(const _ziv_ioreport_group* group, ziv_ioreport_simple_fn callback, void* context);
// 0x80000001 for fewer than 2 channels.
ziv_status_t ZIV_ioreport_add_state(const _ziv_ioreport_group* group, ziv_ioreport_state_fn callback, void* context);
// 0x80000001 for 0 channels.
ziv_status_t ZIV_ioreport_add_array(const _ziv_ioreport_group* group, ziv_ioreport_array_fn callback, void* context);
// 0; 0x80000008 no buffer; 0x8000000C no such group or channel; 0x8000000B
// a single-value group.
ziv_status_t ZIV_ioreport_set_channel_name(uint64_t identifier, uint32_t channel, const char* name);
ziv_status_t ZIV_ioreport_set_channel_names(uint64_t identifier, uint32_t count, const char* const* names);
// Values the kernel keeps for a group: register the group with the routine
// of its kind (ZIV_ioreport_values_simple, _array or _state) and the record
// as context, then update the channels from any context. A state group's
// value counts the entries into each state; its second word is 1 for the
// state in force. Updates answer 0, 0x80000001 for a null record or value
// array, 0x8000000C for a channel or state beyond `channels`.
typedef struct _ziv_ioreport_values {
    uint32_t channels;
    uint32_t state;    // state groups: the state in force
    uint64_t* values;  // one per channel
} _ziv_ioreport_values;
ziv_status_t ZIV_ioreport_set_value(_ziv_ioreport_values* record, uint32_t channel, uint64_t value);
ziv_status_t ZIV_ioreport_add_value(_ziv_ioreport_values* record, uint32_t channel, uint64_t delta);
ziv_status_t ZIV_ioreport_state_set(_ziv_ioreport_values* record, uint32_t state);
uint64_t ZIV_ioreport_values_simple(void* context);
uint64_t ZIV_ioreport_values_array(void* context, uint32_t channel);
uint64_t ZIV_ioreport_values_state(void* context, uint32_t channel, uint64_t* second);
// A channel of a kept-values group and who to tell when it changes: the
// update routine of the group's kind stores the value (kind 1: the value,
// kind 2: the state entered, kind 3: channel `channel`'s value); after an
// update of kind 2 or 3 that answered 0, `notify` is signalled when set.
typedef struct _ziv_ioreport_channel {
    uint32_t kind;
    uint32_t channel;
    _ziv_ioreport_values* values;
    _ziv_eventsource* notify;
} _ziv_ioreport_channel;
// The update's status, or 0x80000001 for no channel or an unknown kind.
ziv_status_t ZIV_ioreport_update(const _ziv_ioreport_channel* channel, uint64_t value);

// Names channels first.. with the given names while channels remain.
ziv_status_t _ziv_ioreport_set_channel_names_from(uint64_t identifier, uint32_t first, uint32_t count,
                                                  const char* const* names);

// Endpoint 4 set-up of the platform start: attaches the handler and adds
// the update source to the endpoint workloop.
ziv_status_t _ziv_ioreport_endpoint_setup_on(uint32_t endpoint, _ziv_workloop* workloop,
                                             const _ziv_ioreport_transport* transport);
// Power-state callback (context unused): buffer request and reset on entry
// into running (33), buffer given back on a deep state.
void _ziv_ioreport_power_hook(void* context, uint32_t old_state, uint32_t new_state);
// Interrupt-side handler of endpoint 4: non-zero when consumed.
uint32_t _ziv_ioreport_endpoint_handler(void* context, uint64_t payload);
// Packs up to 8 characters big-endian (first character in bits 56..63).
uint64_t ZIV_ioreport_name_code(const char* name);
// Record bytes of a kind and channel count; 0 for an unknown kind.
uint64_t ZIV_ioreport_record_bytes(uint32_t kind, uint32_t channels);
// Report providers over the kernel's counters. The context of the
// multi-channel ones is a provider record; its `contexts` channels are
// thread ids, then the suspended period, the scheduler and interrupt
// handling (the last); thread channels are named after their thread.
typedef struct _ziv_ioreport_provider {
    uint64_t identifier;  // the group's, for the channel names
    uint32_t contexts;
} _ziv_ioreport_provider;
// Kind 2: running time in microseconds, second value the run count.
uint64_t ZIV_ioreport_running_time(void* provider, uint32_t index, uint64_t* run_count);
// Kind 2: unused stack bytes, second value the allocated bytes (the
// interrupt stack for the last index).
uint64_t ZIV_ioreport_stack_bytes(void* provider, uint32_t index, uint64_t* allocated);
// Kind 3 (context unused): channel 0 heap free bytes, 1 heap size.
uint64_t ZIV_ioreport_heap_bytes(void* context, uint32_t channel);
// Kind 3 (context unused): channel 0 duty cycle in percent, 1 sleeps, 2
// wakes (CPU 0).
uint64_t ZIV_ioreport_power_counts(void* context, uint32_t channel);
// Kind 3 (context unused): channel 0 busy and 1 idle totals in
// microseconds (a running busy period closed first), 2 sleeps, 3 wakes
// (CPU 0).
uint64_t ZIV_ioreport_busy_idle(void* context, uint32_t channel);
// Kind 3 (context: a forced-wakeup instance): channel 0 ticks released,
// 1 ticks asserted, 2 the assertion count.
uint64_t ZIV_ioreport_force_wakeup(void* instance, uint32_t channel);

// The reporting state (tests and the crash log read it).
_ziv_ioreport* _ziv_ioreport_state(void);

#ifdef __cplusplus
}
#endif
