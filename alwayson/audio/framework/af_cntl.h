// The audio framework's controller: owns the table of audio nodes (sorted
// by identifier) and of run loops, drives every node through init, start,
// systemReady and selfTest, is the nodes' provider (lookup, run loops) and
// executes the framework's command packets (SubPacket header, payload).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/audio/framework/af_status.h"
#include "alwayson/audio/framework/key_table.h"
#include "alwayson/audio/framework/property_table.h"

class RunLoop;

namespace af {

class Node;

// Command packet header (36 bytes, little-endian); the payload follows.
struct SubPacket {
    uint32_t destination;  // a node, 'bcst' for all
    uint32_t command;
    uint32_t sequence;
    uint32_t zero;
    uint64_t timestamp;
    uint32_t payloadXor;   // XOR of the payload's whole 32-bit words
    uint32_t totalLength;  // payload + 36
    uint32_t spare;
} __attribute__((packed));
static_assert(sizeof(SubPacket) == 36);

enum AFCommand : uint32_t {
    kCmdPing = 0xC3000000,
    kCmdGetNodeId = 0xC3000001,
    kCmdNodeAttach = 0xC3000002,
    kCmdNodeDetach = 0xC3000003,
    kCmdNodeGetProperty = 0xC3000004,
    kCmdNodeSetProperty = 0xC3000005,
    kCmdRegisterAccess = 0xC3000006,
    kCmdDebug = 0xC3000007,
    kCmdEvent = 0xC3000008,
};

constexpr uint32_t kBroadcast = 0x62637374;    // 'bcst'
constexpr uint32_t kRunLoopMain = 0x6D61696E;  // 'main'

// Writes a header, its unused last word zero (and copies the payload
// behind it unless it lies there); null when the header is null or
// `capacity` cannot hold both.
SubPacket* buildSubPacket(void* header, size_t capacity, uint32_t destination, uint32_t command, uint32_t sequence,
                          uint64_t timestamp, const void* payload, size_t payloadLength);

class AFCntl {
public:
    explicit AFCntl(PropertyTable* properties, uint64_t (*timeSource)() = nullptr)
        : mPropertyTable(properties), mTimeSource(timeSource) {}
    virtual ~AFCntl() = default;
    AFCntl(const AFCntl&) = delete;
    AFCntl& operator=(const AFCntl&) = delete;

    virtual uint32_t init(KeyTable* nodes, KeyTable* runLoops, uint64_t context);
    virtual uint32_t start();
    virtual uint32_t systemReady();
    virtual uint32_t selfTest();
    virtual uint32_t getProperty(uint32_t id, void* out, size_t* inoutSize);
    virtual uint32_t setProperty(uint32_t, const void*, size_t) { return kNoDevice; }
    virtual uint32_t getNodeProperty(uint32_t node, uint32_t id, void* out, uint32_t* inoutSize);
    uint32_t getNodeProperty32(uint32_t node, uint32_t id, uint32_t* out);
    virtual uint32_t setNodeProperty(uint32_t node, uint32_t id, const void* data, size_t size);
    uint32_t setNodeProperty32(uint32_t node, uint32_t id, uint32_t value);
    virtual uint32_t handleEvent(const SubPacket* packet, uint32_t type, const void* payload, size_t size);

    uint32_t processCommand(const void* packet, size_t packetSize, void* out, size_t* outSize);
    Node* findNode(uint32_t id) const;
    uint32_t getRunLoop(uint32_t type, RunLoop** out) const;
    uint32_t setRunLoop(uint32_t type, RunLoop* loop);
    // The current time for frame stamps, 0 without a time source.
    uint64_t timestamp() const { return mTimeSource ? mTimeSource() : 0; }

private:
    enum class Pass { kInit, kStart, kReady, kSelfTest };
    uint32_t eachNode(Pass pass);
    uint32_t suspendResume(const void* payload, size_t size);
    uint32_t dispatch(uint32_t command, const uint8_t* payload, size_t size, void* out, size_t* outSize,
                      const SubPacket* packet);
    uint32_t commandGetNodeId(const uint8_t* payload, size_t size, void* out, size_t* outSize);
    uint32_t commandAttach(const uint8_t* payload, size_t size);
    uint32_t commandDetach(const uint8_t* payload, size_t size);
    uint32_t commandGetProperty(const uint8_t* payload, size_t size, void* out, size_t* outSize);
    uint32_t commandSetProperty(const uint8_t* payload, size_t size);
    uint32_t commandRegisterAccess(const uint8_t* payload, size_t size, void* out, size_t* outSize);
    void defineProperties(uint32_t nodeCount);

    PropertyTable* mPropertyTable;
    uint64_t (*mTimeSource)();
    KeyTable* mNodeTable = nullptr;
    KeyTable* mRunLoops = nullptr;
    uint64_t mContext = 0;
    char mVersion[7] = {};
    char mIdentification[60] = {};
};

}  // namespace af
