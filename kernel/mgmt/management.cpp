// Management link set-up and power side ("management"): the platform
// start's set-up of endpoint 0, the power callback that opens the link on
// entering the running state and closes the endpoints on leaving it, the
// power acknowledgements, and the wait for the host's services.
//
// Contract: the set-up runs once on the start-up context. The power
// callback runs on the power thread and blocks it during the handshake,
// while "ziv_ep_work" takes the host's replies. Acknowledgements wait for
// outbox room (thread context); the local one waits only for 0x20, since
// the others go out around a low-power entry with interrupts masked.
// ZIV_mgmt_wait_for_services blocks its thread until the host's running
// state has been acknowledged.
#include <stdlib.h>

#include "mbox/endpoint.h"
#include "mbox/mailbox.h"
#include "sched/sched.h"
#include "ziv/abort.h"
#include "ziv/mbi.h"
#include "ziv/mgmt.h"
#include "ziv/power.h"
#include "ziv/thread.h"

extern "C" {
_ziv_mgmt_state* _ziv_mgmt;
void (*_ziv_mgmt_ack_observer)(uint32_t type, uint32_t state);
}

namespace {

constexpr uint32_t kRoute0 = 0;
constexpr uint32_t kManagementEndpoint = 0;
constexpr uint32_t kCrashLogEndpoint = 1;
constexpr uint32_t kWireOn = 0x20;

uint32_t& link(_ziv_mgmt_state* s) { return s->link_state; }

// States that are left without a new handshake and entered without
// keeping the crash log reachable.
bool is_handshake_state(uint32_t state) {
    switch (state) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case ZIV_POWER_QUIESCED: return true;
        default: return false;
    }
}
bool sleeping_transition() { return _ziv_power_transition_target() == ZIV_POWER_SLEEP; }

_ziv_mbi_route* route_of(_ziv_mgmt_state* s) {
    return s->route_index < ZIV_MBI_ROUTE_SLOTS ? _ziv_mbi_routes[s->route_index] : nullptr;
}

void open_link(_ziv_mgmt_state* s) {
    ziv_status_t status = _ziv_mbi_route_set_enabled(s->route_index, 0);
    if (status == ZIV_ST_OK) status = _ziv_mbi_route_set_enabled(s->route_index, 1);
    if (status == ZIV_ST_OK) status = ZIV_mbi_endpoint_set_active(s->endpoint);
    ZIV_ASSERT(ZIV_ST_OK == status);
    if (link(s) == ZIV_MGMT_LINK_READY) return;
    _ziv_mbi_route* route = route_of(s);
    ZIV_DEVICE_CONTROL(route->inbox, ZIV_MAILBOX_OP_DRAIN, 0, nullptr);
    __atomic_store_n(&link(s), ZIV_MGMT_LINK_HELLO_SENT, __ATOMIC_RELEASE);
    uint64_t versions = ZIV_MGMT_VERSION | (uint64_t{ZIV_MGMT_VERSION} << 16);
    ZIV_mbi_endpoint_send_msg(s->endpoint, _ziv_mgmt_message(ZIV_MGMT_HELLO, versions), ZIV_MBI_WAIT_FOREVER);
    ziv_wait_on_object(s, [s] { return __atomic_load_n(&link(s), __ATOMIC_ACQUIRE) == ZIV_MGMT_LINK_READY; });
}

// The host's last request is forgotten with the link: after a restart the
// host reports its state afresh and is acknowledged again.
void close_link(_ziv_mgmt_state* s, uint32_t new_state) {
    _ziv_mbi_route* route = route_of(s);
    ziv_status_t status = route ? ZIV_ST_OK : ZIV_ST_NOT_AVAILABLE;
    ZIV_ASSERT(ZIV_ST_OK == status);
    __atomic_store_n(&s->services, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&link(s), ZIV_MGMT_LINK_DOWN, __ATOMIC_RELEASE);
    s->agreed_version = 0;
    s->host_value = 0;
    __atomic_store_n(&s->requested_host_state, ZIV_MGMT_NO_HOST_STATE, __ATOMIC_RELEASE);
    for (uint32_t n = 1; n <= route->highest_endpoint; ++n) _ziv_mgmt_stop_endpoint(route, n);
    // A crash must still be reportable from a low-power state; an image
    // without the crash-log endpoint has nothing to restart.
    if (!is_handshake_state(new_state) && _ziv_mbi_route_endpoint(route, kCrashLogEndpoint) != nullptr) {
        status = ZIV_mbi_endpoint_set_active(ZIV_MBI_ENDPOINT_ID(s->route_index, kCrashLogEndpoint));
        ZIV_ASSERT(ZIV_ST_OK == status);
    }
}

