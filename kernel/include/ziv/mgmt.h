// Management link on endpoint 0: hello, the endpoint map, echo, endpoint
// start/stop, power-state requests and their acknowledgements, nap control.
#pragma once
#include <stdint.h>

#include "ziv/status.h"
#include "ziv/workloop.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZIV_MGMT_VERSION 11u

#define ZIV_MGMT_LINK_DOWN 1u
#define ZIV_MGMT_LINK_HELLO_SENT 2u
#define ZIV_MGMT_LINK_AGREED 3u
#define ZIV_MGMT_LINK_READY 4u
#define ZIV_MGMT_LINK_MISMATCH 0x1000u

// Message types (bits 52..55 of the payload).
#define ZIV_MGMT_HELLO 1u  // firmware: hello; host: power on request
#define ZIV_MGMT_HELLO_REPLY 2u
#define ZIV_MGMT_ECHO 3u
#define ZIV_MGMT_ECHO_REPLY 4u
#define ZIV_MGMT_ENDPOINT_START_STOP 5u
#define ZIV_MGMT_LOCAL_POWER 6u
#define ZIV_MGMT_LOCAL_POWER_ACK 7u
#define ZIV_MGMT_ENDPOINT_MAP 8u
#define ZIV_MGMT_NAP_CONTROL 10u
#define ZIV_MGMT_HOST_POWER 11u

// No host state requested since the link came up.
#define ZIV_MGMT_NO_HOST_STATE 0xFFFFFFFFu

typedef struct _ziv_mgmt_state {
    uint32_t link_state;
    uint32_t route_index;
    uint32_t endpoint;
    uint16_t agreed_version;
    uint32_t host_value;
    uint32_t last_local_state;
    _ziv_eventsource source;
    uint8_t services;
    uint32_t map_cursor;
    uint32_t requested_host_state;  // forgotten when the link goes down
    uint32_t reack_host_state;      // a state reported again after a link restart
} _ziv_mgmt_state;

// The image's management state, or null when its table has no endpoint 0.
extern _ziv_mgmt_state* _ziv_mgmt;

// Blocks until the host's running state (33) has been acknowledged: 0.
ziv_status_t ZIV_mgmt_wait_for_services(void);

uint32_t _ziv_mgmt_state_to_wire(uint32_t state);
uint32_t _ziv_mgmt_wire_to_state(uint32_t value);
void _ziv_mgmt_send_endpoint_map(_ziv_mgmt_state* state);

// Sends a power acknowledgement (type 7 or 11) with the wire value of
// `state`: 0, 0x80000008 without management state, or the send's status.
ziv_status_t _ziv_mgmt_send_power_ack(uint32_t type, uint32_t state);

// Tests: sees every power acknowledgement before it is sent.
extern void (*_ziv_mgmt_ack_observer)(uint32_t type, uint32_t state);

// Endpoint 0's interrupt-side handler, thread-side action, power callback.
uint32_t _ziv_mgmt_interrupt_handler(void* context, uint64_t payload);
uint32_t _ziv_mgmt_thread_action(void* context);
void _ziv_mgmt_power_callback(void* context, uint32_t old_state, uint32_t new_state);

// Both waiters' wake-up: the record is their wait object.
void _ziv_mgmt_wake_waiters(_ziv_mgmt_state* state);
uint64_t _ziv_mgmt_message(uint32_t type, uint64_t fields);
// Clears an endpoint's started bit and wakes its waiting senders.
void _ziv_mgmt_stop_endpoint(struct _ziv_mbi_route* route, uint32_t number);

#ifdef __cplusplus
}
#endif
