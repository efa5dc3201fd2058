#include "alwayson/audio/app/local_interface.h"

#include <stdlib.h>
#include <string.h>

#include "alwayson/hub/service/hub_log.h"

namespace {

constexpr uint32_t kNoMemory = 0xE00002BD, kBadArgument = 0xE00002C2, kUnsupported = 0xE00002C7;
constexpr uint32_t kEventPowerChange = 0x70776368, kEventSuspend = 0x73757370;  // 'pwch', 'susp'
constexpr uint32_t kClassProperty = 10, kVersionProperty = 11, kNodeCountProperty = 13;

// The register-access payload: node, width, direction, a zero byte, the
// width plus four, the address, then the size of the read.
constexpr size_t kRegisterHead = 11, kRegisterTail = 4;

}  // namespace

uint32_t LocalInterface::getProperty(uint32_t id, void* out, size_t* inoutSize) {
    return mImpl->getProperty(id, out, inoutSize);
}

uint32_t LocalInterface::setProperty(uint32_t id, const void* data, size_t size) {
    return mImpl->setProperty(id, data, size);
}

void* LocalInterface::allocateMessage(size_t bytes) { return malloc(bytes); }

void LocalInterface::freeMessage(void* message) { free(message); }

uint32_t LocalInterface::sendCommand(uint32_t code, const void* payload, size_t length, void* out, size_t* outSize) {
    const size_t total = length + sizeof(af::SubPacket);
    void* message = allocateMessage(total);
    if (!message) return kNoMemory;
    af::buildSubPacket(message, total, kNoNode, code, ++mSequence, Qel_get_current_timestamp(), payload, length);
    uint32_t status = mImpl->processCommand(message, total, out, outSize);
    freeMessage(message);
    return status;
}

uint32_t LocalInterface::sendMessage(void* message, void* out, size_t* outSize) {
    if (!message) return kBadArgument;
    auto* header = static_cast<af::SubPacket*>(message);
    header->sequence = ++mSequence;
    header->timestamp = Qel_get_current_timestamp();
    return mImpl->processCommand(message, header->totalLength, out, outSize);
}

uint32_t LocalInterface::controllerClass(uint32_t* out) {
    size_t size = sizeof *out;
    return getProperty(kClassProperty, out, &size);
}

uint32_t LocalInterface::controllerVersion(char* out, size_t* inoutSize) {
    return getProperty(kVersionProperty, out, inoutSize);
}

uint32_t LocalInterface::nodeCount(uint32_t* out) {
    size_t size = sizeof *out;
    return getProperty(kNodeCountProperty, out, &size);
}

uint32_t LocalInterface::registerAccess(uint32_t node, uint32_t width, const void* address, uint32_t direction,
                                        size_t* inoutSize, void* out) {
    if (!out || !inoutSize || *inoutSize == 0) return 0;
    const size_t bytes = kRegisterHead + width + kRegisterTail;
    auto* payload = static_cast<uint8_t*>(allocateMessage(bytes));
    if (!payload) return kNoMemory;
    // The controller reads the direction one byte further on, and the
    // payload carries no data to write: a write asked here would run as a
    // read and answer success, so it is refused.
    if ((width != 1 && width != 2 && width != 4 && width != 8) || !address || direction != 0) {
        freeMessage(payload);
        return direction != 0 ? kUnsupported : kBadArgument;
    }
    const uint32_t sizeField = width + 4, wanted = uint32_t(*inoutSize);
    memcpy(payload, &node, 4);
    payload[4] = uint8_t(width);
    payload[5] = uint8_t(direction);
    payload[6] = 0;
    memcpy(payload + 7, &sizeField, 4);
    memcpy(payload + kRegisterHead, address, width);
    memcpy(payload + kRegisterHead + width, &wanted, 4);
    uint32_t status = sendCommand(af::kCmdRegisterAccess, payload, bytes, out, inoutSize);
    freeMessage(payload);
    return status;
}

uint32_t LocalInterface::sendEvent(const uint32_t* payload, uint32_t words) {
    uint8_t message[sizeof(af::SubPacket) + 16];
    af::buildSubPacket(message, sizeof message, af::kBroadcast, af::kCmdEvent, ++mSequence, Qel_get_current_timestamp(),
                       payload, words * 4);
    size_t outSize = 0;
    return mImpl->processCommand(message, sizeof(af::SubPacket) + words * 4, nullptr, &outSize);
}

uint32_t LocalInterface::suspendBroadcast(uint32_t value) {
    const uint32_t payload[2] = {kEventSuspend, value};
    return sendEvent(payload, 2);
}

uint32_t LocalInterface::powerStateChange(uint32_t processor, uint32_t state) {
    const uint32_t payload[3] = {kEventPowerChange, processor, state};
    return sendEvent(payload, 3);
}
