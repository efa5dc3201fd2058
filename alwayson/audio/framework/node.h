// The base of every element of the audio path: a lock, a table of numbered
// properties (ids 0-5 in every node) and the framework life cycle
// 'undf' -> 'init' -> 'redy' <-> 'susp'. Nodes are driven by the framework
// controller that initialised them (their provider).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/audio/framework/af_status.h"
#include "alwayson/audio/framework/nuvex_lock.h"
#include "alwayson/audio/framework/property_table.h"

namespace af {

class AudioNode;
class TransportNode;
class AFCntl;

enum NodeProperty : uint32_t {
    kPropIdentifier = 0,
    kPropClass = 1,
    kPropAttachable = 2,
    kPropAttachedClient = 3,
    kPropState = 4,
    kPropOpen = 5,
};

constexpr uint32_t kNoClient = 0xFFFFFFFF;
constexpr uint32_t kStateUndefined = fourcc("undf");
constexpr uint32_t kStateInit = fourcc("init");
constexpr uint32_t kStateStarted = fourcc("strt");
constexpr uint32_t kStateReady = fourcc("redy");
constexpr uint32_t kStateSuspended = fourcc("susp");
constexpr uint32_t kStateZombie = fourcc("zomb");

class Node {
public:
    explicit Node(PropertyTable* properties) : mProperties(properties) {}
    virtual ~Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    virtual uint32_t init(AFCntl* provider);
    virtual uint32_t deinit();
    virtual uint32_t start();
    virtual uint32_t stop();
    virtual uint32_t systemReady();
    virtual uint32_t handleEvent(uint32_t type, const void* payload, size_t size);
    virtual uint32_t selfTest() { return kOk; }
    virtual uint32_t reservedHook() { return kOk; }
    virtual uint32_t getProperty(uint32_t id, void* out, size_t* inoutSize);
    virtual uint32_t setProperty(uint32_t id, const void* data, size_t size);
    virtual uint32_t readRegister(size_t addressSize, const void* address, size_t dataSize, void* out);
    virtual uint32_t writeRegister(size_t addressSize, const void* address, size_t dataSize, const void* data);
    virtual uint32_t registerClientManager(uint32_t) { return kUnsupported; }
    virtual uint32_t isClientRegistered(uint32_t) { return 0; }
    virtual uint32_t beginSuspendResume(uint32_t suspend);
    virtual uint32_t handleSuspendResume(uint32_t) { return kOk; }
    virtual uint32_t completeSuspendResume(uint32_t suspend);

    uint32_t getIdentifier() { return inlineValue(kPropIdentifier); }
    uint32_t getState() { return inlineValue(kPropState); }
    bool isOpen() { return (inlineValue(kPropOpen) & 0xFF) != 0; }
    AFCntl* provider() const { return mProvider; }
    // A host client's hold on the node (property 3); only attachable nodes take one.
    bool isAttached();
    uint32_t attach(uint32_t client);
    void detach();

    // The node as an audio node (with a power state), or null.
    virtual AudioNode* asAudioNode() { return nullptr; }
    virtual TransportNode* asTransportNode() { return nullptr; }
    // The lock a client manager holds around its readiness checks.
    NuvexLock& nodeLock() { return mLock; }

protected:
    virtual uint32_t _getProperty(uint32_t id, void* out, size_t* inoutSize);
    virtual uint32_t _setProperty(uint32_t id, const void* data, size_t size);
    virtual uint32_t _readRegister(size_t, const void*, size_t, void*) { return kUnsupported; }
    virtual uint32_t _writeRegister(size_t, const void*, size_t, const void*) { return kUnsupported; }
    virtual uint32_t _handleEvent(uint32_t, const void*, size_t) { return kOk; }

    void setIdentity(uint32_t id, uint32_t nodeClass, uint32_t attachable);
    // Adds (or rewrites) an inline property; false when the table has no room.
    bool defineProperty(uint32_t id, uint32_t value, uint8_t access = kReadWrite);
    bool defineExternal(uint32_t id, void* storage, uint16_t size, uint8_t access = kReadWrite);
    // The inline word of `id`, 0 when absent or external.
    uint32_t inlineValue(uint32_t id);
    // Writes the inline word of `id`; false when absent or external.
    bool writeInline(uint32_t id, uint32_t value);
    // The suspend/resume operations' common check of the framework state.
    uint32_t checkSuspendable();

    NuvexLock mLock;
    PropertyTable* mProperties;
    AFCntl* mProvider = nullptr;
};

}  // namespace af
