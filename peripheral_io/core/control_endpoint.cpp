// The control endpoint (index 0): hello, version and the write-once
// configuration items through which the host hands over its shared memory
// and platform configuration. Runs on the service thread. Every item is
// refused (error 3) once set; a value of 0 stores nothing and is accepted.
#include "peripheral_io/core/control_endpoint.h"

#include "peripheral_io/core/control_endpoint_internal.h"
#include "peripheral_io/core/devices.h"
#include "peripheral_io/core/diag_log.h"
#include "peripheral_io/core/dma_hooks.h"
#include "ziv/abort.h"
#include "ziv/cache.h"
#include "ziv/platform_device.h"
#include "ziv/vm.h"

namespace vorio {

namespace {

constexpr uint64_t kPageBytes = 4096;

enum ConfigItem : uint8_t {
    kSegmentListAddress = 1,
    kSegmentListUnits = 2,
    kResponseBufferAddress = 11,
    kResponseBufferSlots = 12,
    kLogAddress = 15,
    kLogSize = 16,
    kRangesAddress = 26,
    kRangesSize = 27,
    kDeviceTypesAddress = 28,
    kDeviceTypesSize = 29,
    kTunablesAAddress = 30,
    kTunablesASize = 31,
    kTunablesBAddress = 32,
    kTunablesBSize = 33,
    kShimBlocksAddress = 34,
    kShimBlocksSize = 35,
    kPowerRegistersAddress = 36,
    kPowerRegistersSize = 37,
    kIrqForwardingAddress = 38,
    kIrqForwardingSize = 39,
};

bool setRegionAddress(CountedRegion& region, uint32_t page) {
    if (page == 0) return true;
    if (region.physical != 0) return false;
    region.physical = page * kPageBytes;
    return true;
}

bool setRegionCount(CountedRegion& region, uint32_t count, uint32_t limit) {
    if (count == 0) return true;
    if (region.count != 0 || count > limit) return false;
    region.count = count;
    return true;
}

void mapRegion(CountedRegion& region, uint32_t unitBytes) {
    if (region.mapped || region.physical == 0 || region.count == 0) return;
    uint64_t bytes = uint64_t(region.count) * unitBytes;
    uint64_t address = ZIV_vm_map_memory(region.physical, bytes);
    if (address == 0) return;
    ZIV_cache_clean_invalidate(reinterpret_cast<const void*>(address), bytes);
    region.mapped = address;
}

// The shared buffer of a pair of address/size items (null for other items).
SharedBuffer* bufferOf(ControlEndpoint& c, uint8_t item) {
    switch (item) {
        case kLogAddress:
        case kLogSize: return &c.log;
        case kRangesAddress:
        case kRangesSize: return &c.deviceRanges;
        case kDeviceTypesAddress:
        case kDeviceTypesSize: return &c.deviceTypeTable;
        case kTunablesAAddress:
        case kTunablesASize: return &c.tunablesA;
        case kTunablesBAddress:
        case kTunablesBSize: return &c.tunablesB;
        case kShimBlocksAddress:
        case kShimBlocksSize: return &c.shimBlockTable;
        case kPowerRegistersAddress:
        case kPowerRegistersSize: return &c.powerRegisters;
        case kIrqForwardingAddress:
        case kIrqForwardingSize: return &c.irqForwarding;
        default: return nullptr;
    }
}

// The first item of each pair names the address (a page number), the second the size.
bool isAddressItem(uint8_t item) {
    switch (item) {
        case kLogAddress:
        case kRangesAddress:
        case kDeviceTypesAddress:
        case kTunablesAAddress:
        case kTunablesBAddress:
        case kShimBlocksAddress:
        case kPowerRegistersAddress:
        case kIrqForwardingAddress: return true;
        default: return false;
    }
}

}  // namespace

ControlEndpoint gControlEndpoint;

ControlEndpoint::ControlEndpoint()
    : Endpoint(kControlEndpointIndex),
      segmentList{},
      responseBuffer{},
      logOffset(4),
      devicesAllocated(0),
      interruptsForwarded(0) {
    SharedBuffer* buffers[] = {&log,       &deviceRanges, &shimBlockTable, &deviceTypeTable,
                               &tunablesA, &tunablesB,    &powerRegisters, &irqForwarding};
    for (SharedBuffer* b : buffers) b->clear();
}

void ControlEndpoint::handleMessage(uint64_t word) {
    record(word);
    IoMessage m = IoMessage::fromWord(word);
    switch (m.type) {
        case kRequestHello: acknowledge(*this, m, kReplyAcknowledge, 0); return;
        case kRequestVersion:
            if (m.subtype == 0) {
                acknowledge(*this, m, kReplyResult, kFirmwareVersion);
            } else {
                sendError(*this, m, kErrorInvalid, 0);
            }
            return;
        case kRequestSetConfig: {
            bool accepted = setItem(m.subtype, m.value);
            // The step runs first so that a table it refuses is answered so.
            if (!afterItem(m.subtype)) accepted = false;
            if (isDeviceTypeItem(m.subtype) && deviceTableRefused()) accepted = false;
            if (accepted) {
                acknowledge(*this, m, kReplyAcknowledge, 0);
            } else {
                sendError(*this, m, kErrorInvalid, 0);
            }
            return;
        }
        default: sendError(*this, m, kErrorUnsupported, 0); return;
    }
}

bool ControlEndpoint::isDeviceTypeItem(uint8_t item) { return item == kDeviceTypesAddress || item == kDeviceTypesSize; }

bool ControlEndpoint::setItem(uint8_t item, uint32_t value) {
    switch (item) {
        case kSegmentListAddress: return setRegionAddress(segmentList, value);
        case kSegmentListUnits: return setRegionCount(segmentList, value, kMaxSegmentUnits);
        case kResponseBufferAddress: return setRegionAddress(responseBuffer, value);
        case kResponseBufferSlots: return setRegionCount(responseBuffer, value, kMaxResponseSlots);
        default: break;
    }
    SharedBuffer* buffer = bufferOf(*this, item);
    if (!buffer) return false;
    return isAddressItem(item) ? buffer->setAddress(uint64_t(value) * kPageBytes) : buffer->setSize(value);
}

bool ControlEndpoint::afterItem(uint8_t item) {
    mapRegion(segmentList, kSegmentUnitBytes);
    mapRegion(responseBuffer, kResponseSlotBytes);
    SharedBuffer* buffer = bufferOf(*this, item);
    if (!buffer) return true;
    buffer->mapIfComplete();
    if (!buffer->isMapped) return true;
    switch (item) {
        case kRangesAddress:
        case kRangesSize: applyDeviceRanges(*buffer); return true;
        case kDeviceTypesAddress:
        case kDeviceTypesSize:
            // A second allocation would build a second set of endpoints over the
            // same channels: the table is taken once.
            if (devicesAllocated) return true;
            devicesAllocated = 1;
            runDeviceAllocation(buffer->bytes(), buffer->size);
            return true;
        case kTunablesAAddress:
        case kTunablesASize: applyTunables(*buffer, &ZIV_platform.base); return true;
        case kTunablesBAddress:
        case kTunablesBSize: applyTunables(*buffer, fabricDevice); return true;
        case kShimBlocksAddress:
        case kShimBlocksSize: return applyShimBlockTable(buffer->bytes(), buffer->size);
        case kIrqForwardingAddress:
        case kIrqForwardingSize:
            // Forwarded lines are enabled once and stay disabled after they
            // fired; a repeated item must not enable them again.
            if (interruptsForwarded) return true;
            interruptsForwarded = 1;
            forwardInterrupts(*buffer);
            return true;
        default: return true;
    }
}

void reapplyTunables() {
    if (gControlEndpoint.tunablesA.isMapped) applyTunables(gControlEndpoint.tunablesA, &ZIV_platform.base);
    if (gControlEndpoint.tunablesB.isMapped) applyTunables(gControlEndpoint.tunablesB, fabricDevice);
}

uint8_t* segmentListBase() { return reinterpret_cast<uint8_t*>(gControlEndpoint.segmentList.mapped); }
uint32_t segmentListUnits() { return gControlEndpoint.segmentList.count; }
uint8_t* responseBufferBase() { return reinterpret_cast<uint8_t*>(gControlEndpoint.responseBuffer.mapped); }
uint32_t responseBufferSlots() { return gControlEndpoint.responseBuffer.count; }
const SharedBuffer& shimBlockTableBuffer() { return gControlEndpoint.shimBlockTable; }
const SharedBuffer& deviceTypeTableBuffer() { return gControlEndpoint.deviceTypeTable; }
const SharedBuffer& logBuffer() { return gControlEndpoint.log; }
const SharedBuffer& powerRegisterListBuffer() { return gControlEndpoint.powerRegisters; }
uint32_t& logWriteOffset() { return gControlEndpoint.logOffset; }

uint8_t* responseSlot(uint32_t index, uint32_t tag) {
    if (tag < 1 || tag > kTagsPerEndpoint) ZIV_abort("Endpoint Tag %d Overflows Response Buffer.", tag);
    if (index >= kEndpointCount) ZIV_abort("Endpoint Index %d Overflows Response Buffer.", index);
    uint8_t* base = responseBufferBase();
    if (!base) return nullptr;
    uint32_t slot = index * kTagsPerEndpoint + tag - 1;
    if (slot >= responseBufferSlots()) {
        // Beyond what the host registered: the buffer gets no response slot
        // rather than a write past the host's buffer.
        logPrint("Response slot %u beyond %u slots\n", slot, responseBufferSlots());
        return nullptr;
    }
    return base + uint64_t(slot) * kResponseSlotBytes;
}

}  // namespace vorio
