// Syslog device: the entry rings and the syslog endpoint.
//
// Contract. put may be called on a thread or in interrupt context: a thread
// takes the device lock and, when the host is awake and the header's no-wait
// bit is clear, waits for room in a full ring and for its announcement to be
// sent; an interrupt-context writer never waits and drops its entry when a
// thread holds the lock or the ring is full. put returns 0, or 0x8000000E
// for a dropped entry. The command handler runs on the endpoint workloop;
// the power callbacks run on the power thread and may block until the host
// has consumed every entry or granted its ring. Host protocol faults stop
// the core.
#include <stdio.h>
#include <string.h>

#include "startup/patchbay.h"
#include "ziv/cache.h"
#include "ziv/heap.h"
#include "ziv/interrupts.h"
#include "ziv/mbi.h"
#include "ziv/power.h"
#include "ziv/syslog.h"
#include "ziv/vm.h"
#include "ziv/log_format.h"

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint32_t kRunning = 33;
constexpr uint32_t kSleep = 16;
constexpr uint32_t kEventPriority = 15;
constexpr uint64_t kAddressMask = 0xFFFFFFFFFFFull;  // bits 0..43

uint64_t round_up(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }
uint32_t stride(const _ziv_syslog_ring* ring) { return ZIV_SYSLOG_ENTRY_HEADER_BYTES + ring->text_size; }
_ziv_syslog_entry* entry_at(const _ziv_syslog_ring* ring, uint32_t index) {
    return reinterpret_cast<_ziv_syslog_entry*>(ring->base + static_cast<uint64_t>(index) * stride(ring));
}
uint32_t next_index(const _ziv_syslog_ring* ring, uint32_t index) { return (index + 1) % ring->count; }

bool is_deep(uint32_t state) { return state <= 4 || state == 32; }

uint64_t remote_alignment() {
    uint64_t alignment = ziv_patch_read(_ziv_patch_ZIV_mc_remote_alignment);
    return alignment < kPage ? kPage : alignment;
}

// Clean the range of a ring the host reads; a ring without a cookie is
// plain memory.
void clean(const _ziv_syslog_ring* ring, uint64_t offset, uint64_t size) {
    if (size == 0) return;
    if (ring->cookie != ZIV_MC_INVALID_COOKIE) {
        ZIV_mc_clean_range(ring->cookie, offset, size);
    } else {
        ZIV_cache_clean(ring->base + offset, size);
    }
}

// Start step 3: every entry free, indices at 0, the ring cleaned.
void init_ring(_ziv_syslog_ring* ring) {
    if (ring->cookie != ZIV_MC_INVALID_COOKIE) ZIV_mc_assume(ring->cookie);
    ring->wrptr = 0;
    ring->rdptr = 0;
    for (uint32_t i = 0; i < ring->count; ++i) {
        _ziv_syslog_entry* e = entry_at(ring, i);
        e->type = SYSLOG_ENTRY_TYPE_UNUSED;
        e->reserved = 0;
    }
    clean(ring, 0, static_cast<uint64_t>(ring->count) * stride(ring));
}

// Step over entries the host has handed back.
void advance_read_index(_ziv_syslog_ring* ring) {
    while (ring->rdptr != ring->wrptr && entry_at(ring, ring->rdptr)->type == SYSLOG_ENTRY_TYPE_UNUSED)
        ring->rdptr = next_index(ring, ring->rdptr);
}

// The wait object: a waiter counts itself in with interrupts masked, so a
// wake between the check and the wait still leaves a signal for it.
template <typename Done>
void wait_until(ZIV_dev_syslog_mbi* dev, Done done) {
    for (;;) {
        uint32_t state = ZIV_disable_interrupts();
        if (done()) {
            ZIV_restore_interrupts(state);
            return;
        }
        ++dev->waiters;
        ZIV_restore_interrupts(state);
        ZIV_semaphore_wait(&dev->wait_object);
    }
}

void wake_waiters(ZIV_dev_syslog_mbi* dev) {
    uint32_t state = ZIV_disable_interrupts();
    uint32_t n = dev->waiters;
    dev->waiters = 0;
    ZIV_restore_interrupts(state);
    while (n--) ZIV_semaphore_signal(&dev->wait_object);
}

