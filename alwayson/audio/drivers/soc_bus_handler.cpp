#include "alwayson/audio/drivers/soc_bus_handler.h"

#include <string.h>

#include "alwayson/audio/drivers/driver_log.h"

namespace af {

namespace {

constexpr uint16_t kRead = 1, kWrite = 2;
constexpr uint32_t kDrainWords = 64;

TransactionConfig single(uint16_t operation) { return {operation, 0, 1, 1, 4, 1}; }

}  // namespace

ZIVSoCIOBusNode& ZIVSoCIOBusNode::instance() {
    static ZIVSoCIOBusNode node;
    return node;
}

uint32_t ZIVSoCIOBusNode::dataTransaction(const TransactionConfig& config, _ziv_device* device, uint64_t offset,
                                          uint32_t dataSize, void* data, uint32_t count) {
    if (config.selector != 0) return kOk;  // no node behind this one
    if (!device) return DRV_NULL("addr.transactionAddr", kBadArgument);
    if (!(device->rdi.flags & ZIV_RDI_MAPPED)) return DRV_COND("handle->rdi_mapped", kMapFailed);
    if (dataSize != 1 && dataSize != 2 && dataSize != 4 && dataSize != 8) return DRV_FAILED(kUnsupported);
    auto* bytes = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < count; i++) {
        volatile uint8_t* reg = reinterpret_cast<volatile uint8_t*>(device->rdi.base + offset + uint64_t(i) * dataSize);
        uint8_t* value = bytes + uint64_t(i) * config.step * dataSize;
        if (config.operation == kRead) {
            switch (dataSize) {
            case 1: *value = *reg; break;
            case 2: { uint16_t v = *reinterpret_cast<volatile uint16_t*>(reg); memcpy(value, &v, 2); break; }
            case 4: { uint32_t v = *reinterpret_cast<volatile uint32_t*>(reg); memcpy(value, &v, 4); break; }
            default: { uint64_t v = *reinterpret_cast<volatile uint64_t*>(reg); memcpy(value, &v, 8); break; }
            }
        } else if (config.operation == kWrite) {
            switch (dataSize) {
            case 1: *reg = *value; break;
            case 2: { uint16_t v; memcpy(&v, value, 2); *reinterpret_cast<volatile uint16_t*>(reg) = v; break; }
            case 4: { uint32_t v; memcpy(&v, value, 4); *reinterpret_cast<volatile uint32_t*>(reg) = v; break; }
            default: { uint64_t v; memcpy(&v, value, 8); *reinterpret_cast<volatile uint64_t*>(reg) = v; break; }
            }
        }
    }
    return kOk;
}

SoCBusHandler::SoCBusHandler(uint64_t physicalBase, uint64_t size) : mPhysicalBase(physicalBase), mSize(size) {
    mDevice.rdi.base = physicalBase;
    mDevice.rdi.size = size;
}

SoCBusHandler::SoCBusHandler(void* mapped, uint64_t size)
    : mPhysicalBase(reinterpret_cast<uintptr_t>(mapped)), mSize(size) {
    mDevice.rdi.base = reinterpret_cast<uintptr_t>(mapped);
    mDevice.rdi.size = size;
    mDevice.rdi.flags = ZIV_RDI_MAPPED;
}

uint32_t SoCBusHandler::_transferData(const TransactionConfig& config, uint64_t offset, uint32_t dataSize,
                                      void* data, uint32_t count) {
    if (!(mDevice.rdi.flags & ZIV_RDI_MAPPED) && ZIV_dev_map_registers(&mDevice) != 0)
        return DRV_EXPR("ZIV_dev_map_registers(&mDeviceHandle)", kMapFailed);
    // The whole transaction lies inside the block, not only its first byte.
    uint64_t bytes = uint64_t(dataSize) * count;
    if (offset > mSize || bytes > mSize - offset) return DRV_COND("!(inOffset + dataBytes > mSize)", kBadArgument);
    uint32_t status = ZIVSoCIOBusNode::instance().dataTransaction(config, &mDevice, offset, dataSize, data, count);
    if (status) return DRV_EXPR("mNextNode->dataTransaction(config, addr, dataSize, data, numVals)", status);
    return kOk;
}

uint32_t SoCBusHandler::read(uint32_t offset, uint32_t& value) {
    return _transferData(single(kRead), offset, 4, &value, 1);
}

uint32_t SoCBusHandler::write(uint32_t offset, uint32_t value) {
    return _transferData(single(kWrite), offset, 4, &value, 1);
}

uint32_t SoCBusHandler::fill(uint32_t offset, uint32_t count) {
    uint32_t zero = 0;
    return _transferData({kWrite, 0, 0, 1, 4, 0}, offset, 4, &zero, count);
}

uint32_t SoCBusHandler::drain(uint32_t offset) {
    uint32_t sink = 0;
    return _transferData({kRead, 0, 0, 1, 4, 0}, offset, 4, &sink, kDrainWords);
}

uint32_t SoCBusHandler::writeWords(uint32_t offset, const uint32_t* words, uint32_t count) {
    return _transferData({kWrite, 0, 1, 1, 4, 0}, offset, 4, const_cast<uint32_t*>(words), count);
}

}  // namespace af
