// I/O reporting endpoint (endpoint 4): report groups in a host-visible
// buffer. Contract:
// - Registration runs in the gate of the endpoint workloop and under the
//   report lock, whatever thread calls it, and blocks until the host
//   acknowledges the new group (threads only). Without a buffer it returns
//   0x80000007, with too little room 0x80000005.
// - Naming takes the report lock only (a caller already holding it may
//   call): 0x80000008 no buffer, 0x8000000C no such group or channel,
//   0x8000000B a single-value group.
// - The interrupt-side handler touches only the grant fields, the
//   acknowledged flag and the two semaphores; update requests are queued
//   and served by the event source on the endpoint workloop. Grants answer
//   an outstanding buffer request until one maps (a refused one gets the
//   request again); any other grant is ignored with a log line, so it
//   cannot answer a later request.
// - Protocol and mapping failures while updating are fatal assertions.
#include <string.h>

#include "startup/patchbay.h"
#include "ziv/abort.h"
#include "ziv/heap.h"
#include "ziv/ioreport.h"
#include "ziv/mbi.h"
#include "ziv/power.h"
#include "ziv/syslog.h"
#include "ziv/trace.h"
#include "mbox/endpoint.h"
#include "sched/sched.h"
#include "ziv/vm.h"
#include "ziv/log_format.h"

namespace {

constexpr uint32_t kRunning = 33;
constexpr uint32_t kRequestUnits = ZIV_IOREPORT_BUFFER_BYTES / 4096u;
constexpr uint32_t kRemoteFlags = 514;  // persistent kind, transient memory type
constexpr uint64_t kUnit4K = 4096;
constexpr uint64_t kUnit1M = 1ull << 20;
constexpr uint32_t kRoute0 = 0;
constexpr uint32_t kLogWarning = 22;

_ziv_ioreport s_report;

}  // namespace

// Build setting: the firmware allocates the report buffer and announces it
// (an image that wants local mode defines this as 1).
extern "C" {
__attribute__((weak)) uint8_t _ziv_ioreport_is_local = 0;
}