_ziv_mbi_endpoint* endpoint_record(const ZIV_dev_syslog_mbi* dev) {
    uint32_t route = dev->endpoint >> 8;
    if (route >= ZIV_MBI_ROUTE_SLOTS || !_ziv_mbi_routes[route]) return nullptr;
    return _ziv_mbi_route_endpoint(_ziv_mbi_routes[route], dev->endpoint & 0xFF);
}

uint64_t entry_message(uint32_t index) { return (uint64_t(ZIV_SYSLOG_MSG_ENTRY) << 52) | index; }
uint64_t geometry_message(const _ziv_syslog_ring* ring) {
    return (uint64_t(ZIV_SYSLOG_MSG_GEOMETRY) << 52) | (uint64_t(ring->text_size & 0xFFFFFF) << 24) |
           (ring->count & 0xFFFFFF);
}

// A slot is reused: what an earlier, longer entry left after the NUL is
// cleared, so the host reads no byte of another entry.
void zero_after_text(char* field, size_t room) {
    size_t length = strnlen(field, room);
    if (length < room) memset(field + length, 0, room - length);
}

void fill_tag(char* tag, const char* file, uint32_t line) {
    char number[16];
    int n = snprintf(number, sizeof number, ":%d", static_cast<int>(line));
    if (n < 0) n = 0;
    if (n > 23) n = 23;
    size_t length = file ? strlen(file) : 0;
    size_t start = length + n > 23 ? length + n - 23 : 0;
    snprintf(tag, ZIV_SYSLOG_TAG_BYTES, "%s%s", file ? file + start : "", number);
    zero_after_text(tag, ZIV_SYSLOG_TAG_BYTES);
}

// Interrupt side of the endpoint: every message is queued for the handler.
uint32_t on_endpoint_message(void* context, uint64_t) {
    ZIV_eventsource_signal(&static_cast<ZIV_dev_syslog_mbi*>(context)->source);
    return 0;
}

constexpr uint32_t kLogWarning = 22;
constexpr uint8_t kRefused = 1, kHostHasNone = 2;  // grant_refused

// The ring keeps its place in the host's page: the cookie starts at the
// memory-cookie alignment below it when that stays inside DRAM, otherwise
// at the ring's own 4 KiB page.
ziv_status_t register_host_ring(ZIV_dev_syslog_mbi* dev, uint64_t address, uint64_t* mapped) {
    _ziv_syslog_ring* ring = &dev->remote_db;
    uint64_t ring_bytes = uint64_t(stride(ring)) * dev->max_remote_entries;
    ziv_status_t status = ZIV_mc_check_host_range(address, ring_bytes);
    if (status != ZIV_ST_OK) return status;
    uint64_t offset = address & (remote_alignment() - 1);
    if (ZIV_mc_check_host_range(address - offset, offset + ring_bytes) != ZIV_ST_OK) offset = 0;
    uint64_t size = round_up(offset + ring_bytes, kPage);
    status = ZIV_mc_register_remote(address - offset, size, mapped, &ring->cookie, ZIV_MC_FLAG_TRANSIENT);
    if (status != ZIV_ST_OK) return status;
    ring->size = size;
    *mapped += offset;
    return ZIV_ST_OK;
}

// Only the grant of an outstanding request maps a ring: a grant nobody
// asked for, or a second one, would replace the ring under announced
// entries and lose the first ring's cookie. A refused grant leaves the
// request outstanding (the power thread asks again), so the host's
// corrected grant is taken; a grant of address 0 says the host has none.
void map_host_ring(ZIV_dev_syslog_mbi* dev, uint64_t payload) {
    uint64_t address = payload & kAddressMask;
    if (address & (1ull << 43)) address |= ~kAddressMask;  // sign-extended from bit 43
    if (!__atomic_load_n(&dev->awaiting_grant, __ATOMIC_ACQUIRE)) {
        _ziv_log(kLogWarning, "dev_syslog_mbi", __LINE__, "syslogd: unrequested ring grant 0x%llx ignored",
                 static_cast<unsigned long long>(address));
        return;
    }
    _ziv_syslog_ring* ring = &dev->remote_db;
    uint64_t mapped = 0;
    ziv_status_t status = address == 0 ? ZIV_ST_NOT_AVAILABLE : register_host_ring(dev, address, &mapped);
    if (status != ZIV_ST_OK) {
        bool none = address == 0;
        if (none) __atomic_store_n(&dev->awaiting_grant, 0, __ATOMIC_RELEASE);
        _ziv_log_kept(kLogWarning, "dev_syslog_mbi", __LINE__, "syslogd: ring grant 0x%llx refused %x%s",
                      static_cast<unsigned long long>(address), status, none ? "" : ", asking again");
        dev->grant_refused = none ? kHostHasNone : kRefused;
        wake_waiters(dev);
        return;
    }
    __atomic_store_n(&dev->awaiting_grant, 0, __ATOMIC_RELEASE);
    ring->address = address;
    ring->base = reinterpret_cast<uint8_t*>(mapped);
    init_ring(ring);
    wake_waiters(dev);
}

