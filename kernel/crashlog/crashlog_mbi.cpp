// Crash-log endpoint ("crashlog_mbi", endpoint 1): tells the host where the
// crash log lies and when one is ready, and takes the host's requests.
//
// Contract:
// - The set-up runs once, on the start-up context of the platform start.
//   Local mode makes a buffer of the firmware's the crash log at once;
//   host-buffer mode asks the host for one each time the firmware enters the
//   running state from a deep state (0..4, 32) and gives it back on leaving.
// - The power callback runs on the power thread and blocks it, waiting
//   forever, for the announcement to go out or for the host's answer to the
//   buffer request. A host answer that cannot be used is refused (kept in
//   `last_grant_status`, logged) and the buffer asked for again; an answer
//   of size 0 (the host has none) leaves the crash log without a buffer.
// - The endpoint handler runs in the mailbox interrupt and never waits: 34
//   writes a log and halts with code 6, 64 writes a snapshot, 0x10000 clears
//   the log; any other value is queued only while a buffer request waits
//   for a usable answer, and otherwise ignored with a log line (a grant
//   nobody asked for must not answer a later request, and stray values must
//   not fill the queue).
// - _ziv_crashlog_send runs on the crashed context with interrupts masked
//   and never waits for the host.
#include <stdlib.h>

#include "crashlog/crashlog_sections.h"
#include "mbox/endpoint.h"
#include "ziv/abort.h"
#include "ziv/cache.h"
#include "ziv/crashlog.h"
#include "ziv/mbi.h"
#include "ziv/mc.h"
#include "ziv/power.h"
#include "ziv/syslog.h"
#include "ziv/vm.h"

extern "C" {
// The image's build settings; an image defines its own to change them.
__attribute__((weak)) uint8_t _ziv_crashlog_is_local = 1;
__attribute__((weak)) void* _ziv_crashlog_local_buffer = nullptr;
__attribute__((weak)) uint32_t _ziv_crashlog_requested_size = 8192;

_ziv_crashlog_mbi* _ziv_crashlog_endpoint;
}