namespace {

// The endpoint calls of route 0 (tests put a host of their own in place).
constexpr _ziv_ioreport_transport kMailboxTransport = {ZIV_mbi_endpoint_send_msg, ZIV_mbi_endpoint_receive_msg,
                                                       ZIV_mbi_endpoint_attach};

ziv_status_t send_to_host(uint32_t type, uint64_t bits) {
    uint64_t payload = (static_cast<uint64_t>(type & 0xFu) << 52) | bits;
    return s_report.transport->send(s_report.endpoint, payload, ZIV_MBI_WAIT_FOREVER);
}

uint32_t host_command(uint64_t payload) {
    uint32_t high = static_cast<uint32_t>((payload >> 54) & 0x3u);
    return high < 3 ? high : static_cast<uint32_t>((payload >> 52) & 0xFu);
}

// Recursive use of the report lock is allowed: true when this call took it.
bool take_report_lock() {
    if (ZIV_lock_owner(&s_report.lock) == ziv_current()) return false;
    ZIV_lock_lock(&s_report.lock);
    return true;
}
void give_report_lock(bool taken) {
    if (taken) ZIV_lock_unlock(&s_report.lock);
}

template <typename T>
void put(uint8_t* at, T value) {
    memcpy(at, &value, sizeof value);
}
template <typename T>
T get(const uint8_t* at) {
    T value;
    memcpy(&value, at, sizeof value);
    return value;
}

void copy_name(uint8_t* field, const char* name) {
    memset(field, 0, ZIV_IOREPORT_NAME_BYTES);
    if (name == nullptr) return;
    for (uint32_t i = 0; i + 1 < ZIV_IOREPORT_NAME_BYTES && name[i] != '\0'; i++)
        field[i] = static_cast<uint8_t>(name[i]);
}

// Each registered group as the firmware keeps it: the buffer is the
// host's to read and to write, so what the firmware calls, and where each
// record lies, come from here and never from the buffer. A 16 KiB buffer
// holds at most this many records (the smallest is 88 bytes).
struct Group {
    uint64_t identifier;
    uint64_t offset;  // of the record in the buffer
    uint32_t kind;
    uint32_t channels;
    void* callback;
    void* context;
};
constexpr uint32_t kMaxGroups =
    (ZIV_IOREPORT_BUFFER_BYTES - ZIV_IOREPORT_HEADER_BYTES) / (ZIV_IOREPORT_RECORD_BYTES + 8u);
Group s_groups[kMaxGroups];
uint32_t s_group_count;

uint8_t* record_of(const Group& g) { return s_report.buffer + g.offset; }

// Values of one record from its callback; the name codes are kept.
void fill_values(const Group& g) {
    uint8_t* values = record_of(g) + ZIV_IOREPORT_REC_VALUES;
    switch (g.kind) {
        case ZIV_IOREPORT_KIND_SIMPLE:
            put<uint64_t>(values, reinterpret_cast<ziv_ioreport_simple_fn>(g.callback)(g.context));
            return;
        case ZIV_IOREPORT_KIND_STATE:
            for (uint32_t i = 0; i < g.channels; i++) {
                uint64_t second = 0;
                uint64_t first = reinterpret_cast<ziv_ioreport_state_fn>(g.callback)(g.context, i, &second);
                put<uint64_t>(values + 24u * i, first);
                put<uint64_t>(values + 24u * i + 8, second);
            }
            return;
        case ZIV_IOREPORT_KIND_ARRAY:
            for (uint32_t i = 0; i < g.channels; i++)
                put<uint64_t>(values + 16u * i, reinterpret_cast<ziv_ioreport_array_fn>(g.callback)(g.context, i));
            return;
    }
}

// Offset of a channel's name code, or 0 for kinds without codes.
uint64_t name_code_offset(uint32_t kind, uint32_t channel) {
    if (kind == ZIV_IOREPORT_KIND_STATE) return ZIV_IOREPORT_REC_VALUES + 24ull * channel + 16;
    if (kind == ZIV_IOREPORT_KIND_ARRAY) return ZIV_IOREPORT_REC_VALUES + 16ull * channel + 8;
    return 0;
}

const Group* find_group(uint64_t identifier) {
    for (uint32_t g = 0; g < s_group_count; g++)
        if (s_groups[g].identifier == identifier) return &s_groups[g];
    return nullptr;
}

// Names from channel `first` on, while channels remain.
ziv_status_t set_names_locked(uint64_t identifier, uint32_t first, uint32_t count, const char* const* names) {
    if (s_report.buffer == nullptr) return ZIV_ST_NOT_AVAILABLE;
    const Group* group = find_group(identifier);
    if (group == nullptr) return ZIV_ST_NOT_FOUND;
    uint8_t* record = record_of(*group);
    const uint32_t kind = group->kind, channels = group->channels;
    if (first >= channels) return ZIV_ST_NOT_FOUND;
    for (uint32_t n = 0; n < count && first + n < channels; n++) {
        if (kind == ZIV_IOREPORT_KIND_SIMPLE) return ZIV_ST_NOT_SUPPORTED;
        uint64_t code = ZIV_ioreport_name_code(names[n]);
        uint8_t* field = record + name_code_offset(kind, first + n);
        if (get<uint64_t>(field) == code) continue;
        put<uint64_t>(field, code);
        put<uint32_t>(record + ZIV_IOREPORT_REC_FLAGS,
                      get<uint32_t>(record + ZIV_IOREPORT_REC_FLAGS) | ZIV_IOREPORT_FLAG_NAME_CHANGED);
    }
    return ZIV_ST_OK;
}

ziv_status_t set_names(uint64_t identifier, uint32_t first, uint32_t count, const char* const* names) {
    if (!s_report.initialised) return ZIV_ST_NOT_AVAILABLE;
    if (names == nullptr && count != 0) return ZIV_ST_INVALID_PARAMETER;
    bool taken = take_report_lock();
    ziv_status_t status = set_names_locked(identifier, first, count, names);
    give_report_lock(taken);
    return status;
}

void write_update_time() { put<uint64_t>(s_report.buffer + 8, ZIV_tracekit_get_ticks()); }

ziv_status_t hand_buffer_to_host() {
    ziv_status_t status = ZIV_mc_assume(s_report.cookie);
    if (status != ZIV_ST_OK) return status;
    return ZIV_mc_release(s_report.cookie, 1);
}

struct Registration {
    const _ziv_ioreport_group* group;
    uint32_t kind;
    uint32_t channels;
    void* callback;
    void* context;
};

void wait_for_acknowledgement() {
    while (!__atomic_load_n(&s_report.acknowledged, __ATOMIC_ACQUIRE)) ZIV_semaphore_wait(&s_report.ack);
}

uint32_t register_locked(void* argument) {
    const Registration& r = *static_cast<const Registration*>(argument);
    ZIV_lock_lock(&s_report.lock);
    if (s_report.buffer == nullptr) {
        ZIV_lock_unlock(&s_report.lock);
        return ZIV_ST_NOT_ACTIVE;
    }
    uint64_t bytes = ZIV_ioreport_record_bytes(r.kind, r.channels);
    if (bytes > s_report.size - s_report.used || s_group_count == kMaxGroups) {
        ZIV_lock_unlock(&s_report.lock);
        return ZIV_ST_NO_MEMORY;
    }
    uint8_t* record = s_report.buffer + s_report.used;
    memset(record, 0, bytes);
    put<uint64_t>(record + ZIV_IOREPORT_REC_ID, r.group->identifier);
    put<uint32_t>(record + ZIV_IOREPORT_REC_KIND, r.kind);
    put<uint32_t>(record + ZIV_IOREPORT_REC_WORD32, r.group->word32);
    copy_name(record + ZIV_IOREPORT_REC_NAME, r.group->name);
    copy_name(record + ZIV_IOREPORT_REC_SECOND_NAME, r.group->second_name);
    put<uint64_t>(record + ZIV_IOREPORT_REC_WORD64, r.group->word64);
    put<uint64_t>(record + ZIV_IOREPORT_REC_CALLBACK, ZIV_firmware_address(r.callback));
    put<uint64_t>(record + ZIV_IOREPORT_REC_CONTEXT, ZIV_firmware_address(r.context));
    put<uint32_t>(record + ZIV_IOREPORT_REC_CHANNELS, r.channels);
    // Counted before its first values, so a callback can name its channels.
    Group& group = s_groups[s_group_count++];
    group = {r.group->identifier, s_report.used, r.kind, r.channels, r.callback, r.context};
    s_report.used += bytes;
    put<uint32_t>(s_report.buffer + 4, s_group_count);
    fill_values(group);

    write_update_time();
    ziv_status_t status = hand_buffer_to_host();
    ZIV_ASSERT((ZIV_ST_OK == status));
    __atomic_store_n(&s_report.acknowledged, 0, __ATOMIC_RELEASE);
    status = send_to_host(ZIV_IOREPORT_MSG_GROUP_ADDED, 0);
    if (status == ZIV_ST_OK) wait_for_acknowledgement();
    ZIV_lock_unlock(&s_report.lock);
    return status;
}

ziv_status_t add_group(const _ziv_ioreport_group* group, uint32_t kind, uint32_t channels, void* callback,
                       void* context) {
    if (group == nullptr || callback == nullptr) return ZIV_ST_INVALID_PARAMETER;
    if (!s_report.initialised) return ZIV_ST_NOT_ACTIVE;
    Registration r{group, kind, channels, callback, context};
    return ZIV_workloop_run_gated(s_report.workloop, register_locked, &r);
}

void update_all_locked() {
    for (uint32_t g = 0; g < s_group_count; g++) fill_values(s_groups[g]);
    write_update_time();
}

ziv_status_t serve_update_request() {
    ZIV_lock_lock(&s_report.lock);
    ziv_status_t status = ZIV_ST_NOT_AVAILABLE;
    if (s_report.buffer != nullptr) {
        update_all_locked();
        status = hand_buffer_to_host();
        if (status == ZIV_ST_OK) status = send_to_host(ZIV_IOREPORT_MSG_UPDATED, 0);
    }
    ZIV_lock_unlock(&s_report.lock);
    return status;
}

// Event-source action: drain the endpoint queue, serving update requests.
uint32_t serve_host_requests(void*) {
    uint64_t payload = 0;
    while (s_report.transport->receive(s_report.endpoint, &payload, 0) == ZIV_ST_OK) {
        if (host_command(payload) != ZIV_IOREPORT_CMD_UPDATE) continue;
        ziv_status_t status = serve_update_request();
        ZIV_ASSERT(ZIV_ST_OK == status);
    }
    return 0;
}

uint64_t granted_bytes(uint64_t payload) {
    uint64_t units = (payload >> 44) & 0xFFu;
    return units * ((payload & (1ull << 53)) ? kUnit1M : kUnit4K);
}
uint64_t granted_address(uint64_t payload) { return static_cast<uint64_t>(static_cast<int64_t>(payload << 20) >> 20); }

bool is_deep(uint32_t state) { return state <= 4 || state == 32; }

void reset_buffer_locked() {
    s_report.used = ZIV_IOREPORT_HEADER_BYTES;
    s_group_count = 0;
    memset(s_report.buffer, 0, s_report.size);
    put<uint32_t>(s_report.buffer, ZIV_IOREPORT_MAGIC);
    write_update_time();
}

// A grant the host gave: checked before it is mapped. 0 or why it was refused.
ziv_status_t check_grant(uint64_t address, uint64_t size) {
    if (size < ZIV_IOREPORT_HEADER_BYTES) return ZIV_ST_INVALID_PARAMETER;
    if (address == 0 || (address & (kUnit4K - 1)) != 0) return ZIV_ST_BAD_ADDRESS;
    return ZIV_ST_OK;
}

ziv_status_t map_grant(uint64_t address, uint64_t size, uint64_t* mapped, _ziv_mc_cookie* cookie) {
    ziv_status_t status = check_grant(address, size);
    if (status == ZIV_ST_OK) status = ZIV_mc_register_remote(address, size, mapped, cookie, kRemoteFlags);
    if (status != ZIV_ST_OK)
        _ziv_log_kept(kLogWarning, "io_reporting", __LINE__, "ioreporting: grant 0x%llx of %llu bytes refused %x%s",
                      static_cast<unsigned long long>(address), static_cast<unsigned long long>(size), status,
                      size == 0 ? "" : ", asking again");
    return status;
}

// Asks until a grant maps: a refused grant gets the request again, and
// grants keep answering it until one maps, so the host's corrected grant is
// taken even when it came before the new request. A grant of size 0 says
// the host has none: reporting stays off until the next entry.
ziv_status_t obtain_host_buffer() {
    // A grant that came after the last one mapped left a signal behind: no
    // grant lands while none is awaited, so this empties it for good.
    ZIV_semaphore_try(&s_report.granted);
    __atomic_store_n(&s_report.awaiting_grant, 1, __ATOMIC_RELEASE);
    ziv_status_t status;
    for (;;) {
        status = send_to_host(ZIV_IOREPORT_MSG_BUFFER_REQUEST, static_cast<uint64_t>(kRequestUnits) << 44);
        if (status != ZIV_ST_OK) break;
        ZIV_semaphore_wait(&s_report.granted);
        uint64_t grant = __atomic_load_n(&s_report.grant, __ATOMIC_ACQUIRE);
        uint64_t mapped = 0;
        _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
        status = map_grant(granted_address(grant), granted_bytes(grant), &mapped, &cookie);
        if (status == ZIV_ST_OK) {
            ZIV_lock_lock(&s_report.lock);
            s_report.buffer = reinterpret_cast<uint8_t*>(mapped);
            s_report.size = granted_bytes(grant);
            s_report.cookie = cookie;
            ZIV_lock_unlock(&s_report.lock);
            break;
        }
        if (granted_bytes(grant) == 0) break;
    }
    __atomic_store_n(&s_report.awaiting_grant, 0, __ATOMIC_RELEASE);
    return status;
}

void leave_for_deep_state() {
    if (s_report.local) return;
    ZIV_lock_lock(&s_report.lock);
    if (s_report.cookie != ZIV_MC_INVALID_COOKIE) {
        ziv_status_t status = ZIV_mc_unregister(s_report.cookie);
        ZIV_ASSERT((ZIV_ST_OK == status));
    }
    s_report.cookie = ZIV_MC_INVALID_COOKIE;
    s_report.buffer = nullptr;
    s_report.size = 0;
    s_report.used = 0;
    s_group_count = 0;
    ZIV_lock_unlock(&s_report.lock);
}

// Local mode: 16 KiB of the firmware's own, aligned as the host maps
// shared memory and registered for the cookie's life.
ziv_status_t allocate_local_buffer() {
    uint64_t alignment = ziv_patch_read(_ziv_patch_ZIV_mc_remote_alignment);
    if (alignment < kUnit4K) alignment = kUnit4K;
    void* buffer = _ziv_libc_aligned_alloc(alignment, ZIV_IOREPORT_BUFFER_BYTES);
    if (buffer == nullptr) return ZIV_ST_NO_MEMORY;
    _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
    ziv_status_t status = ZIV_mc_register_local(buffer, ZIV_IOREPORT_BUFFER_BYTES, &cookie, ZIV_MC_KIND_PERSISTENT);
    if (status != ZIV_ST_OK) {
        _ziv_libc_free(buffer);
        return status;
    }
    s_report.buffer = static_cast<uint8_t*>(buffer);
    s_report.size = ZIV_IOREPORT_BUFFER_BYTES;
    s_report.cookie = cookie;
    return ZIV_ST_OK;
}

ziv_status_t announce_local_buffer() {
    uint64_t physical = 0;
    ZIV_vm_virt_to_phys(reinterpret_cast<uint64_t>(s_report.buffer), &physical);
    uint64_t message = ZIV_syslog_buffer_message(physical, s_report.size);
    return send_to_host(static_cast<uint32_t>(message >> 52) & 0xFu, message & ~(0xFull << 52));
}

void enter_running() {
    if (!s_report.local) {
        // A second entry without a deep state between: give the old
        // buffer back first, or its cookie would be lost.
        leave_for_deep_state();
        s_report.last_grant_status = obtain_host_buffer();
        if (s_report.last_grant_status != ZIV_ST_OK) return;  // reporting off until the next entry
    }
    ZIV_lock_lock(&s_report.lock);
    if (s_report.buffer != nullptr) {
        reset_buffer_locked();
        ziv_status_t status = hand_buffer_to_host();
        ZIV_ASSERT((ZIV_ST_OK == status));
        if (s_report.local) announce_local_buffer();
        send_to_host(ZIV_IOREPORT_MSG_RESET, 0);
    }
    ZIV_lock_unlock(&s_report.lock);
}

// Local power-state changes reach reporting through this one callback.
ziv_status_t register_power_hook() { return ZIV_power_register_callback(_ziv_ioreport_power_hook, &s_report); }

}  // namespace

