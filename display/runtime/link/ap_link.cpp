// The host link: set-up and init handshake, the link messages of endpoint
// 55, streams, and the power quiesce. The calls themselves are in
// link_rpc.cpp.
#include "display/runtime/link/ap_link.h"

#include <stdlib.h>
#include <string.h>

#include "display/runtime/link/link_internal.h"
#include "kernel/startup/patchbay.h"
#include "ziv/abort.h"
#include "ziv/heap.h"
#include "display/runtime/object/qumb_log.h"
#include "ziv/mbi.h"
#include "ziv/power_unregister.h"
#include "ziv/status.h"
#include "ziv/thread.h"
#include "ziv/thread_cond.h"
#include "ziv/workloop_wait.h"

namespace {

constexpr size_t kLinkStack = 4096, kCallerStack = 512, kCalleeStack = 16384;
constexpr uint32_t kLinkPriority = 16;

LinkState g_link;
uint32_t g_endpoint = kLinkEndpoint;
uint8_t g_calls_allowed;
uint8_t g_link_up;
uint8_t g_init_done;
uint8_t g_run = 1;
uint8_t g_resuming = 1;
uint8_t g_sleeping;
_ziv_eventsource* g_power_sources[2];
_ziv_mc_cookie g_cookie = ZIV_MC_INVALID_COOKIE;

_ziv_workloop g_link_workloop;
_ziv_eventsource g_link_source;
_ziv_workloop g_stream_workloops[2 * kLinkStreams];
_ziv_eventsource g_callee_sources[kLinkStreams];
const char* const kCallerNames[] = {"glb_ap_caller_0", "glb_ap_caller_1", "glb_ap_caller_2", "glb_ap_caller_3"};
const char* const kCalleeNames[] = {"glb_ap_callee_0", "glb_ap_callee_1", "glb_ap_callee_2", "glb_ap_callee_3"};

uint32_t link_message_handler(void* context);
uint32_t link_callee_action(void* context);
uint32_t link_msg_int_handler(void* context, uint64_t payload);

uint64_t kernel_alignment() {
    uint64_t a = ziv_patch_read(_ziv_patch_ZIV_mc_remote_alignment);
    return a ? a : 1;
}

}  // namespace

LinkState* link_state() { return &g_link; }
void link_allow_calls(bool allowed) { __atomic_store_n(&g_calls_allowed, uint8_t(allowed), __ATOMIC_RELEASE); }
bool link_calls_allowed() { return __atomic_load_n(&g_calls_allowed, __ATOMIC_ACQUIRE) != 0; }
bool link_is_up() { return __atomic_load_n(&g_link_up, __ATOMIC_ACQUIRE) != 0; }
bool link_local_power_on() { return __atomic_load_n(&g_sleeping, __ATOMIC_ACQUIRE) == 0; }
bool link_remote_up() { return (__atomic_load_n(&g_run, __ATOMIC_ACQUIRE) & 1) != 0; }
void link_set_power_sources(_ziv_eventsource* local, _ziv_eventsource* remote) {
    g_power_sources[0] = local ? local : &g_link_source;
    g_power_sources[1] = remote ? remote : &g_link_source;
}

void link_gate_close() { _ziv_workloop_gate_close(&g_link_workloop); }
void link_gate_open() { _ziv_workloop_gate_open(&g_link_workloop); }
void link_sleep(void* channel) { ZIV_workloop_sleep(&g_link_workloop, channel); }
void link_wake(void* channel) { _ziv_thread_wake_all(channel); }

// ---- cache maintenance over the region ----

namespace {
void widen(uint64_t* offset, uint64_t* size) {
    uint64_t a = kernel_alignment();
    uint64_t start = *offset / a * a;
    uint64_t end = (*offset + *size + a - 1) / a * a;
    if (end > kLinkRegionBytes) end = kLinkRegionBytes;
    *offset = start;
    *size = end - start;
}
void require_cache(uint32_t status) {
    if (status != ZIV_ST_OK && status != 0x20001u)
        ZIV_abort("error: %s:%u: require failed: 0x%x != 0x%x", "ap_link", unsigned(__LINE__), status, 0u);
}
}  // namespace

