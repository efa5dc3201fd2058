// Management messages ("message_handlers"): the interrupt-side handler of
// endpoint 0, the thread-side action on "ziv_ep_work", the endpoint map and
// the wire encoding of power states.
//
// Contract: the interrupt-side handler runs with the endpoint spinlock held
// and never waits; it takes the urgent types at once (start/stop, power
// requests, nap control) and answers 0 for the rest, which are queued on
// endpoint 0 and taken in order by the thread side. Every protocol
// violation from the host stops the core; a hello reply with no hello
// outstanding, or an endpoint-map acknowledgement with no block
// outstanding, is refused with a log line (it would redo the handshake's
// steps out of order: start endpoints while the link is down, or mark the
// link ready without a hello).
#include "mbox/endpoint.h"
#include "ziv/abort.h"
#include "ziv/mbi.h"
#include "ziv/mgmt.h"
#include "ziv/power.h"
#include "ziv/syslog.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kTypeShift = 52;
constexpr uint64_t kFieldBits = (1ull << 52) - 1;
constexpr uint64_t kLastBlock = 1ull << 51;
constexpr uint32_t kWireNapBit = 0x200;
constexpr uint32_t kStop = 1;
constexpr uint32_t kStart = 2;
constexpr uint32_t kBitsPerBlock = 32;
constexpr uint32_t kLogWarning = 22;

uint32_t type_of(uint64_t message) { return static_cast<uint32_t>(message >> kTypeShift) & 0xF; }
uint32_t low_word(uint64_t message) { return static_cast<uint32_t>(message); }
uint32_t bits(uint64_t message, uint32_t first, uint32_t count) {
    return static_cast<uint32_t>((message >> first) & ((1ull << count) - 1));
}

[[noreturn]] void protocol_error(uint64_t message, ziv_status_t status) {
    ZIV_abort("MGMT msg=0x%llx st=%x", static_cast<unsigned long long>(message), status);
}

// ---- interrupt side ----

ziv_status_t stop_endpoint(uint32_t route_index, uint32_t number) {
    if (route_index >= ZIV_MBI_ROUTE_SLOTS) return ZIV_ST_NOT_FOUND;
    _ziv_mbi_route* route = _ziv_mbi_routes[route_index];
    if (route == nullptr) return ZIV_ST_NOT_AVAILABLE;
    if (_ziv_mbi_route_endpoint(route, number) == nullptr) return ZIV_ST_NOT_FOUND;
    _ziv_mgmt_stop_endpoint(route, number);
    return ZIV_ST_OK;
}

void start_or_stop(uint64_t message) {
    uint32_t command = low_word(message);
    ziv_status_t status = ZIV_ST_NOT_SUPPORTED;
    if (command == kStart) status = ZIV_mbi_endpoint_set_active(bits(message, 32, 16));
    else if (command == kStop) status = stop_endpoint(bits(message, 40, 3), bits(message, 32, 8));
    ZIV_ASSERT(ZIV_ST_OK == status);
}

// A host state equal to the one it asked for last is a host fault. One
// that the power thread applied before the link went down has nothing left
// to apply: it is only acknowledged again, from the thread side.
void report_host_state(_ziv_mgmt_state* s, uint32_t state) {
    if (state == s->requested_host_state) ZIV_abort("Invalid AP power: %d\n", state);
    s->requested_host_state = state;
    bool applied = _ziv_power_state.host_state == state && _ziv_power_state.requested_host_state == state;
    if (!applied) {
        ZIV_power_report_host_state(state);
        return;
    }
    __atomic_store_n(&s->reack_host_state, state, __ATOMIC_RELEASE);
    ZIV_eventsource_signal(&s->source);
}

// ---- thread side ----

