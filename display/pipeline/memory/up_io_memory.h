// Memory the host lends or describes. The firmware cannot allocate or map
// host memory by itself: a GLB::MemoryDescriptor is a range the host knows
// (by its relay id), a GLB::BufferDescriptor a buffer the host allocated on
// request, and a GLB::MemoryMap the firmware's mapping of a descriptor's
// range (ZIVMemoryMap, over the kernel: host-shared memory cookies or plain
// mappings). Creation and release of descriptors are relays to the host
// ("D451"-"D456"); mapping is local.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/ref_counted.h"

namespace GLB {

// Mapping options: cache mode in bits 8-10 (7: host-shared memory cookie;
// 1, 3, 5: device mapping), a variant in bits 0-1, and on map_physical bit
// 31 for a local descriptor with no relay.
constexpr uint32_t kMapCacheMask = 0x700;
constexpr uint32_t kMapHostShared = 0x700;
constexpr uint32_t kMapDevice = 0x100;
constexpr uint32_t kMapLocal = 0x80000000u;

// A host relay status as a firmware status (unknown values: success).
uint32_t relayStatus(uint32_t hostStatus);

class MemoryMap : public RefCounted {
public:
    virtual uint64_t getVirtualAddress() const = 0;
    virtual uint64_t getHostAddress() const = 0;
    virtual uint64_t getAddress() const = 0;
    virtual uint64_t getLength() const = 0;
    virtual bool cache_assume() = 0;
    virtual bool cache_release() = 0;
    virtual void setHostAddress(uint64_t address) = 0;
    virtual bool init(uint64_t address, uint64_t length, uint32_t options) = 0;
};

class MemoryDescriptor : public RefCounted {
public:
    using task_t = uint64_t;
    uint32_t getType() const override { return fourcc("MDES"); }

    // Null when the host refuses the range (a local one, bit 31, never is).
    static MemoryDescriptor* map_physical(uint64_t address, uint64_t length, uint32_t options);
    static MemoryDescriptor* withAddressRange(uint64_t address, uint64_t length, uint32_t options, task_t task);

    virtual uint32_t getId() const { return relayId_; }
    virtual void setId(uint32_t id) { relayId_ = id; }
    // The cached map (made on the first call, with that call's options),
    // retained for the caller.
    virtual MemoryMap* map(uint32_t options);
    virtual uint64_t getAddress() const { return address_; }
    virtual uint64_t getLength() const { return length_; }
    virtual uint64_t getHostAddress() const { return hostAddress_; }
    virtual uint32_t hostRequestA(uint32_t argument);
    virtual uint32_t hostRequestB(uint32_t argument);
    virtual void copyHostAddress(MemoryMap* map) const { map->setHostAddress(hostAddress_); }
    virtual void setHostAddress(uint64_t address) { hostAddress_ = address; }
    void free() override;

protected:
    void describe(uint32_t relayId, uint64_t address, uint64_t length, uint32_t options, uint64_t hostAddress);
    uint32_t hostRequest(uint32_t selector, uint32_t argument);
    static bool refused(const char* what, uint32_t id, uint64_t length);
    uint32_t relayId_ = 0;
    MemoryMap* map_ = nullptr;
    uint64_t address_ = 0, length_ = 0;
    uint32_t options_ = 0;
    uint64_t hostAddress_ = 0;
};

class BufferDescriptor : public MemoryDescriptor {
public:
    uint32_t getType() const override { return fourcc("BUFD"); }
    // A buffer the host allocates; null when it refuses.
    static BufferDescriptor* withOptions(uint32_t options, uint64_t capacity, uint32_t alignment);
    uint32_t getId() const override { return bufferId_; }
    void setId(uint32_t id) override { bufferId_ = id; }
    void free() override;

private:
    uint32_t bufferId_ = 0;
};

}  // namespace GLB

class ZIVMemoryMap : public GLB::MemoryMap {
public:
    uint32_t getType() const override { return GLB::fourcc("MMAP"); }
    uint64_t getVirtualAddress() const override { return virtual_; }
    uint64_t getHostAddress() const override { return hostAddress_; }
    uint64_t getAddress() const override { return address_; }
    uint64_t getLength() const override { return length_; }
    bool cache_assume() override;
    bool cache_release() override;
    void setHostAddress(uint64_t address) override { hostAddress_ = address; }
    bool init() override { return false; }
    bool init(uint64_t address, uint64_t length, uint32_t options) override;
    void free() override;
    bool remote() const { return remote_; }

private:
    uint64_t address_ = 0, length_ = 0;
    uint32_t options_ = 0;
    uint64_t hostAddress_ = 0;
    uint64_t virtual_ = 0;
    bool remote_ = false;
    uint64_t cookie_ = 0;
};
