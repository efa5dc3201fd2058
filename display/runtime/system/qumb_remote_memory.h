// Memory the host allocates on the firmware's request: the allocator is
// an endpoint client that asks with command 0x80 and waits for the host's
// answer; a descriptor maps the host's buffer as a memory cookie and tells
// the host (report 0x81) when its last reference goes.
#pragma once
#include "display/runtime/endpoint/qumb_endpoint.h"

// Declared early because allocate() hands a descriptor back through `out`.
class QumbMemoryBufferDescriptor;

class QumbMemoryBufferAllocator {
public:
    static QumbClassRecord* classTypeName();
    virtual uint32_t allocate(uint64_t size, uint64_t option, uint32_t flags, QumbMemoryBufferDescriptor** out,
                              uint64_t tag) = 0;

protected:
    // Protected and not virtual, so nobody can delete an allocator through this interface; its
    // lifetime belongs to the class that implements it.
    ~QumbMemoryBufferAllocator() = default;
};

class QumbMemoryBufferDescriptor {
public:
    static QumbClassRecord* classTypeName();
    virtual uint64_t getTag() = 0;
    virtual uint64_t getLength() = 0;
    virtual void* getAddress() = 0;
    virtual uint32_t map(uint32_t kind) = 0;
    virtual uint32_t unmap() = 0;
    virtual uint32_t synchronize(uint32_t operation, uint64_t offset, uint64_t length) = 0;

protected:
    // A holder of this pointer can neither delete nor release it; the test casts to
    // QumbRemoteMemoryDescriptor first to drop its reference.
    ~QumbMemoryBufferDescriptor() = default;
};

class QumbRemoteMemoryDescriptorAllocator : public QumbEndpointInterfaceClientBase, public QumbMemoryBufferAllocator {
    QUMB_DECLARE_CLASS(QumbRemoteMemoryDescriptorAllocator)
public:
    explicit QumbRemoteMemoryDescriptorAllocator(QumbDictionary* properties)
        : QumbEndpointInterfaceClientBase(properties) {}
    void handleNotification(QumbEndpointInterface* interface, uint32_t type, void* argument) override;
    void handleResponse(QumbEndpointInterface* interface, void* context, uint32_t status, uint64_t timestamp,
                        const Qumb_iovec* vectors, uint32_t count) override;
    uint32_t allocate(uint64_t size, uint64_t option, uint32_t flags, QumbMemoryBufferDescriptor** out,
                      uint64_t tag) override;
    QumbEndpointInterface* interface() const { return interface_; }

private:
    uint32_t allocateGated(uint64_t size, uint64_t option, uint32_t flags, QumbMemoryBufferDescriptor** out,
                           uint64_t tag);
    // Null until the endpoint has reported ready through handleNotification(); an allocate()
    // before that returns kQumbNotConnected.
    QumbEndpointInterface* interface_ = nullptr;
};

// Reference counting comes from QumbObject and the buffer calls from the interface. They are
// separate bases, so going from one pointer to the other needs a static_cast through this class,
// which adjusts the address.
class QumbRemoteMemoryDescriptor : public QumbObject, public QumbMemoryBufferDescriptor {
    QUMB_DECLARE_CLASS(QumbRemoteMemoryDescriptor)
public:
    // Records what it is given and maps nothing: a new descriptor has an address_ of 0 and an
    // invalid cookie.
    QumbRemoteMemoryDescriptor(QumbRemoteMemoryDescriptorAllocator* allocator, uint64_t size, uint64_t host,
                               uint64_t tag)
        : allocator_(allocator), size_(size), host_(host), tag_(tag) {}
    void free() override;
    uint64_t getTag() override { return tag_; }
    uint64_t getLength() override { return size_; }
    // Null as long as address_ is 0, which is its state before a mapping is made.
    void* getAddress() override { return reinterpret_cast<void*>(address_); }
    uint32_t map(uint32_t kind) override;
    uint32_t unmap() override;
    uint32_t synchronize(uint32_t operation, uint64_t offset, uint64_t length) override;
    // The host's address for the buffer, not the one getAddress() returns; an answer of 00 10 30
    // 00 00 00 00 00 becomes 0x301000.
    uint64_t hostAddress() const { return host_; }

private:
    QumbRemoteMemoryDescriptorAllocator* allocator_;
    uint64_t size_;
    uint64_t address_ = 0;
    uint64_t host_;
    _ziv_mc_cookie cookie_ = ZIV_MC_INVALID_COOKIE;
    uint64_t tag_;
};