// The host hands back an entry it was told about: one of the ring in use.
void entry_consumed(ZIV_dev_syslog_mbi* dev, uint32_t index) {
    _ziv_syslog_ring* ring = dev->active;
    if (ring->base == nullptr) {
        _ziv_log(kLogWarning, "dev_syslog_mbi", __LINE__, "syslogd: entry %u consumed without a ring", index);
        return;
    }
    if (index >= ring->count) {
        _ziv_log(kLogWarning, "dev_syslog_mbi", __LINE__, "syslogd: entry index %u out of range", index);
        return;
    }
    _ziv_syslog_entry* entry = entry_at(ring, index);
    ZIV_ASSERT(entry->type != SYSLOG_ENTRY_TYPE_UNUSED);
    entry->type = SYSLOG_ENTRY_TYPE_UNUSED;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    advance_read_index(ring);
    wake_waiters(dev);
}

// Thread side: drain the endpoint's queue.
uint32_t handle_commands(void* context) {
    ZIV_dev_syslog_mbi* dev = static_cast<ZIV_dev_syslog_mbi*>(context);
    _ziv_mbi_endpoint* ep = endpoint_record(dev);
    if (!ep) return 0;
    uint64_t payload = 0;
    while (ZIV_queue_try_remove(&ep->queue, &payload) == ZIV_ST_OK) {
        uint32_t command = static_cast<uint32_t>(payload >> 54) & 3;
        switch (command) {
            case ZIV_SYSLOG_CMD_GRANT: map_host_ring(dev, payload); break;
            case ZIV_SYSLOG_CMD_CONSUMED: entry_consumed(dev, static_cast<uint32_t>(payload)); break;
            case ZIV_SYSLOG_CMD_SETTINGS:
                dev->setting_level = static_cast<uint32_t>(payload) & ZIV_SYSLOG_LEVEL_MASK;
                dev->setting_mask = static_cast<uint32_t>(payload) & ZIV_SYSLOG_CATEGORY_MASK;
                break;
            default: _ziv_log(22, "dev_syslog_mbi", __LINE__, "syslogd: Unknown command received: %u", command); break;
        }
    }
    return 0;
}

ziv_status_t allocate_local_ring(ZIV_dev_syslog_mbi* dev) {
    uint64_t size = uint64_t(dev->text_size + ZIV_SYSLOG_ENTRY_HEADER_BYTES) * dev->max_local_entries;
    void* buffer = nullptr;
    uint32_t flags = 0;
    if (dev->shared) {
        size = round_up(size, kPage);
        if (dev->preset_buffer) {
            if (dev->preset_size < size) return ZIV_ST_BUFFER_TOO_SMALL;
            buffer = dev->preset_buffer;
        } else {
            buffer = dev->allocated = _ziv_libc_aligned_alloc(remote_alignment(), size);
        }
        flags = ZIV_MC_KIND_PERSISTENT;
    } else {
        buffer = dev->allocated = _ziv_libc_malloc(size);
    }
    if (!buffer) return ZIV_ST_NO_MEMORY;
    _ziv_syslog_ring* ring = &dev->local_db;
    ziv_status_t status = ZIV_mc_register_local(buffer, size, &ring->cookie, flags);
    if (ZIV_ST_IS_ERROR(status)) {
        _ziv_libc_free(dev->allocated);
        dev->allocated = nullptr;
        ring->cookie = ZIV_MC_INVALID_COOKIE;
        return status;
    }
    uint64_t physical = 0;
    ZIV_vm_virt_to_phys(reinterpret_cast<uint64_t>(buffer), &physical);
    ring->address = physical;
    ring->size = size;
    ring->base = static_cast<uint8_t*>(buffer);
    ring->count = dev->max_local_entries;
    ring->text_size = dev->text_size;
    init_ring(ring);
    return ZIV_ST_OK;
}

