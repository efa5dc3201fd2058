#include "display/pipeline/memory/up_io_memory.h"

#include <string.h>

#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/link/ap_link.h"
#include "ziv/mc.h"
#include "ziv/vm.h"

namespace GLB {

namespace {

constexpr uint32_t kD451 = fourcc("D451"), kD452 = fourcc("D452"), kD453 = fourcc("D453");
constexpr uint32_t kD454 = fourcc("D454"), kD455 = fourcc("D455"), kD456 = fourcc("D456");
constexpr uint32_t kAddressRangeOptions = 3;

constexpr uint32_t kRelayStatuses[] = {
    0,          0x8000000A, 0x8000000B, 0x80010001, 0x80000001, 0x80000006, 0x80000104,
    0x80000101, 0x80000007, 0x80000100, 0x80000005, 0x80000102, 0x8000000F, 0x80000103,
    0x8000000C, 0x80000002, 0x80000105, 0x80000106, 0x80000015,
};

#pragma pack(push, 1)
struct BufferRequest {
    uint32_t options;
    uint64_t capacity;
    uint32_t alignment;
    uint8_t zero[4];  // three zero bytes, and one the host does not read
};
struct BufferReply {
    uint64_t hostAddress;
    uint32_t mapAddress;
    uint32_t unused;
    uint64_t length;
    uint32_t id;
};
struct PhysicalRequest {
    uint64_t address, length;
    uint32_t options;
    uint8_t zero[2];
};
struct RangeRequest {
    uint64_t address, length;
    uint32_t options;
    uint64_t task;
    uint8_t zero[2];
};
struct RangeReply {
    uint64_t address, length;
    uint32_t id;
};
struct IdRequest {
    uint32_t id, argument;
};
#pragma pack(pop)
static_assert(sizeof(BufferRequest) == 20 && sizeof(BufferReply) == 28 && sizeof(PhysicalRequest) == 22);
static_assert(sizeof(RangeRequest) == 30 && sizeof(RangeReply) == 20 && sizeof(IdRequest) == 8);

// A relay whose answer did not arrive reads as all zeros: a refusal.
template <class In, class Out>
void relay(uint32_t selector, const In& in, uint32_t inBytes, Out* out) {
    memset(out, 0, sizeof *out);
    if (rpc_caller(selector, &in, inBytes, out, sizeof *out) != kLinkOk) memset(out, 0, sizeof *out);
}

void release_id(uint32_t id) {
    if (id) rpc_caller(kD456, &id, sizeof id, nullptr, 0);
}

}  // namespace

uint32_t relayStatus(uint32_t hostStatus) {
    return hostStatus < sizeof kRelayStatuses / sizeof kRelayStatuses[0] ? kRelayStatuses[hostStatus] : 0;
}

// ---- descriptors ----

void MemoryDescriptor::describe(uint32_t relayId, uint64_t address, uint64_t length, uint32_t options,
                                uint64_t hostAddress) {
    relayId_ = relayId;
    address_ = address;
    length_ = length;
    options_ = options;
    hostAddress_ = hostAddress;
}

// A host that refuses a range (id or length 0) has answered: the caller gets
// no descriptor and fails its own request; an id the host named anyway is
// given back.
bool MemoryDescriptor::refused(const char* what, uint32_t id, uint64_t length) {
    if (id && length) return false;
    GLB_LOG("GLB %s: MemDescRelay::%s refused by the host (id %u, length %llu)\n", what, what, id,
            (unsigned long long)length);
    release_id(id);
    return true;
}

MemoryDescriptor* MemoryDescriptor::map_physical(uint64_t address, uint64_t length, uint32_t options) {
    if (options & kMapLocal) {
        auto* local = new MemoryDescriptor();
        local->init();
        local->describe(0, address, length, options & ~kMapLocal, address);
        return local;
    }
    // The request is 24 bytes on the wire: two more zero bytes follow.
    struct {
        PhysicalRequest request;
        uint8_t pad[2];
    } in = {{address, length, options, {}}, {}};
    RangeReply out;
    relay(kD452, in, 24, &out);
    if (refused("map_physical", out.id, out.length)) return nullptr;
    auto* descriptor = new MemoryDescriptor();
    descriptor->init();
    descriptor->describe(out.id, out.address, out.length, options, address);
    return descriptor;
}

MemoryDescriptor* MemoryDescriptor::withAddressRange(uint64_t address, uint64_t length, uint32_t options, task_t task) {
    struct {
        RangeRequest request;
        uint8_t pad[2];
    } in = {{address, length, options, task, {}}, {}};
    RangeReply out;
    relay(kD453, in, 32, &out);
    if (refused("withAddressRange", out.id, out.length)) return nullptr;
    auto* descriptor = new MemoryDescriptor();
    descriptor->init();
    descriptor->describe(out.id, out.address, out.length, kAddressRangeOptions, 0);
    return descriptor;
}

MemoryMap* MemoryDescriptor::map(uint32_t options) {
    if (!map_) {
        auto* created = new ZIVMemoryMap();
        created->init(address_, length_, options_ | options);
        copyHostAddress(created);
        map_ = created;
    }
    map_->retain();
    return map_;
}

uint32_t MemoryDescriptor::hostRequest(uint32_t selector, uint32_t argument) {
    if (!link_is_up() || !link_calls_allowed()) return 0;
    IdRequest in = {relayId_, argument};
    uint32_t status = 0;
    if (rpc_caller(selector, &in, sizeof in, &status, sizeof status) != kLinkOk) status = 0;
    return relayStatus(status);
}

uint32_t MemoryDescriptor::hostRequestA(uint32_t argument) { return hostRequest(kD454, argument); }
uint32_t MemoryDescriptor::hostRequestB(uint32_t argument) { return hostRequest(kD455, argument); }

void MemoryDescriptor::free() {
    if (map_) map_->release();
    map_ = nullptr;
    release_id(relayId_);
    RefCounted::free();
}

BufferDescriptor* BufferDescriptor::withOptions(uint32_t options, uint64_t capacity, uint32_t alignment) {
    BufferRequest in = {options, capacity, alignment, {}};
    BufferReply out;
    relay(kD451, in, sizeof in, &out);
    if (!out.id || !out.length) {
        GLB_LOG("%s: MemDescRelay::allocate_buffer failed\n",
                "static GLB::BufferDescriptor* GLB::BufferDescriptor::withOptions(uint32_t, uint64_t, uint32_t)");
        release_id(out.id);
        return nullptr;
    }
    auto* buffer = new BufferDescriptor();
    buffer->init();
    buffer->describe(0, out.mapAddress, uint32_t(out.length), options, out.hostAddress);
    buffer->bufferId_ = out.id;
    return buffer;
}

void BufferDescriptor::free() {
    release_id(bufferId_);
    bufferId_ = 0;
    MemoryDescriptor::free();
}

}  // namespace GLB

