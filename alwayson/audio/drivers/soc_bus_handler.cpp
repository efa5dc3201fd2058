/*
 * Turns register reads, writes, fills, drains and poll reports into one form of transaction on a
 * block. Each passes through `_transferData`, which maps the window if needed, checks the range
 * and hands over to the one shared bus node; the node then does the accesses element by element.
 * Poll reports carry a nonzero selector, so the node returns success for them without touching a
 * register.
 */
#include "alwayson/audio/drivers/soc_bus_handler.h"

#include <string.h>

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

namespace {

constexpr uint16_t kPollReport = 0, kRead = 1, kWrite = 2;
constexpr uint32_t kLogDetail = 1, kLogFailure = 4;
constexpr uint32_t kDrainWords = 64;

// Selector 0 makes the node do the access itself. The step has no effect here, as the only index
// of a single element is 0.
TransactionConfig single(uint16_t operation) { return {operation, 0, 1, 1, 4, 1}; }

}  // namespace

ZIVSoCIOBusNode& ZIVSoCIOBusNode::instance() {
    static ZIVSoCIOBusNode node;
    return node;
}

// The refusals all come before the loop, so a refused transaction touches no element. The range is
// not checked here; that is left to `_transferData`.
uint32_t ZIVSoCIOBusNode::dataTransaction(const TransactionConfig& config, _ziv_device* device, uint64_t offset,
                                          uint32_t dataSize, void* data, uint32_t count, bool memory) {
    if (config.selector != 0) return kOk;  // no node behind this one
    if (!device) return DRV_NULL("addr.transactionAddr", kBadArgument);
    if (!(device->rdi.flags & ZIV_RDI_MAPPED)) return DRV_COND("handle->rdi_mapped", kMapFailed);
    if (dataSize != 1 && dataSize != 2 && dataSize != 4 && dataSize != 8) return DRV_FAILED(kUnsupported);
    if (config.operation != kRead && config.operation != kWrite) return kOk;
    auto* bytes = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < count; i++) {
        // The register address advances by `dataSize` for each element, the caller's pointer by
        // `step` times that. With 4-byte elements, i = 3 reaches offset + 12, and the value at
        // bytes + 12 for step 1 but at bytes for step 0.
        uint64_t address = device->rdi.base + offset + uint64_t(i) * dataSize;
        uint8_t* value = bytes + uint64_t(i) * config.step * dataSize;
        // One 64-bit word carries every width. The narrowing casts below keep its low bytes, which
        // are the ones `memcpy` fills on a little-endian core.
        uint64_t word = 0;
        if (config.operation == kWrite) memcpy(&word, value, dataSize);
        if (memory) {
            void* cell = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
            if (config.operation == kRead) memcpy(&word, cell, dataSize);
            else memcpy(cell, &word, dataSize);
        } else if (config.operation == kRead) {
            word = dataSize == 1   ? ZIV_reg_read8(address)
                   : dataSize == 2 ? ZIV_reg_read16(address)
                   : dataSize == 4 ? ZIV_reg_read32(address)
                                   : ZIV_reg_read64(address);
        } else {
            if (dataSize == 1) ZIV_reg_write8(address, uint8_t(word));
            if (dataSize == 2) ZIV_reg_write16(address, uint16_t(word));
            if (dataSize == 4) ZIV_reg_write32(address, uint32_t(word));
            if (dataSize == 8) ZIV_reg_write64(address, word);
        }
        if (config.operation == kRead) memcpy(value, &word, dataSize);
    }
    return kOk;
}

SoCBusHandler::SoCBusHandler(uint64_t physicalBase, uint64_t size) : mPhysicalBase(physicalBase), mSize(size) {
    mDevice.rdi.base = physicalBase;
    mDevice.rdi.size = size;
}

SoCBusHandler::SoCBusHandler(void* mapped, uint64_t size)
    : mPhysicalBase(reinterpret_cast<uintptr_t>(mapped)), mSize(size), mMemory(true) {
    mDevice.rdi.base = reinterpret_cast<uintptr_t>(mapped);
    mDevice.rdi.size = size;
    // Marked as mapped from the start, so `_transferData` does not ask the kernel to map this
    // window.
    mDevice.rdi.flags = ZIV_RDI_MAPPED;
}

uint32_t SoCBusHandler::_transferData(const TransactionConfig& config, uint64_t offset, uint32_t dataSize, void* data,
                                      uint32_t count) {
    if (!(mDevice.rdi.flags & ZIV_RDI_MAPPED) && ZIV_dev_map_registers(&mDevice) != 0)
        return DRV_EXPR("ZIV_dev_map_registers(&mDeviceHandle)", kMapFailed);
    // The whole transaction lies inside the block, not only its first byte;
    // a poll report carries no register bytes.
    uint64_t bytes = config.operation == kPollReport ? 0 : uint64_t(dataSize) * count;
    // Compared by subtraction so that a large offset cannot wrap the sum; the first test keeps
    // mSize - offset from going below zero. In a 64-byte block, 4 bytes at 60 pass, while at 62
    // only 2 bytes are left and the request is refused.
    if (offset > mSize || bytes > mSize - offset) return DRV_COND("!(inOffset + dataBytes > mSize)", kBadArgument);
    uint32_t status =
        ZIVSoCIOBusNode::instance().dataTransaction(config, &mDevice, offset, dataSize, data, count, mMemory);
    if (status) return DRV_EXPR("mNextNode->dataTransaction(config, addr, dataSize, data, numVals)", status);
    return kOk;
}

uint32_t SoCBusHandler::read(uint32_t offset, uint32_t& value) {
    return _transferData(single(kRead), offset, 4, &value, 1);
}

uint32_t SoCBusHandler::write(uint32_t offset, uint32_t value) {
    return _transferData(single(kWrite), offset, 4, &value, 1);
}

uint32_t SoCBusHandler::reportPoll(uint32_t offset, uint32_t mask, uint32_t value, uint32_t lastRead, bool ok) {
    uint32_t level = ok ? kLogDetail : kLogFailure;
    // The report points at this call's own parameters, so the pointers hold only until
    // `_transferData` returns.
    PollData poll{4, &mask, &value, &lastRead};
    return _transferData({kPollReport, 1, 1, level, level, 1}, offset, sizeof poll, &poll, 1);
}

uint32_t SoCBusHandler::fill(uint32_t offset, uint32_t count) {
    uint32_t zero = 0;
    // Step 0 makes each element take its value from the same `zero`, so no buffer of `count` words
    // is needed.
    return _transferData({kWrite, 0, 0, 1, 4, 0}, offset, 4, &zero, count);
}

uint32_t SoCBusHandler::drain(uint32_t offset) {
    uint32_t sink = 0;
    // Each read overwrites `sink`. The range check covers all 64 x 4 = 256 bytes, so a block with
    // less room after `offset` is refused before the first read.
    return _transferData({kRead, 0, 0, 1, 4, 0}, offset, 4, &sink, kDrainWords);
}

uint32_t SoCBusHandler::writeWords(uint32_t offset, const uint32_t* words, uint32_t count) {
    // For a write the node only copies out of the buffer, so the caller's words stay unchanged
    // despite the cast.
    return _transferData({kWrite, 0, 1, 1, 4, 0}, offset, 4, const_cast<uint32_t*>(words), count);
}

}  // namespace af
