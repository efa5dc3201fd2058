// Device allocation: the device-type table gives each type's port count and
// channel offset within the block that serves it; blocks take consecutive
// channel numbers in type order. The whole table is laid out first and only
// then created, so a table that names a channel beyond 63 creates nothing.
#include "peripheral_io/shim/device_allocation.h"

#include "peripheral_io/core/diag_log.h"
#include "peripheral_io/core/dma_hooks.h"
#include "peripheral_io/core/endpoint.h"
#include "peripheral_io/dma/dma_endpoint.h"
#include "peripheral_io/shim/shim_block.h"
#include "peripheral_io/shim/shim_channel.h"

namespace vorio {

namespace {

constexpr uint32_t kDeviceTypes = 8;

struct DeviceTypeRecord {
    uint32_t ports;
    uint32_t offset;
};
static_assert(sizeof(DeviceTypeRecord) == 8, "a device-type record is 8 bytes");

enum Directions : uint8_t { kTxAndRx, kTxOnly, kRxOnly };

struct Range {
    uint32_t first, start, end;
};

bool gTableRefused;

Directions directionsOf(uint32_t type) {
    if (type == 3) return kTxOnly;
    if (type == 4 || type == 7) return kRxOnly;
    return kTxAndRx;
}

// The TX endpoint index of port i (RX-only types: the index below the RX
// endpoint) and the limit it must stay under.
void endpointIndexOf(uint32_t type, uint32_t i, uint32_t& index, uint32_t& limit) {
    switch (type) {
        case 0: index = 20 + 2 * i, limit = 40; return;
        case 1: index = 60 + 2 * i, limit = 90; return;
        case 2:
            if (i <= 9) index = 40 + 2 * i, limit = 60;
            else index = 100 + 2 * i, limit = 140;
            return;
        case 3: index = 100 + 2 * i, limit = 120; return;
        case 4: index = 90 + 2 * i, limit = 100; return;
        case 5: index = 140 + 2 * i, limit = 180; return;
        case 6: index = 180 + 2 * i, limit = 210; return;
        default: index = 210 + 2 * i, limit = 220; return;
    }
}

DeviceTypeRecord recordOf(const uint8_t* table, uint64_t size, uint32_t type) {
    // Records beyond the host's size are types without ports.
    if ((type + 1) * sizeof(DeviceTypeRecord) > size) return DeviceTypeRecord{0, 0};
    return reinterpret_cast<const DeviceTypeRecord*>(table)[type];
}

// Steps 1 and 2 of one type on the block ranges.
void layOutType(Range ranges[], uint32_t type, const DeviceTypeRecord& r) {
    uint32_t b = blockForDeviceType(type);
    Range& range = ranges[b];
    if (type != 0 && range.first == 0) range.first = ranges[blockForDeviceType(type - 1)].end;
    if (range.start == 0) range.start = range.first + r.offset;
    if (range.end == 0) range.end = range.start;
    range.end += r.ports;
}

// The whole table laid out on copies of the blocks' ranges: false when a
// channel number reaches 64. A block's channels past its 32 interrupt bits
// are created (the host asked for them) but have no bit to be served by.
bool tableFits(const uint8_t* table, uint64_t size) {
    Range ranges[kShimBlockCount];
    for (uint32_t b = 0; b < kShimBlockCount; ++b)
        ranges[b] = Range{gShimBlocks[b].first, gShimBlocks[b].start, gShimBlocks[b].end};
    for (uint32_t type = 0; type < kDeviceTypes; ++type) {
        DeviceTypeRecord r = recordOf(table, size, type);
        layOutType(ranges, type, r);
        uint64_t last = uint64_t(ranges[blockForDeviceType(type)].first) + r.offset + r.ports;
        if (r.ports != 0 && last > kShimChannelCount) {
            logPrint("Device type %u: channels up to %llu beyond %u\n", type, (unsigned long long)(last - 1),
                     kShimChannelCount - 1);
            return false;
        }
    }
    return true;
}

void createEndpoint(uint32_t index, uint32_t channel, uint32_t direction, uint32_t type) {
    auto* shim = new ShimChannel(channel, direction, type, endpointName(index));
    auto* endpoint = new DmaEndpoint(index, shim);
    gEndpointTable[index] = endpoint;
}

void allocateType(uint32_t type, const DeviceTypeRecord& r) {
    Range ranges[kShimBlockCount];
    for (uint32_t b = 0; b < kShimBlockCount; ++b)
        ranges[b] = Range{gShimBlocks[b].first, gShimBlocks[b].start, gShimBlocks[b].end};
    layOutType(ranges, type, r);
    for (uint32_t b = 0; b < kShimBlockCount; ++b) {
        gShimBlocks[b].first = ranges[b].first;
        gShimBlocks[b].start = ranges[b].start;
        gShimBlocks[b].end = ranges[b].end;
    }
    const ShimBlock& block = gShimBlocks[blockForDeviceType(type)];
    Directions directions = directionsOf(type);
    for (uint32_t i = 0; i < r.ports; ++i) {
        uint32_t index, limit;
        endpointIndexOf(type, i, index, limit);
        if (index >= limit) ZIV_abort("Too many devices requested for type %d: %d\n", int(type), int(r.ports));
        uint32_t channel = block.first + r.offset + i;
        if (directions != kRxOnly) createEndpoint(index, channel, kDirectionM2D, type);
        if (directions != kTxOnly) createEndpoint(index + 1, channel, kDirectionD2M, type);
    }
}

}  // namespace

bool deviceTableRefused() { return gTableRefused; }

void runDeviceAllocation(const uint8_t* table, uint64_t size) {
    gTableRefused = !tableFits(table, size);
    if (gTableRefused) return;
    for (uint32_t type = 0; type < kDeviceTypes; ++type) allocateType(type, recordOf(table, size, type));
}

}  // namespace vorio