void enter_running(_ziv_mgmt_state* s, uint32_t old_state) {
    // A nap or sleep ends without a new handshake.
    bool from_nap = !is_handshake_state(old_state) && (old_state > 9 || sleeping_transition());
    if (!from_nap) open_link(s);
    s->last_local_state = ZIV_POWER_ON;
}

void leave_running(_ziv_mgmt_state* s, uint32_t new_state) {
    if (new_state == ZIV_POWER_QUIESCED || !sleeping_transition()) close_link(s, new_state);
    s->last_local_state = new_state;
}

ziv_status_t send_ack(_ziv_mgmt_state* s, uint32_t type, uint32_t state, int64_t timeout_us) {
    uint64_t message = _ziv_mgmt_message(type, _ziv_mgmt_state_to_wire(state));
    ziv_status_t status;
    do {
        status = ZIV_mbi_endpoint_send_msg(s->endpoint, message, timeout_us);
    } while (status == ZIV_ST_FULL);
    return status;
}

}  // namespace

extern "C" {

ziv_status_t _ziv_mgmt_endpoint_setup(const _ziv_endpoint_config*) {
    _ziv_workloop* workloop = ZIV_mbi_endpoint_workloop();
    if (workloop == nullptr) return ZIV_ST_NOT_AVAILABLE;
    auto* s = static_cast<_ziv_mgmt_state*>(calloc(1, sizeof(_ziv_mgmt_state)));
    if (s == nullptr) return ZIV_ST_NO_MEMORY;
    s->link_state = ZIV_MGMT_LINK_DOWN;
    s->route_index = kRoute0;
    s->endpoint = ZIV_MBI_ENDPOINT_ID(kRoute0, kManagementEndpoint);
    s->last_local_state = ZIV_POWER_OFF;
    s->requested_host_state = ZIV_MGMT_NO_HOST_STATE;
    s->reack_host_state = ZIV_MGMT_NO_HOST_STATE;
    ZIV_eventsource_init(&s->source, _ziv_mgmt_thread_action, s);
    ziv_status_t status = ZIV_workloop_add(workloop, &s->source);
    if (status == ZIV_ST_OK) status = ZIV_mbi_endpoint_attach(s->endpoint, _ziv_mgmt_interrupt_handler, s);
    if (status == ZIV_ST_OK) status = ZIV_power_register_callback(_ziv_mgmt_power_callback, s);
    if (status != ZIV_ST_OK) return status;
    _ziv_mgmt = s;
    return ZIV_ST_OK;
}

void _ziv_mgmt_power_callback(void* context, uint32_t old_state, uint32_t new_state) {
    auto* s = static_cast<_ziv_mgmt_state*>(context);
    if (old_state == new_state) return;
    if (new_state == ZIV_POWER_ON) {
        enter_running(s, old_state);
        return;
    }
    if (old_state == ZIV_POWER_ON) leave_running(s, new_state);
}

void _ziv_mgmt_wake_waiters(_ziv_mgmt_state* state) { _ziv_thread_wake_waiters(state); }

ziv_status_t _ziv_mgmt_send_power_ack(uint32_t type, uint32_t state) {
    if (_ziv_mgmt_ack_observer) _ziv_mgmt_ack_observer(type, state);
    _ziv_mgmt_state* s = _ziv_mgmt;
    if (s == nullptr) return ZIV_ST_NOT_AVAILABLE;
    if (type == ZIV_MGMT_LOCAL_POWER_ACK) {
        bool waits = _ziv_mgmt_state_to_wire(state) == kWireOn;
        return send_ack(s, type, state, waits ? ZIV_MBI_WAIT_FOREVER : 0);
    }
    ziv_status_t status = send_ack(s, type, state, ZIV_MBI_WAIT_FOREVER);
    if (state == ZIV_POWER_ON) {
        __atomic_store_n(&s->services, 1, __ATOMIC_RELEASE);
        _ziv_mgmt_wake_waiters(s);
    }
    return status;
}

ziv_status_t ZIV_platform_ack_local_power_state(uint32_t state) {
    return _ziv_mgmt_send_power_ack(ZIV_MGMT_LOCAL_POWER_ACK, state);
}

ziv_status_t ZIV_platform_ack_remote_power_state(uint32_t state) {
    return _ziv_mgmt_send_power_ack(ZIV_MGMT_HOST_POWER, state);
}

ziv_status_t ZIV_mgmt_wait_for_services(void) {
    _ziv_mgmt_state* s = _ziv_mgmt;
    if (s == nullptr) return ZIV_ST_NOT_AVAILABLE;
    ziv_wait_on_object(s, [s] { return __atomic_load_n(&s->services, __ATOMIC_ACQUIRE) != 0; });
    return ZIV_ST_OK;
}

}  // extern "C"