ziv_status_t start(ZIV_dev_syslog_mbi* dev, uint32_t route) {
    if (dev->text_size % 4 != 0) return ZIV_ST_INVALID_PARAMETER;
    ZIV_lock_init(&dev->lock);
    ziv_status_t status = allocate_local_ring(dev);
    if (ZIV_ST_IS_ERROR(status)) return status;
    dev->remote_db =
        _ziv_syslog_ring{ZIV_MC_INVALID_COOKIE, 0, 0, dev->max_remote_entries, dev->text_size, nullptr, 0, 0};
    if (!dev->workloop) dev->workloop = ZIV_mbi_endpoint_workloop();
    dev->active = dev->shared ? &dev->local_db : &dev->remote_db;
    dev->endpoint = (route << 8) | ZIV_SYSLOG_ENDPOINT;
    ZIV_semaphore_init(&dev->wait_object);
    ZIV_eventsource_init(&dev->source, handle_commands, dev);
    dev->source.priority = kEventPriority;
    if (dev->workloop) {
        status = ZIV_workloop_add(dev->workloop, &dev->source);
        if (ZIV_ST_IS_ERROR(status)) return status;
        ZIV_eventsource_set_enabled(&dev->source, 1);
    }
    if (_ziv_mbi_endpoint* ep = endpoint_record(dev)) {
        ep->handler = on_endpoint_message;
        ep->handler_context = dev;
    }
    _ziv_syslog_register_power(dev);
    dev->started = 1;
    return ZIV_ST_OK;
}

// Waits until the host has consumed every entry written so far.
ziv_status_t flush(ZIV_dev_syslog_mbi* dev) {
    _ziv_syslog_ring* ring = dev->is_remote_awake ? dev->active : &dev->local_db;
    uint32_t written = ring->wrptr;
    wait_until(dev, [&] { return ring->rdptr == written; });
    return ZIV_ST_OK;
}

ziv_status_t control(ZIV_dev_syslog_mbi* dev, uint32_t op, uint64_t argument, void* out) {
    switch (op) {
        case ZIV_DEV_START: return start(dev, static_cast<uint32_t>(argument));
        case ZIV_SYSLOG_OP_FLUSH: return flush(dev);
        case ZIV_DEV_STOP:
        case ZIV_DEV_RESTART:
        case ZIV_DEV_HIBERNATE:
        case ZIV_DEV_RESUME: return ZIV_ST_OK;
        case ZIV_DEV_GET_METHOD: return ZIV_device_get_method(&dev->device, ZIV_SYSLOG_SLOTS, argument, out);
        default: return ZIV_ST_NOT_IMPLEMENTED;
    }
}

// Asks for the host ring until a grant maps it: each refused grant gets the
// request again. False when the host answered it has none (the entries
// stay in the own ring).
bool request_host_ring(ZIV_dev_syslog_mbi* dev) {
    uint64_t size = round_up(uint64_t(stride(&dev->remote_db)) * dev->max_remote_entries, kPage);
    __atomic_store_n(&dev->awaiting_grant, 1, __ATOMIC_RELEASE);
    for (;;) {
        dev->grant_refused = 0;
        ziv_status_t status = _ziv_syslog_send(dev, ZIV_syslog_buffer_message(0, size), 1);
        ZIV_ASSERT(ZIV_ST_IS_ERROR(status) == false);
        wait_until(dev, [dev] { return dev->remote_db.cookie != ZIV_MC_INVALID_COOKIE || dev->grant_refused; });
        if (dev->remote_db.cookie != ZIV_MC_INVALID_COOKIE) return true;
        if (dev->grant_refused == kHostHasNone) return false;
    }
}