void link_shared_clean(uint64_t offset, uint64_t size) {
    if (g_cookie == ZIV_MC_INVALID_COOKIE || size == 0) return;
    widen(&offset, &size);
    require_cache(ZIV_mc_clean_range(g_cookie, offset, size));
}

void link_shared_invalidate(uint64_t offset, uint64_t size) {
    if (g_cookie == ZIV_MC_INVALID_COOKIE || size == 0) return;
    widen(&offset, &size);
    require_cache(ZIV_mc_invalidate_range(g_cookie, offset, size));
}

// ---- messages ----

uint32_t link_send_message(LinkState* link, LinkStream* stream, uint64_t message) {
    LinkMessage m{message};
    if (m.kind() == kLinkCall && m.phase() == kLinkRequest && m.size() == 0)
        ZIV_abort("ap_link: %s: broken message 0x%llx", "link_send_message", (unsigned long long)message);
    uint64_t word = message & ~0xfd00ull;  // keeps 0-7, 9 and 16-63
    word |= uint64_t(stream ? stream->side : link->side) << 8;
    word |= uint64_t(stream ? stream->number : 0) << 10;
    uint32_t status = ZIV_mbi_endpoint_send_msg(g_endpoint, word, ZIV_MBI_WAIT_FOREVER);
    return status == ZIV_ST_OK ? kLinkOk : kLinkFailed;
}

uint32_t link_send_init(LinkState* link) {
    if (link->side == 1)
        return link_send_message(link, nullptr, link_message(kLinkInitReady, kLinkRequest, kernel_alignment()));
    link->ready = 1;
    link_wake(&link->ready);
    return kLinkOk;
}

// ---- set-up ----

namespace {

void lay_out(LinkState* link, uint8_t* region) {
    uint32_t own = link->side * kLinkHalfBytes, other = (1 - link->side) * kLinkHalfBytes;
    link->own = {region + own, own, kLinkHalfBytes};
    link->other = {region + other, other, kLinkHalfBytes};
    for (uint32_t s = 0; s < kLinkStreams; ++s) {
        uint32_t lane = s * kLinkStreamBytes;
        LinkStream& c = link->caller[s];
        c.local = {region + own + lane, own + lane, kLinkStreamBytes};
        c.remote = {region + other + kLinkNestedOffset + lane, other + kLinkNestedOffset + lane, kLinkStreamBytes};
        LinkStream& e = link->callee[s];
        e.local = {region + own + kLinkNestedOffset + lane, own + kLinkNestedOffset + lane, kLinkStreamBytes};
        e.remote = {region + other + lane, other + lane, kLinkStreamBytes};
    }
    link->third = {region + kLinkThirdOffset, kLinkThirdOffset, kLinkHalfBytes};
}

// The pool the host offers must lie in the region's third area: the
// firmware's heap takes no address it cannot see.
// Answers the bytes the heap took.
uint32_t add_pool(LinkState* link, uint32_t address, uint32_t size) {
    uint64_t start = uint64_t(address), end = start + size;
    uint64_t third = uint64_t(link->device_address) + kLinkThirdOffset;
    if (start < third || end > third + kLinkHalfBytes) {
        QUMB_LOG(3, "ap_link", "ap_link: heap pool 0x%x+0x%x outside the shared region: refused\n", address, size);
        return 0;
    }
    ZIV_heap_add_pool(link->third.address + (start - third), size);
    return size;
}

// The heap as the host's pool leaves it: the whole, the firmware's own
// part and the pool.
void report_heap(uint32_t pool) {
    const uint32_t total = uint32_t(ZIV_heap_size());
    QUMB_LOG(6, "ap_link", "ap_link: GLB: Lyx heap size: 0x%x [Velbo:0x%x] [LinkService:0x%x]\n\n", total, total - pool,
             pool);
}

void init_ack(LinkState* link, uint32_t device_address) {
    link->device_address = device_address;
    uint64_t va = 0;
    uint32_t status = ZIV_mc_register_remote(device_address, kLinkRegionBytes, &va, &g_cookie, 0);
    if (status & 0x80000000u)
        ZIV_abort("error: %s:%u: require failed: 0x%x != 0x%x", "ap_link", unsigned(__LINE__), status, 0u);
    QUMB_LOG(6, "ap_link", "shared memory dva: 0x%x 0x%llx\n", device_address, (unsigned long long)va);
    if (va == 0) ZIV_abort("ap_link: link_init_ack_callback failed with 0x%x\n", 6u);
    require_cache(ZIV_mc_assume(g_cookie));
    lay_out(link, reinterpret_cast<uint8_t*>(va));
    link->ready = 1;
    link_wake(&link->ready);
    uint64_t unit = kernel_alignment();
    link_shared_invalidate(0, unit);
    uint32_t words[3];
    memcpy(words, reinterpret_cast<void*>(va), sizeof words);
    if (!link_host_alignment_ok(words[2]))
        ZIV_abort("ap_link: host alignment 0x%x refused (a power of two up to 0x%x)", words[2], kLinkStreamBytes);
    link->alignment = uint32_t(unit > words[2] ? unit : words[2]);
    link_shared_clean(0, unit);
    report_heap(words[1] != 0 ? add_pool(link, words[0], words[1]) : 0);
    __atomic_store_n(&g_link_up, 1, __ATOMIC_RELEASE);
}

}  // namespace