void hello_reply(_ziv_mgmt_state* s, uint64_t message) {
    s->agreed_version = static_cast<uint16_t>(bits(message, 16, 16));
    if (bits(message, 0, 16) != ZIV_MGMT_VERSION || bits(message, 16, 16) != ZIV_MGMT_VERSION) {
        __atomic_store_n(&s->link_state, ZIV_MGMT_LINK_MISMATCH, __ATOMIC_RELEASE);
        s->host_value = 0;
        _ziv_mgmt_wake_waiters(s);
        protocol_error(message, ZIV_ST_NOT_SUPPORTED);
    }
    __atomic_store_n(&s->link_state, ZIV_MGMT_LINK_AGREED, __ATOMIC_RELEASE);
    s->host_value = bits(message, 32, 20);
    s->map_cursor = 0;
    _ziv_mgmt_send_endpoint_map(s);
    _ziv_mgmt_wake_waiters(s);
}

void echo(_ziv_mgmt_state* s, uint64_t message) {
    ziv_status_t status = ZIV_mbi_endpoint_send_msg(
        s->endpoint, _ziv_mgmt_message(ZIV_MGMT_ECHO_REPLY, low_word(message)), ZIV_MBI_WAIT_FOREVER);
    if (status != ZIV_ST_OK) protocol_error(message, status);
}

// Block 0 never starts the management endpoint itself.
void endpoint_map_ack(_ziv_mgmt_state* s, uint64_t message) {
    _ziv_mbi_route* route = s->route_index < ZIV_MBI_ROUTE_SLOTS ? _ziv_mbi_routes[s->route_index] : nullptr;
    ziv_status_t status = route ? ZIV_ST_OK : ZIV_ST_NOT_AVAILABLE;
    ZIV_ASSERT(ZIV_ST_OK == status);
    uint32_t block = bits(message, 32, 6);
    uint32_t bitmap = low_word(message);
    uint32_t first = kBitsPerBlock * block;
    if (block == 0) {
        bitmap >>= 1;
        first = 1;
    }
    for (uint32_t i = 0; bitmap != 0; ++i, bitmap >>= 1)
        if ((bitmap & 1) && _ziv_mbi_route_endpoint(route, first + i))
            ZIV_mbi_endpoint_set_active(ZIV_MBI_ENDPOINT_ID(s->route_index, first + i));
    if ((message & kLastBlock) == 0) {
        _ziv_mgmt_send_endpoint_map(s);
        return;
    }
    __atomic_store_n(&s->link_state, ZIV_MGMT_LINK_READY, __ATOMIC_RELEASE);
    _ziv_mgmt_wake_waiters(s);
}

// True when the link is in `expected`; otherwise the message is refused.
bool in_link_state(_ziv_mgmt_state* s, uint32_t expected, uint64_t message) {
    uint32_t state = __atomic_load_n(&s->link_state, __ATOMIC_ACQUIRE);
    if (state == expected) return true;
    _ziv_log(kLogWarning, "message_handlers", __LINE__, "MGMT: msg=0x%llx out of sequence (link %x) ignored",
             static_cast<unsigned long long>(message), state);
    return false;
}

void take(_ziv_mgmt_state* s, uint64_t message) {
    switch (type_of(message)) {
        case ZIV_MGMT_HELLO: ZIV_power_request(ZIV_POWER_ON); return;
        case ZIV_MGMT_HELLO_REPLY:
            if (in_link_state(s, ZIV_MGMT_LINK_HELLO_SENT, message)) hello_reply(s, message);
            return;
        case ZIV_MGMT_ECHO: echo(s, message); return;
        case ZIV_MGMT_ENDPOINT_MAP:
            if (in_link_state(s, ZIV_MGMT_LINK_AGREED, message)) endpoint_map_ack(s, message);
            return;
        case ZIV_MGMT_ECHO_REPLY: protocol_error(message, ZIV_ST_NOT_IMPLEMENTED);
        default: protocol_error(message, ZIV_ST_NOT_SUPPORTED);
    }
}

void reacknowledge_host_state(_ziv_mgmt_state* s) {
    uint32_t state = __atomic_exchange_n(&s->reack_host_state, ZIV_MGMT_NO_HOST_STATE, __ATOMIC_ACQ_REL);
    if (state != ZIV_MGMT_NO_HOST_STATE) ZIV_platform_ack_remote_power_state(state);
}

}  // namespace

