/*
 * Obtains memory buffers from the host over an endpoint interface and manages their mapping and
 * cache state. allocate() enters the workloop's gate, sends a request and sleeps until
 * handleResponse() has filled in the answer and wakes it; the answer then becomes a descriptor. A
 * descriptor is mapped before it is synchronized or unmapped, and when freed it reports its host
 * value back through the allocator's interface.
 */
#include "display/runtime/system/qumb_remote_memory.h"

#include <string.h>

namespace {

constexpr const char* kSource = "QumbRemoteMemoryDescriptorAllocator";
constexpr uint32_t kAllocateCommand = 0x80;
constexpr uint32_t kReleaseReport = 0x81;
QumbClassRecord g_allocator_record = {"QumbMemoryBufferAllocator", 0, 0};
QumbClassRecord g_descriptor_record = {"QumbMemoryBufferDescriptor", 0, 0};

struct __attribute__((packed)) Request {
    uint64_t size;
    uint64_t option;
    uint32_t flags;
    uint32_t padding;
};
static_assert(sizeof(Request) == 24);

// Lives on the stack of allocateGated(). Its address is both the command's context and the value
// slept on, which ties an answer to its waiting caller.
struct Response {
    uint32_t status;
    uint64_t expected;
    uint64_t value;
};

// 0 stays 0; an error keeps its bits and gains those of 0xe0c00000, so 5 becomes 0xe0c00005.
uint32_t from_kernel(uint32_t status) { return status ? status | 0xe0c00000u : 0; }

}  // namespace

QumbClassRecord* QumbMemoryBufferAllocator::classTypeName() { return &g_allocator_record; }
QumbClassRecord* QumbMemoryBufferDescriptor::classTypeName() { return &g_descriptor_record; }