uint32_t link_endpoint() { return g_endpoint; }

uint32_t link_setup(uint32_t endpoint) {
    LinkState* link = &g_link;
    g_endpoint = endpoint;
    link->side = kLinkFirmwareSide;
    if (ZIV_power_register_callback(link_power_callback, nullptr) != ZIV_ST_OK ||
        ZIV_power_register_handler(link_power_handler, nullptr) != ZIV_ST_OK)
        return 0x8000000a;
    if (ZIV_workloop_init(&g_link_workloop, "glb_ap_link", nullptr, kLinkStack, kLinkPriority) != ZIV_ST_OK)
        return 0x8000000a;
    link->workloop = &g_link_workloop;
    ZIV_eventsource_init(&g_link_source, link_message_handler, link);
    link->source = &g_link_source;
    ZIV_workloop_add(&g_link_workloop, &g_link_source);
    // The framebuffer driver may have handed its sources over already.
    for (_ziv_eventsource*& source : g_power_sources)
        if (!source) source = &g_link_source;
    if (ZIV_mbi_endpoint_attach(g_endpoint, link_msg_int_handler, link) != ZIV_ST_OK) return 0x8000000a;
    for (uint32_t s = 0; s < kLinkStreams; ++s) {
        LinkStream& c = link->caller[s];
        _ziv_workloop* wl = &g_stream_workloops[s];
        if (ZIV_workloop_init(wl, kCallerNames[s], nullptr, kCallerStack, kLinkPriority) != ZIV_ST_OK)
            return 0x8000000a;
        c.number = s;
        c.workloop = wl;
        c.owner = wl->thread;
        LinkStream& e = link->callee[s];
        wl = &g_stream_workloops[kLinkStreams + s];
        if (ZIV_workloop_init(wl, kCalleeNames[s], nullptr, kCalleeStack, kLinkPriority) != ZIV_ST_OK)
            return 0x8000000a;
        ZIV_eventsource_init(&g_callee_sources[s], link_callee_action, &e);
        ZIV_workloop_add(wl, &g_callee_sources[s]);
        e.number = s;
        e.workloop = wl;
        e.source = &g_callee_sources[s];
        e.owner = wl->thread;
    }
    link_gate_close();
    if (link_send_message(link, nullptr, link_message(kLinkInit, kLinkRequest, kLinkInitValue)) != kLinkOk)
        QUMB_LOG(3, "ap_link", "ap_link: init failed with 0x%x\n", unsigned(kLinkFailed));
    while (!link->ready) link_sleep(&link->ready);
    g_init_done = 1;
    link_gate_open();
    if (link_send_init(link) != kLinkOk) return 0x8000000a;
    return 0;
}

