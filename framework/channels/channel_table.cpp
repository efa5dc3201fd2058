#include "framework/channels/channel_table.h"

#include <stdlib.h>
#include <string.h>

using namespace ruzhost;

uint32_t ChannelTableSizeGet(uint32_t* count) {
    if (count) *count = kChannelCount;
    return kRuzChannelTable.areaBytes;
}

void* ChannelTableAlloc(size_t size) { return malloc(size); }

namespace {
void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
}  // namespace

uint8_t* ChannelTableCreate(void* area) {
    const uintptr_t start = (reinterpret_cast<uintptr_t>(area) + kTableAlign - 1) & ~uintptr_t{kTableAlign - 1};
    auto* table = reinterpret_cast<uint8_t*>(start);
    for (uint32_t i = 0; i < kChannelCount; ++i) {
        const sChannelLayout& c = kRuzChannelTable.channels[i];
        uint8_t* e = table + i * kChannelEntryBytes;
        memset(e, 0, kChannelNameBytes);
        strncpy(reinterpret_cast<char*>(e), c.name, kChannelNameBytes - 1);
        put32(e + kEntryKind, c.kind);
        put32(e + kEntryGroup, c.group);
        put32(e + kEntryDepth, c.depth);
        const uint64_t ring = start + c.ringOffset;
        put32(e + kEntryRing, static_cast<uint32_t>(ring));
        if (kRuzChannelTable.wideEntries) put32(e + kEntryRing + 4, static_cast<uint32_t>(ring >> 32));
    }
    return table;
}

uint32_t TypeAdjust(bool flag, uint32_t kind) {
    if (!flag || kind > kKindOneWay) return kind;
    return kind == kKindHostRequests ? kKindFirmwareRequests : kKindHostRequests;
}

sChannelEntryView ChannelTableEntry(const uint8_t* table, uint32_t index) {
    const uint8_t* e = table + index * kChannelEntryBytes;
    uint64_t ring = get32(e + kEntryRing);
    if (kRuzChannelTable.wideEntries) ring |= static_cast<uint64_t>(get32(e + kEntryRing + 4)) << 32;
    return {reinterpret_cast<const char*>(e), get32(e + kEntryKind), get32(e + kEntryGroup), get32(e + kEntryDepth),
            ring};
}