// Rising, step 1: tell the host the geometry and the buffer, or ask for its
// ring and wait for the grant.
void announce(ZIV_dev_syslog_mbi* dev) {
    ziv_status_t status = _ziv_syslog_send(dev, geometry_message(dev->active), 1);
    ZIV_ASSERT(ZIV_ST_IS_ERROR(status) == false);
    if (dev->shared) {
        status = _ziv_syslog_send(dev, ZIV_syslog_buffer_message(dev->local_db.address, dev->local_db.size), 1);
        ZIV_ASSERT(ZIV_ST_IS_ERROR(status) == false);
    } else if (dev->remote_db.cookie == ZIV_MC_INVALID_COOKIE) {
        if (!request_host_ring(dev)) return;  // the host has none: the next rise asks again
    }
    dev->announced = 1;
}

// Rising, step 2 in host-ring mode: the collected entries move to the start
// of the host ring.
void copy_collected(ZIV_dev_syslog_mbi* dev) {
    _ziv_syslog_ring* local = &dev->local_db;
    _ziv_syslog_ring* remote = &dev->remote_db;
    ZIV_dev_syslog_mbi* instance = dev;
    ZIV_ASSERT(instance->max_local_entries <= instance->max_remote_entries);
    ZIV_ASSERT(0 == instance->remote_db.wrptr);
    uint32_t n = local->wrptr;
    memcpy(remote->base, local->base, uint64_t(n) * stride(local));
    clean(remote, 0, uint64_t(n) * stride(remote));
    for (uint32_t i = 0; i < n; ++i) entry_at(local, i)->type = SYSLOG_ENTRY_TYPE_UNUSED;
    local->wrptr = 0;
    local->rdptr = 0;
    remote->wrptr = n;
}

ziv_status_t put_text(ZIV_dev_syslog_mbi* dev, uint32_t header, const char* file, uint32_t line, const char* format,
                      ...) {
    va_list arguments;
    va_start(arguments, format);
    ziv_status_t status = _ziv_syslog_put(dev, header, file, line, format, arguments);
    va_end(arguments);
    return status;
}

// The held lines follow the collected ones, oldest first, waiting for room.
void write_held_lines(ZIV_dev_syslog_mbi* dev) {
    for (;;) {
        ZIV_lock_lock(&dev->lock);
        if (dev->held_count == 0 || !dev->is_remote_awake) {
            ZIV_lock_unlock(&dev->lock);
            return;
        }
        _ziv_syslog_held held = dev->held[0];
        memmove(&dev->held[0], &dev->held[1], sizeof(held) * (dev->held_count - 1));
        --dev->held_count;
        ZIV_lock_unlock(&dev->lock);
        put_text(dev, held.header & ~ZIV_SYSLOG_NO_WAIT, held.file, held.line, "%s", held.text);
    }
}

void rise(ZIV_dev_syslog_mbi* dev) {
    // The host ring is empty here (a fall waits until the host consumed it),
    // so its indices restart at 0 on every rise: after a shallow state too,
    // where the copy below would otherwise find a write index left over.
    if (!dev->shared && dev->remote_db.cookie != ZIV_MC_INVALID_COOKIE) {
        dev->remote_db.wrptr = 0;
        dev->remote_db.rdptr = 0;
    }
    if (!dev->announced) announce(dev);
    if (!dev->announced) return;
    ZIV_lock_lock(&dev->lock);
    ZIV_dev_syslog_mbi* instance = dev;
    ZIV_ASSERT(false == instance->is_remote_awake);
    if (!dev->shared) copy_collected(dev);
    _ziv_syslog_ring* ring = dev->active;
    for (uint32_t i = ring->rdptr; i != ring->wrptr; i = next_index(ring, i)) {
        ziv_status_t status = _ziv_syslog_send(dev, entry_message(i), 1);
        ZIV_ASSERT(ZIV_ST_IS_ERROR(status) == false);
    }
    dev->is_remote_awake = 1;
    ZIV_lock_unlock(&dev->lock);
    write_held_lines(dev);
}