extern "C" {

uint64_t ZIV_ioreport_name_code(const char* name) {
    uint64_t code = 0;
    for (uint32_t i = 0; i < 8 && name != nullptr && name[i] != '\0'; i++)
        code |= static_cast<uint64_t>(static_cast<uint8_t>(name[i])) << (56 - 8 * i);
    return code;
}

uint64_t ZIV_ioreport_record_bytes(uint32_t kind, uint32_t channels) {
    switch (kind) {
        case ZIV_IOREPORT_KIND_SIMPLE: return ZIV_IOREPORT_REC_VALUES + 8;
        case ZIV_IOREPORT_KIND_STATE: return ZIV_IOREPORT_REC_VALUES + 24ull * channels;
        case ZIV_IOREPORT_KIND_ARRAY: return ZIV_IOREPORT_REC_VALUES + 16ull * channels;
        default: return 0;
    }
}

_ziv_ioreport* _ziv_ioreport_state(void) { return &s_report; }

ziv_status_t ZIV_ioreport_add_simple(const _ziv_ioreport_group* group, ziv_ioreport_simple_fn callback, void* context) {
    return add_group(group, ZIV_IOREPORT_KIND_SIMPLE, 1, reinterpret_cast<void*>(callback), context);
}

ziv_status_t ZIV_ioreport_add_state(const _ziv_ioreport_group* group, ziv_ioreport_state_fn callback, void* context) {
    if (group != nullptr && group->channels < 2) return ZIV_ST_INVALID_PARAMETER;
    return add_group(group, ZIV_IOREPORT_KIND_STATE, group ? group->channels : 0, reinterpret_cast<void*>(callback),
                     context);
}

ziv_status_t ZIV_ioreport_add_array(const _ziv_ioreport_group* group, ziv_ioreport_array_fn callback, void* context) {
    if (group != nullptr && group->channels == 0) return ZIV_ST_INVALID_PARAMETER;
    return add_group(group, ZIV_IOREPORT_KIND_ARRAY, group ? group->channels : 0, reinterpret_cast<void*>(callback),
                     context);
}

ziv_status_t _ziv_ioreport_set_channel_names_from(uint64_t identifier, uint32_t first, uint32_t count,
                                                  const char* const* names) {
    return set_names(identifier, first, count, names);
}

ziv_status_t ZIV_ioreport_set_channel_names(uint64_t identifier, uint32_t count, const char* const* names) {
    return set_names(identifier, 0, count, names);
}

ziv_status_t ZIV_ioreport_set_channel_name(uint64_t identifier, uint32_t channel, const char* name) {
    return set_names(identifier, channel, 1, &name);
}

uint32_t _ziv_ioreport_endpoint_handler(void*, uint64_t payload) {
    switch (host_command(payload)) {
        case ZIV_IOREPORT_CMD_GRANT:
            if (!__atomic_load_n(&s_report.awaiting_grant, __ATOMIC_ACQUIRE)) {
                _ziv_log(kLogWarning, "io_reporting", __LINE__, "ioreporting: unrequested buffer grant 0x%llx ignored",
                         static_cast<unsigned long long>(payload));
                return 1;
            }
            __atomic_store_n(&s_report.grant, payload, __ATOMIC_RELEASE);
            ZIV_semaphore_signal(&s_report.granted);
            return 1;
        case ZIV_IOREPORT_CMD_ACK:
            __atomic_store_n(&s_report.acknowledged, 1, __ATOMIC_RELEASE);
            ZIV_semaphore_signal(&s_report.ack);
            return 1;
        default: ZIV_eventsource_signal(&s_report.source); return 0;
    }
}

void _ziv_ioreport_power_hook(void*, uint32_t old_state, uint32_t new_state) {
    if (!s_report.initialised) return;
    if (new_state == kRunning && is_deep(old_state)) enter_running();
    else if (old_state == kRunning && is_deep(new_state)) leave_for_deep_state();
}

ziv_status_t _ziv_ioreport_endpoint_setup_on(uint32_t endpoint, _ziv_workloop* workloop,
                                             const _ziv_ioreport_transport* transport) {
    if (workloop == nullptr || transport == nullptr) return ZIV_ST_INVALID_PARAMETER;
    s_report = _ziv_ioreport{};
    s_report.endpoint = endpoint;
    s_report.cookie = ZIV_MC_INVALID_COOKIE;
    s_report.workloop = workloop;
    s_report.transport = transport;
    ZIV_lock_init(&s_report.lock);
    ZIV_semaphore_init(&s_report.granted);
    ZIV_semaphore_init(&s_report.ack);
    ZIV_eventsource_init(&s_report.source, serve_host_requests, &s_report);
    s_report.local = _ziv_ioreport_is_local;
    if (s_report.local) {
        ziv_status_t status = allocate_local_buffer();
        if (status != ZIV_ST_OK) return status;
    }
    ziv_status_t status = transport->attach(endpoint, _ziv_ioreport_endpoint_handler, &s_report);
    if (status != ZIV_ST_OK) return status;
    status = ZIV_workloop_add(workloop, &s_report.source);
    if (status != ZIV_ST_OK) return status;
    status = register_power_hook();
    if (status != ZIV_ST_OK) return status;
    s_report.initialised = 1;
    return ZIV_ST_OK;
}

ziv_status_t _ziv_ioreport_endpoint_setup(const _ziv_endpoint_config* entry) {
    return _ziv_ioreport_endpoint_setup_on(ZIV_MBI_ENDPOINT_ID(kRoute0, entry->number), ZIV_mbi_endpoint_workloop(),
                                           &kMailboxTransport);
}

}  // extern "C"