namespace {

constexpr uint32_t kRoute0 = 0;
constexpr uint32_t kCcdpTag = ZIV_CRASHLOG_TAG('C', 'c', 'd', 'p');
constexpr uint32_t kCcdpFlags = 0x200;
constexpr uint32_t kRemoteFlags = ZIV_MC_FLAG_TRANSIENT;  // 512: kind 1, the transient type
constexpr uint64_t kUnit4K = 0x1000, kUnit1M = 0x100000;
constexpr uint64_t kAnswerIn4K = 1ull << 52, kAnswerIn1M = 1ull << 53;
constexpr uint64_t kHostValueMask = 0x00FFFFFFFFFFFFFFull;
constexpr uint32_t kLogError = 2;

_ziv_crashlog_mbi s_endpoint;

bool is_deep(uint32_t state) { return state <= 4 || state == ZIV_POWER_QUIESCED; }
uint64_t round_up_4k(uint64_t bytes) { return (bytes + kUnit4K - 1) & ~(kUnit4K - 1); }

// The host serves the endpoint once its endpoint-map answer started it.
bool host_serves(const _ziv_crashlog_mbi* s) { return ZIV_mbi_endpoint_is_active(s->endpoint) == ZIV_ST_OK; }

ziv_status_t send_waiting(const _ziv_crashlog_mbi* s, uint64_t address, uint64_t size) {
    return ZIV_mbi_endpoint_send_msg(s->endpoint, ZIV_syslog_buffer_message(address, size), ZIV_MBI_WAIT_FOREVER);
}

// ---- local mode ----

void undo_local(_ziv_crashlog_mbi* s, bool allocated) {
    if (s->cookie != ZIV_MC_INVALID_COOKIE) ZIV_mc_unregister(s->cookie);
    s->cookie = ZIV_MC_INVALID_COOKIE;
    if (allocated) free(s->buffer);
    s->buffer = nullptr;
}

ziv_status_t set_up_local(_ziv_crashlog_mbi* s) {
    bool allocated = s->buffer == nullptr;
    if (allocated) s->buffer = aligned_alloc(kUnit4K, s->size);
    if (s->buffer == nullptr) return ZIV_ST_NO_MEMORY;
    ziv_status_t status = ZIV_mc_register_local(s->buffer, s->size, &s->cookie, 0);
    if (status == ZIV_ST_OK) status = ZIV_mc_assume(s->cookie);
    if (status == ZIV_ST_OK) status = ZIV_vm_virt_to_phys(reinterpret_cast<uintptr_t>(s->buffer), &s->address);
    if (status == ZIV_ST_OK) status = ZIV_crashlog_init(s->buffer, s->size);
    if (status != ZIV_ST_OK) undo_local(s, allocated);
    return status;
}

// ---- host-buffer mode ----

uint64_t answered_address(uint64_t answer) { return static_cast<uint64_t>(static_cast<int64_t>(answer << 20) >> 20); }
uint64_t answered_bytes(uint64_t answer) {
    uint64_t units = (answer >> 44) & 0xFF;
    if (answer & kAnswerIn4K) return units * kUnit4K;
    if (answer & kAnswerIn1M) return units * kUnit1M;
    return 0;
}

// The host's answer is checked before it is mapped: 0 or why it is refused.
ziv_status_t check_answer(uint64_t address, uint64_t bytes) {
    if (bytes < ZIV_CRASHLOG_MIN_BUFFER) return ZIV_ST_BUFFER_TOO_SMALL;
    if (address == 0 || (address & (kUnit4K - 1)) != 0) return ZIV_ST_BAD_ADDRESS;
    return ZIV_ST_OK;
}

ziv_status_t map_host_buffer(_ziv_crashlog_mbi* s, uint64_t address, uint64_t bytes) {
    ziv_status_t status = check_answer(address, bytes);
    if (status != ZIV_ST_OK) return status;
    uint64_t mapped = 0;
    _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
    status = ZIV_mc_register_remote(address, bytes, &mapped, &cookie, kRemoteFlags);
    if (status != ZIV_ST_OK) return status;
    status = ZIV_mc_assume(cookie);
    if (status == ZIV_ST_OK) status = ZIV_crashlog_init(reinterpret_cast<void*>(mapped), bytes);
    if (status != ZIV_ST_OK) {
        ZIV_mc_unregister(cookie);
        return status;
    }
    s->cookie = cookie;
    s->address = address;
    s->buffer = reinterpret_cast<void*>(mapped);
    s->size = bytes;
    return ZIV_ST_OK;
}

void give_back_host_buffer(_ziv_crashlog_mbi* s) {
    ZIV_crashlog_init(nullptr, 0);
    if (s->cookie != ZIV_MC_INVALID_COOKIE) {
        ziv_status_t status = ZIV_mc_unregister(s->cookie);
        ZIV_ASSERT(ZIV_ST_OK == status);
    }
    s->cookie = ZIV_MC_INVALID_COOKIE;
    s->address = 0;
    s->buffer = nullptr;
}

// Asks until an answer maps: a refused answer gets the request again, so
// the host's corrected answer is taken (one it sent before the new request
// too: the request stays outstanding meanwhile). An answer of size 0 says
// the host has no buffer: the crash log then stays without one.
void obtain_host_buffer(_ziv_crashlog_mbi* s) {
    // A deep state not reached straight from running (through a nap) kept
    // the old buffer: it goes back first, or its cookie would be lost.
    give_back_host_buffer(s);
    __atomic_store_n(&s->awaiting_answer, 1, __ATOMIC_RELEASE);
    for (;;) {
        ziv_status_t status = send_waiting(s, 0, s->size);
        ZIV_ASSERT(status == ZIV_ST_OK);
        uint64_t answer = 0;
        status = ZIV_mbi_endpoint_receive_msg(s->endpoint, &answer, ZIV_MBI_WAIT_FOREVER);
        ZIV_ASSERT(status == ZIV_ST_OK);
        s->last_grant_status = map_host_buffer(s, answered_address(answer), answered_bytes(answer));
        if (s->last_grant_status == ZIV_ST_OK) break;
        bool none = answered_bytes(answer) == 0;
        _ziv_log_kept(kLogError, "crashlog_mbi", __LINE__, "crash log: host buffer 0x%llx refused %x%s",
                      static_cast<unsigned long long>(answer), s->last_grant_status, none ? "" : ", asking again");
        if (none) break;
    }
    __atomic_store_n(&s->awaiting_answer, 0, __ATOMIC_RELEASE);
}

void enter_running(_ziv_crashlog_mbi* s) {
    // A host that does not serve the endpoint would hold the power thread
    // for ever: the crash log then stays where it is (or without a buffer).
    if (!host_serves(s)) return;
    if (!s->local) return obtain_host_buffer(s);
    ziv_status_t status = send_waiting(s, s->address, s->size);
    ZIV_ASSERT(status == ZIV_ST_OK);
}

}  // namespace