// ---- maps ----

bool ZIVMemoryMap::init(uint64_t address, uint64_t length, uint32_t options) {
    RefCounted::init();
    address_ = address;
    length_ = length;
    options_ = options;
    hostAddress_ = 0;
    cookie_ = 0;
    remote_ = false;
    bool variant = (options & 3) == 1;
    if ((options & GLB::kMapCacheMask) == GLB::kMapHostShared) {
        _ziv_mc_cookie cookie = ZIV_MC_INVALID_COOKIE;
        ziv_status_t status = ZIV_mc_register_remote(address, length, &virtual_, &cookie, variant ? 0x104 : 4);
        if (status) ZIV_abort("GLB: ZIVMemoryMap: ZIV_mc_register_remote failed with 0x%x\n", status);
        cookie_ = uint64_t(cookie);
        remote_ = true;
        cache_assume();
        return true;
    }
    // Device mappings (bit 8) go to the kernel's device-window region.
    virtual_ = (options & GLB::kMapDevice) ? _ziv_vm_map_region(address, length) : ZIV_vm_map_memory(address, length);
    return true;
}

bool ZIVMemoryMap::cache_assume() {
    if (!remote_) {
        GLB_LOG("GLB: ZIVMemoryMap: cache_assume() not supported\n");
        return false;
    }
    ziv_status_t status = ZIV_mc_assume(_ziv_mc_cookie(cookie_));
    if (status) ZIV_abort("GLB: ZIVMemoryMap: ZIV_mc_assume failed with 0x%x\n", status);
    return true;
}

bool ZIVMemoryMap::cache_release() {
    if (!remote_) {
        GLB_LOG("GLB: ZIVMemoryMap: cache_release() not supported\n");
        return false;
    }
    ziv_status_t status = ZIV_mc_release(_ziv_mc_cookie(cookie_), 1);
    if (status) ZIV_abort("GLB: ZIVMemoryMap: ZIV_mc_release failed with 0x%x\n", status);
    return true;
}

void ZIVMemoryMap::free() {
    if (remote_) {
        cache_release();
        if (ziv_status_t status = ZIV_mc_unregister(_ziv_mc_cookie(cookie_)))
            GLB_LOG("GLB: ZIVMemoryMap: ZIV_mc_unregister failed with 0x%x\n", status);
    } else if (virtual_) {
        if (ziv_status_t status = _ziv_vm_free_range(virtual_, length_))
            GLB_LOG("GLB: ZIVMemoryMap: ZIV_vm_unmap failed with 0x%x\n", status);
    }
    virtual_ = 0;
    RefCounted::free();
}