void fall(ZIV_dev_syslog_mbi* dev, uint32_t new_state) {
    ZIV_lock_lock(&dev->lock);
    _ziv_syslog_ring* ring = dev->active;
    uint32_t written = ring->wrptr;
    dev->is_remote_awake = 0;
    ZIV_lock_unlock(&dev->lock);
    wait_until(dev, [&] { return ring->rdptr == written; });
    bool deep = is_deep(new_state);
    if (dev->shared) {
        if (deep) dev->announced = 0;
        return;
    }
    _ziv_syslog_ring* remote = &dev->remote_db;
    if (remote->cookie == ZIV_MC_INVALID_COOKIE) return;
    clean(remote, 0, uint64_t(remote->count) * stride(remote));
    if (!deep) return;
    ZIV_mc_release(remote->cookie, 1);
    ZIV_mc_unregister(remote->cookie);
    remote->cookie = ZIV_MC_INVALID_COOKIE;
    remote->address = 0;
    remote->size = 0;
    remote->base = nullptr;
    dev->announced = 0;
}

void power_changed(ZIV_dev_syslog_mbi* dev, uint32_t old_state, uint32_t new_state) {
    if (!dev || !dev->started || old_state == new_state || old_state == kSleep || new_state == kSleep) return;
    if (new_state > old_state) {
        if (new_state == kRunning && dev->host_state == kRunning && !dev->is_remote_awake) rise(dev);
    } else if (dev->is_remote_awake) {
        fall(dev, new_state);
    }
}

}  // namespace

extern "C" {

ZIV_dev_syslog_mbi _ziv_syslog_default_device = ZIV_DEV_SYSLOG_MBI_INITIALIZER;
ZIV_dev_syslog_mbi* _ziv_syslog_device = &_ziv_syslog_default_device;
ziv_syslog_sender_t _ziv_syslog_sender;

const ziv_method_t ZIV_dev_syslog_mbi_dispatch[ZIV_SYSLOG_SLOTS] = {
    ZIV_METHOD(control),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_dev_bad_method),
    ZIV_METHOD(_ziv_syslog_put),
};

uint64_t ZIV_syslog_buffer_message(uint64_t address, uint64_t size) {
    bool small = size < 0x100000;
    uint64_t unit = small ? kPage : 0x100000;
    uint64_t type = small ? ZIV_SYSLOG_MSG_BUFFER_SMALL : ZIV_SYSLOG_MSG_BUFFER_LARGE;
    return (type << 52) | (address & kAddressMask) | ((((size + unit - 1) / unit) & 0xFF) << 44);
}

// Tests put a host of their own in place through `_ziv_syslog_sender`.
ziv_status_t _ziv_syslog_send(ZIV_dev_syslog_mbi* dev, uint64_t payload, uint32_t wait) {
    if (_ziv_syslog_sender) return _ziv_syslog_sender(dev->endpoint, payload, wait);
    return ZIV_mbi_endpoint_send_msg(dev->endpoint, payload, wait ? ZIV_MBI_WAIT_FOREVER : 0);
}

ziv_status_t _ziv_syslog_put(ZIV_dev_syslog_mbi* dev, uint32_t header, const char* file, uint32_t line,
                             const char* format, va_list arguments) {
    if (!dev || !dev->started) return ZIV_ST_NOT_ACTIVE;
    bool on_thread = ZIV_arch_in_thread_context() != 0;
    bool locked = false;
    if (on_thread) {
        // Already ours: the device's own path (a send under the lock) is
        // logging; writing now would tear the entry being announced.
        if (ZIV_lock_lock(&dev->lock) != ZIV_ST_OK) return ZIV_ST_BUSY;
        locked = true;
    } else if (ZIV_lock_owner(&dev->lock) != nullptr) {
        return ZIV_ST_FULL;
    }
    bool awake = dev->is_remote_awake != 0;
    _ziv_syslog_ring* ring = awake ? dev->active : &dev->local_db;
    bool may_wait = on_thread && !(header & ZIV_SYSLOG_NO_WAIT) && awake;
    uint32_t index = ring->wrptr;
    uint32_t next = next_index(ring, index);
    if (next == ring->rdptr) {
        if (!may_wait) {
            if (locked) ZIV_lock_unlock(&dev->lock);
            return ZIV_ST_FULL;
        }
        wait_until(dev, [&] { return next != ring->rdptr; });
    }
    ring->wrptr = next;
    _ziv_syslog_entry* entry = entry_at(ring, index);
    entry->reserved = 0;
    fill_tag(entry->tag, file, line);
    int n = ZIV_vformat(entry->text, ring->text_size, format, arguments);
    zero_after_text(entry->text, ring->text_size);
    if (n > static_cast<int>(ring->text_size)) header |= ZIV_SYSLOG_TRUNCATED;
    entry->type = header;
    clean(ring, uint64_t(index) * stride(ring), stride(ring));
    if (awake) {
        ziv_status_t status = _ziv_syslog_send(dev, entry_message(index), may_wait ? 1 : 0);
        if (ZIV_ST_IS_ERROR(status)) {
            entry->type = SYSLOG_ENTRY_TYPE_UNUSED;
            advance_read_index(ring);
        }
    }
    if (locked) ZIV_lock_unlock(&dev->lock);
    return ZIV_ST_OK;
}