extern "C" {

ziv_status_t _ziv_crashlog_endpoint_setup(const _ziv_endpoint_config* entry) {
    ziv_status_t status = ZIV_crashlog_register_handler(kCcdpTag, kCcdpFlags, ziv_crashlog_memory_map_write, nullptr);
    if (status != ZIV_ST_OK) return status;
    _ziv_crashlog_mbi* s = &s_endpoint;
    *s = _ziv_crashlog_mbi{};
    s->endpoint = ZIV_MBI_ENDPOINT_ID(kRoute0, entry->number);
    s->cookie = ZIV_MC_INVALID_COOKIE;
    s->buffer = _ziv_crashlog_local_buffer;
    s->size = s->buffer ? _ziv_crashlog_requested_size : round_up_4k(_ziv_crashlog_requested_size);
    s->local = _ziv_crashlog_is_local;
    if (s->local) status = set_up_local(s);
    if (status == ZIV_ST_OK) status = ZIV_mbi_endpoint_attach(s->endpoint, _ziv_crashlog_endpoint_handler, nullptr);
    if (status == ZIV_ST_OK) status = ZIV_power_register_callback(_ziv_crashlog_power_callback, s);
    if (status != ZIV_ST_OK) return status;
    _ziv_crashlog_endpoint = s;
    return ZIV_ST_OK;
}

uint32_t _ziv_crashlog_endpoint_handler(void*, uint64_t payload) {
    switch (payload & kHostValueMask) {
        case ZIV_CRASHLOG_HOST_CRASH:
            ziv_crashlog_write_message(ZIV_CRASHLOG_REASON_HOST, "Message Log");
            _ziv_halt(ZIV_HALT_HOST_REQUEST);
        case ZIV_CRASHLOG_HOST_SNAPSHOT:
            ziv_crashlog_write_message(ZIV_CRASHLOG_REASON_SNAPSHOT, "Message Log");
            return 1;
        case ZIV_CRASHLOG_HOST_TAKEN: ZIV_crashlog_clear(); return 1;
        default: break;
    }
    _ziv_crashlog_mbi* s = _ziv_crashlog_endpoint;
    // While a request is out every other value is an answer; the receive
    // takes them in order.
    if (s != nullptr && __atomic_load_n(&s->awaiting_answer, __ATOMIC_ACQUIRE)) return 0;
    _ziv_log(kLogError, "crashlog_mbi", __LINE__, "crash log: unexpected host value 0x%llx ignored",
             static_cast<unsigned long long>(payload));
    return 1;
}

void _ziv_crashlog_power_callback(void* context, uint32_t old_state, uint32_t new_state) {
    auto* s = static_cast<_ziv_crashlog_mbi*>(context);
    if (new_state == ZIV_POWER_ON && is_deep(old_state)) return enter_running(s);
    if (old_state == ZIV_POWER_ON && is_deep(new_state) && !s->local) give_back_host_buffer(s);
}

// Only a full outbox is worth another try: the host drains it; any other
// refusal (endpoint not started, no route) would never change while the
// crashed core waits here.
void _ziv_crashlog_send(void* buffer, uint32_t length) {
    _ziv_crashlog_mbi* s = _ziv_crashlog_endpoint;
    if (s == nullptr || s->cookie == ZIV_MC_INVALID_COOKIE) {
        ZIV_cache_clean(buffer, length);
    } else if (ZIV_mc_release(s->cookie, 1) == ZIV_ST_OK) {
        ZIV_mc_assume(s->cookie);
    }
    if (s == nullptr) return;
    uint64_t notice = ZIV_syslog_buffer_message(s->address, length);
    ziv_status_t status;
    do {
        status = ZIV_mbi_endpoint_send_msg(s->endpoint, notice, 0);
    } while (status == ZIV_ST_FULL);
}

}  // extern "C"
