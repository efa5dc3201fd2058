// The host channel table: seven 256-byte entries (name, kind, group,
// depth, ring address) at the host-given address rounded up to 64 bytes,
// followed by the rings. The layout of each build is in
// framework/boot/host_protocol.h.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/boot/host_protocol.h"
#include "framework/config/build.h"

inline constexpr const ruzhost::sChannelTableLayout& kRuzChannelTable = ruzhost::channelTableLayout(RUZ_BUILD);

// The table area in bytes; count receives the number of channels.
uint32_t ChannelTableSizeGet(uint32_t* count);
// The area from the kernel heap (the stand-alone channels).
void* ChannelTableAlloc(size_t size);
// Lays the entry headers at the area rounded up to 64 bytes; the rings
// are left to their owners. Returns the table's start.
uint8_t* ChannelTableCreate(void* area);
// The kind seen from the other side when flag is set.
uint32_t TypeAdjust(bool flag, uint32_t kind);

// A laid entry, read back.
struct sChannelEntryView {
    const char* name;
    uint32_t kind, group, depth;
    uint64_t ring;
};
sChannelEntryView ChannelTableEntry(const uint8_t* table, uint32_t index);