// ---- streams ----

LinkStream* link_stream_lookup(LinkState* link, uint64_t word, bool* taken) {
    LinkMessage m{word};
    if (m.stream() >= kLinkStreams) ZIV_abort("ap_link: stream id overflow: %u", m.stream());
    LinkStream* table = m.side() == link->side ? link->caller : link->callee;
    LinkStream* stream = &table[m.stream()];
    *taken = false;
    if (stream->state == kStreamFree) {
        stream->number = m.stream();
        stream->side = m.side();
        stream->state = kStreamBusy;
        *taken = true;
    }
    return stream;
}

void link_stream_free(LinkState* link, LinkStream* stream) {
    stream->state = kStreamFree;
    stream->frame_top = 0;
    stream->last = 0;
    link_wake(&link->quiesced);
    link_wake(&stream->state);
}

namespace {

void default_ack(LinkStream* stream, uint64_t word) {
    _ziv_workloop_gate_close(stream->workloop);
    stream->last = word;
    _ziv_thread_wake_all(stream);
    _ziv_workloop_gate_open(stream->workloop);
}

void handle(LinkState* link, uint64_t word) {
    LinkMessage m{word};
    if (m.kind() == kLinkInitReady) {
        if (link_send_init(link) != kLinkOk) {
            QUMB_LOG(3, "ap_link", "ap_link: link_init_ready_callback failed with 0x%x\n", unsigned(kLinkFailed));
            ZIV_abort("ap_link: link_message_handler failed with 0x%x", unsigned(kLinkFailed));
        }
        return;
    }
    if (m.kind() == kLinkInit) {
        if (m.phase() == kLinkRequest) {
            if (link_send_message(link, nullptr, link_message(kLinkInit, kLinkReply, link->device_address)) != kLinkOk)
                ZIV_abort("ap_link: link_init_callback failed with 0x%x\n", unsigned(kLinkFailed));
            return;
        }
        if (m.phase() == kLinkReply) return init_ack(link, m.value());
        ZIV_abort("ap_link: unsupported message seq [%u]", m.phase());
    }
    if (m.kind() != kLinkCall || m.phase() > kLinkReply) {
        if (m.phase() == kLinkRequest || m.phase() == kLinkReply)
            ZIV_abort("ap_link: unsupported message type [%u]", m.kind());
        ZIV_abort("ap_link: unsupported message seq [%u]", m.phase());
    }
    // A call before the region is laid out has no buffer to read.
    if (!link_is_up()) ZIV_abort("ap_link: unsupported message type [%u]", m.kind());
    bool taken;
    LinkStream* stream = link_stream_lookup(link, word, &taken);
    if (m.phase() == kLinkReply) {
        if (taken) ZIV_abort("ap_link: cannot find stream for message");
        return default_ack(stream, word);
    }
    if (!taken) return default_ack(stream, word);
    stream->last = word;
    if (!stream->source || ZIV_eventsource_signal(stream->source) != ZIV_ST_OK) {
        QUMB_LOG(3, "ap_link", "ap_link: driver_signal failed with 0x%x\n", unsigned(kLinkFailed));
        QUMB_LOG(3, "ap_link", "ap_link: %s: failed with 0x%x [%u, %u]\n", "link_handle_message", unsigned(kLinkFailed),
                 m.kind(), 0u);
        QUMB_LOG(3, "ap_link", "ap_link: link_handle_message failed with 0x%x\n", unsigned(kLinkFailed));
        ZIV_abort("ap_link: link_message_handler failed with 0x%x", unsigned(kLinkFailed));
    }
}

uint32_t link_message_handler(void* context) {
    auto* link = static_cast<LinkState*>(context);
    uint64_t word;
    while (ZIV_mbi_endpoint_receive_msg(g_endpoint, &word, 0) == ZIV_ST_OK) handle(link, word);
    return 0;
}

uint32_t link_msg_int_handler(void* context, uint64_t payload) {
    auto* link = static_cast<LinkState*>(context);
    LinkMessage m{payload};
    if (m.kind() == kLinkCall && m.phase() == kLinkRequest && m.isNew() && link_is_up()) {
        if (m.side() == link->side)
            ZIV_abort("ap_link: link_msg_int_handler failed with 0x%llx", (unsigned long long)payload);
        if (m.stream() >= kLinkStreams) ZIV_abort("ap_link: stream id overflow: %u", m.stream());
        LinkStream* stream = &link->callee[m.stream()];
        if (stream->state != kStreamFree)
            ZIV_abort("ap_link: link_msg_int_handler stream:%d not free", int(m.stream()));
        stream->last = payload;
        stream->number = m.stream();
        stream->side = m.side();
        stream->state = kStreamBusy;
        if (ZIV_eventsource_signal(stream->source) != ZIV_ST_OK) ZIV_abort("require failed %s", "ap_link");
        return 1;
    }
    if (ZIV_eventsource_signal(link->source) != ZIV_ST_OK) ZIV_abort("require failed %s", "ap_link");
    return 0;
}

uint32_t link_callee_action(void* context) {
    auto* stream = static_cast<LinkStream*>(context);
    link_gate_close();
    bool ok = stream->state == kStreamBusy;
    link_gate_open();
    if (!ok) ZIV_abort("ap_link: bad stream returned");
    uint32_t status = rpc_callee_gated(&g_link, stream, true);
    if (status != kLinkOk) ZIV_abort("ap_link: link_cond_signal failed with 0x%x", status);
    return 0;
}

}  // namespace