extern "C" {

uint64_t _ziv_mgmt_message(uint32_t type, uint64_t fields) {
    return (static_cast<uint64_t>(type & 0xF) << kTypeShift) | (fields & kFieldBits);
}

void _ziv_mgmt_stop_endpoint(_ziv_mbi_route* route, uint32_t number) {
    _ziv_mbi_endpoint* record = _ziv_mbi_route_endpoint(route, number);
    if (record == nullptr) return;
    __atomic_fetch_and(&record->flags, ~ZIV_MBI_EP_STARTED, __ATOMIC_RELEASE);
    _ziv_thread_wake_waiters(record);
}

uint32_t _ziv_mgmt_state_to_wire(uint32_t state) {
    switch (state) {
        case 3: return 1;
        case ZIV_POWER_NAP: return 0x201;
        case 4: return 3;
        case 5: return 0x203;
        case ZIV_POWER_QUIESCED: return 0x10;
        case ZIV_POWER_ON: return 0x20;
        default: return 0;
    }
}

uint32_t _ziv_mgmt_wire_to_state(uint32_t value) {
    bool nap = (value & kWireNapBit) != 0;
    switch (value & 0xFF) {
        case 0: return 1;
        case 1:
        case 2: return nap ? ZIV_POWER_NAP : 3;
        case 3: return nap ? 5 : 4;
        case 16: return ZIV_POWER_QUIESCED;
        case 32: return ZIV_POWER_ON;
        default: return 0;
    }
}

void _ziv_mgmt_send_endpoint_map(_ziv_mgmt_state* s) {
    _ziv_mbi_route* route = s->route_index < ZIV_MBI_ROUTE_SLOTS ? _ziv_mbi_routes[s->route_index] : nullptr;
    uint32_t block = s->map_cursor++;
    uint32_t bitmap = 0;
    bool last = true;
    if (route != nullptr) {
        uint32_t last_block = route->highest_endpoint / kBitsPerBlock;
        // Empty words before the last block are skipped.
        while (block < last_block && route->endpoint_bitmap[block] == 0) block = s->map_cursor++;
        last = block >= last_block;
        bitmap = block <= last_block ? route->endpoint_bitmap[block] : 0;
    }
    uint64_t message = bitmap | (static_cast<uint64_t>(block & 63) << 32) | (last ? kLastBlock : 0);
    ziv_status_t status =
        ZIV_mbi_endpoint_send_msg(s->endpoint, _ziv_mgmt_message(ZIV_MGMT_ENDPOINT_MAP, message), ZIV_MBI_WAIT_FOREVER);
    ZIV_ASSERT(ZIV_ST_OK == status);
}

uint32_t _ziv_mgmt_interrupt_handler(void* context, uint64_t payload) {
    auto* s = static_cast<_ziv_mgmt_state*>(context);
    switch (type_of(payload)) {
        case 0:
        case ZIV_MGMT_LOCAL_POWER_ACK:
        case 15: return 1;
        case ZIV_MGMT_ENDPOINT_START_STOP: start_or_stop(payload); return 1;
        case ZIV_MGMT_LOCAL_POWER: ZIV_power_request(_ziv_mgmt_wire_to_state(low_word(payload))); return 1;
        case ZIV_MGMT_NAP_CONTROL: ZIV_power_prevent_nap(low_word(payload) == 0); return 1;
        case ZIV_MGMT_HOST_POWER: report_host_state(s, _ziv_mgmt_wire_to_state(low_word(payload))); return 1;
        default: ZIV_eventsource_signal(&s->source); return 0;
    }
}

uint32_t _ziv_mgmt_thread_action(void* context) {
    auto* s = static_cast<_ziv_mgmt_state*>(context);
    reacknowledge_host_state(s);
    for (;;) {
        uint64_t message = 0;
        ziv_status_t status = ZIV_mbi_endpoint_receive_msg(s->endpoint, &message, 0);
        if (status == ZIV_ST_EMPTY) return 0;
        if (status != ZIV_ST_OK) ZIV_abort("MGMT st=%x", status);
        take(s, message);
    }
}

}  // extern "C"