// Both classes also answer for their interface part.
#define QUMB_DEFINE_CLASS_WITH_PART(Name, Base, Part)                                  \
    QumbClassRecord g_qumb_class_##Name = {#Name, 0, 0};                               \
    QumbClassRecord* Name::classTypeName() { return &g_qumb_class_##Name; }            \
    const QumbClassRecord* Name::getClassType() const { return &g_qumb_class_##Name; } \
    void* Name::castToClass(const QumbClassRecord* record) {                           \
        if (record == &g_qumb_class_##Name) return this;                               \
        if (record == Part::classTypeName()) return static_cast<Part*>(this);          \
        return Base::castToClass(record);                                              \
    }
// The part is a further base, so the void pointer returned for it must come from a cast to the
// part; returning `this` could give a different address.
QUMB_DEFINE_CLASS_WITH_PART(QumbRemoteMemoryDescriptorAllocator, QumbEndpointInterfaceClientBase,
                            QumbMemoryBufferAllocator)
QUMB_DEFINE_CLASS_WITH_PART(QumbRemoteMemoryDescriptor, QumbObject, QumbMemoryBufferDescriptor)

void QumbRemoteMemoryDescriptorAllocator::handleNotification(QumbEndpointInterface* interface, uint32_t type,
                                                             void* argument) {
    if (type == kQumbEndpointReady) {
        interface_ = interface;
    } else if (type == kQumbEndpointRemoteOpen) {
        QUMB_LOG(kQumbLogRegistry, kSource, "[Qumb]Remote allocator activated");
        // Registered only now, when the remote side is open, and not already at ready.
        registerService(0);
    } else {
        if (type == kQumbEndpointGoingAway && interface == interface_) interface_ = nullptr;
        QumbEndpointInterfaceClientBase::handleNotification(interface, type, argument);
    }
}

uint32_t QumbRemoteMemoryDescriptorAllocator::allocate(uint64_t size, uint64_t option, uint32_t flags,
                                                       QumbMemoryBufferDescriptor** out, uint64_t tag) {
    QumbWorkloop* workloop = getWorkloop();
    // A caller already inside the gate goes straight on; others enter it through runAction(), and
    // the sleep below is made on the same workloop.
    if (!workloop || workloop->inGate()) return allocateGated(size, option, flags, out, tag);
    return workloop->runAction([&] { return allocateGated(size, option, flags, out, tag); });
}

uint32_t QumbRemoteMemoryDescriptorAllocator::allocateGated(uint64_t size, uint64_t option, uint32_t flags,
                                                            QumbMemoryBufferDescriptor** out, uint64_t tag) {
    if (!interface_) {
        QUMB_ERROR(kSource, "[Qumb][%s:%p] allocate: no interface", className(), static_cast<void*>(this));
        return kQumbNotConnected;
    }
    Request request = {size, option, flags, 0};
    // Starts as an error, so only a real answer can turn it into success. 8 is the size of
    // `value`.
    Response response = {kQumbError, 8, 0};
    Qumb_iovec v = {&request, sizeof request};
    uint32_t status = interface_->sendCommand(&response, kAllocateCommand, QumbAbsoluteTicks(), &v, 1, 0, 0);
    if (status) {
        QUMB_ERROR(kSource, "[Qumb][%s:%p] allocate: sendCommand:%#x", className(), static_cast<void*>(this), status);
        return status;
    }
    if ((status = getWorkloop()->sleep(&response, 0)) != 0) return status;
    if (response.status != 0) {
        QUMB_ERROR(kSource, "[Qumb][%s:%p] allocate: host answered %#x", className(), static_cast<void*>(this),
                   response.status);
        return response.status;
    }
    // Reached only on success: the failures above leave `out` untouched.
    auto* descriptor = new QumbRemoteMemoryDescriptor(this, size, response.value, tag);
    QUMB_ASSERT(descriptor && descriptor->init(), kSource);
    *out = descriptor;
    return 0;
}

void QumbRemoteMemoryDescriptorAllocator::handleResponse(QumbEndpointInterface*, void* context, uint32_t status,
                                                         uint64_t, const Qumb_iovec* vectors, uint32_t count) {
    auto* resp = static_cast<Response*>(context);
    QUMB_ASSERT(resp, kSource);
    resp->status = status;
    if (resp->expected > 0) {
        // Only a single vector of exactly `expected` bytes is taken; another shape replaces the
        // host's status with kQumbBadArgument. `expected` may not exceed the 8 bytes of `value`.
        if (count == 1 && vectors[0].base && vectors[0].length == resp->expected) {
            memcpy(&resp->value, vectors[0].base, size_t(resp->expected));
        } else {
            QUMB_ERROR(kSource, "[Qumb][%s:%p] handleResponse: %zu bytes, %llu expected", className(),
                       static_cast<void*>(this), count ? vectors[0].length : 0, (unsigned long long)resp->expected);
            resp->status = kQumbBadArgument;
        }
    }
    // Wakes the caller on a bad answer too, or it would sleep on.
    getWorkloop()->wakeup(resp, 0);
}

uint32_t QumbRemoteMemoryDescriptor::map(uint32_t kind) {
    // Registration yields the address and the cookie; the assume needs that cookie and is skipped
    // if registration failed.
    uint32_t status = ZIV_mc_register_remote(host_, size_, &address_, &cookie_, kind);
    if (status == 0) status = ZIV_mc_assume(cookie_);
    return from_kernel(status);
}

uint32_t QumbRemoteMemoryDescriptor::unmap() {
    if (cookie_ == ZIV_MC_INVALID_COOKIE) return kQumbNotReady;
    uint32_t status = ZIV_mc_release(cookie_, 0);
    if (status == 0) status = ZIV_mc_unregister(cookie_);
    // Cleared whatever the status, so a second unmap() returns kQumbNotReady.
    cookie_ = ZIV_MC_INVALID_COOKIE;
    address_ = 0;
    return from_kernel(status);
}

uint32_t QumbRemoteMemoryDescriptor::synchronize(uint32_t operation, uint64_t offset, uint64_t length) {
    if (cookie_ == ZIV_MC_INVALID_COOKIE) return kQumbNotReady;
    uint32_t status;
    // Offset and length both 0 mean the whole buffer. Operation 1 invalidates or assumes; other
    // values clean or release.
    if (offset || length)
        status = operation == 1 ? ZIV_mc_invalidate_range(cookie_, offset, length)
                                : ZIV_mc_clean_range(cookie_, offset, length);
    else status = operation == 1 ? ZIV_mc_assume(cookie_) : ZIV_mc_release(cookie_, 1);
    return status == 0x20001u ? 0 : from_kernel(status);
}

void QumbRemoteMemoryDescriptor::free() {
    QumbEndpointInterface* interface = allocator_ ? allocator_->interface() : nullptr;
    // Hands the host's own value back so that it can release the buffer; a failed report is logged
    // and the object is freed all the same.
    if (interface) {
        uint64_t host = host_;
        Qumb_iovec v = {&host, sizeof host};
        uint32_t status = interface->sendReport(kReleaseReport, QumbAbsoluteTicks(), &v, 1, 0);
        if (status)
            QUMB_ERROR(kSource, "[Qumb][%s:%p] release report:%#x", className(), static_cast<void*>(this), status);
    } else {
        QUMB_ERROR(kSource, "[Qumb][%s:%p] release: no interface", className(), static_cast<void*>(this));
    }
    QumbObject::free();
}