// ---- power ----

void link_set_suspended(uint8_t run) {
    link_gate_close();
    g_run = run;
    if (!(run & 1)) {
        g_resuming = 0;
        link_wake(&g_run);
    }
    link_gate_open();
}

uint32_t link_register_power_callbacks() {
    uint32_t a = _ziv_power_unregister_callback(link_power_callback);
    uint32_t b = _ziv_power_unregister_callback(link_power_handler);
    g_power_sources[0] = g_power_sources[1] = nullptr;
    return a != ZIV_ST_OK ? a : b;
}

uint32_t link_quiesce(LinkState* link, const void* input, uint32_t input_size, void*, uint32_t) {
    link_gate_close();
    const void* self = _ziv_thread_get_current_thread_pointer();
    for (LinkStream& s : link->callee)
        while (s.owner != self && s.state == kStreamBusy) link_sleep(&s.state);
    for (LinkStream& s : link->caller) {
        while (s.state == kStreamBusy) link_sleep(&s.state);
        s.state = kStreamClosed;
    }
    link->quiesced = 1;
    link_gate_open();
    link_set_suspended(0);
    if (input_size && static_cast<const uint8_t*>(input)[0] != 0) link_register_power_callbacks();
    return 0;
}

void link_power_callback(void*, uint32_t old_state, uint32_t new_state) {
    if (old_state == 33 && new_state == 8) {
        __atomic_store_n(&g_sleeping, 1, __ATOMIC_RELEASE);
        // The framebuffer driver hears the local power bit go down too.
        if (g_power_sources[0] && g_power_sources[0] != &g_link_source) ZIV_eventsource_signal(g_power_sources[0]);
    }
    if (old_state == 8 && new_state == 33) {
        __atomic_store_n(&g_sleeping, 0, __ATOMIC_RELEASE);
        if (g_power_sources[0]) ZIV_eventsource_signal(g_power_sources[0]);
    }
}

void link_power_handler(void*, uint32_t old_state, uint32_t new_state) {
    bool down = old_state == 33 && new_state == 8, up = old_state == 8 && new_state == 33;
    if (!down && !up) return;
    g_resuming = up;
    link_gate_close();
    if (link_is_up()) {
        if (down) {
            while (g_run) link_sleep(&g_run);
        } else if (g_init_done) {
            g_run = 1;
            for (LinkStream& s : g_link.caller)
                if (s.state == kStreamClosed) s.state = kStreamFree;
            g_link.quiesced = 0;
            link_wake(&g_link.quiesced);
        }
    }
    link_gate_open();
    if (g_power_sources[1]) ZIV_eventsource_signal(g_power_sources[1]);
}