// A line the full own ring would drop while the host sleeps is held for
// the rise instead (only the last held slot's overflow is lost).
ziv_status_t _ziv_syslog_put_kept(ZIV_dev_syslog_mbi* dev, uint32_t header, const char* file, uint32_t line,
                                  const char* text) {
    ziv_status_t status = put_text(dev, header, file, line, "%s", text);
    if (status != ZIV_ST_FULL || !ZIV_arch_in_thread_context()) return status;
    if (ZIV_lock_lock(&dev->lock) != ZIV_ST_OK) return ZIV_ST_BUSY;
    bool asleep = !dev->is_remote_awake;
    bool held = asleep && dev->held_count < ZIV_SYSLOG_HELD_LINES;
    if (held) {
        _ziv_syslog_held& slot = dev->held[dev->held_count++];
        slot.header = header;
        slot.file = file;
        slot.line = line;
        snprintf(slot.text, sizeof slot.text, "%s", text);
    }
    ZIV_lock_unlock(&dev->lock);
    if (held) return ZIV_ST_OK;
    // Woken meanwhile: the host ring takes it now.
    return asleep ? ZIV_ST_FULL : put_text(dev, header, file, line, "%s", text);
}

ziv_status_t _ziv_syslog_set_host_entries(ZIV_dev_syslog_mbi* device, uint32_t entries) {
    if (!device || entries < device->max_local_entries) return ZIV_ST_INVALID_PARAMETER;
    if (device->started && (device->remote_db.cookie != ZIV_MC_INVALID_COOKIE || device->awaiting_grant))
        return ZIV_ST_INVALID_PARAMETER;
    device->max_remote_entries = entries;
    if (device->started) device->remote_db.count = entries;
    return ZIV_ST_OK;
}

ziv_status_t _ziv_syslog_write(uint32_t op, uint64_t argument) {
    if (!_ziv_syslog_device) return ZIV_ST_NOT_ACTIVE;
    return ZIV_DEVICE_CONTROL(_ziv_syslog_device, op, argument, nullptr);
}

void _ziv_syslog_local_power_changed(void* device, uint32_t old_state, uint32_t new_state) {
    power_changed(static_cast<ZIV_dev_syslog_mbi*>(device), old_state, new_state);
}

void _ziv_syslog_host_power_changed(void* device, uint32_t old_state, uint32_t new_state) {
    ZIV_dev_syslog_mbi* dev = static_cast<ZIV_dev_syslog_mbi*>(device);
    if (dev) dev->host_state = new_state;
    power_changed(dev, old_state, new_state);
}

// Both lists: the ring wakes only when the firmware and the host both run.
void _ziv_syslog_register_power(ZIV_dev_syslog_mbi* device) {
    ZIV_power_register_callback(_ziv_syslog_local_power_changed, device);
    ZIV_power_register_handler(_ziv_syslog_host_power_changed, device);
}

// Endpoint 2 at the platform start: the image's syslog device on route 0.
ziv_status_t _ziv_syslog_endpoint_setup(const _ziv_endpoint_config*) {
    if (!_ziv_syslog_device) return ZIV_ST_NOT_SUPPORTED;
    _ziv_log_key_init();
    return _ziv_syslog_write(ZIV_DEV_START, 0);
}

}  // extern "C"
