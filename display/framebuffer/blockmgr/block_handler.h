// Block handlers: the host reads and writes the data of pipe blocks by
// block type. A handler serves one type in up to three directions (get,
// set, buffered get), checks each request's shape and runs its owner's
// callback, on the owner's workloop unless it is direct. A request whose
// payload starts with a descriptor key names a host buffer, which the
// handler's lookup turns into a memory descriptor.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/ref_counted.h"

struct _ziv_workloop;

namespace GLB {
class MemoryDescriptor;
}

struct BlockBufferDescriptor {
    uint32_t key;
    uint16_t addressOffset;  // of a u64 host address in the payload
    uint16_t lengthOffset;   // of a u32 length in the payload
};

class PBTBlockHandlerGeneric : public GLB::RefCounted {
public:
    enum Direction : uint32_t { kGet = 0, kSet = 1, kBufferedGet = 2 };
    uint32_t getType() const override { return GLB::fourcc("BLHA"); }

    virtual uint32_t get(const void* payload, uint32_t payloadSize, const uint32_t* params, uint32_t paramCount,
                         _ziv_workloop* workloop, uint64_t buffer, uint32_t length) = 0;
    virtual uint32_t set(const void* payload, uint32_t payloadSize, const uint32_t* params, uint32_t paramCount,
                         _ziv_workloop* workloop, uint64_t buffer, uint32_t length) = 0;
    virtual uint32_t bufferedGet(const void* payload, uint32_t payloadSize, const uint32_t* params, uint32_t paramCount,
                                 _ziv_workloop* workloop, uint64_t buffer, uint32_t length) = 0;
    virtual bool hasGet() const = 0;
    virtual bool hasSet() const = 0;
    virtual bool hasBufferedGet() const = 0;
    bool serves(uint32_t direction) const;

    // The host buffer the payload names, as a descriptor the caller maps
    // and releases; null when it names none (or names it outside the
    // payload). Once the link is up, or with a mapping argument, the range
    // is described by the host; before that it is a local descriptor.
    // `refused` (when given) is set when the host refused to describe it.
    // With both `address` and `length` given, no descriptor is made: the
    // range is stored there instead (0 and 0 when it names none, or a range
    // the host may not lend).
    GLB::MemoryDescriptor* findBuffer(const void* payload, uint32_t payloadSize, uint32_t mappingArgument,
                                      bool* refused = nullptr, uint64_t* address = nullptr,
                                      uint32_t* length = nullptr) const;

    int32_t blockType() const { return blockType_; }
    // The exact payload its requests carry.
    uint32_t payloadSize() const { return payloadSize_; }

protected:
    void* link_ = nullptr;
    const BlockBufferDescriptor* descriptors_ = nullptr;
    uint32_t descriptorCount_ = 0;
    bool direct_ = false;
    int32_t blockType_ = 0;

public:
    PBTBlockHandlerGeneric* next = nullptr;
    PBTBlockHandlerGeneric** prev_link = nullptr;

protected:
    uint32_t minParams_ = 0, maxParams_ = 0, payloadSize_ = 0;
};

class PBTBlockHandler : public PBTBlockHandlerGeneric {
public:
    using Callback = uint32_t (*)(void* context, const void* payload, const uint32_t* params, uint32_t paramCount,
                                  uint64_t buffer, uint32_t length);
    struct Shape {
        int32_t blockType;
        uint32_t minParams, maxParams, payloadSize;
        const BlockBufferDescriptor* descriptors;
        uint32_t descriptorCount;
        bool direct;
    };
    // Counted, with one reference.
    static PBTBlockHandler* create(const Shape& shape, void* context, Callback get, Callback set, Callback bufferedGet);

    uint32_t get(const void* payload, uint32_t payloadSize, const uint32_t* params, uint32_t paramCount,
                 _ziv_workloop* workloop, uint64_t buffer, uint32_t length) override;
    uint32_t set(const void* payload, uint32_t payloadSize, const uint32_t* params, uint32_t paramCount,
                 _ziv_workloop* workloop, uint64_t buffer, uint32_t length) override;
    uint32_t bufferedGet(const void* payload, uint32_t payloadSize, const uint32_t* params, uint32_t paramCount,
                         _ziv_workloop* workloop, uint64_t buffer, uint32_t length) override;
    bool hasGet() const override { return get_ != nullptr; }
    bool hasSet() const override { return set_ != nullptr; }
    bool hasBufferedGet() const override { return bufferedGet_ != nullptr; }

private:
    uint32_t run(Callback callback, const void* payload, uint32_t payloadSize, const uint32_t* params,
                 uint32_t paramCount, _ziv_workloop* workloop, uint64_t buffer, uint32_t length);
    Callback get_ = nullptr, set_ = nullptr, bufferedGet_ = nullptr;
    void* context_ = nullptr;
};
