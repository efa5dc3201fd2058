#include "alwayson/audio/framework/af_cntl.h"

#include <stdio.h>
#include <string.h>

#include "alwayson/audio/framework/node.h"

namespace af {
namespace {

constexpr uint32_t kPropClassId = 10, kPropVersion = 11, kPropIdentification = 12, kPropNodeCount = 13;
constexpr char kVersion[] = "5.64.1";
constexpr char kFrameworkName[] = "AudioFramework";
constexpr uint32_t kEventPowerChange = 0x70636867;  // 'pchg'
constexpr uint32_t kEventSuspend = 0x73757370;      // 'susp'

// A command that writes no answer says so: the caller's room is not an answer.
uint32_t answerNothing(uint32_t status, size_t* outSize) {
    if (outSize) *outSize = 0;
    return status;
}

uint32_t word(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

SubPacket* buildSubPacket(void* header, size_t capacity, uint32_t destination, uint32_t command, uint32_t sequence,
                          uint64_t timestamp, const void* payload, size_t payloadLength) {
    if (!header || capacity < payloadLength + sizeof(SubPacket)) return nullptr;
    auto* packet = static_cast<SubPacket*>(header);
    uint8_t* behind = static_cast<uint8_t*>(header) + sizeof(SubPacket);
    const auto* bytes = static_cast<const uint8_t*>(payload);
    uint32_t sum = 0;
    for (size_t i = 0; bytes && i + 4 <= payloadLength; i += 4) sum ^= word(bytes + i);
    packet->destination = destination;
    packet->command = command;
    packet->sequence = sequence;
    packet->zero = 0;
    packet->timestamp = timestamp;
    packet->payloadXor = sum;
    packet->totalLength = uint32_t(payloadLength + sizeof(SubPacket));
    // No field uses the last word; it goes to the host all the same.
    packet->spare = 0;
    if (bytes && payloadLength && bytes != behind) memmove(behind, bytes, payloadLength);
    return packet;
}

void AFCntl::defineProperties(uint32_t nodeCount) {
    memcpy(mVersion, kVersion, sizeof kVersion);
    snprintf(mIdentification, sizeof mIdentification, "%s %s %s %s", kFrameworkName, kVersion, __DATE__, __TIME__);
    if (PropertyEntry* e = mPropertyTable->lookupOrCreate(kPropClassId); e && !e->external) e->value = fourcc("cntl");
    if (PropertyEntry* e = mPropertyTable->lookupOrCreate(kPropVersion))
        PropertyTable::setExternal(e, mVersion, sizeof mVersion, kReadOnly);
    if (PropertyEntry* e = mPropertyTable->lookupOrCreate(kPropIdentification))
        PropertyTable::setExternal(e, mIdentification, sizeof mIdentification, kReadOnly);
    if (PropertyEntry* e = mPropertyTable->lookupOrCreate(kPropNodeCount); e && !e->external) e->value = nodeCount;
}

uint32_t AFCntl::init(KeyTable* nodes, KeyTable* runLoops, uint64_t context) {
    defineProperties(nodes ? uint32_t(nodes->size()) : 0);
    mNodeTable = nodes;
    mRunLoops = runLoops;
    mContext = context;
    return eachNode(Pass::kInit);
}

uint32_t AFCntl::start() { return eachNode(Pass::kStart); }
uint32_t AFCntl::selfTest() { return eachNode(Pass::kSelfTest); }

uint32_t AFCntl::systemReady() {
    uint32_t status = eachNode(Pass::kReady);
    logLine(__FILE__, __LINE__, "%s v%s (built %s %s) ready!! {%zu nodes}", kFrameworkName, kVersion, __DATE__,
            __TIME__, size_t(mNodeTable ? mNodeTable->size() : 0));
    return status;
}

// One life-cycle operation on every node in identifier order; a failing
// node does not stop the others.
uint32_t AFCntl::eachNode(Pass pass) {
    static const char* const kNames[] = {"init", "start", "systemReady", "selfTest"};
    uint32_t last = kOk;
    for (uint64_t i = 0; mNodeTable && i < mNodeTable->size(); ++i) {
        auto* node = static_cast<Node*>(mNodeTable->valueAt(i));
        if (!node) continue;
        uint32_t status = pass == Pass::kInit    ? node->init(this)
                          : pass == Pass::kStart ? node->start()
                          : pass == Pass::kReady ? node->systemReady()
                                                 : node->selfTest();
        if (status != kOk) {
            uint32_t id = uint32_t(mNodeTable->keyAt(i));
            logLine(__FILE__, __LINE__, "%s::%s() node '%c%c%c%c' failed, stat 0x%x", "AFCntl", kNames[int(pass)],
                    AF_FOURCC_ARGS(id), status);
            last = status;
        }
    }
    return last;
}

Node* AFCntl::findNode(uint32_t id) const {
    if (!mNodeTable) return nullptr;
    uint64_t at = mNodeTable->find(id);
    return at < mNodeTable->size() ? static_cast<Node*>(mNodeTable->valueAt(at)) : nullptr;
}

uint32_t AFCntl::getRunLoop(uint32_t type, RunLoop** out) const {
    if (!mRunLoops) return kNoResources;
    uint64_t at = mRunLoops->find(type);
    if (at == mRunLoops->size()) return kNoDevice;
    *out = static_cast<RunLoop*>(mRunLoops->valueAt(at));
    return kOk;
}

uint32_t AFCntl::setRunLoop(uint32_t type, RunLoop* loop) {
    if (!mRunLoops) return kNoResources;
    if (mRunLoops->find(type) == mRunLoops->size() && mRunLoops->size() >= mRunLoops->capacity()) return kNoMemory;
    mRunLoops->insertWithValue(type, loop);
    return kOk;
}

uint32_t AFCntl::getProperty(uint32_t id, void* out, size_t* inoutSize) {
    PropertyEntry* entry = mPropertyTable->lookup(id);
    if (!entry) return AF_COND_FAIL(mPropertyTable.IsValidKey(property), kBadArgument);
    if (!inoutSize) return AF_NULL_FAIL("propertySize", kBadArgument);
    if (*inoutSize < sizeof(uint32_t)) return AF_COND_FAIL(!(*propertySize < sizeof(uint32_t)), kBadArgument);
    if (!out) return AF_NULL_FAIL("outPropertyData", kBadArgument);
    return PropertyTable::read(entry, out, inoutSize);
}

uint32_t AFCntl::getNodeProperty(uint32_t nodeId, uint32_t id, void* out, uint32_t* inoutSize) {
    if (!out) return AF_NULL_FAIL("outPropertyData", kBadArgument);
    if (!inoutSize) return AF_NULL_FAIL("outPropertySize", kBadArgument);
    Node* node = findNode(nodeId);
    uint32_t status = kNoDevice;
    size_t size = *inoutSize;
    if (node) status = node->getProperty(id, out, &size);
    if (status != kOk) {
        logLine(__FILE__, __LINE__, "%s::%s('%c%c%c%c', %d, ...) failed, status 0x%x", "AFCntl", "getNodeProperty",
                AF_FOURCC_ARGS(nodeId), int(id), status);
        return status;
    }
    *inoutSize = uint32_t(size);
    return kOk;
}

uint32_t AFCntl::getNodeProperty32(uint32_t node, uint32_t id, uint32_t* out) {
    uint32_t size = sizeof(uint32_t);
    return getNodeProperty(node, id, out, &size);
}

uint32_t AFCntl::setNodeProperty(uint32_t nodeId, uint32_t id, const void* data, size_t size) {
    Node* node = findNode(nodeId);
    if (!node) return AF_NULL_FAIL("pNode", kNoDevice);
    return node->setProperty(id, data, size);
}

uint32_t AFCntl::setNodeProperty32(uint32_t node, uint32_t id, uint32_t value) {
    return setNodeProperty(node, id, &value, sizeof value);
}

uint32_t AFCntl::processCommand(const void* packet, size_t packetSize, void* out, size_t* outSize) {
    if (!packet) return AF_NULL_FAIL("inBuffer", kBadArgument);
    if (packetSize < sizeof(SubPacket)) return AF_COND_FAIL(!(sizeof(struct SubPacket) > inBufferSize), kBadArgument);
    SubPacket header;
    memcpy(&header, packet, sizeof header);
    // The payload is what the header claims and the packet carries.
    if (header.totalLength < sizeof(SubPacket) || header.totalLength > packetSize)
        return AF_COND_FAIL(totalLength within the packet, kBadArgument);
    const uint8_t* payload = static_cast<const uint8_t*>(packet) + sizeof(SubPacket);
    size_t size = header.totalLength - sizeof(SubPacket);
    uint32_t status = dispatch(header.command, payload, size, out, outSize, static_cast<const SubPacket*>(packet));
    if (status != kOk)
        logLine(__FILE__, __LINE__, "%s::%s() {cmd %#x, payload %p, sz %zu} failed, status %#x", "AFCntl",
                "processCommand", header.command, payload, size, status);
    return status;
}

uint32_t AFCntl::dispatch(uint32_t command, const uint8_t* payload, size_t size, void* out, size_t* outSize,
                          const SubPacket* packet) {
    switch (command) {
        case kCmdPing:
            if (!outSize) return AF_NULL_FAIL("outBufferSize", kBadArgument);
            *outSize = 0;
            return kOk;
        case kCmdGetNodeId: return commandGetNodeId(payload, size, out, outSize);
        case kCmdNodeAttach: return answerNothing(commandAttach(payload, size), outSize);
        case kCmdNodeDetach: return answerNothing(commandDetach(payload, size), outSize);
        case kCmdNodeGetProperty: return commandGetProperty(payload, size, out, outSize);
        case kCmdNodeSetProperty: return answerNothing(commandSetProperty(payload, size), outSize);
        case kCmdRegisterAccess: return commandRegisterAccess(payload, size, out, outSize);
        case kCmdDebug:
            if (size < sizeof(uint32_t)) return AF_COND_FAIL(!(1 > inArgc), kBadArgument);
            logLine(__FILE__, __LINE__, "fail, stat %#x, %s(), ln %d: ", unsigned(kBadArgument), __func__, __LINE__);
            return kBadArgument;
        case kCmdEvent:
            if (size < sizeof(uint32_t)) return AF_COND_FAIL(sizeof(uint32_t) > inBufferSize, kBadArgument);
            return handleEvent(packet, word(payload), payload + 4, size - 4);
        default:
            logLine(__FILE__, __LINE__, "%s::%s() bad command code: 0x%x", "AFCntl", "processCommand", command);
            return kBadArgument;
    }
}

uint32_t AFCntl::commandGetNodeId(const uint8_t* payload, size_t size, void* out, size_t* outSize) {
    if (size < 4 || !out || !outSize || *outSize < 4)
        return AF_COND_FAIL(
            !(nullptr == inBuffer || sizeof(struct Interface::GetNodeIdInputPacket) > inBufferSize ||
              nullptr == outputBuffer || sizeof(struct Interface::GetNodeIdOutputPacket) > *outputBufferSize),
            kBadArgument);
    uint32_t index = word(payload);
    if (!mNodeTable || index >= mNodeTable->size()) return AF_NULL_FAIL("node", kNoDevice);
    uint32_t id = uint32_t(mNodeTable->keyAt(index));
    memcpy(out, &id, sizeof id);
    // The answer is the id alone, never the rest of the caller's room.
    *outSize = sizeof id;
    return kOk;
}

uint32_t AFCntl::commandAttach(const uint8_t* payload, size_t size) {
    if (size < 8)
        return AF_COND_FAIL(!(nullptr == inBuffer || sizeof(struct Interface::AttachNodeInputPacket) > inBufferSize),
                            kBadArgument);
    uint32_t nodeId = word(payload), client = word(payload + 4);
    Node* node = findNode(nodeId);
    uint32_t status = kOk;
    if (!node) status = AF_NULL_FAIL("pNode", kNoDevice);
    else if (node->isAttached()) status = AF_COND_FAIL(!(pNode->isAttached()), kBusy);
    else if ((status = node->attach(client)) != kOk) AF_COND_FAIL(pNode->attach(inClientId), status);
    if (status != kOk) logLine(__FILE__, __LINE__, "Failed to attach node '%c%c%c%c'", AF_FOURCC_ARGS(nodeId));
    return status;
}

uint32_t AFCntl::commandDetach(const uint8_t* payload, size_t size) {
    if (size < 4) return AF_COND_FAIL(!(nullptr == inBuffer || sizeof(uint32_t) > inBufferSize), kBadArgument);
    uint32_t nodeId = word(payload);
    Node* node = findNode(nodeId);
    if (!node) {
        logLine(__FILE__, __LINE__, "Failed to detach node '%c%c%c%c'", AF_FOURCC_ARGS(nodeId));
        return AF_NULL_FAIL("pNode", kNoDevice);
    }
    node->detach();
    return kOk;
}

uint32_t AFCntl::commandGetProperty(const uint8_t* payload, size_t size, void* out, size_t* outSize) {
    if (size < 12 || !out || !outSize || *outSize < 4)
        return AF_COND_FAIL(!(nullptr == inBuffer || nullptr == outBuffer || nullptr == outBufferSize ||
                              sizeof(struct Interface::GetNodePropertyInputPacket) > inBufferSize ||
                              sizeof(struct Interface::GetNodePropertyOutputSubPacket) > (*outBufferSize)),
                            kBadArgument);
    uint32_t valueSize = uint32_t(*outSize - 4);
    uint32_t status = getNodeProperty(word(payload), word(payload + 4), static_cast<uint8_t*>(out) + 4, &valueSize);
    if (status != kOk) return status;
    memcpy(out, &valueSize, sizeof valueSize);
    *outSize = size_t(valueSize) + 4;
    return kOk;
}

uint32_t AFCntl::commandSetProperty(const uint8_t* payload, size_t size) {
    if (size < 12)
        return AF_COND_FAIL(
            !(nullptr == inBuffer || sizeof(struct Interface::SetNodePropertyInputSubPacket) > inBufferSize),
            kBadArgument);
    uint32_t bytes = word(payload + 8);
    // The value must lie inside the packet.
    if (bytes > size - 12) return AF_COND_FAIL(payloadBytes <= inBufferSize - 12, kBadArgument);
    uint32_t status = setNodeProperty(word(payload), word(payload + 4), payload + 12, bytes);
    if (status != kOk)
        return AF_COND_FAIL(setNodeProperty(inNodeId, inPropertyId, inPayload, inArgs->payloadBytes), status);
    return kOk;
}

uint32_t AFCntl::commandRegisterAccess(const uint8_t* payload, size_t size, void* out, size_t* outSize) {
    if (size < 11) return AF_COND_FAIL(sizeof(register access) <= inBufferSize, kBadArgument);
    uint32_t nodeId = word(payload);
    size_t addressSize = payload[4];
    bool write = payload[6] != 0;
    if (addressSize != 1 && addressSize != 2 && addressSize != 4 && addressSize != 8) {
        logLine(__FILE__, __LINE__, "fail, stat %#x, %s(), ln %d: ", unsigned(kUnsupported), __func__, __LINE__);
        return kUnsupported;
    }
    if (size < 15 + addressSize) return AF_COND_FAIL(sizeof(register access) <= inBufferSize, kBadArgument);
    const uint8_t* address = payload + 11;
    size_t dataSize = word(address + addressSize);
    const uint8_t* data = address + addressSize + 4;
    if (!write) {
        // A read needs the output's size: the host's data size alone could run past it.
        if (!out || !outSize) return AF_NULL_FAIL("outData", kBadArgument);
        if (dataSize > *outSize) dataSize = *outSize;
    } else if (dataSize > size - 15 - addressSize) {
        return AF_COND_FAIL(inDataSize <= inBufferSize, kBadArgument);
    }
    if (dataSize == 0) return AF_COND_FAIL(!(inDataSize == 0), kBadArgument);
    Node* node = findNode(nodeId);
    if (!node) return AF_NULL_FAIL("pNode", kNoDevice);
    if (node->getState() == kStateZombie) return kOffline;
    uint32_t status = write ? node->writeRegister(addressSize, address, dataSize, data)
                            : node->readRegister(addressSize, address, dataSize, out);
    // The answer is what was read (a write answers nothing), not the room.
    if (status == kOk && outSize) *outSize = write ? 0 : dataSize;
    if (status != kOk && status != kNoPower)
        logLine(__FILE__, __LINE__, "%s::%s('%c%c%c%c', %zu, %p, ...) failed, status 0x%x", "AFCntl",
                write ? "_writeRegister" : "_readRegister", AF_FOURCC_ARGS(nodeId), dataSize,
                static_cast<const void*>(address), status);
    return status;
}

uint32_t AFCntl::handleEvent(const SubPacket* packet, uint32_t type, const void* payload, size_t size) {
    if (type == kEventPowerChange) return kUnsupported;
    if (type == kEventSuspend) return suspendResume(payload, size);
    uint32_t destination = packet ? packet->destination : kBroadcast;
    if (destination != kBroadcast) {
        Node* node = findNode(destination);
        if (!node) return AF_NULL_FAIL("destNode", kNoDevice);
        node->handleEvent(type, payload, size);
        return kOk;
    }
    uint32_t last = kOk;
    for (uint64_t i = 0; mNodeTable && i < mNodeTable->size(); ++i) {
        auto* node = static_cast<Node*>(mNodeTable->valueAt(i));
        uint32_t status = node ? node->handleEvent(type, payload, size) : kOk;
        if (status != kOk) {
            uint32_t id = uint32_t(mNodeTable->keyAt(i));
            logLine(__FILE__, __LINE__, "%s::%s() node '%c%c%c%c' failed, stat 0x%x", "AFCntl", "handleEvent",
                    AF_FOURCC_ARGS(id), status);
            last = status;
        }
    }
    return last;
}

// Begin, handle and complete on every node in turn, each under its lock.
uint32_t AFCntl::suspendResume(const void* payload, size_t size) {
    if (!payload || size < sizeof(uint32_t)) return AF_NULL_FAIL("inPayload", kBadArgument);
    uint32_t value;
    memcpy(&value, payload, sizeof value);
    uint32_t flag = value != 0;
    logLine(__FILE__, __LINE__, "%s::%s(system %s)", "AFCntl", "_commandSuspendResume", flag ? "suspend" : "resume");
    static const char* const kPasses[] = {"beginSuspendResume", "handleSuspendResume", "completeSuspendResume"};
    uint32_t last = kOk;
    for (int pass = 0; pass < 3; ++pass) {
        for (uint64_t i = 0; mNodeTable && i < mNodeTable->size(); ++i) {
            auto* node = static_cast<Node*>(mNodeTable->valueAt(i));
            if (!node) continue;
            uint32_t status;
            {
                LockScope scope(node->nodeLock());
                status = scope.status();
                if (status == kOk)
                    status = pass == 0   ? node->beginSuspendResume(flag)
                             : pass == 1 ? node->handleSuspendResume(flag)
                                         : node->completeSuspendResume(flag);
            }
            if (status != kOk) {
                uint32_t id = uint32_t(mNodeTable->keyAt(i));
                logLine(__FILE__, __LINE__, "%s::%s() Node<%c%c%c%c>::%s(%d) failed, stat 0x%x", "AFCntl",
                        "_commandSuspendResume", AF_FOURCC_ARGS(id), kPasses[pass], int(flag), status);
                last = status;
            }
        }
    }
    return last;
}

}  // namespace af
