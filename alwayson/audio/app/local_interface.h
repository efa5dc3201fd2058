// The audio service's in-firmware client of the framework controller's
// command interface ('locl'): property access on the controller, command
// packets it builds (addressed to no node, numbered from 1, stamped with
// the hub's time), prepared messages, the controller's identity
// properties, register access on device nodes, and the two events the
// service broadcasts to every node (suspend, power change). The firmware
// itself sends only the two events; the rest is the same interface for
// any other firmware client. Every call runs synchronously in its caller.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/audio/framework/af_cntl.h"

class LocalInterface {
public:
    static constexpr uint32_t kClientId = 0x6C6F636C;  // 'locl'
    static constexpr uint32_t kNoNode = 0xFFFFFFFF;
    explicit LocalInterface(af::AFCntl* controller) : mImpl(controller) {}
    virtual ~LocalInterface() = default;

    // 1, 2: the controller's own properties.
    virtual uint32_t getProperty(uint32_t id, void* out, size_t* inoutSize);
    virtual uint32_t setProperty(uint32_t id, const void* data, size_t size);
    // 3: `code` with `payload` in a packet of its own (0xE00002BD when no
    // memory holds it).
    virtual uint32_t sendCommand(uint32_t code, const void* payload, size_t length, void* out, size_t* outSize);
    // 4: a message built in a buffer of operation 5, its header's fields
    // but the sequence number and the time already set.
    virtual uint32_t sendMessage(void* message, void* out, size_t* outSize);
    // 5, 6: message buffers from the kernel heap.
    virtual void* allocateMessage(size_t bytes);
    virtual void freeMessage(void* message);
    // 7-9: the controller's class (property 10), version text (11) and node
    // count (13).
    virtual uint32_t controllerClass(uint32_t* out);
    virtual uint32_t controllerVersion(char* out, size_t* inoutSize);
    virtual uint32_t nodeCount(uint32_t* out);
    // 10: a read of `*inoutSize` bytes at the register `address` (`width`
    // bytes) of `node` into `out`. No output, or room for none, sends
    // nothing and answers 0.
    virtual uint32_t registerAccess(uint32_t node, uint32_t width, const void* address, uint32_t direction,
                                    size_t* inoutSize, void* out);
    // 11, 12: the events.
    virtual uint32_t suspendBroadcast(uint32_t value);
    virtual uint32_t powerStateChange(uint32_t processor, uint32_t state);
    uint32_t sequence() const { return mSequence; }

private:
    uint32_t sendEvent(const uint32_t* payload, uint32_t words);
    af::AFCntl* mImpl;
    uint32_t mSequence = 0;
};
